/*
 * Backs the script engine's records with their shared helpers: numeric digits, pooled allocation,
 * teardown and live counts. A numeric value has two forms, a 128-bit integer or digit text, and
 * the digit helpers choose between them by the dec_big flag. Records come from the pools of a
 * compiled object, and clear_compiled ends them together, both before a recompile and when the
 * object is destroyed. Pools and cache entries adjust live_counts as records come and go, and
 * live_count_report turns what is left into text.
 */
#include "script/model.h"

#include "script/script_db.h"

#include "platform/sys/process.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace rvs {

std::int32_t live_counts[pk_count] = {};

ScriptError::ScriptError(const QString& text) : rv::Error(text) {}

void fail(const QString& text) { throw ScriptError(text); }

QString live_count_report()
{
    // Fixes the order of the report, which differs from the enum's; kinds with a zero count are
    // left out, so an empty string means nothing is alive.
    static const struct {
        int kind;
        const char* label;
    } order[] = {{pk_str, "str:"},   {pk_opr, "opr:"},     {pk_num, "num:"}, {pk_stt, "stt:"},
                 {pk_var, "var:"},   {pk_value, "value:"}, {pk_dat, "dat:"}, {pk_mdl, "mdl:"},
                 {pk_if, "if:"},     {pk_while, "while:"}, {pk_cmd, "cmd:"}, {pk_sql, "sql:"},
                 {pk_prc, "prc:"},   {pk_sql_var, "sql_var:"}, {pk_fun, "fun:"}, {pk_mng, "mng:"}};
    QString out;
    for (const auto& o : order)
        if (live_counts[o.kind] != 0)
            out += QString::fromLatin1(o.label) + QString::number(live_counts[o.kind]) + "\r\n";
    return out;
}

// With init false only the value is reset to null: data type, kind, length, scale and var_link
// stay, so a typed record can be reused.
void data_rec_init(Tdata_rec& v, bool init)
{
    v.str_value.clear();
    v.date_value = 0;
    v.num_value = 0;
    v.bool_value = 0;
    v.dec_val = 0;
    v.dec_big = false;
    v.is_null = 1;
    v.elems.clear();
    if (init) {
        v.var_link = nullptr;
        v.data_type = dt_var;
        v.kind = k_none;
        v.length = 0;
        v.scale = 0;
    }
}

static QString i128_text(i128 x)
{
    if (x == 0)
        return QStringLiteral("0");
    bool neg = x < 0;
    // Negating the lowest 128-bit value directly would overflow, so one is added first and given
    // back after the cast to unsigned: -5 becomes -4, then 4, then 5.
    u128 u = neg ? (u128)(-(x + 1)) + 1 : (u128)x;
    // Filled from the end backwards; 39 digits, a sign and the terminator are the most it has to
    // hold.
    char buf[48];
    int p = 47;
    buf[p] = 0;
    while (u) {
        buf[--p] = char('0' + int(u % 10));
        u /= 10;
    }
    if (neg)
        buf[--p] = '-';
    return QString::fromLatin1(buf + p);
}

QString num_digits(const Tdata_rec& v)
{
    if (v.dec_big)
        return v.str_value;
    return i128_text(v.dec_val);
}

void set_num_digits(Tdata_rec& v, const QString& digits)
{
    QString t = digits.trimmed();
    bool neg = t.startsWith('-');
    int start = neg ? 1 : 0;
    int n = int(t.size()) - start;
    // Any 36 digits stay below 10^36, well inside the signed 128-bit range, so the loop cannot
    // overflow. " -0012" gives n = 4 and is stored as -12, losing its leading zeros.
    if (n > 0 && n <= 36) {
        i128 x = 0;
        bool ok = true;
        for (int i = start; i < t.size(); ++i) {
            QChar c = t[i];
            int d = (c >= '0' && c <= '9') ? c.unicode() - '0' : 0; // other characters count as 0
            x = x * 10 + d;
        }
        if (ok) {
            set_num_i128(v, neg ? -x : x);
            return;
        }
    }
    // Empty text or a lone minus sign becomes zero.
    if (n <= 0) {
        set_num_i128(v, 0);
        return;
    }
    // Longer digits are kept as trimmed text, sign and leading zeros included; dec_val is zeroed
    // and must not be read while dec_big is set.
    v.dec_big = true;
    v.dec_val = 0;
    v.str_value = t;
}

bool num_is_zero(const Tdata_rec& v)
{
    if (!v.dec_big)
        return v.dec_val == 0;
    // Long text can still be zero, for example forty zeros, so each character is checked.
    for (QChar c : v.str_value)
        if (c != '0' && c != '-')
            return false;
    return true;
}

QString type_name(int data_type)
{
    // Indexed by DataType, so the order must follow that enum.
    static const char* names[] = {"char", "varchar", "datetime", "numeric", "float", "integer", "bool",
                                  "array", "var", "cursor", "blob", "null", "pointer"};
    if (data_type < 0 || data_type > 12)
        return QString();
    return QString::fromLatin1(names[data_type]);
}

// Defined here because the header only forward-declares the handle classes, and unique_ptr needs
// the complete type to delete one.
Tsql_rec::~Tsql_rec() = default;
Tcmd_rec::~Tcmd_rec() = default;
Tprc_rec::~Tprc_rec() = default;

Tuser_fun::Tuser_fun() = default;
Tuser_fun::~Tuser_fun() { clear_compiled(this); }

Tfun_rec::Tfun_rec() { ++live_counts[pk_fun]; }
Tfun_rec::~Tfun_rec()
{
    // Frames are not pooled, so their count has to be lowered by hand.
    for (Tframe_rec* f : frames) {
        delete f;
        --live_counts[pk_mng];
    }
    frames.clear();
    --live_counts[pk_fun];
}

Tmdl_rec* new_mdl(Tuser_fun* obj, int kind)
{
    Tmdl_rec* m = obj->pool_mdl.alloc();
    m->kind = std::uint8_t(kind);
    return m;
}

Tif_rec* new_if_rec(Tuser_fun* obj) { return obj->pool_if.alloc(); }
Twhile_rec* new_while_rec(Tuser_fun* obj) { return obj->pool_while.alloc(); }

// With a list a, b and var = a, prepending gives v, a, b and the caller must take v as the new
// head; otherwise the result is a, v, b. A null var leaves the new variable unlinked.
Tvar_rec* new_var(Tuser_fun* obj, Tvar_rec* var, bool prepend)
{
    Tvar_rec* v = obj->pool_var.alloc();
    v->kind = k_ident;
    v->is_null = 0;
    if (prepend) {
        v->next = var;
    } else if (var) {
        v->next = var->next;
        var->next = v;
    }
    return v;
}

Tvalue_rec* new_value(Tuser_fun* obj) { return obj->pool_value.alloc(); }

Tsql_var* sql_var_new(Tuser_fun* obj)
{
    Tsql_var* s = obj->pool_sql_var.alloc();
    s->kind = k_ident;
    return s;
}

void clear_compiled(Tuser_fun* obj)
{
    obj->str_list = nullptr;
    obj->opr_list = nullptr;
    obj->num_list = nullptr;
    obj->tokens = nullptr;
    obj->params = nullptr;
    obj->locals = nullptr;
    obj->fetch_status_var = nullptr;
    obj->rowcount_var = nullptr;
    // Outdates every cursor lookup remembered under an earlier epoch.
    ++obj->cursor_epoch;
    obj->root = nullptr;
    obj->goto_target = nullptr;
    obj->paused_node = nullptr;
    obj->last_node = nullptr;
    if (obj->entry) {
        for (Tframe_rec* f : obj->entry->frames) {
            delete f;
            --live_counts[pk_mng];
        }
        obj->entry->frames.clear();
        obj->entry->depth = 0;
    }
    obj->pool_mdl.clear();
    obj->pool_var.clear();
    obj->pool_value.clear();
    obj->pool_lit.clear();
    obj->pool_cmd.clear();
    obj->pool_prc.clear();
    obj->pool_sql.clear();
    obj->pool_sql_var.clear();
    obj->pool_if.clear();
    obj->pool_while.clear();
    obj->pool_stt.clear();
    obj->statement_starts = {};
    obj->pool_str.clear();
    obj->pool_opr.clear();
    obj->pool_num.clear();
    obj->select_nodes.clear();
    obj->breakpoints.clear();
    // Tells holders of node pointers that their nodes are gone.
    ++obj->generation;
}

namespace {
// Blocks of more than half the largest size are the largest ones.
bool is_large_block(std::size_t bytes) { return bytes > pool_large_block / 2; }
} // namespace

void* pool_block_alloc(std::size_t bytes)
{
    if (!is_large_block(bytes))
        return ::operator new(bytes);
    // Apart from the heap: a block given back goes back to the system.
    void* p = rv::map_aligned_region(pool_large_block);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Needs the same byte count as the allocation, because the size alone decides which way the memory
// is returned.
void pool_block_free(void* p, std::size_t bytes)
{
    if (!is_large_block(bytes))
        ::operator delete(p);
    else
        rv::unmap_aligned_region(p, pool_large_block);
}

Connection* object_connection(Tuser_fun* obj) { return obj && obj->entry ? obj->entry->connection : nullptr; }

} // namespace rvs
