// The questions that protect the user's data, answered in their real boxes with the keyboard.
#include "tests/form/WindowFixture.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

using namespace vxl;

namespace
{

// Answers the window's questions in real message boxes by key press, then checks what the box
// said, the state of the dataset and the rows on the server. The setup removes the sinks that
// would answer in place of a box. An answer has to be armed before the action that asks, because
// closing or deleting does not return until its box is answered. What each box showed is kept in a
// list that the tests read afterwards.
class WindowPrompts : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        // A fatal failure or a skip in the base setup only returns from that function, so it has
        // to be looked for here before going on.
        if (HasFatalFailure() || IsSkipped()) return;
        Application()->setConfirmSink(nullptr);
        Application()->setAskSink(nullptr);
        Application()->setAlwaysShowBoxes(true);
    }
    void TearDown() override
    {
        // The setting lives in the application object, not in this fixture, so it is put back
        // before the base takes the window down.
        Application()->setAlwaysShowBoxes(false);
        Window::TearDown();
    }
    struct Box {
        QString text;
        QStringList buttons;
        QString defaultButton;
    };
    // Presses key in the next question box as soon as it shows, and keeps what it said.
    void answerWith(Qt::Key key)
    {
        // The key is captured by value because the handler runs later, inside the box's own event
        // loop, when this function has already returned.
        onNextModal([this, key](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_TRUE(box);
            // A box without a default button gives an empty text here instead of a null pointer
            // being followed.
            Box seen{box->text(), {}, box->defaultButton() ? box->defaultButton()->text() : ""};
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            boxes << seen;
            // Sent last, once the box has been read, because the key closes it. A plain letter
            // presses the button with that shortcut, as D does for "&Descartar", and Enter presses
            // the default one.
            QTest::keyClick(box, key, Qt::NoModifier);
        });
    }
    QList<Box> boxes;
};

TEST_P(WindowPrompts, ClosingWithARecordInEditOrInsertAsksToSaveDiscardOrGoBack)
{
    const struct {
        const char *name;
        bool insert;
        Qt::Key key;
        bool closes;
        int rowsAfter; // rows with the typed detail on the server
        QString stateAfter;
    } cases[] = {
        {"enter_saves_the_edit", false, Qt::Key_Return, true, 1, "browse"},
        {"d_discards_the_edit", false, Qt::Key_D, true, 0, "browse"},
        {"escape_goes_back_to_the_edit", false, Qt::Key_Escape, false, 0, "edit"},
        {"g_saves_a_complete_insert", true, Qt::Key_G, true, 1, "browse"},
        {"d_discards_an_incomplete_insert", true, Qt::Key_D, true, 0, "browse"},
        {"escape_goes_back_to_the_insert", true, Qt::Key_Escape, false, 0, "insert"},
    };
    // Taken once for all the cases, and compared after the last of them.
    const int before = sql("SELECT COUNT(*) FROM nm_movto");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        messages.clear();
        // A case that closed the window leaves it hidden for the next one.
        form->show();
        // The detail identifies the case on the server: "d_discards_the_edit" becomes "CIERRE
        // D_DISCARDS_THE_EDIT". Cut at 20 letters, the two escape cases share one text, which
        // works because both expect no row with it.
        const QString detail =
            QStringLiteral("CIERRE %1").arg(QString::fromLatin1(c.name).left(20).toUpper());
        // The insert to be discarded goes without its third party, since leaving must be possible
        // even when the record could not be saved. The one to be saved gets it.
        if (c.insert) {
            form->VNvgdrFrm->click(TVNavegador::nbInsert);
            type(form->DBEdtfec_proc, "15/12/2026");
            type(form->DBEdtcod_cuen, "510506");
            type(form->DBEdtval_tran, "10");
            if (c.key != Qt::Key_D) type(form->DBEdtnit_terc, "79845123");
        } else {
            m->QryNmMovto->First();
            form->VNvgdrFrm->click(TVNavegador::nbEdit);
        }
        focus(form->DBEdtdes_deta);
        // With the old text selected, what is typed replaces it, and the detail can be looked up
        // by its exact value.
        form->DBEdtdes_deta->selectAll();
        keys(form->DBEdtdes_deta, detail);
        answerWith(c.key);
        // close() returns false when the window refuses to close, which is what going back means.
        EXPECT_EQ(form->close(), c.closes);

        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].buttons, QStringList({"&Guardar", "&Descartar", "&Volver"}));
        EXPECT_EQ(boxes[0].defaultButton, QStringLiteral("&Guardar"));
        EXPECT_TRUE(boxes[0].text.startsWith(
            c.insert ? QStringLiteral("Al cerrar: el registro nuevo no se ha guardado.")
                     : QStringLiteral("Al cerrar: los cambios del registro no se han guardado.")))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        // Asked of the server and not of the dataset, so a change that stayed only in memory does
        // not count as saved.
        EXPECT_EQ(
            sql(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE des_deta = '%1'").arg(detail)),
            c.rowsAfter);
        const TDataSet::State state = m->QryNmMovto->state();
        EXPECT_EQ(QString(state == TDataSet::State::dsInsert ? "insert"
                          : state == TDataSet::State::dsEdit ? "edit"
                                                             : "browse"),
                  c.stateAfter);
        if (!c.closes) {
            EXPECT_EQ(form->DBEdtdes_deta->text(), detail) << "what was typed is still there";
            // Back in the window, Escape from where the focus is leaves the record as it was:
            // the first undoes the typing, the next cancels the edit.
            for (int i = 0; i < 3 && m->QryNmMovto->state() != TDataSet::State::dsBrowse; ++i) {
                // Lets the window take its focus back after the box before a key is sent to
                // whatever holds it.
                QApplication::processEvents();
                QWidget *at = QApplication::focusWidget();
                ASSERT_TRUE(at) << "no focus after going back";
                QTest::keyClick(at, Qt::Key_Escape);
            }
            EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsBrowse);
        }
        // Saved, discarded or cancelled, no case may leave a pending change for the next one.
        EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    }
    // Of the six cases only the saved insert adds a row; the saved edit changes one that was
    // there.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), before + 1);
}

TEST_P(WindowPrompts, AnInsertThatCannotBeSavedKeepsTheWindowOpen)
{
    form->VNvgdrFrm->click(TVNavegador::nbInsert);
    type(form->DBEdtcod_cuen, "510506");
    // Enter chooses to save, but the record lacks two required values. The failed save must keep
    // the window open and the insert alive, with a message naming both fields.
    answerWith(Qt::Key_Return);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages, QStringList({"Los campos 'Nit Tercero' y 'Valor Transacción' deben tener "
                                     "un valor."}));
    EXPECT_EQ(m->QryNmMovto->state(), TDataSet::State::dsInsert);
    m->QryNmMovto->Cancel();
}

TEST_P(WindowPrompts, DeletingNamesTheRecordAndEnterAnswersNo)
{
    const int before = sql("SELECT COUNT(*) FROM nm_movto");
    m->QryNmMovto->First();
    // The texts are read before deleting, while the record is still the current one.
    const QString date = m->QryNmMovtofec_proc->DisplayText();
    const QString account = m->QryNmMovtocod_cuen->AsString();
    // The amount with its sign on one line: its blanks do not break.
    const QString value = trim(m->QryNmMovtoval_tran->DisplayText()).replace(u' ', QChar(0x00A0));
    // The default is "&No", so an Enter pressed without reading deletes nothing.
    answerWith(Qt::Key_Return);
    form->VNvgdrFrm->click(TVNavegador::nbDelete);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("¿Borra el movimiento del %1, cuenta %2, valor %3?")
                                 .arg(date, account, value));
    EXPECT_EQ(boxes[0].buttons, QStringList({"&Sí", "&No"}));
    EXPECT_EQ(boxes[0].defaultButton, QStringLiteral("&No"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), before);

    // Each call answers a single box, so the second question needs its own. The list is not
    // emptied in between, which is why two boxes are expected below.
    answerWith(Qt::Key_S);
    form->VNvgdrFrm->click(TVNavegador::nbDelete);
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto"), before - 1);
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
}

TEST_P(WindowPrompts, AHostThatAnswersOnlyYesOrNoSavesOnYesAndGoesBackOnNo)
{
    // As a scripted host answers: no box, a yes or a no.
    for (const bool yes : {false, true}) {
        // The no goes first: it must leave no row with this detail, which could not be checked
        // once the yes had saved one.
        SCOPED_TRACE(yes ? "yes" : "no");
        Application()->setConfirmSink([yes](const QString &) { return yes; });
        m->QryNmMovto->First();
        form->VNvgdrFrm->click(TVNavegador::nbEdit);
        m->QryNmMovtodes_deta->setAsString(QStringLiteral("RESPUESTA"));
        EXPECT_EQ(form->close(), yes);
        EXPECT_EQ(m->QryNmMovto->state(),
                  yes ? TDataSet::State::dsBrowse : TDataSet::State::dsEdit);
        EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'RESPUESTA'"), yes ? 1 : 0);
        // After a no the record is still in edit, and it must be released before the next round
        // begins its own.
        m->QryNmMovto->Cancel();
        form->show();
    }
    EXPECT_TRUE(boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowPrompts, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
