// Ground of the band suites: a 4-ink RGB dither job over generated resources
// (17-point LUT, ramp SML of one or three dot kinds, a shifted 16 x 4 matrix)
// and bands of noise.
#pragma once
#include <cstdint>
#include <vector>

#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "testkit/engine/BandJobKit.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {

inline constexpr int32_t kWidth = 96;

// A 16 x 4 matrix whose thresholds spread over the whole rate range, tiles
// shifted by 5 columns per band of tiles.
// Variant v starts the spread at another cell.
inline std::vector<uint16_t> Thresholds(int v = 0) {
  std::vector<uint16_t> t(64);
  for (uint32_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(((i + 21u * v) * 37 % 64) * 63 + 20);
  return t;
}

inline Bytes ShiftedDither(int v = 0) {
  testkit::PlainDither d;
  d.width = 16;
  d.height = 4;
  d.shift = 5;
  d.thresholds = Thresholds(v);
  return testkit::WritePlainDither(d);
}

// One dot kind (1-bit output) or three (2-bit output), rising with the
// level; `fall` divides every rate.
inline Bytes RampSml(int dots, uint32_t fall = 1) {
  testkit::SmlRes s;
  s.gradations = 256;
  for (uint8_t code : {1, 2, 3, 0}) {
    testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
    for (int k = 0; k < dots; ++k) {
      c.weights.push_back(static_cast<int16_t>(10 * (k + 1)));
      for (uint32_t g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (16 - 4 * k) / dots / fall));
    }
    s.colors.push_back(c);
  }
  return testkit::WriteSmlRes(s);
}

// The rate of dot kind k at level v as the resource gives it.
inline uint32_t ResourceRate(int dots, int k, uint32_t v) {
  return v * static_cast<uint32_t>(16 - 4 * k) / static_cast<uint32_t>(dots);
}

struct BandJob : Q8Job {
  explicit BandJob(int bits) : bits(bits) {
    UseRhResources(host, halftone);
    host.SetResource(30, RampSml(bits == 1 ? 1 : 3));
    host.SetResource(40, ShiftedDither());
    halftone.bit_per_color = bits;
    if (bits == 2) {
      ModeLine m = PhotoMode();
      m["OUT_BIT"] = "2";
      host.SetResourceText(0, IndexOf({m}));
    }
    image = {3, 1, 1, 0, kWidth};
  }
  uint32_t Start() {
    const uint32_t r = Create(1);
    return r != 0 ? r : QVS_StartJob(handle);
  }
  QvsHtController* Ht() const { return Inst()->ht_ctrl; }
  int bits;
};

struct Band {
  std::vector<uint8_t> rgb[6];
  const void* in[6];
  explicit Band(int seed) {
    for (int i = 0; i < 6; ++i) {
      rgb[i].resize(kWidth);
      testkit::FillRgb(rgb[i], i % 3, i / 3 + seed, testkit::BandContent::Noise);
      in[i] = rgb[i].data();
    }
  }
};

}  // namespace zr::hte::q8test
