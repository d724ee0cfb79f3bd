#pragma once
// The movement table NM_MOVTO described once. Each column says its field, caption, type, format,
// where its name comes from, whether the user types it, and where the grid and the listings
// show it. Made from it: the data module's fields (in this order), the grid's columns, query by
// example's list and the import's fields (the dataset's data fields by their captions), the rows
// of both listings, and the code tables that every shown name is read from (MovementNames), with
// their per-code queries, validations and lookup statements.
//
// A new column is one row of columns() (and a migration); a new looked-up code is a row of
// codeTables() and two of columns() (the code and its name).

#include "platform/db/Field.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace MovementColumns
{

// A company's code table, read whole once for the names (MovementNames), once per code typed for
// the validation (its per-code query, a dataset of the data module) and offered by the code's
// lookup button.
struct CodeTable {
    const char *dataSet;  // the per-code query ("QryCuentas")
    const char *provider; // its provider on the server
    const char *filter;   // stored, never applied
    const char *table;
    const char *code, *name; // the table's columns, code and name
    vxl::TFieldType codeType;
    int codeSize;
    vxl::TFieldType nameType;
    int nameSize;
    const char *companyLine;                 // the per-code query's company condition, as stored
    const char *missing;                     // the validation's message, %1 the code typed
    const char *movementCode, *movementName; // the movement's fields: the code and its name

    // The statement of the per-code query, lines joined by CR LF.
    QString perCodeStatement() const;
    // Every code of a company (CODEMPR) with its name.
    QString companyStatement() const;
};

// A field of the movement's lookup kind: the name another dataset holds for the key.
struct Lookup {
    const char *keyFields;
    const char *dataSet; // a dataset of the data module; null: the window's company list
    const char *lookupKeyFields;
    const char *resultField;
};

// Where a listing prints a column: a line of the movement's block, and a place on it. The caption
// is the same in both listings; a code prints with its name.
struct ListingPlace {
    enum Side { Left, Beside, Right };
    int line = -1; // -1: not printed
    Side side = Left;
    const char *caption = nullptr;
    const char *name = nullptr; // the movement listing's memos: "Lbl" + name, "Memo" + name
    // Printed as the word the listing's script writes for the code (a nature, a type).
    bool word = false;
};

struct Column {
    enum Flag {
        Key = 1,     // required, and part of the row's identity at the apply
        Stamped = 2, // written by the data module (the audit stamps), never typed nor imported
    };
    const char *field;
    const char *caption; // the display label: grid title, query by example, import
    vxl::TFieldType type;
    int size;
    vxl::TFieldKind kind;
    int flags;
    const char *format;    // stored display format, or null
    const char *nameField; // for a code: the field that shows its name
    const Lookup *lookup;  // for a lookup field
    int grid;              // place among the grid's columns; -1: not shown
    ListingPlace listing;

    bool editable() const { return kind == vxl::TFieldKind::fkData && !(flags & Stamped); }
    bool printed() const { return listing.line >= 0; }
};

// The columns in the order of the dataset's fields.
const std::vector<Column> &columns();
const Column *column(const QString &field); // any case; null when not described
// The grid's columns, in their order.
QStringList gridColumns();
// The printed columns in the order the listings lay them out: line by line, left, beside, right.
std::vector<const Column *> listingColumns();
// The fields the data module stamps (never read from a file).
QStringList stampedFields();

// The code tables the names come from, in the order the names are calculated.
const std::vector<CodeTable> &codeTables();
const CodeTable *codeTable(const QString &movementCode); // any case; null when none

} // namespace MovementColumns
