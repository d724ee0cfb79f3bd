// The provider layer against QtSql used directly, the calculated names of 100,000 movements and
// the window's query by one account, on SQLite and (when VORLIX_TEST_PG is set) on PostgreSQL.
// Prints each figure beside its bare-QtSql peer from the same run, and their ratio.
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "data/MovementNames.h"
#include "host/base/Ugnnorma.h"
#include "host/ctl/Vdbqbe.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <functional>

namespace
{

constexpr int kMovements = 100000;

void fill(vxl::SqlDatabase &db)
{
    bench::fillMovements(db, kMovements, false);
    // SQLite refreshes its statistics as this session ends; on PostgreSQL autovacuum would
    // analyse the bulk load in its own time, which the bench does not wait for.
    if (db.driver().engine() == vxl::SqlDriver::PostgreSQL)
        db.execute(QStringLiteral("ANALYZE nm_movto"));
}

// Reads every value of every row, as a client that shows them would; returns the rows.
int readAll(QSqlQuery &q)
{
    int rows = 0;
    const int columns = q.record().count();
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            (void)q.value(c);
        ++rows;
    }
    return rows;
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
    QSqlDatabase direct = bench::directConnection(params, QStringLiteral("bench-direct"));

    vxl::SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(params);
    Session session;
    TDtmNmMovto dtm(session);
    dtm.setRemoteServer(&connection);
    dtm.DoCreate();
    session.setCompany(1);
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
    const int directRows = readAll(all);
    const double directOpen = seconds(t);
    std::printf("%-10s open %d movements: provider %.0f ms, QtSql %.0f ms (%d rows), ratio %.2f\n",
                engine, rows, providerOpen * 1e3, directOpen * 1e3, directRows,
                providerOpen / directOpen);

    // 3. The names of every row of company 1, as an export reads them: from memory, the code
    // tables read once at the start. Peers: one joined query, and the bare name queries a
    // hand-written loop would run for each row.
    dtm.QryNmMovto->setFilter(QStringLiteral("cod_empr = 1"));
    dtm.QryNmMovto->setFiltered(true);
    vxl::TField *const nameFields[] = {dtm.QryNmMovtoDtfNmbCuentas,  dtm.QryNmMovtoDtfNmbCcos,
                                       dtm.QryNmMovtoDtfNmbUnidades, dtm.QryNmMovtoDtfNmbNivel1,
                                       dtm.QryNmMovtoDtfNmbConcepto, dtm.QryNmMovtoDtfNmbParaf};
    dtm.names().invalidate();
    dtm.QryNmMovto->invalidateCalcFields();
    t.restart();
    const int named = dtm.QryNmMovto->rowCount();
    qint64 nameChars = 0;
    for (int r = 0; r < named; ++r)
        for (vxl::TField *f : nameFields)
            nameChars += dtm.QryNmMovto->valueAt(r, f).toString().size();
    const double calc = seconds(t);
    // The same pass with the two lookup fields (concept, parafiscal) left out: those the dataset
    // layer answers by searching the lookup dataset for each row.
    dtm.QryNmMovtoDtfNmbConcepto->setLookupDataSet(nullptr);
    dtm.QryNmMovtoDtfNmbParaf->setLookupDataSet(nullptr);
    dtm.QryNmMovto->invalidateCalcFields();
    t.restart();
    for (int r = 0; r < named; ++r)
        for (vxl::TField *f : nameFields)
            nameChars += dtm.QryNmMovto->valueAt(r, f).toString().size();
    const double calcOnly = seconds(t);
    dtm.QryNmMovtoDtfNmbConcepto->setLookupDataSet(dtm.QryConceptos);
    dtm.QryNmMovtoDtfNmbParaf->setLookupDataSet(dtm.QryNmParaf);

    const QString joined = QStringLiteral(
        "SELECT %1 c.nom_cuen, k.nom_ccos, u.nom_unes, o.nom_conc, p.nom_prov FROM nm_movto m "
        "LEFT JOIN nm_ctaco c ON c.cod_empr = m.cod_empr AND c.cod_cuen = m.cod_cuen "
        "LEFT JOIN gn_ccost k ON k.cod_empr = m.cod_empr AND k.cod_ccos = m.cod_ccos "
        "LEFT JOIN nm_unest u ON u.cod_empr = m.cod_empr AND u.cod_unes = m.cod_unes "
        "LEFT JOIN nm_conce o ON o.cod_empr = m.cod_empr AND o.cod_conc = m.cod_conc "
        "LEFT JOIN nm_bepro p ON p.cod_empr = m.cod_empr AND p.cod_prov = m.cod_conc "
        "WHERE m.cod_empr = 1");
    const auto joinedQuery = [&](const QString &columns) {
        QElapsedTimer jt;
        jt.start();
        QSqlQuery q(direct);
        q.setForwardOnly(true);
        q.exec(joined.arg(columns));
        const int n = q.record().count();
        qint64 chars = 0;
        while (q.next())
            for (int c = 0; c < n; ++c)
                chars += q.value(c).toString().size();
        (void)chars;
        return seconds(jt);
    };
    const double join = joinedQuery(QString());
    std::printf("%-10s names of %d rows (account, cost centre, unit, level, concept, parafiscal): "
                "%.0f ms; one joined query through QtSql (the same names but the level) %.0f ms, "
                "ratio %.2f\n",
                engine, named, calc * 1e3, join * 1e3, calc / join);
    std::printf("%-10s   without the concept and parafiscal lookups: %.0f ms, ratio %.2f\n", engine,
                calcOnly * 1e3, calcOnly / join);
    const double joinAll = joinedQuery(QStringLiteral("m.*,"));
    std::printf("%-10s open and names of every row: %.0f ms; the joined query with every column "
                "%.0f ms, ratio %.2f\n",
                engine, (providerOpen + calc) * 1e3, joinAll * 1e3,
                (providerOpen + calc) / joinAll);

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
                if (q->next()) (void)q->value(1).toString();
                q->finish();
            }
            ++i;
        }
    }
    const double bare = seconds(t);
    std::printf("%-10s names of %d rows: %.0f ms; bare name queries for each row through QtSql "
                "%.0f ms, ratio %.2f (code tables read %d time(s))\n",
                engine, named, calc * 1e3, bare * 1e3, calc / bare, dtm.names().loads());

    // 4. The window's query by one account (company condition, account, its order), through the
    // query-by-example component and the provider, against the same statement in bare QtSql: the
    // account with the most movements and one with the median number. The window opens it in
    // packets and shows the first one while the server counts and sums the same rows on a
    // connection of its own; the rest arrive while the user looks. Figures: that first page with
    // its totals (what the user waits for), and every row read at once.
    dtm.QryNmMovto->setFiltered(false);
    QStringList accounts;
    {
        QSqlQuery q(direct);
        q.exec(QStringLiteral("SELECT cod_cuen FROM nm_movto WHERE cod_empr = 1 GROUP BY cod_cuen "
                              "ORDER BY COUNT(*) DESC, cod_cuen"));
        QStringList all;
        while (q.next())
            all << q.value(0).toString();
        accounts << all.first() << all.at(all.size() / 2);
    }
    TVSDBQbe qbe;
    qbe.SetDataset(dtm.QryNmMovto);
    qbe.setOrderBy({QStringLiteral("fec_proc"), QStringLiteral("cod_cuen")});
    qbe.setFixedConditions({{QStringLiteral("cod_empr"), QStringLiteral("="), 1}});
    const QString totalsList = QStringLiteral(
        "COUNT(*), SUM(CASE WHEN nat_tran = 'D' THEN ROUND(val_tran * 100) ELSE 0 END), "
        "SUM(CASE WHEN nat_tran = 'C' THEN ROUND(val_tran * 100) ELSE 0 END)");
    const int queries = 20;
    // The mean of `queries` runs of `query`, after one run that prepares its statements; `then`
    // runs untimed after each (the rest of the rows arriving while the user looks).
    const auto meanMs = [&](const std::function<void()> &query,
                            const std::function<void()> &then = {}) {
        query();
        if (then) then();
        double total = 0;
        for (int i = 0; i < queries; ++i) {
            QElapsedTimer at;
            at.start();
            query();
            total += seconds(at);
            if (then) then();
        }
        return total / queries * 1e3;
    };
    const auto restArrives = [&] {
        dtm.QryNmMovto->FetchAll();
        QApplication::processEvents(); // what the window does while the user looks
    };
    for (const QString &account : accounts) {
        qbe.Inicializar();
        qbe.addCondition(QStringLiteral("cod_cuen"), QStringLiteral("="), account);

        dtm.QryNmMovto->setPacketRecords(200); // as the window opens it
        dtm.QryNmMovto->FetchOnDemand = false;
        int serverRows = 0, pageRows = 0;
        // The window asks for the count and sums as the rows are about to be read.
        QFuture<vxl::TDataPacket> totals;
        const QMetaObject::Connection early =
            QObject::connect(dtm.QryNmMovto, &vxl::TDataSet::aboutToRead,
                             [&] { totals = dtm.QryNmMovto->aggregateApart(totalsList); });
        const double firstPage = meanMs(
            [&] {
                qbe.Ejecutar();
                serverRows = totals.result().rows.value(0).value(0).toInt();
            },
            restArrives);
        QObject::disconnect(early);
        const double pageAlone = meanMs(
            [&] {
                qbe.Ejecutar();
                pageRows = dtm.QryNmMovto->RecordCount();
            },
            restArrives);
        dtm.QryNmMovto->setPacketRecords(-1);
        dtm.QryNmMovto->FetchOnDemand = true;
        const double everyRow = meanMs([&] { qbe.Ejecutar(); });
        const int accountRows = dtm.QryNmMovto->RecordCount();

        QSqlQuery aq(direct);
        aq.setForwardOnly(true);
        aq.prepare(vxl::parsePlaceholders(dtm.QryNmMovto->CommandText()).sql);
        int directAccountRows = 0;
        const double bareAccount = meanMs([&] {
            aq.bindValue(0, 1);
            aq.bindValue(1, account);
            aq.exec();
            directAccountRows = readAll(aq);
            aq.finish();
        });
        std::printf("%-10s query by one account (%s, %d of %d rows), as the window runs it: "
                    "first %d rows with the server's count (%d) and sums %.1f ms (goal 20), "
                    "the first rows alone %.1f ms\n",
                    engine, qPrintable(account), accountRows, named, pageRows, serverRows,
                    firstPage, pageAlone);
        std::printf("%-10s   every row of it at once: provider %.1f ms, QtSql %.1f ms (%d rows), "
                    "ratio %.2f\n",
                    engine, everyRow, bareAccount, directAccountRows, everyRow / bareAccount);
    }
    (void)nameChars;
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
    bench::onBothEngines(run);
    return 0;
}
