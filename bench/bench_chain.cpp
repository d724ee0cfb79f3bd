// What the trail's chain costs its writer: an update of VORLIX_BENCH_ROWS movements of one
// company (100,000 by default) in one transaction, through the module's server, with the trail
// sealing every row (the chain) and with the same trail unsealed (as before the chain), on each
// engine. Runs alternate, three of each; the medians and their ratio are printed.
#include "BenchSupport.h"
#include "appserver/VNmMovtoChain.h"
#include "appserver/VNmMovtoServer.h"
#include "platform/remote/SqlDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

namespace
{

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void setChain(vxl::SqlDatabase &db, bool on)
{
    if (db.driver().engine() == vxl::SqlDriver::PostgreSQL) {
        db.execute(on ? QStringLiteral("ALTER TABLE nm_hmovt ENABLE TRIGGER nm_hmovt_sello")
                      : QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER nm_hmovt_sello"));
        return;
    }
    db.execute(QStringLiteral("DROP TRIGGER IF EXISTS temp.vx_sesion_sella"));
    if (on) db.execute(VNmMovto::sqliteSealTrigger());
}

double update(vxl::SqlDatabase &db, int round)
{
    QElapsedTimer t;
    t.start();
    vxl::SqlTransaction tx(db, QStringLiteral("bench"));
    db.execute(QStringLiteral("UPDATE nm_movto SET val_tran = val_tran + %1 WHERE cod_empr = 1")
                   .arg(round % 2 ? 1 : -1));
    tx.commit();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = qEnvironmentVariableIsSet("VORLIX_BENCH_ROWS")
                         ? qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS")
                         : 100000;
    bench::onBothEngines([rows](const char *engine, const vxl::TConnectionParams &params) {
        VNmMovto::TVNmMovtoDmr server(params);
        server.sessionUser(QStringLiteral("ADMIN"));
        vxl::SqlDatabase &db = server.database();
        bench::fillMovements(db, rows, true);
        db.execute(QStringLiteral("ANALYZE"));
        QElapsedTimer walk;
        walk.start();
        const QVector<VNmMovto::ChainCheck> checks = VNmMovto::verifyAuditChain(db, 1);
        const double walked = walk.nsecsElapsed() / 1e6;
        std::vector<double> sealed, plain;
        for (int round = 0; round < 6; ++round) {
            // Alternating, so that neither side always meets the larger trail.
            const bool on = (round % 4 == 0 || round % 4 == 3);
            setChain(db, on);
            (on ? sealed : plain).push_back(update(db, round));
        }
        setChain(db, true);
        std::printf("%s, update of %d movements with their trail: chain %.0f ms, without chain "
                    "%.0f ms, ratio %.2f (at most 1.15)\n",
                    engine, rows, median(sealed), median(plain), median(sealed) / median(plain));
        std::printf("%s, verification of company 1's chain as filled (%lld sealed rows after %lld "
                    "unsealed, %s): %.0f ms\n",
                    engine, checks.value(0).sealed + 0LL, checks.value(0).before + 0LL,
                    checks.value(0).broken == VNmMovto::ChainCheck::Intact ? "intact" : "BROKEN",
                    walked);
    });
    return 0;
}
