#include "PdfExport.h"

#include "platform/rtl/SysUtils.h"
#include "ReportLayout.h"
#include "ReportPainter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QUuid>

#include <cstdio>

namespace vxl::report
{

namespace
{

// A picture as the export's JPEG quality leaves it; pictures with transparency stay lossless.
QImage atQuality(const QImage &image, int quality, QHash<qint64, QImage> &cache)
{
    // A quality of 100 or more skips the JPEG round trip, and JPEG has no alpha channel to keep
    // transparency in.
    if (quality >= 100 || image.hasAlphaChannel()) return image;
    // Copies of a QImage that share their data have the same cache key, so a logo repeated on
    // every page is encoded once per export.
    auto it = cache.find(image.cacheKey());
    if (it != cache.end()) return *it;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage out = image;
    // If encoding fails, out is still the original picture, and that is what gets cached and
    // painted.
    if (image.save(&buffer, "JPEG", quality)) out = QImage::fromData(jpeg, "JPEG");
    cache.insert(image.cacheKey(), out);
    return out;
}

// A PDF text string: UTF-16BE with its byte-order mark, so accents survive.
QByteArray pdfString(const QString &text)
{
    // Each UTF-16 unit becomes four hex digits, padded with zeros so that a reader can split them
    // again: "Aé" gives <FEFF004100E9>. Characters outside the basic plane come out as their
    // surrogate pair.
    QByteArray out("<FEFF");
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

} // namespace

int TfrxPDFExport::exportTo(TfrxReport &report, const QString &fileName)
{
    // Written beside the file asked for and put in its place only once complete: a listing
    // that fails partway leaves the earlier file (or none), never part of a document.
    const QFileInfo target(fileName);
    const QString partial = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part")
            .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    struct RemovePartial {
        const QString &path;
        ~RemovePartial() { QFile::remove(path); } // nothing left once renamed
    } removePartial{partial};
    int pages = 0;
    {
        // Opened here, so that a file that cannot be written is said before any painting.
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
        QPdfWriter writer(&file);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_4); // not PDF/A
        writer.setResolution(600);
        writer.setCreator(Creator);
        writer.setTitle(Title.isEmpty() ? report.Title : Title);
        QPageLayout layout = report.pageLayout();
        layout.setMinimumMargins(QMarginsF());
        layout.setMargins(QMarginsF()); // the report places its own margins
        writer.setPageLayout(layout);
        QPainter painter;
        if (!painter.begin(&writer))
            throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
        const double scale = unitScale(&writer);
        QHash<qint64, QImage> pictures;
        ReportLayout pass(report);
        ReportPage page;
        TextRunCache texts;
        while (pass.nextPage(page)) {
            if (pages > 0) writer.newPage();
            for (ReportItem &item : page.items)
                if (item.kind == ReportItem::Picture)
                    item.image = atQuality(item.image, Quality, pictures);
            paintPage(painter, page, scale, &texts);
            ++pages;
            if (OnProgress && !OnProgress(pages, pass.rowsDone(), pass.rowCount())) break;
        }
        if (!painter.end())
            throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
    }
    writeInfo(partial, Title.isEmpty() ? report.Title : Title);
    // rename() replaces the earlier file in one step.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
    return pages;
}

// QPdfWriter names title and creator only; author and subject go into the document
// information through an incremental update: a new information object, a cross-reference
// section for it and a trailer pointing back at the writer's own. Appending leaves every byte
// the writer wrote where it was.
void TfrxPDFExport::writeInfo(const QString &fileName, const QString &title) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadWrite))
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
    const qint64 size = f.size();
    // The trailer is at the end, so the last 4096 bytes are searched; a shorter file is read from
    // its start.
    f.seek(std::max<qint64>(0, size - 4096));
    const QByteArray tail = f.readAll();
    static const QRegularExpression startRe(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    static const QRegularExpression trailerRe(QStringLiteral("trailer\\s*<<(.*)>>\\s*startxref"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 maps every byte to one character, so binary data in the tail cannot upset the
    // decoding.
    const QString text = QString::fromLatin1(tail);
    const auto start = startRe.match(text);
    const auto trailer = trailerRe.match(text);
    if (!start.hasMatch() || !trailer.hasMatch()) return; // not a layout we know: leave it be
    const QString dict = trailer.captured(1);
    static const QRegularExpression sizeRe(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootRe(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression infoRe(QStringLiteral("/Info\\s+(\\d+)\\s+0\\s+R"));
    const auto sizeM = sizeRe.match(dict), rootM = rootRe.match(dict), infoM = infoRe.match(dict);
    if (!sizeM.hasMatch() || !rootM.hasMatch()) return;
    const int count = sizeM.captured(1).toInt();
    // An existing information object is replaced by reusing its number; otherwise the first free
    // number is taken, which is /Size, one above the highest in use. With /Size 12 and /Info 3,
    // object 3 is rewritten and the size stays 12; without /Info, object 12 is added and the size
    // becomes 13.
    const int info = infoM.hasMatch() ? infoM.captured(1).toInt() : count;
    const int newSize = infoM.hasMatch() ? count : count + 1;

    QByteArray entries = "/Producer " + pdfString(QStringLiteral("Vorlix")) + "\n";
    if (!title.isEmpty()) entries += "/Title " + pdfString(title) + "\n";
    if (!Creator.isEmpty()) entries += "/Creator " + pdfString(Creator) + "\n";
    entries += "/Author " + pdfString(Author) + "\n/Subject " + pdfString(Subject) + "\n";
    entries +=
        "/CreationDate (D:" +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
        "Z)\n";
    f.seek(size);
    QByteArray update = "\n";
    // Offsets count from the start of the file and must include what update already holds: in a
    // file of 1000 bytes the leading newline sits at 1000 and the object at 1001.
    const qint64 objectAt = size + update.size();
    update += QByteArray::number(info) + " 0 obj\n<<\n" + entries + ">>\nendobj\n";
    const qint64 xrefAt = size + update.size();
    // A cross-reference entry has a fixed width of 20 bytes, so the offset is padded to ten digits
    // (1001 becomes 0000001001) and the space before the newline is part of the entry.
    update += "xref\n" + QByteArray::number(info) + " 1\n" +
              QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    // Readers start from the last trailer, so /Root is repeated here, and /Prev leads them to the
    // table with all the other objects.
    update += "trailer\n<< /Size " + QByteArray::number(newSize) + " /Root " +
              rootM.captured(1).toLatin1() + " /Info " + QByteArray::number(info) + " 0 R /Prev " +
              start.captured(1).toLatin1() + " >>\nstartxref\n" + QByteArray::number(xrefAt) +
              "\n%%EOF\n";
    if (f.write(update) != update.size())
        throw Exception(QStringLiteral("No se pudo escribir el archivo %1.").arg(fileName));
}

} // namespace vxl::report
