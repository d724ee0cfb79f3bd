#pragma once
// Pictures made once per process. Every navigator and tool button shows the same few, and
// decoding their files again for each window was most of what building a toolbar cost.
// The cache never outlives the application that made its pictures: it empties when the module
// unloads (clear) and, at the latest, when the QApplication is destroyed.

#include "VorlixCtlExport.h"

#include <QIcon>
#include <QStyle>
#include <functional>

namespace IconCache
{
// The style's standard picture, as style->standardIcon(which) gives it.
VORLIXCTL_EXPORT QIcon standard(const QStyle *style, QStyle::StandardPixmap which);
// The picture kept under key, made by make the first time it is asked for.
VORLIXCTL_EXPORT QIcon cached(const QString &key, const std::function<QIcon()> &make);
// Drops every picture; the next request makes it again.
VORLIXCTL_EXPORT void clear();
// How many pictures are kept.
VORLIXCTL_EXPORT int size();
} // namespace IconCache
