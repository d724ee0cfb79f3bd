#pragma once
// TDtmNmMovto: every dataset of the movement program, their fields, opening for the current
// company, new-record defaults, audit stamps, code validation and the calculated names.

#include "host/ctl/Usclientdataset.h"

#include <functional>
#include <memory>

class MovementNames;

class TDtmNmMovto : public QObject
{
    Q_OBJECT
public:
    TDtmNmMovto();
    ~TDtmNmMovto() override;

    void DoCreate() { DataModuleCreate(this); }
    // Where the form's resource points the datasets: its connection and its company list.
    void setRemoteServer(vxl::TCustomRemoteServer *server);
    void setCompanyList(vxl::TDataSet *companies);
    // The user code written into the audit stamps (the form's CodiUsua).
    std::function<QString()> CodiUsua;

    void Refrescar(SClientDataSet *PQry);
    void AbrirQrys();
    void DataModuleCreate(QObject *sender);
    void QryNmMovtoNewRecord(vxl::TDataSet *dataSet);
    void QryNmMovtoAfterEdit(vxl::TDataSet *dataSet);
    void QryNmMovtoCalcFields(vxl::TDataSet *dataSet);
    void QryNmMovtocod_cuenValidate(vxl::TField *sender);
    void QryNmMovtocod_ccosValidate(vxl::TField *sender);
    void QryNmMovtocod_unesValidate(vxl::TField *sender);

    QList<SClientDataSet *> dataSets() const;
    // The calculated names, from memory.
    MovementNames &names() const { return *m_names; }

    SClientDataSet *QryNmMovto, *QryConceptos, *QryCuentas, *QryCcos, *QryUnidades, *QryNiveles,
        *QryGnAnive, *QryNmParIC, *QryNmParaf, *QryGnEmpre;

    vxl::TField *QryNmMovtocod_empr, *QryNmMovtofec_proc, *QryNmMovtocod_conc, *QryNmMovtocod_cuen,
        *QryNmMovtocod_ccos, *QryNmMovtocod_unes, *QryNmMovtocod_niv1, *QryNmMovtotip_apli,
        *QryNmMovtonit_terc, *QryNmMovtoval_tran, *QryNmMovtonat_tran, *QryNmMovtodes_deta,
        *QryNmMovtoact_usua, *QryNmMovtoact_hora, *QryNmMovtoact_esta, *QryNmMovtoDtfNmbEmpresa,
        *QryNmMovtoDtfNmbConcepto, *QryNmMovtoDtfNmbNivel1, *QryNmMovtoDtfNmbParaf,
        *QryNmMovtoDtfNmbCuentas, *QryNmMovtoDtfNmbCcos, *QryNmMovtoDtfNmbUnidades;
    vxl::TField *QryNmParICCOD_ARBO, *QryNmParICIDE_ARBO, *QryNmParICNUM_NIVE, *QryNmParICMAN_ARBO,
        *QryNmParICTIP_NIVE;

private:
    int companyCode() const;
    std::unique_ptr<MovementNames> m_names;
};

extern TDtmNmMovto *DtmNmMovto;
// Application-type codes, empty until DataModuleCreate.
extern QString gStChNomina, gStChParafiscal, gStChProvision, gStChSeguridadSocial;
