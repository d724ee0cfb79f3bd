#include "KeysetQuery.h"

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

QString KeysetQuery::sampleSql(const SqlDriver &driver, const QVector<QVariant> &after, int step,
                               QVector<QVariant> &values, bool fromFirstNull) const
{
    return rowsSql(driver, keyColumns(driver), after, 1, values, fromFirstNull,
                   std::max(step, 1) - 1);
}

QString KeysetQuery::countAfterSql(const SqlDriver &driver, const QVector<QVariant> &after,
                                   QVector<QVariant> &values) const
{
    // The rows after the keys up to the first null first key, counted: every such row, with
    // none sent, when there are no keys yet.
    if (after.isEmpty()) {
        QString out = QStringLiteral("SELECT COUNT(*) FROM ") + m_from;
        QStringList conditions;
        if (!m_where.isEmpty()) conditions << QStringLiteral("(%1)").arg(m_where);
        if (!m_order.isEmpty())
            conditions << QStringLiteral("(%1) IS NOT NULL").arg(m_order.first().expression);
        if (!conditions.isEmpty()) out += QStringLiteral("\nWHERE ") + conditions.join(u" AND ");
        return out;
    }
    return QStringLiteral("SELECT COUNT(*) FROM ") + m_from +
           rowsAfter(driver, after, values, false);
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
                               QVector<QVariant> &values, bool fromFirstNull) const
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
        if (!first.isEmpty() && !isNullValue(after.first())) {
            conditions << first + (m_order.first().descending ? QStringLiteral(" <= ?")
                                                              : QStringLiteral(" >= ?"));
            values << after.first();
        } else if (!first.isEmpty() && nullsAfterFirstKey(driver)) {
            conditions << first + QStringLiteral(" IS NULL");
        }
        // Rows after the last one sent: equal on the first keys and after it on the next, with
        // nulls where the engine sorts them. Each term's values come in its placeholders' order.
        QStringList terms;
        QString equal;
        QVector<QVariant> equalValues;
        for (int i = 0; i < keyCount(); ++i) {
            const bool identity = i == m_order.size();
            const QString expr =
                identity ? driver.rowIdentity() : QStringLiteral("(%1)").arg(m_order[i].expression);
            const bool descending = !identity && m_order[i].descending;
            const QVariant &key = after[i];
            // Whether nulls come after every value in this item's direction.
            const bool nullsAfter = !identity && m_order[i].nullsAfter(driver);
            QString next;
            QVector<QVariant> nextValues;
            if (identity) {
                // Going down, the identity's comparison is the other way round.
                next = m_reversed ? QString(driver.identityAfter()).replace(u'>', u'<')
                                  : driver.identityAfter();
                nextValues << key;
            } else if (isNullValue(key)) {
                if (!nullsAfter) next = QStringLiteral("%1 IS NOT NULL").arg(expr);
            } else {
                next = QStringLiteral("%1 %2 ?").arg(expr, descending ? u"<" : u">");
                if (nullsAfter) next = QStringLiteral("(%1 OR %2 IS NULL)").arg(next, expr);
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
        conditions << QStringLiteral("(%1)").arg(terms.join(QStringLiteral("\n OR ")));
    }
    return conditions.isEmpty() ? QString()
                                : QStringLiteral("\nWHERE ") + conditions.join(u" AND ");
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
