// Ordered-dither binarization: each pixel's dot rates (from the colour's SML
// table at the pixel's ink level) against a tiled threshold matrix, packed
// into 1-bit or 2-bit output bytes, first pixel in the most significant bits.
// Eight kernels, one template: 8-bit or 16-bit ink levels, 1-bit or 2-bit
// output, and the XMTP members that look up every pixel.
#pragma once
#include <cstdint>

#include "halftone/engine/DthData.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

inline constexpr uint32_t kBzdThreshAddition = 8192;
inline constexpr int32_t kBzdUpdatePixel = 4;

using DitherKernel = void (*)(uint8_t* out, uint32_t reserved, const void* inkLine, const void* intentLine,
                              const uint32_t* const* rates, const DthMatrix* matrix, const DthOffset* offset,
                              int32_t x0, uint32_t n, uint32_t y);

// One template for all eight members; In is uint8_t or uint16_t.
template <class In, int Bits, bool Xmtp>
void Bzd_DitherKernel(uint8_t* out, uint32_t reserved, const void* inkLine, const void* intentLine,
                      const uint32_t* const* rates, const DthMatrix* matrix, const DthOffset* offset, int32_t x0,
                      uint32_t n, uint32_t y);

struct DitherFuncEntry {
  uint32_t bitPerColor;
  DitherKernel in8;
  DitherKernel in16;
};
inline constexpr int kDitherTableRows = 3;
extern const DitherFuncEntry DitherFuncTable[kDitherTableRows + 1];
extern const DitherFuncEntry XMTPDitherFuncTable[kDitherTableRows + 1];
const char* Bzd_GetKernelName(DitherKernel k);

struct BzdDither {
  uint32_t convertMode;
  uint32_t inkElementSize;
  DitherKernel kernel8;
  DitherKernel kernel16;
};

BzdDither* Bzd_CreateBinarizeDither(uint32_t convertMode, uint32_t inkElementSize, uint32_t bitPerColor,
                                    MgrMemMgr* mem);
// rates: the SmlColorData of dither-area slots 0 and 1.
uint32_t Bzd_BinarizeDither(const BzdDither* d, uint8_t* out, uint32_t reserved, const void* inkLine,
                            const void* intentLine, int32_t x0, uint32_t n, const DthMatrix* matrix,
                            const DthOffset* offset, const SmlColorData* const* rates, uint32_t y);
uint32_t Bzd_GetDthThreshAddition(const BzdDither* d);
uint32_t Bzd_GetDitherMode(const BzdDither* d);

// Partial bytes at both ends of a span: the pixels before the first keep the
// saved byte's bits, the pixels after the last are cleared.
void Brz_BinarizeFraction1Bit(uint8_t* line, const void* unused, uint8_t saved, int32_t first, int32_t count);
void Brz_BinarizeFraction2Bit(uint8_t* line, const void* unused, uint8_t saved, int32_t first, int32_t count);

}  // namespace zr::hte
