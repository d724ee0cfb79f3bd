#pragma once
// A dataset provider on the application server: runs the client's command text (or its own
// statement) with the client's params bound by name, and writes a client's change log back to
// its main table.

#include "SqlDatabase.h"

namespace vxl
{

class SqlRowCursor;

class VXLPLATFORM_EXPORT SqlProvider
{
public:
    // statement: used when the client sends no command text. mainTable: the table that
    // applyUpdates may write; empty makes the provider read-only.
    SqlProvider(const QString &name, const QString &statement = QString(),
                const QString &mainTable = QString());

    const QString &name() const { return m_name; }
    const QString &mainTable() const { return m_mainTable; }
    // The table where applies are recorded by their transaction id (columns ide_tran, fec_tran),
    // so that one whose commit answer was lost is recognised when the client sends it again and
    // never written twice. Empty: nothing is recorded, and such a resend cannot be told apart.
    void setAppliedTable(const QString &table);
    const QString &appliedTable() const { return m_appliedTable; }
    // A function of the database that deletes one row by its id for users who may not delete
    // from the table itself (SqlDriver::deleteRowThrough). Empty: plain DELETE.
    void setRowDeleter(const QString &function);
    // How many times an apply runs when deadlocks or serialisation failures roll it back.
    static constexpr int kApplyAttempts = 4;

    TDataPacket getRecords(SqlDatabase &db, const QString &commandText, const TParams &params);
    // The statement for a command text with its params' values in placeholder order, for a read
    // run elsewhere.
    QPair<QString, QVector<QVariant>> boundStatement(SqlDatabase &db, const QString &commandText,
                                                     const TParams &params);
    // The first `packetRecords` rows, and in `cursor` the statement still open for the rest
    // (null when none remain).
    TDataPacket openCursor(SqlDatabase &db, const QString &commandText, const TParams &params,
                           int packetRecords, std::unique_ptr<SqlRowCursor> &cursor);
    // One transaction; every UPDATE and DELETE must touch exactly one row holding the original
    // values, or nothing is written and EUpdateConflict is raised. A lock held by another
    // session past the database's lock timeout fails with a message saying so; a deadlock or
    // serialisation failure runs the whole apply again, up to kApplyAttempts times.
    void applyUpdates(SqlDatabase &db, const TDelta &delta);

private:
    [[noreturn]] void fail(const QString &databaseMessage) const;
    const ParsedStatement &parsed(const QString &commandText);
    // The statement's values in placeholder order, as the driver binds them.
    QVector<QVariant> boundValues(const ParsedStatement &st, const TParams &params,
                                  const SqlDriver &driver) const;
    void bindParams(QSqlQuery &q, const ParsedStatement &st, const TParams &params,
                    const SqlDriver &driver) const;
    TDataPacket fetch(SqlDatabase &db, const QString &commandText, const TParams &params);
    // Binds, runs and describes the columns of a prepared statement.
    void run(SqlDatabase &db, QSqlQuery &q, const ParsedStatement &st, const TParams &params,
             TDataPacket &packet, QVector<TFieldType> &types);
    // Runs the statement with its values as the driver's own literals, unprepared.
    void runWithLiterals(SqlDatabase &db, QSqlQuery &q, const ParsedStatement &st,
                         const TParams &params, TDataPacket &packet, QVector<TFieldType> &types);
    void describe(SqlDatabase &db, const QSqlRecord &rec, TDataPacket &packet,
                  QVector<TFieldType> &types) const;
    void applyOnce(SqlDatabase &db, const QString &table, const TDelta &delta,
                   const QVector<int> &columns);

    QString m_name;
    QString m_statement;
    QString m_mainTable;
    QString m_appliedTable;
    QString m_rowDeleter;
    QHash<QString, ParsedStatement> m_parsed;
};

} // namespace vxl
