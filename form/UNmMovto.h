#pragma once
// TFrmNmMovto: the maintenance window of the payroll accounting movements.

#include "host/base/Ugnnorma.h"

class TFrmNmMovto : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmMovto(QWidget *parent = nullptr);
    ~TFrmNmMovto() override;

    void FormCreate(QObject *sender) override;
    QString CodiUsua() const;

    SClientDataSet *qryError = nullptr;
    SClientDataSet *QryGnUempr = nullptr;
};

extern TFrmNmMovto *FrmNmMovto;
