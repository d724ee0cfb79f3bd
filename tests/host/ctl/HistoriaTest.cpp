// The history dialog's check of the trail's chain: offered to an administrator only, it says
// that the company's chain is intact, and where it breaks once a row was changed behind the
// database's back.
#include "host/ctl/Vhistoria.h"
#include "tests/appserver/MovementFixture.h"

#include <QPushButton>

namespace
{

class HistoryChain : public ConnectedMovementFixture
{
};

TEST_P(HistoryChain, AnAdministratorChecksTheChainAndSeesWhereItBreaks)
{
    auto ds = movements();
    ds->Open();
    // On SQLite the host's user code says who the session is; on PostgreSQL the login.
    EXPECT_EQ(connection.sessionUser(QStringLiteral("CONTA")),
              db->isPostgres() ? QStringLiteral("ADMIN") : QStringLiteral("CONTA"));
    if (!db->isPostgres()) {
        TVHistoria other(nullptr, &connection, ds.get(), 1);
        EXPECT_EQ(other.verifyButton(), nullptr);
        connection.sessionUser(QStringLiteral("ADMIN"));
    }
    for (const char *detail : {"uno", "dos"}) {
        ds->Append();
        ds->FieldByName("cod_empr")->setAsInteger(1);
        ds->FieldByName("cod_cuen")->setAsString(QStringLiteral("510506"));
        ds->FieldByName("nit_terc")->setAsFloat(1);
        ds->FieldByName("val_tran")->setAsFloat(10);
        ds->FieldByName("des_deta")->setAsString(QString::fromLatin1(detail));
        ds->Post();
    }
    ds->ApplyUpdates(0);

    TVHistoria history(nullptr, &connection, ds.get(), 1);
    ASSERT_NE(history.verifyButton(), nullptr);
    EXPECT_EQ(history.verifyButton()->text(), QStringLiteral("&Verificar la cadena"));
    bool intact = false;
    EXPECT_TRUE(history.verifyChain(&intact).startsWith(
        QStringLiteral("Empresa 1: la cadena de auditoría está íntegra: 2 filas selladas")));
    EXPECT_TRUE(intact);

    const qlonglong first =
        db->scalar(QStringLiteral("SELECT MIN(ide_audi) FROM nm_hmovt")).toLongLong();
    const QString change =
        QStringLiteral("UPDATE nm_hmovt SET cod_usua = 'OTRO' WHERE ide_audi = %1").arg(first);
    db->script(db->isPostgres() ? QStringLiteral("ALTER TABLE nm_hmovt DISABLE TRIGGER USER; %1; "
                                                 "ALTER TABLE nm_hmovt ENABLE TRIGGER USER;")
                                      .arg(change)
                                : QStringLiteral("DROP TRIGGER nm_hmovt_sin_cambios; %1;").arg(change));
    EXPECT_EQ(history.verifyChain(&intact),
              QStringLiteral("Empresa 1: la cadena de auditoría se rompe en la fila %1: su "
                             "contenido ya no corresponde a su huella (fue modificada).")
                  .arg(first));
    EXPECT_FALSE(intact);
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryChain, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
