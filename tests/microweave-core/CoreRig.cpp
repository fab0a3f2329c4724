/*
 * Runs a whole weaving job inside a test and makes the pages and models for it. The Rig
 * constructor puts a built model into the store and points the platform table at the rig's own
 * members; Start then opens the job, Print feeds it pages, and what the job sends gathers in
 * `out`. PageSearch answers raster queries from a page's contents, and UseSearch hooks it to a job
 * that Start has already opened.
 */
#include "CoreRig.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "testkit/microweave/WeaveModels.h"

namespace coretest {

namespace {

std::int32_t Capture(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(context);
  v->insert(v->end(), data, data + size);
  return 1;
}

}  // namespace

Page RandomPage(int width, int rows, int inks, unsigned seed, std::uint8_t (*keep)(int)) {
  Page p;
  p.width = width;
  p.rows = rows;
  p.inks = inks;
  p.bytes.assign(static_cast<std::size_t>(width) * rows * inks, 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < inks; ++i)
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t mask = keep != nullptr ? keep(r) : 0xFF;
      // A zero mask is tested first and draws no random number, so another `keep` can change the
      // dots of later rasters for the same seed.
      if (mask == 0 || rng() % 7 == 0) continue;  // some blank rasters
      for (int b = 0; b < width; ++b)
        if (rng() % 3 == 0) p.Line(i, r)[b] = static_cast<std::uint8_t>(rng() & mask);
    }
  return p;
}

std::map<int, std::set<Dot>> PageDots(Page& p, int bits, std::size_t* count) {
  std::map<int, std::set<Dot>> dots;
  const int perByte = 8 / bits;
  *count = 0;
  for (int i = 0; i < p.inks; ++i)
    for (int r = 0; r < p.rows; ++r)
      for (int b = 0; b < p.width; ++b)
        for (int k = 0; k < perByte; ++k) {
          // Dots run from the high bits down: with 2 bits, byte 0x1B yields 0, 1, 2 and 3, and the
          // 0 is dropped. `bits` has to divide 8.
          const int v = (p.Line(i, r)[b] >> (8 - bits * (k + 1))) & ((1 << bits) - 1);
          if (v == 0) continue;
          dots[11 + i].insert({r, b * perByte + k, v});
          ++*count;
        }
  return dots;
}

Page TwoInkPage(int rows, unsigned seed, int top2) {
  Page p = RandomPage(9, rows, 2, seed);
  for (int r = 0; r < rows; ++r)
    for (int b = 0; b < p.width; ++b) {
      p.Line(0, r)[b] &= 0xAA;
      p.Line(1, r)[b] = r < top2 ? 0 : static_cast<std::uint8_t>(p.Line(1, r)[b] & 0x55);
    }
  return p;
}

mw::Unit& Layered(mw::Model& m, std::uint16_t stacks, std::vector<std::uint16_t> starts) {
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 1u << 16;
  u.lht_stack_num = stacks;
  u.lht_ht_index.clear();
  // Done before `starts` is moved from, as it needs the size; with two stacks, four starts get 0,
  // 1, 0, 1. `stacks` must not be 0 if there are starts.
  for (std::size_t i = 0; i < starts.size(); ++i) u.lht_ht_index.push_back(static_cast<std::uint16_t>(i % stacks));
  u.lht_start = std::move(starts);
  return u;
}

mw::Model NozzleAreaModel() {
  mw::Model m = mw::PlainBandModel(1, 1);
  m.cmd_table_a = {1, 2};
  m.cmd_table_b = {11, 12};
  m.logics[0].seqs[0].feed = {4};
  mw::Unit& u = Layered(m, 2, {0, 4});
  u.lht_area_assign = 1;
  u.lht_ink = {1, 2};
  return m;
}

Rig::Rig(const mw::Model& m) {
  const std::vector<std::uint8_t> res = mw::Build(m);
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  zrf = MakeZrfCommon();
  // These pointers lead into this rig, so a copied rig would still send its output to the first
  // one's `out`.
  zrf.resourceContext = zrf.resourceContext2 = &store;
  zrf.SendData = Capture;
  zrf.sendContext = &out;
}

// The body runs before the members are destroyed, so the store and the table still exist while the
// job ends.
Rig::~Rig() { IRAC_EndJob(job); }

std::int32_t Rig::Start(int width, int length, int inks) {
  info = {width, length, inks};
  return IRAC_StartJob(&job, &id, &info, &option, &value, &zrf);
}

std::int32_t Rig::Print(Page& p, int band) {
  std::vector<std::int8_t> codes;
  for (int i = 1; i <= p.inks; ++i) codes.push_back(static_cast<std::int8_t>(i));
  if (std::int32_t rc = IRAC_StartPage(job, left, codes.data())) return rc;
  // 20 rows in bands of 8 go out as 8, 8 and 4 lines, starting at 0, 8 and 16.
  const int step = band < 1 ? p.rows : band;
  std::vector<const std::uint8_t*> lines;
  for (int at = 0; at < p.rows; at += step) {
    const int n = std::min(step, p.rows - at);
    lines.clear();
    for (int k = 0; k < n; ++k) lines.push_back(p.Line(0, at + k));
    // Only the first ink's line pointers are passed; rows * width is the distance from a line to
    // the same row of the next ink, 720 bytes for 80 rows of 9.
    IRACS_RASTERDATA d{lines.data(), p.rows * p.width, static_cast<std::int16_t>(n), at};
    if (std::int32_t rc = IRAC_DrawData(job, &d)) return rc;
  }
  return IRAC_EndPage(job);
}

PageSearch PageSearch::Of(Page& p) {
  PageSearch s;
  s.ink.assign(static_cast<std::size_t>(p.rows), std::vector<bool>(static_cast<std::size_t>(p.inks), false));
  for (int r = 0; r < p.rows; ++r)
    for (int i = 0; i < p.inks; ++i)
      for (int b = 0; b < p.width; ++b)
        if (p.Line(i, r)[b] != 0) s.ink[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] = true;
  return s;
}

bool PageSearch::Colour(std::size_t r) const {
  for (std::size_t i = 1; i < ink[r].size(); ++i)
    if (ink[r][i]) return true;
  return false;
}

std::int32_t PageSearch::First(std::int32_t from, std::int32_t to, const std::function<bool(std::size_t)>& has) const {
  for (std::int32_t r = std::max(from, 0); r < to && r < static_cast<std::int32_t>(ink.size()); ++r)
    if (has(static_cast<std::size_t>(r))) return r;
  return -1;
}

ICM_RASTER_SEARCH PageSearch::Table() {
  ICM_RASTER_SEARCH t;
  // The callbacks capture nothing and find the page through this pointer, so the PageSearch must
  // stay in place while the job uses the table.
  t.context = this;
  t.sees_buffer = true;
  t.next_raster = [](void* c, std::int32_t from, std::int32_t to) {
    auto* s = static_cast<PageSearch*>(c);
    s->asked.emplace_back(from, to);
    return s->First(from, to, [s](std::size_t r) { return s->ink[r][0] || s->Colour(r); });
  };
  t.next_colour = [](void* c, std::int32_t from, std::int32_t to) {
    auto* s = static_cast<PageSearch*>(c);
    return s->First(from, to, [s](std::size_t r) { return s->Colour(r); });
  };
  t.next_mono = [](void* c, std::int32_t from, std::int32_t to) {
    auto* s = static_cast<PageSearch*>(c);
    return s->First(from, to, [s](std::size_t r) { return s->ink[r][0] && !s->Colour(r); });
  };
  t.count_blank = [](void* c, int i, std::int32_t raster) {
    auto* s = static_cast<PageSearch*>(c);
    std::int32_t n = 0;
    // Counts the unbroken blank run just above `raster`: with data in 7 and blanks in 8 to 36,
    // asking at 37 gives 29.
    for (std::int32_t r = raster - 1; r >= 0 && !s->ink[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)]; --r)
      ++n;
    return n;
  };
  return t;
}

void UseSearch(Rig& rig, PageSearch& s) {
  const ICM_RASTER_SEARCH t = s.Table();
  ICM_SetRasterSearch(static_cast<ICM_INSTANCE*>(rig.job), &t);
}

mw::Model ZeroMarginModel() {
  mw::Model m = mw::PlainBandModel(1);
  mw::Unit& u = m.units[0];
  u.unit_option[0] |= 0x1u;
  u.fold_cycle = 2;
  u.mode_mask = 0x5;
  u.pairs = {{{{1, 0}, {0, 0}, {1, 0}, {0, 0}}}};
  u.unit_pair[0] = 0;
  u.unit_pair[1] = 16;
  return m;
}

Page MarginPage(bool with20, int width) {
  Page p = RandomPage(width, 80, 1, 21, [](int r) -> std::uint8_t { return r >= 8 && r < 37 ? 0 : 0xFF; });
  // RandomPage can blank a raster by chance; these bits make sure that rasters 0 and 37 hold data.
  p.Line(0, 0)[0] |= 0x80;
  p.Line(0, 37)[0] |= 0x80;
  if (with20) p.Line(0, 20)[3] = 0x5A;
  return p;
}

}  // namespace coretest
