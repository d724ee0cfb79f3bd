// Two accountants on one database: the window's user and another session (user CONTADOR) that
// writes through the program's server as the module would. Every answer to a conflict, on both
// engines, and what reaches the database after it.
#include "WindowFixture.h"

#include "host/base/ConflictDialog.h"
#include "tests/platform/report/PdfText.h"
#include "tests/support/ScriptedAsker.h"

#include "platform/rtl/RtlConsts.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

// Plays out edit conflicts between the window's user and a second session, then the undo, history
// and reversal that lean on the same audit trail. SetUp adds one June movement, connects the
// second session as CONTADOR and leaves the window standing on that movement. In a conflict test
// the other side writes first, so the window holds stale values; the window's own change is then
// applied, the conflict goes to the scripted asker, and the test checks the question asked, the
// pending changes and the stored row. Answers must therefore be set before the change that needs
// them.
class Conflict : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to
        // be tested here before db and form are used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The movement the tests share, found by its detail Prima de junio. Its account 510506,
        // cost centre 110, amount 1500000 and nature D are the starting values that later
        // assertions count on.
        db->exec("INSERT INTO nm_movto (cod_empr, fec_proc, cod_conc, cod_cuen, cod_ccos, "
                 "cod_unes, cod_niv1, tip_apli, nit_terc, val_tran, nat_tran, des_deta, "
                 "act_usua, act_hora, act_esta) VALUES (1, '2026-06-10 00:00:00', 1, '510506', "
                 "110, 3, 1021, 'N', 79845123.0, 1500000, 'D', 'Prima de junio', 'ADMIN', "
                 "'2026-06-10 17:30:00', 'A')");
        vxl::TConnectionParams other = db->params();
        // On PostgreSQL the other user is a real role, registered as CONTADOR for company 1. On
        // the other engine the same connection is used with only the user name changed.
        if (db->isPostgres()) {
            role = std::make_unique<testdb::TestRole>();
            db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'CONTADOR', ARRAY[1])")
                         .arg(role->name()));
            other = role->params();
            // The role's parameters replaced the whole structure, so the alias of the test
            // database has to be put back.
            other.alias = db->params().alias;
        } else {
            other.user = QStringLiteral("CONTADOR");
        }
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(other);
        // As the window names its user to the server.
        ASSERT_EQ(connection.sessionUser(QStringLiteral("CONTADOR")), QStringLiteral("CONTADOR"));
        // A dataset of its own over a separate connection, so what it writes stays unknown to the
        // window's dataset until that one reads again or applies.
        theirs = std::make_unique<SClientDataSet>(nullptr, QStringLiteral("QryOtro"));
        theirs->setRemoteServer(&connection);
        theirs->setProviderName(QStringLiteral("DtsPNmMovto"));
        theirs->setSMainTable(QStringLiteral("NM_MOVTO"));
        theirs->setCommandText(QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = 1"));
        theirs->Open();
        form->setConflictAsker(&asker);
        // The movement was inserted behind the window's back, so the dataset must read again
        // before it can be found. The Locate leaves it current, and iChange edits whatever record
        // is current.
        m->QryNmMovto->Refresh();
        ASSERT_TRUE(
            m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
    }
    // Takes things down in order of dependence: the form lets go of the asker, which is a member
    // here, and the other dataset goes before its connection. The database goes before the role
    // because PostgreSQL refuses to drop a role that objects or privileges still depend on. form
    // is tested because SetUp may have stopped early.
    void TearDown() override
    {
        if (form) form->setConflictAsker(nullptr);
        theirs.reset();
        connection.Close();
        Window::TearDown();
        db.reset();
        role.reset();
    }
    // The other user changes the movement (found by its detail) and applies at once.
    void theyChange(const QString &detail, const std::function<void(SClientDataSet *)> &edit)
    {
        // Reads the latest row first, so that this write is not itself in conflict with something
        // the window applied earlier.
        theirs->Refresh();
        ASSERT_TRUE(theirs->Locate(QStringLiteral("des_deta"), detail));
        theirs->Edit();
        edit(theirs.get());
        // Stamps the row with the other user's name, as the window would stamp its own.
        theirs->FieldByName(QStringLiteral("act_usua"))->setAsString(QStringLiteral("CONTADOR"));
        theirs->Post();
        // Zero means that no error is tolerated. On return the change is in the database while the
        // window still holds the old values.
        theirs->ApplyUpdates(0);
    }
    // The deletion counterpart of theyChange: it also reads again first, and the row is gone from
    // the database when it returns.
    void theyDelete(const QString &detail)
    {
        theirs->Refresh();
        ASSERT_TRUE(theirs->Locate(QStringLiteral("des_deta"), detail));
        theirs->Delete();
        theirs->ApplyUpdates(0);
    }
    // Edits the current record, so the caller has to have located it. Any conflict is asked and
    // answered inside Post, which means asker.answers must be filled before this is called.
    void iChange(const char *field, const QVariant &value)
    {
        m->QryNmMovto->Edit();
        m->QryNmMovto->FieldByName(QString::fromLatin1(field))->setValue(value);
        m->QryNmMovto->Post(); // the window applies at once
    }
    // Reads one column straight from the database, past both datasets, for company 1. Both
    // arguments are pasted into the statement, so they have to be SQL text, with quotes around any
    // literal.
    QString value(const QString &column, const QString &where)
    {
        return db
            ->scalar(QStringLiteral("SELECT %1 FROM nm_movto WHERE cod_empr = 1 AND %2")
                         .arg(column, where))
            .toString();
    }
    // Until the status line's totals have come from the server.
    void settleTotals()
    {
        // The totals arrive through the event loop, so events must be processed while waiting.
        // After 20 seconds it gives up without failing; the caller's comparison then shows the
        // difference.
        QElapsedTimer waited;
        waited.start();
        while (form->totalsPending() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Finds a field of the conflict by name, ignoring case. It returns null for a field the
    // conflict does not list, so callers assert the pointer before reading it.
    const ConflictField *field(const ConflictCase &c, const char *name)
    {
        for (const ConflictField &f : c.fields)
            if (f.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return &f;
        return nullptr;
    }

    // Stays null on the engine that has no role of its own to create.
    std::unique_ptr<testdb::TestRole> role;
    vxl::SDCOMConnection connection;
    std::unique_ptr<SClientDataSet> theirs;
    // Stands in for the person at the dialog: answers holds the choices to give, and asked keeps
    // the cases it was shown. Tests that loop clear asked so that the count covers one round.
    ScriptedAsker asker;
};

TEST_P(Conflict, ChangesOfDifferentFieldsAreOfferedAMergeFirstAndBothStand)
{
    // The other user touches only the detail while the window will touch only the account. No
    // field was changed by both, which is what makes a merge possible.
    theyChange(QStringLiteral("Prima de junio"), [](SClientDataSet *d) {
        d->FieldByName(QStringLiteral("des_deta"))
            ->setAsString(QStringLiteral("Prima de mitad de año"));
    });
    asker.answers = {ConflictChoice::Merge};
    iChange("cod_cuen", QStringLiteral("510515"));

    ASSERT_EQ(asker.asked.size(), 1);
    const ConflictCase &c = asker.asked.first();
    EXPECT_FALSE(c.gone);
    EXPECT_TRUE(c.canMerge);
    EXPECT_EQ(c.otherUser, QStringLiteral("CONTADOR"));
    EXPECT_FALSE(c.otherWhen.isEmpty());
    EXPECT_TRUE(c.headline().startsWith(QStringLiteral("El registro que usted modificó lo "
                                                       "modificó CONTADOR el ")))
        << c.headline().toStdString();
    // The first choice offered is the one the dialog presents first, so its position matters as
    // well as its presence.
    EXPECT_EQ(ConflictResolver::choices(c).first(), ConflictChoice::Merge);
    // Only the two fields that moved, each in three columns, names beside codes; no stamps.
    ASSERT_EQ(c.fields.size(), 2);
    const ConflictField *account = field(c, "cod_cuen");
    ASSERT_TRUE(account);
    // The three values are what the window read, what it wants to write and what the server has
    // now. Here 510506, 510515 and 510506 show that only this side moved the account.
    EXPECT_EQ(account->read, QStringLiteral("510506 Sueldos"));
    EXPECT_EQ(account->mine, QStringLiteral("510515 Horas extras y recargos"));
    EXPECT_EQ(account->server, QStringLiteral("510506 Sueldos"));
    EXPECT_TRUE(account->mineChanged);
    EXPECT_FALSE(account->theirsChanged);
    // The reverse of the account: read and mine agree, and only the server's value differs.
    const ConflictField *detail = field(c, "des_deta");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->read, QStringLiteral("Prima de junio"));
    EXPECT_EQ(detail->mine, QStringLiteral("Prima de junio"));
    EXPECT_EQ(detail->server, QStringLiteral("Prima de mitad de año"));

    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    // The row is looked up by their detail and must carry this window's account, which proves that
    // both changes sit in one row.
    EXPECT_EQ(value("cod_cuen", "des_deta = 'Prima de mitad de año'"), QStringLiteral("510515"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta LIKE 'Prima de%'"), 1);
    // The window took over the other user's detail too, without a separate refresh by the test.
    EXPECT_EQ(m->QryNmMovtodes_deta->AsString(), QStringLiteral("Prima de mitad de año"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The same field changed on both sides: no merge; each answer and what the database holds.
TEST_P(Conflict, TheSameFieldChangedOnBothSidesIsTheUsersChoice)
{
    // One answer and the state it must leave behind in the database, in the pending changes and in
    // the window.
    struct Case {
        ConflictChoice answer;
        const char *stored; // des_deta on the server afterwards
        int pending;        // changes still pending in the window
        const char *shown;  // the window's record afterwards
    };
    // Edit has to stay last: it leaves one change pending, and the step after the loop applies
    // exactly that change.
    const Case cases[] = {
        {ConflictChoice::KeepMine, "Mía", 0, "Mía"},
        {ConflictChoice::TakeTheirs, "Suya", 0, "Suya"},
        {ConflictChoice::Edit, "Suya", 1, "Mía"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.answer));
        // Puts the row back whichever text the previous round left in it, so that the rounds start
        // alike.
        db->exec("UPDATE nm_movto SET des_deta = 'Prima de junio', nat_tran = 'D' WHERE "
                 "des_deta IN ('Mía', 'Suya', 'Prima de junio')");
        // The row was just rewritten directly in the database. Discarding makes the window show it
        // as stored, which the Locate that follows needs.
        form->DiscardChanges();
        ASSERT_TRUE(
            m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
        theyChange(QStringLiteral("Prima de junio"), [](SClientDataSet *d) {
            d->FieldByName(QStringLiteral("des_deta"))->setAsString(QStringLiteral("Suya"));
        });
        asker.asked.clear();
        asker.answers = {k.answer};
        iChange("des_deta", QStringLiteral("Mía"));
        ASSERT_EQ(asker.asked.size(), 1);
        const ConflictCase &c = asker.asked.first();
        // Both sides wrote the detail, so there is no way to keep the two values, and Merge is
        // missing from the choices below.
        EXPECT_FALSE(c.canMerge);
        EXPECT_EQ(ConflictResolver::choices(c),
                  QVector<ConflictChoice>({ConflictChoice::KeepMine, ConflictChoice::TakeTheirs,
                                           ConflictChoice::Edit}));
        ASSERT_EQ(c.fields.size(), 1);
        EXPECT_EQ(c.fields.first().mine, QStringLiteral("Mía"));
        EXPECT_EQ(c.fields.first().server, QStringLiteral("Suya"));
        EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = '" +
                      QString::fromUtf8(k.stored) + "'"),
                  1);
        // After KeepMine and TakeTheirs nothing is pending. After Edit the database has Suya while
        // the window still shows Mía as one unapplied change.
        EXPECT_EQ(m->QryNmMovto->ChangeCount(), k.pending);
        EXPECT_EQ(m->QryNmMovtodes_deta->AsString(), QString::fromUtf8(k.shown));
    }
    // Going back to edit and applying again asks again, with the server's values still shown.
    asker.asked.clear();
    // The pending Mía from the Edit round meets the stored Suya again, and this time KeepMine
    // writes it.
    asker.answers = {ConflictChoice::KeepMine};
    EXPECT_TRUE(form->ApplyChanges());
    EXPECT_EQ(asker.asked.size(), 1);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Mía'"), 1);
}

// A movement whose amount (part of its key) the other user changed is still found through the
// trail: not taken for deleted, and a merge keeps both.
TEST_P(Conflict, ARowWhoseKeyTheOtherChangedIsFollowedThroughTheTrail)
{
    // Moves the amount from 1500000 to 1600000, so a search by the key the window read no longer
    // finds the row.
    theyChange(QStringLiteral("Prima de junio"), [](SClientDataSet *d) {
        d->FieldByName(QStringLiteral("val_tran"))->setAsFloat(1600000);
    });
    asker.answers = {ConflictChoice::Merge};
    iChange("des_deta", QStringLiteral("Prima corregida"));
    ASSERT_EQ(asker.asked.size(), 1);
    // Had the row been taken for deleted, gone would be true and the merge would not be offered.
    EXPECT_FALSE(asker.asked.first().gone);
    EXPECT_TRUE(asker.asked.first().canMerge);
    // One row must hold the window's new detail together with the other user's 1600000.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima corregida' AND "
                  "val_tran = 1600000"),
              1);
}

TEST_P(Conflict, ARowAnotherUserDeletedSaysWhoAndIsInsertedAgainOrDropped)
{
    // A window of a few rows over the query, so that its count is the server's.
    m->QryNmMovto->setPacketRecords(4);
    // With packets of 4 and at most 8 records held, the dataset keeps only part of the result, as
    // the Windowed assertion confirms before the loop.
    m->QryNmMovto->setMaxRecords(8);
    m->QryNmMovto->Refresh();
    ASSERT_TRUE(
        m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
    ASSERT_TRUE(m->QryNmMovto->Windowed());
    // InsertAgain comes first because it puts the movement back, and the second round needs it
    // there to be deleted again.
    for (const ConflictChoice answer : {ConflictChoice::InsertAgain, ConflictChoice::TakeTheirs}) {
        SCOPED_TRACE(int(answer));
        form->DiscardChanges();
        ASSERT_TRUE(
            m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
        // Counted before the other user's deletion, so the checks below can tell a row kept from a
        // row dropped.
        const int rows = m->QryNmMovto->RecordCount();
        theyDelete(QStringLiteral("Prima de junio"));
        asker.asked.clear();
        asker.answers = {answer};
        iChange("nat_tran", QStringLiteral("C"));
        ASSERT_EQ(asker.asked.size(), 1);
        const ConflictCase &c = asker.asked.first();
        EXPECT_TRUE(c.gone);
        EXPECT_EQ(c.otherUser, QStringLiteral("CONTADOR"));
        EXPECT_TRUE(c.headline().startsWith(
            QStringLiteral("El registro que usted modificó lo borró CONTADOR el ")))
            << c.headline().toStdString();
        EXPECT_EQ(ConflictResolver::choices(c),
                  QVector<ConflictChoice>({ConflictChoice::InsertAgain, ConflictChoice::TakeTheirs,
                                           ConflictChoice::Edit}));
        // Holds for both answers: the inserted row was written at once, and the dropped one leaves
        // no edit behind.
        EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
        if (answer == ConflictChoice::InsertAgain) {
            // The row written again carries the window's edit, nature C, not the D it had when it
            // was deleted.
            EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio' AND "
                          "nat_tran = 'C'"),
                      1);
            // One deleted and one inserted: the total has to be corrected for neither or for both.
            // With 20 rows before, it must read 20 again.
            EXPECT_EQ(m->QryNmMovto->RecordCount(), rows);
        } else {
            EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio'"), 0);
            // With 20 rows before, 19 must remain, and the grid's model on the next line has to
            // agree with the dataset.
            EXPECT_EQ(m->QryNmMovto->RecordCount(), rows - 1);
            EXPECT_EQ(form->DBGFrm->dataModel()->rowCount(), rows - 1);
            EXPECT_FALSE(m->QryNmMovto->Locate(QStringLiteral("des_deta"),
                                               QStringLiteral("Prima de junio")));
        }
    }
}

TEST_P(Conflict, DeletingARowAnotherUserChangedIsTheUsersChoice)
{
    // TakeTheirs comes first since it keeps the row; KeepMine deletes it, after which no further
    // round could run.
    for (const ConflictChoice answer : {ConflictChoice::TakeTheirs, ConflictChoice::KeepMine}) {
        SCOPED_TRACE(int(answer));
        // Asking for cost centre 110 also confirms that the previous round's reset of the row
        // reached the window.
        ASSERT_TRUE(m->QryNmMovto->Locate(
            QStringLiteral("cod_cuen;cod_ccos;des_deta"),
            QVariantList{QStringLiteral("510506"), 110, QStringLiteral("Prima de junio")}));
        theyChange(QStringLiteral("Prima de junio"), [](SClientDataSet *d) {
            d->FieldByName(QStringLiteral("cod_ccos"))->setAsInteger(100);
        });
        asker.asked.clear();
        asker.answers = {answer};
        m->QryNmMovto->Delete(); // the window applies at once
        ASSERT_EQ(asker.asked.size(), 1);
        const ConflictCase &c = asker.asked.first();
        EXPECT_TRUE(c.myDelete);
        EXPECT_FALSE(c.gone);
        // Keeping my change means deleting here, so the same choice gets a text that says so.
        EXPECT_EQ(ConflictResolver::choiceText(ConflictChoice::KeepMine, c),
                  QStringLiteral("&Borrarlo de todos modos"));
        EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
        const int left = sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio'");
        if (answer == ConflictChoice::TakeTheirs) {
            // Their row is back in the window with their values.
            EXPECT_EQ(left, 1);
            ASSERT_TRUE(m->QryNmMovto->Locate(QStringLiteral("des_deta"),
                                              QStringLiteral("Prima de junio")));
            EXPECT_EQ(m->QryNmMovtocod_ccos->AsInteger(), 100);
            // As read again: the next test case changes it back.
            db->exec("UPDATE nm_movto SET cod_ccos = 110 WHERE des_deta = 'Prima de junio'");
            // Makes the window drop the cost centre 100 it took from the other user and show the
            // 110 just restored.
            form->DiscardChanges();
        } else {
            EXPECT_EQ(left, 0);
        }
    }
}

TEST_P(Conflict, ARowBothUsersDeletedIsSaidAndDropped)
{
    // The window still shows the row after this, so its own Delete below is sent for a movement
    // that no longer exists.
    theyDelete(QStringLiteral("Prima de junio"));
    asker.answers = {ConflictChoice::TakeTheirs};
    m->QryNmMovto->Delete();
    ASSERT_EQ(asker.asked.size(), 1);
    const ConflictCase &c = asker.asked.first();
    EXPECT_TRUE(c.myDelete && c.gone);
    // With the row deleted on both sides there are no values left to compare.
    EXPECT_TRUE(c.fields.isEmpty());
    EXPECT_TRUE(c.headline().startsWith(
        QStringLiteral("El registro que usted borró ya lo había borrado CONTADOR el ")))
        << c.headline().toStdString();
    // Neither KeepMine nor InsertAgain is offered, as both sides wanted the row gone. Accepting
    // the other's result is then a plain acknowledgement, hence its different text.
    EXPECT_EQ(ConflictResolver::choices(c),
              QVector<ConflictChoice>({ConflictChoice::TakeTheirs, ConflictChoice::Edit}));
    EXPECT_EQ(ConflictResolver::choiceText(ConflictChoice::TakeTheirs, c),
              QStringLiteral("&Aceptar"));
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio'"), 0);
}

// Where a person sees the window, the conflict is one dialog: three columns, the merge first.
TEST_P(Conflict, TheDialogShowsThreeColumnsAndOffersTheMergeFirst)
{
    // Without the scripted asker and the sinks, the window has to put up its real dialog, even
    // under a test.
    form->setConflictAsker(nullptr);
    Application()->setAskSink(nullptr);
    Application()->setConfirmSink(nullptr);
    Application()->setAlwaysShowBoxes(true);
    theyChange(QStringLiteral("Prima de junio"), [](SClientDataSet *d) {
        d->FieldByName(QStringLiteral("des_deta"))->setAsString(QStringLiteral("Prima semestral"));
    });
    QStringList headers, buttons;
    QString headline;
    // Registered before the change, because the dialog opens inside Post and blocks it until a
    // button is pressed.
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<ConflictDialog *>(modal);
        // Some other box is closed so that Post can return; the empty headers then fail the test.
        if (!dialog) {
            modal->close();
            return;
        }
        for (int c = 0; c < dialog->fields()->columnCount(); ++c)
            headers << dialog->fields()->horizontalHeaderItem(c)->text();
        QPushButton *first = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            buttons << b->text();
            // The default button is identified by its property, not by its text, and clicking it
            // shows what Enter would do.
            if (b->isDefault()) first = b;
        }
        // Read before the click, which ends the dialog.
        headline = dialog->findChild<QLabel *>(QStringLiteral("lblConflicto"))->text();
        ASSERT_TRUE(first);
        first->click();
    });
    iChange("nat_tran", QStringLiteral("C"));
    // The setting belongs to the application, not to this form, so it is switched back once the
    // dialog has been seen.
    Application()->setAlwaysShowBoxes(false);
    EXPECT_EQ(headers,
              QStringList({"Campo", "Cuando lo leí", "Mi cambio", "En el servidor ahora"}));
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Combinar ambos cambios")));
    EXPECT_TRUE(headline.contains(QStringLiteral("CONTADOR")));
    // Their detail and this window's nature in the same row show that the default button was the
    // merge.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima semestral' AND nat_tran "
                  "= 'C'"),
              1);
}

// The operation of the trail's latest row: its kind and the trail row it refers to.
#define LAST_OPERATION                                                                             \
    "SELECT COALESCE(o.cla_oper || ' ' || COALESCE(CAST(o.ref_audi AS VARCHAR(20)), '-'), "        \
    "'ninguna') FROM nm_hmovt h LEFT JOIN nm_hoper o ON o.ide_oper = h.ide_oper WHERE "            \
    "h.ide_audi = (SELECT MAX(ide_audi) FROM nm_hmovt)"

TEST_P(Conflict, CtrlZUndoesTheUsersOwnAppliesOneAtATimeEachAnAuditedChange)
{
    // Four applies follow: two edits, an insert and a deletion. The undo history must hold them
    // separately, and they are taken back from last to first.
    iChange("des_deta", QStringLiteral("Uno"));
    iChange("nat_tran", QStringLiteral("C"));
    m->QryNmMovto->Append();
    m->QryNmMovtofec_proc->setAsDateTime(QDateTime(QDate(2026, 6, 11), QTime()));
    m->QryNmMovtocod_cuen->setAsString(QStringLiteral("510506"));
    m->QryNmMovtonit_terc->setAsFloat(79845123);
    m->QryNmMovtoval_tran->setAsFloat(250);
    m->QryNmMovtodes_deta->setAsString(QStringLiteral("Nueva"));
    m->QryNmMovto->Post();
    ASSERT_TRUE(m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Uno")));
    m->QryNmMovto->Delete();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(form->undoHistory().size(), 4);
    // The insert and the deletion cancel out, so this equals the count before the test began, say
    // 20.
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");

    // The shortcut is sent to the grid, which has to hold the focus first.
    const auto ctrlZ = [&] {
        focus(form->DBGFrm);
        QTest::keyClick(form->DBGFrm, Qt::Key_Z, Qt::ControlModifier);
    };
    ctrlZ(); // the deletion
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Uno' AND nat_tran = 'C'"), 1);
    // The undo is recorded as an operation of its own, DESHACE. The dash is what the query prints
    // when the operation refers to no trail row.
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("DESHACE -"));
    ctrlZ(); // the insert
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Nueva'"), 0);
    // From 20, undoing the deletion gave 21 and undoing the insert brings it back to 20.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), rows);
    ctrlZ(); // the nature
    // Only the nature has gone back to D; the detail is still Uno, as that was an earlier apply.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Uno' AND nat_tran = 'D'"), 1);
    ctrlZ(); // the detail
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio' AND nat_tran = "
                  "'D'"),
              1);
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("DESHACE -"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(form->undoHistory().isEmpty());
    // A fifth press, with nothing left to undo, must only report it.
    ctrlZ();
    EXPECT_EQ(messages, QStringList({"No hay cambios aplicados en esta sesión que deshacer."}));
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
}

// An undo of a movement another user changed since meets the conflict dialog; a closed period
// refuses it outright. Neither loses the other's change.
TEST_P(Conflict, AnUndoIsRefusedWhereTheMovementChangedSinceOrItsPeriodClosed)
{
    // Applied at once, so this is the change the undo will try to take back after the other user
    // has written to the same row.
    iChange("des_deta", QStringLiteral("Mía"));
    theyChange(QStringLiteral("Mía"), [](SClientDataSet *d) {
        d->FieldByName(QStringLiteral("cod_ccos"))->setAsInteger(100);
    });
    asker.answers = {ConflictChoice::Edit};
    EXPECT_FALSE(form->UndoLastApplied());
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_EQ(asker.asked.first().otherUser, QStringLiteral("CONTADOR"));
    // The other user's cost centre and the window's earlier detail both stand: the undo wrote
    // nothing.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Mía' AND cod_ccos = 100"), 1);
    // Answering Edit keeps the undo as a pending change, which has to be discarded before the
    // second half starts.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 1);
    form->DiscardChanges();

    // Closed through June: the undo of the next change is refused in the database's words.
    ASSERT_TRUE(m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Mía")));
    // Written while June is still open; the closing is inserted only afterwards, so it is the undo
    // alone that meets it.
    iChange("des_deta", QStringLiteral("Otra"));
    db->exec("INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2026-06-30 "
             "00:00:00', 'ADMIN')");
    m->QryNmMovto->Refresh();
    messages.clear();
    EXPECT_FALSE(form->UndoLastApplied());
    EXPECT_EQ(messages, QStringList({vxl::msg::closedPeriod().arg(1).arg("30/06/2026")}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Otra'"), 1);
    // Unlike the conflict above, a refusal for a closed period leaves nothing pending.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
}

TEST_P(Conflict, TheHistoryPutsBackTheValuesBeforeAChangeAndRestoresADeletedMovement)
{
    // Two applies in a known order, the detail first and the cost centre second, so that going
    // back before the first must undo both.
    iChange("des_deta", QStringLiteral("Primera corrección"));
    iChange("cod_ccos", 100);
    // From the history panel: the values before the first of the two changes.
    QString restored;
    onNextModal([&](QWidget *modal) {
        auto *history = qobject_cast<TVHistoria *>(modal);
        ASSERT_TRUE(history);
        QTreeWidget *tree = history->history();
        ASSERT_EQ(tree->topLevelItemCount(), 3); // the two changes and the insert, newest first
        EXPECT_FALSE(history->restoreButton()->isEnabled());
        // The newest comes first, so row 0 is the cost centre change, row 1 the detail change and
        // row 2 the insert. Restoring row 1 gives the values before it: Prima de junio and 110.
        tree->setCurrentItem(tree->topLevelItem(1));
        EXPECT_TRUE(history->restoreButton()->isEnabled());
        history->restoreButton()->click();
        // The restoration is itself an audited change, so the refreshed tree must show it on top
        // as a modification.
        restored = tree->topLevelItem(0)->text(1);
        history->reject();
    });
    form->findChild<QToolButton *>(QStringLiteral("spbHistoria"))->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(restored, QStringLiteral("Modificación"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio' AND cod_ccos = "
                  "110"),
              1);
    // The trail number of the detail change, the earliest modification whose new values contain
    // that text. The restoration has to refer to it.
    const QString firstChange =
        db->scalar("SELECT MIN(ide_audi) FROM nm_hmovt WHERE tip_oper = 'M' AND val_nuev LIKE "
                   "'%Primera corrección%'")
            .toString();
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("RESTAURA ") + firstChange);

    // Deleted by the other user, restored from the trail's deletions.
    theyDelete(QStringLiteral("Prima de junio"));
    m->QryNmMovto->Refresh();
    // Asks the server for the deleted rows of the table in company 1 and takes the first. An empty
    // list gives a default entry, which the check of its kind below would catch.
    const auto lastDeletion = [&] {
        QVariantList args{QStringLiteral("NM_MOVTO"), 1};
        const QVariantList rows =
            form->DCOMCnction->call(QStringLiteral("RegistrosBorrados"), args).toList();
        return rows.isEmpty() ? TVHistoria::Entry() : TVHistoria::entryOf(rows.first().toList());
    };
    const TVHistoria::Entry deletion = lastDeletion();
    ASSERT_EQ(deletion.kind, QStringLiteral("B"));
    EXPECT_EQ(deletion.user, QStringLiteral("CONTADOR"));
    EXPECT_TRUE(form->RestoreDeleted(deletion));
    // The row returns with the values it had when deleted, including the amount and the cost
    // centre 110 restored earlier.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio' AND cod_ccos = "
                  "110 AND val_tran = 1500000"),
              1);
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(),
              QStringLiteral("RESTAURA %1").arg(deletion.id));
    EXPECT_TRUE(
        m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
    // Once restored, the same deletion is not restored twice.
    const TVHistoria::Entry twice = lastDeletion();
    // A restored deletion stays in the server's list under the same number and is only marked as
    // restored, which is how a second attempt is recognised.
    EXPECT_EQ(twice.id, deletion.id);
    EXPECT_TRUE(twice.restored);
    EXPECT_FALSE(form->RestoreDeleted(twice));
    EXPECT_EQ(messages, QStringList({"Ese registro borrado ya se restauró: búsquelo entre los "
                                     "movimientos."}));
    // Still one row: the refused second restoration did not duplicate the movement.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio'"), 1);

    // Its period closed, the same restoration is refused and nothing is written.
    theyDelete(QStringLiteral("Prima de junio"));
    // The closing comes after the deletion, so it is the restoration alone that falls in the
    // closed period.
    db->exec("INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2026-06-30 "
             "00:00:00', 'ADMIN')");
    m->QryNmMovto->Refresh();
    const TVHistoria::Entry again = lastDeletion();
    messages.clear();
    EXPECT_FALSE(form->RestoreDeleted(again));
    EXPECT_EQ(messages, QStringList({vxl::msg::closedPeriod().arg(1).arg("30/06/2026")}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio'"), 0);
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
}

// The fixture's movement closed: the company closed through June.
#define CLOSE_JUNE                                                                                 \
    "INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2026-06-30 00:00:00', "      \
    "'ADMIN')"

TEST_P(Conflict, AClosedPeriodsRowsAreReadOnlyInTheGridAndSayWhy)
{
    // A second movement dated in July, after the closing date, to compare an open row with a
    // closed one.
    db->exec("INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, val_tran, nat_tran, "
             "des_deta, act_usua) VALUES (1, '2026-07-02 00:00:00', '510506', 79845123.0, 10, "
             "'D', 'Abierto de julio', 'ADMIN')");
    db->exec(CLOSE_JUNE);
    m->QryNmMovto->Refresh();
    vxl::TDataSetModel *model = form->DBGFrm->dataModel();
    // Moves the dataset to the movement and returns its row. The row is turned into a model index
    // at once, so moving on to the other movement does not disturb it.
    const auto rowOf = [&](const char *detail) {
        EXPECT_TRUE(m->QryNmMovto->Locate(QStringLiteral("des_deta"), QString::fromUtf8(detail)));
        return m->QryNmMovto->currentRow();
    };
    // The column is looked up by field, so the test does not depend on the order of the grid. If
    // the field is not shown it stays at -1 and the assertion stops the test.
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->fieldAt(c) == m->QryNmMovtodes_deta) column = c;
    ASSERT_GE(column, 0);
    const QModelIndex closed = model->index(rowOf("Prima de junio"), column);
    EXPECT_FALSE(model->flags(closed) & Qt::ItemIsEditable);
    EXPECT_EQ(closed.data(Qt::ToolTipRole).toString(),
              vxl::msg::closedPeriod().arg(1).arg("30/06/2026") +
                  QStringLiteral(" Use Reversar para corregirlo."));
    // The locked role carries a text for a closed row and nothing at all for an open one, as the
    // last lines check.
    EXPECT_FALSE(closed.data(vxl::TDataSetModel::LockedRole).toString().isEmpty());
    const QModelIndex open = model->index(rowOf("Abierto de julio"), column);
    EXPECT_TRUE(model->flags(open) & Qt::ItemIsEditable);
    EXPECT_TRUE(open.data(Qt::ToolTipRole).isNull());
    EXPECT_TRUE(open.data(vxl::TDataSetModel::LockedRole).isNull());
}

// Reversar: the opposite nature (or the amount negated without one), dated on the first open
// day, linked to the original in the trail; the totals count both.
TEST_P(Conflict, ReversarInsertsTheOppositeOnTheFirstOpenDayLinkedToTheOriginal)
{
    // One kind of original and the condition its reversal must meet: D gives C, C gives D, and a
    // movement without nature keeps none and has its amount negated.
    struct Case {
        const char *nature;   // the original's, SQL
        const char *detail;   // the original's
        const char *reversal; // WHERE of the reversal's row
    };
    const Case cases[] = {
        {"'D'", "Prima débito", "nat_tran = 'C' AND val_tran = 1500000"},
        {"'C'", "Prima crédito", "nat_tran = 'D' AND val_tran = 1500000"},
        {"NULL", "Prima sin naturaleza", "nat_tran IS NULL AND val_tran = -1500000"},
    };
    // One movement of each nature, then the period closed: not even the owner changes them now.
    for (const Case &k : cases)
        db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, "
                                "nit_terc, val_tran, nat_tran, des_deta, act_usua) VALUES (1, "
                                "'2026-06-12 00:00:00', '510506', 110, 79845123.0, 1500000, %1, "
                                "'%2', 'ADMIN')")
                     .arg(QString::fromLatin1(k.nature), QString::fromUtf8(k.detail)));
    // Closed only after the originals are inserted, since their date, 12 June, falls in the period
    // being closed.
    db->exec(CLOSE_JUNE);
    m->QryNmMovto->Refresh();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.nature);
        const QString detail = QString::fromUtf8(k.detail);
        // The totals must have arrived before they are read as the starting point, or the
        // difference measured later would be wrong.
        settleTotals();
        ASSERT_TRUE(m->QryNmMovto->Locate(QStringLiteral("des_deta"), detail));
        // Read before reversing: the reversal's own detail contains the original's text, so
        // afterwards the highest number would be the reversal's.
        const QString original =
            db->scalar(QStringLiteral("SELECT MAX(ide_audi) FROM nm_hmovt WHERE val_nuev LIKE "
                                      "'%%%1%%'")
                           .arg(detail))
                .toString();
        const qint64 debit = form->debitCents(), credit = form->creditCents(),
                     unsignedCents = form->unsignedCents();
        // False asks for the reversal alone; the next test passes true to get a corrected movement
        // as well.
        EXPECT_TRUE(form->Reversar(false));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        // June is closed through the 30th, so the first open day is 1 July. The range from the 1st
        // to before the 2nd accepts any time on that day.
        EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Reversa: %1' "
                                     "AND cod_cuen = '510506' AND cod_ccos = 110 AND nit_terc = "
                                     "79845123 AND fec_proc >= '2026-07-01' AND fec_proc < "
                                     "'2026-07-02' AND ")
                          .arg(detail) +
                      QString::fromLatin1(k.reversal)),
                  1);
        EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("REVERSA ") + original);
        settleTotals();
        const QString nature = QString::fromLatin1(k.nature);
        // Totals are kept in cents, so 1500000 counts as 150000000. Reversing a debit adds that to
        // the credits, reversing a credit adds it to the debits, and a movement without nature
        // lowers the unsigned total. The nature is compared with its quotes because the table
        // holds SQL text.
        if (nature == u"'D'") {
            EXPECT_EQ(form->creditCents(), credit + 150000000);
        }
        if (nature == u"'C'") {
            EXPECT_EQ(form->debitCents(), debit + 150000000);
        }
        if (nature == u"NULL") {
            EXPECT_EQ(form->unsignedCents(), unsignedCents - 150000000);
        }
    }
    // The listing prints each movement and its reversal.
    QTemporaryDir dir;
    // Two checks are needed per movement, since the original's text is also part of the reversal's
    // and its presence alone would not show that the reversal was printed.
    const QString pdf = dir.filePath(QStringLiteral("listado.pdf"));
    ASSERT_EQ(form->writeListingPdf(pdf), QString());
    const QString printed = pdftest::text(pdf);
    for (const Case &k : cases) {
        EXPECT_TRUE(printed.contains(QString::fromUtf8(k.detail))) << k.detail;
        EXPECT_TRUE(printed.contains(QStringLiteral("Reversa: ") + QString::fromUtf8(k.detail)))
            << k.detail;
    }
}

TEST_P(Conflict, ReversarWithTheCorrectedMovementLeavesItToSaveAndRefusesAnOpenPeriod)
{
    db->exec(CLOSE_JUNE);
    m->QryNmMovto->Refresh();
    ASSERT_TRUE(
        m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
    const QString original =
        db->scalar("SELECT MAX(ide_audi) FROM nm_hmovt WHERE val_nuev LIKE '%Prima de junio%'")
            .toString();
    // The reversal is written, and the window is left on a new, unsaved copy of the original dated
    // on the first open day.
    EXPECT_TRUE(form->Reversar(true));
    ASSERT_EQ(m->QryNmMovto->state(), vxl::TDataSet::State::dsInsert);
    EXPECT_EQ(m->QryNmMovtofec_proc->AsDateTime().date(), QDate(2026, 7, 1));
    EXPECT_EQ(m->QryNmMovtocod_cuen->AsString(), QStringLiteral("510506"));
    EXPECT_EQ(m->QryNmMovtonat_tran->AsString(), QStringLiteral("D"));
    // The correction itself, 1600000 in place of 1500000; Post applies it at once, so nothing
    // stays pending.
    m->QryNmMovtoval_tran->setAsFloat(1600000);
    m->QryNmMovto->Post();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Prima de junio' AND fec_proc >= "
                  "'2026-07-01' AND fec_proc < '2026-07-02' AND val_tran = 1600000"),
              1);
    // The latest trail row is now the corrected movement's insert, and it refers to the same
    // original as the reversal did.
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("REVERSA ") + original);

    // The corrected one is in an open period: it is corrected directly, not reversed.
    EXPECT_FALSE(form->Reversar(false));
    EXPECT_EQ(messages, QStringList({"El movimiento del 01/07/2026 está en un período abierto: "
                                     "corríjalo directamente; solo un movimiento de un período "
                                     "cerrado se reversa."}));
    // A corrected movement cancelled links nothing: the next change is no reversal.
    messages.clear();
    // Two movements now have this detail, the original of 10 June and the corrected one of 1 July,
    // so the date is needed to pick the closed one.
    ASSERT_TRUE(m->QryNmMovto->Locate(
        QStringLiteral("des_deta;fec_proc"),
        QVariantList{QStringLiteral("Prima de junio"), QDateTime(QDate(2026, 6, 10), QTime())}));
    EXPECT_TRUE(form->Reversar(true));
    // Cancelling has to forget the link to the original as well, which the ordinary edit that
    // follows puts to the test.
    m->QryNmMovto->Cancel();
    ASSERT_TRUE(m->QryNmMovto->Locate(QStringLiteral("val_tran"), 1600000.0));
    iChange("des_deta", QStringLiteral("Corregida"));
    // The word the query gives when the trail row belongs to no operation.
    EXPECT_EQ(db->scalar(LAST_OPERATION).toString(), QStringLiteral("ninguna"));
}

// Closed-period writes the module could still try: a paste dated in it, and an exception that
// expires while the window holds the closing it read. Neither reaches the database.
TEST_P(Conflict, APasteOrAnExpiredExceptionWritesNothingIntoAClosedPeriod)
{
    db->exec(CLOSE_JUNE);
    m->QryNmMovto->Refresh();
    const int rows = sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1");
    focus(form->DBGFrm);
    // Text as a spreadsheet would copy it: a row of column captions and one of values, separated
    // by tabs. The date, 15 June, falls in the closed period, and the account's name is left
    // empty.
    QApplication::clipboard()->setText(
        "Fecha Proceso\tCuenta Contable\tNombre Cuenta\tNit Tercero\tValor "
        "Transacción\tNaturaleza Trans.\tDetalle\n15/06/2026\t510506\t\t79845123\t100,00\tD\t"
        "Pegada cerrada\n");
    QTest::keyClick(form->DBGFrm, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(vxl::msg::closedPeriod().arg(1).arg("30/06/2026")))
        << messages.first().toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 1"), rows);
    // The refused paste leaves no half-made row in the dataset either.
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 0);

    // An exception of two seconds: the edit begins under it, the post comes after it expired.
    messages.clear();
    // The exception covers the whole of June but expires two seconds from now at the latest, as
    // the time is written in whole seconds.
    db->exec(QStringLiteral("INSERT INTO nm_cierx (cod_empr, cod_usua, fec_desd, fec_hast, "
                            "fec_venc, des_moti, usu_otor) VALUES (1, 'ADMIN', '2026-06-01 "
                            "00:00:00', '2026-06-30 00:00:00', '%1', 'Ajuste', 'ADMIN')")
                 .arg(QDateTime::currentDateTime().addSecs(2).toString("yyyy-MM-dd HH:mm:ss")));
    // Makes the window read the exception, which lets Edit begin on a movement of the closed
    // month.
    m->QryNmMovto->Refresh();
    ASSERT_TRUE(
        m->QryNmMovto->Locate(QStringLiteral("des_deta"), QStringLiteral("Prima de junio")));
    m->QryNmMovto->Edit();
    m->QryNmMovtodes_deta->setAsString(QStringLiteral("Tarde"));
    // Three seconds outlast the exception, so Post is sent when it no longer holds although the
    // window still has it as read.
    QTest::qWait(3000);
    m->QryNmMovto->Post();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(vxl::msg::closedPeriod().arg(1).arg("30/06/2026")))
        << messages.first().toStdString();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'Tarde'"), 0);
    EXPECT_EQ(m->QryNmMovto->ChangeCount(), 1); // kept, to discard or apply under a new one
}

INSTANTIATE_TEST_SUITE_P(Engines, Conflict, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());
