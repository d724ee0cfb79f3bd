// Saved queries on both engines: a user's own, seen by nobody else; shared with the company by an
// administrator only; replaced by name; deleted by whoever may; and on PostgreSQL the same rules
// whatever client reads or writes the table.
#include "MovementFixture.h"
#include "platform/sql/RemoteDataModule.h"

using namespace vxl;

namespace
{

class SavedQueries : public UserMovementFixture
{
protected:
    void SetUp() override
    {
        UserMovementFixture::SetUp();
        if (IsSkipped()) return;
        db->exec(QStringLiteral("INSERT INTO gn_empre (cod_empr, nom_empr) VALUES (2, 'Nómina Costa')"));
        // On PostgreSQL gn_alta_usuario gave CONTA company 1; on SQLite the file says it.
        if (!db->isPostgres())
            db->exec(QStringLiteral("INSERT INTO gn_uempr (cod_usua, cod_empr) VALUES ('CONTA', 1)"));
        admin = std::make_unique<DirectServer>(db->params());
        admin->server.sessionUser(QStringLiteral("ADMIN"));
    }
    void TearDown() override
    {
        admin.reset();
        UserMovementFixture::TearDown();
    }
    static QVariant call(DirectServer &s, const char *method, QVariantList args)
    {
        return s.server.callMethod(QString::fromLatin1(method), args);
    }
    // "name:shared:author:conditions" of each query the server lists for company 1.
    static QStringList listed(DirectServer &s)
    {
        QStringList out;
        for (const QVariant &v : call(s, "ConsultasGuardadas", {1}).toList()) {
            const QVariantList q = v.toList();
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(q.value(1).toString(), q.value(2).toBool() ? "C" : "P",
                            q.value(3).toString(), q.value(4).toString());
        }
        return out;
    }
    std::unique_ptr<DirectServer> admin;
};

TEST_P(SavedQueries, AUsersOwnAndTheCompanysSharedOnesEachWrittenOnlyByWhoMay)
{
    const qlonglong mine =
        call(*remote, "GuardaConsulta", {1, QStringLiteral(" Sueldos "), QStringLiteral("[1]"), false})
            .toLongLong();
    ASSERT_GT(mine, 0);
    EXPECT_EQ(listed(*remote), QStringList{"Sueldos:P:CONTA:[1]"});
    // Saved again under its name, it is replaced.
    EXPECT_EQ(call(*remote, "GuardaConsulta", {1, QStringLiteral("Sueldos"), QStringLiteral("[2]"), false})
                  .toLongLong(),
              mine);
    EXPECT_EQ(listed(*remote), QStringList{"Sueldos:P:CONTA:[2]"});
    // Only an administrator shares; nobody saves for a company of which it has none.
    for (const QVariantList &args : {QVariantList{1, QStringLiteral("Todos"), QStringLiteral("[]"), true},
                                     QVariantList{2, QStringLiteral("Otra"), QStringLiteral("[]"), false},
                                     QVariantList{1, QString(), QStringLiteral("[]"), false}}) {
        SCOPED_TRACE(args.value(1).toString().toStdString());
        EXPECT_THROW(call(*remote, "GuardaConsulta", args), EDatabaseError);
    }
    try {
        call(*remote, "GuardaConsulta", {1, QStringLiteral("Todos"), QStringLiteral("[]"), true});
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Solo un administrador comparte consultas con la empresa.")))
            << e.message().toStdString();
    }
    const qlonglong shared =
        call(*admin, "GuardaConsulta", {1, QStringLiteral("Cierre"), QStringLiteral("[3]"), true})
            .toLongLong();
    call(*admin, "GuardaConsulta", {1, QStringLiteral("Privada"), QStringLiteral("[4]"), false});
    // The shared first; another user's own never.
    EXPECT_EQ(listed(*remote), (QStringList{"Cierre:C:ADMIN:[3]", "Sueldos:P:CONTA:[2]"}));
    EXPECT_EQ(listed(*admin), (QStringList{"Cierre:C:ADMIN:[3]", "Privada:P:ADMIN:[4]"}));

    // The user cannot delete the shared one, nor the administrator the user's own.
    EXPECT_FALSE(call(*remote, "BorraConsulta", {shared}).toBool());
    EXPECT_FALSE(call(*admin, "BorraConsulta", {mine}).toBool());
    EXPECT_TRUE(call(*remote, "BorraConsulta", {mine}).toBool());
    EXPECT_TRUE(call(*admin, "BorraConsulta", {shared}).toBool());
    EXPECT_EQ(listed(*remote), QStringList());

    if (db->isPostgres()) {
        // Straight SQL as the user: it reads only what the server lists, and writes nothing.
        call(*remote, "GuardaConsulta", {1, QStringLiteral("Mía"), QStringLiteral("[5]"), false});
        const TDataPacket seen = remote->server.getRecords(
            QStringLiteral("DtsPNmMovto"), QStringLiteral("SELECT nom_cons FROM nm_consu"),
            TParams());
        ASSERT_EQ(seen.rows.size(), 1);
        EXPECT_EQ(seen.rows[0].value(0).toString(), QStringLiteral("Mía"));
        for (const char *sql :
             {"INSERT INTO nm_consu (cod_empr, cod_usua, nom_cons, ind_comp, des_cond) VALUES (1, "
              "'ADMIN', 'x', 1, '[]') RETURNING ide_cons",
              "UPDATE nm_consu SET ind_comp = 1 RETURNING ide_cons",
              "DELETE FROM nm_consu RETURNING ide_cons"}) {
            SCOPED_TRACE(sql);
            EXPECT_THROW(remote->server.getRecords(QStringLiteral("DtsPNmMovto"),
                                                   QString::fromLatin1(sql), TParams()),
                         EDatabaseError);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SavedQueries, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
