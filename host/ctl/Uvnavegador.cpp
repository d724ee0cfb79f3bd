#include "Uvnavegador.h"

#include "platform/dbctrls/DBCtrls.h"

#include <QHBoxLayout>
#include <QStyle>

TVNavegador::TVNavegador(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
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
    const char *const texts[] = {"Primero", "Anterior", "Siguiente", "Último",   "Insertar",
                                 "Borrar",  "Editar",   "Grabar",    "Cancelar", "Refrescar"};
    const char *const names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                 "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    for (int i = 0; i < 10; ++i) {
        m_buttons[i] = new QToolButton(this);
        m_buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        m_buttons[i]->setText(QString::fromUtf8(texts[i]));
        m_buttons[i]->setIcon(style()->standardIcon(icons[i]));
        m_buttons[i]->setToolTip(QString::fromUtf8(texts[i]));
        m_buttons[i]->setAutoRaise(true);
        m_buttons[i]->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_buttons[i]);
        connect(m_buttons[i], &QToolButton::clicked, this, [this, i] { click(Button(i)); });
    }
    updateButtons();
}

void TVNavegador::setHints(const QStringList &hints)
{
    for (int i = 0; i < 10; ++i)
        m_buttons[i]->setToolTip(hints.value(i));
}

void TVNavegador::setDataSource(vxl::TDataSource *source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    connect(source, &vxl::TDataSource::dataChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::stateChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::dataSetChanged, this, &TVNavegador::updateButtons);
    updateButtons();
}

void TVNavegador::click(Button b)
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    try {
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
        vxl::handleControlError();
    }
    updateButtons();
}

void TVNavegador::updateButtons()
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->state() == vxl::TDataSet::State::dsEdit ||
                                    ds->state() == vxl::TDataSet::State::dsInsert);
    const bool browse = active && !editing;
    const bool any = active && !ds->IsEmpty();
    m_buttons[nbFirst]->setEnabled(browse && any && !ds->Bof());
    m_buttons[nbPrior]->setEnabled(browse && any && !ds->Bof());
    m_buttons[nbNext]->setEnabled(browse && any && !ds->Eof());
    m_buttons[nbLast]->setEnabled(browse && any && !ds->Eof());
    m_buttons[nbInsert]->setEnabled(browse);
    m_buttons[nbDelete]->setEnabled(browse && any);
    m_buttons[nbEdit]->setEnabled(browse && any);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(browse);
}
