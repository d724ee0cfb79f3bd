// What the user is told when the database refuses, is held by another user, goes away or is a
// file that cannot serve: a Spanish sentence that says what happened and what to do, the
// database's own text kept as the detail, and the rows read and the changes pending kept.
#include "MovementFixture.h"
#include "platform/rtl/RtlConsts.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace vxl;

namespace
{

// Provokes refusals, locks, lost sessions and unusable files, and compares the message and detail
// that toldBy() catches with the msg texts. The SqliteFiles tests work on files directly, while
// the fixtures derived from Failures start from three seeded movements. In PgFailures a restricted
// login does the dataset's work through server, and a separate admin connection takes locks,
// revokes rights or ends sessions from outside. The table-driven cases undo their damage before
// the next one begins, and the changes and rows held by the dataset must survive each failure.
struct Told {
    QString message, detail;
};

// Returns two empty strings when f ends without throwing, so comparing the message with QString()
// is how the tests assert success. Only Exception and its descendants are caught; anything else
// goes on to the test framework.
Told toldBy(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return {e.message(), e.detail()};
    }
    return {};
}

// How the messages name a SQLite database; the result fills their %1.
QString sqliteWhere(const QString &file)
{
    return QStringLiteral("SQLite '%1'").arg(file);
}

TEST(SqliteFiles, AFileThatCannotServeIsRefusedOnOpeningInTheUsersWords)
{
    // Has to come before the connections below, which ask for the server by its name.
    VNmMovto::registerServer();
    const testdb::TestDatabase demo("SQLite", testdb::TestDatabase::Demo);
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("vacio.db"));
    const QString cut = dir.filePath(QStringLiteral("cortado.db"));
    // Opening for writing creates the file with zero bytes, and the temporary QFile closes it at
    // the end of the statement. SQLite takes such a file for a valid database without tables,
    // hence a message about tables and no database error as detail.
    QFile(empty).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::copy(demo.params().server, cut));
    // The first half keeps the SQLite header, so the file is still recognised as a database, but
    // pages it counts on are gone.
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() / 2));
    const struct {
        const char *name;
        QString file, message, detail;
    } cases[] = {
        {"an empty file has none of the program's tables", empty,
         msg::missingTablesFile().arg(sqliteWhere(empty)), QString()},
        {"a file cut short is damaged", cut, msg::databaseDamaged().arg(sqliteWhere(cut)),
         QStringLiteral("database disk image is malformed")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the file changes; the other parameters stay those of the working demo database, so
        // the refusal can only come from the file.
        TConnectionParams p = demo.params();
        p.server = c.file;
        const Told told = toldBy([&] {
            SDCOMConnection connection;
            connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
            connection.setConnectionParams(p);
            connection.Open();
        });
        EXPECT_EQ(told.message, c.message);
        EXPECT_EQ(told.detail, c.detail);
    }
}

TEST(SqliteFiles, AFileOthersMayReadOpensWithAWarningThatSaysHowToCloseIt)
{
    const testdb::TestDatabase demo("SQLite", testdb::TestDatabase::Demo);
    // The warnings name the file by its absolute path, so the expected texts need it too.
    const QString file = QFileInfo(demo.params().server).absoluteFilePath();
    const struct {
        const char *name;
        mode_t mode;
        QStringList warnings;
    } cases[] = {
        {"owner only", 0600, {}},
        {"group may read", 0640, {msg::fileReadableByOthers().arg(file, QStringLiteral("640"))}},
        {"everyone may read and write",
         0666,
         {msg::fileReadableByOthers().arg(file, QStringLiteral("666"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is set before a new server opens the file, so the warnings belong to this case
        // alone. The whole list is compared: 0600 must give none and 0640 exactly one, quoting
        // 640.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        DirectServer server(demo.params());
        EXPECT_EQ(server.server.warnings(), c.warnings);
    }
    EXPECT_TRUE(msg::fileReadableByOthers().contains(QStringLiteral("chmod 600 '%1'")));
}

// Seeds three movements whose texts serve as keys: the tests find rows and count results by
// 'primera', 'segunda' and 'tercera'.
class Failures : public MovementFixture
{
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        if (IsSkipped()) return;
        insertMovement("510506", 1, 10, "primera");
        insertMovement("250505", 2, 20, "segunda");
        insertMovement("510506", 3, 30, "tercera");
    }
    // Opens the movements of server, with one pending change of the first row.
    std::unique_ptr<SClientDataSet> pendingChange(DirectServer &server)
    {
        // Post keeps the change in the dataset only: the database still holds 'primera' until
        // ApplyUpdates. The check is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value.
        auto ds = movements(&server);
        ds->Open();
        EXPECT_TRUE(ds->Locate("des_deta", "primera"));
        ds->Edit();
        ds->FieldByName("des_deta")->setAsString(QStringLiteral("cambiada"));
        ds->Post();
        return ds;
    }
};

// A file its user may not write: opened for reading, it says so, and an apply is refused with
// the change kept. Root writes any file: the file is opened as nobody then.
class SqliteFailures : public Failures
{
};

TEST_P(SqliteFailures, AReadOnlyFileWarnsOnOpeningAndRefusesTheApplyKeepingTheChange)
{
    // Without a write-ahead log, whose index file a reader must be able to write.
    db->exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    const QString file = QFileInfo(db->params().server).absoluteFilePath();
    // Taken away only after the journal mode has been changed, which itself writes to the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    // Another user needs the search right on the directory to reach the file at all, but gets no
    // right to write in it.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0755), 0);
    const bool root = ::geteuid() == 0;
    // Permission bits do not stop root, so the effective user is lowered just for the opening.
    // What the process may do with the file is settled when it is opened, so the connection stays
    // read-only after root is back.
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    std::unique_ptr<DirectServer> server;
    // toldBy() holds back an Exception from the opening, so the user is restored below before its
    // outcome is checked.
    const Told opening = toldBy([&] { server = std::make_unique<DirectServer>(db->params()); });
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ASSERT_EQ(opening.message, QString());
    EXPECT_TRUE(server->server.warnings().contains(msg::readOnlyFile().arg(file)))
        << server->server.warnings().join(u'\n').toStdString();

    auto ds = pendingChange(*server);
    const Told told = toldBy([&] { ds->ApplyUpdates(0); });
    EXPECT_EQ(told.message, msg::databaseReadOnly().arg(sqliteWhere(file)));
    EXPECT_TRUE(told.detail.contains(QStringLiteral("readonly"))) << told.detail.toStdString();
    EXPECT_EQ(ds->ChangeCount(), 1);
    // Looked up through the fixture's own connection: the row in the file still has its old text.
    EXPECT_EQ(count("des_deta = 'primera'"), 1);
}

// PostgreSQL: a login of the program's users, granted company 1 only.
class PgFailures : public Failures
{
protected:
    void SetUp() override
    {
        Failures::SetUp();
        if (IsSkipped()) return;
        // The login has to exist before it is granted a company and before the server connects
        // with it.
        role = std::make_unique<testdb::TestRole>();
        // Company 2 and its account exist, so a movement of that company is refused for the
        // missing grant and not for missing master data.
        db->script(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Otra');"
                                  "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (2, "
                                  "'510506', 'Sueldos');"));
        db->exec(
            QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[1])").arg(role->name()));
        // The login and password are the role's, the database is the one this test created.
        TConnectionParams p = role->params();
        p.alias = db->params().alias;
        server = std::make_unique<DirectServer>(p);
        // The lock is held by this same thread through admin, so a wait without a limit would
        // never end; the timeout turns it into an error.
        server->server.database().setLockTimeout(300);
        where = server->server.database().describe();
        // Opened now and kept: once connections are turned off, not even an administrator could
        // open a new one.
        admin = std::make_unique<SqlDatabase>(db->params());
    }
    // Connections go first, then the database, then the role: PostgreSQL will not drop a database
    // with sessions on it, nor a role that still holds rights in one. After a skip the pointers
    // are null and resetting them does nothing.
    void TearDown() override
    {
        admin.reset();
        server.reset();
        MovementFixture::TearDown();
        db.reset();
        role.reset();
    }
    QString group() const { return VNmMovto::userGroup(db->params().alias); }
    // Ends the login's sessions, as a server going down would, and lets no new one in.
    void serverDown()
    {
        // New connections are turned off before the sessions are ended; the other way round, the
        // module could reconnect in between. Sessions already open, such as admin's, are not
        // touched by the setting.
        SqlDatabase postgres(testdb::postgresAdmin());
        postgres.execute(
            QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(db->params().alias));
        killSessions();
    }
    void killSessions()
    {
        // Chosen by login name, so only the restricted user's sessions end and admin's own
        // survives.
        admin->execute(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE usename = '%1'")
                           .arg(role->name()));
    }
    // Only lets new sessions in; those that were ended stay dead, so the module has to open
    // another.
    void serverUp()
    {
        SqlDatabase postgres(testdb::postgresAdmin());
        postgres.execute(
            QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(db->params().alias));
    }

    std::unique_ptr<testdb::TestRole> role;
    std::unique_ptr<DirectServer> server;
    std::unique_ptr<SqlDatabase> admin; // holds locks and takes rights away
    // The database as the messages describe it, used for their %1.
    QString where;
};

TEST_P(PgFailures, AWriteTheDatabaseRefusesIsToldInSpanishAndTheChangeStaysPending)
{
    const struct {
        const char *name;
        std::function<void(SClientDataSet &)> change;
        QString message;
        QString detail; // part of it
        // The three seeded rows, plus one where the case appends: 4 for the insert and 3 for the
        // edits.
        int rows;       // in the dataset, the change among them
    } cases[] = {
        {"a row of a company not granted",
         [](SClientDataSet &ds) {
             // Row security judges the new row by its company, and this login was granted company
             // 1 only.
             ds.Append();
             ds.FieldByName("cod_empr")->setAsInteger(2);
             ds.FieldByName("cod_cuen")->setAsString(QStringLiteral("510506"));
             ds.FieldByName("nit_terc")->setAsFloat(9);
             ds.FieldByName("val_tran")->setAsFloat(90);
             ds.Post();
         },
         msg::rowSecurityRefused(), QStringLiteral("row-level security"), 4},
        {"a right taken away",
         [this](SClientDataSet &ds) {
             // Revoked from the group, through which the login holds the right; PostgreSQL applies
             // it to sessions already open.
             admin->execute(QStringLiteral("REVOKE UPDATE ON nm_movto FROM %1").arg(group()));
             ASSERT_TRUE(ds.Locate("des_deta", "primera"));
             ds.Edit();
             ds.FieldByName("des_deta")->setAsString(QStringLiteral("cambiada"));
             ds.Post();
         },
         msg::writeDenied().arg(where), QStringLiteral("permission denied"), 3},
        {"the table held by another user",
         [this](SClientDataSet &ds) {
             // The transaction stays open on admin after this lambda returns, so the lock is still
             // held when the change is applied.
             admin->execute(QStringLiteral("BEGIN"));
             admin->execute(QStringLiteral("LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE"));
             ASSERT_TRUE(ds.Locate("des_deta", "primera"));
             ds.Edit();
             ds.FieldByName("des_deta")->setAsString(QStringLiteral("cambiada"));
             ds.Post();
         },
         msg::recordLocked(), QStringLiteral("lock timeout"), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are read before the case does its damage: an ACCESS EXCLUSIVE lock would stop
        // the reading as well.
        auto ds = movements(server.get());
        ds->Open();
        c.change(*ds);
        const Told told = toldBy([&] { ds->ApplyUpdates(0); });
        EXPECT_EQ(told.message, c.message);
        EXPECT_TRUE(told.detail.contains(c.detail)) << told.detail.toStdString();
        EXPECT_EQ(ds->ChangeCount(), 1);
        EXPECT_EQ(ds->RecordCount(), c.rows);
        // Both resets run after every case. A ROLLBACK with no transaction open gives only a
        // warning and a repeated GRANT changes nothing. The ROLLBACK goes first so that the GRANT
        // is not part of the transaction being undone.
        admin->execute(QStringLiteral("ROLLBACK"));
        admin->execute(QStringLiteral("GRANT UPDATE ON nm_movto TO %1").arg(group()));
    }
    // Seen from the database, the edits never arrived and company 2 has no movement.
    EXPECT_EQ(count("des_deta = 'primera'"), 1);
    EXPECT_EQ(count("cod_empr = 2"), 0);
}

TEST_P(PgFailures, AReadTheDatabaseRefusesIsToldInSpanishAndKeepsTheRowsShown)
{
    const struct {
        const char *name;
        // before causes the failure and after removes it, so the same dataset can be refreshed
        // successfully at the end of each case.
        std::function<void()> before, after;
        QString message;
        QString detail;
    } cases[] = {
        {"the table held by another user",
         [this] {
             admin->execute(QStringLiteral("BEGIN"));
             admin->execute(QStringLiteral("LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE"));
         },
         [this] { admin->execute(QStringLiteral("ROLLBACK")); }, msg::tableLocked(),
         QStringLiteral("lock timeout")},
        {"a right taken away",
         [this] {
             admin->execute(QStringLiteral("REVOKE SELECT ON nm_movto FROM %1").arg(group()));
         },
         [this] { admin->execute(QStringLiteral("GRANT SELECT ON nm_movto TO %1").arg(group())); },
         msg::readDenied().arg(where), QStringLiteral("permission denied")},
        {"the server down", [this] { serverDown(); }, [this] { serverUp(); },
         msg::connectionLost().arg(where), QString()},
    };
    // One dataset serves all the cases, so each failure meets the rows that the earlier ones had
    // to leave in place.
    auto ds = movements(server.get());
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Placed on the second row, so that a dataset falling back to the first after a failed
        // refresh would show.
        ASSERT_TRUE(ds->Locate("des_deta", "segunda"));
        c.before();
        const Told told = toldBy([&] { ds->Refresh(); });
        EXPECT_EQ(told.message, c.message);
        EXPECT_TRUE(told.detail.contains(c.detail)) << told.detail.toStdString();
        // The database's own text must be there in every case, also in the one that expects no
        // particular words.
        EXPECT_FALSE(told.detail.isEmpty());
        EXPECT_EQ(ds->RecordCount(), 3);
        EXPECT_EQ(ds->FieldByName("des_deta")->AsString(), QStringLiteral("segunda"));
        c.after();
        // With the cause gone the same dataset reads again; after the server was down, this takes
        // a new session.
        EXPECT_EQ(toldBy([&] { ds->Refresh(); }).message, QString());
        EXPECT_EQ(ds->RecordCount(), 3);
    }
}

TEST_P(PgFailures, ASessionKilledBetweenPacketsIsOpenedAgainAndTheReadGoesOnWhole)
{
    // More rows than the server has sent before the session ends.
    admin->execute(QStringLiteral(
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) SELECT 1, "
        "'510506', n, n, repeat('x', 40) FROM generate_series(10, 200000) n"));
    auto ds = movements(server.get());
    // Packets of one row and no fetching on demand: Open reads a single row and the rest waits for
    // FetchAll, which leaves a moment to end the session in between.
    ds->setPacketRecords(1);
    ds->FetchOnDemand = false;
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 1);
    // Each packet is a statement of its own: a session that ends between two holds nothing the
    // next one needs, which a new session reads on from the last row sent.
    killSessions();
    // New connections are still allowed here, unlike after serverDown(), so the module can
    // reconnect without the user being told anything.
    EXPECT_EQ(toldBy([&] { ds->FetchAll(); }).message, QString());
    // The total is 199,994: the 3 seeded rows and 199,991 from the series. A row skipped or read
    // twice where the new session takes over would change the count.
    EXPECT_EQ(ds->RecordCount(), db->scalar("SELECT COUNT(*) FROM nm_movto").toInt());
}

TEST_P(PgFailures, ASecondApplyWhileTheServerIsDownSaysTheSameInSpanish)
{
    // Prepared while the server is still up, since it has to read the rows first.
    auto ds = pendingChange(*server);
    serverDown();
    // The first attempt meets a session that was ended, the second a database that accepts no
    // connection; both must tell the user the same thing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Told told = toldBy([&] { ds->ApplyUpdates(0); });
        EXPECT_EQ(told.message, msg::connectionLost().arg(where));
        EXPECT_EQ(ds->ChangeCount(), 1);
    }
    serverUp();
    EXPECT_EQ(toldBy([&] { ds->ApplyUpdates(0); }).message, QString());
    // The change kept through both failures is written by the third apply, and to one row only.
    EXPECT_EQ(count("des_deta = 'cambiada'"), 1);
}

// Tied to SQLite because the test works on the permissions of the database file.
INSTANTIATE_TEST_SUITE_P(Engines, SqliteFailures, ::testing::Values("SQLite"),
                         testdb::EngineName());
// Tied to PostgreSQL, whose roles, table locks and server sessions these tests depend on.
INSTANTIATE_TEST_SUITE_P(Engines, PgFailures, ::testing::Values("PostgreSQL"),
                         testdb::EngineName());

} // namespace
