// 8-bit bitmap matching through the module's interface beside Little CMS 2
// transforming the same profiles (its default, optimised transform), one
// thread. Rows named "lcms" are the peer; items are pixels.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <string>
#include <vector>

#include "cmm/match/Matching.h"
#include "testkit/cmm/IccTestProfiles.h"

namespace {

using Bytes = zr::testkit::IccBytes;

// A band is 1024 * 32 = 32768 pixels, which is also the item count of one iteration.
constexpr int kWidth = 1024;
constexpr int kLines = 32;

Bytes Standard(const char* name) {
  for (auto& p : zr::testkit::StandardTestProfiles()) {
    if (p.name == name) return p.bytes;
  }
  return {};
}

// name is more than a label: BM_Match compares it with "matrix-shaper" to decide which stage kind
// to expect. mode reaches only our module, so the Little CMS rows for mode1 and mode2 of a pair do
// the same work.
struct Case {
  const char* name;
  const char* first;  // "sRGB", "CMYK", "wide"
  const char* second;
  uint32_t mode;
  const char* middle = nullptr;  // a profile between the two
};

constexpr Case kCases[] = {
    {"RGBtoCMYK/mode1", "sRGB", "CMYK", 1}, {"RGBtoCMYK/mode2", "sRGB", "CMYK", 2},
    {"CMYKtoRGB/mode1", "CMYK", "sRGB", 1}, {"CMYKtoRGB/mode2", "CMYK", "sRGB", 2},
    {"CMYKtoCMYK/mode1", "CMYK", "CMYK", 1}, {"CMYKtoCMYK/mode2", "CMYK", "CMYK", 2},
    {"RGBtoRGB/mode1", "sRGB", "wide", 1, "Lab v4"},  // sampled: three profiles
    {"RGBtoRGB/mode2", "sRGB", "wide", 2, "Lab v4"},
    {"matrix-shaper", "sRGB", "wide", 1},
};

// "CMYK" and "wide" have builders of their own; other names, such as "sRGB" and "Lab v4", are
// looked up in the standard set.
Bytes ProfileBytes(const std::string& which) {
  if (which == "CMYK") return zr::testkit::SmoothCmykProfile();
  if (which == "wide") return zr::testkit::WideRgbProfile();
  return Standard(which.c_str());
}

// Asked only for the two ends of a chain, since the middle profile never touches a bitmap.
int Channels(const std::string& which) { return which == "CMYK" ? 4 : 3; }

// Flat, gradient and noise lines of `channels` samples a pixel.
std::vector<uint8_t> Lines(int pattern, int channels) {
  std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kLines * channels);
  std::mt19937 rng(9);
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t pixel = i / channels;
    const int c = static_cast<int>(i % channels);
    switch (pattern) {
      // Gives 60, 100, 140 and 180 for channels 0 to 3, so four channels still fit a byte.
      case 0: v[i] = static_cast<uint8_t>(60 + 40 * c); break;
      // Evaluated left to right with truncation at each division: column 512 gives 127, which
      // channel 0 of 3 scales to 42 and channel 2 keeps. The ramp restarts on every line, so all
      // lines are alike.
      case 1: v[i] = static_cast<uint8_t>((pixel % kWidth) * 255 / (kWidth - 1) * (c + 1) / channels); break;
      default: v[i] = static_cast<uint8_t>(rng()); break;
    }
  }
  return v;
}

// Indexed by the pattern number that Lines switches on, so the order here must follow its cases.
const char* kPatterns[] = {"flat", "gradient", "noise"};

// Returns the profiles in chain order: source, optional middle, destination.
std::vector<Bytes> ChainBytes(const Case& c) {
  std::vector<Bytes> v{ProfileBytes(c.first)};
  if (c.middle != nullptr) v.push_back(ProfileBytes(c.middle));
  v.push_back(ProfileBytes(c.second));
  return v;
}

void BM_Match(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const int pattern = static_cast<int>(state.range(1));
  std::vector<Bytes> bytes = ChainBytes(c);
  std::vector<PVKPS_Profile*> opened;
  std::vector<PVK_CMPROFILE> chain;
  // Iterates by reference because io points into the vector's own elements; a copy would be gone
  // after each pass while the profile is still open.
  for (Bytes& b : bytes) {
    PVK_CMMIO io{0, b.data(), static_cast<int32_t>(b.size()), 0};
    PVKPS_Profile* p = nullptr;
    if (PVK_CMOpenProfile(&io, &p) != CM_OK) {
      state.SkipWithError("profiles");
      return;
    }
    opened.push_back(p);
    chain.push_back({p, 1});
  }
  PVK_CMOPTION options{0, {}, 0, 0, 0};
  CMObj* o = nullptr;
  const int inCh = Channels(c.first), outCh = Channels(c.second);
  MatchingHandle* h = nullptr;
  // Lines are packed without padding, matching Lines and dst: 3072 bytes for three channels and
  // 4096 for four.
  const PVK_CMBITMAP bm{kWidth, kLines, kWidth * inCh, kWidth * outCh, inCh == 4 ? 9 : 0, inCh, outCh == 4 ? 9 : 0,
                        outCh};
  // The second call needs the object from the first, and || stops before it if creation fails.
  if (PVK_CMCreateCMObj(chain.data(), static_cast<int32_t>(chain.size()), c.mode, &options, &o) != CM_OK || PVK_CMBeginMatchBitmap(o, &bm, 0, &h) != CM_OK) {
    state.SkipWithError("object");
    return;
  }
  const bool wantMatrix = std::string(c.name) == "matrix-shaper";
  // Guards the meaning of the rows: only "matrix-shaper" may start with a matrix-shaper stage, and
  // a sampled row that did so would be timing a different path.
  if ((o->stages[0].kind == kCMMatrixShaper) != wantMatrix) state.SkipWithError("unexpected stage kind");
  const std::vector<uint8_t> src = Lines(pattern, inCh);
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * kLines * outCh);
  for (auto _ : state) {
    PVK_CMDoMatchBitmap(h, kLines, src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kLines);
  state.SetLabel(std::string(c.name) + "/" + kPatterns[pattern]);
  // Teardown runs in reverse order of creation: the handle, then the object it was begun on, then
  // the profiles.
  PVK_CMEndMatchBitmap(h);
  PVK_CMFreeCMObj(o);
  for (PVKPS_Profile* p : opened) PVK_CMCloseProfile(p);
}

void BM_Match_lcms(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const int pattern = static_cast<int>(state.range(1));
  const std::vector<Bytes> bytes = ChainBytes(c);
  std::vector<cmsHPROFILE> profiles;
  for (const Bytes& b : bytes) profiles.push_back(cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size())));
  const int inCh = Channels(c.first), outCh = Channels(c.second);
  cmsHTRANSFORM t = cmsCreateMultiprofileTransform(profiles.data(), static_cast<cmsUInt32Number>(profiles.size()),
                                                   inCh == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, outCh == 4 ? TYPE_CMYK_8 : TYPE_RGB_8,
                                                   INTENT_RELATIVE_COLORIMETRIC, 0);
  // A transform does not need its profiles once it is created, so closing them here also covers
  // the failure return below.
  for (cmsHPROFILE p : profiles) cmsCloseProfile(p);
  if (t == nullptr) {
    state.SkipWithError("transform");
    return;
  }
  const std::vector<uint8_t> src = Lines(pattern, inCh);
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth) * kLines * outCh);
  for (auto _ : state) {
    // The size argument counts pixels, not bytes, so it is the same for RGB and CMYK.
    cmsDoTransform(t, src.data(), dst.data(), kWidth * kLines);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kLines);
  state.SetLabel(std::string(c.name) + "/" + kPatterns[pattern]);
  cmsDeleteTransform(t);
}

}  // namespace

// Each row of ours beside its peer, so both see the same machine load.
int main(int argc, char** argv) {
  for (int c = 0; c < static_cast<int>(sizeof kCases / sizeof kCases[0]); ++c) {
    for (int p = 0; p < 3; ++p) {
      const std::string row = std::string(kCases[c].name) + "/" + kPatterns[p];
      // c and p come back in the benchmark as range(0) and range(1). Nine cases, three patterns
      // and two engines register 54 rows, all before RunSpecifiedBenchmarks.
      benchmark::RegisterBenchmark(("BM_Match/" + row).c_str(), BM_Match)->Args({c, p});
      benchmark::RegisterBenchmark(("BM_Match_lcms/" + row).c_str(), BM_Match_lcms)->Args({c, p});
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
