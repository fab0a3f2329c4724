// Parsed SML and dither resources for the job-data tests, benchmark and fuzz
// seeds: resources written by the engine resource writer, parsed by the
// engine's own parsers, kept alive as long as the keeper.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlRes.h"
#include "testkit/engine/EngineResWriter.h"

namespace zr::testkit {

class ResKeeper {
 public:
  // The bytes' copy, alive until the keeper goes.
  const uint8_t* Keep(const Bytes& b);
  uint32_t SizeOfLast() const { return last_; }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> kept_;
  uint32_t last_ = 0;
};

hte::RscSmlParser* MakeSmlParser(ResKeeper& keep, const SmlRes& res, hte::MgrMemMgr* mem, uint32_t addDotRate = 0);

// A dither resource manager whose colour k (output index) uses
// dithers[ditherOfColour[k]]; colours naming the same dither share a parser.
// Offsets all zero unless given (one entry per dither-offset position).
hte::RscDthResMgr* MakeDthResMgr(ResKeeper& keep, const std::vector<PlainDither>& dithers,
                                 const std::vector<int>& ditherOfColour, const hte::CgrClrMgr* colours,
                                 hte::MgrMemMgr* mem, const std::vector<DitherOffsetEntry>& offsets = {});

// An SML colour whose dots (weights 1, 2, 4, ...) fire at rising rates, so
// that its ink amount rises strictly with the level.
SmlColor RisingSmlColor(uint8_t code, uint16_t dg0 = 100, uint16_t dg255 = 100, int dots = 3);

}  // namespace zr::testkit
