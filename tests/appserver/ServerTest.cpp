// The application server on both engines, reached the way the module reaches it: a connection
// component found in the server registry and client datasets on its providers.
#include "MovementFixture.h"
#include "platform/sql/RemoteDataModule.h"
#include "platform/remote/SDCOMConnection.h"
#include "platform/sql/SqlCursor.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/rtl/RtlConsts.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>

using namespace vxl;

namespace
{

// The class adds nothing of its own. It gives the TEST_P cases below their own suite name, which
// INSTANTIATE_TEST_SUITE_P at the end of the file binds to the engines. The cases share the db and
// connection set up for them, so a test that needs a different server puts its own in front of
// that connection.
class Server : public ConnectedMovementFixture
{
};

TEST_P(Server, IsFoundByEveryIdentityAndAnUnknownOneIsNamed)
{
    // The GUIDs go through setServerName just as the names do, so one property must resolve all
    // four identities. Each round has a connection of its own; one left open from the round before
    // would make the next check pass without a lookup.
    for (const char *id : {VNmMovto::kServerGUID, VNmMovto::kServerName, VNmMovto::kServerGUIDNet,
                           VNmMovto::kServerNameNet}) {
        SDCOMConnection c;
        c.setServerName(QString::fromLatin1(id));
        c.setConnectionParams(db->params());
        EXPECT_NO_THROW(c.Open()) << id;
        EXPECT_TRUE(c.Connected());
    }
    SDCOMConnection c;
    c.setServerGUID(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // FAIL() returns from the test at once, so it is reached only if Open threw nothing. The same
    // pattern is used wherever the message of an exception matters; EXPECT_THROW would check the
    // type alone.
    try {
        c.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("El servidor de aplicaciones "
                                 "'{00000000-0000-0000-0000-000000000000}' no está registrado."));
    }
}

// One text holds two parameters, line breaks and mixed case, and is run with ordinary and with
// awkward values. The same dataset is closed, given a new value and reopened, so that values are
// seen to be bound afresh at each Open, both when rows are read whole and when they come in
// packets.
TEST_P(Server, ParamsAreBoundByNameNeverPastedIntoTheText)
{
    SClientDataSet ds(nullptr, QStringLiteral("QryCuentas"));
    ds.setRemoteServer(&connection);
    ds.setProviderName(QStringLiteral("DtsPCuentas"));
    ds.setCommandText(QStringLiteral("select cod_cuen, nom_cuen\r\nfrom nm_ctaco\r\nwhere cod_empr "
                                     "= :CODEMPR and\r\n           cod_cuen = :cod_cuen\r\n"));
    ds.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"), TParamType::ptInput);
    ds.Params().CreateParam(TFieldType::ftString, QStringLiteral("cod_cuen"), TParamType::ptInput);
    ds.ParamByName("CODEMPR").setAsSmallInt(1);
    ds.ParamByName("cod_cuen").setAsString("510506");
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("NOM_CUEN")->AsString(), QStringLiteral("Sueldos"));
    // No field was declared for this dataset, so the type and the width are the ones it worked out
    // when it opened. Field names are found whatever their case: NOM_CUEN above finds nom_cuen.
    EXPECT_EQ(ds.FieldByName("cod_cuen")->DataType(), TFieldType::ftString);
    EXPECT_EQ(ds.FieldByName("cod_cuen")->Size(), 16);
    // Read whole and in packets (a statement of its own, and on PostgreSQL one that streams).
    if (!db->isPostgres()) db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // Once the doubled quote and the C++ escape are undone, the stored code is a'b\?--. It joins a
    // quote, a backslash, the driver's positional placeholder and a comment mark in one value. It
    // is also the third account in the table, which the row counts further down rely on.
    db->exec(QStringLiteral("INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) "
                            "VALUES (1, 'a''b\\?--', 'Comillas')"));
    for (const int packet : {-1, 1}) {
        ds.setPacketRecords(packet);
        // Each value would change the statement if it were pasted in: the first would match every
        // row, the second would empty the table, the third is the name of the other parameter, and
        // the last tries to escape its closing quote. Bound, each is just an account code that
        // nobody has.
        for (const char *hostile :
             {"' OR '1'='1", "510506'; DELETE FROM nm_ctaco; --", ":CODEMPR", "a\\' OR 1=1 --"}) {
            ds.Close();
            ds.ParamByName("cod_cuen").setAsString(QString::fromLatin1(hostile));
            ds.Open();
            EXPECT_TRUE(ds.IsEmpty()) << hostile << " packet " << packet;
        }
        ds.Close();
        // The counterpart of the values above: the same characters, when they really are in the
        // table, must find exactly their own row. An empty result alone could also come from
        // values damaged on the way.
        ds.ParamByName("cod_cuen").setAsString(QStringLiteral("a'b\\?--"));
        ds.Open();
        EXPECT_EQ(ds.FieldByName("nom_cuen")->AsString(), QStringLiteral("Comillas"));
        EXPECT_EQ(ds.RecordCount(), 1) << "packet " << packet;
    }
    // Two accounts were there to begin with and one was inserted above. The DELETE carried by one
    // of the values would have left none.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_ctaco").toInt(), 3);

    // A value keeps its meaning wherever it stands: after a minus, against a text column.
    const struct {
        // Each condition is put into the WHERE clause as it stands, and only :v is bound. Worked
        // through: 0 - (-5) is 5, and 2.5 - (-1.25) is 3.75, which is more than 3, so both hold
        // for all three accounts. The number 510506 must match the text code '510506' once, and a
        // comparison with null holds for no row.
        const char *condition;
        TFieldType type;
        QVariant value;
        int rows;
    } cases[] = {
        {"0 - :v = 5", TFieldType::ftInteger, -5, 3},
        {"cod_cuen = :v", TFieldType::ftInteger, 510506, 1},
        {"nom_cuen = :v", TFieldType::ftString, QVariant(), 0},
        {"2.5 - :v > 3", TFieldType::ftFloat, -1.25, 3},
    };
    for (const auto &c : cases) {
        SClientDataSet q(nullptr, QStringLiteral("QryCuentas"));
        q.setRemoteServer(&connection);
        q.setProviderName(QStringLiteral("DtsPCuentas"));
        q.setCommandText(
            QStringLiteral("select cod_cuen from nm_ctaco where %1\r\norder by cod_cuen")
                .arg(QLatin1String(c.condition)));
        q.Params().CreateParam(c.type, QStringLiteral("v"), TParamType::ptInput).setValue(c.value);
        for (const int packet : {-1, 1}) {
            q.Close();
            q.setPacketRecords(packet);
            // With a packet of 1, Open brings only the first row and RecordCount counts the rows
            // held so far. FetchAll is needed before the count can be compared with the whole
            // result.
            q.FetchOnDemand = false;
            q.Open();
            q.FetchAll();
            EXPECT_EQ(q.RecordCount(), c.rows) << c.condition << " packet " << packet;
        }
    }
}

TEST_P(Server, ASqlErrorNamesTheProviderAndCarriesTheDatabaseMessage)
{
    SClientDataSet ds(nullptr, QStringLiteral("CdsTemporal"));
    ds.setRemoteServer(&connection);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(QStringLiteral("select * from tabla_que_no_existe"));
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error en el proveedor DtsPTemporal: ")))
            << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("tabla_que_no_existe"))) << e.what();
    }
    // An Open that fails leaves the dataset closed, so the same object can be pointed at another
    // provider and tried again, which the next lines do.
    EXPECT_FALSE(ds.Active());
    // The command text still names the table that does not exist. The exact message expected below
    // therefore also shows that the provider is looked up before the statement is run.
    ds.setProviderName(QStringLiteral("DtsPNoExiste"));
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "El proveedor 'DtsPNoExiste' no existe en el servidor de aplicaciones."));
    }
}

// The statement yields ten rows and breaks on x = 7: PostgreSQL divides by x - 7, which is zero,
// and SQLite takes abs() of the smallest 64-bit integer, whose positive does not fit. Rows already
// received must not pass for the full result, whether they were read whole or two at a time.
TEST_P(Server, AReadThatFailsPartwayIsAnErrorNotAShorterList)
{
    // The seventh row fails on the server once the first six have been sent.
    const QString failing =
        db->isPostgres()
            ? QStringLiteral("SELECT x, CASE WHEN x = 7 THEN 1 / (x - 7) ELSE x END AS y, "
                             "'año ' || x AS t FROM generate_series(1, 10) AS x")
            : QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                             "WHERE x < 10) SELECT x, CASE WHEN x = 7 THEN "
                             "abs(-9223372036854775807 - 1) ELSE x END AS y, 'año ' || x AS t "
                             "FROM n");
    // SQLite records WAL mode in the database file itself, so setting it through this connection
    // also holds for those the server opens. Under WAL a reader and a writer do not block each
    // other.
    if (!db->isPostgres()) db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    for (const int packet : {-1, 2}) {
        SClientDataSet ds(nullptr, QStringLiteral("CdsTemporal"));
        ds.setRemoteServer(&connection);
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.setPacketRecords(packet);
        ds.FetchOnDemand = false;
        // Builds the control statement out of the failing one: everything before CASE, then a
        // plain x in its place, then the text from the last FROM on. It has to be the last,
        // because the recursive SQLite query has another FROM inside its WITH part.
        ds.setCommandText(failing.left(failing.indexOf(QStringLiteral("CASE"))) +
                          QStringLiteral("x AS y, 'año ' || x AS t ") +
                          failing.mid(failing.lastIndexOf(QStringLiteral("FROM"))));
        ds.Open(); // the same statement without the failing row reads whole
        ds.Last();
        ASSERT_EQ(ds.RecordCount(), 10) << packet;
        EXPECT_EQ(ds.FieldByName("t")->AsString(), QStringLiteral("año 10")) << packet;
        ds.Close();
        ds.setCommandText(failing);
        // Both calls stand inside the try because the failing row may be reached by either. In
        // packets of two, the first holds rows 1 and 2, and the seventh is met only when Last
        // reads on.
        try {
            ds.Open();
            ds.Last();
            FAIL() << packet << ": " << ds.RecordCount() << " rows and no error";
        } catch (const EDatabaseError &e) {
            // 22012 is the SQLSTATE for division by zero. SQLite is recognised by the word
            // overflow in its message.
            EXPECT_TRUE(e.message().contains(db->isPostgres() ? QStringLiteral("22012")
                                                              : QStringLiteral("overflow")))
                << packet << ": " << e.what();
        }
    }
    // The connection goes on answering.
    SClientDataSet ds(nullptr, QStringLiteral("CdsTemporal"));
    ds.setRemoteServer(&connection);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(QStringLiteral("select nom_cuen from nm_ctaco where cod_cuen = '510506'"));
    ds.Open();
    EXPECT_EQ(ds.FieldByName("nom_cuen")->AsString(), QStringLiteral("Sueldos"));
}

TEST_P(Server, RowsReadStraightFromTheDatabaseHoldWhatTheDriverReads)
{
    // Every kind of value, and a row of nulls: the provider reads rows past the driver (on
    // SQLite from the second on), and a dataset must not tell the difference. An integer too
    // large for its field is refused both ways, never kept wrapped round.
    const QString select =
        db->isPostgres()
            ? QStringLiteral(
                  "SELECT * FROM (VALUES (true, 7::int2, 70000, 5000000000::int8, 0.1::float8, "
                  "1234.5678::numeric(12,4), DATE '2026-12-24', TIME '10:11:12.345', "
                  "TIMESTAMP '2026-12-24 10:11:12.345678', '\\x00ff41'::bytea, "
                  "'año ''ñandú'''::text, 'x  '::char(3)), (false, -7::int2, -1, -1::int8, "
                  "-1e300::float8, -0.0001, DATE '1900-01-01', TIME '00:00', "
                  "'infinity'::timestamp, ''::bytea, '', ''), (NULL::bool, NULL::int2, "
                  "NULL::int4, NULL::int8, NULL::float8, NULL::numeric, NULL::date, NULL::time, "
                  "NULL::timestamp, NULL::bytea, NULL::text, NULL::char(3))) "
                  "AS v(b, s, i, l, f, n, d, t, ts, y, tx, c)")
            : QStringLiteral("SELECT * FROM (VALUES (7, 0.1, x'00ff41', 'año ''ñandú''', "
                             "'2026-12-24 10:11:12.345'), (-1, -1e300, x'', CAST(x'4EBA2035' AS "
                             "TEXT), '2000-02-29'), (NULL, NULL, NULL, NULL, NULL), (5000000000, "
                             "2, x'41', CAST(x'C080' AS TEXT), ''))");
    // The test goes below the dataset and takes the packet straight from the provider, because the
    // dataset would convert the values on the way and hide a difference. The converted flag, too,
    // is visible only there.
    auto *server = dynamic_cast<TRemoteDataModule *>(connection.appServer());
    ASSERT_TRUE(server);
    QSqlDatabase direct = db->direct();
    // Holds the flag of the last packet that compare went through to the end, so that the checks
    // after a call can ask for it. It is set on the last line of compare, and an early return
    // there leaves the earlier value standing.
    bool converted = false;
    // Runs one statement twice, through the provider and through a plain QSqlQuery on a direct
    // connection, and compares the rows in step. An ASSERT inside the lambda leaves only the
    // lambda, so the later comparisons of the test still run.
    const auto compare = [&](const QString &select, int rows) {
        const TDataPacket packet =
            server->getRecords(QStringLiteral("DtsPTemporal"), select, TParams());
        ASSERT_EQ(packet.rows.size(), rows);
        QSqlQuery q(direct);
        q.setForwardOnly(true);
        ASSERT_TRUE(q.exec(select)) << q.lastError().text().toStdString();
        QVector<TFieldType> types;
        for (const TColumnDef &c : packet.columns)
            types << c.type;
        // Turns a value into its type name and its text, so that a value of the wrong type differs
        // even if it prints the same. It takes a copy, because convertInPlace changes what it is
        // given. A value that cannot be converted becomes "refused", and then both sides have to
        // refuse it.
        const auto typed = [&](QVariant v, int i, bool convert = true) {
            try {
                if (convert) convertInPlace(types[i], v);
            } catch (const EConvertError &) {
                return QStringLiteral("refused");
            }
            // Exactly: QVariant's own equality lets doubles differ a little. Date-times by the
            // clock, as the dataset compares them, whatever zone they are held in.
            QString text = QString::fromLatin1(v.typeName()) + u' ' +
                           (v.isNull() ? QStringLiteral("null") : QString());
            switch (v.typeId()) {
            case QMetaType::Double:
                // Seventeen significant digits are enough to tell any two doubles apart: 0.1
                // prints as 0.10000000000000001, and its nearest neighbour prints otherwise.
                return text + QString::number(v.toDouble(), 'g', 17);
            case QMetaType::QDateTime:
                // An invalid date-time prints as an empty text, so it gets a word of its own that
                // shows up in a failure message.
                return text +
                       (v.toDateTime().isValid()
                            ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                            : QStringLiteral("invalid"));
            case QMetaType::QByteArray:
                return text + QString::fromLatin1(v.toByteArray().toHex());
            default:
                return text + v.toString();
            }
        };
        for (const QVector<QVariant> &row : packet.rows) {
            ASSERT_TRUE(q.next());
            const QVector<QVariant> expected = sqlRowValues(q, types);
            ASSERT_EQ(row.size(), expected.size());
            for (int i = 0; i < row.size(); ++i) {
                EXPECT_EQ(typed(row[i], i), typed(expected[i], i))
                    << packet.columns[i].name.toStdString();
                // Rows said to be converted hold what the dataset would make of them.
                if (packet.converted) {
                    // The flag promises that the dataset may take the values as they are.
                    // Converting them once more must therefore change neither type nor value,
                    // which is checked by comparing the raw value with the converted one.
                    EXPECT_EQ(typed(row[i], i, false), typed(row[i], i))
                        << packet.columns[i].name.toStdString();
                }
            }
        }
        // The driver must have no rows left either. Together with the size check at the start,
        // this shows that both sides read the same number of rows.
        EXPECT_FALSE(q.next());
        converted = packet.converted;
    };
    compare(select, db->isPostgres() ? 3 : 4);
    if (db->isPostgres()) {
        // Columns whose values come as their fields hold them, nulls among them, over more rows
        // than are made values at a time.
        compare(QStringLiteral(
                    "SELECT CASE WHEN g % 7 = 0 THEN NULL ELSE 'cuenta ñ ' || g END AS tx, "
                    "CASE WHEN g % 5 = 0 THEN NULL ELSE g END AS i, g * 0.25::numeric(9,2) AS n, "
                    "CASE WHEN g % 3 = 0 THEN NULL ELSE TIMESTAMP '2026-01-01' + g * INTERVAL "
                    "'1 minute' END AS ts, int2send(g::int2) AS y FROM generate_series(1, 1300) g"),
                1300);
        // Text, integer, numeric, timestamp and binary columns must come already converted, nulls
        // included. Without this check the comparison would pass just as well on rows the dataset
        // still had to convert.
        EXPECT_TRUE(converted);
        // Rows wider than what is held at a time.
        compare(QStringLiteral("SELECT repeat('x', 5000 + g) AS tx, g AS i FROM "
                               "generate_series(1, 400) g"),
                400);
        // The text column runs from 5001 to 5400 characters, which makes 2,080,200 characters over
        // the 400 rows, and still the rows have to come converted.
        EXPECT_TRUE(converted);
        // Columns whose values the dataset converts still are, alone in their rows.
        for (const char *column : {"5000000000::int8", "DATE '2026-12-24'", "true", "TIME '10:11'",
                                   "7::int2", "0.1::float4", "'x'::char(3)"}) {
            SCOPED_TRACE(column);
            // Each type is tried in a one-column row, so that no neighbouring column decides how
            // the row is treated. The converted flag is not asked for here; compare accepts rows
            // either way, as long as the dataset would end up with the same value.
            compare(QStringLiteral("SELECT %1 AS v").arg(QLatin1String(column)), 1);
        }
    }
    // The driver rounds a timestamp's fraction to milliseconds.
    if (db->isPostgres())
        compare(QStringLiteral(
                    "SELECT TIMESTAMP '2026-12-24 10:11:12.0005' AS a, TIMESTAMP "
                    "'2026-12-24 10:11:12.9994' AS b, TIMESTAMP '2026-12-31 23:59:59.9996' AS c, "
                    "TIMESTAMP '2026-12-24 10:11:12.3' AS d, '-infinity'::timestamp AS e, "
                    "TIMESTAMP '0044-03-15 12:00 BC' AS f"),
                1);
}

TEST_P(Server, FieldsOfAnotherTypeThanTheirColumnsHoldTheirOwnType)
{
    // Rows read as their columns' types are converted again for fields of other types.
    SClientDataSet ds(nullptr, QStringLiteral("CdsTemporal"));
    ds.setRemoteServer(&connection);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(QStringLiteral("select cod_empr, cod_cuen, '42' as n from nm_ctaco where "
                                     "cod_empr = 1 and cod_cuen = '510506'"));
    // The fields are declared before Open, so the dataset has to keep these types instead of
    // taking those of the columns. The company goes from a small integer to a double, the text
    // '42' to an integer, and the account keeps its type for comparison.
    TField *company = ds.addField(QStringLiteral("cod_empr"), TFieldType::ftFloat);
    TField *account = ds.addField(QStringLiteral("cod_cuen"), TFieldType::ftString, 16);
    TField *number = ds.addField(QStringLiteral("n"), TFieldType::ftInteger);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // The type is asked of the stored value itself. AsFloat or AsInteger could convert as they
    // answer, and would then hide a value still held in the type of its column.
    EXPECT_EQ(company->Value().typeId(), QMetaType::Double);
    EXPECT_EQ(company->AsFloat(), 1.0);
    EXPECT_EQ(account->Value().typeId(), QMetaType::QString);
    EXPECT_EQ(number->Value().typeId(), QMetaType::Int);
    EXPECT_EQ(number->AsInteger(), 42);
}

// SET LOCAL yields no result set and lasts no longer than its transaction, so it suits a command
// that reads nothing. COPY moves the connection into a different protocol state, in which waiting
// for ordinary rows would never end.
TEST_P(Server, ACommandTextThatReadsNoRowsEndsCleanly)
{
    if (!db->isPostgres()) GTEST_SKIP() << "a copy is PostgreSQL's";
    auto *server = dynamic_cast<TRemoteDataModule *>(connection.appServer());
    ASSERT_TRUE(server);
    // A command that returns no rows is no failure; a copy is refused, not waited on for ever.
    EXPECT_TRUE(server
                    ->getRecords(QStringLiteral("DtsPTemporal"),
                                 QStringLiteral("SET LOCAL lock_timeout = 1000"), TParams())
                    .rows.isEmpty());
    for (const char *copy : {"COPY (SELECT 1) TO STDOUT", "COPY nm_ctaco FROM STDIN"})
        EXPECT_THROW(server->getRecords(QStringLiteral("DtsPTemporal"), QString::fromLatin1(copy),
                                        TParams()),
                     EDatabaseError)
            << copy;
    // An ordinary read on the same server shows that the refused copies did not leave its
    // connection in the middle of a copy.
    const TDataPacket after = server->getRecords(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral("select nom_cuen from nm_ctaco where cod_cuen = '510506'"), TParams());
    ASSERT_EQ(after.rows.size(), 1);
    EXPECT_EQ(after.rows[0][0].toString(), QStringLiteral("Sueldos"));
}

// One change log carries an update, a delete and an insert, and a single ApplyUpdates has to write
// all three, return 0 and leave the log empty. A second dataset then reads the result from the
// database.
TEST_P(Server, AppliesInsertsUpdatesAndDeletesInOneTransaction)
{
    insertMovement("510506", 79845123, 1500000.5, "uno");
    insertMovement("510506", 52369874, 20.25, "dos");
    auto ds = movements();
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 2);
    ds->First();
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString("uno corregido");
    ds->Post();
    ds->Next();
    ds->Delete();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("250505");
    ds->FieldByName("nit_terc")->setAsFloat(900123456);
    // 0.1 + 0.2 is 0.30000000000000004 as a double, not 0.3. An amount shortened anywhere on its
    // way to the database and back would fail the exact comparison below.
    ds->FieldByName("val_tran")->setAsFloat(0.1 + 0.2);
    ds->FieldByName("fec_proc")
        ->setAsDateTime(QDateTime(QDate(2026, 12, 23), QTime(8, 15, 30, 250)));
    ds->Post();
    EXPECT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(count("des_deta = 'uno corregido'"), 1);
    EXPECT_EQ(count("des_deta = 'dos'"), 0);
    EXPECT_EQ(count("cod_cuen = '250505'"), 1);

    // What was written reads back exactly, and an unchanged amount matches on the next update.
    auto again = movements();
    // A new dataset is used because the first one still holds the values typed into it. Only a
    // fresh read shows what was stored, and its values are the ones the next update is matched by.
    again->Open();
    ASSERT_TRUE(again->Locate("cod_cuen", "250505"));
    EXPECT_EQ(again->FieldByName("val_tran")->AsFloat(), 0.1 + 0.2);
    EXPECT_EQ(again->FieldByName("fec_proc")->AsDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"),
              QStringLiteral("2026-12-23 08:15:30.250"));
    again->Edit();
    again->FieldByName("des_deta")->setAsString("tercera");
    again->Post();
    EXPECT_NO_THROW(again->ApplyUpdates(0));
    EXPECT_EQ(count("des_deta = 'tercera'"), 1);
}

// Both rows hold the same values, so a WHERE clause made of the old values alone fits both. If the
// update changed the two of them, 'distinta' would be counted twice and the delete of the other
// row would find nothing. One row of each outcome is right: one changed, one gone.
TEST_P(Server, AnUpdateTouchesExactlyOneOfTwoIdenticalRows)
{
    insertMovement("510506", 1, 10, "igual");
    insertMovement("510506", 1, 10, "igual");
    auto ds = movements();
    ds->Open();
    ds->First();
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString("distinta");
    ds->Post();
    // Post leaves the cursor on the edited row, so Next moves to the twin, and both changes go out
    // in the same apply.
    ds->Next();
    ds->Delete();
    ds->ApplyUpdates(0);
    EXPECT_EQ(count("des_deta = 'distinta'"), 1);
    EXPECT_EQ(count("des_deta = 'igual'"), 0);
    EXPECT_EQ(count("1 = 1"), 1);
}

// The log holds an insert that would succeed and an update whose row has changed meanwhile. The
// insert comes first on purpose: only then does its absence afterwards show that the whole
// transaction was undone.
TEST_P(Server, AConflictRollsBackEverythingKeepsTheLogAndShowsTheServerRow)
{
    insertMovement("510506", 79845123, 1500, "original", "100");
    insertMovement("510506", 52369874, 200, "otra");
    auto ds = movements();
    ds->Open();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("250505");
    ds->FieldByName("nit_terc")->setAsFloat(5);
    ds->FieldByName("val_tran")->setAsFloat(5);
    ds->Post();
    ASSERT_TRUE(ds->Locate("des_deta", "original"));
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString("mía");
    ds->Post();
    // Another user changes the same row first.
    db->exec("UPDATE nm_movto SET des_deta = 'de otro usuario' WHERE des_deta = 'original'");
    try {
        ds->ApplyUpdates(0);
        FAIL() << "conflict not seen";
    } catch (const EUpdateConflict &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("El registro fue modificado o borrado por otro usuario."));
        // The size is asserted before element 0 is used. The values of the server's row stand in
        // the order of fieldNames(), so the column is found there by name and the index is then
        // used on the row.
        ASSERT_EQ(e.serverRows().size(), 1);
        const int detail = e.fieldNames().indexOf(QStringLiteral("des_deta"));
        EXPECT_EQ(e.serverRows()[0][detail].toString(), QStringLiteral("de otro usuario"));
    }
    EXPECT_EQ(count("cod_cuen = '250505'"), 0); // the insert before it was rolled back
    // The insert and the update are both still in the log, so the user can settle the conflict and
    // apply again without typing anything anew.
    EXPECT_EQ(ds->ChangeCount(), 2);
    // Cancelling goes back to the rows as they were read at Open, not to what the server holds
    // now. The inserted row disappears, which leaves two, and 'original' is found although the
    // database already says 'de otro usuario'.
    ds->CancelUpdates();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_TRUE(ds->Locate("des_deta", "original"));
}

// The first apply fails because the account does not exist, and the change stays in the log. Once
// the account has been added from outside, the same log must go through unchanged and write the
// row once.
TEST_P(Server, AFailedApplySucceedsOnceTheCauseIsGone)
{
    auto ds = movements();
    ds->Open();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("999999"); // no such account yet
    ds->FieldByName("nit_terc")->setAsFloat(1);
    ds->FieldByName("val_tran")->setAsFloat(1);
    ds->Post();
    EXPECT_THROW(ds->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(ds->ChangeCount(), 1);
    db->exec("INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (1, '999999', 'Nueva')");
    EXPECT_NO_THROW(ds->ApplyUpdates(0));
    EXPECT_EQ(count("cod_cuen = '999999'"), 1);
    EXPECT_EQ(ds->ChangeCount(), 0);
}

// Passes the apply to the real server, then loses the answer: the commit happened but the client
// cannot know.
class LostAnswer : public TCustomRemoteServer, public IAppServer
{
public:
    // Only the pointer is kept and nothing is owned: the real connection has to outlive this
    // object and any dataset using it.
    explicit LostAnswer(TCustomRemoteServer *real) : m_real(real) {}
    // Answers with itself, so that the calls of a dataset pass through the methods below before
    // they reach the real server.
    IAppServer *appServer() override { return this; }
    TDataPacket getRecords(const QString &p, const QString &c, const TParams &params) override
    {
        return m_real->appServer()->getRecords(p, c, params);
    }
    void applyUpdates(const QString &p, const TDelta &d) override
    {
        // Checked before anything is passed on, so these applies really never reach the database.
        // The counter goes down by one each time, and the server is back when it gets to zero.
        if (unreachable > 0) {
            --unreachable;
            throw ESqlFailure(SqlDriver::Failure::ConnectionLost,
                              msg::connectionLost().arg(QStringLiteral("el servidor")));
        }
        // The real apply comes first and the exception after it, so the rows are committed by the
        // time the client hears of a failure. If the real apply throws, its own error goes out and
        // the loss is still to come.
        m_real->appServer()->applyUpdates(p, d);
        if (loseNext) {
            // Cleared before the throw, since nothing after it runs; otherwise the repeated
            // applies would lose their answers too.
            loseNext = false;
            throw ECommitUnknown(QStringLiteral("respuesta perdida"));
        }
    }
    QVariant callMethod(const QString &n, QVariantList &a) override
    {
        return m_real->appServer()->callMethod(n, a);
    }
    // Set from the start, so the first apply to succeed on the server is the one whose answer is
    // lost.
    bool loseNext = true;
    int unreachable = 0; // applies that find no server (after the lost answer)

private:
    TCustomRemoteServer *m_real;
};

TEST_P(Server, ACommitWhoseAnswerWasLostIsNeverWrittenTwice)
{
    LostAnswer lossy(&connection);
    auto ds = movements();
    ds->setRemoteServer(&lossy);
    ds->Open();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("510506");
    ds->FieldByName("nit_terc")->setAsFloat(7);
    ds->FieldByName("val_tran")->setAsFloat(7);
    ds->Post();
    EXPECT_THROW(ds->ApplyUpdates(0), ECommitUnknown);
    // An unknown outcome is remembered apart from the change itself, which stays in the log.
    // Clearing the log could lose the row, and sending it as new work could write it twice.
    EXPECT_TRUE(ds->hasUnsettledApply());
    EXPECT_EQ(ds->ChangeCount(), 1);
    // The user goes on editing the same row before the next apply.
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString("después");
    ds->Post();
    // This apply has two things to settle: the insert that was already committed, and the edit
    // made since. The counts below tell the cases apart: a second insert would give two rows with
    // nit_terc 7, and taking the edit for already written would leave no 'después'.
    EXPECT_NO_THROW(ds->ApplyUpdates(0));
    EXPECT_FALSE(ds->hasUnsettledApply());
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(count("nit_terc = 7"), 1);
    EXPECT_EQ(count("des_deta = 'después'"), 1);
}

// The server still away when the same transaction goes again (a failover under way): its outcome
// stays unknown, and the apply once the server is back writes it once, never under a new id.
TEST_P(Server, ACommitWhoseAnswerWasLostStaysUnsettledWhileTheServerIsAway)
{
    LostAnswer lossy(&connection);
    auto ds = movements();
    ds->setRemoteServer(&lossy);
    ds->Open();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("510506");
    ds->FieldByName("nit_terc")->setAsFloat(8);
    ds->FieldByName("val_tran")->setAsFloat(8);
    ds->Post();
    EXPECT_THROW(ds->ApplyUpdates(0), ECommitUnknown);
    // The next two applies stop in the wrapper with a lost connection. That error alone would
    // suggest that nothing was written, yet the first apply did commit, so the dataset has to go
    // on treating its outcome as open.
    lossy.unreachable = 2;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(ds->ApplyUpdates(0), ESqlFailure);
        EXPECT_TRUE(ds->hasUnsettledApply());
        EXPECT_EQ(ds->ChangeCount(), 1);
    }
    // The third try reaches the real server, which already holds the row from the very first
    // apply. It has to end as a success with a single row, the log empty and nothing left
    // unsettled.
    EXPECT_NO_THROW(ds->ApplyUpdates(0));
    EXPECT_FALSE(ds->hasUnsettledApply());
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(count("nit_terc = 8"), 1);
}

TEST_P(Server, ReadOnlyProvidersAndOtherTablesAreRefused)
{
    // The delta is built by hand, since a dataset would not normally produce it. It deletes by
    // company 1 from nm_ctaco and is sent to that table's read-only provider and to a provider
    // that writes another table. Both must refuse, and the two accounts are still there.
    TDelta delta;
    delta.tableName = QStringLiteral("nm_ctaco");
    delta.fields = {{"cod_empr", TFieldType::ftSmallint, kDefaultProviderFlags}};
    delta.entries = {{TDeltaEntry::Delete, {1}, {}}};
    IAppServer *srv = connection.appServer();
    EXPECT_THROW(srv->applyUpdates(QStringLiteral("DtsPCuentas"), delta), EDatabaseError);
    EXPECT_THROW(srv->applyUpdates(QStringLiteral("DtsPNmMovto"), delta), EDatabaseError);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_ctaco").toInt(), 2);
}

TEST_P(Server, BlobsStayOutOfTheWhereClause)
{
    // A writable provider over a table with a picture column.
    TRemoteDataModule server(db->params());
    server.addProvider(QStringLiteral("DtsPLogo"), QString(), QStringLiteral("gn_empre"));
    TDelta delta;
    delta.tableName = QStringLiteral("gn_empre");
    delta.fields = {{"cod_empr", TFieldType::ftSmallint, kDefaultProviderFlags | pfInKey},
                    {"nom_empr", TFieldType::ftString, kDefaultProviderFlags},
                    {"bmp_repo", TFieldType::ftBlob, kDefaultProviderFlags}};
    // The original picture the client holds differs from the stored one (none): it must not
    // matter, a picture is never compared.
    delta.entries = {{TDeltaEntry::Modify,
                      {1, QStringLiteral("Nómina Andina"), QByteArray("old")},
                      {1, QStringLiteral("Nómina Andina"), QByteArray("\x89PNG\r\n\x1a\n", 8)}}};
    // The old values say the picture was "old" while the row has none. If the picture took part in
    // the comparison, the update would match no row and throw a conflict.
    EXPECT_NO_THROW(server.applyUpdates(QStringLiteral("DtsPLogo"), delta));
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"), TParamType::ptInput)
        .setValue(1);
    // The command text is left empty, so the provider runs its own statement, and the parameter
    // created above chooses the company.
    const TDataPacket packet =
        connection.appServer()->getRecords(QStringLiteral("DtsGnEmpre"), QString(), params);
    ASSERT_EQ(packet.rows.size(), 1);
    const int logo = packet.indexOf(QStringLiteral("BMP_REPO"));
    EXPECT_EQ(packet.columns[logo].type, TFieldType::ftBlob);
    // The eight bytes include one above 0x7F, line breaks and a 0x1A, so text handling anywhere on
    // the way would alter them.
    EXPECT_EQ(packet.rows[0][logo].toByteArray(), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

TEST_P(Server, BuscarPathProgramaArregloAnswersOnePathPerKeyInOrder)
{
    QVariantList args{
        QVariantList{QStringLiteral("\"VGnCcost\",\"VNmUnest\",\"VNmctaco\",\"VGnTerce\"")},
        QStringLiteral("U1 secreto ADMIN"), QStringLiteral("U"), QStringLiteral("ADMIN"),
        QVariant()};
    const QVariant result = connection.call(QStringLiteral("BuscarPathProgramaArreglo"), args);
    // The argument is a list with one text of four quoted names, and the answer is a list with one
    // text of four entries in the same order. A name without a path still takes its place as "",
    // otherwise the later paths would move to the wrong names.
    ASSERT_EQ(result.toList().size(), 1);
    EXPECT_EQ(result.toList()[0].toString(), QStringLiteral("prog/ccost,\"\",prog/ctaco,\"\""));
    // The arguments go by reference and the last one is an output: the method leaves its result
    // there as well as returning it.
    EXPECT_EQ(args[4], result);
    // A user who may not use the company learns nothing. On PostgreSQL the user is the login's,
    // and naming another changes nothing.
    args[3] = QStringLiteral("OTRO");
    EXPECT_EQ(
        connection.call(QStringLiteral("BuscarPathProgramaArreglo"), args).toList()[0].toString(),
        db->isPostgres() ? QStringLiteral("prog/ccost,\"\",prog/ctaco,\"\"")
                         : QStringLiteral("\"\",\"\",\"\",\"\""));
}

TEST(ServerConnect, RefusesBadSessionsWithAClearMessageAndNoPassword)
{
    VNmMovto::registerServer();
    const auto open = openError;
    TConnectionParams p;
    p.protocol = QStringLiteral("mysql");
    EXPECT_EQ(open(p),
              QStringLiteral("El protocolo 'mysql' no es soportado. Use SQLITE o POSTGRESQL."));
    p.protocol = QString();
    // SQLite would by default create a file that does not exist. The server has to report it
    // instead, or a mistyped path would open an empty database.
    p.server = QStringLiteral("/tmp/no-existe/vorlix.db");
    EXPECT_EQ(open(p), QStringLiteral("No se pudo abrir la base de datos SQLite "
                                      "'/tmp/no-existe/vorlix.db': el archivo no existe"));
    // Asked for only here, so that the checks of the protocol and of the SQLite path above still
    // run where there is no PostgreSQL server.
    REQUIRE_ENGINE("PostgreSQL");
    const testdb::TestRole role;
    TConnectionParams pg = role.params();
    // The admin's database has none of the program's tables.
    EXPECT_EQ(open(pg), QStringLiteral("PostgreSQL 'postgres' en %1 no está preparada para varios "
                                       "usuarios: un administrador debe ejecutar vorlix "
                                       "--init-database.")
                            .arg(pg.server));
    // A copy, because pg goes on to the password check below and needs its real address. Only the
    // start of the message is compared, since the rest comes from the driver.
    TConnectionParams unreachable = pg;
    unreachable.server = QStringLiteral("127.0.0.1:1");
    EXPECT_TRUE(open(unreachable)
                    .startsWith(QStringLiteral("No se pudo abrir la base de datos PostgreSQL")));
    pg.password = QStringLiteral("clave-equivocada-123");
    {
        // A server that trusts these connections (pg_hba "trust") lets a wrong password in.
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "password-probe");
        probe.setHostName(pg.server.section(u':', 0, 0));
        probe.setPort(pg.server.section(u':', 1).toInt());
        probe.setDatabaseName(QStringLiteral("postgres"));
        probe.setUserName(pg.user);
        probe.setPassword(pg.password);
        const bool trusted = probe.open();
        probe.close();
        // The handle has to let go of the connection before removeDatabase, or Qt warns that it is
        // still in use. The skip comes after this clean-up, because it leaves the test at once.
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase("password-probe");
        if (trusted)
            GTEST_SKIP() << "this server lets " << role.name().toStdString()
                         << " in without checking a password";
    }
    const QString refused = open(pg);
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("No se pudo abrir la base de datos PostgreSQL '") + pg.alias + u'\''))
        << refused.toStdString();
    // The server's words, or a pooler's in front of it (PgBouncer checks the password itself).
    EXPECT_TRUE(refused.contains(QStringLiteral("password authentication failed")) ||
                refused.contains(QStringLiteral("SASL authentication failed")))
        << refused.toStdString();
    // The text of the error is shown to users, so the password that was tried must not appear in
    // it, even where the server's own message is passed on.
    EXPECT_FALSE(refused.contains(pg.password));
}

TEST(SchemaScript, LoadsWithPsqlOnAFreshDatabase)
{
    REQUIRE_ENGINE("PostgreSQL");
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Empty);
    const TConnectionParams &p = db.params();
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment of the child process, so psql does not stop to ask
    // for it and it is not among the arguments. The scripts run in psql itself because they may be
    // loaded that way, outside the program.
    if (!p.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), p.password);
    psql.setProcessEnvironment(env);
    const QString sql = QStringLiteral(VORLIX_SQL_DIR);
    // With ON_ERROR_STOP psql ends with a non-zero code at the first failing statement; without
    // it, errors in a script would still end in 0. -X leaves out the personal start-up file, which
    // could change the outcome.
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                p.server.section(u':', 0, 0), QStringLiteral("-p"), p.server.section(u':', 1),
                QStringLiteral("-U"), p.user, QStringLiteral("-d"), p.alias, QStringLiteral("-f"),
                sql + QStringLiteral("/schema.sql"), QStringLiteral("-f"),
                sql + QStringLiteral("/demo.sql")});
    // False both when psql could not be started and when two minutes have passed; errorString says
    // which of them it was.
    ASSERT_TRUE(psql.waitForFinished(120000)) << psql.errorString().toStdString();
    EXPECT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM nm_movto").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT data_type FROM information_schema.columns WHERE table_name = "
                        "'gn_empre' AND column_name = 'bmp_repo'")
                  .toString(),
              QStringLiteral("bytea"));
}

TEST(ServerConnect, ADroppedConnectionIsReopenedOnTheNextRequest)
{
    REQUIRE_ENGINE("PostgreSQL");
    VNmMovto::registerServer();
    testdb::TestDatabase db("PostgreSQL", testdb::TestDatabase::Demo);
    SDCOMConnection c;
    c.setServerName(QString::fromLatin1(VNmMovto::kServerName));
    c.setConnectionParams(db.params());
    SClientDataSet ds(nullptr, QStringLiteral("QryNmMovto"));
    ds.setRemoteServer(&c);
    ds.setProviderName(QStringLiteral("DtsPNmMovto"));
    ds.setSMainTable(QStringLiteral("NM_MOVTO"));
    ds.Open();
    const int rows = ds.RecordCount();
    ds.Edit();
    ds.FieldByName("des_deta")->setAsString("tras la caída");
    ds.Post();
    // Ends every session of the test database but the one that runs this statement, which
    // pg_backend_pid() leaves out. The connections of the server then look alive to the client
    // until their next use.
    const auto dropServerSessions = [&] {
        db.exec(QStringLiteral(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' "
                    "AND pid <> pg_backend_pid()")
                    .arg(db.params().alias));
    };
    dropServerSessions();
    // The apply may fail on the dead connection; the log stays and the next one goes through.
    try {
        ds.ApplyUpdates(0);
    } catch (const EDatabaseError &) {
        EXPECT_EQ(ds.ChangeCount(), 1);
        // The second apply stands outside any try, so a failure here fails the test: one lost
        // connection may cost one attempt, not two.
        ds.ApplyUpdates(0);
    }
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM nm_movto WHERE des_deta = 'tras la caída'").toInt(),
              1);
    dropServerSessions();
    ds.Close();
    ds.Open(); // a read is simply repeated on a new connection
    EXPECT_EQ(ds.RecordCount(), rows);

    // Rows in packets and totals apart come on connections of their own, kept from one read to
    // the next (a new one costs a login); when those die with the server's sessions, the next
    // reads still answer, on new ones.
    ds.Close();
    ds.setCommandText(QStringLiteral("SELECT * FROM NM_MOVTO"));
    ds.setPacketRecords(5);
    ds.FetchOnDemand = false;
    // FetchAll makes the count cover the whole table and also brings the statement to its end,
    // after which its connection is free for the next read.
    const auto readInPackets = [&] {
        ds.Close();
        ds.Open();
        ds.FetchAll();
        return ds.RecordCount();
    };
    // The count is worked out by the server, apart from the rows of the dataset. value(0) gives an
    // empty default if no row came, so a lost answer shows up as a wrong total, not as a crash.
    const auto total = [&] {
        return ds.aggregateApart(QStringLiteral("COUNT(*)"))
            .result()
            .rows.value(0)
            .value(0)
            .toInt();
    };
    // These first reads are more than a check: they open the separate connections that are kept,
    // and without them the later drop would have nothing to kill.
    ASSERT_EQ(readInPackets(), rows);
    ASSERT_EQ(total(), rows);
    {
        SClientDataSet pid(nullptr, QStringLiteral("QryPid"));
        pid.setRemoteServer(&c);
        pid.setProviderName(QStringLiteral("DtsPNmMovto"));
        pid.setCommandText(QStringLiteral("SELECT pg_backend_pid() AS pid FROM nm_movto"));
        pid.setPacketRecords(2);
        pid.FetchOnDemand = false;
        // Each row carries the process number of the session that reads it, so it tells which
        // connection the packets came on. It is taken from the first row, and the read is then
        // finished, so that the connection can be used again. Equal numbers mean it was.
        const auto cursorPid = [&] {
            pid.Close();
            pid.Open();
            const int id = pid.FieldByName("pid")->AsInteger();
            pid.FetchAll();
            return id;
        };
        const int first = cursorPid();
        EXPECT_EQ(cursorPid(), first) << "the second read opened a connection of its own";
    }
    dropServerSessions();
    EXPECT_EQ(readInPackets(), rows);
    EXPECT_EQ(total(), rows);
}

TEST_P(Server, ADatasetReadInPacketsAnswersAsOneReadWhole)
{
    // Packets are statements of their own: a rollback-journal SQLite file gets them too.
    if (!db->isPostgres()) db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    // Even i go to account 250505 and odd i to 510506. In query order the 29 even rows come first,
    // nit_terc 1000 to 1056 as records 1 to 29, and the 28 odd rows follow, 1001 to 1055 as
    // records 30 to 57.
    for (int i = 0; i < 57; ++i)
        insertMovement(i % 2 ? QStringLiteral("510506") : QStringLiteral("250505"), 1000 + i,
                       i * 1.25, QStringLiteral("fila %1").arg(i));
    // Account and nit_terc together are different in each row, so the order is fully settled. With
    // ties, two reads could number the rows differently and the runs could not be compared.
    const QString ordered = QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY cod_cuen, nit_terc");
    auto open = [&](int packet, int window = 0) {
        auto ds = movements();
        ds->setCommandText(ordered);
        ds->setSortFields(QStringLiteral("cod_cuen;nit_terc"));
        ds->setPacketRecords(packet);
        ds->setMaxRecords(window);
        ds->FetchOnDemand = false;
        ds->Open();
        return ds;
    };
    // One line for the place and content of the current record. The amount is not in it, so steps
    // that depend on an amount have to make it visible through des_deta or through the order.
    const auto row = [](TDataSet &ds) {
        return QStringLiteral("%1 %2/%3 %4 %5")
            .arg(ds.RecNo())
            .arg(ds.FieldByName("cod_cuen")->AsString())
            .arg(ds.FieldByName("nit_terc")->AsString())
            .arg(ds.FieldByName("des_deta")->AsString())
            .arg(ds.Eof() ? "eof" : "");
    };
    const auto server = [&] { return dynamic_cast<TRemoteDataModule *>(connection.appServer()); };
    const auto apply = [](TDataSet &ds) { dynamic_cast<TClientDataSet &>(ds).ApplyUpdates(0); };
    // Carries the text replaced in edit_far_and_apply over to edit_back. The runs share one table,
    // so each step that applies a change is undone by a later step, and what is left pending at
    // the end is cancelled before the next run starts.
    QString edited;
    // The same steps on a dataset read whole, on one read five rows at a time, and on a window
    // of four rows read two at a time (until a filter or an order of the client's reads them
    // all).
    const struct {
        const char *name;
        std::function<void(TDataSet &)> step;
    } steps[] = {
        {"last_at_once", [](TDataSet &ds) { ds.Last(); }},
        {"prior_from_the_end", [](TDataSet &ds) { ds.MoveBy(-5); }},
        {"record_number_in_the_middle", [](TDataSet &ds) { ds.setRecNo(29); }},
        {"back_to_a_packet_let_go", [](TDataSet &ds) { ds.setRecNo(26); }},
        {"next_after_the_jump",
         [](TDataSet &ds) {
             // From record 26 six steps lead to record 32. That passes from one packet of five to
             // the next, and from account 250505 to 510506 after record 29.
             for (int i = 0; i < 6; ++i)
                 ds.Next();
         }},
        {"first_again", [](TDataSet &ds) { ds.First(); }},
        {"locate_far", [](TDataSet &ds) { ds.Locate("nit_terc", 1048); }},
        {"locate_missing_stays", [](TDataSet &ds) { ds.Locate("nit_terc", 99999); }},
        {"edit_far_and_apply",
         [&](TDataSet &ds) {
             ds.setRecNo(44);
             edited = ds.FieldByName("des_deta")->AsString();
             ds.Edit();
             ds.FieldByName("des_deta")->setAsString("editada");
             ds.Post();
             apply(ds);
             // Moving away and back makes a window of four rows let go of record 44 and read it
             // again, so the text it shows then is the one the database stored.
             ds.First();
             ds.setRecNo(44);
         }},
        {"edit_back",
         [&](TDataSet &ds) {
             ds.Edit();
             ds.FieldByName("des_deta")->setAsString(edited);
             ds.Post();
             apply(ds);
         }},
        {"edits_pending_keep_their_rows",
         [](TDataSet &ds) {
             ds.setRecNo(10);
             ds.Edit();
             ds.FieldByName("val_tran")->setAsFloat(3.5);
             ds.Post();
             // Goes far enough for a window to drop the packet around record 10. The amount of 3.5
             // exists only in the log at this point, and copying it into des_deta shows that the
             // pending row was kept and not read anew.
             ds.Last();
             ds.setRecNo(10);
             ds.Edit();
             ds.FieldByName("des_deta")->setAsString(ds.FieldByName("val_tran")->AsString());
             ds.Post();
         }},
        {"cancel_pending",
         [](TDataSet &ds) {
             ds.CancelUpdates();
             ds.setRecNo(10);
         }},
        {"insert_applied",
         [&](TDataSet &ds) {
             ds.setRecNo(20);
             ds.Insert();
             ds.FieldByName("cod_empr")->setAsInteger(1);
             ds.FieldByName("cod_cuen")->setAsString("510506");
             // 1031.5 is a key no other row has. The row is put in at record 20, but by the
             // query's order it belongs between 1031 and 1033, so its place depends on how the
             // dataset reads after the apply.
             ds.FieldByName("nit_terc")->setAsFloat(1031.5);
             ds.FieldByName("val_tran")->setAsFloat(2);
             ds.FieldByName("des_deta")->setAsString("insertada");
             ds.Post();
             apply(ds);
             ds.Last();
             ds.Locate("des_deta", "insertada");
         }},
        {"delete_far_and_apply",
         [&](TDataSet &ds) {
             ds.Last();
             ds.Locate("des_deta", "insertada");
             ds.Delete();
             // Takes the inserted row out of the database again, which brings the table back to 57
             // rows for the steps and runs that follow.
             apply(ds);
             ds.Last();
             ds.setRecNo(21);
         }},
        {"refresh_far",
         [](TDataSet &ds) {
             ds.setRecNo(47);
             ds.Refresh();
         }},
        {"first", [](TDataSet &ds) { ds.First(); }},
        {"refresh_keeps_the_record",
         [](TDataSet &ds) {
             ds.setRecNo(33);
             ds.Refresh();
         }},
        {"filter_reads_on_to_the_rows_it_shows",
         [](TDataSet &ds) {
             // Three rows pass the filter, 1052, 1054 and 1056, which are records 27 to 29. A
             // dataset holding only its first packets has to read on to find them.
             ds.setFilter(QStringLiteral("nit_terc > 1050 AND cod_cuen = '250505'"));
             ds.setFiltered(true);
             ds.Last();
         }},
        {"locate_under_the_filter", [](TDataSet &ds) { ds.Locate("nit_terc", 1052); }},
        {"filter_off",
         [](TDataSet &ds) {
             ds.setFiltered(false);
             ds.MoveBy(3);
         }},
        {"user_order",
         [](TDataSet &ds) {
             ds.setClientOrder(ds.FieldByName("des_deta"), Qt::DescendingOrder);
             ds.setRecNo(4);
         }},
        {"query_order_again", [](TDataSet &ds) { ds.clearClientOrder(); }},
        {"order_by_an_amount",
         [](TDataSet &ds) {
             ds.setClientOrder(ds.FieldByName("val_tran"), Qt::DescendingOrder);
             ds.First();
             // The amounts are i * 1.25, so the largest is 70 for i = 56, and seven rows further
             // on comes 61.25 for i = 49.
             ds.MoveBy(7);
         }},
        {"query_order_from_an_amount", [](TDataSet &ds) { ds.clearClientOrder(); }},
        {"insert_sorting_among_rows_not_read",
         [](TDataSet &ds) {
             ds.First();
             ds.Insert();
             ds.FieldByName("cod_empr")->setAsInteger(1);
             ds.FieldByName("cod_cuen")->setAsString("510506");
             // The row is put in at the top, while its key belongs between 1029 and 1031, far
             // beyond the first rows. It stays pending from here on, so the remaining steps move
             // about with an unsaved row in the list.
             ds.FieldByName("nit_terc")->setAsFloat(1030.5);
             ds.FieldByName("val_tran")->setAsFloat(7);
             ds.FieldByName("des_deta")->setAsString("nueva");
             ds.Post();
         }},
        {"move_by_past_the_packet", [](TDataSet &ds) { ds.MoveBy(12); }},
        {"lookup_does_not_move",
         [](TDataSet &ds) {
             ds.First();
             // The record is already being edited when Lookup runs. It must answer "fila 50"
             // without moving the cursor, or the text would land in another row.
             ds.Edit();
             ds.FieldByName("des_deta")
                 ->setAsString(ds.Lookup("nit_terc", 1050, "des_deta").toString());
             ds.Post();
         }},
        {"record_number", [](TDataSet &ds) { ds.setRecNo(40); }},
        {"locate_a_late_row", [](TDataSet &ds) { ds.Locate("nit_terc", 1055); }},
        {"delete",
         [](TDataSet &ds) {
             ds.setRecNo(3);
             ds.Delete();
         }},
        {"next_to_the_end",
         [](TDataSet &ds) {
             while (!ds.Eof())
                 ds.Next();
         }},
        {"last", [](TDataSet &ds) { ds.Last(); }},
    };
    QStringList whole, packets;
    {
        // The run on rows read whole sets the standard: whatever it shows after each step, the
        // other two have to show as well, along with the same number of records and of pending
        // changes.
        auto ds = open(-1);
        for (const auto &s : steps) {
            s.step(*ds);
            whole << QStringLiteral("%1: %2").arg(s.name, row(*ds));
        }
        whole << QString::number(ds->RecordCount()) << QString::number(ds->ChangeCount());
        ds->CancelUpdates();
    }
    QStringList windowed;
    {
        auto ds = open(2, 4);
        ASSERT_TRUE(ds->Windowed());
        // The count is the full 57 although at most four rows are held. A dataset in packets
        // without a window counts only what it has read, as the check for 5 below shows.
        EXPECT_EQ(ds->RecordCount(), 57);
        for (const auto &s : steps) {
            s.step(*ds);
            windowed << QStringLiteral("%1: %2").arg(s.name, row(*ds));
            // The limit applies only while there is a window and nothing is pending: changed rows
            // are kept beyond it, and a filter or an order of the client's reads all rows and ends
            // the window.
            if (ds->Windowed() && ds->ChangeCount() == 0) {
                EXPECT_LE(ds->HeldRecords(), 4) << s.name;
            }
        }
        windowed << QString::number(ds->RecordCount()) << QString::number(ds->ChangeCount());
        ds->CancelUpdates();
    }
    EXPECT_EQ(windowed, whole);
    auto ds = open(5);
    // If the rows came whole after all, the comparison with the first run would prove nothing
    // about packets, so the test stops here.
    ASSERT_FALSE(ds->AllRowsFetched()) << "the rows came whole";
    EXPECT_EQ(ds->RecordCount(), 5);
    for (const auto &s : steps) {
        s.step(*ds);
        packets << QStringLiteral("%1: %2").arg(s.name, row(*ds));
    }
    packets << QString::number(ds->RecordCount()) << QString::number(ds->ChangeCount());
    EXPECT_EQ(packets, whole);
    EXPECT_TRUE(ds->AllRowsFetched());
    EXPECT_EQ(server()->openCursorCount(), 0) << "the statement ends with its last row";

    // What the packeted one applies is what the database holds.
    ds->ApplyUpdates(0);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(count("des_deta = 'nueva'"), 1);
    // The pending insert and the pending delete balance out: 57 + 1 - 1 is 57.
    EXPECT_EQ(count("1 = 1"), 57);

    // A dataset closed early lets the server's statement go, and writes meanwhile never wait.
    auto early = open(5);
    // Five of the 57 rows are read, so the statement of this dataset is still open on the server
    // while the other one writes. The apply has to go through all the same, and closing the
    // dataset has to end the statement.
    EXPECT_EQ(server()->openCursorCount(), 1);
    ds->First();
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString("mientras tanto");
    ds->Post();
    EXPECT_NO_THROW(ds->ApplyUpdates(0));
    early->Close();
    EXPECT_EQ(server()->openCursorCount(), 0);
}

// A window opened again gets the connection the last session left, with its catalog and kept
// statements; what that session left behind is gone, and a connection or a file that is no longer
// the one it was is never handed out again.
TEST_P(Server, TheNextSessionGetsTheLastOnesConnectionClean)
{
    connection.Close();
    // Starts from an empty store, so that the counts below are exact. It matters for the date
    // style too: PostgreSQL applies a setting of the database only to sessions begun after the
    // change.
    SqlDatabase::closeKept();
    // A database whose own date style is not the one the driver reads.
    if (db->isPostgres())
        db->exec(QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET DateStyle TO "
                                "%L', current_database(), 'SQL, DMY'); END $$"));
    const auto name = [](SqlDatabase &d) { return d.connection().connectionName(); };
    const auto scalar = [](SqlDatabase &d, const QString &sql) {
        QSqlQuery q(d.connection());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    };
    QString first;
    {
        // This first session leaves a temporary table, a short lock timeout, on PostgreSQL a
        // statement timeout, and a prepared statement. When the handle goes out of scope the
        // connection is kept for the next session, as the count of 1 shows.
        SqlDatabase::Handle d = SqlDatabase::acquire(db->params());
        first = name(*d);
        d->execute(QStringLiteral("CREATE TEMP TABLE vx_prueba (a INTEGER)"));
        d->execute(QStringLiteral("INSERT INTO vx_prueba (a) VALUES (1)"));
        d->setLockTimeout(100);
        if (db->isPostgres()) d->execute(QStringLiteral("SET statement_timeout = 1234"));
        d->prepared(QStringLiteral("SELECT cod_empr FROM nm_movto")).exec();
    }
    EXPECT_EQ(SqlDatabase::keptCount(), 1);
    {
        SqlDatabase::Handle d = SqlDatabase::acquire(db->params());
        // The Qt connection name tells which connection it is. The same name with nothing left in
        // the store means that the kept one was handed over, not shared.
        EXPECT_EQ(name(*d), first);
        EXPECT_EQ(SqlDatabase::keptCount(), 0);
        // Gone, or left empty where dropping it would have the kept statements prepared anew.
        if (db->isPostgres())
            EXPECT_THROW(d->execute(QStringLiteral("SELECT a FROM vx_prueba")), EDatabaseError);
        else
            EXPECT_EQ(scalar(*d, QStringLiteral("SELECT COUNT(*) FROM vx_prueba")).toInt(), 0);
        EXPECT_EQ(d->lockTimeout(), SqlDatabase::kDefaultLockTimeoutMs);
        // On PostgreSQL the timeout goes with each statement, never left on the session.
        EXPECT_EQ(scalar(*d, db->isPostgres() ? QStringLiteral("SELECT current_setting('lock_timeout')")
                                              : QStringLiteral("PRAGMA busy_timeout"))
                      .toString(),
                  db->isPostgres() ? QStringLiteral("5s") : QStringLiteral("5000"));
        if (db->isPostgres()) {
            EXPECT_EQ(scalar(*d, QStringLiteral("SHOW statement_timeout")).toString(), "0");
            // What the driver set when it connected stands again after RESET ALL.
            EXPECT_TRUE(scalar(*d, QStringLiteral("SHOW DateStyle")).toString().startsWith("ISO"));
            // Reads a date through the driver, which is what the style is for. Under the
            // database's own SQL, DMY setting the server would send 24/12/2026, not the form the
            // driver expects.
            EXPECT_EQ(scalar(*d, QStringLiteral("SELECT DATE '2026-12-24'")).toDate(),
                      QDate(2026, 12, 24));
        }
        // Another login is another session's.
        TConnectionParams other = db->params();
        // SQLite has no logins, so a changed user name opens the same file and only the store can
        // tell the two sessions apart. On PostgreSQL the changed name is no existing role and
        // could not log in.
        other.user += QStringLiteral("x");
        if (!db->isPostgres()) {
            SqlDatabase::Handle o = SqlDatabase::acquire(other);
            EXPECT_NE(name(*o), first);
        }
        // A column another connection added meanwhile is known.
        {
            const QString notes = QStringLiteral("SELECT * FROM gn_notas");
            ASSERT_TRUE(d->prepared(notes).exec());
            const int columns = d->prepared(notes).record().count();
            // The connection goes back to the store with its SELECT * already prepared for the old
            // columns. The column is then added from outside, and the same connection is taken out
            // again: both the statement and the catalog have to know the new column.
            d.reset();
            db->exec(QStringLiteral("ALTER TABLE gn_notas ADD COLUMN vx_nueva INTEGER"));
            d = SqlDatabase::acquire(db->params());
            EXPECT_EQ(name(*d), first);
            QSqlQuery &q = d->prepared(notes);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            EXPECT_EQ(q.record().count(), columns + 1);
            EXPECT_EQ(
                d->tableColumns(QStringLiteral("gn_notas"))->value(QStringLiteral("vx_nueva")).type,
                TFieldType::ftInteger);
        }
    }
    // Gone meanwhile: the server ended the session, or the file was replaced by another one.
    if (db->isPostgres()) {
        db->exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                "datname = '%1' AND pid <> pg_backend_pid()")
                     .arg(db->params().alias));
        SqlDatabase::Handle d = SqlDatabase::acquire(db->params());
        EXPECT_NE(name(*d), first);
        EXPECT_EQ(scalar(*d, QStringLiteral("SELECT COUNT(*) FROM gn_empre")).toInt(),
                  db->scalar(QStringLiteral("SELECT COUNT(*) FROM gn_empre")).toInt());
    } else {
        const QString path = db->params().server;
        // The path and the content stay the same but the file behind the path is another. The kept
        // connection still has the renamed file open, so comparing paths would not be enough to
        // notice.
        ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".old")));
        ASSERT_TRUE(QFile::copy(path + QStringLiteral(".old"), path));
        {
            QSqlDatabase direct =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vx-replaced"));
            direct.setDatabaseName(path);
            ASSERT_TRUE(direct.open());
            // Empties the company table in the new file only. A count of 0 below can then come
            // from that file alone, since the old one still has its companies.
            QSqlQuery(direct).exec(QStringLiteral("DELETE FROM gn_empre"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("vx-replaced"));
        SqlDatabase::Handle d = SqlDatabase::acquire(db->params());
        EXPECT_NE(name(*d), first);
        EXPECT_EQ(scalar(*d, QStringLiteral("SELECT COUNT(*) FROM gn_empre")).toInt(), 0);
    }
    // The session just ended is kept on both engines. On PostgreSQL the connection that was ended
    // is not counted any more.
    EXPECT_EQ(SqlDatabase::keptCount(), db->isPostgres() ? 1 : 2); // the other login's too
    SqlDatabase::closeKept();
    EXPECT_EQ(SqlDatabase::keptCount(), 0);
    // Closing has to take the connections out of Qt's registry as well; a name left there would
    // mean that one is still registered.
    EXPECT_EQ(QSqlDatabase::connectionNames().filter(QStringLiteral("vxl-server")), QStringList());
}

// Runs each TEST_P case once for each engine that testdb::engines() lists. The plain TEST cases
// are outside this and ask for PostgreSQL themselves with REQUIRE_ENGINE.
INSTANTIATE_TEST_SUITE_P(Engines, Server, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
