// The debit and credit rule is one: the sums made here from the rows and those the server makes
// with its select list agree to the cent, on both engines, whatever the amounts and natures.
#include "data/MovementTotals.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>

namespace
{

class Totals : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(Totals, TheSumsHereAndTheServersAgreeToTheCent)
{
    // Half cents, negative amounts, a nature in lower case or none.
    db->script(QStringLiteral(
        "INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, nat_tran) VALUES "
        "(1, '510506', 901, 0.005, 'D'), (1, '510506', 902, -3.335, 'C'), "
        "(1, '510506', 903, 1234567.125, 'd'), (1, '510506', 904, 10.10, NULL), "
        "(1, '510506', 906, 99999999.99, 'C')"));
    MovementTotals here;
    QSqlQuery rows(db->direct());
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT nat_tran, val_tran FROM nm_movto WHERE cod_empr = 1")));
    int count = 0;
    while (rows.next()) {
        here.add(rows.value(0), rows.value(1));
        ++count;
    }
    ASSERT_GT(count, 6);
    QSqlQuery sums(db->direct());
    ASSERT_TRUE(sums.exec(QStringLiteral("SELECT %1 FROM nm_movto WHERE cod_empr = 1")
                              .arg(MovementTotals::selectList())));
    ASSERT_TRUE(sums.next());
    const MovementTotals server =
        MovementTotals::fromServer({sums.value(0), sums.value(1), sums.value(2)});
    EXPECT_EQ(here.debit, server.debit);
    EXPECT_EQ(here.credit, server.credit);
    EXPECT_EQ(here.unsignedCents, server.unsignedCents);
    EXPECT_NE(here.unsignedCents, 0) << "'d' and no nature are neither debits nor credits";

    // A post moves the sums by the row's values before and after.
    MovementTotals moved = here;
    moved.add(QStringLiteral("D"), 100.25, -1);
    moved.add(QStringLiteral("C"), 100.25, +1);
    EXPECT_EQ(moved.debit, here.debit - 10025);
    EXPECT_EQ(moved.credit, here.credit + 10025);
    EXPECT_TRUE(moved.text().startsWith(QStringLiteral("Débitos ")));
}

INSTANTIATE_TEST_SUITE_P(Engines, Totals, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
