// What the movement window says when its company is taken away, its server goes down or its
// file is open to others: a sentence in Spanish that says what to do, with the rows shown and
// the changes pending kept. On PostgreSQL the window is an ordinary login's, granted company 3.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowSession.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace vxl;

namespace
{

// Opens the movement window over a demo database, breaks something beneath it from outside (a
// grant, a lock, the connection, a file mode) and checks the sentences the exception sink caught,
// the row counts and the pending changes. SetUp prepares the engine, the login and the sink, while
// each test calls openWindow itself, so that it can change the conditions first. The list of
// messages only grows, so tests clear it between steps and compare it whole. PgWindow and
// SqliteWindow add no code: they are names under which tests for one engine are instantiated.
class FailingWindow : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        Ugnnorma::initialization();
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
        session = db->params();
        user = QStringLiteral("ADMIN");
        // The new role is given company 3 alone and becomes the window's login. Its parameters
        // then take the alias of the test's database, while `db` keeps its own connection for the
        // changes made behind the window.
        if (db->isPostgres()) {
            role = std::make_unique<testdb::TestRole>();
            db->exec(
                QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(role->name()));
            session = role->params();
            session.alias = db->params().alias;
            user = QStringLiteral("USUB");
        }
        // The sink holds a pointer to this fixture, so TearDown has to take it out before the
        // fixture is destroyed.
        Application()->setExceptionSink([this](const QString &m) { messages << m; });
    }
    void TearDown() override
    {
        // The form goes before the data module whose dataset it shows, and both before the
        // database. The role goes last, since PostgreSQL will not drop a role while a database
        // still holds grants for it.
        delete FrmNmMovto;
        delete DtmNmMovto;
        Application()->setExceptionSink(nullptr);
        Ugnnorma::finalization();
        db.reset();
        role.reset();
    }
    void openWindow()
    {
        startSession(session);
        // The company has to be in the globals before Session::fromGlobals() builds the session
        // that both the data module and the form are created with.
        gStParEmp = gStCodiEmpr = QStringLiteral("3");
        hostSession = Session::fromGlobals();
        Application()->CreateForm(DtmNmMovto, hostSession);
        Application()->CreateForm(FrmNmMovto, hostSession);
        form = FrmNmMovto;
        q = DtmNmMovto->QryNmMovto;
        form->show();
        QApplication::setActiveWindow(form);
        // Brings in the whole answer now, so that the counts compared after a failure are of all
        // the rows and not of those read so far.
        q->FetchAll();
    }
    QString where() const
    {
        // The place as connectionLost() words it: alias "demo" on server "localhost" gives
        // "PostgreSQL 'demo' en localhost". On SQLite the server parameter is the file's path.
        return db->isPostgres()
                   ? QStringLiteral("PostgreSQL '%1' en %2").arg(session.alias, session.server)
                   : QStringLiteral("SQLite '%1'").arg(session.server);
    }
    void editFirstRow(const QString &detail)
    {
        // A refused apply does not end the test here: it is seen afterwards as a message in the
        // sink and a change still counted by ChangeCount().
        q->First();
        q->Edit();
        q->FieldByName("des_deta")->setAsString(detail);
        q->Post(); // and the window applies it
    }
    int gridRows() const { return form->DBGFrm->model()->rowCount(); }
    // Ends the login's sessions, as a server going down would, and lets no new one in.
    void serverDown(bool down)
    {
        SqlDatabase postgres(testdb::postgresAdmin());
        // The database is closed to new connections before the sessions are ended; in the other
        // order the window could connect again in between.
        postgres.execute(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS %2")
                             .arg(session.alias, down ? "false" : "true"));
        if (down)
            postgres.execute(QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                            "pg_stat_activity WHERE usename = '%1'")
                                 .arg(role->name()));
    }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<testdb::TestRole> role;
    TConnectionParams session;
    Session hostSession;
    QString user;
    TFrmNmMovto *form = nullptr;
    SClientDataSet *q = nullptr;
    QStringList messages;
};

TEST_P(FailingWindow, ACompanyTakenAwayWhileTheWindowIsOpenIsSaidAndTheRowsStay)
{
    openWindow();
    ASSERT_EQ(messages, QStringList());
    const int rows = q->RecordCount();
    ASSERT_GT(rows, 0);
    // Built before the grant is deleted, while the combo still shows the company's name.
    const QString gone =
        QStringLiteral("La empresa %1 ya no está disponible para el usuario '%2': el administrador "
                       "le retiró el acceso. Se conservan los datos que se muestran y los cambios "
                       "pendientes; elija otra empresa o pida acceso al administrador.")
            .arg(form->cmbEmpresa->currentText(), user);
    db->exec(
        QStringLiteral("DELETE FROM gn_uempr WHERE cod_usua = '%1' AND cod_empr = 3").arg(user));

    // On PostgreSQL the database itself hides the company's rows now: the change finds none.
    // A file of one user has no such rule, and the change goes in.
    editFirstRow(QStringLiteral("tras el retiro"));
    EXPECT_EQ(messages, db->isPostgres() ? QStringList{gone} : QStringList());
    EXPECT_EQ(q->ChangeCount(), db->isPostgres() ? 1 : 0);
    // Drops the change left pending on PostgreSQL, so that the refresh below starts with none on
    // either engine and its one message is about the company.
    q->CancelUpdates();

    messages.clear();
    form->VNvgdrFrm->click(TVNavegador::nbRefresh);
    EXPECT_EQ(messages, QStringList{gone});
    EXPECT_EQ(q->RecordCount(), rows);
    EXPECT_EQ(gridRows(), rows);
}

class PgWindow : public FailingWindow
{
};

TEST_P(PgWindow, AListingWhoseConnectionIsKilledSaysItInSpanish)
{
    openWindow();
    ASSERT_EQ(messages, QStringList());
    QTemporaryDir dir;
    // The company's record is read for the listing's header; the session reading it is gone.
    DtmNmMovto->QryGnEmpre->Close();
    serverDown(true);
    // The listing returns its error as text and an empty string when it is written, so the sink is
    // not looked at. The second call, with the server back, proves that the same window connects
    // again.
    EXPECT_EQ(form->writeListingPdf(dir.filePath(QStringLiteral("listado.pdf"))),
              msg::connectionLost().arg(where()));
    serverDown(false);
    EXPECT_EQ(form->writeListingPdf(dir.filePath(QStringLiteral("listado.pdf"))), QString());
}

TEST_P(PgWindow, ATableHeldByAnotherUserIsSaidAndTheRowsStay)
{
    openWindow();
    ASSERT_EQ(messages, QStringList());
    auto *server = dynamic_cast<TRemoteDataModule *>(form->DCOMCnction->appServer());
    ASSERT_NE(server, nullptr);
    // This same thread releases the lock further down, so a refresh that waited without limit
    // would never let the test get there.
    server->database().setLockTimeout(300);
    const int rows = q->RecordCount();
    SqlDatabase other(db->params());
    other.execute(QStringLiteral("BEGIN"));
    // This mode conflicts even with a plain SELECT; a weaker one would let the refresh read the
    // rows.
    other.execute(QStringLiteral("LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE"));
    form->VNvgdrFrm->click(TVNavegador::nbRefresh);
    EXPECT_EQ(messages, QStringList{msg::tableLocked()});
    EXPECT_TRUE(Application()->lastDetail().contains(QStringLiteral("lock timeout")))
        << Application()->lastDetail().toStdString();
    EXPECT_EQ(q->RecordCount(), rows);
    EXPECT_EQ(gridRows(), rows);

    messages.clear();
    editFirstRow(QStringLiteral("con la tabla tomada"));
    // The same lock is told differently by path: reading says the table is held, applying a change
    // says the record is.
    EXPECT_EQ(messages, QStringList{msg::recordLocked()});
    EXPECT_EQ(q->ChangeCount(), 1);
    other.execute(QStringLiteral("ROLLBACK"));
    messages.clear();
    // With the lock gone the change kept from before is applied without editing again, and the
    // count goes from 1 to 0.
    form->actAplicar->trigger();
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(q->ChangeCount(), 0);
}

TEST_P(PgWindow, TheServerDownKeepsTheRowsAndEveryApplySaysItInSpanish)
{
    openWindow();
    ASSERT_EQ(messages, QStringList());
    const int rows = q->RecordCount();
    serverDown(true);
    const QString lost = msg::connectionLost().arg(where());
    form->VNvgdrFrm->click(TVNavegador::nbRefresh);
    EXPECT_EQ(messages, QStringList{lost});
    EXPECT_EQ(q->RecordCount(), rows);
    EXPECT_EQ(gridRows(), rows);

    messages.clear();
    editFirstRow(QStringLiteral("sin servidor"));
    form->actAplicar->trigger();
    // Two attempts, two sentences: one from the apply that follows the Post, one from the menu's
    // action. The single change is still pending after both.
    EXPECT_EQ(messages, QStringList({lost, lost}));
    EXPECT_FALSE(Application()->lastDetail().isEmpty());
    EXPECT_EQ(q->ChangeCount(), 1);
    EXPECT_EQ(q->RecordCount(), rows);

    serverDown(false);
    messages.clear();
    form->actAplicar->trigger();
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(q->ChangeCount(), 0);
    // Asked on the fixture's own connection: the edit made while the server was down reached the
    // table, and once only.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'sin servidor'").toInt(),
              1);
}

class SqliteWindow : public FailingWindow
{
};

TEST_P(SqliteWindow, AFileOthersMayReadIsWarnedOfAsTheWindowOpens)
{
    const QString file = QFileInfo(session.server).absoluteFilePath();
    // Mode 0644 lets the owner write and the group and others read. It is set before the window
    // opens, because the warning comes with the opening; the rows are still read.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    openWindow();
    EXPECT_EQ(messages, QStringList{msg::fileReadableByOthers().arg(file, QStringLiteral("644"))});
    EXPECT_GT(q->RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, FailingWindow, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());
// Ending sessions and locking a table need a PostgreSQL server, so these tests are instantiated
// for that engine alone.
INSTANTIATE_TEST_SUITE_P(Engines, PgWindow, ::testing::Values("PostgreSQL"), testdb::EngineName());
INSTANTIATE_TEST_SUITE_P(Engines, SqliteWindow, ::testing::Values("SQLite"), testdb::EngineName());

} // namespace
