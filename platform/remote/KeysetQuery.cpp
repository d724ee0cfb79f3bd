#include "KeysetQuery.h"

#include <QHash>
#include <QRegularExpression>

namespace vxl
{

namespace
{

// Where the quoted text (or quoted name) starting at `i` ends: its closing quote, or the end.
qsizetype quoteEnd(const QString &text, qsizetype i)
{
    const qsizetype j = text.indexOf(text.at(i), i + 1);
    return j < 0 ? text.size() : j;
}

// The text with its comments blanked out, quotes kept as they are.
QString withoutComments(const QString &text)
{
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
            --i;
        }
    }
    return out;
}

struct Word {
    QString upper;
    qsizetype start = 0, end = 0;
};

// The words outside quotes and brackets, and the places of the commas there.
void topLevel(const QString &text, QVector<Word> &words, QVector<qsizetype> &commas, bool &marks)
{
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

std::optional<KeysetQuery> KeysetQuery::parse(const QString &sql)
{
    QString text = withoutComments(sql).trimmed();
    while (text.endsWith(u';'))
        text = text.chopped(1).trimmed();
    QVector<Word> words;
    QVector<qsizetype> commas;
    bool marks = false;
    topLevel(text, words, commas, marks);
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
    const qsizetype fromEnd =
        where >= 0 ? words[where].start : (order >= 0 ? words[order].start : text.size());
    const qsizetype whereEnd = order >= 0 ? words[order].start : text.size();
    KeysetQuery q;
    q.m_select = text.mid(words[0].end, words[from].start - words[0].end).trimmed();
    q.m_from = text.mid(words[from].end, fromEnd - words[from].end).trimmed();
    // One table, with or without an alias.
    static const QRegularExpression oneTable(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*(\\s+(AS\\s+)?[A-Za-z_][A-Za-z0-9_]*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (where >= 0) {
        q.m_where = text.mid(words[where].end, whereEnd - words[where].end).trimmed();
        if (q.m_where.isEmpty()) return std::nullopt;
    }
    if (q.m_from.startsWith(u'(') && !q.unwrap(text.left(words[from].start))) return std::nullopt;
    if (q.m_select.isEmpty() || !oneTable.match(q.m_from).hasMatch()) return std::nullopt;
    if (order >= 0) {
        const qsizetype at = words[order + 1].end;
        const QString list = text.mid(at);
        if (hasPlaceholder(list)) return std::nullopt;
        qsizetype start = 0;
        QVector<qsizetype> cuts;
        for (qsizetype c : commas)
            if (c > at) cuts << c - at;
        cuts << list.size();
        for (qsizetype cut : cuts) {
            QString item = list.mid(start, cut - start).trimmed();
            start = cut + 1;
            Item it;
            static const QRegularExpression direction(
                QStringLiteral("(\\s+(ASC|DESC))?(\\s+NULLS\\s+(FIRST|LAST))?$"),
                QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = direction.match(item);
            if (m.hasMatch() && m.capturedLength(0) > 0) {
                it.descending = m.captured(2).compare(u"DESC", Qt::CaseInsensitive) == 0;
                if (!m.captured(4).isEmpty())
                    it.nulls = m.captured(4).compare(u"LAST", Qt::CaseInsensitive) == 0
                                   ? Item::NullsLast
                                   : Item::NullsFirst;
                item.chop(m.capturedLength(0));
            }
            it.expression = item.trimmed();
            if (it.expression.contains(QRegularExpression(
                    QStringLiteral("\\bNULLS\\b"), QRegularExpression::CaseInsensitiveOption)))
                return std::nullopt;
            // A column's number means another thing in a condition.
            bool number = false;
            it.expression.toInt(&number);
            if (it.expression.isEmpty() || number) return std::nullopt;
            // A name the select list gives means nothing in the packets' conditions.
            if (q.namesInSelect(it.expression)) return std::nullopt;
            q.m_order.append(it);
        }
    }
    return q;
}

bool KeysetQuery::unwrap(const QString &selectList)
{
    // SELECT ... FROM (SELECT * FROM t WHERE inner) alias WHERE outer: the rows of t where both
    // hold, named as the outer statement names them.
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype i = 0; i < m_from.size() && close < 0; ++i) {
        const QChar c = m_from.at(i);
        if (c == u'\'' || c == u'"') {
            i = quoteEnd(m_from, i);
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            close = i;
        }
    }
    if (close < 0) return false;
    const std::optional<KeysetQuery> inner = parse(m_from.mid(1, close - 1));
    if (!inner || inner->m_select != u"*" || !inner->m_order.isEmpty()) return false;
    static const QRegularExpression aliasPattern(
        QStringLiteral("^(AS\\s+)?([A-Za-z_][A-Za-z0-9_]*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString rest = m_from.mid(close + 1).trimmed();
    const QRegularExpressionMatch m = aliasPattern.match(rest);
    if (!rest.isEmpty() && !m.hasMatch()) return false;
    const QString alias = m.captured(2);
    const QString table = inner->m_from.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const auto mentions = [](const QString &text, const QString &name) {
        return !name.isEmpty() &&
               text.contains(QRegularExpression(
                   QStringLiteral("\\b%1\\s*\\.").arg(QRegularExpression::escape(name)),
                   QRegularExpression::CaseInsensitiveOption));
    };
    const QString outer = selectList + u' ' + m_where;
    if (inner->m_from != table) {
        if (mentions(outer, alias)) return false; // two aliases for one table
        m_from = inner->m_from;
    } else if (mentions(outer, alias)) {
        if (mentions(inner->m_where, table)) return false;
        m_from = table + u' ' + alias;
    } else {
        m_from = table;
    }
    if (!inner->m_where.isEmpty())
        m_where = m_where.isEmpty() ? inner->m_where
                                    : QStringLiteral("(%1)\nAND (%2)").arg(inner->m_where, m_where);
    return true;
}

QString KeysetQuery::columnsWithKeys(const SqlDriver &driver) const
{
    return m_select + QStringLiteral(", ") + keyColumns(driver);
}

QString KeysetQuery::keyColumns(const SqlDriver &driver) const
{
    QString out;
    for (int i = 0; i < m_order.size(); ++i)
        out += QStringLiteral("%1 AS vxl_key%2, ")
                   .arg(driver.keyColumn(QStringLiteral("(%1)").arg(m_order[i].expression)))
                   .arg(i);
    return out + QStringLiteral("%1 AS vxl_row").arg(driver.keyColumn(driver.rowIdentity()));
}

QString KeysetQuery::pick(const SqlDriver &driver, const QString &columns, const QString &where,
                          const QString &order, const QString &limit) const
{
    if (!driver.picksRowsBeforeColumns())
        return QStringLiteral("SELECT ") + columns + QStringLiteral("\nFROM ") + m_from + where +
               order + limit;
    // The identities of the rows the order and the limit pick, then those rows alone with their
    // columns, in the same order: one statement, so both see the same rows.
    return QStringLiteral("SELECT %1\nFROM %2\nWHERE %3 = ANY(ARRAY(SELECT %3 FROM %2%4%5%6))%5")
        .arg(columns, m_from, driver.rowIdentity(), where, order, limit);
}

bool KeysetQuery::namesInSelect(const QString &name) const
{
    if (!isSqlIdentifier(name)) return false;
    return m_select.contains(
        QRegularExpression(QStringLiteral("\\bAS\\s+\"?%1\"?(\\s|,|$)").arg(name),
                           QRegularExpression::CaseInsensitiveOption));
}

bool KeysetQuery::readsColumn(const QString &column) const
{
    // The column must be one of the table's as the statement reads it, not a name it gives.
    if (!isSqlIdentifier(column) || namesInSelect(column)) return false;
    if (m_select == u"*" || m_select.endsWith(QStringLiteral(".*"))) return true;
    for (const QString &item : m_select.split(u','))
        if (item.trimmed().section(u'.', -1).compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString KeysetQuery::Item::text() const
{
    QString out = expression + (descending ? QStringLiteral(" DESC") : QString());
    if (nulls != EngineNulls)
        out += nulls == NullsFirst ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
    return out;
}

bool KeysetQuery::Item::nullsAfter(const SqlDriver &driver) const
{
    if (nulls != EngineNulls) return nulls == NullsLast;
    return driver.nullsSortLast() != descending;
}

QString KeysetQuery::orderBy(const SqlDriver &driver) const
{
    QString out = QStringLiteral("\nORDER BY ");
    for (const Item &it : m_order)
        out += it.text() + QStringLiteral(", ");
    return out + driver.rowIdentity();
}

bool KeysetQuery::nullsAfterFirstKey(const SqlDriver &driver) const
{
    return !m_order.isEmpty() && m_order.first().nullsAfter(driver);
}

std::optional<QString> KeysetQuery::reordered(const QString &commandText, const QString &column,
                                              bool descending, bool spanish)
{
    const std::optional<KeysetQuery> q = parse(parsePlaceholders(commandText).sql);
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
    while (text.endsWith(u';'))
        text = text.chopped(1).trimmed();
    // Nulls first going up and last going down, as the client's own order has them.
    Item first;
    first.expression =
        spanish ? QStringLiteral("%1 COLLATE %2").arg(column, QLatin1String(kSpanishCollation))
                : column;
    first.descending = descending;
    first.nulls = descending ? Item::NullsLast : Item::NullsFirst;
    QStringList items{first.text()};
    for (const Item &it : q->m_order)
        items << it.text();
    return text + QStringLiteral("\nORDER BY ") + items.join(QStringLiteral(", "));
}

QString KeysetQuery::lastPacketSql(const SqlDriver &driver, int limit,
                                   QVector<QVariant> &values) const
{
    const QString where =
        m_where.isEmpty() ? QString() : QStringLiteral("\nWHERE (%1)").arg(m_where);
    // Each item the other way round, its nulls where the forward order does not put them.
    QString order = QStringLiteral("\nORDER BY ");
    for (const Item &it : m_order) {
        Item back = it;
        back.descending = !it.descending;
        back.nulls = it.nullsAfter(driver) ? Item::NullsFirst : Item::NullsLast;
        order += back.text() + QStringLiteral(", ");
    }
    values << limit;
    return pick(driver, columnsWithKeys(driver), where,
                order + driver.rowIdentity() + QStringLiteral(" DESC"),
                QStringLiteral("\nLIMIT ?"));
}

QString KeysetQuery::packetSql(const SqlDriver &driver, const QVector<QVariant> &after, int limit,
                               QVector<QVariant> &values, bool fromFirstNull, int offset) const
{
    return rowsSql(driver, columnsWithKeys(driver), after, limit, values, fromFirstNull, offset);
}

QString KeysetQuery::keysAtSql(const SqlDriver &driver, const QVector<QVariant> &after, int step,
                               QVector<QVariant> &values, bool fromFirstNull) const
{
    return rowsSql(driver, keyColumns(driver), after, 1, values, fromFirstNull,
                   std::max(step, 1) - 1);
}

QString KeysetQuery::sampleSql(const SqlDriver &driver, int step, QVector<QVariant> &values) const
{
    // The rows numbered in the packets' order inside, the keys read back (as text on
    // PostgreSQL) for the sampled rows alone outside: one pass over the order, whatever index
    // serves it or none.
    QString inner;
    QString outer;
    for (int i = 0; i < m_order.size(); ++i) {
        inner += QStringLiteral("(%1) AS vxl_key%2, ").arg(m_order[i].expression).arg(i);
        outer += QStringLiteral("%1, ").arg(driver.keyColumn(QStringLiteral("vxl_key%1").arg(i)));
    }
    inner += QStringLiteral("%1 AS vxl_row, row_number() OVER (%2) AS vxl_n")
                 .arg(driver.rowIdentity(), orderBy(driver).trimmed());
    outer += driver.keyColumn(QStringLiteral("vxl_row")) + QStringLiteral(", vxl_n");
    if (nullsAfterFirstKey(driver)) {
        inner +=
            QStringLiteral(", COUNT(%1) OVER () AS vxl_valued").arg(m_order.first().expression);
        outer += QStringLiteral(", vxl_valued");
    }
    const QString where =
        m_where.isEmpty() ? QString() : QStringLiteral("\nWHERE (%1)").arg(m_where);
    values << std::max(step, 1);
    return QStringLiteral("SELECT %1 FROM (SELECT %2\nFROM %3%4) vxl_numbered\nWHERE vxl_n % ? = 0 "
                          "ORDER BY vxl_n")
        .arg(outer, inner, m_from, where);
}

namespace
{
// The characters Qt's case-insensitive comparison takes for `c` (a character of the BMP that
// is no surrogate): those it folds as it folds `c`, `c` among them.
QString caseVariants(QChar c)
{
    static const QHash<char16_t, QString> variants = [] {
        QHash<char16_t, QString> out;
        for (char32_t u = 0; u < 0x10000; ++u)
            if (!QChar::isSurrogate(u)) out[QChar::toCaseFolded(char16_t(u))] += QChar(char16_t(u));
        return out;
    }();
    return variants.value(c.toCaseFolded().unicode(), QString(c));
}
} // namespace

std::optional<QString> KeysetQuery::locateCondition(const SqlDriver &driver,
                                                    const QVector<TLocateTerm> &terms,
                                                    QVector<QVariant> &values) const
{
    QStringList conditions;
    for (const TLocateTerm &t : terms) {
        if (!readsColumn(t.column)) return std::nullopt;
        const QString &column = t.column;
        if (isNullValue(t.value)) {
            conditions << QStringLiteral("%1 IS NULL").arg(column);
            continue;
        }
        try {
            switch (t.type) {
            case TFieldType::ftString:
            case TFieldType::ftFixedChar: {
                const QString text = t.value.toString();
                if (t.type == TFieldType::ftString && !t.caseInsensitive && !t.prefix) {
                    conditions << QStringLiteral("%1 = ?").arg(column);
                    values << driver.bindValue(TFieldType::ftString, text);
                    break;
                }
                QStringList classes;
                bool surrogates = false;
                for (const QChar c : text) {
                    surrogates = surrogates || c.isSurrogate();
                    classes << (t.caseInsensitive ? caseVariants(c) : QString(c));
                }
                if (surrogates) {
                    // Qt folds a pair as one character: such a text narrows nothing here.
                    conditions << QStringLiteral("%1 IS NOT NULL").arg(column);
                    break;
                }
                conditions << driver.textMatches(column);
                values << driver.bindValue(TFieldType::ftString,
                                           driver.characterPattern(classes, t.prefix));
                break;
            }
            case TFieldType::ftSmallint:
            case TFieldType::ftInteger:
            case TFieldType::ftFloat:
            case TFieldType::ftDateTime:
                conditions << driver.equalsParam(column, t.type);
                values << driver.bindValue(t.type, t.value);
                break;
            default:
                return std::nullopt;
            }
        } catch (const EDatabaseError &) {
            // A value no database stores (bindValue refuses it): no row holds it.
            conditions << QStringLiteral("1 = 0");
        } catch (const EConvertError &) {
            conditions << QStringLiteral("1 = 0");
        }
    }
    if (conditions.isEmpty()) return QStringLiteral("1 = 1");
    return conditions.join(QStringLiteral(" AND "));
}

QString KeysetQuery::locateSql(const SqlDriver &driver, const QVector<QVariant> &after,
                               bool fromFirstNull, const QString &condition,
                               const QVector<QVariant> &conditionValues,
                               QVector<QVariant> &values) const
{
    QString where = rowsAfter(driver, after, values, fromFirstNull, true);
    where += (where.isEmpty() ? QStringLiteral("\nWHERE (%1)") : QStringLiteral(" AND (%1)"))
                 .arg(condition);
    values += conditionValues;
    values << 1;
    QString order = QStringLiteral("\nORDER BY ");
    for (Item it : m_order) {
        it.expression = driver.sortedTerm(QStringLiteral("(%1)").arg(it.expression));
        order += it.text() + QStringLiteral(", ");
    }
    order += driver.sortedTerm(driver.rowIdentity());
    return pick(driver, columnsWithKeys(driver), where, order, QStringLiteral("\nLIMIT ?"));
}

QString KeysetQuery::countThroughSql(const SqlDriver &driver, const QVector<QVariant> &keys,
                                     QVector<QVariant> &values) const
{
    const QVector<QVariant> own = values; // the statement's values, for each count
    const QString from = QStringLiteral("SELECT COUNT(*) FROM ") + m_from;
    const auto count = [&](QStringList conditions) {
        if (!m_where.isEmpty()) conditions.prepend(QStringLiteral("(%1)").arg(m_where));
        return from + (conditions.isEmpty()
                           ? QString()
                           : QStringLiteral("\nWHERE ") + conditions.join(u" AND "));
    };
    if (keys.size() != keyCount()) return count({});
    // The rows up to the one whose keys these are, the row itself by its identity. The keys go
    // as sortedTerm writes them, so that the engine counts along one range of the first key
    // instead of gathering the rows of every term from its indexes first.
    QVector<QVariant> termValues;
    const QString through = keysetTerms(driver, keys, true, true, termValues);
    if (m_order.isEmpty()) {
        values += termValues;
        return count({through});
    }
    // The range of the first key the terms lie in. Rows whose first key is null and that all
    // come before these keys are counted apart, by their own range.
    const QString first = QStringLiteral("(%1)").arg(m_order.first().expression);
    const bool nullsAfter = m_order.first().nullsAfter(driver);
    const bool null = isNullValue(keys.first());
    QString range;
    QString before; // every row of it comes before these keys
    if (!null) {
        range = first +
                (m_order.first().descending ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?"));
        if (!nullsAfter) before = first + QStringLiteral(" IS NULL");
    } else {
        range = first + QStringLiteral(" IS NULL");
        if (nullsAfter) before = first + QStringLiteral(" IS NOT NULL");
    }
    QString out;
    if (!before.isEmpty()) {
        out = QStringLiteral("SELECT (%1) + (").arg(count({before}));
        values += own;
    }
    if (!null) values << keys.first();
    values += termValues;
    out += count({range, through});
    return before.isEmpty() ? out : out + u')';
}

QString KeysetQuery::rowsSql(const SqlDriver &driver, const QString &columns,
                             const QVector<QVariant> &after, int limit, QVector<QVariant> &values,
                             bool fromFirstNull, int offset) const
{
    const QString where = rowsAfter(driver, after, values, fromFirstNull);
    // The limit is a value too, so that packets of every size share one statement.
    values << limit;
    if (offset <= 0)
        return pick(driver, columns, where, orderBy(driver), QStringLiteral("\nLIMIT ?"));
    values << offset;
    return pick(driver, columns, where, orderBy(driver), QStringLiteral("\nLIMIT ? OFFSET ?"));
}

QString KeysetQuery::rowsAfter(const SqlDriver &driver, const QVector<QVariant> &after,
                               QVector<QVariant> &values, bool fromFirstNull, bool search) const
{
    QStringList conditions;
    if (!m_where.isEmpty()) conditions << QStringLiteral("(%1)").arg(m_where);
    const QString first =
        m_order.isEmpty() ? QString() : QStringLiteral("(%1)").arg(m_order.first().expression);
    if (fromFirstNull) {
        conditions << first + QStringLiteral(" IS NULL");
    } else if (after.size() == keyCount()) {
        // A range on the first key, which the conditions below imply, so that the database
        // seeks to the packet in its index instead of reading every row before it. A first
        // key that is no null bounds the rows with one; those with a null, where they come
        // after every value, are read once these end (fromFirstNull).
        if (search) {
            // No range: the search's rows are filtered as read.
        } else if (!first.isEmpty() && !isNullValue(after.first())) {
            conditions << first + (m_order.first().descending ? QStringLiteral(" <= ?")
                                                              : QStringLiteral(" >= ?"));
            values << after.first();
        } else if (!first.isEmpty() && nullsAfterFirstKey(driver)) {
            conditions << first + QStringLiteral(" IS NULL");
        }
        conditions << keysetTerms(driver, after, false, search, values);
    }
    return conditions.isEmpty() ? QString()
                                : QStringLiteral("\nWHERE ") + conditions.join(u" AND ");
}

QString KeysetQuery::keysetTerms(const SqlDriver &driver, const QVector<QVariant> &keys,
                                 bool through, bool search, QVector<QVariant> &values) const
{
    // Equal on the first keys and past the row on the next, with nulls where the engine sorts
    // them. Each term's values come in its placeholders' order.
    QStringList terms;
    QString equal;
    QVector<QVariant> equalValues;
    for (int i = 0; i < keyCount(); ++i) {
        const bool identity = i == m_order.size();
        QString expr =
            identity ? driver.rowIdentity() : QStringLiteral("(%1)").arg(m_order[i].expression);
        if (search) expr = driver.sortedTerm(expr);
        // Whether this item's order goes down in the direction looked in, and whether its nulls
        // lie that way from every value.
        const bool down = !identity && m_order[i].descending != through;
        const bool nullsAhead = !identity && m_order[i].nullsAfter(driver) != through;
        const QVariant &key = keys[i];
        QString next;
        QVector<QVariant> nextValues;
        if (identity) {
            next = through ? QStringLiteral("NOT (%1)").arg(driver.identityAfter())
                           : driver.identityAfter();
            nextValues << key;
        } else if (isNullValue(key)) {
            if (!nullsAhead) next = QStringLiteral("%1 IS NOT NULL").arg(expr);
        } else {
            next = QStringLiteral("%1 %2 ?").arg(expr, down ? u"<" : u">");
            if (nullsAhead) next = QStringLiteral("(%1 OR %2 IS NULL)").arg(next, expr);
            nextValues << key;
        }
        if (!next.isEmpty()) {
            terms << (equal.isEmpty() ? next : equal + QStringLiteral(" AND ") + next);
            values += equalValues;
            values += nextValues;
        }
        if (identity) break;
        if (!equal.isEmpty()) equal += QStringLiteral(" AND ");
        if (isNullValue(key)) {
            equal += QStringLiteral("%1 IS NULL").arg(expr);
        } else {
            equal += QStringLiteral("%1 = ?").arg(expr);
            equalValues << key;
        }
    }
    return QStringLiteral("(%1)").arg(terms.join(QStringLiteral("\n OR ")));
}

void KeysetQuery::takeKeys(TDataPacket &packet, QVector<QVariant> &last,
                           QVector<QVariant> &identities) const
{
    const int keys = keyCount();
    const qsizetype shown = packet.columns.size() - keys;
    if (shown < 0) return;
    packet.columns.resize(shown);
    identities.clear();
    identities.reserve(packet.rows.size());
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        QVector<QVariant> &row = packet.rows[r];
        identities << row.value(shown + keys - 1);
        if (r == packet.rows.size() - 1) last = row.mid(shown);
        row.resize(shown);
    }
}

qint64 KeysetQuery::identityNumber(const QVariant &identity)
{
    if (identity.typeId() != QMetaType::QString) return identity.toLongLong();
    const QString text = identity.toString();
    const qsizetype comma = text.indexOf(u',');
    if (!text.startsWith(u'(') || comma < 0) return text.toLongLong();
    return text.mid(1, comma - 1).toLongLong() * 65536 +
           QStringView(text).mid(comma + 1).chopped(1).toLongLong();
}

} // namespace vxl
