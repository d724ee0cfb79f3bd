// The decisions of a conflict and of an undo without any window: two sessions of the program's
// server (the user's and CONTA's) on one database, under QCoreApplication, on both engines.
#include "host/base/ConflictResolver.h"
#include "host/base/UndoHistory.h"
#include "tests/appserver/MovementFixture.h"
#include "tests/support/ScriptedAsker.h"

class Resolver : public UserMovementFixture
{
protected:
    void SetUp() override
    {
        UserMovementFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        insertMovement(QStringLiteral("510506"), 900123456, 1000, QStringLiteral("Uno"),
                       QStringLiteral("100"));
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(db->params());
        connection.sessionUser(QStringLiteral("ADMIN"));
        mine = movements(&connection);
        theirs = movements(remote.get());
        mine->Open();
        theirs->Open();
    }
    void TearDown() override
    {
        mine.reset();
        theirs.reset();
        connection.Close();
        UserMovementFixture::TearDown();
    }
    void edit(SClientDataSet *ds, const char *field, const QVariant &value)
    {
        ASSERT_TRUE(ds->Locate(QStringLiteral("cod_cuen"), QStringLiteral("510506")));
        ds->Edit();
        ds->FieldByName(QString::fromLatin1(field))->setValue(value);
        ds->Post();
    }

    vxl::SDCOMConnection connection;
    std::unique_ptr<SClientDataSet> mine, theirs;
    ScriptedAsker asker;
};

TEST_P(Resolver, DifferentFieldsMergeTheSameFieldIsAskedAndNothingIsLostUnasked)
{
    edit(theirs.get(), "des_deta", QStringLiteral("Suyo"));
    theirs->ApplyUpdates(0);
    edit(mine.get(), "cod_ccos", QVariant());
    ConflictResolver resolver(mine.get(), &connection, 1);
    // Back to edit: my change is still pending and theirs stands.
    EXPECT_FALSE(resolver.apply(asker));
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_EQ(asker.asked.first().otherUser, QStringLiteral("CONTA"));
    EXPECT_TRUE(asker.asked.first().canMerge);
    EXPECT_EQ(mine->ChangeCount(), 1);
    EXPECT_EQ(count("des_deta = 'Suyo' AND cod_ccos = 100"), 1);
    // The merge: both.
    asker.answers = {ConflictChoice::Merge};
    EXPECT_TRUE(resolver.apply(asker));
    EXPECT_EQ(count("des_deta = 'Suyo' AND cod_ccos IS NULL"), 1);

    // The same field on both sides is no merge; mine is kept over theirs when chosen.
    theirs->Refresh();
    edit(theirs.get(), "des_deta", QStringLiteral("Suyo otra vez"));
    theirs->ApplyUpdates(0);
    edit(mine.get(), "des_deta", QStringLiteral("Mío"));
    asker.asked.clear();
    // An answer the case does not offer decides nothing: the change stays pending.
    asker.answers = {ConflictChoice::Merge};
    EXPECT_FALSE(resolver.apply(asker));
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_FALSE(asker.asked.first().canMerge);
    EXPECT_EQ(mine->ChangeCount(), 1);
    EXPECT_EQ(count("des_deta = 'Suyo otra vez'"), 1);
    asker.answers = {ConflictChoice::KeepMine};
    EXPECT_TRUE(resolver.apply(asker));
    EXPECT_EQ(count("des_deta = 'Mío'"), 1);
    EXPECT_EQ(count("des_deta LIKE 'Suyo%'"), 0);
}

TEST_P(Resolver, ARowDeletedByTheOtherIsInsertedAgainOnlyWhenChosen)
{
    ASSERT_TRUE(theirs->Locate(QStringLiteral("cod_cuen"), QStringLiteral("510506")));
    theirs->Delete();
    theirs->ApplyUpdates(0);
    edit(mine.get(), "des_deta", QStringLiteral("Corregido"));
    ConflictResolver resolver(mine.get(), &connection, 1);
    // Keeping mine is no answer for a row that is gone: nothing is decided.
    asker.answers = {ConflictChoice::KeepMine};
    EXPECT_FALSE(resolver.apply(asker));
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_TRUE(asker.asked.first().gone);
    EXPECT_EQ(asker.asked.first().otherUser, QStringLiteral("CONTA"));
    EXPECT_EQ(count("val_tran = 1000"), 0);
    asker.answers = {ConflictChoice::InsertAgain};
    EXPECT_TRUE(resolver.apply(asker));
    EXPECT_EQ(count("des_deta = 'Corregido' AND val_tran = 1000"), 1);
}

TEST_P(Resolver, AnUndoPutsBackWhatTheLastApplyChangedAndRefusesARowChangedSince)
{
    ConflictResolver resolver(mine.get(), &connection, 1);
    UndoHistory history;
    edit(mine.get(), "des_deta", QStringLiteral("Dos"));
    ASSERT_TRUE(resolver.apply(asker));
    history.record(resolver.applied());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.last().first().before.value(QStringLiteral("des_deta")),
              QStringLiteral("Uno"));

    mine->beginBatch();
    UndoHistory::undo(mine.get(), history.last());
    mine->endBatch();
    ASSERT_TRUE(resolver.apply(asker, {QString::fromLatin1(kUndoOperation), QString(), 0}));
    EXPECT_EQ(count("des_deta = 'Uno'"), 1);
    EXPECT_TRUE(asker.asked.isEmpty());

    // The rows read again hold another user's change: the undo of my own is refused.
    edit(mine.get(), "des_deta", QStringLiteral("Tres"));
    ASSERT_TRUE(resolver.apply(asker));
    history.record(resolver.applied());
    theirs->Refresh();
    edit(theirs.get(), "val_tran", 1200.0);
    theirs->ApplyUpdates(0);
    mine->Refresh();
    EXPECT_THROW(UndoHistory::undo(mine.get(), history.last()), vxl::EDatabaseError);
    EXPECT_EQ(count("des_deta = 'Tres' AND val_tran = 1200"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Resolver, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());
