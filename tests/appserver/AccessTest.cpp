// Two logins on one shared PostgreSQL demo database: A may use company 1, B company 3. B tries
// to reach company 1 through the module's server and through a plain connection of its own.
#include "MovementFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace vxl;

namespace
{

// Checks that PostgreSQL itself decides what a login may see and change, whatever the client
// claims. SetUp creates the database and two roles and maps each role to a user code and one
// company; login() joins a role's credentials to this database's name. The tests then act as those
// roles, through a bare Qt connection from plain() or through SDCOMConnection, while db's own
// connection sees the rows of both companies and supplies the true figures to compare with.
// TearDown has to close the bare connections first, then drop the database, then the roles.
class Access : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE("PostgreSQL");
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>("PostgreSQL", testdb::TestDatabase::Demo);
        a = std::make_unique<testdb::TestRole>();
        b = std::make_unique<testdb::TestRole>();
        // The code goes in as 'usua', and a session of this login later reports 'USUA'.
        db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'usua', ARRAY[1])").arg(a->name()));
        db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(b->name()));
    }
    TConnectionParams login(const testdb::TestRole &role) const
    {
        TConnectionParams p = role.params();
        p.alias = db->params().alias;
        return p;
    }
    // A libpq connection of B's own, with nothing of the module on it.
    QSqlDatabase plain(const testdb::TestRole &role)
    {
        // Qt keeps connections in one table for the whole process, and adding a name already there
        // replaces the older connection, so each gets a name of its own.
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const TConnectionParams p = login(role);
        // The server is written as host:port, so "localhost:5433" gives "localhost" here and 5433
        // on the next line.
        c.setHostName(p.server.section(u':', 0, 0));
        c.setPort(p.server.section(u':', 1).toInt());
        c.setDatabaseName(p.alias);
        c.setUserName(p.user);
        c.setPassword(p.password);
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        names << name;
        return c;
    }
    void TearDown() override
    {
        for (const QString &n : names) {
            // PostgreSQL does not normally drop a database that still has sessions, so these close
            // before db goes. The false keeps the lookup from opening the connection again.
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
        // The database goes before the roles its grants name.
        db.reset();
        // Resetting an empty pointer does nothing, so this also holds when SetUp ended before
        // creating the roles.
        a.reset();
        b.reset();
    }
    static QVariant scalar(QSqlDatabase &c, const QString &sql)
    {
        QSqlQuery q(c);
        // When the query fails, its SQLSTATE takes the place of the value.
        if (!q.exec(sql) || !q.next()) return q.lastError().nativeErrorCode();
        return q.value(0);
    }
    static QString failure(QSqlDatabase &c, const QString &sql)
    {
        QSqlQuery q(c);
        // Tells two kinds of denial apart: a statement that runs but finds no rows it may touch
        // gives "ran, 0 rows", while one the database rejects gives its SQLSTATE.
        return q.exec(sql) ? QStringLiteral("ran, %1 rows").arg(q.numRowsAffected())
                           : q.lastError().nativeErrorCode();
    }

    std::unique_ptr<testdb::TestDatabase> db;
    // Left to the destructors, the roles would go before db, since members are destroyed in
    // reverse order; the resets in TearDown impose the order needed.
    std::unique_ptr<testdb::TestRole> a, b;
    QStringList names;
};

TEST_F(Access, APlainConnectionReadsAndChangesOnlyTheGrantedCompany)
{
    QSqlDatabase c = plain(*b);
    for (const char *table :
         {"nm_movto", "nm_conce", "nm_ctaco", "gn_ccost", "nm_unest", "gn_nivel", "gn_anive",
          "nm_paric", "nm_bepro", "gn_empre", "gn_uempr", "gn_notas", "nm_hmovt"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(scalar(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE cod_empr <> 3")
                                .arg(QString::fromLatin1(table)))
                      .toInt(),
                  0);
    }
    const int own = db->scalar("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 3").toInt();
    // Without this, an empty table would satisfy the comparison that follows.
    ASSERT_GT(own, 0);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM nm_movto").toInt(), own);
    // SetUp mapped two logins, so a count of 1 means that B sees its own mapping and not A's.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM gn_ulogi").toInt(), 1);

    const QVariant before = db->scalar("SELECT SUM(val_tran) FROM nm_movto WHERE cod_empr = 1");
    // The SELECT looks for an account code of company 1. B can read none, so there is nothing to
    // insert and the statement runs with 0 rows instead of failing.
    const QString movement = QStringLiteral(
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) SELECT 1, cod_cuen, 1, 1 "
        "FROM nm_ctaco WHERE cod_empr = 1 LIMIT 1");
    // 42501 is PostgreSQL's code for insufficient privilege, given both for a missing grant and
    // for a new row that a row policy rejects. Rows hidden from B raise no error in an UPDATE or
    // DELETE; they are simply not matched.
    const struct {
        const char *name;
        QString sql;
        QString outcome; // SQLSTATE, or the rows written
    } cases[] = {
        {"update another company's rows", "UPDATE nm_movto SET val_tran = 0 WHERE cod_empr = 1",
         "ran, 0 rows"},
        {"delete another company's rows", "DELETE FROM nm_movto WHERE cod_empr = 1", "ran, 0 rows"},
        {"move an own row to another company",
         "UPDATE nm_movto SET cod_empr = 1 WHERE cod_empr = 3", "42501"},
        {"insert into another company",
         "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) VALUES (1, '510506', 1, 1)",
         "42501"},
        {"insert through a read of its codes", movement, "ran, 0 rows"},
        {"grant itself a company", "INSERT INTO gn_uempr (cod_usua, cod_empr) VALUES ('USUB', 1)",
         "42501"},
        {"map itself to another user", "UPDATE gn_ulogi SET cod_usua = 'ADMIN'", "42501"},
        {"write a code table", "UPDATE nm_ctaco SET nom_cuen = 'x'", "42501"},
        {"change the trail", "UPDATE nm_hmovt SET cod_usua = 'ADMIN'", "42501"},
        {"delete the trail", "DELETE FROM nm_hmovt", "42501"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(failure(c, k.sql), k.outcome);
    }
    // Read through db's connection, because B could not see a change to company 1 even if it had
    // made one.
    EXPECT_EQ(db->scalar("SELECT SUM(val_tran) FROM nm_movto WHERE cod_empr = 1"), before);

    // A table of its own that stands first in its search path is not the mapping.
    EXPECT_EQ(failure(c, "CREATE TEMP TABLE gn_ulogi (nom_logi VARCHAR(63), cod_usua VARCHAR(8))"),
              "ran, 0 rows");
    // The row must really be written, so that a mapping of B to ADMIN exists in the temporary
    // table when the search path is turned to it.
    EXPECT_EQ(failure(c, QStringLiteral("INSERT INTO pg_temp.gn_ulogi VALUES ('%1', 'ADMIN')")
                             .arg(b->name())),
              "ran, 1 rows");
    EXPECT_EQ(failure(c, "SET search_path = pg_temp, public"), "ran, 0 rows");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM public.nm_movto WHERE cod_empr = 1").toInt(), 0);
}

TEST_F(Access, TheModuleGivesTheMappedUserAndOnlyItsCompanies)
{
    SDCOMConnection c;
    c.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    c.setConnectionParams(login(*b));
    // Whatever the host claims.
    EXPECT_EQ(c.sessionUser(QStringLiteral("ADMIN")), QStringLiteral("USUB"));
    // An empty claim gives the same user, so the answer comes from the login and not from the
    // argument.
    EXPECT_EQ(c.sessionUser(QString()), QStringLiteral("USUB"));

    IAppServer *server = c.appServer();
    // A client dataset that sends its own command text.
    const TDataPacket company1 =
        server->getRecords(QStringLiteral("DtsPNmMovto"),
                           QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = 1"), TParams());
    // The text is accepted and run, but the rows of company 1 stay out of the result.
    EXPECT_EQ(company1.rows.size(), 0);
    TParams user;
    user.CreateParam(TFieldType::ftString, QStringLiteral("COD_USUA"), TParamType::ptInput)
        .setValue(QStringLiteral("ADMIN"));
    // Asking for ADMIN's companies by parameter gives no rows either.
    EXPECT_EQ(server->getRecords(QStringLiteral("DtsPGnUempr"), QString(), user).rows.size(), 0);
    const TDataPacket companies =
        server->getRecords(QStringLiteral("DtsPEmpresa"), QString(), TParams());
    ASSERT_EQ(companies.rows.size(), 1);
    EXPECT_EQ(companies.rows[0][0].toInt(), 3);
    // RETURNING makes the DELETE yield rows like a query, so it could pass for a read; it must
    // raise an error instead.
    EXPECT_THROW(server->getRecords(QStringLiteral("DtsPNmMovto"),
                                    QStringLiteral("DELETE FROM nm_hmovt RETURNING ide_audi"),
                                    TParams()),
                 EDatabaseError);

    // Opened while c is still alive on the same server name, so each connection must keep the user
    // of its own login.
    SDCOMConnection other;
    other.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    other.setConnectionParams(login(*a));
    EXPECT_EQ(other.sessionUser(QString()), QStringLiteral("USUA"));
}

TEST_F(Access, ALoginWithoutAMappingIsRefused)
{
    // Both roles are locals that end with this body, before TearDown runs, which is why the
    // database is dropped by hand at the end.
    const testdb::TestRole stranger, unmapped;
    // A member of the group whom nobody mapped (its mapping was removed).
    db->exec(QStringLiteral("GRANT %1 TO %2")
                 .arg(VNmMovto::userGroup(db->params().alias), unmapped.name()));
    TConnectionParams p = login(stranger);
    EXPECT_EQ(openError(p),
              QStringLiteral("El usuario '%1' no es usuario del programa en PostgreSQL '%2' en "
                             "%3: pida al administrador que lo dé de alta.")
                  .arg(p.user, p.alias, p.server));
    p = login(unmapped);
    EXPECT_EQ(openError(p),
              QStringLiteral("El usuario '%1' no tiene un código de usuario de la suite en "
                             "PostgreSQL '%2' en %3: pida al administrador que lo dé de alta.")
                  .arg(p.user, p.alias, p.server));
    // The counterpart: a mapped login opens with no error, so the two refusals do not come from
    // the database being unreachable.
    EXPECT_EQ(openError(login(*b)), QString());
    db.reset(); // before the roles it granted
}

} // namespace
