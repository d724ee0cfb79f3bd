/*
 * Reads a file into trimmed titles and rows of text cells. readImportFile() checks the file, then
 * picks the reader by extension: a workbook goes to readXlsx(), anything else through decodeText()
 * and readCsv(). Either way the result must have titles, or the import stops with a message for
 * the user.
 */
#include "ImportTable.h"
#include "XlsxReader.h"

#include "platform/rtl/StringList.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace MovementImport
{

namespace
{

// A file larger than this is no movement file a person prepared (a million rows fit well in it).
constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;

QChar guessSeparator(const QString &text)
{
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {u';', u'\t', u','};
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a cell flips the state twice and so changes nothing. In "a,b";c;d
        // the comma is skipped and the semicolon wins with 2.
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\n' || c == u'\r') break;
        for (int i = 0; i < 3; ++i)
            if (c == candidates[i]) ++counts[i];
    }
    int best = 0;
    // Strictly greater, so a tie goes to the earlier candidate: a;b,c is split at the semicolon.
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best]) best = i;
    return counts[best] > 0 ? candidates[best] : QChar(u';');
}

bool blank(const QStringList &cells)
{
    for (const QString &c : cells)
        if (!vxl::trim(c).isEmpty()) return false;
    return true;
}

} // namespace

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        return utf16(bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder works lazily; storing into a QString runs it, so hasError() has something to
    // tell.
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    // Comes last because Latin-1 accepts any bytes. The "ó" of a Latin-1 "Código" is the single
    // byte F3, which is invalid UTF-8 before a "d".
    return QString::fromLatin1(bytes);
}

ImportTable readCsv(const QString &text, QChar separator)
{
    QVector<int> lines;
    const QVector<QStringList> rows =
        vxl::splitDelimited(text, separator.isNull() ? guessSeparator(text) : separator, &lines);
    ImportTable table;
    for (int i = 0; i < rows.size(); ++i) {
        if (blank(rows.at(i))) continue;
        // The first row that is not blank gives the titles, even with empty lines above it.
        if (table.titles.isEmpty()) {
            for (const QString &t : rows.at(i))
                table.titles << vxl::trim(t);
        } else {
            table.rows << rows.at(i);
            // Kept beside each row because skipped blanks and quoted cells with line breaks make
            // the row's index differ from its place in the file.
            table.lines << lines.at(i);
        }
    }
    return table;
}

ImportTable readImportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw vxl::Exception(
            QStringLiteral("No se pudo abrir el archivo %1: %2.").arg(path, file.errorString()));
    // Checked before readAll(), which would bring the whole file into memory.
    if (file.size() > kMaxFileBytes)
        throw vxl::Exception(QStringLiteral("El archivo %1 es demasiado grande para importarlo "
                                            "(más de %2 MB).")
                                 .arg(path)
                                 .arg(kMaxFileBytes / (1024 * 1024)));
    ImportTable table = path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)
                            ? readXlsx(file.readAll(), path)
                            : readCsv(decodeText(file.readAll()));
    table.fileName = QFileInfo(path).fileName();
    if (table.titles.isEmpty())
        throw vxl::Exception(QStringLiteral("El archivo %1 está vacío: su primera línea debe "
                                            "tener los títulos de las columnas.")
                                 .arg(path));
    return table;
}

} // namespace MovementImport
