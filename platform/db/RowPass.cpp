#include "RowPass.h"
#include "DataSetPrivate.h"
#include "platform/rtl/RtlConsts.h"

#include <algorithm>

namespace vxl
{

RowPass::RowPass(TDataSet &ds, int packet) : m_ds(ds), m_packet(std::max(packet, 1))
{
    ds.checkActive();
    m_windowed = ds.d->window.windowed();
    if (!m_windowed) {
        ds.FetchAll();
        m_count = ds.RecordCount();
        m_held = m_count;
        m_segment = Segment::Held;
        return;
    }
    m_count = ds.RecordCount(); // waits for a count still being computed
    // With nothing pending here the server's rows are the rows: one read by their keys from the
    // first, which others' inserts and deletes meanwhile neither repeat nor skip.
    if (ds.ChangeCount() == 0 && !ds.hasSentChangeLog() &&
        ds.state() == TDataSet::State::dsBrowse) {
        m_segment = Segment::After;
        return;
    }
    // Changes pending: the rows held stand for theirs on the server, and those around them are
    // read by their place in the order. A row at each edge is read twice and compared with the
    // row held there as it was read, so that rows others moved meanwhile are an error, never a
    // row written twice or left out.
    m_base = ds.d->window.base();
    m_held = ds.d->rows.viewSize();
    m_serverHeld = ds.d->window.serverHeld();
    for (int i = 0; i < m_held && !m_firstHeld; ++i) {
        DataRecord *r = ds.d->rows.shown(i);
        if (r->status != DataRecord::Inserted) m_firstHeld = r;
    }
    for (int i = m_held - 1; i >= 0 && !m_lastHeld; --i) {
        DataRecord *r = ds.d->rows.shown(i);
        if (r->status != DataRecord::Inserted) m_lastHeld = r;
    }
    m_edges = true;
    m_segment = m_base > 0 ? Segment::Before : Segment::Held;
}

void RowPass::checkEdge(const RecordPtr &server, const DataRecord *held) const
{
    if (!held) throw EDatabaseError(msg::rowsMovedDuringPass());
    const QVector<QVariant> &was = held->status == DataRecord::Unmodified ? held->values
                                                                           : held->original;
    if (server->values != was) throw EDatabaseError(msg::rowsMovedDuringPass());
}

RowPass::~RowPass()
{
    try {
        closeRead();
    } catch (...) {
        // The server went away: its read went with it.
    }
}

void RowPass::closeRead()
{
    const int cursor = m_cursor;
    m_cursor = 0;
    if (cursor != 0) m_ds.closePassRows(cursor);
}

bool RowPass::readPacket()
{
    if (m_segmentEof) return false;
    TDataPacket packet;
    int want = m_packet;
    // The rows before the held ones end where the held ones begin, and one more, the first held
    // one, to compare.
    if (m_segment == Segment::Before) want = std::min(want, m_base + 1 - m_segmentRows);
    if (want <= 0) return false;
    const bool first = m_cursor == 0 && m_segmentRows == 0;
    if (first) {
        // The rows after the held ones start at the last held one, to compare.
        const int offset =
            m_segment == Segment::Before ? 0 : std::max(0, m_base + m_serverHeld - (m_edges ? 1 : 0));
        packet = m_ds.fetchPassRows(offset, want, m_cursor);
    } else {
        packet = m_ds.fetchPassNext(m_cursor, want);
    }
    if (packet.eof) {
        // The server's read ended with this packet and is gone.
        m_cursor = 0;
        m_segmentEof = true;
    }
    m_rows.clear();
    m_rows = m_ds.makeRecords(packet.rows, packet.converted);
    m_at = 0;
    m_read += int(m_rows.size());
    m_segmentRows += int(m_rows.size());
    // Fewer rows before the held ones than when they were read: others deleted some.
    if (m_edges && m_segment == Segment::Before && m_segmentEof && m_segmentRows <= m_base)
        throw EDatabaseError(msg::rowsMovedDuringPass());
    if (m_edges && m_segment == Segment::Before && m_segmentRows > m_base) {
        // The row read past the end of the segment is the first held one, as it was read.
        checkEdge(m_rows.back(), m_firstHeld);
        m_rows.pop_back();
        m_segmentEof = true;
    }
    if (m_edges && m_segment == Segment::After && first && m_base + m_serverHeld > 0) {
        if (m_rows.empty()) throw EDatabaseError(msg::rowsMovedDuringPass());
        checkEdge(m_rows.front(), m_lastHeld);
        m_rows.erase(m_rows.begin());
        if (m_rows.empty()) return readPacket();
    }
    return !m_rows.empty();
}

bool RowPass::nextFromServer()
{
    if (m_at + 1 < m_rows.size()) {
        ++m_at;
        return true;
    }
    if (readPacket()) return true;
    closeRead();
    m_rows.clear();
    m_segmentEof = false;
    m_segmentRows = 0;
    return false;
}

bool RowPass::next()
{
    for (;;) {
        switch (m_segment) {
        case Segment::Before:
            if (nextFromServer()) break;
            m_segment = Segment::Held;
            continue;
        case Segment::Held:
            if (m_heldRow + 1 < m_held) {
                ++m_heldRow;
                break;
            }
            m_segment = m_windowed ? Segment::After : Segment::Done;
            m_at = 0;
            continue;
        case Segment::After:
            if (nextFromServer()) break;
            m_segment = Segment::Done;
            continue;
        case Segment::Done:
            return false;
        }
        ++m_done;
        return true;
    }
}

QVariant RowPass::value(const TField *field)
{
    if (!field) return QVariant();
    if (m_segment == Segment::Held) return m_ds.valueAt(m_base + m_heldRow, field);
    if (m_at < m_rows.size()) return m_ds.recordValue(m_rows[m_at].get(), field);
    return QVariant();
}

} // namespace vxl
