// Several users on one SQLite file: N processes each make M applies, every one a read of one of
// R rows and an optimistic update of its amount, through the application server, then the same
// work with bare QtSql. Prints, per run, the applies written, the conflicts reported, the
// "database is locked" failures and the increments lost (what was reported written against the
// sum on the file), then the time of each run and their ratio.
//
//   bench_sqlite_users [PROCESSES [APPLIES [ROWS]]]     defaults 8 500 50
#include "appserver/VNmMovtoServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/rtl/RtlConsts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace
{

// The outcomes of a run's applies. Each pass of either work loop adds one to a single counter, so
// the four together should equal the passes made; report and main rely on that to notice applies
// nobody reported.
struct Tally {
    long written = 0, conflicts = 0, locked = 0, errors = 0;
    QString firstError;
    // Sums another worker's counts into this one. The message kept is the first non-empty one in
    // the order the workers are added.
    void add(const Tally &o)
    {
        written += o.written;
        conflicts += o.conflicts;
        locked += o.locked;
        errors += o.errors;
        if (firstError.isEmpty()) firstError = o.firstError;
    }
    void failed(const QString &why)
    {
        // A lock failure arrives either as SQLite's own text or as the platform's translated
        // message, so both are counted as locked and everything else as an error.
        if (why.contains(QStringLiteral("database is locked")) || why == vxl::msg::recordLocked())
            ++locked;
        else
            ++errors;
        if (firstError.isEmpty()) firstError = why;
    }
};

// Through the module's own path: a client dataset on the server's movement provider.
Tally workThroughServer(const QString &file, int applies, int rows, quint32 seed)
{
    // Each worker is a process of its own and main does not register the server, so it has to
    // happen here.
    VNmMovto::registerServer();
    vxl::TConnectionParams params;
    params.server = file;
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
    // The seed depends only on the worker's index, so worker p asks for the same sequence of rows
    // in both modes and the two runs get the same load.
    QRandomGenerator random(seed);
    Tally t;
    for (int i = 0; i < applies; ++i) {
        try {
            // Closing and opening again on every pass makes the amount a fresh read with the new
            // parameter, not the row left from the previous pass.
            ds.Close();
            // bounded(rows) gives 0 to rows - 1, so the added 1 matches the nit_terc values 1 to
            // rows that makeDatabase inserts.
            ds.ParamByName(QStringLiteral("NIT")).setValue(double(random.bounded(rows) + 1));
            ds.Open();
            ds.Edit();
            ds.FieldByName("val_tran")->setAsFloat(ds.FieldByName("val_tran")->AsFloat() + 1);
            ds.Post();
            ds.ApplyUpdates(0);
            // Counted only once ApplyUpdates has returned without throwing. Each counted apply
            // added exactly 1 to an amount, which is what lets the sum on the file be compared
            // with this counter.
            ++t.written;
        } catch (const vxl::EUpdateConflict &) {
            ++t.conflicts;
            // Drops the rejected change so that it is not pending in the next pass. The conflict
            // is counted and not retried.
            ds.CancelUpdates();
        } catch (const vxl::Exception &e) {
            t.failed(e.message());
            ds.CancelUpdates();
        }
    }
    return t;
}

// The least that QtSql alone needs for the same work: read the row, then update it where the
// amount is still the one read, in a transaction that takes the write lock at once.
Tally workWithQtSql(const QString &file, int applies, int rows, quint32 seed)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(file);
    // A statement that finds the file locked waits up to 5000 ms before it fails, so short waits
    // between workers do not show up as lock failures.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    QSqlQuery read(db), update(db), begin(db), commit(db), rollback(db);
    read.prepare(QStringLiteral("SELECT val_tran FROM nm_movto WHERE nit_terc = ?"));
    update.prepare(
        QStringLiteral("UPDATE nm_movto SET val_tran = ? WHERE nit_terc = ? AND val_tran = ?"));
    QRandomGenerator random(seed);
    Tally t;
    for (int i = 0; i < applies; ++i) {
        const double nit = random.bounded(rows) + 1;
        read.bindValue(0, nit);
        if (!read.exec() || !read.next()) {
            t.failed(read.lastError().text());
            continue;
        }
        const double amount = read.value(0).toDouble();
        // Ends the SELECT so that its read lock is not held while this process waits for the write
        // lock.
        read.finish();
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            t.failed(begin.lastError().text());
            continue;
        }
        // If the amount read was 7, this writes 8 where the amount is still 7. Should another
        // worker have made it 8 in the meantime, no row matches and the apply is a conflict.
        // Amounts only grow, so an old value cannot come back and match by accident.
        update.bindValue(0, amount + 1);
        update.bindValue(1, nit);
        update.bindValue(2, amount);
        if (!update.exec()) {
            t.failed(update.lastError().text());
            rollback.exec(QStringLiteral("ROLLBACK"));
        } else if (update.numRowsAffected() != 1) {
            ++t.conflicts;
            // The transaction is open even though nothing was changed; without the rollback the
            // write lock would stay held and the next BEGIN would fail.
            rollback.exec(QStringLiteral("ROLLBACK"));
        } else if (!commit.exec(QStringLiteral("COMMIT"))) {
            t.failed(commit.lastError().text());
            // A COMMIT that fails because the file is busy leaves the transaction open, so it has
            // to be ended here before the next pass.
            rollback.exec(QStringLiteral("ROLLBACK"));
        } else {
            ++t.written;
        }
    }
    return t;
}

// Runs one child's share of the work. The arguments after --worker are mode, file, applies, rows
// and seed, in the order run passes them; a mode other than "server" means bare QtSql. Failures
// travel in the printed counts, not in the exit code.
int worker(const QStringList &args)
{
    const QString mode = args.value(2), file = args.value(3);
    const int applies = args.value(4).toInt(), rows = args.value(5).toInt();
    const quint32 seed = args.value(6).toUInt();
    const Tally t = mode == u"server" ? workThroughServer(file, applies, rows, seed)
                                      : workWithQtSql(file, applies, rows, seed);
    // One line: four numbers, then the message, which may contain spaces. Line breaks in it are
    // replaced so that the parent reads a single record.
    std::printf("%ld %ld %ld %ld %s\n", t.written, t.conflicts, t.locked, t.errors,
                qPrintable(QString(t.firstError).replace(u'\n', u' ')));
    return 0;
}

// A new database file with the demo's schema and rows rows of amount 0.
QString makeDatabase(const QTemporaryDir &dir, const char *name, int rows)
{
    vxl::TConnectionParams params;
    params.server = dir.filePath(QString::fromLatin1(name));
    VNmMovto::createDatabase(params, false);
    vxl::SqlDatabase db(params);
    // The movements below name company 1 and account 510506, so both rows go in first.
    db.execute(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Banco')"));
    db.execute(QStringLiteral(
        "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '510506', 'Sueldos')"));
    // Each nit_terc from 1 to rows occurs once, so a worker's read and update concern a single
    // row.
    for (int i = 1; i <= rows; ++i)
        db.execute(QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) "
                                  "VALUES (1, '510506', %1, 0)")
                       .arg(i));
    return params.server;
}

// Gives -1 when the query fails, which then shows as one more lost than written; an empty table
// gives 0, as its NULL sum converts to 0.
double sumOfAmounts(const QString &file)
{
    vxl::TConnectionParams params;
    params.server = file;
    vxl::SqlDatabase db(params);
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("SELECT SUM(val_tran) FROM nm_movto"));
    return q.next() ? q.value(0).toDouble() : -1;
}

struct Run {
    Tally tally;
    double seconds = 0;
    long lost = 0;
};

// Starts all the workers before waiting for the first, so that they compete for the file, then
// adds up their tallies. The time includes starting the processes and their setup.
Run run(const char *mode, const QString &file, int processes, int applies, int rows)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < processes; ++p) {
        auto child = std::make_unique<QProcess>();
        // Only the error channel goes to the console; standard output stays captured because the
        // counts are read from it.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--worker"), QString::fromLatin1(mode), file,
                      QString::number(applies), QString::number(rows), QString::number(1000 + p)});
        children.push_back(std::move(child));
    }
    Run r;
    for (auto &child : children) {
        child->waitForFinished(-1);
        const QStringList f =
            QString::fromUtf8(child->readAllStandardOutput()).trimmed().split(u' ');
        Tally t;
        // A child that died without printing gives one empty piece. All its applies are then
        // counted as errors, so they are not missing from the total.
        if (f.size() < 4) {
            t.errors = applies;
            t.firstError = QStringLiteral("el proceso no informó");
        } else {
            t.written = f[0].toLong();
            t.conflicts = f[1].toLong();
            t.locked = f[2].toLong();
            t.errors = f[3].toLong();
            t.firstError = f.mid(4).join(u' ');
        }
        r.tally.add(t);
    }
    // Read before the sum is queried, so that checking the file is not part of the time.
    r.seconds = clock.nsecsElapsed() / 1e9;
    // With 4000 reported written and a sum of 3990 on the file, 10 increments were lost.
    r.lost = r.tally.written - long(sumOfAmounts(file));
    return r;
}

void report(const char *what, const Run &r, int attempts)
{
    const long accounted = r.tally.written + r.tally.conflicts + r.tally.locked + r.tally.errors;
    std::printf("%-28s %6ld written %6ld conflicts %4ld \"database is locked\" %4ld lost %4ld "
                "other errors %4ld unaccounted  %7.2f s  %7.0f applies/s\n",
                what, r.tally.written, r.tally.conflicts, r.tally.locked, r.lost, r.tally.errors,
                attempts - accounted, r.seconds, attempts / r.seconds);
    if (!r.tally.firstError.isEmpty())
        std::printf("    first failure: %s\n", qPrintable(r.tally.firstError));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--worker") return worker(args);
    const int processes = args.size() > 1 ? args[1].toInt() : 8;
    const int applies = args.size() > 2 ? args[2].toInt() : 500;
    const int rows = args.size() > 3 ? args[3].toInt() : 50;
    QTemporaryDir dir;
    std::printf("%d processes x %d applies on the same %d rows of one SQLite file\n", processes,
                applies, rows);
    // makeDatabase is evaluated before run starts its clock, so filling the file is not timed.
    // Each mode has its own file starting from zero, and the second run begins after the first has
    // ended.
    const Run ours = run("server", makeDatabase(dir, "server.db", rows), processes, applies, rows);
    const Run bare = run("qtsql", makeDatabase(dir, "qtsql.db", rows), processes, applies, rows);
    report("application server", ours, processes * applies);
    report("bare QtSql (baseline)", bare, processes * applies);
    std::printf("ratio (server time / QtSql time): %.2f\n", ours.seconds / bare.seconds);
    // Only the server's run decides the exit code. Conflicts are an accepted outcome as long as
    // they are reported; the totals must still match the applies asked for.
    const bool sound = ours.tally.locked == 0 && ours.lost == 0 && ours.tally.errors == 0 &&
                       ours.tally.written + ours.tally.conflicts == long(processes) * applies;
    std::printf("%s\n", sound ? "no apply lost, locked out or unreported"
                              : "FAULT: an apply was lost, locked out or not reported");
    return sound ? 0 : 1;
}
