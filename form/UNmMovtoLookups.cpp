// The window's lookups: the statements of the four lookup buttons, their launch from the
// buttons and from F4 in the code fields.
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "lookup/DLLUFORM.h"

#include <QKeyEvent>

namespace
{

void writeCodeList(TVPField *button, const char *columns, const char *table)
{
    button->SQL.assign(DLLUFORM::codeListSql(QLatin1String(columns), QLatin1String(table)));
}

} // namespace

void TFrmNmMovto::wireLookups()
{
    for (TVPField *b : {VPFNmCtaco, VPFGnCcost, VPFNmUnest, VPField1})
        b->RemoteServer = DCOMCnction;
    VPFNmCtaco->AssignSQL = [this](QObject *s) { VPFNmCtacoAssignSQL(s); };
    VPFGnCcost->AssignSQL = [this](QObject *s) { VPFGnCcostAssignSQL(s); };
    VPFNmUnest->AssignSQL = [this](QObject *s) { VPFNmUnestAssignSQL(s); };
    VPFNmCtaco->OnClick = [this](QObject *s) { VPFNmCtacoClick(s); };
    VPFGnCcost->OnClick = [this](QObject *s) { VPFGnCcostClick(s); };
    VPFNmUnest->OnClick = [this](QObject *s) { VPFNmUnestClick(s); };
    VPField1->OnClick = [this](QObject *s) { VPField1Click(s); };
    for (vxl::TDBEdit *e : {DBEdtcod_cuen, DBEdtcod_ccos, DBEdtcod_unes, DBEdtcod_niv1})
        e->installEventFilter(this);
}

void TFrmNmMovto::VPFNmCtacoAssignSQL(QObject *)
{
    writeCodeList(VPFNmCtaco, "cod_cuen, nom_cuen", "nm_ctaco");
}

void TFrmNmMovto::VPFGnCcostAssignSQL(QObject *)
{
    writeCodeList(VPFGnCcost, "cod_ccos, nom_ccos", "gn_ccost");
}

void TFrmNmMovto::VPFNmUnestAssignSQL(QObject *)
{
    writeCodeList(VPFNmUnest, "cod_unes, nom_unes", "nm_unest");
}

void TFrmNmMovto::VPFNmCtacoClick(QObject *sender)
{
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
        const std::pair<QObject *, TVPField *> keys[] = {{DBEdtcod_cuen, VPFNmCtaco},
                                                         {DBEdtcod_ccos, VPFGnCcost},
                                                         {DBEdtcod_unes, VPFNmUnest},
                                                         {DBEdtcod_niv1, VPField1}};
        for (const auto &[edit, button] : keys) {
            if (watched != edit) continue;
            if (button->isEnabled()) button->click();
            return true;
        }
    }
    return TfrmFormaMaestro::eventFilter(watched, event);
}
