#pragma once
// The rows a dataset holds, in the order it keeps them, and the view over them: which of them
// the filter lets through, as rows 0..viewSize()-1. Positions count every record held; rows
// count the visible ones. Every change that moves records keeps the view in step, and bumps
// version(), which whoever keeps answers about the rows (the lookup index) compares.
//
// Records also carry their place in the query's order (an ordinal): rows read get increasing
// ones, a record put among them one between its neighbours', so the query's order can be found
// again after another.

#include "DataRecord.h"

#include <functional>
#include <vector>

namespace vxl
{

class VXLPLATFORM_EXPORT RowStore
{
public:
    using Order = std::function<int(DataRecord *, DataRecord *)>;
    using Predicate = std::function<bool(DataRecord *)>;

    int size() const { return int(m_records.size()); }
    bool empty() const { return m_records.empty(); }
    DataRecord *at(int pos) const { return m_records[size_t(pos)].get(); }
    const RecordPtr &ptrAt(int pos) const { return m_records[size_t(pos)]; }
    // Every record, for passes that change them all; whoever reorders them calls touch() and
    // rebuildView().
    std::vector<RecordPtr> &records() { return m_records; }
    const std::vector<RecordPtr> &records() const { return m_records; }

    int viewSize() const { return int(m_view.size()); }
    bool viewEmpty() const { return m_view.empty(); }
    // The position of the record shown at `row`, and the record.
    int positionOf(int row) const { return m_view[size_t(row)]; }
    DataRecord *shown(int row) const { return at(positionOf(row)); }
    const std::vector<int> &view() const { return m_view; }
    // The row showing `record`, -1 when it is not shown.
    int rowOf(const DataRecord *record) const;
    // The row showing the record at `pos`, -1 when it is hidden.
    int rowAtPosition(int pos) const;
    // The row a record put at `pos` would get, counted as if the record at `skip` (or none, when
    // -1) were gone.
    int rowForPosition(int pos, int skip) const;
    // Where `record` goes by `order`, with the same `skip`; among equal keys it goes last.
    int sortedPosition(const Order &order, DataRecord *record, int skip) const;

    // Replaces every record; the view is to be rebuilt.
    void assign(std::vector<RecordPtr> &&records);
    // Takes every record out (to be freed elsewhere); the view empties.
    std::vector<RecordPtr> takeAll();
    // Adds records at the end; those `visible` marks join the end of the view (an empty
    // `visible` shows none, for a view rebuilt afterwards). Returns how many joined it.
    int append(std::vector<RecordPtr> &&records, const std::vector<char> &visible);
    // Takes the record at `pos` out, returning the row it had (-1 when hidden).
    int take(int pos);
    // Puts `record` at `pos`, returning the row it gets (-1 when not `visible`).
    int put(int pos, const RecordPtr &record, bool visible);
    // The record at `row` stays held but is no longer shown.
    void hideRow(int row);
    // Shows the records `visible` lets through; returns the row of `keep` (-1 when hidden or
    // none).
    int rebuildView(const Predicate &visible, const DataRecord *keep = nullptr);

    // Ordinals: the next row read gets nextOrdinal(); the record at `pos` gets one between its
    // neighbours'.
    double takeOrdinal() { return m_nextOrdinal++; }
    double nextOrdinal() const { return m_nextOrdinal; }
    void placeOrdinal(int pos);
    // Puts the records back in the query's order: by ordinal, and those marked unplaced (posted
    // under another order) where `bySort` puts them, at the end when it is empty, in the order
    // they were changed.
    void restoreQueryOrder(const Order &bySort);

    quint64 version() const { return m_version; }
    void touch() { ++m_version; }

private:
    std::vector<RecordPtr> m_records;
    std::vector<int> m_view; // positions of the visible records, ascending
    double m_nextOrdinal = 0;
    quint64 m_version = 0;
};

} // namespace vxl
