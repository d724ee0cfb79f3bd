// MaintenanceController: the decisions of a maintenance window, without the window.
#include "MaintenanceController.h"

#include "Ugnnorma.h"

#include "host/ctl/GridClipboard.h"
#include "platform/protocol/DbTypes.h"
#include "platform/rtl/SysUtils.h"

#include <QFutureWatcher>
#include <QTimer>
#include <algorithm>
#include <utility>

// The view, the session, the server connection and both company datasets are kept as references or
// plain pointers and not deleted here, so they must outlive the controller.
MaintenanceController::MaintenanceController(MaintenanceView &view, Session &session,
                                             vxl::SDCOMConnection *server,
                                             SClientDataSet *companiesOfUser,
                                             SClientDataSet *companies, QObject *parent)
    : QObject(parent), m_view(view), m_session(session), m_server(server),
      m_companiesOfUser(companiesOfUser),
      m_allCompanies(companies)
{
}

// Nothing is stopped by hand: the totals watcher is a child of this object and the deferred timer
// has it as context, so neither calls back once it is gone.
MaintenanceController::~MaintenanceController() = default;

void MaintenanceController::setDataSet(vxl::TDataSet *ds)
{
    // Setting the same dataset twice would connect each signal twice, and one post would then
    // count twice in the totals.
    if (ds == m_ds) return;
    if (m_ds) disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    if (!ds) return;
    // Each post and delete goes to the server at once; a failure leaves it pending.
    connect(ds, &vxl::TDataSet::posted, this, &MaintenanceController::apply);
    connect(ds, &vxl::TDataSet::deleted, this, &MaintenanceController::apply);
    // A read is followed at both ends: aboutToRead may ask for the totals early, and layoutReset
    // works out the totals of the new rows, using that answer when it still fits.
    connect(ds, &vxl::TDataSet::aboutToRead, this, &MaintenanceController::startEarlyTotals);
    connect(ds, &vxl::TDataSet::layoutReset, this, &MaintenanceController::updateTotals);
    connect(ds, &vxl::TDataSet::recordChanged, this, &MaintenanceController::recordChanged);
    // Repeated in setTotalsRule, so the dataset and the rule can be set in either order.
    shareCount();
}

// Takes ownership and destroys the previous rule. The text already shown is not worked out again;
// that waits for the next updateTotals or record change.
void MaintenanceController::setTotalsRule(std::unique_ptr<TotalsRule> rule)
{
    m_rule = std::move(rule);
    shareCount();
}

void MaintenanceController::shareCount()
{
    // The cast gives null without a dataset or with one of another class; such a dataset has its
    // totals made from the rows instead. requestServerTotals later compares this same list before
    // it uses the dataset's count.
    if (auto *cds = qobject_cast<vxl::TClientDataSet *>(m_ds.data()))
        cds->setCountSelectList(totalsSelectList());
}

// Companies

QString MaintenanceController::sessionUser() const
{
    return m_session.userCode().isEmpty() ? m_session.user : m_session.userCode();
}

bool MaintenanceController::isCompanyOfUser(int company) const
{
    return std::any_of(m_companies.cbegin(), m_companies.cend(),
                       [company](const MaintenanceCompany &c) { return c.code == company; });
}

QString MaintenanceController::companyText(int company) const
{
    for (const MaintenanceCompany &c : m_companies)
        if (c.code == company) return c.text;
    return QString::number(company);
}

void MaintenanceController::loadCompanies()
{
    const QString user = sessionUser();
    // Closed first, so that Open reads again with the parameter set here and not with an earlier
    // user's rows.
    m_companiesOfUser->Close();
    m_companiesOfUser->ParamByName(QStringLiteral("COD_USUA")).setAsString(user);
    m_companiesOfUser->Open();
    m_allCompanies->Close();
    m_allCompanies->Open();

    m_companies.clear();
    for (m_companiesOfUser->First(); !m_companiesOfUser->Eof(); m_companiesOfUser->Next()) {
        const int code = m_companiesOfUser->FieldByName(QStringLiteral("cod_empr"))->AsInteger();
        m_companies.push_back(
            {code, QStringLiteral("%1 - %2").arg(code).arg(
                       m_companiesOfUser->FieldByName(QStringLiteral("nom_empr"))->AsString())});
    }
    // The selector is emptied before the throw, so it does not go on offering companies of an
    // earlier load. The session's company is left as it was.
    if (m_companies.isEmpty()) {
        m_view.showCompanies(m_companies, 0);
        throw vxl::Exception(
            QStringLiteral("El usuario '%1' no tiene empresas autorizadas.").arg(user));
    }
    int company = m_companies.first().code;
    bool found = false;
    QString asked;
    // companyAsked goes before hostCompany, and text that is no number or not one of the user's
    // companies is passed over. With companies 3 and 7, asked "9" and host "7", company 7 opens
    // without a message; with no host company, 3 opens and the message names 9.
    for (const QString &text : {m_session.companyAsked, m_session.hostCompany}) {
        int code = 0;
        // Keeps the first text that is not blank, for the message below, even when the second one
        // turns out to be usable.
        if (asked.isEmpty()) asked = vxl::trim(text);
        if (vxl::tryStrToInt(text, code) && isCompanyOfUser(code)) {
            company = code;
            found = true;
            break;
        }
    }
    m_view.showCompanies(m_companies, company);
    m_session.setCompany(company);
    // The session asked for a company the user cannot open: said, never passed over in silence.
    if (!found && !asked.isEmpty()) {
        QString text = QStringLiteral("La empresa %1 no existe o el usuario '%2' no la tiene "
                                      "autorizada; se abre la empresa %3")
                           .arg(asked, user, companyText(company));
        // A company's name can itself end in a full stop ("3 - Andina S.A."), which must not be
        // doubled.
        if (!text.endsWith(u'.')) text += u'.';
        Application()->ShowException(text);
    }
}

// Reads the user's companies from the server again but leaves m_companies alone, so companyText
// can still name the company in the message after access to it is gone. Returning normally means
// that the company is still there.
void MaintenanceController::checkCompanyAvailable()
{
    const int company = m_session.company();
    const QString user = sessionUser();
    m_companiesOfUser->Close();
    m_companiesOfUser->ParamByName(QStringLiteral("COD_USUA")).setAsString(user);
    m_companiesOfUser->Open();
    for (m_companiesOfUser->First(); !m_companiesOfUser->Eof(); m_companiesOfUser->Next())
        if (m_companiesOfUser->FieldByName(QStringLiteral("cod_empr"))->AsInteger() == company)
            return;
    throw vxl::Exception(QStringLiteral("La empresa %1 ya no está disponible para el usuario '%2': "
                                        "el administrador le retiró el acceso. Se conservan los "
                                        "datos que se muestran y los cambios pendientes; elija "
                                        "otra empresa o pida acceso al administrador.")
                             .arg(companyText(company), user));
}

bool MaintenanceController::switchCompany(int company)
{
    const int previous = m_session.company();
    if (company == previous) return true;
    // Pending changes are settled while the session is still in the previous company, since they
    // belong to its rows. On a refusal the selector, which may already show the new company, is
    // put back.
    if (!resolvePending(QStringLiteral("Antes de cambiar de empresa"))) {
        m_view.showCompany(previous);
        return false;
    }
    try {
        m_view.companyChosen(company);
    } catch (...) {
        // The company cannot be entered: back to the one that was selected.
        Application()->HandleException();
        m_view.showCompany(previous);
        // enterCompany sets the session's company before it reads the rows, so a failed read
        // leaves the session in the new one. Entering the previous company again brings its rows
        // back; if the failure came earlier, the session has not moved and there is nothing to
        // redo.
        if (m_session.company() != previous) guarded([&] { m_view.companyChosen(previous); });
        return false;
    }
    return true;
}

void MaintenanceController::enterCompany(int company)
{
    vxl::TDataSet *ds = m_ds;
    if (ds && ds->Active() &&
        (ds->ChangeCount() > 0 || ds->state() != vxl::TDataSet::State::dsBrowse)) {
        // The record being edited is settled first, so that ChangeCount includes it. The throw
        // below comes before setCompany, so the session stays in the company that the changes
        // belong to.
        ds->CheckBrowseMode();
        if (ds->ChangeCount() > 0 && !apply())
            throw vxl::Exception(
                QStringLiteral("Hay cambios sin aplicar en esta empresa; aplíquelos o descártelos "
                               "antes de cambiar de empresa."));
    }
    // What was applied in another company is not undone from this one.
    if (company != m_session.company()) m_undo.clear();
    // Must come before reopenRows, which reads the rows of the session's current company.
    m_session.setCompany(company);
    m_view.reopenRows();
}

// Applying

bool MaintenanceController::apply()
{
    auto *ds = qobject_cast<SClientDataSet *>(m_ds.data());
    // A call that arrives while an apply is running, such as from a post made by the resolver,
    // returns at once and leaves the sending to the outer call.
    if (!ds || !ds->Active() || m_applying) return true;
    // An empty log is still passed on when an earlier apply remains unsettled.
    if (ds->ChangeCount() == 0 && !ds->hasUnsettledApply()) return true;
    m_applying = true;
    bool ok = true;
    ConflictResolver resolver(ds, m_server, m_session.company(),
                              [this](const QString &field, const QVariant &value) {
                                  return m_view.codeName(field, value);
                              });
    try {
        // The view is itself a ConflictAsker and answers when no other was set. The result is
        // false when the user goes back to edit, which is not a failure and shows no message.
        ok = resolver.apply(m_conflictAsker ? *m_conflictAsker : m_view, m_operation);
        if (ok) {
            // An undo takes its step off; anything else the user applied can be undone.
            if (m_operation.kind == QLatin1String(kUndoOperation))
                m_undo.dropLast();
            else
                m_undo.record(resolver.applied());
            // Forgotten only after success: after a failure or a return to edit, the next attempt
            // still goes out under the same operation.
            m_operation = vxl::TApplyOperation();
        }
    } catch (const vxl::ESqlFailure &e) {
        ok = false;
        // A row security failure may mean that the user lost the company. checkCompanyAvailable
        // then throws, guarded shows its explanation and returns false, and the server's own
        // message is left out. If the company is still the user's, the server's message is shown.
        if (e.failure() != vxl::SqlFailureKind::RowSecurity ||
            guarded([this] { checkCompanyAvailable(); }))
            Application()->ShowException(e.message(), e.detail());
    } catch (...) {
        ok = false;
        Application()->HandleException();
    }
    // Reached after each of the catches too; left set, it would make later applies return without
    // sending.
    m_applying = false;
    // Totals put off because changes were pending can be asked for now that the server has them.
    if (m_totalsStale && ds->ChangeCount() == 0) requestServerTotals();
    emit statusChanged();
    // An answer may have put the server's values in the rows.
    if (resolver.settledAny()) updateTotals();
    return ok;
}

void MaintenanceController::discard()
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return;
    // The operation described the changes being dropped; kept, it would label the next ones.
    m_operation = vxl::TApplyOperation();
    ds->CancelUpdates();
    // A failed read is shown, and the status line and totals are still brought up to date with the
    // rows held.
    guarded([&] { ds->Refresh(); });
    emit statusChanged();
    updateTotals();
}

bool MaintenanceController::resolvePending(const QString &why)
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return true;
    const QStringList answers = {QStringLiteral("&Guardar"), QStringLiteral("&Descartar"),
                                 QStringLiteral("&Volver")};
    if (ds->state() == vxl::TDataSet::State::dsEdit ||
        ds->state() == vxl::TDataSet::State::dsInsert) {
        const QString record = ds->state() == vxl::TDataSet::State::dsInsert
                                   ? QStringLiteral("el registro nuevo no se ha guardado.")
                                   : QStringLiteral("los cambios del registro no se han guardado.");
        // Nobody to answer: the record is kept, as the unload keeps it.
        switch (m_view.askPending(
            QStringLiteral("%1: %2\n¿Lo guarda, lo descarta o vuelve a él?").arg(why, record),
            answers, 0, 2, 0)) {
        case 0:
            // The post signals apply at once, so after a success the log is usually empty and the
            // second question is not asked. If that apply left changes pending, the second
            // question covers them.
            if (!guarded([&] { ds->Post(); })) return false;
            break;
        case 1:
            // Drops only the record being edited; changes posted earlier stay in the log for the
            // question below.
            ds->Cancel();
            break;
        default:
            return false;
        }
    }
    // Counted after the record is settled, since saving it can change the number.
    const int pending = ds->ChangeCount();
    if (pending == 0) return true;
    switch (m_view.askPending(QStringLiteral("%1: hay %2. ¿Los aplica ahora, los descarta o "
                                             "vuelve?")
                                  .arg(why, pendingText(pending)),
                              {QStringLiteral("&Aplicar"), answers[1], answers[2]}, 0, 2, 0)) {
    case 0:
        return apply();
    case 1:
        // A failed re-read does not hold the user back: the log was cancelled before it, so the
        // answer is still true.
        discard();
        return true;
    default:
        return false;
    }
}

bool MaintenanceController::applyAsOperation(const vxl::TApplyOperation &operation,
                                             const std::function<void(vxl::TDataSet *)> &changes)
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return false;
    // The log must start empty: otherwise older changes would go out under this operation, and the
    // CancelUpdates below would throw them away with the new ones.
    if (!guarded([&] {
            ds->CheckBrowseMode();
            if (ds->ChangeCount() > 0)
                throw vxl::EDatabaseError(
                    QStringLiteral("Hay cambios sin aplicar: aplíquelos o descártelos primero."));
        }))
        return false;
    // One apply for all of it, at the batch's end, as the operation.
    const bool made = guarded([&] {
        ds->beginBatch();
        try {
            changes(ds);
        } catch (...) {
            ds->dropBatch(); // ends the batch and applies nothing
            throw;
        }
        // Set once all the changes are made and before endBatch sends them, because apply reads
        // m_operation.
        m_operation = operation;
    });
    if (!made) {
        // Nothing was pending before: all that is pending is this, and it goes.
        m_operation = vxl::TApplyOperation();
        ds->CancelUpdates();
        emit statusChanged();
        return false;
    }
    ds->endBatch(); // applies
    // Judged by the log, not by an exception, since apply shows failures itself. Changes that
    // could not be sent stay pending along with their operation.
    return ds->ChangeCount() == 0;
}

bool MaintenanceController::undoLast()
{
    if (m_undo.isEmpty()) {
        Application()->ShowException(
            QStringLiteral("No hay cambios aplicados en esta sesión que deshacer."));
        return false;
    }
    // A copy, because apply takes the original off the history when the undo goes through. The
    // operation's kind tells apply to do so instead of recording a new step, so after applies A
    // and B, two calls undo B and then A.
    const UndoHistory::Step step = m_undo.last();
    return applyAsOperation(
        {QString::fromLatin1(kUndoOperation),
         QStringLiteral("Deshace %1 cambio(s) aplicado(s) en la sesión").arg(step.size()), 0},
        [&step](vxl::TDataSet *ds) { UndoHistory::undo(ds, step); });
}

bool MaintenanceController::paste(const QString &text, const QList<vxl::TField *> &columns)
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return false;
    bool added = false;
    guarded([&] {
        const GridClipboard::PasteOutcome outcome = GridClipboard::pasteRows(ds, columns, text);
        // Thrown inside guarded so that the report is shown, and before added is set, so the
        // caller hears false.
        if (!outcome.refused.isEmpty()) throw vxl::Exception(GridClipboard::refusalReport(outcome));
        added = outcome.rows > 0;
    });
    return added;
}

void MaintenanceController::sort(vxl::TField *field, Qt::SortOrder order,
                                 const std::function<void(int)> &progress)
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return;
    guarded([&] {
        if (field)
            ds->setClientOrder(field, order, progress);
        else
            ds->clearClientOrder();
    });
}

QString MaintenanceController::pendingText(int changes)
{
    return changes == 1 ? QStringLiteral("1 cambio sin aplicar")
                        : QStringLiteral("%1 cambios sin aplicar").arg(changes);
}

// Totals

bool MaintenanceController::totalsPending() const
{
    // True while a count is running, waits for pending changes, or waits for the window to paint.
    // recordChanged then only notes changes, as there are no settled figures to move.
    return m_totalsWatch != nullptr || m_totalsStale || m_totalsScheduled;
}

void MaintenanceController::showTotals(const QString &text)
{
    emit totalsShown(text);
}

void MaintenanceController::updateTotals()
{
    vxl::TDataSet *ds = m_ds;
    m_totals.clear();
    m_serverRows = -1;
    // Deleting the watcher drops an answer still on its way, which would describe the earlier
    // rows. Clearing m_totalsScheduled below does the same for a timer not yet fired.
    delete m_totalsWatch;
    m_totalsWatch = nullptr;
    m_totalsStale = false;
    m_totalsScheduled = false;
    if (ds && ds->Active()) {
        auto *cds = qobject_cast<vxl::TClientDataSet *>(ds);
        // The server counts the statement's rows and knows nothing of a local filter, so filtered
        // rows are summed here, as are rows that have all been fetched.
        if (cds && !ds->AllRowsFetched() && !ds->Filtered()) {
            requestServerTotals(true);
            return;
        }
        if (m_rule) guarded([&] { m_totals = m_rule->fromRows(ds); });
    }
    m_early = QFuture<vxl::TDataPacket>();
    showTotals(m_totals);
}

QString MaintenanceController::totalsSelectList() const
{
    const QString terms = m_rule ? m_rule->selectList() : QString();
    // The count comes first and the rule's terms follow: terms "SUM(a), SUM(b)" give "COUNT(*),
    // SUM(a), SUM(b)". serverTotalsArrived relies on that order.
    return QStringLiteral("COUNT(*)") +
           (terms.isEmpty() ? QString() : QStringLiteral(", ") + terms);
}

QString MaintenanceController::totalsKey() const
{
    auto *ds = qobject_cast<vxl::TClientDataSet *>(m_ds.data());
    if (!ds) return QString();
    QString key = ds->CommandText();
    for (int i = 0; i < ds->Params().Count(); ++i) {
        const vxl::TParam &p = ds->Params()[i];
        // The separators keep neighbouring parts from running together, and the type name tells a
        // number 1 from a text "1".
        key += QChar(0) + p.Name() + QChar(1) + QString::fromLatin1(p.Value().typeName()) +
               QChar(1) + p.Value().toString();
    }
    return key;
}

void MaintenanceController::startEarlyTotals()
{
    m_early = QFuture<vxl::TDataPacket>();
    // Set before the returns below, because the dataset's own count of this read can serve even
    // when nothing is asked for early.
    m_countFresh = true;
    if (!m_view.isShown()) return; // the window paints first (requestServerTotals)
    auto *ds = qobject_cast<vxl::TClientDataSet *>(m_ds.data());
    // Only a read in packets has totals from the server, and only with nothing pending here.
    if (!ds || ds->PacketRecords() <= 0 || ds->Filtered() || ds->ChangeCount() > 0) return;
    // A window's count of the read brings the totals with it.
    if (ds->MaxRecords() > 0 && ds->countSelectList() == totalsSelectList()) return;
    try {
        m_early = ds->aggregateApart(totalsSelectList());
        // The statement and parameters that the early answer belongs to; requestServerTotals drops
        // the answer if they have changed since.
        m_earlyFor = totalsKey();
    } catch (...) {
        m_early = QFuture<vxl::TDataPacket>(); // asked again, and told, once the rows are read
    }
}

void MaintenanceController::requestServerTotals(bool forRead)
{
    // What was asked for as the rows were read serves the totals of that read only.
    const QFuture<vxl::TDataPacket> early = std::exchange(m_early, QFuture<vxl::TDataPacket>());
    auto *ds = qobject_cast<vxl::TClientDataSet *>(m_ds.data());
    m_totalsStale = false;
    m_changesWhileCounting = 0;
    if (!ds || !ds->Active()) return;
    if (ds->ChangeCount() > 0) {
        // The server lacks what is pending here: ask once it has it.
        m_totalsStale = true;
        // The stale mark makes apply call this again once the log is empty.
        return;
    }
    if (!m_view.isShown() && !m_totalsDeferred) {
        // A window still to be shown paints its first page before a count that may read a
        // million rows takes the processor and the caches from it.
        m_totalsScheduled = m_totalsDeferred = true; // once: a hidden window is not waited for
        // Runs when control returns to the event loop. updateTotals clears the flag, which turns
        // this call into nothing.
        QTimer::singleShot(0, this, [this] {
            if (!m_totalsScheduled) return; // the rows were read again meanwhile
            m_totalsScheduled = false;
            // Still counts as part of the read, so the dataset's own count can be used, unless a
            // record changed meanwhile and recordChanged cleared m_countFresh.
            requestServerTotals(true);
        });
        showTotals(QStringLiteral("Calculando totales..."));
        emit statusChanged();
        return;
    }
    QFuture<vxl::TDataPacket> future;
    // The read's own count, computed with the totals' select list, serves once: after it the
    // rows may have changed (an apply) since it was read.
    const QFuture<vxl::TDataPacket> counted = ds->CountApart();
    // Taken by whichever request comes first, so a later one cannot reuse a count from before an
    // apply.
    const bool fresh = std::exchange(m_countFresh, false);
    if (forRead && fresh && counted.isValid() && ds->countSelectList() == totalsSelectList())
        future = counted;
    else if (forRead && early.isValid() && m_earlyFor == totalsKey())
        future = early;
    else if (!guarded([&] { future = ds->aggregateApart(totalsSelectList()); }))
        return;
    m_totalsWatch = new QFutureWatcher<vxl::TDataPacket>(this);
    // Connected before setFuture, so that a future already finished is heard too.
    connect(m_totalsWatch, &QFutureWatcherBase::finished, this,
            &MaintenanceController::serverTotalsArrived);
    m_totalsWatch->setFuture(future);
    showTotals(QStringLiteral("Calculando totales..."));
    emit statusChanged();
}

void MaintenanceController::serverTotalsArrived()
{
    QFutureWatcher<vxl::TDataPacket> *watch = m_totalsWatch;
    m_totalsWatch = nullptr;
    // Deleted later because this slot runs from the watcher's own signal, and its result is still
    // read below.
    watch->deleteLater();
    if (m_changesWhileCounting > 0) {
        // The figures may or may not hold those changes: count again.
        requestServerTotals();
        return;
    }
    QVector<QVariant> row;
    // result() rethrows a failure of the count; guarded shows it and row stays empty, as it does
    // when no row came back. The totals are then blank.
    guarded([&] { row = watch->future().result().rows.value(0); });
    if (row.isEmpty()) {
        m_totals.clear();
    } else {
        m_serverRows = row.at(0).toInt();
        // The first value is the count and the rest are the rule's: a row of 5000, 120, 80 sets
        // m_serverRows to 5000 and passes 120 and 80 on.
        if (m_rule) guarded([&] { m_totals = m_rule->fromServer(row.mid(1)); });
    }
    showTotals(m_totals);
    emit statusChanged();
}

void MaintenanceController::recordChanged(const QVector<QVariant> &before,
                                          const QVector<QVariant> &after)
{
    // What was counted with the read, or asked for as it began, is of the rows before this.
    m_countFresh = false;
    m_early = QFuture<vxl::TDataPacket>();
    if (totalsPending()) {
        // The running count may have been taken before or after this change, so its result will be
        // discarded and asked for again.
        ++m_changesWhileCounting;
        return;
    }
    // An insert has no values before and adds 1, a delete has none after and takes 1 off, and an
    // edit has both and adds 0. At -1 there is no count to move.
    if (m_serverRows >= 0) m_serverRows += int(!after.isEmpty()) - int(!before.isEmpty());
    if (m_rule) {
        guarded([&] { m_totals = m_rule->change(m_ds, before, after); });
        emit totalsMoved();
    } else {
        m_totals.clear();
    }
    showTotals(m_totals);
}

int MaintenanceController::rowTotal() const
{
    vxl::TDataSet *ds = m_ds;
    if (!ds || !ds->Active()) return 0;
    // With 200 rows read of 5000 counted, this gives 5000. Once all are fetched, or while no count
    // has arrived, it is the number of rows held.
    return ds->AllRowsFetched() || m_serverRows < 0 ? ds->RecordCount() : m_serverRows;
}
