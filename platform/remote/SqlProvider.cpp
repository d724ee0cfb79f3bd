#include "SqlProvider.h"
#include "SqlCursor.h"
#include "../rtl/RtlConsts.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace vxl
{

SqlProvider::SqlProvider(const QString &name, const QString &statement, const QString &mainTable)
    : m_name(name), m_statement(statement), m_mainTable(mainTable)
{
}

void SqlProvider::fail(const QString &databaseMessage) const
{
    throw EDatabaseError(msg::providerSqlError().arg(m_name, databaseMessage));
}

const ParsedStatement &SqlProvider::parsed(const QString &commandText)
{
    auto it = m_parsed.find(commandText);
    if (it == m_parsed.end()) {
        if (m_parsed.size() >= 256) m_parsed.clear(); // bounded, as the statement cache is
        it = m_parsed.insert(commandText, parsePlaceholders(commandText));
    }
    return it.value();
}

void SqlProvider::bindParams(QSqlQuery &q, const ParsedStatement &st, const TParams &params,
                             const SqlDriver &driver) const
{
    for (int i = 0; i < st.names.size(); ++i) {
        const TParam *p = params.FindParam(st.names.at(i));
        if (!p) throw EDatabaseError(msg::paramNoValue().arg(m_name, st.names.at(i)));
        q.bindValue(i, driver.bindValue(p->DataType(), p->Value()));
    }
}

static TFieldType typeOfMeta(int id)
{
    switch (id) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return TFieldType::ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftString;
    }
}

void SqlProvider::run(SqlDatabase &db, QSqlQuery &q, const ParsedStatement &st,
                      const TParams &params, TDataPacket &packet, QVector<TFieldType> &types)
{
    bindParams(q, st, params, db.driver());
    if (!q.exec()) {
        const QString why = SqlDatabase::errorText(q.lastError());
        q.finish();
        db.checkLost();
        fail(why);
    }
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    packet.columns.reserve(n);
    types.resize(n);
    for (int i = 0; i < n; ++i) {
        const QSqlField f = rec.field(i);
        TColumnType ct = db.columnType(f.name());
        if (ct.type == TFieldType::ftUnknown) ct.type = typeOfMeta(f.metaType().id());
        packet.columns.append({f.name(), ct.type, ct.size});
        types[i] = ct.type;
    }
}

TDataPacket SqlProvider::fetch(SqlDatabase &db, const QString &commandText, const TParams &params)
{
    const ParsedStatement &st = parsed(commandText);
    QSqlQuery *prepared = nullptr;
    try {
        prepared = &db.prepared(st.sql);
    } catch (const EDatabaseError &e) {
        fail(e.message());
    }
    QSqlQuery &q = *prepared;
    TDataPacket packet;
    QVector<TFieldType> types;
    run(db, q, st, params, packet, types);
    while (q.next())
        packet.rows.append(sqlRowValues(q, types));
    q.finish();
    return packet;
}

TDataPacket SqlProvider::openCursor(SqlDatabase &db, const QString &commandText,
                                    const TParams &params, int packetRecords,
                                    std::unique_ptr<SqlRowCursor> &cursor)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    // Outside WAL a SQLite read kept open would lock every writer out of the file until it ends:
    // there the rows come all at once.
    if (db.driver().engine() == SqlDriver::SQLite) {
        QSqlQuery mode(db.connection());
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next() ||
            mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            cursor.reset();
            return getRecords(db, commandText, params);
        }
    }
    const ParsedStatement &st = parsed(text);
    auto c = std::make_unique<SqlRowCursor>(db);
    if (!c->query().prepare(st.sql)) fail(SqlDatabase::errorText(c->query().lastError()));
    TDataPacket packet;
    run(db, c->query(), st, params, packet, c->types);
    try {
        packet.rows = c->read(std::max(1, packetRecords));
    } catch (const EDatabaseError &e) {
        fail(e.message());
    }
    packet.eof = c->atEnd();
    cursor = packet.eof ? nullptr : std::move(c);
    return packet;
}

TDataPacket SqlProvider::getRecords(SqlDatabase &db, const QString &commandText,
                                    const TParams &params)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const int losses = db.lossCount();
    try {
        return fetch(db, text, params);
    } catch (const EDatabaseError &) {
        // A read is safe to repeat once on a fresh connection.
        if (db.lossCount() == losses) throw;
        return fetch(db, text, params);
    }
}

QVector<QVector<QVariant>> SqlProvider::currentRows(SqlDatabase &db, const QString &table,
                                                    const TDelta &delta, const TDeltaEntry &entry,
                                                    const QVector<int> &columns)
{
    QStringList where;
    QVector<int> keys;
    for (int i : columns)
        if (delta.fields.at(i).flags & pfInKey) keys << i;
    if (keys.isEmpty())
        for (int i : columns)
            if ((delta.fields.at(i).flags & pfInWhere) &&
                delta.fields.at(i).type != TFieldType::ftBlob)
                keys << i;
    QStringList names;
    for (int i : columns)
        names << delta.fields.at(i).name;
    QVector<QVariant> values;
    for (int i : keys) {
        const QVariant &v = entry.original.value(i);
        if (isNullValue(v)) {
            where << QStringLiteral("%1 IS NULL").arg(delta.fields.at(i).name);
        } else {
            where << db.driver().equalsParam(delta.fields.at(i).name, delta.fields.at(i).type);
            values << db.driver().bindValue(delta.fields.at(i).type, v);
        }
    }
    QVector<QVector<QVariant>> rows;
    QSqlQuery q(db.connection());
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2%3")
            .arg(names.join(QStringLiteral(", ")), table,
                 where.isEmpty() ? QString()
                                 : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
    if (!q.prepare(sql)) return rows;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) return rows;
    while (q.next() && rows.size() < 20) {
        QVector<QVariant> row;
        for (int c = 0; c < columns.size(); ++c)
            row << convertValue(delta.fields.at(columns.at(c)).type, q.value(c));
        rows << row;
    }
    return rows;
}

void SqlProvider::applyUpdates(SqlDatabase &db, const TDelta &delta)
{
    const QString table =
        delta.tableName.trimmed().isEmpty() ? m_mainTable : delta.tableName.trimmed();
    if (m_mainTable.isEmpty() || table.compare(m_mainTable, Qt::CaseInsensitive) != 0 ||
        !isSqlIdentifier(table))
        throw EDatabaseError(msg::providerReadOnly().arg(m_name));
    const QHash<QString, TColumnType> *tableCols = db.tableColumns(table);
    if (!tableCols) fail(QStringLiteral("la tabla %1 no existe").arg(table));

    // Only columns the table really has ever reach the SQL text.
    QVector<int> columns;
    for (int i = 0; i < delta.fields.size(); ++i) {
        const QString &name = delta.fields.at(i).name;
        if (isSqlIdentifier(name) && tableCols->contains(name.toLower())) columns << i;
    }

    QSqlDatabase &conn = db.connection();
    const SqlDriver &drv = db.driver();
    if (!conn.transaction()) {
        db.checkLost();
        fail(SqlDatabase::errorText(conn.lastError()));
    }
    const auto rollbackAndFail = [&](const QString &why) {
        conn.rollback();
        db.checkLost();
        fail(why);
    };

    if (!delta.transactionId.isEmpty()) {
        QSqlQuery seen(conn);
        seen.prepare(QStringLiteral("SELECT 1 FROM gn_aplic WHERE ide_tran = ?"));
        seen.bindValue(0, delta.transactionId);
        if (!seen.exec()) rollbackAndFail(SqlDatabase::errorText(seen.lastError()));
        if (seen.next()) {
            // Already committed by an earlier attempt whose answer was lost.
            seen.finish();
            conn.rollback();
            return;
        }
    }

    for (int e = 0; e < delta.entries.size(); ++e) {
        const TDeltaEntry &entry = delta.entries.at(e);
        QString sql;
        QVector<QVariant> values;
        const auto whereClause = [&] {
            QStringList where;
            for (int i : columns) {
                const TDeltaField &f = delta.fields.at(i);
                if (!(f.flags & pfInWhere) || f.type == TFieldType::ftBlob) continue;
                const QVariant &v = entry.original.value(i);
                if (isNullValue(v)) {
                    where << QStringLiteral("%1 IS NULL").arg(f.name);
                } else {
                    where << drv.equalsParam(f.name, f.type);
                    values << drv.bindValue(f.type, v);
                }
            }
            return where.isEmpty() ? QStringLiteral("1 = 1") : where.join(QStringLiteral(" AND "));
        };
        if (entry.kind == TDeltaEntry::Insert) {
            QStringList names, marks;
            for (int i : columns) {
                const TDeltaField &f = delta.fields.at(i);
                if (!(f.flags & pfInUpdate)) continue;
                names << f.name;
                marks << QStringLiteral("?");
                values << drv.bindValue(f.type, entry.current.value(i));
            }
            sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        } else if (entry.kind == TDeltaEntry::Modify) {
            QStringList sets;
            for (int i : columns) {
                const TDeltaField &f = delta.fields.at(i);
                if (!(f.flags & pfInUpdate)) continue;
                const QVariant &o = entry.original.value(i);
                const QVariant &c = entry.current.value(i);
                if (sameValue(o, c)) continue;
                sets << QStringLiteral("%1 = ?").arg(f.name);
                values << drv.bindValue(f.type, c);
            }
            if (sets.isEmpty()) continue;
            sql = drv.updateOneRow(table, sets.join(QStringLiteral(", ")), whereClause());
        } else {
            sql = drv.deleteOneRow(table, whereClause());
        }
        QSqlQuery q(conn);
        if (!q.prepare(sql)) rollbackAndFail(SqlDatabase::errorText(q.lastError()));
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec()) rollbackAndFail(SqlDatabase::errorText(q.lastError()));
        if (q.numRowsAffected() != 1) {
            q.finish();
            conn.rollback();
            QStringList names;
            for (int i : columns)
                names << delta.fields.at(i).name;
            throw EUpdateConflict(msg::updateConflict(), e, names,
                                  currentRows(db, table, delta, entry, columns));
        }
    }

    if (!delta.transactionId.isEmpty()) {
        QSqlQuery mark(conn);
        mark.prepare(QStringLiteral("INSERT INTO gn_aplic (ide_tran, fec_tran) VALUES (?, ?)"));
        mark.bindValue(0, delta.transactionId);
        mark.bindValue(1, drv.bindValue(TFieldType::ftDateTime, QDateTime::currentDateTime()));
        if (!mark.exec()) rollbackAndFail(SqlDatabase::errorText(mark.lastError()));
    }
    if (!conn.commit()) {
        const QString why = SqlDatabase::errorText(conn.lastError());
        if (db.checkLost()) throw ECommitUnknown(msg::commitUnknown());
        conn.rollback();
        fail(why);
    }
}

} // namespace vxl
