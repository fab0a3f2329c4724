// The one kernel template of the hybrid error-diffusion family, instantiated
// per output depth, diffused dot column and filter set. Everything that
// varies between members is a template argument, so the pixel loop branches
// only on the error class.
#pragma once
#include <cstddef>
#include <cstdint>

#include "halftone/hybrid/HybridED.h"
#include "halftone/hybrid/HybridEDFilters.h"

namespace zr::hte::bzh {

// Thresholds of the tiled matrix, four per fetch. A fetch that runs past the
// row's width takes the rest from the row the tile continues on ((r + shift_v)
// mod H, from column 0), so nothing past the matrix row is read whatever the
// row stride.
class ThresholdStream {
 public:
  ThresholdStream(const DthMatrix* m, int32_t x, uint32_t nozzle, const DthOffset* off)
      : t_(m->thresh), w_(m->sizeH), h_(m->sizeV), stride_(m->rowStride), sv_(m->shiftV % m->sizeV) {
    DthPosition p{};
    R2d_CalcDitherOffset(&p, static_cast<int32_t>(w_), static_cast<int32_t>(h_), static_cast<int32_t>(m->shiftH),
                         static_cast<int32_t>(m->shiftV), static_cast<int32_t>(off->offsetH),
                         static_cast<int32_t>(off->offsetV), x, static_cast<int32_t>(nozzle));
    // Offsets above 2^31 turn negative in the signed remainder: fold them back
    // into the tile rather than index before the matrix.
    int64_t c = p.column, r = p.row;
    if (c < 0) c += w_;
    if (r < 0) r += h_;
    c_ = static_cast<uint32_t>(c);
    r_ = static_cast<uint32_t>(r);
  }

  void Fetch(uint16_t* t4) {
    const uint16_t* row = t_ + size_t{r_} * stride_;
    uint32_t next = r_ + sv_;
    if (next >= h_) next -= h_;
    if (c_ + 4 <= w_) {
      t4[0] = row[c_];
      t4[1] = row[c_ + 1];
      t4[2] = row[c_ + 2];
      t4[3] = row[c_ + 3];
    } else {
      const uint16_t* wrapped = t_ + size_t{next} * stride_;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t p = c_ + k;
        t4[k] = p < w_ ? row[p] : wrapped[p - w_];
      }
    }
    c_ += 4;
    if (c_ >= w_) {
      c_ -= w_;
      r_ = next;
    }
  }

 private:
  const uint16_t* t_;
  uint32_t w_, h_, stride_, sv_;
  uint32_t c_ = 0, r_ = 0;
};

// The six-slot error window of the walk: W0..W2 next line at x-2..x, W3 next
// line at x+1, W4 and W5 the current line at x+1 and x+2.
struct Window {
  int32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 0, w5 = 0;
};

template <BzhFilter F, int Cls>
inline void Spread(int32_t e, int32_t x, int32_t* E, Window& w) {
  constexpr const BzhFilterRow& R = kBzhFilterSets[static_cast<size_t>(F)][Cls];
  int32_t* const at = E + x;
  // Next line: far left straight into the line, then the window.
#pragma GCC unroll 17
  for (int o = R.nextFrom; o <= -3; ++o) {
    const int wt = R.NextAt(o);
    if (wt != 0) at[o] += BzhTerm(e, wt);
  }
  w.w0 += BzhTerm(e, R.NextAt(-2));
  w.w1 += BzhTerm(e, R.NextAt(-1));
  w.w2 += BzhTerm(e, R.NextAt(0));
  w.w3 = BzhTerm(e, R.NextAt(1));
  // Same line: the window, then far right.
  w.w4 += BzhTerm(e, R.SameAt(1));
  w.w5 += BzhTerm(e, R.SameAt(2));
#pragma GCC unroll 15
  for (int j = 3; j <= R.sameCount; ++j) at[j] += BzhTerm(e, R.SameAt(j));
}

template <int Bits, int K, BzhFilter F>
void Kernel(uint8_t* out, uintptr_t, const uint8_t* ink, const uint8_t* intent, int32_t* E,
            const uint32_t* const* lut, const DthMatrix* matrix, const DthOffset* offset, const int32_t* ed,
            int32_t start, int32_t width, uint32_t nozzle) {
  constexpr int32_t kPerByte = 8 / Bits;
  const int32_t end = start + width;
  const int32_t first = start - start % kPerByte;
  ThresholdStream stream(matrix, first, nozzle, offset);
  Window w;
  w.w4 = E[start];
  w.w5 = E[start + 1];
  if (width <= 0) out[start / kPerByte] = 0;
  for (int32_t b = first; b < end; b += kPerByte) {
    uint16_t t[kPerByte];
    for (int32_t f = 0; f < kPerByte; f += 4) stream.Fetch(t + f);
    const int32_t x0 = b < start ? start : b;
    const int32_t x1 = b + kPerByte < end ? b + kPerByte : end;
    uint32_t byte = 0;
    for (int32_t x = x0; x < x1; ++x) {
      E[x - 3] = w.w0;
      const int32_t incoming = w.w4;
      w.w0 = w.w1;
      w.w1 = w.w2;
      w.w2 = w.w3;
      w.w3 = w.w4;
      w.w4 = w.w5;
      w.w5 = E[x + 2];

      const uint32_t* L = lut[intent != nullptr ? (intent[x] >> 6) & 1 : 0];
      const uint32_t q = ink[x];
      const uint32_t th = t[x - b];
      uint32_t code;
      int32_t V, total;
      bool dot;
      if constexpr (Bits == 1) {
        const uint32_t v = L[q];
        V = static_cast<int32_t>(v) < 8 ? 0 : static_cast<int32_t>(v * 4);
        total = incoming + V;
        const uint32_t s = ((th - v) >> 12) & 1;
        dot = ed[256 * s + ((V + 32) >> 6)] < total;
        code = dot ? 1 : 0;
      } else {
        const uint32_t* l = L + 3 * q;
        const uint32_t v = l[K];
        V = static_cast<int32_t>(v) < 8 ? 0 : static_cast<int32_t>(v * 4);
        total = incoming + V;
        uint32_t n = 0;
        if (q != 0) n = (((th - l[0]) >> 12) & 1) + (((th - l[1]) >> 12) & 1) + (((th - l[2]) >> 12) & 1);
        if (n >= K + 2) {
          code = n;
          dot = true;
        } else {
          const uint32_t table = n == K + 1 ? 1 : 0;
          dot = ed[256 * table + ((V + 32) >> 6)] < total;
          code = dot ? K + 1 : 0;
        }
      }
      const int32_t e = dot ? total - kBzhDot : total;

      const bool dark = V >= 8192;
      const int32_t d = dark ? kBzhDot - V : V;
      if (d == 0)
        Spread<F, 0>(e, x, E, w);
      else if (d >= 577)
        Spread<F, 1>(e, x, E, w);
      else if (dot == dark)
        Spread<F, 2>(e, x, E, w);
      else if (d >= 321)
        Spread<F, 3>(e, x, E, w);
      else if (d >= 129)
        Spread<F, 4>(e, x, E, w);
      else
        Spread<F, 5>(e, x, E, w);
      byte |= code << (8 - Bits * (x - b + 1));
    }
    out[b / kPerByte] = static_cast<uint8_t>(byte);
  }
  E[end - 3] = w.w0;
  E[end - 2] = w.w1;
  E[end - 1] = w.w2;
}

}  // namespace zr::hte::bzh
