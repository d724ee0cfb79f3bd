#pragma once
// What the window asks of the trail's operations to undo an import as a whole: the imports of a
// company, and the rows one inserted, as the trail wrote them.

#include "VNmMovtoSrvExport.h"
#include "platform/sql/SqlDatabase.h"

namespace VNmMovto
{

// The company's imports, newest first, the latest `limit`: each [ide_oper, des_oper, cod_usua,
// fec_oper, undone] (undone: an operation DESHACE refers to it).
VNMMOVTOSRV_EXPORT QVariantList companyImports(vxl::SqlDatabase &db, int company, int limit);
// The operation `id` of the company: [cla_oper, des_oper, undone, [the JSON of each movement it
// inserted, in the order written]]; an empty list when the company has no such operation.
VNMMOVTOSRV_EXPORT QVariantList operationInserts(vxl::SqlDatabase &db, int company, qlonglong id);

} // namespace VNmMovto
