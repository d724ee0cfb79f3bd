#pragma once
// One server's connection to its database: opens it for the session's protocol, knows the
// column types of every table, keeps prepared statements per text, and notices a lost connection
// so that the next request opens a new one.

#include "SqlFailure.h"

#include <QSqlQuery>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vxl
{

// Connections that finished cursors of one session leave for its next ones on the same thread:
// on PostgreSQL each new connection costs a server process and a login. Only an idle connection
// is kept; the destructor closes them, on the thread that owns them.
class VXLSQL_EXPORT SqlSpareConnections
{
public:
    SqlSpareConnections() = default;
    ~SqlSpareConnections();
    SqlSpareConnections(const SqlSpareConnections &) = delete;
    SqlSpareConnections &operator=(const SqlSpareConnections &) = delete;

    // A kept connection set up for `lockTimeoutMs`, or an empty name when there is none.
    QString take(int lockTimeoutMs);
    void keep(const QString &name, int lockTimeoutMs);
    void clear();
    int count() const { return int(m_idle.size()); }

private:
    std::vector<std::pair<QString, int>> m_idle;
};

class VXLSQL_EXPORT SqlDatabase
{
public:
    // Opens at once; throws EDatabaseError naming the database (never the password).
    explicit SqlDatabase(const TConnectionParams &params);
    ~SqlDatabase();

    // A session's database for its server. A session that ends leaves its open connection, with
    // its catalog and kept statements, to the next session of the same parameters on the same
    // thread for a few minutes: opening a window again costs no login, no file opening and no
    // reading of the schema. What a session left behind (the rows of its temporary tables, a lock
    // timeout of its own) goes before another one gets it; a connection that no longer answers, or
    // a database file replaced meanwhile, is never handed out. Kept connections close when their
    // thread ends, when the application ends, or with closeKept() (a library unloading).
    struct Release {
        void operator()(SqlDatabase *db) const;
    };
    using Handle = std::unique_ptr<SqlDatabase, Release>;
    static Handle acquire(const TConnectionParams &params);
    static void closeKept(); // this thread's
    static int keptCount();  // this thread's
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;

    const SqlDriver &driver() const { return m_driver; }
    const TConnectionParams &params() const { return m_params; }
    QSqlDatabase &connection(); // reopens after a loss
    bool isOpen() const { return m_open; }
    QString describe() const; // engine and database, for messages

    // How long a statement waits for a lock another session holds before it fails; applies the
    // setting to the open connection and to every one opened later.
    static constexpr int kDefaultLockTimeoutMs = 5000;
    void setLockTimeout(int ms);
    int lockTimeout() const { return m_lockTimeoutMs; }

    // Statements with their values that every connection of this session runs once open (a
    // session's own temporary tables), run now on the open one too. Throws as execute does.
    struct SessionStatement {
        QString sql;
        QVector<QVariant> values;
    };
    void setSessionStatements(const QVector<SessionStatement> &statements);

    // A statement prepared once per text and kept; the query is ready for binding. The
    // reference holds until the next call (a full cache is emptied to make room). On
    // PostgreSQL the server keeps nothing of it: each run is one unnamed statement with its
    // values bound (PgDriver).
    QSqlQuery &prepared(const QString &sql);
    // The same for a statement inside a transaction: null with the database's error when the
    // text does not prepare, so that the caller ends its transaction before raising.
    QSqlQuery *tryPrepared(const QString &sql, QSqlError &error);
    // Every row of a statement ('?' placeholders) run with its values, on PostgreSQL read as the
    // server sends them, straight into the packet's rows without the driver's per-row
    // bookkeeping; describe gets its columns, as the driver names and types them, and gives back
    // the dataset's types, by which the values come as the driver and sqlRowValues give them
    // (and, when every column's values are read straight as their type holds them, converted
    // already: packet.converted). The rows go to packet.rows.
    // False, with nothing run, on an engine that reads through the Qt driver alone or on a
    // connection in a failed transaction: read through the driver then. Throws
    // EDatabaseError with the database's message; rows then holds nothing of the statement.
    bool readStreamed(const QString &sql, const QVector<QVariant> &values,
                      const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe,
                      TDataPacket &packet);
    // Runs a statement that takes no values; throws with the database's message.
    void execute(const QString &sql);
    void runScript(const QString &script);

    TColumnType columnType(const QString &column) const;
    const QHash<QString, TColumnType> *tableColumns(const QString &table) const;
    void reloadCatalog();

    // After a failed statement: true when the connection itself is gone. It is then dropped and
    // the next request opens a new one.
    bool checkLost();
    int lossCount() const { return m_losses; }
    static QString errorText(const QSqlError &error);
    // Connections of this session's finished cursors, for its next ones.
    SqlSpareConnections &spares() { return m_spares; }
    // The exception a failed statement of provider stands for, told as raiseSqlFailure tells it
    // (a lost connection, a lock wait that timed out, contention worth another attempt, a right
    // or a table missing, or the database's own message) for what the user was doing. Call it
    // outside any transaction (SqlTransaction::fail ends one first).
    [[noreturn]] void raise(const QSqlError &error, SqlAction action,
                            const QString &provider = QString());
    [[noreturn]] void raise(const QSqlError &error, const QString &provider)
    {
        raise(error, SqlAction::Write, provider);
    }
    // What opening this database gives the user to know before using it: a file that others
    // may read, a file that cannot be written. Empty on PostgreSQL.
    QStringList warnings() const;

private:
    void open();
    void close();
    bool suspend(); // for the next session: false when it cannot be left clean
    bool resume();  // for a new session: false when it is no longer fit
    void noteSchema();

    TConnectionParams m_params;
    const SqlDriver &m_driver;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_readOnly = false; // SQLite: the file was opened for reading only
    int m_losses = 0;
    int m_lockTimeoutMs = kDefaultLockTimeoutMs;
    QVector<SessionStatement> m_sessionStatements;
    // The settings the driver made when it connected, as they stood then.
    SqlDriver::Settings m_driverSettings;
    void runSessionStatements();
    SqlDriver::Catalog m_catalog;
    QHash<QString, TColumnType> m_columns; // any table
    std::unordered_map<std::u16string, std::unique_ptr<QSqlQuery>> m_prepared;
    void forgetKeptStatements();
    SqlSpareConnections m_spares;
    // The database and the schema the catalog was read from.
    QByteArray m_databaseIdentity;
    qint64 m_schemaVersion = -1;
};

// A transaction on a server's connection that is never left open: the constructor begins it,
// commit() ends it, and every other way out of the scope (an exception, an early return) rolls
// it back, so the connection's next request never starts inside a stale transaction.
class VXLSQL_EXPORT SqlTransaction
{
public:
    // provider names the owner in messages. Throws as SqlDatabase::raise does.
    SqlTransaction(SqlDatabase &db, const QString &provider);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    QSqlDatabase &connection() { return m_db.connection(); }
    // Runs sql with values bound in placeholder order, on the connection's kept statement for
    // that text; a statement that fails ends the transaction (fail). The query is valid until
    // the next statement is prepared.
    QSqlQuery &run(const QString &sql, const QVector<QVariant> &values);
    // Throws ECommitUnknown when the connection broke while committing; otherwise a failed
    // commit was rolled back and throws as SqlDatabase::raise does.
    void commit();
    void rollback();
    // For a statement of this transaction that failed: rolls back, then raises.
    [[noreturn]] void fail(const QSqlError &error);

private:
    SqlDatabase &m_db;
    QString m_provider;
    bool m_active = false;
};

} // namespace vxl
