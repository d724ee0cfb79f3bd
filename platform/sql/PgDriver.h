#pragma once
// The engine's own PostgreSQL driver for Qt SQL, on libpq. Every statement runs on its own:
// one with bound values as an unnamed statement of the extended protocol (parse, bind and
// execute in one round trip, the values as parameters, never in the text), one without as a
// simple query. Nothing is prepared under a name and nothing is set for the session, so that a
// transaction-pooling pooler (PgBouncer) may give each transaction another server connection:
// what a statement needs lives in its own text or transaction. The lock timeout of a statement
// outside a transaction goes with it, set locally in the same implicit transaction (one round
// trip); a transaction sets its own. The server's notices are not shown. A forward-only query
// reads its rows one at a time as the server sends them; another statement on the same
// connection first reads what the first has left, so both go on.
//
// Open takes the connection string as the connect options (host, port, user and database names
// empty) and the password apart; what neither says comes from libpq's environment, service file
// and ~/.pgpass.

#include "PgValues.h"

class QSqlDriver;

namespace vxl
{

// A new driver for QSqlDatabase::addDatabase(QSqlDriver *, name), which takes it.
QSqlDriver *newPgDriver();

// The driver's connection with no statement's rows still coming (those of one are read first),
// or null when `driver` is not this driver or is closed.
PGconn *pgConnectionAtRest(QSqlDriver *driver);
// The driver's connection, statement running or not; null when not this driver or closed.
PGconn *pgConnection(QSqlDriver *driver);

// How long statements of the driver's connection wait for a lock (ms; 0 is for ever).
void setPgLockTimeout(QSqlDriver *driver, int lockTimeoutMs);
// The lock timeout a statement outside a transaction sets for itself (PgCall::send), empty when
// the login's own setting is the same.
QByteArray pgStatementLockTimeout(QSqlDriver *driver);

// One statement on its way and its results, taken one at a time.
class PgCall
{
public:
    PgCall() = default;
    ~PgCall() { drain(); }
    PgCall(const PgCall &) = delete;
    PgCall &operator=(const PgCall &) = delete;

    // Sends `text` with `params` as an unnamed statement, or as a simple query when params is
    // null (several statements may then be one text). With a lockTimeout and the connection in
    // no transaction, the timeout is set locally first in the same round trip (a single
    // statement only). False when nothing could be sent: the connection's error says why.
    bool send(PGconn *conn, const QByteArray &text, const pg::Params *params,
              const QByteArray &lockTimeout, bool singleRow);
    // The statement's next result (yours to clear), or null once it has none left: the
    // connection is at rest again.
    PGresult *next();
    // Takes and clears what is left.
    void drain();
    // Leaves what is left to a connection about to close.
    void forget()
    {
        PQclear(m_failed);
        m_failed = nullptr;
        m_conn = nullptr;
        m_pipeline = false;
    }
    bool active() const { return m_conn != nullptr; }

private:
    void finish();
    PGconn *m_conn = nullptr;
    bool m_pipeline = false;
    PGresult *m_failed = nullptr; // the lock timeout's result, when it failed
};

} // namespace vxl
