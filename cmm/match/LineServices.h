// Per-line steps of bitmap matching around the kernel: byte-order swapping,
// the alpha sample of four-sample RGB formats, and the CMYK duty limiter.
// They work on one line and allocate nothing.
#pragma once
#include <cstdint>

// The stage's view of a bitmap.
struct MatchingBitmap {
  uint32_t width;
  uint32_t height;
  uint32_t inBits;  // 8 or 16
  uint32_t inLineBytes;
  uint32_t inFormat;  // internal format 0..23
  uint32_t inChannels;
  uint32_t inEndian;
  uint32_t outBits;
  uint32_t outLineBytes;
  uint32_t outFormat;
  uint32_t outChannels;
  uint32_t outEndian;
};

// Internal formats the line services look at.
inline constexpr uint32_t kFormatCMYK = 7;
inline bool IsAlphaRgbFormat(uint32_t format) { return format >= 2 && format <= 5; }

void CMN_ChangeEndian16(void* units, uint32_t count);
void CMN_ChangeEndian32(void* units, uint32_t count);
// Sets the output's alpha sample of every pixel of the line (formats 2..5:
// four samples a pixel on both sides).
int32_t CMM_CopyAlphaCannel(const MatchingBitmap* bitmap, const void* src, void* dst);
// dutyLimit: C, M, Y, K percentages, then the total percentage.
int32_t CMN_DutyControl(const uint32_t dutyLimit[5], const MatchingBitmap* bitmap, void* dst);
