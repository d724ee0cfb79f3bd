#include "LoginCheck.h"

#include "platform/sql/PgConnInfo.h"

#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace
{

// The server's code for a wrong password, or PgBouncer's own words for it (which it sends with
// the code of a protocol violation, whatever the server's language).
bool wrongPassword(const QByteArray &message)
{
    return message.contains(" 28P01:") ||
           (message.contains(" 08P01:") && (message.contains("SASL authentication failed") ||
                                            message.contains("password authentication failed")));
}

} // namespace

LoginOutcome checkLogin(const vxl::TConnectionParams &params)
{
    // The connection the module would open: the same libpq options, and the password.
    QList<QPair<QByteArray, QByteArray>> options;
    for (const auto &[key, value] : vxl::pgSessionOptions(params, vxl::pgApplicationName()))
        options.append({key.toUtf8(), value.toUtf8()});
    if (!params.password.isEmpty())
        options.append({QByteArrayLiteral("password"), params.password.toUtf8()});
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : options) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) return LoginOutcome::Other;
    // Verbose errors carry the SQLSTATE, which says "wrong password" in any server language.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        pollfd fd{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (fd.fd < 0 || ::poll(&fd, 1, 30000) <= 0) break;
        state = PQconnectPoll(conn);
    }
    LoginOutcome outcome = LoginOutcome::Other;
    if (PQstatus(conn) == CONNECTION_OK)
        outcome = LoginOutcome::Accepted;
    else if (PQconnectionNeedsPassword(conn) || wrongPassword(PQerrorMessage(conn)))
        outcome = LoginOutcome::WrongPassword;
    PQfinish(conn);
    return outcome;
}
