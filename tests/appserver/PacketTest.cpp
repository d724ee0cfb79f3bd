// Rows read in packets, each a statement of its own: on both engines they come in the
// statement's order, each once, however other sessions change the table meanwhile, and between
// two packets the database holds nothing for the reader.
#include "MovementFixture.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/RowPass.h"
#include "platform/sql/KeysetQuery.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/rtl/RtlConsts.h"
#include "tests/support/CountingServer.h"

#include <QProcess>

using namespace vxl;

namespace
{

struct ParseCase {
    const char *name;
    const char *sql;
    bool packets; // read in packets (else whole)
};
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeysetParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(KeysetParse, OnlyOneTablesRowsAreReadInPackets)
{
    const ParseCase &c = GetParam();
    EXPECT_EQ(KeysetQuery::parse(parsePlaceholders(QString::fromUtf8(c.sql)).sql).has_value(),
              c.packets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysetParse,
    ::testing::Values(
        ParseCase{"one_table", "SELECT * FROM NM_MOVTO", true},
        ParseCase{"where_and_order", "select a, b from t where a = :x or b > 2 order by b desc, a",
                  true},
        ParseCase{"alias", "SELECT m.* FROM nm_movto AS m WHERE m.cod_empr = 1", true},
        ParseCase{"query_by_example",
                  "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = :p1\r\n"
                  "ORDER BY fec_proc, cod_cuen\r\n",
                  true},
        ParseCase{"query_by_example_over_a_condition",
                  "SELECT * FROM (SELECT * FROM NM_MOVTO WHERE nm_movto.cod_empr > 0\r\n) qbe\r\n"
                  "WHERE cod_cuen = :p1\r\n",
                  true},
        ParseCase{"comments_and_semicolon",
                  "SELECT * FROM t -- FROM u, v\r\n/* GROUP BY */ ORDER BY a; ", true},
        ParseCase{"words_in_quotes", "SELECT 'a, b FROM c' AS x FROM t WHERE y = 'GROUP BY'", true},
        ParseCase{"subquery_in_condition",
                  "SELECT * FROM t WHERE a IN (SELECT a FROM u GROUP BY a) ORDER BY (a + 1)", true},
        ParseCase{"two_tables", "SELECT * FROM t, u WHERE t.a = u.a", false},
        ParseCase{"join", "SELECT * FROM t JOIN u ON t.a = u.a", false},
        ParseCase{"grouped", "SELECT a, COUNT(*) FROM t GROUP BY a", false},
        ParseCase{"distinct", "SELECT DISTINCT a FROM t", false},
        ParseCase{"a_count_of_every_row", "SELECT COUNT(*), SUM(a) FROM t WHERE b > 0", false},
        ParseCase{"a_window_function", "SELECT a, row_number() OVER (ORDER BY a) FROM t", false},
        ParseCase{"ordered_by_a_name_the_select_list_gives",
                  "SELECT a + 1 AS b, c FROM t ORDER BY b", false},
        ParseCase{"ordered_by_a_column_kept_under_its_name",
                  "SELECT a AS a, c FROM t ORDER BY c, a", false},
        ParseCase{"a_count_in_a_condition", "SELECT a FROM t WHERE b > (SELECT COUNT(*) FROM u)",
                  true},
        ParseCase{"limited", "SELECT * FROM t ORDER BY a LIMIT 5", false},
        ParseCase{"union", "SELECT a FROM t UNION SELECT a FROM u", false},
        ParseCase{"common_table", "WITH n AS (SELECT 1 AS a) SELECT a FROM n", false},
        ParseCase{"function_as_table", "SELECT x FROM generate_series(1, 10) AS x", false},
        ParseCase{"order_by_position", "SELECT a, b FROM t ORDER BY 2", false},
        ParseCase{"order_with_placeholder", "SELECT a FROM t ORDER BY a + :x", false},
        ParseCase{"nulls_placed", "SELECT a FROM t ORDER BY a DESC NULLS LAST, b", true},
        ParseCase{"nulls_placed_going_up", "SELECT a FROM t ORDER BY a NULLS FIRST", true},
        ParseCase{"nulls_in_an_expression", "SELECT a FROM t ORDER BY f(a NULLS) ", false},
        ParseCase{"derived_table_with_its_own_order",
                  "SELECT * FROM (SELECT * FROM t ORDER BY a) q", false},
        ParseCase{"derived_table_of_some_columns", "SELECT * FROM (SELECT a FROM t) q", false},
        ParseCase{"derived_table_named_outside_and_inside",
                  "SELECT * FROM (SELECT * FROM t WHERE t.a > 0) q WHERE q.b = 1", false}));

TEST(KeysetReorder, TheUsersColumnGoesFirstAndTheStatementsOwnOrderBreaksTies)
{
    const struct {
        const char *sql;
        const char *column;
        bool descending;
        const char *reordered; // null: the server cannot order it so
    } cases[] = {
        {"SELECT * FROM NM_MOVTO ORDER BY fec_proc, cod_cuen DESC", "val_tran", false,
         "SELECT * FROM NM_MOVTO\nORDER BY val_tran NULLS FIRST, fec_proc, cod_cuen DESC"},
        {"SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = :p1\r\n"
         "ORDER BY fec_proc\r\n",
         "fec_proc", true,
         "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = :p1\n"
         "ORDER BY fec_proc DESC NULLS LAST, fec_proc"},
        {"SELECT a, t.b FROM t -- sin orden", "b", true,
         "SELECT a, t.b FROM t\nORDER BY b DESC NULLS LAST"},
        {"SELECT a, b FROM t", "c", false, nullptr},
        {"SELECT a AS c, b FROM t", "c", false, nullptr},
        {"SELECT * FROM t JOIN u ON t.a = u.a", "a", false, nullptr},
        {"SELECT * FROM t", "a; DROP TABLE t", false, nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> got = SelectText::reordered(
            QString::fromUtf8(c.sql), QString::fromLatin1(c.column), c.descending);
        if (!c.reordered) {
            EXPECT_FALSE(got.has_value()) << c.sql;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.sql;
        EXPECT_EQ(*got, QString::fromUtf8(c.reordered)) << c.sql;
    }
}

class Packets : public ConnectedMovementFixture
{
protected:
    std::unique_ptr<SClientDataSet> open(const QString &sql, int packet, int window = 0,
                                         TCustomRemoteServer *through = nullptr)
    {
        auto ds = through ? MovementFixture::movements(through) : movements();
        ds->setCommandText(sql);
        ds->setPacketRecords(packet);
        ds->setMaxRecords(window);
        ds->FetchOnDemand = false;
        ds->Open();
        return ds;
    }
    static QStringList details(TDataSet &ds)
    {
        QStringList out;
        for (int r = 0; r < ds.RecordCount(); ++r)
            out << ds.valueAt(r, ds.FieldByName("des_deta")).toString();
        return out;
    }
    QStringList serverOrder(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(db->direct());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // Rows numbered by their detail, inserted in that order: where the statement's order ties,
    // the rows' identity (rowid, ctid of a table never updated) follows the details.
    void insertNumbered(int n)
    {
        const char *accounts[] = {"510506", "250505"};
        for (int i = 0; i < n; ++i) {
            const QString fecha =
                i % 4 == 0 ? QStringLiteral("NULL")
                           : QStringLiteral("'2026-0%1-1%2 08:00:00'").arg(1 + i % 3).arg(i % 2);
            db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, cod_ccos, "
                                    "nit_terc, val_tran, des_deta) VALUES (1, %1, '%2', %3, %4, "
                                    "%5, 'fila %6')")
                         .arg(fecha, QLatin1String(accounts[i % 2]),
                              i % 3 == 0 ? QStringLiteral("NULL") : QStringLiteral("100"))
                         .arg(1000 + i)
                         .arg((i * 7) % 5)
                         .arg(i, 2, 10, QLatin1Char('0')));
        }
    }
    // The row's identity, by which ties go; a write moves it on PostgreSQL.
    QString identityColumn() const
    {
        return GetParam() == "PostgreSQL" ? QStringLiteral("ctid") : QStringLiteral("rowid");
    }
    TRemoteDataModule *server()
    {
        return dynamic_cast<TRemoteDataModule *>(connection.appServer());
    }
};

TEST_P(Packets, TogetherThePacketsAreTheStatementsRowsInItsOrderEachOnce)
{
    insertNumbered(23);
    const struct {
        const char *name;
        const char *sql;
        // The same order for the database to give, ties by the detail.
        const char *order;
    } cases[] = {
        {"no_order", "SELECT * FROM NM_MOVTO", "des_deta"},
        {"query_by_example",
         "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = 1\r\n"
         "ORDER BY fec_proc, cod_cuen\r\n",
         "fec_proc, cod_cuen, des_deta"},
        {"descending_with_nulls_on_two_keys",
         "SELECT * FROM nm_movto WHERE val_tran >= 0 ORDER BY cod_ccos DESC, fec_proc",
         "cod_ccos DESC, fec_proc, des_deta"},
        {"an_expression", "SELECT * FROM nm_movto m -- cuidado\r\nORDER BY -val_tran;",
         "-val_tran, des_deta"},
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        QString whole = sql;
        whole.truncate(
            whole.lastIndexOf(QStringLiteral("ORDER BY"), -1, Qt::CaseInsensitive) < 0
                ? whole.size()
                : whole.lastIndexOf(QStringLiteral("ORDER BY"), -1, Qt::CaseInsensitive));
        const QStringList expected = serverOrder(
            QStringLiteral("SELECT des_deta FROM (%1\n) q ORDER BY %2")
                .arg(
                    whole.replace(u';', u' ').replace(QStringLiteral("--"), QStringLiteral("\n--")),
                    QLatin1String(c.order)));
        ASSERT_EQ(expected.size(), 23) << c.name;
        for (const int packet : {1, 2, 5, 22, 23, 50}) {
            auto ds = open(sql, packet);
            EXPECT_EQ(ds->AllRowsFetched(), packet > 23) << c.name << packet;
            ds->FetchAll();
            EXPECT_EQ(details(*ds), expected) << c.name << " packet " << packet;
        }
    }
    EXPECT_EQ(server()->openCursorCount(), 0);
}

// Every packet carries its rows' keys, and by a row's keys the server reads the rows after it
// and, by the order reversed, those before it: from every row, over first keys with nulls that
// come first or last and descending keys, the same rows as the whole order has there.
TEST_P(Packets, ByARowsKeysTheServerReadsTheRowsAfterItAndBeforeIt)
{
    insertNumbered(23);
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"no_order", "SELECT * FROM NM_MOVTO"},
        {"nulls_in_the_first_key",
         "SELECT * FROM (SELECT * FROM NM_MOVTO\r\n) qbe\r\nWHERE cod_empr = 1\r\n"
         "ORDER BY fec_proc, cod_cuen\r\n"},
        {"descending_with_nulls_on_two_keys",
         "SELECT * FROM nm_movto WHERE val_tran >= 0 ORDER BY cod_ccos DESC, fec_proc"},
        {"nulls_first_by_name", "SELECT * FROM nm_movto ORDER BY cod_ccos NULLS FIRST, val_tran"},
        {"an_expression", "SELECT * FROM nm_movto m ORDER BY -val_tran"},
    };
    const TParams none;
    const auto detailsOf = [](const TDataPacket &packet) {
        const int column = packet.indexOf(QStringLiteral("des_deta"));
        QStringList out;
        for (const auto &row : packet.rows)
            out << row.value(column).toString();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sql = QString::fromLatin1(c.sql);
        int cursor = 0;
        const TDataPacket whole = server()->getFirstRecords("DtsPNmMovto", sql, none, 100, cursor);
        EXPECT_EQ(cursor, 0);
        const QStringList order = detailsOf(whole);
        ASSERT_EQ(order.size(), 23);
        ASSERT_GT(whole.keyCount, 0);
        ASSERT_EQ(whole.keys.size(), 23 * whole.keyCount);
        for (int r = 0; r < 23; ++r) {
            const QVector<QVariant> keys = whole.keys.mid(r * whole.keyCount, whole.keyCount);
            const TDataPacket before = server()->getRecordsBefore("DtsPNmMovto", sql, none, keys, 4);
            EXPECT_EQ(detailsOf(before), order.mid(std::max(0, r - 4), std::min(r, 4)))
                << "before row " << r;
            // The rows before come with their keys, in the order, as any packet's.
            ASSERT_EQ(before.keys.size(), before.rows.size() * whole.keyCount);
            if (r > 0) {
                EXPECT_EQ(before.keys.mid(before.keys.size() - whole.keyCount),
                          whole.keys.mid((r - 1) * whole.keyCount, whole.keyCount))
                    << "the keys of the row before row " << r;
            }
            TDataPacket after = server()->getRecordsAfter("DtsPNmMovto", sql, none, keys, 4, cursor);
            QStringList rest = detailsOf(after);
            while (cursor != 0) {
                after = server()->getNextRecords(cursor, 4);
                rest += detailsOf(after);
                if (after.eof) cursor = 0;
            }
            EXPECT_EQ(rest, order.mid(r + 1)) << "after row " << r;
        }
    }
    EXPECT_EQ(server()->openCursorCount(), 0);
}

// Orders a sample of keys serves, each with the same order for the database to give (before
// the row's identity, which breaks the ties).
const struct {
    const char *name;
    const char *sql;
    const char *order;
} kSampledOrders[] = {
    {"nulls_in_the_first_key",
     "SELECT * FROM nm_movto WHERE cod_empr = 1 ORDER BY fec_proc, cod_cuen",
     "fec_proc, cod_cuen, "},
    {"descending_with_nulls_on_two_keys",
     "SELECT * FROM nm_movto WHERE val_tran >= 0 ORDER BY cod_ccos DESC, fec_proc",
     "cod_ccos DESC, fec_proc, "},
    {"no_order", "SELECT * FROM nm_movto", ""},
};

// A packet far into the order seeks to the sampled row before it (every third row's keys here,
// read apart once the rows are read from the start) and gives the same rows as one that skips
// every row before it: from every place, over first keys with nulls that come first (SQLite) or
// last (PostgreSQL going up), after the sample is let go by a write, and with the sample
// walked along the order or taken by the one statement that numbers the rows.
TEST_P(Packets, AJumpSeeksFromASampleOfTheOrdersKeysAndGivesTheRowsThere)
{
    insertNumbered(23);
    server()->setKeySampleStep(3);
    const auto &cases = kSampledOrders;
    const QString identity = identityColumn();
    const auto detailsOf = [](const TDataPacket &packet) {
        int column = -1;
        for (int c = 0; c < packet.columns.size(); ++c)
            if (packet.columns[c].name.compare(QStringLiteral("des_deta"), Qt::CaseInsensitive) ==
                0)
                column = c;
        QStringList out;
        for (const auto &row : packet.rows)
            out << row.value(column).toString();
        return out;
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        QString whole = sql;
        const qsizetype order = whole.lastIndexOf(QStringLiteral("ORDER BY"));
        if (order >= 0) whole.truncate(order);
        whole.replace(QStringLiteral("SELECT *"), QStringLiteral("SELECT des_deta"));
        const TParams none;
        std::shared_ptr<const KeySample> before;
        for (const int pass : {0, 1, 2}) {
            // After a write the second time, and then taken by the one statement.
            const bool written = pass > 0;
            server()->setKeySampleWalkMs(pass == 2 ? -1 : 50);
            if (written) {
                // A write of this server lets the sample go; the rows read from the start again
                // take another.
                auto ds = open(sql, 2);
                ds->Edit();
                ds->FieldByName("val_tran")->setAsFloat(ds->FieldByName("val_tran")->AsFloat() + 1);
                ds->Post();
                ds->ApplyUpdates(0);
                ds->Close();
            }
            // A window over the rows: a sample begins.
            open(sql, 2, 4)->Close();
            server()->waitForKeySamples();
            const auto sample = server()->keySample("DtsPNmMovto", sql, none);
            ASSERT_NE(sample, nullptr) << c.name;
            EXPECT_NE(sample, before) << c.name;
            before = sample;
            EXPECT_TRUE(sample->complete) << c.name;
            EXPECT_GE(sample->entries.size(), 6) << c.name;
            const QStringList expected =
                serverOrder(QStringLiteral("%1 ORDER BY %2%3").arg(whole, c.order, identity));
            ASSERT_EQ(expected.size(), 23) << c.name;
            for (int target = 0; target < 23; ++target) {
                int cursor = 0;
                const TDataPacket packet =
                    server()->getRecordsAt("DtsPNmMovto", sql, none, target, 4, cursor);
                if (cursor) server()->closeRecords(cursor);
                EXPECT_EQ(detailsOf(packet), expected.mid(target, 4))
                    << c.name << " from " << target << (written ? " after a write" : "")
                    << (pass == 2 ? " numbered" : "");
            }
        }
    }
    EXPECT_EQ(server()->openCursorCount(), 0);
}

// The server's search for Locate: the first row from a row number on where the terms hold,
// numbered by the rows before it, and the packet from it; from every place, with and without a
// sample of the order's keys to find the row to start from, over first keys with nulls that
// come first (SQLite) or last (PostgreSQL going up).
TEST_P(Packets, TheServerFindsTheFirstRowThatMatchesFromAnyRowAndNumbersIt)
{
    insertNumbered(23);
    server()->setKeySampleStep(3);
    const auto &cases = kSampledOrders;
    const QString identity = identityColumn();
    const TParams none;
    for (const auto &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        QString whole = sql;
        const qsizetype order = whole.lastIndexOf(QStringLiteral("ORDER BY"));
        if (order >= 0) whole.truncate(order);
        const QString ordered = QStringLiteral("%1 ORDER BY %2%3").arg(whole, c.order, identity);
        const QStringList details = serverOrder(QString(ordered).replace(
            QStringLiteral("SELECT *"), QStringLiteral("SELECT des_deta")));
        const QStringList accounts = serverOrder(QString(ordered).replace(
            QStringLiteral("SELECT *"), QStringLiteral("SELECT cod_cuen")));
        ASSERT_EQ(details.size(), 23) << c.name;
        for (const bool sampled : {false, true}) {
            if (sampled) {
                open(sql, 2, 4)->Close();
                server()->waitForKeySamples();
                ASSERT_NE(server()->keySample("DtsPNmMovto", sql, none), nullptr) << c.name;
            }
            for (int from = 0; from <= 24; ++from) {
                const auto search = [&](const QString &column, const QString &value) {
                    TLocateTerm term;
                    term.column = column;
                    term.type = TFieldType::ftString;
                    term.value = value;
                    TDataPacket packet;
                    int position = -2, cursor = 0;
                    EXPECT_TRUE(server()->locateRecords("DtsPNmMovto", sql, none, {term}, from, 4,
                                                        packet, position, cursor));
                    if (cursor) server()->closeRecords(cursor);
                    // The rows found carry their keys, as every packet's rows do: the window
                    // reads the rows next to them by those keys.
                    EXPECT_EQ(packet.keys.size(), packet.rows.size() * packet.keyCount);
                    if (!packet.rows.isEmpty()) {
                        EXPECT_GT(packet.keyCount, 0);
                    }
                    const int column_ = packet.indexOf(QStringLiteral("des_deta"));
                    QStringList got;
                    for (const auto &row : packet.rows)
                        got << row.value(column_).toString();
                    return std::make_pair(position, got);
                };
                const QString where = QStringLiteral("%1 from %2%3")
                                          .arg(QLatin1String(c.name))
                                          .arg(from)
                                          .arg(sampled ? " sampled" : "");
                // One row by its detail: found from its place and before it, not after it.
                for (int target = 0; target < 23; target += 5) {
                    const auto [position, got] =
                        search(QStringLiteral("des_deta"), details[target]);
                    EXPECT_EQ(position, from <= target ? target : -1) << qPrintable(where);
                    EXPECT_EQ(got, from <= target ? details.mid(target, 4) : QStringList())
                        << qPrintable(where);
                }
                // Every other row by its account: the first from `from` on.
                const int first = int(accounts.indexOf(QStringLiteral("250505"), from));
                const auto [position, got] =
                    search(QStringLiteral("cod_cuen"), QStringLiteral("250505"));
                EXPECT_EQ(position, first) << qPrintable(where);
                EXPECT_EQ(got, first < 0 ? QStringList() : details.mid(first, 4))
                    << qPrintable(where);
            }
        }
    }
    // A column the statement does not read under that name is no search of the server's.
    TLocateTerm named;
    named.column = QStringLiteral("doble");
    named.type = TFieldType::ftFloat;
    named.value = 2.0;
    TDataPacket packet;
    int position = 0, cursor = 0;
    EXPECT_FALSE(server()->locateRecords(
        "DtsPNmMovto", QStringLiteral("SELECT des_deta, val_tran * 2 AS doble FROM nm_movto"), none,
        {named}, 0, 4, packet, position, cursor));
    EXPECT_EQ(server()->openCursorCount(), 0);
}

// Locate in a window of a few rows lands where it lands over every row read: near the rows held
// and far from them, missed, by case and by the beginning of a text (characters that patterns
// take for more than themselves among them), over several fields, nulls, numbers and dates,
// from the first, the middle and the last row, with and without changes pending among the
// rows held; and without them the window holds no more rows for it.
TEST_P(Packets, LocateInATinyWindowLandsWhereItDoesOverEveryRowRead)
{
    insertNumbered(90);
    int n = 0;
    for (const char *detail : {"Árbol", "árbol grande", "ÁRBOL", "Ñandú", "straße", "a*b", "a%b",
                               "a_b", "a[b]", "a?b", "a\\b", "Kelvin"}) {
        db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, nit_terc, "
                                "val_tran, des_deta) VALUES (1, '2026-02-1%1 08:00:00', '510506', "
                                "%2, 1, '%3')")
                     .arg(n % 2)
                     .arg(2000 + n)
                     .arg(QString::fromUtf8(detail)));
        ++n;
    }
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY fec_proc, des_deta");
    const struct {
        const char *name;
        const char *fields;
        QVariant values;
        TLocateOptions options;
    } cases[] = {
        {"near", "des_deta", QStringLiteral("fila 02"), 0},
        {"far", "des_deta", QStringLiteral("fila 87"), 0},
        {"missed", "des_deta", QStringLiteral("fila 870"), 0},
        {"case", "des_deta", QStringLiteral("FILA 45"), loCaseInsensitive},
        {"case_is_kept", "des_deta", QStringLiteral("FILA 45"), 0},
        {"accents_by_case", "des_deta", QStringLiteral("árbol"), loCaseInsensitive},
        {"beginning", "des_deta", QStringLiteral("fila 6"), loPartialKey},
        {"beginning_by_case", "des_deta", QStringLiteral("ÁRBOL G"),
         loCaseInsensitive | loPartialKey},
        {"eszett_is_no_double_s", "des_deta", QStringLiteral("STRASSE"), loCaseInsensitive},
        {"eszett_by_case", "des_deta", QStringLiteral("STRAßE"), loCaseInsensitive},
        {"kelvin_sign_folds_to_k", "des_deta", QString::fromUtf8("\u212Aelvin"), loCaseInsensitive},
        {"enye", "des_deta", QStringLiteral("ñANDÚ"), loCaseInsensitive},
        {"underscore", "des_deta", QStringLiteral("a_"), loPartialKey},
        {"percent", "des_deta", QStringLiteral("A%"), loPartialKey | loCaseInsensitive},
        {"star", "des_deta", QStringLiteral("a*"), loPartialKey},
        {"bracket", "des_deta", QStringLiteral("A["), loPartialKey | loCaseInsensitive},
        {"question_mark", "des_deta", QStringLiteral("a?b"), loCaseInsensitive},
        {"backslash", "des_deta", QStringLiteral("a\\b"), loCaseInsensitive},
        {"two_fields", "cod_cuen;val_tran", QVariantList{QStringLiteral("250505"), 3}, 0},
        {"a_null", "fec_proc;cod_cuen", QVariantList{QVariant(), QStringLiteral("250505")}, 0},
        {"a_null_text", "cod_ccos;des_deta", QVariantList{QVariant(), QStringLiteral("fila 8")},
         loPartialKey},
        {"number", "nit_terc", 1085, 0},
        {"number_as_text", "nit_terc", QStringLiteral("1077"), 0},
        {"date", "fec_proc", QDateTime(QDate(2026, 3, 11), QTime(8, 0)), 0},
        {"no_number", "val_tran", QStringLiteral("abc"), 0},
    };
    testsupport::CountingServer counting(server());
    for (const bool pending : {false, true}) {
        for (const int start : {1, 48, 102}) {
            auto whole = open(sql, -1);
            auto window = open(sql, 3, 6, &counting);
            ASSERT_TRUE(window->Windowed());
            for (TDataSet *ds :
                 {static_cast<TDataSet *>(whole.get()), static_cast<TDataSet *>(window.get())}) {
                ds->setRecNo(start);
                if (!pending) continue;
                // An edit that makes a held row match, a delete of one that did, an insert.
                ds->Edit();
                ds->FieldByName("des_deta")->setAsString(QStringLiteral("fila 87"));
                ds->Post();
                ds->setRecNo(start == 1 ? 2 : start - 1);
                ds->Delete();
                ds->Insert();
                ds->FieldByName("cod_empr")->setAsInteger(1);
                ds->FieldByName("cod_cuen")->setAsString(QStringLiteral("250505"));
                ds->FieldByName("nit_terc")->setAsFloat(1077);
                ds->FieldByName("val_tran")->setAsFloat(3);
                ds->FieldByName("des_deta")->setAsString(QStringLiteral("árbol nuevo"));
                ds->Post();
            }
            ASSERT_EQ(details(*window), details(*whole)) << "from " << start;
            for (const auto &c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << " from " << start << (pending ? " with changes" : ""));
                for (TDataSet *ds :
                     {static_cast<TDataSet *>(whole.get()), static_cast<TDataSet *>(window.get())})
                    ds->setRecNo(start);
                const bool found =
                    whole->Locate(QString::fromLatin1(c.fields), c.values, c.options);
                const int sent = counting.rowsSent;
                EXPECT_EQ(window->Locate(QString::fromLatin1(c.fields), c.values, c.options),
                          found);
                // The packet where it lands, and nothing on the way there.
                if (!pending) {
                    EXPECT_LE(counting.rowsSent - sent, 3);
                }
                EXPECT_EQ(window->RecNo(), whole->RecNo());
                EXPECT_EQ(window->FieldByName("des_deta")->AsString(),
                          whole->FieldByName("des_deta")->AsString());
                if (!pending) {
                    EXPECT_LE(window->HeldRecords(), 12);
                }
            }
            EXPECT_EQ(window->ChangeCount(), pending ? 3 : 0);
        }
    }
}

TEST_P(Packets, RowsOtherSessionsChangeBetweenPacketsNeitherComeTwiceNorPushOthersOut)
{
    insertNumbered(10);
    auto ds = open(QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc"), 3);
    ASSERT_EQ(details(*ds), QStringList({"fila 00", "fila 01", "fila 02"}));
    // Meanwhile another session inserts before and after the rows shown, deletes one still to
    // come, and changes one shown and one to come.
    db->exec("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) "
             "VALUES (1, '510506', 1000.5, 1, 'antes')");
    db->exec("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) "
             "VALUES (1, '510506', 1007.5, 1, 'después')");
    db->exec("DELETE FROM nm_movto WHERE des_deta = 'fila 04'");
    db->exec("UPDATE nm_movto SET val_tran = 99 WHERE des_deta IN ('fila 01', 'fila 06')");
    // A row shown that moves further on in the order: its identity survives the update on
    // SQLite (the rowid); on PostgreSQL the identity is the ctid, which an update changes, so
    // there such a row would come again (SqlDriver::rowIdentity).
    if (!db->isPostgres())
        db->exec("UPDATE nm_movto SET nit_terc = 1008.5 WHERE des_deta = 'fila 02'");
    ds->FetchAll();
    EXPECT_EQ(details(*ds), QStringList({"fila 00", "fila 01", "fila 02", "fila 03", "fila 05",
                                         "fila 06", "fila 07", "después", "fila 08", "fila 09"}));
    // What a row already shown holds stays until the user asks for the server's state.
    ds->setRecNo(2);
    EXPECT_EQ(ds->FieldByName("val_tran")->AsFloat(), 1.0 * (7 % 5));
    ds->setRecNo(6);
    EXPECT_EQ(ds->FieldByName("val_tran")->AsFloat(), 99);
    ds->Refresh();
    ds->FetchAll();
    const QStringList now =
        db->isPostgres()
            ? QStringList({"fila 00", "antes", "fila 01", "fila 02", "fila 03", "fila 05",
                           "fila 06", "fila 07", "después", "fila 08", "fila 09"})
            : QStringList({"fila 00", "antes", "fila 01", "fila 03", "fila 05", "fila 06",
                           "fila 07", "después", "fila 08", "fila 02", "fila 09"});
    EXPECT_EQ(details(*ds), now);
}

TEST_P(Packets, BetweenTwoPacketsTheDatabaseHoldsNothingForTheReader)
{
    insertNumbered(12);
    if (!db->isPostgres()) {
        // A rollback-journal file, as any other program makes one: a reader that kept its
        // statement open would hold a shared lock that no writer gets past.
        db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        ASSERT_EQ(db->scalar("PRAGMA journal_mode").toString(), QStringLiteral("delete"));
    }
    auto ds = open(QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc"), 4);
    ASSERT_FALSE(ds->AllRowsFetched()) << "the rows came whole";
    for (int round = 0; round < 2; ++round) {
        const QString insert =
            QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, "
                           "des_deta) VALUES (1, '510506', %1, 1, 'nueva %2')")
                .arg(2000 + round)
                .arg(round);
        if (db->isPostgres()) {
            // No session of this database is in a transaction or a statement, and a lock that
            // any open read would block is granted at once.
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND pid <> pg_backend_pid() AND state <> "
                                 "'idle'")
                          .toInt(),
                      0);
            db->exec(
                QStringLiteral("BEGIN; LOCK TABLE nm_movto IN ACCESS EXCLUSIVE MODE NOWAIT; ") +
                insert + QStringLiteral("; COMMIT"));
        } else {
            QProcess writer;
            writer.start(QStringLiteral(VORLIX_SQLITE_WRITE), {db->params().server, insert});
            ASSERT_TRUE(writer.waitForFinished(10000));
            EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        }
        ds->FetchMore();
    }
    ds->FetchAll();
    EXPECT_EQ(ds->RecordCount(), 14);
    EXPECT_EQ(details(*ds).mid(12), QStringList({"nueva 0", "nueva 1"}));
}

TEST_P(Packets, APacketThatFailsIsAnErrorNeverAShorterList)
{
    insertNumbered(10);
    // A row that the statement cannot read comes while the first packets are shown.
    const QString failing =
        db->isPostgres()
            ? QStringLiteral("CASE WHEN des_deta = 'mala' THEN 1 / (nit_terc - nit_terc) "
                             "ELSE 0 END")
            : QStringLiteral("CASE WHEN des_deta = 'mala' THEN abs(-9223372036854775807 - 1) "
                             "ELSE 0 END");
    auto ds = MovementFixture::movements(&connection);
    ds->setCommandText(
        QStringLiteral("SELECT nm_movto.*, %1 AS y FROM nm_movto ORDER BY nit_terc").arg(failing));
    ds->setPacketRecords(2);
    ds->FetchOnDemand = false;
    ds->Open();
    ASSERT_EQ(ds->FetchMore(), 2);
    db->exec("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, des_deta) "
             "VALUES (1, '510506', 1007.5, 1, 'mala')");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ds->FetchAll();
            FAIL() << ds->RecordCount() << " rows and no error";
        } catch (const EDatabaseError &e) {
            // The database's own error, then that the read is gone: refresh to read again.
            if (attempt == 0)
                EXPECT_TRUE(e.message().contains(db->isPostgres() ? QStringLiteral("22012")
                                                                  : QStringLiteral("overflow")))
                    << e.what();
            else
                EXPECT_EQ(e.message(), msg::cursorGone());
        }
        EXPECT_FALSE(ds->AllRowsFetched());
        EXPECT_EQ(ds->RecordCount(), 4);
    }
}

TEST_P(Packets, ANumberOrADateIsOrderedByTheServerAndTheThirdClickBringsTheQuerysOrderBack)
{
    insertNumbered(23);
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc");
    auto whole = open(sql, -1);
    auto packets = open(sql, 4);
    for (SClientDataSet *ds : {whole.get(), packets.get()})
        ds->setSortFields(QStringLiteral("nit_terc"));
    const auto current = [](TDataSet &ds) { return ds.FieldByName("des_deta")->AsString(); };
    for (const char *name : {"val_tran", "fec_proc"}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(std::string(name) + (order == Qt::AscendingOrder ? " up" : " down"));
            // Read anew: rows all held already would be ordered here.
            packets->Close();
            packets->Open();
            for (SClientDataSet *ds : {whole.get(), packets.get()}) {
                ds->setRecNo(3);
                ds->setClientOrder(ds->FieldByName(name), order);
            }
            EXPECT_EQ(packets->clientOrderField(), packets->FieldByName(name));
            EXPECT_EQ(packets->clientOrder(), order);
            EXPECT_TRUE(packets->ReadsOnlyWhatIsAsked());
            // The server's order starts at its first record (the whole read's stays put).
            EXPECT_EQ(packets->RecNo(), 1);
            whole->First();
            EXPECT_EQ(current(*packets), current(*whole));
            // The rest comes as the grid scrolls to the end.
            TDataSetModel model;
            model.setDataSet(packets.get());
            const int shown = packets->RecordCount();
            if (!packets->AllRowsFetched()) {
                EXPECT_TRUE(model.canFetchMore(QModelIndex()));
                model.fetchMore(QModelIndex());
                EXPECT_GT(packets->RecordCount(), shown);
            }
            packets->FetchAll();
            EXPECT_EQ(details(*packets), details(*whole));
        }
    }
    // Still in that order after a refresh.
    packets->Refresh();
    packets->FetchAll();
    EXPECT_EQ(details(*packets), details(*whole));

    // A record whose amount now sorts after every row read goes to its place among the rest.
    for (SClientDataSet *ds : {whole.get(), packets.get()}) {
        ds->Close();
        ds->Open();
        ds->setClientOrder(ds->FieldByName("val_tran"), Qt::AscendingOrder);
    }
    ASSERT_FALSE(packets->AllRowsFetched());
    packets->setRecNo(2);
    const QString moved = current(*packets);
    packets->Edit();
    packets->FieldByName("val_tran")->setAsFloat(100);
    packets->Post();
    EXPECT_EQ(current(*packets), moved);
    EXPECT_TRUE(packets->AllRowsFetched());
    EXPECT_EQ(packets->RecNo(), packets->RecordCount());
    QStringList expected = details(*whole);
    expected.removeOne(moved);
    expected << moved;
    EXPECT_EQ(details(*packets), expected);
    // Taken back, it is in its old place again, among rows read anew.
    packets->CancelUpdates();
    packets->FetchAll();
    EXPECT_EQ(details(*packets), details(*whole));
    packets->setRecNo(packets->RecordCount());
    packets->Edit();
    packets->FieldByName("val_tran")->setAsFloat(-100);
    packets->Post();
    EXPECT_EQ(packets->RecNo(), 1);
    expected = details(*whole);
    expected.move(expected.size() - 1, 0);
    EXPECT_EQ(details(*packets), expected);
    packets->ApplyUpdates(0);

    // The third click: the query's own order, from the server.
    packets->clearClientOrder();
    EXPECT_EQ(packets->clientOrderField(), nullptr);
    EXPECT_FALSE(packets->ReadsOnlyWhatIsAsked());
    EXPECT_EQ(current(*packets), details(*whole).last());
    packets->FetchAll();
    EXPECT_EQ(details(*packets),
              serverOrder(QStringLiteral("SELECT des_deta FROM nm_movto ORDER BY nit_terc")));
}

TEST_P(Packets, ATextIsOrderedByTheServerAsSpanishReadsIt)
{
    for (const char *text : {"nube", "Árbol", "abeja", "Ñandú", "zorro", "arena", "Zeta", "ñu",
                             "Éxito", "nada", "ala", "érase", "Óscar", "oso"})
        insertMovement("510506", 1, 10, text);
    db->exec("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran) VALUES (1, '510506', "
             "2, 20)");
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY val_tran");
    auto whole = open(sql, -1);
    auto window = open(sql, 3, 6);
    ASSERT_TRUE(window->Windowed());
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "up" : "down");
        whole->setClientOrder(whole->FieldByName("des_deta"), order);
        window->setClientOrder(window->FieldByName("des_deta"), order);
        // The server's order, a packet at a time: nothing read first.
        EXPECT_TRUE(window->ReadsOnlyWhatIsAsked());
        EXPECT_LE(window->HeldRecords(), 6);
        QStringList up = {"",     "abeja", "ala", "Árbol", "arena", "érase", "Éxito", "nada",
                          "nube", "Ñandú", "ñu",  "Óscar", "oso",   "Zeta",  "zorro"};
        if (order == Qt::DescendingOrder) std::reverse(up.begin(), up.end());
        EXPECT_EQ(details(*whole), up) << "the order here";
        QStringList passed;
        for (window->First(); !window->Eof(); window->Next())
            passed << window->FieldByName("des_deta")->AsString();
        EXPECT_EQ(passed, up) << "the server's";
    }
}

TEST_P(Packets, AWindowHoldsNoMoreThanItsSettingWhereverTheCursorAndTheViewsGo)
{
    insertNumbered(90);
    // Nulls first and last, going up and down: the last packet is read by the order reversed.
    // The details break the ties, so that the read whole has the same order on both engines.
    for (const char *sql :
         {"SELECT * FROM NM_MOVTO ORDER BY fec_proc, des_deta",
          "SELECT * FROM NM_MOVTO ORDER BY fec_proc DESC, cod_ccos, des_deta",
          "SELECT * FROM NM_MOVTO WHERE nit_terc > 1010 ORDER BY cod_ccos NULLS FIRST, des_deta"}) {
        SCOPED_TRACE(sql);
        auto whole = open(QString::fromLatin1(sql), -1);
        auto window = open(QString::fromLatin1(sql), 5, 12);
        ASSERT_TRUE(window->Windowed());
        const QStringList expected = details(*whole);
        // The server's count comes apart: until then a view sees the rows read, then hears of
        // the rest at the end; RecordCount waits for it.
        TDataSetModel early;
        early.setDataSet(window.get());
        const int before = early.rowCount();
        int told = 0;
        QObject::connect(&early, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex &, int first, int last) {
                             EXPECT_EQ(first, before);
                             told += last - first + 1;
                         });
        EXPECT_EQ(window->RecordCount(), expected.size());
        EXPECT_TRUE(window->RecordCountKnown());
        EXPECT_EQ(before + told, expected.size());
        const auto current = [&] { return window->FieldByName("des_deta")->AsString(); };

        // The end at once, then a record at a time back to the first and on to the end.
        window->Last();
        EXPECT_EQ(window->RecNo(), expected.size());
        EXPECT_EQ(current(), expected.last());
        EXPECT_LE(window->HeldRecords(), 5);
        QStringList back, forward;
        while (!window->Bof()) {
            back.prepend(current());
            EXPECT_LE(window->HeldRecords(), 12);
            window->Prior();
        }
        EXPECT_EQ(back, expected);
        while (!window->Eof()) {
            forward << current();
            EXPECT_EQ(window->RecNo(), forward.size());
            EXPECT_LE(window->HeldRecords(), 12);
            window->Next();
        }
        EXPECT_EQ(forward, expected);

        // A view shows the rows far from the cursor, from the end up as a scrollbar dragged
        // there would, holding as many more at most.
        TDataSetModel model;
        model.setDataSet(window.get());
        EXPECT_EQ(model.rowCount(), expected.size());
        EXPECT_FALSE(model.canFetchMore(QModelIndex()));
        window->First();
        QStringList shown;
        TField *detail = window->FieldByName("des_deta");
        for (int r = int(expected.size()) - 1; r >= 0; --r) {
            shown.prepend(window->rowValue(r, detail).toString());
            EXPECT_LE(window->HeldRecords(), 24);
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(current(), expected.first());

        // A record number in the middle reads the packet there.
        window->setRecNo(48);
        EXPECT_EQ(current(), expected.at(47));
        EXPECT_LE(window->HeldRecords(), 12);
        EXPECT_FALSE(window->AllRowsFetched());
        // Every row read, as a listing asks: the window ends and holds them all.
        window->FetchAll();
        EXPECT_FALSE(window->Windowed());
        EXPECT_TRUE(window->AllRowsFetched());
        EXPECT_EQ(details(*window), expected);
        EXPECT_EQ(current(), expected.at(47));
    }
}

// The rows next to those a window holds are read by the keys of the held row at that edge, not
// by their place in the order: rows others insert and delete before and after the held ones
// while the user scrolls neither come twice nor go missing, going down past rows let go and
// back up before the first held row.
TEST_P(Packets, RowsOthersInsertAndDeleteAroundAWindowAreShownOnceGoingEitherWay)
{
    insertNumbered(40);
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc");
    auto window = open(sql, 3, 6);
    ASSERT_TRUE(window->Windowed());
    // A view that hears of every row that comes and goes, at the top as at the end.
    TDataSetModel view;
    view.setColumns({QStringLiteral("des_deta")});
    view.setDataSet(window.get());
    int heard = view.rowCount();
    QObject::connect(&view, &QAbstractItemModel::modelReset, [&] { heard = view.rowCount(); });
    QObject::connect(&view, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { heard += last - first + 1; });
    QObject::connect(&view, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { heard -= last - first + 1; });
    const auto current = [&] { return window->FieldByName("des_deta")->AsString(); };
    // A jump into the middle, then up a while: the rows below those kept are let go.
    window->setRecNo(30);
    for (int i = 0; i < 8; ++i)
        window->Prior();
    ASSERT_EQ(current(), QStringLiteral("fila 21"));
    ASSERT_LE(window->HeldRecords(), 6);
    ASSERT_FALSE(window->AllRowsFetched());
    // Another user inserts three rows and deletes one before the held rows (fila 19 to fila
    // 24), and inserts two and deletes two after them, the nearest right at their edges.
    const auto insert = [&](double at, const QString &detail) {
        db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, "
                                "des_deta) VALUES (1, '510506', %1, 1, '%2')")
                     .arg(at)
                     .arg(detail));
    };
    const auto remove = [&](double at) {
        db->exec(QStringLiteral("DELETE FROM nm_movto WHERE nit_terc = %1").arg(at));
    };
    insert(1002.5, QStringLiteral("antes lejos"));
    insert(1010.5, QStringLiteral("antes medio"));
    remove(1018);
    insert(1018.5, QStringLiteral("antes junto"));
    insert(1024.5, QStringLiteral("después junto"));
    remove(1025);
    insert(1036.5, QStringLiteral("después lejos"));
    remove(1038);
    const QStringList fresh =
        serverOrder(QStringLiteral("SELECT des_deta FROM nm_movto ORDER BY nit_terc"));
    ASSERT_EQ(fresh.size(), 42);

    // Down to the end from the record, then back up to the first.
    QStringList down, up;
    while (!window->Eof()) {
        down << current();
        EXPECT_LE(window->HeldRecords(), 6);
        window->Next();
    }
    EXPECT_EQ(down, fresh.mid(fresh.indexOf(QStringLiteral("fila 21"))));
    while (!window->Bof()) {
        up.prepend(current());
        EXPECT_LE(window->HeldRecords(), 6);
        window->Prior();
    }
    EXPECT_EQ(up, fresh);
    // The rows counted are the server's now, and the first is the first record.
    EXPECT_EQ(window->RecNo(), 1);
    EXPECT_EQ(window->RecordCount(), fresh.size());
    EXPECT_EQ(heard, fresh.size());
    QStringList shown;
    for (int r = 0; r < view.rowCount(); ++r)
        shown << view.data(view.index(r, 0), Qt::DisplayRole).toString();
    EXPECT_EQ(shown, fresh);
    window->Last();
    EXPECT_EQ(window->RecNo(), fresh.size());
    EXPECT_EQ(current(), fresh.last());
}

// A row the server took a change of moves in its order (on PostgreSQL its identity changes with
// any update), and so may a row inserted at an edge of the held ones: after an apply the rows
// next to the held ones are read by their place again, never by the keys the edge had before.
TEST_P(Packets, AChangeAppliedAtAWindowsEdgeIsNotReadAgainNextToIt)
{
    insertNumbered(40);
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc");
    const QStringList fresh =
        serverOrder(QStringLiteral("SELECT des_deta FROM nm_movto ORDER BY nit_terc"));
    for (const bool last : {true, false}) {
        SCOPED_TRACE(last ? "the last held row" : "the first held row");
        auto window = open(sql, 3, 6);
        const auto current = [&] { return window->FieldByName("des_deta")->AsString(); };
        // The rows fila 19 to fila 24 held, the cursor on fila 21.
        window->setRecNo(30);
        for (int i = 0; i < 8; ++i)
            window->Prior();
        window->MoveBy(last ? 3 : -2);
        ASSERT_EQ(current(), last ? QStringLiteral("fila 24") : QStringLiteral("fila 19"));
        window->Edit();
        window->FieldByName("val_tran")->setAsFloat(99);
        window->Post();
        window->ApplyUpdates(0);
        QStringList down, up;
        while (!window->Eof()) {
            down << current();
            window->Next();
        }
        EXPECT_EQ(down, fresh.mid(fresh.indexOf(last ? QStringLiteral("fila 24")
                                                     : QStringLiteral("fila 19"))));
        while (!window->Bof()) {
            up.prepend(current());
            window->Prior();
        }
        EXPECT_EQ(up, fresh);
        window->Close();
    }
}

TEST_P(Packets, APassReadsEveryRowInOrderWithThePendingChangesAndHoldsAPacketAtATime)
{
    insertNumbered(90);
    const QString sql = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY fec_proc, des_deta");
    const auto passed = [](TDataSet &ds, int packet, int *read = nullptr) {
        QStringList out;
        RowPass pass(ds, packet);
        TField *detail = ds.FieldByName("des_deta");
        const int held = ds.HeldRecords();
        while (pass.next()) {
            out << pass.value(detail).toString();
            EXPECT_EQ(ds.HeldRecords(), held) << "the pass holds its rows apart";
        }
        EXPECT_EQ(pass.rowsDone(), out.size());
        if (read) *read = pass.rowsRead();
        return out;
    };
    auto whole = open(sql, -1);
    QStringList expected = details(*whole);
    EXPECT_EQ(passed(*whole, 7), expected);

    // A window in the middle of the rows, with changes pending among those it holds: the rows
    // before and after it come from the server, seven at a time, the held ones as they stand.
    auto window = open(sql, 5, 12);
    ASSERT_TRUE(window->Windowed());
    window->setRecNo(48);
    window->Edit();
    window->FieldByName("des_deta")->setAsString(QStringLiteral("cambiada"));
    window->Post();
    expected[47] = QStringLiteral("cambiada");
    window->Next();
    window->Delete();
    expected.removeAt(48);
    int read = 0;
    const int reads = server()->openCursorCount();
    EXPECT_EQ(passed(*window, 7, &read), expected);
    EXPECT_EQ(read, expected.size() - window->HeldRecords() + 2)
        << "and a row at each edge of the held ones, read again to compare";
    EXPECT_EQ(window->ChangeCount(), 2);
    EXPECT_EQ(server()->openCursorCount(), reads) << "a pass leaves no read behind";

    // Another user deletes a row before those held. With changes pending the pass cannot tell
    // where the held rows stand now, and says so rather than write one twice and leave another
    // out; with none pending it reads the server's rows by their keys, whole.
    db->exec(QStringLiteral("DELETE FROM nm_movto WHERE des_deta = '%1'").arg(expected.at(9)));
    try {
        passed(*window, 7);
        ADD_FAILURE() << "a pass over rows that moved";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), msg::rowsMovedDuringPass());
    }
    window->CancelUpdates();
    EXPECT_EQ(
        passed(*window, 7),
        serverOrder(QStringLiteral("SELECT des_deta FROM nm_movto ORDER BY fec_proc, des_deta")));

    // A packet that fails partway is an error, never a shorter pass.
    auto failing = open(QStringLiteral("SELECT nm_movto.*, CAST(1 AS INTEGER) / CASE WHEN "
                                       "des_deta IS NULL THEN 0 ELSE 1 END AS y FROM NM_MOVTO "
                                       "ORDER BY nit_terc"),
                        5, 12);
    ASSERT_EQ(failing->RecordCount(), 89);
    db->exec(QStringLiteral("UPDATE nm_movto SET des_deta = NULL WHERE des_deta = 'fila 80'"));
    if (db->isPostgres()) {
        EXPECT_THROW(passed(*failing, 7), EDatabaseError);
    } else {
        // SQLite divides by zero into a null: the row is read, the pass is whole.
        EXPECT_EQ(passed(*failing, 7).size(), 89);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Packets, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
