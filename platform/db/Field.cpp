/*
 * Typed access to one column of a dataset: values are read from and written to the dataset, and
 * the code here converts, checks and formats them on the way. Typed text goes through valueOfText,
 * which reads it by the field's type, and then through setValue to the dataset. coerce turns a
 * value into the field's representation and refuses what does not fit, while textOf goes the other
 * way, from value to text. The anonymous helpers read typed numbers and dates, and their errors
 * name the field by its label.
 */
#include "Field.h"
#include "platform/rtl/DateText.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"
#include "DataSet.h"

namespace vxl
{

// The dataset is kept as a plain pointer, not owned, and Value and setValue use it unchecked, so
// it must be non-null and outlive such calls. m_index stays -1 here; constructing a field does not
// give it a slot in the record.
TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size,
               TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(fieldName), m_type(type), m_size(size), m_kind(kind)
{
}

// Text fields are as wide as their declared size, or 20 when the size is zero or less; the other
// types have fixed widths, whatever their display format.
int TField::DisplayWidth() const
{
    switch (m_type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return m_size > 0 ? m_size : 20;
    case TFieldType::ftSmallint:
        return 6;
    case TFieldType::ftInteger:
        return 11;
    case TFieldType::ftFloat:
        return 16;
    case TFieldType::ftDateTime:
        return 18;
    default:
        return 10;
    }
}

// The field holds no value of its own: each call asks the dataset again, so callers that test and
// then convert take one copy first.
QVariant TField::Value() const
{
    return m_dataSet->fieldValue(this);
}

void TField::setValue(const QVariant &value)
{
    m_dataSet->setFieldValue(this, value);
}

bool TField::IsNull() const
{
    return isNullValue(Value());
}

// Steps run in order: typed text is parsed, the value converted, null let through, then storable
// characters, range and length checked. Null returns before the checks, so a required field is not
// enforced here.
QVariant TField::coerce(const QVariant &value) const
{
    // A text given to a number field is read as typed, whoever gives it.
    if (value.typeId() == QMetaType::QString && typedAsNumber())
        return coerce(valueOfText(value.toString()));
    QVariant v;
    try {
        v = convertValue(m_type, value);
    } catch (const EConvertError &) {
        // The converter does not know the field, so its error is replaced by one that names the
        // label and the value given.
        throw EConvertError(msg::invalidFieldValue().arg(value.toString(), DisplayLabel()));
    }
    if (isNullValue(v)) return QVariant();
    // What no database keeps is refused here, while the user can still correct it.
    if (m_type == TFieldType::ftString || m_type == TFieldType::ftFixedChar)
        if (const UnstorableText bad = unstorableText(v.toString()))
            throw EDatabaseError(msg::unstorableFieldText().arg(DisplayLabel(), bad.what()));
    if (m_type == TFieldType::ftSmallint) {
        // Both bounds are accepted: 32767 passes and 32768 throws.
        const int i = v.toInt();
        if (i < -32768 || i > 32767)
            throw EDatabaseError(
                msg::fieldRange().arg(i).arg(DisplayLabel()).arg(-32768).arg(32767));
    } else if ((m_type == TFieldType::ftString || m_type == TFieldType::ftFixedChar) &&
               m_size > 0) {
        const QString s = v.toString();
        // This test must stay before the length refusal below, or a calculated or lookup text that
        // is too long would throw instead of being cut.
        if (s.size() > m_size && m_kind != TFieldKind::fkData)
            return s.left(m_size); // names shown beside a code are cut to the field's width
        if (s.size() > m_size) {
            // Padding does not count against a fixed-width field: with size 5, "ABC" followed by
            // four spaces is 7 long but is kept as "ABC". Text still too long without its trailing
            // spaces is refused, never cut.
            if (m_type == TFieldType::ftFixedChar && trimRight(s).size() <= m_size)
                return trimRight(s);
            throw EDatabaseError(msg::fieldTooLong().arg(DisplayLabel()).arg(s.size()).arg(m_size));
        }
    }
    return v;
}

// With display false the display format is ignored, which gives the plain text used for editing
// and AsString. Null gives empty text in both modes.
QString TField::textOf(const QVariant &v, bool display) const
{
    if (isNullValue(v)) return QString();
    switch (m_type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
        if (display && !m_displayFormat.isEmpty())
            return formatFloat(m_displayFormat, v.toDouble());
        return QString::number(v.toInt());
    case TFieldType::ftFloat:
        if (display && !m_displayFormat.isEmpty())
            return formatFloat(m_displayFormat, v.toDouble());
        return floatToStr(v.toDouble());
    case TFieldType::ftDateTime: {
        const QDateTime dt = v.toDateTime();
        if (display && !m_displayFormat.isEmpty()) return dt.toString(m_displayFormat);
        // A time of exactly midnight is taken as a date alone and left out, so midnight itself
        // cannot be told from no time in this text.
        if (dt.time() == QTime(0, 0)) return dt.toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case TFieldType::ftFixedChar:
        return trimRight(v.toString());
    case TFieldType::ftBlob:
        // Only the display text hides the content; the plain text decodes the bytes as UTF-8.
        return display ? QStringLiteral("(BLOB)") : QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

QString TField::AsString() const
{
    return textOf(Value(), false);
}

namespace
{

// A number typed into a field, read the way the field shows it. Nothing is kept that the field
// would show otherwise: more decimals than it shows (which may as well be the thousands of
// the other convention: "1,500") and more digits than a double holds exactly are refused.
double typedNumber(const QString &text, const TField &field, const FormatSettings &fs)
{
    double value = 0.0;
    switch (tryReadNumber(text, field.DisplayFormat(), fs, value)) {
    case NumberReading::Ok: {
        const TypedDigits digits = typedDigits(text, fs.decimalSeparator);
        // Checked before the decimals, since a double would silently round the extra digits.
        if (digits.significant > kExactDigits)
            throw EConvertError(
                msg::tooManyDigits().arg(trim(text)).arg(kExactDigits).arg(field.DisplayLabel()));
        const int shown = formatDecimals(field.DisplayFormat());
        // A negative count from formatDecimals sets no limit, and text with an exponent is exempt
        // because its written decimals do not tell how many the value has.
        if (shown >= 0 && digits.decimals > shown && !text.contains(u'e', Qt::CaseInsensitive)) {
            QString rule = separatorRule(fs);
            rule[0] = rule[0].toUpper();
            FormatSettings other;
            double otherValue = 0.0;
            // Chooses the more helpful error. With two decimals shown and a point as decimal
            // separator, "1.234" has three; if the other convention reads it as 1234, the message
            // offers that reading. Both branches refuse the text.
            if (otherConvention(fs, other) &&
                tryReadNumber(text, field.DisplayFormat(), other, otherValue) ==
                    NumberReading::Ok &&
                otherValue != value)
                throw EConvertError(msg::otherConventionDecimals()
                                        .arg(trim(text))
                                        .arg(shown)
                                        .arg(field.DisplayLabel(),
                                             trim(formatFloat(field.DisplayFormat(), otherValue)),
                                             rule, numberExample(fs)));
            throw EConvertError(msg::tooManyDecimals()
                                    .arg(trim(text))
                                    .arg(shown)
                                    .arg(field.DisplayLabel(), rule, numberExample(fs)));
        }
        return value;
    }
    case NumberReading::Ambiguous:
        throw EConvertError(msg::ambiguousFieldNumber().arg(trim(text), field.DisplayLabel(),
                                                            separatorRule(fs), numberExample(fs)));
    case NumberReading::Invalid:
        break;
    }
    throw EConvertError(msg::invalidFieldValue().arg(text, field.DisplayLabel()));
}

// A date typed into a field: the short forms people type, or any text the field reads back
// (what it shows, with a time too). A refusal says how to write one.
QVariant typedDate(const QString &text, const TField &field)
{
    QDate date;
    // Today's date is passed in to complete short forms. When no short form matches, the whole
    // text goes to the general converter, which may also find a time.
    const bool typed = readTypedDate(text, QDate::currentDate(), date);
    try {
        return convertValue(TFieldType::ftDateTime, typed ? QVariant(date) : QVariant(text));
    } catch (const EConvertError &) {
        throw EConvertError(msg::invalidFieldDate().arg(text, field.DisplayLabel(), dateRule()));
    }
}

} // namespace

bool TField::typedAsNumber() const
{
    // An integer field counts only when it has a display format; without one its text is left to
    // convertValue in coerce.
    const bool integral = m_type == TFieldType::ftSmallint || m_type == TFieldType::ftInteger;
    return m_type == TFieldType::ftFloat || (integral && !m_displayFormat.isEmpty());
}

QVariant TField::valueOfText(const QString &text) const
{
    // Takes the session's separators at the time of the call.
    return valueOfText(text, formatSettings());
}

QVariant TField::valueOfText(const QString &text, const FormatSettings &numbers) const
{
    // Empty text means null, so assigning "" clears a field of any type; text of spaces alone is
    // not caught here.
    if (text.isEmpty()) return QVariant();
    if (typedAsNumber()) return typedNumber(text, *this, numbers);
    if (m_type == TFieldType::ftDateTime) return typedDate(text, *this);
    // Other types get their text back unchanged; length and characters are checked later, in
    // coerce.
    return text;
}

void TField::setAsString(const QString &text)
{
    // Parsing comes first, so text that cannot be read throws before the dataset is touched.
    setValue(valueOfText(text));
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    // Null reads as 0, so a caller that must tell it from a stored zero has to ask IsNull.
    if (isNullValue(v)) return 0;
    return convertValue(TFieldType::ftInteger, v).toInt();
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (isNullValue(v)) return 0.0;
    return convertValue(TFieldType::ftFloat, v).toDouble();
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    // Null becomes an invalid QDateTime, not some default date.
    if (isNullValue(v)) return QDateTime();
    return convertValue(TFieldType::ftDateTime, v).toDateTime();
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (isNullValue(v)) return QByteArray();
    // Bytes are returned as they are; a value of another type is encoded as UTF-8 from its text.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

QString TField::DisplayText() const
{
    return textOf(Value(), true);
}

QString TField::Text() const
{
    return textOf(Value(), false);
}

} // namespace vxl
