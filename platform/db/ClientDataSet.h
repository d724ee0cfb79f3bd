#pragma once
// The client dataset: a TDataSet whose rows come from a named provider of an application server
// and whose change log goes back to it.

#include "platform/protocol/AppServer.h"
#include "platform/rtl/StringList.h"
#include "DataSet.h"

namespace vxl
{

class VXLPLATFORM_EXPORT TClientDataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TClientDataSet(QObject *owner = nullptr, const QString &name = QString());
    ~TClientDataSet() override;

    TCustomRemoteServer *RemoteServer() const { return m_remote; }
    void setRemoteServer(TCustomRemoteServer *server) { m_remote = server; }
    const QString &ProviderName() const { return m_provider; }
    void setProviderName(const QString &name) { m_provider = name; }

    // CommandText and SQL are two views of one statement.
    const QString &CommandText() const { return m_commandText; }
    void setCommandText(const QString &text);
    TStringList &SQL() { return m_sql; }

    TParams &Params() { return m_params; }
    const TParams &Params() const { return m_params; }
    TParam &ParamByName(const QString &name) { return m_params.ParamByName(name); }

    // Sends the change log to the provider. On success the log is merged and 0 returned; on a
    // failure the log stays as it was and the error is raised. After a commit whose outcome was
    // lost, the same transaction is sent again first; the server never writes it twice.
    int ApplyUpdates(int maxErrors = 0);
    bool hasUnsettledApply() const { return !m_unsettled.transactionId.isEmpty(); }
    // What the next ApplyUpdates is, for the trail (a restoration, an undo, an import); used once.
    void setNextApplyOperation(const TApplyOperation &operation) { m_nextOperation = operation; }

    // One row of values computed by the server over the rows of the statement, bound as it is
    // (counts and sums for a status line without reading the rows); `selectList` is the
    // program's own SQL, never a user's.
    QVector<QVariant> aggregate(const QString &selectList);
    // The same, computed apart so that the caller need not wait: the future's packet has one row.
    QFuture<TDataPacket> aggregateApart(const QString &selectList);
    // What the window's count apart computes: "COUNT(*)", or the count and more of the same
    // rows ("COUNT(*), SUM(...)", the program's own SQL), so that a status line's sums come
    // from the same scan as the count (CountApart) instead of a second one.
    const QString &countSelectList() const { return m_countList; }
    void setCountSelectList(const QString &selectList);
    // One row per group of the statement's rows, bound as it is: `selectList` computed GROUP BY
    // `groupBy`, ORDER BY `orderBy`; all the program's own SQL, never a user's.
    QVector<QVector<QVariant>> aggregateGroups(const QString &selectList, const QString &groupBy,
                                               const QString &orderBy);

protected:
    TDataPacket fetchRows() override;
    // A number or a date of a read in packets, by the server's ORDER BY (see setClientOrder).
    bool orderOnServer(TField *field, Qt::SortOrder order) override;
    TDataPacket fetchNextRows(int count) override;
    TDataPacket fetchRowsAt(int offset, int count, bool continues) override;
    TDataPacket fetchLastRows(int count) override;
    TDataPacket fetchRowsAfter(const QVector<QVariant> &keys, int count) override;
    TDataPacket fetchRowsBefore(const QVector<QVariant> &keys, int count) override;
    TDataPacket fetchPassRows(int offset, int count, int &cursor) override;
    TDataPacket fetchPassNext(int cursor, int count) override;
    void closePassRows(int cursor) override;
    int countRows() override;
    QFuture<TDataPacket> countRowsApart() override;
    void sampleKeysApart() override;
    bool fetchLocated(const QVector<TLocateTerm> &terms, int from, int count, bool continues,
                      TDataPacket &packet, int &position) override;
    void closeRows() override;
    // Table the provider writes; empty leaves it to the provider.
    virtual QString updateTableName() const { return QString(); }
    IAppServer *server() const;
    QString aggregateStatement(const QString &selectList) const;
    // The statement the rows are read by: in the user's order, else its own.
    const QString &readText() const
    {
        return m_orderedText.isEmpty() ? m_commandText : m_orderedText;
    }

private:
    TCustomRemoteServer *m_remote = nullptr;
    QString m_provider;
    QString m_countList = QStringLiteral("COUNT(*)");
    QString m_commandText;
    QString m_orderedText; // the statement in the user's order, empty for its own
    TStringList m_sql;
    TParams m_params;
    bool m_syncing = false;
    // A change log whose commit outcome was lost; it is settled before anything else is sent.
    TDelta m_unsettled;
    TApplyOperation m_nextOperation;
    int m_cursor = 0; // the server's cursor over the rows not read yet
};

} // namespace vxl
