// The movement window over the demo database, driven with key and mouse input, on both engines.
#include "data/MovementColumns.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/form/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace vxl;

namespace
{

// Drives the movement window through its controls, navigator and grid, then compares what the
// controls show, the state of the dataset and the rows the server holds. The texts of messages and
// questions gather in lists, which a test clears before a step whose words it checks; the replies
// to questions are set in advance through answer and choice. Changes made straight in the database
// stand for another user or for an administrator, and the window has to refresh, post or change
// company before it meets them. Edits that are not meant to be kept are cancelled before the next
// step.
TEST_P(Window, LaysOutTheControlsOfTheMovementWindow)
{
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Movimiento Contable"));
    const struct {
        QLabel *label;
        const char *caption;
        QWidget *buddy;
    } labels[] = {{form->Label1, "Fecha Proceso", form->DBEdtfec_proc},
                  {form->Lblcod_cuen, "Cuenta", form->DBEdtcod_cuen},
                  {form->Label2, "Nombre Cuenta", form->DBEDtfNmbCuentas},
                  {form->Lblcod_ccos, "Centro Costo", form->DBEdtcod_ccos},
                  {form->Label3, "Nombre Centro Costo", form->DBEDtfNmbCcos},
                  {form->Label9, "Detalle", form->DBEdtdes_deta},
                  {form->Lblnit_terc, "Nit Tercero", form->DBEdtnit_terc},
                  {form->Lblcod_conc, "Concepto", form->DBEdtcod_conc},
                  {form->Label6, "Nivel 1", form->DBEdtcod_niv1},
                  {form->Lblcod_unes, "Unidad", form->DBEdtcod_unes},
                  {form->Label4, "Nombre Unidad", form->DBEDtfNmbUnidades},
                  {form->Label8, "Valor", form->DBEdtval_tran}};
    for (const auto &l : labels) {
        EXPECT_EQ(l.label->text(), QString::fromUtf8(l.caption));
        EXPECT_EQ(l.label->buddy(), l.buddy) << l.caption;
    }
    // The grid's columns are the description's; those of the window's design keep their order
    // among them.
    QStringList columns = form->DBGFrm->columns();
    // The full list has to match the description exactly, so a column added there needs no change
    // in this test.
    EXPECT_EQ(columns, MovementColumns::gridColumns());
    const QStringList designed =
        QStringLiteral(
            "fec_proc,cod_conc,DtfNmbConcepto,cod_cuen,DtfNmbCuentas,cod_ccos,DtfNmbCcos,cod_unes,"
            "DtfNmbUnidades,cod_niv1,DtfNmbNivel1,tip_apli,nit_terc,val_tran,nat_tran,des_deta")
            .split(u',');
    // Dropping the columns outside the design leaves the rest in their order: a new column between
    // two designed ones passes, while two designed ones swapped fail.
    columns.removeIf([&](const QString &c) { return !designed.contains(c); });
    EXPECT_EQ(columns, designed);
    EXPECT_EQ(form->DBRdGrptip_apli->Items(),
              QStringList({"Nómina", "Parafiscal", "Provision", "Seguridad Social", "Otros"}));
    // Values run parallel to Items: choosing index 1, Parafiscal, stores A. The tests that set the
    // item index rely on this order.
    EXPECT_EQ(form->DBRdGrptip_apli->Values(), QStringList({"N", "A", "P", "S", "O"}));
    EXPECT_EQ(form->DBRdGrpnat_tran->Items(), QStringList({"Débito", "Crédito"}));
    EXPECT_EQ(form->NBConceptos->Pages(),
              QStringList({"Nomina", "Parafiscal", "Seguridad Social"}));
    EXPECT_EQ(form->GroupBox2->title(), QStringLiteral("  Detalle  "));
    EXPECT_EQ(form->VPFNmCtaco->toolTip(), QStringLiteral("Lupa de Ayuda Cuentas"));
    EXPECT_EQ(form->VPFNmCtaco->Titulo, QStringLiteral(" Lista de Cuentas"));
    EXPECT_EQ(form->VsFecha1->toolTip(), QStringLiteral("Fecha"));

    // Tab order of the detail area.
    QStringList order;
    QWidget *w = form->DBEdtfec_proc;
    for (int i = 0; i < 8; ++i) {
        order << w->objectName();
        // The step comes before the test so that the current control is left behind, then widgets
        // that Tab does not reach or that are disabled are passed over. The focus chain is a ring,
        // so the walk ends at the latest back on the starting control.
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled());
    }
    EXPECT_EQ(order,
              QStringList({"DBEdtfec_proc", "DBEdtcod_cuen", "DBEDtfNmbCuentas", "DBEdtcod_ccos",
                           "DBEDtfNmbCcos", "DBEdtdes_deta", "DBEdtnit_terc", "DBEdtcod_conc"}));
}

TEST_P(Window, KeyboardRule)
{
    // Plain letters go up while accented ones and the eñe stay as typed: "ñandú é" gives "ñANDú
    // é", which a general conversion to upper case would not.
    const struct {
        const char *name;
        QWidget *control;
        QString typed;
        QString expected;
    } cases[] = {
        {"lower_case_letter_goes_up", form->DBEdtdes_deta, "ajuste z", "AJUSTE Z"},
        {"accents_and_enye_stay", form->DBEdtdes_deta, "ñandú é", "ñANDú é"},
        {"digits_and_signs_stay", form->DBEdtdes_deta, "a-1.5/b", "A-1.5/B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cast is not checked at run time, so a control added to the table has to be a line
        // edit.
        auto *edit = static_cast<QLineEdit *>(c.control);
        focus(edit);
        edit->clear();
        keys(edit, c.typed);
        EXPECT_EQ(edit->text(), c.expected);
    }
    // Drops what the typing did to the current record before the focus moves below.
    m->QryNmMovto->Cancel();

    // Enter outside the grid moves to the next control and types nothing.
    focus(form->DBEdtfec_proc);
    QTest::keyClick(form->DBEdtfec_proc, Qt::Key_Return);
    EXPECT_TRUE(form->DBEdtcod_cuen->hasFocus());

    // Enter in the grid: next column, and from the last back to column 0, focus staying.
    focus(form->DBGFrm);
    form->DBGFrm->setSelectedIndex(3);
    QTest::keyClick(form->DBGFrm, Qt::Key_Return);
    EXPECT_EQ(form->DBGFrm->SelectedIndex(), 4);
    form->DBGFrm->setSelectedIndex(15);
    QTest::keyClick(form->DBGFrm, Qt::Key_Return);
    EXPECT_EQ(form->DBGFrm->SelectedIndex(), 0);
    EXPECT_TRUE(form->DBGFrm->hasFocus());

    // Enter in a cell being edited writes it and moves on; the grid keeps its place and focus
    // through the edit and the post.
    SClientDataSet *q = m->QryNmMovto;
    // The last record is used because its row is not the first: a grid that went back to the top
    // during the edit would show in the row number.
    q->Last();
    const int row = form->DBGFrm->currentIndex().row();
    // The position is looked up by name and is -1 when the column is absent, which the next line
    // stops on.
    const int detail = form->DBGFrm->columns().indexOf(QStringLiteral("des_deta"));
    ASSERT_GE(detail, 0);
    form->DBGFrm->setSelectedIndex(detail);
    form->DBGFrm->edit(form->DBGFrm->currentIndex());
    QWidget *editor = QApplication::focusWidget();
    // The editor has to be a child of the grid holding the focus. Were it null or the grid itself,
    // the cast below would be wrong.
    ASSERT_TRUE(editor && editor != form->DBGFrm && form->DBGFrm->isAncestorOf(editor));
    // With the old text selected, the typed text replaces it instead of being added to it.
    static_cast<QLineEdit *>(editor)->selectAll();
    QTest::keyClicks(editor, "nota");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(form->DBGFrm->SelectedIndex(), 0) << "the last column wraps to the first";
    EXPECT_EQ(form->DBGFrm->currentIndex().row(), row);
    EXPECT_TRUE(form->DBGFrm->hasFocus());
    // Enter hands the cell's text to the record but does not post it, so the dataset is still
    // editing and the Cancel below can take it back.
    EXPECT_EQ(q->state(), TDataSet::State::dsEdit);
    // The keyboard rule holds inside the grid's editor too: "nota" arrives in capitals.
    EXPECT_EQ(q->FieldByName("des_deta")->AsString(), QStringLiteral("NOTA"));
    q->Cancel();
    EXPECT_EQ(form->DBGFrm->SelectedIndex(), 0);
    EXPECT_EQ(form->DBGFrm->currentIndex().row(), row);

    QChar key = u'a';
    QObject notAForm;
    try {
        // The handler turns its sender into a form with a checked cast, so a plain object has to
        // raise the cast error instead of being used as one.
        form->FormKeyPress(&notAForm, key);
        ADD_FAILURE() << "no cast error";
    } catch (const EInvalidCast &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Conversión de tipo no válida."));
    }
}

TEST_P(Window, NotebookPageFollowsTheApplicationType)
{
    SClientDataSet *q = m->QryNmMovto;
    SClientDataSet *paraf = m->QryNmParaf;
    // Two neighbouring records of type P.
    QStringList types;
    // Goes through the whole query once and keeps the types in row order, so the position in the
    // list tells the record number.
    for (q->First(); !q->Eof(); q->Next())
        types << q->FieldByName("tip_apli")->AsString();
    int pair = -1;
    for (int i = 0; i + 1 < types.size() && pair < 0; ++i)
        if (types[i] == u"P" && types[i + 1] == u"P") pair = i;
    ASSERT_GE(pair, 0);
    // Record numbers start at 1 and the list at 0, so a pair found at position 4 begins at record
    // 5.
    q->setRecNo(pair + 1);
    EXPECT_EQ(form->NBConceptos->PageIndex(), 1);
    EXPECT_EQ(paraf->Filter(), QStringLiteral("IND_PROV = 'P'"));
    EXPECT_TRUE(paraf->Filtered());
    EXPECT_EQ(TFrmNmMovto::tipoAplicacionRecordada(), QStringLiteral("P"));

    // Another record of the same type applies nothing again.
    form->NBConceptos->setPageIndex(0);
    // The page was set to 0 by hand just before. If moving to a second P applied the type again,
    // the page would turn back to 1.
    q->Next();
    EXPECT_EQ(form->NBConceptos->PageIndex(), 0);

    ASSERT_TRUE(q->Locate("tip_apli", "N"));
    EXPECT_EQ(form->NBConceptos->PageIndex(), 0);
    EXPECT_EQ(paraf->Filter(), QStringLiteral("IND_PROV = 'P'")); // unchanged for N
    ASSERT_TRUE(q->Locate("tip_apli", "O"));
    // Type O has no page or filter of its own, so both stay as the earlier records left them.
    EXPECT_EQ(form->NBConceptos->PageIndex(), 0); // O keeps page and filter
    EXPECT_EQ(paraf->Filter(), QStringLiteral("IND_PROV = 'P'"));
    // O is remembered although it applied nothing, since the comparison is with the type of the
    // last record, not with the last page shown.
    EXPECT_EQ(TFrmNmMovto::tipoAplicacionRecordada(), QStringLiteral("O"));
    ASSERT_TRUE(q->Locate("tip_apli", "S"));
    EXPECT_EQ(form->NBConceptos->PageIndex(), 2);

    // Editing (not inserting): the radio group changes no page.
    q->Edit();
    form->DBRdGrptip_apli->setItemIndex(1);
    EXPECT_EQ(m->QryNmMovtotip_apli->AsString(), QStringLiteral("A"));
    // The field has taken A, yet the page is still the one that type S brought: while an existing
    // record is edited, the choice changes the value alone.
    EXPECT_EQ(form->NBConceptos->PageIndex(), 2);
    q->Cancel();

    // Inserting: it does, and the remembered type stays.
    const QString remembered = TFrmNmMovto::tipoAplicacionRecordada();
    q->Append();
    form->DBRdGrptip_apli->setItemIndex(1);
    // In a new record the same choice turns the page and filters by A.
    EXPECT_EQ(form->NBConceptos->PageIndex(), 1);
    EXPECT_EQ(paraf->Filter(), QStringLiteral("IND_PROV = 'A'"));
    form->DBRdGrptip_apli->setItemIndex(4); // Otros: nothing
    EXPECT_EQ(form->NBConceptos->PageIndex(), 1);
    // The choice made while inserting is not remembered; it would otherwise alter the comparison
    // made when the next record is reached.
    EXPECT_EQ(TFrmNmMovto::tipoAplicacionRecordada(), remembered);
    q->Cancel();
}

TEST_P(Window, RowsAndLevelControlsFollowTheCompany)
{
    // With the rows all brought in, the count compared is of rows held here and not of some still
    // waiting on the server.
    m->QryNmMovto->FetchAll();
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"));
    EXPECT_TRUE(form->DBEdtcod_niv1->isEnabled());
    EXPECT_TRUE(form->DBEdit1->isEnabled());
    chooseCompany(3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The application's Tag carries the number of the current company.
    EXPECT_EQ(Application()->Tag(), 3);
    m->QryNmMovto->FetchAll();
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 3"));
    // The count alone could agree by chance, so the company of each row is checked as well.
    for (m->QryNmMovto->First(); !m->QryNmMovto->Eof(); m->QryNmMovto->Next())
        ASSERT_EQ(m->QryNmMovtocod_empr->AsInteger(), 3);
    EXPECT_FALSE(form->DBEdtcod_niv1->isEnabled());
    EXPECT_FALSE(form->DBEdit1->isEnabled());
    EXPECT_FALSE(form->VPField1->isEnabled());
    EXPECT_EQ(m->QryGnEmpre->FieldByName("NOM_EMPR")->AsString(),
              QStringLiteral("Técnicos Asociados de Bogotá S.A.S."));

    // A company without imputation parameters cannot be entered.
    chooseCompany(2);
    EXPECT_EQ(messages, QStringList({"No Hay Registros De Parámetros de Imputación Contable."}));
    // A refused change has to leave no trace: the tag, the company list, the rows and the
    // imputation parameters are each checked to be company 3's still.
    EXPECT_EQ(Application()->Tag(), 3);
    EXPECT_EQ(form->cmbEmpresa->currentData().toInt(), 3);
    m->QryNmMovto->FetchAll();
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 3"));
    EXPECT_EQ(m->QryNmParIC->FieldByName("COD_EMPR")->AsInteger(), 3);
}

TEST_P(Window, AMovementTypedInIsStampedPostedAndOnTheServer)
{
    // Counted before the insert, so that the last check shows one row more whatever the demo data
    // holds.
    const int before = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    // The test stops here if no new record was opened, because the typing below would otherwise
    // change an existing movement.
    ASSERT_EQ(m->QryNmMovto->state(), TDataSet::State::dsInsert);
    type(form->DBEdtfec_proc, "15/12/2026");
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtnit_terc, "79845123");
    // The comma is the decimal sign: this text has to reach the server as 1234567.25.
    type(form->DBEdtval_tran, "1234567,25");
    type(form->DBEdtdes_deta, "prueba de captura");
    form->DBRdGrpnat_tran->setItemIndex(0);
    // Leaving the last control hands its text to the record; by then the account's name has been
    // looked up from its code.
    focus(form->DBEdtcod_conc);
    EXPECT_EQ(form->DBEDtfNmbCuentas->text(), QStringLiteral("Sueldos"));
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // A post in this window also applies: no change may be left pending once it is done.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);

    QSqlQuery q(db->direct());
    // The row is searched for in capitals, as the keyboard rule changed the text while it was
    // typed.
    ASSERT_TRUE(
        q.exec("SELECT cod_empr, act_usua, act_esta, val_tran, nat_tran, des_deta, fec_proc "
               "FROM nm_movto WHERE des_deta = 'PRUEBA DE CAPTURA'"));
    ASSERT_TRUE(q.next());
    // Company, user and status were not typed by the test; they are put in the record on its way
    // to the server.
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ADMIN"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("A"));
    // A quarter is exact in binary, so the amounts can be compared without a tolerance.
    EXPECT_EQ(q.value(3).toDouble(), 1234567.25);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("D"));
    // The comparison stops at the day, so the way each engine writes the time does not matter.
    EXPECT_TRUE(q.value(6).toString().startsWith(QStringLiteral("2026-12-15")));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), before + 1);
}

TEST_P(Window, AMovementOfAClosedPeriodIsRefusedAsTheUserReachesForIt)
{
    // Closes company 1 up to and including 31 January 2026, straight in the database, which is why
    // the window is refreshed before it has to know of it.
    db->exec("INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2026-01-31 "
             "00:00:00', 'ADMIN')");
    form->VNvgdrFrm->click(TVNavegador::nbRefresh);
    const QStringList refused{msg::closedPeriod().arg(1).arg("31/01/2026")};
    SClientDataSet *q = m->QryNmMovto;
    q->First();
    // The refusals below mean something only if the first row lies in the closed period, so the
    // test stops when the demo data no longer puts one there.
    ASSERT_LE(q->FieldByName("fec_proc")->AsDateTime().date(), QDate(2026, 1, 31));
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");

    form->VNvgdrFrm->click(TVNavegador::nbEdit);
    EXPECT_EQ(messages, refused);
    // The refusal comes at the click, before anything is typed, and the record does not enter
    // editing.
    EXPECT_EQ(q->state(), TDataSet::State::dsBrowse);
    messages.clear();
    form->VNvgdrFrm->click(TVNavegador::nbDelete);
    EXPECT_EQ(messages, refused);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), rows);
    messages.clear();
    // A new one dated in the closed period is refused at its post, and stays to be corrected.
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtfec_proc, "15/01/2026");
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtnit_terc, "79845123");
    type(form->DBEdtval_tran, "100");
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_EQ(messages, refused);
    // The record stays open with its values, so that correcting the date is enough for the next
    // post; closing it would lose the typing.
    EXPECT_EQ(q->state(), TDataSet::State::dsInsert);
    messages.clear();
    focus(form->DBEdtfec_proc);
    form->DBEdtfec_proc->selectAll();
    // 15 February is after the closing date, and the rest of the record is posted as it was first
    // typed.
    keys(form->DBEdtfec_proc, "15/02/2026");
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), rows + 1);

    // With an exception for this user and those days, the movement may be corrected.
    db->exec(QStringLiteral("INSERT INTO nm_cierx (cod_empr, cod_usua, fec_desd, fec_hast, "
                            "fec_venc, des_moti, usu_otor) VALUES (1, 'ADMIN', '2026-01-01 "
                            "00:00:00', '2026-01-31 00:00:00', '%1', 'Corrección', 'ADMIN')")
                 .arg(QDateTime::currentDateTime().addSecs(3600).toString("yyyy-MM-dd HH:mm:ss")));
    // The exception covers 1 to 31 January and lapses an hour from now, so it is in force for the
    // whole test. It is read with this refresh.
    form->VNvgdrFrm->click(TVNavegador::nbRefresh);
    q->First();
    form->VNvgdrFrm->click(TVNavegador::nbEdit);
    EXPECT_EQ(q->state(), TDataSet::State::dsEdit);
    focus(form->DBEdtdes_deta);
    form->DBEdtdes_deta->selectAll();
    keys(form->DBEdtdes_deta, "corregido con permiso");
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The same first row that was refused above now takes the correction, found by its text in
    // capitals.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'CORREGIDO CON PERMISO'"), 1);
}

TEST_P(Window, UnknownAccountAndMissingThirdPartyAreRefused)
{
    form->VNvgdrFrm->click(TVNavegador::nbEdit);
    type(form->DBEdtcod_cuen, "");
    form->DBEdtcod_cuen->clear();
    keys(form->DBEdtcod_cuen, "999999");
    // Leaving the field is what has the code checked. The pending events are then run, as the
    // focus is expected to end on the code and not on the detail.
    form->DBEdtdes_deta->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(messages, QStringList({"La Cuenta [999999] ... No Existe."}));
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsEdit);
    // The unknown code does not get into the record, while the control keeps it on screen for the
    // user to correct.
    EXPECT_NE(m->QryNmMovtocod_cuen->AsString(), QStringLiteral("999999"));
    EXPECT_TRUE(form->DBEdtcod_cuen->hasFocus()); // back to the code to correct it
    EXPECT_EQ(form->DBEdtcod_cuen->text(), QStringLiteral("999999"));
    m->QryNmMovto->Cancel();

    messages.clear();
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtval_tran, "10");
    // Moves off the amount so that its text is in the record before the post; the third party is
    // then the one value lacking.
    focus(form->DBEdtdes_deta);
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_EQ(messages, QStringList({"El campo 'Nit Tercero' debe tener un valor."}));
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsInsert);
    m->QryNmMovto->Cancel();
}

TEST_P(Window, APostNamesEveryEmptyRequiredFieldAtOnceAndFocusesTheFirst)
{
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    // Typing a detail makes the record a changed one, which a post has to check. One left
    // untouched is dropped without a word, as the end of this test shows.
    type(form->DBEdtdes_deta, "sin datos");
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    // One message lists the empty fields by their captions, with commas and "y" before the last; a
    // single field gets the singular wording further down.
    EXPECT_EQ(messages, QStringList({"Los campos 'Cuenta Contable', 'Nit Tercero' y 'Valor "
                                     "Transacción' deben tener un valor."}));
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsInsert);
    // The account is the first field of the message, so it receives the focus although the user
    // was in the detail.
    EXPECT_TRUE(form->DBEdtcod_cuen->hasFocus());

    // Once the first is given, the next attempt names what is still missing.
    messages.clear();
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtval_tran, "10");
    focus(form->DBEdtdes_deta);
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_EQ(messages, QStringList({"El campo 'Nit Tercero' debe tener un valor."}));
    EXPECT_TRUE(form->DBEdtnit_terc->hasFocus());
    m->QryNmMovto->Cancel();

    // Leaving the new record for another row of the grid posts it too: the same words.
    messages.clear();
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtdes_deta, "otra");
    focus(form->DBGFrm);
    // Choosing another row makes the dataset post the new record first. The refusal has to hold
    // the dataset on it, or the typing would be lost.
    form->DBGFrm->setCurrentIndex(form->DBGFrm->model()->index(3, 0));
    EXPECT_EQ(messages, QStringList({"Los campos 'Cuenta Contable', 'Nit Tercero' y 'Valor "
                                     "Transacción' deben tener un valor."}));
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsInsert);
    m->QryNmMovto->Cancel();
    // A new record left untouched is simply dropped.
    messages.clear();
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    // Asking for browse mode posts a changed record and cancels an unchanged one. This one is
    // unchanged, so its empty required fields raise no message.
    m->QryNmMovto->CheckBrowseMode();
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsBrowse);
    EXPECT_EQ(messages, QStringList());
}

TEST_P(Window, ADateIsReadAsAccountantsTypeItAndARefusalSaysHowToWriteOne)
{
    // A date typed without a year takes the current one, so the expected value has to be worked
    // out when the test runs.
    const int year = QDate::currentDate().year();
    form->VNvgdrFrm->click(TVNavegador::nbEdit);
    // The day comes before the month whatever the separator: "3.2.2026" is 3 February. A year of
    // two digits, 26, is read as 2026, and eight digits need no separator.
    const struct {
        const char *typed;
        QDate date;
    } cases[] = {{"15/1/26", QDate(2026, 1, 15)},
                 {"15012026", QDate(2026, 1, 15)},
                 {"15-01-2026", QDate(2026, 1, 15)},
                 {"3.2.2026", QDate(2026, 2, 3)},
                 {"1/2", QDate(year, 2, 1)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        focus(form->DBEdtfec_proc);
        form->DBEdtfec_proc->clear();
        keys(form->DBEdtfec_proc, QString::fromLatin1(c.typed));
        focus(form->DBEdtcod_cuen);
        EXPECT_EQ(m->QryNmMovto->FieldByName("fec_proc")->AsDateTime().date(), c.date);
        // However it was typed, the control shows the date in full once left: "15/1/26" becomes
        // 15/01/2026.
        EXPECT_EQ(form->DBEdtfec_proc->text(), c.date.toString(QStringLiteral("dd/MM/yyyy")));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    focus(form->DBEdtfec_proc);
    form->DBEdtfec_proc->clear();
    keys(form->DBEdtfec_proc, QStringLiteral("31/02/2026"));
    form->DBEdtcod_cuen->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(messages, QStringList({"'31/02/2026' no es una fecha válida para el campo 'Fecha "
                                     "Proceso': escríbala dd/mm/aaaa, por ejemplo 15/01/2026."}));
    // The field keeps the value of the last good case, 1 February of this year. A case added at
    // the end of the table changes what is expected here.
    EXPECT_EQ(m->QryNmMovto->FieldByName("fec_proc")->AsDateTime().date(), QDate(year, 2, 1));
    m->QryNmMovto->Cancel();
}

TEST_P(Window, QueryByExampleBindsHostileValuesAndNarrowsRows)
{
    const int rows = m->QryNmMovto->RecordCount();
    // The first two values would change the statement if they were joined to its text; bound, they
    // are plain texts that no detail equals. The percent sign is asked for with "contiene", where
    // it has to count as a character: as a wildcard it would match any detail that is not null.
    for (const char *value : {"x' OR '1'='1", "'; DELETE FROM nm_movto; --", "%"}) {
        // Conditions add up, so those of the turn before are cleared; otherwise a count of 0 could
        // come from an earlier value.
        form->VSDBQbeFrm->Inicializar();
        form->VSDBQbeFrm->addCondition("des_deta", value[0] == '%' ? "contiene" : "=",
                                       QString::fromLatin1(value));
        form->VSDBQbeFrm->Ejecutar();
        EXPECT_EQ(m->QryNmMovto->RecordCount(), 0) << value;
    }
    // Field names and operators cannot be bound as values, so they are checked when the condition
    // is added, before any statement is built from them.
    EXPECT_THROW(form->VSDBQbeFrm->addCondition("cod_empr; DROP TABLE nm_movto", "=", 1),
                 Exception);
    EXPECT_THROW(form->VSDBQbeFrm->addCondition("des_deta", "= 1 OR 1 =", 1), Exception);
    form->VSDBQbeFrm->Inicializar();
    form->VSDBQbeFrm->addCondition("tip_apli", "=", "S");
    form->VSDBQbeFrm->Ejecutar();
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1 AND tip_apli = 'S'"));
    form->VSDBQbeFrm->Inicializar();
    form->VSDBQbeFrm->Ejecutar();
    EXPECT_EQ(m->QryNmMovto->RecordCount(), rows);
    // The demo data has 420 movements over its companies; the count shows that the DELETE in the
    // list was not run.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), 420);
}

TEST_P(Window, TotalsExportNotesDatesAndInformationKeys)
{
    // The server's own sums, rounded to whole cents, are the yardstick for the window's totals.
    // Integers compare exactly where sums of decimals might not.
    const auto sums = [&] {
        return qMakePair(
            db->scalar("SELECT CAST(ROUND(SUM(val_tran) * 100) AS BIGINT) FROM nm_movto WHERE "
                       "cod_empr = 1 AND nat_tran = 'D'")
                .toLongLong(),
            db->scalar("SELECT CAST(ROUND(SUM(val_tran) * 100) AS BIGINT) FROM nm_movto WHERE "
                       "cod_empr = 1 AND nat_tran = 'C'")
                .toLongLong());
    };
    const auto totals = [&] { return qMakePair(form->debitCents(), form->creditCents()); };
    // Most rows still wait on the server, yet the totals and the count are of them all; the
    // server works them out apart while the window is already shown.
    m->QryNmMovto->FetchOnDemand = false;
    // Waits up to 20 seconds for the totals while running the event loop in slices of 20 ms. A
    // plain sleep would keep the result from being delivered to the window.
    const auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (form->totalsPending() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(form->totalsPending());
    };
    settle();
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    // Fewer rows are held than exist, so a right count and right totals cannot have been added up
    // from the rows here.
    EXPECT_LT(m->QryNmMovto->HeldRecords(), rows);
    EXPECT_EQ(m->QryNmMovto->RecordCount(), rows);
    EXPECT_EQ(totals(), sums());
    EXPECT_TRUE(form->lblEstado->text().contains(QStringLiteral("1 de %1").arg(rows)))
        << form->lblEstado->text().toStdString();

    // Each post and delete moves them by that row alone, and they still agree once applied.
    SClientDataSet *q = m->QryNmMovto;
    q->First();
    q->Edit();
    // Amount and nature change together, so the old amount has to leave one sum and the new one
    // join the other: a debit of 100.00 turned into a credit of 110.05 takes 10000 from the debits
    // and adds 11005 to the credits.
    q->FieldByName("val_tran")->setAsFloat(q->FieldByName("val_tran")->AsFloat() + 10.05);
    q->FieldByName("nat_tran")
        ->setAsString(q->FieldByName("nat_tran")->AsString() == "D" ? "C" : "D");
    q->Post();
    EXPECT_EQ(totals(), sums());
    q->Next();
    q->Delete();
    EXPECT_EQ(totals(), sums());
    // The status line's count falls with the deletion, without a new query.
    EXPECT_TRUE(form->lblEstado->text().contains(QStringLiteral(" de %1").arg(rows - 1)));
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtfec_proc, "15/12/2026");
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtnit_terc, "79845123");
    type(form->DBEdtval_tran, "1234567,25");
    form->DBRdGrpnat_tran->setItemIndex(1);
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(totals(), sums());
    EXPECT_TRUE(form->lblEstado->text().contains(QStringLiteral(" de %1").arg(rows)));
    q->Locate("val_tran", 1234567.25);
    q->Delete(); // back to the rows the export below expects
    EXPECT_EQ(totals(), sums());

    // An amount without a nature is in neither column: the line says how much there is.
    EXPECT_EQ(form->unsignedCents(), 0);
    EXPECT_FALSE(form->lblTotales->text().contains(QStringLiteral("Sin naturaleza")));
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtfec_proc, "16/12/2026");
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtnit_terc, "79845123");
    type(form->DBEdtval_tran, "1500,75");
    form->VNvgdrFrm->click(TVNavegador::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // No nature was chosen for this record, so debits and credits stay as they were and its
    // 1500.75 shows as 150075 unsigned cents.
    EXPECT_EQ(totals(), sums());
    EXPECT_EQ(form->unsignedCents(), 150075);
    // The expected amount is formatted with the program's own function, so the test does not
    // depend on the separators in use.
    EXPECT_TRUE(form->lblTotales->text().endsWith(
        QStringLiteral("   Sin naturaleza %1").arg(formatFloat("#,##0.00", 1500.75))))
        << form->lblTotales->text().toStdString();
    // Read again, the server's sums say the same.
    form->VSDBQbeFrm->Inicializar();
    // Running the query without conditions has the server work the sums out afresh, which checks
    // the figures moved row by row. They arrive later, hence the wait.
    form->VSDBQbeFrm->Ejecutar();
    settle();
    EXPECT_EQ(form->unsignedCents(), 150075);
    q->Locate("val_tran", 1500.75);
    q->Delete();
    EXPECT_EQ(form->unsignedCents(), 0);
    EXPECT_FALSE(form->lblTotales->text().contains(QStringLiteral("Sin naturaleza")));

    QTemporaryDir dir;
    // Of the changes above, one deletion remains: the two inserted movements were deleted again.
    EXPECT_EQ(form->ExportTo(dir.filePath("m.csv")), rows - 1);
    QFile csv(dir.filePath("m.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The three bytes are the UTF-8 mark by which spreadsheets recognise the encoding. They are
    // cut off before the text is split.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines =
        QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The heading takes the place of the deleted movement: rows - 1 records plus one heading make
    // rows lines.
    EXPECT_EQ(lines.size(), rows);
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("Fecha Proceso;Concepto;Nombre Concepto;Cuenta Contable;Nombre Cuenta;")));
    EXPECT_EQ(form->ExportTo(dir.filePath("m.xlsx")), rows - 1);
    QFile xlsx(dir.filePath("m.xlsx"));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    const QByteArray book = xlsx.readAll();
    // A workbook is a ZIP archive, which begins with PK and keeps the names of its entries
    // readable, so a second sheet can be found without unpacking it.
    EXPECT_TRUE(book.startsWith("PK"));
    EXPECT_TRUE(book.contains("xl/worksheets/sheet2.xml"));

    m->QryNmMovto->First();
    // The chosen day goes straight into the current record, which is then cancelled so the change
    // is not kept.
    form->VsFecha1->choose(QDate(2026, 2, 14));
    EXPECT_EQ(m->QryNmMovtofec_proc->AsDateTime().date(), QDate(2026, 2, 14));
    m->QryNmMovto->Cancel();

    form->VNotas1->saveNote(QStringLiteral("Revisar con tesorería"));
    EXPECT_EQ(form->VNotas1->loadNote(), QStringLiteral("Revisar con tesorería"));
    // A second note takes the place of the first instead of being added to it.
    form->VNotas1->saveNote(QStringLiteral("Revisado"));
    EXPECT_EQ(form->VNotas1->loadNote(), QStringLiteral("Revisado"));

    QString shown;
    // Catches the help text in a variable instead of showing it, so the click can be checked.
    form->VInfoAyuda1->show = [&](const QString &t) { shown = t; };
    QTest::mouseClick(form->Lblcod_cuen, Qt::LeftButton);
    EXPECT_EQ(shown, QStringLiteral("Cuenta: programas/VNmCtaco"));

    // The paths are the server's answer for this session and company: moving through the rows
    // asks nothing again, choosing another company asks afresh.
    db->exec("UPDATE gn_progr SET pat_prog = 'nuevos/VNmCtaco' WHERE cod_prog = 'VNMCTACO'");
    m->QryNmMovto->Next();
    m->QryNmMovto->Next();
    QTest::mouseClick(form->Lblcod_cuen, Qt::LeftButton);
    // The path was changed in the database, yet the old one is shown, because the answer is kept
    // while the company stays the same.
    EXPECT_EQ(shown, QStringLiteral("Cuenta: programas/VNmCtaco"));
    chooseCompany(3);
    ASSERT_EQ(Application()->Tag(), 3);
    QTest::mouseClick(form->Lblcod_cuen, Qt::LeftButton);
    EXPECT_EQ(shown, QStringLiteral("Cuenta: nuevos/VNmCtaco"));
}

TEST_P(Window, DeletingAsksFirstAndApplies)
{
    const int before = sql("SELECT COUNT(*) FROM nm_movto");
    answer = false;
    form->VNvgdrFrm->click(TVNavegador::nbDelete);
    // The question has to be there before its text is read by position.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("¿Borra el movimiento del ")));
    // Answering no leaves the row on the server; the same click answered yes then removes exactly
    // one.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), before);
    answer = true;
    form->VNvgdrFrm->click(TVNavegador::nbDelete);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), before - 1);
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
}

TEST_P(Window, AFailedApplyStaysPendingUntilItGoesThrough)
{
    m->QryNmMovto->First();
    const QString detail = m->QryNmMovtodes_deta->AsString();
    // Stands for another user changing the same row after this window read it. The row is picked
    // by its detail and amount, and 17 significant digits are enough to write a double without
    // changing it.
    db->exec(QStringLiteral("UPDATE nm_movto SET des_deta = 'otro usuario' WHERE cod_empr = 1 AND "
                            "des_deta = '%1' AND val_tran = %2")
                 .arg(detail, QString::number(m->QryNmMovtoval_tran->AsFloat(), 'g', 17)));
    m->QryNmMovto->Edit();
    m->QryNmMovtodes_deta->setAsString("MIO");
    // Answers count from 0, so 2 is going back to edit. It has to be set before the post, which is
    // where the question is put.
    choice = 2; // the conflict's answers: mine, theirs, back to edit
    m->QryNmMovto->Post();
    // The conflict reaches the user as a question with a choice, and not also as an error message.
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(
        questions[0].startsWith(QStringLiteral("El registro que usted modificó lo modificó ")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("en el servidor «otro usuario»")));
    // Going back keeps the change pending: it is neither applied nor lost.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 1);

    // Closing with the change pending asks; going back keeps the window open.
    choice = 2;
    // The list still holds the question of the conflict, which would spoil the exact comparison
    // below.
    questions.clear();
    EXPECT_FALSE(form->close());
    EXPECT_EQ(questions, QStringList({"Al cerrar: hay 1 cambio sin aplicar. ¿Los aplica ahora, los "
                                      "descarta o vuelve?"}));
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 1);
    {
        // Embedded in a host window: closing the host asks the same.
        QWidget host;
        // As a child, the form is not the window being closed, so the host's closing has to reach
        // its check and be stopped by it.
        form->setParent(&host);
        host.show();
        questions.clear();
        EXPECT_FALSE(host.close());
        EXPECT_EQ(questions.size(), 1);
        // Taken out of the host before the host goes out of scope, as a Qt parent deletes its
        // children.
        form->setParent(nullptr);
    }
    form->DiscardChanges();
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    // The other user's text is still on the server: the failed apply wrote nothing over it, and
    // discarding touches this side alone.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'otro usuario'"), 1);
}

TEST_P(Window, TheSessionConditionNarrowsTheRowsAndCannotCarrySql)
{
    // The session goes in when the form is created, so a new condition needs a new form. From here
    // the test uses the global form and data module.
    delete FrmNmMovto;
    session.condition = QStringLiteral("AND tip_apli = 'S' AND val_tran > 1000");
    Application()->CreateForm(FrmNmMovto, session);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The session's condition is joined to the company's with AND: it can narrow the rows but
    // brings in none of another company.
    EXPECT_EQ(DtmNmMovto->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1 AND tip_apli = 'S' AND "
                  "val_tran > 1000"));
    delete FrmNmMovto;
    session.condition = QStringLiteral("AND 1 = 1; DELETE FROM nm_movto");
    // The exception is caught by hand because its text is checked too: it has to quote the
    // condition that was refused.
    try {
        Application()->CreateForm(FrmNmMovto, session);
        ADD_FAILURE() << "the condition was run";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral(
            "La condición de la sesión \"AND 1 = 1; DELETE FROM nm_movto\" no es válida")))
            << e.what();
    }
    // All 420 movements are still there, so the condition was refused before any part of it
    // reached the database.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), 420);
}

INSTANTIATE_TEST_SUITE_P(Engines, Window, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
