#include "KeysetQuery.h"

#include <QHash>
#include <QRegularExpression>

namespace vxl
{

std::optional<KeysetQuery> KeysetQuery::parse(const QString &sql)
{
    const std::optional<SelectText> text = SelectText::parse(sql);
    if (!text) return std::nullopt;
    KeysetQuery q;
    q.m_select = text->select;
    q.m_from = text->from;
    q.m_where = text->where;
    for (const SelectText::OrderItem &it : text->order)
        q.m_order.append(Item{it});
    return q;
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

bool KeysetQuery::Item::nullsAfter(const SqlDriver &driver) const
{
    if (nulls != EngineNulls) return nulls == NullsLast;
    return driver.nullsSortLast() != descending;
}

bool KeysetQuery::readsColumn(const QString &column) const
{
    SelectText text;
    text.select = m_select;
    return text.readsColumn(column);
}

QString KeysetQuery::orderBy(const SqlDriver &driver) const
{
    QString out = QStringLiteral("\nORDER BY ");
    for (const Item &it : m_order)
        out += it.text() + QStringLiteral(", ");
    return out + driver.rowIdentity() + (m_reversed ? QStringLiteral(" DESC") : QString());
}

bool KeysetQuery::nullsAfterFirstKey(const SqlDriver &driver) const
{
    return !m_order.isEmpty() && m_order.first().nullsAfter(driver);
}


QString KeysetQuery::lastPacketSql(const SqlDriver &driver, int limit,
                                   QVector<QVariant> &values) const
{
    return reversed(driver).packetSql(driver, {}, limit, values);
}

KeysetQuery KeysetQuery::reversed(const SqlDriver &driver) const
{
    // Each item the other way round, its nulls where the forward order does not put them, as
    // lastPacketSql orders them.
    KeysetQuery back = *this;
    for (Item &it : back.m_order) {
        const bool nullsAfter = it.nullsAfter(driver);
        it.descending = !it.descending;
        it.nulls = nullsAfter ? Item::NullsFirst : Item::NullsLast;
    }
    back.m_reversed = !m_reversed;
    return back;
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
            // Going down (reversed), the identity's comparison is the other way round.
            const QString after = m_reversed ? QString(driver.identityAfter()).replace(u'>', u'<')
                                             : driver.identityAfter();
            next = through ? QStringLiteral("NOT (%1)").arg(after) : after;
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

void KeysetQuery::takeKeys(TDataPacket &packet, QVector<QVariant> &last,
                           QVector<QVariant> &identities, QVector<QVariant> &keys) const
{
    const int count = keyCount();
    const qsizetype shown = packet.columns.size() - count;
    if (shown < 0) return;
    keys.reserve(keys.size() + packet.rows.size() * count);
    for (const QVector<QVariant> &row : packet.rows)
        for (int k = 0; k < count; ++k)
            keys << row.value(shown + k);
    takeKeys(packet, last, identities);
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
