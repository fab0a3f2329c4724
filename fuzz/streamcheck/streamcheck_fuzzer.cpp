// Any bytes as a command stream through the stream check (handed over in
// pieces, its grids filled on 1 to 4 threads) against the decoder alone on
// the whole stream with every dot worked out one at a time: the same
// verdict, and when it reads, for each colour the same count of distinct
// {raster, dot, value}, the same answer to whether all are on the grid, and
// on the grid each dot's first value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"
#include "tools/zrhr-render/StreamCheck.h"

namespace {

struct Model {
  std::map<std::pair<std::int64_t, std::int64_t>, int> first;
  std::set<std::tuple<std::int64_t, std::int64_t, int>> all;
  bool off = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int fillers = 1 + data[0] % 4;
  const int width = 1 + data[1] % 40, height = 1 + data[2] % 140;
  const std::size_t piece = 1 + data[0] / 4 % 16 * 37;
  const std::vector<std::uint8_t> stream(data + 3, data + size);

  zr::testkit::mw::CommandDecoder plain;
  std::map<int, Model> model;
  plain.on_image = [&](const zr::testkit::mw::DecodedImage& img) {
    Model& m = model[img.colour];
    plain.ForEachDot(img, [&](std::int64_t y, std::int64_t x, int v) {
      m.all.insert({y, x, v});
      if (y < 0 || y >= height || x < 0 || x >= width) {
        m.off = true;
        return;
      }
      const auto [at, added] = m.first.try_emplace({y, x}, v);
      if (!added && at->second != v) m.off = true;
    });
  };
  const bool reads = plain.Feed(stream);

  zr::host::StreamCheck check(width, height, fillers);
  if (!check.Start()) return 0;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    check.Add(stream.data() + at, std::min(piece, stream.size() - at));
  check.Finish();
  if (check.ok != reads || check.bytes() != stream) std::abort();
  if (!reads) {
    if (check.error != plain.error) std::abort();
    return 0;
  }
  if (check.grids.size() != model.size()) std::abort();
  for (const auto& [colour, m] : model) {
    const auto g = check.grids.find(colour);
    if (g == check.grids.end() || g->second.count() != m.all.size() || g->second.OnGrid() == m.off) std::abort();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width)), want(row.size()), packed((row.size() + 3) / 4);
    for (int y = 0; y < height; ++y) {
      if (!g->second.Values(y, row.data())) std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < width; ++x) {
        const auto at = m.first.find({y, x});
        want[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(at == m.first.end() ? 0 : at->second);
      }
      if (row != want) std::abort();
      const bool fits = zr::host::ColourGrid::PackValues(want.data(), width, packed.data());
      if (!g->second.Holds(y, want.data(), fits ? packed.data() : nullptr)) std::abort();
    }
  }
  return 0;
}
