#include "LoginCheck.h"

#include "platform/sql/SqlDriver.h"

LoginOutcome checkLogin(const vxl::TConnectionParams &params)
{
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
