/*
 * Turns a typed day, month and optional year into a checked QDate. readTypedDate cuts the trimmed
 * text into views, by position when it is all digits and by its first separator otherwise; both
 * ways then share the digit check, the year rule and the calendar check. The caller passes today,
 * so the result does not depend on the clock.
 */
#include "DateText.h"

namespace vxl
{

namespace
{

// The year of a two-digit year: within fifty years before and forty-nine after today's.
int fullYear(int twoDigits, int thisYear)
{
    int year = thisYear - thisYear % 100 + twoDigits;
    // With 2026 as this year, 75 stays 2075 but 76 becomes 1976.
    if (year > thisYear + 49) year -= 100;
    if (year < thisYear - 50) year += 100;
    return year;
}

bool allDigits(QStringView s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

bool readTypedDate(const QString &raw, const QDate &today, QDate &date)
{
    const QString text = raw.trimmed();
    QStringView day, month, year;
    if (allDigits(text)) {
        // Without separators: ddmm, ddmmyy or ddmmyyyy.
        if (text.size() != 4 && text.size() != 6 && text.size() != 8) return false;
        const QStringView all(text);
        day = all.mid(0, 2);
        month = all.mid(2, 2);
        // Empty for ddmm, which leaves the year to today's.
        year = all.mid(4);
    } else {
        QChar separator;
        for (const QChar c : text)
            if (c == u'/' || c == u'-' || c == u'.') {
                separator = c;
                break;
            }
        // Empty text ends here too, as allDigits refuses it.
        if (separator.isNull()) return false;
        // One separator throughout: "15/01-2026" is no form anyone writes on purpose.
        const QList<QStringView> parts = QStringView(text).split(separator);
        if (parts.size() != 2 && parts.size() != 3) return false;
        day = parts.at(0);
        month = parts.at(1);
        if (parts.size() == 3) year = parts.at(2);
        if (day.size() > 2 || month.size() > 2) return false;
        if (parts.size() == 3 && year.size() != 2 && year.size() != 4) return false;
    }
    // Catches an empty day or month, and a stray mark left inside a part, as in "1/2-".
    if (!allDigits(day) || !allDigits(month) || (!year.isEmpty() && !allDigits(year))) return false;
    int y = today.year();
    if (year.size() == 2)
        y = fullYear(year.toInt(), today.year());
    else if (year.size() == 4)
        y = year.toInt();
    const QDate d(y, month.toInt(), day.toInt());
    if (!d.isValid()) return false;
    date = d;
    return true;
}

QString dateRule()
{
    return QStringLiteral("dd/mm/aaaa, por ejemplo 15/01/2026");
}

} // namespace vxl
