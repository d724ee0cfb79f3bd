/*
 * Turns field values into hash keys and answers lookups with the first visible record of a key.
 * textKey joins the parts keyText makes, and findText fills its hash through the same textKey, so
 * the key passed in must be built over the same fields in the same order. Both find methods
 * compare the version they noted with the row store's and refill their hash when it differs,
 * because the hashes hold plain record pointers.
 */
#include "LookupIndex.h"
#include "Field.h"
#include "RowStore.h"

namespace vxl
{

QString LookupIndex::keyText(const TField *f, const QVariant &v)
{
    if (isNullValue(v)) return QString();
    switch (f->DataType()) {
    case TFieldType::ftString:
        // The prefix keeps an empty text apart from no key: it gives "s", while an empty result
        // means that no key exists.
        return QStringLiteral("s") + v.toString();
    case TFieldType::ftFixedChar:
        return QStringLiteral("s") + trimRight(v.toString());
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime: {
        QVariant typed;
        try {
            typed = convertValue(f->DataType(), v);
        } catch (const EConvertError &) {
            return QString();
        }
        if (f->DataType() != TFieldType::ftDateTime) {
            const double x = typed.toDouble();
            // Seventeen significant digits tell any two doubles apart, and the test turns -0,
            // which would print as "-0", into 0.
            return QStringLiteral("n") + QString::number(x == 0 ? 0.0 : x, 'g', 17);
        }
        const QDateTime t = typed.toDateTime();
        return QStringLiteral("d") + t.date().toString(Qt::ISODate) + u'T' +
               t.time().toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    default:
        return QString();
    }
}

std::optional<QString> LookupIndex::textKey(const QList<TField *> &fields,
                                            const std::function<QVariant(int)> &valueOf)
{
    QString key;
    for (int k = 0; k < fields.size(); ++k) {
        if (fields.at(k)->FieldKind() != TFieldKind::fkData ||
            fields.at(k)->DataType() == TFieldType::ftBlob)
            return std::nullopt;
        const QString part = keyText(fields.at(k), valueOf(k));
        if (part.isEmpty()) return std::nullopt;
        // The closing zero character keeps the parts apart: "a", "bc" and "ab", "c" would
        // otherwise both join to "sasbc" or the like.
        key += part + QChar(0);
    }
    return key;
}

namespace
{
double oneZero(double y)
{
    return y == 0 ? 0.0 : y; // -0 and 0 are one key
}
} // namespace

DataRecord *LookupIndex::findNumber(const QString &keyNames, const RowStore &rows,
                                    const TField *field, double key)
{
    Index &index = m_indexes[keyNames];
    // Numbers and texts have separate versions, since each hash is filled only by its own method.
    if (index.numbersVersion != rows.version()) {
        index.numbers.clear();
        index.numbersVersion = rows.version();
        index.numbers.reserve(rows.viewSize());
        const int slot = field->Index();
        for (int row = 0; row < rows.viewSize(); ++row) {
            DataRecord *rec = rows.shown(row);
            const QVariant &v = rec->values.at(slot);
            if (isNullValue(v)) continue;
            const double k = oneZero(v.toDouble());
            if (!index.numbers.contains(k)) index.numbers.insert(k, rec);
        }
    }
    return index.numbers.value(oneZero(key), nullptr);
}

DataRecord *LookupIndex::findText(const QString &keyNames, const RowStore &rows,
                                  const QList<TField *> &fields, const QString &key)
{
    Index &index = m_indexes[keyNames];
    if (index.version != rows.version()) {
        index.rows.clear();
        index.version = rows.version();
        index.rows.reserve(rows.viewSize());
        for (int row = 0; row < rows.viewSize(); ++row) {
            DataRecord *rec = rows.shown(row);
            const auto k =
                textKey(fields, [&](int i) { return rec->values.value(fields.at(i)->Index()); });
            // Rows are walked in view order, so keeping the first entry makes duplicates resolve
            // to the topmost row.
            if (k && !index.rows.contains(*k)) index.rows.insert(*k, rec);
        }
    }
    return index.rows.value(key, nullptr);
}

} // namespace vxl
