#include "LoginCheck.h"

#include "platform/remote/SqlDriver.h"

#include <QSqlDatabase>
#include <QUuid>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

LoginOutcome checkLogin(const vxl::TConnectionParams &params)
{
    // The connection the module would open, as the driver configures it.
    const QString name = QStringLiteral("vorlix-login-%1").arg(QUuid::createUuid().toString());
    QByteArray host, port, dbname, user, password;
    QList<QPair<QByteArray, QByteArray>> options;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        vxl::SqlDriver::forProtocol(params.protocol).configure(db, params);
        host = db.hostName().toUtf8();
        port = QByteArray::number(db.port());
        dbname = db.databaseName().toUtf8();
        user = db.userName().toUtf8();
        password = db.password().toUtf8();
        for (const QString &option : db.connectOptions().split(u';', Qt::SkipEmptyParts)) {
            const QString key = option.section(u'=', 0, 0).trimmed();
            if (!key.isEmpty())
                options.append({key.toUtf8(), option.section(u'=', 1).trimmed().toUtf8()});
        }
    }
    QSqlDatabase::removeDatabase(name);

    std::vector<const char *> keys{"host", "port", "dbname", "user"};
    std::vector<const char *> values{host.constData(), port.constData(), dbname.constData(),
                                     user.constData()};
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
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
    else if (PQconnectionNeedsPassword(conn) ||
             QByteArray(PQerrorMessage(conn)).contains(" 28P01:"))
        outcome = LoginOutcome::WrongPassword;
    PQfinish(conn);
    return outcome;
}
