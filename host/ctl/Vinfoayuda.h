#pragma once
// Information keys: labels that, clicked, tell the user which program of the suite maintains the
// codes beside them (the paths come from the application server).

#include "VorlixCtlExport.h"

#include <QHash>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>

class VORLIXCTL_EXPORT TVInfoAyuda : public QObject
{
    Q_OBJECT
public:
    explicit TVInfoAyuda(QObject *owner = nullptr, const QString &name = QString());

    void CrearLlavesInformacion(const QString &key, const QString &text, QLabel *label);
    // values[i] belongs to labels[i].
    void AsignarEventosMouseDown(const QList<QLabel *> &labels, int count,
                                 const QVariantList &values);

    QString valueOf(QLabel *label) const { return m_values.value(label); }
    QString keyOf(QLabel *label) const { return m_keys.value(label).first; }
    // What a click on the label shows.
    QString describe(QLabel *label) const;
    // Where the description goes; a message box when unset.
    std::function<void(const QString &)> show;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHash<QLabel *, QString> m_values;
    QHash<QLabel *, QPair<QString, QString>> m_keys;
};
