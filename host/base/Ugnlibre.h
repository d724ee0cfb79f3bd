#pragma once
// The general data module of the base framework.

#include "VorlixBaseExport.h"
#include "host/ctl/Usclientdataset.h"

#include <QVariantList>

class VORLIXBASE_EXPORT TDtmGnLibre : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Assigns values to the dataset's params in their order and runs its query again.
    void ReConsultar(SClientDataSet *dataSet, const QVariantList &values);
};

VORLIXBASE_EXPORT TDtmGnLibre *DtmGnLibre();
