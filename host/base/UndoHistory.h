#pragma once
// The changes the user applied in this session, one set per apply, and how they and the trail's
// older values are put back into a dataset. No widget here: the window calls it for Ctrl+Z and
// for the history's restorations and applies what it leaves pending as one operation of the
// trail; a movement that is no longer as the change left it is refused, never overwritten.

#include "VorlixBaseExport.h"

#include "platform/db/DataSet.h"

#include <QHash>
#include <QVector>

// The trail's kinds of operation the window writes.
inline constexpr char kUndoOperation[] = "DESHACE";
inline constexpr char kRestoreOperation[] = "RESTAURA";
inline constexpr char kReverseOperation[] = "REVERSA";

class VORLIXBASE_EXPORT UndoHistory
{
public:
    using Values = QHash<QString, QVariant>; // by lower-case field name
    struct Change {
        vxl::TDeltaEntry::Kind kind = vxl::TDeltaEntry::Insert;
        Values before, after; // before: empty for an insert; after: empty for a delete
    };
    using Step = QVector<Change>;

    // Every change of an apply that went through, as one step.
    void record(const vxl::TDelta &applied);
    bool isEmpty() const { return m_steps.isEmpty(); }
    int size() const { return int(m_steps.size()); }
    const Step &last() const { return m_steps.last(); }
    void dropLast() { m_steps.removeLast(); }
    void clear() { m_steps.clear(); }

    // Makes in ds, into its change log, the changes that take the step back, the last first:
    // an insert deleted, a change put back, a deletion inserted again. Throws, in the user's
    // words, when a movement is not among the rows as the step left it.
    static void undo(vxl::TDataSet *ds, const Step &step);
    // The current record given the values (the audit stamps left to the dataset's own events).
    static void putValues(vxl::TDataSet *ds, const Values &values);
    // A new record with the values.
    static void insertRecord(vxl::TDataSet *ds, const Values &values);
    // Whether the field is an audit stamp, which every change moves and nobody restores.
    static bool isStamp(const QString &field);

private:
    // Goes to the record holding exactly the values; false when none does.
    static bool locate(vxl::TDataSet *ds, const Values &values);
    QVector<Step> m_steps;
};
