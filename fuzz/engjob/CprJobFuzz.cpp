// A generated print mode with one damaged resource through the 32-colour
// engine's interface: creation, job start, a band and the level-3 table
// block. The first byte picks the resource (LUT, rate, SML, dither, offsets,
// index) and how the job runs, the next two the damage's start, the rest are
// XORed in from there (a trailing byte past the resource cuts it there
// instead). Nothing may crash, read outside a resource, or stay allocated
// after the instance is deleted.
//
// A job on the converter's own grid rebuilds the LUT on 64 points an axis
// (262,144 points), which costs several times what the rest of a run does;
// the first bytes 18 to 35 run one, each of level 2, level 3 and RH in the
// generated mode to the band with each resource damaged: one byte in
// sixteen, as the inputs that reach the band's paths come to make up a far
// larger share of a grown corpus anyway. The others run level 3 or RH with
// the mode naming the LUT through an area list with a three-point grid, the
// same rebuild on 27 points, and the job start ends where the converter
// refuses a LUT of another grid than its own. Their LUT damage goes to the
// LUT itself.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/LutCfgResWriter.h"

namespace {

using Resources = std::map<int, zr::testkit::Bytes>;

constexpr int kListedLut = 11;

// Built once: the generated mode, and the same with its LUT behind an area list.
const Resources& Base(bool listed) {
  static const Resources plain = zr::testkit::CprModeResources();
  static const Resources small = [] {
    Resources r = plain;
    r[kListedLut] = r[10];
    r[10] = zr::testkit::WriteLutAreaList({{kListedLut, {0, 128, 255}}});
    return r;
  }();
  return listed ? small : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  static constexpr int kIds[] = {10, 20, 30, 40, 41, 0};
  static constexpr uint32_t kKinds[] = {1, 2, 4};
  const bool listed = data[0] / 18 != 1;
  const uint32_t kind = listed ? kKinds[1 + (data[0] / 6) % 2] : kKinds[(data[0] / 6) % 3];
  int id = kIds[data[0] % 6];
  if (listed && id == 10) id = kListedLut;
  Resources res = Base(listed);
  zr::testkit::Bytes& b = res[id];
  const size_t at = (static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8)) % (b.size() + 1);
  for (size_t i = 3; i < size; ++i) {
    if (at + i - 3 < b.size())
      b[at + i - 3] ^= data[i];
    else
      b.resize(at);
  }
  {
    zr::testkit::CprModeKit kit(res);
    if (kit.Create(kind, 1) == 0 && QVS_CPR_StartJob(kit.handle, &kit.job) == 0) {
      unsigned char* block = nullptr;
      unsigned int bytes = 0;
      // Level-3 jobs have their block; others answer that they have none.
      const uint32_t got = QVS_CPR_GetSlut(kit.handle, &block, &bytes);
      if (got != (kind == 2 ? 0u : 1160001u)) std::abort();
      if (kind == 2 && (block == nullptr || bytes < 8)) std::abort();
      static const zr::testkit::CprBand band;
      std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16));
      unsigned char* out[8];
      for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
      QVS_CPR_Halftone(kit.handle, out, nullptr, const_cast<const void**>(band.input), nullptr, 64, 0, 2, 0);
    }
    QVS_CPR_DeleteInstance(kit.handle);
    kit.handle = nullptr;
    if (kit.host.liveBlocks() != 0 || kit.host.liveResources() != 0 || kit.host.badFrees() != 0) std::abort();
  }
  return 0;
}
