// The preview window and printing, offscreen, over a report of a few hundred rows.
#include "platform/db/DataSet.h"
#include "platform/dbctrls/PrinterSetupDialog.h"
#include "platform/dbctrls/ReportPreview.h"
#include "tests/platform/report/PdfText.h"
#include "tests/support/MemDataSet.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vxl;
using namespace vxl::report;

namespace
{

// Letter with 10 mm margins: 920 units of body, eleven blocks of 80 a page.
const char *const kTemplate = R"({
  "page": {"name": "P", "paper": "Letter", "width": 215.9, "height": 279.4, "margins": [10, 10, 10, 10]},
  "bands": [
    {"name": "Cabecera", "type": "pageHeader", "height": 40, "items": [
      {"name": "Pagina", "rect": [0, 0, 300, 18], "text": "Página: [PAGE#]"}]},
    {"name": "Datos", "type": "masterData", "height": 80, "dataSet": "Filas", "items": [
      {"name": "Codigo", "rect": [0, 0, 300, 18], "text": "Fila [Filas.\"codigo\"] señal"}]},
    {"name": "Pie", "type": "pageFooter", "height": 20, "items": []}
  ]})";

// A report over count rows whose code is the row's number, so page p begins with row 11 * (p - 1)
// + 1. The members are declared in the order they depend on each other: the report is given the
// address of data, which has that of rows, and destruction runs the other way, report first.
struct Fixture {
    MemDataSet rows{nullptr, QStringLiteral("Filas")};
    TfrxDBDataset data{QStringLiteral("Filas"), &rows};
    TfrxReport report;
    explicit Fixture(int count)
    {
        rows.packet.columns = {{"codigo", TFieldType::ftInteger, 0}};
        for (int i = 1; i <= count; ++i)
            rows.packet.rows.push_back({i});
        // The rows are filled in before the dataset is opened on them.
        rows.Open();
        report.setReportTemplate(ReportTemplate::fromJson(kTemplate, QStringLiteral("prueba")));
        report.addDataSet(&data);
    }
};

} // namespace

TEST(ReportPreview, LaysOutPagesAsTheUserReachesThemAndHoldsOnlyThoseNearby)
{
    Fixture f(3000); // 273 pages of eleven rows
    TfrxPreviewForm preview(f.report);
    // Page 1 is there before the event loop ran once, and the next one, so that the user knows
    // there is one; nothing more is laid out until the user goes on.
    EXPECT_EQ(preview.currentPage(), 1);
    // One page is kept ready beyond the one shown, here and after going on to page 2, when the
    // count becomes 3.
    EXPECT_EQ(preview.pageCount(), 2);
    EXPECT_FALSE(preview.complete());
    EXPECT_FALSE(preview.layingOut());
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.0);
    preview.show();
    // A few turns of the event loop give any layout left waiting there the chance to run, so the
    // count staying at 2 means that none was queued.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(preview.pageCount(), 2);
    EXPECT_EQ(preview.statusText(), QStringLiteral("Página 1 de 2 preparadas; el reporte sigue"));
    preview.actNext->trigger();
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_EQ(preview.pageCount(), 3);

    // The first row of a page, as it was laid out.
    const auto firstRow = [&](int page) {
        const ReportPage *held = preview.heldPage(page);
        // An empty text stands for a page not held, so a comparison with a row's text fails
        // instead of reading a null page.
        if (!held) return QString();
        for (const ReportItem &item : held->items)
            if (item.text.startsWith(QStringLiteral("Fila "))) return item.text;
        return QString();
    };
    // Runs the event loop until the layout is done and returns the longest single turn in
    // milliseconds, or 0 if there was nothing to wait for.
    const auto waitWhileLayingOut = [&] {
        QElapsedTimer slice;
        int longest = 0;
        while (preview.layingOut()) {
            slice.start();
            QApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, int(slice.elapsed()));
        }
        return longest;
    };
    // The last page is reached in slices, each returning to the event loop quickly.
    preview.actLast->trigger();
    // The layout may already be over when trigger() returns, and then there is no progress text to
    // look at.
    if (preview.layingOut())
        EXPECT_TRUE(preview.statusText().startsWith(QStringLiteral("Preparando el reporte")));
    // The limit is on the longest turn, not on the whole layout: it is how long the window may
    // fail to answer the user.
    EXPECT_LT(waitWhileLayingOut(), 200);
    EXPECT_TRUE(preview.complete());
    EXPECT_EQ(preview.pageCount(), 273);
    EXPECT_EQ(preview.currentPage(), 273);
    EXPECT_EQ(preview.statusText(), QStringLiteral("Página 273 de 273"));
    // 272 full pages of 11 rows come before it, which is 2992 rows.
    EXPECT_EQ(firstRow(273), QStringLiteral("Fila 2993 señal"));
    // It holds the pages near the one shown and the first ones, not the report.
    EXPECT_LE(preview.heldPages(), 40);
    preview.actPrior->trigger();
    EXPECT_EQ(preview.currentPage(), 272);
    preview.actFirst->trigger();
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_EQ(firstRow(1), QStringLiteral("Fila 1 señal"));
    // A page let go is laid out again when the user comes back to it, the same.
    ASSERT_EQ(preview.heldPage(150), nullptr);
    preview.setCurrentPage(150);
    waitWhileLayingOut();
    EXPECT_EQ(preview.currentPage(), 150);
    // 149 pages of 11 rows come before it, 1639 in all.
    EXPECT_EQ(firstRow(150), QStringLiteral("Fila 1640 señal"));
    EXPECT_EQ(preview.statusText(), QStringLiteral("Página 150 de 273"));
    EXPECT_LE(preview.heldPages(), 40);
    preview.actZoomIn->trigger();
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.25);

    preview.setCurrentPage(1);
    ASSERT_TRUE(preview.find(QStringLiteral("Fila 2345 señal")));
    // Row 2345 is 213 * 11 + 2, the second row of page 214. Page 1 was shown before the search, so
    // it had to go through pages not held.
    EXPECT_EQ(preview.currentPage(), 214);
    // The text is in the report once. Asking again goes on from the match just found and does not
    // come round to it.
    EXPECT_FALSE(preview.find(QStringLiteral("Fila 2345 señal")));
    EXPECT_FALSE(preview.find(QStringLiteral("no está")));
    EXPECT_LE(preview.heldPages(), 40);
}

TEST(ReportPreview, TheZoomBoxSaysTheZoomDrawnAndCtrlFReachesTheSearch)
{
    Fixture f(30);
    for (double zoom : {1.0, 0.75, 1.1}) {
        SCOPED_TRACE(zoom);
        f.report.PreviewZoom = zoom;
        // Built anew for each zoom, after PreviewZoom is set, because the zoom to start with comes
        // from the report.
        TfrxPreviewForm preview(f.report);
        preview.show();
        // Keyboard focus belongs to the active window, so without this the focus checked below
        // might not be found offscreen.
        QApplication::setActiveWindow(&preview);
        auto *box = preview.findChild<QComboBox *>(QStringLiteral("cmbZoom"));
        ASSERT_TRUE(box);
        // Rounded because 1.1 * 100 is not exactly 110 in a double.
        EXPECT_EQ(box->currentText(), QStringLiteral("%1 %").arg(qRound(zoom * 100)));
        // Into the box and out again, as Tab does: the zoom stays.
        box->setFocus();
        // Emitted by hand, so the box reads its own text back: 110 % has to give 1.1 again, not a
        // neighbouring step.
        emit box->lineEdit()->editingFinished();
        EXPECT_DOUBLE_EQ(preview.zoom(), zoom);

        QTest::keyClick(&preview, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(),
                  preview.findChild<QLineEdit *>(QStringLiteral("edtBuscar")));
    }
}

// The PDF is offered under the report's own name; the quick export asks where only the first
// time and then writes beside the last one, never over it.
TEST(ReportPreview, ThePdfIsOfferedUnderTheReportsNameAndQuickExportAsksOnlyTheFirstTime)
{
    QTemporaryDir settings, dir;
    // Sends the user's settings to a temporary folder, so a folder remembered from an earlier run
    // cannot keep the first export from asking. It has to come before the preview is made, since
    // QSettings objects that already exist are not affected.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Fixture f(3);
    f.report.ExportName = QStringLiteral("Movimiento contable Andina S.A. 2026-01-15");
    TfrxPreviewForm preview(f.report);
    preview.show();
    int asked = 0;
    QString offered;
    // The export does not return while its dialog is open. The timer keeps firing in the dialog's
    // own event loop and answers it from there.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Most ticks may find no dialog, so just the ones that do are counted.
        if (!dialog) return;
        ++asked;
        auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(typed);
        // Read before the text is replaced below, as this is the name the dialog came up with.
        offered = typed->text();
        dialog->setDirectory(dir.path());
        // Typed without an extension. The file expected at the end is listado.pdf.
        typed->setText(QStringLiteral("listado"));
        // Called through QDialog because QFileDialog declares its own accept() protected. The call
        // is virtual, so the file dialog's version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    poll.start();
    preview.actQuickExport->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(offered, QStringLiteral("Movimiento contable Andina S.A. 2026-01-15.pdf"));
    // These two write without asking, into the folder chosen the first time but under the report's
    // name and not the one typed. The second finds that name taken and adds (2).
    preview.actQuickExport->trigger();
    preview.actQuickExport->trigger();
    EXPECT_EQ(asked, 1);
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    // Sorted so the comparison does not depend on the folder's order. The name with (2) comes
    // first, as a space sorts before a point.
    files.sort();
    EXPECT_EQ(files,
              QStringList({"Movimiento contable Andina S.A. 2026-01-15 (2).pdf",
                           "Movimiento contable Andina S.A. 2026-01-15.pdf", "listado.pdf"}));
    EXPECT_TRUE(
        pdftest::text(dir.filePath("listado.pdf")).contains(QStringLiteral("Fila 3 señal")));
}

TEST(ReportPreview, PrintsTheChosenPagesOnAnyPrinterQtKnows)
{
    // 11 + 11 + 11 + 2 rows.
    Fixture f(35); // four pages
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // Written to a PDF file, so the test needs no printer installed and can read back what was
    // printed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("impreso.pdf")));
    setUpPrinter(f.report, printer);
    // Both ends are included, and the result is the number of pages printed. Pages 2 and 3 hold
    // rows 12 to 33, so rows 11 and 34 are the nearest that must be missing.
    EXPECT_EQ(printReport(f.report, printer, 2, 3), 2);
    const QString text = pdftest::text(printer.outputFileName());
    EXPECT_TRUE(text.contains(QStringLiteral("Página: 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Fila 12 señal")));
    EXPECT_TRUE(text.contains(QStringLiteral("Fila 33 señal")));
    EXPECT_FALSE(text.contains(QStringLiteral("Fila 11 señal")));
    EXPECT_FALSE(text.contains(QStringLiteral("Fila 34 señal")));
    EXPECT_FALSE(text.contains(QStringLiteral("Página: 1\n")));
    // The run of spaces is part of the text looked for and has to match exactly.
    EXPECT_TRUE(pdftest::info(printer.outputFileName()).contains(QStringLiteral("Pages:           2")));
    // The report's own page set-up is left as it was.
    EXPECT_FALSE(f.report.hasPageLayout());
}

TEST(ReportPreview, ThePrinterSetUpChoicesAreWhatTheReportLaysOutOn)
{
    Fixture f(30);
    TPrinterSetupDialog setup;
    setup.setPageLayout(f.report.pageLayout());
    // Queued before Execute(), which does not return until the dialog is closed. The choices are
    // made from inside its event loop.
    QTimer::singleShot(0, [&] {
        QWidget *d = setup.dialog();
        ASSERT_NE(d, nullptr);
        auto *papers = d->findChild<QComboBox *>(QStringLiteral("cmbPapel"));
        // Chosen by the page size stored with the entry, so neither the order nor the wording of
        // the list matters.
        papers->setCurrentIndex(papers->findData(int(QPageSize::A4)));
        d->findChild<QRadioButton *>(QStringLiteral("rbHorizontal"))->setChecked(true);
        static_cast<QDialog *>(d)->accept();
    });
    ASSERT_TRUE(setup.Execute());
    EXPECT_EQ(setup.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(setup.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(setup.printerName().isEmpty()); // the default printer

    QPageLayout layout = setup.pageLayout();
    // The report's margins are carried over to the new paper, so just the size and the orientation
    // change.
    layout.setMargins(f.report.pageLayout().margins(QPageLayout::Millimeter));
    f.report.setPageLayout(layout);
    // Created after the layout is set, so that it starts from the new page.
    ReportLayout pass(f.report);
    ReportPage page;
    ASSERT_TRUE(pass.nextPage(page));
    // A4 is 210 by 297 mm, and landscape puts the long side across. Half a unit is allowed for
    // rounding.
    EXPECT_NEAR(page.size.width(), 297 * kUnitsPerMm, 0.5);
    EXPECT_NEAR(page.size.height(), 210 * kUnitsPerMm, 0.5);
}
