/*
 * Serves named SQL providers over one database session: it looks a provider up by name, runs it on
 * m_db and returns its rows as packets. A read taken in parts is kept in m_reads under a cursor
 * number, which getNextRecords uses to go on until the end, a failure or closeRecords. Reads apart
 * leave that session alone: getRecordsApart binds the statement on the calling thread and runs it
 * on a small thread pool with connections of its own, giving back a future. Provider and method
 * names are keyed in upper case, so lookups ignore case.
 */
#include "RemoteDataModule.h"
#include "../rtl/RtlConsts.h"

#include <QSqlRecord>
#include <QThreadStorage>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxl
{

namespace
{
// Connections the pool's threads keep between reads apart, closed as each thread ends.
QThreadStorage<SqlSpareConnections *> g_apartSpares;
} // namespace

TRemoteDataModule::TRemoteDataModule(const TConnectionParams &params)
    : m_db(SqlDatabase::acquire(params))
{
}

TRemoteDataModule::~TRemoteDataModule()
{
    // Blocks until the reads apart, queued ones included, have ended; the pool is null if none was
    // ever asked for.
    if (m_apart) m_apart->waitForDone();
}

SqlProvider &TRemoteDataModule::addProvider(const QString &name, const QString &statement,
                                            const QString &mainTable)
{
    // A provider added under a name already held, in whatever case, replaces the earlier one:
    // "Clientes" and "CLIENTES" share one key. The reference stays good after the move below,
    // since only the pointer moves and not the object.
    auto p = std::make_unique<SqlProvider>(name, statement, mainTable);
    SqlProvider &ref = *p;
    ref.setAppliedTable(m_appliedTable);
    ref.setRowDeleter(m_rowDeleter);
    m_providers[name.toUpper()] = std::move(p);
    return ref;
}

void TRemoteDataModule::setAppliedTable(const QString &table)
{
    // Reaches the providers already added; the copy kept in m_appliedTable is what addProvider
    // gives to those added later, so the order of the two calls does not matter.
    for (auto &[key, p] : m_providers)
        p->setAppliedTable(table);
    m_appliedTable = table;
}

void TRemoteDataModule::setRowDeleter(const QString &function)
{
    for (auto &[key, p] : m_providers)
        p->setRowDeleter(function);
    m_rowDeleter = function;
}

void TRemoteDataModule::addMethod(const QString &name, Method method)
{
    m_methods[name.toUpper()] = std::move(method);
}

QStringList TRemoteDataModule::providerNames() const
{
    QStringList names;
    // The names are taken from the providers because the map's keys are in upper case.
    for (const auto &[key, p] : m_providers)
        names << p->name();
    return names;
}

SqlProvider &TRemoteDataModule::provider(const QString &name)
{
    const auto it = m_providers.find(name.toUpper());
    // Callers use the result unchecked: an unknown name ends here as an exception, never as a
    // null.
    if (it == m_providers.end()) throw EDatabaseError(msg::providerNotFound().arg(name));
    return *it->second;
}

TDataPacket TRemoteDataModule::getRecords(const QString &name, const QString &commandText,
                                          const TParams &params)
{
    return provider(name).getRecords(*m_db, commandText, params);
}

void TRemoteDataModule::applyUpdates(const QString &name, const TDelta &delta)
{
    provider(name).applyUpdates(*m_db, delta);
}

int TRemoteDataModule::keepRead(SqlProvider &p, std::unique_ptr<PacketRead> read)
{
    // No read left to continue gives cursor 0, which the caller takes as nothing more to fetch.
    if (!read) return 0;
    // A read in packets holds nothing of the database between them, only where it stands; the
    // oldest goes when too many are pending, and its dataset is told so on its next packet.
    constexpr size_t kMaxReads = 64;
    // With 64 reads pending, one is erased before the new one goes in, so the count never passes
    // 64.
    while (m_reads.size() >= kMaxReads)
        m_reads.erase(m_reads.begin());
    const int cursor = m_nextCursor++;
    // The entry holds the provider's address, not a copy, so the provider must stay in place while
    // its read is pending.
    m_reads.emplace(cursor, Read{&p, std::move(read)});
    return cursor;
}

TDataPacket TRemoteDataModule::getFirstRecords(const QString &name, const QString &commandText,
                                               const TParams &params, int packetRecords,
                                               int &cursor)
{
    return getRecordsAt(name, commandText, params, 0, packetRecords, cursor);
}

TDataPacket TRemoteDataModule::getRecordsAt(const QString &name, const QString &commandText,
                                            const TParams &params, int offset, int count,
                                            int &cursor)
{
    SqlProvider &p = provider(name);
    std::unique_ptr<PacketRead> read;
    // Cleared before the query runs, so that a read that throws does not leave the caller with an
    // older cursor number.
    cursor = 0;
    TDataPacket packet = p.packetAt(*m_db, commandText, params, offset, count, read);
    cursor = keepRead(p, std::move(read));
    return packet;
}

TDataPacket TRemoteDataModule::getLastRecords(const QString &name, const QString &commandText,
                                              const TParams &params, int count)
{
    return provider(name).lastPacket(*m_db, commandText, params, count);
}

TDataPacket TRemoteDataModule::getNextRecords(int cursor, int count)
{
    const auto it = m_reads.find(cursor);
    // A cursor is missing here if it was closed, reached its end, failed before or was pushed out
    // by newer reads.
    if (it == m_reads.end()) throw EDatabaseError(msg::cursorGone());
    TDataPacket packet;
    try {
        packet = it->second.provider->nextPacket(*m_db, *it->second.read, count);
    } catch (...) {
        // A read that failed is not resumed: asking again with the same cursor raises cursorGone.
        m_reads.erase(it);
        throw;
    }
    if (packet.eof) m_reads.erase(it);
    return packet;
}

QFuture<TDataPacket> TRemoteDataModule::getRecordsApart(const QString &name,
                                                        const QString &commandText,
                                                        const TParams &params)
{
    // Done on the caller's thread because it uses m_db; the job below gets only copies of the
    // statement and the connection's settings, and never touches the session or this module. A
    // wrong provider name therefore throws at once instead of through the future.
    const QPair<QString, QVector<QVariant>> statement =
        provider(name).boundStatement(*m_db, commandText, params);
    if (!m_apart) {
        // Made on the first read apart. Two run at a time; a third waits in the pool's queue.
        m_apart = std::make_unique<QThreadPool>();
        m_apart->setMaxThreadCount(2);
    }
    auto promise = std::make_shared<QPromise<TDataPacket>>();
    QFuture<TDataPacket> future = promise->future();
    promise->start();
    const SqlDriver driver = m_db->driver();
    const TConnectionParams params2 = m_db->params();
    const int timeout = m_db->lockTimeout();
    const QString where = m_db->describe();
    m_apart->start([promise, statement, driver, params2, timeout, where, name] {
        try {
            // The pool's threads are this module's alone: what they keep is this session's.
            if (!g_apartSpares.hasLocalData()) {
                // Happens once per pool thread, and the storage deletes the object as the thread
                // ends. Linux applies setpriority to the single thread whose id it gets, so the
                // rest of the process keeps its priority.
                g_apartSpares.setLocalData(new SqlSpareConnections);
                // Reads apart give way to the window: a count over a million rows takes little of
                // the processor from a paint or a keystroke, and is never starved of it.
                ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
            }
            for (int attempt = 0;; ++attempt) {
                // Made inside the loop, so that a second attempt gets a cursor of its own instead
                // of the one whose connection failed.
                SqlRowCursor cursor(driver, params2, timeout, where, g_apartSpares.localData());
                try {
                    QSqlQuery &q = cursor.query();
                    if (!q.prepare(statement.first)) cursor.raise(q.lastError(), name);
                    for (int i = 0; i < statement.second.size(); ++i)
                        q.bindValue(i, statement.second.at(i));
                    if (!q.exec()) cursor.raise(q.lastError(), name);
                    TDataPacket packet;
                    const QSqlRecord rec = q.record();
                    // The packet's columns and the cursor's types are filled side by side, one for
                    // each result column and in the same order, before any row is read. No field
                    // types are known here, hence ftUnknown for all.
                    for (int i = 0; i < rec.count(); ++i) {
                        packet.columns.append({rec.fieldName(i), TFieldType::ftUnknown, 0});
                        cursor.types.append(TFieldType::ftUnknown);
                    }
                    packet.rows = cursor.read(1000000);
                    promise->addResult(packet);
                    break;
                } catch (const EDatabaseError &) {
                    // A kept connection may have died with its server: once more on a new one.
                    if (!cursor.reused() || attempt > 0 || cursor.alive()) throw;
                    // The other kept connections may have died in the same way, so all of this
                    // thread's are dropped before the retry. A second failure, one on a new
                    // connection or one on a connection still alive goes to the future.
                    g_apartSpares.localData()->clear();
                }
            }
        } catch (...) {
            // Exceptions cannot cross the pool's thread; stored here, they are thrown again where
            // the future's result is asked for.
            promise->setException(std::current_exception());
        }
        // Reached after success and failure alike, so whoever waits on the future is released.
        promise->finish();
    });
    return future;
}

void TRemoteDataModule::closeRecords(int cursor)
{
    // A number no longer held, 0 included, is simply ignored.
    m_reads.erase(cursor);
}

QStringList TRemoteDataModule::warnings()
{
    return m_db->warnings();
}

QVariant TRemoteDataModule::callMethod(const QString &name, QVariantList &args)
{
    const auto it = m_methods.find(name.toUpper());
    if (it == m_methods.end()) throw EDatabaseError(msg::methodNotFound().arg(name));
    // args goes by reference, so what the method changes in it is seen by the caller.
    return it->second(*m_db, args);
}

} // namespace vxl
