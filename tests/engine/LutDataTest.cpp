// LUT data: double-gamma tables, grid walks, the tetrahedral rebuild (checked
// against Little CMS and a double-precision model written from the geometry,
// not from the builder), the clear-flag rows, precision rules, duty blocks,
// colour and duty adjustment, and the converter's single-colour query over
// the real builder.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/engine/ColorAdjust.h"
#include "halftone/engine/DblGamma.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/LutDataMgr.h"
#include "testkit/engine/LutDataKit.h"
#include "tests/engine/LutModel.h"

namespace zr::hte {
namespace {

using testkit::LutJobKit;
using testkit::LutSpec;
using U32s = std::vector<uint32_t>;

// ---- independent models ----------------------------------------------------

// Unpacks ink k of entry e of a rebuilt table.
uint32_t Unpacked(const ColorCvtLutInfo* info, uint64_t e, uint32_t k) {
  // An entry takes unitSize words. At precision 2 a word holds two inks, the even one in the low
  // half. At precision 1 it holds four, with the middle two swapped: inks 0, 1, 2 and 3 start at
  // bits 0, 16, 8 and 24, so ink 5 is bits 16 to 23 of word 1.
  const uint32_t* w = info->lut + e * info->unitSize;
  if (info->precision == 2) return (w[k / 2] >> (16 * (k % 2))) & 0xFFFF;
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  return (w[k / 4] >> kShift[k % 4]) & 0xFF;
}

// Piecewise-linear tetrahedral interpolation of a row-major table on
// arbitrary axis positions: the simplex of the unit cube is the one ordered
// by the descending fractions, the classic construction.
double TetraModel(const std::vector<double>& table, const std::vector<double>& axis, int dim, uint32_t inks,
                  const double* x, uint32_t ink) {
  // The axis needs at least two strictly rising points, because each fraction is divided by the
  // width of its cell. In 3D the fourth slots of cell and f stay unset and are not read.
  const size_t g = axis.size();
  size_t cell[4];
  double f[4];
  for (int a = 0; a < dim; ++a) {
    // The search stops at the last cell, so cell + 1 is always a point of the grid. A position on
    // an inner grid point belongs to the cell below it: on {0, 100, 255}, x = 100 gives cell 0
    // with fraction 1. Positions beyond either end are clamped to the end point.
    size_t c = 0;
    while (c + 2 < g && x[a] > axis[c + 1]) ++c;
    cell[a] = c;
    f[a] = std::clamp((x[a] - axis[c]) / (axis[c + 1] - axis[c]), 0.0, 1.0);
  }
  // Row-major lookup: the first axis varies slowest and the inks of one point lie side by side.
  // Only the first dim indices are read, so the fourth index has no effect in 3D.
  auto at = [&](const size_t* idx) {
    size_t p = 0;
    for (int a = 0; a < dim; ++a) p = p * g + idx[a];
    return table[p * inks + ink];
  };
  // dim 4: tetrahedra over the first three axes, linear along the fourth.
  const int tetraAxes = 3;
  // Walks from the low corner of the cell to the high one, stepping along the axis with the
  // largest fraction first. Each corner is weighted by the drop to the next fraction, so the four
  // weights add up to 1. Fractions {0.5, 0.2, 0.8} step along axes 2, 0, 1 with weights 0.2, 0.3,
  // 0.3, 0.2.
  auto tetra = [&](size_t last) {
    int order[3] = {0, 1, 2};
    // Which of two equal fractions comes first does not change the result, since the corner
    // between them gets weight 0.
    std::stable_sort(order, order + 3, [&](int p, int q) { return f[p] > f[q]; });
    size_t idx[4] = {cell[0], cell[1], cell[2], last};
    double v = at(idx) * (1 - f[order[0]]);
    for (int s = 0; s < tetraAxes; ++s) {
      idx[order[s]] += 1;
      const double next = s + 1 < tetraAxes ? f[order[s + 1]] : 0.0;
      v += at(idx) * (f[order[s]] - next);
    }
    return v;
  };
  if (dim == 3) return tetra(0);
  // cell[3] is at most the last point but one, so the upper tetrahedron stays inside the table.
  return tetra(cell[3]) * (1 - f[3]) + tetra(cell[3] + 1) * f[3];
}

std::vector<double> ToDouble(const std::vector<uint16_t>& v) { return {v.begin(), v.end()}; }
// The position arrays are longer than the grid they hold, so only the first count entries belong
// to the axis.
std::vector<double> AxisOf(const U32s& pos, uint32_t count) { return {pos.begin(), pos.begin() + count}; }

// ---- double gamma ----------------------------------------------------------

TEST(DoubleGamma, IdentityTablesAndRefusals) {
  uint32_t dec[256], enc[257];
  // Equal amounts give a straight line. Encoded values carry five fraction bits: level 200 decodes
  // to 51200, which encodes to 6400, or 200 times 32. The mean of a level with itself must
  // therefore come back unchanged.
  ASSERT_EQ(GetDbgDecTable(dec, 100, 100), 0u);
  ASSERT_EQ(GetDbgEncTable(enc, 100, 100), 0u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(dec[i], 256 * i);
    EXPECT_EQ(enc[i], 32 * i);
    EXPECT_EQ(EncodeDoubleGamma(enc, 256 * i), i);
    const uint32_t pair[2] = {i, i};
    const uint32_t* tables[2] = {dec, dec};
    EXPECT_EQ(::GetMeanInkValueDecodeEncode(pair, tables, enc), i);
  }
  // The encode table has one entry more than there are levels, and it repeats the last one, so
  // reading the neighbour of entry 255 gives the same value.
  EXPECT_EQ(enc[256], enc[255]);
  const uint32_t pair[2] = {10, 20};
  // With one of the two decode tables missing, the mean is reported as kAbsent instead of being
  // taken from the ink that is left.
  const uint32_t* oneMissing[2] = {dec, nullptr};
  EXPECT_EQ(::GetMeanInkValueDecodeEncode(pair, oneMissing, enc), kAbsent);
  // Each pair here has a zero second amount or a first amount below the second. Both table
  // builders must refuse it with 1, so a caller cannot end up with one half of a pair.
  struct Case {
    uint32_t a, b;
  } refused[] = {{100, 0}, {0, 0}, {90, 100}, {1, 2}};
  for (const auto& c : refused) {
    EXPECT_EQ(GetDbgDecTable(dec, c.a, c.b), 1u) << c.a << "/" << c.b;
    EXPECT_EQ(GetDbgEncTable(enc, c.a, c.b), 1u) << c.a << "/" << c.b;
  }
}

TEST(DoubleGamma, EncodeUndoesDecode) {
  // A curved pair and one whose decoded full scale lies above 65280.
  for (const auto& [a, b] : {std::pair{150u, 100u}, std::pair{130u, 120u}, std::pair{60u, 60u}}) {
    uint32_t dec[256], enc[257];
    ASSERT_EQ(GetDbgDecTable(dec, a, b), 0u);
    ASSERT_EQ(GetDbgEncTable(enc, a, b), 0u);
    for (uint32_t v = 0; v < 256; ++v) {
      // The decode curve may be flat but must not fall, otherwise two ink levels would swap order
      // after decoding.
      if (v > 0) {
        EXPECT_GE(dec[v], dec[v - 1]);
      }
      // Below 100 at 255 the curve reaches full amount early: ink values
      // past that point decode above 65280 and encode to the top step.
      const uint32_t want = dec[v] <= 65280 ? v : (enc[255] + 16) >> 5;
      // Rounding in both tables may shift a level by one. The expected top step is enc[255]
      // rounded from its five fraction bits: on a straight line, (8160 + 16) >> 5 is 255.
      EXPECT_NEAR(EncodeDoubleGamma(enc, dec[v]), want, 1) << a << "/" << b << " v " << v;
    }
  }
}

// ---- grids -----------------------------------------------------------------

TEST(LutGrids, TetrahedronKeysWeightsAndTies) {
  // a, b and c are the fractions along the three axes. The expected keys follow three comparisons:
  // 4 if a < b, plus 2 if a < c, plus 1 if b < c. So (30, 10, 50) gives 2 + 1 = 3, and the keys 2
  // and 5 cannot occur because their comparisons contradict each other.
  struct Case {
    uint32_t a, b, c, key;
    uint32_t w[4], off[3];
  } cases[] = {
      {50, 30, 10, 0, {78, 20, 20, 10}, {100, 110, 111}}, {50, 10, 30, 1, {78, 20, 20, 10}, {100, 101, 111}},
      {30, 10, 50, 3, {78, 20, 20, 10}, {1, 101, 111}},   {30, 50, 10, 4, {78, 20, 20, 10}, {10, 110, 111}},
      {10, 50, 30, 6, {78, 20, 20, 10}, {10, 11, 111}},   {10, 30, 50, 7, {78, 20, 20, 10}, {1, 11, 111}},
      // Ties go to the earlier axis.
      {40, 40, 40, 0, {88, 0, 0, 40}, {100, 110, 111}},   {40, 40, 10, 0, {88, 0, 30, 10}, {100, 110, 111}},
      {40, 10, 10, 0, {88, 30, 0, 10}, {100, 110, 111}},  {10, 40, 40, 6, {88, 0, 30, 10}, {10, 11, 111}},
      {40, 10, 40, 1, {88, 0, 30, 10}, {100, 101, 111}},  {10, 10, 40, 3, {88, 30, 0, 10}, {1, 101, 111}},
  };
  for (const auto& c : cases) {
    DclTetra t{};
    EXPECT_EQ(Dcl_TetraKey(c.a, c.b, c.c), c.key) << c.a << "," << c.b << "," << c.c;
    // The strides 100, 10 and 1 make an offset readable as the axes already stepped: 101 means the
    // first and third. The cell is 128 wide, so the four weights add up to 128. For (50, 30, 10)
    // they are 128 - 50, 50 - 30, 30 - 10 and 10.
    Dcls_GetInterpolateVolAndGridOff(&t, c.a, c.b, c.c, 100, 10, 1, 128);
    EXPECT_EQ(U32s(t.w, t.w + 4), U32s(c.w, c.w + 4)) << c.a << "," << c.b << "," << c.c;
    EXPECT_EQ(U32s(t.off, t.off + 3), U32s(c.off, c.off + 3)) << c.a << "," << c.b << "," << c.c;
  }
}

TEST(LutGrids, RefusedGridsAndTables) {
  // Full scale is 255 for 8-bit positions and 65280, or 255 times 256, for 16-bit ones. A grid has
  // to start at 0 and end exactly there.
  U32s ok8 = {0, 100, 255}, ok16 = {0, 25600, 65280};
  struct Case {
    const char* what;
    U32s pos;
    int32_t p;
  } bad[] = {
      {"does not start at 0", {5, 100, 255}, 1},
      {"stops short of full scale", {0, 100, 254}, 1},
      {"decreases", {0, 200, 100, 255}, 1},
      {"repeats a point", {0, 100, 100, 255}, 1},
      {"one point", {0}, 1},
      {"16-bit steps under 256", {0, 200, 65280}, 2},
      {"16-bit stops short", {0, 25600, 65279}, 2},
  };
  uint32_t out[256];
  for (const auto& c : bad) {
    // The count passed on is the real length of the list, so each grid is refused for its values
    // or its single point and not for a wrong count.
    const auto n = static_cast<uint32_t>(c.pos.size());
    EXPECT_EQ(Dcl_GetPreTable(out, c.pos.data(), static_cast<uint32_t>(c.p), static_cast<int32_t>(n)), 1u) << c.what;
    EXPECT_EQ(Dcl_GetRebuildGridPos(out, n, c.pos.data(), 3, c.p), 1u) << c.what;
    if (c.p == 1) {
      EXPECT_EQ(Dcl_GetSrcLutGridPosIndex(out, c.p, n, c.pos.data()), 1u) << c.what;
    }
  }
  EXPECT_EQ(Dcl_GetPreTable(out, ok8.data(), 1, 3), 0u);
  EXPECT_EQ(Dcl_GetPreTable(out, ok16.data(), 2, 3), 0u);
  EXPECT_EQ(Dcl_GetSrcLutGridPosIndex(out, 1, 3, ok8.data()), 0u);
  // Rebuild grids hold at most 64 points; the built-in ones are fixed sizes.
  U32s wide(65);
  // The 65 points rise strictly from 0 to 255, so nothing but their number can be the reason for
  // the refusal.
  for (uint32_t i = 0; i < 65; ++i) wide[i] = i * 255 / 64;
  wide[64] = 255;
  EXPECT_EQ(Dcl_GetRebuildGridPos(out, 65, wide.data(), 4, 1), 1u);
  // Without a given grid the count has to be one of the built-in sizes for that dimension. 64
  // points are accepted in 3D but refused in 4D, where 32 are accepted.
  EXPECT_EQ(Dcl_GetRebuildGridPos(out, 48, nullptr, 3, 1), 1u);
  EXPECT_EQ(Dcl_GetRebuildGridPos(out, 64, nullptr, 4, 1), 1u);
  EXPECT_EQ(Dcl_GetRebuildGridPos(out, 255, nullptr, 1, 1), 1u);
  ASSERT_EQ(Dcl_GetRebuildGridPos(out, 32, nullptr, 4, 2), 0u);
  // The built-in 32-point grid starts in steps of 4 levels, here on the 16-bit scale, and its last
  // point is full scale.
  EXPECT_EQ(out[1], 4u << 8);
  EXPECT_EQ(out[31], 65280u);
}

TEST(LutGrids, PreTableAndSourceIndexHitGridPointsExactly) {
  uint32_t pos[64], pre[256], index[256];
  for (int32_t p : {1, 2}) {
    ASSERT_EQ(Dcl_GetRebuildGridPos(pos, 64, nullptr, 3, p), 0u);
    ASSERT_EQ(Dcl_GetPreTable(pre, pos, static_cast<uint32_t>(p), 64), 0u);
    // A pre-table entry is a grid coordinate with its fraction in the low bits: 8 of them for
    // 8-bit jobs and 16 for 16-bit ones. The table is indexed by 8-bit level in both cases, so
    // 16-bit positions are shifted down first. A level on point i must give i with a zero
    // fraction.
    const uint32_t s = p == 1 ? 8 : 16;
    for (uint32_t i = 0; i < 64; ++i) {
      const uint32_t level = p == 1 ? pos[i] : pos[i] >> 8;
      EXPECT_EQ(pre[level], i << s) << "p " << p << " point " << i;
    }
    // Strictly rising coordinates mean that no two input levels share a position in the rebuilt
    // grid.
    for (uint32_t v = 1; v < 256; ++v) EXPECT_GT(pre[v], pre[v - 1]);
  }
  // Uniform source grid of 16 points (step 17): levels 17i sit on point i.
  const std::vector<uint16_t> axis = testkit::EvenAxis(16, 255);
  const U32s src(axis.begin(), axis.end());
  ASSERT_EQ(Dcl_GetSrcLutGridPosIndex(index, 1, 16, src.data()), 0u);
  // The 8-bit source index has seven fraction bits, so a cell is 128 wide, as in the tetrahedron
  // cases above. Level 34 lies on point 2 and gives 256.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(index[17 * i], i << 7);
  // 16-bit positions whose cells are not whole multiples of 256 still give
  // every level its own coordinate, full scale the last point.
  const U32s odd = {0, 300, 40000, 65280};
  ASSERT_EQ(Dcl_GetSrcLutGridPosIndex(index, 2, 4, odd.data()), 0u);
  // The 16-bit source index has sixteen fraction bits, and point 3 is the last of the four.
  EXPECT_EQ(index[255], 3u << 16);
  for (uint32_t v = 1; v < 256; ++v) EXPECT_GT(index[v], index[v - 1]) << v;
}

// ---- rebuild against Little CMS --------------------------------------------

LutSpec SmoothSpec(int dim, int grid, std::vector<uint8_t> codes, int elem = 1) {
  LutSpec s;
  s.dim = dim;
  s.elem = elem;
  s.codes = std::move(codes);
  // The axis ends at the full scale of the element size, which the grid checks demand of a usable
  // resource.
  s.axis = testkit::EvenAxis(grid, elem == 2 ? 65280 : 255);
  // The lambda keeps its own copy of the axis, because it is called long after this function's s
  // has gone. A test that later replaces spec.axis therefore has to replace spec.value too, or the
  // values would still follow the old axis.
  const std::vector<uint16_t> axis = s.axis;
  s.value = [axis, dim, elem](const uint32_t* idx, uint32_t ink) {
    return testkit::SmoothLutValue(axis, elem, idx, dim, ink);
  };
  return s;
}

// The order matters: it has to agree with the LUT order the colour manager gives for the job's
// output type, as a build with other ink codes is refused.
const std::vector<uint8_t> kEightInks = {1, 4, 2, 5, 3, 0, 7, 11};  // output type 9

// Little CMS evaluates the same table on the same uniform grid, 16-bit.
// Its 4-input CLUT is linear along its first input, so the table is handed
// over with K first.
struct LcmsLut {
  // Expects 8-bit table values on a uniform grid, since the Little CMS stage is given only a point
  // count and no positions.
  LcmsLut(const LutSpec& s, const std::vector<uint16_t>& table) {
    const uint32_t g = static_cast<uint32_t>(s.axis.size()), n = static_cast<uint32_t>(s.codes.size());
    std::vector<uint16_t> t(table.size());
    const uint64_t points = table.size() / n;
    for (uint64_t p = 0; p < points; ++p) {
      uint64_t q = p;
      if (s.dim == 4) {  // ours (c, m, y, k) -> theirs (k, c, m, y)
        // Moves K from the fastest axis to the slowest. With g = 6 the point (1, 2, 3, 4) has p =
        // 310, which splits into k = 4 and cmy = 51, so q = 4 * 216 + 51 = 915.
        const uint64_t k = p % g, cmy = p / g;
        q = k * g * g * g + cmy;
      }
      // Multiplying by 257 maps 0..255 exactly onto 0..65535, the range Little CMS works in.
      for (uint32_t i = 0; i < n; ++i) t[q * n + i] = static_cast<uint16_t>(table[p * n + i] * 257);
    }
    pipe = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(s.dim), n);
    // Little CMS copies the table into the stage, so the local vector may go out of scope.
    // Inserting the stage hands it to the pipeline, which frees it in the destructor.
    cmsStage* st = cmsStageAllocCLut16bit(nullptr, g, static_cast<cmsUInt32Number>(s.dim), n, t.data());
    cmsPipelineInsertStage(pipe, cmsAT_END, st);
    dim = s.dim;
  }
  ~LcmsLut() { cmsPipelineFree(pipe); }
  // 8-bit inputs in our axis order; 8-bit outputs.
  void Eval(const uint32_t* in, uint32_t* out, uint32_t n) const {
    cmsUInt16Number i16[4], o16[32];
    if (dim == 4) {
      // K goes first to match the reordered table; C, M and Y follow in their own order.
      i16[0] = static_cast<cmsUInt16Number>(in[3] * 257);
      for (int a = 0; a < 3; ++a) i16[a + 1] = static_cast<cmsUInt16Number>(in[a] * 257);
    } else {
      for (int a = 0; a < 3; ++a) i16[a] = static_cast<cmsUInt16Number>(in[a] * 257);
    }
    cmsPipelineEval16(i16, o16, pipe);
    // Rounds to the nearest byte, undoing the factor 257: 128 gives 0, 129 gives 1 and 65535 gives
    // 255.
    for (uint32_t k = 0; k < n; ++k) out[k] = (o16[k] + 128) / 257;
  }
  cmsPipeline* pipe;
  int dim;
};

TEST(LutRebuild, MatchesLittleCmsWithinOneStep) {
  struct Case {
    // The source grids of 16, 18 and 6 points divide 255 into whole steps of 17, 15 and 51. The
    // axis is then exactly uniform, and a difference cannot come from rounded grid positions.
    int dim, grid;
    uint32_t rebuild;
  } cases[] = {{3, 16, 64}, {3, 18, 32}, {4, 6, 32}};
  for (const auto& c : cases) {
    const LutSpec spec = SmoothSpec(c.dim, c.grid, kEightInks);
    LutJobKit kit(spec, 9, 1);
    ColorCvtLutInfo* info = kit.Build<CprBuild>(static_cast<uint32_t>(c.dim), c.rebuild);
    ASSERT_NE(info, nullptr) << c.dim << "D grid " << c.grid;
    // Eight inks at four to a word.
    EXPECT_EQ(info->unitSize, 2u);
    LcmsLut lcms(spec, kit.table);
    const uint32_t g = info->gridCount;
    const uint64_t entries = c.dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g;
    int worst = 0;
    for (uint64_t e = 0; e < entries; ++e) {
      // Splits the entry number into axis indices, the last axis being the fastest. With 64 points
      // per axis, entry 130 is the point (0, 2, 2). The positions are read from the result itself,
      // so the reference is evaluated at the points the builder says it used.
      uint32_t in[4];
      uint64_t rest = e;
      for (int a = c.dim - 1; a >= 0; --a) {
        in[a] = info->rebuildGridPos[rest % g];
        rest /= g;
      }
      uint32_t want[8];
      lcms.Eval(in, want, 8);
      for (uint32_t k = 0; k < 8; ++k)
        worst = std::max(worst, std::abs(static_cast<int>(Unpacked(info, e, k)) - static_cast<int>(want[k])));
    }
    // One step is allowed because the two engines round their integer sums differently.
    EXPECT_LE(worst, 1) << c.dim << "D grid " << c.grid;
  }
}

// 16-bit jobs: an 8-bit resource widened through the decode table and a
// 16-bit resource, against the double model on the 65280 scale.
TEST(LutRebuild, SixteenBitJobsMatchTheModel) {
  struct Case {
    int dim, grid, elem;
    uint32_t rebuild;
  } cases[] = {{3, 9, 1, 64}, {3, 7, 2, 64}, {4, 5, 1, 32}, {4, 5, 2, 32}};
  for (const auto& c : cases) {
    // These four codes are the LUT inks of output type 1, which the kit is told to build.
    const LutSpec spec = SmoothSpec(c.dim, c.grid, {1, 2, 3, 0}, c.elem);
    LutJobKit kit(spec, 1, 2);
    ColorCvtLutInfo* info = kit.Build<CprBuild>(static_cast<uint32_t>(c.dim), c.rebuild);
    ASSERT_NE(info, nullptr) << c.dim << "D elem " << c.elem;
    EXPECT_EQ(info->precision, 2u);
    // Four inks again take two words, because a word holds two of them at 16 bits.
    EXPECT_EQ(info->unitSize, 2u);
    // An 8-bit resource decodes to 256 times its value here, so its table and axis are both raised
    // to the 65280 scale before the model reads them. A 16-bit resource is on that scale already.
    const double scale = c.elem == 1 ? 256.0 : 1.0;
    std::vector<double> table = ToDouble(kit.table), axis;
    for (double& v : table) v *= scale;
    for (uint16_t a : spec.axis) axis.push_back(a * scale);
    const uint32_t g = info->gridCount;
    EXPECT_EQ(info->rebuildGridPos[g - 1], 65280u);
    const uint64_t entries = c.dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g;
    double worst = 0;
    // A stride of 7 shares no factor with 32 or 64, so the sample still visits every index of the
    // last axis while doing a seventh of the work.
    for (uint64_t e = 0; e < entries; e += 7) {
      double in[4];
      uint64_t rest = e;
      for (int a = c.dim - 1; a >= 0; --a) {
        in[a] = info->rebuildGridPos[rest % g];
        rest /= g;
      }
      for (uint32_t k = 0; k < 4; ++k)
        worst = std::max(worst, std::abs(Unpacked(info, e, k) - TetraModel(table, axis, c.dim, 4, in, k)));
    }
    // Each product is truncated on its own: four per tetrahedron, and in 4D
    // two tetrahedra and the blend, a few steps of 1/65280 below the model.
    EXPECT_LE(worst, c.dim == 3 ? 4.0 : 8.0) << c.dim << "D elem " << c.elem;
  }
}

TEST(LutRebuild, GridPointsKeepTheirValuesAtEveryPrecision) {
  // Source points every 32 levels; the resource's rebuild grid every 8, so
  // every fourth rebuilt point is a source point.
  LutSpec spec = SmoothSpec(3, 9, {1, 2, 3, 0});
  // The last step is 31 instead of 32, so that the axis ends at 255.
  spec.axis = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  // A different factor for each axis and ink, wrapped at 256, makes neighbouring values jump. A
  // swapped axis, a shifted index or any blending at a grid point would then show up as a wrong
  // value.
  spec.value = [](const uint32_t* idx, uint32_t ink) {
    return static_cast<uint16_t>((idx[0] * 37 + idx[1] * 11 + idx[2] * 29 + ink * 53) % 256);
  };
  // Levels 0 to 248 in steps of 8 are 32 points, and 255 is the 33rd.
  for (uint32_t i = 0; i < 32; ++i) spec.rebuildGrid.push_back(8 * i);
  spec.rebuildGrid.push_back(255);
  for (int32_t p : {1, 2}) {
    LutJobKit kit(spec, 1, p);
    ColorCvtLutInfo* info = kit.Build<CprBuild>(3, 33);
    ASSERT_NE(info, nullptr) << "precision " << p;
    ASSERT_EQ(info->gridCount, 33u);
    const uint32_t scale = p == 2 ? 256 : 1;
    EXPECT_EQ(info->rebuildGridPos[32], 255 * scale);
    for (uint32_t i = 0; i < 9; ++i)
      for (uint32_t j = 0; j < 9; ++j)
        for (uint32_t k = 0; k < 9; ++k) {
          // Source point i lies at level 32 i, which is rebuilt point 4 i. The end points, 8 and
          // 32, both stand for 255.
          const uint32_t ri = i == 8 ? 32 : 4 * i, rj = j == 8 ? 32 : 4 * j, rk = k == 8 ? 32 : 4 * k;
          // An exact match is demanded because all the weight falls on one corner here, at both
          // precisions.
          const uint64_t e = (uint64_t{ri} * 33 + rj) * 33 + rk;
          for (uint32_t ink = 0; ink < 4; ++ink)
            ASSERT_EQ(Unpacked(info, e, ink), kit.table[((i * 9 + j) * 9 + k) * 4 + ink] * scale)
                << "p " << p << " point " << i << "," << j << "," << k;
        }
  }
}

TEST(LutRebuild, PrecisionRules) {
  // One 16-bit resource serves the first two refusals: an 8-bit job cannot use it at all, and a
  // 16-bit job cannot use it together with a curved double gamma.
  const LutSpec wide = SmoothSpec(3, 5, {1, 2, 3, 0}, 2);
  LutJobKit eightBitJob(wide, 1, 1);
  EXPECT_EQ(eightBitJob.Build<CprBuild>(3, 64), nullptr) << "8-bit job, 16-bit resource";
  LutSpec curved = wide;
  curved.dbg255 = 120;
  LutJobKit curvedWide(curved, 1, 2);
  EXPECT_EQ(curvedWide.Build<CprBuild>(3, 64), nullptr) << "16-bit resource with a curved double gamma";
  // The resource holds a 3D table and the build asks for a 4D one, which fails with detail 720003.
  LutJobKit wrongType(SmoothSpec(3, 5, {1, 2, 3, 0}), 1, 1);
  // The detail is shared by all builds and keeps the first value recorded, so it has to be cleared
  // before a case that checks it.
  ErrorInfo<CprBuild>::Set(0);
  EXPECT_EQ(wrongType.Build<CprBuild>(4, 32), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 720003u);
  // A resource without its double-gamma table fails with a detail of its own, 720001.
  LutSpec noDbg = SmoothSpec(3, 5, {1, 2, 3, 0});
  noDbg.writeDbg = false;
  LutJobKit missing(noDbg, 1, 1);
  ErrorInfo<CprBuild>::Set(0);
  EXPECT_EQ(missing.Build<CprBuild>(3, 64), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 720001u);
  // The last code is 4 where output type 1 has 0; nothing else differs from a resource that
  // builds.
  LutJobKit otherInks(SmoothSpec(3, 5, {1, 2, 3, 4}), 1, 1);
  EXPECT_EQ(otherInks.Build<CprBuild>(3, 64), nullptr) << "ink codes differ from the colour manager's";
  // Leaves no detail behind for the tests that run after this one in the same process.
  ErrorInfo<CprBuild>::Set(0);
}

TEST(LutRebuild, DamagedGridsFailCleanly) {
  // A bad grid must end in a null result whether it is the source axis of a mono table, that of a
  // colour table, or the rebuild grid stored in the resource.
  struct Case {
    const char* what;
    bool mono;
    std::vector<uint16_t> axis;
    std::vector<uint32_t> rebuild;
  } cases[] = {
      {"mono grid falls", true, {0, 200, 100, 255}, {}},
      {"mono grid stops short", true, {0, 100, 200}, {}},
      {"mono grid starts late", true, {10, 100, 255}, {}},
      {"colour grid of one point", false, {0}, {}},
      {"rebuild grid stops short", false, {0, 128, 255}, {0, 100, 200}},
      {"rebuild grid falls", false, {0, 128, 255}, {0, 200, 100, 255}},
  };
  for (const auto& c : cases) {
    LutSpec spec = SmoothSpec(3, 3, {0});
    spec.mono = c.mono;
    spec.axis = c.axis;
    spec.rebuildGrid = c.rebuild;
    // Replaced together with the axis, since the function made by SmoothSpec is bound to its own
    // three-point axis.
    spec.value = [](const uint32_t* idx, uint32_t) { return static_cast<uint16_t>(idx[0] * 40); };
    // Output type 0 has the one LUT ink 0; a colour build of it reads the
    // colour table.
    LutJobKit kit(spec, 0, 1);
    kit.halftone.output_type = c.mono ? 0 : 1;
    EXPECT_EQ(kit.Build<CprBuild>(3, 64), nullptr) << c.what;
  }
}

TEST(LutRebuild, MonoTableFillsTheDiagonal) {
  LutSpec spec;
  spec.mono = true;
  spec.codes = {0};
  spec.axis = {0, 64, 128, 192, 255};
  // Falls by 60 for each grid point, giving 255, 195, 135, 75 and 15, the list the expected values
  // are taken from below.
  spec.value = [](const uint32_t* idx, uint32_t) { return static_cast<uint16_t>(255 - idx[0] * 60); };
  LutJobKit kit(spec, 0, 1);
  ColorCvtLutInfo* info = kit.Build<CprBuild>(3, 64);
  ASSERT_NE(info, nullptr);
  uint32_t pos[64];
  // The positions are fetched separately, so the expected curve does not depend on what the build
  // stored in its result.
  ASSERT_EQ(Dcl_GetRebuildGridPos(pos, 64, nullptr, 3, 1), 0u);
  const std::vector<double> axis = {0, 64, 128, 192, 255}, values = {255, 195, 135, 75, 15};
  for (uint32_t i = 0; i < 64; ++i) {
    // A gray input interpolates between diagonal points only.
    const double x = pos[i];
    // The same cell rule as in TetraModel, in one dimension. For example, x = 96 lies halfway
    // between 64 and 128 and gives 165, halfway between 195 and 135.
    size_t c = 0;
    while (c + 2 < axis.size() && x > axis[c + 1]) ++c;
    const double f = (x - axis[c]) / (axis[c + 1] - axis[c]);
    const double want = values[c] + (values[c + 1] - values[c]) * f;
    // Entry (i, i, i) is the gray diagonal, where all three fractions are equal and only the low
    // and high corners of the cell have weight.
    EXPECT_NEAR(Unpacked(info, (uint64_t{i} * 64 + i) * 64 + i, 0), want, 1.0) << i;
  }
}

// The 8-bit table builder walks rows of the innermost axis a cell and a
// tetrahedron at a time; each entry must still be exactly the single-point
// interpolation's at its position, and exactly the model's of the rule
// (written apart in LutModel.h; checked at every seventh point of the large
// 4D table): whole and partial words of inks, source
// values from 0 to 255 on uneven axes, curved double gammas, the code table
// of large tables and the direct encoding of small ones, the cleared point,
// and 4D points pushed over full scale by a duty factor.
TEST(LutRebuild, EveryEntryIsTheSinglePointInterpolation) {
  // An empty given list selects the built-in grid, and a clearOrder of -1 means that no ink is
  // cleared. A dutyScale of 1300 is about 1.27 in units of 1024.
  struct Case {
    const char* what;
    uint32_t dim, inks, rebuild;
    std::vector<uint32_t> axis, given;
    uint32_t dutyScale;
    int32_t clearOrder;
  } cases[] = {
      {"3D four inks, built-in grid, cleared", 3, 4, 64, {0, 64, 128, 191, 255}, {}, kDutyOne, 2},
      {"3D five inks, cleared, uneven axis", 3, 5, 64, {0, 9, 30, 77, 140, 141, 200, 255}, {}, kDutyOne, 4},
      {"3D three inks, small given grid", 3, 3, 7, {0, 100, 255}, {0, 1, 40, 127, 128, 254, 255}, kDutyOne, 1},
      {"3D eight inks, 32 points", 3, 8, 32, {0, 20, 60, 61, 62, 150, 255}, {}, kDutyOne, -1},
      {"4D four inks over full scale", 4, 4, 32, {0, 90, 170, 255}, {}, 1300, 0},
      {"4D six inks, small given grid", 4, 6, 5, {0, 128, 255}, {0, 3, 128, 200, 255}, kDutyOne, 5},
  };
  // Curved, with every amount within 16 bits (255 decodes to 0xFF00), as
  // the builder's walk over a decoded source takes them. The model's tables
  // are the builder's input.
  U32s modelDec, modelEnc;
  lutmodel::DoubleGammaTables(140, 100, modelDec, modelEnc);
  uint32_t dec[kDbgDecodeSize], enc[kDbgEncodeSize];
  ASSERT_EQ(GetDbgDecTable(dec, 140, 100), 0u);
  ASSERT_EQ(GetDbgEncTable(enc, 140, 100), 0u);
  // The tables are compared first, so that a later mismatch points to the interpolation and not to
  // its input.
  ASSERT_EQ(U32s(dec, dec + kDbgDecodeSize), modelDec);
  ASSERT_EQ(U32s(enc, enc + kDbgEncodeSize), modelEnc);
  ASSERT_EQ(*std::max_element(dec, dec + kDbgDecodeSize), 0xFF00u);
  // A fixed seed and a fixed generator give the same tables on each run, so a reported entry
  // number can be looked up again.
  uint32_t seed = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto G = static_cast<uint32_t>(c.axis.size());
    uint64_t points = 1;
    for (uint32_t a = 0; a < c.dim; ++a) points *= G;
    std::vector<uint8_t> values(points * c.inks);
    for (size_t e = 0; e < values.size(); ++e) {
      seed = seed * 1103515245u + 12345u;
      // A share of the extremes, where the sums are largest and smallest.
      const uint32_t r = seed >> 16;
      // The low three bits of r choose the kind of value: one in eight is 0, one in eight is 255.
      // The rest are taken from the bits above, so that the choice does not influence the value.
      values[e] = static_cast<uint8_t>(r % 8 == 0 ? 0 : r % 8 == 1 ? 255 : r >> 3);
    }
    // The source record is filled by hand, which allows ink counts and grids that no output type
    // has to offer.
    DclSourceLut src{};
    src.table = values.data();
    src.gridCount = G;
    std::copy(c.axis.begin(), c.axis.end(), src.gridPos);
    src.inkCount = c.inks;
    src.dimension = c.dim;
    src.gamma = 100;
    src.clearZero = c.clearOrder >= 0 ? 1 : 0;
    src.clearOrder = c.clearOrder;
    src.dutyScale = c.dutyScale;
    // Ink k simply gets code k, and the unused slots are marked absent.
    for (uint32_t k = 0; k < kDclMaxInks; ++k) src.colorCodes[k] = k < c.inks ? k : kAbsent;
    src.inkElement = 1;
    uint32_t index[256];
    ASSERT_EQ(Dcl_GetSrcLutGridPosIndex(index, 1, G, src.gridPos), 0u);
    // The rebuild gets its memory from this manager, so the manager is deleted only after the last
    // comparison has read the table.
    MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
    uint32_t positions[kDclMaxRebuildGrid];
    const uint32_t* table = Dcl_RebuildLut(&src, nullptr, 1, dec, enc, index, c.rebuild, positions,
                                           c.given.empty() ? nullptr : c.given.data(), mem, nullptr);
    ASSERT_NE(table, nullptr);
    const uint32_t g = c.rebuild, unit = Dcl_GetLutUnitSizeU32(c.inks);
    const uint64_t entries = c.dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g;
    // White is the last entry in 3D, where all inputs are 255, and entry 0 in 4D, where there is
    // no ink. Without a clear ink the value is one past the end, so no entry ever matches it.
    const uint64_t cleared = c.clearOrder < 0 ? entries : c.dim == 4 ? 0 : entries - 1;
    lutmodel::Source8 model{values.data(), G, c.inks, lutmodel::SourceIndex8(c.axis), {}};
    for (uint32_t k = 0; k < c.inks; ++k) model.codes.push_back(k);
    const U32s grid = c.given.empty() ? lutmodel::BuiltInGrid(static_cast<int>(c.dim), g) : c.given;
    ASSERT_EQ(grid.size(), g);
    uint64_t wrong = 0, firstWrong = entries, wrongModel = 0, firstWrongModel = entries;
    for (uint64_t e = 0; e < entries; ++e) {
      int32_t in[4];
      uint64_t rest = e;
      for (int a = static_cast<int>(c.dim) - 1; a >= 0; --a) {
        uint64_t q = positions[rest % g];
        // Rounded scaling in units of 1024. At 1300 the full level 255 becomes (331500 + 512) >>
        // 10 = 324, well over full scale, while kDutyOne leaves a position as it is.
        if (c.dim == 4) q = (q * c.dutyScale + 512) >> 10;
        in[a] = static_cast<int32_t>(q);
        rest /= g;
      }
      uint32_t v[kDclMaxInks], want[kDclMaxInks / 4];
      if (c.dim == 3)
        Dcls_Interpolate3D(v, in[0], in[1], in[2], dec, enc, &src, index);
      else
        Dcls_Interpolate4D(v, in[0], in[1], in[2], in[3], dec, enc, &src, index);
      // Clearing belongs to the table and not to a single point, so the test applies it to the
      // expected inks before packing them.
      if (e == cleared) v[c.clearOrder] = 0;
      Dcl_RearrangeLut(want, v, c.inks);
      // Whole words are compared, so the unused bytes of a partly filled last word, as with five
      // inks, have to agree as well.
      if (!std::equal(want, want + unit, table + e * unit)) {
        ++wrong;
        firstWrong = std::min(firstWrong, e);
      }
      // The model at every point of the small tables, every seventh of the
      // large 4D one (and at the cleared point).
      if (entries > 200000 && e % 7 != 0 && e != cleared) continue;
      // The small tables come here with each entry. Tables of more than 200000 entries, 64 cubed
      // and 32 to the fourth, come with every seventh and the cleared one. The positions are
      // computed anew from the model's grid, not from the builder's output.
      int32_t at[4];
      rest = e;
      for (int a = static_cast<int>(c.dim) - 1; a >= 0; --a) {
        at[a] = static_cast<int32_t>(c.dim == 4 ? (grid[rest % g] * c.dutyScale + 512) >> 10 : grid[rest % g]);
        rest /= g;
      }
      U32s m = lutmodel::Point8(model, at, static_cast<int>(c.dim), modelDec, modelEnc);
      if (e == cleared) m[static_cast<size_t>(c.clearOrder)] = 0;
      if (lutmodel::Pack8(m) != U32s(table + e * unit, table + (e + 1) * unit)) {
        ++wrongModel;
        firstWrongModel = std::min(firstWrongModel, e);
      }
    }
    // Mismatches are counted and reported once per table, because a wrong rule could otherwise
    // print up to a million failures.
    EXPECT_EQ(wrong, 0u) << "first at entry " << firstWrong;
    EXPECT_EQ(wrongModel, 0u) << "against the model, first at entry " << firstWrongModel;
    Mgr_DeleteMemMgr(mem);
  }
}

// ---- clear flag ------------------------------------------------------------

TEST(LutRebuild, ClearFlagRows) {
  // Output type 27: eight inks, the clear ink (code 10) last in LUT order.
  LutSpec spec;
  // The clear ink is read back as ink 7 and the neighbour before it as ink 6.
  spec.codes = {1, 8, 2, 14, 3, 0, 9, 10};
  spec.axis = {0, 128, 255};
  // The table is constant over the grid, so interpolation changes nothing and a missing ink can
  // only come from the flag. Ink 0 is 40, ink 6 is 160 and the clear ink is 180.
  spec.value = [](const uint32_t*, uint32_t ink) { return static_cast<uint16_t>(40 + 20 * ink); };
  // The columns say what survives: the other inks, the clear ink inside the table, and the clear
  // ink at white. Flags 0 and 6 keep everything, 1 and 2 drop the clear ink, 3 drops it at white
  // alone, 4 keeps nothing but the clear ink, and 5 does the same but leaves white empty.
  struct Case {
    uint32_t flag;
    bool others, clear, clearAtWhite;
  } cases[] = {{0, true, true, true},   {1, true, false, false}, {2, true, false, false}, {3, true, true, false},
               {4, false, true, true},  {5, false, true, false}, {6, true, true, true}};
  for (int dim : {3, 4}) {
    spec.dim = dim;
    for (const auto& c : cases) {
      LutJobKit kit(spec, 27, 1);
      ColorCvtLutInfo* info = kit.Build<CprBuild>(static_cast<uint32_t>(dim), 32, c.flag);
      ASSERT_NE(info, nullptr) << dim << "D flag " << c.flag;
      const uint64_t g = 32;
      // White is the last entry in 3D and the first in 4D. The inner point (5, 6, 7), with K at 8
      // in 4D, stands for the rest of the table.
      const uint64_t white = dim == 3 ? g * g * g - 1 : 0;
      const uint64_t inner = dim == 3 ? (5 * g + 6) * g + 7 : ((5 * g + 6) * g + 7) * g + 8;
      EXPECT_EQ(Unpacked(info, inner, 0), c.others ? 40u : 0u) << dim << "D flag " << c.flag;
      EXPECT_EQ(Unpacked(info, inner, 7), c.clear ? 180u : 0u) << dim << "D flag " << c.flag;
      EXPECT_EQ(Unpacked(info, white, 7), c.clearAtWhite ? 180u : 0u) << dim << "D flag " << c.flag;
      EXPECT_EQ(Unpacked(info, white, 6), c.others ? 160u : 0u) << dim << "D flag " << c.flag;
    }
  }
}

// ---- duty blocks ------------------------------------------------------------

U32s DutyFactorBlock(uint32_t factor) {
  // Layout of the block in 32-bit words: the 16-byte identifier in words 0 to 3, the factor in
  // word 4, and all ones in words 5 to 31. The check refuses a block whose tail differs.
  U32s b(32, 0xFFFFFFFFu);
  std::memcpy(b.data(), kDutyFactorId, 16);
  b[4] = factor;
  return b;
}

TEST(DutyCheck, StatusAndCodes) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  CgrClrMgr* four = Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem);
  const U32s mdf(32, 1024);
  // Each of these blocks changes one word of a valid one, so the expected code can be traced to
  // that word.
  U32s limit(32, 1024), over(32, 1024), tail = DutyFactorBlock(2048);
  limit[3] = 4096;
  over[3] = 4097;
  tail[20] = 0;
  U32s idOnly = DutyFactorBlock(2048);
  idOnly[0] = 0;
  idOnly[5] = 7;  // neither form
  // A block is read as MDF values as long as these stay within 4096. One value of 4097 sends it to
  // the duty-factor check, which it fails with 710010 for lack of the identifier. Status 1 stands
  // for MDF values and 2 for duty factors.
  struct Case {
    const char* what;
    std::vector<U32s> blocks;
    const CgrClrMgr* colours;
    uint32_t code, status;
  } cases[] = {
      {"default MDF", {mdf, mdf}, four, 0, 1},
      {"4096 allowed", {limit}, four, 0, 1},
      {"no areas", {}, four, 0, 1},
      {"duty factor everywhere", {DutyFactorBlock(2048), DutyFactorBlock(2048)}, four, 0, 2},
      {"4097 makes a duty-factor check", {over}, four, 710010, 0},
      {"factor out of range", {DutyFactorBlock(100)}, four, 710011, 0},
      {"tail not all ones", {tail}, four, 710010, 0},
      {"mixed", {DutyFactorBlock(2048), mdf}, four, 710012, 0},
      {"no colours: every block checked as duty factor", {DutyFactorBlock(512)}, nullptr, 0, 2},
      {"no colours, MDF values", {mdf}, nullptr, 710010, 0},
  };
  for (const auto& c : cases) {
    // The checker takes all areas as one run of 32-word blocks, with their number passed
    // separately.
    U32s flat;
    for (const U32s& b : c.blocks) flat.insert(flat.end(), b.begin(), b.end());
    ErrorInfo<CprBuild>::Set(0);
    uint32_t status = 0;
    EXPECT_EQ(Dcls_MdfDfCheck<CprBuild>(&status, flat.data(), static_cast<uint32_t>(c.blocks.size()), c.colours),
              c.code)
        << c.what;
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.code) << c.what;
    // The status carries a meaning only when the check succeeds, so it is not compared for refused
    // blocks.
    if (c.code == 0) {
      EXPECT_EQ(status, c.status) << c.what;
    }
  }
  // The first detail recorded stays.
  ErrorInfo<CprBuild>::Set(0);
  const U32s mixed = [&] {
    U32s f = DutyFactorBlock(2048);
    f.insert(f.end(), mdf.begin(), mdf.end());
    return f;
  }();
  uint32_t status = 0;
  // The temporary block lives until the end of the full expression, so its pointer is valid during
  // the call.
  Dcls_MdfDfCheck<CprBuild>(&status, DutyFactorBlock(100).data(), 1, four);
  Dcls_MdfDfCheck<CprBuild>(&status, mixed.data(), 2, four);
  // The second call fails for another reason, 710012, but must not replace the detail of the
  // first.
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 710011u);
  ErrorInfo<CprBuild>::Set(0);
  Mgr_DeleteMemMgr(mem);
}

// ---- colour and duty adjustment --------------------------------------------

TEST(ColorAdjust, IntegerLogAndGamma) {
  // Logarithms are integers in units of 1/5000: ln 255 is 5.54126, which gives 27706.
  EXPECT_EQ(LogInteger(1), 0u);
  EXPECT_EQ(LogInteger(255), 27706u);
  EXPECT_EQ(LogInteger(511), 31182u);
  for (uint32_t p = 2; p <= 509; ++p) {
    bool prime = true;
    for (uint32_t d = 2; d * d <= p; ++d) prime = prime && p % d != 0;
    if (prime) {
      // Each prime must be the exactly rounded value; for 2, 5000 times 0.693147 gives 3466.
      EXPECT_EQ(LogInteger(p), static_cast<uint32_t>(std::lround(5000 * std::log(p)))) << p;
    }
  }
  // Gamma is given in thousandths, so 2000 squares the level: 255 * (128 / 255)^2 is 64.25, which
  // becomes 64.
  EXPECT_EQ(TranslateGamma(128, 2000), 64u);
  int worst = 0;
  for (uint32_t g = 166; g <= 6000; g += 41) {
    for (uint32_t x = 0; x < 256; ++x) {
      const long want = std::lround(255.0 * std::pow(x / 255.0, g / 1000.0));
      worst = std::max(worst, static_cast<int>(std::labs(static_cast<long>(TranslateGamma(x, g)) - want)));
    }
  }
  EXPECT_LE(worst, 1);
  // At gamma 1000 even one step of error would alter a LUT that should stay as it is, so equality
  // is required here.
  for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(TranslateGamma(x, 1000), x);
}

// A 3D work record of grid 5 on an even axis, on the 8-bit or 16-bit scale.
struct Work {
  Work(uint32_t elementSize, uint32_t inks) : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)) {
    rec.gridCount = 5;
    rec.inkCount = inks;
    rec.dimension = 3;
    rec.gamma = 180;
    const uint32_t scale = elementSize == 2 ? 256 : 1;
    // The positions are 0, 64, 128, 192 and 255, times 256 on the 16-bit scale. The last cell is
    // 63 wide and not 64, which exercises the rescaling of fractions between unequal cells. The
    // slots after the grid are marked absent.
    for (uint32_t i = 0; i < 32; ++i) rec.gridPos[i] = i < 5 ? std::min(64 * i, 255u) * scale : kAbsent;
    const uint32_t count = 125 * inks;
    rec.table = Mgr_AllocMem(mem, count * elementSize);
    for (uint32_t i = 0; i < count; ++i) {
      // A fixed pattern that jumps between neighbours: the first values are 11, 48 and 85.
      const uint32_t v = (i * 37 + 11) % 256;
      if (elementSize == 2)
        static_cast<uint16_t*>(rec.table)[i] = static_cast<uint16_t>(v * 256);
      else
        static_cast<uint8_t*>(rec.table)[i] = static_cast<uint8_t>(v);
    }
    size = count * elementSize;
  }
  // Deleting the manager also releases rec.table, so nothing may read the table after the Work
  // object has gone.
  ~Work() { Mgr_DeleteMemMgr(mem); }
  // Returns a copy, because the adjustments under test overwrite the table in place.
  std::vector<uint8_t> Bytes() const {
    const auto* b = static_cast<const uint8_t*>(rec.table);
    return {b, b + size};
  }
  MgrMemMgr* mem;
  DclLutWork rec{};
  uint32_t size = 0;
};

TEST(ColorAdjust, IdentitySettingsKeepTheLut) {
  _QVS_CPR_HALFTONE_INFO ht{};
  ht.output_type = 1;
  const _QVS_CPR_OPTION_INFO opt = testkit::DefaultOption();
  // The last field is the colour control flag; with 0 in its place the colour settings other than
  // gamma are ignored.
  const DclLutCreateParam param{3, 64, 0, 1};
  for (uint32_t e : {1u, 2u}) {
    Work w(e, 4);
    // Comparing raw bytes demands that neutral settings leave the LUT exactly as it was, without a
    // rounding step in between.
    const std::vector<uint8_t> before = w.Bytes();
    ASSERT_EQ(Dcl_AdjustColor<CprBuild>(&w.rec, nullptr, &ht, &opt, e, &param, w.mem), 0u) << e;
    EXPECT_EQ(w.Bytes(), before) << "element size " << e;
  }
}

TEST(ColorAdjust, RefusedValuesAndTheControlFlag) {
  _QVS_CPR_HALFTONE_INFO ht{};
  ht.output_type = 1;
  // The first value of adj is gamma, where -1 leaves it unset; the others are accepted from -50 to
  // 50 in the last case. Mono output refuses saturation but takes brightness. rc is the returned
  // status and detail the recorded code, which stays 0 on success.
  struct Case {
    const char* what;
    _QVS_CPR_COLOR_ADJUST_INFO adj;
    int32_t outputType;
    uint32_t rc, detail;
  } cases[] = {
      {"brightness 51", {-1, 51, 0, 0, 0, 0, 0}, 1, 1, 2040001},
      {"strength -51", {-1, 0, 0, 0, 0, -51, 0}, 1, 1, 2040001},
      {"gamma 49", {49, 0, 0, 0, 0, 0, 0}, 1, 1, 2040002},
      {"gamma 301", {301, 0, 0, 0, 0, 0, 0}, 1, 1, 2040002},
      {"mono saturation", {-1, 0, 0, 10, 0, 0, 0}, 0, 1, 2040003},
      {"mono brightness", {-1, 10, 0, 0, 0, 0, 0}, 0, 0, 0},
      {"limits", {300, 50, -50, 50, -50, 50, -50}, 1, 0, 0},
  };
  const DclLutCreateParam param{3, 64, 0, 1};
  for (const auto& c : cases) {
    // A fresh work record for each case, so that an accepted adjustment cannot affect the next
    // one.
    Work w(1, 2);
    _QVS_CPR_OPTION_INFO opt = testkit::DefaultOption();
    opt.color_adj = c.adj;
    ht.output_type = c.outputType;
    ErrorInfo<CprBuild>::Set(0);
    EXPECT_EQ(Dcl_AdjustColor<CprBuild>(&w.rec, nullptr, &ht, &opt, 1, &param, w.mem), c.rc) << c.what;
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.detail) << c.what;
  }
  ErrorInfo<CprBuild>::Set(0);
  // Colour control off: brightness is dropped, gamma still applies.
  ht.output_type = 1;
  _QVS_CPR_OPTION_INFO withBrightness = testkit::DefaultOption(), gammaOnly = testkit::DefaultOption();
  // One run has brightness and gamma with the control off, the other gamma alone with the control
  // on. Equal results show both halves of the rule: the brightness had no effect and the gamma did
  // reach the table.
  withBrightness.color_adj.brightness = 20;
  withBrightness.color_adj.gamma = 220;
  gammaOnly.color_adj.gamma = 220;
  const DclLutCreateParam off{3, 64, 0, 0};
  Work a(1, 2), b(1, 2);
  ASSERT_EQ(Dcl_AdjustColor<CprBuild>(&a.rec, nullptr, &ht, &withBrightness, 1, &off, a.mem), 0u);
  ASSERT_EQ(Dcl_AdjustColor<CprBuild>(&b.rec, nullptr, &ht, &gammaOnly, 1, &param, b.mem), 0u);
  EXPECT_EQ(a.Bytes(), b.Bytes());
  // An untouched record guards against a false pass, as the two results would also be equal if
  // neither run had changed anything.
  Work c(1, 2);
  EXPECT_NE(c.Bytes(), a.Bytes()) << "gamma 220 against 180 changes the LUT";
}

TEST(ColorAdjust, DutyFactorScalesThreeDimensionalLuts) {
  struct Case {
    uint32_t element, factor;
  } cases[] = {{1, 2048}, {1, 512}, {2, 2048}, {2, 512}};
  for (const auto& c : cases) {
    Work w(c.element, 3);
    const std::vector<uint8_t> before = w.Bytes();
    const U32s block = DutyFactorBlock(c.factor);
    ASSERT_EQ(Dcl_AdjustDuty(&w.rec, nullptr, block.data(), c.element, nullptr), 0u);
    // Values saturate at full scale instead of wrapping around.
    const uint32_t cap = c.element == 1 ? 255 : 65280;
    for (uint32_t i = 0; i < 125 * 3; ++i) {
      const uint32_t old = c.element == 1 ? before[i] : reinterpret_cast<const uint16_t*>(before.data())[i];
      const uint32_t now = c.element == 1 ? static_cast<uint8_t*>(w.rec.table)[i]
                                          : static_cast<uint16_t*>(w.rec.table)[i];
      // Factors are in units of 1024. At 2048 a value doubles up to the cap, so 200 becomes 255 in
      // an 8-bit LUT. At 512 it is halved and a half is rounded up: 11 gives 6144 >> 10 = 6.
      const uint32_t want = c.factor == 2048 ? std::min(old * 2, cap) : (old * 512 + 512) >> 10;
      ASSERT_EQ(now, want) << "element " << c.element << " factor " << c.factor << " value " << old;
    }
  }
  Work four(1, 3);
  // The record is merely relabelled as 4D. That is enough, since in 4D the call stores the factor
  // and leaves the table alone.
  four.rec.dimension = 4;
  const std::vector<uint8_t> before = four.Bytes();
  ASSERT_EQ(Dcl_AdjustDuty(&four.rec, nullptr, DutyFactorBlock(2048).data(), 1, nullptr), 0u);
  EXPECT_EQ(four.rec.dutyScale, 2048u) << "a 4D LUT keeps the factor for its rebuild";
  EXPECT_EQ(four.Bytes(), before);
  // A refused factor must also put the scale back to 1024, otherwise the 2048 from the call before
  // would reach the rebuild.
  EXPECT_EQ(Dcl_AdjustDuty(&four.rec, nullptr, DutyFactorBlock(100).data(), 1, nullptr), 1u);
  EXPECT_EQ(four.rec.dutyScale, 1024u);
}

// Brightness and contrast curves (8-bit, and contrast on the 16-bit scale)
// against the piecewise rules, every entry of an identity curve.
int64_t Clamp64(int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }
// A straight piece of slope m percent joined to a cubic at K. For b = -50, m is 200, K is 192 and
// a is 118: entry 100 is on the cubic and gives 18, entry 200 is on the line and gives 144. The
// integer divisions truncate in this order, and the test expects the same results bit for bit.
int64_t Brightness8(int64_t b, int64_t i) {
  const int64_t c = i;
  if (b == 0) return c;
  if (b < 0) {
    const int64_t m = 10000 / (b + 100), K = (768 * m - 76800) / (2 * m), a = (m * 65536) / (3 * K * K);
    return Clamp64(i < K ? (c * a * c * c) / 6553600 : (c * m + 25600 - 256 * m) / 100, 255);
  }
  // The mirrored case, with the line first and the cubic bending into 256. For b = 50, m is 200, K
  // is 64 and a is 118: entry 50 gives 100, and entry 156 has d = -100 and gives 256 - 18 = 238.
  const int64_t m = 10000 / (100 - b), K = (76800 - 256 * m) / (2 * m), a = (m * 65536) / (3 * (K - 256) * (K - 256));
  if (i < K) return Clamp64(c * m / 100, 255);
  const int64_t d = c - 256;
  return Clamp64((d * d * (d * a)) / 6553600 + 256, 255);
}
int64_t Contrast8(int64_t k, int64_t i) {
  const int64_t c = i;
  if (k == 0) return c;
  // Negative contrast flattens the curve around 128, which stays fixed. At k = -50 entry 0 becomes
  // 64 and entry 255 becomes 191.
  if (k < 0) {
    const int64_t v = c * (k + 100) - 128 * k;
    return v < -99 ? 0 : v >= 25600 ? 255 : Clamp64(v / 100, 255);
  }
  // Positive contrast has three pieces: a cubic up to L, a line through 128, and a cubic from H.
  // For k = 50 the slope is 200 percent, L is 96, H is 160 and both factors are 474. Entry 48
  // gives 7, and entry 100 on the line gives 72.
  const int64_t m = 10000 / (100 - k), L = (384 * m - 38400) / (2 * m), H = (128 * m + 38400) / (2 * m);
  const int64_t aL = (m * 65536) / (3 * L * L), aH = (m * 65536) / (3 * (H - 256) * (H - 256));
  if (i < L) return Clamp64((c * c * (c * aL)) / 6553600, 255);
  if (i >= H) {
    const int64_t d = c - 256;
    return Clamp64((d * d * (d * aH)) / 6553600 + 256, 255);
  }
  return Clamp64((c * m + 12800 - 128 * m) / 100, 255);
}
// The same shape on a curve of 4081 entries, 0 to 4080, with its centre at 2040; 4080 is 65280 /
// 16.
int64_t Contrast16(int64_t k, int64_t i) {
  const int64_t c = i;
  if (k == 0) return c;
  if (k < 0) {
    const int64_t v = c * (k + 100) - 2040 * k;
    return v < -99 ? 0 : v >= 408100 ? 4080 : Clamp64(v / 100, 4080);
  }
  // 16654561 is 4081 squared. For k = 50, L is 1530, H is 2550 and aL is 4743.
  const int64_t m = 10000 / (100 - k), L = (6120 * m - 612000) / (2 * m), H = (2040 * m + 612000) / (2 * m);
  const int64_t aL = (m * 16654561) / ((3 * L * L) / 10), aH = (m * 16654561) / ((3 * (H - 4081) * (H - 4081)) / 10);
  // The cube is divided by 4081 after each product, and each division truncates, so the order
  // cannot be changed. With k = 50, entry 765 goes through 143 and 26 to 123318 / 1000 = 123.
  if (i < L) return Clamp64(((((c * c) / 4081) * c) / 4081) * aL / 1000, 4080);
  if (i >= H) {
    const int64_t d = c - 4081;
    return Clamp64(((((d * d) / 4081) * d) / 4081) * aH / 1000 + 4081, 4080);
  }
  return Clamp64((c * m + (100 - m) * 2040) / 100, 4080);
}

TEST(ColorAdjust, BrightnessAndContrastCurvesFollowTheirPieces) {
  for (int32_t v : {-50, -33, -7, 1, 12, 25, 49, 50}) {
    std::vector<int32_t> b(256), c(256), c16(4081);
    // The curve functions work in place, so starting from an identity curve leaves in entry i the
    // value that i is mapped to.
    for (int32_t i = 0; i < 256; ++i) b[static_cast<size_t>(i)] = c[static_cast<size_t>(i)] = i;
    for (int32_t i = 0; i < 4081; ++i) c16[static_cast<size_t>(i)] = i;
    Dcls_AdjustBrightness8bit(b.data(), v);
    Dcls_AdjustContrast8bit(c.data(), v);
    Dcls_AdjustContrast16bit(c16.data(), v);
    for (int32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(b[static_cast<size_t>(i)], Brightness8(v, i)) << "brightness " << v << " entry " << i;
      ASSERT_EQ(c[static_cast<size_t>(i)], Contrast8(v, i)) << "contrast " << v << " entry " << i;
    }
    for (int32_t i = 0; i < 4081; ++i)
      ASSERT_EQ(c16[static_cast<size_t>(i)], Contrast16(v, i)) << "16-bit contrast " << v << " entry " << i;
  }
}

// The resampling of a 3D LUT through identity curves with saturation: the
// larger coordinates stretched away from the smallest (factor s + 100, or
// 100 + 80 s / 100 when the third is the smallest), the cell and fractions on
// the x cell's scale, the tetrahedron by the decision tree, and the sum
// divided once (8-bit) or each corner product on its own (16-bit).
std::vector<uint32_t> ResampledModel(const std::vector<uint32_t>& lut, uint32_t g, uint32_t n, const uint32_t* P,
                                     int64_t s, bool wide) {
  const int64_t full = wide ? 65280 : 255;
  std::vector<uint32_t> out(lut.size());
  // Returns the index of the cell's upper point, at least 1. A position on a grid point counts as
  // the end of the cell below. The loop ends because x is capped at full scale, which is the last
  // grid point.
  const auto cell = [&](int64_t x) {
    uint32_t i = 1;
    while (static_cast<int64_t>(P[i]) < x) ++i;
    return i;
  };
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < g; ++k) {
        int64_t a = P[i], b = P[j], c = P[k];
        const bool corner = (i == 0 && j == 0 && k == 0) || (i == g - 1 && j == g - 1 && k == g - 1);
        // Grays have no distance to stretch and stay where they are.
        if (!corner && s != 0 && !(a == b && b == c)) {
          const int64_t f = s + 100;
          if (a <= b && a <= c) {
            // At s = 35 the input (64, 128, 192) keeps 64 and becomes (64, 150, 236), as 64 * 135
            // / 100 is 86 and 128 * 135 / 100 is 172.
            b = a + (b - a) * f / 100;
            c = a + (c - a) * f / 100;
          } else if (a > b && b <= c) {
            a = b + (a - b) * f / 100;
            c = b + (c - b) * f / 100;
          } else {
            // With the third coordinate smallest the setting acts at 80 percent: s = 35 gives a
            // factor of 128 instead of 135, and s = -40 gives 68 instead of 60.
            const int64_t f2 = 100 + (80 * s) / 100;
            a = c + (a - c) * f2 / 100;
            b = c + (b - c) * f2 / 100;
          }
          // Stretching can carry a coordinate past full scale. No lower bound is needed, since
          // nothing moves below the smallest coordinate.
          a = std::min(a, full), b = std::min(b, full), c = std::min(c, full);
        }
        const uint32_t x1 = cell(a), y1 = cell(b), z1 = cell(c);
        // All fractions are brought to the width of the x cell, because weights from cells of
        // different widths would not add up to W.
        const uint64_t W = P[x1] - P[x1 - 1];
        const uint64_t fx = static_cast<uint64_t>(a - P[x1 - 1]);
        const uint64_t fy = static_cast<uint64_t>(b - P[y1 - 1]) * W / (P[y1] - P[y1 - 1]);
        const uint64_t fz = static_cast<uint64_t>(c - P[z1 - 1]) * W / (P[z1] - P[z1 - 1]);
        // Corners as (x, y, z) bits, with their weights.
        int corners[4];
        uint64_t w[4];
        // The low corner and the opposite corner 7 belong to each tetrahedron, so only the two
        // corners between them and the four weights are passed in. The weights always add up to W.
        const auto set = [&](int c1, int c2, uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
          corners[0] = 0, corners[1] = c1, corners[2] = c2, corners[3] = 7;
          w[0] = w0, w[1] = w1, w[2] = w2, w[3] = w3;
        };
        // The ties are part of the rule: with all fractions equal, the case of x before y before z
        // is chosen.
        if (fx < fy && fx < fz && fy >= fz) set(0b010, 0b011, W - fy, fy - fz, fz - fx, fx);
        else if (fx < fy && fx < fz) set(0b001, 0b011, W - fz, fz - fy, fy - fx, fx);
        else if (fx < fy) set(0b010, 0b110, W - fy, fy - fx, fx - fz, fz);
        else if (fx < fz) set(0b001, 0b101, W - fz, fz - fx, fx - fy, fy);
        else if (fy >= fz) set(0b100, 0b110, W - fx, fx - fy, fy - fz, fz);
        else set(0b100, 0b101, W - fx, fx - fz, fz - fy, fy);
        for (uint32_t ink = 0; ink < n; ++ink) {
          // Both ways of rounding are computed. Dividing each product on its own can lose a
          // fraction four times, so the 16-bit result may lie up to three steps below the single
          // division.
          uint64_t sum = 0, each = 0;
          for (int q = 0; q < 4; ++q) {
            // Bit 4 selects the upper x point, bit 2 the upper y point and bit 1 the upper z
            // point.
            const uint32_t xi = (corners[q] & 4) != 0 ? x1 : x1 - 1, yi = (corners[q] & 2) != 0 ? y1 : y1 - 1,
                           zi = (corners[q] & 1) != 0 ? z1 : z1 - 1;
            // Reads the untouched input while writing to out, so no entry is interpolated from
            // values that were already resampled.
            const uint64_t C = lut[((uint64_t{xi} * g + yi) * g + zi) * n + ink];
            sum += C * w[q];
            each += C * w[q] / W;
          }
          out[((uint64_t{i} * g + j) * g + k) * n + ink] = static_cast<uint32_t>(wide ? each : sum / W);
        }
      }
  return out;
}

TEST(ColorAdjust, SaturationResamplesTheLutByTheRule) {
  _QVS_CPR_HALFTONE_INFO ht{};
  ht.output_type = 1;
  const DclLutCreateParam param{3, 64, 0, 1};
  for (uint32_t e : {1u, 2u})
    for (int32_t sat : {35, -40, 50}) {
      Work w(e, 3);
      // The model needs the original values, so they are taken out before the call overwrites the
      // table.
      std::vector<uint32_t> before(125 * 3);
      for (size_t i = 0; i < before.size(); ++i)
        before[i] = e == 2 ? static_cast<uint16_t*>(w.rec.table)[i] : static_cast<uint8_t*>(w.rec.table)[i];
      _QVS_CPR_OPTION_INFO opt = testkit::DefaultOption();
      opt.color_adj.saturation = sat;
      ASSERT_EQ(Dcl_AdjustColor<CprBuild>(&w.rec, nullptr, &ht, &opt, e, &param, w.mem), 0u);
      const std::vector<uint32_t> want = ResampledModel(before, 5, 3, w.rec.gridPos, sat, e == 2);
      for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t got = e == 2 ? static_cast<uint16_t*>(w.rec.table)[i] : static_cast<uint8_t*>(w.rec.table)[i];
        ASSERT_EQ(got, want[i]) << "element " << e << " saturation " << sat << " value " << i;
      }
    }
}

TEST(LutRebuild, FourDimensionalDutyScaleRaisesCmykOverRange) {
  LutSpec spec = SmoothSpec(4, 3, {1, 4, 2, 5, 3, 0});
  // The value depends on the first axis alone: 60, 100 and 140 at its three points.
  spec.value = [](const uint32_t* idx, uint32_t) { return static_cast<uint16_t>(60 + 40 * idx[0]); };
  LutJobKit plain(spec, 3, 1), doubled(spec, 3, 1);
  const U32s block = DutyFactorBlock(2048);
  // The factor goes in through the job options, so the whole path from options to rebuilt table is
  // covered.
  std::copy(block.begin(), block.end(), doubled.option.multi_duty);
  ColorCvtLutInfo* a = plain.Build<CprBuild>(4, 32);
  ColorCvtLutInfo* b = doubled.Build<CprBuild>(4, 32);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // LUT order of type 3: codes 1 4 2 5 3 0; codes 4 and 5 are not raised.
  const uint64_t last = 32ull * 32 * 32 * 32 - 1;
  // The source value at this corner is 140, and the doubled duty has to bring it to full scale.
  EXPECT_EQ(Unpacked(b, last, 0), 255u);
  EXPECT_EQ(Unpacked(b, last, 1), Unpacked(a, last, 1));
  EXPECT_EQ(Unpacked(b, 0, 0), Unpacked(a, 0, 0)) << "paper white stays";
}

// ---- single-colour query -----------------------------------------------------

struct QueryJob {
  // The port stores the address of this object and gets it back as self in Get, so the job has to
  // stay in place while a converter uses it. The colour context starts out null and is set by the
  // test before any query.
  explicit QueryJob(const ColorCvtLutInfo* info) : lut(info) {
    colour = {nullptr, &Outputs, &Order, &Code};
    port = {this, &Get, &Get, &Dcl_PortRebuildGridPos, &Dcl_PortSrcLutGridPosIndex, &Dcl_PortInterpolate};
  }
  // These functions give the typed colour manager calls the untyped signatures that the
  // converter's port expects.
  static uint32_t Outputs(const void* c) { return Cgr_GetOutputColorNum(static_cast<const CgrClrMgr*>(c)); }
  static int32_t Order(const void* c, uint32_t code) {
    return static_cast<int32_t>(Cgr_GetLutColorOrder(static_cast<const CgrClrMgr*>(c), code));
  }
  static uint32_t Code(const void* c, uint32_t k) {
    return Cgr_GetLutColorCode(static_cast<const CgrClrMgr*>(c), static_cast<int32_t>(k));
  }
  // Both lookups of the port end here and return the one LUT, whatever index is asked for.
  static const ColorCvtLutInfo* Get(const void* self, uint32_t) { return static_cast<const QueryJob*>(self)->lut; }
  const ColorCvtLutInfo* lut;
  CnvColourPort colour{};
  CnvLutDataPort port{};
};

// The memory manager takes 32-bit sizes, so a request has to stay below 4 GiB.
void* AllocZeroed(void* mem, std::size_t bytes) {
  return Mgr_AllocMem(static_cast<MgrMemMgr*>(mem), static_cast<uint32_t>(bytes));
}

// The model: the rebuilt table unpacked, interpolated in double.
struct QueryModel {
  QueryModel(const ColorCvtLutInfo* info, int d, uint32_t n) : dim(d), inks(n) {
    const uint32_t g = info->gridCount;
    const uint64_t entries = dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g;
    // In 4D with 32 points and eight inks this is 8388608 doubles, or 64 MiB.
    table.resize(entries * inks);
    for (uint64_t e = 0; e < entries; ++e)
      for (uint32_t i = 0; i < inks; ++i) table[e * inks + i] = Unpacked(info, e, i);
    axis = AxisOf(U32s(info->rebuildGridPos, info->rebuildGridPos + 256), g);
  }
  // Reads four bytes in 3D as well, so the caller has to pass four; TetraModel ignores the fourth
  // there.
  double operator()(const uint8_t* in, uint32_t k) const {
    const double x[4] = {double(in[0]), double(in[1]), double(in[2]), double(in[3])};
    return TetraModel(table, axis, dim, inks, x, k);
  }
  int dim;
  uint32_t inks;
  std::vector<double> table, axis;
};

TEST(SingleColourQuery, RunsOverTheBuiltLut) {
  for (int dim : {3, 4}) {
    LutJobKit kit(SmoothSpec(dim, dim == 3 ? 9 : 5, kEightInks), 9, 1);
    ColorCvtLutInfo* info = kit.Build<CprBuild>(static_cast<uint32_t>(dim), dim == 3 ? 64 : 32);
    ASSERT_NE(info, nullptr);
    QueryJob q(info);
    q.colour.context = kit.colours;
    ColorCvtClr* cvt = nullptr;
    ColorCvtClr byHand{};
    // The 3D converter goes through its regular creation and data calls; for 4D the record is
    // filled by hand.
    if (dim == 3) {
      uint32_t settings[kCnvSettingsWords] = {};
      settings[kCnvSetWPrintType] = 0xFFFFFFFFu;
      const CnvImageInfoView image{3, 1, 1, 0, 64, 0};
      const CnvMemoryPort memory{kit.mem, &AllocZeroed};
      cvt = Cnv_CreateColorCvt3D(&image, settings, 1, 1, &q.colour, &memory);
      ASSERT_NE(cvt, nullptr);
      ASSERT_EQ(Cnv_SetColorCvt3DData(cvt, nullptr, &q.port), 0);
    } else {
      // The converter's query reads only its LUT table and port.
      for (auto& slot : byHand.lutInfo) slot = info;
      byHand.lutPort = &q.port;
      cvt = &byHand;
    }
    const QueryModel model(info, dim, 8);
    uint32_t seed = 12345;
    double worst = 0;
    for (int n = 0; n < 300; ++n) {
      uint8_t in[4];
      for (uint8_t& v : in) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
      }
      // The first two samples are the two ends of the scale, where an index running out of the
      // grid would show.
      if (n == 0) std::fill(in, in + 4, 255);
      if (n == 1) std::fill(in, in + 4, 0);
      uint8_t out[8] = {};
      // The 4D query must give the same answer for both element sizes, while the RGB query refuses
      // size 2.
      for (uint32_t element : {1u, 2u}) {
        const int rc = dim == 3 ? Cnv_GetColorConvert3DData(cvt, out, in, element, 3, 8)
                                : Cnv_GetColorConvert4DData(cvt, out, in, element, 3, 8, &q.colour);
        if (dim == 3 && element == 2) {
          EXPECT_EQ(rc, 1) << "16-bit input to an RGB query";
          continue;
        }
        ASSERT_EQ(rc, 0);
        for (uint32_t k = 0; k < 8; ++k) worst = std::max(worst, std::abs(out[k] - model(in, k)));
      }
    }
    EXPECT_LE(worst, 1.0) << dim << "D";
  }
}

// A 16-bit LUT answers each ink as the byte nearest its 16-bit value,
// (v + 128) / 257: exactly the stored entry's at the rebuilt grid's own
// points, within a step of the interpolated model elsewhere.
TEST(SingleColourQuery, SixteenBitLutsAnswerTheNearestBytes) {
  for (int dim : {3, 4}) {
    SCOPED_TRACE(dim);
    LutJobKit kit(SmoothSpec(dim, dim == 3 ? 9 : 5, kEightInks), 9, 2);
    ColorCvtLutInfo* info = kit.Build<CprBuild>(static_cast<uint32_t>(dim), dim == 3 ? 64 : 32);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->precision, 2u);
    QueryJob q(info);
    q.colour.context = kit.colours;
    ColorCvtClr cvt{};
    // The LUT goes into every slot, so the result does not depend on which one the query picks.
    for (auto& slot : cvt.lutInfo) slot = info;
    cvt.lutPort = &q.port;
    const auto query = [&](const uint8_t* in, uint8_t* out) {
      return dim == 3 ? Cnv_GetColorConvert3DData(&cvt, out, in, 1, 0, 8)
                      : Cnv_GetColorConvert4DData(&cvt, out, in, 1, 0, 8, &q.colour);
    };
    const uint32_t g = info->gridCount;
    // Grid points that are whole bytes.
    std::vector<uint32_t> onGrid;
    // A byte input v stands for position 256 v, so just these points can be hit exactly by a
    // query.
    for (uint32_t i = 0; i < g; ++i)
      if (info->rebuildGridPos[i] % 256 == 0) onGrid.push_back(i);
    ASSERT_GE(onGrid.size(), 4u);
    uint32_t seed = 777;
    const auto next = [&seed](size_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<size_t>(seed >> 16) % n;
    };
    // Counts the points where the rule and the plain high byte disagree. A full value of 65280 is
    // one: (65280 + 128) / 257 gives 254, but the high byte is 255.
    int differsFromHighByte = 0;
    for (int n = 0; n < 200; ++n) {
      uint32_t idx[4] = {};
      uint8_t in[4] = {};
      uint64_t e = 0;
      for (int a = 0; a < dim; ++a) {
        // The first sample is the last such point on each axis; the others are drawn at random.
        idx[a] = onGrid[n == 0 ? onGrid.size() - 1 : next(onGrid.size())];
        in[a] = static_cast<uint8_t>(info->rebuildGridPos[idx[a]] >> 8);
        e = e * g + idx[a];
      }
      uint8_t out[8] = {};
      ASSERT_EQ(query(in, out), 0);
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t v = Unpacked(info, e, k);
        ASSERT_EQ(out[k], (v + 128) / 257) << "grid point " << n << " ink " << k;
        differsFromHighByte += (v + 128) / 257 != v >> 8;
      }
    }
    EXPECT_GT(differsFromHighByte, 0) << "the points tell the rule from the high byte";
    // Between grid points: the model interpolates the unpacked 16-bit table
    // (the engine's integer blend lands a few 16-bit steps from it).
    const QueryModel model(info, dim, 8);
    double worst = 0;
    for (int n = 0; n < 200; ++n) {
      uint8_t in[4], out[8] = {};
      for (uint8_t& v : in) v = static_cast<uint8_t>(next(256));
      ASSERT_EQ(query(in, out), 0);
      for (uint32_t k = 0; k < 8; ++k) {
        // Byte inputs are raised by 256 to the scale of the 16-bit axis before the model
        // interpolates.
        const double x[4] = {in[0] * 256.0, in[1] * 256.0, in[2] * 256.0, in[3] * 256.0};
        const double v = TetraModel(model.table, model.axis, dim, 8, x, k);
        // The model's value goes through the same rounding as the engine's, with floor in place of
        // the integer division, so that bytes are compared with bytes.
        worst = std::max(worst, std::abs(out[k] - std::floor((v + 128) / 257)));
      }
    }
    EXPECT_LE(worst, 1.0);
  }
}

}  // namespace
}  // namespace zr::hte
