// Row-level security on a shared PostgreSQL database: the window's statements over
// VORLIX_BENCH_ROWS movements of one company (1,000,000 by default), run through the module's
// server as an ordinary user (whom the policies filter) and as the tables' owner (whom they do
// not). Both log in with a password, as on a real server, so that what differs is the policies.
// Prints both figures side by side and their ratio: the first page, every row, the totals line and
// "Detalle contiene" (a text no row holds, so every row is looked at).
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <cstdio>
#include <functional>

namespace
{

// As the window's query by example writes them (company, then its order).
const char *const kWindow = "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = "
                            ":QBE1\r\nORDER BY fec_proc, cod_cuen\r\n";
const char *const kContains =
    "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = :QBE1 AND UPPER(des_deta) "
    "LIKE UPPER(:QBE2) ESCAPE '\\'\r\nORDER BY fec_proc, cod_cuen\r\n";
// The totals line: count, debits, credits and amounts of neither nature, of the same rows.
const char *const kTotals =
    "SELECT COUNT(*), SUM(CASE WHEN nat_tran = 'D' THEN ROUND(val_tran * 100) ELSE 0 END), "
    "SUM(CASE WHEN nat_tran = 'C' THEN ROUND(val_tran * 100) ELSE 0 END), SUM(CASE WHEN "
    "COALESCE(nat_tran, '') NOT IN ('D', 'C') THEN ROUND(val_tran * 100) ELSE 0 END) FROM "
    "(SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = :QBE1\r\n) vxl_rows";

vxl::TParams company(bool contains)
{
    vxl::TParams p;
    p.CreateParam(vxl::TFieldType::ftSmallint, QStringLiteral("QBE1"), vxl::TParamType::ptInput)
        .setValue(1);
    if (contains)
        p.CreateParam(vxl::TFieldType::ftString, QStringLiteral("QBE2"), vxl::TParamType::ptInput)
            .setValue(QStringLiteral("%sin coincidencias%"));
    return p;
}

// Milliseconds one run takes; `answer` receives what it answered.
double timed(const std::function<int()> &run, int &answer)
{
    QElapsedTimer t;
    t.start();
    answer = run();
    return t.nsecsElapsed() / 1e6;
}

struct Session {
    vxl::SDCOMConnection connection;
    explicit Session(const vxl::TConnectionParams &params)
    {
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(params);
    }
    vxl::IAppServer *server() { return connection.appServer(); }
};

void run(const vxl::TConnectionParams &owner, const vxl::TConnectionParams &user, int rows)
{
    Session mine(user), theirs(owner);
    const QString provider = QStringLiteral("DtsPNmMovto");
    const struct {
        const char *name;
        int times;
        std::function<int(vxl::IAppServer *)> run;
    } cases[] = {
        {"first page (100 rows)", 40,
         [&](vxl::IAppServer *s) {
             int cursor = 0;
             const vxl::TDataPacket p = s->getFirstRecords(provider, QString::fromLatin1(kWindow),
                                                           company(false), 100, cursor);
             if (cursor) s->closeRecords(cursor);
             return int(p.rows.size());
         }},
        {"every row", 3,
         [&](vxl::IAppServer *s) {
             int cursor = 0, read = 0;
             vxl::TDataPacket p = s->getFirstRecords(provider, QString::fromLatin1(kWindow),
                                                     company(false), 5000, cursor);
             read += p.rows.size();
             while (!p.eof && cursor) {
                 p = s->getNextRecords(cursor, 5000);
                 read += p.rows.size();
             }
             return read;
         }},
        {"totals", 5,
         [&](vxl::IAppServer *s) {
             const vxl::TDataPacket p =
                 s->getRecords(provider, QString::fromLatin1(kTotals), company(false));
             return p.rows.value(0).value(0).toInt();
         }},
        {"Detalle contiene", 5,
         [&](vxl::IAppServer *s) {
             return int(s->getRecords(provider, QString::fromLatin1(kContains), company(true))
                            .rows.size());
         }},
    };
    std::printf("Row-level security, %d movements of company 1, best of n runs:\n", rows);
    double worst = 0;
    for (const auto &k : cases) {
        int userAnswer = 0, ownerAnswer = 0;
        // One run of each first, so that neither pays for connecting or a cold cache; then the
        // two in turn, so that what else the machine does weighs on both alike.
        k.run(mine.server());
        k.run(theirs.server());
        double u = 1e300, o = 1e300;
        for (int i = 0; i < k.times; ++i) {
            u = std::min(u, timed([&] { return k.run(mine.server()); }, userAnswer));
            o = std::min(o, timed([&] { return k.run(theirs.server()); }, ownerAnswer));
        }
        worst = std::max(worst, u / o);
        std::printf("  %-22s user %9.2f ms, owner %9.2f ms, ratio %.2f%s\n", k.name, u, o, u / o,
                    userAnswer == ownerAnswer ? "" : "  (the answers differ!)");
    }
    std::printf("  worst ratio %.2f (at most 1.30 wanted)\n", worst);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) {
        std::printf("bench_rls needs PostgreSQL: set VORLIX_TEST_PG to a libpq connection "
                    "string\n");
        return 0;
    }
    VNmMovto::registerServer();
    const int rows = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROWS")
                         ? 1000000
                         : qEnvironmentVariableIntValue("VORLIX_BENCH_ROWS");
    const vxl::TConnectionParams admin =
        vxl::postgresFromConnectionString(qEnvironmentVariable("VORLIX_TEST_PG"));
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString name = QStringLiteral("vxbench_%1").arg(id);
    const QString login = QStringLiteral("vxbench_u%1").arg(id);
    const QString administrator = QStringLiteral("vxbench_o%1").arg(id);
    const QString password = QUuid::createUuid().toString(QUuid::Id128);
    vxl::TConnectionParams owner = admin;
    owner.alias = name;
    owner.user = administrator;
    owner.password = password;
    {
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2'")
                       .arg(administrator, password));
        db.execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(login, password));
        db.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, administrator));
    }
    try {
        VNmMovto::createDatabase(owner, true);
        vxl::SqlDatabase db(owner);
        bench::fillMovements(db, rows, true);
        db.execute(QStringLiteral("VACUUM ANALYZE nm_movto"));
        // An ordinary user of two companies; the owner's window reads the same one.
        db.execute(QStringLiteral("SELECT gn_alta_usuario('%1', 'BENCH', ARRAY[1, 3])").arg(login));
        vxl::TConnectionParams user = owner;
        user.user = login;
        user.password = password;
        run(owner, user, rows);
    } catch (const vxl::Exception &e) {
        std::printf("error: %s %s\n", qPrintable(e.message()), qPrintable(e.detail()));
    }
    vxl::SqlDatabase::closeKept();
    vxl::SqlDatabase db(admin);
    db.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
    db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(VNmMovto::userGroup(name)));
    db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(administrator));
    return 0;
}
