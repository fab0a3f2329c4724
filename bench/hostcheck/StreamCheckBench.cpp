// The host stand-in's stream check on a letter page at 720 dpi (5,940 x
// 7,920 RGB pixels, ramps with noise and a paper-white margin) rendered once
// before any timing through the rendering plug-in on the sample printer
// model, 1-bit print mode 1, bands of 256 lines, command output (spool
// type 0); the stream is recorded in the pieces the plug-in handed over.
// Each iteration reads the whole stream into grids of the page's size:
//   BM_StreamCheck: a StreamCheck (decoding thread plus `fillers` threads
//     filling the grids; 1: the decoding thread fills them) is started,
//     handed every piece in order and finished;
//   BM_DecodePerDot: the decoder on the calling thread, every dot of every
//     image handed by ForEachDot to ColourGrid::Add one at a time;
//   BM_DecodePackedRows: the decoder on the calling thread, every image row
//     put into its grid a packed byte at a time (GridImages: a colour's grid
//     made for its first image's bits a dot, here rows of one bit a cell);
//   BM_DecodeTwoBitRows: the same but every grid made with rows of two bits
//     a cell whatever the dots, the 1-bit dots spread into them;
//   BM_MemcpyStream: the peer, memcpy of the stream's bytes into a buffer of
//     their size, the least any pass over the stream costs.
// Rates: printed dots (the grids' counts) and stream bytes a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/LetterPage.h"
#include "bench/common/PluginHost.h"
#include "testkit/microweave/CommandDecoder.h"
#include "tools/zrhr-render/StreamCheck.h"

namespace {

constexpr int kWidth = zrbench::kLetterWidth, kHeight = zrbench::kLetterHeight, kBand = 256;
constexpr ZRHR_PARAM_ID kPrintModeId = 1002;  // the model's print mode, by its public identifier

struct Recorded {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> pieces;  // the sizes the plug-in handed over, in order
  std::string error;
};

int Record(void* ctx, signed char* data, int size) {
  if (data == nullptr || size < 0) return 0;
  auto* r = static_cast<Recorded*>(ctx);
  r->bytes.insert(r->bytes.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + size);
  r->pieces.push_back(static_cast<std::size_t>(size));
  return 1;
}


const Recorded& Stream() {
  static const Recorded rec = [] {
    Recorded r;
    static const zrbench::PluginApi api(ZR_PLUGIN);
    if (!api.ok) {
      r.error = "plug-in not loaded";
      return r;
    }
    const std::vector<std::uint8_t> page = zrbench::LetterPage();
    const std::vector<std::uint8_t> extra(std::size_t{kWidth} * 3 * kBand, 0);
    std::string ini = zrbench::IniWithWorkers(ZR_SAMPLE_INI, "hostcheck", 8);
    void* handle = nullptr;
    int32_t mode = 1;
    zrbench::RgbPage info(kWidth, kHeight);
    if (api.create(&handle, ini.data(), 0, reinterpret_cast<void*>(&Record), &r) != 0) {
      r.error = "instance failed";
    } else {
      if (api.setValue(handle, kPrintModeId, &mode, 1) != 0 || api.startJob(handle) != 0 ||
          api.startPage(handle, &info.base, 1, &info.img, 1, &info.conv) != 0 ||
          !zrbench::SendBands(api, handle, page, kWidth, kHeight, kBand, extra) || api.endPage(handle, 1) != 0)
        r.error = "page failed";
      api.endJob(handle);
      api.destroy(handle);
    }
    std::remove(ini.c_str());
    return r;
  }();
  return rec;
}

std::size_t Dots(const zr::host::ColourGrids& grids) {
  std::size_t n = 0;
  for (const auto& [colour, g] : grids) n += g.count();
  return n;
}

void Rates(benchmark::State& state, std::size_t dots, std::size_t bytes) {
  const auto it = static_cast<double>(state.iterations());
  state.counters["Mdots/s"] = benchmark::Counter(it * static_cast<double>(dots) / 1e6, benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(it * static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// The recorded stream, or null (the benchmark skipped) when it could not be made.
const Recorded* StreamOrSkip(benchmark::State& state) {
  const Recorded& s = Stream();
  if (s.error.empty()) return &s;
  state.SkipWithError(s.error.c_str());
  return nullptr;
}

void BM_StreamCheck(benchmark::State& state) {
  const Recorded* recorded = StreamOrSkip(state);
  if (recorded == nullptr) return;
  const Recorded& s = *recorded;
  std::size_t dots = 0;
  for (auto _ : state) {
    zr::host::StreamCheck check(kWidth, kHeight, static_cast<int>(state.range(0)));
    if (!check.Start()) {
      state.SkipWithError("no thread");
      return;
    }
    std::size_t at = 0;
    for (const std::size_t n : s.pieces) {
      check.Add(s.bytes.data() + at, n);
      at += n;
    }
    check.Finish();
    if (!check.ok) {
      state.SkipWithError(check.error.c_str());
      return;
    }
    dots = Dots(check.grids);
  }
  Rates(state, dots, s.bytes.size());
}

// The whole stream through the decoder on the calling thread, each
// iteration; `fill(d, grids)` sets up how its images reach the grids.
template <typename Fill>
void DecodeStream(benchmark::State& state, Fill&& fill) {
  const Recorded* recorded = StreamOrSkip(state);
  if (recorded == nullptr) return;
  const Recorded& s = *recorded;
  std::size_t dots = 0;
  for (auto _ : state) {
    zr::testkit::mw::CommandDecoder d;
    zr::host::ColourGrids grids;
    fill(d, grids);
    if (!d.Feed(s.bytes)) {
      state.SkipWithError(d.error.c_str());
      return;
    }
    dots = Dots(grids);
  }
  Rates(state, dots, s.bytes.size());
}

void BM_DecodePerDot(benchmark::State& state) {
  DecodeStream(state, [](zr::testkit::mw::CommandDecoder& d, zr::host::ColourGrids& grids) {
    d.on_image = [&d, &grids](const zr::testkit::mw::DecodedImage& img) {
      zr::host::ColourGrid& g = grids.try_emplace(img.colour, kWidth, kHeight).first->second;
      d.ForEachDot(img, [&g](std::int64_t raster, std::int64_t dot, int v) { g.Add(raster, dot, v); });
    };
  });
}

void BM_DecodePackedRows(benchmark::State& state) {
  DecodeStream(state, [](zr::testkit::mw::CommandDecoder& d, zr::host::ColourGrids& grids) {
    zr::host::GridImages(d, grids, kWidth, kHeight);
  });
}

void BM_DecodeTwoBitRows(benchmark::State& state) {
  DecodeStream(state, [](zr::testkit::mw::CommandDecoder& d, zr::host::ColourGrids& grids) {
    d.on_image = [&d, &grids](const zr::testkit::mw::DecodedImage& img) {
      zr::host::ColourGrid& g = grids.try_emplace(img.colour, kWidth, kHeight, 2).first->second;
      for (std::size_t line = 0; line < img.rows.size(); ++line)
        g.AddRow(img.vpos + static_cast<std::int64_t>(line) * d.nozzle_pitch, img.hpos * d.hpos_dots, d.repeat,
                 img.rows[line].data(), img.rows[line].size(), img.bits);
    };
  });
}

void BM_MemcpyStream(benchmark::State& state) {
  const Recorded* recorded = StreamOrSkip(state);
  if (recorded == nullptr) return;
  const Recorded& s = *recorded;
  std::vector<std::uint8_t> to(s.bytes.size());
  for (auto _ : state) {
    std::memcpy(to.data(), s.bytes.data(), s.bytes.size());
    benchmark::ClobberMemory();
  }
  Rates(state, 0, s.bytes.size());
}

}  // namespace

BENCHMARK(BM_StreamCheck)->ArgName("fillers")->Arg(1)->Arg(2)->Arg(3)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePerDot)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePackedRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTwoBitRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyStream)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
