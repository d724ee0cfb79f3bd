/*
 * Builds length-prefixed UTF-16 strings on the C heap and converts between them and QString. The
 * pointer handed out lies just past the byte count, so SysStringLen and SysFreeString step back by
 * kPrefix to reach the start of the block and must be given a pointer made here, or null. toBstr
 * and SysAllocString both go through SysAllocStringLen, so one layout serves them all.
 */
#include "Bstr.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kPrefix = sizeof(uint32_t);
}

extern "C" BSTR SysAllocStringLen(const char16_t *text, uint32_t length)
{
    const size_t bytes = size_t(length) * sizeof(char16_t);
    // Keeps the byte count, prefix and terminator within 32 bits, so the cast below cannot
    // truncate.
    if (bytes > UINT32_MAX - kPrefix - sizeof(char16_t)) return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    const uint32_t byteLength = uint32_t(bytes);
    std::memcpy(block, &byteLength, kPrefix);
    auto *value = reinterpret_cast<char16_t *>(block + kPrefix);
    // A null text with a length gives a zero-filled buffer of that size.
    if (text)
        std::memcpy(value, text, bytes);
    else
        std::memset(value, 0, bytes);
    value[length] = u'\0';
    return value;
}

extern "C" BSTR SysAllocString(const char16_t *text)
{
    if (!text) return nullptr;
    uint32_t length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

extern "C" uint32_t SysStringLen(BSTR value)
{
    if (!value) return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, reinterpret_cast<unsigned char *>(value) - kPrefix, kPrefix);
    return byteLength / sizeof(char16_t);
}

extern "C" void SysFreeString(BSTR value)
{
    if (value) std::free(reinterpret_cast<unsigned char *>(value) - kPrefix);
}

namespace vxl
{

// Code units are copied as they are: QString::fromUtf16 would take a leading U+FEFF or U+FFFE for
// a byte-order mark and drop it or swap the whole text.
QString fromBstr(BSTR value)
{
    if (!value) return QString();
    return QString(reinterpret_cast<const QChar *>(value), qsizetype(SysStringLen(value)));
}

QString fromUtf16z(const char16_t *value)
{
    if (!value) return QString();
    qsizetype length = 0;
    while (value[length])
        ++length;
    return QString(reinterpret_cast<const QChar *>(value), length);
}

BSTR toBstr(const QString &text)
{
    // An empty text still yields an allocated, zero-length string, which the receiver has to free.
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()),
                             uint32_t(text.size()));
}

} // namespace vxl
