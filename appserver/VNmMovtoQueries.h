#pragma once
// Saved queries (nm_consu): a query by example kept under a name per user and company, or shared
// with the whole company by an administrator. The conditions are the client's own text (JSON);
// the server only keeps them, and says whose they are. On PostgreSQL the writes go through the
// owner's functions of the access script, so that a login writes only its own; row security
// shows each login its own and the shared ones of its companies.

#include "VNmMovtoSrvExport.h"
#include "platform/sql/SqlDatabase.h"

namespace VNmMovto
{

struct SavedQuery {
    qlonglong id = 0;
    QString name;
    bool shared = false;
    QString author;
    QString conditions;
};

// The shared queries of company, then user's own, each by name.
VNMMOVTOSRV_EXPORT QVector<SavedQuery> savedQueries(vxl::SqlDatabase &db, int company,
                                                    const QString &user);
// Saves (or replaces, by name) user's query; shared needs an administrator. Its id.
VNMMOVTOSRV_EXPORT qlonglong saveQuery(vxl::SqlDatabase &db, int company, const QString &user,
                                       bool administrator, const QString &name,
                                       const QString &conditions, bool shared);
// Deletes user's own query, or a shared one for an administrator; whether one was deleted.
VNMMOVTOSRV_EXPORT bool deleteQuery(vxl::SqlDatabase &db, qlonglong id, const QString &user,
                                    bool administrator);

} // namespace VNmMovto
