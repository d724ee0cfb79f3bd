#include "VNmMovtoMigrations.h"
#include "VNmMovtoAudit.h"

#include <QDateTime>
#include <QSqlQuery>

namespace VNmMovto
{

namespace
{

const char *const kVersions = "gn_versi";

bool hasIndex(vxl::SqlDatabase &db, const QString &name)
{
    QSqlQuery q(db.connection());
    q.prepare(db.driver().engine() == vxl::SqlDriver::SQLite
                  ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?")
                  : QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = "
                                   "current_schema() AND indexname = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// 1: the trail of the movements. On PostgreSQL the access script makes it, with the rules.
QStringList movementTrail(vxl::SqlDatabase &db)
{
    if (db.driver().engine() != vxl::SqlDriver::SQLite || hasAuditTrail(db)) return {};
    return sqliteAuditStatements(db);
}

// 2: the window's totals (count, debits and credits of a company) read an index of their own
// instead of looking every row up from another.
QStringList totalsIndex(vxl::SqlDatabase &db)
{
    if (hasIndex(db, QStringLiteral("nm_movto_tota"))) return {};
    return {QStringLiteral("CREATE INDEX nm_movto_tota ON nm_movto (cod_empr, nat_tran, val_tran)")};
}

void ensureVersionTable(vxl::SqlDatabase &db)
{
    if (db.tableColumns(QString::fromLatin1(kVersions))) return;
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS gn_versi (num_vers INTEGER NOT NULL "
                              "PRIMARY KEY, nom_vers VARCHAR(80) NOT NULL, fec_vers TIMESTAMP)"));
    db.reloadCatalog();
}

} // namespace

const QVector<Migration> &migrations()
{
    static const QVector<Migration> all = {
        {1, "auditoría de los movimientos", movementTrail},
        {2, "índice de los totales", totalsIndex},
    };
    return all;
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
    if (schemaVersion(db) >= latestSchemaVersion()) return applied;
    ensureVersionTable(db);
    for (const Migration &m : migrations()) {
        vxl::SqlTransaction tx(db, QStringLiteral("VNmMovto"));
        // Read again inside the transaction: another process may have applied it meanwhile.
        if (schemaVersion(db) >= m.version) continue;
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
