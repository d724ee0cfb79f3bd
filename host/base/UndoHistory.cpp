#include "UndoHistory.h"

#include "platform/db/Field.h"

namespace
{

// At most this many applies are remembered; the oldest go first.
constexpr int kSteps = 100;

UndoHistory::Values valuesOf(const vxl::TDelta &delta, const QVector<QVariant> &row)
{
    UndoHistory::Values values;
    if (row.isEmpty()) return values;
    for (int i = 0; i < delta.fields.size(); ++i)
        values.insert(delta.fields.at(i).name.toLower(), row.value(i));
    return values;
}

} // namespace

bool UndoHistory::isStamp(const QString &field)
{
    return field.startsWith(QLatin1String("act_"), Qt::CaseInsensitive);
}

void UndoHistory::record(const vxl::TDelta &applied)
{
    if (applied.entries.isEmpty()) return;
    Step step;
    for (const vxl::TDeltaEntry &e : applied.entries)
        step << Change{e.kind, valuesOf(applied, e.original), valuesOf(applied, e.current)};
    m_steps << step;
    if (m_steps.size() > kSteps) m_steps.removeFirst();
}

bool UndoHistory::locate(vxl::TDataSet *ds, const Values &values)
{
    QStringList names;
    QVariantList wanted;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        const QString name = f->FieldName().toLower();
        // The stamps move with every change, an undo's own too: the rest tells the row.
        if (f->FieldKind() != vxl::TFieldKind::fkData || isStamp(name) || !values.contains(name))
            continue;
        // A null is not searched for; the rest of the row tells it apart.
        if (vxl::isNullValue(values.value(name))) continue;
        names << f->FieldName();
        wanted << values.value(name);
    }
    if (names.isEmpty() || !ds->Locate(names.join(u';'), QVariant(wanted))) return false;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        const QString name = f->FieldName().toLower();
        if (f->FieldKind() == vxl::TFieldKind::fkData && !isStamp(name) && values.contains(name) &&
            !vxl::sameValue(f->Value(), values.value(name)))
            return false;
    }
    return true;
}

namespace
{

// The record being edited or inserted gets the values (a field left as it is where it holds
// one already), the audit stamps left to the dataset's own events.
void writeValues(vxl::TDataSet *ds, const UndoHistory::Values &values)
{
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        const QString name = f->FieldName().toLower();
        if (f->FieldKind() != vxl::TFieldKind::fkData || UndoHistory::isStamp(name) ||
            !values.contains(name))
            continue;
        if (!vxl::sameValue(f->Value(), values.value(name))) f->setValue(values.value(name));
    }
    ds->Post();
}

} // namespace

void UndoHistory::putValues(vxl::TDataSet *ds, const Values &values)
{
    ds->Edit();
    writeValues(ds, values);
}

void UndoHistory::insertRecord(vxl::TDataSet *ds, const Values &values)
{
    ds->Append();
    writeValues(ds, values);
}

void UndoHistory::undo(vxl::TDataSet *ds, const Step &step)
{
    const QString changed = QStringLiteral(
        "El movimiento ya no está como lo dejó su cambio (otro usuario lo cambió o se leyó de "
        "nuevo): no se deshace. Vea su historial.");
    for (int i = int(step.size()) - 1; i >= 0; --i) {
        const Change &c = step.at(i);
        switch (c.kind) {
        case vxl::TDeltaEntry::Insert:
            if (!locate(ds, c.after)) throw vxl::EDatabaseError(changed);
            ds->Delete();
            break;
        case vxl::TDeltaEntry::Modify:
            if (!locate(ds, c.after)) throw vxl::EDatabaseError(changed);
            putValues(ds, c.before);
            break;
        case vxl::TDeltaEntry::Delete:
            insertRecord(ds, c.before);
            break;
        }
    }
}
