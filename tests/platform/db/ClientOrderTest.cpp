/*
 * Sorts short lists of records by one key and checks where nulls, Spanish letters, ties and dates
 * end up. Each record carries its key in the first value and its place in the query in the second,
 * and the sorting helpers take the list by value, so they reorder a copy. An order is inactive
 * until it gets a field and a direction, and setting it again replaces both.
 */
#include "platform/db/ClientOrder.h"
#include "platform/db/DataSet.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

std::vector<RecordPtr> rows(const QVariantList &keys)
{
    std::vector<RecordPtr> out;
    for (int i = 0; i < keys.size(); ++i) {
        RecordPtr r = DataRecord::make();
        r->values = {keys.at(i), i}; // the key, and the row's place in the query's order
        r->ordinal = i;
        out.push_back(r);
    }
    return out;
}

QVariantList sortedKeys(const ClientOrder &order, std::vector<RecordPtr> records)
{
    // Counts key requests, because a sort that fetched keys inside its comparisons would ask
    // several times per record.
    int asked = 0;
    order.sort(records, [&](DataRecord *r) {
        ++asked;
        return r->values[0];
    });
    EXPECT_EQ(asked, int(records.size())); // each record's key once
    QVariantList out;
    for (const RecordPtr &r : records)
        out << r->values[0];
    return out;
}

// Returns the rows' original places instead of their keys, since only the places tell equal keys
// apart.
QList<int> places(std::vector<RecordPtr> records, const ClientOrder &order)
{
    order.sort(records, [](DataRecord *r) { return r->values[0]; });
    QList<int> out;
    for (const RecordPtr &r : records)
        out << r->values[1].toInt();
    return out;
}

} // namespace

TEST(ClientOrder, TextsSortAsASpanishReaderLooksThemUpNullsFirst)
{
    TDataSet owner;
    TField *name = owner.addField("nom", TFieldType::ftString, 30);
    ClientOrder order;
    EXPECT_FALSE(order.active());
    order.set(name, Qt::AscendingOrder);
    EXPECT_TRUE(order.active());
    EXPECT_EQ(order.field(), name);
    const QVariantList names = {"zeta", "Ñandú", "árbol", QVariant(),
                                "nube", "Árbol", "Abeto", "ñame"};
    EXPECT_EQ(sortedKeys(order, rows(names)), QVariantList({QVariant(), "Abeto", "árbol", "Árbol",
                                                            "nube", "ñame", "Ñandú", "zeta"}));
    EXPECT_LT(order.compare("nube", "ñame"), 0);
    EXPECT_EQ(order.compare("ÁRBOL", "árbol"), 0);
    order.set(name, Qt::DescendingOrder);
    EXPECT_GT(order.compare("nube", "ñame"), 0);
    EXPECT_EQ(
        sortedKeys(order, rows(names)),
        QVariantList({"zeta", "Ñandú", "ñame", "nube", "árbol", "Árbol", "Abeto", QVariant()}));
    order.clear();
    EXPECT_FALSE(order.active());
}

TEST(ClientOrder, EqualKeysKeepTheQuerysOrderEitherWay)
{
    TDataSet owner;
    TField *amount = owner.addField("val", TFieldType::ftFloat);
    ClientOrder order;
    order.set(amount, Qt::AscendingOrder);
    const QVariantList amounts = {5.0, -1.0, 5.0, QVariant(), 2, 5.0, QVariant()};
    // Nulls 3 and 6 lead, then -1 at 1 and 2 at 4, then the three fives in query order.
    EXPECT_EQ(places(rows(amounts), order), QList<int>({3, 6, 1, 4, 0, 2, 5}));
    order.set(amount, Qt::DescendingOrder);
    // Descending is not the ascending list reversed: the fives stay 0, 2, 5 and the nulls 3, 6.
    EXPECT_EQ(places(rows(amounts), order), QList<int>({0, 2, 5, 4, 1, 3, 6}));
    // Texts that differ only in case are one key: the query's order decides between them.
    order.set(amount, Qt::AscendingOrder);
    EXPECT_EQ(places(rows({"Sueldo", "sueldo", "SUELDO", "a"}), order), QList<int>({3, 0, 1, 2}));
}

TEST(ClientOrder, DatesSortByTheClock)
{
    TDataSet owner;
    TField *when = owner.addField("fec", TFieldType::ftDateTime);
    ClientOrder order;
    order.set(when, Qt::AscendingOrder);
    const QDateTime jan(QDate(2026, 1, 31), QTime(23, 0)), feb(QDate(2026, 2, 1), QTime(0, 0));
    // January 31 at 23:00 is one hour before February 1 at midnight, so row 2 precedes the equal
    // rows 0 and 3.
    EXPECT_EQ(places(rows({feb, QVariant(), jan, feb}), order), QList<int>({1, 2, 0, 3}));
}
