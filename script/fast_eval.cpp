// Shortcuts of the evaluator for the statements loops spend their time in:
// an assignment of a variable, a literal or one arithmetic operation on those,
// and a comparison of two such operands as a condition. Linking marks the
// value nodes of that shape; at run time the shortcut works only on the
// operand types whose general rules reduce to plain integer or scaled-decimal
// arithmetic (integer/integer, numeric/numeric and numeric/integer) and hands
// every other combination, nulls included, back to the general evaluator
// before it has changed anything. What it writes is exactly what the general
// operators and `assign` would write for those types.

#include "script/decimal.h"
#include "script/internal.h"

#include <cmath>
#include <vector>

namespace rvs {

namespace {

enum FastShape : std::uint8_t {
    fs_none = 0,
    fs_assign,  // variable = operand
    fs_assign_op, // variable = operand (+ - *) operand
    fs_compare, // operand (< > <= >= = <>) operand
};

bool leaf(const Tvalue_rec* v, int i) { return !v->stmt[i] && !v->sub[i]; }

bool is_arith(int op) { return op == k_add || op == k_sub || op == k_mul; }

bool is_compare(int op) { return op == k_lt || op == k_gt || op == k_le || op == k_ge || op == k_eq || op == k_ne; }

const Tdata_rec& operand(Tvalue_rec* v, int i)
{
    if (Tvar_rec* r = v->vref[i]) {
        // as the general evaluator does for every variable operand
        r->var_link = r;
        return *r;
    }
    static const Tdata_rec none;
    return v->lit[i] ? *v->lit[i] : none;
}

constexpr long long p10[] = {1LL,
                             10LL,
                             100LL,
                             1000LL,
                             10000LL,
                             100000LL,
                             1000000LL,
                             10000000LL,
                             100000000LL,
                             1000000000LL,
                             10000000000LL,
                             100000000000LL,
                             1000000000000LL,
                             10000000000000LL,
                             100000000000000LL,
                             1000000000000000LL,
                             10000000000000000LL,
                             100000000000000000LL,
                             1000000000000000000LL};


// a + b or a - b with numeric involved: the scaled result and its scale, or
// false where the general decimal arithmetic has to decide.
bool numeric_sum(int op, const Tdata_rec& a, const Tdata_rec& b, i128& out, int& scale)
{
    if (op == k_mul)
        return false;
    i128 ca, cb;
    int sa, sb;
    if (!coef_of(a, ca, sa) || !coef_of(b, cb, sb))
        return false;
    scale = std::max(sa, sb);
    if (scale > 18)
        return false;
    const i128 limit = (i128)1000000000000000000LL * 1000000000000000000LL; // 1e36
    // most sums keep their operands' scale: nothing to scale up then
    i128 x = ca, y = cb;
    if ((sa != scale && __builtin_mul_overflow(ca, (i128)p10[scale - sa], &x)) ||
        (sb != scale && __builtin_mul_overflow(cb, (i128)p10[scale - sb], &y)))
        return false;
    if (!(x < limit && x > -limit && y < limit && y > -limit))
        return false;
    out = op == k_add ? x + y : x - y;
    return true;
}

bool assign_from(Tvar_rec* t, const Tdata_rec& s)
{
    if (t->kind != k_ident || s.is_null)
        return false;
    const int tt = t->data_type;
    const int st = s.data_type;
    if (st == dt_integer && (tt == dt_integer || tt == dt_float)) {
        t->num_value = s.num_value;
        t->is_null = 0;
        return true;
    }
    if (st == dt_numeric && tt == dt_numeric && !s.dec_big && t->scale == s.scale) {
        set_num_i128(*t, s.dec_val);
        t->is_null = 0;
        return true;
    }
    return false;
}

bool assign_op(Tvar_rec* t, Tvalue_rec* e)
{
    if (t->kind != k_ident)
        return false;
    const Tdata_rec& a = operand(e, 0);
    const Tdata_rec& b = operand(e, 1);
    if (a.is_null || b.is_null)
        return false;
    const int tt = t->data_type;
    if (a.data_type == dt_integer && b.data_type == dt_integer) {
        if (tt != dt_integer && tt != dt_float)
            return false;
        const long double x = a.num_value, y = b.num_value;
        t->num_value = e->op == k_add ? x + y : (e->op == k_sub ? x - y : x * y);
        t->is_null = 0;
        return true;
    }
    if (tt != dt_numeric || (a.data_type != dt_numeric && b.data_type != dt_numeric))
        return false;
    i128 r;
    int scale;
    if (!numeric_sum(e->op, a, b, r, scale) || t->scale != scale)
        return false;
    set_num_i128(*t, r);
    t->is_null = 0;
    return true;
}

int fast_decide(int sign, int op)
{
    switch (op) {
    case k_gt: return sign > 0;
    case k_lt: return sign < 0;
    case k_eq: return sign == 0;
    case k_ne: return sign != 0;
    case k_ge: return sign >= 0;
    default: return sign <= 0; // k_le
    }
}

} // namespace

bool set_exact(Tvar_rec* v, qint64 coef, int scale)
{
    if (v->kind != k_ident || scale < 0 || scale > 18)
        return false;
    if (v->data_type == dt_integer) {
        // a whole number's text reads back as itself; a fraction's text is refused
        if (scale != 0)
            return false;
        v->num_value = (long double)coef;
        v->is_null = 0;
        return true;
    }
    if (v->data_type != dt_numeric)
        return false;
    const int up = v->scale - scale;
    if (up >= 0 && up <= 18) {
        set_num_i128(*v, (i128)coef * p10[up]);
    } else {
        try {
            const rv::script::Tdecimal d = rv::script::Tdecimal::from_coef(coef, scale).rescaled(v->scale, true);
            i128 c;
            if (d.coef(c))
                set_num_i128(*v, c);
            else
                set_num_digits(*v, d.digits());
        } catch (const rv::script::DecimalError&) {
            return false;
        }
    }
    v->is_null = 0;
    return true;
}

void mark_fast(Tvalue_rec* root)
{
    // Runs before the nesting check, on trees of any depth (a long chain of
    // + nests one node per operand): a list of pending nodes, no recursion.
    // A node's shape depends on its operands' kinds only, not on their marks,
    // so the order of the visit does not matter.
    std::vector<Tvalue_rec*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        Tvalue_rec* v = pending.back();
        pending.pop_back();
        for (Tvalue_rec* s : v->sub)
            if (s)
                pending.push_back(s);
        v->fast = fs_none;
        if (v->op == k_assign && v->vref[0] && !v->stmt[0] && !v->sub[0] && !v->stmt[1]) {
            if (!v->sub[1])
                v->fast = fs_assign;
            else if (is_arith(v->sub[1]->op) && leaf(v->sub[1], 0) && leaf(v->sub[1], 1))
                v->fast = fs_assign_op;
        } else if (is_compare(v->op) && leaf(v, 0) && leaf(v, 1)) {
            v->fast = fs_compare;
        }
    }
}

bool fast_assign(Tvalue_rec* v)
{
    Tvar_rec* t = v->vref[0];
    if (v->fast == fs_assign) {
        const Tdata_rec& s = operand(v, 1);
        t->var_link = t;
        return assign_from(t, s);
    }
    if (v->fast == fs_assign_op) {
        t->var_link = t;
        return assign_op(t, v->sub[1]);
    }
    return false;
}

int fast_condition(Tvalue_rec* v)
{
    if (v->fast != fs_compare)
        return -1;
    const Tdata_rec& a = operand(v, 0);
    const Tdata_rec& b = operand(v, 1);
    if (a.is_null || b.is_null)
        return -1;
    const int ta = a.data_type, tb = b.data_type;
    if ((ta == dt_integer || ta == dt_float) && (tb == dt_integer || tb == dt_float))
        return fast_decide(a.num_value > b.num_value ? 1 : (a.num_value < b.num_value ? -1 : 0), v->op);
    if (ta == dt_numeric && tb == dt_numeric && !a.dec_big && !b.dec_big && a.scale == b.scale)
        return fast_decide(a.dec_val > b.dec_val ? 1 : (a.dec_val < b.dec_val ? -1 : 0), v->op);
    return -1;
}

} // namespace rvs
