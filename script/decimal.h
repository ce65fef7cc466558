#pragma once
// Exact decimal arithmetic of the script language's numeric type.
//
// Two layers, one set of results:
// - text routines (dec_add .. dec_unscale_float) take and return decimal texts
//   ("-12.5", "0.05", "7") and scaled digit strings ("1250" at scale 2);
// - Tdecimal holds a numeric value as a scaled integer (128 bits, falling back
//   to a digit string beyond that) so that the evaluator can skip parsing and
//   printing texts on every operation.
// Both layers answer exactly what the plain digit-by-digit algorithms in
// namespace dec_plain answer; those stay here as the fallback for values that
// do not fit 128 bits and as the reference the tests check the fast forms
// against.
//
// Input texts: blanks (and other control characters) around the text are
// ignored; an empty or blank text is zero; a leading "-" (or "+") is the sign;
// then digits with at most one "." ("3.", ".5" and "007" are fine). Anything
// else raises DecimalError naming the text (dec_conversion_message).
// Results are in normal form: no leading zeros, no trailing fraction zeros,
// no "." without fraction, "0.5" not ".5", and zero is always "0" (never "-0").
//
// Scales and decimal counts below zero are taken as 0; above dec_max_scale they
// raise DecimalError, so that a wild scale cannot exhaust memory.

#include "platform/sys/error.h"

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace rv::script {

// Raised by every routine here: conversion of a text that is not a number,
// division by zero ("传入的除法参数无效:" + dividend + "/" + divisor), scale out
// of range. message() is the text to show.
class DecimalError : public rv::Error {
public:
    explicit DecimalError(const QString& message);
};

// The most decimals a scale or a division may ask for.
inline constexpr int dec_max_scale = 4096;

// "无法把字符:" + text + "转换成数字": the text of the conversion error.
QString dec_conversion_message(const QString& text);

// ---- decimal texts -------------------------------------------------------

QString dec_add(const QString& a, const QString& b);        // a + b, exact
QString dec_sub(const QString& a, const QString& b);        // a - b, exact
QString dec_mul(const QString& a, const QString& b);        // a * b, exact
// a / b truncated toward zero to n decimals; zero divisor raises.
QString dec_div(const QString& a, const QString& b, int n);
// Scaled digit string of text at scale n: half away from zero with rounding,
// else truncated toward zero.
QString dec_scale(const QString& text, int n, bool rounding);
// Decimal text of a scaled digit string at scale n (exact).
QString dec_unscale(const QString& digits, int n);
// Scaled digit string at scale n of a double (its decimal text, rounded).
QString dec_scale_float(double x, int n);
// The double nearest to the value of a scaled digit string at scale n.
double dec_unscale_float(const QString& digits, int n);
// Sign of a - b: -1, 0 or 1 (what a comparison through exact subtraction gives).
int dec_compare(const QString& a, const QString& b);

// The float's decimal text: at most 15 significant digits, "." as the point,
// always plain notation (1E-5 is "0.00001", 1E20 is "1" and twenty zeros).
// Infinity and NaN raise the conversion error.
QString dec_float_text(long double x);

// ---- auxiliaries -----------------------------------------------------------

QString dec_normalize(const QString& text);           // normal form of a sign-less text
QString dec_mul_digit(const QString& digits, int d);  // digit string times one digit 0-9
int dec_exponent(const QString& text);                // fraction digits, or minus trailing zeros
QString dec_mantissa(const QString& text);            // digits without ".", leading and trailing zeros
QString str_before(const QString& text, const QString& sep); // "" when sep is absent
QString str_after(const QString& text, const QString& sep);  // "" when sep is absent

// ---- numeric values ------------------------------------------------------------

__extension__ typedef __int128 dec_int128;

// A numeric value: coefficient / 10^scale. The coefficient is the scaled digit
// string of the script value; it lives in 128 bits while it has at most 38
// digits, otherwise as text. Copyable, no shared state.
// A value record that keeps its own 128-bit coefficient moves in and out with
// from_coef/coef (and from_digits/digits for the text form), the scale being
// the record's scale.
class Tdecimal {
public:
    Tdecimal() = default; // 0 at scale 0

    // From the stored form: a scaled digit string and its scale (dec_unscale).
    static Tdecimal from_digits(const QString& digits, int scale);
    // From a decimal text, exactly; the scale is the text's count of decimals
    // in normal form ("12.50" has scale 1).
    static Tdecimal from_text(const QString& text);
    // From a decimal text at a given scale (dec_scale).
    static Tdecimal from_text(const QString& text, int scale, bool rounding);
    // A whole number at a scale: v * 10^scale as coefficient.
    static Tdecimal from_int(long long v, int scale = 0);
    // The float's decimal text of x, exactly (dec_float_text); for integral x
    // below 1E15 without formatting.
    static Tdecimal from_float(long double x);
    // dec_scale_float.
    static Tdecimal from_float(double x, int scale);
    // From a coefficient held as a 128-bit integer (any value but the lowest).
    static Tdecimal from_coef(dec_int128 coef, int scale);

    int scale() const { return m_scale; }
    bool is_zero() const;
    int sign() const; // -1, 0, 1
    bool is_big() const { return !m_big.empty(); } // held as text (beyond 38 digits)
    // The coefficient as a 128-bit integer; false (and coef untouched) when
    // the value is held as text.
    bool coef(dec_int128& coef) const;

    QString digits() const; // scaled digit string: the stored form
    QString text() const;   // decimal text in normal form (dec_unscale)
    double to_double() const;            // dec_unscale_float
    long double to_long_double() const;  // nearest 80-bit value of the decimal text

    // The value at another scale: half away from zero with rounding, else
    // truncated toward zero.
    Tdecimal rescaled(int scale, bool rounding = true) const;
    // The greatest whole number not above the value, at scale 0.
    Tdecimal floored() const;

    // Operators of the evaluator. The result is at `scale`:
    // add/sub/mul compute exactly and round half away from zero to `scale`
    // (dec_scale(dec_add(a, b), scale, true) and so on); div truncates toward
    // zero (dec_div(a, b, scale)) and raises DecimalError on a zero divisor.
    static Tdecimal add(const Tdecimal& a, const Tdecimal& b, int scale);
    static Tdecimal sub(const Tdecimal& a, const Tdecimal& b, int scale);
    static Tdecimal mul(const Tdecimal& a, const Tdecimal& b, int scale);
    static Tdecimal div(const Tdecimal& a, const Tdecimal& b, int scale);
    // Sign of a - b.
    static int compare(const Tdecimal& a, const Tdecimal& b);

    friend bool operator==(const Tdecimal& a, const Tdecimal& b) { return compare(a, b) == 0; }

private:
    dec_int128 m_coef = 0; // when m_big is empty
    std::string m_big;     // coefficient as "-?digits" beyond 38 digits
    int m_scale = 0;

    static Tdecimal from_plain_digits(const std::string& digits, int scale);
    std::string plain_digits() const;
    std::string plain_text() const;
};

// The plain digit-by-digit algorithms, one character at a time, on ASCII
// texts. Same contracts as the text routines above (same input rules, normal
// form, zero without sign); no 128-bit shortcut anywhere.
namespace dec_plain {
std::string add(const std::string& a, const std::string& b);
std::string sub(const std::string& a, const std::string& b);
std::string mul(const std::string& a, const std::string& b);
std::string div(const std::string& a, const std::string& b, int n);
std::string scale(const std::string& text, int n, bool rounding);
std::string unscale(const std::string& digits, int n);
int compare(const std::string& a, const std::string& b);
} // namespace dec_plain

// Count of operations that left the 128-bit form for the digit strings (for
// tests that must know the fast form was really used).
std::uint64_t dec_fallback_count();

} // namespace rv::script
