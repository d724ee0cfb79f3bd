// TDtmNmMovto: the reversal that corrects a movement of a closed period.
#include "DNmMovto.h"

QDate TDtmNmMovto::firstOpenDay()
{
    // Asking about a day that is surely closed when anything is reads the closing.
    const QDate closed = closedThrough(QDate(1, 1, 1));
    return closed.isValid() ? closed.addDays(1) : QDate();
}

QHash<QString, QVariant> TDtmNmMovto::reversalOf(const QHash<QString, QVariant> &movement,
                                                 const QDate &day)
{
    QHash<QString, QVariant> reversal = movement;
    reversal.insert(QStringLiteral("fec_proc"), QDateTime(day, QTime()));
    const QString nature = movement.value(QStringLiteral("nat_tran")).toString().trimmed();
    if (nature == u"D" || nature == u"C") {
        reversal.insert(QStringLiteral("nat_tran"),
                        nature == u"D" ? QStringLiteral("C") : QStringLiteral("D"));
    } else {
        const QVariant amount = movement.value(QStringLiteral("val_tran"));
        if (!vxl::isNullValue(amount))
            reversal.insert(QStringLiteral("val_tran"), -amount.toDouble());
    }
    const QString detail = movement.value(QStringLiteral("des_deta")).toString();
    reversal.insert(QStringLiteral("des_deta"), (QStringLiteral("Reversa: ") + detail).left(40));
    return reversal;
}
