#pragma once
// One field of a Locate as a server looks for it: a condition every row that Locate would land
// on satisfies, which the dataset then checks row by row as it checks the rows it holds.

#include "DbTypes.h"

#include <QVector>

namespace vxl
{

struct TLocateTerm {
    QString column;                          // the field's column in the statement
    TFieldType type = TFieldType::ftUnknown; // the field's type; the value is typed as it
    QVariant value;                          // null: the column is null
    // For a text: case ignored as Qt folds it, and the value only the beginning of the text.
    bool caseInsensitive = false;
    bool prefix = false;
};

} // namespace vxl
