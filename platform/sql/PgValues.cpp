#include "PgValues.h"
#include "platform/rtl/Unicode.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace vxl::pg
{

namespace
{

// Type oids of the server's catalogue (pg_type), which never change.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kRegproc = 24,
    kInt4 = 23,
    kOid = 26,
    kXid = 28,
    kCid = 29,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
};

double toDouble(const char *text, int length)
{
    bool ok = false;
    const double d = QByteArrayView(text, length).toDouble(&ok);
    if (ok) return d;
    const QByteArrayView t(text, length);
    if (t == "NaN") return std::nan("");
    if (t == "Infinity") return HUGE_VAL;
    if (t == "-Infinity") return -HUGE_VAL;
    return 0;
}

// A time with its zone as the server writes it ("2024-05-01 10:00:00.25+02", "...-03:30"), as
// the same instant at its offset; the server's own zone setting does not matter.
QDateTime zonedDateTime(const char *text, int length)
{
    QString iso = QString::fromLatin1(text, length);
    if (iso.size() > 10 && iso.at(10) == u' ') iso[10] = u'T';
    const qsizetype sign = std::max(iso.lastIndexOf(u'+'), iso.lastIndexOf(u'-'));
    if (sign > 10 && iso.size() - sign == 3) iso += QStringLiteral(":00");
    return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

} // namespace

QMetaType metaTypeOf(Oid oid)
{
    switch (oid) {
    case kBool:
        return QMetaType::fromType<bool>();
    case kInt2:
    case kInt4:
        return QMetaType::fromType<int>();
    case kInt8:
        return QMetaType::fromType<qlonglong>();
    case kOid:
    case kXid:
    case kCid:
    case kRegproc:
        return QMetaType::fromType<uint>();
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QMetaType::fromType<double>();
    case kDate:
        return QMetaType::fromType<QDate>();
    case kTime:
    case kTimeTz:
        return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestampTz:
        return QMetaType::fromType<QDateTime>();
    case kBytea:
        return QMetaType::fromType<QByteArray>();
    default:
        return QMetaType::fromType<QString>();
    }
}

bool readAsHeld(Oid oid, TFieldType field)
{
    switch (field) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
        return oid == kInt2 || oid == kInt4;
    case TFieldType::ftFloat:
        return oid == kFloat4 || oid == kFloat8 || oid == kNumeric;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return metaTypeOf(oid) == QMetaType::fromType<QString>();
    case TFieldType::ftDateTime:
        return oid == kTimestamp;
    case TFieldType::ftBlob:
        return oid == kBytea;
    default:
        return false;
    }
}

QVariant value(const char *text, int length, Oid oid, TFieldType field)
{
    switch (oid) {
    case kBool:
        return QVariant(text[0] == 't');
    case kInt2:
    case kInt4:
        return QVariant(QByteArrayView(text, length).toInt());
    case kInt8:
        return QVariant(QByteArrayView(text, length).toLongLong());
    case kOid:
    case kXid:
    case kCid:
        return QVariant(QByteArrayView(text, length).toUInt());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(toDouble(text, length));
    case kDate:
        return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case kTime:
        return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODateWithMs));
    case kTimeTz: // the clock time; its zone has no date to apply to
        return QVariant(QTime::fromString(
            QString::fromLatin1(text, length).section(u'+', 0, 0).section(u'-', 0, 0),
            Qt::ISODateWithMs));
    case kTimestamp: {
        // The clock time, its fraction rounded to milliseconds. For a field of date-times the
        // plain form is read digit by digit, held by the clock as the dataset holds every
        // date-time: Qt takes microseconds to make one in local time. The rest (infinity, a date
        // before Christ) is Qt's to read, as an invalid date-time.
        const QString iso = QString::fromLatin1(text, length);
        QDateTime at;
        if (field == TFieldType::ftDateTime && parseIsoDateTime(iso, at, true)) return at;
        return QVariant(QDateTime::fromString(iso, Qt::ISODate));
    }
    case kTimestampTz:
        return QVariant(zonedDateTime(text, length));
    case kBytea: {
        // Either output form (hex, escape), whichever the server's connection is set to.
        size_t n = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &n);
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return out;
    }
    default:
        return QVariant(textFromUtf8(text, length));
    }
}

Param param(const QVariant &v)
{
    if (isNullValue(v)) return {QByteArray(), true, false};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return {v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false")};
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return {QByteArray::number(v.toLongLong())};
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return {QByteArray::number(v.toULongLong())};
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d)) return {QByteArrayLiteral("NaN")};
        if (std::isinf(d))
            return {d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity")};
        // The shortest text that reads back as the same double: a value compared or written
        // goes at full precision.
        return {QByteArray::number(d, 'g', QLocale::FloatingPointShortest)};
    }
    case QMetaType::QDate:
        return {v.toDate().toString(Qt::ISODate).toLatin1()};
    case QMetaType::QTime:
        return {v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1()};
    case QMetaType::QDateTime: {
        // A date-time with a zone of its own goes as the instant it is; a local one as its clock.
        const QDateTime dt = v.toDateTime();
        if (dt.timeSpec() == Qt::LocalTime)
            return {dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1()};
        return {dt.toString(Qt::ISODateWithMs).toLatin1()};
    }
    case QMetaType::QByteArray:
        return {v.toByteArray(), false, true};
    default:
        return {v.toString().toUtf8()};
    }
}

Params::Params(const QVector<QVariant> &values)
{
    params.reserve(values.size());
    for (const QVariant &v : values)
        params << param(v);
    texts.resize(params.size());
    lengths.resize(params.size());
    formats.resize(params.size());
    for (qsizetype i = 0; i < params.size(); ++i) {
        texts[i] = params[i].null ? nullptr : params[i].text.constData();
        lengths[i] = int(params[i].text.size());
        formats[i] = params[i].binary ? 1 : 0;
    }
}

QSqlError refuseCopy(PGconn *conn, const PGresult *r, const QString &what)
{
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH)
        PQputCopyEnd(conn, "no es una lectura");
    if (status != PGRES_COPY_IN) {
        char *buffer = nullptr;
        while (PQgetCopyData(conn, &buffer, 0) > 0)
            PQfreemem(buffer);
    }
    return QSqlError(what, QStringLiteral("COPY no es una lectura"), QSqlError::StatementError);
}

QSqlError error(PGconn *conn, const PGresult *r, const QString &what)
{
    QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    QString code;
    if (r && PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
        code = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        text += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(what, text,
                     PQstatus(conn) == CONNECTION_OK ? QSqlError::StatementError
                                                     : QSqlError::ConnectionError,
                     code);
}

} // namespace vxl::pg
