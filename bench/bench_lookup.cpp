// The account lookup of a company with 100,000 accounts (VORLIX_BENCH_ACCOUNTS), on SQLite and (when VORLIX_TEST_PG is
// set) on PostgreSQL: opening the lookup statement through the dataset against a bare QtSql fetch
// of the same rows, and each keystroke of the incremental search in the dialog (median and
// worst over a typed code and a typed name). Goals: opening within 1.2x the bare fetch, a
// keystroke within 16 ms.
#include "BenchSupport.h"
#include "appserver/VNmMovtoServer.h"
#include "host/base/Ugnnorma.h"
#include "host/base/Session.h"
#include "lookup/DLLUFORM.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace
{

// VORLIX_BENCH_ACCOUNTS (100,000; at most 1,000,000, the codes' six digits) accounts.
int accounts()
{
    const int asked = qEnvironmentVariableIntValue("VORLIX_BENCH_ACCOUNTS");
    return asked > 0 ? std::min(asked, 1000000) : 100000;
}
const char *const kStatement = "select cod_cuen, nom_cuen\r\nfrom nm_ctaco\r\nwhere cod_empr =1";

void fill(QSqlDatabase &db)
{
    db.transaction();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, ?, ?)"));
    for (int i = 0, n = accounts(); i < n; ++i) {
        q.bindValue(0, QStringLiteral("9%1").arg(i, 6, 10, QLatin1Char('0')));
        q.bindValue(1, QStringLiteral("Cuenta auxiliar número %1").arg(i));
        q.exec();
    }
    db.commit();
}

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

struct Figures {
    double median = 0, worst = 0;
};

Figures summary(QVector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.isEmpty() ? 0 : times[times.size() / 2], times.isEmpty() ? 0 : times.back()};
}

// Types text into the search box key by key, each key timed until the grid is positioned.
QVector<double> typeInto(QLineEdit *box, const QString &text)
{
    QVector<double> times;
    box->clear();
    for (const QChar c : text) {
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        times << ms(t);
    }
    return times;
}

void run(const char *engine, const vxl::TConnectionParams &params, QSqlDatabase direct)
{
    fill(direct);
    vxl::SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(params);

    // 1. Opening: the dialog's dataset through the provider, seven times, best taken (three
    // left one side or the other at the mercy of a single busy moment of the machine); the same
    // rows read through QtSql, every value touched, once dropping each row as it is read and
    // once keeping them as QSqlRecords (what QSqlQueryModel holds for a list it shows). The
    // dialog shows and searches every row, so the rows must stay.
    double provider = 1e9, bare = 1e9, kept = 1e9;
    int rows = 0, bareRows = 0;
    for (int round = 0; round < 7; ++round) {
        SClientDataSet cds(nullptr, QStringLiteral("CdsTmp"));
        cds.setRemoteServer(&connection);
        cds.setProviderName(QStringLiteral("DtsPTemporal"));
        cds.setCommandText(QString::fromLatin1(kStatement));
        TVSDBQbe qbe;
        qbe.SetDataset(&cds);
        QElapsedTimer t;
        t.start();
        qbe.Kquery(QString());
        provider = std::min(provider, ms(t));
        rows = cds.RecordCount();
        cds.Close();

        t.restart();
        {
            QSqlQuery q(direct);
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(kStatement));
            bareRows = 0;
            while (q.next()) {
                (void)q.value(0).toString();
                (void)q.value(1).toString();
                ++bareRows;
            }
        }
        bare = std::min(bare, ms(t));

        t.restart();
        {
            QSqlQuery q(direct);
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(kStatement));
            QList<QSqlRecord> list;
            while (q.next()) {
                (void)q.value(0).toString();
                (void)q.value(1).toString();
                list.append(q.record());
            }
            kept = std::min(kept, ms(t));
        }
    }
    std::printf("%-10s open the lookup of %d accounts: dataset %.0f ms; QtSql dropping each row "
                "as read %.0f ms (%d rows), ratio %.2f (goal 1.20); QtSql keeping the rows "
                "%.0f ms, ratio %.2f\n",
                engine, rows, provider, bare, bareRows, provider / bare, kept, provider / kept);

    // 2. Keystrokes in the dialog, on the code column and on the name column.
    Session session;
    Captura = new TCaptura(session);
    TVPField button;
    button.RemoteServer = &connection;
    button.SQL.setText(QString::fromLatin1(kStatement));
    button.Variables.assign({QStringLiteral("cod_cuen")});
    button.Titulos.assign({QStringLiteral("Cuenta"), QStringLiteral("Nombre de la Cuenta")});
    QVector<double> code, name;
    double dialogOpen = 0;
    QElapsedTimer opening;
    QTimer::singleShot(0, Captura, [&] {
        dialogOpen = ms(opening);
        code = typeInto(Captura->edtBusqueda, QStringLiteral("9099998"));
        Captura->CmbCampos->setItemIndex(1);
        name = typeInto(Captura->edtBusqueda, QStringLiteral("cuenta auxiliar número 99999"));
        Captura->done(2);
    });
    opening.start();
    RunLookup(&button);
    delete Captura;
    Captura = nullptr;
    const Figures c = summary(code), n = summary(name);
    std::printf("%-10s dialog open with every account: %.0f ms\n", engine, dialogOpen);
    std::printf("%-10s keystroke, code column: median %.2f ms, worst %.2f ms over %d keys "
                "(goal 16 ms)\n",
                engine, c.median, c.worst, int(code.size()));
    std::printf("%-10s keystroke, name column: median %.2f ms, worst %.2f ms over %d keys "
                "(goal 16 ms)\n",
                engine, n.median, n.worst, int(name.size()));
    connection.Close();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VNmMovto::registerServer();
    Application()->setExceptionSink(
        [](const QString &m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
    bench::onBothEngines([](const char *engine, const vxl::TConnectionParams &params) {
        const QString name = QStringLiteral("bench-direct");
        run(engine, params, bench::directConnection(params, name));
        QSqlDatabase::removeDatabase(name);
    });
    return 0;
}
