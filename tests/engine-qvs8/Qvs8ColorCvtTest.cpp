/*
 * Checks how input type, ink count and settings select a colour-conversion kernel, and what comes
 * back when none fits. The first test walks the dispatch tables and asks the factory for a kernel;
 * the next creates whole jobs and reads the controller's mode together with the detail code. Two
 * more call the direct factory and the mode function on their own, and the last runs two grey
 * kernels on real pixels. No test relies on state left by another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/colorconv/IntermediateData.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// Reads rows up to the one whose ink count is kCnvTableEnd, which is not copied. A table holding
// only that end row gives an empty vector, which is how the 16-bit tables match {}.
std::vector<uint32_t> InkCounts(CnvTableId id) {
  std::vector<uint32_t> out;
  for (const ColorCvtFuncEntry* r = QVSDispatchTables()[static_cast<uint32_t>(id)]; r->inkCount != kCnvTableEnd; ++r) {
    out.push_back(r->inkCount);
  }
  return out;
}

TEST(Qvs8ColorCvtTest, DispatchTablesOfThisBuild) {
  // Ink counts of every table of this build; the 16-bit tables are empty
  // (8-bit ink amounts only), a pattern-dither table's 1 is its empty row.
  using T = CnvTableId;
  // The first list jumps from 12 to 16: tables carrying it have no row for 13, 14 or 15 inks,
  // which the factory check below depends on.
  const std::vector<uint32_t> upTo16 = {4, 5, 6, 7, 8, 9, 10, 11, 12, 16}, upTo12 = {4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto with1 = [](std::vector<uint32_t> v) {
    v.insert(v.begin(), 1);
    return v;
  };
  const struct {
    T id;
    std::vector<uint32_t> inks;
  } tables[] = {
      {T::Color3DFuncTable, with1(upTo16)},          {T::Color16B3DFuncTable, {}},
      {T::Color3DPatternDFuncTable, with1(upTo12)},  {T::Color3DWprintFuncTable, with1(upTo12)},
      {T::Color4DFuncTable, upTo16},                 {T::Color16B4DFuncTable, {}},
      {T::Color4DPatternDFuncTable, upTo12},         {T::Color4DUnderWhiteFuncTable, upTo12},
      {T::Color4DUnderWhitePatternDFuncTable, upTo12}, {T::Color3DUserSpecFuncTable, with1(upTo16)},
      {T::Color16B3DUserSpecFuncTable, {}},          {T::Color3DUserSpecPatternDFuncTable, with1(upTo12)},
      {T::Color4DUserSpecFuncTable, upTo16},         {T::Color16B4DUserSpecFuncTable, {}},
      {T::Color4DUserSpecPatternDFuncTable, upTo12}, {T::Color4DUserSpecUnderWhiteFuncTable, upTo12},
      {T::Color4DUserSpecUnderWhitePatternDFuncTable, upTo12},
  };
  for (const auto& t : tables) EXPECT_EQ(InkCounts(t.id), t.inks) << static_cast<uint32_t>(t.id);

  // An RGB job of 13 output inks has no kernel in this build.
  testkit::FakeEngineHost host;
  const _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  for (uint32_t inks : {12u, 13u}) {
    // Only a lambda without captures converts to the plain function pointer used here, so the ink
    // count reaches it through a static variable that must be set before the factory is called.
    static uint32_t count;
    count = inks;
    const CnvColourPort colour{nullptr, [](const void*) { return count; }, [](const void*, uint32_t) { return -1; },
                              nullptr};
    const CnvMemoryPort memory{mem, [](void* m, size_t n) {
                                 return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(n));
                               }};
    const CnvImageInfoView view{3, 1, 3, 0, 64, 0};
    std::vector<uint32_t> settings(kCnvSettingsWords, 0);
    settings[kCnvSetWPrintType] = 0xFFFFFFFFu;
    EXPECT_EQ(Cnvs_CreateColorCvtWithTables(3, &view, settings.data(), 1, 1, &colour, &memory, QVSDispatchTables()) !=
                  nullptr,
              inks == 12)
        << inks;
  }
  Mgr_DeleteMemMgr(mem);
}

TEST(Qvs8ColorCvtTest, ModesAndRefusals) {
  struct Case {
    const char* what;
    void (*setup)(Q8Job&);
    // A null controller is compared as mode 0, so accepted and refused jobs share one table. The
    // halved direct inks expect 0 in both fields: no usable mode, and no detail code either.
    uint32_t mode, detail;
  };
  const Case cases[] = {
      {"RGB", [](Q8Job&) {}, kQvsCnvMode3D, 0},
      {"grey of the XMTP intents", [](Q8Job& j) { j.halftone.intent_type = 7; }, kQvsCnvModeXmtp, 0},
      {"input type 113", [](Q8Job& j) { j.image.input_type = 113; }, 0, kQvsCnvInputType},
      {"CMYK with XMTP intents",
       [](Q8Job& j) {
         j.image.input_type = 4;
         j.halftone.intent_type = 7;
       },
       0, kQvsCnvInputType},
      {"expansion 3", [](Q8Job& j) { j.halftone.h_expansion = 3; }, 0, kQvsCnvExpansion},
      {"element size 3", [](Q8Job& j) { j.image.element_size = 3; }, 0, kQvsCnvImage},
      {"16 direct inks on 4 colours", [](Q8Job& j) { j.image.input_type = 116; }, 0, kQvsCnvDirectColours},
      {"1 direct ink on 4 colours", [](Q8Job& j) { j.image.input_type = 101; }, 0, kQvsCnvDirectColours},
      {"4 direct inks", [](Q8Job& j) { j.image.input_type = 104; }, kQvsCnvModeDirect, 0},
      {"4 direct inks of 16 bits",
       [](Q8Job& j) {
         j.image.input_type = 104;
         j.image.element_size = 2;
       },
       kQvsCnvModeDirect, 0},
      {"4 direct inks halved",
       [](Q8Job& j) {
         j.image.input_type = 104;
         j.halftone.h_expansion = 0x20001;
       },
       0, 0},
  };
  for (const Case& k : cases) {
    Q8Job job;
    k.setup(job);
    ASSERT_EQ(job.Create(), 0u) << k.what;
    // Job creation has to succeed even in rows that expect a refusal. Clearing the detail after it
    // keeps codes from that step out of the comparison below.
    ClearDetail();
    MgrMemMgr* mem = job.Inst()->mem_mgr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
    const QvsColorCvtCtrl* c = QVSCreateColorCvtController(job.Inst(), colours, mem);
    EXPECT_EQ(c == nullptr ? 0u : c->mode, k.mode) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
}

// The direct tables of both builds: plain rows for 1, 4 to 12 and 16 inks
// here, also 13 to 15 in the 32-colour build; XMTP rows 6, 7, 8, 10, 11, 12.
TEST(Qvs8ColorCvtTest, DirectRowsOfEachBuild) {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CnvImageInfoView view{104, 1, 1, 0, 64, 0};
  const struct {
    uint32_t mode, inks;
    bool q8, cpr;
  } rows[] = {{5, 1, true, true},   {5, 2, false, false}, {5, 4, true, true},   {5, 12, true, true},
              {5, 13, false, true}, {5, 15, false, true}, {5, 16, true, true},  {5, 17, false, false},
              {6, 4, false, false}, {6, 6, true, true},   {6, 9, false, false}, {6, 12, true, true},
              {6, 16, false, false}};
  // Each pair is tried in both builds: 13 inks in mode 5 give null in the first and a kernel in
  // the second. With halving the first build returns null even where it has a plain kernel.
  for (const auto& r : rows) {
    EXPECT_EQ(Cnv_CreateColorCvtDirect<Q8Build>(r.mode, r.inks, view, 2, mem) != nullptr, r.q8) << r.mode << " " << r.inks;
    EXPECT_EQ(Cnv_CreateColorCvtDirect<CprBuild>(r.mode, r.inks, view, 2, mem) != nullptr, r.cpr)
        << r.mode << " " << r.inks;
    EXPECT_EQ(Cnv_CreateColorCvtDirect<Q8Build>(r.mode, r.inks, view, kCnvHalving, mem), nullptr)
        << "no reduction kernel";
  }
  Mgr_DeleteMemMgr(mem);
}

TEST(Qvs8ColorCvtTest, ModeTable) {
  const struct {
    int32_t input, intentInfo;
    uint32_t mode;
  } rows[] = {{3, 0, 1}, {4, 0, 2}, {3, -1, 4}, {4, -1, 0}, {101, 0, 5}, {104, -1, 6}, {116, 0, 5},
              {113, 0, 0}, {102, 0, 0}, {2, 0, 0}};
  // The mode depends on these two arguments alone. Type 116 gives 5 here, although the controller
  // refuses it for a job of 4 colours, so a nonzero mode does not yet mean the job is accepted.
  for (const auto& r : rows) EXPECT_EQ(QVSGetColorCvtMode(r.input, r.intentInfo), r.mode) << r.input;
}

// The XMTP grey of one RGB pixel, through the kernel, into ink 0.
TEST(Qvs8ColorCvtTest, XmtpGrey) {
  testkit::FakeEngineHost host;
  const _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  const CnvMemoryPort memory{mem, [](void* m, size_t n) {
                               return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(n));
                             }};
  IntIntermediateData* interm = Int_CreateIntermediateData(1, 16, 1, 0, nullptr, 0, 0, &memory);
  ASSERT_NE(interm, nullptr);
  // Three interleaved pixels (R, G, B): red, green, blue.
  const uint8_t rgb[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Each pointer starts one byte further into the interleaved data, so a channel is read in steps
  // of 3 bytes. The last three entries repeat the first three, as a second line with the same
  // pixels.
  const uint8_t* planes[6] = {rgb, rgb + 1, rgb + 2, rgb, rgb + 1, rgb + 2};
  ColorCvtInputLines lines{planes};
  QVSXMTPConvertNormal(nullptr, nullptr, interm, 0, 3, 1, 1, &lines, nullptr, 0, 0, 3);
  const uint8_t* grey = Int_GetInkQuantityBuf8(interm, 0, 0);
  EXPECT_EQ(grey[0], 76);
  EXPECT_EQ(grey[1], 150);
  EXPECT_EQ(grey[2], 28);
  // The range now starts at pixel 1 and ends before pixel 3, and each pixel is written twice.
  // Green lands at 2 and 3, blue at 4 and 5, so the written area starts at 1 x 2 = 2 and holds (3
  // - 1) x 2 = 4 entries. The buffer is the one filled above, so grey[2] changes from 28 to 150.
  QVSXMTPConvertExpandH2NxV2(nullptr, nullptr, interm, 0, 3, 1, 2, &lines, nullptr, 0, 1, 3);
  EXPECT_EQ(grey[2], 150);
  EXPECT_EQ(grey[3], 150) << "each pixel twice";
  EXPECT_EQ(grey[5], 28);
  int32_t first = 0, count = 0;
  Int_GetWrittenArea(interm, &first, &count);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(count, 4);
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte::q8test
