/*
 * Reads SQL statements just far enough to rebuild them, without a full grammar. Named parameters
 * become ? marks, and a plain one-table SELECT is split into select list, table, condition and
 * order. A small scanner finds the words and commas outside quotes and brackets, and clauses are
 * cut at those places. Anything outside the simple form yields nullopt, so a caller must be ready
 * to go on without the split. Reordering first parses the statement to learn whether it qualifies,
 * then edits the commented-out copy of the original text, where parameters still have their names.
 */
#include "CommandText.h"

#include <QRegularExpression>

namespace vxl
{

namespace
{

// Where the quoted text (or quoted name) starting at `i` ends: its closing quote, or the end.
qsizetype quoteEnd(const QString &text, qsizetype i)
{
    // A doubled quote needs no case of its own: in 'it''s' the scan stops at the second quote, and
    // the next character opens a new quoted run ending at the last one. An unclosed quote gives
    // the text's size, which ends the callers' loops.
    const qsizetype j = text.indexOf(text.at(i), i + 1);
    return j < 0 ? text.size() : j;
}

// The text with its comments blanked out, quotes kept as they are.
QString withoutComments(const QString &text)
{
    // Blanks replace comments one for one, so the result has the length of the input and line
    // breaks after -- comments stay. Comment marks inside quotes are skipped over and kept.
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c == u'\'' || c == u'"') {
            i = quoteEnd(out, i);
        } else if (c == u'-' && i + 1 < n && out.at(i + 1) == u'-') {
            for (; i < n && out.at(i) != u'\n'; ++i)
                out[i] = u' ';
        } else if (c == u'/' && i + 1 < n && out.at(i + 1) == u'*') {
            qsizetype j = out.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            for (; i < j; ++i)
                out[i] = u' ';
            // The inner loop stops just past the comment, and the outer loop's own step would skip
            // the character there, perhaps an opening quote.
            --i;
        }
    }
    return out;
}

// The word in capitals for comparing with keywords, and its place in the scanned text; end is one
// past the last character, so text between two words runs from one's end to the next one's start.
struct Word {
    QString upper;
    qsizetype start = 0, end = 0;
};

// The words outside quotes and brackets, and the places of the commas there.
void topLevel(const QString &text, QVector<Word> &words, QVector<qsizetype> &commas, bool &marks)
{
    // Words and commas count at depth 0, which keeps a subquery's keywords and a function's
    // argument commas out of the lists. A ? counts at any depth, since a parameter in brackets is
    // still a parameter.
    int depth = 0;
    marks = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"') {
            i = quoteEnd(text, i);
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u'?') {
            marks = true;
        } else if (depth == 0 && c == u',') {
            commas << i;
        } else if (depth == 0 && (c.isLetter() || c == u'_')) {
            // Dots belong to the word, so t.order is the one word T.ORDER and is not taken for the
            // ORDER keyword.
            qsizetype j = i;
            while (j < n &&
                   (text.at(j).isLetterOrNumber() || text.at(j) == u'_' || text.at(j) == u'.'))
                ++j;
            words.append({text.mid(i, j - i).toUpper(), i, j});
            i = j - 1;
        }
    }
}

bool hasPlaceholder(const QString &text)
{
    QVector<Word> words;
    QVector<qsizetype> commas;
    bool marks = false;
    topLevel(text, words, commas, marks);
    return marks;
}

} // namespace

// Gives one name for each parameter replaced, in text order and with repeats: "a = :id OR b = :id"
// becomes "a = ? OR b = ?" with names id, id. Values must therefore be bound by position. Quotes
// and comments are copied unchanged, so a colon in them starts no parameter.
ParsedStatement parsePlaceholders(const QString &text)
{
    ParsedStatement out;
    const qsizetype n = text.size();
    out.sql.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n && text.at(j) != c)
                ++j;
            out.sql += text.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            qsizetype j = i;
            while (j < n && text.at(j) != u'\n')
                ++j;
            out.sql += text.mid(i, j - i);
            i = j - 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += text.mid(i, j - i);
            i = j - 1;
            continue;
        }
        if (c == u':') {
            if (i + 1 < n && text.at(i + 1) == u':') {
                // A double colon is a cast, as in x::int; taken together here, its second colon
                // cannot turn int into a parameter.
                out.sql += QStringLiteral("::");
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == u'_'))
                ++j;
            if (j > i + 1) {
                out.names << text.mid(i + 1, j - i - 1);
                out.sql += u'?';
                i = j - 1;
                continue;
            }
        }
        out.sql += c;
    }
    return out;
}

// Accepts 1 to 63 ASCII letters, digits and underscores, not starting with a digit.
bool isSqlIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

std::optional<SelectText> SelectText::parse(const QString &sql)
{
    QString text = withoutComments(sql).trimmed();
    while (text.endsWith(u';'))
        text = text.chopped(1).trimmed();
    QVector<Word> words;
    QVector<qsizetype> commas;
    bool marks = false;
    topLevel(text, words, commas, marks);
    // The start must be 0 because text before SELECT that forms no word, such as a bracket or a
    // number, would otherwise go unnoticed.
    if (words.isEmpty() || words.first().upper != u"SELECT" || words.first().start != 0)
        return std::nullopt;
    static const QStringList refused = {
        QStringLiteral("DISTINCT"), QStringLiteral("ALL"),       QStringLiteral("GROUP"),
        QStringLiteral("HAVING"),   QStringLiteral("LIMIT"),     QStringLiteral("OFFSET"),
        QStringLiteral("UNION"),    QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"),
        QStringLiteral("JOIN"),     QStringLiteral("WINDOW"),    QStringLiteral("FETCH"),
        QStringLiteral("FOR"),      QStringLiteral("INTO"),      QStringLiteral("VALUES"),
        QStringLiteral("WITH"),     QStringLiteral("RETURNING"), QStringLiteral("TABLESAMPLE"),
        QStringLiteral("OVER")};
    // Functions over all the rows: each packet would count only its own.
    static const QStringList aggregates = {
        QStringLiteral("COUNT"),        QStringLiteral("SUM"),        QStringLiteral("AVG"),
        QStringLiteral("MIN"),          QStringLiteral("MAX"),        QStringLiteral("TOTAL"),
        QStringLiteral("GROUP_CONCAT"), QStringLiteral("STRING_AGG"), QStringLiteral("ARRAY_AGG"),
        QStringLiteral("BOOL_AND"),     QStringLiteral("BOOL_OR"),    QStringLiteral("EVERY")};
    qsizetype from = -1, where = -1, order = -1;
    int selects = 0;
    for (int w = 0; w < words.size(); ++w) {
        const QString &u = words[w].upper;
        if (refused.contains(u)) return std::nullopt;
        // Checked before FROM only, so a column called total may still be used in the condition.
        if (from < 0 && aggregates.contains(u)) return std::nullopt;
        if (u == u"SELECT") ++selects;
        if (u == u"FROM") {
            if (from >= 0) return std::nullopt;
            from = w;
        } else if (u == u"WHERE") {
            if (where >= 0 || from < 0) return std::nullopt;
            where = w;
        } else if (u == u"ORDER") {
            if (order >= 0 || from < 0 || w + 1 >= words.size() || words[w + 1].upper != u"BY")
                return std::nullopt;
            order = w;
        }
    }
    if (selects != 1 || from < 0 || (where >= 0 && order >= 0 && order < where))
        return std::nullopt;
    // In "SELECT a FROM t WHERE b = 1 ORDER BY c", WHERE starts at 16 and ORDER at 28, so the
    // table is cut from 13 to 16 and the condition from 21 to 28.
    const qsizetype fromEnd =
        where >= 0 ? words[where].start : (order >= 0 ? words[order].start : text.size());
    const qsizetype whereEnd = order >= 0 ? words[order].start : text.size();
    SelectText q;
    q.select = text.mid(words[0].end, words[from].start - words[0].end).trimmed();
    q.from = text.mid(words[from].end, fromEnd - words[from].end).trimmed();
    // One table, with or without an alias.
    static const QRegularExpression oneTable(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*(\\s+(AS\\s+)?[A-Za-z_][A-Za-z0-9_]*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (where >= 0) {
        q.where = text.mid(words[where].end, whereEnd - words[where].end).trimmed();
        if (q.where.isEmpty()) return std::nullopt;
    }
    // Must come after the condition is read, which unwrap merges with the inner one, and before
    // the one-table check, which a bracketed FROM would fail.
    if (q.from.startsWith(u'(') && !q.unwrap(text.left(words[from].start))) return std::nullopt;
    if (q.select.isEmpty() || !oneTable.match(q.from).hasMatch()) return std::nullopt;
    if (order >= 0) {
        const qsizetype at = words[order + 1].end;
        const QString list = text.mid(at);
        // Order items are later written back into text with named parameters, where a bare ? would
        // have lost its name.
        if (hasPlaceholder(list)) return std::nullopt;
        qsizetype start = 0;
        QVector<qsizetype> cuts;
        // Comma places are counted from the start of the statement, so those before the order list
        // are dropped and the rest shifted to count within it. For " a DESC, b" the cuts are 7 and
        // the end, 10.
        for (qsizetype c : commas)
            if (c > at) cuts << c - at;
        cuts << list.size();
        for (qsizetype cut : cuts) {
            QString item = list.mid(start, cut - start).trimmed();
            start = cut + 1;
            OrderItem it;
            static const QRegularExpression direction(
                QStringLiteral("(\\s+(ASC|DESC))?(\\s+NULLS\\s+(FIRST|LAST))?$"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = direction.match(item);
            // Every part of the pattern is optional, so it matches an item with no direction too,
            // with length 0.
            if (m.hasMatch() && m.capturedLength(0) > 0) {
                it.descending = m.captured(2).compare(u"DESC", Qt::CaseInsensitive) == 0;
                if (!m.captured(4).isEmpty())
                    it.nulls = m.captured(4).compare(u"LAST", Qt::CaseInsensitive) == 0
                                   ? OrderItem::NullsLast
                                   : OrderItem::NullsFirst;
                item.chop(m.capturedLength(0));
            }
            it.expression = item.trimmed();
            // What is left after the suffix is cut still holds NULLS when the parts stand in a
            // form not understood, as in "b NULLS FIRST DESC".
            if (it.expression.contains(QRegularExpression(
                    QStringLiteral("\\bNULLS\\b"), QRegularExpression::CaseInsensitiveOption)))
                return std::nullopt;
            // A column's number means another thing in a condition.
            bool number = false;
            it.expression.toInt(&number);
            if (it.expression.isEmpty() || number) return std::nullopt;
            // A name the select list gives means nothing in the packets' conditions.
            if (q.namesInSelect(it.expression)) return std::nullopt;
            q.order.append(it);
        }
    }
    return q;
}

bool SelectText::unwrap(const QString &selectList)
{
    // SELECT ... FROM (SELECT * FROM t WHERE inner) alias WHERE outer: the rows of t where both
    // hold, named as the outer statement names them.
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype i = 0; i < from.size() && close < 0; ++i) {
        const QChar c = from.at(i);
        if (c == u'\'' || c == u'"') {
            i = quoteEnd(from, i);
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            close = i;
        }
    }
    if (close < 0) return false;
    // The inner text goes through the same parser, so nested wrappings are flattened from the
    // inside out and the inner statement meets the same refusals.
    const std::optional<SelectText> inner = parse(from.mid(1, close - 1));
    if (!inner || inner->select != u"*" || !inner->order.isEmpty()) return false;
    static const QRegularExpression aliasPattern(
        QStringLiteral("^(AS\\s+)?([A-Za-z_][A-Za-z0-9_]*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString rest = from.mid(close + 1).trimmed();
    const QRegularExpressionMatch m = aliasPattern.match(rest);
    if (!rest.isEmpty() && !m.hasMatch()) return false;
    const QString alias = m.captured(2);
    const QString table = inner->from.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const auto mentions = [](const QString &text, const QString &name) {
        return !name.isEmpty() &&
               text.contains(QRegularExpression(
                   QStringLiteral("\\b%1\\s*\\.").arg(QRegularExpression::escape(name)),
                   QRegularExpression::CaseInsensitiveOption));
    };
    const QString outer = selectList + u' ' + where;
    if (inner->from != table) {
        if (mentions(outer, alias)) return false; // two aliases for one table
        from = inner->from;
    } else if (mentions(outer, alias)) {
        // Once the table has an alias, its own name can no longer qualify columns, so an inner
        // condition using it would break.
        if (mentions(inner->where, table)) return false;
        from = table + u' ' + alias;
    } else {
        from = table;
    }
    // The inner condition goes first, as in the original text, so ? marks keep their order. The
    // brackets matter: "a = 1 OR b = 2" joined bare to "c = 3" would bind the AND to b = 2 alone.
    if (!inner->where.isEmpty())
        where = where.isEmpty() ? inner->where
                                : QStringLiteral("(%1)\nAND (%2)").arg(inner->where, where);
    return true;
}

bool SelectText::namesInSelect(const QString &name) const
{
    // Besides ruling out expressions, this lets the name go into the pattern unescaped.
    if (!isSqlIdentifier(name)) return false;
    return select.contains(
        QRegularExpression(QStringLiteral("\\bAS\\s+\"?%1\"?(\\s|,|$)").arg(name),
                           QRegularExpression::CaseInsensitiveOption));
}

bool SelectText::readsColumn(const QString &column) const
{
    // The column must be one of the table's as the statement reads it, not a name it gives.
    if (!isSqlIdentifier(column) || namesInSelect(column)) return false;
    // With a star, whether the table really has the column is not checked.
    if (select == u"*" || select.endsWith(QStringLiteral(".*"))) return true;
    for (const QString &item : select.split(u','))
        if (item.trimmed().section(u'.', -1).compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString SelectText::OrderItem::text() const
{
    QString out = expression + (descending ? QStringLiteral(" DESC") : QString());
    if (nulls != EngineNulls)
        out += nulls == NullsFirst ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
    return out;
}

std::optional<QString> SelectText::reordered(const QString &commandText, const QString &column,
                                             bool descending, bool spanish)
{
    // Parameters are replaced before parsing, or one named :limit would be read as the keyword
    // LIMIT and refused.
    const std::optional<SelectText> q = parse(parsePlaceholders(commandText).sql);
    if (!q || !q->readsColumn(column)) return std::nullopt;
    // Comments are blanked where they stand, so the clause is found at its place in the text.
    QString text = withoutComments(commandText);
    QVector<Word> words;
    QVector<qsizetype> commas;
    bool marks = false;
    topLevel(text, words, commas, marks);
    qsizetype at = text.size();
    for (const Word &w : words)
        if (w.upper == u"ORDER") at = w.start;
    text.truncate(at);
    text = text.trimmed();
    // A semicolon left at the end would cut off the ORDER BY added below.
    while (text.endsWith(u';'))
        text = text.chopped(1).trimmed();
    // Nulls first going up and last going down, as the client's own order has them.
    OrderItem first;
    first.expression =
        spanish ? QStringLiteral("%1 COLLATE %2").arg(column, QLatin1String(kSpanishCollation))
                : column;
    first.descending = descending;
    first.nulls = descending ? OrderItem::NullsLast : OrderItem::NullsFirst;
    // The chosen column leads and the old order settles ties: "SELECT * FROM t ORDER BY b" by a
    // descending, without the collation, ends in "ORDER BY a DESC NULLS LAST, b".
    QStringList items{first.text()};
    for (const OrderItem &it : q->order)
        items << it.text();
    return text + QStringLiteral("\nORDER BY ") + items.join(QStringLiteral(", "));
}

} // namespace vxl
