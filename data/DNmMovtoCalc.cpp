// The calculated names of a movement row: level, account, cost centre and unit, in that order.
// They come from memory (MovementNames): the company's code tables read once, the level tree
// indexed once, so no row costs a query.
#include "DNmMovto.h"
#include "MovementNames.h"

void TDtmNmMovto::QryNmMovtoCalcFields(vxl::TDataSet *)
{
    MovementNames &n = names();
    if (const auto level = n.level(QryNmMovtocod_niv1->Value()))
        QryNmMovtoDtfNmbNivel1->setValue(*level);

    // A code that is null or not in its table leaves its name null.
    const int company = companyCode();
    if (!QryNmMovtocod_cuen->IsNull())
        if (const auto name = n.account(company, QryNmMovtocod_cuen->AsString()))
            QryNmMovtoDtfNmbCuentas->setValue(*name);
    if (!QryNmMovtocod_ccos->IsNull())
        if (const auto name = n.costCentre(company, QryNmMovtocod_ccos->AsInteger()))
            QryNmMovtoDtfNmbCcos->setValue(*name);
    if (!QryNmMovtocod_unes->IsNull())
        if (const auto name = n.unit(company, QryNmMovtocod_unes->AsInteger()))
            QryNmMovtoDtfNmbUnidades->setValue(*name);
}
