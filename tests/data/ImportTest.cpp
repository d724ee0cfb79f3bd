// Importing a file into the movement data module, on both engines: every row checked as a typed
// row is, nothing written until all pass, then all written in one apply that the trail records as
// one import.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "form/ImportDialog.h"
#include "host/base/Ugnnorma.h"
#include "import/ImportMapping.h"
#include "import/ImportUndo.h"
#include "import/MovementImporter.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/support/TestDb.h"

#include <QComboBox>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace MovementImport;

namespace
{

const char *const kFixture = R"SQL(
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (1, 'Nómina Andina', 'AND');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (2, 'Otra', 'OTR');
INSERT INTO gn_uempr (cod_usua, cod_empr) VALUES ('ADMIN', 1);
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (1, 'N', 1, 'OR', 2, 'D');
INSERT INTO nm_ctaco VALUES (1, '510506', 'Sueldos');
INSERT INTO nm_ctaco VALUES (1, '250505', 'Salarios por pagar');
INSERT INTO gn_ccost VALUES (1, 100, 'Gerencia general');
INSERT INTO nm_unest VALUES (1, 3, 'Unidad comercial');
INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, nat_tran, des_deta, act_usua) VALUES (1, '2026-01-10 00:00:00', '510506', 100, 800100200, 1500.5, 'D', 'ya estaba', 'OTRO');
INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2025-12-31 00:00:00', 'ADMIN');
)SQL";

const char *const kTitles = "Fecha Proceso;Cuenta Contable;Centro de Costo;Nit Tercero;Valor "
                            "Transacción;Naturaleza Trans.;Detalle";

// Each test gets its own database with one movement in it, and a data module that reaches it
// through the movement server. Counts of 1 and 3 further down are that one movement, alone or with
// two imported rows.
class Import : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        db->script(QString::fromUtf8(kFixture));
        // An ordinary user: on PostgreSQL a login of its own, mapped to CONTA with company 1,
        // under the database's row rules; on SQLite the session's user CONTA.
        vxl::TConnectionParams login = db->params();
        if (db->isPostgres()) {
            role = std::make_unique<testdb::TestRole>();
            db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'CONTA', ARRAY[1])")
                         .arg(role->name()));
            login = role->params();
            // The role's parameters replace the whole login, so the alias is taken again from the
            // database's own.
            login.alias = db->params().alias;
        }
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(login);
        // As the window names its session's user to the server.
        ASSERT_EQ(connection.sessionUser(QStringLiteral("CONTA")), QStringLiteral("CONTA"));
        dtm = std::make_unique<TDtmNmMovto>(session);
        dtm->setRemoteServer(&connection);
        dtm->CodiUsua = [] { return QStringLiteral("CONTA"); };
        dtm->DoCreate();
        session.setCompany(1);
        dtm->AbrirQrys();
        dtm->QryNmMovto->Open();
    }
    // GoogleTest also calls this after a SetUp that stopped early, when the pointers may still be
    // null; reset() accepts that. The data module goes first because it was given the address of
    // the connection closed next.
    void TearDown() override
    {
        dtm.reset();
        connection.Close();
        // The application object outlives the fixture, so its tag is put back to 0 for the test
        // that follows.
        Application()->setTag(0);
        db.reset(); // before the role its grants name
        role.reset();
    }
    // Built anew at each call, so a test can change its copy, as the one for company 2 does. The
    // company is fixed at 1 here and does not follow the session. The two callbacks hold this
    // fixture's pointer, so a target must not outlive the test.
    Target target()
    {
        return {
            dtm->QryNmMovto,
            QStringLiteral("NM_MOVTO"),
            QStringLiteral("cod_empr"),
            1,
            {QStringLiteral("act_usua"), QStringLiteral("act_hora"), QStringLiteral("act_esta")},
            [this] { dtm->beginRowsTogether(); },
            [this] { dtm->endRowsTogether(); }};
    }
    ImportTable file(const QStringList &rows, const char *titles = kTitles)
    {
        ImportTable t = readCsv(QString::fromUtf8(titles) + u'\n' + rows.join(u'\n'));
        // The text has no file behind it, so the name is set by hand; the trail later shows it in
        // 'nomina.csv: 2 filas'.
        t.fileName = QStringLiteral("nomina.csv");
        return t;
    }
    // Matches columns by their titles, choosing among the dataset's fields without the audit
    // columns that target() lists as stamped.
    QVector<vxl::TField *> mapping(const ImportTable &t)
    {
        return guessMapping(t.titles, importableFields(dtm->QryNmMovto, target().stamped), {});
    }
    // Counts in the table itself, for all companies, so rows merely pending in the dataset do not
    // show up here.
    int movements() { return db->scalar("SELECT COUNT(*) FROM nm_movto").toInt(); }

    // Members are destroyed in reverse order, which would drop role before db; TearDown resets
    // both by hand to get the opposite order. The data module stands last, after the connection
    // and session it works with.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<testdb::TestRole> role;
    vxl::SDCOMConnection connection;
    Session session;
    std::unique_ptr<TDtmNmMovto> dtm;
};

TEST_P(Import, TheDryRunRefusesEachBadRowInTheDataModulesWordsAndWritesNothing)
{
    // An empty message: refused with the field's own words, whatever they are.
    struct Case {
        const char *row;
        // Empty when the issue belongs to the row as a whole, such as a duplicate or a closed
        // period, and not to one cell.
        const char *column;
        QString message;
        bool passes = false;
    };
    const QString closed = vxl::msg::closedPeriod().arg(1).arg(QStringLiteral("31/12/2025"));
    const Case cases[] = {
        {"15/01/2026;9999;100;1;10;D;cuenta", "Cuenta Contable", "La Cuenta [9999] ... No Existe."},
        {"15/01/2026;510506;77;1;10;D;centro", "Centro de Costo",
         "El Centro de Costo [77] ... No Existe."},
        {"2026/31/01;510506;100;1;10;D;fecha", "Fecha Proceso", ""},
        {"15/01/2026;510506;100;1;1,234.56;D;otra convención", "Valor Transacción", ""},
        {"15/01/2026;510506;100;1;;D;sin valor", "", ""},
        {"10/01/2026;510506;100;800.100.200;1.500,50;D;ya estaba", "",
         "ya existe un movimiento con los mismos valores."},
        {"20/12/2025;510506;100;1;10;D;cerrado", "", closed},
        {"16/01/2026;250505;100;1;10;C;bien", "", "", true},
        {"16/01/2026;250505;100;1;10;C;bien", "", "repite los valores de la línea 9."},
    };
    QStringList rows;
    for (const Case &c : cases)
        rows << QString::fromUtf8(c.row);
    const ImportTable t = file(rows);
    const int before = movements();
    MovementImporter importer(target());
    const Outcome out = importer.check(t, mapping(t), settingsOf(Convention::Comma));
    EXPECT_EQ(out.rows, int(std::size(cases)));
    // Fatal on a wrong count, because the loop below reads the issues by index.
    ASSERT_EQ(out.issues.size(), int(std::size(cases)) - 1)
        << issueLines(out).join(u'\n').toStdString();
    int i = 0;
    for (const Case &c : cases) {
        if (c.passes) continue;
        const Issue &issue = out.issues.at(i++);
        EXPECT_EQ(issue.line, 2 + int(&c - cases)) << c.row;
        EXPECT_EQ(issue.column, QString::fromUtf8(c.column)) << c.row;
        if (!c.message.isEmpty())
            EXPECT_EQ(issue.message, c.message) << c.row;
        else
            EXPECT_FALSE(issue.message.isEmpty()) << c.row;
    }
    // Three places could betray a write: the table, the dataset's pending changes, and its rows in
    // memory, where the stored movement must still be alone.
    EXPECT_EQ(movements(), before);
    EXPECT_EQ(dtm->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(dtm->QryNmMovto->RecordCount(), 1);

    // The apply of the same file checks again and writes nothing either.
    const Outcome applied = importer.apply(t, mapping(t), settingsOf(Convention::Comma));
    EXPECT_FALSE(applied.applied);
    EXPECT_EQ(applied.issues.size(), out.issues.size());
    EXPECT_EQ(movements(), before);
}

TEST_P(Import, AFileWhoseRowsAllPassIsWrittenInOneApplyRecordedAsOneImport)
{
    // The second row is deliberately sparse: a date without separators, no cost centre and a
    // negative value with a decimal comma all have to pass.
    const ImportTable t = file(
        {"15/01/2026;510506;100;900.123.456;1.234,56;D;primera", "1501;250505;;7;-0,5;C;segunda"});
    MovementImporter importer(target());
    const Outcome out = importer.apply(t, mapping(t), settingsOf(Convention::Comma));
    ASSERT_TRUE(out.applied) << issueLines(out).join(u'\n').toStdString();
    // Nothing may stay pending after the apply, or a later one would send these rows again.
    EXPECT_EQ(dtm->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(db->scalar("SELECT val_tran FROM nm_movto WHERE des_deta = 'primera'").toDouble(),
              1234.56);
    EXPECT_EQ(db->scalar("SELECT nit_terc FROM nm_movto WHERE des_deta = 'primera'").toDouble(),
              900123456.0);
    EXPECT_EQ(db->scalar("SELECT val_tran FROM nm_movto WHERE des_deta = 'segunda'").toDouble(),
              -0.5);
    // The file has no column for the user, so this value can only have been stamped during the
    // import.
    EXPECT_EQ(db->scalar("SELECT act_usua FROM nm_movto WHERE des_deta = 'segunda'").toString(),
              QStringLiteral("CONTA"));
    // One operation for the whole file, described by its name and row count; the next query ties
    // both inserted rows to that operation through ide_oper.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hoper WHERE cla_oper = 'IMPORTA' AND des_oper "
                         "= 'nomina.csv: 2 filas'")
                  .toInt(),
              1);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hmovt h JOIN nm_hoper o ON o.ide_oper = "
                         "h.ide_oper WHERE o.cla_oper = 'IMPORTA' AND h.tip_oper = 'A'")
                  .toInt(),
              2);
    // Imported again, every row is one already there.
    const Outcome again = importer.check(t, mapping(t), settingsOf(Convention::Comma));
    // The same table passed before it was written, so both issues come from comparing it with the
    // rows now stored.
    EXPECT_EQ(again.issues.size(), 2);
}

TEST_P(Import, ARowOfAnotherCompanyIsRefused)
{
    // This file brings its own company column. The row also lacks a cost centre, a nature and a
    // detail, yet the mismatch of company must be the only issue.
    const ImportTable t = file({"2;15/01/2026;510506;1;10"},
                               "Código Empresa;Fecha Proceso;Cuenta Contable;Nit Tercero;Valor "
                               "Transacción");
    const Outcome out =
        MovementImporter(target()).check(t, mapping(t), settingsOf(Convention::Comma));
    ASSERT_EQ(out.issues.size(), 1);
    EXPECT_EQ(out.issues[0].message, QStringLiteral("la fila es de la empresa 2 y la importación "
                                                    "es a la empresa 1."));
}

TEST_P(Import, BlankCellsPastTheTitlesAreNoCellsAndACompanyWithoutItsSetUpStopsTheRun)
{
    // Both rows split into 9 cells under 7 titles. The first has only blanks in the extra two and
    // passes; the second has an x in the ninth, so it is refused with its full count of 9.
    const ImportTable t = file(
        {"15/01/2026;510506;100;1;10;D;con blancos;;", "15/01/2026;510506;100;1;10;D;de más;;x"});
    Outcome out = MovementImporter(target()).check(t, mapping(t), settingsOf(Convention::Comma));
    ASSERT_EQ(out.issues.size(), 1);
    EXPECT_EQ(out.issues[0].line, 3);
    EXPECT_EQ(out.issues[0].message, QStringLiteral("tiene 9 celdas y la línea de títulos 7."));

    // Session and target move together to company 2, which has no nm_paric row. That is no fault
    // of a single row, so it must arrive as an exception and not as an issue in the outcome.
    session.setCompany(2);
    Target other = target();
    other.company = 2;
    try {
        MovementImporter(other).check(t, mapping(t), settingsOf(Convention::Comma));
        ADD_FAILURE() << "rows checked for a company without its set-up";
    } catch (const vxl::Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("No Hay Registros De Parámetros de Imputación Contable."));
    }
    // The exception left check() halfway, so the dataset is looked at again: no pending change and
    // still the one row.
    EXPECT_EQ(dtm->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(dtm->QryNmMovto->RecordCount(), 1);
}

TEST_P(Import, TheDialogPreviewsAsTheGridShowsLetsAnErrorBeFixedInPlaceAndImportsOnlyThen)
{
    const ImportTable t = file(
        {"15/01/2026;510506;100;1;1.234,56;D;buena", "15/01/2026;9999;100;2;10;C;cuenta mala"});
    MovementImporter importer(target());
    // The dialog reaches the importer only through these two callbacks. They capture it by
    // reference, so the importer is declared first and outlives the dialog.
    ImportDialog::Steps steps{
        [&](const ImportTable &table, const QVector<vxl::TField *> &m,
            const vxl::FormatSettings &n) { return importer.check(table, m, n); },
        [&](const ImportTable &table, const QVector<vxl::TField *> &m,
            const vxl::FormatSettings &n) { return importer.apply(table, m, n); }};
    // Starts at the opposite value, so that finding Comma afterwards proves the detection set it;
    // 1.234,56 can only be read that way.
    Convention convention = Convention::Point;
    ASSERT_TRUE(detectConvention(t, mapping(t), convention));
    EXPECT_EQ(convention, Convention::Comma);
    ImportDialog dialog(t, importableFields(dtm->QryNmMovto, target().stamped), mapping(t), true,
                        convention, steps);
    auto *preview = dialog.findChild<QTableWidget *>(QStringLiteral("grdVista"));
    auto *issues = dialog.findChild<QTableWidget *>(QStringLiteral("grdErrores"));
    ASSERT_TRUE(preview && issues);
    ASSERT_EQ(preview->columnCount(), 7);
    EXPECT_EQ(preview->horizontalHeaderItem(4)->text(), QStringLiteral("Valor Transacción"));
    // The preview must show the parsed value as the field itself formats it, not the raw text of
    // the cell.
    EXPECT_EQ(preview->item(0, 4)->text(), dtm->QryNmMovtoval_tran->textOf(1234.56, true));
    EXPECT_EQ(preview->item(0, 0)->text(), QStringLiteral("15/01/2026"));

    dialog.runCheck();
    ASSERT_EQ(issues->rowCount(), 1);
    EXPECT_EQ(issues->item(0, 0)->text(), QStringLiteral("3"));
    EXPECT_EQ(issues->item(0, 2)->text(), QStringLiteral("La Cuenta [9999] ... No Existe."));
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("errores.csv"));
    ASSERT_TRUE(dialog.exportIssues(exported));
    const ImportTable back = readImportFile(exported);
    // The export puts line, column and message before the file's own cells, so the corrected
    // file's first column is the fourth here.
    EXPECT_EQ(back.titles.mid(0, 4), (QStringList{"Línea", "Columna", "Error", "Fecha Proceso"}));
    EXPECT_EQ(back.rows.value(0).mid(0, 5),
              (QStringList{"3", "Cuenta Contable", "La Cuenta [9999] ... No Existe.", "15/01/2026",
                           "9999"}));

    // Not before a dry run that passes.
    dialog.runImport();
    EXPECT_EQ(movements(), 1);
    // The grid of errors has the same three leading columns, so 3 + 1 is the file's second column,
    // the account.
    issues->item(0, 3 + 1)->setText(QStringLiteral("250505"));
    // The edit makes the earlier check stale: the import must wait until runCheck() has passed on
    // the corrected rows.
    dialog.runImport();
    EXPECT_EQ(movements(), 1) << "a fixed cell needs another dry run";
    dialog.runCheck();
    EXPECT_TRUE(dialog.outcome().passed());
    dialog.runImport();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(movements(), 3);
    // The table t is const and still says 9999, so the corrected account reached the importer
    // through the table the dialog passes to its steps.
    EXPECT_EQ(db->scalar("SELECT cod_cuen FROM nm_movto WHERE des_deta = 'cuenta mala'").toString(),
              QStringLiteral("250505"));
}

TEST_P(Import, AnImportIsUndoneAsAWholeInOneOperationThatRefersToIt)
{
    const ImportTable t = file({"15/01/2026;510506;100;900.123.456;1.234,56;D;primera",
                                "16/01/2026;250505;;7;0,5;C;segunda"});
    MovementImporter importer(target());
    ASSERT_TRUE(importer.apply(t, mapping(t), settingsOf(Convention::Comma)).applied);
    ASSERT_EQ(movements(), 3);
    QVector<ImportRecord> imports = companyImports(target());
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0].detail, QStringLiteral("nomina.csv: 2 filas"));
    EXPECT_EQ(imports[0].user, QStringLiteral("CONTA"));
    EXPECT_FALSE(imports[0].undone);

    // Returns the number of rows deleted, here the two imported ones. The stored movement must
    // survive, which the next two lines confirm.
    EXPECT_EQ(undoImport(target(), imports[0].id), 2);
    EXPECT_EQ(movements(), 1);
    EXPECT_EQ(db->scalar("SELECT des_deta FROM nm_movto").toString(), QStringLiteral("ya estaba"));
    // The undo is an operation of its own. Its ref_audi holds the id of the import, and both
    // deletions, recorded as 'B', hang from it.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_hmovt h JOIN nm_hoper o ON "
                                        "o.ide_oper = h.ide_oper WHERE o.cla_oper = 'DESHACE' AND "
                                        "o.ref_audi = %1 AND h.tip_oper = 'B'")
                             .arg(imports[0].id))
                  .toInt(),
              2);
    // The list is a snapshot taken before the undo, so it is read again to see the mark.
    imports = companyImports(target());
    EXPECT_TRUE(imports.value(0).undone);
    try {
        undoImport(target(), imports[0].id);
        ADD_FAILURE() << "undone twice";
    } catch (const vxl::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("La importación %1 no se puede deshacer: ya se "
                                              "deshizo.")
                                   .arg(imports[0].id));
    }
}

TEST_P(Import, AnUndoIsRefusedWholeWhereARowChangedSinceOrLiesInAClosedPeriod)
{
    const ImportTable t =
        file({"15/01/2026;510506;100;1;10;D;primera", "16/01/2026;250505;;7;20;C;segunda"});
    ASSERT_TRUE(
        MovementImporter(target()).apply(t, mapping(t), settingsOf(Convention::Comma)).applied);
    const qlonglong id = companyImports(target()).value(0).id;

    // Changed directly in the table, behind the data module, as another user's edit would look to
    // the undo.
    db->exec("UPDATE nm_movto SET des_deta = 'cambiada' WHERE des_deta = 'segunda'");
    try {
        undoImport(target(), id);
        ADD_FAILURE() << "a changed row was deleted";
    } catch (const vxl::Exception &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("La importación %1 no se puede deshacer: el movimiento ").arg(id)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("segunda"))) << e.message().toStdString();
    }
    // The row 'primera' was not touched, yet it stays too: one changed row holds back the whole
    // undo.
    EXPECT_EQ(movements(), 3);

    // The text goes back to what was imported, so that the closed period is the only reason left
    // to refuse.
    db->exec("UPDATE nm_movto SET des_deta = 'segunda' WHERE des_deta = 'cambiada'");
    // The closing moves to 15/01/2026, the very date of the first row, which shows that the
    // closing day itself counts as closed. The second row, of 16/01/2026, is still open but must
    // stay as well.
    db->exec("UPDATE nm_cierre SET fec_cier = '2026-01-15 00:00:00' WHERE cod_empr = 1");
    try {
        undoImport(target(), id);
        ADD_FAILURE() << "a row of a closed period was deleted";
    } catch (const vxl::Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("La importación %1 no se puede deshacer: ").arg(id) +
                      vxl::msg::closedPeriod().arg(1).arg(QStringLiteral("15/01/2026")));
    }
    EXPECT_EQ(movements(), 3);
    // Neither refusal may leave an undo operation in the trail.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hoper WHERE cla_oper = 'DESHACE'").toInt(), 0);
}

// Runs each test above once for every engine that testdb::engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, Import, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
