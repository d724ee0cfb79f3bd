/*
 * Keeps the records in one list and the visible ones as ascending positions into it. The binary
 * searches over the view depend on that ascending order, so take and put shift the later positions
 * whenever the list shifts. Each change here bumps the version, while assign and restoreQueryOrder
 * leave the view to be rebuilt by a following rebuildView.
 */
#include "RowStore.h"

#include <algorithm>

namespace vxl
{

RecordPtr DataRecord::make(const DataRecord &from)
{
    RecordPtr rec = std::make_shared<DataRecord>(from);
    // The copy brought along the self of `from`, so it is pointed at the new record here.
    rec->self.ptr = rec;
    return rec;
}

RecordPtr DataRecord::make()
{
    return make(DataRecord());
}

int RowStore::rowOf(const DataRecord *record) const
{
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_records[size_t(m_view[i])].get() == record) return int(i);
    return -1;
}

int RowStore::rowAtPosition(int pos) const
{
    const auto shown = std::lower_bound(m_view.begin(), m_view.end(), pos);
    return shown != m_view.end() && *shown == pos ? int(shown - m_view.begin()) : -1;
}

// Example: with view {0, 1, 3}, pos 2 and skip 1, real is 3 and two shown positions lie below it;
// one of them is the skipped record, so the row is 1.
int RowStore::rowForPosition(int pos, int skip) const
{
    // Positions below `pos` without `skip` are the real ones below `real`, less `skip` itself.
    const int real = skip >= 0 && pos >= skip ? pos + 1 : pos;
    const auto it = std::lower_bound(m_view.begin(), m_view.end(), real);
    int index = int(it - m_view.begin());
    if (skip >= 0 && skip < real && std::binary_search(m_view.begin(), it, skip)) --index;
    return index;
}

// Binary search that needs the records, apart from `skip`, to be in `order` already. With five
// records and skip 2, hi starts at 4 and at(2) reads the record at position 3.
int RowStore::sortedPosition(const Order &order, DataRecord *record, int skip) const
{
    const auto at = [&](int i) {
        return m_records[size_t(skip >= 0 && i >= skip ? i + 1 : i)].get();
    };
    int lo = 0, hi = int(m_records.size()) - (skip >= 0 ? 1 : 0);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // An equal record sends the search to the right, which puts the new one after its equals.
        if (order(record, at(mid)) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void RowStore::assign(std::vector<RecordPtr> &&records)
{
    m_records = std::move(records);
    m_view.clear();
    ++m_version;
}

std::vector<RecordPtr> RowStore::takeAll()
{
    std::vector<RecordPtr> out;
    out.swap(m_records);
    m_view.clear();
    ++m_version;
    return out;
}

int RowStore::append(std::vector<RecordPtr> &&records, const std::vector<char> &visible)
{
    const int firstPos = int(m_records.size());
    m_records.insert(m_records.end(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
    ++m_version;
    int added = 0;
    for (size_t i = 0; i < visible.size(); ++i)
        if (visible[i]) {
            // New positions are higher than those already in the view, so pushing them at the end
            // keeps it ascending.
            m_view.push_back(firstPos + int(i));
            ++added;
        }
    return added;
}

int RowStore::take(int pos)
{
    ++m_version;
    // Done before the erase below, which drops the store's hold on the record.
    m_records[size_t(pos)]->listed = false;
    auto it = std::lower_bound(m_view.begin(), m_view.end(), pos);
    int index = -1;
    if (it != m_view.end() && *it == pos) {
        index = int(it - m_view.begin());
        it = m_view.erase(it);
    }
    // Later records move down by one, also when the one taken was hidden: view {0, 2, 3} becomes
    // {0, 2} after take(2).
    for (; it != m_view.end(); ++it)
        --*it;
    m_records.erase(m_records.begin() + pos);
    return index;
}

int RowStore::put(int pos, const RecordPtr &record, bool visible)
{
    ++m_version;
    record->listed = true;
    m_records.insert(m_records.begin() + pos, record);
    auto it = std::lower_bound(m_view.begin(), m_view.end(), pos);
    const int index = int(it - m_view.begin());
    // Shifted even for a hidden record, as it still takes up a position: put(2) turns view {0, 2}
    // into {0, 3} before its own entry goes in.
    for (auto j = it; j != m_view.end(); ++j)
        ++*j;
    if (!visible) return -1;
    m_view.insert(m_view.begin() + index, pos);
    return index;
}

void RowStore::hideRow(int row)
{
    ++m_version;
    // The record keeps its place in the list, so the other positions stay valid.
    m_view.erase(m_view.begin() + row);
}

int RowStore::rebuildView(const Predicate &visible, const DataRecord *keep)
{
    ++m_version;
    m_view.clear();
    m_view.reserve(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i)
        if (visible(m_records[i].get())) m_view.push_back(int(i));
    return keep ? rowOf(keep) : -1;
}

void RowStore::placeOrdinal(int pos)
{
    const size_t at = size_t(pos);
    const bool hasNext = at + 1 < m_records.size();
    // Rows still to come get nextOrdinal() and above: a record at the end stays before them.
    const double after = hasNext ? m_records[at + 1]->ordinal : m_nextOrdinal;
    // The first record has no neighbour before it, so one is assumed two below: with 5 next, it
    // gets 4. With neighbours 3 and 4 a record gets 3.5.
    const double before = pos > 0 ? m_records[at - 1]->ordinal : after - 2;
    m_records[at]->ordinal = (before + after) / 2;
}

void RowStore::restoreQueryOrder(const Order &bySort)
{
    ++m_version;
    const auto split = std::stable_partition(m_records.begin(), m_records.end(),
                                             [](const RecordPtr &r) { return !r->unplaced; });
    // Holds the unplaced records before the erase removes them from the list.
    std::vector<RecordPtr> unplaced(split, m_records.end());
    m_records.erase(split, m_records.end());
    std::stable_sort(
        m_records.begin(), m_records.end(),
        [](const RecordPtr &a, const RecordPtr &b) { return a->ordinal < b->ordinal; });
    std::stable_sort(unplaced.begin(), unplaced.end(),
                     [](const RecordPtr &a, const RecordPtr &b) { return a->seq < b->seq; });
    for (const RecordPtr &r : unplaced) {
        r->unplaced = false;
        // The list is in query order by now and each record is inserted at once, so the next
        // search and its ordinal take the earlier ones into account. Without `bySort` they line up
        // at the end by seq.
        const int pos = bySort ? sortedPosition(bySort, r.get(), -1) : int(m_records.size());
        m_records.insert(m_records.begin() + pos, r);
        placeOrdinal(pos);
    }
}

} // namespace vxl
