#pragma once
// Loads a program module with dlopen and resolves the exports the host calls.

#include "platform/rtl/Bstr.h"

#include <QString>
#include <cstdint>

struct ModuleExports {
    int32_t(VXL_STDCALL *VxlLoadDllW)(int32_t, const char16_t *, const char16_t *, const char16_t *,
                                      const char16_t *, const char16_t *, const char16_t *,
                                      const char16_t *, const char16_t *) = nullptr;
    void (*VxlUnLoadDll)() = nullptr;
    void (*CambiarTamano)(int32_t, int32_t) = nullptr;
    void (*CambiarAltura)(int32_t) = nullptr;
};

class ModuleLoader
{
public:
    ~ModuleLoader();
    // False with error() set when the library or one of its exports is missing.
    bool load(const QString &path);
    void unload();
    const ModuleExports &exports() const { return m_exports; }
    const QString &error() const { return m_error; }

private:
    void *m_handle = nullptr;
    ModuleExports m_exports;
    QString m_error;
};
