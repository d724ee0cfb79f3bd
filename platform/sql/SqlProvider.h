#pragma once
// A dataset provider on the application server: runs the client's command text (or its own
// statement) with the client's params bound by name, and writes a client's change log back to
// its main table.

#include "SqlDatabase.h"

#include <QSet>
#include <functional>
#include <optional>

namespace vxl
{

class KeysetQuery;

// Where a read in packets stands between two of them: its statement and values, the keys of
// the last row sent, and the rows sent, so that a row another session moved further on in the
// order meanwhile is not sent twice. It holds nothing of the database.
struct VXLSQL_EXPORT PacketRead {
    PacketRead(const KeysetQuery &query, QVector<QVariant> values);
    ~PacketRead();
    std::unique_ptr<KeysetQuery> query;
    QVector<QVariant> values;
    QVector<QVariant> after;
    bool fromFirstNull = false; // the next packet starts at the first row with a null first key
    int offset = 0;             // rows of the order the first packet skips
    QSet<qint64> sent;          // by KeysetQuery::identityNumber
};

// Every step-th row's keys of a statement's order, read apart (KeysetQuery::sampleSql): a jump
// far into the order seeks to the sampled row before it and skips fewer than `step` rows, instead
// of skipping every row before it. Positions are those of the order when the sample was read.
struct VXLSQL_EXPORT KeySample {
    struct Entry {
        int position = 0;
        QVector<QVariant> keys;
    };
    int step = 0;
    QVector<Entry> entries; // by position
    // Where the rows with a null first key begin, when they come after every value (-1: none,
    // or not known yet).
    int tailStart = -1;
    bool complete = false; // the sample reached the order's end
    // Where a packet at `target` starts: after the keys `after` (or from the first row with a
    // null first key, `fromFirstNull`), skipping `skip` rows; false when the sample does not
    // cover the place (the packet skips from the first row).
    bool startFor(int target, bool nullsAfterFirstKey, QVector<QVariant> &after,
                  bool &fromFirstNull, int &skip) const;
};

class VXLSQL_EXPORT SqlProvider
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
    // Run inside an apply's transaction: `begin` after the apply is recorded and before its first
    // row, `end` after its last row and before the commit (an operation the trail carries).
    using ApplyStep = std::function<void(SqlDatabase &, const TDelta &)>;
    void setApplySteps(ApplyStep begin, ApplyStep end);
    // How many times an apply runs when deadlocks or serialisation failures roll it back.
    static constexpr int kApplyAttempts = 4;

    TDataPacket getRecords(SqlDatabase &db, const QString &commandText, const TParams &params);
    // The statement for a command text with its params' values in placeholder order, for a read
    // run elsewhere.
    QPair<QString, QVector<QVariant>> boundStatement(SqlDatabase &db, const QString &commandText,
                                                     const TParams &params);
    // The first `packetRecords` rows, and in `read` what reads the rest a packet at a time
    // (null when none remain). Each packet is a statement of its own (KeysetQuery); a statement
    // that cannot be read so comes whole.
    TDataPacket firstPacket(SqlDatabase &db, const QString &commandText, const TParams &params,
                            int packetRecords, std::unique_ptr<PacketRead> &read);
    // The same from the row `offset` rows into the order (a jump to a record number far away):
    // the rows skipped are never sent, and those after the packet follow by their keys.
    // With a sample of the statement's keys, the packet seeks to the sampled row before it.
    TDataPacket packetAt(SqlDatabase &db, const QString &commandText, const TParams &params,
                         int offset, int count, std::unique_ptr<PacketRead> &read,
                         const KeySample *sample = nullptr);
    // The last `count` rows of the order, in that order, read by the order reversed; a
    // statement that cannot be read in packets comes whole.
    TDataPacket lastPacket(SqlDatabase &db, const QString &commandText, const TParams &params,
                           int count);
    // Up to `count` rows after the row whose keys are `keys` (TDataPacket::keys), with `read` for
    // the rest as firstPacket gives one; and up to `count` rows before it, in the order, read by
    // the order reversed. Either finds its place by the keys, whatever others inserted or
    // deleted before it meanwhile.
    TDataPacket packetAfter(SqlDatabase &db, const QString &commandText, const TParams &params,
                            const QVector<QVariant> &keys, int count,
                            std::unique_ptr<PacketRead> &read);
    TDataPacket packetBefore(SqlDatabase &db, const QString &commandText, const TParams &params,
                             const QVector<QVariant> &keys, int count);
    // Locate's search (IAppServer::locateRecords): the first row at or after row `from` where
    // every term holds, found by its keys in one statement and numbered by counting the rows
    // before it in another, then the packet from it, with `read` for the rows after it. A
    // sample of the statement's keys finds row `from` without skipping the rows before it.
    // False when the statement is not read in packets or a term cannot be looked for.
    bool locate(SqlDatabase &db, const QString &commandText, const TParams &params,
                const QVector<TLocateTerm> &terms, int from, int count, TDataPacket &packet,
                int &position, std::unique_ptr<PacketRead> &read,
                const KeySample *sample = nullptr);
    // Up to `count` rows after those `read` sent; eof once none remain.
    TDataPacket nextPacket(SqlDatabase &db, PacketRead &read, int count);
    // One transaction; every UPDATE and DELETE must touch exactly one row holding the original
    // values, or nothing is written and EUpdateConflict is raised. A lock held by another
    // session past the database's lock timeout fails with a message saying so; a deadlock or
    // serialisation failure runs the whole apply again, up to kApplyAttempts times.
    void applyUpdates(SqlDatabase &db, const TDelta &delta);

private:
    [[noreturn]] void fail(const QString &databaseMessage) const;
    const ParsedStatement &parsed(const QString &commandText);
    // The statement read in packets, with its values in `values`; none when it cannot be.
    std::optional<KeysetQuery> keysetFor(SqlDatabase &db, const QString &commandText,
                                         const TParams &params, QVector<QVariant> &values);
    // A packet read by the order reversed, its rows and their keys put back in the order.
    static void backInOrder(TDataPacket &packet);
    // The statement's values in placeholder order, as the driver binds them.
    QVector<QVariant> boundValues(const ParsedStatement &st, const TParams &params,
                                  const SqlDriver &driver) const;
    TDataPacket fetch(SqlDatabase &db, const QString &commandText, const TParams &params);
    // Every row of a statement ('?' placeholders) with its values.
    TDataPacket readBound(SqlDatabase &db, const QString &sql, const QVector<QVariant> &values);
    // The same, once more on a new connection when the first one was lost meanwhile.
    TDataPacket readBoundAgainOnLoss(SqlDatabase &db, const QString &sql,
                                     const QVector<QVariant> &values);
    void describe(SqlDatabase &db, const QSqlRecord &rec, TDataPacket &packet,
                  QVector<TFieldType> &types) const;
    void applyOnce(SqlDatabase &db, const QString &table, const TDelta &delta,
                   const QVector<int> &columns);

    QString m_name;
    QString m_statement;
    QString m_mainTable;
    QString m_appliedTable;
    QString m_rowDeleter;
    ApplyStep m_applyBegin;
    ApplyStep m_applyEnd;
    QHash<QString, ParsedStatement> m_parsed;
};

} // namespace vxl
