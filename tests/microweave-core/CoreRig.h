// A weaving job at the engine entry: a model in a store, a platform table
// whose output lands in a byte vector, and pages fed in bands.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "microweave/core/CoreModule.h"
#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelBuilder.h"

namespace coretest {

namespace mw = zr::testkit::mw;

// One ink plane per ink: rows of `width` bytes.
struct Page {
  int width = 0, rows = 0, inks = 0;
  std::vector<std::uint8_t> bytes;  // ink-major: plane i at i * rows * width
  std::uint8_t* Line(int ink, int row) {
    return bytes.data() + (static_cast<std::size_t>(ink) * rows + static_cast<std::size_t>(row)) * width;
  }
};

// Random halftoned page: about a third of the bytes hold dots, every byte
// ANDed with keep(row) (0 leaves the raster blank).
Page RandomPage(int width, int rows, int inks, unsigned seed, std::uint8_t (*keep)(int) = nullptr);

using Dot = std::tuple<std::int64_t, std::int64_t, int>;

// The page's dots by command colour (11 + ink index): {raster, dot, value}
// of every non-zero dot of `bits` bits; `count` gets how many there are.
std::map<int, std::set<Dot>> PageDots(Page& p, int bits, std::size_t* count);

// A page of inks 1 and 2 that never share a dot position (ink 1 on even
// dots, ink 2 on odd ones), so that one colour can carry both; ink 2 is blank
// above raster `top2`.
Page TwoInkPage(int rows, unsigned seed, int top2);

// The layered halftone switched on: `stacks` layers, the first nozzle of
// each (column by column), halftone index = layer.
mw::Unit& Layered(mw::Model& m, std::uint16_t stacks, std::vector<std::uint16_t> starts);

// Nozzle-area ink assignment: one column (code 1) of 8 nozzles fed by 4;
// nozzles 0..3 form the area of ink 1, nozzles 4..7 the area of ink 2, so
// every raster passes under both areas, except the top four, which only ink
// 1's area reaches.
mw::Model NozzleAreaModel();

struct Rig {
  CIRACResourceData store;
  ZRF_COMMON zrf{};
  std::vector<std::uint8_t> out;
  void* job = nullptr;
  IRACS_IDENTIFIER id{7, 0, 1, 6, 7};
  IRACS_PRINTDATA_INFO info{};
  IRACS_OPTION option{};
  IRACS_VALUE value{};
  std::int32_t left = 0;  // the pages' left offset in dots

  explicit Rig(const mw::Model& m);
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  ~Rig();
  std::int32_t Start(int width, int length, int inks);
  // Starts a page with ink codes 1..n, feeds it in bands of `band` lines
  // (0: the whole page at once) and ends it; the first failing code.
  std::int32_t Print(Page& p, int band);
};

// Raster searches that see the page as a test describes it: per raster,
// which input inks hold data (ink 0 is the mono ink, any other a colour).
// The windows the any-ink search was asked for are kept.
struct PageSearch {
  std::vector<std::vector<bool>> ink;
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;

  static PageSearch Of(Page& p);
  bool Colour(std::size_t r) const;
  std::int32_t First(std::int32_t from, std::int32_t to, const std::function<bool(std::size_t)>& has) const;
  ICM_RASTER_SEARCH Table();
};

// The rig's weaving job asks `s` in place of its raster buffer.
void UseSearch(Rig& rig, PageSearch& s);

// Band passes of 8 (pass lines 16) with the zero-margin search over a weave
// cycle of two passes (unit pair 0, 16) and a mode-2 logic to restart with.
mw::Model ZeroMarginModel();

// Data in rasters 0..7 and from 37 on; `with20` adds dots in raster 20.
Page MarginPage(bool with20, int width = 9);

}  // namespace coretest
