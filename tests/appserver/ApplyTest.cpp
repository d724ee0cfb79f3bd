// An apply that fails half-way, one that meets other users writing the same rows, and one whose
// database goes away, on both engines; each fault is made in a small fixture.
#include "MovementFixture.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/rtl/RtlConsts.h"

#include <QThread>
#include <future>
#include <thread>

using namespace vxl;

namespace
{

// Another user, on a connection and a thread of its own: begins a transaction, runs its first
// statement and only then lets the test go on, so the test's apply meets the locks it holds;
// each later statement (a COMMIT among them) runs after its pause.
class OtherUser
{
public:
    struct Step {
        int pauseMs;
        QString sql;
    };
    OtherUser(const TConnectionParams &params, QVector<Step> steps)
    {
        std::promise<void> holding;
        std::future<void> started = holding.get_future();
        m_thread = std::thread([this, params, steps, holding = std::move(holding)]() mutable {
            bool told = false;
            try {
                SqlDatabase db(params);
                db.execute(db.driver().beginTransaction(db.lockTimeout()));
                for (const Step &step : steps) {
                    QThread::msleep(step.pauseMs);
                    db.execute(step.sql);
                    if (!told) holding.set_value();
                    told = true;
                }
            } catch (const Exception &e) {
                m_error = e.message();
            }
            if (!told) holding.set_value();
        });
        started.wait();
    }
    ~OtherUser() { finish(); }
    // Waits until the other user is done; what it was told by its database, if it failed.
    QString finish()
    {
        if (m_thread.joinable()) m_thread.join();
        return m_error;
    }

private:
    std::thread m_thread;
    QString m_error;
};

class Apply : public MovementFixture
{
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        if (IsSkipped()) return;
        remote = std::make_unique<DirectServer>(db->params());
    }
    VNmMovto::TVNmMovtoDmr &server() { return remote->server; }
    // A pending change of the row whose detail is detail.
    std::unique_ptr<SClientDataSet> editDetail(const QString &detail, const QString &to)
    {
        auto ds = movements(remote.get());
        ds->Open();
        EXPECT_TRUE(ds->Locate("des_deta", detail));
        ds->Edit();
        ds->FieldByName("des_deta")->setAsString(to);
        ds->Post();
        return ds;
    }
    QString applyError(SClientDataSet &ds)
    {
        try {
            ds.ApplyUpdates(0);
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    }

    std::unique_ptr<DirectServer> remote;
};

TEST_P(Apply, AFailureBetweenBeginAndCommitLeavesNoTransactionOpen)
{
    insertMovement("250505", 2, 20, "existente");
    TDelta delta;
    delta.tableName = QStringLiteral("NM_MOVTO");
    const int key = pfInUpdate | pfInWhere | pfInKey;
    delta.fields = {{"cod_empr", TFieldType::ftSmallint, kDefaultProviderFlags},
                    {"cod_cuen", TFieldType::ftString, key},
                    {"nit_terc", TFieldType::ftFloat, key},
                    {"val_tran", TFieldType::ftFloat, key},
                    {"cod_ccos", TFieldType::ftSmallint, kDefaultProviderFlags},
                    {"des_deta", TFieldType::ftString, kDefaultProviderFlags}};
    const TDeltaEntry good{TDeltaEntry::Insert, {}, {1, "510506", 1.0, 10.0, QVariant(), "buena"}};
    const QVector<QVariant> existing{1, "250505", 2.0, 20.0, QVariant(), "existente"};
    // Each fails after the good insert was written, with no SQL error: a value that cannot be
    // bound.
    const struct {
        const char *name;
        TDeltaEntry bad;
    } cases[] = {
        {"insert with a text for a number",
         {TDeltaEntry::Insert, {}, {1, "510506", 3.0, 30.0, "cien", "mala"}}},
        {"update to a text for a number",
         {TDeltaEntry::Modify, existing, {1, "250505", 2.0, 20.0, "cien", "existente"}}},
        {"delete of a row read with a text amount",
         {TDeltaEntry::Delete, {1, "250505", 2.0, "veinte", QVariant(), "existente"}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delta.entries = {good, c.bad};
        EXPECT_THROW(server().applyUpdates(QStringLiteral("DtsPNmMovto"), delta), EConvertError);
        // The server's own reads see nothing of the rolled-back insert...
        const TDataPacket seen = server().getRecords(
            QStringLiteral("DtsPNmMovto"),
            QStringLiteral("SELECT des_deta FROM nm_movto WHERE des_deta = 'buena'"), TParams());
        EXPECT_EQ(seen.rows.size(), 0);
        // ...and its next apply starts a transaction of its own and commits it.
        delta.entries = {good};
        EXPECT_NO_THROW(server().applyUpdates(QStringLiteral("DtsPNmMovto"), delta));
        EXPECT_EQ(count("des_deta = 'buena'"), 1);
        EXPECT_EQ(count("des_deta = 'existente'"), 1);
        db->exec("DELETE FROM nm_movto WHERE des_deta = 'buena'");
    }
}

TEST_P(Apply, AnotherUsersWriteIsAwaitedAndOnlyAChangedRowIsAConflict)
{
    insertMovement("510506", 1, 10, "original");
    insertMovement("510506", 2, 20, "vecina");
    server().database().setLockTimeout(1000);
    const QString same =
        QStringLiteral("UPDATE nm_movto SET des_deta = des_deta WHERE nit_terc = 1");
    const struct {
        const char *name;
        QVector<OtherUser::Step> other;
        QString error; // of the first apply; empty when it goes through
    } cases[] = {
        {"rewrites the same values", {{0, same}, {400, "COMMIT"}}, QString()},
        {"writes a neighbouring row",
         {{0, "UPDATE nm_movto SET val_tran = 21 WHERE nit_terc = 2"}, {400, "COMMIT"}},
         QString()},
        {"changes the row",
         {{0, "UPDATE nm_movto SET des_deta = 'de otro' WHERE nit_terc = 1"}, {400, "COMMIT"}},
         msg::updateConflict()},
        {"holds the row past the lock timeout",
         {{0, same}, {2500, "ROLLBACK"}},
         msg::recordLocked()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec("UPDATE nm_movto SET des_deta = 'original', val_tran = 10 WHERE nit_terc = 1");
        auto ds = editDetail(QStringLiteral("original"), QStringLiteral("mía"));
        {
            OtherUser other(db->params(), c.other);
            EXPECT_EQ(applyError(*ds), c.error);
            EXPECT_EQ(other.finish(), QString());
        }
        EXPECT_EQ(ds->ChangeCount(), c.error.isEmpty() ? 0 : 1);
        EXPECT_EQ(count("des_deta = 'mía'"), c.error.isEmpty() ? 1 : 0);
        if (c.error == msg::recordLocked()) {
            // The change stayed pending and goes through once the other user is gone.
            EXPECT_EQ(applyError(*ds), QString());
            EXPECT_EQ(count("des_deta = 'mía'"), 1);
        }
    }
}

TEST_P(Apply, TheServerNamesTheTableThatRecordsAppliedTransactions)
{
    db->exec("CREATE TABLE otras_aplic (ide_tran VARCHAR(40) NOT NULL PRIMARY KEY, fec_tran "
             "TIMESTAMP)");
    TRemoteDataModule other(db->params());
    other.addProvider(QStringLiteral("DtsPNmMovto"), QString(), QStringLiteral("NM_MOVTO"));
    other.setAppliedTable(QStringLiteral("otras_aplic"));
    TDelta delta;
    delta.tableName = QStringLiteral("NM_MOVTO");
    delta.transactionId = QStringLiteral("aplicacion-1");
    delta.fields = {{"cod_empr", TFieldType::ftSmallint, kDefaultProviderFlags},
                    {"cod_cuen", TFieldType::ftString, kDefaultProviderFlags},
                    {"nit_terc", TFieldType::ftFloat, kDefaultProviderFlags},
                    {"val_tran", TFieldType::ftFloat, kDefaultProviderFlags}};
    delta.entries = {{TDeltaEntry::Insert, {}, {1, "510506", 7.0, 7.0}}};
    // Sent again, as after a commit whose answer was lost: recognised, not written twice.
    other.applyUpdates(QStringLiteral("DtsPNmMovto"), delta);
    other.applyUpdates(QStringLiteral("DtsPNmMovto"), delta);
    EXPECT_EQ(count("nit_terc = 7"), 1);
    EXPECT_EQ(db->scalar("SELECT ide_tran FROM otras_aplic").toString(),
              QStringLiteral("aplicacion-1"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_aplic").toInt(), 0);
    try {
        other.setAppliedTable(QStringLiteral("gn_aplic; DROP TABLE nm_movto"));
        ADD_FAILURE() << "a name that is no identifier was taken";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), msg::invalidTableName().arg("gn_aplic; DROP TABLE nm_movto"));
    }
}

TEST(SqliteFile, ANewDatabaseKeepsAWriteAheadLogSoReadersNeverWaitForWriters)
{
    testdb::TestDatabase db("SQLite", testdb::TestDatabase::Schema);
    EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
}

INSTANTIATE_TEST_SUITE_P(Engines, Apply, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

// What only a server with sessions of its own does: deadlocks, serialisation failures, a server
// that goes away.
class PgApply : public Apply
{
};

TEST_P(PgApply, DeadlocksAndSerialisationFailuresRunTheWholeApplyAgain)
{
    insertMovement("510506", 1, 10, "original");
    // Every write of a movement fails the way the settings in falla say, until it has been
    // tried veces times; intentos counts the tries (a sequence is not rolled back).
    db->script(
        QStringLiteral("CREATE SEQUENCE intentos;"
                       "CREATE TABLE falla (veces INTEGER, codigo VARCHAR(5));"
                       "INSERT INTO falla VALUES (0, '00000');"
                       "CREATE FUNCTION falla_escritura() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "DECLARE f RECORD; BEGIN SELECT veces, codigo INTO f FROM falla; "
                       "IF nextval('intentos') <= f.veces THEN "
                       "RAISE EXCEPTION 'falla de prueba' USING ERRCODE = f.codigo; END IF; "
                       "RETURN NEW; END $$;"
                       "CREATE TRIGGER falla_escritura BEFORE UPDATE ON nm_movto FOR EACH ROW "
                       "EXECUTE FUNCTION falla_escritura();"));
    const struct {
        const char *name;
        int failures;
        const char *sqlState;
        int tries;
        QString error; // how the message starts; empty when the apply goes through
    } cases[] = {
        {"deadlock on two tries", 2, "40P01", 3, QString()},
        {"serialisation failure once", 1, "40001", 2, QString()},
        {"deadlock on every try", 100, "40P01", SqlProvider::kApplyAttempts,
         msg::applyContention()},
        {"another failure is never tried again", 100, "23514", 1,
         QStringLiteral("Error en el proveedor DtsPNmMovto: ERROR:  falla de prueba")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec(QStringLiteral("UPDATE falla SET veces = 0"));
        db->exec(QStringLiteral("UPDATE nm_movto SET des_deta = 'original'"));
        db->exec(QStringLiteral("ALTER SEQUENCE intentos RESTART"));
        db->exec(QStringLiteral("UPDATE falla SET veces = %1, codigo = '%2'")
                     .arg(c.failures)
                     .arg(QString::fromLatin1(c.sqlState)));
        auto ds = editDetail(QStringLiteral("original"), QStringLiteral("mía"));
        const QString error = applyError(*ds);
        EXPECT_TRUE(c.error.isEmpty() ? error.isEmpty() : error.startsWith(c.error))
            << error.toStdString();
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT last_value FROM intentos")).toInt(), c.tries);
        const bool applied = error.isEmpty();
        EXPECT_EQ(ds->ChangeCount(), applied ? 0 : 1);
        EXPECT_EQ(count("des_deta = 'mía'"), applied ? 1 : 0);
    }
}

TEST_P(PgApply, ARealDeadlockIsTriedAgainInsteadOfShown)
{
    insertMovement("510506", 1, 10, "primera");
    insertMovement("510506", 2, 20, "segunda");
    auto ds = movements(remote.get());
    ds->Open();
    for (const char *detail : {"primera", "segunda"}) {
        ASSERT_TRUE(ds->Locate("des_deta", detail));
        ds->Edit();
        ds->FieldByName("des_deta")->setAsString(QStringLiteral("mía ") + detail);
        ds->Post();
    }
    // The other user takes the second row, then wants the first, which the apply holds while
    // it waits for the second: one of the two transactions is chosen to fail.
    OtherUser other(db->params(),
                    {{0, "UPDATE nm_movto SET des_deta = des_deta WHERE nit_terc = 2"},
                     {300, "UPDATE nm_movto SET des_deta = des_deta WHERE nit_terc = 1"},
                     {0, "COMMIT"}});
    EXPECT_EQ(applyError(*ds), QString());
    other.finish();
    EXPECT_EQ(count("des_deta LIKE 'mía %'"), 2);
}

TEST_P(PgApply, ALostServerIsReportedAsALostConnectionAndTheChangeStaysPending)
{
    insertMovement("510506", 1, 10, "original");
    auto ds = editDetail(QStringLiteral("original"), QStringLiteral("mía"));
    const QString lost = msg::connectionLost().arg(server().database().describe());
    db->exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname "
                            "= current_database() AND pid <> pg_backend_pid()"));
    EXPECT_EQ(applyError(*ds), lost);
    EXPECT_EQ(ds->ChangeCount(), 1);

    // While the database refuses connections, reopening fails: the same words, with the
    // server's own reason kept apart as the detail.
    SqlDatabase admin(testdb::postgresAdmin());
    const QString database = db->params().alias;
    admin.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            ds->ApplyUpdates(0);
            ADD_FAILURE() << "the apply went through a refused connection";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), lost);
            EXPECT_FALSE(e.detail().isEmpty());
        }
        EXPECT_EQ(ds->ChangeCount(), 1);
    }

    admin.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
    EXPECT_EQ(applyError(*ds), QString());
    EXPECT_EQ(count("des_deta = 'mía'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PgApply, ::testing::Values("PostgreSQL"), testdb::EngineName());

} // namespace
