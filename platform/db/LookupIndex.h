#pragma once
// The answers Lookup gives over data fields, by key: for each list of key fields, the first
// visible record of each key, made on first use from the rows shown and made again once the
// rows have changed (their version moved). One numeric key field (a code, the common case) is
// indexed by its value; any other keys by a text that two values share exactly when Locate's
// comparison finds them equal.

#include "DataRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace vxl
{

class RowStore;
class TField;

class VXLPLATFORM_EXPORT LookupIndex
{
public:
    // The key text of one value of `field`: texts as they are (fixed-width ones without
    // trailing blanks), numbers by their value, dates by the clock. Empty when the value cannot
    // be a key this way (null, or not of the field's type).
    static QString keyText(const TField *field, const QVariant &value);
    // The key of values for `fields`, each from `valueOf(k)`; none when a field is no data
    // field, a blob, or a value cannot be a key.
    static std::optional<QString> textKey(const QList<TField *> &fields,
                                          const std::function<QVariant(int)> &valueOf);

    // The first record `rows` shows whose value of `field` is `key` (-0 and 0 being one key).
    DataRecord *findNumber(const QString &keyNames, const RowStore &rows, const TField *field,
                           double key);
    // The first record `rows` shows whose textKey over `fields` is `key`.
    DataRecord *findText(const QString &keyNames, const RowStore &rows,
                         const QList<TField *> &fields, const QString &key);
    void clear() { m_indexes.clear(); }

private:
    struct Index {
        quint64 version = ~quint64(0);
        QHash<QString, DataRecord *> rows;
        quint64 numbersVersion = ~quint64(0);
        QHash<double, DataRecord *> numbers;
    };
    QHash<QString, Index> m_indexes; // by key fields
};

} // namespace vxl
