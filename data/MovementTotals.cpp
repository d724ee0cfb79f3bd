#include "MovementTotals.h"

#include "platform/protocol/DbTypes.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

void MovementTotals::add(const QVariant &nature, const QVariant &amount, int sign)
{
    const qint64 c = sign * cents(amount);
    const QString n = vxl::isNullValue(nature) ? QString() : nature.toString();
    if (n == u"D")
        debit += c;
    else if (n == u"C")
        credit += c;
    else
        unsignedCents += c;
}

qint64 MovementTotals::cents(const QVariant &amount)
{
    if (vxl::isNullValue(amount)) return 0;
    // Half a cent away from zero, by the same steps in double precision as the server's SQL
    // (centsSql), so that both agree to the cent: each engine's ROUND breaks a tie its own way
    // (PostgreSQL's to the even cent, SQLite's away from zero).
    const double c = amount.toDouble() * 100;
    return qint64(c >= 0 ? std::floor(c + 0.5) : -std::floor(0.5 - c));
}

namespace
{
QString centsSql(const QString &amount)
{
    return QStringLiteral("(CASE WHEN %1 >= 0 THEN FLOOR(%1 * 100 + 0.5) ELSE -FLOOR(0.5 - %1 * "
                          "100) END)")
        .arg(amount);
}
} // namespace

QString MovementTotals::selectList(const QString &nature, const QString &amount)
{
    const QString c = centsSql(amount);
    return QStringLiteral("SUM(CASE WHEN %1 = 'D' THEN %2 ELSE 0 END), "
                          "SUM(CASE WHEN %1 = 'C' THEN %2 ELSE 0 END), "
                          "SUM(CASE WHEN COALESCE(%1, '') NOT IN ('D', 'C') THEN %2 ELSE 0 END)")
        .arg(nature, c);
}

MovementTotals MovementTotals::fromServer(const QVector<QVariant> &values, int first)
{
    MovementTotals t;
    t.debit = std::llround(values.value(first).toDouble());
    t.credit = std::llround(values.value(first + 1).toDouble());
    t.unsignedCents = std::llround(values.value(first + 2).toDouble());
    return t;
}

QString MovementTotals::text() const
{
    const auto money = [](qint64 c) {
        return vxl::formatFloat(QStringLiteral("#,##0.00;-#,##0.00"), double(c) / 100.0);
    };
    QString line = QStringLiteral("Débitos %1   Créditos %2   Diferencia %3")
                       .arg(money(debit), money(credit), money(debit - credit));
    if (unsignedCents != 0) line += QStringLiteral("   Sin naturaleza %1").arg(money(unsignedCents));
    return line;
}
