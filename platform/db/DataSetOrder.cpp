// TDataSet: the order the rows are kept in: the query's sort fields, or the user's order.
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

namespace vxl
{

void TDataSet::setSortFields(const QString &names)
{
    if (!d->m_fields.empty()) fieldList(names); // a misspelt name is an error now, not a lost order
    d->m_sortNames = names;
}

QList<TField *> TDataSet::sortFields() const
{
    QList<TField *> out;
    for (const QString &name : d->m_sortNames.split(u';', Qt::SkipEmptyParts))
        if (TField *f = FindField(name.trimmed()); f && f->FieldKind() == TFieldKind::fkData)
            out << f;
    return out;
}

QList<TField *> TDataSet::keyFields() const
{
    QList<TField *> key, where;
    for (const auto &f : d->m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        if (f->ProviderFlags() & pfInKey)
            key << f.get();
        else if ((f->ProviderFlags() & pfInWhere) && f->DataType() != TFieldType::ftBlob)
            where << f.get();
    }
    return key.isEmpty() ? where : key;
}

int TDataSet::compareBySort(const QList<TField *> &sort, const DataRecord *a,
                            const DataRecord *b) const
{
    for (TField *f : sort)
        if (const int c = compareValues(a->values.value(f->m_index), b->values.value(f->m_index)))
            return c;
    return 0;
}

int TDataSet::compareInOrder(const QList<TField *> &sort, DataRecord *a, DataRecord *b)
{
    if (!d->order.active()) return compareBySort(sort, a, b);
    return d->order.compare(recordValue(a, d->order.field()), recordValue(b, d->order.field()));
}

void TDataSet::setClientOrder(TField *field, Qt::SortOrder order,
                              const std::function<void(int)> &progress)
{
    checkActive();
    if (!field || field->DataSet() != this)
        throw EDatabaseError(msg::fieldNotFound().arg(Name(), field ? field->FieldName() : ""));
    CheckBrowseMode();
    // Rows all held already are ordered here, the cursor staying on its record; others by the
    // server, from the first record, without reading them first.
    const bool held = !d->window.windowed() && !d->m_moreRows && !d->m_serverOrdered;
    if (!held && field->FieldKind() == TFieldKind::fkData && ChangeCount() == 0 && !d->m_batch &&
        orderOnServer(field, order)) {
        d->order.set(field, order);
        d->m_serverOrdered = true;
        readInServerOrder();
        return;
    }
    // Sorted here: from the query's own order, so that equal keys keep it.
    if (d->m_serverOrdered) {
        d->order.clear();
        endServerOrder();
        readInServerOrder();
    }
    FetchAll(progress);
    const DataRecord *keep = currentRecord();
    TField *const previousField = d->order.field();
    const Qt::SortOrder previousOrder = d->order.order();
    d->order.set(field, order);
    try {
        sortRecords();
    } catch (...) {
        // A name that cannot be computed: the order stays.
        if (previousField)
            d->order.set(previousField, previousOrder);
        else
            d->order.clear();
        throw;
    }
    showReordered(keep);
}

void TDataSet::clearClientOrder()
{
    if (!d->order.active() || !Active()) {
        d->order.clear();
        endServerOrder();
        return;
    }
    CheckBrowseMode();
    if (d->m_serverOrdered) {
        // The rows here are the first of another order: the query's comes from the server.
        if (ChangeCount() > 0) throw EDatabaseError(msg::applyPending());
        d->order.clear();
        endServerOrder();
        readInServerOrder();
        return;
    }
    const DataRecord *keep = currentRecord();
    d->order.clear();
    sortRecords();
    showReordered(keep);
}

void TDataSet::readInServerOrder()
{
    d->m_reordering = true;
    try {
        Refresh();
    } catch (...) {
        d->m_reordering = false;
        throw;
    }
    d->m_reordering = false;
}

void TDataSet::endServerOrder()
{
    if (!d->m_serverOrdered) return;
    d->m_serverOrdered = false;
    orderOnServer(nullptr, Qt::AscendingOrder);
}

void TDataSet::showReordered(const DataRecord *keep)
{
    rebuildView(keep);
    d->m_bof = d->m_cursor <= 0;
    d->m_eof = d->rows.viewEmpty();
    notifyLayout();
    notifyData(nullptr);
}

void TDataSet::sortRecords()
{
    d->rows.touch();
    if (!d->order.active()) {
        // Records posted under the user's order go where the query's sort fields put them (at
        // the end without any), in the order they were changed.
        const QList<TField *> sort = sortFields();
        RowStore::Order bySort;
        if (!sort.isEmpty())
            bySort = [&](DataRecord *a, DataRecord *b) { return compareBySort(sort, a, b); };
        d->rows.restoreQueryOrder(bySort);
        return;
    }
    TField *field = d->order.field();
    d->order.sort(d->rows.records(), [&](DataRecord *r) { return recordValue(r, field); });
}

} // namespace vxl
