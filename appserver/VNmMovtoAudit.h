#pragma once
// The trail of the movements (nm_hmovt): the triggers that write it on SQLite, and how the
// server reads it back, the history of one movement and the movements deleted.
//
// Each row holds the movement before and after as JSON text, written by one expression per
// engine; the history of a movement is followed back from the JSON of its current row through
// the same expression, so an update's "before" is always byte for byte its predecessor's "after".

#include "platform/remote/SqlDatabase.h"

namespace VNmMovto
{

// The SQLite statements that add the trail to a file that has nm_movto: the table, its
// triggers, and the guard that keeps its rows as written. The file's triggers take an insert's
// or update's user from the row's stamp; a delete's is not in the row, and a row without one gets
// the user of the module's session that wrote it (sqliteSessionStatements).
QStringList sqliteAuditStatements(vxl::SqlDatabase &db);
// What a session on SQLite runs once connected so that the deletes it makes carry its user.
QVector<vxl::SqlDatabase::SessionStatement> sqliteSessionStatements(const QString &user);
bool hasAuditTrail(vxl::SqlDatabase &db);

// One row of the trail, newest first in every list.
// Elements: ide_audi, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev.
using AuditRows = QVariantList;

// The changes that led to the movement of company whose current values are values (by field
// name): its update rows back to the insert, or as far as the trail goes.
AuditRows movementHistory(vxl::SqlDatabase &db, int company, const QStringList &fields,
                          const QVariantList &values);
// The deletions of company's movements, the latest `limit`.
AuditRows deletedMovements(vxl::SqlDatabase &db, int company, int limit);

} // namespace VNmMovto
