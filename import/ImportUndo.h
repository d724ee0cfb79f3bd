#pragma once
// Undoing an import as a whole: the movements it inserted are deleted in one apply, recorded in
// the trail as one operation DESHACE that refers to the import. Each is deleted by every value it
// was written with, so that one changed or deleted since makes the whole undo fail, and so does
// one in a closed period (the database refuses it); nothing is then deleted.

#include "MovementImporter.h"

#include <QDateTime>

namespace MovementImport
{

struct ImportRecord {
    qlonglong id = 0;
    QString detail; // the file's name and its row count
    QString user;
    QDateTime when;
    bool undone = false;
};

// The company's imports, newest first.
QVector<ImportRecord> companyImports(const Target &target);
// Deletes what import `id` of the target's company inserted; answers how many movements.
// vxl::Exception says why nothing was deleted.
int undoImport(const Target &target, qlonglong id);

} // namespace MovementImport
