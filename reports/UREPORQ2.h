#pragma once
// TRptReporteMaestro: the base of the printed report forms, with their printer set-up.

#include <QWidget>

class TRptReporteMaestro : public QWidget
{
    Q_OBJECT
public:
    explicit TRptReporteMaestro(QWidget *parent = nullptr);
    void DoCreate() {}
};
