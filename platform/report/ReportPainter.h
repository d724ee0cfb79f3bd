#pragma once
// The one painting routine of the report: draws a laid-out page on any QPainter (preview,
// printer, PDF). The painter's origin must be the paper's top left corner; scale converts screen
// units to the device's pixels. Texts are drawn through a TextRunCache: the caller that paints
// page after page (an export, a print run, a preview) passes its own, so that each distinct text
// is laid out once for all of them; without one, a page reuses texts within itself only.

#include "ReportPage.h"
#include "TextRuns.h"

class QPainter;
class QPaintDevice;

namespace vxl::report
{

// Device pixels per screen unit (96 units to the inch).
VXLREPORT_EXPORT double unitScale(const QPaintDevice *device);
VXLREPORT_EXPORT void paintPage(QPainter &painter, const ReportPage &page, double scale,
                                TextRunCache *texts = nullptr);

} // namespace vxl::report
