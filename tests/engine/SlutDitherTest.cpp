// The distinct dither matrices of a level-3 block: equal matrices of
// different areas, built apart, give one section; a matrix only another area
// uses still gets its section; at most sixteen. Numbers are kept per area
// and halftone colour, each colour taking its ink's matrix.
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

  // A new matrix (its own allocation) whose thresholds follow the seed.
  DthMatrix* Matrix(uint32_t seed, uint32_t w = 4, uint32_t h = 2, uint32_t stride = 0) {
    if (stride == 0) stride = w;
    std::vector<uint16_t>& t = thresholds.emplace_back(size_t{stride} * h);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>((seed * 131 + i * 17) % 4096);
    return &matrices.emplace_back(DthMatrix{w, h, 0, 0, t.data(), stride, 0});
  }
  void Area(const std::vector<DthMatrix*>& perColour) {
    std::vector<DthMatrix*>& l = lists.emplace_back(64, nullptr);
    std::copy(perColour.begin(), perColour.end(), l.begin());
    std::vector<DthOffset>& o = offsets.emplace_back(32, DthOffset{0, 0});
    for (uint32_t k = 0; k < perColour.size(); ++k) o[k] = {static_cast<uint32_t>(lists.size()), k};
  }
  DthAreaData* const* Build() {
    areas.clear();
    for (size_t a = 0; a < lists.size(); ++a) areas.push_back({0, lists[a].data(), offsets[a].data()});
    pointers.clear();
    for (auto& a : areas) pointers.push_back(&a);
    return pointers.data();
  }
  int32_t Count() const { return static_cast<int32_t>(lists.size()); }
};

struct Engine {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  ~Engine() { Mgr_DeleteMemMgr(mem); }
};

TEST(SlutDither, DistinctMatricesOverAllAreas) {
  Engine e;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, e.mem);  // four colours
  ASSERT_EQ(Cgr_GetHalftoneColorNum(colours), 4u);
  Areas t;
  // Area 0: colours 0 and 1 equal (built apart), 2 another, 3 a copy of 2's.
  t.Area({t.Matrix(1), t.Matrix(1), t.Matrix(2), t.Matrix(2)});
  // Area 1: colour 0 equal to area 0's first, colour 3 a matrix of its own.
  t.Area({t.Matrix(1), t.Matrix(2), t.Matrix(1), t.Matrix(3)});
  R3DthData d{};
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, t.Build(), t.Count(), colours, e.mem), 0u);
  EXPECT_EQ(d.count, 3u) << "seeds 1, 2 and area 1's 3";
  const uint32_t numbers[2][4] = {{0, 0, 1, 1}, {0, 1, 0, 2}};
  for (uint32_t a = 0; a < 2; ++a)
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d.index[a][k], numbers[a][k]) << a << " " << k;
  ASSERT_NE(d.offsets, nullptr);
  EXPECT_EQ(d.offsets[0].offsetH, 1u) << "offsets of area 0";
  EXPECT_EQ(d.offsets[32 + 3].offsetH, 2u) << "area 1's, 32 entries on";
  EXPECT_EQ(d.offsets[32 + 3].offsetV, 3u);
  EXPECT_EQ(d.matrix[2]->thresh[0], t.Matrix(3)->thresh[0]);
  EXPECT_EQ(d.matrixBytes[0], 16u + 2 * 8) << "bodies measured";
  EXPECT_EQ(d.indexBytes, 8u);
  EXPECT_EQ(d.offsetBytes, 8u);

  // A different shift or size is another matrix.
  Areas s;
  DthMatrix* shifted = s.Matrix(1);
  shifted->shiftH = 2;
  s.Area({s.Matrix(1), shifted, s.Matrix(1, 8, 1), s.Matrix(1)});
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, s.Build(), s.Count(), colours, e.mem), 0u);
  EXPECT_EQ(d.count, 3u);

  // Sixteen distinct matrices fit, a seventeenth is refused.
  for (const uint32_t distinct : {16u, 17u}) {
    Areas many;
    for (uint32_t m = 0; m < distinct; m += 4) {
      std::vector<DthMatrix*> l;
      for (uint32_t k = 0; k < 4; ++k) l.push_back(many.Matrix(m + k < distinct ? 100 + m + k : 100));
      many.Area(l);
    }
    EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, many.Build(), many.Count(), colours, e.mem), distinct == 16 ? 0u : 1120005u)
        << distinct;
  }
}

// Output type 11 in dot mode 34 halftones six colours over four inks: the
// second planes 257 and 258 take the matrices of inks 1 and 2.
TEST(SlutDither, SecondPlanesTakeTheirInksMatrix) {
  Engine e;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(11, 34, 0, e.mem);
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(Cgr_GetHalftoneColorNum(colours), 6u);
  Areas t;
  t.Area({t.Matrix(1), t.Matrix(2), t.Matrix(3), t.Matrix(4)});
  R3DthData d{};
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, t.Build(), t.Count(), colours, e.mem), 0u);
  EXPECT_EQ(d.count, 4u);
  const uint32_t numbers[6] = {0, 1, 2, 3, 0, 1};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(d.index[0][k], numbers[k]) << k;
  // Offsets are taken by index: the area has none past its four inks.
  EXPECT_EQ(d.offsets[3].offsetV, 3u);
  EXPECT_EQ(d.offsets[4].offsetH, 0u);
}

// Sizes are not limited: a stored row longer than the matrix and a width
// past 16 bits are collected and measured; 16-bit fields keep the low bits.
TEST(SlutDither, MatrixSizesAreNotLimited) {
  Engine e;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, e.mem);
  Areas t;
  DthMatrix* strided = t.Matrix(5, 3, 3, 8);
  DthMatrix* wide = t.Matrix(6, 0x10001, 1);
  t.Area({strided, strided, wide, wide});
  R3DthData d{};
  ASSERT_EQ(R3d_CreateRASTEL3DthData(&d, t.Build(), t.Count(), colours, e.mem), 0u);
  ASSERT_EQ(d.count, 2u);
  EXPECT_EQ(d.matrixBytes[0], 36u) << "3 x 3: 16 + 18 + 2";
  EXPECT_EQ(d.matrixBytes[1], 16u + 2 * 0x10001 + 2);
  std::vector<uint8_t> out(d.matrixBytes[1] + 8);
  uint8_t* cur = out.data();
  ASSERT_EQ(R3d_WriteDitherMatrix(&cur, &d, 1, 0x40011), out.size());
  EXPECT_EQ(out[12] | out[13] << 8, 1) << "low 16 bits of the width";
  EXPECT_EQ(out[14] | out[15] << 8, 1);
  const uint16_t last = wide->thresh[0x10000];
  EXPECT_EQ(out[24 + 2 * 0x10000] | out[25 + 2 * 0x10000] << 8, last);
}

TEST(SlutDither, Refusals) {
  Engine e;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, e.mem);
  Areas t;
  t.Area({t.Matrix(1), t.Matrix(2), t.Matrix(3), t.Matrix(4)});
  DthAreaData* const* areas = t.Build();
  R3DthData d{};
  EXPECT_EQ(R3d_CreateRASTEL3DthData(nullptr, areas, 1, colours, e.mem), 1120000u);
  EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, nullptr, 1, colours, e.mem), 1120000u);
  EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, areas, 1, nullptr, e.mem), 1120001u);
  EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, areas, 0, colours, e.mem), 1120005u);
  EXPECT_NE(d.offsets, nullptr) << "the offsets list is kept even then";
  DthAreaData* missing[2] = {t.areas.data(), nullptr};
  EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, missing, 2, colours, e.mem), 1120004u);
  t.lists[0][2] = nullptr;
  EXPECT_EQ(R3d_CreateRASTEL3DthData(&d, t.Build(), 1, colours, e.mem), 1120005u) << "a colour without a matrix";
}

}  // namespace
}  // namespace zr::hte
