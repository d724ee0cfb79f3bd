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

// The server may be gone by now: a cursor left open dies with it.
TClientDataSet::~TClientDataSet() = default;

TDataPacket TClientDataSet::fetchRows()
{
    closeRows();
    if (PacketRecords() <= 0) return server()->getRecords(m_provider, m_commandText, m_params);
    return server()->getFirstRecords(m_provider, m_commandText, m_params, PacketRecords(),
                                     m_cursor);
}

TDataPacket TClientDataSet::fetchNextRows(int count)
{
    // Rows still to come whose read the server no longer has (a packet failed, or it let the
    // read go): an error, never the end of the rows.
    if (m_cursor == 0) throw EDatabaseError(msg::cursorGone());
    TDataPacket packet;
    try {
        packet = server()->getNextRecords(m_cursor, count);
    } catch (...) {
        m_cursor = 0;
        throw;
    }
    if (packet.eof) m_cursor = 0;
    return packet;
}

void TClientDataSet::closeRows()
{
    if (m_cursor == 0 || !m_remote) return;
    const int cursor = m_cursor;
    m_cursor = 0;
    server()->closeRecords(cursor);
}

QString TClientDataSet::aggregateStatement(const QString &selectList) const
{
    // The statement without its ORDER BY, as a derived table of the same parameters.
    QString text = m_commandText.trimmed();
    const qsizetype order = text.lastIndexOf(QStringLiteral("ORDER BY"), -1, Qt::CaseInsensitive);
    if (order >= 0 && !text.mid(order).contains(u')') && !text.mid(order).contains(u'\''))
        text.truncate(order);
    return QStringLiteral("SELECT %1 FROM (%2) vxl_rows").arg(selectList, text);
}

QVector<QVariant> TClientDataSet::aggregate(const QString &selectList)
{
    return server()->getRecords(m_provider, aggregateStatement(selectList), m_params).rows.value(0);
}

QFuture<TDataPacket> TClientDataSet::aggregateApart(const QString &selectList)
{
    return server()->getRecordsApart(m_provider, aggregateStatement(selectList), m_params);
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
