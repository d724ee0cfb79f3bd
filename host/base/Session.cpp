/*
 * Carries the login and company data between a Session and the suite's globals: fromGlobals reads
 * them, publish writes them, and the setters change one value on both sides at once.
 */
#include "Session.h"
#include "Ugnnorma.h"

Session Session::fromGlobals()
{
    // The parameter list is not read back, so paramsGiven stays false and publishing this session
    // leaves gSlParams as it is.
    Session s;
    s.hostWindow = gHandleTareas;
    s.protocol = gStProtocolo;
    s.server = gStParSrv;
    s.alias = gStAliasCnx;
    s.user = gStParUsu;
    s.password = gStParPas;
    s.companyAsked = gStParEmp;
    s.condition = gStParHpv;
    s.version = gStVersionCliente;
    s.clientDate = gStFechaCliente;
    s.serverGUID = gStServerGUID;
    s.serverName = gStServerName;
    s.serverGUIDNet = gStServerGUIDNet;
    s.serverNameNet = gStServerNameNet;
    s.publicKeyToken = gStPublicKeyToken;
    s.userType = gStTipoUsuario;
    s.userPassword = gStPassUsua;
    s.hostCompany = gStCodiEmpr;
    s.m_userCode = gStCodiUsua;
    s.m_program = gStNombProg;
    // The current company comes from the Tag, while gStCodiEmpr fills hostCompany; the two may
    // differ until setCompany makes them equal.
    s.m_company = Application()->Tag();
    return s;
}

void Session::publish() const
{
    // The Tag is not written here: m_company reaches the application object through setCompany.
    gHandleTareas = hostWindow;
    Application()->setHandle(hostWindow);
    gStParSrv = server;
    gStParUsu = user;
    gStCodiUsua = m_userCode;
    gStParPas = password;
    gStParEmp = companyAsked;
    gStParHpv = condition;
    gStAliasCnx = alias;
    if (paramsGiven) {
        auto list = std::make_unique<vxl::TStringList>();
        for (const QString &entry : params)
            list->add(entry);
        Ugnnorma::assignParams(std::move(list));
    }
    gStProtocolo = protocol;
    gStServerGUID = serverGUID;
    gStServerName = serverName;
    gStServerGUIDNet = serverGUIDNet;
    gStServerNameNet = serverNameNet;
    gStPublicKeyToken = publicKeyToken;
    gStVersionCliente = version;
    gStFechaCliente = clientDate;
    gStTipoUsuario = userType;
    gStPassUsua = userPassword;
    gStCodiEmpr = hostCompany;
    gStNombProg = m_program;
}

vxl::TConnectionParams Session::connection() const
{
    vxl::TConnectionParams p;
    p.protocol = protocol;
    p.server = server;
    p.alias = alias;
    p.user = user;
    p.password = password;
    return p;
}

void Session::setCompany(int company)
{
    m_company = company;
    Application()->setTag(company);
    // Assigned from right to left, so hostCompany and the global get the same text: 7 becomes "7".
    gStCodiEmpr = hostCompany = QString::number(company);
}

void Session::setUserCode(const QString &code)
{
    m_userCode = code;
    gStCodiUsua = code;
}

void Session::setProgram(const QString &name)
{
    m_program = name;
    gStNombProg = name;
}
