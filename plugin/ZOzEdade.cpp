// The twelve exports of the movement module. Nothing else leaves the library (see ZOzEdade.map),
// and no exception crosses this boundary: a failure is shown and the export returns 0.
#include "SessionParams.h"
// The public declarations: a definition below that differs from them does not compile.
#include "vorlix/zozedade.h"

#include "form/UNmMovto.h"
#include "form/UNmMovtoUnit.h"
#include "host/base/ModuleUnits.h"
#include "platform/rtl/Bstr.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>

#define ZOZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

const char16_t kGuidNet[] = u"{9985FC62-FA67-4796-8342-971C4F376579}";
const char16_t kNameNet[] = u"VNmMovtoBD.VNmMovto";
const char16_t kPublicToken[] = u"9e71a4c2d05b8f36";

QApplication *g_ownApplication = nullptr;
// The session of the current load; the objects made from it hold it until they are released.
std::unique_ptr<Session> g_session;

void ensureApplication()
{
    if (QCoreApplication::instance()) {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            throw vxl::Exception(QStringLiteral("El anfitrión no tiene una aplicación gráfica."));
        return;
    }
    static int argc = 1;
    static char name[] = "ZOzEdade";
    static char *argv[] = {name, nullptr};
    g_ownApplication = new QApplication(argc, argv);
}

// The window's unit and, through it, every unit it is built on, each with its own steps.
ModuleUnits &units()
{
    static ModuleUnits u = [] {
        ModuleUnits made;
        UNmMovto::registerUnits(made);
        return made;
    }();
    return u;
}

// The session the host hands over, over what it set in the suite's globals itself (the user,
// their type and password, the company code).
std::unique_ptr<Session> sessionOf(int32_t host, const QString &protocol, const QString &alias,
                                   const QString &server, const QString &user,
                                   const QString &password, const QString &company,
                                   const QString &params, const QString &version)
{
    auto s = std::make_unique<Session>(Session::fromGlobals());
    s->hostWindow = host;
    s->server = server;
    s->user = user;
    // A host that does not set the suite's user code gets the login's, as the suite spells it.
    // Either is only a claim: the window takes the code its server gives the session, which
    // on a shared database is the one mapped to the login the server authenticated.
    if (s->userCode().trimmed().isEmpty()) s->setUserCode(user.trimmed().toUpper().left(8));
    s->password = password;
    s->companyAsked = company;
    s->condition = params;
    s->alias = alias;
    s->paramsGiven = !vxl::trim(params).isEmpty();
    if (s->paramsGiven) {
        vxl::TStringList list;
        ZOzEdade::parseSessionParams(s->condition, list);
        s->params = list.lines();
    }
    s->protocol = protocol;
    s->serverGUID = QStringLiteral("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}");
    s->serverName = QStringLiteral("VNmMovto.VNmMovtoDmr");
    s->serverGUIDNet = QString::fromUtf16(kGuidNet);
    s->serverNameNet = QString::fromUtf16(kNameNet);
    s->publicKeyToken = QString::fromUtf16(kPublicToken);
    const qsizetype sep = version.indexOf(u';');
    s->version = sep < 0 ? version : version.left(sep);
    s->clientDate = sep < 0 ? QString() : version.mid(sep + 1);
    return s;
}

int32_t load(int32_t host, const QString &protocol, const QString &alias, const QString &server,
             const QString &user, const QString &password, const QString &company,
             const QString &params, const QString &version)
{
    try {
        ensureApplication();
        units().initialize();
        // A load over a load: the first session's objects go as an unload would free them
        // (pending changes applied), instead of being lost with their memory.
        units().release();
        Application()->setMainForm(nullptr);
        g_session = sessionOf(host, protocol, alias, server, user, password, company, params,
                              version);
        g_session->publish();
        units().create(*g_session);
        Application()->setMainForm(FrmNmMovto);
        return FrmNmMovto->handle32();
    } catch (...) {
        if (QCoreApplication::instance()) Application()->HandleException();
        return 0;
    }
}

void storeBstr(BSTR *value, const char16_t *text)
{
    if (!value) return;
    SysFreeString(*value);
    *value = SysAllocString(text);
}

} // namespace

ZOZ_EXPORT int32_t VXL_STDCALL VxlLoadDllW(int32_t host, const char16_t *protocol,
                                           const char16_t *alias, const char16_t *server,
                                           const char16_t *user, const char16_t *password,
                                           const char16_t *company, const char16_t *params,
                                           const char16_t *version)
{
    using vxl::fromUtf16z;
    return load(host, fromUtf16z(protocol), fromUtf16z(alias), fromUtf16z(server), fromUtf16z(user),
                fromUtf16z(password), fromUtf16z(company), fromUtf16z(params), fromUtf16z(version));
}

ZOZ_EXPORT int32_t VxlLoadDll(int32_t host, BSTR protocol, BSTR alias, BSTR server, BSTR user,
                              BSTR password, BSTR company, BSTR params, BSTR version)
{
    using vxl::fromBstr;
    return load(host, fromBstr(protocol), fromBstr(alias), fromBstr(server), fromBstr(user),
                fromBstr(password), fromBstr(company), fromBstr(params), fromBstr(version));
}

ZOZ_EXPORT void VxlUnLoadDll(void)
{
    try {
        units().release();
        g_session.reset();
        if (QCoreApplication::instance()) Application()->setMainForm(nullptr);
        units().finalize();
        if (g_ownApplication) {
            delete g_ownApplication;
            g_ownApplication = nullptr;
        }
    } catch (...) {
        // Unloading never unwinds into the host.
    }
}

ZOZ_EXPORT void getServerGuidNet(BSTR *value)
{
    storeBstr(value, kGuidNet);
}

ZOZ_EXPORT void getServerNameNet(BSTR *value)
{
    storeBstr(value, kNameNet);
}

ZOZ_EXPORT void getServerPublicT(BSTR *value)
{
    storeBstr(value, kPublicToken);
}

ZOZ_EXPORT void VXL_STDCALL getServerGuidNetW(const char16_t **value)
{
    if (value) *value = kGuidNet;
}

ZOZ_EXPORT void VXL_STDCALL getServerNameNetW(const char16_t **value)
{
    if (value) *value = kNameNet;
}

ZOZ_EXPORT void VXL_STDCALL getServerPublicTW(const char16_t **value)
{
    if (value) *value = kPublicToken;
}

ZOZ_EXPORT void CambiarAltura(int32_t height)
{
    try {
        if (FrmNmMovto) FrmNmMovto->CambiarAltura(height);
    } catch (...) {
        Application()->HandleException();
    }
}

ZOZ_EXPORT void CambiarTamano(int32_t a, int32_t b)
{
    try {
        if (FrmNmMovto) FrmNmMovto->CambiarTamano(a, b);
    } catch (...) {
        Application()->HandleException();
    }
}

ZOZ_EXPORT void VXL_STDCALL CambiarTamanoW(const char16_t *a, const char16_t *b)
{
    try {
        const int x = vxl::strToInt(vxl::fromUtf16z(a));
        const int y = vxl::strToInt(vxl::fromUtf16z(b));
        CambiarTamano(x, y);
    } catch (...) {
        if (QCoreApplication::instance()) Application()->HandleException();
    }
}
