#pragma once
// TDataSet's own state, shared by the files that implement it (DataSet.cpp: fields, state,
// lifecycle and the cursor; DataSetRows.cpp: rows read in packets; DataSetEditing.cpp: edits
// and the change log; DataSetOrder.cpp: the rows' order; DataSetSearch.cpp: filter, locate and
// lookup). Nothing outside platform/db includes it.

#include "ChangeLog.h"
#include "ClientOrder.h"
#include "DataSet.h"
#include "Filter.h"
#include "LookupIndex.h"
#include "RowStore.h"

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
    // The row window (MaxRecords): the held rows are rows m_base .. m_base + held - 1 of the
    // order, covering m_serverHeld of the server's m_serverCount rows (the held rows differ by
    // the inserts and deletes pending). m_readsOn: the server's read goes on after the last
    // held row; when not, the rows after it are read from their offset.
    int m_maxRecords = 0;
    bool m_windowed = false;
    int m_base = 0;
    int m_serverHeld = 0;
    int m_serverCount = 0;
    bool m_readsOn = false;
    // The server's count while it is computed apart: until it comes the rows end, as far as
    // views know, after those read, and whatever needs the count waits for it.
    std::unique_ptr<QFutureWatcher<TDataPacket>> m_counting;
    // Packets a view shows away from the held rows, by their offset among the server's rows,
    // the one used last at the end.
    std::vector<std::pair<int, std::vector<RecordPtr>>> m_viewPackets;
};

} // namespace vxl
