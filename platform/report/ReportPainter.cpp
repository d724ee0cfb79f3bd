/*
 * Replays a page's items in their stored order, so a later item paints over an earlier one. One
 * scaling of the painter covers the whole page, which lets every rect stay in screen units. Texts
 * go through the caller's run cache, or through one that lives for this call.
 */
#include "ReportPainter.h"

#include <QPaintDevice>
#include <QPainter>

namespace vxl::report
{

namespace
{
constexpr double kGapX = 2;
constexpr double kGapY = 1;
} // namespace

double unitScale(const QPaintDevice *device)
{
    return device->logicalDpiX() / 96.0;
}

void paintPage(QPainter &painter, const ReportPage &page, double scale, TextRunCache *texts)
{
    std::unique_ptr<TextRunCache> own;
    if (!texts) {
        own = std::make_unique<TextRunCache>();
        texts = own.get();
    }
    painter.save();
    painter.scale(scale, scale);
    painter.setPen(Qt::black);
    for (const ReportItem &item : page.items) {
        if (item.kind == ReportItem::Line) {
            painter.fillRect(item.rect, Qt::black);
            continue;
        }
        if (item.kind == ReportItem::Picture) {
            // The picture keeps its proportions: 200 by 100 in a 50 by 50 rect is drawn 50 by 25,
            // and centring moves it down 12.5.
            QSizeF size = item.image.size();
            size.scale(item.rect.size(), Qt::KeepAspectRatio);
            QRectF target(item.rect.topLeft(), size);
            if (item.center) target.moveCenter(item.rect.center());
            painter.drawImage(target, item.image);
            continue;
        }
        texts->draw(painter, item.rect.adjusted(kGapX, kGapY, -kGapX, -kGapY), item.flags,
                    item.text, item.font);
    }
    painter.restore();
}

} // namespace vxl::report
