#pragma once
// What the benchmarks share: the demo database on each engine, a bare QtSql connection to it for
// the baseline, movements filled up to a count, and the process's memory figures.

#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace bench
{

// A QtSql connection of its own, named `name`, to the database of `params`.
inline QSqlDatabase directConnection(const vxl::TConnectionParams &params, const QString &name)
{
    const bool pg = params.protocol == u"POSTGRESQL";
    QSqlDatabase db =
        QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (pg) {
        db.setHostName(params.server.section(u':', 0, 0));
        db.setPort(params.server.section(u':', 1).toInt());
        db.setDatabaseName(params.alias);
        db.setUserName(params.user);
        db.setPassword(params.password);
    } else {
        db.setDatabaseName(params.server);
    }
    db.open();
    return db;
}

// Copies company 1's movements until it has `rows`. Varied copies differ in third party and
// date, as a company's years of movements do; plain ones repeat the demo rows.
inline void fillMovements(vxl::SqlDatabase &db, int rows, bool varied)
{
    const bool pg = db.driver().engine() == vxl::SqlDriver::PostgreSQL;
    for (;;) {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"));
        q.next();
        const int have = q.value(0).toInt();
        if (have >= rows) break;
        const int more = std::min(have, rows - have);
        if (!varied) {
            db.execute(
                QStringLiteral(
                    "INSERT INTO nm_movto SELECT * FROM nm_movto WHERE cod_empr = 1 LIMIT %1")
                    .arg(more));
            continue;
        }
        const QString shift = QString::number(have);
        const QString date =
            pg ? QStringLiteral("fec_proc + ((CAST(nit_terc AS BIGINT) + %1) % 3650) * "
                                "INTERVAL '1 day'")
                     .arg(shift)
               : QStringLiteral("datetime(fec_proc, '+' || ((CAST(nit_terc AS INTEGER) + %1) % "
                                "3650) || ' days')")
                     .arg(shift);
        db.execute(QStringLiteral("INSERT INTO nm_movto SELECT cod_empr, %1, cod_conc, cod_cuen, "
                                  "cod_ccos, cod_unes, cod_niv1, tip_apli, nit_terc + %2, "
                                  "val_tran, nat_tran, des_deta, act_usua, act_hora, act_esta "
                                  "FROM nm_movto WHERE cod_empr = 1 LIMIT %3")
                       .arg(date, shift)
                       .arg(more));
    }
}

// Runs `run` on a fresh SQLite demo file and then, when VORLIX_TEST_PG names a server, on a
// PostgreSQL demo database made for the run and dropped after it.
inline void
onBothEngines(const std::function<void(const char *engine, const vxl::TConnectionParams &)> &run)
{
    {
        QTemporaryDir dir;
        vxl::TConnectionParams sqlite;
        sqlite.protocol = QStringLiteral("SQLITE");
        sqlite.server = dir.filePath(QStringLiteral("bench.db"));
        VNmMovto::createDatabase(sqlite, true);
        run("SQLite", sqlite);
    }
    if (qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) {
        std::printf("PostgreSQL skipped: set VORLIX_TEST_PG to a libpq connection string\n");
        return;
    }
    const vxl::TConnectionParams admin =
        vxl::postgresFromConnectionString(qEnvironmentVariable("VORLIX_TEST_PG"));
    const QString name =
        QStringLiteral("vxbench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    vxl::TConnectionParams pg = admin;
    pg.alias = name;
    VNmMovto::createDatabase(pg, true);
    run("PostgreSQL", pg);
    vxl::SqlDatabase::closeKept(); // the sessions' connections go before their database
    vxl::SqlDatabase db(admin);
    db.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(VNmMovto::userGroup(name)));
}

// Runs `run` on the SQLite file of movements VORLIX_BENCH_SQLITE names, alone (`made` false),
// else on both engines' demo databases (`made` true: filled by the caller),
// PostgreSQL alone when VORLIX_BENCH_ENGINES=PostgreSQL.
inline void onChosenEngines(
    const std::function<void(const char *engine, const vxl::TConnectionParams &, bool made)> &run)
{
    const QString file = qEnvironmentVariable("VORLIX_BENCH_SQLITE");
    if (!file.isEmpty()) {
        vxl::TConnectionParams sqlite;
        sqlite.protocol = QStringLiteral("SQLITE");
        sqlite.server = file;
        run("SQLite", sqlite, false);
        return;
    }
    const bool postgresOnly = qEnvironmentVariable("VORLIX_BENCH_ENGINES") == u"PostgreSQL";
    onBothEngines([&](const char *engine, const vxl::TConnectionParams &params) {
        if (!postgresOnly || params.protocol == u"POSTGRESQL") run(engine, params, true);
    });
}

// A figure of /proc/self/status in kB: "VmRSS" (resident now) or "VmHWM" (peak).
inline long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The peak from now on. Freed memory goes back to the system first, so that what a later step
// needs shows as growth instead of hiding in what an earlier one left free.
inline void resetPeak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

} // namespace bench
