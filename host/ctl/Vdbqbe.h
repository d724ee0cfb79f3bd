#pragma once
// Query by example: narrows a client dataset's statement with conditions on its own fields. Field
// names come from the dataset (nothing else can be named), operators from a fixed set that
// depends on the field's type, and every value is a bound parameter in the type of the field it
// is compared with; the statement is never built from typed text. Texts compare without regard
// to case, dates by calendar day, and a condition left without a value is no condition, so
// SQLite and PostgreSQL answer the same.
//
// It is also the kit's query button: a window that places it (the lookup dialog) shows it, and
// a click opens the query-by-example window. Until placed and shown it works unseen (the frame
// drives its own from its toolbar).

#include "Usclientdataset.h"
#include "VorlixCtlExport.h"

#include <QPointer>
#include <QToolButton>
#include <functional>

class VORLIXCTL_EXPORT TVSDBQbe : public QToolButton
{
    Q_OBJECT
public:
    struct Condition {
        QString field;
        QString op; // one of operatorsFor(the field's type)
        QVariant value;
    };
    // Option flags.
    enum { qoFormatoFecha = 2 }; // dates typed in the window are read with FormatoFecha first

    explicit TVSDBQbe(QWidget *parent = nullptr, const QString &name = QString());

    // Every operator, and those that make sense for a field of the type: texts have all of them,
    // numbers and dates the comparisons and the null tests.
    static const QStringList &operators();
    static const QStringList &operatorsFor(vxl::TFieldType type);

    void SetDataset(SClientDataSet *dataSet);
    SClientDataSet *dataSet() const { return m_dataSet; }
    const QString &baseStatement() const { return m_base; }
    // Runs the statement with this text appended and the conditions in force; an empty text
    // fetches every row. " WHERE 1=0" or " AND 1=0" opens it with its columns and no rows,
    // wherever the statement's own WHERE or a closing comment stands.
    void Kquery(const QString &condition);
    // Forgets the user's conditions and the appended text (not the fixed ones).
    void Inicializar();
    // Kept for the forms that set it: conditions always narrow the statement on the server.
    bool PermiteFiltro = true;
    int Tag = 0;
    QString FormatoFecha;
    int Opciones = 0;

    // Conditions the user cannot remove, such as the current company.
    void setFixedConditions(const QList<Condition> &conditions);
    // A condition from the session ("AND field = value ..."), read with the filter grammar and
    // turned into bound SQL, each literal in the type of the field it is compared with; throws
    // when it names anything but the dataset's fields or a literal does not fit its field.
    void setSessionCondition(const QString &andCondition);
    // A blank value (for an operator that needs one) adds nothing. Throws for a field that cannot
    // be queried, an operator that does not fit the field, or a value that does not convert.
    void addCondition(const QString &field, const QString &op, const QVariant &value);
    // Fields the rows come sorted by (the dataset's own fields only).
    void setOrderBy(const QStringList &fields);
    const QList<Condition> &conditions() const { return m_conditions; }
    // Every condition in force as a person reads it ("Tipo Aplicación = \"S\""), the fixed
    // ones (the company) only withFixed; for exports and the status line.
    QStringList describe(bool withFixed = true) const;
    // The format dates are written and read in: FormatoFecha when the options say so.
    QString dateFormat() const;

    // Builds the statement and its params into the dataset and opens it again.
    void Ejecutar();
    // Lets the user edit the conditions; true when they were applied.
    bool showDialog(QWidget *parent);

    // The user's conditions as a text to keep (JSON: field, operator, value and its kind), and
    // back: each read again through addCondition, so that a kept text names only the dataset's
    // fields and the operators of their types; on a failure the conditions stay as they were.
    QString conditionsText() const;
    void setConditionsText(const QString &text);
    // Queries kept under a name, offered at the top of the query window, which fills its rows
    // with the one chosen.
    struct SavedQuery {
        QString name;
        QString conditions; // as conditionsText writes them
    };
    void setSavedQueries(std::function<QVector<SavedQuery>()> list) { m_saved = std::move(list); }

private:
    using Binder = std::function<QString(vxl::TFieldType, const QVariant &)>;
    QString column(const QString &field) const;
    QVariant typedValue(const vxl::TField *field, const QVariant &value) const;
    QString comparison(const QString &col, vxl::TFieldType type, const QString &op,
                       const QVariant &value, const Binder &bind) const;
    QString sessionSql(const Binder &bind) const;
    QPointer<SClientDataSet> m_dataSet;
    QString m_base;
    QString m_appended;
    bool m_noRows = false;
    QList<Condition> m_fixed, m_conditions;
    QStringList m_order;
    QString m_sessionText;
    std::function<QVector<SavedQuery>()> m_saved;
};
