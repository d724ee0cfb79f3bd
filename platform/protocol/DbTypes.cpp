/*
 * Turns loosely typed QVariants into the one representation each field type holds, and compares
 * them. convertValue does the conversion and hands date texts to parseDateTime, which tries the
 * quick parseIsoDateTime before a list of slower formats; convertInPlace skips values already in
 * shape. compareValues orders two values of possibly different types, calling convertValue when
 * just one side is a date-time, and sameValue builds on it. The functions share no mutable state,
 * so they may be called in any order; text that fits no date format ends in an EConvertError.
 */
#include "DbTypes.h"
#include "platform/rtl/RtlConsts.h"

#include <QDateTime>
#include <cmath>

namespace vxl
{

QString fieldTypeName(TFieldType type)
{
    // The switch has no default, so a compiler that checks enum switches can point out a new field
    // type left without a name.
    switch (type) {
    case TFieldType::ftSmallint:
        return QStringLiteral("smallint");
    case TFieldType::ftInteger:
        return QStringLiteral("integer");
    case TFieldType::ftFloat:
        return QStringLiteral("float");
    case TFieldType::ftString:
        return QStringLiteral("string");
    case TFieldType::ftFixedChar:
        return QStringLiteral("fixedchar");
    case TFieldType::ftDateTime:
        return QStringLiteral("datetime");
    case TFieldType::ftBlob:
        return QStringLiteral("blob");
    case TFieldType::ftUnknown:
        break;
    }
    return QStringLiteral("unknown");
}

bool isNullValue(const QVariant &value)
{
    // A QVariant may carry a type and still be null, so validity alone does not tell whether there
    // is a value.
    return !value.isValid() || value.isNull();
}

bool parseIsoDateTime(QStringView t, QDateTime &out, bool roundFraction)
{
    const qsizetype n = t.size();
    // Reads exactly `count` ASCII digits and checks the length first, so a short text fails
    // instead of being read past its end. It does not check ranges: month 13 passes here and is
    // refused by QDate below.
    const auto digits = [&](qsizetype at, int count, int &value) {
        if (at + count > n) return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = t.at(at + i);
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    // The length test must come first, since the at() calls after it need those positions to
    // exist. The same holds for n < 16 before position 13 is read.
    if (n < 10 || !digits(0, 4, y) || t.at(4) != u'-' || !digits(5, 2, mo) || t.at(7) != u'-' ||
        !digits(8, 2, d))
        return false;
    qsizetype at = 10;
    if (n > 10) {
        if ((t.at(10) != u' ' && t.at(10) != u'T') || !digits(11, 2, h) || n < 16 ||
            t.at(13) != u':' || !digits(14, 2, mi))
            return false;
        at = 16;
        if (n > 16) {
            if (t.at(16) != u':' || !digits(17, 2, sec)) return false;
            at = 19;
            if (n > 19 && t.at(19) == u'.') {
                // The first four digits, in tenths of a millisecond.
                int fraction = 0, scale = 1000;
                // The scale runs 1000, 100, 10, 1 and then 0, so digits past the fourth are
                // consumed but add nothing.
                for (at = 20; at < n && t.at(at).isDigit(); ++at) {
                    fraction += (t.at(at).unicode() - u'0') * scale;
                    scale /= 10;
                }
                // With .1236 the fraction is 1236, giving 123 ms when cut and 124 when rounded.
                // With .9996 rounding gives 1000, which QTime cannot hold, so the text is refused;
                // cutting gives 999.
                ms = roundFraction ? (fraction + 5) / 10 : fraction / 10;
                if (ms > 999) return false; // into the next second
            }
        }
    }
    // Anything left over, such as a zone suffix, makes the text unfit for this reader.
    if (at != n) return false;
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid()) return false;
    // UTC has no daylight-saving gaps, so every valid date and time keeps its clock reading. `out`
    // is written only on success.
    out = QDateTime(date, time, Qt::UTC); // wall-clock value; see compareValues
    return true;
}

namespace
{

QDateTime parseDateTime(const QString &raw)
{
    const QString text = trim(raw);
    QDateTime fast;
    if (parseIsoDateTime(text, fast)) return fast;
    static const char *const formats[] = {
        "yyyy-MM-dd HH:mm:ss.zzz",
        "yyyy-MM-ddTHH:mm:ss.zzz",
        "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-ddTHH:mm:ss",
        "yyyy-MM-dd HH:mm",
        "yyyy-MM-dd",
        "dd/MM/yyyy HH:mm:ss",
        "dd/MM/yyyy HH:mm",
        "dd/MM/yyyy",
        "d/M/yyyy",
        "d/M/yyyy H:mm:ss",
        "d/M/yyyy H:mm",
    };
    // Slashed dates are read day first: 05/03/2024 is 5 March. The first format that fits wins.
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(f));
        if (dt.isValid()) return dt;
        // Length 10 picks out the two date-only formats with padded fields, and the prefix adds
        // the unpadded ones; a date read this way gets midnight as its time.
        if (QByteArray(f).size() == 10 || QByteArray(f).startsWith("d/M/yyyy")) {
            const QDate d = QDate::fromString(text, QString::fromLatin1(f));
            if (d.isValid()) return QDateTime(d, QTime(0, 0));
        }
    }
    // PostgreSQL may hand back microseconds; keep milliseconds.
    if (text.size() > 23 && text.at(19) == u'.') {
        QDateTime dt =
            QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!dt.isValid())
            dt = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (dt.isValid()) return dt;
    }
    // An invalid result is the failure signal, which convertValue turns into an exception.
    return QDateTime();
}

} // namespace

QVariant convertValue(TFieldType type, const QVariant &value)
{
    // A typed null loses its type here, giving the invalid QVariant that a packet marked
    // `converted` promises.
    if (isNullValue(value)) return QVariant();
    const int id = value.typeId();
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: {
        if (id == QMetaType::Int) return value;
        if (id == QMetaType::QString) return strToInt(value.toString());
        if (id == QMetaType::Double) {
            const double d = value.toDouble();
            // NaN differs from its own floor and an infinity exceeds the bound, so both throw
            // before the cast, which is undefined for values int cannot hold. 3.0 becomes 3, while
            // 3.5 throws.
            if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
                throw EConvertError(msg::invalidInteger().arg(floatToStr(d)));
            return int(d);
        }
        bool ok = false;
        // Read as 64 bits so that the range can be tested before narrowing to int.
        const qlonglong v = value.toLongLong(&ok);
        if (!ok || v > 2147483647LL || v < -2147483648LL)
            throw EConvertError(msg::invalidInteger().arg(value.toString()));
        return int(v);
    }
    case TFieldType::ftFloat: {
        if (id == QMetaType::Double) return value;
        if (id == QMetaType::QString) return strToFloat(value.toString());
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) throw EConvertError(msg::invalidFloat().arg(value.toString()));
        return d;
    }
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        if (id == QMetaType::QString) return value;
        if (id == QMetaType::Double) return floatToStr(value.toDouble());
        if (id == QMetaType::QByteArray) return QString::fromUtf8(value.toByteArray());
        return value.toString();
    case TFieldType::ftDateTime: {
        if (id == QMetaType::QDateTime) return value;
        if (id == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
        const QDateTime dt = parseDateTime(value.toString());
        if (!dt.isValid()) throw EConvertError(msg::invalidDateTime().arg(value.toString()));
        return dt;
    }
    case TFieldType::ftBlob:
        if (id == QMetaType::QByteArray) return value;
        // Other values are stored as the UTF-8 bytes of their text, matching how the string case
        // reads bytes back.
        return value.toString().toUtf8();
    case TFieldType::ftUnknown:
        break;
    }
    return value;
}

void convertInPlace(TFieldType type, QVariant &value)
{
    // What convertValue gives for each type, in the order of TFieldType.
    static constexpr int held[] = {QMetaType::UnknownType, QMetaType::Int,    QMetaType::Int,
                                   QMetaType::Double,      QMetaType::QString, QMetaType::QString,
                                   QMetaType::QDateTime,   QMetaType::QByteArray};
    if (type == TFieldType::ftUnknown) return;
    // `held` is indexed by the enum's number, so a type added to or moved in TFieldType needs the
    // same change there. A null of the right type still goes through convertValue to become
    // invalid.
    if (value.typeId() == held[int(type)] && !value.isNull()) return;
    value = convertValue(type, value);
}

int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = isNullValue(a), bn = isNullValue(b);
    // Nulls equal each other and sort before every value.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    const int ta = a.typeId(), tb = b.typeId();
    const auto numeric = [](int t) {
        return t == QMetaType::Int || t == QMetaType::Double || t == QMetaType::LongLong ||
               t == QMetaType::Short || t == QMetaType::UInt;
    };
    if (numeric(ta) && numeric(tb)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime) {
        // The databases hold date-times without a zone: compare what the clock showed, whatever
        // zone setting the QDateTime carries.
        const QDateTime x = convertValue(TFieldType::ftDateTime, a).toDateTime();
        const QDateTime y = convertValue(TFieldType::ftDateTime, b).toDateTime();
        if (x.date() != y.date()) return x.date() < y.date() ? -1 : 1;
        return x.time() < y.time() ? -1 : (x.time() > y.time() ? 1 : 0);
    }
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (numeric(ta) || numeric(tb)) {
        // a number against a text: compare as numbers when the text is one
        bool ok1 = false, ok2 = false;
        const double x = a.toDouble(&ok1), y = b.toDouble(&ok2);
        // The number 9 against the text "10" gives -1 here, though as texts "10" would come first.
        // When either side is not numeric, both are compared as text below.
        if (ok1 && ok2) return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.toString().compare(b.toString(),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = isNullValue(a), bn = isNullValue(b);
    if (an || bn) return an == bn;
    // Two doubles are compared directly, so NaN is not the same as NaN.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    return compareValues(a, b) == 0;
}

int TDataPacket::indexOf(const QString &name) const
{
    // Names match without regard to case, and the first of several equal names wins.
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

EUpdateConflict::EUpdateConflict(QString message, int entryIndex, QStringList fieldNames,
                                 QVector<QVector<QVariant>> serverRows)
    : EDatabaseError(std::move(message)), m_entry(entryIndex), m_fields(std::move(fieldNames)),
      m_rows(std::move(serverRows))
{
}

} // namespace vxl
