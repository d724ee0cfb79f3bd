#pragma once
// What a PostgreSQL user already has, as libpq takes it: the server of a session may be
// host[:port] (an IPv6 address bare or in brackets, several hosts each with its port), a full
// libpq key=value connection string or a postgresql:// URI. What none of them says (host, port,
// database, user, password) is left to libpq: its environment (PGHOST, PGSERVICE...), the
// service file and ~/.pgpass. The program names itself in application_name.

#include "platform/remote/ServerRegistry.h"
#include "VxlSqlExport.h"

#include <QList>
#include <QPair>

namespace vxl
{

using PgOptions = QList<QPair<QString, QString>>;

// The libpq options the server text names, in order; throws EDatabaseError for a text libpq
// would not take (an unclosed quote, a URI it cannot read).
VXLSQL_EXPORT PgOptions pgServerOptions(const QString &server);

// The options a session's connection is opened with: the server's, the database (alias), the
// user and the service of the session when they are given, application_name and
// connect_timeout unless the server text sets them. The password is never among them.
VXLSQL_EXPORT PgOptions pgSessionOptions(const TConnectionParams &params,
                                              const QString &applicationName);

// The options as a libpq connection string, each value quoted where it must be.
VXLSQL_EXPORT QString pgConnInfo(const PgOptions &options);

// What sessions opened from now on call themselves in application_name (pg_stat_activity);
// the program's name when none was set.
VXLSQL_EXPORT void setPgApplicationName(const QString &name);
VXLSQL_EXPORT QString pgApplicationName();

// The hosts and ports of the server text, for messages: never a password or another option.
VXLSQL_EXPORT QString pgServerForMessages(const QString &server);

} // namespace vxl
