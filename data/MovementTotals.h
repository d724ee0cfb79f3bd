#pragma once
// The debit and credit rule of the movements, written once for every place that sums them (the
// status line from the rows held, the server's select list, the change a post makes, the
// summaries): an amount is a debit when its nature is "D", a credit when "C", and apart ("Sin
// naturaleza") otherwise. Sums are in cents, each amount rounded to its cent first, the same on
// the client and in the server's SQL, so that many amounts never drift.

#include <QString>
#include <QVariant>
#include <QVector>

struct MovementTotals {
    qint64 debit = 0;
    qint64 credit = 0;
    qint64 unsignedCents = 0; // amounts without a nature

    // A movement's amount (a number, or null for none) with its nature, `sign` times.
    void add(const QVariant &nature, const QVariant &amount, int sign = 1);
    static qint64 cents(const QVariant &amount);

    // The server's sums of the same, in this order: debits, credits, amounts without a nature,
    // each in cents, over columns named nature and amount (the program's own names, never a
    // user's).
    static QString selectList(const QString &nature = QStringLiteral("nat_tran"),
                              const QString &amount = QStringLiteral("val_tran"));
    // The sums a row of selectList's values holds, from `first` on.
    static MovementTotals fromServer(const QVector<QVariant> &values, int first = 0);

    // As the status line says them: "Débitos … Créditos … Diferencia …", and "Sin naturaleza …"
    // when there are such amounts.
    QString text() const;
};
