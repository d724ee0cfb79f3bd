// TDataSet: edits, inserts, posts, deletes and batches of them, and the change log they leave.
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

#include <algorithm>

namespace vxl
{

// Until endBatch, Post and Delete only set a flag instead of emitting posted or deleted for each
// row. Calling this again inside an open batch forgets the records collected so far, so dropBatch
// could no longer take them out.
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
    // The flags are copied and the batch is closed before any signal goes out, so a slot that
    // posts, deletes or opens a batch of its own finds a clean state that nothing overwrites
    // afterwards.
    const bool posts = d->m_batchPosted, deletes = d->m_batchDeleted;
    d->m_batchPosted = d->m_batchDeleted = false;
    if (posts) emit posted();
    if (deletes) emit deleted();
}

// Takes out only the records the batch inserted, the last one first. Edits and deletes made in the
// batch stay as they are, and neither posted nor deleted is emitted.
void TDataSet::dropBatch()
{
    if (!d->m_batch) return;
    // An insert still open shows as a row that is not in the store; cancelling it first makes the
    // row numbers used below agree with the store.
    Cancel();
    std::vector<RecordPtr> records;
    records.swap(d->m_batchRecords);
    d->m_batch = d->m_batchPosted = d->m_batchDeleted = false;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        DataRecord *r = it->get();
        if (!r->listed || r->status != DataRecord::Inserted || r->sent) continue;
        // A batch's records were appended last: looked for from the end, a batch of many rows
        // is taken out in time linear in its size.
        const std::vector<RecordPtr> &held = d->rows.records();
        const auto found = std::find_if(held.rbegin(), held.rend(),
                                        [r](const RecordPtr &p) { return p.get() == r; });
        if (found == held.rend()) continue;
        // Turns the reverse iterator into a forward position: with 10 records and the match on the
        // last one, held.rend() - found is 10 and pos is 9.
        const int pos = int(held.rend() - found) - 1;
        // A negative row means the filter hides the record: the row signals are skipped, but the
        // record is still taken out and recordChanged still emitted.
        const int row = d->rows.rowAtPosition(pos);
        const bool notify = row >= 0 && notifying();
        if (notify) emit rowsAboutToBeRemoved(row + d->window.base(), row + d->window.base());
        takeRecord(pos);
        // Removing a row above the cursor shifts the cursor's record up by one: cursor 5 with row
        // 3 removed becomes 4. A cursor on the removed row itself is only clamped after the loop.
        if (row >= 0 && d->m_cursor > row) --d->m_cursor;
        if (notify) emit rowsRemoved(row + d->window.base(), row + d->window.base());
        emit recordChanged(r->values, QVector<QVariant>());
    }
    d->m_cursor = d->rows.viewEmpty() ? -1 : std::clamp(d->m_cursor, 0, d->rows.viewSize() - 1);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    notifyState();
    notifyData(nullptr);
}

// The counterpart of putRecord. The record is untracked first, because ptrAt(pos) finds it only
// while it is still in its place.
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

// The id returned is what removeUpdateRecordHook takes. Ids count upwards and are not given out
// again after a removal.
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
    // The hooks run from a copy, so one may add or remove hooks while it runs; a hook removed that
    // way still gets its call this time.
    const auto hooks = d->m_updateHooks;
    for (const auto &h : hooks)
        h.second();
}

// Leaves edit or insert state by posting if anything was changed, otherwise by cancelling. If Post
// throws, for example on an empty required field, the exception reaches the caller and the
// operation that needed browse state does not go on.
void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (d->m_state == State::dsEdit || d->m_state == State::dsInsert) {
        // The hooks run before m_modified is read, so that a value they write into the buffer now
        // counts as a change and is posted rather than cancelled.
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
    // With no visible row there is nothing to edit, so the call becomes an insertion, with the
    // insert events instead of BeforeEdit and AfterEdit.
    if (d->rows.viewEmpty()) {
        Insert();
        return;
    }
    if (BeforeEdit) BeforeEdit(this);
    DataRecord *cur = currentRecord();
    // Changes go to a copy while the listed record keeps its values: Cancel only has to drop the
    // copy, and Post can compare both to see what changed and whether the row must move.
    d->m_editBuffer = DataRecord::make(*cur);
    d->m_modified = false;
    setState(State::dsEdit);
    if (AfterEdit) AfterEdit(this);
}

// Shows a new row at once although its record lives only in m_editBuffer: it enters the store when
// Post calls putRecord. Until then m_insertRow stands for its row in the view and m_insertAt for
// its place among all records.
void TDataSet::beginInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    // The end must be the real end: a window reads the last packet.
    if ((append || d->rows.viewEmpty()) && d->window.windowed()) {
        if (windowMoves() && (d->m_moreRows || d->window.heldTo() < d->window.serverCount()))
            jumpTo(0, true);
        while (d->m_moreRows && Active())
            FetchMore();
        if (append) d->m_cursor = d->rows.viewSize() - 1;
    } else if (append || d->rows.viewEmpty()) {
        FetchAll();
    }
    if (BeforeInsert) BeforeInsert(this);
    RecordPtr rec = DataRecord::make();
    rec->values.resize(d->m_dataCount);
    rec->calc.resize(d->m_calcCount);
    rec->status = DataRecord::Inserted;
    const bool atEnd = append || !currentRecord();
    // Position and row differ when a filter hides records. With two hidden records ahead of view
    // row 3, m_insertAt is 5 while m_insertRow is 3.
    d->m_insertAt = atEnd ? d->rows.size() : d->rows.positionOf(d->m_cursor);
    const int row = atEnd ? d->rows.viewSize() : d->m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeInserted(row + d->window.base(), row + d->window.base());
    // Buffer, state and row change between the two signals, because a listening Qt model must hear
    // of an insertion before it takes effect and again once it has.
    d->m_editBuffer = rec;
    d->m_state = State::dsInsert;
    d->m_insertRow = row;
    d->m_modified = false;
    if (notify) emit rowsInserted(row + d->window.base(), row + d->window.base());
    try {
        // Runs with insert state already set, so the handler can fill in defaults through the
        // fields. If it throws, the provisional row is withdrawn with its own pair of signals and
        // the state returns to browse.
        if (OnNewRecord) OnNewRecord(this);
    } catch (...) {
        if (notify) emit rowsAboutToBeRemoved(row + d->window.base(), row + d->window.base());
        d->m_editBuffer.reset();
        d->m_state = State::dsBrowse;
        d->m_insertRow = -1;
        if (notify) emit rowsRemoved(row + d->window.base(), row + d->window.base());
        throw;
    }
    // Defaults written by OnNewRecord do not count as changes, so CheckBrowseMode drops an insert
    // that was never touched instead of posting it.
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

// Works out the record's new position and row first, then announces the change, alters the store,
// leaves edit state and completes the announcement. An exception from the required check or from
// BeforePost leaves the buffer and the state untouched, so the user can correct the row and post
// again.
void TDataSet::Post()
{
    checkActive();
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert) return;
    UpdateRecord();
    // The check comes after UpdateRecord and before BeforePost, so the hooks can still supply a
    // required value but BeforePost is too late to do so. Calculated fields are not checked.
    for (const auto &f : d->m_fields)
        if (f->FieldKind() == TFieldKind::fkData && f->Required() &&
            isNullValue(d->m_editBuffer->values.at(f->m_index)))
            throw EDatabaseError(msg::fieldRequired().arg(f->DisplayLabel()));
    if (BeforePost) BeforePost(this);
    // This shared pointer keeps the record alive after m_editBuffer is reset further down.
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
    // In the server's order, a record that sorts after every row read so far has its place
    // among those to come.
    while (d->m_serverOrdered && d->m_moreRows && !d->rows.empty() &&
           compareInOrder(sort, rec.get(), d->rows.at(d->rows.size() - 1)) >= 0 &&
           FetchMore() > 0) {
    }
    if (inserted) {
        rec->seq = d->changes.nextSeq();
        rec->calcValid = false;
        from = d->m_insertRow;
        // A record that sorts after every row read so far has its place among those to come.
        while (!d->order.active() && !sort.isEmpty() && d->m_moreRows && !d->rows.empty() &&
               compareBySort(sort, rec.get(), d->rows.at(d->rows.size() - 1)) >= 0 &&
               FetchMore() > 0)
            from = d->m_insertRow;
        // Without any order the record goes where the insertion began, clamped to the present size
        // of the store; with one, the sort decides and m_insertAt is ignored.
        pos = !ordered ? std::clamp(d->m_insertAt, 0, d->rows.size())
                       : d->rows.sortedPosition(order, rec.get(), -1);
        target = rec;
        if (d->order.active()) {
            // Under the user's order the record's place in the query's order is not settled. The
            // mark and a fresh ordinal leave that to the moment the query's order is restored.
            rec->unplaced = true;
            rec->ordinal = d->rows.takeOrdinal();
        }
    } else {
        from = d->m_cursor;
        skip = d->rows.positionOf(d->m_cursor);
        target = d->rows.ptrAt(skip);
        rec->calcValid = false;
        // A record whose sort key is unchanged keeps its place among equal ones. Otherwise the
        // position is counted as if it were already taken out: with keys 10, 20, 30 and 10 changed
        // to 25, skip is 0 and pos is 1, giving 20, 25, 30.
        pos = ordered && order(target.get(), rec.get()) != 0
                  ? d->rows.sortedPosition(order, rec.get(), skip)
                  : skip;
        if (d->order.active() && !sort.isEmpty() &&
            compareBySort(sort, target.get(), rec.get()) != 0)
            target->unplaced = true;
    }
    // The filter is tried on the edited values. A record that no longer passes stays in the store
    // and in the change log, but loses its row.
    const bool visible = passesFilter(rec.get());
    if (visible) to = d->rows.rowForPosition(pos, skip);
    const bool moves = inserted || pos != skip;
    // A posted insert is never announced as a new row, since beginInsert has already shown it: it
    // can only move, change in place or vanish behind the filter.
    if (notify) {
        if (to < 0)
            emit rowsAboutToBeRemoved(from + d->window.base(), from + d->window.base());
        else if (to != from)
            emit rowAboutToBeMoved(from + d->window.base(), to + d->window.base());
    }
    QVector<QVariant> before;
    if (!inserted) {
        DataRecord *cur = target.get();
        before = cur->values;
        bool changed = false;
        // The type is compared as well as the value, so a change of type alone is stored too. If
        // nothing differs, the record is not logged as modified.
        for (int i = 0; i < d->m_dataCount && !changed; ++i)
            changed = !sameValue(cur->values.at(i), rec->values.at(i)) ||
                      cur->values.at(i).typeId() != rec->values.at(i).typeId();
        if (changed) {
            d->rows.touch();
            // The values are copied into the listed record rather than replacing it, so that
            // pointers to it held elsewhere remain good.
            cur->values = rec->values;
            d->changes.modified(target);
        }
        cur->calcValid = false;
    }
    if (moves) {
        // The old entry must leave before the new one goes in, because pos was computed without
        // it.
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
            emit rowsRemoved(from + d->window.base(), from + d->window.base());
        else if (to != from)
            emit rowMoved(from + d->window.base(), to + d->window.base());
        else
            emit rowsChanged(to + d->window.base(), to + d->window.base());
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

// Drops the buffer; the listed record was never altered, so nothing has to be restored. An insert
// loses its provisional row, while an edit only has its row repainted.
void TDataSet::Cancel()
{
    if (d->m_state != State::dsEdit && d->m_state != State::dsInsert) return;
    if (BeforeCancel) BeforeCancel(this);
    const bool notify = notifying();
    const int row = d->m_insertRow >= 0 ? d->m_insertRow : d->m_cursor;
    const bool inserted = d->m_state == State::dsInsert;
    if (notify && inserted)
        emit rowsAboutToBeRemoved(row + d->window.base(), row + d->window.base());
    d->m_editBuffer.reset();
    d->m_state = State::dsBrowse;
    d->m_insertRow = -1;
    d->m_modified = false;
    if (notify) {
        if (inserted)
            emit rowsRemoved(row + d->window.base(), row + d->window.base());
        else if (row >= 0)
            emit rowsChanged(row + d->window.base(), row + d->window.base());
    }
    notifyState();
    notifyData(nullptr);
    if (AfterCancel) AfterCancel(this);
}

void TDataSet::Delete()
{
    checkActive();
    // A record being inserted is not in the store yet, so deleting it is a plain Cancel, without
    // delete events or an entry in the change log.
    if (d->m_state == State::dsInsert) {
        Cancel();
        return;
    }
    if (d->rows.viewEmpty()) throw EDatabaseError(msg::dataSetEmpty().arg(Name()));
    if (BeforeDelete) BeforeDelete(this);
    // The open edit is discarded without cancel events, and only after BeforeDelete, so a handler
    // that throws leaves the edit open.
    if (d->m_state == State::dsEdit) {
        d->m_editBuffer.reset();
        d->m_state = State::dsBrowse;
        d->m_modified = false;
    }
    const int pos = d->rows.positionOf(d->m_cursor);
    // Holding the shared pointer keeps the values available for recordChanged after the record has
    // left the store.
    RecordPtr rec = d->rows.ptrAt(pos);
    d->changes.deleted(rec);

    const int row = d->m_cursor;
    const bool notify = notifying();
    if (notify) emit rowsAboutToBeRemoved(row + d->window.base(), row + d->window.base());
    takeRecord(pos);
    // The cursor falls on the row that followed, or on the new last one: deleting row 4 of 5
    // leaves it on 3, and deleting the only row gives -1.
    d->m_cursor = d->rows.viewEmpty() ? -1 : std::min(row, d->rows.viewSize() - 1);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    if (notify) emit rowsRemoved(row + d->window.base(), row + d->window.base());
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

int TDataSet::ChangeCount() const
{
    return d->changes.count();
}

// Field descriptions and column indexes are appended together, so item i of delta.fields describes
// the value at columns[i]. Calculated fields are left out of both.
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
    applyWindowCount();
    d->changes.commitSent(d->m_dataCount);
    notifyState();
}

void TDataSet::dropSentChangeLog()
{
    d->changes.dropSent();
}

void TDataSet::MergeChangeLog()
{
    applyWindowCount();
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
    // Deleted records are no longer in the store, so they are fetched from the change log before
    // it is cleared. They are appended at the end, and sortRecords then puts them in place.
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

// Settles one pending change against the server's present row, given by lower-case field name; an
// empty hash means the row is gone. Whatever survives is then based on the server's values, and
// the order and the view are rebuilt.
void TDataSet::resolveChange(int index, Resolution how, const QHash<QString, QVariant> &server)
{
    checkActive();
    CheckBrowseMode();
    bool isDelete = false;
    const RecordPtr rec = d->changes.entryRecord(index, &isDelete);
    if (!rec) throw EDatabaseError(QStringLiteral("No hay tal cambio pendiente."));
    const bool gone = server.isEmpty();
    // Starting from the original values means that a column missing from the server's answer
    // counts as unchanged there.
    QVector<QVariant> theirs = rec->original;
    for (const auto &f : d->m_fields)
        if (f->FieldKind() == TFieldKind::fkData && server.contains(f->FieldName().toLower()))
            theirs[f->m_index] = server.value(f->FieldName().toLower());
    DataRecord *keep = currentRecord();
    std::vector<RecordPtr> &records = d->rows.records();
    d->changes.untrack(rec);
    if (isDelete) {
        if (gone || how == Resolution::TakeTheirs) {
            d->changes.forgetDeleted(rec.get());
            if (!gone) {
                // Their row comes back among mine, as they left it.
                rec->values = rec->original = theirs;
                rec->status = DataRecord::Unmodified;
                rec->seq = 0;
                rec->listed = true;
                records.push_back(rec);
            }
        } else {
            // My delete stands, but its original values become the server's present ones.
            rec->original = theirs;
        }
    } else if (how == Resolution::TakeTheirs) {
        if (gone) {
            records.erase(std::remove(records.begin(), records.end(), rec), records.end());
            rec->listed = false;
            // The record has just left the store, so the rebuilt view must not look for it to
            // place the cursor.
            if (keep == rec.get()) keep = nullptr;
        } else {
            rec->values = rec->original = theirs;
            rec->status = DataRecord::Unmodified;
            rec->seq = 0;
        }
    } else if (gone) {
        if (how != Resolution::InsertAgain)
            throw EDatabaseError(QStringLiteral("El registro ya no existe en el servidor."));
        // With no server row behind it, the record becomes an insertion with empty original
        // values.
        rec->original = QVector<QVariant>(rec->values.size());
        rec->status = DataRecord::Inserted;
    } else if (how == Resolution::InsertAgain) {
        throw EDatabaseError(QStringLiteral("El registro existe todavía en el servidor."));
    } else {
        if (how == Resolution::Merge)
            for (int i = 0; i < d->m_dataCount; ++i)
                if (sameValue(rec->values.value(i), rec->original.value(i)))
                    rec->values[i] = theirs.value(i);
        rec->original = theirs;
        bool same = true;
        for (int i = 0; i < d->m_dataCount && same; ++i)
            same = sameValue(rec->values.value(i), rec->original.value(i));
        // Once the values equal the server's there is nothing left to send, so the record stops
        // counting as modified.
        if (same) {
            rec->status = DataRecord::Unmodified;
            rec->seq = 0;
        }
    }
    d->changes.track(rec);
    rec->calcValid = false;
    d->rows.touch();
    sortRecords();
    rebuildView(keep);
    d->m_eof = d->rows.viewEmpty();
    d->m_bof = d->m_cursor <= 0;
    notifyState();
    notifyLayout();
    notifyData(nullptr);
}

} // namespace vxl
