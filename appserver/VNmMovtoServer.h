#pragma once
// The application server of the movement program: its providers over the program's tables and
// its late-bound method BuscarPathProgramaArreglo.

#include "VNmMovtoSrvExport.h"
#include "platform/remote/RemoteDataModule.h"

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
};

// Registers the server under both of its identities.
VNMMOVTOSRV_EXPORT void registerServer();
VNMMOVTOSRV_EXPORT void unregisterServer();
// The registry entry that names this library, as installed or as found now.
VNMMOVTOSRV_EXPORT vxl::TServerEntry registryEntry();

// Creates a database: an SQLite file (which must not exist yet) or the tables in an existing,
// empty PostgreSQL database; with the demo data when demo is true.
VNMMOVTOSRV_EXPORT void createDatabase(const vxl::TConnectionParams &params, bool demo);
VNMMOVTOSRV_EXPORT QString schemaScript();
VNMMOVTOSRV_EXPORT QString demoScript();

} // namespace VNmMovto
