// Throughput of the colour-conversion kernels in Mpixel/s (output pixels of
// both lines of a band) on flat, gradient and noise content, each with the
// per-ink reference model beside it, and Little CMS converting the same RGB
// lines through a device link with the same grid ("lcms" rows). Rows named
// "16B" write 16-bit ink quantities from 16-bit samples; "/older" rows run
// the older generation's pattern-dither kernels (and the reference model of
// that rule), beside the current ones of the same name.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/LcmsPeer.h"
#include "halftone/colorconv/DispatchTables.h"
#include "halftone/colorconv/IntermediateData.h"
#include "halftone/colorconv/WhitePrint.h"
#include "halftone/colorconv/reference/CnvFixtures.h"
#include "halftone/colorconv/reference/ReferenceKernels.h"

namespace {

using cnvfix::Band;
using cnvfix::Content;

constexpr std::int32_t kWidth = 4096;  // input columns of a band

struct Family {
  const char* name;
  std::uint32_t dimension;
  CnvTableId table;
  CnvRefWalk walk;
  CnvRefOption option;
  std::uint32_t scale;
  std::uint32_t method;  // reduction method (halving only)
  bool sameLines;
  bool whitePrint;  // with a white-print block that computes white and scales by curves
  bool underWhite = false;  // clear position: ink 1
  std::uint32_t inkWidth = 1;  // 2: 16-bit ink quantities from 16-bit samples
  // The tables of this build: the older generation's ("/older" rows) name
  // its pattern-dither members, whose reuse test has no uniform term.
  CnvBuild build = CnvBuild::Colors32;
};

const Family kFamilies[] = {
    {"Normal3D", 3, CnvTableId::Color3DFuncTable, CnvRefWalk::Normal, CnvRefOption::Plain, 1, 0, false, false},
    {"ExpandH2NxV2x2_3D", 3, CnvTableId::Color3DFuncTable, CnvRefWalk::ExpandH2NxV2, CnvRefOption::Plain, 2, 0, true,
     false},
    {"ReduceH3D/plain", 3, CnvTableId::Color3DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 0, false,
     false},
    {"ReduceH3D/decoded", 3, CnvTableId::Color3DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 1,
     false, false},
    {"UserNormal3D", 3, CnvTableId::Color3DUserSpecFuncTable, CnvRefWalk::Normal, CnvRefOption::UserColour, 1, 0,
     false, false},
    {"WpNormal3D", 3, CnvTableId::Color3DWprintFuncTable, CnvRefWalk::Normal, CnvRefOption::WhitePrint, 1, 0, false,
     true},
    {"WpExpandH2NxV2x2_3D", 3, CnvTableId::Color3DWprintFuncTable, CnvRefWalk::ExpandH2NxV2,
     CnvRefOption::WhitePrint, 2, 0, true, true},
    {"PdNormal3D", 3, CnvTableId::Color3DPatternDFuncTable, CnvRefWalk::Normal, CnvRefOption::PatternDither, 1, 0,
     false, false},
    {"PdExpandH2NxV2x2_3D", 3, CnvTableId::Color3DPatternDFuncTable, CnvRefWalk::ExpandH2NxV2,
     CnvRefOption::PatternDither, 2, 0, true, false},
    {"PdReduceH3D", 3, CnvTableId::Color3DPatternDFuncTable, CnvRefWalk::ReduceH, CnvRefOption::PatternDither,
     0x20001, 0, false, false},
    {"PdNormal3D/older", 3, CnvTableId::Color3DPatternDFuncTable, CnvRefWalk::Normal, CnvRefOption::PatternDither,
     1, 0, false, false, false, 1, CnvBuild::Colors16Older},
    {"Normal4D", 4, CnvTableId::Color4DFuncTable, CnvRefWalk::Normal, CnvRefOption::Plain, 1, 0, false, false},
    {"ExpandH2NxV2x2_4D", 4, CnvTableId::Color4DFuncTable, CnvRefWalk::ExpandH2NxV2, CnvRefOption::Plain, 2, 0, true,
     false},
    {"PdNormal4D", 4, CnvTableId::Color4DPatternDFuncTable, CnvRefWalk::Normal, CnvRefOption::PatternDither, 1, 0,
     false, false},
    {"PdExpandH2NxV2x2_4D", 4, CnvTableId::Color4DPatternDFuncTable, CnvRefWalk::ExpandH2NxV2,
     CnvRefOption::PatternDither, 2, 0, true, false},
    {"PdReduceH4D", 4, CnvTableId::Color4DPatternDFuncTable, CnvRefWalk::ReduceH, CnvRefOption::PatternDither,
     0x20001, 0, false, false},
    {"PdNormal4D/older", 4, CnvTableId::Color4DPatternDFuncTable, CnvRefWalk::Normal, CnvRefOption::PatternDither,
     1, 0, false, false, false, 1, CnvBuild::Colors16Older},
    {"UnderWhiteNormal4D", 4, CnvTableId::Color4DUnderWhiteFuncTable, CnvRefWalk::Normal, CnvRefOption::Plain, 1, 0,
     false, false, true},
    {"UnderWhiteExpandH2NxV2x2_4D", 4, CnvTableId::Color4DUnderWhiteFuncTable, CnvRefWalk::ExpandH2NxV2,
     CnvRefOption::Plain, 2, 0, true, false, true},
    {"UnderWhitePdNormal4D", 4, CnvTableId::Color4DUnderWhitePatternDFuncTable, CnvRefWalk::Normal,
     CnvRefOption::PatternDither, 1, 0, false, false, true},
    {"UnderWhitePdExpandH2NxV2x2_4D", 4, CnvTableId::Color4DUnderWhitePatternDFuncTable, CnvRefWalk::ExpandH2NxV2,
     CnvRefOption::PatternDither, 2, 0, true, false, true},
    {"ReduceH4D/plain", 4, CnvTableId::Color4DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 0, false,
     false},
    {"ReduceH4D/decoded", 4, CnvTableId::Color4DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 1,
     false, false},
    {"UserNormal4D", 4, CnvTableId::Color4DUserSpecFuncTable, CnvRefWalk::Normal, CnvRefOption::UserColour, 1, 0,
     false, false},
    {"Normal3D16B", 3, CnvTableId::Color16B3DFuncTable, CnvRefWalk::Normal, CnvRefOption::Plain, 1, 0, false, false,
     false, 2},
    {"ExpandH2NxV2x2_3D16B", 3, CnvTableId::Color16B3DFuncTable, CnvRefWalk::ExpandH2NxV2, CnvRefOption::Plain, 2, 0,
     true, false, false, 2},
    {"ReduceH3D16B", 3, CnvTableId::Color16B3DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 0, false,
     false, false, 2},
    {"UserNormal3D16B", 3, CnvTableId::Color16B3DUserSpecFuncTable, CnvRefWalk::Normal, CnvRefOption::UserColour, 1,
     0, false, false, false, 2},
    {"Normal4D16B", 4, CnvTableId::Color16B4DFuncTable, CnvRefWalk::Normal, CnvRefOption::Plain, 1, 0, false, false,
     false, 2},
    {"ReduceH4D16B", 4, CnvTableId::Color16B4DFuncTable, CnvRefWalk::ReduceH, CnvRefOption::Plain, 0x20001, 0, false,
     false, false, 2},
};

// One LUT pair at a time (a CMYK pair is up to 32 MiB), kept while rows of
// the same ink count and dimension follow one another.
cnvfix::Luts& LutsFor(std::uint32_t inks, std::uint32_t dimension, std::uint32_t inkWidth) {
  static std::unique_ptr<cnvfix::Luts> held;
  static std::uint32_t heldDimension = 0, heldWidth = 0;
  if (!held || held->inks != inks || heldDimension != dimension || heldWidth != inkWidth) {
    held.reset();
    const int dim = static_cast<int>(dimension);
    held = std::make_unique<cnvfix::Luts>(inkWidth == 2 ? cnvfix::Luts::Random16(inks, 0xBE7Cu + inks, dim)
                                                        : cnvfix::Luts::Random(inks, 0xBE7Cu + inks, 0xA5, dim));
    held->SetGammaTables(false);
    heldDimension = dimension;
    heldWidth = inkWidth;
  }
  return *held;
}

ColorCvtKernel KernelOf(const Family& f, std::uint32_t inks) {
  const CnvDispatchTable* table = Cnv_GetDispatchTableOf(f.build, f.table);
  if (table == nullptr) return nullptr;
  for (const ColorCvtFuncEntry* row = table->rows; row->inkCount != kCnvTableEnd; ++row)
    if (row->inkCount == inks)
      return f.walk == CnvRefWalk::Normal ? row->normal
             : f.walk == CnvRefWalk::ReduceH ? row->reduceH
                                             : row->expandH2NxV2;
  return nullptr;
}

struct WpBlock {
  ColorCvtWPrintInfo info{};
  std::uint32_t curve[256];
  explicit WpBlock(std::uint32_t inks) {
    for (std::uint32_t i = 0; i < 256; ++i) curve[i] = 2048 + i * 8;
    info.type = 2;
    info.flags = kCnvWpCalcW | kCnvWpReductionInk;
    info.white_order = static_cast<std::int32_t>(inks - 1);
    for (std::uint32_t k = 0; k + 1 < inks; ++k) {
      info.reduction_rate[k] = 4096;
      info.reduction_w_min[k] = 0x8000000;
    }
    info.w_max = info.w_upper = 0xFF00000;
    info.w_min = info.w_lower = 0x1000000;
    info.rate = 1;
    info.range_max = 200;
    info.color_curve = info.white_curve = curve;
  }
};

void Convert(benchmark::State& state, const Family& f, std::uint32_t inks, Content content, bool reference) {
  cnvfix::Luts& luts = LutsFor(inks, f.dimension, f.inkWidth);
  // Pattern-dither rows: inks 0 and 2 qualify whenever they are non-zero.
  const bool pd = f.option == CnvRefOption::PatternDither;
  for (int t = 0; t < 2; ++t) {
    luts.info[t]->patternDitherUpper[0] = pd ? 255 : 0;
    luts.info[t]->patternDitherUpper[2] = pd ? 255 : 0;
  }
  const int channels = static_cast<int>(f.dimension);
  const cnvfix::Intents intents = f.option == CnvRefOption::UserColour ? cnvfix::Intents::WithUser
                                                                        : cnvfix::Intents::None;
  // The 16-bit rows read 16-bit samples (and intents) whole.
  const std::int32_t bytesPerSample = f.inkWidth == 2 ? 2 : 1;
  Band band = Band::Make(kWidth, content, intents, channels, bytesPerSample, f.sameLines, 21, channels, true);
  const std::int32_t outWidth =
      f.walk == CnvRefWalk::ReduceH ? kWidth / 2 : kWidth * static_cast<std::int32_t>(f.scale);
  cnvfix::Heap heap;
  IntIntermediateData* interm =
      Int_CreateIntermediateData(static_cast<std::int32_t>(inks), outWidth, static_cast<std::int32_t>(f.inkWidth),
                                 intents == cnvfix::Intents::None ? 0 : 1, nullptr, f.underWhite ? 1 : 0xFFFFFFFFu, 0,
                                 heap.port());
  const ColorCvtKernel kernel = KernelOf(f, inks);
  if (interm == nullptr || kernel == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  Int_SetReductionMethod(interm, f.method);
  Int_SetVExpansion(interm, f.sameLines ? 1 : 0);
  std::vector<std::uint32_t> user(256 * (f.inkWidth == 2 ? (inks + 1) / 2 : (inks + 3) / 4), 0x40302010u);
  const WpBlock wp(inks);
  const void* table = f.whitePrint ? static_cast<const void*>(&wp.info) : user.data();
  CnvRefKernel model{f.dimension, inks, f.walk, f.option};
  model.underWhite = f.underWhite;
  model.inkWidth = f.inkWidth;
  // The model writes a band of its own with the same settings.
  CnvRefBand modelBand(inks, Int_Get1Color1LinePixelSize(interm), f.inkWidth, intents != cnvfix::Intents::None, 0);
  modelBand.clearPosition = f.underWhite ? 1 : 0xFFFFFFFFu;
  modelBand.reductionMethod = f.method;
  modelBand.vExpansion = f.sameLines;
  model.pdWithoutUniform = f.build == CnvBuild::Colors16Older;
  std::uint32_t seed = 0x1234567u;
  for (auto _ : state) {
    const std::uint8_t* planes[8];
    std::copy(band.planes, band.planes + 8, planes);
    ColorCvtInputLines holder{planes};
    if (reference)
      CnvRef_Convert(model, luts.table, table, &modelBand, seed, channels, bytesPerSample, f.scale, &holder,
                     band.intents, band.intentStep, 0, kWidth);
    else
      kernel(luts.table, table, interm, seed, channels, bytesPerSample, f.scale, &holder, band.intents,
             band.intentStep, 0, kWidth);
    benchmark::DoNotOptimize(reference ? static_cast<void*>(modelBand.values.data()) : Int_GetInkQuantityBuf(interm, 0, 0));
    benchmark::ClobberMemory();
    seed = seed * 69069u + 62003u;
  }
  // Output pixels of both lines (an expansion writes line 0 only, which stands for both).
  state.counters["Mpixel/s"] =
      benchmark::Counter(2.0 * outWidth / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Little CMS converting the same two lines through a 64-point device link:
// an RGB to N-channel link whose one CLUT stage holds a random 16-bit table,
// made into a transform with the library's default flags (so it optimises
// the link for 8-bit input as it would for any user) and an output format
// naming the link's colour space; each iteration is two cmsDoTransform calls
// of the band width, nothing else.
void ConvertLcms(benchmark::State& state, std::uint32_t inks, Content content) {
  const zrbench::LcmsPeer peer(inks, 64);
  Band band = Band::Make(kWidth, content, cnvfix::Intents::None, 3, 1, false, 21);
  if (!peer.ok()) {
    state.SkipWithError("Little CMS transform failed");
    return;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * inks);
  for (auto _ : state) {
    for (int line = 0; line < 2; ++line) peer.Convert(band.planeData[line].data(), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(2.0 * kWidth / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Content content;
  } contents[] = {{"flat", Content::Flat}, {"gradient", Content::Gradient}, {"noise", Content::Noise}};
  for (const Family& f : kFamilies)
    for (std::uint32_t inks : {4u, 8u, 12u, 16u}) {
      if ((f.whitePrint || f.underWhite || f.option == CnvRefOption::PatternDither) && inks > 12) continue;
      for (const auto& c : contents) {
        // The Little CMS peer stands beside the Normal rows (it has no 16-channel space).
        if (f.dimension == 3 && f.walk == CnvRefWalk::Normal && f.option == CnvRefOption::Plain && inks <= 15 &&
            f.inkWidth == 1) {
          const std::string name = std::string(f.name) + "/" + std::to_string(inks) + "C/" + c.name + "/lcms";
          const Content content = c.content;
          benchmark::RegisterBenchmark(name.c_str(), [inks, content](benchmark::State& s) {
            ConvertLcms(s, inks, content);
          })->Unit(benchmark::kMicrosecond);
        }
        for (bool reference : {false, true}) {
          const std::string name = std::string(f.name) + "/" + std::to_string(inks) + "C/" + c.name +
                                   (reference ? "/reference" : "/kernel");
          const Content content = c.content;
          const Family* family = &f;
          benchmark::RegisterBenchmark(name.c_str(), [family, inks, content, reference](benchmark::State& s) {
            Convert(s, *family, inks, content, reference);
          })->Unit(benchmark::kMicrosecond);
        }
      }
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
