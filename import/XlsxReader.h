#pragma once
// The first sheet of an XLSX workbook as cells of text, read with zlib and QXmlStreamReader from
// the zip: no reader of its own kind is packaged for the Debian the project builds on
// (libxlsxwriter only writes, freexl reads the old XLS), and a movement file needs no more than a
// sheet's values. Shared and inline texts come as written; numbers as a point-decimal text without
// thousands (the table says so, so they are never read in the other convention); a number in a date
// format as dd/mm/yyyy. Whatever is no XLSX workbook, or is too large once unpacked, is refused.

#include "ImportTable.h"

namespace MovementImport
{

ImportTable readXlsx(const QByteArray &bytes, const QString &path);

} // namespace MovementImport
