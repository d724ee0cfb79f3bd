#pragma once
// OLE wide strings on systems without OLE: a BSTR points at UTF-16 text that ends in NUL, and the
// four bytes before it hold the text's length in bytes. Hosts free what they receive with
// SysFreeString, exactly as they would on Windows.

#include "platform/VxlPlatformExport.h"
#include <QString>
#include <cstdint>

typedef char16_t *BSTR;

extern "C" {
VXLPLATFORM_EXPORT BSTR SysAllocStringLen(const char16_t *text, uint32_t length);
VXLPLATFORM_EXPORT BSTR SysAllocString(const char16_t *text);
VXLPLATFORM_EXPORT uint32_t SysStringLen(BSTR value);
VXLPLATFORM_EXPORT void SysFreeString(BSTR value);
}

namespace vxl
{
// A null pointer is an empty text; a BSTR is read by its length prefix, so embedded NULs survive.
VXLPLATFORM_EXPORT QString fromBstr(BSTR value);
VXLPLATFORM_EXPORT QString fromUtf16z(const char16_t *value);
VXLPLATFORM_EXPORT BSTR toBstr(const QString &text);
} // namespace vxl
