#pragma once
// The one painting routine of the report: draws a laid-out page on any QPainter (preview,
// printer, PDF). The painter's origin must be the paper's top left corner; scale converts screen
// units to the device's pixels.

#include "ReportPage.h"

class QPainter;
class QPaintDevice;

namespace vxl::report
{

// Device pixels per screen unit (96 units to the inch).
VXLREPORT_EXPORT double unitScale(const QPaintDevice *device);
VXLREPORT_EXPORT void paintPage(QPainter &painter, const ReportPage &page, double scale);

} // namespace vxl::report
