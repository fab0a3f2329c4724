// The gray table of the RH LUT data: per rebuild point the gray axis of the
// LUT resource, laid out like a rebuilt entry in output colour order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "tests/engine/LutModel.h"
#include "tests/engine/RhTestSupport.h"

namespace zr::hte {
namespace {

TEST(RhGray, GrayTableInOutputOrder) {
  for (const bool withGray : {true, false}) {
    SCOPED_TRACE(withGray ? "gray table" : "no gray table");
    testkit::BandJobShape shape;
    shape.outputType = 3;  // output 1 2 3 0 4 5, LUT order 1 4 2 5 3 0
    shape.width = 32;
    constexpr uint32_t kInks = 6;
    if (withGray) {
      shape.grayAxis = {0, 128, 255};
      for (uint16_t row = 0; row < 3; ++row)
        for (uint16_t k = 0; k < kInks; ++k) shape.grayValues.push_back(static_cast<uint16_t>(20 * k + 60 * row + 3));
    }
    testkit::BandJobKit kit(shape);
    RhData* rh = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildRh(kit, rh));
    ASSERT_NE(rh->lut, nullptr);
    const RhLutData& l = *rh->lut;
    const RhLutArea& a = l.area[0];
    if (!withGray) {
      EXPECT_EQ(a.gray, nullptr);
      EXPECT_EQ(a.grayBytes, 0u);
      continue;
    }
    ASSERT_EQ(l.precision, 1u);
    ASSERT_NE(a.gray, nullptr);
    EXPECT_EQ(a.grayBytes, uint32_t{l.rebuildGrid} * l.rebuiltEntryBytes);
    const auto* gray = static_cast<const uint8_t*>(kit.lutInfo->grayOutput);
    ASSERT_NE(gray, nullptr);
    const uint32_t unit = kit.lutInfo->unitSize, last = l.rebuildGrid - 1u;
    for (uint32_t i = 0; i <= last; ++i)
      for (uint32_t j = 0; j < kInks; ++j) {
        const uint32_t k = Cgr_GetLutColorOrder(kit.colours, Cgr_GetOutputColorCode(kit.colours, static_cast<int32_t>(j)));
        ASSERT_EQ(a.gray[i * l.rebuiltEntryBytes + j], gray[i * unit * 4 + k]) << "point " << i << " colour " << j;
        // The ends of the rebuild grid meet the first and last gray rows.
        if (i == 0) {
          EXPECT_EQ(a.gray[j], shape.grayValues[k]) << j;
        }
        if (i == last) {
          EXPECT_EQ(a.gray[i * l.rebuiltEntryBytes + j], shape.grayValues[2 * kInks + k]) << j;
        }
      }
  }
}

// An RGB (3D) and a CMYK (4D) LUT with a gray table: the RH gray output is, per
// rebuild point, the gray axis at that point's position (exact on a gray grid
// point, else blended in the linear domain), in output colour order; the
// rebuilt entry at packed index i (G^2 + G + 1) carries the same values
// ((i, i, i), or (0, i, i, i) of the 4D table).
TEST(RhGray, GrayOutputOfEveryLutDimensionEqualsTheModel) {
  const std::vector<uint8_t> axis = {0, 40, 128, 200, 255};
  constexpr uint32_t kInks = 6;
  std::vector<uint16_t> values;
  for (uint16_t row = 0; row < axis.size(); ++row)
    for (uint16_t k = 0; k < kInks; ++k) values.push_back(static_cast<uint16_t>(13 * k + 40 * row + 3 + (k * row) % 7));
  std::vector<uint32_t> dec, enc;
  lutmodel::DoubleGammaTables(100, 100, dec, enc);
  for (const int32_t input : {3, 4}) {
    SCOPED_TRACE(input == 4 ? "CMYK, 4D" : "RGB, 3D");
    testkit::BandJobShape shape;
    shape.outputType = 3;  // output 1 2 3 0 4 5, LUT order 1 4 2 5 3 0
    shape.inputType = input;
    shape.width = 32;
    shape.grayAxis = axis;
    shape.grayValues = values;
    testkit::BandJobKit kit(shape);
    RhData* rh = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildRh(kit, rh));
    const RhLutData& l = *rh->lut;
    const RhLutArea& a = l.area[0];
    ASSERT_EQ(l.precision, 1u);
    ASSERT_NE(a.gray, nullptr);
    const std::vector<uint32_t> grid = lutmodel::BuiltInGrid(input == 4 ? 4 : 3, input == 4 ? 32 : 64);
    ASSERT_EQ(l.rebuildGrid, grid.size());
    const uint64_t g = grid.size();
    const uint32_t entry = l.rebuiltEntryBytes;
    for (uint32_t i = 0; i < g; ++i) {
      const uint32_t p = grid[i];
      size_t k = 0;
      while (axis[k] < p) ++k;
      for (uint32_t j = 0; j < kInks; ++j) {
        const uint32_t ink = Cgr_GetLutColorOrder(kit.colours, Cgr_GetOutputColorCode(kit.colours, static_cast<int32_t>(j)));
        const uint32_t e1 = values[k * kInks + ink];
        uint32_t want = e1;
        if (axis[k] != p) {
          const uint32_t e0 = values[(k - 1) * kInks + ink], g0 = axis[k - 1], g1 = axis[k];
          want = lutmodel::Encode(enc, (((dec[e1] * (p - g0) + dec[e0] * (g1 - p)) << 7) / (g1 - g0)) >> 7);
        }
        ASSERT_EQ(a.gray[i * entry + j], want) << "point " << i << " colour " << j;
        ASSERT_EQ(a.rebuilt[i * (g * g + g + 1) * entry + j], want) << "rebuilt entry of point " << i << " colour " << j;
      }
    }
  }
}

}  // namespace
}  // namespace zr::hte
