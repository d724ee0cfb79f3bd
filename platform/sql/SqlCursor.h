#pragma once
// Rows read from a statement on a connection of its own (reads apart: counts and sums), so that
// the session's connection stays free for writes and other reads meanwhile. Each engine reads
// from one snapshot taken when the statement starts. Rows in packets never keep one open: see
// KeysetQuery.

#include "SqlDatabase.h"

#include <memory>

namespace vxl
{

// A value the database handed out, for a field of `type`: a field of integers gets an int, but
// an integer too large for one as it is, so that the dataset refuses it instead of keeping it
// wrapped round.
VXLSQL_EXPORT QVariant sqlFieldValue(QVariant value, TFieldType type);

// The values of the query's current row as the driver reads them (the engine's own PostgreSQL
// driver keeps a leading U+FEFF of a text, PgValues), integers as int whatever the driver hands
// out.
VXLSQL_EXPORT QVector<QVariant> sqlRowValues(const QSqlQuery &q,
                                                  const QVector<TFieldType> &types);

// A read that failed part way, with the database's error, for whoever knows what was read (a
// provider, a cursor) to tell in the user's words.
class VXLSQL_EXPORT ESqlReadError : public EDatabaseError
{
public:
    explicit ESqlReadError(const QSqlError &error);
    const QSqlError &error() const { return m_error; }

private:
    QSqlError m_error;
};

// Appends up to `count` rows of a query that has run, each as sqlRowValues gives it; false once
// its last row has been read. A failure of the read itself throws ESqlReadError, so a result
// cut short never passes for a whole one.
VXLSQL_EXPORT bool sqlReadRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                                    QVector<QVector<QVariant>> &rows);

class VXLSQL_EXPORT SqlRowCursor
{
public:
    // Opens the connection, or takes one the session's spares hold; throws EDatabaseError as
    // SqlDatabase does.
    explicit SqlRowCursor(SqlDatabase &db);
    // The same on any thread: the connection belongs to the thread that makes the cursor.
    // `spares`, when given, belongs to that thread and outlives the cursor.
    SqlRowCursor(const SqlDriver &driver, const TConnectionParams &params, int lockTimeoutMs,
                 const QString &describe, SqlSpareConnections *spares = nullptr);
    ~SqlRowCursor();
    SqlRowCursor(const SqlRowCursor &) = delete;
    SqlRowCursor &operator=(const SqlRowCursor &) = delete;

    QSqlQuery &query() { return *m_query; }
    const SqlDriver &driver() const { return m_driver; }
    QVector<TFieldType> types; // of the columns, set by whoever runs the query
    bool atEnd() const { return m_atEnd; }
    // The connection was a spare: a failure may be its own (a server restarted since), and the
    // statement is worth one more try on a new one.
    bool reused() const { return m_reused; }
    // Whether the connection still answers (after a failure: the statement's own, or the
    // connection's).
    bool alive();
    // Up to `count` rows more; after the last one the statement ends and its connection goes to
    // the spares, or is closed when there are none. A failure throws as raiseSqlFailure does.
    QVector<QVector<QVariant>> read(int count);
    // Throws what a failed statement of this cursor stands for, as raiseSqlFailure does.
    [[noreturn]] void raise(const QSqlError &error, const QString &provider = QString());

private:
    void close();
    const SqlDriver &m_driver;
    QString m_describe;
    QString m_login;
    QString m_name;
    std::unique_ptr<QSqlQuery> m_query;
    SqlSpareConnections *m_spares = nullptr;
    int m_lockTimeoutMs = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_reused = false;
};

} // namespace vxl
