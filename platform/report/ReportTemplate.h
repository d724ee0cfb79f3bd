#pragma once
// The design of a band report as plain data: one page with its paper and margins, its bands in
// print order, the items on each band, and the report's variables. Positions and sizes are in the
// pack's screen units (37.7953 to the centimetre, i.e. 96 to the inch); paper and margins are in
// millimetres. A template is read from a JSON file at run time (see fromJson for the format).

#include "VxlReportExport.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

namespace vxl::report
{

constexpr double kUnitsPerCm = 37.7953;
constexpr double kUnitsPerMm = kUnitsPerCm / 10.0;

enum class BandKind { PageHeader, ColumnHeader, MasterData, ReportSummary, PageFooter };
enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double pixelSize = 13; // screen units
    bool bold = false;
    bool italic = false;
};

struct ItemDef {
    enum Kind { Memo, Picture, Line }; // a line is a filled bar of the rect's size
    Kind kind = Memo;
    QString name;
    QRectF rect; // relative to the band's top left corner
    // Memo
    QString text; // literal text with bracket expressions
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool clipped = true;              // text that does not fit is cut at the frame
    bool stretch = false;             // grows to fit its text (and the band with it)
    bool shiftWhenOverlapped = false; // moves down when an item above it grew into it
    // Picture: a blob field holding PNG, JPEG or BMP data
    QString dataSet;
    QString dataField;
    bool center = true;
    bool transparent = false;
};

struct BandDef {
    QString name;
    BandKind kind = BandKind::MasterData;
    double height = 0;
    double width = 0;       // printable width; items starting beyond it do not print (0: page)
    bool stretched = false; // the band takes the height of its tallest item
    QString dataSet;        // master data: one band per row of this report dataset
    QString onBeforePrint;  // handler name registered with the report
    std::vector<ItemDef> items;
};

struct VariableDef {
    QString category;
    QString name;
    QString defaultValue;
};

struct VXLREPORT_EXPORT ReportTemplate {
    QString pageName;
    QString paperName;                      // "Letter"
    int paperSize = 0;                      // the printer's paper code (1 = Letter)
    double paperWidth = 0, paperHeight = 0; // millimetres
    bool landscape = false;
    double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0; // millimetres
    std::vector<BandDef> bands;
    std::vector<VariableDef> variables;
    QStringList dataSets; // report dataset user names the template expects
    bool printIfEmpty = true; // false: a master dataset without rows prints no page at all

    const BandDef *band(BandKind kind) const;
    const BandDef *bandByName(const QString &name) const;
    const VariableDef *variable(const QString &name) const;
    ItemDef *item(const QString &name);
    double pageWidthUnits() const { return (landscape ? paperHeight : paperWidth) * kUnitsPerMm; }
    double pageHeightUnits() const { return (landscape ? paperWidth : paperHeight) * kUnitsPerMm; }

    // Throws vxl::Exception with the file's name and what is wrong.
    static ReportTemplate fromJson(const QByteArray &json, const QString &origin = QString());
    static ReportTemplate load(const QString &fileName);
};

} // namespace vxl::report
