#pragma once
// Rows read a packet at a time from a statement kept open on a connection of its own, so that
// the session's connection stays free for writes and other reads while the rest is pending.
// Each engine reads from one snapshot taken when the statement starts.

#include "SqlDatabase.h"

#include <memory>

namespace vxl
{

// The values of the query's current row, integers as int whatever the driver hands out.
VXLPLATFORM_EXPORT QVector<QVariant> sqlRowValues(const QSqlQuery &q,
                                                  const QVector<TFieldType> &types);

class VXLPLATFORM_EXPORT SqlRowCursor
{
public:
    // Opens the connection; throws EDatabaseError as SqlDatabase does.
    explicit SqlRowCursor(SqlDatabase &db);
    // The same on any thread: the connection belongs to the thread that makes the cursor.
    SqlRowCursor(const SqlDriver &driver, const TConnectionParams &params, int lockTimeoutMs,
                 const QString &describe);
    ~SqlRowCursor();
    SqlRowCursor(const SqlRowCursor &) = delete;
    SqlRowCursor &operator=(const SqlRowCursor &) = delete;

    QSqlQuery &query() { return *m_query; }
    const SqlDriver &driver() const { return m_driver; }
    QVector<TFieldType> types; // of the columns, set by whoever runs the query
    bool atEnd() const { return m_atEnd; }
    // Up to `count` rows more; after the last one the statement and its connection are closed.
    QVector<QVector<QVariant>> read(int count);

private:
    void close();
    SqlDriver m_driver;
    QString m_name;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_atEnd = false;
};

} // namespace vxl
