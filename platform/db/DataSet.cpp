#include "DataSet.h"
#include "../rtl/RtlConsts.h"
#include "ChangeLog.h"
#include "ClientOrder.h"
#include "Filter.h"
#include "LookupIndex.h"
#include "RowStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <algorithm>
#include <deque>

namespace vxl
{

struct TDataSet::Private {
    std::vector<std::unique_ptr<TField>> m_fields;
    int m_dataCount = 0;
    int m_calcCount = 0;
    RowStore rows;
    ChangeLog changes;
    ClientOrder order;
    LookupIndex lookups;
    int m_cursor = -1; // row of the current record, -1 when none
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::dsInactive;
    RecordPtr m_editBuffer;
    DataRecord *m_calcTarget = nullptr;
    int m_insertAt = -1;  // where among the rows an inserted record goes with no sort order
    int m_insertRow = -1; // row of the record being inserted, -1 when not inserting
    QString m_sortNames;
    bool m_batch = false;
    bool m_batchPosted = false;
    bool m_batchDeleted = false;
    std::vector<RecordPtr> m_batchRecords;
    bool m_modified = false;
    bool m_defaultFields = false;
    QString m_filterText;
    bool m_filtered = false;
    std::unique_ptr<FilterExpression> m_filter;
    int m_disabled = 0;
    int m_packetRecords = -1;
    bool m_moreRows = false;
    bool m_fetchScheduled = false;
    // Rows of a closed query, freed a slice at a time once the window has answered: freeing
    // many costs about as much as reading them, and the next query should not wait for it.
    std::vector<RecordPtr> m_released;
    bool m_releaseScheduled = false;
    std::vector<std::pair<int, TField *>> m_columnMap; // packet column, field
    bool m_columnsInOrder = false;
    mutable QHash<QString, QList<TField *>> m_fieldLists; // fieldList's answers, by names
    std::deque<std::weak_ptr<DataRecord>> m_calcKept;     // records whose calculated values stay
    std::vector<std::pair<int, std::function<void()>>> m_updateHooks;
    int m_nextHook = 1;
    bool m_rowsChangedUnseen = false;
};

TDataSet::TDataSet(QObject *owner, const QString &name)
    : QObject(owner), d(std::make_unique<Private>())
{
    setObjectName(name);
}

TDataSet::~TDataSet() = default;

int TDataSet::FieldCount() const
{
    return int(d->m_fields.size());
}

TField *TDataSet::Fields(int index) const
{
    return d->m_fields.at(size_t(index)).get();
}

TDataSet::State TDataSet::state() const
{
    return d->m_state;
}

bool TDataSet::Eof() const
{
    return d->m_eof;
}

bool TDataSet::Bof() const
{
    return d->m_bof;
}

int TDataSet::insertingRow() const
{
    return d->m_insertRow;
}

const QString &TDataSet::SortFields() const
{
    return d->m_sortNames;
}

TField *TDataSet::clientOrderField() const
{
    return d->order.field();
}

Qt::SortOrder TDataSet::clientOrder() const
{
    return d->order.order();
}

int TDataSet::PacketRecords() const
{
    return d->m_packetRecords;
}

void TDataSet::setPacketRecords(int count)
{
    d->m_packetRecords = count == 0 ? -1 : count;
}

bool TDataSet::AllRowsFetched() const
{
    return !d->m_moreRows;
}

void TDataSet::ReleaseClosedRows()
{
    d->m_released.clear();
}

bool TDataSet::Modified() const
{
    return d->m_modified;
}

const QString &TDataSet::Filter() const
{
    return d->m_filterText;
}

bool TDataSet::Filtered() const
{
    return d->m_filtered;
}

bool TDataSet::inBatch() const
{
    return d->m_batch;
}

bool TDataSet::hasSentChangeLog() const
{
    return d->changes.hasSent();
}

void TDataSet::DisableControls()
{
    ++d->m_disabled;
}

bool TDataSet::ControlsDisabled() const
{
    return d->m_disabled > 0;
}

namespace
{
const QEvent::Type kFetchSlice = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kReleaseSlice = QEvent::Type(QEvent::registerEventType());
} // namespace

void TDataSet::notifyData(TField *field)
{
    if (!d->m_disabled) emit dataChanged(field);
}

void TDataSet::notifyState()
{
    if (!d->m_disabled) emit stateChanged();
}

void TDataSet::notifyLayout()
{
    if (notifying()) emit layoutReset();
}

bool TDataSet::notifying()
{
    if (d->m_disabled == 0) return true;
    d->m_rowsChangedUnseen = true;
    return false;
}

void TDataSet::EnableControls()
{
    if (d->m_disabled > 0 && --d->m_disabled == 0) {
        emit stateChanged();
        if (d->m_rowsChangedUnseen || !Active())
            emit layoutReset();
        else if (rowCount() > 0)
            emit rowsChanged(0, rowCount() - 1);
        d->m_rowsChangedUnseen = false;
        emit dataChanged(nullptr);
    }
}

TField *TDataSet::addField(const QString &fieldName, TFieldType type, int size, TFieldKind kind)
{
    if (Active())
        throw EDatabaseError(
            QStringLiteral("%1: no se pueden agregar campos a un conjunto de datos abierto.")
                .arg(Name()));
    auto field = std::make_unique<TField>(this, fieldName, type, size, kind);
    field->m_index = kind == TFieldKind::fkData ? d->m_dataCount++ : d->m_calcCount++;
    d->m_fields.push_back(std::move(field));
    d->m_fieldLists.clear();
    return d->m_fields.back().get();
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    for (const auto &f : d->m_fields)
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    if (TField *f = FindField(fieldName)) return f;
    throw EDatabaseError(msg::fieldNotFound().arg(Name(), fieldName));
}

QList<TField *> TDataSet::fieldList(const QString &names) const
{
    // Asked once per row by lookups and searches: each list is read once.
    const auto it = d->m_fieldLists.constFind(names);
    if (it != d->m_fieldLists.constEnd()) return it.value();
    QList<TField *> out;
    for (const QString &name : names.split(u';', Qt::SkipEmptyParts))
        out << FieldByName(name.trimmed());
    if (d->m_fieldLists.size() > 256) d->m_fieldLists.clear();
    d->m_fieldLists.insert(names, out);
    return out;
}

void TDataSet::clearFields()
{
    if (Active())
        throw EDatabaseError(
            QStringLiteral("%1: no se pueden quitar campos de un conjunto de datos abierto.")
                .arg(Name()));
    d->m_fields.clear();
    d->m_fieldLists.clear();
    d->m_dataCount = d->m_calcCount = 0;
    d->m_defaultFields = false;
    d->order.clear();
}

void TDataSet::checkActive() const
{
    if (!Active()) throw EDatabaseError(msg::dataSetClosed().arg(Name()));
}

void TDataSet::setState(State state)
{
    if (d->m_state == state) return;
    d->m_state = state;
    notifyState();
}

TDataPacket TDataSet::fetchRows()
{
    TDataPacket packet;
    for (const auto &f : d->m_fields)
        if (f->FieldKind() == TFieldKind::fkData)
            packet.columns.append({f->FieldName(), f->DataType(), f->Size()});
    return packet;
}

void TDataSet::bindPacket(TDataPacket &packet)
{
    // Default fields are made from the columns on opening; a refresh keeps them (controls and
    // views hold on to them) and finds their columns by name.
    if (d->m_dataCount == 0 || (d->m_defaultFields && !Active())) {
        d->m_fields.clear();
        d->m_fieldLists.clear();
        d->m_dataCount = d->m_calcCount = 0;
        for (const TColumnDef &c : packet.columns)
            addField(c.name, c.type == TFieldType::ftUnknown ? TFieldType::ftString : c.type,
                     c.size);
        d->m_defaultFields = true;
    }
    d->m_columnMap.clear();
    for (const auto &f : d->m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        const int col = packet.indexOf(f->FieldName());
        if (col < 0) throw EDatabaseError(msg::fieldNotFound().arg(Name(), f->FieldName()));
        d->m_columnMap.emplace_back(col, f.get());
    }
    // When the columns come in the fields' order (SELECT * over persistent fields), a row
    // becomes the record's values as it is, converted in place.
    d->m_columnsInOrder = packet.columns.size() == d->m_dataCount;
    for (const auto &[col, field] : d->m_columnMap)
        d->m_columnsInOrder = d->m_columnsInOrder && col == field->m_index;
    // Values converted by the reader for the columns' types need nothing more when the fields
    // have those types.
    bool converted = packet.converted;
    for (const auto &[col, field] : d->m_columnMap)
        converted = converted && packet.columns[col].type == field->DataType();
    d->rows.assign(makeRecords(packet.rows, converted));
    d->changes.clear();
    d->m_moreRows = !packet.eof;
}

std::vector<RecordPtr> TDataSet::makeRecords(QVector<QVector<QVariant>> &rows, bool converted)
{
    std::vector<RecordPtr> records;
    records.reserve(size_t(rows.size()));
    // Blocks of a bounded size: freeing one in a slice stays short, and a record kept alone
    // (deleted, waiting to be applied) keeps few others' memory.
    constexpr qsizetype kBlock = 4096;
    std::shared_ptr<DataRecord[]> block;
    qsizetype next = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVector<QVariant> &row = rows[i];
        if (next == 0 || next == kBlock) {
            block.reset(new DataRecord[size_t(std::min(kBlock, rows.size() - i))]);
            next = 0;
        }
        RecordPtr rec(block, &block[size_t(next++)]);
        // Only calculated fields keep records by their owner (and none are added while open).
        if (d->m_calcCount > 0) rec->self.ptr = rec;
        if (d->m_columnsInOrder) {
            rec->values = std::move(row);
            if (!converted)
                for (const auto &[col, field] : d->m_columnMap)
                    convertInPlace(field->DataType(), rec->values[col]);
        } else {
            rec->values.resize(d->m_dataCount);
            for (const auto &[col, field] : d->m_columnMap) {
                QVariant &v = rec->values[field->m_index];
                v = std::move(row[col]);
                if (!converted) convertInPlace(field->DataType(), v);
            }
        }
        rec->original = rec->values; // shared until the record changes
        rec->listed = true;
        rec->ordinal = d->rows.takeOrdinal();
        records.push_back(std::move(rec));
    }
    rows.clear();
    return records;
}

TDataPacket TDataSet::fetchNextRows(int)
{
    return TDataPacket();
}

void TDataSet::appendRecords(std::vector<RecordPtr> &&records)
{
    if (records.empty()) return;
    const int base = d->rows.viewSize();
    const int firstPos = d->rows.size();
    const int count = int(records.size());
    std::vector<char> visible(records.size());
    int added = 0;
    for (size_t i = 0; i < records.size(); ++i)
        added += (visible[i] = passesFilter(records[i].get())) ? 1 : 0;
    // The rows join the end of the view; a record being appended stays below them.
    const bool insertBelow = d->m_insertRow >= base;
    const int first = base + (d->m_insertRow >= 0 && !insertBelow ? 1 : 0);
    const bool notify = added > 0 && notifying();
    if (notify) emit rowsAboutToBeInserted(first, first + added - 1);
    d->rows.append(std::move(records), visible);
    if (insertBelow) d->m_insertRow += added;
    if (d->m_insertAt >= firstPos) d->m_insertAt += count;
    if (d->m_cursor < 0 && !d->rows.viewEmpty()) d->m_cursor = 0;
    if (notify) emit rowsInserted(first, first + added - 1);
}

int TDataSet::FetchMore(int count)
{
    if (!d->m_moreRows || !Active()) return 0;
    ReleaseClosedRows(); // the old rows go before more new ones come
    if (count <= 0) count = d->m_packetRecords > 0 ? d->m_packetRecords : 1000;
    TDataPacket more = fetchNextRows(count);
    d->m_moreRows = !more.eof;
    const int n = int(more.rows.size());
    appendRecords(makeRecords(more.rows));
    if (n > 0 && d->m_eof && !d->rows.viewEmpty() && d->m_cursor < d->rows.viewSize() - 1)
        d->m_eof = false;
    return n;
}

void TDataSet::FetchAll(const std::function<void(int)> &progress)
{
    while (d->m_moreRows && Active()) {
        FetchMore(std::max(d->m_packetRecords, 5000));
        if (progress) progress(d->rows.size());
    }
}

void TDataSet::fetchUntil(int rows)
{
    while (d->m_moreRows && d->rows.viewSize() < rows)
        FetchMore(std::max(d->m_packetRecords, rows - d->rows.viewSize()));
}

void TDataSet::scheduleBackgroundFetch()
{
    if (!d->m_moreRows || !FetchOnDemand || d->m_fetchScheduled) return;
    d->m_fetchScheduled = true;
    // A slice at a time, well inside one frame, so the window keeps answering; posted at the
    // priority of a window's repaint, after any already asked for, so that the rows on screen
    // are painted before more arrive.
    QCoreApplication::postEvent(this, new QEvent(kFetchSlice), Qt::LowEventPriority);
}

void TDataSet::releaseLater(std::vector<RecordPtr> &&records)
{
    // One closed query's rows wait at most: those of an earlier one still waiting go now. A
    // dataset that reads every row at once frees them at once too, before it holds the new.
    d->m_released.clear();
    if (records.empty()) return;
    if (d->m_packetRecords <= 0 || !FetchOnDemand || !QCoreApplication::instance())
        return; // freed here, as they go out of scope
    d->m_released = std::move(records);
    if (d->m_releaseScheduled) return;
    d->m_releaseScheduled = true;
    QCoreApplication::postEvent(this, new QEvent(kReleaseSlice), Qt::LowEventPriority);
}

bool TDataSet::event(QEvent *e)
{
    if (e->type() == kReleaseSlice) {
        d->m_releaseScheduled = false;
        QElapsedTimer slice;
        slice.start();
        while (!d->m_released.empty() && slice.elapsed() < 8) {
            const size_t keep = d->m_released.size() > 2048 ? d->m_released.size() - 2048 : 0;
            d->m_released.erase(d->m_released.begin() + qsizetype(keep), d->m_released.end());
        }
        if (!d->m_released.empty()) {
            d->m_releaseScheduled = true;
            QCoreApplication::postEvent(this, new QEvent(kReleaseSlice), Qt::LowEventPriority);
        } else {
            d->m_released.shrink_to_fit();
        }
        return true;
    }
    if (e->type() != kFetchSlice) return QObject::event(e);
    d->m_fetchScheduled = false;
    if (!Active() || !d->m_moreRows || !FetchOnDemand) return true;
    if (!d->m_released.empty()) {
        // The rows of the query before are still being freed: the next rows wait for them.
        scheduleBackgroundFetch();
        return true;
    }
    QElapsedTimer slice;
    slice.start();
    // Rows enough that each arrival is worth its notice to the views, few enough that one read
    // stays well inside the slice, whatever the size of the first packet.
    const int packet = 500;
    while (d->m_moreRows && slice.elapsed() < 8)
        FetchMore(packet);
    scheduleBackgroundFetch();
    return true;
}

void TDataSet::Open()
{
    if (Active()) return;
    if (BeforeOpen) BeforeOpen(this);
    emit aboutToRead();
    TDataPacket packet = fetchRows();
    bindPacket(packet);
    d->m_state = State::dsBrowse;
    rebuildView();
    d->m_cursor = d->rows.viewEmpty() ? -1 : 0;
    d->m_bof = true;
    d->m_eof = d->rows.viewEmpty();
    d->m_modified = false;
    notifyState();
    notifyLayout();
    notifyData(nullptr);
    scheduleBackgroundFetch();
    if (AfterOpen) AfterOpen(this);
    if (AfterScroll) AfterScroll(this);
}

void TDataSet::CreateDataSet()
{
    Close();
    Open();
}

void TDataSet::setActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TDataSet::Close()
{
    if (!Active()) return;
    if (BeforeClose) BeforeClose(this);
    closeRows();
    d->m_moreRows = false;
    d->m_editBuffer.reset();
    d->m_insertRow = -1;
    d->changes.clear();
    releaseLater(d->rows.takeAll());
    d->m_cursor = -1;
    d->m_eof = d->m_bof = true;
    d->m_state = State::dsInactive;
    d->order.reset();

    if (d->m_defaultFields) {
        d->m_fields.clear();
        d->m_fieldLists.clear();
        d->m_dataCount = d->m_calcCount = 0;
        d->m_defaultFields = false;
    }
    notifyState();
    notifyLayout();
    notifyData(nullptr);
    if (AfterClose) AfterClose(this);
}

void TDataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    if (ChangeCount() > 0) throw EDatabaseError(msg::applyPending());
    const int keep = d->m_cursor;
    // The current record by its key values, to find it again among the rows read anew.
    QStringList keyNames;
    QVariantList keyValues;
    if (DataRecord *cur = currentRecord())
        for (TField *f : keyFields()) {
            keyNames << f->FieldName();
            keyValues << cur->values.value(f->m_index);
        }
    // The old rows go before the new ones come, so a refresh never holds both beyond its first
    // packet: read in packets, they are freed in slices before more rows are read.
    closeRows();
    d->m_moreRows = false;
    releaseLater(d->rows.takeAll());
    d->m_cursor = -1;
    TDataPacket packet;
    try {
        emit aboutToRead();
        packet = fetchRows();
        bindPacket(packet);
    } catch (...) {
        d->rows.takeAll();
        d->m_eof = d->m_bof = true;
        notifyLayout();
        notifyData(nullptr);
        throw;
    }
    if (d->order.active()) {
        // The user's order holds for the rows read anew, so all of them come first.
        readRemainingRows();
        sortRecords();
    }
    rebuildView();
    QList<TField *> key;
    for (const QString &name : keyNames)
        if (TField *f = FindField(name)) key << f;
    int found = -1;
    if (!key.isEmpty() && key.size() == keyNames.size()) {
        for (int i = 0;
             found < 0 && (i < d->rows.viewSize() || (d->m_moreRows && FetchMore() >= 0)); ++i) {
            if (i >= d->rows.viewSize()) continue;
            const DataRecord *r = d->rows.shown(i);
            bool same = true;
            for (int k = 0; k < key.size() && same; ++k)
                same = sameValue(r->values.value(key[k]->m_index), keyValues.at(k));
            if (same) found = i;
        }
    }
    if (found < 0) fetchUntil(keep + 1);
    d->m_cursor = found >= 0
                      ? found
                      : (d->rows.viewEmpty() ? -1 : std::clamp(keep, 0, d->rows.viewSize() - 1));
    d->m_bof = d->m_cursor <= 0;
    d->m_eof = d->rows.viewEmpty();
    notifyLayout();
    notifyData(nullptr);
    scheduleBackgroundFetch();
    emit refreshed();
    if (AfterRefresh) AfterRefresh(this);
}

DataRecord *TDataSet::currentRecord() const
{
    if (d->m_cursor < 0 || d->m_cursor >= d->rows.viewSize()) return nullptr;
    return d->rows.shown(d->m_cursor);
}

DataRecord *TDataSet::activeBuffer()
{
    switch (d->m_state) {
    case State::dsCalcFields:
        return d->m_calcTarget;
    case State::dsEdit:
    case State::dsInsert:
        return d->m_editBuffer.get();
    case State::dsBrowse:
        return currentRecord();
    case State::dsInactive:
        break;
    }
    return nullptr;
}

void TDataSet::computeCalcFields(DataRecord *record)
{
    record->calc.fill(QVariant(), d->m_calcCount);
    record->calcValid = true;
    if (d->m_calcCount == 0) return;
    const State saved = d->m_state;
    DataRecord *savedTarget = d->m_calcTarget;
    d->m_state = State::dsCalcFields;
    d->m_calcTarget = record;
    try {
        for (const auto &f : d->m_fields) {
            if (f->FieldKind() != TFieldKind::fkLookup || !f->LookupDataSet() ||
                !f->LookupDataSet()->Active())
                continue;
            const QList<TField *> keyFields = fieldList(f->KeyFields());
            QVariant key;
            if (keyFields.size() == 1) {
                key = record->values.at(keyFields.first()->m_index);
                if (isNullValue(key)) continue;
            } else {
                QVariantList keys;
                bool anyNull = false;
                for (TField *k : keyFields) {
                    const QVariant &v = record->values.at(k->m_index);
                    anyNull = anyNull || isNullValue(v);
                    keys << v;
                }
                if (anyNull) continue;
                key = QVariant(keys);
            }
            const QVariant result =
                f->LookupDataSet()->Lookup(f->LookupKeyFields(), key, f->LookupResultField());
            if (!isNullValue(result)) record->calc[f->m_index] = f->coerce(result);
        }
        if (OnCalcFields) OnCalcFields(this);
    } catch (...) {
        d->m_state = saved;
        d->m_calcTarget = savedTarget;
        throw;
    }
    d->m_state = saved;
    d->m_calcTarget = savedTarget;
    if (saved == State::dsCalcFields) return;
    // Calculated values are kept for the records read last only (those on screen and around):
    // a pass over every row (a listing, an export) computes each once and holds few at a time.
    constexpr size_t kKeepCalculated = 4096;
    d->m_calcKept.push_back(record->self.ptr);
    while (d->m_calcKept.size() > kKeepCalculated) {
        if (RecordPtr old = d->m_calcKept.front().lock(); old && old.get() != record) {
            old->calc = QVector<QVariant>();
            old->calcValid = false;
        }
        d->m_calcKept.pop_front();
    }
}

QVariant TDataSet::recordValue(DataRecord *record, const TField *field)
{
    if (field->FieldKind() == TFieldKind::fkData) return record->values.value(field->m_index);
    if (!record->calcValid && d->m_state != State::dsCalcFields) computeCalcFields(record);
    return record->calc.value(field->m_index);
}

QVariant TDataSet::fieldValue(const TField *field)
{
    DataRecord *r = activeBuffer();
    if (!r) return QVariant();
    if (field->FieldKind() != TFieldKind::fkData && d->m_state == State::dsCalcFields)
        return r->calc.value(field->m_index);
    return recordValue(r, field);
}

void TDataSet::setFieldValue(TField *field, const QVariant &value)
{
    if (field->FieldKind() != TFieldKind::fkData) {
        if (d->m_state != State::dsCalcFields || !d->m_calcTarget)
            throw EDatabaseError(msg::fieldCannotModify().arg(field->DisplayLabel()));
        d->m_calcTarget->calc[field->m_index] = field->coerce(value);
        return;
    }
    if (d->m_state == State::dsCalcFields)
        throw EDatabaseError(msg::fieldCannotModify().arg(field->DisplayLabel()));
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert)
        throw EDatabaseError(msg::notEditing().arg(Name()));
    if (field->ReadOnly()) throw EDatabaseError(msg::fieldReadOnly().arg(field->DisplayLabel()));
    const QVariant v = field->coerce(value);
    DataRecord *r = d->m_editBuffer.get();
    const QVariant old = r->values[field->m_index];
    r->values[field->m_index] = v;
    if (field->OnValidate) {
        try {
            field->OnValidate(field);
        } catch (...) {
            r->values[field->m_index] = old;
            throw;
        }
    }
    d->m_modified = true;
    r->calcValid = false;
    if (field->OnChange) field->OnChange(field);
    notifyData(field);
}

void TDataSet::afterScroll()
{
    notifyData(nullptr);
    if (AfterScroll) AfterScroll(this);
}

void TDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    d->m_cursor = d->rows.viewEmpty() ? -1 : 0;
    d->m_bof = true;
    d->m_eof = d->rows.viewEmpty();
    afterScroll();
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    FetchAll();
    if (BeforeScroll) BeforeScroll(this);
    d->m_cursor = d->rows.viewSize() - 1;
    d->m_eof = true;
    d->m_bof = d->rows.viewEmpty();
    afterScroll();
}

int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (d->rows.viewEmpty()) fetchUntil(1);
    if (d->rows.viewEmpty()) {
        d->m_eof = d->m_bof = true;
        return 0;
    }
    if (distance > 0) fetchUntil(d->m_cursor + distance + 1);
    if (BeforeScroll) BeforeScroll(this);
    const int target = std::clamp(d->m_cursor + distance, 0, d->rows.viewSize() - 1);
    const int moved = target - d->m_cursor;
    d->m_cursor = target;
    d->m_eof = distance > 0 && moved < distance;
    d->m_bof = distance < 0 && moved > distance;
    if (moved != 0 || distance == 0) afterScroll();
    return moved;
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

bool TDataSet::IsEmpty() const
{
    return d->rows.viewEmpty() && d->m_state != State::dsInsert;
}

int TDataSet::RecordCount() const
{
    return d->rows.viewSize();
}

int TDataSet::RecNo() const
{
    if (d->m_state == State::dsInsert) return 0;
    return d->m_cursor < 0 ? 0 : d->m_cursor + 1;
}

void TDataSet::setRecNo(int recNo)
{
    checkActive();
    // Rows still on the server count: a record number past those read reads on to it.
    fetchUntil(recNo);
    // A post may move records: the one aimed at is the one at recNo when asked.
    const int row = std::clamp(recNo - 1, 0, std::max(0, d->rows.viewSize() - 1));
    const DataRecord *target = d->rows.viewEmpty() ? nullptr : d->rows.shown(row);
    CheckBrowseMode();
    if (target)
        moveToRecord(target);
    else
        MoveBy(0);
}

int TDataSet::rowCount() const
{
    return d->rows.viewSize() + (d->m_insertRow >= 0 ? 1 : 0);
}

int TDataSet::currentRow() const
{
    return d->m_insertRow >= 0 ? d->m_insertRow : d->m_cursor;
}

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
        return;
    }
    CheckBrowseMode();
    const DataRecord *keep = currentRecord();
    d->order.clear();
    sortRecords();
    showReordered(keep);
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

void TDataSet::readRemainingRows()
{
    ReleaseClosedRows(); // the old rows go before the new ones come
    while (d->m_moreRows && Active()) {
        TDataPacket more = fetchNextRows(std::max(d->m_packetRecords, 5000));
        d->m_moreRows = !more.eof;
        d->rows.append(makeRecords(more.rows), {});
    }
    d->rows.touch();
}

void TDataSet::beginBatch()
{
    d->m_batch = true;
    d->m_batchPosted = d->m_batchDeleted = false;
    d->m_batchRecords.clear();
}

void TDataSet::endBatch()
{
    if (!d->m_batch) return;
    d->m_batch = false;
    d->m_batchRecords.clear();
    const bool posts = d->m_batchPosted, deletes = d->m_batchDeleted;
    d->m_batchPosted = d->m_batchDeleted = false;
    if (posts) emit posted();
    if (deletes) emit deleted();
}

void TDataSet::dropBatch()
{
    if (!d->m_batch) return;
    Cancel();
    std::vector<RecordPtr> records;
    records.swap(d->m_batchRecords);
    d->m_batch = d->m_batchPosted = d->m_batchDeleted = false;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        DataRecord *r = it->get();
        if (!r->listed || r->status != DataRecord::Inserted || r->sent) continue;
        const std::vector<RecordPtr> &held = d->rows.records();
        const auto found = std::find_if(held.begin(), held.end(),
                                        [r](const RecordPtr &p) { return p.get() == r; });
        if (found == held.end()) continue;
        const int pos = int(found - held.begin());
        const int row = d->rows.rowAtPosition(pos);
        const bool notify = row >= 0 && notifying();
        if (notify) emit rowsAboutToBeRemoved(row, row);
        takeRecord(pos);
        if (row >= 0 && d->m_cursor > row) --d->m_cursor;
        if (notify) emit rowsRemoved(row, row);
        emit recordChanged(r->values, QVector<QVariant>());
    }
    d->m_cursor = d->rows.viewEmpty() ? -1 : std::clamp(d->m_cursor, 0, d->rows.viewSize() - 1);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    notifyState();
    notifyData(nullptr);
}

int TDataSet::takeRecord(int pos)
{
    d->changes.untrack(d->rows.ptrAt(pos));
    return d->rows.take(pos);
}

int TDataSet::putRecord(int pos, const RecordPtr &record, bool visible)
{
    const int row = d->rows.put(pos, record, visible);
    d->changes.track(record);
    return row;
}

void TDataSet::moveToRecord(const DataRecord *target)
{
    if (!target) return;
    int at = d->m_cursor;
    if (currentRecord() != target) at = d->rows.rowOf(target);
    if (at >= 0) MoveBy(at - d->m_cursor);
}

void TDataSet::setCurrentRow(int row)
{
    checkActive();
    if (row == currentRow()) return;
    if (d->m_insertRow >= 0) {
        if (row == d->m_insertRow) return;
        if (row > d->m_insertRow) --row;
    }
    if (row < 0 || row >= d->rows.viewSize()) return;
    const DataRecord *target = d->rows.shown(row);
    CheckBrowseMode();
    moveToRecord(target);
}

QVariant TDataSet::rowValue(int row, const TField *field)
{
    if (d->m_insertRow >= 0) {
        if (row == d->m_insertRow) return fieldValue(field);
        if (row > d->m_insertRow) --row;
    }
    return valueAt(row, field);
}

int TDataSet::addUpdateRecordHook(std::function<void()> hook)
{
    d->m_updateHooks.emplace_back(d->m_nextHook, std::move(hook));
    return d->m_nextHook++;
}

void TDataSet::removeUpdateRecordHook(int id)
{
    d->m_updateHooks.erase(std::remove_if(d->m_updateHooks.begin(), d->m_updateHooks.end(),
                                          [id](const auto &h) { return h.first == id; }),
                           d->m_updateHooks.end());
}

void TDataSet::UpdateRecord()
{
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert) return;
    const auto hooks = d->m_updateHooks;
    for (const auto &h : hooks)
        h.second();
}

void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (d->m_state == State::dsEdit || d->m_state == State::dsInsert) {
        UpdateRecord();
        if (d->m_modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::Edit()
{
    checkActive();
    if (d->m_state == State::dsEdit || d->m_state == State::dsInsert) return;
    if (d->rows.viewEmpty()) {
        Insert();
        return;
    }
    if (BeforeEdit) BeforeEdit(this);
    DataRecord *cur = currentRecord();
    d->m_editBuffer = DataRecord::make(*cur);
    d->m_modified = false;
    setState(State::dsEdit);
    if (AfterEdit) AfterEdit(this);
}

void TDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (append || d->rows.viewEmpty()) FetchAll(); // the end must be the real end
    if (BeforeInsert) BeforeInsert(this);
    RecordPtr rec = DataRecord::make();
    rec->values.resize(d->m_dataCount);
    rec->calc.resize(d->m_calcCount);
    rec->status = DataRecord::Inserted;
    const bool atEnd = append || !currentRecord();
    d->m_insertAt = atEnd ? d->rows.size() : d->rows.positionOf(d->m_cursor);
    const int row = atEnd ? d->rows.viewSize() : d->m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeInserted(row, row);
    d->m_editBuffer = rec;
    d->m_state = State::dsInsert;
    d->m_insertRow = row;
    d->m_modified = false;
    if (notify) emit rowsInserted(row, row);
    try {
        if (OnNewRecord) OnNewRecord(this);
    } catch (...) {
        if (notify) emit rowsAboutToBeRemoved(row, row);
        d->m_editBuffer.reset();
        d->m_state = State::dsBrowse;
        d->m_insertRow = -1;
        if (notify) emit rowsRemoved(row, row);
        throw;
    }
    d->m_modified = false;
    notifyState();
    notifyData(nullptr);
    if (AfterInsert) AfterInsert(this);
}

void TDataSet::Insert()
{
    beginInsert(false);
}

void TDataSet::Append()
{
    beginInsert(true);
}

void TDataSet::Post()
{
    checkActive();
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert) return;
    UpdateRecord();
    for (const auto &f : d->m_fields)
        if (f->FieldKind() == TFieldKind::fkData && f->Required() &&
            isNullValue(d->m_editBuffer->values.at(f->m_index)))
            throw EDatabaseError(msg::fieldRequired().arg(f->DisplayLabel()));
    if (BeforePost) BeforePost(this);
    RecordPtr rec = d->m_editBuffer;
    const QList<TField *> sort = sortFields();
    const bool ordered = d->order.active() || !sort.isEmpty();
    const RowStore::Order order = [&](DataRecord *a, DataRecord *b) {
        return compareInOrder(sort, a, b);
    };
    const bool inserted = d->m_state == State::dsInsert;
    const bool notify = notifying();
    // Where the record goes: `from` is its row now, `to` its row once posted (-1: filtered out).
    int from = 0, to = -1, skip = -1, pos = 0;
    RecordPtr target;
    if (inserted) {
        rec->seq = d->changes.nextSeq();
        rec->calcValid = false;
        from = d->m_insertRow;
        // A record that sorts after every row read so far has its place among those to come.
        while (!d->order.active() && !sort.isEmpty() && d->m_moreRows && !d->rows.empty() &&
               compareBySort(sort, rec.get(), d->rows.at(d->rows.size() - 1)) >= 0 &&
               FetchMore() > 0)
            from = d->m_insertRow;
        pos = !ordered ? std::clamp(d->m_insertAt, 0, d->rows.size())
                       : d->rows.sortedPosition(order, rec.get(), -1);
        target = rec;
        if (d->order.active()) {
            rec->unplaced = true;
            rec->ordinal = d->rows.takeOrdinal();
        }
    } else {
        from = d->m_cursor;
        skip = d->rows.positionOf(d->m_cursor);
        target = d->rows.ptrAt(skip);
        rec->calcValid = false;
        pos = ordered && order(target.get(), rec.get()) != 0
                  ? d->rows.sortedPosition(order, rec.get(), skip)
                  : skip;
        if (d->order.active() && !sort.isEmpty() &&
            compareBySort(sort, target.get(), rec.get()) != 0)
            target->unplaced = true;
    }
    const bool visible = passesFilter(rec.get());
    if (visible) to = d->rows.rowForPosition(pos, skip);
    const bool moves = inserted || pos != skip;
    if (notify) {
        if (to < 0)
            emit rowsAboutToBeRemoved(from, from);
        else if (to != from)
            emit rowAboutToBeMoved(from, to);
    }
    QVector<QVariant> before;
    if (!inserted) {
        DataRecord *cur = target.get();
        before = cur->values;
        bool changed = false;
        for (int i = 0; i < d->m_dataCount && !changed; ++i)
            changed = !sameValue(cur->values.at(i), rec->values.at(i)) ||
                      cur->values.at(i).typeId() != rec->values.at(i).typeId();
        if (changed) {
            d->rows.touch();
            cur->values = rec->values;
            d->changes.modified(target);
        }
        cur->calcValid = false;
    }
    if (moves) {
        if (!inserted) takeRecord(skip);
        putRecord(pos, target, visible);
        if (!d->order.active()) d->rows.placeOrdinal(pos);
    } else if (!visible) {
        d->rows.hideRow(from);
    }
    d->m_editBuffer.reset();
    d->m_state = State::dsBrowse;
    d->m_insertRow = -1;
    d->m_modified = false;
    if (to >= 0)
        d->m_cursor = to;
    else
        d->m_cursor = d->rows.viewEmpty() ? -1 : std::clamp(d->m_cursor, 0, d->rows.viewSize() - 1);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    if (notify) {
        if (to < 0)
            emit rowsRemoved(from, from);
        else if (to != from)
            emit rowMoved(from, to);
        else
            emit rowsChanged(to, to);
    }
    notifyState();
    notifyData(nullptr);
    emit recordChanged(before, target->values);
    if (d->m_batch && inserted) d->m_batchRecords.push_back(target);
    if (AfterPost) AfterPost(this);
    if (d->m_batch)
        d->m_batchPosted = true;
    else
        emit posted();
}

void TDataSet::Cancel()
{
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert) return;
    if (BeforeCancel) BeforeCancel(this);
    const bool notify = notifying();
    const int row = currentRow();
    const bool inserted = d->m_state == State::dsInsert;
    if (notify && inserted) emit rowsAboutToBeRemoved(row, row);
    d->m_editBuffer.reset();
    d->m_state = State::dsBrowse;
    d->m_insertRow = -1;
    d->m_modified = false;
    if (notify) {
        if (inserted)
            emit rowsRemoved(row, row);
        else if (row >= 0)
            emit rowsChanged(row, row);
    }
    notifyState();
    notifyData(nullptr);
    if (AfterCancel) AfterCancel(this);
}

void TDataSet::Delete()
{
    checkActive();
    if (d->m_state == State::dsInsert) {
        Cancel();
        return;
    }
    if (d->rows.viewEmpty()) throw EDatabaseError(msg::dataSetEmpty().arg(Name()));
    if (BeforeDelete) BeforeDelete(this);
    if (d->m_state == State::dsEdit) {
        d->m_editBuffer.reset();
        d->m_state = State::dsBrowse;
        d->m_modified = false;
    }
    const int pos = d->rows.positionOf(d->m_cursor);
    RecordPtr rec = d->rows.ptrAt(pos);
    d->changes.deleted(rec);

    const int row = d->m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeRemoved(row, row);
    takeRecord(pos);
    d->m_cursor = d->rows.viewEmpty() ? -1 : std::min(row, d->rows.viewSize() - 1);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    if (notify) emit rowsRemoved(row, row);
    notifyState();
    notifyData(nullptr);
    emit recordChanged(rec->values, QVector<QVariant>());
    if (AfterDelete) AfterDelete(this);
    if (d->m_batch)
        d->m_batchDeleted = true;
    else
        emit deleted();
    if (AfterScroll) AfterScroll(this);
}

bool TDataSet::passesFilter(DataRecord *record)
{
    if (!d->m_filtered || !d->m_filter) return true;
    return d->m_filter->evaluate(
        [&](const QString &name) { return recordValue(record, FieldByName(name)); });
}

void TDataSet::rebuildView(const DataRecord *keep)
{
    const int at = d->rows.rebuildView([this](DataRecord *r) { return passesFilter(r); }, keep);
    if (at >= 0) d->m_cursor = at;

    if (d->m_cursor >= d->rows.viewSize()) d->m_cursor = d->rows.viewSize() - 1;
    if (d->m_cursor < 0 && !d->rows.viewEmpty()) d->m_cursor = 0;
}

std::unique_ptr<FilterExpression> TDataSet::compileFilter(const QString &text) const
{
    if (trim(text).isEmpty()) return nullptr;
    auto expr = std::make_unique<FilterExpression>(text);
    if (Active())
        for (const QString &name : expr->fieldNames())
            FieldByName(name);
    return expr;
}

void TDataSet::refilter()
{
    CheckBrowseMode();
    rebuildView();
    d->m_cursor = d->rows.viewEmpty() ? -1 : 0;
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = true;
    notifyLayout();
    afterScroll();
}

void TDataSet::setFilter(const QString &text)
{
    if (d->m_filtered && Active()) {
        d->m_filter = compileFilter(text); // a bad expression throws and changes nothing
        d->m_filterText = text;
        refilter();
        return;
    }
    d->m_filterText = text;
    d->m_filter.reset();
}

void TDataSet::setFiltered(bool filtered)
{
    if (filtered == d->m_filtered) return;
    d->m_filter = filtered ? compileFilter(d->m_filterText) : nullptr;
    d->m_filtered = filtered;
    if (Active()) refilter();
}

bool TDataSet::matches(DataRecord *record, const QList<TField *> &fields,
                       const QVariantList &values, TLocateOptions options)
{
    const Qt::CaseSensitivity cs =
        (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int k = 0; k < fields.size(); ++k) {
        TField *f = fields.at(k);
        const QVariant fv = recordValue(record, f);
        const QVariant &key = values.at(k);
        if (isNullValue(key)) {
            if (!isNullValue(fv)) return false;
            continue;
        }
        if (isNullValue(fv)) return false;
        if (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar) {
            QString s = fv.toString();
            if (f->DataType() == TFieldType::ftFixedChar) s = trimRight(s);
            const QString k2 = key.toString();
            const bool last = k == fields.size() - 1;
            if ((options & loPartialKey) && last) {
                if (!s.startsWith(k2, cs)) return false;
            } else if (s.compare(k2, cs) != 0) {
                return false;
            }
            continue;
        }
        QVariant typed;
        try {
            typed = convertValue(f->DataType(), key);
        } catch (const EConvertError &) {
            return false;
        }
        if (compareValues(fv, typed) != 0) return false;
    }
    return true;
}

static QVariantList keyList(int fieldCount, const QVariant &keyValues)
{
    if (fieldCount > 1 && keyValues.typeId() == QMetaType::QVariantList) return keyValues.toList();
    return QVariantList{keyValues};
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const QList<TField *> fields = fieldList(keyFields);
    const QVariantList values = keyList(int(fields.size()), keyValues);
    if (values.size() != fields.size()) return false;
    // One text field by a text, the incremental search's case: each row's value is compared
    // where it lies, without a copy, against the key folded once.
    const TField *text = fields.size() == 1 && fields[0]->FieldKind() == TFieldKind::fkData &&
                                 fields[0]->DataType() == TFieldType::ftString &&
                                 values[0].typeId() == QMetaType::QString && !values[0].isNull()
                             ? fields[0]
                             : nullptr;
    const bool partial = options & loPartialKey;
    const bool folded = options & loCaseInsensitive;
    const QString key =
        text ? (folded ? values[0].toString().toCaseFolded() : values[0].toString()) : QString();
    if (text && key.size() != values[0].toString().size()) text = nullptr;
    const auto textMatches = [&](const DataRecord *rec) {
        const QVariant &v = rec->values.at(text->m_index);
        if (v.typeId() != QMetaType::QString || v.isNull())
            return matches(const_cast<DataRecord *>(rec), fields, values, options);
        const QString &s = *static_cast<const QString *>(v.constData());
        // Qt compares texts a character at a time, folded or not: different lengths never match.
        const qsizetype n = key.size();
        if (partial ? s.size() < n : s.size() != n) return false;
        if (!folded) return QStringView(s).left(n) == QStringView(key);
        const QChar *a = s.constData(), *b = key.constData();
        for (qsizetype j = 0; j < n; ++j) {
            char16_t c = a[j].unicode();
            if (c < 0x80) {
                if (c >= u'A' && c <= u'Z') c += 32;
            } else if (QChar::isSurrogate(c)) { // Qt's own folding of the pair
                return matches(const_cast<DataRecord *>(rec), fields, values, options);
            } else {
                c = QChar::toCaseFolded(c);
            }
            if (c != b[j].unicode()) return false;
        }
        return true;
    };
    for (int i = 0; i < d->rows.viewSize() || (d->m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= d->rows.viewSize()) continue; // the packet held no visible row: read on
        DataRecord *rec = d->rows.shown(i);
        if (text ? textMatches(rec) : matches(rec, fields, values, options)) {
            if (BeforeScroll) BeforeScroll(this);
            d->m_cursor = i;
            d->m_eof = d->m_bof = false;
            afterScroll();
            return true;
        }
    }
    return false;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields)
{
    if (!Active()) return QVariant();
    const QList<TField *> fields = fieldList(keyFields);
    const QList<TField *> results = fieldList(resultFields);
    const auto answer = [&](DataRecord *rec) -> QVariant {
        if (!rec) return QVariant();
        if (results.size() == 1) return recordValue(rec, results.first());
        QVariantList out;
        for (TField *r : results)
            out << recordValue(rec, r);
        return out;
    };
    // Lookup fields ask once per row shown: over data fields, the answer comes from an index of
    // the visible rows, made on first use and dropped when the rows change.
    const auto numeric = [](TFieldType t) {
        return t == TFieldType::ftSmallint || t == TFieldType::ftInteger ||
               t == TFieldType::ftFloat;
    };
    // With one key field the key is the value itself (keyList would wrap it).
    if (fields.size() == 1 && fields.first()->FieldKind() == TFieldKind::fkData &&
        numeric(fields.first()->DataType()) && !isNullValue(keyValues)) {
        const TField *f = fields.first();
        double x = 0;
        try {
            x = convertValue(f->DataType(), keyValues).toDouble();
        } catch (const EConvertError &) {
            return QVariant(); // no number is equal to it
        }
        FetchAll();
        return answer(d->lookups.findNumber(keyFields, d->rows, f, x));
    }
    const QVariantList values = keyList(int(fields.size()), keyValues);
    if (values.size() != fields.size()) return QVariant();
    if (const auto key = LookupIndex::textKey(fields, [&](int k) { return values.at(k); })) {
        FetchAll();
        return answer(d->lookups.findText(keyFields, d->rows, fields, *key));
    }
    for (int i = 0; i < d->rows.viewSize() || (d->m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= d->rows.viewSize()) continue;
        DataRecord *rec = d->rows.shown(i);
        if (matches(rec, fields, values, 0)) return answer(rec);
    }
    return QVariant();
}

int TDataSet::ChangeCount() const
{
    return d->changes.count();
}

TDelta TDataSet::buildDelta(const QString &tableName) const
{
    TDelta delta;
    delta.tableName = tableName;
    QVector<int> columns;
    for (const auto &f : d->m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        delta.fields.append({f->FieldName(), f->DataType(), f->ProviderFlags()});
        columns.append(f->m_index);
    }
    delta.entries = d->changes.entries(columns);
    return delta;
}

void TDataSet::markChangeLogSent()
{
    d->changes.markSent();
}

void TDataSet::commitSentChangeLog()
{
    if (!d->changes.hasSent()) return;
    d->changes.commitSent(d->m_dataCount);
    notifyState();
}

void TDataSet::dropSentChangeLog()
{
    d->changes.dropSent();
}

void TDataSet::MergeChangeLog()
{
    d->changes.merge(d->rows.records());
    notifyState();
}

void TDataSet::CancelUpdates()
{
    if (!Active()) return;
    Cancel();
    DataRecord *keep = currentRecord();
    std::vector<RecordPtr> &records = d->rows.records();
    records.erase(
        std::remove_if(records.begin(), records.end(),
                       [](const RecordPtr &r) { return r->status == DataRecord::Inserted; }),
        records.end());
    for (auto &r : records) {
        if (r->status == DataRecord::Modified) {
            r->values = r->original;
            r->status = DataRecord::Unmodified;
            r->calcValid = false;
        }
    }
    for (const RecordPtr &r : d->changes.takeDeleted()) {
        r->values = r->original;
        r->status = DataRecord::Unmodified;
        r->calcValid = false;
        records.push_back(r);
    }
    d->changes.clear();
    for (auto &r : records)
        r->listed = true;
    // Every record is back as it was read, so back in its place in the current order.
    sortRecords();
    rebuildView(keep);
    d->m_eof = d->rows.viewEmpty();
    notifyState();
    notifyLayout();
    notifyData(nullptr);
}

QVariant TDataSet::valueAt(int row, const TField *field)
{
    if (row < 0 || row >= d->rows.viewSize()) return QVariant();
    if (row == d->m_cursor && (d->m_state == State::dsEdit)) return fieldValue(field);
    return recordValue(d->rows.shown(row), field);
}

void TDataSet::invalidateCalcFields()
{
    for (auto &r : d->rows.records())
        r->calcValid = false;
    if (d->m_editBuffer) d->m_editBuffer->calcValid = false;
    if (notifying() && rowCount() > 0) emit rowsChanged(0, rowCount() - 1);
    notifyData(nullptr);
}

} // namespace vxl
