// The band path: the colour-convert controller's modes and settings, direct
// conversion, the intermediate line rule of each build, the random seeds,
// text enhancement, the halftone controller's sizes and an RGB band end to end
// against a reference built from the kernels' own model and a per-pixel
// dither model.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/HtController.h"
#include "testkit/engine/BandJobKit.h"

namespace zr::hte {
namespace {

using U32s = std::vector<uint32_t>;

class BandPath : public ::testing::Test {
 protected:
  // The memory manager comes first because the colour manager is allocated from it. Clearing the
  // detail keeps an error left by an earlier test out of this one.
  BandPath() : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)) {
    colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    Cnv_SetQVSColorCvtWPrintParamDefaultValue(settings);
    ErrorInfo<CprBuild>::Set(0);
  }
  ~BandPath() override {
    ErrorInfo<CprBuild>::Set(0);
    Mgr_DeleteMemMgr(mem);
  }
  MgrMemMgr* mem;
  CgrClrMgr* colours;
  uint32_t settings[kCnvSettingsWords] = {};
};

TEST_F(BandPath, ConvertModes) {
  // A mode of 0 stands for no mode, for which the getter answers 0xFFFFFFFF. The detail is a
  // separate column because such a row may still leave 0, as input 116 with intent 7 does, while
  // input 2 leaves 2010002.
  struct Case {
    int32_t inputType, intent, elementSize, hExpansion;
    uint32_t mode, detail;
  } cases[] = {
      {3, 0, 1, 1, 1, 0},        {101, 0, 1, 1, 5, 0},     {110, 0, 2, 2, 5, 0},     {116, 7, 1, 1, 0, 0},
      {4, 0, 1, 1, 2, 0},        {3, 24, 1, 1, 4, 0},      {2, 0, 1, 1, 0, 2010002}, {4, 7, 1, 1, 0, 2010002},
      {3, 0, 3, 1, 0, 2010001},  {104, 0, 1, 0x20001, 0, 0}, {3, 7, 1, 0x20001, 0, 0},
  };
  // Mode 6 needs a six-ink direct row: with four inks modes 1, 2, 4 and 5
  // build here.
  for (const auto& c : cases) {
    // Needed for each row: the one with input 104 expects 0 right after a row that leaves 2010001.
    ErrorInfo<CprBuild>::Set(0);
    const _QVS_CPR_IMAGE_INFO image{c.inputType, c.elementSize, 1, 0, 64, 0};
    _QVS_CPR_HALFTONE_INFO ht{};
    ht.intent_type = c.intent;
    ht.h_expansion = c.hExpansion;
    const _QVS_CPR_JOB_SETTING job{1, 0, 2, 3, 0, 0, 12, 1, 1, 3, 0};
    CnvController* cvt = Cnv_CreateColorCvtController<CprBuild>(&image, &ht, settings, &job, colours, mem);
    EXPECT_EQ(Cnv_GetColorCvtMode(cvt), c.mode == 0 ? 0xFFFFFFFFu : c.mode) << c.inputType << "/" << c.intent;
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.detail) << c.inputType << "/" << c.intent;
    if (cvt == nullptr) continue;
    const bool lut = c.mode == 1 || c.mode == 2 || c.mode == 4;
    EXPECT_EQ(Cnv_IfUseLut(cvt), lut ? 1u : 0u);
    EXPECT_EQ(Cnv_GetColorCvtLutType(cvt), c.mode == 1 ? 3u : c.mode == 2 ? 4u : c.mode == 4 ? 17u : 0u);
    EXPECT_EQ(Cnv_GetColorCvtLutGridNum(cvt), c.mode == 1 ? 64u : c.mode == 2 ? 32u : c.mode == 4 ? 256u : 0u);
    // The ink size follows the input only in mode 5: input 110 with two-byte elements keeps 2,
    // whereas the table modes give one byte.
    EXPECT_EQ(Cnv_GetInkQuantityElementSize(cvt), c.mode == 5 ? static_cast<uint32_t>(c.elementSize) : 1u);
  }
}

TEST_F(BandPath, DirectConversionExpandsAndNormalises) {
  // The manager travels in the port and comes back as m, so the callback needs no capture; the
  // size is narrowed to the 32 bits handed to Mgr_AllocMem.
  const CnvMemoryPort memory{mem, [](void* m, std::size_t b) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(b));
                             }};
  // 8-bit, expansion 2: every input pixel twice; ink 2 switched off.
  uint32_t off[32] = {0, 0, 1};
  IntIntermediateData* interm = Int_CreateIntermediateData(4, 40, 1, 0, off, 0, 0, &memory);
  RdmRandNum* random = Rdm_CreateRandNum(&memory);
  std::vector<uint8_t> planes[4];
  const uint8_t* lines[4];
  for (int k = 0; k < 4; ++k) {
    planes[k].resize(20);
    for (int x = 0; x < 20; ++x) planes[k][static_cast<size_t>(x)] = static_cast<uint8_t>(10 * k + x);
    lines[k] = planes[k].data();
  }
  CnvDirect d{&Cnv_ColorConvertDirectExpand, 0, 4, 1, 1, 0, 20, 2};
  // Five pixels from input column 3, doubled, become ten output pixels from column 6: 3 * 2 = 6
  // and 5 * 2 = 10. The written area is reported in output columns, not input ones.
  ASSERT_EQ(Cnv_ColorConvertDirect(&d, interm, random, lines, nullptr, 5, 3, 1), 0u);
  int32_t first = 0, width = 0;
  ASSERT_EQ(Int_GetWrittenArea(interm, &first, &width), 0);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(width, 10);
  const uint8_t* ink1 = Int_GetInkQuantityBuf8(interm, 1, 0);
  // Dividing by 2 leads back to the input column: outputs 6 and 7 both show column 3 of plane 1,
  // which is 13, and output 15 shows column 7, which is 17.
  for (int x = 6; x < 16; ++x) EXPECT_EQ(ink1[x], 10 + x / 2) << x;
  EXPECT_EQ(Int_GetInkQuantityBuf8(interm, 2, 0)[7], 0) << "ink off";
  // Columns 16 to 20 are asked for, but the planes and the record's limit of 20 end at column 19.
  EXPECT_EQ(Cnv_ColorConvertDirect(&d, interm, random, lines, nullptr, 5, 16, 1), 1u) << "past h_size_max";
  EXPECT_EQ(Cnv_ColorConvertDirect(&d, interm, random, lines, nullptr, 5, 3, 3), 1u) << "three lines";
  // 16-bit normalised input: 0xFFFF -> 0xFF00, 0x0100 -> 0x00FF.
  IntIntermediateData* wide = Int_CreateIntermediateData(4, 8, 2, 0, nullptr, 0, 1, &memory);
  // Each expected value equals v - (v >> 8), which maps full scale to 255 * 256: 0xFFFF - 0xFF =
  // 0xFF00 and 0x8080 - 0x80 = 0x8000.
  std::vector<uint16_t> w16 = {0xFFFF, 0x0100, 0x0000, 0x8080};
  const uint8_t* wl[4];
  for (auto& l : wl) l = reinterpret_cast<const uint8_t*>(w16.data());
  CnvDirect d16{&Cnv_ColorConvertDirectExpand, 0, 4, 1, 2, 0, 4, 1};
  ASSERT_EQ(Cnv_ColorConvertDirect(&d16, wide, random, wl, nullptr, 4, 0, 1), 0u);
  const uint16_t* got = Int_GetInkQuantityBuf16(wide, 3, 0);
  EXPECT_EQ(U32s(got, got + 4), U32s({0xFF00, 0x00FF, 0, 0x8000}));
}

TEST(BandLines, IntermediateLineRuleOfEachBuild) {
  // The line is longer than the width even when the width is a round number: 8-bit lines go to the
  // next multiple of 8 above it, so 16 gives 24 just as 20 does, and 16-bit lines of this build go
  // to the next multiple of 4, so 16 gives 20.
  EXPECT_EQ(CprBuild::IntermLineLength(20, 1), 24);
  EXPECT_EQ(CprBuild::IntermLineLength(16, 1), 24);
  EXPECT_EQ(CprBuild::IntermLineLength(16, 2), 20);
  EXPECT_EQ(Q8Build::IntermLineLength(16, 2), 24) << "the 16-colour build keeps the 8-bit rule";
  EXPECT_EQ(Htc_ScaledWidth(1001, 0x20001), 501);
  EXPECT_EQ(Htc_ScaledWidth(1001, 2), 2002);
  EXPECT_EQ(Htc_ScaledWidth(1001, 1), 1001);
}

// The seed formula, written from its definition.
uint32_t SeedModel(uint32_t n) {
  const uint32_t q3 = n / 3, q9 = n / 9, a = n + q3 + 1;
  const uint32_t s0 = a * 0xC02BB292u, s2 = (n + 1) * 0x3A439ADFu;
  // For n = 0, a is 1, s0 >> 31 is 1 and s2 >> 31 is 0, giving 0xD8417565 ^ 0x306E5B2A =
  // 0xE82F2E4F, the number the seed test states for 0.
  return (((s0 >> 31) | ((q9 + q3) * 0xD8417564u)) + 0xD8417564u) ^ ((s2 >> 31) | (a * 0x306E5B2Au));
}

TEST_F(BandPath, RandomSeedsFollowTheirFormula) {
  const CnvMemoryPort memory{mem, [](void* m, std::size_t b) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(b));
                             }};
  RdmRandNum* r = Rdm_CreateRandNum(&memory);
  EXPECT_EQ(Rdm_GetRandNum(r, 0), 0xE82F2E4Fu);
  for (uint32_t n = 0; n < 10000; ++n) ASSERT_EQ(Rdm_GetRandNum(r, n), SeedModel(n)) << n;
  EXPECT_EQ(Rdm_GetRandNum(nullptr, 5), 0u);
}

TEST_F(BandPath, SettingsAndTheWhitePrintCheck) {
  struct Case {
    // rc is 1 for a refusal, which leaves the flags as they were. An accepted type 1 clears bit 0
    // if it is set, so flags 3 become 2. Type 0 passes with flags 1 but not with flags 0 or 2.
    uint32_t flags, mode, rc, flagsAfter;
  } cases[] = {{0, 0xFFFFFFFF, 0, 0}, {0, 1, 0, 0},  {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 2, 0, 1}, {1, 1, 0, 0},
               {2, 1, 0, 2},          {2, 0, 1, 2},  {3, 2, 0, 3}, {3, 1, 0, 2}, {3, 7, 1, 3}, {4, 1, 1, 4}};
  for (const auto& c : cases) {
    settings[kCnvSetWPrintFlags] = c.flags;
    settings[kCnvSetWPrintType] = c.mode;
    EXPECT_EQ(Cnv_CheckColorCvtWPrintParam(settings), c.rc) << c.flags << "/" << c.mode;
    EXPECT_EQ(settings[kCnvSetWPrintFlags], c.flagsAfter) << c.flags << "/" << c.mode;
  }
  // Under-white: a refused 1 is not kept.
  EXPECT_EQ(Cnv_SetPixelUnderWhiteMode(settings, 1, 3), 0u);
  EXPECT_EQ(settings[kCnvSetUnderWhite], 0u);
  EXPECT_EQ(Cnv_SetPixelUnderWhiteMode(settings, 1, 4), 1u);
  EXPECT_EQ(settings[kCnvSetUnderWhite], 1u);
  EXPECT_EQ(Cnv_SetPixelUnderWhiteMode(settings, 2, 4), 0u);
  EXPECT_EQ(Cnv_SetReductionMethod(settings, 1, 1), 0u);
  EXPECT_EQ(Cnv_SetReductionMethod(settings, 1, 0x20001), 1u);
  // Pattern dither: only the colours of codes 1 and 2, at most 255.
  U32s values(32, 0);
  values[Cgr_GetOutputColorOrder(colours, 2)] = 200;
  EXPECT_EQ(Cnv_SetPatternDitherInfo(settings, -1, values.data(), colours), 1u);
  EXPECT_EQ(settings[kCnvSetPatternDither + 32 + Cgr_GetOutputColorOrder(colours, 2)], 200u);
  values[Cgr_GetOutputColorOrder(colours, 3)] = 1;
  EXPECT_EQ(Cnv_SetPatternDitherInfo(settings, 0, values.data(), colours), 0u);
  // Back to 0, so that 256 for code 1, one above the limit, is the only cause of the next refusal.
  values[Cgr_GetOutputColorOrder(colours, 3)] = 0;
  values[Cgr_GetOutputColorOrder(colours, 1)] = 256;
  EXPECT_EQ(Cnv_SetPatternDitherInfo(settings, 0, values.data(), colours), 0u);
  // W values: stored x 256, the W flag set.
  U32s w(67, 0);
  // Words 64, 65 and 66 are the maximum, the minimum and a rate. The maximum is stored as 100 *
  // 256 = 25600 and the rate as 4 * 25600 = 102400, thus scaled by the maximum too.
  w[64] = 100;
  w[65] = 50;
  w[66] = 4;
  EXPECT_EQ(Cnv_SetColorCvtWPrintWInfo(settings, w.data()), 1u);
  EXPECT_EQ(settings[kCnvSetWMax], 25600u);
  EXPECT_EQ(settings[kCnvSetWMaxRate], 102400u);
  EXPECT_NE(settings[kCnvSetWPrintFlags] & kCnvWFlagCalcW, 0u);
  w[65] = 200;
  EXPECT_EQ(Cnv_SetColorCvtWPrintWInfo(settings, w.data()), 0u) << "minimum above maximum";
}

TEST_F(BandPath, TextEdgePairIsWrittenAsBinaryTen) {
  // One line, RGB: pixels 0 black, 1 white (an edge), 2 and 3 grey.
  std::vector<uint8_t> r = {0, 255, 90, 90}, g = r, b = r;
  const uint8_t* rgb[3] = {r.data(), g.data(), b.data()};
  std::vector<uint8_t> p0 = {0xFF}, p1 = {0xFF}, p2 = {0xFF};
  uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
  // Four two-bit pixels share a byte with pixel 0 on top, so 0xFF is 11 four times. 0x3F is 00 11
  // 11 11, with pixel 0 cleared, and 0xBF is 10 11 11 11. The white pixel and the greys keep 11 in
  // all three planes.
  ASSERT_EQ(Txe_TextEnhanceColor(3, 1, rgb, planes, 4, 0, 1, 3, 1), 0u);
  EXPECT_EQ(p0[0], 0x3F);
  EXPECT_EQ(p1[0], 0xBF) << "the black plane's pixel 0 becomes binary 10";
  EXPECT_EQ(p2[0], 0x3F);
  EXPECT_EQ(Txe_TextEnhanceColor(1, 1, rgb, planes, 4, 0, 1, 3, 1), 1u) << "another setting on an edge";
  _QVS_CPR_HALFTONE_INFO ht{};
  ht.h_expansion = 0x20001;
  ht.bit_per_color = 2;
  EXPECT_EQ(Txe_IsTextEdge07Condition(&ht, colours), 1u);
  EXPECT_EQ(Txe_SetTextEnhance(settings, 3, &ht, colours), 1u);
  ht.bit_per_color = 1;
  EXPECT_EQ(Txe_SetTextEnhance(settings, 3, &ht, colours), 0u);
}

TEST(BandSizes, LinesOfTheHalftoneController) {
  struct Case {
    int32_t width, bits, element;
    // The output size is the bit depth times the bytes of a one-bit line: 1001 pixels need 126
    // bytes, hence 252 at two bits and not 251. The ink size is the intermediate line in bytes:
    // 1001 two-byte values round up to 1004, which makes 2008.
    uint32_t out, ink;
  } cases[] = {{1000, 1, 1, 125, 1008}, {1001, 1, 1, 126, 1008}, {1000, 2, 1, 250, 1008}, {1001, 2, 2, 252, 2008}};
  for (const auto& c : cases) {
    testkit::BandJobShape s;
    // 16-bit ink quantities come from 16-bit ink planes given directly.
    if (c.element == 2) s.inputType = 104, s.elementSize = 2;
    s.width = c.width;
    s.bits = c.bits;
    s.inkElement = c.element;
    testkit::BandJobKit kit(s);
    ASSERT_NE(kit.htc, nullptr) << c.width;
    EXPECT_EQ(Htc_GetWriteOutBufSize(kit.htc, 0), c.out) << c.width << "/" << c.bits;
    EXPECT_EQ(Htc_GetWriteInkBufSize(kit.htc), c.ink) << c.width << "/" << c.element;
  }
}

// ---- end to end ------------------------------------------------------------

std::atomic<int> g_allocations{0};
// Takes the place of calloc in the kit so that each request for memory is counted; a test compares
// two readings, as building the kit allocates too.
void* CountingCalloc(size_t n, size_t size) {
  ++g_allocations;
  return std::calloc(n, size);
}

// Two lines of noise RGB, 96 pixels, as the band path takes them: the three
// planes of line 0, then those of line 1.
struct NoiseRgbBand {
  NoiseRgbBand() {
    for (int i = 0; i < 6; ++i) {
      rgb[i].resize(96);
      testkit::FillRgb(rgb[i], i % 3, i / 3, testkit::BandContent::Noise);
      input[i] = rgb[i].data();
    }
  }
  std::vector<uint8_t> rgb[6];
  const uint8_t* input[6];
};

TEST(BandEndToEnd, RgbBandGivesTheReferencePlanes) {
  testkit::BandJobShape s;
  s.width = 96;
  testkit::BandJobKit kit(s, &CountingCalloc, &std::free);
  ASSERT_TRUE(kit.ok()) << kit.setResource;
  const uint32_t hc = Htc_GetHalftoneColorNum(kit.htc);
  ASSERT_EQ(hc, 4u);
  const uint32_t bytes = Htc_GetWriteOutBufSize(kit.htc, 0);
  const NoiseRgbBand band;
  const uint8_t* const* input = band.input;
  std::vector<std::vector<uint8_t>> planes(2 * hc, std::vector<uint8_t>(bytes, 0));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  const int allocationsBefore = g_allocations.load();
  // Columns 5 to 87 are printed. The band starts inside the byte of columns 4 to 7, so column 4
  // has to stay clear.
  const int32_t hOffset = 5, hSize = 83, vPosition = 14;
  ASSERT_EQ(Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, input, nullptr, hSize, hOffset, 2, vPosition), 0u);
  EXPECT_EQ(g_allocations.load(), allocationsBefore) << "a band allocates nothing";

  // Reference ink quantities: the kernels' own model over the same LUT.
  CnvRefBand ref(4, 96 + 16, 1, false, 0);
  const ColorCvtLutInfo* luts[kCnvLutInfoCount];
  for (auto& l : luts) l = kit.lutInfo;
  const uint8_t* holderPlanes[6] = {input[0], input[1], input[2], input[3], input[4], input[5]};
  ColorCvtInputLines holder{holderPlanes};
  const uint16_t zero = 0;
  const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
  // The seed number counts bands of two lines, not lines: position 14 gives 14 / 2 = 7. A line
  // number here would give other random values than the band path uses.
  CnvRef_Convert({3, 4, CnvRefWalk::Normal, CnvRefOption::Plain}, luts, nullptr, &ref, SeedModel(vPosition / 2), 1, 1,
                 1, &holder, intents, 0, hOffset, hOffset + hSize);

  // Reference planes: per pixel, the dither cell by walking the tiling, the
  // code as the number of the level's three rates above the threshold.
  for (uint32_t l = 0; l < 2; ++l) {
    for (uint32_t k = 0; k < hc; ++k) {
      // Three orders meet here. k is the halftone order of the output planes, o the output order
      // of matrices, offsets and rates, and the ink buffers follow the LUT order. The colour code
      // links them; using one order for another would pair one colour's ink with another's matrix.
      const uint32_t code = Cgr_GetHalftoneColorCode(kit.colours, static_cast<int32_t>(k));
      const uint32_t o = Cgr_GetOutputColorOrder(kit.colours, code);
      const uint16_t* ink = ref.Ink(Cgr_GetLutColorOrder(kit.colours, code), static_cast<int>(l));
      const DthMatrix* m = kit.area->matrices[o];
      const DthOffset& off = kit.area->offsets[o];
      const uint32_t* rate = kit.sml->color[o].rate;
      std::vector<uint8_t> want(bytes, 0);
      for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
        // Pixels are skipped in aligned groups of four: x = 5 looks at columns 4 to 7. When all
        // four are 0 the code stays 0 without a threshold test, even if a rate for level 0 lies
        // above the threshold.
        const int32_t g = x & ~3;
        if ((ink[g] | ink[g + 1] | ink[g + 2] | ink[g + 3]) == 0) continue;
        DthPosition p{};
        R2d_CalcDitherOffset(&p, static_cast<int32_t>(m->sizeH), static_cast<int32_t>(m->sizeV),
                             static_cast<int32_t>(m->shiftH), static_cast<int32_t>(m->shiftV),
                             static_cast<int32_t>(off.offsetH), static_cast<int32_t>(off.offsetV), x,
                             vPosition + static_cast<int32_t>(l));
        // The matrix stores each threshold with kBzdThreshAddition added, while the rates do not
        // carry it, so it comes off before they are compared.
        const uint32_t t = m->thresh[p.row * m->rowStride + static_cast<uint32_t>(p.column)] - kBzdThreshAddition;
        uint32_t c = 0;
        // Each level has three rates in a row. With a threshold of 100 and rates 40, 120 and 200,
        // two lie above, so the code is 2; a rate equal to the threshold does not count.
        for (int d = 0; d < 3; ++d) c += rate[ink[x] * 3 + d] > t ? 1 : 0;
        // Column 5 goes to byte 1, shifted by 6 - 2 * 1 = 4 bits.
        want[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (x % 4)));
      }
      EXPECT_EQ(planes[l * hc + k], want) << "line " << l << " colour " << k;
    }
  }
  // Conversion alone copies the same ink quantities out.
  std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(Htc_GetWriteInkBufSize(kit.htc), 0));
  std::vector<void*> inkOut;
  for (auto& i : inks) inkOut.push_back(i.data());
  int32_t start = 0, size = 0;
  ASSERT_EQ(Htc_ConvertColor(kit.htc, inkOut.data(), &start, &size, input, nullptr, hSize, hOffset, 2, vPosition), 0u);
  EXPECT_EQ(start, hOffset);
  EXPECT_EQ(size, hSize);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t x = start; x < start + size; ++x)
      ASSERT_EQ(inks[static_cast<size_t>(4 + i)][static_cast<size_t>(x)], ref.Ink(static_cast<uint32_t>(i), 1)[x]) << i;
  EXPECT_EQ(Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, input, nullptr, hSize, -1, 2, 0), 1520052u);
  EXPECT_EQ(Htc_ConvertColor(kit.htc, inkOut.data(), &start, &size, input, nullptr, hSize, -1, 2, 0), 1520062u);
  EXPECT_EQ(Htc_Halftone<CprBuild>(nullptr, out.data(), nullptr, input, nullptr, hSize, 0, 2, 0), 1520051u);
}

// A band line on which one LUT colour has no head fails before any colour
// of the line is binarised, even when that colour comes last in halftone
// order.
TEST(BandEndToEnd, ALutColourWithoutAHeadFailsTheLineBeforeAnyColourIsWritten) {
  testkit::BandJobShape s;
  s.width = 96;
  testkit::BandJobKit kit(s);
  ASSERT_TRUE(kit.ok()) << kit.setResource;
  const uint32_t hc = Htc_GetHalftoneColorNum(kit.htc);
  ASSERT_EQ(hc, 4u);
  const uint32_t bytes = Htc_GetWriteOutBufSize(kit.htc, 0);
  const NoiseRgbBand band;
  const uint8_t* const* input = band.input;
  // A data-shift table of two lines and four output orders: one head per
  // colour, except the colour halftoned last, which has none.
  const uint32_t last =
      Cgr_GetOutputColorOrder(kit.colours, Cgr_GetHalftoneColorCode(kit.colours, static_cast<int32_t>(hc - 1)));
  ASSERT_LT(last, 4u);
  // Line y uses head y for the colours that have one; kDstHeadUnused in both places means no head
  // on that line.
  DstEntry table[2][4];
  for (uint16_t y = 0; y < 2; ++y)
    for (uint32_t k = 0; k < 4; ++k)
      table[y][k] = k == last ? DstEntry{{kDstHeadUnused, kDstHeadUnused}, {0, 0}}
                              : DstEntry{{y, kDstHeadUnused}, {255, 0}};
  // The table is put in place by hand. Output order k uses column k, and last_line is the highest
  // line index, 1 for two lines, not the number of lines.
  DstDataShift* shift = kit.htc->brz->bzs->shift;
  for (uint32_t k = 0; k < 4; ++k) shift->entry_index[k] = static_cast<int32_t>(k);
  shift->entries_per_line = 4;
  shift->entry_bytes = sizeof(DstEntry);
  shift->last_line = 1;
  shift->table = &table[0][0];
  // Filled with 0xA5 so that a written zero shows as well as a written dot.
  std::vector<std::vector<uint8_t>> planes(2 * hc, std::vector<uint8_t>(bytes, 0xA5));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  EXPECT_NE(Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, input, nullptr, 83, 5, 2, 0), 0u);
  for (const auto& p : planes) EXPECT_EQ(p, std::vector<uint8_t>(bytes, 0xA5)) << "no plane written";
  // With a head for every colour the same band prints.
  table[0][last] = DstEntry{{0, kDstHeadUnused}, {255, 0}};
  // The table is read through the pointer already set, so changing its entries in place is enough
  // for the next call.
  table[1][last] = DstEntry{{1, kDstHeadUnused}, {255, 0}};
  EXPECT_EQ(Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, input, nullptr, 83, 5, 2, 0), 0u);
  // The table is a local declared after kit, so it is gone before kit is taken down; the
  // controller must not keep pointing at it.
  Dst_SetDataShiftDataShift(shift, nullptr);
}

}  // namespace
}  // namespace zr::hte

namespace zr::hte {
namespace {

// CMYK input through the 4D LUT: conversion alone copies out the ink
// quantities the kernels' own model writes.
TEST(BandEndToEnd, CmykConversionAloneCopiesTheInkQuantities) {
  testkit::BandJobShape s;
  s.inputType = 4;
  s.width = 48;
  testkit::BandJobKit kit(s);
  ASSERT_TRUE(kit.ok()) << kit.setResource;
  ASSERT_EQ(Cnv_GetColorCvtMode(kit.htc->cnv), 2u);
  std::vector<uint8_t> cmyk[8];
  const uint8_t* input[8];
  for (int i = 0; i < 8; ++i) {
    cmyk[i].resize(48);
    testkit::FillRgb(cmyk[i], i % 4, i / 4, testkit::BandContent::Gradient);
    input[i] = cmyk[i].data();
  }
  std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(Htc_GetWriteInkBufSize(kit.htc), 0));
  std::vector<void*> out;
  for (auto& i : inks) out.push_back(i.data());
  int32_t start = 0, size = 0;
  ASSERT_EQ(Htc_ConvertColor(kit.htc, out.data(), &start, &size, input, nullptr, 40, 4, 2, 6), 0u);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(size, 40);
  CnvRefBand ref(4, 48 + 16, 1, false, 0);
  const ColorCvtLutInfo* luts[kCnvLutInfoCount];
  for (auto& l : luts) l = kit.lutInfo;
  const uint8_t* planes[8];
  for (int i = 0; i < 8; ++i) planes[i] = input[i];
  ColorCvtInputLines holder{planes};
  const uint16_t zero = 0;
  const uint8_t* intents[2] = {reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero)};
  // Position 6 makes this band 3, and columns 4 to 43 are the 40 pixels from offset 4, given as a
  // start and an end past the last.
  CnvRef_Convert({4, 4, CnvRefWalk::Normal, CnvRefOption::Plain}, luts, nullptr, &ref, SeedModel(3), 1, 1, 1, &holder,
                 intents, 0, 4, 44);
  for (int32_t l = 0; l < 2; ++l)
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t x = 4; x < 44; ++x)
        ASSERT_EQ(inks[static_cast<size_t>(l * 4 + i)][static_cast<size_t>(x)], ref.Ink(static_cast<uint32_t>(i), l)[x])
            << "line " << l << " ink " << i << " column " << x;
}

}  // namespace
}  // namespace zr::hte
