#include "platform/rtl/Bstr.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

class PinnedSettings : public ::testing::Test
{
protected:
    void SetUp() override { setFormatSettings({u'.', u',', QStringLiteral("$")}); }
    void TearDown() override { resetFormatSettings(); }
};

struct FormatCase {
    const char *name;
    const char *format;
    double value;
    const char *expected;
};
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormatFloatTest : public PinnedSettings, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatFloatTest, FormatsLikeTheClassicRuntime)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(formatFloat(QString::fromUtf8(c.format), c.value).toStdString(),
              std::string(c.expected));
}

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
    setFormatSettings({u',', u'.', QStringLiteral("$")});
    EXPECT_EQ(formatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(floatToStr(2.5), QStringLiteral("2,5"));
}

TEST(StrToInt, AcceptsDecimalIntegersAndNamesTheBadText)
{
    EXPECT_EQ(strToInt(QStringLiteral(" 815 ")), 815);
    EXPECT_EQ(strToInt(QStringLiteral("-32768")), -32768);
    EXPECT_EQ(strToInt(QStringLiteral("2147483647")), 2147483647);
    for (const char *bad : {"abc", "", "12a", "2147483648", "1.5", "+"}) {
        try {
            strToInt(QString::fromLatin1(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EConvertError &e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("'%1' no es un valor entero válido.").arg(QString::fromLatin1(bad)));
        }
    }
}

TEST(Bstr, KeepsTheLengthPrefixAndTheTerminator)
{
    const char16_t text[] = u"N\u00f3mina\0x"; // an embedded NUL survives by length
    BSTR b = SysAllocStringLen(text, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 8u);
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char *>(b) - 4, 4);
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(b[8], u'\0');
    EXPECT_EQ(fromBstr(b), QString::fromUtf16(text, 8));
    SysFreeString(b);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_TRUE(fromBstr(nullptr).isEmpty());
    BSTR blank = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(blank), 3u);
    SysFreeString(blank);
}

TEST(StringList, TextAndCommaTextRoundTrip)
{
    TStringList list;
    list.setText(QStringLiteral("uno\r\ndos\nTres\r"));
    EXPECT_EQ(list.lines(), QStringList({"uno", "dos", "Tres"}));
    EXPECT_EQ(list.text(), QStringLiteral("uno\r\ndos\r\nTres\r\n"));
    EXPECT_EQ(list.indexOf(QStringLiteral("tres")), 2);

    list.setCommaText(
        QStringLiteral("\"VGnCcost\",\"VNmUnest\",plain,\"con espacio\",\"a\"\"b\",,"));
    EXPECT_EQ(list.lines(),
              QStringList({"VGnCcost", "VNmUnest", "plain", "con espacio", "a\"b", "", ""}));
    EXPECT_EQ(parseCommaText(toCommaText(list.lines())), list.lines());
}

} // namespace
