#pragma once
// The stand-in for the COM class registry: application servers register a factory under their
// class identifier and program identifier; connections find them by either.
//
// As with COM's in-process servers, an identity that nobody in the process registered is looked
// up in the machine's server registry, a settings file vorlix/servers.conf in the XDG config
// folders (the user's first, then the system's, then the one of the installation that holds
// this library), which names the server library to load; the library registers itself when its
// entry point kVxlRegisterServersEntry is called. With no entry at all, a library following the
// naming convention "lib<program>Srv.so" that lies beside this library is used.

#include "platform/protocol/AppServer.h"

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

// The C entry point every server library exports: registers its servers in this process.
inline constexpr const char *kVxlRegisterServersEntry = "VxlRegisterServers";

// One entry of a registry file: the identities a library serves.
struct TServerEntry {
    QString name;           // the entry's group, usually the program name
    QStringList identities; // class identifiers and program identifiers
    QString library;        // absolute path of the server library
};

class VXLPLATFORM_EXPORT ServerRegistry
{
public:
    static void registerServer(const QStringList &identities, ServerFactory factory);
    static void unregisterServer(const QStringList &identities);
    // Null when neither identity is registered in this process.
    static ServerFactory find(const QString &guid, const QString &name);
    static bool isRegistered(const QString &identity);

    // find(), activating a server library from the registry files when needed. Throws
    // EDatabaseError saying why when no server can be had.
    static ServerFactory activate(const QString &guid, const QString &name);

    // The registry files in the order they are read.
    static QStringList registryFiles();
    // The registry file of the current user, which writeEntry writes by default.
    static QString userRegistryFile();
    static QList<TServerEntry> readEntries(const QString &file);
    // Adds or replaces the entry with the same name.
    static void writeEntry(const QString &file, const TServerEntry &entry);

    // Closes, on the calling thread, the connections that ended sessions left open for the next
    // ones: a module that unloads calls it while the application that made them is still there.
    // The libraries that keep such connections say how to close them.
    static void closeIdleConnections();
    static void addIdleCloser(void (*closer)());
    static void removeIdleCloser(void (*closer)());
};

} // namespace vxl
