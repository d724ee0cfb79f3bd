#include "platform/db/ChangeLog.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

// A row as read: code and amount, listed among the dataset's rows.
RecordPtr readRow(const QString &code, double amount)
{
    RecordPtr r = DataRecord::make();
    r->values = {code, amount};
    r->original = r->values;
    r->listed = true;
    return r;
}

RecordPtr inserted(ChangeLog &log, const QString &code, double amount)
{
    RecordPtr r = readRow(code, amount);
    r->original.clear();
    r->status = DataRecord::Inserted;
    r->seq = log.nextSeq();
    log.track(r);
    return r;
}

void edit(ChangeLog &log, const RecordPtr &r, double amount)
{
    r->values[1] = amount;
    log.modified(r);
}

void remove(ChangeLog &log, const RecordPtr &r)
{
    log.deleted(r);
    log.untrack(r);
    r->listed = false;
}

} // namespace

TEST(ChangeLog, EntriesComeInTheOrderOfTheFirstChangeWithTheColumnsPicked)
{
    ChangeLog log;
    RecordPtr a = readRow("A", 1), b = readRow("B", 2), c = readRow("C", 3);
    edit(log, b, 20);
    RecordPtr n = inserted(log, "N", 9);
    remove(log, c);
    edit(log, a, 10);
    edit(log, b, 200); // still its first change's place
    EXPECT_EQ(log.count(), 4);
    // Amount first, then code: the delta's field order, not the record's.
    const QVector<TDeltaEntry> entries = log.entries({1, 0});
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].kind, TDeltaEntry::Modify);
    EXPECT_EQ(entries[0].original, QVector<QVariant>({2.0, "B"}));
    EXPECT_EQ(entries[0].current, QVector<QVariant>({200.0, "B"}));
    EXPECT_EQ(entries[1].kind, TDeltaEntry::Insert);
    EXPECT_EQ(entries[1].current, QVector<QVariant>({9.0, "N"}));
    EXPECT_EQ(entries[2].kind, TDeltaEntry::Delete);
    EXPECT_EQ(entries[2].original, QVector<QVariant>({3.0, "C"}));
    EXPECT_EQ(entries[3].kind, TDeltaEntry::Modify);
    EXPECT_EQ(entries[3].original, QVector<QVariant>({1.0, "A"}));

    log.merge({a, b, n});
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(b->status, DataRecord::Unmodified);
    EXPECT_EQ(b->original, b->values);
    EXPECT_TRUE(log.entries({0, 1}).isEmpty());
}

TEST(ChangeLog, AnInsertTheServerNeverSawLeavesNoDeleteBehind)
{
    ChangeLog log;
    RecordPtr n = inserted(log, "N", 1);
    remove(log, n);
    EXPECT_EQ(log.count(), 0);

    // Sent, then deleted before the answer: the server may have it, so the delete stays, and
    // goes once the send is dropped (the insert never reached the server).
    RecordPtr m = inserted(log, "M", 1);
    log.markSent();
    remove(log, m);
    EXPECT_EQ(log.count(), 1);
    log.dropSent();
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(m->sent);
}

TEST(ChangeLog, EditsMadeWhileALogIsInFlightOutliveItsCommit)
{
    ChangeLog log;
    RecordPtr a = readRow("A", 1), b = readRow("B", 2), c = readRow("C", 3);
    edit(log, a, 10);
    edit(log, b, 20);
    remove(log, c);
    log.markSent();
    EXPECT_TRUE(log.hasSent());
    EXPECT_TRUE(a->sent && b->sent && c->sent);
    edit(log, b, 21); // typed while the server answers
    log.commitSent(2);
    EXPECT_FALSE(log.hasSent());
    // a is as applied; b keeps the edit the server has not seen, against what it now holds.
    EXPECT_EQ(a->status, DataRecord::Unmodified);
    EXPECT_EQ(a->original, QVector<QVariant>({"A", 10.0}));
    EXPECT_EQ(b->status, DataRecord::Modified);
    EXPECT_EQ(b->original, QVector<QVariant>({"B", 20.0}));
    EXPECT_EQ(log.count(), 1);
    const QVector<TDeltaEntry> next = log.entries({0, 1});
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].current, QVector<QVariant>({"B", 21.0}));
    EXPECT_TRUE(log.deletedRecords().empty());

    // A send that fails keeps everything pending as it was.
    edit(log, a, 11);
    log.markSent();
    log.dropSent();
    EXPECT_EQ(log.count(), 2);
    EXPECT_FALSE(a->sent);
    EXPECT_EQ(a->original, QVector<QVariant>({"A", 10.0}));
}

TEST(ChangeLog, OnlyListedChangedRecordsAreCountedAndARevertTakesTheDeletedBack)
{
    ChangeLog log;
    RecordPtr a = readRow("A", 1);
    log.track(a); // unmodified: nothing to send
    EXPECT_EQ(log.count(), 0);
    RecordPtr buffer = readRow("B", 2);
    buffer->listed = false; // an edit buffer is no row of the dataset
    buffer->status = DataRecord::Modified;
    log.track(buffer);
    EXPECT_EQ(log.count(), 0);
    edit(log, a, 5);
    log.track(a); // twice is once
    EXPECT_EQ(log.count(), 1);
    RecordPtr c = readRow("C", 3);
    remove(log, c);
    const std::vector<RecordPtr> back = log.takeDeleted();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], c);
    EXPECT_EQ(log.count(), 1);
    log.clear();
    EXPECT_EQ(log.count(), 0);
}
