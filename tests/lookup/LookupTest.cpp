// The lookup dialog driven as a user drives it, on both engines: the launch, the titles, the
// checks of Aceptar, cancel and double click, the incremental search and query by example.
#include "appserver/VNmMovtoServer.h"
#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "lookup/DLLUFORM.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace vxl;

namespace
{

// Runs each step when the modal window it names comes up, inside that window's event loop.
class ModalScript : public QObject
{
public:
    using Step = std::pair<QString, std::function<void(QWidget *)>>;
    // A script has to exist before the call that opens the window, because that call does not
    // return until the window closes. The timers fire inside the window's own event loop, and that
    // is how the steps get to run.
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        // Polls for the window: a tick does nothing until the active modal window is visible and
        // carries the name of the next step, so a window still being built, or the one of the step
        // before, is simply waited out.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (m_next >= m_steps.size() || !w || !w->isVisible() ||
                w->objectName() != m_steps[m_next].first)
                return;
            // The count moves on before the step runs. A step may start an event loop of its own,
            // and a tick inside it would otherwise find the same step still pending and run it
            // twice.
            const auto step = m_steps[m_next++].second;
            step(w);
        });
        m_timer.start();
        // A step that never comes must fail the test, not hang it.
        m_guard.setSingleShot(true);
        // Records the failure first, then marks the steps as done so that none runs late, and
        // closes the modal windows one after another so that the blocked call can return.
        connect(&m_guard, &QTimer::timeout, this, [this] {
            ADD_FAILURE() << "modal window not reached: step " << m_next;
            m_next = m_steps.size();
            while (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        m_guard.start(20000);
    }
    // This is also true after the guard has run; in that case the failure has already been
    // recorded there.
    bool finished() const { return m_next == m_steps.size(); }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    // As members the timers stop when the script goes out of scope, so the steps, which hold
    // references to the caller's locals, cannot run after those are gone.
    QTimer m_timer, m_guard;
};

// Drives the real dialog, kept in the global Captura and created anew for each test. The button
// describes the lookup (statement, titles, columns to take and where to put them), and destination
// is a dataset in memory that receives what was accepted. Messages and errors are gathered in
// lists, so a test can check that nothing unexpected was reported.
class Lookup : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        db->script(
            QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Nómina Andina');"
                           "INSERT INTO nm_ctaco VALUES (1, '110505', 'Caja general');"
                           "INSERT INTO nm_ctaco VALUES (1, '510506', 'Sueldos');"
                           "INSERT INTO nm_ctaco VALUES (1, '510527', 'Auxilio de transporte');"
                           "INSERT INTO nm_ctaco VALUES (1, '510530', 'Cesantías 50%');"
                           "INSERT INTO nm_ctaco VALUES (1, '510533', 'O''Neill_y cía');"
                           "INSERT INTO gn_ccost VALUES (1, 10, 'Gerencia');"
                           "INSERT INTO gn_ccost VALUES (1, 20, 'Ventas');"));
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(db->params());
        // The tests reach the dialog through this global, so it must be set before RunLookup is
        // called and must live until TearDown.
        Captura = new TCaptura(session);
        Captura->setMessageSink([this](const QString &m) { messages << m; });
        // The sink belongs to the application and outlives this fixture, and it captures this;
        // TearDown has to take it away again.
        Application()->setExceptionSink([this](const QString &m) { errors << m; });
        destination.addField("cod_cuen", TFieldType::ftString, 16);
        destination.addField("nom_cuen", TFieldType::ftString, 60);
        destination.CreateDataSet();
        // The name matters: it appears in the message expected for a wrong LookUpField.
        button = new TVPField(nullptr, QStringLiteral("VPFPrueba"));
        button->RemoteServer = &connection;
        button->DataSet = &destination;
        accounts();
    }
    // The button and the dialog go first, while the datasets, the session and the connection they
    // were given still exist. The connection is closed before the database is destroyed with the
    // other members.
    void TearDown() override
    {
        delete button;
        delete Captura;
        Application()->setExceptionSink(nullptr);
        connection.Close();
    }
    // The default lookup. Variables names the query's columns to take and Destino the
    // destination's fields, paired line by line; a test changes just the parts it is about.
    void accounts()
    {
        button->SQL.assign({"select cod_cuen, nom_cuen", "from nm_ctaco", "where cod_empr =1"});
        button->Variables.assign({"cod_cuen"});
        button->Destino.assign({"cod_cuen"});
        button->Titulos.assign({"Cuenta", "Nombre de la Cuenta"});
        button->Titulo = QStringLiteral(" Lista de Cuentas");
    }
    // Shows the lookup; inside it, `inside` runs and then the dialog is closed by `close`.
    bool run(const std::function<void()> &inside, const std::function<void()> &close)
    {
        // The step holds references to the arguments of run, which is sound because the script is
        // destroyed before run returns.
        ModalScript script({{QStringLiteral("Captura"), [&](QWidget *) {
                                 inside();
                                 close();
                             }}});
        // Blocks until the dialog is closed, and tells whether the user accepted.
        const bool result = RunLookup(button);
        EXPECT_TRUE(script.finished());
        return result;
    }
    // The keys go to the search box, where a user has the focus: Return accepts and Escape
    // cancels.
    static void accept() { QTest::keyClick(Captura->edtBusqueda, Qt::Key_Return); }
    static void cancel() { QTest::keyClick(Captura->edtBusqueda, Qt::Key_Escape); }
    // The value in the row the list stands on, which is how the tests see where a search has
    // landed.
    static QString current(const char *field)
    {
        return Captura->CdsTmp->FieldByName(QString::fromLatin1(field))->AsString();
    }

    std::unique_ptr<testdb::TestDatabase> db;
    Session session;
    SDCOMConnection connection;
    TDataSet destination;
    TVPField *button = nullptr;
    // Messages are what the dialog tells the user about its configuration; errors are the
    // exceptions that reach the application.
    QStringList messages, errors;
};

TEST_P(Lookup, TheWhereScanOpensEveryStatementWithItsColumnsAndNoRows)
{
    // The tag tells whether the word "where" was found in the statement. The scan looks at letters
    // and not at SQL, so "nowhere" and a comment count as well. In either case the opening must
    // succeed with two columns and no rows, since what is added to the statement depends on this
    // answer.
    const struct {
        const char *name;
        QStringList sql;
        int tag;
    } cases[] = {
        {"no where", {"select cod_cuen, nom_cuen", "from nm_ctaco"}, 0},
        {"upper case", {"SELECT cod_cuen, nom_cuen", "FROM nm_ctaco", "WHERE cod_empr = 1"}, 1},
        {"lower case", {"select cod_cuen, nom_cuen from nm_ctaco where cod_empr = 1"}, 1},
        {"inside a longer word", {"select cod_cuen, nom_cuen as nowhere", "from nm_ctaco"}, 1},
        {"in a closing comment", {"select cod_cuen, nom_cuen", "from nm_ctaco -- sin where"}, 1},
    };
    button->Tag = 1; // the query window first: the rows stay as the empty opening left them
    for (const auto &c : cases) {
        button->SQL.assign(c.sql);
        button->Titulos.clear();
        // Start at -1, which no dataset reports, so a step that did not run cannot pass for an
        // empty result.
        int fields = -1, rows = -1;
        // Two windows come one after the other. The counts are read while the query window is
        // open, before a user query could change the rows; rejecting it still leads to the list.
        ModalScript script({{QStringLiteral("QbeDialog"),
                             [&](QWidget *qbe) {
                                 fields = Captura->CdsTmp->FieldCount();
                                 rows = Captura->CdsTmp->RecordCount();
                                 static_cast<QDialog *>(qbe)->reject();
                             }},
                            {QStringLiteral("Captura"), [&](QWidget *) {
                                 EXPECT_FALSE(Captura->BitBtnAceptar->isEnabled()) << c.name;
                                 cancel();
                             }}});
        EXPECT_FALSE(RunLookup(button)) << c.name;
        EXPECT_TRUE(script.finished()) << c.name;
        // The dialog object survives the closing of its window, so its state can still be read
        // here.
        EXPECT_EQ(Captura->VSDBQbe1->Tag, c.tag) << c.name;
        EXPECT_EQ(fields, 2) << c.name;
        EXPECT_EQ(rows, 0) << c.name;
        // The lookup leaves its dataset closed, ready to take the next statement.
        EXPECT_FALSE(Captura->CdsTmp->Active()) << c.name;
    }
    EXPECT_EQ(errors, QStringList());
}

TEST_P(Lookup, AnEmptyDateFormatBecomesTheSuiteOneAndASetOneStays)
{
    // A format of blanks is treated like an empty one, and a format already set is kept as it is.
    for (const char *format : {"", "   ", "yyyy-MM-dd"}) {
        setShortDateFormat(QString::fromLatin1(format));
        run([] {}, cancel);
        const QString expected = trim(QString::fromLatin1(format)).isEmpty()
                                     ? QStringLiteral("dd/MM/yyyy")
                                     : QString::fromLatin1(format);
        // The default is written back to the process-wide format and also handed to the query
        // component, so both read dates alike.
        EXPECT_EQ(shortDateFormat(), expected);
        EXPECT_EQ(Captura->VSDBQbe1->FormatoFecha, expected);
    }
    // The format belongs to the process, so the suite's own is put back for the tests that follow.
    setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
}

TEST_P(Lookup, TitlesNameTheGridAndTheFieldChooser)
{
    // With three titles for two columns the grid falls back to the field names, while the field
    // chooser still takes the first two titles. The two behave differently, and a change to one
    // must not be assumed to reach the other.
    const struct {
        const char *name;
        QStringList titles, header, combo, messages;
    } cases[] = {
        {"none", {}, {"cod_cuen", "nom_cuen"}, {"cod_cuen", "nom_cuen"}, {}},
        {"one a column", {"Cuenta", "Nombre"}, {"Cuenta", "Nombre"}, {"Cuenta", "Nombre"}, {}},
        {"three for two columns",
         {"Cuenta", "Nombre", "Sobra"},
         {"cod_cuen", "nom_cuen"},
         {"Cuenta", "Nombre"},
         {"[Error en TITULOS][Falta definicion de titulos]"}},
    };
    for (const auto &c : cases) {
        button->Titulos.assign(c.titles);
        // The fixture's list goes on collecting from one case to the next, so it is emptied before
        // each.
        messages.clear();
        QStringList header, combo;
        run(
            [&] {
                for (int i = 0; i < Captura->DBGrid1->model()->columnCount(); ++i)
                    header << Captura->DBGrid1->model()->headerData(i, Qt::Horizontal).toString();
                combo = Captura->CmbCampos->Items();
                // The codes behind the chooser are the field names whatever the titles say;
                // searching depends on them.
                EXPECT_EQ(Captura->CmbCampos->Codigos(), QStringList({"cod_cuen", "nom_cuen"}));
                EXPECT_EQ(Captura->windowTitle(), QStringLiteral(" Lista de Cuentas"));
            },
            cancel);
        EXPECT_EQ(header, c.header) << c.name;
        EXPECT_EQ(combo, c.combo) << c.name;
        // Once when the empty query opens, once when every row is fetched.
        QStringList expected;
        for (const QString &m : c.messages)
            expected << m << m;
        EXPECT_EQ(messages, expected) << c.name;
    }
}

TEST_P(Lookup, AceptarChecksEachLineAndKeepsWhatItTook)
{
    // insert opens a new row in the destination before the lookup, and withDestination says
    // whether the button has a dataset at all. messages and result are what the dialog must report
    // and what Valores must hold afterwards.
    struct Case {
        const char *name;
        QStringList variables, destino;
        const char *lookUpField;
        bool insert, withDestination;
        QStringList messages, result;
        const char *code; // cod_cuen of the destination afterwards
        const char *lookUpValue;
    };
    // A faulty line is reported but does not undo the lines taken before it, so "510506" remains
    // when the second line is empty or unknown. Valores is filled even without a destination or
    // with one that is only browsing. LookUpValue ends empty when the destination was written and
    // no LookUpField is set, and keeps "antes" when LookUpField is unknown, the destination is
    // absent or browsing, or there are no variables.
    const Case cases[] = {
        {"one column", {"cod_cuen"}, {"cod_cuen"}, "", true, true, {}, {"510506"}, "510506", ""},
        {"names cleaned",
         {" cod_cuen ", "Nom_Cuen"},
         {"cod_cuen ", " nom_cuen"},
         "nom_cuen",
         true,
         true,
         {},
         {"510506", "Sueldos"},
         "510506",
         "Sueldos"},
        {"empty variable line",
         {"cod_cuen", "  "},
         {"cod_cuen", "nom_cuen"},
         "",
         true,
         true,
         {"[Error en VARIABLES][Linea (2) vacia ]"},
         {"510506"},
         "510506",
         ""},
        {"missing column",
         {"cod_cuen", "nom_cuenta"},
         {"cod_cuen", "nom_cuen"},
         "",
         true,
         true,
         {"[Error en VARIABLES][no existe variable <NOM_CUENTA> en Query ]"},
         {"510506"},
         "510506",
         ""},
        {"empty destination line",
         {"cod_cuen", "nom_cuen"},
         {"cod_cuen"},
         "",
         true,
         true,
         {"[Error en DESTINO][Linea (2) vacia ]"},
         {"510506", "Sueldos"},
         "510506",
         ""},
        {"missing lookup column",
         {"cod_cuen"},
         {"cod_cuen"},
         "nombre",
         true,
         true,
         {" Error de parametrización de componente [VPFPrueba] campo LookUpField [nombre] no "
          "encontrado en query de consulta "},
         {"510506"},
         "510506",
         "antes"},
        {"destination in browse",
         {"cod_cuen"},
         {"cod_cuen"},
         "",
         false,
         true,
         {},
         {"510506"},
         "",
         "antes"},
        {"no destination",
         {"cod_cuen", "nom_cuen"},
         {},
         "",
         true,
         false,
         {},
         {"510506", "Sueldos"},
         "",
         "antes"},
        {"no variables",
         {},
         {},
         "",
         true,
         true,
         {"[Error en VARIABLES][No hay variables definidas ]"},
         {"previo"},
         "",
         "antes"},
    };
    for (const Case &c : cases) {
        // Closing and creating it again drops the row of the previous case and leaves the dataset
        // in browse.
        destination.Close();
        destination.CreateDataSet();
        if (c.insert) destination.Insert();
        button->DataSet = c.withDestination ? &destination : nullptr;
        button->Variables.assign(c.variables);
        button->Destino.assign(c.destino);
        button->LookUpField = QString::fromUtf8(c.lookUpField);
        // "antes" and "previo" are marks: if they are still there afterwards, the lookup did not
        // touch the value.
        button->LookUpValue = QStringLiteral("antes");
        button->Valores.assign({"previo"});
        messages.clear();
        const bool accepted = run(
            [] {
                // Searches by the name, the second column; "suel" then finds "Sueldos", whose code
                // is 510506.
                Captura->CmbCampos->setItemIndex(1);
                QTest::keyClicks(Captura->edtBusqueda, "suel");
                EXPECT_EQ(current("cod_cuen"), QStringLiteral("510506"));
            },
            accept);
        // Acceptance holds in every case, even those with messages: a configuration error is
        // reported but does not turn Aceptar into a cancel.
        EXPECT_TRUE(accepted) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_EQ(button->Valores.lines(), c.result) << c.name;
        EXPECT_EQ(destination.FieldByName("cod_cuen")->AsString(), QString::fromLatin1(c.code))
            << c.name;
        EXPECT_EQ(button->LookUpValue, QString::fromUtf8(c.lookUpValue)) << c.name;
        // The lookup fills the row without posting it, so an insertion still open is dropped here;
        // the cases in browse have none.
        if (destination.state() == TDataSet::State::dsInsert) destination.Cancel();
    }
    EXPECT_EQ(errors, QStringList());
}

TEST_P(Lookup, TheDestinationIsValidatedWithItsTagRaisedAndRestored)
{
    TField *code = destination.FieldByName("cod_cuen");
    // A tag of 7, and not 0, shows that the lookup adds to the tag and puts the old value back
    // instead of setting fixed numbers.
    code->setTag(7);
    QList<int> seen;
    code->OnValidate = [&](TField *f) {
        // Recorded before the exception below, so the refused code counts as well.
        seen << f->Tag();
        if (f->AsString() == u"110505")
            throw Exception(QStringLiteral("La Cuenta [110505] ... No Existe."));
    };
    destination.Insert();
    // "5105" stops at 510506, which is accepted, and "1105" at 110505, which the handler refuses.
    // The tag must be back at 7 after both.
    for (const char *search : {"5105", "1105"}) {
        run([&] { QTest::keyClicks(Captura->edtBusqueda, search); }, accept);
        EXPECT_EQ(code->Tag(), 7) << search;
    }
    // 7 raised by 1000 while the value is validated, which lets a handler tell a value that comes
    // from the lookup from one that was typed.
    EXPECT_EQ(seen, QList<int>({1007, 1007}));
    EXPECT_EQ(code->AsString(), QStringLiteral("510506")); // the refused one left it as it was
    // The handler's exception ends up in the application's sink and does not leave RunLookup, so a
    // caller needs no handler of its own.
    EXPECT_EQ(errors, QStringList({"La Cuenta [110505] ... No Existe."}));
    destination.Cancel();
}

TEST_P(Lookup, CancelAndDoubleClick)
{
    destination.Insert();
    button->Valores.assign({"rmt_aniv"});
    EXPECT_FALSE(run([] { QTest::keyClicks(Captura->edtBusqueda, "5105"); }, cancel));
    EXPECT_EQ(button->Valores.lines(), QStringList({"rmt_aniv"}));
    EXPECT_TRUE(destination.FieldByName("cod_cuen")->IsNull());

    // Takes the cell in the second column of the current row. visualRect gives coordinates of the
    // viewport, so the clicks must go to the viewport and not to the table itself.
    const auto doubleClick = [] {
        QTableView *grid = Captura->DBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(grid->currentIndex().row(), 1));
        // The first click puts the cell under the pointer; the double click is the second.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // "51052" can match only 510527; the search selects the row and the double click accepts it.
    EXPECT_TRUE(run([] { QTest::keyClicks(Captura->edtBusqueda, "51052"); }, doubleClick));
    EXPECT_EQ(destination.FieldByName("cod_cuen")->AsString(), QStringLiteral("510527"));
    EXPECT_EQ(button->Valores.lines(), QStringList({"510527"}));

    // An empty list: nothing to accept, a double click does nothing and the dialog stays.
    button->SQL.assign({"select cod_cuen, nom_cuen", "from nm_ctaco", "where cod_empr = 2"});
    // Both start at the opposite of what is expected, so the checks fail if the step did not run.
    bool stillOpen = false, enabled = true;
    EXPECT_FALSE(run(
        [&] {
            enabled = Captura->BitBtnAceptar->isEnabled();
            // With no rows there is no cell to locate, so a fixed point inside the viewport is
            // clicked.
            QTest::mouseDClick(Captura->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            stillOpen = Captura->isVisible();
        },
        cancel));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(stillOpen);
    destination.Cancel();
}

TEST_P(Lookup, IncrementalSearchOnTheChosenColumn)
{
    // Centres have a numeric code and a text name, which lets one dialog show how the search
    // behaves on either type.
    button->SQL.assign({"select cod_ccos, nom_ccos", "from gn_ccost", "where cod_empr =1"});
    run(
        [] {
            QLineEdit *box = Captura->edtBusqueda;
            QTest::keyClicks(box, "20");
            EXPECT_EQ(current("nom_ccos"), QStringLiteral("Ventas"));
            // A letter in a number column: the text before it comes back, the row stays.
            Captura->edtValor->setText(QStringLiteral("x"));
            // The letter cannot be part of a number, so the box returns to "20" and the row does
            // not move; the search by value is emptied all the same.
            QTest::keyClicks(box, "a");
            EXPECT_EQ(box->text(), QStringLiteral("20"));
            EXPECT_TRUE(Captura->edtValor->text().isEmpty());
            EXPECT_EQ(current("nom_ccos"), QStringLiteral("Ventas"));
            // Choosing another column empties both boxes; the names search without case, from
            // the start of the text (a fixed-width one too).
            QTest::keyClick(Captura->CmbCampos, Qt::Key_Down);
            EXPECT_EQ(Captura->CmbCampos->Codigo(), QStringLiteral("nom_ccos"));
            EXPECT_TRUE(box->text().isEmpty());
            // The list has to go back from Ventas to Gerencia, so the search starts from the whole
            // list and not from the current row onwards.
            QTest::keyClicks(box, "GER");
            EXPECT_EQ(current("cod_ccos"), QStringLiteral("10"));
            QTest::keyClick(box, Qt::Key_Down); // the arrows move in the grid
            EXPECT_EQ(current("cod_ccos"), QStringLiteral("20"));
            // Search by value puts the value in the search box.
            Captura->edtValor->setText(QStringLiteral("gerencia"));
            // The current row is 20 after the arrow key, so finding 10 below shows that the button
            // really searched.
            Captura->SpeedButton1->click();
            EXPECT_EQ(box->text(), QStringLiteral("gerencia"));
            // Still the text typed last, although the box now shows "gerencia": the search by
            // value does not replace it.
            EXPECT_EQ(SearchText, QStringLiteral("GER"));
            EXPECT_EQ(current("cod_ccos"), QStringLiteral("10"));
        },
        cancel);
}

TEST_P(Lookup, QueryByExampleNarrowsWithWhatTheUserLiterallyWrote)
{
    // Asks for the query window before the list.
    button->Tag = 1;
    // The value is matched as plain text: the percent sign, the underscore and the quote find the
    // names that contain them, and the two values that look like SQL find nothing. An empty value
    // sets no condition and gives the five accounts.
    const struct {
        const char *value;
        QStringList codes;
    } cases[] = {
        {"50%", {"510530"}},
        {"o'neill", {"510533"}},
        {"_y", {"510533"}},
        {"' OR '1'='1", {}},
        {"x'; DELETE FROM nm_ctaco; --", {}},
        {"", {"110505", "510506", "510527", "510530", "510533"}},
    };
    for (const auto &c : cases) {
        QStringList codes;
        ModalScript script(
            {{QStringLiteral("QbeDialog"),
              [&](QWidget *qbe) {
                  // The controls are found by object name, and findChild gives null for an unknown
                  // one, so renaming them in the dialog would break this step.
                  auto *field = qbe->findChild<QComboBox *>("campo1");
                  // Chosen by the field name stored as the item's data, which does not change with
                  // the titles.
                  field->setCurrentIndex(field->findData("nom_cuen"));
                  auto *op = qbe->findChild<QComboBox *>("operador1");
                  // A text field is offered the complete list of operators; other types get fewer.
                  EXPECT_EQ(op->count(), TVSDBQbe::operators().size());
                  op->setCurrentText("contiene");
                  qbe->findChild<QLineEdit *>("valor1")->setText(QString::fromLatin1(c.value));
                  static_cast<QDialog *>(qbe)->accept();
              }},
             {QStringLiteral("Captura"), [&](QWidget *) {
                  for (Captura->CdsTmp->First(); !Captura->CdsTmp->Eof(); Captura->CdsTmp->Next())
                      codes << current("cod_cuen");
                  cancel();
              }}});
        RunLookup(button);
        EXPECT_TRUE(script.finished()) << c.value;
        // The statement has no order by, so the codes are sorted before they are compared.
        codes.sort();
        EXPECT_EQ(codes, c.codes) << c.value;
    }
    // The accounts are counted in the database itself, so a statement smuggled in through a value
    // would show up here.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_ctaco").toInt(), 5);
    EXPECT_EQ(errors, QStringList());
}

// The rows the lookup shows, by the given column, when it opens at once on button's statement.
QStringList shownRows(TVPField *button, const char *column)
{
    QStringList rows;
    // The button may still ask for the query window, whose name this script does not know; it
    // would then wait until the guard ends it.
    button->Tag = 0;
    ModalScript script({{QStringLiteral("Captura"), [&](QWidget *) {
                             SClientDataSet *ds = Captura->CdsTmp;
                             for (ds->First(); !ds->Eof(); ds->Next())
                                 rows << ds->FieldByName(QString::fromLatin1(column))->AsString();
                             QTest::keyClick(Captura->edtBusqueda, Qt::Key_Escape);
                         }}});
    RunLookup(button);
    EXPECT_TRUE(script.finished());
    // Sorted, so the lists expected by the callers must be in alphabetical order.
    rows.sort();
    return rows;
}

TEST_P(Lookup, TheTreeCodeIsBoundAsAValueWhateverQuotesAndSqlItHolds)
{
    // 'O''' in SQL is the two-character code O'. The row "Más hondo" has the code OR but level 3,
    // while the session below asks for level 2, so it must not appear beside "Centro".
    db->script(QStringLiteral("INSERT INTO gn_nivel VALUES (1, 1, 'O''', 2, 10, 'Norte');"
                              "INSERT INTO gn_nivel VALUES (1, 1, 'O''', 2, 20, 'Sur');"
                              "INSERT INTO gn_nivel VALUES (1, 1, 'OR', 2, 30, 'Centro');"
                              "INSERT INTO gn_nivel VALUES (1, 1, 'OR', 3, 40, 'Más hondo');"
                              "INSERT INTO gn_anive VALUES (1, 100, 1, 'O''', 2, 10, -1);"
                              "INSERT INTO gn_anive VALUES (1, 101, 1, 'O''', 2, 20, -1);"
                              "INSERT INTO gn_anive VALUES (1, 102, 1, 'OR', 2, 30, -1);"
                              "INSERT INTO gn_anive VALUES (1, 103, 1, 'OR', 3, 40, 102);"));
    button->SQL.assign(DLLUFORM::levelSql());
    button->Titulos.clear();
    button->Variables.assign({"rmt_aniv"});
    // With no destination fields named, the lookup has only to show its rows.
    button->Destino.clear();
    session.setCompany(1);
    const struct {
        const char *name;
        const char *tree;
        QStringList rows;
    } cases[] = {
        {"a quote in the code itself", "O'", {"Norte", "Sur"}},
        {"a plain code", "OR", {"Centro"}},
        {"a literal closed and widened", "' OR '1'='1", {}},
        {"a code and a comment", "OR' --", {}},
        {"a second statement", "OR'; DELETE FROM gn_anive; --", {}},
    };
    for (const auto &c : cases) {
        // The code goes to the session exactly as written, with no quoting. Since it is bound as a
        // value, "O'" finds its two rows, and a text that would close a literal is just a code
        // that does not exist.
        session.setTree({1, QString::fromUtf8(c.tree), 2, QStringLiteral("V")});
        EXPECT_EQ(shownRows(button, "nom_nive"), c.rows) << c.name;
    }
    // The four rows are still there, so the DELETE inside the last code was not executed.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_anive").toInt(), 4);
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(errors, QStringList());
}

TEST_P(Lookup, TheCodeListsAreTheCompanyOfTheDialogsSession)
{
    // A second company with one account of its own, so a list from the wrong company is recognised
    // at once.
    db->script(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Segunda');"
                              "INSERT INTO nm_ctaco VALUES (2, '999999', 'De la segunda');"));
    button->SQL.assign(DLLUFORM::codeListSql(QStringLiteral("cod_cuen, nom_cuen"),
                                             QStringLiteral("nm_ctaco")));
    session.setCompany(2);
    // Whatever else the process holds as the current company.
    Application()->setTag(1);
    // Only the second company's account appears, although the application's tag says 1: the
    // session decides.
    EXPECT_EQ(shownRows(button, "cod_cuen"), QStringList({"999999"}));
    // The same button and statement follow the session when its company changes, so the company is
    // read at each opening.
    session.setCompany(1);
    EXPECT_EQ(shownRows(button, "cod_cuen"),
              QStringList({"110505", "510506", "510527", "510530", "510533"}));
    // The tag is shared by the whole process and has to be put back for the other tests.
    Application()->setTag(0);
}

INSTANTIATE_TEST_SUITE_P(Engines, Lookup, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
