/*
 * Adjusts lines of pixels around a colour conversion: swaps the bytes of samples, carries alpha
 * across and limits the ink of CMYK output. The functions share no state and take all they need
 * from their arguments. Alpha and ink values are read as native integers, so 16-bit lines in the
 * other byte order must be swapped before those steps.
 */
#include "cmm/match/LineServices.h"

#include <cstring>

namespace {

// Position of the alpha sample among a pixel's four.
uint32_t AlphaAt(uint32_t format) { return format <= 3 ? 0 : 3; }

}  // namespace

void CMN_ChangeEndian16(void* units, uint32_t count) {
  auto* b = static_cast<uint8_t*>(units);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t t = b[2 * i];
    b[2 * i] = b[2 * i + 1];
    b[2 * i + 1] = t;
  }
}

void CMN_ChangeEndian32(void* units, uint32_t count) {
  auto* b = static_cast<uint8_t*>(units);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* u = b + 4 * uint64_t{i};
    uint8_t t = u[0];
    u[0] = u[3];
    u[3] = t;
    t = u[1];
    u[1] = u[2];
    u[2] = t;
  }
}

// Writes only the alpha sample of each output pixel, leaving the colours alone; an input format
// without alpha gives 0.
int32_t CMM_CopyAlphaCannel(const MatchingBitmap* bm, const void* src, void* dst) {
  if (!IsAlphaRgbFormat(bm->outFormat)) return 0;
  const bool wideIn = bm->inBits > 8, wideOut = bm->outBits > 8;
  const uint32_t outAt = AlphaAt(bm->outFormat);
  const bool hasAlpha = IsAlphaRgbFormat(bm->inFormat);
  const uint32_t inAt = hasAlpha ? AlphaAt(bm->inFormat) : 0;
  for (uint64_t x = 0; x < bm->width; ++x) {
    uint32_t a = 0;
    if (hasAlpha) {
      const uint64_t i = 4 * x + inAt;
      a = wideIn ? static_cast<const uint16_t*>(src)[i] : static_cast<const uint8_t*>(src)[i];
      if (!wideIn && wideOut) a *= 257;
      // Rounding can reach 256, as 65535 gives (65535 + 128) >> 8 = 256, hence the cap at 255.
      if (wideIn && !wideOut) a = (a + 128) >> 8 > 255 ? 255 : (a + 128) >> 8;
    }
    const uint64_t o = 4 * x + outAt;
    if (wideOut) {
      static_cast<uint16_t*>(dst)[o] = static_cast<uint16_t>(a);
    } else {
      static_cast<uint8_t*>(dst)[o] = static_cast<uint8_t>(a);
    }
  }
  return 0;
}

// The first four limits are percentages for single inks, the fifth one for their sum; values above
// 100 and 400 are capped.
int32_t CMN_DutyControl(const uint32_t dutyLimit[5], const MatchingBitmap* bm, void* dst) {
  if (bm->outFormat != kFormatCMYK || (bm->outBits != 8 && bm->outBits != 16)) return 0;
  const uint64_t M = bm->outBits == 8 ? 255 : 65535;
  const uint64_t T = (dutyLimit[4] < 400 ? dutyLimit[4] : 400) * M;
  uint64_t L[4];
  for (int c = 0; c < 4; ++c) L[c] = (dutyLimit[c] < 100 ? dutyLimit[c] : 100) * M / 100;
  for (uint64_t x = 0; x < bm->width; ++x) {
    uint64_t v[4];
    for (int c = 0; c < 4; ++c) {
      v[c] = bm->outBits == 8 ? static_cast<uint8_t*>(dst)[4 * x + c] : static_cast<uint16_t*>(dst)[4 * x + c];
    }
    const uint64_t S = (v[0] + v[1] + v[2] + v[3]) * 100;
    for (int c = 0; c < 4; ++c) {
      // S is taken before any ink changes, so all four shrink by the same ratio. At 8 bits with a
      // total limit of 300, four inks of 255 give T = 76500 and S = 102000, so each becomes 191. S
      // is above T here and so never zero. The single-ink limit follows and can only lower the sum
      // further.
      if (S > T) v[c] = v[c] * T / S;
      if (v[c] > L[c]) v[c] = L[c];
      if (bm->outBits == 8) {
        static_cast<uint8_t*>(dst)[4 * x + c] = static_cast<uint8_t>(v[c]);
      } else {
        static_cast<uint16_t*>(dst)[4 * x + c] = static_cast<uint16_t>(v[c]);
      }
    }
  }
  return 0;
}
