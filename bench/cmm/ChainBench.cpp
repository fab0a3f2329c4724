// Colour-chain evaluation and table interpolation, one colour at a time,
// beside Little CMS evaluating the same profiles without optimisation (its
// per-colour pipeline) and the same CLUT. Rows with "lcms" are the peer.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <vector>

#include "cmm/object/ColourChain.h"
#include "testkit/cmm/IccTestProfiles.h"
#include "testkit/cmm/StageChain.h"

namespace {

// Each timed iteration handles this many colours, and the item counts multiply by the same
// constant, so the reported rates are per colour.
constexpr int kColours = 4096;

// Three consecutive entries make one colour. The fixed seed gives our rows and the Little CMS rows
// identical input, and the cast keeps the low 16 bits of each draw.
std::vector<uint16_t> RandomRgb() {
  std::mt19937 rng(5);
  std::vector<uint16_t> v(3 * kColours);
  for (auto& x : v) x = static_cast<uint16_t>(rng());
  return v;
}

// Looks a profile up by its exact name; an unknown name yields empty bytes, not an error.
zr::testkit::IccBytes Profile(const char* name) {
  for (auto& p : zr::testkit::StandardTestProfiles()) {
    if (p.name == name) return p.bytes;
  }
  return {};
}

// Keeps a profile open together with the bytes it was opened from. The destructor body runs before
// the members are destroyed, so the profile is closed while its bytes still exist.
struct Opened {
  zr::testkit::IccBytes bytes;
  PVK_CMMIO io{};
  PVKPS_Profile* p = nullptr;
  explicit Opened(zr::testkit::IccBytes b) : bytes(std::move(b)) {
    // Must point into the member, because the parameter b has already been moved from.
    io = PVK_CMMIO{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
    mg_open_profile(&io, &p);
  }
  ~Opened() { mg_close_profile(p); }
};

void BM_ChainSrgbToLab(benchmark::State& state) {
  Opened srgb(Profile("sRGB")), lab(Profile("Lab v4"));
  std::vector<ObjParam> stages;
  if (zr::testkit::BuildStages(nullptr, srgb.p, 0, 1, &stages) != CM_OK ||
      zr::testkit::BuildStages(srgb.p, lab.p, 0, 1, &stages) != CM_OK) {
    state.SkipWithError("chain not built");
    return;
  }
  // One work entry per stage, in the same order: the colour enters at work[0].in and the result is
  // read from work.back().out.
  std::vector<StageWork> work(stages.size());
  lc_create_precalc_info(stages.data(), static_cast<uint32_t>(stages.size()), work.data());
  const auto rgb = RandomRgb();
  for (auto _ : state) {
    for (int i = 0; i < kColours; ++i) {
      // The shift lifts 16-bit samples to just under 2^28: 65535 becomes 268431360, which still
      // fits a signed 32-bit value.
      for (int k = 0; k < 3; ++k) work[0].in[k] = rgb[3 * i + k] << 12;
      lc_run_chain(stages.data(), static_cast<uint32_t>(stages.size()), work.data(), 0);
      benchmark::DoNotOptimize(work.back().out[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kColours);
  // The precalculated data is released with the stage list as an argument, so this comes before
  // the stages themselves are freed.
  lc_delete_precalc_info(stages.data(), static_cast<uint32_t>(stages.size()), work.data());
  for (ObjParam& s : stages) mg_free_obj_param(&s);
}
BENCHMARK(BM_ChainSrgbToLab);

void BM_lcms_SrgbToLab(benchmark::State& state) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  const auto rgb = RandomRgb();
  std::vector<uint16_t> out(3 * kColours);
  for (auto _ : state) {
    // One pixel per call, so the call overhead counts for each colour just as it does with
    // lc_run_chain.
    for (int i = 0; i < kColours; ++i) cmsDoTransform(t, &rgb[3 * i], &out[3 * i], 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kColours);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
}
BENCHMARK(BM_lcms_SrgbToLab);

void BM_TetraClut(benchmark::State& state) {
  const auto g = static_cast<uint32_t>(state.range(0));
  std::mt19937 rng(3);
  // Three outputs per node: a grid of 17 needs 17 * 17 * 17 * 3 = 14739 entries, a grid of 33
  // needs 107811.
  std::vector<uint32_t> grid(3, g), table(g * g * g * 3);
  for (auto& v : table) v = rng() & 0xFFFF;
  ClutParam p{2, 3, grid.data(), 16, 3, nullptr, table.data()};
  ClutWork* w = lc_create_clut_work(&p);
  const auto rgb = RandomRgb();
  int32_t in[3], out[3];
  // v refers to in and out by pointer, so refilling in is enough to feed the next lookup.
  StageValues v{28, 16, in, out};
  for (auto _ : state) {
    for (int i = 0; i < kColours; ++i) {
      for (int k = 0; k < 3; ++k) in[k] = rgb[3 * i + k] << 12;
      lc_tetra_multiple(&p, w, &v);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kColours);
  lc_delete_clut_work(w);
}
BENCHMARK(BM_TetraClut)->Arg(17)->Arg(33);

void BM_lcms_TetraClut(benchmark::State& state) {
  const auto g = static_cast<uint32_t>(state.range(0));
  std::mt19937 rng(3);
  std::vector<uint16_t> table(g * g * g * 3);
  // Same seed and draw order as BM_TetraClut, and the cast equals its 0xFFFF mask, so both tables
  // hold the same values.
  for (auto& v : table) v = static_cast<uint16_t>(rng());
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
  // The pipeline takes ownership of the stage, and cmsPipelineFree releases both.
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 3, table.data()));
  const auto rgb = RandomRgb();
  uint16_t out[3];
  for (auto _ : state) {
    for (int i = 0; i < kColours; ++i) {
      cmsPipelineEval16(&rgb[3 * i], out, pipe);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kColours);
  cmsPipelineFree(pipe);
}
BENCHMARK(BM_lcms_TetraClut)->Arg(17)->Arg(33);

}  // namespace
BENCHMARK_MAIN();
