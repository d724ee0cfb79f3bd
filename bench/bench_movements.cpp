// The provider layer against QtSql used directly, and the calculated names of 100,000
// movements, on SQLite and (when VORLIX_TEST_PG is set) on PostgreSQL. Prints the figures and the
// ratios; the provider should stay within 2x of QtSql.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/remote/SqlDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace
{

constexpr int kMovements = 100000;

void fill(vxl::SqlDatabase &db)
{
    for (;;) {
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"));
        q.next();
        const int have = q.value(0).toInt();
        if (have >= kMovements) break;
        db.execute(QStringLiteral(
                       "INSERT INTO nm_movto SELECT * FROM nm_movto WHERE cod_empr = 1 LIMIT %1")
                       .arg(std::min(have, kMovements - have)));
    }
}

double seconds(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

void run(const char *engine, const vxl::TConnectionParams &params)
{
    {
        vxl::SqlDatabase db(params);
        fill(db);
    }
    QSqlDatabase direct = QSqlDatabase::addDatabase(
        params.protocol == u"POSTGRESQL" ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
        QStringLiteral("bench-direct"));
    if (params.protocol == u"POSTGRESQL") {
        direct.setHostName(params.server.section(u':', 0, 0));
        direct.setPort(params.server.section(u':', 1).toInt());
        direct.setDatabaseName(params.alias);
        direct.setUserName(params.user);
        direct.setPassword(params.password);
    } else {
        direct.setDatabaseName(params.server);
    }
    direct.open();

    vxl::SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(params);
    TDtmNmMovto dtm;
    dtm.setRemoteServer(&connection);
    dtm.DoCreate();
    Application()->setTag(1);
    dtm.AbrirQrys();

    // 1. One point query: QryCuentas by code.
    const QStringList codes = {"510506", "510515", "250505", "261020", "999999"};
    const int points = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < points; ++i) {
        dtm.QryCuentas->Close();
        dtm.QryCuentas->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(1);
        dtm.QryCuentas->ParamByName(QStringLiteral("cod_cuen"))
            .setAsString(codes[i % codes.size()]);
        dtm.QryCuentas->Open();
        (void)dtm.QryCuentas->FieldByName(QStringLiteral("nom_cuen"))->AsString();
    }
    const double providerPoint = seconds(t) / points * 1e6;
    QSqlQuery pq(direct);
    pq.setForwardOnly(true);
    pq.prepare(QString(dtm.QryCuentas->CommandText())
                   .replace(QStringLiteral(":CODEMPR"), QStringLiteral("?"))
                   .replace(QStringLiteral(":cod_cuen"), QStringLiteral("?")));
    t.restart();
    for (int i = 0; i < points; ++i) {
        pq.bindValue(0, 1);
        pq.bindValue(1, codes[i % codes.size()]);
        pq.exec();
        while (pq.next())
            (void)pq.value(1).toString();
        pq.finish();
    }
    const double directPoint = seconds(t) / points * 1e6;
    std::printf(
        "%-10s point query (QryCuentas by code): provider %.1f us, QtSql %.1f us, ratio %.2f\n",
        engine, providerPoint, directPoint, providerPoint / directPoint);

    // 2. Opening the movements.
    t.restart();
    dtm.QryNmMovto->Close();
    dtm.QryNmMovto->Open();
    const double providerOpen = seconds(t);
    const int rows = dtm.QryNmMovto->RecordCount();
    t.restart();
    QSqlQuery all(direct);
    all.setForwardOnly(true);
    all.exec(QStringLiteral("SELECT * FROM NM_MOVTO"));
    int directRows = 0;
    const int columns = all.record().count();
    while (all.next()) {
        for (int c = 0; c < columns; ++c)
            (void)all.value(c);
        ++directRows;
    }
    const double directOpen = seconds(t);
    std::printf("%-10s open %d movements: provider %.0f ms, QtSql %.0f ms (%d rows), ratio %.2f\n",
                engine, rows, providerOpen * 1e3, directOpen * 1e3, directRows,
                providerOpen / directOpen);

    // 3. The names of every row of company 1.
    dtm.QryNmMovto->setFilter(QStringLiteral("cod_empr = 1"));
    dtm.QryNmMovto->setFiltered(true);
    t.restart();
    int named = 0;
    for (dtm.QryNmMovto->First(); !dtm.QryNmMovto->Eof(); dtm.QryNmMovto->Next()) {
        (void)dtm.QryNmMovtoDtfNmbCuentas->AsString();
        ++named;
    }
    const double calc = seconds(t);
    QSqlQuery qc(direct), qk(direct), qu(direct);
    for (QSqlQuery *q : {&qc, &qk, &qu})
        q->setForwardOnly(true);
    qc.prepare(QStringLiteral(
        "select cod_cuen, nom_cuen from nm_ctaco where cod_empr = ? and cod_cuen = ?"));
    qk.prepare(QStringLiteral(
        "select cod_ccos, nom_ccos from gn_ccost where cod_empr = ? and cod_ccos = ?"));
    qu.prepare(QStringLiteral(
        "select cod_unes, nom_unes from nm_unest where cod_empr = ? and cod_unes = ?"));
    QSqlQuery src(direct);
    src.setForwardOnly(true);
    src.exec(
        QStringLiteral("SELECT cod_cuen, cod_ccos, cod_unes FROM nm_movto WHERE cod_empr = 1"));
    QVector<QVariantList> keys;
    while (src.next())
        keys.append({src.value(0), src.value(1), src.value(2)});
    t.restart();
    for (const QVariantList &k : keys) {
        int i = 0;
        for (QSqlQuery *q : {&qc, &qk, &qu}) {
            if (!k[i].isNull()) {
                q->bindValue(0, 1);
                q->bindValue(1, k[i]);
                q->exec();
                while (q->next())
                    (void)q->value(1).toString();
                q->finish();
            }
            ++i;
        }
    }
    const double bare = seconds(t);
    std::printf("%-10s names of %d rows: %.0f rows/s; bare name queries through QtSql %.0f rows/s, "
                "ratio %.2f\n",
                engine, named, named / calc, keys.size() / bare, calc / bare);
    direct.close();
    direct = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-direct"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VNmMovto::registerServer();
    QTemporaryDir dir;
    vxl::TConnectionParams sqlite;
    sqlite.protocol = QStringLiteral("SQLITE");
    sqlite.server = dir.filePath(QStringLiteral("bench.db"));
    VNmMovto::createDatabase(sqlite, true);
    run("SQLite", sqlite);

    if (qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) {
        std::printf("PostgreSQL skipped: set VORLIX_TEST_PG to a libpq connection string\n");
        return 0;
    }
    const vxl::TConnectionParams admin =
        vxl::postgresFromConnectionString(qEnvironmentVariable("VORLIX_TEST_PG"));
    const QString name =
        QStringLiteral("vxbench_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    vxl::TConnectionParams pg = admin;
    pg.alias = name;
    VNmMovto::createDatabase(pg, true);
    run("PostgreSQL", pg);
    {
        vxl::SqlDatabase db(admin);
        db.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    }
    return 0;
}
