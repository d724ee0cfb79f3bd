// What the window tells the user: the status line in each state, the conditions in force, an
// empty answer, and the query window's own words.
#include "reports/RNmMovto.h"
#include "tests/form/WindowFixture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

using namespace vxl;

namespace
{

// Compares the window's Spanish texts word for word: status line, conditions label, query dialog,
// and the boxes Qt supplies. Conditions are set either straight on VSDBQbeFrm or through the modal
// dialog; for the dialog, onNextModal has to be armed before the action is triggered, since
// trigger() returns only once the dialog has closed. Expected counts come from SQL run beside the
// window, not from its dataset. The fixture's sinks gather questions and messages, so a test can
// also prove that nothing more was said.
class WindowFeedback : public Window
{
protected:
    // Keeps the event loop turning until the totals are in, for at most 20 seconds. When the time
    // runs out it returns without failing, and the comparison after it has to show the problem.
    void settle()
    {
        QElapsedTimer waited;
        waited.start();
        while (form->totalsPending() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QString status() const { return form->lblEstado->text(); }
    // Makes the current record's change fail to apply: another user changed the row first.
    void conflictingEdit(const QString &detail)
    {
        // Finds the row by the values the window still holds. Seventeen digits carry a double over
        // exactly; with the default six, 1250000.5 would be written 1.25e+06 and the update would
        // touch no row, leaving no conflict.
        db->exec(QStringLiteral("UPDATE nm_movto SET des_deta = 'otro usuario' WHERE cod_empr = 1 "
                                "AND des_deta = '%1' AND val_tran = %2")
                     .arg(m->QryNmMovtodes_deta->AsString(),
                          QString::number(m->QryNmMovtoval_tran->AsFloat(), 'g', 17)));
        m->QryNmMovto->Edit();
        m->QryNmMovtodes_deta->setAsString(detail);
        // Set before Post, because the question comes while the change is being applied, and put
        // back to 0 so that later questions get the first answer again.
        choice = 2; // the conflict's last answer: back to edit, the change pending
        m->QryNmMovto->Post();
        choice = 0;
    }
};

TEST_P(WindowFeedback, TheStatusLineSaysTheStateTheConditionsAndAnEmptyAnswer)
{
    settle();
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    SClientDataSet *q = m->QryNmMovto;
    EXPECT_EQ(status(), QStringLiteral("Registro 1 de %1").arg(rows));
    EXPECT_FALSE(form->lblCondicion->isVisible());
    q->Next();
    EXPECT_EQ(status(), QStringLiteral("Registro 2 de %1").arg(rows));
    q->Edit();
    EXPECT_EQ(status(), QStringLiteral("Editando registro 2 de %1").arg(rows));
    q->Cancel();
    q->Append();
    EXPECT_EQ(status(), QStringLiteral("Insertando registro nuevo"));
    q->Cancel();

    // The cancelled insert may leave the cursor elsewhere; the two conflicts below have to fall on
    // rows 1 and 2.
    q->First();
    conflictingEdit(QStringLiteral("PRIMERO"));
    EXPECT_EQ(status(), QStringLiteral("Registro 1 de %1   1 cambio sin aplicar").arg(rows));
    q->Next();
    conflictingEdit(QStringLiteral("SEGUNDO"));
    // Back to edit goes to the row the apply stopped at: the first one, still in conflict.
    EXPECT_EQ(status(), QStringLiteral("Registro 1 de %1   2 cambios sin aplicar").arg(rows));
    // One question for each Post, although the second apply had two conflicting changes to send:
    // it stopped at the first.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(messages.isEmpty());
    // Throws away both pending changes, so that the queries below start with none and the status
    // line shows the count alone.
    form->DiscardChanges();

    form->VSDBQbeFrm->addCondition("tip_apli", "=", "S");
    form->VSDBQbeFrm->addCondition("val_tran", ">", 1000.5);
    form->VSDBQbeFrm->Ejecutar();
    settle();
    EXPECT_EQ(
        form->lblCondicion->text(),
        QStringLiteral("Condiciones: Tipo Aplicación = \"S\"; Valor Transacción > $ 1.000,50"));
    const int found = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1 AND tip_apli = 'S' AND "
                          "val_tran > 1000.5");
    // With no rows found the status line would carry the empty-answer sentence, and the next check
    // would fail for the wrong reason.
    ASSERT_GT(found, 0);
    EXPECT_EQ(status(), QStringLiteral("Registro 1 de %1").arg(found));

    // Conditions add up: this third one joins the two already in force, as the label below shows,
    // and makes the answer empty.
    form->VSDBQbeFrm->addCondition("des_deta", "=", "NINGUNO ASI");
    form->VSDBQbeFrm->Ejecutar();
    EXPECT_EQ(status(), QStringLiteral("La consulta no encontró movimientos"));
    EXPECT_EQ(
        form->lblCondicion->text(),
        QStringLiteral("Condiciones: Tipo Aplicación = \"S\"; Valor Transacción > $ 1.000,50; "
                       "Detalle = \"NINGUNO ASI\""));

    EXPECT_TRUE(form->lblCondicion->isVisible());
    form->VSDBQbeFrm->Inicializar();
    form->VSDBQbeFrm->Ejecutar();
    EXPECT_FALSE(form->lblCondicion->isVisible());
}

TEST_P(WindowFeedback, TheQueryWindowKeepsAWrongValueAndSaysWhatIsWrong)
{
    QString title;
    QStringList buttons;
    QString placeholder, error, kept;
    bool stayedOpen = false;
    // The lambda writes to this test's locals by reference, which is sound because the dialog
    // opens and closes inside the trigger() below.
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons())
            buttons << b->text();
        auto *field = dialog->findChild<QComboBox *>("campo1");
        // The field is looked up by its column name in the item's data, so the label shown to the
        // user can change without touching this.
        field->setCurrentIndex(field->findData("fec_proc"));
        dialog->findChild<QComboBox *>("operador1")->setCurrentText("=");
        auto *value = dialog->findChild<QLineEdit *>("valor1");
        placeholder = value->placeholderText();
        // Well formed but not a day of the calendar, so a check of the pattern alone would let it
        // through.
        value->setText("31/02/2026");
        dialog->accept();
        // An accepted dialog hides itself, so being visible still means the value was refused.
        stayedOpen = dialog->isVisible();
        error = dialog->findChild<QLabel *>("lblError")->text();
        kept = value->text();
        // A valid value lets the dialog close at last; otherwise trigger() would not return.
        value->setText("03/01/2026");
        dialog->accept();
    });
    form->actConsulta->trigger();
    EXPECT_EQ(title, QStringLiteral("Condiciones de la consulta"));
    EXPECT_EQ(buttons, QStringList({"&Aceptar", "&Cancelar", "&Limpiar"}));
    EXPECT_EQ(placeholder, QStringLiteral("dd/mm/aaaa"));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(kept, QStringLiteral("31/02/2026"));
    EXPECT_EQ(error, QStringLiteral("'31/02/2026' no es una fecha válida para el campo 'Fecha "
                                    "Proceso': escríbala dd/mm/aaaa, por ejemplo 15/01/2026."));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    m->QryNmMovto->FetchAll();
    // Equality on a date takes the whole day, from 2026-01-03 up to but not including 2026-01-04.
    // The day comes first: 03/01/2026 is the third of January.
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1 AND fec_proc >= '2026-01-03' "
                  "AND fec_proc < '2026-01-04'"));
    EXPECT_EQ(form->lblCondicion->text(), QStringLiteral("Condición: Fecha Proceso = 03/01/2026"));

    // Opened again it shows the date as it is written; Limpiar takes every condition away.
    QString shown;
    onNextModal([&](QWidget *modal) {
        auto *dialog = static_cast<QDialog *>(modal);
        shown = dialog->findChild<QLineEdit *>("valor1")->text();
        dialog->findChild<QPushButton *>("btnLimpiar")->click();
        dialog->accept();
    });
    form->actConsulta->trigger();
    EXPECT_EQ(shown, QStringLiteral("03/01/2026"));
    EXPECT_FALSE(form->lblCondicion->isVisible());
    m->QryNmMovto->FetchAll();
    EXPECT_EQ(m->QryNmMovto->RecordCount(),
              sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"));
}

TEST_P(WindowFeedback, AnAmountConditionReadsAsTheFieldShowsItAndAWrongOneIsSaidWhole)
{
    // Text written with points for thousands is read as nine million, and both the label and the
    // reopened dialog show it as $ 9.000.000,00.
    form->VSDBQbeFrm->addCondition("val_tran", ">", "9.000.000");
    form->VSDBQbeFrm->Ejecutar();
    EXPECT_EQ(form->lblCondicion->text(),
              QStringLiteral("Condición: Valor Transacción > $ 9.000.000,00"));
    QString shown;
    int errorHeight = 0, errorNeeds = 0;
    onNextModal([&](QWidget *modal) {
        auto *dialog = static_cast<QDialog *>(modal);
        auto *value = dialog->findChild<QLineEdit *>("valor1");
        shown = value->text();
        // In this notation the point separates thousands and the comma decimals, so 2.50 is not an
        // amount, while 2,50 would be.
        value->setText("2.50");
        dialog->accept(); // refused: the window stays with its message
        auto *error = dialog->findChild<QLabel *>("lblError");
        // Lets the layout make room for the message before it is measured; heightForWidth() then
        // gives the height the wrapped text needs, and a shorter label would cut the sentence.
        QApplication::processEvents();
        errorHeight = error->height();
        errorNeeds = error->heightForWidth(error->width());
        dialog->reject();
    });
    form->actConsulta->trigger();
    EXPECT_EQ(shown, QStringLiteral("$ 9.000.000,00"));
    EXPECT_GE(errorHeight, errorNeeds);
}

TEST_P(WindowFeedback, ThePageSetUpOpensOverTheWindow)
{
    Application()->CreateForm(RptNmMovto, session);
    // Moved so that a dialog centred on the screen can be told from one centred on the window.
    form->move(300, 200);
    QWidget *owner = nullptr;
    QPoint centre;
    onNextModal([&](QWidget *modal) {
        // Read while the dialog is up, since it is closed right after and only these copies
        // outlive it.
        owner = modal->parentWidget();
        centre = modal->frameGeometry().center();
        modal->close();
    });
    form->PrepararPgina1->trigger();
    EXPECT_EQ(owner, form->window());
    // Centred as it opened; its rows may widen it a little once shown.
    const QPoint middle = form->window()->frameGeometry().center();
    // The length is the sum of both offsets: 40 across and 15 down give 55 and pass, 40 and 25
    // give 65 and fail.
    EXPECT_LE((centre - middle).manhattanLength(), 60)
        << centre.x() << "," << centre.y() << " against " << middle.x() << "," << middle.y();
    // This test created the report, and the fixture's TearDown does not delete it; the global is
    // cleared so that it does not point at a deleted object.
    delete RptNmMovto;
    RptNmMovto = nullptr;
}

TEST_P(WindowFeedback, QtsOwnBoxesAndDialogsSpeakSpanish)
{
    // Buttons without text are skipped and the rest sorted, so the platform's button order does
    // not matter. "&" sorts before the letters, which puts "&Sí" ahead of "Aceptar".
    const auto buttons = [](QWidget *w) {
        QStringList texts;
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (!b->text().isEmpty()) texts << b->text();
        texts.sort();
        return texts;
    };
    QMessageBox box(form);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok |
                           QMessageBox::Cancel);
    EXPECT_EQ(buttons(&box), QStringList({"&No", "&Sí", "Aceptar", "Cancelar"}));

    QFileDialog files(form);
    // Only Qt's own dialog has child buttons to read; a native one is drawn by the platform in the
    // platform's language.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(files.windowTitle(), QStringLiteral("Guardar como"));
    EXPECT_TRUE(buttons(&files).contains(QStringLiteral("&Guardar")));
    EXPECT_TRUE(buttons(&files).contains(QStringLiteral("Cancelar")));
    // The kind of entry beside each folder, which Qt's own catalogue leaves in English.
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Carpeta"));

    QPrinter printer;
    QPrintDialog print(&printer, form);
    EXPECT_EQ(print.windowTitle(), QStringLiteral("Imprimir"));
    EXPECT_TRUE(buttons(&print).contains(QStringLiteral("Im&primir")));
    EXPECT_TRUE(buttons(&print).contains(QStringLiteral("Cancelar")));

    // Without a locale of the session, Qt's controls take the suite's Spanish conventions.
    if (QLocale::system().language() == QLocale::C) {
        // Checked only under the C locale, because a session with its own locale may name months
        // and start weeks differently.
        EXPECT_EQ(QLocale().monthName(1), QStringLiteral("enero"));
        EXPECT_EQ(QLocale().firstDayOfWeek(), Qt::Sunday) << "as the calendar of Colombia";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowFeedback, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
