#include "DNmMovtoSummary.h"

#include "host/ctl/Vdbqbe.h"
#include "platform/rtl/RtlConsts.h"

#include <cmath>

namespace MovementSummary
{

namespace
{

// The day as ISO text on both engines (PostgreSQL's timestamp text, SQLite's stored text).
QString column(Key key)
{
    switch (key) {
    case Key::Account:
        return QStringLiteral("cod_cuen");
    case Key::CostCentre:
        return QStringLiteral("cod_ccos");
    case Key::Concept:
        return QStringLiteral("cod_conc");
    case Key::Day:
        return QStringLiteral("substr(CAST(fec_proc AS TEXT), 1, 10)");
    }
    return QString();
}

} // namespace

QString totalsSelectList()
{
    return QStringLiteral(
        "SUM(CASE WHEN nat_tran = 'D' THEN ROUND(val_tran * 100) ELSE 0 END), "
        "SUM(CASE WHEN nat_tran = 'C' THEN ROUND(val_tran * 100) ELSE 0 END), "
        "SUM(CASE WHEN COALESCE(nat_tran, '') NOT IN ('D', 'C') THEN ROUND(val_tran * 100) "
        "ELSE 0 END)");
}

QString caption(Key key)
{
    switch (key) {
    case Key::Account:
        return QStringLiteral("Cuenta");
    case Key::CostCentre:
        return QStringLiteral("Centro de costo");
    case Key::Concept:
        return QStringLiteral("Concepto");
    case Key::Day:
        return QStringLiteral("Fecha");
    }
    return QString();
}

QString field(Key key)
{
    switch (key) {
    case Key::Account:
        return QStringLiteral("cod_cuen");
    case Key::CostCentre:
        return QStringLiteral("cod_ccos");
    case Key::Concept:
        return QStringLiteral("cod_conc");
    case Key::Day:
        return QStringLiteral("fec_proc");
    }
    return QString();
}

const QVector<Key> &keys()
{
    static const QVector<Key> all{Key::Account, Key::CostCentre, Key::Concept, Key::Day};
    return all;
}

QVector<Group> compute(vxl::TClientDataSet &ds, const QVector<Key> &levels)
{
    if (levels.isEmpty() || levels.size() > 2 || (levels.size() == 2 && levels[0] == levels[1]))
        throw vxl::Exception(QStringLiteral("El resumen agrupa por uno o dos campos distintos."));
    QStringList columns, order;
    for (Key k : levels) {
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
        g.keys = row.mid(0, levels.size());
        g.debit = std::llround(row.value(levels.size()).toDouble());
        g.credit = std::llround(row.value(levels.size() + 1).toDouble());
        g.other = std::llround(row.value(levels.size() + 2).toDouble());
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
