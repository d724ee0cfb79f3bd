/*
 * Checks the report engine from template to finished PDF. A fixture joins in-memory rows, a
 * one-row company dataset, a JSON template and a stopped clock. The layout tests run the pages and
 * look up drawn items by name, comparing texts and positions worked out from the template's sizes.
 * The export tests write real files into temporary directories and read them back with the poppler
 * tools, also checking page-by-page writing and what a failed run leaves on disk. The template
 * tests feed faulty JSON and compare the exact error message. Handlers must be set on the report
 * before the run that is to use them.
 */
#include "PdfText.h"
#include "platform/db/DataSet.h"
#include "platform/report/PdfExport.h"
#include "platform/report/ReportLayout.h"
#include "tests/support/MemDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vxl;
using namespace vxl::report;

namespace
{

// A 100 x 100 mm page with 5 mm margins: 340 units of body, of which the header takes 40 and the
// footer 20, leaving room for five blocks of 50 and 30 units more: the summary (35) needs
// a page of its own after five blocks.
const char *const kTemplate = R"({
  "page": {"name": "P", "width": 100, "height": 100, "margins": [5, 5, 5, 5]},
  "variables": [{"category": " Reporte", "name": "gStChNomina", "default": "def"}],
  "bands": [
    {"name": "Cabecera", "type": "pageHeader", "height": 40, "stretched": true, "items": [
      {"name": "Nombre", "rect": [0, 0, 120, 20], "text": "[Empresa.\"nombre\"]", "font": "Arial 13 bold", "stretch": true},
      {"name": "Nit", "rect": [60, 20, 100, 15], "text": "NIT: [Empresa.\"nit\"]", "font": "Arial 11", "shiftWhenOverlapped": true},
      {"name": "Fijo", "rect": [130, 20, 100, 15], "text": "Página: [PAGE#]", "font": "Arial 8"}
    ]},
    {"name": "Datos", "type": "masterData", "height": 50, "dataSet": "Filas", "onBeforePrint": "DatosAntes", "items": [
      {"name": "Codigo", "rect": [0, 0, 100, 18], "text": "Fila [Filas.\"codigo\"]"},
      {"name": "Nombre2", "rect": [100, 0, 200, 18], "text": "[Filas.\"nombre\"] [Filas.\"sin_campo\"]"},
      {"name": "Palabra", "rect": [0, 20, 100, 18], "text": ""},
      {"name": "Variables", "rect": [100, 20, 200, 18], "text": "<[gStChNomina]|[gstchnomina]|[Otro]>"}
    ]},
    {"name": "Resumen", "type": "reportSummary", "height": 35, "items": [
      {"name": "Cuenta", "rect": [0, 0, 300, 18], "text": "Bloques: [COUNT(Datos,0)]", "halign": "right"}
    ]},
    {"name": "Pie", "type": "pageFooter", "height": 20, "items": [
      {"name": "Usuario", "rect": [0, 0, 200, 15], "text": "Usuario: [gStCodUsua] [DATE] [TIME]"}
    ]}
  ]})";

// Member order matters: the dataset wrappers are given the addresses of rows and company, and the
// report those of the wrappers. Members are destroyed in reverse, so the report goes first and the
// datasets last. A fixture must also stay where it was built, since those addresses point into it.
struct Fixture {
    MemDataSet rows{nullptr, QStringLiteral("Filas")};
    MemDataSet company{nullptr, QStringLiteral("Empresa")};
    TfrxDBDataset rowsData{QStringLiteral("Filas"), &rows};
    TfrxDBDataset companyData{QStringLiteral("Empresa"), &company};
    TfrxReport report;

    // count sets how many detail blocks print, and 0 gives an open dataset without rows. A long
    // companyName is how a test makes the header grow.
    explicit Fixture(int count, const QString &companyName = QStringLiteral("Nómina Andina"))
    {
        rows.packet.columns = {{"codigo", TFieldType::ftInteger, 0},
                               {"nombre", TFieldType::ftString, 40}};
        // Codes start at 1, so a row's code is also its position: block n prints "Fila n", and
        // handlers pick a row by its code.
        for (int i = 1; i <= count; ++i)
            rows.packet.rows.push_back({i, QStringLiteral("Año %1 señal").arg(i)});
        rows.Open();
        company.packet.columns = {{"nombre", TFieldType::ftString, 200},
                                  {"nit", TFieldType::ftString, 20}};
        company.packet.rows = {{companyName, QStringLiteral("900.123.456-7")}};
        company.Open();
        // The second argument is the name that error messages give the template, not a path to
        // read.
        report.setReportTemplate(ReportTemplate::fromJson(kTemplate, QStringLiteral("prueba")));
        report.addDataSet(&rowsData);
        report.addDataSet(&companyData);
        // The [DATE] and [TIME] of the footer come from this clock, which makes its text
        // comparable: 09/03/2026 14:05:07.
        report.setFixedClock(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7)));
    }

    // Each call is a complete new run from page 1, so a test can change a handler and call it
    // again. nextPage refills the same page object, hence a copy of each is kept; the loop ends
    // when it returns false.
    std::vector<ReportPage> pages()
    {
        ReportLayout layout(report);
        std::vector<ReportPage> out;
        ReportPage page;
        while (layout.nextPage(page))
            out.push_back(page);
        return out;
    }
};

// Finds the nth item of that name, counting from 0 in the page's item order, or null when there
// are not so many. The pointer refers into the page passed in, which must outlive it.
const ReportItem *item(const ReportPage &page, const QString &name, int nth = 0)
{
    // nth drops only on a matching name, because && skips its right side otherwise. With nth = 1
    // the first match compares 1 and leaves 0, and the second match is returned.
    for (const ReportItem &i : page.items)
        if (i.name == name && nth-- == 0) return &i;
    return nullptr;
}

// Gathers the texts of one item over the whole run, in page order, so the list's length also tells
// how many times the item was printed.
QStringList texts(const std::vector<ReportPage> &pages, const QString &name)
{
    QStringList out;
    for (const ReportPage &p : pages)
        for (const ReportItem &i : p.items)
            if (i.name == name) out << i.text;
    return out;
}

} // namespace

TEST(ReportLayout, RunsWithoutWidgets)
{
    // The engine library needs no QApplication: this binary has a QGuiApplication only.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // inherits compares class names through the meta-object, so the check needs no widgets header
    // or library.
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QApplication"));
    Fixture f(3);
    // Three blocks and the summary take 3 * 50 + 35 = 185 of the 280 units between header and
    // footer.
    EXPECT_EQ(f.pages().size(), 1u);
}

TEST(ReportLayout, VariablesAreAskedByExactNameAndAnUnknownNameKeepsItsValue)
{
    Fixture f(1);
    QStringList asked;
    // The handler gets the value by reference with the template's default already in it; leaving
    // it alone keeps that default. Both lambdas that record or answer run while pages() lays out.
    f.report.OnGetValue = [&](const QString &name, QVariant &value) {
        asked << name;
        if (name == u"gStCodUsua") value = QStringLiteral("ADMIN");
        if (name == u"gStChNomina") value = QStringLiteral("N");
    };
    const auto pages = f.pages();
    // Known and answered; same name in other case is another (unknown) variable, which keeps
    // its value: empty without a default.
    EXPECT_EQ(texts(pages, "Variables"), QStringList{"<N||>"});
    // The name reaches the handler in the case the template wrote it, not folded to that of the
    // declared variable.
    EXPECT_TRUE(asked.contains("gstchnomina"));
    EXPECT_EQ(texts(pages, "Usuario"), QStringList{"Usuario: ADMIN 09/03/2026 14:05:07"});

    // Without an answer the template's default stays.
    f.report.OnGetValue = [](const QString &, QVariant &) {};
    EXPECT_EQ(texts(f.pages(), "Variables"), QStringList{"<def||>"});
}

TEST(ReportLayout, FieldsResolvePerRowAndAMissingFieldPrintsNothing)
{
    Fixture f(2);
    const auto pages = f.pages();
    EXPECT_EQ(texts(pages, "Codigo"), QStringList({"Fila 1", "Fila 2"}));
    // The blank at the end is the one between the two fields in the template: sin_campo gives no
    // text, but the characters around it stay.
    EXPECT_EQ(texts(pages, "Nombre2"), QStringList({"Año 1 señal ", "Año 2 señal "}));
    EXPECT_EQ(texts(pages, "Nombre"), QStringList{"Nómina Andina"});
    // The dataset's cursor never moved.
    EXPECT_EQ(f.rows.RecNo(), 1);
}

TEST(ReportLayout, BlocksNeverSplitAndPagesAreNumbered)
{
    Fixture f(12); // five blocks a page: 5 + 5 + 2, then the summary
    const auto pages = f.pages();
    // A fatal check, since the indexing below would read past the end with fewer pages.
    ASSERT_EQ(pages.size(), 3u);
    QStringList codes = texts(pages, "Codigo");
    ASSERT_EQ(codes.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(codes[i], QStringLiteral("Fila %1").arg(i + 1));
    for (size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(item(pages[p], "Fijo")->text, QStringLiteral("Página: %1").arg(p + 1));
        // Usuario sits at the top of the footer band, so its top is the limit for the blocks. The
        // 0.01 allows for rounding in the conversion from millimetres.
        const double footerTop = item(pages[p], "Usuario")->rect.top();
        for (const ReportItem &i : pages[p].items)
            if (i.band == u"Datos") {
                EXPECT_LE(i.rect.bottom(), footerTop + 0.01) << i.text.toStdString();
            }
    }
    // Every block starts below the header and blocks on a page are 50 apart.
    const ReportItem *first = item(pages[1], "Codigo", 0);
    const ReportItem *second = item(pages[1], "Codigo", 1);
    EXPECT_NEAR(second->rect.top() - first->rect.top(), 50, 0.01);
    EXPECT_NEAR(first->rect.top(), 5 * kUnitsPerMm + 40, 0.01);
    // A single entry over all pages shows that the summary prints once; the next check places it
    // on the last page, where two blocks leave 180 units for its 35.
    EXPECT_EQ(texts(pages, "Cuenta"), QStringList{"Bloques: 12"});
    EXPECT_NE(item(pages[2], "Cuenta"), nullptr);
}

TEST(ReportLayout, ASummaryThatDoesNotFitOpensAPageOfItsOwn)
{
    Fixture f(10); // two full pages
    const auto pages = f.pages();
    ASSERT_EQ(pages.size(), 3u);
    // The page holds no block, yet the header still prints on it and carries the next page number.
    EXPECT_EQ(item(pages[2], "Codigo"), nullptr);
    EXPECT_EQ(item(pages[2], "Cuenta")->text, "Bloques: 10");
    EXPECT_EQ(item(pages[2], "Fijo")->text, "Página: 3");
}

TEST(ReportLayout, AnEmptyDatasetPrintsHeaderSummaryAndFooter)
{
    Fixture f(0);
    const auto pages = f.pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(item(pages[0], "Cuenta")->text, "Bloques: 0");
    EXPECT_EQ(item(pages[0], "Codigo"), nullptr);
}

TEST(ReportLayout, ALongHeaderTextGrowsAndShiftsWhatItOverlaps)
{
    Fixture shortName(1);
    // The page is copied out of the temporary vector, so pointers taken from it with item stay
    // valid after this statement.
    const ReportPage a = shortName.pages().front();
    EXPECT_NEAR(item(a, "Nombre")->rect.height(), 20, 0.01);
    EXPECT_NEAR(item(a, "Nit")->rect.top(), 5 * kUnitsPerMm + 20, 0.01);

    // Nombre spans 0 to 120 across and Nit 60 to 160, so they overlap; Fijo starts at 130, clear
    // of the name, and keeps its design place. The header then ends at the bottom of its lowest
    // item: Nit's 15 units below the grown name.
    Fixture longName(1, QStringLiteral("Compañía de Servicios Técnicos y Asesorías Integrales de "
                                       "Nómina del Río Magdalena S.A.S."));
    const ReportPage b = longName.pages().front();
    const ReportItem *name = item(b, "Nombre");
    const ReportItem *nit = item(b, "Nit");
    EXPECT_GT(name->rect.height(), 40); // three lines or more in 120 units
    // The NIT overlaps the name horizontally: it moves below it. The page number does not.
    EXPECT_NEAR(nit->rect.top(), name->rect.bottom(), 0.01);
    EXPECT_NEAR(item(b, "Fijo")->rect.top(), 5 * kUnitsPerMm + 20, 0.01);
    // The stretched header grows with them, and the first block follows it.
    EXPECT_NEAR(item(b, "Codigo")->rect.top(), nit->rect.bottom(), 0.01);
}

TEST(ReportLayout, HandlersRunBeforeEachBlockWithTheRowCurrent)
{
    Fixture f(3);
    // The name is the one the template gives in the band's onBeforePrint. The handler sets the
    // text on every row, to "dos" or to nothing, so the result for a row does not hang on the one
    // before.
    f.report.setScriptHandler("DatosAntes", [](TfrxReport &r) {
        const QVariant code = r.dataSet("Filas")->value("codigo");
        r.FindObject("Palabra")->setText(code.toInt() == 2 ? QStringLiteral("dos") : QString());
    });
    EXPECT_EQ(texts(f.pages(), "Palabra"), QStringList({"", "dos", ""}));
    // A run starts from the design text again.
    EXPECT_EQ(f.report.FindObject("Palabra")->Text(), QString());
}

TEST(PdfExport, TextIsRealAndAccentsSurvive)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("r.pdf");
    Fixture f(12);
    f.report.OnGetValue = [](const QString &name, QVariant &value) {
        if (name == u"gStCodUsua") value = QStringLiteral("ÑOÑO");
    };
    TfrxPDFExport pdf;
    // exportTo returns the number of pages written.
    EXPECT_EQ(pdf.exportTo(f.report, file), 3);
    // If pdftotext is missing or fails, this is a "<pdftotext failed>" text, which makes the
    // checks below fail and shows up in the first one's message.
    const QString text = pdftest::text(file);
    EXPECT_TRUE(text.contains("Nómina Andina")) << text.toStdString();
    EXPECT_TRUE(text.contains("Año 12 señal"));
    EXPECT_TRUE(text.contains("Usuario: ÑOÑO"));
    EXPECT_TRUE(text.contains("Bloques: 12"));
    // One match per page, as the page number belongs to the page header.
    EXPECT_EQ(text.count("Página:"), 3);
    const QString info = pdftest::info(file);
    // The line end in the pattern pins the whole value, so extra words after it would not match.
    EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+FastReport\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Subject:\\s+FastReport PDF export\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Encrypted:\\s+no")));
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3")));
}

// The export lays a page out, writes it and lets it go before it lays out the next, so a long
// listing never holds the drawing of all its pages: when the last block is laid out, every page
// before it has already been written.
TEST(PdfExport, EachPageIsWrittenBeforeTheNextIsLaidOut)
{
    QTemporaryDir dir;
    Fixture f(60); // twelve pages of five blocks, and the summary on a page of its own
    // The -1 tells a handler that did not see row 60 apart from one that saw it with no page
    // written.
    int written = 0, writtenAtLastBlock = -1;
    TfrxPDFExport pdf;
    pdf.OnProgress = [&](int pages, int, int) {
        written = pages;
        return true;
    };
    f.report.setScriptHandler("DatosAntes", [&](TfrxReport &) {
        // The handler runs while row 60 is current, so it records how many pages the export had
        // reported by then.
        if (f.rowsData.value("codigo").toInt() == 60) writtenAtLastBlock = written;
    });
    EXPECT_EQ(pdf.exportTo(f.report, dir.filePath("r.pdf")), 13);
    // Row 60 is the fifth block of page 12 (60 / 5), so the eleven pages before it must be out by
    // then. The thirteenth holds only the summary, for which page 12 has 30 units left.
    EXPECT_EQ(writtenAtLastBlock, 11);
}

// A listing that fails partway (its rows' connection lost on the sixth page) leaves what was
// under the name before, or nothing, and no part of itself beside it.
TEST(PdfExport, AListingThatFailsPartwayLeavesTheEarlierFileOrNone)
{
    QTemporaryDir dir;
    const QString earlier = dir.filePath("antes.pdf"), fresh = dir.filePath("nuevo.pdf");
    {
        // The inner scope closes the file, so its bytes are on disk before the export is aimed at
        // the same name.
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("el listado de ayer");
    }
    for (const QString &file : {earlier, fresh}) {
        Fixture f(60);
        f.report.setScriptHandler("DatosAntes", [&](TfrxReport &) {
            // Row 30 is the last block of page six; the five pages of rows 1 to 25 come before it,
            // so the failure strikes with output under way.
            if (f.rowsData.value("codigo").toInt() == 30)
                throw Exception(QStringLiteral("Se perdió la conexión."));
        });
        EXPECT_THROW(TfrxPDFExport().exportTo(f.report, file), Exception);
    }
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("el listado de ayer"));
    // Hidden files are listed too, so a leftover working file would show under a dotted name as
    // well. The exact list also proves that nuevo.pdf does not exist.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"antes.pdf"});

    // The same listing complete takes the name's place.
    Fixture whole(12);
    EXPECT_EQ(TfrxPDFExport().exportTo(whole.report, earlier), 3);
    EXPECT_TRUE(pdftest::text(earlier).contains("Año 12 señal"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"antes.pdf"});
}

TEST(PdfExport, AnUnwritableFileIsAnError)
{
    Fixture f(1);
    TfrxPDFExport pdf;
    EXPECT_THROW(pdf.exportTo(f.report, "/nonexistent-dir/r.pdf"), Exception);
}

TEST(ReportTemplate, AMalformedFileNamesWhatIsWrong)
{
    // The message itself is under test, so the exception is caught by hand; FAIL ends the test if
    // nothing was thrown.
    try {
        ReportTemplate::fromJson(R"({"page": {"width": 10, "height": 10},
            "bands": [{"name": "B", "type": "sideways"}]})",
                                 "x.json");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("La plantilla de reporte x.json no es válida: \"type\": \"sideways\"."));
    }
    EXPECT_THROW(ReportTemplate::load("/nonexistent.json"), Exception);
}

TEST(ReportTemplate, NegativeSizesAndADataSetNotListedAreRefused)
{
    // Gives the message of the refusal, or an empty string when the template is accepted, so that
    // accepted and refused cases share one comparison.
    const auto told = [](const QString &json) {
        try {
            ReportTemplate::fromJson(json.toUtf8(), "x.json");
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    // Both parts go into a single arg call, which replaces them in one pass; a percent sign inside
    // the bands would not be taken for a place marker.
    const auto page = [](const QString &margins, const QString &bands) {
        return QStringLiteral(R"({"page": {"width": 100, "height": 100, "margins": [%1]},
            "dataSets": ["Filas"], "bands": [%2]})")
            .arg(margins, bands);
    };
    // A valid band, used by the sound case and by the margin case, where the margin is then the
    // only thing wrong.
    const QString rows = QStringLiteral(R"({"name": "Datos", "type": "masterData", "dataSet":
        "Filas", "height": 50, "items": [{"name": "C", "rect": [0, 0, 10, 10]}]})");
    const QString prefix = QStringLiteral("La plantilla de reporte x.json no es válida: ");
    // The sound template comes first as the control: it shows that the frame shared by the cases
    // is accepted, so each refusal is due to the one value its case changes. The dataset check
    // needs the "dataSets" list; the fixture's template has none and still loads with its master
    // band reading Filas.
    const struct {
        const char *name;
        QString json, message;
    } cases[] = {
        {"a sound template", page("5, 5, 5, 5", rows), QString()},
        {"a negative band height",
         page("5, 5, 5, 5", R"({"name": "Datos", "type": "masterData", "dataSet": "Filas",
              "height": -50})"),
         prefix + "la banda Datos tiene un alto o un ancho negativo."},
        {"a negative band width",
         page("5, 5, 5, 5", R"({"name": "Pie", "type": "pageFooter", "height": 5,
              "width": -1})"),
         prefix + "la banda Pie tiene un alto o un ancho negativo."},
        {"an item of negative height",
         page("5, 5, 5, 5", R"({"name": "Pie", "type": "pageFooter", "height": 5, "items":
              [{"name": "Hora", "rect": [0, 0, 10, -3]}]})"),
         prefix + "\"rect\" de Hora tiene un ancho o un alto negativo."},
        {"a negative margin", page("5, -5, 5, 5", rows),
         prefix + "\"margins\" no pueden ser negativos."},
        {"a master dataset the template does not list",
         page("5, 5, 5, 5", R"({"name": "Datos", "type": "masterData", "dataSet": "Otras",
              "height": 50})"),
         prefix + "la banda Datos lee el conjunto de datos \"Otras\", que no está en "
                  "\"dataSets\"."},
    };
    for (const auto &c : cases) {
        // Names the case in a failure, since all of them fail on the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(told(c.json), c.message);
    }
}

TEST(PdfExport, AMasterDataSetTheReportLacksIsAnErrorNotAnEmptyListing)
{
    Fixture f(3);
    // The band is changed in a copy of the loaded template and the copy set back, which goes
    // around the checks of fromJson. The missing dataset is thus met only when the report runs.
    ReportTemplate t = f.report.reportTemplate();
    for (BandDef &b : t.bands)
        if (b.kind == BandKind::MasterData) b.dataSet = QStringLiteral("Perdidas");
    f.report.setReportTemplate(t);
    QTemporaryDir dir;
    const QString file = dir.filePath("r.pdf");
    try {
        TfrxPDFExport().exportTo(f.report, file);
        // Reached only if the export did not throw; the message comparison below would otherwise
        // be skipped in silence.
        ADD_FAILURE() << "the listing was written";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El reporte no tiene el conjunto de datos "
                                              "\"Perdidas\" que lee su banda Datos; corrija la "
                                              "plantilla."));
    }
}
