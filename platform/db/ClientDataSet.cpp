#include "ClientDataSet.h"
#include "../rtl/RtlConsts.h"

#include <QUuid>

namespace vxl
{

TClientDataSet::TClientDataSet(QObject *owner, const QString &name) : TDataSet(owner, name)
{
    m_params.setOwnerName(name);
    m_sql.onChange = [this] {
        if (m_syncing) return;
        m_syncing = true;
        m_commandText = m_sql.text();
        m_syncing = false;
    };
}

void TClientDataSet::setCommandText(const QString &text)
{
    m_commandText = text;
    m_syncing = true;
    m_sql.setText(text);
    m_syncing = false;
}

IAppServer *TClientDataSet::server() const
{
    if (!m_remote) throw EDatabaseError(msg::noRemoteServer().arg(Name()));
    if (m_provider.isEmpty()) throw EDatabaseError(msg::noProvider().arg(Name()));
    return m_remote->appServer();
}

TDataPacket TClientDataSet::fetchRows()
{
    return server()->getRecords(m_provider, m_commandText, m_params);
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    Q_UNUSED(maxErrors);
    checkActive();
    CheckBrowseMode();
    IAppServer *srv = server();
    if (hasUnsettledApply()) {
        try {
            srv->applyUpdates(m_provider, m_unsettled);
        } catch (const ECommitUnknown &) {
            throw;
        } catch (...) {
            dropSentChangeLog();
            m_unsettled = TDelta();
            throw;
        }
        commitSentChangeLog();
        m_unsettled = TDelta();
    }
    if (ChangeCount() == 0) return 0;
    TDelta delta = buildDelta(updateTableName());
    delta.transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    markChangeLogSent();
    try {
        srv->applyUpdates(m_provider, delta);
    } catch (const ECommitUnknown &) {
        m_unsettled = delta;
        throw;
    } catch (...) {
        dropSentChangeLog();
        throw;
    }
    commitSentChangeLog();
    return 0;
}

} // namespace vxl
