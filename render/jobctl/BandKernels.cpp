#include "render/jobctl/BandKernels.h"

#include <cstring>

namespace zr::jobctl {

DitherJump DitherJump::Of(uint64_t steps) {
  // Square-and-multiply over affine maps: (a1, c1) after (a2, c2) is
  // (a1 * a2, a1 * c2 + c1).
  DitherJump result;
  DitherJump step{kDitherMul, 1u};
  while (steps != 0) {
    if (steps & 1u) result = DitherJump{step.a * result.a, step.a * result.c + step.c};
    step = DitherJump{step.a * step.a, step.a * step.c + step.c};
    steps >>= 1;
  }
  return result;
}

namespace {
inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

template <int kChannels>
void ReduceLines(const Reduce16Band& b, uint32_t& r, const DitherJump& before, const DitherJump& after) {
  const int n = kChannels > 0 ? kChannels : b.channels;
  const int w = b.right - b.left;
  for (int y = 0; y < b.lines; ++y) {
    r = before.Apply(r);
    uint8_t* out = b.out + static_cast<int64_t>(y) * w * n;
    const int64_t line = static_cast<int64_t>(y) * b.pitch;
    for (int x = 0; x < w; ++x) {
      const int64_t at = line + static_cast<int64_t>(x) * b.pixel_step;
      for (int c = 0; c < n; ++c) out[c] = ReduceSample(Load16(b.planes[c] + at), r);
      out += n;
      r = NextDither(r);
    }
    r = after.Apply(r);
  }
}
}  // namespace

void ReduceBand16To8(const Reduce16Band& b, uint32_t& r) {
  if (b.lines < 1 || b.right <= b.left) {
    // No band columns: the generator still walks the image width per line.
    if (b.lines > 0) r = DitherJump::Of(static_cast<uint64_t>(b.lines) * static_cast<uint64_t>(b.image_width)).Apply(r);
    return;
  }
  const DitherJump before = DitherJump::Of(static_cast<uint64_t>(b.left));
  const DitherJump after = DitherJump::Of(static_cast<uint64_t>(b.image_width - b.right));
  switch (b.channels) {
    case 4: ReduceLines<4>(b, r, before, after); break;
    case 8: ReduceLines<8>(b, r, before, after); break;
    default: ReduceLines<0>(b, r, before, after); break;
  }
}

void InterleavePlanes(const InterleaveBand& b) {
  const int s = b.sample_bytes;
  // 16-bit planes are addressed in samples: line pitch and pixel step halve.
  const int64_t pitch = s == 2 ? (b.pitch / 2) * 2 : b.pitch;
  const int64_t step = s == 2 ? (b.pixel_step / 2) * 2 : b.pixel_step;
  const int64_t out_line = static_cast<int64_t>(b.width) * b.slots * s;
  for (int c = 0; c < b.channels; ++c) {
    const int slot = b.slot[c];
    if (slot < 0) continue;
    for (int y = 0; y < b.lines; ++y) {
      const uint8_t* src = b.planes[c] + static_cast<int64_t>(y) * pitch;
      uint8_t* dst = b.out + static_cast<int64_t>(y) * out_line + static_cast<int64_t>(slot) * s;
      const int64_t dst_step = static_cast<int64_t>(b.slots) * s;
      if (s == 1) {
        for (int x = 0; x < b.width; ++x) dst[x * dst_step] = src[x * step];
      } else {
        for (int x = 0; x < b.width; ++x) std::memcpy(dst + x * dst_step, src + x * step, 2);
      }
    }
  }
}

}  // namespace zr::jobctl
