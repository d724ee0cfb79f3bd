/*
 * Turns a JSON report design into a ReportTemplate and answers lookups by name or kind on the
 * result. load reads the bytes and hands the file name on as the origin that error messages quote.
 * fromJson then walks the page, the dataset names, the variables and the bands in that order,
 * because a band's dataset is checked against the names already read. The helpers return a value
 * or throw through fail, so a caller gets a template that passed these checks or an exception, not
 * a half-filled one.
 */
#include "ReportTemplate.h"

#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The file format, one JSON object:
//   "page":      {"name", "paper", "paperSize", "width", "height" (mm), "orientation"
//                 ("portrait"/"landscape"), "margins": [left, top, right, bottom] (mm),
//                 "printIfEmpty"}
//   "dataSets":  the report dataset user names the template reads
//   "variables": [{"category", "name", "default"}]
//   "bands":     in print order, [{"name", "type" (pageHeader, columnHeader, masterData,
//                 reportSummary, pageFooter), "height", "width", "stretched", "dataSet",
//                 "onBeforePrint", "items"}]
//   an item:     {"type" ("memo"/"picture"/"line"), "name", "rect": [left, top, width, height],
//                 memo: "text", "font": "Arial 13 bold italic", "halign" (left, center, right,
//                 justify), "valign" (top, center, bottom), "wordWrap", "clipped", "stretch",
//                 "shiftWhenOverlapped"; picture: "dataSet", "field", "center", "transparent"}
// Sizes are in screen units; anything not given takes the default of ReportTemplate.h.

namespace vxl::report
{

namespace
{

// Has to stay noreturn: choice ends in a call to it and has no value of its own to return there.
[[noreturn]] void fail(const QString &origin, const QString &what)
{
    throw Exception(
        QStringLiteral("La plantilla de reporte %1 no es válida: %2.").arg(origin, what));
}

// A missing rect comes through as an empty array and fails the size test. An element that is not a
// number reads as 0. Left and top may be negative; width and height may be 0 but not below.
QRectF rectOf(const QJsonValue &v, const QString &origin, const QString &item)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 4)
        fail(origin, QStringLiteral("\"rect\" de %1 debe tener cuatro números").arg(item));
    const QRectF r(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
    if (r.width() < 0 || r.height() < 0)
        fail(origin, QStringLiteral("\"rect\" de %1 tiene un ancho o un alto negativo").arg(item));
    return r;
}

// Words before the size make up the family, and after it only bold and italic are accepted.
// "Liberation Sans 13 bold" gives that two-word family, 13 pixels and bold, while "Arial 13
// narrow" throws. The style words count on either side of the size, so neither can be part of a
// family name. Whatever the text leaves out keeps the default of FontSpec.
FontSpec fontOf(const QString &text, const QString &origin)
{
    FontSpec f;
    if (text.isEmpty()) return f;
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QStringList family;
    bool sized = false;
    for (const QString &w : words) {
        bool number = false;
        const double size = w.toDouble(&number);
        if (number) {
            f.pixelSize = size;
            sized = true;
        } else if (w == u"bold") {
            f.bold = true;
        } else if (w == u"italic") {
            f.italic = true;
        } else if (!sized) {
            family << w;
        } else {
            fail(origin, QStringLiteral("tipo de letra \"%1\"").arg(text));
        }
    }
    if (!family.isEmpty()) f.family = family.join(u' ');
    return f;
}

// Matches the name exactly, case included. Only an absent key takes the fallback: a key that is
// present with an unknown name, or with a value that is not a string, throws, so a misspelt
// "centre" does not quietly become left alignment.
template <typename E>
E choice(const QJsonObject &o, const char *key,
         std::initializer_list<std::pair<const char *, E>> map, E fallback, const QString &origin)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return fallback;
    for (const auto &[name, value] : map)
        if (v.toString() == QLatin1String(name)) return value;
    fail(origin, QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(key), v.toString()));
}

// The keys of all three kinds are read whatever the type is. A text on a line item is therefore
// stored without complaint, yet a wrong "halign" on that same line still throws.
ItemDef itemOf(const QJsonObject &o, const QString &origin)
{
    ItemDef d;
    d.name = o.value(QLatin1String("name")).toString();
    d.kind = choice<ItemDef::Kind>(
        o, "type",
        {{"memo", ItemDef::Memo}, {"picture", ItemDef::Picture}, {"line", ItemDef::Line}},
        ItemDef::Memo, origin);
    d.rect = rectOf(o.value(QLatin1String("rect")), origin, d.name);
    d.text = o.value(QLatin1String("text")).toString();
    d.font = fontOf(o.value(QLatin1String("font")).toString(), origin);
    d.hAlign = choice<HAlign>(o, "halign",
                              {{"left", HAlign::Left},
                               {"center", HAlign::Center},
                               {"right", HAlign::Right},
                               {"justify", HAlign::Justify}},
                              HAlign::Left, origin);
    d.vAlign = choice<VAlign>(
        o, "valign", {{"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}},
        VAlign::Top, origin);
    // The argument of toBool is used when the key is missing and also when its value is not a
    // boolean, so the string "false" leaves wrapping on. These defaults repeat the initialisers of
    // ItemDef and have to change together with them.
    d.wordWrap = o.value(QLatin1String("wordWrap")).toBool(true);
    d.clipped = o.value(QLatin1String("clipped")).toBool(true);
    d.stretch = o.value(QLatin1String("stretch")).toBool(false);
    d.shiftWhenOverlapped = o.value(QLatin1String("shiftWhenOverlapped")).toBool(false);
    d.dataSet = o.value(QLatin1String("dataSet")).toString();
    d.dataField = o.value(QLatin1String("field")).toString();
    d.center = o.value(QLatin1String("center")).toBool(true);
    d.transparent = o.value(QLatin1String("transparent")).toBool(false);
    if (d.kind == ItemDef::Picture && (d.dataSet.isEmpty() || d.dataField.isEmpty()))
        fail(origin,
             QStringLiteral("la imagen %1 no dice su \"dataSet\" y su \"field\"").arg(d.name));
    return d;
}

} // namespace

// Returns the first band of the kind in print order, or null when the design has none. The pointer
// leads into the bands vector, so adding or removing bands can invalidate it.
const BandDef *ReportTemplate::band(BandKind kind) const
{
    for (const BandDef &b : bands)
        if (b.kind == kind) return &b;
    return nullptr;
}

const BandDef *ReportTemplate::bandByName(const QString &name) const
{
    for (const BandDef &b : bands)
        if (b.name == name) return &b;
    return nullptr;
}

// Item names are searched across all bands, and the first match in print order wins. The result is
// writable, so a change made through it alters the template itself. It stays valid only while the
// bands and their item lists keep their size.
ItemDef *ReportTemplate::item(const QString &name)
{
    for (BandDef &b : bands)
        for (ItemDef &i : b.items)
            if (i.name == name) return &i;
    return nullptr;
}

// The category plays no part in the search: of two variables with one name in different
// categories, the one listed first is returned.
const VariableDef *ReportTemplate::variable(const QString &name) const
{
    for (const VariableDef &v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

ReportTemplate ReportTemplate::fromJson(const QByteArray &json, const QString &origin)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Null means the parse failed. A file holding a top-level array does parse, but it yields an
    // empty root object and is turned away at the paper size below.
    if (doc.isNull()) fail(origin, error.errorString());
    const QJsonObject root = doc.object();
    ReportTemplate t;
    const QJsonObject page = root.value(QLatin1String("page")).toObject();
    t.pageName = page.value(QLatin1String("name")).toString();
    t.paperName = page.value(QLatin1String("paper")).toString();
    t.paperSize = page.value(QLatin1String("paperSize")).toInt();
    t.paperWidth = page.value(QLatin1String("width")).toDouble();
    t.paperHeight = page.value(QLatin1String("height")).toDouble();
    t.landscape = choice<bool>(page, "orientation", {{"portrait", false}, {"landscape", true}},
                               false, origin);
    // A missing width or height reads as 0, so this test also makes both mandatory. They are
    // stored as written even for landscape; pageWidthUnits does the swap, so 215.9 by 279.4 in
    // landscape gives a page about 1056 units wide.
    if (t.paperWidth <= 0 || t.paperHeight <= 0) fail(origin, QStringLiteral("tamaño del papel"));
    const QJsonArray margins = page.value(QLatin1String("margins")).toArray();
    // Absent or empty margins leave all four at 0; a list of any other length but four throws.
    if (!margins.isEmpty()) {
        if (margins.size() != 4)
            fail(origin, QStringLiteral("\"margins\" debe tener cuatro números"));
        t.marginLeft = margins[0].toDouble();
        t.marginTop = margins[1].toDouble();
        t.marginRight = margins[2].toDouble();
        t.marginBottom = margins[3].toDouble();
        if (t.marginLeft < 0 || t.marginTop < 0 || t.marginRight < 0 || t.marginBottom < 0)
            fail(origin, QStringLiteral("\"margins\" no pueden ser negativos"));
    }
    t.printIfEmpty = page.value(QLatin1String("printIfEmpty")).toBool(true);
    for (const QJsonValue &v : root.value(QLatin1String("dataSets")).toArray())
        t.dataSets << v.toString();
    for (const QJsonValue &v : root.value(QLatin1String("variables")).toArray()) {
        const QJsonObject o = v.toObject();
        t.variables.push_back({o.value(QLatin1String("category")).toString(),
                               o.value(QLatin1String("name")).toString(),
                               o.value(QLatin1String("default")).toString()});
    }
    for (const QJsonValue &v : root.value(QLatin1String("bands")).toArray()) {
        const QJsonObject o = v.toObject();
        BandDef b;
        b.name = o.value(QLatin1String("name")).toString();
        // A band without a type counts as master data, and so must name its dataset to pass the
        // check below.
        b.kind = choice<BandKind>(o, "type",
                                  {{"pageHeader", BandKind::PageHeader},
                                   {"columnHeader", BandKind::ColumnHeader},
                                   {"masterData", BandKind::MasterData},
                                   {"reportSummary", BandKind::ReportSummary},
                                   {"pageFooter", BandKind::PageFooter}},
                                  BandKind::MasterData, origin);
        b.height = o.value(QLatin1String("height")).toDouble();
        b.width = o.value(QLatin1String("width")).toDouble();
        b.stretched = o.value(QLatin1String("stretched")).toBool(false);
        b.dataSet = o.value(QLatin1String("dataSet")).toString();
        b.onBeforePrint = o.value(QLatin1String("onBeforePrint")).toString();
        if (b.kind == BandKind::MasterData && b.dataSet.isEmpty())
            fail(origin, QStringLiteral("la banda %1 no dice su \"dataSet\"").arg(b.name));
        // A negative height would put every row on one page; a negative width, nothing.
        if (b.height < 0 || b.width < 0)
            fail(origin,
                 QStringLiteral("la banda %1 tiene un alto o un ancho negativo").arg(b.name));
        // A template that lists no datasets skips this check. With a list, the band's name must
        // match an entry exactly, whatever the band's kind.
        if (!b.dataSet.isEmpty() && !t.dataSets.isEmpty() && !t.dataSets.contains(b.dataSet))
            fail(origin, QStringLiteral("la banda %1 lee el conjunto de datos \"%2\", que no está "
                                        "en \"dataSets\"")
                             .arg(b.name, b.dataSet));
        for (const QJsonValue &iv : o.value(QLatin1String("items")).toArray())
            b.items.push_back(itemOf(iv.toObject(), origin));
        t.bands.push_back(std::move(b));
    }
    return t;
}

// An empty file opens without error and is rejected later, by the parse in fromJson.
ReportTemplate ReportTemplate::load(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo abrir la plantilla de reporte %1: %2.")
                            .arg(fileName, f.errorString()));
    return fromJson(f.readAll(), fileName);
}

} // namespace vxl::report
