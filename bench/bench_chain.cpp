// What the trail's chain costs its writer: an update of VORLIX_BENCH_ROWS movements of one
// company (100,000 by default) in one transaction, through the module's server, with the trail
// sealing every row (the chain) and with the same trail unsealed (as before the chain), on each
// engine. Runs alternate, four of each (ABBA ABBA), each on the trail as filled; the medians and
// their ratio are printed, and every run's time.
#include "BenchSupport.h"
#include "appserver/VNmMovtoChain.h"
#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>
#include <vector>

namespace
{

// Of an even count, the mean of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void setChain(vxl::SqlDatabase &db, bool on)
{
    if (db.driver().engine() == vxl::SqlDriver::PostgreSQL) {
        db.execute(on ? QStringLiteral("ALTER TABLE nm_hmovt ENABLE TRIGGER nm_hmovt_sello")
                      : QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER nm_hmovt_sello"));
        // What the writers set only for the seal's sake goes with it.
        for (const char *writer : {"nm_hmovt_altas", "nm_hmovt_bajas", "nm_hmovt_cambios"})
            db.execute(QStringLiteral("ALTER FUNCTION %1() %2")
                           .arg(QString::fromLatin1(writer),
                                on ? QStringLiteral("SET enable_seqscan = off SET jit = off")
                                   : QStringLiteral("RESET enable_seqscan RESET jit")));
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

// Takes the trail back to the rows it had before a run (ide_audi up to last), as the owner, so
// that every run meets the same trail and the same movements.
void restoreTrail(vxl::SqlDatabase &db, qlonglong last)
{
    const QString remove = QStringLiteral("DELETE FROM nm_hmovt WHERE ide_audi > %1").arg(last);
    if (db.driver().engine() == vxl::SqlDriver::PostgreSQL) {
        db.execute(QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER nm_hmovt_sin_cambios"));
        db.execute(remove);
        db.execute(QStringLiteral("ALTER TABLE nm_hmovt ENABLE TRIGGER nm_hmovt_sin_cambios"));
        db.execute(QStringLiteral("VACUUM nm_movto, nm_hmovt"));
        return;
    }
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'nm_hmovt_sin_bajas'"));
    const QString guard = q.next() ? q.value(0).toString() : QString();
    q.finish();
    db.execute(QStringLiteral("DROP TRIGGER nm_hmovt_sin_bajas"));
    db.execute(remove);
    db.execute(guard);
}

qlonglong lastTrailRow(vxl::SqlDatabase &db)
{
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT COALESCE(MAX(ide_audi), 0) FROM nm_hmovt"));
    return q.next() ? q.value(0).toLongLong() : 0;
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
        // A run left in place makes the trail longer and the next run slower, not evenly (the
        // file outgrows a cache): each run meets the trail as filled, and its rows go after it.
        // Alternating ABBA ABBA, each side's median is the mean of its middle two.
        const qlonglong filled = lastTrailRow(db);
        std::vector<double> sealed, plain;
        QStringList runs;
        for (int round = 0; round < 8; ++round) {
            const bool on = (round % 4 == 0 || round % 4 == 3);
            setChain(db, on);
            const double ms = update(db, round);
            restoreTrail(db, filled);
            (on ? sealed : plain).push_back(ms);
            runs << QStringLiteral("%1 %2").arg(on ? u"A" : u"B").arg(ms, 0, 'f', 0);
        }
        setChain(db, true);
        std::printf("%s, update of %d movements with their trail: chain %.0f ms, without chain "
                    "%.0f ms, ratio %.2f (at most 1.15)\n",
                    engine, rows, median(sealed), median(plain), median(sealed) / median(plain));
        std::printf("%s, runs in order (A chain, B without): %s ms\n", engine,
                    qPrintable(runs.join(QStringLiteral(", "))));
        std::printf("%s, verification of company 1's chain as filled (%lld sealed rows after %lld "
                    "unsealed, %s): %.0f ms\n",
                    engine, checks.value(0).sealed + 0LL, checks.value(0).before + 0LL,
                    checks.value(0).broken == VNmMovto::ChainCheck::Intact ? "intact" : "BROKEN",
                    walked);
    });
    return 0;
}
