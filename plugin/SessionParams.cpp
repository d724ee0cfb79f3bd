#include "SessionParams.h"

namespace ZOzEdade
{

namespace
{
inline bool isTrimmable(QChar c)
{
    return c.unicode() <= 32;
}
} // namespace

// The remaining text is text[begin, n); it only ever loses characters at its front, so the
// walk keeps offsets instead of copying it. Every token read is a prefix of the remaining text
// (a blank or a quote ends it before anything else could), which makes "remove the token" a move
// of begin.
void parseSessionParams(QString &text, vxl::TStringList &list)
{
    const QString s = text;
    const qsizetype n = s.size();
    qsizetype last = n - 1; // last character that trimming keeps
    while (last >= 0 && isTrimmable(s.at(last)))
        --last;
    QStringList entries;
    const auto skipTrimmable = [&](qsizetype from) {
        while (from < n && isTrimmable(s.at(from)))
            ++from;
        return from;
    };

    qsizetype begin = 0; // the raw text is not trimmed before its first token
    while (begin <= last) {
        qsizetype tokenFirst = -1; // first and last kept characters of the token so far
        qsizetype tokenLast = -1;
        bool ended = false;
        const qsizetype restFirst = skipTrimmable(begin); // where the trimmed rest starts
        for (qsizetype i = begin; i < n && !ended; ++i) {
            const QChar c = s.at(i);
            if (c != u' ' && c != u'"' && !isTrimmable(c)) {
                if (tokenFirst < 0) tokenFirst = i;
                tokenLast = i;
            }
            const bool wholeRest = tokenFirst >= 0 && tokenLast == last && restFirst == tokenFirst;
            if (c == u' ' || wholeRest) {
                entries << (tokenFirst < 0 ? QString()
                                           : s.mid(tokenFirst, tokenLast - tokenFirst + 1));
                begin = skipTrimmable(c == u' ' ? i : i + 1);
                ended = true;
            } else if (c == u'"') {
                // Drop the first character, take what stands before the next quote, drop
                // through that quote.
                const qsizetype from = begin + 1;
                const qsizetype quote = s.indexOf(u'"', from);
                if (quote < 0) {
                    entries << QString();
                    begin = skipTrimmable(from);
                } else {
                    qsizetype a = from, b = quote;
                    while (a < b && isTrimmable(s.at(a)))
                        ++a;
                    while (b > a && isTrimmable(s.at(b - 1)))
                        --b;
                    entries << s.mid(a, b - a);
                    begin = skipTrimmable(quote + 1);
                }
                ended = true;
            }
        }
        if (!ended) break;
    }

    QString condition;
    bool haveCondition = false;
    QStringList kept;
    kept.reserve(entries.size());
    for (const QString &e : entries) {
        if (e.startsWith(QLatin1String("AND"), Qt::CaseInsensitive)) {
            if (!haveCondition) {
                condition = e;
                haveCondition = true;
            }
        } else {
            kept << e;
        }
    }
    list.assign(kept);
    text = condition;
}

} // namespace ZOzEdade
