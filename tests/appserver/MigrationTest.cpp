// A database made before the schema's versions were recorded is brought up to date, on SQLite
// when the server opens the file and on PostgreSQL by --init-database, and keeps every row.
#include "appserver/VNmMovtoChain.h"
#include "appserver/VNmMovtoMigrations.h"
#include "appserver/VNmMovtoServer.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>

namespace
{

// Strips a database of the current schema back to an earlier one by hand, upgrades it, and
// compares what comes out with what went in. Both tests follow the same order: undo the later
// schema objects, change a row, take a snapshot with rows(), call upgrade(), compare. The snapshot
// has to come after the test's last write and before the upgrade, or the comparison fails or
// proves nothing.
class Migrations : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // Comes first, because a test skipped here must not go on to create its database; db then
        // stays null.
        REQUIRE_ENGINE(GetParam());
        VNmMovto::registerServer();
        // Demo data rather than the bare schema: with empty tables, "every row is kept" would hold
        // trivially.
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
    }
    // What the rows are: their count and sums, table by table.
    QString rows()
    {
        QStringList out;
        for (const char *table : {"gn_empre", "nm_ctaco", "gn_ccost", "nm_conce", "nm_movto",
                                  "nm_hmovt", "gn_notas"}) {
            // The first test drops this table on SQLite before its snapshot, so counting it there
            // would fail.
            if (QString::fromLatin1(table) == u"nm_hmovt" && !db->isPostgres()) continue;
            out << QStringLiteral("%1 %2").arg(QString::fromLatin1(table),
                                               db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1")
                                                              .arg(QString::fromLatin1(table)))
                                                   .toString());
        }
        // Catches an altered amount that the counts miss: 10 and 20 turned into 10 and 25 is still
        // two rows, but the sum goes from 30 to 35.
        out << db->scalar("SELECT SUM(val_tran) FROM nm_movto").toString();
        return out.join(u'\n');
    }
    int count(const QString &sql) { return db->scalar(sql).toInt(); }
    bool hasIndex()
    {
        return count(db->isPostgres()
                         ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'nm_movto_tota'"
                         : "SELECT COUNT(*) FROM sqlite_master WHERE name = 'nm_movto_tota'") == 1;
    }
    // Opens the database as the program does for an upgrade.
    void upgrade()
    {
        // PostgreSQL must answer AlreadyInitialised, as the schema is there, and still apply what
        // is pending. On SQLite constructing the server does the upgrade, so the object can go at
        // once.
        if (db->isPostgres())
            EXPECT_EQ(VNmMovto::createDatabase(db->params(), false),
                      VNmMovto::InitOutcome::AlreadyInitialised);
        else
            VNmMovto::TVNmMovtoDmr server(db->params());
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(Migrations, ADatabaseOfTheEarlierSchemaIsBroughtUpToDateAndKeepsEveryRow)
{
    // Kept in the order of migrations() and compared at the end with gn_versi sorted by num_vers,
    // so a missing, repeated or misplaced version fails.
    const QStringList all = [] {
        QStringList names;
        for (const VNmMovto::Migration &m : VNmMovto::migrations())
            names << QString::fromUtf8(m.name);
        return names;
    }();
    EXPECT_EQ(count("SELECT COUNT(*) FROM gn_versi"), all.size()) << "a new database has them all";

    // As the earlier version left it: no versions, no totals index; an SQLite file of before
    // the trail has none either.
    db->exec("DROP TABLE gn_versi");
    db->exec("DROP INDEX nm_movto_tota");
    // The triggers go along with the table they write to; left on nm_movto, they would make the
    // UPDATE below fail.
    if (!db->isPostgres())
        db->script(QStringLiteral("DROP TRIGGER nm_movto_audita_altas;"
                                  "DROP TRIGGER nm_movto_audita_cambios;"
                                  "DROP TRIGGER nm_movto_audita_bajas;"
                                  "DROP TABLE nm_hmovt;"));
    db->exec("UPDATE nm_movto SET des_deta = 'escrito antes' WHERE cod_empr = 1 AND cod_conc = 1");
    // On PostgreSQL the trail is still active, so the UPDATE above adds nm_hmovt rows that rows()
    // counts.
    const QString before = rows();
    // Without this check, an index that was never dropped would pass for one the upgrade made.
    ASSERT_FALSE(hasIndex());

    upgrade();
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(hasIndex());
    EXPECT_EQ(count("SELECT MAX(num_vers) FROM gn_versi"), VNmMovto::latestSchemaVersion());
    QSqlQuery q(db->direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT nom_vers FROM gn_versi ORDER BY num_vers")));
    QStringList recorded;
    while (q.next())
        recorded << q.value(0).toString();
    EXPECT_EQ(recorded, all);
    if (!db->isPostgres()) {
        // The trail is there and works.
        db->exec("UPDATE nm_movto SET des_deta = 'escrito después' WHERE des_deta = 'escrito antes'");
        EXPECT_GT(count("SELECT COUNT(*) FROM nm_hmovt WHERE tip_oper = 'M'"), 0);
    }

    // Opened again, nothing more to do.
    vxl::SqlDatabase again(db->params());
    // Called directly because upgrade() does not show which migrations were applied.
    EXPECT_EQ(VNmMovto::migrate(again), QStringList());
}

// A trail written before its chain: brought up to date, its rows stay as they were, before the
// chain's start, and what is written afterwards is sealed.
TEST_P(Migrations, ATrailOfTheEarlierSchemaGetsItsChainAfterItsRows)
{
    if (db->isPostgres()) {
        db->script(QStringLiteral("DROP TRIGGER nm_hmovt_sello ON nm_hmovt;"
                                  "ALTER TABLE nm_hmovt DROP COLUMN has_ante CASCADE;"
                                  "ALTER TABLE nm_hmovt DROP COLUMN has_audi CASCADE;"
                                  "DROP TABLE nm_consu;"
                                  "DELETE FROM gn_versi WHERE num_vers >= 8;"));
    } else {
        // SQLite refuses to drop a column that an index or trigger still uses, so those go first.
        db->script(QStringLiteral("DROP INDEX nm_hmovt_cade; DROP TRIGGER nm_hmovt_sin_cambios;"
                                  "ALTER TABLE nm_hmovt DROP COLUMN has_ante;"
                                  "ALTER TABLE nm_hmovt DROP COLUMN has_audi;"
                                  "DROP TABLE nm_consu;"
                                  "DELETE FROM gn_versi WHERE num_vers >= 8;"));
    }
    db->exec("UPDATE nm_movto SET des_deta = 'escrito antes' WHERE cod_empr = 1 AND cod_conc = 1");
    // Must not be zero, or the check of the rows before the chain would prove nothing.
    const int old = count("SELECT COUNT(*) FROM nm_hmovt WHERE cod_empr = 1");
    ASSERT_GT(old, 0);
    const QString before = rows();

    upgrade();
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(count("SELECT MAX(num_vers) FROM gn_versi"), VNmMovto::latestSchemaVersion());
    VNmMovto::TVNmMovtoDmr server(db->params());
    server.sessionUser(QStringLiteral("ADMIN"));
    server.database().execute(
        QStringLiteral("UPDATE nm_movto SET des_deta = 'escrito después' WHERE des_deta = "
                       "'escrito antes'"));
    // With 5 trail rows before and 8 now, this is 3: the chain must report 5 before it and 3
    // sealed.
    const int after = count("SELECT COUNT(*) FROM nm_hmovt WHERE cod_empr = 1") - old;
    ASSERT_GT(after, 0);
    const QVector<VNmMovto::ChainCheck> checks = VNmMovto::verifyAuditChain(server.database(), 1);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0].broken, VNmMovto::ChainCheck::Intact) << checks[0].message().toStdString();
    EXPECT_EQ(checks[0].before, old);
    EXPECT_EQ(checks[0].sealed, after);
    EXPECT_TRUE(checks[0].message().contains(
        QStringLiteral("las %1 filas anteriores se escribieron antes de que existiera la cadena")
            .arg(old)))
        << checks[0].message().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, Migrations, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
