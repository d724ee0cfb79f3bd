// Closed periods on both engines: the database itself refuses any insert, change or delete of a
// movement dated on or before its company's closing day, through the module and through a
// plain connection, unless an exception for that user, those days and that time is open.
#include "MovementFixture.h"
#include "appserver/VNmMovtoMigrations.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace vxl;

namespace
{

// Sends writes at the closed period by two routes, the module's dataset through apply() and a bare
// Qt connection through plain(), and compares each answer with refused() or refusedCode(). SetUp
// seeds two January movements, one in March and a closing of company 1 on January 31. The tests
// find rows by their des_deta text, so a change that goes through renames the key for later steps.
// Row counts then show that the refused writes left nothing behind. Connections made by plain()
// are listed in names for TearDown to remove.
class ClosedPeriod : public UserMovementFixture
{
protected:
    void SetUp() override
    {
        UserMovementFixture::SetUp();
        // A skip inside the base SetUp returns from that function only; without this check the
        // seeding would go on in a skipped test.
        if (IsSkipped()) return;
        // The closing goes in last, while the January movements can still be inserted. 'ultimo
        // dia' is at 18:00 on the closing day and the closing is stored as 00:00 of that day, so
        // comparing the full times would wrongly leave this row open.
        db->script(QStringLiteral(
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, val_tran, des_deta, "
            "act_usua) VALUES (1, '2026-01-15 00:00:00', '510506', 1, 100, 'cerrado', 'CONTA');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, val_tran, des_deta, "
            "act_usua) VALUES (1, '2026-01-31 18:00:00', '510506', 2, 200, 'ultimo dia', 'CONTA');"
            "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, val_tran, des_deta, "
            "act_usua) VALUES (1, '2026-03-10 00:00:00', '510506', 3, 300, 'abierto', 'CONTA');"
            "INSERT INTO nm_cierre (cod_empr, fec_cier, cod_usua) VALUES (1, '2026-01-31 "
            "00:00:00', 'ADMIN');"));
    }
    void TearDown() override
    {
        // Done before the base teardown, so that none of these connections is still on the
        // database by then. Passing false fetches the connection without opening it again.
        for (const QString &n : names) {
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
        UserMovementFixture::TearDown();
    }
    std::unique_ptr<SClientDataSet> open()
    {
        // act_usua is added before Open because edit() and the insert case both write it.
        auto ds = movements(remote.get());
        ds->addField("act_usua", TFieldType::ftString, 8);
        ds->Open();
        return ds;
    }
    // What applying one change through the module says; empty when it went through.
    QString apply(const std::function<void(SClientDataSet &)> &change)
    {
        // A new dataset for each call, so a change left pending by an earlier refusal is not sent
        // again with this one.
        auto ds = open();
        change(*ds);
        // Edits and inserts are still unposted here; a Delete has already put the dataset back to
        // browsing and has nothing to post.
        if (ds->state() != TDataSet::State::dsBrowse) ds->Post();
        try {
            ds->ApplyUpdates(0);
        } catch (const Exception &e) {
            EXPECT_EQ(ds->ChangeCount(), 1) << "the change stays pending";
            return e.message();
        }
        return QString();
    }
    static void edit(SClientDataSet &ds, const char *row, const char *field, const QVariant &value)
    {
        // A failed ASSERT leaves only this function: apply() goes on with nothing changed, and the
        // test is already marked as failed.
        ASSERT_TRUE(ds.Locate("des_deta", QString::fromLatin1(row)));
        ds.Edit();
        ds.FieldByName(QString::fromLatin1(field))->setValue(value);
        ds.FieldByName("act_usua")->setAsString("CONTA");
    }
    // A connection of the user's own, with nothing of the module on it.
    QString plain(const QString &sql)
    {
        // A unique name keeps each call's connection apart, since Qt replaces a connection added
        // again under the same name.
        const QString name = QUuid::createUuid().toString();
        QSqlDatabase c = QSqlDatabase::addDatabase(
            db->isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        names << name;
        if (db->isPostgres()) {
            // For PostgreSQL the server is written host:port, so "localhost:5432" gives localhost
            // and 5432; for SQLite it is the path of the file.
            c.setHostName(login.server.section(u':', 0, 0));
            c.setPort(login.server.section(u':', 1).toInt());
            c.setDatabaseName(login.alias);
            c.setUserName(login.user);
            c.setPassword(login.password);
        } else {
            c.setDatabaseName(login.server);
        }
        // Three kinds of answer: the error text when no connection opens, "ran" when the statement
        // succeeds, and otherwise the engine's own error code.
        if (!c.open()) return c.lastError().text();
        QSqlQuery q(c);
        return q.exec(sql) ? QStringLiteral("ran") : q.lastError().nativeErrorCode();
    }
    QString refused() const { return VNmMovto::closedPeriodMessage(1, QDate(2026, 1, 31)); }
    // VX001 is the SQLSTATE expected from the PostgreSQL trigger; 1811 is SQLite's extended code
    // for a constraint raised by a trigger, 19 + 7 * 256.
    QString refusedCode() const { return db->isPostgres() ? "VX001" : "1811"; }

    QStringList names;
};

TEST_P(ClosedPeriod, NoChangeOfAClosedDayGoesThroughTheModuleOrAroundIt)
{
    // January 20 falls before the closing of January 31 and February 10 after it, so the two moves
    // below cross the boundary in both directions.
    const QDateTime closedDay(QDate(2026, 1, 20), QTime(0, 0));
    const QDateTime openDay(QDate(2026, 2, 10), QTime(0, 0));
    const struct {
        const char *name;
        std::function<void(SClientDataSet &)> change;
        bool goesThrough;
    } cases[] = {
        {"edit a closed movement", [](SClientDataSet &ds) { edit(ds, "cerrado", "des_deta", "x"); },
         false},
        {"edit one of the closing day itself",
         [](SClientDataSet &ds) { edit(ds, "ultimo dia", "des_deta", "x"); }, false},
        {"delete a closed movement",
         [](SClientDataSet &ds) {
             ASSERT_TRUE(ds.Locate("des_deta", QStringLiteral("cerrado")));
             ds.Delete();
         },
         false},
        {"insert one dated in the closed period",
         [&](SClientDataSet &ds) {
             ds.Append();
             ds.FieldByName("cod_empr")->setAsInteger(1);
             ds.FieldByName("fec_proc")->setValue(closedDay);
             ds.FieldByName("cod_cuen")->setAsString("510506");
             ds.FieldByName("nit_terc")->setAsFloat(9);
             ds.FieldByName("val_tran")->setAsFloat(9);
             ds.FieldByName("act_usua")->setAsString("CONTA");
         },
         false},
        {"move an open movement into the closed period",
         [&](SClientDataSet &ds) { edit(ds, "abierto", "fec_proc", closedDay); }, false},
        {"move a closed movement out of it",
         [&](SClientDataSet &ds) { edit(ds, "cerrado", "fec_proc", openDay); }, false},
        {"edit an open movement", [](SClientDataSet &ds) { edit(ds, "abierto", "des_deta", "y"); },
         true},
    };
    // The order matters: refused cases leave their rows as they were for the next one to find, and
    // the last case, the only one that succeeds, renames 'abierto' to 'y', which the statements
    // below look for.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(apply(k.change), k.goesThrough ? QString() : refused());
    }
    // Both January rows keep their text and a date before February, so neither the edits, the
    // delete nor the move out took effect.
    EXPECT_EQ(count("fec_proc < '2026-02-01' AND des_deta IN ('cerrado', 'ultimo dia')"), 2);
    EXPECT_EQ(count("des_deta = 'y'"), 1);

    // Around the module, on a connection of the user's own.
    for (const char *sql :
         {"UPDATE nm_movto SET des_deta = 'z' WHERE des_deta = 'cerrado'",
          "DELETE FROM nm_movto WHERE des_deta = 'cerrado'",
          "UPDATE nm_movto SET fec_proc = '2026-01-02 00:00:00' WHERE des_deta = 'y'",
          "INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, val_tran, act_usua) "
          "VALUES (1, '2025-12-31 00:00:00', '510506', 1, 1, 'CONTA')"}) {
        SCOPED_TRACE(sql);
        // On PostgreSQL the user has no right to delete from the table, so the DELETE stops at
        // 42501, insufficient privilege, before a row trigger can run. The other statements, and
        // every one on SQLite, get as far as the trigger.
        EXPECT_EQ(plain(QString::fromLatin1(sql)), db->isPostgres() && QString::fromLatin1(sql).startsWith("DELETE")
                                                       ? QStringLiteral("42501")
                                                       : refusedCode());
    }
    EXPECT_EQ(count("des_deta = 'cerrado'"), 1);
    if (db->isPostgres()) {
        // The user's own deletes go through the owner's function, which the trigger stops too.
        EXPECT_EQ(plain("SELECT * FROM gn_borra_fila('nm_movto', (SELECT ctid FROM nm_movto "
                        "WHERE des_deta = 'cerrado'))"),
                  refusedCode());
        // Nor may a user move the closing or open itself an exception.
        EXPECT_EQ(plain("UPDATE nm_cierre SET fec_cier = '2025-01-01 00:00:00'"), "42501");
        EXPECT_EQ(plain("INSERT INTO nm_cierx (cod_empr, cod_usua, fec_desd, fec_hast, fec_venc, "
                        "des_moti) VALUES (1, 'CONTA', '2026-01-01', '2026-01-31', '2099-01-01', "
                        "'yo')"),
                  "42501");
    }
}

TEST_P(ClosedPeriod, AnExceptionLetsItsUserChangeItsDaysUntilItExpires)
{
    // Adds an exception for company 1. The hours count from now and may be negative: -1 gives one
    // that ended an hour ago.
    const auto grant = [&](const char *user, const char *from, const char *to, int hours) {
        db->exec(QStringLiteral("INSERT INTO nm_cierx (cod_empr, cod_usua, fec_desd, fec_hast, "
                                "fec_venc, des_moti, usu_otor) VALUES (1, '%1', '%2 00:00:00', "
                                "'%3 00:00:00', '%4', 'Corrección de la nómina de enero', "
                                "'ADMIN')")
                     .arg(QString::fromLatin1(user), QString::fromLatin1(from),
                          QString::fromLatin1(to),
                          QDateTime::currentDateTime().addSecs(hours * 3600).toString(
                              QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    };
    // The same edit is tried after each grant; it finds 'cerrado' again because the refused
    // attempts left the row alone.
    const auto change = [](SClientDataSet &ds) { edit(ds, "cerrado", "des_deta", "corregido"); };
    grant("CONTA", "2026-01-01", "2026-01-31", -1); // expired an hour ago
    EXPECT_EQ(apply(change), refused());
    grant("OTRO", "2026-01-01", "2026-01-31", 1); // another user's
    EXPECT_EQ(apply(change), refused());
    // The movement is dated January 15, so a range starting on the 20th does not cover it.
    grant("CONTA", "2026-01-20", "2026-01-31", 1); // other days
    EXPECT_EQ(apply(change), refused());
    // The first grant with user, days and time all matching. The three before it are still in the
    // table, so they must not get in its way.
    grant("CONTA", "2026-01-01", "2026-01-31", 1);
    EXPECT_EQ(apply(change), QString());
    EXPECT_EQ(count("des_deta = 'corregido'"), 1);
    // An exception stays as it was given.
    EXPECT_NE(plain("UPDATE nm_cierx SET fec_venc = '2099-01-01 00:00:00'"), "ran");
    EXPECT_NE(plain("DELETE FROM nm_cierx"), "ran");
    // Not even by the administrator.
    QSqlQuery owner(db->direct());
    // Runs on the fixture's direct connection, so the refusal cannot come from the user's missing
    // rights.
    EXPECT_FALSE(owner.exec(QStringLiteral("DELETE FROM nm_cierx")));
    // The four grants above, the expired one included, are all still there.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_cierx").toInt(), 4);
}

// Runs every test above once for each engine that testdb::engines() returns.
INSTANTIATE_TEST_SUITE_P(Engines, ClosedPeriod, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
