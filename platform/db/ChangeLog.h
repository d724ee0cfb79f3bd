#pragma once
// What a dataset has changed since its last apply: the rows it holds that are inserted or
// modified (found without a pass over every row), the rows deleted, the order of their first
// change, and the log last sent to the server, whose commit may still be settled or dropped.
// The values themselves stay in the records; the log keeps which records and their statuses.

#include "DataRecord.h"
#include "platform/protocol/DbTypes.h"

#include <unordered_map>
#include <vector>

namespace vxl
{

class VXLPLATFORM_EXPORT ChangeLog
{
public:
    int count() const { return int(m_changed.size() + m_deleted.size()); }
    // Changes of a record listed among the dataset's rows: it is counted while its status is
    // not Unmodified. Call untrack before a record's status or listing changes, track after.
    void track(const RecordPtr &record);
    void untrack(const RecordPtr &record);
    // A listed record's values changed: an unmodified one becomes modified, in the log.
    void modified(const RecordPtr &record);
    // The order of a change made now.
    quint64 nextSeq() { return m_nextSeq++; }
    // A record leaves the rows by a delete: the server is told unless it is an insert it never
    // saw.
    void deleted(const RecordPtr &record);
    const std::vector<RecordPtr> &deletedRecords() const { return m_deleted; }
    // Takes the deleted records out of the log (a revert puts them back among the rows).
    std::vector<RecordPtr> takeDeleted();
    // Forgets every pending change, not what was sent (the rows are read anew or let go).
    void clear();
    // The server took every change: each record, `records` being every row held, is as applied.
    void merge(const std::vector<RecordPtr> &records);

    // The entries of an apply, in the order of their first change; `columns` picks the values
    // sent, in the delta's field order.
    QVector<TDeltaEntry> entries(const QVector<int> &columns) const;
    // The record of entries()' entry `index`, and whether that entry deletes it; null when there
    // is no such entry.
    RecordPtr entryRecord(int index, bool *isDelete = nullptr) const;
    // Takes a deleted record out of the log (the server no longer has its row, or it goes back
    // among the rows).
    void forgetDeleted(const DataRecord *record);

    // Remembers what entries() is about to send, so that edits made before the server's answer
    // arrives survive: committing makes the sent values the applied state of each record sent
    // (`dataCount` values each), dropping forgets the send.
    void markSent();
    void commitSent(int dataCount);
    void dropSent();
    bool hasSent() const { return m_sentValid; }

private:
    // The records of the entries, in the order of their first change; second: deleted.
    std::vector<std::pair<RecordPtr, bool>> entryRecords() const;
    // Listed records not as last applied.
    std::unordered_map<const DataRecord *, RecordPtr> m_changed;
    std::vector<RecordPtr> m_deleted;
    quint64 m_nextSeq = 1;
    struct Sent {
        RecordPtr record;
        QVector<QVariant> values;
        bool deleted = false;
    };
    std::vector<Sent> m_sent;
    bool m_sentValid = false;
};

} // namespace vxl
