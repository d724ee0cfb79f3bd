#include "platform/db/RowStore.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

RecordPtr row(int key, double ordinal = 0)
{
    RecordPtr r = DataRecord::make();
    r->values = {key};
    r->original = r->values;
    r->ordinal = ordinal;
    r->listed = true;
    return r;
}

// Keys 0..n-1 in that order; the view shows the even ones.
RowStore evens(int n)
{
    RowStore store;
    std::vector<RecordPtr> records;
    for (int k = 0; k < n; ++k)
        records.push_back(row(k, store.takeOrdinal()));
    store.assign(std::move(records));
    store.rebuildView([](DataRecord *r) { return r->values[0].toInt() % 2 == 0; });
    return store;
}

std::vector<int> keys(const RowStore &store)
{
    std::vector<int> out;
    for (const RecordPtr &r : store.records())
        out.push_back(r->values[0].toInt());
    return out;
}

std::vector<int> shownKeys(const RowStore &store)
{
    std::vector<int> out;
    for (int i = 0; i < store.viewSize(); ++i)
        out.push_back(store.shown(i)->values[0].toInt());
    return out;
}

int byKey(DataRecord *a, DataRecord *b)
{
    const int x = a->values[0].toInt(), y = b->values[0].toInt();
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

TEST(RowStore, TakingAndPuttingKeepTheViewInStepAndEveryMoveLandsOnTheRowForeseen)
{
    // Every record moved to every place, shown or hidden: the row foreseen before the move is
    // the row the record gets, and the view still shows exactly the even keys in order.
    const int n = 7;
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            for (const bool visible : {true, false}) {
                RowStore store = evens(n);
                const RecordPtr moved = store.ptrAt(from);
                const int foreseen = store.rowForPosition(to, from);
                const int rowBefore = store.take(from);
                EXPECT_EQ(rowBefore, from % 2 == 0 ? from / 2 : -1);
                EXPECT_FALSE(moved->listed);
                const int rowAfter = store.put(to, moved, visible);
                EXPECT_TRUE(moved->listed);
                EXPECT_EQ(rowAfter, visible ? foreseen : -1) << from << " to " << to;
                std::vector<int> expected;
                for (int pos = 0; pos < store.size(); ++pos) {
                    const int key = store.at(pos)->values[0].toInt();
                    if (store.at(pos) == moved.get() ? visible : key % 2 == 0)
                        expected.push_back(key);
                }
                EXPECT_EQ(shownKeys(store), expected) << from << " to " << to;
                EXPECT_EQ(store.rowOf(moved.get()), rowAfter);
            }
        }
    }
}

TEST(RowStore, ASortedPlaceIsAfterEqualKeysAndCountsTheSkippedRecordAsGone)
{
    RowStore store;
    store.assign({row(10), row(20), row(20), row(30)});
    RecordPtr probe = row(20);
    EXPECT_EQ(store.sortedPosition(byKey, probe.get(), -1), 3);
    probe->values[0] = 5;
    EXPECT_EQ(store.sortedPosition(byKey, probe.get(), -1), 0);
    probe->values[0] = 99;
    EXPECT_EQ(store.sortedPosition(byKey, probe.get(), -1), 4);
    // The record at 0 (10) changed to 25: among the others it goes between 20 and 30.
    probe->values[0] = 25;
    EXPECT_EQ(store.sortedPosition(byKey, probe.get(), 0), 2);
}

TEST(RowStore, AppendedRowsJoinTheEndOfTheViewOnlyWhereVisible)
{
    RowStore store = evens(4); // shows 0, 2
    const quint64 before = store.version();
    EXPECT_EQ(store.append({row(4), row(5), row(6)}, {1, 0, 1}), 2);
    EXPECT_NE(store.version(), before);
    EXPECT_EQ(shownKeys(store), std::vector<int>({0, 2, 4, 6}));
    EXPECT_EQ(store.rowAtPosition(5), -1);
    EXPECT_EQ(store.rowAtPosition(6), 3);
    // Rows read for a view rebuilt afterwards show nothing yet.
    EXPECT_EQ(store.append({row(8)}, {}), 0);
    EXPECT_EQ(store.viewSize(), 4);
    EXPECT_EQ(store.rebuildView([](DataRecord *) { return true; }, store.at(7)), 7);
    EXPECT_EQ(store.takeAll().size(), 8u);
    EXPECT_TRUE(store.empty());
    EXPECT_TRUE(store.viewEmpty());
}

TEST(RowStore, ThePlaceInTheQuerysOrderSurvivesAnotherOrderAndPostedRecordsFindTheirs)
{
    RowStore store = evens(5); // ordinals 0..4
    // A record put between 1 and 2 gets an ordinal between theirs; one put at the end stays
    // before the rows still to come.
    RecordPtr middle = row(100);
    store.put(2, middle, true);
    store.placeOrdinal(2);
    EXPECT_GT(middle->ordinal, 1);
    EXPECT_LT(middle->ordinal, 2);
    RecordPtr last = row(200);
    store.put(store.size(), last, true);
    store.placeOrdinal(store.size() - 1);
    EXPECT_GT(last->ordinal, 4);
    EXPECT_LT(last->ordinal, store.nextOrdinal());

    // Another order (here reversed), then two records posted under it: the one changed first
    // goes to its place by the sort fields first.
    std::reverse(store.records().begin(), store.records().end());
    RecordPtr a = row(3), b = row(3);
    a->unplaced = b->unplaced = true;
    a->seq = 2;
    b->seq = 1;
    store.put(0, a, true);
    store.put(0, b, true);
    store.restoreQueryOrder(nullptr);
    EXPECT_EQ(keys(store), std::vector<int>({0, 1, 100, 2, 3, 4, 200, 3, 3}));
    EXPECT_EQ(store.at(7), b.get());
    EXPECT_FALSE(a->unplaced);

    // With sort fields, a posted record goes after the keys equal to its own.
    RowStore sorted = evens(5);
    std::reverse(sorted.records().begin(), sorted.records().end());
    RecordPtr c = row(2);
    c->unplaced = true;
    sorted.put(0, c, true);
    sorted.restoreQueryOrder(byKey);
    EXPECT_EQ(keys(sorted), std::vector<int>({0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(sorted.at(3), c.get());
    for (int pos = 1; pos < sorted.size(); ++pos)
        EXPECT_LT(sorted.at(pos - 1)->ordinal, sorted.at(pos)->ordinal) << pos;
}
