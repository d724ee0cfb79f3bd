/*
 * Converts between text and numbers, trims blanks, and carries error messages. Number formatting
 * splits a format into sections, measures the chosen one with shapeOf() and then walks it again in
 * render() to place the digits. Both passes must treat quotes and places alike, or digits land in
 * the wrong positions. Separators are looked up on each formatting call, from the pinned settings
 * if there are some and otherwise from the system locale. The pinned settings and the short date
 * format are shared by the whole process.
 */
#include "SysUtils.h"
#include "NumberText.h"
#include "RtlConsts.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <limits>
#include <optional>

namespace vxl
{

QString messageOf(const std::exception &e)
{
    if (const auto *ve = dynamic_cast<const Exception *>(&e)) return ve->message();
    return QString::fromUtf8(e.what());
}

// The UTF-8 copy is built from m_message, since the parameter has already been moved from. This
// relies on m_message being declared before m_utf8. Storing the bytes lets what() return a pointer
// that lives as long as the exception.
Exception::Exception(QString message, QString detail)
    : m_message(std::move(message)), m_detail(std::move(detail)), m_utf8(m_message.toUtf8())
{
}

QString trimLeft(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() <= 32)
        ++i;
    return text.mid(i);
}

QString trimRight(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() <= 32)
        --n;
    return text.left(n);
}

QString trim(const QString &text)
{
    return trimRight(trimLeft(text));
}

// Returns false on empty text, a sign alone, a foreign character or a value outside int, and
// leaves value untouched in those cases.
bool tryStrToInt(const QString &text, int &value)
{
    const QString t = trim(text);
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (t.at(0) == u'+' || t.at(0) == u'-') {
        negative = t.at(0) == u'-';
        ++i;
    }
    if (i >= t.size()) return false;
    qint64 acc = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c < u'0' || c > u'9') return false;
        acc = acc * 10 + (c.unicode() - u'0');
        // The bound is one above the largest int so that "-2147483648" gets through before its
        // sign is applied. Stopping here also keeps a long run of digits from overflowing acc.
        if (acc > qint64(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) acc = -acc;
    // Rejects 2147483648 without a minus, which the loop let pass.
    if (acc > std::numeric_limits<int>::max() || acc < std::numeric_limits<int>::min())
        return false;
    value = int(acc);
    return true;
}

int strToInt(const QString &text)
{
    int value = 0;
    if (!tryStrToInt(text, value)) throw EConvertError(msg::invalidInteger().arg(text));
    return value;
}

double strToFloat(const QString &text)
{
    return readNumber(text);
}

namespace
{

std::optional<FormatSettings> &pinnedSettings()
{
    static std::optional<FormatSettings> settings;
    return settings;
}

// Splits at semicolons outside quotes and returns at least one section, even for an empty format,
// so callers may take the first unchecked. The quotes stay in the sections because shapeOf() and
// render() need them to recognise literals.
QStringList splitSections(const QString &format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

struct SectionShape {
    int intPlaces = 0;   // '0' and '#' before the decimal point
    int minInt = 0;      // places from the first '0' up to the decimal point
    int minDecimals = 0; // up to the last '0' after the point
    int maxDecimals = 0; // up to the last '#' or '0' after the point
    bool thousands = false;
    bool hasPoint = false;
};

// Measures a section without printing it. For "#,##0.00" it finds four integer places, the first
// zero at index 3 and so minInt 1, two decimals both as minimum and maximum, and thousands on.
SectionShape shapeOf(const QString &section)
{
    SectionShape s;
    QChar quote;
    bool afterPoint = false;
    int firstZero = -1;
    int decimals = 0;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (afterPoint) {
                ++decimals;
                if (c == u'0') s.minDecimals = decimals;
                s.maxDecimals = decimals;
            } else {
                if (c == u'0' && firstZero < 0) firstZero = s.intPlaces;
                ++s.intPlaces;
            }
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            s.hasPoint = true;
        } else if (c == u',' && !afterPoint) {
            s.thousands = true;
        }
    }
    s.minInt = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    return s;
}

// Takes the magnitude and the sign apart; a minus goes before everything, literals included, so -5
// in "$ 0" gives "-$ 5".
QString render(const QString &section, double absValue, bool minus, const FormatSettings &fs)
{
    const SectionShape s = shapeOf(section);
    const QString fixed = QString::number(absValue, 'f', s.maxDecimals);
    const qsizetype dot = fixed.indexOf(u'.');
    QString intDigits = dot < 0 ? fixed : fixed.left(dot);
    QString fracDigits = dot < 0 ? QString() : fixed.mid(dot + 1);
    // Drops optional decimals only: 1.50 in "0.0#" becomes 1.5, while 1.00 keeps one zero.
    while (fracDigits.size() > s.minDecimals && fracDigits.endsWith(u'0'))
        fracDigits.chop(1);
    // All leading zeros go, then minInt puts back the required ones: 0.5 has no integer digit
    // under "#.0" and one under "0.0".
    while (intDigits.startsWith(u'0'))
        intDigits.remove(0, 1);
    while (intDigits.size() < s.minInt)
        intDigits.prepend(u'0');
    if (s.intPlaces == 0 && s.maxDecimals == 0 && !s.hasPoint) {
        // A section without digit places prints its literals only.
    }

    QString out;
    if (minus) out += u'-';
    const auto emitDigit = [&](qsizetype i) {
        out += intDigits.at(i);
        const qsizetype fromRight = intDigits.size() - 1 - i;
        // Groups are counted from the right of the whole number, wherever the comma stands in the
        // format.
        if (s.thousands && fromRight > 0 && fromRight % 3 == 0) out += fs.thousandSeparator;
    };
    QChar quote;
    bool afterPoint = false;
    int intPlace = 0;
    int decPlace = 0;
    const qsizetype n = intDigits.size();
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if ((c == u'0' || c == u'#') && !afterPoint) {
            // Aligns the digits with the places from the right. A negative index means the place
            // has no digit and prints nothing.
            const qsizetype idx = n - s.intPlaces + intPlace;
            // The first place also takes the digits that exceed the places. With 12345 in "#,##0",
            // idx is 5 - 4 + 0 = 1, so it prints "12" and a separator, and the other three places
            // print 345.
            if (intPlace == 0) {
                for (qsizetype i = 0; i <= idx && i < n; ++i)
                    emitDigit(i);
            } else if (idx >= 0) {
                emitDigit(idx);
            }
            ++intPlace;
        } else if ((c == u'0' || c == u'#') && afterPoint) {
            if (decPlace < fracDigits.size()) out += fracDigits.at(decPlace);
            ++decPlace;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            // A format such as ".00" has no integer place to print the whole part, so it is
            // written just before the point.
            if (intPlace == 0 && s.intPlaces == 0 && n > 0) out += intDigits;
            // The separator depends on decimals being left: 3 in "0.##" prints "3".
            if (!fracDigits.isEmpty()) out += fs.decimalSeparator;
        } else if (c == u',' && !afterPoint) {
            // thousands marker, not printed itself
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

FormatSettings formatSettings()
{
    if (pinnedSettings()) return *pinnedSettings();
    return formatSettingsFor(QLocale::system());
}

FormatSettings formatSettingsFor(const QLocale &locale)
{
    FormatSettings fs;
    if (locale.language() == QLocale::C) {
        fs.decimalSeparator = u',';
        fs.thousandSeparator = u'.';
        fs.currencyString = QStringLiteral("$");
        return fs;
    }
    // Qt gives these as strings that may be empty; only the first character is used, with comma
    // and point as fallbacks.
    const QString dec = locale.decimalPoint();
    const QString grp = locale.groupSeparator();
    fs.decimalSeparator = dec.isEmpty() ? QChar(u',') : dec.at(0);
    fs.thousandSeparator = grp.isEmpty() ? QChar(u'.') : grp.at(0);
    fs.currencyString = locale.currencySymbol(QLocale::CurrencySymbol);
    return fs;
}

void setFormatSettings(const FormatSettings &settings)
{
    pinnedSettings() = settings;
}

void resetFormatSettings()
{
    pinnedSettings().reset();
}

static QString &shortDateFormatSetting()
{
    static QString format = QStringLiteral("dd/MM/yyyy");
    return format;
}

QString shortDateFormat()
{
    return shortDateFormatSetting();
}

void setShortDateFormat(const QString &format)
{
    shortDateFormatSetting() = format;
}

int formatDecimals(const QString &format)
{
    const SectionShape s = shapeOf(splitSections(format).first());
    return s.intPlaces == 0 && s.maxDecimals == 0 ? -1 : s.maxDecimals;
}

// Non-finite values and an empty format fall back to floatToStr(). An empty negative or zero
// section falls back to the first one.
QString formatFloat(const QString &format, double value)
{
    const FormatSettings fs = formatSettings();
    if (format.isEmpty()) return floatToStr(value);
    if (!std::isfinite(value)) return floatToStr(value);
    const QStringList sections = splitSections(format);
    const QString &positive = sections.at(0);
    const SectionShape firstShape = shapeOf(positive);
    // Zero is judged as the first section would show it: -0.004 under "0.00" rounds to 0, so it
    // takes the zero section if there is one, and otherwise never prints as "-0.00" through the
    // first section.
    const double rounded =
        QString::number(std::fabs(value), 'f', firstShape.maxDecimals).toDouble();
    if (rounded == 0.0 && sections.size() > 2 && !sections.at(2).isEmpty())
        return render(sections.at(2), 0.0, false, fs);
    // No minus is passed because the negative section marks the sign itself: -5 in "0.00;(0.00)"
    // shows the digits in parentheses.
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty())
        return render(sections.at(1), -value, false, fs);
    return render(positive, std::fabs(value), value < 0 && rounded != 0.0, fs);
}

QString floatToStr(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen digits hide binary residue: 0.1 + 0.2 gives 0.3. Very large or small values come out
    // with an exponent.
    QString text = QString::number(value, 'g', 15);
    const FormatSettings fs = formatSettings();
    if (fs.decimalSeparator != u'.') text.replace(u'.', fs.decimalSeparator);
    return text;
}

} // namespace vxl
