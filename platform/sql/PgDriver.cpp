#include "PgDriver.h"
#include "SqlDriver.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <deque>

Q_DECLARE_OPAQUE_POINTER(PGconn *)
Q_DECLARE_METATYPE(PGconn *)

namespace vxl
{

bool PgCall::send(PGconn *conn, const QByteArray &text, const pg::Params *params,
                  const QByteArray &lockTimeout, bool singleRow)
{
    drain();
    const bool prelude = !lockTimeout.isEmpty() && PQtransactionStatus(conn) == PQTRANS_IDLE;
    if (prelude) {
        // Both statements before one sync: one implicit transaction, whose local setting the
        // second sees and which no pooler splits.
        if (!PQenterPipelineMode(conn)) return false;
        const char *value = lockTimeout.constData();
        const bool sent =
            PQsendQueryParams(conn, "SELECT set_config('lock_timeout', $1, true)", 1, nullptr,
                              &value, nullptr, nullptr, 0) &&
            (params ? PQsendQueryParams(conn, text.constData(), params->count(), nullptr,
                                        params->texts.constData(), params->lengths.constData(),
                                        params->formats.constData(), 0)
                    : PQsendQueryParams(conn, text.constData(), 0, nullptr, nullptr, nullptr,
                                        nullptr, 0)) &&
            PQpipelineSync(conn);
        m_conn = conn;
        m_pipeline = true;
        if (!sent) {
            drain();
            return false;
        }
        // The setting's own result (one row, which may come in single-row mode: libpq keeps
        // that mode from the last statement sent outside a pipeline), and the end of it; one that
        // failed (the connection lost) is the statement's first result.
        PGresult *failed = nullptr;
        bool any = false;
        while (PGresult *r = PQgetResult(conn)) {
            any = true;
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE || failed) {
                PQclear(r);
                continue;
            }
            failed = r;
        }
        if (failed || !any) {
            m_failed = failed ? failed : PQmakeEmptyPGresult(conn, PGRES_FATAL_ERROR);
            return true;
        }
        if (singleRow) PQsetSingleRowMode(conn);
        return true;
    }
    const bool sent = params ? PQsendQueryParams(conn, text.constData(), params->count(), nullptr,
                                                 params->texts.constData(),
                                                 params->lengths.constData(),
                                                 params->formats.constData(), 0)
                             : PQsendQuery(conn, text.constData());
    if (!sent) return false;
    m_conn = conn;
    m_pipeline = false;
    if (singleRow) PQsetSingleRowMode(conn);
    return true;
}

PGresult *PgCall::next()
{
    if (!m_conn) return nullptr;
    if (m_failed) {
        PGresult *r = m_failed;
        m_failed = nullptr;
        return r;
    }
    PGresult *r = PQgetResult(m_conn);
    if (r && PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        r = nullptr;
    }
    if (!r) finish();
    return r;
}

void PgCall::finish()
{
    if (m_pipeline) {
        // A pipeline ends at its sync: what comes before it (an aborted statement's end) goes.
        for (int guard = 0; guard < 16 && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF; ++guard) {
            if (PQexitPipelineMode(m_conn)) break;
            PGresult *r = PQgetResult(m_conn);
            if (!r && PQstatus(m_conn) != CONNECTION_OK) break;
            PQclear(r);
        }
    }
    m_conn = nullptr;
    m_pipeline = false;
}

void PgCall::drain()
{
    while (PGresult *r = next())
        PQclear(r);
}

namespace
{

class PgDriver;

// One statement's result: every row at once, or, forward-only, one row at a time as the
// server sends them.
class PgResult : public QSqlResult
{
public:
    explicit PgResult(const PgDriver *driver);
    ~PgResult() override { cleanup(); }

    // Reads the rows still coming into memory, so that the connection can take another
    // statement and this query still gives them.
    void readAhead();
    // The connection goes: the rows still coming are not read.
    void abandon();

protected:
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString &sql) override;
    bool prepare(const QString &sql) override;
    bool exec() override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;

private:
    bool run(const QByteArray &text, const pg::Params *params);
    bool take(PGresult *r); // the first result of a statement
    PGresult *takeResult();
    void cleanup();
    const PGresult *described() const { return m_result ? m_result : m_end; }

    PgDriver *m_driver;
    QString m_sql;
    PgCall m_call;
    PGresult *m_result = nullptr; // every row, or forward-only the row the query stands on
    PGresult *m_end = nullptr;    // forward-only: the statement's last result, once read
    std::deque<PGresult *> m_ahead; // forward-only: results read ahead
    bool m_rowWaiting = false;      // forward-only: m_result's row not yet given
};

class PgDriver : public QSqlDriver
{
public:
    PgDriver() = default;
    ~PgDriver() override { close(); }

    bool hasFeature(DriverFeature f) const override
    {
        switch (f) {
        case Transactions:
        case QuerySize:
        case BLOB:
        case Unicode:
        case PositionalPlaceholders:
        case LowPrecisionNumbers:
            return true;
        default:
            // PreparedQueries too: the result is handed the statement's own text and runs it
            // with its values bound, each time on its own.
            return false;
        }
    }

    bool open(const QString &db, const QString &user, const QString &password,
              const QString &host, int port, const QString &options) override
    {
        close();
        QVector<QByteArray> keys, values;
        const auto add = [&](const char *key, const QString &value) {
            keys << key;
            values << value.toUtf8();
        };
        // The connection string first, as the dbname that libpq expands; what follows overrides.
        if (!options.isEmpty()) add("dbname", options);
        if (!host.isEmpty()) add("host", host);
        if (port >= 0) add("port", QString::number(port));
        if (!db.isEmpty()) add("dbname", db);
        if (!user.isEmpty()) add("user", user);
        if (!password.isEmpty()) add("password", password);
        add("client_encoding", QStringLiteral("UTF8"));
        QVector<const char *> k, v;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            k << keys[i].constData();
            v << values[i].constData();
        }
        k << nullptr;
        v << nullptr;
        m_conn = PQconnectdbParams(k.constData(), v.constData(), 1);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            setLastError(QSqlError(QStringLiteral("Unable to connect"),
                                   QString::fromUtf8(m_conn ? PQerrorMessage(m_conn) : ""),
                                   QSqlError::ConnectionError));
            if (m_conn) PQfinish(m_conn);
            m_conn = nullptr;
            setOpenError(true);
            return false;
        }
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
        // Dates are read in ISO form. DateStyle is one of the settings the server reports to
        // the client, which a pooler sets again on every server connection it gives this one.
        const char *style = PQparameterStatus(m_conn, "DateStyle");
        if (!style || qstrncmp(style, "ISO", 3) != 0) PQclear(PQexec(m_conn, "SET DateStyle TO ISO"));
        // The login's own lock timeout (its role's or database's setting, the same on every server
        // connection a pooler has for it): statements that wait as long need no setting of their own.
        PGresult *r = PQexec(m_conn, "SELECT setting FROM pg_settings WHERE name = 'lock_timeout'");
        m_loginLockTimeout = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                                 ? QByteArray(PQgetvalue(r, 0, 0))
                                 : QByteArray();
        PQclear(r);
        m_lockTimeout.clear();
        setOpen(true);
        setOpenError(false);
        return true;
    }

    void close() override
    {
        // A read left unfinished stops with the connection instead of being read to its end.
        if (m_streaming) m_streaming->abandon();
        m_streaming = nullptr;
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        setOpen(false);
    }

    QSqlResult *createResult() const override { return new PgResult(this); }

    bool beginTransaction() override { return command("BEGIN"); }
    bool commitTransaction() override { return command("COMMIT"); }
    bool rollbackTransaction() override { return command("ROLLBACK"); }

    QString escapeIdentifier(const QString &identifier, IdentifierType) const override
    {
        QString out = identifier;
        if (isIdentifierEscaped(out, TableName)) return out;
        out.replace(u'"', QStringLiteral("\"\""));
        return u'"' + out + u'"';
    }

    QVariant handle() const override { return QVariant::fromValue(m_conn); }

    PGconn *connection() const { return m_conn; }
    // The connection for a new statement: one still sending rows reads them first.
    PGconn *atRest()
    {
        if (m_streaming) m_streaming->readAhead();
        m_streaming = nullptr;
        return m_conn;
    }
    void streaming(PgResult *result) { m_streaming = result; }
    void done(PgResult *result)
    {
        if (m_streaming == result) m_streaming = nullptr;
    }
    QByteArray lockTimeout() const { return m_lockTimeout; }
    void setLockTimeout(int ms)
    {
        const QByteArray timeout = QByteArray::number(ms);
        m_lockTimeout = timeout == m_loginLockTimeout ? QByteArray() : timeout;
    }

private:
    bool command(const char *sql)
    {
        PGconn *conn = atRest();
        if (!conn) return false;
        PGresult *r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) setLastError(pg::error(conn, r, QStringLiteral("Unable to run a transaction")));
        PQclear(r);
        return ok;
    }

    PGconn *m_conn = nullptr;
    PgResult *m_streaming = nullptr;
    QByteArray m_lockTimeout; // empty: the login's own
    QByteArray m_loginLockTimeout;
};

PgResult::PgResult(const PgDriver *driver)
    : QSqlResult(driver), m_driver(const_cast<PgDriver *>(driver))
{
}

void PgResult::cleanup()
{
    if (m_call.active()) m_call.drain();
    m_driver->done(this);
    PQclear(m_result);
    PQclear(m_end);
    m_result = m_end = nullptr;
    for (PGresult *r : m_ahead)
        PQclear(r);
    m_ahead.clear();
    m_rowWaiting = false;
    setAt(QSql::BeforeFirstRow);
    setActive(false);
}

void PgResult::readAhead()
{
    while (m_call.active())
        if (PGresult *r = m_call.next()) m_ahead.push_back(r);
    m_driver->done(this);
}

void PgResult::abandon()
{
    m_call.forget();
    m_driver->done(this);
}

PGresult *PgResult::takeResult()
{
    if (!m_ahead.empty()) {
        PGresult *r = m_ahead.front();
        m_ahead.pop_front();
        return r;
    }
    PGresult *r = m_call.next();
    if (!m_call.active()) m_driver->done(this);
    return r;
}

// Whether a statement reads or writes rows (the ones that may wait for a lock), and so runs
// with the lock timeout before it; the rest (transaction control, settings, DDL that refuses an
// implicit transaction) run as they are written.
bool waitsForLocks(const QByteArray &text)
{
    const QByteArray word = text.trimmed().left(8).toUpper();
    for (const char *w : {"SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "VALUES", "TABLE"})
        if (word.startsWith(w)) return true;
    return false;
}

bool PgResult::run(const QByteArray &text, const pg::Params *params)
{
    cleanup();
    PGconn *conn = m_driver->atRest();
    if (!conn) {
        setLastError(QSqlError(QStringLiteral("Unable to run a statement"),
                               QStringLiteral("the connection is closed"),
                               QSqlError::ConnectionError));
        return false;
    }
    // A text without values that may hold several statements runs as a simple query.
    const bool timed = waitsForLocks(text) &&
                       (params || splitSqlScript(QString::fromUtf8(text)).size() <= 1);
    const pg::Params none{QVector<QVariant>()};
    if (!m_call.send(conn, text, params ? params : (timed ? &none : nullptr),
                     timed ? m_driver->lockTimeout() : QByteArray(), isForwardOnly())) {
        setLastError(pg::error(conn, nullptr, QStringLiteral("Unable to send a statement")));
        return false;
    }
    if (isForwardOnly()) m_driver->streaming(this);
    return take(takeResult());
}

bool PgResult::take(PGresult *r)
{
    PGconn *conn = m_driver->connection();
    switch (PQresultStatus(r)) {
    case PGRES_SINGLE_TUPLE:
        m_result = r;
        m_rowWaiting = true;
        setSelect(true);
        setActive(true);
        return true;
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
        // A text of several statements stands for its last result, as libpq's PQexec gives it.
        while (PGresult *more = takeResult()) {
            PQclear(r);
            r = more;
            if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
                return take(r);
        }
        if (isForwardOnly()) m_end = r;
        else m_result = r;
        setSelect(PQnfields(r) > 0);
        setActive(true);
        return true;
    case PGRES_COPY_IN:
    case PGRES_COPY_BOTH:
    case PGRES_COPY_OUT: {
        const QSqlError refused =
            pg::refuseCopy(conn, r, QStringLiteral("Unable to run a statement"));
        PQclear(r);
        cleanup();
        setLastError(refused);
        return false;
    }
    default: {
        const QSqlError error = r ? pg::error(conn, r, QStringLiteral("Unable to run a statement"))
                                  : pg::error(conn, nullptr,
                                              QStringLiteral("Unable to run a statement"));
        PQclear(r);
        cleanup();
        setLastError(error);
        return false;
    }
    }
}

bool PgResult::reset(const QString &sql)
{
    m_sql = sql;
    return run(sql.toUtf8(), nullptr);
}

bool PgResult::prepare(const QString &sql)
{
    cleanup();
    m_sql = sql;
    return true;
}

bool PgResult::exec()
{
    const QList<QVariant> &values = boundValues();
    const QByteArray text = withPlaceholders(m_sql, int(values.size()), [](int i) {
                                return u'$' + QString::number(i + 1);
                            }).toUtf8();
    const pg::Params params(QVector<QVariant>(values.begin(), values.end()));
    return run(text, &params);
}

bool PgResult::fetch(int i)
{
    if (!isActive() || !isSelect()) return false;
    if (isForwardOnly()) {
        if (i == at()) return true;
        if (i < at() || i < 0) return false;
        while (at() < i - 1 || at() == QSql::BeforeFirstRow) {
            if (at() == QSql::BeforeFirstRow && i == 0) break;
            if (!fetchNext()) return false;
        }
        return fetchNext();
    }
    if (!m_result || i < 0 || i >= PQntuples(m_result)) return false;
    setAt(i);
    return true;
}

bool PgResult::fetchFirst()
{
    if (isForwardOnly()) {
        if (at() != QSql::BeforeFirstRow) return false;
        return fetchNext();
    }
    return fetch(0);
}

bool PgResult::fetchLast()
{
    if (isForwardOnly()) {
        bool any = false;
        while (fetchNext())
            any = true;
        return any;
    }
    return m_result && fetch(PQntuples(m_result) - 1);
}

bool PgResult::fetchNext()
{
    if (!isActive() || !isSelect()) return false;
    if (!isForwardOnly()) return fetch(at() < 0 ? 0 : at() + 1);
    if (m_rowWaiting) {
        m_rowWaiting = false;
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }
    PGresult *r = takeResult();
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        PQclear(m_result);
        m_result = r;
        setAt(at() < 0 ? 0 : at() + 1);
        return true;
    }
    if (r && (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)) {
        PQclear(m_end);
        m_end = r;
        while (PGresult *more = takeResult())
            PQclear(more);
        PQclear(m_result);
        m_result = nullptr;
        return false;
    }
    if (r) {
        // A statement that failed as its rows came (the connection lost on the way).
        setLastError(pg::error(m_driver->connection(), r, QStringLiteral("Unable to fetch row")));
        PQclear(r);
        while (PGresult *more = takeResult())
            PQclear(more);
    }
    PQclear(m_result);
    m_result = nullptr;
    return false;
}

QVariant PgResult::data(int i)
{
    if (!m_result || i < 0 || i >= PQnfields(m_result)) return QVariant();
    const int row = isForwardOnly() ? 0 : at();
    const Oid oid = PQftype(m_result, i);
    if (PQgetisnull(m_result, row, i)) return QVariant(pg::metaTypeOf(oid), nullptr);
    const char *text = PQgetvalue(m_result, row, i);
    const int length = PQgetlength(m_result, row, i);
    constexpr Oid kNumeric = 1700;
    if (oid == kNumeric && numericalPrecisionPolicy() == QSql::HighPrecision)
        return QString::fromLatin1(text, length);
    QVariant v = pg::value(text, length, oid);
    if (oid == kNumeric && numericalPrecisionPolicy() == QSql::LowPrecisionInt64)
        return QVariant(qlonglong(v.toDouble()));
    if (oid == kNumeric && numericalPrecisionPolicy() == QSql::LowPrecisionInt32)
        return QVariant(int(v.toDouble()));
    return v;
}

bool PgResult::isNull(int i)
{
    if (!m_result || i < 0 || i >= PQnfields(m_result)) return true;
    return PQgetisnull(m_result, isForwardOnly() ? 0 : at(), i);
}

int PgResult::size()
{
    if (isForwardOnly() || !m_result || !isSelect()) return -1;
    return PQntuples(m_result);
}

int PgResult::numRowsAffected()
{
    if (isForwardOnly() && m_call.active()) readAhead();
    const PGresult *r = nullptr;
    for (auto it = m_ahead.rbegin(); it != m_ahead.rend() && !r; ++it)
        if (PQresultStatus(*it) != PGRES_SINGLE_TUPLE) r = *it;
    if (!r) r = m_end ? m_end : m_result;
    if (!r) return -1;
    const char *tuples = PQcmdTuples(const_cast<PGresult *>(r));
    return tuples && *tuples ? QByteArray(tuples).toInt() : -1;
}

QSqlRecord PgResult::record() const
{
    QSqlRecord out;
    const PGresult *r = described();
    if (!isActive() || !r) return out;
    for (int i = 0; i < PQnfields(r); ++i) {
        QSqlField f(QString::fromUtf8(PQfname(r, i)), pg::metaTypeOf(PQftype(r, i)));
        // A varchar's or char's declared length, as the type modifier holds it.
        const int modifier = PQfmod(r, i);
        constexpr int kVarHeader = 4;
        if (f.metaType() == QMetaType::fromType<QString>() && modifier >= kVarHeader)
            f.setLength(modifier - kVarHeader);
        out.append(f);
    }
    return out;
}

void PgResult::detachFromResultSet()
{
    if (m_call.active()) m_call.drain();
    m_driver->done(this);
}

} // namespace

QSqlDriver *newPgDriver()
{
    return new PgDriver;
}

PGconn *pgConnectionAtRest(QSqlDriver *driver)
{
    auto *pg = dynamic_cast<PgDriver *>(driver);
    return pg && pg->isOpen() ? pg->atRest() : nullptr;
}

PGconn *pgConnection(QSqlDriver *driver)
{
    auto *pg = dynamic_cast<PgDriver *>(driver);
    return pg && pg->isOpen() ? pg->connection() : nullptr;
}

QByteArray pgStatementLockTimeout(QSqlDriver *driver)
{
    auto *pg = dynamic_cast<PgDriver *>(driver);
    return pg ? pg->lockTimeout() : QByteArray();
}

void setPgLockTimeout(QSqlDriver *driver, int lockTimeoutMs)
{
    if (auto *pg = dynamic_cast<PgDriver *>(driver)) pg->setLockTimeout(lockTimeoutMs);
}

} // namespace vxl
