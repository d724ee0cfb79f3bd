#pragma once
// TRptNmMovto: the printed movement report form, one block per movement of
// DtmNmMovto.QryNmMovto, on the base report's page frame.

#include "UREPORQ2.h"

class TRptNmMovto : public TRptReporteMaestro
{
    Q_OBJECT
public:
    explicit TRptNmMovto(QWidget *parent = nullptr);

    void FormCreate(QObject *sender) override;
    void DetailBand1BeforePrint();
    // Opens the company record of the current company and binds QryNmMovto, then writes the
    // movement report; throws vxl::Exception on failure.
    void exportMovements(const QString &fileName);
};

extern TRptNmMovto *RptNmMovto;
