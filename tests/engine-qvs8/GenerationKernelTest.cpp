// The colour-conversion kernels of the two 16-colour generations: the older
// generation's tables name its own pattern-dither members (their reuse test
// has no uniform term) in the rows and slots where the current tables name
// theirs, and every other row alike; an instance of each generation converts
// with its own; and a band where the uniform term decides tells them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "halftone/colorconv/ColorConverter.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/NormalWalk.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"
#include "tests/colorconv/KernelHarness.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

using kernelharness::Output;
using kernelharness::Span;

// Every table of the two builds: the same name, rows and ink counts; the
// pattern-dither tables' kernels are the older members, named by their own
// option in every slot, and the other tables are the very same.
TEST(GenerationKernels, TablesOfEachGeneration) {
  using T = CnvTableId;
  // The option part of an older member's name, slot by slot; "" for the
  // do-nothing kernel.
  const struct {
    T id;
    const char* dim;
    const char* e;
    const char* n;
    const char* r;
  } kOlder[] = {
      {T::Color3DPatternDFuncTable, "3D", "PdOlderExpandH2NxV2", "PdOlderNormal", "PdOlderReduceH"},
      {T::Color3DUserSpecPatternDFuncTable, "3D", "UserPdOlderNormal", "UserPdOlderNormal", ""},
      {T::Color4DPatternDFuncTable, "4D", "PdOlderExpandH2NxV2", "PdOlderNormal", "PdOlderReduceH"},
      {T::Color4DUnderWhitePatternDFuncTable, "4D", "UnderWhitePdOlderExpandH2NxV2", "UnderWhitePdOlderNormal", ""},
      {T::Color4DUserSpecPatternDFuncTable, "4D", "UserPdOlderNormal", "UserPdOlderNormal", ""},
      {T::Color4DUserSpecUnderWhitePatternDFuncTable, "4D", "UserUnderWhitePdOlderNormal",
       "UserUnderWhitePdOlderNormal", ""},
  };
  auto expected = [](const char* dim, uint32_t inks, const char* tail) {
    if (tail[0] == '\0') return std::string("Cnv_ColorConvertDummy");
    return "Cnv_ColorConvert8B" + std::string(dim) + std::to_string(inks) + "C" + tail;
  };
  auto text = [](const char* s) { return std::string(s == nullptr ? "(null)" : s); };
  int pdTables = 0;
  for (uint32_t i = 0; i < kCnvTableCount; ++i) {
    const CnvDispatchTable* current = Cnv_GetDispatchTableOf(CnvBuild::Colors16, static_cast<T>(i));
    const CnvDispatchTable* older = Cnv_GetDispatchTableOf(CnvBuild::Colors16Older, static_cast<T>(i));
    ASSERT_NE(current, nullptr);
    ASSERT_NE(older, nullptr);
    SCOPED_TRACE(current->name);
    EXPECT_STREQ(older->name, current->name);
    ASSERT_EQ(older->rowCount, current->rowCount);
    const auto* own = std::find_if(std::begin(kOlder), std::end(kOlder), [&](const auto& o) {
      return static_cast<uint32_t>(o.id) == i;
    });
    if (own == std::end(kOlder)) {
      EXPECT_EQ(older, current);
      continue;
    }
    ++pdTables;
    EXPECT_EQ(Cnv_GetFuncTables(CnvBuild::Colors16Older)[i], older->rows);
    for (uint32_t r = 0; r <= older->rowCount; ++r) {
      const ColorCvtFuncEntry& o = older->rows[r];
      const ColorCvtFuncEntry& c = current->rows[r];
      ASSERT_EQ(o.inkCount, c.inkCount) << r;
      if (c.normal == nullptr) {  // the empty 1-ink row and the end row
        EXPECT_TRUE(o.normal == nullptr && o.expandH2NxV2 == nullptr && o.reduceH == nullptr) << r;
        continue;
      }
      EXPECT_EQ(text(older->names[r].expandH2NxV2), expected(own->dim, o.inkCount, own->e)) << r;
      EXPECT_EQ(text(older->names[r].normal), expected(own->dim, o.inkCount, own->n)) << r;
      EXPECT_EQ(text(older->names[r].reduceH), expected(own->dim, o.inkCount, own->r)) << r;
      EXPECT_EQ(text(Cnv_GetKernelName(o.normal)), expected(own->dim, o.inkCount, own->n)) << r;
      // The current members are other kernels, and none of them is older.
      EXPECT_NE(o.normal, c.normal) << r;
      EXPECT_EQ(text(current->names[r].normal).find("Older"), std::string::npos) << r;
    }
  }
  EXPECT_EQ(pdTables, 6);
  // The plain pattern-dither rows hold the members the kernel suites check
  // against the reference model.
  for (uint32_t inks = 4; inks <= 12; ++inks) {
    const CnvDispatchTable* t3 = Cnv_GetDispatchTableOf(CnvBuild::Colors16Older, T::Color3DPatternDFuncTable);
    const CnvDispatchTable* t4 = Cnv_GetDispatchTableOf(CnvBuild::Colors16Older, T::Color4DPatternDFuncTable);
    EXPECT_EQ(t3->rows[inks - 3].normal,
              (kernelharness::MemberFor<cnv::Dim3D, cnv::WalkNormal, cnv::OptPdOlder>(inks, kernelharness::Inks4To12{})));
    EXPECT_EQ(t4->rows[inks - 4].normal,
              (kernelharness::MemberFor<cnv::Dim4D, cnv::WalkNormal, cnv::OptPdOlder>(inks, kernelharness::Inks4To12{})));
  }
  // No 16-bit ink amounts and no rows for 13 to 15 inks in either.
  EXPECT_EQ(Cnv_GetDispatchTableOf(CnvBuild::Colors16Older, T::Color16B3DFuncTable)->rowCount, 0u);
  EXPECT_EQ(Cnv_GetDispatchTableOf(CnvBuild::Colors16Older, T::Color16B4DUserSpecFuncTable)->rowCount, 0u);
  for (const ColorCvtFuncEntry* r = Cnv_GetFuncTables(CnvBuild::Colors16Older)[0]; r->inkCount != kCnvTableEnd; ++r)
    EXPECT_TRUE(r->inkCount < 13 || r->inkCount == 16) << r->inkCount;
}

// A job of the photo mode whose instance carries the rules of build B, as
// each generation's library creates it.
template <class B>
struct GenJob : Q8Job {
  uint32_t Create() {
    QVS_DeleteInstance(handle);
    handle = nullptr;
    return QVSCreateInstanceOf<B>(&handle, &image, &halftone, &option, &cb, 0);
  }
};

struct Chosen {
  ColorCvtKernel normal = nullptr, expand = nullptr;
  uint32_t inks = 0;
};

// The kernels the converter of a pattern-dither RGB job of build B takes.
template <class B>
Chosen ChosenKernels() {
  GenJob<B> job;
  Chosen out;
  EXPECT_EQ(job.Create(), 0u);
  if (job.Inst() == nullptr) return out;
  job.Inst()->pd_upper[0][0] = 255;
  MgrMemMgr* mem = job.Inst()->mem_mgr;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  const QvsColorCvtCtrl* c = QVSCreateColorCvtController(job.Inst(), colours, mem);
  EXPECT_NE(c, nullptr);
  if (c == nullptr || c->cvt == nullptr) return out;
  out.normal = c->cvt->mainPair.slot[0];
  out.inks = c->cvt->inkCount;
  const ColorCvtFuncEntry& row = [&]() -> const ColorCvtFuncEntry& {
    const ColorCvtFuncEntry* r = QVSDispatchTablesOf(job.Inst())[static_cast<int>(CnvTableId::Color3DPatternDFuncTable)];
    while (r->inkCount != out.inks && r->inkCount != kCnvTableEnd) ++r;
    return *r;
  }();
  out.expand = row.expandH2NxV2;
  return out;
}

// One RGB band of 8 pixels on two lines, 3 bytes a pixel, no intents.
cnvfix::Band BandOf(const uint8_t (&pixels)[2][8][3]) {
  cnvfix::Band b;
  b.channels = 3;
  b.columns = 8;
  b.pixelStep = 3;
  b.bytesPerSample = 1;
  for (int line = 0; line < 2; ++line) {
    b.planeData[line].assign(8 * 3 + 4, 0);
    std::memcpy(b.planeData[line].data(), pixels[line], sizeof pixels[line]);
    for (int ch = 0; ch < 3; ++ch) b.planes[line * 3 + ch] = b.planeData[line].data() + ch;
    b.intents[line] = reinterpret_cast<const uint8_t*>(&b.zero);
  }
  return b;
}

// An instance of the current generation converts with the current pattern
// dither, one of the older generation with its own; on a band where a flat
// block whose pixels are not all equal is followed by a uniform block of its
// first pixel's colour, the older kernel repeats the remembered inks 0 and 2
// and the current one looks the block up afresh. Each kernel equals the
// per-pixel reference model of its own rule; the expansion kernels (each
// block one pixel, so always uniform) agree.
TEST(GenerationKernels, InstancesConvertWithTheirOwnPatternDither) {
  const Chosen current = ChosenKernels<Q8Build>();
  const Chosen older = ChosenKernels<Q3Build>();
  ASSERT_NE(current.normal, nullptr);
  ASSERT_NE(older.normal, nullptr);
  ASSERT_EQ(current.inks, older.inks);
  const uint32_t inks = current.inks;
  EXPECT_NE(current.normal, older.normal);
  EXPECT_EQ(current.normal, kernelharness::RowOf(CnvTableId::Color3DPatternDFuncTable, inks).normal);
  EXPECT_EQ(older.normal,
            (kernelharness::MemberFor<cnv::Dim3D, cnv::WalkNormal, cnv::OptPdOlder>(inks, kernelharness::Inks4To12{})));

  // Block A (columns 0-1): flat (red spans 25), not uniform, its first pixel
  // (100, 100, 100); block B (2-3): uniform (100, 100, 100), so its mean is
  // A's first pixel; red 12.5 apart in the means, beyond the smoothing limit.
  // Blocks C and D repeat the pair.
  const uint8_t pixels[2][8][3] = {
      {{100, 100, 100}, {125, 100, 100}, {100, 100, 100}, {100, 100, 100},
       {100, 100, 100}, {125, 100, 100}, {100, 100, 100}, {100, 100, 100}},
      {{100, 100, 100}, {125, 100, 100}, {100, 100, 100}, {100, 100, 100},
       {100, 100, 100}, {125, 100, 100}, {100, 100, 100}, {100, 100, 100}},
  };
  const cnvfix::Band band = BandOf(pixels);
  cnvfix::Luts& luts = kernelharness::HeldLuts(inks, 3, 0x51A7u);
  for (int t = 0; t < 2; ++t) {
    luts.info[t]->patternDitherUpper[0] = 255;
    luts.info[t]->patternDitherUpper[2] = 255;
  }
  const Span run{1, 0, 8, 0x2468ACE1u};
  Output cur(inks, 9, false), old(inks, 9, false);
  kernelharness::RunOn(current.normal, luts, nullptr, band, cur, run);
  kernelharness::RunOn(older.normal, luts, nullptr, band, old, run);

  // Each against the reference model of its own rule.
  for (bool withoutUniform : {false, true}) {
    SCOPED_TRACE(withoutUniform ? "older" : "current");
    const Output& kernelOut = withoutUniform ? old : cur;
    CnvRefBand model = kernelOut.Model();
    CnvRefKernel ref{3, inks, CnvRefWalk::Normal, CnvRefOption::PatternDither};
    ref.pdWithoutUniform = withoutUniform;
    kernelharness::Run(
        [&](ColorCvtInputLines* holder, const Span& sp) {
          CnvRef_Convert(ref, luts.table, nullptr, &model, sp.seed, band.pixelStep, band.bytesPerSample,
                         sp.scale, holder, band.intents, band.intentStep, sp.first, sp.end);
        },
        band, run);
    kernelharness::ExpectMatchesModel(kernelOut, model, false);
  }

  // Block A alike; inks other than 0 and 2 alike everywhere; block B of the
  // older kernel repeats block A's inks 0 and 2, the current one's differs.
  for (uint32_t k = 0; k < inks; ++k)
    for (int line = 0; line < 2; ++line) {
      const std::vector<uint8_t> a = cur.Ink(k, line), b = old.Ink(k, line);
      EXPECT_EQ(a[0], b[0]) << k;
      EXPECT_EQ(a[1], b[1]) << k;
      if (k != 0 && k != 2) {
        EXPECT_EQ(a, b) << k;
      }
    }
  bool differs = false;
  for (uint32_t k : {0u, 2u})
    for (int line = 0; line < 2; ++line) {
      const std::vector<uint8_t> a = cur.Ink(k, line), b = old.Ink(k, line);
      EXPECT_EQ(b[2], b[0]) << "ink " << k;
      EXPECT_EQ(b[3], b[0]) << "ink " << k;
      differs = differs || a[2] != b[2] || a[3] != b[3];
    }
  EXPECT_TRUE(differs) << "the fixture does not reach the uniform term";

  // Expansion at ratio 2 over two equal lines: every block is uniform.
  ASSERT_NE(current.expand, nullptr);
  ASSERT_NE(older.expand, nullptr);
  EXPECT_NE(current.expand, older.expand);
  const cnvfix::Band same = cnvfix::Band::Make(33, cnvfix::Content::Steps, cnvfix::Intents::None, 3, 1, true, 5, 3);
  const Span twice{2, 0, 32, 0x13572468u};
  Output e1(inks, 65, false), e2(inks, 65, false);
  kernelharness::RunOn(current.expand, luts, nullptr, same, e1, twice);
  kernelharness::RunOn(older.expand, luts, nullptr, same, e2, twice);
  kernelharness::ExpectSameOutput(e1, e2, false);
  for (int t = 0; t < 2; ++t) {
    luts.info[t]->patternDitherUpper[0] = 0;
    luts.info[t]->patternDitherUpper[2] = 0;
  }
}

}  // namespace
}  // namespace zr::hte::q8test
