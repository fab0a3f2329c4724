// The gray table of the RH LUT data: per rebuild point the gray axis of the
// LUT resource, laid out like a rebuilt entry in output colour order.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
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

}  // namespace
}  // namespace zr::hte
