// What each database engine does its own way, asked of its engine class and checked against the
// database itself, once per engine: where nulls sort, how a row's identity picks the rows after
// it and one row to lock and write, how a value read back matches its column, how texts fold and
// order in Spanish, how a row goes to JSON and back. And a value with quotes and SQL in it goes
// bound on every way rows are read.
#include "platform/sql/KeysetQuery.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/sql/SqlDatabase.h"
#include "tests/support/TestDb.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

using namespace vxl;

namespace
{

class Engine : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Empty);
        server = SqlDatabase::acquire(db->params());
    }
    const SqlDriver &driver() const { return server->driver(); }
    // The first column of every row of a statement run by the server's connection.
    QVariantList column(const QString &sql, const QVector<QVariant> &values = {})
    {
        QSqlQuery &q = server->prepared(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << " " << sql.toStdString();
        QVariantList out;
        while (q.next())
            out << q.value(0);
        q.finish();
        return out;
    }
    std::unique_ptr<testdb::TestDatabase> db;
    SqlDatabase::Handle server;
};

TEST_P(Engine, NullsSortWhereTheEngineClassSaysGoingUpAndDown)
{
    db->exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    db->exec(QStringLiteral("INSERT INTO t (v) VALUES (1), (NULL), (2)"));
    const QVariantList up = column(QStringLiteral("SELECT v FROM t ORDER BY v"));
    const QVariantList down = column(QStringLiteral("SELECT v FROM t ORDER BY v DESC"));
    ASSERT_EQ(up.size(), 3);
    ASSERT_EQ(down.size(), 3);
    EXPECT_EQ(up.last().isNull(), driver().nullsSortLast());
    EXPECT_EQ(down.first().isNull(), driver().nullsSortLast());

    // The packets' order follows the same rule for each way of writing an item.
    const struct {
        const char *order;
        bool nullsAfter;
    } items[] = {{"v", driver().nullsSortLast()},
                 {"v DESC", !driver().nullsSortLast()},
                 {"v NULLS FIRST", false},
                 {"v DESC NULLS LAST", true}};
    for (const auto &item : items) {
        const auto q = KeysetQuery::parse(QStringLiteral("SELECT v FROM t ORDER BY ") +
                                          QLatin1String(item.order));
        ASSERT_TRUE(q) << item.order;
        EXPECT_EQ(q->nullsAfterFirstKey(driver()), item.nullsAfter) << item.order;
        const QVariantList rows =
            column(QStringLiteral("SELECT v FROM t ORDER BY ") + QLatin1String(item.order));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows.last().isNull(), item.nullsAfter) << item.order;
    }
}

TEST_P(Engine, ARowsIdentityReadBackPicksTheRowsAfterItAndLocksAndWritesThatRowAlone)
{
    db->exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    db->exec(QStringLiteral("INSERT INTO t (v) VALUES (10), (20), (30)"));
    const QString identity = driver().rowIdentity();
    const QVariantList ids = column(
        QStringLiteral("SELECT %1 FROM t ORDER BY %2").arg(driver().keyColumn(identity), identity));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(column(QStringLiteral("SELECT v FROM t WHERE %1 ORDER BY %2")
                         .arg(driver().identityAfter(), identity),
                     {ids.first()}),
              (QVariantList{20, 30}));

    // Each write in a transaction of its own, to the row the lock found.
    const auto writeLocked = [&](int value, const QString &sql, QVector<QVariant> values) {
        SqlTransaction tx(*server, QStringLiteral("prueba"));
        QSqlQuery &locate =
            tx.run(driver().locateOneRow(QStringLiteral("t"), QStringLiteral("v = ?")), {value});
        EXPECT_TRUE(locate.next());
        values << locate.value(0);
        locate.finish();
        EXPECT_EQ(tx.run(sql, values).numRowsAffected(), 1) << sql.toStdString();
        tx.commit();
    };
    writeLocked(20, driver().updateRowById(QStringLiteral("t"), QStringLiteral("v = ?")), {21});
    writeLocked(30, driver().deleteRowThrough(QString(), QStringLiteral("t")), {});
    EXPECT_EQ(column(QStringLiteral("SELECT v FROM t ORDER BY v")), (QVariantList{10, 21}));
}

TEST_P(Engine, AValueAsItWasReadBackMatchesItsStoredColumn)
{
    // A time stamp stored with more than milliseconds and a 'T', a fixed text stored with its
    // padding: a plain "=" with the value read back finds neither on one engine or the other.
    db->exec(QStringLiteral("CREATE TABLE t (ts TIMESTAMP, c CHAR(5))"));
    db->exec(QStringLiteral("INSERT INTO t (ts, c) VALUES ('2024-03-01T10:20:30.1234', 'ab   ')"));
    server->reloadCatalog();
    EXPECT_EQ(driver().columnNames(server->connection(), QStringLiteral("t")),
              (QStringList{QStringLiteral("ts"), QStringLiteral("c")}));
    const QVariantList read = column(QStringLiteral("SELECT ts FROM t"));
    ASSERT_EQ(read.size(), 1);
    const QDateTime stamp = convertValue(TFieldType::ftDateTime, read.first()).toDateTime();
    EXPECT_EQ(stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
              QStringLiteral("2024-03-01 10:20:30.123"));
    const struct {
        const char *column;
        TFieldType type;
        QVariant value;
    } cases[] = {{"ts", TFieldType::ftDateTime, stamp},
                 {"c", TFieldType::ftFixedChar, QStringLiteral("ab")}};
    for (const auto &c : cases) {
        const QString where = driver().equalsParam(QLatin1String(c.column), c.type);
        EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM t WHERE ") + where,
                         {driver().bindValue(c.type, c.value)}),
                  (QVariantList{1}))
            << c.column;
    }
}

TEST_P(Engine, ARowWrittenAsJsonReadsBackValueByValueAsTheTrailReadsIt)
{
    // A quote, an accent and a null survive the row's JSON text and come back by name.
    db->exec(QStringLiteral("CREATE TABLE t (a INTEGER, b VARCHAR(20), c VARCHAR(20))"));
    db->exec(QStringLiteral("INSERT INTO t (a, b, c) VALUES (7, 'O''Brién', NULL)"));
    db->exec(QStringLiteral("CREATE TABLE j (doc TEXT)"));
    const QStringList columns{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    db->exec(QStringLiteral("INSERT INTO j (doc) SELECT %1 FROM t r")
                 .arg(driver().rowAsJson(QStringLiteral("r"), columns)));
    const QString source =
        driver().jsonAsRow(QStringLiteral("j.doc"), QStringLiteral("t"), QStringLiteral("m"));
    const auto value = [&](const char *name) {
        return column(QStringLiteral("SELECT %1 FROM j %2")
                          .arg(driver().jsonValue(QStringLiteral("j.doc"), QStringLiteral("m"),
                                                  QLatin1String(name)),
                               source))
            .value(0);
    };
    EXPECT_EQ(value("a").toInt(), 7);
    EXPECT_EQ(value("b").toString(), QStringLiteral("O'Brién"));
    EXPECT_TRUE(isNullValue(value("c")));
}

TEST_P(Engine, TextsFoldEveryLetterAndKeepALeadingByteOrderMark)
{
    EXPECT_EQ(column(QStringLiteral("SELECT upper(?)"), {QStringLiteral("ñandú ça")}),
              (QVariantList{QStringLiteral("ÑANDÚ ÇA")}));
    EXPECT_EQ(column(QStringLiteral("SELECT lower(?)"), {QStringLiteral("ÑANDÚ ÇA")}),
              (QVariantList{QStringLiteral("ñandú ça")}));
    db->exec(QStringLiteral("CREATE TABLE t (s VARCHAR(20))"));
    const QString marked = QChar(0xFEFF) + QStringLiteral("marca");
    SqlTransaction tx(*server, QStringLiteral("prueba"));
    tx.run(QStringLiteral("INSERT INTO t (s) VALUES (?)"),
           {driver().bindValue(TFieldType::ftString, marked)});
    tx.commit();
    EXPECT_EQ(column(QStringLiteral("SELECT s FROM t")), (QVariantList{marked}));
}

TEST_P(Engine, TextsOrderAsSpanishReadsThemUnderTheProgramsCollation)
{
    // The collation comes with the program's schema on PostgreSQL, with the session on SQLite.
    server.reset(); // before its database goes
    db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Schema);
    server = SqlDatabase::acquire(db->params());
    db->exec(QStringLiteral("CREATE TABLE t (s VARCHAR(20))"));
    db->exec(QStringLiteral("INSERT INTO t (s) VALUES ('oso'), ('ñandú'), ('Nube'), ('abeja'), "
                            "('Ábaco'), ('zorro'), ('nudo')"));
    const QVariantList ordered = column(QStringLiteral("SELECT s FROM t ORDER BY s COLLATE %1")
                                            .arg(QLatin1String(kSpanishCollation)));
    EXPECT_EQ(ordered,
              (QVariantList{QStringLiteral("Ábaco"), QStringLiteral("abeja"),
                            QStringLiteral("Nube"), QStringLiteral("nudo"), QStringLiteral("ñandú"),
                            QStringLiteral("oso"), QStringLiteral("zorro")}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Engine, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

// Every way of reading rows binds the statement's values: a name with quotes, a comment and a
// statement in it finds its own rows and runs nothing of what it says.
class BoundReads : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Empty);
        db->exec(QStringLiteral("CREATE TABLE t (id INTEGER, name VARCHAR(80))"));
        for (int i = 1; i <= 60; ++i) {
            QSqlQuery q(db->direct());
            q.prepare(QStringLiteral("INSERT INTO t (id, name) VALUES (?, ?)"));
            q.addBindValue(i);
            q.addBindValue(i % 2 == 0 ? kName : QStringLiteral("O"));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        server = std::make_unique<TRemoteDataModule>(db->params());
        server->addProvider(QStringLiteral("DtsT"));
        params.CreateParam(TFieldType::ftString, QStringLiteral("name"), TParamType::ptInput)
            .setValue(kName);
    }
    static QVector<int> ids(const TDataPacket &packet)
    {
        QVector<int> out;
        const int id = packet.indexOf(QStringLiteral("id"));
        for (const auto &row : packet.rows)
            out << row.at(id).toInt();
        return out;
    }
    static QVector<int> evens(int from, int count)
    {
        QVector<int> out;
        for (int i = 0; i < count; ++i)
            out << 2 * (from + i + 1);
        return out;
    }
    const QString kName = QStringLiteral("O'Brien'); DELETE FROM t; -- \\' $$ ''");
    // Ordered by the name first, so that the name is a key each packet starts after.
    const QString kSql =
        QStringLiteral("SELECT id, name FROM t WHERE name = :name ORDER BY name, id");
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<TRemoteDataModule> server;
    TParams params;
};

TEST_P(BoundReads, PacketsJumpsTheLastPacketCountsAndSamplesBindTheValue)
{
    const QString provider = QStringLiteral("DtsT");
    int cursor = 0;
    TDataPacket packet = server->getFirstRecords(provider, kSql, params, 7, cursor);
    QVector<int> read = ids(packet);
    while (!packet.eof) {
        packet = server->getNextRecords(cursor, 7);
        read += ids(packet);
    }
    EXPECT_EQ(read, evens(0, 30));

    EXPECT_EQ(ids(server->getRecordsAt(provider, kSql, params, 20, 4, cursor)), evens(20, 4));
    server->closeRecords(cursor);
    EXPECT_EQ(ids(server->getLastRecords(provider, kSql, params, 3)), evens(27, 3));

    const TDataPacket count =
        server
            ->getRecordsApart(provider, QStringLiteral("SELECT COUNT(*) FROM t WHERE name = :name"),
                              params)
            .result();
    ASSERT_EQ(count.rows.size(), 1);
    EXPECT_EQ(count.rows.first().first().toInt(), 30);

    server->setKeySampleStep(5);
    server->sampleKeysApart(provider, kSql, params);
    server->waitForKeySamples();
    const auto sample = server->keySample(provider, kSql, params);
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->complete);
    ASSERT_EQ(sample->entries.size(), 6);
    for (const KeySample::Entry &e : sample->entries)
        EXPECT_EQ(e.keys.first().toString(), kName) << e.position;
    // A jump seeks from the sampled keys, the name among them.
    EXPECT_EQ(ids(server->getRecordsAt(provider, kSql, params, 23, 2, cursor)), evens(23, 2));
    server->closeRecords(cursor);

    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 60);
}

TEST_P(BoundReads, AServerThatGoesStopsItsSampleInsteadOfWaitingForIt)
{
    // A sample in one statement over rows each slow to test (a second apiece at least, the
    // whole over a minute): the server that goes meanwhile cancels it.
    const QString slow =
        GetParam() == "PostgreSQL"
            ? QStringLiteral("pg_sleep(1) IS NOT NULL")
            : QStringLiteral("(SELECT COUNT(*) FROM t a, t b, t c, t d WHERE a.id + b.id + "
                             "c.id + d.id > t.id) > 0");
    const QString sql = QStringLiteral("SELECT id, name FROM t WHERE %1 ORDER BY name, id").arg(slow);
    server->setKeySampleStep(5);
    server->setKeySampleWalkMs(-1);
    server->sampleKeysApart(QStringLiteral("DtsT"), sql, TParams());
    QThread::msleep(500);
    const auto sample = server->keySample(QStringLiteral("DtsT"), sql, TParams());
    EXPECT_FALSE(sample && sample->complete);
    QElapsedTimer gone;
    gone.start();
    server.reset();
    EXPECT_LT(gone.elapsed(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Engines, BoundReads, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
