#pragma once
// TDataSet's own state, shared by the files that implement it (DataSet.cpp: fields, state,
// lifecycle and the cursor; DataSetRows.cpp: rows read in packets; DataSetEditing.cpp: edits
// and the change log; DataSetOrder.cpp: the rows' order; DataSetSearch.cpp: filter, locate and
// lookup; DataSetWindow.cpp: the row window over RowWindow). Nothing outside platform/db
// includes it.

#include "ChangeLog.h"
#include "ClientOrder.h"
#include "DataSet.h"
#include "Filter.h"
#include "LookupIndex.h"
#include "RowStore.h"
#include "RowWindow.h"

#include <QFutureWatcher>
#include <QHash>
#include <deque>

namespace vxl
{

struct TDataSet::Private {
    std::vector<std::unique_ptr<TField>> m_fields;
    int m_dataCount = 0;
    int m_calcCount = 0;
    RowStore rows;
    ChangeLog changes;
    ClientOrder order;
    LookupIndex lookups;
    int m_cursor = -1; // row of the current record, -1 when none
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::dsInactive;
    RecordPtr m_editBuffer;
    DataRecord *m_calcTarget = nullptr;
    int m_insertAt = -1;  // where among the rows an inserted record goes with no sort order
    int m_insertRow = -1; // row of the record being inserted, -1 when not inserting
    QString m_sortNames;
    bool m_batch = false;
    bool m_batchPosted = false;
    bool m_batchDeleted = false;
    std::vector<RecordPtr> m_batchRecords;
    bool m_modified = false;
    bool m_defaultFields = false;
    QString m_filterText;
    bool m_filtered = false;
    std::unique_ptr<FilterExpression> m_filter;
    int m_disabled = 0;
    int m_packetRecords = -1;
    bool m_moreRows = false;
    bool m_fetchScheduled = false;
    // Rows of a closed query, freed a slice at a time once the window has answered: freeing
    // many costs about as much as reading them, and the next query should not wait for it.
    std::vector<RecordPtr> m_released;
    bool m_releaseScheduled = false;
    std::vector<std::pair<int, TField *>> m_columnMap; // packet column, field
    bool m_columnsInOrder = false;
    mutable QHash<QString, QList<TField *>> m_fieldLists; // fieldList's answers, by names
    std::deque<std::weak_ptr<DataRecord>> m_calcKept;     // records whose calculated values stay
    std::vector<std::pair<int, std::function<void()>>> m_updateHooks;
    int m_nextHook = 1;
    bool m_rowsChangedUnseen = false;
    bool m_serverOrdered = false; // the user's order is the server's (orderOnServer)
    bool m_reordering = false;    // reading again for an order, not for a refresh
    int m_nextPacket = 0;         // the least rows of the next packet in the server's order
    // The row window (MaxRecords): which rows of the order are held, and the packets views
    // show away from them.
    RowWindow window;
    // The server's count while it is computed apart: until it comes the rows end, as far as
    // views know, after those read, and whatever needs the count waits for it.
    std::unique_ptr<QFutureWatcher<TDataPacket>> m_counting;
    QFuture<TDataPacket> m_countApart; // this read's count apart, kept once it has come
};

// The window's reads, through the dataset's own (those of a client dataset go to its server).
struct TDataSet::WindowReader : RowWindow::Reader {
    explicit WindowReader(TDataSet &ds) : ds(ds) {}
    RowWindow::Rows rows(TDataPacket packet)
    {
        const bool eof = packet.eof;
        return {ds.windowRecords(packet), eof};
    }
    RowWindow::Rows readAt(int offset, int count, bool continues) override
    {
        return rows(ds.fetchRowsAt(offset, count, continues));
    }
    RowWindow::Rows readNext(int count) override { return rows(ds.fetchNextRows(count)); }
    RowWindow::Rows readLast(int count) override { return rows(ds.fetchLastRows(count)); }
    RowWindow::Rows readAfter(const QVector<QVariant> &keys, int count) override
    {
        return rows(ds.fetchRowsAfter(keys, count));
    }
    RowWindow::Rows readBefore(const QVector<QVariant> &keys, int count) override
    {
        return rows(ds.fetchRowsBefore(keys, count));
    }
    void stop() override { ds.closeRows(); }
    TDataSet &ds;
};

} // namespace vxl
