// TF_dbchild: the amounts of a price form's bill. The row's money follows
// quantity and price, is split into untaxed amount and tax by the tax type
// and rate, and is converted into local currency by the exchange rate; the
// database's price procedure proposes prices; the master's sums are
// recomputed and checked before a save.

#include "dataform/bill_amounts.h"
#include "dataform/dbchild.h"

#include "shell/main_window.h"
#include "shell/session_lists.h"
#include "shell/status.h"

#include "script/decimal.h"
#include "script/dm_wrappers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/query_params.h"

#include "platform/data/column_text.h"
#include "platform/data/field.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QLabel>

#include <charconv>
#include <cmath>

namespace {

// Does a bill's arithmetic on whole numbers of ten-thousandths, so 12.5 is held as 125000;
// products are formed in 128 bits and range-checked on the way back to 64. Fields are found by
// role name, and an unbound role reads as zero or empty and is skipped on writing. A change
// handler marks its field busy, derives the amounts that hang on it and writes them into the row.
// calc_bill_all does this for all rows in one walk, asking calc_bill_row for a price first, which
// runs the procedure through get_price_ext. Prices are only asked for once activate_form has
// turned price_switch on.
__extension__ typedef __int128 i128;

[[noreturn]] void out_of_range()
{
    throw rv::DataError(QStringLiteral("金额超出范围"));
}

// Usable up to n = 38, the largest power of ten that fits 128 bits; the loop itself does not
// check. Zero or a negative n gives 1.
i128 pow10(int n)
{
    i128 p = 1;
    for (int k = 0; k < n; ++k)
        p *= 10;
    return p;
}

// num / den (den > 0) to a whole number: halves to even, or away from zero.
i128 div_round(i128 num, i128 den, bool half_even)
{
    // The sign is taken off first so that halves round alike on both sides of zero, and is put
    // back at the end.
    const bool neg = num < 0;
    const i128 a = neg ? -num : num;
    i128 q = a / den;
    // The doubled remainder is compared with den, which finds the half without fractions. For 25 /
    // 10 it equals den: to even keeps 2, away from zero gives 3. For 35 / 10 both ways give 4.
    const i128 r2 = (a % den) * 2;
    if (r2 > den || (r2 == den && (!half_even || q % 2 != 0)))
        ++q;
    return neg ? -q : q;
}

// The comparison has to happen while the value is still 128 bits wide; the cast alone would drop
// the upper bits without a sign of it. Throws instead of clamping.
Tcurrency checked(i128 v)
{
    if (v > i128(INT64_MAX) || v < i128(INT64_MIN))
        out_of_range();
    return Tcurrency(v);
}

// A decimal text ("12.5", " -3 ", "1.5E3") as an exact decimal of at most 18
// decimals (more are rounded, halves to even); false when it is no number.
bool parse_decimal(const QString& text, rv::Decimal& out)
{
    // out is written only on the last step before returning true, so a caller's value survives a
    // text that is refused.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        neg = t[i++] == u'-';
    i128 mant = 0;
    int scale = 0;
    bool digits = false, point = false;
    int dropped = 0;      // integer digits beyond the mantissa's reach
    bool overflow = false;
    std::string rest;     // fraction digits past 30, for the rounding below
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            break;
        digits = true;
        const int d = c.unicode() - u'0';
        // A mantissa of 31 digits takes no more. Further fraction digits go to rest, where they
        // can still break a tie, but a further integer digit makes the text fail, because its
        // place value would be lost. Leading zeros do not use up any of this room.
        if (mant >= pow10(30)) {
            if (point)
                rest += char('0' + d);
            else
                overflow = true, ++dropped;
            continue;
        }
        mant = mant * 10 + d;
        if (point)
            ++scale;
    }
    // A lone sign, a lone point or an empty text has no digits and is not read as zero here;
    // field_decimal handles blank text before it calls.
    if (!digits || overflow)
        return false;
    int exp = 0;
    if (i < t.size()) {
        // After the digits only an exponent may follow, and it must run to the end of the text, so
        // "12 kg" is refused.
        if (t[i] != u'e' && t[i] != u'E')
            return false;
        bool ok = false;
        exp = t.mid(i + 1).toInt(&ok);
        if (!ok || exp > 40 || exp < -40)
            return false;
    }
    // The exponent only moves the point: "1.5E3" arrives as mantissa 15 with scale 1, the scale
    // becomes -2, and the mantissa is widened to 1500 with scale 0.
    scale -= exp;
    if (scale < 0) {
        if (-scale > 20)
            return false;
        mant *= pow10(-scale);
        scale = 0;
    }
    if (scale > 18) {
        const int cut = scale - 18;
        // The mantissa has at most 31 digits, so cutting 37 or more leaves far less than half a
        // unit and the result is zero. This also keeps pow10 and the doubled remainder within 128
        // bits.
        if (cut > 36)
            mant = 0;
        else {
            const i128 den = pow10(cut);
            i128 q = mant / den;
            const i128 r2 = (mant % den) * 2;
            // Digits that never entered the mantissa matter only when the part cut off looks like
            // an exact half: one nonzero digit among them puts it above the half, so it rounds up
            // even from an even q.
            const bool more = rest.find_first_not_of('0') != std::string::npos;
            if (r2 > den || (r2 == den && (more || q % 2 != 0)))
                ++q;
            mant = q;
        }
        scale = 18;
    }
    // The sign is applied after the rounding, so "-x" gives the exact negative of "x".
    if (neg)
        mant = -mant;
    // The limit applies to the mantissa at its final scale, not to the number's size alone: with
    // 18 decimals the whole part can reach no further than 9.
    if (mant > i128(INT64_MAX) || mant < i128(INT64_MIN))
        return false;
    out = rv::Decimal(qint64(mant), scale);
    return true;
}

bool is_number_type(rv::FieldType t)
{
    switch (t) {
    case rv::FieldType::SmallInt:
    case rv::FieldType::Integer:
    case rv::FieldType::BigInt:
    case rv::FieldType::Float:
    case rv::FieldType::Double:
    case rv::FieldType::Decimal:
    case rv::FieldType::Boolean:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- exact amounts ------------------------------------------------------------------------

Tcurrency currency_round(int digits, Tcurrency value)
{
    // Amounts carry four decimals, so four or more digits leave nothing to round, and a negative
    // count is treated as whole units below.
    if (digits >= 4)
        return value;
    if (digits < 0)
        digits = 0;
    // Rounds to a multiple of unit, halves away from zero. With two digits unit is 100, so 39.985,
    // held as 399850, gives 3998.5, then 3999, and comes back as 399900 or 39.99. Rounding up can
    // leave the 64-bit range, hence the check after the multiplication.
    const i128 unit = pow10(4 - digits);
    return checked(div_round(value, unit, false) * unit);
}

// Up to four decimals the conversion is exact. Beyond that halves go to even, unlike
// currency_round: 1.00005 becomes 1.0000 while 1.00015 becomes 1.0002.
Tcurrency currency_of(const rv::Decimal& value)
{
    const int s = qBound(0, value.scale, 18);
    if (s <= 4)
        return checked(i128(value.value) * pow10(4 - s));
    return checked(div_round(value.value, pow10(s - 4), true));
}

Tcurrency currency_times(const rv::Decimal& a, Tcurrency b)
{
    // The raw product has the decimals of a plus the four of b, so dividing by 10^s leaves four.
    // For 2.5 times 3.3333, 25 * 33333 = 833325, divided by 10 is a half and goes to the even
    // 83332, which is 8.3332.
    const int s = qBound(0, a.scale, 18);
    // |a| < 2^63 and |b| < 2^63: the product fits 128 bits.
    const i128 product = i128(a.value) * i128(b);
    return checked(div_round(product, pow10(s), true));
}

rv::Decimal field_decimal(const rv::Field* field)
{
    // A missing or null field counts as zero, which lets callers add up optional roles without
    // testing each one. Whoever must tell null from zero has to ask the field itself.
    if (!field || field->isNull())
        return rv::Decimal(0, 0);
    switch (field->dataType()) {
    case rv::FieldType::Decimal: {
        const rv::Decimal d = field->asDecimal();
        if (d.scale <= 18)
            return d;
        // More than 18 decimals would push the powers of ten used by the arithmetic too far, so
        // the value is taken through its text and rounded to 18.
        rv::Decimal r;
        parse_decimal(d.toString(), r);
        return r;
    }
    case rv::FieldType::SmallInt:
    case rv::FieldType::Integer:
    case rv::FieldType::BigInt:
        return rv::Decimal(field->asLargeInt(), 0);
    case rv::FieldType::Boolean:
        return rv::Decimal(field->asBoolean() ? 1 : 0, 0);
    default:
        break;
    }
    QString text;
    // Of the number types only Float and Double get this far, since the switch above has returned
    // for the others.
    if (is_number_type(field->dataType())) {
        // A floating-point column: the digits it shows are the number.
        const double v = field->asFloat();
        // Infinity and NaN have no decimal digits to read, so they are reported as out of range
        // before the text is made.
        if (!std::isfinite(v))
            out_of_range();
        // Fifteen significant digits drop the binary noise: a stored 0.30000000000000004 is read
        // as 0.3. The format may produce an exponent, which parse_decimal accepts.
        text = QString::number(v, 'g', 15);
    } else {
        text = field->asString();
    }
    if (text.trimmed().isEmpty())
        return rv::Decimal(0, 0);
    // Text that is neither blank nor a number raises an error naming the field, so a mistyped
    // amount is not taken for zero.
    rv::Decimal d;
    if (!parse_decimal(text, d))
        throw rv::DataError(QStringLiteral("字段“%1”的值不是有效的数字:%2").arg(field->displayLabel(), text.trimmed()));
    return d;
}

Tcurrency field_currency(const rv::Field* field)
{
    return currency_of(field_decimal(field));
}

// Stores the amount as a decimal of scale 4, without changing the dataset's state; put is the
// variant that opens the row for editing first.
void set_field_currency(rv::Field* field, Tcurrency value)
{
    if (field)
        field->setValue(QVariant::fromValue(rv::Decimal(value, 4)));
}

QString currency_text(Tcurrency value)
{
    return rv::Decimal(value, 4).toString();
}

rv::Decimal decimal_product(const rv::Decimal& a, const rv::Decimal& b, int digits)
{
    // The product has sa + sb decimals and is rounded to digits, halves away from zero: 1.5 times
    // 0.25 is 375 at scale 3, and with two digits becomes 0.38. When it must be widened instead,
    // the product is checked before the multiplication as well, because 126 bits times a power of
    // ten could overflow even 128.
    digits = qBound(0, digits, 18);
    const int sa = qBound(0, a.scale, 18), sb = qBound(0, b.scale, 18);
    // Each factor is below 2^63: the product fits 128 bits.
    const i128 product = i128(a.value) * i128(b.value);
    const int scale = sa + sb;
    if (scale >= digits)
        return rv::Decimal(checked(div_round(product, pow10(scale - digits), false)), digits);
    // Widening only grows the value: what is out of range now stays so.
    return rv::Decimal(checked(i128(checked(product)) * pow10(digits - scale)), digits);
}

rv::Decimal decimal_sum(const rv::Decimal& a, const rv::Decimal& b)
{
    const int sa = qBound(0, a.scale, 18), sb = qBound(0, b.scale, 18);
    // Both values are brought to the larger scale, so nothing is rounded: 1.5 + 0.25 is 150 + 25
    // at scale 2. Each widened term stays below 2^63 * 10^18, which leaves room in 128 bits for
    // the sum.
    const int scale = qMax(sa, sb);
    const i128 v = i128(a.value) * pow10(scale - sa) + i128(b.value) * pow10(scale - sb);
    return rv::Decimal(checked(v), scale);
}

// --- the form's amounts ---------------------------------------------------------------------

namespace {

// The number 1 in ten-thousandths, used for an exchange rate that changes nothing.
constexpr Tcurrency one = 10000;

rv::Field* role_field(const TF_dbchild* form, const char* role)
{
    // Null both when the form has no record for the role and when the record has no field bound;
    // callers treat the two alike.
    TField_property_rec* rec = form->bill_role(QString::fromLatin1(role));
    return rec ? rec->tfield : nullptr;
}

QString role_text(const TF_dbchild* form, const char* role)
{
    rv::Field* f = role_field(form, role);
    return f ? f->asString() : QString();
}

QString rec_text(const TField_property_rec* rec)
{
    return rec && rec->tfield ? rec->tfield->asString() : QString();
}

void put(rv::Field* field, Tcurrency value)
{
    if (!field)
        return;
    // The row is opened only when it is not already in Edit or Insert, so a walk that has opened
    // it itself can go on writing several fields before one post.
    rv::Dataset* ds = field->dataset();
    if (ds && ds->state() != rv::DatasetState::Edit && ds->state() != rv::DatasetState::Insert)
        ds->edit();
    set_field_currency(field, value);
}

// The bill's currency decides its digits; without a currency field the
// local ones count.
int bill_digits(const TF_dbchild* form)
{
    rv::Field* cur = role_field(form, "cur_no");
    return cur ? get_money_digit(cur->asString()) : money_digits;
}

int bill_price_digits(const TF_dbchild* form)
{
    // Prices have their own number of digits per currency, separate from the money's;
    // get_price_ext uses it for the proposed price.
    rv::Field* cur = role_field(form, "cur_no");
    return cur ? get_price_digit(cur->asString()) : price_digits;
}

// The master's exchange rate; 0 or no field counts as 1.
Tcurrency master_rate(const TF_dbchild* form)
{
    const Tcurrency r = field_currency(role_field(form, "cur_rate"));
    return r == 0 ? one : r;
}

// The row's own rate when it is above 0, else the master's.
Tcurrency effective_rate(const TF_dbchild* form, Tcurrency master)
{
    const Tcurrency r = field_currency(role_field(form, "cur_rate_d"));
    return r > 0 ? r : master;
}

QString tax_type_of(const TF_dbchild* form)
{
    return role_text(form, "tax_type").trimmed();
}

// An accounting form whose bill type does not derive money from quantity
// and price keeps the money as typed.
bool money_kept(const TF_dbchild* form)
{
    // Without a known bill type the money is derived as usual; only an accounting form with a type
    // other than "P" keeps it.
    return form->is_act_form && form->cur_bill_type
           && form->cur_bill_type->can_edit_price.trimmed().toUpper() != QLatin1String("P");
}

// Local tax and local untaxed amount of a row's untaxed amount and tax.
void write_local_amounts(const TF_dbchild* form, Tcurrency untaxed, Tcurrency tax, Tcurrency rate)
{
    // Local amounts are rounded to the local currency's digits, not to those of the bill's
    // currency. With a rate of exactly 1 they are copied and not rounded again.
    const int digits = money_digits;
    const Tcurrency money = checked(i128(untaxed) + tax);
    const Tcurrency local_money = rate != one ? currency_round(digits, currency_times(rv::Decimal(money, 4), rate))
                                              : money;
    rv::Field* ctax = role_field(form, "ctax");
    if (!ctax)
        return;
    // The total and the tax are converted, the untaxed part is the difference. With untaxed 0.33,
    // tax 0.02 and rate 7.1, the total 2.485 gives 2.49 and the tax 0.142 gives 0.14, leaving
    // 2.35; converting 0.33 by itself would give 2.34 and miss the total by 0.01.
    put(ctax, rate != one ? currency_round(digits, currency_times(rv::Decimal(tax, 4), rate)) : tax);
    // The untaxed part is what remains of the local money beside the tax as
    // the field holds it, so the two always add up.
    if (rv::Field* cmoney = role_field(form, "cmoney"))
        put(cmoney, checked(i128(local_money) - field_currency(ctax)));
}

// A value read back from its field when bound (the field may keep fewer
// decimals than were computed).
Tcurrency written(rv::Field* field, Tcurrency computed)
{
    return field ? field_currency(field) : computed;
}

// Money split into untaxed amount and tax, written into the row; the local
// amounts follow with the rate.
void split_money(TF_dbchild* form, Tcurrency money, int digits, const QString& tax_type, const QString& tax_rate,
                 Tcurrency rate)
{
    Tcurrency untaxed = 0, tax = 0;
    tax_calc(tax_type, tax_rate, money, untaxed, tax, digits, true);
    rv::Field* f_money = role_field(form, "money");
    rv::Field* f_untaxed = role_field(form, "omoney");
    rv::Field* f_tax = role_field(form, "otax");
    put(f_money, money);
    put(f_untaxed, untaxed);
    put(f_tax, tax);
    // Must come after the three writes, since the local amounts start from what the fields now
    // hold.
    write_local_amounts(form, written(f_untaxed, untaxed), written(f_tax, tax), rate);
}

// Holds a field in the busy-field guard for the length of a handler.
struct Busy {
    TF_dbchild* form;
    rv::Field* field;
    bool admitted;
    // admitted is false when the field is already marked, as when a handler's own write brings it
    // back to the same field. Handlers then return at once, which ends the recursion.
    Busy(TF_dbchild* f, rv::Field* fld) : form(f), field(fld), admitted(f->mark_field_busy(fld, true)) {}
    ~Busy()
    {
        // Only the guard that set the mark clears it; otherwise a refused inner guard would free
        // the field while the outer handler is still at work.
        if (admitted)
            form->mark_field_busy(field, false);
    }
    // A copy would clear the mark a second time, possibly while another handler holds it.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

void set_panel5(const QString& text)
{
    if (F_main && F_main->sttb_m)
        if (QLabel* p = F_main->sttb_m->panel(5))
            p->setText(text);
}

} // namespace

// The changed field's record, whose dependents follow it.
static TField_property_rec* record_of(TF_dbchild* form, rv::Field& field)
{
    // Goes from the field's dataset to its table and from there by name to the record, because a
    // field name alone could occur in several tables. Null when either step finds nothing, and
    // then no dependents are recalculated.
    if (Ttable_property_rec* t = form->get_table_property_by_dataset(field.dataset()))
        if (TField_property_rec* rec = form->get_field_property(t->table_no, field.fieldName()))
            return rec;
    return nullptr;
}

static void recalc_dependents(TF_dbchild* form, rv::Field& field)
{
    if (TField_property_rec* rec = record_of(form, field))
        form->on_calculate_field_change(rec);
}

void TF_dbchild::on_qty_price_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    rv::Field* qty = role_field(this, "pay_qty");
    rv::Field* price = role_field(this, "price");
    rv::Field* money = role_field(this, "money");
    // With two digits, 3 times 0.3333 is 0.9999 and is stored as 1.00. The split into untaxed
    // amount and tax is not made here but in on_money_change.
    if (qty && price && money && !money_kept(this))
        put(money, currency_round(bill_digits(this), currency_times(field_decimal(qty), field_currency(price))));
    recalc_dependents(this, field);
}

void TF_dbchild::on_money_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    if (rv::Field* money = role_field(this, "money")) {
        // Money holds no more decimals than its currency has (a calculation
        // in two decimals gives a yen bill 39.98): split as it is stored, so
        // that untaxed amount and tax add up to it.
        const int digits = bill_digits(this);
        const Tcurrency stored = currency_round(digits, field_currency(money));
        if (stored != field_currency(money))
            put(money, stored);
        split_money(this, stored, digits, tax_type_of(this), role_text(this, "tax_rate"),
                    effective_rate(this, master_rate(this)));
    }
    // Dependents come after the split, so a calculation that uses the tax or the untaxed amount
    // sees the new values.
    recalc_dependents(this, field);
}

void TF_dbchild::on_tax_amount_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    rv::Field* f_untaxed = role_field(this, "omoney");
    const Tcurrency tax = field_currency(role_field(this, "otax"));
    // The money stays and the untaxed amount gives way: with money 106.00, a tax corrected to 6.01
    // leaves 99.99. The tax rate is not consulted, so the corrected tax is kept.
    const Tcurrency untaxed = checked(i128(field_currency(role_field(this, "money"))) - tax);
    put(f_untaxed, untaxed);
    write_local_amounts(this, written(f_untaxed, untaxed), tax, effective_rate(this, master_rate(this)));
    recalc_dependents(this, field);
}

void TF_dbchild::on_untaxed_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    const Tcurrency untaxed = field_currency(role_field(this, "omoney"));
    const Tcurrency tax = field_currency(role_field(this, "otax"));
    // Here the tax stays and the money follows: untaxed 100.00 with tax 6.00 makes 106.00.
    // Splitting that money again by the rate could alter the untaxed amount just entered.
    put(role_field(this, "money"), checked(i128(untaxed) + tax));
    write_local_amounts(this, untaxed, tax, effective_rate(this, master_rate(this)));
    recalc_dependents(this, field);
}

void TF_dbchild::on_row_rate_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    // A row's rate affects only the local amounts; those in the bill's currency are read and left
    // alone. Clearing the rate falls back to the master's.
    write_local_amounts(this, field_currency(role_field(this, "omoney")), field_currency(role_field(this, "otax")),
                        effective_rate(this, master_rate(this)));
}

void TF_dbchild::on_bill_factor_change(rv::Field& field)
{
    Busy busy(this, &field);
    if (!busy.admitted)
        return;
    // Dependents first, because calc_bill_all reads currency, rate and tax fields that a
    // calculation may just have changed.
    recalc_dependents(this, field);
    calc_bill_all();
}

void TF_dbchild::calc_bill_row(rv::Field* field)
{
    // field is the one whose change asks for a price; it is held busy during the query and need
    // not be the price itself.
    if (lookup_pending || !field || !role_field(this, "price") || price_prc.trimmed().isEmpty() || !price_switch)
        return;
    rv::Field* price = role_field(this, "price");
    // A locked price is left alone before anything is collected or asked.
    if (rv::yes_no(role_text(this, "lock_price")))
        return;
    // A price the user typed stays where the bill type lets him type it.
    if (cur_bill_type && field_currency(price) != 0
        && cur_bill_type->can_edit_price.trimmed().toUpper() == QLatin1String("Y"))
        return;
    Tprice_query q;
    q.obj_no = role_text(this, "sup_no").trimmed();
    q.obj_mat_no = role_text(this, "sup_mat_no").trimmed();
    q.part_no = role_text(this, "part_no").trimmed();
    q.opr_no = role_text(this, "opr_no").trimmed();
    q.mat_no = role_text(this, "mat_no");
    q.dw = role_text(this, "dw");
    q.cur_no = role_text(this, "cur_no");
    q.cur_rate = role_text(this, "cur_rate");
    q.qty = role_text(this, "pay_qty");
    q.date = role_text(this, "date");
    q.tax_type = role_text(this, "tax_type");
    q.tax_rate = role_text(this, "tax_rate");
    q.bill_type = rec_text(bill_type_field);
    q.bill_no = rec_text(bill_no_field);
    q.rec_id = rec_text(rec_id_bill_field);
    q.src_type = role_text(this, "bill_pur_type");
    q.src_no = role_text(this, "bill_pur_no");
    q.src_id = role_text(this, "bill_pur_id");
    q.tax_base = role_text(this, "tax_base");
    // The procedure is not called until these four values are filled; a half-entered row keeps its
    // price without a message.
    if (q.obj_no.isEmpty() || q.mat_no.trimmed().isEmpty() || q.dw.trimmed().isEmpty()
        || q.cur_no.trimmed().isEmpty())
        return;
    // Taken only after the early returns, and held while the prices are written, so a handler
    // started for the same field in the meantime is turned away.
    Busy busy(this, field);
    if (!busy.admitted)
        return;
    QString mat_price, opr_price, new_price;
    // A failed call leaves the row's prices as they are.
    if (!get_price_ext(price_prc.trimmed(), q, mat_price, opr_price, new_price))
        return;
    // Prices are written as text and not through put, which would carry them as amounts of four
    // decimals whatever the currency's price digits are.
    auto write_text = [](rv::Field* f, const QString& text) {
        if (!f)
            return;
        rv::Dataset* ds = f->dataset();
        if (ds && ds->state() != rv::DatasetState::Edit && ds->state() != rv::DatasetState::Insert)
            ds->edit();
        f->setAsString(text);
    };
    write_text(price, new_price);
    write_text(role_field(this, "opr_price"), opr_price);
    write_text(role_field(this, "mat_price"), mat_price);
    recalc_dependents(this, *field);
}

bool TF_dbchild::get_price_ext(const QString& prc_name, const Tprice_query& query, QString& mat_price,
                               QString& opr_price, QString& price)
{
    // Cleared before anything can fail, so that afterwards last_error holds the message of this
    // call alone.
    last_error.clear();
    if (!Dm_Data)
        return false;
    try {
        rvs::Tfun_rec* entry = prepare_prc(prc_name, prc_name);
        if (!entry)
            return false;
        // The list belongs to the shared Dm_Data->prc, which get_pay_con_date uses as well:
        // preparing, filling, running and reading back must not be interleaved with another
        // procedure.
        rv::db::Params& list = Dm_Data->prc.params();
        const QString ext = sys_param_value(QStringLiteral("@price_get_ext")).trimmed();
        // The general filling runs before the explicit values below, so that the row's own data
        // wins where both set the same parameter.
        if (ext == QLatin1String("Y") || rv::yes_no(sys_param_value(QStringLiteral("price_get_ext")))) {
            params_fill_sys(list);
            fill_params(list);
            params_from_aliases(list);
        }
        // The business partner and the source document are passed under both the sales and the
        // purchase names, so the call is the same for either kind of bill. A blank quantity goes
        // as 0 and a blank rate as 1, because the procedure is to get numbers.
        auto set = [&](const char* name, const QString& value) {
            list.setValue(QString::fromLatin1(name), value);
        };
        set("@bill_type", query.bill_type);
        set("@bill_no", query.bill_no);
        set("@rec_id", query.rec_id);
        set("@cop_bill_type", query.src_type);
        set("@pur_bill_type", query.src_type);
        set("@cop_bill_no", query.src_no);
        set("@pur_bill_no", query.src_no);
        set("@cop_rec_id", query.src_id);
        set("@pur_rec_id", query.src_id);
        set("@sup_no", query.obj_no);
        set("@cust_no", query.obj_no);
        set("@sup_mat_no", query.obj_mat_no);
        set("@cust_mat_no", query.obj_mat_no);
        set("@opr_no", query.opr_no);
        set("@part_no", query.part_no);
        set("@mat_no", query.mat_no);
        set("@date", query.date);
        set("@qty", query.qty.trimmed().isEmpty() ? QStringLiteral("0") : query.qty);
        set("@dw", query.dw);
        set("@cur_no", query.cur_no);
        set("@cur_rate", query.cur_rate.trimmed().isEmpty() ? QStringLiteral("1") : query.cur_rate);
        set("@tax_type", query.tax_type);
        set("@tax_rate", query.tax_rate);
        set("@tax_base", query.tax_base);
        set("@size", QString());
        set("@opr_price", QStringLiteral("0"));
        set("@mat_price", QStringLiteral("0"));
        // Checked before the run, since the code after it reads both parameters without testing
        // that they were found.
        for (const char* needed : {"@price", "@msg"})
            if (!list.find(QString::fromLatin1(needed)))
                throw rv::DataError(QStringLiteral("取价过程%1缺少参数%2").arg(prc_name, QString::fromLatin1(needed)));
        // Reset so that a procedure which leaves them alone does not hand back the values of the
        // row before.
        list.setValue(QStringLiteral("@price"), 0);
        list.setValue(QStringLiteral("@msg"), QString());
        run_prc(entry);
        // A message does not mean failure: it is shown and kept in last_error, the price is still
        // taken and the call returns true.
        last_error = list.find(QStringLiteral("@msg"))->asString();
        set_panel5(last_error);
        const int digits = bill_price_digits(this);
        const QString proposed =
            rv::script::dec_unscale(rv::script::dec_scale(list.find(QStringLiteral("@price"))->asString(), digits, true),
                                    digits);
        auto out = [&](const char* name) {
            const rv::db::Param* p = list.find(QString::fromLatin1(name));
            const QString v = p ? p->asString().trimmed() : QString();
            return v.isEmpty() ? QStringLiteral("0") : v;
        };
        const QString opr = out("@opr_price"), mat = out("@mat_price");
        // The results are handed over only once everything has been read, so an exception up to
        // here leaves the caller's texts as they were.
        price = proposed;
        opr_price = opr;
        mat_price = mat;
        return true;
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        return false;
    }
}

void TF_dbchild::calc_bill_all()
{
    if (lookup_pending || !is_price_form || edit_state == es_delete)
        return;
    rv::Dataset* ds = bill_row_dataset;
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    const int digits = bill_digits(this);
    const Tcurrency master = master_rate(this);
    // Tax type and rate of the bill, or of each row when the rows carry them.
    rv::Field* f_type = role_field(this, "tax_type");
    rv::Field* f_rate = role_field(this, "tax_rate");
    // A tax type or rate bound to the row dataset changes with each row and is read again inside
    // the loop; one bound elsewhere holds for the whole bill and is read once.
    const bool type_per_row = f_type && f_type->dataset() == ds;
    const bool rate_per_row = f_rate && f_rate->dataset() == ds;
    const QString bill_tax_type = tax_type_of(this);
    const QString bill_tax_rate = role_text(this, "tax_rate");
    rv::Field* price = role_field(this, "price");
    rv::Field* qty = role_field(this, "pay_qty");
    rv::Field* money = role_field(this, "money");

    // Position and read-only flag are noted before the walk changes them; controls are switched
    // off so the screen does not follow every row.
    const rv::Bookmark here = ds->bookmark();
    const bool was_read_only = ds->readOnly();
    ds->disableControls();
    ds->setReadOnly(false);
    struct Restore {
        rv::Dataset* ds;
        rv::Bookmark here;
        bool read_only;
        ~Restore()
        {
            // This also runs when a row throws: the unposted edit is dropped and the cursor goes
            // back before the controls are switched on. Exceptions are swallowed because one
            // leaving a destructor would end the program.
            try {
                if (ds->state() == rv::DatasetState::Edit)
                    ds->cancel();
                if (ds->bookmarkValid(here))
                    ds->gotoBookmark(here);
            } catch (...) {
            }
            ds->enableControls();
            ds->setReadOnly(read_only);
        }
    } restore{ds, here, was_read_only};

    QStringList messages;
    for (ds->first(); !ds->eof(); ds->next()) {
        ds->edit();
        const Tcurrency rate = effective_rate(this, master);
        if (price) {
            // calc_bill_row often returns before it reaches get_price_ext, and the previous row's
            // message would then be collected again for this one.
            last_error.clear();
            calc_bill_row(price);
            if (!last_error.isEmpty())
                messages << last_error;
        }
        Tcurrency m = 0;
        if (qty && price && !money_kept(this))
            m = currency_round(digits, currency_times(field_decimal(qty), field_currency(price)));
        else
            m = field_currency(money);
        {
            // The split is written here: the money's own handler would split
            // the money after tax once more.
            Busy busy_money(this, money);
            split_money(this, m, digits, type_per_row ? tax_type_of(this) : bill_tax_type,
                        rate_per_row ? role_text(this, "tax_rate") : bill_tax_rate, rate);
        }
        // The block above has ended the guard on the money, so if a calculation changes the money
        // now, its handler is admitted again.
        if (money)
            recalc_dependents(this, *money);
        // Recalculating may already have posted the row, so its state is tested first.
        if (ds->state() == rv::DatasetState::Edit)
            ds->post();
    }
    // Messages are gathered and shown once after the walk, so that a long bill does not stop at
    // each row.
    if (!messages.isEmpty())
        rv::msg::warning(messages.join(QStringLiteral("\n")));
}

bool TF_dbchild::check_bill_amount()
{
    // Every return gives true; a bill whose amounts do not agree is reported by an exception.
    if (!is_price_form || !bill_row_dataset || !bill_sum_dataset)
        return true;
    if (cur_table && cur_table->table_no == QLatin1String("01") && edit_state == es_delete)
        return true;
    rv::Dataset* rows = bill_row_dataset;
    rv::Field* f_money = role_field(this, "money");
    rv::Field* f_untaxed = role_field(this, "omoney");
    rv::Field* f_tax = role_field(this, "otax");
    rv::Field* f_local_untaxed = role_field(this, "cmoney");
    rv::Field* f_local_tax = role_field(this, "ctax");
    rv::Field* f_is_tax = role_field(this, "is_tax");
    // A role bound to another dataset, such as the master, has no value per row and would be
    // counted once for each row, so it is left out.
    auto row_field = [&](rv::Field* f) { return f && f->dataset() == rows ? f : nullptr; };
    struct Sum {
        const char* sum_role;
        rv::Field* row;
        i128 total = 0;
    };
    Sum extras[] = {
        {"sum_qty", row_field(role_field(this, "pay_qty"))}, {"sum_wht", row_field(role_field(this, "wht"))},
        {"sum_oth1", row_field(role_field(this, "oth1"))},   {"sum_oth2", row_field(role_field(this, "oth2"))},
        {"sum_oth3", row_field(role_field(this, "oth3"))},
    };
    // Totals run in 128 bits, so adding rows cannot overflow in practice; the range is checked
    // when they are compared with the fields.
    i128 money = 0, untaxed = 0, tax = 0, local_untaxed = 0, local_tax = 0;
    // Without rows the totals stay 0 and are still carried to the master, so removing the last row
    // clears its sums.
    if (rows->active() && !rows->isEmpty()) {
        const rv::Bookmark here = rows->bookmark();
        rows->disableControls();
        struct Restore {
            rv::Dataset* ds;
            rv::Bookmark here;
            ~Restore()
            {
                try {
                    if (ds->bookmarkValid(here))
                        ds->gotoBookmark(here);
                } catch (...) {
                }
                ds->enableControls();
            }
        } restore{rows, here};
        for (rows->first(); !rows->eof(); rows->next()) {
            // A row flagged as tax counts its untaxed amount as tax.
            const bool is_tax = row_field(f_is_tax) && rv::yes_no(f_is_tax->asString());
            // A flagged row with money 5.00, untaxed amount 5.00 and no tax adds 5.00 to money and
            // 5.00 to tax, so the comparison after the loop still holds.
            money += field_currency(row_field(f_money));
            (is_tax ? tax : untaxed) += field_currency(row_field(f_untaxed));
            tax += field_currency(row_field(f_tax));
            (is_tax ? local_tax : local_untaxed) += field_currency(row_field(f_local_untaxed));
            local_tax += field_currency(row_field(f_local_tax));
            for (Sum& s : extras)
                if (s.row)
                    s.total += field_currency(s.row);
        }
    }
    // An exact comparison without tolerance, which works because the amounts are whole
    // ten-thousandths. It must precede the switch to local amounts, where money is formed from the
    // other two and could not differ.
    if (money != untaxed + tax)
        throw rv::DataError(QStringLiteral("未税+税额与金额不一致!"));
    // A bill in local currency sums its local amounts.
    rv::Field* cur = role_field(this, "cur_no");
    if (cur && cur->dataset() == bill_sum_dataset && !local_cur_no.isEmpty()
        && cur->asString().trimmed().toLower() == local_cur_no.trimmed().toLower()) {
        untaxed = local_untaxed;
        tax = local_tax;
        money = untaxed + tax;
    }
    std::vector<std::pair<rv::Field*, i128>> targets;
    auto target = [&](const char* role, i128 value) {
        rv::Field* f = role_field(this, role);
        // Only sums that live in the master's dataset are written, since that is the one opened
        // and posted below.
        if (f && f->dataset() == bill_sum_dataset)
            targets.emplace_back(f, value);
    };
    target("sum_omoney", untaxed);
    target("sum_cmoney", local_untaxed);
    target("sum_otax", tax);
    target("sum_ctax", local_tax);
    for (const Sum& s : extras)
        if (s.row)
            target(s.sum_role, s.total);
    target("sum_money", money);
    rv::Dataset* sums = bill_sum_dataset;
    if (targets.empty() || !sums->active() || sums->isEmpty())
        return true;
    // Written only when a sum changed, so an unchanged bill is not touched.
    bool changed = false;
    // A null sum reads as 0, so null is tested separately to have a zero total stored. A total
    // beyond the range throws here, before the master is opened.
    for (const auto& [f, v] : targets)
        if (f->isNull() || field_currency(f) != checked(v))
            changed = true;
    if (!changed)
        return true;
    const bool was_read_only = sums->readOnly();
    const bool was_internal = internal_edit;
    // Marks the write as the program's own; the earlier value is put back afterwards rather than
    // false, in case the flag was already set.
    internal_edit = true;
    sums->setReadOnly(false);
    try {
        if (sums->state() != rv::DatasetState::Edit && sums->state() != rv::DatasetState::Insert)
            sums->edit();
        for (const auto& [f, v] : targets)
            set_field_currency(f, checked(v));
        sums->post();
    } catch (...) {
        // Only an open edit is cancelled; a master still in Insert stays in that state. The flags
        // are restored before the exception goes on to the caller.
        if (sums->state() == rv::DatasetState::Edit)
            sums->cancel();
        sums->setReadOnly(was_read_only);
        internal_edit = was_internal;
        throw;
    }
    sums->setReadOnly(was_read_only);
    internal_edit = was_internal;
    return true;
}

void TF_dbchild::activate_form()
{
    TF_child::activate_form();
    set_check_button();
    // The page becoming active is the form's activation: the status line
    // shows this form's record count.
    FormActivate();
    // Off until a setting says otherwise, so a form without a program or of another group never
    // queries prices: calc_bill_row returns at once.
    price_switch = false;
    if (!program)
        return;
    const QString group = program->group_no.trimmed();
    QString name;
    if (group == QLatin1String("07"))
        name = QStringLiteral("#cop_get_price");
    else if (group == QLatin1String("08"))
        name = QStringLiteral("#pur_get_price");
    else if (group == QLatin1String("11"))
        name = QStringLiteral("#moc_get_price");
    if (name.isEmpty())
        return;
    bool found = false;
    QString value;
    get_var_value(name, found, value);
    // Only an existing variable with the value "Y" turns the query on, and the setting is read
    // anew at each activation.
    price_switch = found && value.trimmed() == QLatin1String("Y");
}

void TF_dbchild::get_pay_con_date(const QString& obj_no, const QString& con_type, const QString& con_no,
                                  const QString& acr_date, QString& pre_rec_date, QString& pre_cash_date,
                                  QString& reb_rec_date, QString& reb_cash_date, QString& rebate)
{
    // Without a contract number or a start date nothing is asked, and the caller's five texts stay
    // as they are.
    if (con_no.trimmed().isEmpty() || acr_date.trimmed().isEmpty() || !Dm_Data)
        return;
    try {
        rvs::Tfun_rec* entry = prepare_prc(QStringLiteral("prc_get_pay_con_date"), QStringLiteral("prc_get_pay_con_date"));
        if (!entry)
            return;
        rv::db::Params& list = Dm_Data->prc.params();
        auto set = [&](const char* name, const QString& value) { list.setValue(QString::fromLatin1(name), value); };
        set("@obj_no", obj_no);
        set("@con_type", con_type);
        set("@con_no", con_no);
        set("@acr_date", acr_date);
        set("@PRE_REC_DATE", pre_rec_date);
        set("@PRE_CASH_DATE", pre_cash_date);
        set("@REB_REC_DATE", reb_rec_date);
        set("@REB_CASH_DATE", reb_cash_date);
        // The four dates go in with their current values and come back, while the rebate is output
        // only: it is cleared so that an earlier run's value cannot be read back.
        if (rv::db::Param* p = list.find(QStringLiteral("@REBATE")))
            p->clear();
        run_prc(entry);
        // A parameter the list does not have leaves the caller's text unchanged. Nothing is read
        // before the run has succeeded, so after an error the texts keep their old values.
        auto get = [&](const char* name, QString& out) {
            if (const rv::db::Param* p = list.find(QString::fromLatin1(name)))
                out = p->asString();
        };
        get("@PRE_REC_DATE", pre_rec_date);
        get("@PRE_CASH_DATE", pre_cash_date);
        get("@REB_REC_DATE", reb_rec_date);
        get("@REB_CASH_DATE", reb_cash_date);
        get("@REBATE", rebate);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}
