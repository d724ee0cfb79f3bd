#pragma once
// Versioned changes to the program's schema, one mechanism for both engines: each database
// records in gn_versi the changes it has (number, name, when), and the server applies those it
// lacks, in order, each in a transaction of its own. An SQLite file is brought up to date when
// the server opens it (a read-only one stays as it is); a shared PostgreSQL database by
// --init-database, run by its administrator, since its users may not change its tables.
//
// A change never drops or rewrites rows, and adds only nullable or defaulted columns: the
// suite's other programs read these tables too. Each is written so that it also applies to a
// database that already has what it adds (a file made by today's schema.sql, which has it all).

#include "VNmMovtoSrvExport.h"
#include "platform/sql/SqlDatabase.h"

#include <QDate>

namespace VNmMovto
{

struct Migration {
    int version;
    const char *name;
    // The statements for this database; they may look at its catalog to skip what it has.
    QStringList (*statements)(vxl::SqlDatabase &db);
};

// What an SQLite file's trigger says of a change in a closed period; the server tells it with
// the company and its closing day, as PostgreSQL's trigger does (closedPeriodMessage).
inline const char *const kClosedOnSqlite =
    "El movimiento cae en un período cerrado: no se puede crear, modificar ni borrar.";
VNMMOVTOSRV_EXPORT QString closedPeriodMessage(int company, const QDate &closedThrough);

// Every change the program knows, oldest first.
VNMMOVTOSRV_EXPORT const QVector<Migration> &migrations();
// The tables the changes add (the version record's among them).
VNMMOVTOSRV_EXPORT QStringList migrationTables();
// The newest version the program knows.
VNMMOVTOSRV_EXPORT int latestSchemaVersion();
// The version a database has: 0 for one made before versions were recorded.
VNMMOVTOSRV_EXPORT int schemaVersion(vxl::SqlDatabase &db);
// Applies what the database lacks and answers the names of the changes applied, in order.
// Throws, leaving the changes applied before the failing one, when one cannot be applied.
VNMMOVTOSRV_EXPORT QStringList migrate(vxl::SqlDatabase &db);

} // namespace VNmMovto
