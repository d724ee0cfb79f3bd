#include "SqlProvider.h"
#include "../rtl/RtlConsts.h"
#include "../rtl/Unicode.h"
#include "SqlCursor.h"
#include "SqlResolver.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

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
        if (const UnstorableText bad = unstorableText(commandText))
            throw EDatabaseError(msg::unstorableValue().arg(
                QStringLiteral("El texto de la consulta de %1").arg(m_name), bad.what()));
        if (m_parsed.size() >= 256) m_parsed.clear(); // bounded, as the statement cache is
        it = m_parsed.insert(commandText, parsePlaceholders(commandText));
    }
    return it.value();
}

QVector<QVariant> SqlProvider::boundValues(const ParsedStatement &st, const TParams &params,
                                           const SqlDriver &driver) const
{
    QVector<QVariant> values;
    values.reserve(st.names.size());
    for (const QString &name : st.names) {
        const TParam *p = params.FindParam(name);
        if (!p) throw EDatabaseError(msg::paramNoValue().arg(m_name, name));
        values << driver.bindValue(p->DataType(), p->Value(),
                                   QStringLiteral("El parámetro '%1'").arg(name));
    }
    return values;
}

void SqlProvider::bindParams(QSqlQuery &q, const ParsedStatement &st, const TParams &params,
                             const SqlDriver &driver) const
{
    const QVector<QVariant> values = boundValues(st, params, driver);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
}

QPair<QString, QVector<QVariant>>
SqlProvider::boundStatement(SqlDatabase &db, const QString &commandText, const TParams &params)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    return {st.sql, boundValues(st, params, db.driver())};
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
        const QSqlError error = q.lastError();
        q.finish();
        db.raise(error, SqlAction::Read, m_name);
    }
    describe(db, q.record(), packet, types);
}

// A value as a quoted literal in brackets, escaped by the driver: the server gives it the type
// its place asks for, as it did a prepared statement's placeholder ('5' compares with a text
// column as with a number one), and no neighbouring sign can join it (x-(-5), not x--5).
static QString literal(const QVariant &v, const QSqlDriver &driver)
{
    if (isNullValue(v)) return QStringLiteral("(NULL)");
    QSqlField f;
    switch (v.typeId()) {
    case QMetaType::QByteArray: // the driver's bytea literal, quoted already
        f.setMetaType(v.metaType());
        f.setValue(v);
        return u'(' + driver.formatValue(f) + u')';
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool: {
        QSqlField number;
        number.setMetaType(v.metaType());
        number.setValue(v);
        f.setMetaType(QMetaType::fromType<QString>());
        f.setValue(driver.formatValue(number));
        break;
    }
    default: // texts, and anything else as its text: never written in unquoted
        f.setMetaType(QMetaType::fromType<QString>());
        f.setValue(v.toString());
        break;
    }
    return u'(' + driver.formatValue(f) + u')';
}

void SqlProvider::runWithLiterals(SqlDatabase &db, QSqlQuery &q, const ParsedStatement &st,
                                  const TParams &params, TDataPacket &packet,
                                  QVector<TFieldType> &types)
{
    const QVector<QVariant> values = boundValues(st, params, db.driver());
    const QSqlDriver &driver = *q.driver();
    if (!q.exec(withPlaceholders(st.sql, int(values.size()),
                                 [&](int i) { return literal(values.at(i), driver); }))) {
        const QSqlError error = q.lastError();
        q.finish();
        db.raise(error, SqlAction::Read, m_name);
    }
    describe(db, q.record(), packet, types);
}

void SqlProvider::describe(SqlDatabase &db, const QSqlRecord &rec, TDataPacket &packet,
                           QVector<TFieldType> &types) const
{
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
    if (db.driver().engine() == SqlDriver::PostgreSQL) {
        TDataPacket packet;
        QVector<TFieldType> types;
        const QVector<QVariant> values = boundValues(st, params, db.driver());
        try {
            if (db.readStreamed(
                    st.sql, values,
                    [&](const QSqlRecord &rec) {
                        describe(db, rec, packet, types);
                        return types;
                    },
                    packet))
                return packet;
        } catch (const ESqlFailure &) {
            throw;
        } catch (const EDatabaseError &e) {
            fail(e.message());
        }
    }
    QSqlQuery *prepared = nullptr;
    try {
        prepared = &db.prepared(st.sql);
    } catch (const ESqlFailure &) {
        throw;
    } catch (const EDatabaseError &e) {
        fail(e.message());
    }
    QSqlQuery &q = *prepared;
    TDataPacket packet;
    QVector<TFieldType> types;
    run(db, q, st, params, packet, types);
    try {
        while (sqlReadRows(q, types, 4096, packet.rows)) {
        }
    } catch (const ESqlReadError &e) {
        q.finish();
        db.raise(e.error(), SqlAction::Read, m_name);
    }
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
    for (int attempt = 0;; ++attempt) {
        auto c = std::make_unique<SqlRowCursor>(db);
        try {
            TDataPacket packet;
            if (db.driver().engine() == SqlDriver::PostgreSQL) {
                // The PostgreSQL driver streams the rows of a statement run as text, one at a
                // time; those of a prepared one it reads whole before handing out the first.
                runWithLiterals(db, c->query(), st, params, packet, c->types);
            } else {
                if (!c->query().prepare(st.sql)) c->raise(c->query().lastError(), m_name);
                run(db, c->query(), st, params, packet, c->types);
            }
            try {
                packet.rows = c->read(std::max(1, packetRecords));
            } catch (const ESqlFailure &) {
                throw;
            } catch (const EDatabaseError &e) {
                fail(e.message());
            }
            packet.eof = c->atEnd();
            cursor = packet.eof ? nullptr : std::move(c);
            return packet;
        } catch (const EDatabaseError &) {
            // A kept connection may have died with its server since (and the others kept with
            // it): a read is safe to repeat once on a new one. Any other failure stands.
            if (!c->reused() || attempt > 0 || c->alive()) throw;
            db.spares().clear();
        }
    }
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

void SqlProvider::setAppliedTable(const QString &table)
{
    if (!table.isEmpty() && !isSqlIdentifier(table))
        throw EDatabaseError(msg::invalidTableName().arg(table));
    m_appliedTable = table;
}

void SqlProvider::setRowDeleter(const QString &function)
{
    if (!function.isEmpty() && !isSqlIdentifier(function))
        throw EDatabaseError(msg::invalidTableName().arg(function));
    m_rowDeleter = function;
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

    // A deadlock or serialisation failure rolled everything back: the same apply may run again.
    for (int attempt = 1;; ++attempt) {
        try {
            applyOnce(db, table, delta, columns);
            return;
        } catch (const EApplyContention &) {
            if (attempt >= kApplyAttempts) throw;
            QThread::msleep(20 * attempt + QRandomGenerator::global()->bounded(20));
        }
    }
}

void SqlProvider::applyOnce(SqlDatabase &db, const QString &table, const TDelta &delta,
                            const QVector<int> &columns)
{
    SqlTransaction tx(db, m_name);
    if (!delta.transactionId.isEmpty() && !m_appliedTable.isEmpty()) {
        // Recorded first, in the same transaction: a conflict rolls the record back with the
        // rows, and an apply committed by an earlier attempt whose answer was lost finds its id
        // taken and writes nothing. A resend that meets the first one still running waits for
        // it on the key's lock, so the two never both write.
        const QVector<QVariant> mark{
            delta.transactionId,
            db.driver().bindValue(TFieldType::ftDateTime, QDateTime::currentDateTime())};
        if (tx.run(db.driver().markApplied(m_appliedTable), mark).numRowsAffected() == 0) return;
    }

    SqlResolver resolver(tx, db.driver(), table, delta, columns);
    resolver.setRowDeleter(m_rowDeleter);
    for (int e = 0; e < delta.entries.size(); ++e) {
        const TDeltaEntry &entry = delta.entries.at(e);
        int written = 0;
        switch (entry.kind) {
        case TDeltaEntry::Insert:
            written = resolver.insertRow(entry);
            break;
        case TDeltaEntry::Modify:
            written = resolver.updateRow(entry);
            break;
        case TDeltaEntry::Delete:
            written = resolver.deleteRow(entry);
            break;
        }
        if (written != 1) {
            tx.rollback();
            throw EUpdateConflict(msg::updateConflict(), e, resolver.fieldNames(),
                                  resolver.serverRows(db, entry));
        }
    }

    tx.commit();
}

} // namespace vxl
