// What a transaction-pooling pooler needs of a session: every statement with its values runs
// unnamed, and no setting is left on the session, so that the next transaction may run on another
// server connection. Checked on the server's own connection after the reads and writes a window
// makes (streamed rows, packets, totals apart, a name lookup, an apply).
#include "appserver/VNmMovtoServer.h"
#include "host/ctl/Usclientdataset.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlDatabase.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>

using namespace vxl;

namespace
{

QStringList column(SqlDatabase &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db.connection());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

TEST(PooledSession, NoStatementOrSettingOfTheSessionOutlivesItsTransaction)
{
    REQUIRE_ENGINE("PostgreSQL");
    VNmMovto::registerServer();
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    SDCOMConnection c;
    c.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    c.setConnectionParams(db.params());
    SClientDataSet ds(nullptr, QStringLiteral("QryNmMovto"));
    ds.setRemoteServer(&c);
    ds.setProviderName(QStringLiteral("DtsPNmMovto"));
    ds.setSMainTable(QStringLiteral("NM_MOVTO"));
    ds.setCommandText(QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = :CODEMPR"));
    ds.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"),
                            TParamType::ptInput);
    ds.ParamByName(QStringLiteral("CODEMPR")).setValue(1);
    for (int pass = 0; pass < 2; ++pass) { // the second time on the statements kept
        ds.Close();
        ds.setPacketRecords(pass == 0 ? -1 : 5);
        ds.Open();
        ds.FetchAll();
        ASSERT_GT(ds.RecordCount(), 0);
        EXPECT_EQ(ds.aggregateApart(QStringLiteral("COUNT(*)")).result().rows.value(0).value(0).toInt(),
                  ds.RecordCount());
        EXPECT_TRUE(ds.Lookup(QStringLiteral("cod_empr"), 1, QStringLiteral("des_deta")).isValid());
        ds.Edit();
        ds.FieldByName("des_deta")->setAsString(QStringLiteral("pasada %1").arg(pass));
        ds.Post();
        ds.ApplyUpdates(0);
        EXPECT_EQ(ds.ChangeCount(), 0);
    }
    auto *server = dynamic_cast<TRemoteDataModule *>(c.appServer());
    ASSERT_NE(server, nullptr);
    SqlDatabase &session = server->database();
    EXPECT_EQ(column(session, QStringLiteral("SELECT name FROM pg_prepared_statements")),
              QStringList());
    // Left out: this statement's own lock timeout, set locally for it (which the server shows as
    // the session's while it runs), and the application name that a pooler sets on its server
    // connection for each client it gives it to.
    EXPECT_EQ(column(session, QStringLiteral("SELECT name FROM pg_settings WHERE source = "
                                             "'session' AND name NOT IN ('lock_timeout', "
                                             "'application_name')")),
              QStringList());
    // The lock timeout is the transaction's alone, and each statement's outside one.
    const QString serverDefault = db.scalar(QStringLiteral("SHOW lock_timeout")).toString();
    {
        SqlTransaction tx(session, QStringLiteral("DtsPNmMovto"));
        QSqlQuery &q = tx.run(QStringLiteral("SELECT current_setting('lock_timeout')"), {});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "5s");
        tx.commit();
    }
    EXPECT_EQ(column(session, QStringLiteral("SELECT current_setting('lock_timeout')")),
              QStringList{"5s"});
    EXPECT_EQ(column(session, QStringLiteral("SHOW lock_timeout")), QStringList{serverDefault});
}
