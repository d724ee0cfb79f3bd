// The calculated names of a movement row: the level, then the names of the code tables (account,
// cost centre, unit) in their order. They come from memory (MovementNames): the company's code
// tables read once, the level tree indexed once, so no row costs a query.
#include "DNmMovto.h"
#include "MovementNames.h"

void TDtmNmMovto::QryNmMovtoCalcFields(vxl::TDataSet *)
{
    MovementNames &n = names();
    if (const auto level = n.level(QryNmMovtocod_niv1->Value()))
        QryNmMovtoDtfNmbNivel1->setValue(*level);
    // A code that is null or not in its table leaves its name null.
    n.calculate(companyCode());
}
