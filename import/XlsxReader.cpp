/*
 * Turns the bytes of an XLSX workbook into a table of texts with titles, rows and line numbers.
 * The zip's index is read first, and parts are then unpacked by name as they are needed. The
 * shared strings, the date styles and the sheet's path are loaded before the sheet, because its
 * cells point into those lists by position. The sheet is then walked once, with its first
 * non-blank row taken as the titles. A workbook that cannot be read ends in an exception that
 * names the file.
 */
#include "XlsxReader.h"

#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>
#include <cmath>
#include <zlib.h>

namespace MovementImport
{

namespace
{

// No part of a movement workbook comes near this unpacked; a zip that says more is refused
// before anything is unpacked.
constexpr quint32 kMaxPartBytes = 256u * 1024 * 1024;

// Never returns, so the code after a failed check can assume that the check passed.
[[noreturn]] void notAWorkbook(const QString &path, const QString &why)
{
    throw vxl::Exception(
        QStringLiteral("El archivo %1 no es un libro XLSX que se pueda leer: %2.").arg(path, why));
}

// Reads two bytes, low one first: 34 12 in hexadecimal gives 0x1234. The cast to uchar stops bytes
// above 127 from turning negative. There is no range check here; callers make sure the bytes
// exist.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// The parts of a zip by name, read from its central directory.
class Zip
{
public:
    Zip(const QByteArray &bytes, const QString &path) : m_bytes(bytes), m_path(path)
    {
        const qsizetype n = bytes.size();
        qsizetype end = -1;
        // The end record is 22 bytes plus a comment of up to 65535, so it is searched for
        // backwards from the last place it could start. Input shorter than 22 bytes never enters
        // the loop and is refused as no zip.
        for (qsizetype at = n - 22; at >= 0 && at >= n - 22 - 65535; --at)
            if (u32(bytes, at) == 0x06054b50) {
                end = at;
                break;
            }
        if (end < 0) notAWorkbook(path, QStringLiteral("no es un archivo zip"));
        const quint16 count = u16(bytes, end + 10);
        qsizetype at = u32(bytes, end + 16);
        for (int i = 0; i < count; ++i) {
            // The fixed 46 bytes must lie inside the file before any field of the entry is read;
            // the name, whose length is only known afterwards, is checked separately.
            if (at + 46 > n || u32(bytes, at) != 0x02014b50)
                notAWorkbook(path, QStringLiteral("su índice está dañado"));
            Entry e;
            e.method = u16(bytes, at + 10);
            e.packed = u32(bytes, at + 20);
            e.size = u32(bytes, at + 24);
            const quint16 nameLength = u16(bytes, at + 28);
            const quint16 extra = u16(bytes, at + 30), comment = u16(bytes, at + 32);
            e.header = u32(bytes, at + 42);
            if (at + 46 + nameLength > n)
                notAWorkbook(path, QStringLiteral("su índice está dañado"));
            // If a name occurs twice in the index, the later entry replaces the earlier one.
            m_entries.insert(QString::fromUtf8(bytes.mid(at + 46, nameLength)), e);
            // The extra field and the comment are only stepped over; should that lead past the
            // end, the check at the top of the loop catches it.
            at += 46 + nameLength + extra + comment;
        }
    }

    bool has(const QString &name) const { return m_entries.contains(name); }

    // Unpacks a part on each call and keeps no copy. The sizes come from the index, as the local
    // header may leave them at zero when they are written after the data.
    QByteArray part(const QString &name) const
    {
        const auto it = m_entries.constFind(name);
        if (it == m_entries.constEnd())
            notAWorkbook(m_path, QStringLiteral("le falta %1").arg(name));
        const Entry &e = *it;
        const qsizetype h = e.header;
        if (h + 30 > m_bytes.size() || u32(m_bytes, h) != 0x04034b50)
            notAWorkbook(m_path, QStringLiteral("%1 está dañado").arg(name));
        // The lengths of the name and the extra field are read from the local header, since its
        // extra field may differ from the one in the index. With a 15-byte name and no extra
        // field, the data starts 45 bytes after the header.
        const qsizetype data = h + 30 + u16(m_bytes, h + 26) + u16(m_bytes, h + 28);
        if (e.size > kMaxPartBytes || data + qsizetype(e.packed) > m_bytes.size())
            notAWorkbook(m_path, QStringLiteral("%1 es demasiado grande o está cortado").arg(name));
        if (e.method == 0) {
            // A stored part is not compressed, so its two sizes must agree.
            if (e.packed != e.size)
                notAWorkbook(m_path, QStringLiteral("%1 está dañado").arg(name));
            return m_bytes.mid(data, e.size);
        }
        if (e.method != 8)
            notAWorkbook(m_path,
                         QStringLiteral("%1 está comprimido de un modo desconocido").arg(name));
        // Left unfilled because it is returned only when inflate has written exactly this many
        // bytes.
        QByteArray out(qsizetype(e.size), Qt::Uninitialized);
        z_stream z{};
        // Negative window bits ask zlib for raw deflate data, which is what a zip holds; with a
        // positive value it would expect a zlib header and fail.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            notAWorkbook(m_path, QStringLiteral("no se pudo descomprimir"));
        // The cast is there because zlib's input pointer may be declared non-const; inflate does
        // not write through it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_bytes.constData() + data));
        z.avail_in = e.packed;
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = e.size;
        const int rc = inflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        inflateEnd(&z);
        // Exactly the size the index gave: a part that unpacks to more is cut short, and refused.
        if (rc != Z_STREAM_END || produced != e.size)
            notAWorkbook(m_path, QStringLiteral("%1 está dañado").arg(name));
        return out;
    }

private:
    struct Entry {
        quint16 method = 0;
        quint32 packed = 0, size = 0, header = 0;
    };
    // A reference, not a copy: the bytes must outlive this object, as they do in readXlsx, where
    // both last for the call.
    const QByteArray &m_bytes;
    QString m_path;
    QHash<QString, Entry> m_entries;
};

// The text of an element and its descendants' <t> (a rich text's runs), the reader past its end.
QString textOf(QXmlStreamReader &x)
{
    QString text;
    const QStringView end = x.name();
    // Copied because the reader's view of the name does not outlast the next readNext.
    const QString endName = end.toString();
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"t")
            text += x.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (x.isStartElement() && (x.name() == u"rPh" || x.name() == u"phoneticPr"))
            x.skipCurrentElement(); // the phonetic guide is no part of the text
        else if (x.isEndElement() && x.name() == endName)
            break;
    }
    return text;
}

// A cell refers to a shared text by its position, so an empty one must still take its place in the
// list. A workbook without this part simply has no shared texts.
QStringList sharedStrings(const Zip &zip)
{
    QStringList strings;
    if (!zip.has(QStringLiteral("xl/sharedStrings.xml"))) return strings;
    QXmlStreamReader x(zip.part(QStringLiteral("xl/sharedStrings.xml")));
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"si")
            strings << textOf(x);
    return strings;
}

// Built-in number formats that show a date (ECMA-376 18.8.30), and custom ones whose code has a
// day, month or year outside quotes and brackets.
bool dateFormatCode(const QString &code)
{
    // For example, dd/mm/yyyy is a date at its first letter, while [Red]0.00 and 0 "días" are not,
    // as their letters d stand inside brackets or quotes. An m for minutes counts as well, so h:mm
    // is treated as a date.
    bool quoted = false, bracket = false;
    for (const QChar c : code) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'[')
            bracket = true;
        else if (!quoted && c == u']')
            bracket = false;
        else if (!quoted && !bracket && QStringLiteral("dmyDMY").contains(c))
            return true;
    }
    return false;
}

// The result is indexed by the position of a format in cellXfs, the number a cell carries as its
// style.
QVector<bool> dateStyles(const Zip &zip)
{
    QVector<bool> dates;
    if (!zip.has(QStringLiteral("xl/styles.xml"))) return dates;
    QHash<int, bool> custom;
    QXmlStreamReader x(zip.part(QStringLiteral("xl/styles.xml")));
    // The same element name is used for the base styles outside cellXfs; counting those too would
    // shift every position.
    bool inCellXfs = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"numFmt") {
            custom.insert(
                x.attributes().value(QLatin1String("numFmtId")).toInt(),
                dateFormatCode(x.attributes().value(QLatin1String("formatCode")).toString()));
        } else if (x.isStartElement() && x.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (x.isEndElement() && x.name() == u"cellXfs") {
            inCellXfs = false;
        } else if (inCellXfs && x.isStartElement() && x.name() == u"xf") {
            const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
            // A format defined in the workbook goes before the built-in ranges: id 14 is a date
            // unless redefined, id 2 is not, and id 164 depends on its code.
            dates << (custom.contains(id) ? custom.value(id)
                                          : (id >= 14 && id <= 22) || (id >= 45 && id <= 47));
        }
    }
    return dates;
}

// The first sheet of the workbook, by its relationship.
QString firstSheet(const Zip &zip, bool &date1904)
{
    QString id;
    {
        QXmlStreamReader x(zip.part(QStringLiteral("xl/workbook.xml")));
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement()) continue;
            if (x.name() == u"workbookPr") {
                const QStringView v = x.attributes().value(QLatin1String("date1904"));
                date1904 = v == u"1" || v == u"true";
            } else if (x.name() == u"sheet" && id.isEmpty()) {
                // Matched by local name, since the attribute carries a namespace prefix that may
                // vary; sheetId has another local name and is not taken for it.
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == u"id") id = a.value().toString();
            }
        }
    }
    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader x(zip.part(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"Relationship" &&
                x.attributes().value(QLatin1String("Id")) == id) {
                QString target = x.attributes().value(QLatin1String("Target")).toString();
                // A target is relative to the xl folder unless it starts with a slash:
                // worksheets/sheet1.xml and /xl/worksheets/sheet1.xml both lead to
                // xl/worksheets/sheet1.xml.
                return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
    }
    // The usual name, tried when no relationship matches; if the zip lacks it, reading the part
    // refuses the workbook.
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

// "C12" is column 2 (from 0).
int columnOf(QStringView ref)
{
    // Letters count from 1 in base 26, and 1 is taken off at the end: AB3 gives 1, then 1 * 26 + 2
    // = 28, so column 27. A reference that does not start with a capital letter gives -1, which
    // readXlsx refuses.
    int column = 0;
    for (const QChar c : ref) {
        if (c < u'A' || c > u'Z') break;
        column = column * 26 + (c.unicode() - u'A' + 1);
    }
    return column - 1;
}

QString numberText(const QString &raw, bool isDate, bool date1904)
{
    bool ok = false;
    const double v = raw.toDouble(&ok);
    // A value that is no number is returned as it came, so an empty cell stays empty.
    if (!ok) return raw;
    if (isDate) {
        // Serials count days, and starting from 30 December 1899 gives the right day from March
        // 1900 on, because the format counts a 29 February 1900 that never was. Thus 45292 is
        // 01/01/2024 and 45292.5 is 01/01/2024 12:00:00.
        const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        const qint64 days = qint64(std::floor(v));
        const QDate day = base.addDays(days);
        const int seconds = int(std::lround((v - double(days)) * 86400.0));
        if (seconds == 0 || seconds == 86400) return day.toString(QStringLiteral("dd/MM/yyyy"));
        return QDateTime(day, QTime(0, 0).addSecs(seconds))
            .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    // What a person sees: fifteen significant digits, without the binary noise past them.
    return QString::number(v, 'g', 15);
}

} // namespace

ImportTable readXlsx(const QByteArray &bytes, const QString &path)
{
    const Zip zip(bytes, path);
    const QStringList strings = sharedStrings(zip);
    const QVector<bool> dates = dateStyles(zip);
    bool date1904 = false;
    const QString sheet = firstSheet(zip, date1904);

    ImportTable table;
    // These match the texts numberText writes, and detectConvention takes its answer from them
    // when the table knows its numbers.
    table.numbers.decimalSeparator = u'.';
    table.numbers.thousandSeparator = u',';
    QXmlStreamReader x(zip.part(sheet));
    QStringList row;
    int rowNumber = 0, nextRow = 1;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"row") {
            row.clear();
            const int r = x.attributes().value(QLatin1String("r")).toInt();
            // A row without a number follows the one before it: after row 5 comes 6. The number is
            // kept so that messages can point to the row in the sheet.
            rowNumber = r > 0 ? r : nextRow;
            nextRow = rowNumber + 1;
        } else if (x.isStartElement() && x.name() == u"c") {
            const QXmlStreamAttributes a = x.attributes();
            // A cell without a reference goes right after the last one placed in the row.
            const int column = a.hasAttribute(QLatin1String("r"))
                                   ? columnOf(a.value(QLatin1String("r")))
                                   : int(row.size());
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString value, inlineText;
            // Reads on to the end of the cell. A formula's own text is passed over; only its
            // stored result is used.
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == u"v")
                    value = x.readElementText();
                else if (x.isStartElement() && x.name() == u"is")
                    inlineText = textOf(x);
                else if (x.isEndElement() && x.name() == u"c")
                    break;
            }
            QString text;
            if (type == u"s")
                text = strings.value(value.toInt());
            else if (type == u"inlineStr")
                text = inlineText;
            else if (type == u"str" || type == u"e")
                text = value;
            else if (type == u"b")
                text = value == u"1" ? QStringLiteral("1") : QStringLiteral("0");
            else
                text = numberText(value, dates.value(style), date1904);
            // Checked before the row is padded, so a far-off reference cannot make it grow without
            // limit. The last column allowed, 16383, is XFD.
            if (column < 0 || column > 16383)
                notAWorkbook(path, QStringLiteral("una celda fuera de la hoja"));
            // A sheet may leave out empty cells, so the gap is filled to keep columns in line with
            // the titles: after A, a cell in D leaves B and C blank.
            while (row.size() <= column)
                row << QString();
            row[column] = text;
        } else if (x.isEndElement() && x.name() == u"row") {
            bool blank = true;
            for (const QString &c : row)
                blank = blank && vxl::trim(c).isEmpty();
            // Blank rows are dropped, also above the titles, so the first row with text becomes
            // the titles. Line numbers still count the dropped rows.
            if (blank) continue;
            if (table.titles.isEmpty()) {
                for (const QString &t : row)
                    table.titles << vxl::trim(t);
            } else {
                table.rows << row;
                table.lines << rowNumber;
            }
        }
    }
    // The loop also ends on malformed XML, so without this check a sheet cut halfway would pass
    // for a shorter table.
    if (x.hasError()) notAWorkbook(path, x.errorString());
    return table;
}

} // namespace MovementImport
