/*
 * Turns a report into pages of positioned items, one page for each successful nextPage call. The
 * constructor finds the bands, resets the memos, fixes the run's time and opens a row pass on the
 * master dataset. nextPage then moves through Start, Rows, Summary and Done, stacking bands from
 * m_y downwards until m_bodyBottom; a row block that does not fit waits in m_pending and opens the
 * next page. layoutBand places one band: it runs the handler, resolves the texts, and grows and
 * shifts the items. The layout lends its pass to the dataset wrapper, so the report and its
 * datasets must outlive it.
 */
#include "ReportLayout.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace vxl::report
{

namespace
{
// A memo's text sits this far inside its frame, as in the classic pack.
constexpr double kGapX = 2;
constexpr double kGapY = 1;
// Distinct texts remembered compiled; a handler that writes a new text for every row must not
// make the cache grow with the rows.
constexpr int kCompiledCacheLimit = 4096;

int alignmentFlags(const ItemDef &item)
{
    int f = 0;
    switch (item.hAlign) {
    case HAlign::Left:
        f |= Qt::AlignLeft;
        break;
    case HAlign::Center:
        f |= Qt::AlignHCenter;
        break;
    case HAlign::Right:
        f |= Qt::AlignRight;
        break;
    case HAlign::Justify:
        f |= Qt::AlignJustify;
        break;
    }
    switch (item.vAlign) {
    case VAlign::Top:
        f |= Qt::AlignTop;
        break;
    case VAlign::Center:
        f |= Qt::AlignVCenter;
        break;
    case VAlign::Bottom:
        f |= Qt::AlignBottom;
        break;
    }
    if (item.wordWrap) f |= Qt::TextWordWrap;
    if (!item.clipped) f |= Qt::TextDontClip;
    return f;
}
} // namespace

QFont reportFont(const QString &family, double pixelSize, bool bold, bool italic)
{
    QFont font;
    // Liberation Sans and Arimo have the same character widths as Arial, so lines break in the
    // same places where Arial itself is not installed.
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), family});
    else
        font.setFamilies({family});
    // Qt refuses a pixel size of zero or less, hence the floor of 1; 13.4 becomes 13.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setBold(bold);
    font.setItalic(italic);
    // Metrics without hinting are the same on every device, so a page laid out once prints the
    // same on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

QStringList ReportPage::texts() const
{
    std::vector<const ReportItem *> order;
    for (const ReportItem &i : items)
        if (i.kind == ReportItem::Text && !i.text.isEmpty()) order.push_back(&i);
    std::stable_sort(order.begin(), order.end(), [](const ReportItem *a, const ReportItem *b) {
        if (qAbs(a->rect.top() - b->rect.top()) > 0.5) return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QStringList out;
    for (const ReportItem *i : order)
        out << i->text;
    return out;
}

// A text cut at its brackets, so that a memo printed for thousands of rows is parsed once. Field
// parts keep the wrapper and field found at that time, and these pointers must stay valid for as
// long as the layout runs.
struct ReportLayout::Compiled {
    struct Part {
        enum Kind { Literal, Field, Variable, Page, Date, Time, Count };
        Kind kind = Literal;
        QString text; // literal, variable name or band name
        TfrxDBDataset *dataSet = nullptr;
        const TField *field = nullptr;
    };
    std::vector<Part> parts;
};

ReportLayout::ReportLayout(TfrxReport &report) : m_report(report), m_template(report.m_template)
{
    const auto &bands = m_template.bands;
    for (int i = 0; i < int(bands.size()); ++i) {
        int *slot = nullptr;
        switch (bands[size_t(i)].kind) {
        case BandKind::PageHeader:
            slot = &m_header;
            break;
        case BandKind::ColumnHeader:
            slot = &m_column;
            break;
        case BandKind::MasterData:
            slot = &m_master;
            break;
        case BandKind::ReportSummary:
            slot = &m_summary;
            break;
        case BandKind::PageFooter:
            slot = &m_footer;
            break;
        }
        // The first band of a kind is the one used; a second one of the same kind is never laid
        // out by this pass.
        if (*slot < 0) *slot = i;
        // Lines and pictures get a font too, though they do not use it, so that m_fonts[band][i]
        // matches items[i].
        std::vector<QFont> fonts;
        for (const ItemDef &item : bands[size_t(i)].items)
            fonts.push_back(reportFont(item.font.family, item.font.pixelSize, item.font.bold,
                                       item.font.italic));
        m_fonts.push_back(std::move(fonts));
    }
    for (const auto &band : report.m_memos)
        for (const auto &memo : band)
            if (memo) memo->reset();
    m_report.m_start =
        m_report.m_fixedClock.isValid() ? m_report.m_fixedClock : QDateTime::currentDateTime();
    const QDateTime start = m_report.m_start;
    // Formatted once, so the first and the last page show the same time however long the listing
    // takes.
    m_date = start.toString(QStringLiteral("dd/MM/yyyy"));
    m_time = start.toString(QStringLiteral("HH:mm:ss"));
    if (m_master >= 0) {
        m_masterData = report.dataSet(bands[size_t(m_master)].dataSet);
        // Without its rows the listing would be an empty page passed off as a report.
        if (!m_masterData)
            throw Exception(
                QStringLiteral("El reporte no tiene el conjunto de datos \"%1\" que "
                               "lee su banda %2; corrija la plantilla.")
                    .arg(bands[size_t(m_master)].dataSet, bands[size_t(m_master)].name));
        TDataSet *ds = m_masterData->DataSet();
        // The rows a packet at a time, each let go once its blocks are laid out: the listing
        // is of every row, and holds a packet whatever their number.
        if (ds && ds->Active()) {
            m_pass = std::make_unique<RowPass>(*ds);
            m_masterData->setPass(m_pass.get());
        }
        // A closed or absent dataset counts as no rows: nextPage then gives no page at all, unless
        // the template has printIfEmpty.
        m_rowCount = m_pass ? m_pass->rowCount() : 0;
    }
}

ReportLayout::~ReportLayout()
{
    // The wrapper lives on after the layout, so it must let go of the pass before m_pass is
    // destroyed; from here on it reads the dataset's cursor again.
    if (m_masterData) {
        m_masterData->clearCurrentRow();
        m_masterData->setPass(nullptr);
    }
}

// Splits a text into parts, or finds it already split. "Page [PAGE#] of [Total]" gives the literal
// "Page ", a page part, the literal " of " and the variable Total. The reference belongs to the
// cache and may die at the next call, which can empty it.
const ReportLayout::Compiled &ReportLayout::compiled(const QString &text)
{
    if (auto it = m_compiled.constFind(text); it != m_compiled.constEnd()) return **it;
    if (m_compiled.size() >= kCompiledCacheLimit) m_compiled.clear();
    // Takes COUNT(Band) and COUNT(Band, 2) alike: the number is accepted but not kept.
    static const QRegularExpression countRe(
        QStringLiteral("^COUNT\\(\\s*(\\w+)\\s*(?:,\\s*\\d+\\s*)?\\)$"));
    static const QRegularExpression fieldRe(QStringLiteral("^(\\w+)\\.\"([^\"]*)\"$"));
    auto c = std::make_shared<Compiled>();
    using Part = Compiled::Part;
    const auto literal = [&](const QString &s) {
        if (s.isEmpty()) return;
        if (!c->parts.empty() && c->parts.back().kind == Part::Literal)
            c->parts.back().text += s;
        else
            c->parts.push_back({Part::Literal, s});
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open + 1);
        // With no bracket left, or one that is never closed, the rest prints as it stands, bracket
        // included.
        if (close < 0) {
            literal(text.mid(i));
            break;
        }
        literal(text.mid(i, open - i));
        const QString inner = text.mid(open + 1, close - open - 1).trimmed();
        Part p;
        QRegularExpressionMatch m;
        if (inner == u"PAGE#") {
            p.kind = Part::Page;
        } else if (inner == u"DATE") {
            p.kind = Part::Date;
        } else if (inner == u"TIME") {
            p.kind = Part::Time;
        } else if ((m = countRe.match(inner)).hasMatch()) {
            p.kind = Part::Count;
            p.text = m.captured(1);
        } else if ((m = fieldRe.match(inner)).hasMatch()) {
            p.kind = Part::Field;
            p.dataSet = m_report.dataSet(m.captured(1));
            // An unknown dataset or field leaves p.field null, and resolve prints nothing for it.
            if (p.dataSet && p.dataSet->DataSet())
                p.field = p.dataSet->DataSet()->FindField(m.captured(2));
        } else {
            // Whatever matches none of the forms above is taken whole as a variable name and goes
            // to OnGetValue.
            p.kind = Part::Variable;
            p.text = inner;
        }
        c->parts.push_back(p);
        i = close + 1;
    }
    return **m_compiled.insert(text, c);
}

QString ReportLayout::resolve(const QString &text, int)
{
    const Compiled &c = compiled(text);
    // Plain labels, the text without brackets, need no assembling.
    if (c.parts.size() == 1 && c.parts.front().kind == Compiled::Part::Literal)
        return c.parts.front().text;
    QString out;
    for (const Compiled::Part &p : c.parts) {
        switch (p.kind) {
        case Compiled::Part::Literal:
            out += p.text;
            break;
        case Compiled::Part::Field:
            if (p.field) out += p.field->textOf(p.dataSet->value(p.field), true);
            break;
        case Compiled::Part::Variable:
            out += m_report.variableValue(p.text).toString();
            break;
        case Compiled::Part::Page:
            out += QString::number(m_pageNumber);
            break;
        case Compiled::Part::Date:
            out += m_date;
            break;
        case Compiled::Part::Time:
            out += m_time;
            break;
        case Compiled::Part::Count:
            // Only blocks of the master band are counted, so any other name gives 0. The summary
            // comes after the last row and gets the full number.
            out += QString::number(m_counts.value(p.text));
            break;
        }
    }
    return out;
}

double ReportLayout::neededHeight(int bandIndex, int itemIndex, const ReportItem &item)
{
    // The header's company name grows on every page with the same text: measured once.
    const std::pair<int, QString> key((bandIndex << 16) | itemIndex, item.text);
    // The key packs the band above the low 16 bits and the item into them: band 2, item 5 is
    // 131077. The text is part of the key because the same memo needs another height for another
    // text.
    if (auto it = m_heights.constFind(key); it != m_heights.constEnd()) return *it;
    if (m_heights.size() >= kCompiledCacheLimit) m_heights.clear();
    const ItemDef &def = m_template.bands[size_t(bandIndex)].items[size_t(itemIndex)];
    const QFontMetricsF fm(item.font);
    // Measured at the width left between the side gaps, 96 for an item 100 wide, and with a height
    // of 1e6 so that nothing limits the lines. The top and bottom gaps are not included;
    // layoutBand adds them.
    const QRectF need =
        fm.boundingRect(QRectF(0, 0, std::max(1.0, def.rect.width() - 2 * kGapX), 1e6),
                        item.flags & ~Qt::AlignVertical_Mask, item.text);
    return *m_heights.insert(key, need.height());
}

QImage ReportLayout::picture(const ItemDef &item)
{
    TfrxDBDataset *ds = m_report.dataSet(item.dataSet);
    const QByteArray data = ds ? ds->value(item.dataField).toByteArray() : QByteArray();
    // Keyed by dataset and field, so two items showing the same field share one entry. The bytes
    // are compared too, because the field may hold another picture on the next row.
    auto &cached = m_pictures[item.dataSet + u'.' + item.dataField];
    // The same logo on every page is decoded once and shared by all of them.
    if (cached.first != data || (cached.second.isNull() && !data.isEmpty())) {
        cached.first = data;
        cached.second = data.isEmpty() ? QImage() : QImage::fromData(data);
    }
    return cached.second;
}

// Appends the band's items to out in page coordinates, with the band's upper edge at top, and
// returns the height it takes up. It does not check whether that height fits; the caller does.
double ReportLayout::layoutBand(int bandIndex, double top, std::vector<ReportItem> *out)
{
    const BandDef &band = m_template.bands[size_t(bandIndex)];
    // Must come before the texts are read below, since the handler may change them with setText.
    m_report.runScriptHandler(band.onBeforePrint);
    const auto &memos = m_report.m_memos[size_t(bandIndex)];
    const double left = m_left;
    // A band without a width of its own takes the whole printable width.
    const double width = band.width > 0 ? band.width : m_width;
    const size_t first = out->size();
    std::vector<double> designTop;
    std::vector<bool> shifting;
    for (size_t i = 0; i < band.items.size(); ++i) {
        const ItemDef &def = band.items[i];
        if (def.rect.left() >= width) continue; // parked beyond the printable width
        ReportItem item;
        item.band = band.name;
        item.name = def.name;
        item.rect = def.rect.translated(left, top);
        if (def.kind == ItemDef::Line) {
            item.kind = ReportItem::Line;
        } else if (def.kind == ItemDef::Picture) {
            item.kind = ReportItem::Picture;
            item.image = picture(def);
            item.center = def.center;
            // Left out before anything is recorded for it, which keeps designTop and shifting in
            // step with out.
            if (item.image.isNull()) continue;
        } else {
            item.text = resolve(memos[i]->Text(), bandIndex);
            item.font = m_fonts[size_t(bandIndex)][i];
            item.flags = alignmentFlags(def);
            // Stretching only ever grows an item: with a design height of 18, a text needing 40
            // makes it 42 with the gaps, and one needing 10 leaves it at 18.
            if (def.stretch && !item.text.isEmpty())
                item.rect.setHeight(
                    std::max(def.rect.height(), neededHeight(bandIndex, int(i), item) + 2 * kGapY));
        }
        // These two lists hold one entry for each item appended by this call, so item n of out has
        // its entry at n - first.
        designTop.push_back(def.rect.top());
        shifting.push_back(def.shiftWhenOverlapped);
        out->push_back(std::move(item));
    }
    // Shifting: an item marked so moves down by as much as an item above it that overlaps it
    // horizontally grew into it. Items are taken from the top so that shifts add up.
    std::vector<size_t> order(out->size() - first);
    // Positions in out are sorted rather than the items, so the items keep the template's order,
    // which is also their order in the page.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = first + i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return designTop[a - first] < designTop[b - first];
    });
    for (size_t k = 0; k < order.size(); ++k) {
        ReportItem &it = (*out)[order[k]];
        if (!shifting[order[k] - first]) continue;
        double push = 0;
        for (size_t j = 0; j < k; ++j) {
            const ReportItem &above = (*out)[order[j]];
            // Items that start level in the design stand side by side and never push each other.
            if (designTop[order[j] - first] >= designTop[order[k] - first]) continue;
            if (above.rect.right() <= it.rect.left() || above.rect.left() >= it.rect.right())
                continue;
            // Uses the upper item's place after its own shift. If it was designed from 0 to 18 and
            // grew to 42, an item at 20 moves down by 22.
            push = std::max(push, above.rect.bottom() - it.rect.top());
        }
        if (push > 0) it.rect.translate(0, push);
    }
    double height = band.height;
    // A stretched band reaches down to its lowest item but never shrinks below its design height.
    // Any other band reports its design height even when its items grew past it.
    if (band.stretched)
        for (size_t i = first; i < out->size(); ++i)
            height = std::max(height, (*out)[i].rect.bottom() - top);
    return height;
}

void ReportLayout::beginPage(ReportPage &page)
{
    const QPageLayout layout = m_report.pageLayout();
    const QRectF paper = layout.fullRectPoints();
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    page = ReportPage();
    // Numbered before the header is laid out, so that [PAGE#] there already gives this page.
    page.number = ++m_pageNumber;
    // Points to screen units: 96 units to the inch, 72 points to the inch.
    page.size = QSizeF(paper.width() * 96.0 / 72.0, paper.height() * 96.0 / 72.0);
    m_left = margins.left() * kUnitsPerMm;
    m_top = margins.top() * kUnitsPerMm;
    m_width = page.size.width() - (margins.left() + margins.right()) * kUnitsPerMm;
    double footer = 0;
    if (m_footer >= 0) footer = m_template.bands[size_t(m_footer)].height;
    // The footer's room is set aside before any row is placed, by its design height. On a page
    // 1056 high, a bottom margin of 38 and a footer of 20 leave rows down to 998.
    m_bodyBottom = page.size.height() - margins.bottom() * kUnitsPerMm - footer;
    m_y = m_top;
    if (m_header >= 0) m_y += layoutBand(m_header, m_y, &page.items);
    if (m_column >= 0) m_y += layoutBand(m_column, m_y, &page.items);
    // Headers do not count as blocks. While this is zero the next block is placed whatever its
    // height, so a block taller than a page cannot hold up the listing for ever.
    m_blocksOnPage = 0;
}

void ReportLayout::endPage(ReportPage &page)
{
    // The footer stands at the bottom of the body, not under the last row, so a short last page
    // has it in the same place.
    if (m_footer >= 0) layoutBand(m_footer, m_bodyBottom, &page.items);
}

// Fills page and returns true, or returns false when nothing is left. The state is kept between
// calls, so a page that ends among the rows is followed by one that goes on from there.
bool ReportLayout::nextPage(ReportPage &page)
{
    if (m_state == State::Done) return false;
    if (m_state == State::Start) {
        m_state = State::Rows;
        if (!m_template.printIfEmpty && m_rowCount == 0) {
            m_state = State::Done;
            return false;
        }
    }
    beginPage(page);
    const QString masterName = m_master >= 0 ? m_template.bands[size_t(m_master)].name : QString();
    while (m_state == State::Rows) {
        if (!m_pending.empty()) {
            // The block that did not fit on the page before.
            const double dy = m_y - m_pendingTop;
            // The block is moved, not laid out again, so its handler runs once for its row. Laid
            // out at 980 and now due at 120, it moves by -860.
            for (ReportItem &item : m_pending) {
                item.rect.translate(0, dy);
                page.items.push_back(std::move(item));
            }
            m_pending.clear();
            m_y += m_pendingHeight;
            ++m_blocksOnPage;
            continue;
        }
        if (!m_pass || !m_pass->next()) {
            // The rows are over, so fields in the summary and the last footer read the dataset's
            // current record.
            if (m_masterData) m_masterData->clearCurrentRow();
            m_state = State::Summary;
            break;
        }
        // Set before the band is laid out, because the wrapper reads from the pass only while a
        // row is set.
        m_masterData->setCurrentRow(m_row);
        // Laid out apart from the page, since its height, and so whether it fits, is known only
        // afterwards.
        std::vector<ReportItem> block;
        const double h = layoutBand(m_master, m_y, &block);
        ++m_row;
        m_counts[masterName] += 1;
        // With the body ending at 998, a block of 30 at 980 would reach 1010 and has to wait; one
        // that ends exactly at 998 stays.
        if (m_y + h > m_bodyBottom && m_blocksOnPage > 0) {
            // Never split a block: it opens the next page.
            m_pending = std::move(block);
            m_pendingTop = m_y;
            m_pendingHeight = h;
            endPage(page);
            return true;
        }
        for (ReportItem &item : block)
            page.items.push_back(std::move(item));
        m_y += h;
        ++m_blocksOnPage;
    }
    if (m_state == State::Summary) {
        if (m_summary >= 0) {
            std::vector<ReportItem> summary;
            const double h = layoutBand(m_summary, m_y, &summary);
            // Unlike a row, a summary that does not fit is dropped here and laid out afresh on the
            // next page, so its handler runs a second time. The state stays at Summary, which
            // makes the next call skip the rows, and the flag lets it be put off only once.
            if (m_y + h > m_bodyBottom && m_blocksOnPage > 0 && !m_summaryDeferred) {
                m_summaryDeferred = true;
                endPage(page);
                return true;
            }
            for (ReportItem &item : summary)
                page.items.push_back(std::move(item));
            m_y += h;
        }
        // The page just filled is still returned; the call after it gives false.
        m_state = State::Done;
    }
    endPage(page);
    return true;
}

} // namespace vxl::report
