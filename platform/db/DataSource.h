#pragma once
// Joins data-aware controls to a dataset: it passes on the dataset's record and field changes
// (DataChange with a null field for a record change) and its state changes.

#include "DataSet.h"

#include <QObject>
#include <QPointer>

namespace vxl
{

class VXLPLATFORM_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr, const QString &name = QString());

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    TDataSet::State State() const;

    std::function<void(QObject *sender, TField *field)> OnDataChange;
    std::function<void(QObject *sender)> OnStateChange;

signals:
    void dataChange(vxl::TField *field);
    void stateChange();
    void dataSetChanged();

private:
    void onData(TField *field);
    void onState();
    QPointer<TDataSet> m_dataSet;
    QMetaObject::Connection m_c1, m_c2;
};

} // namespace vxl
