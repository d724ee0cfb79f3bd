// The movement window driven from the keyboard alone: the navigator's keys, the menus that list
// them, and the tips that say them.
#include "tests/form/WindowFixture.h"

#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>

using namespace vxl;

namespace
{

// Sends keys to whichever widget has the focus and checks the dataset's state, the table on the
// server and the focus itself. press() is for shortcuts, while the fixture's keys() and type()
// write text. The first test is one continuous session, each step starting from the record and
// state the last one left, so a step cannot be moved or dropped alone. The second only reads
// menus, tips and icons.
class WindowKeys : public Window
{
protected:
    void press(QKeySequence keys)
    {
        QWidget *w = QApplication::focusWidget();
        // The assertion leaves this helper but not the test that called it, so a lost focus shows
        // up as a failure here followed by wrong states there.
        ASSERT_TRUE(w);
        QTest::keySequence(w, keys);
        QApplication::processEvents();
    }
    QString state() const
    {
        switch (m->QryNmMovto->state()) {
        case TDataSet::State::dsInsert:
            return QStringLiteral("insert");
        case TDataSet::State::dsEdit:
            return QStringLiteral("edit");
        // Whatever is neither insert nor edit counts as browse, a closed dataset included.
        default:
            return QStringLiteral("browse");
        }
    }
    bool editingACell() const
    {
        QWidget *w = QApplication::focusWidget();
        // The cell's editor is a widget inside the grid; focus on the grid itself means that no
        // cell is being edited.
        return w && w != form->DBGFrm && form->DBGFrm->isAncestorOf(w);
    }
};

TEST_P(WindowKeys, TheNavigatorsActionsHaveTheirKeys)
{
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    focus(form->DBGFrm);
    press(Qt::Key_Insert);
    EXPECT_EQ(state(), "insert");
    press(Qt::Key_Escape);
    EXPECT_EQ(state(), "browse");

    // A complete insert cancelled with Escape is not saved.
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(state(), "insert");
    // type() moves the focus from field to field, so this also shows that leaving a field does not
    // save the record.
    type(form->DBEdtfec_proc, "15/12/2026");
    type(form->DBEdtcod_cuen, "510506");
    type(form->DBEdtnit_terc, "79845123");
    type(form->DBEdtval_tran, "10");
    type(form->DBEdtdes_deta, "cancelado");
    press(Qt::Key_Escape);
    EXPECT_EQ(state(), "browse");
    // Looks on both sides: no change pending in the window and no row added to the table.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), rows);

    // F2 in the grid edits the record and its cell; the first Escape leaves the cell, the second
    // the record.
    focus(form->DBGFrm);
    // The focus decides what F2 and Escape do: from the grid a cell opens too, so two Escapes are
    // needed to get back to browse.
    press(Qt::Key_F2);
    EXPECT_EQ(state(), "edit");
    EXPECT_TRUE(editingACell());
    press(Qt::Key_Escape);
    EXPECT_FALSE(editingACell());
    EXPECT_EQ(state(), "edit");
    press(Qt::Key_Escape);
    EXPECT_EQ(state(), "browse");

    // F2 in the detail, then Ctrl+S: saved and on the server.
    m->QryNmMovto->First();
    focus(form->DBEdtdes_deta);
    press(Qt::Key_F2);
    EXPECT_EQ(state(), "edit");
    // Selected first, so that the typing replaces the old text. It is typed in lower case and
    // looked for below in capitals, as the field stores it.
    form->DBEdtdes_deta->selectAll();
    keys(form->DBEdtdes_deta, "por teclado");
    press(QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(state(), "browse");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'POR TECLADO'"), 1);

    // Ctrl+Del asks, and deletes.
    press(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // The first question of this test; the sink answers yes by default, and the row deleted is the
    // one just saved, still the current record.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'POR TECLADO'"), 0);

    // F5 reads the rows again.
    db->exec("UPDATE nm_movto SET des_deta = 'DESDE OTRO PUESTO' WHERE cod_empr = 1");
    focus(form->DBGFrm);
    press(Qt::Key_F5);
    // The update changed all the rows of company 1, so the check holds whichever row is current
    // after the refresh.
    EXPECT_EQ(m->QryNmMovtodes_deta->AsString(), QStringLiteral("DESDE OTRO PUESTO"));

    // F3 opens the query; Escape closes it.
    QString title;
    // Queued before the key, since F3 does not return while the query is open. The timer runs
    // inside the dialog's own loop, notes the title and closes it; with no dialog the title stays
    // empty and the check fails.
    QTimer::singleShot(0, form, [&] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    press(Qt::Key_F3);
    EXPECT_FALSE(title.isEmpty());

    // Ctrl+Q closes the window.
    focus(form->DBGFrm);
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(form->isVisible());
}

TEST_P(WindowKeys, MenusListTheActionsAndTipsNameTheirKeys)
{
    // Gives text, a space and the shortcut; an action without a key keeps the trailing space, as
    // in "&Aplicar cambios pendientes ".
    const auto items = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-")
                                     : a->text() + u' ' + a->shortcut().toString());
        return out;
    };
    // The whole menu is compared, so a new item, another order or a changed key has to be entered
    // here as well.
    EXPECT_EQ(items(form->Registro1),
              QStringList({"&Insertar Ins", "&Editar F2", "&Grabar Ctrl+S", "&Cancelar Esc",
                           "&Borrar Ctrl+Del", "&Refrescar F5", "-", "C&onsultar... F3", "-",
                           "&Aplicar cambios pendientes ", "&Descartar cambios pendientes ",
                           "&Deshacer el último cambio aplicado Ctrl+Z",
                           "Re&versar movimiento de período cerrado... ", "-", "Res&umen Ctrl+R",
                           "Consultas &guardadas "}));
    EXPECT_EQ(items(form->Archivo1).last(), QStringLiteral("&Salir Ctrl+Q"));
    EXPECT_EQ(form->MMnFrm->actions().at(1)->text(), QStringLiteral("&Registro"));

    // The tips spell the keys out in Spanish where the menu abbreviates them: "Control+Suprimir"
    // against "Ctrl+Del".
    const struct {
        TVNavegador::Button button;
        const char *tip;
    } tips[] = {{TVNavegador::nbFirst, "Primer registro"},
                {TVNavegador::nbInsert, "Insertar registro (Insertar, Control+N)"},
                {TVNavegador::nbEdit, "Editar registro (F2)"},
                {TVNavegador::nbPost, "Grabar registro (Control+S)"},
                {TVNavegador::nbCancel, "Cancelar edición (Escape)"},
                {TVNavegador::nbDelete, "Borrar registro (Control+Suprimir)"},
                {TVNavegador::nbRefresh, "Refrescar datos (F5)"}};
    for (const auto &t : tips)
        EXPECT_EQ(form->VNvgdrFrm->button(t.button)->toolTip(), QString::fromUtf8(t.tip));
    EXPECT_EQ(form->spbConsulta->toolTip(), QStringLiteral("Consultar (F3)"));

    // Neither export nor print shows the save picture.
    const auto picture = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    const QImage save = picture(form->style()->standardIcon(QStyle::SP_DialogSaveButton));
    const QImage disk = picture(form->style()->standardIcon(QStyle::SP_DriveFDIcon));
    for (QToolButton *b : {form->spbExportar, form->spbReporte}) {
        EXPECT_NE(picture(b->icon()), save) << b->objectName().toStdString();
        EXPECT_NE(picture(b->icon()), disk) << b->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowKeys, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
