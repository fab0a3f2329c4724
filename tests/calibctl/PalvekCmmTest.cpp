// How far the colour-management module's calibration conversions lie from
// Little CMS converting through the same profiles: dE76 figures (mean, 99th
// percentile, worst) per link and link mode, with both engines' results read
// as colours through one yardstick profile (sRGB for RGB values, a smooth
// CMYK printer profile for CMYK values). The figures are recorded, not
// judged: the module samples the link on the grid of its link mode, Little
// CMS on its own. Only a gross break (a mean beyond 3) fails.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "halftone/ycalib/PalvekModule.h"
#include "testkit/cmm/IccTestProfiles.h"
#include "tests/calibctl/CalibFixtures.h"
#include "tests/calibctl/LcmsPalvek.h"

namespace {

using calibtest::Bytes;

// One line of 16-bit colours through a table of module calls, in a link mode.
bool Convert(const PalvekModuleOps* ops, const Bytes& link, std::uint32_t mode, int ch,
             const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out) {
  void* profile = nullptr;
  if (ops->openProfile(link.data(), static_cast<std::uint32_t>(link.size()), &profile) != 0) return false;
  PalvekProfileEntry entry{profile, 1};
  const std::uint32_t options[8] = {2, 0, 0, 0, 0, 0, 0, 0};
  void* object = nullptr;
  bool ok = ops->createObj(&entry, 1, mode, options, &object) == 0;
  const std::uint32_t n = static_cast<std::uint32_t>(in.size()) / static_cast<std::uint32_t>(ch);
  const std::uint32_t row = n * static_cast<std::uint32_t>(ch) * 2;
  const std::uint32_t format = ch == 3 ? kPalvekFormat3x16 : kPalvekFormat4x16;
  const std::uint32_t channels = static_cast<std::uint32_t>(ch);
  const PalvekBitmap bitmap{n, 1, row, row, format, channels, format, channels};
  void* match = nullptr;
  out.assign(in.size(), 0);
  ok = ok && ops->beginMatch(object, &bitmap, 0, &match) == 0;
  ok = ok && ops->doMatch(match, 1, in.data(), out.data()) == 0;
  if (match != nullptr) ops->endMatch(match);
  if (object != nullptr) ops->freeObj(object);
  ops->closeProfile(profile);
  return ok;
}

struct Figures {
  double mean, p99, worst;
};

Figures Measure(const Bytes& link, int ch, std::uint32_t mode) {
  std::vector<std::uint16_t> in;
  std::uint32_t h = 12345;
  for (int i = 0; i < 4096 * ch; ++i) {
    h = h * 1664525u + 1013904223u;
    in.push_back(static_cast<std::uint16_t>(h >> 16));
  }
  std::vector<std::uint16_t> ours, theirs;
  EXPECT_TRUE(Convert(PalvekCmmModule(), link, mode, ch, in, ours));
  EXPECT_TRUE(Convert(calibtest::LcmsPalvekModule(), link, mode, ch, in, theirs));
  cmsHPROFILE device;
  if (ch == 3) {
    device = cmsCreate_sRGBProfile();
  } else {
    const zr::testkit::IccBytes cmyk = zr::testkit::SmoothCmykProfile();
    device = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  }
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(device, ch == 3 ? TYPE_RGB_16 : TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  const std::size_t n = in.size() / static_cast<std::size_t>(ch);
  std::vector<cmsCIELab> a(n), b(n);
  cmsDoTransform(t, ours.data(), a.data(), static_cast<cmsUInt32Number>(n));
  cmsDoTransform(t, theirs.data(), b.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(device);
  std::vector<double> de;
  for (std::size_t i = 0; i < n; ++i) de.push_back(cmsDeltaE(&a[i], &b[i]));
  std::sort(de.begin(), de.end());
  double sum = 0;
  for (double d : de) sum += d;
  return {sum / static_cast<double>(n), de[n * 99 / 100], de.back()};
}

}  // namespace

TEST(PalvekCmm, AccuracyAgainstLittleCms) {
  const calibtest::MixSpec rgbMix = calibtest::FallingRgbMix(2.2, 0.6, 1.7);
  const calibtest::MixSpec cmykMix = calibtest::CmykMix();
  struct Case {
    const char* name;
    int ch;
    Bytes link;
  } cases[] = {{"RGB identity", 3, calibtest::CurveLink(3, {1, 1, 1})},
               {"RGB curves", 3, calibtest::CurveLink(3, {1.8, 0.6, 2.2})},
               {"RGB mix", 3, calibtest::MixLink(rgbMix)},
               {"CMYK identity", 4, calibtest::CurveLink(4, {1, 1, 1, 1})},
               {"CMYK curves", 4, calibtest::CurveLink(4, {1.8, 0.6, 2.2, 1.3})},
               {"CMYK mix", 4, calibtest::MixLink(cmykMix)}};
  for (const Case& c : cases)
    for (std::uint32_t mode : {0u, 1u, 2u, 4u}) {
      const Figures f = Measure(c.link, c.ch, mode);
      std::printf("dE76 %-14s link mode %u: mean %.3f  p99 %.3f  max %.3f\n", c.name, mode, f.mean, f.p99, f.worst);
      RecordProperty(std::string(c.name) + " mode " + std::to_string(mode),
                     std::to_string(f.mean) + " / " + std::to_string(f.p99) + " / " + std::to_string(f.worst));
      EXPECT_LT(f.mean, 3.0) << c.name << " mode " << mode;
    }
}
