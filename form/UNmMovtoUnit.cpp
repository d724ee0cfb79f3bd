/*
 * Adds the window's unit among those it works with; the data module goes first because creating
 * the form already uses its queries.
 */
#include "UNmMovtoUnit.h"
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "host/base/ModuleUnits.h"
#include "lookup/DLLUFORM.h"
#include "reports/RNmMovto.h"

namespace UNmMovto
{

void registerUnits(ModuleUnits &units)
{
    // The window opens the data module's queries as it is made.
    DNmMovto::registerUnit(units);
    units.add({QStringLiteral("UNmMovto"),
               {},
               TFrmNmMovto::finalization,
               [](Session &session) { Application()->CreateForm(FrmNmMovto, session); },
               [] {
                   // No form may exist by now; nulling the pointer after the delete keeps a
                   // repeated call from freeing it twice.
                   if (!FrmNmMovto) return;
                   FrmNmMovto->CloseForUnload();
                   delete FrmNmMovto;
                   FrmNmMovto = nullptr;
               }});
    RNmMovto::registerUnit(units);
    DLLUFORM::registerUnit(units);
}

} // namespace UNmMovto
