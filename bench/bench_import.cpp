// Importing 100,000 movements from a CSV file into the movement window's dataset: the reading,
// the dry run (every row checked as a typed row) and the apply (checked again, then written in
// one apply with the trail), beside a bare QtSql prepared INSERT of the same rows in one
// transaction into a twin database; then the import undone as a whole. SQLite, and PostgreSQL
// when VORLIX_TEST_PG is set.
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "import/ImportMapping.h"
#include "import/ImportUndo.h"
#include "import/MovementImporter.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace
{

constexpr int kRows = 100000;

QStringList column(QSqlDatabase &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(sql);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Rows made from the company's own codes, each different from every other and from the demo's.
QString movementsCsv(QSqlDatabase &db)
{
    const QStringList accounts = column(db, "SELECT cod_cuen FROM nm_ctaco WHERE cod_empr = 1");
    const QStringList centres = column(db, "SELECT cod_ccos FROM gn_ccost WHERE cod_empr = 1");
    const QStringList units = column(db, "SELECT cod_unes FROM nm_unest WHERE cod_empr = 1");
    const QStringList concepts = column(db, "SELECT cod_conc FROM nm_conce WHERE cod_empr = 1");
    QString text = QStringLiteral("Fecha Proceso;Concepto;Cuenta Contable;Centro de Costo;Unidad;"
                                  "Tipo Aplicación;Nit Tercero;Valor Transacción;Naturaleza "
                                  "Trans.;Detalle\r\n");
    const QDate first(2026, 2, 1);
    for (int i = 0; i < kRows; ++i) {
        const qint64 cents = 100000 + qint64(i) * 7919 % 900000000;
        // Thousands by points, as the file's convention writes them.
        QString whole = QString::number(cents / 100);
        for (int at = int(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(at, u'.');
        text += QStringLiteral("%1;%2;%3;%4;%5;%6;%7;%8,%9;%10;Importado %11\r\n")
                    .arg(first.addDays(i % 300).toString(QStringLiteral("dd/MM/yyyy")),
                         concepts.at(i % concepts.size()), accounts.at(i % accounts.size()),
                         centres.at(i % centres.size()), units.at(i % units.size()),
                         QString(QStringLiteral("NAPSO").at(i % 5)),
                         QString::number(800000000 + i % 5000), whole,
                         QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0')),
                         QString(i % 2 ? u'C' : u'D'))
                    .arg(i);
    }
    return text;
}

// The same rows straight into the twin database: one prepared INSERT, values bound as read.
double bareInsert(const vxl::TConnectionParams &params, const MovementImport::ImportTable &t)
{
    QSqlDatabase db = bench::directConnection(params, QStringLiteral("bench-bare"));
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_conc, cod_cuen, "
                             "cod_ccos, cod_unes, tip_apli, nit_terc, val_tran, nat_tran, "
                             "des_deta, act_usua, act_hora, act_esta) VALUES (1, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, 'ADMIN', ?, 'A')"));
    for (const QStringList &r : t.rows) {
        q.bindValue(
            0, QDateTime(QDate::fromString(r.at(0), QStringLiteral("dd/MM/yyyy")), QTime(0, 0)));
        q.bindValue(1, r.at(1).toInt());
        q.bindValue(2, r.at(2));
        q.bindValue(3, r.at(3).toInt());
        q.bindValue(4, r.at(4).toInt());
        q.bindValue(5, r.at(5));
        q.bindValue(6, r.at(6).toDouble());
        q.bindValue(7, QString(r.at(7)).remove(u'.').replace(u',', u'.').toDouble());
        q.bindValue(8, r.at(8));
        q.bindValue(9, r.at(9));
        q.bindValue(10, QDateTime::currentDateTime());
        if (!q.exec()) {
            std::printf("bare insert failed: %s\n", q.lastError().text().toLocal8Bit().constData());
            break;
        }
    }
    db.commit();
    const double s = timer.nsecsElapsed() / 1e9;
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-bare"));
    return s;
}

void run(const char *engine, const vxl::TConnectionParams &params,
         const vxl::TConnectionParams &twin)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movimientos.csv"));
    {
        QSqlDatabase db = bench::directConnection(params, QStringLiteral("bench-codes"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(movementsCsv(db).toUtf8());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-codes"));

    vxl::SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(params);
    Session session;
    TDtmNmMovto dtm(session);
    dtm.setRemoteServer(&connection);
    dtm.CodiUsua = [] { return QStringLiteral("ADMIN"); };
    dtm.DoCreate();
    session.setCompany(1);
    dtm.AbrirQrys();
    // As the window reads: packets, a window of rows.
    dtm.QryNmMovto->setPacketRecords(200);
    dtm.QryNmMovto->setMaxRecords(3200);
    dtm.QryNmMovto->Open();

    QElapsedTimer t;
    t.start();
    const MovementImport::ImportTable table = MovementImport::readImportFile(path);
    const double read = t.nsecsElapsed() / 1e9;
    const QStringList stamped{"act_usua", "act_hora", "act_esta"};
    const QVector<vxl::TField *> mapping = MovementImport::guessMapping(
        table.titles, MovementImport::importableFields(dtm.QryNmMovto, stamped), {});
    const MovementImport::Target target{
        dtm.QryNmMovto, QStringLiteral("NM_MOVTO"),          QStringLiteral("cod_empr"),       1,
        stamped,        [&dtm] { dtm.beginRowsTogether(); }, [&dtm] { dtm.endRowsTogether(); }};
    MovementImport::MovementImporter importer(target);
    const vxl::FormatSettings numbers =
        MovementImport::settingsOf(MovementImport::Convention::Comma);
    t.restart();
    const MovementImport::Outcome checked = importer.check(table, mapping, numbers);
    const double check = t.nsecsElapsed() / 1e9;
    t.restart();
    const MovementImport::Outcome applied = importer.apply(table, mapping, numbers);
    const double apply = t.nsecsElapsed() / 1e9;
    t.restart();
    int undone = 0;
    try {
        undone =
            MovementImport::undoImport(target, MovementImport::companyImports(target).value(0).id);
    } catch (const vxl::Exception &e) {
        std::printf("undo failed: %s\n", e.message().toLocal8Bit().constData());
    }
    const double undo = t.nsecsElapsed() / 1e9;
    const double bare = bareInsert(twin, table);

    std::printf("%s, %d rows (%lld issues in the dry run, applied: %s)\n", engine, checked.rows,
                qlonglong(checked.issues.size()), applied.applied ? "yes" : "no");
    for (const QString &line : MovementImport::issueLines(checked).mid(0, 5))
        std::printf("  %s\n", line.toLocal8Bit().constData());
    std::printf("  read the file          %7.2f s\n", read);
    std::printf("  dry run                %7.2f s  (at most 5 s)\n", check);
    std::printf("  apply (check + write)  %7.2f s  (at most 15 s)\n", apply);
    std::printf("  bare QtSql INSERT      %7.2f s  apply / bare = %.1fx\n", bare, apply / bare);
    std::printf("  undo (%d rows deleted) %7.2f s\n", undone, undo);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As vorlix does: the C library reads the zone once instead of at every local time.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QApplication app(argc, argv);
    VNmMovto::registerServer();
    // The twin for the bare insert is made as the first database is, on the same engine.
    bench::onBothEngines([](const char *engine, const vxl::TConnectionParams &params) {
        QTemporaryDir dir;
        vxl::TConnectionParams twin = params;
        if (params.protocol == u"SQLITE") {
            twin.server = dir.filePath(QStringLiteral("twin.db"));
            VNmMovto::createDatabase(twin, true);
            run(engine, params, twin);
        } else {
            // On a server the bare rows go into the same database, beside the imported ones
            // (nothing of a movement is unique), through the same triggers.
            run(engine, params, params);
        }
    });
    return 0;
}
