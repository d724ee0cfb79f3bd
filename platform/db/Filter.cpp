/*
 * Parses a filter condition into a tree, which can then be tested against a record or written as
 * an SQL condition. The constructor does all the parsing and throws EDatabaseError on bad text, so
 * an existing expression has a complete tree. Parser reads one token ahead and collects the field
 * names it meets. evaluate walks the tree with eval, asking the caller's resolver for field
 * values; toSql walks the same tree with SqlWriter, leaving column names and literals to the
 * caller's functions.
 */
#include "Filter.h"
#include "platform/rtl/RtlConsts.h"

#include <vector>

namespace vxl
{

// The tree is never deeper than the parser's nesting bound plus a few levels: a chain of AND
// (or OR) terms is one node with all its terms, so neither evaluation, SQL nor destruction
// recurse once per term, and brackets and NOT are counted as they are read.
struct FilterExpression::Node {
    // A fresh node is a Literal with an invalid value, which is how NULL is represented.
    enum Kind { Literal, FieldRef, Compare, And, Or, Not, IsNull } kind = Literal;
    QVariant value;       // Literal
    QString name;         // FieldRef
    QString op;           // Compare
    bool negated = false; // IsNull: IS NOT NULL
    // Not and IsNull use only left; Compare needs both.
    std::unique_ptr<Node> left, right;
    // Holds at least two entries, because chain makes no node for a single term.
    std::vector<std::unique_ptr<Node>> terms; // And, Or
};

namespace
{

using Node = FilterExpression::Node;

// Brackets and NOTs inside one another, together. Each level costs the parser a few stack
// frames; far deeper text than anyone writes would otherwise overflow the stack.
constexpr int kMaxNesting = 64;

// For an identifier, text holds the name and value stays invalid unless it was quoted; for numbers
// and texts, value holds the content. pos is the zero-based start of the token.
struct Token {
    enum Kind { End, Number, Text, Ident, Op, LParen, RParen } kind = End;
    QString text;
    QVariant value;
    int pos = 0;
};

// Recursive descent with one method per precedence level, loosest first: OR, AND, NOT, comparison,
// operand. So a = 1 OR b = 2 AND c = 3 becomes an Or of a = 1 and an And of the other two. m_tok
// is the token not yet consumed; each method leaves it on the first token that is not its own.
class Parser
{
public:
    Parser(const QString &text, QStringList &names) : m_text(text), m_names(names) { advance(); }

    std::unique_ptr<Node> parse()
    {
        auto node = parseOr();
        // Without this check, text after a complete condition, as in "a = 1 b", would be silently
        // ignored.
        if (m_tok.kind != Token::End) fail(QStringLiteral("se esperaba el fin de la expresión"));
        return node;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        // Reports the start of the current token, counted from 1 for the user.
        throw EDatabaseError(msg::filterSyntax().arg(what).arg(m_tok.pos + 1));
    }

    bool isKeyword(const char *word) const
    {
        return m_tok.kind == Token::Ident &&
               m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    void advance()
    {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text.at(m_pos).isSpace())
            ++m_pos;
        m_tok = Token();
        // Set before the token is read, so an error inside it points at its start: an unclosed
        // text is reported at its opening quote.
        m_tok.pos = int(m_pos);
        if (m_pos >= n) return;
        const QChar c = m_text.at(m_pos);
        if (c == u'(') {
            m_tok.kind = Token::LParen;
            ++m_pos;
        } else if (c == u')') {
            m_tok.kind = Token::RParen;
            ++m_pos;
        } else if (c == u'\'') {
            QString s;
            ++m_pos;
            // A doubled quote stands for one quote and does not end the text: 'it''s' gives it's.
            for (;;) {
                if (m_pos >= n) fail(QStringLiteral("texto sin cerrar"));
                if (m_text.at(m_pos) == u'\'') {
                    if (m_pos + 1 < n && m_text.at(m_pos + 1) == u'\'') {
                        s += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                if (m_text.at(m_pos).isNull())
                    fail(QStringLiteral("el texto contiene el carácter nulo (código 0)"));
                s += m_text.at(m_pos++);
            }
            m_tok.kind = Token::Text;
            m_tok.value = s;
        } else if (c == u'"' || c == u'[') {
            const QChar close = c == u'"' ? QChar(u'"') : QChar(u']');
            // The name runs to the first closing mark, with no way to escape one inside. Spaces
            // and dots, which a bare name cannot contain, are allowed here.
            const qsizetype end = m_text.indexOf(close, m_pos + 1);
            if (end < 0) fail(QStringLiteral("nombre de campo sin cerrar"));
            m_tok.kind = Token::Ident;
            m_tok.text = m_text.mid(m_pos + 1, end - m_pos - 1);
            m_tok.value = true; // quoted: never a keyword
            m_pos = end + 1;
        } else if (c.isDigit() || (c == u'.' && m_pos + 1 < n && m_text.at(m_pos + 1).isDigit())) {
            const qsizetype start = m_pos;
            // Takes digits and points greedily and lets the conversion judge the result, so 1.2.3
            // is refused as one bad number instead of being split.
            while (m_pos < n && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == u'.'))
                ++m_pos;
            bool ok = false;
            const QString num = m_text.mid(start, m_pos - start);
            const double d = num.toDouble(&ok);
            if (!ok) fail(QStringLiteral("número no válido"));
            m_tok.kind = Token::Number;
            // Whole numbers that fit an int stay ints: 5 is an int, while 5.0 and 3000000000
            // become doubles. The bound is tested on the double first, so toInt cannot overflow.
            if (!num.contains(u'.') && d <= 2147483647.0)
                m_tok.value = num.toInt();
            else
                m_tok.value = d;
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            while (m_pos < n && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
                ++m_pos;
            m_tok.kind = Token::Ident;
            m_tok.text = m_text.mid(start, m_pos - start);
        } else if (c == u'=' || c == u'<' || c == u'>') {
            m_tok.kind = Token::Op;
            m_tok.text = c;
            ++m_pos;
            if (m_pos < n) {
                const QChar d = m_text.at(m_pos);
                // Only <>, <= and >= join two characters. In "=<" the second character becomes a
                // token of its own, which parsePrimary then refuses as an operand.
                if ((c == u'<' && (d == u'>' || d == u'=')) || (c == u'>' && d == u'=')) {
                    m_tok.text += d;
                    ++m_pos;
                }
            }
        } else {
            fail(QStringLiteral("carácter inesperado '%1'").arg(c));
        }
    }

    std::unique_ptr<Node> binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(l);
        node->right = std::move(r);
        return node;
    }

    // One level deeper for the rest of the bracket or NOT being read; refuses text nested past
    // the bound before going down.
    struct Nesting {
        Parser &parser;
        explicit Nesting(Parser &p) : parser(p)
        {
            // The 64th level is accepted and the 65th throws. A constructor that throws runs no
            // destructor, so m_depth stays raised, but the exception also ends the parse.
            if (++parser.m_depth > kMaxNesting)
                parser.fail(QStringLiteral("hay más de %1 niveles de paréntesis o NOT anidados")
                                .arg(kMaxNesting));
        }
        ~Nesting() { --parser.m_depth; }
    };

    // Reads terms joined by one keyword. A lone term is returned as it is; a OR b OR c gives one
    // Or node with three terms in written order, an order that evaluation and SQL both keep.
    std::unique_ptr<Node> chain(Node::Kind kind, const char *keyword,
                                std::unique_ptr<Node> (Parser::*term)())
    {
        auto first = (this->*term)();
        if (!isKeyword(keyword)) return first;
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->terms.push_back(std::move(first));
        while (isKeyword(keyword)) {
            advance();
            node->terms.push_back((this->*term)());
        }
        return node;
    }

    std::unique_ptr<Node> parseOr() { return chain(Node::Or, "OR", &Parser::parseAnd); }

    std::unique_ptr<Node> parseAnd() { return chain(Node::And, "AND", &Parser::parseNot); }

    std::unique_ptr<Node> parseNot()
    {
        if (isKeyword("NOT")) {
            // Must live until the return, so that the operand read below counts as nested inside
            // this NOT.
            const Nesting level(*this);
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::Not;
            // Recursing here allows NOT NOT a, each NOT costing a level. As the operand is a whole
            // comparison, NOT a = 1 negates the comparison and not the field.
            node->left = parseNot();
            return node;
        }
        return parseComparison();
    }

    // Reads at most one operator: in a = b = c the second one is left over and ends in a syntax
    // error. An operand with no operator is returned alone, and truth then decides what it means.
    std::unique_ptr<Node> parseComparison()
    {
        auto left = parsePrimary();
        if (m_tok.kind == Token::Op) {
            // Copied because advance overwrites m_tok.
            const QString op = m_tok.text;
            advance();
            auto node = binary(Node::Compare, std::move(left), parsePrimary());
            node->op = op;
            return node;
        }
        if (isKeyword("IS")) {
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::IsNull;
            if (isKeyword("NOT")) {
                node->negated = true;
                advance();
            }
            if (!isKeyword("NULL")) fail(QStringLiteral("se esperaba NULL"));
            advance();
            node->left = std::move(left);
            return node;
        }
        return left;
    }

    std::unique_ptr<Node> parsePrimary()
    {
        auto node = std::make_unique<Node>();
        switch (m_tok.kind) {
        case Token::LParen: {
            // Taken before advance, so that an error about too many levels points at the bracket
            // that exceeds them.
            const Nesting level(*this);
            advance();
            // Brackets leave no node of their own; the shape of the tree carries the grouping.
            node = parseOr();
            if (m_tok.kind != Token::RParen) fail(QStringLiteral("se esperaba ')'"));
            advance();
            return node;
        }
        case Token::Number:
        case Token::Text:
            node->kind = Node::Literal;
            node->value = m_tok.value;
            advance();
            return node;
        case Token::Ident:
            // A bare keyword where an operand is due means one is missing, as in "a = AND b", and
            // must not be taken for a field name.
            if (!m_tok.value.isValid() &&
                (isKeyword("AND") || isKeyword("OR") || isKeyword("NOT") || isKeyword("IS")))
                fail(QStringLiteral("se esperaba un valor"));
            if (!m_tok.value.isValid() && isKeyword("NULL")) {
                node->kind = Node::Literal;
                advance();
                return node;
            }
            node->kind = Node::FieldRef;
            node->name = m_tok.text;
            // Each field is listed once, under the first spelling met. The node keeps its own
            // spelling, so the resolver may be given a name that differs in case from the listed
            // one.
            if (!m_names.contains(node->name, Qt::CaseInsensitive)) m_names << node->name;
            advance();
            return node;
        default:
            fail(QStringLiteral("se esperaba un valor"));
        }
    }

    // A reference, so the caller's text must outlive the parser.
    const QString &m_text;
    QStringList &m_names;
    qsizetype m_pos = 0;
    int m_depth = 0;
    Token m_tok;
};

QVariant eval(const Node *node, const FilterExpression::Resolver &resolve);

// Turns any result into a yes or no: null is false, numbers are true unless zero, and text is true
// unless empty, so the text '0' counts as true.
bool truth(const QVariant &v)
{
    if (isNullValue(v)) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double) return v.toDouble() != 0;
    return !v.toString().isEmpty();
}

// Literals and fields give their raw value, the other kinds a bool. The parser guarantees the
// children each kind needs, so they are not tested for null pointers.
QVariant eval(const Node *node, const FilterExpression::Resolver &resolve)
{
    switch (node->kind) {
    case Node::Literal:
        return node->value;
    case Node::FieldRef:
        return resolve(node->name);
    case Node::And:
        // Stops at the first false term, so the resolver is not asked for fields in the later
        // ones; Or stops likewise at the first true term.
        for (const auto &t : node->terms)
            if (!truth(eval(t.get(), resolve))) return false;
        return true;
    case Node::Or:
        for (const auto &t : node->terms)
            if (truth(eval(t.get(), resolve))) return true;
        return false;
    case Node::Not:
        return !truth(eval(node->left.get(), resolve));
    case Node::IsNull:
        // The inequality flips the answer when negated: for a null value, IS NOT NULL compares
        // true with true and gives false.
        return isNullValue(eval(node->left.get(), resolve)) != node->negated;
    case Node::Compare: {
        const QVariant a = eval(node->left.get(), resolve);
        const QVariant b = eval(node->right.get(), resolve);
        // With a null on either side no comparison holds: a = 1 and a <> 1 are both false, and so
        // is a = NULL. Only IS NULL finds nulls.
        if (isNullValue(a) || isNullValue(b)) return false;
        const int c = compareValues(a, b);
        if (node->op == u"=") return c == 0;
        if (node->op == u"<>") return c != 0;
        if (node->op == u"<") return c < 0;
        if (node->op == u">") return c > 0;
        if (node->op == u"<=") return c <= 0;
        // Only >= is left here, since the tokenizer produces no operator beyond these six.
        return c >= 0;
    }
    }
    return false;
}

} // namespace

namespace
{

// Holds references to the caller's functions, so it must not outlive the toSql call that creates
// it. compare may be empty; every comparison then takes the general form.
struct SqlWriter {
    const std::function<QString(const QString &)> &column;
    const std::function<QString(const QVariant &)> &bind;
    const FilterExpression::CompareWriter &compare;

    // Swapping the operands turns the direction round: 5 < a becomes a > 5. Equality and
    // inequality read the same both ways.
    static QString mirrored(const QString &op)
    {
        if (op == u"<") return QStringLiteral(">");
        if (op == u">") return QStringLiteral("<");
        if (op == u"<=") return QStringLiteral(">=");
        if (op == u">=") return QStringLiteral("<=");
        return op;
    }

    // NULL is left out, so that compare is never handed a null value.
    static bool isLiteral(const Node *n)
    {
        return n->kind == Node::Literal && !isNullValue(n->value);
    }

    QString write(const Node *node) const
    {
        switch (node->kind) {
        case Node::Literal:
            // NULL is written as a word; other literals appear only as whatever bind returns for
            // them.
            return isNullValue(node->value) ? QStringLiteral("NULL") : bind(node->value);
        case Node::FieldRef:
            return column(node->name);
        case Node::And:
        case Node::Or: {
            QStringList terms;
            for (const auto &t : node->terms)
                terms << write(t.get());
            // The brackets keep the grouping of the tree, whatever surrounds this piece in the
            // final SQL.
            return u'(' +
                   terms.join(node->kind == Node::And ? QStringLiteral(" AND ")
                                                      : QStringLiteral(" OR ")) +
                   u')';
        }
        case Node::Not:
            return QStringLiteral("(NOT %1)").arg(write(node->left.get()));
        case Node::IsNull:
            return QStringLiteral("(%1 IS %2NULL)")
                .arg(write(node->left.get()), node->negated ? QStringLiteral("NOT ") : QString());
        case Node::Compare: {
            const Node *l = node->left.get(), *r = node->right.get();
            // compare expects the field on the left, so a literal written first is handled below
            // with its operator mirrored. Two fields, or two literals, go to the general form.
            if (compare && l->kind == Node::FieldRef && isLiteral(r))
                return u'(' + compare(l->name, node->op, r->value) + u')';
            if (compare && r->kind == Node::FieldRef && isLiteral(l))
                return u'(' + compare(r->name, mirrored(node->op), l->value) + u')';
            // One arg call fills all three places at once, so a percent sign and digit inside a
            // written operand is not taken for a placeholder.
            return QStringLiteral("(%1 %2 %3)").arg(write(l), node->op, write(r));
        }
        }
        return QString();
    }
};

} // namespace

QString FilterExpression::toSql(const std::function<QString(const QString &)> &column,
                                const std::function<QString(const QVariant &)> &bind,
                                const CompareWriter &compare) const
{
    return SqlWriter{column, bind, compare}.write(m_root.get());
}

FilterExpression::FilterExpression(const QString &text)
{
    // The parser fills m_fieldNames as it reads and is gone when the constructor ends; only the
    // names and the tree remain.
    Parser parser(text, m_fieldNames);
    m_root = parser.parse();
}

// Defined here because destroying the tree needs the complete Node type.
FilterExpression::~FilterExpression() = default;

bool FilterExpression::evaluate(const Resolver &resolve) const
{
    // truth is applied to the root as well, so a filter that is just a field name accepts records
    // where that field is neither null, zero nor empty.
    return truth(eval(m_root.get(), resolve));
}

} // namespace vxl
