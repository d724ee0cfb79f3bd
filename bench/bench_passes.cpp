// The work that reads every row of the window, as a user waits for it from process start:
// `vorlix --report FILE.pdf` (the listing) and `vorlix --export FILE.xlsx|.csv`, each with its
// peak memory beside the window's own (`vorlix --screenshot`, the first page and the status
// line) on the same file, from the same run: what a pass over the rows costs in memory above
// the open window. Best of VORLIX_BENCH_ROUNDS (1) runs each, at each size of
// VORLIX_BENCH_SIZES (10000,100000,1000000) on a WAL SQLite file; VORLIX_BENCH_KEEP names a
// folder where the files are kept and found again by a later run (bench_process's too).
#include "BenchSupport.h"
#include "ProcessRun.h"
#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using bench::best;
using bench::Run;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString vorlix = QCoreApplication::applicationDirPath() + QStringLiteral("/vorlix");
    QStringList sizes = qEnvironmentVariable("VORLIX_BENCH_SIZES").split(u',', Qt::SkipEmptyParts);
    if (sizes.isEmpty()) sizes = {"10000", "100000", "1000000"};
    const int rounds = qEnvironmentVariableIsEmpty("VORLIX_BENCH_ROUNDS")
                           ? 1
                           : qEnvironmentVariableIntValue("VORLIX_BENCH_ROUNDS");
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/vxbench-XXXXXX"));
    const QString keep = qEnvironmentVariable("VORLIX_BENCH_KEEP");
    if (!keep.isEmpty()) QDir().mkpath(keep);
    const QDir dir(keep.isEmpty() ? temporary.path() : keep);

    for (const QString &size : sizes) {
        const int rows = size.toInt();
        vxl::TConnectionParams sqlite;
        sqlite.protocol = QStringLiteral("SQLITE");
        sqlite.server = dir.filePath(QStringLiteral("wal-%1.db").arg(rows));
        if (!QFile::exists(sqlite.server)) {
            VNmMovto::createDatabase(sqlite, true);
            {
                vxl::SqlDatabase db(sqlite);
                bench::fillMovements(db, rows, true);
                db.execute(QStringLiteral("ANALYZE"));
                db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            }
            vxl::SqlDatabase::closeKept();
        }
        const QStringList open{vorlix, QStringLiteral("--database"), sqlite.server};
        const Run window =
            best(open + QStringList{QStringLiteral("--screenshot"), temporary.filePath("w.png")},
                 rounds);
        std::printf("%9d rows  window shown          %9.1f ms  peak %6ld MB  (exit %d)\n", rows,
                    window.ms, window.peakKb / 1024, window.code);
        for (const auto &[what, option, file] :
             {std::tuple{"listing to PDF", "--report", "l.pdf"},
              std::tuple{"export to XLSX", "--export", "e.xlsx"},
              std::tuple{"export to CSV", "--export", "e.csv"}}) {
            const QString out = temporary.filePath(QString::fromLatin1(file));
            const Run r = best(open + QStringList{QString::fromLatin1(option), out}, rounds);
            std::printf("%9d rows  %-22s %9.1f ms  peak %6ld MB  (exit %d, %lld kB written)  "
                        "above the window: %+ld MB\n",
                        rows, what, r.ms, r.peakKb / 1024, r.code,
                        QFileInfo(out).size() / 1024, (r.peakKb - window.peakKb) / 1024);
            std::fflush(stdout);
            QFile::remove(out);
        }
        if (keep.isEmpty()) QFile::remove(sqlite.server);
    }
    return 0;
}
