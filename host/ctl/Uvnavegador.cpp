/*
 * Builds a row of ten buttons, each showing a QAction, and keeps them in step with a dataset.
 * Button's values index the actions, buttons, tips and enabled flags alike. A triggered action, by
 * mouse, menu or shortcut, goes to click(), which consults BeforeAction, calls the dataset and
 * then refreshes the buttons. Signals from the data source lead to the same refresh, so changes
 * made elsewhere show too.
 */
#include "Uvnavegador.h"

#include "IconCache.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QHBoxLayout>
#include <QStyle>

TVNavegador::TVNavegador(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // This table and the two below follow the order of Button, as do those in updateTip() and
    // updateButtons(). A new button needs an entry in each, and the size 10 changed throughout.
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MediaSkipBackward,
                                            QStyle::SP_MediaSeekBackward,
                                            QStyle::SP_MediaSeekForward,
                                            QStyle::SP_MediaSkipForward,
                                            QStyle::SP_FileIcon,
                                            QStyle::SP_TrashIcon,
                                            QStyle::SP_FileDialogContentsView,
                                            QStyle::SP_DialogApplyButton,
                                            QStyle::SP_DialogCancelButton,
                                            QStyle::SP_BrowserReload};
    const char *const texts[] = {"&Primero", "&Anterior", "&Siguiente", "Ú&ltimo",   "&Insertar",
                                 "&Borrar",  "&Editar",   "&Grabar",    "&Cancelar", "&Refrescar"};
    const char *const names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                 "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    for (int i = 0; i < 10; ++i) {
        m_actions[i] =
            new QAction(IconCache::standard(style(), icons[i]), QString::fromUtf8(texts[i]), this);
        // "nbFirst" names the button and, with its first two letters cut, gives "actFirst" for the
        // action.
        m_actions[i]->setObjectName(QStringLiteral("act") + QString::fromLatin1(names[i]).mid(2));
        // The index is captured by value, since the loop variable is gone when the action fires.
        connect(m_actions[i], &QAction::triggered, this, [this, i] { click(Button(i)); });
        m_buttons[i] = new QToolButton(this);
        m_buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        m_buttons[i]->setDefaultAction(m_actions[i]);
        m_buttons[i]->setAutoRaise(true);
        // Clicking leaves the keyboard focus in the control being edited.
        m_buttons[i]->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_buttons[i]);
        updateTip(i);
    }
    // No source is set yet, so everything starts disabled.
    updateButtons();
}

void TVNavegador::setHints(const QStringList &hints)
{
    m_hints = hints;
    for (int i = 0; i < 10; ++i)
        updateTip(i);
}

// Replaces the earlier keys, then rebuilds the tip because it lists them.
void TVNavegador::setShortcuts(Button b, const QList<QKeySequence> &keys)
{
    m_actions[b]->setShortcuts(keys);
    updateTip(b);
}

void TVNavegador::updateTip(int b)
{
    static const char *const own[] = {"Primer registro", "Registro anterior", "Registro siguiente",
                                      "Último registro", "Insertar registro", "Borrar registro",
                                      "Editar registro", "Grabar registro",   "Cancelar edición",
                                      "Refrescar datos"};
    // With a list shorter than ten, value() gives an empty tip for the buttons beyond its end
    // instead of failing.
    QString tip = m_hints.isEmpty() ? QString::fromUtf8(own[b]) : m_hints.value(b);
    QStringList keys;
    for (const QKeySequence &k : m_actions[b]->shortcuts())
        keys << k.toString(QKeySequence::NativeText);
    // Insert with the key Ins reads "Insertar registro (Ins)"; several keys are joined by commas.
    if (!tip.isEmpty() && !keys.isEmpty())
        tip += QStringLiteral(" (%1)").arg(keys.join(QStringLiteral(", ")));
    // The button takes its tip from its default action. When the tip is empty, Qt shows the
    // action's text instead.
    m_actions[b]->setToolTip(tip);
}

void TVNavegador::setDataSource(vxl::TDataSource *source)
{
    // Drops every connection from the old source, so it no longer refreshes these buttons and
    // setting the same source twice doesn't connect it twice.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    connect(source, &vxl::TDataSource::dataChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::stateChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::dataSetChanged, this, &TVNavegador::updateButtons);
    updateButtons();
}

// Can be called directly too, and then doesn't look at whether the action is enabled; it only
// requires an active dataset.
void TVNavegador::click(Button b)
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    try {
        // Asked inside the try, so an exception thrown by the question is handled like one from
        // the dataset.
        if (BeforeAction && !BeforeAction(b)) return;
        switch (b) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
        case nbInsert:
            ds->Insert();
            break;
        case nbDelete:
            ds->Delete();
            break;
        case nbEdit:
            ds->Edit();
            break;
        case nbPost:
            ds->Post();
            break;
        case nbCancel:
            ds->Cancel();
            break;
        case nbRefresh:
            ds->Refresh();
            break;
        }
    } catch (...) {
        // Called while the exception is still being handled. Errors end here instead of passing
        // out through Qt's signal delivery.
        vxl::handleControlError();
    }
    // Also reached after an error, since the dataset may have changed state before it failed.
    updateButtons();
}

void TVNavegador::updateButtons()
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->state() == vxl::TDataSet::State::dsEdit ||
                                    ds->state() == vxl::TDataSet::State::dsInsert);
    const bool browse = active && !editing;
    // False without a dataset, which keeps the Bof() and Eof() calls below from running on a null
    // pointer.
    const bool any = active && !ds->IsEmpty();
    // An active but empty dataset allows only insert and refresh; during an edit or insert only
    // post and cancel remain. On the first of several records, first and prior are off while next
    // and last are on.
    const bool enabled[10] = {browse && any && !ds->Bof(),
                              browse && any && !ds->Bof(),
                              browse && any && !ds->Eof(),
                              browse && any && !ds->Eof(),
                              browse,
                              browse && any,
                              browse && any,
                              editing,
                              editing,
                              browse};
    for (int i = 0; i < 10; ++i)
        m_actions[i]->setEnabled(enabled[i]);
}
