// How hosts that did not register the server find it: the library's entry point and its
// registry entry.
#include "VNmMovtoServer.h"

#include <QFileInfo>

#include <dlfcn.h>

extern "C" VNMMOVTOSRV_EXPORT void VxlRegisterServers(void)
{
    VNmMovto::registerServer();
}

namespace VNmMovto
{

vxl::TServerEntry registryEntry()
{
    Dl_info info{};
    QString library;
    if (dladdr(reinterpret_cast<void *>(&VxlRegisterServers), &info) && info.dli_fname)
        library = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return {QStringLiteral("VNmMovto"),
            {QString::fromLatin1(kServerGUID), QString::fromLatin1(kServerName),
             QString::fromLatin1(kServerGUIDNet), QString::fromLatin1(kServerNameNet)},
            library};
}

} // namespace VNmMovto
