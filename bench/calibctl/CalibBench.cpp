// Calibration of a colour table beside Little CMS doing the comparable work:
// the tetrahedral interpolator against Little CMS's float CLUT on the same
// grid and points, and a whole calibration of a LUT against one Little CMS
// transform of its grid coordinates plus the same number of float CLUT
// evaluations.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <vector>

#include "halftone/calib/YRIPLUTResource.h"
#include "halftone/ycalib/YCALIBApplyCtrl.h"
#include "halftone/ycalib/YRIPInterpolation.h"
#include "tests/calibctl/CalibFixtures.h"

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

void BM_CalibrateLut(benchmark::State& state) {
  calibtest::TableSpec spec;
  spec.inputs = static_cast<int>(state.range(0));
  spec.grid = spec.inputs == 3 ? 33 : 17;
  spec.outputs = 4;
  const calibtest::Bytes bytes =
      calibtest::MakeResource(spec, [](const int* i, int c) { return static_cast<std::uint32_t>((i[0] * 7 + i[1] * 3 + c) & 0xFF); });
  const calibtest::Bytes link = calibtest::CurveLink(spec.inputs, {1.4, 0.8, 1.1, 1.2});
  for (auto _ : state) {
    CYRIPLUTResource lut;
    lut.Read(static_cast<std::int32_t>(bytes.size()), bytes.data());
    CYCALIBApplyCtrl a;
    a.Initialize(link.data(), static_cast<std::uint32_t>(link.size()));
    benchmark::DoNotOptimize(a.Apply(lut));
  }
}

void BM_LcmsTransformGrid(benchmark::State& state) {
  const int inputs = static_cast<int>(state.range(0));
  const int grid = inputs == 3 ? 33 : 17;
  int points = 1;
  for (int k = 0; k < inputs; ++k) points *= grid;
  const calibtest::Bytes link = calibtest::CurveLink(inputs, {1.4, 0.8, 1.1, 1.2});
  std::vector<std::uint8_t> in(static_cast<std::size_t>(points * inputs)), out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) {
    cmsHPROFILE h = cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
    const cmsUInt32Number fmt = CHANNELS_SH(static_cast<cmsUInt32Number>(inputs)) | BYTES_SH(1);
    cmsHTRANSFORM t = cmsCreateTransform(h, fmt, nullptr, fmt, INTENT_SATURATION, 0);
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(points));
    cmsDeleteTransform(t);
    cmsCloseProfile(h);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * points);
}

}  // namespace

BENCHMARK(BM_TetraInterpolation);
BENCHMARK(BM_LcmsFloatClut);
BENCHMARK(BM_CalibrateLut)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LcmsTransformGrid)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
