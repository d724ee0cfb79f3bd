#pragma once
// Rows between a grid and a spreadsheet. Copied the way spreadsheets paste them (cells separated
// by tabs, a row a line, a cell holding a tab, a line break or a quote written in quotes), and
// pasted back as new records of the dataset, each through the dataset's own defaults and
// validation as if typed.

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"

#include <QStringList>
#include <QVector>

namespace GridClipboard
{

VORLIXCTL_EXPORT QString toText(const QVector<QStringList> &rows);
VORLIXCTL_EXPORT QVector<QStringList> fromText(const QString &text);

struct PasteOutcome {
    int rows = 0;       // lines that held a row
    QStringList refused; // "Línea n: why", in line order
};

// Appends each line of `text` as a new record: OnNewRecord first, then each cell into the field
// of its column (by the titles of a first line that names columns, else by position), then Post.
// Cells of calculated and lookup columns are left to the record's own names. Only when every line
// passes are the records kept, as one batch (posted() is heard once); otherwise none is, and the
// refused lines say why.
VORLIXCTL_EXPORT PasteOutcome pasteRows(vxl::TDataSet *dataSet, const QList<vxl::TField *> &columns,
                                        const QString &text);

// What the user is told when lines were refused.
VORLIXCTL_EXPORT QString refusalReport(const PasteOutcome &outcome);

} // namespace GridClipboard
