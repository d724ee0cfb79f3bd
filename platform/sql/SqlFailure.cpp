/*
 * Turns a driver's error into one exception that leads with words for the user and keeps the
 * database's text as detail. raiseSqlFailure takes the text, classifies the error, asks
 * sqlFailureMessage for the words that suit the failure and the action, and throws. An empty
 * message is the sign that the database's text is all there is to show.
 */
#include "SqlFailure.h"
#include "platform/rtl/RtlConsts.h"

namespace vxl
{

using Failure = SqlDriver::Failure;

QString sqlErrorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = error.text().trimmed();
    return text;
}

QString sqlFailureMessage(const SqlDriver &driver, Failure failure, SqlAction action,
                          const QString &where, const QString &login)
{
    const bool write = action == SqlAction::Write;
    switch (failure) {
    case Failure::Other:
        return QString();
    case Failure::LockTimeout:
        return write ? msg::recordLocked() : msg::tableLocked();
    case Failure::Contention:
        return msg::applyContention();
    case Failure::ConnectionLost:
        return msg::connectionLost().arg(where);
    case Failure::RowSecurity:
        if (write) return msg::rowSecurityRefused();
        return msg::readDenied().arg(where);
    case Failure::PermissionDenied:
        if (action == SqlAction::Setup) return msg::setupDenied().arg(where, login);
        return write ? msg::writeDenied().arg(where) : msg::readDenied().arg(where);
    case Failure::MissingTable:
        return driver.missingTablesMessage(where);
    case Failure::Damaged:
        return write ? msg::databaseDamagedOnWrite().arg(where) : msg::databaseDamaged().arg(where);
    case Failure::ReadOnly:
        return msg::databaseReadOnly().arg(where);
    case Failure::Refused:
        return QString(); // the rule's own words (raiseSqlFailure)
    }
    return QString();
}

void raiseSqlFailure(const SqlDriver &driver, const QSqlError &error, SqlAction action, bool lost,
                     const QString &where, const QString &login, const QString &provider)
{
    const QString text = sqlErrorText(error);
    const Failure failure = lost ? Failure::ConnectionLost : driver.classify(error);
    const QString message = sqlFailureMessage(driver, failure, action, where, login);
    // Contention has a type of its own because SqlProvider::applyUpdates catches it to run the
    // whole apply again.
    if (failure == Failure::Contention) throw EApplyContention(message, text);
    if (failure == Failure::Refused) {
        // The first line, without the server's "ERROR:" and the code the driver adds.
        QString rule = text.section(u'\n', 0, 0).trimmed();
        // The six characters of "ERROR:" go first and the last parenthesis after them, so "ERROR:
        // Stock too low (P0001)" becomes "Stock too low". The full text still goes along as the
        // detail.
        if (rule.startsWith(QLatin1String("ERROR:"))) rule = rule.mid(6).trimmed();
        const qsizetype code = rule.lastIndexOf(QLatin1String(" ("));
        if (code > 0 && rule.endsWith(u')')) rule.truncate(code);
        throw ESqlFailure(failure, rule, text);
    }
    // Refused, whose message is empty too, has already been thrown above, so an empty message here
    // means there are no words but the database's.
    if (!message.isEmpty()) throw ESqlFailure(failure, message, text);
    if (provider.isEmpty()) throw EDatabaseError(text);
    throw EDatabaseError(msg::providerSqlError().arg(provider, text));
}

} // namespace vxl
