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
    // What each new connection runs first; lockTimeoutMs bounds every wait for a lock.
    QStringList sessionSetup(int lockTimeoutMs) const;
    // Sets up a connection just opened: runs sessionSetup and, on SQLite, puts in UPPER and LOWER
    // functions that fold every letter (the built-in ones fold only A to Z), so that "ñ" matches
    // "Ñ" and "á" matches "Á" as they do on PostgreSQL.
    void startSession(QSqlDatabase &db, int lockTimeoutMs) const;
    // What a connection runs when its session ends.
    QStringList sessionTeardown() const;
    QString lockTimeoutSetup(int lockTimeoutMs) const;
    // SQLite takes the write lock at BEGIN, so that an apply never reads under a shared lock
    // it would have to upgrade (an upgrade that loses the race fails at once, busy timeout or not).
    QString beginTransaction() const;

    // A statement answering the physical id of one row matching where, locked for this
    // transaction. On PostgreSQL the lock is taken in a statement of its own: after waiting for
    // another session, the row is checked again in its new version, and the write that follows
    // runs on a fresh snapshot that sees that version.
    QString locateOneRow(const QString &table, const QString &where) const;
    // The last placeholder takes the id that locateOneRow answered.
    QString updateRowById(const QString &table, const QString &assignments) const;
    QString deleteRowById(const QString &table) const;
    // Records an apply by its transaction id (ide_tran, the table's primary key) and its time,
    // and writes nothing when that id is there already: the rows written (0 or 1) say whether
    // the apply is new.
    QString markApplied(const QString &table) const;
    // "column = ?" in the form that matches a value as it was read back.
    QString equalsParam(const QString &column, TFieldType type) const;
    QVariant bindValue(TFieldType type, const QVariant &value) const;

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
    // Whether nulls come after every value in ascending order (PostgreSQL) or before (SQLite).
    bool nullsSortLast() const { return m_engine == PostgreSQL; }

    // What a failed statement means for the apply that ran it.
    enum class Failure {
        Other,
        LockTimeout, // another session held the lock past the timeout
        Contention   // deadlock or serialisation failure: nothing was written, try again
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

// A libpq key=value connection string (host, port, user, password, dbname) as connection
// params for PostgreSQL; the database defaults to "postgres".
VXLPLATFORM_EXPORT TConnectionParams postgresFromConnectionString(const QString &text);

} // namespace vxl
