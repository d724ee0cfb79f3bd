#include "RowPass.h"
#include "DataSetPrivate.h"

#include <algorithm>

namespace vxl
{

RowPass::RowPass(TDataSet &ds, int packet) : m_ds(ds), m_packet(std::max(packet, 1))
{
    ds.checkActive();
    m_windowed = ds.d->m_windowed;
    if (!m_windowed) {
        ds.FetchAll();
        m_count = ds.RecordCount();
        m_held = m_count;
        m_segment = Segment::Held;
        return;
    }
    m_count = ds.RecordCount(); // waits for a count still being computed
    m_base = ds.d->m_base;
    m_held = ds.d->rows.viewSize();
    m_serverHeld = ds.d->m_serverHeld;
    m_segment = m_base > 0 ? Segment::Before : Segment::Held;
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
    // The rows before the held ones end where the held ones begin.
    if (m_segment == Segment::Before) want = std::min(want, m_base - m_segmentRows);
    if (want <= 0) return false;
    if (m_cursor == 0 && m_segmentRows == 0) {
        const int offset = m_segment == Segment::Before ? 0 : m_base + m_serverHeld;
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
    return !m_rows.empty();
}

bool RowPass::next()
{
    for (;;) {
        switch (m_segment) {
        case Segment::Before:
            if (m_at + 1 < m_rows.size()) {
                ++m_at;
                ++m_done;
                return true;
            }
            if (readPacket()) {
                ++m_done;
                return true;
            }
            closeRead();
            m_rows.clear();
            m_segment = Segment::Held;
            m_segmentEof = false;
            m_segmentRows = 0;
            break;
        case Segment::Held:
            if (m_heldRow + 1 < m_held) {
                ++m_heldRow;
                ++m_done;
                return true;
            }
            if (!m_windowed) {
                m_segment = Segment::Done;
                break;
            }
            m_segment = Segment::After;
            m_at = 0;
            m_rows.clear();
            break;
        case Segment::After:
            if (m_at + 1 < m_rows.size()) {
                ++m_at;
                ++m_done;
                return true;
            }
            if (readPacket()) {
                ++m_done;
                return true;
            }
            closeRead();
            m_rows.clear();
            m_segment = Segment::Done;
            break;
        case Segment::Done:
            return false;
        }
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
