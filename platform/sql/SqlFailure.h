#pragma once
// A failed statement told in the user's words, the same way wherever it failed: the window, the
// listing and the shell lead with what happened and what to do, and keep the database's own
// text as the exception's detail.

#include "SqlDriver.h"

namespace vxl
{

// What the user was doing when the statement failed; the words say what became of it (the
// rows shown are kept, the changes stay pending).
enum class SqlAction { Read, Write, Setup };

// What happened and what to do, for the database `where` (SqlDatabase::describe) and the login
// that failed; empty for SqlDriver::Failure::Other, which has no words but the database's.
VXLSQL_EXPORT QString sqlFailureMessage(const SqlDriver &driver, SqlDriver::Failure failure,
                                             SqlAction action, const QString &where,
                                             const QString &login);

// Throws what a failed statement stands for: ESqlFailure (EApplyContention for contention) with
// the database's text as detail, a lost connection when `lost` whatever the code said, and
// otherwise EDatabaseError with the database's text, behind the provider's name when given.
[[noreturn]] VXLSQL_EXPORT void
raiseSqlFailure(const SqlDriver &driver, const QSqlError &error, SqlAction action, bool lost,
                const QString &where, const QString &login, const QString &provider = QString());

// The database's own text of an error: its message, else the driver's.
VXLSQL_EXPORT QString sqlErrorText(const QSqlError &error);

} // namespace vxl
