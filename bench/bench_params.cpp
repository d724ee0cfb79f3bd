// Parses 1 MB and 10 MB session parameter strings and prints the time per MB.
#include "plugin/SessionParams.h"

#include <QElapsedTimer>
#include <cstdio>

int main()
{
    for (int megabytes : {1, 10}) {
        QString text;
        // The 64 spare characters cover the last word's overshoot and the closing quoted entry, so
        // appending never reallocates.
        text.reserve(megabytes * 1024 * 1024 + 64);
        int n = 0;
        // size() counts UTF-16 units, so a megabyte here is 1,048,576 characters, not bytes.
        while (text.size() < megabytes * 1024 * 1024) {
            // Words 0, 7, 14 and so on carry blanks inside quotes.
            if (n % 7 == 0)
                text += QStringLiteral("\"valor con blancos %1\" ").arg(n);
            else
                text += QStringLiteral("palabra%1 ").arg(n);
            ++n;
        }
        text += QStringLiteral("\"AND cod_conc = 5\"");
        const qsizetype chars = text.size();
        vxl::TStringList list;
        QElapsedTimer timer;
        timer.start();
        ZOzEdade::parseSessionParams(text, list);
        const double ms = timer.nsecsElapsed() / 1e6;
        // Equal per-MB figures at both sizes mean parsing time grows linearly.
        std::printf("session params %2d MB: %d entries, %.1f ms, %.1f ms per MB (%lld chars)\n",
                    megabytes, list.count(), ms, ms / megabytes, static_cast<long long>(chars));
    }
    return 0;
}
