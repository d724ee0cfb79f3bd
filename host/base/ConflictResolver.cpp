/*
 * Applies a dataset's pending changes and, when the server reports a conflict, has the user decide
 * and tries again. apply() drives the loop: describe() turns the exception into a ConflictCase,
 * the asker picks one of choices(), and settle() carries the answer into the dataset before the
 * next attempt. A change is known by its index in the delta, so the pending changes must stay as
 * they are from the failed attempt until settle() has used that index.
 */
#include "ConflictResolver.h"

#include "host/ctl/Vhistoria.h"
#include "platform/db/Field.h"

namespace
{

// Every change moves the audit stamps; they are no one's choice.
bool isStamp(const QString &field)
{
    return field.startsWith(QLatin1String("act_"), Qt::CaseInsensitive);
}

// How many fields of a server row hold what the change read: the row meant among several that
// share its key.
int likeness(const QVector<QVariant> &row, const QVector<QVariant> &read)
{
    // Compares by position, so both rows must have the same column order; values beyond the
    // shorter one are not counted.
    int same = 0;
    for (int i = 0; i < row.size() && i < read.size(); ++i)
        same += vxl::sameValue(row.at(i), read.at(i)) ? 1 : 0;
    return same;
}

// At most this many rounds of asking: a row changed again and again by others while the user
// answers is left pending rather than asked about for ever.
constexpr int kRounds = 20;

} // namespace

QString ConflictCase::headline() const
{
    const QString by = otherUser.isEmpty() ? QStringLiteral("otro usuario") : otherUser;
    const QString at = otherWhen.isEmpty() ? QString() : QStringLiteral(" el %1").arg(otherWhen);
    // The case of both sides deleting must be tested before the plain `gone`, which would speak of
    // a modified record.
    if (gone && myDelete)
        return QStringLiteral("El registro que usted borró ya lo había borrado %1%2.").arg(by, at);
    if (gone) return QStringLiteral("El registro que usted modificó lo borró %1%2.").arg(by, at);
    // The three texts go in with a single arg() call, so a percent sign in a user's name is not
    // taken for a placeholder. The same holds for the field values in text().
    QString text =
        QStringLiteral("El registro que usted %1 lo modificó %2%3")
            .arg(myDelete ? QStringLiteral("borró") : QStringLiteral("modificó"), by, at);
    if (otherChanges > 1)
        text += QStringLiteral(" (%1 cambios desde que usted lo leyó)").arg(otherChanges);
    return text + u'.';
}

QString ConflictCase::text() const
{
    QString text = headline();
    for (const ConflictField &f : fields)
        text += QStringLiteral("\n  %1: leído «%2», suyo «%3», en el servidor «%4»")
                    .arg(f.label, f.read, f.mine, f.server);
    return text;
}

ConflictResolver::ConflictResolver(SClientDataSet *ds, vxl::SDCOMConnection *server, int company,
                                   NameOf names)
    : m_ds(ds), m_server(server), m_company(company), m_names(std::move(names))
{
}

// Gives the value as its field formats it, followed by a name when m_names is set and knows one: a
// code 12 can read "12 Name". Nulls are not looked up.
QString ConflictResolver::shown(const QString &field, const QVariant &value) const
{
    vxl::TField *f = m_ds->FindField(field);
    QString text = f ? f->textOf(value, true) : value.toString();
    const QString name = m_names && !vxl::isNullValue(value) ? m_names(field, value) : QString();
    if (!name.isEmpty()) text += QStringLiteral(" ") + name;
    return text;
}

ConflictCase ConflictResolver::describe(const vxl::EUpdateConflict &e) const
{
    ConflictCase c;
    c.entry = e.entryIndex();
    const vxl::TDelta delta = m_ds->buildDelta(m_ds->SMainTable());
    // An index outside the delta yields a case with only the entry filled in; apply() throws the
    // conflict on when that index is negative.
    if (c.entry < 0 || c.entry >= delta.entries.size()) return c;
    const vxl::TDeltaEntry &entry = delta.entries.at(c.entry);
    c.myDelete = entry.kind == vxl::TDeltaEntry::Delete;
    QStringList names;
    QVariantList read;
    for (int i = 0; i < delta.fields.size(); ++i) {
        names << delta.fields.at(i).name;
        read << entry.original.value(i);
    }

    // The server's row, by the conflict's columns; of several sharing the key, the one most
    // like what was read.
    const QVector<QVector<QVariant>> &rows = e.serverRows();
    // Puts the values read into the conflict's column order, as likeness() needs. A column the
    // delta lacks leaves `at` at -1, which value() turns into an empty QVariant.
    QVector<QVariant> readByConflict;
    for (const QString &name : e.fieldNames()) {
        int at = -1;
        for (int i = 0; i < names.size() && at < 0; ++i)
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) at = i;
        readByConflict << read.value(at);
    }
    // Only a higher score replaces the best row, so on a tie the first stays: scores of 3, 5 and 5
    // pick the second row.
    int best = -1;
    for (int r = 0; r < rows.size(); ++r)
        if (best < 0 ||
            likeness(rows.at(r), readByConflict) > likeness(rows.at(best), readByConflict))
            best = r;
    // Names are stored in lower case, and each lookup in serverValues lowers its name too.
    if (best >= 0)
        for (int i = 0; i < e.fieldNames().size(); ++i)
            c.serverValues.insert(e.fieldNames().at(i).toLower(), rows.at(best).value(i));

    // Who did it and when, from the trail; a row whose key was changed is not found by it, but
    // the trail has what it holds now.
    QVariantList args{m_ds->SMainTable(), m_company,
                      QVariant(QVariantList(names.cbegin(), names.cend())), read};
    const QVariantList trail = m_server->call(QStringLiteral("CambiosPosteriores"), args).toList();
    c.otherChanges = int(trail.size());
    if (!trail.isEmpty()) {
        const TVHistoria::Entry last = TVHistoria::entryOf(trail.last().toList());
        c.otherUser = last.user;
        c.otherWhen = last.when;
        // The trail's values are used only when the conflict brought no row and the last entry is
        // of kind "M"; otherwise the values stay empty and the row counts as gone.
        if (c.serverValues.isEmpty() && last.kind == u"M")
            for (const QString &name : names)
                if (vxl::TField *f = m_ds->FindField(name))
                    c.serverValues.insert(name.toLower(),
                                          TVHistoria::valueOf(f, last.after.value(name.toLower())));
    }
    c.gone = c.serverValues.isEmpty();

    bool clash = false;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (isStamp(name)) continue;
        const QVariant was = read.value(i);
        // A deletion has no values of its own, so it never marks a field as changed by me.
        const QVariant mine = c.myDelete ? QVariant() : entry.current.value(i);
        const QVariant now = c.serverValues.value(name.toLower());
        ConflictField f;
        f.name = name;
        vxl::TField *field = m_ds->FindField(name);
        f.label = field ? field->DisplayLabel() : name;
        f.mineChanged = !c.myDelete && !vxl::sameValue(was, mine);
        f.theirsChanged = !c.gone && !vxl::sameValue(was, now);
        // A clash needs both sides to have changed the field to different values. Read 10, mine
        // 12, server 15 clashes; with 12 on both sides the field is listed but can still be
        // merged; mine 10 and server 15 is their change alone.
        if (f.mineChanged && f.theirsChanged && !vxl::sameValue(mine, now)) clash = true;
        if (!f.mineChanged && !f.theirsChanged) continue;
        f.read = shown(name, was);
        f.mine = c.myDelete ? QStringLiteral("(borrado)") : shown(name, mine);
        f.server = c.gone ? QStringLiteral("(borrado)") : shown(name, now);
        c.fields << f;
    }
    // Where they changed nothing but the stamps, the merge is my change over their row.
    c.canMerge = !c.myDelete && !c.gone && !clash;
    return c;
}

QVector<ConflictChoice> ConflictResolver::choices(const ConflictCase &c)
{
    QVector<ConflictChoice> out;
    if (c.gone) {
        if (!c.myDelete) out << ConflictChoice::InsertAgain;
        out << ConflictChoice::TakeTheirs;
    } else {
        if (c.canMerge) out << ConflictChoice::Merge;
        out << ConflictChoice::KeepMine << ConflictChoice::TakeTheirs;
    }
    out << ConflictChoice::Edit;
    return out;
}

QString ConflictResolver::choiceText(ConflictChoice choice, const ConflictCase &c)
{
    switch (choice) {
    case ConflictChoice::Merge:
        return QStringLiteral("&Combinar ambos cambios");
    case ConflictChoice::KeepMine:
        return c.myDelete ? QStringLiteral("&Borrarlo de todos modos")
                          : QStringLiteral("&Mantener mis valores");
    case ConflictChoice::TakeTheirs:
        if (c.gone && c.myDelete) return QStringLiteral("&Aceptar");
        if (c.gone) return QStringLiteral("&Descartar mi cambio");
        return c.myDelete ? QStringLiteral("&Conservar el registro")
                          : QStringLiteral("&Tomar los del servidor");
    case ConflictChoice::InsertAgain:
        return QStringLiteral("&Insertar el mío de nuevo");
    case ConflictChoice::Edit:
        break;
    }
    return QStringLiteral("&Volver a editar");
}

// Returns true when the change was resolved and another attempt is worthwhile, false when the user
// goes back to editing. For Edit the change itself is left untouched.
bool ConflictResolver::settle(const ConflictCase &c, ConflictChoice choice)
{
    using R = vxl::TDataSet::Resolution;
    if (choice != ConflictChoice::Edit) {
        m_settled = true;
        const R how = choice == ConflictChoice::Merge        ? R::Merge
                      : choice == ConflictChoice::KeepMine   ? R::KeepMine
                      : choice == ConflictChoice::TakeTheirs ? R::TakeTheirs
                                                             : R::InsertAgain;
        m_ds->resolveChange(c.entry, how, c.serverValues);
        return true;
    }
    // Back to the record, when it is among the rows (a deletion is not).
    if (!c.myDelete) {
        const vxl::TDelta delta = m_ds->buildDelta(m_ds->SMainTable());
        if (c.entry >= 0 && c.entry < delta.entries.size()) {
            QStringList keys;
            QVariantList values;
            for (int i = 0; i < delta.fields.size(); ++i) {
                // The record is sought by its current key values, which are what the dataset
                // holds, not by those first read. Locate() gets one plain value for a single key
                // and a list for several.
                if (!(delta.fields.at(i).flags & vxl::pfInKey)) continue;
                keys << delta.fields.at(i).name;
                values << delta.entries.at(c.entry).current.value(i);
            }
            if (!keys.isEmpty())
                m_ds->Locate(keys.join(u';'),
                             values.size() == 1 ? values.first() : QVariant(values));
        }
    }
    return false;
}

// True means everything was applied, false that changes are still pending. Each attempt reports
// one conflict, so three conflicting rows take three failed attempts and a fourth that succeeds;
// the limit of rounds is shared by all rows. Other exceptions pass through to the caller.
bool ConflictResolver::apply(ConflictAsker &asker, const vxl::TApplyOperation &operation)
{
    for (int round = 0; round < kRounds; ++round) {
        // The operation goes with each attempt: a conflict rolls the whole apply back.
        if (!operation.isEmpty()) m_ds->setNextApplyOperation(operation);
        try {
            // Taken before the apply, while the changes are still pending, and kept in m_applied
            // only if it succeeds.
            vxl::TDelta sending = m_ds->buildDelta(m_ds->SMainTable());
            m_ds->ApplyUpdates(0);
            m_applied = std::move(sending);
            return true;
        } catch (const vxl::EUpdateConflict &e) {
            const ConflictCase c = describe(e);
            // Without an entry the conflict belongs to no change the user could decide on, so the
            // caller gets the original exception.
            if (c.entry < 0) throw;
            const ConflictChoice choice = asker.askConflict(c);
            // An answer that was not offered is refused before settle() can act on it, and ends
            // the loop as Edit does.
            if (!choices(c).contains(choice) || !settle(c, choice)) return false;
        }
    }
    return false;
}
