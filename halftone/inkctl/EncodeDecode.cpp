#include "halftone/inkctl/EncodeDecode.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "halftone/inkctl/InkCtlGeneration.h"

namespace {

// The older generation's curve value at gradation k for the inverse search:
// k * 255 / e[k] over the integer denominator
//   e[k] = trunc((trunc(((a - b) * (255 - k)^2 + 1) / 255) + 255 * b) / 100).
// Worked in 64 bits, which equals the 32-bit result wherever that one does
// not overflow (differences of the parameters up to 33025) instead of
// wrapping beyond. A zero denominator gives +infinity: that gradation is above
// every curve value.
double IntegerCurveValue(int64_t a, int64_t b, int k)
{
    const int64_t r = 255 - k;
    const int64_t e = ((a - b) * r * r + 1) / 255 + 255 * b;
    const int64_t denominator = e / 100;
    if (denominator == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(k) * 255.0 / static_cast<double>(denominator);
}

}  // namespace

void CEncodeDecode::Initialize(int a, int b, double c0, double c1, double c2)
{
    m_a = a;
    m_b = b;

    // One upward walk over the gradations: for each curve value i find the
    // first gradation k whose value reaches i and interpolate between k - 1
    // and k. On leaving the loop either k is 255 or f(k - 1) < i <= f(k), so
    // the divisor below is never zero.
    m_inverse[0] = 0.0;
    int k = 0;
    double fk = 0.0;
    double fprev = 0.0;
    for (int i = 1; i < kInverseSize; ++i) {
        while (k < 255 && i > fk) {
            fprev = fk;
            ++k;
            fk = InkCtlGeneration::kIntegerInverse ? IntegerCurveValue(a, b, k) : DblGamma(k);
        }
        if (k == 255) {
            m_inverse[i] = 255.0;
        } else if (std::isinf(fk)) {
            // The interpolation's limit as f(k) grows without bound.
            m_inverse[i] = k - 1;
        } else {
            m_inverse[i] = ((k - 1) * (fk - i) + k * (i - fprev)) / (fk - fprev);
        }
    }

    m_c0 = c0;
    m_c1 = c1;
    m_c2 = c2;
}

double CEncodeDecode::DblGamma(double x) const
{
    if (m_a == m_b) {
        return x;
    }
    const double r = 255.0 - x;
    return 6502500.0 * x / ((m_a - m_b) * r * r + 65025.0 * m_b + 1.0);
}

double CEncodeDecode::InvDblGammaY(double y) const
{
    if (!(y >= 0.0)) {  // also catches NaN
        y = 0.0;
    } else if (y > 255.0) {
        y = 255.0;
    }
    // Keep four decimals so that values just below a node do not drift.
    y = static_cast<int32_t>(y * 10000.0) / 10000.0;
    const int lo = static_cast<int>(y);
    const int hi = static_cast<int>(1.0 + y);  // at most 256
    const double r = (hi - y) * m_inverse[lo] + (y - lo) * m_inverse[hi];
    return std::trunc(r + 0.5);
}

double CEncodeDecode::InvDblGammaI(double x) const
{
    if (!(x >= 0.0)) {
        x = 0.0;
    }
    if (x >= kInverseSize - 1) {
        return m_inverse[kInverseSize - 1];
    }
    const int lo = static_cast<int>(x);
    const int hi = lo + 1;
    return (hi - x) * m_inverse[lo] + (x - lo) * m_inverse[hi];
}
