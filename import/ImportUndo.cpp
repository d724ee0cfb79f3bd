/*
 * Lists a company's imports and takes one back by deleting the rows it inserted. undoImport() asks
 * the server what the import wrote, rebuilds each row as original values, and sends all the
 * deletions in one delta. The target's dataset lends only its connection, provider and field
 * definitions; its loaded rows are not touched here, so a window showing them must read them
 * again.
 */
#include "ImportUndo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace MovementImport
{

namespace
{

vxl::IAppServer *serverOf(const Target &t)
{
    if (!t.dataSet->RemoteServer())
        throw vxl::Exception(QStringLiteral("La ventana no tiene conexión con el servidor."));
    return t.dataSet->RemoteServer()->appServer();
}

// A value of the trail's JSON as the field holds it.
QVariant valueOf(const QJsonValue &json, vxl::TFieldType type)
{
    // Undefined is what a field missing from the row gives; it counts as null.
    if (json.isNull() || json.isUndefined()) return QVariant();
    // Numbers may arrive as JSON numbers or as text: 12.5 and "12.50" both give 12.5.
    switch (type) {
    case vxl::TFieldType::ftSmallint:
    case vxl::TFieldType::ftInteger:
        return json.isString() ? QVariant(json.toString().toInt()) : QVariant(json.toInt());
    case vxl::TFieldType::ftFloat:
        return json.isString() ? QVariant(json.toString().toDouble()) : QVariant(json.toDouble());
    case vxl::TFieldType::ftDateTime:
        return vxl::convertValue(vxl::TFieldType::ftDateTime, json.toString());
    default:
        return json.isString() ? QVariant(json.toString()) : json.toVariant();
    }
}

} // namespace

QVector<ImportRecord> companyImports(const Target &target)
{
    QVariantList args{target.company};
    QVector<ImportRecord> out;
    for (const QVariant &v :
         serverOf(target)->callMethod(QStringLiteral("Importaciones"), args).toList()) {
        // The server answers by position: id, detail, user, time, undone. A short row leaves
        // defaults, as value() never runs past the end.
        const QVariantList r = v.toList();
        out.append({r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(),
                    r.value(3).toDateTime(), r.value(4).toBool()});
    }
    return out;
}

int undoImport(const Target &target, qlonglong id)
{
    vxl::IAppServer *server = serverOf(target);
    QVariantList args{target.company, id};
    // By position: the operation's kind, its detail, whether it was undone already, and the
    // inserted rows, each as JSON text. The checks below run before anything is sent, so a refusal
    // here changes nothing.
    const QVariantList op = server->callMethod(QStringLiteral("FilasOperacion"), args).toList();
    const QString cannot = QStringLiteral("La importación %1 no se puede deshacer: ").arg(id);
    if (op.isEmpty() || op.value(0).toString() != u"IMPORTA")
        throw vxl::Exception(
            cannot + QStringLiteral("no es una importación de la empresa %1.").arg(target.company));
    if (op.value(2).toBool()) throw vxl::Exception(cannot + QStringLiteral("ya se deshizo."));
    const QVariantList inserted = op.value(3).toList();
    if (inserted.isEmpty()) throw vxl::Exception(cannot + QStringLiteral("no insertó filas."));

    vxl::TClientDataSet *ds = target.dataSet;
    vxl::TDelta delta;
    delta.tableName = target.table;
    delta.transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The new operation carries the detail and id of the import it undoes.
    delta.operation = {QStringLiteral("DESHACE"), op.value(1).toString(), id};
    QVector<vxl::TField *> fields;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        // Skipped for both lists at once: fields, delta.fields and every entry's original values
        // must line up by position.
        if (f->isCalculatedOrLookup()) continue;
        fields << f;
        delta.fields.append({f->FieldName(), f->DataType(), f->ProviderFlags()});
    }
    for (const QVariant &text : inserted) {
        const QJsonObject row = QJsonDocument::fromJson(text.toString().toUtf8()).object();
        vxl::TDeltaEntry entry;
        entry.kind = vxl::TDeltaEntry::Delete;
        // JSON names are case-sensitive, and the rows are looked up in lower case. A name that
        // does not match would give null as the original value.
        for (vxl::TField *f : fields)
            entry.original << valueOf(row.value(f->FieldName().toLower()), f->DataType());
        delta.entries << entry;
    }
    try {
        server->applyUpdates(ds->ProviderName(), delta);
    } catch (const vxl::EUpdateConflict &e) {
        // value() gives an empty entry for an index out of range; the second bound of the loop
        // then keeps the description empty instead of reading past the end.
        const vxl::TDeltaEntry &entry = delta.entries.value(e.entryIndex());
        QStringList described;
        // Names the movement by what the user can recognise: its filled fields, as label and
        // displayed value, without the stamps.
        for (int i = 0; i < fields.size() && i < entry.original.size(); ++i)
            if (!vxl::isNullValue(entry.original.at(i)) &&
                !target.stamped.contains(fields.at(i)->FieldName(), Qt::CaseInsensitive))
                described << QStringLiteral("%1 %2").arg(
                    fields.at(i)->DisplayLabel(), fields.at(i)->textOf(entry.original.at(i), true));
        throw vxl::Exception(cannot + QStringLiteral("el movimiento %1 cambió o se borró desde "
                                                     "entonces.")
                                          .arg(described.join(QStringLiteral(", "))));
    } catch (const vxl::Exception &e) {
        // Puts the import's number before the server's reason and keeps the technical detail.
        throw vxl::Exception(cannot + e.message(), e.detail());
    }
    // Reached only when the apply did not throw, so the deletions sent are the ones made.
    return int(delta.entries.size());
}

} // namespace MovementImport
