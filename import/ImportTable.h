#pragma once
// A file of movements to import, read into cells: its title line and its rows as text, each row
// with the line of the file it starts on. CSV is read in either separator (semicolon, comma or
// tab, told by the title line) and in UTF-8 (with or without its byte-order mark), UTF-16 with
// its mark, or Latin-1 when the bytes are no UTF-8; XLSX from its first sheet (XlsxReader.h).
// Nothing here knows what the cells mean.

#include "platform/rtl/SysUtils.h"

#include <QStringList>
#include <QVector>

namespace MovementImport
{

struct ImportTable {
    QString fileName;
    QStringList titles;
    QVector<QStringList> rows; // blank rows left out
    QVector<int> lines;        // the file's line (or the sheet's row) where each row starts
    // The separators the file's numbers are written with when the file says so (a spreadsheet's
    // numeric cells); empty when the reader must be told or must find out.
    vxl::FormatSettings numbers;
    bool numbersKnown() const { return !numbers.decimalSeparator.isNull(); }
};

// The text of CSV bytes: UTF-8 with or without its mark, UTF-16 with its mark, else Latin-1.
QString decodeText(const QByteArray &bytes);
// Cells of CSV text; separator 0 takes the one the first line has most of outside quotes.
ImportTable readCsv(const QString &text, QChar separator = QChar());
// The file by its extension (.xlsx, else CSV); vxl::Exception in the user's words when it
// cannot be read or has no title line.
ImportTable readImportFile(const QString &path);

} // namespace MovementImport
