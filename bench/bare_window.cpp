// The bare window the movement window is measured against: the same statement over the same
// file in a lazily read QSqlQueryModel and a QTableView, and a status line with the same count
// and sums, written to a PNG once both are there; or, with --stay SECONDS, left open that long
// (for resident memory), then closed. SQLite file or PostgreSQL connection string.
//   bare_window FILE|postgresql-conninfo OUT.png [--stay SECONDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <future>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bare_window FILE|conninfo OUT.png [--stay SECONDS]\n");
        return 2;
    }
    const QString where = args.at(1);
    const bool pg = where.contains(u'=');
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
    if (pg) {
        // host=... port=... user=... dbname=...
        for (const QString &part : where.split(u' ', Qt::SkipEmptyParts)) {
            const QString k = part.section(u'=', 0, 0), v = part.section(u'=', 1);
            if (k == u"host") db.setHostName(v);
            if (k == u"port") db.setPort(v.toInt());
            if (k == u"user") db.setUserName(v);
            if (k == u"dbname") db.setDatabaseName(v);
            if (k == u"password") db.setPassword(v);
        }
    } else {
        db.setDatabaseName(where);
    }
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 3;
    }
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QTableView(&window);
    auto *status = new QLabel(&window);
    layout->addWidget(view, 1);
    layout->addWidget(status);
    // The count and sums on a connection of their own, while the first page is read and shown,
    // as the window computes them: the bare program waits for the later of the two.
    std::future<QString> totals = std::async(std::launch::async, [name = db.connectionName()] {
        QString text;
        {
            // The name overload, which Qt lets another thread use.
            QSqlDatabase apart = QSqlDatabase::cloneDatabase(name, QStringLiteral("totales"));
            apart.open();
            QSqlQuery q(apart);
            q.exec(QStringLiteral(
                "SELECT COUNT(*), SUM(CASE WHEN nat_tran = 'D' THEN ROUND(val_tran * 100) ELSE 0 "
                "END), SUM(CASE WHEN nat_tran = 'C' THEN ROUND(val_tran * 100) ELSE 0 END), "
                "SUM(CASE WHEN COALESCE(nat_tran, '') NOT IN ('D', 'C') THEN ROUND(val_tran * "
                "100) ELSE 0 END) FROM nm_movto WHERE cod_empr = 1"));
            q.next();
            text = QStringLiteral("Registro 1 de %1   Débitos %2   Créditos %3")
                       .arg(q.value(0).toLongLong())
                       .arg(q.value(1).toDouble() / 100, 0, 'f', 2)
                       .arg(q.value(2).toDouble() / 100, 0, 'f', 2);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("totales"));
        return text;
    });
    QSqlQueryModel model;
    model.setQuery(QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = 1 ORDER BY fec_proc, "
                                  "cod_cuen"),
                   db);
    view->setModel(&model);
    window.resize(816, 490);
    window.show();
    QApplication::processEvents();
    status->setText(totals.get());
    QApplication::processEvents();
    const int stay = args.indexOf(QStringLiteral("--stay"));
    if (stay > 0) {
        QTimer::singleShot(args.value(stay + 1).toInt() * 1000, &app, &QApplication::quit);
        return app.exec();
    }
    return window.grab().save(args.at(2)) ? 0 : 4;
}
