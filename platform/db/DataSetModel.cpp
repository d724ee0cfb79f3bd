/*
 * Adapts a dataset to Qt's table model, holding no row data itself: cells are read from the
 * dataset when a view asks for them. The dataset's paired signals are turned into Qt's begin and
 * end calls, so each announcement must be followed by its completion before another starts.
 * Columns come from a cached list of field pointers that reset rebuilds, and the other methods
 * reach a field through fieldAt. Edits, sorting and further reading go back to the dataset, whose
 * exceptions are caught here and handed to onError.
 */
#include "DataSetModel.h"

namespace vxl
{

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void TDataSetModel::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet) disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    if (dataSet) {
        // Only reading the rows anew (open, refresh, filter, undo) resets the model; single-row
        // changes keep the view's current cell, selection and column widths.
        connect(dataSet, &TDataSet::layoutReset, this, &TDataSetModel::reset);
        connect(dataSet, &TDataSet::rowsAboutToBeInserted, this,
                [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        connect(dataSet, &TDataSet::rowsInserted, this, [this] { endInsertRows(); });
        connect(dataSet, &TDataSet::rowsAboutToBeRemoved, this,
                [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
        connect(dataSet, &TDataSet::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(dataSet, &TDataSet::rowAboutToBeMoved, this, [this](int from, int to) {
            // Qt wants the row before which the moved one lands, counted before the move, while
            // the signal gives its final row. Moving 2 down to 5 therefore passes 6, and moving 5
            // up to 2 passes 2.
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        });
        connect(dataSet, &TDataSet::rowMoved, this, [this] { endMoveRows(); });
        connect(dataSet, &TDataSet::rowsChanged, this, [this](int first, int last) {
            if (columnCount() > 0)
                emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        });
        connect(dataSet, &TDataSet::dataChanged, this, [this](TField *field) {
            // A notification without a field concerns the whole dataset and is left to the row and
            // layout signals. With a field, the entire row is repainted, since calculated columns
            // may depend on it.
            if (!field || !m_dataSet || columnCount() == 0) return;
            const int row = m_dataSet->currentRow();
            if (row >= 0 && row < rowCount())
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        });
    }
    reset();
}

void TDataSetModel::setColumns(const QStringList &fieldNames)
{
    // The same names are skipped only if they already led to columns. If no field was found the
    // first time, asking again tries once more; an empty list with columns present also resets.
    if (fieldNames == m_names && !m_fields.isEmpty() == !fieldNames.isEmpty()) return;
    m_names = fieldNames;
    reset();
}

void TDataSetModel::reset()
{
    beginResetModel();
    m_fields.clear();
    if (m_dataSet) {
        if (m_names.isEmpty()) {
            for (int i = 0; i < m_dataSet->FieldCount(); ++i)
                if (m_dataSet->Fields(i)->Visible()) m_fields << m_dataSet->Fields(i);
        } else {
            // A name without a field is skipped and the later columns close up: for A, X, B with X
            // unknown, B is column 1.
            for (const QString &n : m_names)
                if (TField *f = m_dataSet->FindField(n)) m_fields << f;
        }
    }
    endResetModel();
}

TField *TDataSetModel::fieldAt(int column) const
{
    return column >= 0 && column < m_fields.size() ? m_fields.at(column) : nullptr;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0, as does a closed dataset.
    if (parent.isValid() || !m_dataSet || !m_dataSet->Active()) return 0;
    return m_dataSet->rowCount();
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_dataSet) return QVariant();
    TField *f = fieldAt(index.column());
    if (!f) return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const bool number = f->DataType() == TFieldType::ftFloat ||
                            f->DataType() == TFieldType::ftInteger ||
                            f->DataType() == TFieldType::ftSmallint;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role == LockedRole || role == Qt::ToolTipRole) {
        QString why;
        try {
            why = rowLocked ? rowLocked(index.row()) : QString();
        } catch (...) {
        }
        return why.isEmpty() ? QVariant() : QVariant(why);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    QVariant v;
    try {
        // Reading a value may throw, and an exception must not travel through the Qt view that
        // asked; the cell is shown empty instead.
        v = m_dataSet->rowValue(index.row(), f);
    } catch (...) {
        return QVariant();
    }
    return f->textOf(v, role == Qt::DisplayRole);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Vertical) return section + 1;
    TField *f = fieldAt(section);
    return f ? f->DisplayLabel() : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    TField *f = fieldAt(index.column());
    if (f && f->FieldKind() == TFieldKind::fkData && !f->ReadOnly()) fl |= Qt::ItemIsEditable;
    // The lock is consulted only for cells that would otherwise be editable, which spares the call
    // on read-only and calculated columns.
    if ((fl & Qt::ItemIsEditable) && rowLocked) {
        try {
            if (!rowLocked(index.row()).isEmpty()) fl &= ~Qt::ItemIsEditable;
        } catch (...) {
        }
    }
    return fl;
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_dataSet) return false;
    TField *f = fieldAt(index.column());
    if (!f) return false;
    try {
        // Edit works on the cursor's record, so the cursor must move to the row first. The value
        // reaches only the edit buffer: true means accepted, not posted.
        m_dataSet->setCurrentRow(index.row());
        m_dataSet->Edit();
        f->setAsString(value.toString());
    } catch (...) {
        // The handler is called inside the catch block, so it can rethrow the current exception to
        // find out what happened.
        if (onError) onError();
        return false;
    }
    return true;
}

void TDataSetModel::sort(int column, Qt::SortOrder order)
{
    if (!m_dataSet || !m_dataSet->Active()) return;
    try {
        // A column without a field, such as -1, goes back to the query's order.
        if (TField *f = fieldAt(column))
            m_dataSet->setClientOrder(f, order, fetchProgress);
        else
            m_dataSet->clearClientOrder();
    } catch (...) {
        if (onError) onError();
    }
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->Active() && !m_dataSet->AllRowsFetched() &&
           // A window's rows are counted: only until the count comes are they read on here.
           (m_dataSet->Windowed() ? !m_dataSet->RecordCountKnown()
                                  : m_dataSet->ReadsOnlyWhatIsAsked());
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    // Checked again because the dataset may have changed since the view last asked.
    if (!canFetchMore(parent)) return;
    try {
        m_dataSet->FetchMore();
    } catch (...) {
        if (onError) onError();
    }
}

} // namespace vxl
