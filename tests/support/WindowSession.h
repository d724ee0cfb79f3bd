#pragma once
// The host's session for a window test or benchmark: the test database's connection and the
// demo's user and company, as a host sets them in the suite's globals, and the module's
// Session made from them as a load would make it.

#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "platform/remote/ServerRegistry.h"

inline Session startSession(const vxl::TConnectionParams &p)
{
    gStProtocolo = p.protocol;
    gStParSrv = p.server;
    gStAliasCnx = p.alias;
    gStParUsu = p.user;
    gStParPas = p.password;
    gStParEmp = gStCodiEmpr = QStringLiteral("1");
    gStParHpv.clear();
    gStCodiUsua = QStringLiteral("ADMIN");
    gStTipoUsuario = QStringLiteral("U");
    return Session::fromGlobals();
}
