#pragma once
// The kit's data grid: a table view over its data source, one column per field given.

#include "VorlixCtlExport.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DataSource.h"

#include <QTableView>

class VORLIXCTL_EXPORT TVorlixDBgrid : public QTableView
{
    Q_OBJECT
public:
    explicit TVorlixDBgrid(QWidget *parent = nullptr, const QString &name = QString());
    void setDataSource(vxl::TDataSource *source);
    vxl::TDataSource *DataSource() const { return m_source; }
    void setColumns(const QStringList &fieldNames);
    QStringList columns() const;
    vxl::TDataSetModel *dataModel() const { return m_model; }
    // The grid a widget belongs to: itself, or the grid whose cell it edits.
    static TVorlixDBgrid *owning(QWidget *widget);

    // The selected column and the number of columns, as the keyboard rule reads them.
    int SelectedIndex() const;
    void setSelectedIndex(int column);
    int FieldCount() const { return m_model->columnCount(); }

private:
    void syncFromDataSet();
    vxl::TDataSetModel *m_model;
    vxl::TDataSource *m_source = nullptr;
    QStringList m_columns;
    QStringList m_widthsFor; // the columns the widths were last set for
    bool m_syncing = false;
};
