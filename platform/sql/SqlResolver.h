#pragma once
// Writes the entries of a client's change log to their table inside the caller's transaction,
// one function per kind of change. Every statement touches exactly the one row it names: an
// UPDATE or DELETE first locates (and locks) one row holding the original values of the fields
// flagged "in where", then writes that row by its physical id. Column names come from the
// table's catalog; values are always bound, and each statement text is prepared once per
// connection and kept.

#include "SqlDatabase.h"

namespace vxl
{

class VXLSQL_EXPORT SqlResolver
{
public:
    // columns: the indexes of the delta's fields that the table really has.
    SqlResolver(SqlTransaction &tx, const SqlDriver &driver, const QString &table,
                const TDelta &delta, QVector<int> columns);
    // Deletes go through this function of the database (SqlDriver::deleteRowThrough).
    void setRowDeleter(const QString &function) { m_rowDeleter = function; }

    // Each answers the rows written: 1, or 0 when no row holds the entry's original values.
    // A failed statement ends the transaction and throws (SqlTransaction::fail).
    int insertRow(const TDeltaEntry &entry);
    int updateRow(const TDeltaEntry &entry);
    int deleteRow(const TDeltaEntry &entry);

    // For a conflict: what the server holds now for the entry's key (at most 20 rows), read on
    // db outside the rolled-back transaction, in the order of fieldNames().
    QVector<QVector<QVariant>> serverRows(SqlDatabase &db, const TDeltaEntry &entry) const;
    QStringList fieldNames() const;

private:
    QString whereOriginal(const TDeltaEntry &entry, const QVector<int> &fields,
                          QVector<QVariant> &values) const;
    // The id of one row holding the original values, locked; invalid when there is none.
    QVariant locate(const TDeltaEntry &entry);

    SqlTransaction &m_tx;
    const SqlDriver &m_driver;
    QString m_table;
    const TDelta &m_delta;
    QVector<int> m_columns;
    QString m_rowDeleter;
};

} // namespace vxl
