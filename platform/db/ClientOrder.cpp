/*
 * Puts records in the order of one field's values and compares two such values for the caller.
 * sort() asks for every key up front, turns numbers and texts into doubles, sorts row indices by
 * them and moves the records last. compare() works on two single values instead and collates texts
 * directly. Both share the collator that set() creates, so set() has to run before texts are
 * sorted; reset() drops it.
 */
#include "ClientOrder.h"
#include "platform/protocol/DbTypes.h"

#include <QHash>
#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace vxl
{

ClientOrder::ClientOrder() = default;
ClientOrder::~ClientOrder() = default;

void ClientOrder::set(TField *field, Qt::SortOrder order)
{
    // The collator outlives a change of field or direction and is built again only after reset().
    // A system locale of C falls back to Spanish.
    if (!m_collator) {
        const QLocale system = QLocale::system();
        m_collator = std::make_unique<QCollator>(
            system.language() == QLocale::C ? QLocale(QLocale::Spanish) : system);
        m_collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    m_field = field;
    m_order = order;
}

void ClientOrder::reset()
{
    m_field = nullptr;
    m_collator.reset();
}

int ClientOrder::compareKeys(const QVariant &a, const QVariant &b) const
{
    if (m_collator && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        // Brought down to -1, 0 or 1, so that compare() can reverse the direction by a plain
        // negation.
        const int c = m_collator->compare(a.toString(), b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return compareValues(a, b);
}

int ClientOrder::compare(const QVariant &a, const QVariant &b) const
{
    const int c = compareKeys(a, b);
    return m_order == Qt::DescendingOrder ? -c : c;
}

void ClientOrder::sort(std::vector<RecordPtr> &records, const KeyOf &keyOf) const
{
    // Each record's key once (a name is computed once per record): numbers as doubles, texts by
    // the rank of their collation key among the distinct texts (a column repeats few of them).
    enum Kind : char { Null, Number, Text, Other };
    // The vectors below run parallel to `records`: index i stands for the record at its place on
    // entry until the records are moved at the end.
    const size_t n = records.size();
    std::vector<Kind> kinds(n, Null);
    std::vector<double> numbers(n, 0.0); // the number, or the text's rank
    std::vector<QVariant> others(n);
    std::vector<double> ordinals(n);
    QHash<QString, int> textIds;
    QStringList distinct;
    std::vector<int> textOf(n, -1);
    for (size_t i = 0; i < n; ++i) {
        ordinals[i] = records[i]->ordinal;
        QVariant v = keyOf(records[i].get());
        if (isNullValue(v)) continue;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::Double:
            kinds[i] = Number;
            numbers[i] = v.toDouble();
            break;
        case QMetaType::QString: {
            kinds[i] = Text;
            const QString text = v.toString();
            const auto it = textIds.constFind(text);
            // A repeated text reuses its id, so it costs one collation key: "Ana", "Luis", "Ana"
            // get the ids 0, 1, 0.
            if (it != textIds.constEnd()) {
                textOf[i] = it.value();
            } else {
                textOf[i] = int(distinct.size());
                textIds.insert(text, textOf[i]);
                distinct << text;
            }
            break;
        }
        default:
            kinds[i] = Other;
            others[i] = std::move(v);
        }
    }
    if (!distinct.isEmpty()) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(distinct.size()));
        for (const QString &text : std::as_const(distinct))
            keys.push_back(m_collator->sortKey(text));
        std::vector<int> byKey(keys.size());
        for (size_t k = 0; k < byKey.size(); ++k)
            byKey[k] = int(k);
        std::sort(byKey.begin(), byKey.end(),
                  [&](int x, int y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
        std::vector<int> rank(keys.size());
        for (size_t k = 0, r = 0; k < byKey.size(); ++k) {
            // The rank rises only where the collation key changes. Texts that differ only in
            // capitals share a rank and fall through to the ordinals: "ana", "ANA", "Luis" rank 0,
            // 0, 1.
            if (k > 0 && keys[size_t(byKey[k - 1])].compare(keys[size_t(byKey[k])]) != 0) ++r;
            rank[size_t(byKey[k])] = int(r);
        }
        for (size_t i = 0; i < n; ++i)
            if (kinds[i] == Text) numbers[i] = rank[size_t(textOf[i])];
    }
    const bool descending = m_order == Qt::DescendingOrder;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = 0;
        if (kinds[a] != kinds[b] && (kinds[a] == Null || kinds[b] == Null))
            c = kinds[a] == Null ? -1 : 1;
        else if (kinds[a] == kinds[b] && (kinds[a] == Number || kinds[a] == Text))
            c = numbers[a] < numbers[b] ? -1 : (numbers[a] > numbers[b] ? 1 : 0);
        else if (kinds[a] != Null)
            c = compareValues(kinds[a] == Other ? others[a] : QVariant(numbers[a]),
                              kinds[b] == Other ? others[b] : QVariant(numbers[b]));
        // The direction turns the keys only. Nulls, the lowest key, come last when descending,
        // while equal keys keep rising ordinals both ways.
        if (c != 0) return descending ? c > 0 : c < 0;
        return ordinals[a] < ordinals[b];
    });
    std::vector<RecordPtr> sorted;
    sorted.reserve(n);
    // Nothing in `records` is touched before this point, so a `keyOf` that throws leaves the list
    // as it was. Each index occurs once in `order`, so no record is moved twice.
    for (const size_t i : order)
        sorted.push_back(std::move(records[i]));
    records.swap(sorted);
}

} // namespace vxl
