/*
 * Reads an operation of the trail back: the imports a company has, and the content of the rows one
 * operation inserted. Both queries embed kUndone, which counts the undos of the outer row and so
 * needs nm_hoper aliased as o there. A trail without operations gives an empty list, while a
 * failed statement throws through fail, so the two cannot be confused.
 */
#include "VNmMovtoOperations.h"
#include "VNmMovtoAudit.h"

#include "platform/sql/SqlCursor.h"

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

// An undo is one only when it deleted rows: an operation opened and applied with nothing in it
// (which any user may do through gn_abre_operacion) undoes nothing.
const char *const kUndone = "(SELECT COUNT(*) FROM nm_hoper d WHERE d.cod_empr = o.cod_empr AND "
                            "d.cla_oper = 'DESHACE' AND d.ref_audi = o.ide_oper AND EXISTS "
                            "(SELECT 1 FROM nm_hmovt u WHERE u.cod_empr = d.cod_empr AND "
                            "u.ide_oper = d.ide_oper AND u.tip_oper = 'B'))";

} // namespace

// Newest first, at most limit entries, each [ide_oper, des_oper, cod_usua, fec_oper, undone].
QVariantList companyImports(vxl::SqlDatabase &db, int company, int limit)
{
    if (!hasTrailOperations(db)) return {};
    QSqlQuery q(db.connection());
    // The second arg scans the text the first one put in, so kUndone must not contain a % marker.
    q.prepare(QStringLiteral("SELECT o.ide_oper, o.des_oper, o.cod_usua, o.fec_oper, %1 FROM "
                             "nm_hoper o WHERE o.cod_empr = ? AND o.cla_oper = 'IMPORTA' ORDER BY "
                             "o.ide_oper DESC LIMIT %2")
                  .arg(QString::fromLatin1(kUndone))
                  .arg(limit));
    q.addBindValue(company);
    if (!q.exec()) fail(q);
    QVector<QVector<QVariant>> rows;
    vxl::sqlReadRows(q,
                     {vxl::TFieldType::ftInteger, vxl::TFieldType::ftString,
                      vxl::TFieldType::ftString, vxl::TFieldType::ftDateTime,
                      vxl::TFieldType::ftInteger},
                     limit, rows);
    QVariantList out;
    for (const QVector<QVariant> &r : rows)
        out << QVariant(QVariantList{r.at(0), r.at(1), r.at(2), r.at(3), r.at(4).toInt() > 0});
    return out;
}

// Answers [cla_oper, des_oper, undone, rows]. An unknown id gives an empty list, but an operation
// that inserted nothing still gives four elements, the last one empty.
QVariantList operationInserts(vxl::SqlDatabase &db, int company, qlonglong id)
{
    if (!hasTrailOperations(db)) return {};
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT o.cla_oper, o.des_oper, %1 FROM nm_hoper o WHERE o.cod_empr "
                             "= ? AND o.ide_oper = ?")
                  .arg(QString::fromLatin1(kUndone)));
    q.addBindValue(company);
    q.addBindValue(id);
    if (!q.exec()) fail(q);
    if (!q.next()) return {};
    const QVariantList head{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() > 0};
    // Releases the first statement before another is opened on the same connection.
    q.finish();
    QSqlQuery rows(db.connection());
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral("SELECT val_nuev FROM nm_hmovt WHERE cod_empr = ? AND ide_oper = "
                                "? AND tip_oper = 'A' ORDER BY ide_audi"));
    rows.addBindValue(company);
    rows.addBindValue(id);
    if (!rows.exec()) fail(rows);
    QVariantList inserted;
    while (rows.next())
        inserted << rows.value(0).toString();
    // A read that broke off is an error: an undo of part of an import must never pass for one
    // of the whole.
    if (rows.lastError().isValid()) fail(rows);
    // The QVariant keeps the rows together as one element: three rows give a list of 4, not 6.
    return head + QVariantList{QVariant(inserted)};
}

} // namespace VNmMovto
