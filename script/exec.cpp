// The statement executor: the run loop, control statements, embedded SQL
// statements through the database seam, cursors and system variables.

#include "script/debug_hooks.h"
#include "script/internal.h"

#include "core/globals.h"
#include "platform/sys/long_step.h"

#include <new>

namespace rvs {

namespace {

// Searches the locals chain only and may return null. sysvars_reset skips a missing variable,
// while rowcount_var and fetch_status_var turn it into an error.
Tvar_rec* sysvar(Tuser_fun* obj, const QString& name) { return find_var(name, obj->locals, false); }

// The names as texts made once: statements of a cursor loop look them up on
// every row.
const QString& fetch_status_name()
{
    static const QString n = QStringLiteral("@@fetch_status");
    return n;
}

const QString& rowcount_name()
{
    static const QString n = QStringLiteral("@@rowcount");
    return n;
}

// Takes the pointer sysvars_create stored, and searches by name only when there is none. Callers
// use the result without a null test, so they rely on fail not returning.
Tvar_rec* rowcount_var(Tuser_fun* obj)
{
    Tvar_rec* v = obj->rowcount_var ? obj->rowcount_var : sysvar(obj, rowcount_name());
    if (!v)
        fail(QStringLiteral("系统错误未找到变量rowcount"));
    return v;
}

Tvar_rec* fetch_status_var(Tuser_fun* obj)
{
    Tvar_rec* v = obj->fetch_status_var ? obj->fetch_status_var : sysvar(obj, fetch_status_name());
    if (!v)
        fail(QStringLiteral("系统错误未找到变量fetch_status"));
    return v;
}

// The engine's state for what runs once a statement or a row (the run loop,
// a fetch): the same object engine() gives, without its call.
Engine& run_state()
{
    static Engine& e = engine();
    return e;
}

// Clears the null flag together with the store, since a variable that was null before would
// otherwise still read as null.
void set_int(Tvar_rec* v, qint64 x)
{
    v->num_value = x;
    v->is_null = 0;
}

// The sources are tried in order: the engine's clock hook, then the global session clock if it
// holds a valid time, then the machine's local time.
QDateTime clock_now()
{
    Engine& e = engine();
    if (e.session_clock)
        return e.session_clock();
    return ::session_clock.isValid() ? ::session_clock : QDateTime::currentDateTime();
}

bool chain_contains(Tmdl_rec* head, Tmdl_rec* target)
{
    for (Tmdl_rec* n = head; n; n = n->next)
        if (n == target)
            return true;
    return false;
}

// Builds one bind value per parameter name, in the order given, from the variables' values at this
// moment. A name is looked for among the locals, then the parameters, then in both again with a
// colon in front: "id" that is found nowhere is tried as ":id". The bind value keeps the name as
// the statement wrote it, not the spelling that matched.
BindList bind_params(Tuser_fun* obj, const QStringList& names)
{
    BindList out;
    for (const QString& raw : names) {
        QString name = raw;
        Tvar_rec* v = find_var(name, obj->locals, false);
        if (!v)
            v = find_var(name, obj->params, false);
        if (!v && !name.startsWith(':')) {
            v = find_var(QStringLiteral(":") + name, obj->locals, true);
            if (!v)
                v = find_var(QStringLiteral(":") + name, obj->params, true);
        }
        if (!v)
            fail(QStringLiteral("参数未找到:") + raw);
        BindValue b;
        b.name = raw;
        if (v->is_null) {
            b.is_null = true;
        } else if (v->name == "@@getdate") {
            // The clock is read afresh here, so a statement binds the current time and not the
            // date sysvars_reset stored in the variable when it last ran.
            b.is_null = false;
            b.is_datetime = true;
            b.date = clock_now();
        } else {
            b.is_null = false;
            b.text = value_get_text(v);
        }
        out.push_back(b);
    }
    return out;
}

// Moves one cell of the query's current record into a variable. Null and exact numbers have their
// own paths; everything else goes through the text form, which value_set_text stores in the
// variable.
void set_field(Tvar_rec* v, ScriptQuery* q, int i)
{
    if (!v)
        fail(QStringLiteral("assign()函数:传入的参数无效!"));
    if (v->kind != k_ident)
        fail(QStringLiteral("assign()函数:不能对非变量赋值!"));
    qint64 coef;
    int scale;
    const ScriptQuery::CellKind cell = q->field_cell(i, &coef, &scale);
    if (cell == ScriptQuery::cell_null) {
        // A null empties every stored form of the value as well as setting the flag, so nothing of
        // the previous row stays behind in the record.
        v->str_value.clear();
        v->num_value = 0;
        v->date_value = 0;
        v->dec_val = 0;
        v->dec_big = false;
        v->is_null = 1;
        return;
    }
    // An exact cell going into a numeric or integer variable is stored from its coefficient and
    // scale, without passing through text. If set_exact returns false, the text path below does
    // the store instead.
    if ((v->data_type == dt_numeric || v->data_type == dt_integer) && cell == ScriptQuery::cell_exact &&
        set_exact(v, coef, scale))
        return;
    value_set_text(v, q->field_text(i));
}

void debug_message(Tuser_fun* obj, const QString& text)
{
    if (DebugWindow* w = debug_window_of(obj))
        w->add_message(text);
}

// Returns true when the walk must stop before running node. Step modes 0 and 1 stop at every new
// line, mode 2 only at a line with a breakpoint, and another mode is an error. Outside debug mode
// it only polls.
bool pause_test(Engine& e, Tuser_fun* obj, Tmdl_rec* node)
{
    if (e.debug_runs > 0)
        debug_poll(obj, node);
    else
        // A run the user watches in a step (an extension's procedure, a
        // batch's statements) can be stopped between any two statements,
        // also in a loop that never reaches the database.
        rv::long_step_poll();
    if (!obj->debug_mode)
        return false;
    // A pause already requested, for instance by a nested chain, ends the outer walks too. It
    // returns before paused_node is touched, so that still names the inner statement where the run
    // stopped.
    if (obj->pause_request)
        return true;
    obj->paused_node = nullptr;
    if (!obj->last_node || obj->last_node->line != node->line) {
        obj->last_node = nullptr;
        if (obj->step_mode == 0 || obj->step_mode == 1)
            obj->pause_request = 1;
        else if (obj->step_mode == 2)
            obj->pause_request = is_breakpoint(obj, node->line) ? 1 : 0;
        else
            raise_script_error(obj->entry, node, QStringLiteral("无效的调试方式!"));
    }
    if (!obj->pause_request)
        return false;
    obj->paused_node = node;
    obj->last_node = node;
    return true;
}

void exec_node(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result);

// The value of a condition, its nested statements run first.
Tdata_rec cond_value(Tuser_fun* obj, Tmdl_rec* cond)
{
    Tdata_rec c;
    c.kind = k_ident;
    c.is_null = 0;
    if (cond) {
        if (cond->child)
            run_chain(obj, cond->child, &c);
        eval_value(obj, cond, cond->expr, &c);
    }
    return c;
}

// A condition with no nested statements tries the shortcut first; a negative answer means it does
// not apply and the general evaluation follows. The owner is passed only to place the error when
// the value is not a boolean.
bool eval_bool(Tuser_fun* obj, Tmdl_rec* owner, Tmdl_rec* cond)
{
    if (cond && !cond->child && cond->expr) {
        const int f = fast_condition(cond->expr);
        if (f >= 0)
            return f != 0;
    }
    const Tdata_rec c = cond_value(obj, cond);
    if (c.data_type != dt_bool)
        raise_script_error(obj->entry, owner, QStringLiteral("返回的值不为布尔类型:") + node_pos_text(owner));
    return c.bool_value != 0;
}

// Serves both if and case. With case_value the condition is a value compared for equality; without
// it the condition must be boolean. The else-if arms are followed by recursion with the same
// case_value: for a selector of 2 and arms 1 and 2, the first comparison fails, the else part is
// itself an s_if node, and its comparison runs the second arm.
void exec_if(Tuser_fun* obj, Tmdl_rec* node, const Tdata_rec* case_value, Tdata_rec* result)
{
    if (node->kind != s_if || !node->if_parts)
        fail(QStringLiteral("计算语句必需为if语句!"));
    Tmdl_rec* cond = node->if_parts->cond;
    bool taken;
    if (case_value) {
        taken = value_compare(*case_value, cond_value(obj, cond), k_eq);
    } else {
        taken = eval_bool(obj, node, cond);
    }
    if (taken) {
        run_chain(obj, node->if_parts->then_part, result);
        return;
    }
    Tmdl_rec* el = node->if_parts->else_part;
    if (!el)
        return;
    // An else-if arm is entered directly and not through run_chain, so it gets no pause test of
    // its own; the statements inside the arm that is taken do.
    if (el->kind == s_if)
        exec_if(obj, el, case_value, result);
    else
        run_chain(obj, el, result);
}

void exec_while(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    Twhile_rec* w = node->while_parts;
    while (true) {
        if (!eval_bool(obj, node, w->cond))
            return;
        run_chain(obj, w->body, result);
        // These states belong to the callers, so they are left set and the condition is not
        // evaluated again: a stop ends the run, a goto is resolved by a walk further out, and a
        // pause has to keep the position it stopped at.
        if (obj->stop_flag || obj->goto_target || (obj->debug_mode && obj->pause_request))
            return;
        // While continue_flag or break_flag is set, walk steps over the remaining statements of
        // the body without running them. The innermost loop then clears the flag here; left set,
        // it would make the next pass or the statements after the loop be skipped as well.
        if (obj->continue_flag)
            obj->continue_flag = 0;
        if (obj->break_flag) {
            obj->break_flag = 0;
            return;
        }
    }
}

// A case keeps its parts in while_parts: cond is the selector and body the first arm, an if node.
// The selector is evaluated once and handed down the arms. Without a selector the arms are tested
// as ordinary boolean conditions.
void exec_case(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    Tdata_rec sel;
    sel.kind = k_ident;
    sel.is_null = 0;
    Tmdl_rec* s = node->while_parts->cond;
    if (s && s->expr) {
        eval_value(obj, s, s->expr, &sel);
        exec_if(obj, node->while_parts->body, &sel, result);
    } else {
        exec_if(obj, node->while_parts->body, nullptr, result);
    }
}

// Runs a query and hands its rows on in one of three ways: into variables, as the single value of
// an enclosing expression, or as a result set recorded in the engine. @@rowcount is set before
// that choice, so it holds in all three.
void exec_select(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    Engine& e = engine();
    Tsql_rec* s = node->sql;
    if (!s || !s->query)
        fail(QStringLiteral("系统错误:000018"));
    ScriptQuery* q = s->query.get();
    // The query object stays with the node and is used again at each run, so the records of the
    // previous run are closed before it is opened with new binds.
    q->close();
    QStringList names = q->param_names();
    // A statement flagged for temporary tables must take @@spid as a parameter; without it the
    // statement is refused before it reaches the database.
    if (s->temp_flag && !names.contains(QStringLiteral("@@spid")))
        fail(QStringLiteral("临是表隔离错误!"));
    BindList binds = bind_params(obj, names);
    try {
        q->open(binds);
        e.stmt_row_count = q->record_count();
        set_int(rowcount_var(obj), e.stmt_row_count);
        if (s->into_vars) {
            // With no rows the variables keep their earlier values, unlike in cursor_fetch, which
            // makes them null. With several rows only the record the query stands on after opening
            // is used.
            if (q->record_count() > 0)
                for (Tsql_var* iv = s->into_vars; iv; iv = iv->next) {
                    if (!iv->var_link)
                        fail(QStringLiteral("系统错误000021"));
                    set_field(iv->var_link, q, iv->index);
                }
            return;
        }
        if (result && result->data_type == dt_var)
            result->data_type = dt_char;
        if (s->nested) {
            if (!result)
                fail(QStringLiteral("系统错误:000014"));
            // As an operand the query gives the first field of its current record. No rows, no
            // fields and a null field all give null.
            if (q->record_count() == 0 || q->field_count() == 0) {
                result->is_null = 1;
            } else {
                if (q->field_is_null(0)) {
                    result->is_null = 1;
                } else {
                    result->kind = k_ident;
                    if (result->data_type == dt_var)
                        result->data_type = dt_char;
                    data_set_text(result, q->field_text(0));
                }
            }
            return;
        }
        e.result_sets.push_back({obj->entry, obj->generation, node});
        if (DebugWindow* w = debug_window_of(obj))
            w->add_result_tab(q);
        e.rows_total += e.stmt_row_count;
        // A result of exactly one row and one column also becomes the caller's value, besides
        // being recorded as a result set. The kind is k_ident only while the text is stored and is
        // then put back.
        if (result && q->record_count() == 1 && q->field_count() == 1) {
            if (q->field_is_null(0)) {
                result->is_null = 1;
            } else {
                std::uint8_t k = result->kind;
                result->kind = k_ident;
                data_set_text(result, q->field_text(0));
                result->kind = k;
            }
        }
    } catch (const ScriptError& err) {
        e.last_db_error = err.text();
        debug_message(obj, QStringLiteral("第%1行:").arg(node->line) + err.text());
        raise_script_error(obj->entry, node, QStringLiteral("第%1行:").arg(node->line) + err.text());
    }
}

void exec_command(Tuser_fun* obj, Tmdl_rec* node)
{
    Engine& e = engine();
    Tcmd_rec* c = node->cmd;
    if (!c)
        fail(QStringLiteral("系统错误:000018"));
    // Creating or dropping a temporary table is done by a system function called with the table
    // name as its one argument. This path returns early, so it changes neither @@rowcount nor the
    // row totals.
    if (c->temp_create || c->temp_drop) {
        Tvar_rec* head = nullptr;
        Tvar_rec* tail = nullptr;
        Tvar_rec* a = new_arg(&head, &tail);
        a->name = QStringLiteral("@table_name");
        a->data_type = dt_varchar;
        a->length = 10;
        a->is_null = 0;
        a->str_value = c->temp_table;
        call_function(obj, c->temp_create ? QStringLiteral("sys_create_temptable") : QStringLiteral("sys_drop_temptable"),
                      head, false, obj->entry, object_connection(obj), nullptr);
        return;
    }
    if (!c->command)
        fail(QStringLiteral("数据库未定义:") + c->db_name);
    QStringList names = c->command->param_names();
    if (c->temp_stmt && !names.contains(QStringLiteral("@@spid")))
        fail(QStringLiteral("临是表隔离错误!"));
    int rows = 0;
    try {
        BindList binds = bind_params(obj, names);
        rows = c->command->execute(binds);
        e.rows_total += rows;
    } catch (const ScriptError& err) {
        e.last_db_error = err.text();
        debug_message(obj, QStringLiteral("第%1行:").arg(node->line) + err.text());
        // The error goes on without a line here; rethrow_at, called by exec_node, places it. The
        // row count below is set only after a command that succeeded.
        throw;
    }
    debug_message(obj, QStringLiteral("影响行数:%1").arg(rows));
    e.stmt_row_count = rows;
    set_int(rowcount_var(obj), rows);
}

// Calls either a script procedure or one of the database. Which one is settled at the first run
// and kept in the node: a builtin, a function already loaded or one with loadable source is run by
// call_function, and any other name goes to the database.
void exec_procedure(Tuser_fun* obj, Tmdl_rec* node)
{
    Engine& e = engine();
    Tprc_rec* p = node->prc;
    if (!p)
        fail(QStringLiteral("系统错误:000018"));
    if (!p->prepared) {
        bool script = find_builtin(p->name) || fun_find(object_connection(obj), p->name);
        if (!script) {
            QString src, stamp;
            // Source that is empty or just repeats the name does not count as a script, so such a
            // procedure is looked for in the database.
            script = object_source()->load_source(p->name, &src, &stamp) && !src.isEmpty() && src != p->name;
        }
        if (!script) {
            p->proc = e.db->create_procedure(obj, p);
            if (!p->proc)
                fail(QStringLiteral("编译prc对象失败:该过程所在的数据库不存在:") + p->db);
            p->is_db_proc = 1;
        }
        // Set only once the lookup has succeeded, so after a failed one the next run of the
        // statement tries again.
        p->prepared = 1;
    }
    std::vector<Tsql_var*> args;
    // Putting each argument at the front reverses the chain: c, b, a becomes a, b, c.
    for (Tsql_var* a = p->args; a; a = a->next)
        args.insert(args.begin(), a);
    if (!p->is_db_proc) {
        Tvar_rec* head = nullptr;
        Tvar_rec* tail = nullptr;
        for (Tsql_var* a : args) {
            Tvar_rec* v = new_arg(&head, &tail);
            const Tdata_rec& src = a->var_link ? static_cast<const Tdata_rec&>(*a->var_link) : static_cast<const Tdata_rec&>(*a);
            // The argument takes a copy of the caller's value, or of its own constant when it has
            // no variable. The copy's var_link is cleared so that it stands for itself; the
            // caller's variable is kept in out_target.
            static_cast<Tdata_rec&>(*v) = src;
            v->kind = k_ident;
            v->var_link = nullptr;
            v->is_output = a->is_output;
            v->out_target = a->var_link;
            v->name = a->name;
        }
        call_function(obj, p->name, head, p->named_args != 0, obj->entry, object_connection(obj), nullptr);
        return;
    }
    try {
        BindList inputs;
        // Counts input parameters only. If the procedure's parameters are a pure output, then x,
        // then y, the first positional argument goes to x and the second to y.
        int input_pos = 0;
        for (const ProcParam& pp : p->proc->params()) {
            if (!pp.is_input)
                continue;
            Tsql_var* found = nullptr;
            if (p->named_args) {
                for (Tsql_var* a : args)
                    if (a->name.toLower() == (QStringLiteral("@") + pp.name).toLower())
                        found = a;
            } else if (input_pos < int(args.size())) {
                // Positional arguments go to the inputs in their order.
                found = args[std::size_t(input_pos)];
            }
            ++input_pos;
            // Every input needs an argument; an omitted one is an error and not a null or a
            // default. Named arguments are matched without regard to case, and the last match
            // wins.
            if (!found)
                fail(QStringLiteral("参数未找到:") + pp.name);
            const Tdata_rec* v = found->var_link ? static_cast<const Tdata_rec*>(found->var_link) : found;
            BindValue b;
            b.name = pp.name;
            b.is_null = v->is_null;
            if (!v->is_null)
                b.text = value_get_text(v);
            inputs.push_back(b);
        }
        QMap<QString, BindValue> outs = p->proc->execute(inputs);
        // Any text in last_db_error after the call counts as a failure, even when execute itself
        // did not throw.
        if (!e.last_db_error.isEmpty())
            fail(e.last_db_error);
        std::vector<ProcParam> pps = p->proc->params();
        for (Tsql_var* a : args) {
            if (!a->is_output)
                continue;
            if (!a->var_link)
                fail(QStringLiteral("系统错误000021"));
            QString pname;
            if (p->named_args) {
                pname = a->name.startsWith('@') ? a->name.mid(1) : a->name;
            } else if (a->index < int(pps.size())) {
                // Here index counts in the full parameter list, with those that are not inputs,
                // unlike input_pos above.
                pname = pps[a->index].name;
            }
            // The map's own lookup respects case, so the outputs are scanned to match the name in
            // any case. If none matches, the iterator stays at the end and the call fails.
            auto it = outs.end();
            for (auto o = outs.begin(); o != outs.end(); ++o)
                if (o.key().compare(pname, Qt::CaseInsensitive) == 0)
                    it = o;
            if (pname.isEmpty() || it == outs.end())
                fail(QStringLiteral("返回参数未找到:%1(%2)").arg(a->name).arg(a->index));
            if (it->is_null)
                a->var_link->is_null = 1;
            else
                value_set_text(a->var_link, it->text);
        }
    } catch (const ScriptError& err) {
        debug_message(obj, obj->name + QStringLiteral(" 第%1行:").arg(node->line) + err.text());
        throw;
    }
}

// The declared cursor a statement's cursor name stands for now: the first
// open-for-use one of that name among the locals. A fetch runs once a row,
// so the one found is kept on the name until some cursor changes.
Tvar_rec* find_cursor_by_name(Tuser_fun* obj, Tvar_rec* ref)
{
    Tvar_rec* found = nullptr;
    for (Tvar_rec* v = obj->locals; v; v = v->next)
        if (v->data_type == dt_cursor && v->cursor_state == 1 && v->name == ref->name) {
            found = v;
            break;
        }
    // A miss is stored as well, so until the epoch changes find_cursor gets the null back without
    // another walk. Code that changes cursor_state must call cursors_changed, as the places here
    // do, or a stale cursor would be used.
    ref->cursor_live = found;
    ref->cursor_live_epoch = obj->cursor_epoch;
    return found;
}

// Either returns a cursor whose select, statement and query are all present or fails, which is why
// the callers follow those pointers without testing them.
inline Tvar_rec* find_cursor(Tuser_fun* obj, Tmdl_rec* node)
{
    Tvar_rec* ref = node->expr ? node->expr->vref[0] : nullptr;
    Tvar_rec* found = !ref                                          ? nullptr
                      : ref->cursor_live_epoch == obj->cursor_epoch ? ref->cursor_live
                                                                    : find_cursor_by_name(obj, ref);
    if (!found || !found->cursor_select || !found->cursor_select->sql || !found->cursor_select->sql->query)
        fail(QStringLiteral("系统错误:000017"));
    return found;
}

void exec_declare_cursors(Tuser_fun* obj, Tmdl_rec* node)
{
    // The statement's variables follow each other in the chain of locals
    // from its first: a declaration costs its own variables, not all of them.
    for (Tvar_rec* v = node->vars; v && v->decl_node == node; v = v->next) {
        if (v->data_type != dt_cursor)
            continue;
        if (v->cursor_state == -1)
            fail(QStringLiteral("游标未定义:") + v->name);
        if (v->cursor_state == 1)
            fail(QStringLiteral("重复定义游标:") + v->name);
        // State 1 makes the cursor visible to find_cursor_by_name. A cursor reset to 0 or
        // deallocated to 2 can be declared again; one still at 1 is a duplicate, and -1 means it
        // was never defined.
        v->cursor_state = 1;
        cursors_changed(obj);
    }
}

void cursor_open(Tuser_fun* obj, Tmdl_rec* node)
{
    Engine& e = engine();
    // Set first, so that a failure anywhere below leaves the engine's status at -1. The script's
    // own variable changes only at the end.
    e.fetch_status = -1;
    Tvar_rec* c = find_cursor(obj, node);
    Tsql_rec* s = c->cursor_select->sql;
    ScriptQuery* q = s->query.get();
    if (q->is_open())
        fail(QStringLiteral("游标已打开!"));
    QStringList names = q->param_names();
    if (s->temp_flag && !names.contains(QStringLiteral("@@spid")))
        fail(QStringLiteral("临是表隔离错误!"));
    BindList binds = bind_params(obj, names);
    q->set_forward_only(true);
    q->open(binds);
    e.stmt_row_count = q->record_count();
    // Opening already gives a status: 0 when there are rows, -1 when there are none. A loop that
    // tests @@fetch_status before its first fetch therefore works.
    e.fetch_status = q->record_count() == 0 ? -1 : 0;
    set_int(fetch_status_var(obj), e.fetch_status);
    set_int(rowcount_var(obj), e.stmt_row_count);
}

void cursor_fetch(Tuser_fun* obj, Tmdl_rec* node)
{
    Engine& e = run_state();
    Tvar_rec* c = find_cursor(obj, node);
    ScriptQuery* q = c->cursor_select->sql->query.get();
    if (!q->is_open())
        fail(QStringLiteral("游标未打开!"));
    // This runs once a row: the targets are taken in one walk, on the stack
    // for the usual few. into_vars holds them last first, and they are filled
    // first first.
    Tvar_rec* few[16];
    std::vector<Tvar_rec*> many;
    int count = 0;
    // Up to 16 targets stay in the stack array. At the 17th the first 16 are copied to the vector,
    // and from there on the vector alone grows, so last_first must be chosen by the final count.
    for (Tsql_var* s = node->into_vars; s; s = s->next, ++count) {
        if (count < 16) {
            few[count] = s->var_link;
            continue;
        }
        if (count == 16)
            many.assign(few, few + 16);
        many.push_back(s->var_link);
    }
    Tvar_rec* const* last_first = count <= 16 ? few : many.data();
    // Checked before a target is written, so a wrong number of variables leaves them all as they
    // were.
    if (count != q->field_count())
        fail(QStringLiteral("游标参数不一致!"));
    const bool no_rows = q->record_count() == 0;
    for (int i = 0; i < count; ++i) {
        // Turns the order round: with three targets, field 0 goes to last_first[2] and field 2 to
        // last_first[0].
        Tvar_rec* t = last_first[count - 1 - i];
        if (!t)
            fail(QStringLiteral("游标参数不一致!"));
        if (no_rows) {
            t->is_null = 1;
            t->str_value.clear();
            continue;
        }
        set_field(t, q, i);
    }
    // The end is tested before the move, so the status speaks of the record just read. With two
    // rows, the first two fetches give 0 and each moves on; the third finds the end, gives -1 and
    // does not move. Fetching does not change @@rowcount.
    const bool past_last = q->eof();
    e.fetch_status = past_last ? -1 : 0;
    if (!past_last)
        q->next();
    set_int(fetch_status_var(obj), e.fetch_status);
}

void exec_exists(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    if (!result)
        fail(QStringLiteral("系统错误:000014"));
    Tvar_rec* rc = rowcount_var(obj);
    // The count is cleared first because the answer is read from @@rowcount: a nested chain that
    // sets no count must give false and not an earlier statement's result. The script sees the
    // changed @@rowcount afterwards.
    set_int(rc, 0);
    run_chain(obj, node->child, result);
    bool b = rc->num_value > 0;
    result->data_type = dt_bool;
    result->is_null = 0;
    result->bool_value = b ? 1 : 0;
}

// The failure of a statement, rethrown at the statement's line: called from
// a catch (...) of the statement's run.
[[noreturn]] void rethrow_at(Tuser_fun* obj, Tmdl_rec* node)
{
    try {
        throw;
    } catch (const PositionedError&) {
        throw;
    } catch (const ScriptError& e) {
        raise_script_error(obj->entry, node, e.text());
    } catch (const std::bad_alloc&) {
        // what the statement had taken is given back on the way out; the
        // run stops at its line as at any other failure
        raise_script_error(obj->entry, node, QStringLiteral("内存不足,操作未完成。"));
    }
}

void exec_node(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    try {
        switch (node->kind) {
        case s_declare: exec_declare_cursors(obj, node); break;
        case s_expr: {
            if (!node->expr)
                break;
            Tvalue_rec* x = node->expr;
            // With no result wanted, names, constants, builtins and assignments are evaluated with
            // a null result; other operators get a scratch record to write to.
            if (!result && x->op != k_ident && x->op != k_const && x->op != k_builtin && x->op != k_assign) {
                Tdata_rec tmp;
                tmp.kind = k_ident;
                tmp.is_null = 0;
                eval_value(obj, node, x, &tmp);
            } else {
                eval_value(obj, node, x, result);
            }
            break;
        }
        case s_while: exec_while(obj, node, result); break;
        case s_if: exec_if(obj, node, nullptr, result); break;
        case s_select: exec_select(obj, node, result); break;
        case s_command: exec_command(obj, node); break;
        case s_exec: exec_procedure(obj, node); break;
        case s_case: exec_case(obj, node, result); break;
        case s_open: cursor_open(obj, node); break;
        case s_fetch: cursor_fetch(obj, node); break;
        case s_close: {
            Tvar_rec* c = find_cursor(obj, node);
            c->cursor_select->sql->query->close();
            break;
        }
        case s_deallocate: {
            Tvar_rec* c = find_cursor(obj, node);
            c->cursor_select->sql->query->close();
            // State 2 hides the cursor from find_cursor, so a later open or fetch of it fails
            // until a declare statement runs for it again.
            c->cursor_state = 2;
            cursors_changed(obj);
            break;
        }
        // Break and continue only raise a flag. The walks step over what is left of their chains,
        // and exec_while, or climb_out in a resumed run, clears it.
        case s_continue: obj->continue_flag = 1; break;
        case s_break: obj->break_flag = 1; break;
        case s_return:
            if (node->expr) {
                if (result) {
                    eval_value(obj, node, node->expr, result);
                } else {
                    Tdata_rec tmp;
                    tmp.kind = k_ident;
                    tmp.is_null = 0;
                    eval_value(obj, node, node->expr, &tmp);
                }
            }
            // Raised after the expression has been evaluated, since a walk started by that
            // evaluation would return at once if the flag were already set.
            obj->stop_flag = 1;
            break;
        case s_exists: exec_exists(obj, node, result); break;
        case s_goto:
            if (node->expr && node->expr->stmt[0])
                obj->goto_target = node->expr->stmt[0];
            break;
        default: break;
        }
    } catch (...) {
        rethrow_at(obj, node);
    }
}

// Statements run straight from the run loop (a fetch, an assignment its
// shortcut did not take), their failures placed at their lines as exec_node
// places them.
void exec_fetch(Tuser_fun* obj, Tmdl_rec* node)
{
    try {
        cursor_fetch(obj, node);
    } catch (...) {
        rethrow_at(obj, node);
    }
}

void exec_assign(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    try {
        eval_value_general(obj, node, node->expr, result);
    } catch (...) {
        rethrow_at(obj, node);
    }
}

// The first node of the statement chain that holds n.
Tmdl_rec* chain_head(Tuser_fun* obj, Tmdl_rec* n)
{
    Tmdl_rec* p = n->parent;
    if (!p)
        return obj->root;
    // A parent can hold several chains, and a node does not record which one it is in, so each is
    // searched in turn. A node found in none is taken as its own head.
    Tmdl_rec* heads[] = {p->child, p->if_parts ? p->if_parts->cond : nullptr,
                         p->if_parts ? p->if_parts->then_part : nullptr, p->if_parts ? p->if_parts->else_part : nullptr,
                         p->while_parts ? p->while_parts->cond : nullptr, p->while_parts ? p->while_parts->body : nullptr};
    for (Tmdl_rec* h : heads)
        if (chain_contains(h, n))
            return h;
    return n;
}

// Whether label stands in a chain around the one holding from: the goto
// then leaves the inner blocks and the walk goes on from the label there.
bool label_encloses(Tuser_fun* obj, Tmdl_rec* from, Tmdl_rec* label)
{
    Tmdl_rec* label_head = chain_head(obj, label);
    // Starts at the parent's chain because the walk has already searched its own. The last round,
    // with p null, compares with the root chain.
    for (Tmdl_rec* p = from->parent;; p = p->parent) {
        Tmdl_rec* h = p ? chain_head(obj, p) : obj->root;
        if (h == label_head)
            return true;
        if (!p)
            return false;
    }
}

} // namespace

void run_operand_statement(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    // Follows the walk's rule of running nested statements first, but without a pause test.
    // exec_exists runs its own child after clearing the count, so running it here would run it
    // twice.
    if (node->kind != s_select && node->kind != s_exists && node->child)
        run_chain(obj, node->child, result);
    exec_node(obj, node, result);
}

namespace {

// The node a run resumed inside a block goes on at once its chain has ended:
// the enclosing while again (after a pending break, the statement after it),
// else the next statement of the nearest enclosing statement that has one.
// nullptr when the climb leaves the root chain.
Tmdl_rec* climb_out(Tuser_fun* obj, Tmdl_rec* node)
{
    for (Tmdl_rec* p = node->parent; p; p = p->parent) {
        if (p->kind == s_while) {
            obj->continue_flag = 0;
            if (!obj->break_flag)
                return p;
            // The pending break is used up by this loop, and the climb goes on to the statement
            // after it, or further out if there is none. At an enclosing if the flag stays set, so
            // the walk skips the rest of that chain and climbs again.
            obj->break_flag = 0;
        }
        if (p->next)
            return p->next;
    }
    return nullptr;
}

// The run loop. With climb, a chain that ends inside a block goes on in the
// enclosing blocks (a debugging run resumed at a paused statement); the
// chains the statements run themselves never climb.
void walk(Tuser_fun* obj, Tmdl_rec* head, Tdata_rec* result, bool climb)
{
    Engine& e = run_state();
    Tmdl_rec* node = head;
    while (node) {
        e.running_entry = obj->entry;
        // A pending goto or return ends this chain with its flag still set, so that the walk
        // further out sees it.
        if (obj->stop_flag || obj->goto_target)
            return;
        if (!obj->break_flag && !obj->continue_flag) {
            if (pause_test(e, obj, node))
                return;
            if (node->child && node->kind != s_select && node->kind != s_command && node->kind != s_exec &&
                node->kind != s_exists)
                run_chain(obj, node->child, result);
            if (obj->stop_flag)
                return;
            // A fetch, and an assignment the linker marked for the shortcut,
            // skip the statement dispatch: exec_node runs them the same way
            // (eval_value tries the same shortcut first).
            if (obj->goto_target || node->kind == s_block || (node->kind == s_expr && !node->expr)) {
                // nothing more to run: a block's statements ran above as its chain
            } else if (node->kind == s_fetch) {
                exec_fetch(obj, node);
            } else if (node->kind == s_expr && node->expr && node->expr->fast && node->expr->op == k_assign) {
                if (!fast_assign(node->expr))
                    exec_assign(obj, node, result);
            } else {
                exec_node(obj, node, result);
            }
            // A label in this chain is taken here, and the run goes on after it. For one in an
            // enclosing chain the walk returns with goto_target still set, and the outer walk
            // resolves it once its own statement has come back. For any other label, head moves to
            // the label's chain so that later jumps are searched there.
            if (obj->goto_target) {
                Tmdl_rec* target = obj->goto_target;
                if (!chain_contains(head, target)) {
                    if (label_encloses(obj, node, target))
                        return;
                    // A label inside another block: the rest of its chain takes
                    // the place of the rest of this one, which then ends.
                    head = chain_head(obj, target);
                }
                obj->goto_target = nullptr;
                node = target->next;
                continue;
            }
        }
        // paused_node keeps a pause inside a nested chain from being taken for the end of this
        // one. When climb_out returns null the loop ends.
        if (!node->next && climb && obj->debug_mode && !obj->paused_node && !obj->stop_flag) {
            node = climb_out(obj, node);
            if (node)
                head = chain_head(obj, node);
            continue;
        }
        node = node->next;
    }
}

} // namespace

void run_chain(Tuser_fun* obj, Tmdl_rec* head, Tdata_rec* result) { walk(obj, head, result, false); }

void run_from(Tuser_fun* obj, Tmdl_rec* node, Tdata_rec* result)
{
    // Without a node the run starts at the root. Climbing is needed only for a node inside a
    // block, because no walk of the enclosing chains is under way then.
    walk(obj, node ? node : obj->root, result, node && node->parent);
    // A label no running chain encloses any more (a goto from a block
    // entered by an earlier jump): its chain runs and the run ends there.
    while (obj->goto_target && !obj->stop_flag) {
        Tmdl_rec* label = obj->goto_target;
        obj->goto_target = nullptr;
        run_chain(obj, label->next, result);
    }
}

void set_debug_mode(Tuser_fun* obj, int value) { obj->debug_mode = std::uint8_t(value); }
void set_step_mode(Tuser_fun* obj, int value) { obj->step_mode = std::uint8_t(value); }
void set_paused_node(Tuser_fun* obj, Tmdl_rec* node) { obj->paused_node = node; }
void set_last_node(Tuser_fun* obj, Tmdl_rec* node) { obj->last_node = node; }
void set_pause_request(Tuser_fun* obj, int value) { obj->pause_request = std::uint8_t(value); }

void set_exec_line(Tuser_fun* obj, int line)
{
    obj->exec_line = line;
    // A leftover request would make pause_test stop the resumed run before its first statement.
    obj->pause_request = 0;
    if (obj->entry && obj->entry->debug_form)
        obj->entry->debug_form->exec_line_changed(line);
}

void toggle_breakpoint(Tuser_fun* obj, int line)
{
    QString t = QString::number(line < 0 ? -line : line);
    if (line > 0 && !obj->breakpoints.contains(t))
        obj->breakpoints << t;
    else if (line < 0)
        obj->breakpoints.removeAll(t);
    obj->last_bp_line = line < 0 ? -line : line;
}

bool is_breakpoint(Tuser_fun* obj, int line) { return obj->breakpoints.contains(QString::number(line)); }

void sysvars_create(Tuser_fun* obj)
{
    Engine& e = engine();
    struct Def {
        const char* name;
        int type;
    } defs[] = {{"@@fetch_status", dt_integer}, {"@@rowcount", dt_integer}, {"@@getdate", dt_datetime}, {"@@spid", dt_integer}};
    Tvar_rec* last = nullptr;
    for (const Def& d : defs) {
        Tvar_rec* v = new_var(obj, last, false);
        if (!last)
            obj->locals = v;
        last = v;
        v->name = QLatin1String(d.name);
        v->data_type = std::uint8_t(d.type);
        v->is_null = 0;
    }
    (void)e;
    // The pointers are looked up only now that the records exist; they spare rowcount_var and
    // fetch_status_var a search at each statement. The reset comes last because it gives the new
    // records their values.
    obj->fetch_status_var = sysvar(obj, fetch_status_name());
    obj->rowcount_var = sysvar(obj, rowcount_name());
    cursors_changed(obj);
    sysvars_reset(obj);
}

// Puts the system variables at their starting values: -1 for the fetch status, so that no row
// counts as fetched, and 0 for the row count. It also empties last_db_error, which exec_procedure
// would otherwise read as a failure of its own call.
void sysvars_reset(Tuser_fun* obj)
{
    Engine& e = engine();
    if (Tvar_rec* v = sysvar(obj, fetch_status_name()))
        set_int(v, -1);
    if (Tvar_rec* v = sysvar(obj, rowcount_name()))
        set_int(v, 0);
    if (Tvar_rec* v = sysvar(obj, QStringLiteral("@@getdate"))) {
        v->date_value = datetime_to_value(clock_now());
        v->is_null = 0;
    }
    if (Tvar_rec* v = sysvar(obj, QStringLiteral("@@spid")))
        set_int(v, e.session_id ? e.session_id() : ::session_id);
    e.last_db_error.clear();
}

// Closes the queries of the listed select nodes and drops their filters; nodes without a query are
// skipped.
void close_selects(Tuser_fun* obj)
{
    for (Tmdl_rec* n : obj->select_nodes)
        if (n->sql && n->sql->query) {
            n->sql->query->close();
            n->sql->query->clear_filter();
        }
}

// Gives each variable of the chain its initial value again: the record is cleared, then the
// default text is stored if there is a default. Entries that are not k_ident are left alone.
void reset_vars(Tuser_fun* obj, Tvar_rec* chain)
{
    (void)obj;
    for (Tvar_rec* v = chain; v; v = v->next) {
        if (v->kind != k_ident)
            continue;
        data_rec_init(*v, false);
        if (v->default_kind != dt_null && v->default_kind != dt_var)
            value_set_text(v, v->default_text);
        if (v->cursor_select) {
            if (v->cursor_state == -1)
                raise_script_error(obj->entry, v->decl_node, QStringLiteral("游标未定义:") + v->name);
            // Back to not yet declared: the cursor is found again only after its declare statement
            // has run.
            v->cursor_state = 0;
            cursors_changed(obj);
        }
    }
}

} // namespace rvs
