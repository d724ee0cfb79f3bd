// The trail's chain on both engines: the rows the module writes are sealed, one company's chain
// apart from another's, rows from before the chain stay before its start, two writers never fork
// it, and each kind of tampering is named at the row where it happened.
#include "MovementFixture.h"
#include "appserver/VNmMovtoChain.h"
#include "platform/sql/RemoteDataModule.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <thread>

using namespace vxl;
using VNmMovto::ChainCheck;

namespace
{

class AuditChain : public UserMovementFixture
{
protected:
    void SetUp() override
    {
        UserMovementFixture::SetUp();
        if (IsSkipped()) return;
        db->script(QStringLiteral(
            "INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Nómina Costa');"
            "INSERT INTO nm_ctaco (cod_empr, cod_cuen, nom_cuen) VALUES (2, '510506', 'Sueldos');"));
        admin = std::make_unique<DirectServer>(db->params());
        admin->server.sessionUser(QStringLiteral("ADMIN"));
    }
    void TearDown() override
    {
        admin.reset();
        UserMovementFixture::TearDown();
    }

    // A statement through the module's server, as the user CONTA (company 1) or the admin.
    void asUser(const QString &sql) { remote->server.database().execute(sql); }
    void asAdmin(const QString &sql) { admin->server.database().execute(sql); }
    static QString insert(int company, const QString &detail)
    {
        return QStringLiteral("INSERT INTO nm_movto (cod_empr, cod_cuen, nit_terc, val_tran, "
                              "des_deta) VALUES (%1, '510506', 1, 10, '%2')")
            .arg(company)
            .arg(detail);
    }
    // A day of both companies' work, interleaved in the trail.
    void writeTrail()
    {
        for (const char *detail : {"uno", "dos", "tres", "cuatro"}) {
            asUser(insert(1, QString::fromLatin1(detail)));
            asAdmin(insert(2, QString::fromLatin1(detail)));
        }
        asUser(QStringLiteral("UPDATE nm_movto SET val_tran = 20 WHERE cod_empr = 1 AND des_deta "
                              "IN ('dos', 'tres')"));
        // A user deletes as the window does (on PostgreSQL through the owner's function).
        auto ds = movements(remote.get());
        ds->Open();
        EXPECT_TRUE(ds->Locate("des_deta", "uno"));
        ds->Delete();
        ds->ApplyUpdates(0);
        asAdmin(QStringLiteral("UPDATE nm_movto SET val_tran = 30 WHERE cod_empr = 2"));
    }
    QVector<qlonglong> trailIds(int company)
    {
        QSqlQuery q(db->direct());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT ide_audi FROM nm_hmovt WHERE cod_empr = %1 "
                                          "ORDER BY ide_audi")
                               .arg(company)));
        QVector<qlonglong> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }
    ChainCheck verify(int company)
    {
        const QVector<ChainCheck> checks =
            VNmMovto::verifyAuditChain(admin->server.database(), company);
        EXPECT_EQ(checks.size(), 1);
        return checks.value(0);
    }
    // The owner rewriting the trail behind the database's back.
    void tamper(const QString &sql)
    {
        if (db->isPostgres()) {
            db->exec(QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER USER"));
            db->exec(sql);
            db->exec(QStringLiteral("ALTER TABLE nm_hmovt ENABLE TRIGGER USER"));
        } else {
            db->script(QStringLiteral("DROP TRIGGER IF EXISTS nm_hmovt_sin_cambios; DROP TRIGGER "
                                      "IF EXISTS nm_hmovt_sin_bajas;"));
            db->exec(sql);
        }
    }

    std::unique_ptr<DirectServer> admin;
};

TEST_P(AuditChain, EveryRowTheModuleWritesIsSealedAndEachCompanyHasItsOwnChain)
{
    writeTrail();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM nm_hmovt WHERE has_audi IS NULL").toInt(), 0);
    const QVector<ChainCheck> checks = VNmMovto::verifyAuditChain(admin->server.database());
    ASSERT_EQ(checks.size(), 2);
    for (const ChainCheck &c : checks) {
        SCOPED_TRACE(c.message().toStdString());
        EXPECT_EQ(c.broken, ChainCheck::Intact);
        EXPECT_EQ(c.before, 0);
        EXPECT_EQ(c.head.size(), 64);
    }
    // Company 1: four inserts, two updates, one delete; company 2: four inserts, four updates.
    EXPECT_EQ(checks[0].company, 1);
    EXPECT_EQ(checks[0].sealed, 7);
    EXPECT_EQ(checks[1].sealed, 8);
    // Each company's first row starts its chain; the user and the operation are covered.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_hmovt WHERE has_ante = ''"))
                  .toInt(),
              2);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_hmovt WHERE tip_oper = 'B' AND "
                                        "cod_usua = 'CONTA'"))
                  .toInt(),
              1);
    EXPECT_TRUE(checks[0].message().startsWith(
        QStringLiteral("Empresa 1: la cadena de auditoría está íntegra: 7 filas selladas")))
        << checks[0].message().toStdString();

    // Through the server: an administrator may ask, another user may not.
    QVariantList args{1};
    const QVariantList answer =
        admin->server.callMethod(QStringLiteral("VerificaAuditoria"), args).toList();
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(answer[0].toList().value(1).toInt(), int(ChainCheck::Intact));
    EXPECT_TRUE(admin->server.callMethod(QStringLiteral("EsAdministrador"), args).toBool());
    EXPECT_FALSE(remote->server.callMethod(QStringLiteral("EsAdministrador"), args).toBool());
    EXPECT_THROW(remote->server.callMethod(QStringLiteral("VerificaAuditoria"), args),
                 EDatabaseError);
}

// One kind of tampering: the SQL that does it on the trail of company 1 (whose rows are r0..r6),
// and where the verification must find it.
struct Tampering {
    const char *name;
    QString (*sql)(const QVector<qlonglong> &r, bool pg);
    ChainCheck::Break broken;
    int row;   // index into r of the row named; -1: a row added after r6
    int other; // index into r of the row it is told against; -1: none
};

const char *const kColumns =
    "cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev, ide_oper, has_ante, "
    "has_audi";

const Tampering kTamperings[] = {
    {"ARowChanged",
     [](const QVector<qlonglong> &r, bool) {
         return QStringLiteral("UPDATE nm_hmovt SET val_nuev = replace(val_nuev, 'tres', 'TRES') "
                               "WHERE ide_audi = %1")
             .arg(r[2]);
     },
     ChainCheck::Altered, 2, 1},
    {"ARowDeleted",
     [](const QVector<qlonglong> &r, bool) {
         return QStringLiteral("DELETE FROM nm_hmovt WHERE ide_audi = %1").arg(r[2]);
     },
     ChainCheck::Missing, 3, 1},
    {"ACopyInserted",
     [](const QVector<qlonglong> &r, bool) {
         return QStringLiteral("INSERT INTO nm_hmovt (%1) SELECT %1 FROM nm_hmovt WHERE ide_audi "
                               "= %2")
             .arg(QString::fromLatin1(kColumns))
             .arg(r[2]);
     },
     ChainCheck::Duplicate, -1, 2},
    {"ARowInsertedWithoutAHash",
     [](const QVector<qlonglong> &, bool pg) {
         return QStringLiteral("INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, val_nuev) "
                               "VALUES (1, %1, 'A', '{}')")
             .arg(pg ? QStringLiteral("now()") : QStringLiteral("'2026-03-01 10:20:30'"));
     },
     ChainCheck::Unsealed, -1, 6},
    {"TwoRowsReordered",
     [](const QVector<qlonglong> &r, bool) {
         return QStringLiteral("UPDATE nm_hmovt SET (%1) = (SELECT %1 FROM nm_hmovt_copia b WHERE "
                               "b.ide_audi = CASE nm_hmovt.ide_audi WHEN %2 THEN %3 ELSE %2 END) "
                               "WHERE ide_audi IN (%2, %3)")
             .arg(QString::fromLatin1(kColumns))
             .arg(r[3])
             .arg(r[4]);
     },
     ChainCheck::Displaced, 3, 4},
};

TEST_P(AuditChain, EachTamperingIsNamedAtItsRow)
{
    writeTrail();
    const QVector<qlonglong> r = trailIds(1);
    ASSERT_EQ(r.size(), 7);
    // Each case on a copy of the trail as written.
    const QString copy = QStringLiteral("CREATE TABLE nm_hmovt_copia AS SELECT * FROM nm_hmovt");
    db->exec(copy);
    for (const Tampering &t : kTamperings) {
        SCOPED_TRACE(t.name);
        tamper(QStringLiteral("DELETE FROM nm_hmovt"));
        tamper(QStringLiteral("INSERT INTO nm_hmovt (ide_audi, %1) %2 SELECT ide_audi, %1 FROM "
                              "nm_hmovt_copia")
                   .arg(QString::fromLatin1(kColumns),
                        db->isPostgres() ? QStringLiteral("OVERRIDING SYSTEM VALUE") : QString()));
        ASSERT_EQ(verify(1).broken, ChainCheck::Intact) << verify(1).message().toStdString();
        tamper(t.sql(r, db->isPostgres()));
        const ChainCheck c = verify(1);
        EXPECT_EQ(c.broken, t.broken) << c.message().toStdString();
        if (t.row >= 0) {
            EXPECT_EQ(c.row, r[t.row]);
        } else {
            EXPECT_GT(c.row, r.last());
        }
        EXPECT_EQ(c.other, t.other >= 0 ? r[t.other] : 0);
        EXPECT_TRUE(c.message().contains(QStringLiteral("se rompe en la fila %1").arg(c.row)))
            << c.message().toStdString();
        // The other company's chain is not touched by any of it.
        EXPECT_EQ(verify(2).broken, ChainCheck::Intact);
    }
}

TEST_P(AuditChain, ABreakHidesNoChangeMadeAfterIt)
{
    writeTrail();
    const QVector<qlonglong> r = trailIds(1);
    ASSERT_EQ(r.size(), 7);
    // A row taken out early (or a link forged), and later rows changed: both are told.
    tamper(QStringLiteral("DELETE FROM nm_hmovt WHERE ide_audi = %1").arg(r[1]));
    tamper(QStringLiteral("UPDATE nm_hmovt SET nom_logi = 'otro' WHERE ide_audi = %1").arg(r[4]));
    tamper(QStringLiteral("UPDATE nm_hmovt SET cod_usua = 'OTRO' WHERE ide_audi = %1").arg(r[6]));
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Missing) << c.message().toStdString();
    EXPECT_EQ(c.row, r[2]);
    EXPECT_EQ(c.alteredAfter, 2);
    EXPECT_EQ(c.firstAlteredAfter, r[4]);
    EXPECT_TRUE(c.message().endsWith(
        QStringLiteral("; además, 2 filas posteriores fueron modificadas, la primera la %1.")
            .arg(r[4])))
        << c.message().toStdString();
}

TEST_P(AuditChain, SealsWipedFromEveryRowAreNoOlderTrail)
{
    writeTrail();
    const QVector<qlonglong> r = trailIds(1);
    ASSERT_EQ(r.size(), 7);
    // Every seal of the company taken off, and a row changed: the rows were written after the
    // chain began, so they are unsealed, not older than it.
    tamper(QStringLiteral("UPDATE nm_hmovt SET has_ante = NULL, has_audi = NULL WHERE cod_empr = 1"));
    tamper(QStringLiteral("UPDATE nm_hmovt SET cod_usua = 'OTRO' WHERE ide_audi = %1").arg(r[3]));
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Unsealed) << c.message().toStdString();
    EXPECT_EQ(c.row, r[0]);
    EXPECT_EQ(c.before, 0);
}

TEST_P(AuditChain, ARowWrittenByAnotherProgramIsWrittenButLeftUnsealed)
{
    writeTrail();
    const QString row = insert(1, QStringLiteral("ajeno"));
    if (db->isPostgres()) {
        // The database seals whatever client writes; only the owner can leave a row unsealed.
        tamper(QStringLiteral("INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper) VALUES (1, "
                              "now(), 'A')"));
    } else {
        // The sqlite3 shell or any other program: the file's triggers need nothing of ours.
        QProcess writer;
        writer.start(QStringLiteral(VORLIX_SQLITE_WRITE), {db->params().server, row});
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
    const qlonglong foreign = trailIds(1).last();
    // The module's next rows go on from the last sealed one.
    asUser(insert(1, QStringLiteral("después")));
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Unsealed);
    EXPECT_EQ(c.row, foreign);
    EXPECT_EQ(c.message(),
              QStringLiteral("Empresa 1: la cadena de auditoría se rompe en la fila %1: no tiene "
                             "huella (la escribió otro programa o se la quitaron).")
                  .arg(foreign));
}

TEST_P(AuditChain, RowsWrittenBeforeTheChainExistedStayBeforeItsStart)
{
    if (db->isPostgres()) db->exec(QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER nm_hmovt_sello"));
    // A connection of the owner's own: on SQLite no session of the module, so no seal.
    db->exec(insert(1, QStringLiteral("antiguo")));
    db->exec(QStringLiteral("UPDATE nm_movto SET val_tran = 11 WHERE des_deta = 'antiguo'"));
    if (db->isPostgres()) db->exec(QStringLiteral("ALTER TABLE nm_hmovt ENABLE TRIGGER nm_hmovt_sello"));
    // The chain began after them (its change of the schema is dated now).
    QThread::msleep(20);
    db->exec(QStringLiteral("UPDATE gn_versi SET fec_vers = '%1' WHERE num_vers = 8")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));
    writeTrail();
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Intact) << c.message().toStdString();
    EXPECT_EQ(c.before, 2);
    EXPECT_EQ(c.sealed, 7);
    EXPECT_EQ(c.firstSealed, trailIds(1).value(2));
    EXPECT_TRUE(c.message().contains(QStringLiteral("las 2 filas anteriores se escribieron antes "
                                                    "de que existiera la cadena")))
        << c.message().toStdString();
}

// A previous hash given from outside (on PostgreSQL a setting any session may set, in the form
// "row:hash" or as a bare hash, for the session or inside the writing transaction; on SQLite a
// trail row written with one of its own) never becomes a link: every sealed row follows the
// company's last sealed row, and the chain stays intact.
TEST_P(AuditChain, AForgedPreviousHashNeverBecomesALink)
{
    writeTrail();
    const QString forged(64, u'f');
    const QString change =
        QStringLiteral("UPDATE nm_movto SET val_tran = %1 WHERE cod_empr = 1 AND "
                       "des_deta = '%2'");
    if (db->isPostgres()) {
        vxl::SqlDatabase user(login);
        user.execute(
            QStringLiteral("SET vorlix.cadena_1 = '%1:%2'").arg(trailIds(1).first()).arg(forged));
        user.execute(change.arg(61).arg(QStringLiteral("dos")));
        vxl::SqlTransaction tx(user, QStringLiteral("prueba"));
        user.execute(
            QStringLiteral("SELECT set_config('vorlix.cadena_1', '%1', true)").arg(forged));
        user.execute(change.arg(62).arg(QStringLiteral("tres")));
        tx.commit();
    } else {
        asUser(QStringLiteral(
                   "INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, val_nuev, has_ante) "
                   "VALUES (1, '2026-03-01 10:20:30', 'A', '{}', '%1')")
                   .arg(forged));
        asUser(change.arg(62).arg(QStringLiteral("tres")));
    }
    QSqlQuery q(db->direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT ide_audi, has_ante, has_audi FROM nm_hmovt WHERE "
                                      "cod_empr = 1 ORDER BY ide_audi")));
    QString previous;
    int rows = 0;
    while (q.next()) {
        SCOPED_TRACE(q.value(0).toLongLong());
        EXPECT_EQ(q.value(1).toString(), previous);
        previous = q.value(2).toString();
        ++rows;
    }
    EXPECT_EQ(rows, 9);
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Intact) << c.message().toStdString();
    EXPECT_EQ(c.sealed, 9);
    EXPECT_EQ(c.head, previous);
}

// What only PostgreSQL has: writers at once, and snapshots. SQLite lets one writer at a time into
// a file.
class AuditChainPg : public AuditChain
{
};

// Two transactions of one company at once: the second waits for the first's turn and chains to
// its last row, never to the row both saw last.
TEST_P(AuditChainPg, TwoWritersAtOnceNeverForkTheChain)
{
    writeTrail();
    QSqlDatabase first = db->direct();
    QSqlQuery q(first);
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE nm_movto SET val_tran = 41 WHERE cod_empr = 1 AND "
                                      "des_deta = 'dos'")));
    const vxl::TConnectionParams params = login;
    std::thread second([params] {
        vxl::SqlDatabase other(params);
        other.execute(QStringLiteral("UPDATE nm_movto SET val_tran = 42 WHERE cod_empr = 1 AND "
                                     "des_deta = 'tres'"));
    });
    QThread::msleep(300);
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE nm_movto SET val_tran = 43 WHERE cod_empr = 1 AND "
                                      "des_deta = 'cuatro'")));
    ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
    second.join();
    const ChainCheck c = verify(1);
    EXPECT_EQ(c.broken, ChainCheck::Intact) << c.message().toStdString();
    EXPECT_EQ(c.sealed, 10);
}

// A writer whose snapshot could predate the previous writer's rows is refused, not chained to a
// row that is no longer the last.
TEST_P(AuditChainPg, AWriterUnderRepeatableReadIsRefused)
{
    writeTrail();
    const int rows = db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_hmovt")).toInt();
    QSqlQuery q(db->direct());
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")));
    EXPECT_FALSE(q.exec(QStringLiteral("UPDATE nm_movto SET val_tran = 51 WHERE cod_empr = 1 AND "
                                       "des_deta = 'dos'")));
    EXPECT_TRUE(q.lastError().text().contains(QStringLiteral(
        "Los movimientos se escriben en transacciones READ COMMITTED")))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM nm_hmovt")).toInt(), rows);
    EXPECT_EQ(verify(1).broken, ChainCheck::Intact);
}

INSTANTIATE_TEST_SUITE_P(Engines, AuditChain, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());
INSTANTIATE_TEST_SUITE_P(Engines, AuditChainPg, ::testing::Values("PostgreSQL"),
                         testdb::EngineName());

} // namespace
