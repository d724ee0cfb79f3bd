/*
 * Holds lines in one QStringList and derives its text, comma-text and row forms by scanning
 * character by character. Every mutator edits the list first and then goes through changed(), so a
 * listener reads the new contents. The bulk setters parse into a separate list and hand it to
 * assign(), which gives one notification for the whole replacement. The free functions keep no
 * state and can be used without a list.
 */
#include "StringList.h"

namespace vxl
{

void TStringList::changed()
{
    if (onChange && m_updating == 0) onChange();
}

void TStringList::setStrings(int index, const QString &value)
{
    m_lines[index] = value;
    changed();
}

int TStringList::add(const QString &line)
{
    m_lines.append(line);
    changed();
    return int(m_lines.size()) - 1;
}

void TStringList::insert(int index, const QString &line)
{
    m_lines.insert(index, line);
    changed();
}

void TStringList::remove(int index)
{
    m_lines.removeAt(index);
    changed();
}

void TStringList::clear()
{
    // Clearing an empty list returns before changed(), so the listener hears nothing when nothing
    // was removed.
    if (m_lines.isEmpty()) return;
    m_lines.clear();
    changed();
}

int TStringList::indexOf(const QString &line) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines.at(i).compare(line, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TStringList::text() const
{
    QString out;
    for (const QString &line : m_lines) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

void TStringList::setText(const QString &text)
{
    // CR LF, a lone CR and a lone LF each end a line. "a\r\n\r\nb" gives "a", "" and "b".
    QStringList lines;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << current;
            current.clear();
            // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
        } else {
            current += c;
        }
    }
    // A final line break adds no empty line, so what text() writes reads back as the same number
    // of lines.
    if (!current.isEmpty()) lines << current;
    assign(lines);
}

void TStringList::assign(const QStringList &lines)
{
    m_lines = lines;
    changed();
}

QString TStringList::commaText() const
{
    return toCommaText(m_lines);
}

void TStringList::setCommaText(const QString &text)
{
    assign(parseCommaText(text));
}

QStringList parseCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && text.at(i).unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (text.at(i) == u'"') {
                    // A doubled quote adds one quote and stays inside the item; a single one
                    // closes it. An unclosed item runs to the end of the text.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            // A quote met after the first character of an unquoted item is ordinary text: a"b
            // stays as it is.
            while (i < n && text.at(i) != u',' && text.at(i).unicode() > 32)
                item += text.at(i++);
        }
        items << item;
        skipBlanks();
        if (i < n && text.at(i) == u',') {
            ++i;
            skipBlanks();
            // A comma at the very end announces one more, empty item: "a," gives "a" and "".
            if (i >= n) items << QString();
        }
    }
    return items;
}

QString toCommaText(const QStringList &items)
{
    QString out;
    for (int k = 0; k < items.size(); ++k) {
        if (k) out += u',';
        const QString &item = items.at(k);
        // An empty item is written as "" because a list holding one empty item would otherwise
        // read back as an empty list.
        bool quote = item.isEmpty();
        for (const QChar c : item)
            if (c.unicode() <= 32 || c == u',' || c == u'"') {
                quote = true;
                break;
            }
        if (quote) {
            QString q = item;
            q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out += u'"' + q + u'"';
        } else {
            out += item;
        }
    }
    return out;
}

QVector<QStringList> splitDelimited(const QString &text, QChar separator, QVector<int> *lines)
{
    QVector<QStringList> rows;
    QStringList row;
    QString cell;
    // cellStarted tells an opening quote from one in the middle of a cell. It also records that a
    // cell exists when its text is empty, as with "" at the end of the input.
    bool inQuotes = false, cellStarted = false;
    int line = 1, rowLine = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"' && i + 1 < n && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                if (c == u'\n') ++line;
                cell += c;
            }
            continue;
        }
        if (c == u'"' && !cellStarted) {
            inQuotes = cellStarted = true;
        } else if (c == separator) {
            row << cell;
            cell.clear();
            cellStarted = false;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            row << cell;
            rows << row;
            if (lines) lines->append(rowLine);
            row.clear();
            cell.clear();
            cellStarted = false;
            rowLine = ++line;
        } else {
            cell += c;
            cellStarted = true;
        }
    }
    // Stores a last row that has no line break after it; text ending in a break gets no extra row.
    if (cellStarted || !row.isEmpty() || !cell.isEmpty()) {
        rows << (row << cell);
        if (lines) lines->append(rowLine);
    }
    return rows;
}

} // namespace vxl
