#pragma once
// A database with one company, two accounts and a cost centre on each engine, and a movement
// dataset with the key flags of the real one, for tests of the application server.

#include "appserver/VNmMovtoServer.h"
#include "host/ctl/Usclientdataset.h"
#include "platform/remote/SDCOMConnection.h"
#include "tests/support/TestDb.h"

// The application server without the registry, so that a test can tune its database.
class DirectServer : public vxl::TCustomRemoteServer
{
public:
    explicit DirectServer(const vxl::TConnectionParams &params) : server(params) {}
    vxl::IAppServer *appServer() override { return &server; }
    VNmMovto::TVNmMovtoDmr server;
};

// What opening a connection to the program's server with these params says; empty when it
// opens.
inline QString openError(const vxl::TConnectionParams &params)
{
    vxl::SDCOMConnection c;
    c.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    c.setConnectionParams(params);
    try {
        c.Open();
    } catch (const vxl::Exception &e) {
        return e.message();
    }
    return QString();
}

class MovementFixture : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // When the engine is skipped this function ends here and db stays null, which is why
        // derived fixtures ask IsSkipped() before they use it.
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
        // The company goes in first because the rows after it carry its code. Just two programs
        // get a path and just ADMIN gets the company; the test of the program lookup counts on the
        // rest being absent.
        db->script(QStringLiteral(
            "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (1, 'Nómina Andina');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '510506', 'Sueldos');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '250505', 'Salarios "
            "por pagar');"
            "INSERT INTO gn_ccost (cod_empr, cod_ccos, nom_ccos) VALUES (1, 100, 'Gerencia');"
            "INSERT INTO gn_progr (cod_prog, pat_prog) VALUES ('VGNCCOST', 'prog/ccost');"
            "INSERT INTO gn_progr (cod_prog, pat_prog) VALUES ('VNMCTACO', 'prog/ctaco');"
            "INSERT INTO gn_uempr (cod_usua, cod_empr) VALUES ('ADMIN', 1);"));
    }

    std::unique_ptr<SClientDataSet> movements(vxl::TCustomRemoteServer *server)
    {
        using vxl::TFieldType;
        auto ds = std::make_unique<SClientDataSet>(nullptr, QStringLiteral("QryNmMovto"));
        ds->setRemoteServer(server);
        ds->setProviderName(QStringLiteral("DtsPNmMovto"));
        ds->setSMainTable(QStringLiteral("NM_MOVTO"));
        ds->setCommandText(QStringLiteral("SELECT * FROM NM_MOVTO\r\n"));
        // These flags make account, nit_terc and val_tran the key together. The three are not
        // unique: two movements may share them all.
        const int key = vxl::pfInUpdate | vxl::pfInWhere | vxl::pfInKey;
        ds->addField("cod_empr", TFieldType::ftSmallint);
        ds->addField("fec_proc", TFieldType::ftDateTime);
        ds->addField("cod_cuen", TFieldType::ftString, 16)->setProviderFlags(key);
        ds->addField("cod_ccos", TFieldType::ftSmallint);
        ds->addField("nit_terc", TFieldType::ftFloat)->setProviderFlags(key);
        ds->addField("val_tran", TFieldType::ftFloat)->setProviderFlags(key);
        ds->addField("des_deta", TFieldType::ftString, 40);
        ds->addField("act_hora", TFieldType::ftDateTime);
        return ds;
    }
    void insertMovement(const QString &cuenta, double nit, double valor, const QString &detalle,
                        const QString &ccos = QStringLiteral("NULL"))
    {
        // The values are pasted as text, so cuenta and detalle must hold no single quote, while
        // ccos is raw SQL, which lets its default be an unquoted NULL. Seventeen digits bring a
        // double back exactly.
        db->exec(
            QStringLiteral(
                "INSERT INTO nm_movto (cod_empr, cod_cuen, cod_ccos, nit_terc, val_tran, des_deta, "
                "act_hora) VALUES (1, '%1', %2, %3, %4, '%5', '2026-03-01 10:20:30')")
                .arg(cuenta, ccos, QString::number(nit, 'g', 17), QString::number(valor, 'g', 17),
                     detalle));
    }
    int count(const QString &where)
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_movto WHERE ") + where).toInt();
    }

    std::unique_ptr<testdb::TestDatabase> db;
};

// The program's server as an ordinary user reaches it: on PostgreSQL a login of its own mapped
// to the suite user CONTA with company 1; on SQLite the session's user CONTA.
class UserMovementFixture : public MovementFixture
{
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        if (IsSkipped()) return;
        login = db->params();
        if (db->isPostgres()) {
            role = std::make_unique<testdb::TestRole>();
            db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'CONTA', ARRAY[1])")
                         .arg(role->name()));
            login = role->params();
            login.alias = db->params().alias;
        }
        remote = std::make_unique<DirectServer>(login);
        // On SQLite the session's user is the one the host names.
        EXPECT_EQ(remote->server.sessionUser(QStringLiteral("CONTA")), QStringLiteral("CONTA"));
    }
    void TearDown() override
    {
        remote.reset();
        db.reset(); // before the role its grants name
        role.reset();
    }

    std::unique_ptr<testdb::TestRole> role;
    std::unique_ptr<DirectServer> remote;
    vxl::TConnectionParams login;
};

// The same server reached the way the module reaches it: a connection component that finds it
// in the server registry.
class ConnectedMovementFixture : public MovementFixture
{
protected:
    void SetUp() override
    {
        MovementFixture::SetUp();
        if (IsSkipped()) return;
        connection.setServerGUID(QString::fromLatin1(VNmMovto::kServerGUID));
        connection.setConnectionParams(db->params());
    }
    void TearDown() override { connection.Close(); }

    std::unique_ptr<SClientDataSet> movements() { return MovementFixture::movements(&connection); }

    vxl::SDCOMConnection connection;
};
