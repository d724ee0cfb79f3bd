#include "SqlCursor.h"
#include "../rtl/RtlConsts.h"

#include <QAtomicInt>
#include <QSqlError>
#include <algorithm>

namespace vxl
{

namespace
{
QAtomicInt g_cursorSerial;
}

QVector<QVariant> sqlRowValues(const QSqlQuery &q, const QVector<TFieldType> &types)
{
    const int n = int(types.size());
    QVector<QVariant> row(n);
    for (int i = 0; i < n; ++i) {
        QVariant v = q.value(i);
        if (!isNullValue(v) &&
            (types[i] == TFieldType::ftSmallint || types[i] == TFieldType::ftInteger) &&
            v.typeId() != QMetaType::Int)
            v = v.toInt();
        row[i] = std::move(v);
    }
    return row;
}

SqlRowCursor::SqlRowCursor(SqlDatabase &db)
    : SqlRowCursor(db.driver(), db.params(), db.lockTimeout(), db.describe(), &db.spares())
{
}

SqlRowCursor::SqlRowCursor(const SqlDriver &driver, const TConnectionParams &params,
                           int lockTimeoutMs, const QString &describe,
                           SqlSpareConnections *spares)
    : m_driver(driver), m_spares(spares), m_lockTimeoutMs(lockTimeoutMs)
{
    if (m_spares) m_name = m_spares->take(lockTimeoutMs);
    m_reused = !m_name.isEmpty();
    if (!m_reused) {
        m_name = QStringLiteral("vxl-cursor-%1").arg(g_cursorSerial.fetchAndAddRelaxed(1));
        QSqlDatabase conn = QSqlDatabase::addDatabase(m_driver.qtDriverName(), m_name);
        m_driver.configure(conn, params);
        if (!conn.open()) {
            const QString why = SqlDatabase::errorText(conn.lastError());
            conn = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw EDatabaseError(msg::databaseOpen().arg(describe, why));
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
    const bool unfinished = !m_atEnd && m_driver.engine() == SqlDriver::PostgreSQL;
    const bool keep =
        m_spares && !unfinished && m_query->lastError().type() == QSqlError::NoError;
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

QVector<QVector<QVariant>> SqlRowCursor::read(int count)
{
    QVector<QVector<QVariant>> rows;
    if (m_atEnd || !m_query) return rows;
    rows.reserve(std::min(count, 4096)); // a count may stand for "all of them"
    while (rows.size() < count) {
        if (!m_query->next()) {
            const QSqlError err = m_query->lastError();
            m_atEnd = true;
            close();
            if (err.isValid() && err.type() != QSqlError::NoError)
                throw EDatabaseError(SqlDatabase::errorText(err));
            break;
        }
        rows.append(sqlRowValues(*m_query, types));
    }
    return rows;
}

} // namespace vxl
