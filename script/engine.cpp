// Engine state, the compile cache, compilation, calls of built-ins and stored
// objects, call frames of re-entered objects and the script error texts.

#include "script/debug_hooks.h"
#include "script/internal.h"

#include <QRegularExpression>

#include <pthread.h>

namespace rvs {

namespace {

// Built on first use and kept until the program ends. It stands in whenever no database was set,
// so a pointer to it may be held for as long as the engine runs.
MemoryScriptDb& default_db()
{
    static MemoryScriptDb db;
    return db;
}

// The cache key of an object: its last name part without brackets or outer spaces, in lower case.
// "[Dbo].[My_Fun]" gives "my_fun"; owner and database play no part in it.
QString clean_name(const QString& name) { return name_split(name).name.trimmed().toLower(); }

} // namespace

// Tests db on each access, so code that goes through here finds a database even before
// set_script_db has been called.
Engine& engine()
{
    static Engine e;
    if (!e.db)
        e.db = &default_db();
    return e;
}

// Resets the counters and the running entry. The compile cache and the chosen database are left as
// they are.
void engine_start()
{
    Engine& e = engine();
    e.rows_total = 0;
    e.stmt_row_count = 0;
    e.running_entry = nullptr;
    e.db_dialect = 1;
}

void engine_shutdown()
{
    Engine& e = engine();
    // The loop ends even when a release throws, because fun_free takes the entry out of the cache
    // before the step that can fail. Entries go before the result sets, whose entry pointers
    // fun_free still clears.
    while (!e.fun_cache.empty()) {
        try {
            fun_free(e.fun_cache.back());
        } catch (const ScriptError&) {
            // the entry left the cache all the same; the rest are freed
        }
    }
    e.result_sets.clear();
    exec_sql_release();
    for (Tarray_rec* a : e.array_list)
        delete a;
    e.array_list.clear();
    for (Tarray_data* r : e.array_rows)
        delete r;
    e.array_rows.clear();
}

// Null goes back to the built-in memory database.
void set_script_db(ScriptDb* db) { engine().db = db ? db : &default_db(); }

// Null is allowed: object_source then falls back to the script database.
void set_object_source(ScriptDb* store) { engine().objects = store; }

ScriptDb* object_source()
{
    Engine& e = engine();
    return e.objects ? e.objects : e.db;
}

void set_print_sink(const PrintSink& sink)
{
    engine().print_sink = sink;
    engine().has_print_sink = true;
}

void clear_print_sink()
{
    engine().print_sink = PrintSink();
    engine().has_print_sink = false;
}

// ---------------------------------------------------------------------------
// Names and errors

NameParts name_split(const QString& text)
{
    // Splits at the first two dots. "t" is a bare name, "o.t" has an owner, "d..t" gives database
    // "d", an empty owner and name "t". Further dots stay in the name: "a.b.c.d" ends with the
    // name "c.d".
    NameParts p;
    int dot = int(text.indexOf('.'));
    if (dot < 0) {
        p.name = text;
    } else {
        QString rest = text.mid(dot + 1);
        int dot2 = int(rest.indexOf('.'));
        if (dot2 < 0) {
            p.owner = text.left(dot);
            p.name = rest;
        } else {
            p.database = text.left(dot);
            p.owner = rest.left(dot2);
            p.name = rest.mid(dot2 + 1);
        }
    }
    for (QString* s : {&p.name, &p.owner, &p.database}) {
        s->remove('[');
        s->remove(']');
    }
    return p;
}

QString script_error_text(Tfun_rec* entry, Tmdl_rec* node, const QString& message)
{
    QString pos;
    if (node) {
        // Tokens exist only while an object is being built; release_tokens clears the node's
        // pointer afterwards, and the position then comes from the line and column stored in the
        // node. Linked nodes leave the choice to node_pos_text.
        if (!node->linked && node->first_token)
            pos = token_pos_text(node->first_token);
        else if (!node->linked && node->col > 0)
            pos = QStringLiteral("第%1行%2栏").arg(node->line).arg(node->col);
        else
            pos = node_pos_text(node);
    }
    // Without an entry the error is put down to the object that is running, if there is one.
    if (!entry)
        entry = engine().running_entry;
    if (entry) {
        QString t = entry->name + " " + pos + "\r\n" + message;
        // script_run marks its entries as pooled, and these have an empty name, so the source text
        // is appended to show which script failed.
        if (entry->pooled && entry->object)
            t += QStringLiteral("\r\n代码:") + entry->object->source_text;
        return t;
    }
    return pos + "\r\n" + message;
}

void raise_script_error(Tfun_rec* entry, Tmdl_rec* node, const QString& message)
{
    throw PositionedError(script_error_text(entry, node, message));
}

// ---------------------------------------------------------------------------
// Cache

Tfun_rec* fun_find(Connection* connection, const QString& name)
{
    // Unnamed scripts are in the cache too, with an empty name; an empty name must not find one of
    // them.
    if (name.isEmpty())
        return nullptr;
    // The connection is part of the key: the same object used over two connections has two
    // entries, compiled separately.
    QString n = clean_name(name);
    for (Tfun_rec* f : engine().fun_cache)
        if (f->name == n && f->connection == connection)
            return f;
    return nullptr;
}

QString fun_get_stamp(const QString& name)
{
    if (name.isEmpty())
        return QString();
    return object_source()->get_stamp(name);
}

bool fun_exists(const QString& name, Connection* connection)
{
    if (name.isEmpty())
        return false;
    if (fun_find(connection, name))
        return true;
    // An empty stamp is how the object source says that it does not know the name, so existence is
    // settled without loading the source.
    return !fun_get_stamp(clean_name(name)).isEmpty();
}

int call_kind(Connection* connection, const QString& name)
{
    // Returns 1 for a function, 2 for a procedure and 0 for a name that is neither built in nor
    // cached. Nothing is loaded here. Built-ins are looked up first and so hide a stored object of
    // the same name.
    if (const Builtin* b = find_builtin(name))
        return b->is_proc ? 2 : 1;
    Tfun_rec* f = fun_find(connection, name);
    if (!f)
        return 0;
    return f->object && f->object->object_kind == ok_function ? 1 : 2;
}

Tfun_rec* fun_compile(const QString& name, Connection* connection, const QString& source, const QString& stamp,
                      Tfun_rec* caller)
{
    // Despite its name this compiles nothing: it creates the entry and puts it in the cache, and
    // the caller must follow with fun_build. The cache holds the raw pointer until fun_free
    // deletes it.
    Tfun_rec* f = new Tfun_rec();
    f->name = name.isEmpty() ? QString() : clean_name(name);
    f->connection = connection;
    f->caller = caller;
    f->stamp = stamp;
    f->object = std::make_unique<Tuser_fun>();
    f->object->entry = f;
    f->object->source_text = source;
    engine().fun_cache.push_back(f);
    return f;
}

static void release_tokens(Tuser_fun* obj)
{
    // The nodes outlive the tokens, so their token pointers are cleared before the token pool is
    // emptied; otherwise a later error text would read freed tokens.
    obj->pool_mdl.each([](Tmdl_rec* n) {
        n->first_token = nullptr;
        n->end_token = nullptr;
    });
    obj->tokens = nullptr;
    obj->statement_starts = {};
    obj->pool_stt.clear();
    release_prescans(obj);
}

void fun_build(Tuser_fun* obj)
{
    Tfun_rec* entry = obj->entry;
    // A running activation still uses the nodes and variables that a build replaces. callee_entry
    // therefore looks for a changed source only at depth 0.
    if (entry && entry->depth > 0)
        fail(entry->name + QStringLiteral(" 正在运行,不能重新编译!"));
    QString source = obj->source_text;
    clear_compiled(obj);
    // the lexer cuts the text it is given into lines
    obj->source_lines = QStringList();
    if (entry)
        entry->compiled = 0;
    // The kind of a procedure or function is known before its body is lexed,
    // so that a call of the object by itself is classified right.
    static const QRegularExpression header(
        QStringLiteral("^\\s*(?:(?:--[^\\n]*\\n|//[^\\n]*\\n|/\\*.*?\\*/)\\s*)*(?:create|alter)\\s+(procedure|function)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Example: "-- note\nCREATE Function f" skips the comment line and captures "Function", which
    // gives ok_function. Text without such a header leaves object_kind as it is at this point.
    auto m = header.match(source);
    if (m.hasMatch())
        obj->object_kind = m.captured(1).toLower() == "function" ? ok_function : ok_procedure;
    try {
        sysvars_create(obj);
        lex_object(obj);
        parse_object(obj);
        trim_statements(obj, obj->root);
        link_nodes(obj, obj->root);
    } catch (const ScriptError& e) {
        // The message stays with the object for later display, and the tokens are released on this
        // path as well as on success.
        obj->error_text = e.text();
        release_tokens(obj);
        throw;
    }
    release_tokens(obj);
    // Set only after the last step has succeeded. A failed build leaves 0, so the next fun_get or
    // callee_entry builds again.
    if (entry)
        entry->compiled = 1;
}

static void fun_load_source(const QString& name0, bool required, bool* found, QString* source, QString* stamp)
{
    QString name = name0.trimmed().toLower();
    static const QStringList builtin_names = {"print", "sp_executesql", "array_create", "array_add", "array_index",
                                              "array_free"};
    // These names count as found with an empty source and stamp, so the object source is not asked
    // for them.
    if (builtin_names.contains(name)) {
        *found = true;
        source->clear();
        stamp->clear();
        return;
    }
    QString n = name_split(name).name;
    QString src, st;
    // A source counts as found if the load succeeded and the text is neither empty nor just the
    // name itself. The outputs are filled before the check, so a caller that does not require the
    // object can read them.
    bool ok = object_source()->load_source(n, &src, &st);
    *found = ok && !src.isEmpty() && src != n;
    *source = src;
    *stamp = st;
    if (!*found && required)
        fail(QStringLiteral("对象不存在:") + name0);
}

static bool fun_stamp_changed(Tfun_rec* f)
{
    if (!f)
        return false;
    // The stale mark is cleared and the new stamp stored even though nothing is reloaded here. A
    // second call would report no change, so a caller that gets true must call fun_reload at once.
    f->stale = 0;
    QString s = fun_get_stamp(f->name);
    if (s == f->stamp)
        return false;
    f->stamp = s;
    return true;
}

static void fun_reload(Tfun_rec* f)
{
    // Swaps the source text and marks the entry as not compiled; the caller has to build it. The
    // loaded stamp is dropped because fun_stamp_changed has already stored one. An object that no
    // longer exists raises an error.
    bool found = false;
    QString src, stamp;
    fun_load_source(f->name, true, &found, &src, &stamp);
    f->object->source_text = src;
    f->compiled = 0;
}

static void fun_mark_stale(Tfun_rec* except)
{
    // Marks instead of asking for stamps now, which could mean a query for each cached object. If
    // fun_get("a") marks "b", the first call of "b" while it is idle compares its stamp and clears
    // the mark; later calls skip the check until the next fun_get.
    for (Tfun_rec* f : engine().fun_cache)
        if (f != except && !f->name.isEmpty())
            f->stale = 1;
}

Tfun_rec* fun_get(const QString& title, const QString& name, Connection* connection, const QString& source)
{
    if (name.isEmpty() && source.isEmpty())
        return nullptr;
    Tfun_rec* f = nullptr;
    if (!name.isEmpty()) {
        // Built-ins have no entry, so null here means "nothing to prepare" and not a failure. Only
        // the last name part is compared.
        QString last = name_split(name).name;
        if (find_builtin(last))
            return nullptr;
        f = fun_find(connection, last);
        if (f) {
            // Here the stamp is compared whatever the stale mark says, unlike in callee_entry, so
            // an entry requested from outside follows its stored source.
            if (fun_stamp_changed(f))
                fun_reload(f);
            if (!f->compiled)
                fun_build(f->object.get());
        }
    }
    if (!f) {
        QString src = source, stamp;
        if (!name.isEmpty()) {
            bool found = false;
            fun_load_source(name, true, &found, &src, &stamp);
        }
        f = fun_compile(name, connection, src, stamp, nullptr);
        f->title = title;
        if (name.isEmpty())
            f->run_mode = 2;
        fun_build(f->object.get());
    }
    f->object->error_text.clear();
    // Leaves the entry ready for fun_run, which neither resets variables nor binds arguments
    // itself.
    fun_reset(f->object.get(), nullptr, nullptr);
    fun_mark_stale(f);
    return f;
}

void fun_free(Tfun_rec* entry)
{
    Engine& e = engine();
    // The pointer is only compared, not followed, until it is found in the cache; an entry that
    // has already left the cache is ignored.
    auto it = std::find(e.fun_cache.begin(), e.fun_cache.end(), entry);
    if (it == e.fun_cache.end())
        return;
    e.fun_cache.erase(it);
    if (e.running_entry == entry)
        e.running_entry = nullptr;
    // Loops over a copy of the list, because a window may close and leave the list while it
    // handles entry_released.
    for (DebugWindow* w : std::vector<DebugWindow*>(e.debug_windows))
        if (w->debugged_entry() == entry)
            w->entry_released();
    // Result sets outlive the entry that produced them, so they lose their link to it before it is
    // deleted.
    for (auto& r : e.result_sets)
        if (r.entry == entry)
            r.entry = nullptr;
    // The record goes away even when its release fails; the caller learns
    // which entry it was.
    try {
        if (e.entry_released)
            e.entry_released(entry);
    } catch (const std::exception&) {
        // The text reads the entry's name and source, so it must be built before the delete.
        const QString text = script_error_text(entry, nullptr, QStringLiteral("释放对象失败!"));
        delete entry;
        throw PositionedError(text);
    }
    delete entry;
}

// ---------------------------------------------------------------------------
// Frames

static Tvar_rec* copy_var(Tuser_fun* obj, const Tvar_rec* v)
{
    Tvar_rec* c = obj->pool_var.alloc();
    *c = *v;
    // The copy leaves the chain it was taken from; frame_leave relies on the live variable for the
    // link. A cursor pointer is shared with the original until frame_enter gives the live variable
    // a new one.
    c->next = nullptr;
    return c;
}

void frame_enter(Tuser_fun* obj)
{
    Tfun_rec* entry = obj->entry;
    // depth counts the activations of this object. The first one lives in the object itself and
    // needs no frame; a frame is pushed only when the object is entered again.
    ++entry->depth;
    if (entry->depth <= 1)
        return;
    Tframe_rec* f = new Tframe_rec();
    ++live_counts[pk_mng];
    f->caller = entry->caller;
    f->debug_form = entry->debug_form;
    f->debug_mode = obj->debug_mode;
    f->paused_node = obj->paused_node;
    f->last_node = obj->last_node;
    // The level names the activation being saved. Entering for the second time makes depth 2 and
    // level 1; frame_leave lowers depth to 1 and expects to find level 1 on top.
    f->level = entry->depth - 1;
    f->continue_flag = obj->continue_flag;
    f->break_flag = obj->break_flag;
    f->stop_flag = obj->stop_flag;
    f->goto_target = obj->goto_target;
    for (Tvar_rec* v = obj->params; v; v = v->next)
        f->saved_params.push_back(copy_var(obj, v));
    for (Tvar_rec* v = obj->locals; v; v = v->next) {
        f->saved_locals.push_back(copy_var(obj, v));
        if (v->cursor_select) {
            // The outer activation keeps its cursor; the live variable gets a new one.
            Tmdl_rec* old = v->cursor_select;
            auto it = std::find(obj->select_nodes.begin(), obj->select_nodes.end(), old);
            if (it == obj->select_nodes.end())
                fail(QStringLiteral("严重系统错误,恢复参数不一致!"));
            // The new node replaces the old one in select_nodes, while the saved copy still points
            // to the old one. frame_leave uses that pair to swap them back.
            Tmdl_rec* n = new_mdl(obj, s_select);
            n->line = old->line;
            n->parent = old->parent;
            n->linked = 1;
            Tsql_rec* s = obj->pool_sql.alloc();
            s->sql_text = old->sql->sql_text;
            s->into_vars = old->sql->into_vars;
            s->nested = old->sql->nested;
            s->line = old->sql->line;
            s->db_name = old->sql->db_name;
            s->temp_flag = old->sql->temp_flag;
            n->sql = s;
            // A query of its own lets the inner activation open and move its cursor without
            // disturbing the rows the outer one is reading.
            s->query = engine().db->create_query(obj, s);
            *it = n;
            v->cursor_select = n;
        }
    }
    entry->frames.push_back(f);
    cursors_changed(obj);
}

void frame_leave(Tuser_fun* obj)
{
    Tfun_rec* entry = obj->entry;
    --entry->depth;
    // The outermost activation has nothing to restore. Its variables keep their last values and
    // can still be read after the run.
    if (entry->depth <= 0) {
        entry->depth = 0;
        return;
    }
    // Frames must come off in the reverse order of frame_enter; a level that differs from the new
    // depth means that the calls were not paired.
    if (entry->frames.empty() || entry->frames.back()->level != entry->depth)
        fail(QStringLiteral("严重系统错误!"));
    Tframe_rec* f = entry->frames.back();
    entry->frames.pop_back();
    entry->caller = f->caller;
    entry->debug_form = f->debug_form;
    obj->debug_mode = f->debug_mode;
    obj->paused_node = f->paused_node;
    obj->last_node = f->last_node;
    obj->continue_flag = f->continue_flag;
    obj->break_flag = f->break_flag;
    obj->stop_flag = f->stop_flag;
    obj->goto_target = f->goto_target;
    std::size_t i = 0;
    bool mismatch = false;
    for (Tvar_rec* v = obj->locals; v; v = v->next, ++i) {
        if (i >= f->saved_locals.size()) {
            mismatch = true;
            break;
        }
        Tvar_rec* saved = f->saved_locals[i];
        // The cursor made for the inner activation gives its place in select_nodes back to the
        // outer one, and its query is released at once instead of waiting for its node to be
        // freed.
        if (v->cursor_select && v->cursor_select != saved->cursor_select) {
            auto it = std::find(obj->select_nodes.begin(), obj->select_nodes.end(), v->cursor_select);
            if (it == obj->select_nodes.end())
                mismatch = true;
            else
                *it = saved->cursor_select;
            if (v->cursor_select->sql) {
                v->cursor_select->sql->into_vars = nullptr;
                v->cursor_select->sql->query.reset();
            }
        }
        // The saved copy has a null next, so the live link is kept aside; assigning without it
        // would cut the chain after the first variable.
        Tvar_rec* next = v->next;
        *v = *saved;
        v->next = next;
        obj->pool_var.release(saved);
    }
    if (i != f->saved_locals.size())
        mismatch = true;
    i = 0;
    for (Tvar_rec* v = obj->params; v; v = v->next, ++i) {
        if (i >= f->saved_params.size()) {
            mismatch = true;
            break;
        }
        Tvar_rec* saved = f->saved_params[i];
        // Parameters get back just their value part and their output target; the other fields of
        // the live record stay as they are.
        static_cast<Tdata_rec&>(*v) = static_cast<const Tdata_rec&>(*saved);
        v->out_target = saved->out_target;
        obj->pool_var.release(saved);
    }
    if (i != f->saved_params.size())
        mismatch = true;
    cursors_changed(obj);
    delete f;
    --live_counts[pk_mng];
    // Reported last, after the state has been restored as far as possible and the frame freed, so
    // the error leaves no frame behind.
    if (mismatch)
        fail(QStringLiteral("严重系统错误,恢复参数不一致!"));
}

void copy_out_params(Tvar_rec* chain)
{
    // Used for built-in procedures, which have no frame; stored objects go through after_run.
    for (Tvar_rec* v = chain; v; v = v->next)
        if (v->is_output && v->out_target)
            assign(v->out_target, v);
}

void after_run(Tuser_fun* obj)
{
    Tfun_rec* entry = obj->entry;
    // With neither a caller nor a request to copy back, output values have no destination and
    // leaving the frame is enough.
    if (!entry->caller && !entry->copy_back) {
        frame_leave(obj);
        return;
    }
    try {
        // Output values are copied before frame_leave, which overwrites the parameters with the
        // outer activation's, and assigned after it. If a procedure calls itself with its own
        // local @y as output, assigning earlier would be undone when @y is restored.
        std::vector<Tvar_rec> copies;
        for (Tvar_rec* v = obj->params; v; v = v->next)
            if (v->is_output)
                copies.push_back(*v);
        frame_leave(obj);
        for (Tvar_rec& c : copies)
            if (c.out_target) {
                c.kind = k_ident;
                assign(c.out_target, &c);
            }
    } catch (const ScriptError& e) {
        obj->error_text = e.text();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Calls

Tvar_rec* new_arg(Tvar_rec** head, Tvar_rec** tail)
{
    // Appends to a chain whose head and tail must both start as null. Arguments come from new and
    // not from an object's pool, so they are freed with free_arg_chain.
    Tvar_rec* v = new Tvar_rec();
    ++live_counts[pk_var];
    v->kind = k_ident;
    v->is_null = 0;
    if (*tail)
        (*tail)->next = v;
    else
        *head = v;
    *tail = v;
    return v;
}

void free_arg_chain(Tvar_rec* args)
{
    while (args) {
        Tvar_rec* n = args->next;
        delete args;
        --live_counts[pk_var];
        args = n;
    }
}

void bind_args(Tuser_fun* obj, Tvar_rec* args, bool by_name)
{
    int pos = 0;
    Tvar_rec* a = args;
    // By position, parameters and arguments advance together; by name, the chain is searched for
    // each parameter, so the order of the arguments does not matter.
    for (Tvar_rec* p = obj->params; p; p = p->next, ++pos) {
        Tvar_rec* arg = nullptr;
        if (by_name) {
            for (Tvar_rec* x = args; x; x = x->next)
                if (x->name == p->name) {
                    arg = x;
                    break;
                }
        } else {
            arg = a;
            if (a)
                a = a->next;
        }
        if (arg) {
            // The argument passes as a variable while it is assigned. Its real kind is put back
            // straight away, because the test below needs it to tell that a constant has no
            // variable to write to.
            std::uint8_t k = arg->kind;
            arg->kind = k_ident;
            assign(p, arg);
            arg->kind = k;
            p->out_target = nullptr;
            if (p->is_output)
                p->out_target = arg->kind == k_const ? nullptr : arg->out_target;
        } else if (p->default_kind == dt_var) {
            // A parameter left out is accepted only if it has a default, which dt_var denies, and
            // is not an output: an output needs a variable from the caller.
            fail(QStringLiteral("未给函数") + obj->name + QStringLiteral("的参数:") + p->name + QStringLiteral("赋值"));
        } else if (p->is_output) {
            fail(QStringLiteral("传入参数需为变量!"));
        }
    }
    // Arguments left over after the last parameter are an error in a call by position.
    if (!by_name && a)
        fail(QStringLiteral("多传入参数"));
}

void fun_reset(Tuser_fun* obj, Tfun_rec* caller, DebugWindow* form)
{
    // Brings an object back to its starting state: variables, system variables, run flags and open
    // selects. It works on the live activation, so in a nested call it must come after frame_enter
    // has saved the outer one.
    reset_vars(obj, obj->params);
    reset_vars(obj, obj->locals);
    sysvars_reset(obj);
    if (obj->entry) {
        obj->entry->caller = caller;
        obj->entry->debug_form = form;
    }
    // A pending stop request is dropped only when a debug window starts the run; a plain nested
    // call leaves it in force.
    if (form) {
        engine().msg_form = form;
        engine().stop_request = false;
    }
    obj->last_node = obj->root;
    obj->paused_node = obj->root;
    obj->debug_mode = 0;
    obj->pause_request = 0;
    obj->continue_flag = 0;
    obj->break_flag = 0;
    obj->stop_flag = 0;
    obj->goto_target = nullptr;
    close_selects(obj);
}

void call_object(Tuser_fun* obj, DebugWindow* form, Tfun_rec* caller, bool by_name, Tdata_rec* result, Tvar_rec* args)
{
    Engine& e = engine();
    // The outer state must be saved before fun_reset touches it, and fun_reset goes over the
    // parameters, so bind_args has to follow it.
    frame_enter(obj);
    e.running_entry = obj->entry;
    ++e.call_depth;
    try {
        fun_reset(obj, caller, form);
        bind_args(obj, args, by_name);
        run_from(obj, nullptr, result);
    } catch (...) {
        --e.call_depth;
        // The frame is left after a failure too, or depth would stay raised. An error from this
        // cleanup is dropped so that the first one reaches the caller.
        try {
            after_run(obj);
        } catch (...) {
        }
        e.running_entry = nullptr;
        throw;
    }
    --e.call_depth;
    after_run(obj);
    e.running_entry = nullptr;
}

namespace {

// Stack a nested call must find free: one object compiled and run to the
// deepest nesting it may have (max_nesting_depth levels of a few hundred
// bytes each, several times that with sanitizer frames), with room to spare.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::ptrdiff_t call_stack_reserve = 3 << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::ptrdiff_t call_stack_reserve = 3 << 20;
#else
constexpr std::ptrdiff_t call_stack_reserve = 1 << 20;
#endif
#else
constexpr std::ptrdiff_t call_stack_reserve = 1 << 20;
#endif

// Bytes of this thread's stack below the caller's frame; -1 when unknown.
std::ptrdiff_t stack_left()
{
    static thread_local const char* low = nullptr;
    static thread_local bool asked = false;
    // The stack bounds are asked for once per thread. A failed request is not repeated, and the
    // result is then -1 each time.
    if (!asked) {
        asked = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                low = static_cast<const char*>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    if (!low)
        return -1;
    // The stack grows down towards low, so the difference is what is left. With 512 KiB left and a
    // reserve of 1 MiB, call_function refuses the call.
    return static_cast<const char*>(__builtin_frame_address(0)) - low;
}

} // namespace

Tfun_rec* call_function(Tuser_fun* caller, const QString& name, Tvar_rec* args, bool by_name, Tfun_rec* caller_entry,
                        Connection* connection, Tdata_rec* result)
{
    // Takes over the argument chain and frees it on each way out, thrown errors included. The
    // caller must not use the arguments after the call.
    struct Release {
        Tvar_rec* args;
        ~Release() { free_arg_chain(args); }
    } release{args};
    Engine& e = engine();
    if (name.isEmpty())
        fail(QStringLiteral("函数名不能为空!"));
    const Builtin* b = find_builtin(name.left(255));
    if (b && !b->is_proc) {
        if (caller_entry)
            e.cur_connection = caller_entry->connection;
        // Cleared first so that the count copied to @@rowcount below belongs to this call alone.
        e.rows_total = 0;
        b->fn(args, result);
        QString lname = name.toLower();
        if (lname == "exec" || lname == "exec_sql" || lname == "exec_cmd") {
            // Built-ins do not know the caller's variables, so the row count of the exec family is
            // written to its local @@rowcount here.
            Tvar_rec* rc = caller ? find_var(QStringLiteral("@@rowcount"), caller->locals, false) : nullptr;
            if (!rc)
                raise_script_error(caller_entry, nullptr, QStringLiteral("系统错误未找到变量rowcount"));
            rc->num_value = e.rows_total;
            rc->is_null = 0;
        }
        return nullptr;
    }
    if (b) {
        // A built-in procedure leaves its output values in the arguments themselves; they are then
        // copied on to the caller's variables.
        b->fn(args, nullptr);
        copy_out_params(args);
        return nullptr;
    }
    // Counts the activations started through call_object, whatever objects they belong to, so
    // mutual recursion is caught as well.
    if (e.call_depth >= max_call_depth)
        throw DepthError(QStringLiteral("调用嵌套超过%1层,已停止运行(可能是无限递归):").arg(max_call_depth) + name);
    // Fewer calls than that can still fill the stack when each one nests deep.
    if (std::ptrdiff_t left = stack_left(); left >= 0 && left < call_stack_reserve)
        throw DepthError(QStringLiteral("嵌套层次过深,已停止运行(可能是无限递归):") + name);
    // A caller stepped through in trace-into mode debugs its callee in a
    // window of its own; without a window factory the callee runs directly.
    if (caller && caller->debug_mode && caller->step_mode == 1 && e.debug_window_factory)
        return debug_call(name, connection, args, by_name, caller_entry, result);
    Tfun_rec* f = callee_entry(name, connection, caller_entry);
    try {
        call_object(f->object.get(), nullptr, caller_entry, by_name, result, args);
    } catch (const DepthError&) {
        // Passed on unchanged; otherwise each of the many levels being unwound would add its name
        // to the message.
        throw;
    } catch (const ScriptError& err) {
        callee_failed(f, err.text());
    }
    return f;
}

Tfun_rec* callee_entry(const QString& name, Connection* connection, Tfun_rec* caller_entry)
{
    Tfun_rec* f = fun_find(connection, name);
    if (f) {
        // The order of the tests matters: a running object is not reloaded, and the stamp is asked
        // for only when the entry is marked stale.
        if (f->depth == 0 && f->stale && fun_stamp_changed(f))
            fun_reload(f);
        if (!f->compiled)
            fun_build(f->object.get());
    } else {
        bool found = false;
        QString src, stamp;
        fun_load_source(name, true, &found, &src, &stamp);
        f = fun_compile(name, connection, src, stamp, caller_entry);
        fun_build(f->object.get());
    }
    return f;
}

void callee_failed(Tfun_rec* f, const QString& text)
{
    // Builds a path of names as the error climbs. "x" failing in c becomes "c.x", and "b.c.x" if b
    // passes it on as it is. A name already in the text is not added again, so recursion does not
    // repeat it.
    QString msg = text;
    QString prefix = f->name + ".";
    if (!msg.contains(prefix))
        msg = prefix + msg;
    f->object->error_text = msg;
    throw ScriptError(msg);
}

// ---------------------------------------------------------------------------
// Runs

void fun_run(Tfun_rec* entry)
{
    // Runs an entry that fun_get has prepared. Outputs are not copied back; they stay in the
    // object's parameters, since leaving the outermost activation restores nothing.
    if (!entry || !entry->object)
        return;
    Tuser_fun* obj = entry->object.get();
    Engine& e = engine();
    try {
        // Counted as running so that a call of the object by itself saves this
        // activation in a frame.
        frame_enter(obj);
        e.running_entry = entry;
        try {
            run_from(obj, nullptr, nullptr);
        } catch (...) {
            try {
                frame_leave(obj);
            } catch (...) {
            }
            throw;
        }
        frame_leave(obj);
    } catch (const ScriptError& err) {
        // The object keeps the bare message, while the thrown error also carries the entry's name.
        obj->error_text = err.text();
        raise_script_error(entry, nullptr, obj->error_text);
    }
}

void script_run(const QString& text, Connection* connection, Tvar_rec* args, bool with_args)
{
    Engine& e = engine();
    e.cur_connection = connection;
    // The script gets an unnamed cache entry for this one run; the guard below frees it however
    // the run ends, a failed build included.
    Tfun_rec* f = fun_compile(QString(), connection, text, QString(), nullptr);
    f->run_mode = 2;
    f->pooled = 1;
    struct Free {
        Tfun_rec* f;
        ~Free() { fun_free(f); }
    } guard{f};
    Tuser_fun* obj = f->object.get();
    fun_build(obj);
    if (with_args) {
        call_object(obj, nullptr, nullptr, false, nullptr, args);
        return;
    }
    frame_enter(obj);
    try {
        fun_reset(obj, nullptr, nullptr);
        run_from(obj, nullptr, nullptr);
    } catch (...) {
        // As in call_object, the activation is closed after a failure and a second error from
        // doing so gives way to the first.
        try {
            after_run(obj);
        } catch (...) {
        }
        throw;
    }
    after_run(obj);
}

} // namespace rvs
