#pragma once
// The date button: opens a calendar on the date in DatField and writes the chosen day back.

#include "VorlixCtlExport.h"
#include "platform/db/DataSource.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QToolButton>

class VORLIXCTL_EXPORT TVsFecha : public QToolButton
{
    Q_OBJECT
public:
    explicit TVsFecha(QWidget *parent = nullptr, const QString &name = QString());
    void setDataSource(vxl::TDataSource *source) { m_source = source; }
    void setDatField(const QString &field) { m_field = field; }
    const QString &DatField() const { return m_field; }
    // Writes the date into the field (keeping its time of day), as choosing it in the calendar.
    void choose(const QDate &date);
    // The open calendar, while it is shown.
    QCalendarWidget *calendar() const { return m_calendar; }

private:
    void open();
    QPointer<vxl::TDataSource> m_source;
    QString m_field;
    QPointer<QCalendarWidget> m_calendar;
};
