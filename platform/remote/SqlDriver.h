#pragma once
// Everything in which SQLite and PostgreSQL differ, in one place: how to connect, how to begin
// an apply, how to lock and touch exactly one row, how a time stamp compares, how values are
// bound, what a failed statement means and where the column types are read from.

#include "ServerRegistry.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <functional>

namespace vxl
{

struct TColumnType {
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;
    bool operator==(const TColumnType &o) const { return type == o.type && size == o.size; }
    bool operator!=(const TColumnType &o) const { return !(*this == o); }
};

// The collation of texts in Spanish on both engines: the module's SQLite connections register
// it, a PostgreSQL database gets it from the schema's changes.
inline constexpr const char *kSpanishCollation = "vx_es";

class VXLPLATFORM_EXPORT SqlDriver
{
public:
    enum Engine { SQLite, PostgreSQL };

    // Throws EDatabaseError for a protocol other than SQLITE (or blank) and POSTGRESQL.
    static SqlDriver forProtocol(const QString &protocol);
    Engine engine() const { return m_engine; }
    QString qtDriverName() const;
    QString engineName() const;

    // Sets host, port, database and login on db; for SQLite the file must already exist.
    void configure(QSqlDatabase &db, const TConnectionParams &params) const;
    // A new connection of this engine's driver (on PostgreSQL the engine's own, PgDriver).
    QSqlDatabase addConnection(const QString &name) const;
    // What each new connection runs first.
    QStringList sessionSetup() const;
    // Sets up a connection just opened: runs sessionSetup and, on SQLite, puts in UPPER and LOWER
    // functions that fold every letter (the built-in ones fold only A to Z), so that "ñ" matches
    // "Ñ" and "á" matches "Á" as they do on PostgreSQL.
    void startSession(QSqlDatabase &db, int lockTimeoutMs) const;
    // Whether an open connection takes no writes: SQLite opens a file its user may not write
    // for reading only, and says so at the first write.
    bool readOnly(QSqlDatabase &db) const;
    // What a connection runs when its session ends.
    QStringList sessionTeardown() const;
    // lockTimeoutMs bounds every wait of the connection's statements for a lock.
    void setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const;
    // SQLite takes the write lock at BEGIN, so that an apply never reads under a shared lock
    // it would have to upgrade (an upgrade that loses the race fails at once, busy timeout or not).
    // PostgreSQL sets the lock timeout for the transaction alone.
    QString beginTransaction(int lockTimeoutMs) const;

    // A statement answering the physical id of one row matching where, locked for this
    // transaction. On PostgreSQL the lock is taken in a statement of its own: after waiting for
    // another session, the row is checked again in its new version, and the write that follows
    // runs on a fresh snapshot that sees that version.
    QString locateOneRow(const QString &table, const QString &where) const;
    // The last placeholder takes the id that locateOneRow answered.
    QString updateRowById(const QString &table, const QString &assignments) const;
    QString deleteRowById(const QString &table) const;
    // The same delete through a function of the database's owner, function(table, id), that
    // answers one row per row it deleted: for a database whose users hold no table-wide delete
    // right. Only PostgreSQL has such functions; on SQLite this is deleteRowById.
    QString deleteRowThrough(const QString &function, const QString &table) const;
    // Records an apply by its transaction id (ide_tran, the table's primary key) and its time,
    // and writes nothing when that id is there already: the rows written (0 or 1) say whether
    // the apply is new.
    QString markApplied(const QString &table) const;
    // "column = ?" in the form that matches a value as it was read back.
    QString equalsParam(const QString &column, TFieldType type) const;
    // A text whose characters are, one by one, those of `classes` (each the characters that
    // may stand there), the whole text or (`prefix`) its beginning: the pattern, bound to the
    // placeholder of textMatches (SQLite: GLOB; PostgreSQL: a regular expression).
    QString characterPattern(const QStringList &classes, bool prefix) const;
    QString textMatches(const QString &expression) const;
    // An ORDER BY term the engine sorts by, never walking an index in that order: a search for
    // the first of a few rows scans and sorts those it finds, where SQLite would walk the index
    // and look every row up, some twenty times a scan's cost per row ("+expr" there).
    QString sortedTerm(const QString &expression) const;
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
    QString rowIdentity() const;
    // "identity > ?", for the identity as keyColumn read it.
    QString identityAfter() const;
    // An order key as read back for the next packet's condition, exactly: on PostgreSQL as its
    // text, which the server reads back as the type it is compared with (a time stamp keeps its
    // microseconds); on SQLite as it is stored.
    QString keyColumn(const QString &expression) const;
    // Whether a packet picks its rows by their identities first and computes its columns for
    // those alone (PostgreSQL): the engine computes a statement's columns for every row it sorts,
    // and the keys' casts to text over a million rows cost more than the sort that picks fifty.
    bool picksRowsBeforeColumns() const { return m_engine == PostgreSQL; }
    // Whether nulls come after every value in ascending order (PostgreSQL) or before (SQLite).
    bool nullsSortLast() const { return m_engine == PostgreSQL; }

    // What a failed statement means, from the engine's error code: the user's words for it
    // come from sqlFailureMessage (SqlFailure.h).
    enum class Failure {
        Other,
        LockTimeout,      // another session held the lock past the timeout
        Contention,       // deadlock or serialisation failure: nothing was written, try again
        ConnectionLost,   // the server ended the session (an administrator, a shutdown) or left
        RowSecurity,      // a row-level security policy refused the row (a company not granted)
        PermissionDenied, // the login lacks a right on the object
        // The database has not the program's tables, as the server finds on opening it (a
        // statement that names a table the database lacks is told as the database tells it).
        MissingTable,
        Damaged,  // the file is no database, or a damaged one
        ReadOnly, // the database, or the file, takes no writes
        // A rule of the program's own in the database (a trigger) refused the change, in the
        // user's words: the database's text is the message.
        Refused
    };
    Failure classify(const QSqlError &error) const;

    // table -> column -> type, all names lower case.
    using Catalog = QHash<QString, QHash<QString, TColumnType>>;
    Catalog readCatalog(QSqlDatabase &db) const;
    static TColumnType parseDeclaredType(const QString &declared, int length = 0);

private:
    explicit SqlDriver(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};

// Splits a script into statements at semicolons outside quotes and comments.
VXLPLATFORM_EXPORT QStringList splitSqlScript(const QString &script);

// A command text with its :name placeholders turned into ?, and the names in order. Texts in
// quotes, quoted names, comments and :: casts are left alone.
struct ParsedStatement {
    QString sql;
    QStringList names;
};
VXLPLATFORM_EXPORT ParsedStatement parsePlaceholders(const QString &commandText);
// The statement with each of its first `count` placeholders (a '?' outside quotes and comments,
// as parsePlaceholders leaves them) replaced by what `text` gives for its index.
VXLPLATFORM_EXPORT QString withPlaceholders(const QString &sql, int count,
                                            const std::function<QString(int)> &text);

VXLPLATFORM_EXPORT bool isSqlIdentifier(const QString &name);

// A libpq connection string or URI as connection params for PostgreSQL: its user, password and
// database apart (the database defaults to "postgres"), the rest as the server text.
VXLPLATFORM_EXPORT TConnectionParams postgresFromConnectionString(const QString &text);

} // namespace vxl
