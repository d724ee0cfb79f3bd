/*
 * Drives a dataset's life cycle, its cursor, its field values and the notices to its views. Open()
 * and Refresh() fetch a packet, bind it and rebuild the view; moves then set a cursor that counts
 * within the rows held, while row numbers given to callers add the window's base. Field reads go
 * through activeBuffer(), which picks the current record, the edit buffer or the record being
 * calculated according to the state. Moves call CheckBrowseMode() before they change the cursor,
 * and signals are held back while controls are disabled, then made up for by EnableControls().
 */
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

#include <algorithm>

namespace vxl
{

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
    // The insert row is kept relative to the rows held: 3 with a window base of 200 is row 203 of
    // the whole order, and -1 means no insert.
    return d->m_insertRow >= 0 ? d->m_insertRow + d->window.base() : -1;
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
    // Zero is stored as -1, so a packet size is either positive, a read in packets, or negative,
    // and the window gets the same value.
    d->m_packetRecords = count == 0 ? -1 : count;
    d->window.setPacket(d->m_packetRecords);
}

bool TDataSet::AllRowsFetched() const
{
    return !d->m_moreRows && (!d->window.windowed() || d->window.holdsAll());
}

bool TDataSet::ReadsOnlyWhatIsAsked() const
{
    return d->m_serverOrdered;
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

void TDataSet::notifyData(TField *field)
{
    // A notice lost while controls are disabled needs no record, as EnableControls() ends with a
    // dataChanged for all fields.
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
    // Asking has a side effect: while controls are disabled it remembers that rows changed, which
    // makes EnableControls() emit a full layoutReset instead of rowsChanged. Call it only when
    // there is a row change to announce.
    if (d->m_disabled == 0) return true;
    d->m_rowsChangedUnseen = true;
    return false;
}

void TDataSet::EnableControls()
{
    // Calls nest, and only the one that brings the count back to zero emits. A call without a
    // matching DisableControls() does nothing.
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
    // Data fields and the other kinds are numbered apart, as the index points into a record's
    // `values` for the former and `calc` for the latter. A data, a calculated and a second data
    // field get 0, 0 and 1.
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
    // The cache is emptied whole once it has passed 256 lists, which bounds it when callers build
    // many different names. A name that is not found throws before this, so no partial list is
    // kept.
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
    // The order points at one of the fields just destroyed, so it has to go with them.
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

void TDataSet::Open()
{
    if (Active()) return;
    if (BeforeOpen) BeforeOpen(this);
    d->m_countApart = QFuture<TDataPacket>();
    emit aboutToRead();
    // The state turns to dsBrowse only after the packet is fetched and bound, so a read that
    // throws leaves the dataset inactive and none of the notices below go out.
    TDataPacket packet = fetchRows();
    bindPacket(packet);
    startWindow();
    d->m_state = State::dsBrowse;
    rebuildView();
    // The cursor starts on the first row, or at -1 when no row is visible. Bof holds from the
    // start, Eof only for an empty view.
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
    // The server's read is closed first, while the dataset still counts as active; listeners are
    // told at the end, when they find it inactive with no rows.
    closeRows();
    d->m_moreRows = false;
    d->m_editBuffer.reset();
    d->m_insertRow = -1;
    d->changes.clear();
    releaseLater(d->rows.takeAll());
    d->m_counting.reset();
    d->m_countApart = QFuture<TDataPacket>();
    d->window.reset();
    d->m_cursor = -1;
    d->m_eof = d->m_bof = true;
    d->m_state = State::dsInactive;
    d->order.reset();
    endServerOrder();

    // Fields flagged as default ones last as long as the opening and go now, after the rows and
    // the order that refer to them. Other fields stay for the next Open().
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
    // `keep` counts within the rows held and `keepRow` within the whole order: cursor 5 with a
    // window base of 100 gives 5 and 105. The first serves a plain dataset, the second a window,
    // whose base may differ after the read.
    const int keep = d->m_cursor;
    const int keepRow = d->window.base() + std::max(d->m_cursor, 0);
    const RowWindow oldWindow = d->window;
    // The current record by its key values, to find it again among the rows read anew.
    QStringList keyNames;
    QVariantList keyValues;
    if (DataRecord *cur = currentRecord())
        for (TField *f : keyFields()) {
            // Names and copied values carry the key across the read, not pointers to fields or to
            // the record. The search below is skipped unless every name is found again.
            keyNames << f->FieldName();
            keyValues << cur->values.value(f->m_index);
        }
    // The old rows go once the first packet of the new ones has come, so a refresh never holds
    // both beyond it: read in packets, they are freed in slices before more rows are read. A
    // read that fails (the server gone) leaves the rows shown as they were, though those still
    // on the server can no longer be read.
    closeRows();
    d->m_moreRows = false;
    std::vector<RecordPtr> shown = d->rows.takeAll();
    d->m_cursor = -1;
    TDataPacket packet;
    try {
        d->m_countApart = QFuture<TDataPacket>();
        emit aboutToRead();
        packet = fetchRows();
        bindPacket(packet);
        startWindow();
    } catch (...) {
        // Whatever came of the new rows goes; the rows shown come back as they were.
        d->rows.takeAll();
        d->rows.assign(std::move(shown));
        d->window = oldWindow;
        d->m_cursor = keep;
        rebuildView();
        d->m_moreRows = false;
        d->m_bof = d->m_cursor <= 0;
        d->m_eof = d->rows.viewEmpty();
        notifyLayout();
        notifyData(nullptr);
        throw;
    }
    releaseLater(std::move(shown));
    if (d->order.active() && !d->m_serverOrdered) {
        // The user's order holds for the rows read anew, so all of them come first.
        readRemainingRows();
        sortRecords();
    }
    rebuildView();
    QList<TField *> key;
    for (const QString &name : keyNames)
        if (TField *f = FindField(name)) key << f;
    int found = -1;
    // Rows in a new order of the server's start at its first record: keeping the record would
    // read every row before it, at a pass over the table for each packet.
    const bool fromTheTop = d->m_reordering && d->m_serverOrdered;
    // A window reads the packet where the record was and looks for it there only.
    if (d->window.windowed() && !fromTheTop && keepRow >= d->rows.viewSize()) {
        jumpTo(keepRow);
        d->m_cursor = -1;
    }
    if (!key.isEmpty() && key.size() == keyNames.size() && !fromTheTop) {
        for (int i = 0; found < 0 && (i < d->rows.viewSize() ||
                                      (d->m_moreRows && !d->window.windowed() && FetchMore() >= 0));
             ++i) {
            if (i >= d->rows.viewSize()) continue;
            const DataRecord *r = d->rows.shown(i);
            bool same = true;
            for (int k = 0; k < key.size() && same; ++k)
                same = sameValue(r->values.value(key[k]->m_index), keyValues.at(k));
            if (same) found = i;
        }
    }
    if (found < 0 && !fromTheTop && d->window.windowed() && !key.isEmpty() &&
        key.size() == keyNames.size()) {
        // Elsewhere in the order (the same rows in another): looked for from the first row.
        const QVariant values = keyValues.size() == 1 ? keyValues.first() : QVariant(keyValues);
        if (Locate(keyNames.join(u';'), values)) found = d->m_cursor;
    }
    // The record is gone or has another key: enough rows are read for the old position to exist,
    // so for `keep` 7 at least 8 rows are asked for.
    if (found < 0 && !fromTheTop && !d->window.windowed()) fetchUntil(keep + 1);
    const int near = d->window.windowed() ? keepRow - d->window.base() : keep;
    // Without a match the cursor stays as near its old place as the rows allow: old position 9
    // with 6 rows left lands on 5. An empty view gives -1.
    d->m_cursor = found >= 0            ? found
                  : d->rows.viewEmpty() ? -1
                  : fromTheTop          ? 0
                                        : std::clamp(near, 0, d->rows.viewSize() - 1);
    d->m_bof = d->m_cursor <= 0;
    d->m_eof = d->rows.viewEmpty();
    notifyLayout();
    notifyData(nullptr);
    scheduleBackgroundFetch();
    if (d->m_reordering) return; // the same rows in another order: no refresh for listeners
    emit refreshed();
    if (AfterRefresh) AfterRefresh(this);
}

DataRecord *TDataSet::currentRecord() const
{
    if (d->m_cursor < 0 || d->m_cursor >= d->rows.viewSize()) return nullptr;
    return d->rows.shown(d->m_cursor);
}

// The one place that decides which record field access means. In an edit or an insert it is the
// buffer, so changes stay out of the listed record; an inactive dataset gives null.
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
    // Marked valid before anything is computed, so that reading another calculated field meanwhile
    // does not start the calculation again.
    record->calcValid = true;
    if (d->m_calcCount == 0) return;
    // The state and the target are saved and put back on both ways out, as a calculation can begin
    // while the dataset is editing or already calculating another record.
    const State saved = d->m_state;
    DataRecord *savedTarget = d->m_calcTarget;
    d->m_state = State::dsCalcFields;
    d->m_calcTarget = record;
    try {
        for (const auto &f : d->m_fields) {
            // A lookup whose dataset is missing or closed is passed over and its value stays null,
            // as it does when any part of its key is null. OnCalcFields runs after the lookups and
            // can read their results.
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
    // The list holds weak pointers, so it keeps no record alive. With 4097 entries the oldest
    // record loses its values and its valid flag, and recordValue() computes them again when next
    // asked.
    d->m_calcKept.push_back(record->self.ptr);
    while (d->m_calcKept.size() > kKeepCalculated) {
        // A record can be listed more than once; the one just computed is spared here, as its
        // caller is about to read the values.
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
    // Calculated values are computed on the first read, not when rows arrive. During a calculation
    // the values are returned as they stand, which stops one record's calculation from starting
    // another.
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
    // Calculated and lookup fields can be written only during a calculation, straight into its
    // target; data fields only in an edit or an insert, and not from within a calculation.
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
    // OnValidate has to see the new value through the field, so the value is stored first and the
    // old one put back if the handler throws. In that case neither the modified flag nor OnChange
    // is reached.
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
    // Cleared before OnChange, so that a handler reading a calculated field gets it computed from
    // the new value.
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
    if (d->window.windowed() && d->window.base() > 0) holdRow(0);
    // Row 0 of the order lies at -base among the rows held. The clamp gives the first held row
    // should the base still be above 0.
    d->m_cursor =
        d->rows.viewEmpty() ? -1 : std::clamp(-d->window.base(), 0, d->rows.viewSize() - 1);
    trimWindow();
    d->m_bof = true;
    d->m_eof = d->rows.viewEmpty();
    afterScroll();
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    if (d->window.windowed()) {
        // The last packet, by the order reversed, when the rows held may be let go.
        if (BeforeScroll) BeforeScroll(this);
        if (windowMoves() && (d->m_moreRows || d->window.heldTo() < d->window.serverCount()))
            jumpTo(0, true);
        // Reads whatever the jump left, or every remaining packet when the window could not move;
        // the loop also ends if the dataset gets closed meanwhile.
        while (d->m_moreRows && Active())
            FetchMore();
    } else {
        FetchAll();
        if (BeforeScroll) BeforeScroll(this);
    }
    // An empty view gives -1, the mark for no current record.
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
    if (d->window.windowed()) {
        // Rows counted over every row of the order: the packet there is read, and those far
        // from it go.
        int from = d->window.base() + std::max(d->m_cursor, 0);
        if (BeforeScroll) BeforeScroll(this);
        // Rows others put before the held ones meanwhile move the record further down.
        from += holdRow(std::clamp(from + distance, 0, std::max(0, RecordCount() - 1)));
        // Turns the row aimed at into a place among the rows held. From base 100 and cursor 5,
        // `from` is 105; moving by 200 with the base now at 300 gives target 5, and `moved` is 300
        // + 5 - 105 = 200.
        const int target =
            std::clamp(from + distance - d->window.base(), 0, d->rows.viewSize() - 1);
        const int moved = d->window.base() + target - from;
        d->m_cursor = target;
        trimWindow();
        d->m_eof = distance > 0 && moved < distance;
        d->m_bof = distance < 0 && moved > distance;
        if (moved != 0 || distance == 0) afterScroll();
        return moved;
    }
    // Asks for a count, hence the 1: cursor 4 moved by 3 ends at index 7 and needs 8 rows.
    if (distance > 0) fetchUntil(d->m_cursor + distance + 1);
    if (BeforeScroll) BeforeScroll(this);
    const int target = std::clamp(d->m_cursor + distance, 0, d->rows.viewSize() - 1);
    const int moved = target - d->m_cursor;
    d->m_cursor = target;
    // Eof and Bof mean that the move fell short, not that the cursor is on an end row. Next() onto
    // the last row leaves Eof false; one more moves 0 of 1 and sets it, without a scroll notice. A
    // loop that runs until Eof depends on this to handle the last row.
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
    // An insert under way counts as a row, even with nothing else in the view.
    return d->rows.viewEmpty() && d->m_state != State::dsInsert;
}

int TDataSet::RecordCount() const
{
    if (!d->window.windowed()) return d->rows.viewSize();
    // Unlike rowCount(), this settles the count before answering, and it leaves out the row being
    // inserted.
    settleCount();
    return d->window.records(d->rows.viewSize());
}

int TDataSet::RecNo() const
{
    if (d->m_state == State::dsInsert) return 0;
    // Record numbers start at 1 over the whole order: base 200 and cursor 4 give 205. Zero stands
    // for no record, or for one being inserted.
    return d->m_cursor < 0 ? 0 : d->window.base() + d->m_cursor + 1;
}

void TDataSet::setRecNo(int recNo)
{
    checkActive();
    // Rows still on the server count: a record number past those read reads on to it (a
    // window reads the packet there).
    holdRow(recNo - 1);
    // A post may move records: the one aimed at is the one at recNo when asked.
    const int row =
        std::clamp(recNo - 1 - d->window.base(), 0, std::max(0, d->rows.viewSize() - 1));
    const DataRecord *target = d->rows.viewEmpty() ? nullptr : d->rows.shown(row);
    CheckBrowseMode();
    // Goes by the record, not the row number, since its row may have changed. With no record to
    // aim at, MoveBy(0) still settles the end flags and, when rows exist, sends the scroll
    // notices.
    if (target)
        moveToRecord(target);
    else
        MoveBy(0);
}

int TDataSet::rowCount() const
{
    // Views never wait for the server's count: until it comes they see the rows read.
    const int records =
        d->window.windowed() ? d->window.records(d->rows.viewSize()) : d->rows.viewSize();
    return records + (d->m_insertRow >= 0 ? 1 : 0);
}

int TDataSet::currentRow() const
{
    const int held = d->m_insertRow >= 0 ? d->m_insertRow : d->m_cursor;
    return held < 0 ? -1 : held + d->window.base();
}

void TDataSet::moveToRecord(const DataRecord *target)
{
    if (!target) return;
    int at = d->m_cursor;
    // The view is searched only when the target is not already current. A record no longer in the
    // view gives -1 and the cursor stays put.
    if (currentRecord() != target) at = d->rows.rowOf(target);
    if (at >= 0) MoveBy(at - d->m_cursor);
}

void TDataSet::setCurrentRow(int row)
{
    checkActive();
    if (row == currentRow()) return;
    if (const int inserting = insertingRow(); inserting >= 0) {
        if (row == inserting) return;
        // Views count the row being inserted, records do not. With the insert at row 3, view row 5
        // is record row 4.
        if (row > inserting) --row;
    }
    if (row < 0 || row >= RecordCount()) return;
    // The rows wanted are brought in before the base is subtracted, because reading them can
    // change the base; a row still not held afterwards is ignored.
    holdRow(row);
    row -= d->window.base();
    if (row < 0 || row >= d->rows.viewSize()) return;
    const DataRecord *target = d->rows.shown(row);
    CheckBrowseMode();
    moveToRecord(target);
}

QVariant TDataSet::rowValue(int row, const TField *field)
{
    if (const int inserting = insertingRow(); inserting >= 0) {
        if (row == inserting) return fieldValue(field);
        if (row > inserting) --row;
    }
    return valueAt(row, field);
}

QVariant TDataSet::valueAt(int row, const TField *field)
{
    const int held = row - d->window.base();
    if (held < 0 || held >= d->rows.viewSize()) {
        // A row a view shows away from the held ones.
        DataRecord *away = d->window.windowed() && row >= 0 ? viewRecord(row) : nullptr;
        return away ? recordValue(away, field) : QVariant();
    }
    // The row being edited shows the buffer's values, so a view follows the edit before it is
    // posted.
    if (held == d->m_cursor && (d->m_state == State::dsEdit)) return fieldValue(field);
    return recordValue(d->rows.shown(held), field);
}

void TDataSet::invalidateCalcFields()
{
    // Only the flags are cleared; each record is computed again when a view or a caller next reads
    // it. The edit buffer is a separate record and needs its own reset.
    for (auto &r : d->rows.records())
        r->calcValid = false;
    if (d->m_editBuffer) d->m_editBuffer->calcValid = false;
    if (notifying() && rowCount() > 0) emit rowsChanged(0, rowCount() - 1);
    notifyData(nullptr);
}

} // namespace vxl
