// The movement listing frxRNmMovto over a small database made for its cases, on both engines:
// the words of each block, the summary, the company header and the PDF read back.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/report/ReportLayout.h"
#include "reports/RNmMovto.h"
#include "tests/platform/report/PdfText.h"
#include "tests/support/TestDb.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSqlQuery>

using namespace vxl;
using vxl::report::ReportItem;
using vxl::report::ReportLayout;
using vxl::report::ReportPage;

namespace
{

// As long as the column allows, and wider than the header's name memo.
const char *const kLongName = "COOPERATIVA MULTIACTIVA DE TRABAJADORES DEL VALLE DE ABURRÁ";

// Company 2's name must stay equal to kLongName, which the header test compares with it. Code 4 is
// in both nm_conce and nm_bepro under different names, so a report that looks in the wrong table
// prints the wrong one. The logo is not here because its bytes are bound in SetUp.
const char *const kFixture = R"SQL(
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr, nit_empr) VALUES (1, 'Nómina Andina de Servicios S.A.', 'NAS', '900.123.456-7');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr, nit_empr) VALUES (2, 'COOPERATIVA MULTIACTIVA DE TRABAJADORES DEL VALLE DE ABURRÁ', 'COO', '811.000.222-9');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (1, 'N', 1, 'OR', 2, 'D');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (2, 'N', 1, 'OR', 2, 'D');
INSERT INTO nm_ctaco VALUES (1, '510506', 'Sueldos');
INSERT INTO gn_ccost VALUES (1, 100, 'Gerencia general');
INSERT INTO nm_unest VALUES (1, 3, 'Unidad comercial');
INSERT INTO nm_conce VALUES (1, 4, 'Auxilio de transporte');
INSERT INTO nm_bepro VALUES (1, 4, 'Provisión prestaciones', 'P');
INSERT INTO nm_bepro VALUES (1, 6, 'ARL Positiva', 'A');
)SQL";

// One movement a row, in this order: a code after an unknown one must not inherit its word.
struct BlockCase {
    const char *detail;
    const char *type;   // tip_apli, null when nullptr
    const char *nature; // nat_tran, null when nullptr
    int concept;        // cod_conc: 4 is a concept and a provision entity, 6 a parafiscal one
    const char *typeWord;
    const char *natureWord;
    const char *conceptName; // the movement report's concept label
};

// Unknown, lowercase and null codes stand between valid ones, so a word left over from the block
// before would show. The types S and O print a word but no concept name. Adding a row also changes
// the literal 9 and the page count the tests expect.
const BlockCase kBlocks[] = {
    {"nomina debito", "N", "D", 4, "NOMINA", "DEBITO", "Auxilio de transporte"},
    {"parafiscal credito", "A", "C", 6, "PARAFISCAL", "CREDITO", "ARL Positiva"},
    {"tipo desconocido", "X", "Z", 4, "", "", ""},
    {"provision tras desconocido", "P", "D", 4, "PROVISION", "DEBITO", "Provisión prestaciones"},
    {"seguridad social", "S", "C", 4, "SEGURIDAD SOCIAL", "CREDITO", ""},
    {"otros", "O", "D", 4, "OTROS", "DEBITO", ""},
    {"minuscula", "n", "d", 4, "", "", ""},
    {"sin codigos", nullptr, nullptr, 4, "", "", ""},
    {"nomina al final", "N", "C", 4, "NOMINA", "CREDITO", "Auxilio de transporte"},
};

// Makes the picture in memory, so no image file is needed. Its 60 by 40 size is what the header
// test looks for in the printed item.
QByteArray pngLogo()
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(0, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the first item of that name, or nullptr when the page has none. The pointer leads into the
// page's own list, so it is good only while that page lives unchanged.
const ReportItem *item(const ReportPage &page, const QString &name)
{
    for (const ReportItem &i : page.items)
        if (i.name == name) return &i;
    return nullptr;
}

// Prints the nine movements of kBlocks for company 1, while company 2 has a header to show but no
// movements.
class Listing : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        db->script(QString::fromUtf8(kFixture));
        {
            // The braces end the query and this handle to the database before the data module
            // starts. The picture is a bound value because raw bytes cannot be written into the
            // text of the script.
            QSqlDatabase direct = db->direct();
            QSqlQuery q(direct);
            ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE gn_empre SET bmp_repo = ? WHERE cod_empr = 1")));
            q.addBindValue(pngLogo());
            ASSERT_TRUE(q.exec());
        }
        int n = 0;
        // A null pointer becomes the bare word NULL and any other text is put in quotes. Quotes
        // inside the text are not doubled, so the codes in kBlocks must have none.
        const auto text = [](const char *s) {
            return s ? QStringLiteral("'%1'").arg(QString::fromLatin1(s)) : QStringLiteral("NULL");
        };
        for (const BlockCase &c : kBlocks) {
            ++n;
            // QString::arg fills the lowest number still open, so the order of the calls counts
            // and not the place in the text: %6 comes early in the statement but is filled last,
            // by the concept. The first row gets 2026-02-01 and 1000.5, the ninth 2026-02-09 and
            // 9000.5. The day is the row number, so the table can hold 28 rows at most.
            db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_conc, cod_cuen, "
                                    "cod_ccos, cod_unes, tip_apli, nit_terc, val_tran, nat_tran, "
                                    "des_deta) VALUES (1, '2026-02-%1 00:00:00', %6, '510506', "
                                    "100, 3, %2, 800100200, %3, %4, '%5')")
                         .arg(n, 2, 10, QLatin1Char('0'))
                         .arg(text(c.type))
                         .arg(1000 * n + 0.5)
                         .arg(text(c.nature), QString::fromLatin1(c.detail))
                         .arg(c.concept));
        }
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(db->params());
        dtm = std::make_unique<TDtmNmMovto>(session);
        dtm->setRemoteServer(&connection);
        dtm->CodiUsua = [] { return QStringLiteral("TESTER"); };
        dtm->DoCreate();
        session.setCompany(1);
        dtm->AbrirQrys();
        // Read in packets, as the window reads it: the listing brings the rest itself.
        dtm->QryNmMovto->setPacketRecords(4);
        dtm->QryNmMovto->Open();
    }
    // Only the data module is dropped by hand. The connection and then the database follow as
    // members, in reverse order of declaration.
    void TearDown() override
    {
        dtm.reset();
        Application()->setTag(0);
    }
    // Prepares the listing at each call, so a change of company made in between shows in the next
    // header. The same page object is filled again and again, and a copy of it is kept each time.
    std::vector<ReportPage> pages()
    {
        dtm->prepareListing();
        ReportLayout layout(*dtm->frxRNmMovto);
        std::vector<ReportPage> out;
        ReportPage page;
        while (layout.nextPage(page))
            out.push_back(page);
        return out;
    }

    // Declared so that the data module is destroyed before the session and connection it uses, and
    // the database last.
    std::unique_ptr<testdb::TestDatabase> db;
    SDCOMConnection connection;
    Session session;
    std::unique_ptr<TDtmNmMovto> dtm;
};

TEST_P(Listing, EveryBlockPrintsTheWordsOfItsOwnCodes)
{
    const auto laidOut = pages();
    // Blocks in the order the rows came, read from the items of each block.
    QStringList details, types, natures;
    // Gathers the three memos over all pages into parallel lists. A block with an unknown code
    // must still give an item with empty text, or the lists would be shorter than expected.
    for (const ReportPage &page : laidOut)
        for (const ReportItem &i : page.items) {
            if (i.name == u"MemoDetalle") details << i.text;
            if (i.name == u"Memo19") types << i.text;
            if (i.name == u"Memo18") natures << i.text;
        }
    QStringList expectedDetails, expectedTypes, expectedNatures;
    for (const BlockCase &c : kBlocks) {
        expectedDetails << QString::fromLatin1(c.detail);
        expectedTypes << QString::fromLatin1(c.typeWord);
        expectedNatures << QString::fromLatin1(c.natureWord);
    }
    // Fatal, because the words can be matched to their codes only if the blocks came complete and
    // in order.
    ASSERT_EQ(details, expectedDetails);
    EXPECT_EQ(types, expectedTypes);
    EXPECT_EQ(natures, expectedNatures);

    // Six blocks fit on a Letter page under the header; the summary counts what was printed.
    ASSERT_EQ(laidOut.size(), 2u);
    const ReportItem *summary = item(laidOut.back(), QStringLiteral("MemoResumen"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text, QStringLiteral("Número de Registros de Detalle: %1").arg(details.size()));
    EXPECT_EQ(item(laidOut[0], "SysMemoPagina")->text, QStringLiteral("Página: 1"));
    EXPECT_EQ(item(laidOut[1], "SysMemoPagina")->text, QStringLiteral("Página: 2"));
}

TEST_P(Listing, TheHeaderIsTheCurrentCompanysEvenBeforeTheWindowOpenedIt)
{
    // The company query must still be closed here, or the test would not show that preparing the
    // listing opens it.
    ASSERT_FALSE(dtm->QryGnEmpre->Active());
    // A copy of the page, since the vector returned by pages() is gone at the end of the statement
    // and item() points into the page.
    auto first = pages().front();
    ASSERT_NE(item(first, "MemoNomEmpr"), nullptr);
    EXPECT_EQ(item(first, "MemoNomEmpr")->text, QStringLiteral("Nómina Andina de Servicios S.A."));
    EXPECT_EQ(item(first, "MemoNitEmpr")->text, QStringLiteral("NIT: 900.123.456-7"));
    const ReportItem *logo = item(first, "Picture1");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->image.size(), QSize(60, 40));
    // Kept as a number because first is overwritten below, after which the pointers taken from it
    // must not be used.
    const double designNit = item(first, "MemoNitEmpr")->rect.top();

    // Another company: the header follows it, grows with its long name, the NIT moves below the
    // name, and a company without a logo prints none.
    session.setCompany(2);
    // The items are looked up again from here on, as the page they belonged to has been replaced.
    first = pages().front();
    const ReportItem *name = item(first, "MemoNomEmpr");
    EXPECT_EQ(name->text, QString::fromUtf8(kLongName));
    EXPECT_GT(name->rect.height(), 30);
    const ReportItem *nit = item(first, "MemoNitEmpr");
    EXPECT_EQ(nit->text, QStringLiteral("NIT: 811.000.222-9"));
    // The NIT has to start exactly where the grown name ends, so it neither overlaps the name nor
    // leaves a gap.
    EXPECT_NEAR(nit->rect.top(), name->rect.bottom(), 0.01);
    EXPECT_GT(nit->rect.top(), designNit);
    // SetUp stored a picture for company 1 only, so the item must be missing altogether, not
    // present and empty.
    EXPECT_EQ(item(first, "Picture1"), nullptr);
}

TEST_P(Listing, ThePdfCarriesTheWordsAndTheExportSettings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("listado.pdf"));
    dtm->exportListing(file);
    const QString text = pdftest::text(file);
    // Each phrase is looked for anywhere in the text read back from the file. 01/02/2026 is the
    // date of the first movement and the 9 is the number of rows in kBlocks.
    for (const char *words :
         {"Nómina Andina de Servicios S.A.", "NIT: 900.123.456-7", "Nómina - Movimiento Contable",
          "Reporte Movimiento Contable", "Página: 1", "Página: 2", "Fec. Proceso :", "01/02/2026",
          "510506 Sueldos", "100 Gerencia general", "Naturaleza Transacción :", "Tipo Aplicación :",
          "Valor Transacción :", "SEGURIDAD SOCIAL", "PARAFISCAL", "CREDITO", "OTROS",
          "Número de Registros de Detalle: 9", "VorliX: VNmMovto", "Usuario: TESTER",
          "Vorlix by Belvane", "Norvale Labs", "provision tras desconocido"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << "\n" << text.toStdString();
    const QString info = pdftest::info(file);
    EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+FastReport\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Subject:\\s+FastReport PDF export\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Encrypted:\\s+no")));
    // Letter is 8.5 by 11 inches; at 72 points an inch that gives 612 by 792.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)")));
}

TEST_P(Listing, TheMovementReportFormPrintsItsOwnLabelsForEveryBlock)
{
    TRptNmMovto form(session);
    form.DoCreate();
    // The form has no movements of its own: it prints the dataset of the data module, so the
    // filter set at the end of this test reaches it too.
    form.setDetailDataSet(dtm->QryNmMovto);
    form.openCompany(&connection, 1);
    QStringList details, types, concepts, natures;
    {
        // This layout lives only inside the braces, so it is finished before the export and the
        // empty run use the same report.
        ReportLayout layout(*form.QCKReporte);
        ReportPage page;
        while (layout.nextPage(page))
            for (const ReportItem &i : page.items) {
                if (i.name == u"QRDBTxtdes_deta") details << i.text;
                if (i.name == u"QRLbltip_apli") types << i.text;
                // The type decides where the name comes from: code 4 gives 'Auxilio de transporte'
                // under N but 'Provisión prestaciones' under P, and nothing under S, O or an
                // unknown type.
                if (i.name == u"QRLblnom_conc") concepts << i.text;
                if (i.name == u"QRLblNat_Tran") natures << i.text;
                // The inherited audit columns are parked beyond the printable width.
                EXPECT_FALSE(i.name.startsWith(u"QRDBTxtACT_")) << i.name.toStdString();
            }
    }
    QStringList expectedDetails, expectedTypes, expectedConcepts, expectedNatures;
    for (const BlockCase &c : kBlocks) {
        expectedDetails << QString::fromLatin1(c.detail);
        expectedTypes << QString::fromLatin1(c.typeWord);
        expectedConcepts << QString::fromUtf8(c.conceptName);
        expectedNatures << QString::fromLatin1(c.natureWord);
    }
    ASSERT_EQ(details, expectedDetails);
    EXPECT_EQ(types, expectedTypes);
    EXPECT_EQ(concepts, expectedConcepts);
    EXPECT_EQ(natures, expectedNatures);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("movimientos.pdf"));
    form.exportTo(file);
    const QString text = pdftest::text(file);
    for (const char *words : {"NOMINA - Movimiento Contable", "Definición Movimiento Contable",
                              "Nómina Andina de Servicios S.A.", "900.123.456-7", "Página:",
                              "SEGURIDAD SOCIAL", "ARL Positiva", "Naturaleza Transacción :",
                              "Número de Registros de Detalle:", "Norvale Labs"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << "\n" << text.toStdString();
    // Checked apart from the phrases above because the space between label and number may vary in
    // the extracted text.
    EXPECT_TRUE(text.contains(QRegularExpression("Número de Registros de Detalle:\\s+9")));
    // Design captions never reach the paper.
    EXPECT_FALSE(text.contains(QStringLiteral("QRLbl")));
    EXPECT_FALSE(text.contains(QStringLiteral("Descripcion Informe")));

    // An empty dataset prints no page at all.
    dtm->QryNmMovto->setFilter(QStringLiteral("cod_empr = 99"));
    dtm->QryNmMovto->setFiltered(true);
    ReportLayout empty(*form.QCKReporte);
    ReportPage page;
    EXPECT_FALSE(empty.nextPage(page));
}

// Needs no database: the values come from the session, the user callback and fixed words, so it
// runs once and not per engine.
TEST(ListingVariables, OnlyTheEightNamesAreAnsweredByTheirExactName)
{
    Session session;
    TDtmNmMovto dtm(session);
    dtm.DoCreate();
    dtm.CodiUsua = [] { return QStringLiteral("JPEREZ"); };
    session.setCompany(7);
    const struct {
        const char *name;
        QVariant expected;
    } cases[] = {{"gStCodUsua", QStringLiteral("JPEREZ")},
                 {"gStNomProg", QStringLiteral("VNmMovto")},
                 {"gStDateFormat", QStringLiteral("dd/MM/yyyy")},
                 {"gSmCodEmpr", 7},
                 {"gStChNomina", QStringLiteral("N")},
                 {"gStChParafiscal", QStringLiteral("A")},
                 {"gStChProvision", QStringLiteral("P")},
                 {"gStChSeguridadSocial", QStringLiteral("S")},
                 {"gstcodusua", QStringLiteral("sin tocar")},
                 {"GSTNOMPROG", QStringLiteral("sin tocar")},
                 {"gStNomProg ", QStringLiteral("sin tocar")},
                 {"otra", QStringLiteral("sin tocar")}};
    for (const auto &c : cases) {
        // The handler writes its answer into this variable. Starting from a marker text shows when
        // a name was not answered, as with another letter case or the trailing space in
        // 'gStNomProg '.
        QVariant value = QStringLiteral("sin tocar");
        dtm.frxRNmMovtoGetValue(QString::fromLatin1(c.name), value);
        EXPECT_EQ(value, c.expected) << c.name;
    }
    // There is no fixture here to do it in TearDown, so the test puts the tag back itself.
    Application()->setTag(0);
}

INSTANTIATE_TEST_SUITE_P(Engines, Listing, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace

namespace
{

// An empty fixture that only carries the engine name. The test opens the demo data instead of the
// bare schema that Listing fills.
class DemoLogos : public ::testing::TestWithParam<std::string>
{
};

TEST_P(DemoLogos, TheFirstTwoDemoCompaniesCarryAPictureAndTheThirdNone)
{
    REQUIRE_ENGINE(GetParam());
    VNmMovto::registerServer();
    testdb::TestDatabase db(GetParam(), testdb::TestDatabase::Demo);
    // The locals follow the order of the Listing members, so the data module is destroyed before
    // the session, the connection and the database.
    SDCOMConnection connection;
    connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    connection.setConnectionParams(db.params());
    Session session;
    TDtmNmMovto dtm(session);
    dtm.setRemoteServer(&connection);
    dtm.CodiUsua = [] { return QStringLiteral("TESTER"); };
    dtm.DoCreate();
    // One data module serves all three companies, so a picture left over from company 2 would be
    // caught at company 3.
    for (const int company : {1, 2, 3}) {
        SCOPED_TRACE(company);
        session.setCompany(company);
        dtm.prepareListing(); // opens the company record for the header
        const QByteArray bytes = dtm.QryGnEmpre->FieldByName("BMP_REPO")->Value().toByteArray();
        // fromData() gives a null image for empty or undecodable bytes. The comparison thus works
        // both ways: companies 1 and 2 must have a picture that decodes, and company 3 must have
        // none.
        EXPECT_EQ(QImage::fromData(bytes).isNull(), company == 3);
    }
    Application()->setTag(0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DemoLogos, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
