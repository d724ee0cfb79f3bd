/*
 * Pairs the columns of an imported file with dataset fields, and remembers the pairing for the
 * next file with the same titles. initialMapping() is the way in: remembered names are turned back
 * into fields by mappingOf(), and without them guessMapping() compares titles with names, labels
 * and captions. A mapping goes by position: entry i belongs to title i, and null means the column
 * is left out. The pointers are the dataset's own fields, so a mapping is of no use once the
 * dataset is gone.
 */
#include "ImportMapping.h"

#include <QCryptographicHash>

namespace MovementImport
{

namespace
{

// "Centro  de Costo." and "centro de costo" compare equal; "Código" and "codigo" too.
QString folded(const QString &text)
{
    // Decomposing splits "ó" into "o" and a separate accent mark, which is neither letter nor
    // number and falls out in the loop below. "ñ" loses its tilde likewise, so "Año" gives "ano".
    const QString decomposed = text.normalized(QString::NormalizationForm_D).toCaseFolded();
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.isLetterOrNumber()) out += c;
    return out;
}

QString memoryKey(const QStringList &titles)
{
    // The separator keeps the titles apart, so "ab", "c" and "a", "bc" get different keys; folding
    // has removed it from the titles themselves. Their order counts too. The hash gives a short
    // name without slashes, which QSettings would read as groups.
    QStringList keys;
    for (const QString &t : titles)
        keys << folded(t);
    return QStringLiteral("importacion/") +
           QString::fromLatin1(
               QCryptographicHash::hash(keys.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1)
                   .toHex());
}

} // namespace

QList<vxl::TField *> importableFields(vxl::TDataSet *ds, const QStringList &stamped)
{
    QList<vxl::TField *> fields;
    // Keeps the dataset's field order, which decides in guessMapping() when two fields share a
    // label.
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (vxl::TField *f = ds->Fields(i); !f->isCalculatedOrLookup() && !f->ReadOnly() &&
                                            !stamped.contains(f->FieldName(), Qt::CaseInsensitive))
            fields << f;
    return fields;
}

QVector<vxl::TField *> guessMapping(const QStringList &titles, const QList<vxl::TField *> &fields,
                                    const QVector<Caption> &captions)
{
    QVector<vxl::TField *> mapping(titles.size(), nullptr);
    const auto fieldNamed = [&](const QString &name) -> vxl::TField * {
        for (vxl::TField *f : fields)
            if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
        return nullptr;
    };
    for (int i = 0; i < titles.size(); ++i) {
        const QString title = folded(titles.at(i));
        // A title of punctuation alone, such as "%", folds to nothing and would match any label
        // that does the same.
        if (title.isEmpty()) continue;
        vxl::TField *match = nullptr;
        for (vxl::TField *f : fields)
            if (folded(f->FieldName()) == title || folded(f->DisplayLabel()) == title) {
                match = f;
                break;
            }
        // Captions are tried only when no name or label matched. One whose field is not in the
        // list yields null, and the search goes on.
        for (int c = 0; !match && c < captions.size(); ++c)
            if (folded(captions.at(c).text) == title) match = fieldNamed(captions.at(c).field);
        // With the titles "Valor" and "VALOR", the first column gets the field and the second
        // stays null.
        if (match && !mapping.contains(match)) mapping[i] = match;
    }
    return mapping;
}

QStringList rememberedMapping(QSettings &settings, const QStringList &titles)
{
    const QStringList names = settings.value(memoryKey(titles)).toStringList();
    // Names are matched to columns by position, so a list of another length is useless and counts
    // as nothing remembered.
    return names.size() == titles.size() ? names : QStringList();
}

void rememberMapping(QSettings &settings, const QStringList &titles,
                     const QVector<vxl::TField *> &mapping)
{
    QStringList names;
    for (vxl::TField *f : mapping)
        names << (f ? f->FieldName() : QString());
    settings.setValue(memoryKey(titles), names);
}

QVector<vxl::TField *> mappingOf(const QStringList &names, const QList<vxl::TField *> &fields)
{
    QVector<vxl::TField *> mapping;
    for (const QString &name : names) {
        vxl::TField *match = nullptr;
        for (vxl::TField *f : fields)
            if (!name.isEmpty() && f->FieldName().compare(name, Qt::CaseInsensitive) == 0 &&
                !mapping.contains(f))
                match = f;
        // Null is appended too, to keep positions: "cod_ccos", "", "cod_ccos" gives the field,
        // null, null.
        mapping << match;
    }
    return mapping;
}

QVector<vxl::TField *> initialMapping(QSettings &settings, const QStringList &titles,
                                      const QList<vxl::TField *> &fields,
                                      const QVector<Caption> &captions)
{
    const QStringList remembered = rememberedMapping(settings, titles);
    // A list of empty names is not an empty list, so columns the user left out stay out instead of
    // being guessed again.
    if (!remembered.isEmpty()) return mappingOf(remembered, fields);
    return guessMapping(titles, fields, captions);
}

} // namespace MovementImport
