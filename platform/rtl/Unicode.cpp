/*
 * Converts text without losing U+FEFF and finds code units that cannot be stored. The functions
 * share no state; the check reports the first offending unit and leaves the text unchanged.
 */
#include "Unicode.h"

#include <cstring>

namespace vxl
{

QString textFromUtf8(const char *data, qsizetype size)
{
    // QString::fromUtf8 drops one U+FEFF at the start: those are taken off here and put back.
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    qsizetype marks = 0;
    // Counts all the leading marks, three bytes each, since removing just one would expose the
    // next to being dropped. The size test comes first so that memcmp stays within the data.
    while (size - 3 * marks >= 3 && std::memcmp(data + 3 * marks, kMark, 3) == 0)
        ++marks;
    if (marks == 0) return QString::fromUtf8(data, size);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(data + 3 * marks, size - 3 * marks);
}

QByteArray jsonUtf8(const QString &json)
{
    if (!json.contains(QChar(0xFEFF))) return json.toUtf8();
    QString escaped = json;
    return escaped.replace(QChar(0xFEFF), QLatin1String("\\ufeff")).toUtf8();
}

QString UnstorableText::what() const
{
    switch (kind) {
    case Nul:
        return QStringLiteral("el carácter nulo (código 0)");
    case LoneSurrogate:
        return QStringLiteral("un carácter incompleto (medio par sustituto UTF-16)");
    case None:
        break;
    }
    return QString();
}

UnstorableText unstorableText(const QString &text)
{
    const QChar *units = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i].unicode();
        if (c == 0) return {UnstorableText::Nul, i};
        if (c < 0xD800 || c > 0xDFFF) continue;
        // Skips a high surrogate together with its low one; a low surrogate reached on its own
        // falls through to the error.
        if (c <= 0xDBFF && i + 1 < n && QChar::isLowSurrogate(units[i + 1].unicode())) {
            ++i; // a whole pair
            continue;
        }
        return {UnstorableText::LoneSurrogate, i};
    }
    return {};
}

} // namespace vxl
