#pragma once

#if defined(VXLSQL_LIBRARY)
#define VXLSQL_EXPORT __attribute__((visibility("default")))
#else
#define VXLSQL_EXPORT __attribute__((visibility("default")))
#endif
