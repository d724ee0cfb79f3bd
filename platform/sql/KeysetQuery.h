#pragma once
// A statement read a packet at a time, each packet a short statement of its own: no cursor,
// statement or transaction stays open between packets, so a rollback-journal SQLite file is
// never locked against writers and a PostgreSQL session holds no snapshot while the user reads.
//
// The packets follow an order that identifies every row: the statement's ORDER BY with the
// engine's row identity as the last tie-break (SqlDriver::rowIdentity). Each packet asks for the
// rows after the last one sent (a keyset condition, written for the engine's place of nulls),
// so rows that other sessions insert or delete meanwhile neither repeat nor push others out.
//
// Only one table's SELECT with at most a WHERE and an ORDER BY of expressions is read this way
// (SelectText, the contract's own reading of a command text); any other statement is read whole
// (parse gives none).

#include "platform/protocol/LocateTerm.h"
#include "SqlDriver.h"

#include <optional>

namespace vxl
{

class VXLSQL_EXPORT KeysetQuery
{
public:
    // `sql` has its placeholders as '?' (parsePlaceholders' text).
    static std::optional<KeysetQuery> parse(const QString &sql);

    // The packet of up to `limit` rows after the row whose keys are `after` (empty: the first
    // packet). Its placeholders are the statement's own, then those whose values `values` gets
    // (the limit last).
    // Each row carries keyCount() columns more at its end: the keys the next packet starts after
    // (takeKeys takes them off).
    // With `fromFirstNull`, the packet starts at the first row whose first key is null, where
    // such rows come after every value (a packet after a value holds none of them).
    // A packet may skip `offset` rows of those it would start with, for a jump to a record
    // number far away (from the first row, or from a row whose keys a sample holds); the
    // packets after it seek by their keys again.
    QString packetSql(const SqlDriver &driver, const QVector<QVariant> &after, int limit,
                      QVector<QVariant> &values, bool fromFirstNull = false, int offset = 0) const;
    // The keys alone (keyCount() columns) of the row `step` rows after the one whose keys are
    // `after` (empty: the `step`th row), or with `fromFirstNull` of the `step`th row from the
    // first with a null first key; no row when fewer remain.
    QString keysAtSql(const SqlDriver &driver, const QVector<QVariant> &after, int step,
                      QVector<QVariant> &values, bool fromFirstNull = false) const;
    // Every `step`-th row's keys of the order in one statement: keyCount() columns, then the
    // row's number in the order (from 1), then, where rows with a null first key come after
    // every value, how many rows have a value there (where those rows begin).
    QString sampleSql(const SqlDriver &driver, int step, QVector<QVariant> &values) const;

    // Locate. The condition of `terms` over the statement's rows, its values appended: it holds
    // on every row whose values Locate's own comparison finds equal to the terms' (texts as
    // Qt compares them, case folded as Qt folds it); none when a term's column is not a column
    // of the table that the statement reads under its own name, or of a type it cannot compare.
    std::optional<QString> locateCondition(const SqlDriver &driver,
                                           const QVector<TLocateTerm> &terms,
                                           QVector<QVariant> &values) const;
    // The first row, with its keys as packetSql gives them, of those after `after` (or from
    // the first null first key) where `condition` holds; its values come after the
    // statement's own and those of `after`.
    QString locateSql(const SqlDriver &driver, const QVector<QVariant> &after, bool fromFirstNull,
                      const QString &condition, const QVector<QVariant> &conditionValues,
                      QVector<QVariant> &values) const;
    // One row, one column: how many rows come in the order up to the row whose keys are `keys`,
    // that row included.
    QString countThroughSql(const SqlDriver &driver, const QVector<QVariant> &keys,
                            QVector<QVariant> &values) const;
    // The last `limit` rows, in the reversed order (the last row first), with their keys as
    // packetSql gives them: the end of the rows without reading those before it.
    QString lastPacketSql(const SqlDriver &driver, int limit, QVector<QVariant> &values) const;
    // The same rows in the order reversed, the row identity going down last: its packets after
    // a row's keys are the rows before that row, the nearest first.
    KeysetQuery reversed(const SqlDriver &driver) const;
    // Whether rows with a null first key come after every value in the packets' order.
    bool nullsAfterFirstKey(const SqlDriver &driver) const;
    int keyCount() const { return int(m_order.size()) + 1; }
    // Takes the key columns off the end of a packet's columns and rows; the keys of its last row
    // go to `last`, the identity of each row to `identities`.
    void takeKeys(TDataPacket &packet, QVector<QVariant> &last,
                  QVector<QVariant> &identities) const;
    // The same, every row's keys appended to `keys` first (TDataPacket::keys).
    void takeKeys(TDataPacket &packet, QVector<QVariant> &last, QVector<QVariant> &identities,
                  QVector<QVariant> &keys) const;

    // A row identity as one number: a rowid as it is, a ctid "(block,offset)" as the block
    // times 65536 plus the offset (an offset never reaches 65536).
    static qint64 identityNumber(const QVariant &identity);

    struct Item : SelectText::OrderItem {
        // Whether nulls come after every value in this item's order.
        bool nullsAfter(const SqlDriver &driver) const;
    };
    const QVector<Item> &order() const { return m_order; }

private:
    // The select list and the keys after it; the keys alone.
    QString columnsWithKeys(const SqlDriver &driver) const;
    QString keyColumns(const SqlDriver &driver) const;
    // `columns` of the rows `where`, `order` and `limit` pick.
    QString pick(const SqlDriver &driver, const QString &columns, const QString &where,
                 const QString &order, const QString &limit) const;
    // `columns` over the rows packetSql describes.
    QString rowsSql(const SqlDriver &driver, const QString &columns, const QVector<QVariant> &after,
                    int limit, QVector<QVariant> &values, bool fromFirstNull, int offset) const;
    // The WHERE of the rows after `after` (or from the first null first key), empty for every row.
    // With `search`, the condition narrows a scan rather than seeking in an index (the keys as
    // sortedTerm writes them, no range on the first key): Locate's search filters the rows.
    QString rowsAfter(const SqlDriver &driver, const QVector<QVariant> &after,
                      QVector<QVariant> &values, bool fromFirstNull, bool search = false) const;
    // The rows past the row whose keys are `keys` in the order (`through`: those before it,
    // and it), as one condition whose values go to `values`; `search` as rowsAfter has it.
    QString keysetTerms(const SqlDriver &driver, const QVector<QVariant> &keys, bool through,
                        bool search, QVector<QVariant> &values) const;
    // Whether `column` is one of the table's columns as the statement reads it.
    bool readsColumn(const QString &column) const;
    QString orderBy(const SqlDriver &driver) const;
    QString m_select; // the select list
    QString m_from;   // the table and its alias
    QString m_where;  // the condition, empty for none
    QVector<Item> m_order;
    bool m_reversed = false; // the row identity goes down (reversed)
};

} // namespace vxl
