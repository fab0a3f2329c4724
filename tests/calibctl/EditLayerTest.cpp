// The resource-edit layer of the halftone library with the calibration it
// calls by default: a listed LUT comes back calibrated, reduced to the total
// ink limit and wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "halftone/htlib/HTResourceController.h"
#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "halftone/rsccoder/RscCoder.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/calibctl/CalibFixtures.h"
#include "tests/calibctl/LcmsPalvek.h"
#include "tests/calibctl/LinkReference.h"
#include "tests/htlib/HtFixtures.h"

namespace {

using calibtest::Bytes;
constexpr int kLut = 5;

std::vector<std::int32_t> TableOf(const Bytes& b) {
  std::vector<std::uint8_t> plain;
  if (zr::rsc::Unwrap(b.data(), b.size(), plain) != zr::rsc::kOk) return {};
  CYRIPLUTResource lut;
  if (!lut.Read(static_cast<std::int32_t>(plain.size()), plain.data())) return {};
  const std::int32_t* v = lut.GetColorLUT_clut();
  return v ? std::vector<std::int32_t>(v, v + lut.ColorLUTValueCount()) : std::vector<std::int32_t>{};
}

struct Case {
  const char* name;
  bool calibrate;
  int limit;  // -1: none
  std::vector<std::int32_t> node0;
};

// The colour table the resource-edit layer serves for a LUT at job start,
// with the calibration link given (none when empty) and the limit.
std::vector<std::int32_t> Served(const Bytes& lut, const Bytes& link, int limitValue) {
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  zr::testkit::TdffWriter w;
  w.Raw({kHTResourceDirTag, kLut}, lut);
  w.WriteFile(ht);
  zr::testkit::FakeHtHost host;
  PageRecords page{host};
  host.Ints(1616, {kLut}).Ints(1596, {200, 201}).Bytes(1626, {0, 1}).Slot(1627);
  if (limitValue >= 0) host.Int(1628, limitValue);
  Bytes data;
  if (!link.empty()) {
    if (CYCalibFile::MakeCalibData(link.data(), 128, "media", link.data(), static_cast<int>(link.size()), data) != 0)
      return {};
    host.Bytes(1612, data).Int(1623, 1);
  }
  CTotalInkLimit limit;
  const int duty[] = {1024, 1024}, dg[] = {100, 100};
  if (limit.Initialize(limitValue, duty, dg, dg, 2) != 0) return {};
  CHTResourceController ctl;
  if (ctl.Initialize(1, ht.c_str(), nullptr, CHTParam(&page.init)) != 0) return {};
  const uint8_t order[] = {0, 1};
  ctl.SetInkOrder(2, order);
  const int32_t dg0[] = {100, 100}, mdf[] = {1024, 1024};
  ctl.SetDoubleGamma(2, dg0, dg0);
  ctl.SetMdf(2, mdf);
  ctl.SetTotalInkLimitObj(&limit);
  return TableOf(Fetch(ctl, kLut));
}

class EditLayer : public ::testing::TestWithParam<Case> {};

TEST_P(EditLayer, ListedLutIsRewritten) {
  const Case& c = GetParam();
  calibtest::TableSpec spec;
  spec.grid = 3;
  spec.outputs = 2;
  const Bytes lut = calibtest::MakeResource(spec, [](const int* i, int ch) {
    return i[0] + i[1] + i[2] == 0 ? 255u : static_cast<std::uint32_t>(40 + ch * 10);
  });
  const std::vector<std::int32_t> t =
      Served(lut, c.calibrate ? calibtest::CurveLink(3, {1.0, 1.0, 1.0}) : Bytes{}, c.limit);
  ASSERT_EQ(t.size(), 54u) << c.name;
  EXPECT_EQ(std::vector<std::int32_t>(t.begin(), t.begin() + 2), c.node0) << c.name;
  EXPECT_EQ(std::vector<std::int32_t>(t.end() - 2, t.end()), (std::vector<std::int32_t>{40, 50})) << c.name;
}

// A job start with calibration on converts through the module's own
// matching object: the served table (its outputs are the red and green grid
// coordinates) holds the coordinates of the module's algorithm, and differs
// measurably from what Little CMS makes of the same link.
TEST(EditLayerModule, JobStartCalibratesThroughTheModule) {
  const calibtest::MixSpec mix = calibtest::FallingRgbMix(2.2, 0.3, 1.7);
  const Bytes link = calibtest::MixLink(mix);
  calibtest::TableSpec spec;
  // Grid points inside the module's first sampling cells (0 to 16, 16 to
  // 32), where the steep curve and the module's 17-point grid part ways.
  spec.points = {0, 5, 10, 24, 40, 72, 130, 200, 255};
  spec.grid = static_cast<int>(spec.points.size());
  spec.outputs = 2;
  const Bytes lut = calibtest::MakeResource(
      spec, [&](const int* i, int ch) { return static_cast<std::uint32_t>(spec.points[std::size_t(i[ch])]); });
  const std::vector<std::int32_t> ours = Served(lut, link, -1);
  const PalvekModuleOps* previous = SetPalvekModule(calibtest::LcmsPalvekModule());
  const std::vector<std::int32_t> theirs = Served(lut, link, -1);
  SetPalvekModule(previous);
  ASSERT_EQ(ours.size(), 9u * 9 * 9 * 2);
  ASSERT_EQ(theirs.size(), ours.size());
  const calibtest::LinkReference ref(
      3, [&](const double* x, int c) { return calibtest::MixValue(mix, x, c, calibtest::kModuleTableScale); });
  int apart = 0;
  for (std::size_t n = 0; n < ours.size() / 2; ++n) {
    std::uint32_t in[3], want[3];
    for (int k = 0; k < 3; ++k)
      in[k] = static_cast<std::uint32_t>(spec.points[n / (k == 0 ? 81 : k == 1 ? 9 : 1) % 9]);
    ref.Convert(in, want, 1);
    for (int c = 0; c < 2; ++c) {
      const std::int32_t got = ours[2 * n + static_cast<std::size_t>(c)];
      ASSERT_NEAR(got, static_cast<std::int32_t>(want[c]), 1) << "node " << n << " output " << c;
      apart = std::max(apart, std::abs(got - theirs[2 * n + static_cast<std::size_t>(c)]));
    }
  }
  std::printf("module and Little CMS apart by up to %d codes\n", apart);
  EXPECT_GE(apart, 10) << "the module's table and Little CMS's should differ measurably on this link";
}

INSTANTIATE_TEST_SUITE_P(Calibration, EditLayer,
                         ::testing::Values(Case{"limit", false, 100, {128, 128}},
                                           Case{"identity calibration", true, -1, {255, 255}},
                                           Case{"calibration and limit", true, 100, {128, 128}}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
