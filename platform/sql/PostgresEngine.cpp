#include "platform/rtl/RtlConsts.h"
#include "PgConnInfo.h"
#include "PgDriver.h"
#include "SqlEngines.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <poll.h>
#include <vector>

namespace vxl
{

namespace
{

// The server's code for a wrong password, or PgBouncer's own words for it (which it sends with
// the code of a protocol violation, whatever the server's language).
bool wrongPassword(const QByteArray &message)
{
    return message.contains(" 28P01:") ||
           (message.contains(" 08P01:") && (message.contains("SASL authentication failed") ||
                                            message.contains("password authentication failed")));
}

} // namespace

SqlDriver::Login PostgresEngine::checkLogin(const TConnectionParams &params) const
{
    // The connection the module would open: the same libpq options, and the password.
    QList<QPair<QByteArray, QByteArray>> options;
    for (const auto &[key, value] : pgSessionOptions(params, pgApplicationName()))
        options.append({key.toUtf8(), value.toUtf8()});
    if (!params.password.isEmpty())
        options.append({QByteArrayLiteral("password"), params.password.toUtf8()});
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : options) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) return Login::Other;
    // Verbose errors carry the SQLSTATE, which says "wrong password" in any server language.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        pollfd fd{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (fd.fd < 0 || ::poll(&fd, 1, 30000) <= 0) break;
        state = PQconnectPoll(conn);
    }
    Login outcome = Login::Other;
    if (PQstatus(conn) == CONNECTION_OK)
        outcome = Login::Accepted;
    else if (PQconnectionNeedsPassword(conn) || wrongPassword(PQerrorMessage(conn)))
        outcome = Login::WrongPassword;
    PQfinish(conn);
    return outcome;
}

QString PostgresEngine::engineName() const
{
    return QStringLiteral("PostgreSQL");
}

QString PostgresEngine::identityColumn() const
{
    return QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

bool PostgresEngine::hasIndex(QSqlDatabase &db, const QString &name) const
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

QStringList PostgresEngine::collationSetup() const
{
    // From ICU where the server has it, else from the operating system's Spanish locale, else
    // the database's own order (sorting then differs from the client's only in accents and ñ).
    return {QStringLiteral(
        "DO $$\n"
        "BEGIN\n"
        "    IF EXISTS (SELECT 1 FROM pg_collation WHERE collname = 'vx_es' AND collnamespace = "
        "CAST(current_schema() AS regnamespace)) THEN RETURN; END IF;\n"
        "    BEGIN\n"
        "        CREATE COLLATION vx_es (provider = icu, locale = 'es');\n"
        "    EXCEPTION WHEN OTHERS THEN\n"
        "        IF EXISTS (SELECT 1 FROM pg_collation WHERE collname IN ('es_ES.utf8', "
        "'es_ES.UTF-8') AND collencoding IN (-1, (SELECT encoding FROM pg_database WHERE datname "
        "= current_database()))) THEN\n"
        "            EXECUTE format('CREATE COLLATION vx_es FROM %I', (SELECT collname FROM "
        "pg_collation WHERE collname IN ('es_ES.utf8', 'es_ES.UTF-8') ORDER BY collname DESC "
        "LIMIT 1));\n"
        "        ELSE\n"
        "            CREATE COLLATION vx_es FROM \"default\";\n"
        "        END IF;\n"
        "    END;\n"
        "END\n"
        "$$")};
}

void PostgresEngine::configure(QSqlDatabase &db, const TConnectionParams &params) const
{
    // Everything but the password as libpq's own options, so that what the session leaves out
    // comes from libpq's environment, service file and ~/.pgpass; the driver quotes the password.
    db.setHostName(QString());
    db.setPort(-1);
    db.setDatabaseName(QString());
    db.setUserName(QString());
    db.setPassword(params.password);
    db.setConnectOptions(pgConnInfo(pgSessionOptions(params, pgApplicationName())));
}

QSqlDatabase PostgresEngine::addConnection(const QString &name) const
{
    return QSqlDatabase::addDatabase(newPgDriver(), name);
}

QStringList PostgresEngine::sessionSetup() const
{
    // Nothing, where a setting of the session would outlive its transaction on a pooler's
    // server connection: the driver shows no notices and gives each statement that may wait
    // for a lock the timeout, and each transaction sets its own (beginTransaction).
    return {};
}

void PostgresEngine::setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const
{
    setPgLockTimeout(db.driver(), lockTimeoutMs);
}

QString PostgresEngine::beginTransaction(int lockTimeoutMs) const
{
    return QStringLiteral("BEGIN; SET LOCAL lock_timeout = %1").arg(lockTimeoutMs);
}

SqlDriver::Failure PostgresEngine::classify(const QSqlError &error) const
{
    const QString code = error.nativeErrorCode();
    // The program's own triggers raise in class VX.
    if (code.startsWith(u"VX")) return Failure::Refused;
    if (code == u"55P03") return Failure::LockTimeout; // lock_not_available
    if (code == u"40P01" || code == u"40001") return Failure::Contention;
    // Class 08 (connection exception); admin_shutdown, crash_shutdown, cannot_connect_now.
    if (code.startsWith(u"08") || code == u"57P01" || code == u"57P02" || code == u"57P03")
        return Failure::ConnectionLost;
    if (code == u"42501") {
        // The server says a policy refused the row only in its text (the code is the one of
        // any missing right); a server that speaks another language is told as a missing right.
        if (error.databaseText().contains(QLatin1String("row-level security")))
            return Failure::RowSecurity;
        return Failure::PermissionDenied;
    }
    if (code == u"25006") return Failure::ReadOnly;                    // read_only_sql_transaction
    if (code == u"XX001" || code == u"XX002") return Failure::Damaged; // data or index corrupted
    return Failure::Other;
}

bool PostgresEngine::answered(const QSqlError &error, Failure failure) const
{
    // A server that gave a reason of its own is there still, unless the reason is that it ends
    // the session.
    return !error.nativeErrorCode().isEmpty() && failure != Failure::ConnectionLost;
}

QString PostgresEngine::missingTablesMessage(const QString &where) const
{
    // A shared database is the administrator's to prepare.
    return msg::missingTables().arg(where);
}

QString PostgresEngine::locateOneRow(const QString &table, const QString &where) const
{
    return QStringLiteral("SELECT ctid FROM %1 WHERE %2 LIMIT 1 FOR UPDATE").arg(table, where);
}

QString PostgresEngine::updateRowById(const QString &table, const QString &assignments) const
{
    return QStringLiteral("UPDATE %1 SET %2 WHERE ctid = CAST(? AS tid)").arg(table, assignments);
}

QString PostgresEngine::deleteRowById(const QString &table) const
{
    return QStringLiteral("DELETE FROM %1 WHERE ctid = CAST(? AS tid)").arg(table);
}

QString PostgresEngine::deleteRowThrough(const QString &function, const QString &table) const
{
    if (function.isEmpty()) return deleteRowById(table);
    // Both names are identifiers checked against the catalog before they get here.
    return QStringLiteral("SELECT 1 FROM %1('%2', CAST(? AS tid))").arg(function, table);
}

QString PostgresEngine::equalsParam(const QString &column, TFieldType type) const
{
    // Stored values may carry microseconds; a value read back has milliseconds.
    if (type == TFieldType::ftDateTime)
        return QStringLiteral("date_trunc('milliseconds', %1) = CAST(? AS timestamp)").arg(column);
    return QStringLiteral("%1 = ?").arg(column);
}

QString PostgresEngine::rowIdentity() const
{
    return QStringLiteral("ctid");
}

QString PostgresEngine::identityAfter() const
{
    return QStringLiteral("ctid > CAST(? AS tid)");
}

QString PostgresEngine::keyColumn(const QString &expression) const
{
    return QStringLiteral("CAST(%1 AS text)").arg(expression);
}

QString PostgresEngine::rowAsJson(const QString &row, const QStringList &) const
{
    return QStringLiteral("CAST(to_jsonb(%1) AS TEXT)").arg(row);
}

QString PostgresEngine::jsonAsRow(const QString &json, const QString &table,
                                  const QString &alias) const
{
    return QStringLiteral("CROSS JOIN LATERAL jsonb_populate_record(NULL::%1, CAST(%2 AS jsonb)) %3")
        .arg(table, json, alias);
}

QString PostgresEngine::jsonValue(const QString &, const QString &alias, const QString &name) const
{
    return alias + u'.' + name;
}

QString PostgresEngine::characterPattern(const QStringList &classes, bool prefix) const
{
    // A regular expression: its special characters are all ASCII and none a letter or digit;
    // such a character is escaped, in a bracket or out of one, and any other is itself.
    const auto literal = [](QChar ch) {
        return ch.unicode() >= 0x80 || ch.isLetterOrNumber() ? QString(ch)
                                                             : QStringLiteral("\\") + ch;
    };
    QString out = QStringLiteral("^");
    for (const QString &c : classes) {
        if (c.size() == 1) {
            out += literal(c.front());
            continue;
        }
        out += u'[';
        for (const QChar ch : c)
            out += literal(ch);
        out += u']';
    }
    return prefix ? out : out + u'$';
}

QString PostgresEngine::textMatches(const QString &expression) const
{
    return QStringLiteral("CAST(%1 AS text) ~ ?").arg(expression);
}

std::function<void()> PostgresEngine::canceller(QSqlDriver *driver) const
{
    PGconn *conn = pgConnection(driver);
    if (!conn) return {};
    // PQcancel is safe from another thread; PQgetCancel is made on the connection's own.
    const std::shared_ptr<PGcancel> cancel(PQgetCancel(conn), [](PGcancel *c) {
        if (c) PQfreeCancel(c);
    });
    if (!cancel) return {};
    return [cancel] {
        char error[256];
        PQcancel(cancel.get(), error, int(sizeof error));
    };
}

SqlDriver::Catalog PostgresEngine::readCatalog(QSqlDatabase &db) const
{
    Catalog catalog;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral(
            "SELECT table_name, column_name, data_type, COALESCE(character_maximum_length, 0) "
            "FROM information_schema.columns WHERE table_schema = current_schema()"))) {
        while (q.next())
            catalog[q.value(0).toString().toLower()].insert(
                q.value(1).toString().toLower(),
                parseDeclaredType(q.value(2).toString(), q.value(3).toInt()));
    }
    return catalog;
}

QStringList PostgresEngine::columnNames(QSqlDatabase &db, const QString &table) const
{
    QStringList columns;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                             "table_schema = current_schema() AND table_name = ? ORDER BY "
                             "ordinal_position"));
    q.addBindValue(table);
    if (q.exec())
        while (q.next())
            columns << q.value(0).toString().toLower();
    return columns;
}

QString PostgresEngine::describe(const TConnectionParams &params) const
{
    return QStringLiteral("PostgreSQL '%1' en %2")
        .arg(params.alias, pgServerForMessages(params.server));
}

SqlDriver::Settings PostgresEngine::connectionSettings(QSqlDatabase &db) const
{
    Settings settings;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT name, setting FROM pg_settings WHERE name IN ('DateStyle', "
                              "'client_encoding', 'bytea_output', 'standard_conforming_strings', "
                              "'IntervalStyle')")))
        while (q.next())
            settings.append({q.value(0).toString(), q.value(1).toString()});
    return settings;
}

bool PostgresEngine::clearSession(QSqlDatabase &db, const Settings &settings) const
{
    for (const QString &sql : {QStringLiteral("DISCARD TEMP"), QStringLiteral("RESET ALL")}) {
        QSqlQuery q(db);
        if (!q.exec(sql)) return false;
    }
    // RESET ALL also undid what the driver set when it connected (the date style and the
    // encoding it reads values in): those are set again as they were.
    for (const auto &[name, value] : settings) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT set_config(?, ?, false)"));
        q.addBindValue(name);
        q.addBindValue(value);
        if (!q.exec()) return false;
    }
    for (const QString &sql : sessionSetup()) {
        QSqlQuery q(db);
        q.exec(sql);
    }
    return true;
}

QByteArray PostgresEngine::databaseIdentity(const TConnectionParams &) const
{
    // The server is whatever the connection string reaches: a connection that answers serves.
    return QByteArrayLiteral("server");
}

std::optional<qint64> PostgresEngine::schemaVersion(QSqlDatabase &) const
{
    // No cheap mark of a changed schema: the catalogue is read again.
    return -1;
}

} // namespace vxl

extern "C" VXLSQL_EXPORT const vxl::SqlDriver *VxlPostgresEngine()
{
    static const vxl::PostgresEngine engine;
    return &engine;
}
