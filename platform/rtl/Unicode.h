#pragma once
// Texts between the UTF-16 the system holds and the UTF-8 the databases keep, code unit for code
// unit. Qt's own readers take a leading U+FEFF for a byte order mark and drop it
// (QString::fromUtf8, QString::fromUtf16), and its UTF-8 writer turns half a surrogate pair into
// '?': textFromUtf8 keeps every U+FEFF, and unstorableText finds what no database can keep, so
// that it is refused before it is sent.

#include "platform/VxlPlatformExport.h"

#include <QString>

namespace vxl
{

// UTF-8 to UTF-16, a leading U+FEFF kept as the character it is.
VXLPLATFORM_EXPORT QString textFromUtf8(const char *data, qsizetype size);

// JSON text as the UTF-8 that QJsonDocument::fromJson reads, every U+FEFF written as the escape
// \ufeff: Qt's parser reads each string's UTF-8 as a text of its own and drops a U+FEFF at its
// start. Outside a string U+FEFF is no JSON, so nothing else changes.
VXLPLATFORM_EXPORT QByteArray jsonUtf8(const QString &json);

// What in a text no database keeps: the character NUL (PostgreSQL refuses it, SQLite cuts a
// comparison at it) or half a surrogate pair, which is no character at all.
struct VXLPLATFORM_EXPORT UnstorableText {
    enum Kind { None, Nul, LoneSurrogate };
    Kind kind = None;
    qsizetype position = -1; // of the code unit, from 0
    explicit operator bool() const { return kind != None; }
    // "el carácter nulo (código 0)", for messages.
    QString what() const;
};
VXLPLATFORM_EXPORT UnstorableText unstorableText(const QString &text);

} // namespace vxl
