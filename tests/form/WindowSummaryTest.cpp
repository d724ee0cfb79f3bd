// The "Resumen" beside the window's grid as a user meets it: shown from the menu, its grand
// total the status line's, a double click narrowing the query to a group, and its export.
#include "form/UNmMovtoSummary.h"
#include "tests/form/WindowFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

using namespace vxl;

namespace
{

class WindowSummary : public Window
{
protected:
    // The status line's totals once the server has them.
    // The status line once the server's totals have come (processEvents returns at once when
    // nothing is pending: the loop waits on the clock, as a loaded machine needs).
    QString statusTotals()
    {
        QElapsedTimer waited;
        waited.start();
        while ((form->property("totalsPending").toBool() ||
                form->lblTotales->text().contains(QStringLiteral("..."))) &&
               waited.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return form->lblTotales->text();
    }
};

TEST_P(WindowSummary, TotalsAsTheStatusLineNarrowsTheQueryToAGroupAndExports)
{
    TFrmResumen *summary = form->resumen();
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->isVisible());
    auto *toggle = form->findChild<QAction *>(QStringLiteral("actResumen"));
    ASSERT_TRUE(toggle);
    toggle->trigger();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(summary->isVisible());
    ASSERT_GT(summary->groups()->topLevelItemCount(), 1);
    QString expected = statusTotals();
    expected.replace(QStringLiteral("Débitos"), QStringLiteral("débitos"))
        .replace(QStringLiteral("Créditos"), QStringLiteral("créditos"))
        .replace(QStringLiteral("Diferencia"), QStringLiteral("diferencia"))
        .replace(QStringLiteral("Sin naturaleza"), QStringLiteral("sin naturaleza"));
    EXPECT_EQ(summary->totalLine()->text(), QStringLiteral("Total: ") + expected);

    // Two levels: each account holds its cost centres, and its line adds them up.
    summary->secondKey()->setCurrentIndex(2); // cost centre
    QTreeWidgetItem *account = summary->groups()->topLevelItem(0);
    ASSERT_GT(account->childCount(), 0);
    EXPECT_EQ(summary->totalLine()->text(), QStringLiteral("Total: ") + expected);

    // A double click on the account runs the query for it alone.
    const QString code = account->text(0);
    const QString debit = account->text(1);
    emit summary->groups()->itemDoubleClicked(account, 0);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    vxl::TDataSet *q = DtmNmMovto->QryNmMovto;
    ASSERT_GT(q->RecordCount(), 0);
    for (q->First(); !q->Eof(); q->Next())
        ASSERT_EQ(q->FieldByName(QStringLiteral("cod_cuen"))->AsString(), code);
    EXPECT_EQ(summary->groups()->topLevelItemCount(), 1);
    EXPECT_EQ(summary->groups()->topLevelItem(0)->text(1), debit);

    // Exported as the grid is: a line a group, then the total.
    const QString exportedTotal = summary->totalLine()->text();
    QTemporaryDir dir;
    const int written = summary->exportTo(dir.filePath(QStringLiteral("resumen.csv")));
    EXPECT_EQ(written, summary->groups()->topLevelItem(0)->childCount() + 1);
    QFile f(dir.filePath(QStringLiteral("resumen.csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"),
                                                                    Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), written + 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Cuenta"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Débitos"))) << lines[0].toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Total"))) << lines.last().toStdString();

    // Printed: the listing of the same lines, read back from its PDF.
    const QString pdf = dir.filePath(QStringLiteral("resumen.pdf"));
    EXPECT_EQ(summary->printToPdf(pdf), 1);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &expected :
         {QStringLiteral("Resumen de movimientos contables"), QStringLiteral("Cuenta"),
          QStringLiteral("Centro de costo"), QStringLiteral("Débitos"), code, debit,
          QStringLiteral("Total"), QStringLiteral("Página 1")})
        EXPECT_TRUE(printed.contains(expected)) << expected.toStdString() << "\n"
                                                << printed.toStdString();

    // A new query, and the summary follows it.
    form->VSDBQbeFrm->Inicializar();
    form->VSDBQbeFrm->Ejecutar();
    QElapsedTimer waited;
    waited.start();
    while (summary->totalLine()->text() == exportedTotal && waited.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    statusTotals();
    EXPECT_GT(summary->groups()->topLevelItemCount(), 1);
    EXPECT_EQ(summary->totalLine()->text(), QStringLiteral("Total: ") + expected);

    // A movement posted since: the line says its sums are from before, until Actualizar.
    q->First();
    q->Edit();
    q->FieldByName(QStringLiteral("val_tran"))
        ->setAsFloat(q->FieldByName(QStringLiteral("val_tran"))->AsFloat() + 1000);
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(summary->totalLine()->text().endsWith(
        QStringLiteral("Hubo cambios después de calcularlo: pulse Actualizar.")))
        << summary->totalLine()->text().toStdString();
    auto *again = summary->findChild<QPushButton *>(QStringLiteral("btnActualizarResumen"));
    ASSERT_TRUE(again);
    again->click();
    QString now = statusTotals();
    now.replace(QStringLiteral("Débitos"), QStringLiteral("débitos"))
        .replace(QStringLiteral("Créditos"), QStringLiteral("créditos"))
        .replace(QStringLiteral("Diferencia"), QStringLiteral("diferencia"))
        .replace(QStringLiteral("Sin naturaleza"), QStringLiteral("sin naturaleza"));
    EXPECT_NE(now, expected);
    EXPECT_EQ(summary->totalLine()->text(), QStringLiteral("Total: ") + now);
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowSummary, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
