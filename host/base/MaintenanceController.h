#pragma once
// What a maintenance window decides, apart from the window: the companies of the user and the
// switch between them, the apply after each post with its conflicts, the questions about changes
// still pending, the undo of the session's applies, rows pasted as new records or ordered by a
// column, and the status line's count and totals (from the rows held, or from the server while
// rows still wait there).
// No widget here: the window lays out, binds and asks the user through MaintenanceView, and the
// whole of it runs under QCoreApplication in tests.

#include "ConflictResolver.h"
#include "Session.h"
#include "UndoHistory.h"
#include "VorlixBaseExport.h"

#include "host/ctl/Usclientdataset.h"
#include "platform/remote/SDCOMConnection.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

template <class T> class QFutureWatcher;

// A company the user may open, as the company selector names it ("1 - Nómina Andina").
struct MaintenanceCompany {
    int code = 0;
    QString text;
};

// What the controller needs of its window: the user's answers, the rows read anew, and whether
// the window is on the screen yet.
class VORLIXBASE_EXPORT MaintenanceView : public ConflictAsker
{
public:
    // A question with one answer per button, as TApplication::Ask puts it; the answer's index.
    virtual int askPending(const QString &question, const QStringList &answers, int defaultAnswer,
                           int escapeAnswer, int headlessAnswer) = 0;
    // The company was chosen: the window enters it (MaintenanceController::enterCompany first,
    // then its own queries of the company). Throws when it cannot.
    virtual void companyChosen(int company) = 0;
    // The company selector shows these, with `current` selected (nothing else happens).
    virtual void showCompanies(const QVector<MaintenanceCompany> &companies, int current)
    {
        Q_UNUSED(companies);
        Q_UNUSED(current);
    }
    // The selector goes back to `company` without entering it (a switch that did not happen).
    virtual void showCompany(int company) { Q_UNUSED(company); }
    // Reads the main dataset anew with the current company's rows and the session's condition.
    virtual void reopenRows() = 0;
    // Whether the window has been shown: a window still to be shown paints its first page
    // before the server counts.
    virtual bool isShown() const = 0;
    // The name the window shows beside a code (an account's name); empty when none.
    virtual QString codeName(const QString &field, const QVariant &value)
    {
        Q_UNUSED(field);
        Q_UNUSED(value);
        return QString();
    }
};

// The status line's summary of a window's rows. While rows still wait on the server it comes
// from the server: selectList are the SQL terms over the statement's rows (the program's own
// text) whose values, computed apart, reach fromServer. Otherwise fromRows makes it from the
// rows. After each post or delete change moves it by the record's values before and after.
class VORLIXBASE_EXPORT TotalsRule
{
public:
    virtual ~TotalsRule() = default;
    virtual QString selectList() const = 0;
    virtual QString fromRows(vxl::TDataSet *ds) = 0;
    virtual QString fromServer(const QVector<QVariant> &values) = 0;
    virtual QString change(vxl::TDataSet *ds, const QVector<QVariant> &before,
                           const QVector<QVariant> &after) = 0;
};

// A TotalsRule over an amount summed by a kind, with Sums holding the rule itself (as
// data/MovementTotals does for debits and credits): add(kind, amount, sign),
// selectList(kind, amount), fromServer(values) and text().
template <class Sums> class SumsByKind : public TotalsRule
{
public:
    SumsByKind(QString kindField, QString amountField)
        : m_kind(std::move(kindField)), m_amount(std::move(amountField))
    {
    }
    const Sums &sums() const { return m_sums; }
    QString selectList() const override { return Sums::selectList(m_kind, m_amount); }
    QString fromRows(vxl::TDataSet *ds) override
    {
        m_sums = Sums();
        vxl::TField *kind = ds->FindField(m_kind);
        vxl::TField *amount = ds->FindField(m_amount);
        if (!kind || !amount) return QString();
        ds->FetchAll();
        const int rows = ds->RecordCount();
        for (int r = 0; r < rows; ++r)
            m_sums.add(ds->valueAt(r, kind), ds->valueAt(r, amount));
        return m_sums.text();
    }
    QString fromServer(const QVector<QVariant> &values) override
    {
        m_sums = Sums::fromServer(values);
        return m_sums.text();
    }
    QString change(vxl::TDataSet *ds, const QVector<QVariant> &before,
                   const QVector<QVariant> &after) override
    {
        vxl::TField *kind = ds->FindField(m_kind);
        vxl::TField *amount = ds->FindField(m_amount);
        if (!kind || !amount) return QString();
        const auto add = [&](const QVector<QVariant> &row, int sign) {
            if (!row.isEmpty())
                m_sums.add(vxl::TDataSet::valueIn(row, kind), vxl::TDataSet::valueIn(row, amount),
                           sign);
        };
        add(before, -1);
        add(after, +1);
        return m_sums.text();
    }

private:
    QString m_kind, m_amount;
    Sums m_sums;
};

class VORLIXBASE_EXPORT MaintenanceController : public QObject
{
    Q_OBJECT
public:
    // companiesOfUser reads the user's companies (parameter COD_USUA), companies every company;
    // both go through server, as the main dataset does. The session's company is the one the
    // controller opens and switches.
    MaintenanceController(MaintenanceView &view, Session &session, vxl::SDCOMConnection *server,
                          SClientDataSet *companiesOfUser, SClientDataSet *companies,
                          QObject *parent = nullptr);
    ~MaintenanceController() override;

    // The dataset the window maintains: each post and delete is applied at once, and its reads,
    // posts and deletes keep the totals.
    void setDataSet(vxl::TDataSet *ds);
    vxl::TDataSet *dataSet() const { return m_ds; }
    // The window's summary of its rows; none: the totals are the count alone.
    void setTotalsRule(std::unique_ptr<TotalsRule> rule);
    TotalsRule *totalsRule() const { return m_rule.get(); }

    // Companies. Reads the companies the session user may use, selects the session's company
    // (the first of them when the session names none of them, which is said) and makes it the
    // current one; throws when the user has none.
    void loadCompanies();
    const QVector<MaintenanceCompany> &companies() const { return m_companies; }
    // As the selector names the company; its code when it is not among the user's.
    QString companyText(int company) const;
    bool isCompanyOfUser(int company) const;
    // Throws, in the user's words, when the current company is no longer among the user's (an
    // administrator took it away while the window was open).
    void checkCompanyAvailable();
    // The user chose another company: pending changes are asked about first, then the window
    // enters it; a company that cannot be entered is shown and the previous one stays.
    // Returns whether the company is the current one now.
    bool switchCompany(int company);
    // Makes `company` the current one: what is pending here is applied first (throws when it
    // cannot be), the session's undo forgets another company's applies, and the rows are read.
    void enterCompany(int company);

    // Applying. Sends the main dataset's change log; a conflict is asked of the conflict asker
    // (the view unless another is given), a failure is shown and the changes stay pending.
    // Returns whether nothing is pending any more.
    bool apply();
    void discard();
    // Makes the changes pending now, and those made before they go through, one operation of
    // the trail when they are applied; discarding them forgets it.
    void setApplyOperation(const vxl::TApplyOperation &operation) { m_operation = operation; }
    void setConflictAsker(ConflictAsker *asker) { m_conflictAsker = asker; }
    // Asks what to do with a record in edit or insert (save, discard, go back) and then with
    // changes not applied (apply, discard, go back); false when the user goes back, or the
    // record or the changes could not be written. why opens each question ("Al cerrar").
    bool resolvePending(const QString &why);
    // Makes `changes` in the main dataset (nothing may be pending) and applies them as the
    // operation; what fails is shown and taken back. Returns whether they went through.
    bool applyAsOperation(const vxl::TApplyOperation &operation,
                          const std::function<void(vxl::TDataSet *)> &changes);
    // Undoes the user's last apply of this session not undone yet, as one audited change.
    bool undoLast();
    const UndoHistory &undoHistory() const { return m_undo; }

    // Rows from a spreadsheet as new records of the main dataset, into the fields of columns;
    // refused lines are shown and nothing is kept. Returns whether rows were added.
    bool paste(const QString &text, const QList<vxl::TField *> &columns);

    // The rows ordered by field (null: the query's order again), as a click on a column's
    // title asks; progress hears how many rows are read meanwhile. A failure is shown.
    void sort(vxl::TField *field, Qt::SortOrder order,
              const std::function<void(int)> &progress = {});

    // Totals. The summary of the rows read (asked of the server while rows wait there).
    void updateTotals();
    QString totalsText() const { return m_totals; }
    // Whether the server is still counting and summing (or is about to be asked).
    bool totalsPending() const;
    // The rows of the main dataset's statement, read or not: the server's count while rows
    // still wait there.
    int rowTotal() const;

    // "1 cambio sin aplicar", "3 cambios sin aplicar".
    static QString pendingText(int changes);

signals:
    // The status line is to say something new (pending changes, a count arriving).
    void statusChanged();
    // What the totals' place on the status line shows.
    void totalsShown(const QString &text);
    // A post or delete moved the totals by its own difference.
    void totalsMoved();

private:
    // The count and summary being computed; changes meanwhile make them stale, and they are
    // asked again once nothing is pending.
    void requestServerTotals(bool forRead = false);
    void serverTotalsArrived();
    // The count and summary asked for as the rows are about to be read, so that they come with
    // the first page instead of after it; taken by the totals of that read, for its statement.
    void startEarlyTotals();
    void recordChanged(const QVector<QVariant> &before, const QVector<QVariant> &after);
    // The dataset's count apart computes the totals' select list, so one scan gives both.
    void shareCount();
    QString totalsSelectList() const;
    QString totalsKey() const;
    void showTotals(const QString &text);
    QString sessionUser() const;

    MaintenanceView &m_view;
    Session &m_session;
    vxl::SDCOMConnection *m_server;
    SClientDataSet *m_companiesOfUser;
    SClientDataSet *m_allCompanies;
    QPointer<vxl::TDataSet> m_ds;
    QVector<MaintenanceCompany> m_companies;
    ConflictAsker *m_conflictAsker = nullptr;
    vxl::TApplyOperation m_operation;
    UndoHistory m_undo;
    bool m_applying = false;

    std::unique_ptr<TotalsRule> m_rule;
    QString m_totals;
    int m_serverRows = -1; // counted by the server, kept by posts and deletes; -1: not counted
    QFuture<vxl::TDataPacket> m_early;
    QString m_earlyFor;
    // Whether the dataset's count of its read, which carries the sums too (shareCount), is still
    // to be taken: it serves the totals of that read once.
    bool m_countFresh = false;
    bool m_totalsScheduled = false; // asked once the window, about to show, has painted
    bool m_totalsDeferred = false;
    QFutureWatcher<vxl::TDataPacket> *m_totalsWatch = nullptr;
    int m_changesWhileCounting = 0;
    bool m_totalsStale = false;
};
