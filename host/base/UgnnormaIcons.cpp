/*
 * Supplies the toolbar's pictures as cached icons. toolIcon turns the enum value into a theme
 * name, builds the cache key from that name, and asks the desktop theme for the icon with a drawn
 * one as fallback. The fallback paints through draw, which works from plain QPainter shapes in 16
 * x 16 coordinates. The drawing code sets pens and brushes without restoring them, so each shape
 * depends on what was set just before it.
 */
#include "UgnnormaIcons.h"

#include "host/ctl/IconCache.h"

#include <QPainter>
#include <QPainterPath>

namespace Ugnnorma
{

namespace
{

// Each drawing is on a 16 x 16 grid; larger sizes scale it.
void drawPage(QPainter &p)
{
    // Edges sit on half units because a pen one unit wide is centred on its line: at 16 x 16 the
    // left edge at 3.5 fills exactly column 3.
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    for (qreal y = 4.5; y < 13; y += 2)
        p.drawLine(QPointF(5, y), QPointF(11, y));
}

// The handle starts 0.72 of the radius along both axes, about 1.02 radii from the centre, so it
// meets the rim. For centre (9, 9) and radius 3.2 it runs from 11.3 to 14.3 on both axes, inside
// the grid even with its round cap.
void drawLens(QPainter &p, const QPointF &centre, qreal radius)
{
    p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1.6));
    // Alpha 200 lets the page's lines show faintly through the glass.
    p.setBrush(QColor(0xD6, 0xE6, 0xF5, 200));
    p.drawEllipse(centre, radius, radius);
    const QPointF handle = centre + QPointF(radius * 0.72, radius * 0.72);
    p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handle, handle + QPointF(3, 3));
}

void draw(QPainter &p, ToolIcon which)
{
    switch (which) {
    case ToolIcon::Print:
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5)); // paper going in
        p.setBrush(QColor(0x8A, 0x8F, 0x98));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4)); // paper coming out
        p.setPen(QColor(0x3C, 0xB0, 0x43));
        p.drawPoint(QPointF(12.5, 8.5));
        break;
    case ToolIcon::Preview:
        // The page goes first, since the lens must lie over it.
        drawPage(p);
        drawLens(p, QPointF(9, 9), 3.2);
        break;
    case ToolIcon::Query: {
        // A funnel: the rows narrowed by the conditions.
        QPainterPath funnel;
        funnel.moveTo(1.5, 2.5);
        funnel.lineTo(14.5, 2.5);
        funnel.lineTo(9.5, 8.5);
        funnel.lineTo(9.5, 14.5);
        funnel.lineTo(6.5, 12.5);
        funnel.lineTo(6.5, 8.5);
        funnel.closeSubpath();
        p.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), 1));
        p.setBrush(QColor(0x7F, 0xA8, 0xDC));
        p.drawPath(funnel);
        break;
    }
    case ToolIcon::Export: {
        // A sheet of cells with an arrow leaving it.
        p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 10, 12));
        for (qreal y = 5.5; y < 13; y += 4)
            p.drawLine(QPointF(1.5, y), QPointF(11.5, y));
        p.drawLine(QPointF(6.5, 1.5), QPointF(6.5, 13.5));
        // Three strokes share the tip (14.5, 10); the round caps close the joint between them.
        p.setPen(QPen(QColor(0xE6, 0x7E, 0x22), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, 10), QPointF(14.5, 10));
        p.drawLine(QPointF(12, 7.5), QPointF(14.5, 10));
        p.drawLine(QPointF(12, 12.5), QPointF(14.5, 10));
        break;
    }
    }
}

} // namespace

QIcon toolIcon(ToolIcon which)
{
    // Indexed by the enum's value, so the order must follow ToolIcon; a value added there needs
    // its name at the same position here, or the lookup reads past the end.
    static const char *const themeNames[] = {"document-print", "document-print-preview",
                                             "view-filter", "document-export"};
    const QString name = QString::fromLatin1(themeNames[int(which)]);
    const QString key = QStringLiteral("tool/") + name;
    return IconCache::cached(key, [&] {
        // The fallback is an argument, so it is requested even when the theme has the icon. Its
        // own key, such as "tool/view-filter/drawn", keeps it apart from the final icon.
        return QIcon::fromTheme(name, IconCache::drawn(key + QStringLiteral("/drawn"),
                                                       [which](QPainter &p) { draw(p, which); }));
    });
}

} // namespace Ugnnorma
