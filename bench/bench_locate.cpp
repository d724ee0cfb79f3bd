// Locate far away in a row window and the background sample of the order's keys, on many
// movements, each beside bare QtSql statements doing the same work in the same run.
//
// Locate of the last row of the window's order (its detail made unique first): ours, with the
// window's packet and row settings, against the same find and count written by hand through
// QtSql (the first row by the order with LIMIT 1, the rows up to it counted by the order's
// row values, the packet from it), and against one statement that numbers the rows with
// row_number(); and Locate as it was before the server searched (packet after packet), at a
// million rows or fewer.
//
// The sample of the order's keys (every 4096th row's), by the window's order and by the
// amount's: as the server takes it now (a walk of the order's index where one serves it, else
// one statement), the one statement alone, and the walk of short statements that took it
// before in every case (each the keys 4096 rows after the last ones), statement by statement.
//
// SQLite: VORLIX_BENCH_SQLITE names a file of movements to use (a copy: the bench writes one
// detail); else a demo file of VORLIX_BENCH_ROWS movements (1,000,000 by default) is made.
// PostgreSQL when VORLIX_TEST_PG is set (VORLIX_BENCH_ENGINES=PostgreSQL: it alone).
#include "BenchSupport.h"
#include "platform/db/ClientDataSet.h"
#include "platform/protocol/CommandText.h"
#include "platform/sql/KeysetQuery.h"
#include "platform/sql/SqlCursor.h"
#include "tests/support/CountingServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

const char *const kStatement =
    "SELECT * FROM NM_MOVTO WHERE cod_empr = 1 ORDER BY fec_proc, cod_cuen";
const char *const kLast = "Última fila";
constexpr int kPacket = 50; // the window's, on a screen of fifty rows
constexpr int kStep = 4096;
// The walk of before is stopped after this long (at ten million rows it takes minutes).
constexpr qint64 kWalkCapMs = 30000;

const int kRounds = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROUNDS")
                        ? 5
                        : qEnvironmentVariableIntValue("VORLIX_BENCH_ROUNDS");

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class Server : public vxl::TCustomRemoteServer
{
public:
    explicit Server(const vxl::TConnectionParams &params) : server(params) {}
    vxl::IAppServer *appServer() override { return &server; }
    VNmMovto::TVNmMovtoDmr server;
};

// The last row of the window's order gets a detail no other row has.
void markLastRow(const vxl::TConnectionParams &params, bool pg)
{
    vxl::SqlDatabase db(params);
    const QString identity = pg ? QStringLiteral("ctid") : QStringLiteral("rowid");
    db.execute(QStringLiteral("UPDATE nm_movto SET des_deta = '%1' WHERE %2 = (SELECT %2 FROM "
                              "nm_movto WHERE cod_empr = 1 ORDER BY fec_proc DESC, cod_cuen DESC, "
                              "%2 DESC LIMIT 1) AND (des_deta IS NULL OR des_deta <> '%1')")
                   .arg(QString::fromUtf8(kLast), identity));
    if (pg) db.execute(QStringLiteral("ANALYZE nm_movto"));
}

// The sample taken now: one statement through a server of its own (a server samples a
// statement once a minute at most), from the request to the sample complete.
double sampleNow(const vxl::TConnectionParams &params, const QString &statement, int &entries)
{
    Server fresh(params);
    fresh.server.setKeySampleStep(kStep);
    QElapsedTimer t;
    t.start();
    fresh.server.sampleKeysApart(QStringLiteral("DtsPNmMovto"), statement, vxl::TParams());
    fresh.server.waitForKeySamples();
    const double took = ms(t);
    const auto sample = fresh.server.keySample(QStringLiteral("DtsPNmMovto"), statement, {});
    entries = sample && sample->complete ? int(sample->entries.size()) : -1;
    return took;
}

// The sample as it was taken before: the keys `step` rows after the last ones, again and again,
// each a statement of its own (with, where nulls of the first key come last, a count and the
// walk of the nulls after them: the movements have no null date).
double sampleWalk(const vxl::TConnectionParams &params, const QString &statement, int &statements)
{
    const vxl::KeysetQuery query = *vxl::KeysetQuery::parse(statement);
    vxl::SqlDatabase db(params);
    QElapsedTimer t;
    t.start();
    statements = 0;
    QVector<QVariant> after;
    for (;;) {
        QVector<QVariant> values;
        const QString sql = query.keysAtSql(db.driver(), after, kStep, values);
        QSqlQuery &q = db.prepared(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec()) {
            std::printf("error: %s\n", qPrintable(q.lastError().text()));
            return 0;
        }
        ++statements;
        if (t.elapsed() > kWalkCapMs) {
            q.finish();
            return -ms(t); // stopped short: at least this long
        }
        if (!q.next()) {
            q.finish();
            break;
        }
        after.clear();
        for (int i = 0; i < q.record().count(); ++i)
            after << q.value(i);
        q.finish();
    }
    return ms(t);
}

// The one statement that numbers the rows and keeps every step-th row's keys, alone.
double sampleNumbered(const vxl::TConnectionParams &params, const QString &statement, int &keys)
{
    const vxl::KeysetQuery query = *vxl::KeysetQuery::parse(statement);
    vxl::SqlDatabase db(params);
    QElapsedTimer t;
    t.start();
    QVector<QVariant> values;
    QSqlQuery &q = db.prepared(query.sampleSql(db.driver(), kStep, values));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    keys = 0;
    if (!q.exec()) std::printf("error: %s\n", qPrintable(q.lastError().text()));
    while (q.next())
        ++keys;
    q.finish();
    return ms(t);
}

// The bare find and count: the first row by the order with LIMIT 1, the rows up to it counted
// by the order's row values, and the packet from it, as a program would write them; `sorted`:
// the find's order written so that SQLite sorts the rows found rather than walk the index.
double bareFindAndCount(QSqlDatabase &bare, bool pg, const QString &detail, bool sorted,
                        int &position)
{
    const QString identity = pg ? QStringLiteral("ctid") : QStringLiteral("rowid");
    const QString id = pg ? QStringLiteral("CAST(? AS tid)") : QStringLiteral("?");
    const QString plus = sorted && !pg ? QStringLiteral("+") : QString();
    QElapsedTimer t;
    t.start();
    QSqlQuery find(bare);
    find.prepare(QStringLiteral("SELECT fec_proc, cod_cuen, %1 FROM nm_movto WHERE cod_empr = 1 "
                                "AND des_deta = ? ORDER BY %2fec_proc, %2cod_cuen, %2%1 LIMIT 1")
                     .arg(identity, plus));
    find.addBindValue(detail);
    find.exec();
    position = -1;
    if (!find.next()) return ms(t);
    const QVariant date = find.value(0), account = find.value(1),
                   row = pg ? QVariant(find.value(2).toString()) : find.value(2);
    QSqlQuery count(bare);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1 AND "
                                 "(fec_proc, cod_cuen, %1) < (?, ?, %2)")
                      .arg(identity, id));
    count.addBindValue(date);
    count.addBindValue(account);
    count.addBindValue(row);
    count.exec();
    count.next();
    position = count.value(0).toInt();
    QSqlQuery packet(bare);
    packet.setForwardOnly(true);
    packet.prepare(QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = 1 AND (fec_proc, "
                                  "cod_cuen, %1) >= (?, ?, %2) ORDER BY fec_proc, cod_cuen, %1 "
                                  "LIMIT %3")
                       .arg(identity, id)
                       .arg(kPacket));
    packet.addBindValue(date);
    packet.addBindValue(account);
    packet.addBindValue(row);
    packet.exec();
    QList<QSqlRecord> kept;
    while (packet.next())
        kept.append(packet.record());
    return ms(t);
}

// One statement: every row numbered in the order, the first with the detail.
double bareNumbered(QSqlDatabase &bare, bool pg, const QString &detail, int &position)
{
    const QString identity = pg ? QStringLiteral("ctid") : QStringLiteral("rowid");
    QElapsedTimer t;
    t.start();
    QSqlQuery q(bare);
    q.prepare(QStringLiteral("SELECT n - 1 FROM (SELECT des_deta, row_number() OVER (ORDER BY "
                             "fec_proc, cod_cuen, %1) AS n FROM nm_movto WHERE cod_empr = 1) "
                             "numbered WHERE des_deta = ? ORDER BY n LIMIT 1")
                  .arg(identity));
    q.addBindValue(detail);
    q.exec();
    position = q.next() ? q.value(0).toInt() : -1;
    return ms(t);
}

void run(const char *engine, const vxl::TConnectionParams &params, int rows)
{
    const bool pg = params.protocol == u"POSTGRESQL";
    markLastRow(params, pg);
    Server server(params);
    testsupport::CountingServer counting(&server.server);
    vxl::TClientDataSet ds(nullptr, QStringLiteral("QryNmMovto"));
    ds.setRemoteServer(&counting);
    ds.setProviderName(QStringLiteral("DtsPNmMovto"));
    ds.setCommandText(QString::fromLatin1(kStatement));
    ds.setPacketRecords(kPacket);
    ds.setMaxRecords(16 * kPacket);
    ds.FetchOnDemand = false;
    ds.Open();
    const int count = ds.RecordCount();
    server.server.waitForKeySamples();
    QSqlDatabase bare = bench::directConnection(params, QStringLiteral("bench-locate"));

    // 1. Locate of the last row, exact and ignoring case.
    for (const bool folded : {false, true}) {
        const QString key = folded ? QString::fromUtf8(kLast).toUpper() : QString::fromUtf8(kLast);
        const vxl::TLocateOptions options = folded ? vxl::loCaseInsensitive : 0;
        std::vector<double> ours, found, sorted, numbered;
        int landed = 0, sent = 0, at = -1, sortedAt = -1, numberedAt = -1;
        for (int round = 0; round < kRounds; ++round) {
            ds.First();
            const int before = counting.rowsSent;
            QElapsedTimer t;
            t.start();
            const bool hit = ds.Locate(QStringLiteral("des_deta"), key, options);
            ours.push_back(ms(t));
            landed = hit ? ds.RecNo() : 0;
            sent = counting.rowsSent - before;
            found.push_back(bareFindAndCount(bare, pg, QString::fromUtf8(kLast), false, at));
            sorted.push_back(bareFindAndCount(bare, pg, QString::fromUtf8(kLast), true, sortedAt));
            numbered.push_back(bareNumbered(bare, pg, QString::fromUtf8(kLast), numberedAt));
        }
        const double best = std::min({median(found), median(sorted), median(numbered)});
        std::printf("%-10s Locate of the last of %d rows%s, median of %d: %.1f ms (row %d, %d "
                    "rows sent); QtSql find, count and packet %.1f ms (row %d), the same with the "
                    "find's order sorted %.1f ms (row %d); QtSql row_number() %.1f ms (row %d); "
                    "ratio %.2f to the fastest\n",
                    engine, count, folded ? " ignoring case" : "", kRounds, median(ours), landed,
                    sent, median(found), at + 1, median(sorted), sortedAt + 1, median(numbered),
                    numberedAt + 1, median(ours) / std::max(0.001, best));
    }
    if (rows <= 1000000) {
        // As Locate read before the server searched: packet after packet from the first row.
        counting.searches = false;
        ds.First();
        const int before = counting.rowsSent;
        QElapsedTimer t;
        t.start();
        const bool hit = ds.Locate(QStringLiteral("des_deta"), QString::fromUtf8(kLast), 0);
        std::printf("%-10s Locate of the last row reading packet after packet (as before): "
                    "%.0f ms (row %d, %d rows sent)\n",
                    engine, ms(t), hit ? ds.RecNo() : 0, counting.rowsSent - before);
        counting.searches = true;
    }
    ds.Close();

    // 2. The sample of the order's keys, by the window's order and by the amount's.
    const QString byAmount = *vxl::SelectText::reordered(QString::fromLatin1(kStatement),
                                                         QStringLiteral("val_tran"), false);
    for (const auto &[name, statement] :
         {std::make_pair("the window's order", QString::fromLatin1(kStatement)),
          std::make_pair("the amount's order", byAmount)}) {
        int entries = 0, statements = 0, keys = 0;
        const QString sql = vxl::parsePlaceholders(statement).sql;
        const double now = sampleNow(params, statement, entries);
        const double numbered = sampleNumbered(params, sql, keys);
        const double walk = sampleWalk(params, sql, statements);
        std::printf("%-10s the key sample of %d rows by %s: now %.0f ms (%d keys); the one "
                    "statement numbering the rows %.0f ms (%d keys); the walk of before, %d "
                    "statements %s%.0f ms; ratio now to before %s%.2f\n",
                    engine, count, name, now, entries, numbered, keys, statements,
                    walk < 0 ? "stopped after " : "", std::fabs(walk), walk < 0 ? "under " : "",
                    now / std::max(0.001, std::fabs(walk)));
    }
    bare.close();
    bare = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-locate"));
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    VNmMovto::registerServer();
    const int rows = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROWS")
                         ? 1000000
                         : qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS");
    bench::onChosenEngines(
        [rows](const char *engine, const vxl::TConnectionParams &params, bool made) {
            if (made) {
                vxl::SqlDatabase db(params);
                bench::fillMovements(db, rows, true);
                if (params.protocol == u"POSTGRESQL") db.execute(QStringLiteral("ANALYZE"));
            }
            run(engine, params, rows);
        });
    return 0;
}
