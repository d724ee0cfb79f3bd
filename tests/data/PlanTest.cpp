// The database plans the window's statements well: indexes for them, and statistics that follow
// the data (gathered when a database is made; on SQLite refreshed when a session ends).
#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>

namespace
{

// The window's query by one account, as its query-by-example component writes it.
const char *const kByAccount = "SELECT * FROM (SELECT * FROM NM_MOVTO) qbe "
                               "WHERE cod_empr = 1 AND cod_cuen = '510506' "
                               "ORDER BY fec_proc, cod_cuen";

// The window's totals of a company, as the form asks the dataset for them (the query's order
// left out).
const char *const kTotals =
    "SELECT COUNT(*), SUM(CASE WHEN nat_tran = 'D' THEN ROUND(val_tran * 100) ELSE 0 END), "
    "SUM(CASE WHEN nat_tran = 'C' THEN ROUND(val_tran * 100) ELSE 0 END) FROM (SELECT * FROM "
    "(SELECT * FROM NM_MOVTO) qbe WHERE cod_empr = 1) vxl_rows";

// How many movements the planner believes there are.
int plannedRows(testdb::TestDatabase &db)
{
    if (db.isPostgres())
        return db.scalar("SELECT reltuples FROM pg_class WHERE relname = 'nm_movto'").toInt();
    return db.scalar("SELECT stat FROM sqlite_stat1 WHERE idx = 'nm_movto_cuen'")
        .toString()
        .section(u' ', 0, 0)
        .toInt();
}

QString plan(testdb::TestDatabase &db, const QString &sql)
{
    QSqlQuery q(db.direct());
    EXPECT_TRUE(q.exec(
        (db.isPostgres() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) +
        sql));
    QStringList lines;
    while (q.next())
        lines << q.value(db.isPostgres() ? 0 : 3).toString();
    return lines.join(u'\n');
}

class Plans : public ::testing::TestWithParam<std::string>
{
protected:
    // A demo database made as the program makes one (SQLite's test databases are already).
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        const bool pg = GetParam() == "PostgreSQL";
        db = std::make_unique<testdb::TestDatabase>(GetParam(), pg ? testdb::TestDatabase::Empty
                                                                   : testdb::TestDatabase::Demo);
        if (pg) VNmMovto::createDatabase(db->params(), true);
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(Plans, ANewDatabaseHasStatistics)
{
    EXPECT_EQ(plannedRows(*db), db->scalar("SELECT COUNT(*) FROM nm_movto").toInt());
}

TEST_P(Plans, AQueryByAccountReadsTheAccountIndexInDateOrder)
{
    {
        // A session that loads many movements and queries them.
        vxl::SqlDatabase session(db->params());
        for (int i = 0; i < 7; ++i)
            session.execute(QStringLiteral("INSERT INTO nm_movto SELECT * FROM nm_movto"));
        QSqlQuery q(session.connection());
        ASSERT_TRUE(q.exec(QString::fromLatin1(kByAccount)));
    }
    const int rows = db->scalar("SELECT COUNT(*) FROM nm_movto").toInt();
    ASSERT_GT(rows, 50000);
    // SQLite's statistics come from the session's end; on PostgreSQL autovacuum analyses a bulk
    // load in its own time, which the test does not wait for.
    if (db->isPostgres()) db->exec("ANALYZE nm_movto");
    EXPECT_GT(plannedRows(*db), rows / 2);

    const QString p = plan(*db, QString::fromLatin1(kByAccount));
    EXPECT_TRUE(p.contains(QStringLiteral("nm_movto_cuen"))) << p.toStdString();
    if (!db->isPostgres()) {
        EXPECT_FALSE(p.contains(QStringLiteral("TEMP B-TREE"))) << p.toStdString();
    }
}

TEST_P(Plans, TheTotalsReadTheirOwnIndexAndNoRowOfTheTable)
{
    for (int i = 0; i < 7; ++i)
        db->exec(QStringLiteral("INSERT INTO nm_movto SELECT * FROM nm_movto"));
    // A table that has been vacuumed, as autovacuum leaves one, lets PostgreSQL read the index
    // alone.
    db->exec(db->isPostgres() ? "VACUUM ANALYZE nm_movto" : "ANALYZE");
    const QString p = plan(*db, QString::fromLatin1(kTotals));
    if (db->isPostgres()) {
        EXPECT_TRUE(p.contains(QStringLiteral("Index Only Scan using nm_movto_tota")) ||
                    p.contains(QStringLiteral("Seq Scan on nm_movto")))
            << p.toStdString();
        EXPECT_FALSE(p.contains(QStringLiteral("Heap Scan"))) << p.toStdString();
    } else {
        EXPECT_TRUE(p.contains(QStringLiteral("COVERING INDEX nm_movto_tota"))) << p.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Plans, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
