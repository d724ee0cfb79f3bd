// TDataSet: the row window (MaxRecords) over RowWindow: reading packets where the cursor or a
// view goes, letting those far from both go, and telling views of the rows that come and go.
#include "platform/rtl/RtlConsts.h"
#include "DataSetPrivate.h"

#include <algorithm>

namespace vxl
{

namespace
{
bool always(DataRecord *)
{
    return true;
}
} // namespace

int TDataSet::MaxRecords() const
{
    return d->window.maxRecords();
}

void TDataSet::setMaxRecords(int count)
{
    d->window.setMaxRecords(count);
}

bool TDataSet::Windowed() const
{
    return d->window.windowed();
}

bool TDataSet::RecordCountKnown() const
{
    return !d->m_counting;
}

int TDataSet::HeldRecords() const
{
    return d->rows.size() + d->window.awayHeld();
}

TDataPacket TDataSet::fetchRowsAt(int, int, bool)
{
    return TDataPacket();
}

TDataPacket TDataSet::fetchLastRows(int)
{
    return TDataPacket();
}

TDataPacket TDataSet::fetchRowsAfter(const QVector<QVariant> &, int)
{
    return TDataPacket();
}

TDataPacket TDataSet::fetchRowsBefore(const QVector<QVariant> &, int)
{
    return TDataPacket();
}

TDataPacket TDataSet::fetchPassRows(int, int, int &cursor)
{
    cursor = 0;
    return TDataPacket();
}

TDataPacket TDataSet::fetchPassNext(int, int)
{
    return TDataPacket();
}

std::vector<RecordPtr> TDataSet::windowRecords(TDataPacket &packet)
{
    std::vector<RecordPtr> records = makeRecords(packet.rows);
    takeKeys(records, packet);
    return records;
}

void TDataSet::takeKeys(const std::vector<RecordPtr> &records, TDataPacket &packet)
{
    // Each row's keys, by which the rows next to it are read again.
    const QVector<QVariant> keys = std::move(packet.keys);
    const int k = packet.keyCount;
    if (k <= 0 || keys.size() != qsizetype(records.size()) * k) return;
    for (size_t i = 0; i < records.size(); ++i)
        records[i]->keys = keys.mid(qsizetype(i) * k, k);
}

QFuture<TDataPacket> TDataSet::CountApart() const
{
    return d->m_countApart;
}

void TDataSet::startWindow()
{
    d->m_counting.reset();
    d->m_countApart = QFuture<TDataPacket>();
    d->window.setPacket(d->m_packetRecords);
    d->window.begin(d->rows.records(), d->m_moreRows);
    // Every row stays where a filter or an order of the client's needs them all.
    if (d->window.maxRecords() <= 0 || d->m_packetRecords <= 0 || !d->m_moreRows || d->m_filtered ||
        (d->order.active() && !d->m_serverOrdered)) {
        // The keys only a window reads by.
        for (const RecordPtr &r : d->rows.records())
            r->keys = QVector<QVariant>();
        return;
    }
    QFuture<TDataPacket> apart = countRowsApart();
    if (apart.isValid()) {
        d->m_countApart = apart;
        d->window.open();
        d->m_counting = std::make_unique<QFutureWatcher<TDataPacket>>();
        connect(d->m_counting.get(), &QFutureWatcherBase::finished, this, [this] {
            try {
                settleCount();
            } catch (...) {
                // The count is read again where it is needed.
            }
            // Those who show the count hear of it, even when it adds no row to the views.
            notifyData(nullptr);
        });
        d->m_counting->setFuture(apart);
        try {
            sampleKeysApart();
        } catch (...) {
            // Without a sample the jumps skip from the first row.
        }
        return;
    }
    const int count = countRows();
    if (count < 0) return;
    d->window.open();
    d->window.setServerCount(count);
}

void TDataSet::settleCount() const
{
    if (!d->m_counting) return;
    auto *self = const_cast<TDataSet *>(this);
    const QFuture<TDataPacket> apart = d->m_counting->future();
    d->m_counting.reset();
    int count = -1;
    try {
        bool ok = false;
        count = apart.result().rows.value(0).value(0).toInt(&ok);
        if (!ok) count = -1;
    } catch (...) {
        count = -1;
    }
    // A count that failed apart is asked for here, where its error can be told.
    if (count < 0) count = self->countRows();
    self->takeCount(count);
}

void TDataSet::takeCount(int count)
{
    if (count < 0 || !d->window.windowed()) return;
    // Rows read meanwhile past the count (others inserted them) stay counted.
    setServerCount(count);
}

bool TDataSet::windowMoves() const
{
    return d->window.windowed() && d->m_state == State::dsBrowse && d->changes.count() == 0 &&
           !d->changes.hasSent() && !d->m_batch && d->m_insertRow < 0;
}

void TDataSet::setServerCount(int count)
{
    // Rows counted after the held ones that the server no longer has, or rows it has more
    // than counted: views hear of them at the end.
    count = std::max(count, d->window.heldTo());
    const int before = rowCount();
    const int after = before + (count - d->window.serverCount());
    const bool notify = after != before && notifying();
    if (after > before) {
        if (notify) emit rowsAboutToBeInserted(before, after - 1);
        d->window.setServerCount(count);
        if (notify) emit rowsInserted(before, after - 1);
    } else if (after < before) {
        if (notify) emit rowsAboutToBeRemoved(after, before - 1);
        d->window.setServerCount(count);
        if (notify) emit rowsRemoved(after, before - 1);
    }
}

void TDataSet::applyWindowCount()
{
    // The server takes the changes: the rows held are the server's now. A row inserted or
    // changed may now sort past an edge of the held rows, whose keys no longer say where they
    // end; a changed row's own keys are those of its values before.
    if (!d->window.windowed()) return;
    bool edgesKept = true;
    for (const RecordPtr &r : d->rows.records())
        if (r->status != DataRecord::Unmodified || r->sent) {
            r->keys = QVector<QVariant>();
            edgesKept = false;
        }
    d->window.applied(d->rows.viewSize(), edgesKept);
}

void TDataSet::jumpTo(int row, bool toEnd)
{
    WindowReader reader(*this);
    RowWindow::Jump jump = d->window.jump(reader, row, toEnd);
    {
        // The rows held go before the new ones are shown.
        std::vector<RecordPtr> gone = d->rows.takeAll();
    }
    const int got = int(jump.records.size());
    d->rows.assign(std::move(jump.records));
    d->rows.rebuildView(always);
    d->m_moreRows = jump.more;
    setServerCount(jump.count);
    d->m_cursor =
        d->rows.viewEmpty() ? -1 : std::clamp(row - d->window.base(), 0, std::max(got - 1, 0));
}

void TDataSet::holdPacket(TDataPacket &read, int offset, bool toEnd)
{
    // The rows held become those of `read`, the packet `offset` rows into the order (or,
    // `toEnd`, its last rows); the cursor is the caller's to place.
    WindowReader reader(*this);
    RowWindow::Jump jump = d->window.hold(reader.rows(std::move(read)), offset, toEnd);
    {
        // The rows held go before the new ones are shown.
        std::vector<RecordPtr> gone = d->rows.takeAll();
    }
    d->rows.assign(std::move(jump.records));
    d->rows.rebuildView(always);
    d->m_moreRows = jump.more;
    setServerCount(jump.count);
}

int TDataSet::prependRows(int from)
{
    WindowReader reader(*this);
    int shifted = 0;
    for (;;) {
        // A read of its own: the server's read after the last held row stays where it is.
        RowWindow::Prepend read = d->window.readBefore(reader, from);
        const int got = int(read.records.size());
        if (got == 0 && read.shift == 0) break;
        // Rows others put before the held ones, or took away there, come or go at the top.
        const int shift = read.shift;
        const bool notify = shift != 0 && notifying();
        if (notify && shift > 0) emit rowsAboutToBeInserted(0, shift - 1);
        if (notify && shift < 0) emit rowsAboutToBeRemoved(0, -shift - 1);
        const double first = d->rows.empty() ? d->rows.nextOrdinal() : d->rows.at(0)->ordinal;
        for (int i = 0; i < got; ++i)
            read.records[size_t(i)]->ordinal = first - (got - i);
        d->window.prepended(read);
        std::vector<RecordPtr> before = std::move(read.records);
        std::vector<RecordPtr> held = d->rows.takeAll();
        before.insert(before.end(), std::make_move_iterator(held.begin()),
                      std::make_move_iterator(held.end()));
        d->rows.assign(std::move(before));
        d->rows.rebuildView(always);
        if (d->m_cursor >= 0) d->m_cursor += got;
        if (d->m_insertRow >= 0) d->m_insertRow += got;
        if (d->m_insertAt >= 0) d->m_insertAt += got;
        if (notify && shift > 0) emit rowsInserted(0, shift - 1);
        if (notify && shift < 0) emit rowsRemoved(0, -shift - 1);
        shifted += shift;
        // From the first row: until no row is left before the held ones.
        if (from > 0 || d->window.base() == 0) break;
    }
    return shifted;
}

void TDataSet::trimWindow()
{
    if (!windowMoves()) return;
    const RowWindow::Trim trim = d->window.trimFor(d->rows.size(), d->m_cursor);
    if (!trim.any()) return;
    std::vector<RecordPtr> all = d->rows.takeAll();
    std::vector<RecordPtr> kept(std::make_move_iterator(all.begin() + trim.front),
                                std::make_move_iterator(all.end() - trim.back));
    all.clear();
    d->window.trimmed(trim, kept);
    d->rows.assign(std::move(kept));
    d->rows.rebuildView(always);
    d->m_cursor -= trim.front;
    d->m_insertAt = -1;
    if (trim.back > 0) {
        // The rows after the held ones are read next to the last of them again when asked.
        closeRows();
        d->m_moreRows = true;
    }
}

int TDataSet::holdRow(int row)
{
    if (!d->window.windowed()) {
        fetchUntil(row + 1);
        return 0;
    }
    const int packet = std::max(d->m_packetRecords, 1);
    row = std::clamp(row, 0, std::max(0, RecordCount() - 1));
    const int base = d->window.base();
    const int end = base + d->rows.viewSize();
    if (row >= base && row < end) return 0;
    const bool moves = windowMoves();
    if (row < base) {
        if (!moves || base - row <= packet) return prependRows(std::min(row, base - packet));
        jumpTo(row);
        return 0;
    }
    if (moves && row - end >= 2 * packet) {
        // The last record (Ctrl+End in a grid) by the order reversed, as Last reads it.
        jumpTo(row, row >= RecordCount() - 1);
        return 0;
    }
    while (d->m_moreRows && row >= d->window.base() + d->rows.viewSize())
        FetchMore(std::max(packet, row - (d->window.base() + d->rows.viewSize()) + 1));
    return 0;
}

void TDataSet::endWindow(const std::function<void(int)> &progress)
{
    if (!d->window.windowed()) return;
    if (d->window.base() > 0) prependRows(0);
    while (d->m_moreRows && Active()) {
        FetchMore(std::max(d->m_packetRecords, 5000));
        if (progress) progress(d->rows.size());
    }
    setServerCount(d->window.heldTo());
    d->window.close();
}

DataRecord *TDataSet::viewRecord(int row)
{
    WindowReader reader(*this);
    return d->window.away(reader, row, d->rows.viewSize());
}

} // namespace vxl
