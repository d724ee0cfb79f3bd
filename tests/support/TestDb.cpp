/*
 * Gives a test its own database on SQLite or PostgreSQL, and login roles on the PostgreSQL server,
 * all removed again by the destructors. The constructor creates the database and fills m_params;
 * exec, script and scalar then work through direct(), a separate Qt connection registered under
 * m_directName. Their SQL errors become non-fatal test failures, so the test runs on after them.
 * The PostgreSQL side takes its server from VORLIX_TEST_PG, so engineUsable has to be asked first.
 */
#include "TestDb.h"

#include "appserver/VNmMovtoServer.h"
#include "platform/sql/SqlDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace testdb
{

std::vector<std::string> engines()
{
    return {"SQLite", "PostgreSQL"};
}

vxl::TConnectionParams postgresAdmin()
{
    return vxl::postgresFromConnectionString(qEnvironmentVariable("VORLIX_TEST_PG"));
}

bool engineUsable(const std::string &engine)
{
    // Any name other than exactly "PostgreSQL" counts as usable, just as the constructor treats it
    // as SQLite.
    if (engine != "PostgreSQL") return true;
    if (!qEnvironmentVariableIsEmpty("VORLIX_TEST_PG")) return true;
    // Without a server the answer is false either way; only under CI is it also a failure, so that
    // the cases cannot drop out unnoticed there.
    if (!qEnvironmentVariableIsEmpty("CI")) {
        ADD_FAILURE() << "VORLIX_TEST_PG is not set: PostgreSQL cases cannot run";
        return false;
    }
    return false;
}

TestDatabase::TestDatabase(const std::string &engine, Content content)
    : m_pg(engine == "PostgreSQL")
{
    m_directName = QStringLiteral("test-direct-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (m_pg) {
        const vxl::TConnectionParams admin = postgresAdmin();
        // Id128 gives 32 hex digits without braces or dashes, so the name has 36 characters, can
        // stand unquoted in SQL and fits PostgreSQL's limit of 63 bytes.
        m_pgDatabase = QStringLiteral("vxt_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        {
            vxl::SqlDatabase db(admin);
            db.execute(QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase));
        }
        m_params = admin;
        // Host and login stay the admin's; only the database name differs.
        m_params.alias = m_pgDatabase;
    } else {
        m_dir = std::make_unique<QTemporaryDir>();
        m_params.protocol = QStringLiteral("SQLITE");
        m_params.server = m_dir->filePath(QStringLiteral("test.db"));
    }
    // CREATE DATABASE has already made the empty PostgreSQL database; for SQLite a file of zero
    // bytes is a valid empty one.
    if (content == Empty) {
        if (!m_pg) {
            QFile f(m_params.server);
            f.open(QIODevice::WriteOnly);
        }
        return;
    }
    // As the program makes one: on PostgreSQL with its access rules, the admin as ADMIN.
    VNmMovto::createDatabase(m_params, content == Demo);
}

TestDatabase::~TestDatabase()
{
    // Sessions of this database left their connections for the next ones: none will come.
    vxl::SqlDatabase::closeKept();
    {
        // The false keeps Qt from opening the connection just to close it. The block ends this
        // handle before removeDatabase, which warns of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::database(m_directName, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(m_directName)) QSqlDatabase::removeDatabase(m_directName);
    if (m_pg) {
        // An exception leaving a destructor would end the whole test run, so a failed drop is
        // swallowed. The database goes before the role, since PostgreSQL refuses to drop a role
        // that objects still depend on.
        try {
            vxl::SqlDatabase db(postgresAdmin());
            db.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
            db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(VNmMovto::userGroup(m_pgDatabase)));
        } catch (...) {
        }
    }
}

TestRole::TestRole()
    : m_name(QStringLiteral("vxt_%1").arg(QUuid::createUuid().toString(QUuid::Id128))),
      m_password(QUuid::createUuid().toString(QUuid::Id128))
{
    vxl::SqlDatabase db(postgresAdmin());
    // Both values hold only letters, digits and an underscore, so neither needs escaping.
    db.execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(m_name, m_password));
}

TestRole::~TestRole()
{
    try {
        vxl::SqlDatabase db(postgresAdmin());
        db.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name));
    } catch (...) {
    }
}

vxl::TConnectionParams TestRole::params() const
{
    // The alias remains the admin's database; a caller who wants another one sets it on the copy.
    vxl::TConnectionParams p = postgresAdmin();
    p.user = m_name;
    p.password = m_password;
    return p;
}

QSqlDatabase TestDatabase::direct()
{
    // The first call registers the connection and later ones get the same one back.
    if (QSqlDatabase::contains(m_directName)) return QSqlDatabase::database(m_directName);
    QSqlDatabase db;
    if (m_pg) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_directName);
        // "localhost:5433" gives host "localhost" and port 5433.
        const QString host = m_params.server.section(u':', 0, 0);
        db.setHostName(host);
        db.setPort(m_params.server.section(u':', 1).toInt());
        db.setDatabaseName(m_params.alias);
        db.setUserName(m_params.user);
        db.setPassword(m_params.password);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_directName);
        db.setDatabaseName(m_params.server);
    }
    if (!db.open())
        ADD_FAILURE() << db.lastError().text().toStdString();
    else if (!m_pg)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    return db;
}

void TestDatabase::exec(const QString &sql)
{
    QSqlQuery q(direct());
    if (!q.exec(sql))
        ADD_FAILURE() << "SQL failed: " << sql.toStdString() << ": "
                      << q.lastError().text().toStdString();
}

void TestDatabase::script(const QString &sql)
{
    // A failing statement does not stop the ones after it.
    for (const QString &s : vxl::splitSqlScript(sql))
        exec(s);
}

QVariant TestDatabase::scalar(const QString &sql)
{
    QSqlQuery q(direct());
    // A query without rows fails as well, while a NULL in the first column is returned as a null
    // QVariant without a failure.
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << "SQL failed: " << sql.toStdString() << ": "
                      << q.lastError().text().toStdString();
        return QVariant();
    }
    return q.value(0);
}

} // namespace testdb
