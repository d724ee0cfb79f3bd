// Numbers typed into fields and into any other place that reads a number (a search box, a
// parameter), under the Spanish and the English conventions and the C locale (which takes the
// Spanish one): a text that the other convention would read as another number is refused when
// it has more decimals than the field shows, more than 15 significant digits are refused
// everywhere, and what the field shows reads back.
#include "platform/protocol/DbTypes.h"
#include "platform/rtl/NumberText.h"
#include "tests/support/MemDataSet.h"

#include <gtest/gtest.h>

using namespace vxl;

namespace
{

// One text typed into one field under one locale. Either the value or the refusal is compared, not
// both, so the value of a refused text is left at 0.
struct Typed {
    const char *name;
    const char *locale;
    const char *field; // "val_tran" shows two decimals, "nit_terc" has no display format
    const char *text;
    double value;     // what it reads as, when says is empty
    // The whole message, word for word. An empty one means the text must be accepted.
    std::string says; // the refusal
};
// Found by GoogleTest through the argument's namespace. Without it a failure would print the
// struct as raw bytes.
void PrintTo(const Typed &c, std::ostream *os)
{
    *os << c.name;
}

class TypedNumber : public ::testing::TestWithParam<Typed>
{
protected:
    void SetUp() override
    {
        // The settings are global and have to be in place before the test body, which builds the
        // display format from the currency string.
        setFormatSettings(formatSettingsFor(QLocale(QString::fromLatin1(GetParam().locale))));
    }
    // Runs after a failed test too, so one locale does not leak into the next test.
    void TearDown() override { resetFormatSettings(); }
};

// The example number is written in the convention of the rule, so the two texts differ in it as
// well as in the names of the separators.
constexpr char kEsRule[] =
    "La coma (,) separa los decimales y el punto (.) los miles (por ejemplo, 1.234,56).";
constexpr char kEnRule[] =
    "El punto (.) separa los decimales y la coma (,) los miles (por ejemplo, 1,234.56).";

// The refusal for a text with two possible readings. The second argument is what the field would
// show for the other reading, written in the current convention: for 1,500 typed in Spanish that
// is $ 1.500,00.
std::string otherConvention(const char *text, const char *other, const char *rule)
{
    return std::string("'") + text +
           "' lleva más decimales de los 2 que muestra el campo 'Valor Transacción' y, con la "
           "otra convención, sería " +
           other + ". " + rule;
}

// The refusal names the field by its display label, so the label given here must match the one the
// test sets.
std::string tooManyDigits(const char *text, const char *label)
{
    return std::string("'") + text + "' tiene más de 15 cifras: el campo '" + label +
           "' no lo guardaría exacto.";
}

TEST_P(TypedNumber, IsReadAsTheFieldShowsNumbersOrRefusedWithTheRule)
{
    const Typed &c = GetParam();
    MemDataSet ds(nullptr, QStringLiteral("Movimientos"));
    ds.packet.columns = {{"val_tran", TFieldType::ftFloat, 0},
                         {"nit_terc", TFieldType::ftFloat, 0}};
    // The starting amount is neither zero nor a value used in the cases, so a refused text that
    // cleared or overwrote the field would show up.
    ds.packet.rows = {{-12.5, 7.0}};
    TField *amount = ds.addField("val_tran", TFieldType::ftFloat);
    amount->setDisplayLabel(QStringLiteral("Valor Transacción"));
    // As the movement data module builds it.
    amount->setDisplayFormat(formatSettings().currencyString +
                             QStringLiteral(" #,##0.00;(#,##0.00)"));
    ds.addField("nit_terc", TFieldType::ftFloat)->setDisplayLabel(QStringLiteral("Nit"));
    ds.Open();
    ds.Edit();
    TField *f = ds.FieldByName(QString::fromLatin1(c.field));
    // Taken before the text is set, to prove that a refusal leaves the field untouched.
    const double before = f->AsFloat();
    try {
        f->setAsString(QString::fromUtf8(c.text));
        // Reached just when nothing was thrown, so a text that should have been refused fails here
        // and the failure tells what it was read as.
        EXPECT_EQ(c.says, "") << "accepted as " << f->AsFloat();
        EXPECT_EQ(f->AsFloat(), c.value);
        // What the field then shows is taken back as the same number.
        for (const QString &shown : {f->DisplayText(), f->Text()}) {
            // If the field's own text were refused, the catch below would compare that message
            // with an empty one and the case would fail, so reading back needs no check of its own
            // for exceptions.
            f->setAsString(shown);
            EXPECT_EQ(f->AsFloat(), c.value) << shown.toStdString();
        }
    } catch (const EConvertError &e) {
        // Also catches the opposite mistake: a text refused though it should be accepted has an
        // empty expected message, which differs from the one thrown.
        EXPECT_EQ(e.message().toStdString(), c.says);
        EXPECT_EQ(f->AsFloat(), before) << "a refused text changed the field";
    }
}

// The limits sit on both sides of each rule. 1,500 could be 1.5 or fifteen hundred and is refused,
// while 1,5000 has no second reading, as thousands come in threes, and gets the shorter message.
// Fifteen nines pass and sixteen digits with decimals do not. Zeros at the end are not counted: $
// 10.000.000.000.000,00 writes sixteen digits but has one significant, and so has 1e21 written
// out. The field without a format takes 1,500 as 1.5, since it has no number of decimals to
// exceed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedNumber,
    ::testing::Values(
        Typed{"es_three_decimals_may_be_english_thousands", "es_CO", "val_tran", "1,500", 0,
              otherConvention("1,500", "$ 1.500,00", kEsRule)},
        Typed{"es_three_decimals_not_zeros", "es_CO", "val_tran", "2,505", 0,
              otherConvention("2,505", "$ 2.505,00", kEsRule)},
        Typed{"es_with_currency_and_sign", "es_CO", "val_tran", "-$ 1,500", 0,
              otherConvention("-$ 1,500", "(1.500,00)", kEsRule)},
        Typed{"es_four_decimals_read_no_other_way", "es_CO", "val_tran", "1,5000", 0,
              "'1,5000' lleva más decimales de los 2 que tiene el campo 'Valor Transacción'. La "
              "coma (,) separa los decimales y el punto (.) los miles (por ejemplo, 1.234,56)."},
        Typed{"es_two_decimals", "es_CO", "val_tran", "1,50", 1.5, ""},
        Typed{"es_one_decimal", "es_CO", "val_tran", "1,5", 1.5, ""},
        Typed{"es_point_groups_thousands", "es_CO", "val_tran", "1.500", 1500, ""},
        Typed{"es_display_text", "es_CO", "val_tran", "$ 1.500,00", 1500, ""},
        Typed{"es_twenty_digits", "es_CO", "val_tran", "99999999999999999999", 0,
              tooManyDigits("99999999999999999999", "Valor Transacción")},
        Typed{"es_twenty_digits_without_format", "es_CO", "nit_terc", "99999999999999999999", 0,
              tooManyDigits("99999999999999999999", "Nit")},
        Typed{"es_sixteen_digits_with_decimals", "es_CO", "nit_terc", "1234567890,123456", 0,
              tooManyDigits("1234567890,123456", "Nit")},
        Typed{"es_fifteen_digits", "es_CO", "nit_terc", "999999999999999", 999999999999999.0, ""},
        Typed{"es_display_text_of_a_large_amount", "es_CO", "val_tran",
              "$ 10.000.000.000.000,00", 1e13, ""},
        Typed{"es_zeros_at_the_end_are_no_digits_a_double_loses", "es_CO", "nit_terc",
              "1000000000000000000000", 1e21, ""},
        Typed{"es_without_format_any_decimals", "es_CO", "nit_terc", "1,500", 1.5, ""},
        Typed{"es_exponent_as_shown", "es_CO", "nit_terc", "1e+20", 1e20, ""},
        Typed{"en_three_decimals_may_be_spanish_thousands", "en_US", "val_tran", "1.500", 0,
              otherConvention("1.500", "$ 1,500.00", kEnRule)},
        Typed{"en_comma_groups_thousands", "en_US", "val_tran", "1,500", 1500, ""},
        Typed{"en_two_decimals", "en_US", "val_tran", "1.50", 1.5, ""},
        Typed{"en_twenty_digits", "en_US", "val_tran", "99999999999999999999", 0,
              tooManyDigits("99999999999999999999", "Valor Transacción")},
        Typed{"c_reads_like_spanish", "C", "val_tran", "1,500", 0,
              otherConvention("1,500", "$ 1.500,00", kEsRule)},
        Typed{"c_point_groups_thousands", "C", "val_tran", "1.500", 1500, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A number typed where no field's format applies (the lookup dialog's search box, a query's
// parameter) is read the same way, less the display format's decimals.
TEST(TypedNumber, ReadWithoutAFieldHasTheSeparatorsAndDigitsRulesToo)
{
    // An empty refusal again means accepted. With no display format there is no limit on decimals,
    // but 2.5 is still refused in Spanish: the point groups thousands and one digit is not a group
    // of three.
    const struct {
        const char *locale, *text;
        double value;
        const char *says;
    } cases[] = {
        {"es_CO", "1.500", 1500, ""},
        {"es_CO", "1,5", 1.5, ""},
        {"es_CO", "2.5", 0,
         "'2.5' no se puede leer con certeza como número: la coma (,) separa los decimales y el "
         "punto (.) los miles, en grupos de tres cifras (por ejemplo, 1.234,56)."},
        {"es_CO", "99999999999999999999", 0,
         "'99999999999999999999' tiene más de 15 cifras y no se guardaría exacto."},
        {"en_US", "1,500", 1500, ""},
        {"en_US", "1.5", 1.5, ""},
        {"C", "0,25", 0.25, ""},
    };
    for (const auto &c : cases) {
        // Set again for each case, since the settings are global and the locales are mixed in the
        // table.
        setFormatSettings(formatSettingsFor(QLocale(QString::fromLatin1(c.locale))));
        // Each text goes through a query parameter and through the plain conversion, which must
        // agree on the value and on the wording of the refusal.
        for (const bool param : {false, true}) {
            try {
                double got = 0;
                if (param) {
                    TParam p(QStringLiteral("valor"), TFieldType::ftFloat);
                    p.setValue(QString::fromLatin1(c.text));
                    // Storing and reading back are both inside the try, so the test does not
                    // depend on which of them converts the text.
                    got = p.Value().toDouble();
                } else {
                    got = convertValue(TFieldType::ftFloat, QString::fromLatin1(c.text)).toDouble();
                }
                EXPECT_STREQ(c.says, "") << c.locale << " " << c.text << " read as " << got;
                EXPECT_EQ(got, c.value) << c.locale << " " << c.text;
            } catch (const EConvertError &e) {
                EXPECT_EQ(e.message().toStdString(), c.says) << c.locale << " " << c.text;
            }
        }
    }
    // This test has no fixture to do it, so the global settings are put back by hand for the tests
    // that follow.
    resetFormatSettings();
}

} // namespace
