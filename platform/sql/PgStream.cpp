// Reads of every row on PostgreSQL, straight from the session connection's libpq handle.
//
// A statement runs unnamed with its values as parameters (nothing of it outlives the read, so a
// transaction-pooling pooler can give the next one another server connection), and its rows are
// read one at a time as the server sends them, without the driver's per-query bookkeeping.
// Values are converted by the driver's own rules (PgValues), so a dataset cannot tell which way
// its rows came.
#include "PgDriver.h"
#include "SqlCursor.h"
#include "SqlEngines.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <cstring>

namespace vxl
{

bool PostgresEngine::readStreamed(
    QSqlDatabase &db, const QString &sql, const QVector<QVariant> &values,
    const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe, TDataPacket &packet,
    QSqlError &failure) const
{
    QVector<QVector<QVariant>> &rows = packet.rows;
    PGconn *conn = pgConnectionAtRest(db.driver());
    if (!conn || PQstatus(conn) != CONNECTION_OK ||
        (PQtransactionStatus(conn) != PQTRANS_IDLE && PQtransactionStatus(conn) != PQTRANS_INTRANS))
        return false;

    const QString what = QStringLiteral("Unable to read rows");
    const QByteArray text = withPlaceholders(sql, int(values.size()), [](int i) {
                                return u'$' + QString::number(i + 1);
                            }).toUtf8();
    const pg::Params params(values);
    PgCall call;
    if (!call.send(conn, text, &params, pgStatementLockTimeout(db.driver()), true)) {
        failure = pg::error(conn, nullptr, what);
        return true;
    }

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
            metaTypes << pg::metaTypeOf(oids.last());
            record.append(QSqlField(QString::fromUtf8(PQfname(r, i)), metaTypes.last()));
        }
        types = describe(record);
        types.resize(oids.size());
        // Said of the packet only when every row in it is this read's.
        converted = first == 0;
        for (int i = 0; i < oids.size(); ++i)
            converted = converted && pg::readAsHeld(oids[i], types[i]);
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
                        pg::value(read.data() + span->at, span->length, oids[i], types[i]);
                } else {
                    values[i] = sqlFieldValue(
                        pg::value(read.data() + span->at, span->length, oids[i], types[i]),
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
        case PGRES_COPY_OUT: {
            const QSqlError refused =
                pg::refuseCopy(conn, r, QStringLiteral("Unable to read rows"));
            if (!error.isValid()) error = refused;
            break;
        }
        default:
            if (!error.isValid()) error = pg::error(conn, r, what);
            break;
        }
    };
    while (PGresult *r = call.next()) {
        try {
            take(r);
        } catch (...) {
            PQclear(r);
            call.drain();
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
    failure = error;
    return true;
}

} // namespace vxl
