#pragma once
// The application server of the movement program: its providers over the program's tables and
// its late-bound method BuscarPathProgramaArreglo.

#include "VNmMovtoSrvExport.h"
#include "platform/sql/RemoteDataModule.h"

namespace VNmMovto
{

inline const char *const kServerGUID = "{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}";
inline const char *const kServerName = "VNmMovto.VNmMovtoDmr";
inline const char *const kServerGUIDNet = "{9985FC62-FA67-4796-8342-971C4F376579}";
inline const char *const kServerNameNet = "VNmMovtoBD.VNmMovto";

class VNMMOVTOSRV_EXPORT TVNmMovtoDmr : public vxl::TRemoteDataModule
{
public:
    explicit TVNmMovtoDmr(const vxl::TConnectionParams &params);

    // keys: element 0 is a comma text of information keys; text: user type and company, the
    // password and the user, blank separated. Element 0 of the result array is a comma text of
    // one program path per key, in key order; an unknown key, or a user who may not use the
    // company, gives empty entries.
    QVariant BuscarPathProgramaArreglo(QVariantList &args);

    // On PostgreSQL the mapped suite user of the login this server authenticated as, whatever
    // the claim; on SQLite the claim (or the login's as the suite spells it), which the deletes
    // of this session then carry in the trail.
    QString sessionUser(const QString &claimed) override;
    // A change refused for a closed period is told with the company and its closing day on
    // both engines.
    void applyUpdates(const QString &provider, const vxl::TDelta &delta) override;

private:
    // Whether the session may check the trail's chain: the suite's ADMIN, or on PostgreSQL a
    // login that acts as the tables' owner.
    bool isAdministrator();

    QString m_mappedUser; // PostgreSQL: the login's suite user, read when the server starts;
                          // SQLite: the session's user once told
};

// Registers the server under both of its identities.
VNMMOVTOSRV_EXPORT void registerServer();
VNMMOVTOSRV_EXPORT void unregisterServer();
// The registry entry that names this library, as installed or as found now.
VNMMOVTOSRV_EXPORT vxl::TServerEntry registryEntry();

// Creates a database: an SQLite file (which must not exist yet, made readable and writable by
// its owner only) or, in an existing PostgreSQL database, the tables with their access rules
// (run by the administrator who is to own them); with the demo data when demo is true.
// A PostgreSQL database that has the program's tables keeps every row: one made before its
// access rules existed gets them, one that has them gets them brought up to date and what a
// restore or a move lost repaired; the answer says which, and what was done.
enum class InitOutcome { Created, AccessAdded, AlreadyInitialised };
struct InitReport {
    InitOutcome outcome = InitOutcome::Created;
    QString group;        // PostgreSQL: the group role of the module's users
    QStringList created;  // what a new database got, in the administrator's words
    QStringList repaired; // what an existing one lacked and now has
};
VNMMOVTOSRV_EXPORT InitReport initDatabase(const vxl::TConnectionParams &params, bool demo);
VNMMOVTOSRV_EXPORT InitOutcome createDatabase(const vxl::TConnectionParams &params, bool demo);
VNMMOVTOSRV_EXPORT QString schemaScript();
VNMMOVTOSRV_EXPORT QString demoScript();
VNMMOVTOSRV_EXPORT QString accessScript(); // PostgreSQL only
// The group role that --init-database names for a new PostgreSQL database; the database keeps
// the name it was given (gn_grupo), whatever it is called later.
VNMMOVTOSRV_EXPORT QString userGroup(const QString &database);

} // namespace VNmMovto
