#pragma once
// TRptNmMovto: the printed movement report form.

#include "UREPORQ2.h"

class TRptNmMovto : public TRptReporteMaestro
{
    Q_OBJECT
public:
    explicit TRptNmMovto(QWidget *parent = nullptr);
};

extern TRptNmMovto *RptNmMovto;
