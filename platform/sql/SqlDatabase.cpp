#include "SqlDatabase.h"
#include "platform/rtl/RtlConsts.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

namespace vxl
{

namespace
{
QAtomicInt g_connectionSerial;

bool sameParams(const TConnectionParams &a, const TConnectionParams &b)
{
    return a.protocol.compare(b.protocol, Qt::CaseInsensitive) == 0 && a.server == b.server &&
           a.alias == b.alias && a.user == b.user && a.password == b.password;
}

// Sessions' databases waiting for the next session, oldest first.
constexpr size_t kKeptDatabases = 2;
constexpr qint64 kKeptForMs = 5 * 60 * 1000;
struct KeptDatabase {
    std::unique_ptr<SqlDatabase> db;
    QDeadlineTimer until;
};
using KeptDatabases = std::vector<KeptDatabase>;
QThreadStorage<KeptDatabases *> g_kept;
bool g_closeAtExit = false;
QTimer *g_expiry = nullptr; // the application thread's: closes what was kept past its time

void closeKeptAtExit()
{
    g_closeAtExit = false;
    SqlDatabase::closeKept();
}

// A library unloaded while the application lives closes what its thread keeps, and leaves no
// post routine behind that would point into code no longer mapped.
struct UnloadGuard {
    ~UnloadGuard()
    {
        if (!g_closeAtExit) return;
        qRemovePostRoutine(closeKeptAtExit);
        closeKeptAtExit();
    }
} g_unloadGuard;

// A module that unloads closes what its sessions left through the registry, which knows nothing
// of SQL.
struct IdleCloser {
    IdleCloser() { ServerRegistry::addIdleCloser(&SqlDatabase::closeKept); }
    ~IdleCloser() { ServerRegistry::removeIdleCloser(&SqlDatabase::closeKept); }
} g_idleCloser;

void dropExpired(KeptDatabases &kept)
{
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const KeptDatabase &k) { return k.until.hasExpired(); }),
               kept.end());
}

bool onApplicationThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

SqlDatabase::Handle SqlDatabase::acquire(const TConnectionParams &params)
{
    if (g_kept.hasLocalData()) {
        KeptDatabases &kept = *g_kept.localData();
        dropExpired(kept);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (!sameParams(it->db->m_params, params)) continue;
            std::unique_ptr<SqlDatabase> db = std::move(it->db);
            kept.erase(it);
            if (db->resume()) return Handle(db.release());
            break; // closed as it goes; a new one is opened below
        }
    }
    return Handle(new SqlDatabase(params));
}

void SqlDatabase::Release::operator()(SqlDatabase *raw) const
{
    std::unique_ptr<SqlDatabase> db(raw);
    // Kept only where someone will close it: a thread of an application that is still there.
    if (!QCoreApplication::instance() || !db->suspend()) return;
    if (!g_kept.hasLocalData()) g_kept.setLocalData(new KeptDatabases);
    if (onApplicationThread() && !g_closeAtExit) {
        qAddPostRoutine(closeKeptAtExit);
        g_closeAtExit = true;
    }
    KeptDatabases &kept = *g_kept.localData();
    dropExpired(kept);
    kept.push_back({std::move(db), QDeadlineTimer(kKeptForMs)});
    while (kept.size() > kKeptDatabases)
        kept.erase(kept.begin());
    // With no window left to take them, the connections still close once their time is up (on
    // another thread, when it ends).
    if (onApplicationThread()) {
        if (!g_expiry) {
            g_expiry = new QTimer;
            g_expiry->setSingleShot(true);
            QObject::connect(g_expiry, &QTimer::timeout, [] {
                if (g_kept.hasLocalData()) dropExpired(*g_kept.localData());
            });
        }
        g_expiry->start(int(kKeptForMs) + 100);
    }
}

void SqlDatabase::closeKept()
{
    if (g_kept.hasLocalData()) g_kept.localData()->clear();
    if (onApplicationThread() || !QCoreApplication::instance()) {
        delete g_expiry;
        g_expiry = nullptr;
    }
}

int SqlDatabase::keptCount()
{
    return g_kept.hasLocalData() ? int(g_kept.localData()->size()) : 0;
}

bool SqlDatabase::suspend()
{
    if (!m_open || !m_db.isOpen()) return false;
    for (auto &[text, q] : m_prepared)
        q->finish();
    // What the session left goes before another one gets the connection.
    if (!m_driver.clearSession(m_db, m_driverSettings)) return false;
    m_sessionStatements.clear();
    // The statistics are brought up to date when the connection itself closes: refreshing them
    // here would have SQLite prepare every kept statement again for the next session.
    return true;
}

bool SqlDatabase::resume()
{
    if (!m_open || !m_db.isOpen()) return false;
    // A database put in the place of the one opened (a file replaced) is never handed out.
    const QByteArray identity = m_driver.databaseIdentity(m_params);
    if (m_databaseIdentity.isEmpty() || identity != m_databaseIdentity) return false;
    const std::optional<qint64> version = m_driver.schemaVersion(m_db);
    if (!version) return false;
    if (*version < 0) {
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("SELECT 1")) || !probe.next()) return false;
    }
    const bool reread = *version < 0 || *version != m_schemaVersion;
    if (reread) {
        // PostgreSQL has no cheap mark of a changed schema: its catalogue is read again. Kept
        // statements of a schema that changed go, since their columns may have.
        const SqlDriver::Catalog before = m_catalog;
        reloadCatalog();
        if (m_catalog != before) forgetKeptStatements();
    }
    // The lock timeout as a new connection starts with it, the one setting a session changes
    // (the engine's own were set again as the last session ended: setting SQLite's again would
    // register LIKE anew, and SQLite would prepare every kept statement again).
    m_lockTimeoutMs = kDefaultLockTimeoutMs;
    m_driver.setLockTimeout(m_db, m_lockTimeoutMs);
    return true;
}

void SqlDatabase::noteSchema()
{
    m_databaseIdentity = m_driver.databaseIdentity(m_params);
    m_schemaVersion = m_driver.schemaVersion(m_db).value_or(-1);
}

SqlDatabase::SqlDatabase(const TConnectionParams &params)
    : m_params(params), m_driver(SqlDriver::forProtocol(params.protocol)),
      m_connectionName(
          QStringLiteral("vxl-server-%1").arg(g_connectionSerial.fetchAndAddRelaxed(1)))
{
    m_driver.checkAvailable();
    open();
}

static void closeConnection(const QString &name)
{
    {
        QSqlDatabase conn = QSqlDatabase::database(name, false);
        conn.close();
    }
    QSqlDatabase::removeDatabase(name);
}

SqlSpareConnections::~SqlSpareConnections()
{
    clear();
}

QString SqlSpareConnections::take(int lockTimeoutMs)
{
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        if (it->second != lockTimeoutMs) {
            ++it;
            continue;
        }
        const QString name = it->first;
        it = m_idle.erase(it);
        if (QSqlDatabase::database(name, false).isOpen()) return name;
        QSqlDatabase::removeDatabase(name);
    }
    return QString();
}

void SqlSpareConnections::keep(const QString &name, int lockTimeoutMs)
{
    // One statement at a time is the common case; two cover a second dataset reading.
    constexpr size_t kKept = 2;
    m_idle.emplace_back(name, lockTimeoutMs);
    while (m_idle.size() > kKept) {
        closeConnection(m_idle.front().first);
        m_idle.erase(m_idle.begin());
    }
}

void SqlSpareConnections::clear()
{
    for (const auto &[name, timeout] : m_idle)
        closeConnection(name);
    m_idle.clear();
}

SqlDatabase::~SqlDatabase()
{
    m_prepared.clear();
    m_spares.clear();
    if (m_open)
        // Best effort: a session that cannot write (a read-only file, a lock held elsewhere)
        // still closes.
        for (const QString &sql : m_driver.sessionTeardown()) {
            QSqlQuery q(m_db);
            q.exec(sql);
        }
    close();
}

QString SqlDatabase::describe() const
{
    return m_driver.describe(m_params);
}

QString SqlDatabase::errorText(const QSqlError &error)
{
    return sqlErrorText(error);
}

void SqlDatabase::open()
{
    m_driver.checkBeforeOpen(m_params, describe());
    m_db = m_driver.addConnection(m_connectionName);
    m_driver.configure(m_db, m_params);
    if (!m_db.open()) {
        const QString why = errorText(m_db.lastError());
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        // Reopening after a loss: the user had a connection and should hear that it is gone.
        if (m_losses > 0)
            throw ESqlFailure(SqlDriver::Failure::ConnectionLost,
                              msg::connectionLost().arg(describe()), why);
        throw EDatabaseError(msg::databaseOpen().arg(describe(), why));
    }
    try {
        m_driver.checkOpened(m_db, describe());
    } catch (...) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
    m_driverSettings = m_driver.connectionSettings(m_db);
    m_driver.startSession(m_db, m_lockTimeoutMs);
    m_readOnly = m_driver.readOnly(m_db);
    m_open = true;
    reloadCatalog();
    runSessionStatements();
}

void SqlDatabase::setSessionStatements(const QVector<SessionStatement> &statements)
{
    m_sessionStatements = statements;
    if (m_open) runSessionStatements();
}

void SqlDatabase::runSessionStatements()
{
    for (const SessionStatement &s : m_sessionStatements) {
        QSqlQuery q(m_db);
        bool ok = q.prepare(s.sql);
        for (int i = 0; ok && i < s.values.size(); ++i)
            q.bindValue(i, s.values.at(i));
        if (!ok || !q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            raise(error, SqlAction::Read);
        }
    }
}

void SqlDatabase::close()
{
    m_prepared.clear();
    m_spares.clear(); // a connection lost may have taken them with it
    if (!m_open) return;
    m_open = false;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase &SqlDatabase::connection()
{
    if (!m_open) open();
    return m_db;
}

void SqlDatabase::setLockTimeout(int ms)
{
    m_lockTimeoutMs = ms;
    if (m_open) m_driver.setLockTimeout(m_db, ms);
}

void SqlDatabase::forgetKeptStatements()
{
    m_prepared.clear();
}

QSqlQuery *SqlDatabase::tryPrepared(const QString &sql, QSqlError &error)
{
    QSqlDatabase &db = connection();
    const std::u16string key(reinterpret_cast<const char16_t *>(sql.utf16()), size_t(sql.size()));
    auto it = m_prepared.find(key);
    if (it != m_prepared.end()) return it->second.get();
    // Texts differ by query shape only (values are bound), so few are live at once; a session
    // that keeps inventing new ones does not grow without end.
    if (m_prepared.size() >= 256) m_prepared.clear();
    auto q = std::make_unique<QSqlQuery>(db);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        error = q->lastError();
        return nullptr;
    }
    return m_prepared.emplace(key, std::move(q)).first->second.get();
}

QSqlQuery &SqlDatabase::prepared(const QString &sql)
{
    QSqlError error;
    QSqlQuery *q = tryPrepared(sql, error);
    if (!q) raise(error, SqlAction::Read);
    return *q;
}

void SqlDatabase::execute(const QString &sql)
{
    QSqlQuery q(connection());
    if (!q.exec(sql)) {
        const QSqlError error = q.lastError();
        q.finish();
        raise(error, SqlAction::Setup);
    }
}

void SqlDatabase::runScript(const QString &script)
{
    for (const QString &statement : splitSqlScript(script))
        execute(statement);
    reloadCatalog();
}

void SqlDatabase::reloadCatalog()
{
    m_catalog = m_driver.readCatalog(connection());
    noteSchema();
    m_columns.clear();
    for (auto t = m_catalog.cbegin(); t != m_catalog.cend(); ++t)
        for (auto c = t.value().cbegin(); c != t.value().cend(); ++c)
            if (!m_columns.contains(c.key())) m_columns.insert(c.key(), c.value());
}

TColumnType SqlDatabase::columnType(const QString &column) const
{
    return m_columns.value(column.toLower());
}

const QHash<QString, TColumnType> *SqlDatabase::tableColumns(const QString &table) const
{
    const auto it = m_catalog.constFind(table.toLower());
    return it == m_catalog.constEnd() ? nullptr : &it.value();
}

bool SqlDatabase::checkLost()
{
    if (!m_open) return true;
    bool alive = false;
    if (m_db.isOpen()) {
        QSqlQuery probe(m_db);
        alive = probe.exec(QStringLiteral("SELECT 1")) && probe.next();
    }
    if (!alive) {
        ++m_losses;
        close();
    }
    return !alive;
}

void SqlDatabase::raise(const QSqlError &error, SqlAction action, const QString &provider)
{
    // A server that gave a reason of its own is there still, unless the reason is that it ends
    // the session: the probe is for failures without one (it could not run either inside the
    // transaction such a failure aborted).
    const SqlDriver::Failure failure = m_driver.classify(error);
    const bool lost = !m_driver.answered(error, failure) && checkLost();
    raiseSqlFailure(m_driver, error, action, lost, describe(), m_params.user, provider);
}

QStringList SqlDatabase::warnings() const
{
    return m_driver.warnings(m_params, m_readOnly);
}

bool SqlDatabase::readStreamed(
    const QString &sql, const QVector<QVariant> &values,
    const std::function<QVector<TFieldType>(const QSqlRecord &)> &describe, TDataPacket &packet)
{
    QSqlError error;
    if (!m_driver.readStreamed(connection(), sql, values, describe, packet, error)) return false;
    if (error.isValid()) raise(error, SqlAction::Read);
    return true;
}

SqlTransaction::SqlTransaction(SqlDatabase &db, const QString &provider)
    : m_db(db), m_provider(provider)
{
    QSqlQuery q(m_db.connection());
    if (!q.exec(m_db.driver().beginTransaction(m_db.lockTimeout()))) {
        const QSqlError error = q.lastError();
        q.finish();
        m_db.raise(error, m_provider);
    }
    m_active = true;
}

SqlTransaction::~SqlTransaction()
{
    rollback();
}

void SqlTransaction::rollback()
{
    if (!m_active) return;
    m_active = false;
    if (!m_db.isOpen()) return; // a lost connection took the transaction with it
    QSqlQuery q(m_db.connection());
    q.exec(QStringLiteral("ROLLBACK"));
}

void SqlTransaction::commit()
{
    QSqlQuery q(m_db.connection());
    if (q.exec(QStringLiteral("COMMIT"))) {
        m_active = false;
        return;
    }
    const QSqlError error = q.lastError();
    q.finish();
    rollback();
    if (m_db.checkLost()) throw ECommitUnknown(msg::commitUnknown());
    m_db.raise(error, m_provider);
}

QSqlQuery &SqlTransaction::run(const QString &sql, const QVector<QVariant> &values)
{
    QSqlError error;
    QSqlQuery *q = m_db.tryPrepared(sql, error);
    if (!q) fail(error);
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    if (!q->exec()) {
        error = q->lastError();
        q->finish();
        fail(error);
    }
    return *q;
}

void SqlTransaction::fail(const QSqlError &error)
{
    rollback();
    m_db.raise(error, m_provider);
}

} // namespace vxl
