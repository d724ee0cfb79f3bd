/*
 * Checks that index lookups agree with a plain comparison of values and with the rows as they
 * stand. The parameterised test turns pairs of values into key text through one field and compares
 * the results. The later tests cover fields and values that yield no key, then run number and text
 * lookups over a small row store while rows are hidden, removed and edited. One index object
 * serves all those lookups, so an answer kept from before a change would show up.
 */
#include "platform/db/LookupIndex.h"
#include "platform/db/DataSet.h"
#include "platform/db/RowStore.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

struct KeyCase {
    const char *name;
    TFieldType type;
    QVariant a, b;
    bool same; // whether a and b are one key
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// a failing case is then printed by its name.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class LookupKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(LookupKeyTest, TwoValuesShareAKeyExactlyWhenLocateFindsThemEqual)
{
    const KeyCase &c = GetParam();
    TDataSet owner;
    TField *f = owner.addField("k", c.type, 10);
    const QString a = LookupIndex::keyText(f, c.a), b = LookupIndex::keyText(f, c.b);
    // Empty text means no key. Without this check, two values that both fail to convert would
    // compare equal and pass a case expecting one key.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a == b, c.same) << a.toStdString() << " / " << b.toStdString();
}

const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0));

// The pairs mix types on purpose: integer 7 and double 7.0 must give the same text, while 0.1 +
// 0.2, which is 0.30000000000000004 as a double, must stay apart from 0.3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupKeyTest,
    ::testing::Values(
        KeyCase{"text_as_is", TFieldType::ftString, "510506", "510506", true},
        KeyCase{"text_case_matters", TFieldType::ftString, "abc", "ABC", false},
        KeyCase{"text_keeps_trailing_blanks", TFieldType::ftString, "ab ", "ab", false},
        KeyCase{"fixed_without_trailing_blanks", TFieldType::ftFixedChar, "ab   ", "ab", true},
        KeyCase{"integer_and_its_text", TFieldType::ftInteger, 100, "100", true},
        KeyCase{"integer_and_a_double", TFieldType::ftInteger, 7, 7.0, true},
        KeyCase{"minus_zero_is_zero", TFieldType::ftFloat, 0.0, -0.0, true},
        KeyCase{"doubles_to_the_last_digit", TFieldType::ftFloat, 0.1 + 0.2, 0.3, false},
        KeyCase{"date_by_the_clock", TFieldType::ftDateTime, kNoon, "2026-03-01 12:00:00", true},
        KeyCase{"date_to_the_millisecond", TFieldType::ftDateTime, kNoon, kNoon.addMSecs(1),
                false}));

RecordPtr row(int code, const QString &name)
{
    RecordPtr r = DataRecord::make();
    // The order matches the fields added in the test below: values[0] is the code, values[1] the
    // name.
    r->values = {code, name};
    return r;
}

} // namespace

TEST(LookupIndex, KeysThatCannotBeIndexedHaveNone)
{
    TDataSet owner;
    TField *code = owner.addField("cod", TFieldType::ftInteger);
    TField *notes = owner.addField("notas", TFieldType::ftBlob);
    TField *calc = owner.addField("c", TFieldType::ftString, 10, TFieldKind::fkCalculated);
    EXPECT_TRUE(LookupIndex::keyText(code, QVariant()).isEmpty());
    EXPECT_TRUE(LookupIndex::keyText(code, "doce").isEmpty());
    const auto valueOf = [](int) { return QVariant(1); };
    EXPECT_TRUE(LookupIndex::textKey({code}, valueOf).has_value());
    // One field that cannot be indexed spoils the whole key, though the code field alone was
    // accepted just above.
    EXPECT_FALSE(LookupIndex::textKey({code, notes}, valueOf).has_value());
    EXPECT_FALSE(LookupIndex::textKey({calc}, valueOf).has_value());
}

TEST(LookupIndex, AnswersTheFirstVisibleRowAndFollowsTheRowsAsTheyChange)
{
    TDataSet owner;
    TField *code = owner.addField("cod", TFieldType::ftInteger);
    TField *name = owner.addField("nom", TFieldType::ftString, 20);
    RowStore rows;
    rows.assign({row(1, "uno"), row(2, "dos"), row(2, "otro dos"), row(3, "tres")});
    const auto notTres = [](DataRecord *r) { return r->values[1].toString() != u"tres"; };
    rows.rebuildView(notTres);
    LookupIndex index;
    const auto nameOf = [](DataRecord *r) { return r ? r->values[1].toString() : QString(); };
    const auto byName = [&](const QString &text) {
        const auto key = LookupIndex::textKey({name}, [&](int) { return QVariant(text); });
        return index.findText("nom", rows, {name}, *key);
    };
    // Positions 1 and 2 both hold code 2; the earlier one wins.
    EXPECT_EQ(nameOf(index.findNumber("cod", rows, code, 2)), QStringLiteral("dos"));
    EXPECT_EQ(index.findNumber("cod", rows, code, 3), nullptr); // hidden
    EXPECT_EQ(byName("otro dos"), rows.at(2));
    EXPECT_EQ(byName("tres"), nullptr);

    // The first 2 goes, and a 3 becomes visible: both answers follow.
    rows.take(1);
    rows.rebuildView([](DataRecord *) { return true; });
    // With position 1 gone, the remaining row with code 2 must take over as the answer.
    EXPECT_EQ(nameOf(index.findNumber("cod", rows, code, 2)), QStringLiteral("otro dos"));
    EXPECT_EQ(nameOf(index.findNumber("cod", rows, code, 3)), QStringLiteral("tres"));
    EXPECT_EQ(byName("dos"), nullptr);
    // A value changed in place is seen once the rows say they changed.
    rows.at(0)->values[0] = 9;
    rows.touch();
    // Row 0 held code 1, so the single edit must both add key 9 and drop key 1.
    EXPECT_EQ(nameOf(index.findNumber("cod", rows, code, 9)), QStringLiteral("uno"));
    EXPECT_EQ(index.findNumber("cod", rows, code, 1), nullptr);
}
