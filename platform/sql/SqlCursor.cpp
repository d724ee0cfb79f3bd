#include "SqlCursor.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <algorithm>
#include <limits>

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

ESqlReadError::ESqlReadError(const QSqlError &error)
    : EDatabaseError(sqlErrorText(error)), m_error(error)
{
}

bool sqlReadRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                 QVector<QVector<QVariant>> &rows)
{
    return SqlDriver::forQuery(q).readRows(q, types, count, rows);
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
