#pragma once
// Records of the script engine: typed values, tokens, statement and value
// nodes, variables, the database-side records of statements, cache entries and
// compiled objects with the pools that own every record an object allocates.
//
// Links between records are plain pointers; ownership is by pool. Everything a
// compiled object allocates lives in its pools and dies with the next
// compilation or with the object, so no link survives a recompile.

#include "platform/sys/error.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <stdexcept>
#include <vector>

namespace rv::db {
class Connection;
}

namespace rvs {

using Connection = rv::db::Connection;

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// ---------------------------------------------------------------------------
// Data types and token kinds

enum DataType : std::uint8_t {
    dt_char = 0,
    dt_varchar = 1,
    dt_datetime = 2,
    dt_numeric = 3,
    dt_float = 4,
    dt_integer = 5,
    dt_bool = 6,
    dt_array = 7,
    dt_var = 8,
    dt_cursor = 9,
    dt_blob = 10,
    dt_null = 11,
    dt_pointer = 12,
};

inline bool is_text_type(int dt)
{
    return dt == dt_char || dt == dt_varchar;
}

enum Kind : std::uint8_t {
    k_mul = 0,
    k_div = 1,
    k_add = 2,
    k_sub = 3,
    k_concat = 4,
    k_ge = 5,
    k_le = 6,
    k_ne = 7,
    k_eq = 8,
    k_gt = 9,
    k_lt = 10,
    k_colon = 11,
    k_not_like = 12,
    k_not_in = 13,
    k_is_not = 14,
    k_like = 15,
    k_in = 16,
    k_is = 17,
    k_between = 18,
    k_not = 19,
    k_and = 20,
    k_or = 21,
    k_assign = 22,
    k_ident = 23,
    k_none = 24,
    k_lparen = 25,
    k_const = 26,
    k_fun = 28,
    k_comma = 29,
    k_semi = 30,
    k_keyword = 31,
    k_builtin = 32,
    k_proc = 33,
    k_label = 34,
};

enum StmtKind : std::uint8_t {
    s_header = 0,
    s_declare = 1,
    s_expr = 2,
    s_while = 3,
    s_if = 4,
    s_select = 5,
    s_command = 6,
    s_exec = 7,
    s_case = 8,
    s_block = 9,
    s_open = 10,
    s_fetch = 11,
    s_close = 12,
    s_deallocate = 13,
    s_continue = 14,
    s_break = 15,
    s_return = 16,
    s_exists = 17,
    s_go = 18,
    s_set_option = 19,
    s_constraint = 20,
    s_print = 21,
    s_goto = 22,
    s_label = 23,
    s_use = 24,
};

enum ObjectKind : std::uint8_t { ok_function = 2, ok_procedure = 3, ok_script = 8 };

// Every failure of the engine: one message text, already in its final form.
class ScriptError : public rv::Error {
public:
    explicit ScriptError(const QString& text);
    const QString& text() const { return message(); }
};

// An error whose text already carries the object's name and position.
class PositionedError : public ScriptError {
public:
    using ScriptError::ScriptError;
};

// Calls nested deeper than the engine allows: passes through every level
// unchanged so that the text stays readable.
class DepthError : public PositionedError {
public:
    using PositionedError::PositionedError;
};

[[noreturn]] void fail(const QString& text);

struct Tvar_rec;
struct Tmdl_rec;
struct Tvalue_rec;
struct Tstatement_rec;
struct Tsql_var;
struct Tfun_rec;
struct Tuser_fun;
struct LocalNames;
class DebugWindow;

// ---------------------------------------------------------------------------
// Typed value

// Fields are ordered widest first, so that the record has no holes.
struct Tdata_rec {
    long double num_value = 0;   // float and integer values
    // A numeric value's scaled digits, held as a 128-bit integer whenever they
    // fit; dec_big marks a value whose digits live in str_value instead.
    i128 dec_val = 0;
    double date_value = 0;       // days since 1899-12-30, time as the fraction
    Tvar_rec* var_link = nullptr;
    QString str_value;           // text; numeric digits when they do not fit dec_val
    std::vector<Tdata_rec> elems; // array elements, in order
    std::int32_t length = 0;
    std::int32_t scale = 0;
    std::uint8_t bool_value = 0;
    std::uint8_t is_null = 1;
    std::uint8_t kind = k_none;
    std::uint8_t data_type = dt_var;
    bool dec_big = false;
};

void data_rec_init(Tdata_rec& v, bool init);

// Scaled digit string of a numeric value and the setters that keep the two
// representations consistent.
QString num_digits(const Tdata_rec& v);
void set_num_digits(Tdata_rec& v, const QString& digits);
// inline: every numeric assignment and fetch ends here
inline void set_num_i128(Tdata_rec& v, i128 x)
{
    v.dec_val = x;
    v.dec_big = false;
    v.str_value.clear();
}
bool num_is_zero(const Tdata_rec& v);

QString type_name(int data_type);

// ---------------------------------------------------------------------------
// Token

// A token holds only what the lexer and parsers give it (a word's text, a
// constant's kind and value): a long script has millions of them.
struct Tstatement_rec {
    QString str_value;
    std::int32_t line = 0;
    std::int32_t col = 0;
    std::uint8_t kind = k_none;
    std::uint8_t data_type = dt_var;
    std::uint8_t is_null = 1;
    std::uint8_t bool_value = 0;
    std::uint8_t synthetic = 0;
    std::uint8_t sql_mark = 0;
    std::uint8_t made_value = 0; // made is a value node
    Tstatement_rec* prev = nullptr;
    Tstatement_rec* next = nullptr;
    Tstatement_rec* child = nullptr;
    Tstatement_rec* parent = nullptr;
    void* made = nullptr;
    Tstatement_rec* prev2 = nullptr;
    Tstatement_rec* next2 = nullptr;
    // What the token stands for once parsed or linked: the statement that
    // stands as an operand (parser) or the value node built over it (linker);
    // setting one forgets the other.
    Tvalue_rec* value_node() const { return made_value ? static_cast<Tvalue_rec*>(made) : nullptr; }
    Tmdl_rec* stmt_node() const { return made_value ? nullptr : static_cast<Tmdl_rec*>(made); }
    void set_value_node(Tvalue_rec* v)
    {
        made = v;
        made_value = 1;
    }
    void set_stmt_node(Tmdl_rec* n)
    {
        made = n;
        made_value = 0;
    }
    // A number constant's value, read from its text as the lexer read it
    // (0 for every other token).
    long double number() const;
    // The token's value as a typed value (a constant's, a word's text).
    Tdata_rec value() const
    {
        Tdata_rec v;
        v.kind = kind;
        v.data_type = data_type;
        v.is_null = is_null;
        v.bool_value = bool_value;
        v.num_value = number();
        v.str_value = str_value;
        return v;
    }
};

// ---------------------------------------------------------------------------
// Statement node and branch records

struct Tif_rec {
    Tmdl_rec* cond = nullptr;
    Tmdl_rec* then_part = nullptr;
    Tmdl_rec* else_part = nullptr;
};

struct Twhile_rec {
    Tmdl_rec* cond = nullptr; // selector for case
    Tmdl_rec* body = nullptr; // when chain for case
};

struct Tsql_rec;
struct Tcmd_rec;
struct Tprc_rec;

struct Tmdl_rec {
    std::uint8_t kind = s_expr;
    std::uint8_t linked = 0;
    std::int32_t line = 0;
    // Column of the first token, kept for position texts once tokens are gone.
    std::int32_t col = 0;
    Tstatement_rec* first_token = nullptr;
    Tstatement_rec* end_token = nullptr;
    Tif_rec* if_parts = nullptr;
    Twhile_rec* while_parts = nullptr;
    Tsql_rec* sql = nullptr;
    Tcmd_rec* cmd = nullptr;
    Tprc_rec* prc = nullptr;
    Tmdl_rec* next = nullptr;
    Tmdl_rec* child = nullptr;
    Tmdl_rec* parent = nullptr;
    Tvar_rec* vars = nullptr;
    Tvalue_rec* expr = nullptr;
    Tsql_var* into_vars = nullptr;
};

// ---------------------------------------------------------------------------
// Value node

struct Tvalue_rec {
    Tmdl_rec* stmt[3] = {nullptr, nullptr, nullptr};
    // Literal operands, in the object's pool; nil where the operand is not a
    // literal (most are variables or subtrees).
    Tdata_rec* lit[3] = {nullptr, nullptr, nullptr};
    Tvalue_rec* sub[3] = {nullptr, nullptr, nullptr};
    Tvar_rec* vref[3] = {nullptr, nullptr, nullptr};
    QString fun_name;
    // Resolved once at link time: a built-in routine for calls (nullptr for a
    // stored object).
    const void* builtin = nullptr;
    std::uint8_t op = k_none;
    // Set at link time for the shapes the evaluator has shortcuts for.
    std::uint8_t fast = 0;
    // Set at link time when sub[0] is the same flat chain as this node (the
    // a + b of a + b + c): evaluation walks such a chain in a loop.
    std::uint8_t chained = 0;
    // Levels of nesting from this node down, itself included, a chain
    // counting as one level (link time).
    std::uint16_t depth = 1;
};

// ---------------------------------------------------------------------------
// Variable

struct Tvar_rec : Tdata_rec {
    Tvar_rec* next = nullptr;
    Tvar_rec* out_target = nullptr;
    std::uint8_t is_output = 0;
    Tmdl_rec* cursor_select = nullptr;
    QString name;
    QString bind_name;
    QString caption;
    std::uint8_t default_kind = dt_var;
    QString default_text;
    Tmdl_rec* decl_node = nullptr;
    std::int32_t cursor_state = -1;
    // On a cursor named by a statement: the declared cursor that name stood
    // for when it was last looked up at run time, and the object's
    // cursor_epoch then.
    Tvar_rec* cursor_live = nullptr;
    std::uint64_t cursor_live_epoch = 0;
};

// ---------------------------------------------------------------------------
// Pre-scan records of the lexer

struct Tstr_rec {
    std::uint8_t kind = 3; // 3 string literal, 4 comment
    std::int32_t start_line = 0, end_line = 0, start_pos = 0, end_pos = 0, start_col = 0, end_col = 0;
    Tstr_rec* next = nullptr;
    Tstr_rec* prev = nullptr;
    QString text;
};

struct Topr_rec {
    std::int32_t pos = 0;
    std::int32_t len = 0;
    std::uint8_t op = 0;
    Topr_rec* next = nullptr;
};

struct Tnum_rec {
    std::int32_t pos = 0;
    std::int32_t len = 0;
    std::uint8_t index = 0;
    Tnum_rec* next = nullptr;
};

// ---------------------------------------------------------------------------
// Database-side records (the database layer fills the handles)

class ScriptQuery;
class ScriptCommand;
class ScriptProc;

struct Tsql_var : Tdata_rec {
    std::int32_t index = 0;
    QString name;
    Tsql_var* next = nullptr;
    std::uint8_t is_output = 0;
};

struct Tsql_rec {
    std::unique_ptr<ScriptQuery> query;
    QString sql_text;
    Tsql_var* into_vars = nullptr;
    std::uint8_t nested = 0;
    std::int32_t line = -1;
    QString db_name;
    std::uint8_t temp_flag = 0;
    ~Tsql_rec();
};

struct Tcmd_rec {
    std::unique_ptr<ScriptCommand> command;
    QString sql_text;
    std::int32_t line = 0;
    std::uint8_t temp_create = 0;
    std::uint8_t temp_drop = 0;
    QString temp_table;
    std::uint8_t cross_db = 0;
    QString db_name, into_db, from_db;
    std::uint8_t temp_stmt = 0;
    ~Tcmd_rec();
};

struct Tprc_rec {
    std::unique_ptr<ScriptProc> proc;
    Tsql_var* args = nullptr; // last argument first
    std::uint8_t is_db_proc = 0;
    std::uint8_t prepared = 0;
    QString name;
    std::uint8_t named_args = 0;
    std::int32_t line = 0;
    Connection* connection = nullptr;
    QString owner, db;
    ~Tprc_rec();
};

// ---------------------------------------------------------------------------
// Pools and live counts

enum PoolKind { pk_mdl, pk_var, pk_value, pk_cmd, pk_prc, pk_sql, pk_sql_var, pk_if, pk_while, pk_stt,
                pk_str, pk_opr, pk_num, pk_dat, pk_fun, pk_mng, pk_count };

extern std::int32_t live_counts[pk_count];
QString live_count_report();

// Records live in blocks that grow with the pool (a few for a small object,
// hundreds at a time for a long one), so that a record costs its own size
// and no allocation of its own.
// Memory of a pool's blocks. The largest blocks (pool_large_block bytes at
// most, taken once a pool holds tens of thousands of records) are given the
// kernel's large pages where it offers them: a long script then costs far
// fewer page faults, which were most of its compile time.
constexpr std::size_t pool_large_block = std::size_t(2) << 20;
void* pool_block_alloc(std::size_t bytes);
void pool_block_free(void* p, std::size_t bytes);

template <class T, int K>
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }
    T* alloc()
    {
        if (blocks.empty() || blocks.back().used == blocks.back().capacity) {
            const std::size_t largest = std::max<std::size_t>(pool_large_block / sizeof(Storage), 1);
            const std::size_t cap = blocks.empty() ? 4 : std::min(blocks.back().capacity * 2, largest);
            blocks.push_back(Block{static_cast<Storage*>(pool_block_alloc(cap * sizeof(Storage))),
                                   std::make_unique<bool[]>(cap), 0, cap});
        }
        Block& b = blocks.back();
        T* p = new (b.cells[b.used].bytes) T;
        b.live[b.used] = true;
        ++b.used;
        ++live;
        ++live_counts[K];
        return p;
    }
    bool contains(const T* p) const
    {
        std::size_t bi, i;
        return find(p, bi, i);
    }
    void release(T* p)
    {
        std::size_t bi, i;
        if (find(p, bi, i))
            destroy(blocks[bi], i);
    }
    void clear()
    {
        while (!blocks.empty()) {
            Block& b = blocks.back();
            for (std::size_t i = b.used; i > 0; --i)
                destroy(b, i - 1);
            blocks.pop_back();
        }
    }
    std::size_t size() const { return live; }
    // Place of a record in the order the pool handed records out; -1 for a
    // record the pool does not hold.
    std::ptrdiff_t order_of(const T* p) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        std::size_t base = 0;
        for (const Block& b : blocks) {
            const auto first = reinterpret_cast<std::uintptr_t>(b.cells);
            if (b.cells && at >= first && at < first + b.used * sizeof(Storage))
                return std::ptrdiff_t(base + (at - first) / sizeof(Storage));
            base += b.capacity;
        }
        return -1;
    }
    // Ends every record handed out before place `order` whose block holds no
    // later one, and gives those blocks back (never the block still filled).
    void release_before(std::size_t order)
    {
        std::size_t base = 0;
        for (std::size_t bi = 0; bi + 1 < blocks.size(); ++bi) {
            Block& b = blocks[bi];
            base += b.capacity;
            if (base > order)
                return;
            if (!b.cells)
                continue;
            for (std::size_t i = 0; i < b.used; ++i)
                destroy(b, i);
            pool_block_free(b.cells, b.capacity * sizeof(Storage));
            b.cells = nullptr;
            b.live.reset();
            b.used = 0;
        }
    }
    template <class F>
    void each(F f)
    {
        for (Block& b : blocks)
            for (std::size_t i = 0; i < b.used; ++i)
                if (b.live[i])
                    f(b.cells[i].get());
    }

private:
    struct Storage {
        alignas(T) unsigned char bytes[sizeof(T)];
        T* get() { return std::launder(reinterpret_cast<T*>(bytes)); }
        const T* get() const { return std::launder(reinterpret_cast<const T*>(bytes)); }
    };
    struct Block {
        Storage* cells;
        std::unique_ptr<bool[]> live;
        std::size_t used;
        std::size_t capacity;
        Block(Storage* c, std::unique_ptr<bool[]> l, std::size_t u, std::size_t cap)
            : cells(c), live(std::move(l)), used(u), capacity(cap)
        {
        }
        Block(Block&& o) noexcept
            : cells(std::exchange(o.cells, nullptr)), live(std::move(o.live)), used(o.used), capacity(o.capacity)
        {
        }
        Block& operator=(Block&&) = delete;
        ~Block()
        {
            if (cells)
                pool_block_free(cells, capacity * sizeof(Storage));
        }
    };
    void destroy(Block& b, std::size_t i)
    {
        if (!b.live[i])
            return;
        b.cells[i].get()->~T();
        b.live[i] = false;
        --live;
        --live_counts[K];
    }
    bool find(const T* p, std::size_t& bi, std::size_t& i) const
    {
        for (bi = blocks.size(); bi > 0; --bi) {
            const Block& b = blocks[bi - 1];
            for (i = b.used; i > 0; --i)
                if (b.live[i - 1] && b.cells[i - 1].get() == p) {
                    --bi;
                    --i;
                    return true;
                }
        }
        return false;
    }
    std::vector<Block> blocks;
    std::size_t live = 0;
};

// ---------------------------------------------------------------------------
// Call frame

struct Tframe_rec {
    Tfun_rec* caller = nullptr;
    std::vector<Tvar_rec*> saved_params;
    std::vector<Tvar_rec*> saved_locals;
    DebugWindow* debug_form = nullptr;
    std::uint8_t debug_mode = 0;
    Tmdl_rec* paused_node = nullptr;
    Tmdl_rec* last_node = nullptr;
    std::int32_t level = 0;
    // The activation's own run flags: an inner return must not end the outer run.
    std::uint8_t continue_flag = 0, break_flag = 0, stop_flag = 0;
    Tmdl_rec* goto_target = nullptr;
};

// ---------------------------------------------------------------------------
// Compiled object

struct Tuser_fun {
    Tuser_fun();
    ~Tuser_fun();
    Tuser_fun(const Tuser_fun&) = delete;
    Tuser_fun& operator=(const Tuser_fun&) = delete;

    Tfun_rec* entry = nullptr;
    Tstatement_rec* tokens = nullptr;
    // While the object compiles: each statement of the top level with the
    // token its text begins at, so that linking can give back the tokens of
    // the statements it has done.
    std::vector<std::pair<Tmdl_rec*, Tstatement_rec*>> statement_starts;
    // While the object parses: the statement the last variable was added to,
    // and that variable. The variables of one statement come one after the
    // other, so a long list is added to at its end without a walk along it.
    const Tmdl_rec* last_declaration = nullptr;
    Tvar_rec* last_declared = nullptr;
    // While the object links: its locals by name (the linker's own index).
    LocalNames* local_names = nullptr;
    Tnum_rec* num_list = nullptr;
    Topr_rec* opr_list = nullptr;
    Tstr_rec* str_list = nullptr;
    QString name;

    // debugger state (driven by the debugger window)
    std::uint8_t debug_mode = 0;
    Tmdl_rec* paused_node = nullptr;
    std::uint8_t step_mode = 0;
    std::int32_t last_bp_line = 0;
    std::uint8_t pause_request = 0;
    std::int32_t exec_line = -1;
    Tmdl_rec* last_node = nullptr;

    std::uint8_t continue_flag = 0;
    std::uint8_t stop_flag = 0;
    std::uint8_t break_flag = 0;
    // A goto that has to leave the chains it was taken in: the label to go on at.
    Tmdl_rec* goto_target = nullptr;

    QString error_text;
    std::uint8_t object_kind = ok_script;
    QString source_text;
    // The text's lines when a caller cuts them itself; else the lexer cuts
    // source_text. Lexing empties it.
    QStringList source_lines;
    Tvar_rec* params = nullptr;
    Tvar_rec* locals = nullptr;
    // The system variables every fetch sets, found once when they are made.
    Tvar_rec* fetch_status_var = nullptr;
    Tvar_rec* rowcount_var = nullptr;
    // Raised whenever a cursor is declared, deallocated or reset, a call
    // frame is entered or left, or the object is compiled: only then can a
    // cursor's name come to stand for another declared cursor.
    std::uint64_t cursor_epoch = 1;
    QStringList breakpoints;
    std::vector<Tmdl_rec*> select_nodes;
    Tmdl_rec* root = nullptr;
    // Raised by every compilation; holders of nodes keep it to detect staleness.
    std::uint64_t generation = 0;

    Pool<Tmdl_rec, pk_mdl> pool_mdl;
    Pool<Tvar_rec, pk_var> pool_var;
    Pool<Tvalue_rec, pk_value> pool_value;
    Pool<Tdata_rec, pk_dat> pool_lit;
    Pool<Tcmd_rec, pk_cmd> pool_cmd;
    Pool<Tprc_rec, pk_prc> pool_prc;
    Pool<Tsql_rec, pk_sql> pool_sql;
    Pool<Tsql_var, pk_sql_var> pool_sql_var;
    Pool<Tif_rec, pk_if> pool_if;
    Pool<Twhile_rec, pk_while> pool_while;
    Pool<Tstatement_rec, pk_stt> pool_stt;
    Pool<Tstr_rec, pk_str> pool_str;
    Pool<Topr_rec, pk_opr> pool_opr;
    Pool<Tnum_rec, pk_num> pool_num;
};

// ---------------------------------------------------------------------------
// Cache entry

struct Tfun_rec {
    Tfun_rec();
    ~Tfun_rec();
    Connection* connection = nullptr;
    QString name;
    QString title;
    std::unique_ptr<Tuser_fun> object;
    Tfun_rec* caller = nullptr;
    DebugWindow* debug_form = nullptr;
    std::int32_t depth = 0;
    std::uint8_t compiled = 0;
    std::uint8_t run_mode = 0; // 0 stored object, 1 SQL text, 2 script text
    QString stamp;
    std::vector<Tframe_rec*> frames;
    std::uint8_t pooled = 0;
    std::uint8_t copy_back = 1;
    std::uint8_t stale = 0;
};

// ---------------------------------------------------------------------------
// Allocation helpers

Tmdl_rec* new_mdl(Tuser_fun* obj, int kind);
Tif_rec* new_if_rec(Tuser_fun* obj);
Twhile_rec* new_while_rec(Tuser_fun* obj);
// New variable; with prepend its next is `var`, else it is linked after `var`.
Tvar_rec* new_var(Tuser_fun* obj, Tvar_rec* var, bool prepend);
Tvalue_rec* new_value(Tuser_fun* obj);
Tsql_var* sql_var_new(Tuser_fun* obj);
// Empties an object before it is compiled again.
void clear_compiled(Tuser_fun* obj);
Connection* object_connection(Tuser_fun* obj);

} // namespace rvs
