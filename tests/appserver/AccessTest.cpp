// Two logins on one shared PostgreSQL demo database: A may use company 1, B company 3. B tries
// to reach company 1 through the module's server and through a plain connection of its own.
#include "MovementFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace vxl;

namespace
{

// Runs statements as ordinary PostgreSQL logins and compares each outcome with what the
// administrator's connection sees. The set-up maps login A to suite user USUA with company 1 and
// login B to USUB with company 3, both in one demo database. The tests then act either on a bare
// driver connection, where the database's own rules alone can refuse, or through an
// SDCOMConnection to the module's server. Two helpers reduce a statement to a comparable value:
// its first field, or its row count or SQLSTATE. Database and roles are shared by all steps of a
// test and must be taken down in that order.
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
        // A's suite code is given in lower case on purpose: later tests expect it back as 'USUA',
        // so the function must store it in capitals. B's code is already in capitals.
        db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'usua', ARRAY[1])").arg(a->name()));
        db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(b->name()));
    }
    TConnectionParams login(const testdb::TestRole &role) const
    {
        // The role brings its own user and password, and only the alias is replaced, so both
        // logins land in the one shared database. It reads db, so it can't be used after a test
        // has reset db.
        TConnectionParams p = role.params();
        p.alias = db->params().alias;
        return p;
    }
    // A libpq connection of B's own, with nothing of the module on it.
    QSqlDatabase plain(const testdb::TestRole &role)
    {
        // Qt keeps connections in a process-wide registry by name, and adding a name twice
        // replaces the first connection. A fresh UUID lets one test hold several sessions of the
        // same login at once.
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const TConnectionParams p = login(role);
        // The server is written as host:port, so "localhost:5432" gives "localhost" from section 0
        // and 5432 from section 1.
        c.setHostName(p.server.section(u':', 0, 0));
        c.setPort(p.server.section(u':', 1).toInt());
        c.setDatabaseName(p.alias);
        c.setUserName(p.user);
        c.setPassword(p.password);
        EXPECT_TRUE(c.open()) << c.lastError().text().toStdString();
        // Recorded even when the open failed, because the name is in Qt's registry either way and
        // TearDown has to remove it.
        names << name;
        return c;
    }
    void TearDown() override
    {
        // The test body's own QSqlDatabase copies are gone by now, which Qt needs before a
        // connection can be removed. The false argument fetches the connection without opening it
        // again. These sessions are closed before the database is dropped.
        for (const QString &n : names) {
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
        // The database goes before the roles its grants name.
        db.reset();
        a.reset();
        b.reset();
    }
    static QVariant scalar(QSqlDatabase &c, const QString &sql)
    {
        // A failed query yields its SQLSTATE instead of a value, so a refused read turned into a
        // number is 42501 and can't pass for a count of 0. A query without rows yields an empty
        // string, but the COUNT queries used here return one row even when nothing matches.
        QSqlQuery q(c);
        if (!q.exec(sql) || !q.next()) return q.lastError().nativeErrorCode();
        return q.value(0);
    }
    static QString failure(QSqlDatabase &c, const QString &sql)
    {
        // Gives "ran, N rows" on success and the bare SQLSTATE on failure, so one string
        // comparison tells three results apart: refused ("42501", insufficient privilege),
        // accepted without effect ("ran, 0 rows") and effective ("ran, 1 rows"). Commands that
        // touch no rows, such as CREATE, SET or BEGIN, report 0, and a SELECT reports the rows it
        // returned.
        QSqlQuery q(c);
        return q.exec(sql) ? QStringLiteral("ran, %1 rows").arg(q.numRowsAffected())
                           : q.lastError().nativeErrorCode();
    }

    // Members are destroyed in reverse order, which would drop the roles before the database.
    // TearDown therefore resets them explicitly, and a test that resets db early leaves it a
    // harmless null pointer to reset again.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<testdb::TestRole> a, b;
    QStringList names;
};

TEST_F(Access, APlainConnectionReadsAndChangesOnlyTheGrantedCompany)
{
    // Counts the foreign rows B can see in each table. Row rules hide rows rather than raise an
    // error, so the expected answer is a plain 0, whereas a table B may not read at all would fail
    // the check with its SQLSTATE.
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
    // The administrator's count is the yardstick: B must see exactly the rows of company 3, no
    // fewer. Without the assertion that there are some, an empty table would pass as correct
    // filtering. Two mappings exist in gn_ulogi, A's and B's, and B may see just one.
    const int own = db->scalar("SELECT COUNT(*) FROM nm_movto WHERE cod_empr = 3").toInt();
    ASSERT_GT(own, 0);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM nm_movto").toInt(), own);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM gn_ulogi").toInt(), 1);

    // Taken by the administrator before the attempts and compared after them, so a change to
    // company 1 that reported an innocent outcome would still show up in the sum.
    const QVariant before = db->scalar("SELECT SUM(val_tran) FROM nm_movto WHERE cod_empr = 1");
    // The physical address of a company 1 row, which B could not read for itself. Handing it to
    // B's calls of gn_borra_fila shows that knowing the address is not enough to delete the row.
    const QString foreignRow =
        db->scalar("SELECT CAST(ctid AS TEXT) FROM nm_movto WHERE cod_empr = 1 LIMIT 1").toString();
    // The SELECT runs under B's view of nm_ctaco, which holds no company 1 accounts, so there is
    // nothing to insert. The result is "ran, 0 rows" and not 42501, since no new row ever reaches
    // the check that refuses the direct INSERT.
    const QString movement = QStringLiteral(
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) SELECT 1, cod_cuen, 1, 1 "
        "FROM nm_ctaco WHERE cod_empr = 1 LIMIT 1");
    // Two kinds of refusal are told apart. A statement aimed at hidden rows runs and finds none:
    // the UPDATE with cod_empr = 1 in its WHERE gives 0 rows. A missing right, or a new row
    // outside B's companies, gives 42501: setting cod_empr = 1 on company 3 rows does find B's
    // rows, but their new version is refused.
    const struct {
        const char *name;
        QString sql;
        QString outcome; // SQLSTATE, or the rows written
    } cases[] = {
        {"update another company's rows", "UPDATE nm_movto SET val_tran = 0 WHERE cod_empr = 1",
         "ran, 0 rows"},
        // Deletes go through gn_borra_fila: a right to delete from the table would be a right to
        // lock it against everybody.
        {"delete another company's rows", "DELETE FROM nm_movto WHERE cod_empr = 1", "42501"},
        {"delete another company's row through the function",
         QStringLiteral("SELECT * FROM gn_borra_fila('nm_movto', '%1')").arg(foreignRow),
         "ran, 0 rows"},
        {"delete from a code table through the function",
         QStringLiteral("SELECT * FROM gn_borra_fila('nm_ctaco', '%1')").arg(foreignRow), "42501"},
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
    // Each statement commits by itself, so a refused one doesn't abort those after it.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(failure(c, k.sql), k.outcome);
    }
    EXPECT_EQ(db->scalar("SELECT SUM(val_tran) FROM nm_movto WHERE cod_empr = 1"), before);

    // A table of its own that stands first in its search path is not the mapping.
    EXPECT_EQ(failure(c, "CREATE TEMP TABLE gn_ulogi (nom_logi VARCHAR(63), cod_usua VARCHAR(8))"),
              "ran, 0 rows");
    EXPECT_EQ(failure(c, QStringLiteral("INSERT INTO pg_temp.gn_ulogi VALUES ('%1', 'ADMIN')")
                             .arg(b->name())),
              "ran, 1 rows");
    // The setting lasts for the rest of the session, so the next query names public.nm_movto in
    // full. It finds no company 1 rows only if the rules still look the login up in the real
    // gn_ulogi and not in the temporary one that calls it ADMIN.
    EXPECT_EQ(failure(c, "SET search_path = pg_temp, public"), "ran, 0 rows");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM public.nm_movto WHERE cod_empr = 1").toInt(), 0);
}

TEST_F(Access, NobodyForgesTheTrailThroughTheOwnersFunctions)
{
    // Counts as administrator the trail entries of companies 1 and 2. B holds only company 3; its
    // attempts write company 1 and the owner's write company 2, so any forged entry raises this
    // count.
    const auto forged = [this] {
        return db->scalar("SELECT COUNT(*) FROM nm_hmovt WHERE cod_empr IN (1, 2)").toInt();
    };
    const int trail = forged();
    QSqlDatabase c = plain(*b);
    // The steps build on each other and must keep their order: the table falso comes first,
    // escribe() is created before it is attached, and the INSERT fires it. Creating and attaching
    // one's own function is allowed; it fails on firing, because it runs with B's rights and B may
    // not write nm_hmovt. Creating llama() also succeeds, as PL/pgSQL doesn't check the rights of
    // the calls in a body until it runs.
    const struct {
        const char *name;
        const char *sql;
        const char *outcome;
    } attacks[] = {
        {"a table of its own", "CREATE TEMP TABLE falso (LIKE nm_movto)", "ran, 0 rows"},
        {"the insert trigger on it",
         "CREATE TRIGGER f_altas AFTER INSERT ON falso REFERENCING NEW TABLE AS nm_movto_nuevas "
         "FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_altas()",
         "42501"},
        {"the update trigger on it",
         "CREATE TRIGGER f_cambios AFTER UPDATE ON falso FOR EACH ROW EXECUTE FUNCTION "
         "nm_hmovt_cambios()",
         "42501"},
        {"the delete trigger on it",
         "CREATE TRIGGER f_bajas AFTER DELETE ON falso REFERENCING OLD TABLE AS nm_movto_viejas "
         "FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_bajas()",
         "42501"},
        {"a trigger function of its own",
         "CREATE FUNCTION pg_temp.escribe() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT "
         "INTO nm_hmovt (cod_empr, fec_audi, tip_oper, val_nuev) VALUES (1, now(), 'A', '{}'); "
         "RETURN NULL; END $$",
         "ran, 0 rows"},
        {"attached", "CREATE TRIGGER f_propio AFTER INSERT ON falso FOR EACH ROW EXECUTE FUNCTION "
                     "pg_temp.escribe()",
         "ran, 0 rows"},
        {"fired", "INSERT INTO falso (cod_empr, cod_cuen, nit_terc, val_tran) VALUES (1, 'x', 1, 1)",
         "42501"},
        {"a function of its own calling the owner's",
         "CREATE FUNCTION pg_temp.llama() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN "
         "nm_hmovt_altas(); END $$",
         "ran, 0 rows"},
        {"the owner's function called", "SELECT nm_hmovt_altas()", "42501"},
    };
    for (const auto &k : attacks) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(failure(c, QString::fromUtf8(k.sql)), QString::fromLatin1(k.outcome));
    }

    // Even the owner, who may attach them, gets an error from them on any other table.
    db->script(QStringLiteral(
        "CREATE TABLE falso_duenio (LIKE nm_movto);"
        "CREATE TRIGGER f_altas AFTER INSERT ON falso_duenio REFERENCING NEW TABLE AS "
        "nm_movto_nuevas FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_altas();"
        "CREATE TRIGGER f_cambios AFTER UPDATE ON falso_duenio FOR EACH ROW EXECUTE FUNCTION "
        "nm_hmovt_cambios();"));
    // The owner lacks no right here, so the 42501 comes from the trigger function itself, which
    // rejects a table other than its own. The error undoes the whole INSERT, and the last count
    // confirms that no entry was left.
    QSqlDatabase owner = db->direct();
    EXPECT_EQ(failure(owner, "INSERT INTO falso_duenio (cod_empr, cod_cuen, nit_terc, val_tran) "
                             "VALUES (2, 'x', 1, 1)"),
              "42501");
    EXPECT_EQ(forged(), trail);
}

TEST_F(Access, TrailTimesAreInstantsWhateverTheSessionsZone)
{
    QSqlDatabase c = plain(*b);
    // The highest trail number so far, or 0 for an empty trail, so that the query below picks out
    // just the entries this test causes.
    const int start = db->scalar("SELECT COALESCE(MAX(ide_audi), 0) FROM nm_hmovt").toInt();
    // Kiritimati is 14 hours ahead of UTC and Etc/GMT+12, whose sign is reversed by convention, is
    // 12 hours behind. The insert and the update thus run with local clocks 26 hours apart. A
    // trail that stored local time would be off by hours, far beyond the 120 seconds allowed
    // below.
    for (const char *sql :
         {"SET TimeZone = 'Pacific/Kiritimati'",
          "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) SELECT 3, "
          "cod_cuen, 1, 1, 'zona' FROM nm_ctaco WHERE cod_empr = 3 LIMIT 1",
          "SET TimeZone = 'Etc/GMT+12'", "UPDATE nm_movto SET val_tran = 2 WHERE des_deta = 'zona'"})
        ASSERT_NE(failure(c, QString::fromLatin1(sql)), "42501") << sql;
    QSqlQuery q(db->direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT tip_oper, abs(extract(epoch FROM fec_audi - now())) "
                                      "FROM nm_hmovt WHERE ide_audi > %1 ORDER BY ide_audi")
                           .arg(start)));
    QStringList ops;
    while (q.next()) {
        ops << q.value(0).toString();
        EXPECT_LT(q.value(1).toDouble(), 120.0) << "the trail's time is the server's clock";
    }
    // One entry per statement, in the order they ran: A for the insert and M for the update.
    EXPECT_EQ(ops, QStringList({"A", "M"}));

    // The module reads them back as the same instant, to show in the user's local time.
    SDCOMConnection m;
    m.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    m.setConnectionParams(login(*b));
    const QString account =
        db->scalar("SELECT cod_cuen FROM nm_movto WHERE des_deta = 'zona'").toString();
    // The key fields and their values are two parallel lists: cod_cuen pairs with the account and
    // des_deta with 'zona'. The account is read from the row because the INSERT took whichever one
    // came first.
    QVariantList args{QStringLiteral("NM_MOVTO"), 3, QVariantList{"cod_cuen", "des_deta"},
                      QVariantList{account, "zona"}};
    const QVariantList history =
        m.appServer()->callMethod(QStringLiteral("HistoriaRegistro"), args).toList();
    ASSERT_EQ(history.size(), 2);
    // Element 1 of each entry is its time. secsTo compares instants, so the check holds in
    // whatever zone the test machine is set to.
    for (const QVariant &row : history) {
        const QDateTime when = row.toList().value(1).toDateTime();
        ASSERT_TRUE(when.isValid());
        EXPECT_LT(std::abs(when.secsTo(QDateTime::currentDateTime())), 120);
    }
}

TEST_F(Access, NoUserCanLockATableAgainstTheOthers)
{
    // LOCK TABLE works only inside a transaction, so every pair of table and mode gets its own
    // BEGIN.
    QSqlDatabase c = plain(*b);
    for (const char *table : {"nm_movto", "gn_notas", "gn_aplic", "nm_hmovt", "gn_empre"})
        for (const char *mode : {"ACCESS EXCLUSIVE", "EXCLUSIVE", "SHARE ROW EXCLUSIVE", "SHARE",
                                 "SHARE UPDATE EXCLUSIVE"}) {
            SCOPED_TRACE(std::string(table) + " " + mode);
            EXPECT_EQ(failure(c, QStringLiteral("BEGIN")), "ran, 0 rows");
            EXPECT_EQ(failure(c, QStringLiteral("LOCK TABLE %1 IN %2 MODE")
                                     .arg(QString::fromLatin1(table), QString::fromLatin1(mode))),
                      "42501");
            // The refused LOCK leaves the transaction aborted, and until it is rolled back every
            // further statement would fail for that reason instead of its own.
            failure(c, QStringLiteral("ROLLBACK"));
        }

    // The strongest lock it may take, held open, stops nobody: A reads and writes its company.
    EXPECT_EQ(failure(c, "BEGIN"), "ran, 0 rows");
    // ROW EXCLUSIVE is the mode that ordinary inserts, updates and deletes take, and it doesn't
    // conflict with itself. B keeps it in an open transaction while A works.
    EXPECT_EQ(failure(c, "LOCK TABLE nm_movto IN ROW EXCLUSIVE MODE"), "ran, 0 rows");
    QSqlDatabase other = plain(*a);
    // The limit is in milliseconds: if B's lock did block A, A's statements would fail after one
    // second instead of hanging the test.
    EXPECT_EQ(failure(other, "SET lock_timeout = 1000"), "ran, 0 rows");
    EXPECT_GT(scalar(other, "SELECT COUNT(*) FROM nm_movto").toInt(), 0);
    EXPECT_EQ(failure(other, "UPDATE nm_movto SET des_deta = 'sin espera' WHERE ctid = (SELECT "
                             "ctid FROM nm_movto LIMIT 1)"),
              "ran, 1 rows");
    // The function returns one row per row deleted, so a count of 1 proves that A's delete also
    // got past B's open lock.
    EXPECT_EQ(scalar(other, "SELECT COUNT(*) FROM gn_borra_fila('nm_movto', (SELECT ctid FROM "
                            "nm_movto WHERE des_deta = 'sin espera'))")
                  .toInt(),
              1);
    failure(c, "ROLLBACK");

    // Every session of a user's login ends an idle transaction and a wait for a lock soon.
    QSqlDatabase fresh = plain(*b);
    // Read on a new connection, because these are the defaults a session starts with; SHOW gives
    // them in PostgreSQL's own short units.
    EXPECT_EQ(scalar(fresh, "SHOW idle_in_transaction_session_timeout").toString(), "1min");
    EXPECT_EQ(scalar(fresh, "SHOW lock_timeout").toString(), "5s");
}

TEST_F(Access, APowerfulLoginIsNeverMadeAUser)
{
    testdb::TestRole power, member, nested, owner;
    // Makes the fourth role the owner of a table in this database, so that membership of it,
    // direct or through another role, carries an owner's powers.
    db->script(QStringLiteral("CREATE TABLE de_otro (cod_empr SMALLINT);"
                              "ALTER TABLE de_otro OWNER TO %1;")
                   .arg(owner.name()));
    const QString p = power.name(), m = member.name(), n = nested.name(), o = owner.name();
    // Each case gives a power, tries to register login and expects the error to name culprit, the
    // role the power comes from. They differ when it is inherited: with o granted to m and m to n,
    // registering n must be refused naming o, so the check has to follow the whole chain of
    // memberships. The undo returns the roles to plain ones, or one case's power would explain the
    // next one's refusal.
    const struct {
        const char *name;
        QString setup, undo, login, culprit;
    } cases[] = {
        {"superuser", "ALTER ROLE " + p + " SUPERUSER", "ALTER ROLE " + p + " NOSUPERUSER", p, p},
        {"bypasses row security", "ALTER ROLE " + p + " BYPASSRLS",
         "ALTER ROLE " + p + " NOBYPASSRLS", p, p},
        {"creates roles", "ALTER ROLE " + p + " CREATEROLE", "ALTER ROLE " + p + " NOCREATEROLE", p,
         p},
        {"member of a role that creates roles",
         "ALTER ROLE " + p + " CREATEROLE; GRANT " + p + " TO " + m,
         "ALTER ROLE " + p + " NOCREATEROLE; REVOKE " + p + " FROM " + m, m, p},
        {"member of the tables' owner", "GRANT " + o + " TO " + m, "REVOKE " + o + " FROM " + m, m,
         o},
        {"member of a member of the owner", "GRANT " + o + " TO " + m + "; GRANT " + m + " TO " + n,
         "REVOKE " + m + " FROM " + n + "; REVOKE " + o + " FROM " + m, n, o},
        {"the administrator itself", QString(), QString(), db->params().user, db->params().user},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.setup.isEmpty()) db->script(k.setup);
        QSqlDatabase admin = db->direct();
        // A query of its own rather than db->exec, because the failure is expected and its message
        // has to be examined.
        QSqlQuery q(admin);
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'PODER', ARRAY[1])")
                                .arg(k.login)));
        EXPECT_TRUE(q.lastError().databaseText().contains(k.culprit))
            << q.lastError().databaseText().toStdString();
        if (!k.undo.isEmpty()) db->script(k.undo);
    }
    // The refused calls must not have left a mapping behind either.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_ulogi WHERE cod_usua = 'PODER'").toInt(), 0);
    // Once it holds none of that, the same login is an ordinary user.
    db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'PODER', ARRAY[1])").arg(member.name()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_ulogi WHERE cod_usua = 'PODER'").toInt(), 1);
    // PostgreSQL won't drop a role that still owns a table. The four roles are locals, destroyed
    // when the body ends and before TearDown runs, so both the table and the database have to go
    // here.
    db->exec(QStringLiteral("DROP TABLE de_otro"));
    db.reset(); // before the roles its grants name
}

TEST_F(Access, AppliesAndStampsBelongToTheLoginThatWroteThem)
{
    // A row that doesn't say who wrote it is accepted, while one that names A's login is refused.
    // Each login then sees only its own rows: B counts 1 and A counts 0.
    QSqlDatabase c = plain(*b);
    EXPECT_EQ(failure(c, "INSERT INTO gn_aplic (ide_tran, fec_tran) VALUES ('de-b', now())"),
              "ran, 1 rows");
    EXPECT_EQ(failure(c, QStringLiteral("INSERT INTO gn_aplic (ide_tran, fec_tran, nom_logi) "
                                        "VALUES ('por-a', now(), '%1')")
                             .arg(a->name())),
              "42501");
    QSqlDatabase other = plain(*a);
    EXPECT_EQ(scalar(other, "SELECT COUNT(*) FROM gn_aplic").toInt(), 0);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM gn_aplic").toInt(), 1);

    // The user of the last change is the mapped one, whatever the client writes.
    EXPECT_EQ(failure(c, "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta, "
                         "act_usua) SELECT 3, cod_cuen, 1, 1, 'sello', 'ADMIN' FROM nm_ctaco "
                         "WHERE cod_empr = 3 LIMIT 1"),
              "ran, 1 rows");
    // Read back by the administrator. The false act_usua isn't refused but replaced: B writes
    // 'ADMIN' on insert and 'OTRO' on update, both statements succeed, and the stored value is
    // 'USUB' each time.
    EXPECT_EQ(db->scalar("SELECT act_usua FROM nm_movto WHERE des_deta = 'sello'").toString(),
              "USUB");
    EXPECT_EQ(failure(c, "UPDATE nm_movto SET act_usua = 'OTRO' WHERE des_deta = 'sello'"),
              "ran, 1 rows");
    EXPECT_EQ(db->scalar("SELECT act_usua FROM nm_movto WHERE des_deta = 'sello'").toString(),
              "USUB");
}

TEST_F(Access, InitialisingAgainBringsAnEarlierDatabasesRulesUpToDateAndKeepsEveryRow)
{
    // As the previous version left it on a server whose zone is Bogotá: local times, and
    // table-wide update and delete rights.
    const QString group = VNmMovto::userGroup(db->params().alias);
    // AT TIME ZONE turns each instant into Bogotá wall-clock time without a zone: 17:00 UTC is
    // stored as 12:00. The database's zone is set as well, so that the stored times can be read
    // back as Bogotá time.
    db->script(QStringLiteral(
                   "ALTER DATABASE %2 SET TimeZone = 'America/Bogota';"
                   "ALTER TABLE nm_hmovt ALTER COLUMN fec_audi TYPE TIMESTAMP USING fec_audi AT "
                   "TIME ZONE 'America/Bogota';"
                   "GRANT UPDATE, DELETE ON nm_movto, gn_notas TO %1;"
                   "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) SELECT "
                   "3, cod_cuen, 1, 1, 'antes' FROM nm_ctaco WHERE cod_empr = 3 LIMIT 1;")
                   .arg(group, db->params().alias));
    // Joins three row counts into one string, such as "120/85/0" for movements, trail and applies,
    // so that a single comparison covers all three.
    const auto snapshot = [this] {
        return db->scalar("SELECT (SELECT COUNT(*) FROM nm_movto) || '/' || (SELECT COUNT(*) FROM "
                          "nm_hmovt) || '/' || (SELECT COUNT(*) FROM gn_aplic)")
            .toString();
    };
    const QString rows = snapshot();
    // The column has no zone at this point, so AT TIME ZONE here works the other way and reads
    // 12:00 as Bogotá time, 17:00 UTC. After the upgrade the epoch is taken directly and must be
    // the same number; reading the old values in another zone would shift it by whole hours.
    const qint64 instant =
        db->scalar("SELECT CAST(extract(epoch FROM MAX(fec_audi) AT TIME ZONE 'America/Bogota') AS "
                   "BIGINT) FROM nm_hmovt")
            .toLongLong();
    QSqlDatabase c = plain(*b);
    EXPECT_EQ(failure(c, "BEGIN"), "ran, 0 rows");
    // Shows that the broad rights are really in force beforehand. Without this, the refusal of the
    // same lock after initialising would prove nothing.
    EXPECT_EQ(failure(c, "LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE"), "ran, 0 rows");
    failure(c, "ROLLBACK");

    // The outcome says that the database was already there, yet the checks below show that its
    // column type and rights were changed.
    EXPECT_EQ(VNmMovto::createDatabase(db->params(), true),
              VNmMovto::InitOutcome::AlreadyInitialised);
    EXPECT_EQ(snapshot(), rows);
    EXPECT_EQ(db->scalar("SELECT data_type FROM information_schema.columns WHERE table_name = "
                         "'nm_hmovt' AND column_name = 'fec_audi'")
                  .toString(),
              "timestamp with time zone");
    EXPECT_EQ(db->scalar("SELECT CAST(extract(epoch FROM MAX(fec_audi)) AS BIGINT) FROM nm_hmovt")
                  .toLongLong(),
              instant);
    // The same session is used as before: PostgreSQL checks rights at each statement, so the
    // withdrawn ones stop working without a new connection.
    EXPECT_EQ(failure(c, "BEGIN"), "ran, 0 rows");
    EXPECT_EQ(failure(c, "LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE"), "42501");
    failure(c, "ROLLBACK");
    EXPECT_EQ(failure(c, "DELETE FROM nm_movto WHERE des_deta = 'antes'"), "42501");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM gn_borra_fila('nm_movto', (SELECT ctid FROM "
                        "nm_movto WHERE des_deta = 'antes'))")
                  .toInt(),
              1);
}

TEST_F(Access, TheModuleGivesTheMappedUserAndOnlyItsCompanies)
{
    SDCOMConnection c;
    c.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    c.setConnectionParams(login(*b));
    // Whatever the host claims.
    EXPECT_EQ(c.sessionUser(QStringLiteral("ADMIN")), QStringLiteral("USUB"));
    EXPECT_EQ(c.sessionUser(QString()), QStringLiteral("USUB"));

    // The command text is run as it stands, under B's login, so the database's row rules empty the
    // result; the server isn't expected to reject the text.
    IAppServer *server = c.appServer();
    // A client dataset that sends its own command text.
    const TDataPacket company1 =
        server->getRecords(QStringLiteral("DtsPNmMovto"),
                           QStringLiteral("SELECT * FROM nm_movto WHERE cod_empr = 1"), TParams());
    EXPECT_EQ(company1.rows.size(), 0);
    // Asking for another user's companies by parameter gives nothing, because gn_uempr shows B
    // only its own rows.
    TParams user;
    user.CreateParam(TFieldType::ftString, QStringLiteral("COD_USUA"), TParamType::ptInput)
        .setValue(QStringLiteral("ADMIN"));
    EXPECT_EQ(server->getRecords(QStringLiteral("DtsPGnUempr"), QString(), user).rows.size(), 0);
    const TDataPacket companies =
        server->getRecords(QStringLiteral("DtsPEmpresa"), QString(), TParams());
    ASSERT_EQ(companies.rows.size(), 1);
    EXPECT_EQ(companies.rows[0][0].toInt(), 3);
    // DELETE with RETURNING produces records just as a SELECT does, so it could pass through a
    // call meant for reading. The missing right on the trail has to surface as an exception, not
    // as an empty packet.
    EXPECT_THROW(server->getRecords(QStringLiteral("DtsPNmMovto"),
                                    QStringLiteral("DELETE FROM nm_hmovt RETURNING ide_audi"),
                                    TParams()),
                 EDatabaseError);
    // The server's session says which program and window it serves.
    const TDataPacket named = server->getRecords(
        QStringLiteral("DtsPNmMovto"),
        QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()"),
        TParams());
    ASSERT_EQ(named.rows.size(), 1);
    EXPECT_EQ(named.rows[0][0].toString(),
              QCoreApplication::applicationName() + QStringLiteral(" - Movimiento contable"));

    // A second connection in the same process, opened while B's is still alive, must answer for
    // its own login and not reuse B's session.
    SDCOMConnection other;
    other.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    other.setConnectionParams(login(*a));
    EXPECT_EQ(other.sessionUser(QString()), QStringLiteral("USUA"));
}

TEST_F(Access, ThePoliciesReadTheSessionsCompaniesOncePerStatement)
{
    // A per-row look-up of the mapping (a subplan in the scan's filter) costs every row and can
    // keep a user's query from the parallel plan the owner gets; read once per statement (an
    // InitPlan), it is a parameter like any other.
    QSqlDatabase c = plain(*b);
    // Makes parallel work free and rules out index scans, so that even the small demo table gets a
    // parallel sequential scan. If it doesn't, the form of the row rule is what prevents it.
    for (const char *sql : {"SET parallel_setup_cost = 0", "SET parallel_tuple_cost = 0",
                            "SET min_parallel_table_scan_size = 0", "SET enable_indexscan = off",
                            "SET enable_bitmapscan = off"})
        ASSERT_EQ(failure(c, QString::fromLatin1(sql)), "ran, 0 rows");
    QSqlQuery q(c);
    ASSERT_TRUE(q.exec(QStringLiteral("EXPLAIN SELECT * FROM nm_movto WHERE cod_empr = 3 AND "
                                      "des_deta ILIKE '%nomina%' ORDER BY fec_proc, cod_cuen")));
    QStringList plan;
    while (q.next())
        plan << q.value(0).toString();
    const QString text = plan.join(u'\n');
    // indexOf with a regular expression needs the whole line to match, hence the .* at both ends.
    // The line after the scan is its filter, which must compare cod_empr with a parameter ($) and
    // contain no SubPlan.
    const qsizetype scan = plan.indexOf(QRegularExpression(QStringLiteral(".*Scan on nm_movto.*")));
    ASSERT_GE(scan, 0) << text.toStdString();
    EXPECT_TRUE(plan[scan].contains(QStringLiteral("Parallel Seq Scan"))) << text.toStdString();
    ASSERT_LT(scan + 1, plan.size());
    EXPECT_TRUE(plan[scan + 1].contains(QStringLiteral("cod_empr = ANY ($"))) << text.toStdString();
    EXPECT_FALSE(plan[scan + 1].contains(QStringLiteral("SubPlan"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("InitPlan"))) << text.toStdString();
    // Still the login's own companies, whatever table the session puts first in its path.
    EXPECT_EQ(failure(c, "CREATE TEMP TABLE gn_uempr (cod_usua VARCHAR(8), cod_empr SMALLINT)"),
              "ran, 0 rows");
    // The temporary table claims company 1 for USUB and leaves out company 3. Company 1 staying
    // hidden and company 3 staying visible together show that it was ignored, and not that B
    // simply lost all access.
    EXPECT_EQ(failure(c, "INSERT INTO pg_temp.gn_uempr VALUES ('USUB', 1)"), "ran, 1 rows");
    EXPECT_EQ(failure(c, "SET search_path = pg_temp, public"), "ran, 0 rows");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM public.nm_movto WHERE cod_empr = 1").toInt(), 0);
    EXPECT_GT(scalar(c, "SELECT COUNT(*) FROM public.nm_movto WHERE cod_empr = 3").toInt(), 0);
}

TEST_F(Access, ALoginTakenAwayKeepsNoMappingGrantsOrMembership)
{
    // Another login of B's suite user keeps the companies; the last one takes them along.
    const testdb::TestRole twin;
    // Two logins now share suite user USUB, whose companies belong to the user and not to either
    // login.
    db->exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'USUB', ARRAY[3])").arg(twin.name()));
    const QString group = db->scalar("SELECT nom_grup FROM gn_grupo").toString();
    QSqlDatabase c = plain(*b);
    // Only the administrator takes logins away.
    EXPECT_EQ(failure(c, QStringLiteral("SELECT gn_baja_usuario('%1')").arg(a->name())), "42501");

    // The order of the two removals is the point: taking twin away removes 0 companies because B
    // still uses USUB, and taking B away, the last login, removes 1.
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT gn_baja_usuario('%1')").arg(twin.name())).toString(),
        QStringLiteral("%1 ya no es usuario del módulo (era USUB); empresas quitadas: 0.")
            .arg(twin.name()));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT gn_baja_usuario('%1')").arg(b->name())).toString(),
              QStringLiteral("%1 ya no es usuario del módulo (era USUB); empresas quitadas: 1.")
                  .arg(b->name()));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_uempr WHERE cod_usua = 'USUB'").toInt(), 0);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM gn_ulogi WHERE nom_logi IN ('%1', "
                                        "'%2')")
                             .arg(b->name(), twin.name()))
                  .toInt(),
              0);
    EXPECT_FALSE(
        db->scalar(QStringLiteral("SELECT pg_has_role('%1', '%2', 'MEMBER')").arg(b->name(), group))
            .toBool());
    // A is untouched; B reaches nothing any more, through the module or by itself.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM gn_uempr WHERE cod_usua = 'USUA'").toInt(), 1);
    EXPECT_TRUE(openError(login(*b)).contains(QStringLiteral("no es usuario del programa")));
    // The role itself still exists and can connect. The read now fails with 42501 instead of
    // returning no rows, which shows that the table rights are gone and not just the mapping.
    QSqlDatabase after = plain(*b);
    EXPECT_EQ(failure(after, "SELECT * FROM nm_movto LIMIT 1"), "42501");

    QSqlQuery q(db->direct());
    // Removing a login twice is an error that names it, not a silent success.
    EXPECT_FALSE(q.exec(QStringLiteral("SELECT gn_baja_usuario('%1')").arg(b->name())));
    EXPECT_TRUE(q.lastError().databaseText().contains(
        QStringLiteral("El acceso %1 no es usuario del módulo.").arg(b->name())))
        << q.lastError().databaseText().toStdString();
    db.reset(); // before the roles it granted
}

// pg_dump and pg_restore into a database of another name, on a server that lost the group role:
// the users keep their companies once --init-database has repaired what the restore lacked.
TEST_F(Access, ARestoreUnderAnotherNameKeepsItsGroupAndInitialisingRepairsIt)
{
    // The group's name is derived from the alias but also stored in the database. The copy has
    // another alias, so the stored name is what must keep leading to the right group there.
    const QString group = db->scalar("SELECT nom_grup FROM gn_grupo").toString();
    EXPECT_EQ(group, VNmMovto::userGroup(db->params().alias));
    QTemporaryDir dir;
    const QString dump = dir.filePath("nomina.dump");
    const QString server = qEnvironmentVariable("VORLIX_TEST_PG");
    // Returns only what the program wrote to its error output. The callers judge success by the
    // result, a dump that isn't empty and a readable gn_grupo, and show this text if that fails.
    const auto tool = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(120000);
        return QString::fromLocal8Bit(p.readAllStandardError());
    };
    const QString dumped =
        tool(QStringLiteral("pg_dump"),
             {"-Fc", "-f", dump, "-d", server + " dbname=" + db->params().alias});
    ASSERT_GT(QFileInfo(dump).size(), 0) << dumped.toStdString();
    // The old database and its group go; the logins stay, as on the server the copy moves to.
    const QString oldName = db->params().alias;
    db.reset();
    testdb::TestDatabase copy("PostgreSQL", testdb::TestDatabase::Empty);
    // Owners and grants are left out, so the restored tables arrive without the group's rights on
    // them, which initialising has to put back.
    const QString restored =
        tool(QStringLiteral("pg_restore"),
             {"--no-owner", "--no-acl", "-d", server + " dbname=" + copy.params().alias, dump});
    ASSERT_EQ(copy.scalar("SELECT nom_grup FROM gn_grupo").toString(), group)
        << restored.toStdString();
    ASSERT_NE(copy.params().alias, oldName);

    const VNmMovto::InitReport report = VNmMovto::initDatabase(copy.params(), false);
    EXPECT_EQ(report.outcome, VNmMovto::InitOutcome::AlreadyInitialised);
    EXPECT_EQ(report.group, group);
    // The report is compared entry by entry, so order matters: the group role, its table rights,
    // every membership, then every time limit. Role names are generated, so the logins are sorted
    // to match the order within each block.
    QStringList expected{
        QStringLiteral("rol de grupo %1 creado").arg(group),
        QStringLiteral("derechos del rol de grupo %1 sobre las tablas restablecidos").arg(group)};
    QStringList logins{a->name(), b->name()};
    logins.sort();
    for (const QString &l : logins)
        expected << QStringLiteral("%1 hecho miembro de %2").arg(l, group);
    for (const QString &l : logins)
        expected << QStringLiteral("tiempos de espera de %1 en esta base puestos").arg(l);
    EXPECT_EQ(report.repaired, expected);

    // B reaches its company in the copy, and the administrator adds a user there.
    TConnectionParams p = b->params();
    p.alias = copy.params().alias;
    EXPECT_EQ(openError(p), QString());
    SDCOMConnection m;
    m.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    m.setConnectionParams(p);
    EXPECT_EQ(m.sessionUser(QString()), QStringLiteral("USUB"));
    const TDataPacket companies =
        m.appServer()->getRecords(QStringLiteral("DtsPEmpresa"), QString(), TParams());
    ASSERT_EQ(companies.rows.size(), 1);
    EXPECT_EQ(companies.rows[0][0].toInt(), 3);
    const testdb::TestRole later;
    // Registering a new user in the copy must join it to the group under its old name, not to one
    // derived from the copy's alias.
    copy.exec(QStringLiteral("SELECT gn_alta_usuario('%1', 'NUEVO', ARRAY[2])").arg(later.name()));
    EXPECT_TRUE(
        copy.scalar(
                QStringLiteral("SELECT pg_has_role('%1', '%2', 'MEMBER')").arg(later.name(), group))
            .toBool());

    // Run again, there is nothing left to repair.
    EXPECT_EQ(VNmMovto::initDatabase(copy.params(), false).repaired, QStringList());
    vxl::SqlDatabase::closeKept();
    copy.exec(QStringLiteral("SELECT gn_baja_usuario('%1')").arg(later.name()));
    // The copy goes before the role its grants name.
    {
        // A database can't be dropped from a session connected to it, so this is a separate
        // administrator's connection. The order is fixed too: PostgreSQL refuses to drop a role
        // while grants in a database still name it.
        vxl::SqlDatabase admin(testdb::postgresAdmin());
        admin.execute(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(copy.params().alias));
        admin.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(group));
    }
}

TEST_F(Access, ALoginWithoutAMappingIsRefused)
{
    // Two different refusals: stranger isn't in the group at all, while unmapped is in it and has
    // table rights but no suite user. Each has its own message, so the administrator can tell
    // which step is missing.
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
    // An empty string means that the connection opened. B succeeding in the same way shows that
    // the two refusals come from the logins and not from the server or the database.
    EXPECT_EQ(openError(login(*b)), QString());
    db.reset(); // before the roles it granted
}

} // namespace
