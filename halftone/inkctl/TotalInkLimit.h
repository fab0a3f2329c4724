// Keeps the total amount of ink at one point within a limit. Each ink's 8-bit
// gradation stands, through its double-gamma table, for an amount on the
// 12-bit scale (4080 = one ink at full strength). When the duty-weighted sum of
// the amounts exceeds the limit, all amounts are scaled by one common factor
// and turned back into gradations.
#pragma once

#include <cstdint>
#include <vector>

#include "halftone/inkctl/DoubleGammaTable.h"

class CTotalInkLimit {
public:
    CTotalInkLimit() = default;
    ~CTotalInkLimit() = default;
    // Tables run to about 86 KB per ink: moved, never copied by accident.
    CTotalInkLimit(const CTotalInkLimit&) = delete;
    CTotalInkLimit& operator=(const CTotalInkLimit&) = delete;
    CTotalInkLimit(CTotalInkLimit&&) = default;
    CTotalInkLimit& operator=(CTotalInkLimit&&) = default;

    // limit in percent of one ink at full strength (negative: no limit);
    // dutyFactors in 1/1024 (1024 leaves an amount unchanged); the gamma pairs
    // give each ink's double-gamma curve. Null arrays, an ink count below 1 and
    // negative duty factors give ZR_INKCTL_ERR_PARAMETER, an allocation failure
    // ZR_INKCTL_ERR_MEMORY, a refused curve its table's code; on any failure
    // the object keeps its previous state whole.
    int Initialize(int limit, const int* dutyFactors, const int* gammaFirst,
                   const int* gammaSecond, int inkCount);

    // Limits one pixel's ink values: out receives in, or the limited values.
    // *limited (when given) tells whether limiting took place. inkCodes is not
    // read; in and out may be the same array. Null in or out and a negative
    // ink count give ZR_INKCTL_ERR_PARAMETER. While a limit is in force, an
    // ink count above GetInkCount() or a value outside 0..255 is refused the
    // same way before anything is written or counted; without a limit the
    // values are copied as they are.
    int GetInkAmount(int inkCount, const unsigned char* inkCodes, const int* in, int* out,
                     int* limited);

    int GetTotalInkLimit() const { return m_limit; }
    void InitMaxDuty() { m_maxDuty = 0; }

    // Statistics: the largest weighted sum seen by GetInkAmount since
    // InitMaxDuty, and the largest sum of limited amounts produced so far.
    uint32_t GetMaxDutyValue() const { return m_maxDuty; }
    uint32_t GetMaxLimitedDutyValue() const { return m_maxLimitedDuty; }
#if ZR_HTQ3
    // Both maxima in percent of one ink at full strength (4080 = 100.0).
    void GetMaxDuty(double& before, double& after) const;
#endif
    int GetInkCount() const { return static_cast<int>(m_gammaTables.size()); }

private:
    int m_limit = -1;
    std::vector<CDoubleGammaTable> m_gammaTables;
    // 256 entries per ink, ink after ink: the amount of each gradation
    // weighted by the ink's duty factor.
    std::vector<uint32_t> m_weighted;
    uint32_t m_maxDuty = 0;
    uint32_t m_maxLimitedDuty = 0;
};
