// The movement window as a user waits for it, from process start: `vorlix --screenshot` (the
// picture written once the first page and the status line's count and totals are there) beside
// bare_window, a lazy QSqlQueryModel and QTableView with the same count and sums, on the same
// file, from the same run; best of VORLIX_BENCH_ROUNDS (3) runs each, with each run's peak
// memory. Then the resident memory of each left open VORLIX_BENCH_STAY seconds (30; 0 skips).
// SQLite files written the way other programs write them (rollback journal, SQLite's default)
// and in WAL mode, at each size of VORLIX_BENCH_SIZES (10000,100000,1000000); PostgreSQL too
// when VORLIX_TEST_PG is set. VORLIX_BENCH_KEEP names a folder where the files are kept and
// found again by a later run (ten million movements take minutes to write).
#include "BenchSupport.h"
#include "ProcessRun.h"
#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace
{

using bench::best;
using bench::Run;
using bench::spawn;

long residentAfter(const QStringList &command, int seconds)
{
    const pid_t pid = spawn(command);
    if (pid < 0) return 0;
    QThread::sleep(seconds);
    long kb = 0;
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) kb = line.mid(6).trimmed().split(' ').value(0).toLong();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return kb;
}

void compare(const char *what, int rows, const QStringList &ours, const QStringList &bare)
{
    const int rounds = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROUNDS")
                           ? 3
                           : qEnvironmentVariableIntValue("VORLIX_BENCH_ROUNDS");
    const Run a = best(ours, rounds), b = best(bare, rounds);
    std::printf("%-22s %9d rows  window complete: ours %8.1f ms (peak %6ld MB, exit %d)  bare "
                "%8.1f ms (peak %6ld MB)  ratio %.2f\n",
                what, rows, a.ms, a.peakKb / 1024, a.code, b.ms, b.peakKb / 1024, b.ms > 0 ? a.ms / b.ms : 0.0);
    std::fflush(stdout);
    const int stay = qEnvironmentVariableIsEmpty("VORLIX_BENCH_STAY")
                         ? 30
                         : qEnvironmentVariableIntValue("VORLIX_BENCH_STAY");
    if (stay <= 0) return;
    QStringList oursOpen = ours.mid(0, ours.indexOf(QStringLiteral("--screenshot")));
    QStringList bareOpen = bare;
    bareOpen << QStringLiteral("--stay") << QString::number(stay + 5);
    const long x = residentAfter(oursOpen, stay), y = residentAfter(bareOpen, stay);
    std::printf("%-22s %9d rows  resident after %d s open: ours %6ld MB  bare %6ld MB\n", what,
                rows, stay, x / 1024, y / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString bin = QCoreApplication::applicationDirPath();
    const QString vorlix = bin + QStringLiteral("/vorlix");
    const QString bare = bin + QStringLiteral("/bare_window");
    QStringList sizes = qEnvironmentVariable("VORLIX_BENCH_SIZES").split(u',', Qt::SkipEmptyParts);
    if (sizes.isEmpty()) sizes = {"10000", "100000", "1000000"};
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/vxbench-XXXXXX"));
    const QString keep = qEnvironmentVariable("VORLIX_BENCH_KEEP");
    if (!keep.isEmpty()) QDir().mkpath(keep);
    const QDir dir(keep.isEmpty() ? temporary.path() : keep);
    const QString png = temporary.filePath(QStringLiteral("out.png"));

    for (const QString &size : sizes) {
        const int rows = size.toInt();
        vxl::TConnectionParams sqlite;
        sqlite.protocol = QStringLiteral("SQLITE");
        sqlite.server = dir.filePath(QStringLiteral("wal-%1.db").arg(rows));
        const QString rollback = dir.filePath(QStringLiteral("journal-%1.db").arg(rows));
        if (!QFile::exists(sqlite.server) || !QFile::exists(rollback)) {
            QFile::remove(sqlite.server);
            QFile::remove(rollback);
            VNmMovto::createDatabase(sqlite, true);
            {
                vxl::SqlDatabase db(sqlite);
                bench::fillMovements(db, rows, true);
                db.execute(QStringLiteral("ANALYZE"));
                db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
            vxl::SqlDatabase::closeKept();
            QFile::copy(sqlite.server, rollback);
            {
                vxl::TConnectionParams p = sqlite;
                p.server = rollback;
                vxl::SqlDatabase db(p);
                db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
            }
            vxl::SqlDatabase::closeKept();
        }
        for (const auto &[name, file] : {std::pair{"SQLite rollback journal", rollback},
                                         std::pair{"SQLite WAL", sqlite.server}})
            compare(name, rows,
                    {vorlix, QStringLiteral("--database"), file, QStringLiteral("--screenshot"), png},
                    {bare, file, png});
        if (keep.isEmpty()) {
            QFile::remove(rollback);
            QFile::remove(sqlite.server);
        }
    }
    if (qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) {
        std::printf("PostgreSQL skipped: set VORLIX_TEST_PG to a libpq connection string\n");
        return 0;
    }
    // One database a size, made for the run and dropped after it; the login is the server's
    // administrator, as the tests' is. The password reaches vorlix as a user would give it.
    const vxl::TConnectionParams admin =
        vxl::postgresFromConnectionString(qEnvironmentVariable("VORLIX_TEST_PG"));
    qputenv("VORLIX_PASSWORD", admin.password.toUtf8());
    for (const QString &size : sizes) {
        const int rows = size.toInt();
        const QString name = QStringLiteral("vxprocess_%1").arg(rows);
        {
            vxl::SqlDatabase db(admin);
            db.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            db.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
        }
        vxl::TConnectionParams pg = admin;
        pg.alias = name;
        VNmMovto::createDatabase(pg, true);
        {
            vxl::SqlDatabase db(pg);
            bench::fillMovements(db, rows, true);
            db.execute(QStringLiteral("VACUUM ANALYZE nm_movto"));
        }
        vxl::SqlDatabase::closeKept();
        QString conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                               .arg(pg.server.section(u':', 0, 0), pg.server.section(u':', 1),
                                    pg.user, pg.alias);
        if (!pg.password.isEmpty()) conninfo += QStringLiteral(" password=") + pg.password;
        compare("PostgreSQL", rows,
                {vorlix, QStringLiteral("--protocol"), QStringLiteral("POSTGRESQL"),
                 QStringLiteral("--server"), pg.server, QStringLiteral("--alias"), pg.alias,
                 QStringLiteral("--user"), pg.user, QStringLiteral("--screenshot"), png},
                {bare, conninfo, png});
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
        db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(VNmMovto::userGroup(name)));
    }
    return 0;
}
