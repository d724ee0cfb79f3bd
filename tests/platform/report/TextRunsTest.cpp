// Texts laid out once and drawn again from the cache must look, to a reader of the page, exactly
// as QPainter::drawText draws them: same lines, places, alignment and clipping, and the right
// text for each frame, font and row when many share the cache.
#include "PdfText.h"
#include "platform/report/PdfExport.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPainter.h"
#include "tests/support/MemDataSet.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vxl;
using namespace vxl::report;

namespace
{

struct TextCase {
    const char *name;
    QString text;
    QSizeF frame;
    int flags;
    bool bold;
};

const int kWrap = Qt::TextWordWrap;
const int kNoClip = Qt::TextDontClip;

const TextCase kCases[] = {
    {"left top one line", "Fec. Proceso :", {120, 18}, Qt::AlignLeft | Qt::AlignTop | kWrap, true},
    {"same text regular", "Fec. Proceso :", {120, 18}, Qt::AlignLeft | Qt::AlignTop | kWrap, false},
    {"same text right aligned",
     "Fec. Proceso :",
     {120, 18},
     Qt::AlignRight | Qt::AlignTop | kWrap,
     true},
    {"same text in a narrower frame",
     "Fec. Proceso :",
     {70, 18},
     Qt::AlignRight | Qt::AlignTop | kWrap,
     true},
    {"centred both ways",
     "Página: 12",
     {98, 15},
     Qt::AlignHCenter | Qt::AlignVCenter | kWrap,
     true},
    {"bottom", "Valor Transacción :", {170, 30}, Qt::AlignRight | Qt::AlignBottom | kWrap, true},
    {"wraps into lines",
     "Compañía de Servicios Técnicos y Asesorías Integrales de Nómina",
     {120, 80},
     Qt::AlignLeft | Qt::AlignTop | kWrap,
     true},
    {"wrapped and centred",
     "Compañía de Servicios Técnicos y Asesorías Integrales de Nómina",
     {120, 80},
     Qt::AlignHCenter | Qt::AlignTop | kWrap,
     false},
    {"taller than a clipped frame",
     "uno dos tres cuatro cinco seis siete ocho nueve diez",
     {60, 20},
     Qt::AlignLeft | Qt::AlignTop | kWrap,
     false},
    {"taller than an unclipped frame",
     "uno dos tres cuatro cinco seis siete ocho nueve diez",
     {60, 20},
     Qt::AlignLeft | Qt::AlignTop | kWrap | kNoClip,
     false},
    {"wider than a clipped frame",
     "1.234.567.890,12 CREDITO",
     {50, 18},
     Qt::AlignRight | Qt::AlignTop,
     false},
    {"line breaks, returns and tabs",
     "primera\r\nsegunda\tcon tabulador\núltima",
     {200, 60},
     Qt::AlignLeft | Qt::AlignVCenter | kWrap,
     false},
    {"a line break in a single line",
     "antes\ndespués",
     {200, 18},
     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
     false},
    {"justified",
     "uno dos tres cuatro cinco seis siete ocho nueve diez once doce",
     {150, 60},
     Qt::AlignJustify | Qt::AlignTop | kWrap,
     false},
    {"trailing blanks right aligned",
     "NOMINA   ",
     {94, 18},
     Qt::AlignRight | Qt::AlignTop | kWrap,
     false},
};

QImage blank()
{
    QImage image(700, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Where the ink is and how much of it there is. Glyphs drawn as runs land on the raster within a
// fraction of a pixel of where drawText puts them (the two paths round positions to the glyph
// cache's subpixel steps apart), so pixels are compared through these, not one by one: a text
// wrapped, aligned or cut otherwise, or another text, moves the box by whole pixels or changes
// the ink by far more.
struct Ink {
    QRect box;
    double total = 0;
};

Ink inkOf(const QImage &image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const int dark = 255 - qGray(image.pixel(x, y)); dark > 0) {
                ink.total += dark;
                ink.box |= QRect(x, y, 1, 1);
            }
    return ink;
}

void expectSameInk(const QImage &expected, const QImage &drawn)
{
    const Ink a = inkOf(expected), b = inkOf(drawn);
    EXPECT_LE(std::abs(a.box.left() - b.box.left()), 1);
    EXPECT_LE(std::abs(a.box.top() - b.box.top()), 1);
    EXPECT_LE(std::abs(a.box.right() - b.box.right()), 1);
    EXPECT_LE(std::abs(a.box.bottom() - b.box.bottom()), 1);
    EXPECT_NEAR(a.total, b.total, a.total * 0.015);
}

QImage paintCase(const TextCase &c, TextRunCache *cache)
{
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(3, 3);
    p.setPen(Qt::black);
    const QFont font = reportFont(QStringLiteral("Arial"), 13, c.bold, false);
    const QRectF frame(QPointF(10.37, 20.61), c.frame);
    if (cache) {
        cache->draw(p, frame, c.flags, c.text, font);
    } else {
        p.setFont(font);
        p.drawText(frame, c.flags, c.text);
    }
    return image;
}

} // namespace

TEST(TextRunCache, DrawsEachTextAsDrawTextDoesWhetherLaidOutNowOrBefore)
{
    TextRunCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const TextCase &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (round ? " (from the cache)" : " (laid out)"));
            const QImage expected = paintCase(c, nullptr);
            const QImage drawn = paintCase(c, &cache);
            expectSameInk(expected, drawn);
        }
    }
    // Every case is a text of its own for the cache, the second round laid out nothing again,
    // and none of them was handed back to drawText.
    EXPECT_EQ(cache.layouts(), qint64(std::size(kCases)));
    EXPECT_EQ(cache.entries(), int(std::size(kCases)));
    EXPECT_EQ(cache.fallbacks(), 0);
}

TEST(TextRunCache, MemoryStaysBoundedWhileTextsInUseStay)
{
    QImage image = blank();
    QPainter p(&image);
    const QFont font = reportFont(QStringLiteral("Arial"), 13, false, false);
    TextRunCache cache(64, 1 << 20);
    const QRectF frame(0, 0, 200, 18);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    for (int row = 0; row < 10000; ++row) {
        cache.draw(p, frame, flags, QStringLiteral("Valor :"), font); // a caption on every block
        cache.draw(p, frame, flags, QString::number(row * 7919), font);
        ASSERT_LE(cache.entries(), 128);
    }
    // The caption was laid out once; every distinct value once.
    EXPECT_EQ(cache.layouts(), 1 + 10000);

    // Held glyphs are bounded too: with room for 400 a generation, texts of 20 glyphs fill a
    // generation after 20 of them, and a text of more than an eighth of that is drawn, not kept.
    TextRunCache byGlyphs(100000, 400);
    for (int row = 0; row < 1000; ++row) {
        byGlyphs.draw(p, frame, flags, QStringLiteral("%1").arg(row, 20, 10, QChar(u'0')), font);
        ASSERT_LE(byGlyphs.entries(), 2 * 20);
    }
    const int held = byGlyphs.entries();
    for (int n = 0; n < 2; ++n)
        byGlyphs.draw(p, QRectF(0, 0, 600, 18), flags, QString(60, u'x'), font);
    EXPECT_EQ(byGlyphs.entries(), held);
    EXPECT_EQ(byGlyphs.layouts(), 1000 + 2);
}

namespace
{

// One block per row: the same caption in two fonts, two alignments and two widths (each pair
// differing in that alone), a value that changes on every row, a clipped memo whose text fits on
// some rows and not on others, and a memo that grows with its text and pushes the one under it
// down.
const char *const kListing = R"({
  "page": {"name": "P", "width": 150, "height": 120, "margins": [5, 5, 5, 5]},
  "bands": [
    {"name": "Datos", "type": "masterData", "height": 90, "dataSet": "Filas", "stretched": true, "items": [
      {"name": "RotuloA", "rect": [0, 0, 120, 18], "text": "Valor :", "font": "Arial 13 bold", "halign": "right"},
      {"name": "Valor", "rect": [120, 0, 120, 18], "text": "[Filas.\"valor\"]"},
      {"name": "RotuloB", "rect": [260, 0, 120, 18], "text": "Valor :", "font": "Arial 13 bold", "halign": "left"},
      {"name": "RotuloC", "rect": [390, 0, 120, 18], "text": "Valor :", "font": "Arial 13", "halign": "right"},
      {"name": "RotuloD", "rect": [0, 60, 80, 18], "text": "Valor :", "font": "Arial 13 bold", "halign": "right"},
      {"name": "Corte", "rect": [0, 20, 90, 18], "text": "[Filas.\"corte\"]"},
      {"name": "Crece", "rect": [100, 20, 150, 18], "text": "[Filas.\"crece\"]", "stretch": true},
      {"name": "Debajo", "rect": [100, 40, 150, 18], "text": "Debajo [Filas.\"codigo\"]", "shiftWhenOverlapped": true}
    ]}
  ]})";

struct Listing {
    MemDataSet rows{nullptr, QStringLiteral("Filas")};
    TfrxDBDataset rowsData{QStringLiteral("Filas"), &rows};
    TfrxReport report;

    Listing()
    {
        rows.packet.columns = {{"codigo", TFieldType::ftInteger, 0},
                               {"valor", TFieldType::ftString, 40},
                               {"corte", TFieldType::ftString, 80},
                               {"crece", TFieldType::ftString, 200}};
        const QString longCut = QStringLiteral("corte largo que no cabe en su marco");
        const QString longGrow = QStringLiteral("texto que crece en tres líneas o más porque no "
                                                "cabe en el ancho de su marco");
        for (int i = 1; i <= 9; ++i)
            rows.packet.rows.push_back({i, QStringLiteral("%1,00").arg(i * 1111),
                                        i % 2 ? longCut : QStringLiteral("cabe"),
                                        i % 3 ? QStringLiteral("corto %1").arg(i) : longGrow});
        rows.Open();
        report.setReportTemplate(ReportTemplate::fromJson(kListing, QStringLiteral("prueba")));
        report.addDataSet(&rowsData);
    }
};

// The words of a PDF with their boxes, as pdftotext -bbox reads them.
struct Word {
    QString text;
    double x0, y0, x1, y1;
};

std::vector<std::vector<Word>> wordsOf(const QString &file)
{
    const QString html = pdftest::run(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    std::vector<std::vector<Word>> pages;
    static const QRegularExpression re(
        QStringLiteral("<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" "
                       "yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == u"<page ") {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        pages.back().push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                                m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return pages;
}

// The same pages painted the way the report painted before it kept texts: drawText for every
// memo. Nothing else differs from the export: page size, resolution, scale, frame insets.
void writeWithDrawText(TfrxReport &report, const QString &file)
{
    QPdfWriter writer(file);
    writer.setResolution(600);
    QPageLayout layout = report.pageLayout();
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF());
    writer.setPageLayout(layout);
    QPainter p(&writer);
    const double scale = unitScale(&writer);
    ReportLayout pass(report);
    ReportPage page;
    bool first = true;
    while (pass.nextPage(page)) {
        if (!first) writer.newPage();
        first = false;
        p.save();
        p.scale(scale, scale);
        for (const ReportItem &item : page.items) {
            if (item.kind != ReportItem::Text || item.text.isEmpty()) continue;
            p.setFont(item.font);
            p.drawText(item.rect.adjusted(2, 1, -2, -1), item.flags, item.text);
        }
        p.restore();
    }
}

QString pageText(const std::vector<Word> &words)
{
    QStringList out;
    for (const Word &w : words)
        out << w.text;
    return out.join(u' ');
}

} // namespace

TEST(PdfExport, TextsFromTheCacheReadBackWordForWordWhereDrawTextPutThem)
{
    QTemporaryDir dir;
    Listing listing;
    const QString ours = dir.filePath("ours.pdf"), theirs = dir.filePath("drawtext.pdf");
    TfrxPDFExport pdf;
    ASSERT_EQ(pdf.exportTo(listing.report, ours), 3); // four blocks a page, and two of them grown
    writeWithDrawText(listing.report, theirs);

    const auto got = wordsOf(ours), want = wordsOf(theirs);
    ASSERT_EQ(got.size(), 3u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t page = 0; page < got.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        ASSERT_EQ(pageText(got[page]), pageText(want[page]));
        for (size_t i = 0; i < got[page].size(); ++i) {
            const Word &a = got[page][i], &b = want[page][i];
            EXPECT_NEAR(a.x0, b.x0, 0.05) << a.text.toStdString();
            EXPECT_NEAR(a.y0, b.y0, 0.05) << a.text.toStdString();
            EXPECT_NEAR(a.x1, b.x1, 0.05) << a.text.toStdString();
            EXPECT_NEAR(a.y1, b.y1, 0.05) << a.text.toStdString();
        }
    }

    // And what a reader finds in them: each row's own value in its block, between the captions;
    // a clipped memo holds the lines that reach into its frame (the second is cut at the frame
    // when shown) and never its third; a grown memo holds all of its text.
    const QString text = pdftest::text(ours);
    for (int i = 1; i <= 9; ++i)
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("Valor :\\s+%1,00\\s+Valor :\\s+Valor :").arg(i * 1111))))
            << i << text.toStdString();
    EXPECT_EQ(text.count("corte largo"), 5);
    EXPECT_EQ(text.count("que no cabe"), 5);
    EXPECT_EQ(text.count("marco"), 3) << text.toStdString(); // the grown memos' last line
    EXPECT_EQ(text.count("Debajo"), 9);

    // The fonts are embedded subsets, in both.
    const QString fonts = pdftest::run(QStringLiteral("pdffonts"), {ours});
    const QStringList lines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.contains(QRegularExpression("\\byes\\s+(yes|no)\\s+yes\\s+\\d+\\s+\\d+")))
            << line.toStdString();
    EXPECT_EQ(lines.size(), pdftest::run(QStringLiteral("pdffonts"), {theirs})
                                .split(u'\n', Qt::SkipEmptyParts)
                                .mid(2)
                                .size());
}
