#pragma once
// The filter language of the client dataset: comparisons (= <> < > <= >=), AND, OR, NOT,
// brackets, quoted texts, numbers, field names and IS [NOT] NULL. A comparison with a null is
// false, as in SQL.

#include "DbTypes.h"

#include <functional>
#include <memory>

namespace vxl {

class VXLPLATFORM_EXPORT FilterExpression
{
public:
    // Throws EDatabaseError with the position of the first error.
    explicit FilterExpression(const QString &text);
    ~FilterExpression();

    using Resolver = std::function<QVariant(const QString &fieldName)>;
    bool evaluate(const Resolver &resolve) const;
    const QStringList &fieldNames() const { return m_fieldNames; }

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    QStringList m_fieldNames;
};

} // namespace vxl
