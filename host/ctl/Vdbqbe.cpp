/*
 * Builds a filtered and ordered query around a dataset's own statement and reopens the dataset
 * with it. Conditions come from three places: a fixed list, a session text and the user's list,
 * which the query window and saved queries both fill through addCondition(). Ejecutar() joins
 * them, wraps the statement in an outer SELECT and passes the values as named parameters.
 * SetDataset() has to come first, because the statement and the field checks are taken from the
 * dataset. Setting or adding conditions changes only this object's lists; the dataset sees them at
 * the next Ejecutar().
 */
#include "Vdbqbe.h"

#include "platform/db/Filter.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace
{
// Marks the parameters that belong to a run. Ejecutar() drops every parameter whose name starts
// with this before it adds its own, so a statement's own parameters must not begin with it.
const char *const kParamPrefix = "QBE";

// Makes typed text literal inside a LIKE pattern: 50%_A becomes 50\%\_A. The backslash must match
// the ESCAPE clause that comparison() writes.
QString likeEscaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

// An amount of a condition as its field shows it (grouped, its decimals), so that it reads the
// same as in the grid and reads back the same when typed again.
QString amountText(const vxl::TField *field, double value)
{
    // A null field is allowed: describe() passes one when the dataset no longer has the
    // condition's field.
    return field && !field->DisplayFormat().isEmpty()
               ? vxl::formatFloat(field->DisplayFormat(), value)
               : vxl::floatToStr(value);
}

// Both kinds of text get the pattern operators and are compared without regard to case.
bool isText(vxl::TFieldType type)
{
    return type == vxl::TFieldType::ftString || type == vxl::TFieldType::ftFixedChar;
}

// The operator words are compared literally here, in comparison() and in addCondition(), and saved
// queries store them too. Changing a word in one place alone breaks the others.
bool needsValue(const QString &op)
{
    return op != u"es nulo" && op != u"no es nulo";
}

// Text made only of blanks counts as no value, so addCondition() leaves the condition out instead
// of looking for blanks.
bool isBlank(const QVariant &value)
{
    return vxl::isNullValue(value) ||
           (value.typeId() == QMetaType::QString && vxl::trim(value.toString()).isEmpty());
}

// Used for a session literal that is not compared with a field and so has no field type to take.
// Anything other than an int or a double, a date included, is bound as text.
vxl::TFieldType naturalType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
        return vxl::TFieldType::ftInteger;
    case QMetaType::Double:
        return vxl::TFieldType::ftFloat;
    default:
        return vxl::TFieldType::ftString;
    }
}
} // namespace

TVSDBQbe::TVSDBQbe(QWidget *parent, const QString &name) : QToolButton(parent)
{
    setObjectName(name);
    setText(QStringLiteral("Consulta"));
    hide(); // shown only where a window places it
    // The exception is handled here because Qt does not support one leaving a slot and passing
    // through its event loop.
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            showDialog(window());
        } catch (...) {
            vxl::handleControlError();
        }
    });
}

// Every operator there is, as shown in the window and stored in saved queries. The first six are
// also valid SQL and comparison() writes them as they stand.
const QStringList &TVSDBQbe::operators()
{
    static const QStringList ops = {
        "=", "<>", "<", ">", "<=", ">=", "contiene", "empieza por", "es nulo", "no es nulo"};
    return ops;
}

// An empty list means the field cannot be queried: the window does not offer it and addCondition()
// refuses every operator for it.
const QStringList &TVSDBQbe::operatorsFor(vxl::TFieldType type)
{
    static const QStringList ordered = {"=", "<>", "<", ">", "<=", ">=", "es nulo", "no es nulo"};
    static const QStringList none;
    if (isText(type)) return operators();
    if (type == vxl::TFieldType::ftBlob || type == vxl::TFieldType::ftUnknown) return none;
    return ordered;
}

// Conditions and order already held are kept; Ejecutar() checks their fields against the new
// dataset.
void TVSDBQbe::SetDataset(SClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    m_appended.clear();
    m_noRows = false;
    // The statement is copied once because Ejecutar() later overwrites CommandText with the
    // wrapped query; starting from that text would nest one query inside another at each run.
    // After the owner changes the statement it has to call this again.
    if (dataSet) m_base = dataSet->CommandText();
}

void TVSDBQbe::Kquery(const QString &condition)
{
    const QString c = vxl::trim(condition);
    // These two texts ask for an empty result. They become a flag, and Ejecutar() writes 1=0 in
    // the outer WHERE, which works whether or not the statement has a WHERE of its own.
    m_noRows = c.compare(QLatin1String("AND 1=0"), Qt::CaseInsensitive) == 0 ||
               c.compare(QLatin1String("WHERE 1=0"), Qt::CaseInsensitive) == 0;
    // Other text is joined directly to the end of the statement, so it is kept untrimmed: its
    // leading blank may be what separates the two.
    m_appended = m_noRows ? QString() : condition;
    Ejecutar();
}

// Forgets what the user and Kquery() added. The fixed conditions, the session's condition and the
// order stay, and the dataset is not reopened.
void TVSDBQbe::Inicializar()
{
    m_conditions.clear();
    m_appended.clear();
    m_noRows = false;
}

// Column names are written into the SQL text and cannot be bound as values, so the names used in
// conditions, in the order and in the session's text all pass through here. Calculated fields are
// refused, since the database does not know them, and so are blobs. The result is the dataset's
// own spelling of the name, not the caller's.
QString TVSDBQbe::column(const QString &field) const
{
    vxl::TField *f = m_dataSet ? m_dataSet->FindField(field) : nullptr;
    if (!f || f->FieldKind() != vxl::TFieldKind::fkData || f->DataType() == vxl::TFieldType::ftBlob)
        throw vxl::Exception(
            QStringLiteral("'%1' no es un campo que se pueda consultar.").arg(field));
    return f->FieldName();
}

// Brings a value to the field's type before it is stored or bound, so that comparison() has no
// text to parse.
QVariant TVSDBQbe::typedValue(const vxl::TField *field, const QVariant &value) const
{
    if (field->DataType() == vxl::TFieldType::ftDateTime && (Opciones & qoFormatoFecha) &&
        !FormatoFecha.isEmpty() && value.typeId() == QMetaType::QString) {
        // With the format dd/MM/yyyy, 03/01/2026 gives 3 January 2026 at 00:00. Text that does not
        // fit the format is not refused here: it goes on to the field's own conversion below.
        const QDate day = QDate::fromString(vxl::trim(value.toString()), FormatoFecha);
        if (day.isValid()) return QDateTime(day, QTime(0, 0));
    }
    // A text is compared as text whatever its length; other types keep their range checks.
    if (isText(field->DataType())) return vxl::convertValue(field->DataType(), value);
    return field->coerce(value);
}

// All the fields are checked before the list is replaced, so an unknown one throws and leaves the
// previous conditions in force. The values are kept as given, without conversion.
void TVSDBQbe::setFixedConditions(const QList<Condition> &conditions)
{
    for (const Condition &c : conditions)
        column(c.field);
    m_fixed = conditions;
}

void TVSDBQbe::setSessionCondition(const QString &andCondition)
{
    // Trimming would take a NUL for a blank and leave no condition at all.
    if (const vxl::UnstorableText bad = vxl::unstorableText(andCondition))
        throw vxl::Exception(QStringLiteral("La condición de la sesión \"%1\" no es válida: "
                                            "contiene %2.")
                                 .arg(andCondition, bad.what()));
    QString text = vxl::trim(andCondition);
    // The condition may come ready to be appended to another: "AND X = 1" is kept as " X = 1",
    // since Ejecutar() writes the joining AND itself.
    if (text.startsWith(QLatin1String("AND"), Qt::CaseInsensitive)) text = text.mid(3);
    const QString before = m_sessionText;
    // Blank text, or AND alone, removes the session's condition.
    m_sessionText = vxl::trim(text).isEmpty() ? QString() : text;
    if (m_sessionText.isEmpty()) return;
    // The trial's binder keeps no value and its SQL is thrown away; what counts is that the text
    // parses and that its fields and literals are accepted. The dataset must be set by then if the
    // condition names fields.
    try {
        // Built once now, so that a bad condition fails before any query.
        sessionSql([](vxl::TFieldType, const QVariant &) { return QStringLiteral("?"); });
    } catch (const vxl::Exception &e) {
        // sessionSql() reads the member, so the new text had to be stored before the trial; a
        // failure brings back the previous condition.
        m_sessionText = before;
        throw vxl::Exception(QStringLiteral("La condición de la sesión \"%1\" no es válida: %2")
                                 .arg(andCondition, e.message()));
    }
}

// The way in for each of the user's conditions, from the window or a saved query. It throws on a
// field, operator or value that cannot be used, and appends nothing in that case.
void TVSDBQbe::addCondition(const QString &field, const QString &op, const QVariant &value)
{
    const QString name = column(field);
    // An unknown operator and one that does not suit the field's type are told apart so that each
    // gets its own message.
    if (!operators().contains(op))
        throw vxl::Exception(QStringLiteral("El operador '%1' no es válido.").arg(op));
    const vxl::TField *f = m_dataSet->FieldByName(name);
    if (!operatorsFor(f->DataType()).contains(op))
        throw vxl::Exception(QStringLiteral("El operador '%1' no se aplica al campo '%2'.")
                                 .arg(op, f->DisplayLabel()));
    if (!needsValue(op)) {
        // Null tests are stored before the blank check below, which would otherwise discard them
        // for having no value.
        m_conditions.append({name, op, QVariant()});
        return;
    }
    // No engine stores a NUL, and trimming would take one for a blank.
    if (value.typeId() == QMetaType::QString)
        if (const vxl::UnstorableText bad = vxl::unstorableText(value.toString()))
            throw vxl::EDatabaseError(
                vxl::msg::unstorableFieldText().arg(f->DisplayLabel(), bad.what()));
    // A blank value is not an error: the condition is left out without a message.
    if (isBlank(value)) return;
    const bool pattern = op == u"contiene" || op == u"empieza por";
    // Patterns stay as text and skip the conversion below; only text fields reach this point with
    // these operators.
    if (pattern) {
        // Blanks typed around it are not part of what is looked for.
        m_conditions.append({name, op, QVariant(vxl::trim(value.toString()))});
        return;
    }
    // A typed amount is read the way the field shows it, with the session's separators.
    const QVariant typed =
        value.typeId() == QMetaType::QString ? f->valueOfText(vxl::trim(value.toString())) : value;
    // Typed text has been read by the field first; a value that came with a type of its own goes
    // straight to this conversion.
    m_conditions.append({name, op, typedValue(f, typed)});
}

void TVSDBQbe::setOrderBy(const QStringList &fields)
{
    // Built aside so that a bad name leaves the previous order untouched. An empty list removes
    // the order.
    QStringList order;
    for (const QString &f : fields)
        order << column(f);
    m_order = order;
}

// The conditions in words, for people to read. The session's condition is listed whether or not
// the fixed ones are asked for.
QStringList TVSDBQbe::describe(bool withFixed) const
{
    QStringList out;
    for (const Condition &c : withFixed ? m_fixed + m_conditions : m_conditions) {
        const vxl::TField *f = m_dataSet ? m_dataSet->FindField(c.field) : nullptr;
        QString value;
        // The type of the stored value decides how it is written: dates lose their time, text goes
        // in quotes. A null test has no value, so it gives empty text, and trimmed() removes the
        // blank left after the operator.
        switch (c.value.typeId()) {
        case QMetaType::QDateTime:
            value = c.value.toDateTime().date().toString(dateFormat());
            break;
        case QMetaType::Double:
            value = amountText(f, c.value.toDouble());
            break;
        case QMetaType::QString:
            value = u'"' + c.value.toString() + u'"';
            break;
        default:
            value = c.value.toString();
        }
        out << QStringLiteral("%1 %2 %3")
                   .arg(f ? f->DisplayLabel() : c.field, c.op, value)
                   .trimmed();
    }
    if (!m_sessionText.isEmpty())
        out << QStringLiteral("%1 (de la sesión)").arg(vxl::trim(m_sessionText));
    return out;
}

// Tests the same option and format as typedValue(), so that a date shown in the window is read
// back as the same day.
QString TVSDBQbe::dateFormat() const
{
    return (Opciones & qoFormatoFecha) && !FormatoFecha.isEmpty() ? FormatoFecha
                                                                  : vxl::shortDateFormat();
}

// Writes one condition as SQL. Values never enter the text: each call to bind gives back a
// placeholder, and in Ejecutar() also records a parameter, so it must be called exactly once for
// each placeholder written. The column has to come from column().
QString TVSDBQbe::comparison(const QString &col, vxl::TFieldType type, const QString &op,
                             const QVariant &value, const Binder &bind) const
{
    if (op == u"es nulo") return QStringLiteral("%1 IS NULL").arg(col);
    if (op == u"no es nulo") return QStringLiteral("%1 IS NOT NULL").arg(col);
    if (isText(type)) {
        // Both sides upper-cased: typed letters are upper case, stored ones need not be. A fixed
        // width text compares without its padding.
        const QString key = type == vxl::TFieldType::ftFixedChar
                                ? QStringLiteral("UPPER(RTRIM(%1))").arg(col)
                                : QStringLiteral("UPPER(%1)").arg(col);
        const QString text = value.toString();
        // A value without letters that have a case (a code) equals only itself whatever the
        // case: compared plainly, the column's index serves it.
        if (op == u"=" && type == vxl::TFieldType::ftString && text.toUpper() == text.toLower())
            return QStringLiteral("%1 = %2").arg(col, bind(vxl::TFieldType::ftString, text));
        if (op == u"contiene" || op == u"empieza por") {
            // For A_1, "contiene" gives %A\_1% and "empieza por" gives A\_1%. The wildcards are
            // added after the escaping, or they would be escaped too.
            const QString pattern =
                (op == u"contiene" ? QStringLiteral("%") : QString()) + likeEscaped(text) + u'%';
            return QStringLiteral("%1 LIKE UPPER(%2) ESCAPE '\\'")
                .arg(key, bind(vxl::TFieldType::ftString, pattern));
        }
        // The value gets the same treatment as the column, so blanks at the end of either do not
        // prevent a match.
        const QString side = type == vxl::TFieldType::ftFixedChar
                                 ? QStringLiteral("UPPER(RTRIM(%1))")
                                 : QStringLiteral("UPPER(%1)");
        return QStringLiteral("%1 %2 %3")
            .arg(key, op, side.arg(bind(vxl::TFieldType::ftString, text)));
    }
    if (type == vxl::TFieldType::ftDateTime) {
        // A calendar day is [its 00:00, the next day's 00:00). The bounds go as ISO dates: on
        // SQLite every stored text of that day ("2026-01-03", "2026-01-03 00:00:00",
        // "2026-01-03T10:00:00.000") sorts at or after "2026-01-03" and before "2026-01-04";
        // PostgreSQL reads them as time stamps at 00:00. Both use an index on the column.
        const QDate day = value.toDateTime().date();
        const auto bound = [&](const QDate &d) {
            return bind(vxl::TFieldType::ftString, d.toString(Qt::ISODate));
        };
        // C++ does not fix which bound() call runs first. It makes no difference, because each
        // returns the name of the parameter it has just recorded.
        if (op == u"=")
            return QStringLiteral("(%1 >= %2 AND %1 < %3)")
                .arg(col, bound(day), bound(day.addDays(1)));
        // The parentheses keep the OR together when Ejecutar() joins the conditions with AND.
        if (op == u"<>")
            return QStringLiteral("(%1 < %2 OR %1 >= %3)")
                .arg(col, bound(day), bound(day.addDays(1)));
        // The operators that must take in or pass over the whole day use the next day's start: for
        // 3 January 2026, <= becomes < 2026-01-04 and > becomes >= 2026-01-04, so a record of the
        // 3rd at 10:00 meets the first and not the second.
        if (op == u"<") return QStringLiteral("%1 < %2").arg(col, bound(day));
        if (op == u"<=") return QStringLiteral("%1 < %2").arg(col, bound(day.addDays(1)));
        if (op == u">") return QStringLiteral("%1 >= %2").arg(col, bound(day.addDays(1)));
        return QStringLiteral("%1 >= %2").arg(col, bound(day));
    }
    return QStringLiteral("%1 %2 %3").arg(col, op, bind(type, value));
}

// The text is parsed again on each call, so its fields and their types are those of the dataset
// set at that moment.
QString TVSDBQbe::sessionSql(const Binder &bind) const
{
    vxl::FilterExpression expr(m_sessionText);
    // A literal compared with a field takes the field's type and the comparison is written as
    // the window writes its own; any other literal keeps its own type.
    return expr.toSql([this](const QString &f) { return column(f); },
                      [&](const QVariant &v) { return bind(naturalType(v), v); },
                      [&](const QString &field, const QString &op, const QVariant &literal) {
                          const vxl::TField *f = m_dataSet->FieldByName(column(field));
                          return comparison(f->FieldName(), f->DataType(), op,
                                            typedValue(f, literal), bind);
                      });
}

// Runs the query with everything held now. It can be called again at will: each run starts from
// the base statement, not from the previous query.
void TVSDBQbe::Ejecutar()
{
    if (!m_dataSet) return;
    QStringList where;
    // Parameters are gathered here and not in the dataset, so a condition that throws while the
    // text is being built leaves the dataset as it was.
    QList<QPair<QString, QPair<vxl::TFieldType, QVariant>>> params;
    // Names follow the order of binding: QBE1, QBE2 and so on, across fixed, user and session
    // conditions. The colon belongs to the SQL text only, not to the parameter's name.
    const Binder bind = [&](vxl::TFieldType type, const QVariant &value) {
        const QString name =
            QStringLiteral("%1%2").arg(QLatin1String(kParamPrefix)).arg(params.size() + 1);
        params.append({name, {type, value}});
        return u':' + name;
    };
    for (const Condition &c : m_fixed + m_conditions) {
        const QString col = column(c.field);
        where << comparison(col, m_dataSet->FieldByName(col)->DataType(), c.op, c.value, bind);
    }
    if (!m_sessionText.isEmpty()) where << sessionSql(bind);
    if (m_noRows) where << QStringLiteral("1=0");
    const QString inner = m_base + m_appended;
    QString text = inner;
    // With nothing to add, the statement runs as it is. Otherwise it becomes an inner table and
    // the conditions apply to its result columns, so it does not matter whether it has its own
    // WHERE or grouping.
    if (!where.isEmpty() || !m_order.isEmpty()) {
        // The line break ends a comment the statement may close with.
        text = QStringLiteral("SELECT * FROM (%1\r\n) qbe\r\n").arg(inner.trimmed());
        if (!where.isEmpty())
            text += QStringLiteral("WHERE %1\r\n").arg(where.join(QStringLiteral(" AND ")));
        if (!m_order.isEmpty())
            text += QStringLiteral("ORDER BY %1\r\n").arg(m_order.join(QStringLiteral(", ")));
    }
    m_dataSet->Close();
    vxl::TParams &p = m_dataSet->Params();
    // The statement's own parameters keep their values; those of the previous run go. With :CLI in
    // the statement and QBE1 and QBE2 left from before, a run with a single bound value ends with
    // CLI and a new QBE1.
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

namespace
{

// The query window: it closes on acceptance only when every condition it holds can be used.
class QbeDialog : public QDialog
{
public:
    using QDialog::QDialog;
    // Returns true to let the window close. It is set once the rows exist, since it reads them.
    std::function<bool()> check;
    void accept() override
    {
        if (!check || check()) QDialog::accept();
    }
};

// "dd/MM/yyyy" as a person writes it: "dd/mm/aaaa".
QString spokenDateFormat(QString format)
{
    // The result is only for reading: in a Qt format a lower-case m means minutes, so dates must
    // not be parsed with it.
    format.replace(u'M', u'm');
    format.replace(u'y', u'a');
    return format;
}

} // namespace

// The user's conditions as compact JSON, to be stored and given back to setConditionsText(). Fixed
// and session conditions are not included.
QString TVSDBQbe::conditionsText() const
{
    QJsonArray list;
    for (const Condition &c : m_conditions) {
        QJsonObject o{{QStringLiteral("campo"), c.field}, {QStringLiteral("operador"), c.op}};
        // A date goes under a key of its own, in ISO form, because JSON has no date type and the
        // reader could not tell it from text. A condition on 3 January 2026 carries
        // "fecha":"2026-01-03".
        if (c.value.typeId() == QMetaType::QDateTime) {
            o.insert(QStringLiteral("fecha"), c.value.toDateTime().date().toString(Qt::ISODate));
        } else if (!c.value.isNull()) {
            o.insert(QStringLiteral("valor"), QJsonValue::fromVariant(c.value));
        }
        list.append(o);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Replaces the user's conditions as a whole or, on any failure, not at all. It does not run the
// query.
void TVSDBQbe::setConditionsText(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw vxl::Exception(QStringLiteral("La consulta guardada no se puede leer."));
    const QList<Condition> before = m_conditions;
    m_conditions.clear();
    try {
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject o = v.toObject();
            QVariant value = o.value(QStringLiteral("valor")).toVariant();
            if (o.contains(QStringLiteral("fecha")))
                value = QDateTime(QDate::fromString(o.value(QStringLiteral("fecha")).toString(),
                                                    Qt::ISODate),
                                  QTime(0, 0));
            // Each stored condition is checked again as if typed, so a query saved with a field
            // the dataset no longer has throws here.
            addCondition(o.value(QStringLiteral("campo")).toString(),
                         o.value(QStringLiteral("operador")).toString(), value);
        }
    } catch (...) {
        m_conditions = before;
        throw;
    }
}

// Returns true only when the window was accepted and the query ran. Cancelling, or having no
// dataset, gives false; a query that fails throws.
bool TVSDBQbe::showDialog(QWidget *parent)
{
    if (!m_dataSet) return false;
    QbeDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("QbeDialog"));
    dialog.setWindowTitle(QStringLiteral("Condiciones de la consulta"));
    auto *grid = new QGridLayout(&dialog);
    struct Row {
        QComboBox *field, *op;
        QLineEdit *value;
    };
    const QString dates = spokenDateFormat(dateFormat());
    int line = 0;
    const char *const headings[] = {"Campo", "Operador", "Valor"};
    for (int c = 0; c < 3; ++c) {
        auto *h = new QLabel(QString::fromLatin1(headings[c]), &dialog);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        grid->addWidget(h, line, c);
    }
    ++line;
    QList<Row> rows;
    for (int r = 0; r < 6; ++r) {
        Row row{new QComboBox(&dialog), new QComboBox(&dialog), new QLineEdit(&dialog)};
        row.field->setObjectName(QStringLiteral("campo%1").arg(r + 1));
        row.op->setObjectName(QStringLiteral("operador%1").arg(r + 1));
        row.value->setObjectName(QStringLiteral("valor%1").arg(r + 1));
        // The empty first entry stands for an unused row; its data is empty and the check below
        // skips it.
        row.field->addItem(QString());
        for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
            vxl::TField *f = m_dataSet->Fields(i);
            if (f->FieldKind() == vxl::TFieldKind::fkData && !operatorsFor(f->DataType()).isEmpty())
                row.field->addItem(f->DisplayLabel(), f->FieldName());
        }
        // The operators offered are those of the chosen field's type; a date field says how
        // its value is written.
        const auto offer = [this, row, dates] {
            // Clearing the list loses the choice, so it is remembered and given back if the new
            // type also offers it. Going from a text field to a number with "contiene" chosen
            // falls back to the first operator.
            const QString current = row.op->currentText();
            const vxl::TField *f =
                m_dataSet ? m_dataSet->FindField(row.field->currentData().toString()) : nullptr;
            row.op->clear();
            row.op->addItems(f ? operatorsFor(f->DataType()) : QStringList());
            if (row.op->findText(current) >= 0) row.op->setCurrentText(current);
            row.value->setPlaceholderText(
                f && f->DataType() == vxl::TFieldType::ftDateTime ? dates : QString());
        };
        // The lambda holds its own copy of the row, whose widgets belong to the dialog. Nothing is
        // offered until the field changes, so an unused row has no operators.
        connect(row.field, qOverload<int>(&QComboBox::currentIndexChanged), &dialog, offer);
        grid->addWidget(row.field, line, 0);
        grid->addWidget(row.op, line, 1);
        grid->addWidget(row.value, line, 2);
        ++line;
        rows << row;
    }
    // The rows show a list of conditions, the user's to begin with.
    const auto showConditions = [this, rows](const QList<Condition> &conditions) {
        for (int r = 0; r < rows.size(); ++r) {
            const Row &row = rows[r];
            if (r >= conditions.size()) {
                row.field->setCurrentIndex(0);
                row.value->clear();
                continue;
            }
            const Condition &c = conditions[r];
            // The field has to be set before the operator: its change signal fills the list of
            // operators, and setCurrentText() can only choose one that is in it.
            row.field->setCurrentIndex(row.field->findData(c.field));
            row.op->setCurrentText(c.op);
            // Values are written in the form addCondition() reads back, so accepting without
            // changes keeps the same conditions.
            row.value->setText(c.value.typeId() == QMetaType::QDateTime
                                   ? c.value.toDateTime().date().toString(dateFormat())
                               : c.value.typeId() == QMetaType::Double
                                   ? amountText(m_dataSet->FindField(c.field), c.value.toDouble())
                                   : c.value.toString());
        }
    };
    showConditions(m_conditions);
    if (m_saved) {
        const QVector<SavedQuery> saved = m_saved();
        auto *label = new QLabel(QStringLiteral("Consulta &guardada:"), &dialog);
        auto *chooser = new QComboBox(&dialog);
        chooser->setObjectName(QStringLiteral("cmbGuardadas"));
        chooser->addItem(QString());
        for (const SavedQuery &q : saved)
            chooser->addItem(q.name, q.conditions);
        label->setBuddy(chooser);
        grid->addWidget(label, line, 0);
        grid->addWidget(chooser, line++, 1, 1, 2);
        connect(chooser, qOverload<int>(&QComboBox::currentIndexChanged), &dialog,
                [this, chooser, showConditions](int index) {
                    if (index <= 0) return;
                    // setConditionsText() is borrowed to read the saved query, and it writes to
                    // the user's list. The list is put back below, so choosing a saved query
                    // changes only the rows until the window is accepted.
                    const QList<Condition> mine = m_conditions;
                    // When a saved query cannot be used, the exception comes before the rows are
                    // touched and they keep what they showed.
                    try {
                        setConditionsText(chooser->itemData(index).toString());
                        showConditions(m_conditions);
                    } catch (const vxl::Exception &) {
                    }
                    m_conditions = mine;
                });
    }
    auto *note = new QLabel(QStringLiteral("Las fechas se escriben %1. Un valor en blanco no es "
                                           "condición.")
                                .arg(dates),
                            &dialog);
    note->setObjectName(QStringLiteral("lblAyuda"));
    grid->addWidget(note, line++, 0, 1, 3);
    auto *error = new QLabel(&dialog);
    error->setObjectName(QStringLiteral("lblError"));
    error->setStyleSheet(QStringLiteral("color: #B00020;"));
    // A wrapped label's height depends on its width, which is why the window is resized below by
    // the height its layout needs for the current width.
    error->setWordWrap(true);
    error->hide();
    grid->addWidget(error, line++, 0, 1, 3);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    // The reset role triggers neither accepted nor rejected, so the window stays open and only the
    // handler below runs.
    QPushButton *clear =
        buttons->addButton(QStringLiteral("&Limpiar"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("btnLimpiar"));
    grid->addWidget(buttons, line, 0, 1, 3);
    // accept() is virtual, so this reaches QbeDialog's version and its check.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(clear, &QPushButton::clicked, &dialog, [rows, error] {
        for (const Row &row : rows) {
            row.field->setCurrentIndex(0);
            // Going back to the empty field has already emptied the operators through the change
            // signal, which leaves -1 here.
            row.op->setCurrentIndex(row.op->count() > 0 ? 0 : -1);
            row.value->clear();
        }
        error->hide();
        rows.first().field->setFocus();
    });

    // Kept for the three ways the user's list must come back: a refused value, a cancelled window
    // and a query that fails.
    const QList<Condition> before = m_conditions;
    // The window's conditions replace the user's; a value that cannot be used keeps the window
    // open with what was typed, and says what is wrong beside it.
    dialog.check = [&] {
        // Each attempt starts from an empty list; otherwise the rows would be added to the
        // conditions already held.
        m_conditions.clear();
        for (const Row &row : rows) {
            const QString field = row.field->currentData().toString();
            if (field.isEmpty()) continue;
            try {
                addCondition(field, row.op->currentText(), row.value->text());
            } catch (const vxl::Exception &e) {
                // Conditions taken from earlier rows in this attempt are dropped as well. Checking
                // stops at the first bad row, so one message is shown at a time.
                m_conditions = before;
                // A date's refusal says itself how dates are written.
                error->setText(e.message());
                error->show();
                // The window grows to show the whole message.
                dialog.resize(dialog.width(),
                              std::max(dialog.height(),
                                       dialog.layout()->totalHeightForWidth(dialog.width())));
                row.value->setFocus();
                row.value->selectAll();
                return false;
            }
        }
        return true;
    };
    if (dialog.exec() != QDialog::Accepted) {
        m_conditions = before;
        return false;
    }
    // Kept because they are cleared before the query runs and have to return if it fails.
    const QString appended = m_appended;
    const bool noRows = m_noRows;
    try {
        // The window's conditions replace whatever text was appended (the lookup's empty
        // opening among them).
        m_appended.clear();
        m_noRows = false;
        Ejecutar();
    } catch (...) {
        // The conditions, the appended text and the no-rows flag go back together, so the object
        // again describes the query it held before the window opened. The caller still receives
        // the exception.
        m_conditions = before;
        m_appended = appended;
        m_noRows = noRows;
        throw;
    }
    return true;
}
