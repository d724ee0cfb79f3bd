#include "RemoteDataModule.h"
#include "platform/rtl/RtlConsts.h"

#include "KeysetQuery.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QMutex>
#include <QSqlRecord>
#include <QThreadStorage>
#include <atomic>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxl
{

namespace
{
// Connections the pool's threads keep between reads apart, closed as each thread ends.
QThreadStorage<SqlSpareConnections *> g_apartSpares;

// A thread of the module's pools: its connections are kept for its next read, and it gives way
// to the window (a count or a sample over millions of rows takes little of the processor from
// a paint or a keystroke, and is never starved of it).
SqlSpareConnections *apartThread()
{
    if (!g_apartSpares.hasLocalData()) {
        g_apartSpares.setLocalData(new SqlSpareConnections);
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    }
    return g_apartSpares.localData();
}

QString sampleKey(const QPair<QString, QVector<QVariant>> &statement)
{
    QString key = statement.first;
    for (const QVariant &v : statement.second)
        key += u'\x1f' + QString::number(v.typeId()) + u':' + v.toString();
    return key;
}

// Samples older than this are read again when a window asks.
constexpr qint64 kSampleAgeMs = 60000;
// The statements whose samples are kept.
constexpr size_t kSamplesKept = 8;
} // namespace

struct TRemoteDataModule::Samples {
    QMutex lock;
    std::map<QString, std::shared_ptr<const KeySample>> taken; // by statement and values
    std::map<QString, qint64> begun;                           // when, in ms since the epoch
    std::atomic_bool stop{false};
    std::function<void()> cancel; // stops the sample's statement running now, if any
    int generation = 0; // grows as this server writes: samples of before are let go
};

TRemoteDataModule::TRemoteDataModule(const TConnectionParams &params)
    : m_db(SqlDatabase::acquire(params)), m_samples(std::make_shared<Samples>())
{
}

TRemoteDataModule::~TRemoteDataModule()
{
    m_samples->stop = true;
    {
        // A sample in one statement may run for seconds: it is stopped, not waited for.
        QMutexLocker held(&m_samples->lock);
        if (m_samples->cancel) m_samples->cancel();
    }
    if (m_samplers) m_samplers->waitForDone();
    if (m_apart) m_apart->waitForDone();
}

SqlProvider &TRemoteDataModule::addProvider(const QString &name, const QString &statement,
                                            const QString &mainTable)
{
    auto p = std::make_unique<SqlProvider>(name, statement, mainTable);
    SqlProvider &ref = *p;
    ref.setAppliedTable(m_appliedTable);
    ref.setRowDeleter(m_rowDeleter);
    m_providers[name.toUpper()] = std::move(p);
    return ref;
}

void TRemoteDataModule::setAppliedTable(const QString &table)
{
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
    for (const auto &[key, p] : m_providers)
        names << p->name();
    return names;
}

SqlProvider &TRemoteDataModule::provider(const QString &name)
{
    const auto it = m_providers.find(name.toUpper());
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
    {
        // The rows' places change: positions sampled before would put a jump beside its row.
        QMutexLocker held(&m_samples->lock);
        m_samples->taken.clear();
        m_samples->begun.clear();
        ++m_samples->generation;
    }
    provider(name).applyUpdates(*m_db, delta);
}

int TRemoteDataModule::keepRead(SqlProvider &p, std::unique_ptr<PacketRead> read)
{
    if (!read) return 0;
    // A read in packets holds nothing of the database between them, only where it stands; the
    // oldest goes when too many are pending, and its dataset is told so on its next packet.
    constexpr size_t kMaxReads = 64;
    while (m_reads.size() >= kMaxReads)
        m_reads.erase(m_reads.begin());
    const int cursor = m_nextCursor++;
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
    cursor = 0;
    std::shared_ptr<const KeySample> sampled;
    if (m_sampleStep > 0 && offset > 0)
        sampled = sampleFor(sampleKey(p.boundStatement(*m_db, commandText, params)));
    TDataPacket packet = p.packetAt(*m_db, commandText, params, offset, count, read, sampled.get());
    cursor = keepRead(p, std::move(read));
    return packet;
}

void TRemoteDataModule::sampleKeysApart(const QString &name, const QString &commandText,
                                        const TParams &params)
{
    if (m_sampleStep <= 0) return;
    const QPair<QString, QVector<QVariant>> statement =
        provider(name).boundStatement(*m_db, commandText, params);
    if (KeysetQuery::parse(statement.first)) sample(sampleKey(statement), statement);
}

std::shared_ptr<const KeySample> TRemoteDataModule::sampleFor(const QString &key)
{
    QMutexLocker held(&m_samples->lock);
    const auto it = m_samples->taken.find(key);
    return it == m_samples->taken.end() ? nullptr : it->second;
}

std::shared_ptr<const KeySample>
TRemoteDataModule::keySample(const QString &name, const QString &commandText, const TParams &params)
{
    return sampleFor(sampleKey(provider(name).boundStatement(*m_db, commandText, params)));
}

void TRemoteDataModule::waitForKeySamples()
{
    if (m_samplers) m_samplers->waitForDone();
}

void TRemoteDataModule::sample(const QString &key,
                               const QPair<QString, QVector<QVariant>> &statement)
{
    const std::shared_ptr<Samples> samples = m_samples;
    int generation = 0;
    {
        QMutexLocker held(&samples->lock);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto it = samples->begun.find(key);
        if (it != samples->begun.end() && now - it->second < kSampleAgeMs) return;
        samples->begun[key] = now;
        // A session runs many queries: the samples of those begun longest ago go.
        while (samples->begun.size() > kSamplesKept) {
            auto oldest = samples->begun.begin();
            for (auto b = samples->begun.begin(); b != samples->begun.end(); ++b)
                if (b->second < oldest->second) oldest = b;
            samples->taken.erase(oldest->first);
            samples->begun.erase(oldest);
        }
        generation = samples->generation;
    }
    if (!m_samplers) {
        m_samplers = std::make_unique<QThreadPool>();
        m_samplers->setMaxThreadCount(1);
    }
    const KeysetQuery query = *KeysetQuery::parse(statement.first);
    // The engine outlives every thread (SqlDriver::forProtocol); the threads take it by reference.
    const std::reference_wrapper<const SqlDriver> driver = m_db->driver();
    const TConnectionParams params = m_db->params();
    const int timeout = m_db->lockTimeout();
    const QString where = m_db->describe();
    const int step = m_sampleStep;
    const int walkMs = m_sampleWalkMs;
    m_samplers->start([=] {
        KeySample taken;
        taken.step = step;
        // What is read so far serves the jumps, unless a complete sample of before still does
        // better until this one is complete.
        const auto publish = [&] {
            QMutexLocker held(&samples->lock);
            if (samples->generation != generation || !samples->begun.count(key)) return;
            std::shared_ptr<const KeySample> &slot = samples->taken[key];
            if (!slot || !slot->complete || taken.complete)
                slot = std::make_shared<const KeySample>(taken);
        };
        // Every row of one short statement; none when the module goes meanwhile.
        const auto rowsOf = [&](const QString &sql, const QVector<QVariant> &values) {
            SqlRowCursor cursor(driver, params, timeout, where, apartThread());
            QSqlQuery &q = cursor.query();
            if (!q.prepare(sql)) cursor.raise(q.lastError());
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            {
                QMutexLocker held(&samples->lock);
                if (samples->stop) return QVector<QVector<QVariant>>();
                samples->cancel = driver.get().canceller(const_cast<QSqlDriver *>(q.driver()));
            }
            const auto done = qScopeGuard([&] {
                QMutexLocker held(&samples->lock);
                samples->cancel = nullptr;
            });
            if (!q.exec()) cursor.raise(q.lastError());
            // A cancel that came just before the statement began found nothing to stop.
            if (samples->stop) return QVector<QVector<QVariant>>();
            for (int i = 0; i < q.record().count(); ++i)
                cursor.types.append(TFieldType::ftUnknown);
            QVector<QVector<QVariant>> rows;
            while (!samples->stop) {
                const QVector<QVector<QVariant>> more = cursor.read(4096);
                rows += more;
                if (more.size() < 4096) break;
            }
            return rows;
        };
        try {
            // Where an index serves the order, statements of a few pages each walk it, each the
            // keys `step` rows after the last ones (the walk reads nothing twice). Where none
            // does, each of those would sort every row: one statement numbers the rows in the
            // order instead and keeps every step-th row's keys. The walk's first statement
            // tells which (with an index it reads `step` entries, without one every row). A
            // walk is for orders whose nulls of the first key come first, which the keys'
            // conditions follow to the end. Nothing is held between statements either way.
            bool walked = walkMs >= 0 && !query.nullsAfterFirstKey(driver);
            QVector<QVariant> after;
            while (walked) {
                if (samples->stop) return;
                QVector<QVariant> values = statement.second;
                QElapsedTimer took;
                took.start();
                const QVector<QVector<QVariant>> rows =
                    rowsOf(query.keysAtSql(driver, after, step, values), values);
                if (rows.isEmpty()) break;
                if (taken.entries.isEmpty() && took.elapsed() > walkMs) {
                    walked = false;
                    break;
                }
                after = rows.first();
                taken.entries.append(
                    {taken.entries.isEmpty() ? step - 1 : taken.entries.last().position + step,
                     after});
                if (taken.entries.size() % 64 == 0) publish();
            }
            if (!walked) {
                taken.entries.clear();
                QVector<QVariant> values = statement.second;
                const QString sql = query.sampleSql(driver, step, values);
                const int keys = query.keyCount();
                for (const QVector<QVariant> &row : rowsOf(sql, values)) {
                    taken.entries.append({row.value(keys).toInt() - 1, row.mid(0, keys)});
                    if (query.nullsAfterFirstKey(driver))
                        taken.tailStart = row.value(keys + 1).toInt();
                }
            }
            if (samples->stop) return;
            taken.complete = true;
        } catch (...) {
            // A sample cut short covers what it read; the rest of the jumps skip from the start.
        }
        publish();
    });
}

bool TRemoteDataModule::locateRecords(const QString &name, const QString &commandText,
                                      const TParams &params, const QVector<TLocateTerm> &terms,
                                      int from, int count, TDataPacket &packet, int &position,
                                      int &cursor)
{
    SqlProvider &p = provider(name);
    cursor = 0;
    std::shared_ptr<const KeySample> sampled;
    if (m_sampleStep > 0 && from > 0)
        sampled = sampleFor(sampleKey(p.boundStatement(*m_db, commandText, params)));
    std::unique_ptr<PacketRead> read;
    if (!p.locate(*m_db, commandText, params, terms, from, count, packet, position, read,
                  sampled.get()))
        return false;
    cursor = keepRead(p, std::move(read));
    return true;
}

TDataPacket TRemoteDataModule::getLastRecords(const QString &name, const QString &commandText,
                                              const TParams &params, int count)
{
    return provider(name).lastPacket(*m_db, commandText, params, count);
}

TDataPacket TRemoteDataModule::getRecordsAfter(const QString &name, const QString &commandText,
                                               const TParams &params, const QVector<QVariant> &keys,
                                               int count, int &cursor)
{
    SqlProvider &p = provider(name);
    std::unique_ptr<PacketRead> read;
    cursor = 0;
    TDataPacket packet = p.packetAfter(*m_db, commandText, params, keys, count, read);
    cursor = keepRead(p, std::move(read));
    return packet;
}

TDataPacket TRemoteDataModule::getRecordsBefore(const QString &name, const QString &commandText,
                                                const TParams &params,
                                                const QVector<QVariant> &keys, int count)
{
    return provider(name).packetBefore(*m_db, commandText, params, keys, count);
}

TDataPacket TRemoteDataModule::getNextRecords(int cursor, int count)
{
    const auto it = m_reads.find(cursor);
    if (it == m_reads.end()) throw EDatabaseError(msg::cursorGone());
    TDataPacket packet;
    try {
        packet = it->second.provider->nextPacket(*m_db, *it->second.read, count);
    } catch (...) {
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
    const QPair<QString, QVector<QVariant>> statement =
        provider(name).boundStatement(*m_db, commandText, params);
    if (!m_apart) {
        m_apart = std::make_unique<QThreadPool>();
        m_apart->setMaxThreadCount(2);
    }
    auto promise = std::make_shared<QPromise<TDataPacket>>();
    QFuture<TDataPacket> future = promise->future();
    promise->start();
    // The engine outlives every thread (SqlDriver::forProtocol); the threads take it by reference.
    const std::reference_wrapper<const SqlDriver> driver = m_db->driver();
    const TConnectionParams params2 = m_db->params();
    const int timeout = m_db->lockTimeout();
    const QString where = m_db->describe();
    m_apart->start([promise, statement, driver, params2, timeout, where, name] {
        try {
            // The pool's threads are this module's alone: what they keep is this session's.
            SqlSpareConnections *spares = apartThread();
            for (int attempt = 0;; ++attempt) {
                SqlRowCursor cursor(driver, params2, timeout, where, spares);
                try {
                    QSqlQuery &q = cursor.query();
                    if (!q.prepare(statement.first)) cursor.raise(q.lastError(), name);
                    for (int i = 0; i < statement.second.size(); ++i)
                        q.bindValue(i, statement.second.at(i));
                    if (!q.exec()) cursor.raise(q.lastError(), name);
                    TDataPacket packet;
                    const QSqlRecord rec = q.record();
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
                    g_apartSpares.localData()->clear();
                }
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void TRemoteDataModule::closeRecords(int cursor)
{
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
    return it->second(*m_db, args);
}

} // namespace vxl
