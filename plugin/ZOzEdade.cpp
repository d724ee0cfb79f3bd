// The twelve exports of the movement module. Nothing else leaves the library (see ZOzEdade.map),
// and no exception crosses this boundary: a failure is shown and the export returns 0.
#include "SessionParams.h"
// The public declarations: a definition below that differs from them does not compile.
#include "vorlix/zozedade.h"

#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "host/ctl/IconCache.h"
#include "host/ctl/Udateinfo.h"
#include "lookup/DLLUFORM.h"
#include "platform/remote/ServerRegistry.h"
#include "platform/rtl/Bstr.h"
#include "platform/rtl/SysUtils.h"
#include "reports/RNmMovto.h"

#include <QApplication>

#define ZOZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

const char16_t kGuidNet[] = u"{9985FC62-FA67-4796-8342-971C4F376579}";
const char16_t kNameNet[] = u"VNmMovtoBD.VNmMovto";
const char16_t kPublicToken[] = u"9e71a4c2d05b8f36";

QApplication *g_ownApplication = nullptr;
bool g_unitsUp = false;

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

void unitsUp()
{
    if (g_unitsUp) return;
    Ugnnorma::initialization();
    Montoescrito::initialization();
    Udateinfo::initialization();
    Scexcelexport::initialization();
    g_unitsUp = true;
}

void unitsDown()
{
    if (!g_unitsUp) return;
    Scexcelexport::finalization();
    Udateinfo::finalization();
    Montoescrito::finalization();
    Ugnnorma::finalization();
    gStChNomina.clear();
    gStChParafiscal.clear();
    gStChProvision.clear();
    gStChSeguridadSocial.clear();
    TFrmNmMovto::finalization();
    DLLUFORM::finalization();
    // The pictures go while the application that made them is still there, and so do the
    // connections the closed sessions left open for the next ones.
    IconCache::clear();
    vxl::ServerRegistry::closeIdleConnections();
    g_unitsUp = false;
}

// The unload steps for the four objects, each only if it exists.
void releaseObjects()
{
    if (Captura) {
        delete Captura;
        Captura = nullptr;
    }
    if (RptNmMovto) {
        delete RptNmMovto;
        RptNmMovto = nullptr;
    }
    if (FrmNmMovto) {
        FrmNmMovto->CloseForUnload();
        delete FrmNmMovto;
        FrmNmMovto = nullptr;
    }
    if (DtmNmMovto) {
        delete DtmNmMovto;
        DtmNmMovto = nullptr;
    }
}

int32_t load(int32_t host, const QString &protocol, const QString &alias, const QString &server,
             const QString &user, const QString &password, const QString &company,
             const QString &params, const QString &version)
{
    try {
        ensureApplication();
        unitsUp();
        // A load over a load: the first session's objects go as an unload would free them
        // (pending changes applied), instead of being lost with their memory.
        releaseObjects();
        Application()->setMainForm(nullptr);
        gHandleTareas = host;
        Application()->setHandle(host);

        gStParSrv = server;
        gStParUsu = user;
        // A host that does not set the suite's user code gets the login's, as the suite spells it.
        // Either is only a claim: the window takes the code its server gives the session, which
        // on a shared database is the one mapped to the login the server authenticated.
        if (gStCodiUsua.trimmed().isEmpty()) gStCodiUsua = user.trimmed().toUpper().left(8);
        gStParPas = password;
        gStParEmp = company;
        gStParHpv = params;
        gStAliasCnx = alias;

        if (!vxl::trim(gStParHpv).isEmpty()) {
            auto list = std::make_unique<vxl::TStringList>();
            ZOzEdade::parseSessionParams(gStParHpv, *list);
            Ugnnorma::assignParams(std::move(list));
        }

        gStProtocolo = protocol;

        gStServerGUID = QStringLiteral("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}");
        gStServerName = QStringLiteral("VNmMovto.VNmMovtoDmr");
        gStServerGUIDNet = QString::fromUtf16(kGuidNet);
        gStServerNameNet = QString::fromUtf16(kNameNet);
        gStPublicKeyToken = QString::fromUtf16(kPublicToken);

        const qsizetype sep = version.indexOf(u';');
        gStVersionCliente = sep < 0 ? version : version.left(sep);
        gStFechaCliente = sep < 0 ? QString() : version.mid(sep + 1);

        Application()->CreateForm(DtmNmMovto);
        Application()->CreateForm(FrmNmMovto);
        Application()->CreateForm(RptNmMovto);
        Application()->CreateForm(Captura);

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
        releaseObjects();
        if (QCoreApplication::instance()) Application()->setMainForm(nullptr);
        unitsDown();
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
