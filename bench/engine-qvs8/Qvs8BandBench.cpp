// Lines per second of the 16-colour build's band path (RGB through the 3D
// LUT, ordered dither per colour and head) at 8 and 12 inks, two heads, with
// the heads at full level (BRS off) or the second at level 128 (BRS on: the
// SML table of a colour is rescaled for every head of every line), beside
// Little CMS converting the same pixels into as many channels; and 8 ink
// planes given directly, of 8 or of 16 bits (whose prepared rates are spread
// to 65536 levels whenever a colour's level changes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/common/LcmsPeer.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "testkit/engine/BandJobKit.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace {

using namespace zr::hte;
using namespace zr::hte::q8test;
namespace testkit = zr::testkit;

constexpr int32_t kWidth = 4800;

struct Shape {
  int32_t outputType;
  std::vector<uint8_t> lutCodes;  // LUT colour order of the output type
};
// Output types of 8 and 12 inks (the colour manager has none of 16).
const Shape kInks8{9, {1, 4, 2, 5, 3, 0, 7, 11}};
const Shape kInks12{38, {1, 4, 2, 5, 3, 12, 7, 11, 14, 15, 9, 13}};

// A 17-point grid per axis with made-up node values: 17 x 17 x 17 x 8 = 39,304 values for eight
// inks. The values stay within 0 to 255.
Bytes LutOf(const Shape& s) {
  std::vector<uint16_t> axis(17);
  // Nodes lie at 0, 16, ... 240, and the last is pinned to 255 because 16 * 16 = 256 is beyond the
  // 8-bit range.
  for (uint16_t i = 0; i < 17; ++i) axis[i] = static_cast<uint16_t>(i == 16 ? 255 : 16 * i);
  std::vector<uint16_t> values(17 * 17 * 17 * s.lutCodes.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 7) % 256);
  return testkit::WriteLutRes({testkit::LutColorTag("clut", 3, s.lutCodes, axis, values, 1),
                               testkit::LutGammaTag("cdbg", {100, 100}), testkit::LutGammaTag("gama", {100})});
}

// One entry for each colour code of the shape, in the same order as the LUT, so both resources
// cover the same inks.
Bytes SmlOf(const Shape& s) {
  testkit::SmlRes r;
  r.gradations = 256;
  for (uint8_t code : s.lutCodes) {
    testkit::SmlColor c{code, 4080, {10, 20, 30}, 100, 100, {}};
    // Three ramps of 256 rates follow one another, with slopes 16/3, 12/3 and 8/3. At g = 255 they
    // reach 1360, 1020 and 680, together 3060, which is below the 4080 given above.
    for (int k = 0; k < 3; ++k)
      for (uint32_t g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (16 - 4 * k) / 3));
    r.colors.push_back(c);
  }
  return testkit::WriteSmlRes(r);
}

Bytes RateOf(const Shape& s) {
  testkit::RateRes r;
  r.columns = 1;
  for (uint8_t code : s.lutCodes) r.rows.push_back({static_cast<int16_t>(code), {{0, 0, 255, 255}}});
  return testkit::WriteRateRes(r);
}

// A repeatable 64 x 64 threshold matrix, scattered by a multiplicative hash instead of a random
// generator. The 32-bit product wraps, the shift keeps its top 12 bits, and the remainder brings
// them into 0 to 4079: i = 1 gives 2531 and i = 2 gives 966.
Bytes DitherOf() {
  testkit::PlainDither d;
  d.width = 64;
  d.height = 64;
  d.shift = 5;
  for (uint32_t i = 0; i < 64 * 64; ++i) d.thresholds.push_back(static_cast<uint16_t>((i * 2654435761u >> 20) % 4080));
  return testkit::WritePlainDither(d);
}

// A started job with its first page open. Settings and resources are put in place before Create,
// and the chain stops at the first call that fails, so test ok before using the handle. element is
// the number of bytes per input sample.
struct Job : Q8Job {
  explicit Job(const Shape& s, int32_t inputType = 3, int32_t element = 1) {
    halftone.output_type = s.outputType;
    image = {inputType, element, 1, 0, kWidth};
    host.SetResource(10, LutOf(s));
    host.SetResource(20, RateOf(s));
    host.SetResource(30, SmlOf(s));
    host.SetResource(40, DitherOf());
    host.SetResource(41, testkit::WriteDitherOffset(
                             1, std::vector<testkit::DitherOffsetEntry>(s.lutCodes.size(), {1, 3, 0, 1, 5, 0})));
    ok = Create(1) == 0 && QVS_StartJob(handle) == 0 && QVS_StartPage(handle, nullptr) == 0;
  }
  bool ok = false;
};

void BM_Halftone(benchmark::State& state, const Shape* shape, uint32_t secondLevel) {
  Job job(*shape);
  if (!job.ok) {
    state.SkipWithError("job start failed");
    return;
  }
  // Written straight into the running instance, so it must come after the ok check. The first head
  // stays at 255 and only the second varies between rows.
  job.Inst()->ht_ctrl->brz->bzs->shift->default_entry = DstEntry{{0, 0}, {255, static_cast<uint8_t>(secondLevel)}};
  const size_t n = shape->lutCodes.size();
  int32_t sizes[16] = {};
  QVS_GetOutputBufferSize(job.handle, sizes);
  // Four planes per ink, 32 for eight inks and 48 for twelve, each of the size reported for the
  // first entry. The vectors must not be resized once their pointers are taken.
  std::vector<std::vector<uint8_t>> planes(4 * n, std::vector<uint8_t>(static_cast<size_t>(sizes[0])));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  std::vector<uint8_t> rgb[6];
  const void* in[6];
  for (int i = 0; i < 6; ++i) {
    rgb[i].resize(kWidth);
    // Index i is line * 3 + channel, so i = 4 is green of the second line.
    testkit::FillRgb(rgb[i], i % 3, i / 3, testkit::BandContent::Gradient);
    in[i] = rgb[i].data();
  }
  int32_t line = 0;
  for (auto _ : state) {
    if (QVS_Halftone(job.handle, out.data(), nullptr, in, nullptr, kWidth, 0, 2, line) != 0) {
      state.SkipWithError("band refused");
      break;
    }
    benchmark::DoNotOptimize(planes[0].data());
    // Moves down two lines and wraps from 65534 to 0, so a long run cannot overflow the counter.
    // The input stays the same throughout.
    line = (line + 2) & 0xFFFF;
  }
  state.SetItemsProcessed(state.iterations() * 2);  // lines
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}

// Takes the ink planes as input type 108 instead of RGB; the rest of the set-up matches the RGB
// rows, so their rates can be compared.
void BM_Direct(benchmark::State& state, int32_t element, uint32_t secondLevel) {
  const Shape& shape = kInks8;
  Job job(shape, 108, element);
  if (!job.ok) {
    state.SkipWithError("job start failed");
    return;
  }
  job.Inst()->ht_ctrl->brz->bzs->shift->default_entry = DstEntry{{0, 0}, {255, static_cast<uint8_t>(secondLevel)}};
  const size_t n = shape.lutCodes.size();
  int32_t sizes[16] = {};
  QVS_GetOutputBufferSize(job.handle, sizes);
  std::vector<std::vector<uint8_t>> planes(4 * n, std::vector<uint8_t>(static_cast<size_t>(sizes[0])));
  std::vector<uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  // One plane per ink for each of the two lines, 16 in all; a 16-bit plane takes 9,600 bytes.
  std::vector<std::vector<uint8_t>> inks(2 * n, std::vector<uint8_t>(static_cast<size_t>(kWidth * element)));
  std::vector<const void*> in;
  std::vector<uint8_t> ramp(kWidth);
  for (size_t i = 0; i < 2 * n; ++i) {
    testkit::FillRgb(ramp, static_cast<int>(i % 3), static_cast<int>(i / 3), testkit::BandContent::Gradient);
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t b = 0; b < element; ++b) inks[i][static_cast<size_t>(x * element + b)] = ramp[static_cast<size_t>(x)];
    in.push_back(inks[i].data());
  }
  int32_t line = 0;
  for (auto _ : state) {
    if (QVS_Halftone(job.handle, out.data(), nullptr, in.data(), nullptr, kWidth, 0, 2, line) != 0) {
      state.SkipWithError("band refused");
      break;
    }
    benchmark::DoNotOptimize(planes[0].data());
    line = (line + 2) & 0xFFFF;
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}

void BM_LcmsPeer(benchmark::State& state, const Shape* shape) {
  zrbench::LcmsPeer peer(static_cast<uint32_t>(shape->lutCodes.size()), 17);
  if (!peer.ok()) {
    state.SkipWithError("Little CMS transform failed");
    return;
  }
  std::vector<uint8_t> rgb(3 * kWidth), out(shape->lutCodes.size() * kWidth);
  std::vector<uint8_t> plane(kWidth);
  for (int c = 0; c < 3; ++c) {
    testkit::FillRgb(plane, c, 0, testkit::BandContent::Gradient);
    // Gathers the three planes into RGB triples, the layout the peer reads: x = 5, c = 2 goes to
    // byte 17.
    for (int32_t x = 0; x < kWidth; ++x) rgb[static_cast<size_t>(3 * x + c)] = plane[static_cast<size_t>(x)];
  }
  for (auto _ : state) {
    // One line converted twice, so an iteration counts two lines as a band does.
    for (int l = 0; l < 2; ++l) peer.Convert(rgb.data(), out.data(), kWidth);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate);
}

// The shape is passed by address and read only when the row runs, so it has to be an object that
// outlives registration.
BENCHMARK_CAPTURE(BM_Halftone, inks8_2heads_brs_off, &kInks8, 255u);
BENCHMARK_CAPTURE(BM_Halftone, inks8_2heads_brs_on, &kInks8, 128u);
BENCHMARK_CAPTURE(BM_Halftone, inks12_2heads_brs_off, &kInks12, 255u);
BENCHMARK_CAPTURE(BM_Halftone, inks12_2heads_brs_on, &kInks12, 128u);
BENCHMARK_CAPTURE(BM_Direct, direct8_2heads_brs_off, 1, 255u);
BENCHMARK_CAPTURE(BM_Direct, direct16_2heads_brs_off, 2, 255u);
BENCHMARK_CAPTURE(BM_Direct, direct8_2heads_brs_on, 1, 128u);
BENCHMARK_CAPTURE(BM_Direct, direct16_2heads_brs_on, 2, 128u);
BENCHMARK_CAPTURE(BM_LcmsPeer, lcms_inks8, &kInks8);
BENCHMARK_CAPTURE(BM_LcmsPeer, lcms_inks12, &kInks12);

}  // namespace

BENCHMARK_MAIN();
