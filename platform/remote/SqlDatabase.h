#pragma once
// One server's connection to its database: opens it for the session's protocol, knows the
// column types of every table, keeps prepared statements per text, and notices a lost connection
// so that the next request opens a new one.

#include "SqlDriver.h"

#include <QSqlQuery>
#include <memory>
#include <unordered_map>

namespace vxl
{

class VXLPLATFORM_EXPORT SqlDatabase
{
public:
    // Opens at once; throws EDatabaseError naming the database (never the password).
    explicit SqlDatabase(const TConnectionParams &params);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;

    const SqlDriver &driver() const { return m_driver; }
    const TConnectionParams &params() const { return m_params; }
    QSqlDatabase &connection(); // reopens after a loss
    QString describe() const;   // engine and database, for messages

    // A statement prepared once per text and kept; the query is ready for binding.
    QSqlQuery &prepared(const QString &sql);
    // Runs a statement that takes no values; throws with the database's message.
    void execute(const QString &sql);
    void runScript(const QString &script);

    TColumnType columnType(const QString &column) const;
    const QHash<QString, TColumnType> *tableColumns(const QString &table) const;
    void reloadCatalog();

    // After a failed statement: true when the connection itself is gone. It is then dropped and
    // the next request opens a new one.
    bool checkLost();
    int lossCount() const { return m_losses; }
    static QString errorText(const QSqlError &error);

private:
    void open();
    void close();

    TConnectionParams m_params;
    SqlDriver m_driver;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    int m_losses = 0;
    SqlDriver::Catalog m_catalog;
    QHash<QString, TColumnType> m_columns; // any table
    std::unordered_map<std::u16string, std::unique_ptr<QSqlQuery>> m_prepared;
};

} // namespace vxl
