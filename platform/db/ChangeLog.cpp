/*
 * Keeps the pending changes of a data set: inserted and modified records in m_changed, removed
 * ones in m_deleted, ordered for output by the seq each record got at its first change. For a
 * send, markSent takes a snapshot; then commitSent makes it the new original state, or dropSent
 * discards it and leaves the changes pending.
 */
#include "ChangeLog.h"

#include <algorithm>

namespace vxl
{

void ChangeLog::track(const RecordPtr &record)
{
    if (!record->listed || record->status == DataRecord::Unmodified) return;
    m_changed.emplace(record.get(), record);
}

// Has to run while the record still has its old status: once it is Unmodified this returns early
// and the entry would stay.
void ChangeLog::untrack(const RecordPtr &record)
{
    if (!record->listed || record->status == DataRecord::Unmodified) return;
    m_changed.erase(record.get());
}

// Only the first edit counts: later ones keep the same seq, and an inserted record stays an
// insert.
void ChangeLog::modified(const RecordPtr &record)
{
    if (record->status != DataRecord::Unmodified) return;
    record->status = DataRecord::Modified;
    record->seq = nextSeq();
    track(record);
}

// A row inserted and removed before any send leaves nothing to report. A record changed earlier
// keeps its seq, so its delete takes the place of the first change.
void ChangeLog::deleted(const RecordPtr &record)
{
    if (record->status == DataRecord::Inserted && !record->sent) return;
    if (record->status == DataRecord::Unmodified) record->seq = nextSeq();
    m_deleted.push_back(record);
}

std::vector<RecordPtr> ChangeLog::takeDeleted()
{
    std::vector<RecordPtr> out;
    out.swap(m_deleted);
    return out;
}

void ChangeLog::clear()
{
    m_changed.clear();
    m_deleted.clear();
}

void ChangeLog::merge(const std::vector<RecordPtr> &records)
{
    m_sent.clear();
    m_sentValid = false;
    for (const RecordPtr &r : records) {
        r->original = r->values;
        r->status = DataRecord::Unmodified;
        r->seq = 0;
    }
    clear();
}

// Pairs each record with true for a delete. A delete with seq 2 comes before an edit with seq 3,
// although deletes are gathered last.
std::vector<std::pair<RecordPtr, bool>> ChangeLog::entryRecords() const
{
    std::vector<std::pair<RecordPtr, bool>> out;
    for (const auto &[key, r] : m_changed)
        if (r->status != DataRecord::Unmodified) out.push_back({r, false});
    for (const auto &r : m_deleted)
        out.push_back({r, true});
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.first->seq < b.first->seq; });
    return out;
}

QVector<TDeltaEntry> ChangeLog::entries(const QVector<int> &columns) const
{
    // value() yields an empty QVariant for a column the record lacks.
    const auto pick = [&](const QVector<QVariant> &values) {
        QVector<QVariant> out;
        out.reserve(columns.size());
        for (int s : columns)
            out.append(values.value(s));
        return out;
    };
    QVector<TDeltaEntry> out;
    for (const auto &[r, isDelete] : entryRecords()) {
        if (isDelete)
            out.append({TDeltaEntry::Delete, pick(r->original), {}});
        else if (r->status == DataRecord::Inserted)
            out.append({TDeltaEntry::Insert, {}, pick(r->values)});
        else
            out.append({TDeltaEntry::Modify, pick(r->original), pick(r->values)});
    }
    return out;
}

// The index follows the order of entries(), as both use entryRecords.
RecordPtr ChangeLog::entryRecord(int index, bool *isDelete) const
{
    const auto records = entryRecords();
    if (index < 0 || size_t(index) >= records.size()) return nullptr;
    if (isDelete) *isDelete = records[size_t(index)].second;
    return records[size_t(index)].first;
}

void ChangeLog::forgetDeleted(const DataRecord *record)
{
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                   [record](const RecordPtr &d) { return d.get() == record; }),
                    m_deleted.end());
}

// Copies the values so that edits made after the send can be told from what was sent.
void ChangeLog::markSent()
{
    m_sent.clear();
    for (const auto &[key, r] : m_changed) {
        r->sent = true;
        m_sent.push_back({r, r->values, false});
    }
    for (const auto &r : m_deleted) {
        r->sent = true;
        m_sent.push_back({r, r->original, true});
    }
    m_sentValid = true;
}

void ChangeLog::commitSent(int dataCount)
{
    if (!m_sentValid) return;
    for (const Sent &s : m_sent) {
        DataRecord *r = s.record.get();
        r->sent = false;
        if (s.deleted) {
            m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                           [r](const RecordPtr &d) { return d.get() == r; }),
                            m_deleted.end());
            continue;
        }
        // If "A" was sent and the user has since typed "B", the original becomes "A" and the
        // record stays Modified with its old seq.
        r->original = s.values;
        bool same = true;
        for (int i = 0; i < dataCount && same; ++i)
            same = sameValue(r->values.value(i), s.values.value(i));
        // Untracked under the old status, tracked again under the new one, so m_changed never
        // keeps an Unmodified record.
        untrack(s.record);
        if (same) {
            r->status = DataRecord::Unmodified;
            r->seq = 0;
        } else {
            r->status = DataRecord::Modified;
        }
        track(s.record);
    }
    m_sent.clear();
    m_sentValid = false;
}

void ChangeLog::dropSent()
{
    for (const Sent &s : m_sent)
        s.record->sent = false;
    // An inserted row deleted after the send never reached the server: nothing to delete there.
    m_deleted.erase(
        std::remove_if(m_deleted.begin(), m_deleted.end(),
                       [](const RecordPtr &d) { return d->status == DataRecord::Inserted; }),
        m_deleted.end());
    m_sent.clear();
    m_sentValid = false;
}

} // namespace vxl
