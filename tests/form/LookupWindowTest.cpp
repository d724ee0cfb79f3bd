// The movement window's lookups driven from the keyboard, over the demo database on both
// engines: F4 in a code field, search, Enter, and the code in the record with its name.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "lookup/DLLUFORM.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowSession.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

using namespace vxl;

namespace
{

// Works the movement window's code lookups with simulated key presses and checks what reaches the
// dialog, the current record and the fields beside the code. SetUp makes the database, a session
// on it, then the data module, the window and the shared dialog Captura. A test hands lookUpFrom a
// callback, which runs while the dialog is modal, and afterwards reads the dataset behind the
// window. What the application reports through its exception sink gathers in messages, so a test
// can demand silence or an exact text.
class WindowLookup : public ::testing::TestWithParam<std::string>
{
protected:
    // The sink is in place before the forms are created, so a failure reported while creating one
    // lands in messages and stops the set-up at the assertion, before form is used.
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
        session = startSession(db->params());
        Application()->setExceptionSink([this](const QString &m) { messages << m; });
        Application()->CreateForm(DtmNmMovto, session);
        Application()->CreateForm(FrmNmMovto, session);
        Application()->CreateForm(Captura, session);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        form = FrmNmMovto;
        form->show();
        QApplication::setActiveWindow(form);
    }
    // Destroys the forms in the reverse of their creation order. The sink goes last because its
    // lambda writes into this fixture, which is about to disappear.
    void TearDown() override
    {
        delete Captura;
        delete FrmNmMovto;
        delete DtmNmMovto;
        Application()->setExceptionSink(nullptr);
    }
    // Presses F4 in the field; once the dialog is up, `inside` works it from the keyboard.
    void lookUpFrom(QWidget *field, const std::function<void()> &inside)
    {
        QApplication::setActiveWindow(form);
        field->setFocus(Qt::OtherFocusReason);
        bool reached = false;
        QTimer poll;
        poll.setInterval(5);
        // keyClick below does not return while the modal dialog runs, so the work inside it has to
        // come from this timer, which the dialog's own event loop keeps firing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Shown and holding the focus: on a loaded machine the focus comes a little later.
            if (QApplication::activeModalWidget() != Captura || !Captura->isVisible() ||
                !Captura->isAncestorOf(QApplication::focusWidget()))
                return;
            // Stopped before the callback, whose key presses may run events and would otherwise
            // let the timer start it a second time.
            poll.stop();
            reached = true;
            inside();
            // A callback may leave the dialog open, as one that only counts rows does; closing it
            // here lets keyClick return.
            if (Captura->isVisible()) Captura->reject();
        });
        poll.start();
        QTest::keyClick(field, Qt::Key_F4);
        EXPECT_TRUE(reached);
    }
    // Keys go to whatever holds the focus at that moment, so a Tab sent earlier decides where the
    // following text lands.
    static void keys(const char *text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
    static QString current(const char *field)
    {
        return Captura->CdsTmp->FieldByName(QString::fromLatin1(field))->AsString();
    }

    std::unique_ptr<testdb::TestDatabase> db;
    Session session;
    TFrmNmMovto *form = nullptr;
    QStringList messages;
};

TEST_P(WindowLookup, AnAccountChosenFromTheKeyboardLandsInTheNewMovement)
{
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    lookUpFrom(form->DBEdtcod_cuen, [] {
        EXPECT_EQ(Captura->windowTitle(), QStringLiteral(" Lista de Cuentas"));
        EXPECT_EQ(QApplication::focusWidget(), Captura->edtBusqueda);
        key(Qt::Key_Tab, Qt::ShiftModifier); // to the field chooser
        key(Qt::Key_Down);                   // the account name
        key(Qt::Key_Tab);                    // back to the search box
        // The search now runs on the name, so lower-case auxilio finds Auxilio de transporte, code
        // 510527.
        keys("auxilio");
        EXPECT_EQ(current("cod_cuen"), QStringLiteral("510527"));
        key(Qt::Key_Return);
    });
    SClientDataSet *movto = DtmNmMovto->QryNmMovto;
    EXPECT_EQ(movto->state(), TDataSet::State::dsInsert);
    EXPECT_EQ(movto->FieldByName("cod_cuen")->AsString(), QStringLiteral("510527"));
    EXPECT_EQ(form->DBEdtcod_cuen->text(), QStringLiteral("510527"));
    EXPECT_EQ(form->DBEDtfNmbCuentas->text(), QStringLiteral("Auxilio de transporte"));
    EXPECT_EQ(form->focusWidget(), form->DBEdtcod_cuen);

    // A code begun in the field opens the list on it; Escape leaves the record alone.
    QString opened;
    QApplication::setActiveWindow(form);
    // Selecting the whole text makes the typed digits replace 510527 rather than join it.
    form->DBEdtcod_cuen->selectAll();
    keys("51053");
    lookUpFrom(form->DBEdtcod_cuen, [&] {
        opened = current("cod_cuen");
        key(Qt::Key_Escape);
    });
    EXPECT_EQ(opened, QStringLiteral("510530"));
    // The typed 51053 stayed in the edit box only; the record still holds the code chosen before.
    EXPECT_EQ(movto->FieldByName("cod_cuen")->AsString(), QStringLiteral("510527"));
    EXPECT_EQ(movto->state(), TDataSet::State::dsInsert);

    // Typed text that is not a code yet is replaced by the chosen one.
    lookUpFrom(form->DBEdtcod_cuen, [] {
        // The box still reads 51053, so the list opens on 510530 again and one step down is
        // 510533.
        key(Qt::Key_Down);
        key(Qt::Key_Return);
    });
    EXPECT_EQ(movto->FieldByName("cod_cuen")->AsString(), QStringLiteral("510533"));
    EXPECT_EQ(form->DBEdtcod_cuen->text(), QStringLiteral("510533"));
    EXPECT_EQ(messages, QStringList());
    movto->Cancel();
}

TEST_P(WindowLookup, AChoiceOnAMovementBeingBrowsedPutsItIntoEditAndIsWritten)
{
    SClientDataSet *movto = DtmNmMovto->QryNmMovto;
    ASSERT_EQ(movto->state(), TDataSet::State::dsBrowse);
    const QString before = movto->FieldByName("cod_cuen")->AsString();
    // Escape: nothing chosen, the movement is left browsed as it was.
    lookUpFrom(form->DBEdtcod_cuen, [] { key(Qt::Key_Escape); });
    EXPECT_EQ(movto->state(), TDataSet::State::dsBrowse);
    EXPECT_EQ(movto->FieldByName("cod_cuen")->AsString(), before);

    QString chosen;
    lookUpFrom(form->DBEdtcod_cuen, [&] {
        // No detour to the field chooser this time: the search starts on the code, so the digits
        // find the account at once.
        keys("510527");
        chosen = current("cod_cuen");
        key(Qt::Key_Return);
    });
    EXPECT_EQ(chosen, QStringLiteral("510527"));
    // The test never calls Edit; the choice itself moved the dataset from browse to edit.
    EXPECT_EQ(movto->state(), TDataSet::State::dsEdit);
    EXPECT_EQ(movto->FieldByName("cod_cuen")->AsString(), QStringLiteral("510527"));
    EXPECT_EQ(form->DBEDtfNmbCuentas->text(), QStringLiteral("Auxilio de transporte"));
    EXPECT_EQ(messages, QStringList());
    movto->Cancel();
}

TEST_P(WindowLookup, ALookupWithNoMovementToWriteIntoSaysSo)
{
    SClientDataSet *movto = DtmNmMovto->QryNmMovto;
    // A condition that no row meets empties the query, leaving no current movement.
    form->VSDBQbeFrm->setSessionCondition(QStringLiteral("AND 1=0"));
    form->VSDBQbeFrm->Ejecutar();
    ASSERT_TRUE(movto->IsEmpty());
    QApplication::setActiveWindow(form);
    form->DBEdtcod_cuen->setFocus(Qt::OtherFocusReason);
    // Pressed directly, not through lookUpFrom, which counts a dialog that never opens as a
    // failure.
    QTest::keyClick(form->DBEdtcod_cuen, Qt::Key_F4);
    EXPECT_FALSE(Captura->isVisible());
    EXPECT_EQ(messages, QStringList({"No hay ningún movimiento en el que escribir el código "
                                     "elegido: agregue uno primero."}));
    EXPECT_EQ(movto->state(), TDataSet::State::dsBrowse);
}

// In its designed size (721 x 409, as the dialog is made), every column title shows whole and
// the names use the grid's width: a name is cut only when the columns fill the grid.
TEST_P(WindowLookup, TitlesShowWholeAndNamesUseTheGridsWidth)
{
    for (QWidget *field : {static_cast<QWidget *>(form->DBEdtcod_ccos),
                           static_cast<QWidget *>(form->DBEdtcod_cuen)}) {
        SCOPED_TRACE(field->objectName().toStdString());
        lookUpFrom(field, [] {
            EXPECT_EQ(Captura->size(), QSize(721, 409));
            TVorlixDBgrid *grid = Captura->DBGrid1;
            QHeaderView *titles = grid->horizontalHeader();
            const QAbstractItemModel *rows = grid->model();
            int used = 0;
            for (int c = 0; c < rows->columnCount(); ++c) {
                const QString title = rows->headerData(c, Qt::Horizontal).toString();
                // The title's text width plus 8 pixels has to fit its column.
                EXPECT_GE(grid->columnWidth(c), titles->fontMetrics().horizontalAdvance(title) + 8)
                    << title.toStdString();
                used += grid->columnWidth(c);
            }
            int cut = 0, widest = 0;
            for (int r = 0; r < rows->rowCount(); ++r) {
                const QString name = rows->index(r, 1).data().toString();
                const int need = grid->fontMetrics().horizontalAdvance(name) + 8;
                widest = std::max(widest, need);
                if (need > grid->columnWidth(1)) ++cut;
            }
            // With a name cut, the columns together must reach the viewport's width less one
            // pixel: in a viewport of 690, a total of 600 fails and 689 passes. With none cut,
            // spare width is allowed.
            if (cut > 0) {
                EXPECT_GE(used, grid->viewport()->width() - 1);
            }
        });
    }
}

TEST_P(WindowLookup, TheLevelButtonListsTheTreeLevelOfTheCompany)
{
    ASSERT_TRUE(form->VPField1->isEnabled());
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    QString name, node;
    lookUpFrom(form->DBEdtcod_niv1, [&] {
        EXPECT_EQ(Captura->windowTitle(), QStringLiteral("Lista de Nivel 2"));
        EXPECT_EQ(Captura->CdsTmp->RecordCount(), 4);
        // Moves off the first row, so the values compared below belong to a row that was really
        // chosen.
        key(Qt::Key_Down);
        name = current("nom_nive");
        node = current("rmt_aniv");
        key(Qt::Key_Return);
    });
    // The company reads cod_niv1 as a node of the tree, so the node is what the lookup takes.
    EXPECT_EQ(form->VPField1->Variables.lines(), QStringList({"rmt_aniv"}));
    // The tree's identifier is bound, apart from the statement's text.
    EXPECT_EQ(form->VPField1->SQL.lines().at(4), QStringLiteral("  and a.ide_arbo = :IDEARBO"));
    // The parameter keeps its value after the dialog closes, so it can still be read here.
    EXPECT_EQ(Captura->CdsTmp->ParamByName("IDEARBO").Value(), QVariant(QStringLiteral("OR")));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(DtmNmMovto->QryNmMovto->FieldByName("cod_niv1")->AsString(), node);
    EXPECT_EQ(form->DBEdit1->text(), name);
    EXPECT_EQ(messages, QStringList());
    DtmNmMovto->QryNmMovto->Cancel();

    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand on the next line.
    form->cmbEmpresa->setCurrentIndex(form->cmbEmpresa->findData(3));
    emit form->cmbEmpresa->activated(form->cmbEmpresa->currentIndex());
    EXPECT_FALSE(form->VPField1->isEnabled());
    EXPECT_TRUE(form->VPFNmCtaco->isEnabled());
    form->DBEdtcod_niv1->setEnabled(true); // even so, F4 does not open a disabled lookup
    QTest::keyClick(form->DBEdtcod_niv1, Qt::Key_F4);
    EXPECT_FALSE(Captura->isVisible());
}

TEST_P(WindowLookup, TheCodeListsAreTheCompanysOwn)
{
    // The handler that writes the statement is called directly; no dialog is needed to read its
    // text.
    form->VPFGnCcostAssignSQL(form->VPFGnCcost);
    EXPECT_EQ(form->VPFGnCcost->SQL.lines(),
              QStringList({"select cod_ccos, nom_ccos", "from gn_ccost",
                           "where cod_empr = :CODEMPR"}));
    form->VPFNmUnestAssignSQL(form->VPFNmUnest);
    EXPECT_EQ(form->VPFNmUnest->SQL.lines(),
              QStringList({"select cod_unes, nom_unes", "from nm_unest",
                           "where cod_empr = :CODEMPR"}));
    form->cmbEmpresa->setCurrentIndex(form->cmbEmpresa->findData(3));
    emit form->cmbEmpresa->activated(form->cmbEmpresa->currentIndex());
    // Starts at a value no count can give, so a callback that never ran cannot pass.
    int rows = -1;
    lookUpFrom(form->DBEdtcod_cuen, [&] { rows = Captura->CdsTmp->RecordCount(); });
    EXPECT_EQ(form->VPFNmCtaco->SQL.lines().at(2), QStringLiteral("where cod_empr = :CODEMPR"));
    EXPECT_EQ(Captura->CdsTmp->ParamByName("CODEMPR").Value().toInt(), 3);
    EXPECT_EQ(rows, db->scalar("SELECT COUNT(*) FROM nm_ctaco WHERE cod_empr = 3").toInt());
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowLookup, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
