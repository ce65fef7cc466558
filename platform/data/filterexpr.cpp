/*
 * Compiles the text of a filter into a tree and tests records against it. The constructor runs
 * Lexer and Parser once, resolving field names to indexes, so syntax errors and unknown fields
 * raise DataError there; accept() then walks the tree with an Evaluator, which fetches field
 * values through the caller's callback and can raise DataError for values that don't compare.
 * Inside the Evaluator, eval() yields values and truth() yields decisions, each calling the other.
 * When the filter is nothing but "field = constant" terms joined by AND, the constructor also
 * lists them in m_equalities.
 */
#include "platform/data/filterexpr.h"

#include "platform/data/dataset.h"
#include "platform/data/rowstore.h"

#include <QRegularExpression>
#include <optional>
#include <vector>

namespace rv {

// Wide enough for the product of two 64-bit values, so arithmetic can be checked for range after
// it is done. The __extension__ prefix keeps pedantic builds from warning about a non-standard
// type.
__extension__ typedef __int128 i128;

// Or, And and Arith hold a whole run of operands ("a OR b OR c ..."), so a
// long list of terms is one flat node that is evaluated in a loop: only
// brackets, NOT, minus signs and function calls nest, and those are limited.
struct FilterExpr::Node {
    // The kind decides which members count. In an In node args[0] is the tested value and the rest
    // is the list; an Arith node has one entry fewer in ops than in args.
    enum Kind { Const, FieldRef, Or, And, Not, Cmp, Like, IsNull, In, Arith, Neg, Func } kind = Const;
    // Comparisons store "!=" as "<>" and function names are stored in lower case, so the evaluator
    // can test with plain equality.
    QString op;       // comparison operator, function name
    std::vector<QString> ops; // Arith: the operator before each operand after the first
    // Set for NOT LIKE, NOT IN and IS NOT NULL. A NOT in front of a whole term becomes a node of
    // its own.
    bool negate = false;
    // Left invalid, it stands for the literal NULL.
    QVariant constant;
    // Position among the dataset's fields, handed to the callback of accept(). It is fixed at
    // parse time, so the fields must keep their order while the filter is in use.
    int field = -1;
    FieldType type = FieldType::Unknown; // of the field, for constants compared with it
    std::vector<std::unique_ptr<Node>> args;
    // Mutable because it is filled at the first match, during const evaluation. It depends on the
    // case setting, which is the same for the whole filter.
    mutable std::optional<QRegularExpression> likePattern; // Like with a constant pattern
};

namespace {

// Quotes and brackets are already removed from text. Keywords arrive as Ident, since the lexer
// doesn't tell them from field names.
struct Token {
    enum Kind { End, Ident, Number, String, Op, LParen, RParen, Comma } kind = End;
    QString text;
    // Counted from 0; fail() adds one for the message.
    int pos = 0;
};

// Hands out one token per call and End again and again once the text is used up. It refers to the
// caller's string, which must live as long as the lexer.
class Lexer {
public:
    explicit Lexer(const QString& s) : m_s(s) {}
    Token next()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
        Token t;
        t.pos = int(m_i);
        if (m_i >= m_s.size())
            return t;
        const QChar c = m_s[m_i];
        if (c == u'\'') {
            QString out;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size())
                    fail(QStringLiteral("字符串没有结束"), t.pos);
                // A doubled quote stands for one quote inside the string: 'it''s' is read as it's.
                // A single one ends it.
                if (m_s[m_i] == u'\'') {
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == u'\'') {
                        out += u'\'';
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                out += m_s[m_i++];
            }
            t.kind = Token::String;
            t.text = out;
            return t;
        }
        // Bracketed or double-quoted names may hold spaces and signs that a bare name can't. The
        // first closing mark ends the name; there is no way to escape it.
        if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : u'"';
            const qsizetype end = m_s.indexOf(close, m_i + 1);
            if (end < 0)
                fail(QStringLiteral("字段名没有结束"), t.pos);
            t.kind = Token::Ident;
            t.text = m_s.mid(m_i + 1, end - m_i - 1);
            m_i = end + 1;
            return t;
        }
        // A sign is not part of a number; the parser treats it as an operator, so "5-3" gives
        // three tokens. ".5" is a number, a lone dot is not.
        if (c.isDigit() || (c == u'.' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
            qsizetype j = m_i;
            while (j < m_s.size() && (m_s[j].isDigit() || m_s[j] == u'.'))
                ++j;
            t.kind = Token::Number;
            t.text = m_s.mid(m_i, j - m_i);
            m_i = j;
            return t;
        }
        // isLetter() goes by Unicode, so Chinese field names need no brackets.
        if (c.isLetter() || c == u'_' || c == u'@' || c == u'$' || c == u'#') {
            qsizetype j = m_i;
            while (j < m_s.size() && (m_s[j].isLetterOrNumber() || m_s[j] == u'_' || m_s[j] == u'$' || m_s[j] == u'@' || m_s[j] == u'#'))
                ++j;
            t.kind = Token::Ident;
            t.text = m_s.mid(m_i, j - m_i);
            m_i = j;
            return t;
        }
        if (c == u'(') { ++m_i; t.kind = Token::LParen; return t; }
        if (c == u')') { ++m_i; t.kind = Token::RParen; return t; }
        if (c == u',') { ++m_i; t.kind = Token::Comma; return t; }
        // Two-character operators are tried first; otherwise "<=" would be split into "<" and "=".
        static const QString two[] = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("!=")};
        for (const QString& op : two) {
            if (QStringView(m_s).mid(m_i, 2) == op) {
                t.kind = Token::Op;
                t.text = op;
                m_i += 2;
                return t;
            }
        }
        if (QStringLiteral("=<>+-*/").contains(c)) {
            t.kind = Token::Op;
            t.text = c;
            ++m_i;
            return t;
        }
        fail(QStringLiteral("无法识别的字符“%1”").arg(c), t.pos);
    }
    // Being noreturn lets next() and parsePrimary() end in a call to it without a return value.
    // The last two texts go in through one arg() call, so a "%1" in a LIKE pattern of the quoted
    // filter is not taken for a place marker.
    [[noreturn]] void fail(const QString& what, int pos) const
    {
        throw DataError(QStringLiteral("筛选条件有误(第 %1 个字符): %2\n%3").arg(pos + 1).arg(what, m_s));
    }

private:
    const QString& m_s;
    qsizetype m_i = 0;
};

using NodeP = std::unique_ptr<FilterExpr::Node>;

// Deeper nesting than any sensible filter; past it the text is refused
// instead of running the parser and the evaluator out of stack.
constexpr int max_filter_depth = 200;

// Recursive descent with one method for each level of precedence, from OR, the loosest, down to
// parsePrimary. m_t is the next token not yet used: the constructor loads the first, and a parse
// method returns with m_t on the token after its own part.
class Parser {
public:
    Parser(const QString& s, const Dataset& ds) : m_lex(s), m_ds(ds) { advance(); }

    NodeP parse()
    {
        NodeP n = parseOr();
        // The grammar stops at the first token it can't use, so leftovers such as the B in "A = 1
        // B" have to be refused here.
        if (m_t.kind != Token::End)
            m_lex.fail(QStringLiteral("多余的内容“%1”").arg(m_t.text), m_t.pos);
        return n;
    }

private:
    // One level of nesting for as long as it lives.
    class Nest {
    public:
        // Counts up before the test: level 200 is accepted and level 201 refused. The destructor
        // counts down again, so brackets side by side don't add up, only those inside one another.
        explicit Nest(Parser& p) : m_p(p)
        {
            if (++m_p.m_depth > max_filter_depth)
                m_p.m_lex.fail(QStringLiteral("嵌套层数超过 %1 层").arg(max_filter_depth), m_p.m_t.pos);
        }
        ~Nest() { --m_p.m_depth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& m_p;
    };

    void advance() { m_t = m_lex.next(); }
    bool isKw(const char* kw) const { return m_t.kind == Token::Ident && m_t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0; }
    static NodeP make(FilterExpr::Node::Kind k)
    {
        auto n = std::make_unique<FilterExpr::Node>();
        n->kind = k;
        return n;
    }
    static NodeP binary(FilterExpr::Node::Kind k, NodeP l, NodeP r, const QString& op = QString())
    {
        NodeP n = make(k);
        n->op = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }
    // Fails with what unless the token is of kind k; then moves past it.
    void expect(Token::Kind k, const QString& what)
    {
        if (m_t.kind != k)
            m_lex.fail(what, m_t.pos);
        advance();
    }
    // Items separated by commas, up to and past the closing ")".
    void parseListTail(std::vector<NodeP>& into, NodeP (Parser::*item)())
    {
        for (;;) {
            into.push_back((this->*item)());
            if (m_t.kind != Token::Comma)
                break;
            advance();
        }
        expect(Token::RParen, QStringLiteral("缺少“)”"));
    }

    // A single operand is returned without a wrapper, so an Or node has at least two arguments and
    // a lone term stands for itself at the root.
    NodeP parseOr()
    {
        NodeP l = parseAnd();
        if (!isKw("or"))
            return l;
        NodeP n = make(FilterExpr::Node::Or);
        n->args.push_back(std::move(l));
        while (isKw("or")) {
            advance();
            n->args.push_back(parseAnd());
        }
        return n;
    }
    // "A = 1 AND B = 2 AND C = 3" becomes one And node with three arguments, the flat shape the
    // constructor looks for when it collects equalities.
    NodeP parseAnd()
    {
        NodeP l = parseNot();
        if (!isKw("and"))
            return l;
        NodeP n = make(FilterExpr::Node::And);
        n->args.push_back(std::move(l));
        while (isKw("and")) {
            advance();
            n->args.push_back(parseNot());
        }
        return n;
    }
    // NOT binds looser than a comparison, so "NOT A = 1" negates the comparison and not A. A chain
    // of NOTs recurses, hence the nesting count.
    NodeP parseNot()
    {
        if (isKw("not")) {
            const Nest nest(*this);
            advance();
            NodeP n = make(FilterExpr::Node::Not);
            n->args.push_back(parseNot());
            return n;
        }
        return parseCmp();
    }
    // Takes at most one comparison. In "A < B < C" the second "<" is left in m_t and the caller
    // rejects it.
    NodeP parseCmp()
    {
        NodeP l = parseSum();
        if (m_t.kind == Token::Op && (m_t.text == u"=" || m_t.text == u"<>" || m_t.text == u"!=" || m_t.text == u"<"
                                      || m_t.text == u">" || m_t.text == u"<=" || m_t.text == u">=")) {
            const QString op = m_t.text == u"!=" ? QStringLiteral("<>") : m_t.text;
            advance();
            return binary(FilterExpr::Node::Cmp, std::move(l), parseSum(), op);
        }
        // A NOT that follows the operand belongs to LIKE or IN; with neither behind it, it has no
        // meaning here.
        bool neg = false;
        if (isKw("not")) {
            neg = true;
            advance();
            if (!isKw("like") && !isKw("in"))
                m_lex.fail(QStringLiteral("NOT 后应为 LIKE 或 IN"), m_t.pos);
        }
        if (isKw("like")) {
            advance();
            NodeP n = binary(FilterExpr::Node::Like, std::move(l), parseSum());
            n->negate = neg;
            return n;
        }
        if (isKw("in")) {
            advance();
            expect(Token::LParen, QStringLiteral("IN 后应为“(”"));
            NodeP n = make(FilterExpr::Node::In);
            n->negate = neg;
            n->args.push_back(std::move(l));
            parseListTail(n->args, &Parser::parseSum);
            return n;
        }
        // The NOT of IS NOT NULL comes after the keyword, so it is read here and not by the check
        // above.
        if (isKw("is")) {
            advance();
            NodeP n = make(FilterExpr::Node::IsNull);
            if (isKw("not")) {
                n->negate = true;
                advance();
            }
            if (!isKw("null"))
                m_lex.fail(QStringLiteral("IS 后应为 NULL"), m_t.pos);
            advance();
            n->args.push_back(std::move(l));
            return n;
        }
        return l;
    }
    bool isOp(const char16_t* a, const char16_t* b) const
    {
        return m_t.kind == Token::Op && (m_t.text == a || m_t.text == b);
    }
    // A run of operands of one precedence, applied from the left.
    NodeP parseArith(const char16_t* op1, const char16_t* op2, NodeP (Parser::*operand)())
    {
        NodeP l = (this->*operand)();
        if (!isOp(op1, op2))
            return l;
        NodeP n = make(FilterExpr::Node::Arith);
        n->args.push_back(std::move(l));
        while (isOp(op1, op2)) {
            n->ops.push_back(m_t.text);
            advance();
            n->args.push_back((this->*operand)());
        }
        return n;
    }
    // The operands of a sum are whole terms, which makes multiplication bind tighter: 2 + 3 * 4
    // adds 2 and the term 12.
    NodeP parseSum() { return parseArith(u"+", u"-", &Parser::parseTerm); }
    NodeP parseTerm() { return parseArith(u"*", u"/", &Parser::parseUnary); }
    // The minus becomes a node even before a literal, so -5 is Neg over the constant 5 and not a
    // constant itself.
    NodeP parseUnary()
    {
        if (m_t.kind == Token::Op && m_t.text == u"-") {
            const Nest nest(*this);
            advance();
            NodeP n = make(FilterExpr::Node::Neg);
            n->args.push_back(parseUnary());
            return n;
        }
        return parsePrimary();
    }
    NodeP parsePrimary()
    {
        // A copy, because advance() overwrites m_t while the text and position are still needed.
        const Token t = m_t;
        switch (t.kind) {
        case Token::Number: {
            advance();
            NodeP n = make(FilterExpr::Node::Const);
            bool ok = false;
            // Numbers with a point become Decimal so that 0.1 stays exact. Whole numbers become
            // 64-bit integers, and one too large for that, such as 9223372036854775808, becomes a
            // double.
            if (t.text.contains(u'.')) {
                const Decimal d = Decimal::fromString(t.text, -1, &ok);
                n->constant = ok ? QVariant::fromValue(d) : QVariant(t.text.toDouble());
            } else {
                const qint64 v = t.text.toLongLong(&ok);
                n->constant = ok ? QVariant(v) : QVariant(t.text.toDouble());
            }
            return n;
        }
        case Token::String: {
            advance();
            NodeP n = make(FilterExpr::Node::Const);
            n->constant = QVariant(t.text);
            return n;
        }
        // Brackets leave no node of their own: "(A = 1)" gives the same tree as "A = 1". A
        // bracketed AND inside another AND does stay a separate node.
        case Token::LParen: {
            const Nest nest(*this);
            advance();
            NodeP n = parseOr();
            expect(Token::RParen, QStringLiteral("缺少“)”"));
            return n;
        }
        case Token::Ident: {
            advance();
            if (t.text.compare(u"null", Qt::CaseInsensitive) == 0)
                return make(FilterExpr::Node::Const);
            if (t.text.compare(u"true", Qt::CaseInsensitive) == 0 || t.text.compare(u"false", Qt::CaseInsensitive) == 0) {
                NodeP n = make(FilterExpr::Node::Const);
                n->constant = QVariant(t.text.compare(u"true", Qt::CaseInsensitive) == 0);
                return n;
            }
            // A name is a function only with "(" behind it, so a field called year can still be
            // used bare.
            if (m_t.kind == Token::LParen) {
                static const char* funcs[] = {"upper", "lower", "trim", "substring", "year", "month", "day"};
                QString name = t.text.toLower();
                bool known = false;
                for (const char* f : funcs)
                    known = known || name == QLatin1String(f);
                if (!known)
                    m_lex.fail(QStringLiteral("未知的函数“%1”").arg(t.text), t.pos);
                const Nest nest(*this);
                advance();
                NodeP n = make(FilterExpr::Node::Func);
                n->op = name;
                // An empty argument list parses; func() raises the error when the node is
                // evaluated.
                if (m_t.kind == Token::RParen)
                    advance();
                else
                    parseListTail(n->args, &Parser::parseOr);
                return n;
            }
            Field* f = m_ds.findField(t.text);
            if (!f)
                m_lex.fail(QStringLiteral("字段“%1”不存在").arg(t.text), t.pos);
            NodeP n = make(FilterExpr::Node::FieldRef);
            n->field = f->index();
            n->type = f->dataType();
            return n;
        }
        default:
            m_lex.fail(t.kind == Token::End ? QStringLiteral("条件不完整") : QStringLiteral("意外的“%1”").arg(t.text), t.pos);
        }
    }

    Lexer m_lex;
    const Dataset& m_ds;
    Token m_t;
    int m_depth = 0;
};

// Both an invalid variant and a typed null count, since values from the callback may be either.
bool isNullV(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Booleans are numbers here, which lets true compare with 1. Numeric text is not a number by this
// test, though toDec() may still read it.
bool isNumberV(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return v.metaType() == QMetaType::fromType<Decimal>();
    }
}

// Reports through ok whether the value has an exact decimal form to work with. Doubles are turned
// away because converting them would give a false exactness; callers then compute in double
// instead.
Decimal toDec(const QVariant& v, bool* ok)
{
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        *ok = true;
        return v.value<Decimal>();
    }
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool) {
        *ok = true;
        return Decimal(v.toLongLong(), 0);
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        *ok = false; // compare as double
        return {};
    }
    return Decimal::fromString(v.toString(), -1, ok);
}

// A value with the type that governs how it is compared. Computed results carry a type as well;
// constants and null results stay Unknown and take on the type of the other side.
struct Val {
    QVariant v;
    FieldType type = FieldType::Unknown; // known when the value comes from a field
};

// A "field = constant" term as the evaluator compares it: an integer field
// as an exact number, a text field as its whole text (unless a trailing "*"
// asks for a prefix). Nothing for any other term.
std::optional<FilterExpr::Equality> plainEquality(const FilterExpr::Node& t, bool partial)
{
    using N = FilterExpr::Node;
    // The field has to be on the left: "5 = ID" is not taken. A NULL constant is left out because
    // "= NULL" is a null test, not a comparison of values.
    if (t.kind != N::Cmp || t.op != u"=" || t.args.size() != 2)
        return std::nullopt;
    const N& f = *t.args[0];
    const N& c = *t.args[1];
    if (f.kind != N::FieldRef || c.kind != N::Const || isNullV(c.constant))
        return std::nullopt;
    FilterExpr::Equality e;
    e.field = f.field;
    e.type = f.type;
    const int constType = c.constant.typeId();
    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        // Doubles, booleans and text are left to the general comparison, as number has to be
        // exact. "ID = -5" does not qualify either, its right side being a Neg node.
        if (!isNumberV(c.constant) || constType == QMetaType::Double || constType == QMetaType::Float
            || constType == QMetaType::Bool)
            return std::nullopt;
        bool ok = false;
        e.number = toDec(c.constant, &ok);
        if (!ok)
            return std::nullopt;
        e.numeric = true;
        return e;
    }
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
        if (constType != QMetaType::QString)
            return std::nullopt;
        e.text = c.constant.toString();
        // With partial matching on, 'AB*' stands for many texts, so it can't be listed as one.
        if (partial && e.text.endsWith(u'*'))
            return std::nullopt;
        return e;
    default:
        return std::nullopt;
    }
}

} // namespace

// The parser and its references to text and ds end with this constructor; the finished tree keeps
// neither.
FilterExpr::FilterExpr(const QString& text, const Dataset& ds, bool ci, bool partial)
    : m_ci(ci), m_partial(partial)
{
    Parser p(text, ds);
    m_root = p.parse();
    // Only when every term is one: a record refused early then is one the
    // whole filter refuses, and no term that could raise an error is skipped.
    std::vector<const Node*> terms;
    if (m_root->kind == Node::And)
        for (const auto& a : m_root->args)
            terms.push_back(a.get());
    else
        terms.push_back(m_root.get());
    for (const Node* t : terms) {
        std::optional<Equality> e = plainEquality(*t, m_partial);
        // One unsuitable term empties the list: "ID = 5 AND QTY > 2" leaves no equalities, while
        // "ID = 5 AND NAME = 'x'" leaves two. An empty list therefore means that the full test is
        // the only way.
        if (!e) {
            m_equalities.clear();
            return;
        }
        m_equalities.push_back(std::move(*e));
    }
}

// Defined here because destroying the tree needs the complete Node type.
FilterExpr::~FilterExpr() = default;

namespace {

// Made for a single accept() call, since it only refers to the callback. Logic has two values,
// unlike SQL: a comparison with null is false, so "NOT A = 1" accepts a record whose A is null.
struct Evaluator {
    const std::function<QVariant(int)>& value;
    bool ci;
    bool partial;

    Val eval(const FilterExpr::Node& n) const
    {
        using N = FilterExpr::Node;
        switch (n.kind) {
        case N::Const:
            return {n.constant, FieldType::Unknown};
        case N::FieldRef:
            return {value(n.field), n.type};
        case N::Or:
        case N::And:
        case N::Not:
            return {QVariant(!truth(*n.args[0])), FieldType::Boolean};
        case N::Cmp:
        case N::Like:
        case N::IsNull:
        case N::In:
            return {QVariant(truth(n)), FieldType::Boolean};
        case N::Neg: {
            const Val a = eval(*n.args[0]);
            if (isNullV(a.v))
                return {};
            // The exact path flips the sign and keeps the scale, so 1.50 becomes -1.50. Values
            // without a decimal form are negated as doubles.
            bool ok = false;
            const Decimal d = toDec(a.v, &ok);
            if (ok)
                return {QVariant::fromValue(Decimal(-d.value, d.scale)), FieldType::Decimal};
            return {QVariant(-a.v.toDouble()), FieldType::Double};
        }
        case N::Arith:
            return arith(n);
        case N::Func:
            return func(n);
        }
        return {};
    }

    // Works from left to right and stops at the first null, so the operands after it are not
    // evaluated and can't raise an error.
    Val arith(const FilterExpr::Node& n) const
    {
        Val acc = eval(*n.args[0]);
        for (size_t i = 1; i < n.args.size(); ++i) {
            if (isNullV(acc.v))
                return {};
            acc = arith(acc, eval(*n.args[i]), n.ops[i - 1]);
        }
        return acc;
    }

    Val arith(const Val& a, const Val& b, const QString& op) const
    {
        if (isNullV(a.v) || isNullV(b.v))
            return {};
        // Plus joins text when neither side is a number and the governing type is text. With a
        // number on one side it adds.
        if (op == u"+" && !isNumberV(a.v) && !isNumberV(b.v) && isTextType(a.type == FieldType::Unknown ? b.type : a.type))
            return {QVariant(a.v.toString() + b.v.toString()), FieldType::String};
        bool oka = false, okb = false;
        const Decimal x = toDec(a.v, &oka), y = toDec(b.v, &okb);
        // Division is left to the double path, because a quotient such as 1 / 3 has no finite
        // decimal form.
        if (oka && okb && op != u"/") {
            // Sums need a common scale: 1.5 + 0.25 becomes 150 + 25 at scale 2, which is 175, or
            // 1.75.
            const int s = std::max(x.scale, y.scale);
            bool o1 = false, o2 = false;
            const Decimal xs = x.rescaled(s, &o1), ys = y.rescaled(s, &o2);
            if (o1 && o2) {
                i128 r = 0;
                if (op == u"+")
                    r = i128(xs.value) + ys.value;
                else if (op == u"-")
                    r = i128(xs.value) - ys.value;
                else {
                    // Products use the unscaled values and add the scales: 1.5 * 0.25 is 15 * 25 =
                    // 375 at scale 3, or 0.375. Past scale 18 or a magnitude of 2^62 the result
                    // turns into a double.
                    r = i128(x.value) * y.value;
                    if (x.scale + y.scale <= 18 && r < (i128(1) << 62) && r > -(i128(1) << 62))
                        return {QVariant::fromValue(Decimal(qint64(r), x.scale + y.scale)), FieldType::Decimal};
                    return {QVariant(x.toDouble() * y.toDouble()), FieldType::Double};
                }
                // A sum outside the range drops through to the double calculation below instead of
                // wrapping around.
                if (r < (i128(1) << 62) && r > -(i128(1) << 62))
                    return {QVariant::fromValue(Decimal(qint64(r), s)), FieldType::Decimal};
            }
        }
        const double dx = oka ? x.toDouble() : a.v.toDouble(), dy = okb ? y.toDouble() : b.v.toDouble();
        double r = 0;
        if (op == u"+") r = dx + dy;
        else if (op == u"-") r = dx - dy;
        else if (op == u"*") r = dx * dy;
        else {
            // Dividing by zero gives null, so a comparison with it is false and the filter goes on
            // instead of failing.
            if (dy == 0)
                return {};
            r = dx / dy;
        }
        return {QVariant(r), FieldType::Double};
    }

    Val func(const FilterExpr::Node& n) const
    {
        if (n.args.empty())
            throw DataError(QStringLiteral("筛选条件有误: 函数 %1 缺少参数").arg(n.op));
        // The first argument decides about null: if it is null, so is the result, whichever
        // function is called.
        const Val a = eval(*n.args[0]);
        if (isNullV(a.v))
            return {};
        if (n.op == u"upper")
            return {QVariant(a.v.toString().toUpper()), FieldType::String};
        if (n.op == u"lower")
            return {QVariant(a.v.toString().toLower()), FieldType::String};
        if (n.op == u"trim")
            return {QVariant(a.v.toString().trimmed()), FieldType::String};
        // Positions count from 1, QString::mid from 0: substring('ABCDE', 2, 3) calls mid(1, 3)
        // and gives "BCD". A start below 1 is moved to the beginning, and without a length the
        // rest is taken.
        if (n.op == u"substring") {
            const QString s = a.v.toString();
            const qsizetype from = n.args.size() > 1 ? eval(*n.args[1]).v.toLongLong() : 1;
            const qsizetype len = n.args.size() > 2 ? eval(*n.args[2]).v.toLongLong() : s.size();
            return {QVariant(s.mid(std::max<qsizetype>(0, from - 1), len)), FieldType::String};
        }
        // Text goes through Qt's own date conversion. What is not a date gives null rather than an
        // error.
        QDate d = a.v.typeId() == QMetaType::QDateTime ? a.v.toDateTime().date() : a.v.toDate();
        if (!d.isValid())
            return {};
        const int r = n.op == u"year" ? d.year() : (n.op == u"month" ? d.month() : d.day());
        return {QVariant(qint64(r)), FieldType::BigInt};
    }

    // OR and AND stop at the first term that settles them, so a later term that would raise an
    // error may go unevaluated. Null counts as false.
    bool truth(const FilterExpr::Node& n) const
    {
        using N = FilterExpr::Node;
        switch (n.kind) {
        case N::Or:
            for (const auto& arg : n.args)
                if (truth(*arg))
                    return true;
            return false;
        case N::And:
            for (const auto& arg : n.args)
                if (!truth(*arg))
                    return false;
            return true;
        case N::Cmp:
            return cmp(n);
        case N::Like: {
            const Val a = eval(*n.args[0]), b = eval(*n.args[1]);
            // Tested before negate is applied, so a null text satisfies neither LIKE nor NOT LIKE.
            if (isNullV(a.v) || isNullV(b.v))
                return false;
            bool m = false;
            if (n.args[1]->kind == N::Const) {
                // A constant pattern is compiled once for the whole filter.
                if (!n.likePattern)
                    n.likePattern = likeRegex(b.v.toString());
                m = n.likePattern->match(a.v.toString()).hasMatch();
            } else {
                m = likeRegex(b.v.toString()).match(a.v.toString()).hasMatch();
            }
            return n.negate ? !m : m;
        }
        case N::IsNull: {
            const bool isnull = isNullV(eval(*n.args[0]).v);
            return n.negate ? !isnull : isnull;
        }
        case N::In: {
            const Val a = eval(*n.args[0]);
            // As with LIKE, a null value fails both IN and NOT IN. Nulls in the list are skipped,
            // so "3 NOT IN (1, NULL)" is true, where SQL would give unknown.
            if (isNullV(a.v))
                return false;
            bool found = false;
            for (size_t i = 1; i < n.args.size() && !found; ++i) {
                const Val b = eval(*n.args[i]);
                if (!isNullV(b.v))
                    found = compare(a, b, false) == 0;
            }
            return n.negate ? !found : found;
        }
        // Whatever else is used as a condition, such as a bare field or a sum, holds when it is
        // not zero. A NOT node also comes this way, with eval() giving its boolean.
        default: {
            const Val v = eval(n);
            if (isNullV(v.v))
                return false;
            if (v.v.typeId() == QMetaType::Bool)
                return v.v.toBool();
            bool ok = false;
            const Decimal d = toDec(v.v, &ok);
            return ok ? d.value != 0 : v.v.toBool();
        }
        }
    }

    // Turns "%" into ".*" and "_" into ".", and escapes the rest: "5.0%" becomes "5\.0.*".
    // Anchoring makes the pattern cover the whole text, and the dot option lets "%" run across
    // line breaks.
    QRegularExpression likeRegex(const QString& pattern) const
    {
        QString rx;
        rx.reserve(pattern.size() * 2 + 4);
        // By code points: a character outside the basic plane is one
        // character for "_" and is escaped whole, never split in two.
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern.at(i);
            if (c == u'%')
                rx += QStringLiteral(".*");
            else if (c == u'_')
                rx += u'.';
            else if (c.isHighSurrogate() && i + 1 < pattern.size() && pattern.at(i + 1).isLowSurrogate())
                rx += QRegularExpression::escape(pattern.mid(i++, 2));
            else
                rx += QRegularExpression::escape(QString(c));
        }
        return QRegularExpression(QRegularExpression::anchoredPattern(rx),
            QRegularExpression::DotMatchesEverythingOption | (ci ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption));
    }

    // Three-way compare; `partialOk` allows the trailing-"*" prefix match.
    int compare(const Val& a, const Val& b, bool partialOk) const
    {
        // The left side's type wins if it has one. This is how a constant gets read as the type of
        // the field it is compared with.
        FieldType t = a.type != FieldType::Unknown ? a.type : b.type;
        if (t == FieldType::Boolean && a.type != b.type && (a.type == FieldType::Unknown || b.type == FieldType::Unknown))
            t = FieldType::Boolean;
        if (t != FieldType::Unknown && !(isTextType(t) && (isNumberV(a.v) && isNumberV(b.v)))) {
            // A text field compared with a number is compared as text: '010' = 10 is false,
            // because "010" differs from "10".
            if (isTextType(t)) {
                QString x = a.v.toString(), y = b.v.toString();
                // Requires a typeless right side, so a star that comes from a field's data is
                // ordinary text. 'ABC' = 'AB*' is true, and a lone '*' matches any text that is
                // not null.
                if (partialOk && partial && b.type == FieldType::Unknown && y.endsWith(u'*')) {
                    y.chop(1);
                    return x.startsWith(y, ci ? Qt::CaseInsensitive : Qt::CaseSensitive) ? 0 : x.compare(y, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
                }
                const int r = x.compare(y, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
                return r < 0 ? -1 : (r > 0 ? 1 : 0);
            }
            if (isNumericType(t)) {
                bool oka = false, okb = false;
                const Decimal x = toDec(a.v, &oka), y = toDec(b.v, &okb);
                if (oka && okb)
                    return x == y ? 0 : (x < y ? -1 : 1);
                bool da = false, db = false;
                const double dx = oka ? x.toDouble() : a.v.toDouble(&da), dy = okb ? y.toDouble() : b.v.toDouble(&db);
                // A numeric field against text that is no number, such as ID = 'abc', is an error
                // and not merely unequal.
                if (!(oka || da) || !(okb || db))
                    throw DataError(QStringLiteral("筛选条件有误: 值“%1”无法与“%2”比较").arg(a.v.toString(), b.v.toString()));
                return dx < dy ? -1 : (dx > dy ? 1 : 0);
            }
            // Dates, times and booleans are both brought to the governing type first, so a date
            // field can be compared with a date written as text. The conversion error is replaced
            // by one that names both values.
            try {
                const QVariant x = coerceValue(a.v, t, 0, QString());
                const QVariant y = coerceValue(b.v, t, 0, QString());
                return compareValues(x, y, t, ci);
            } catch (const DataError&) {
                throw DataError(QStringLiteral("筛选条件有误: 值“%1”无法与“%2”比较").arg(a.v.toString(), b.v.toString()));
            }
        }
        // Without a governing type, one number is enough to try a numeric comparison: 10 = '10.0'
        // compares as numbers. If the other side can't be read as one, the text comparison below
        // decides and nothing is raised.
        if (isNumberV(a.v) || isNumberV(b.v)) {
            bool oka = false, okb = false;
            const Decimal x = toDec(a.v, &oka), y = toDec(b.v, &okb);
            if (oka && okb)
                return x == y ? 0 : (x < y ? -1 : 1);
            bool da = false, db = false;
            const double dx = oka ? x.toDouble() : a.v.toDouble(&da), dy = okb ? y.toDouble() : b.v.toDouble(&db);
            if ((oka || da) && (okb || db))
                return dx < dy ? -1 : (dx > dy ? 1 : 0);
        }
        const int r = a.v.toString().compare(b.v.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }

    bool cmp(const FilterExpr::Node& n) const
    {
        // Only NULL written out in the filter turns "=" and "<>" into null tests. A null that
        // comes from a field or a calculation makes the comparison false, for "<>" as well.
        const bool nullLiteralL = n.args[0]->kind == FilterExpr::Node::Const && isNullV(n.args[0]->constant);
        const bool nullLiteralR = n.args[1]->kind == FilterExpr::Node::Const && isNullV(n.args[1]->constant);
        const Val a = eval(*n.args[0]), b = eval(*n.args[1]);
        if ((nullLiteralL || nullLiteralR) && (n.op == u"=" || n.op == u"<>")) {
            // Looks at the side opposite the literal. For "NULL = NULL" that is the left one,
            // itself null, so the result is true.
            const bool isnull = isNullV(nullLiteralR ? a.v : b.v);
            return n.op == u"=" ? isnull : !isnull;
        }
        if (isNullV(a.v) || isNullV(b.v))
            return false;
        // The prefix match is confined to equality tests; for "<" or ">=" a trailing star is an
        // ordinary character in the ordering.
        const int c = compare(a, b, n.op == u"=" || n.op == u"<>");
        if (n.op == u"=") return c == 0;
        if (n.op == u"<>") return c != 0;
        if (n.op == u"<") return c < 0;
        if (n.op == u">") return c > 0;
        if (n.op == u"<=") return c <= 0;
        return c >= 0;
    }
};

} // namespace

// The callback receives a field index and returns that field's value for the record under test. It
// may be asked for the same field several times, or not at all when an earlier term decides.
bool FilterExpr::accept(const std::function<QVariant(int)>& value) const
{
    Evaluator e{value, m_ci, m_partial};
    return e.truth(*m_root);
}

} // namespace rv
