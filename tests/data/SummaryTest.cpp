// The "Resumen" of a movement query on both engines: the server's groups of the query's own rows,
// bound as the query is, with the status line's grand total, and a group narrowing the query.
#include "data/DNmMovtoSummary.h"
#include "host/ctl/Vdbqbe.h"
#include "tests/appserver/MovementFixture.h"

namespace
{

using MovementSummary::Group;
using MovementSummary::Key;

// Seeds eight movements, opens a dataset on them through the query-by-example component and checks
// the server's groups against amounts worked out by hand in cents. The company goes in as a fixed
// condition and the detail as a bound one, so six of the eight rows count. One test compares the
// groups with the status line's sums; the other hands a group back to the query and counts the
// rows left. The query has to be run before the groups are asked for, as they are made from the
// dataset's current query.
class Summary : public ConnectedMovementFixture
{
protected:
    void SetUp() override
    {
        ConnectedMovementFixture::SetUp();
        // A skip in the base's SetUp returns from that function alone, so without this check the
        // lines below would go on to use a database that was not made.
        if (IsSkipped()) return;
        db->script(QStringLiteral(
            "INSERT INTO gn_ccost (cod_empr, cod_ccos, nom_ccos) VALUES (1, 200, 'Planta');"
            "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Otra');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (2, '510506', 'Sueldos');"));
        // Account, cost centre, nature, amount, detail; company 2's row and the row the query's
        // bound text leaves out must not count.
        const struct {
            int company;
            // The centre goes into the statement without quotes, so the text NULL becomes a real
            // SQL null, while account and nature are quoted.
            const char *account, *centre, *nature;
            double amount;
            const char *detail;
        } rows[] = {
            {1, "510506", "100", "D", 1000.10, "nómina"}, {1, "510506", "100", "C", 200.05, "nómina"},
            {1, "510506", "200", "D", 300, "nómina"},     {1, "510506", "NULL", "D", 7, "nómina"},
            {1, "250505", "100", "C", 1107.05, "nómina"}, {1, "250505", "100", "X", 5, "nómina"},
            {1, "250505", "200", "D", 999, "otra"},       {2, "510506", "NULL", "D", 50, "nómina"},
        };
        // A centre starting with 2 dates its row 2 March; the others, NULL included, fall on 1
        // March. The grouping by day therefore has two groups to find.
        for (const auto &r : rows)
            db->exec(QStringLiteral("INSERT INTO nm_movto (cod_empr, fec_proc, cod_cuen, "
                                    "cod_ccos, nit_terc, val_tran, nat_tran, des_deta) VALUES (%1, "
                                    "'2026-03-0%2 10:00:00', '%3', %4, 1, %5, '%6', '%7')")
                         .arg(r.company)
                         .arg(r.centre[0] == '2' ? 2 : 1)
                         .arg(QString::fromLatin1(r.account), QString::fromLatin1(r.centre))
                         .arg(r.amount, 0, 'f', 2)
                         .arg(QString::fromLatin1(r.nature), QString::fromUtf8(r.detail)));
        ds = movements();
        ds->addField("nat_tran", vxl::TFieldType::ftString, 1);
        qbe.SetDataset(ds.get());
        qbe.setFixedConditions({{QStringLiteral("cod_empr"), QStringLiteral("="), 1}});
        qbe.addCondition(QStringLiteral("des_deta"), QStringLiteral("="), QStringLiteral("nómina"));
        qbe.Ejecutar();
    }
    // Declared before qbe, which is given its address, so that qbe is destroyed first.
    std::unique_ptr<SClientDataSet> ds;
    TVSDBQbe qbe;
};

TEST_P(Summary, GroupsTheQueryRowsOnTheServerWithTheStatusLinesTotal)
{
    const QVector<Group> accounts = MovementSummary::compute(*ds, {Key::Account});
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].keys, (QVector<QVariant>{QStringLiteral("250505")}));
    EXPECT_EQ(accounts[0].debit, 0);
    EXPECT_EQ(accounts[0].credit, 110705);
    // The 5.00 of nature X is neither debit nor credit. The 999 debit of this account has another
    // detail, which is why its debit is 0.
    EXPECT_EQ(accounts[0].other, 500);
    EXPECT_EQ(accounts[1].debit, 100010 + 30000 + 700);
    EXPECT_EQ(accounts[1].credit, 20005);
    EXPECT_EQ(accounts[1].difference(), 110705);

    // The grand total is the status line's: the same rule over the same bound rows.
    const Group total = MovementSummary::total(accounts);
    const QVector<QVariant> status = ds->aggregate(MovementSummary::totalsSelectList());
    EXPECT_EQ(total.debit, std::llround(status.value(0).toDouble()));
    EXPECT_EQ(total.credit, std::llround(status.value(1).toDouble()));
    EXPECT_EQ(total.other, std::llround(status.value(2).toDouble()));
    // Debits are 1000.10 + 300 + 7 = 1307.10 and credits 200.05 + 1107.05 = 1307.10; the 5.00 of
    // other nature takes no part in the difference.
    EXPECT_EQ(total.difference(), 0);

    // Two levels, a row without a cost centre a group of its own.
    const QVector<Group> byCentre = MovementSummary::compute(*ds, {Key::Account, Key::CostCentre});
    QStringList seen;
    for (const Group &g : byCentre)
        seen << QStringLiteral("%1/%2:%3").arg(g.keys[0].toString(),
                                                vxl::isNullValue(g.keys[1]) ? QStringLiteral("-")
                                                                            : g.keys[1].toString())
                    .arg(g.difference());
    // The group without a centre comes before centre 100 on both engines, although PostgreSQL by
    // default sorts nulls last. 510506/100 is 100010 - 20005 = 80005.
    EXPECT_EQ(seen, (QStringList{"250505/100:-110705", "510506/-:700", "510506/100:80005",
                                 "510506/200:30000"}));
    const QVector<Group> days = MovementSummary::compute(*ds, {Key::Day});
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].keys[0].toString(), QStringLiteral("2026-03-01"));
    EXPECT_EQ(days[1].keys[0].toString(), QStringLiteral("2026-03-02"));
    EXPECT_THROW(MovementSummary::compute(*ds, {Key::Day, Key::Day}), vxl::Exception);
}

TEST_P(Summary, AGroupNarrowsTheQueryToItsRows)
{
    const QVector<Key> levels{Key::Account, Key::CostCentre};
    const QVector<Group> groups = MovementSummary::compute(*ds, levels);
    ASSERT_EQ(groups.size(), 4);
    MovementSummary::narrow(qbe, levels, groups[1]); // 510506 without a cost centre
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("val_tran")->AsFloat(), 7.0);
    // Narrowed again by day, from the narrowed query.
    const QVector<Group> days = MovementSummary::compute(*ds, {Key::Day});
    ASSERT_EQ(days.size(), 1);
    MovementSummary::narrow(qbe, {Key::Day}, days[0]);
    // The day is added to the earlier narrowing. Had it replaced it, the five rows of 1 March
    // would be back.
    EXPECT_EQ(ds->RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Summary, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
