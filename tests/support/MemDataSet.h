#pragma once
// A dataset over rows held in the test: what a local client dataset is.

#include "platform/db/DataSet.h"

class MemDataSet : public vxl::TDataSet
{
public:
    using vxl::TDataSet::TDataSet;
    vxl::TDataPacket packet;

protected:
    vxl::TDataPacket fetchRows() override { return packet; }
};
