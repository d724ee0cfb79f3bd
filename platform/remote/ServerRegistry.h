#pragma once
// The stand-in for the COM class registry: application servers register a factory under their
// class identifier and program identifier; connections find them by either.

#include "AppServer.h"

#include <functional>
#include <memory>

namespace vxl
{

// How a server reaches its database. The password is only ever handed to the database driver.
struct TConnectionParams {
    QString protocol; // "SQLITE" (also when blank) or "POSTGRESQL"
    QString server;   // SQLite: the database file; PostgreSQL: host[:port]
    QString alias;    // PostgreSQL: the database name
    QString user;
    QString password;
};

using ServerFactory = std::function<std::unique_ptr<IAppServer>(const TConnectionParams &)>;

class VXLPLATFORM_EXPORT ServerRegistry
{
public:
    static void registerServer(const QStringList &identities, ServerFactory factory);
    static void unregisterServer(const QStringList &identities);
    // Null when neither identity is registered.
    static ServerFactory find(const QString &guid, const QString &name);
    static bool isRegistered(const QString &identity);
};

} // namespace vxl
