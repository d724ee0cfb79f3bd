/*
 * Checks the text conversions of platform/rtl: numbers, integers and dates to and from text, BSTR
 * strings and string lists. Most number and date checks are tables of named cases that feed one
 * parameterized test each. The format settings are shared state: formatFloat, floatToStr and
 * readNumber take none as an argument and use whatever setFormatSettings last put in place, while
 * tryReadNumber is handed its settings. A test that changes them has to end with
 * resetFormatSettings, by its fixture's TearDown or by its own last line, or the next test would
 * run under the wrong separators.
 */
#include "platform/rtl/Bstr.h"
#include "platform/rtl/DateText.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

// Holds the decimal point, the grouping comma and the "$" fixed during a test, so that the
// expected texts don't depend on the machine's locale.
class PinnedSettings : public ::testing::Test
{
protected:
    void SetUp() override { setFormatSettings({u'.', u',', QStringLiteral("$")}); }
    // GoogleTest runs TearDown after a failed assertion too, so the settings don't leak into the
    // next test.
    void TearDown() override { resetFormatSettings(); }
};

struct FormatCase {
    // Becomes part of the test's name in INSTANTIATE_TEST_SUITE_P, so it must be unique within its
    // table and hold only letters, digits and underscores.
    const char *name;
    // Up to three sections split by semicolons: positive, negative and zero. With fewer sections,
    // zero takes the first one, and a negative value without a section of its own takes the first
    // with a minus.
    const char *format;
    double value;
    const char *expected;
};
// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// PinnedSettings already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class FormatFloatTest : public PinnedSettings, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatFloatTest, FormatsLikeTheClassicRuntime)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(formatFloat(QString::fromUtf8(c.format), c.value).toStdString(),
              std::string(c.expected));
}

// Rounding comes before grouping and before the sign: 999.999 becomes 1000.00 and so gains a
// separator, "1,000.00", and -0.001 becomes 0.00 and loses its minus. A negative section replaces
// the minus altogether: -1234.5 gives "(1,234.50)".
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFloatTest,
    ::testing::Values(
        FormatCase{"currency_positive", "$ #,##0.00;(#,##0.00)", 1234567.891, "$ 1,234,567.89"},
        FormatCase{"currency_negative_in_brackets", "$ #,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        FormatCase{"zero_keeps_required_digits", "$ #,##0.00;(#,##0.00)", 0.0, "$ 0.00"},
        FormatCase{"small_value_no_separator", "#,##0.00", 999.999, "1,000.00"},
        FormatCase{"one_section_negative_gets_minus", "#,##0.00", -12.5, "-12.50"},
        FormatCase{"negative_rounding_to_zero_has_no_minus", "0.00", -0.001, "0.00"},
        FormatCase{"optional_decimals_dropped", "0.##", 3.0, "3"},
        FormatCase{"optional_decimals_kept", "0.##", 3.14159, "3.14"},
        FormatCase{"zero_section_used", "#,##0;-#,##0;'cero'", 0.0, "cero"},
        FormatCase{"leading_zeros", "00000", 42.0, "00042"},
        FormatCase{"literal_tab_of_the_negative_section", "$ #,##0.00;(#,##0.00)\t", -5.0,
                   "(5.00)\t"},
        FormatCase{"millions_grouping", "#,##0", 1000000.0, "1,000,000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PinnedSettings, FormatUsesTheSettingsSeparators)
{
    // Replaces what SetUp pinned; TearDown still resets it. The comma and point inside the pattern
    // are fixed symbols, and only the characters written out change, so "#,##0.00" turns 1234.5
    // into "1.234,50".
    setFormatSettings({u',', u'.', QStringLiteral("$")});
    EXPECT_EQ(formatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(floatToStr(2.5), QStringLiteral("2,5"));
}

TEST(StrToInt, AcceptsDecimalIntegersAndNamesTheBadText)
{
    EXPECT_EQ(strToInt(QStringLiteral(" 815 ")), 815);
    EXPECT_EQ(strToInt(QStringLiteral("-32768")), -32768);
    EXPECT_EQ(strToInt(QStringLiteral("2147483647")), 2147483647);
    // 2147483648 is one past the largest 32-bit integer and must be refused, not wrapped around.
    // The empty text and a sign without digits are refused as well.
    for (const char *bad : {"abc", "", "12a", "2147483648", "1.5", "+"}) {
        try {
            strToInt(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError &e) {
            // The message quotes the refused text as it was given, which lets the user see which
            // entry was wrong.
            EXPECT_EQ(
                e.message(),
                QStringLiteral("'%1' no es un valor entero válido.").arg(QString::fromLatin1(bad)));
        }
    }
}

TEST(Bstr, KeepsTheLengthPrefixAndTheTerminator)
{
    const char16_t text[] = u"N\u00f3mina\0x"; // an embedded NUL survives by length
    // Eight units: the six letters of the word, the NUL and the "x". A copy that stopped at the
    // first NUL would lose the last two.
    BSTR b = SysAllocStringLen(text, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 8u);
    uint32_t bytes;
    // The four bytes before the pointer hold the length in bytes, not characters: 8 units of 2
    // bytes make 16. The terminator is not counted.
    std::memcpy(&bytes, reinterpret_cast<char *>(b) - 4, 4);
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(b[8], u'\0');
    EXPECT_EQ(fromBstr(b), QString::fromUtf16(text, 8));
    SysFreeString(b);
    // Null stands for an empty string: freeing it does nothing, and its length is 0.
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_TRUE(fromBstr(nullptr).isEmpty());
    // A null source reserves room for three characters without copying any, so only the length is
    // checked, not the content.
    BSTR blank = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(blank), 3u);
    SysFreeString(blank);
}

TEST(StringList, TextAndCommaTextRoundTrip)
{
    TStringList list;
    // Mixes the three line endings, CR LF, LF and CR. The one at the end closes "Tres" and does
    // not open a fourth, empty line.
    list.setText(QStringLiteral("uno\r\ndos\nTres\r"));
    EXPECT_EQ(list.lines(), QStringList({"uno", "dos", "Tres"}));
    // Writing uses CR LF alone and puts it after the last line too, so text() need not equal what
    // setText was given.
    EXPECT_EQ(list.text(), QStringLiteral("uno\r\ndos\r\nTres\r\n"));
    // The search ignores case: "tres" finds "Tres".
    EXPECT_EQ(list.indexOf(QStringLiteral("tres")), 2);

    // A doubled quote inside quotes stands for one, and the two commas at the end give two empty
    // items, so seven items come out.
    list.setCommaText(
        QStringLiteral("\"VGnCcost\",\"VNmUnest\",plain,\"con espacio\",\"a\"\"b\",,"));
    EXPECT_EQ(list.lines(),
              QStringList({"VGnCcost", "VNmUnest", "plain", "con espacio", "a\"b", "", ""}));
    // Quotes, blanks and empty items must survive being written and parsed again.
    EXPECT_EQ(parseCommaText(toCommaText(list.lines())), list.lines());
}

// Numbers typed under three locales, each built explicitly so that the machine's own locales do
// not matter. The C locale reads with the suite's Spanish conventions.
struct TypedNumber {
    const char *name;
    const char *locale;
    const char *text;
    NumberReading reading;
    // Compared only when the reading is Ok.
    double value;
};
void PrintTo(const TypedNumber &c, std::ostream *os)
{
    *os << c.name;
}

FormatSettings settingsOf(const char *locale)
{
    return formatSettingsFor(QLocale(QString::fromLatin1(locale)));
}
// The amount's display format as the movement data module builds it.
QString amountFormat(const FormatSettings &fs)
{
    // With "$" this gives "$ #,##0.00;(#,##0.00)": the currency sign stands in the first section
    // only, so a negative amount shows brackets and no sign of currency.
    return fs.currencyString + QStringLiteral(" #,##0.00;(#,##0.00)");
}

class ReadNumberTest : public ::testing::TestWithParam<TypedNumber>
{
};

TEST_P(ReadNumberTest, ReadsTheLocalesSeparatorsAndRefusesWhatCouldMeanTwoThings)
{
    const TypedNumber &c = GetParam();
    const FormatSettings fs = settingsOf(c.locale);
    // No case expects -999, so finding it afterwards proves that a refused text left the caller's
    // variable untouched.
    double value = -999.0;
    EXPECT_EQ(tryReadNumber(QString::fromUtf8(c.text), amountFormat(fs), fs, value), c.reading);
    if (c.reading == NumberReading::Ok)
        EXPECT_EQ(value, c.value);
    else
        EXPECT_EQ(value, -999.0) << "a refused text gave a value";
}

constexpr auto Ok = NumberReading::Ok;
constexpr auto Ambiguous = NumberReading::Ambiguous;
constexpr auto Invalid = NumberReading::Invalid;

// A group mark counts only before exactly three digits. Under es_CO "2.500" is 2500, but "2.50"
// fits no group and could be an English decimal, so it is Ambiguous instead of guessed. Invalid is
// for text with no such second meaning: no digits, letters, two signs as in "-(5)", or grouping
// together with an exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberTest,
    ::testing::Values(
        TypedNumber{"es_point_groups_thousands", "es_CO", "2.500", Ok, 2500},
        TypedNumber{"es_comma_is_the_decimal", "es_CO", "2,5", Ok, 2.5},
        TypedNumber{"es_display_text_without_sign", "es_CO", "3.800.000,50", Ok, 3800000.5},
        TypedNumber{"es_display_text_with_currency", "es_CO", "$ 3.800.000,50", Ok, 3800000.5},
        TypedNumber{"es_currency_without_blank", "es_CO", "$3.800.000,50", Ok, 3800000.5},
        TypedNumber{"es_negative_in_brackets", "es_CO", "(3.800.000,50)", Ok, -3800000.5},
        TypedNumber{"es_negative_with_minus", "es_CO", "-1.234,5", Ok, -1234.5},
        TypedNumber{"es_edit_text_ungrouped", "es_CO", "3800000,5", Ok, 3800000.5},
        TypedNumber{"es_blanks_around", "es_CO", "  2.500 ", Ok, 2500},
        TypedNumber{"es_leading_decimal", "es_CO", ",5", Ok, 0.5},
        TypedNumber{"es_exponent_as_floatToStr_writes_it", "es_CO", "1,5e+20", Ok, 1.5e20},
        TypedNumber{"es_point_with_two_digits_is_no_group", "es_CO", "2.50", Ambiguous, 0},
        TypedNumber{"es_point_with_one_digit_is_no_group", "es_CO", "1.5", Ambiguous, 0},
        TypedNumber{"es_mixed_marks", "es_CO", "2.500,5.3", Ambiguous, 0},
        TypedNumber{"es_english_text", "es_CO", "2,500.50", Ambiguous, 0},
        TypedNumber{"es_two_decimal_marks", "es_CO", "1,2,3", Ambiguous, 0},
        TypedNumber{"es_group_mark_alone", "es_CO", ".", Ambiguous, 0},
        TypedNumber{"es_group_mark_at_the_end", "es_CO", "2.500.", Ambiguous, 0},
        TypedNumber{"es_decimal_mark_alone", "es_CO", ",", Invalid, 0},
        TypedNumber{"es_sign_alone", "es_CO", "-", Invalid, 0},
        TypedNumber{"es_currency_alone", "es_CO", "$", Invalid, 0},
        TypedNumber{"es_two_signs", "es_CO", "-(5)", Invalid, 0},
        TypedNumber{"es_letters", "es_CO", "dos mil", Invalid, 0},
        TypedNumber{"es_group_in_exponent_number", "es_CO", "1.000e5", Invalid, 0},
        TypedNumber{"en_comma_groups_thousands", "en_US", "2,500", Ok, 2500},
        TypedNumber{"en_point_is_the_decimal", "en_US", "2.5", Ok, 2.5},
        TypedNumber{"en_display_text", "en_US", "$ 3,800,000.50", Ok, 3800000.5},
        TypedNumber{"en_negative_in_brackets", "en_US", "(3,800,000.50)", Ok, -3800000.5},
        TypedNumber{"en_trailing_minus", "en_US", "12.5-", Ok, -12.5},
        TypedNumber{"en_comma_with_two_digits_is_no_group", "en_US", "2,50", Ambiguous, 0},
        TypedNumber{"en_spanish_text", "en_US", "2.500,5", Ambiguous, 0},
        TypedNumber{"c_reads_like_spanish", "C", "2.500", Ok, 2500},
        TypedNumber{"c_display_text", "C", "$ 3.800.000,50", Ok, 3800000.5},
        TypedNumber{"c_comma_is_the_decimal", "C", "0,01", Ok, 0.01},
        TypedNumber{"c_point_with_two_digits_is_no_group", "C", "2.50", Ambiguous, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct TypedDate {
    const char *name;
    const char *text;
    // Also decides the expected result: a default QDate is invalid, so the reader must return
    // false.
    QDate date; // invalid: refused
};
void PrintTo(const TypedDate &c, std::ostream *os)
{
    *os << c.name;
}

class ReadDateTest : public ::testing::TestWithParam<TypedDate>
{
};

// Read on 20 June 2026.
TEST_P(ReadDateTest, ReadsTheShortFormsDayFirstAndRefusesTheRest)
{
    const TypedDate &c = GetParam();
    // A date no case expects; a refused text must leave it as it was.
    QDate date(1900, 1, 1);
    // The fixed "today" supplies the year when the text has none and anchors the two-digit years,
    // so the results don't change with the calendar.
    EXPECT_EQ(readTypedDate(QString::fromUtf8(c.text), QDate(2026, 6, 20), date), c.date.isValid());
    EXPECT_EQ(date, c.date.isValid() ? c.date : QDate(1900, 1, 1));
}

// Seen from 2026, "75" is 49 years ahead and stays 2075, while "77" would be 51 ahead and becomes
// 1977. "0102" is day 01, month 02 of the current year. "12/31/2026" is refused because there is
// no month 31; day and month are not swapped to make it fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDateTest,
    ::testing::Values(
        TypedDate{"as_shown", "15/01/2026", QDate(2026, 1, 15)},
        TypedDate{"one_digit_month_two_digit_year", "15/1/26", QDate(2026, 1, 15)},
        TypedDate{"one_digit_day_and_month", "5/1/2026", QDate(2026, 1, 5)},
        TypedDate{"dashes", "15-01-2026", QDate(2026, 1, 15)},
        TypedDate{"points", "15.01.2026", QDate(2026, 1, 15)},
        TypedDate{"eight_digits", "15012026", QDate(2026, 1, 15)},
        TypedDate{"six_digits", "150126", QDate(2026, 1, 15)},
        TypedDate{"four_digits_this_year", "0102", QDate(2026, 2, 1)},
        TypedDate{"day_and_month_this_year", "1/2", QDate(2026, 2, 1)},
        TypedDate{"day_and_month_with_dash", "31-12", QDate(2026, 12, 31)},
        TypedDate{"blanks_around", " 15/01/2026 ", QDate(2026, 1, 15)},
        TypedDate{"two_digit_year_up_to_49_ahead", "1/1/75", QDate(2075, 1, 1)},
        TypedDate{"two_digit_year_past_49_ahead_is_last_century", "1/1/77", QDate(1977, 1, 1)},
        TypedDate{"leap_day", "29/02/2028", QDate(2028, 2, 29)},
        TypedDate{"no_leap_day", "29/02/2026", QDate()},
        TypedDate{"day_32", "32/01/2026", QDate()},
        TypedDate{"month_13", "01/13/2026", QDate()},
        TypedDate{"month_first_is_not_read", "12/31/2026", QDate()},
        TypedDate{"three_digit_year", "15/01/026", QDate()},
        TypedDate{"mixed_separators", "15/01-2026", QDate()},
        TypedDate{"four_parts", "15/01/20/26", QDate()},
        TypedDate{"five_digits", "15012", QDate()},
        TypedDate{"seven_digits", "1512026", QDate()},
        TypedDate{"letters", "15/ene/2026", QDate()},
        TypedDate{"year_first_is_not_a_short_form", "2026-01-15", QDate()},
        TypedDate{"separator_alone", "/", QDate()},
        TypedDate{"empty_part", "15//2026", QDate()},
        TypedDate{"empty", "", QDate()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadNumber, WhatTheFieldShowsReadsBackToTheSameNumberUnderEachLocale)
{
    for (const char *locale : {"es_CO", "en_US", "C"}) {
        const FormatSettings fs = settingsOf(locale);
        // formatFloat and floatToStr write with the current settings, so these must match the fs
        // that tryReadNumber reads with.
        setFormatSettings(fs);
        // No value has more than two decimals, so the "0.00" of the display format loses nothing
        // and the comparison can be exact.
        for (const double v : {0.0, 0.01, 2500.0, -1234.56, 3800000.5, 999999999999.99}) {
            for (const QString &shown : {formatFloat(amountFormat(fs), v), floatToStr(v)}) {
                double back = 0;
                EXPECT_EQ(tryReadNumber(shown, amountFormat(fs), fs, back), NumberReading::Ok)
                    << locale << " " << shown.toStdString();
                EXPECT_EQ(back, v) << locale << " " << shown.toStdString();
            }
        }
        // A number of this size is read back without any display format to go by.
        double big = 0;
        EXPECT_EQ(tryReadNumber(floatToStr(1e20), QString(), fs, big), NumberReading::Ok);
        EXPECT_EQ(big, 1e20);
    }
    resetFormatSettings();
}

TEST(ReadNumber, TheMessageSaysHowNumbersAreWrittenHere)
{
    // readNumber takes no settings, and its message names the current marks, so the locale is set
    // first.
    setFormatSettings(settingsOf("es_CO"));
    try {
        readNumber(QStringLiteral("2.50"));
        ADD_FAILURE() << "2.50 was read under es_CO";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message().toStdString(),
                  "'2.50' no se puede leer con certeza como número: la coma (,) separa los "
                  "decimales y el punto (.) los miles, en grupos de tres cifras (por ejemplo, "
                  "1.234,56).");
    }
    // A text that is no number at all throws the same exception type as an ambiguous one.
    EXPECT_THROW(readNumber(QStringLiteral("abc")), EConvertError);
    resetFormatSettings();
}

} // namespace
