// Statement bounds and the linking pass: expression trees by operator
// precedence, variables, cursors, goto targets and exec arguments.

#include "script/internal.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace rvs {

// The locals of the object a pass links, by name (the first of
// each name, as a search of the chain finds it), and the chain's last: a
// declaration and a name's lookup then cost the same however many variables
// the object declares.
struct LocalNames {
    QHash<QString, Tvar_rec*> first;
    Tvar_rec* tail = nullptr;
    explicit LocalNames(const Tuser_fun* o)
    {
        for (Tvar_rec* v = o->locals; v; v = v->next) {
            if (!first.contains(v->name))
                first.insert(v->name, v);
            tail = v;
        }
    }
    void append(Tuser_fun* o, Tvar_rec* v)
    {
        v->next = nullptr;
        if (tail)
            tail->next = v;
        else
            o->locals = v;
        tail = v;
        if (!first.contains(v->name))
            first.insert(v->name, v);
    }
};

namespace {

bool skippable(const Tstatement_rec* t)
{
    return !t->child && (t->kind == k_lparen || t->kind == k_semi || t->kind == k_keyword);
}

// Levels of operator reduction, tightest first.
const std::vector<std::vector<int>> levels = {{0, 1}, {2, 3}, {4},  {5},  {6},  {7},  {8},  {9},  {10}, {12}, {13},
                                              {14},   {15},   {16}, {17}, {18}, {19}, {20}, {21}, {22}, {29}};

// The level of an operator that joins a flat chain (a + b + c, a or b or c,
// the items of a list): the left operand of such an operator, when it is an
// operator of the same level, is the chain so far and not a nesting. -1 for
// the operators whose left operand always nests (not, between, assignment).
int chain_level(int op)
{
    if (op == k_not || op == k_between || op == k_assign)
        return -1;
    for (std::size_t i = 0; i < levels.size(); ++i)
        for (int k : levels[i])
            if (k == op)
                return int(i);
    return -1;
}

void unlink2(Tstatement_rec* t)
{
    if (t->prev2)
        t->prev2->next2 = t->next2;
    if (t->next2)
        t->next2->prev2 = t->prev2;
    t->prev2 = t->next2 = nullptr;
}

Tstatement_rec* group_last(Tstatement_rec* first)
{
    Tstatement_rec* t = first;
    while (t && t->next2)
        t = t->next2;
    return t;
}

void unlink_child(Tmdl_rec* parent, Tmdl_rec* node)
{
    if (!parent || !parent->child)
        fail(QStringLiteral("系统错误:000015!"));
    if (parent->child == node) {
        parent->child = node->next;
    } else {
        Tmdl_rec* p = parent->child;
        while (p && p->next != node)
            p = p->next;
        if (p)
            p->next = node->next;
    }
    node->next = nullptr;
}

// An expression found too deep while it was built. The pass goes on, so
// that other errors of the text come first as they did when the depth was
// measured on the finished tree only; the nesting check at the end of the
// pass then refuses the tree, and this record is its fallback.
struct ExprTooDeep {
    int line, col;
};
std::optional<ExprTooDeep> first_too_deep; // of the running pass

// The label statements of the running pass with their names, read before
// the pass gives tokens back: a goto may name the label of a statement
// linked before it.
const QHash<const Tmdl_rec*, QString>* label_names = nullptr;


struct ExprBuilder {
    Tuser_fun* obj;
    const Tmdl_rec* owner; // the statement whose expression is built
    // Past the depth limit one node stands for every further node of a
    // chain, its operands pointing back at itself: the build goes on to meet
    // the errors it met before, but a long chain costs no more nodes and the
    // nesting check still finds the tree too deep.
    Tvalue_rec* overflow = nullptr;
    bool too_deep = false;

    static int token_depth(const Tstatement_rec* t)
    {
        if (!t)
            return 0;
        if (t->value_node())
            return t->value_node()->depth;
        return t->stmt_node() ? 1 : 0;
    }

    // Whether an operator of `code` over a left operand whose node is `left`
    // continues that operand's chain.
    static bool continues(int code, const Tvalue_rec* left)
    {
        const int level = chain_level(code);
        return left && level >= 0 && chain_level(left->op) == level;
    }

    // The depth of a new node from its operands', a statement standing as an
    // operand counting one and the chain on the left none; a tree deeper than
    // any the engine accepts (the statement above adds at least one level) is
    // noted here.
    void settle_depth(Tvalue_rec* v)
    {
        if (v == overflow)
            return;
        v->chained = v->sub[0] != v && continues(v->op, v->sub[0]) ? 1 : 0;
        int depth = 1;
        for (int i = 0; i < 3; ++i) {
            if (v->sub[i])
                depth = std::max(depth, int(v->sub[i]->depth) + (i == 0 && v->chained ? 0 : 1));
            else if (v->stmt[i])
                depth = std::max(depth, 2);
        }
        if (depth >= max_nesting_depth) {
            too_deep = true;
            if (!first_too_deep)
                first_too_deep = ExprTooDeep{owner->line, owner->col};
            v->depth = max_nesting_depth;
            return;
        }
        v->depth = std::uint16_t(depth);
    }

    // The node of a reduction of `code` whose operands are left, right and upper.
    Tvalue_rec* reduction_node(int code, const Tstatement_rec* left, const Tstatement_rec* right,
                               const Tstatement_rec* upper)
    {
        const bool chain = left && continues(code, left->value_node());
        const int depth = std::max({chain ? token_depth(left) : 1 + token_depth(left), 1 + token_depth(right),
                                    1 + token_depth(upper)});
        if (!overflow || depth < max_nesting_depth)
            return new_value(obj);
        for (int i = 0; i < 3; ++i) {
            overflow->sub[i] = nullptr;
            overflow->stmt[i] = nullptr;
            overflow->vref[i] = nullptr;
        }
        return overflow;
    }

    Tvalue_rec* build(Tstatement_rec* first, Tstatement_rec* end);
    void resolve_operand(Tstatement_rec* t, Tvalue_rec* node, int slot);
    void take_operand(Tstatement_rec* t, Tvalue_rec* node, int slot)
    {
        if (t->value_node()) {
            node->sub[slot] = t->value_node();
        } else if (t->stmt_node()) {
            Tmdl_rec* s = t->stmt_node();
            unlink_child(s->parent, s);
            node->stmt[slot] = s;
        } else {
            resolve_operand(t, node, slot);
        }
    }
    Tdata_rec& lit_slot(Tvalue_rec* v, int slot)
    {
        if (!v->lit[slot])
            v->lit[slot] = obj->pool_lit.alloc();
        return *v->lit[slot];
    }
    void reclassify(Tstatement_rec* t)
    {
        if (!t || t->kind != k_builtin)
            return;
        const Builtin* b = find_builtin(t->str_value);
        if (b) {
            t->kind = b->is_proc ? k_proc : k_fun;
            return;
        }
        int ck = call_kind(object_connection(obj), t->str_value);
        if (ck == 2)
            t->kind = k_proc;
    }
};

void ExprBuilder::resolve_operand(Tstatement_rec* t, Tvalue_rec* node, int slot)
{
    if (!t->value_node() && (t->child || t->kind == k_fun || t->kind == k_proc)) {
        Tvalue_rec* v = new_value(obj);
        v->fun_name = t->str_value;
        if (t->kind == k_fun || t->kind == k_proc) {
            v->op = t->kind;
            v->builtin = find_builtin(t->str_value);
            if (t->child)
                v->sub[1] = build(t->child, group_last(t->child));
        } else if (t->kind == k_builtin) {
            v->op = k_builtin;
            parse_type(t, false, lit_slot(v, 0));
        } else if (t->kind == k_lparen) {
            v->op = k_const;
            if (t->child)
                v->sub[0] = build(t->child, group_last(t->child));
        } else {
            fail(QStringLiteral("无效的字符:") + t->str_value + " " + token_pos_text(t));
        }
        settle_depth(v);
        t->set_value_node(v);
    }
    if (t->value_node()) {
        node->sub[slot] = t->value_node();
        return;
    }
    switch (t->kind) {
    case k_ident: {
        Tvar_rec* v = find_var_any(obj, t->str_value, true);
        if (!v)
            fail(QStringLiteral("变量未定义:") + t->str_value + " " + token_pos_text(t));
        node->vref[slot] = v;
        return;
    }
    case k_const:
        lit_slot(node, slot) = t->value();
        return;
    case k_builtin:
        if (is_type_word(t->str_value))
            parse_type(t, false, lit_slot(node, slot));
        else
            lit_slot(node, slot) = t->value();
        return;
    default:
        fail(QStringLiteral("无效的字符:") + t->str_value + " " + token_pos_text(t));
    }
}

Tvalue_rec* ExprBuilder::build(Tstatement_rec* first, Tstatement_rec* end)
{
    if (!first)
        return nullptr;
    (void)end;
    Tvalue_rec* last_built = nullptr;
    std::uint32_t reductions = 0;
    // The operators the range holds (a reduction makes none): a level none
    // of them is in costs no walk over a long range.
    std::uint64_t present = 0;
    for (Tstatement_rec* t = first; t; t = t->next2)
        if (!t->value_node() && !t->stmt_node() && t->kind < 64)
            present |= std::uint64_t(1) << t->kind;
    for (const auto& level : levels) {
        bool any = false;
        for (int k : level)
            any = any || ((present >> k) & 1) != 0;
        if (!any)
            continue;
        // Within a level operators reduce leftmost first and a reduction only
        // removes tokens, so the next one is never left of the last operand
        // kept: the search goes on from there, once over the range a level.
        Tstatement_rec* from = first;
        while (true) {
            Tstatement_rec* op = nullptr;
            for (Tstatement_rec* t = from; t; t = t->next2) {
                if (t->value_node() || t->stmt_node())
                    continue;
                for (int k : level)
                    if (t->kind == k) {
                        op = t;
                        break;
                    }
                if (op)
                    break;
            }
            if (!op)
                break;
            if ((++reductions & 0xFFFF) == 0)
                compile_poll();
            int code = op->kind;
            Tstatement_rec* left = code == k_not ? nullptr : op->prev2;
            Tstatement_rec* right = op->next2;
            if (code != k_not && !left)
                fail(QStringLiteral("左边缺少运算值:") + token_pos_text(op));
            if (!right)
                fail(QStringLiteral("右边缺少运算值:") + token_pos_text(op));
            Tstatement_rec* andt = nullptr;
            Tstatement_rec* upper = nullptr;
            if (code == k_between) {
                andt = right->next2;
                if (!andt || andt->kind != k_and || !andt->next2)
                    fail(QStringLiteral("between语法错误:") + token_pos_text(op));
                upper = andt->next2;
            }
            if (code != k_comma) {
                reclassify(left);
                reclassify(right);
            }
            Tvalue_rec* v = reduction_node(code, left, right, upper);
            v->op = std::uint8_t(code);
            v->fun_name = op->str_value;
            if (left)
                take_operand(left, v, 0);
            take_operand(right, v, 1);
            if (upper)
                take_operand(upper, v, 2);
            settle_depth(v);
            if (!overflow && v->depth >= max_nesting_depth)
                overflow = v;
            Tstatement_rec* remaining = upper ? upper : right;
            Tstatement_rec* gone[4] = {op, nullptr, nullptr, nullptr};
            if (code == k_between) {
                gone[1] = left;
                gone[2] = right;
                gone[3] = andt;
            } else if (code != k_not) {
                gone[1] = left;
            }
            bool began = false;
            for (Tstatement_rec* g : gone)
                if (g == first)
                    began = true;
            for (Tstatement_rec* g : gone)
                if (g)
                    unlink2(g);
            if (began)
                first = remaining;
            remaining->set_value_node(v);
            last_built = v;
            from = remaining;
        }
    }
    if (last_built) {
        if (first->next2 || first->value_node() != last_built)
            fail(QStringLiteral("语法错误:") + token_pos_text(first));
        return last_built;
    }
    if (first->next2)
        fail(QStringLiteral("语法错误:") + token_pos_text(first->next2));
    reclassify(first);
    Tvalue_rec* w = new_value(obj);
    w->op = first->kind;
    w->fun_name = first->str_value;
    take_operand(first, w, 0);
    if (w->sub[0] && !w->stmt[0] && !w->vref[0])
        return w->sub[0];
    if (w->stmt[0])
        w->op = k_const;
    settle_depth(w);
    return w;
}

QString proc_format_error(const QString& name, const Tstatement_rec* t)
{
    return QStringLiteral("存储过程参数传入格式有误(%1),第%2行%3栏").arg(name).arg(t ? t->line : 0).arg(t ? t->col : 0);
}

void link_exec_args(Tuser_fun* obj, Tmdl_rec* n)
{
    Tprc_rec* prc = n->prc;
    Tstatement_rec* name = n->first_token ? n->first_token->next2 : nullptr;
    if (!prc || !name)
        fail(QStringLiteral("系统错误:000018"));
    if (name_split(name->str_value).name != prc->name)
        fail(QStringLiteral("存储过程名称不一致!"));
    Tstatement_rec* t = name->next2;
    int index = 0;
    bool seen_named = false, seen_positional = false;
    Tstatement_rec* last = name;
    while (t && t->kind != k_semi) {
        QString pname;
        if ((t->kind == k_ident || t->kind == k_builtin) && t->next2 && t->next2->kind == k_eq) {
            if (seen_positional)
                fail(proc_format_error(name->str_value, t));
            seen_named = true;
            prc->named_args = 1;
            pname = t->str_value;
            last = t->next2;
            t = t->next2->next2;
            if (!t)
                fail(proc_format_error(name->str_value, last));
        } else {
            if (seen_named)
                fail(proc_format_error(name->str_value, t));
            seen_positional = true;
        }
        Tsql_var* a = sql_var_new(obj);
        a->index = index++;
        a->name = pname;
        if (t->kind == k_const) {
            static_cast<Tdata_rec&>(*a) = t->value();
            a->var_link = nullptr;
        } else if (t->kind == k_ident) {
            Tvar_rec* v = find_var_any(obj, t->str_value, true);
            if (!v)
                fail(QStringLiteral("变量未定义:") + t->str_value + " " + token_pos_text(t));
            a->var_link = v;
        } else {
            fail(proc_format_error(name->str_value, t));
        }
        a->next = prc->args;
        prc->args = a;
        last = t;
        t = t->next2;
        if (t && (t->str_value == "out" || t->str_value == "output")) {
            a->is_output = 1;
            last = t;
            t = t->next2;
        } else if (t && (t->str_value == "in" || t->str_value == "input")) {
            last = t;
            t = t->next2;
        }
        if (!t || t->kind == k_semi)
            break;
        if (t->kind != k_comma)
            fail(proc_format_error(name->str_value, t));
        last = t;
        t = t->next2;
        if (!t || t->kind == k_semi)
            fail(proc_format_error(name->str_value, last));
    }
}

Tvar_rec* find_cursor_decl(Tuser_fun* obj, Tstatement_rec* t)
{
    if (!t || t->kind != k_ident)
        return nullptr;
    for (Tvar_rec* v = obj->locals; v; v = v->next)
        if (v->data_type == dt_cursor && v->cursor_state == 0 && v->name == t->str_value)
            return v;
    return nullptr;
}

Tvalue_rec* build_cursor_expr(Tuser_fun* obj, Tmdl_rec* n)
{
    Tstatement_rec* first = n->first_token;
    Tvalue_rec* v = new_value(obj);
    v->op = k_ident;
    if (n->kind != s_fetch) {
        Tvar_rec* c = find_cursor_decl(obj, first);
        if (!c)
            fail(QStringLiteral("游标未定义:") + (first ? first->str_value : QString()) + " " + token_pos_text(first));
        v->vref[0] = c;
        return v;
    }
    Tstatement_rec* t = first;
    Tvar_rec* c = nullptr;
    if (t && t->str_value == "next" && t->next2 && t->next2->str_value == "from")
        c = find_cursor_decl(obj, t->next2->next2);
    if (!c)
        fail(QStringLiteral("游标未定义:") + (first ? first->str_value : QString()) + " " + token_pos_text(first));
    v->vref[0] = c;
    t = t->next2->next2->next2;
    if (t && t->str_value == "into") {
        t = t->next2;
        while (t) {
            if (t->kind != k_ident)
                fail(QStringLiteral("fetch语法错误:") + first->str_value + " " + token_pos_text(first));
            Tvar_rec* var = find_var(t->str_value, obj->locals, false);
            if (!var)
                var = find_var(t->str_value, obj->params, false);
            if (!var)
                fail(QStringLiteral("变量未定义:") + t->str_value + " " + token_pos_text(t));
            Tsql_var* s = sql_var_new(obj);
            s->name = var->name;
            s->var_link = var;
            s->next = n->into_vars;
            n->into_vars = s;
            t = t->next2;
            if (t && t->kind == k_comma)
                t = t->next2;
            else if (t)
                fail(QStringLiteral("fetch语法错误:") + first->str_value + " " + token_pos_text(first));
        }
    }
    return v;
}

void check_loop(Tmdl_rec* n)
{
    for (Tmdl_rec* p = n->parent; p; p = p->parent)
        if (p->kind == s_while)
            return;
    fail(QString(n->kind == s_break ? "break" : "continue") + QStringLiteral("语句不在循环之内!"));
}

void link_one(Tuser_fun* obj, Tmdl_rec* n);

void link_chain(Tuser_fun* obj, Tmdl_rec* n)
{
    for (; n; n = n->next)
        link_one(obj, n);
}

void link_one(Tuser_fun* obj, Tmdl_rec* n)
{
    try {
        if (n->kind < s_select || n->kind > s_exec)
            link_chain(obj, n->child);
        ExprBuilder b{obj, n};
        switch (n->kind) {
        case s_header:
            if (n->vars) {
                if (!obj->params) {
                    obj->params = n->vars;
                } else {
                    Tvar_rec* p = obj->params;
                    while (p->next)
                        p = p->next;
                    p->next = n->vars;
                }
            }
            break;
        case s_declare: {
            Tvar_rec* v = n->vars;
            while (v) {
                Tvar_rec* nx = v->next;
                if (v->data_type != dt_cursor) {
                    if (obj->local_names->first.contains(v->name))
                        fail(QStringLiteral("重复定义变量:") + v->name);
                    for (Tvar_rec* o = obj->params; o; o = o->next)
                        if (o->name == v->name)
                            fail(QStringLiteral("重复定义变量:") + v->name);
                }
                obj->local_names->append(obj, v);
                if (v->data_type == dt_cursor && v->cursor_select) {
                    link_one(obj, v->cursor_select);
                    v->cursor_state = 0;
                    cursors_changed(obj);
                }
                v = nx;
            }
            break;
        }
        case s_expr:
        case s_return:
            n->expr = b.build(n->first_token, n->end_token);
            // a tree too deep is refused at the end of the pass
            if (!b.too_deep)
                mark_fast(n->expr);
            break;
        case s_open:
        case s_fetch:
        case s_close:
        case s_deallocate:
            n->expr = build_cursor_expr(obj, n);
            break;
        case s_while:
        case s_case:
            link_chain(obj, n->while_parts->cond);
            link_chain(obj, n->while_parts->body);
            break;
        case s_if:
            link_chain(obj, n->if_parts->cond);
            link_chain(obj, n->if_parts->then_part);
            link_chain(obj, n->if_parts->else_part);
            break;
        case s_select:
            engine().db->compile_select(obj, n);
            break;
        case s_command:
            engine().db->compile_command(obj, n);
            break;
        case s_exec:
            link_exec_args(obj, n);
            break;
        case s_break:
        case s_continue:
            check_loop(n);
            break;
        case s_goto: {
            Tstatement_rec* lt = n->end_token;
            QString label = lt ? lt->str_value : QString();
            Tmdl_rec* target = resolve_label(obj, label, obj->root);
            if (!target)
                fail(QStringLiteral("未找到定义的标签:") + label + QStringLiteral(" 位置：") + token_pos_text(lt));
            Tvalue_rec* v = new_value(obj);
            v->op = k_label;
            v->stmt[0] = target;
            n->expr = v;
            break;
        }
        default:
            break;
        }
        n->linked = 1;
    } catch (const PositionedError&) {
        throw;
    } catch (const ScriptError& e) {
        throw PositionedError(script_error_text(obj->entry, n, e.text()));
    }
}

// The depth of the compiled tree as evaluation and execution recurse
// through it: a statement's child chain, branches and loop body, its
// expression, every operand subtree and every statement standing as an
// operand (a goto's label is a target, not an operand). The walk stops at the
// first node past the limit, so it never recurses deeper than that itself.
struct NestingCheck {
    void chain(const Tmdl_rec* n, int depth)
    {
        for (; n; n = n->next)
            statement(n, depth);
    }
    void statement(const Tmdl_rec* n, int depth)
    {
        if (depth > max_nesting_depth)
            fail(nesting_error(n->line, n->col));
        chain(n->child, depth + 1);
        if (n->if_parts) {
            chain(n->if_parts->cond, depth + 1);
            chain(n->if_parts->then_part, depth + 1);
            chain(n->if_parts->else_part, depth + 1);
        }
        if (n->while_parts) {
            chain(n->while_parts->cond, depth + 1);
            chain(n->while_parts->body, depth + 1);
        }
        value(n->expr, n, depth + 1);
    }
    // A flat chain is walked in a loop at its own depth, its other operands
    // one level down.
    void value(const Tvalue_rec* v, const Tmdl_rec* owner, int depth)
    {
        while (v) {
            if (depth > max_nesting_depth)
                fail(nesting_error(owner->line, owner->col));
            const Tvalue_rec* along = nullptr;
            for (int i = 0; i < 3; ++i) {
                if (i == 0 && v->chained)
                    along = v->sub[0];
                else
                    value(v->sub[i], owner, depth + 1);
                if (v->stmt[i] && v->op != k_label)
                    statement(v->stmt[i], depth + 1);
            }
            if (along == v)
                fail(nesting_error(owner->line, owner->col));
            v = along;
        }
    }
};

} // namespace

QString nesting_error(int line, int col) { return QStringLiteral("嵌套层次过深,第%1行%2栏").arg(line).arg(col); }

Tvar_rec* find_var(const QString& name, Tvar_rec* chain, bool by_bind, const Tvar_rec* except)
{
    if (name.isEmpty())
        return nullptr;
    bool bind = by_bind || name.startsWith(':');
    for (Tvar_rec* v = chain; v; v = v->next) {
        if (v == except)
            continue;
        if (bind) {
            if (v->bind_name == name || (v->bind_name.isEmpty() && v->name == name))
                return v;
        } else if (v->name == name) {
            return v;
        }
    }
    return nullptr;
}

Tvar_rec* find_var_any(Tuser_fun* obj, const QString& name, bool params_first)
{
    const auto local = [&]() -> Tvar_rec* {
        if (obj->local_names && !name.startsWith(':'))
            return obj->local_names->first.value(name);
        return find_var(name, obj->locals, false);
    };
    Tvar_rec* v = params_first ? find_var(name, obj->params, false) : local();
    if (!v)
        v = params_first ? local() : find_var(name, obj->params, false);
    return v;
}

Tmdl_rec* resolve_label(Tuser_fun* obj, const QString& label, Tmdl_rec* chain)
{
    for (Tmdl_rec* n = chain; n; n = n->next) {
        if (n->kind == s_label && label_names) {
            const auto it = label_names->constFind(n);
            if (it != label_names->cend() && *it == label)
                return n;
        } else if (n->kind == s_label && n->first_token && n->first_token->str_value == label) {
            return n;
        }
        Tmdl_rec* found = nullptr;
        if (n->child)
            found = resolve_label(obj, label, n->child);
        else if (n->kind == s_if && n->if_parts) {
            found = resolve_label(obj, label, n->if_parts->then_part);
            if (!found)
                found = resolve_label(obj, label, n->if_parts->else_part);
        } else if ((n->kind == s_while || n->kind == s_case) && n->while_parts)
            found = resolve_label(obj, label, n->while_parts->body);
        if (found)
            return found;
    }
    return nullptr;
}

void trim_statements(Tuser_fun* obj, Tmdl_rec* n)
{
    for (; n; n = n->next) {
        if (n->kind == s_if && n->if_parts) {
            trim_statements(obj, n->if_parts->cond);
            trim_statements(obj, n->if_parts->then_part);
            trim_statements(obj, n->if_parts->else_part);
        }
        if ((n->kind == s_while || n->kind == s_case) && n->while_parts) {
            trim_statements(obj, n->while_parts->cond);
            trim_statements(obj, n->while_parts->body);
        }
        if (n->kind < s_select || n->kind > s_exec)
            trim_statements(obj, n->child);
        if (n->kind == s_if || n->kind == s_while || n->kind == s_case || n->kind == s_block)
            continue;
        if (!n->child && (!n->first_token || !n->end_token))
            fail(QStringLiteral("语句不完整，行:%1").arg(n->line));
        if (!n->first_token || !n->end_token)
            continue;
        Tstatement_rec* f = n->first_token;
        Tstatement_rec* e = n->end_token;
        if (n->kind < s_select || n->kind > s_exec) {
            bool empty = false;
            while (f && skippable(f)) {
                if (f == e) {
                    empty = true;
                    break;
                }
                f = f->next2;
            }
            if (!f)
                empty = true;
            if (!empty) {
                while (e && skippable(e)) {
                    if (e == f) {
                        empty = true;
                        break;
                    }
                    e = e->prev2;
                }
                if (!e)
                    empty = true;
            }
            if (empty) {
                f = e = nullptr;
            }
        }
        n->first_token = f;
        n->end_token = e;
        if (f)
            f->prev2 = nullptr;
        if (e)
            e->next2 = nullptr;
    }
}

namespace {

// The top level statement by statement. The tokens a statement and every
// later one read were all lexed from its first token on (or from the one
// after it: a print's inserted exec is made after the print), so once a
// statement is linked the blocks of the tokens before the next one go back:
// a long script then never holds all its tokens and its whole tree at once.
void link_top_level(Tuser_fun* obj, Tmdl_rec* n)
{
    const auto& starts = obj->statement_starts;
    std::vector<std::size_t> keep_from(starts.size());
    std::size_t lowest = SIZE_MAX;
    for (std::size_t i = starts.size(); i-- > 0;) {
        const Tstatement_rec* t = starts[i].second;
        for (const Tstatement_rec* u : {t, t ? static_cast<const Tstatement_rec*>(t->next) : nullptr}) {
            if (!u)
                continue;
            const std::ptrdiff_t at = obj->pool_stt.order_of(u);
            lowest = std::min(lowest, at < 0 ? std::size_t(0) : std::size_t(at));
        }
        keep_from[i] = lowest;
    }
    std::size_t i = 0;
    for (; n; n = n->next) {
        if (i < starts.size() && starts[i].first == n)
            obj->pool_stt.release_before(keep_from[i++]);
        else
            i = starts.size(); // a chain not as parsed: nothing more is given back
        compile_poll();
        link_one(obj, n);
    }
}

} // namespace

void link_nodes(Tuser_fun* obj, Tmdl_rec* node)
{
    const std::optional<ExprTooDeep> outer = std::exchange(first_too_deep, std::nullopt);
    QHash<const Tmdl_rec*, QString> labels;
    obj->pool_mdl.each([&](Tmdl_rec* n) {
        if (n->kind == s_label && n->first_token)
            labels.insert(n, n->first_token->str_value);
    });
    const QHash<const Tmdl_rec*, QString>* outer_labels = std::exchange(label_names, &labels);
    LocalNames names(obj);
    LocalNames* outer_names = std::exchange(obj->local_names, &names);
    try {
        if (node == obj->root)
            link_top_level(obj, node);
        else
            link_chain(obj, node);
        NestingCheck().chain(node, 1);
    } catch (...) {
        first_too_deep = outer;
        label_names = outer_labels;
        obj->local_names = outer_names;
        throw;
    }
    label_names = outer_labels;
    obj->local_names = outer_names;
    const std::optional<ExprTooDeep> found = std::exchange(first_too_deep, outer);
    if (found)
        fail(nesting_error(found->line, found->col));
}

} // namespace rvs
