// The decisions of a maintenance window without the window: a view that answers as told, the
// program's server over a database of two companies, under QCoreApplication, on both engines.
#include "host/base/MaintenanceController.h"
#include "data/MovementTotals.h"
#include "host/base/Ugnnorma.h"
#include "tests/appserver/MovementFixture.h"
#include "tests/support/ScriptedAsker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace
{

// The window as the controller sees it: answers the questions in order (back, when they run
// out), conflicts through a ScriptedAsker, and reads the current company's movements.
struct TestView : MaintenanceView {
    MaintenanceController *controller = nullptr;
    Session *session = nullptr;
    SClientDataSet *rows = nullptr;
    QVector<int> answers;
    QStringList questions;
    ScriptedAsker conflicts;
    bool shown = true;
    QVector<int> selectorShows; // what showCompany was told

    int askPending(const QString &question, const QStringList &, int, int escapeAnswer,
                   int) override
    {
        questions << question;
        return answers.isEmpty() ? escapeAnswer : answers.takeFirst();
    }
    ConflictChoice askConflict(const ConflictCase &c) override { return conflicts.askConflict(c); }
    void companyChosen(int company) override { controller->enterCompany(company); }
    void showCompany(int company) override { selectorShows << company; }
    void reopenRows() override
    {
        rows->Close();
        rows->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(session->company());
        rows->Open();
    }
    bool isShown() const override { return shown; }
};

} // namespace

class Controller : public UserMovementFixture
{
protected:
    void SetUp() override
    {
        UserMovementFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db->script(QStringLiteral(
            "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Segunda');"
            "INSERT INTO gn_uempr (cod_usua, cod_empr) VALUES ('ADMIN', 2);"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (2, '510506', 'Sueldos');"
            "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, nat_tran, des_deta) "
            "VALUES (1, '510506', 1, 1000, 'D', 'Uno');"
            "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, nat_tran, des_deta) "
            "VALUES (1, '250505', 2, 400.25, 'C', 'Dos');"
            "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, nat_tran, des_deta) "
            "VALUES (1, '250505', 3, 75, NULL, 'Tres');"
            "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, nat_tran, des_deta) "
            "VALUES (2, '510506', 4, 9, 'D', 'De la segunda');"));
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(db->params());
        gStCodiUsua = connection.sessionUser(QStringLiteral("ADMIN"));
        gStParEmp = QStringLiteral("1");
        session = Session::fromGlobals();
        mine = companyRows(&connection);
        theirs = companyRows(remote.get());
        theirs->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(1);
        theirs->Open();
        ofUser = std::make_unique<SClientDataSet>(nullptr, QStringLiteral("CdsGnUempr"));
        ofUser->setRemoteServer(&connection);
        ofUser->setProviderName(QStringLiteral("DtsPGnUempr"));
        ofUser->setCommandText(QStringLiteral("select u.cod_empr, e.nom_empr from gn_uempr u, "
                                              "gn_empre e where u.cod_usua = :COD_USUA and "
                                              "e.cod_empr = u.cod_empr order by u.cod_empr"));
        ofUser->Params().CreateParam(vxl::TFieldType::ftString, QStringLiteral("COD_USUA"),
                                     vxl::TParamType::ptInput);
        all = std::make_unique<SClientDataSet>(nullptr, QStringLiteral("CdsGnEmpre"));
        all->setRemoteServer(&connection);
        all->setProviderName(QStringLiteral("DtsPEmpresa"));
        all->setCommandText(QStringLiteral("select cod_empr, nom_empr from gn_empre"));
        controller =
            std::make_unique<MaintenanceController>(view, session, &connection, ofUser.get(),
                                                    all.get());
        controller->setTotalsRule(std::make_unique<SumsByKind<MovementTotals>>(
            QStringLiteral("nat_tran"), QStringLiteral("val_tran")));
        view.controller = controller.get();
        view.session = &session;
        view.rows = mine.get();
        Application()->setExceptionSink([this](const QString &m) { shown << m; });
        controller->setDataSet(mine.get());
        controller->loadCompanies();
        view.reopenRows();
    }
    void TearDown() override
    {
        if (controller) waitForTotals();
        Application()->setExceptionSink({});
        controller.reset();
        mine.reset();
        theirs.reset();
        ofUser.reset();
        all.reset();
        connection.Close();
        gStCodiUsua.clear();
        gStParEmp.clear();
        UserMovementFixture::TearDown();
    }
    // The movements of the company CODEMPR, with their nature, read two at a time (the nit of
    // the first of them is 1).
    std::unique_ptr<SClientDataSet> companyRows(vxl::TCustomRemoteServer *server)
    {
        auto ds = movements(server);
        ds->addField("nat_tran", vxl::TFieldType::ftString, 1);
        ds->setCommandText(
            QStringLiteral("SELECT * FROM NM_MOVTO WHERE cod_empr = :CODEMPR ORDER BY nit_terc"));
        ds->Params().CreateParam(vxl::TFieldType::ftSmallint, QStringLiteral("CODEMPR"),
                                 vxl::TParamType::ptInput);
        ds->setPacketRecords(2);
        ds->FetchOnDemand = false; // the rows left wait on the server, as in a window of rows
        return ds;
    }
    void edit(SClientDataSet *ds, double nit, const char *field, const QVariant &value)
    {
        ASSERT_TRUE(ds->Locate(QStringLiteral("nit_terc"), nit));
        ds->Edit();
        ds->FieldByName(QString::fromLatin1(field))->setValue(value);
        ds->Post();
    }
    // Another user changes the detail of the movement of nit 1; mine of the same field then
    // meets it, is left pending by going back to edit.
    void pendingConflict(const QString &theirsText, const QString &mineText)
    {
        theirs->Refresh();
        edit(theirs.get(), 1, "des_deta", theirsText);
        ASSERT_EQ(theirs->ApplyUpdates(0), 0);
        ASSERT_EQ(detailOfNit1(), theirsText);
        view.conflicts.answers = {ConflictChoice::Edit};
        edit(mine.get(), 1, "des_deta", mineText);
        ASSERT_EQ(mine->ChangeCount(), 1);
    }
    void waitForTotals()
    {
        QElapsedTimer waited;
        waited.start();
        while (controller->totalsPending() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(controller->totalsPending());
    }
    QString detailOfNit1()
    {
        return db->scalar(QStringLiteral("SELECT des_deta FROM nm_movto WHERE nit_terc = 1"))
            .toString();
    }
    static QString sums(qint64 debit, qint64 credit, qint64 none)
    {
        MovementTotals t;
        t.debit = debit;
        t.credit = credit;
        t.unsignedCents = none;
        return t.text();
    }

    vxl::SDCOMConnection connection;
    Session session;
    std::unique_ptr<SClientDataSet> mine, theirs, ofUser, all;
    TestView view;
    std::unique_ptr<MaintenanceController> controller;
    QStringList shown; // what the application object showed
};

TEST_P(Controller, EachPostIsAppliedAtOnceAndTheSessionCanUndoIt)
{
    edit(mine.get(), 2, "des_deta", QStringLiteral("Corregido"));
    EXPECT_EQ(mine->ChangeCount(), 0);
    EXPECT_EQ(count("nit_terc = 2 AND des_deta = 'Corregido'"), 1);
    mine->Append();
    mine->FieldByName(QStringLiteral("cod_empr"))->setValue(1);
    mine->FieldByName(QStringLiteral("cod_cuen"))->setValue(QStringLiteral("510506"));
    mine->FieldByName(QStringLiteral("nit_terc"))->setValue(5.0);
    mine->FieldByName(QStringLiteral("val_tran"))->setValue(10.0);
    mine->Post();
    EXPECT_EQ(mine->ChangeCount(), 0);
    EXPECT_EQ(count("nit_terc = 5"), 1);
    ASSERT_EQ(controller->undoHistory().size(), 2);

    // Each undo is one apply of its own, the last change first.
    EXPECT_TRUE(controller->undoLast());
    EXPECT_EQ(count("nit_terc = 5"), 0);
    EXPECT_TRUE(controller->undoLast());
    EXPECT_EQ(count("nit_terc = 2 AND des_deta = 'Dos'"), 1);
    EXPECT_FALSE(controller->undoLast());
    EXPECT_EQ(shown, QStringList{QStringLiteral("No hay cambios aplicados en esta sesión que "
                                                "deshacer.")});
    EXPECT_TRUE(view.questions.isEmpty());
}

TEST_P(Controller, AConflictIsAnsweredThroughTheViewAndGoingBackKeepsTheChangePending)
{
    pendingConflict(QStringLiteral("Suyo"), QStringLiteral("Mío"));
    ASSERT_EQ(view.conflicts.asked.size(), 1);
    EXPECT_EQ(view.conflicts.asked.first().otherUser, QStringLiteral("CONTA"));
    EXPECT_EQ(detailOfNit1(), QStringLiteral("Suyo"));
    EXPECT_EQ(controller->undoHistory().size(), 0);

    view.conflicts.answers = {ConflictChoice::KeepMine};
    EXPECT_TRUE(controller->apply());
    EXPECT_EQ(view.conflicts.asked.size(), 2);
    EXPECT_EQ(mine->ChangeCount(), 0);
    EXPECT_EQ(detailOfNit1(), QStringLiteral("Mío"));
    EXPECT_EQ(controller->undoHistory().size(), 1);
}

TEST_P(Controller, ACompanySwitchAsksAboutPendingChangesAndFollowsEachAnswer)
{
    const QString question = QStringLiteral("Antes de cambiar de empresa: hay 1 cambio sin "
                                            "aplicar. ¿Los aplica ahora, los descarta o vuelve?");
    const auto company = [this] { return session.company(); };
    ASSERT_EQ(company(), 1);
    ASSERT_EQ(controller->companies().size(), 2);
    EXPECT_EQ(controller->companyText(2), QStringLiteral("2 - Segunda"));

    // Back: nothing moves, and the selector goes back to the company in force.
    pendingConflict(QStringLiteral("Suyo 1"), QStringLiteral("Mío 1"));
    view.answers = {2};
    EXPECT_FALSE(controller->switchCompany(2));
    EXPECT_EQ(view.questions, QStringList{question});
    EXPECT_EQ(view.selectorShows, QVector<int>{1});
    EXPECT_EQ(company(), 1);
    EXPECT_EQ(mine->ChangeCount(), 1);
    EXPECT_EQ(detailOfNit1(), QStringLiteral("Suyo 1"));

    // Discard: the change goes, the other company's rows are read.
    view.questions.clear();
    view.answers = {1};
    EXPECT_TRUE(controller->switchCompany(2));
    EXPECT_EQ(view.questions, QStringList{question});
    EXPECT_EQ(company(), 2);
    EXPECT_EQ(mine->RecordCount(), 1);
    EXPECT_EQ(mine->FieldByName(QStringLiteral("des_deta"))->AsString(),
              QStringLiteral("De la segunda"));
    EXPECT_EQ(detailOfNit1(), QStringLiteral("Suyo 1"));

    // Nothing pending: no question.
    view.questions.clear();
    EXPECT_TRUE(controller->switchCompany(1));
    EXPECT_TRUE(view.questions.isEmpty());
    EXPECT_EQ(company(), 1);
    EXPECT_EQ(mine->FieldByName(QStringLiteral("cod_empr"))->AsInteger(), 1);

    // Apply: the conflict is asked again, mine is kept, and the switch goes on.
    pendingConflict(QStringLiteral("Suyo 2"), QStringLiteral("Mío 2"));
    view.answers = {0};
    view.conflicts.answers = {ConflictChoice::KeepMine};
    EXPECT_TRUE(controller->switchCompany(2));
    EXPECT_EQ(view.questions, QStringList{question});
    EXPECT_EQ(company(), 2);
    EXPECT_EQ(detailOfNit1(), QStringLiteral("Mío 2"));

    // A record left in edit is asked about first; saved, it is applied before the switch.
    view.questions.clear();
    edit(mine.get(), 4, "des_deta", QStringLiteral("Guardada"));
    mine->Edit();
    mine->FieldByName(QStringLiteral("des_deta"))->setValue(QStringLiteral("En edición"));
    view.answers = {0};
    EXPECT_TRUE(controller->switchCompany(1));
    EXPECT_EQ(view.questions,
              QStringList{QStringLiteral("Antes de cambiar de empresa: los cambios del registro no "
                                         "se han guardado.\n¿Lo guarda, lo descarta o vuelve a "
                                         "él?")});
    EXPECT_EQ(count("nit_terc = 4 AND des_deta = 'En edición'"), 1);
    EXPECT_EQ(company(), 1);
    // What was applied in the other company is not undone from this one.
    EXPECT_EQ(controller->undoHistory().size(), 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

TEST_P(Controller, TheServerTotalsGoStaleWhileAChangeIsPendingAndAreCountedAgainOnceApplied)
{
    // Two rows a packet: the third waits on the server, which counts and sums them all.
    waitForTotals();
    EXPECT_FALSE(mine->AllRowsFetched());
    EXPECT_EQ(controller->rowTotal(), 3);
    EXPECT_EQ(controller->totalsText(), sums(100000, 40025, 7500));

    // A post moves them by its own difference.
    int moved = 0;
    QObject::connect(controller.get(), &MaintenanceController::totalsMoved, [&] { ++moved; });
    edit(mine.get(), 2, "val_tran", 500.0);
    EXPECT_EQ(moved, 1);
    EXPECT_FALSE(controller->totalsPending());
    EXPECT_EQ(controller->totalsText(), sums(100000, 50000, 7500));

    // Asked again with a change the server lacks: stale until the change is there.
    pendingConflict(QStringLiteral("Suyo"), QStringLiteral("Mío"));
    edit(theirs.get(), 3, "val_tran", 80.0);
    theirs->ApplyUpdates(0);
    controller->updateTotals();
    EXPECT_TRUE(controller->totalsPending());
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->totalsPending());
    view.conflicts.answers = {ConflictChoice::KeepMine};
    ASSERT_TRUE(controller->apply());
    waitForTotals();
    EXPECT_EQ(controller->totalsText(), sums(100000, 50000, 8000));

    // A post while the server counts: the figures are counted again once they arrive.
    controller->updateTotals();
    ASSERT_TRUE(controller->totalsPending());
    edit(mine.get(), 1, "val_tran", 1200.0);
    waitForTotals();
    EXPECT_EQ(controller->totalsText(), sums(120000, 50000, 8000));
    EXPECT_EQ(controller->rowTotal(), 3);
}

TEST_P(Controller, AWindowStillToBeShownHasTheServerCountOnceTheEventLoopRuns)
{
    waitForTotals();
    view.shown = false;
    QStringList said;
    QObject::connect(controller.get(), &MaintenanceController::totalsShown,
                     [&](const QString &text) { said << text; });
    view.reopenRows();
    // The closed rows have no totals; the count of the new ones waits for the first paint.
    EXPECT_TRUE(controller->totalsPending());
    EXPECT_EQ(said, (QStringList{QString(), QStringLiteral("Calculando totales...")}));
    EXPECT_EQ(controller->totalsText(), QString());
    waitForTotals();
    EXPECT_EQ(said.last(), sums(100000, 40025, 7500));
    EXPECT_EQ(controller->totalsText(), sums(100000, 40025, 7500));
    EXPECT_EQ(controller->rowTotal(), 3);
}

TEST_P(Controller, AWindowsCountBringsTheTotalsAndAPostMadeBeforeThemIsInThem)
{
    waitForTotals();
    // A row window counts its rows apart with the totals' sums, in one statement.
    mine->setMaxRecords(4);
    view.reopenRows();
    ASSERT_TRUE(mine->Windowed());
    waitForTotals();
    EXPECT_EQ(controller->totalsText(), sums(100000, 40025, 7500));
    EXPECT_EQ(controller->rowTotal(), 3);

    // Read again for a window still to be shown, its count come, then a post before the totals
    // are asked for: the count of the read is of the rows before the post and is not taken.
    view.shown = false;
    view.reopenRows();
    ASSERT_TRUE(mine->CountApart().isValid());
    mine->CountApart().waitForFinished();
    edit(mine.get(), 2, "val_tran", 500.0);
    waitForTotals();
    EXPECT_EQ(controller->totalsText(), sums(100000, 50000, 7500));
    EXPECT_EQ(controller->rowTotal(), 3);
}

TEST_P(Controller, APasteWithARefusedLineInsertsNothingAndSaysWhy)
{
    const QList<vxl::TField *> columns = {mine->FieldByName(QStringLiteral("cod_empr")),
                                          mine->FieldByName(QStringLiteral("cod_cuen")),
                                          mine->FieldByName(QStringLiteral("nit_terc")),
                                          mine->FieldByName(QStringLiteral("val_tran"))};
    EXPECT_FALSE(controller->paste(QStringLiteral("1\t510506\t7\t10\n1\t510506\t8\tdiez\n"
                                                  "1\t510506\t9\t30\n"),
                                   columns));
    EXPECT_EQ(shown, QStringList{QStringLiteral(
                         "No se pegó ninguna fila: 1 de 3 tiene errores; corríjala y vuelva a "
                         "pegarlas todas.\n\nLínea 2: 'diez' no es un valor válido para el campo "
                         "'val_tran'.")});
    EXPECT_EQ(count("nit_terc >= 7"), 0);
    EXPECT_EQ(mine->ChangeCount(), 0);

    shown.clear();
    EXPECT_TRUE(controller->paste(QStringLiteral("1\t510506\t7\t10\n1\t510506\t8\t20\n"), columns));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(count("nit_terc >= 7"), 2);
    EXPECT_EQ(mine->ChangeCount(), 0);
    // The rows went in one apply: one step for the undo.
    EXPECT_EQ(controller->undoHistory().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Controller, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());
