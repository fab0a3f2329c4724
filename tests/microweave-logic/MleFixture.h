// Builds a model resource with the testkit, parses it and creates a logic
// engine on it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "microweave/logic/MleEngine.h"
#include "microweave/platform/ResourceData.h"
#include "testkit/microweave/ModelBuilder.h"

namespace mletest {

namespace mw = zr::testkit::mw;

struct Engine {
  CIRACResourceData store;
  RSC_UNIT_ID id{7, 0};
  ZRF_COMMON zrf{};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();
  // Parses the model and creates the engine; the parser's or the engine's code.
  std::int32_t Open(const mw::Model& m, std::int16_t correction = 0);
  // Page start with inks {1} and the mode-0 schedule.
  std::int32_t Page(std::int32_t length, std::vector<std::uint8_t> inks = {1});
  const MLE_SEQ& Rec(int kind) const;
};

// A pass-sequence record with one group and one sub-group number unless given.
mw::PassSeq Seq(int kind, std::int32_t start, std::int32_t end, std::vector<std::int32_t> feeds,
                std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges, std::vector<std::uint16_t> groups = {1},
                std::vector<std::uint16_t> subs = {0});

// The small model with one logic of nozzle pitch `pitch` made of `seqs` and
// positioning table B of the given lengths (offsets, phases 0).
mw::Model ModelWith(std::vector<mw::PassSeq> seqs, std::vector<std::int32_t> bLengths, std::uint16_t pitch = 1,
                    std::uint32_t flags = 0);

// Passes 7 rasters apart on eight nozzles (pitch 1), overlapping by one:
// normal passes to 27 rasters above the page end, FTrans (with its kind-12
// record) to 20 above, lower passes from 13 above, after the lower record a
// kind-4 partner of the normal passes, and a layer record.
mw::Model OverlapByOneModel();

// Two heads of `nozzles` nozzles sharing `overlap`, both used by the one
// nozzle line of the small model.
void WithTwoHeads(mw::Model& m, std::uint16_t nozzles, std::uint16_t overlap);

}  // namespace mletest
