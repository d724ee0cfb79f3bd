#include "TextRuns.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace vxl::report
{

namespace
{

struct Key {
    QString text;
    int font = 0; // index into the cache's fonts
    int flags = 0;
    double width = 0, height = 0;

    bool operator==(const Key &o) const
    {
        return font == o.font && flags == o.flags && width == o.width && height == o.height &&
               text == o.text;
    }
};

size_t qHash(const Key &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.font, k.flags, k.width, k.height);
}

// A text laid out in a frame whose top left corner is the origin.
struct Laid {
    struct Run {
        QPointF offset; // where the line that holds the run is drawn from
        QGlyphRun run;
    };
    std::vector<Run> runs;
    bool clip = false; // the text reaches outside the frame and the flags clip it
    int glyphs = 0;
};

using Generation = QHash<Key, Laid>;

// Flags this cache does not lay out itself: drawText draws them.
constexpr int kDrawnByDrawText = Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextExpandTabs |
                                 Qt::TextJustificationForced | Qt::TextLongestVariant;

// The lines drawText makes of text in a frame of the given size: line breaks at '\n' (blanks in a
// single line), '\r' and tabs as blanks, wrapping at the frame's width when asked, each line
// started on a whole unit below the one before, lines past the bottom of a clipped frame left
// out, and each line aligned on its own advance.
Laid layOut(const QString &source, const QFont &font, double width, double height, int flags,
            Qt::LayoutDirection direction)
{
    const bool dontClip = flags & Qt::TextDontClip;
    const bool wrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    const bool singleLine = flags & Qt::TextSingleLine;
    QString text = source;
    if (text.contains(u'\n') || text.contains(u'\r') || text.contains(u'\t')) {
        for (QChar &c : text) {
            if (c == u'\r' || c == u'\t' || (singleLine && c == u'\n'))
                c = u' ';
            else if (c == u'\n')
                c = QChar::LineSeparator;
        }
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment((flags & Qt::AlignJustify) ? Qt::AlignJustify : Qt::AlignLeft);
    if (flags & Qt::TextWrapAnywhere) option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);

    const QFontMetricsF fm(font);
    const qreal lineWidth = wrap ? std::max<qreal>(0, width) : qreal(0x01000000);
    const qreal leading = fm.leading();
    qreal used = -leading, widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        used = std::ceil(used + leading);
        line.setPosition(QPointF(0, used));
        used += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
        if (!dontClip && used >= height) break;
    }
    layout.endLayout();

    Laid laid;
    qreal dy = 0;
    if (flags & Qt::AlignBottom)
        dy = height - used;
    else if (flags & Qt::AlignVCenter)
        dy = (height - used) / 2;
    qreal dx = 0;
    if (flags & Qt::AlignRight)
        dx = width - widest;
    else if (flags & Qt::AlignHCenter)
        dx = (width - widest) / 2;
    laid.clip = !dontClip && !QRectF(0, 0, width, height).contains(QRectF(dx, dy, widest, used));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal x = 0;
        if (flags & Qt::AlignRight)
            x = width - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            x = (width - line.horizontalAdvance()) / 2;
        for (QGlyphRun &run : line.glyphRuns()) {
            laid.glyphs += int(run.glyphIndexes().size());
            laid.runs.push_back({QPointF(x, dy), std::move(run)});
        }
    }
    return laid;
}

} // namespace

struct TextRunCache::Private {
    Private(int entries, int glyphs) : entryLimit(entries), glyphLimit(glyphs) {}
    int entryLimit, glyphLimit;
    Generation current, previous;
    int currentGlyphs = 0;
    Laid scratch;             // the last text too long to keep
    std::vector<QFont> fonts; // as given, and as the device resolves them
    std::vector<QFont> deviceFonts;
    int dpiX = 0, dpiY = 0;
    qint64 layouts = 0, fallbacks = 0;

    void clear()
    {
        current.clear();
        previous.clear();
        currentGlyphs = 0;
        fonts.clear();
        deviceFonts.clear();
    }

    int fontIndex(const QFont &font, const QPaintDevice *device)
    {
        // Items of one template item share their font, so the first test nearly always answers.
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].isCopyOf(font)) return int(i);
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font) return int(i);
        if (fonts.size() >= 256) clear(); // texts are keyed by font index: they go too
        fonts.push_back(font);
        deviceFonts.push_back(QFont(font, device));
        return int(fonts.size() - 1);
    }

    const Laid &find(Key &&key, Qt::LayoutDirection direction)
    {
        if (auto it = current.constFind(key); it != current.constEnd()) return *it;
        Laid laid;
        if (auto it = previous.find(key); it != previous.end()) {
            laid = std::move(*it);
            previous.erase(it);
        } else {
            laid = layOut(key.text, deviceFonts[size_t(key.font)], key.width, key.height, key.flags,
                          direction);
            ++layouts;
        }
        if (laid.glyphs > glyphLimit / 8) {
            // A text this long would push out everything else: drawn, not kept.
            scratch = std::move(laid);
            return scratch;
        }
        if (current.size() >= entryLimit || currentGlyphs + laid.glyphs > glyphLimit) {
            previous = std::move(current);
            current = Generation();
            currentGlyphs = 0;
        }
        currentGlyphs += laid.glyphs;
        return *current.insert(std::move(key), std::move(laid));
    }
};

TextRunCache::TextRunCache(int entriesPerGeneration, int glyphsPerGeneration)
    : d(std::make_unique<Private>(std::max(1, entriesPerGeneration),
                                  std::max(1, glyphsPerGeneration)))
{
}

TextRunCache::~TextRunCache() = default;

int TextRunCache::entries() const
{
    return int(d->current.size() + d->previous.size());
}

qint64 TextRunCache::layouts() const
{
    return d->layouts;
}

qint64 TextRunCache::fallbacks() const
{
    return d->fallbacks;
}

void TextRunCache::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text,
                        const QFont &font)
{
    if (text.isEmpty()) return;
    const QPaintDevice *device = painter.device();
    // Right-to-left text and the rarer flags are drawText's: the layout here is the left-to-right
    // one a listing needs.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if ((flags & kDrawnByDrawText) || direction == Qt::RightToLeft || font.underline() ||
        font.overline() || font.strikeOut() || text.contains(QChar(0x9c)) ||
        (direction == Qt::LayoutDirectionAuto && text.isRightToLeft())) {
        ++d->fallbacks;
        painter.setFont(font);
        painter.drawText(rect, flags, text);
        return;
    }
    if (device->logicalDpiX() != d->dpiX || device->logicalDpiY() != d->dpiY) {
        d->clear();
        d->dpiX = device->logicalDpiX();
        d->dpiY = device->logicalDpiY();
    }
    const Laid &laid = d->find(
        Key{text, d->fontIndex(font, device), flags, rect.width(), rect.height()}, direction);
    const QPointF origin = rect.topLeft();
    if (laid.clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (const Laid::Run &r : laid.runs)
        painter.drawGlyphRun(origin + r.offset, r.run);
    if (laid.clip) painter.restore();
}

} // namespace vxl::report
