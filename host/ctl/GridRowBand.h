#pragma once
// The rows of a long model as a table view is shown them: a band of at most `limit` consecutive
// rows starting at `base`, every column and role passed through. A Qt view keeps a record of
// every row its model has (the vertical header's sections, eight bytes each): over ten million
// movements that is 80 MB whatever the user looks at. The grid moves the band to where the user
// goes; a model no longer than the band is shown whole, row for row.
//
// Rows inserted, removed and changed in the model reach the view in the band's terms; the band
// keeps its length (growing up to the limit, shrinking only with the model) and its contents
// where it can. Moving the band keeps the view's current cell and selection where they are in the
// model, and drops those that leave it.

#include "VorlixCtlExport.h"

#include <QAbstractTableModel>
#include <QPointer>

class VORLIXCTL_EXPORT GridRowBand : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridRowBand(QAbstractItemModel *source, QObject *parent = nullptr);

    QAbstractItemModel *source() const { return m_source; }
    // The most rows the band holds; a shorter one is shown whole.
    void setLimit(int rows);
    int limit() const { return m_limit; }
    // The model's row at the band's first.
    int base() const { return m_base; }
    int sourceRows() const;
    // Whether the band shows less than the whole model.
    bool partial() const { return m_rows < sourceRows(); }
    // Moves the band so that it starts at `base` (kept within the model).
    void moveTo(int base);
    // Moves the band, when it must, so that it holds the model's rows first..last (as much of
    // them as fits), with the rest of the band spread around them. Returns whether it moved.
    bool holdRows(int first, int last);

    QModelIndex toSource(const QModelIndex &index) const;
    QModelIndex fromSource(const QModelIndex &index) const;
    // The band's row for the model's row, -1 when the band does not hold it.
    int bandRow(int sourceRow) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void sourceReset();
    void aboutToInsert(int first, int last);
    void inserted();
    void aboutToRemove(int first, int last);
    void removed();
    void aboutToMove(int from, int to);
    void moved();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles);
    // Fills the band up to its length after the model lost rows: at its end while the model has
    // rows there, else at its start.
    void refill();
    void rowNumbersChanged();

    QPointer<QAbstractItemModel> m_source;
    int m_limit = 100000;
    int m_base = 0;
    int m_rows = 0; // the band's length as the view knows it
    // Between a model's "about to" and its change: what the band does when it comes.
    struct Pending {
        enum Kind { None, Shift, Insert, Remove, Move, Repaint } kind = None;
        int first = 0, last = 0; // in the band's rows
        int shift = 0;           // added to m_base
        int to = 0;
    } m_pending;
};
