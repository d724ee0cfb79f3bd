#pragma once
// Writes every row of a dataset to a spreadsheet: XLSX (a data sheet and a sheet that states what
// was exported) or CSV (UTF-8 with a byte-order mark, one header line). A CSV is written for the
// spreadsheet of the session's locale: where the decimal mark is "," the cells are separated by
// ";" (a Spanish spreadsheet splits nothing else into columns) and amounts carry a ","; dates are
// ISO (yyyy-MM-dd), which no spreadsheet reads as another day.

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"

#include <QStringList>

namespace Scexcelexport
{

struct ExportInfo {
    QString title;                        // what the rows are
    QList<QPair<QString, QString>> facts; // shown on the second sheet: company, conditions...
};

struct CsvFormat {
    QChar separator;
    QChar decimal;
};
// The separator and decimal mark of the session's number format.
VORLIXCTL_EXPORT CsvFormat csvFormat();

// Throws vxl::Exception naming the file when it cannot be written. Returns the rows written.
VORLIXCTL_EXPORT int exportXlsx(vxl::TDataSet *dataSet, const QStringList &fields,
                                const QString &path, const ExportInfo &info);
VORLIXCTL_EXPORT int exportCsv(vxl::TDataSet *dataSet, const QStringList &fields,
                               const QString &path, const CsvFormat &format = csvFormat());

} // namespace Scexcelexport
