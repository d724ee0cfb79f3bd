#pragma once
// TRptNmMovto: the printed movement report form, one block per movement of
// DtmNmMovto.QryNmMovto, on the base report's page frame.

#include "UREPORQ2.h"

class ModuleUnits;
class Session;

class TRptNmMovto : public TRptReporteMaestro
{
    Q_OBJECT
public:
    // The session outlives the form: the report's company is its company.
    explicit TRptNmMovto(Session &session, QWidget *parent = nullptr);

    void FormCreate(QObject *sender) override;
    void DetailBand1BeforePrint();
    // Opens the company record of the current company and binds QryNmMovto, then writes the
    // movement report; throws vxl::Exception on failure.
    void exportMovements(const QString &fileName);

private:
    Session &m_session;
};

extern TRptNmMovto *RptNmMovto;

namespace RNmMovto
{
// The report form's unit, made after the window (after the data module, which it prints).
void registerUnit(ModuleUnits &units);
} // namespace RNmMovto
