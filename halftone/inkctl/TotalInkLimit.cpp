#include "halftone/inkctl/TotalInkLimit.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "halftone/inkctl/InkCtlGeneration.h"
#include "halftone/inkctl/InkCtlResult.h"

namespace {

constexpr uint64_t kFullStrength = CDoubleGammaTable::kMaxAmount12;

// Weighted amount (amount * duty / 1024). Computed wide and held at the top of
// the 32-bit range, so that a very large duty factor limits harder instead of
// wrapping round to a small weight.
uint32_t WeightedAmount(uint32_t amount, int duty)
{
    const uint64_t v = (static_cast<uint64_t>(amount) * static_cast<uint64_t>(duty)) >> 10;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The limit on the 12-bit scale. The older generation holds it as a signed
// 32-bit value; a limit whose product does not fit is held at the largest
// such value rather than wrapped round to a negative bound, which would
// limit every point to nothing.
uint64_t LimitOnFullScale(int limit)
{
    const uint64_t l = static_cast<uint64_t>(limit) * kFullStrength / 100;
    if (InkCtlGeneration::kSignedLimit && static_cast<uint64_t>(limit) * kFullStrength > INT32_MAX) {
        return INT32_MAX / 100;
    }
    return l;
}

// Callers may limit in place (in == out).
void CopyValues(const int* in, int* out, int n)
{
    if (in != out) {
        std::copy(in, in + n, out);
    }
}

}  // namespace

int CTotalInkLimit::Initialize(int limit, const int* dutyFactors, const int* gammaFirst,
                               const int* gammaSecond, int inkCount)
{
    if (dutyFactors == nullptr || gammaFirst == nullptr || gammaSecond == nullptr ||
        inkCount <= 0) {
        return ZR_INKCTL_ERR_PARAMETER;
    }
    const size_t n = static_cast<size_t>(inkCount);
    for (size_t i = 0; i < n; ++i) {
        if (dutyFactors[i] < 0) {
            return ZR_INKCTL_ERR_PARAMETER;
        }
    }

    // Build aside and take over only a complete set, so that a failure never
    // leaves tables of one ink count beside weights of another.
    std::vector<CDoubleGammaTable> tables;
    std::vector<uint32_t> weighted;
    try {
        tables.resize(n);
        weighted.resize(n * CDoubleGammaTable::kGradations);
    } catch (const std::bad_alloc&) {
        return ZR_INKCTL_ERR_MEMORY;
    } catch (const std::length_error&) {
        return ZR_INKCTL_ERR_MEMORY;
    }

    for (size_t i = 0; i < n; ++i) {
        const int rc = tables[i].Initialize(gammaFirst[i], gammaSecond[i],
                                            CDoubleGammaTable::kMaxAmount12);
        if (rc != ZR_INKCTL_OK) {
            return rc;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t* row = &weighted[i * CDoubleGammaTable::kGradations];
        for (uint32_t g = 0; g < CDoubleGammaTable::kGradations; ++g) {
            row[g] = WeightedAmount(tables[i].Grad2Amount32(static_cast<unsigned char>(g)),
                                    dutyFactors[i]);
        }
    }

    m_gammaTables = std::move(tables);
    m_weighted = std::move(weighted);
    m_limit = limit;
    return ZR_INKCTL_OK;
}

int CTotalInkLimit::GetInkAmount(int inkCount, const unsigned char* /*inkCodes*/, const int* in,
                                 int* out, int* limited)
{
    if (in == nullptr || out == nullptr) {
        return ZR_INKCTL_ERR_PARAMETER;
    }
    if (limited != nullptr) {
        *limited = 0;
    }
    if (inkCount < 0) {
        return ZR_INKCTL_ERR_PARAMETER;
    }
    if (m_limit < 0) {
        CopyValues(in, out, inkCount);
        return ZR_INKCTL_OK;
    }
    if (static_cast<size_t>(inkCount) > m_gammaTables.size()) {
        return ZR_INKCTL_ERR_PARAMETER;
    }

    const uint64_t l = LimitOnFullScale(m_limit);

    // Sum and check in one pass; nothing is written or counted before every
    // value has been found to be a gradation.
    uint64_t s = 0;
    const uint32_t* row = m_weighted.data();
    for (int i = 0; i < inkCount; ++i, row += CDoubleGammaTable::kGradations) {
        const unsigned int g = static_cast<unsigned int>(in[i]);
        if (g > 255) {
            return ZR_INKCTL_ERR_PARAMETER;
        }
        s += row[g];
    }
    const uint32_t s32 = s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
    if (s32 > m_maxDuty) {
        m_maxDuty = s32;
    }

    if (l >= s) {
        CopyValues(in, out, inkCount);
        return ZR_INKCTL_OK;
    }

    // s > l >= 0 here, so the division is safe and scale < 10000.
    const uint64_t scale = l * 10000 / s;
    uint32_t limitedSum = 0;
    for (int i = 0; i < inkCount; ++i) {
        const CDoubleGammaTable& table = m_gammaTables[static_cast<size_t>(i)];
        const uint64_t amount = table.Grad2Amount32(static_cast<unsigned char>(in[i]));
        const uint32_t a = static_cast<uint32_t>(amount * scale / 10000);
        out[i] = static_cast<int>(table.Amount2Grad(a));
        limitedSum += a;
    }
    if (limitedSum > m_maxLimitedDuty) {
        m_maxLimitedDuty = limitedSum;
    }
    if (limited != nullptr) {
        *limited = 1;
    }
    return ZR_INKCTL_OK;
}

#if ZR_HTQ3
void CTotalInkLimit::GetMaxDuty(double& before, double& after) const
{
    before = static_cast<double>(m_maxDuty) * 100.0 / static_cast<double>(kFullStrength);
    after = static_cast<double>(m_maxLimitedDuty) * 100.0 / static_cast<double>(kFullStrength);
}
#endif
