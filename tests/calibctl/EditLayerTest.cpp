// The resource-edit layer of the halftone library with the calibration it
// calls by default: a listed LUT comes back calibrated, reduced to the total
// ink limit and wrapped.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "halftone/htlib/HTResourceController.h"
#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "halftone/rsccoder/RscCoder.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/calibctl/CalibFixtures.h"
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

class EditLayer : public ::testing::TestWithParam<Case> {};

TEST_P(EditLayer, ListedLutIsRewritten) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  calibtest::TableSpec spec;
  spec.grid = 3;
  spec.outputs = 2;
  const Bytes lut = calibtest::MakeResource(spec, [](const int* i, int ch) {
    return i[0] + i[1] + i[2] == 0 ? 255u : static_cast<std::uint32_t>(40 + ch * 10);
  });
  zr::testkit::TdffWriter w;
  w.Raw({kHTResourceDirTag, kLut}, lut);
  w.WriteFile(ht);
  zr::testkit::FakeHtHost host;
  PageRecords page{host};
  host.Ints(1616, {kLut}).Ints(1596, {200, 201}).Bytes(1626, {0, 1}).Slot(1627);
  if (c.limit >= 0) host.Int(1628, c.limit);
  Bytes data;
  if (c.calibrate) {
    const Bytes link = calibtest::CurveLink(3, {1.0, 1.0, 1.0});
    ASSERT_EQ(CYCalibFile::MakeCalibData(link.data(), 128, "media", link.data(), static_cast<int>(link.size()), data), 0);
    host.Bytes(1612, data).Int(1623, 1);
  }
  CTotalInkLimit limit;
  const int duty[] = {1024, 1024}, dg[] = {100, 100};
  ASSERT_EQ(limit.Initialize(c.limit, duty, dg, dg, 2), 0);
  CHTResourceController ctl;
  ASSERT_EQ(ctl.Initialize(1, ht.c_str(), nullptr, CHTParam(&page.init)), 0);
  const uint8_t order[] = {0, 1};
  ctl.SetInkOrder(2, order);
  const int32_t dg0[] = {100, 100}, mdf[] = {1024, 1024};
  ctl.SetDoubleGamma(2, dg0, dg0);
  ctl.SetMdf(2, mdf);
  ctl.SetTotalInkLimitObj(&limit);
  const Bytes served = Fetch(ctl, kLut);
  ASSERT_FALSE(served.empty()) << c.name;
  const std::vector<std::int32_t> t = TableOf(served);
  ASSERT_EQ(t.size(), 54u) << c.name;
  EXPECT_EQ(std::vector<std::int32_t>(t.begin(), t.begin() + 2), c.node0) << c.name;
  EXPECT_EQ(std::vector<std::int32_t>(t.end() - 2, t.end()), (std::vector<std::int32_t>{40, 50})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Calibration, EditLayer,
                         ::testing::Values(Case{"limit", false, 100, {128, 128}},
                                           Case{"identity calibration", true, -1, {255, 255}},
                                           Case{"calibration and limit", true, 100, {128, 128}}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
