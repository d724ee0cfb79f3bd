// The trail of the movements on both engines: what an apply leaves in it, what a rolled-back one
// does not, that nobody changes it, and how the history of a movement and its deletion are read.
#include "MovementFixture.h"
#include "appserver/VNmMovtoAudit.h"
#include "platform/sql/RemoteDataModule.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

using namespace vxl;

namespace
{

// One row of nm_hmovt as trail() hands it over, with both value columns already parsed from JSON.
// An empty object stands for a side the row does not have, such as the values after a deletion.
// The date itself is not kept, only whether fec_audi was filled in.
struct TrailRow {
    QString op, user, login;
    QJsonObject before, after;
    bool stamped = false;
};

// Changes go in through the module's server, while the trail is read back over the direct
// connection, so a test compares what the database holds and not what the module reports.
class Audit : public UserMovementFixture
{
protected:
    // Doubles as a position: a test takes it before the step it examines and gives it to trail()
    // to see only the rows added since.
    int trailSize() { return db->scalar("SELECT COUNT(*) FROM nm_hmovt").toInt(); }
    // The trail's rows after the first `from`, oldest first.
    QVector<TrailRow> trail(int from)
    {
        QSqlQuery q(db->direct());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT tip_oper, cod_usua, nom_logi, val_ante, "
                                          "val_nuev, fec_audi FROM nm_hmovt ORDER BY ide_audi")));
        QVector<TrailRow> rows;
        // The rows are skipped by position, not by ide_audi, so gaps in the ids do not matter.
        // With from = 2, the rows at i = 0 and 1 are passed over.
        for (int i = 0; q.next(); ++i) {
            if (i < from) continue;
            // A NULL column turns into empty text, which does not parse, and the result is an
            // empty object and not an error.
            const auto json = [](const QVariant &v) {
                return QJsonDocument::fromJson(v.toString().toUtf8()).object();
            };
            // The order must follow both the SELECT's columns and the declaration of TrailRow,
            // since the values are matched by position alone.
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         json(q.value(3)), json(q.value(4)), !q.value(5).isNull()});
        }
        return rows;
    }
    // An answer that is not a list comes back as an empty one, so the size checks in the tests
    // also catch a wrong kind of answer.
    QVariantList call(const QString &method, QVariantList args)
    {
        return remote->server.callMethod(method, args).toList();
    }

};

TEST_P(Audit, AnUpdateAndADeleteEachLeaveOneRowWithTheValuesBeforeAndAfter)
{
    insertMovement("510506", 1, 10, "original");
    // A neighbour that is never edited: it must not show up in the history or among the deletions
    // asked for below.
    insertMovement("250505", 2, 20, "vecina");
    // Taken after both inserts, so that trail(start) holds only what the applies write.
    const int start = trailSize();
    auto ds = movements(remote.get());
    ds->Open();
    ASSERT_TRUE(ds->Locate("des_deta", "original"));
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString(QStringLiteral("cambiado"));
    ds->FieldByName("val_tran")->setAsFloat(3800000.5);
    ds->Post();
    ds->ApplyUpdates(0);

    QVector<TrailRow> rows = trail(start);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].op, QStringLiteral("M"));
    EXPECT_EQ(rows[0].user, QStringLiteral("CONTA"));
    // The login is compared only on PostgreSQL, where the test connects under a role; SQLite has
    // no login roles.
    if (db->isPostgres()) {
        EXPECT_EQ(rows[0].login, role->name());
    }
    EXPECT_TRUE(rows[0].stamped);
    EXPECT_EQ(rows[0].before.value("des_deta").toString(), QStringLiteral("original"));
    EXPECT_EQ(rows[0].before.value("val_tran").toDouble(), 10.0);
    EXPECT_EQ(rows[0].after.value("des_deta").toString(), QStringLiteral("cambiado"));
    EXPECT_EQ(rows[0].after.value("val_tran").toDouble(), 3800000.5);
    // The account was not edited, so finding it here shows that the values after include columns
    // the update left alone.
    EXPECT_EQ(rows[0].after.value("cod_cuen").toString(), QStringLiteral("510506"));

    // The history of the row as it is now: the update, then the insert it changed.
    QVariantList fields, values;
    // Two parallel lists, where values[i] belongs to fields[i]. They carry the row as it stands
    // after the update, so the server has to work back from the present values to the older ones.
    for (int i = 0; i < ds->FieldCount(); ++i) {
        fields << ds->Fields(i)->FieldName();
        values << ds->Fields(i)->Value();
    }
    const QVariantList history =
        call(QStringLiteral("HistoriaRegistro"), {QStringLiteral("NM_MOVTO"), 1, fields, values});
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].toList().value(2).toString(), QStringLiteral("M"));
    EXPECT_EQ(history[1].toList().value(2).toString(), QStringLiteral("A"));
    // Item 5 holds the values before and item 6 the values after. The newest change comes first,
    // so what the insert left (10, "original") must equal what the update found.
    EXPECT_EQ(history[1].toList().value(6), history[0].toList().value(5));

    ds->Delete();
    ds->ApplyUpdates(0);
    // One further than start, to pass over the update's row and leave only the deletion's.
    rows = trail(start + 1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].op, QStringLiteral("B"));
    EXPECT_EQ(rows[0].user, QStringLiteral("CONTA"));
    EXPECT_EQ(rows[0].before.value("des_deta").toString(), QStringLiteral("cambiado"));
    EXPECT_TRUE(rows[0].after.isEmpty());

    // The deleted movement is found among the company's deletions by its values.
    const QVariantList deleted =
        call(QStringLiteral("RegistrosBorrados"), {QStringLiteral("NM_MOVTO"), 1});
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_TRUE(deleted[0].toList().value(5).toString().contains(QStringLiteral("cambiado")));
}

// The trail rows must share the fate of the movements: when one entry fails, the entries that
// could have succeeded leave neither a change nor a trace.
TEST_P(Audit, AnApplyRolledBackLeavesNothingInTheTrail)
{
    insertMovement("510506", 1, 10, "original");
    const int start = trailSize();
    TDelta delta;
    delta.tableName = QStringLiteral("NM_MOVTO");
    // These fields take part in finding the row by its old values, which is what makes the last
    // entry below match nothing and raise the conflict.
    const int key = pfInUpdate | pfInWhere | pfInKey;
    delta.fields = {{"cod_empr", TFieldType::ftSmallint, kDefaultProviderFlags},
                    {"cod_cuen", TFieldType::ftString, key},
                    {"nit_terc", TFieldType::ftFloat, key},
                    {"val_tran", TFieldType::ftFloat, key}};
    // Each entry gives the old values and then the new ones: an insert has no old values and a
    // deletion no new ones.
    delta.entries = {
        {TDeltaEntry::Modify, {1, "510506", 1.0, 10.0}, {1, "510506", 1.0, 11.0}},
        {TDeltaEntry::Insert, {}, {1, "250505", 5.0, 50.0}},
        // A row nobody has: the whole apply is a conflict.
        {TDeltaEntry::Delete, {1, "510506", 9.0, 90.0}, {}},
    };
    EXPECT_THROW(remote->server.applyUpdates(QStringLiteral("DtsPNmMovto"), delta),
                 EUpdateConflict);
    EXPECT_EQ(trailSize(), start);
    // The first entry would have turned 10 into 11, so finding 10 again proves the movement was
    // rolled back too.
    EXPECT_EQ(count("val_tran = 10"), 1);
}

TEST_P(Audit, NobodyChangesOrDeletesTheTrail)
{
    insertMovement("510506", 1, 10, "original");
    const int rows = trailSize();
    // The refusals below need rows to act on: on an empty trail an UPDATE or DELETE could succeed
    // by touching nothing.
    ASSERT_GT(rows, 0);
    // Through the module's server, as its user.
    for (const char *sql : {"UPDATE nm_hmovt SET tip_oper = 'X' RETURNING ide_audi",
                            "DELETE FROM nm_hmovt RETURNING ide_audi"}) {
        SCOPED_TRACE(sql);
        // getRecords reads rows, and RETURNING makes these statements yield some, so a write is
        // attempted through the path meant for reading.
        EXPECT_THROW(remote->server.getRecords(QStringLiteral("DtsPNmMovto"),
                                               QString::fromLatin1(sql), TParams()),
                     EDatabaseError);
    }
    // Even the owner, on a connection of its own.
    for (const char *sql : {"UPDATE nm_hmovt SET tip_oper = 'X'",
                            "UPDATE nm_hmovt SET val_nuev = NULL", "DELETE FROM nm_hmovt"}) {
        SCOPED_TRACE(sql);
        QSqlQuery q(db->direct());
        EXPECT_FALSE(q.exec(QString::fromLatin1(sql)));
        // The text is checked as well as the failure, so that a mistyped statement cannot pass for
        // a protected trail.
        EXPECT_TRUE(q.lastError().text().contains(
            QStringLiteral("Las filas de auditoría no se pueden modificar ni borrar.")))
            << q.lastError().text().toStdString();
    }
    EXPECT_EQ(trailSize(), rows);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hmovt WHERE tip_oper = 'X'").toInt(), 0);
}

TEST_P(Audit, AnOperationMarksTheRowsOfItsOwnApplyAndNoOther)
{
    insertMovement("510506", 1, 10, "original");
    const int start = trailSize();
    auto ds = movements(remote.get());
    ds->Open();
    ASSERT_TRUE(ds->Locate("des_deta", "original"));
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString(QStringLiteral("restaurado"));
    ds->Post();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("250505");
    ds->FieldByName("nit_terc")->setAsFloat(7);
    ds->FieldByName("val_tran")->setAsFloat(70);
    ds->Post();

    // A kind that is not one is refused before anything is written; the changes stay pending.
    ds->setNextApplyOperation({QStringLiteral("x'); --"), QString(), 0});
    // The two pending changes must survive the refusal, because the same dataset applies them
    // below under a valid kind.
    EXPECT_THROW(ds->ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(ds->ChangeCount(), 2);
    EXPECT_EQ(trailSize(), start);

    ds->setNextApplyOperation({QStringLiteral("RESTAURA"), QStringLiteral("cambio 41"), 41});
    ds->ApplyUpdates(0);
    // The next apply is not part of it.
    ASSERT_TRUE(ds->Locate("des_deta", "restaurado"));
    ds->Edit();
    ds->FieldByName("des_deta")->setAsString(QStringLiteral("después"));
    ds->Post();
    ds->ApplyUpdates(0);

    // The inner query takes the first `start` ids and the outer one keeps those above the largest.
    // COALESCE gives 0 for an empty trail, so that every row would then count as new.
    QSqlQuery q(db->direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT ide_oper FROM nm_hmovt WHERE ide_audi > (SELECT "
                                      "COALESCE(MAX(ide_audi), 0) FROM (SELECT ide_audi FROM "
                                      "nm_hmovt ORDER BY ide_audi LIMIT %1) s) ORDER BY ide_audi")
                           .arg(start)));
    QVariantList marks;
    while (q.next())
        marks << q.value(0);
    // The marked apply wrote two rows, the update and the insert, which share one operation; the
    // third row comes from the later apply and has none.
    ASSERT_EQ(marks.size(), 3);
    EXPECT_FALSE(marks[0].isNull());
    EXPECT_EQ(marks[1], marks[0]);
    EXPECT_TRUE(marks[2].isNull());

    const VNmMovto::TrailOperation op = VNmMovto::trailOperation(
        remote->server.database(), marks[0].toLongLong());
    EXPECT_EQ(op.company, 1);
    EXPECT_EQ(op.kind, QStringLiteral("RESTAURA"));
    EXPECT_EQ(op.detail, QStringLiteral("cambio 41"));
    EXPECT_EQ(op.reference, 41);
    EXPECT_EQ(op.user, QStringLiteral("CONTA"));
    EXPECT_TRUE(op.when.isValid());
    // The history of the movement says which rows an operation wrote.
    const QVariantList history = call(
        QStringLiteral("HistoriaRegistro"),
        {QStringLiteral("NM_MOVTO"), 1, QVariantList{"cod_cuen", "nit_terc", "val_tran"},
         QVariantList{"510506", 1.0, 10.0}});
    // Neither edit touched the three values searched for, so they still identify the movement.
    // Newest first, the rows are the unmarked edit, the restoration and the insert; a row without
    // an operation reads as 0 in item 7.
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].toList().value(7).toLongLong(), 0);
    EXPECT_EQ(history[1].toList().value(7).toLongLong(), marks[0].toLongLong());

    // Operations stay as written, and none is made by naming one by hand.
    QSqlQuery owner(db->direct());
    // The operation opened above is there to be changed, so these fail because of the protection
    // and not for want of rows.
    EXPECT_FALSE(owner.exec(QStringLiteral("UPDATE nm_hoper SET cla_oper = 'IMPORTA'")));
    EXPECT_FALSE(owner.exec(QStringLiteral("DELETE FROM nm_hoper")));
    if (db->isPostgres()) {
        // The third argument of set_config limits the setting to the current transaction, so the
        // update has to run between the same BEGIN and COMMIT to see it.
        db->script(QStringLiteral(
            "BEGIN; SELECT set_config('vorlix.operacion', '%1', true); UPDATE nm_movto SET "
            "des_deta = 'a mano' WHERE des_deta = 'después'; COMMIT;")
                       .arg(marks[0].toLongLong()));
        // Still the two rows of the real apply: the update made by hand under that operation's id
        // did not get its mark.
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hmovt WHERE ide_oper IS NOT NULL").toInt(), 2);
        // Nor for a company the user may not use.
        EXPECT_THROW(remote->server.getRecords(
                         QStringLiteral("DtsPNmMovto"),
                         QStringLiteral("SELECT gn_abre_operacion(CAST(2 AS SMALLINT), 'IMPORTA', "
                                        "'', NULL)"),
                         TParams()),
                     EDatabaseError);
    }
}

TEST_P(Audit, AnOperationThatWroteNothingRestoresNothing)
{
    if (!db->isPostgres()) GTEST_SKIP() << "a file's user owns it whole";
    insertMovement("510506", 1, 10, "borrado");
    auto ds = movements(remote.get());
    ds->Open();
    ASSERT_TRUE(ds->Locate("des_deta", "borrado"));
    ds->Delete();
    ds->ApplyUpdates(0);
    QVariantList deleted = call(QStringLiteral("RegistrosBorrados"), {QStringLiteral("NM_MOVTO"), 1});
    ASSERT_EQ(deleted.size(), 1);
    // Item 0 is the deletion's own row in the trail, which the restoration below gives as its
    // reference.
    const qlonglong row = deleted[0].toList().value(0).toLongLong();
    // A user opens a restoration of it and writes nothing under it.
    remote->server.getRecords(
        QStringLiteral("DtsPNmMovto"),
        QStringLiteral("SELECT gn_abre_operacion(CAST(1 AS SMALLINT), 'RESTAURA', 'falsa', "
                       "CAST(%1 AS BIGINT))")
            .arg(row),
        TParams());
    // Makes sure the operation was really recorded; otherwise the 0 expected below would prove
    // nothing.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hoper WHERE cla_oper = 'RESTAURA'").toInt(), 1);
    deleted = call(QStringLiteral("RegistrosBorrados"), {QStringLiteral("NM_MOVTO"), 1});
    ASSERT_EQ(deleted.size(), 1);
    // Item 8 stays 0 because an operation counts as a restoration only when rows were written
    // under it, not merely because it names the deletion.
    EXPECT_EQ(deleted[0].toList().value(8).toLongLong(), 0) << "the deletion is still to restore";
}

// Each test runs once per engine that testdb::engines() returns, which is why the bodies branch on
// isPostgres().
INSTANTIATE_TEST_SUITE_P(Engines, Audit, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
