#pragma once
// The command text a client dataset sends its provider: its :name placeholders, and the shape of
// the statements the server reads a packet at a time, which a client may have the server order
// by a column of its own choosing.

#include "platform/VxlPlatformExport.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace vxl
{

// The collation of texts in Spanish on both engines: the module's SQLite connections register
// it, a PostgreSQL database gets it from the schema's changes.
inline constexpr const char *kSpanishCollation = "vx_es";

// A command text with its :name placeholders turned into ?, and the names in order. Texts in
// quotes, quoted names, comments and :: casts are left alone.
struct ParsedStatement {
    QString sql;
    QStringList names;
};
VXLPLATFORM_EXPORT ParsedStatement parsePlaceholders(const QString &commandText);

VXLPLATFORM_EXPORT bool isSqlIdentifier(const QString &name);

// One table's SELECT with at most a WHERE and an ORDER BY of expressions, in its parts: the only
// statements read in packets (KeysetQuery). A derived table over one table's rows (what query by
// example wraps a statement in) is read as that table.
class VXLPLATFORM_EXPORT SelectText
{
public:
    // `sql` has its placeholders as '?' (parsePlaceholders' text); none for another statement.
    static std::optional<SelectText> parse(const QString &sql);

    // The same statement ordered by `column` first (nulls first going up, last going down),
    // then by its own order; none when the statement is not one read in packets. A text
    // column is ordered as Spanish reads it (`spanish`: the collation kSpanishCollation).
    static std::optional<QString> reordered(const QString &commandText, const QString &column,
                                            bool descending, bool spanish = false);

    struct OrderItem {
        QString expression;
        bool descending = false;
        enum Nulls { EngineNulls, NullsFirst, NullsLast } nulls = EngineNulls;
        QString text() const; // as ORDER BY writes it
    };

    QString select; // the select list
    QString from;   // the table and its alias
    QString where;  // the condition, empty for none
    QVector<OrderItem> order;

    // Whether `column` is one of the table's columns as the statement reads it (not a name the
    // select list gives).
    bool readsColumn(const QString &column) const;

private:
    bool unwrap(const QString &selectList);
    // Whether the select list gives `name` to one of its columns ("... AS name").
    bool namesInSelect(const QString &name) const;
};

} // namespace vxl
