/*
 * Only forwards owner and name; the members start from their in-class defaults.
 */
#include "Usclientdataset.h"

SClientDataSet::SClientDataSet(QObject *owner, const QString &name)
    : vxl::TClientDataSet(owner, name)
{
}
