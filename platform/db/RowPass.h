#pragma once
// One pass over every row of a dataset in its order, for the work that reads them all (an
// export, a listing, the checks of a paste): the rows the dataset holds are read as they stand,
// pending changes and the record being edited among them; those it does not hold are read from
// the server a packet at a time, each packet let go once passed. What a pass holds is a packet,
// whatever the rows; a dataset that is no window over the server's rows is read whole first,
// as it would be anyway.
//
//     RowPass pass(*ds);
//     while (pass.next())
//         out << pass.value(amount);

#include "DataRecord.h"
#include "DataSet.h"

#include <vector>

namespace vxl
{

class VXLPLATFORM_EXPORT RowPass
{
public:
    // packet: the rows read from the server at a time.
    explicit RowPass(TDataSet &ds, int packet = 2000);
    ~RowPass();
    RowPass(const RowPass &) = delete;
    RowPass &operator=(const RowPass &) = delete;

    // Moves to the next row; false once every row has been passed. A packet that fails to come
    // raises its error: a pass never ends short without saying so.
    bool next();
    // The current row's value of field (data, calculated or looked up).
    QVariant value(const TField *field);
    // Rows passed so far, and the dataset's count when the pass began (for progress: others'
    // inserts and deletes meanwhile may make the pass a little longer or shorter).
    int rowsDone() const { return m_done; }
    int rowCount() const { return m_count; }
    // Rows of the server read by the pass itself (for tests and measures).
    int rowsRead() const { return m_read; }

private:
    enum class Segment { Before, Held, After, Done };
    // The next server packet of the current segment; false when it has no more rows.
    bool readPacket();
    // The next row of the current server segment; false (its read closed) at its end.
    bool nextFromServer();
    void closeRead();
    // A server row read at an edge of the held ones must be the held row there as it was read.
    void checkEdge(const RecordPtr &server, const DataRecord *held) const;

    TDataSet &m_ds;
    int m_packet;
    bool m_windowed;
    int m_count = 0;
    int m_done = 0;
    int m_read = 0;
    // The window as it stood when the pass began: held rows base .. base + held - 1 cover the
    // server's rows base .. base + serverHeld - 1.
    int m_base = 0;
    int m_held = 0;
    int m_serverHeld = 0;
    Segment m_segment = Segment::Before;
    int m_heldRow = -1; // the current row among the held ones (Held)
    int m_segmentRows = 0; // server rows of the segment passed so far
    int m_cursor = 0;      // the server's read of the segment, 0 when none is open
    bool m_segmentEof = false;
    std::vector<RecordPtr> m_rows; // the current packet (Before, After)
    size_t m_at = 0;
    // Changes pending: the held rows at the edges, compared with the server's there.
    bool m_edges = false;
    const DataRecord *m_firstHeld = nullptr;
    const DataRecord *m_lastHeld = nullptr;
};

} // namespace vxl
