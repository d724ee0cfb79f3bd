/*
 * Declares the two concrete SqlDriver classes, each a set of const overrides saying how one
 * database words its SQL, starts and clears a session, and reports its errors. Neither class has a
 * data member of its own: the constructor hands the engine's tag to the base, and what belongs to
 * a session comes in as the QSqlDatabase, the connection parameters or the Settings. Many methods
 * return pieces of SQL as text for the caller to run, while others work on the connection they are
 * given. A method that one class leaves out keeps SqlDriver's version, so the two lists differ on
 * purpose.
 */
#pragma once
// The two engines the server runs on. SqlDriver::forProtocol hands out one of each; the rest of
// the code asks the SqlDriver it is given. PostgresEngine, with libpq, is a library of its own
// (vxlpg), loaded with the first PostgreSQL session: a program that opens SQLite files alone
// never loads libpq.

#include "SqlDriver.h"

namespace vxl
{

// A file opened by the QSQLITE driver, with the session's functions the program adds to it
// (folding UPPER and LOWER, the Spanish collation, the trail's hash).
class SqliteEngine final : public SqlDriver
{
public:
    SqliteEngine() : SqlDriver(SQLite) {}
    QString engineName() const override;
    // SQLite has no accounts: whoever can open the file can use it, so there is no login for the
    // database to check.
    bool authenticatesUsers() const override { return false; }
    QString identityColumn() const override;
    bool hasIndex(QSqlDatabase &db, const QString &name) const override;
    // Nothing has to be run for the collation here, since it is one of the functions added to the
    // session and not an object kept in the database.
    QStringList collationSetup() const override { return {}; }
    void configure(QSqlDatabase &db, const TConnectionParams &params) const override;
    QSqlDatabase addConnection(const QString &name) const override;
    QStringList sessionSetup() const override;
    void startSession(QSqlDatabase &db, int lockTimeoutMs) const override;
    bool readOnly(QSqlDatabase &db) const override;
    QStringList sessionTeardown() const override;
    void setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const override;
    QString beginTransaction(int lockTimeoutMs) const override;
    QString locateOneRow(const QString &table, const QString &where) const override;
    QString updateRowById(const QString &table, const QString &assignments) const override;
    QString deleteRowById(const QString &table) const override;
    QString equalsParam(const QString &column, TFieldType type) const override;
    QString rowIdentity() const override;
    QString identityAfter() const override;
    QString keyColumn(const QString &expression) const override;
    bool picksRowsBeforeColumns() const override { return false; }
    // SQLite takes NULL as smaller than any value, so an ascending order begins with the nulls and
    // a descending one ends with them. Reading in packets depends on this, because a comparison
    // with a null key is never true.
    bool nullsSortLast() const override { return false; }
    QString rowAsJson(const QString &row, const QStringList &columns) const override;
    // Gives a null string whatever the arguments, as this engine offers no expression that turns a
    // JSON object into a table's row. Values are taken one at a time with jsonValue instead.
    QString jsonAsRow(const QString &, const QString &, const QString &) const override
    {
        return QString();
    }
    QString jsonValue(const QString &json, const QString &alias,
                      const QString &name) const override;
    // SQLite has no stored procedures, so there is never one to call.
    bool hasProcedures() const override { return false; }
    QString characterPattern(const QStringList &classes, bool prefix) const override;
    QString textMatches(const QString &expression) const override;
    QString sortedTerm(const QString &expression) const override;
    // Reduces the driver's error to the Failure values that sqlFailureMessage chooses its words
    // by. An error classified as Other reaches the user in the database's own text.
    Failure classify(const QSqlError &error) const override;
    bool answered(const QSqlError &error, Failure failure) const override;
    QString missingTablesMessage(const QString &where) const override;
    Catalog readCatalog(QSqlDatabase &db) const override;
    QStringList columnNames(QSqlDatabase &db, const QString &table) const override;
    QString describe(const TConnectionParams &params) const override;
    // This check and the two after it return nothing, so a failed one can be told only by
    // throwing. They differ in what they have to work with: no argument here, the parameters
    // before the file is opened, and the connection once it is.
    void checkAvailable() const override;
    void checkBeforeOpen(const TConnectionParams &params, const QString &where) const override;
    void checkOpened(QSqlDatabase &db, const QString &where) const override;
    bool clearSession(QSqlDatabase &db, const Settings &settings) const override;
    // Works from the parameters alone, so it needs no open connection.
    QByteArray databaseIdentity(const TConnectionParams &params) const override;
    // No value is a different answer from version 0, and callers have to tell the two apart.
    std::optional<qint64> schemaVersion(QSqlDatabase &db) const override;
    QStringList warnings(const TConnectionParams &params, bool readOnly) const override;
    // SQLite produces rows as they are asked for, so a query can be finished early without reading
    // the ones left.
    bool finishReadsTheRest() const override { return false; }
    // Returns the act of cancelling as a function, to be made while the driver is at hand and
    // called later. The driver is a plain pointer, so making the function passes no ownership.
    std::function<void()> canceller(QSqlDriver *driver) const override;
    // PostgresEngine keeps the base's version of this one, and has readStreamed as a way to read
    // without a QSqlQuery.
    bool readRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                  QVector<QVector<QVariant>> &rows) const override;

protected:
    QVariant boundText(const QString &text, const QVariant &bound) const override;
};

// A server reached through libpq by the engine's own driver (PgDriver), which keeps nothing
// of a session that a transaction-pooling pooler would lose.
class PostgresEngine final : public SqlDriver
{
public:
    PostgresEngine() : SqlDriver(PostgreSQL) {}
    QString engineName() const override;
    // The server has roles of its own and checks them when a connection is made, which is why
    // checkLogin is overridden in this class and not in SqliteEngine.
    bool authenticatesUsers() const override { return true; }
    QString identityColumn() const override;
    bool hasIndex(QSqlDatabase &db, const QString &name) const override;
    QStringList collationSetup() const override;
    void configure(QSqlDatabase &db, const TConnectionParams &params) const override;
    QSqlDatabase addConnection(const QString &name) const override;
    QStringList sessionSetup() const override;
    void setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const override;
    // Taking the timeout here lets it travel with the transaction. Behind a transaction-pooling
    // pooler, two transactions of one session may run on different server connections, so a
    // setting made apart from them could be lost.
    QString beginTransaction(int lockTimeoutMs) const override;
    QString locateOneRow(const QString &table, const QString &where) const override;
    QString updateRowById(const QString &table, const QString &assignments) const override;
    QString deleteRowById(const QString &table) const override;
    // The function's name becomes part of the SQL text and cannot be bound as a value, so it has
    // to be a plain identifier. SqlProvider::setRowDeleter checks that before it keeps the name.
    QString deleteRowThrough(const QString &function, const QString &table) const override;
    QString equalsParam(const QString &column, TFieldType type) const override;
    QString rowIdentity() const override;
    QString identityAfter() const override;
    QString keyColumn(const QString &expression) const override;
    bool picksRowsBeforeColumns() const override { return true; }
    // PostgreSQL takes NULL as larger than any value, the reverse of SQLite: nulls end an
    // ascending order and begin a descending one, unless the query says otherwise.
    bool nullsSortLast() const override { return true; }
    QString rowAsJson(const QString &row, const QStringList &columns) const override;
    QString jsonAsRow(const QString &json, const QString &table,
                      const QString &alias) const override;
    QString jsonValue(const QString &json, const QString &alias,
                      const QString &name) const override;
    bool hasProcedures() const override { return true; }
    QString characterPattern(const QStringList &classes, bool prefix) const override;
    QString textMatches(const QString &expression) const override;
    Failure classify(const QSqlError &error) const override;
    bool answered(const QSqlError &error, Failure failure) const override;
    QString missingTablesMessage(const QString &where) const override;
    Catalog readCatalog(QSqlDatabase &db) const override;
    QStringList columnNames(QSqlDatabase &db, const QString &table) const override;
    QString describe(const TConnectionParams &params) const override;
    // Gives the same Settings type that clearSession takes, which is how a connection's values can
    // be compared or restored there.
    Settings connectionSettings(QSqlDatabase &db) const override;
    bool clearSession(QSqlDatabase &db, const Settings &settings) const override;
    QByteArray databaseIdentity(const TConnectionParams &params) const override;
    std::optional<qint64> schemaVersion(QSqlDatabase &db) const override;
    // The describe callback gets the result's columns and answers with one type for each, which is
    // needed before a row can be converted. SqlProvider's callback fills the packet's columns at
    // the same time. A database error has its own output argument here.
    bool readStreamed(QSqlDatabase &db, const QString &sql, const QVector<QVariant> &values,
                      const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe,
                      TDataPacket &packet, QSqlError &error) const override;
    // libpq wants a result read to its end before the connection takes another command, so leaving
    // a long query halfway still costs the rows that remain.
    bool finishReadsTheRest() const override { return true; }
    std::function<void()> canceller(QSqlDriver *driver) const override;
    Login checkLogin(const TConnectionParams &params) const override;
};

// The entry point of the vxlpg library: its engine, which lives as long as the process.
inline constexpr const char *kVxlPostgresEntry = "VxlPostgresEngine";

} // namespace vxl
