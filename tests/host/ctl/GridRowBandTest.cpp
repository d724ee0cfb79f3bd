// The band of rows a grid's view is shown: whatever the model does, the band's rows are the
// model's from its base, no longer than its limit, and every change reaches the view as a
// consistent model change (Qt's model tester watches each step).
#include "host/ctl/GridRowBand.h"

#include <QAbstractItemModelTester>
#include <QStringListModel>
#include <functional>
#include <gtest/gtest.h>

namespace
{

QStringList numbered(int n, const QString &prefix = QStringLiteral("r"))
{
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << prefix + QString::number(i);
    return rows;
}

// The band shows the model's rows from its base, and the numbers of those rows.
::testing::AssertionResult showsTheModel(const GridRowBand &band, const QStringListModel &model)
{
    const int expected = std::min(model.rowCount(), band.limit());
    if (band.rowCount() != expected)
        return ::testing::AssertionFailure()
               << "band of " << band.rowCount() << " rows, expected " << expected;
    if (band.base() < 0 || band.base() + band.rowCount() > model.rowCount())
        return ::testing::AssertionFailure() << "base " << band.base() << " out of the model";
    for (int r = 0; r < band.rowCount(); ++r) {
        const QString shown = band.index(r, 0).data().toString();
        const QString held = model.index(band.base() + r, 0).data().toString();
        if (shown != held)
            return ::testing::AssertionFailure()
                   << "band row " << r << " shows " << shown.toStdString() << ", model has "
                   << held.toStdString();
        if (band.headerData(r, Qt::Vertical, Qt::DisplayRole).toInt() !=
            model.headerData(band.base() + r, Qt::Vertical, Qt::DisplayRole).toInt())
            return ::testing::AssertionFailure() << "band row " << r << " has another number";
    }
    return ::testing::AssertionSuccess();
}

struct Step {
    const char *name;
    int rows;  // in the model first
    int limit; // of the band
    int hold;  // the model's row the band is made to hold first
    std::function<void(QStringListModel &)> change;
    int base; // the band's base after the change
};

class Band : public ::testing::TestWithParam<Step>
{
};

TEST_P(Band, ShowsTheModelsRowsFromItsBaseAfterEveryChange)
{
    const Step &s = GetParam();
    QStringListModel model(numbered(s.rows));
    GridRowBand band(&model);
    QAbstractItemModelTester tester(&band, QAbstractItemModelTester::FailureReportingMode::Fatal);
    band.setLimit(s.limit);
    band.holdRows(s.hold, s.hold);
    ASSERT_TRUE(showsTheModel(band, model));
    s.change(model);
    EXPECT_TRUE(showsTheModel(band, model));
    EXPECT_EQ(band.base(), s.base);
}

const auto insertAt = [](int at, int count) {
    return [=](QStringListModel &m) {
        m.insertRows(at, count);
        for (int i = 0; i < count; ++i)
            m.setData(m.index(at + i, 0), QStringLiteral("new%1").arg(i));
    };
};
const auto removeAt = [](int at, int count) {
    return [=](QStringListModel &m) { m.removeRows(at, count); };
};
const auto moveRow = [](int from, int to) {
    return [=](QStringListModel &m) { m.moveRows(QModelIndex(), from, 1, QModelIndex(), to); };
};

// A band of 10 over 100 rows held at row 50 starts at 46; held at 95, at 90 (the last ten).
INSTANTIATE_TEST_SUITE_P(
    GridRowBand, Band,
    ::testing::Values(
        Step{"short_model_shown_whole_grows_with_it", 5, 10, 0, insertAt(5, 3), 0},
        Step{"short_model_grows_past_the_limit", 8, 10, 0, insertAt(8, 30), 0},
        Step{"rows_before_the_band_move_its_base", 100, 10, 50, insertAt(3, 4), 50},
        Step{"rows_inside_the_band_push_its_last_out", 100, 10, 50, insertAt(47, 2), 46},
        Step{"rows_inside_the_band_past_its_end", 100, 10, 50, insertAt(52, 20), 46},
        Step{"rows_after_the_band_leave_it_alone", 100, 10, 50, insertAt(80, 5), 46},
        Step{"removed_before_the_band", 100, 10, 50, removeAt(0, 5), 41},
        Step{"removed_inside_refilled_from_after", 100, 10, 50, removeAt(46, 3), 46},
        Step{"removed_across_its_start", 100, 10, 50, removeAt(40, 8), 40},
        Step{"removed_at_the_models_end_refilled_before", 100, 10, 95, removeAt(95, 4), 86},
        Step{"model_shrinks_below_the_limit", 100, 10, 95, removeAt(0, 95), 0},
        Step{"moved_inside_the_band", 100, 10, 50, moveRow(46, 52), 46},
        Step{"moved_into_the_band_from_before", 100, 10, 50, moveRow(3, 48), 46},
        Step{"moved_out_of_the_band", 100, 10, 50, moveRow(48, 90), 46},
        Step{"a_new_list", 100, 10, 50,
             [](QStringListModel &m) { m.setStringList(numbered(300, QStringLiteral("n"))); }, 0}),
    [](const ::testing::TestParamInfo<Step> &info) { return std::string(info.param.name); });

TEST(GridRowBand, MovingKeepsTheViewsIndexesOnTheirRowsOrDropsThem)
{
    QStringListModel model(numbered(1000));
    GridRowBand band(&model);
    band.setLimit(100);
    QPersistentModelIndex kept = band.index(60, 0);   // row 60 of the model
    QPersistentModelIndex dropped = band.index(5, 0); // row 5
    band.moveTo(30);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 30);
    EXPECT_EQ(kept.data().toString(), QStringLiteral("r60"));
    EXPECT_FALSE(dropped.isValid());
    // Held already: the band stays; far: it centres on the rows asked for.
    EXPECT_FALSE(band.holdRows(40, 120));
    EXPECT_TRUE(band.holdRows(700, 709));
    EXPECT_EQ(band.base(), 655);
    EXPECT_TRUE(band.holdRows(995, 2000));
    EXPECT_EQ(band.base(), 900);
    EXPECT_TRUE(showsTheModel(band, model));
}

} // namespace
