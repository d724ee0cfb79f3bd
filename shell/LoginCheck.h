#pragma once
// Asks the PostgreSQL server, before the module connects, whether it takes the session's login
// and password, so that a wrong password can be asked for again instead of ending the program
// with the server's text.

#include "platform/remote/ServerRegistry.h"

enum class LoginOutcome {
    Accepted,
    WrongPassword, // the server refused the password, or wanted one and none was given
    Other          // anything else (no server, no database): the module's connection tells it
};

LoginOutcome checkLogin(const vxl::TConnectionParams &params);
