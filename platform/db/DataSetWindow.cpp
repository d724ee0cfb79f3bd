// TDataSet: the row window (MaxRecords): which rows are held, reading packets where the cursor
// or a view goes and letting those far from both go.
#include "../rtl/RtlConsts.h"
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
    return d->m_maxRecords;
}

void TDataSet::setMaxRecords(int count)
{
    d->m_maxRecords = std::max(0, count);
}

bool TDataSet::Windowed() const
{
    return d->m_windowed;
}

bool TDataSet::RecordCountKnown() const
{
    return !d->m_counting;
}

int TDataSet::HeldRecords() const
{
    int held = d->rows.size();
    for (const auto &packet : d->m_viewPackets)
        held += int(packet.second.size());
    return held;
}

TDataPacket TDataSet::fetchRowsAt(int, int, bool)
{
    return TDataPacket();
}

TDataPacket TDataSet::fetchLastRows(int)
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

void TDataSet::startWindow()
{
    d->m_counting.reset();
    d->m_windowed = false;
    d->m_base = 0;
    d->m_serverHeld = d->rows.size();
    d->m_serverCount = d->rows.size();
    d->m_readsOn = d->m_moreRows;
    d->m_viewPackets.clear();
    // Every row stays where a filter or an order of the client's needs them all.
    if (d->m_maxRecords <= 0 || d->m_packetRecords <= 0 || !d->m_moreRows || d->m_filtered ||
        (d->order.active() && !d->m_serverOrdered))
        return;
    QFuture<TDataPacket> apart = countRowsApart();
    if (apart.isValid()) {
        d->m_windowed = true;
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
    d->m_windowed = true;
    d->m_serverCount = std::max(count, d->rows.size());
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
    if (count < 0 || !d->m_windowed) return;
    // Rows read meanwhile past the count (others inserted them) stay counted.
    setServerCount(std::max(count, d->m_base + d->m_serverHeld));
}

bool TDataSet::windowMoves() const
{
    return d->m_windowed && d->m_state == State::dsBrowse && d->changes.count() == 0 &&
           !d->changes.hasSent() && !d->m_batch && d->m_insertRow < 0;
}

void TDataSet::setServerCount(int count)
{
    // Rows counted after the held ones that the server no longer has, or rows it has more
    // than counted: views hear of them at the end.
    count = std::max(count, d->m_base + d->m_serverHeld);
    const int before = rowCount();
    const int after = before + (count - d->m_serverCount);
    const bool notify = after != before && notifying();
    if (after > before) {
        if (notify) emit rowsAboutToBeInserted(before, after - 1);
        d->m_serverCount = count;
        if (notify) emit rowsInserted(before, after - 1);
    } else if (after < before) {
        if (notify) emit rowsAboutToBeRemoved(after, before - 1);
        d->m_serverCount = count;
        if (notify) emit rowsRemoved(after, before - 1);
    }
}

void TDataSet::applyWindowCount()
{
    // The server took the changes: the rows held are the server's now.
    if (!d->m_windowed) return;
    d->m_serverCount += d->rows.viewSize() - d->m_serverHeld;
    d->m_serverHeld = d->rows.viewSize();
    d->m_viewPackets.clear();
}

void TDataSet::jumpTo(int row, bool toEnd)
{
    const int packet = std::max(d->m_packetRecords, 1);
    closeRows();
    d->m_readsOn = false;
    d->m_viewPackets.clear();
    const int offset = toEnd ? 0 : std::max(0, row - packet / 2);
    TDataPacket read = toEnd ? fetchLastRows(packet) : fetchRowsAt(offset, packet, true);
    const int got = int(read.rows.size());
    if (!toEnd && got == 0 && offset > 0) {
        // Fewer rows than counted: the last of them.
        jumpTo(row, true);
        return;
    }
    holdPacket(read, offset, toEnd);
    d->m_cursor = d->rows.viewEmpty() ? -1 : std::clamp(row - d->m_base, 0, got - 1);
}

// The rows held become those of `read`, the packet `offset` rows into the order (or, `toEnd`,
// its last rows); the cursor is the caller's to place.
void TDataSet::holdPacket(TDataPacket &read, int offset, bool toEnd)
{
    const int packet = std::max(d->m_packetRecords, 1);
    const int got = int(read.rows.size());
    d->m_viewPackets.clear();
    {
        // The rows held go before the new ones are made.
        std::vector<RecordPtr> gone = d->rows.takeAll();
    }
    d->rows.assign(makeRecords(read.rows));
    d->rows.rebuildView(always);
    d->m_serverHeld = got;
    if (toEnd) {
        const int count = got < packet ? got : std::max(d->m_serverCount, got);
        d->m_base = count - got;
        d->m_moreRows = false;
        setServerCount(count);
        d->m_serverCount = count;
    } else {
        d->m_base = offset;
        d->m_moreRows = !read.eof;
        d->m_readsOn = !read.eof;
        setServerCount(read.eof ? offset + got : std::max(d->m_serverCount, offset + got));
    }
}

void TDataSet::prependRows(int from)
{
    from = std::max(0, from);
    if (from >= d->m_base) return;
    // A read of its own: the server's read after the last held row stays where it is.
    TDataPacket read = fetchRowsAt(from, d->m_base - from, false);
    std::vector<RecordPtr> before = makeRecords(read.rows);
    const int got = int(before.size());
    if (got == 0) return;
    const double first = d->rows.empty() ? d->rows.nextOrdinal() : d->rows.at(0)->ordinal;
    for (int i = 0; i < got; ++i)
        before[size_t(i)]->ordinal = first - (got - i);
    std::vector<RecordPtr> held = d->rows.takeAll();
    before.insert(before.end(), std::make_move_iterator(held.begin()),
                  std::make_move_iterator(held.end()));
    d->rows.assign(std::move(before));
    d->rows.rebuildView(always);
    d->m_base = std::max(0, d->m_base - got);
    d->m_serverHeld += got;
    if (d->m_cursor >= 0) d->m_cursor += got;
    if (d->m_insertRow >= 0) d->m_insertRow += got;
    if (d->m_insertAt >= 0) d->m_insertAt += got;
    d->m_viewPackets.clear();
}

void TDataSet::trimWindow()
{
    if (!windowMoves()) return;
    const int limit = std::max(d->m_maxRecords, 2 * std::max(d->m_packetRecords, 1));
    const int held = d->rows.size();
    if (held <= limit) return;
    // The rows kept are those around the current record.
    const int lo = std::clamp(std::max(d->m_cursor, 0) - limit / 2, 0, held - limit);
    const int dropBack = held - lo - limit;
    std::vector<RecordPtr> all = d->rows.takeAll();
    std::vector<RecordPtr> kept(std::make_move_iterator(all.begin() + lo),
                                std::make_move_iterator(all.begin() + lo + limit));
    all.clear();
    d->rows.assign(std::move(kept));
    d->rows.rebuildView(always);
    d->m_base += lo;
    d->m_serverHeld -= lo + dropBack;
    d->m_cursor -= lo;
    d->m_insertAt = -1;
    d->m_viewPackets.clear();
    if (dropBack > 0) {
        // The rows after the held ones are read from their offset again when asked.
        closeRows();
        d->m_readsOn = false;
        d->m_moreRows = true;
    }
}

void TDataSet::holdRow(int row)
{
    if (!d->m_windowed) {
        fetchUntil(row + 1);
        return;
    }
    const int packet = std::max(d->m_packetRecords, 1);
    row = std::clamp(row, 0, std::max(0, RecordCount() - 1));
    const int end = d->m_base + d->rows.viewSize();
    if (row >= d->m_base && row < end) return;
    const bool moves = windowMoves();
    if (row < d->m_base) {
        if (moves && d->m_base - row > packet)
            jumpTo(row);
        else
            prependRows(std::min(row, d->m_base - packet));
        return;
    }
    if (moves && row - end >= 2 * packet) {
        // The last record (Ctrl+End in a grid) by the order reversed, as Last reads it.
        jumpTo(row, row >= RecordCount() - 1);
        return;
    }
    while (d->m_moreRows && row >= d->m_base + d->rows.viewSize())
        FetchMore(std::max(packet, row - (d->m_base + d->rows.viewSize()) + 1));
}

void TDataSet::endWindow(const std::function<void(int)> &progress)
{
    if (!d->m_windowed) return;
    if (d->m_base > 0) prependRows(0);
    while (d->m_moreRows && Active()) {
        FetchMore(std::max(d->m_packetRecords, 5000));
        if (progress) progress(d->rows.size());
    }
    setServerCount(d->m_base + d->m_serverHeld);
    d->m_windowed = false;
    d->m_viewPackets.clear();
}

DataRecord *TDataSet::viewRecord(int row)
{
    // A row away from the held ones, among the server's rows: those before the held ones are
    // where they are, those after them past the rows the held ones cover.
    const int end = d->m_base + d->rows.viewSize();
    const int offset = row < d->m_base ? row : row - end + d->m_base + d->m_serverHeld;
    if (offset < 0 || offset >= d->m_serverCount) return nullptr;
    const int packet = std::max(d->m_packetRecords, 1);
    auto &packets = d->m_viewPackets;
    auto it = std::find_if(packets.begin(), packets.end(), [&](const auto &p) {
        return offset >= p.first && offset < p.first + int(p.second.size());
    });
    if (it == packets.end()) {
        // A packet from a little above the row: a view asks for its rows from the top, so one
        // read covers a screenful, scrolled either way.
        const int start = std::max(0, offset - packet / 4);
        // The last packet (a scrollbar dragged to the end) by the order reversed.
        TDataPacket read = start + packet >= d->m_serverCount
                               ? fetchLastRows(d->m_serverCount - start)
                               : fetchRowsAt(start, packet, false);
        packets.emplace_back(start, makeRecords(read.rows));
        // As many rows as the window holds, at most, the packets used longest ago going.
        const int limit = std::max(d->m_maxRecords, 2 * packet);
        int held = 0;
        for (const auto &p : packets)
            held += int(p.second.size());
        while (packets.size() > 1 && held > limit) {
            held -= int(packets.front().second.size());
            packets.erase(packets.begin());
        }
        it = packets.end() - 1;
    } else if (it != packets.end() - 1) {
        std::rotate(it, it + 1, packets.end());
        it = packets.end() - 1;
    }
    const size_t at = size_t(offset - it->first);
    return at < it->second.size() ? it->second[at].get() : nullptr;
}

} // namespace vxl
