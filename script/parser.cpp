// Statement parser: turns the token list into the statement tree, inserting the
// tokens the language lets the writer leave out, and parses the headers of
// procedures and functions.

#include "script/internal.h"

namespace rvs {

namespace {

// Accepts null, so callers can test a next pointer directly. The kind is compared as well as the
// text, so a string constant 'end' does not pass for the keyword.
bool is_kw(const Tstatement_rec* t, const char* w)
{
    return t && t->kind == k_keyword && t->str_value == QLatin1String(w);
}

QString pos_lc(const Tstatement_rec* t) { return QStringLiteral("第%1行%2栏").arg(t ? t->line : 0).arg(t ? t->col : 0); }
QString pos_l(const Tstatement_rec* t) { return QStringLiteral("第%1行").arg(t ? t->line : 0); }

// The context numbers are set by the callers: 5 for select text, 6 for the other SQL commands and
// 7 for the arguments of exec. Outside SQL text, 2 is a plain statement, 3 a while condition, 4 an
// if condition and 8 a part of case.
bool sql_context(int c) { return c == 5 || c == 6 || c == 7; }

// Every nested construct (bracket, block, branch, case, sub-select) passes
// through parse_statement once, so its depth of calls is the nesting depth.
int parse_depth = 0;

struct ParseDepth {
    explicit ParseDepth(const Tstatement_rec* t)
    {
        // Checked before the increment because a constructor that throws gets no destructor call;
        // the count would otherwise stay one too high. The guards of the outer calls count back
        // down while the error unwinds, so the next parse starts from zero again.
        if (parse_depth >= max_nesting_depth)
            fail(nesting_error(t->line, t->col));
        ++parse_depth;
    }
    ~ParseDepth() { --parse_depth; }
    ParseDepth(const ParseDepth&) = delete;
    ParseDepth& operator=(const ParseDepth&) = delete;
};

// Leaves the position alone for a null token, which parse_when can pass when nothing follows its
// else.
void set_pos(Tmdl_rec* n, const Tstatement_rec* t)
{
    if (t) {
        n->line = t->line;
        n->col = t->col;
    }
}

// Sets the parent but links the node into no list. The caller must store it itself, as a
// condition, a part or a member of a block, or the tree does not reach it.
Tmdl_rec* new_child(Tuser_fun* obj, Tmdl_rec* parent, const Tstatement_rec* t)
{
    Tmdl_rec* n = new_mdl(obj, s_expr);
    n->parent = parent;
    set_pos(n, t);
    return n;
}

Tstatement_rec* scan_statement(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, bool nested, int context,
                               const QString& terminator);

// A statement nested in an expression of enclosing (select, exists, case),
// first among its nested ones.
Tmdl_rec* new_nested(Tuser_fun* obj, int kind, Tmdl_rec* enclosing, const Tstatement_rec* t)
{
    Tmdl_rec* n = new_mdl(obj, kind);
    set_pos(n, t);
    n->parent = enclosing;
    n->next = enclosing->child;
    enclosing->child = n;
    return n;
}

// token becomes a value standing for the nested statement n, and the
// statement chain goes on after last.
void stand_for(Tstatement_rec* token, Tmdl_rec* n, Tstatement_rec* last)
{
    token->kind = k_const;
    token->data_type = dt_var;
    token->set_stmt_node(n);
    // next2 and prev2 form a second chain that leaves out the nested tokens, while next still runs
    // through them. In "a + case when b then 1 end + 2" the case token becomes a value whose next2
    // is the second plus sign.
    token->next2 = last->next;
    if (last->next)
        last->next->prev2 = token;
}

// A statement part of node (then, else, loop body) from start up to ";", in
// a new child stored in slot; without an end, error and the place of
// error_at.
Tstatement_rec* parse_part(Tuser_fun* obj, Tmdl_rec* node, Tmdl_rec*& slot, Tstatement_rec* start,
                           const QString& error, const Tstatement_rec* error_at)
{
    Tmdl_rec* part = new_child(obj, node, start);
    slot = part;
    Tstatement_rec* r = parse_statement(obj, part, start, false, 2, QStringLiteral(";"));
    if (!r)
        fail(error + pos_lc(error_at));
    // The token returned is the last one of the part, so the caller finds what follows, such as an
    // else, directly at its next.
    part->end_token = r;
    return r;
}

Tstatement_rec* parse_select(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, bool nested);

// Copies the line from the node, so the node's position must be set before this call. The node is
// also entered in select_nodes, which gathers the selects of the object in the order in which
// their parsing ends.
Tsql_rec* sql_create(Tuser_fun* obj, Tmdl_rec* node, bool nested)
{
    Tsql_rec* s = obj->pool_sql.alloc();
    s->line = node->line;
    s->nested = nested ? 1 : 0;
    node->sql = s;
    obj->select_nodes.push_back(node);
    return s;
}

// Takes the line from the node as it stands, so set_pos must come first here too.
Tcmd_rec* cmd_create(Tuser_fun* obj, Tmdl_rec* node)
{
    Tcmd_rec* c = obj->pool_cmd.alloc();
    c->line = node->line;
    node->cmd = c;
    return c;
}

Tstatement_rec* parse_case(Tuser_fun* obj, Tmdl_rec* enclosing, Tstatement_rec* case_tok);

// Accepts exists followed by a bracket that opens with select, and builds two nodes: an s_exists
// one and below it the s_select one. The select is scanned inside the bracket's own token list, so
// a ";" inserted at its end lands within the bracket. The bracket token is returned, and the
// caller goes on after it without parsing its content again.
Tstatement_rec* parse_exists(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ex)
{
    Tmdl_rec* en = new_nested(obj, s_exists, node, ex);
    Tstatement_rec* p = ex->next;
    if (!p || p->kind != k_lparen || !p->child || !is_kw(p->child, "select"))
        fail(QStringLiteral("exists语句错误,") + pos_lc(p ? p : ex));
    Tmdl_rec* sn = new_mdl(obj, s_select);
    en->child = sn;
    sn->parent = en;
    sn->first_token = p->child;
    set_pos(sn, p->child);
    Tstatement_rec* r = p->child->next ? scan_statement(obj, sn, p->child->next, false, 5, QStringLiteral(";")) : nullptr;
    if (!r)
        fail(QStringLiteral("select语句缺少对应的结束语句,") + pos_lc(p));
    sn->end_token = r;
    sql_create(obj, sn, true);
    en->first_token = ex;
    en->end_token = p;
    stand_for(ex, en, p);
    return p;
}

// Walks the tokens of one statement or expression and returns the token that ends it. With nested
// set it works on the inside of a bracket: running out of tokens is the normal end there and gives
// null, and nothing is inserted for the ending. Otherwise it finds an ending or inserts one, and
// records it as the node's end_token.
Tstatement_rec* scan_statement(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, bool nested, int context,
                               const QString& terminator)
{
    // Skips leading separators but stops at the last token of the list, so a list holding just ";"
    // yields that token and not null.
    while (t && t->kind == k_semi && t->next)
        t = t->next;
    if (!t)
        return nullptr;
    if (!nested) {
        set_pos(node, t);
        // A first token set by the caller is kept, but the position above is overwritten. Callers
        // whose statement starts at an earlier keyword therefore set the position again after the
        // scan.
        if (!node->first_token)
            node->first_token = t;
    }
    bool sql = sql_context(context);
    Tstatement_rec* first = t;
    Tstatement_rec* x = t;
    Tstatement_rec* stop = nullptr;
    bool ran_out = false;
    while (x) {
        int kind = x->kind;
        // A call's arguments (print's too) end where a label starts the next
        // statement, as an assignment's do; inside SQL text a label is a name.
        if (sql && (kind == k_proc || (kind == k_label && context != 7)))
            kind = k_ident;
        // An exec marked as a procedure name counts as a keyword too, though not in SQL text,
        // where the step above has already turned it into a plain name.
        bool kw = kind == k_keyword || (kind == k_proc && x->str_value == "exec");
        if (kw) {
            const QString& w = x->str_value;
            // These words do not end the scan although they are keywords. In "select a from t
            // union select b from u" the second select follows union directly and so belongs to
            // the same statement. In SQL text exists remains part of the text and is not handed to
            // parse_exists.
            if (nested && (w == "select" || w == "exists"))
                kw = false;
            else if (sql && w == "exists")
                kw = false;
            else if (sql && w == "select" && x->prev && x->prev->kind == k_ident && x->prev->str_value == "union")
                kw = false;
            if (!kw)
                kind = k_ident;
        }
        if (x->child) {
            // The content of a bracket is parsed under the same context, and null means that it
            // was used up. One closing end or ";" may remain, which is how a nested select passes,
            // since it returns its own ";". In "(a; b)" the token b is left over and raises the
            // error.
            Tstatement_rec* r = parse_statement(obj, node, x->child, true, context, QStringLiteral(";"));
            if (is_kw(r, "end"))
                r = r->next;
            if (r && r->kind == k_semi)
                r = r->next;
            if (r)
                fail(QStringLiteral("语法分析错误:000016,") + pos_lc(x));
        }
        if (kw && x->str_value == "case") {
            // parse_case returns the token that closes the case, and the scan resumes behind it,
            // so "case ... end + 1" remains one expression. If nothing follows, that token becomes
            // the stop and the ending is inserted after it.
            Tstatement_rec* e = parse_case(obj, node, x);
            x = e->next;
            if (!x) {
                if (nested)
                    return nullptr;
                stop = e;
                ran_out = true;
                break;
            }
            continue;
        }
        if (kw && x->str_value == "exists") {
            Tstatement_rec* p = parse_exists(obj, node, x);
            x = p->next;
            if (!x) {
                if (nested)
                    return nullptr;
                stop = p;
                ran_out = true;
                break;
            }
            continue;
        }
        // Compares the text whatever the kind of the token, except for constants, so that a string
        // 'then' does not end a condition. parse_object passes an empty terminator, which turns
        // this test off.
        if (!terminator.isEmpty() && x->str_value == terminator && x->kind != k_const) {
            if (!nested)
                node->end_token = x;
            return x;
        }
        // A statement's own first token never stops its scan (an "exec(...)" call
        // statement would otherwise end before it starts).
        if (kind == k_semi || (kw && x != first) || kind == k_label || (kind == k_proc && x != first)) {
            stop = x;
            break;
        }
        if (!x->next) {
            if (nested)
                return nullptr;
            stop = x;
            ran_out = true;
            break;
        }
        x = x->next;
    }
    if (nested)
        return stop;
    Tstatement_rec* result = nullptr;
    auto insert_term = [&](const QString& w) {
        // The stop is either the first token of the next statement or the last token of this one.
        // In "x := 1 print x" the scan stops at print and the word goes before it; in a final "x
        // := 1" it goes after the 1.
        return ran_out ? insert_token_after(obj, stop, w, true) : insert_token_before(obj, stop, w, true);
    };
    // A condition gets its own closing word and not a ";". "if a = 1 print a" stops at print and
    // becomes "if a = 1 then print a"; in the same way a while condition gets do and a case
    // selector gets of.
    if (context == 4 && terminator == "then")
        result = insert_term(QStringLiteral("then"));
    else if (context == 8 && terminator == "of")
        result = insert_term(QStringLiteral("of"));
    else if (context == 3 && terminator == "do")
        result = insert_term(QStringLiteral("do"));
    else if (stop->kind == k_semi && !ran_out)
        result = stop;
    else if (stop->kind == k_semi)
        result = stop;
    else
        result = insert_term(QStringLiteral(";"));
    node->end_token = result;
    return result;
}

Tstatement_rec* parse_block(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* begin)
{
    node->kind = s_block;
    node->first_token = nullptr;
    set_pos(node, begin);
    // A begin with nothing after it is its own end and leaves the block without children.
    if (!begin->next)
        return begin;
    Tstatement_rec* t = begin->next;
    Tmdl_rec* prev = nullptr;
    bool first = true;
    while (true) {
        // The end is looked for once a first statement has been parsed, so a block needs at least
        // one. With begin directly followed by end, the end reaches parse_statement as a statement
        // and fails there.
        if (!first) {
            while (t && t->kind == k_semi)
                t = t->next;
            if (!t)
                fail(QStringLiteral("begin主句缺少对应的end语句,") + pos_lc(begin));
            if (is_kw(t, "end")) {
                // The block ends at a ";" put behind its end, so that the callers see the same
                // ending as for a simple statement and what follows is parsed on its own.
                Tstatement_rec* s = insert_token_after(obj, t, QStringLiteral(";"), true);
                node->end_token = s;
                return s;
            }
        }
        first = false;
        Tmdl_rec* c = new_child(obj, node, t);
        c->first_token = t;
        if (prev)
            prev->next = c;
        else
            node->child = c;
        prev = c;
        // With end as the terminator, a last statement without ";" stops at the end: in "begin a
        // := 1 end" the scan returns that keyword. Statements that close themselves with a ";"
        // return it instead, and the loop goes round once more.
        Tstatement_rec* r = parse_statement(obj, c, t, false, 2, QStringLiteral("end"));
        if (r)
            c->end_token = r;
        if (is_kw(r, "end")) {
            Tstatement_rec* s = insert_token_after(obj, r, QStringLiteral(";"), true);
            node->end_token = s;
            return s;
        }
        // Between two statements of a block the ending must be a ";", found or inserted; any other
        // token means that the block was left open.
        if (!r || r->kind != k_semi)
            fail(QStringLiteral("begin主句缺少对应的end语句,") + pos_lc(c->first_token ? c->first_token : t));
        t = r->next;
        if (!t)
            fail(QStringLiteral("begin主句缺少对应的end语句,") + pos_lc(begin));
    }
}

Tstatement_rec* parse_if(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ift)
{
    node->kind = s_if;
    node->if_parts = new_if_rec(obj);
    node->first_token = ift;
    set_pos(node, ift);
    if (!ift->next)
        return ift;
    Tmdl_rec* cond = new_child(obj, node, ift);
    cond->first_token = ift;
    node->if_parts->cond = cond;
    Tstatement_rec* r = parse_statement(obj, cond, ift->next, false, 4, QStringLiteral("then"));
    if (!r)
        fail(QStringLiteral("if主句缺少对应的then语句,") + pos_lc(ift));
    // scan_statement adds the then by itself. This covers a condition that begins with a keyword
    // having its own parser, such as select, which ends at a ";"; the then goes in front of that
    // token.
    if (r->str_value != "then")
        r = insert_token_before(obj, r, QStringLiteral("then"), true);
    cond->end_token = r;
    set_pos(cond, ift);
    if (!r->next)
        fail(QStringLiteral("then语法错误,") + pos_lc(ift));
    Tstatement_rec* last = r;
    // "then else" is an empty branch: then_part is not filled, and last stays on the then so that
    // the else is found right behind it.
    if (!is_kw(r->next, "else"))
        last = parse_part(obj, node, node->if_parts->then_part, r->next, QStringLiteral("then法错误,"), ift);
    // The else may follow a ";" or come without one. In "if a = 1 then print 1 else print 2" the
    // scan of the first print stops at else and inserts a ";" before it, so last->next is the else
    // either way. With nested ifs the inner one gets here first and takes the else.
    if (is_kw(last->next, "else")) {
        Tstatement_rec* e = last->next;
        if (!e->next)
            fail(QStringLiteral("else语法错误,") + pos_lc(e));
        last = parse_part(obj, node, node->if_parts->else_part, e->next, QStringLiteral("else语法错误,"), e->next);
    }
    node->end_token = last;
    return last;
}

// Turns one branch of a case into an s_if node and hangs the rest of the case on its else_part.
// "when a then 1 when b then 2 else 3 end" becomes an if on a whose else is an if on b, whose else
// is 3. The closing end is returned through all of these calls.
Tstatement_rec* parse_when(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* when)
{
    node->kind = s_if;
    node->if_parts = new_if_rec(obj);
    node->first_token = when;
    set_pos(node, when);
    Tmdl_rec* cond = new_child(obj, node, when);
    cond->first_token = when;
    node->if_parts->cond = cond;
    Tstatement_rec* r = when->next ? parse_statement(obj, cond, when->next, false, 8, QStringLiteral("then")) : nullptr;
    if (!r)
        fail(QStringLiteral("when主句缺少对应的then语句,") + pos_lc(when));
    // Unlike in an if, a left-out then is not supplied. In this context scan_statement adds only
    // the word of, so such a condition ends in a ";" and is refused here.
    if (r->str_value != "then" || !r->next)
        fail(QStringLiteral("case语法错误,") + pos_lc(when));
    cond->end_token = r;
    Tstatement_rec* r2 =
        parse_part(obj, node, node->if_parts->then_part, r->next, QStringLiteral("case法错误,"), when);
    Tstatement_rec* x = r2->next;
    // The branch value normally ends in a ";" inserted before the next when, else or end, which is
    // then at r2->next. If the part returned one of these words itself, the search starts from
    // that word.
    if (r2->kind != k_semi && (is_kw(r2, "when") || is_kw(r2, "else") || is_kw(r2, "end")))
        x = r2;
    if (is_kw(x, "when")) {
        Tmdl_rec* el = new_child(obj, node, x);
        node->if_parts->else_part = el;
        Tstatement_rec* r3 = parse_statement(obj, el, x, false, 8, QStringLiteral(";"));
        if (!r3)
            fail(QStringLiteral("case语法错误,") + pos_lc(x));
        node->end_token = r3;
        return r3;
    }
    if (is_kw(x, "else")) {
        Tmdl_rec* el = new_child(obj, node, x->next);
        node->if_parts->else_part = el;
        // The value after else must run up to end. A ";" in between, written or inserted, is not
        // accepted.
        Tstatement_rec* r3 = x->next ? parse_statement(obj, el, x->next, false, 8, QStringLiteral("end")) : nullptr;
        if (!is_kw(r3, "end"))
            fail(QStringLiteral("case 之 else语法错误,") + pos_lc(x));
        el->end_token = r3;
        node->end_token = r3;
        return r3;
    }
    if (is_kw(x, "end")) {
        // Without an else the else_part stays unfilled, so no value is given for the case in which
        // no branch applies.
        node->end_token = x;
        return x;
    }
    fail(QStringLiteral("case语法错误,") + pos_lc(x ? x : when));
}

// Builds an s_case node below the enclosing one: the condition slot holds the selector and the
// body slot the chain of when branches. The case token itself is then made a value in the outer
// expression, whose second chain goes on after the closing end.
Tstatement_rec* parse_case(Tuser_fun* obj, Tmdl_rec* enclosing, Tstatement_rec* ct)
{
    Tmdl_rec* cn = new_nested(obj, s_case, enclosing, ct);
    cn->while_parts = new_while_rec(obj);
    Tmdl_rec* sel = new_child(obj, cn, ct);
    cn->while_parts->cond = sel;
    Tstatement_rec* t = ct->next;
    if (!t)
        fail(QStringLiteral("case主句缺少对应的when语句,") + pos_lc(ct));
    Tstatement_rec* r = t;
    sel->first_token = t;
    // In "case x when 1" the selector x is scanned up to when and gets an of before that word. In
    // "case when a" the next token is a keyword, so nothing is scanned and the of is inserted just
    // below.
    if (t->kind != k_keyword) {
        r = parse_statement(obj, sel, t, false, 8, QStringLiteral("of"));
        if (!r)
            fail(QStringLiteral("case主句缺少对应的when语句,") + pos_lc(ct));
    }
    if (r->str_value != "of")
        r = insert_token_before(obj, r, QStringLiteral("of"), true);
    // an empty selector starts and ends at the "of"
    sel->first_token = t->kind == k_keyword ? r : t;
    sel->end_token = r;
    // The selector must lead straight to a when, which parse_statement then hands to parse_when
    // for the whole chain of branches.
    if (!is_kw(r->next, "when"))
        fail(QStringLiteral("case语法错误,") + pos_lc(r));
    Tmdl_rec* wn = new_child(obj, cn, r->next);
    cn->while_parts->body = wn;
    Tstatement_rec* r2 = parse_statement(obj, wn, r->next, false, 8, QStringLiteral(";"));
    if (!r2)
        fail(QStringLiteral("when语法错误,") + pos_lc(r->next));
    cn->first_token = ct->next;
    cn->end_token = r2;
    stand_for(ct, cn, r2);
    return r2;
}

Tstatement_rec* parse_while(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* w)
{
    node->kind = s_while;
    node->while_parts = new_while_rec(obj);
    node->first_token = w;
    set_pos(node, w);
    Tmdl_rec* cond = new_child(obj, node, w);
    node->while_parts->cond = cond;
    Tstatement_rec* r = w->next ? parse_statement(obj, cond, w->next, false, 3, QStringLiteral("do")) : nullptr;
    if (!r)
        fail(QStringLiteral("while主句缺少对应的do语句,") + pos_lc(w));
    // Needed where the condition was parsed by its own keyword parser; for "while a < 3 begin"
    // scan_statement has already put the do before begin.
    if (r->str_value != "do")
        r = insert_token_before(obj, r, QStringLiteral("do"), true);
    cond->end_token = r;
    if (!r->next)
        fail(QStringLiteral("while语法错误,") + pos_lc(r));
    // The body is one statement, so several need a begin block. An error in it is reported at the
    // do, not at the while.
    Tstatement_rec* r2 =
        parse_part(obj, node, node->while_parts->body, r->next, QStringLiteral("while语法错误,"), r);
    node->end_token = r2;
    return r2;
}

// Serves both a select statement, for which the given node itself becomes the select, and a select
// in brackets, which gets a node of its own below the enclosing one. The scan starts behind the
// word select and takes the rest as SQL text.
Tstatement_rec* parse_select(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* st, bool nested)
{
    Tmdl_rec* n = nested ? new_nested(obj, s_select, node, st) : node;
    n->kind = s_select;
    n->first_token = st;
    set_pos(n, st);
    Tstatement_rec* r = st->next ? scan_statement(obj, n, st->next, false, 5, QStringLiteral(";")) : nullptr;
    if (!r)
        fail(QStringLiteral("select语句缺少对应的结束语句,") + pos_lc(st));
    // Set again because the scan moved the position to the token after select; sql_create copies
    // the line just below, so it must come after this.
    n->first_token = st;
    set_pos(n, st);
    n->end_token = r;
    sql_create(obj, n, nested);
    if (nested) {
        // A new token is placed before the select to act as the value in the outer expression. The
        // select token keeps its kind and remains the first token of the nested node, unlike case
        // and exists, whose own token becomes the value.
        stand_for(insert_token_before(obj, st, QStringLiteral("select"), true), n, r);
    }
    return r;
}

// Shared by open, fetch, close and deallocate, which differ here only in the node kind. What
// follows the keyword is scanned as a plain statement and not as SQL text, so a label or a further
// keyword ends it.
Tstatement_rec* parse_cursor_stmt(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* kw, int kind)
{
    node->kind = std::uint8_t(kind);
    node->first_token = kw;
    set_pos(node, kw);
    if (!kw->next)
        fail(kw->str_value + QStringLiteral("语句缺少对应的结束语句,") + pos_lc(kw));
    Tstatement_rec* r = scan_statement(obj, node, kw->next, false, 2, QStringLiteral(";"));
    // The scan has moved the position to the token after the keyword; messages are to point at the
    // keyword.
    set_pos(node, kw);
    node->end_token = r;
    return r;
}

Tstatement_rec* parse_exec(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ex)
{
    node->kind = s_exec;
    node->first_token = ex;
    set_pos(node, ex);
    Tstatement_rec* name = ex->next;
    if (!name)
        fail(ex->str_value + QStringLiteral("语句缺少对应的结束语句,") + pos_lc(ex));
    Tstatement_rec* result;
    // Whatever follows the name is taken as its arguments, unless it is a keyword, a label or a
    // ";". In "exec p 1, 2" the scan starts at 1; in "exec p print 1" the call ends at p.
    if (name->next && name->next->kind != k_keyword && name->next->kind != k_label && name->next->kind != k_semi) {
        result = scan_statement(obj, node, name->next, false, 7, QStringLiteral(";"));
        if (!result)
            fail(name->str_value + QStringLiteral("语句缺少对应的结束语句,") + pos_lc(name));
    } else if (name->next && name->next->kind == k_semi) {
        result = name->next;
    } else {
        // A call without arguments ends at its name; the separator keeps the
        // next statement (also inside a block) parsing on its own.
        result = insert_token_after(obj, name, QStringLiteral(";"), true);
    }
    node->first_token = ex;
    set_pos(node, ex);
    node->end_token = result;
    Tprc_rec* p = obj->pool_prc.alloc();
    p->line = node->line;
    p->connection = object_connection(obj);
    // Splits a qualified name, so that the call record holds name, owner and database separately.
    // The record is filled after the position has been set back, as it copies the node's line.
    NameParts np = name_split(name->str_value);
    p->name = np.name;
    p->owner = np.owner;
    p->db = np.database;
    node->prc = p;
    return result;
}

Tstatement_rec* parse_set(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* st)
{
    Tstatement_rec* target = st->next;
    Tstatement_rec* op = target ? target->next : nullptr;
    // Three tokens must follow the set. For an option such as "set nocount on" the third is
    // whatever comes next, for example the ";".
    Tstatement_rec* third = op ? op->next : nullptr;
    if (!target || !op || !third)
        fail(QStringLiteral("赋值语法错误,") + pos_lc(st));
    // "set x = 5" is rewritten in place to "x := 5" and the node keeps its kind, so from here on
    // it is an ordinary assignment. A target that is not a plain name is refused.
    if (op->kind == k_eq) {
        if (target->kind != k_ident)
            fail(QStringLiteral("不能对非变量赋值操作,") + pos_lc(target));
        op->kind = k_assign;
        op->str_value = QStringLiteral(":=");
    } else if ((target->str_value.toUpper() == "DATEFIRST" && op->kind == k_const) ||
               (op->str_value == "on" || op->str_value == "off")) {
        node->kind = s_set_option;
    } else {
        fail(QStringLiteral("赋值语法错误,") + pos_lc(op));
    }
    // The set word stays outside the node's tokens, which begin at the target, while the position
    // reported for the node is that of the set.
    node->first_token = target;
    Tstatement_rec* r = scan_statement(obj, node, target, false, 2, QStringLiteral(";"));
    if (!r)
        fail(QStringLiteral("赋值语法错误,") + pos_lc(st));
    node->first_token = target;
    set_pos(node, st);
    return r;
}

// Closes a declaration in one of three ways: with a ";" that is there, with one inserted before
// the next statement, or, when t is null at the end of the tokens, with one after last, the final
// token of the declaration.
Tstatement_rec* end_declaration(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, Tstatement_rec* last)
{
    Tstatement_rec* e;
    if (t && t->kind == k_semi)
        e = t;
    else if (t)
        e = insert_token_before(obj, t, QStringLiteral(";"), true);
    else
        e = insert_token_after(obj, last, QStringLiteral(";"), true);
    node->end_token = e;
    return e;
}

Tvar_rec* append_var(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* name_tok)
{
    Tvar_rec* v = new_var(obj, nullptr, true);
    v->name = name_tok->str_value;
    v->decl_node = node;
    v->kind = k_ident;
    if (!node->vars) {
        node->vars = v;
    } else {
        // Continues from the variable added last as long as it belongs to this node and still ends
        // its list; a long declaration is then not walked from its head for each name. In other
        // cases the list is followed from the start.
        Tvar_rec* p = obj->last_declaration == node && obj->last_declared && !obj->last_declared->next
                          ? obj->last_declared
                          : node->vars;
        while (p->next)
            p = p->next;
        p->next = v;
    }
    obj->last_declaration = node;
    obj->last_declared = v;
    return v;
}

// Copies the value fields along with the type, since parse_type also accepts a constant: after
// "var x = 5" the variable holds both integer type and the 5. The kind set by append_var stays as
// it is.
void apply_type(Tvar_rec* v, const Tdata_rec& ty)
{
    v->data_type = ty.data_type;
    v->length = ty.length;
    v->scale = ty.scale;
    v->str_value = ty.str_value;
    v->num_value = ty.num_value;
    v->bool_value = ty.bool_value;
    v->date_value = ty.date_value;
    v->dec_val = ty.dec_val;
    v->dec_big = ty.dec_big;
    v->is_null = ty.is_null;
}

Tstatement_rec* parse_declare(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* decl)
{
    node->kind = s_declare;
    node->first_token = decl->next;
    set_pos(node, decl);
    Tstatement_rec* t = decl->next;
    // Remembers the token before the name that is wanted, so that a declaration ending in a comma
    // is reported at that comma.
    Tstatement_rec* examined = decl;
    Tstatement_rec* last = decl;
    while (true) {
        Tstatement_rec* name = t;
        if (!name)
            fail(QStringLiteral("变量申请错误,") + pos_lc(examined));
        // Names of built-in functions are accepted as variable names as well.
        if (name->kind != k_ident && name->kind != k_builtin)
            fail(QStringLiteral("变量申请错误,") + pos_lc(name));
        Tstatement_rec* type = name->next;
        if (!type || type->kind == k_comma || type->kind == k_semi || type->kind == k_eq || type->kind == k_keyword)
            fail(QStringLiteral("变量类型语法错误,") + pos_l(name));
        Tvar_rec* v = append_var(obj, node, name);
        // A fresh record for each name: in this form every variable carries its own type, as in
        // "declare a int, b varchar(10)".
        Tdata_rec ty;
        parse_type(type, false, ty);
        apply_type(v, ty);
        last = type;
        t = type->next;
        if (t && t->kind == k_eq) {
            Tstatement_rec* c = t->next;
            if (!c || c->kind != k_const)
                fail(QStringLiteral("等号后必需有赋值，且必需是常量,") + pos_l(t));
            // The default is kept as text with its type beside it. For null the text is empty and
            // the kind dt_null tells it from an empty string constant.
            v->default_text = c->data_type == dt_null ? QString() : c->str_value;
            v->default_kind = c->data_type;
            last = c;
            t = c->next;
        }
        if (v->data_type == dt_cursor) {
            Tstatement_rec* f = t;
            while (f && f->kind != k_keyword)
                f = f->next;
            if (!is_kw(f, "for") || !is_kw(f->next, "select"))
                fail(QStringLiteral("游标申请错误,") + pos_lc(f ? f : type));
            Tmdl_rec* sn = new_mdl(obj, s_select);
            sn->parent = node;
            // The select of a cursor gets a node that is reached through the variable and is no
            // child of the declaration. It runs up to a ";", which also ends the declaration, so a
            // cursor has to be the last variable of its declare.
            Tstatement_rec* r = parse_select(obj, sn, f->next, false);
            v->cursor_select = sn;
            last = r;
            t = r->next;
            if (r->kind == k_semi) {
                node->end_token = r;
                return r;
            }
        }
        if (t && t->kind == k_comma) {
            examined = t;
            t = t->next;
            continue;
        }
        // a complete group followed by anything else ends the declaration
        return end_declaration(obj, node, t, last);
    }
}

// Reads "var a, b: int" or "var c = 5". The names are collected first and the single type or
// constant is then applied to all of them, so "var a, b = 5" gives both variables the 5.
Tstatement_rec* parse_var(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* vt)
{
    node->kind = s_declare;
    node->first_token = vt->next;
    set_pos(node, vt);
    Tstatement_rec* t = vt->next;
    std::vector<Tvar_rec*> vars;
    while (true) {
        // A token of kind label is accepted too, because a name followed by ":" has the same form
        // as a label.
        if (!t || (t->kind != k_ident && t->kind != k_builtin && t->kind != k_label))
            fail(QStringLiteral("变量申请错误,") + pos_lc(t ? t : vt));
        vars.push_back(append_var(obj, node, t));
        Tstatement_rec* n = t->next;
        if (!n || n->kind == k_semi)
            fail(QStringLiteral("变量申请错误,") + pos_lc(n ? n : t));
        if (n->kind == k_comma) {
            t = n->next;
            continue;
        }
        if (n->kind == k_colon || n->kind == k_eq) {
            t = n;
            break;
        }
        fail(QStringLiteral("变量申请错误,") + pos_lc(n));
    }
    Tstatement_rec* ty = t->next;
    if (!ty)
        fail(QStringLiteral("变量类型语法错误,") + pos_l(t));
    bool constant = t->kind == k_eq;
    Tdata_rec val;
    // After "=" a type word is refused and a constant is required; its type becomes the type of
    // the variables.
    parse_type(ty, constant, val);
    for (Tvar_rec* v : vars) {
        apply_type(v, val);
        if (constant) {
            // The value is the declared default too, so every run starts with it.
            v->default_kind = ty->data_type;
            v->default_text = ty->data_type == dt_null ? QString() : ty->str_value;
        }
    }
    Tstatement_rec* e = ty->next;
    if (!e || e->kind != k_semi)
        e = insert_token_after(obj, ty, QStringLiteral(";"), true);
    node->end_token = e;
    return e;
}

} // namespace

void parse_type(Tstatement_rec* tt, bool constant_wanted, Tdata_rec& out)
{
    // A constant brings its own type and value; length and scale stay 0, which cast_param_text
    // reads for text types as "no length known".
    if (tt->kind == k_const) {
        out.data_type = tt->data_type;
        out.str_value = tt->str_value;
        out.num_value = tt->number();
        out.bool_value = tt->bool_value;
        out.date_value = 0; // a constant token has no date, length or scale of its own
        out.is_null = tt->is_null;
        out.length = 0;
        out.scale = 0;
        return;
    }
    if (constant_wanted)
        fail(QStringLiteral("应指定常量:") + tt->str_value + QStringLiteral(" 在 ") + token_pos_text(tt));
    // A type word leaves the value null, so a variable declared without a constant starts as null.
    // The lengths below hold unless a bracket replaces them: 1 for char and varchar, 38 with 6
    // places for numeric and 38 with 4 places for money.
    out.kind = k_ident;
    out.str_value.clear();
    out.is_null = 1;
    out.length = 0;
    out.scale = 0;
    const QString& w = tt->str_value;
    if (w == "nchar" || w == "char" || w == "bit") {
        out.data_type = dt_char;
        out.length = 1;
    } else if (w == "nvarchar" || w == "varchar") {
        out.data_type = dt_varchar;
        out.length = 1;
    } else if (w == "numeric" || w == "decimal") {
        out.data_type = dt_numeric;
        out.length = 38;
        out.scale = 6;
    } else if (w == "money") {
        out.data_type = dt_numeric;
        out.length = 38;
        out.scale = 4;
    } else if (w == "int" || w == "integer") {
        out.data_type = dt_integer;
    } else if (w == "float" || w == "real") {
        out.data_type = dt_float;
    } else if (w == "bool") {
        out.data_type = dt_bool;
        out.length = 1;
    } else if (w == "date" || w == "smalldatetime" || w == "datetime" || w == "timestamp") {
        out.data_type = dt_datetime;
    } else if (w == "array") {
        out.data_type = dt_array;
    } else if (w == "cursor") {
        out.data_type = dt_cursor;
    } else if (w == "text" || w == "image" || w == "blob") {
        out.data_type = dt_blob;
    } else {
        fail(QStringLiteral("未知的变量类型:") + w + QStringLiteral(" 在 ") + token_pos_text(tt));
    }
    // The size is in the bracket hung on the type word: varchar(20) gives length 20, and
    // numeric(10,2) gives length 10 and scale 2. numeric(10) is refused, as the comma and the
    // scale are required. For the other types a bracket is ignored, so int(4) is a plain integer.
    if (tt->child && (out.data_type == dt_char || out.data_type == dt_varchar || out.data_type == dt_numeric)) {
        Tstatement_rec* f = tt->child;
        if (f->kind != k_const || f->data_type != dt_integer)
            fail(QStringLiteral("变量类型长度申明错误,第%1行,类型:").arg(tt->line) + w);
        out.length = int_of_number(f->number(), f->str_value);
        if (out.data_type == dt_numeric) {
            Tstatement_rec* c = f->next;
            if (!c || c->kind != k_comma)
                fail(QStringLiteral("变量类型申明格式错误,第%1行,类型:").arg(tt->line) + w);
            Tstatement_rec* s = c->next;
            if (!s || s->kind != k_const || s->data_type != dt_integer)
                fail(QStringLiteral("变量类型精度申明错误,第%1行,类型:").arg(tt->line) + w);
            out.scale = int_of_number(s->number(), s->str_value);
        }
    }
}

Tstatement_rec* parse_command(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* kw)
{
    node->kind = s_command;
    node->first_token = kw;
    set_pos(node, kw);
    const QString& w = kw->str_value;
    Tstatement_rec* r = nullptr;
    if (w == "update") {
        // Just one token may stand between update and set, and the scan has to begin behind the
        // set, because that keyword would otherwise end it.
        Tstatement_rec* s = kw->next ? kw->next->next : nullptr;
        if (!is_kw(s, "set"))
            fail(w + QStringLiteral("语句缺少set,") + pos_lc(kw));
        r = s->next ? scan_statement(obj, node, s->next, false, 6, QStringLiteral(";")) : nullptr;
    } else if (w == "insert") {
        r = kw->next ? scan_statement(obj, node, kw->next, false, 6, QStringLiteral("values")) : nullptr;
        // In "insert into t select a from u" the scan for values stops at the keyword select and
        // inserts a ";" before it. That separator is stepped over here to reach the select, from
        // which a second scan takes the rest.
        while (r && r->kind == k_semi)
            r = r->next;
        if (is_kw(r, "values"))
            r = r->next ? scan_statement(obj, node, r->next, false, 6, QStringLiteral(";")) : nullptr;
        else if (is_kw(r, "select"))
            r = r->next ? scan_statement(obj, node, r->next, false, 5, QStringLiteral(";")) : nullptr;
        else
            fail(w + QStringLiteral("语句缺少对应的结束语句,") + pos_lc(kw));
    } else {
        r = kw->next ? scan_statement(obj, node, kw->next, false, 6, QStringLiteral(";")) : nullptr;
    }
    if (!r)
        fail(w + QStringLiteral("语句缺少对应的结束语句,") + pos_lc(kw));
    node->first_token = kw;
    set_pos(node, kw);
    node->end_token = r;
    Tcmd_rec* c = cmd_create(obj, node);
    if (w == "drop" && kw->next && kw->next->str_value == "table" && kw->next->next &&
        kw->next->next->str_value.startsWith('#')) {
        // "drop table #t" is marked as concerning a temporary table, with temp_table holding "t".
        // The "#" is taken from a copy, so the token still reads "#t".
        c->temp_drop = 1;
        c->temp_stmt = 1;
        c->temp_table = QString(kw->next->next->str_value).remove('#');
    }
    return r;
}

namespace {

// Removes brackets; "asc", "desc" and "clustered" leave nothing behind.
void clean_word(Tstatement_rec* t)
{
    // Edits the token itself, so the rest of the parser and later readers of the token list see
    // the changed text: [name] becomes name.
    t->str_value.remove('[');
    t->str_value.remove(']');
    if (t->str_value == "asc" || t->str_value == "desc" || t->str_value == "clustered")
        t->str_value.clear();
}

// Null counts as an end, so the loops that use this test need no check of their own for running
// off the list.
bool ends_clause(const Tstatement_rec* t) { return !t || t->kind == k_semi || t->kind == k_keyword; }

// Maps several type words to one; a word without an entry, such as money, comes back unchanged.
QString map_type_word(const QString& w)
{
    if (w == "smalldatetime" || w == "datetime")
        return QStringLiteral("timestamp");
    if (w == "nchar")
        return QStringLiteral("char");
    if (w == "nvarchar")
        return QStringLiteral("varchar");
    if (w == "text" || w == "image")
        return QStringLiteral("blob");
    if (w == "real")
        return QStringLiteral("float");
    if (w == "decimal")
        return QStringLiteral("numeric");
    return w;
}

[[noreturn]] void ddl_syntax(const Tstatement_rec* t) { fail(QStringLiteral("语法错误,") + pos_lc(t)); }

// A key column group: names and commas, "asc"/"desc" after a name cleared.
void key_columns(Tstatement_rec* owner)
{
    if (!owner || !owner->child)
        ddl_syntax(owner);
    bool want_name = true;
    for (Tstatement_rec* t = owner->child; t; t = t->next) {
        if (want_name) {
            if (t->kind != k_ident && t->kind != k_builtin)
                ddl_syntax(t);
            clean_word(t);
            want_name = false;
        } else if (t->str_value == "asc" || t->str_value == "desc") {
            t->str_value.clear();
        } else if (t->kind == k_comma) {
            want_name = true;
        } else {
            ddl_syntax(t);
        }
    }
    // Names and commas must alternate. "(a desc, b)" passes with the desc emptied; "(a,)" still
    // wants a name at the end and fails, as does a list with two commas in a row.
    if (want_name)
        ddl_syntax(owner);
}

// Handles a run of constraints and returns the ";" after the last one. with_name tells whether t
// is the word constraint with a name behind it or already the kind, such as primary. A kind that
// it does not know is returned as it stands, for the caller to end the statement there.
Tstatement_rec* parse_constraint(Tuser_fun* obj, Tstatement_rec* t, bool with_name)
{
    while (t) {
        if (with_name) {
            Tstatement_rec* name = t->next;
            if (!name || !name->next)
                ddl_syntax(t);
            clean_word(name);
            // A prefix before the name, such as an owner, is dropped.
            name->str_value = name_split(name->str_value).name;
            t = name->next;
        }
        const QString w = t->str_value;
        Tstatement_rec* last = t;
        if (w == "primary" || w == "foreign" || w == "unique") {
            Tstatement_rec* key = t;
            if (w != "unique") {
                key = t->next;
                if (!key || key->str_value != "key")
                    ddl_syntax(t);
            }
            Tstatement_rec* grp = key;
            // In "primary key clustered (id)" the extra word is emptied, and the columns are taken
            // from a bracket hung on that word or, failing that, on the next token.
            if (!grp->child && grp->next && (grp->next->str_value == "clustered" || grp->next->str_value == "nonclustered")) {
                grp->next->str_value.clear();
                grp = grp->next;
                if (!grp->child)
                    grp = grp->next;
            }
            key_columns(grp);
            last = grp;
            if (w == "foreign") {
                Tstatement_rec* ref = grp->next;
                if (!ref || ref->str_value != "references" || !ref->next)
                    ddl_syntax(ref ? ref : grp);
                Tstatement_rec* tab = ref->next;
                clean_word(tab);
                tab->str_value = name_split(tab->str_value).name;
                key_columns(tab->child ? tab : tab->next);
                // The referenced columns may hang on the table name itself or on the token after
                // it; last must be the one with the bracket, because the on clauses are looked for
                // behind it.
                last = tab->child ? tab : tab->next;
                // Up to two on clauses may follow, enough for delete and update. Cascade, set null
                // and no action are accepted and keep their text, and last moves to the final word
                // of each.
                for (int k = 0; k < 2 && last->next && last->next->str_value == "on"; ++k) {
                    Tstatement_rec* on = last->next;
                    Tstatement_rec* what = on->next;
                    if (!what || (what->str_value != "delete" && what->str_value != "update"))
                        ddl_syntax(on);
                    Tstatement_rec* act = what->next;
                    if (!act)
                        ddl_syntax(what);
                    if (act->str_value == "cascade") {
                        last = act;
                    } else if (act->str_value == "set" && act->next && act->next->str_value == "null") {
                        last = act->next;
                    } else if (act->str_value == "no" && act->next && act->next->str_value == "action") {
                        last = act->next;
                    } else {
                        ddl_syntax(act);
                    }
                }
            } else {
                // Words behind the key columns are emptied and not removed, so the links between
                // the tokens stay intact for the steps below.
                for (Tstatement_rec* x = last->next; !ends_clause(x); x = x->next)
                    if (x->kind != k_comma)
                        x->str_value.clear();
            }
        } else if (w == "check") {
            last = t;
        } else {
            return t;
        }
        Tstatement_rec* after = last->next;
        while (after && !ends_clause(after))
            after = after->next;
        // In "constraint a unique (x), constraint b unique (y)" the walk ends at the second
        // constraint and a ";" is put before it, which splits the list into separate pieces.
        if (!after || after->kind != k_semi)
            after = after ? insert_token_before(obj, after, QStringLiteral(";"), true)
                          : insert_token_after(obj, last, QStringLiteral(";"), true);
        Tstatement_rec* nx = after;
        while (nx && nx->kind == k_semi)
            nx = nx->next;
        // Only a further named constraint continues the loop; with anything else the separator
        // goes back to the caller.
        if (nx && nx->kind == k_keyword && nx->str_value == "constraint") {
            t = nx;
            with_name = true;
            continue;
        }
        return after;
    }
    return t;
}

// Column definitions from `t` on: name, type, optional identity(...), [not] null.
Tstatement_rec* column_definitions(Tuser_fun* obj, Tstatement_rec* t)
{
    while (t && t->kind != k_semi && t->kind != k_keyword) {
        if (t->kind != k_ident && t->kind != k_builtin)
            fail(QStringLiteral("参数申请错误,") + pos_lc(t));
        clean_word(t);
        Tstatement_rec* type = t->next;
        if (!type || type->kind == k_comma || type->kind == k_semi || type->kind == k_keyword)
            fail(QStringLiteral("参数类型语法错误,") + pos_l(t));
        clean_word(type);
        // A computed column has no type to check. The word is replaced by "computed", and that
        // text also lets the loop below accept whatever the expression contains.
        if (type->str_value == "as") {
            type->str_value = QStringLiteral("computed");
        } else {
            Tdata_rec ty;
            // Called for its check alone: an unknown type or a malformed size raises the error
            // here, and the result is not used.
            parse_type(type, false, ty);
            type->str_value = map_type_word(type->str_value);
        }
        Tstatement_rec* x = type->next;
        while (x && x->kind != k_comma && x->kind != k_semi && x->kind != k_keyword) {
            // Fetched before the token is touched, since an identity is taken out of the list and
            // the walk must go on behind it.
            Tstatement_rec* nx = x->next;
            clean_word(x);
            if (x->str_value == "identity") {
                x->child = nullptr;
                // "not null" is kept and both tokens are passed over, whereas a null on its own is
                // emptied in the next branch: "a int null" is left as "a int".
                remove_token(obj, x);
            } else if (x->kind == k_not && nx && nx->kind == k_const && nx->data_type == dt_null) {
                nx = nx->next;
            } else if (x->kind == k_const && x->data_type == dt_null) {
                x->str_value.clear();
            } else if (type->str_value != "computed") {
                fail(QStringLiteral("参数申请错误,") + pos_lc(x));
            }
            x = nx;
        }
        // Hands back the token that ended the columns: null, a ";" or a keyword, which the callers
        // examine for a table constraint.
        if (!x || x->kind != k_comma)
            return x;
        t = x->next;
        if (!t)
            fail(QStringLiteral("参数申请错误,") + pos_lc(x));
    }
    return t;
}

// Called with the create or alter token once parse_create has seen the word table after it, so
// ct->next is not null. Columns and constraints are rewritten in the tokens themselves, and the
// statement is left as a command with one end token.
Tstatement_rec* parse_table(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ct)
{
    Tstatement_rec* tab = ct->next;
    Tstatement_rec* tn = tab->next;
    if (!tn || tn->kind == k_semi || tn->kind == k_keyword)
        fail(QStringLiteral("table定义错误! 在 ") + token_pos_text(tab));
    node->kind = s_command;
    node->first_token = ct;
    set_pos(node, ct);
    Tcmd_rec* cmd = cmd_create(obj, node);
    clean_word(tn);
    QString base = name_split(tn->str_value).name;
    // For "#t" the record notes the temporary table and the token loses its "#", so the command
    // text names plain "t". temp_create is set for create but not for alter, while temp_stmt
    // covers both.
    if (base.startsWith('#')) {
        cmd->temp_create = ct->str_value == "create" ? 1 : 0;
        cmd->temp_stmt = 1;
        cmd->temp_table = QString(base).remove('#');
        base = cmd->temp_table;
    }
    tn->str_value = base;
    Tstatement_rec* end = nullptr;
    if (ct->str_value == "create") {
        Tstatement_rec* lastbefore = tn;
        // Empties whatever follows the table name up to the end of the clause. The columns are not
        // affected, as they hang below the name as its child.
        for (Tstatement_rec* x = tn->next; !ends_clause(x); x = x->next) {
            x->str_value.clear();
            lastbefore = x;
        }
        if (tn->child) {
            Tstatement_rec* after = column_definitions(obj, tn->child);
            if (after && after->kind == k_keyword)
                parse_constraint(obj, after, after->str_value == "constraint");
        }
        if (lastbefore->child || lastbefore == tn)
            end = insert_token_after(obj, lastbefore, QStringLiteral(";"), true);
        else
            end = scan_statement(obj, node, lastbefore, false, 6, QStringLiteral(";"));
    } else {
        Tstatement_rec* x = tn->next;
        Tstatement_rec* prev = tn;
        while (!ends_clause(x)) {
            x->str_value.clear();
            prev = x;
            x = x->next;
        }
        if (x && x->kind == k_keyword && (x->str_value == "add" || x->str_value == "alter")) {
            Tstatement_rec* c = x->next;
            if (!c)
                fail(QStringLiteral("语法错误,") + pos_lc(tab));
            if (c->str_value == "column")
                c = c->next;
            // "add constraint ..." begins with a keyword and has no columns to read; "add c int"
            // goes through the column definitions first. Either way after is the token at which
            // the reading stopped.
            Tstatement_rec* after = c && c->kind == k_keyword ? c : column_definitions(obj, c);
            if (after && after->kind == k_keyword && (after->str_value == "constraint" || after->str_value == "primary"))
                after = parse_constraint(obj, after, after->str_value == "constraint");
            if (after && after->kind == k_semi) {
                end = after;
            } else if (after) {
                end = insert_token_before(obj, after, QStringLiteral(";"), true);
            } else {
                // Nothing stopped the reading, so the list has run out; the ";" must go behind its
                // very last token.
                Tstatement_rec* l = c ? c : x;
                while (l->next)
                    l = l->next;
                end = insert_token_after(obj, l, QStringLiteral(";"), true);
            }
        } else if (x && x->kind == k_keyword && x->str_value == "constraint") {
            // In "alter table t nocheck constraint c" a word stands between the table and
            // constraint. Its text was emptied by the loop above, so the test goes by its kind,
            // and the node becomes an s_constraint.
            if (prev != tn && prev->kind == k_ident)
                node->kind = s_constraint;
            Tstatement_rec* y = x->next;
            while (!ends_clause(y) && y->next && !ends_clause(y->next))
                y = y->next;
            end = (y && y->next && y->next->kind == k_semi) ? y->next
                                                             : insert_token_after(obj, y ? y : x, QStringLiteral(";"), true);
        } else if (x && x->kind == k_keyword && x->str_value == "drop") {
            // Moves along to the last token of the drop. A keyword ends it, except constraint,
            // which belongs to "drop constraint c".
            Tstatement_rec* y = x;
            while (y->next && !(y->next->kind == k_semi || (y->next->kind == k_keyword && y->next->str_value != "constraint")))
                y = y->next;
            end = (y->next && y->next->kind == k_semi) ? y->next : insert_token_after(obj, y, QStringLiteral(";"), true);
        } else {
            end = x && x->kind == k_semi ? x : insert_token_after(obj, prev, QStringLiteral(";"), true);
        }
    }
    node->first_token = ct;
    set_pos(node, ct);
    node->end_token = end;
    return end;
}

Tstatement_rec* parse_view(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ct)
{
    node->kind = s_command;
    node->first_token = ct;
    set_pos(node, ct);
    Tstatement_rec* vn = ct->next->next;
    if (!vn)
        fail(QStringLiteral("视图语法错误,") + pos_lc(ct->next));
    clean_word(vn);
    vn->str_value = name_split(vn->str_value).name;
    // Expects "create view v as select": the select is the second token after the name. The token
    // between them is not examined.
    Tstatement_rec* sel = vn->next ? vn->next->next : nullptr;
    if (!sel || sel->kind != k_keyword || sel->str_value != "select")
        fail(QStringLiteral("视图语法错误,") + pos_lc(sel ? sel : vn));
    // Rewrites "select top 10 percent a" to "select first 10 a"; the percent is looked for two
    // tokens after top and its text is emptied.
    if (sel->next && sel->next->str_value == "top") {
        sel->next->str_value = QStringLiteral("first");
        Tstatement_rec* pct = sel->next->next ? sel->next->next->next : nullptr;
        if (pct && pct->str_value == "percent")
            pct->str_value.clear();
    }
    Tstatement_rec* r = sel->next ? scan_statement(obj, node, sel->next, false, 6, QStringLiteral(";")) : nullptr;
    if (!r)
        fail(QStringLiteral("select语句缺少对应的结束语句,") + pos_lc(sel));
    node->first_token = ct;
    set_pos(node, ct);
    node->end_token = r;
    cmd_create(obj, node);
    return r;
}

} // namespace

QString cast_param_text(const QString& text, const Tvar_rec* v)
{
    // Text comes back unchanged when there is no variable or when a char or varchar has no length
    // to name. Otherwise ":p" for a varchar of length 20 gives "cast( :p as varchar(20))". Types
    // without a branch below, such as blob, array and cursor, raise an error.
    if (!v || ((v->data_type == dt_char || v->data_type == dt_varchar) && v->length == 0))
        return text;
    QString type;
    switch (v->data_type) {
    case dt_char: type = QStringLiteral("char(%1)").arg(v->length); break;
    case dt_varchar: type = QStringLiteral("varchar(%1)").arg(v->length); break;
    case dt_datetime: type = QStringLiteral("timestamp"); break;
    case dt_numeric: type = QStringLiteral("numeric(%1,%2)").arg(v->length).arg(v->scale); break;
    case dt_float: type = QStringLiteral("float"); break;
    case dt_integer: type = QStringLiteral("integer"); break;
    case dt_bool: type = QStringLiteral("varchar(4)"); break;
    case dt_null: type = QStringLiteral("varchar(100)"); break;
    default: fail(QStringLiteral("无效的参数类型,错误代号:000024"));
    }
    return QStringLiteral("cast( ") + text + QStringLiteral(" as ") + type + QStringLiteral(")");
}

Tstatement_rec* parse_create(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* ct)
{
    Tstatement_rec* what = ct->next;
    QString w = what ? what->str_value : QString();
    if (w == "procedure" || w == "function") {
        Engine& e = engine();
        // Recorded before the body is read, because parse_statement lets return take a value only
        // while this says function. parse_object sets it back at the end and on a script error.
        e.parse_object_kind = w == "procedure" ? ok_procedure : ok_function;
        Tstatement_rec* name = what->next;
        if (!name)
            fail(QStringLiteral("定义错误!"));
        // A name that the object already has takes precedence over the one in the header.
        if (obj->name.isEmpty())
            obj->name = name_split(name->str_value).name.trimmed();
        node->kind = s_header;
        set_pos(node, ct);
        node->first_token = name;
        node->end_token = name;
        if (name->child) {
            // Parameters hang below the name as its bracket and become the variables of the header
            // node. "(a as int, b varchar(10) = 'x' out)" gives a without a default and b with the
            // default x, marked as output.
            node->first_token = name->child;
            Tstatement_rec* t = name->child;
            while (t) {
                if (t->kind != k_ident && t->kind != k_builtin)
                    fail(QStringLiteral("参数申请错误,") + pos_lc(t));
                Tstatement_rec* pn = t;
                t = t->next;
                if (t && t->str_value == "as" && (t->kind == k_comma || t->kind == k_ident))
                    t = t->next;
                if (!t || t->kind == k_comma || t->kind == k_semi || t->kind == k_eq || t->kind == k_keyword)
                    fail(QStringLiteral("参数类型语法错误,") + pos_l(pn));
                Tvar_rec* v = append_var(obj, node, pn);
                Tdata_rec ty;
                parse_type(t, false, ty);
                apply_type(v, ty);
                t = t->next;
                if (t && t->kind == k_eq) {
                    Tstatement_rec* c = t->next;
                    if (!c || c->kind != k_const)
                        fail(QStringLiteral("等号后必需有赋值，且必需是常量,") + pos_l(t));
                    v->default_text = c->data_type == dt_null ? QString() : c->str_value;
                    v->default_kind = c->data_type;
                    t = c->next;
                }
                if (t && (t->str_value == "out" || t->str_value == "output")) {
                    v->is_output = 1;
                    // One output parameter is enough to set copy_back on the entry, provided the
                    // object has one.
                    if (obj->entry)
                        obj->entry->copy_back = 1;
                    t = t->next;
                }
                if (!t)
                    break;
                if (t->kind == k_comma) {
                    Tstatement_rec* c = t;
                    t = t->next;
                    if (!t)
                        fail(QStringLiteral("参数申请错误,") + pos_lc(c));
                    continue;
                }
                fail(QStringLiteral("参数申请错误,") + pos_lc(t));
            }
        }
        if (w == "procedure") {
            Tstatement_rec* as = name->next;
            if (!as || as->str_value != "as" || as->kind == k_const)
                fail(QStringLiteral("过程定义错误!"));
            node->end_token = as;
            // The ";" after as ends the header as a statement of its own; the body then follows as
            // further statements at the top level and not as children of this node.
            return insert_token_after(obj, as, QStringLiteral(";"), true);
        }
        Tstatement_rec* rt = name->next;
        if (!rt || rt->str_value != "returns" || !rt->next)
            fail((rt && rt->next ? rt->next->str_value : QString()) + QStringLiteral("定义错误!"));
        Tstatement_rec* ty = rt->next;
        Tdata_rec tmp;
        // The return type is checked for being a known one and the result is dropped; the node
        // keeps it only as its end token. The as after it may be left out, unlike in a procedure.
        parse_type(ty, false, tmp);
        node->end_token = ty;
        Tstatement_rec* after = ty;
        if (ty->next && ty->next->str_value == "as" && ty->next->kind != k_const)
            after = ty->next;
        return insert_token_after(obj, after, QStringLiteral(";"), true);
    }
    if (w == "table")
        return parse_table(obj, node, ct);
    if (w == "view")
        return parse_view(obj, node, ct);
    return parse_command(obj, node, ct);
}

// Chooses the parser by the first token and returns the last token of the statement, behind which
// the caller goes on; null means there was nothing to parse. With nested set, node is the
// enclosing one and the text is the inside of a bracket, where keywords such as begin, update or
// declare are not accepted and end in the error at the bottom.
Tstatement_rec* parse_statement(Tuser_fun* obj, Tmdl_rec* node, Tstatement_rec* t, bool nested, int context,
                                const QString& terminator)
{
    while (t && t->kind == k_semi && t->next)
        t = t->next;
    if (!t)
        return nullptr;
    // Comes after the null test, since the guard reads the token's position for its message.
    ParseDepth depth(t);
    if (!nested)
        set_pos(node, t);
    if (t->kind == k_label && !sql_context(context)) {
        node->kind = s_label;
        node->first_token = t;
        // The node ends at the token after the label, if there is one, and the ";" goes behind
        // that, so a statement on the same line is parsed separately.
        node->end_token = t->next ? t->next : t;
        return insert_token_after(obj, node->end_token, QStringLiteral(";"), true);
    }
    if (t->kind != k_keyword)
        return scan_statement(obj, node, t, nested, context, terminator);
    const QString& w = t->str_value;
    if (w == "exists") {
        if (context == 17)
            return parse_exists(obj, node, t);
        return scan_statement(obj, node, t, nested, context, terminator);
    }
    if (!nested) {
        if (w == "go" || w == "break" || w == "continue") {
            node->kind = w == "go" ? s_go : (w == "break" ? s_break : s_continue);
            node->first_token = t;
            node->end_token = t;
            // The inserted ";" lets the next statement follow without a written separator. If one
            // is written as well, the second is skipped as an empty statement.
            return insert_token_after(obj, t, QStringLiteral(";"), true);
        }
        if (w == "use" || w == "goto") {
            node->kind = w == "use" ? s_use : s_goto;
            if (!t->next || t->next->kind == k_semi)
                fail(w + QStringLiteral("语法错误:") + pos_lc(t));
            node->first_token = t;
            node->end_token = t->next;
            return insert_token_after(obj, t->next, QStringLiteral(";"), true);
        }
        if (w == "return") {
            node->kind = s_return;
            node->first_token = t;
            // Only in a function does the text after return belong to it. Elsewhere the return
            // ends at its own word, and what follows becomes the next statement.
            if (engine().parse_object_kind == ok_function && t->next && t->next->kind != k_semi) {
                Tstatement_rec* r = scan_statement(obj, node, t->next, false, 2, QStringLiteral(";"));
                node->first_token = t;
                set_pos(node, t);
                return r;
            }
            node->end_token = t;
            return insert_token_after(obj, t, QStringLiteral(";"), true);
        }
        if (w == "update" || w == "delete" || w == "insert" || w == "drop")
            return parse_command(obj, node, t);
        if (w == "exec") {
            // A bracket on exec or on the token after it makes this a command, as in "exec
            // ('...')". Without one, as in "exec p 1, 2", it is a procedure call.
            if (t->child || (t->next && t->next->child))
                return parse_command(obj, node, t);
            return parse_exec(obj, node, t);
        }
        if (w == "open")
            return parse_cursor_stmt(obj, node, t, s_open);
        if (w == "fetch")
            return parse_cursor_stmt(obj, node, t, s_fetch);
        if (w == "close")
            return parse_cursor_stmt(obj, node, t, s_close);
        if (w == "deallocate")
            return parse_cursor_stmt(obj, node, t, s_deallocate);
        if (w == "begin")
            return parse_block(obj, node, t);
        if (w == "while")
            return parse_while(obj, node, t);
        if (w == "var")
            return parse_var(obj, node, t);
        if (w == "declare")
            return parse_declare(obj, node, t);
        if (w == "set")
            return parse_set(obj, node, t);
        if (w == "create" || w == "alter")
            return parse_create(obj, node, t);
    }
    if (w == "print") {
        node->kind = s_print;
        node->first_token = t;
        Tstatement_rec* r = t->next ? scan_statement(obj, node, t->next, false, 2, QStringLiteral(";")) : nullptr;
        if (!r)
            r = insert_token_after(obj, t, QStringLiteral(";"), true);
        node->end_token = r;
        return r;
    }
    if (w == "select")
        return parse_select(obj, node, t, nested);
    // A case opens an expression, so the scan takes it from here and also reads what follows its
    // end.
    if (w == "case")
        return scan_statement(obj, node, t, nested, context, terminator);
    if (w == "if")
        return parse_if(obj, node, t);
    // parse_case and parse_when pass each further when through here, one call inside the other, so
    // every branch of a case adds to the nesting depth and the limit also bounds their number.
    if (w == "when")
        return parse_when(obj, node, t);
    fail(QStringLiteral("语法分析错误,关键字未解析:") + pos_lc(t));
}

// Parses the whole token list into a chain of top-level nodes starting at root. State from an
// earlier parse is cleared first, the cached declaration included, since append_var would
// otherwise compare against an old node.
void parse_object(Tuser_fun* obj)
{
    Engine& e = engine();
    obj->root = nullptr;
    obj->statement_starts.clear();
    obj->last_declaration = nullptr;
    obj->last_declared = nullptr;
    e.parse_object_kind = ok_script;
    try {
        // The first token of the list is a head and is passed over.
        Tstatement_rec* t = obj->tokens ? obj->tokens->next : nullptr;
        Tmdl_rec* prev = nullptr;
        while (t) {
            while (t && t->kind == k_semi)
                t = t->next;
            if (!t)
                break;
            compile_poll();
            Tmdl_rec* n = new_mdl(obj, s_expr);
            set_pos(n, t);
            if (prev)
                prev->next = n;
            else
                obj->root = n;
            prev = n;
            // Pairs each top-level node with the token it started from, before the parsing can
            // rewrite or insert tokens.
            obj->statement_starts.emplace_back(n, t);
            Tstatement_rec* r = parse_statement(obj, n, t, false, 2, QString());
            Tstatement_rec* x = r;
            // Steps over the ending that the statement returned. For "create procedure p as print
            // 1" that is the ";" inserted after as, so the next round starts at print.
            if (is_kw(x, "end"))
                x = x->next;
            else if (x && x->kind == k_semi)
                x = x->next;
            while (x && x->kind == k_semi)
                x = x->next;
            // A statement that leads back to its own first token would repeat for ever, so this is
            // turned into an error.
            if (x == t)
                fail(QStringLiteral("分析错误,分析遗漏导致循环!"));
            t = x;
        }
        // parse_create has changed the kind if the text held a procedure or function header; the
        // engine's field then goes back to script for the next parse.
        obj->object_kind = e.parse_object_kind;
        e.parse_object_kind = ok_script;
    } catch (const ScriptError& err) {
        // The shared field must be reset on this path too, or a script parsed next could take the
        // text after a return as its value. The message is kept on the object before the error
        // goes on to the caller.
        e.parse_object_kind = ok_script;
        obj->error_text = err.text();
        throw;
    }
}

} // namespace rvs
