#pragma once
// The application server object behind a connection: a set of named providers over one database
// and a set of late-bound methods.

#include "SqlCursor.h"
#include "SqlProvider.h"

#include <QThreadPool>
#include <functional>
#include <map>
#include <memory>

namespace vxl
{

class VXLSQL_EXPORT TRemoteDataModule : public IAppServer
{
public:
    explicit TRemoteDataModule(const TConnectionParams &params);
    ~TRemoteDataModule() override;

    using Method = std::function<QVariant(SqlDatabase &, QVariantList &)>;
    SqlProvider &addProvider(const QString &name, const QString &statement = QString(),
                             const QString &mainTable = QString());
    void addMethod(const QString &name, Method method);
    // The table in which every writable provider records the applies it committed (see
    // SqlProvider::setAppliedTable); a server that lets clients write names one.
    void setAppliedTable(const QString &table);
    // The function through which every writable provider deletes (SqlProvider::setRowDeleter).
    void setRowDeleter(const QString &function);
    SqlDatabase &database() { return *m_db; }
    QStringList providerNames() const;

    TDataPacket getRecords(const QString &provider, const QString &commandText,
                           const TParams &params) override;
    void applyUpdates(const QString &provider, const TDelta &delta) override;
    QVariant callMethod(const QString &name, QVariantList &args) override;
    QStringList warnings() override;
    TDataPacket getFirstRecords(const QString &provider, const QString &commandText,
                                const TParams &params, int packetRecords, int &cursor) override;
    TDataPacket getNextRecords(int cursor, int count) override;
    TDataPacket getRecordsAt(const QString &provider, const QString &commandText,
                             const TParams &params, int offset, int count, int &cursor) override;
    TDataPacket getLastRecords(const QString &provider, const QString &commandText,
                               const TParams &params, int count) override;
    TDataPacket getRecordsAfter(const QString &provider, const QString &commandText,
                                const TParams &params, const QVector<QVariant> &keys, int count,
                                int &cursor) override;
    TDataPacket getRecordsBefore(const QString &provider, const QString &commandText,
                                 const TParams &params, const QVector<QVariant> &keys,
                                 int count) override;
    void closeRecords(int cursor) override;
    QFuture<TDataPacket> getRecordsApart(const QString &provider, const QString &commandText,
                                         const TParams &params) override;
    void sampleKeysApart(const QString &provider, const QString &commandText,
                         const TParams &params) override;
    bool locateRecords(const QString &provider, const QString &commandText, const TParams &params,
                       const QVector<TLocateTerm> &terms, int from, int count, TDataPacket &packet,
                       int &position, int &cursor) override;
    // Reads in packets still pending (none of them holds a statement open).
    int openCursorCount() const { return int(m_reads.size()); }

    // A window's statement gets, apart (sampleKeysApart), a sample of every `step`-th row's keys
    // (KeySample), by which a packet far into the order seeks instead of skipping every row
    // before it: walked along the order's index in short statements where one serves it, else
    // in one statement that numbers the rows. The sample is read again when the window
    // asks a minute or more after it was, and forgotten when this server writes. 0 takes no
    // samples.
    void setKeySampleStep(int rows) { m_sampleStep = rows; }
    // A walk whose first statement takes longer than this is no walk of an index, and one
    // statement numbers the rows instead; negative: always that one statement.
    void setKeySampleWalkMs(int ms) { m_sampleWalkMs = ms; }
    // The sample of a statement as it stands (null: none begun), and waiting for every sample
    // being read to be complete.
    std::shared_ptr<const KeySample> keySample(const QString &provider, const QString &commandText,
                                               const TParams &params);
    void waitForKeySamples();

private:
    SqlProvider &provider(const QString &name);
    int keepRead(SqlProvider &p, std::unique_ptr<PacketRead> read);
    SqlDatabase::Handle m_db;
    std::map<QString, std::unique_ptr<SqlProvider>> m_providers; // upper-case names
    std::map<QString, Method> m_methods;
    struct Read {
        SqlProvider *provider;
        std::unique_ptr<PacketRead> read;
    };
    std::map<int, Read> m_reads;
    int m_nextCursor = 1;
    std::unique_ptr<QThreadPool> m_apart; // reads apart; waited for before the module goes
    struct Samples;
    // The statement's sample under `key`, and the statement sampled anew when its sample is
    // missing or old.
    std::shared_ptr<const KeySample> sampleFor(const QString &key);
    void sample(const QString &key, const QPair<QString, QVector<QVariant>> &statement);
    std::shared_ptr<Samples> m_samples;
    std::unique_ptr<QThreadPool> m_samplers; // one thread: samples wait for each other
    int m_sampleStep = 4096;
    int m_sampleWalkMs = 50;
    QString m_appliedTable;
    QString m_rowDeleter;
};

} // namespace vxl
