/*
 * Drives datasets over in-memory rows through editing, searching, filtering, change logging and
 * client sorting, and checks both the stored data and what an attached table model shows. Most
 * tests start from the same five accounts, set before the dataset is opened, and count on their
 * order, on the one null centre and on the repeated centre 100. Edits follow a fixed path: a state
 * change, field assignments that may be refused, then a post that records the change and places
 * the row. Later tests feed rows in small packets, so that sorting, appending and inserting also
 * run while part of the result is still unread.
 */
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/MemDataSet.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace vxl;

namespace
{

// The rows are deliberately out of code order and the dataset is returned closed, so a test can
// still add fields, handlers or rows before Open. Expected record numbers elsewhere are 1-based
// positions in this list: 250505 is 4 and the row with the null centre is 3.
std::unique_ptr<MemDataSet> accounts()
{
    auto ds = std::make_unique<MemDataSet>(nullptr, QStringLiteral("Cuentas"));
    ds->packet.columns = {{"cod_cuen", TFieldType::ftString, 16},
                          {"nom_cuen", TFieldType::ftString, 60},
                          {"cod_ccos", TFieldType::ftSmallint, 0},
                          {"val_tran", TFieldType::ftFloat, 0}};
    ds->packet.rows = {{"510506", "Sueldos", 100, 1500.5},
                       {"510515", "Horas extras", 110, -20.0},
                       {"510527", "Auxilio de transporte", QVariant(), 0.0},
                       {"250505", "Salarios por pagar", 100, 99999.99},
                       {"ÁRBOL", "Ñandú y cía", 200, 1.0}};
    return ds;
}

TEST(DataSet, ValidationSeesTheNewValueAndARejectionKeepsTheOldOne)
{
    auto ds = accounts();
    TField *code = ds->addField("cod_cuen", TFieldType::ftString, 16);
    ds->addField("nom_cuen", TFieldType::ftString, 60);
    TDataSource source;
    source.setDataSet(ds.get());
    QStringList events;
    // The handler reads the proposed value through the field itself, so the new value must already
    // be in place when it runs. Throwing is how it refuses, and the field then has to put the old
    // value back.
    code->OnValidate = [&](TField *f) {
        events << "validate " + f->AsString();
        if (f->AsString() == u"999") throw Exception("La Cuenta [999] ... No Existe.");
    };
    code->OnChange = [&](TField *f) { events << "change " + f->AsString(); };
    // Notifications without a field are skipped. The list is not cleared between Open and the
    // first comparison, so opening and entering edit mode must not report a change for a
    // particular field.
    QObject::connect(&source, &TDataSource::dataChange, [&](TField *f) {
        if (f) events << "datachange " + f->FieldName();
    });
    ds->Open();
    ds->Edit();
    code->setAsString("510515");
    EXPECT_EQ(events, QStringList({"validate 510515", "change 510515", "datachange cod_cuen"}));
    events.clear();
    // After a refusal neither change nor datachange may follow, the field holds the last accepted
    // 510515, and the record stays in edit mode so that another value can be tried.
    try {
        code->setAsString("999");
        FAIL() << "rejected value was accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("La Cuenta [999] ... No Existe."));
    }
    EXPECT_EQ(events, QStringList({"validate 999"}));
    EXPECT_EQ(code->AsString(), QStringLiteral("510515"));
    EXPECT_EQ(ds->state(), TDataSet::State::dsEdit);
}

// A refused post leaves the dataset inserting with what was typed, so filling in the missing code
// and posting again completes the same record: five rows become six, with one pending change.
TEST(DataSet, PostRefusesAMissingRequiredFieldNamingItsLabel)
{
    auto ds = accounts();
    TField *code = ds->addField("cod_cuen", TFieldType::ftString, 16);
    code->setRequired(true);
    code->setDisplayLabel("Cuenta Contable");
    ds->addField("nom_cuen", TFieldType::ftString, 60);
    ds->Open();
    ds->Append();
    // The column is declared in lower case and asked for in upper case; field names match in any
    // case.
    ds->FieldByName("NOM_CUEN")->setAsString("sin código");
    try {
        ds->Post();
        FAIL() << "posted without a required value";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El campo 'Cuenta Contable' debe tener un valor."));
    }
    EXPECT_EQ(ds->state(), TDataSet::State::dsInsert);
    code->setAsString("123");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 6);
    EXPECT_EQ(ds->ChangeCount(), 1);
}

TEST(DataSet, NewRecordRunsInsideInsertAndItsFailureAbortsTheInsertion)
{
    auto ds = accounts();
    ds->Open();
    int stage = 0;
    // Defaults are written through the fields, which works because the dataset is already in
    // insert state when the handler is called. With stage 1 it throws after writing, so the
    // half-filled record must be discarded.
    ds->OnNewRecord = [&](TDataSet *d) {
        EXPECT_EQ(d->state(), TDataSet::State::dsInsert);
        d->FieldByName("cod_ccos")->setAsInteger(7);
        if (stage == 1) throw Exception("No Hay Registros De Parámetros de Imputación Contable.");
    };
    QStringList stamps;
    // Records the state it sees and then writes a field, so it has to run once editing has begun.
    // The single entry expected later shows that the two Insert calls did not trigger it.
    ds->AfterEdit = [&](TDataSet *d) {
        stamps << QString::number(int(d->state()));
        d->FieldByName("nom_cuen")->setAsString("M");
    };
    ds->Insert();
    EXPECT_EQ(ds->FieldByName("cod_ccos")->AsInteger(), 7);
    // Values set by the new-record handler are defaults, not user input, so they do not mark the
    // record as modified.
    EXPECT_FALSE(ds->Modified());
    ds->Cancel();
    stage = 1;
    // The exception reaches the caller, and the dataset is back in browse state with its five
    // rows, as if Insert had not been called.
    EXPECT_THROW(ds->Insert(), Exception);
    EXPECT_EQ(ds->state(), TDataSet::State::dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->First();
    ds->Edit();
    EXPECT_EQ(stamps, QStringList({QString::number(int(TDataSet::State::dsEdit))}));
    EXPECT_EQ(ds->FieldByName("nom_cuen")->AsString(), QStringLiteral("M"));
}

// Two kinds of derived field are read while the cursor moves: one filled by a handler, one fetched
// from a second dataset by key. Neither may carry a value over from the previous record.
TEST(DataSet, CalculatedFieldsStartNullPerRecordAndLookupsKeepTheLookupCursor)
{
    auto names = std::make_unique<MemDataSet>(nullptr, "Centros");
    names->packet.columns = {{"cod", TFieldType::ftSmallint, 0}, {"nom", TFieldType::ftString, 30}};
    names->packet.rows = {{100, "Gerencia"}, {110, "Contabilidad"}, {200, "Planta"}};
    names->Open();
    // Parks the lookup dataset on its third row. Resolving centre names must leave it there,
    // because a screen may be showing that dataset too.
    names->Last();

    auto ds = accounts();
    ds->addField("cod_cuen", TFieldType::ftString, 16);
    ds->addField("cod_ccos", TFieldType::ftSmallint);
    TField *calc = ds->addField("Nombre", TFieldType::ftString, 40, TFieldKind::fkCalculated);
    TField *look = ds->addField("Centro", TFieldType::ftString, 30, TFieldKind::fkLookup);
    look->setLookupDataSet(names.get());
    look->setKeyFields("cod_ccos");
    // Matches the column cod in the lookup dataset, again whatever the case.
    look->setLookupKeyFields("COD");
    look->setLookupResultField("nom");
    int calls = 0;
    ds->OnCalcFields = [&](TDataSet *d) {
        ++calls;
        EXPECT_TRUE(calc->IsNull()); // fresh for every record
        if (d->FieldByName("cod_cuen")->AsString().startsWith("51"))
            calc->setAsString("gasto " + d->FieldByName("cod_cuen")->AsString());
    };
    ds->Open();
    EXPECT_EQ(calc->AsString(), QStringLiteral("gasto 510506"));
    EXPECT_EQ(look->AsString(), QStringLiteral("Gerencia"));
    // From row 1 this lands on row 4, 250505. Its code does not start with 51, so the handler
    // writes nothing and the field must be null instead of still showing the earlier gasto text;
    // centre 100 gives Gerencia again.
    ds->MoveBy(3);
    EXPECT_TRUE(calc->IsNull());
    EXPECT_EQ(look->AsString(), QStringLiteral("Gerencia"));
    ds->Prior();
    EXPECT_TRUE(look->IsNull()); // null key
    EXPECT_EQ(names->RecNo(), 3);
    // The first row was already calculated right after Open, so going back to it must reuse that
    // result and leave the counter alone.
    const int before = calls;
    ds->First();
    (void)calc->AsString();
    EXPECT_EQ(calls, before); // a record's names are computed once until it changes
    ds->Edit();
    ds->FieldByName("cod_cuen")->setAsString("519999");
    // The assignment alone makes the calculated value stale; the new name is visible before the
    // record is posted.
    EXPECT_EQ(calc->AsString(), QStringLiteral("gasto 519999"));
    EXPECT_THROW(calc->setAsString("x"), EDatabaseError); // only OnCalcFields writes it
}

// One search and its outcome. Several field names are joined by semicolons, and the key is then a
// list with one value per field.
struct LocateCase {
    const char *name;
    const char *fields;
    QVariant key;
    TLocateOptions options;
    int recNo; // 0: not found
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const LocateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocateTest : public ::testing::TestWithParam<LocateCase>
{
};

TEST_P(LocateTest, FindsTheFirstMatchingRow)
{
    const LocateCase &c = GetParam();
    auto ds = accounts();
    ds->Open();
    // Starting on row 2 proves two things: a match on row 1 is found although it lies behind the
    // cursor, and a failed search leaves the cursor on 2.
    ds->setRecNo(2);
    const bool found = ds->Locate(c.fields, c.key, c.options);
    EXPECT_EQ(found, c.recNo != 0);
    EXPECT_EQ(ds->RecNo(), c.recNo ? c.recNo : 2);
}

// Centre 100 is on rows 1 and 4, so in the two-field case the amount 99999.99 decides for row 4. A
// partial key must be the start of the value, not the reverse: Sueldos y más does not match the
// shorter Sueldos. Names become test names, so they need to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateTest,
    ::testing::Values(
        LocateCase{"exact_text", "cod_cuen", "250505", 0, 4},
        LocateCase{"exact_is_case_sensitive", "nom_cuen", "sueldos", 0, 0},
        LocateCase{"case_insensitive", "nom_cuen", "SUELDOS", loCaseInsensitive, 1},
        LocateCase{"case_insensitive_accents", "nom_cuen", "ÑANDÚ Y CÍA", loCaseInsensitive, 5},
        LocateCase{"partial_key", "nom_cuen", "Aux", loPartialKey, 3},
        LocateCase{"partial_and_case", "cod_cuen", "árb", loPartialKey | loCaseInsensitive, 5},
        LocateCase{"partial_is_not_exact", "nom_cuen", "Aux", 0, 0},
        LocateCase{"partial_any_case_ascii", "nom_cuen", "hORAS EX",
                   loPartialKey | loCaseInsensitive, 2},
        LocateCase{"partial_any_case_accents", "nom_cuen", "ÑANDÚ Y CÍ",
                   loPartialKey | loCaseInsensitive, 5},
        LocateCase{"partial_longer_than_every_value", "nom_cuen", "Sueldos y más",
                   loPartialKey | loCaseInsensitive, 0},
        LocateCase{"exact_any_case_not_a_prefix", "nom_cuen", "sueldo", loCaseInsensitive, 0},
        LocateCase{"number_from_text", "cod_ccos", "110", 0, 2},
        LocateCase{"null_key_finds_null", "cod_ccos", QVariant(), 0, 3},
        LocateCase{"two_fields", "cod_ccos;val_tran", QVariantList{100, 99999.99}, 0, 4},
        LocateCase{"two_fields_one_differs", "cod_ccos;val_tran", QVariantList{100, 1.0}, 0, 0},
        LocateCase{"not_a_number", "cod_ccos", "abc", 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The codes are compared as a list, so they must be given in row order.
struct FilterCase {
    const char *name;
    const char *expression;
    QStringList codes;
};
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterTest : public ::testing::TestWithParam<FilterCase>
{
};

// Setting the expression and switching it on are separate steps: the text alone hides nothing, and
// switching it off brings all five rows back without clearing the text.
TEST_P(FilterTest, HidesRowsOnlyWhileFiltered)
{
    const FilterCase &c = GetParam();
    auto ds = accounts();
    ds->Open();
    ds->setFilter(c.expression);
    EXPECT_EQ(ds->RecordCount(), 5); // stored, not active
    ds->setFiltered(true);
    QStringList codes;
    for (ds->First(); !ds->Eof(); ds->Next())
        codes << ds->FieldByName("cod_cuen")->AsString();
    EXPECT_EQ(codes, c.codes);
    ds->setFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 5);
}

// A null centre satisfies neither a comparison nor its opposite, which is why 510527 is missing
// from both the <> 100 and the > 0 results and is reached with IS NULL. In the bracketed case
// 510515 and ÁRBOL pass the OR, then NOT covers the whole comparison val_tran > 0 and keeps the
// -20 row. A quote inside a text is written twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        FilterCase{"equals_text", "nom_cuen = 'Sueldos'", {"510506"}},
        FilterCase{"not_equal_number", "cod_ccos <> 100", {"510515", "ÁRBOL"}},
        FilterCase{
            "comparisons", "val_tran >= 0 and val_tran < 2000", {"510506", "510527", "ÁRBOL"}},
        FilterCase{"or_and_brackets",
                   "(cod_ccos = 110 OR cod_ccos = 200) AND NOT val_tran > 0",
                   {"510515"}},
        FilterCase{"is_null", "cod_ccos IS NULL", {"510527"}},
        FilterCase{"is_not_null", "cod_ccos IS NOT NULL and cod_ccos > 150", {"ÁRBOL"}},
        FilterCase{"null_never_compares", "cod_ccos > 0", {"510506", "510515", "250505", "ÁRBOL"}},
        FilterCase{"quote_in_text", "nom_cuen = 'O''Brien'", {}},
        FilterCase{"decimal_number", "val_tran = 1500.5", {"510506"}}),
    [](const auto &info) { return std::string(info.param.name); });

// While filtering is off an incomplete expression can be stored, and the error comes when it is
// switched on. The switch must then stay off, or the dataset would claim a filter it cannot apply.
TEST(DataSet, BadFilterIsAClearErrorAndChangesNothing)
{
    auto ds = accounts();
    ds->Open();
    ds->setFilter("cod_ccos = ");
    EXPECT_THROW(ds->setFiltered(true), EDatabaseError);
    EXPECT_FALSE(ds->Filtered());
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->setFilter("no_such_field = 1");
    EXPECT_THROW(ds->setFiltered(true), EDatabaseError);
}

// Makes one change of each kind, then checks the delta that would be sent and the way back from
// it.
TEST(DataSet, ChangeLogRecordsOriginalsAndRevertBringsThemBack)
{
    auto ds = accounts();
    ds->Open();
    ds->First();
    ds->Edit();
    ds->FieldByName("val_tran")->setAsFloat(10.0);
    ds->Post();
    ds->Next();
    ds->Delete();
    ds->Append();
    ds->FieldByName("cod_cuen")->setAsString("NUEVA");
    ds->Post();
    EXPECT_EQ(ds->ChangeCount(), 3);

    const TDelta delta = ds->buildDelta("T");
    // Asserts the size first because the lines below index into the entries.
    ASSERT_EQ(delta.entries.size(), 3);
    EXPECT_EQ(delta.entries[0].kind, TDeltaEntry::Modify);
    // Values are addressed by column position: 3 is val_tran, 1 is nom_cuen and 0 is cod_cuen.
    EXPECT_EQ(delta.entries[0].original[3].toDouble(), 1500.5);
    EXPECT_EQ(delta.entries[0].current[3].toDouble(), 10.0);
    EXPECT_EQ(delta.entries[1].kind, TDeltaEntry::Delete);
    EXPECT_EQ(delta.entries[1].original[0].toString(), QStringLiteral("510515"));
    EXPECT_EQ(delta.entries[2].kind, TDeltaEntry::Insert);

    // Reverting has to undo all three: the amount returns to 1500.5, the deleted 510515 comes back
    // in second place instead of at the end, and NUEVA disappears.
    ds->CancelUpdates();
    EXPECT_EQ(ds->ChangeCount(), 0);
    QStringList codes;
    // Ten significant digits are requested because 99999.99 has seven and the default of six would
    // round it.
    for (ds->First(); !ds->Eof(); ds->Next())
        codes << ds->FieldByName("cod_cuen")->AsString() + "=" +
                     QString::number(ds->FieldByName("val_tran")->AsFloat(), 'g', 10);
    EXPECT_EQ(codes, QStringList({"510506=1500.5", "510515=-20", "510527=0", "250505=99999.99",
                                  "ÁRBOL=1"}));
}

// The same rule as in the change log, here reached through the dataset's own Edit and Post.
TEST(DataSet, EditsMadeWhileALogIsInFlightSurviveItsCommit)
{
    auto ds = accounts();
    ds->Open();
    ds->First();
    ds->Edit();
    ds->FieldByName("nom_cuen")->setAsString("primera");
    ds->Post();
    // From here the first edit counts as on its way to the server. The second edit of the same
    // record must not be taken as confirmed along with it.
    ds->markChangeLogSent();
    ds->Edit();
    ds->FieldByName("nom_cuen")->setAsString("segunda");
    ds->Post();
    ds->commitSentChangeLog();
    // The commit turns primera into the record's original and leaves one change, primera to
    // segunda. Keeping Sueldos as the original would describe a row the server no longer holds.
    ASSERT_EQ(ds->ChangeCount(), 1);
    const TDelta delta = ds->buildDelta("T");
    EXPECT_EQ(delta.entries[0].original[1].toString(), QStringLiteral("primera"));
    EXPECT_EQ(delta.entries[0].current[1].toString(), QStringLiteral("segunda"));
}

// Refusals come as two exception types: text that is no number is a conversion error, while a
// readable value that does not fit is a database error.
TEST(DataSet, FieldValuesAreCheckedAgainstTypeRangeAndSize)
{
    auto ds = accounts();
    TField *code = ds->addField("cod_cuen", TFieldType::ftString, 6);
    TField *centre = ds->addField("cod_ccos", TFieldType::ftSmallint);
    ds->Open();
    ds->Edit();
    // A smallint ends at 32767, so 40000 reads as a number but is out of range.
    EXPECT_THROW(centre->setAsString("40000"), EDatabaseError);
    EXPECT_THROW(centre->setAsString("x1"), EConvertError);
    // Seven characters against the size 6 given to this field; the 16 of the incoming column does
    // not widen it.
    EXPECT_THROW(code->setAsString("1234567"), EDatabaseError);
    EXPECT_EQ(centre->AsInteger(), 100);
    EXPECT_EQ(code->AsString(), QStringLiteral("510506"));
    // Empty text clears the field to null; it is neither zero nor a conversion error.
    centre->setAsString("");
    EXPECT_TRUE(centre->IsNull());
    EXPECT_EQ(ds->FindField("COD_CCOS"), centre);
}

TEST(DataSet, AnAmountIsReadTheWayItIsShownAndAnUnclearOneKeepsTheOldValue)
{
    // The format settings are shared by the whole process, so they are put back at the end;
    // otherwise later tests would read amounts with Colombian separators.
    setFormatSettings(formatSettingsFor(QLocale(QStringLiteral("es_CO"))));
    auto ds = accounts();
    ds->addField("cod_cuen", TFieldType::ftString, 16);
    TField *amount = ds->addField("val_tran", TFieldType::ftFloat);
    amount->setDisplayLabel(QStringLiteral("Valor Transacción"));
    amount->setDisplayFormat(QStringLiteral("$ #,##0.00;(#,##0.00)"));
    ds->Open();
    ds->Edit();
    // With the point as thousands separator and three digits after it, this is two thousand five
    // hundred, not two and a half.
    amount->setAsString(QStringLiteral("2.500"));
    EXPECT_EQ(amount->AsFloat(), 2500.0);
    amount->setAsString(QStringLiteral("3800000,5"));
    EXPECT_EQ(amount->DisplayText(), QStringLiteral("$ 3.800.000,50"));
    // Both the formatted text and the editing text must read back as the same number, so that
    // leaving a cell without typing does not alter its amount.
    for (const QString &shown : {amount->DisplayText(), amount->Text()}) {
        amount->setAsString(shown);
        EXPECT_EQ(amount->AsFloat(), 3800000.5) << qPrintable(shown);
    }
    // The second section of the format shows negatives in brackets without a minus sign, so
    // reading has to turn the brackets back into a sign.
    amount->setAsFloat(-12.5);
    amount->setAsString(amount->DisplayText()); // "(12,50)"
    EXPECT_EQ(amount->AsFloat(), -12.5);

    // Each text is paired with the full message, since the wording tells the user which convention
    // applies. The last one has 17 whole digits and 2 decimals, 19 in all, more than the 15
    // decimal digits a double is sure to keep.
    const struct {
        const char *text, *says;
    } refused[] = {
        {"2.50", "'2.50' no es un valor claro para el campo 'Valor Transacción': la coma (,) "
                 "separa los decimales y el punto (.) los miles, en grupos de tres cifras (por "
                 "ejemplo, 1.234,56)."},
        {"2.500,5.3", "'2.500,5.3' no es un valor claro para el campo 'Valor Transacción': la "
                      "coma (,) separa los decimales y el punto (.) los miles, en grupos de tres "
                      "cifras (por ejemplo, 1.234,56)."},
        {"dos", "'dos' no es un valor válido para el campo 'Valor Transacción'."},
        // More decimals than the field shows: stored, it would show and add up otherwise.
        {"2,505", "'2,505' lleva más decimales de los 2 que muestra el campo 'Valor "
                  "Transacción' y, con la otra convención, sería $ 2.505,00. La coma (,) separa "
                  "los decimales y el punto (.) los miles (por ejemplo, 1.234,56)."},
        {"12.345.678.901.234.567,89", "'12.345.678.901.234.567,89' tiene más de 15 cifras: el "
                                      "campo 'Valor Transacción' no lo guardaría exacto."},
    };
    for (const auto &c : refused) {
        try {
            amount->setAsString(QString::fromUtf8(c.text));
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message().toStdString(), std::string(c.says));
        }
        // The amount is checked after each refusal, so a partly read value such as 2.5 cannot slip
        // in.
        EXPECT_EQ(amount->AsFloat(), -12.5) << c.text;
    }
    resetFormatSettings();
}

// The line list and the command text are two views of one statement. Each line is written with a
// closing CR LF, and splitting the text again keeps leading spaces and adds no empty last line.
TEST(ClientDataSet, SqlAndCommandTextAreOneStatementAndParamsMatchAnyCase)
{
    TClientDataSet ds(nullptr, "Qry");
    ds.SQL().add("select *");
    ds.SQL().add("from nm_paric");
    EXPECT_EQ(ds.CommandText(), QStringLiteral("select *\r\nfrom nm_paric\r\n"));
    ds.setCommandText("select 1\r\n  from x\r\n");
    EXPECT_EQ(ds.SQL().lines(), QStringList({"select 1", "  from x"}));
    ds.Params().CreateParam(TFieldType::ftSmallint, "CODEMPR", TParamType::ptInput);
    // The value is supplied as text to a smallint parameter and must compare equal to the number
    // 3.
    ds.ParamByName("codempr").setValue("3");
    EXPECT_EQ(ds.Params()[0].Value(), QVariant(3));
    EXPECT_EQ(ds.Params()[0].ParamType(), TParamType::ptInput);
    EXPECT_THROW(ds.ParamByName("nope"), EDatabaseError);
}

} // namespace

namespace
{

// The accounts in the order a query sorted by code returns them.
std::unique_ptr<MemDataSet> sortedAccounts()
{
    auto ds = accounts();
    // QString's less-than compares character codes, not a locale's alphabet, so Á comes after the
    // digits and ÁRBOL is last.
    std::sort(ds->packet.rows.begin(), ds->packet.rows.end(),
              [](const auto &a, const auto &b) { return a.at(0).toString() < b.at(0).toString(); });
    // Names the column that places posted records. Without it the dataset would have nothing to
    // tell where a new code belongs among the rows.
    ds->setSortFields("cod_cuen");
    return ds;
}

// Reads the first column through the model, so it checks what a view would display and not the
// dataset's own list.
QStringList shownCodes(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data().toString();
    return out;
}

} // namespace

// Runs one long editing session on a single model. Steps build on one another, so row counts and
// positions depend on everything done before.
TEST(DataSetModel, EditsMoveSingleRowsAndThePostedRecordTakesItsPlaceInTheOrder)
{
    auto ds = sortedAccounts();
    ds->Open();
    TDataSetModel model;
    model.setDataSet(ds.get());
    // Checks the model's consistency on its signals and aborts on a violation, for instance a row
    // count that changes without the matching insert or remove notice.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A reset would make a view lose its selection and scroll position. The count must still be
    // zero after all the inserts, moves and deletes.
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // A persistent index is carried along by row moves but not through a careless rebuild, so it
    // also shows that the moves are announced properly.
    QPersistentModelIndex last = model.index(4, 1); // ÁRBOL: a cell a view would hold on to

    // Insert at the cursor shows the new row there; posting moves it to its code's place.
    ds->setRecNo(2); // 510506
    ds->Insert();
    // Record numbers start at 1 and model rows at 0, so inserting at record 2 puts the new row at
    // 1.
    EXPECT_EQ(ds->insertingRow(), 1);
    EXPECT_EQ(model.rowCount(), 6);
    ds->FieldByName("cod_cuen")->setAsString("510510");
    // The model shows the unposted value from the edit in progress, while the row keeps its place
    // until Post.
    EXPECT_EQ(model.index(1, 0).data().toString(), "510510");
    ds->Post();
    EXPECT_EQ(shownCodes(model),
              QStringList({"250505", "510506", "510510", "510515", "510527", "ÁRBOL"}));
    EXPECT_EQ(ds->FieldByName("cod_cuen")->AsString(), "510510") << "the cursor follows it";

    // An edit that changes the code moves the row; one that does not stays put.
    ds->Edit();
    ds->FieldByName("cod_cuen")->setAsString("600000");
    ds->Post();
    EXPECT_EQ(shownCodes(model),
              QStringList({"250505", "510506", "510515", "510527", "600000", "ÁRBOL"}));
    // The code 600000 sorts after 510527 and before ÁRBOL, so the record moves to fifth place and
    // the cursor goes with it.
    EXPECT_EQ(ds->RecNo(), 5);
    ds->Edit();
    ds->FieldByName("nom_cuen")->setAsString("Otra");
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 5);

    // Append with no code yet, then cancel: the row goes away again.
    ds->Append();
    // Six posted rows occupy 0 to 5, so an appended record shows at 6.
    EXPECT_EQ(ds->insertingRow(), 6);
    ds->Cancel();
    EXPECT_EQ(model.rowCount(), 6);

    // Moving to a row while inserting posts first and lands on the record that was clicked.
    ds->Insert();
    ds->FieldByName("cod_cuen")->setAsString("100000");
    // The target must be remembered as a record before the post, because posting 100000 moves that
    // row to the top and can shift the rows between.
    ds->setCurrentRow(6); // ÁRBOL, one row down while the new one shows above it
    EXPECT_EQ(ds->FieldByName("cod_cuen")->AsString(), "ÁRBOL");
    EXPECT_EQ(shownCodes(model).first(), "100000");

    ds->Delete();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_FALSE(last.isValid()) << "the deleted row's cells go with it";
    EXPECT_EQ(resets, 0);

    // A row that the filter hides leaves the view when posted.
    ds->setFilter("cod_ccos IS NOT NULL");
    ds->setFiltered(true);
    // Taken after the filter is on, so the final check measures only the row that leaves.
    const int shown = model.rowCount();
    ds->First();
    ds->Edit();
    // An empty centre fails IS NOT NULL, but the row stays visible until Post, so it does not
    // vanish while being edited.
    ds->FieldByName("cod_ccos")->Clear();
    ds->Post();
    EXPECT_EQ(model.rowCount(), shown - 1);
}

// 510515 is third before the refresh and fourth after it. Restoring the cursor by number would
// land on 510506.
TEST(DataSetModel, RefreshKeepsTheCursorOnTheSameRecord)
{
    auto ds = sortedAccounts();
    ds->Open();
    ds->Locate("cod_cuen", "510515");
    // Meanwhile another user added a row that sorts before it.
    ds->packet.rows.insert(0, {"110505", "Caja", 100, 5.0});
    ds->Refresh();
    EXPECT_EQ(ds->RecordCount(), 6);
    EXPECT_EQ(ds->FieldByName("cod_cuen")->AsString(), "510515");
}

TEST(DataSet, BadInputIsRefusedWithAClearMessageAndChangesNothing)
{
    // An expression parser that calls itself for each bracket or NOT could exhaust the stack at
    // this depth, so nesting must be refused with an ordinary error.
    const QString deep = QString(30000, u'(') + "cod_ccos = 100" + QString(30000, u')');
    QString nots;
    for (int i = 0; i < 30000; ++i)
        nots += "NOT ";
    const QString nul = QStringLiteral("nom_cuen = 'Suel") + QChar(0) + "dos'";
    const struct {
        const char *name;
        QString filter;
        const char *says;
    } refused[] = {
        {"brackets_30000_deep", deep, "niveles de paréntesis o NOT"},
        {"nots_30000_deep", nots + "cod_ccos = 100", "niveles de paréntesis o NOT"},
        {"nul_in_text", nul, "carácter nulo"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        auto ds = accounts();
        ds->Open();
        // With filtering already on, setFilter has to check the expression at once and throws
        // itself, unlike when the text is stored with filtering off.
        ds->setFiltered(true);
        try {
            ds->setFilter(c.filter);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << qPrintable(e.message());
        }
        // The rejected expression hides nothing: the five rows are as before.
        EXPECT_EQ(ds->RecordCount(), 5);
    }

    // Deep enough for anything a person writes, and a long flat chain, still work.
    auto ds = accounts();
    ds->Open();
    // Sixty levels are accepted, and the result is the two rows with centre 100.
    ds->setFilter(QString(60, u'(') + "cod_ccos = 100" + QString(60, u')'));
    ds->setFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 2);
    // The limit is on nesting, not on length: 30000 terms joined by OR lie side by side and select
    // the same two rows.
    QStringList terms(30000, QStringLiteral("cod_ccos = 100"));
    ds->setFilter(terms.join(" OR "));
    EXPECT_EQ(ds->RecordCount(), 2);

    // A NUL never reaches a text field, so it never reaches either database.
    ds->First();
    ds->Edit();
    // The null character is appended as a QChar so that it is really part of the string; the field
    // refuses it and keeps Sueldos.
    EXPECT_THROW(ds->FieldByName("nom_cuen")->setAsString(QStringLiteral("a") + QChar(0)),
                 EDatabaseError);
    EXPECT_EQ(ds->FieldByName("nom_cuen")->AsString(), "Sueldos");
}

// Lookup returns a value without a search being written by the caller, so it must agree with a
// row-by-row scan: the first of equal keys wins, a null key finds the null row, and no match gives
// an invalid QVariant.
TEST(DataSet, LookupAnswersAsAScanWouldAndFollowsChangesToTheRows)
{
    auto ds = accounts();
    ds->Open();
    const struct {
        const char *name;
        const char *keyFields;
        QVariant key;
        QVariant expected;
    } cases[] = {
        {"text", "cod_cuen", "510515", "Horas extras"},
        {"text_is_exact", "cod_cuen", "51051", QVariant()},
        {"number_given_as_text", "cod_ccos", "110", "Horas extras"},
        {"first_of_equal_keys", "cod_ccos", 100, "Sueldos"},
        {"float_key", "val_tran", 99999.99, "Salarios por pagar"},
        {"two_fields", "cod_ccos;val_tran", QVariantList{100, 99999.99}, "Salarios por pagar"},
        {"null_key_finds_the_null", "cod_ccos", QVariant(), "Auxilio de transporte"},
        {"not_a_number", "cod_ccos", "abc", QVariant()},
    };
    // Centre 100 is on two rows and the answer is Sueldos, the earlier one. Code 51051 is the
    // start of several codes but equals none, so it finds nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ds->Lookup(c.keyFields, c.key, "nom_cuen"), c.expected);
    }
    // A post, a delete and a filter are seen by the next lookup.
    ds->Locate("cod_cuen", "510515");
    ds->Edit();
    ds->FieldByName("cod_ccos")->setAsInteger(120);
    ds->Post();
    // The posted key must be found under 120 and no longer under 110, so anything remembered from
    // the earlier lookups has to be dropped when a row changes.
    EXPECT_EQ(ds->Lookup("cod_ccos", 120, "nom_cuen"), "Horas extras");
    EXPECT_EQ(ds->Lookup("cod_ccos", 110, "nom_cuen"), QVariant());
    // Deletes the record just posted, which is still the current one, so key 120 finds nothing
    // afterwards.
    ds->Delete();
    EXPECT_EQ(ds->Lookup("cod_ccos", 120, "nom_cuen"), QVariant());
    // Rows the filter hides are out of reach for lookups too: both rows with centre 100 are gone
    // while 200 still answers.
    ds->setFilter("cod_ccos <> 100");
    ds->setFiltered(true);
    EXPECT_EQ(ds->Lookup("cod_ccos", 200, "nom_cuen"), "Ñandú y cía");
    EXPECT_EQ(ds->Lookup("cod_ccos", 100, "nom_cuen"), QVariant());
}

// Calculated values are kept per record, and a long pass may push old ones out. Whether a value is
// still kept or has to be calculated again, it must belong to the row asked for.
TEST(DataSet, CalculatedValuesStayRightWhenAPassOverManyRowsLetsOldOnesGo)
{
    MemDataSet ds(nullptr, QStringLiteral("Muchas"));
    ds.packet.columns = {{"n", TFieldType::ftInteger, 0}};
    for (int i = 0; i < 10000; ++i)
        ds.packet.rows.append(QVector<QVariant>{i});
    TField *n = ds.addField("n", TFieldType::ftInteger);
    TField *twice = ds.addField("doble", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
    ds.OnCalcFields = [&](TDataSet *) { twice->setAsInteger(n->AsInteger() * 2); };
    ds.Open();
    // The second pass returns to rows visited long before, 1429 in each pass, so values already
    // dropped are requested again. Reading by row must give twice that row's n, not twice the
    // current record's.
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < ds.RecordCount(); r += 7)
            ASSERT_EQ(ds.valueAt(r, twice).toInt(), 2 * r) << "row " << r;
    // Record 5 holds n = 4 because the numbers start at 0, hence 8. The current record's value is
    // still right after the passes over other rows.
    ds.setRecNo(5);
    EXPECT_EQ(twice->AsInteger(), 8);
}

namespace
{

// Rows handed out a few at a time, as a server's cursor does.
class PacketDataSet : public TDataSet
{
public:
    using TDataSet::TDataSet;
    // The whole result as the pretend server holds it; it must be filled before Open.
    TDataPacket all;
    // How many rows the opening packet carries, set apart from the count requested for later
    // packets.
    int first = 2;
    // Index of the first row not yet delivered.
    int next = 0;

protected:
    TDataPacket fetchRows() override
    {
        TDataPacket p;
        p.columns = all.columns;
        p.rows = all.rows.mid(0, first);
        // Set afresh on each opening, so closing and opening again starts from the first packet.
        next = first;
        p.eof = next >= all.rows.size();
        return p;
    }
    TDataPacket fetchNextRows(int count) override
    {
        TDataPacket p;
        // Later packets carry rows without columns, which were described by the first one. Near
        // the end mid returns fewer rows than asked for, or none.
        p.rows = all.rows.mid(next, count);
        // Advances by the rows actually delivered, so a short last packet ends exactly at the size
        // and sets the end mark.
        next += int(p.rows.size());
        p.eof = next >= all.rows.size();
        return p;
    }
};

} // namespace

TEST(DataSetModel, RowsArrivingWhileARecordIsInsertedJoinTheEndAndTheViewStaysInStep)
{
    PacketDataSet ds(nullptr, QStringLiteral("Paquetes"));
    // The packet is copied out of a temporary dataset that is destroyed at the end of this
    // statement.
    ds.all = sortedAccounts()->packet;
    ds.setPacketRecords(2);
    ds.Open();
    TDataSetModel model;
    model.setDataSet(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 2);

    ds.Insert(); // above the first row
    EXPECT_EQ(ds.insertingRow(), 0);
    // Two rows were read and one is being inserted; two more arrive below them, making five. The
    // row being inserted must stay at 0, and cancelling it leaves the four that were read.
    EXPECT_EQ(ds.FetchMore(2), 2);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(ds.insertingRow(), 0);
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 4);

    // Appending reads the rest first: the new record is below the real last row.
    ds.Append();
    EXPECT_TRUE(ds.AllRowsFetched());
    // The fifth account is read before the new record is added, so five rows fill 0 to 4 and the
    // new one is at 5.
    EXPECT_EQ(ds.insertingRow(), 5);
    EXPECT_EQ(model.rowCount(), 6);
    ds.Cancel();
    EXPECT_EQ(shownCodes(model), QStringList({"250505", "510506", "510515", "510527", "ÁRBOL"}));
}

namespace
{

// The accounts two at a time, in code order, with a calculated name beside the code.
struct NamedAccounts {
    // The fields and the handler belong to this dataset and the handler holds a pointer to the
    // struct, so a fixture must stay where it was constructed.
    PacketDataSet ds{nullptr, QStringLiteral("Cuentas")};
    TField *code, *centre, *name;
    NamedAccounts()
    {
        ds.all = sortedAccounts()->packet;
        ds.setSortFields("cod_cuen");
        ds.setPacketRecords(2);
        code = ds.addField("cod_cuen", TFieldType::ftString, 16);
        ds.addField("nom_cuen", TFieldType::ftString, 60);
        centre = ds.addField("cod_ccos", TFieldType::ftSmallint);
        ds.addField("val_tran", TFieldType::ftFloat);
        name = ds.addField("nombre", TFieldType::ftString, 60, TFieldKind::fkCalculated);
        // The name is copied from nom_cuen, which makes it a sort key that exists only on the
        // client and has to be calculated for each row.
        ds.OnCalcFields = [this](TDataSet *d) {
            name->setAsString(d->FieldByName("nom_cuen")->AsString());
        };
    }
    // Reads by row without moving the cursor, so checking the order does not disturb the position
    // under test.
    QStringList codes()
    {
        QStringList out;
        for (int r = 0; r < ds.rowCount(); ++r)
            out << ds.rowValue(r, code).toString();
        return out;
    }
};

} // namespace

// Follows one user order through sorting, refreshing, editing, reverting and reopening, with rows
// still unread at the start.
TEST(DataSetModel, AClientOrderReadsEveryRowSortsByAnyFieldAndGoesBackToTheQuerysOrder)
{
    NamedAccounts a;
    TDataSet &ds = a.ds;
    ds.Open();
    TDataSetModel model;
    model.setDataSet(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList queryOrder = {"250505", "510506", "510515", "510527", "ÁRBOL"};
    ds.setRecNo(2); // 510506, Sueldos

    // By the calculated name: every row read first, Ñ between N and O, the cursor kept.
    ds.setClientOrder(a.name, Qt::AscendingOrder);
    // Two rows were loaded, and sorting those alone would give a wrong order as soon as more
    // arrived, so the rest is read first.
    EXPECT_TRUE(ds.AllRowsFetched());
    // The names behind these codes are Auxilio, Horas, Ñandú, Salarios and Sueldos. The current
    // record 510506 goes from second to last, and the cursor follows it to 5.
    EXPECT_EQ(a.codes(), QStringList({"510527", "510515", "ÁRBOL", "250505", "510506"}));
    EXPECT_EQ(a.code->AsString(), "510506");
    EXPECT_EQ(ds.RecNo(), 5);
    ds.setClientOrder(a.name, Qt::DescendingOrder);
    EXPECT_EQ(a.codes(), QStringList({"510506", "250505", "ÁRBOL", "510515", "510527"}));
    // By a number: the empty one first, equal ones in the query's order.
    ds.setClientOrder(a.centre, Qt::AscendingOrder);
    // The null centre leads, then 250505 and 510506 share 100 in query order, then 110 and 200.
    EXPECT_EQ(a.codes(), QStringList({"510527", "250505", "510506", "510515", "ÁRBOL"}));
    ds.Refresh();
    EXPECT_EQ(a.codes(), QStringList({"510527", "250505", "510506", "510515", "ÁRBOL"}))
        << "a refresh keeps the order";

    // Posted records take their place in the user's order, a row move at a time.
    ds.setClientOrder(a.name, Qt::AscendingOrder);
    // Counting starts after the sort itself, so just the posts below are held to moving single
    // rows.
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    ds.setRecNo(2); // Horas extras
    ds.Edit();
    ds.FieldByName("nom_cuen")->setAsString("Zapatos");
    ds.Post();
    // Zapatos sorts after Sueldos, so 510515 goes from second to last place.
    EXPECT_EQ(a.codes(), QStringList({"510527", "ÁRBOL", "250505", "510506", "510515"}));
    EXPECT_EQ(ds.RecNo(), 5) << "the cursor goes with the record";
    ds.Append();
    a.code->setAsString("400000");
    ds.FieldByName("nom_cuen")->setAsString("Bonos");
    ds.Post();
    // Bonos falls between Auxilio and Ñandú, so the record appended at the bottom moves up to
    // second place.
    EXPECT_EQ(a.codes(), QStringList({"510527", "400000", "ÁRBOL", "250505", "510506", "510515"}));
    EXPECT_EQ(resets, 0);

    // Back to the query's order: the new record where the code puts it.
    ds.clearClientOrder();
    EXPECT_EQ(ds.clientOrderField(), nullptr);
    // The query never returned 400000, so it has no place of its own there; its code puts it
    // between 250505 and 510506.
    EXPECT_EQ(a.codes(), QStringList({"250505", "400000", "510506", "510515", "510527", "ÁRBOL"}));
    ds.setClientOrder(a.name, Qt::AscendingOrder);
    // The appended record goes away and 510515 is Horas extras again, so it must leave the end of
    // the list and return to second place.
    ds.CancelUpdates();
    EXPECT_EQ(a.codes(), QStringList({"510527", "510515", "ÁRBOL", "250505", "510506"}))
        << "reverted records go back to their place in the user's order";
    ds.clearClientOrder();
    EXPECT_EQ(a.codes(), queryOrder);

    // A new query ends the user's order.
    ds.setClientOrder(a.name, Qt::DescendingOrder);
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.clientOrderField(), nullptr);
    // Reopening drops the order and with it the need for all rows, so just the first packet of two
    // is loaded.
    EXPECT_EQ(a.codes(), QStringList({"250505", "510506"}));
}

// Inside a batch records are posted one by one but announced once at the end, and the whole batch
// can also be taken back.
TEST(DataSet, ABatchIsPostedOnceOrDroppedWithoutATrace)
{
    auto ds = sortedAccounts();
    ds->Open();
    TDataSetModel model;
    model.setDataSet(ds.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int posts = 0;
    QObject::connect(ds.get(), &TDataSet::posted, [&] { ++posts; });
    // A running sum kept by a listener, as a totals line would do. It stays right only if removals
    // are reported as well as additions.
    double total = 0;
    QObject::connect(ds.get(), &TDataSet::recordChanged,
                     [&](const QVector<QVariant> &before, const QVector<QVariant> &after) {
                         // QVector::value gives an empty QVariant when the index is out of range,
                         // so a side without a record counts as 0.
                         total += after.value(3).toDouble() - before.value(3).toDouble();
                     });
    const auto append = [&](const char *code, double amount) {
        ds->Append();
        ds->FieldByName("cod_cuen")->setAsString(code);
        ds->FieldByName("val_tran")->setAsFloat(amount);
        ds->Post();
    };

    ds->beginBatch();
    append("100001", 10);
    append("900001", 20);
    // The two records are already in the dataset, five plus two, but the posted signal is held
    // back while the batch is open.
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(ds->RecordCount(), 7);
    // Dropping removes the records and their pending changes and sends no posted signal. The sum
    // returns to 0, as 10 and 20 are taken off again.
    ds->dropBatch();
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(total, 0.0) << "listeners heard the records go";
    EXPECT_EQ(shownCodes(model), QStringList({"250505", "510506", "510515", "510527", "ÁRBOL"}));

    // The same codes go in a second time, which also shows that the dropped batch left nothing
    // behind to count twice.
    ds->beginBatch();
    append("100001", 10);
    append("900001", 20);
    ds->endBatch();
    // Two posts give one signal, both inserts are pending, and the sum is 10 + 20 on top of the 0
    // left by the drop.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(ds->ChangeCount(), 2);
    EXPECT_EQ(total, 30.0);
}
