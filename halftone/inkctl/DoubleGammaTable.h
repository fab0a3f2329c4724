// Lookup tables of one double-gamma curve in both directions, so that per-pixel
// work is table reads: gradation to amount on an 8-bit scale (0..255) or a
// 12-bit scale (0..4080, sixteen steps per gradation), amount back to
// gradation, and (current generation) a fine pair on a 1/256 scale.
#pragma once

#include <cstdint>

#include "halftone/inkctl/EncodeDecode.h"
#include "halftone/inkctl/InkCtlGeneration.h"

// Stops on an accessor used before Initialize: that is a programming error of
// the caller, never a matter of input data. The check is one predictable branch
// and stays in every build.
[[noreturn]] void ZrInkCtlAssertFailed(const char* expression, const char* function,
                                       const char* source, int line);

#define ZR_DOUBLE_GAMMA_ASSERT(expr)                                                 \
    ((expr) ? (void)0                                                                \
            : ZrInkCtlAssertFailed(#expr, __func__,                                  \
                                   InkCtlGeneration::kAssertSource, __LINE__))

class CDoubleGammaTable {
public:
    static constexpr unsigned int kGradations = 256;
    static constexpr unsigned int kMaxAmount12 = 4080;  // 255 * 16
    static constexpr unsigned int kFineAmounts = 65536;

    CDoubleGammaTable() = default;
    ~CDoubleGammaTable() { m_enable = 0; }
    CDoubleGammaTable(const CDoubleGammaTable&) = default;
    CDoubleGammaTable& operator=(const CDoubleGammaTable&) = default;

    // maximum 255 selects the 8-bit scale, any other value the 12-bit scale.
    // Negative curve parameters make no curve (the curve would fall or divide
    // by zero) and are refused with ZR_INKCTL_ERR_PARAMETER, leaving the tables
    // as they were; otherwise every table is built and 0 is returned.
    int Initialize(int a, int b, int maximum);

    bool IsEnabled() const { return m_enable != 0; }

    unsigned int Grad2Amount32(unsigned char gradation) const
    {
        ZR_DOUBLE_GAMMA_ASSERT(m_enable);
        return m_amounts[gradation];
    }

    // Amounts above the table's scale read the top entry.
    unsigned int Amount2Grad(unsigned int amount) const
    {
        ZR_DOUBLE_GAMMA_ASSERT(m_enable);
        return m_gradations[amount < m_topAmount ? amount : m_topAmount];
    }

#if ZR_HTQ3
    // The 8-bit accessors of the older generation, which its op step uses:
    // the low byte of the amount (on the 12-bit scale that is the amount
    // modulo 256, as that generation reads it), and the gradation of an
    // 8-bit amount.
    unsigned char Grad2Amount(unsigned char gradation) const
    {
        ZR_DOUBLE_GAMMA_ASSERT(m_enable);
        return static_cast<unsigned char>(m_amounts[gradation] & 0xFFu);
    }

    unsigned int Amount2Grad(unsigned char amount) const
    {
        return Amount2Grad(static_cast<unsigned int>(amount));
    }
#else
    double Grad2Amount2(unsigned char gradation) const
    {
        ZR_DOUBLE_GAMMA_ASSERT(m_enable);
        return m_fineAmounts[gradation];
    }

    // Amounts above 65535 read entry 65535.
    unsigned char Amount2Grad2(unsigned int amount) const
    {
        ZR_DOUBLE_GAMMA_ASSERT(m_enable);
        return m_fineGradations[amount < kFineAmounts - 1 ? amount : kFineAmounts - 1];
    }
#endif

private:
    uint32_t m_enable = 0;
    uint32_t m_amounts[kGradations] = {};
    // Only the first 256 entries are used on the 8-bit scale.
    uint32_t m_gradations[kMaxAmount12 + 1] = {};
#if !ZR_HTQ3
    double m_fineAmounts[kGradations] = {};
    uint8_t m_fineGradations[kFineAmounts] = {};
#endif
    CEncodeDecode m_curve;
    // Highest amount of the current scale: 255 or 4080 (0 before Initialize).
    uint32_t m_topAmount = 0;
};
