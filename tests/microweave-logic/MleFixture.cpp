/*
 * Sets up a logic engine for a test: Open stores the built model, parses it into `rsc` and creates
 * `mle` on that; Page then starts a page and computes its schedule, and Rec looks up a record by
 * kind. The other functions assemble pass records and models to open.
 */
#include "MleFixture.h"

#include <cstring>

namespace mletest {

Engine::~Engine() {
  // The engine was created on the parsed resource, so it goes first.
  MLE_Destructor(mle);
  RSC_Destructor(rsc);
}

std::int32_t Engine::Open(const mw::Model& m, std::int16_t correction) {
  const std::vector<std::uint8_t> res = mw::Build(m);
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  const std::int32_t rc = RSC_Constructor(&rsc, &id, &zrf);
  // A parser failure leaves `mle` null, so Page and Rec need an Open that returned 0.
  if (rc != 0) return rc;
  return MLE_Constructor(&mle, correction, &zrf, rsc);
}

std::int32_t Engine::Page(std::int32_t length, std::vector<std::uint8_t> inks) {
  std::int32_t top = 0;
  std::int32_t rc = MLE_StartPage(mle, length, static_cast<int>(inks.size()), inks.data(), &top);
  if (rc != 0) return rc;
  std::int32_t vpos = 0;
  return MLE_CreateSchedulingTable(mle, 0, &vpos);
}

const MLE_SEQ& Engine::Rec(int kind) const {
  for (const MLE_SEQ& s : mle->seq)
    if (s.kind == kind) return s;
  // Returned for a kind that has no record; static, so the reference stays valid.
  static const MLE_SEQ none;
  return none;
}

mw::PassSeq Seq(int kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds,
                std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges, std::vector<std::uint16_t> groups,
                std::vector<std::uint16_t> subs) {
  mw::PassSeq s;
  s.stored_kind = static_cast<std::uint16_t>(kind);
  s.start_raster = start;
  s.end_raster = end;
  s.feed = std::move(feeds);
  s.ranges = std::move(ranges);
  s.groups = std::move(groups);
  s.sub_groups = std::move(subs);
  return s;
}

mw::Model ModelWith(std::vector<mw::PassSeq> seqs, std::vector<std::int32_t> bLengths, std::uint16_t pitch,
                    std::uint32_t flags) {
  mw::Model m = mw::SmallModel(1, 10);
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = pitch;
  g.start_offset = 0;
  g.flags = flags;
  g.seqs = std::move(seqs);
  g.spans = {0};
  // Taken before the move, which may leave `bLengths` empty; the other columns get one entry per
  // length.
  const std::size_t n = bLengths.size();
  g.b.length = std::move(bLengths);
  g.b.use_remainder.assign(n, 0);
  g.b.offset.assign(n, 0);
  g.b.phase.assign(n, 0);
  return m;
}

// Eight nozzles advancing by 7 share one raster with the next pass: from 0 they cover 0 to 7, from
// 7 they cover 7 to 14.
mw::Model OverlapByOneModel() {
  mw::Model m = ModelWith({Seq(1, 0, -27, {7}, {{0, 8}}), Seq(10, -27, -20, {7}, {{0, 8}}),
                           Seq(12, -27, -20, {7}, {{0, 8}}), Seq(2, -13, 0, {7}, {{0, 8}}),
                           Seq(4, 0, -20, {7}, {{0, 8}}), Seq(5, 0, 0, {7}, {{0, 8}})},
                          {7}, 1, 0x12);
  m.logics[0].c = {{7}, {0}, {0}, {0}, {}};
  return m;
}

// Two heads of 8 sharing 2 make 14 virtual nozzles, with head 1 starting at nozzle 6.
void WithTwoHeads(mw::Model& m, std::uint16_t nozzles, std::uint16_t overlap) {
  m.head_nozzle_num = {nozzles, nozzles};
  m.head_overlap = {overlap};
  m.column_factor = {1, 1};
  m.units[0].more_line_ink = {1};
  m.units[0].use_head = {1, 1};
}

}  // namespace mletest
