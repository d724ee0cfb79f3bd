/*
 * Keeps one count per unit; each is initialised while its count is above zero, and a surplus
 * finalization() is ignored instead of driving the count negative.
 */
#include "Udateinfo.h"

namespace
{
int g_dateInfo = 0;
int g_excelExport = 0;
} // namespace

namespace Udateinfo
{
void initialization()
{
    ++g_dateInfo;
}
void finalization()
{
    if (g_dateInfo > 0) --g_dateInfo;
}
bool initialized()
{
    return g_dateInfo > 0;
}
} // namespace Udateinfo

namespace Scexcelexport
{
void initialization()
{
    ++g_excelExport;
}
void finalization()
{
    if (g_excelExport > 0) --g_excelExport;
}
bool initialized()
{
    return g_excelExport > 0;
}
} // namespace Scexcelexport
