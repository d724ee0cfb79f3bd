#pragma once
// Pictures made once per process. Every navigator and tool button shows the same few, and
// decoding their files again for each window was most of what building a toolbar cost.
// The cache never outlives the application that made its pictures: it empties when the module
// unloads (clear) and, at the latest, when the QApplication is destroyed.

#include "VorlixCtlExport.h"

#include <QIcon>
#include <QStyle>
#include <functional>

class QPainter;

namespace IconCache
{
// The style's standard picture, as style->standardIcon(which) gives it.
VORLIXCTL_EXPORT QIcon standard(const QStyle *style, QStyle::StandardPixmap which);
// The picture kept under key, made by make the first time it is asked for.
VORLIXCTL_EXPORT QIcon cached(const QString &key, const std::function<QIcon()> &make);
// The picture kept under key, drawn by paint on a 16 x 16 grid at 16, 24 and 32 pixels. A
// drawing costs microseconds where a style's picture files are decoded at every size they come
// in, and the image plug-ins loaded to read them, before the first one is shown.
VORLIXCTL_EXPORT QIcon drawn(const QString &key, const std::function<void(QPainter &)> &paint);
// Drops every picture; the next request makes it again.
VORLIXCTL_EXPORT void clear();
// How many pictures are kept.
VORLIXCTL_EXPORT int size();
} // namespace IconCache
