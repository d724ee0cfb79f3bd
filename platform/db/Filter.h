#pragma once
// The filter language of the client dataset: comparisons (= <> < > <= >=), AND, OR, NOT,
// brackets, quoted texts, numbers, field names and IS [NOT] NULL. A comparison with a null is
// false, as in SQL.

#include "platform/protocol/DbTypes.h"

#include <functional>
#include <memory>

namespace vxl
{

class VXLPLATFORM_EXPORT FilterExpression
{
public:
    // Throws EDatabaseError with the position of the first error.
    explicit FilterExpression(const QString &text);
    ~FilterExpression();

    using Resolver = std::function<QVariant(const QString &fieldName)>;
    bool evaluate(const Resolver &resolve) const;
    const QStringList &fieldNames() const { return m_fieldNames; }
    // The same condition as SQL: column(name) gives the column text for a field name (and throws
    // for one that is not allowed), bind(value) the placeholder for a literal.
    // compare, when given, writes each comparison of a field with a non-null literal: it gets the
    // field name, the operator as seen from the field ("5 < x" comes as "x > 5") and the literal,
    // and returns the SQL of the whole comparison.
    using CompareWriter =
        std::function<QString(const QString &fieldName, const QString &op, const QVariant &literal)>;
    QString toSql(const std::function<QString(const QString &)> &column,
                  const std::function<QString(const QVariant &)> &bind,
                  const CompareWriter &compare = {}) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    QStringList m_fieldNames;
};

} // namespace vxl
