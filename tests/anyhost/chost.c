/* A host that is not vorlix and links nothing of the project: it opens the module with dlopen
 * and calls its exports as any C program would.
 *
 *   chost MODULE DATABASE ok     load, resize, unload twice, load again, unload; exit 0
 *   chost MODULE DATABASE fails  the load must return 0; exit 0 when it does
 */
#include <vorlix/zozedade.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* UTF-8 to NUL-terminated UTF-16; the caller frees. */
static char16_t *utf16(const char *s)
{
    size_t n = strlen(s), o = 0;
    /* One unit per byte is enough: a sequence of four bytes becomes two units and shorter ones
       become one. */
    char16_t *out = malloc((n + 1) * sizeof(char16_t));
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        uint32_t c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        /* Keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F,
           leaving 3; the next byte adds 0x29, which gives 0xE9. */
        if (extra) c &= 0x3F >> extra;
        /* The test of *p stops a sequence cut short at the terminator instead of reading past it. */
        while (extra-- > 0 && *p)
            c = (c << 6) | (*p++ & 0x3F);
        /* Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which becomes D83D DE00. */
        if (c >= 0x10000) {
            c -= 0x10000;
            out[o++] = (char16_t)(0xD800 + (c >> 10));
            out[o++] = (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = (char16_t)c;
        }
    }
    out[o] = 0;
    return out;
}

static void *need(void *module, const char *name)
{
    void *sym = dlsym(module, name);
    if (!sym) {
        fprintf(stderr, "chost: the module does not export %s\n", name);
        exit(2);
    }
    return sym;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: chost MODULE DATABASE ok|fails\n");
        return 2;
    }
    int expectFailure = strcmp(argv[3], "fails") == 0;
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "chost: %s\n", dlerror());
        return 2;
    }
    ZOzVxlLoadDllWFn load = (ZOzVxlLoadDllWFn)need(module, "VxlLoadDllW");
    ZOzVxlUnLoadDllFn unload = (ZOzVxlUnLoadDllFn)need(module, "VxlUnLoadDll");
    ZOzCambiarTamanoFn resize = (ZOzCambiarTamanoFn)need(module, "CambiarTamano");
    ZOzCambiarTamanoWFn resizeW = (ZOzCambiarTamanoWFn)need(module, "CambiarTamanoW");
    ZOzGetServerWFn guid = (ZOzGetServerWFn)need(module, "getServerGuidNetW");

    const char16_t *text = NULL;
    guid(&text);
    if (!text || text[0] != u'{') {
        fprintf(stderr, "chost: no server identity before loading\n");
        return 1;
    }

    char16_t *server = utf16(argv[2]);
    const char16_t *none = u"";
    int rounds = expectFailure ? 1 : 2;
    for (int round = 0; round < rounds; ++round) {
        int32_t handle =
            load(0, u"SQLITE", none, server, u"admin", none, u"1", none, u"1.0;2026-12-23");
        if (expectFailure) {
            unload();
            if (handle != 0) {
                fprintf(stderr, "chost: the load should have failed\n");
                return 1;
            }
            printf("load refused\n");
            break;
        }
        if (handle == 0) {
            fprintf(stderr, "chost: load %d returned 0\n", round + 1);
            return 1;
        }
        resize(900, 600);
        resizeW(u"950", u"640");
        unload();
        unload();
        printf("load %d ok\n", round + 1);
    }
    free(server);
    dlclose(module);
    return 0;
}
