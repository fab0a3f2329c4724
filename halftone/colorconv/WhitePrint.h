// The white-print block the white-print kernels read, and the adjustment they
// make to every looked-up LUT entry: white computed from the colour load,
// inks scaled by curves indexed by the brightest channel.
#pragma once
#include <cstdint>

#include "halftone/colorconv/ColorCvtKernel.h"
#include "halftone/colorconv/DoubleGamma.h"
#include "halftone/colorconv/WalkCore.h"

constexpr std::uint32_t kCnvWpCalcW = 0x1;         // compute the white ink
constexpr std::uint32_t kCnvWpReductionInk = 0x2;  // scale the inks by the curves
constexpr std::uint32_t kCnvWpCurveOne = 4096;     // curve factor 1.0
constexpr std::uint32_t kCnvWpMaxOrders = 32;

// Words 6..91 of the engine's colour-conversion settings, as a record.
struct ColorCvtWPrintInfo {
  std::uint32_t type;   // 0 white only, 1 colour inks only, 2 all inks, else no ink
  std::uint32_t flags;  // kCnvWpCalcW | kCnvWpReductionInk
  std::int32_t white_order;
  std::uint32_t reduction_rate[kCnvWpMaxOrders];   // 4096 = 1.0
  std::uint32_t reduction_w_min[kCnvWpMaxOrders];  // 8.20
  std::uint32_t w_max;
  std::uint32_t w_min;
  std::uint32_t w_upper;
  std::uint32_t w_lower;
  std::uint32_t rate;
  std::uint32_t target_color[4];
  std::uint32_t range_color[4];
  std::int32_t range_max;
  const std::uint32_t* color_curve;  // 256 factors
  const std::uint32_t* white_curve;  // 256 factors
};
static_assert(sizeof(void*) != 8 || sizeof(ColorCvtWPrintInfo) == 86 * 4, "the block spans settings words 6..91");

namespace cnv {

// The adjustment of one entry's N amounts q (decoded, 8.8) for a colour whose
// brightest channel is brightest; q is changed in place.
template <std::uint32_t N>
inline void WhitePrintAmounts(const ColorCvtWPrintInfo& wp, std::uint32_t brightest, std::uint32_t* q) {
  const auto white = static_cast<std::uint32_t>(wp.white_order);
  if ((wp.flags & kCnvWpCalcW) != 0) {
    std::uint32_t load = 0;
    for (std::uint32_t k = 0; k < N; ++k) {
      const std::uint32_t part = q[k] * wp.reduction_rate[k];
      load += part < wp.reduction_w_min[k] ? part : wp.reduction_w_min[k];
    }
    const std::uint32_t p = load < wp.w_max - wp.w_min ? wp.w_max - load : wp.w_min;
    const std::uint32_t t = p * wp.rate;
    const std::uint32_t clamped = t > wp.w_upper ? wp.w_upper : (t > wp.w_lower ? t : wp.w_lower);
    if (white < N) q[white] = (clamped + 2048) >> 12;
  }
  if ((wp.flags & kCnvWpReductionInk) != 0 && static_cast<std::int32_t>(brightest) <= wp.range_max) {
    std::uint32_t fc = 0, fw = 0;
    if (wp.range_max != 0) {
      const std::int32_t i = ((wp.range_max >> 1) + 255 * static_cast<std::int32_t>(brightest)) / wp.range_max;
      fc = wp.color_curve[i];
      fw = wp.white_curve[i];
    }
    for (std::uint32_t k = 0; k < N; ++k) q[k] = (q[k] * (k == white ? fw : fc) + 2048) >> 12;
  }
}

// What a white-print kernel takes from the block once per call.
template <std::uint32_t N>
struct WhitePrintState {
  static constexpr std::uint32_t W = Ink8::Words(N);
  const ColorCvtWPrintInfo* wp;
  bool adjusts;     // flags non-zero: every entry goes through decode, adjust, encode
  bool writesInks;  // output mode 0, 1 or 2
  const std::uint32_t* decode[2];
  const std::uint32_t* encode[2];
  std::uint32_t keep[W];  // per packed word, the ink bytes the output mode writes

  WhitePrintState(const void* block, const ColorCvtLutInfo* const* lutInfo)
      : wp(static_cast<const ColorCvtWPrintInfo*>(block)) {
    adjusts = wp->flags != 0;
    writesInks = wp->type <= 2;
    for (int t = 0; t < 2; ++t) {
      decode[t] = lutInfo[t]->decodeTable;
      encode[t] = lutInfo[t]->encodeTable;
    }
    const auto white = static_cast<std::uint32_t>(wp->white_order);
    for (std::uint32_t w = 0; w < W; ++w) keep[w] = wp->type == 0 ? 0u : 0xFFFFFFFFu;
    if (white < N) {
      const std::uint32_t byte = 0xFFu << kCnvInk8Shift[white % 4];
      if (wp->type == 0) keep[white / 4] |= byte;
      if (wp->type == 1) keep[white / 4] &= ~byte;
    }
  }

  // The adjusted codes of one entry, for a pixel of class cls and colour rgb.
  void Adjust(const std::uint32_t* entry, int cls, const std::uint8_t* rgb, std::uint32_t* out) const {
    std::uint32_t q[N];
    for (std::uint32_t k = 0; k < N; ++k) q[k] = decode[cls][InkOf(entry, k)];
    std::uint32_t brightest = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
    if (rgb[2] > brightest) brightest = rgb[2];
    WhitePrintAmounts<N>(*wp, brightest, q);
    for (std::uint32_t w = 0; w < W; ++w) out[w] = 0;
    for (std::uint32_t k = 0; k < N; ++k)
      out[k / 4] |= (EncodeDoubleGamma(encode[cls], q[k]) & 0xFF) << kCnvInk8Shift[k % 4];
  }

  void Mask(std::uint32_t* v) const {
    for (std::uint32_t w = 0; w < W; ++w) v[w] &= keep[w];
  }
};

}  // namespace cnv
