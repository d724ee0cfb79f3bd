/*
 * Keeps a path for each label and, as the event filter of those labels, answers a mouse press with
 * the caption and that path. AsignarEventosMouseDown is what makes a label clickable;
 * CrearLlavesInformacion only records its key and sets the tooltip.
 */
#include "Vinfoayuda.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>

TVInfoAyuda::TVInfoAyuda(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

void TVInfoAyuda::CrearLlavesInformacion(const QString &key, const QString &text, QLabel *label)
{
    if (!label) return;
    m_keys[label] = {key, text};
    label->setToolTip(QStringLiteral("Información: %1").arg(text));
}

void TVInfoAyuda::AsignarEventosMouseDown(const QList<QLabel *> &labels, int count,
                                          const QVariantList &values)
{
    for (int i = 0; i < count && i < labels.size(); ++i) {
        QLabel *label = labels.at(i);
        if (!label) continue;
        // A label assigned before already has the filter and cursor, so only its path is replaced.
        if (!m_values.contains(label)) {
            label->installEventFilter(this);
            label->setCursor(Qt::PointingHandCursor);
        }
        // A list shorter than the labels gives an empty path, which describe reports as no program
        // assigned.
        m_values[label] = values.value(i).toString();
    }
}

QString TVInfoAyuda::describe(QLabel *label) const
{
    const QString path = m_values.value(label);
    QString text = label->text();
    // Drops the shortcut marks: "&Banco" reads "Banco".
    text.remove(u'&');
    if (path.isEmpty())
        return QStringLiteral("%1: no hay un programa de consulta asignado.").arg(text);
    return QStringLiteral("%1: %2").arg(text, path);
}

bool TVInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && m_values.contains(label)) {
            const QString text = describe(label);
            if (show)
                show(text);
            else
                QMessageBox::information(label->window(), QStringLiteral("Información"), text);
            // Stops the press here, so the label does not handle it too.
            return true;
        }
    }
    return false;
}
