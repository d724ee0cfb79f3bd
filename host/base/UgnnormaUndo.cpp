// TfrmFormaMaestro: restoring from the trail, each restoration one operation of the trail that
// the controller applies and the conflict dialog guards like any apply.
#include "UgnnormaForm.h"

#include "platform/db/Field.h"

#include <QTreeWidget>

namespace
{

// The values of the trail's JSON object as the dataset's fields hold them.
UndoHistory::Values trailValues(const vxl::TDataSet *ds, const QJsonObject &json)
{
    // Keys are lower-case field names, looked up as such in the JSON. A field the trail doesn't
    // mention is left out instead of being set to null, so a restoration doesn't touch it.
    UndoHistory::Values values;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        const QString name = f->FieldName().toLower();
        if (f->FieldKind() == vxl::TFieldKind::fkData && json.contains(name))
            values.insert(name, TVHistoria::valueOf(f, json.value(name)));
    }
    return values;
}

} // namespace

bool TfrmFormaMaestro::RestoreBefore(const TVHistoria::Entry &entry)
{
    // Only an entry of kind "M" has earlier values to put back; another kind returns false without
    // a message. The %1 and %2 below are filled by restoreFromTrail.
    if (entry.kind != u"M") return false;
    return restoreFromTrail(
        entry, QStringLiteral("Valores anteriores al cambio del %1 de %2"),
        [](vxl::TDataSet *ds, const UndoHistory::Values &v) { UndoHistory::putValues(ds, v); });
}

bool TfrmFormaMaestro::RestoreDeleted(const TVHistoria::Entry &entry)
{
    if (entry.kind != u"B") return false;
    // A second restoration would insert the same record twice, so it is refused with a message.
    if (entry.restored) {
        Application()->ShowException(
            QStringLiteral("Ese registro borrado ya se restauró: búsquelo entre los movimientos."));
        return false;
    }
    return restoreFromTrail(
        entry, QStringLiteral("Registro borrado el %1 por %2"),
        [](vxl::TDataSet *ds, const UndoHistory::Values &v) { UndoHistory::insertRecord(ds, v); });
}

bool TfrmFormaMaestro::restoreFromTrail(
    const TVHistoria::Entry &entry, const QString &detail,
    const std::function<void(vxl::TDataSet *, const UndoHistory::Values &)> &restore)
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    if (!ds || entry.before.isEmpty()) return false;
    const UndoHistory::Values values = trailValues(ds, entry.before);
    // The entry's id ties the operation to the trail row it came from. Both texts go into detail
    // in one arg call, so a "%1" inside the user's name would stay as it is.
    return applyAsOperation(
        {QString::fromLatin1(kRestoreOperation), detail.arg(entry.when, entry.user), entry.id},
        [&](vxl::TDataSet *d) { restore(d, values); });
}

void TfrmFormaMaestro::openHistory()
{
    // The dialog lives on the stack while exec runs; its connections end with it, so the captured
    // reference can't outlast it. The trail is read again only after a restoration went through.
    TVHistoria dialog(this, DCOMCnction, dtsFrm->DataSet(), session().company());
    connect(&dialog, &TVHistoria::restoreRequested, this, [this, &dialog](const auto &entry) {
        if (RestoreBefore(entry)) dialog.reload();
    });
    connect(&dialog, &TVHistoria::undeleteRequested, this, [this, &dialog](const auto &entry) {
        if (RestoreDeleted(entry)) dialog.reload();
    });
    dialog.exec();
}
