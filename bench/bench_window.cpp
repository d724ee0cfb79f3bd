// The movement window on many movements against bare Qt on the same file and statement: the
// window shown (first page) against a lazily read QSqlQueryModel in a QTableView, every row read
// against a QtSql forward fetch (time and memory per row), one post with few and with many rows
// loaded, and the peak memory of a refresh against an open. SQLite; PostgreSQL when
// VORLIX_TEST_PG is set. Rows: VORLIX_BENCH_ROWS (1,000,000 by default).
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SqlDatabase.h"
#include "tests/support/WindowSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <algorithm>
#include <cstdio>

namespace
{

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

const char *const kStatement =
    "SELECT * FROM NM_MOVTO WHERE cod_empr = 1 ORDER BY fec_proc, cod_cuen";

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
        bench::fillMovements(db, rows, true);
        if (params.protocol == u"POSTGRESQL") db.execute(QStringLiteral("ANALYZE"));
    }
    startSession(params);
    QApplication::processEvents();

    // 1. The window shown with its first page and its status line.
    const long rss0 = bench::statusKb("VmRSS");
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
    std::printf(
        "%-10s   (data module %.1f ms, window and its queries %.1f ms, first paint %.1f ms)\n",
        engine, module, created - module, ours - created);
    const long oursKb = bench::statusKb("VmRSS") - rss0;
    vxl::TDataSet *ds = DtmNmMovto->QryNmMovto;
    const int shownRows = ds->RecordCount();

    QSqlDatabase bare = bench::directConnection(params, QStringLiteral("bench-window"));
    const long rss1 = bench::statusKb("VmRSS");
    t.restart();
    auto *model = new QSqlQueryModel;
    model->setQuery(QString::fromLatin1(kStatement), bare);
    auto *view = new QTableView;
    view->setModel(model);
    view->resize(1000, 700);
    view->show();
    (void)view->grab();
    const double peer = ms(t);
    const long peerKb = bench::statusKb("VmRSS") - rss1;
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
    const long rss2 = bench::statusKb("VmRSS");
    t.restart();
    ds->FetchAll();
    const double all = ms(t);
    const long allKb = bench::statusKb("VmRSS") - rss2;
    const int read = ds->RecordCount();
    // Rows next to those before, never written yet: only the rows loaded differ, not the
    // database pages read nor the row versions left behind by the first posts.
    for (int i = 0; i < 15; ++i) {
        ds->setRecNo(16 + i);
        many.push_back(postMs(ds, 100 + i));
    }
    {
        const long rss3 = bench::statusKb("VmRSS");
        QList<QSqlRecord> kept;
        t.restart();
        QSqlQuery q(bare);
        q.setForwardOnly(true);
        q.exec(QString::fromLatin1(kStatement));
        while (q.next())
            kept.append(q.record());
        const double bareAll = ms(t);
        const long bareKb = bench::statusKb("VmRSS") - rss3;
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
    bench::resetPeak();
    const long base = bench::statusKb("VmRSS");
    ds->Open();
    ds->FetchAll();
    const long openPeak = bench::statusKb("VmHWM") - base;
    bench::resetPeak();
    ds->Refresh();
    ds->FetchAll();
    const long refreshPeak = bench::statusKb("VmHWM") - base;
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
    Application()->setExceptionSink(
        [](const QString &m) { std::printf("error: %s\n", qPrintable(m)); });
    bench::onBothEngines([rows](const char *engine, const vxl::TConnectionParams &params) {
        run(engine, params, rows);
    });
    return 0;
}
