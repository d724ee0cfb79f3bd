/*
 * Writes and reads the audit trail of nm_movto. On SQLite, triggers built here put one nm_hmovt
 * row, with the JSON before and after, for each insert, update or delete; a session's temporary
 * tables then supply the user and the open operation that those triggers cannot see. The readers
 * walk the trail by matching one row's val_nuev with the next one's val_ante, so both sides must
 * produce identical text. The statement builders only return SQL and depend on order:
 * sqliteAuditStatements first, then sqliteOperationStatements, then the chain's statements,
 * because each later step replaces the guard trigger with one that knows the new columns.
 */
#include "VNmMovtoAudit.h"
#include "VNmMovtoChain.h"

#include "platform/sql/SqlCursor.h"
#include "platform/rtl/RtlConsts.h"

#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>

namespace VNmMovto
{

namespace
{

const char *const kMovements = "nm_movto";
const char *const kTrail = "nm_hmovt";
// Pasted between single quotes into the RAISE calls of the guard triggers, so a single quote in
// this text would have to be doubled. It holds an accent, hence fromUtf8 where it is used.
const char *const kImmutable = "Las filas de auditoría no se pueden modificar ni borrar.";

QStringList movementColumns(vxl::SqlDatabase &db)
{
    return db.driver().columnNames(db.connection(), QStringLiteral("nm_movto"));
}

// The row as JSON text; row is the row's name in the statement (NEW, OLD, an alias). The
// triggers and the history read it through this one expression.
QString rowJson(vxl::SqlDatabase &db, const QString &row, const QStringList &columns)
{
    return db.driver().rowAsJson(row, columns);
}

// Read as the providers read rows, so that every text comes as it was written.
QVector<QVector<QVariant>> readValues(QSqlQuery &q, int columns, int limit)
{
    // Each column is asked for as ftUnknown, so a caller that needs a definite type converts the
    // value afterwards, as trailOperation does with its date.
    QVector<QVector<QVariant>> values;
    vxl::sqlReadRows(q, QVector<vxl::TFieldType>(columns, vxl::TFieldType::ftUnknown), limit,
                     values);
    return values;
}

// Expects a statement whose select list is exactly that of trailColumns: the 8 here is its seven
// fixed columns plus the operation. A query with more columns has to call readValues itself, as
// deletedMovements does.
AuditRows readRows(QSqlQuery &q, int limit)
{
    AuditRows rows;
    for (const QVector<QVariant> &values : readValues(q, 8, limit))
        rows << QVariant(QVariantList(values.cbegin(), values.cend()));
    return rows;
}

// Must be called while q still holds the failed statement, since preparing or running another one
// on it replaces lastError.
[[noreturn]] void fail(const QSqlQuery &q)
{
    throw vxl::EDatabaseError(vxl::SqlDatabase::errorText(q.lastError()));
}

// The columns of AuditRows, each after `table` ("h." say) when given.
QString trailColumns(vxl::SqlDatabase &db, const QString &table = QString())
{
    QStringList columns{QStringLiteral("ide_audi"), QStringLiteral("fec_audi"),
                        QStringLiteral("tip_oper"), QStringLiteral("cod_usua"),
                        QStringLiteral("nom_logi"), QStringLiteral("val_ante"),
                        QStringLiteral("val_nuev")};
    // The operation is added before the prefix loop because it is a real column, and becomes
    // "h.ide_oper" like the others.
    if (hasTrailOperations(db)) columns << QStringLiteral("ide_oper");
    for (QString &c : columns)
        c.prepend(table);
    // Without operations a literal NULL takes the eighth place, so readers can rely on the same
    // positions in either kind of database. It is added after the loop because "h.NULL" would not
    // be valid SQL.
    if (!hasTrailOperations(db)) columns << QStringLiteral("NULL");
    return columns.join(QStringLiteral(", "));
}

const char *const kOperations = "nm_hoper";

} // namespace

bool hasAuditTrail(vxl::SqlDatabase &db)
{
    return db.tableColumns(QString::fromLatin1(kTrail)) != nullptr;
}

// Both halves are needed: the column that marks a trail row and the table that describes the
// operation. A database with only one of them counts as having none, and the functions that use
// operations then return an empty result or do nothing.
bool hasTrailOperations(vxl::SqlDatabase &db)
{
    const QHash<QString, vxl::TColumnType> *trail = db.tableColumns(QString::fromLatin1(kTrail));
    return trail && trail->contains(QStringLiteral("ide_oper")) &&
           db.tableColumns(QString::fromLatin1(kOperations));
}

// Can be run again on a file that is already partly prepared: the table and the column are added
// only if absent, and the rest uses IF NOT EXISTS or drops first. The update guard is dropped and
// rebuilt because its condition must name ide_oper. That guard does not mention the chain's hash
// columns, so sqliteChainStatements, which builds the guard that does, has to run after this one.
QStringList sqliteOperationStatements(vxl::SqlDatabase &db)
{
    QStringList sql;
    if (!db.tableColumns(QString::fromLatin1(kOperations)))
        sql << QStringLiteral("CREATE TABLE nm_hoper (ide_oper INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "cod_empr SMALLINT NOT NULL, cla_oper VARCHAR(10) NOT NULL, "
                              "des_oper TEXT, ref_audi BIGINT, cod_usua VARCHAR(8), nom_logi "
                              "VARCHAR(63), fec_oper TIMESTAMP NOT NULL)");
    const QHash<QString, vxl::TColumnType> *trail = db.tableColumns(QString::fromLatin1(kTrail));
    // With no trail there is nothing to index or guard, so the list holds at most the creation of
    // nm_hoper.
    if (!trail) return sql;
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding the column twice would fail, so the
    // check is made here.
    if (!trail->contains(QStringLiteral("ide_oper")))
        sql << QStringLiteral("ALTER TABLE nm_hmovt ADD COLUMN ide_oper BIGINT");
    const QString raise =
        QStringLiteral("SELECT RAISE(ABORT, '%1');").arg(QString::fromUtf8(kImmutable));
    // The changes allowed: the user and the operation of a row written without them, each given
    // once by the session that wrote it.
    sql << QStringLiteral("CREATE INDEX IF NOT EXISTS nm_hmovt_ideo ON nm_hmovt (cod_empr, "
                          "ide_oper) WHERE ide_oper IS NOT NULL")
        << QStringLiteral("DROP TRIGGER IF EXISTS nm_hmovt_sin_cambios")
        << QStringLiteral("CREATE TRIGGER nm_hmovt_sin_cambios BEFORE UPDATE ON nm_hmovt WHEN NOT "
                          "(NEW.ide_audi = OLD.ide_audi AND NEW.cod_empr IS OLD.cod_empr AND "
                          "NEW.fec_audi IS OLD.fec_audi AND NEW.tip_oper IS OLD.tip_oper AND "
                          "NEW.nom_logi IS OLD.nom_logi AND NEW.val_ante IS OLD.val_ante AND "
                          "NEW.val_nuev IS OLD.val_nuev AND (NEW.cod_usua IS OLD.cod_usua OR "
                          "OLD.cod_usua IS NULL) AND (NEW.ide_oper IS OLD.ide_oper OR "
                          "OLD.ide_oper IS NULL)) BEGIN ") +
               raise + QStringLiteral(" END")
        << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_hoper_sin_cambios BEFORE UPDATE ON "
                          "nm_hoper BEGIN ") +
               raise + QStringLiteral(" END")
        << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_hoper_sin_bajas BEFORE DELETE ON "
                          "nm_hoper BEGIN ") +
               raise + QStringLiteral(" END");
    return sql;
}

qlonglong openTrailOperation(vxl::SqlDatabase &db, int company, const vxl::TApplyOperation &op)
{
    static const QRegularExpression kind(QStringLiteral("^[A-Z]{1,10}$"));
    // Checked before looking for operations, so a bad kind fails in the same way on a database
    // that records none.
    if (!kind.match(op.kind).hasMatch())
        throw vxl::EDatabaseError(QStringLiteral("Clase de operación no válida: %1.").arg(op.kind));
    if (!hasTrailOperations(db)) return 0;
    QSqlQuery q(db.connection());
    // Zero or a negative reference means none and is stored as NULL. A restoration passes the
    // ide_audi of the deletion it undoes, which is what deletedMovements looks up in ref_audi.
    const QVariant reference = op.reference > 0 ? QVariant(op.reference) : QVariant();
    // A shared database opens it through its owner's function.
    if (db.driver().authenticatesUsers()) {
        // The casts fix the parameter types, so that PostgreSQL can match the function's signature
        // whatever type the driver binds.
        q.prepare(QStringLiteral("SELECT gn_abre_operacion(CAST(? AS SMALLINT), ?, ?, "
                                 "CAST(? AS BIGINT))"));
        q.addBindValue(company);
        q.addBindValue(op.kind);
        q.addBindValue(op.detail);
        q.addBindValue(reference);
        if (!q.exec() || !q.next()) fail(q);
        return q.value(0).toLongLong();
    }
    // A session's own table, seen only by its own trigger: the file's triggers cannot see it,
    // and another process's session never writes under this operation.
    QStringList session = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS vx_oper (ide_oper INTEGER, cod_empr SMALLINT)"),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS vx_sesion (cod_usua VARCHAR(8))"),
        QStringLiteral("DELETE FROM temp.vx_oper")};
    // A trail with its chain is completed by the session's seal, which gives the operation too.
    if (!hasAuditChain(db))
        session << QStringLiteral(
            "CREATE TEMP TRIGGER IF NOT EXISTS vx_sesion_oper AFTER INSERT ON main.nm_hmovt WHEN "
            "NEW.ide_oper IS NULL AND EXISTS (SELECT 1 FROM vx_oper o JOIN main.nm_hoper h ON "
            "h.ide_oper = o.ide_oper WHERE h.cod_empr = NEW.cod_empr) BEGIN UPDATE nm_hmovt SET "
            "ide_oper = (SELECT ide_oper FROM vx_oper) WHERE ide_audi = NEW.ide_audi; END");
    // These run before the operation is inserted because that insert reads its user from
    // temp.vx_sesion. An existing vx_sesion keeps its user; one just created is empty and gives
    // NULL. Clearing vx_oper keeps it to one row at most, which the triggers count on when they
    // read it as a single value, and drops an earlier operation that was never closed.
    for (const QString &sql : session)
        if (!q.exec(sql)) fail(q);
    // Two identities are kept: cod_usua is the application user that the session registered, and
    // nom_logi the user of the connection itself.
    q.prepare(QStringLiteral("INSERT INTO nm_hoper (cod_empr, cla_oper, des_oper, ref_audi, "
                             "cod_usua, nom_logi, fec_oper) VALUES (?, ?, ?, ?, (SELECT cod_usua "
                             "FROM temp.vx_sesion), ?, strftime('%Y-%m-%d %H:%M:%f', 'now', "
                             "'localtime'))"));
    q.addBindValue(company);
    q.addBindValue(op.kind);
    q.addBindValue(op.detail);
    q.addBindValue(reference);
    q.addBindValue(db.params().user);
    if (!q.exec()) fail(q);
    // Read before the next insert, which would replace the connection's last inserted id with that
    // of vx_oper.
    const qlonglong id = q.lastInsertId().toLongLong();
    // With its company, so that the trail's seal reads it without looking the operation up.
    q.prepare(QStringLiteral("INSERT INTO temp.vx_oper (ide_oper, cod_empr) VALUES (?, ?)"));
    q.addBindValue(id);
    q.addBindValue(company);
    // From here on the session's trigger stamps the rows it writes for this company. A row of
    // another company stays without an operation: with (7, 1) in vx_oper, a row of company 2 keeps
    // ide_oper NULL.
    if (!q.exec()) fail(q);
    return id;
}

void closeTrailOperation(vxl::SqlDatabase &db)
{
    if (!hasTrailOperations(db)) return;
    QSqlQuery q(db.connection());
    // On PostgreSQL the third argument limits the setting to the current transaction. On SQLite
    // the delete runs only if sqlite_temp_master lists vx_oper, since a session that never opened
    // an operation may not have the table; in that case there is nothing to close and it counts as
    // done.
    const bool done =
        db.driver().authenticatesUsers()
            ? q.exec(QStringLiteral("SELECT set_config('vorlix.operacion', '', true)"))
            : (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_temp_master WHERE name = 'vx_oper'")) ||
               !q.next() || q.exec(QStringLiteral("DELETE FROM temp.vx_oper")));
    if (!done) fail(q);
}

TrailOperation trailOperation(vxl::SqlDatabase &db, qlonglong id)
{
    TrailOperation op;
    if (!hasTrailOperations(db)) return op;
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT ide_oper, cod_empr, cla_oper, des_oper, ref_audi, cod_usua, "
                             "nom_logi, fec_oper FROM nm_hoper WHERE ide_oper = ?"));
    q.addBindValue(id);
    if (!q.exec()) fail(q);
    const QVector<QVector<QVariant>> rows = readValues(q, 8, 1);
    // An unknown id gives the default operation, whose id 0 is how callers recognise that there is
    // none.
    if (rows.isEmpty()) return op;
    const QVector<QVariant> &r = rows.first();
    op.id = r.at(0).toLongLong();
    op.company = r.at(1).toInt();
    op.kind = r.at(2).toString();
    op.detail = r.at(3).toString();
    // A NULL reference becomes 0 here, the reverse of what openTrailOperation does when it stores
    // one.
    op.reference = r.at(4).toLongLong();
    op.user = r.at(5).toString();
    op.login = r.at(6).toString();
    op.when = vxl::convertValue(vxl::TFieldType::ftDateTime, r.at(7)).toDateTime();
    return op;
}

QStringList sqliteAuditStatements(vxl::SqlDatabase &db)
{
    // The column list is fixed in the trigger text when the statements are built, while
    // movementHistory asks for it at each call. Both must yield the same columns in the same
    // order; otherwise the JSON of the current row no longer equals any val_nuev and the history
    // comes back empty. A change to the columns of nm_movto therefore means rebuilding these
    // triggers.
    const QStringList columns = movementColumns(db);
    const QString now = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')");
    const QString insert = QStringLiteral("INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, "
                                          "cod_usua, val_ante, val_nuev) VALUES ");
    const QString raise =
        QStringLiteral("SELECT RAISE(ABORT, '%1');").arg(QString::fromUtf8(kImmutable));
    // The table comes first because the indexes and triggers name it. An insert 'A' leaves
    // val_ante NULL, an update 'M' fills both sides and a deletion 'B' leaves val_nuev NULL; the
    // walks along the trail use these types and NULLs to know where to stop.
    return {
        QStringLiteral("CREATE TABLE nm_hmovt (ide_audi INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "cod_empr SMALLINT NOT NULL, fec_audi TIMESTAMP NOT NULL, tip_oper "
                       "VARCHAR(1) NOT NULL, cod_usua VARCHAR(8), nom_logi VARCHAR(63), val_ante "
                       "TEXT, val_nuev TEXT)"),
        QStringLiteral("CREATE INDEX nm_hmovt_nuev ON nm_hmovt (cod_empr, val_nuev)"),
        QStringLiteral("CREATE INDEX nm_hmovt_oper ON nm_hmovt (cod_empr, tip_oper, ide_audi)"),
        QStringLiteral("CREATE TRIGGER nm_movto_audita_altas AFTER INSERT ON nm_movto BEGIN ") +
            insert + QStringLiteral("(NEW.cod_empr, ") + now +
            QStringLiteral(", 'A', NEW.act_usua, NULL, ") +
            rowJson(db, QStringLiteral("NEW"), columns) + QStringLiteral("); END"),
        QStringLiteral("CREATE TRIGGER nm_movto_audita_cambios AFTER UPDATE ON nm_movto BEGIN ") +
            insert + QStringLiteral("(NEW.cod_empr, ") + now +
            QStringLiteral(", 'M', NEW.act_usua, ") + rowJson(db, QStringLiteral("OLD"), columns) +
            QStringLiteral(", ") + rowJson(db, QStringLiteral("NEW"), columns) +
            QStringLiteral("); END"),
        QStringLiteral("CREATE TRIGGER nm_movto_audita_bajas AFTER DELETE ON nm_movto BEGIN ") +
            insert + QStringLiteral("(OLD.cod_empr, ") + now + QStringLiteral(", 'B', NULL, ") +
            rowJson(db, QStringLiteral("OLD"), columns) + QStringLiteral(", NULL); END"),
        // The one change allowed: the user of a row written without one, given once.
        QStringLiteral("CREATE TRIGGER nm_hmovt_sin_cambios BEFORE UPDATE ON nm_hmovt WHEN NOT "
                       "(OLD.cod_usua IS NULL AND NEW.cod_usua IS NOT NULL AND NEW.ide_audi = "
                       "OLD.ide_audi AND NEW.cod_empr IS OLD.cod_empr AND NEW.fec_audi IS "
                       "OLD.fec_audi AND NEW.tip_oper IS OLD.tip_oper AND NEW.nom_logi IS "
                       "OLD.nom_logi AND NEW.val_ante IS OLD.val_ante AND NEW.val_nuev IS "
                       "OLD.val_nuev) BEGIN ") +
            raise + QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER nm_hmovt_sin_bajas BEFORE DELETE ON nm_hmovt BEGIN ") +
            raise + QStringLiteral(" END"),
    };
}

// The delete before the insert leaves exactly one user in vx_sesion even if the connection runs
// these statements again, and the triggers read that table as a single value.
QVector<vxl::SqlDatabase::SessionStatement> sqliteSessionStatements(vxl::SqlDatabase &db,
                                                                    const QString &user)
{
    // Temporary, so that every session of a file shared by several processes has its own; a
    // trigger of the file itself cannot see a session's temporary tables, so the session's own
    // trigger completes the row the file's trigger wrote.
    QVector<vxl::SqlDatabase::SessionStatement> sql = {
        {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS vx_sesion (cod_usua VARCHAR(8))"), {}},
        {QStringLiteral("DELETE FROM temp.vx_sesion"), {}},
        {QStringLiteral("INSERT INTO temp.vx_sesion (cod_usua) VALUES (?)"), {user}},
    };
    // The two ways exclude each other. The sealing trigger writes the completed row itself,
    // because the chain's guard lets no one set a hash later, so user and operation must be known
    // before the insert. It reads vx_oper on each row, so that table has to exist even when no
    // operation is ever opened.
    if (hasAuditChain(db)) {
        // One trigger completes the row and seals it (see VNmMovtoChain.h).
        sql << vxl::SqlDatabase::SessionStatement{
                   QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS vx_oper (ide_oper INTEGER, cod_empr SMALLINT)"), {}}
            << vxl::SqlDatabase::SessionStatement{sqliteSealTrigger(), {}};
        return sql;
    }
    // The update passes the trail's guard because the old user is NULL and nothing else changes.
    // Inserts and updates that carry act_usua do not fire it.
    sql << vxl::SqlDatabase::SessionStatement{
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS vx_sesion_bajas AFTER INSERT ON "
                       "main.nm_hmovt WHEN NEW.cod_usua IS NULL BEGIN UPDATE nm_hmovt SET "
                       "cod_usua = (SELECT cod_usua FROM vx_sesion) WHERE ide_audi = "
                       "NEW.ide_audi; END"),
        {}};
    return sql;
}

namespace
{

// The conditions that the movement whose column `name` is expression(name) holds the values
// given by field name: only the table's own columns reach the text, pictures are never
// compared, and every value is bound. False when nothing could be compared.
bool sameMovement(vxl::SqlDatabase &db, const std::function<QString(const QString &)> &expression,
                  const QStringList &fields, const QVariantList &values, QStringList &where,
                  QVector<QVariant> &bound)
{
    const QHash<QString, vxl::TColumnType> *columns =
        db.tableColumns(QString::fromLatin1(kMovements));
    if (!columns) return false;
    const vxl::SqlDriver &driver = db.driver();
    // Stops at the shorter of the two lists, so a field without a value is not compared.
    for (int i = 0; i < fields.size() && i < values.size(); ++i) {
        const QString name = fields.at(i).toLower();
        const auto it = columns->constFind(name);
        // A name that is unknown, not a plain identifier or a picture is left out rather than
        // rejected, which makes the match wider, not empty.
        if (!vxl::isSqlIdentifier(name) || it == columns->constEnd() ||
            it->type == vxl::TFieldType::ftBlob)
            continue;
        // NULL needs its own test because "= NULL" is never true in SQL. It takes no parameter, so
        // nothing is bound and the values stay in step with the marks: a=5, b=NULL gives two
        // conditions but one bound value.
        if (vxl::isNullValue(values.at(i))) {
            where << QStringLiteral("%1 IS NULL").arg(expression(name));
        } else {
            where << driver.equalsParam(expression(name), it->type);
            bound << driver.bindValue(it->type, values.at(i));
        }
    }
    // The caller must not run its query on false, as it would have no condition to tell one
    // movement from another.
    return !where.isEmpty();
}

} // namespace

AuditRows movementHistory(vxl::SqlDatabase &db, int company, const QStringList &fields,
                          const QVariantList &values)
{
    if (!hasAuditTrail(db)) return {};
    QStringList where;
    QVector<QVariant> bound;
    if (!sameMovement(
            db, [](const QString &name) { return QStringLiteral("m.") + name; }, fields, values,
            where, bound))
        return {};

    QSqlQuery current(db.connection());
    // The current row is turned into JSON by the database with the triggers' own expression, since
    // text built on this side could differ in spacing or number format and match nothing.
    current.prepare(QStringLiteral("SELECT %1 FROM nm_movto m WHERE %2 LIMIT 1")
                        .arg(rowJson(db, QStringLiteral("m"), movementColumns(db)),
                             where.join(QStringLiteral(" AND "))));
    for (int i = 0; i < bound.size(); ++i)
        current.bindValue(i, bound.at(i));
    if (!current.exec()) fail(current);
    const QVector<QVector<QVariant>> now = readValues(current, 1, 1);
    // No current row holds these values, because it was changed or deleted since they were read,
    // so there is no starting text to follow back.
    if (now.isEmpty()) return {};
    QString json = now.first().first().toString();

    // Back along the trail: the row that wrote these values, then the one that wrote the values
    // it replaced, until the insert or the trail's start.
    QSqlQuery step(db.connection());
    // The bound on ide_audi makes each step go strictly back. If row 10 inserts X, row 14 changes
    // X to Y and row 20 changes Y to X, the walk gives 20, 14, 10; without the bound, the search
    // for X after row 14 would find row 20 again and go round.
    step.prepare(QStringLiteral("SELECT %1 FROM nm_hmovt WHERE cod_empr = ? AND val_nuev = ? AND "
                                "ide_audi < ? ORDER BY ide_audi DESC LIMIT 1")
                     .arg(trailColumns(db)));
    AuditRows history;
    qlonglong before = std::numeric_limits<qlonglong>::max();
    // The cap keeps a very long trail from growing the list without end; the result is then cut at
    // its oldest part.
    while (history.size() < 10000) {
        step.bindValue(0, company);
        step.bindValue(1, json);
        step.bindValue(2, before);
        if (!step.exec()) fail(step);
        const AuditRows found = readRows(step, 1);
        // Resets the statement, so that it can be bound and run again in the next round.
        step.finish();
        if (found.isEmpty()) break;
        const QVariantList row = found.first().toList();
        history << found.first();
        // An insert has nothing before it, and a row without val_ante gives no text to look for.
        if (row.at(2).toString() != u"M" || row.at(5).isNull()) break;
        before = row.at(0).toLongLong();
        json = row.at(5).toString();
    }
    return history;
}

// Goes the opposite way to movementHistory: it starts from values that may no longer be in the
// table and follows val_nuev to the next val_ante. Holding X, with row 14 changing X to Y, row 20
// Y to Z and row 25 deleting Z, the result is 14, 20, 25.
AuditRows changesAfter(vxl::SqlDatabase &db, int company, const QStringList &fields,
                       const QVariantList &values)
{
    if (!hasAuditTrail(db)) return {};
    // The values before each change, as the movement's columns: the JSON read back into a row of
    // the table where the engine does that (PostgreSQL), else each value as the trigger wrote it.
    const vxl::SqlDriver &driver = db.driver();
    QStringList where;
    // The company goes in first because its mark precedes the conditions that sameMovement adds,
    // and values are bound by position.
    QVector<QVariant> bound{company};
    if (!sameMovement(
            db,
            [&driver](const QString &name) {
                return driver.jsonValue(QStringLiteral("h.val_ante"), QStringLiteral("m"), name);
            },
            fields, values, where, bound))
        return {};
    const QString columns = trailColumns(db, QStringLiteral("h."));
    QSqlQuery first(db.connection());
    // Inserts are left out, as they have no earlier values to compare. When the movement held
    // these values more than once, the descending order takes the last time, so changes from an
    // earlier round are not reported.
    first.prepare(QStringLiteral("SELECT %1 FROM nm_hmovt h %2 WHERE h.cod_empr = ? AND "
                                 "h.tip_oper IN ('M', 'B') AND %3 ORDER BY h.ide_audi DESC LIMIT 1")
                      .arg(columns,
                           driver.jsonAsRow(QStringLiteral("h.val_ante"),
                                            QStringLiteral("nm_movto"), QStringLiteral("m")),
                           where.join(QStringLiteral(" AND "))));
    for (int i = 0; i < bound.size(); ++i)
        first.bindValue(i, bound.at(i));
    if (!first.exec()) fail(first);
    AuditRows changes = readRows(first, 1);
    first.finish();

    // On along the trail: the change that replaced the values the last one wrote, until a
    // deletion or the latest change.
    QSqlQuery step(db.connection());
    // Ascending order takes the nearest later change, and the bound on ide_audi keeps the walk
    // moving forward when values repeat.
    step.prepare(QStringLiteral("SELECT %1 FROM nm_hmovt WHERE cod_empr = ? AND val_ante = ? AND "
                                "ide_audi > ? ORDER BY ide_audi LIMIT 1")
                     .arg(trailColumns(db)));
    while (!changes.isEmpty() && changes.size() < 10000) {
        const QVariantList last = changes.last().toList();
        // After a deletion there is no val_nuev to follow.
        if (last.at(2).toString() != u"M") break;
        step.bindValue(0, company);
        step.bindValue(1, last.at(6));
        step.bindValue(2, last.at(0));
        if (!step.exec()) fail(step);
        const AuditRows found = readRows(step, 1);
        step.finish();
        if (found.isEmpty()) break;
        changes << found.first();
    }
    return changes;
}

AuditRows deletedMovements(vxl::SqlDatabase &db, int company, int limit)
{
    if (!hasAuditTrail(db)) return {};
    // Each deletion says, last, whether a restoration of it is on record already.
    const QString restored =
        hasTrailOperations(db)
            // A restoration is one only when it inserted the row again.
            ? QStringLiteral("(SELECT MAX(o.ide_oper) FROM nm_hoper o WHERE o.cod_empr = "
                             "h.cod_empr AND o.cla_oper = 'RESTAURA' AND o.ref_audi = h.ide_audi "
                             "AND EXISTS (SELECT 1 FROM nm_hmovt r WHERE r.cod_empr = o.cod_empr "
                             "AND r.ide_oper = o.ide_oper AND r.tip_oper = 'A'))")
            : QStringLiteral("NULL");
    QSqlQuery q(db.connection());
    // The first arg call fills %1 and %2 together and the second fills %3. The limit is an int
    // written into the text, so only the company is bound.
    q.prepare(QStringLiteral("SELECT %1, %2 FROM nm_hmovt h WHERE h.cod_empr = ? AND h.tip_oper = "
                             "'B' ORDER BY h.ide_audi DESC LIMIT %3")
                  .arg(trailColumns(db, QStringLiteral("h.")), restored)
                  .arg(limit));
    q.bindValue(0, company);
    if (!q.exec()) fail(q);
    AuditRows rows;
    // Nine columns are read here, the eight of trailColumns and the restoring operation. That one
    // is the highest id when a deletion was restored more than once, and NULL when the operation
    // wrote no insert.
    for (const QVector<QVariant> &values : readValues(q, 9, limit))
        rows << QVariant(QVariantList(values.cbegin(), values.cend()));
    return rows;
}

} // namespace VNmMovto
