#pragma once
// The grid's view of a dataset: one row per visible record, one column per field given. Only the
// rows a view asks for are read, so calculated fields are computed for the rows on screen.

#include "DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace vxl
{

class VXLPLATFORM_EXPORT TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TDataSetModel(QObject *parent = nullptr);

    void setDataSet(TDataSet *dataSet);
    TDataSet *dataSet() const { return m_dataSet; }
    // Fields by name; empty means every visible field.
    void setColumns(const QStringList &fieldNames);
    TField *fieldAt(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Rows of a dataset that reads only what is asked come as the view scrolls to its end.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // The dataset's own order by the column's field, on the client; column -1 goes back to the
    // query's order. `fetchProgress` hears the rows read while every row is fetched first.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    std::function<void(int)> fetchProgress;

    // Errors raised while editing through the grid go here (the window shows them).
    std::function<void()> onError;
    // Why the record shown at a row may not be changed (a closed period), empty when it may:
    // such a row is not editable, its tip says why, and LockedRole gives the reason to a
    // delegate that draws it apart.
    std::function<QString(int row)> rowLocked;
    static constexpr int LockedRole = Qt::UserRole + 1;

private:
    void reset();
    QPointer<TDataSet> m_dataSet;
    QStringList m_names;
    QList<TField *> m_fields;
};

} // namespace vxl
