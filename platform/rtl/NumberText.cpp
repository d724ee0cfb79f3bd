/*
 * Reads typed numbers back into doubles and words the rules it read them by. tryReadNumber peels
 * the text from the outside in: the display format's literals, then currency and signs through
 * stripSigns, then the exponent, and what is left must be digits and separators that fit the
 * settings. It rebuilds those digits in C notation for the conversion, so the process locale plays
 * no part. readNumber runs it with the process-wide settings, adds the limit on significant digits
 * from typedDigits and turns a failure into an EConvertError.
 */
#include "NumberText.h"
#include "RtlConsts.h"

#include <QVector>
#include <cmath>

namespace vxl
{

namespace
{

// The literal texts a display format writes before and after the digits of each section
// (positive; negative; zero), trimmed: "$ #,##0.00;(#,##0.00)" gives "$"/"" and "("/")".
struct Affixes {
    QString prefix, suffix;
    // Set at the first 0 or #; until then literals belong to the prefix, after it to the suffix.
    bool digits = false;
};

// Returns at least one section, with empty affixes for an empty format. Quoted characters are
// literal, even ; 0 and #, until the same quote mark comes again.
QVector<Affixes> affixesOf(const QString &format)
{
    QVector<Affixes> sections(1);
    QString literal;
    QChar quote;
    const auto finish = [&] {
        // A section with no digit places, such as a quoted word for zero, keeps its whole text as
        // the prefix.
        Affixes &a = sections.last();
        (a.digits ? a.suffix : a.prefix) = trim(literal);
        literal.clear();
    };
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                literal += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            finish();
            sections.append(Affixes());
        } else if (c == u'0' || c == u'#') {
            Affixes &a = sections.last();
            if (!a.digits) a.prefix = trim(literal);
            a.digits = true;
            literal.clear(); // a literal between digit places is not read back
        } else if (c != u'.' && c != u',') {
            literal += c;
        }
    }
    finish();
    return sections;
}

bool isBlank(QChar c)
{
    // No-break and narrow no-break spaces count, since some locales group digits with them.
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

// A mark some locale uses to separate digits: met where these settings do not use it, the
// text was written for another locale.
bool isForeignMark(QChar c)
{
    return c == u'.' || c == u',' || c == u'\'' || c == QChar(0x00B7) || c == QChar(0x2019);
}

// True for an empty text, so the caller checks for that itself.
bool allDigits(const QString &s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString separatorName(QChar c)
{
    if (c == u',') return QStringLiteral("la coma (,)");
    if (c == u'.') return QStringLiteral("el punto (.)");
    if (c == u'\'' || c == QChar(0x2019)) return QStringLiteral("el apóstrofo (')");
    if (isBlank(c)) return QStringLiteral("el espacio");
    return QStringLiteral("'%1'").arg(c);
}

// Takes the currency, signs and brackets off both ends; false when there is more than one sign.
bool stripSigns(QString &core, const QString &currency, bool &negative)
{
    // A matched negative section counts as a sign already, so a further minus inside its brackets
    // is refused.
    int signs = negative ? 1 : 0;
    // A round takes off one mark at most, so currency and sign may come in either order: with "$"
    // as the currency, -$5 and $-5 both leave 5.
    for (bool again = true; again;) {
        again = false;
        core = trim(core);
        while (!core.isEmpty() && isBlank(core.front()))
            core.remove(0, 1);
        while (!core.isEmpty() && isBlank(core.back()))
            core.chop(1);
        if (core.isEmpty()) break;
        if (!currency.isEmpty() && core.size() > currency.size() && core.startsWith(currency)) {
            core.remove(0, currency.size());
            again = true;
        } else if (!currency.isEmpty() && core.size() > currency.size() &&
                   core.endsWith(currency)) {
            core.chop(currency.size());
            again = true;
        } else if (core.size() > 2 && core.front() == u'(' && core.back() == u')') {
            core = core.mid(1, core.size() - 2);
            negative = true;
            ++signs;
            again = true;
        } else if (core.front() == u'-' || core.front() == QChar(0x2212) ||
                   core.front() == u'+') {
            negative = negative || core.front() != u'+';
            core.remove(0, 1);
            ++signs;
            again = true;
        } else if (core.size() > 1 && (core.back() == u'-' || core.back() == QChar(0x2212))) {
            core.chop(1);
            negative = true;
            ++signs;
            again = true;
        }
    }
    return signs <= 1;
}

} // namespace

NumberReading tryReadNumber(const QString &text, const QString &displayFormat,
                            const FormatSettings &settings, double &value)
{
    const QString t = trim(text);
    if (t.isEmpty()) return NumberReading::Invalid;

    // The display format's own text around the digits, the most specific section first.
    QString core = t;
    bool negative = false;
    int matched = -1;
    qsizetype best = 0;
    const QVector<Affixes> sections = affixesOf(displayFormat);
    for (int i = 0; i < sections.size() && i < 3; ++i) {
        const Affixes &a = sections.at(i);
        const qsizetype len = a.prefix.size() + a.suffix.size();
        // The longest affixes win and a tie keeps the earlier section. The length check stops
        // prefix and suffix from claiming the same characters.
        if (len == 0 || len <= best || t.size() < len) continue;
        if (!t.startsWith(a.prefix) || !t.endsWith(a.suffix)) continue;
        best = len;
        matched = i;
        core = t.mid(a.prefix.size(), t.size() - len);
    }
    // The core is empty when the text is just that word; a zero section with digit places still
    // needs digits.
    if (matched == 2 && !sections.at(2).digits && trim(core).isEmpty()) {
        value = 0.0; // the zero section written as a word
        return NumberReading::Ok;
    }
    // With the format "$ #,##0.00;(#,##0.00)", "(12)" matches the second section, so the core is
    // 12 and the section alone makes it negative.
    negative = matched == 1;
    if (!stripSigns(core, settings.currencyString, negative)) return NumberReading::Invalid;
    if (core.isEmpty()) return NumberReading::Invalid;

    const QChar dec = settings.decimalSeparator;
    const QChar grp = settings.thousandSeparator;
    // When the group separator is one of the blanks, the others serve too, so an ordinary space
    // typed for a no-break one is accepted.
    const auto isGroup = [&](QChar c) { return c == grp || (isBlank(grp) && isBlank(c)); };

    // An exponent, as floatToStr writes very large and very small numbers.
    QString exponent;
    // Cut off before the separators are checked; a second e falls into the exponent and fails its
    // digit test.
    const qsizetype e = core.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        exponent = core.mid(e + 1);
        core.truncate(e);
        const QString digits =
            exponent.startsWith(u'+') || exponent.startsWith(u'-') ? exponent.mid(1) : exponent;
        if (digits.isEmpty() || !allDigits(digits) || core.isEmpty())
            return NumberReading::Invalid;
    }

    QString intPart, fracPart;
    bool seenDecimal = false, seenGroup = false;
    for (const QChar c : core) {
        if (c >= u'0' && c <= u'9') {
            (seenDecimal ? fracPart : intPart) += c;
        } else if (c == dec) {
            if (seenDecimal) return NumberReading::Ambiguous; // a decimal separator twice
            seenDecimal = true;
        } else if (isGroup(c)) {
            if (seenDecimal) return NumberReading::Ambiguous; // groups among the decimals
            seenGroup = true;
            intPart += u'|';
        } else if (isForeignMark(c)) {
            return NumberReading::Ambiguous;
        } else {
            return NumberReading::Invalid;
        }
    }
    if (seenGroup && !exponent.isEmpty()) return NumberReading::Invalid;
    if (seenGroup) {
        // Groups of three digits after a first group of one to three.
        const QStringList groups = intPart.split(u'|');
        // Where the point groups, 1.234.567 gives sizes 1, 3, 3 and passes; 1.50 gives 1, 2 and
        // .500 gives 0, 3, both Ambiguous.
        for (int i = 0; i < groups.size(); ++i) {
            const qsizetype n = groups.at(i).size();
            if (i == 0 ? (n < 1 || n > 3) : n != 3) return NumberReading::Ambiguous;
        }
        intPart.remove(u'|');
    }
    if (intPart.isEmpty() && fracPart.isEmpty()) return NumberReading::Invalid;

    // With a decimal comma, ",5" becomes 0.5 and "5," becomes 5.
    QString plain = intPart.isEmpty() ? QStringLiteral("0") : intPart;
    if (!fracPart.isEmpty()) plain += u'.' + fracPart;
    if (!exponent.isEmpty()) plain += u'e' + exponent;
    bool ok = false;
    const double v = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(v)) return NumberReading::Invalid;
    // Keeps a typed -0 from becoming negative zero.
    value = negative && v != 0.0 ? -v : v;
    return NumberReading::Ok;
}

TypedDigits typedDigits(const QString &text, QChar decimal)
{
    // "1.050,00" with a decimal comma has six digits from the 1 on and three zeros at the end, so
    // three are significant and two are decimals.
    TypedDigits d;
    bool afterDecimal = false;
    int fromFirst = 0, zerosAfterLast = 0; // digits from the first one not zero; zeros at the end
    for (const QChar c : text) {
        if (c == u'e' || c == u'E') break;
        if (c == decimal) afterDecimal = true;
        if (c < u'0' || c > u'9') continue;
        if (afterDecimal) ++d.decimals;
        if (c == u'0') {
            // Leading zeros are not significant, though those after the separator have been
            // counted as decimals: "0,05" has one significant digit and two decimals.
            if (fromFirst > 0) {
                ++fromFirst;
                ++zerosAfterLast;
            }
            continue;
        }
        ++fromFirst;
        zerosAfterLast = 0;
    }
    // Zeros after the last other digit cost a double nothing: 1.000.000,00 is one digit.
    d.significant = fromFirst - zerosAfterLast;
    return d;
}

bool otherConvention(const FormatSettings &settings, FormatSettings &other)
{
    const QChar dec = settings.decimalSeparator, grp = settings.thousandSeparator;
    if (!((dec == u',' && grp == u'.') || (dec == u'.' && grp == u','))) return false;
    other = settings;
    other.decimalSeparator = grp;
    other.thousandSeparator = dec;
    return true;
}

double readNumber(const QString &text, const QString &displayFormat)
{
    const FormatSettings fs = formatSettings();
    double value = 0.0;
    switch (tryReadNumber(text, displayFormat, fs, value)) {
    case NumberReading::Ok:
        // 1234567890123456 has sixteen significant digits and is refused; 1 followed by twenty
        // zeros has one and passes.
        if (typedDigits(text, fs.decimalSeparator).significant > kExactDigits)
            throw EConvertError(msg::tooManyNumberDigits().arg(trim(text)).arg(kExactDigits));
        return value;
    case NumberReading::Ambiguous:
        // One arg call with three texts fills the markers in a single pass, so a %2 inside the
        // typed text stays as it is.
        throw EConvertError(msg::ambiguousNumber().arg(trim(text), separatorRule(fs),
                                                       numberExample(fs)));
    case NumberReading::Invalid:
        break;
    }
    throw EConvertError(msg::invalidFloat().arg(text));
}

QString separatorRule(const FormatSettings &settings)
{
    return QStringLiteral("%1 separa los decimales y %2 los miles")
        .arg(separatorName(settings.decimalSeparator), separatorName(settings.thousandSeparator));
}

QString numberExample(const FormatSettings &settings)
{
    // The QString makes the first + join text rather than work on two single characters.
    return u'1' + QString(settings.thousandSeparator) + QStringLiteral("234") +
           settings.decimalSeparator + QStringLiteral("56");
}

} // namespace vxl
