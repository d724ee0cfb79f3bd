// The movement window on many movements against bare Qt on the same file and statement: the
// window shown (first page) against a lazily read QSqlQueryModel in a QTableView, every row read
// against a QtSql forward fetch (time and memory per row), one post with few and with many rows
// loaded, and the peak memory of a refresh against an open. SQLite; PostgreSQL when
// VORLIX_TEST_PG is set. Rows: VORLIX_BENCH_ROWS (1,000,000 by default).
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SqlDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

namespace
{

long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
    return 0;
}

// Peak memory from now on: the kernel forgets the old peak.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void fill(vxl::SqlDatabase &db, int rows)
{
    for (;;) {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"));
        q.next();
        const int have = q.value(0).toInt();
        if (have >= rows) break;
        // Copies that differ in third party and date, as a company's years of movements do.
        const bool pg = db.driver().engine() == vxl::SqlDriver::PostgreSQL;
        const QString date =
            pg ? QStringLiteral("fec_proc + ((CAST(nit_terc AS BIGINT) + %1) %% 3650) * "
                                "INTERVAL '1 day'")
               : QStringLiteral("datetime(fec_proc, '+' || ((CAST(nit_terc AS INTEGER) + %1) "
                                "%% 3650) || ' days')");
        db.execute(QStringLiteral("INSERT INTO nm_movto SELECT cod_empr, %1, cod_conc, cod_cuen, "
                                  "cod_ccos, cod_unes, cod_niv1, tip_apli, nit_terc + %2, "
                                  "val_tran, nat_tran, des_deta, act_usua, act_hora, act_esta "
                                  "FROM nm_movto WHERE cod_empr = 1 LIMIT %3")
                       .arg(date.arg(have).replace(QStringLiteral("%%"), QStringLiteral("%")))
                       .arg(have)
                       .arg(std::min(have, rows - have)));
    }
}

QSqlDatabase direct(const vxl::TConnectionParams &params, const QString &name)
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

const char *const kStatement = "SELECT * FROM NM_MOVTO WHERE cod_empr = 1 ORDER BY fec_proc, cod_cuen";

void openSession(const vxl::TConnectionParams &p)
{
    gStProtocolo = p.protocol;
    gStParSrv = p.server;
    gStAliasCnx = p.alias;
    gStParUsu = p.user;
    gStParPas = p.password;
    gStParEmp = QStringLiteral("1");
    gStParHpv.clear();
    gStCodiUsua = QStringLiteral("ADMIN");
    gStCodiEmpr = QStringLiteral("1");
    gStTipoUsuario = QStringLiteral("U");
}

// One post through the window's path: edit a row's detail, post, and the apply that follows.
double postMs(vxl::TDataSet *ds, int i)
{
    QElapsedTimer t;
    t.start();
    ds->Edit();
    ds->FieldByName(QStringLiteral("des_deta"))->setAsString(QStringLiteral("banco %1").arg(i));
    ds->Post();
    return ms(t);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void run(const char *engine, const vxl::TConnectionParams &params, int rows)
{
    {
        vxl::SqlDatabase db(params);
        if (params.protocol != u"POSTGRESQL") db.execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        fill(db, rows);
        if (params.protocol == u"POSTGRESQL") db.execute(QStringLiteral("ANALYZE"));
    }
    openSession(params);
    QApplication::processEvents();

    // 1. The window shown with its first page and its status line.
    const long rss0 = statusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    Application()->CreateForm(DtmNmMovto);
    const double module = ms(t);
    Application()->CreateForm(FrmNmMovto);
    const double created = ms(t);
    FrmNmMovto->resize(1000, 700);
    FrmNmMovto->show();
    (void)FrmNmMovto->grab(); // painted once: the first page is on screen
    const double ours = ms(t);
    std::printf("%-10s   (data module %.1f ms, window and its queries %.1f ms, first paint %.1f ms)\n",
                engine, module, created - module, ours - created);
    const long oursKb = statusKb("VmRSS") - rss0;
    vxl::TDataSet *ds = DtmNmMovto->QryNmMovto;
    const int shownRows = ds->RecordCount();

    QSqlDatabase bare = direct(params, QStringLiteral("bench-window"));
    const long rss1 = statusKb("VmRSS");
    t.restart();
    auto *model = new QSqlQueryModel;
    model->setQuery(QString::fromLatin1(kStatement), bare);
    auto *view = new QTableView;
    view->setModel(model);
    view->resize(1000, 700);
    view->show();
    (void)view->grab();
    const double peer = ms(t);
    const long peerKb = statusKb("VmRSS") - rss1;
    std::printf("%-10s window shown on %d movements: %.1f ms (+%ld kB, %d rows read); lazy "
                "QSqlQueryModel+QTableView %.1f ms (+%ld kB); ratio %.2f\n",
                engine, rows, ours, oursKb, shownRows, peer, peerKb, ours / peer);
    delete view;
    delete model;

    // 2. One post with the first page loaded, then every row read, then one post again.
    std::vector<double> few, many;
    for (int i = 0; i < 15; ++i) {
        ds->setRecNo(1 + i);
        few.push_back(postMs(ds, i));
    }
    ds->First();
    const long rss2 = statusKb("VmRSS");
    t.restart();
    ds->FetchAll();
    const double all = ms(t);
    const long allKb = statusKb("VmRSS") - rss2;
    const int read = ds->RecordCount();
    // Rows next to those before, never written yet: only the rows loaded differ, not the
    // database pages read nor the row versions left behind by the first posts.
    for (int i = 0; i < 15; ++i) {
        ds->setRecNo(16 + i);
        many.push_back(postMs(ds, 100 + i));
    }
    {
        const long rss3 = statusKb("VmRSS");
        QList<QSqlRecord> kept;
        t.restart();
        QSqlQuery q(bare);
        q.setForwardOnly(true);
        q.exec(QString::fromLatin1(kStatement));
        while (q.next())
            kept.append(q.record());
        const double bareAll = ms(t);
        const long bareKb = statusKb("VmRSS") - rss3;
        std::printf("%-10s every row read (%d): %.0f ms, %.0f bytes/row; QtSql forward fetch "
                    "into QSqlRecords %.0f ms, %.0f bytes/row; ratio %.2f\n",
                    engine, read, all, allKb * 1024.0 / read, bareAll,
                    bareKb * 1024.0 / std::max(1, int(kept.size())), all / bareAll);
    }
    std::printf("%-10s one post (median of 15): %.2f ms with %d rows loaded, %.2f ms with %d; "
                "ratio %.2f\n",
                engine, median(few), shownRows, median(many), read,
                median(many) / std::max(0.001, median(few)));
    if (params.protocol == u"POSTGRESQL") {
        // Every statement the server receives for one post and its apply, as PostgreSQL counts.
        QSqlQuery stats(bare);
        if (stats.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements")) &&
            stats.exec(QStringLiteral("SELECT pg_stat_statements_reset()"))) {
            ds->setRecNo(read / 3);
            postMs(ds, 999);
            QSqlQuery n(bare);
            n.exec(QStringLiteral(
                "SELECT COALESCE(SUM(calls), 0) FROM pg_stat_statements s JOIN pg_database d ON "
                "d.oid = s.dbid WHERE d.datname = current_database() AND s.query NOT ILIKE "
                "'%pg_stat_statements%'"));
            n.next();
            std::printf("%-10s statements for one post and its apply: %d (goal 5)\n", engine,
                        n.value(0).toInt());
            QSqlQuery list(bare);
            list.exec(QStringLiteral(
                "SELECT calls, left(regexp_replace(query, '\\s+', ' ', 'g'), 90) FROM "
                "pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid WHERE d.datname = "
                "current_database() AND s.query NOT ILIKE '%pg_stat_statements%' ORDER BY 1 DESC"));
            while (list.next())
                std::printf("             %3d  %s\n", list.value(0).toInt(),
                            qPrintable(list.value(1).toString()));
        } else {
            std::printf("%-10s statement count: pg_stat_statements is not loaded on this server\n",
                        engine);
        }
    }

    // 3. Peak memory of a refresh (every row read again) against an open.
    ds->Close();
    malloc_trim(0);
    resetPeak();
    const long base = statusKb("VmRSS");
    ds->Open();
    ds->FetchAll();
    const long openPeak = statusKb("VmHWM") - base;
    resetPeak();
    ds->Refresh();
    ds->FetchAll();
    const long refreshPeak = statusKb("VmHWM") - base;
    std::printf("%-10s peak memory reading every row: open +%ld kB, refresh +%ld kB; ratio %.2f\n",
                engine, openPeak, refreshPeak, double(refreshPeak) / std::max(1L, openPeak));

    delete FrmNmMovto;
    delete DtmNmMovto;
    bare.close();
    bare = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-window"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VNmMovto::registerServer();
    const int rows = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROWS")
                         ? 1000000
                         : qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS");
    Application()->setExceptionSink([](const QString &m) { std::printf("error: %s\n", qPrintable(m)); });
    QTemporaryDir dir;
    vxl::TConnectionParams sqlite;
    sqlite.protocol = QStringLiteral("SQLITE");
    sqlite.server = dir.filePath(QStringLiteral("bench.db"));
    VNmMovto::createDatabase(sqlite, true);
    run("SQLite", sqlite, rows);

    if (qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) {
        std::printf("PostgreSQL skipped: set VORLIX_TEST_PG to a libpq connection string\n");
        return 0;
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
    run("PostgreSQL", pg, rows);
    {
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    }
    return 0;
}
