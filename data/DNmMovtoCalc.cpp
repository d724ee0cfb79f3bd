// The calculated names of a movement row: level, account, cost centre and unit, in that order.
#include "DNmMovto.h"

#include "host/base/Ugnlibre.h"
#include "host/base/Ugnnorma.h"

void TDtmNmMovto::levelName()
{
    vxl::TField *name = QryNmMovtoDtfNmbNivel1;
    const QString empty = QStringLiteral("");
    const QString mode = QryNmParICMAN_ARBO->AsString();
    const auto locateName = [&](const QVariantList &key) {
        const bool found =
            QryNiveles->Locate(QStringLiteral("COD_ARBO;IDE_ARBO;NUM_NIVE;COD_NIVE"), key);
        name->setValue(found ? QryNiveles->FieldByName(QStringLiteral("NOM_NIVE"))->AsString()
                             : empty);
    };
    if (QryNmMovtocod_niv1->IsNull()) {
        // A row charged to no level shows no level name in any mode.
        name->setValue(empty);
        return;
    }
    if (mode != u"S" && mode != u"N") {
        name->setValue(empty);
        return;
    }
    if (!QryGnAnive->Active()) return;
    if (QryNmParICTIP_NIVE->AsString() != u"V") {
        locateName({QryNmParICCOD_ARBO->Value(), QryNmParICIDE_ARBO->Value(),
                    QryNmParICNUM_NIVE->Value(), QryNmMovtocod_niv1->Value()});
        return;
    }
    // Walk up from the row's node to its ancestor at the selected depth. Node numbers are 32-bit;
    // the walk takes at most as many steps as the tree has nodes, so a loop in the parent chain
    // ends with an empty name, and finding the depth is kept apart from the key, so a node at the
    // depth whose parent is -1 still shows its name.
    qint32 key = QryNmMovtocod_niv1->AsInteger();
    const int depth = QryNmParICNUM_NIVE->AsInteger();
    const bool depthSet = !QryNmParICNUM_NIVE->IsNull();
    vxl::TField *rmtAnte = QryGnAnive->FieldByName(QStringLiteral("RMT_ANTE"));
    vxl::TField *numNive = QryGnAnive->FieldByName(QStringLiteral("NUM_NIVE"));
    bool found = false;
    for (int steps = QryGnAnive->RecordCount(); steps > 0; --steps) {
        if (!QryGnAnive->Locate(QStringLiteral("rmt_aniv"), key)) break;
        key = rmtAnte->AsInteger();
        if (depthSet && !numNive->IsNull() && numNive->AsInteger() == depth) {
            found = true;
            break;
        }
    }
    if (!found) {
        name->setValue(empty);
        return;
    }
    locateName({QryGnAnive->FieldByName(QStringLiteral("COD_ARBO"))->Value(),
                QryGnAnive->FieldByName(QStringLiteral("IDE_ARBO"))->Value(), numNive->Value(),
                QryGnAnive->FieldByName(QStringLiteral("COD_NIVE"))->Value()});
}

void TDtmNmMovto::QryNmMovtoCalcFields(vxl::TDataSet *)
{
    levelName();

    if (!QryNmMovtocod_cuen->IsNull()) {
        QryCuentas->Close();
        QryCuentas->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(companyCode());
        QryCuentas->ParamByName(QStringLiteral("cod_cuen"))
            .setAsString(QryNmMovtocod_cuen->AsString());
        QryCuentas->Open();
        if (!QryCuentas->IsEmpty())
            QryNmMovtoDtfNmbCuentas->setValue(
                QryCuentas->FieldByName(QStringLiteral("nom_cuen"))->AsString());
    }
    if (!QryNmMovtocod_ccos->IsNull()) {
        DtmGnLibre()->ReConsultar(QryCcos, {companyCode(), QryNmMovtocod_ccos->AsInteger()});
        if (!QryCcos->IsEmpty())
            QryNmMovtoDtfNmbCcos->setValue(
                QryCcos->FieldByName(QStringLiteral("nom_ccos"))->AsString());
    }
    if (!QryNmMovtocod_unes->IsNull()) {
        DtmGnLibre()->ReConsultar(QryUnidades, {companyCode(), QryNmMovtocod_unes->AsInteger()});
        if (!QryUnidades->IsEmpty())
            QryNmMovtoDtfNmbUnidades->setValue(
                QryUnidades->FieldByName(QStringLiteral("nom_unes"))->AsString());
    }
}
