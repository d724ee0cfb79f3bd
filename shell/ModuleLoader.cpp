/*
 * Opens a shared library, looks up the four entry points the host calls, and closes it again.
 * load() succeeds only when all four are found; otherwise it drops the library and leaves the
 * reason in m_error. The pointers in m_exports are usable only while the library is open, so
 * unload() resets them together with the handle.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

ModuleLoader::~ModuleLoader()
{
    unload();
}

bool ModuleLoader::load(const QString &path)
{
    unload();
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the module's symbols out of the lookups of libraries loaded later.
    m_handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = QStringLiteral("No se pudo abrir el módulo %1: %2")
                      .arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    const auto resolve = [&](const char *name) -> void * {
        void *sym = dlsym(m_handle, name);
        if (!sym && m_error.isEmpty())
            m_error =
                QStringLiteral("El módulo %1 no exporta %2.").arg(path, QString::fromLatin1(name));
        return sym;
    };
    // A message left by an earlier load() would otherwise count as a missing export below.
    m_error.clear();
    m_exports.VxlLoadDllW =
        reinterpret_cast<decltype(m_exports.VxlLoadDllW)>(resolve("VxlLoadDllW"));
    m_exports.VxlUnLoadDll =
        reinterpret_cast<decltype(m_exports.VxlUnLoadDll)>(resolve("VxlUnLoadDll"));
    m_exports.CambiarTamano =
        reinterpret_cast<decltype(m_exports.CambiarTamano)>(resolve("CambiarTamano"));
    m_exports.CambiarAltura =
        reinterpret_cast<decltype(m_exports.CambiarAltura)>(resolve("CambiarAltura"));
    if (!m_error.isEmpty()) {
        unload();
        return false;
    }
    return true;
}

void ModuleLoader::unload()
{
    if (m_handle) dlclose(m_handle);
    m_handle = nullptr;
    m_exports = ModuleExports();
}
