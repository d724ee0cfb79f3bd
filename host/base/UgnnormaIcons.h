#pragma once
// The toolbar's own pictures: the desktop theme's where it has one, else drawn here, so that
// print, preview, query and export each look like what they do (none of them a disk).

#include <QIcon>

namespace Ugnnorma
{
enum class ToolIcon { Print, Preview, Query, Export };
QIcon toolIcon(ToolIcon which);
} // namespace Ugnnorma
