// Per-pixel band work of the job controls, kept free of the stage and writer
// so that benchmarks and tests can run it alone.
#pragma once
#include <cstdint>

namespace zr::jobctl {

// Dither generator of the 16-to-8-bit reduction: r = r * 48828125 + 1 with
// 32-bit wrap-around, one step per pixel column of the whole image width.
constexpr uint32_t kDitherMul = 48828125u;
constexpr uint32_t NextDither(uint32_t r) { return r * kDitherMul + 1u; }

// The generator moved `steps` columns at once: r -> a * r + c.
struct DitherJump {
  uint32_t a = 1;
  uint32_t c = 0;
  static DitherJump Of(uint64_t steps);
  uint32_t Apply(uint32_t r) const { return a * r + c; }
};

// One 16-bit sample to 8 bits with the generator's top byte as dither.
constexpr uint8_t ReduceSample(uint32_t v, uint32_t r) {
  return static_cast<uint8_t>(((r >> 24) + v - (v >> 8)) >> 8);
}

struct Reduce16Band {
  const uint8_t* const* planes;  // one pointer per channel, 16-bit samples
  int channels;
  int64_t pitch;       // bytes from one line to the next
  int64_t pixel_step;  // bytes from one pixel to the next
  int left, right;     // band columns within the image
  int image_width;     // columns the generator steps over per line
  int lines;
  uint8_t* out;  // (right - left) * channels bytes per line, interleaved
};
// Reduces the band; `r` is the generator state before its first line and
// after its last one.
void ReduceBand16To8(const Reduce16Band& band, uint32_t& r);

constexpr int kInterleaveChannelMax = 20;  // channels beyond it are not copied
struct InterleaveBand {
  const uint8_t* const* planes;
  const int* slot;  // slot of each channel, -1: channel not copied
  int channels;
  int slots;
  int sample_bytes;  // 1 or 2
  int64_t pitch;       // bytes
  int64_t pixel_step;  // bytes
  int width;
  int lines;
  uint8_t* out;  // width * slots samples per line; slots not written keep their value
};
void InterleavePlanes(const InterleaveBand& band);

}  // namespace zr::jobctl
