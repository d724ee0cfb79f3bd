// Many desktops in front of one PostgreSQL server: N client processes each make M applies, every
// one a read of one of R rows and an optimistic update of its amount through the application
// server, first straight to the server (a server connection per client), then through a
// transaction-pooling PgBouncer (scripts/pg-pooler, its pool as small as the administrator sets
// it). Prints, per run, the applies written, the conflicts reported, the other failures and the
// increments lost (what was reported written against the sum of the amounts), and the applies a
// second.
//
//   bench_pool DIRECT POOLED [PROCESSES [APPLIES [ROWS]]]        defaults 64 40 200
//   (DIRECT and POOLED: libpq connection strings of an administrator; scripts/bench-pool runs it
//   on throwaway servers with 8 server connections in the pool)
#include "appserver/VNmMovtoServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// Outcome counts of one worker, or of a whole run once run() has added them up. In work() an apply
// adds to one of the three counters, so their sum can be checked against the applies attempted.
struct Tally {
    long written = 0, conflicts = 0, errors = 0;
    QString firstError;
};

// The database named in conninfo is replaced by `database`, so that one administrator string
// serves both the maintenance database and the one made for the run.
vxl::TConnectionParams paramsOf(const QString &conninfo, const QString &database)
{
    vxl::TConnectionParams params = vxl::postgresFromConnectionString(conninfo);
    params.alias = database;
    return params;
}

// The client side of the load. Each apply reads a row's amount and writes back that value plus 1:
// if two clients read 5 and both wrote 6 unnoticed, one increment would be gone. That is the loss
// run() looks for in the sum.
Tally work(const vxl::TConnectionParams &params, int applies, int rows, quint32 seed)
{
    VNmMovto::registerServer();
    vxl::SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(params);
    vxl::TClientDataSet ds(nullptr, QStringLiteral("QryNmMovto"));
    ds.setRemoteServer(&connection);
    ds.setProviderName(QStringLiteral("DtsPNmMovto"));
    ds.setCommandText(QStringLiteral("SELECT cod_empr, cod_cuen, nit_terc, val_tran "
                                     "FROM nm_movto WHERE nit_terc = :NIT"));
    ds.Params().CreateParam(vxl::TFieldType::ftFloat, QStringLiteral("NIT"),
                            vxl::TParamType::ptInput);
    ds.addField("cod_empr", vxl::TFieldType::ftSmallint);
    ds.addField("cod_cuen", vxl::TFieldType::ftString, 16);
    ds.addField("nit_terc", vxl::TFieldType::ftFloat);
    ds.addField("val_tran", vxl::TFieldType::ftFloat);
    QRandomGenerator random(seed);
    Tally t;
    for (int i = 0; i < applies; ++i) {
        try {
            ds.Close();
            // bounded(rows) gives 0 to rows - 1, so the key falls in 1 to rows, the keys
            // makeDatabase() inserts. Fewer rows mean more clients meeting on the same one.
            ds.ParamByName(QStringLiteral("NIT")).setValue(double(random.bounded(rows) + 1));
            ds.Open();
            ds.Edit();
            ds.FieldByName("val_tran")->setAsFloat(ds.FieldByName("val_tran")->AsFloat() + 1);
            ds.Post();
            ds.ApplyUpdates(0);
            // Reached only when nothing above threw, so a failure in the read, the edit or the
            // apply is never counted as written.
            ++t.written;
        } catch (const vxl::EUpdateConflict &) {
            // Counted apart from errors because a reported conflict is an acceptable outcome of
            // the run. The apply is not tried again.
            ++t.conflicts;
            ds.CancelUpdates();
        } catch (const vxl::Exception &e) {
            ++t.errors;
            if (t.firstError.isEmpty()) t.firstError = e.message();
            ds.CancelUpdates();
        }
    }
    return t;
}

// The child process's side of run(): arguments 2 to 6 are the connection string, database,
// applies, rows and seed, in the order run() passes them.
int worker(const QStringList &args)
{
    const Tally t = work(paramsOf(args.value(2), args.value(3)), args.value(4).toInt(),
                         args.value(5).toInt(), args.value(6).toUInt());
    // One line that run() splits at spaces: three counts, then the error text. A line break in the
    // message becomes a space to keep it on that line.
    std::printf("%ld %ld %ld %s\n", t.written, t.conflicts, t.errors,
                qPrintable(QString(t.firstError).replace(u'\n', u' ')));
    return 0;
}

// A new database with the module's schema and `rows` movements of amount 0.
QString makeDatabase(const QString &admin, int rows)
{
    // Id128 gives 32 hexadecimal digits without braces or hyphens, so the name can stand unquoted
    // in the SQL and two runs do not collide.
    const QString name = QStringLiteral("vxb_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        vxl::SqlDatabase server(paramsOf(admin, QStringLiteral("postgres")));
        server.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    VNmMovto::createDatabase(paramsOf(admin, name), false);
    vxl::SqlDatabase db(paramsOf(admin, name));
    db.execute(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Banco')"));
    db.execute(QStringLiteral(
        "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '510506', 'Sueldos')"));
    db.execute(QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) "
                              "SELECT 1, '510506', n, 0 FROM generate_series(1, %1) n")
                   .arg(rows));
    return name;
}

// Roles belong to the whole server and outlive the database, so the group is dropped separately,
// and after the database whose objects may depend on it. FORCE ends sessions still open there,
// run()'s `watch` among them.
void dropDatabase(const QString &admin, const QString &name)
{
    vxl::SqlDatabase::closeKept();
    vxl::SqlDatabase server(paramsOf(admin, QStringLiteral("postgres")));
    server.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    server.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(VNmMovto::userGroup(name)));
}

struct Run {
    Tally tally;
    double seconds = 0;
    long lost = 0;
    int serverConnections = 0; // the most seen at once
};

// `admin` creates, watches and drops the database, while only the workers connect by `through`.
// Each call starts from fresh amounts of 0, so its sum owes nothing to an earlier run.
Run run(const QString &admin, const QString &through, int processes, int applies, int rows)
{
    const QString database = makeDatabase(admin, rows);
    vxl::SqlDatabase watch(paramsOf(admin, database));
    const auto connections = [&] {
        QSqlQuery q(watch.connection());
        // Leaves out the watching session itself. A failed query gives -1, which the maximum below
        // ignores.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid()"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < processes; ++p) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program in worker mode. Seeds 1000, 1001 and so on differ between
        // clients but repeat from run to run, so both routes are asked for the same sequences of
        // rows.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--worker"), through, database, QString::number(applies),
                      QString::number(rows), QString::number(1000 + p)});
        children.push_back(std::move(child));
    }
    Run r;
    for (auto &child : children) {
        // Samples about every 100 ms while waiting. The count covers the whole database, not just
        // this child, but a shorter peak between samples can be missed.
        while (!child->waitForFinished(100))
            r.serverConnections = std::max(r.serverConnections, connections());
        const QStringList f =
            QString::fromUtf8(child->readAllStandardOutput()).trimmed().split(u' ');
        if (f.size() < 3) {
            // A child that left no readable report has all its applies counted as errors, so the
            // run cannot pass as sound.
            r.tally.errors += applies;
            if (r.tally.firstError.isEmpty()) r.tally.firstError = QStringLiteral("sin informe");
            continue;
        }
        r.tally.written += f[0].toLong();
        r.tally.conflicts += f[1].toLong();
        r.tally.errors += f[2].toLong();
        if (r.tally.firstError.isEmpty()) r.tally.firstError = f.mid(3).join(u' ');
    }
    // Includes starting the processes and connecting, but not making the database.
    r.seconds = clock.nsecsElapsed() / 1e9;
    QSqlQuery q(watch.connection());
    q.exec(QStringLiteral("SELECT SUM(val_tran) FROM nm_movto"));
    // Each written apply should have added exactly 1: 2560 reported against a sum of 2558 gives 2
    // lost. A negative result means the rows hold more increments than were reported.
    r.lost = r.tally.written - (q.next() ? long(q.value(0).toDouble()) : 0);
    // Lets go of the result on `watch` before its database is dropped.
    q = QSqlQuery();
    dropDatabase(admin, database);
    return r;
}

void report(const char *what, const Run &r, int attempts)
{
    const long accounted = r.tally.written + r.tally.conflicts + r.tally.errors;
    std::printf("%-34s %6ld written %5ld conflicts %4ld lost %4ld errors %4ld unaccounted "
                "%4d server connections  %7.2f s  %7.0f applies/s\n",
                what, r.tally.written, r.tally.conflicts, r.lost, r.tally.errors,
                attempts - accounted, r.serverConnections, r.seconds,
                r.tally.written / r.seconds);
    if (!r.tally.firstError.isEmpty())
        std::printf("    first failure: %s\n", qPrintable(r.tally.firstError));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Comes before the usage check, since children started by run() enter here too.
    if (args.value(1) == u"--worker") return worker(args);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_pool DIRECT POOLED [PROCESSES [APPLIES [ROWS]]]\n");
        return 2;
    }
    const QString direct = args[1], pooled = args[2];
    const int processes = args.size() > 3 ? args[3].toInt() : 64;
    const int applies = args.size() > 4 ? args[4].toInt() : 40;
    const int rows = args.size() > 5 ? args[5].toInt() : 200;
    std::printf("%d processes x %d applies on %d rows of one PostgreSQL database\n", processes,
                applies, rows);
    const Run straight = run(direct, direct, processes, applies, rows);
    const Run pool = run(direct, pooled, processes, applies, rows);
    report("straight to the server", straight, processes * applies);
    report("through PgBouncer (transactions)", pool, processes * applies);
    std::printf("ratio (pooled applies/s / direct applies/s): %.2f\n",
                (pool.tally.written / pool.seconds) / (straight.tally.written / straight.seconds));
    // Conflicts are allowed, errors are not. With 64 x 40 = 2560 attempts, 2500 written and 60
    // conflicts pass if the sum is also 2500.
    const auto sound = [&](const Run &r) {
        return r.lost == 0 && r.tally.errors == 0 &&
               r.tally.written + r.tally.conflicts == long(processes) * applies;
    };
    const bool ok = sound(straight) && sound(pool);
    std::printf("%s\n", ok ? "0 lost: every apply written once or reported as a conflict"
                           : "FAULT: an apply was lost, failed or not reported");
    // The exit status lets a script tell a sound run (0) from a faulty one (1) and from wrong
    // usage (2).
    return ok ? 0 : 1;
}
