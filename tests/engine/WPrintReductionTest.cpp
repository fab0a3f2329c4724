// White-print reduction curves: the setter's refusals (nothing stored, no
// block kept), the curves it reads from a table written here byte by byte,
// the interface kind, and a band whose conversion scales its inks by them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ColorCvtCtrl.h"
#include "halftone/engine/HtController.h"
#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/WPrintReduction.h"
#include "testkit/engine/BandJobKit.h"
#include "testkit/engine/CprModeKit.h"

namespace zr::hte {
namespace {

using Curve = std::vector<uint16_t>;

// A reduction table as a resource carries it: count, 256 (LE), 2, 12, then
// the curves as little-endian u16.
std::vector<uint8_t> Table(const std::vector<Curve>& curves) {
  // The header takes five bytes and each curve 512, so entry j of curve k starts at byte 5 + 512 *
  // k + 2 * j; the tests patch single entries through these offsets. The count is one byte, so a
  // table holds at most 255 curves.
  std::vector<uint8_t> t{static_cast<uint8_t>(curves.size()), 0x00, 0x01, 2, 12};
  for (const Curve& c : curves)
    for (uint16_t v : c) {
      t.push_back(static_cast<uint8_t>(v & 0xFF));
      t.push_back(static_cast<uint8_t>(v >> 8));
    }
  return t;
}
// Entries stop at 4096, which is a factor of 1.0 at 12 fraction bits, so no ramp can hold a factor
// the setter refuses. Ramp(100, 15) ends at 100 + 15 * 255 = 3925.
Curve Ramp(uint32_t base, uint32_t step) {
  Curve c(256);
  for (uint32_t j = 0; j < 256; ++j) c[j] = static_cast<uint16_t>(std::min<uint32_t>(base + step * j, 4096));
  return c;
}
Curve Flat(uint16_t v) { return Curve(256, v); }

// The white-print block lies inside the settings words from kCnvSetWPrintType on and is copied out
// whole. The curve pointers in the copy still point at the setter's blocks, so they must be read
// before the memory manager is deleted.
ColorCvtWPrintInfo BlockOf(const uint32_t* settings) {
  ColorCvtWPrintInfo wp;
  std::memcpy(&wp, settings + kCnvSetWPrintType, sizeof wp);
  return wp;
}

// Blocks handed out and not yet freed, the manager's own included; it must be back at 0 once the
// manager is deleted.
int g_live = 0;
int g_failAt = -1;  // allocation number that fails, -1 none
int g_count = 0;
// The call number advances on a failing call too, so one value of g_failAt makes exactly one call
// fail. A failed call is not counted as live.
void* TrackedCalloc(size_t n, size_t size) {
  if (g_count++ == g_failAt) return nullptr;
  ++g_live;
  return std::calloc(n, size);
}
// Freeing null is allowed and leaves the count alone, as no block was handed out for it.
void TrackedFree(void* p) {
  if (p != nullptr) --g_live;
  std::free(p);
}

// Each case starts from a fresh sound record, table and default settings and applies one change,
// so a refusal can be put down to that change alone.
TEST(WPrintReduction, SetterTakesTheRecordOrNothing) {
  // The three curves differ, so a setter that mixed up the indices (colour 1, white 2) would
  // return wrong values.
  const Curve c0 = Ramp(4096, 0), c1 = Ramp(100, 15), c2 = Ramp(4000, 0);
  struct Case {
    const char* name;
    std::function<void(_QVS_CPR_W_PRINT_REDUCTION_INFO&, std::vector<uint8_t>&)> change;
    uint32_t rc;
  };
  // The table patches use the byte offsets: 5 + 512 * 2 is entry 0 of the white curve, where bytes
  // 00 10 give 4096 and pass; 5 + 512 + 20 is entry 10 of the colour curve, where 01 10 give 4097
  // and fail. Setting t[1] to 1 turns the entry count into 0x0101 = 257.
  const Case cases[] = {
      {"sound record", [](auto&, auto&) {}, 1},
      {"fourth colour entries are not read", [](auto& r, auto&) { r.target_color[3] = r.range_color[3] = 9999; }, 1},
      {"a factor of exactly 1.0", [](auto&, auto& t) { t[5 + 512 * 2] = 0x00, t[6 + 512 * 2] = 0x10; }, 1},
      {"dimension 4", [](auto& r, auto&) { r.dimension = 4; }, 0},
      {"target above 255", [](auto& r, auto&) { r.target_color[2] = 256; }, 0},
      {"range above 255", [](auto& r, auto&) { r.range_color[0] = 256; }, 0},
      {"no table", [](auto& r, auto&) { r.reduction_table = nullptr; }, 0},
      {"no curves", [](auto&, auto& t) { t[0] = 0; }, 0},
      {"257 entries", [](auto&, auto& t) { t[1] = 1; }, 0},
      {"one byte per entry", [](auto&, auto& t) { t[3] = 1; }, 0},
      {"eight bits per entry", [](auto&, auto& t) { t[4] = 8; }, 0},
      {"colour index past the count", [](auto& r, auto&) { r.reduction_color_idx = 3; }, 0},
      {"white index past the count", [](auto& r, auto&) { r.reduction_white_idx = 3; }, 0},
      {"negative index", [](auto& r, auto&) { r.reduction_white_idx = 0xFFFFFFFFu; }, 0},
      {"a factor above 1.0", [](auto&, auto& t) { t[5 + 512 + 20] = 0x01, t[6 + 512 + 20] = 0x10; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> table = Table({c0, c1, c2});
    _QVS_CPR_W_PRINT_REDUCTION_INFO r{3, {10, 20, 30, 0}, {90, 200, 150, 0}, 1, 2, nullptr};
    r.reduction_table = table.data();
    c.change(r, table);
    // The pointer is taken again in case the change moved the vector's storage, but a null set by
    // the case has to stay null.
    if (r.reduction_table != nullptr) r.reduction_table = table.data();
    g_live = 0;
    MgrMemMgr* mem = Mgr_CreateMemMgr(&TrackedCalloc, &TrackedFree, &std::memset);
    uint32_t settings[kCnvSettingsWords] = {};
    Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
    uint32_t before[kCnvSettingsWords];
    std::memcpy(before, settings, sizeof before);
    // Taken after the manager exists, so blocks it allocated for itself are not mistaken for a
    // kept curve.
    const int liveBefore = g_live;
    ASSERT_EQ(Cnv_SetColorCvtWPrintReductionInfo(settings, &r, mem), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(std::memcmp(before, settings, sizeof before), 0) << "a refused record changed the block";
      EXPECT_EQ(g_live, liveBefore) << "a refused record kept a block";
    } else {
      const ColorCvtWPrintInfo wp = BlockOf(settings);
      EXPECT_EQ(wp.flags, kCnvWpReductionInk);
      // The largest of the three ranges 90, 200 and 150; the fourth entry has no part in it, even
      // when a case sets it to 9999.
      EXPECT_EQ(wp.range_max, 200);
      // The fourth entries are expected as 0 whatever the record held there.
      const uint32_t target[4] = {10, 20, 30, 0}, range[4] = {90, 200, 150, 0};
      EXPECT_EQ(std::memcmp(wp.target_color, target, sizeof target), 0);
      EXPECT_EQ(std::memcmp(wp.range_color, range, sizeof range), 0);
      ASSERT_NE(wp.color_curve, nullptr);
      ASSERT_NE(wp.white_curve, nullptr);
      EXPECT_EQ(Cnv_GetWPrintColorCurve(settings), wp.color_curve);
      for (uint32_t j = 0; j < 256; ++j) {
        // White entries are compared with the table bytes and not with c2, because the case with a
        // factor of exactly 1.0 changes entry 0 from 4000 to 4096. No accepted case touches the
        // colour curve, so c1 serves there.
        const uint8_t* w = table.data() + 5 + 512 * 2 + 2 * j;
        ASSERT_EQ(wp.color_curve[j], c1[j]) << j;
        ASSERT_EQ(wp.white_curve[j], uint32_t{w[0]} | (uint32_t{w[1]} << 8)) << j;
      }
      // The other white-print words keep their values.
      EXPECT_EQ(settings[kCnvSetWPrintType], before[kCnvSetWPrintType]);
      EXPECT_EQ(settings[kCnvSetWMax], before[kCnvSetWMax]);
    }
    // Deleting the manager also frees the two curves, so the pointers in the copied block are dead
    // from here on.
    Mgr_DeleteMemMgr(mem);
    EXPECT_EQ(g_live, 0);
  }
}

// The curve reader alone: count compared with the index, entries from byte 5.
TEST(WPrintReduction, CurveReaderAndFailedAllocations) {
  const std::vector<uint8_t> table = Table({Ramp(0, 1), Ramp(7, 3)});
  MgrMemMgr* mem = Mgr_CreateMemMgr(&TrackedCalloc, &TrackedFree, &std::memset);
  const uint32_t* c = Cnvs_GetReductionCurve(table.data(), 2, 1, mem);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[0], 7u);
  EXPECT_EQ(c[255], 7u + 3 * 255);
  // With two curves the valid indices are 0 and 1; an index equal to the count, a negative one and
  // a null table all give null.
  EXPECT_EQ(Cnvs_GetReductionCurve(table.data(), 2, 2, mem), nullptr);
  EXPECT_EQ(Cnvs_GetReductionCurve(table.data(), 2, -1, mem), nullptr);
  EXPECT_EQ(Cnvs_GetReductionCurve(nullptr, 2, 0, mem), nullptr);
  Mgr_DeleteMemMgr(mem);

  // The first and the second curve allocation failing: refused, nothing kept.
  for (int fail = 0; fail < 2; ++fail) {
    SCOPED_TRACE(fail);
    g_live = 0;
    g_count = 0;
    // Failures stay off while the manager is created, so only the setter's own allocations are
    // hit.
    g_failAt = -1;
    mem = Mgr_CreateMemMgr(&TrackedCalloc, &TrackedFree, &std::memset);
    uint32_t settings[kCnvSettingsWords] = {};
    Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
    const _QVS_CPR_W_PRINT_REDUCTION_INFO r{3, {1, 2, 3, 0}, {4, 5, 6, 0}, 0, 1, table.data()};
    const int live = g_live;
    // Calls are numbered from 0, so g_count is the number of the next one: fail 0 hits the first
    // curve, fail 1 the second. In the second case the first curve already has its block, which
    // the setter must give back.
    g_failAt = g_count + fail;
    EXPECT_EQ(Cnv_SetColorCvtWPrintReductionInfo(settings, &r, mem), 0u);
    g_failAt = -1;
    EXPECT_EQ(g_live, live);
    EXPECT_EQ(Cnv_GetWPrintColorCurve(settings), nullptr);
    EXPECT_EQ(settings[kCnvSetWPrintFlags], 0u);
    Mgr_DeleteMemMgr(mem);
  }
}

TEST(WPrintReduction, InterfaceKindTakesTheCurves) {
  testkit::CprModeKit kit;
  ASSERT_EQ(kit.Create(1, 2), 0u);
  const std::vector<uint8_t> table = Table({Ramp(0, 16), Flat(2048)});
  _QVS_CPR_W_PRINT_REDUCTION_INFO r{3, {1, 2, 3, 0}, {40, 50, 60, 0}, 0, 1, table.data()};
  EXPECT_EQ(QVS_CPR_SetValue(kit.handle, QVS_CPR_W_PRINT_REDUCTION, -1, &r), 0u);
  EXPECT_EQ(QVS_CPR_SetValue(kit.handle, QVS_CPR_W_PRINT_REDUCTION, 1, &r), 0u);
  // Index 2 equals the number of curves, so the record is refused with 50013. A null value gives
  // 50002 and a null handle 50001.
  r.reduction_color_idx = 2;
  EXPECT_EQ(QVS_CPR_SetValue(kit.handle, QVS_CPR_W_PRINT_REDUCTION, 0, &r), 50013u);
  EXPECT_EQ(QVS_CPR_SetValue(kit.handle, QVS_CPR_W_PRINT_REDUCTION, 0, nullptr), 50002u);
  EXPECT_EQ(QVS_CPR_SetValue(nullptr, QVS_CPR_W_PRINT_REDUCTION, 0, &r), 50001u);
  // Reduction alone runs with colour inks only; any other output mode is
  // refused when the job starts.
  const uint32_t allInks = 2;
  ASSERT_EQ(QVS_CPR_SetValue(kit.handle, QVS_CPR_W_PRINT_OUTPUT, -1, const_cast<uint32_t*>(&allInks)), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(kit.handle, &kit.job), 60002u);
}

// All arithmetic wraps at 32 bits, and the shifts keep only the top bit of s0 and s2. The test
// calls it with n = 5: q3 = 1, q9 = 0, a = 7, both top bits are 0, and the result is 0xE38694EE.
uint32_t SeedModel(uint32_t n) {
  const uint32_t q3 = n / 3, q9 = n / 9, a = n + q3 + 1;
  const uint32_t s0 = a * 0xC02BB292u, s2 = (n + 1) * 0x3A439ADFu;
  return (((s0 >> 31) | ((q9 + q3) * 0xD8417564u)) + 0xD8417564u) ^ ((s2 >> 31) | (a * 0x306E5B2Au));
}

// A job with a white ink (output type 34: C M Y K W): its conversion, set up
// from the settings the setters filled, gives the ink quantities of the
// kernels' own model over a block holding the curves as written here.
TEST(WPrintReduction, BandConversionScalesByTheCurves) {
  struct Case {
    const char* name;
    uint32_t type;
    bool calcW;
    Curve colour, white;
    uint32_t range[3];
  };
  const Case cases[] = {
      {"colour inks only", 1, false, Ramp(0, 16), Flat(4096), {120, 40, 200}},
      {"all inks with computed white", 2, true, Ramp(1024, 12), Ramp(4096, 0), {255, 0, 0}},
      {"white only, nothing reduced past range 0", 0, true, Flat(0), Flat(2048), {0, 0, 0}},
      {"colour curve zero over the whole range", 1, false, Flat(0), Flat(0), {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case selects curve 0. Colour and white sit at 1 and 2, so a reader that ignored the index
    // would scale by 1.0 and differ from the model wherever the curve is not flat 4096.
    const std::vector<uint8_t> table = Table({Flat(4096), c.colour, c.white});
    testkit::BandJobShape s;
    s.outputType = 34;
    s.width = 64;
    // The callback holds the case and the table by reference, so both must outlive its run. A
    // failing ASSERT in here leaves only the lambda, not the test.
    s.prepareSettings = [&](uint32_t* settings, MgrMemMgr* mem) {
      ASSERT_EQ(Cnv_SetColorCvtWPrintOutputInfo(settings, &c.type), 1u);
      // Types 2 and 0 also need the W words; with the reduction alone, a job of type 2 is refused
      // at its start, as the test above shows.
      if (c.calcW) {
        std::vector<uint32_t> w(67, 0);
        for (int i = 0; i < 32; ++i) w[static_cast<size_t>(i)] = 4096, w[static_cast<size_t>(32 + i)] = 0x80000;
        w[64] = 0xFF000, w[65] = 0x10000, w[66] = 1;
        ASSERT_EQ(Cnv_SetColorCvtWPrintWInfo(settings, w.data()), 1u);
      }
      const _QVS_CPR_W_PRINT_REDUCTION_INFO r{3, {0, 0, 0, 0}, {c.range[0], c.range[1], c.range[2], 0}, 1, 2,
                                              table.data()};
      ASSERT_EQ(Cnv_SetColorCvtWPrintReductionInfo(settings, &r, mem), 1u);
      ASSERT_EQ(Cnv_CheckColorCvtWPrintParam(settings), 0u);
    };
    testkit::BandJobKit kit(s);
    ASSERT_TRUE(kit.ok()) << kit.setResource;
    const uint32_t inks = Cgr_GetLutColorNum(kit.colours);
    ASSERT_EQ(inks, 5u);
    std::vector<uint8_t> rgb[6];
    const uint8_t* input[6];
    for (int i = 0; i < 6; ++i) {
      rgb[i].resize(64);
      testkit::FillRgb(rgb[i], i % 3, i / 3, i % 2 == 0 ? testkit::BandContent::Noise : testkit::BandContent::Gradient);
      input[i] = rgb[i].data();
    }
    std::vector<std::vector<uint8_t>> got(2 * inks, std::vector<uint8_t>(Htc_GetWriteInkBufSize(kit.htc), 0));
    std::vector<void*> out;
    for (auto& g : got) out.push_back(g.data());
    int32_t start = 0, size = 0;
    const int32_t hOffset = 3, hSize = 57, vPosition = 10;
    ASSERT_EQ(Htc_ConvertColor(kit.htc, out.data(), &start, &size, input, nullptr, hSize, hOffset, 2, vPosition), 0u);

    // The model's block: the W words as the other setters stored them, the
    // reduction fields from this case.
    ColorCvtWPrintInfo wp = BlockOf(kit.settings);
    // The model gets the curves from the case and not through the setter's pointers, so a curve
    // the setter read wrongly shows up as an ink difference. Both vectors must live until
    // CnvRef_Convert returns.
    std::vector<uint32_t> colour(c.colour.begin(), c.colour.end()), white(c.white.begin(), c.white.end());
    wp.color_curve = colour.data();
    wp.white_curve = white.data();
    // The same rule as the setter's: ranges 120, 40 and 200 give 200.
    wp.range_max = static_cast<int32_t>(std::max({c.range[0], c.range[1], c.range[2]}));
    wp.white_order = static_cast<int32_t>(Cgr_GetLutColorOrder(kit.colours, kCnvWhiteColourCode));
    CnvRefBand ref(inks, 64, 1, false, 0);
    const ColorCvtLutInfo* luts[kCnvLutInfoCount];
    for (auto& l : luts) l = kit.lutInfo;
    const uint8_t* planes[6] = {input[0], input[1], input[2], input[3], input[4], input[5]};
    ColorCvtInputLines holder{planes};
    const uint16_t zero = 0;
    const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
    // The seed goes by pairs of lines, so position 10 gives 5. The columns run from 3 up to, but
    // not including, 3 + 57 = 60.
    CnvRef_Convert({3, inks, CnvRefWalk::Normal, CnvRefOption::WhitePrint}, luts, &wp, &ref, SeedModel(vPosition / 2),
                   1, 1, 1, &holder, intents, 0, hOffset, hOffset + hSize);
    // Only the last case meets both conditions. Its inks are checked against 0 as well as the
    // model, which would catch a mistake that engine and model have in common.
    const bool allZero = c.range[0] == 255 && c.colour == Flat(0);
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t k = 0; k < inks; ++k)
        for (int32_t x = start; x < start + size; ++x) {
          const uint8_t v = got[l * inks + k][static_cast<size_t>(x)];
          ASSERT_EQ(v, ref.Ink(k, static_cast<int>(l))[x])
              << "line " << l << " ink " << k << " column " << x;
          if (allZero) {
            ASSERT_EQ(v, 0) << "a zero curve over the whole range leaves no ink";
          }
        }
  }
}

}  // namespace
}  // namespace zr::hte
