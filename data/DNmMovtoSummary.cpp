/*
 * Groups a movement query's rows by one or two keys and leads back from one group to its rows.
 * compute() has the dataset aggregate on the server and returns one Group a row; total() adds
 * those up, and narrow() turns a group's keys into query conditions. Both compute() and narrow()
 * find a key's SQL or field name through kKeys, so they must be given the same levels in the same
 * order.
 */
#include "DNmMovtoSummary.h"
#include "MovementTotals.h"

#include "host/ctl/Vdbqbe.h"
#include "platform/rtl/RtlConsts.h"

#include <cmath>

namespace MovementSummary
{

namespace
{

struct KeyInfo {
    Key key;
    const char *caption; // UTF-8
    const char *field;
    const char *column;
};

// The day as ISO text on both engines (PostgreSQL's timestamp text, SQLite's stored text).
const KeyInfo kKeys[] = {
    {Key::Account, "Cuenta", "cod_cuen", "cod_cuen"},
    {Key::CostCentre, "Centro de costo", "cod_ccos", "cod_ccos"},
    {Key::Concept, "Concepto", "cod_conc", "cod_conc"},
    {Key::Day, "Fecha", "fec_proc", "substr(CAST(fec_proc AS TEXT), 1, 10)"},
};

const KeyInfo &info(Key key)
{
    for (const KeyInfo &k : kKeys)
        if (k.key == key) return k;
    // Account stands in for a key without a row in kKeys, so a new Key needs its row there, or it
    // would group by account without any error.
    return kKeys[0];
}

QString column(Key key)
{
    return QString::fromLatin1(info(key).column);
}

} // namespace

QString totalsSelectList()
{
    return MovementTotals::selectList();
}

QString caption(Key key)
{
    return QString::fromUtf8(info(key).caption);
}

QString field(Key key)
{
    return QString::fromLatin1(info(key).field);
}

const QVector<Key> &keys()
{
    static const QVector<Key> all{Key::Account, Key::CostCentre, Key::Concept, Key::Day};
    return all;
}

// The result has no group when the query has no rows. Zero levels, more than two, or the same one
// twice throw before the server is asked.
QVector<Group> compute(vxl::TClientDataSet &ds, const QVector<Key> &levels)
{
    if (levels.isEmpty() || levels.size() > 2 || (levels.size() == 2 && levels[0] == levels[1]))
        throw vxl::Exception(QStringLiteral("El resumen agrupa por uno o dos campos distintos."));
    QStringList columns, order;
    for (Key k : levels) {
        // For Day this is the substr expression, so movements at different hours of one day fall
        // in one group.
        columns << column(k);
        // A group without the key first, on both engines.
        order << QStringLiteral("%1 IS NOT NULL, %1").arg(column(k));
    }
    const QString groupBy = columns.join(QStringLiteral(", "));
    QVector<Group> groups;
    for (const QVector<QVariant> &row :
         ds.aggregateGroups(groupBy + QStringLiteral(", ") + totalsSelectList(), groupBy,
                            order.join(QStringLiteral(", ")))) {
        Group g;
        // The keys come first in the row and the sums follow: with account and day, keys are at 0
        // and 1 and the sums start at 2.
        g.keys = row.mid(0, levels.size());
        const MovementTotals sums = MovementTotals::fromServer(row, int(levels.size()));
        g.debit = sums.debit;
        g.credit = sums.credit;
        g.other = sums.unsignedCents;
        groups << g;
    }
    return groups;
}

Group total(const QVector<Group> &groups)
{
    Group t;
    for (const Group &g : groups) {
        t.debit += g.debit;
        t.credit += g.credit;
        t.other += g.other;
    }
    return t;
}

// A null key needs its own operator, since "=" matches no null in SQL. A day comes as ISO text and
// is turned back into a date at midnight.
void narrow(TVSDBQbe &qbe, const QVector<Key> &levels, const Group &group)
{
    for (int i = 0; i < levels.size() && i < group.keys.size(); ++i) {
        const QVariant &value = group.keys.at(i);
        if (vxl::isNullValue(value))
            qbe.addCondition(field(levels[i]), QStringLiteral("es nulo"), QVariant());
        else if (levels[i] == Key::Day)
            qbe.addCondition(field(levels[i]), QStringLiteral("="),
                             QDateTime(QDate::fromString(value.toString(), Qt::ISODate),
                                       QTime(0, 0)));
        else
            qbe.addCondition(field(levels[i]), QStringLiteral("="), value);
    }
    qbe.Ejecutar();
}

} // namespace MovementSummary
