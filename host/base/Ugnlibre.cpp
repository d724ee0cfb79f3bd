/*
 * Runs a dataset's query again with new parameter values, given by position, through one shared
 * object made at the first call. The dataset is closed before its params change and opened after.
 */
#include "Ugnlibre.h"

#include "platform/rtl/SysUtils.h"

#include <memory>

void TDtmGnLibre::ReConsultar(SClientDataSet *dataSet, const QVariantList &values)
{
    dataSet->Close();
    vxl::TParams &params = dataSet->Params();
    if (values.size() > params.Count())
        throw vxl::Exception(QStringLiteral("%1: se dieron %2 valores para %3 parámetros.")
                                 .arg(dataSet->Name())
                                 .arg(values.size())
                                 .arg(params.Count()));
    // Fewer values than params are accepted: 2 values for 3 params leave the third as it was.
    for (int i = 0; i < values.size(); ++i)
        params[i].setValue(values.at(i));
    dataSet->Open();
}

TDtmGnLibre *DtmGnLibre()
{
    static std::unique_ptr<TDtmGnLibre> instance;
    if (!instance) {
        instance = std::make_unique<TDtmGnLibre>();
        instance->setObjectName(QStringLiteral("DtmGnLibre"));
    }
    return instance.get();
}
