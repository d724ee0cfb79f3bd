/*
 * Relays one dataset's data and state changes to controls, for each change first as a signal and
 * then through the single callback, and lets the dataset be swapped while the controls stay
 * connected.
 */
#include "DataSource.h"

namespace vxl
{

TDataSource::TDataSource(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet) return;
    disconnect(m_c1);
    disconnect(m_c2);
    m_dataSet = dataSet;
    if (dataSet) {
        m_c1 = connect(dataSet, &TDataSet::dataChanged, this, &TDataSource::onData);
        m_c2 = connect(dataSet, &TDataSet::stateChanged, this, &TDataSource::onState);
    }
    emit dataSetChanged();
    // A null field makes the controls read the new dataset's record.
    onData(nullptr);
}

TDataSet::State TDataSource::State() const
{
    return m_dataSet ? m_dataSet->state() : TDataSet::State::dsInactive;
}

void TDataSource::onData(TField *field)
{
    emit dataChange(field);
    if (OnDataChange) OnDataChange(this, field);
}

void TDataSource::onState()
{
    emit stateChange();
    if (OnStateChange) OnStateChange(this);
}

} // namespace vxl
