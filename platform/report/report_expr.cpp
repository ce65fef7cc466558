/*
 * Turns the source text of report expressions, memo texts and small Pascal-like scripts into
 * trees, then evaluates those trees for the current view, band dataset, page and line. Text passes
 * through Lexer and Parser into ExprNode or ScriptStmt trees, which ExprParser caches by their
 * source text, so a row costs an evaluation and not a parse. Names resolve against the report's
 * own words, data set fields, the global variables and, inside scripts, a report hook; calls go to
 * totals, built-ins, hooks and function libraries. Syntax and evaluation failures both leave as
 * ReportError. Assignments in scripts change views or the global variables, so later expressions
 * see what earlier scripts set.
 */
#include "platform/report/report_expr.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/report.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

namespace rv::report {

// A node holds only what the source text says, not a row's values, so one cached tree serves
// repeated evaluations. The kind decides which members count: Unary has one entry in args, Binary
// has two, Call has one per written argument.
struct ExprNode {
    enum Kind { Literal, Name, Call, Unary, Binary };
    Kind kind = Literal;
    QVariant value;         // Literal
    QStringList parts;      // Name: the dotted parts; Call: the function name
    QString op;             // Unary, Binary (lower case)
    std::vector<NodePtr> args;
    // Kept beside the parsed args because function libraries receive source text, and because the
    // second argument of a total is read as text and not as a value.
    QStringList argTexts;   // Call: each argument's source text
    QString upperName;      // Call: the function name in upper case
    // Name: the parts joined with ".", and which of the report's own names
    // (PAGE#, LINE#, ...) a single part is; found once, not on every row.
    QString fullName;
    enum Own { NotOwn, Page, TotalPages, Line, Date, Time };
    Own own = NotOwn;
};

// A Block keeps its statements in thenPart and leaves elsePart empty; an If holds at most one
// statement in each, which may itself be a Block. Only Assign uses target, the dotted name split
// into its parts.
struct ScriptStmt {
    enum Kind { Assign, Eval, If, Block };
    Kind kind = Eval;
    QStringList target;
    NodePtr expr;
    std::vector<std::shared_ptr<const ScriptStmt>> thenPart, elsePart;
};

namespace {

// Limits the parser's recursion, counted in nested statement() and expr() calls plus chained "not"
// and sign operators. "((1))" uses three levels: one for the whole expression and one for each
// parenthesis.
constexpr int kMaxDepth = 200;

// The __extension__ prefix keeps pedantic compiler settings from complaining about the
// non-standard 128-bit type.
__extension__ typedef __int128 i128;

// --- values ------------------------------------------------------------------

enum class Num { None, Int, Dec, Real };

// Sorts by the stored type, not by the content: the text "12" and a Bool are both None. Decimal is
// tested in the default branch because a custom type gets its id at run time and cannot be a case
// label.
Num num_kind(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Num::Int;
    case QMetaType::Double:
    case QMetaType::Float:
        return Num::Real;
    default:
        return v.typeId() == qMetaTypeId<Decimal>() ? Num::Dec : Num::None;
    }
}

// The result fits 64 bits up to n = 18; zero or a negative n gives 1.
qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Meant for Int and Dec values only, an integer becoming a decimal of scale 0. A double would lose
// its fraction here, so callers rule out Real first.
Decimal to_decimal(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Decimal>())
        return v.value<Decimal>();
    return Decimal(v.toLongLong(), 0);
}

bool fits(i128 v)
{
    return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max();
}

// Exact sum or difference of two decimals; false when it leaves 64 bits.
bool dec_add(const Decimal& a, const Decimal& b, bool subtract, Decimal& out)
{
    // Both operands are brought to the larger scale before adding: 1.5 (15, scale 1) and 0.25 (25,
    // scale 2) become 150 and 25, giving 175 at scale 2, which is 1.75.
    const int s = std::max(a.scale, b.scale);
    // The widening to 128 bits must come before the multiplication; a 64-bit value times 10^18
    // still fits there, but would overflow in 64 bits.
    const i128 va = i128(a.value) * pow10(s - a.scale);
    const i128 vb = i128(b.value) * pow10(s - b.scale);
    const i128 r = subtract ? va - vb : va + vb;
    // The scaled operands are checked too, so a difference that would fit is still refused when an
    // operand does not. arith() then continues in doubles.
    if (!fits(va) || !fits(vb) || !fits(r))
        return false;
    out = Decimal(qint64(r), s);
    return true;
}

// Multiplies the raw values and adds the scales: 1.25 * 0.3 is 125 * 3 = 375 at scale 3, so 0.375.
// Returns false when the product does not fit 64 bits after the scale is reduced.
bool dec_mul(const Decimal& a, const Decimal& b, Decimal& out)
{
    i128 r = i128(a.value) * b.value;
    int s = a.scale + b.scale;
    while (s > 18) { // round half away from zero one digit at a time
        // Integer division truncates toward zero and the remainder takes the sign of r, hence the
        // two tests: -15 gives q = -1 and rem = -5, which rounds to -2.
        const i128 q = r / 10, rem = r % 10;
        r = q + (rem >= 5 ? 1 : rem <= -5 ? -1 : 0);
        --s;
    }
    if (!fits(r))
        return false;
    out = Decimal(qint64(r), s);
    return true;
}

// Handles + - * / div mod; eval() deals with comparisons and logic before coming here. Integers
// stay integers, a mix with Decimal stays Decimal, and "/" gives a double even for whole results.
// The order of the cases matters: joining text comes before the attempt to read text as a number.
QVariant arith(const QString& op, const QVariant& a, const QVariant& b)
{
    Num ka = num_kind(a), kb = num_kind(b);
    // Nulls count as 0 in arithmetic.
    QVariant x = a.isValid() ? a : QVariant(qint64(0));
    QVariant y = b.isValid() ? b : QVariant(qint64(0));
    if (!a.isValid())
        ka = Num::Int;
    if (!b.isValid())
        kb = Num::Int;
    // One non-numeric side is enough to join, so "12" + 3 is "123". The original a and b are used,
    // not x and y, so a null next to text adds nothing rather than "0".
    if (op == u"+" && (ka == Num::None || kb == Num::None))
        return value_text(a) + value_text(b);
    if (ka == Num::None || kb == Num::None) {
        // For the other operators text must read as a number: "12" * 3 gives 36 as a double, while
        // "abc" * 3 throws. From here on both sides count as Real.
        bool okx = false, oky = false;
        const double dx = ka == Num::None ? value_text(x).toDouble(&okx) : (okx = true, value_to_double(x));
        const double dy = kb == Num::None ? value_text(y).toDouble(&oky) : (oky = true, value_to_double(y));
        if (!okx || !oky)
            throw ReportError(QStringLiteral("无法对文字进行运算: %1 %2 %3").arg(value_text(a), op, value_text(b)));
        x = dx;
        y = dy;
        ka = kb = Num::Real;
    }
    if (op == u"div" || op == u"mod") {
        // Both operands lose their fractions before the division: 7.9 div 2 is 3, and -7 mod 3 is
        // -1, with the sign of the left side. The zero test has to follow the truncation, since a
        // divisor of 0.5 becomes 0.
        const qint64 ix = qint64(std::trunc(value_to_double(x))), iy = qint64(std::trunc(value_to_double(y)));
        if (iy == 0)
            throw ReportError(QStringLiteral("除数为零"));
        return op == u"div" ? QVariant(ix / iy) : QVariant(ix % iy);
    }
    if (op == u"/") {
        const double d = value_to_double(y);
        if (d == 0)
            throw ReportError(QStringLiteral("除数为零"));
        return value_to_double(x) / d;
    }
    // Only +, - and * get this far. Without a Real operand they are computed exactly, so 0.1 + 0.2
    // is 0.3 and not a binary approximation.
    if (ka != Num::Real && kb != Num::Real) {
        const Decimal da = to_decimal(x), db = to_decimal(y);
        Decimal r;
        bool ok = op == u"*" ? dec_mul(da, db, r) : dec_add(da, db, op == u"-", r);
        if (ok) {
            // Two integers both have scale 0, so the raw value is already the result and needs no
            // Decimal around it.
            if (ka == Num::Int && kb == Num::Int)
                return QVariant(r.value);
            return QVariant::fromValue(r);
        }
    }
    // Reached with a Real operand or when the exact result left 64 bits; an oversized sum or
    // product thus becomes an approximate double instead of an error.
    const double dx = value_to_double(x), dy = value_to_double(y);
    if (op == u"+")
        return dx + dy;
    if (op == u"-")
        return dx - dy;
    return dx * dy;
}

// Returns a negative, zero or positive number; callers may rely on the sign only, as the text
// comparison need not give exactly -1 or 1. Numbers compare by value, and a Real on either side
// turns the comparison into one of doubles.
int compare_values(const QVariant& a, const QVariant& b)
{
    const Num ka = num_kind(a), kb = num_kind(b);
    if (ka != Num::None && kb != Num::None) {
        if (ka != Num::Real && kb != Num::Real) {
            const Decimal da = to_decimal(a), db = to_decimal(b);
            return da == db ? 0 : (da < db ? -1 : 1);
        }
        const double x = value_to_double(a), y = value_to_double(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    // Only equal date types compare as dates. A date against a date-time falls through to their
    // texts, where "2024-05-01" sorts before "2024-05-01 00:00:00".
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate() ? 0 : (a.toDate() < b.toDate() ? -1 : 1);
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime() ? 0 : (a.toDateTime() < b.toDateTime() ? -1 : 1);
    // Case-sensitive text order applies once one side is not a number: 10 against the text "9" is
    // smaller, because "1" sorts before "9". Null has an empty text, so it equals "" but not 0,
    // although arithmetic counts it as 0.
    return value_text(a).compare(value_text(b));
}

// Null, numeric zero, blank text, "0" and "false" in any case are false; other text is true,
// including "0.0". A date is true as long as it has a text.
bool truth(const QVariant& v)
{
    if (!v.isValid())
        return false;
    switch (num_kind(v)) {
    case Num::Int: return v.toLongLong() != 0;
    case Num::Dec: return v.value<Decimal>().value != 0;
    case Num::Real: return v.toDouble() != 0;
    default: break;
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = value_text(v).trimmed();
    return !t.isEmpty() && t.compare(u"false", Qt::CaseInsensitive) != 0 && t != u"0";
}

// --- tokens ------------------------------------------------------------------

struct Tok {
    // For Str, s holds the content without the outer quotes and with doubled quotes reduced to
    // one. pos is the offset of the first character and end the one just past the last, both in
    // the source text.
    enum T { End, Num, Str, Ident, Op } t = End;
    QString s;
    int pos = 0, end = 0;
    QChar quote;
};

// Letters of any script count, so field names need not be Latin, and "#" keeps PAGE# in one token.
// The dot is left out, which is why dotted names reach the parser as separate parts.
bool ident_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'~' || c == u'#' || c == u'$';
}

// Holds exactly one current token. A copy carries its own position, so the parser looks ahead by
// advancing a copy and keeps or drops it. The constructor already reads the first token and can
// therefore throw.
class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) { advance(); }
    const Tok& cur() const { return m_cur; }
    void advance()
    {
        const QString& t = m_text;
        int i = m_pos;
        while (i < t.size() && t[i].isSpace())
            ++i;
        m_cur = Tok();
        m_cur.pos = i;
        if (i >= t.size()) {
            m_cur.t = Tok::End;
            m_cur.end = i;
            m_pos = i;
            return;
        }
        const QChar c = t[i];
        // Either quote opens a text and only the same one closes it; doubled, it stands for
        // itself, so 'it''s' yields it's. The other quote is an ordinary character inside.
        if (c == u'\'' || c == u'"') {
            QString s;
            int j = i + 1;
            bool closed = false;
            while (j < t.size()) {
                if (t[j] == c) {
                    if (j + 1 < t.size() && t[j + 1] == c) {
                        s += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                s += t[j++];
            }
            if (!closed)
                throw ReportError(QStringLiteral("文字没有结束引号"));
            m_cur.t = Tok::Str;
            m_cur.s = s;
            m_cur.quote = c;
            m_cur.end = j;
            m_pos = j;
            return;
        }
        if (c.isDigit()) {
            int j = i;
            while (j < t.size() && t[j].isDigit())
                ++j;
            // A dot belongs to the number only when a digit follows, so "12.5" is one token, while
            // "12." gives the number 12 and a separate dot.
            if (j + 1 < t.size() && t[j] == u'.' && t[j + 1].isDigit()) {
                ++j;
                while (j < t.size() && t[j].isDigit())
                    ++j;
            }
            // A name may start with digits only when letters follow at once.
            if (j < t.size() && ident_char(t[j]) && !t[j].isDigit()) {
                while (j < t.size() && ident_char(t[j]))
                    ++j;
                m_cur.t = Tok::Ident;
            } else {
                m_cur.t = Tok::Num;
            }
            m_cur.s = t.mid(i, j - i);
            m_cur.end = j;
            m_pos = j;
            return;
        }
        if (ident_char(c)) {
            int j = i;
            while (j < t.size() && ident_char(t[j]))
                ++j;
            m_cur.t = Tok::Ident;
            m_cur.s = t.mid(i, j - i);
            m_cur.end = j;
            m_pos = j;
            return;
        }
        // The two-character operators are tried first; otherwise "<=" would be split into "<" and
        // "=".
        static const char* const two[] = {":=", "<>", "<=", ">="};
        for (const char* op : two)
            if (t.mid(i, 2) == QLatin1String(op)) {
                m_cur.t = Tok::Op;
                m_cur.s = QLatin1String(op);
                m_cur.end = i + 2;
                m_pos = i + 2;
                return;
            }
        if (QStringLiteral("+-*/=<>()[],.;").contains(c)) {
            m_cur.t = Tok::Op;
            m_cur.s = c;
            m_cur.end = i + 1;
            m_pos = i + 1;
            return;
        }
        throw ReportError(QStringLiteral("无法识别的字符: %1").arg(c));
    }
    // The type is tested as well as the text, so a quoted '(' is not taken for an operator.
    // isWord() does the same for words: 'and' in quotes stays text.
    bool isOp(const char* op) const { return m_cur.t == Tok::Op && m_cur.s == QLatin1String(op); }
    bool isWord(const char* w) const
    {
        return m_cur.t == Tok::Ident && m_cur.s.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
    int m_pos = 0;
    Tok m_cur;
};

// Recursive descent with one method per precedence level, from loosest to tightest: or, and, not,
// comparison, + and -, then * / div mod, signs, primary. Unlike Pascal, "and" binds looser than
// comparisons, so a > 1 and b < 2 needs no parentheses. An object parses one text once.
class Parser {
public:
    explicit Parser(const QString& text) : m_lex(text) {}

    // The whole text must be used up: "1 2" fails at character 3. Empty text fails as incomplete,
    // and so does an empty "[]" in a memo.
    NodePtr parseWhole()
    {
        NodePtr n = expr();
        if (m_lex.cur().t != Tok::End)
            fail();
        return n;
    }

    // Semicolons are skipped wherever a statement could start, so repeated or trailing ones do no
    // harm and an empty script gives an empty list.
    std::vector<std::shared_ptr<const ScriptStmt>> parseScript()
    {
        std::vector<std::shared_ptr<const ScriptStmt>> out;
        while (m_lex.cur().t != Tok::End) {
            if (m_lex.isOp(";")) {
                m_lex.advance();
                continue;
            }
            out.push_back(statement());
        }
        return out;
    }

private:
    [[noreturn]] void fail()
    {
        const Tok& t = m_lex.cur();
        if (t.t == Tok::End)
            throw ReportError(QStringLiteral("表达式不完整"));
        throw ReportError(QStringLiteral("表达式在第 %1 个字符处有误").arg(t.pos + 1));
    }
    void expect(const char* op)
    {
        if (!m_lex.isOp(op))
            fail();
        m_lex.advance();
    }
    // Counts one level for as long as the guard lives. If the constructor throws, its destructor
    // does not run and the count stays raised; that has no effect, because the error ends this
    // parse.
    struct Depth {
        explicit Depth(int& d) : d(d)
        {
            if (++d > kMaxDepth)
                throw ReportError(QStringLiteral("表达式嵌套层数超过 %1 层").arg(kMaxDepth));
        }
        ~Depth() { --d; }
        int& d;
    };

    std::shared_ptr<const ScriptStmt> statement()
    {
        Depth guard(m_depth);
        auto s = std::make_shared<ScriptStmt>();
        if (m_lex.isWord("begin")) {
            m_lex.advance();
            s->kind = ScriptStmt::Block;
            while (!m_lex.isWord("end")) {
                // Without this test a "begin" lacking its "end" would not stop at the end of the
                // text with the incomplete message.
                if (m_lex.cur().t == Tok::End)
                    fail();
                if (m_lex.isOp(";")) {
                    m_lex.advance();
                    continue;
                }
                s->thenPart.push_back(statement());
            }
            m_lex.advance();
            return s;
        }
        if (m_lex.isWord("if")) {
            m_lex.advance();
            s->kind = ScriptStmt::If;
            s->expr = expr();
            if (!m_lex.isWord("then"))
                fail();
            m_lex.advance();
            // A nested if consumes a following "else" before returning, so an else belongs to the
            // nearest if.
            s->thenPart.push_back(statement());
            if (m_lex.isOp(";")) {
                // "if a then b; else c" is not Pascal, but forgive the slip.
                Lexer probe = m_lex;
                // The semicolon is given up only when "else" comes next; otherwise m_lex stays on
                // it and the enclosing statement loop skips it.
                probe.advance();
                if (probe.isWord("else"))
                    m_lex = probe;
            }
            if (m_lex.isWord("else")) {
                m_lex.advance();
                s->elsePart.push_back(statement());
            }
            return s;
        }
        // An assignment starts with a name chain followed by ":=".
        if (m_lex.cur().t == Tok::Ident) {
            // Reads ahead on a copy, since a name chain may also begin an expression. Without ":="
            // m_lex has not moved, and the same text is parsed again as an expression, which also
            // reports a malformed chain.
            Lexer probe = m_lex;
            QStringList target{probe.cur().s};
            probe.advance();
            while (probe.isOp(".")) {
                probe.advance();
                if (probe.cur().t != Tok::Ident && probe.cur().t != Tok::Str)
                    break;
                target << probe.cur().s;
                probe.advance();
            }
            if (probe.isOp(":=")) {
                m_lex = probe;
                m_lex.advance();
                s->kind = ScriptStmt::Assign;
                s->target = target;
                s->expr = expr();
                return s;
            }
        }
        s->kind = ScriptStmt::Eval;
        s->expr = expr();
        return s;
    }

    NodePtr binary(const QString& op, NodePtr a, NodePtr b)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = ExprNode::Binary;
        n->op = op;
        n->args = {std::move(a), std::move(b)};
        return n;
    }

    NodePtr expr()
    {
        Depth guard(m_depth);
        NodePtr n = andExpr();
        while (m_lex.isWord("or")) {
            m_lex.advance();
            n = binary(QStringLiteral("or"), n, andExpr());
        }
        return n;
    }
    NodePtr andExpr()
    {
        NodePtr n = notExpr();
        while (m_lex.isWord("and")) {
            m_lex.advance();
            n = binary(QStringLiteral("and"), n, notExpr());
        }
        return n;
    }
    // Sits above the comparisons, so not a = b means not (a = b). Repeated "not" recurses without
    // passing through expr() and needs its own depth guard.
    NodePtr notExpr()
    {
        if (m_lex.isWord("not")) {
            Depth guard(m_depth);
            m_lex.advance();
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Unary;
            n->op = QStringLiteral("not");
            n->args = {notExpr()};
            return n;
        }
        return compareExpr();
    }
    // Takes at most one comparison; in a < b < c the second "<" is left over, and parseWhole()
    // rejects it. Use parentheses to compare a comparison's result.
    NodePtr compareExpr()
    {
        NodePtr n = addExpr();
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        for (const char* op : ops)
            if (m_lex.isOp(op)) {
                m_lex.advance();
                return binary(QLatin1String(op), n, addExpr());
            }
        return n;
    }
    // The loop groups to the left, each result becoming the left operand of the next: 10 - 3 - 2
    // is (10 - 3) - 2 = 5.
    NodePtr addExpr()
    {
        NodePtr n = mulExpr();
        while (m_lex.isOp("+") || m_lex.isOp("-")) {
            const QString op = m_lex.cur().s;
            m_lex.advance();
            n = binary(op, n, mulExpr());
        }
        return n;
    }
    NodePtr mulExpr()
    {
        NodePtr n = unary();
        for (;;) {
            QString op;
            if (m_lex.isOp("*") || m_lex.isOp("/"))
                op = m_lex.cur().s;
            else if (m_lex.isWord("div"))
                op = QStringLiteral("div");
            else if (m_lex.isWord("mod"))
                op = QStringLiteral("mod");
            else
                return n;
            m_lex.advance();
            n = binary(op, n, unary());
        }
    }
    // A sign binds tighter than multiplication and may follow an operator, as in 2 * -3. A plus
    // leaves no node behind, so it neither checks nor converts its operand.
    NodePtr unary()
    {
        if (m_lex.isOp("-") || m_lex.isOp("+")) {
            Depth guard(m_depth);
            const QString op = m_lex.cur().s;
            m_lex.advance();
            NodePtr operand = unary();
            if (op == u"+")
                return operand;
            auto n = std::make_shared<ExprNode>();
            n->kind = ExprNode::Unary;
            n->op = op;
            n->args = {operand};
            return n;
        }
        return primary();
    }
    NodePtr primary()
    {
        // A copy is needed: cur() returns a reference to the lexer's token, which advance()
        // overwrites.
        const Tok t = m_lex.cur();
        auto n = std::make_shared<ExprNode>();
        switch (t.t) {
        case Tok::Num:
            m_lex.advance();
            // Fractions become exact Decimals and whole numbers 64-bit integers. What does not fit
            // falls back to a double, so a very long literal loses precision instead of failing.
            if (t.s.contains(u'.')) {
                bool ok = false;
                const Decimal d = Decimal::fromString(t.s, -1, &ok);
                n->value = ok ? QVariant::fromValue(d) : QVariant(t.s.toDouble());
            } else {
                bool ok = false;
                const qint64 v = t.s.toLongLong(&ok);
                n->value = ok ? QVariant(v) : QVariant(t.s.toDouble());
            }
            return n;
        case Tok::Str:
            m_lex.advance();
            n->value = t.s;
            return n;
        case Tok::Op:
            // Square brackets group just like parentheses, so bracketed names also work inside a
            // larger expression. The closing sign must match the opening one.
            if (t.s == u"(" || t.s == u"[") {
                m_lex.advance();
                NodePtr inner = expr();
                expect(t.s == u"(" ? ")" : "]");
                return inner;
            }
            fail();
        case Tok::Ident:
            break;
        case Tok::End:
            fail();
        }
        // Tested before names, so a variable called "true" or "false" cannot be read through a
        // plain name.
        if (m_lex.isWord("true") || m_lex.isWord("false")) {
            n->value = m_lex.isWord("true");
            m_lex.advance();
            return n;
        }
        n->kind = ExprNode::Name;
        n->parts << t.s;
        m_lex.advance();
        while (m_lex.isOp(".")) {
            m_lex.advance();
            if (m_lex.cur().t != Tok::Ident && m_lex.cur().t != Tok::Str)
                fail();
            n->parts << m_lex.cur().s;
            m_lex.advance();
        }
        n->fullName = n->parts.join(u'.');
        // Only an undotted name can be one of the report's own words, which leaves a field called
        // Date reachable as "set.Date".
        if (n->parts.size() == 1) {
            static const std::pair<const char16_t*, ExprNode::Own> own[] = {
                {u"PAGE#", ExprNode::Page}, {u"TOTALPAGES", ExprNode::TotalPages}, {u"LINE#", ExprNode::Line},
                {u"DATE", ExprNode::Date},  {u"TIME", ExprNode::Time}};
            for (const auto& [word, which] : own)
                if (n->parts[0].compare(QStringView(word), Qt::CaseInsensitive) == 0)
                    n->own = which;
        }
        if (n->parts.size() == 1 && m_lex.isOp("(")) {
            n->kind = ExprNode::Call;
            n->upperName = n->parts[0].toUpper();
            m_lex.advance();
            if (!m_lex.isOp(")")) {
                for (;;) {
                    // Each argument's text runs from its first token to the comma or parenthesis
                    // after it: SUM(a + b, Band1) stores "a + b" and "Band1". Arguments are parsed
                    // as well, so F() is allowed but F(1,) fails.
                    const int start = m_lex.cur().pos;
                    n->args.push_back(expr());
                    const int end = m_lex.cur().pos;
                    n->argTexts << m_lex.text().mid(start, end - start).trimmed();
                    if (m_lex.isOp(",")) {
                        m_lex.advance();
                        continue;
                    }
                    break;
                }
            }
            expect(")");
        }
        return n;
    }

    Lexer m_lex;
    int m_depth = 0;
};

// Expects the upper-case name. evalCall() asks this first, so MIN and MAX are totals here and not
// functions that pick between two values.
bool is_aggregate(const QString& upper)
{
    return upper == u"SUM" || upper == u"COUNT" || upper == u"AVG" || upper == u"MIN" || upper == u"MAX";
}

} // namespace

// --- value texts ---------------------------------------------------------------

bool value_is_number(const QVariant& v)
{
    return num_kind(v) != Num::None;
}

// Follows the rules of "+" in expressions: null counts as 0 between numbers, and text on either
// side makes it a join.
QVariant value_add(const QVariant& a, const QVariant& b)
{
    return arith(QStringLiteral("+"), a, b);
}

int value_compare(const QVariant& a, const QVariant& b)
{
    return compare_values(a, b);
}

// Text that is not a number comes out as 0; code that must tell the two apart, such as arith(),
// checks the conversion itself.
double value_to_double(const QVariant& v)
{
    if (v.typeId() == qMetaTypeId<Decimal>())
        return v.value<Decimal>().toDouble();
    return v.toDouble();
}

// Null gives an empty text, whether the variant is invalid or a typed null. The format acts on
// numbers, dates and date-times; times, booleans and other values ignore it.
QString value_text(const QVariant& v, const QString& format)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (num_kind(v)) {
    case Num::Dec:
        return format.isEmpty() ? v.value<Decimal>().toString() : formatDecimal(format, v.value<Decimal>());
    case Num::Int:
        return format.isEmpty() ? QString::number(v.toLongLong()) : formatNumber(format, v.toDouble());
    case Num::Real:
        // Fifteen significant digits hide binary noise: a double sum of 0.1 and 0.2 prints as 0.3.
        return format.isEmpty() ? QString::number(v.toDouble(), 'g', 15) : formatNumber(format, v.toDouble());
    case Num::None:
        break;
    }
    switch (v.typeId()) {
    case QMetaType::QDate:
        return format.isEmpty() ? v.toDate().toString(QStringLiteral("yyyy-MM-dd"))
                                : formatDateTime(format, v.toDate().startOfDay());
    case QMetaType::QDateTime:
        return format.isEmpty() ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                : formatDateTime(format, v.toDateTime());
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return {};
    default:
        return v.toString();
    }
}

// --- the parser ------------------------------------------------------------------

ExprParser::ExprParser() = default;
ExprParser::~ExprParser() = default;

// The exact source text is the cache key, so a difference in spacing compiles anew. A text that
// fails is not stored and throws again at the next call.
NodePtr ExprParser::compile(const QString& expression)
{
    auto it = m_exprCache.constFind(expression);
    if (it != m_exprCache.constEnd())
        return *it;
    NodePtr n;
    try {
        n = Parser(expression).parseWhole();
    } catch (const ReportError& e) {
        throw ReportError(QStringLiteral("表达式 %1 有误: %2").arg(expression, e.message()));
    }
    m_exprCache.insert(expression, n);
    return n;
}

// Splits a memo into literal and expression parts: "Total: [SUM(x)] pcs" becomes "Total: ", the
// compiled SUM(x) and " pcs". The returned reference points at an object held by a shared pointer
// in the cache, so growth of the cache does not move it.
const MemoTemplate& ExprParser::memoTemplate(const QString& text)
{
    auto it = m_memoCache.constFind(text);
    if (it != m_memoCache.constEnd())
        return **it;
    auto t = std::make_shared<MemoTemplate>();
    QString literal;
    int i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            literal += text[i++];
            continue;
        }
        // The matching "]", skipping quoted texts and nested brackets.
        int depth = 0, j = i;
        QChar quote;
        for (; j < text.size(); ++j) {
            const QChar c = text[j];
            // Brackets inside quotes do not count, so ['a]b'] is one expression. A doubled quote
            // closes and reopens the text at once, which leaves the scan right.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'\'' || c == u'"')
                quote = c;
            else if (c == u'[')
                ++depth;
            else if (c == u']' && --depth == 0)
                break;
        }
        if (j >= text.size()) {
            // An unclosed "[" is plain text.
            literal += text.mid(i);
            break;
        }
        if (!literal.isEmpty()) {
            t->parts.push_back({literal, nullptr});
            literal.clear();
        }
        t->parts.push_back({QString(), compile(text.mid(i + 1, j - i - 1))});
        i = j + 1;
    }
    if (!literal.isEmpty())
        t->parts.push_back({literal, nullptr});
    return **m_memoCache.insert(text, t);
}

// The entire text is parsed before any statement runs, so a syntax error near the end prevents the
// first statements from taking effect.
const CompiledScript& ExprParser::script(const QString& text)
{
    auto it = m_scriptCache.constFind(text);
    if (it != m_scriptCache.constEnd())
        return **it;
    auto s = std::make_shared<CompiledScript>();
    try {
        s->statements = Parser(text).parseScript();
    } catch (const ReportError& e) {
        throw ReportError(QStringLiteral("脚本有误: %1").arg(e.message()));
    }
    return **m_scriptCache.insert(text, s);
}

QVariant ExprParser::calc(const QString& expression)
{
    return eval(*compile(expression));
}

// The raw value reaches single only when the template is exactly one expression; plain or mixed
// text leaves it invalid. In mixed text the display format is applied to each expression
// separately, not to the joined result.
QString ExprParser::evalTemplate(const MemoTemplate& t, const QString& displayFormat, QVariant* single)
{
    if (single)
        *single = QVariant();
    if (t.parts.size() == 1) {
        if (!t.parts[0].node)
            return t.parts[0].text;
        const QVariant v = eval(*t.parts[0].node);
        if (single)
            *single = v;
        return value_text(v, displayFormat);
    }
    QString out;
    for (const MemoTemplate::Part& p : t.parts)
        out += p.node ? value_text(eval(*p.node), displayFormat) : p.text;
    return out;
}

QString ExprParser::evalText(const QString& text, const QString& displayFormat)
{
    return evalTemplate(memoTemplate(text), displayFormat);
}

QVariant ExprParser::eval(const ExprNode& n)
{
    switch (n.kind) {
    case ExprNode::Literal:
        return n.value;
    case ExprNode::Name:
        return evalName(n);
    case ExprNode::Call:
        return evalCall(n);
    case ExprNode::Unary: {
        const QVariant v = eval(*n.args[0]);
        if (n.op == u"not")
            return !truth(v);
        // Negation is computed as 0 - v, so integers and decimals stay exact, null gives 0 and
        // text has to read as a number.
        return arith(QStringLiteral("-"), QVariant(qint64(0)), v);
    }
    case ExprNode::Binary: {
        // The right side is evaluated only if the left one does not decide the result, so x <> 0
        // and 10 / x > 1 does not divide by zero. The "or" below works alike.
        if (n.op == u"and")
            return truth(eval(*n.args[0])) && truth(eval(*n.args[1]));
        if (n.op == u"or")
            return truth(eval(*n.args[0])) || truth(eval(*n.args[1]));
        const QVariant a = eval(*n.args[0]), b = eval(*n.args[1]);
        if (n.op == u"=")
            return compare_values(a, b) == 0;
        if (n.op == u"<>")
            return compare_values(a, b) != 0;
        if (n.op == u"<")
            return compare_values(a, b) < 0;
        if (n.op == u">")
            return compare_values(a, b) > 0;
        if (n.op == u"<=")
            return compare_values(a, b) <= 0;
        if (n.op == u">=")
            return compare_values(a, b) >= 0;
        return arith(n.op, a, b);
    }
    }
    return {};
}

// Two parts mean data set and field, a single part a field of the band's dataset. An unknown set
// or an inactive dataset gives nullptr, which lets evalName() go on to its other sources.
Field* ExprParser::findField(const ExprNode& n)
{
    if (n.parts.size() == 2) {
        if (ReportDataSet* ds = ReportDataSet::find(n.parts[0]))
            if (Dataset* d = ds->dataset(); d && d->active())
                return d->findField(n.parts[1]);
        return nullptr;
    }
    if (n.parts.size() == 1 && bandDataset && bandDataset->active())
        return bandDataset->findField(n.parts[0]);
    return nullptr;
}

// A field's value as the reader may see it: a hidden one only as its mask.
QVariant ExprParser::shownValue(const Field* f)
{
    // Tested before null, so an empty hidden field shows the mask too. The mask is text to later
    // operators: adding 1 gives "*1", and multiplying throws.
    if (ReportDataSet::isHidden(f))
        return ReportDataSet::hiddenText();
    return f->isNull() ? QVariant() : f->value();
}

// The order decides which source wins: the report's own words, then "set.field", then variables,
// then the band's fields, then the script hook. A variable therefore covers a band field of the
// same name, but not a field addressed through its data set.
QVariant ExprParser::evalName(const ExprNode& n)
{
    switch (n.own) {
    case ExprNode::Page: return qint64(page);
    case ExprNode::TotalPages: return qint64(totalPages);
    case ExprNode::Line: return qint64(line);
    case ExprNode::Date: return QDate::currentDate();
    case ExprNode::Time: return QTime::currentTime();
    case ExprNode::NotOwn: break;
    }
    if (n.parts.size() == 2)
        if (Field* f = findField(n))
            return shownValue(f);
    const QString& full = n.fullName;
    const TRMVariables& vars = RMVariables();
    if (const int i = vars.indexOf(full); i >= 0)
        return vars.value(i);
    if (n.parts.size() == 1)
        if (Field* f = findField(n))
            return shownValue(f);
    // Asked last and only while runScript() is active; the same unknown name in a memo text goes
    // straight to the error.
    if (m_inScript && report && report->OnScriptGetValue) {
        QVariant value;
        bool done = false;
        report->OnScriptGetValue(view, full, value, {}, done);
        if (done)
            return value;
    }
    throw ReportError(QStringLiteral("未知的变量或字段: %1").arg(full));
}

QVariant ExprParser::evalCall(const ExprNode& n)
{
    const QString& f = n.upperName;
    // Evaluates on demand, and a missing argument counts as null. Built-ins that cannot do without
    // one call need() first.
    const auto arg = [&](int i) { return i < int(n.args.size()) ? eval(*n.args[i]) : QVariant(); };
    const auto need = [&](int count) {
        if (int(n.args.size()) < count)
            throw ReportError(QStringLiteral("函数 %1 的参数不足").arg(n.parts[0]));
    };
    if (is_aggregate(f)) {
        QVariant v;
        // The handler receives the node's address, the same pointer collectAggregates() hands out,
        // and can use it to find the total gathered for this call. No handler, or one returning
        // false, means that totals are not available here.
        if (aggregate && aggregate(&n, v))
            return v;
        throw ReportError(QStringLiteral("合计函数 %1 只能用于分组尾、报表合计或页脚").arg(n.parts[0]));
    }
    if (f == u"IIF") {
        need(3);
        // Only the chosen branch is evaluated, so IIF(q = 0, 0, a / q) does not divide by zero.
        return truth(arg(0)) ? arg(1) : arg(2);
    }
    if (f == u"FORMATFLOAT") {
        need(2);
        return value_text(arg(1), value_text(arg(0)));
    }
    if (f == u"FORMATDATETIME") {
        need(2);
        const QVariant v = arg(1);
        const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        return formatDateTime(value_text(arg(0)), dt);
    }
    if (f == u"STR") {
        need(1);
        return value_text(arg(0));
    }
    if (f == u"UPPERCASE") {
        need(1);
        return value_text(arg(0)).toUpper();
    }
    if (f == u"LOWERCASE") {
        need(1);
        return value_text(arg(0)).toLower();
    }
    if (f == u"TRIM") {
        need(1);
        return value_text(arg(0)).trimmed();
    }
    if (f == u"LENGTH") {
        need(1);
        return qint64(value_text(arg(0)).size());
    }
    if (f == u"COPY") {
        need(3);
        const QString s = value_text(arg(0));
        // Positions count from 1: COPY('abcdef', 2, 3) is "bcd". A start below 1 is raised to 1
        // without shortening the count, a negative count gives empty text, and the cap at the
        // text's length keeps the later cast to int in range.
        const qint64 start = std::max<qint64>(1, qint64(value_to_double(arg(1))));
        const qint64 count = std::max<qint64>(0, qint64(value_to_double(arg(2))));
        if (start > s.size())
            return QString();
        return s.mid(int(start - 1), int(std::min<qint64>(count, s.size())));
    }
    // Filled on first use and shared by the two hooks, so the arguments are not evaluated a second
    // time for OnUserFunction. If a library answers and no script hook was asked, they are not
    // evaluated here at all.
    QVariantList values;
    const auto evaluated = [&]() -> const QVariantList& {
        if (values.isEmpty())
            for (int i = 0; i < int(n.args.size()); ++i)
                values << eval(*n.args[i]);
        return values;
    };
    if (m_inScript && report && report->OnScriptGetValue) {
        QVariant value;
        bool done = false;
        report->OnScriptGetValue(view, n.parts[0], value, evaluated(), done);
        if (done)
            return value;
    }
    // The first library that lists the name gives the final answer, even an invalid value. It gets
    // the argument texts unevaluated and decides itself what to compute.
    for (TRMCustomFunctionLibrary* lib : function_libraries()) {
        const int index = lib->indexOf(n.parts[0]);
        if (index < 0)
            continue;
        FunctionCall call{*this, report, view, n.argTexts};
        return lib->run_function(index, call);
    }
    if (report && report->OnUserFunction) {
        QVariant value;
        if (report->OnUserFunction(n.parts[0], evaluated(), value))
            return value;
    }
    throw ReportError(QStringLiteral("未知的函数: %1").arg(n.parts[0]));
}

// The flag opens the script hooks in evalName() and evalCall(). Its former value is restored, also
// on an error, so a script started from within another does not switch the hooks off for the outer
// one. Compilation comes first and leaves the flag untouched if it fails.
void ExprParser::runScript(const QString& text)
{
    const CompiledScript& s = script(text);
    const bool was = m_inScript;
    m_inScript = true;
    try {
        for (const auto& st : s.statements)
            runStatement(*st);
    } catch (...) {
        m_inScript = was;
        throw;
    }
    m_inScript = was;
}

namespace {

// Memos and 2D barcodes store lines, so the text is split at line feeds; a 1D barcode takes it
// whole. Other kinds of view, and a null one, ignore the assignment.
void set_view_text(ReportView* v, const QString& text)
{
    if (!v)
        return;
    switch (v->kind()) {
    case ViewKind::Memo:
        static_cast<MemoView*>(v)->memo = text.split(u'\n');
        break;
    case ViewKind::BarCode:
        static_cast<BarCodeView*>(v)->memo = text;
        break;
    case ViewKind::BarCode2D:
        static_cast<TRM2DBarCodeView*>(v)->memo = text.split(u'\n');
        break;
    default:
        break;
    }
}

bool is_text_word(const QString& w)
{
    return w.compare(u"Text", Qt::CaseInsensitive) == 0 || w.compare(u"Memo", Qt::CaseInsensitive) == 0;
}

} // namespace

void ExprParser::runStatement(const ScriptStmt& s)
{
    switch (s.kind) {
    case ScriptStmt::Block:
        for (const auto& st : s.thenPart)
            runStatement(*st);
        return;
    case ScriptStmt::If:
        for (const auto& st : truth(eval(*s.expr)) ? s.thenPart : s.elsePart)
            runStatement(*st);
        return;
    case ScriptStmt::Eval:
        // The result is dropped; such a statement is run for what its function calls do.
        eval(*s.expr);
        return;
    case ScriptStmt::Assign:
        break;
    }
    const QVariant value = eval(*s.expr);
    QStringList t = s.target;
    ReportView* target = view;
    // In "Memo1.Visible := 0" a view named Memo1 becomes the target and only "Visible" remains in
    // t. An undotted "Visible" acts on the view being evaluated. When the first part names no
    // view, t stays whole.
    if (t.size() >= 2 && report)
        if (ReportView* named = report->design().findView(t[0])) {
            target = named;
            t.removeFirst();
        }
    // "Memo.Text" and "Memo" name the same thing.
    if (t.size() == 2 && is_text_word(t[0]) && is_text_word(t[1]))
        t.removeLast();
    if (t.size() == 1 && target) {
        if (is_text_word(t[0])) {
            set_view_text(target, value_text(value));
            return;
        }
        if (t[0].compare(u"Visible", Qt::CaseInsensitive) == 0) {
            target->visible = truth(value);
            return;
        }
    }
    // What is no view property becomes a global variable under the full name as written, not the
    // shortened t: "Memo1.Foo := 3" sets "Memo1.Foo", the same joined form evalName() looks up.
    RMVariables().setValue(s.target.join(u'.'), value);
}

// Appends the outermost totals in written order without clearing out. The pointers are borrowed
// from the tree, so the caller must keep node alive while using them.
void ExprParser::collectAggregates(const NodePtr& node, std::vector<const ExprNode*>& out)
{
    if (!node)
        return;
    if (node->kind == ExprNode::Call && is_aggregate(node->upperName)) {
        out.push_back(node.get());
        return; // no totals inside totals
    }
    for (const NodePtr& a : node->args)
        collectAggregates(a, out);
}

QString ExprParser::aggregateName(const ExprNode& node)
{
    return node.upperName;
}

// Null when the total was written without arguments, as in COUNT(), so callers must test before
// evaluating it.
const ExprNode* ExprParser::aggregateArgument(const ExprNode& node)
{
    return node.args.empty() ? nullptr : node.args[0].get();
}

// The second argument is returned as source text and not evaluated: SUM(x, Band1) gives "Band1".
// Quotes, if written, stay in the result, and a total with one argument gives an empty text.
QString ExprParser::aggregateBand(const ExprNode& node)
{
    return node.argTexts.size() >= 2 ? node.argTexts[1] : QString();
}

} // namespace rv::report
