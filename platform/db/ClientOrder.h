#pragma once
// The user's order of a dataset's rows, kept on the client: one field, ascending or descending,
// texts as a Spanish reader looks them up (capitals and accents beside their letters), nulls
// first, equal keys in the query's order (by the records' ordinals).

#include "DataRecord.h"

#include <QCollator>
#include <functional>
#include <memory>
#include <vector>

namespace vxl
{

class TField;

class VXLPLATFORM_EXPORT ClientOrder
{
public:
    using KeyOf = std::function<QVariant(DataRecord *)>;

    ClientOrder();
    ~ClientOrder();

    bool active() const { return m_field != nullptr; }
    TField *field() const { return m_field; }
    Qt::SortOrder order() const { return m_order; }
    void set(TField *field, Qt::SortOrder order);
    // Back to the query's order; reset also lets the collator go (a new query).
    void clear() { m_field = nullptr; }
    void reset();

    // Two keys in this order (the direction applied): <0, 0 or >0.
    int compare(const QVariant &a, const QVariant &b) const;
    // Sorts `records` by their keys, each asked of `keyOf` once.
    void sort(std::vector<RecordPtr> &records, const KeyOf &keyOf) const;

private:
    int compareKeys(const QVariant &a, const QVariant &b) const;

    TField *m_field = nullptr;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    std::unique_ptr<QCollator> m_collator;
};

} // namespace vxl
