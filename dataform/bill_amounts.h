#pragma once
// The exact arithmetic of a bill's amounts. Amounts, prices, taxes and
// exchange rates are Tcurrency (four decimals); quantities, weights and the
// extension columns are read exactly as decimals. A product is formed
// exactly, brought to four decimals with halves to even, and rounded to a
// currency's digits with halves away from zero. Nothing passes through
// binary floating point, so 0.125 rounds to 0.13 and -0.125 to -0.13.

#include "core/dates.h"

#include "platform/value/value.h"

#include <QString>

namespace rv {
class Field;
}

// The value at `digits` decimals, halves away from zero (round_to on the
// exact value). Four or more digits leave it as it is; below zero count as 0.
Tcurrency currency_round(int digits, Tcurrency value);

// An exact decimal at four decimals, halves to even. Raises (Chinese text)
// beyond the currency's range.
Tcurrency currency_of(const rv::Decimal& value);

// a × b, exact, then at four decimals with halves to even.
Tcurrency currency_times(const rv::Decimal& a, Tcurrency b);

// The field's value as an exact decimal: a null field or blank text is 0,
// a floating-point column is read from the digits it shows; text that is no
// number raises (Chinese text naming the field).
rv::Decimal field_decimal(const rv::Field* field);
Tcurrency field_currency(const rv::Field* field);

// Writes an amount into a field, which keeps its own decimals.
void set_field_currency(rv::Field* field, Tcurrency value);

// "117.0000": the amount with its four decimals.
QString currency_text(Tcurrency value);

// a × b, exact, at `digits` decimals with halves away from zero (round_to on
// the exact product). Raises (Chinese text) beyond the 64-bit range.
rv::Decimal decimal_product(const rv::Decimal& a, const rv::Decimal& b, int digits);

// a + b, exact, at the larger of the two scales. Raises beyond the range.
rv::Decimal decimal_sum(const rv::Decimal& a, const rv::Decimal& b);
