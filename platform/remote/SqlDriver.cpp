#include "SqlDriver.h"
#include "../rtl/RtlConsts.h"
#include "../rtl/Unicode.h"
#include "PgConnInfo.h"
#include "PgDriver.h"

#include <QCollator>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>

namespace vxl
{

SqlDriver SqlDriver::forProtocol(const QString &protocol)
{
    // Case and outer blanks don't count: " sqlite " is taken as SQLITE. The error below quotes the
    // text as it was given.
    const QString p = protocol.trimmed().toUpper();
    if (p.isEmpty() || p == u"SQLITE") return SqlDriver(SQLite);
    if (p == u"POSTGRESQL") return SqlDriver(PostgreSQL);
    throw EDatabaseError(msg::unknownProtocol().arg(protocol));
}

QString SqlDriver::qtDriverName() const
{
    return m_engine == SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QString SqlDriver::engineName() const
{
    return m_engine == SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

void SqlDriver::configure(QSqlDatabase &db, const TConnectionParams &params) const
{
    if (m_engine == SQLite) {
        // mode=rw: a missing file is an error, never a new empty database.
        QUrl url = QUrl::fromLocalFile(params.server);
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        return;
    }
    // Everything but the password as libpq's own options, so that what the session leaves out
    // comes from libpq's environment, service file and ~/.pgpass; the driver quotes the password.
    db.setHostName(QString());
    db.setPort(-1);
    db.setDatabaseName(QString());
    db.setUserName(QString());
    db.setPassword(params.password);
    db.setConnectOptions(pgConnInfo(pgSessionOptions(params, pgApplicationName())));
}

namespace
{

// Folds one code point at a time, as PostgreSQL's upper and lower do. A text of ASCII alone (a
// code, most names) is folded byte by byte, as fast as the built-in function; only others go
// through Unicode's tables.
template <bool Upper> void foldCase(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *in = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    if (!in) {
        sqlite3_result_error_nomem(context);
        return;
    }
    int i = 0;
    while (i < n && static_cast<unsigned char>(in[i]) < 0x80)
        ++i;
    if (i == n) {
        char *out = static_cast<char *>(sqlite3_malloc(n + 1));
        if (!out) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int k = 0; k < n; ++k) {
            const char c = in[k];
            out[k] = Upper ? (c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c)
                           : (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        out[n] = 0;
        sqlite3_result_text(context, out, n, sqlite3_free);
        return;
    }
    std::u32string text = textFromUtf8(in, n).toStdU32String();
    for (char32_t &c : text)
        c = Upper ? QChar::toUpper(c) : QChar::toLower(c);
    const QByteArray out = QString::fromStdU32String(text).toUtf8();
    sqlite3_result_text(context, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

sqlite3 *sqliteHandle(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The order of texts in Spanish, as the user reads them (accents after their letter, ñ after n,
// case aside): the collation vx_es, which the server's ORDER BY of a text uses on both engines.
int spanishCompare(void *collator, int n1, const void *a, int n2, const void *b)
{
    const QStringView x(static_cast<const char16_t *>(a), n1 / 2);
    const QStringView y(static_cast<const char16_t *>(b), n2 / 2);
    return static_cast<QCollator *>(collator)->compare(x, y);
}

void dropCollator(void *collator)
{
    delete static_cast<QCollator *>(collator);
}

// vx_huella(first, v1, ..., vn): the SHA-256, in lower-case hex, of the text of first followed
// by v1..vn, each as its length in characters, ':' and its text (a '-' when null), joined by '|'.
// What PostgreSQL computes as encode(sha256(convert_to(first || concat_ws('|', ...), 'UTF8')),
// 'hex') over the same parts; built here in one pass, without the copies a chain of || makes.
void huella(sqlite3_context *call, int argc, sqlite3_value **argv)
{
    // One context a thread, reused: SQLite calls this once a row written.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(),
                                                                                   EVP_MD_CTX_free);
    EVP_MD_CTX *sha = context.get();
    if (!sha || EVP_DigestInit_ex(sha, EVP_sha256(), nullptr) != 1) {
        sqlite3_result_error_nomem(call);
        return;
    }
    for (int i = 0; i < argc; ++i) {
        if (i > 1) EVP_DigestUpdate(sha, "|", 1);
        const bool isNull = sqlite3_value_type(argv[i]) == SQLITE_NULL;
        if (isNull) {
            if (i > 0) EVP_DigestUpdate(sha, "-", 1);
            continue;
        }
        const auto *text = sqlite3_value_text(argv[i]);
        const int n = sqlite3_value_bytes(argv[i]);
        if (!text && n > 0) {
            sqlite3_result_error_nomem(call);
            return;
        }
        if (i > 0) {
            int characters = 0;
            for (int k = 0; k < n; ++k)
                characters += (text[k] & 0xC0) != 0x80;
            char length[16];
            const int digits = std::snprintf(length, sizeof length, "%d:", characters);
            EVP_DigestUpdate(sha, length, size_t(digits));
        }
        EVP_DigestUpdate(sha, text, size_t(n));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    EVP_DigestFinal_ex(sha, digest, nullptr);
    static const char hex[] = "0123456789abcdef";
    char out[2 * SHA256_DIGEST_LENGTH];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    sqlite3_result_text(call, out, int(sizeof out), SQLITE_TRANSIENT);
}

void addSessionFunctions(QSqlDatabase &db)
{
    sqlite3 *sqlite = sqliteHandle(db);
    if (!sqlite) return;
    auto *collator = new QCollator(QLocale(QLocale::Spanish));
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    // SQLite takes the collator and drops it with the connection (or at once on failure).
    sqlite3_create_collation_v2(sqlite, kSpanishCollation, SQLITE_UTF16_ALIGNED, collator,
                                spanishCompare, dropCollator);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(sqlite, "upper", 1, flags, nullptr, foldCase<true>, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(sqlite, "lower", 1, flags, nullptr, foldCase<false>, nullptr,
                               nullptr, nullptr);
    // Only this program's sessions have it: the file's own triggers never call it, so that any
    // other program can still write the file (see the trail's chain in the server).
    sqlite3_create_function_v2(sqlite, "vx_huella", -1, flags, nullptr, huella, nullptr, nullptr,
                               nullptr);
}

} // namespace

bool SqlDriver::readOnly(QSqlDatabase &db) const
{
    if (m_engine != SQLite) return false;
    sqlite3 *sqlite = sqliteHandle(db);
    return sqlite && sqlite3_db_readonly(sqlite, "main") == 1;
}

QSqlDatabase SqlDriver::addConnection(const QString &name) const
{
    if (m_engine == PostgreSQL) return QSqlDatabase::addDatabase(newPgDriver(), name);
    return QSqlDatabase::addDatabase(qtDriverName(), name);
}

void SqlDriver::startSession(QSqlDatabase &db, int lockTimeoutMs) const
{
    if (m_engine == SQLite) addSessionFunctions(db);
    setLockTimeout(db, lockTimeoutMs);
    for (const QString &sql : sessionSetup()) {
        QSqlQuery q(db);
        q.exec(sql);
    }
}

QStringList SqlDriver::sessionSetup() const
{
    if (m_engine == SQLite)
        // Case-sensitive LIKE, as on PostgreSQL.
        return {QStringLiteral("PRAGMA foreign_keys = ON"),
                QStringLiteral("PRAGMA case_sensitive_like = ON")};
    // Nothing on PostgreSQL, where a setting of the session would outlive its transaction on a
    // pooler's server connection: the driver shows no notices and gives each statement that may
    // wait for a lock the timeout, and each transaction sets its own (beginTransaction).
    return {};
}

QStringList SqlDriver::sessionTeardown() const
{
    if (m_engine == SQLite)
        // Statistics for the planner, refreshed for the tables this session's queries would
        // plan better with (never analysed, or 25 times the rows of the last analysis); the
        // limit keeps a large table's analysis short, and a session that would have to wait for
        // another's lock leaves the statistics to a later one rather than hold up its close.
        return {QStringLiteral("PRAGMA busy_timeout = 0"),
                QStringLiteral("PRAGMA analysis_limit = 1000"), QStringLiteral("PRAGMA optimize")};
    // The server's autovacuum keeps statistics on PostgreSQL.
    return {};
}

void SqlDriver::setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const
{
    if (m_engine == PostgreSQL) {
        setPgLockTimeout(db.driver(), lockTimeoutMs);
        return;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(lockTimeoutMs));
}

QString SqlDriver::beginTransaction(int lockTimeoutMs) const
{
    if (m_engine == SQLite) return QStringLiteral("BEGIN IMMEDIATE");
    return QStringLiteral("BEGIN; SET LOCAL lock_timeout = %1").arg(lockTimeoutMs);
}

SqlDriver::Failure SqlDriver::classify(const QSqlError &error) const
{
    const QString code = error.nativeErrorCode();
    if (m_engine == SQLite) {
        // Primary result codes, with or without their extended bits.
        bool ok = false;
        const int primary = code.toInt(&ok) & 0xff;
        if (!ok) return Failure::Other;
        switch (primary) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return Failure::LockTimeout;
        case 8: // SQLITE_READONLY
            return Failure::ReadOnly;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return Failure::Damaged;
        case 23: // SQLITE_AUTH
            return Failure::PermissionDenied;
        default:
            // SQLITE_CONSTRAINT_TRIGGER: a trigger's RAISE(ABORT, ...).
            return code.toInt() == 1811 ? Failure::Refused : Failure::Other;
        }
    }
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

// The id is good only while the transaction lasts: on PostgreSQL an update writes a new version of
// the row under another ctid, and FOR UPDATE keeps other sessions from doing so in between. Both
// texts go into the SQL as they are, so values belong in placeholders and the table name must be
// checked beforehand.
QString SqlDriver::locateOneRow(const QString &table, const QString &where) const
{
    if (m_engine == SQLite)
        return QStringLiteral("SELECT rowid FROM %1 WHERE %2 LIMIT 1").arg(table, where);
    return QStringLiteral("SELECT ctid FROM %1 WHERE %2 LIMIT 1 FOR UPDATE").arg(table, where);
}

// The placeholders in assignments come first, so their values are bound before the row's id.
QString SqlDriver::updateRowById(const QString &table, const QString &assignments) const
{
    if (m_engine == SQLite)
        return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(table, assignments);
    return QStringLiteral("UPDATE %1 SET %2 WHERE ctid = CAST(? AS tid)").arg(table, assignments);
}

QString SqlDriver::deleteRowById(const QString &table) const
{
    if (m_engine == SQLite) return QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table);
    return QStringLiteral("DELETE FROM %1 WHERE ctid = CAST(? AS tid)").arg(table);
}

QString SqlDriver::deleteRowThrough(const QString &function, const QString &table) const
{
    if (m_engine == SQLite || function.isEmpty()) return deleteRowById(table);
    // Both names are identifiers checked against the catalog before they get here.
    return QStringLiteral("SELECT 1 FROM %1('%2', CAST(? AS tid))").arg(function, table);
}

// Binds the id first and the time second. ON CONFLICT needs a unique index or primary key on
// ide_tran; without one the statement itself fails.
QString SqlDriver::markApplied(const QString &table) const
{
    // The same text on both engines (SQLite has taken ON CONFLICT since 3.24).
    return QStringLiteral("INSERT INTO %1 (ide_tran, fec_tran) VALUES (?, ?) ON CONFLICT "
                          "(ide_tran) DO NOTHING")
        .arg(table);
}

// Not for nulls: an equality with NULL is never true, so a null value needs a test of its own.
QString SqlDriver::equalsParam(const QString &column, TFieldType type) const
{
    // On SQLite "2024-05-01T10:00:00" and "2024-05-01 10:00:00.000" become the same day number.
    // PostgreSQL may store microseconds while bindValue writes three decimals, so 10:00:00.123456
    // is cut to .123 before it is compared.
    if (type == TFieldType::ftDateTime) {
        // Stored texts may be written with or without milliseconds or a 'T'.
        if (m_engine == SQLite) return QStringLiteral("julianday(%1) = julianday(?)").arg(column);
        return QStringLiteral("date_trunc('milliseconds', %1) = CAST(? AS timestamp)").arg(column);
    }
    // SQLite counts trailing blanks in a comparison, so "AB  " and "AB" match only once both are
    // trimmed; PostgreSQL's own char type ignores them.
    if (type == TFieldType::ftFixedChar && m_engine == SQLite)
        return QStringLiteral("rtrim(%1) = rtrim(?)").arg(column);
    return QStringLiteral("%1 = ?").arg(column);
}

QString SqlDriver::characterPattern(const QStringList &classes, bool prefix) const
{
    QString out;
    if (m_engine == SQLite) {
        // GLOB: '*', '?' and '[' are special outside a set; inside one, ']' is itself first
        // and '-' last, and '^' is never first (a class of case variants is never '^' and more).
        for (const QString &c : classes) {
            if (c.size() == 1 && c != u"*" && c != u"?" && c != u"[") {
                out += c;
                continue;
            }
            QString set = c.contains(u']') ? QStringLiteral("]") : QString();
            for (const QChar ch : c)
                if (ch != u']' && ch != u'-' && ch != u'^') set += ch;
            if (c.contains(u'^')) set += u'^';
            if (c.contains(u'-')) set += u'-';
            out += u'[' + set + u']';
        }
        return prefix ? out + u'*' : out;
    }
    // A regular expression: its special characters are all ASCII and none a letter or digit;
    // such a character is escaped, in a bracket or out of one, and any other is itself.
    const auto literal = [](QChar ch) {
        return ch.unicode() >= 0x80 || ch.isLetterOrNumber() ? QString(ch)
                                                             : QStringLiteral("\\") + ch;
    };
    out = u'^';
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

QString SqlDriver::textMatches(const QString &expression) const
{
    if (m_engine == SQLite) return QStringLiteral("%1 GLOB ?").arg(expression);
    return QStringLiteral("CAST(%1 AS text) ~ ?").arg(expression);
}

QString SqlDriver::sortedTerm(const QString &expression) const
{
    // SQLite's unary plus changes no value and keeps the operand's collation.
    return m_engine == SQLite ? QStringLiteral("+%1").arg(expression) : expression;
}

QString SqlDriver::rowIdentity() const
{
    return m_engine == SQLite ? QStringLiteral("rowid") : QStringLiteral("ctid");
}

QString SqlDriver::identityAfter() const
{
    return m_engine == SQLite ? QStringLiteral("rowid > ?")
                              : QStringLiteral("ctid > CAST(? AS tid)");
}

QString SqlDriver::keyColumn(const QString &expression) const
{
    return m_engine == SQLite ? expression : QStringLiteral("CAST(%1 AS text)").arg(expression);
}

QVariant SqlDriver::bindValue(TFieldType type, const QVariant &value, const QString &where) const
{
    if (isNullValue(value)) {
        switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
            return QVariant(QMetaType::fromType<int>());
        case TFieldType::ftFloat:
            return QVariant(QMetaType::fromType<double>());
        case TFieldType::ftBlob:
            return QVariant(QMetaType::fromType<QByteArray>());
        default:
            return QVariant(QMetaType::fromType<QString>());
        }
    }
    if (type == TFieldType::ftDateTime) {
        const QDateTime dt = convertValue(TFieldType::ftDateTime, value).toDateTime();
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    QVariant bound = type == TFieldType::ftUnknown ? value : convertValue(type, value);
    if (bound.typeId() != QMetaType::QString) return bound;
    const QString text = bound.toString();
    if (const UnstorableText bad = unstorableText(text))
        throw EDatabaseError(msg::unstorableValue().arg(
            where.isEmpty() ? QStringLiteral("Un texto") : where, bad.what()));
    if (m_engine == SQLite && !text.isEmpty() &&
        (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)))
        return QVariant(QChar(0xFEFF) + text);
    return bound;
}

// The order of the tests decides, since names overlap: SMALLINT also contains INT, and CHARACTER
// VARYING also starts with CHAR. A name that fits none, such as TEXT, is a string of size 0,
// meaning no declared length.
TColumnType SqlDriver::parseDeclaredType(const QString &declared, int length)
{
    const QString t = declared.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)"));
    const auto m = sizeRe.match(t);
    // A size in the text wins over length: "VARCHAR(40)" gives 40, and "character varying" with
    // length 40 gives the same.
    const int size = m.hasMatch() ? m.captured(1).toInt() : length;
    if (t.startsWith(u"SMALLINT") || t == u"INT2") return {TFieldType::ftSmallint, 0};
    if (t.contains(u"CHAR") && (t.contains(u"VAR") || t.contains(u"VARYING")))
        return {TFieldType::ftString, size};
    // A bare CHAR is one character long in SQL, hence the 1.
    if (t.startsWith(u"CHAR") || t.startsWith(u"CHARACTER") || t == u"BPCHAR")
        return {TFieldType::ftFixedChar, size > 0 ? size : 1};
    if (t.contains(u"INT")) return {TFieldType::ftInteger, 0};
    if (t.contains(u"DOUB") || t.contains(u"FLOA") || t.contains(u"REAL") ||
        t.startsWith(u"NUMERIC") || t.startsWith(u"DECIMAL"))
        return {TFieldType::ftFloat, 0};
    if (t.startsWith(u"TIMESTAMP") || t == u"DATE" || t.startsWith(u"DATETIME"))
        return {TFieldType::ftDateTime, 0};
    if (t == u"BLOB" || t == u"BYTEA") return {TFieldType::ftBlob, 0};
    return {TFieldType::ftString, 0};
}

// A query that fails raises nothing: its tables are simply absent from the result, which callers
// then see as tables that don't exist.
SqlDriver::Catalog SqlDriver::readCatalog(QSqlDatabase &db) const
{
    Catalog catalog;
    QSqlQuery q(db);
    if (m_engine == SQLite) {
        // The names are gathered first, so that the read of sqlite_master has ended before the
        // query for each table begins.
        QStringList tables;
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            while (q.next())
                tables << q.value(0).toString();
        for (const QString &table : tables) {
            QSqlQuery info(db);
            // The name stands inside a quoted text, so a quote in it is doubled: o'x becomes
            // 'o''x'.
            if (!info.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('%1')")
                               .arg(QString(table).replace(u'\'', QStringLiteral("''")))))
                continue;
            // Reached only once the query has run, so a table whose columns could not be read gets
            // no empty entry.
            auto &columns = catalog[table.toLower()];
            while (info.next())
                columns.insert(info.value(0).toString().toLower(),
                               parseDeclaredType(info.value(1).toString()));
        }
        return catalog;
    }
    // Here the length comes in a column of its own, apart from the type name, and is 0 for types
    // that have none.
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

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            while (i < n && script.at(i) != u'\n')
                ++i;
            // The comment is dropped but its line break stays, so that the words on either side
            // don't run together.
            current += u'\n';
            continue;
        }
        // A $$ body, as in a function or DO block, is copied whole: the semicolons inside belong
        // to it. Without a closing $$ it runs to the end of the script.
        if (c == u'$' && i + 1 < n && script.at(i + 1) == u'$') {
            const qsizetype end = script.indexOf(QStringLiteral("$$"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            current += script.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == u'\'') {
                    // A doubled quote is a quote within the text, not its end: 'a'';b' stays in
                    // one piece, semicolon included.
                    if (j + 1 < n && script.at(j + 1) == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            current += script.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == u';') {
            // Empty statements are left out, so ";;" adds nothing.
            if (!current.trimmed().isEmpty()) out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement may lack its semicolon.
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

// What text returns is put in and not scanned again, so a '?' within a value is never taken for
// the next placeholder. Once count is reached, further '?' signs are copied as they are.
QString withPlaceholders(const QString &sql, int count, const std::function<QString(int)> &text)
{
    QString out;
    out.reserve(sql.size() + 16 * count);
    const qsizetype n = sql.size();
    int next = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        qsizetype end = -1; // of a quoted text or a comment starting here
        if (c == u'\'' || c == u'"') {
            // A doubled quote needs no case of its own: 'it''s ?' is read as two quoted texts side
            // by side, and both are copied whole.
            end = sql.indexOf(c, i + 1);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            end = sql.indexOf(u'\n', i);
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // The search stops at the '*'; one more takes in the '/'.
            if (end >= 0) ++end;
        } else if (c == u'?' && next < count) {
            out += text(next++);
            continue;
        } else {
            out += c;
            continue;
        }
        // A quote or comment left open runs to the end of the text.
        if (end < 0) end = n - 1;
        out += QStringView(sql).mid(i, end - i + 1);
        i = end;
    }
    return out;
}

// A name used twice is listed twice, since values are bound by position: "a = :x OR b = :x" gives
// "a = ? OR b = ?" with the names x, x.
ParsedStatement parsePlaceholders(const QString &text)
{
    ParsedStatement out;
    const qsizetype n = text.size();
    out.sql.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n && text.at(j) != c)
                ++j;
            out.sql += text.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            qsizetype j = i;
            while (j < n && text.at(j) != u'\n')
                ++j;
            out.sql += text.mid(i, j - i);
            // One short of the line break, because the loop adds one; the break is then copied
            // like any other sign.
            i = j - 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += text.mid(i, j - i);
            i = j - 1;
            continue;
        }
        if (c == u':') {
            // Both colons are taken together, or the second one in "x::int" would start a
            // placeholder named int.
            if (i + 1 < n && text.at(i + 1) == u':') {
                out.sql += QStringLiteral("::");
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == u'_'))
                ++j;
            // A colon with no name after it falls through and is copied as it stands.
            if (j > i + 1) {
                out.names << text.mid(i + 1, j - i - 1);
                out.sql += u'?';
                i = j - 1;
                continue;
            }
        }
        out.sql += c;
    }
    return out;
}

// Names of tables and columns can't be bound as values, so SqlProvider asks this before putting
// one into SQL. One letter or underscore and up to 62 more signs make 63, PostgreSQL's limit for a
// name.
bool isSqlIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return re.match(name).hasMatch();
}

TConnectionParams postgresFromConnectionString(const QString &text)
{
    TConnectionParams p;
    p.protocol = QStringLiteral("POSTGRESQL");
    PgOptions rest;
    QString host, port;
    for (const auto &[key, value] : pgServerOptions(text)) {
        if (key == u"user")
            p.user = value;
        else if (key == u"password")
            p.password = value;
        else if (key == u"dbname")
            p.alias = value;
        else if (key == u"host")
            host = value;
        else if (key == u"port")
            port = value;
        else
            rest.append({key, value});
    }
    // host[:port] where that says it all, as a user writes it; libpq's own text otherwise.
    if (rest.isEmpty() && !host.isEmpty() && !host.contains(u',') && !port.contains(u',')) {
        const bool v6 = host.contains(u':');
        p.server = (v6 ? u'[' + host + u']' : host) + (port.isEmpty() ? QString() : u':' + port);
    } else {
        if (!port.isEmpty()) rest.prepend({QStringLiteral("port"), port});
        if (!host.isEmpty()) rest.prepend({QStringLiteral("host"), host});
        p.server = pgConnInfo(rest);
    }
    if (p.alias.isEmpty()) p.alias = QStringLiteral("postgres");
    return p;
}

} // namespace vxl
