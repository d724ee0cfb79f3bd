#pragma once

#if defined(VXLPLATFORM_LIBRARY)
#define VXLPLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define VXLPLATFORM_EXPORT __attribute__((visibility("default")))
#endif

// Calling convention of the Windows exports; nothing on other systems.
#if defined(_WIN32) && !defined(_WIN64)
#define VXL_STDCALL __stdcall
#else
#define VXL_STDCALL
#endif
