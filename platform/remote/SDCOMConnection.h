#pragma once
// The DCOM connection component: names its application server by ServerGUID and ServerName,
// creates it through the server registry on first use, and carries late-bound method calls.

#include "ServerRegistry.h"

#include <QObject>

namespace vxl
{

class VXLPLATFORM_EXPORT SDCOMConnection : public QObject, public TCustomRemoteServer
{
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject *owner = nullptr, const QString &name = QString());
    ~SDCOMConnection() override;

    const QString &ServerGUID() const { return m_guid; }
    void setServerGUID(const QString &guid) { m_guid = guid; }
    const QString &ServerName() const { return m_name; }
    void setServerName(const QString &name) { m_name = name; }
    void setConnectionParams(const TConnectionParams &params) { m_params = params; }
    const TConnectionParams &connectionParams() const { return m_params; }

    bool Connected() const { return bool(m_server); }
    void setConnected(bool connected);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    IAppServer *appServer() override;
    // AppServer.Method(args...): by-reference arguments come back in args.
    QVariant call(const QString &method, QVariantList &args);
    // The suite user of the session as the server has it (see IAppServer::sessionUser).
    QString sessionUser(const QString &claimed) { return appServer()->sessionUser(claimed); }
    // What the server has the user know of its database (see IAppServer::warnings).
    QStringList warnings() { return appServer()->warnings(); }

signals:
    void afterConnect();
    void afterDisconnect();

private:
    QString m_guid;
    QString m_name;
    TConnectionParams m_params;
    std::unique_ptr<IAppServer> m_server;
};

} // namespace vxl
