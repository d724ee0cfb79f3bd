#include "Vdbqbe.h"

#include "platform/db/Filter.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
const char *const kParamPrefix = "QBE";

QString likeEscaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}
} // namespace

TVSDBQbe::TVSDBQbe(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

const QStringList &TVSDBQbe::operators()
{
    static const QStringList ops = {
        "=", "<>", "<", ">", "<=", ">=", "contiene", "empieza por", "es nulo", "no es nulo"};
    return ops;
}

void TVSDBQbe::SetDataset(SClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    if (dataSet) m_base = dataSet->CommandText();
}

QString TVSDBQbe::column(const QString &field) const
{
    vxl::TField *f = m_dataSet ? m_dataSet->FindField(field) : nullptr;
    if (!f || f->FieldKind() != vxl::TFieldKind::fkData || f->DataType() == vxl::TFieldType::ftBlob)
        throw vxl::Exception(
            QStringLiteral("'%1' no es un campo que se pueda consultar.").arg(field));
    return f->FieldName();
}

void TVSDBQbe::setFixedConditions(const QList<Condition> &conditions)
{
    for (const Condition &c : conditions)
        column(c.field);
    m_fixed = conditions;
}

void TVSDBQbe::setSessionCondition(const QString &andCondition)
{
    QString text = vxl::trim(andCondition);
    if (text.startsWith(QLatin1String("AND"), Qt::CaseInsensitive)) text = text.mid(3);
    if (!vxl::trim(text).isEmpty()) {
        try {
            vxl::FilterExpression expr(text); // checked now, so a bad one fails before any query
            for (const QString &name : expr.fieldNames())
                column(name);
        } catch (const vxl::Exception &e) {
            throw vxl::Exception(QStringLiteral("La condición de la sesión \"%1\" no es válida: %2")
                                     .arg(andCondition, e.message()));
        }
    }
    m_sessionText = text;
}

void TVSDBQbe::addCondition(const QString &field, const QString &op, const QVariant &value)
{
    const QString name = column(field);
    if (!operators().contains(op))
        throw vxl::Exception(QStringLiteral("El operador '%1' no es válido.").arg(op));
    QVariant v = value;
    const bool textual = op == u"contiene" || op == u"empieza por";
    if (!textual && op != u"es nulo" && op != u"no es nulo")
        v = m_dataSet->FieldByName(name)->coerce(value);
    m_conditions.append({name, op, v});
}

void TVSDBQbe::setOrderBy(const QStringList &fields)
{
    QStringList order;
    for (const QString &f : fields)
        order << column(f);
    m_order = order;
}

QStringList TVSDBQbe::describe() const
{
    QStringList out;
    for (const Condition &c : m_fixed + m_conditions)
        out << QStringLiteral("%1 %2 %3").arg(c.field, c.op, c.value.toString()).trimmed();
    if (!m_sessionText.isEmpty()) out << QStringLiteral("sesión: %1").arg(vxl::trim(m_sessionText));
    return out;
}

void TVSDBQbe::Ejecutar()
{
    if (!m_dataSet) return;
    QStringList where;
    QList<QPair<QString, QPair<vxl::TFieldType, QVariant>>> params;
    const auto bind = [&](vxl::TFieldType type, const QVariant &value) {
        const QString name =
            QStringLiteral("%1%2").arg(QLatin1String(kParamPrefix)).arg(params.size() + 1);
        params.append({name, {type, value}});
        return u':' + name;
    };
    for (const Condition &c : m_fixed + m_conditions) {
        const QString col = column(c.field);
        const vxl::TFieldType type = m_dataSet->FieldByName(col)->DataType();
        if (c.op == u"es nulo")
            where << QStringLiteral("%1 IS NULL").arg(col);
        else if (c.op == u"no es nulo")
            where << QStringLiteral("%1 IS NOT NULL").arg(col);
        else if (c.op == u"contiene")
            where << QStringLiteral("%1 LIKE %2 ESCAPE '\\'")
                         .arg(col, bind(vxl::TFieldType::ftString,
                                        u'%' + likeEscaped(c.value.toString()) + u'%'));
        else if (c.op == u"empieza por")
            where << QStringLiteral("%1 LIKE %2 ESCAPE '\\'")
                         .arg(col, bind(vxl::TFieldType::ftString,
                                        likeEscaped(c.value.toString()) + u'%'));
        else
            where << QStringLiteral("%1 %2 %3").arg(col, c.op, bind(type, c.value));
    }
    if (!vxl::trim(m_sessionText).isEmpty()) {
        vxl::FilterExpression expr(m_sessionText);
        where << expr.toSql([this](const QString &f) { return column(f); },
                            [&](const QVariant &v) {
                                return bind(v.typeId() == QMetaType::QString
                                                ? vxl::TFieldType::ftString
                                                : vxl::TFieldType::ftFloat,
                                            v);
                            });
    }
    QString text = m_base;
    if (!where.isEmpty() || !m_order.isEmpty()) {
        text = QStringLiteral("SELECT * FROM (%1) qbe\r\n").arg(m_base.trimmed());
        if (!where.isEmpty())
            text += QStringLiteral("WHERE %1\r\n").arg(where.join(QStringLiteral(" AND ")));
        if (!m_order.isEmpty())
            text += QStringLiteral("ORDER BY %1\r\n").arg(m_order.join(QStringLiteral(", ")));
    }
    m_dataSet->Close();
    vxl::TParams &p = m_dataSet->Params();
    vxl::TParams kept;
    for (int i = 0; i < p.Count(); ++i)
        if (!p[i].Name().startsWith(QLatin1String(kParamPrefix)))
            kept.CreateParam(p[i].DataType(), p[i].Name(), p[i].ParamType()).setValue(p[i].Value());
    p = kept;
    for (const auto &param : params)
        p.CreateParam(param.second.first, param.first, vxl::TParamType::ptInput)
            .setValue(param.second.second);
    m_dataSet->setCommandText(text);
    m_dataSet->Open();
}

bool TVSDBQbe::showDialog(QWidget *parent)
{
    if (!m_dataSet) return false;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Consulta"));
    auto *grid = new QGridLayout(&dialog);
    struct Row {
        QComboBox *field, *op;
        QLineEdit *value;
    };
    QList<Row> rows;
    for (int r = 0; r < 6; ++r) {
        Row row{new QComboBox(&dialog), new QComboBox(&dialog), new QLineEdit(&dialog)};
        row.field->addItem(QString());
        for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
            vxl::TField *f = m_dataSet->Fields(i);
            if (f->FieldKind() == vxl::TFieldKind::fkData &&
                f->DataType() != vxl::TFieldType::ftBlob)
                row.field->addItem(f->DisplayLabel(), f->FieldName());
        }
        row.op->addItems(operators());
        if (r < m_conditions.size()) {
            row.field->setCurrentIndex(row.field->findData(m_conditions[r].field));
            row.op->setCurrentText(m_conditions[r].op);
            row.value->setText(m_conditions[r].value.toString());
        }
        grid->addWidget(row.field, r, 0);
        grid->addWidget(row.op, r, 1);
        grid->addWidget(row.value, r, 2);
        rows << row;
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    grid->addWidget(buttons, 6, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QList<Condition> before = m_conditions;
    try {
        m_conditions.clear();
        for (const Row &row : rows)
            if (!row.field->currentData().toString().isEmpty())
                addCondition(row.field->currentData().toString(), row.op->currentText(),
                             row.value->text());
        Ejecutar();
    } catch (...) {
        m_conditions = before;
        throw;
    }
    return true;
}
