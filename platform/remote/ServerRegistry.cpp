#include "ServerRegistry.h"

#include <QHash>

namespace vxl
{

namespace
{
QHash<QString, ServerFactory> &table()
{
    static QHash<QString, ServerFactory> registry;
    return registry;
}
} // namespace

void ServerRegistry::registerServer(const QStringList &identities, ServerFactory factory)
{
    for (const QString &id : identities)
        table().insert(id.trimmed().toUpper(), factory);
}

void ServerRegistry::unregisterServer(const QStringList &identities)
{
    for (const QString &id : identities)
        table().remove(id.trimmed().toUpper());
}

ServerFactory ServerRegistry::find(const QString &guid, const QString &name)
{
    for (const QString &id : {guid, name}) {
        const auto it = table().constFind(id.trimmed().toUpper());
        if (!id.trimmed().isEmpty() && it != table().constEnd()) return it.value();
    }
    return nullptr;
}

bool ServerRegistry::isRegistered(const QString &identity)
{
    return table().contains(identity.trimmed().toUpper());
}

} // namespace vxl
