// The movement data module over a small database made for the cases, on both engines.
#include "data/DNmMovto.h"
#include "host/base/Session.h"
#include "appserver/VNmMovtoServer.h"
#include "data/MovementColumns.h"
#include "data/MovementNames.h"
#include "host/base/Ugnlibre.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/SDCOMConnection.h"
#include "tests/support/TestDb.h"

#include <QDateTime>

using namespace vxl;

namespace
{

// Five companies, each one way of reading a level code. Company 1 walks the tree (man_arbo 'S') to
// depth 2, 4 has the tree switched off ('X'), 5 takes the code directly ('N' with 'D'), 6 walks
// with no depth set, and 2 has no nm_paric row at all. A gn_anive row ends with the node's depth,
// the code of its name at that depth and its parent: node 101 is at depth 2 with code 1 under node
// 10, so gn_nivel names it 'Departamento financiero'. Tests count these rows, so an added one
// changes their numbers.
const char *const kFixture = R"SQL(
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (1, 'Árbol por nodos', 'ARB');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (2, 'Sin parámetros', 'SIN');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (4, 'Niveles apagados', 'APA');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (5, 'Códigos directos', 'DIR');
INSERT INTO gn_empre (cod_empr, nom_empr, ini_empr) VALUES (6, 'Sin profundidad', 'PRO');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (1, 'S', 1, 'OR', 2, 'V');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (4, 'X', 1, 'OR', 2, 'V');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (5, 'N', 1, 'OR', 2, 'D');
INSERT INTO nm_paric (cod_empr, man_arbo, cod_arbo, ide_arbo, num_nive, tip_nive) VALUES (6, 'S', 1, 'OR', NULL, 'V');
INSERT INTO gn_nivel VALUES (1, 1, 'OR', 2, 1, 'Departamento financiero');
INSERT INTO gn_nivel VALUES (1, 1, 'OR', 2, 2, 'Departamento huérfano');
INSERT INTO gn_nivel VALUES (1, 1, 'OR', 2, 3, 'Departamento grande');
INSERT INTO gn_nivel VALUES (1, 1, 'OR', 3, 1, 'Sección tesorería');
INSERT INTO gn_nivel VALUES (5, 1, 'OR', 2, 7, 'Nivel directo siete');
INSERT INTO gn_nivel VALUES (1, 2, 'XX', 2, 1, 'Departamento de otro árbol');
INSERT INTO gn_nivel VALUES (6, 1, 'OR', 1, 1, 'Raíz sin profundidad');
INSERT INTO gn_anive VALUES (1, 10, 1, 'OR', 1, 1, -1);
INSERT INTO gn_anive VALUES (1, 101, 1, 'OR', 2, 1, 10);
INSERT INTO gn_anive VALUES (1, 1011, 1, 'OR', 3, 1, 101);
INSERT INTO gn_anive VALUES (1, 10111, 1, 'OR', 4, 1, 1011);
INSERT INTO gn_anive VALUES (1, 500, 1, 'OR', 3, 1, 501);
INSERT INTO gn_anive VALUES (1, 501, 1, 'OR', 3, 1, 500);
INSERT INTO gn_anive VALUES (1, 600, 1, 'OR', 2, 2, -1);
INSERT INTO gn_anive VALUES (1, 40000, 1, 'OR', 2, 3, 10);
INSERT INTO gn_anive VALUES (1, 1013, 1, 'OR', 3, 1, 40000);
INSERT INTO gn_anive VALUES (1, 10, 2, 'XX', 2, 1, -1);
INSERT INTO gn_anive VALUES (1, 900, 2, 'XX', 2, 1, -1);
INSERT INTO gn_anive VALUES (1, 700, 1, 'OR', 2, 9, 10);
INSERT INTO gn_anive VALUES (1, 800, 1, 'OR', 3, 1, 888);
INSERT INTO gn_anive VALUES (6, 10, 1, 'OR', 1, 1, -1);
INSERT INTO nm_ctaco VALUES (1, '510506', 'Sueldos');
INSERT INTO nm_ctaco VALUES (4, '510506', 'Sueldos');
INSERT INTO nm_ctaco VALUES (5, '510506', 'Sueldos de la quinta');
INSERT INTO nm_ctaco VALUES (6, '510506', 'Sueldos');
INSERT INTO nm_ctaco VALUES (1, '5105', 'Gastos de personal');
INSERT INTO nm_ctaco VALUES (1, '5105 ', 'Con blanco al final');
INSERT INTO nm_ctaco VALUES (1, 'a1', 'Minúscula');
INSERT INTO nm_ctaco VALUES (1, 'A1', 'Mayúscula');
INSERT INTO nm_ctaco VALUES (1, '2505', NULL);
INSERT INTO gn_ccost VALUES (1, 100, 'Gerencia general');
INSERT INTO gn_ccost VALUES (1, -5, 'Centro negativo');
INSERT INTO gn_ccost VALUES (5, 100, 'Gerencia de la quinta');
INSERT INTO nm_unest VALUES (1, 3, 'Unidad comercial');
INSERT INTO nm_unest VALUES (1, 0, 'Unidad cero');
INSERT INTO nm_unest VALUES (5, 3, 'Unidad de la quinta');
INSERT INTO nm_conce VALUES (1, 4, 'Auxilio de transporte');
INSERT INTO nm_bepro VALUES (1, 4, 'Provisión prestaciones', 'P');
INSERT INTO nm_bepro VALUES (1, 6, 'ARL Positiva', 'A');
)SQL";

// One level code and the name it must give. The case name is also written to des_deta, and the
// test finds its row by it, so two cases must not share a name.
struct LevelCase {
    const char *name;
    int company;
    // An invalid QVariant is written as NULL in the row.
    QVariant node;
    // An empty text here means a name that is empty but not null; the test checks both.
    const char *expected;
};

// Node 10111 is at depth 4, so the walk goes 10111, 1011, 101 and stops at depth 2, where code 1
// is 'Departamento financiero'; stopping a step early would give 'Sección tesorería'. Nodes 500
// and 501 are each other's parent at depth 3, so the walk must end without reaching depth 2. Node
// 1013 reaches its name through parent 40000, which a signed 16-bit number could not hold. Node
// 700 is at the right depth, but its code 9 has no name.
const LevelCase kLevelCases[] = {
    {"man_arbo_x_gives_empty", 4, 101, ""},
    {"direct_code_found", 5, 7, "Nivel directo siete"},
    {"direct_code_missing", 5, 8, ""},
    {"node_already_at_depth", 1, 101, "Departamento financiero"},
    {"node_two_levels_deeper", 1, 10111, "Departamento financiero"},
    {"code_that_is_no_node", 1, 9999, ""},
    {"loop_in_parent_chain", 1, 500, ""},
    {"node_at_depth_without_parent", 1, 600, "Departamento huérfano"},
    {"parent_number_above_32767", 1, 1013, "Departamento grande"},
    {"null_code_tree", 1, QVariant(), ""},
    {"null_code_direct", 5, QVariant(), ""},
    {"null_code_switched_off", 4, QVariant(), ""},
    {"node_above_the_depth", 1, 10, ""},
    {"node_of_another_tree", 1, 900, ""},
    {"node_at_depth_without_a_name", 1, 700, ""},
    {"parent_not_in_the_tree", 1, 800, ""},
    {"depth_not_set", 6, 10, ""},
};

// Movements made for the names of codes: the same code in two companies, codes that differ only
// by a trailing blank or by case, a name that is null, code 0 and a negative code.
struct CodeRow {
    int company;
    // Put between quotes in the INSERT as it stands, so the trailing blank of "5105 " reaches the
    // table.
    const char *account;
    // An invalid QVariant becomes NULL, which is not the same as 0: unit 0 is a real row with a
    // name of its own.
    QVariant costCentre, unit;
};

// Cost centre 100, unit 3 and account 510506 exist in companies 1 and 5 under different names, so
// a name taken from the wrong company shows. Account 2505 exists but its name is null, which must
// read as an empty name and not as an unknown code.
const CodeRow kCodeRows[] = {
    {1, "5105", 100, 0},
    {1, "5105 ", -5, QVariant()},
    {1, "a1", QVariant(), 3},
    {1, "A1", 100, 3},
    {1, "2505", -5, 0},
    {5, "510506", 100, 3},
    {5, "510506", QVariant(), QVariant()},
};

// Runs each case on a new database with a module of its own, so what one case edits or unhooks
// does not reach the next. Most cases choose a company with openCompany and then a row with at,
// because a calculated name depends on both.
class DataModule : public ::testing::TestWithParam<std::string>
{
protected:
    // The order matters: the schema and rows must be there before the movements that refer to
    // them, and the module gets its connection and user before DoCreate runs.
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        db->script(QString::fromUtf8(kFixture));
        // The counter goes on through both loops, so val_tran is 1 to 17 for the level cases and
        // 18 to 24 for the code rows. With 100 and 101 below, each fixture row has its own whole
        // amount.
        int n = 0;
        for (const LevelCase &c : kLevelCases)
            db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, cod_niv1, nit_terc, "
                                    "val_tran, des_deta) "
                                    "VALUES (%1, '510506', %2, 1, %3, '%4')")
                         .arg(c.company)
                         .arg(c.node.isValid() ? c.node.toString() : QStringLiteral("NULL"))
                         .arg(++n)
                         .arg(QString::fromLatin1(c.name)));
        for (const CodeRow &r : kCodeRows)
            db->exec(
                QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, cod_ccos, cod_unes, "
                               "nit_terc, val_tran, des_deta) "
                               "VALUES (%1, '%2', %3, %4, 1, %5, 'códigos')")
                    .arg(r.company)
                    .arg(QString::fromLatin1(r.account))
                    .arg(r.costCentre.isValid() ? r.costCentre.toString() : QStringLiteral("NULL"))
                    .arg(r.unit.isValid() ? r.unit.toString() : QStringLiteral("NULL"))
                    .arg(++n));
        // Concept 4 is in nm_conce and in nm_bepro, so this row gets both the concept name and the
        // other one. Its account, cost centre and unit also exist in company 5, which lets the row
        // show names under either company.
        db->exec("INSERT INTO nm_movto (cod_empr, cod_cuen, cod_ccos, cod_unes, cod_conc, "
                 "nit_terc, val_tran, des_deta) "
                 "VALUES (1, '510506', 100, 3, 4, 1, 100, 'nombres')");
        // Concept 6 is in nm_bepro but not in nm_conce, so one of the two names is found and the
        // other stays null.
        db->exec(
            "INSERT INTO nm_movto (cod_empr, cod_cuen, cod_conc, nit_terc, val_tran, des_deta) "
            "VALUES (1, '510506', 6, 1, 101, 'desconocidos')");
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(db->params());
        dtm = std::make_unique<TDtmNmMovto>(session);
        dtm->setRemoteServer(&connection);
        // This is the user name the stamps in act_usua are expected to carry.
        dtm->CodiUsua = [] { return QStringLiteral("TESTER"); };
        dtm->DoCreate();
    }
    // The module goes first, while the connection it was given still exists. The application tag
    // belongs to the whole process, so it is put back to 0 for the cases that follow.
    void TearDown() override
    {
        dtm.reset();
        Application()->setTag(0);
    }
    // The company must be set before AbrirQrys, which reads the code tables and parameters for the
    // session's company. The movements are then read anew, so that their calculated names are
    // worked out under that company. Their statement has no company condition: rows of the other
    // companies are there too.
    void openCompany(int company)
    {
        session.setCompany(company);
        dtm->AbrirQrys();
        dtm->QryNmMovto->Close();
        dtm->QryNmMovto->Open();
    }
    // A failed assertion leaves this helper but not the test that called it, so the expectations
    // after the call still run.
    void at(const char *detail)
    {
        ASSERT_TRUE(dtm->QryNmMovto->Locate("des_deta", QString::fromLatin1(detail))) << detail;
    }

    std::unique_ptr<testdb::TestDatabase> db;
    SDCOMConnection connection;
    Session session;
    // Declared last, so that it is destroyed before the session and the connection it works with.
    std::unique_ptr<TDtmNmMovto> dtm;
};

// Checks the name for each level case, then the difference between a name that was worked out as
// empty and one that was not worked out.
TEST_P(DataModule, LevelNameFollowsTheCompanyParameters)
{
    for (const LevelCase &c : kLevelCases) {
        SCOPED_TRACE(c.name);
        openCompany(c.company);
        at(c.name);
        TField *name = dtm->QryNmMovtoDtfNmbNivel1;
        // A code without a name must give an empty text, not null; AsString alone would not tell
        // the two apart.
        EXPECT_FALSE(name->IsNull());
        EXPECT_EQ(name->AsString(), QString::fromUtf8(c.expected));
    }
    // With the tree closed the name is left as it is: null, as every calculated field starts.
    openCompany(1);
    // Closing the tree changes nothing in the movements, so their calculated values have to be
    // dropped for the fields to be worked out again.
    dtm->QryGnAnive->Close();
    dtm->QryNmMovto->invalidateCalcFields();
    at("node_already_at_depth");
    EXPECT_TRUE(dtm->QryNmMovtoDtfNmbNivel1->IsNull());
    // A null code needs no walk, so it still gets its empty name while the tree is closed.
    at("null_code_tree");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbNivel1->AsString(), QString());
    EXPECT_FALSE(dtm->QryNmMovtoDtfNmbNivel1->IsNull());
}

// The name of one code as the server gives it: one query, as each row once ran.
QVariant perRowName(SClientDataSet *query, const QVariantList &values, const char *nameField)
{
    // Runs the query again with the company and the code as its parameters. No row gives a null
    // variant; a row whose name is null gives an empty text, as account 2505 does.
    DtmGnLibre()->ReConsultar(query, values);
    if (query->IsEmpty()) return QVariant();
    return query->FieldByName(QString::fromLatin1(nameField))->AsString();
}

// Compares the names the module keeps in memory with a query for each row, over the movements of
// every company. A row is named by the session's company and not by its own cod_empr: under
// company 5 a movement of company 1 with account 510506 reads 'Sueldos de la quinta'.
TEST_P(DataModule, NamesFromTheCodeTablesEqualTheQueryForEachRow)
{
    for (int company : {1, 4, 5, 6}) {
        openCompany(company);
        SClientDataSet *m = dtm->QryNmMovto;
        for (m->First(); !m->Eof(); m->Next()) {
            SCOPED_TRACE(
                QStringLiteral("%1 %2 [%3]")
                    .arg(company)
                    .arg(dtm->QryNmMovtodes_deta->AsString(), dtm->QryNmMovtocod_cuen->AsString())
                    .toStdString());
            const struct {
                TField *name, *code;
                SClientDataSet *query;
                const char *nameField;
            } names[] = {
                {dtm->QryNmMovtoDtfNmbCuentas, dtm->QryNmMovtocod_cuen, dtm->QryCuentas,
                 "nom_cuen"},
                {dtm->QryNmMovtoDtfNmbCcos, dtm->QryNmMovtocod_ccos, dtm->QryCcos, "nom_ccos"},
                {dtm->QryNmMovtoDtfNmbUnidades, dtm->QryNmMovtocod_unes, dtm->QryUnidades,
                 "nom_unes"},
            };
            for (const auto &n : names) {
                const QVariant fromMemory = n.name->IsNull() ? QVariant() : n.name->Value();
                // The account goes as text, since as a number "5105" and "5105 " would be the same
                // code. The other two codes are integers.
                const QVariant code = n.code->DataType() == TFieldType::ftString
                                          ? QVariant(n.code->AsString())
                                          : QVariant(n.code->AsInteger());
                // A null code is not asked of the database; its name must simply be null.
                const QVariant expected = n.code->IsNull()
                                              ? QVariant()
                                              : perRowName(n.query, {company, code}, n.nameField);
                // Nulls are compared apart from the texts, because toString gives an empty text
                // for an unknown code and for a known one without a name.
                EXPECT_EQ(fromMemory.isNull(), expected.isNull())
                    << n.name->FieldName().toStdString();
                EXPECT_EQ(fromMemory.toString(), expected.toString());
            }
        }
    }
    // A few by hand, so that both sides being wrong alike would show.
    openCompany(1);
    const struct {
        const char *account, *name;
    } known[] = {{"5105", "Gastos de personal"},
                 {"5105 ", "Con blanco al final"},
                 {"a1", "Minúscula"},
                 {"A1", "Mayúscula"},
                 {"2505", ""}};
    for (const auto &k : known) {
        ASSERT_TRUE(dtm->QryNmMovto->Locate("cod_cuen", QString::fromLatin1(k.account)));
        EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QString::fromUtf8(k.name));
        // 2505 is the case that counts here: its name is empty, yet the field is not null because
        // the code exists.
        EXPECT_FALSE(dtm->QryNmMovtoDtfNmbCuentas->IsNull());
    }
    // Finds the 2505 row, the one with both -5 and 0; the other row with -5 has a null unit. Zero
    // and negative codes must be looked up like any other.
    ASSERT_TRUE(dtm->QryNmMovto->Locate("cod_ccos;cod_unes", QVariantList{-5, 0}));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCcos->AsString(), QStringLiteral("Centro negativo"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbUnidades->AsString(), QStringLiteral("Unidad cero"));
    openCompany(5);
    ASSERT_TRUE(dtm->QryNmMovto->Locate("cod_empr;cod_ccos", QVariantList{5, 100}));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos de la quinta"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCcos->AsString(), QStringLiteral("Gerencia de la quinta"));
}

// Changes names in the database behind the module's back and follows, by the count of loads, when
// it reads them again: on Refresh and on a change of company, not on scrolling, editing or
// reopening.
TEST_P(DataModule, NamesAreReadOnceUntilTheCompanyChangesOrTheUserRefreshes)
{
    openCompany(1);
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos"));
    // Taken after a name was read, so the first load is already counted and whatever is added
    // later comes from the steps below.
    const int loads = dtm->names().loads();
    db->exec("UPDATE nm_ctaco SET nom_cuen = 'Sueldos básicos' "
             "WHERE cod_empr = 1 AND cod_cuen = '510506'");
    db->exec("UPDATE gn_nivel SET nom_nive = 'Finanzas' "
             "WHERE cod_empr = 1 AND num_nive = 2 AND cod_nive = 1");

    // Every row, then an edit with its audit stamps: the names come from what was read.
    for (dtm->QryNmMovto->First(); !dtm->QryNmMovto->Eof(); dtm->QryNmMovto->Next())
        (void)dtm->QryNmMovtoDtfNmbCuentas->AsString();
    at("nombres");
    dtm->QryNmMovto->Edit();
    dtm->QryNmMovtodes_deta->setAsString("nombres editados");
    // Setting a field works the calculated fields out again, and this must be done from memory:
    // the old name stays and the count does not move.
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos"));
    EXPECT_EQ(dtm->QryNmMovtoact_esta->AsString(), QStringLiteral("M"));
    dtm->QryNmMovto->Cancel();
    EXPECT_EQ(dtm->names().loads(), loads);
    // A new query of the same company keeps them too.
    dtm->QryNmMovto->Close();
    dtm->QryNmMovto->Open();
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos"));
    EXPECT_EQ(dtm->names().loads(), loads);

    // Refresh is the user asking for current data, so the changed account name appears, at the
    // cost of one load.
    dtm->QryNmMovto->Refresh();
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos básicos"));
    EXPECT_EQ(dtm->names().loads(), loads + 1);

    // Level names follow the level datasets: they change when those are read again.
    at("node_two_levels_deeper");
    // The level name is still the old one after Refresh, since Refresh does not read the level
    // datasets again. AbrirQrys does, and dropping the calculated values lets the row pick the new
    // name up.
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbNivel1->AsString(), QStringLiteral("Departamento financiero"));
    dtm->AbrirQrys();
    dtm->QryNmMovto->invalidateCalcFields();
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbNivel1->AsString(), QStringLiteral("Finanzas"));

    // Another company, its own names, read once more.
    session.setCompany(5);
    dtm->AbrirQrys();
    dtm->QryNmMovto->invalidateCalcFields();
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos de la quinta"));
    // One load for Refresh and one for company 5. The AbrirQrys for company 1 in between added
    // none, as the company had not changed.
    EXPECT_EQ(dtm->names().loads(), loads + 2);
}

// A code that its table lacks gives a null name, unlike a level code, which gives an empty one.
TEST_P(DataModule, NamesOfKnownCodesAndNullForUnknownOnes)
{
    openCompany(1);
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCcos->AsString(), QStringLiteral("Gerencia general"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbUnidades->AsString(), QStringLiteral("Unidad comercial"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbConcepto->AsString(), QStringLiteral("Auxilio de transporte"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbParaf->AsString(), QStringLiteral("Provisión prestaciones"));
    at("desconocidos");
    // The database refuses unknown codes; a row being edited can still hold one.
    dtm->QryNmMovtocod_ccos->OnValidate = nullptr;
    dtm->QryNmMovtocod_unes->OnValidate = nullptr;
    dtm->QryNmMovto->Edit();
    dtm->QryNmMovtocod_ccos->setAsInteger(999);
    dtm->QryNmMovtocod_unes->setAsInteger(9);
    EXPECT_TRUE(dtm->QryNmMovtoDtfNmbCcos->IsNull());
    EXPECT_TRUE(dtm->QryNmMovtoDtfNmbUnidades->IsNull());
    EXPECT_TRUE(dtm->QryNmMovtoDtfNmbConcepto->IsNull());
    // Concept 6 keeps this name while the row is edited; the wrong codes typed beside it do not
    // disturb it.
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbParaf->AsString(), QStringLiteral("ARL Positiva"));
    // The level rows were inserted without a cost centre, so here the code itself is null.
    at("null_code_tree");
    EXPECT_TRUE(dtm->QryNmMovtoDtfNmbCcos->IsNull());
}

// A rejected code must leave no trace: the field goes back to its former value and the row stays
// in edit, so the user can correct it. The three attempts share one edit, which shows that a
// rejection does not spoil the next.
TEST_P(DataModule, ValidationRejectsUnknownCodesAndKeepsTheRowInEdit)
{
    openCompany(1);
    at("nombres");
    dtm->QryNmMovto->Edit();
    const struct {
        TField *field;
        const char *value;
        const char *message;
    } cases[] = {
        {dtm->QryNmMovtocod_cuen, "123", "La Cuenta [123] ... No Existe."},
        {dtm->QryNmMovtocod_ccos, "77", "El Centro de Costo [77] ... No Existe."},
        {dtm->QryNmMovtocod_unes, "8", "La Unidad [8] ... No Existe."},
    };
    for (const auto &c : cases) {
        const QString before = c.field->AsString();
        try {
            c.field->setAsString(QString::fromLatin1(c.value));
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const Exception &e) {
            // The message carries the code that was typed, not the one the field still holds.
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(c.field->AsString(), before);
        EXPECT_EQ(dtm->QryNmMovto->state(), TDataSet::State::dsEdit);
    }
    dtm->QryNmMovtocod_ccos->Clear(); // a null code is accepted without a query
    dtm->QryNmMovtocod_unes->Clear();
    // After the rejections a known account is still accepted in the same edit.
    dtm->QryNmMovtocod_cuen->setAsString("510506");
    EXPECT_TRUE(dtm->QryNmMovtocod_ccos->IsNull());
}

// Two modules share a connection and a process but have a session each, with companies 1 and 5.
// Whatever they read, name, validate or print must come from their own session.
TEST_P(DataModule, TwoSessionsInOneProcessEachSeeOnlyTheirOwnCompany)
{
    // Declared before the module that uses it, so it is destroyed after it.
    Session other;
    TDtmNmMovto second(other);
    second.setRemoteServer(&connection);
    second.CodiUsua = [] { return QStringLiteral("OTRO"); };
    second.DoCreate();
    session.setCompany(1);
    other.setCompany(5);
    // What the application object says (the last company written) is no module's business.
    Application()->setTag(4);
    dtm->AbrirQrys();
    second.AbrirQrys();
    for (TDtmNmMovto *module : {dtm.get(), &second}) {
        module->QryNmMovto->Open();
        // Both stand on the same movement, a row of company 1, so any difference in what they show
        // comes from the session alone. Both are put in edit for the account check at the end.
        ASSERT_TRUE(module->QryNmMovto->Locate("des_deta", QStringLiteral("nombres")));
        module->QryNmMovto->Edit();
    }

    // Each reads the code tables, the tree and the company record of its own session.
    EXPECT_EQ(dtm->QryConceptos->RecordCount(), 1);
    EXPECT_EQ(second.QryConceptos->RecordCount(), 0);
    EXPECT_EQ(session.tree().tipNive, QStringLiteral("V"));
    EXPECT_EQ(other.tree().tipNive, QStringLiteral("D"));
    EXPECT_EQ(dtm->QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos"));
    EXPECT_EQ(second.QryNmMovtoDtfNmbCuentas->AsString(), QStringLiteral("Sueldos de la quinta"));
    QVariant first, fifth;
    dtm->frxRNmMovtoGetValue(QStringLiteral("gSmCodEmpr"), first);
    // The same name asked of both modules gives each session's company, though the application tag
    // says 4.
    second.frxRNmMovtoGetValue(QStringLiteral("gSmCodEmpr"), fifth);
    EXPECT_EQ(first, QVariant(1));
    EXPECT_EQ(fifth, QVariant(5));
    dtm->openCompanyRecord();
    second.openCompanyRecord();
    EXPECT_EQ(dtm->QryGnEmpre->FieldByName("nom_empr")->AsString(),
              QStringLiteral("Árbol por nodos"));
    EXPECT_EQ(second.QryGnEmpre->FieldByName("nom_empr")->AsString(),
              QStringLiteral("Códigos directos"));

    // An account of the first company only: valid there, unknown to the second.
    dtm->QryNmMovtocod_cuen->setAsString(QStringLiteral("5105"));
    EXPECT_EQ(dtm->QryNmMovtocod_cuen->AsString(), QStringLiteral("5105"));
    try {
        second.QryNmMovtocod_cuen->setAsString(QStringLiteral("5105"));
        ADD_FAILURE() << "the second session took the first one's account";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("La Cuenta [5105] ... No Existe."));
    }
    dtm->QryNmMovto->Cancel();
    second.QryNmMovto->Cancel();
    // The application object still says what was written last, by nobody here.
    EXPECT_EQ(Application()->Tag(), 4);
}

// Company 2 has no imputation parameters. Opening it must fail with the program's message, and the
// module must stay usable afterwards, with no row begun.
TEST_P(DataModule, ACompanyWithoutImputationParametersIsRefused)
{
    openCompany(1);
    session.setCompany(2);
    try {
        dtm->AbrirQrys();
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("No Hay Registros De Parámetros de Imputación Contable."));
    }
    // The refusal must not leave any of these closed.
    for (SClientDataSet *ds : {dtm->QryConceptos, dtm->QryCuentas, dtm->QryCcos, dtm->QryUnidades,
                               dtm->QryNiveles, dtm->QryNmParIC, dtm->QryNmParaf})
        EXPECT_TRUE(ds->Active()) << ds->Name().toStdString();
    // QryGnAnive still holds company 1's tree: it was not re-queried.
    EXPECT_EQ(dtm->QryGnAnive->ParamByName("CODEMPR").Value().toInt(), 1);
    const int rows = dtm->QryNmMovto->RecordCount();
    // A new row is refused as well, and the dataset goes back to browsing with the same number of
    // rows.
    EXPECT_THROW(dtm->QryNmMovto->Append(), Exception);
    EXPECT_EQ(dtm->QryNmMovto->state(), TDataSet::State::dsBrowse);
    EXPECT_EQ(dtm->QryNmMovto->RecordCount(), rows);
}

// Checks the stamps of a new row, its required fields and the stamps of an edit. State "A" marks
// an added row and "M" an edited one, and both are set as soon as the row is opened, before Post.
TEST_P(DataModule, NewRowsAndEditsAreStamped)
{
    openCompany(1);
    // The second taken off lets a stamp without milliseconds pass: at 10:00:00.700 it may say
    // 10:00:00.000, which is still later than 09:59:59.700.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    dtm->QryNmMovto->Append();
    EXPECT_EQ(dtm->QryNmMovtocod_empr->AsInteger(), 1);
    EXPECT_EQ(dtm->QryNmMovtoact_usua->AsString(), QStringLiteral("TESTER"));
    EXPECT_EQ(dtm->QryNmMovtoact_esta->AsString(), QStringLiteral("A"));
    EXPECT_GE(dtm->QryNmMovtoact_hora->AsDateTime(), before);
    EXPECT_LE(dtm->QryNmMovtoact_hora->AsDateTime(), QDateTime::currentDateTime());

    // Required fields, each left out in turn.
    const struct {
        const char *missing;
        const char *message;
    } required[] = {{"cod_cuen", "El campo 'Cuenta Contable' debe tener un valor."},
                    {"nit_terc", "El campo 'Nit Tercero' debe tener un valor."},
                    {"val_tran", "El campo 'Valor Transacción' debe tener un valor."}};
    // Each pass fills in all three fields and then clears one, so the message can only be about
    // that one. The failed Post leaves the new row open, and the next pass goes on with it.
    for (const auto &r : required) {
        dtm->QryNmMovtocod_cuen->setAsString("510506");
        dtm->QryNmMovtonit_terc->setAsFloat(79845123);
        dtm->QryNmMovtoval_tran->setAsFloat(12.5);
        dtm->QryNmMovto->FieldByName(QString::fromLatin1(r.missing))->Clear();
        try {
            dtm->QryNmMovto->Post();
            ADD_FAILURE() << "posted without " << r.missing;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(r.message));
        }
    }
    // The last pass left the amount empty, so it is set again; the account and the tax number were
    // filled in by that same pass.
    dtm->QryNmMovtoval_tran->setAsFloat(12.5);
    dtm->QryNmMovto->Post();
    // Post only puts the row in the client's change log; ApplyUpdates sends it. The amount 12.5
    // then finds it in the table, since the fixture's amounts are whole numbers.
    dtm->QryNmMovto->ApplyUpdates(0);
    EXPECT_EQ(db->scalar("SELECT act_esta FROM nm_movto WHERE val_tran = 12.5").toString(),
              QStringLiteral("A"));

    at("nombres");
    dtm->QryNmMovto->Edit(); // nothing changed, still stamped
    EXPECT_EQ(dtm->QryNmMovtoact_esta->AsString(), QStringLiteral("M"));
    EXPECT_EQ(dtm->QryNmMovtoact_usua->AsString(), QStringLiteral("TESTER"));
    EXPECT_GE(dtm->QryNmMovtoact_hora->AsDateTime(), before);
}

// Opens the company record with its own parameter, so that the whole list of datasets can be
// checked as active, then counts rows that depend on the parameters and checks the amount's
// format.
TEST_P(DataModule, EveryStatementOpensWithItsParamsAndTheAmountIsFormatted)
{
    openCompany(1);
    dtm->QryGnEmpre->Close();
    dtm->QryGnEmpre->ParamByName("PSM_COD_EMPR").setAsSmallInt(1);
    dtm->QryGnEmpre->Open();
    EXPECT_EQ(dtm->QryGnEmpre->FieldByName("NOM_EMPR")->AsString(),
              QStringLiteral("Árbol por nodos"));
    EXPECT_NE(dtm->QryGnEmpre->FindField("BMP_REPO"), nullptr);
    EXPECT_NE(dtm->QryGnEmpre->FindField("NIT_EMPR"), nullptr);
    for (SClientDataSet *ds : dtm->dataSets())
        EXPECT_TRUE(ds->Active()) << ds->Name().toStdString();
    // Company 1 has 13 nodes, two of them in tree 2, so 11 shows that the query keeps to the
    // company's own tree.
    EXPECT_EQ(dtm->QryGnAnive->RecordCount(), 11);
    // All the level names of company 1, the one of the other tree included: this query does not
    // narrow by tree.
    EXPECT_EQ(dtm->QryNiveles->RecordCount(), 5);

    // The settings must be in place before DataModuleCreate, which builds the amount's format from
    // them. It already ran once in SetUp under other settings, so it is called again by hand.
    setFormatSettings({u'.', u',', QStringLiteral("$")});
    dtm->DataModuleCreate(dtm.get());
    at("nombres");
    EXPECT_EQ(dtm->QryNmMovtoval_tran->DisplayFormat(), QStringLiteral("$ #,##0.00;(#,##0.00)"));
    EXPECT_EQ(dtm->QryNmMovtoval_tran->DisplayText(), QStringLiteral("$ 100.00"));
    // The settings hold for the whole process, so they are put back for later tests.
    resetFormatSettings();
    EXPECT_EQ(gStChNomina + gStChParafiscal + gStChProvision + gStChSeguridadSocial,
              QStringLiteral("NAPS"));
}

// Needs no engine: the constructor alone sets the statements, fields and parameters, and nothing
// is opened.
TEST(DataModuleLayout, StatementsAndFieldsAreTheProgramsOwn)
{
    Session session;
    TDtmNmMovto dtm(session);
    // Compared to the last blank and line break, so even a change of layout in the statement is
    // noticed.
    EXPECT_EQ(dtm.QryCcos->CommandText(),
              QStringLiteral("select cod_ccos, nom_ccos\r\nfrom gn_ccost\r\n"
                             "where cod_empr = :CODEMPR and \r\n"
                             "           cod_ccos = :cod_ccos\r\n"));
    EXPECT_EQ(dtm.QryNmMovto->CommandText(), QStringLiteral("SELECT * FROM NM_MOVTO\r\n"));
    EXPECT_EQ(dtm.QryNmMovto->SQL().text(), dtm.QryNmMovto->CommandText());
    EXPECT_EQ(dtm.QryCcos->Filter(), QStringLiteral("cod_ccos  > 0"));
    // The filter has a text but is switched off; if it were on, cost centre -5 of the fixture
    // would be left out.
    EXPECT_FALSE(dtm.QryCcos->Filtered());
    EXPECT_EQ(dtm.QryNmMovto->SMainTable(), QStringLiteral("NM_MOVTO"));
    // The fields are the description's, in its order; the program's own keep theirs among them.
    QStringList fields, described;
    for (int i = 0; i < dtm.QryNmMovto->FieldCount(); ++i)
        fields << dtm.QryNmMovto->Fields(i)->FieldName();
    for (const MovementColumns::Column &c : MovementColumns::columns())
        described << QString::fromLatin1(c.field);
    EXPECT_EQ(fields, described);
    const QStringList designed =
        QStringLiteral("cod_empr,fec_proc,cod_conc,cod_cuen,cod_ccos,cod_unes,cod_niv1,"
                       "tip_apli,nit_terc,val_tran,nat_tran,des_deta,act_usua,act_hora,"
                       "act_esta,DtfNmbEmpresa,DtfNmbConcepto,DtfNmbNivel1,DtfNmbParaf,"
                       "DtfNmbCuentas,DtfNmbCcos,DtfNmbUnidades")
            .split(u',');
    // Takes out the fields that are not in the list but keeps the order of the rest, so the
    // comparison fails both for a missing field and for one out of place.
    fields.removeIf([&](const QString &f) { return !designed.contains(f); });
    EXPECT_EQ(fields, designed);
    // The flags say how an update finds its row. The amount takes part in the key as well as in
    // the "where", the detail in the "where" but not in the key.
    EXPECT_EQ(dtm.QryNmMovtoval_tran->ProviderFlags(), pfInUpdate | pfInWhere | pfInKey);
    EXPECT_EQ(dtm.QryNmMovtodes_deta->ProviderFlags(), pfInUpdate | pfInWhere);
    EXPECT_EQ(dtm.QryGnAnive->Params()[2].DataType(), TFieldType::ftString);
    EXPECT_EQ(dtm.QryCuentas->Params()[1].ParamType(), TParamType::ptInput);
    // The parameter kinds are not the same in all the datasets: this one has none set, while
    // QryCuentas says input.
    EXPECT_EQ(dtm.QryConceptos->Params()[0].ParamType(), TParamType::ptUnknown);
}

// Runs the fixture's cases once for each engine; the layout test above stands apart because it
// takes no engine.
INSTANTIATE_TEST_SUITE_P(Engines, DataModule, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
