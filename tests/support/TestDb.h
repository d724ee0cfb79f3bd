#pragma once
// Test databases on both engines. SQLite is always there; PostgreSQL comes from VORLIX_TEST_PG
// (a libpq connection string). Without it a PostgreSQL case is skipped on a developer's
// machine and fails in CI.

#include "platform/remote/ServerRegistry.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <QStringList>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace testdb
{

std::vector<std::string> engines(); // "SQLite", "PostgreSQL"

// Name for a parameterised test instance.
struct EngineName {
    std::string operator()(const ::testing::TestParamInfo<std::string> &info) const
    {
        return info.param;
    }
};

// Call at the start of a test body: skips or fails when the engine cannot be used here.
bool engineUsable(const std::string &engine);

class TestDatabase
{
public:
    enum Content { Empty, Schema, Demo };
    TestDatabase(const std::string &engine, Content content);
    ~TestDatabase();

    const vxl::TConnectionParams &params() const { return m_params; }
    bool isPostgres() const { return m_pg; }
    // A connection of its own, apart from any server's: for fixtures and for reading back.
    QSqlDatabase direct();
    void exec(const QString &sql);
    void script(const QString &sql);
    QVariant scalar(const QString &sql);

private:
    bool m_pg = false;
    vxl::TConnectionParams m_params;
    QString m_directName;
    QString m_pgDatabase;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A PostgreSQL login role with a password of its own, made on the VORLIX_TEST_PG server for one
// test and dropped after it; the admin of VORLIX_TEST_PG must be allowed to create roles.
class TestRole
{
public:
    TestRole();
    ~TestRole();
    const QString &name() const { return m_name; }
    // Logs in as this role to the admin's database.
    vxl::TConnectionParams params() const;

private:
    QString m_name;
    QString m_password;
};

// libpq connection string of VORLIX_TEST_PG, as connection params (database left empty).
vxl::TConnectionParams postgresAdmin();

} // namespace testdb

#define REQUIRE_ENGINE(engine)                                                                     \
    do {                                                                                           \
        if (!testdb::engineUsable(engine)) GTEST_SKIP() << "VORLIX_TEST_PG is not set";            \
    } while (0)
