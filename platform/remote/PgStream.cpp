// Reads of every row on PostgreSQL, straight from the session connection's libpq handle.
//
// The driver runs a prepared statement as SQL (PREPARE once, then EXECUTE), and the server
// gathers the whole result of an EXECUTE before it sends the first row: a list of 100,000 rows
// waits for all of them, and the server's work and ours never overlap. Here a statement is
// prepared once per connection on the protocol level, run with its values as parameters, and
// its rows are read one at a time as the server sends them. Values are converted as the driver
// converts them, so a dataset cannot tell which way its rows came.
#include "../rtl/Unicode.h"
#include "SqlCursor.h"
#include "SqlDatabase.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>

namespace vxl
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

// The type the driver gives a column of this oid, or an unknown one for the few types whose
// values it converts in ways of its own (time zones, unsigned ids): those stay with it.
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
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QMetaType::fromType<double>();
    case kDate:
        return QMetaType::fromType<QDate>();
    case kTime:
        return QMetaType::fromType<QTime>();
    case kTimestamp:
        return QMetaType::fromType<QDateTime>();
    case kBytea:
        return QMetaType::fromType<QByteArray>();
    case kTimestampTz:
    case kTimeTz:
    case kOid:
    case kXid:
    case kCid:
    case kRegproc:
        return QMetaType();
    default:
        return QMetaType::fromType<QString>();
    }
}

double pgDouble(const char *text, int length)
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

// Whether a column's values, as pgValue reads them, are already what the dataset holds for a
// field of that type (convertValue gives them back unchanged).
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

// A value of a column of type `oid`, from its text (followed by a NUL), as the driver reads it,
// before the rule for the field's type (sqlFieldValue).
QVariant pgValue(const char *text, int length, Oid oid, TFieldType field)
{
    switch (oid) {
    case kBool:
        return QVariant(text[0] == 't');
    case kInt2:
    case kInt4:
        return QVariant(QByteArrayView(text, length).toInt());
    case kInt8:
        return QVariant(QByteArrayView(text, length).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(pgDouble(text, length));
    case kDate:
        return QVariant(QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case kTime:
        return QVariant(QTime::fromString(QString::fromLatin1(text, length), Qt::ISODate));
    case kTimestamp: {
        // The clock time, its fraction rounded to milliseconds, as the driver reads it. For a
        // field of date-times the plain form is read digit by digit, held by the clock as the
        // dataset holds every date-time: Qt takes microseconds to make one in local time. The
        // rest (infinity, a date before Christ) is Qt's to read, as an invalid date-time.
        const QString iso = QString::fromLatin1(text, length);
        QDateTime at;
        if (field == TFieldType::ftDateTime && parseIsoDateTime(iso, at, true)) return at;
        return QVariant(QDateTime::fromString(iso, Qt::ISODate));
    }
    case kBytea: {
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

// A value bound to a statement, as the text the server reads for a parameter of any type (and
// bytes for a bytea one).
struct PgParam {
    QByteArray text;
    bool null = false;
    bool binary = false;
};

PgParam pgParam(const QVariant &v)
{
    if (isNullValue(v)) return {QByteArray(), true, false};
    switch (v.typeId()) {
    case QMetaType::Bool: // as the driver writes it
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
    case QMetaType::QDateTime:
        return {v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1()};
    case QMetaType::QByteArray:
        return {v.toByteArray(), false, true};
    default:
        return {v.toString().toUtf8()};
    }
}

QSqlError pgError(PGconn *conn, const PGresult *r)
{
    QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    QString code;
    if (r && PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
        code = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        text += QStringLiteral("(%1)").arg(code);
    }
    return QSqlError(QStringLiteral("Unable to read rows"), text,
                     PQstatus(conn) == CONNECTION_OK ? QSqlError::StatementError
                                                     : QSqlError::ConnectionError,
                     code);
}

// The SQLSTATEs of a statement whose result's columns changed since it was prepared, and of one
// the server does not have (a DEALLOCATE ALL or DISCARD ALL ran on the connection).
constexpr char kCachedPlanChanged[] = "0A000";
constexpr char kNoSuchStatement[] = "26000";

} // namespace

pg_conn *SqlDatabase::pgConnection()
{
    const QVariant handle = connection().driver()->handle();
    // Qt names the type by the struct behind libpq's typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
    if (conn != m_pgConnection) {
        // Another connection (after a loss): the statements went with the last one.
        m_pgStatements.clear();
        m_pgConnection = conn;
    }
    return conn;
}

void SqlDatabase::forgetPgStatements()
{
    if (m_pgStatements.empty()) return;
    for (const auto &[text, st] : m_pgStatements)
        if (st.streams) deallocate(st.name);
    m_pgStatements.clear();
}

// Statements are no part of a transaction: one is let go inside one too, never while the driver
// still reads a result.
void SqlDatabase::deallocate(const QByteArray &name)
{
    if (!m_open || !m_pgConnection || PQstatus(m_pgConnection) != CONNECTION_OK) return;
    const PGTransactionStatusType status = PQtransactionStatus(m_pgConnection);
    if (status == PQTRANS_IDLE || status == PQTRANS_INTRANS)
        PQclear(PQexec(m_pgConnection, "DEALLOCATE " + name));
}

bool SqlDatabase::readStreamed(
    const QString &sql, const QVector<QVariant> &values,
    const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe, TDataPacket &packet)
{
    QVector<QVector<QVariant>> &rows = packet.rows;
    if (m_driver.engine() != SqlDriver::PostgreSQL) return false;
    PGconn *conn = pgConnection();
    // Only on a connection at rest: a statement of the driver still sending would be cut.
    if (!conn || PQstatus(conn) != CONNECTION_OK || PQisBusy(conn) ||
        (PQtransactionStatus(conn) != PQTRANS_IDLE && PQtransactionStatus(conn) != PQTRANS_INTRANS))
        return false;

    const auto fail = [&](const QSqlError &error) { raise(error, SqlAction::Read); };
    const std::u16string key(reinterpret_cast<const char16_t *>(sql.utf16()), size_t(sql.size()));
    for (int attempt = 0;; ++attempt) {
        auto it = m_pgStatements.find(key);
        if (it == m_pgStatements.end()) {
            if (m_pgStatements.size() >= 256) forgetPgStatements();
            PgStatement st;
            st.name = "vxl_read_" + QByteArray::number(++m_pgSerial);
            const QByteArray text = withPlaceholders(sql, int(values.size()), [](int i) {
                                        return u'$' + QString::number(i + 1);
                                    }).toUtf8();
            PGresult *r =
                PQprepare(conn, st.name.constData(), text.constData(), int(values.size()), nullptr);
            const bool prepared = PQresultStatus(r) == PGRES_COMMAND_OK;
            QSqlError error = prepared ? QSqlError() : pgError(conn, r);
            PQclear(r);
            if (!prepared) fail(error);
            r = PQdescribePrepared(conn, st.name.constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                error = pgError(conn, r);
                PQclear(r);
                deallocate(st.name);
                fail(error);
            }
            for (int i = 0; i < PQnfields(r); ++i)
                if (!metaTypeOf(PQftype(r, i)).isValid()) st.streams = false;
            PQclear(r);
            // Kept either way, so that a statement left to the driver is not prepared anew on
            // every run; only one that streams keeps its server side.
            if (!st.streams) deallocate(st.name);
            it = m_pgStatements.emplace(key, std::move(st)).first;
        }
        if (!it->second.streams) return false;

        QVector<PgParam> params;
        params.reserve(values.size());
        for (const QVariant &v : values)
            params << pgParam(v);
        QVector<const char *> texts(params.size());
        QVector<int> lengths(params.size()), formats(params.size());
        for (qsizetype i = 0; i < params.size(); ++i) {
            texts[i] = params[i].null ? nullptr : params[i].text.constData();
            lengths[i] = int(params[i].text.size());
            formats[i] = params[i].binary ? 1 : 0;
        }
        if (!PQsendQueryPrepared(conn, it->second.name.constData(), int(params.size()),
                                 texts.constData(), lengths.constData(), formats.constData(), 0))
            fail(pgError(conn, nullptr));
        // Should the rows come whole instead, they are read all the same.
        PQsetSingleRowMode(conn);

        QVector<Oid> oids;
        QVector<QMetaType> metaTypes;
        // The rows' texts, copied as each row comes, become values some hundred rows at a time:
        // each row's result is freed before the next comes, so libpq gets the same memory back
        // for it, and the values of many rows are allocated together. Made row by row, between
        // libpq's allocations, the values cost malloc twice as much.
        constexpr int kRowsAtATime = 512;
        constexpr size_t kBytesAtATime = 1 << 20;
        std::vector<char> read;
        size_t used = 0;
        struct Span {
            size_t at = 0;   // where the value's text starts in `read`
            int length = -1; // -1: a null
        };
        std::vector<Span> spans; // of the rows waiting, row by row
        int waiting = 0;
        QVector<TFieldType> types;
        bool described = false;
        bool converted = false;
        QSqlError error;
        const qsizetype first = rows.size();
        const auto describeFrom = [&](const PGresult *r) {
            QSqlRecord record;
            for (int i = 0; i < PQnfields(r); ++i) {
                oids << PQftype(r, i);
                metaTypes << metaTypeOf(oids.last());
                record.append(QSqlField(QString::fromUtf8(PQfname(r, i)), metaTypes.last()));
            }
            types = describe(record);
            types.resize(oids.size());
            // Said of the packet only when every row in it is this read's.
            converted = first == 0;
            for (int i = 0; i < oids.size(); ++i)
                converted = converted && readAsHeld(oids[i], types[i]);
            described = true;
        };
        const auto makeRows = [&] {
            const int n = int(oids.size());
            const Span *span = spans.data();
            const qsizetype from = rows.size();
            rows.resize(from + waiting);
            QVector<QVariant> *row = rows.data() + from;
            for (int k = 0; k < waiting; ++k, ++row) {
                row->resize(n);
                QVariant *values = row->data();
                for (int i = 0; i < n; ++i, ++span) {
                    if (span->length < 0) {
                        if (!converted) values[i] = QVariant(metaTypes[i]);
                    } else if (converted) {
                        values[i] =
                            pgValue(read.data() + span->at, span->length, oids[i], types[i]);
                    } else {
                        values[i] = sqlFieldValue(
                            pgValue(read.data() + span->at, span->length, oids[i], types[i]),
                            types[i]);
                    }
                }
            }
            waiting = 0;
            used = 0;
        };
        // Every result is taken, a failed one too, so that the connection is at rest again
        // whatever happens here.
        const auto take = [&](PGresult *r) {
            switch (PQresultStatus(r)) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK: // a command that returns no rows
                if (!described) describeFrom(r);
                for (int row = 0; row < PQntuples(r); ++row) {
                    const size_t at = size_t(waiting) * size_t(oids.size());
                    if (spans.size() < at + size_t(oids.size()))
                        spans.resize(std::max(spans.size() * 2, at + size_t(oids.size())));
                    for (int i = 0; i < int(oids.size()); ++i) {
                        Span &span = spans[at + size_t(i)];
                        if (PQgetisnull(r, row, i)) {
                            span.length = -1;
                            continue;
                        }
                        const int length = PQgetlength(r, row, i);
                        if (used + size_t(length) + 1 > read.size())
                            read.resize(std::max(
                                {read.size() * 2, used + size_t(length) + 1, size_t(4096)}));
                        std::memcpy(read.data() + used, PQgetvalue(r, row, i), size_t(length) + 1);
                        span.at = used;
                        span.length = length;
                        used += size_t(length) + 1;
                    }
                    if (++waiting == kRowsAtATime || used > kBytesAtATime) makeRows();
                }
                break;
            case PGRES_COPY_IN: // a copy is no read: refused, and the connection freed of it
            case PGRES_COPY_BOTH:
                PQputCopyEnd(conn, "no es una lectura");
                [[fallthrough]];
            case PGRES_COPY_OUT:
                if (PQresultStatus(r) != PGRES_COPY_IN) {
                    char *buffer = nullptr;
                    while (PQgetCopyData(conn, &buffer, 0) > 0)
                        PQfreemem(buffer);
                }
                if (!error.isValid())
                    error = QSqlError(QStringLiteral("Unable to read rows"),
                                      QStringLiteral("COPY no es una lectura"),
                                      QSqlError::StatementError);
                break;
            default:
                if (!error.isValid()) error = pgError(conn, r);
                break;
            }
        };
        while (PGresult *r = PQgetResult(conn)) {
            try {
                take(r);
            } catch (...) {
                PQclear(r);
                while ((r = PQgetResult(conn)))
                    PQclear(r);
                rows.resize(first);
                throw;
            }
            PQclear(r);
        }
        try {
            makeRows();
        } catch (...) {
            rows.resize(first);
            throw;
        }
        if (!error.isValid()) {
            packet.converted = converted;
            return true;
        }
        rows.resize(first);
        // A statement whose columns changed since it was prepared (the schema changed under
        // it), or one the server no longer has, is prepared again, once.
        const QString code = error.nativeErrorCode();
        if (attempt == 0 && (code == kCachedPlanChanged || code == kNoSuchStatement) &&
            PQtransactionStatus(conn) == PQTRANS_IDLE) {
            if (code == kCachedPlanChanged) deallocate(it->second.name);
            m_pgStatements.erase(it);
            continue;
        }
        fail(error);
    }
}

} // namespace vxl
