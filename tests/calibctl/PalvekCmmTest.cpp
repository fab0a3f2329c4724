// The front class over the colour-management module's own interface against
// the same class over Little CMS, on the calibration links of the suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "halftone/ycalib/PalvekCtrl.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;
using calibtest::CurveLink;

struct Spread {
  double worst = 0, sum = 0;
  int n = 0;
};

// Every input of a 17-step grid (per channel) through both tables.
Spread Compare(const Bytes& link, int kind, int precision) {
  const int ch = kind == 1 ? 3 : 4;
  const uint32_t top = precision == 1 ? 255 : 65535;
  std::vector<uint32_t> in;
  const int steps = kind == 1 ? 17 : 9;
  const int total = static_cast<int>(std::pow(steps, ch));
  for (int e = 0; e < total; ++e) {
    int rest = e;
    for (int k = 0; k < ch; ++k, rest /= steps) in.push_back(static_cast<uint32_t>(rest % steps * top / (steps - 1)));
  }
  std::vector<uint32_t> ours(in.size()), theirs(in.size());
  Spread s;
  for (const PalvekModuleOps* ops : {PalvekCmmModule(), PalvekLcmsModule()}) {
    const PalvekModuleOps* previous = SetPalvekModule(ops);
    CPalvekCtrl p;
    EXPECT_EQ(p.Initialize(link.data(), static_cast<uint32_t>(link.size())), 0);
    EXPECT_EQ(p.SetColorSpace(kind, precision), 0);
    EXPECT_EQ(p.GetValue(in.data(), ops == PalvekCmmModule() ? ours.data() : theirs.data(), total), 0);
    SetPalvekModule(previous);
  }
  for (size_t i = 0; i < in.size(); ++i) {
    const double d = std::fabs(static_cast<double>(ours[i]) - theirs[i]) * 255.0 / top;
    s.worst = std::max(s.worst, d);
    s.sum += d;
    ++s.n;
  }
  return s;
}

}  // namespace

TEST(PalvekCmm, AgreesWithLittleCmsOnCalibrationLinks) {
  struct Case {
    const char* name;
    int kind;  // 1 RGB, 0 CMYK
    std::vector<double> gamma;
  } cases[] = {{"RGB identity", 1, {1, 1, 1}},
               {"CMYK identity", 0, {1, 1, 1, 1}},
               {"RGB curves", 1, {1.8, 0.6, 2.2}},
               {"CMYK curves", 0, {1.8, 0.6, 2.2, 1.3}}};
  for (const Case& c : cases) {
    for (int precision : {1, 2}) {
      const Spread s = Compare(CurveLink(static_cast<int>(c.gamma.size()), c.gamma), c.kind, precision);
      // Identity links pass exactly. Curves go through the module's sampled
      // link (17 points) where Little CMS evaluates them: measured mean
      // 0.26 / worst 1.27 8-bit codes, beyond the calibration suites' one
      // unit at 16 bits, so Little CMS stays the default table.
      const bool identity = c.gamma[0] == 1;
      EXPECT_LE(s.worst, identity ? 0.0 : 1.5) << c.name << " precision " << precision;
      EXPECT_LE(s.sum / s.n, identity ? 0.0 : 0.3) << c.name << " precision " << precision;
    }
  }
}
