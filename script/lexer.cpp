// The lexer: string/comment, sign-digit and operator pre-scans, then the
// tokenizer that cuts words, classifies them and hangs every parenthesized
// group below the token that owns it.

#include "platform/sys/process.h"
#include "script/internal.h"

#include <QSet>


#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace rvs {

namespace {

const QString keyword_list = QStringLiteral(
    ",use,var,declare,exists,begin,end,if,then,else,while,do,select,update,delete,insert,values,create,drop,"
    "turncate,alter,set,case,exec,open,fetch,close,deallocate,print,of,when,continue,break,return,for,"
    "constraint,go,add,primary,goto,");
const QString datepart_list = QStringLiteral(
    ",month,day,year,week,quarter,dayofyear,weekday,hour,minute,second,millisecond,yy,yyyy,q,qq,d,dd,dy,ww,wk,"
    "w,hh,mi,n,s,ss,mi,ms,m,dw,");
const QString type_list = QStringLiteral(
    ",float,numeric,int,integer,money,date,array,char,boolean,bit,datetime,smalldatetime,varchar,nchar,"
    "nvarchar,");

// An operator the pre-scan looks for. The code doubles as the kind of the token made from it, and
// word marks spellings that count as operators only between blanks, brackets or the ends of the
// text.
struct OpDef {
    int code;
    const char* text;
    bool word;
};
// Order matters: prescan_ops takes the entries from first to last, and the first to claim a
// character keeps it. In "a >= b" the entry ">=" covers both characters, so the later "=" and ">"
// find them taken; listed after them, it would never match.
const OpDef op_table[] = {{0, "*", false},     {1, "/", false},    {2, "+", false},     {3, "-", false},
                          {5, ">=", false},    {6, "<=", false},   {7, "<>", false},    {8, "=", false},
                          {9, ">", false},     {10, "<", false},   {11, ":", false},    {15, "like", true},
                          {16, "in", true},    {18, "between", false}, {19, "not", true}, {20, "and", true},
                          {21, "or", true},    {22, ":=", false},  {29, ",", false},    {30, ";", false}};

// Columns count a character outside ASCII as two cells, so a wide character at column 2 puts the
// next one at column 4.
int char_width(QChar c) { return c.unicode() < 0x80 ? 1 : 2; }

// The items of a list as held (",a,b,"), for a lookup without building a
// text per word.
QSet<QString> list_items(const QString& list)
{
    QSet<QString> items;
    for (const QString& w : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        items.insert(w);
    return items;
}

// A word with a comma on each side occurs in the list (a word never holds a
// comma: the comma is an operator).
bool in_list(const QSet<QString>& items, const QString& w) { return !w.isEmpty() && items.contains(w); }

} // namespace

QString lower_ascii(const QString& s)
{
    // shares the text when there is nothing to change
    const QChar* d = s.constData();
    qsizetype i = 0;
    while (i < s.size() && !(d[i] >= 'A' && d[i] <= 'Z'))
        ++i;
    if (i == s.size())
        return s;
    QString r = s;
    // data() detaches r from the shared buffer, so s keeps its capitals. The loop goes on from i,
    // the first capital found, and the length never changes.
    QChar* w = r.data();
    for (; i < r.size(); ++i)
        if (w[i] >= 'A' && w[i] <= 'Z')
            w[i] = QChar(w[i].unicode() + 32);
    return r;
}

bool is_keyword(const QString& w)
{
    static const QSet<QString> items = list_items(keyword_list);
    return in_list(items, w);
}
bool is_builtin_word(const QString& w)
{
    static const QSet<QString> dateparts = list_items(datepart_list);
    return in_list(dateparts, w) || is_type_word(w);
}
bool is_type_word(const QString& w)
{
    static const QSet<QString> types = list_items(type_list);
    return in_list(types, w);
}
// Tells tokenize whether a plus or minus behind this kind is a sign. The comma (29) counts, so the
// minus in "f(1, -2)" is one; the colon (11) and the semicolon (30) do not.
bool is_operator_kind(int kind) { return (kind >= 0 && kind <= 10) || (kind >= 12 && kind <= 22) || kind == 29; }

// The tokenizer takes an operator's length from this text, so it must agree with the spelling in
// op_table; a different length would make tokenize skip too much or too little. An unlisted code
// gives a null text.
QString op_text(int code)
{
    switch (code) {
    case 0: return QStringLiteral("*");
    case 1: return QStringLiteral("/");
    case 2: return QStringLiteral("+");
    case 3: return QStringLiteral("-");
    case 4: return QStringLiteral("||");
    case 5: return QStringLiteral(">=");
    case 6: return QStringLiteral("<=");
    case 7: return QStringLiteral("<>");
    case 8: return QStringLiteral("=");
    case 9: return QStringLiteral(">");
    case 10: return QStringLiteral("<");
    case 11: return QStringLiteral(":");
    case 15: return QStringLiteral("like");
    case 16: return QStringLiteral("in");
    case 18: return QStringLiteral("between");
    case 19: return QStringLiteral("not");
    case 20: return QStringLiteral("and");
    case 21: return QStringLiteral("or");
    case 22: return QStringLiteral(":=");
    case 29: return QStringLiteral(",");
    case 30: return QStringLiteral(";");
    default: return QString();
    }
}

// Converts the token's text on every call. Tokens that are neither integer nor float give 0, so a
// caller that must tell them from a real zero has to look at data_type.
long double Tstatement_rec::number() const
{
    if (data_type != dt_integer && data_type != dt_float)
        return 0;
    const std::string s = str_value.toStdString();
    return strtold(s.c_str(), nullptr);
}

QString token_pos_text(const Tstatement_rec* t)
{
    if (!t)
        return QString();
    return QStringLiteral("第%1行%2栏").arg(t->line).arg(t->col);
}

QString node_pos_text(const Tmdl_rec* n)
{
    if (!n)
        return QString();
    return QStringLiteral("第%1行").arg(n->line);
}

// Links n into both token chains right after t.
static void link_after(Tstatement_rec* t, Tstatement_rec* n)
{
    // n must be a fresh record: its links are overwritten without telling any former neighbours.
    // The next2/prev2 chain is mended from its own neighbours, not from those of next/prev, so the
    // two may differ.
    n->next = t->next;
    if (t->next)
        t->next->prev = n;
    t->next = n;
    n->prev = t;
    n->next2 = t->next2;
    if (t->next2)
        t->next2->prev2 = n;
    t->next2 = n;
    n->prev2 = t;
}

// Makes an empty token, linked behind prev when there is one. A null prev is allowed only with
// may_start, for the head of a chain: the sentinel, or the first token of a bracketed group. The
// position copied from prev is provisional until the token gets its text, and k_none tells
// classify that the kind is still open.
Tstatement_rec* new_token(Tuser_fun* obj, Tstatement_rec* prev, bool may_start)
{
    if (!prev && !may_start)
        fail(QStringLiteral("传入的参数不能为空,借误代号:000022"));
    Tstatement_rec* t = obj->pool_stt.alloc();
    t->kind = k_none;
    t->data_type = dt_var;
    t->is_null = 0;
    if (prev) {
        link_after(prev, t);
        t->line = prev->line;
        t->col = prev->col;
    }
    return t;
}

// The kind depends on the side of the insertion. Behind a token, everything except ";" becomes a
// keyword, whatever the word; in front of one, ":=" becomes an assignment, a listed keyword a
// keyword, and the rest an identifier.
static void set_inserted_kind(Tstatement_rec* n, const QString& text, bool before)
{
    n->str_value = text;
    n->data_type = dt_char;
    n->is_null = 0;
    if (text == ";")
        n->kind = k_semi;
    else if (before && text == ":=")
        n->kind = k_assign;
    else if (!before || is_keyword(text))
        n->kind = k_keyword;
    else
        n->kind = k_ident;
}

Tstatement_rec* insert_token_before(Tuser_fun* obj, Tstatement_rec* t, const QString& text, bool synthetic)
{
    Tstatement_rec* n = obj->pool_stt.alloc();
    set_inserted_kind(n, text, true);
    n->synthetic = synthetic ? 1 : 0;
    // The new token reports the position of the token it follows; at the head of a chain, where
    // nothing precedes it, it takes the position of t.
    Tstatement_rec* before = t->prev ? t->prev : t->prev2;
    n->line = before ? before->line : t->line;
    n->col = before ? before->col : t->col;
    n->prev = t->prev;
    if (t->prev)
        t->prev->next = n;
    n->next = t;
    t->prev = n;
    n->prev2 = t->prev2;
    if (t->prev2)
        t->prev2->next2 = n;
    n->next2 = t;
    t->prev2 = n;
    // Only the head of a group carries the parent link. The new token is the head now, so it takes
    // the link over and the owner's child moves to it; otherwise the owner would still start at t
    // and miss n.
    if (t->parent) {
        n->parent = t->parent;
        t->parent->child = n;
        t->parent = nullptr;
    }
    return n;
}

// The head of a chain stays the same when a token goes in behind another, so unlike
// insert_token_before this has no parent link to move.
Tstatement_rec* insert_token_after(Tuser_fun* obj, Tstatement_rec* t, const QString& text, bool synthetic)
{
    Tstatement_rec* n = obj->pool_stt.alloc();
    set_inserted_kind(n, text, false);
    n->synthetic = synthetic ? 1 : 0;
    n->line = t->line;
    n->col = t->col;
    link_after(t, n);
    return n;
}

Tstatement_rec* remove_token(Tuser_fun* obj, Tstatement_rec* t)
{
    (void)obj;
    // The head of a group is refused, since its owner's child would go on pointing at the removed
    // token. drop_token handles that case.
    if (t->parent)
        fail(QStringLiteral("解释错误,错误代号:000023"));
    // Read before the links are cleared below, so that a caller can go on from the successor.
    Tstatement_rec* nx = t->next;
    if (t->prev)
        t->prev->next = t->next;
    if (t->next)
        t->next->prev = t->prev;
    if (t->prev2)
        t->prev2->next2 = t->next2;
    if (t->next2)
        t->next2->prev2 = t->prev2;
    t->prev = t->next = t->prev2 = t->next2 = nullptr;
    return nx; // the record stays in the token pool until the compilation ends
}

// Unlinks a token that may head a group (its successor takes over the role).
static void drop_token(Tstatement_rec* t)
{
    // For a head, the successor becomes the owner's child. If there is none the child becomes
    // null, which is how "f()" ends up as a call with no argument tokens.
    if (t->parent) {
        Tstatement_rec* owner = t->parent;
        owner->child = t->next;
        if (t->next) {
            t->next->parent = owner;
            // A head must have no predecessor: tokenize finds the owner of a group by walking prev
            // until it is null and then reading parent.
            t->next->prev = nullptr;
            t->next->prev2 = nullptr;
        }
        t->parent = nullptr;
        t->next = t->next2 = nullptr;
        return;
    }
    if (t->prev)
        t->prev->next = t->next;
    if (t->next)
        t->next->prev = t->prev;
    if (t->prev2)
        t->prev2->next2 = t->next2;
    if (t->next2)
        t->next2->prev2 = t->prev2;
    t->prev = t->next = t->prev2 = t->next2 = nullptr;
}

namespace {

struct OprHere {
    int op;
    int len;
};

// Working state of one run, whose steps build on each other: build_positions lays out the columns
// that prescan_strings copies, prescan_strings fills the spans that the sign and operator scans
// skip, and tokenize reads all the tables. They are indexed by 1-based position, so one computed
// for a different text would point at the wrong characters.
struct Lexer {
    Tuser_fun* obj;
    QString text;                 // lower-case lines, each followed by CR LF
    // By absolute position (1-based), a few bytes a character: the column,
    // and whether an operator (its code + 1) or a sign-digit pair starts there
    // or an operator covers it. Lines and spans are found by their starts.
    std::vector<int> line_start; // position of each line's first character
    std::unique_ptr<std::int32_t[]> col_of;
    std::vector<std::uint8_t> opr_code_at;
    std::vector<std::uint8_t> flags;
    std::vector<Tstr_rec*> spans; // closed spans, in order of position
    enum : std::uint8_t { f_covered = 1, f_sign = 2 };

    // A position outside the text gives a null character, so callers can look one place ahead or
    // behind without a range check.
    QChar at(int p) const { return (p >= 1 && p <= text.size()) ? text[p - 1] : QChar(); }

    int line_of(int p) const
    {
        return int(std::upper_bound(line_start.begin(), line_start.end(), p) - line_start.begin());
    }

    Tstr_rec* span_at(int p) const
    {
        // Spans are sorted and do not overlap, so only the last one starting at or before p can
        // hold it. Both ends of a span belong to it.
        auto it = std::upper_bound(spans.begin(), spans.end(), p,
                                   [](int pos, const Tstr_rec* s) { return pos < s->start_pos; });
        if (it == spans.begin())
            return nullptr;
        Tstr_rec* s = *(it - 1);
        return p <= s->end_pos ? s : nullptr;
    }

    // The text with every line ended by CR LF, as the tokenizer reads it,
    // and the length of each line without its end.
    static QString joined(const QStringList& lines, std::vector<int>& lengths)
    {
        QString t;
        qsizetype n = 0;
        for (const QString& l : lines)
            n += l.size() + 2;
        t.reserve(n);
        lengths.clear();
        lengths.reserve(std::size_t(lines.size()));
        for (const QString& l : lines) {
            t += l;
            t += QStringLiteral("\r\n");
            lengths.push_back(int(l.size()));
        }
        return t;
    }

    // The same from a source text, its lines ended by CR LF, LF or CR.
    static QString joined(const QString& source, std::vector<int>& lengths)
    {
        const QChar* d = source.constData();
        const qsizetype n = source.size();
        qsizetype ends = 1;
        for (qsizetype i = 0; i < n; ++i)
            if (d[i].unicode() == u'\n' || (d[i].unicode() == u'\r' && (i + 1 == n || d[i + 1].unicode() != u'\n')))
                ++ends;
        QString t;
        // Room for the worst case: each lone CR or LF grows by one character and the last line
        // gains two. For "a", LF, "b" that is 3 + 2 + 1 = 6, the exact length of the result.
        t.reserve(n + ends + 1);
        lengths.clear();
        lengths.reserve(std::size_t(ends));
        qsizetype start = 0;
        auto line = [&](qsizetype end) {
            t.append(QStringView(d + start, end - start));
            t += QStringLiteral("\r\n");
            lengths.push_back(int(end - start));
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = d[i].unicode();
            if (c != u'\n' && c != u'\r')
                continue;
            line(i);
            // Steps over the LF of a CR LF pair, which would otherwise count as one more, empty
            // line.
            if (c == u'\r' && i + 1 < n && d[i + 1].unicode() == u'\n')
                ++i;
            start = i + 1;
        }
        // What follows the last line end is a line as well, even when empty: "a" and an LF give
        // the lengths 1 and 0.
        line(n);
        return t;
    }

    // Line starts and columns of text, whose lines have the given lengths.
    void build_positions(const std::vector<int>& lengths)
    {
        // The lengths must describe text as it stands, with two characters added per line;
        // otherwise p would run out of step with the text and past the arrays.
        int n = int(text.size());
        // every place of the text is set below: no pass that zeroes it first
        col_of.reset(new std::int32_t[std::size_t(n) + 2]);
        col_of[0] = 0;
        col_of[std::size_t(n) + 1] = 0;
        line_start.assign(lengths.size(), 0);
        const QChar* d = text.constData();
        int p = 1;
        for (std::size_t li = 0; li < lengths.size(); ++li) {
            line_start[li] = p;
            int col = 1;
            for (int j = 0; j < lengths[li]; ++j) {
                col_of[p] = col;
                col += char_width(d[p - 1]);
                ++p;
            }
            // CR and LF get columns of their own behind the line. A line of one ASCII, one wide
            // and one ASCII character has columns 1, 2 and 4, then 5 for CR and 6 for LF.
            col_of[p] = col;
            col_of[p + 1] = col + 1;
            p += 2;
        }
        // Two spare slots let the tables be indexed by 1-based position directly, with places 0
        // and n + 1 still inside them.
        opr_code_at.assign(n + 2, 0);
        flags.assign(n + 2, 0);
    }

    // Finds literals (kind 3) and comments (kind 4) line by line, carrying an open one over to the
    // next line. It runs before the text is lowered, so literals keep their capitals. Inside a
    // comment quotes mean nothing, and inside a literal comment marks mean nothing.
    void prescan_strings(const std::vector<int>& lengths)
    {
        Tstr_rec* head = nullptr;
        Tstr_rec* last = nullptr;
        auto add = [&](int kind) {
            Tstr_rec* s = obj->pool_str.alloc();
            s->kind = std::uint8_t(kind);
            if (last) {
                last->next = s;
                s->prev = last;
            } else {
                head = s;
            }
            last = s;
            return s;
        };
        Tstr_rec* open_lit = nullptr;
        Tstr_rec* open_cmt = nullptr;
        // The 0-based offset of the current line in text. Index j in the line is therefore
        // position base + j + 1.
        int base = 0;
        for (int li = 0; li < int(lengths.size()); ++li) {
            const QStringView l = QStringView(text).mid(base, lengths[std::size_t(li)]);
            int n = int(l.size());
            // columns laid out by build_positions on these same lines
            auto col_at = [&](int j) { return col_of[base + j + 1]; };
            int j = 0;
            while (j < n) {
                QChar c = l[j];
                if (open_cmt) {
                    if (c == '*' && j + 1 < n && l[j + 1] == '/') {
                        open_cmt->end_line = li + 1;
                        // Position of the closing slash, the last character that belongs to the
                        // comment. With base 0 and the star at index 5, the slash is at position
                        // 7.
                        open_cmt->end_pos = base + j + 2;
                        open_cmt->end_col = col_at(j + 1);
                        open_cmt = nullptr;
                        j += 2;
                        continue;
                    }
                    open_cmt->text += c;
                    ++j;
                    continue;
                }
                if (open_lit) {
                    if (c == '\'') {
                        // A doubled quote stands for one quote in the value, so 'it''s' gives
                        // it's. Both must be on the same line: a quote at the end of a line closes
                        // the literal whatever the next line starts with.
                        if (j + 1 < n && l[j + 1] == '\'') {
                            open_lit->text += '\'';
                            j += 2;
                            continue;
                        }
                        open_lit->end_line = li + 1;
                        open_lit->end_pos = base + j + 1;
                        open_lit->end_col = col_at(j);
                        open_lit = nullptr;
                        ++j;
                        continue;
                    }
                    open_lit->text += c;
                    ++j;
                    continue;
                }
                if (c == '\'') {
                    open_lit = add(3);
                    open_lit->start_line = li + 1;
                    open_lit->start_pos = base + j + 1;
                    open_lit->start_col = col_at(j);
                    ++j;
                    continue;
                }
                if ((c == '/' || c == '-') && j + 1 < n && l[j + 1] == c) {
                    Tstr_rec* s = add(4);
                    s->start_line = s->end_line = li + 1;
                    s->start_pos = base + j + 1;
                    s->start_col = col_at(j);
                    s->text = l.mid(j + 2).toString();
                    // The span takes in the CR LF, so the tokenizer goes on at the first character
                    // of the next line. The marker may be // or --, so in "a--b" everything from
                    // the first minus is comment.
                    s->end_pos = base + n + 2;
                    s->end_col = col_at(n) + 1;
                    j = n;
                    continue;
                }
                if (c == '/' && j + 1 < n && l[j + 1] == '*') {
                    open_cmt = add(4);
                    open_cmt->start_line = li + 1;
                    open_cmt->start_pos = base + j + 1;
                    open_cmt->start_col = col_at(j);
                    j += 2;
                    continue;
                }
                ++j;
            }
            // A literal running on to the next line takes the line break into its value, but not
            // while it holds only blanks: a quote at the end of a line with abc' below it gives
            // abc, while 'a over b' gives a, CR LF, b.
            if (open_lit && !open_lit->text.trimmed().isEmpty())
                open_lit->text += QStringLiteral("\r\n");
            base += n + 2;
        }
        obj->str_list = head;
        if (open_lit)
            fail(QStringLiteral("字符引号不对称,行:%1列:%2").arg(open_lit->start_line).arg(open_lit->start_col));
        // A comment left open has had no end position set, so it gets no span. tokenize then meets
        // its opening mark as ordinary text and fails there.
        for (Tstr_rec* s = head; s; s = s->next)
            if (s->end_pos > 0)
                spans.push_back(s);
    }

    void prescan_signs()
    {
        Tnum_rec* last = nullptr;
        int n = int(text.size());
        for (int p = 1; p < n; ++p) {
            QChar c = at(p);
            // Marks a plus or minus with a digit right behind it; whether it is a sign or an
            // operation is left to tokenize, which knows the token before it. The test for ASCII
            // is needed because isDigit also accepts the digits of other scripts.
            if ((c == '+' || c == '-') && at(p + 1).isDigit() && at(p + 1).unicode() < 128 && !span_at(p)) {
                Tnum_rec* r = obj->pool_num.alloc();
                r->pos = p;
                r->len = 2;
                // Sign and digit packed in one number: 0 to 9 for a plus, 10 to 19 for a minus, so
                // "-7" gives 17.
                r->index = std::uint8_t((c == '+' ? 0 : 10) + (at(p + 1).unicode() - '0'));
                if (last)
                    last->next = r;
                else
                    obj->num_list = r;
                last = r;
                flags[p] |= f_sign;
            }
        }
    }

    // What may stand next to a word operator: the end of the text (a null character), a blank or
    // control character, or a bracket. So "not(" holds the operator, while the "in" of "inner"
    // does not.
    static bool boundary(QChar c) { return c.isNull() || c.unicode() <= 32 || c == '(' || c == ')'; }

    void prescan_ops()
    {
        Topr_rec* last = nullptr;
        for (const OpDef& d : op_table) {
            QString op = QString::fromLatin1(d.text);
            int len = int(op.size());
            int i = 0;
            while ((i = int(text.indexOf(op, i))) >= 0) {
                int p = i + 1;
                if (Tstr_rec* s = span_at(p)) {
                    // end_pos is the 1-based position of the span's last character, which is also
                    // the 0-based index of the character behind it, so the search goes on just
                    // outside the span.
                    i = s->end_pos;
                    continue;
                }
                bool clash = false;
                for (int k = 0; k < len; ++k)
                    if (flags[p + k] & f_covered)
                        clash = true;
                if (clash) {
                    i = i + 1;
                    continue;
                }
                if (d.word && (!boundary(at(p - 1)) || !boundary(at(p + len)))) {
                    i += len;
                    continue;
                }
                Topr_rec* r = obj->pool_opr.alloc();
                r->pos = p;
                r->len = len;
                r->op = std::uint8_t(d.code);
                if (last)
                    last->next = r;
                else
                    obj->opr_list = r;
                last = r;
                // Stored plus one, because 0 means that no operator starts here and "*" has the
                // code 0.
                opr_code_at[p] = std::uint8_t(d.code + 1);
                for (int k = 0; k < len; ++k)
                    flags[p + k] |= f_covered;
                i += len;
            }
        }
    }

    void classify(Tstatement_rec* t);
    void tokenize();
};

// Gives a finished word its kind and data type; a token that already has a kind is left alone. The
// order of the tests sets precedence: constants, "is", numbers, keywords, type and date-part
// words, and last the lookup for a callable object. The call relies on the position being set, as
// messages and the inserted "exec" use it.
void Lexer::classify(Tstatement_rec* t)
{
    if (t->kind != k_none)
        return;
    t->is_null = 0;
    const QString& w = t->str_value;
    Tfun_rec* entry = obj->entry;
    if (w == "true" || w == "false") {
        t->kind = k_const;
        t->data_type = dt_bool;
        t->bool_value = w == "true" ? 1 : 0;
        return;
    }
    if (w == "null") {
        t->kind = k_const;
        t->data_type = dt_null;
        t->is_null = 1;
        return;
    }
    if (w == "is") {
        t->kind = k_is;
    } else if (!w.isEmpty() && (w[0] == '+' || w[0] == '-' || (w[0] >= '0' && w[0] <= '9'))) {
        t->kind = k_const;
        // A point or an e makes the number a float: "-12" is an integer, "1e5" and "1.0" are
        // floats. The sign belongs to the word when tokenize started the word with it.
        bool is_float = w.contains('.') || w.contains('e');
        t->data_type = is_float ? dt_float : dt_integer;
        // The token keeps the text; number() reads its value from it.
        bool ok = false;
        if (text_is_number(w) || is_float) {
            std::string s = w.toStdString();
            char* end = nullptr;
            strtold(s.c_str(), &end);
            // The conversion must use up the whole text. "1.2.3" stops at the second point and is
            // refused with its position.
            ok = end && *end == 0 && !s.empty();
            if (!is_float && ok)
                ok = text_is_number(w);
        }
        if (!ok)
            fail(QStringLiteral("'%1'不是有效的数字\r\n").arg(w) + token_pos_text(t));
        return;
    } else if (is_keyword(w)) {
        t->kind = k_keyword;
        // A print becomes a procedure call: "print x" turns into "exec print x". The token needs a
        // predecessor to hang the "exec" on, so a print at the head of a bracketed group stays a
        // plain keyword.
        if (w == "print" && t->prev) {
            // the inserted "exec" stands where the print stands, so the statement's
            // line is the print's own
            Tstatement_rec* ex = insert_token_after(obj, t->prev, QStringLiteral("exec"), true);
            ex->line = t->line;
            ex->col = t->col;
            t->kind = k_proc;
        }
    } else if (is_builtin_word(w)) {
        t->kind = k_builtin;
    } else {
        int ck = call_kind(entry ? entry->connection : nullptr, w);
        // An object that calls itself: its own kind comes from its header.
        if (ck != 0 && entry && !entry->name.isEmpty() && name_split(w).name == entry->name)
            ck = obj->object_kind == ok_function ? 1 : 2;
        t->kind = ck == 2 ? k_proc : k_ident;
    }
    t->data_type = dt_char;
    // An "as" in front of a type or date-part word gets the kind of a comma, so "x as int" reads
    // like "x, int". Its text stays "as", and a literal 'as' is not touched.
    if (t->kind == k_builtin && t->prev && t->prev->str_value == "as" && t->prev->kind != k_const)
        t->prev->kind = k_comma;
    // In run modes 1 and 2 a name behind a colon is a bind variable. Colon and name merge into one
    // identifier, ":dept" for example, and a varchar parameter named dept is added unless one
    // exists, so a second ":dept" shares the first one's parameter.
    if (entry && (entry->run_mode == 1 || entry->run_mode == 2) && (t->kind == k_ident || t->kind == k_builtin) &&
        t->prev && t->prev->kind == k_colon) {
        t->kind = k_ident;
        QString bind = QStringLiteral(":") + w;
        if (!find_var(w, obj->params, false)) {
            Tvar_rec* v = new_var(obj, obj->params, true);
            v->data_type = dt_varchar;
            v->name = w;
            v->bind_name = bind;
            obj->params = v;
        }
        Tstatement_rec* colon = t->prev;
        // The colon may head a group, as in "(:a)". remove_token refuses heads, so the name is
        // made the owner's first token by hand.
        if (colon->parent) {
            Tstatement_rec* owner = colon->parent;
            colon->parent = nullptr;
            owner->child = t;
            t->parent = owner;
            t->prev = nullptr;
            t->prev2 = nullptr;
            colon->next = colon->next2 = nullptr;
        } else {
            remove_token(obj, colon);
        }
        // Done last because w refers to this same text; changed earlier, the parameter would be
        // looked up and named with the colon.
        t->str_value = bind;
    }
}

// Cuts the text into tokens in one pass. cur is the empty token at the end of the current chain,
// waiting for the next word, literal or operator; once filled, a new empty one is linked behind
// it. The sentinel stays in front as obj->tokens, so the first real token always has a
// predecessor.
void Lexer::tokenize()
{
    Tstatement_rec* sentinel = new_token(obj, nullptr, true);
    obj->tokens = sentinel;
    Tstatement_rec* cur = new_token(obj, sentinel, false);
    QString word;
    int word_line = 0, word_col = 0;
    int depth = 0;
    int n = int(text.size());

    // Every occurrence of a word shares one text.
    QSet<QString> words;
    // Closes the pending word and tells whether there was one. With make_new false, cur stays on
    // the finished token, which both brackets need. With as_label, for a word directly followed by
    // a colon, the word becomes a label and is not classified.
    auto flush = [&](bool make_new, bool as_label) {
        if (word.isEmpty())
            return false;
        auto known = words.constFind(word);
        if (known == words.cend())
            known = words.insert(QString(word.constData(), word.size())); // word's buffer stays its own
        cur->str_value = *known;
        cur->line = word_line;
        cur->col = word_col;
        word.resize(0); // keeps its buffer for the next word
        if (as_label) {
            cur->kind = k_label;
            cur->data_type = dt_char;
            cur->is_null = 0;
        } else {
            classify(cur);
        }
        if (make_new)
            cur = new_token(obj, cur, false);
        return true;
    };
    // A plus or minus is a sign, not an operation, when nothing stands before it in its chain or
    // an operator does: the minus is a sign in "a = -b" and in "(-b)", but not in "a - b".
    auto prev_is_operand_start = [&](Tstatement_rec* prev) {
        return !prev || prev == sentinel || is_operator_kind(prev->kind);
    };

    int p = 1;
    std::uint32_t steps = 0;
    while (p <= n) {
        // Once every 65,536 turns of the loop, so that a long text keeps the window painted and
        // can be stopped, at hardly any cost per character.
        if ((++steps & 0xFFFF) == 0)
            compile_poll();
        QChar c = at(p);
        if (Tstr_rec* s = span_at(p)) {
            if (s->kind == 3) {
                // The one word allowed to touch an opening quote is n, the prefix in N'abc', and
                // it is dropped. Any other word there is a syntax error.
                if (!word.isEmpty() && word != "n")
                    fail(QStringLiteral("语法错误,在第%1行,第%2栏:%3").arg(s->start_line).arg(s->start_col).arg(word));
                word.resize(0);
                cur->str_value = s->text;
                cur->kind = k_const;
                cur->data_type = dt_char;
                cur->is_null = 0;
                cur->line = s->start_line;
                cur->col = s->start_col;
                cur = new_token(obj, cur, false);
                p = s->end_pos + 1;
                continue;
            }
            // A comment separates words as a blank does, so a comment between a and b leaves two
            // tokens.
            flush(true, false);
            p = s->end_pos + 1;
            continue;
        }
        if ((c == '/' && (at(p + 1) == '/' || at(p + 1) == '*')) || (c == '-' && at(p + 1) == '-'))
            fail(QStringLiteral("注释错误!"));
        if (opr_code_at[p]) {
            const OprHere here{opr_code_at[p] - 1, int(op_text(opr_code_at[p] - 1).size())};
            const OprHere* r = &here;
            if (!word.isEmpty()) {
                QChar w0 = word[0];
                bool numeric_word = w0 == '+' || w0 == '-' || (w0 >= '0' && w0 <= '9');
                // The sign of an exponent belongs to the number: in "1e-5" the word so far is "1e"
                // and the minus has a digit behind it, so it joins the word instead of becoming a
                // subtraction.
                if (numeric_word && word.endsWith('e') && (flags[p] & f_sign)) {
                    word += c;
                    word_col = col_of[p] + 1;
                    ++p;
                    continue;
                }
                flush(true, r->op == k_colon);
            } else {
                Tstatement_rec* prev = cur->prev;
                if (prev && prev != sentinel) {
                    // Pairs of words become one token by changing the kind of the earlier one: "is
                    // not" here, "not like" and "not in" below. cur stays empty and waits for what
                    // follows.
                    if (r->op == k_not && prev->kind == k_is) {
                        prev->kind = k_is_not;
                        prev->str_value = QStringLiteral("is not");
                        p += r->len;
                        continue;
                    }
                    if ((r->op == k_like || r->op == k_in) && prev->kind == k_not) {
                        prev->kind = r->op == k_like ? k_not_like : k_not_in;
                        prev->str_value = r->op == k_like ? QStringLiteral("not like") : QStringLiteral("not in");
                        p += r->len;
                        continue;
                    }
                }
                // A sign with its digit right behind it starts a signed number, so "-5" becomes a
                // single constant.
                if ((r->op == k_add || r->op == k_sub) && prev_is_operand_start(cur->prev) && (flags[p] & f_sign)) {
                    word.resize(0);
                    word += c;
                    word_line = line_of(p);
                    word_col = col_of[p] + 1;
                    ++p;
                    continue;
                }
            }
            int last = p + r->len - 1;
            // A sign in front of anything else becomes a multiplication: "a = -b" is read as "a =
            // -1 * b", and "+b" as "1 * b". The same happens to "- 5", where a blank parts the
            // sign from the digit.
            if ((r->op == k_add || r->op == k_sub) && prev_is_operand_start(cur->prev)) {
                cur->kind = k_const;
                cur->data_type = dt_integer;
                cur->is_null = 0;
                cur->str_value = r->op == k_add ? QStringLiteral("1") : QStringLiteral("-1");
                cur->line = line_of(last);
                cur->col = col_of[last];
                Tstatement_rec* star = new_token(obj, cur, false);
                star->kind = k_mul;
                star->data_type = dt_integer;
                star->str_value = QStringLiteral("*");
                star->synthetic = 1;
                cur = new_token(obj, star, false);
            } else {
                cur->kind = r->op;
                cur->data_type = dt_char;
                cur->is_null = 0;
                cur->str_value = op_text(r->op);
                cur->line = line_of(last);
                cur->col = col_of[last];
                cur = new_token(obj, cur, false);
            }
            p += r->len;
            continue;
        }
        if (c == '(') {
            ++depth;
            Tstatement_rec* owner = nullptr;
            if (!word.isEmpty()) {
                flush(false, false);
                Tstatement_rec* w = cur;
                // Decides who owns the group when a word touches the bracket. "exec(" owns it as a
                // procedure, another keyword gets a separate bracket token behind it to own the
                // group, and any other word owns it directly, an identifier becoming a function
                // call.
                if (w->str_value == "exec") {
                    w->kind = k_proc;
                    owner = w;
                } else if (w->kind == k_keyword) {
                    owner = new_token(obj, w, false);
                    owner->kind = k_lparen;
                    owner->data_type = dt_var;
                    owner->str_value = QStringLiteral("(");
                    owner->line = line_of(p);
                    owner->col = col_of[p];
                } else {
                    if (w->kind == k_ident)
                        w->kind = k_fun;
                    owner = w;
                }
            } else {
                Tstatement_rec* prev = cur->prev;
                if (prev && prev != sentinel && prev->str_value == "exec" && prev->kind == k_keyword)
                    prev->kind = k_proc;
                if (prev && prev != sentinel &&
                    (prev->kind == k_ident || prev->kind == k_fun || prev->kind == k_builtin || prev->kind == k_proc)) {
                    // An owner has one group at most, so the second bracket of "f(1)(2)" is an
                    // error.
                    if (prev->child || cur->parent)
                        fail(QStringLiteral("解析错误000020,在第%1行,第%2栏").arg(line_of(p)).arg(col_of[p]));
                    if (prev->kind == k_ident)
                        prev->kind = k_fun;
                    // With a blank before the bracket, as in "f (x)", an empty token already waits
                    // behind f. It goes, because f owns the group and the closing bracket makes a
                    // new one.
                    drop_token(cur);
                    owner = prev;
                } else {
                    cur->kind = k_lparen;
                    cur->data_type = dt_var;
                    cur->is_null = 0;
                    cur->str_value = QStringLiteral("(");
                    cur->line = line_of(p);
                    cur->col = col_of[p];
                    owner = cur;
                }
            }
            // The group is a chain of its own, with no predecessor; it is tied to the outer chain
            // only through child and parent.
            Tstatement_rec* first = new_token(obj, nullptr, true);
            first->line = line_of(p);
            first->col = col_of[p];
            owner->child = first;
            first->parent = owner;
            cur = first;
            ++p;
            continue;
        }
        if (c == ')') {
            --depth;
            bool had_word = flush(false, false);
            Tstatement_rec* f = cur;
            // No stack of open brackets is kept: the head of the current chain knows its owner. At
            // the outermost level the head is the sentinel, which has no parent, so a closing
            // bracket too many fails below.
            while (f->prev)
                f = f->prev;
            Tstatement_rec* owner = f->parent;
            if (!owner)
                fail(QStringLiteral("缺少左括号,在第%1行,第%2栏").arg(line_of(p)).arg(col_of[p]));
            // Without a pending word cur is still empty and must not remain as an argument: "f(a
            // )" keeps just a.
            if (!had_word)
                drop_token(cur);
            // Back to the outer level, right behind the token that owns the group just closed.
            cur = new_token(obj, owner, false);
            ++p;
            continue;
        }
        // A square bracket touching a word starts a new one, so "a[1]" gives "a" and "[1]". Behind
        // a point it belongs to the name, and "t.[x]" stays whole.
        if (c == '[' && !word.isEmpty() && at(p - 1) != '.') {
            flush(true, false);
            word.resize(0);
            word += c;
            word_line = line_of(p);
            word_col = col_of[p] + 1;
            ++p;
            continue;
        }
        if (c.unicode() <= 32) {
            flush(true, false);
        } else {
            if (word.isEmpty())
                word_line = line_of(p);
            word += c;
            // A word's column is the one just past its last character: abc starting at column 5
            // gets column 8. Its line is the one it starts on.
            word_col = col_of[p] + char_width(c);
        }
        ++p;
    }
    flush(true, false);
    // Only unclosed opening brackets can be left here, as a closing one too many has failed
    // already.
    if (depth != 0)
        fail(QStringLiteral("括号不对称!"));
    // The empty token still waiting at the end would otherwise reach the parser.
    drop_token(cur);
    // A text of nothing but blanks and comments leaves no tokens at all, the same result as an
    // empty source.
    if (!sentinel->next) {
        obj->tokens = nullptr;
        return;
    }
    Tfun_rec* entry = obj->entry;
    Tstatement_rec* first = sentinel->next;
    // In run mode 2 a text may start with the bare name of a procedure or of an existing function:
    // "myproc 1" is then read as "exec myproc 1".
    if (entry && entry->run_mode == 2 &&
        (first->kind == k_proc ||
         (first->kind == k_ident && fun_exists(first->str_value, entry->connection)))) {
        Tstatement_rec* ex = insert_token_after(obj, sentinel, QStringLiteral("exec"), true);
        ex->line = first->line;
        ex->col = first->col;
    }
}

} // namespace

void release_prescans(Tuser_fun* obj)
{
    // The list heads point into the pools cleared below, and so do the lexer's spans; this must
    // not run before tokenize is done.
    obj->str_list = nullptr;
    obj->opr_list = nullptr;
    obj->num_list = nullptr;
    obj->pool_str.clear();
    obj->pool_opr.clear();
    obj->pool_num.clear();
}

void lex_object(Tuser_fun* obj)
{
    obj->str_list = nullptr;
    obj->num_list = nullptr;
    obj->opr_list = nullptr;
    obj->tokens = nullptr;
    if (obj->source_text.isEmpty())
        return;
    try {
        Lexer lx;
        lx.obj = obj;
        // Lines given with the text are taken as they are. From the joined
        // text on they are not read again: they go before the tokens are
        // made.
        std::vector<int> lengths;
        lx.text = obj->source_lines.isEmpty() ? Lexer::joined(obj->source_text, lengths)
                                              : Lexer::joined(std::exchange(obj->source_lines, QStringList()), lengths);
        lx.build_positions(lengths);
        lx.prescan_strings(lengths);
        // Lowered, the text keeps its layout (only A-Z change), so positions
        // and spans stand.
        lx.text = lower_ascii(lx.text);
        lx.prescan_signs();
        lx.prescan_ops();
        lx.tokenize();
        // the pre-scans only served the tokenizer (a literal's text lives on
        // in its token)
        release_prescans(obj);
        // The lexer's tables of a long text were as large as the text many
        // times over: they go, and their pages back, before the tree is
        // built.
        if (lx.text.size() > (qsizetype(1) << 20)) {
            lx = Lexer{obj};
            rv::give_back_free_memory();
        }
    } catch (const ScriptError& e) {
        // Keeps the message on the object as well as passing the failure on to the caller.
        obj->error_text = e.text();
        throw;
    }
}

} // namespace rvs
