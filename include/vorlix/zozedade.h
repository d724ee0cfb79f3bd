/* The movement module libZOzEdade.so as a host sees it: its twelve exports, with C linkage.
 *
 * A host usually opens the module with dlopen and looks each export up by name; the ZOz...Fn
 * types below are the types of those symbols. A host may instead link the module (pkg-config
 * vorlix-zozedade, or find_package(VorlixZOzEdade) and the target Vorlix::ZOzEdade).
 *
 * Texts are UTF-16. A null text pointer, or a null BSTR, is an empty text. A BSTR points at
 * NUL-terminated UTF-16 text whose byte length is held in the four bytes before it; it is read by
 * that length. getServer...(BSTR *value) frees the BSTR already in *value and stores a new one,
 * which the host frees with SysFreeString of libvxlplatform.so (installed beside the module), as
 * it would on Windows.
 *
 * VxlLoadDllW and VxlLoadDll open the movement window over the session given and answer its
 * native window handle (a 32-bit integer), or 0 when the load failed (the failure has been shown).
 * A host that is a Qt program in the same process can find the window with QWidget::find and
 * embed it; CambiarTamano, CambiarTamanoW and CambiarAltura then size it. VxlUnLoadDll closes
 * the window and frees what the load made; it may be called again. No export lets an exception
 * out. All exports are called on the thread that runs the host's user interface.
 */
#ifndef VORLIX_ZOZEDADE_H
#define VORLIX_ZOZEDADE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The calling convention of the exports that use one: __stdcall on 32-bit Windows, none
 * elsewhere. */
#ifndef VXL_STDCALL
#if defined(_WIN32) && !defined(_WIN64)
#define VXL_STDCALL __stdcall
#else
#define VXL_STDCALL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef char16_t *BSTR;

/* host: the host's window handle (0 for none); then protocol ("SQLITE", "POSTGRESQL"),
 * connection alias (the PostgreSQL database), server (the SQLite file, or host[:port]), user,
 * password, company code, session parameter string and client version ("1.0;2026-12-23"). */
int32_t VXL_STDCALL VxlLoadDllW(int32_t host, const char16_t *protocol, const char16_t *alias,
                                const char16_t *server, const char16_t *user,
                                const char16_t *password, const char16_t *company,
                                const char16_t *params, const char16_t *version);
int32_t VxlLoadDll(int32_t host, BSTR protocol, BSTR alias, BSTR server, BSTR user,
                   BSTR password, BSTR company, BSTR params, BSTR version);
void VxlUnLoadDll(void);

/* The module's application server identities: its class identifier, its program identifier and
 * its public key token. */
void getServerGuidNet(BSTR *value);
void getServerNameNet(BSTR *value);
void getServerPublicT(BSTR *value);
/* The same, as texts that belong to the module and live as long as it stays loaded. */
void VXL_STDCALL getServerGuidNetW(const char16_t **value);
void VXL_STDCALL getServerNameNetW(const char16_t **value);
void VXL_STDCALL getServerPublicTW(const char16_t **value);

/* Sizes of the window in pixels. CambiarTamanoW takes decimal integers as texts; a text that is
 * not one is shown as a conversion error and nothing is resized. */
void CambiarAltura(int32_t height);
void CambiarTamano(int32_t a, int32_t b);
void VXL_STDCALL CambiarTamanoW(const char16_t *a, const char16_t *b);

/* The types of the exports, for hosts that look them up with dlsym. */
typedef int32_t(VXL_STDCALL *ZOzVxlLoadDllWFn)(int32_t, const char16_t *, const char16_t *,
                                               const char16_t *, const char16_t *,
                                               const char16_t *, const char16_t *,
                                               const char16_t *, const char16_t *);
typedef int32_t (*ZOzVxlLoadDllFn)(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
typedef void (*ZOzVxlUnLoadDllFn)(void);
typedef void (*ZOzGetServerFn)(BSTR *);
typedef void(VXL_STDCALL *ZOzGetServerWFn)(const char16_t **);
typedef void (*ZOzCambiarAlturaFn)(int32_t);
typedef void (*ZOzCambiarTamanoFn)(int32_t, int32_t);
typedef void(VXL_STDCALL *ZOzCambiarTamanoWFn)(const char16_t *, const char16_t *);

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_ZOZEDADE_H */
