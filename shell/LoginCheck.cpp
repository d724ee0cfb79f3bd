#include "LoginCheck.h"

#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlDriver.h"

LoginOutcome checkLogin(const vxl::TConnectionParams &params)
{
    // A login the server takes opens the session's own connection, left for the module's first
    // session of the same parameters on this thread: the window does not log in a second time.
    try {
        vxl::SqlDatabase::Handle session = vxl::SqlDatabase::acquire(params);
        if (session) return LoginOutcome::Accepted;
    } catch (const vxl::EDatabaseError &) {
        // Asked again below, to tell a wrong password from the rest.
    }
    try {
        switch (vxl::SqlDriver::forProtocol(params.protocol).checkLogin(params)) {
        case vxl::SqlDriver::Login::Accepted:
            return LoginOutcome::Accepted;
        case vxl::SqlDriver::Login::WrongPassword:
            return LoginOutcome::WrongPassword;
        case vxl::SqlDriver::Login::Other:
            break;
        }
    } catch (const vxl::EDatabaseError &) {
        // The module's own connection tells why.
    }
    return LoginOutcome::Other;
}
