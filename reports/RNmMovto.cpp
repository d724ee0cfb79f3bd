#include "RNmMovto.h"

#include "data/DNmMovto.h"
#include "host/base/ModuleUnits.h"
#include "host/base/Ugnnorma.h"

using vxl::report::BandDef;
using vxl::report::HAlign;
using vxl::report::ItemDef;
using vxl::report::ReportTemplate;

TRptNmMovto *RptNmMovto = nullptr;

namespace
{

QString field(const char *name)
{
    return QStringLiteral("[Detalle.\"%1\"]").arg(QString::fromLatin1(name));
}

// The movement block: three left-hand and two right-hand columns of bold captions with their
// values; the computed labels start with their design captions.
void addMovementDetail(ReportTemplate &t,
                       ItemDef (*label)(const char *, QRectF, const QString &, bool, HAlign))
{
    const auto text = [label](const char *name, double left, double top, double width,
                              const QString &content, bool bold = false,
                              HAlign align = HAlign::Left) {
        return label(name, QRectF(left, top, width, 17), content, bold, align);
    };
    for (BandDef &band : t.bands) {
        if (band.name != u"DetailBand1" && band.name != u"ColumnHeaderBand1") continue;
        // The inherited audit captions and texts move past the printable width: they do not
        // print in this report.
        for (ItemDef &item : band.items)
            if (item.kind == ItemDef::Memo) item.rect.moveLeft(754 + (item.rect.left() - 560));
        if (band.name != u"DetailBand1") continue;
        band.height = 124;
        const HAlign right = HAlign::Right;
        const double rows[] = {3, 21, 39, 57, 75, 93};
        const std::vector<ItemDef> items = {
            text("QRLblfec_proc", 0, rows[0], 90, QStringLiteral("Fec. Proceso :"), true, right),
            text("QRDBTxtfec_proc", 92, rows[0], 80, field("fec_proc"), false, right),
            text("QRLblcod_cuen", 240, rows[0], 60, QStringLiteral("Cuenta :"), true),
            text("QRDBTxtcod_cuen", 300, rows[0], 80, field("cod_cuen")),
            text("QRDBTxtDtfNmbCuentas", 382, rows[0], 358, field("DtfNmbCuentas")),
            text("QRLblcod_ccos", 0, rows[1], 90, QStringLiteral("Ctro.Costo :"), true, right),
            text("QRDBTxtcod_ccos", 92, rows[1], 80, field("cod_ccos"), false, right),
            text("QRDBTxtDtfNmbCcos", 176, rows[1], 564, field("DtfNmbCcos")),
            text("QRLbldes_deta", 0, rows[2], 90, QStringLiteral("Detalle :"), true, right),
            text("QRDBTxtdes_deta", 92, rows[2], 296, field("des_deta")),
            text("QRLblnit_terc", 390, rows[2], 170, QStringLiteral("Nit Tercero :"), true, right),
            text("QRDBTxtnit_terc", 562, rows[2], 178, field("nit_terc")),
            text("QRLblcod_conc", 0, rows[3], 90, QStringLiteral("Concepto :"), true, right),
            text("QRDBTxtcod_conc", 92, rows[3], 80, field("cod_conc"), false, right),
            text("QRLblnom_conc", 176, rows[3], 212, QStringLiteral("QRLblnom_conc")),
            text("QRLblval_tran", 390, rows[3], 170, QStringLiteral("Valor Transacción :"), true,
                 right),
            text("QRDBTxtval_tran", 562, rows[3], 178, field("val_tran")),
            text("QRLblcod_niv1", 0, rows[4], 90, QStringLiteral("Nivel 1 :"), true, right),
            text("QRDBTxtcod_niv1", 92, rows[4], 80, field("cod_niv1"), false, right),
            text("QRDBTxtDtfNmbNivel1", 176, rows[4], 212, field("DtfNmbNivel1")),
            text("QRLblnat_tran", 390, rows[4], 170, QStringLiteral("Naturaleza Transacción :"),
                 true, right),
            text("QRLblNat_Tran", 562, rows[4], 178, QStringLiteral("QRLblNat_Tran")),
            text("QRLblcod_unes", 0, rows[5], 90, QStringLiteral("Unidad :"), true, right),
            text("QRDBTxtcod_unes", 92, rows[5], 80, field("cod_unes"), false, right),
            text("QRDBTxtDtfNmbUnidades", 176, rows[5], 212, field("DtfNmbUnidades")),
            text("QRLbltip_apli", 390, rows[5], 170, QStringLiteral("Tipo Aplicación :"), true,
                 right),
            text("QRLbltip_apli", 562, rows[5], 178, QStringLiteral("QRLbltip_apli")),
        };
        band.items.insert(band.items.end(), items.begin(), items.end());
        // The caption of the type row has its own name; the label keeps QRLbltip_apli.
        band.items[band.items.size() - 2].name = QStringLiteral("QRLblCaptip_apli");
    }
}

} // namespace

TRptNmMovto::TRptNmMovto(Session &session, QWidget *parent)
    : TRptReporteMaestro(parent), m_session(session)
{
    setObjectName(QStringLiteral("RptNmMovto"));
    ReportTemplate t = baseTemplate();
    addMovementDetail(t, &TRptReporteMaestro::label);
    setTemplate(std::move(t));
    QCKReporte->setScriptHandler(QStringLiteral("DetailBand1BeforePrint"),
                                 [this](vxl::report::TfrxReport &) { DetailBand1BeforePrint(); });
    if (DtmNmMovto) setDetailDataSet(DtmNmMovto->QryNmMovto);
}

void TRptNmMovto::FormCreate(QObject *sender)
{
    TRptReporteMaestro::FormCreate(sender);
    QCKReporte->Title = QStringLiteral("NOMINA - Movimiento Contable");
    QCKReporte->setDesignText(QStringLiteral("QRLblDescripcion"),
                              QStringLiteral("Definición Movimiento Contable"));
}

void TRptNmMovto::DetailBand1BeforePrint()
{
    vxl::report::TfrxDBDataset *row = QCKReporte->dataSet(QStringLiteral("Detalle"));
    const auto value = [row](const char *name) {
        return row->value(QString::fromLatin1(name)).toString();
    };
    const QString type = value("tip_apli");
    QString typeWord, concept;
    if (type == u"N") {
        typeWord = QStringLiteral("NOMINA");
        concept = value("DtfNmbConcepto");
    } else if (type == u"A") {
        typeWord = QStringLiteral("PARAFISCAL");
        concept = value("DtfNmbParaf");
    } else if (type == u"P") {
        typeWord = QStringLiteral("PROVISION");
        concept = value("DtfNmbParaf");
    } else if (type == u"S") {
        typeWord = QStringLiteral("SEGURIDAD SOCIAL");
    } else if (type == u"O") {
        typeWord = QStringLiteral("OTROS");
    }
    // A code outside the tables prints empty labels, never the last block's words nor the
    // design captions.
    const QString nature = value("nat_tran");
    const QString natureWord = nature == u"D"   ? QStringLiteral("DEBITO")
                               : nature == u"C" ? QStringLiteral("CREDITO")
                                                : QString();
    QCKReporte->FindObject(QStringLiteral("QRLbltip_apli"))->setText(typeWord);
    QCKReporte->FindObject(QStringLiteral("QRLblnom_conc"))->setText(concept);
    QCKReporte->FindObject(QStringLiteral("QRLblNat_Tran"))->setText(natureWord);
}

void TRptNmMovto::exportMovements(const QString &fileName)
{
    if (!DtmNmMovto) throw vxl::Exception(QStringLiteral("No hay datos de movimientos."));
    setDetailDataSet(DtmNmMovto->QryNmMovto);
    openCompany(DtmNmMovto->QryNmMovto->RemoteServer(), m_session.company());
    exportTo(fileName);
}

namespace RNmMovto
{
void registerUnit(ModuleUnits &units)
{
    DNmMovto::registerUnit(units);
    units.add({QStringLiteral("RNmMovto"),
               {},
               {},
               [](Session &session) { Application()->CreateForm(RptNmMovto, session); },
               [] {
                   delete RptNmMovto;
                   RptNmMovto = nullptr;
               }});
}
} // namespace RNmMovto
