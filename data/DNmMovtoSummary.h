#pragma once
// The "Resumen" of a movement query: its rows grouped by one or two of account, cost centre,
// concept and day, with debits, credits and their difference per group and in all. The server
// computes it, GROUP BY over the query's own statement with its parameters bound as they are, so
// that its grand total is the status line's, whatever the query.

#include "platform/db/ClientDataSet.h"

#include <QVector>

class TVSDBQbe;

namespace MovementSummary
{

enum class Key { Account, CostCentre, Concept, Day };

struct Group {
    QVector<QVariant> keys; // one a level; a null key is a group of its own
    qint64 debit = 0, credit = 0, other = 0; // in cents; other: rows of neither nature
    qint64 difference() const { return debit - credit; }
};

// The debits, credits and amounts of neither nature, in cents, of a statement's rows: the rule
// the status line and the summary share (MovementTotals::selectList).
QString totalsSelectList();
// In Spanish, as the window's captions say it.
QString caption(Key key);
// The movement field a group of this key narrows.
QString field(Key key);
const QVector<Key> &keys();

// The groups of the dataset's current query, in the order of their keys (one or two).
QVector<Group> compute(vxl::TClientDataSet &ds, const QVector<Key> &keys);
Group total(const QVector<Group> &groups);
// Narrows the query by example to one group and runs it.
void narrow(TVSDBQbe &qbe, const QVector<Key> &keys, const Group &group);

} // namespace MovementSummary
