#pragma once
// The dataset with a cursor: fields, the edit buffer, the state machine, filter, locate and the
// classic event sequence, and the signals views follow. TClientDataSet fills it from a
// provider; this class knows nothing about where the rows come from. Its parts are plain
// classes of their own: the rows held and their view (RowStore), the change log (ChangeLog),
// the user's order (ClientOrder), the lookup index (LookupIndex) and the row window
// (RowWindow).

#include "Field.h"
#include "platform/protocol/LocateTerm.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vxl
{

class FilterExpression;
struct DataRecord;

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

class VXLPLATFORM_EXPORT TDataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
    using Event = std::function<void(TDataSet *)>;

    explicit TDataSet(QObject *owner = nullptr, const QString &name = QString());
    ~TDataSet() override;

    QString Name() const { return objectName(); }

    // Fields. Persistent fields are declared before opening; without them the dataset makes one
    // data field per column it receives.
    TField *addField(const QString &fieldName, TFieldType type, int size = 0,
                     TFieldKind kind = TFieldKind::fkData);
    int FieldCount() const;
    TField *Fields(int index) const;
    TField *FindField(const QString &fieldName) const;
    TField *FieldByName(const QString &fieldName) const;
    QList<TField *> fieldList(const QString &names) const; // "a;b"
    void clearFields();

    // State and lifecycle
    State state() const;
    bool Active() const { return state() != State::dsInactive; }
    void setActive(bool active);
    void Open();
    void Close();
    void Refresh();
    // A local dataset: opens empty over its declared fields.
    void CreateDataSet();

    // Cursor
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const; // 1-based, 0 when empty
    void setRecNo(int recNo);

    // Rows as views show them: the visible records, with the record being inserted shown at
    // insertingRow() (-1 when none) and the records from there on one row further down.
    int rowCount() const;
    int insertingRow() const;
    // The cursor's row: the inserting row while inserting, else RecNo() - 1.
    int currentRow() const;
    // Moves to the record shown at `row`, posting a pending edit first (which may move rows: the
    // record aimed at is the one that was at `row` when asked).
    void setCurrentRow(int row);
    // A value of the record shown at `row`, the edit buffer's for the record being edited.
    QVariant rowValue(int row, const TField *field);

    // The order the rows come in: fields joined by ";", ascending, as the query's ORDER BY
    // sorts them. A posted record goes to its place in that order and the cursor goes with it;
    // with no order declared a new record stays where it was inserted.
    void setSortFields(const QString &names);
    const QString &SortFields() const;

    // The user's order: the records ordered by one field, calculated and lookup fields too,
    // texts as the locale sorts them, nulls first going up, equal keys in the query's order. A
    // posted record takes its place in it. Refresh keeps it; Close (a new query) ends it, and
    // so does clearClientOrder, which puts the records back in the order the query gave them.
    // Where the server can give that order (a number or a date of a read in packets, with
    // nothing pending) the rows are read again in it a packet at a time and the cursor goes to
    // the first record; otherwise every row is read first (`progress` hears how many so far),
    // sorted here, and the cursor stays on its record.
    void setClientOrder(TField *field, Qt::SortOrder order,
                        const std::function<void(int)> &progress = {});
    void clearClientOrder();
    TField *clientOrderField() const;
    Qt::SortOrder clientOrder() const;

    // Rows in packets. With PacketRecords -1 (the default) opening reads every row; with n > 0
    // it reads n, and the rest come as the cursor, a search or FetchAll need them, and, with
    // FetchOnDemand, in short slices whenever the program waits for input.
    int PacketRecords() const;
    void setPacketRecords(int count);
    bool FetchOnDemand = true;
    bool AllRowsFetched() const;
    // In the server's order (setClientOrder) rows are read as views ask for them or code
    // moves to them, never in the background, in packets twice as large each time: each
    // packet of an order without an index costs the server a pass over the rows.
    bool ReadsOnlyWhatIsAsked() const;
    // The row window: with MaxRecords n > 0 and a read in packets, the dataset holds at most n
    // rows around the current record (never fewer than two packets), and the rows a view shows
    // away from it, at most n more; rows far from both are let go and read again when asked.
    // RecordCount is the server's count, with the records inserted and deleted since added and
    // taken off; a jump far away (a record number, Last) reads only the packets there. While
    // changes are pending or sent, or rows are being inserted, nothing is let go (the rows held
    // grow as the cursor moves); a filter, an order of the client's, FetchAll and Lookup read
    // every row, as without a window. A window reads nothing in the background: rows come as
    // views and code ask for them. 0 (the default) lets no row go.
    int MaxRecords() const;
    void setMaxRecords(int count);
    // Whether the rows are a window over the server's rows (see MaxRecords).
    bool Windowed() const;
    // Whether the server's count has come (it is computed apart when the window opens; views
    // see the rows read until then, and RecordCount waits for it).
    bool RecordCountKnown() const;
    // The server's count of this read as it is computed apart (countRowsApart's), valid from the
    // read until the next one; its packet's row may carry more than the count (see
    // TClientDataSet::setCountSelectList). Invalid when this read has none.
    QFuture<TDataPacket> CountApart() const;
    // The rows held now: those around the cursor and those views show away from it.
    int HeldRecords() const;
    // Reads up to `count` rows more (a packet for 0); returns how many came.
    int FetchMore(int count = 0);
    // Reads every row still waiting; `progress` hears the rows read so far after each packet.
    void FetchAll(const std::function<void(int)> &progress = {});
    // The rows of a closed query are freed in slices while the program waits for input; this
    // frees any still waiting at once.
    void ReleaseClosedRows();

    // Editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const;
    void CheckBrowseMode();

    // Searching
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues,
                    const QString &resultFields);

    // Filtering: the expression is kept; it hides rows only while Filtered is on.
    const QString &Filter() const;
    void setFilter(const QString &text);
    bool Filtered() const;
    void setFiltered(bool filtered);

    // Records appended together (rows pasted from a spreadsheet). While a batch is open,
    // posted() and deleted() wait, so a listener that applies every post applies the batch once,
    // at endBatch. dropBatch takes out again the records the batch inserted, as if they had never
    // been typed, and tells recordChanged of each.
    void beginBatch();
    void endBatch();
    void dropBatch();
    bool inBatch() const;

    // Change log
    int ChangeCount() const;
    bool hasPendingChanges() const { return ChangeCount() > 0; }
    TDelta buildDelta(const QString &tableName) const;
    // The server took the whole log: what is in the records is now the applied state.
    void MergeChangeLog();
    // Back to the last applied state.
    void CancelUpdates();
    // Settles one entry of the change log (buildDelta's entry `index`) with what the server now
    // holds for its row, as the user answered a conflict. `server` holds the row's values by
    // field name (empty when the row is gone); fields it does not name keep theirs.
    //  KeepMine: my values, sent against the server's (an update or a delete as before).
    //  Merge: my changes over the server's values, the fields I did not change take theirs.
    //  TakeTheirs: my change goes and the record holds the server's values (back among the
    //   rows when it was a delete); for a row that is gone, the record goes.
    //  InsertAgain: a row that is gone is inserted again with my values.
    enum class Resolution { KeepMine, Merge, TakeTheirs, InsertAgain };
    void resolveChange(int index, Resolution how, const QHash<QString, QVariant> &server);
    // Remembers what buildDelta is about to send, so that edits made before the server's answer
    // arrives survive: committing makes the sent values the applied state of each record sent,
    // dropping forgets the send.
    void markChangeLogSent();
    void commitSentChangeLog();
    void dropSentChangeLog();
    bool hasSentChangeLog() const;

    // Controls that hold typed text not yet in the fields write it when asked; Post and
    // CheckBrowseMode ask first, and a hook that throws stops the post.
    int addUpdateRecordHook(std::function<void()> hook);
    void removeUpdateRecordHook(int id);
    void UpdateRecord();

    // While controls are disabled the dataset sends no notifications; enabling sends one reset
    // when rows came or went meanwhile, else a change of every row.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    static QVariant valueIn(const QVector<QVariant> &values, const TField *field)
    {
        return field ? values.value(field->m_index) : QVariant();
    }

    // Values of a visible row without moving the cursor (for grids and reports); computes the
    // row's calculated fields on first use.
    QVariant valueAt(int row, const TField *field);
    // Calculated fields are computed again on next use.
    void invalidateCalcFields();

    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
        BeforeScroll, AfterScroll, OnNewRecord, OnCalcFields, AfterRefresh;

    // Internal access for fields
    QVariant fieldValue(const TField *field);
    void setFieldValue(TField *field, const QVariant &value);

signals:
    // field == nullptr: the record or the cursor changed; otherwise that field's value changed.
    void dataChanged(vxl::TField *field);
    void stateChanged();
    // The rows were read again (Open, Refresh, Close), filtered or reverted: views must re-read
    // everything.
    void layoutReset();
    // Changes of single rows, in the rows of rowCount(). Each comes as a pair: the first signal
    // while the rows are still as they were, the second once they have changed, so a model can
    // call beginInsertRows, beginRemoveRows or beginMoveRows from the first. Inserted rows come
    // as a range, so rows read later can join the end in one step.
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    // One row goes from row `from` to row `to`, both counted as the rows stand before the move
    // and after it respectively.
    void rowAboutToBeMoved(int from, int to);
    void rowMoved(int from, int to);
    // Rows whose values changed; their number did not.
    void rowsChanged(int first, int last);
    // A record's data values as they were and as they are after a post (before is empty for a
    // new record) or a delete (after is empty), for running totals; read them with valueIn.
    void recordChanged(const QVector<QVariant> &before, const QVector<QVariant> &after);
    // The rows are about to be read from the start (Open, Refresh): what is counted apart from
    // them may start now and come with them.
    void aboutToRead();
    // After Refresh read the rows again (the user asked for the server's state).
    void refreshed();
    // After the AfterPost and AfterDelete events: for framework listeners, which leave those
    // single-slot events to the program's own units.
    void posted();
    void deleted();

protected:
    // The rows after the first packet; the default reads none. closeRows forgets those not read.
    virtual TDataPacket fetchNextRows(int count);
    virtual void closeRows() {}
    // Rows for Open and Refresh; the default has none (a local dataset).
    virtual TDataPacket fetchRows();
    // The window's reads: a packet `offset` rows into the order, the rows after it following
    // through fetchNextRows when `continues` (else nothing follows it); the last `count` rows;
    // the server's count of the rows (-1: unknown, and the dataset holds every row read).
    virtual TDataPacket fetchRowsAt(int offset, int count, bool continues);
    virtual TDataPacket fetchLastRows(int count);
    // Reads next to a row held, by its keys as its packet gave them (TDataPacket::keys): up to
    // `count` rows after it, the rows after them following through fetchNextRows, and up to
    // `count` rows before it, in the order (nothing follows). The default reads none (a local
    // dataset's rows have no keys, and these are never asked for).
    virtual TDataPacket fetchRowsAfter(const QVector<QVariant> &keys, int count);
    virtual TDataPacket fetchRowsBefore(const QVector<QVariant> &keys, int count);
    // A pass's own read (RowPass), apart from the window's: a packet `offset` rows into the
    // order, and through `cursor` the packets after it; closePassRows lets it go. The default
    // reads nothing (a local dataset holds every row).
    virtual TDataPacket fetchPassRows(int offset, int count, int &cursor);
    virtual TDataPacket fetchPassNext(int cursor, int count);
    virtual void closePassRows(int cursor) { Q_UNUSED(cursor); }
    virtual int countRows() { return -1; }
    // The same count computed apart, so that the first rows need not wait for it (the future
    // holds a packet of one row); an invalid future when there is none (the default).
    virtual QFuture<TDataPacket> countRowsApart() { return {}; }
    // The window's rows will be jumped through: the server may sample their order apart.
    virtual void sampleKeysApart() {}
    // Locate's read: the packet from the first row, at or after row `from` of the order, where
    // every term may hold (Locate compares the rows itself), and that row's number in
    // `position` (-1: none); the rows after it follow through fetchNextRows when `continues`
    // and a row is found. False when the rows cannot be looked for so (the default).
    virtual bool fetchLocated(const QVector<TLocateTerm> &terms, int from, int count,
                              bool continues, TDataPacket &packet, int &position)
    {
        Q_UNUSED(terms);
        Q_UNUSED(from);
        Q_UNUSED(count);
        Q_UNUSED(continues);
        Q_UNUSED(packet);
        position = -1;
        return false;
    }
    // The user's order by `field` read from the server from now on, instead of every row read
    // and sorted here; a null field asks for the query's own order again. False when the
    // server cannot give that order (the default: a local dataset).
    virtual bool orderOnServer(TField *field, Qt::SortOrder order)
    {
        Q_UNUSED(field);
        Q_UNUSED(order);
        return false;
    }
    void checkActive() const;

private:
    struct Private;
    friend struct Private;
    friend class RowPass;

    DataRecord *currentRecord() const;
    DataRecord *activeBuffer();
    void bindPacket(TDataPacket &packet);
    // Shows the records the filter lets through; the cursor stays on `keep` when it is shown.
    void rebuildView(const DataRecord *keep = nullptr);
    std::unique_ptr<FilterExpression> compileFilter(const QString &text) const;
    void refilter();
    bool passesFilter(DataRecord *record);
    void computeCalcFields(DataRecord *record);
    void setState(State state);
    void afterScroll();
    void beginInsert(bool append);
    // Changes of the rows held that keep the change log in step: taking returns the row the
    // record had, putting the one it gets (-1 when it is not visible).
    int takeRecord(int pos);
    int putRecord(int pos, const std::shared_ptr<DataRecord> &record, bool visible);
    QList<TField *> sortFields() const;
    int compareBySort(const QList<TField *> &sort, const DataRecord *a, const DataRecord *b) const;
    // The order the rows are kept in: the user's field when one is set, else `sort`, the
    // query's sort fields.
    int compareInOrder(const QList<TField *> &sort, DataRecord *a, DataRecord *b);
    // Puts the rows in the current order: the user's, or the query's (the order rows came in,
    // records posted meanwhile placed by the sort fields). The view is rebuilt by the caller.
    void sortRecords();
    // The records were put in another order: the view follows, the cursor stays on `keep`.
    void showReordered(const DataRecord *keep);
    // Every row still on the server, among the rows alone (no view, no signal).
    void readRemainingRows();
    // The rows read again in the order the server now gives, the cursor kept on its record.
    void readInServerOrder();
    // Back to the query's own order on the server, when the user's order was the server's.
    void endServerOrder();
    // Fields that find a record again after the rows are read anew: those in the key, else
    // those in the WHERE of an update.
    QList<TField *> keyFields() const;
    bool matches(DataRecord *record, const QList<TField *> &fields, const QVariantList &values,
                 TLocateOptions options);
    QVariant recordValue(DataRecord *record, const TField *field);
    // Records for rows of a packet whose columns bindPacket has matched to the fields.
    std::vector<std::shared_ptr<DataRecord>> makeRecords(QVector<QVector<QVariant>> &rows,
                                                         bool converted = false);
    void appendRecords(std::vector<std::shared_ptr<DataRecord>> &&records);
    // Reads until the view holds `rows` rows or no more wait.
    void fetchUntil(int rows);
    void scheduleBackgroundFetch();
    void releaseLater(std::vector<std::shared_ptr<DataRecord>> &&records);
    bool event(QEvent *e) override;
    void notifyData(TField *field);
    void notifyState();
    void notifyLayout();
    // Whether to send row signals now; when not, the rows changed unseen and enabling the
    // controls resets the views.
    bool notifying();
    void moveToRecord(const DataRecord *target);
    // The window (DataSetWindow.cpp, over RowWindow). Rows there are counted over every row of
    // the order: held row i is row i + base. holdRow and prependRows return how many rows the
    // order gained before the held ones (others' inserts, or fewer for their deletes).
    struct WindowReader;
    bool windowMoves() const;
    int holdRow(int row);
    void jumpTo(int row, bool toEnd = false);
    void holdPacket(TDataPacket &read, int offset, bool toEnd = false);
    // Locate in a window by the server's search (DataSetSearch.cpp); none when the server
    // cannot look for these fields' values, and the rows are read and compared here.
    std::optional<bool> locateOnServer(const QList<TField *> &fields, const QVariantList &values,
                                       TLocateOptions options,
                                       const std::function<bool(DataRecord *)> &hit);
    void trimWindow();
    // A windowed Locate's end: on the view's row `row` (a hit), or back on record number `back`
    // + 1 (a miss); the window trimmed around it.
    bool landOn(int row);
    bool comeBackTo(int back);
    // The server takes the change log (called before the log settles).
    void applyWindowCount();
    int prependRows(int from);
    // Records for a window's packet, each with its keys (takeKeys moves a packet's keys to its
    // records).
    std::vector<std::shared_ptr<DataRecord>> windowRecords(TDataPacket &packet);
    static void takeKeys(const std::vector<std::shared_ptr<DataRecord>> &records,
                         TDataPacket &packet);
    void setServerCount(int count);
    // Waits for the server's count when it is still being computed apart.
    void settleCount() const;
    void takeCount(int count);
    void endWindow(const std::function<void(int)> &progress = {});
    void startWindow();
    DataRecord *viewRecord(int row);

    std::unique_ptr<Private> d;
};

} // namespace vxl
