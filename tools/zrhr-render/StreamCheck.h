// The host stand-in's reading of a printer command stream: each colour's
// dots as a grid of the page, filled as the stream is decoded, and a decoder
// thread that takes the stream in whatever pieces the plug-in sends it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"

namespace zr::host {

using DotSet = std::set<std::tuple<std::int64_t, std::int64_t, int>>;

// The dots one colour of a command stream prints, as a grid of the page:
// one byte a dot holding the value printed there (0: none), a row made when
// its first dot comes. A dot the grid cannot hold -- off the grid, or a
// second value on a dot that has one -- goes to `others`, so the grid and
// `others` together are exactly the set of {raster, dot, value} the stream
// prints for the colour, in a byte a page dot instead of a tree node a
// printed one.
class ColourGrid {
 public:
  ColourGrid(int width, int height);
  void Add(std::int64_t raster, std::int64_t dot, int v);
  // Distinct {raster, dot, value} printed.
  std::size_t count() const { return count_; }
  // Whether every dot printed is on the grid, one value to a dot.
  bool OnGrid() const { return others_.empty(); }
  // Row y's values; null when nothing is printed on it.
  const std::uint8_t* Row(int y) const {
    const auto& row = rows_[static_cast<std::size_t>(y)];
    return row.empty() ? nullptr : row.data();
  }

 private:
  int width_;
  std::vector<std::vector<std::uint8_t>> rows_;
  DotSet others_;
  std::size_t count_ = 0;
};
using ColourGrids = std::map<int, ColourGrid>;

// Has `d` put each image it reads into its colour's grid (width x height)
// instead of keeping it.
void GridImages(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height);

// Decodes the command stream on a thread of its own as the plug-in sends it,
// so that its dots are in their grids when the page ends rather than the
// whole file being decoded after it. The pieces are cut anywhere: a piece
// ending inside a command is decoded again from that command once at least
// as much again has come. The stream's bytes are kept, so that the verdict
// can make sure the file holds exactly what was decoded.
class StreamCheck {
 public:
  StreamCheck(int width, int height);
  ~StreamCheck() { Finish(); }
  StreamCheck(const StreamCheck&) = delete;
  StreamCheck& operator=(const StreamCheck&) = delete;
  // False when no thread could be started (the file is decoded after the page).
  bool Start();
  // One piece of the stream, from any one thread at a time.
  void Add(const std::uint8_t* p, std::size_t n);
  // Decodes what is left; the results below are read after it.
  void Finish();
  const std::vector<std::uint8_t>& bytes() const { return all_; }
  bool ok = true;
  std::string error;
  ColourGrids grids;

 private:
  void Run();

  zr::testkit::mw::CommandDecoder decoder_;
  std::vector<std::uint8_t> all_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::uint8_t> pending_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zr::host
