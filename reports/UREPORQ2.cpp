#include "UREPORQ2.h"

TRptReporteMaestro::TRptReporteMaestro(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RptReporteMaestro"));
}
