#include "IconCache.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace IconCache
{

namespace
{

// On the heap and released by clear(), never by a static destructor: that would run after the
// QApplication is gone, and a picture must not be freed without it.
QHash<QString, QIcon> *g_icons = nullptr;

void clearAtExit()
{
    delete g_icons;
    g_icons = nullptr;
}

// A library unloaded while the application lives takes its pictures with it, and leaves no post
// routine behind that would point into code no longer mapped.
struct UnloadGuard {
    ~UnloadGuard() { clear(); }
} g_guard;

} // namespace

QIcon cached(const QString &key, const std::function<QIcon()> &make)
{
    if (!QCoreApplication::instance()) return make();
    if (!g_icons) {
        g_icons = new QHash<QString, QIcon>;
        qAddPostRoutine(clearAtExit);
    }
    auto it = g_icons->constFind(key);
    if (it == g_icons->constEnd()) it = g_icons->insert(key, make());
    return it.value();
}

QIcon standard(const QStyle *style, QStyle::StandardPixmap which)
{
    // Pictures differ from style to style.
    const QString key = QStringLiteral("%1/%2")
                            .arg(QLatin1String(style->metaObject()->className()))
                            .arg(int(which));
    return cached(key, [style, which] { return style->standardIcon(which); });
}

QIcon drawn(const QString &key, const std::function<void(QPainter &)> &paint)
{
    return cached(key, [&paint] {
        QIcon icon;
        for (int size : {16, 24, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / 16.0, size / 16.0);
            paint(p);
            p.end();
            icon.addPixmap(pixmap);
        }
        return icon;
    });
}

void clear()
{
    if (!g_icons) return;
    qRemovePostRoutine(clearAtExit);
    clearAtExit();
}

int size()
{
    return g_icons ? int(g_icons->size()) : 0;
}

} // namespace IconCache
