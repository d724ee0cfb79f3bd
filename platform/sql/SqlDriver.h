#pragma once
// Everything in which SQLite and PostgreSQL differ, asked of one class per engine: how to
// connect and keep a session, how to begin an apply, how to lock and touch exactly one row, how
// a time stamp compares, how values are bound, what a failed statement means, where the column
// types are read from and how rows are read fast.

#include "platform/protocol/CommandText.h"
#include "platform/remote/ServerRegistry.h"
#include "VxlSqlExport.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <optional>

namespace vxl
{

struct TColumnType {
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;
    bool operator==(const TColumnType &o) const { return type == o.type && size == o.size; }
    bool operator!=(const TColumnType &o) const { return !(*this == o); }
};

class SqlDatabase;

// What one database engine does its own way; SqliteEngine and PostgresEngine (SqlEngines.h)
// answer for theirs, and nothing else asks which engine it runs on. Engines hold no state: one
// of each serves every connection.
class VXLSQL_EXPORT SqlDriver
{
public:
    // The engine of a session's protocol. Throws EDatabaseError for a protocol other than
    // SQLITE (or blank) and POSTGRESQL.
    static const SqlDriver &forProtocol(const QString &protocol);
    virtual ~SqlDriver() = default;
    SqlDriver(const SqlDriver &) = delete;
    SqlDriver &operator=(const SqlDriver &) = delete;

    // For the application server's triggers and the trail's reading of them, written once per
    // engine in its own trigger language and JSON functions; everything else asks the
    // questions below.
    enum Engine { SQLite, PostgreSQL };
    Engine engine() const { return m_engine; }
    virtual QString engineName() const = 0;

    // Whether the server authenticates each login and guards the rows itself, for every client
    // (row-level security, writes through the owner's functions): a shared database, set up by
    // its administrator. A file is its one user's, who is who the session says.
    virtual bool authenticatesUsers() const = 0;
    // The type of a key column the database numbers as rows are inserted.
    virtual QString identityColumn() const = 0;
    // Whether the database has an index of this name (in the session's schema).
    virtual bool hasIndex(QSqlDatabase &db, const QString &name) const = 0;
    // What a database needs once so that texts order as Spanish reads them under the collation
    // kSpanishCollation; nothing where each session registers it (SQLite).
    virtual QStringList collationSetup() const = 0;

    // Whether the server takes the session's login and password, asked before anything else
    // connects, so that a wrong password can be asked for again: Accepted where there is no
    // login to refuse, Other for anything else (no server, no database), which the session's
    // own connection then tells.
    enum class Login { Accepted, WrongPassword, Other };
    virtual Login checkLogin(const TConnectionParams &params) const;

    // Sets host, port, database and login on db; for SQLite the file must already exist.
    virtual void configure(QSqlDatabase &db, const TConnectionParams &params) const = 0;
    // A new connection of this engine's driver (on PostgreSQL the engine's own, PgDriver).
    virtual QSqlDatabase addConnection(const QString &name) const = 0;
    // What each new connection runs first.
    virtual QStringList sessionSetup() const = 0;
    // Sets up a connection just opened: the lock timeout and sessionSetup (SQLite first puts in
    // its session's functions: UPPER and LOWER that fold every letter, the Spanish collation).
    virtual void startSession(QSqlDatabase &db, int lockTimeoutMs) const;
    // Whether an open connection takes no writes: SQLite opens a file its user may not write
    // for reading only, and says so at the first write.
    virtual bool readOnly(QSqlDatabase &db) const;
    // What a connection runs when its session ends.
    virtual QStringList sessionTeardown() const;
    // lockTimeoutMs bounds every wait of the connection's statements for a lock.
    virtual void setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const = 0;
    // SQLite takes the write lock at BEGIN, so that an apply never reads under a shared lock
    // it would have to upgrade (an upgrade that loses the race fails at once, busy timeout or not).
    // PostgreSQL sets the lock timeout for the transaction alone.
    virtual QString beginTransaction(int lockTimeoutMs) const = 0;

    // A statement answering the physical id of one row matching where, locked for this
    // transaction. On PostgreSQL the lock is taken in a statement of its own: after waiting for
    // another session, the row is checked again in its new version, and the write that follows
    // runs on a fresh snapshot that sees that version.
    virtual QString locateOneRow(const QString &table, const QString &where) const = 0;
    // The last placeholder takes the id that locateOneRow answered.
    virtual QString updateRowById(const QString &table, const QString &assignments) const = 0;
    virtual QString deleteRowById(const QString &table) const = 0;
    // The same delete through a function of the database's owner, function(table, id), that
    // answers one row per row it deleted: for a database whose users hold no table-wide delete
    // right. Only PostgreSQL has such functions; on SQLite this is deleteRowById.
    virtual QString deleteRowThrough(const QString &function, const QString &table) const;
    // Records an apply by its transaction id (ide_tran, the table's primary key) and its time,
    // and writes nothing when that id is there already: the rows written (0 or 1) say whether
    // the apply is new.
    QString markApplied(const QString &table) const;
    // "column = ?" in the form that matches a value as it was read back.
    virtual QString equalsParam(const QString &column, TFieldType type) const = 0;
    // A value as it is bound for a column or parameter of `type`. A text that no database keeps
    // (UnstorableText) throws EDatabaseError naming `where` ("La columna 'des_deta'"), so that
    // nothing is sent. On SQLite a text that begins with U+FEFF or U+FFFE goes with one U+FEFF
    // more: SQLite reads a text bound as UTF-16 for a byte order mark and takes it off (a leading
    // U+FFFE would have it read the whole text byte-swapped), and that one is what it takes.
    QVariant bindValue(TFieldType type, const QVariant &value,
                       const QString &where = QString()) const;

    // Reads in packets (KeysetQuery). The row identity is the last tie-break of their order: on
    // SQLite the rowid, which an update keeps; on PostgreSQL the row's ctid, the one identity
    // every table has (the movement table has no key), which an update changes: such a row is
    // then another row to the packets still to come.
    virtual QString rowIdentity() const = 0;
    // "identity > ?", for the identity as keyColumn read it.
    virtual QString identityAfter() const = 0;
    // An order key as read back for the next packet's condition, exactly: on PostgreSQL as its
    // text, which the server reads back as the type it is compared with (a time stamp keeps its
    // microseconds); on SQLite as it is stored.
    virtual QString keyColumn(const QString &expression) const = 0;
    // Whether a packet picks its rows by their identities first and computes its columns for
    // those alone (PostgreSQL): the engine computes a statement's columns for every row it sorts,
    // and the keys' casts to text over a million rows cost more than the sort that picks fifty.
    virtual bool picksRowsBeforeColumns() const = 0;
    // Whether nulls come after every value in ascending order (PostgreSQL) or before (SQLite).
    virtual bool nullsSortLast() const = 0;

    // A text whose characters are, one by one, those of `classes` (each the characters that
    // may stand there), the whole text or (`prefix`) its beginning: the pattern, bound to the
    // placeholder of textMatches (SQLite: GLOB; PostgreSQL: a regular expression).
    virtual QString characterPattern(const QStringList &classes, bool prefix) const = 0;
    virtual QString textMatches(const QString &expression) const = 0;
    // An ORDER BY term the engine sorts by, never walking an index in that order: a search for
    // the first of a few rows scans and sorts those it finds, where SQLite would walk the index
    // and look every row up, some twenty times a scan's cost per row ("+expr" there).
    virtual QString sortedTerm(const QString &expression) const { return expression; }

    // JSON, as the trail keeps a row's values: the row `row` of a statement (NEW, OLD, an alias)
    // with its `columns` as one JSON text; the source that reads the JSON text `json` back as a
    // row of `table` named `alias` (joined after the FROM's table, or nothing where each value is
    // read from the text itself); and the value `name` of that row.
    virtual QString rowAsJson(const QString &row, const QStringList &columns) const = 0;
    virtual QString jsonAsRow(const QString &json, const QString &table,
                              const QString &alias) const = 0;
    virtual QString jsonValue(const QString &json, const QString &alias,
                              const QString &name) const = 0;
    // Whether the database has functions of its own language, which a trigger may call with its
    // own rights (PostgreSQL's plpgsql); a trigger body alone where not (SQLite).
    virtual bool hasProcedures() const = 0;

    // What a failed statement means, from the engine's error code: the user's words for it
    // come from sqlFailureMessage (SqlFailure.h).
    using Failure = SqlFailureKind;
    virtual Failure classify(const QSqlError &error) const = 0;
    // Whether a failure came with the server's own reason, so that the connection is there
    // still (unless the reason is that it ends the session).
    virtual bool answered(const QSqlError &error, Failure failure) const = 0;
    // What the user hears when the database has not the program's tables, for `where`.
    virtual QString missingTablesMessage(const QString &where) const = 0;

    // table -> column -> type, all names lower case.
    using Catalog = QHash<QString, QHash<QString, TColumnType>>;
    virtual Catalog readCatalog(QSqlDatabase &db) const = 0;
    // A table's column names, lower case, in the order the table has them.
    virtual QStringList columnNames(QSqlDatabase &db, const QString &table) const = 0;
    static TColumnType parseDeclaredType(const QString &declared, int length = 0);

    // A session's database (SqlDatabase), as each engine opens, keeps and describes it.
    // "SQLite 'file'", "PostgreSQL 'name' en host", for messages.
    virtual QString describe(const TConnectionParams &params) const = 0;
    // Throws EDatabaseError when the engine's Qt driver is missing.
    virtual void checkAvailable() const;
    // Before each opening: throws EDatabaseError when there is nothing to open (no file).
    virtual void checkBeforeOpen(const TConnectionParams &params, const QString &where) const;
    // After opening: throws when the database opened is no database (SQLite reads a file only
    // when asked), leaving the connection to the caller to close.
    virtual void checkOpened(QSqlDatabase &db, const QString &where) const;
    // The settings the driver made when it connected, as they stand: what ending a session puts
    // back (clearSession).
    using Settings = QVector<QPair<QString, QString>>;
    virtual Settings connectionSettings(QSqlDatabase &db) const;
    // Takes away what a session left (the rows of its temporary tables, settings of its own) so
    // that the connection serves the next one; false when it cannot be left clean.
    virtual bool clearSession(QSqlDatabase &db, const Settings &settings) const = 0;
    // The database the params name now, told apart from another put in its place (an SQLite
    // file replaced); empty when it cannot be told, and such a database is never kept.
    virtual QByteArray databaseIdentity(const TConnectionParams &params) const = 0;
    // A mark of the schema that changes with it, -1 when the engine has no cheap one (the
    // catalogue is read again); none when the connection no longer answers it.
    virtual std::optional<qint64> schemaVersion(QSqlDatabase &db) const = 0;
    // What opening this database gives the user to know before using it: a file that others
    // may read, a file that cannot be written (`readOnly`).
    virtual QStringList warnings(const TConnectionParams &params, bool readOnly) const;

    // Every row of a statement read straight from the connection as the server sends them
    // (SqlDatabase::readStreamed); false, with nothing run, on an engine that reads through the
    // Qt driver alone or on a connection in a failed transaction. A failure sets `error` and
    // leaves packet.rows as it was.
    virtual bool
    readStreamed(QSqlDatabase &db, const QString &sql, const QVector<QVariant> &values,
                 const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe,
                 TDataPacket &packet, QSqlError &error) const;
    // Appends up to `count` rows of a query of this engine's driver that has run, as
    // sqlRowValues gives them; false once its last row has been read. A failure of the read
    // throws ESqlReadError. SQLite steps its statement itself, past the driver's copies.
    virtual bool readRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                          QVector<QVector<QVariant>> &rows) const;
    // The engine whose Qt driver runs `q`.
    static const SqlDriver &forQuery(const QSqlQuery &q);
    // Whether finishing a statement left before its last row would first read every row the
    // server still has to send (PostgreSQL): its connection is closed instead.
    virtual bool finishReadsTheRest() const = 0;
    // What stops the statement running on the connection of `driver`, made on that
    // connection's thread and callable from any other (a sample read apart, when its module
    // goes); nothing where the engine cannot.
    virtual std::function<void()> canceller(QSqlDriver *driver) const = 0;

protected:
    explicit SqlDriver(Engine engine) : m_engine(engine) {}
    // A text value as this engine's driver must bind it to keep it whole.
    virtual QVariant boundText(const QString &text, const QVariant &bound) const;

private:
    Engine m_engine;
};

// Splits a script into statements at semicolons outside quotes and comments.
VXLSQL_EXPORT QStringList splitSqlScript(const QString &script);

// The statement with each of its first `count` placeholders (a '?' outside quotes and comments,
// as parsePlaceholders leaves them) replaced by what `text` gives for its index.
VXLSQL_EXPORT QString withPlaceholders(const QString &sql, int count,
                                       const std::function<QString(int)> &text);

// A libpq connection string or URI as connection params for PostgreSQL: its user, password and
// database apart (the database defaults to "postgres"), the rest as the server text.
VXLSQL_EXPORT TConnectionParams postgresFromConnectionString(const QString &text);

} // namespace vxl
