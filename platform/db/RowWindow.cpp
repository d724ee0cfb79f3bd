#include "RowWindow.h"

#include <algorithm>

namespace vxl
{

void RowWindow::setMaxRecords(int count)
{
    m_maxRecords = std::max(0, count);
}

int RowWindow::awayHeld() const
{
    int held = 0;
    for (const auto &packet : m_viewPackets)
        held += int(packet.second.size());
    return held;
}

void RowWindow::reset()
{
    m_windowed = false;
    m_base = m_serverHeld = m_serverCount = 0;
    m_readsOn = false;
    m_headKeys.clear();
    m_tailKeys.clear();
    m_viewPackets.clear();
}

void RowWindow::begin(const std::vector<RecordPtr> &held, bool more)
{
    reset();
    m_serverHeld = m_serverCount = int(held.size());
    m_readsOn = more;
    takeEdges(held);
}

void RowWindow::close()
{
    m_windowed = false;
    m_viewPackets.clear();
}

void RowWindow::takeEdges(const std::vector<RecordPtr> &records)
{
    m_headKeys = records.empty() ? QVector<QVariant>() : records.front()->keys.get();
    m_tailKeys = records.empty() ? QVector<QVariant>() : records.back()->keys.get();
}

RowWindow::Rows RowWindow::readOn(Reader &reader, int count)
{
    Rows read = m_readsOn              ? reader.readNext(count)
                : m_tailKeys.isEmpty() ? reader.readAt(heldTo(), count, true)
                                       : reader.readAfter(m_tailKeys, count);
    m_readsOn = !read.eof;
    return read;
}

void RowWindow::appended(const std::vector<RecordPtr> &records)
{
    if (records.empty()) return;
    if (m_serverHeld == 0) m_headKeys = records.front()->keys.get();
    m_serverHeld += int(records.size());
    m_tailKeys = records.back()->keys.get();
}

RowWindow::Jump RowWindow::jump(Reader &reader, int row, bool toEnd)
{
    reader.stop();
    m_readsOn = false;
    m_viewPackets.clear();
    const int offset = toEnd ? 0 : std::max(0, row - m_packet / 2);
    Rows read = toEnd ? reader.readLast(m_packet) : reader.readAt(offset, m_packet, true);
    // Fewer rows than counted: the last of them.
    if (!toEnd && read.records.empty() && offset > 0) return jump(reader, row, true);
    return hold(std::move(read), offset, toEnd);
}

RowWindow::Jump RowWindow::hold(Rows read, int offset, bool toEnd)
{
    m_readsOn = false;
    m_viewPackets.clear();
    const int got = int(read.records.size());
    Jump out;
    m_serverHeld = got;
    if (toEnd) {
        out.count = got < m_packet ? got : std::max(m_serverCount, got);
        m_base = out.count - got;
    } else {
        m_base = offset;
        out.more = !read.eof;
        m_readsOn = !read.eof;
        out.count = read.eof ? offset + got : std::max(m_serverCount, offset + got);
    }
    takeEdges(read.records);
    out.records = std::move(read.records);
    return out;
}

RowWindow::Prepend RowWindow::readBefore(Reader &reader, int from) const
{
    Prepend out;
    from = std::max(0, from);
    out.base = m_base;
    if (from >= m_base) return out;
    const int want = m_base - from;
    if (m_headKeys.isEmpty()) {
        out.records = reader.readAt(from, want, false).records;
        out.base = std::max(0, m_base - int(out.records.size()));
        return out;
    }
    // One row more than wanted tells whether rows remain before them; from the first row, a
    // packet more, for rows others put there meanwhile.
    const int margin = from == 0 ? m_packet : 1;
    out.records = reader.readBefore(m_headKeys, want + margin).records;
    const int got = int(out.records.size());
    if (got == want + margin) {
        // Rows remain before these: the farthest goes, so that one at least is counted there.
        out.records.erase(out.records.begin());
        out.base = std::max(from, 1);
    } else {
        // The first rows of the order.
        out.base = 0;
    }
    out.shift = out.base + int(out.records.size()) - m_base;
    return out;
}

void RowWindow::prepended(const Prepend &read)
{
    if (read.records.empty() && read.shift == 0) return;
    m_base = read.base;
    m_serverCount += read.shift;
    m_serverHeld += int(read.records.size());
    if (!read.records.empty()) m_headKeys = read.records.front()->keys.get();
    m_viewPackets.clear();
}

RowWindow::Trim RowWindow::trimFor(int held, int cursor) const
{
    const int keep = limit();
    if (held <= keep) return {};
    // The rows kept are those around the current record.
    const int lo = std::clamp(std::max(cursor, 0) - keep / 2, 0, held - keep);
    return {lo, held - lo - keep};
}

void RowWindow::trimmed(const Trim &trim, const std::vector<RecordPtr> &kept)
{
    m_base += trim.front;
    m_serverHeld -= trim.front + trim.back;
    m_viewPackets.clear();
    takeEdges(kept);
    // The rows after the held ones are read next to the last of them again when asked.
    if (trim.back > 0) m_readsOn = false;
}

void RowWindow::applied(int held, bool edgesKept)
{
    if (!m_windowed) return;
    m_serverCount += held - m_serverHeld;
    m_serverHeld = held;
    m_viewPackets.clear();
    if (!edgesKept) {
        m_headKeys.clear();
        m_tailKeys.clear();
    }
}

DataRecord *RowWindow::away(Reader &reader, int row, int held)
{
    // A row away from the held ones, among the server's rows: those before the held ones are
    // where they are, those after them past the rows the held ones cover.
    const int end = m_base + held;
    const int offset = row < m_base ? row : row - end + m_base + m_serverHeld;
    if (offset < 0 || offset >= m_serverCount) return nullptr;
    auto &packets = m_viewPackets;
    auto it = std::find_if(packets.begin(), packets.end(), [&](const auto &p) {
        return offset >= p.first && offset < p.first + int(p.second.size());
    });
    if (it == packets.end()) {
        // A packet from a little above the row: a view asks for its rows from the top, so one
        // read covers a screenful, scrolled either way.
        const int start = std::max(0, offset - m_packet / 4);
        // The last packet (a scrollbar dragged to the end) by the order reversed.
        Rows read = start + m_packet >= m_serverCount ? reader.readLast(m_serverCount - start)
                                                      : reader.readAt(start, m_packet, false);
        packets.emplace_back(start, std::move(read.records));
        // As many rows as the window holds, at most, the packets used longest ago going.
        int kept = awayHeld();
        while (packets.size() > 1 && kept > limit()) {
            kept -= int(packets.front().second.size());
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
