#pragma once
// Query by example: narrows a client dataset's statement with conditions on its own fields. Field
// names come from the dataset (nothing else can be named), operators from a fixed set, and every
// value is a bound parameter; the statement is never built from typed text.

#include "Usclientdataset.h"
#include "VorlixCtlExport.h"

#include <QPointer>

class VORLIXCTL_EXPORT TVSDBQbe : public QObject
{
    Q_OBJECT
public:
    struct Condition {
        QString field;
        QString op; // one of operators()
        QVariant value;
    };
    explicit TVSDBQbe(QObject *owner = nullptr, const QString &name = QString());

    static const QStringList &operators();
    void SetDataset(SClientDataSet *dataSet);
    SClientDataSet *dataSet() const { return m_dataSet; }
    // The statement the conditions narrow; SetDataset takes the dataset's own.
    void Kquery(const QString &text) { m_base = text; }
    const QString &baseStatement() const { return m_base; }
    // Forgets the user's conditions (not the fixed ones).
    void Inicializar() { m_conditions.clear(); }
    bool PermiteFiltro = true;

    // Conditions the user cannot remove, such as the current company.
    void setFixedConditions(const QList<Condition> &conditions);
    // A condition from the session ("AND field = value ..."), read with the filter grammar and
    // turned into bound SQL; throws when it names anything but the dataset's fields.
    void setSessionCondition(const QString &andCondition);
    void addCondition(const QString &field, const QString &op, const QVariant &value);
    // Fields the rows come sorted by (the dataset's own fields only).
    void setOrderBy(const QStringList &fields);
    const QList<Condition> &conditions() const { return m_conditions; }
    // Human-readable list of every condition in force (for exports and the status line).
    QStringList describe() const;

    // Builds the statement and its params into the dataset and opens it again.
    void Ejecutar();
    // Lets the user edit the conditions; true when they were applied.
    bool showDialog(QWidget *parent);

private:
    QString column(const QString &field) const;
    QPointer<SClientDataSet> m_dataSet;
    QString m_base;
    QList<Condition> m_fixed, m_conditions;
    QStringList m_order;
    QString m_sessionText;
};
