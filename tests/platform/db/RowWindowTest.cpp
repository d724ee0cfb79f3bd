/*
 * Runs a row window against a sorted in-memory server that numbers can be slipped into or taken
 * out of between reads, and checks which rows end up held, where they begin, the total counted and
 * the exact reads sent. Held plays the owner of the rows: it asks the window what to read, hands
 * the result back so the window can move its edges and count, and keeps its own list in step. The
 * server logs the requests, and the table cases compare one text built from all of this. A
 * separate test covers rows fetched away from the held ones.
 */
#include "platform/db/RowWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vxl;

namespace
{

// The server's rows as a sorted list of numbers, each its own key; what each read asked for is
// logged. Without keys the rows come as a reader that gives none would send them.
class VectorReader : public RowWindow::Reader
{
public:
    // Must stay in ascending order, because the keyed reads find their place by binary search. The
    // cases insert and erase directly here to act as other users.
    std::vector<double> rows;
    bool keyed = true;
    QStringList log;

    RowWindow::Rows readAt(int offset, int count, bool continues) override
    {
        log << QStringLiteral("at %1+%2").arg(offset).arg(count);
        return take(offset, count, continues);
    }
    RowWindow::Rows readNext(int count) override
    {
        // Goes on by value after the last row read, not by position, so rows inserted or erased
        // earlier in the list neither repeat nor skip one. After 18 to 21 it starts at 22.
        log << QStringLiteral("next %1").arg(count);
        const auto it = std::upper_bound(rows.begin(), rows.end(), m_last);
        return take(int(it - rows.begin()), count, true);
    }
    RowWindow::Rows readLast(int count) override
    {
        log << QStringLiteral("last %1").arg(count);
        const int from = std::max(0, int(rows.size()) - count);
        // False leaves the place of the running read alone, as in readBefore: these rows do not
        // lie after the ones read before.
        return take(from, int(rows.size()) - from, false);
    }
    RowWindow::Rows readAfter(const QVector<QVariant> &keys, int count) override
    {
        log << QStringLiteral("after %1").arg(keys.value(0).toDouble());
        // The first row greater than the key, so the key's own row is left out and need not exist
        // any more.
        const auto it = std::upper_bound(rows.begin(), rows.end(), keys.value(0).toDouble());
        return take(int(it - rows.begin()), count, true);
    }
    RowWindow::Rows readBefore(const QVector<QVariant> &keys, int count) override
    {
        log << QStringLiteral("before %1").arg(keys.value(0).toDouble());
        // The first row not less than the key marks the end, so the read takes the count rows
        // right above it, or fewer near the top. Before 4 with rows 0 to 7 and a count of 3 gives
        // 1, 2 and 3.
        const int end = int(std::lower_bound(rows.begin(), rows.end(), keys.value(0).toDouble()) -
                            rows.begin());
        const int from = std::max(0, end - count);
        return take(from, end - from, false);
    }
    void stop() override { m_reading = false; }

private:
    RowWindow::Rows take(int from, int count, bool continues)
    {
        RowWindow::Rows out;
        // Clipped to the rows there are, so a request past the end returns fewer rows or none: 4
        // rows from 38 give 38 and 39, with eof set.
        const int end = std::min(int(rows.size()), from + count);
        for (int i = std::max(from, 0); i < end; ++i) {
            RecordPtr r = DataRecord::make();
            r->values = {rows[size_t(i)]};
            // Without keys the records leave this empty, which makes the window fall back on
            // offsets for reads next to the held rows.
            if (keyed) r->keys = QVector<QVariant>{rows[size_t(i)]};
            out.records.push_back(r);
        }
        out.eof = end >= int(rows.size());
        // An empty read keeps the earlier place, since there is no last record to take it from.
        if (continues && !out.records.empty()) {
            m_last = out.records.back()->values[0].toDouble();
            m_reading = !out.eof;
        }
        return out;
    }
    double m_last = -1;
    bool m_reading = false;
};

// The dataset's part of the work, as TDataSet does it: the held rows themselves, and the count
// told by each read.
struct Held {
    RowWindow window;
    VectorReader server;
    std::vector<RecordPtr> rows;

    Held(int serverRows, int packet, int maxRecords)
    {
        for (int i = 0; i < serverRows; ++i)
            server.rows.push_back(i);
        window.setPacket(packet);
        window.setMaxRecords(maxRecords);
        // Open: the first packet, then the count apart.
        RowWindow::Rows first = server.readAt(0, packet, true);
        rows = first.records;
        // The second argument says whether the server has more to send after this packet.
        window.begin(rows, !first.eof);
        window.open();
        window.setServerCount(serverRows);
        // The opening read is dropped from the log, so a case lists just the reads its own steps
        // cause.
        server.log.clear();
    }
    void jump(int row, bool toEnd = false)
    {
        // The held rows are replaced, not extended, and the count is the one the jump brings back.
        RowWindow::Jump j = window.jump(server, row, toEnd);
        rows = std::move(j.records);
        window.setServerCount(j.count);
    }
    void readOn(int count)
    {
        RowWindow::Rows more = window.readOn(server, count);
        // How far the new rows reach past the count so far. With 38 held, 4 read and 40 counted it
        // is 2, and the count grows to 42 before the window takes the rows in.
        const int beyond = window.heldTo() + int(more.records.size()) - window.serverCount();
        if (beyond > 0) window.setServerCount(window.serverCount() + beyond);
        window.appended(more.records);
        rows.insert(rows.end(), more.records.begin(), more.records.end());
        // At the end of the rows the count is known exactly, so it is set to where the held ones
        // stop, which may also lower it. This has to follow appended(), which moves that edge.
        if (more.eof) window.setServerCount(window.heldTo());
    }
    int prepend(int from)
    {
        // The shift is how many more rows, or fewer when negative, lie before the held ones than
        // were counted. The caller needs it to correct row numbers it kept.
        RowWindow::Prepend read = window.readBefore(server, from);
        window.prepended(read);
        rows.insert(rows.begin(), read.records.begin(), read.records.end());
        return read.shift;
    }
    void trim(int cursor)
    {
        const RowWindow::Trim t = window.trimFor(int(rows.size()), cursor);
        // The kept rows are copied out first because trimmed() is given the rows that remain,
        // along with how many went at either end.
        std::vector<RecordPtr> kept(rows.begin() + t.front, rows.end() - t.back);
        window.trimmed(t, kept);
        rows = kept;
    }
    // The rows of the order as the dataset counts them, the held ones marked, then the reads.
    QString state() const
    {
        QStringList held;
        for (const RecordPtr &r : rows)
            held << QString::number(r->values[0].toDouble());
        return QStringLiteral("base %1 [%2] of %3 | %4")
            .arg(window.base())
            .arg(held.join(u' '))
            .arg(window.records(int(rows.size())))
            .arg(server.log.join(QStringLiteral(", ")));
    }
};

// The steps run on a freshly opened window holding rows 0 to 3, and the state is the full text
// expected afterwards, reads included. A read too many or of another size therefore fails the case
// even when the rows are right.
struct Case {
    const char *name;
    std::function<void(Held &)> steps;
    const char *state;
};

// 40 rows 0..39 on the server, packets of 4, a window of 8.
const Case cases[] = {
    {"a jump reads the packet around the row and the rows after it go on",
     [](Held &h) {
         h.jump(20);
         h.readOn(4);
     },
     "base 18 [18 19 20 21 22 23 24 25] of 40 | at 18+4, next 4"},
    {"the end comes by the order reversed", [](Held &h) { h.jump(39, true); },
     "base 36 [36 37 38 39] of 40 | last 4"},
    {"a trim keeps the rows around the cursor and reads on after the last by its keys",
     [](Held &h) {
         h.readOn(12);
         h.trim(3);
         // Another user inserts a row right after those kept and deletes the next.
         h.server.rows.insert(h.server.rows.begin() + 8, 7.5);
         h.server.rows.erase(h.server.rows.begin() + 9);
         h.readOn(4);
     },
     "base 0 [0 1 2 3 4 5 6 7 7.5 9 10 11] of 40 | next 12, after 7"},
    {"a trim at the far end lets the first rows go",
     [](Held &h) {
         h.readOn(12);
         h.trim(14);
     },
     "base 8 [8 9 10 11 12 13 14 15] of 40 | next 12"},
    {"rows before the first held one are read by its keys, whatever moved before it",
     [](Held &h) {
         h.jump(20);
         h.server.rows.erase(h.server.rows.begin() + 17);
         h.server.rows.insert(h.server.rows.begin() + 17, 16.5);
         EXPECT_EQ(h.prepend(14), 0);
     },
     "base 14 [14 15 16 16.5 18 19 20 21] of 40 | at 18+4, before 18"},
    {"rows others put before the held ones come at the top",
     [](Held &h) {
         h.jump(6);
         h.server.rows.insert(h.server.rows.begin() + 2, 1.5);
         h.server.rows.insert(h.server.rows.begin() + 1, 0.5);
         EXPECT_EQ(h.prepend(0), 2);
     },
     "base 0 [0 0.5 1 1.5 2 3 4 5 6 7] of 42 | at 4+4, before 4"},
    {"rows others took before the held ones go at the top",
     [](Held &h) {
         h.jump(6);
         h.server.rows.erase(h.server.rows.begin() + 1, h.server.rows.begin() + 3);
         EXPECT_EQ(h.prepend(2), -2);
     },
     "base 0 [0 3 4 5 6 7] of 38 | at 4+4, before 4"},
    {"more rows before the held ones than counted leave one counted above",
     [](Held &h) {
         h.jump(6);
         for (double at : {3.5, 3.4, 3.3, 3.2, 3.1})
             h.server.rows.insert(h.server.rows.begin() + 4, at);
         EXPECT_EQ(h.prepend(0), 4);
         EXPECT_EQ(h.prepend(0), 1);
     },
     "base 0 [0 1 2 3 3.1 3.2 3.3 3.4 3.5 4 5 6 7] of 45 | at 4+4, before 4, before 2"},
    {"without keys the rows next to the held ones are read by their offset",
     [](Held &h) {
         h.server.keyed = false;
         h.jump(20);
         h.prepend(16);
         h.readOn(4);
         h.trim(2);
         h.readOn(4);
     },
     "base 16 [16 17 18 19 20 21 22 23 24 25 26 27] of 40 | at 18+4, at 16+2, next 4, at 24+4"},
    {"the inserts and deletes pending count among the held rows until the server takes them",
     [](Held &h) {
         h.jump(20);
         RecordPtr typed = DataRecord::make();
         typed->values = {20.5};
         h.rows.insert(h.rows.begin() + 3, typed);
         h.rows.insert(h.rows.begin() + 3, typed);
         h.rows.erase(h.rows.begin());
         EXPECT_EQ(h.window.records(int(h.rows.size())), 41);
         // A row away after the held ones is the server's row past those they cover.
         EXPECT_EQ(h.window.away(h.server, 24, int(h.rows.size()))->values[0].toDouble(), 23);
         h.server.rows.insert(h.server.rows.begin() + 21, 20.5);
         h.server.rows.insert(h.server.rows.begin() + 21, 20.5);
         h.server.rows.erase(h.server.rows.begin() + 18);
         // The edges' keys no longer say where the held rows begin: by offset.
         h.window.applied(int(h.rows.size()), false);
         h.prepend(16);
     },
     "base 16 [16 17 19 20 20.5 20.5 21] of 41 | at 18+4, at 22+4, at 16+2"},
};

class RowWindowCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(RowWindowCases, HoldsTheRowsItReadAndCountsTheServers)
{
    // Here a jump to 20 reads 18 to 21, the packet beginning half its size before the row. Sixteen
    // held rows are trimmed to eight. In the case that counts one above, seven rows come where
    // four were counted: the count goes up by 4 and the base is 4 + 4 - 7 = 1, so a second read is
    // needed for the top.
    Held h(40, 4, 8);
    GetParam().steps(h);
    EXPECT_EQ(h.state(), QString::fromUtf8(GetParam().state));
}

INSTANTIATE_TEST_SUITE_P(Window, RowWindowCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The packets views show away from the held rows: the one used last stays, those used longest
// ago go once they hold more than the window, and the last packet comes by the order reversed.
TEST(RowWindow, ViewPacketsKeepTheOnesUsedLastWithinTheWindowsSize)
{
    Held h(40, 4, 8);
    const auto at = [&](int row) {
        DataRecord *r = h.window.away(h.server, row, int(h.rows.size()));
        // A row that does not exist gives no record. It is told as -1, a value no server row has.
        return r ? r->values[0].toDouble() : -1.0;
    };
    EXPECT_EQ(at(20), 20);
    EXPECT_EQ(at(30), 30);
    // Served from the packet 19 to 22 without a read, which also makes that packet the one used
    // last.
    EXPECT_EQ(at(21), 21);
    EXPECT_EQ(at(10), 10);
    // Three packets of 4 would be 12 rows, over the window of 8, so the one from 29 went: 21 had
    // just been read from the one at 19.
    EXPECT_EQ(h.window.awayHeld(), 8);
    EXPECT_EQ(at(22), 22);
    // Row 31 was in the packet that went, so it is read again, now as 30 to 33, and the packet
    // from 9 gives way.
    EXPECT_EQ(at(31), 31);
    // The packet would run from 37 past the end, so the 3 rows left are asked for from the end.
    EXPECT_EQ(at(38), 38);
    EXPECT_EQ(at(40), -1);
    EXPECT_LE(h.window.awayHeld(), 8);
    EXPECT_EQ(h.server.log.join(QStringLiteral(", ")).toStdString(),
              "at 19+4, at 29+4, at 9+4, at 30+4, last 3");
}

} // namespace
