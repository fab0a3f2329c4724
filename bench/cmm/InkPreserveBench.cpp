// Building an ink-preserving CMYK -> CMYK object (black-point estimates,
// sub-objects, the K-save re-solve and regridding) beside Little CMS
// building its black-plane-preserving transform for the same two printers.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include "cmm/object/CmInterface.h"
#include "tests/cmm/LutProfiles.h"

namespace {

// The two printers differ in both arguments, so the source and destination profiles are not the
// same.
struct Printers {
  Bytes a = MakeLutProfile(PrinterCmyk(16, 0.1)), b = MakeLutProfile(PrinterCmyk(8, 0));
};

// Built on the first call and then kept. Both benchmarks call this before their timed loop, so
// making the profiles is not measured.
const Printers& Shared() {
  static const Printers p;
  return p;
}

void BM_InkPreservingObject(benchmark::State& state) {
  const Printers& p = Shared();
  // ia and ib point into these local copies, which therefore have to outlive the open profiles.
  Bytes a = p.a, b = p.b;
  PVK_CMMIO ia{0, a.data(), static_cast<int32_t>(a.size()), 0}, ib{0, b.data(), static_cast<int32_t>(b.size()), 0};
  PVKPS_Profile *pa = nullptr, *pb = nullptr;
  PVK_CMOpenProfile(&ia, &pa);
  PVK_CMOpenProfile(&ib, &pb);
  // Only creating and freeing the object is timed; the profiles stay open across iterations.
  for (auto _ : state) {
    PVK_CMPROFILE chain[2] = {{pa, 1}, {pb, 1}};
    // The benchmark argument becomes the first option field. Both rows set bit 0x2, and 0x3 adds
    // bit 0x1.
    PVK_CMOPTION options{static_cast<uint32_t>(state.range(0)), {}, 2, 0, 0};
    CMObj* o = nullptr;
    if (PVK_CMCreateCMObj(chain, 2, 1, &options, &o) != 0) state.SkipWithError("object");
    PVK_CMFreeCMObj(o);
  }
  PVK_CMCloseProfile(pa);
  PVK_CMCloseProfile(pb);
}
// 0x2: K preservation; 0x3: with black-point compensation.
BENCHMARK(BM_InkPreservingObject)->Arg(0x2)->Arg(0x3)->Unit(benchmark::kMillisecond);

// Arguments 0 and 1 switch black-point compensation off and on, pairing with 0x2 and 0x3 of
// BM_InkPreservingObject. As there, opening the profiles stays outside the loop, and each
// iteration builds and deletes one transform.
void BM_lcms_PreserveKPlane(benchmark::State& state) {
  const Printers& p = Shared();
  cmsHPROFILE a = cmsOpenProfileFromMem(p.a.data(), static_cast<cmsUInt32Number>(p.a.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(p.b.data(), static_cast<cmsUInt32Number>(p.b.size()));
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_CMYK_16, b, TYPE_CMYK_16, INTENT_PRESERVE_K_PLANE_RELATIVE_COLORIMETRIC,
                                         state.range(0) != 0 ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
    if (t == nullptr) state.SkipWithError("transform");
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(a);
  cmsCloseProfile(b);
}
BENCHMARK(BM_lcms_PreserveKPlane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
