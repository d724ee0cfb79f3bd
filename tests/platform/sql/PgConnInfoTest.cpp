// A PostgreSQL session takes what its user already has: host lists and IPv6 addresses, libpq
// connection strings and URIs, and, for what none of them says, libpq's environment, service
// file and ~/.pgpass; it names itself in application_name and never shows a password.
#include "platform/sql/PgConnInfo.h"
#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlDriver.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace vxl;

namespace
{

// Flattens the options to "key=value" words in their own order, so the comparisons below check the
// order as well. Values are not quoted here: a host "a b" appears as "host=a b".
QString text(const PgOptions &options)
{
    QStringList out;
    for (const auto &[k, v] : options)
        out << k + u'=' + v;
    return out.join(u' ');
}

TEST(PgConnInfo, EveryFormOfTheServerTextIsReadAsLibpqWouldTakeIt)
{
    // Hosts and ports become two parallel lists. A port shared by all is written once, since libpq
    // applies a single port to every host; otherwise a host without one gets 5432 to keep the
    // lists equally long, so "a,b:5433" gives port=5432,5433. In a URI, percent codes are decoded:
    // "%40" arrives as "@".
    const struct {
        const char *name, *server, *options;
    } cases[] = {
        {"host alone", "db.empresa.co", "host=db.empresa.co"},
        {"host and port", "db.empresa.co:5433", "host=db.empresa.co port=5433"},
        {"nothing: libpq's environment decides", "", ""},
        {"IPv6 bare", "::1", "host=::1"},
        {"IPv6 in brackets with a port", "[::1]:56701", "host=::1 port=56701"},
        {"hosts with a port each", "a:5432,b:5433", "host=a,b port=5432,5433"},
        {"hosts sharing a port", "a:5433,b:5433", "host=a,b port=5433"},
        {"a host without its port among others", "a,b:5433", "host=a,b port=5432,5433"},
        {"connection string",
         "host=a,b port=5432,5433 sslmode=verify-full target_session_attrs=read-write",
         "host=a,b port=5432,5433 sslmode=verify-full target_session_attrs=read-write"},
        {"quoted values", "host='a b' options='-c x=\\'y\\''", "host=a b options=-c x='y'"},
        {"service", "service=nomina", "service=nomina"},
        {"URI", "postgresql://ana:cl%40ve@a:5432,b:5433/nomina?sslmode=require",
         "user=ana password=cl@ve host=a,b port=5432,5433 dbname=nomina sslmode=require"},
        {"URI with an IPv6 host", "postgres://[2001:db8::1]:5433/nomina",
         "host=2001:db8::1 port=5433 dbname=nomina"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(pgServerOptions(QString::fromUtf8(c.server))), QString::fromUtf8(c.options));
    }
    // Malformed text is refused instead of half read: first a quote that is never closed, then a
    // keyword without its "=".
    EXPECT_THROW(pgServerOptions(QStringLiteral("host='a")), EDatabaseError);
    EXPECT_THROW(pgServerOptions(QStringLiteral("host=a sslmode")), EDatabaseError);
}

TEST(PgConnInfo, TheSessionsOwnNamesWinAndThePasswordIsNeverAnOption)
{
    TConnectionParams p;
    p.protocol = QStringLiteral("POSTGRESQL");
    // This text brings its own user, password, database and application name, to show which of
    // them give way.
    p.server = QStringLiteral("postgresql://otro:secreta@a/otra?application_name=psql");
    p.alias = QStringLiteral("nomina");
    p.user = QStringLiteral("ana");
    p.password = QStringLiteral("clave");
    // The alias and user fields replace the URI's database and user, but the URI's
    // application_name stays and the name passed in is not used. Neither password, the URI's or
    // the field's, appears among the options.
    EXPECT_EQ(text(pgSessionOptions(p, QStringLiteral("vorlix"))),
              QStringLiteral("host=a application_name=psql dbname=nomina user=ana "
                             "connect_timeout=5"));
    p.server = QStringLiteral("a");
    // The connection string puts each value in single quotes and a backslash before a quote inside
    // it; without that, the quote in the name would end the value early.
    EXPECT_EQ(pgConnInfo(pgSessionOptions(p, QStringLiteral("vorlix – 'movimiento'"))),
              QStringLiteral("host='a' dbname='nomina' user='ana' application_name='vorlix – "
                             "\\'movimiento\\'' connect_timeout='5'"));
    // Messages name the hosts, never what else the text holds.
    EXPECT_EQ(pgServerForMessages(QStringLiteral("host=a password=secreta sslmode=require")),
              QStringLiteral("host=a"));
    EXPECT_EQ(pgServerForMessages(QStringLiteral("postgresql://u:secreta@a:5433/db")),
              QStringLiteral("host=a port=5433"));
    EXPECT_EQ(pgServerForMessages(QStringLiteral("a:5433")), QStringLiteral("a:5433"));
}

// On the test server: a service file, libpq's environment and ~/.pgpass reach the session, and
// the server sees the program's name.
TEST(PgConnInfo, ASessionReachesTheServerThroughLibpqsOwnSettings)
{
    REQUIRE_ENGINE("PostgreSQL");
    const TConnectionParams admin = testdb::postgresAdmin();
    const PgOptions where = pgServerOptions(admin.server);
    QString host, port;
    // The test server's own host and port are picked out so that they can be handed to libpq again
    // by other routes.
    for (const auto &[k, v] : where) {
        if (k == u"host") host = v;
        if (k == u"port") port = v;
    }
    testdb::TestRole role;
    const TConnectionParams login = role.params();
    QTemporaryDir dir;
    QFile services(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    // The service file carries host, port and database, so a session that names only the service
    // can find the server.
    services.write(QStringLiteral("[nomina_prueba]\nhost=%1\nport=%2\ndbname=postgres\n")
                       .arg(host, port.isEmpty() ? QStringLiteral("5432") : port)
                       .toUtf8());
    // Closing writes the buffered text to disk before libpq opens the file by its path.
    services.close();
    QFile pass(dir.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    // The fields are host, port, database, user and password; the stars match any server, so this
    // one line serves each case below.
    pass.write(QStringLiteral("*:*:*:%1:%2\n").arg(role.name(), login.password).toUtf8());
    pass.close();
    // On Unix, libpq ignores a password file that group or others can read, and the login would
    // then have no password.
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // libpq reads these variables when it connects, so they are set before the first session
    // opens.
    qputenv("PGSERVICEFILE", QFile::encodeName(services.fileName()));
    qputenv("PGPASSFILE", QFile::encodeName(pass.fileName()));
    setPgApplicationName(QStringLiteral("vorlix prueba"));

    const struct {
        const char *name;
        QString server;
        // Both null: the server text is enough. A name with a value: that one variable is set. A
        // name without a value: host, port and database are set together from the test server.
        const char *env, *value;
    } cases[] = {
        {"a service named in the server text", QStringLiteral("service=nomina_prueba"), nullptr,
         nullptr},
        {"PGSERVICE with no server at all", QString(), "PGSERVICE", "nomina_prueba"},
        {"PGHOST and PGPORT", QString(), "PGHOST", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env && c.value) qputenv(c.env, c.value);
        if (c.env && !c.value) {
            qputenv("PGHOST", host.toUtf8());
            qputenv("PGPORT", port.toUtf8());
            // Without a database name libpq would try one named after the user.
            qputenv("PGDATABASE", "postgres");
        }
        TConnectionParams p;
        p.protocol = QStringLiteral("POSTGRESQL");
        p.server = c.server;
        p.user = role.name(); // the password comes from ~/.pgpass
        try {
            SqlDatabase db(p);
            QSqlQuery q(db.connection());
            // The server's own view of this session: current_user shows which role logged in, and
            // the row for this backend's pid shows the application name that arrived.
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT current_user, application_name FROM "
                                              "pg_stat_activity WHERE pid = pg_backend_pid()")));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toString(), role.name());
            EXPECT_EQ(q.value(1).toString(), QStringLiteral("vorlix prueba"));
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        // Cleared after each case, or a PGSERVICE left over from the second would supply the
        // server in the third and hide whether PGHOST and PGPORT work.
        for (const char *v : {"PGSERVICE", "PGHOST", "PGPORT", "PGDATABASE"})
            qunsetenv(v);
    }
    // The environment and the application name belong to the whole process, and the two files
    // disappear with the temporary directory, so later sessions must not look for them.
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGPASSFILE");
    setPgApplicationName(QString());
}

} // namespace
