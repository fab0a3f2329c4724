// Calibration of a colour table beside Little CMS doing the comparable work:
// - BM_TetraInterpolation / BM_LcmsFloatClut: the tetrahedral interpolator
//   against Little CMS's float CLUT on the same 17^3 x 4 grid and points.
// - BM_CalibrateLut: a whole calibration of a 33^3 x 4 RGB LUT (argument 3)
//   or a 17^4 x 4 CMYK LUT (argument 4) through the apply controller, its
//   colour transform on the colour-management module (one matching object
//   built from the link and every grid point matched), its resampling on
//   the double-precision interpolators.
// - BM_CalibrateLutLcmsEngine: the same controller with the transform run by
//   Little CMS behind the same module calls (transform made from the link,
//   every grid point converted); everything else identical.
// - BM_LcmsTransformGrid: Little CMS alone doing the same work: one
//   transform of the LUT's grid coordinates through the link, then one
//   float CLUT evaluation of a table of the LUT's shape per grid point.
// Both calibrations and the Little CMS side start from the profile bytes
// every iteration, as a job start does.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/ycalib/PalvekModule.h"
#include "halftone/ycalib/YCALIBApplyCtrl.h"
#include "halftone/ycalib/YRIPInterpolation.h"
#include "tests/calibctl/CalibFixtures.h"
#include "tests/calibctl/LcmsPalvek.h"

namespace {

constexpr int kGrid = 17, kOut = 4, kPoints = 4096;

struct Setup {
  std::vector<double> axis;
  std::vector<std::vector<double>> rows;
  std::vector<const double*> ptrs;
  std::vector<float> flat;
  std::vector<double> points;
  Setup() {
    for (int i = 0; i < kGrid; ++i) axis.push_back(255.0 * i / (kGrid - 1));
    std::mt19937 rng(3);
    for (int g = 0; g < kGrid * kGrid * kGrid; ++g) {
      rows.emplace_back();
      for (int c = 0; c < kOut; ++c) {
        const float v = static_cast<float>(rng() % 256) / 255.0f;
        rows.back().push_back(v);
        flat.push_back(v);
      }
    }
    for (auto& r : rows) ptrs.push_back(r.data());
    std::uniform_real_distribution<double> u(0, 255);
    for (int i = 0; i < 3 * kPoints; ++i) points.push_back(u(rng));
  }
};

const Setup& S() {
  static const Setup s;
  return s;
}

void BM_TetraInterpolation(benchmark::State& state) {
  const Setup& s = S();
  const unsigned counts[3] = {kGrid, kGrid, kGrid};
  const double* axes[3] = {s.axis.data(), s.axis.data(), s.axis.data()};
  CYRIPTetraInterpolation3D t;
  t.Initialize(kOut, counts, axes, s.ptrs.data(), false);
  double r[kOut];
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      t.GetValue(&s.points[static_cast<std::size_t>(3 * i)], r);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_LcmsFloatClut(benchmark::State& state) {
  const Setup& s = S();
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, kOut);
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLutFloat(nullptr, kGrid, 3, kOut, s.flat.data()));
  float in[3], out[kOut];
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      for (int k = 0; k < 3; ++k) in[k] = static_cast<float>(s.points[static_cast<std::size_t>(3 * i + k)] / 255.0);
      cmsPipelineEvalFloat(in, out, p);
      benchmark::DoNotOptimize(out);
    }
  }
  cmsPipelineFree(p);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

calibtest::Bytes LutBytes(int inputs) {
  calibtest::TableSpec spec;
  spec.inputs = inputs;
  spec.grid = inputs == 3 ? 33 : 17;
  spec.outputs = 4;
  return calibtest::MakeResource(
      spec, [](const int* i, int c) { return static_cast<std::uint32_t>((i[0] * 7 + i[1] * 3 + c) & 0xFF); });
}

calibtest::Bytes LinkBytes(int inputs) { return calibtest::CurveLink(inputs, {1.4, 0.8, 1.1, 1.2}); }

void Calibrate(benchmark::State& state, const PalvekModuleOps* engine) {
  const int inputs = static_cast<int>(state.range(0));
  const calibtest::Bytes bytes = LutBytes(inputs);
  const calibtest::Bytes link = LinkBytes(inputs);
  const PalvekModuleOps* previous = SetPalvekModule(engine);
  for (auto _ : state) {
    CYRIPLUTResource lut;
    lut.Read(static_cast<std::int32_t>(bytes.size()), bytes.data());
    CYCALIBApplyCtrl a;
    a.Initialize(link.data(), static_cast<std::uint32_t>(link.size()));
    benchmark::DoNotOptimize(a.Apply(lut));
  }
  SetPalvekModule(previous);
}

void BM_CalibrateLut(benchmark::State& state) { Calibrate(state, PalvekCmmModule()); }
void BM_CalibrateLutLcmsEngine(benchmark::State& state) { Calibrate(state, calibtest::LcmsPalvekModule()); }

void BM_LcmsTransformGrid(benchmark::State& state) {
  const int inputs = static_cast<int>(state.range(0));
  const int grid = inputs == 3 ? 33 : 17;
  int points = 1;
  for (int k = 0; k < inputs; ++k) points *= grid;
  const calibtest::Bytes link = LinkBytes(inputs);
  std::vector<std::uint8_t> in(static_cast<std::size_t>(points * inputs)), out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
  std::vector<float> table(static_cast<std::size_t>(points * kOut));
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>((i * 7) & 0xFF) / 255.0f;
  cmsPipeline* p = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputs), kOut);
  cmsPipelineInsertStage(p, cmsAT_END,
                         cmsStageAllocCLutFloat(nullptr, static_cast<cmsUInt32Number>(grid),
                                                static_cast<cmsUInt32Number>(inputs), kOut, table.data()));
  float x[4], r[kOut];
  for (auto _ : state) {
    cmsHPROFILE h = cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
    const cmsUInt32Number fmt = CHANNELS_SH(static_cast<cmsUInt32Number>(inputs)) | BYTES_SH(1);
    cmsHTRANSFORM t = cmsCreateTransform(h, fmt, nullptr, fmt, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(points));
    cmsDeleteTransform(t);
    cmsCloseProfile(h);
    for (int i = 0; i < points; ++i) {
      for (int k = 0; k < inputs; ++k) x[k] = out[static_cast<std::size_t>(i * inputs + k)] / 255.0f;
      cmsPipelineEvalFloat(x, r, p);
      benchmark::DoNotOptimize(r);
    }
  }
  cmsPipelineFree(p);
  state.SetItemsProcessed(state.iterations() * points);
}

}  // namespace

BENCHMARK(BM_TetraInterpolation);
BENCHMARK(BM_LcmsFloatClut);
BENCHMARK(BM_CalibrateLut)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrateLutLcmsEngine)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LcmsTransformGrid)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
