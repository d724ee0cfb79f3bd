#pragma once
// The session parameter string: blank-separated words and double-quoted values. Entries that
// begin with AND are taken out of the list, and the first of them becomes the program's extra
// filter condition.

#include "platform/rtl/StringList.h"

namespace ZOzEdade
{

// text is the raw string on entry and the AND condition (or empty) on exit; list receives the
// other entries. Runs in time linear in the length of text.
void parseSessionParams(QString &text, vxl::TStringList &list);

} // namespace ZOzEdade
