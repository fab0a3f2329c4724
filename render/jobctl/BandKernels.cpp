#include "render/jobctl/BandKernels.h"

#include <cstring>
#include <vector>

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

// The generator's state at every band column of a line follows from the
// state at the line's first band column: r_x = mul[x] * r_0 + add[x]. With
// that table the dither of a whole line is computed without a serial chain.
struct ColumnTable {
  std::vector<uint32_t> mul, add, top;
  DitherJump line;  // r_0 -> the state after the line's last band column
  explicit ColumnTable(int w) : mul(static_cast<size_t>(w)), add(static_cast<size_t>(w)), top(static_cast<size_t>(w)) {
    uint32_t m = 1, a = 0;
    for (int x = 0; x < w; ++x) {
      mul[x] = m;
      add[x] = a;
      m *= kDitherMul;
      a = a * kDitherMul + 1u;
    }
    line = DitherJump{m, a};
  }
  void Tops(uint32_t r0) {
    const size_t w = top.size();
    for (size_t x = 0; x < w; ++x) top[x] = (mul[x] * r0 + add[x]) >> 24;
  }
};

template <int kChannels>
void ReduceLines(const Reduce16Band& b, uint32_t& r, const DitherJump& before, const DitherJump& after) {
  const int n = kChannels > 0 ? kChannels : b.channels;
  const int w = b.right - b.left;
  ColumnTable table(w);
  // Hosts mostly hand interleaved pixels: the samples of a pixel side by side.
  bool interleaved = b.pixel_step == 2 * n;
  for (int c = 0; c < n; ++c) interleaved = interleaved && b.planes[c] == b.planes[0] + 2 * c;
  for (int y = 0; y < b.lines; ++y) {
    r = before.Apply(r);
    table.Tops(r);
    r = after.Apply(table.line.Apply(r));
    uint8_t* out = b.out + static_cast<int64_t>(y) * w * n;
    const int64_t line = static_cast<int64_t>(y) * b.pitch;
    if (interleaved) {
      // One forward pass over the line.
      const uint8_t* in = b.planes[0] + line;
      for (int x = 0; x < w; ++x) {
        const uint32_t t = table.top[x];
        for (int c = 0; c < n; ++c) {
          const uint32_t v = Load16(in + (static_cast<int64_t>(x) * n + c) * 2);
          out[x * n + c] = static_cast<uint8_t>((t + v - (v >> 8)) >> 8);
        }
      }
    } else {
      for (int c = 0; c < n; ++c) {
        const uint8_t* in = b.planes[c] + line;
        for (int x = 0; x < w; ++x)
          out[x * n + c] = ReduceSample(Load16(in + x * b.pixel_step), table.top[x] << 24);
      }
    }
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
  const int64_t out_pixel = static_cast<int64_t>(b.slots) * s;
  // Only the channels that have a slot take part.
  int channels = 0;
  const uint8_t* src[kInterleaveChannelMax];
  int64_t dst_off[kInterleaveChannelMax];
  for (int c = 0; c < b.channels && channels < kInterleaveChannelMax; ++c) {
    if (b.slot[c] < 0) continue;
    src[channels] = b.planes[c];
    dst_off[channels] = static_cast<int64_t>(b.slot[c]) * s;
    ++channels;
  }
  for (int y = 0; y < b.lines; ++y) {
    const int64_t in_line = static_cast<int64_t>(y) * pitch;
    uint8_t* dst = b.out + static_cast<int64_t>(y) * b.width * out_pixel;
    // Line by line and pixel by pixel: the output is written in order while
    // each plane is read forward.
    if (s == 1) {
      for (int x = 0; x < b.width; ++x, dst += out_pixel)
        for (int k = 0; k < channels; ++k) dst[dst_off[k]] = src[k][in_line + x * step];
    } else {
      for (int x = 0; x < b.width; ++x, dst += out_pixel)
        for (int k = 0; k < channels; ++k) std::memcpy(dst + dst_off[k], src[k] + in_line + x * step, 2);
    }
  }
}

}  // namespace zr::jobctl
