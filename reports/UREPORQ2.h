#pragma once
// TRptReporteMaestro: the base of the printed report forms. QCKReporte lays out the page frame
// every report of the suite shares (company header, audit column header, detail, footer and
// summary) on the band report engine; derived reports add their detail and bind its dataset.
// PrinterSetupDialog1 holds the printer, paper and orientation the reports print with.

#include "host/ctl/Usclientdataset.h"
#include "platform/dbctrls/PrinterSetupDialog.h"
#include "platform/report/Report.h"

#include <QWidget>
#include <memory>

class TRptReporteMaestro : public QWidget
{
    Q_OBJECT
public:
    explicit TRptReporteMaestro(QWidget *parent = nullptr);
    ~TRptReporteMaestro() override;

    void DoCreate() { FormCreate(this); }
    virtual void FormCreate(QObject *sender);
    void QCKReporteBeforePrint(QObject *sender);

    vxl::report::TfrxReport *QCKReporte;
    SClientDataSet *QryEmpresa, *QryTemp;
    vxl::TPrinterSetupDialog *PrinterSetupDialog1;
    // Export filters of the classic form; the engine writes PDF, so they only name the formats.
    QStringList exportFilters() const;

    // The set-up chosen in PrinterSetupDialog1 (printer, paper, orientation), for any report;
    // the report keeps its own margins.
    void applyPrinterTo(vxl::report::TfrxReport &report) const;

    // Binds the detail band to a dataset: one block per row.
    void setDetailDataSet(vxl::TDataSet *dataSet);
    // Opens QryEmpresa for the company, through the connection given.
    void openCompany(vxl::TCustomRemoteServer *server, int company);
    // Writes the report to a PDF; throws vxl::Exception on failure.
    void exportTo(const QString &fileName);

protected:
    // The band layout of the base report; derived reports add to it before it is set.
    static vxl::report::ReportTemplate baseTemplate();
    // A one-line label or data text of the reports: Arial 13 px, no wrapping.
    static vxl::report::ItemDef label(const char *name, QRectF rect, const QString &text,
                                      bool bold = false,
                                      vxl::report::HAlign align = vxl::report::HAlign::Left);
    void setTemplate(vxl::report::ReportTemplate t);

private:
    std::unique_ptr<vxl::report::TfrxDBDataset> m_empresa, m_detail;
};
