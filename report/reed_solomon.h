#pragma once
// Reed-Solomon error-correction codewords over GF(256) as QR Code uses them:
// primitive polynomial 0x11D, generator roots alpha^0, alpha^1, ...

#include <cstdint>
#include <vector>

namespace rv::report {

class TGenericGF {
public:
    // The field of QR Code.
    static const TGenericGF& qr_code_field_256();

    int exp(int a) const { return exp_[std::size_t(a)]; }
    // Logarithm of a non-zero element.
    int log(int a) const { return log_[std::size_t(a)]; }
    int multiply(int a, int b) const;
    int size() const { return size_; }
    int generator_base() const { return generator_base_; }

private:
    TGenericGF(int primitive, int size, int generator_base);
    int size_;
    int generator_base_;
    std::vector<int> exp_;
    std::vector<int> log_;
};

// A polynomial over the field, coefficients highest degree first, without
// leading zeros (except the zero polynomial itself).
class TGenericGFPoly {
public:
    TGenericGFPoly(const TGenericGF* field, std::vector<int> coefficients);

    int degree() const { return int(coefficients_.size()) - 1; }
    bool is_zero() const { return coefficients_[0] == 0; }
    int coefficient(int degree) const;
    const std::vector<int>& coefficients() const { return coefficients_; }

    TGenericGFPoly add_or_subtract(const TGenericGFPoly& other) const;
    TGenericGFPoly multiply(const TGenericGFPoly& other) const;
    TGenericGFPoly multiply_by_monomial(int degree, int coefficient) const;
    // Quotient and remainder.
    std::pair<TGenericGFPoly, TGenericGFPoly> divide(const TGenericGFPoly& other) const;

private:
    const TGenericGF* field_;
    std::vector<int> coefficients_;
};

class TReedSolomonEncoder {
public:
    explicit TReedSolomonEncoder(const TGenericGF& field);
    // The `ec_count` error-correction codewords of `data`.
    std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data, int ec_count);

private:
    const TGenericGFPoly& generator(int degree);
    const TGenericGF& field_;
    std::vector<TGenericGFPoly> generators_;
};

} // namespace rv::report
