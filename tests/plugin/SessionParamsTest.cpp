/*
 * Runs strings of session parameters through parseSessionParams and checks both things it gives
 * back. The words and quoted values go to the list, and the text argument, read as input, is
 * overwritten with the AND condition or left empty. A table of named cases drives one
 * parameterised test, and a separate test covers a very long input.
 */
#include "plugin/SessionParams.h"

#include <gtest/gtest.h>

namespace
{

struct ParamCase {
    const char *name;
    const char *input;
    QStringList entries;
    const char *condition;
};
// googletest finds this by the argument's type, so it has to stay in the namespace of ParamCase; a
// failure then shows the case's name.
void PrintTo(const ParamCase &c, std::ostream *os)
{
    *os << c.name;
}

class SessionParamsTest : public ::testing::TestWithParam<ParamCase>
{
};

TEST_P(SessionParamsTest, SplitsWordsQuotesAndTheAndCondition)
{
    const ParamCase &c = GetParam();
    QString text = QString::fromUtf8(c.input);
    vxl::TStringList list;
    ZOzEdade::parseSessionParams(text, list);
    EXPECT_EQ(list.lines(), c.entries);
    EXPECT_EQ(text, QString::fromUtf8(c.condition));
}

// An entry counts as the condition when it begins with AND, whatever its letter case. With two of
// them, as in x and1 y "AND z = 2", the first becomes the condition and the second is in neither
// result.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionParamsTest,
    ::testing::Values(
        ParamCase{"words_then_quoted_condition",
                  "a b \"AND cod_conc = 5 \"",
                  {"a", "b"},
                  "AND cod_conc = 5"},
        ParamCase{
            "several_blanks_no_empty_entries", "uno    dos   tres", {"uno", "dos", "tres"}, ""},
        ParamCase{"quoted_value_keeps_inner_blanks",
                  "\"Nómina  Central\" x",
                  {"Nómina  Central", "x"},
                  ""},
        ParamCase{"quoted_value_is_trimmed", "\"  hola \"", {"hola"}, ""},
        ParamCase{"leading_blank_gives_empty_entry", " a b", {"", "a", "b"}, ""},
        ParamCase{"unclosed_quote_empty_then_words", "\"abc def", {"", "abc", "def"}, ""},
        ParamCase{
            "two_and_entries_earlier_one_stays", "x and1 y \"AND z = 2\"", {"x", "y"}, "and1"},
        ParamCase{"andrea_matches_the_prefix", "ANDREA sigue", {"sigue"}, "ANDREA"},
        ParamCase{"and_later_in_a_word_stays", "xAND bandera", {"xAND", "bandera"}, ""},
        ParamCase{"single_word", "solo", {"solo"}, ""},
        ParamCase{"condition_keeps_its_spelling", "\"aNd a.x = 'É'\"", {}, "aNd a.x = 'É'"},
        ParamCase{"trailing_blanks_ignored", "a b   ", {"a", "b"}, ""},
        ParamCase{"quote_inside_a_word", "ab\"cd ef\" g", {"b", "cd", "f", "g"}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SessionParams, HasNoSixteenBitLimit)
{
    QString text;
    const int words = 70000; // more entries than a 16-bit counter holds
    for (int i = 0; i < words; ++i)
        text += QStringLiteral("w%1 ").arg(i);
    text += QStringLiteral("\"AND fin = 1\"");
    vxl::TStringList list;
    ZOzEdade::parseSessionParams(text, list);
    // Fatal, since the last index read below exists only when all 70000 entries arrived.
    ASSERT_EQ(list.count(), words);
    EXPECT_EQ(list[0], QStringLiteral("w0"));
    EXPECT_EQ(list[words - 1], QStringLiteral("w%1").arg(words - 1));
    EXPECT_EQ(text, QStringLiteral("AND fin = 1"));
}

} // namespace
