/*
 * Takes owning a server object as being connected: setConnected makes or drops it, and appServer
 * connects first, so call also works on a closed connection. The pointer appServer returns is good
 * only until disconnection.
 */
#include "SDCOMConnection.h"
#include "platform/rtl/RtlConsts.h"

namespace vxl
{

SDCOMConnection::SDCOMConnection(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

SDCOMConnection::~SDCOMConnection() = default;

void SDCOMConnection::setConnected(bool connected)
{
    if (connected == Connected()) return;
    if (!connected) {
        m_server.reset();
        emit afterDisconnect();
        return;
    }
    const ServerFactory factory = ServerRegistry::activate(m_guid, m_name);
    // If activation or the factory throws, m_server stays empty and afterConnect is not emitted.
    m_server = factory(m_params);
    emit afterConnect();
}

IAppServer *SDCOMConnection::appServer()
{
    setConnected(true);
    return m_server.get();
}

QVariant SDCOMConnection::call(const QString &method, QVariantList &args)
{
    return appServer()->callMethod(method, args);
}

} // namespace vxl
