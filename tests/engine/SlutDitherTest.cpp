// The distinct dither matrices of a level-3 block: equal matrices of
// different areas, built apart, give one section; a matrix only another area
// uses still gets its section; at most sixteen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/SlutBlock.h"

namespace zr::hte {
namespace {

struct Areas {
  std::deque<std::vector<uint16_t>> thresholds;
  std::deque<DthMatrix> matrices;
  std::vector<std::vector<DthMatrix*>> lists;
  std::vector<std::vector<DthOffset>> offsets;
  std::vector<DthAreaData> areas;
  std::vector<DthAreaData*> pointers;
  DcmController data{};

  // A new matrix (its own allocation) whose thresholds follow the seed.
  DthMatrix* Matrix(uint32_t seed, uint32_t w = 4, uint32_t h = 2) {
    std::vector<uint16_t>& t = thresholds.emplace_back(w * h);
    for (uint32_t i = 0; i < w * h; ++i) t[i] = static_cast<uint16_t>((seed * 131 + i * 17) % 4096);
    return &matrices.emplace_back(DthMatrix{w, h, 0, 0, t.data(), w, 0});
  }
  void Area(const std::vector<DthMatrix*>& perColour) {
    std::vector<DthMatrix*>& l = lists.emplace_back(64, nullptr);
    std::copy(perColour.begin(), perColour.end(), l.begin());
    offsets.emplace_back(32, DthOffset{static_cast<uint32_t>(lists.size()), 0});
  }
  const DcmController* Build() {
    areas.clear();
    for (size_t a = 0; a < lists.size(); ++a) areas.push_back({0, lists[a].data(), offsets[a].data()});
    pointers.clear();
    for (auto& a : areas) pointers.push_back(&a);
    data.dth = pointers.data();
    data.count = static_cast<uint32_t>(areas.size());
    return &data;
  }
};

TEST(SlutDither, DistinctMatricesOverAllAreas) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);  // four output colours
  ASSERT_EQ(Cgr_GetOutputColorNum(colours), 4u);
  Areas t;
  // Area 0: colours 0 and 1 equal (built apart), 2 another, 3 a copy of 2's.
  t.Area({t.Matrix(1), t.Matrix(1), t.Matrix(2), t.Matrix(2)});
  // Area 1: colour 0 equal to area 0's first, colour 3 a matrix of its own.
  t.Area({t.Matrix(1), t.Matrix(2), t.Matrix(1), t.Matrix(3)});
  R3DthData d{};
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, t.Build(), colours), 0u);
  EXPECT_EQ(d.count, 3u) << "seeds 1, 2 and area 1's 3";
  const uint32_t numbers[4] = {0, 0, 1, 1};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d.number[k], numbers[k]) << k;
  EXPECT_EQ(d.offset[0].offsetH, 1u) << "offsets of area 0";
  EXPECT_EQ(d.matrix[2]->thresh[0], t.Matrix(3)->thresh[0]);

  // A different shift or size is another matrix.
  Areas s;
  DthMatrix* shifted = s.Matrix(1);
  shifted->shiftH = 2;
  s.Area({s.Matrix(1), shifted, s.Matrix(1, 8, 1), s.Matrix(1)});
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, s.Build(), colours), 0u);
  EXPECT_EQ(d.count, 3u);

  // Sixteen distinct matrices fit, a seventeenth is refused.
  for (const uint32_t distinct : {16u, 17u}) {
    Areas many;
    for (uint32_t m = 0; m < distinct; m += 4) {
      std::vector<DthMatrix*> l;
      for (uint32_t k = 0; k < 4; ++k) l.push_back(many.Matrix(m + k < distinct ? 100 + m + k : 100));
      many.Area(l);
    }
    EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, many.Build(), colours) == 0, distinct == 16) << distinct;
  }
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte
