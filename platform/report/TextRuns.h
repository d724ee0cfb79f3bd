#pragma once
// Memo texts laid out once and drawn many times. A listing prints the same captions on every
// block and the same few values on many; shaping them again for each block was a third of the
// time of a PDF export. TextRunCache lays a text out the way QPainter::drawText(rect, flags,
// text) does (same lines, same line positions, same alignment, same clipping) into glyph runs,
// keeps them under (text, font, frame size, flags) and draws them with drawGlyphRun, which gives
// every paint engine the glyphs and positions drawText would have given it: a PDF keeps its
// embedded font subsets and its extractable text.
//
// The cache is bounded by entries and glyphs, so a million rows of distinct values keep its
// memory flat: it holds two generations and lets the older go when the newer is full, so texts in
// use on every page (captions, header, footer) stay while the values of past rows leave.
// Laid-out positions are in the painter's logical units and do not depend on its transform; a
// painter on a device of another resolution clears the cache.

#include "VxlReportExport.h"

#include <QtGlobal>
#include <memory>

class QFont;
class QPainter;
class QRectF;
class QString;

namespace vxl::report
{

class VXLREPORT_EXPORT TextRunCache
{
public:
    explicit TextRunCache(int entriesPerGeneration = 2048, int glyphsPerGeneration = 1 << 17);
    ~TextRunCache();
    TextRunCache(const TextRunCache &) = delete;
    TextRunCache &operator=(const TextRunCache &) = delete;

    // Draws text in rect as painter.setFont(font); painter.drawText(rect, flags, text) would.
    void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text,
              const QFont &font);

    int entries() const;      // texts held now, in both generations
    qint64 layouts() const;   // texts laid out since the cache was made
    qint64 fallbacks() const; // texts handed to drawText (flags or directions not laid out here)

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vxl::report
