/*
 * Finds the factory that creates an application server from its GUID or program name, loading the
 * library that holds it when needed. activate looks in the in-memory table first, then has
 * candidateFor choose a library from the registry files or this library's own folder, and
 * loadServerLibrary opens it and calls its entry so that it registers its factories in that table.
 * Other functions read and write the registry files, and a separate list holds functions that
 * close idle connections on request.
 */
#include "ServerRegistry.h"
#include "platform/rtl/RtlConsts.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <dlfcn.h>
#include <vector>

namespace vxl
{

namespace
{
QHash<QString, ServerFactory> &table()
{
    // A static inside the function is built on first use, so a registration made during static
    // initialization already finds the table.
    static QHash<QString, ServerFactory> registry;
    return registry;
}

QString key(const QString &identity)
{
    // Every access to the table goes through this form, so " vnm.Srv " and "VNM.SRV" are one
    // identity.
    return identity.trimmed().toUpper();
}

const QString kRegistryName = QStringLiteral("vorlix/servers.conf");

// The folder of this library: the module and its server libraries lie beside it.
QString platformFolder()
{
    Dl_info info{};
    // The address of a function in this library tells the loader which file it came from; an empty
    // result means the file could not be determined.
    if (!dladdr(reinterpret_cast<void *>(&platformFolder), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// An empty library means that nothing was found, and activate then tries the next identity.
struct Candidate {
    QString library;
    QString source; // the registry file, or empty for a library found beside this one
};

// The library that serves identity: the first registry entry naming it, else the library beside
// this one that the program identifier names ("VNmMovto.VNmMovtoDmr" -> libVNmMovtoSrv.so). An
// entry whose library is gone (a prefix copied or moved elsewhere) gives way to a library of the
// same name beside this one: the installation that loaded the module has its own server.
Candidate candidateFor(const QString &identity)
{
    for (const QString &file : ServerRegistry::registryFiles()) {
        for (const TServerEntry &entry : ServerRegistry::readEntries(file)) {
            for (const QString &id : entry.identities) {
                if (key(id) != key(identity)) continue;
                const QFileInfo registered(entry.library);
                const QString beside = platformFolder() + u'/' + registered.fileName();
                // Only an absolute path whose file is gone is replaced. A relative one is returned
                // as written, and loadServerLibrary refuses it with the name of the registry file
                // it came from.
                if (registered.isAbsolute() && !registered.exists() &&
                    registered.fileName().endsWith(QStringLiteral(".so")) &&
                    QFileInfo(beside).isFile())
                    return {beside, QString()};
                return {entry.library, file};
            }
        }
    }
    const QString id = identity.trimmed();
    const qsizetype dot = id.indexOf(u'.');
    // A GUID in braces or an identity without a program part names no file. Only the text before
    // the first dot is used, and the check on its characters keeps path separators out of the file
    // name: "a/b.c" gives "a/b" and is refused for its slash.
    if (dot <= 0 || id.startsWith(u'{')) return {};
    const QString program = id.left(dot);
    for (QChar c : program)
        if (!c.isLetterOrNumber() && c != u'_') return {};
    const QString beside = platformFolder() + QStringLiteral("/lib%1Srv.so").arg(program);
    if (QFileInfo(beside).isFile()) return {beside, QString()};
    return {};
}

void loadServerLibrary(const Candidate &c, const QString &identity)
{
    // dlopen would look for a bare name in the system's library folders and for a relative path
    // from the current directory, so the result would depend on how the process was started.
    if (!QFileInfo(c.library).isAbsolute())
        throw EDatabaseError(msg::serverEntryNotAbsolute().arg(c.source, identity, c.library));
    if (!QFileInfo(c.library).isFile())
        throw EDatabaseError(msg::serverLibraryMissing().arg(identity, c.source, c.library));
    // Like COM, a server library once loaded stays loaded for the life of the process.
    void *handle = dlopen(QFile::encodeName(c.library).constData(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a missing symbol fail here with a message instead of at some later call, and
    // RTLD_LOCAL keeps each library's symbols to itself, so that all can export the same entry
    // name.
    if (!handle)
        throw EDatabaseError(
            msg::serverLibraryLoad().arg(c.library, identity, QString::fromLocal8Bit(dlerror())));
    using Entry = void (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kVxlRegisterServersEntry));
    if (!entry) {
        dlclose(handle);
        throw EDatabaseError(msg::serverLibraryForeign().arg(c.library, identity));
    }
    entry();
    // A library may have the entry and yet register other identities; without this check the
    // caller would not learn which library failed to serve the one asked for.
    if (!ServerRegistry::isRegistered(identity))
        throw EDatabaseError(msg::serverLibraryForeign().arg(c.library, identity));
}
} // namespace

void ServerRegistry::registerServer(const QStringList &identities, ServerFactory factory)
{
    // All the identities lead to the same factory, and one registered again takes the newer
    // factory.
    for (const QString &id : identities)
        table().insert(key(id), factory);
}

void ServerRegistry::unregisterServer(const QStringList &identities)
{
    for (const QString &id : identities)
        table().remove(key(id));
}

ServerFactory ServerRegistry::find(const QString &guid, const QString &name)
{
    // The GUID is tried before the name, so it decides when the two lead to different servers.
    // Blank identities never match.
    for (const QString &id : {guid, name}) {
        const auto it = table().constFind(key(id));
        if (!id.trimmed().isEmpty() && it != table().constEnd()) return it.value();
    }
    return nullptr;
}

bool ServerRegistry::isRegistered(const QString &identity)
{
    return table().contains(key(identity));
}

ServerFactory ServerRegistry::activate(const QString &guid, const QString &name)
{
    if (ServerFactory f = find(guid, name)) return f;
    // An identity without a candidate passes to the next, but a candidate that fails to load
    // throws at once: a broken entry for the GUID is reported, not hidden by trying the name.
    for (const QString &id : {guid, name}) {
        if (id.trimmed().isEmpty()) continue;
        const Candidate c = candidateFor(id);
        if (c.library.isEmpty()) continue;
        loadServerLibrary(c, id);
        if (ServerFactory f = find(guid, name)) return f;
    }
    throw EDatabaseError(msg::serverNotRegistered().arg(name.isEmpty() ? guid : name));
}

QStringList ServerRegistry::registryFiles()
{
    // The user's own configuration folder comes first in this list and the system's after it.
    // candidateFor stops at the first match, so a user's entry wins over a system one.
    QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, kRegistryName);
    // An installation under a prefix keeps its entries in <prefix>/etc/xdg (/etc/xdg for /usr,
    // which the XDG config folders hold already), at this path from its libraries' folder.
#ifndef VORLIX_CONF_FROM_LIBDIR
#define VORLIX_CONF_FROM_LIBDIR "../../etc/xdg"
#endif
    // From /opt/x/lib/vorlix the default path gives /opt/x/etc/xdg/vorlix/servers.conf. The path
    // is cleaned so that contains, which compares text, can recognize a file already listed; being
    // added last, it yields to the others.
    const QString own = QDir::cleanPath(
        platformFolder() + u'/' + QStringLiteral(VORLIX_CONF_FROM_LIBDIR) + u'/' + kRegistryName);
    if (QFileInfo(own).isFile() && !files.contains(own)) files << own;
    return files;
}

QString ServerRegistry::userRegistryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + kRegistryName;
}

QList<TServerEntry> ServerRegistry::readEntries(const QString &file)
{
    QList<TServerEntry> entries;
    QSettings settings(file, QSettings::IniFormat);
    for (const QString &group : settings.childGroups()) {
        settings.beginGroup(group);
        TServerEntry e;
        e.name = group;
        // A single identity is stored as a plain string and several as a list; toStringList takes
        // both.
        const QVariant ids = settings.value(QStringLiteral("Identities"));
        for (const QString &id : ids.toStringList())
            if (!id.trimmed().isEmpty()) e.identities << id.trimmed();
        e.library = settings.value(QStringLiteral("Library")).toString().trimmed();
        settings.endGroup();
        // A group without identities or without a library is skipped silently, so callers can rely
        // on both being filled.
        if (!e.identities.isEmpty() && !e.library.isEmpty()) entries << e;
    }
    return entries;
}

void ServerRegistry::writeEntry(const QString &file, const TServerEntry &entry)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    // Only this entry's two values are replaced; the file's other groups stay as they are.
    settings.beginGroup(entry.name);
    settings.setValue(QStringLiteral("Identities"), entry.identities);
    settings.setValue(QStringLiteral("Library"), entry.library);
    settings.endGroup();
    // Writes the file now, since otherwise it would be written later and status could not yet tell
    // of a failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw EDatabaseError(
            QStringLiteral("No se pudo escribir el registro de servidores %1.").arg(file));
}

namespace
{
std::vector<void (*)()> &idleClosers()
{
    static std::vector<void (*)()> closers;
    return closers;
}
} // namespace

void ServerRegistry::addIdleCloser(void (*closer)())
{
    // Adding the same function twice has no effect, so it is called once per round.
    if (std::find(idleClosers().begin(), idleClosers().end(), closer) == idleClosers().end())
        idleClosers().push_back(closer);
}

void ServerRegistry::removeIdleCloser(void (*closer)())
{
    auto &closers = idleClosers();
    // A library must take its closer out before its code is unloaded, or the list would keep the
    // address of a function that is gone.
    closers.erase(std::remove(closers.begin(), closers.end(), closer), closers.end());
}

void ServerRegistry::closeIdleConnections()
{
    // Closers run in the order they were added. They must not add or remove closers themselves, as
    // that would change the list while it is being walked.
    for (void (*close)() : idleClosers())
        close();
}

} // namespace vxl
