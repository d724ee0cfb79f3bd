// The window's lookups: the statements of the lookup buttons, their launch from the buttons and
// from F4 in the code fields. A button whose Destino is the code of a code table
// (MovementColumns) lists that table; the level's builds its own statement.
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "data/MovementColumns.h"
#include "lookup/DLLUFORM.h"

#include <QKeyEvent>

namespace
{

// The code field a lookup button writes, or empty.
QString destination(const TVPField *button)
{
    return button->Destino.count() > 0 ? button->Destino[0] : QString();
}

const MovementColumns::CodeTable *tableOf(const TVPField *button)
{
    return MovementColumns::codeTable(destination(button));
}

void writeCodeList(TVPField *button)
{
    button->SQL.clear();
    // The company is the dialog's session's, bound by name (:CODEMPR), never pasted.
    if (const MovementColumns::CodeTable *t = tableOf(button))
        button->SQL.assign(DLLUFORM::codeListSql(
            QStringLiteral("%1, %2").arg(QLatin1String(t->code), QLatin1String(t->name)),
            QLatin1String(t->table)));
}

// The edit of the detail panel bound to the field a lookup button writes.
vxl::TDBEdit *codeEdit(QWidget *panel, const TVPField *button)
{
    const QString field = destination(button);
    for (vxl::TDBEdit *e : panel->findChildren<vxl::TDBEdit *>())
        if (!field.isEmpty() && e->link()->DataField().compare(field, Qt::CaseInsensitive) == 0)
            return e;
    return nullptr;
}

} // namespace

void TFrmNmMovto::wireLookups()
{
    VPFNmCtaco->AssignSQL = [this](QObject *s) { VPFNmCtacoAssignSQL(s); };
    VPFGnCcost->AssignSQL = [this](QObject *s) { VPFGnCcostAssignSQL(s); };
    VPFNmUnest->AssignSQL = [this](QObject *s) { VPFNmUnestAssignSQL(s); };
    VPFNmCtaco->OnClick = [this](QObject *s) { VPFNmCtacoClick(s); };
    VPFGnCcost->OnClick = [this](QObject *s) { VPFGnCcostClick(s); };
    VPFNmUnest->OnClick = [this](QObject *s) { VPFNmUnestClick(s); };
    VPField1->OnClick = [this](QObject *s) { VPField1Click(s); };
    // Every button of the detail panel: the buttons of other code tables list their table.
    for (TVPField *b : ScBFrmContent->findChildren<TVPField *>()) {
        b->RemoteServer = DCOMCnction;
        vxl::TDBEdit *edit = codeEdit(ScBFrmContent, b);
        if (edit) edit->installEventFilter(this);
        if (b->OnClick || !tableOf(b) || !edit) continue;
        b->AssignSQL = [b](QObject *) { writeCodeList(b); };
        b->OnClick = [this, b, edit](QObject *s) {
            b->AssignSQL(s);
            runLookup(b, edit);
        };
    }
}

void TFrmNmMovto::VPFNmCtacoAssignSQL(QObject *)
{
    writeCodeList(VPFNmCtaco);
}

void TFrmNmMovto::VPFGnCcostAssignSQL(QObject *)
{
    writeCodeList(VPFGnCcost);
}

void TFrmNmMovto::VPFNmUnestAssignSQL(QObject *)
{
    writeCodeList(VPFNmUnest);
}

void TFrmNmMovto::VPFNmCtacoClick(QObject *sender)
{
    // Writing the statement on every click, not once, lets the list follow a change of company.
    VPFNmCtacoAssignSQL(sender);
    runLookup(VPFNmCtaco, DBEdtcod_cuen);
}

void TFrmNmMovto::VPFGnCcostClick(QObject *sender)
{
    VPFGnCcostAssignSQL(sender);
    runLookup(VPFGnCcost, DBEdtcod_ccos);
}

void TFrmNmMovto::VPFNmUnestClick(QObject *sender)
{
    VPFNmUnestAssignSQL(sender);
    runLookup(VPFNmUnest, DBEdtcod_unes);
}

void TFrmNmMovto::VPField1Click(QObject *)
{
    // The column that cod_niv1 holds: a node of the tree ("V", how the level name reads it) or
    // the level code itself.
    const Session::Tree &tree = session().tree();
    const QString column = tree.tipNive == u"V"
                               ? QStringLiteral("rmt_aniv")
                               : QStringLiteral("cod_nive");
    VPField1->Variables.clear();
    VPField1->Valores.clear();
    VPField1->Variables.add(column);
    VPField1->Valores.add(column);
    // The company and its tree are bound by the dialog from the session, never written into
    // the text.
    VPField1->SQL.assign(DLLUFORM::levelSql());
    VPField1->Titulo = QStringLiteral("Lista de Nivel ") + tree.numNive.toString();
    runLookup(VPField1, DBEdtcod_niv1);
}

void TFrmNmMovto::runLookup(TVPField *button, vxl::TDBEdit *codeField)
{
    // The dialog writes the chosen code only into a movement being edited: the movement shown
    // is put into edit first, as the date button does, so that the choice is never lost.
    vxl::TDataSet *ds = button->DataSet;
    bool startedEdit = false;
    if (ds && ds->Active() && ds->state() == vxl::TDataSet::State::dsBrowse) {
        if (ds->IsEmpty())
            throw vxl::Exception(QStringLiteral("No hay ningún movimiento en el que escribir el "
                                                "código elegido: agregue uno primero."));
        ds->Edit();
        if (ds->state() != vxl::TDataSet::State::dsEdit)
            throw vxl::Exception(QStringLiteral("El movimiento no se puede modificar: el código "
                                                "elegido no se podría escribir."));
        startedEdit = true;
    }
    // The list opens on the code in the field, or on the part of one the user has typed.
    const bool accepted = RunLookup(button, codeField->text());
    // Nothing chosen (the dialog writes only on acceptance): the movement is left as found.
    if (startedEdit && !accepted && ds->state() == vxl::TDataSet::State::dsEdit) ds->Cancel();
    if (codeField->isEnabled() && codeField->isVisible()) codeField->setFocus(Qt::OtherFocusReason);
}

bool TFrmNmMovto::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F4 &&
        !(static_cast<QKeyEvent *>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // The button that writes the code of the edit.
        for (TVPField *button : ScBFrmContent->findChildren<TVPField *>()) {
            if (watched != codeEdit(ScBFrmContent, button)) continue;
            if (button->isEnabled()) button->click();
            return true;
        }
    }
    return TfrmFormaMaestro::eventFilter(watched, event);
}
