#pragma once
// Which field of the movement each column of a file goes to. Guessed from the title line, by the
// fields' names and their captions (the grid's titles and the window's labels), compared without
// case, accents, blanks or punctuation; what the user chose for a title line is remembered and
// offered again for a file with the same titles.

#include "ImportTable.h"
#include "platform/db/DataSet.h"

#include <QSettings>

namespace MovementImport
{

// A caption of the window that names a field ("Centro Costo" for cod_ccos).
struct Caption {
    QString text;
    QString field;
};

// The fields a file may fill: the dataset's data fields that are neither read-only nor stamped
// by the dataset itself (the names in `stamped`).
QList<vxl::TField *> importableFields(vxl::TDataSet *dataSet, const QStringList &stamped);

// For each title, the field it names, or null; a field goes to one column only (the first).
QVector<vxl::TField *> guessMapping(const QStringList &titles, const QList<vxl::TField *> &fields,
                                    const QVector<Caption> &captions);

// The mapping remembered for these titles (field names, empty for a column left out), or an
// empty list; remember keeps one. The settings' group "importacion" holds them.
QStringList rememberedMapping(QSettings &settings, const QStringList &titles);
void rememberMapping(QSettings &settings, const QStringList &titles,
                     const QVector<vxl::TField *> &mapping);
// The remembered names as fields of the list (a name no longer there maps nothing).
QVector<vxl::TField *> mappingOf(const QStringList &names, const QList<vxl::TField *> &fields);

// Guessed, or remembered when it was.
QVector<vxl::TField *> initialMapping(QSettings &settings, const QStringList &titles,
                                      const QList<vxl::TField *> &fields,
                                      const QVector<Caption> &captions);

} // namespace MovementImport
