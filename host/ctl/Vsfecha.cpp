/*
 * Shows a modal calendar for a date field and writes the chosen day through choose, which can also
 * be called without the calendar. Both paths do nothing unless the data source has an active
 * dataset.
 */
#include "Vsfecha.h"

#include "platform/dbctrls/DBCtrls.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QVBoxLayout>

TVsFecha::TVsFecha(QWidget *parent, const QString &name) : QToolButton(parent)
{
    setObjectName(name);
    setText(QStringLiteral("..."));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &TVsFecha::open);
}

void TVsFecha::choose(const QDate &date)
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active() || !date.isValid()) return;
    try {
        vxl::TField *f = ds->FieldByName(m_field);
        // A dataset already in edit or insert keeps its pending changes; in another state it must
        // enter edit before the field is written.
        if (ds->state() != vxl::TDataSet::State::dsEdit &&
            ds->state() != vxl::TDataSet::State::dsInsert)
            ds->Edit();
        // Only the day changes: 3 May 14:30 with 9 May chosen becomes 9 May 14:30. A null field
        // gets midnight.
        const QTime time = f->IsNull() ? QTime(0, 0) : f->AsDateTime().time();
        f->setAsDateTime(QDateTime(date, time));
    } catch (...) {
        vxl::handleControlError();
    }
}

void TVsFecha::open()
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    QDialog dialog(window());
    dialog.setWindowTitle(toolTip().isEmpty() ? QStringLiteral("Fecha") : toolTip());
    auto *layout = new QVBoxLayout(&dialog);
    auto *cal = new QCalendarWidget(&dialog);
    // The calendar dies with the stack dialog, and the QPointer then becomes null by itself.
    m_calendar = cal;
    vxl::TField *f = ds->FindField(m_field);
    if (f && !f->IsNull()) cal->setSelectedDate(f->AsDateTime().date());
    layout->addWidget(cal);
    connect(cal, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() == QDialog::Accepted) choose(cal->selectedDate());
}
