/*
 * Computes Reed-Solomon check codewords by polynomial division over a finite field. TGenericGF
 * supplies the arithmetic through power and logarithm tables, TGenericGFPoly builds polynomial
 * operations on it, and TReedSolomonEncoder treats a data block as a polynomial and returns its
 * remainder after division by a generator polynomial. Polynomials and the encoder refer to the
 * field without owning it, so the field has to outlive them.
 */
#include "report/reed_solomon.h"

#include <stdexcept>

namespace rv::report {

TGenericGF::TGenericGF(int primitive, int size, int generator_base)
    : size_(size), generator_base_(generator_base), exp_(std::size_t(size)), log_(std::size_t(size))
{
    int x = 1;
    for (int i = 0; i < size; ++i) {
        // x runs through the powers of 2 and is folded back when it reaches the field size: after
        // 128 the doubling gives 256, and 256 ^ 0x11D = 29.
        exp_[std::size_t(i)] = x;
        x <<= 1;
        if (x >= size)
            x = (x ^ primitive) & (size - 1);
    }
    // Stops one short: with size 256, exp_[255] is 1 again and would overwrite log_[1] = 0.
    // log_[0] has no meaning, so multiply rules out zero first.
    for (int i = 0; i < size - 1; ++i)
        log_[std::size_t(exp_[std::size_t(i)])] = i;
}

const TGenericGF& TGenericGF::qr_code_field_256()
{
    static const TGenericGF field(0x011D, 256, 0);
    return field;
}

int TGenericGF::multiply(int a, int b) const
{
    if (a == 0 || b == 0)
        return 0;
    return exp_[std::size_t((log_[std::size_t(a)] + log_[std::size_t(b)]) % (size_ - 1))];
}

TGenericGFPoly::TGenericGFPoly(const TGenericGF* field, std::vector<int> coefficients) : field_(field)
{
    if (coefficients.empty())
        throw std::invalid_argument("polynomial without coefficients");
    std::size_t first = 0;
    // Keeps at least one coefficient: {0, 0, 5} becomes {5} and {0, 0} becomes {0}. degree() and
    // is_zero() rely on this.
    while (first + 1 < coefficients.size() && coefficients[first] == 0)
        ++first;
    coefficients_.assign(coefficients.begin() + std::ptrdiff_t(first), coefficients.end());
}

int TGenericGFPoly::coefficient(int degree) const
{
    return coefficients_[coefficients_.size() - 1 - std::size_t(degree)];
}

TGenericGFPoly TGenericGFPoly::add_or_subtract(const TGenericGFPoly& other) const
{
    if (is_zero())
        return other;
    if (other.is_zero())
        return *this;
    const std::vector<int>* smaller = &coefficients_;
    const std::vector<int>* larger = &other.coefficients_;
    if (smaller->size() > larger->size())
        std::swap(smaller, larger);
    // Addition and subtraction are both XOR here. The lists are aligned at their low-degree end;
    // with equal lengths the leading terms may cancel, and the constructor then strips them.
    std::vector<int> sum(*larger);
    const std::size_t diff = larger->size() - smaller->size();
    for (std::size_t i = diff; i < larger->size(); ++i)
        sum[i] = (*smaller)[i - diff] ^ (*larger)[i];
    return TGenericGFPoly(field_, std::move(sum));
}

TGenericGFPoly TGenericGFPoly::multiply(const TGenericGFPoly& other) const
{
    if (is_zero() || other.is_zero())
        return TGenericGFPoly(field_, {0});
    const auto& a = coefficients_;
    const auto& b = other.coefficients_;
    std::vector<int> product(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            product[i + j] ^= field_->multiply(a[i], b[j]);
    return TGenericGFPoly(field_, std::move(product));
}

TGenericGFPoly TGenericGFPoly::multiply_by_monomial(int degree, int coefficient) const
{
    if (coefficient == 0)
        return TGenericGFPoly(field_, {0});
    // The zeros left at the end shift by x^degree: {1, 2} times 3x^2 is {3, 6, 0, 0}.
    std::vector<int> product(coefficients_.size() + std::size_t(degree), 0);
    for (std::size_t i = 0; i < coefficients_.size(); ++i)
        product[i] = field_->multiply(coefficients_[i], coefficient);
    return TGenericGFPoly(field_, std::move(product));
}

std::pair<TGenericGFPoly, TGenericGFPoly> TGenericGFPoly::divide(const TGenericGFPoly& other) const
{
    if (other.is_zero())
        throw std::invalid_argument("division by the zero polynomial");
    TGenericGFPoly quotient(field_, {0});
    TGenericGFPoly remainder = *this;
    // The divisor's leading coefficient is inverted once.
    const int inverse_lead = field_->exp(field_->size() - 1 - field_->log(other.coefficient(other.degree())));
    // Each round cancels the remainder's leading term. The zero test is needed for a constant
    // divisor: the zero polynomial also has degree 0, and the loop would never end.
    while (remainder.degree() >= other.degree() && !remainder.is_zero()) {
        const int degree_difference = remainder.degree() - other.degree();
        const int scale = field_->multiply(remainder.coefficient(remainder.degree()), inverse_lead);
        quotient = quotient.add_or_subtract(TGenericGFPoly(field_, {scale}).multiply_by_monomial(degree_difference, 1));
        remainder = remainder.add_or_subtract(other.multiply_by_monomial(degree_difference, scale));
    }
    return {quotient, remainder};
}

TReedSolomonEncoder::TReedSolomonEncoder(const TGenericGF& field) : field_(field)
{
    generators_.emplace_back(&field_, std::vector<int>{1});
}

// Extends the cache one degree at a time; g_2 comes out as {1, 3, 2}. The returned reference lasts
// until a later call makes the vector grow.
const TGenericGFPoly& TReedSolomonEncoder::generator(int degree)
{
    while (int(generators_.size()) <= degree) {
        const int d = int(generators_.size());
        // g_d(x) = g_{d-1}(x) * (x - alpha^(d-1+base)); minus is plus in GF(2^8).
        const TGenericGFPoly factor(&field_, {1, field_.exp(d - 1 + field_.generator_base())});
        generators_.push_back(generators_.back().multiply(factor));
    }
    return generators_[std::size_t(degree)];
}

std::vector<std::uint8_t> TReedSolomonEncoder::encode(const std::vector<std::uint8_t>& data, int ec_count)
{
    if (ec_count <= 0)
        return {};
    const TGenericGFPoly& gen = generator(ec_count);
    std::vector<int> coefficients(data.begin(), data.end());
    if (coefficients.empty())
        coefficients.push_back(0);
    // The shift makes room for the check codewords: data {1} with ec_count 2 becomes {1, 0, 0},
    // whose remainder by {1, 3, 2} is {3, 2}.
    const TGenericGFPoly info = TGenericGFPoly(&field_, std::move(coefficients)).multiply_by_monomial(ec_count, 1);
    const TGenericGFPoly remainder = info.divide(gen).second;
    // The remainder may have fewer terms than ec_count: leading zeros.
    std::vector<std::uint8_t> ec(std::size_t(ec_count), 0);
    const auto& rc = remainder.coefficients();
    if (!remainder.is_zero()) {
        // The remainder's degree is below ec_count, so the subtraction cannot wrap. A remainder
        // {5} for two codewords is written as 0, 5.
        const std::size_t pad = std::size_t(ec_count) - rc.size();
        for (std::size_t i = 0; i < rc.size(); ++i)
            ec[pad + i] = std::uint8_t(rc[i]);
    }
    return ec;
}

} // namespace rv::report
