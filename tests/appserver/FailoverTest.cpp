// A primary and its streaming standby (scripts/pg-cluster, scripts/pg-standby, pg_basebackup),
// both the sessions' servers through one multi-host connection string with
// target_session_attrs=read-write. The primary dies during applies and the standby is promoted:
// every session hears of the lost connection in its own words, keeps its change, and applies it
// on the new primary once; no committed change is lost or written twice (sum check).
#include "appserver/VNmMovtoServer.h"
#include "host/ctl/Usclientdataset.h"
#include "platform/db/ClientDataSet.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/support/TestDb.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

using namespace vxl;

namespace
{

// Runs one of the project's server scripts; its standard output, trimmed.
QString script(const QString &name, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(VORLIX_SCRIPTS_DIR "/") + name, args);
    const bool finished = p.waitForFinished(180000);
    if (ok) *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The pair of servers, on ports past the test server's, stopped and removed at the end.
class ServerPair
{
public:
    ServerPair()
    {
        // The servers run as postgres when the tests run as root.
        QFile(m_dir.path())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const int base =
            postgresPort() > 0 ? postgresPort() + 20 : qEnvironmentVariableIntValue("VORLIX_TEST_PG_PORT") + 20;
        bool ok = false;
        m_primary = script(QStringLiteral("pg-cluster"),
                           {QStringLiteral("start"), dir("primario"), QString::number(base)}, &ok);
        if (!ok) return;
        const QString primaryPort = m_primary.section(QStringLiteral("port="), 1).section(u' ', 0, 0);
        m_writes = script(QStringLiteral("pg-standby"),
                          {QStringLiteral("start"), dir("reserva"),
                           QString::number(primaryPort.toInt() + 1), primaryPort},
                          &ok);
        if (!ok) m_writes.clear();
    }
    ~ServerPair()
    {
        script(QStringLiteral("pg-standby"), {QStringLiteral("stop"), dir("reserva")});
        script(QStringLiteral("pg-cluster"), {QStringLiteral("stop"), dir("primario")});
    }
    bool started() const { return !m_writes.isEmpty(); }
    // The administrator on the pair, for writes: whichever of the two is the primary.
    TConnectionParams admin(const QString &database) const
    {
        TConnectionParams p = postgresFromConnectionString(m_writes);
        p.alias = database;
        return p;
    }
    void killPrimary() { script(QStringLiteral("pg-cluster"), {QStringLiteral("kill"), dir("primario")}); }
    bool promoteStandby()
    {
        bool ok = false;
        script(QStringLiteral("pg-standby"), {QStringLiteral("promote"), dir("reserva")}, &ok);
        return ok;
    }

private:
    static int postgresPort()
    {
        return qEnvironmentVariable("VORLIX_TEST_PG").section(QStringLiteral("port="), 1).section(u' ', 0, 0).toInt();
    }
    QString dir(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
    QString m_primary, m_writes;
};

// One user's session: a dataset on the movement provider over the row of its own third party.
struct Session {
    explicit Session(const TConnectionParams &params, int nit) : nit(nit)
    {
        connection.setServerName(QString::fromLatin1(VNmMovto::kServerName));
        connection.setConnectionParams(params);
        ds.setRemoteServer(&connection);
        ds.setProviderName(QStringLiteral("DtsPNmMovto"));
        ds.setSMainTable(QStringLiteral("NM_MOVTO"));
        ds.setCommandText(QStringLiteral("SELECT * FROM nm_movto WHERE nit_terc = %1").arg(nit));
        ds.Open();
    }
    // One more to the amount, applied; false with the message when the apply failed.
    bool addOne()
    {
        ds.Edit();
        ds.FieldByName("val_tran")->setAsFloat(ds.FieldByName("val_tran")->AsFloat() + 1);
        ds.Post();
        return apply();
    }
    bool apply()
    {
        try {
            ds.ApplyUpdates(0);
            ++applied;
            return true;
        } catch (const EDatabaseError &e) {
            told << e.message();
            return false;
        }
    }
    int nit;
    SDCOMConnection connection;
    SClientDataSet ds{nullptr, QStringLiteral("QryNmMovto")};
    int applied = 0; // the increments the server confirmed
    QStringList told;
};

} // namespace

TEST(Failover, APromotedStandbyTakesEveryPendingChangeOnceAndLosesNoCommittedOne)
{
    REQUIRE_ENGINE("PostgreSQL");
    ServerPair pair;
    ASSERT_TRUE(pair.started()) << "the primary and its standby did not start";
    VNmMovto::registerServer();
    const QString database = QStringLiteral("nomina");
    {
        SqlDatabase server(pair.admin(QStringLiteral("postgres")));
        server.execute(QStringLiteral("CREATE DATABASE nomina"));
    }
    VNmMovto::createDatabase(pair.admin(database), false);
    constexpr int kSessions = 3;
    {
        SqlDatabase db(pair.admin(database));
        db.execute(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Banco')"));
        db.execute(QStringLiteral("INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES "
                                  "(1, '510506', 'Sueldos')"));
        db.execute(QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) "
                                  "SELECT 1, '510506', n, 0 FROM generate_series(1, %1) n")
                       .arg(kSessions));
    }
    std::vector<std::unique_ptr<Session>> sessions;
    for (int s = 1; s <= kSessions; ++s)
        sessions.push_back(std::make_unique<Session>(pair.admin(database), s));

    // The primary goes while the sessions apply, one after another, as fast as they can.
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        QThread::msleep(400);
        pair.killPrimary();
        killed = true;
    });
    std::vector<bool> lost(kSessions, false);
    const QDeadlineTimer until(60000);
    while (!until.hasExpired() &&
           std::count(lost.begin(), lost.end(), true) < kSessions) {
        for (int s = 0; s < kSessions; ++s)
            if (!lost[s] && !sessions[s]->addOne()) lost[s] = true;
    }
    killer.join();
    ASSERT_TRUE(killed);
    for (auto &session : sessions) {
        SCOPED_TRACE(session->nit);
        ASSERT_EQ(session->told.size(), 1);
        const QString told = session->told.first();
        EXPECT_TRUE(told == msg::commitUnknown() ||
                    told.startsWith(QStringLiteral("Se perdió la conexión con la base de datos "
                                                   "PostgreSQL 'nomina'")))
            << told.toStdString();
        EXPECT_TRUE(session->ds.ChangeCount() == 1 || session->ds.hasUnsettledApply());
        EXPECT_GT(session->applied, 0) << "the primary went before this session applied";
    }
    // Until the standby is promoted, no session finds a server that takes writes.
    EXPECT_FALSE(sessions[0]->apply());
    EXPECT_TRUE(sessions[0]->told.last().startsWith(QStringLiteral("Se perdió la conexión")))
        << sessions[0]->told.last().toStdString();

    ASSERT_TRUE(pair.promoteStandby());
    for (auto &session : sessions) {
        SCOPED_TRACE(session->nit);
        const QDeadlineTimer promoted(30000);
        bool applied = false;
        while (!(applied = session->apply()) && !promoted.hasExpired())
            QThread::msleep(200);
        EXPECT_TRUE(applied) << session->told.last().toStdString();
        EXPECT_EQ(session->ds.ChangeCount(), 0);
        EXPECT_FALSE(session->ds.hasUnsettledApply());
    }
    // Every increment a session was told of, and only those, is on the new primary.
    SqlDatabase::closeKept();
    SqlDatabase db(pair.admin(database));
    for (auto &session : sessions) {
        QSqlQuery q(db.connection());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT val_tran FROM nm_movto WHERE nit_terc = %1")
                               .arg(session->nit)) &&
                    q.next());
        EXPECT_EQ(q.value(0).toInt(), session->applied) << "session " << session->nit;
        // And the session goes on, on the new primary.
        EXPECT_TRUE(session->addOne());
    }
}
