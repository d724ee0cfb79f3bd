#include "DataSet.h"
#include "../rtl/RtlConsts.h"
#include "Filter.h"

#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <optional>

namespace vxl
{

struct TDataSet::Record {
    // The record's own owner, for those that keep it without holding it; a copy (an edit
    // buffer) starts without one. Rows read come many to one allocation, which a record's
    // owner shares with the rest of its packet.
    struct Self {
        std::weak_ptr<Record> ptr;
        Self() = default;
        Self(const Self &) {}
        Self &operator=(const Self &) { return *this; }
    };
    static RecordPtr make(const Record &from);
    static RecordPtr make();

    enum Status : quint8 { Unmodified, Inserted, Modified };
    Self self;
    QVector<QVariant> values;   // data fields, as they stand now
    QVector<QVariant> original; // data fields as last read or applied
    QVector<QVariant> calc;     // calculated and lookup fields
    quint64 seq = 0;            // order of the first change since the last apply
    double ordinal = 0;         // place in the query's order
    // The flags last and together: a million rows are a million of these.
    Status status = Unmodified;
    bool calcValid = false;
    bool sent = false;     // part of a change log whose commit has not been settled
    bool listed = false;   // in m_records (not deleted, not the insert buffer)
    bool unplaced = false; // posted under the user's order: its place in the query's is to find
};

TDataSet::RecordPtr TDataSet::Record::make(const Record &from)
{
    RecordPtr rec = std::make_shared<Record>(from);
    rec->self.ptr = rec;
    return rec;
}

TDataSet::RecordPtr TDataSet::Record::make()
{
    return make(Record());
}

TDataSet::TDataSet(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TDataSet::~TDataSet() = default;

namespace
{
const QEvent::Type kFetchSlice = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kReleaseSlice = QEvent::Type(QEvent::registerEventType());
} // namespace

void TDataSet::notifyData(TField *field)
{
    if (!m_disabled) emit dataChanged(field);
}

void TDataSet::notifyState()
{
    if (!m_disabled) emit stateChanged();
}

void TDataSet::notifyLayout()
{
    if (notifying()) emit layoutReset();
}

bool TDataSet::notifying()
{
    if (m_disabled == 0) return true;
    m_rowsChangedUnseen = true;
    return false;
}

void TDataSet::EnableControls()
{
    if (m_disabled > 0 && --m_disabled == 0) {
        emit stateChanged();
        if (m_rowsChangedUnseen || !Active())
            emit layoutReset();
        else if (rowCount() > 0)
            emit rowsChanged(0, rowCount() - 1);
        m_rowsChangedUnseen = false;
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
    field->m_index = kind == TFieldKind::fkData ? m_dataCount++ : m_calcCount++;
    m_fields.push_back(std::move(field));
    m_fieldLists.clear();
    return m_fields.back().get();
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    for (const auto &f : m_fields)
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
    const auto it = m_fieldLists.constFind(names);
    if (it != m_fieldLists.constEnd()) return it.value();
    QList<TField *> out;
    for (const QString &name : names.split(u';', Qt::SkipEmptyParts))
        out << FieldByName(name.trimmed());
    if (m_fieldLists.size() > 256) m_fieldLists.clear();
    m_fieldLists.insert(names, out);
    return out;
}

void TDataSet::clearFields()
{
    if (Active())
        throw EDatabaseError(
            QStringLiteral("%1: no se pueden quitar campos de un conjunto de datos abierto.")
                .arg(Name()));
    m_fields.clear();
    m_fieldLists.clear();
    m_dataCount = m_calcCount = 0;
    m_defaultFields = false;
    m_clientField = nullptr;
}

void TDataSet::checkActive() const
{
    if (!Active()) throw EDatabaseError(msg::dataSetClosed().arg(Name()));
}

void TDataSet::setState(State state)
{
    if (m_state == state) return;
    m_state = state;
    notifyState();
}

TDataPacket TDataSet::fetchRows()
{
    TDataPacket packet;
    for (const auto &f : m_fields)
        if (f->FieldKind() == TFieldKind::fkData)
            packet.columns.append({f->FieldName(), f->DataType(), f->Size()});
    return packet;
}

void TDataSet::bindPacket(TDataPacket &packet)
{
    // Default fields are made from the columns on opening; a refresh keeps them (controls and
    // views hold on to them) and finds their columns by name.
    if (m_dataCount == 0 || (m_defaultFields && !Active())) {
        m_fields.clear();
        m_fieldLists.clear();
        m_dataCount = m_calcCount = 0;
        for (const TColumnDef &c : packet.columns)
            addField(c.name, c.type == TFieldType::ftUnknown ? TFieldType::ftString : c.type,
                     c.size);
        m_defaultFields = true;
    }
    m_columnMap.clear();
    for (const auto &f : m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        const int col = packet.indexOf(f->FieldName());
        if (col < 0) throw EDatabaseError(msg::fieldNotFound().arg(Name(), f->FieldName()));
        m_columnMap.emplace_back(col, f.get());
    }
    // When the columns come in the fields' order (SELECT * over persistent fields), a row
    // becomes the record's values as it is, converted in place.
    m_columnsInOrder = packet.columns.size() == m_dataCount;
    for (const auto &[col, field] : m_columnMap)
        m_columnsInOrder = m_columnsInOrder && col == field->m_index;
    // Values converted by the reader for the columns' types need nothing more when the fields
    // have those types.
    bool converted = packet.converted;
    for (const auto &[col, field] : m_columnMap)
        converted = converted && packet.columns[col].type == field->DataType();
    m_records = makeRecords(packet.rows, converted);
    ++m_rowsVersion;
    m_deleted.clear();
    m_changed.clear();
    m_moreRows = !packet.eof;
}

std::vector<TDataSet::RecordPtr> TDataSet::makeRecords(QVector<QVector<QVariant>> &rows,
                                                       bool converted)
{
    std::vector<RecordPtr> records;
    records.reserve(size_t(rows.size()));
    // Blocks of a bounded size: freeing one in a slice stays short, and a record kept alone
    // (deleted, waiting to be applied) keeps few others' memory.
    constexpr qsizetype kBlock = 4096;
    std::shared_ptr<Record[]> block;
    qsizetype next = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVector<QVariant> &row = rows[i];
        if (next == 0 || next == kBlock) {
            block.reset(new Record[size_t(std::min(kBlock, rows.size() - i))]);
            next = 0;
        }
        RecordPtr rec(block, &block[size_t(next++)]);
        // Only calculated fields keep records by their owner (and none are added while open).
        if (m_calcCount > 0) rec->self.ptr = rec;
        if (m_columnsInOrder) {
            rec->values = std::move(row);
            if (!converted)
                for (const auto &[col, field] : m_columnMap)
                    convertInPlace(field->DataType(), rec->values[col]);
        } else {
            rec->values.resize(m_dataCount);
            for (const auto &[col, field] : m_columnMap) {
                QVariant &v = rec->values[field->m_index];
                v = std::move(row[col]);
                if (!converted) convertInPlace(field->DataType(), v);
            }
        }
        rec->original = rec->values; // shared until the record changes
        rec->listed = true;
        rec->ordinal = m_nextOrdinal++;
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
    const int base = int(m_view.size());
    const int firstPos = int(m_records.size());
    std::vector<int> shown;
    for (size_t i = 0; i < records.size(); ++i)
        if (passesFilter(records[i].get())) shown.push_back(firstPos + int(i));
    // The rows join the end of the view; a record being appended stays below them.
    const bool insertBelow = m_insertRow >= base;
    const int first = base + (m_insertRow >= 0 && !insertBelow ? 1 : 0);
    const int added = int(shown.size());
    const bool notify = added > 0 && notifying();
    if (notify) emit rowsAboutToBeInserted(first, first + added - 1);
    m_records.insert(m_records.end(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
    ++m_rowsVersion;
    m_view.insert(m_view.end(), shown.begin(), shown.end());
    if (insertBelow) m_insertRow += added;
    if (m_insertAt >= firstPos) m_insertAt += int(records.size());
    if (m_cursor < 0 && !m_view.empty()) m_cursor = 0;
    if (notify) emit rowsInserted(first, first + added - 1);
}

int TDataSet::FetchMore(int count)
{
    if (!m_moreRows || !Active()) return 0;
    ReleaseClosedRows(); // the old rows go before more new ones come
    if (count <= 0) count = m_packetRecords > 0 ? m_packetRecords : 1000;
    TDataPacket more = fetchNextRows(count);
    m_moreRows = !more.eof;
    const int n = int(more.rows.size());
    appendRecords(makeRecords(more.rows));
    if (n > 0 && m_eof && !m_view.empty() && m_cursor < int(m_view.size()) - 1) m_eof = false;
    return n;
}

void TDataSet::FetchAll(const std::function<void(int)> &progress)
{
    while (m_moreRows && Active()) {
        FetchMore(std::max(m_packetRecords, 5000));
        if (progress) progress(int(m_records.size()));
    }
}

void TDataSet::fetchUntil(int rows)
{
    while (m_moreRows && int(m_view.size()) < rows)
        FetchMore(std::max(m_packetRecords, rows - int(m_view.size())));
}

void TDataSet::scheduleBackgroundFetch()
{
    if (!m_moreRows || !FetchOnDemand || m_fetchScheduled) return;
    m_fetchScheduled = true;
    // A slice at a time, well inside one frame, so the window keeps answering; posted at the
    // priority of a window's repaint, after any already asked for, so that the rows on screen
    // are painted before more arrive.
    QCoreApplication::postEvent(this, new QEvent(kFetchSlice), Qt::LowEventPriority);
}

void TDataSet::releaseLater(std::vector<RecordPtr> &&records)
{
    // One closed query's rows wait at most: those of an earlier one still waiting go now. A
    // dataset that reads every row at once frees them at once too, before it holds the new.
    m_released.clear();
    if (records.empty()) return;
    if (m_packetRecords <= 0 || !FetchOnDemand || !QCoreApplication::instance())
        return; // freed here, as they go out of scope
    m_released = std::move(records);
    if (m_releaseScheduled) return;
    m_releaseScheduled = true;
    QCoreApplication::postEvent(this, new QEvent(kReleaseSlice), Qt::LowEventPriority);
}

bool TDataSet::event(QEvent *e)
{
    if (e->type() == kReleaseSlice) {
        m_releaseScheduled = false;
        QElapsedTimer slice;
        slice.start();
        while (!m_released.empty() && slice.elapsed() < 8) {
            const size_t keep = m_released.size() > 2048 ? m_released.size() - 2048 : 0;
            m_released.erase(m_released.begin() + qsizetype(keep), m_released.end());
        }
        if (!m_released.empty()) {
            m_releaseScheduled = true;
            QCoreApplication::postEvent(this, new QEvent(kReleaseSlice), Qt::LowEventPriority);
        } else {
            m_released.shrink_to_fit();
        }
        return true;
    }
    if (e->type() != kFetchSlice) return QObject::event(e);
    m_fetchScheduled = false;
    if (!Active() || !m_moreRows || !FetchOnDemand) return true;
    if (!m_released.empty()) {
        // The rows of the query before are still being freed: the next rows wait for them.
        scheduleBackgroundFetch();
        return true;
    }
    QElapsedTimer slice;
    slice.start();
    // Rows enough that each arrival is worth its notice to the views, few enough that one read
    // stays well inside the slice, whatever the size of the first packet.
    const int packet = 500;
    while (m_moreRows && slice.elapsed() < 8)
        FetchMore(packet);
    scheduleBackgroundFetch();
    return true;
}

void TDataSet::countChange(const RecordPtr &record, int delta)
{
    if (!record->listed || record->status == Record::Unmodified) return;
    if (delta > 0)
        m_changed.emplace(record.get(), record);
    else
        m_changed.erase(record.get());
}

void TDataSet::Open()
{
    if (Active()) return;
    if (BeforeOpen) BeforeOpen(this);
    emit aboutToRead();
    TDataPacket packet = fetchRows();
    bindPacket(packet);
    m_state = State::dsBrowse;
    rebuildView();
    m_cursor = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    m_modified = false;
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
    m_moreRows = false;
    m_editBuffer.reset();
    m_insertRow = -1;
    m_changed.clear();
    ++m_rowsVersion;
    releaseLater(std::move(m_records));
    m_records.clear();
    m_deleted.clear();
    m_view.clear();
    m_cursor = -1;
    m_eof = m_bof = true;
    m_state = State::dsInactive;
    m_clientField = nullptr;
    m_collator.reset();
    if (m_defaultFields) {
        m_fields.clear();
        m_fieldLists.clear();
        m_dataCount = m_calcCount = 0;
        m_defaultFields = false;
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
    const int keep = m_cursor;
    // The current record by its key values, to find it again among the rows read anew.
    QStringList keyNames;
    QVariantList keyValues;
    if (Record *cur = currentRecord())
        for (TField *f : keyFields()) {
            keyNames << f->FieldName();
            keyValues << cur->values.value(f->m_index);
        }
    // The old rows go once the first packet of the new ones has come, so a refresh never holds
    // both beyond it: read in packets, they are freed in slices before more rows are read. A
    // read that fails (the server gone) leaves the rows shown as they were, though those still
    // on the server can no longer be read.
    closeRows();
    m_moreRows = false;
    std::vector<RecordPtr> shown = std::move(m_records);
    std::vector<int> shownView = std::move(m_view);
    m_records.clear();
    m_view.clear();
    m_cursor = -1;
    TDataPacket packet;
    try {
        emit aboutToRead();
        packet = fetchRows();
        bindPacket(packet);
    } catch (...) {
        m_records = std::move(shown);
        m_view = std::move(shownView);
        ++m_rowsVersion;
        m_cursor = keep;
        m_moreRows = false;
        notifyLayout();
        notifyData(nullptr);
        throw;
    }
    releaseLater(std::move(shown));
    if (m_clientField) {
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
        for (size_t i = 0; found < 0 && (i < m_view.size() || (m_moreRows && FetchMore() >= 0));
             ++i) {
            if (i >= m_view.size()) continue;
            const Record *r = m_records[size_t(m_view[i])].get();
            bool same = true;
            for (int k = 0; k < key.size() && same; ++k)
                same = sameValue(r->values.value(key[k]->m_index), keyValues.at(k));
            if (same) found = int(i);
        }
    }
    if (found < 0) fetchUntil(keep + 1);
    m_cursor =
        found >= 0 ? found : (m_view.empty() ? -1 : std::clamp(keep, 0, int(m_view.size()) - 1));
    m_bof = m_cursor <= 0;
    m_eof = m_view.empty();
    notifyLayout();
    notifyData(nullptr);
    scheduleBackgroundFetch();
    emit refreshed();
    if (AfterRefresh) AfterRefresh(this);
}

TDataSet::Record *TDataSet::currentRecord() const
{
    if (m_cursor < 0 || m_cursor >= int(m_view.size())) return nullptr;
    return m_records[size_t(m_view[size_t(m_cursor)])].get();
}

TDataSet::Record *TDataSet::activeBuffer()
{
    switch (m_state) {
    case State::dsCalcFields:
        return m_calcTarget;
    case State::dsEdit:
    case State::dsInsert:
        return m_editBuffer.get();
    case State::dsBrowse:
        return currentRecord();
    case State::dsInactive:
        break;
    }
    return nullptr;
}

void TDataSet::computeCalcFields(Record *record)
{
    record->calc.fill(QVariant(), m_calcCount);
    record->calcValid = true;
    if (m_calcCount == 0) return;
    const State saved = m_state;
    Record *savedTarget = m_calcTarget;
    m_state = State::dsCalcFields;
    m_calcTarget = record;
    try {
        for (const auto &f : m_fields) {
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
        m_state = saved;
        m_calcTarget = savedTarget;
        throw;
    }
    m_state = saved;
    m_calcTarget = savedTarget;
    if (saved == State::dsCalcFields) return;
    // Calculated values are kept for the records read last only (those on screen and around):
    // a pass over every row (a listing, an export) computes each once and holds few at a time.
    constexpr size_t kKeepCalculated = 4096;
    m_calcKept.push_back(record->self.ptr);
    while (m_calcKept.size() > kKeepCalculated) {
        if (RecordPtr old = m_calcKept.front().lock(); old && old.get() != record) {
            old->calc = QVector<QVariant>();
            old->calcValid = false;
        }
        m_calcKept.pop_front();
    }
}

QVariant TDataSet::recordValue(Record *record, const TField *field)
{
    if (field->FieldKind() == TFieldKind::fkData) return record->values.value(field->m_index);
    if (!record->calcValid && m_state != State::dsCalcFields) computeCalcFields(record);
    return record->calc.value(field->m_index);
}

QVariant TDataSet::fieldValue(const TField *field)
{
    Record *r = activeBuffer();
    if (!r) return QVariant();
    if (field->FieldKind() != TFieldKind::fkData && m_state == State::dsCalcFields)
        return r->calc.value(field->m_index);
    return recordValue(r, field);
}

void TDataSet::setFieldValue(TField *field, const QVariant &value)
{
    if (field->FieldKind() != TFieldKind::fkData) {
        if (m_state != State::dsCalcFields || !m_calcTarget)
            throw EDatabaseError(msg::fieldCannotModify().arg(field->DisplayLabel()));
        m_calcTarget->calc[field->m_index] = field->coerce(value);
        return;
    }
    if (m_state == State::dsCalcFields)
        throw EDatabaseError(msg::fieldCannotModify().arg(field->DisplayLabel()));
    if (m_state != State::dsEdit && m_state != State::dsInsert)
        throw EDatabaseError(msg::notEditing().arg(Name()));
    if (field->ReadOnly()) throw EDatabaseError(msg::fieldReadOnly().arg(field->DisplayLabel()));
    const QVariant v = field->coerce(value);
    Record *r = m_editBuffer.get();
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
    m_modified = true;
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
    m_cursor = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    afterScroll();
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    FetchAll();
    if (BeforeScroll) BeforeScroll(this);
    m_cursor = int(m_view.size()) - 1;
    m_eof = true;
    m_bof = m_view.empty();
    afterScroll();
}

int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty()) fetchUntil(1);
    if (m_view.empty()) {
        m_eof = m_bof = true;
        return 0;
    }
    if (distance > 0) fetchUntil(m_cursor + distance + 1);
    if (BeforeScroll) BeforeScroll(this);
    const int target = std::clamp(m_cursor + distance, 0, int(m_view.size()) - 1);
    const int moved = target - m_cursor;
    m_cursor = target;
    m_eof = distance > 0 && moved < distance;
    m_bof = distance < 0 && moved > distance;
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
    return m_view.empty() && m_state != State::dsInsert;
}

int TDataSet::RecordCount() const
{
    return int(m_view.size());
}

int TDataSet::RecNo() const
{
    if (m_state == State::dsInsert) return 0;
    return m_cursor < 0 ? 0 : m_cursor + 1;
}

void TDataSet::setRecNo(int recNo)
{
    checkActive();
    // A post may move records: the one aimed at is the one at recNo when asked.
    const int row = std::clamp(recNo - 1, 0, std::max(0, int(m_view.size()) - 1));
    const Record *target = m_view.empty() ? nullptr : m_records[size_t(m_view[size_t(row)])].get();
    CheckBrowseMode();
    if (target)
        moveToRecord(target);
    else
        MoveBy(0);
}

int TDataSet::rowCount() const
{
    return int(m_view.size()) + (m_insertRow >= 0 ? 1 : 0);
}

int TDataSet::currentRow() const
{
    return m_insertRow >= 0 ? m_insertRow : m_cursor;
}

void TDataSet::setSortFields(const QString &names)
{
    if (!m_fields.empty()) fieldList(names); // a misspelt name is an error now, not a lost order
    m_sortNames = names;
}

QList<TField *> TDataSet::sortFields() const
{
    QList<TField *> out;
    for (const QString &name : m_sortNames.split(u';', Qt::SkipEmptyParts))
        if (TField *f = FindField(name.trimmed()); f && f->FieldKind() == TFieldKind::fkData)
            out << f;
    return out;
}

QList<TField *> TDataSet::keyFields() const
{
    QList<TField *> key, where;
    for (const auto &f : m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        if (f->ProviderFlags() & pfInKey)
            key << f.get();
        else if ((f->ProviderFlags() & pfInWhere) && f->DataType() != TFieldType::ftBlob)
            where << f.get();
    }
    return key.isEmpty() ? where : key;
}

int TDataSet::compareBySort(const QList<TField *> &sort, const Record *a, const Record *b) const
{
    for (TField *f : sort)
        if (const int c = compareValues(a->values.value(f->m_index), b->values.value(f->m_index)))
            return c;
    return 0;
}

int TDataSet::sortedPosition(const RecordOrder &order, Record *record, int skip) const
{
    const auto at = [&](int i) {
        return m_records[size_t(skip >= 0 && i >= skip ? i + 1 : i)].get();
    };
    int lo = 0, hi = int(m_records.size()) - (skip >= 0 ? 1 : 0);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (order(record, at(mid)) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int TDataSet::compareInOrder(const QList<TField *> &sort, Record *a, Record *b)
{
    if (!m_clientField) return compareBySort(sort, a, b);
    const int c = compareClientKeys(recordValue(a, m_clientField), recordValue(b, m_clientField));
    return m_clientOrder == Qt::DescendingOrder ? -c : c;
}

int TDataSet::compareClientKeys(const QVariant &a, const QVariant &b) const
{
    if (m_collator && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        const int c = m_collator->compare(a.toString(), b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return compareValues(a, b);
}

void TDataSet::setClientOrder(TField *field, Qt::SortOrder order,
                              const std::function<void(int)> &progress)
{
    checkActive();
    if (!field || field->DataSet() != this)
        throw EDatabaseError(msg::fieldNotFound().arg(Name(), field ? field->FieldName() : ""));
    CheckBrowseMode();
    FetchAll(progress);
    const Record *keep = currentRecord();
    TField *const previousField = m_clientField;
    const Qt::SortOrder previousOrder = m_clientOrder;
    if (!m_collator) {
        // Texts as a Spanish reader looks them up: capitals and accents beside their letters.
        const QLocale system = QLocale::system();
        m_collator = std::make_unique<QCollator>(
            system.language() == QLocale::C ? QLocale(QLocale::Spanish) : system);
        m_collator->setCaseSensitivity(Qt::CaseInsensitive);
    }
    m_clientField = field;
    m_clientOrder = order;
    try {
        sortRecords();
    } catch (...) {
        m_clientField = previousField; // a name that cannot be computed: the order stays
        m_clientOrder = previousOrder;
        throw;
    }
    showReordered(keep);
}

void TDataSet::clearClientOrder()
{
    if (!m_clientField || !Active()) {
        m_clientField = nullptr;
        return;
    }
    CheckBrowseMode();
    const Record *keep = currentRecord();
    m_clientField = nullptr;
    sortRecords();
    showReordered(keep);
}

void TDataSet::showReordered(const Record *keep)
{
    rebuildView(keep);
    m_bof = m_cursor <= 0;
    m_eof = m_view.empty();
    notifyLayout();
    notifyData(nullptr);
}

void TDataSet::sortRecords()
{
    ++m_rowsVersion;
    const auto byOrdinal = [](const RecordPtr &a, const RecordPtr &b) {
        return a->ordinal < b->ordinal;
    };
    if (!m_clientField) {
        const auto split = std::stable_partition(m_records.begin(), m_records.end(),
                                                 [](const RecordPtr &r) { return !r->unplaced; });
        std::vector<RecordPtr> unplaced(split, m_records.end());
        m_records.erase(split, m_records.end());
        std::stable_sort(m_records.begin(), m_records.end(), byOrdinal);
        // Records posted under the user's order go where the query's sort fields put them (at
        // the end without any), in the order they were changed.
        std::stable_sort(unplaced.begin(), unplaced.end(),
                         [](const RecordPtr &a, const RecordPtr &b) { return a->seq < b->seq; });
        const QList<TField *> sort = sortFields();
        const RecordOrder bySort = [&](Record *a, Record *b) { return compareBySort(sort, a, b); };
        for (const RecordPtr &r : unplaced) {
            r->unplaced = false;
            const int pos =
                sort.isEmpty() ? int(m_records.size()) : sortedPosition(bySort, r.get(), -1);
            m_records.insert(m_records.begin() + pos, r);
            placeOrdinal(pos);
        }
        return;
    }
    // Each record's key once (a name is computed once per record): numbers as doubles, texts by
    // the rank of their collation key among the distinct texts (a column repeats few of them).
    enum Kind : char { Null, Number, Text, Other };
    const size_t n = m_records.size();
    std::vector<Kind> kinds(n, Null);
    std::vector<double> numbers(n, 0.0); // the number, or the text's rank
    std::vector<QVariant> others(n);
    std::vector<double> ordinals(n);
    QHash<QString, int> textIds;
    QStringList distinct;
    std::vector<int> textOf(n, -1);
    for (size_t i = 0; i < n; ++i) {
        ordinals[i] = m_records[i]->ordinal;
        QVariant v = recordValue(m_records[i].get(), m_clientField);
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
            if (k > 0 && keys[size_t(byKey[k - 1])].compare(keys[size_t(byKey[k])]) != 0) ++r;
            rank[size_t(byKey[k])] = int(r);
        }
        for (size_t i = 0; i < n; ++i)
            if (kinds[i] == Text) numbers[i] = rank[size_t(textOf[i])];
    }
    const bool descending = m_clientOrder == Qt::DescendingOrder;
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
        if (c != 0) return descending ? c > 0 : c < 0;
        return ordinals[a] < ordinals[b];
    });
    std::vector<RecordPtr> sorted;
    sorted.reserve(n);
    for (const size_t i : order)
        sorted.push_back(std::move(m_records[i]));
    m_records.swap(sorted);
}

void TDataSet::placeOrdinal(int pos)
{
    const size_t at = size_t(pos);
    const bool hasNext = at + 1 < m_records.size();
    // Rows still to come get m_nextOrdinal and above: a record at the end stays before them.
    const double after = hasNext ? m_records[at + 1]->ordinal : m_nextOrdinal;
    const double before = pos > 0 ? m_records[at - 1]->ordinal : after - 2;
    m_records[at]->ordinal = (before + after) / 2;
}

void TDataSet::readRemainingRows()
{
    ReleaseClosedRows(); // the old rows go before the new ones come
    while (m_moreRows && Active()) {
        TDataPacket more = fetchNextRows(std::max(m_packetRecords, 5000));
        m_moreRows = !more.eof;
        std::vector<RecordPtr> records = makeRecords(more.rows);
        m_records.insert(m_records.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
    }
    ++m_rowsVersion;
}

void TDataSet::beginBatch()
{
    m_batch = true;
    m_batchPosted = m_batchDeleted = false;
    m_batchRecords.clear();
}

void TDataSet::endBatch()
{
    if (!m_batch) return;
    m_batch = false;
    m_batchRecords.clear();
    const bool posts = m_batchPosted, deletes = m_batchDeleted;
    m_batchPosted = m_batchDeleted = false;
    if (posts) emit posted();
    if (deletes) emit deleted();
}

void TDataSet::dropBatch()
{
    if (!m_batch) return;
    Cancel();
    std::vector<RecordPtr> records;
    records.swap(m_batchRecords);
    m_batch = m_batchPosted = m_batchDeleted = false;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        Record *r = it->get();
        if (!r->listed || r->status != Record::Inserted || r->sent) continue;
        const auto found = std::find_if(m_records.begin(), m_records.end(),
                                        [r](const RecordPtr &p) { return p.get() == r; });
        if (found == m_records.end()) continue;
        const int pos = int(found - m_records.begin());
        const auto shown = std::lower_bound(m_view.begin(), m_view.end(), pos);
        const int row = shown != m_view.end() && *shown == pos ? int(shown - m_view.begin()) : -1;
        const bool notify = row >= 0 && notifying();
        if (notify) emit rowsAboutToBeRemoved(row, row);
        takeRecord(pos);
        if (row >= 0 && m_cursor > row) --m_cursor;
        if (notify) emit rowsRemoved(row, row);
        emit recordChanged(r->values, QVector<QVariant>());
    }
    m_cursor = m_view.empty() ? -1 : std::clamp(m_cursor, 0, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    m_bof = m_cursor <= 0;
    notifyState();
    notifyData(nullptr);
}

int TDataSet::viewIndexAt(int pos, int skip) const
{
    // Positions below `pos` without `skip` are the real ones below `real`, less `skip` itself.
    const int real = skip >= 0 && pos >= skip ? pos + 1 : pos;
    const auto it = std::lower_bound(m_view.begin(), m_view.end(), real);
    int index = int(it - m_view.begin());
    if (skip >= 0 && skip < real && std::binary_search(m_view.begin(), it, skip)) --index;
    return index;
}

int TDataSet::takeRecord(int pos)
{
    ++m_rowsVersion;
    countChange(m_records[size_t(pos)], -1);
    m_records[size_t(pos)]->listed = false;
    auto it = std::lower_bound(m_view.begin(), m_view.end(), pos);
    int index = -1;
    if (it != m_view.end() && *it == pos) {
        index = int(it - m_view.begin());
        it = m_view.erase(it);
    }
    for (; it != m_view.end(); ++it)
        --*it;
    m_records.erase(m_records.begin() + pos);
    return index;
}

int TDataSet::putRecord(int pos, const RecordPtr &record, bool visible)
{
    ++m_rowsVersion;
    record->listed = true;
    countChange(record, +1);
    m_records.insert(m_records.begin() + pos, record);
    auto it = std::lower_bound(m_view.begin(), m_view.end(), pos);
    const int index = int(it - m_view.begin());
    for (auto j = it; j != m_view.end(); ++j)
        ++*j;
    if (!visible) return -1;
    m_view.insert(m_view.begin() + index, pos);
    return index;
}

void TDataSet::moveToRecord(const Record *target)
{
    if (!target) return;
    int at = m_cursor;
    if (currentRecord() != target) at = viewIndexOf(target);
    if (at >= 0) MoveBy(at - m_cursor);
}

void TDataSet::setCurrentRow(int row)
{
    checkActive();
    if (row == currentRow()) return;
    if (m_insertRow >= 0) {
        if (row == m_insertRow) return;
        if (row > m_insertRow) --row;
    }
    if (row < 0 || row >= int(m_view.size())) return;
    const Record *target = m_records[size_t(m_view[size_t(row)])].get();
    CheckBrowseMode();
    moveToRecord(target);
}

QVariant TDataSet::rowValue(int row, const TField *field)
{
    if (m_insertRow >= 0) {
        if (row == m_insertRow) return fieldValue(field);
        if (row > m_insertRow) --row;
    }
    return valueAt(row, field);
}

int TDataSet::addUpdateRecordHook(std::function<void()> hook)
{
    m_updateHooks.emplace_back(m_nextHook, std::move(hook));
    return m_nextHook++;
}

void TDataSet::removeUpdateRecordHook(int id)
{
    m_updateHooks.erase(std::remove_if(m_updateHooks.begin(), m_updateHooks.end(),
                                       [id](const auto &h) { return h.first == id; }),
                        m_updateHooks.end());
}

void TDataSet::UpdateRecord()
{
    if (m_state != State::dsEdit && m_state != State::dsInsert) return;
    const auto hooks = m_updateHooks;
    for (const auto &h : hooks)
        h.second();
}

void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (m_state == State::dsEdit || m_state == State::dsInsert) {
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void TDataSet::Edit()
{
    checkActive();
    if (m_state == State::dsEdit || m_state == State::dsInsert) return;
    if (m_view.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit) BeforeEdit(this);
    Record *cur = currentRecord();
    m_editBuffer = Record::make(*cur);
    m_modified = false;
    setState(State::dsEdit);
    if (AfterEdit) AfterEdit(this);
}

void TDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (append || m_view.empty()) FetchAll(); // the end must be the real end
    if (BeforeInsert) BeforeInsert(this);
    RecordPtr rec = Record::make();
    rec->values.resize(m_dataCount);
    rec->calc.resize(m_calcCount);
    rec->status = Record::Inserted;
    const bool atEnd = append || !currentRecord();
    m_insertAt = atEnd ? int(m_records.size()) : m_view[size_t(m_cursor)];
    const int row = atEnd ? int(m_view.size()) : m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeInserted(row, row);
    m_editBuffer = rec;
    m_state = State::dsInsert;
    m_insertRow = row;
    m_modified = false;
    if (notify) emit rowsInserted(row, row);
    try {
        if (OnNewRecord) OnNewRecord(this);
    } catch (...) {
        if (notify) emit rowsAboutToBeRemoved(row, row);
        m_editBuffer.reset();
        m_state = State::dsBrowse;
        m_insertRow = -1;
        if (notify) emit rowsRemoved(row, row);
        throw;
    }
    m_modified = false;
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
    if (m_state != State::dsEdit && m_state != State::dsInsert) return;
    UpdateRecord();
    for (const auto &f : m_fields)
        if (f->FieldKind() == TFieldKind::fkData && f->Required() &&
            isNullValue(m_editBuffer->values.at(f->m_index)))
            throw EDatabaseError(msg::fieldRequired().arg(f->DisplayLabel()));
    if (BeforePost) BeforePost(this);
    RecordPtr rec = m_editBuffer;
    const QList<TField *> sort = sortFields();
    const bool ordered = m_clientField || !sort.isEmpty();
    const RecordOrder order = [&](Record *a, Record *b) { return compareInOrder(sort, a, b); };
    const bool inserted = m_state == State::dsInsert;
    const bool notify = notifying();
    // Where the record goes: `from` is its row now, `to` its row once posted (-1: filtered out).
    int from = 0, to = -1, skip = -1, pos = 0;
    RecordPtr target;
    if (inserted) {
        rec->seq = m_nextSeq++;
        rec->calcValid = false;
        from = m_insertRow;
        // A record that sorts after every row read so far has its place among those to come.
        while (!m_clientField && !sort.isEmpty() && m_moreRows && !m_records.empty() &&
               compareBySort(sort, rec.get(), m_records.back().get()) >= 0 && FetchMore() > 0)
            from = m_insertRow;
        pos = !ordered ? std::clamp(m_insertAt, 0, int(m_records.size()))
                       : sortedPosition(order, rec.get(), -1);
        target = rec;
        if (m_clientField) {
            rec->unplaced = true;
            rec->ordinal = m_nextOrdinal++;
        }
    } else {
        from = m_cursor;
        skip = m_view[size_t(m_cursor)];
        target = m_records[size_t(skip)];
        rec->calcValid = false;
        pos = ordered && order(target.get(), rec.get()) != 0
                  ? sortedPosition(order, rec.get(), skip)
                  : skip;
        if (m_clientField && !sort.isEmpty() && compareBySort(sort, target.get(), rec.get()) != 0)
            target->unplaced = true;
    }
    const bool visible = passesFilter(rec.get());
    if (visible) to = viewIndexAt(pos, skip);
    const bool moves = inserted || pos != skip;
    if (notify) {
        if (to < 0)
            emit rowsAboutToBeRemoved(from, from);
        else if (to != from)
            emit rowAboutToBeMoved(from, to);
    }
    QVector<QVariant> before;
    if (!inserted) {
        Record *cur = target.get();
        before = cur->values;
        bool changed = false;
        for (int i = 0; i < m_dataCount && !changed; ++i)
            changed = !sameValue(cur->values.at(i), rec->values.at(i)) ||
                      cur->values.at(i).typeId() != rec->values.at(i).typeId();
        if (changed) {
            ++m_rowsVersion;
            cur->values = rec->values;
            if (cur->status == Record::Unmodified) {
                cur->status = Record::Modified;
                cur->seq = m_nextSeq++;
                countChange(target, +1);
            }
        }
        cur->calcValid = false;
    }
    if (moves) {
        if (!inserted) takeRecord(skip);
        putRecord(pos, target, visible);
        if (!m_clientField) placeOrdinal(pos);
    } else if (!visible) {
        m_view.erase(m_view.begin() + from);
    }
    m_editBuffer.reset();
    m_state = State::dsBrowse;
    m_insertRow = -1;
    m_modified = false;
    if (to >= 0)
        m_cursor = to;
    else
        m_cursor = m_view.empty() ? -1 : std::clamp(m_cursor, 0, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    m_bof = m_cursor <= 0;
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
    if (m_batch && inserted) m_batchRecords.push_back(target);
    if (AfterPost) AfterPost(this);
    if (m_batch)
        m_batchPosted = true;
    else
        emit posted();
}

void TDataSet::Cancel()
{
    if (m_state != State::dsEdit && m_state != State::dsInsert) return;
    if (BeforeCancel) BeforeCancel(this);
    const bool notify = notifying();
    const int row = currentRow();
    const bool inserted = m_state == State::dsInsert;
    if (notify && inserted) emit rowsAboutToBeRemoved(row, row);
    m_editBuffer.reset();
    m_state = State::dsBrowse;
    m_insertRow = -1;
    m_modified = false;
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
    if (m_state == State::dsInsert) {
        Cancel();
        return;
    }
    if (m_view.empty()) throw EDatabaseError(msg::dataSetEmpty().arg(Name()));
    if (BeforeDelete) BeforeDelete(this);
    if (m_state == State::dsEdit) {
        m_editBuffer.reset();
        m_state = State::dsBrowse;
        m_modified = false;
    }
    const int pos = m_view[size_t(m_cursor)];
    RecordPtr rec = m_records[size_t(pos)];
    if (rec->status != Record::Inserted || rec->sent) {
        if (rec->status == Record::Unmodified) rec->seq = m_nextSeq++;
        m_deleted.push_back(rec);
    }
    const int row = m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeRemoved(row, row);
    takeRecord(pos);
    m_cursor = m_view.empty() ? -1 : std::min(row, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    m_bof = m_cursor <= 0;
    if (notify) emit rowsRemoved(row, row);
    notifyState();
    notifyData(nullptr);
    emit recordChanged(rec->values, QVector<QVariant>());
    if (AfterDelete) AfterDelete(this);
    if (m_batch)
        m_batchDeleted = true;
    else
        emit deleted();
    if (AfterScroll) AfterScroll(this);
}

int TDataSet::viewIndexOf(const Record *record) const
{
    for (size_t i = 0; i < m_view.size(); ++i)
        if (m_records[size_t(m_view[i])].get() == record) return int(i);
    return -1;
}

bool TDataSet::passesFilter(Record *record)
{
    if (!m_filtered || !m_filter) return true;
    return m_filter->evaluate(
        [&](const QString &name) { return recordValue(record, FieldByName(name)); });
}

void TDataSet::rebuildView(const Record *keep)
{
    ++m_rowsVersion;
    m_view.clear();
    m_view.reserve(m_records.size());
    for (size_t i = 0; i < m_records.size(); ++i)
        if (passesFilter(m_records[i].get())) m_view.push_back(int(i));
    if (keep) {
        const int at = viewIndexOf(keep);
        if (at >= 0) m_cursor = at;
    }
    if (m_cursor >= int(m_view.size())) m_cursor = int(m_view.size()) - 1;
    if (m_cursor < 0 && !m_view.empty()) m_cursor = 0;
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
    m_cursor = m_view.empty() ? -1 : 0;
    m_eof = m_view.empty();
    m_bof = true;
    notifyLayout();
    afterScroll();
}

void TDataSet::setFilter(const QString &text)
{
    if (m_filtered && Active()) {
        m_filter = compileFilter(text); // a bad expression throws and changes nothing
        m_filterText = text;
        refilter();
        return;
    }
    m_filterText = text;
    m_filter.reset();
}

void TDataSet::setFiltered(bool filtered)
{
    if (filtered == m_filtered) return;
    m_filter = filtered ? compileFilter(m_filterText) : nullptr;
    m_filtered = filtered;
    if (Active()) refilter();
}

bool TDataSet::matches(Record *record, const QList<TField *> &fields, const QVariantList &values,
                       TLocateOptions options)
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
    const auto textMatches = [&](const Record *rec) {
        const QVariant &v = rec->values.at(text->m_index);
        if (v.typeId() != QMetaType::QString || v.isNull())
            return matches(const_cast<Record *>(rec), fields, values, options);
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
                return matches(const_cast<Record *>(rec), fields, values, options);
            } else {
                c = QChar::toCaseFolded(c);
            }
            if (c != b[j].unicode()) return false;
        }
        return true;
    };
    for (size_t i = 0; i < m_view.size() || (m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= m_view.size()) continue; // the packet held no visible row: read on
        Record *rec = m_records[size_t(m_view[i])].get();
        if (text ? textMatches(rec) : matches(rec, fields, values, options)) {
            if (BeforeScroll) BeforeScroll(this);
            m_cursor = int(i);
            m_eof = m_bof = false;
            afterScroll();
            return true;
        }
    }
    return false;
}

// A key as text that two values share exactly when matches() finds them equal: texts as they
// are (fixed-width ones without trailing blanks), numbers by their value, dates by the clock.
// Empty when the value cannot be a key this way (null, or not of the field's type).
static QString indexKey(const TField *f, const QVariant &v)
{
    if (isNullValue(v)) return QString();
    switch (f->DataType()) {
    case TFieldType::ftString:
        return QStringLiteral("s") + v.toString();
    case TFieldType::ftFixedChar:
        return QStringLiteral("s") + trimRight(v.toString());
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
        QVariant typed;
        try {
            typed = convertValue(f->DataType(), v);
        } catch (const EConvertError &) {
            return QString();
        }
        if (f->DataType() != TFieldType::ftDateTime) {
            const double x = typed.toDouble();
            return QStringLiteral("n") + QString::number(x == 0 ? 0.0 : x, 'g', 17);
        }
        const QDateTime t = typed.toDateTime();
        return QStringLiteral("d") + t.date().toString(Qt::ISODate) + u'T' +
               t.time().toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    default:
        return QString();
    }
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields)
{
    if (!Active()) return QVariant();
    const QList<TField *> fields = fieldList(keyFields);
    const QList<TField *> results = fieldList(resultFields);
    const auto answer = [&](Record *rec) -> QVariant {
        if (results.size() == 1) return recordValue(rec, results.first());
        QVariantList out;
        for (TField *r : results)
            out << recordValue(rec, r);
        return out;
    };
    // Lookup fields ask once per row shown: over data fields, the answer comes from an index of
    // the visible rows, made on first use and dropped when the rows change. One numeric key (a
    // code) is the common case and is looked up by its value.
    // `keyOf` gives a record's key, none when it cannot be one.
    const auto indexed = [&](auto &rows, quint64 &version, auto keyOf, const auto &key) {
        FetchAll();
        if (version != m_rowsVersion) {
            rows.clear();
            version = m_rowsVersion;
            rows.reserve(qsizetype(m_view.size()));
            for (int pos : m_view) {
                Record *rec = m_records[size_t(pos)].get();
                if (const auto k = keyOf(rec); k && !rows.contains(*k)) rows.insert(*k, rec);
            }
        }
        const auto it = rows.constFind(key);
        return it == rows.constEnd() ? QVariant() : answer(it.value());
    };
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
        const auto oneZero = [](double y) { return y == 0 ? 0.0 : y; }; // -0 and 0 are one key
        LookupIndex &index = m_lookupIndex[keyFields];
        return indexed(
            index.numbers, index.numbersVersion,
            [&](const Record *rec) -> std::optional<double> {
                const QVariant &v = rec->values.at(f->m_index);
                if (isNullValue(v)) return std::nullopt;
                return oneZero(v.toDouble());
            },
            oneZero(x));
    }
    const QVariantList values = keyList(int(fields.size()), keyValues);
    if (values.size() != fields.size()) return QVariant();
    const auto textKey = [&](const auto &valueOf) -> std::optional<QString> {
        QString key;
        for (int k = 0; k < fields.size(); ++k) {
            if (fields.at(k)->FieldKind() != TFieldKind::fkData ||
                fields.at(k)->DataType() == TFieldType::ftBlob)
                return std::nullopt;
            const QString part = indexKey(fields.at(k), valueOf(k));
            if (part.isEmpty()) return std::nullopt;
            key += part + QChar(0);
        }
        return key;
    };
    if (const auto key = textKey([&](int k) { return values.at(k); })) {
        LookupIndex &index = m_lookupIndex[keyFields];
        return indexed(
            index.rows, index.version,
            [&](const Record *rec) {
                return textKey([&](int k) { return rec->values.value(fields.at(k)->m_index); });
            },
            *key);
    }
    for (size_t i = 0; i < m_view.size() || (m_moreRows && FetchMore() >= 0); ++i) {
        if (i >= m_view.size()) continue;
        Record *rec = m_records[size_t(m_view[i])].get();
        if (matches(rec, fields, values, 0)) return answer(rec);
    }
    return QVariant();
}

int TDataSet::ChangeCount() const
{
    return int(m_changed.size() + m_deleted.size());
}

TDelta TDataSet::buildDelta(const QString &tableName) const
{
    TDelta delta;
    delta.tableName = tableName;
    QVector<int> positions;
    for (const auto &f : m_fields) {
        if (f->FieldKind() != TFieldKind::fkData) continue;
        delta.fields.append({f->FieldName(), f->DataType(), f->ProviderFlags()});
        positions.append(f->m_index);
    }
    const auto pick = [&](const QVector<QVariant> &values) {
        QVector<QVariant> out;
        out.reserve(positions.size());
        for (int s : positions)
            out.append(values.value(s));
        return out;
    };
    std::vector<std::pair<quint64, TDeltaEntry>> entries;
    for (const auto &[key, r] : m_changed) {
        if (r->status == Record::Inserted)
            entries.push_back({r->seq, {TDeltaEntry::Insert, {}, pick(r->values)}});
        else if (r->status == Record::Modified)
            entries.push_back({r->seq, {TDeltaEntry::Modify, pick(r->original), pick(r->values)}});
    }
    for (const auto &r : m_deleted)
        entries.push_back({r->seq, {TDeltaEntry::Delete, pick(r->original), {}}});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &e : entries)
        delta.entries.append(std::move(e.second));
    return delta;
}

void TDataSet::markChangeLogSent()
{
    m_sent.clear();
    for (const auto &[key, r] : m_changed) {
        r->sent = true;
        m_sent.push_back({r, r->values, false});
    }
    for (const auto &r : m_deleted) {
        r->sent = true;
        m_sent.push_back({r, r->original, true});
    }
    m_sentValid = true;
}

void TDataSet::commitSentChangeLog()
{
    if (!m_sentValid) return;
    for (const Sent &s : m_sent) {
        Record *r = s.record.get();
        r->sent = false;
        if (s.deleted) {
            m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                           [r](const RecordPtr &d) { return d.get() == r; }),
                            m_deleted.end());
            continue;
        }
        r->original = s.values;
        bool same = true;
        for (int i = 0; i < m_dataCount && same; ++i)
            same = sameValue(r->values.value(i), s.values.value(i));
        countChange(s.record, -1);
        if (same) {
            r->status = Record::Unmodified;
            r->seq = 0;
        } else {
            r->status = Record::Modified;
        }
        countChange(s.record, +1);
    }
    m_sent.clear();
    m_sentValid = false;
    notifyState();
}

void TDataSet::dropSentChangeLog()
{
    for (const Sent &s : m_sent)
        s.record->sent = false;
    // An inserted row deleted after the send never reached the server: nothing to delete there.
    m_deleted.erase(
        std::remove_if(m_deleted.begin(), m_deleted.end(),
                       [](const RecordPtr &d) { return d->status == Record::Inserted; }),
        m_deleted.end());
    m_sent.clear();
    m_sentValid = false;
}

void TDataSet::MergeChangeLog()
{
    m_sent.clear();
    m_sentValid = false;
    for (auto &r : m_records) {
        r->original = r->values;
        r->status = Record::Unmodified;
        r->seq = 0;
    }
    m_deleted.clear();
    m_changed.clear();
    notifyState();
}

void TDataSet::CancelUpdates()
{
    if (!Active()) return;
    Cancel();
    Record *keep = currentRecord();
    m_records.erase(
        std::remove_if(m_records.begin(), m_records.end(),
                       [](const RecordPtr &r) { return r->status == Record::Inserted; }),
        m_records.end());
    for (auto &r : m_records) {
        if (r->status == Record::Modified) {
            r->values = r->original;
            r->status = Record::Unmodified;
            r->calcValid = false;
        }
    }
    for (const RecordPtr &r : m_deleted) {
        r->values = r->original;
        r->status = Record::Unmodified;
        r->calcValid = false;
        m_records.push_back(r);
    }
    m_deleted.clear();
    m_changed.clear();
    for (auto &r : m_records)
        r->listed = true;
    // Every record is back as it was read, so back in its place in the current order.
    sortRecords();
    rebuildView(keep);
    m_eof = m_view.empty();
    notifyState();
    notifyLayout();
    notifyData(nullptr);
}

QVariant TDataSet::valueAt(int row, const TField *field)
{
    if (row < 0 || row >= int(m_view.size())) return QVariant();
    if (row == m_cursor && (m_state == State::dsEdit)) return fieldValue(field);
    return recordValue(m_records[size_t(m_view[size_t(row)])].get(), field);
}

void TDataSet::invalidateCalcFields()
{
    for (auto &r : m_records)
        r->calcValid = false;
    if (m_editBuffer) m_editBuffer->calcValid = false;
    if (notifying() && rowCount() > 0) emit rowsChanged(0, rowCount() - 1);
    notifyData(nullptr);
}

} // namespace vxl
