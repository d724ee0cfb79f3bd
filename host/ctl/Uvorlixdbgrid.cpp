#include "Uvorlixdbgrid.h"

#include "platform/dbctrls/DBCtrls.h"

#include <QHeaderView>

TVorlixDBgrid::TVorlixDBgrid(QWidget *parent, const QString &name)
    : QTableView(parent), m_model(new vxl::TDataSetModel(this))
{
    setObjectName(name);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setHighlightSections(false);
    m_model->onError = [] { vxl::handleControlError(); };
    // Widths from the fields, never from the rows: measuring 100,000 rows would read them all.
    // They are set when the columns change, so reading the rows anew keeps the user's widths.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        const QStringList shown = columns();
        if (shown == m_widthsFor) return;
        m_widthsFor = shown;
        const int ch = fontMetrics().averageCharWidth();
        for (int c = 0; c < m_model->columnCount(); ++c)
            setColumnWidth(c, std::clamp(m_model->fieldAt(c)->DisplayWidth(), 6, 28) * ch + 12);
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                vxl::TDataSet *ds = m_model->dataSet();
                if (m_syncing || !ds || !ds->Active() || !current.isValid()) return;
                if (ds->currentRow() != current.row()) {
                    try {
                        ds->setCurrentRow(current.row());
                    } catch (...) {
                        vxl::handleControlError();
                        syncFromDataSet();
                    }
                }
            });
}

void TVorlixDBgrid::setDataSource(vxl::TDataSource *source)
{
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    const auto rebind = [this] {
        m_model->setDataSet(m_source ? m_source->DataSet() : nullptr);
        m_model->setColumns(m_columns);
        syncFromDataSet();
    };
    connect(source, &vxl::TDataSource::dataSetChanged, this, rebind);
    connect(source, &vxl::TDataSource::dataChange, this, [this](vxl::TField *f) {
        if (!f) syncFromDataSet();
    });
    connect(source, &vxl::TDataSource::stateChange, this, &TVorlixDBgrid::syncFromDataSet);
    rebind();
}

void TVorlixDBgrid::setColumns(const QStringList &fieldNames)
{
    m_columns = fieldNames;
    m_model->setColumns(fieldNames);
}

QStringList TVorlixDBgrid::columns() const
{
    QStringList out;
    for (int c = 0; c < m_model->columnCount(); ++c)
        out << m_model->fieldAt(c)->FieldName();
    return out;
}

TVorlixDBgrid *TVorlixDBgrid::owning(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *grid = qobject_cast<TVorlixDBgrid *>(w)) return grid;
    return nullptr;
}

int TVorlixDBgrid::SelectedIndex() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : 0;
}

void TVorlixDBgrid::setSelectedIndex(int column)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    m_syncing = true;
    setCurrentIndex(m_model->index(row, column));
    m_syncing = false;
}

void TVorlixDBgrid::syncFromDataSet()
{
    vxl::TDataSet *ds = m_model->dataSet();
    if (!ds || !ds->Active()) return;
    const int row = ds->currentRow();
    if (row < 0) return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (currentIndex().row() == row) return;
    m_syncing = true;
    setCurrentIndex(m_model->index(row, column));
    m_syncing = false;
}
