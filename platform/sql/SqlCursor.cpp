#include "SqlCursor.h"
#include "../rtl/RtlConsts.h"
#include "../rtl/Unicode.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace vxl
{

namespace
{
QAtomicInt g_cursorSerial;
}

QVariant sqlFieldValue(QVariant v, TFieldType type)
{
    if ((type != TFieldType::ftSmallint && type != TFieldType::ftInteger) || isNullValue(v))
        return v;
    switch (v.typeId()) {
    case QMetaType::Int:
        return v;
    case QMetaType::LongLong: {
        const qlonglong n = v.toLongLong();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return v;
        return QVariant(int(n));
    }
    case QMetaType::ULongLong: // the PostgreSQL driver's positive bigint
    case QMetaType::UInt:
        if (v.toULongLong() > qulonglong(std::numeric_limits<int>::max())) return v;
        return QVariant(int(v.toULongLong()));
    default:
        return v.toInt();
    }
}

QVector<QVariant> sqlRowValues(const QSqlQuery &q, const QVector<TFieldType> &types)
{
    const int n = int(types.size());
    QVector<QVariant> row(n);
    for (int i = 0; i < n; ++i)
        row[i] = sqlFieldValue(q.value(i), types[i]);
    return row;
}

namespace
{

sqlite3_stmt *sqliteStatement(const QSqlQuery &q)
{
    const QSqlResult *result = q.result();
    const QVariant handle = result ? result->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

// The current row of a SQLite statement, as the driver and sqlRowValues would give it, but
// with texts read as UTF-8: the driver has SQLite translate each into UTF-16 in a buffer of its
// own and then copies it, which costs more than the rest of the read. Integers and floats come
// as the field's own type where they fit it, so the dataset has nothing left to convert.
QVector<QVariant> sqliteRowValues(sqlite3_stmt *stmt, const QVector<TFieldType> &types)
{
    const int n = int(types.size());
    QVector<QVariant> row(n);
    QVariant *out = row.data();
    for (int i = 0; i < n; ++i) {
        const TFieldType type = types[i];
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(stmt, i);
            out[i] = type == TFieldType::ftFloat ? QVariant(double(v)) : QVariant(qlonglong(v));
            break;
        }
        case SQLITE_FLOAT:
            out[i] = QVariant(sqlite3_column_double(stmt, i));
            break;
        case SQLITE_NULL:
            out[i] = QVariant(QMetaType::fromType<QString>());
            break;
        case SQLITE_BLOB:
            out[i] = QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                         sqlite3_column_bytes(stmt, i)));
            break;
        default: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            const int bytes = sqlite3_column_bytes(stmt, i);
            QString s = textFromUtf8(text, bytes);
            // Bytes that are no UTF-8 (an old file's Latin-1): read as the driver reads them,
            // through SQLite's own translation, so that every row of a read reads alike. A
            // U+FFFD the text itself holds is no sign of those.
            if (s.contains(QChar::ReplacementCharacter) &&
                s.count(QChar::ReplacementCharacter) !=
                    QByteArrayView(text, bytes).count("\xEF\xBF\xBD")) {
                const void *wide = sqlite3_column_text16(stmt, i);
                s = QString(static_cast<const QChar *>(wide),
                            sqlite3_column_bytes16(stmt, i) / qsizetype(sizeof(QChar)));
            }
            out[i] = QVariant(std::move(s));
            break;
        }
        }
        out[i] = sqlFieldValue(std::move(out[i]), type);
    }
    return row;
}

[[noreturn]] void failRead(const QSqlError &error)
{
    throw ESqlReadError(error);
}

// Ends a read whose statement stepped to no row: finished here, so that nothing steps it again
// (SQLite would run it anew from its first row), and a failure throws.
void endStep(QSqlQuery &q, sqlite3_stmt *stmt, int rc)
{
    const QString text =
        rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    q.finish();
    if (rc != SQLITE_DONE)
        failRead(QSqlError(QStringLiteral("Unable to fetch row"), text, QSqlError::StatementError,
                           QString::number(rc)));
}

// The driver reads SQLite's texts through its translation into UTF-16, which turns U+FFFE and
// U+FFFF into U+FFFD (and keeps the translation in the statement's row).
bool showsReplacement(const QVector<QVariant> &row)
{
    for (const QVariant &v : row)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar::ReplacementCharacter))
            return true;
    return false;
}

} // namespace

ESqlReadError::ESqlReadError(const QSqlError &error)
    : EDatabaseError(sqlErrorText(error)), m_error(error)
{
}

bool sqlReadRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                 QVector<QVector<QVariant>> &rows)
{
    sqlite3_stmt *stmt = sqliteStatement(q);
    const bool direct = stmt && types.size() == sqlite3_column_count(stmt);
    int taken = 0;
    // Through the driver: every row on another engine; on SQLite the first, which the driver
    // has already stepped to and holds the values of.
    while (taken < count && (!direct || q.at() == QSql::BeforeFirstRow)) {
        if (!q.next()) {
            const QSqlError err = q.lastError();
            q.finish();
            if (err.type() != QSqlError::NoError) failRead(err);
            return false;
        }
        rows.append(sqlRowValues(q, types));
        ++taken;
        if (direct && showsReplacement(rows.last()) && sqlite3_stmt_readonly(stmt)) {
            // What the text was is gone from the statement: a new run of it (of a read, which
            // changes nothing) gives its first row again, read straight from the UTF-8, and the
            // rows after it.
            sqlite3_reset(stmt);
            const int rc = sqlite3_step(stmt);
            if (rc != SQLITE_ROW) {
                rows.removeLast();
                endStep(q, stmt, rc);
                return false;
            }
            rows.last() = sqliteRowValues(stmt, types);
        }
    }
    while (taken < count) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            rows.append(sqliteRowValues(stmt, types));
            ++taken;
            continue;
        }
        endStep(q, stmt, rc);
        return false;
    }
    return true;
}

SqlRowCursor::SqlRowCursor(SqlDatabase &db)
    : SqlRowCursor(db.driver(), db.params(), db.lockTimeout(), db.describe(), &db.spares())
{
}

SqlRowCursor::SqlRowCursor(const SqlDriver &driver, const TConnectionParams &params,
                           int lockTimeoutMs, const QString &describe, SqlSpareConnections *spares)
    : m_driver(driver), m_describe(describe), m_login(params.user), m_spares(spares),
      m_lockTimeoutMs(lockTimeoutMs)
{
    if (m_spares) m_name = m_spares->take(lockTimeoutMs);
    m_reused = !m_name.isEmpty();
    if (!m_reused) {
        m_name = QStringLiteral("vxl-cursor-%1").arg(g_cursorSerial.fetchAndAddRelaxed(1));
        QSqlDatabase conn = m_driver.addConnection(m_name);
        m_driver.configure(conn, params);
        if (!conn.open()) {
            const QString why = SqlDatabase::errorText(conn.lastError());
            conn = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            // The session's own connection opened, so the server was there: it is gone now.
            throw ESqlFailure(SqlDriver::Failure::ConnectionLost,
                              msg::connectionLost().arg(describe), why);
        }
        m_driver.startSession(conn, lockTimeoutMs);
    }
    m_query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_name, false));
    m_query->setForwardOnly(true);
}

SqlRowCursor::~SqlRowCursor()
{
    close();
}

void SqlRowCursor::close()
{
    if (!m_query) return;
    // SQLite ends a statement where it stands when it is finalised. The PostgreSQL driver
    // would first read every row the server still has to send (seconds for a large query left
    // early): there the connection goes instead, which stops the server's statement, unless the
    // statement has ended. A connection left idle, in no transaction, is kept unless it failed.
    const bool unfinished = !m_atEnd && m_driver.finishReadsTheRest();
    const bool keep =
        m_spares && !unfinished && !m_failed && m_query->lastError().type() == QSqlError::NoError;
    if (keep) {
        m_query.reset();
        m_spares->keep(m_name, m_lockTimeoutMs);
        return;
    }
    {
        QSqlDatabase conn = QSqlDatabase::database(m_name, false);
        conn.close(); // before the query, which then has nothing left to read
        m_query.reset();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool SqlRowCursor::alive()
{
    if (!m_query) return false;
    QSqlQuery probe(QSqlDatabase::database(m_name, false));
    return probe.exec(QStringLiteral("SELECT 1")) && probe.next();
}

void SqlRowCursor::raise(const QSqlError &error, const QString &provider)
{
    m_failed = true;
    const bool lost = !alive();
    // A read that failed has ended; a statement that did not run leaves the connection to ask
    // again whether it answers.
    if (m_atEnd) close();
    raiseSqlFailure(m_driver, error, SqlAction::Read, lost, m_describe, m_login, provider);
}

QVector<QVector<QVariant>> SqlRowCursor::read(int count)
{
    QVector<QVector<QVariant>> rows;
    if (m_atEnd || !m_query) return rows;
    rows.reserve(std::min(count, 4096)); // a count may stand for "all of them"
    try {
        if (sqlReadRows(*m_query, types, count, rows)) return rows;
    } catch (const ESqlReadError &e) {
        m_atEnd = true;
        m_failed = true;
        raise(e.error());
    }
    m_atEnd = true;
    close();
    return rows;
}

} // namespace vxl
