// The host stand-in's reading of a printer command stream: each colour's
// dots as a grid of the page, filled as the stream is decoded, and a decoder
// thread that takes the stream in whatever pieces the plug-in sends it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"

namespace zr::host {

using DotSet = std::set<std::tuple<std::int64_t, std::int64_t, int>>;

// For every packed byte at a given number of bits a dot (1 to 8): its dots'
// values, a byte each in dot order in memory, a mask of 0xFF over the
// non-zero ones, and how many there are.
struct DotTable {
  std::uint64_t value[256];
  std::uint64_t nonzero[256];
  std::uint8_t count[256];
};
const DotTable& DotTableFor(int bits);

// The dots one colour of a command stream prints, as a grid of the page:
// each cell holds the value printed there (0: none), a row made when its
// first dot comes. A dot the grid cannot hold -- off the grid, or a second
// value on a dot that has one -- goes to `others`, so the grid and `others`
// together are exactly the set of {raster, dot, value} the stream prints
// for the colour, in two bits (or one) a page dot instead of a tree node a
// printed one.
//
// A row's cells take two bits each, four to a byte with the first in the
// high bits (as 2-bit planes pack their dots), in one zeroed mapping of
// the whole grid (on large pages of memory where the system has them:
// fewer faults while filling, and a quick unmapping). A grid made for dots
// of one bit (the colour's first image is of 1-bit dots) keeps its rows at
// one bit a cell instead, eight to a byte in the order 1-bit images pack
// their dots, half the memory to clear: a row of it changes to two bits a
// cell, in a block of its own, the first time it is given a 2 or a 3 (an
// image row of 2-bit dots with one on the grid, or a dot). A row given a value above 3 (dots of 4 or 8 bits) keeps
// a byte a cell from then on, in a block of its own. Several threads may
// fill one grid at once as long as no two of them touch the same row; each
// then keeps its own Tally, added in with Merge once they are done.
class ColourGrid {
 public:
  // Rows a filling thread takes at a time (GridFiller's stripes).
  static constexpr int kBlockRows = 64;
  // What one filling thread found besides the grid's cells.
  struct Tally {
    std::size_t cells = 0;  // grid cells given a value
    DotSet others;
  };

  // `bits`: the bits a dot of the colour's first image (1 makes rows of one
  // bit a cell; the grid holds every value whatever it is).
  ColourGrid(int width, int height, int bits = 2);
  void Add(std::int64_t raster, std::int64_t dot, int v) { Add(raster, dot, v, own_); }
  // Every non-zero dot of one image row, as Add would take them one by one:
  // `n` bytes packed at `bits` a dot (3 read as 2, the bits below a byte's
  // last whole dot unused), dot k of the row at `first` + k * `step`. The
  // part of the row on the grid is taken a byte at a time.
  void AddRow(std::int64_t raster, std::int64_t first, std::int64_t step, const std::uint8_t* p, std::size_t n,
              int bits) {
    AddRow(raster, first, step, p, n, bits, own_);
  }
  // The same, counting into `t` (a filling thread's own).
  void AddRow(std::int64_t raster, std::int64_t first, std::int64_t step, const std::uint8_t* p, std::size_t n,
              int bits, Tally& t);
  void Merge(Tally& t);
  // Distinct {raster, dot, value} printed.
  std::size_t count() const { return own_.cells + own_.others.size(); }
  // Whether every dot printed is on the grid, one value to a dot.
  bool OnGrid() const { return own_.others.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // Row y's values, a byte a cell, into `out` (width() bytes); false (and
  // nothing written) when nothing is printed on it.
  bool Values(int y, std::uint8_t* out) const;
  // Whether row y holds exactly `values` (width() bytes, a byte a cell; a
  // row nothing is printed on holds zeros). `packed` is the same values
  // packed by PackValues, or null when one of them is above 3.
  bool Holds(int y, const std::uint8_t* values, const std::uint8_t* packed) const;
  // `width` values packed two bits a cell as the grid's rows are, into
  // (width + 3) / 4 bytes; false when one is above 3.
  static bool PackValues(const std::uint8_t* values, int width, std::uint8_t* out);

 private:
  struct Unmap {
    std::size_t size;
    void operator()(std::uint8_t* p) const;
  };
  enum : std::uint8_t { kNone = 0, kOne = 1, kPacked = 2, kWide = 3 };
  void Add(std::int64_t raster, std::int64_t dot, int v, Tally& t);
  void AddSlow(std::int64_t raster, std::int64_t first, std::int64_t step, const std::uint8_t* p, std::size_t b0,
               std::size_t b1, int bits, Tally& t);
  template <int Bits>
  void FillPacked(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, Tally& t);
  void FillOne(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, Tally& t);
  template <int PerByte>
  void FillWide(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, int bits, Tally& t);
  // Row y in the mapping: two bits a cell, or one in a grid of one-bit rows.
  std::uint8_t* MappedAt(std::size_t y) const { return cells_ + y * stride_; }
  std::uint8_t* PackedAt(std::size_t y) const { return one_ ? blocks_[y].get() : MappedAt(y); }
  // Row y made in the mapping (kOne or kPacked by the grid's kind).
  std::uint8_t* MakeRow(std::size_t y);
  // Row y at two bits a cell, made or its one-bit cells carried over.
  std::uint8_t* PackedRow(std::size_t y);
  // Row y as a byte a cell, its packed cells (if any) carried over.
  std::uint8_t* Widen(std::size_t y);

  int width_, height_;
  bool one_;                // rows start at one bit a cell
  std::size_t stride_ = 0;  // bytes of a row in the mapping, with room for a window's reach past its end
  std::unique_ptr<std::uint8_t, Unmap> map_;
  std::uint8_t* cells_ = nullptr;   // in map_, on a large page's boundary
  std::vector<std::uint8_t> made_;  // kNone, kOne, kPacked or kWide, a byte a row: other rows are other threads'
  // Rows of a byte a cell, and in a grid of one-bit rows those of two bits.
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  Tally own_;
};
using ColourGrids = std::map<int, ColourGrid>;

// Has `d` put each image it reads into its colour's grid (width x height)
// instead of keeping it.
void GridImages(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height);

// Fills grids from the images of a decoder on a few threads of its own: the
// images' rows are copied into batches in the order they come, and each
// thread takes, from every batch in turn, the rows of its own stripes of
// kBlockRows rasters (stripe k is thread k mod threads'). A dot's every
// value thus reaches its grid on one thread in stream order, so the grids,
// counts and `others` are those of filling them one image after another.
// At most kBatches batches wait at once: a decoder ahead of the fillers
// waits for them.
class GridFiller {
 public:
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  static constexpr std::size_t kBatches = 16;

  // `threads` fillers (at least 1); fewer when no more could be started.
  // A batch is handed over once it holds `batch_bytes` of rows.
  GridFiller(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height, int threads,
             std::size_t batch_bytes = kBatchBytes);
  ~GridFiller() { Finish(); }
  GridFiller(const GridFiller&) = delete;
  GridFiller& operator=(const GridFiller&) = delete;
  // Fills what is left and waits for it; the grids are complete after it.
  void Finish();
  int threads() const { return static_cast<int>(workers_.size()); }

 private:
  struct Line {
    ColourGrid* grid;
    std::int64_t raster, first, step;
    std::size_t at, n;
    int bits;
  };
  struct Batch {
    std::vector<std::uint8_t> data;
    std::vector<Line> lines;
    int left = 0;  // fillers not done with it
  };
  void Image(const zr::testkit::mw::DecodedImage& img);
  void Publish();
  void Work(int k);

  zr::testkit::mw::CommandDecoder& decoder_;
  ColourGrids& grids_;
  int width_, height_;
  std::size_t batch_bytes_;
  std::unique_ptr<Batch> open_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::unique_ptr<Batch>> queue_;  // queue_[0] is batch number `front_`
  std::vector<std::unique_ptr<Batch>> spare_;
  std::uint64_t front_ = 0, published_ = 0;
  int lanes_ = 0;  // fillers started, set once they all are
  bool done_ = false, finished_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::map<ColourGrid*, ColourGrid::Tally>> tallies_;
};

// Decodes the command stream on a thread of its own as the plug-in sends it,
// so that its dots are in their grids when the page ends rather than the
// whole file being decoded after it. The pieces are cut anywhere: a piece
// ending inside a command is decoded again from that command once at least
// as much again has come. The stream's bytes are kept, so that the verdict
// can make sure the file holds exactly what was decoded. With `fillers`
// above 1 the grids are filled on that many threads besides (GridFiller).
class StreamCheck {
 public:
  StreamCheck(int width, int height, int fillers = 1);
  ~StreamCheck() { Finish(); }
  StreamCheck(const StreamCheck&) = delete;
  StreamCheck& operator=(const StreamCheck&) = delete;
  // False when no thread could be started (the file is decoded after the page).
  bool Start();
  // One piece of the stream, from any one thread at a time.
  void Add(const std::uint8_t* p, std::size_t n);
  // The same, the bytes taken from `bytes` (left empty) without a copy
  // when none wait before them.
  void Add(std::vector<std::uint8_t>& bytes);
  // Decodes what is left; the results below are read after it.
  void Finish();
  const std::vector<std::uint8_t>& bytes() const { return all_; }
  bool ok = true;
  std::string error;
  ColourGrids grids;

 private:
  void Run();

  zr::testkit::mw::CommandDecoder decoder_;
  int width_, height_, fillers_;
  std::vector<std::uint8_t> all_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::uint8_t> pending_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace zr::host
