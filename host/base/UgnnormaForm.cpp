// TfrmFormaMaestro: the frame every maintenance window shares.
#include "Ugnnorma.h"

#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const char *const kCompaniesOfUser =
    "select u.cod_empr, e.nom_empr\r\n"
    "from gn_uempr u, gn_empre e\r\n"
    "where u.cod_usua = :COD_USUA and e.cod_empr = u.cod_empr\r\n"
    "order by u.cod_empr\r\n";
const char *const kCompanies = "select cod_empr, nom_empr, ini_empr, nit_empr\r\nfrom gn_empre\r\n";

QWidget *panel(const char *name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFormaMaestro"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    outer->setMenuBar(MMnFrm);

    PnlMenu = panel("PnlMenu", this);
    auto *tools = new QHBoxLayout(PnlMenu);
    tools->setContentsMargins(4, 2, 4, 2);
    spbReporte = new QToolButton(PnlMenu);
    spbReporte->setObjectName(QStringLiteral("spbReporte"));
    spbReporte->setText(QStringLiteral("Imprimir"));
    spbPreview = new QToolButton(PnlMenu);
    spbPreview->setObjectName(QStringLiteral("spbPreview"));
    spbPreview->setText(QStringLiteral("Vista previa"));
    tools->addWidget(spbReporte);
    tools->addWidget(spbPreview);
    tools->addStretch(1);
    auto *lblEmpresa = new QLabel(QStringLiteral("Empresa"), PnlMenu);
    cmbEmpresa = new QComboBox(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(220);
    lblEmpresa->setBuddy(cmbEmpresa);
    tools->addWidget(lblEmpresa);
    tools->addWidget(cmbEmpresa);
    outer->addWidget(PnlMenu);

    PnlFrmPrncpal = panel("PnlFrmPrncpal", this);
    auto *main = new QVBoxLayout(PnlFrmPrncpal);
    main->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, PnlFrmPrncpal);
    Panel2 = panel("Panel2", split);
    auto *p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    PnlGrdFrm = panel("PnlGrdFrm", Panel2);
    new QVBoxLayout(PnlGrdFrm);
    PnlGrdFrm->layout()->setContentsMargins(0, 0, 0, 0);
    p2->addWidget(PnlGrdFrm);
    ScBFrm = new QScrollArea(split);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(true);
    ScBFrmContent = new QWidget;
    ScBFrmContent->setObjectName(QStringLiteral("ScBFrmContent"));
    ScBFrm->setWidget(ScBFrmContent);
    split->addWidget(Panel2);
    split->addWidget(ScBFrm);
    main->addWidget(split);
    outer->addWidget(PnlFrmPrncpal, 1);

    GridPanel1 = panel("GridPanel1", this);
    auto *bottom = new QHBoxLayout(GridPanel1);
    bottom->setContentsMargins(4, 1, 4, 1);
    pnlAuditor = panel("pnlAuditor", GridPanel1);
    auto *al = new QHBoxLayout(pnlAuditor);
    al->setContentsMargins(0, 0, 0, 0);
    lblAuditoria = new QLabel(pnlAuditor);
    lblAuditoria->setObjectName(QStringLiteral("lblAuditoria"));
    al->addWidget(lblAuditoria);
    PnlStatus = panel("PnlStatus", GridPanel1);
    auto *sl = new QHBoxLayout(PnlStatus);
    sl->setContentsMargins(0, 0, 0, 0);
    lblEstado = new QLabel(PnlStatus);
    lblEstado->setObjectName(QStringLiteral("lblEstado"));
    sl->addWidget(lblEstado);
    bottom->addWidget(pnlAuditor, 1);
    bottom->addWidget(PnlStatus, 1);
    outer->addWidget(GridPanel1);

    dtsFrm = new vxl::TDataSource(this, QStringLiteral("dtsFrm"));
    DtsGnEmpre = new vxl::TDataSource(this, QStringLiteral("DtsGnEmpre"));
    DCOMCnction = new vxl::SDCOMConnection(this, QStringLiteral("DCOMCnction"));
    CdsGnEmpre = new SClientDataSet(this, QStringLiteral("CdsGnEmpre"));
    CdsGnUempr = new SClientDataSet(this, QStringLiteral("CdsGnUempr"));
    CdsTemporal = new SClientDataSet(this, QStringLiteral("CdsTemporal"));
    CdsTmpExpExcel = new SClientDataSet(this, QStringLiteral("CdsTmpExpExcel"));
    for (SClientDataSet *ds : {CdsGnEmpre, CdsGnUempr, CdsTemporal, CdsTmpExpExcel})
        ds->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setProviderName(QStringLiteral("DtsPEmpresa"));
    CdsGnEmpre->setCommandText(QString::fromLatin1(kCompanies));
    CdsGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    CdsGnUempr->setCommandText(QString::fromLatin1(kCompaniesOfUser));
    CdsGnUempr->Params().CreateParam(vxl::TFieldType::ftString, QStringLiteral("COD_USUA"),
                                     vxl::TParamType::ptInput);
    CdsTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);

    dtsFrm->OnDataChange = [this](QObject *sender, vxl::TField *field) {
        guarded([&] { dtsFrmDataChange(sender, field); });
    };
    connect(dtsFrm, &vxl::TDataSource::stateChange, this, &TfrmFormaMaestro::updateStatus);
    connect(cmbEmpresa, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (m_loadingCompanies)
            return;
        const int previous = Application()->Tag();
        const int chosen = cmbEmpresa->currentData().toInt();
        if (chosen == previous)
            return;
        try {
            cmbEmpresaChange(cmbEmpresa);
        } catch (...) {
            // The company cannot be entered: back to the one that was selected.
            Application()->HandleException();
            m_loadingCompanies = true;
            cmbEmpresa->setCurrentIndex(cmbEmpresa->findData(previous));
            m_loadingCompanies = false;
            guarded([&] { cmbEmpresaChange(cmbEmpresa); });
        }
    });
    qApp->installEventFilter(this);
    resize(815, 470);
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

int32_t TfrmFormaMaestro::handle32()
{
    return int32_t(winId());
}

void TfrmFormaMaestro::FormCreate(QObject *)
{
    DCOMCnction->setConnectionParams(Ugnnorma::sessionConnection());
    DCOMCnction->Open();
    loadCompanies();
}

void TfrmFormaMaestro::loadCompanies()
{
    const QString user = gStCodiUsua.isEmpty() ? gStParUsu : gStCodiUsua;
    CdsGnUempr->Close();
    CdsGnUempr->ParamByName(QStringLiteral("COD_USUA")).setAsString(user);
    CdsGnUempr->Open();
    CdsGnEmpre->Close();
    CdsGnEmpre->Open();

    m_loadingCompanies = true;
    cmbEmpresa->clear();
    QList<int> allowed;
    for (CdsGnUempr->First(); !CdsGnUempr->Eof(); CdsGnUempr->Next()) {
        const int code = CdsGnUempr->FieldByName(QStringLiteral("cod_empr"))->AsInteger();
        allowed << code;
        cmbEmpresa->addItem(QStringLiteral("%1 - %2").arg(code).arg(
                                CdsGnUempr->FieldByName(QStringLiteral("nom_empr"))->AsString()),
                            code);
    }
    m_loadingCompanies = false;
    if (allowed.isEmpty())
        throw vxl::Exception(QStringLiteral("El usuario '%1' no tiene empresas autorizadas.").arg(user));
    int company = allowed.first();
    for (const QString &text : {gStParEmp, gStCodiEmpr}) {
        int code = 0;
        if (vxl::tryStrToInt(text, code) && allowed.contains(code)) {
            company = code;
            break;
        }
    }
    m_loadingCompanies = true;
    cmbEmpresa->setCurrentIndex(cmbEmpresa->findData(company));
    m_loadingCompanies = false;
    Application()->setTag(company);
    gStCodiEmpr = QString::number(company);
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
    const int company = cmbEmpresa->currentData().toInt();
    Application()->setTag(company);
    gStCodiEmpr = QString::number(company);
}

void TfrmFormaMaestro::dtsFrmDataChange(QObject *, vxl::TField *)
{
    updateStatus();
}

void TfrmFormaMaestro::updateStatus()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    if (!ds || !ds->Active()) {
        lblEstado->setText(QStringLiteral("Inactivo"));
        lblAuditoria->clear();
        return;
    }
    QString state;
    switch (ds->state()) {
    case vxl::TDataSet::State::dsEdit: state = QStringLiteral("Editando"); break;
    case vxl::TDataSet::State::dsInsert: state = QStringLiteral("Insertando"); break;
    default: state = QStringLiteral("Consultando"); break;
    }
    lblEstado->setText(QStringLiteral("%1  Registro %2 de %3  Cambios sin aplicar: %4")
                           .arg(state)
                           .arg(ds->RecNo())
                           .arg(ds->RecordCount())
                           .arg(ds->ChangeCount()));
    vxl::TField *u = ds->FindField(QStringLiteral("act_usua"));
    vxl::TField *h = ds->FindField(QStringLiteral("act_hora"));
    vxl::TField *o = ds->FindField(QStringLiteral("act_esta"));
    if (u && h && o)
        lblAuditoria->setText(QStringLiteral("Usuario: %1  Fecha: %2  Operación: %3")
                                  .arg(u->AsString(), h->AsString(), o->AsString()));
}

void TfrmFormaMaestro::FormKeyPress(QObject *, QChar &) {}

void TfrmFormaMaestro::FormClose() {}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmFormaMaestro::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

bool TfrmFormaMaestro::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || (w != this && !isAncestorOf(w)) || w->window() != window())
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->text().size() != 1)
        return false;
    const QChar original = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter
                               ? QChar(13)
                               : ke->text().at(0);
    QChar key = original;
    bool handled = false;
    guarded([&] {
        FormKeyPress(this, key);
        handled = true;
    });
    if (!handled || key == original)
        return false;
    if (key.isNull())
        return true;
    // The key was replaced: deliver the new character instead.
    QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(key));
    QCoreApplication::sendEvent(w, &replaced);
    return true;
}

void TfrmFormaMaestro::CambiarTamano(int a, int b)
{
    resize(a, b);
}

void TfrmFormaMaestro::CambiarAltura(int height)
{
    resize(width(), height);
}
