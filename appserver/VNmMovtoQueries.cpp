/*
 * Lists, saves and deletes the queries users keep in nm_consu, with two ways to write. On a shared
 * database the functions of the database do the work and return the result; otherwise the checks
 * on name, company access and administrator are made here, and the row is written directly. Both
 * ways pass through the same helper, which binds values by position and turns a failed statement
 * into an exception, so callers test only for rows. Reading takes one path for both.
 */
#include "VNmMovtoQueries.h"

#include "platform/rtl/RtlConsts.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace VNmMovto
{

namespace
{

[[noreturn]] void fail(const QSqlQuery &q)
{
    throw vxl::EDatabaseError(vxl::SqlDatabase::errorText(q.lastError()));
}

// A shared database: its server authenticates the login and guards the rows, and users write
// through the owner's functions of its access script.
bool isShared(vxl::SqlDatabase &db)
{
    return db.driver().authenticatesUsers();
}

void requireTable(vxl::SqlDatabase &db)
{
    // A null column list means the table is absent. Writers stop here with a message, whereas
    // savedQueries treats the same case as an empty list.
    if (!db.tableColumns(QStringLiteral("nm_consu")))
        throw vxl::EDatabaseError(
            QStringLiteral("La base de datos %1 no tiene consultas guardadas: una base de "
                           "PostgreSQL se pone al día con --init-database.")
                .arg(db.describe()));
}

QSqlQuery run(vxl::SqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db.connection());
    q.prepare(sql);
    // Values go to the question marks by position, so each list must follow the order of its
    // statement.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) fail(q);
    return q;
}

} // namespace

QVector<SavedQuery> savedQueries(vxl::SqlDatabase &db, int company, const QString &user)
{
    if (!db.tableColumns(QStringLiteral("nm_consu"))) return {};
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT ide_cons, nom_cons, ind_comp, cod_usua, des_cond FROM "
                                     "nm_consu WHERE cod_empr = ? AND (ind_comp = 1 OR cod_usua = "
                                     "?) ORDER BY ind_comp DESC, nom_cons"),
                      {company, user});
    QVector<SavedQuery> queries;
    while (q.next())
        queries.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toInt() == 1,
                        q.value(3).toString(), q.value(4).toString()});
    return queries;
}

qlonglong saveQuery(vxl::SqlDatabase &db, int company, const QString &user, bool administrator,
                    const QString &name, const QString &conditions, bool shared)
{
    requireTable(db);
    // The user and administrator arguments are not used on this branch: the database function
    // receives only the company, name, conditions and shared flag.
    if (isShared(db)) {
        QSqlQuery q = run(db,
                          QStringLiteral("SELECT gn_guarda_consulta(CAST(? AS SMALLINT), ?, ?, "
                                         "CAST(? AS BOOLEAN))"),
                          {company, name, conditions, shared});
        return q.next() ? q.value(0).toLongLong() : 0;
    }
    const QString trimmed = name.trimmed();
    // The limit applies after trimming, so a name of only spaces counts as empty, and 60
    // characters plus a trailing space pass.
    if (trimmed.isEmpty() || trimmed.size() > 60)
        throw vxl::EDatabaseError(
            QStringLiteral("El nombre de la consulta debe tener de 1 a 60 caracteres."));
    if (!run(db, QStringLiteral("SELECT 1 FROM gn_uempr WHERE cod_usua = ? AND cod_empr = ?"),
             {user, company})
             .next())
        throw vxl::EDatabaseError(QStringLiteral("No tiene acceso a la empresa %1.").arg(company));
    if (shared && !administrator)
        throw vxl::EDatabaseError(
            QStringLiteral("Solo un administrador comparte consultas con la empresa."));
    // This order serves both the lookup and the first four columns of the INSERT. The user is part
    // of the key even for shared queries, so two administrators can each share one under the same
    // name.
    const QVariantList key{company, shared ? 1 : 0, user, trimmed};
    vxl::SqlTransaction tx(db, QStringLiteral("VNmMovto"));
    QSqlQuery found = run(db,
                          QStringLiteral("SELECT ide_cons FROM nm_consu WHERE cod_empr = ? AND "
                                         "ind_comp = ? AND cod_usua = ? AND nom_cons = ?"),
                          key);
    const QVariant now =
        db.driver().bindValue(vxl::TFieldType::ftDateTime, QDateTime::currentDateTime());
    // Zero stands for no match and leads to the INSERT.
    qlonglong id = found.next() ? found.value(0).toLongLong() : 0;
    // Ends the SELECT before the same transaction writes to its table and commits.
    found.finish();
    if (id) {
        run(db, QStringLiteral("UPDATE nm_consu SET des_cond = ?, fec_cons = ? WHERE ide_cons = ?"),
            {conditions, now, id});
    } else {
        QSqlQuery q = run(db,
                          QStringLiteral("INSERT INTO nm_consu (cod_empr, ind_comp, cod_usua, "
                                         "nom_cons, des_cond, fec_cons) VALUES (?, ?, ?, ?, ?, ?)"),
                          key + QVariantList{conditions, now});
        id = q.lastInsertId().toLongLong();
    }
    tx.commit();
    return id;
}

bool deleteQuery(vxl::SqlDatabase &db, qlonglong id, const QString &user, bool administrator)
{
    requireTable(db);
    if (isShared(db)) {
        QSqlQuery q = run(db, QStringLiteral("SELECT gn_borra_consulta(CAST(? AS BIGINT))"), {id});
        return q.next() && q.value(0).toBool();
    }
    // The owner deletes a private query and an administrator a shared one. With administrator
    // false the second test becomes ind_comp = 1 AND 0, so not even its author can delete a shared
    // query; an administrator cannot delete another user's private one.
    QSqlQuery q = run(db,
                      QStringLiteral("DELETE FROM nm_consu WHERE ide_cons = ? AND ((ind_comp = 0 "
                                     "AND cod_usua = ?) OR (ind_comp = 1 AND ?))"),
                      {id, user, administrator ? 1 : 0});
    // False covers both an unknown id and a row this user may not delete.
    return q.numRowsAffected() > 0;
}

} // namespace VNmMovto
