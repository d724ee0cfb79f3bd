/*
 * Chooses the engine that serves a protocol and holds what the engines share. SQLite is built in,
 * while PostgreSQL is loaded from a library of its own the first time it is asked for. The base
 * methods are the answers of an engine that has nothing special to do, and an engine overrides
 * those where it differs. Values pass through bindValue on their way to a statement and rows come
 * back through readRows. The free functions at the end work on text alone, with no connection:
 * scripts, placeholders and connection strings.
 */
#include "SqlDriver.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"
#include "PgConnInfo.h"
#include "SqlCursor.h"
#include "SqlEngines.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <dlfcn.h>
#include <mutex>

namespace vxl
{

namespace
{

// The folder of this library: vxlpg lies beside it.
QString sqlLibraryFolder()
{
    // The address of a function with internal linkage belongs to the library that contains this
    // code, so dladdr answers that library's path and not the program's.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&sqlLibraryFolder), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

const SqlDriver *loadPostgresEngine()
{
    const QString beside = sqlLibraryFolder() + QStringLiteral("/libvxlpg.so");
    // RTLD_NOW makes a missing symbol fail here, where it can be told, and not at some later call.
    // RTLD_NODELETE keeps the code mapped, since the engine pointer handed out is kept until the
    // process ends. When the copy beside this library does not load, the bare name lets the loader
    // search its usual paths, and the message below then carries that second attempt's error.
    void *library = dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_NODELETE);
    if (!library) library = dlopen("libvxlpg.so", RTLD_NOW | RTLD_NODELETE);
    if (!library)
        throw EDatabaseError(
            QStringLiteral("No se puede usar PostgreSQL: no se pudo cargar su biblioteca (%1).")
                .arg(QString::fromLocal8Bit(dlerror())));
    using Entry = const SqlDriver *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, kVxlPostgresEntry));
    if (!entry)
        throw EDatabaseError(QStringLiteral(
            "No se puede usar PostgreSQL: su biblioteca no es de esta versión del programa."));
    return entry();
}

} // namespace

const SqlDriver &SqlDriver::forProtocol(const QString &protocol)
{
    // Names are compared trimmed and in upper case, so " sqlite " and a blank protocol both give
    // this engine.
    static const SqliteEngine sqlite;
    const QString p = protocol.trimmed().toUpper();
    if (p.isEmpty() || p == u"SQLITE") return sqlite;
    if (p == u"POSTGRESQL") {
        // Loaded once; a failure is told again to each session that asks.
        static std::mutex loading;
        // Set only once loading has returned: an exception leaves it null and releases the lock,
        // so the next request tries again.
        static const SqlDriver *postgres = nullptr;
        std::lock_guard<std::mutex> lock(loading);
        if (!postgres) postgres = loadPostgresEngine();
        return *postgres;
    }
    throw EDatabaseError(msg::unknownProtocol().arg(protocol));
}

// Whatever is not SQLite, a query without a driver included, counts as PostgreSQL, so this can
// load that library and throw as forProtocol does.
const SqlDriver &SqlDriver::forQuery(const QSqlQuery &q)
{
    const QSqlDriver *driver = q.driver();
    return forProtocol(driver && driver->dbmsType() == QSqlDriver::SQLite
                           ? QStringLiteral("SQLITE")
                           : QStringLiteral("POSTGRESQL"));
}

// False comes only when a read finds no further row. With 100 rows and a count of 50, two calls
// return true and the third returns false having appended nothing. Rows appended before the end or
// before a failure stay in rows.
bool SqlDriver::readRows(QSqlQuery &q, const QVector<TFieldType> &types, int count,
                         QVector<QVector<QVariant>> &rows) const
{
    for (int taken = 0; taken < count; ++taken) {
        if (!q.next()) {
            // Copied before finish(), which resets the query's error.
            const QSqlError err = q.lastError();
            q.finish();
            if (err.type() != QSqlError::NoError) throw ESqlReadError(err);
            return false;
        }
        rows.append(sqlRowValues(q, types));
    }
    return true;
}

SqlDriver::Login SqlDriver::checkLogin(const TConnectionParams &) const
{
    return Login::Accepted;
}

void SqlDriver::startSession(QSqlDatabase &db, int lockTimeoutMs) const
{
    // The timeout goes first so that it already bounds the waits of the setup statements.
    setLockTimeout(db, lockTimeoutMs);
    for (const QString &sql : sessionSetup()) {
        QSqlQuery q(db);
        q.exec(sql);
    }
}

bool SqlDriver::readOnly(QSqlDatabase &) const
{
    return false;
}

QStringList SqlDriver::sessionTeardown() const
{
    return {};
}

QString SqlDriver::deleteRowThrough(const QString &, const QString &table) const
{
    return deleteRowById(table);
}

void SqlDriver::checkAvailable() const {}

void SqlDriver::checkBeforeOpen(const TConnectionParams &, const QString &) const {}

void SqlDriver::checkOpened(QSqlDatabase &, const QString &) const {}

SqlDriver::Settings SqlDriver::connectionSettings(QSqlDatabase &) const
{
    return {};
}

QStringList SqlDriver::warnings(const TConnectionParams &, bool) const
{
    return {};
}

bool SqlDriver::readStreamed(QSqlDatabase &, const QString &, const QVector<QVariant> &,
                             const std::function<QVector<TFieldType>(const QSqlRecord &)> &,
                             TDataPacket &, QSqlError &) const
{
    return false;
}

QVariant SqlDriver::boundText(const QString &, const QVariant &bound) const
{
    return bound;
}

// The id is bound first and the time second; the table name goes into the text as given. Repeating
// an id writes 0 rows, where a plain INSERT would break the primary key and, on PostgreSQL, abort
// the whole transaction.
QString SqlDriver::markApplied(const QString &table) const
{
    // The same text on both engines (SQLite has taken ON CONFLICT since 3.24).
    return QStringLiteral("INSERT INTO %1 (ide_tran, fec_tran) VALUES (?, ?) ON CONFLICT "
                          "(ide_tran) DO NOTHING")
        .arg(table);
}

QVariant SqlDriver::bindValue(TFieldType type, const QVariant &value, const QString &where) const
{
    // A null still carries a type, by which the driver binds it. Time stamps take the text null of
    // the default case, because their values are bound as text too.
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
    // Bound as text of fixed width, down to milliseconds: half a second past 14:07:09 ends in
    // "14:07:09.500".
    if (type == TFieldType::ftDateTime) {
        const QDateTime dt = convertValue(TFieldType::ftDateTime, value).toDateTime();
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    // With no known type the value goes as it came, but if it is a text it still passes the check
    // below.
    QVariant bound = type == TFieldType::ftUnknown ? value : convertValue(type, value);
    if (bound.typeId() != QMetaType::QString) return bound;
    const QString text = bound.toString();
    if (const UnstorableText bad = unstorableText(text))
        throw EDatabaseError(msg::unstorableValue().arg(
            where.isEmpty() ? QStringLiteral("Un texto") : where, bad.what()));
    return boundText(text, bound);
}

// The order of the tests matters, since they look for parts of names. SMALLINT also contains INT,
// and CHARACTER VARYING(30) also starts with CHAR, so each is tested before the wider rule; the
// latter gives ftString of size 30. A size in the declaration wins over length, and a CHAR with
// neither has size 1. A type that matches nothing, TEXT for one, is a string of size 0.
TColumnType SqlDriver::parseDeclaredType(const QString &declared, int length)
{
    const QString t = declared.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)"));
    const auto m = sizeRe.match(t);
    const int size = m.hasMatch() ? m.captured(1).toInt() : length;
    if (t.startsWith(u"SMALLINT") || t == u"INT2") return {TFieldType::ftSmallint, 0};
    if (t.contains(u"CHAR") && (t.contains(u"VAR") || t.contains(u"VARYING")))
        return {TFieldType::ftString, size};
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

// Copies the script character by character, but takes quoted stretches whole so that their
// semicolons do not split. Comments from "--" are dropped, each leaving a line break so that the
// words around it stay apart.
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
            current += u'\n';
            continue;
        }
        if (c == u'$' && i + 1 < n && script.at(i + 1) == u'$') {
            const qsizetype end = script.indexOf(QStringLiteral("$$"), i + 2);
            // An unclosed $$ takes the rest of the script. In "a $$x;y$$;" the body runs from 2 to
            // stop = 9, and i = 8 lets the loop go on at the final semicolon.
            const qsizetype stop = end < 0 ? n : end + 2;
            current += script.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == u'\'') {
                    // A doubled quote is part of the text, not its end: 'it''s; ok' stays one
                    // piece. An unclosed quote runs to the end of the script, where mid() cuts the
                    // length short.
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
            // Blank pieces are skipped, so ";;" or a comment standing alone adds no empty
            // statement.
            if (!current.trimmed().isEmpty()) out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

// Quoted texts and comments are copied unchanged: with count 2, "a=? AND b='?' AND c=?" has its
// first and last marks replaced. Marks beyond count stay, and what text returns is not scanned
// again.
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
            // A doubled quote needs no case of its own: 'it''s' is read as two quoted texts side
            // by side, both copied whole.
            end = sql.indexOf(c, i + 1);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            end = sql.indexOf(u'\n', i);
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            end = sql.indexOf(QStringLiteral("*/"), i + 2);
            // indexOf answers the asterisk; end must be the slash, the comment's last character.
            if (end >= 0) ++end;
        } else if (c == u'?' && next < count) {
            out += text(next++);
            continue;
        } else {
            out += c;
            continue;
        }
        // A quote or comment left open reaches the end of the statement.
        if (end < 0) end = n - 1;
        out += QStringView(sql).mid(i, end - i + 1);
        i = end;
    }
    return out;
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
        // An IPv6 address has colons of its own, so brackets set it apart from the port: host ::1
        // with port 5433 gives "[::1]:5433". A comma, which in libpq separates several hosts or
        // ports, rules this short form out.
        const bool v6 = host.contains(u':');
        p.server = (v6 ? u'[' + host + u']' : host) + (port.isEmpty() ? QString() : u':' + port);
    } else {
        // Port is prepended before host, so the text reads host, port and then the other options.
        if (!port.isEmpty()) rest.prepend({QStringLiteral("port"), port});
        if (!host.isEmpty()) rest.prepend({QStringLiteral("host"), host});
        p.server = pgConnInfo(rest);
    }
    if (p.alias.isEmpty()) p.alias = QStringLiteral("postgres");
    return p;
}

} // namespace vxl
