/*
 * Turns the server text of a PostgreSQL session into an ordered list of libpq options and back
 * into a connection string. pgServerOptions picks one of three readers by the form of the text:
 * URI, key=value pairs or a host list, which the URI reader also uses for its host part.
 * pgSessionOptions then lays the session's database and user over that list and fills in defaults,
 * and pgConnInfo quotes the result for libpq. Text that cannot be parsed ends in EDatabaseError,
 * except in pgServerForMessages, which answers with a fixed phrase. The application name is
 * process-wide state, apart from the parsing.
 */
#include "PgConnInfo.h"
#include "platform/protocol/DbTypes.h"

#include <QCoreApplication>
#include <QUrl>

namespace vxl
{

namespace
{

// The text is not repeated: it may hold a password.
[[noreturn]] void refuse(const QString &, const QString &why)
{
    throw EDatabaseError(
        QStringLiteral("El texto de conexión a PostgreSQL no se entiende: %1. Escríbalo como "
                       "servidor[:puerto], como cadena de conexión de libpq (host=... port=...) o "
                       "como URI postgresql://...")
            .arg(why));
}

// key = value pairs, values bare or in single quotes with \' and \\, as libpq reads them.
PgOptions keywordOptions(const QString &text)
{
    PgOptions out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpace = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skipSpace();
        if (i >= n) return out;
        const qsizetype start = i;
        while (i < n && text.at(i) != u'=' && !text.at(i).isSpace())
            ++i;
        const QString key = text.mid(start, i - start);
        skipSpace();
        if (i >= n || text.at(i) != u'=' || key.isEmpty())
            refuse(text, QStringLiteral("falta '=' después de \"%1\"").arg(key));
        ++i;
        // Space after '=' is skipped as well, so an empty value has to be written as ''. In "host=
        // port=5433" the host's value becomes "port=5433".
        skipSpace();
        QString value;
        if (i < n && text.at(i) == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                // A backslash takes the next character as it stands, so \' does not close the
                // value: 'a\'b' gives a'b.
                if (c == u'\\' && i < n) {
                    value += text.at(i++);
                } else if (c == u'\'') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) refuse(text, QStringLiteral("una comilla sin cerrar"));
        } else {
            while (i < n && !text.at(i).isSpace()) {
                // Outside quotes a backslash also keeps a space inside the value. One that ends
                // the text has nothing to escape and stays as a character.
                if (text.at(i) == u'\\' && i + 1 < n) ++i;
                value += text.at(i++);
            }
        }
        out.append({key, value});
    }
}

// One host[:port] of a list: an IPv6 address bare (two colons or more) or in brackets.
QPair<QString, QString> hostAndPort(const QString &item)
{
    // "[::1]:5433" gives host ::1 and port 5433, while bare "::1" is all host, since its last
    // colon cannot be told from a port separator. An empty second member means that no port was
    // written.
    const QString t = item.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0) return {t, QString()};
        const QString rest = t.mid(close + 1);
        return {t.mid(1, close - 1), rest.startsWith(u':') ? rest.mid(1) : QString()};
    }
    if (t.count(u':') >= 2) return {t, QString()};
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon > 0) return {t.left(colon), t.mid(colon + 1)};
    return {t, QString()};
}

// host1[:port1],host2[:port2]... as libpq's host and port lists (one port for all when only one
// is written or all are the same; the default port where a host has none and another has one).
PgOptions hostListOptions(const QString &text)
{
    QStringList hosts, ports;
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const auto [h, p] = hostAndPort(item);
        hosts << h;
        ports << p;
    }
    PgOptions out;
    if (hosts.isEmpty()) return out;
    out.append({QStringLiteral("host"), hosts.join(u',')});
    // `ports` stays parallel to `hosts`, blanks included; `written` holds only the distinct ports
    // given. With none given, no port option goes out and libpq chooses.
    QStringList written = ports;
    written.removeAll(QString());
    written.removeDuplicates();
    if (written.isEmpty()) return out;
    // "a:5433,b:5433" needs the single port 5433. "a:5433,b" must not take this path, or b would
    // get a's port; it goes on to "5433,5432".
    if (written.size() == 1 && (ports.size() == 1 || !ports.contains(QString()))) {
        out.append({QStringLiteral("port"), written.first()});
        return out;
    }
    for (QString &p : ports)
        if (p.isEmpty()) p = QStringLiteral("5432");
    out.append({QStringLiteral("port"), ports.join(u',')});
    return out;
}

// postgresql://[user[:password]@][host[:port][,...]][/dbname][?key=value&...]
PgOptions uriOptions(const QString &text)
{
    QString rest = text.mid(text.indexOf(QStringLiteral("://")) + 3);
    PgOptions out;
    QString query;
    // The order of the cuts matters: the query goes first, then the path, so that a '/' or '@' in
    // a parameter such as host=/tmp is not taken for a separator of the URI.
    const qsizetype q = rest.indexOf(u'?');
    if (q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString path;
    const qsizetype slash = rest.indexOf(u'/');
    if (slash >= 0) {
        path = rest.mid(slash + 1);
        rest.truncate(slash);
    }
    // The last '@' ends the credentials, so one left unencoded in the password stays there. The
    // first ':' then splits the user from the password. Both are decoded only after splitting:
    // "ana:p%40x@db" gives user ana, password p@x and host db.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        const QString who = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = who.indexOf(u':');
        out.append({QStringLiteral("user"),
                    QUrl::fromPercentEncoding(who.left(colon < 0 ? who.size() : colon).toUtf8())});
        if (colon >= 0)
            out.append({QStringLiteral("password"),
                        QUrl::fromPercentEncoding(who.mid(colon + 1).toUtf8())});
    }
    // Decoding comes after the path was cut off, so a socket directory written as %2Ftmp arrives
    // whole as the host /tmp.
    const PgOptions hosts = hostListOptions(QUrl::fromPercentEncoding(rest.toUtf8()));
    out += hosts;
    if (!path.isEmpty())
        out.append({QStringLiteral("dbname"), QUrl::fromPercentEncoding(path.toUtf8())});
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        // Refuses a pair without '=' and one with an empty key; "key=" passes with an empty value.
        if (eq <= 0) refuse(text, QStringLiteral("el parámetro \"%1\" no tiene valor").arg(pair));
        out.append({QUrl::fromPercentEncoding(pair.left(eq).toUtf8()),
                    QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8())});
    }
    return out;
}

bool has(const PgOptions &options, const char *key)
{
    for (const auto &o : options)
        if (o.first == QLatin1String(key)) return true;
    return false;
}

// Drops every pair with this key, since a server text may name an option more than once.
void remove(PgOptions &options, const char *key)
{
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [key](const auto &o) { return o.first == QLatin1String(key); }),
                  options.end());
}

} // namespace

namespace
{
// A static inside a function is built at its first use, so a call made during static
// initialisation finds it ready.
QString &applicationNameSetting()
{
    static QString name;
    return name;
}
} // namespace

void setPgApplicationName(const QString &name)
{
    applicationNameSetting() = name;
}

QString pgApplicationName()
{
    QString name = applicationNameSetting().isEmpty() ? QCoreApplication::applicationName()
                                                      : applicationNameSetting();
    // The server keeps 63 bytes of it.
    while (name.toUtf8().size() > 63)
        name.chop(1);
    return name;
}

PgOptions pgServerOptions(const QString &server)
{
    const QString t = server.trimmed();
    // The URI test must come before the '=' test, because a URI's parameters contain '=' too.
    if (t.startsWith(QLatin1String("postgresql://")) || t.startsWith(QLatin1String("postgres://")))
        return uriOptions(t);
    if (t.contains(u'=')) return keywordOptions(t);
    return hostListOptions(t);
}

PgOptions pgSessionOptions(const TConnectionParams &params, const QString &applicationName)
{
    PgOptions options = pgServerOptions(params.server);
    // What the session names itself wins over what the server text says of it.
    remove(options, "password");
    // Removing before appending leaves one dbname, the session's. A blank alias keeps the one from
    // the server text: "host=db dbname=otra" with alias "ventas" connects to ventas, without an
    // alias to otra. The user below follows the same rule.
    if (!params.alias.trimmed().isEmpty()) {
        remove(options, "dbname");
        options.append({QStringLiteral("dbname"), params.alias.trimmed()});
    }
    if (!params.user.trimmed().isEmpty()) {
        remove(options, "user");
        options.append({QStringLiteral("user"), params.user.trimmed()});
    }
    if (!has(options, "application_name") && !applicationName.isEmpty())
        options.append({QStringLiteral("application_name"), applicationName});
    // In seconds; it bounds the wait for a host that does not answer.
    if (!has(options, "connect_timeout"))
        options.append({QStringLiteral("connect_timeout"), QStringLiteral("5")});
    return options;
}

QString pgConnInfo(const PgOptions &options)
{
    QStringList parts;
    for (const auto &[key, value] : options) {
        QString v = value;
        // Backslashes are doubled before quotes are escaped; in the other order the backslash
        // added for a quote would be doubled too and the quote would end the value. a'b\c becomes
        // a\'b\\c, which keywordOptions reads back unchanged.
        v.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        parts << QStringLiteral("%1='%2'").arg(key, v);
    }
    return parts.join(u' ');
}

QString pgServerForMessages(const QString &server)
{
    PgOptions options;
    try {
        const QString t = server.trimmed();
        options = t.contains(u'=') || t.contains(QLatin1String("://")) ? pgServerOptions(t)
                                                                       : hostListOptions(t);
    } catch (const Exception &) {
        // The caller is usually composing a message, so a text that does not parse gives a neutral
        // phrase instead of another error.
        return QStringLiteral("(texto de conexión)");
    }
    QStringList shown;
    for (const auto &[key, value] : options)
        if (key == u"host" || key == u"port" || key == u"service" || key == u"hostaddr")
            shown << QStringLiteral("%1=%2").arg(key, value);
    // Options without a host, such as "dbname=ventas", also end here, with a different phrase from
    // an empty text.
    if (shown.isEmpty())
        return server.trimmed().isEmpty() ? QStringLiteral("el servidor por omisión de libpq")
                                          : QStringLiteral("el servidor de libpq");
    // The plain host[:port] the user wrote reads best as written.
    if (!server.contains(u'=') && !server.contains(QLatin1String("://"))) return server.trimmed();
    return shown.join(u' ');
}

} // namespace vxl
