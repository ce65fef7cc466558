#pragma once
// User-typed dates, the roundings of document amounts, tax split, and the
// rounding-rule list loaded at log-in.
//
// Money amounts are fixed-point values with four decimals: a Tcurrency holds
// the amount times 10000. Roundings are done on decimal digits, never through
// binary floating-point arithmetic, so 1.005 rounds to 1.01 as a user expects.

#include <QDateTime>
#include <QList>
#include <QString>

struct Tformat_settings;

namespace rv {
class Dataset;
}

using Tcurrency = qint64; // ten-thousandths

// Reads a date in year-month-day order with "-", "/" or "." between the
// numbers, optionally followed by a time of day ("hh:mm[:ss[.zzz]]"); one- or
// two-digit years are placed by the settings' two-digit-year window, and two
// numbers are month and day of the current year. With month_only the day 1 is
// appended first ("2020-05" gives 1 May 2020). An invalid QDateTime when the
// text is not a date.
QDateTime str_to_date(const QString& text, bool month_only, const Tformat_settings& settings);

// value rounded to digits decimals (digits <= 0: a whole number), halves away
// from zero, on the value's shortest decimal form.
double round_to(int digits, double value);
// n / 100 rounded to a whole number (halves away from zero), at most 5.
double round_div_100_max5(int n);

// Splits or adds tax. rate is a percentage as text (non-numeric: 0), kept to
// hundredths of a percent. With from_amount: type "1" (tax included) net =
// amount / (1 + rate), tax = amount - net; type "2" (tax added) tax = amount *
// rate, net = amount, amount = net + tax; other types tax = 0, net = amount.
// Without from_amount: types "1" and "2" tax = net * rate, amount = net + tax;
// others tax = 0, amount = net. Rounded results keep digits decimals.
// Raises std::runtime_error (Chinese text) for a rate of -100% with type "1"
// and when a result does not fit the currency range.
void tax_calc(const QString& tax_type, const QString& rate, Tcurrency& amount, Tcurrency& net,
              Tcurrency& tax, int digits, bool from_amount);

// One rounding rule of p_round_d.
struct Tround_rec {
    QString rk_no;
    QString rd_no;
    double beg_rang = 0;
    bool beg_open = false; // no lower bound
    double end_rang = 0;
    bool end_open = false; // no upper bound
    int num_digits = 0;
    int type = 0;
};

// The rounding rules of the session, owned by the list.
extern QList<Tround_rec*> round_rules;

// Appends a rule with those numbers, both bounds closed, to round_rules.
Tround_rec* round_rule_add(const QString& rk_no, const QString& rd_no);
// Appends one rule per row from the dataset's current row to its end (columns
// rk_no, rd_no, beg_rang, end_rang, num_digits, type; a blank bound is open).
void round_rules_load(rv::Dataset& dataset);
// Disposes every rule.
void round_rules_free();
