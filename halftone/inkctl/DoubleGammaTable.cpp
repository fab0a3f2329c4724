/*
 * Samples one double-gamma curve into lookup tables for both directions and supplies the abort
 * that the accessors' check calls. Initialize sets up the curve first, then fills the tables from
 * it, and raises the enable flag that the accessors test only at the end.
 */
#include "halftone/inkctl/DoubleGammaTable.h"

#include <cstdio>
#include <cstdlib>

#include "halftone/inkctl/InkCtlResult.h"

void ZrInkCtlAssertFailed(const char* expression, const char* function, const char* source,
                          int line)
{
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expression,
                 function, source, line);
    std::abort();
}

namespace {

// Truncates toward zero into 0..bound; values above the bound give the bound.
uint32_t TruncInto(double value, uint32_t bound)
{
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(value > 0.0)) {  // negative values and NaN cannot arise from a usable curve
        return 0;
    }
    if (value > bound) {
        return bound;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

int CDoubleGammaTable::Initialize(int a, int b, int maximum)
{
    if (a < 0 || b < 0) {
        return ZR_INKCTL_ERR_PARAMETER;
    }
    m_curve.Initialize(a, b, 4.0, -5.0, 2.0);

    const uint32_t steps = (maximum == 255) ? 1 : 16;
    const uint32_t top = 255 * steps;
    const double stepsD = steps;

    for (uint32_t g = 0; g < kGradations; ++g) {
        // Adding 0.5 before truncation rounds to nearest: a curve value of 10.3 on the 12-bit
        // scale gives 164.8 + 0.5, stored as 165.
        m_amounts[g] = TruncInto(m_curve.DblGamma(g) * stepsD + 0.5, top);
    }
    for (uint32_t j = 0; j <= top; ++j) {
        m_gradations[j] = TruncInto(m_curve.InvDblGammaY(j / stepsD) + 0.5, 255);
    }
    // Wipes entries left from an earlier 12-bit setup; on the 12-bit scale the loop does not run.
    for (uint32_t j = top + 1; j <= kMaxAmount12; ++j) {
        m_gradations[j] = 0;  // unused on the 8-bit scale
    }
#if !ZR_HTQ3
    for (uint32_t g = 0; g < kGradations; ++g) {
        const double fine = m_curve.DblGamma(g) * 256.0;
        m_fineAmounts[g] = fine > 65535.0 ? 65535.0 : fine;
    }
    for (uint32_t j = 0; j < kFineAmounts; ++j) {
        m_fineGradations[j] =
            static_cast<uint8_t>(TruncInto(m_curve.InvDblGammaI(j / 256.0) + 0.5, 255));
    }
#endif
    // Amount2Grad clamps to this, so it has to match the scale just built.
    m_topAmount = top;
    m_enable = 1;
    return ZR_INKCTL_OK;
}
