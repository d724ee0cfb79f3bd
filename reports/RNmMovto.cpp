#include "RNmMovto.h"

TRptNmMovto *RptNmMovto = nullptr;

TRptNmMovto::TRptNmMovto(QWidget *parent) : TRptReporteMaestro(parent)
{
    setObjectName(QStringLiteral("RptNmMovto"));
}
