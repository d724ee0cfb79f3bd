// The movement window on many movements against bare Qt on the same file and statement: the
// window shown (first page) against a lazily read QSqlQueryModel in a QTableView, each the best
// of a few rounds after a throwaway window has paid Qt's first-use costs; with both on screen,
// the query read again until its first page is painted through the event loop; every row read
// against a QtSql forward fetch (time and memory per row), one post with few and with many rows
// loaded, and the peak memory of a refresh against an open. SQLite (a WAL file, then the same
// file with a rollback journal); PostgreSQL when VORLIX_TEST_PG is set. Rows: VORLIX_BENCH_ROWS
// (1,000,000 by default); VORLIX_BENCH_SQLITE names an SQLite file of movements made before, to
// be measured alone.
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "host/ctl/Vdbqbe.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"
#include "tests/support/WindowSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

const char *const kStatement =
    "SELECT * FROM NM_MOVTO WHERE cod_empr = 1 ORDER BY fec_proc, cod_cuen";

constexpr int kWholeReadRows = 2000000;

const int kRounds = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROUNDS")
                        ? 5
                        : qEnvironmentVariableIntValue("VORLIX_BENCH_ROUNDS");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Qt pays once per process for its fonts, its style and the first widget of each class, and the
// window timed first would pay it alone: a throwaway window pays it for both before either is
// timed.
void warmUp()
{
    QStandardItemModel model(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("%1").arg(r * c)));
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    (void)view.grab();
    QApplication::processEvents();
}

// Our module's window opened as the load export opens it: its data module, the window and
// its queries, and the first paint; times in ms from the start, memory added in kB.
struct Opened {
    double module = 0, created = 0, shown = 0;
    long kb = 0;
    double total() const { return shown; }
};

// The session the windows are made from, as a load makes it.
Session g_session;

Opened openOurs()
{
    Opened o;
    const long rss = bench::statusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    Application()->CreateForm(DtmNmMovto, g_session);
    o.module = ms(t);
    Application()->CreateForm(FrmNmMovto, g_session);
    o.created = ms(t);
    FrmNmMovto->resize(1000, 700);
    FrmNmMovto->show();
    (void)FrmNmMovto->grab(); // painted once: the first page is on screen
    o.shown = ms(t);
    o.kb = bench::statusKb("VmRSS") - rss;
    return o;
}

// The bare window: a lazily read query model in a table view, shown and painted once.
struct BareWindow {
    std::unique_ptr<QSqlQueryModel> model;
    std::unique_ptr<QTableView> view;
};

double openBare(const QSqlDatabase &bare, BareWindow &w)
{
    QElapsedTimer t;
    t.start();
    w.model = std::make_unique<QSqlQueryModel>();
    w.model->setQuery(QString::fromLatin1(kStatement), bare);
    w.view = std::make_unique<QTableView>();
    w.view->setModel(w.model.get());
    w.view->resize(1000, 700);
    w.view->show();
    (void)w.view->grab();
    return ms(t);
}

// The server's count and sums of the query, computed apart, have arrived.
void waitForTotals()
{
    QElapsedTimer waited;
    waited.start();
    while (FrmNmMovto->totalsPending() && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
}

void closeOurs()
{
    waitForTotals();
    delete FrmNmMovto;
    delete DtmNmMovto;
    QApplication::processEvents();
}

// Counts the paints a widget gets. The event loop paints a window's dirty widgets in one pass,
// so once the pass that delivered a paint returns, the widget is painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    double timeUntilPainted(const std::function<void()> &change)
    {
        QApplication::processEvents();
        const int before = m_paints;
        QElapsedTimer t;
        t.start();
        change();
        while (m_paints == before && t.elapsed() < 10000)
            QApplication::processEvents();
        return ms(t);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) ++m_paints;
        return false;
    }

private:
    QWidget *m_widget;
    int m_paints = 0;
};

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

// journal: SQLite's journal mode for the file, WAL or DELETE (the rollback journal that
// sqlite3 and most programs make).
void run(const char *engine, const vxl::TConnectionParams &params, int rows,
         const char *journal = "WAL")
{
    {
        vxl::SqlDatabase db(params);
        if (params.protocol != u"POSTGRESQL")
            db.execute(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(journal)));
        bench::fillMovements(db, rows, true);
        if (params.protocol == u"POSTGRESQL") db.execute(QStringLiteral("ANALYZE"));
    }
    g_session = startSession(params);
    QApplication::processEvents();

    // 1. The window shown with its first page and its status line, against the bare window.
    warmUp();
    const Opened first = openOurs();
    Opened best = first;
    QSqlDatabase bare = bench::directConnection(params, QStringLiteral("bench-window"));
    double peer = 1e9;
    long peerKb = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            closeOurs();
            const Opened again = openOurs();
            if (again.total() < best.total()) best = again;
        }
        const long rss = bench::statusKb("VmRSS");
        BareWindow shown;
        const double bareMs = openBare(bare, shown);
        peer = std::min(peer, bareMs);
        if (round == 0) peerKb = bench::statusKb("VmRSS") - rss;
    }
    std::printf("%-10s   (data module %.1f ms, window and its queries %.1f ms, first paint "
                "%.1f ms; the first of the rounds %.1f ms)\n",
                engine, best.module, best.created - best.module, best.total() - best.created,
                first.total());
    vxl::TDataSet *ds = DtmNmMovto->QryNmMovto;
    const int shownRows = ds->HeldRecords();
    std::printf("%-10s window shown on %d movements, best of %d: %.1f ms (+%ld kB, %d rows "
                "held); lazy QSqlQueryModel+QTableView %.1f ms (+%ld kB); ratio %.2f\n",
                engine, rows, kRounds, best.total(), first.kb, shownRows, peer, peerKb,
                best.total() / peer);

    // Both windows on screen: the query read again until its first page is painted, through
    // the event loop as a screen paints it (whatever the loop runs first is in the figure).
    {
        QSqlQueryModel model;
        model.setQuery(QString::fromLatin1(kStatement), bare);
        QTableView view;
        view.setModel(&model);
        view.resize(1000, 700);
        view.show();
        waitForTotals();
        PaintWatch oursPainted(FrmNmMovto->DBGFrm->viewport());
        PaintWatch barePainted(view.viewport());
        std::vector<double> oursMs, bareMs;
        for (int round = 0; round < kRounds; ++round) {
            oursMs.push_back(oursPainted.timeUntilPainted(
                [] { FrmNmMovto->VNvgdrFrm->click(TVNavegador::nbRefresh); }));
            waitForTotals();
            bareMs.push_back(barePainted.timeUntilPainted(
                [&] { model.setQuery(QString::fromLatin1(kStatement), bare); }));
        }
        std::printf("%-10s query read again to its first page painted, median of %d: refresh "
                    "%.1f ms; QSqlQueryModel::setQuery and repaint %.1f ms; ratio %.2f\n",
                    engine, kRounds, median(oursMs), median(bareMs),
                    median(oursMs) / median(bareMs));

        // Ordered by the amount (the server's ORDER BY) to its first page painted, against the
        // same order's first page through QtSql.
        vxl::TDataSet *movements = DtmNmMovto->QryNmMovto;
        std::vector<double> sortMs, limitMs;
        const QString limited =
            QStringLiteral("SELECT * FROM NM_MOVTO WHERE cod_empr = 1 ORDER BY val_tran, "
                           "fec_proc, cod_cuen LIMIT %1")
                .arg(movements->PacketRecords());
        for (int round = 0; round < kRounds; ++round) {
            movements->First();
            sortMs.push_back(oursPainted.timeUntilPainted([movements] {
                movements->setClientOrder(movements->FieldByName(QStringLiteral("val_tran")),
                                          Qt::AscendingOrder);
            }));
            movements->clearClientOrder();
            waitForTotals();
            QElapsedTimer t;
            t.start();
            QSqlQuery q(bare);
            q.setForwardOnly(true);
            q.exec(limited);
            QList<QSqlRecord> kept;
            while (q.next())
                kept.append(q.record());
            limitMs.push_back(ms(t));
        }
        std::printf("%-10s ordered by the amount to its first page painted, median of %d: %.1f "
                    "ms; the same ORDER BY ... LIMIT through QtSql %.1f ms; ratio %.2f\n",
                    engine, kRounds, median(sortMs), median(limitMs),
                    median(sortMs) / std::max(0.001, median(limitMs)));
    }
    ds = DtmNmMovto->QryNmMovto;
    QElapsedTimer t;

    // The row window: the scrollbar dragged to the middle and to the end, Last (Ctrl+End) and a
    // record number in the middle, each to its painted page; resident memory before and after
    // scrolling to the end and back.
    {
        waitForTotals();
        // The jumps seek from the sample of the order's keys, read apart since the window
        // opened: how much longer it took, once the rest was done.
        t.restart();
        if (auto *server =
                dynamic_cast<vxl::TRemoteDataModule *>(FrmNmMovto->DCOMCnction->appServer()))
            server->waitForKeySamples();
        std::printf("%-10s the sample of the order's keys complete %.0f ms after the rest\n",
                    engine, ms(t));
        ds->First();
        QApplication::processEvents();
        const long before = bench::statusKb("VmRSS");
        QScrollBar *bar = FrmNmMovto->DBGFrm->verticalScrollBar();
        PaintWatch painted(FrmNmMovto->DBGFrm->viewport());
        std::vector<double> middleMs, endMs, lastMs, recNoMs;
        for (int round = 0; round < kRounds; ++round) {
            bar->setValue(0);
            middleMs.push_back(
                painted.timeUntilPainted([bar] { bar->setValue(bar->maximum() / 2); }));
            endMs.push_back(painted.timeUntilPainted([bar] { bar->setValue(bar->maximum()); }));
            ds->First();
            lastMs.push_back(painted.timeUntilPainted(
                [] { FrmNmMovto->VNvgdrFrm->click(TVNavegador::nbLast); }));
            recNoMs.push_back(
                painted.timeUntilPainted([ds] { ds->setRecNo(ds->RecordCount() / 2); }));
            ds->First();
            bar->setValue(0);
            QApplication::processEvents();
        }
        const long after = bench::statusKb("VmRSS");
        std::printf("%-10s the row window (%d rows at most): scrollbar to the middle %.1f ms, to "
                    "the end %.1f ms, Last %.1f ms, record number %d %.1f ms (medians of %d to "
                    "the painted page); %d rows held after; resident %ld kB before scrolling "
                    "to the end and back, %ld kB after (%+ld kB)\n",
                    engine, ds->MaxRecords(), median(middleMs), median(endMs), median(lastMs),
                    ds->RecordCount() / 2, median(recNoMs), kRounds, ds->HeldRecords(), before,
                    after, after - before);
    }

    // Query by one account (the query window's condition, the statement run again and its
    // first page painted) against the same statement and its first page through QtSql, a lazy
    // QSqlQueryModel in a table view repainted; and the first page's paint alone (the rows held).
    {
        waitForTotals();
        TVSDBQbe *qbe = FrmNmMovto->VSDBQbeFrm;
        QSqlQueryModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(1000, 700);
        view.show();
        QApplication::processEvents();
        PaintWatch oursPainted(FrmNmMovto->DBGFrm->viewport());
        PaintWatch barePainted(view.viewport());
        const QString account = QStringLiteral("510506");
        std::vector<double> oursMs, bareMs, paintMs;
        QString statement;
        for (int round = 0; round < kRounds; ++round) {
            oursMs.push_back(oursPainted.timeUntilPainted([&] {
                qbe->Inicializar();
                qbe->addCondition(QStringLiteral("cod_cuen"), QStringLiteral("="), account);
                qbe->Ejecutar();
            }));
            waitForTotals();
            paintMs.push_back(
                oursPainted.timeUntilPainted([] { FrmNmMovto->DBGFrm->viewport()->update(); }));
            bareMs.push_back(barePainted.timeUntilPainted([&] {
                QSqlQuery q(bare);
                q.prepare(QStringLiteral("SELECT * FROM NM_MOVTO WHERE cod_empr = ? AND cod_cuen "
                                         "= ? ORDER BY fec_proc, cod_cuen"));
                q.addBindValue(1);
                q.addBindValue(account);
                q.exec();
                model.setQuery(std::move(q));
            }));
            qbe->Inicializar();
            qbe->Ejecutar();
            waitForTotals();
        }
        const double ours = median(oursMs), peer = median(bareMs), paint = median(paintMs);
        std::printf("%-10s query by one account to its first page painted, median of %d: %.1f "
                    "ms; the same statement through QtSql and repaint %.1f ms; ratio %.2f; the "
                    "first page's paint alone %.1f ms; goal 2x + paint %.1f ms\n",
                    engine, kRounds, ours, peer, ours / std::max(0.001, peer), paint,
                    2 * peer + paint);
    }

    // Every row read holds about a kilobyte a row, here and in the bare fetch: past a few
    // million rows that is more than the machine has.
    if (rows > kWholeReadRows) {
        std::printf("%-10s every row read, the posts with every row loaded and the peak of a "
                    "refresh: not measured above %d rows\n",
                    engine, kWholeReadRows);
        delete FrmNmMovto;
        delete DtmNmMovto;
        bare.close();
        bare = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-window"));
        return;
    }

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
    const int read = ds->HeldRecords();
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
    ds->ReleaseClosedRows();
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes
    QApplication app(argc, argv);
    VNmMovto::registerServer();
    const int rows = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROWS")
                         ? 1000000
                         : qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS");
    Application()->setExceptionSink(
        [](const QString &m) { std::printf("error: %s\n", qPrintable(m)); });
    // A file of movements made before (bench_process keeps its own): SQLite on it alone; else
    // both engines, or PostgreSQL alone (ten million movements take minutes to write on each).
    bench::onChosenEngines(
        [rows](const char *engine, const vxl::TConnectionParams &params, bool made) {
            run(engine, params, rows);
            if (made && params.protocol != u"POSTGRESQL") {
                std::printf("SQLite-rj: the same file with a rollback journal\n");
                vxl::SqlDatabase::closeKept(); // a journal mode changes with the file to itself
                run("SQLite-rj", params, rows, "DELETE");
            }
        });
    return 0;
}
