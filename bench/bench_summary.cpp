// The "Resumen" of the window's query over VORLIX_BENCH_ROWS movements of one company
// (1,000,000 by default), by account and by account and cost centre, as the window asks the
// module's server for it, beside the same GROUP BY run straight through QtSql with the same
// bound parameter. Best of five of each, in turn; the ratio is printed (at most 2 wanted).
#include "BenchSupport.h"
#include "data/DNmMovtoSummary.h"
#include "platform/db/ClientDataSet.h"
#include "platform/remote/SDCOMConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace
{

// As the window's query by example writes it (company, then its order).
const char *const kWindow = "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = "
                            ":QBE1\r\nORDER BY fec_proc, cod_cuen\r\n";

double best(int times, const std::function<int()> &run, int &answer)
{
    double b = 1e300;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        answer = run();
        b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    VNmMovto::registerServer();
    const int rows = qEnvironmentVariableIsSet("VORLIX_BENCH_ROWS")
                         ? qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS")
                         : 1000000;
    bench::onBothEngines([rows](const char *engine, const vxl::TConnectionParams &params) {
        {
            vxl::SqlDatabase db(params);
            bench::fillMovements(db, rows, true);
            db.execute(QStringLiteral("ANALYZE"));
        }
        vxl::SDCOMConnection connection;
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(params);
        vxl::TClientDataSet ds(nullptr, QStringLiteral("QryNmMovto"));
        ds.setRemoteServer(&connection);
        ds.setProviderName(QStringLiteral("DtsPNmMovto"));
        ds.setCommandText(QString::fromLatin1(kWindow));
        ds.Params()
            .CreateParam(vxl::TFieldType::ftSmallint, QStringLiteral("QBE1"),
                         vxl::TParamType::ptInput)
            .setValue(1);
        ds.setPacketRecords(100);
        ds.Open();
        QSqlDatabase bare = bench::directConnection(params, QStringLiteral("bare_summary_") + QString::fromLatin1(engine));
        using MovementSummary::Key;
        const struct {
            const char *name;
            QVector<Key> keys;
            const char *groupBy;
        } cases[] = {
            {"by account", {Key::Account}, "cod_cuen"},
            {"by account and cost centre", {Key::Account, Key::CostCentre}, "cod_cuen, cod_ccos"},
        };
        for (const auto &c : cases) {
            const QString sql =
                QStringLiteral("SELECT %1, %2 FROM nm_movto WHERE cod_empr = ? GROUP BY %1")
                    .arg(QString::fromLatin1(c.groupBy), MovementSummary::totalsSelectList());
            const auto viaQtSql = [&] {
                QSqlQuery q(bare);
                q.prepare(sql);
                q.addBindValue(1);
                q.exec();
                int n = 0;
                while (q.next())
                    ++n;
                return n;
            };
            const auto viaModule = [&] { return int(MovementSummary::compute(ds, c.keys).size()); };
            int ours = 0, theirs = 0;
            viaModule();
            viaQtSql();
            double o = 1e300, t = 1e300;
            for (int i = 0; i < 5; ++i) {
                o = std::min(o, best(1, viaModule, ours));
                t = std::min(t, best(1, viaQtSql, theirs));
            }
            std::printf("%s, Resumen %s of %d movements: module %.1f ms, QtSql GROUP BY %.1f ms, "
                        "ratio %.2f (at most 2)%s\n",
                        engine, c.name, rows, o, t, o / t,
                        ours == theirs ? "" : "  (the answers differ!)");
        }
        ds.Close();
        bare.close();
    });
    return 0;
}
