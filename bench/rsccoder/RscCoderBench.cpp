// Encode and decode throughput on realistic LUT images, beside zlib's
// deflate and inflate on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/rsccoder/RscCoder.h"
#include "testkit/lutres/LutResWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The LUT resource image as the container's encoder sees it (table planar).
const Bytes& LutImage(int which) {
  // Both images are built on the first call, whichever one is asked for, and live until the
  // program ends. Later calls only index the array, so which must be 0 or 1.
  static const Bytes images[2] = {
      [] {
        zr::testkit::LutResourceShape s;  // 17^4 nodes x 12 outputs
        s.inputs = 4;
        s.grid = 17;
        s.outputs = 12;
        return zr::testkit::MakeLutResource(s);
      }(),
      [] {
        zr::testkit::LutResourceShape s;  // 33^3 nodes x 8 outputs
        s.inputs = 3;
        s.grid = 33;
        s.outputs = 8;
        return zr::testkit::MakeLutResource(s);
      }()};
  return images[which];
}

Bytes PlanarImage(int which) {
  // Works on a copy because the rearrangement below is done in place and the cached image must
  // stay as built for the other benchmarks. If no table is located, the bytes are returned
  // unchanged.
  Bytes b = LutImage(which);
  zr::rsc::ClutTable t;
  if (zr::rsc::LocateClutTable(b.data(), b.size(), t)) {
    std::vector<std::uint8_t> scratch;
    zr::rsc::ClutToPlanar(b.data() + t.offset, t, scratch);
  }
  return b;
}

void Label(benchmark::State& state, const Bytes& in, std::size_t packed) {
  // Encoders and decoders alike are rated on the unpacked size, so their speeds compare directly.
  // The ratio is packed over unpacked: 250 bytes from 1,000 give 0.25.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(in.size());
}

void BM_RscEncode(benchmark::State& state) {
  const Bytes in = PlanarImage(static_cast<int>(state.range(0)));
  Bytes out(in.size() + 16);
  std::size_t n = 0;
  for (auto _ : state) {
    n = zr::rsc::Compress(in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, in, n);
}

void BM_RscDecode(benchmark::State& state) {
  const Bytes in = PlanarImage(static_cast<int>(state.range(0)));
  // Packed once before the loop, so only decoding is timed.
  const Bytes s = zr::rsc::CompressToVector(in.data(), in.size());
  Bytes out(in.size());
  // One context serves all iterations, which keeps its allocation out of the measured time.
  auto ctx = std::make_unique<zr::rsc::DecompCommonInfo>();
  for (auto _ : state) {
    const auto n = zr::rsc::Decompress(s.data(), static_cast<std::uint32_t>(s.size()), out.data(),
                                       static_cast<std::uint32_t>(out.size()), ctx.get());
    if (n != in.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, in, s.size());
}

void BM_ZlibDeflate(benchmark::State& state) {
  const Bytes in = PlanarImage(static_cast<int>(state.range(0)));
  Bytes out(compressBound(in.size()));
  uLongf n = 0;
  for (auto _ : state) {
    // compress2 takes the buffer's capacity in n and returns the packed size in it. Without this
    // reset the second pass would be offered only the first pass's packed size as room.
    n = out.size();
    if (compress2(out.data(), &n, in.data(), in.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
      state.SkipWithError("deflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, in, n);
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes in = PlanarImage(static_cast<int>(state.range(0)));
  Bytes packed(compressBound(in.size()));
  // Holds the capacity before compress2 and the packed size after it; that size then bounds what
  // uncompress reads and gives the ratio.
  uLongf pn = packed.size();
  compress2(packed.data(), &pn, in.data(), in.size(), Z_DEFAULT_COMPRESSION);
  Bytes out(in.size());
  for (auto _ : state) {
    // Also capacity in and size out, hence set anew for each pass.
    uLongf n = out.size();
    if (uncompress(out.data(), &n, packed.data(), pn) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, in, pn);
}

// Argument 0: 17^4 x 12 clut (about 1 MB); 1: 33^3 x 8 clut (about 280 KB).
BENCHMARK(BM_RscEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RscDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
