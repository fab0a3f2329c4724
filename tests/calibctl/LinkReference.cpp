#include "tests/calibctl/LinkReference.h"

#include <algorithm>
#include <cmath>

namespace calibtest {

LinkReference::LinkReference(int channels, const std::function<double(const double*, int)>& f) : channels_(channels) {
  // Even grid points: i x 4096 on the 16-bit scale, the last one 65535
  // (CMYK: the uniform step 1/16; RGB: 8-bit positions 0, 16, .., 240, 255
  // times 256 with the last raised to 65535). Sampled at position / 65536,
  // except that a uniform CMYK grid reaches 1.0 itself.
  for (int i = 0; i < kGrid; ++i) positions16_.push_back(i + 1 < kGrid ? static_cast<std::uint32_t>(i * 4096) : 65535u);
  std::vector<double> axis;
  for (int i = 0; i < kGrid; ++i)
    axis.push_back(channels == 4 ? i / 16.0 : positions16_[static_cast<std::size_t>(i)] / 65536.0);
  int nodes = 1;
  for (int k = 0; k < channels; ++k) nodes *= kGrid;
  table_.resize(static_cast<std::size_t>(nodes * channels));
  for (int e = 0; e < nodes; ++e) {
    double x[4];
    int rest = e;
    for (int k = channels - 1; k >= 0; --k, rest /= kGrid) x[k] = axis[static_cast<std::size_t>(rest % kGrid)];
    for (int c = 0; c < channels; ++c) {
      // 28-bit value v, stored as (v + 2^11) >> 12 and clamped to 16 bits.
      const double v = std::floor(f(x, c) * 65536.0 + 0.5);
      table_[static_cast<std::size_t>(e * channels + c)] = static_cast<std::int32_t>(std::clamp(v, 0.0, 65535.0));
    }
  }
}

std::int32_t LinkReference::Node(const int* index, int c) const {
  int e = 0;
  for (int k = 0; k < channels_; ++k) e = e * kGrid + index[k];
  return table_[static_cast<std::size_t>(e * channels_ + c)];
}

bool LinkReference::NeutralGrayAxis() const {
  for (int j = 0; j < kGrid; ++j) {
    const int idx[4] = {j, j, j, j};
    bool equal = true;
    for (int c = 1; c < channels_; ++c) equal = equal && (Node(idx, c) >> 8) == (Node(idx, 0) >> 8);
    if (equal) return true;
  }
  return false;
}

LinkReference::Cell LinkReference::Locate(std::uint32_t code, int precision) const {
  const double full = precision == 1 ? 255.0 : 65535.0;
  const std::uint32_t top = precision == 1 ? 255u : 65535u;
  // Grid positions in input codes: the 16-bit positions scaled to the
  // input's width and rounded, the ends forced to 0 and the top code.
  std::vector<std::uint32_t> pos;
  for (std::uint32_t p : positions16_) pos.push_back(precision == 1 ? static_cast<std::uint32_t>(p / 256.0 + 0.5) : p);
  pos.front() = 0;
  pos.back() = top;
  std::size_t j = 0;
  while (pos[j] < code) ++j;
  if (pos[j] == code) {
    if (j == 0) return {0, 0};
    if (code == top) return {static_cast<int>(j) - 1, full};
    return {static_cast<int>(j), 0};
  }
  const double ratio = static_cast<double>(code - pos[j - 1]) / static_cast<double>(pos[j] - pos[j - 1]);
  return {static_cast<int>(j) - 1, std::trunc(ratio * full + 0.5)};
}

void LinkReference::Convert(const std::uint32_t* in, std::uint32_t* out, int precision) const {
  const double full = precision == 1 ? 255.0 : 65535.0;
  const std::uint32_t mask = precision == 1 ? 0xFFu : 0xFFFFu;
  Cell cell[4];
  for (int k = 0; k < channels_; ++k) cell[k] = Locate(in[k] & mask, precision);
  for (int c = 0; c < channels_; ++c) {
    // Corner m has channel k's upper neighbour when bit k of m is set; the
    // corners are folded channel by channel, the upper corner weighted by
    // the fraction, each product formed before the pair is added.
    std::vector<double> level;
    for (int m = 0; m < (1 << channels_); ++m) {
      int idx[4];
      for (int k = 0; k < channels_; ++k) idx[k] = cell[k].index + (m >> k & 1);
      level.push_back(static_cast<double>(Node(idx, c)));
    }
    for (int k = 0; k < channels_; ++k) {
      const double w = cell[k].fraction, W = full - cell[k].fraction;
      std::vector<double> next;
      for (std::size_t m = 0; m + 1 < level.size(); m += 2) next.push_back(level[m + 1] * w + level[m] * W);
      level.swap(next);
    }
    // The sum carries full^channels; it is divided back with 1/full taken
    // channels times, the rounding half added before the last step.
    const double q = 1.0 / full;
    double s = level[0];
    for (int k = 0; k + 1 < channels_; ++k) s *= q;
    const double r = std::trunc((s + (precision == 1 ? 128.0 : 32768.0)) * q);
    const double v = std::clamp(r, 0.0, 65535.0);
    out[c] = precision == 1 ? static_cast<std::uint32_t>(std::clamp((static_cast<int>(v) + 128) >> 8, 0, 255))
                            : static_cast<std::uint32_t>(v);
  }
}

}  // namespace calibtest
