#include "ClientDataSet.h"
#include "platform/protocol/CommandText.h"
#include "platform/protocol/DbTypes.h"
#include "platform/rtl/RtlConsts.h"

#include <QUuid>
#include <utility>

namespace vxl
{

TClientDataSet::TClientDataSet(QObject *owner, const QString &name) : TDataSet(owner, name)
{
    m_params.setOwnerName(name);
    m_sql.onChange = [this] {
        if (m_syncing) return;
        m_syncing = true;
        m_commandText = m_sql.text();
        m_orderedText.clear();
        m_syncing = false;
    };
}

void TClientDataSet::setCommandText(const QString &text)
{
    m_commandText = text;
    m_orderedText.clear();
    m_syncing = true;
    m_sql.setText(text);
    m_syncing = false;
}

// Each server call passes through here, so a missing connection or provider raises an error that
// names the dataset.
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
    const QString &text = readText();
    return server()->getFirstRecords(m_provider, text, m_params, PacketRecords(), m_cursor);
}

bool TClientDataSet::orderOnServer(TField *field, Qt::SortOrder order)
{
    if (!field) {
        m_orderedText.clear();
        return true;
    }
    // Only a column the server reads: a calculated or looked-up value is ordered here.
    if (field->FieldKind() != TFieldKind::fkData) return false;
    // Numbers and dates compare alike on the server and here; texts in the Spanish collation
    // both engines have (the module's SQLite connections, a PostgreSQL database's schema).
    bool text = false;
    switch (field->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
        break;
    case TFieldType::ftString:
        text = true;
        break;
    default:
        return false;
    }
    if (PacketRecords() <= 0) return false;
    const std::optional<QString> ordered = SelectText::reordered(
        m_commandText, field->FieldName(), order == Qt::DescendingOrder, text);
    if (!ordered) return false;
    m_orderedText = *ordered;
    return true;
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

TDataPacket TClientDataSet::fetchRowsAt(int offset, int count, bool continues)
{
    const QString &text = readText();
    if (!continues) {
        int cursor = 0;
        TDataPacket packet =
            server()->getRecordsAt(m_provider, text, m_params, offset, count, cursor);
        if (cursor != 0) server()->closeRecords(cursor);
        return packet;
    }
    closeRows();
    return server()->getRecordsAt(m_provider, text, m_params, offset, count, m_cursor);
}

TDataPacket TClientDataSet::fetchRowsAfter(const QVector<QVariant> &keys, int count)
{
    closeRows();
    return server()->getRecordsAfter(m_provider, readText(), m_params, keys, count, m_cursor);
}

TDataPacket TClientDataSet::fetchRowsBefore(const QVector<QVariant> &keys, int count)
{
    // A read of its own: the rows read on after the window's, if any, stay where they are.
    return server()->getRecordsBefore(m_provider, readText(), m_params, keys, count);
}

TDataPacket TClientDataSet::fetchPassRows(int offset, int count, int &cursor)
{
    const QString &text = readText();
    return server()->getRecordsAt(m_provider, text, m_params, offset, count, cursor);
}

TDataPacket TClientDataSet::fetchPassNext(int cursor, int count)
{
    // The server let the pass's read go (too many reads at once): an error, never the end.
    if (cursor == 0) throw EDatabaseError(msg::cursorGone());
    return server()->getNextRecords(cursor, count);
}

void TClientDataSet::closePassRows(int cursor)
{
    if (cursor != 0 && m_remote) server()->closeRecords(cursor);
}

QFuture<TDataPacket> TClientDataSet::countRowsApart()
{
    return aggregateApart(m_countList);
}

void TClientDataSet::setCountSelectList(const QString &selectList)
{
    // The count comes first: the window reads it from the first column.
    m_countList = selectList.startsWith(QLatin1String("COUNT(*)")) ? selectList
                                                                   : QStringLiteral("COUNT(*)");
}

void TClientDataSet::sampleKeysApart()
{
    // The text the jumps read (fetchRowsAt), so that they find the sample.
    server()->sampleKeysApart(m_provider, readText(), m_params);
}

bool TClientDataSet::fetchLocated(const QVector<TLocateTerm> &terms, int from, int count,
                                  bool continues, TDataPacket &packet, int &position)
{
    const QString &text = m_orderedText.isEmpty() ? m_commandText : m_orderedText;
    int cursor = 0;
    if (!server()->locateRecords(m_provider, text, m_params, terms, from, count, packet, position,
                                 cursor))
        return false;
    // The window's read goes on after the row found; a search that found none leaves it be.
    if (continues && position >= 0) {
        closeRows();
        m_cursor = cursor;
    } else if (cursor != 0) {
        server()->closeRecords(cursor);
    }
    return true;
}

TDataPacket TClientDataSet::fetchLastRows(int count)
{
    // A read of its own: the rows read on after the window's, if any, stay where they are.
    const QString &text = readText();
    return server()->getLastRecords(m_provider, text, m_params, count);
}

int TClientDataSet::countRows()
{
    const QVector<QVariant> row = aggregate(QStringLiteral("COUNT(*)"));
    bool ok = false;
    const int count = row.value(0).toInt(&ok);
    return ok ? count : -1;
}

void TClientDataSet::closeRows()
{
    if (m_cursor == 0 || !m_remote) return;
    const int cursor = m_cursor;
    // Cleared before the call, so a failing close isn't repeated for the same cursor.
    m_cursor = 0;
    server()->closeRecords(cursor);
}

QString TClientDataSet::aggregateStatement(const QString &selectList) const
{
    // The statement without its ORDER BY, as a derived table of the same parameters.
    QString text = m_commandText.trimmed();
    const qsizetype order = text.lastIndexOf(QStringLiteral("ORDER BY"), -1, Qt::CaseInsensitive);
    // A closing parenthesis or a quote after the last ORDER BY may mean it belongs to a subquery
    // or a literal, so the text is then left whole. COUNT(*) over "SELECT A FROM T ORDER BY A"
    // counts from "(SELECT A FROM T ) vxl_rows".
    if (order >= 0 && !text.mid(order).contains(u')') && !text.mid(order).contains(u'\''))
        text.truncate(order);
    return QStringLiteral("SELECT %1 FROM (%2) vxl_rows").arg(selectList, text);
}

QVector<QVariant> TClientDataSet::aggregate(const QString &selectList)
{
    // Yields an empty vector when the server returns no rows.
    return server()->getRecords(m_provider, aggregateStatement(selectList), m_params).rows.value(0);
}

QVector<QVector<QVariant>> TClientDataSet::aggregateGroups(const QString &selectList,
                                                           const QString &groupBy,
                                                           const QString &orderBy)
{
    return server()
        ->getRecords(m_provider,
                     aggregateStatement(selectList) +
                         QStringLiteral(" GROUP BY %1 ORDER BY %2").arg(groupBy, orderBy),
                     m_params)
        .rows;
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
        } catch (const ESqlFailure &e) {
            // No server reached, or one still busy with the first send (its record's lock):
            // whether that commit happened is still unknown, and the same transaction goes again.
            // Any other answer came past the server's look at its record: it never committed.
            if (e.failure() == SqlFailureKind::ConnectionLost ||
                e.failure() == SqlFailureKind::LockTimeout ||
                e.failure() == SqlFailureKind::Contention)
                throw;
            dropSentChangeLog();
            m_unsettled = TDelta();
            throw;
        } catch (...) {
            dropSentChangeLog();
            m_unsettled = TDelta();
            throw;
        }
        commitSentChangeLog();
        m_unsettled = TDelta();
    }
    if (ChangeCount() == 0) {
        m_nextOperation = TApplyOperation();
        return 0;
    }
    TDelta delta = buildDelta(updateTableName());
    delta.transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    delta.operation = std::exchange(m_nextOperation, TApplyOperation());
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
