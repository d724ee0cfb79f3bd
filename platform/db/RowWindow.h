#pragma once
// The row window of a dataset read in packets (MaxRecords): which rows of the server's order the
// dataset holds, and the packets views show away from them. The held rows are rows
// base() .. base() + held - 1 of the order as views count it; they cover serverHeld() of the
// server's serverCount() rows, the difference being the inserts and deletes pending among them.
// A row away from them is row - held + serverHeld() of the server's, past them.
//
// The window reads through a Reader its dataset gives it, and knows nothing of views: the
// dataset holds the rows themselves (RowStore), moves the cursor and tells views what changed.
// Rows next to the held ones are read by the keys of the held row at that edge, as the server
// gave them (DataRecord::keys), so that rows others inserted or deleted before them meanwhile
// neither repeat nor are skipped; by their offset only where the edge has no keys (rows read
// whole, or an edge the server took this session's changes at).

#include "DataRecord.h"

#include <vector>

namespace vxl
{

class VXLPLATFORM_EXPORT RowWindow
{
public:
    struct Rows {
        std::vector<RecordPtr> records;
        bool eof = true; // false: more rows follow through readNext
    };
    // Where the window's rows come from: every read a short one of its own.
    class Reader
    {
    public:
        virtual ~Reader() = default;
        // `count` rows `offset` rows into the order; with `continues` the rows after them
        // follow through readNext, else nothing follows and the read going on stays.
        virtual Rows readAt(int offset, int count, bool continues) = 0;
        virtual Rows readNext(int count) = 0;
        // The last `count` rows of the order.
        virtual Rows readLast(int count) = 0;
        // Up to `count` rows after the row whose keys are `keys` (the rest following through
        // readNext), and up to `count` rows before it, in the order.
        virtual Rows readAfter(const QVector<QVariant> &keys, int count) = 0;
        virtual Rows readBefore(const QVector<QVariant> &keys, int count) = 0;
        // The read going on after the held rows is let go.
        virtual void stop() = 0;
    };

    // Settings: the rows held at most around the cursor (never fewer than two packets), and the
    // rows of a packet.
    int maxRecords() const { return m_maxRecords; }
    void setMaxRecords(int count);
    void setPacket(int rows) { m_packet = std::max(rows, 1); }
    int packet() const { return m_packet; }
    int limit() const { return std::max(m_maxRecords, 2 * m_packet); }

    bool windowed() const { return m_windowed; }
    int base() const { return m_base; }
    int serverHeld() const { return m_serverHeld; }
    int serverCount() const { return m_serverCount; }
    // The server's rows up to the end of the held ones.
    int heldTo() const { return m_base + m_serverHeld; }
    // Whether the read after the last held row goes on (readNext), or starts again next to it.
    bool readsOn() const { return m_readsOn; }
    // Every row of the order is held.
    bool holdsAll() const { return m_base == 0 && m_serverHeld == m_serverCount; }
    // The rows of the order, with `held` rows held now.
    int records(int held) const { return m_serverCount + held - m_serverHeld; }
    // The rows views show away from the held ones.
    int awayHeld() const;

    // No window, nothing held (a closed dataset).
    void reset();
    // The rows read when the query opened: no window yet, the count those rows.
    void begin(const std::vector<RecordPtr> &held, bool more);
    // The rows become a window, or stop being one (every row held from now on).
    void open() { m_windowed = true; }
    void close();
    // The server's count as it is, no fewer than the rows up to the end of the held ones.
    void setServerCount(int count) { m_serverCount = std::max(count, heldTo()); }

    // The rows after the held ones: the read going on, else one next to the last held row.
    Rows readOn(Reader &reader, int count);
    // Rows read after the held ones joined them.
    void appended(const std::vector<RecordPtr> &records);

    // A jump: the packet around `row` (the last one with `toEnd`) replaces the held rows.
    struct Jump {
        std::vector<RecordPtr> records;
        bool more = false; // rows follow the packet
        int count = 0;     // the server's count as the packet tells it
    };
    Jump jump(Reader &reader, int row, bool toEnd);
    // The same with the packet read already (Locate's): `read` is the packet `offset` rows
    // into the order, or with `toEnd` its last rows.
    // The server's read after it, if any, is the reader's own and goes on (Locate's does).
    Jump hold(Rows read, int offset, bool toEnd);

    // The rows from `from` up to the held ones, read before them. `shift` is how many rows more
    // (or fewer) the order has before the held ones than counted: rows others inserted or
    // deleted there meanwhile, found as the read reached them; views hear of them at the top.
    struct Prepend {
        std::vector<RecordPtr> records;
        int base = 0;  // the first of them, once prepended
        int shift = 0; // rows the order gained before the held ones
    };
    Prepend readBefore(Reader &reader, int from) const;
    void prepended(const Prepend &read);

    // What to let go of `held` rows around row `cursor` of them: the first `front` and the
    // last `back`; none when they are within the limit.
    struct Trim {
        int front = 0;
        int back = 0;
        bool any() const { return front > 0 || back > 0; }
    };
    Trim trimFor(int held, int cursor) const;
    // The rows kept after a trim, every one as the server has it (nothing pending).
    void trimmed(const Trim &trim, const std::vector<RecordPtr> &kept);

    // The server took the changes of the held rows: they are the server's now. With
    // `edgesKept` false the edges' keys no longer name where the held rows begin and end (a row
    // inserted or changed may sort past them), and the rows next to them are read by offset.
    void applied(int held, bool edgesKept);

    // The record of a row away from the held ones (`held` rows held), read with the packet
    // around it when no packet a view showed holds it; null past the rows.
    DataRecord *away(Reader &reader, int row, int held);

private:
    void takeEdges(const std::vector<RecordPtr> &records);

    int m_maxRecords = 0;
    int m_packet = 1;
    bool m_windowed = false;
    int m_base = 0;
    int m_serverHeld = 0;
    int m_serverCount = 0;
    bool m_readsOn = false;
    // The keys of the first and last server rows the held rows cover (empty: unknown).
    QVector<QVariant> m_headKeys;
    QVector<QVariant> m_tailKeys;
    // Packets a view shows away from the held rows, by their offset among the server's rows,
    // the one used last at the end.
    std::vector<std::pair<int, std::vector<RecordPtr>>> m_viewPackets;
};

} // namespace vxl
