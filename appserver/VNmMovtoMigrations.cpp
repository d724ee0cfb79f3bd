#include "VNmMovtoMigrations.h"
#include "VNmMovtoAudit.h"
#include "VNmMovtoChain.h"
#include "platform/rtl/RtlConsts.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>

namespace VNmMovto
{

namespace
{

const char *const kVersions = "gn_versi";

bool hasIndex(vxl::SqlDatabase &db, const QString &name)
{
    return db.driver().hasIndex(db.connection(), name);
}

// 1: the trail of the movements. On a shared database the access script makes it, with the rules.
QStringList movementTrail(vxl::SqlDatabase &db)
{
    if (db.driver().authenticatesUsers() || hasAuditTrail(db)) return {};
    return sqliteAuditStatements(db);
}

// 2: the window's totals (count, debits and credits of a company) read an index of their own
// instead of looking every row up from another.
QStringList totalsIndex(vxl::SqlDatabase &db)
{
    if (hasIndex(db, QStringLiteral("nm_movto_tota"))) return {};
    return {QStringLiteral("CREATE INDEX nm_movto_tota ON nm_movto (cod_empr, nat_tran, val_tran)")};
}

// 3: closed periods. A company's movements dated on or before its closing day cannot be
// inserted, changed or deleted, by the module or any other client: a trigger of the database
// refuses them, unless an administrator opened an exception for that user, those days and until
// a time. The exceptions are kept as written, with who opened them, when and why.
QStringList closedPeriods(vxl::SqlDatabase &db)
{
    // The rule is a trigger, in each engine's own language.
    const bool procedures = db.driver().hasProcedures();
    QStringList sql;
    if (!db.tableColumns(QStringLiteral("nm_cierre")))
        sql << QStringLiteral("CREATE TABLE nm_cierre (cod_empr SMALLINT NOT NULL PRIMARY KEY "
                              "REFERENCES gn_empre (cod_empr), fec_cier TIMESTAMP NOT NULL, "
                              "cod_usua VARCHAR(8), act_hora TIMESTAMP)");
    if (!db.tableColumns(QStringLiteral("nm_cierx")))
        sql << QStringLiteral("CREATE TABLE nm_cierx (ide_exce %1, cod_empr SMALLINT NOT NULL "
                              "REFERENCES gn_empre (cod_empr), cod_usua VARCHAR(8) NOT NULL, "
                              "fec_desd TIMESTAMP NOT NULL, fec_hast TIMESTAMP NOT NULL, fec_venc "
                              "TIMESTAMP NOT NULL, des_moti VARCHAR(200) NOT NULL, usu_otor "
                              "VARCHAR(8), fec_otor TIMESTAMP)")
                   .arg(db.driver().identityColumn());
    if (procedures) {
        QSqlQuery q(db.connection());
        const QString schema =
            q.exec(QStringLiteral("SELECT current_schema()")) && q.next() ? q.value(0).toString()
                                                                         : QStringLiteral("public");
        sql << QStringLiteral(
            "CREATE OR REPLACE FUNCTION nm_cierre_revisa(p_empresa SMALLINT, p_fecha TIMESTAMP) "
            "RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER AS $$\n"
            "DECLARE cierre TIMESTAMP;\n"
            "BEGIN\n"
            "    IF p_fecha IS NULL THEN RETURN; END IF;\n"
            "    SELECT c.fec_cier INTO cierre FROM nm_cierre c WHERE c.cod_empr = p_empresa;\n"
            "    IF cierre IS NULL OR CAST(p_fecha AS DATE) > CAST(cierre AS DATE) THEN RETURN; "
            "END IF;\n"
            "    IF EXISTS (SELECT 1 FROM nm_cierx x WHERE x.cod_empr = p_empresa AND x.cod_usua = "
            "(SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user) AND "
            "CAST(p_fecha AS DATE) BETWEEN CAST(x.fec_desd AS DATE) AND CAST(x.fec_hast AS DATE) "
            "AND x.fec_venc > LOCALTIMESTAMP) THEN RETURN; END IF;\n"
            "    RAISE EXCEPTION 'El período de la empresa % está cerrado hasta el %: no se pueden "
            "crear, modificar ni borrar movimientos de esa fecha o anteriores. Pida al "
            "administrador una excepción si debe corregir uno.', p_empresa, "
            "to_char(cierre, 'DD/MM/YYYY') USING ERRCODE = 'VX001';\n"
            "END\n$$");
        sql << QStringLiteral(
            "CREATE OR REPLACE FUNCTION nm_movto_cierre() RETURNS trigger LANGUAGE plpgsql "
            "SECURITY DEFINER AS $$\n"
            "BEGIN\n"
            "    IF TG_OP <> 'INSERT' THEN PERFORM nm_cierre_revisa(OLD.cod_empr, OLD.fec_proc); "
            "END IF;\n"
            "    IF TG_OP <> 'DELETE' THEN PERFORM nm_cierre_revisa(NEW.cod_empr, NEW.fec_proc); "
            "END IF;\n"
            "    IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;\n"
            "    RETURN NEW;\n"
            "END\n$$");
        for (const char *f : {"nm_cierre_revisa(SMALLINT, TIMESTAMP)", "nm_movto_cierre()"})
            sql << QStringLiteral("ALTER FUNCTION %1 SET search_path = \"%2\", pg_temp")
                       .arg(QString::fromLatin1(f), QString(schema).replace(u'"', QStringLiteral("\"\"")));
        // The exceptions stay as written, whoever asks.
        sql << QStringLiteral("CREATE OR REPLACE FUNCTION nm_cierx_inmutable() RETURNS trigger "
                              "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'Las excepciones de "
                              "cierre no se pueden modificar ni borrar.' USING ERRCODE = 'VX002'; "
                              "END $$")
            << QStringLiteral("DROP TRIGGER IF EXISTS nm_cierx_inmutable ON nm_cierx")
            << QStringLiteral("CREATE TRIGGER nm_cierx_inmutable BEFORE UPDATE OR DELETE ON "
                              "nm_cierx FOR EACH ROW EXECUTE FUNCTION nm_cierx_inmutable()");
        sql << QStringLiteral("DROP TRIGGER IF EXISTS nm_movto_cierre ON nm_movto")
            << QStringLiteral("CREATE TRIGGER nm_movto_cierre BEFORE INSERT OR UPDATE OR DELETE ON "
                              "nm_movto FOR EACH ROW EXECUTE FUNCTION nm_movto_cierre()");
        return sql;
    }
    // SQLite: a file trigger sees no session, so a user is the one the row is stamped with (a
    // delete's exception is any of its company covering the day: the file has one user).
    const QString now = QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')");
    const auto closed = [&](const QString &row, bool byUser) {
        return QStringLiteral(
                   "%1.fec_proc IS NOT NULL AND EXISTS (SELECT 1 FROM nm_cierre c WHERE c.cod_empr "
                   "= %1.cod_empr AND date(%1.fec_proc) <= date(c.fec_cier)) AND NOT EXISTS "
                   "(SELECT 1 FROM nm_cierx x WHERE x.cod_empr = %1.cod_empr%2 AND "
                   "date(%1.fec_proc) BETWEEN date(x.fec_desd) AND date(x.fec_hast) AND "
                   "x.fec_venc > %3)")
            .arg(row, byUser ? QStringLiteral(" AND x.cod_usua = NEW.act_usua") : QString(), now);
    };
    const QString raise =
        QStringLiteral("BEGIN SELECT RAISE(ABORT, '%1'); END").arg(QString::fromUtf8(kClosedOnSqlite));
    sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_movto_cierre_altas BEFORE INSERT ON "
                          "nm_movto WHEN %1 %2")
               .arg(closed(QStringLiteral("NEW"), true), raise)
        << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_movto_cierre_cambios BEFORE UPDATE ON "
                          "nm_movto WHEN (%1) OR (%2) %3")
               .arg(closed(QStringLiteral("OLD"), true), closed(QStringLiteral("NEW"), true), raise)
        << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_movto_cierre_bajas BEFORE DELETE ON "
                          "nm_movto WHEN %1 %2")
               .arg(closed(QStringLiteral("OLD"), false), raise);
    // The exceptions stay as written.
    sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_cierx_inmutable BEFORE UPDATE ON "
                          "nm_cierx BEGIN SELECT RAISE(ABORT, 'Las excepciones de cierre no se "
                          "pueden modificar ni borrar.'); END")
        << QStringLiteral("CREATE TRIGGER IF NOT EXISTS nm_cierx_sin_bajas BEFORE DELETE ON "
                          "nm_cierx BEGIN SELECT RAISE(ABORT, 'Las excepciones de cierre no se "
                          "pueden modificar ni borrar.'); END");
    return sql;
}

// 4: operations of the trail: the rows of an apply the user asked for as a whole (a
// restoration, an undo, a reversal, an import) carry it. On PostgreSQL the access script makes
// them, with the rules.
QStringList trailOperations(vxl::SqlDatabase &db)
{
    if (db.driver().authenticatesUsers()) return {};
    return sqliteOperationStatements(db);
}

// 8: the trail's chain: each row sealed with a hash over its content and its company's previous
// row's. On PostgreSQL the access script makes it, with the trigger that seals.
QStringList trailChain(vxl::SqlDatabase &db)
{
    if (db.driver().authenticatesUsers()) return {};
    return sqliteChainStatements(db);
}

// 10: saved queries: a query by example kept under a name, a user's own or (ind_comp = 1) shared
// by an administrator with the whole company. On PostgreSQL users write them only through the
// owner's functions of the access script, which check whose they are.
QStringList savedQueries(vxl::SqlDatabase &db)
{
    if (db.tableColumns(QStringLiteral("nm_consu"))) return {};
    return {QStringLiteral("CREATE TABLE nm_consu (ide_cons %1, cod_empr SMALLINT NOT NULL "
                           "REFERENCES gn_empre (cod_empr), cod_usua VARCHAR(8) NOT NULL, "
                           "nom_cons VARCHAR(60) NOT NULL, ind_comp SMALLINT NOT NULL DEFAULT 0, "
                           "des_cond TEXT NOT NULL, fec_cons TIMESTAMP)")
                .arg(db.driver().identityColumn()),
            QStringLiteral("CREATE UNIQUE INDEX nm_consu_nomb ON nm_consu (cod_empr, ind_comp, "
                           "cod_usua, nom_cons)")};
}

// 12: the Spanish order of texts (vx_es) for the server's ORDER BY of a text column. SQLite
// connections of the module register it themselves; a PostgreSQL database gets it in its schema,
// from ICU where the server has it, else from the operating system's Spanish locale, else the
// database's own order (sorting then differs from the client's only in accents and ñ).
QStringList spanishCollation(vxl::SqlDatabase &db)
{
    return db.driver().collationSetup();
}

void ensureVersionTable(vxl::SqlDatabase &db)
{
    if (db.tableColumns(QString::fromLatin1(kVersions))) return;
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS gn_versi (num_vers INTEGER NOT NULL "
                              "PRIMARY KEY, nom_vers VARCHAR(80) NOT NULL, fec_vers TIMESTAMP)"));
    db.reloadCatalog();
}

} // namespace

QString closedPeriodMessage(int company, const QDate &closedThrough)
{
    return vxl::msg::closedPeriod()
        .arg(company)
        .arg(closedThrough.toString(QStringLiteral("dd/MM/yyyy")));
}

const QVector<Migration> &migrations()
{
    static const QVector<Migration> all = {
        {1, "auditoría de los movimientos", movementTrail},
        {2, "índice de los totales", totalsIndex},
        {3, "cierre de períodos", closedPeriods},
        {4, "operaciones de la auditoría", trailOperations},
        {8, "cadena de la auditoría", trailChain},
        {10, "consultas guardadas", savedQueries},
        {12, "orden español de los textos", spanishCollation},
    };
    return all;
}

QStringList migrationTables()
{
    return {QString::fromLatin1(kVersions), QStringLiteral("nm_cierre"), QStringLiteral("nm_cierx"),
            QStringLiteral("nm_hoper"), QStringLiteral("nm_consu")};
}

int latestSchemaVersion()
{
    return migrations().isEmpty() ? 0 : migrations().constLast().version;
}

int schemaVersion(vxl::SqlDatabase &db)
{
    if (!db.tableColumns(QString::fromLatin1(kVersions))) return 0;
    QSqlQuery q(db.connection());
    return q.exec(QStringLiteral("SELECT MAX(num_vers) FROM gn_versi")) && q.next()
               ? q.value(0).toInt()
               : 0;
}

QStringList migrate(vxl::SqlDatabase &db)
{
    QStringList applied;
    // Each change by its own number: one that arrived after a later-numbered one still applies.
    const auto recorded = [&db](int version) {
        if (!db.tableColumns(QString::fromLatin1(kVersions))) return false;
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT 1 FROM gn_versi WHERE num_vers = ?"));
        q.addBindValue(version);
        return q.exec() && q.next();
    };
    if (std::all_of(migrations().cbegin(), migrations().cend(),
                    [&](const Migration &m) { return recorded(m.version); }))
        return applied;
    ensureVersionTable(db);
    for (const Migration &m : migrations()) {
        if (recorded(m.version)) continue;
        vxl::SqlTransaction tx(db, QStringLiteral("VNmMovto"));
        // Read again inside the transaction: another process may have applied it meanwhile.
        if (recorded(m.version)) continue;
        for (const QString &sql : m.statements(db))
            db.execute(sql);
        tx.run(QStringLiteral("INSERT INTO gn_versi (num_vers, nom_vers, fec_vers) VALUES (?, ?, ?)"),
               {m.version, QString::fromUtf8(m.name),
                db.driver().bindValue(vxl::TFieldType::ftDateTime, QDateTime::currentDateTime())});
        tx.commit();
        db.reloadCatalog();
        applied << QString::fromUtf8(m.name);
    }
    return applied;
}

} // namespace VNmMovto
