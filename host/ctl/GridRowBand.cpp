/*
 * Gives a table view a sliding window over a longer source model. A view row plus m_base is a
 * source row, and toSource, fromSource and bandRow convert between the two. Row changes in the
 * source arrive as pairs of signals: the first handler works out the effect in view rows and
 * leaves it in m_pending, the second takes it from there, updates m_base and m_rows and closes the
 * begin call. The pairs must therefore come in order and not nested, and m_base stays as it was
 * until the source has really changed.
 */
#include "GridRowBand.h"

#include <algorithm>

GridRowBand::GridRowBand(QAbstractItemModel *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    // The reset is opened while the source still has its old rows and closed by sourceReset. The
    // layout and column signals below are split the same way, so each opening signal needs its
    // partner.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, &GridRowBand::sourceReset);
    // Nothing in the dataset's model reorders its rows but a reset; a layout change of another
    // model is taken as one.
    connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::layoutChanged, this, &GridRowBand::sourceReset);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { aboutToInsert(first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, &GridRowBand::inserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { aboutToRemove(first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, &GridRowBand::removed);
    connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                aboutToMove(from, to);
            });
    connect(source, &QAbstractItemModel::rowsMoved, this, &GridRowBand::moved);
    connect(source, &QAbstractItemModel::dataChanged, this, &GridRowBand::sourceDataChanged);
    connect(source, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                // Column sections have the same numbers on both sides and pass straight through;
                // vertical ones are source rows and are cut to the band.
                if (orientation == Qt::Horizontal) {
                    emit headerDataChanged(orientation, first, last);
                    return;
                }
                first = std::max(first - m_base, 0);
                last = std::min(last - m_base, m_rows - 1);
                if (first <= last) emit headerDataChanged(orientation, first, last);
            });
    connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
            [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::columnsInserted, this, &GridRowBand::sourceReset);
    connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::columnsRemoved, this, &GridRowBand::sourceReset);
    m_rows = std::min(sourceRows(), m_limit);
}

int GridRowBand::sourceRows() const
{
    // The QPointer turns null when the source is destroyed, which then counts as a model without
    // rows.
    return m_source ? m_source->rowCount() : 0;
}

void GridRowBand::setLimit(int rows)
{
    // A limit of 0 or less becomes 1. The band goes back to the top, and as this is a reset the
    // view drops its selection.
    beginResetModel();
    m_limit = std::max(rows, 1);
    m_base = 0;
    m_rows = std::min(sourceRows(), m_limit);
    endResetModel();
}

void GridRowBand::sourceReset()
{
    m_base = 0;
    m_rows = std::min(sourceRows(), m_limit);
    m_pending = {};
    endResetModel();
}

void GridRowBand::moveTo(int base)
{
    // The last start still leaves a full band: with 1000 rows and a band of 100 it is 900. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    base = std::clamp(base, 0, std::max(sourceRows() - m_rows, 0));
    if (base == m_base) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The view's current cell and selection stay on the rows they were on, or go with them.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        // Needs the old m_base, which is why it is assigned only after the loop. Going from 100 to
        // 150, band row 70 becomes 20, while row 30 gives -20 and its index is made invalid.
        const int row = i.row() + m_base - base;
        to << (row >= 0 && row < m_rows ? index(row, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    m_base = base;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    rowNumbersChanged();
}

bool GridRowBand::holdRows(int first, int last)
{
    const int rows = sourceRows();
    first = std::max(first, 0);
    last = std::min(last, rows - 1);
    if (!partial() || first > last || (first >= m_base && last < m_base + m_rows)) return false;
    const int span = last - first + 1;
    // Centres the range: with 1000 rows and a band of 100, asking for row 500 gives 49 rows before
    // it and a start of 451. A range longer than the band gets none before it, so its first rows
    // are the ones held.
    const int before = std::max(0, (m_rows - span) / 2);
    const int was = m_base;
    moveTo(first - before);
    // The start can come out unchanged, as when an oversized range already begins at the band's
    // first row.
    return m_base != was;
}

QModelIndex GridRowBand::toSource(const QModelIndex &index) const
{
    if (!index.isValid() || !m_source) return QModelIndex();
    return m_source->index(index.row() + m_base, index.column());
}

QModelIndex GridRowBand::fromSource(const QModelIndex &index) const
{
    const int row = index.isValid() ? bandRow(index.row()) : -1;
    return row < 0 ? QModelIndex() : this->index(row, index.column());
}

int GridRowBand::bandRow(int sourceRow) const
{
    const int row = sourceRow - m_base;
    return row >= 0 && row < m_rows ? row : -1;
}

int GridRowBand::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridRowBand::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->columnCount();
}

QVariant GridRowBand::data(const QModelIndex &index, int role) const
{
    return m_source ? m_source->data(toSource(index), role) : QVariant();
}

bool GridRowBand::setData(const QModelIndex &index, const QVariant &value, int role)
{
    return m_source && m_source->setData(toSource(index), value, role);
}

QVariant GridRowBand::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_source) return QVariant();
    return m_source->headerData(orientation == Qt::Vertical ? section + m_base : section,
                                orientation, role);
}

Qt::ItemFlags GridRowBand::flags(const QModelIndex &index) const
{
    return m_source ? m_source->flags(toSource(index)) : Qt::NoItemFlags;
}

bool GridRowBand::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_source && m_source->canFetchMore(QModelIndex());
}

void GridRowBand::fetchMore(const QModelIndex &parent)
{
    // What the source adds comes back through its insert signals; rows added past the end of a
    // full band change nothing the view sees.
    if (!parent.isValid() && m_source) m_source->fetchMore(QModelIndex());
}

void GridRowBand::sort(int column, Qt::SortOrder order)
{
    if (m_source) m_source->sort(column, order);
}

void GridRowBand::aboutToInsert(int first, int last)
{
    // Rows arriving beyond a full band leave nothing pending. Right at the end of a shorter band
    // they count as an insert, which is how it grows to the limit.
    const int count = last - first + 1;
    const int at = first - m_base;
    m_pending = {};
    if (at < 0) {
        // Before the band: its rows are the same, further on in the model.
        m_pending.kind = Pending::Shift;
        m_pending.shift = count;
    } else if (at <= m_rows && at < m_limit) {
        m_pending.kind = Pending::Insert;
        m_pending.first = at;
        // Only what fits is announced. With limit 5, base 10 and two rows inserted at source row
        // 12, the new rows take band rows 2 to 3, over is 2, and band rows 3 to 4 are taken out
        // first.
        m_pending.last = at + std::min(count, m_limit - at) - 1;
        // The band keeps its length: the rows the new ones will push past its end leave it
        // first, while the model still has them where they were.
        const int over = m_rows + (m_pending.last - at + 1) - m_limit;
        if (over > 0) {
            beginRemoveRows(QModelIndex(), m_rows - over, m_rows - 1);
            m_rows -= over;
            endRemoveRows();
        }
        beginInsertRows(QModelIndex(), m_pending.first, m_pending.last);
    }
}

void GridRowBand::inserted()
{
    const Pending p = m_pending;
    // Cleared before any signal goes out, so that no listener finds a plan already carried out.
    m_pending = {};
    if (p.kind == Pending::Shift) {
        m_base += p.shift;
        rowNumbersChanged();
    } else if (p.kind == Pending::Insert) {
        // Must precede endInsertRows, since the view asks for the new count while that call runs.
        m_rows += p.last - p.first + 1;
        endInsertRows();
        if (p.last + 1 < m_rows) rowNumbersChanged();
    }
}

void GridRowBand::aboutToRemove(int first, int last)
{
    m_pending = {};
    if (last < m_base) {
        m_pending.kind = Pending::Shift;
        m_pending.shift = -(last - first + 1);
    } else if (first < m_base + m_rows) {
        m_pending.kind = Pending::Remove;
        // A removal may begin before the band and end inside it. With the band on source rows 10
        // to 14, removing 8 to 11 takes band rows 0 to 1, and shift is -2 for the rows 8 and 9
        // that lay before it.
        m_pending.first = std::max(first, m_base) - m_base;
        m_pending.last = std::min(last, m_base + m_rows - 1) - m_base;
        m_pending.shift = -std::max(0, std::min(last, m_base - 1) - first + 1);
        beginRemoveRows(QModelIndex(), m_pending.first, m_pending.last);
    }
}

void GridRowBand::removed()
{
    const Pending p = m_pending;
    m_pending = {};
    if (p.kind == Pending::Shift) {
        m_base += p.shift;
        rowNumbersChanged();
    } else if (p.kind == Pending::Remove) {
        m_rows -= p.last - p.first + 1;
        m_base += p.shift;
        endRemoveRows();
        // Waits until the removal is closed, because it opens inserts of its own and those cannot
        // nest.
        refill();
        rowNumbersChanged();
    }
}

void GridRowBand::refill()
{
    const int rows = sourceRows();
    int missing = std::min(rows, m_limit) - m_rows;
    // Takes rows after the band first, then rows before it. With limit 5, 12 rows left and the
    // band on 8 to 10, two are missing: row 11 is added at the end and row 7 at the start, so the
    // base becomes 7.
    const int after = std::min(missing, rows - (m_base + m_rows));
    if (after > 0) {
        beginInsertRows(QModelIndex(), m_rows, m_rows + after - 1);
        m_rows += after;
        endInsertRows();
        missing -= after;
    }
    if (missing > 0) {
        beginInsertRows(QModelIndex(), 0, missing - 1);
        m_base -= missing;
        m_rows += missing;
        endInsertRows();
    }
}

void GridRowBand::aboutToMove(int from, int to)
{
    m_pending = {};
    // `to` is where the row goes before it leaves its place, as beginMoveRows says.
    const int a = bandRow(from);
    const int b = to - m_base;
    // b may equal m_rows, which means just after the band's last row.
    if (a >= 0 && b >= 0 && b <= m_rows) {
        m_pending.kind = Pending::Move;
        beginMoveRows(QModelIndex(), a, a, QModelIndex(), b);
    } else if (a >= 0 || (b >= 0 && b <= m_rows)) {
        // Into the band from beyond it, or out of it: its rows shift by one between the places.
        m_pending.kind = Pending::Repaint;
    }
}

void GridRowBand::moved()
{
    const Pending p = m_pending;
    m_pending = {};
    if (p.kind == Pending::Move) {
        // The source has already moved its row, so the view reads the new order from here on.
        endMoveRows();
    } else if (p.kind == Pending::Repaint && m_rows > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    }
}

void GridRowBand::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QList<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    // Cuts the change to the band: for source rows 8 to 11 and a base of 10, band rows 0 to 1 are
    // reported. A change wholly outside gives first > last and is dropped.
    const int first = std::max(topLeft.row() - m_base, 0);
    const int last = std::min(bottomRight.row() - m_base, m_rows - 1);
    if (first > last) return;
    emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
}

void GridRowBand::rowNumbersChanged()
{
    if (m_rows > 0) emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
}
