#include "UNmMovto.h"

#include "data/DNmMovto.h"

TFrmNmMovto *FrmNmMovto = nullptr;

namespace {
QString g_tipoAplicacion; // application type whose notebook page was chosen last
}

TFrmNmMovto::TFrmNmMovto(QWidget *parent) : TfrmFormaMaestro(parent)
{
    setObjectName(QStringLiteral("FrmNmMovto"));
    FrmNmMovto = this;
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Movimiento Contable"));
    DCOMCnction->setServerGUID(QStringLiteral("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}"));
    DCOMCnction->setServerName(QStringLiteral("VNmMovto.VNmMovtoDmr"));
    qryError = new SClientDataSet(this, QStringLiteral("qryError"));
    qryError->setProviderName(QStringLiteral("DtsPError"));
    qryError->setRemoteServer(DCOMCnction);
    QryGnUempr = new SClientDataSet(this, QStringLiteral("QryGnUempr"));
    QryGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    QryGnUempr->setRemoteServer(DCOMCnction);
    if (DtmNmMovto) {
        DtmNmMovto->setRemoteServer(DCOMCnction);
        DtmNmMovto->setCompanyList(CdsGnEmpre);
        DtmNmMovto->CodiUsua = [this] { return CodiUsua(); };
    }
}

TFrmNmMovto::~TFrmNmMovto()
{
    if (DtmNmMovto)
        DtmNmMovto->CodiUsua = [] { return gStCodiUsua; };
    if (FrmNmMovto == this)
        FrmNmMovto = nullptr;
}

QString TFrmNmMovto::CodiUsua() const
{
    return gStCodiUsua;
}

void TFrmNmMovto::FormCreate(QObject *sender)
{
    dtsFrm->setDataSet(DtmNmMovto->QryNmMovto);
    gStNombProg = QStringLiteral("VNmMovto");
    TfrmFormaMaestro::FormCreate(sender);
    DtmNmMovto->AbrirQrys();
    g_tipoAplicacion.clear();
}
