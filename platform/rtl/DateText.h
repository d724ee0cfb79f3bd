#pragma once
// Reading a date the way an accountant types it: day first, then month, then year, with "/",
// "-" or "." between them or nothing at all ("15/1/26", "15-01-2026", "15.01.2026", "15012026",
// "150126"). A missing year is the current one ("1/2", "0102"); a two-digit year is the one of
// the hundred years around today's (from fifty before it to forty-nine after it). Whatever is
// not one of these forms, or names no day of the calendar, is refused, never guessed.

#include "SysUtils.h"

#include <QDate>

namespace vxl
{

// False when the text is none of the forms above; `date` is set only on true.
VXLPLATFORM_EXPORT bool readTypedDate(const QString &text, const QDate &today, QDate &date);
// How a date is written, for messages: "dd/mm/aaaa, por ejemplo 15/01/2026".
VXLPLATFORM_EXPORT QString dateRule();

} // namespace vxl
