/*
 * Turns the entries of a delta into parameterised SQL on one table. Column names go into the
 * statement text while their values go into a parallel list, so the loops must append to both in
 * the same order. Updates and deletes share one path: the original values become a condition, the
 * condition finds a row id, and the id keys the write. The read for conflicts reuses that
 * condition but runs as a plain query, so a failure to prepare, run or read it is not thrown to
 * the caller.
 */
#include "SqlResolver.h"
#include "SqlCursor.h"

namespace vxl
{

namespace
{
QString columnPhrase(const QString &name)
{
    return QStringLiteral("La columna '%1'").arg(name);
}
} // namespace

// The transaction, driver and delta are held by reference and must outlive the resolver; the table
// name and column indexes are its own.
SqlResolver::SqlResolver(SqlTransaction &tx, const SqlDriver &driver, const QString &table,
                         const TDelta &delta, QVector<int> columns)
    : m_tx(tx), m_driver(driver), m_table(table), m_delta(delta), m_columns(std::move(columns))
{
}

QStringList SqlResolver::fieldNames() const
{
    QStringList names;
    for (int i : m_columns)
        names << m_delta.fields.at(i).name;
    return names;
}

QString SqlResolver::whereOriginal(const TDeltaEntry &entry, const QVector<int> &fields,
                                   QVector<QVariant> &values) const
{
    QStringList where;
    for (int i : fields) {
        const TDeltaField &f = m_delta.fields.at(i);
        const QVariant &v = entry.original.value(i);
        // In SQL a comparison with NULL is never true, so a null original needs IS NULL and binds
        // nothing. With originals 5 and null for integer fields a and b, SQLite gets "a = ? AND b
        // IS NULL" and one value.
        if (isNullValue(v)) {
            where << QStringLiteral("%1 IS NULL").arg(f.name);
        } else {
            where << m_driver.equalsParam(f.name, f.type);
            values << m_driver.bindValue(f.type, v, columnPhrase(f.name));
        }
    }
    return where.isEmpty() ? QStringLiteral("1 = 1") : where.join(QStringLiteral(" AND "));
}

QVariant SqlResolver::locate(const TDeltaEntry &entry)
{
    // Blobs are never compared: a picture read back need not be byte-equal to the one sent.
    QVector<int> fields;
    for (int i : m_columns)
        if ((m_delta.fields.at(i).flags & pfInWhere) &&
            m_delta.fields.at(i).type != TFieldType::ftBlob)
            fields << i;
    QVector<QVariant> values;
    QSqlQuery &q = m_tx.run(m_driver.locateOneRow(m_table, whereOriginal(entry, fields, values)),
                            values);
    // The id is read before finish, which ends the result it comes from.
    const QVariant id = q.next() ? q.value(0) : QVariant();
    q.finish();
    return id;
}

int SqlResolver::insertRow(const TDeltaEntry &entry)
{
    QStringList names, marks;
    QVector<QVariant> values;
    for (int i : m_columns) {
        const TDeltaField &f = m_delta.fields.at(i);
        // A column left out of the INSERT takes the table's default instead of an explicit null.
        if (!(f.flags & pfInUpdate)) continue;
        names << f.name;
        marks << QStringLiteral("?");
        values << m_driver.bindValue(f.type, entry.current.value(i), columnPhrase(f.name));
    }
    return m_tx.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(m_table, names.join(QStringLiteral(", ")),
                        marks.join(QStringLiteral(", "))),
               values)
        .numRowsAffected();
}

// Only changed fields are set: originals (5, 'x') against current (5, 'y') write the second column
// alone.
int SqlResolver::updateRow(const TDeltaEntry &entry)
{
    QStringList sets;
    QVector<QVariant> values;
    for (int i : m_columns) {
        const TDeltaField &f = m_delta.fields.at(i);
        if (!(f.flags & pfInUpdate)) continue;
        const QVariant &c = entry.current.value(i);
        if (sameValue(entry.original.value(i), c)) continue;
        sets << QStringLiteral("%1 = ?").arg(f.name);
        values << m_driver.bindValue(f.type, c, columnPhrase(f.name));
    }
    // The answer is 1 because 0 would tell the caller that no row holds the original values.
    if (sets.isEmpty()) return 1; // nothing changed, nothing to write
    const QVariant id = locate(entry);
    if (!id.isValid()) return 0;
    // The id goes last, since its placeholder follows those of the assignments.
    values << id;
    return m_tx.run(m_driver.updateRowById(m_table, sets.join(QStringLiteral(", "))), values)
        .numRowsAffected();
}

int SqlResolver::deleteRow(const TDeltaEntry &entry)
{
    const QVariant id = locate(entry);
    if (!id.isValid()) return 0;
    if (m_rowDeleter.isEmpty())
        return m_tx.run(m_driver.deleteRowById(m_table), {id}).numRowsAffected();
    // Here the count is the number of rows the statement returns, not the affected-row count used
    // for a plain DELETE.
    QSqlQuery &q = m_tx.run(m_driver.deleteRowThrough(m_rowDeleter, m_table), {id});
    int deleted = 0;
    while (q.next())
        ++deleted;
    q.finish();
    return deleted;
}

QVector<QVector<QVariant>> SqlResolver::serverRows(SqlDatabase &db, const TDeltaEntry &entry) const
{
    // The row's key: the fields flagged "in key", or failing those every comparable field.
    QVector<int> keys;
    for (int i : m_columns)
        if (m_delta.fields.at(i).flags & pfInKey) keys << i;
    if (keys.isEmpty())
        for (int i : m_columns)
            if ((m_delta.fields.at(i).flags & pfInWhere) &&
                m_delta.fields.at(i).type != TFieldType::ftBlob)
                keys << i;
    QVector<QVariant> values;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                            .arg(fieldNames().join(QStringLiteral(", ")), m_table,
                                 whereOriginal(entry, keys, values));
    QVector<QVector<QVariant>> rows;
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) return rows;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) return rows;
    QVector<TFieldType> types;
    for (int i : m_columns)
        types << m_delta.fields.at(i).type;
    try {
        sqlReadRows(q, types, 20, rows);
    } catch (const EDatabaseError &) {
        // What the server holds is shown when it can be read; the conflict stands either way.
    }
    q.finish();
    // Types and row cells both follow m_columns, not the delta's numbering: with m_columns {0, 3},
    // cell 1 is converted to the type of field 3.
    for (QVector<QVariant> &row : rows)
        for (int c = 0; c < row.size(); ++c)
            row[c] = convertValue(types.at(c), row.at(c));
    return rows;
}

} // namespace vxl
