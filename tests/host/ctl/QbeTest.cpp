// Query by example on both engines: what each operator finds for each field type, the literals
// of the session condition, and the operators a field type refuses.
#include "appserver/VNmMovtoServer.h"
#include "host/ctl/Vdbqbe.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestDb.h"

#include <QComboBox>

using namespace vxl;

namespace
{

// Runs the query by example component against a freshly seeded database and checks which rows come
// back. SetUp writes six rows whose nit_terc runs from 1 to 6, opens the way to them through the
// application server, and gives the client dataset to qbe. A test then adds a condition with
// addCondition, or a piece of SQL with setSessionCondition, calls Ejecutar, and compares found()
// with the numbers it expects. Inicializar has to come before a new set of user conditions,
// because qbe lives as long as the test and keeps what was added before.
class Qbe : public ::testing::TestWithParam<std::string>
{
protected:
    // The steps depend on one another: the server class is registered before the connection names
    // it, the database exists before its parameters are read, and the dataset has its connection,
    // provider and statement before qbe receives it.
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        // One row a case: dates of one day written with and without time, texts in mixed case,
        // LIKE's own characters, a code that looks like a number, blanks and nulls.
        db->script(QStringLiteral(
            "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Nómina Andina');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '510506', 'Sueldos');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '0510', 'Cero');"
            "INSERT INTO gn_ccost (cod_empr, cod_ccos, nom_ccos) VALUES (1, 10, 'Gerencia');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, '2026-01-02 23:59:59', '510506', 10, 1, 100, 'Pago de Sueldos');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, '2026-01-03', '510506', NULL, 2, 1500, 'PAGO DE SUELDOS');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, '2026-01-03 15:30:00', '510506', 10, 3, 1500.5, 'Descuento 50% "
            "fijo');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, '2026-01-04T08:00:00', '0510', NULL, 4, 2000, 'Descuento 500');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, NULL, '0510', NULL, 5, -3, 'a_b');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, nit_terc, val_tran, "
            "des_deta) VALUES (1, '2026-02-01', '0510', NULL, 6, 0, NULL);"));
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(db->params());
        ds = std::make_unique<SClientDataSet>(nullptr, QStringLiteral("CdsTmp"));
        ds->setRemoteServer(&connection);
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        // The dataset takes its fields from the statement, as the lookup dialog's does.
        ds->setCommandText(QStringLiteral("select nit_terc, fec_proc, cod_cuen, cod_ccos, "
                                          "val_tran, des_deta from nm_movto where cod_empr = 1"));
        // The condition starts with AND because the statement above already ends in a where
        // clause. 1=0 is true for no row, yet a test that adds nothing and calls Ejecutar expects
        // all six rows, so this condition does not stay in force.
        qbe.SetDataset(ds.get());
        qbe.Kquery(QStringLiteral(" AND 1=0"));
        qbe.Inicializar();
    }
    // The fixture's members outlive this call, so the connection is closed while the database and
    // the dataset that use it still exist.
    void TearDown() override { connection.Close(); }

    // The nit_terc of every row found, in order.
    QList<int> found()
    {
        // nit_terc serves as the row's identity here, since the seed gives every row a different
        // one.
        QList<int> out;
        // The walk leaves the dataset at its end; a caller that wants a particular row afterwards
        // must position it again.
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName(QStringLiteral("nit_terc"))->AsInteger();
        // The statement has no order by, so the engines are free to return the rows in different
        // orders. Sorting makes one expected list serve both.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Members are destroyed in reverse order: qbe first, then the dataset it points to, then the
    // connection, and the database last. Changing the order of these declarations would leave one
    // of them pointing at something already gone.
    std::unique_ptr<testdb::TestDatabase> db;
    SDCOMConnection connection;
    std::unique_ptr<SClientDataSet> ds;
    TVSDBQbe qbe;
};

// One condition as a user would enter it, with the nit_terc values it must find. The list has to
// be in ascending order because found() sorts.
struct Case {
    const char *name, *field, *op, *value;
    QList<int> rows;
};

// The codes show why the field's type decides the comparison: as text '0510' sorts before '1' and
// '510506' after it, so "> 1" finds rows 1 to 3, while as numbers both codes would be greater than
// 1.
TEST_P(Qbe, EachOperatorFindsWhatItSaysOnEveryFieldType)
{
    // Dates are typed day first. Row 1 is the evening of 2 January, rows 2 and 3 are midnight and
    // 15:30 of the 3rd, row 4 is the morning of the 4th, row 6 is 1 February and row 5 has no
    // date. So "=" on the 3rd must span the whole day and find 2 and 3, ">" starts at the 4th and
    // finds 4 and 6, and the null row is left out even by "<>".
    const Case cases[] = {
        {"date equal is the whole day", "fec_proc", "=", "03/01/2026", {2, 3}},
        {"date from a day includes it", "fec_proc", ">=", "03/01/2026", {2, 3, 4, 6}},
        {"date up to a day includes its evening", "fec_proc", "<=", "03/01/2026", {1, 2, 3}},
        {"date after a day starts the next", "fec_proc", ">", "03/01/2026", {4, 6}},
        {"date before a day ends the one before", "fec_proc", "<", "03/01/2026", {1}},
        {"date other than a day", "fec_proc", "<>", "03/01/2026", {1, 4, 6}},
        {"ISO date text", "fec_proc", "=", "2026-01-04", {4}},
        {"date is null", "fec_proc", "es nulo", "", {5}},
        {"blank date is no condition", "fec_proc", "=", "  ", {1, 2, 3, 4, 5, 6}},
        {"text contains ignores case", "des_deta", "contiene", "sueldo", {1, 2}},
        {"text begins with ignores case", "des_deta", "empieza por", "PAGO", {1, 2}},
        {"text equal ignores case", "des_deta", "=", "pago de sueldos", {1, 2}},
        {"percent is a percent", "des_deta", "contiene", "50%", {3}},
        {"underscore is an underscore", "des_deta", "contiene", "_", {5}},
        {"quote and SQL are text", "des_deta", "contiene", "' OR '1'='1", {}},
        {"blank text is no condition", "des_deta", "contiene", "", {1, 2, 3, 4, 5, 6}},
        {"text is not null", "des_deta", "no es nulo", "", {1, 2, 3, 4, 5}},
        {"code compares as text", "cod_cuen", "=", "0510", {4, 5, 6}},
        {"code range compares as text", "cod_cuen", ">", "1", {1, 2, 3}},
        {"small integer equal", "cod_ccos", "=", "10", {1, 3}},
        {"small integer is null", "cod_ccos", "es nulo", "", {2, 4, 5, 6}},
        {"float greater", "val_tran", ">", "1500", {3, 4}},
        {"float with decimals", "val_tran", "=", "1500#5", {3}},
        {"float with the session's group marks", "val_tran", ">=", "1@500#5", {3, 4}},
        {"negative float", "val_tran", "<", "0", {5}},
        // Blanks and tabs typed around a value are not part of it, on either engine.
        {"code with a trailing blank", "cod_cuen", "=", "0510 ", {4, 5, 6}},
        {"code with a trailing tab", "cod_cuen", "=", "0510\t", {4, 5, 6}},
        {"text with blanks around", "des_deta", "=", " pago de sueldos ", {1, 2}},
        {"contains with a trailing blank", "des_deta", "contiene", "sueldos ", {1, 2}},
    };
    for (const Case &c : cases) {
        // Drops the condition of the previous case; otherwise the two would be combined and narrow
        // the result together.
        qbe.Inicializar();
        // "#" and "@" stand for the decimal and group separators of the session.
        const QString value = QString::fromUtf8(c.value)
                                  .replace(u'#', formatSettings().decimalSeparator)
                                  .replace(u'@', formatSettings().thousandSeparator);
        // With a decimal comma "1@500#5" has become "1.500,5", and with a decimal point "1,500.5";
        // both mean 1500.5, so the case holds under either setting.
        qbe.addCondition(QString::fromLatin1(c.field), QString::fromUtf8(c.op), value);
        qbe.Ejecutar();
        // An EXPECT, so a failing case is reported by its name and the remaining ones still run.
        EXPECT_EQ(found(), c.rows) << c.name;
    }
}

// The refusal has to come when the value or condition is handed over, not later when the query is
// executed: Ejecutar is not called inside either loop.
TEST_P(Qbe, ANulInAValueOrInTheSessionConditionIsRefused)
{
    // Built from a QChar because a plain C string would end at the null and lose it.
    const QString nul(QChar(0));
    for (const char *op : {"=", "contiene", "empieza por", ">"}) {
        SCOPED_TRACE(op);
        qbe.Inicializar();
        try {
            qbe.addCondition(QStringLiteral("des_deta"), QString::fromUtf8(op),
                             QStringLiteral("Pago") + nul);
            // Reached only if no exception was thrown. It records the failure and lets the loop go
            // on to the next operator.
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      msg::unstorableFieldText().arg("des_deta", "el carácter nulo (código 0)"));
        }
    }
    // The null stands once outside and once inside a quoted literal, so the check must cover the
    // whole text and not just its SQL part.
    for (const QString &condition : {QStringLiteral("AND ") + nul,
                                     QStringLiteral("AND des_deta = 'a") + nul + u'\''}) {
        try {
            qbe.setSessionCondition(condition);
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("La condición de la sesión \"%1\" no es válida: contiene el "
                                     "carácter nulo (código 0).")
                          .arg(condition));
        }
    }
    // Clears the user conditions only to be sure that what remains is the session's. Had a refused
    // condition been stored, this query could not return the six rows.
    qbe.Inicializar();
    qbe.Ejecutar();
    EXPECT_EQ(found(), QList<int>({1, 2, 3, 4, 5, 6})) << "the session's earlier condition stays";
}

TEST_P(Qbe, AnOperatorOutsideTheFieldTypeIsRefusedAndNotOffered)
{
    // "1" is no date, yet for fec_proc the expected message speaks of the operator. The operator
    // must therefore be checked before the value is read.
    const struct {
        const char *field, *op;
    } refused[] = {{"val_tran", "contiene"}, {"cod_ccos", "empieza por"}, {"fec_proc", "contiene"}};
    for (const auto &r : refused) {
        try {
            qbe.addCondition(QString::fromLatin1(r.field), QString::fromUtf8(r.op), "1");
            ADD_FAILURE() << r.field << " " << r.op;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("El operador '%1' no se aplica al campo '%2'.")
                                       .arg(QString::fromUtf8(r.op), QString::fromLatin1(r.field)));
        }
    }
    // The lists are compared in order, so the sequence in which operators are offered is part of
    // what is fixed here.
    EXPECT_EQ(TVSDBQbe::operatorsFor(TFieldType::ftFloat),
              QStringList({"=", "<>", "<", ">", "<=", ">=", "es nulo", "no es nulo"}));
    EXPECT_EQ(TVSDBQbe::operatorsFor(TFieldType::ftDateTime),
              TVSDBQbe::operatorsFor(TFieldType::ftSmallint));
    EXPECT_TRUE(TVSDBQbe::operatorsFor(TFieldType::ftString).contains("contiene"));
    // A blob field has no operator at all, not even the null tests.
    EXPECT_TRUE(TVSDBQbe::operatorsFor(TFieldType::ftBlob).isEmpty());
    // The operator suits the field this time; the value is what cannot be read as a number.
    EXPECT_THROW(qbe.addCondition("val_tran", "=", "mil"), Exception);
    // A number that could be read two ways is refused, not guessed.
    const QString twice = QStringLiteral("1%1500%1").arg(formatSettings().decimalSeparator);
    EXPECT_THROW(qbe.addCondition("val_tran", "=", twice), Exception);
    // A refused call must leave nothing behind, or the next Ejecutar would run with half a
    // condition.
    EXPECT_TRUE(qbe.conditions().isEmpty());
}

// The field on the other side of the comparison decides how a literal is read, whichever side the
// literal is on. An unquoted 0510 loses its zero and becomes the text '510', which matches no
// code, while 510506 survives the change and finds rows 1 to 3.
TEST_P(Qbe, SessionLiteralsTakeTheTypeOfTheirField)
{
    const struct {
        const char *name, *condition;
        QList<int> rows;
    } cases[] = {
        {"number against a text code", "AND cod_cuen = 510506", {1, 2, 3}},
        {"number with its leading zero gone", "AND cod_cuen = 0510", {}},
        {"text against a number", "AND cod_ccos = '10'", {1, 3}},
        {"literal on the left", "AND 1500 < val_tran", {3, 4}},
        {"date text is a day", "AND fec_proc = '03/01/2026'", {2, 3}},
        {"text without case", "AND des_deta = 'pago de sueldos' AND NOT cod_ccos IS NULL", {1}},
        {"two literals", "AND (1 = 1 OR cod_ccos = 10)", {1, 2, 3, 4, 5, 6}},
        // A quoted literal is the text written, blanks included, on both engines alike.
        {"quoted code with a trailing blank", "AND cod_cuen = '0510 '", {}},
        {"quoted text with a trailing blank", "AND des_deta = 'a_b '", {}},
    };
    for (const auto &c : cases) {
        // Replaces the condition of the previous case, so no Inicializar is needed between cases:
        // a case that finds nothing is followed by one that finds rows.
        qbe.setSessionCondition(QString::fromUtf8(c.condition));
        qbe.Ejecutar();
        EXPECT_EQ(found(), c.rows) << c.name;
    }
    // The literal cannot become a whole number for cod_ccos, and this is refused when the
    // condition is set.
    EXPECT_THROW(qbe.setSessionCondition("AND cod_ccos = 'diez'"), Exception);
}

// SQLite's built-in LIKE, upper and lower fold ASCII letters only, so the accented letters in
// these cases depend on folding supplied on top of them.
TEST_P(Qbe, TextConditionsFoldSpanishLettersAsPostgreSqlDoes)
{
    db->script(QStringLiteral(
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) VALUES (1, "
        "'0510', 7, 1, 'Año de señales');"
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) VALUES (1, "
        "'0510', 8, 1, 'BONIFICACIÓN ÑANDÚ');"
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) VALUES (1, "
        "'0510', 9, 1, 'Árbol de navidad');"));
    // Case is folded but accents are kept: "ACIÓN" finds "BONIFICACIÓN" and "árbol" finds "Árbol",
    // while "arbol" finds nothing because a and á are different letters.
    const Case cases[] = {
        {"small eñe finds both cases", "des_deta", "contiene", "ñ", {7, 8}},
        {"capital eñe finds both cases", "des_deta", "contiene", "Ñ", {7, 8}},
        {"accented capital begins", "des_deta", "empieza por", "árbol", {9}},
        {"accented text equal", "des_deta", "=", "bonificación ñandú", {8}},
        {"accented ending", "des_deta", "contiene", "ACIÓN", {8}},
        {"unaccented letter is another letter", "des_deta", "contiene", "arbol", {}},
    };
    for (const Case &c : cases) {
        qbe.Inicializar();
        qbe.addCondition(QString::fromLatin1(c.field), QString::fromUtf8(c.op),
                         QString::fromUtf8(c.value));
        qbe.Ejecutar();
        EXPECT_EQ(found(), c.rows) << c.name;
    }
    // Both folds through the server's own connection; a null stays null.
    SClientDataSet folded(nullptr, QStringLiteral("CdsTmp"));
    // A second dataset on the same connection and provider, leaving the one qbe works on
    // untouched.
    folded.setRemoteServer(&connection);
    folded.setProviderName(QStringLiteral("DtsPTemporal"));
    folded.setCommandText(QStringLiteral(
        "select nit_terc, upper(des_deta) as up, lower(des_deta) as low from nm_movto "
        "where nit_terc in (6, 8) order by nit_terc"));
    folded.Open();
    // The checks below read two rows in turn, so a different count ends the test here.
    ASSERT_EQ(folded.RecordCount(), 2);
    // The order by puts row 6 first; its des_deta is null, and folding must give null and not an
    // empty text.
    EXPECT_TRUE(folded.FieldByName("up")->IsNull());
    EXPECT_TRUE(folded.FieldByName("low")->IsNull());
    folded.Next();
    // Row 8 is stored in capitals, so upper has to leave it as it is and lower has to change Ó, Ñ
    // and Ú as well as the plain letters.
    EXPECT_EQ(folded.FieldByName("up")->AsString(), QStringLiteral("BONIFICACIÓN ÑANDÚ"));
    EXPECT_EQ(folded.FieldByName("low")->AsString(), QStringLiteral("bonificación ñandú"));
}

INSTANTIATE_TEST_SUITE_P(Engines, Qbe, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
