/*
 * Builds a row of ten flat buttons that move through and edit the dataset behind a data source,
 * drawing their pictures in code. Button, menu entry and shortcut all trigger the same action,
 * which leads to click(); that asks BeforeAction, calls the dataset method and then recomputes
 * which actions are enabled. Signals from the data source lead to the same recomputation. One
 * index, the value of Button, ties together pictures, texts, object names, default tips and
 * enabled flags, so a button added or moved must change in all of them.
 */
#include "Uvnavegador.h"

#include "IconCache.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace
{

// The buttons' pictures, drawn on a 16 x 16 grid in the navigator's order.
void drawTriangle(QPainter &p, qreal tip, qreal base)
{
    // The upright edge stands at x = base and the point at x = tip, so the order of the two sets
    // the direction: tip 4.5 with base 11.5 points left, 11.5 with 4.5 points right.
    QPainterPath path;
    path.moveTo(base, 3);
    path.lineTo(base, 13);
    path.lineTo(tip, 8);
    path.closeSubpath();
    p.drawPath(path);
}

void drawButton(QPainter &p, int which)
{
    const QColor ink(0x1F, 0x4E, 0x8C);
    p.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink);
    // Replaces the thin pen and solid fill set above with a thick coloured line, so a case calls
    // it before it draws.
    const auto stroke = [&p](const QColor &colour, qreal width) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    switch (which) {
    case 0: // first
        p.drawRect(QRectF(3, 3, 1.5, 10));
        drawTriangle(p, 5.5, 12.5);
        break;
    case 1: // prior
        drawTriangle(p, 4.5, 11.5);
        break;
    case 2: // next
        drawTriangle(p, 11.5, 4.5);
        break;
    case 3: // last
        drawTriangle(p, 10.5, 3.5);
        p.drawRect(QRectF(11.5, 3, 1.5, 10));
        break;
    case 4: // insert
        stroke(QColor(0x2E, 0x7D, 0x32), 2.2);
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 5: // delete
        stroke(QColor(0xC6, 0x28, 0x28), 2.2);
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 6: { // edit: a pencil
        QPainterPath pencil;
        pencil.moveTo(3, 13);
        pencil.lineTo(4, 10);
        pencil.lineTo(11, 3);
        pencil.lineTo(13, 5);
        pencil.lineTo(6, 12);
        pencil.closeSubpath();
        // Only the fill changes; the outline keeps the ink pen set before the switch.
        p.setBrush(QColor(0xF2, 0xC1, 0x4E));
        p.drawPath(pencil);
        break;
    }
    case 7: // post: a tick
        stroke(QColor(0x2E, 0x7D, 0x32), 2.2);
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case 8: // cancel: a cross
        stroke(QColor(0xC6, 0x28, 0x28), 2.2);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case 9: { // refresh: a turning arrow
        stroke(ink, 1.8);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
        // starts at 100 degrees and runs 280, leaving a gap from 20 to 100 at the upper right. The
        // head sits at the 100-degree end and points into that gap.
        p.drawArc(QRectF(3, 3, 10, 10), 100 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(7.2, 0.8);
        head.lineTo(10.6, 3.2);
        head.lineTo(7.2, 5.6);
        head.closeSubpath();
        // Without this the 1.8 pen would outline the head too and make it larger.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(head);
        break;
    }
    }
}

} // namespace

TVNavegador::TVNavegador(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    const char *const texts[] = {"&Primero", "&Anterior", "&Siguiente", "Ú&ltimo",   "&Insertar",
                                 "&Borrar",  "&Editar",   "&Grabar",    "&Cancelar", "&Refrescar"};
    const char *const names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                 "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    for (int i = 0; i < 10; ++i) {
        // The index is captured by value, so the painter draws the right picture even if it is
        // called after the loop has moved on.
        const QIcon icon = IconCache::drawn(QStringLiteral("navigator/") + QLatin1String(names[i]),
                                            [i](QPainter &p) { drawButton(p, i); });
        m_actions[i] = new QAction(icon, QString::fromUtf8(texts[i]), this);
        // Drops the "nb" prefix: nbFirst gives actFirst.
        m_actions[i]->setObjectName(QStringLiteral("act") + QString::fromLatin1(names[i]).mid(2));
        connect(m_actions[i], &QAction::triggered, this, [this, i] { click(Button(i)); });
        m_buttons[i] = new QToolButton(this);
        m_buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        // The button takes its icon, text, tip and enabled state from the action, which is why the
        // other methods change only the actions.
        m_buttons[i]->setDefaultAction(m_actions[i]);
        m_buttons[i]->setAutoRaise(true);
        // A click leaves the keyboard focus in the control the user was editing.
        m_buttons[i]->setFocusPolicy(Qt::NoFocus);
        row->addWidget(m_buttons[i]);
        updateTip(i);
    }
    updateButtons();
}

void TVNavegador::setHints(const QStringList &hints)
{
    m_hints = hints;
    for (int i = 0; i < 10; ++i)
        updateTip(i);
}

void TVNavegador::setShortcuts(Button b, const QList<QKeySequence> &keys)
{
    m_actions[b]->setShortcuts(keys);
    updateTip(b);
}

void TVNavegador::updateTip(int b)
{
    static const char *const own[] = {"Primer registro", "Registro anterior", "Registro siguiente",
                                      "Último registro", "Insertar registro", "Borrar registro",
                                      "Editar registro", "Grabar registro",   "Cancelar edición",
                                      "Refrescar datos"};
    // A hint list shorter than ten gives an empty tip for the buttons past its end. The keys are
    // then left off as well, and Qt falls back to the action's text. With hints unset and F5 as
    // the shortcut, refresh shows "Refrescar datos (F5)".
    QString tip = m_hints.isEmpty() ? QString::fromUtf8(own[b]) : m_hints.value(b);
    QStringList keys;
    for (const QKeySequence &k : m_actions[b]->shortcuts())
        keys << k.toString(QKeySequence::NativeText);
    if (!tip.isEmpty() && !keys.isEmpty())
        tip += QStringLiteral(" (%1)").arg(keys.join(QStringLiteral(", ")));
    m_actions[b]->setToolTip(tip);
}

void TVNavegador::setDataSource(vxl::TDataSource *source)
{
    // Otherwise the former source would go on triggering updates here.
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    connect(source, &vxl::TDataSource::dataChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::stateChange, this, &TVNavegador::updateButtons);
    connect(source, &vxl::TDataSource::dataSetChanged, this, &TVNavegador::updateButtons);
    updateButtons();
}

void TVNavegador::click(Button b)
{
    // The guarded pointer turns null when the source is destroyed, so a click after that does
    // nothing.
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    if (!ds || !ds->Active()) return;
    try {
        // Asked inside the try, so an exception thrown by the callback is handled like one from
        // the dataset. With no callback set, the action goes ahead.
        if (BeforeAction && !BeforeAction(b)) return;
        switch (b) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
        case nbInsert:
            ds->Insert();
            break;
        case nbDelete:
            ds->Delete();
            break;
        case nbEdit:
            ds->Edit();
            break;
        case nbPost:
            ds->Post();
            break;
        case nbCancel:
            ds->Cancel();
            break;
        case nbRefresh:
            ds->Refresh();
            break;
        }
    } catch (...) {
        // Called while the exception is still current; nothing may escape from here into Qt's
        // event loop.
        vxl::handleControlError();
    }
    // Runs after a failure too, so the buttons match the state the dataset was left in.
    updateButtons();
}

void TVNavegador::updateButtons()
{
    vxl::TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
    // The tests below all start from this flag, so a missing dataset is not dereferenced and
    // disables everything.
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->state() == vxl::TDataSet::State::dsEdit ||
                                    ds->state() == vxl::TDataSet::State::dsInsert);
    const bool browse = active && !editing;
    const bool any = active && !ds->IsEmpty();
    // In the order of Button. While a record is edited or inserted only post and cancel are on; an
    // open but empty dataset that is not being edited offers just insert and refresh. At the start
    // of the rows first and prior go off, at the end next and last.
    const bool enabled[10] = {browse && any && !ds->Bof(),
                              browse && any && !ds->Bof(),
                              browse && any && !ds->Eof(),
                              browse && any && !ds->Eof(),
                              browse,
                              browse && any,
                              browse && any,
                              editing,
                              editing,
                              browse};
    for (int i = 0; i < 10; ++i)
        m_actions[i]->setEnabled(enabled[i]);
}
