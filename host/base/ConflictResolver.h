#pragma once
// What a window asks when an apply meets a row that another user changed or deleted, and what
// each answer does to the change log. No widget here: the window asks through ConflictAsker
// (a dialog where a person sees it), and the whole loop runs under QCoreApplication in tests.

#include "VorlixBaseExport.h"

#include "host/ctl/Usclientdataset.h"
#include "platform/remote/SDCOMConnection.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>

// One field of the conflict, each value as the field shows it with the code's name beside it.
struct ConflictField {
    QString name;  // the field's name
    QString label; // as the window names it
    QString read, mine, server;
    bool mineChanged = false, theirsChanged = false;
};

// One conflicting change of the log and what the server holds for its row now.
struct VORLIXBASE_EXPORT ConflictCase {
    int entry = -1;        // the change log's entry (buildDelta's order)
    bool myDelete = false; // my change deletes the row
    bool gone = false;     // the server no longer has the row
    // The fields that differ between what I read, what I made of it and what the server holds,
    // in the dataset's order; the audit stamps, which every change moves, left out.
    QVector<ConflictField> fields;
    // No field that I changed holds another value of theirs: both changes can stand.
    bool canMerge = false;
    // The other change, from the trail: its user and time (empty when the trail has none), and
    // how many changes other sessions made since I read the row.
    QString otherUser, otherWhen;
    int otherChanges = 0;
    // What the server holds now, by lower-case field name (empty when the row is gone).
    QHash<QString, QVariant> serverValues;

    // The opening sentence: what happened to the row, who did it and when.
    QString headline() const;
    // The whole case as text, for a question without a dialog.
    QString text() const;
};

// The answers; choices() says which are open for a case.
enum class ConflictChoice {
    Merge,       // both changes: mine over the fields I changed, theirs over the rest
    KeepMine,    // my values over theirs, sent against what the server holds now
    TakeTheirs,  // my change goes and the row is as the server has it (or goes, when gone)
    InsertAgain, // a row deleted by another user is inserted again with my values
    Edit,        // nothing is decided: my change stays pending and I go back to it
};

class VORLIXBASE_EXPORT ConflictAsker
{
public:
    virtual ~ConflictAsker() = default;
    // The user's answer, one of choices(conflict).
    virtual ConflictChoice askConflict(const ConflictCase &conflict) = 0;
};

class VORLIXBASE_EXPORT ConflictResolver
{
public:
    // The name of a code as the window shows it beside the code ("510506" -> "Sueldos"); empty
    // when the field has none.
    using NameOf = std::function<QString(const QString &field, const QVariant &value)>;
    ConflictResolver(SClientDataSet *ds, vxl::SDCOMConnection *server, int company,
                     NameOf names = {});

    // The conflict as the user is to see it: the change, the server's row now, and the other
    // change from the trail.
    ConflictCase describe(const vxl::EUpdateConflict &e) const;
    // The answers open for a case, the one offered first first; Edit is always last.
    static QVector<ConflictChoice> choices(const ConflictCase &conflict);
    // The answer's words, for a button.
    static QString choiceText(ConflictChoice choice, const ConflictCase &conflict);
    // Settles the case's change as answered; returns whether the log is to be sent again
    // (false for Edit, which leaves the cursor on the record when it is among the rows).
    bool settle(const ConflictCase &conflict, ConflictChoice choice);

    // Sends the change log as one operation of the trail (none when empty), asking at each
    // conflict until it goes through or the user goes back to edit; returns whether it went
    // through. Other failures are thrown with the log still pending.
    bool apply(ConflictAsker &asker, const vxl::TApplyOperation &operation = {});
    // What the apply that went through sent.
    const vxl::TDelta &applied() const { return m_applied; }
    // Whether an answer changed the log (the rows may hold the server's values now).
    bool settledAny() const { return m_settled; }

private:
    QString shown(const QString &field, const QVariant &value) const;
    SClientDataSet *m_ds;
    vxl::SDCOMConnection *m_server;
    int m_company;
    NameOf m_names;
    bool m_settled = false;
    vxl::TDelta m_applied;
};
