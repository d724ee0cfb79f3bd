// TFrmNmMovto: Reversar, the correction of a movement of a closed period.
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "host/ctl/Vhistoria.h"
#include "platform/rtl/RtlConsts.h"

#include <QAction>
#include <QMenu>

namespace
{

// Takes a copy that stays valid when the dataset moves to another record. Calculated and lookup
// fields are left out, and the keys are lower case, which the comparison with cod_empr in
// Reversar() relies on.
UndoHistory::Values currentValues(vxl::TDataSet *ds)
{
    UndoHistory::Values values;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        if (f->FieldKind() == vxl::TFieldKind::fkData)
            values.insert(f->FieldName().toLower(), f->Value());
    }
    return values;
}

} // namespace

// Returns true once the reversal has been applied, even if preparing the corrected movement then
// fails; false means it was refused or failed. All that is needed of the original is read first,
// because the insert changes the current record.
bool TFrmNmMovto::Reversar(bool corrected)
{
    SClientDataSet *ds = DtmNmMovto->QryNmMovto;
    // A movement still being edited or inserted is refused, so the values copied below are the
    // posted ones.
    if (!ds->Active() || ds->IsEmpty() || ds->state() != vxl::TDataSet::State::dsBrowse)
        return false;
    const QDate date = DtmNmMovto->QryNmMovtofec_proc->AsDateTime().date();
    // An invalid date from closedThrough() means that no closed period covers the movement.
    if (!DtmNmMovto->closedThrough(date).isValid()) {
        Application()->ShowException(
            QStringLiteral("El movimiento del %1 está en un período abierto: corríjalo "
                           "directamente; solo un movimiento de un período cerrado se reversa.")
                .arg(date.toString(QStringLiteral("dd/MM/yyyy"))));
        return false;
    }
    // Both the reversal and the corrected movement take this day. If it is 1 April, a movement of
    // 15 March is reversed and corrected on 1 April.
    const QDate day = DtmNmMovto->firstOpenDay();
    const UndoHistory::Values original = currentValues(ds);
    const QString description = recordDescription(ds);
    // The trail row that wrote what the movement holds now: the reversal's link to it.
    qlonglong reference = 0;
    // Without history the reference stays 0 and the reversal goes on; an error while reading it
    // stops here, before anything is written.
    if (!guarded([&] {
            const QVariantList history =
                TVHistoria::historyRows(DCOMCnction, ds, session().company());
            if (!history.isEmpty()) reference = TVHistoria::entryOf(history.first().toList()).id;
        }))
        return false;
    const vxl::TApplyOperation operation{QString::fromLatin1(kReverseOperation),
                                         QStringLiteral("Reversa de %1").arg(description),
                                         reference};
    if (!applyAsOperation(operation, [&](vxl::TDataSet *d) {
            UndoHistory::insertRecord(d, TDtmNmMovto::reversalOf(original, day));
        }))
        return false;
    if (!corrected) return true;

    // The corrected movement beside it, for the user to correct and save; it joins the trail
    // under the same original, and nothing is linked when the user cancels it.
    guarded([&] {
        ds->Append();
        // Stamps and the company are not copied from the original; the new record gets its own.
        for (auto it = original.cbegin(); it != original.cend(); ++it)
            if (!UndoHistory::isStamp(it.key()) && it.key() != u"cod_empr")
                ds->FieldByName(it.key())->setValue(it.value());
        // Must follow the loop, which has just copied the original's date; set earlier, the open
        // day would be overwritten by the closed one.
        DtmNmMovto->QryNmMovtofec_proc->setAsDateTime(QDateTime(day, QTime()));
        // Only set here, not applied: it waits for the user's own save, with the same kind and
        // reference as the reversal.
        setApplyOperation(
            {operation.kind, QStringLiteral("Corrección de %1").arg(description), reference});
        // Context object of a connection meant to serve once: deleting it disconnects the lambda.
        // It is connected after Append(), so entering dsInsert does not trigger it.
        auto *once = new QObject(this);
        connect(ds, &vxl::TDataSet::stateChanged, once, [this, ds, once] {
            if (ds->state() == vxl::TDataSet::State::dsInsert) return;
            // Leaving the insert with no pending change, as after a cancel, clears the operation,
            // or the next ordinary save would be recorded as a correction. deleteLater() is used
            // because the lambda is still running on this connection.
            if (ds->ChangeCount() == 0) setApplyOperation({});
            once->deleteLater();
        });
    });
    return true;
}

void TFrmNmMovto::ReversarClick()
{
    // The answer is the button's position: 0 reverses, 1 also opens the corrected copy, and
    // anything else does nothing.
    switch (Application()->Ask(
        QStringLiteral("¿Reversa %1? Se registrará el movimiento contrario en el primer día "
                       "abierto.")
            .arg(recordDescription(DtmNmMovto->QryNmMovto)),
        {QStringLiteral("&Reversar"), QStringLiteral("Reversar y registrar el &corregido"),
         QStringLiteral("&Volver")},
        0, 2, 2)) {
    case 0:
        Reversar(false);
        break;
    case 1:
        Reversar(true);
        break;
    default:
        break;
    }
}

void TFrmNmMovto::connectReversal()
{
    actReversar = new QAction(QStringLiteral("Re&versar movimiento de período cerrado..."), this);
    actReversar->setObjectName(QStringLiteral("actReversar"));
    actReversar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actReversar, &QAction::triggered, this,
            [this] { guarded([this] { ReversarClick(); }); });
    Registro1->addAction(actReversar);
    // Added to the window as well as to the menu, since the shortcut context covers the widgets
    // the action belongs to and their children.
    addAction(actReversar);
    // A closed period's rows are read-only in the grid and say why; the database still decides.
    DBGFrm->dataModel()->rowLocked = [this](int row) {
        SClientDataSet *ds = DtmNmMovto->QryNmMovto;
        const QVariant date = ds->rowValue(row, DtmNmMovto->QryNmMovtofec_proc);
        // An empty text leaves the row editable, so a row without a date is not locked. A row of
        // 15/03 in a period closed through 31/03 gets the message with the company and 31/03.
        if (vxl::isNullValue(date)) return QString();
        const QDate closed = DtmNmMovto->closedThrough(date.toDateTime().date());
        if (!closed.isValid()) return QString();
        return vxl::msg::closedPeriod()
                   .arg(session().company())
                   .arg(closed.toString(QStringLiteral("dd/MM/yyyy"))) +
               QStringLiteral(" Use Reversar para corregirlo.");
    };
}
