#pragma once
// A laid-out page: what the layout pass produces and the painter draws. Every position is in
// screen units from the paper's top left corner; the page keeps what it draws and nothing of the
// datasets, so pages can be painted long after the rows moved on.

#include "VxlReportExport.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

namespace vxl::report
{

struct ReportItem {
    enum Kind { Text, Picture, Line };
    Kind kind = Text;
    QRectF rect;
    QString text;
    QFont font;    // pixel size in screen units
    int flags = 0; // Qt::Alignment | Qt::TextWordWrap
    QImage image;  // shared between the pages that show the same picture
    bool center = true;
    QString band; // the band that printed it (for tests and find)
    QString name; // the item's name in the template, when it has one
};

struct ReportPage {
    int number = 0; // from 1
    QSizeF size;    // screen units
    std::vector<ReportItem> items;
    // The text of the page in reading order (top to bottom, then left to right), for find.
    QStringList texts() const;
};

// Font of the report for a template font: "Arial" is drawn with the metric-compatible
// Liberation Sans (or Arimo), so that text fits where the design put it.
VXLREPORT_EXPORT QFont reportFont(const QString &family, double pixelSize, bool bold,
                                    bool italic);

} // namespace vxl::report
