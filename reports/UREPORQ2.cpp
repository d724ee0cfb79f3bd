/*
 * Supplies the page frame, data sets and PDF output that concrete reports build on. A derived
 * report takes a copy of baseTemplate, changes it, installs it with setTemplate and supplies its
 * rows through setDetailDataSet. openCompany has to run before exportTo, since the page header
 * prints from QryEmpresa. The template refers to data sets, bands and handlers by their text, so a
 * name changed in one place must change in the others.
 */
#include "UREPORQ2.h"

#include "platform/report/PdfExport.h"

#include <QPrinter>

using vxl::report::BandDef;
using vxl::report::BandKind;
using vxl::report::HAlign;
using vxl::report::ItemDef;
using vxl::report::ReportTemplate;

namespace
{

ItemDef line(const char *name, QRectF rect)
{
    ItemDef d;
    d.kind = ItemDef::Line;
    d.name = QString::fromLatin1(name);
    d.rect = rect;
    return d;
}

// 740 matches the printable width: Letter's 215.9 mm less two 10 mm margins is 195.9 mm, about 740
// units at 96 to the inch.
BandDef band(const char *name, BandKind kind, double height)
{
    BandDef b;
    b.name = QString::fromLatin1(name);
    b.kind = kind;
    b.height = height;
    b.width = 740;
    return b;
}

} // namespace

TRptReporteMaestro::TRptReporteMaestro(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RptReporteMaestro"));
    QCKReporte = new vxl::report::TfrxReport(this, QStringLiteral("QCKReporte"));
    QryEmpresa = new SClientDataSet(this, QStringLiteral("QryEmpresa"));
    QryEmpresa->setProviderName(QStringLiteral("DtsPEmpresa"));
    QryEmpresa->setCommandText(
        QStringLiteral(" SELECT NOM_EMPR, NIT_EMPR, BMP_REPO  FROM GN_EMPRE  WHERE COD_EMPR = :CODEMPR "));
    // Declared by hand with the type openCompany assigns, which looks the parameter up by this
    // name.
    QryEmpresa->Params().CreateParam(vxl::TFieldType::ftSmallint, QStringLiteral("CODEMPR"),
                                     vxl::TParamType::ptInput);
    QryTemp = new SClientDataSet(this, QStringLiteral("QryTemp"));
    QryTemp->setProviderName(QStringLiteral("DtsPTemporal"));
    PrinterSetupDialog1 = new vxl::TPrinterSetupDialog(this, QStringLiteral("PrinterSetupDialog1"));
    m_empresa = std::make_unique<vxl::report::TfrxDBDataset>(QStringLiteral("QryEmpresa"), QryEmpresa);
    // Starts with no data set; setDetailDataSet later puts the real one behind the fixed name
    // Detalle.
    m_detail = std::make_unique<vxl::report::TfrxDBDataset>(QStringLiteral("Detalle"), nullptr);
    QCKReporte->addDataSet(m_empresa.get());
    QCKReporte->addDataSet(m_detail.get());
    // Title is read when the value is asked for, so one set later in FormCreate still prints.
    // Names other than ReportTitle leave value as it came.
    QCKReporte->OnGetValue = [this](const QString &name, QVariant &value) {
        if (name == u"ReportTitle") value = QCKReporte->Title;
    };
    setTemplate(baseTemplate());
    // The dialog starts from the report's layout, because applyPrinterTo later takes paper and
    // orientation back from it.
    PrinterSetupDialog1->setPageLayout(QCKReporte->pageLayout());
}

TRptReporteMaestro::~TRptReporteMaestro() = default;

void TRptReporteMaestro::FormCreate(QObject *) {}

void TRptReporteMaestro::QCKReporteBeforePrint(QObject *) {}

QStringList TRptReporteMaestro::exportFilters() const
{
    return {QStringLiteral("Texto"), QStringLiteral("HTML"), QStringLiteral("CSV")};
}

// The text may be fixed wording or a bracketed expression such as [PAGE#]. With wrapping off, a
// long value stays on its one line instead of running into the row below.
ItemDef TRptReporteMaestro::label(const char *name, QRectF rect, const QString &text, bool bold,
                                  HAlign align)
{
    ItemDef d;
    d.name = QString::fromLatin1(name);
    d.rect = rect;
    d.text = text;
    d.font.pixelSize = 13;
    d.font.bold = bold;
    d.hAlign = align;
    d.wordWrap = false;
    return d;
}

// Returned by value, so a report can alter its copy without touching other reports.
ReportTemplate TRptReporteMaestro::baseTemplate()
{
    const auto memo = [](const char *name, QRectF rect, const QString &text, bool bold = false,
                         HAlign align = HAlign::Left) {
        return label(name, rect, text, bold, align);
    };
    ReportTemplate t;
    t.pageName = QStringLiteral("QCKReporte");
    t.paperName = QStringLiteral("Letter");
    t.paperSize = 1;
    t.paperWidth = 215.9;
    t.paperHeight = 279.4;
    t.marginLeft = t.marginTop = t.marginRight = t.marginBottom = 10;
    t.printIfEmpty = false;
    t.dataSets = QStringList{QStringLiteral("QryEmpresa"), QStringLiteral("Detalle")};

    BandDef header = band("PageHeaderBand1", BandKind::PageHeader, 96);
    ItemDef logo;
    logo.kind = ItemDef::Picture;
    logo.name = QStringLiteral("QRDBImgBMP_REPO");
    logo.rect = QRectF(0, 0, 140, 90);
    logo.dataSet = QStringLiteral("QryEmpresa");
    logo.dataField = QStringLiteral("BMP_REPO");
    header.items = {
        logo,
        memo("QRSysDatReportTitle", {150, 0, 460, 18}, QStringLiteral("[ReportTitle]"), true),
        memo("QRDBTxtNOM_EMPR", {150, 20, 460, 18}, QStringLiteral("[QryEmpresa.\"NOM_EMPR\"]"), true),
        memo("QRLblNit", {150, 40, 36, 18}, QStringLiteral("NIT:"), true),
        memo("QRDBTxtNIT_EMPR", {186, 40, 200, 18}, QStringLiteral("[QryEmpresa.\"NIT_EMPR\"]"), true),
        memo("QRLblDescripcion", {150, 60, 460, 18}, QStringLiteral("Descripcion Informe    "), true),
        memo("QRLblPagina", {615, 20, 55, 18}, QStringLiteral("Página:"), true),
        memo("QRSysDatPagina", {670, 20, 70, 18}, QStringLiteral("[PAGE#]")),
        memo("QRLblFecha", {615, 40, 55, 18}, QStringLiteral("Fecha:"), true),
        memo("QRSysDatFecha", {670, 40, 70, 18}, QStringLiteral("[DATE]")),
        memo("QRLblHora", {615, 60, 55, 18}, QStringLiteral("Hora:"), true),
        memo("QRSysDatHora", {670, 60, 70, 18}, QStringLiteral("[TIME]")),
    };

    BandDef columns = band("ColumnHeaderBand1", BandKind::ColumnHeader, 24);
    columns.items = {
        line("QRShpLineaSuperior", {0, 0, 750, 3}),
        memo("QRLblUsuario_", {560, 4, 60, 16}, QStringLiteral("Usuario"), true),
        memo("QRLblHora_", {620, 4, 90, 16}, QStringLiteral("Hora"), true),
        memo("QRLblOp", {710, 4, 30, 16}, QStringLiteral("Op."), true),
        line("QRShpLineaInferior", {0, 21, 750, 3}),
    };

    BandDef detail = band("DetailBand1", BandKind::MasterData, 20);
    detail.dataSet = QStringLiteral("Detalle");
    detail.onBeforePrint = QStringLiteral("DetailBand1BeforePrint");
    // The lefts 560, 620 and 710 repeat those of the column captions. TRptNmMovto computes its
    // shift from 560, so moving these items means changing it too.
    detail.items = {
        memo("QRDBTxtACT_USUA", {560, 2, 60, 16}, QString()),
        memo("QRDBTxtACT_HORA", {620, 2, 90, 16}, QString()),
        memo("QRDBTxtACT_ESTA", {710, 2, 30, 16}, QString()),
    };

    BandDef footer = band("PageFooterBand1", BandKind::PageFooter, 20);
    // Built apart from the list because label has no argument for italics.
    ItemDef maker = memo("QRNorvaleLabs", {640, 2, 100, 16}, QStringLiteral("Norvale Labs"));
    maker.font.italic = true;
    footer.items = {
        memo("QRLblVorliX", {0, 2, 50, 16}, QStringLiteral("VorliX:"), true),
        memo("QRLblNomProg", {50, 2, 120, 16}, QStringLiteral("Programa ")),
        memo("QRLblUsuario", {175, 2, 60, 16}, QStringLiteral("Usuario:"), true),
        memo("QRLblNomUsua", {235, 2, 140, 16}, QStringLiteral("Nombre Usuario")),
        memo("QRLblFFecha", {380, 2, 100, 16}, QStringLiteral("Formato Fecha:"), true),
        memo("QRLblForFecha", {480, 2, 120, 16}, QStringLiteral("Formato Fecha")),
        maker,
    };

    // The count expression names DetailBand1, so it depends on that band keeping its name.
    BandDef summary = band("SmmBndResumen", BandKind::ReportSummary, 22);
    summary.items = {
        memo("QRLblRegistros", {400, 3, 230, 16}, QStringLiteral("Número de Registros de Detalle:"),
             true, HAlign::Right),
        memo("QRSysDatRegistros", {632, 3, 108, 16}, QStringLiteral("[COUNT(DetailBand1,0)]"), true),
    };
    t.bands = {header, columns, detail, summary, footer};
    return t;
}

void TRptReporteMaestro::setTemplate(ReportTemplate t)
{
    QCKReporte->setReportTemplate(std::move(t));
}

// Only the wrapper is repointed, so the template's Detalle expressions stay valid. The data set is
// not opened here.
void TRptReporteMaestro::setDetailDataSet(vxl::TDataSet *dataSet)
{
    m_detail->setDataSet(dataSet);
}

void TRptReporteMaestro::openCompany(vxl::TCustomRemoteServer *server, int company)
{
    // Closed first so that the new server and company code apply to a fresh fetch, even when
    // another company was open.
    QryEmpresa->Close();
    QryEmpresa->setRemoteServer(server);
    QryEmpresa->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(company);
    QryEmpresa->Open();
}

// Combines the paper and orientation chosen in the dialog with the report's own margins.
void TRptReporteMaestro::applyPrinterTo(vxl::report::TfrxReport &report) const
{
    QPageLayout layout = PrinterSetupDialog1->pageLayout();
    // QPageLayout refuses margins below its minimums in standard mode: with a printer minimum of
    // 12 mm, the report's 10 mm would be rejected. Zeroing the minimums first lets them through.
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(report.pageLayout().margins(QPageLayout::Millimeter));
    report.setPageLayout(layout);
    const QString printer = PrinterSetupDialog1->printerName();
    // An empty name means no printer was chosen, so the default one's caption is used.
    report.PrinterName = printer.isEmpty() ? vxl::defaultPrinterCaption() : printer;
}

void TRptReporteMaestro::exportTo(const QString &fileName)
{
    // Runs ahead of reading Title, so a title changed in this step reaches the file.
    QCKReporteBeforePrint(this);
    vxl::report::TfrxPDFExport pdf;
    pdf.Title = QCKReporte->Title;
    pdf.exportTo(*QCKReporte, fileName);
}
