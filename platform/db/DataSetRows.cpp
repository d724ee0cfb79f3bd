// TDataSet: rows read from the provider in packets, the rest in slices while the program waits
// for input, and the rows of a closed query freed the same way.
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>

namespace vxl
{

namespace
{
const QEvent::Type kFetchSlice = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kReleaseSlice = QEvent::Type(QEvent::registerEventType());
} // namespace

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
    std::vector<RecordPtr> first = makeRecords(packet.rows, converted);
    takeKeys(first, packet);
    d->rows.assign(std::move(first));
    d->m_nextPacket = 0;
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
    if (d->window.windowed()) {
        // The rows were counted already; those past the count join the end of the views.
        const int count = int(records.size());
        const int firstPos = d->rows.size();
        const int beyond = d->window.heldTo() + count - d->window.serverCount();
        if (beyond > 0) setServerCount(d->window.serverCount() + beyond);
        d->window.appended(records);
        d->rows.append(std::move(records), std::vector<char>(size_t(count), 1));
        if (d->m_insertAt >= firstPos) d->m_insertAt += count;
        if (d->m_cursor < 0 && !d->rows.viewEmpty()) d->m_cursor = 0;
        return;
    }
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
    if (d->m_serverOrdered) {
        // Each packet of the server's order may cost it a pass over the rows: those read on to
        // a record (a search, a post, the record kept) come in packets twice as large each time.
        count = std::max(count, d->m_nextPacket);
        d->m_nextPacket = std::min(count * 2, 1 << 24);
    }
    int n = 0;
    if (d->window.windowed()) {
        // A window whose read no longer goes on after its last row reads next to that row.
        WindowReader reader(*this);
        RowWindow::Rows more = d->window.readOn(reader, count);
        d->m_moreRows = !more.eof;
        n = int(more.records.size());
        appendRecords(std::move(more.records));
        if (more.eof) setServerCount(d->window.heldTo());
    } else {
        TDataPacket more = fetchNextRows(count);
        d->m_moreRows = !more.eof;
        n = int(more.rows.size());
        appendRecords(makeRecords(more.rows));
    }
    if (n > 0 && d->m_eof && !d->rows.viewEmpty() && d->m_cursor < d->rows.viewSize() - 1)
        d->m_eof = false;
    return n;
}

void TDataSet::FetchAll(const std::function<void(int)> &progress)
{
    endWindow(progress);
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
    if (!d->m_moreRows || !FetchOnDemand || d->m_fetchScheduled || d->m_serverOrdered ||
        d->window.windowed())
        return;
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

} // namespace vxl
