#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"
#include "SqlCursor.h"
#include "SqlEngines.h"
#include "SqlFailure.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QUrl>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace vxl
{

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

// libcrypto's digest, loaded the first time a seal is computed: most sessions never write the
// trail, and mapping and binding libcrypto at start is a good part of a window's opening.
struct Digest {
#define VX_DIGEST_FUNCTIONS(X)                                                                     \
    X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate)                  \
        X(EVP_DigestFinal_ex) X(EVP_sha256)
#define VX_DIGEST_MEMBER(name) decltype(&::name) name = nullptr;
    VX_DIGEST_FUNCTIONS(VX_DIGEST_MEMBER)
#undef VX_DIGEST_MEMBER
    bool loaded = false;
};

const Digest &digest()
{
    static const Digest api = [] {
        Digest d;
        void *library = dlopen(VX_CRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) return d;
        d.loaded = true;
#define VX_DIGEST_RESOLVE(name)                                                                    \
    d.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                           \
    d.loaded = d.loaded && d.name;
        VX_DIGEST_FUNCTIONS(VX_DIGEST_RESOLVE)
#undef VX_DIGEST_RESOLVE
        return d;
    }();
    return api;
}
#undef VX_DIGEST_FUNCTIONS

// vx_huella(first, v1, ..., vn): the SHA-256, in lower-case hex, of the text of first followed
// by v1..vn, each as its length in characters, ':' and its text (a '-' when null), joined by '|'.
// What PostgreSQL computes as encode(sha256(convert_to(first || concat_ws('|', ...), 'UTF8')),
// 'hex') over the same parts; built here in one pass, without the copies a chain of || makes.
void huella(sqlite3_context *call, int argc, sqlite3_value **argv)
{
    const Digest &evp = digest();
    if (!evp.loaded) {
        sqlite3_result_error(call, "no se pudo cargar " VX_CRYPTO_SONAME " para sellar el historial",
                             -1);
        return;
    }
    // One context a thread, reused: SQLite calls this once a row written.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(
        evp.EVP_MD_CTX_new(), evp.EVP_MD_CTX_free);
    EVP_MD_CTX *sha = context.get();
    if (!sha || evp.EVP_DigestInit_ex(sha, evp.EVP_sha256(), nullptr) != 1) {
        sqlite3_result_error_nomem(call);
        return;
    }
    for (int i = 0; i < argc; ++i) {
        if (i > 1) evp.EVP_DigestUpdate(sha, "|", 1);
        const bool isNull = sqlite3_value_type(argv[i]) == SQLITE_NULL;
        if (isNull) {
            if (i > 0) evp.EVP_DigestUpdate(sha, "-", 1);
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
            evp.EVP_DigestUpdate(sha, length, size_t(digits));
        }
        evp.EVP_DigestUpdate(sha, text, size_t(n));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    evp.EVP_DigestFinal_ex(sha, digest, nullptr);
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

namespace
{

sqlite3_stmt *sqliteStatement(const QSqlQuery &q)
{
    const QSqlResult *result = q.result();
    const QVariant handle = result ? result->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

// The current row of a SQLite statement, as the driver and sqlRowValues would give it, but
// with texts read as UTF-8: the driver has SQLite translate each into UTF-16 in a buffer of its
// own and then copies it, which costs more than the rest of the read. Integers and floats come
// as the field's own type where they fit it, so the dataset has nothing left to convert.
QVector<QVariant> sqliteRowValues(sqlite3_stmt *stmt, const QVector<TFieldType> &types)
{
    const int n = int(types.size());
    QVector<QVariant> row(n);
    QVariant *out = row.data();
    for (int i = 0; i < n; ++i) {
        const TFieldType type = types[i];
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(stmt, i);
            out[i] = type == TFieldType::ftFloat ? QVariant(double(v)) : QVariant(qlonglong(v));
            break;
        }
        case SQLITE_FLOAT:
            out[i] = QVariant(sqlite3_column_double(stmt, i));
            break;
        case SQLITE_NULL:
            out[i] = QVariant(QMetaType::fromType<QString>());
            break;
        case SQLITE_BLOB:
            out[i] = QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                         sqlite3_column_bytes(stmt, i)));
            break;
        default: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            const int bytes = sqlite3_column_bytes(stmt, i);
            QString s = textFromUtf8(text, bytes);
            // Bytes that are no UTF-8 (an old file's Latin-1): read as the driver reads them,
            // through SQLite's own translation, so that every row of a read reads alike. A
            // U+FFFD the text itself holds is no sign of those.
            if (s.contains(QChar::ReplacementCharacter) &&
                s.count(QChar::ReplacementCharacter) !=
                    QByteArrayView(text, bytes).count("\xEF\xBF\xBD")) {
                const void *wide = sqlite3_column_text16(stmt, i);
                s = QString(static_cast<const QChar *>(wide),
                            sqlite3_column_bytes16(stmt, i) / qsizetype(sizeof(QChar)));
            }
            out[i] = QVariant(std::move(s));
            break;
        }
        }
        out[i] = sqlFieldValue(std::move(out[i]), type);
    }
    return row;
}

[[noreturn]] void failRead(const QSqlError &error)
{
    throw ESqlReadError(error);
}

// Ends a read whose statement stepped to no row: finished here, so that nothing steps it again
// (SQLite would run it anew from its first row), and a failure throws.
void endStep(QSqlQuery &q, sqlite3_stmt *stmt, int rc)
{
    const QString text =
        rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    q.finish();
    if (rc != SQLITE_DONE)
        failRead(QSqlError(QStringLiteral("Unable to fetch row"), text, QSqlError::StatementError,
                           QString::number(rc)));
}

// The driver reads SQLite's texts through its translation into UTF-16, which turns U+FFFE and
// U+FFFF into U+FFFD (and keeps the translation in the statement's row).
bool showsReplacement(const QVector<QVariant> &row)
{
    for (const QVariant &v : row)
        if (v.typeId() == QMetaType::QString && v.toString().contains(QChar::ReplacementCharacter))
            return true;
    return false;
}

} // namespace

bool SqliteEngine::readRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                            QVector<QVector<QVariant>> &rows) const
{
    sqlite3_stmt *stmt = sqliteStatement(q);
    if (!stmt || types.size() != sqlite3_column_count(stmt))
        return SqlDriver::readRows(q, types, count, rows);
    int taken = 0;
    // Through the driver the first row, which the driver has already stepped to and holds the
    // values of; the others straight from the statement.
    while (taken < count && q.at() == QSql::BeforeFirstRow) {
        if (!q.next()) {
            const QSqlError err = q.lastError();
            q.finish();
            if (err.type() != QSqlError::NoError) failRead(err);
            return false;
        }
        rows.append(sqlRowValues(q, types));
        ++taken;
        if (showsReplacement(rows.last()) && sqlite3_stmt_readonly(stmt)) {
            // What the text was is gone from the statement: a new run of it (of a read, which
            // changes nothing) gives its first row again, read straight from the UTF-8, and the
            // rows after it.
            sqlite3_reset(stmt);
            const int rc = sqlite3_step(stmt);
            if (rc != SQLITE_ROW) {
                rows.removeLast();
                endStep(q, stmt, rc);
                return false;
            }
            rows.last() = sqliteRowValues(stmt, types);
        }
    }
    while (taken < count) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            rows.append(sqliteRowValues(stmt, types));
            ++taken;
            continue;
        }
        endStep(q, stmt, rc);
        return false;
    }
    return true;
}

QString SqliteEngine::engineName() const
{
    return QStringLiteral("SQLite");
}

QString SqliteEngine::identityColumn() const
{
    return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

bool SqliteEngine::hasIndex(QSqlDatabase &db, const QString &name) const
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

void SqliteEngine::configure(QSqlDatabase &db, const TConnectionParams &params) const
{
    // mode=rw: a missing file is an error, never a new empty database.
    QUrl url = QUrl::fromLocalFile(params.server);
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
}

QSqlDatabase SqliteEngine::addConnection(const QString &name) const
{
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

QStringList SqliteEngine::sessionSetup() const
{
    // Case-sensitive LIKE, as on PostgreSQL.
    return {QStringLiteral("PRAGMA foreign_keys = ON"),
            QStringLiteral("PRAGMA case_sensitive_like = ON")};
}

void SqliteEngine::startSession(QSqlDatabase &db, int lockTimeoutMs) const
{
    addSessionFunctions(db);
    SqlDriver::startSession(db, lockTimeoutMs);
}

bool SqliteEngine::readOnly(QSqlDatabase &db) const
{
    sqlite3 *sqlite = sqliteHandle(db);
    return sqlite && sqlite3_db_readonly(sqlite, "main") == 1;
}

QStringList SqliteEngine::sessionTeardown() const
{
    // Statistics for the planner, refreshed for the tables this session's queries would
    // plan better with (never analysed, or 25 times the rows of the last analysis); the
    // limit keeps a large table's analysis short, and a session that would have to wait for
    // another's lock leaves the statistics to a later one rather than hold up its close.
    return {QStringLiteral("PRAGMA busy_timeout = 0"),
            QStringLiteral("PRAGMA analysis_limit = 1000"), QStringLiteral("PRAGMA optimize")};
}

void SqliteEngine::setLockTimeout(QSqlDatabase &db, int lockTimeoutMs) const
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(lockTimeoutMs));
}

QString SqliteEngine::beginTransaction(int) const
{
    return QStringLiteral("BEGIN IMMEDIATE");
}

SqlDriver::Failure SqliteEngine::classify(const QSqlError &error) const
{
    const QString code = error.nativeErrorCode();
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

bool SqliteEngine::answered(const QSqlError &, Failure) const
{
    // The database runs in this process: whatever it says is its answer.
    return true;
}

QString SqliteEngine::missingTablesMessage(const QString &where) const
{
    // A file is the user's own to choose.
    return msg::missingTablesFile().arg(where);
}

QString SqliteEngine::locateOneRow(const QString &table, const QString &where) const
{
    return QStringLiteral("SELECT rowid FROM %1 WHERE %2 LIMIT 1").arg(table, where);
}

QString SqliteEngine::updateRowById(const QString &table, const QString &assignments) const
{
    return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(table, assignments);
}

QString SqliteEngine::deleteRowById(const QString &table) const
{
    return QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table);
}

QString SqliteEngine::equalsParam(const QString &column, TFieldType type) const
{
    // Stored texts may be written with or without milliseconds or a 'T'.
    if (type == TFieldType::ftDateTime)
        return QStringLiteral("julianday(%1) = julianday(?)").arg(column);
    if (type == TFieldType::ftFixedChar) return QStringLiteral("rtrim(%1) = rtrim(?)").arg(column);
    return QStringLiteral("%1 = ?").arg(column);
}

QString SqliteEngine::rowIdentity() const
{
    return QStringLiteral("rowid");
}

QString SqliteEngine::identityAfter() const
{
    return QStringLiteral("rowid > ?");
}

QString SqliteEngine::keyColumn(const QString &expression) const
{
    return expression;
}

QString SqliteEngine::rowAsJson(const QString &row, const QStringList &columns) const
{
    QStringList pairs;
    for (const QString &c : columns)
        pairs << QStringLiteral("'%1', %2.%1").arg(c, row);
    return QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
}

QString SqliteEngine::jsonValue(const QString &json, const QString &, const QString &name) const
{
    return QStringLiteral("json_extract(%1, '$.%2')").arg(json, name);
}

QString SqliteEngine::characterPattern(const QStringList &classes, bool prefix) const
{
    // GLOB: '*', '?' and '[' are special outside a set; inside one, ']' is itself first and
    // '-' last, and '^' is never first (a class of case variants is never '^' and more).
    QString out;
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

QString SqliteEngine::textMatches(const QString &expression) const
{
    return QStringLiteral("%1 GLOB ?").arg(expression);
}

std::function<void()> SqliteEngine::canceller(QSqlDriver *driver) const
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return {};
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    // sqlite3_interrupt may be called from any thread while the connection is open.
    return [db] { sqlite3_interrupt(db); };
}

QString SqliteEngine::sortedTerm(const QString &expression) const
{
    // SQLite's unary plus changes no value and keeps the operand's collation.
    return QStringLiteral("+%1").arg(expression);
}

QVariant SqliteEngine::boundText(const QString &text, const QVariant &bound) const
{
    if (!text.isEmpty() && (text.front() == QChar(0xFEFF) || text.front() == QChar(0xFFFE)))
        return QVariant(QChar(0xFEFF) + text);
    return bound;
}

SqlDriver::Catalog SqliteEngine::readCatalog(QSqlDatabase &db) const
{
    Catalog catalog;
    QSqlQuery q(db);
    QStringList tables;
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        while (q.next())
            tables << q.value(0).toString();
    for (const QString &table : tables) {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('%1')")
                           .arg(QString(table).replace(u'\'', QStringLiteral("''")))))
            continue;
        auto &columns = catalog[table.toLower()];
        while (info.next())
            columns.insert(info.value(0).toString().toLower(),
                           parseDeclaredType(info.value(1).toString()));
    }
    return catalog;
}

QStringList SqliteEngine::columnNames(QSqlDatabase &db, const QString &table) const
{
    QStringList columns;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    q.addBindValue(table);
    if (q.exec())
        while (q.next())
            columns << q.value(0).toString().toLower();
    return columns;
}

QString SqliteEngine::describe(const TConnectionParams &params) const
{
    return QStringLiteral("SQLite '%1'").arg(params.server);
}

void SqliteEngine::checkAvailable() const
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw EDatabaseError(msg::sqlDriverMissing().arg(QStringLiteral("QSQLITE")));
}

void SqliteEngine::checkBeforeOpen(const TConnectionParams &params, const QString &where) const
{
    if (!QFileInfo(params.server).isFile())
        throw EDatabaseError(
            msg::databaseOpen().arg(where, QStringLiteral("el archivo no existe")));
}

void SqliteEngine::checkOpened(QSqlDatabase &db, const QString &where) const
{
    // SQLite reads a file only when asked: a file that is no database is told at once.
    QSqlError error;
    {
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("PRAGMA schema_version"))) return;
        error = probe.lastError();
    }
    constexpr int kNotADatabase = 26; // SQLITE_NOTADB
    const QString why = error.nativeErrorCode().toInt() == kNotADatabase
                            ? QStringLiteral("el archivo no es una base de datos SQLite")
                            : sqlErrorText(error);
    // A file cut short (a copy or a disk that failed) says so in the user's words.
    if (error.nativeErrorCode().toInt() != kNotADatabase && classify(error) == Failure::Damaged)
        throw ESqlFailure(Failure::Damaged, msg::databaseDamaged().arg(where), why);
    throw EDatabaseError(msg::databaseOpen().arg(where, why));
}

bool SqliteEngine::clearSession(QSqlDatabase &db, const Settings &) const
{
    // The session's temporary rows go with it. The tables stay, emptied: dropping them would
    // change the schema, and every kept statement would be prepared again on its next run.
    QStringList drops;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table'")))
        return false;
    while (q.next())
        drops << QStringLiteral("DELETE FROM temp.%1")
                     .arg(db.driver()->escapeIdentifier(q.value(0).toString(),
                                                        QSqlDriver::TableName));
    for (const QString &sql : drops) {
        QSqlQuery d(db);
        if (!d.exec(sql)) return false;
    }
    return true;
}

QByteArray SqliteEngine::databaseIdentity(const TConnectionParams &params) const
{
    // The file a path names now, told apart from one put in its place.
    struct stat st {
    };
    if (::stat(QFile::encodeName(params.server).constData(), &st) != 0) return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' +
           QByteArray::number(qulonglong(st.st_ino));
}

std::optional<qint64> SqliteEngine::schemaVersion(QSqlDatabase &db) const
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

QStringList SqliteEngine::warnings(const TConnectionParams &params, bool readOnly) const
{
    QStringList out;
    const QFileInfo file(params.server);
    struct stat st {
    };
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) == 0 &&
        (st.st_mode & 0077) != 0)
        out << msg::fileReadableByOthers().arg(file.absoluteFilePath(),
                                               QString::number(st.st_mode & 0777, 8));
    if (readOnly || !QFileInfo(file.absolutePath()).isWritable())
        out << msg::readOnlyFile().arg(file.absoluteFilePath());
    return out;
}

} // namespace vxl
