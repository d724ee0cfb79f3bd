#pragma once
// The trail of the movements (nm_hmovt): the triggers that write it on SQLite, and how the
// server reads it back, the history of one movement and the movements deleted.
//
// Each row holds the movement before and after as JSON text, written by one expression per
// engine; the history of a movement is followed back from the JSON of its current row through
// the same expression, so an update's "before" is always byte for byte its predecessor's "after".

#include "VNmMovtoSrvExport.h"
#include "platform/sql/SqlDatabase.h"

#include <QDateTime>

namespace VNmMovto
{

// The SQLite statements that add the trail to a file that has nm_movto: the table, its
// triggers, and the guard that keeps its rows as written. The file's triggers take an insert's
// or update's user from the row's stamp; a delete's is not in the row, and a row without one gets
// the user of the module's session that wrote it (sqliteSessionStatements).
QStringList sqliteAuditStatements(vxl::SqlDatabase &db);
// What a session on SQLite runs once connected so that the deletes it makes carry its user, and,
// where the trail has its chain, so that every row it writes is sealed.
QVector<vxl::SqlDatabase::SessionStatement> sqliteSessionStatements(vxl::SqlDatabase &db,
                                                                    const QString &user);
bool hasAuditTrail(vxl::SqlDatabase &db);

// An operation of the trail (nm_hoper): an apply the user asked for as a whole.
struct TrailOperation {
    qlonglong id = 0;
    int company = 0;
    QString kind;
    QString detail;
    qlonglong reference = 0;
    QString user;
    QString login;
    QDateTime when;
};
// Whether the database records operations (one prepared by an earlier version may not).
VNMMOVTOSRV_EXPORT bool hasTrailOperations(vxl::SqlDatabase &db);
// Opens, inside the caller's transaction, the operation that the trail rows written next in it
// carry, until closeTrailOperation or the transaction's end; its id, 0 where the database has no
// operations. The kind is checked (upper-case letters, at most 10), never pasted.
VNMMOVTOSRV_EXPORT qlonglong openTrailOperation(vxl::SqlDatabase &db, int company, const vxl::TApplyOperation &op);
VNMMOVTOSRV_EXPORT void closeTrailOperation(vxl::SqlDatabase &db);
// The operation recorded under id, of a company the session may read; id 0 when there is none.
VNMMOVTOSRV_EXPORT TrailOperation trailOperation(vxl::SqlDatabase &db, qlonglong id);
// The SQLite statements that give a trail made by sqliteAuditStatements its operations.
QStringList sqliteOperationStatements(vxl::SqlDatabase &db);

// One row of the trail, newest first in every list.
// Elements: ide_audi, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev, and ide_oper
// (null outside an operation, or where the database has none).
using AuditRows = QVariantList;

// The changes that led to the movement of company whose current values are values (by field
// name): its update rows back to the insert, or as far as the trail goes.
AuditRows movementHistory(vxl::SqlDatabase &db, int company, const QStringList &fields,
                          const QVariantList &values);
// The changes made to the movement of company since it held values (by field name), oldest
// first: the latest change from those values, then each that followed it, to a deletion or the
// change that wrote what the table holds now.
AuditRows changesAfter(vxl::SqlDatabase &db, int company, const QStringList &fields,
                       const QVariantList &values);
// The deletions of company's movements, the latest `limit`; each row has a ninth element, the
// operation that restored it (null while none has).
AuditRows deletedMovements(vxl::SqlDatabase &db, int company, int limit);

} // namespace VNmMovto
