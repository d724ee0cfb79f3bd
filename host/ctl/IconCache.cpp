#include "IconCache.h"

#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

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

// A style's picture made the first time it is drawn. The style's pictures come as files at
// several sizes, every one decoded when the icon is made; a dialog built hidden (the lookup's)
// should not pay for that before anyone sees it.
class StyleIconEngine : public QIconEngine
{
public:
    StyleIconEngine(const QStyle *style, QStyle::StandardPixmap which)
        : m_style(const_cast<QStyle *>(style)), m_which(which)
    {
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new StyleIconEngine(*this); }
    QString key() const override { return QStringLiteral("StyleIconEngine"); }

private:
    const QIcon &icon()
    {
        if (m_icon.isNull() && m_style) m_icon = m_style->standardIcon(m_which);
        return m_icon;
    }
    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
};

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
    return cached(key, [style, which] { return QIcon(new StyleIconEngine(style, which)); });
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
