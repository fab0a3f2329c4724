/*
 * Builds resources with the writers, stores their bytes in a ResKeeper and runs the engine's
 * parsers over the stored copy. The keeper has to outlive the parsers, which are given pointers
 * into its buffers. SizeOfLast describes the latest Keep only, so it is read before the next
 * resource is kept.
 */
#include "testkit/engine/JobDataKit.h"

#include <cstring>

#include "halftone/engine/DthRes.h"

namespace zr::testkit {
namespace {
int Cmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
}  // namespace

const uint8_t* ResKeeper::Keep(const Bytes& b) {
  // Each copy has its own heap block, so growth of kept_ moves the owners but not the bytes, and
  // pointers returned earlier stay valid. Empty input still gets one byte, with a recorded size of
  // 0.
  kept_.push_back(std::make_unique<uint8_t[]>(b.empty() ? 1 : b.size()));
  if (!b.empty()) std::memcpy(kept_.back().get(), b.data(), b.size());
  last_ = static_cast<uint32_t>(b.size());
  return kept_.back().get();
}

hte::RscSmlParser* MakeSmlParser(ResKeeper& keep, const SmlRes& res, hte::MgrMemMgr* mem, uint32_t addDotRate) {
  const uint8_t* data = keep.Keep(WriteSmlRes(res));
  hte::RscSmlReadInfo info{};
  info.add_dot_rate = addDotRate;
  info.area_num = 1;
  return hte::Rsc_CreateSmlResParser<hte::CprBuild>(data, keep.SizeOfLast(), &info, &Cmp, mem);
}

hte::RscDthResMgr* MakeDthResMgr(ResKeeper& keep, const std::vector<PlainDither>& dithers,
                                 const std::vector<int>& ditherOfColour, const hte::CgrClrMgr* colours,
                                 hte::MgrMemMgr* mem, const std::vector<DitherOffsetEntry>& offsets) {
  auto* m = static_cast<hte::RscDthResMgr*>(hte::Mgr_AllocMem(mem, sizeof(hte::RscDthResMgr)));
  if (m == nullptr) return nullptr;
  std::vector<hte::RscDthParser*> parsers;
  for (const PlainDither& d : dithers) {
    const uint8_t* data = keep.Keep(WritePlainDither(d));
    parsers.push_back(hte::Rsc_CreateDthResParser<hte::CprBuild>(data, keep.SizeOfLast(), &Cmp, mem));
  }
  for (size_t k = 0; k < ditherOfColour.size(); ++k) {
    const uint32_t pos = hte::Cgr_GetOutputDthOffOrder(colours, static_cast<int32_t>(k));
    // Parsers are stored by the colour's dither-offset position, not by its output index k; a
    // position beyond the slots is skipped. Each ditherOfColour value must be a valid index into
    // dithers.
    if (pos < static_cast<uint32_t>(hte::kDthSlots)) m->dth[pos] = parsers[static_cast<size_t>(ditherOfColour[k])];
  }
  const std::vector<DitherOffsetEntry> off =
      offsets.empty() ? std::vector<DitherOffsetEntry>(ditherOfColour.size(), {0, 1, 0, 0, 1, 0}) : offsets;
  const uint8_t* data = keep.Keep(WriteDitherOffset(1, off));
  m->off = hte::Rsc_CreateDthOffResParser<hte::CprBuild>(data, keep.SizeOfLast(), &Cmp, colours, mem);
  m->colours = colours;
  return m;
}

SmlColor RisingSmlColor(uint8_t code, uint16_t dg0, uint16_t dg255, int dots) {
  SmlColor c{code, 4080, {}, dg0, dg255, {}};
  for (int dot = 0; dot < dots; ++dot) c.weights.push_back(static_cast<int16_t>(10 << dot));
  // With three dots the weighted sum at level g is 10 * 2g + 20 * 3g + 40 * 4g = 240g, which rises
  // at every level. Weights fit int16_t up to 12 dots (10 << 11 = 20480).
  for (int dot = 0; dot < dots; ++dot)
    for (int g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (2 + dot)));
  return c;
}

}  // namespace zr::testkit
