#pragma once
// Writes every row of a dataset to a spreadsheet: XLSX (a data sheet and a sheet that states what
// was exported) or CSV (UTF-8 with a byte-order mark, one header line, comma separated).

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"

#include <QStringList>

namespace Scexcelexport
{

struct ExportInfo {
    QString title;                        // what the rows are
    QList<QPair<QString, QString>> facts; // shown on the second sheet: company, conditions...
};

// Throws vxl::Exception naming the file when it cannot be written. Returns the rows written.
VORLIXCTL_EXPORT int exportXlsx(vxl::TDataSet *dataSet, const QStringList &fields,
                                const QString &path, const ExportInfo &info);
VORLIXCTL_EXPORT int exportCsv(vxl::TDataSet *dataSet, const QStringList &fields,
                               const QString &path);

} // namespace Scexcelexport
