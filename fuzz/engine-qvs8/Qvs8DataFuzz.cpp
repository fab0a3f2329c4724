// The command-data builders of the 16-colour build over resources from
// outside: the first input byte picks the resource the rest replaces (LUT,
// SML, dither or dither switch, dither offset) in an otherwise sound print
// mode; the read controller's parsers then feed the SML, dither, UBEC, SLUT
// and RH builders in several shapes, and with bit 6 (resources made for the
// LUT data) the Rastel2 and Rastel3 builders. Every block and resource must
// come back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "halftone/engine/qvs8/Qvs8Rastel3.h"
#include "halftone/engine/qvs8/Qvs8Rh.h"
#include "halftone/engine/qvs8/Qvs8Slut.h"
#include "halftone/engine/qvs8/Qvs8Ubec.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace {

using namespace zr::hte;

void Build(const QvsReadController* rc, const CgrClrMgr* colours, MgrMemMgr* mem) {
  const int32_t info = 0;
  uint32_t status = 0;
  QvsSmlDataMgr* sml = QVSCreateRASTEL2SmlDataMgr(rc, 0, 0, &info, 0, 1, nullptr, 0, colours, mem, &status);
  uint32_t dec[256], enc[257];
  for (uint32_t i = 0; i < 256; ++i) dec[i] = 256 * i, enc[i] = 32 * i;
  enc[256] = enc[255];
  const QvsDthShape shapes[] = {{1, 3, 2, 3, 1, 3}, {2, 0, 4, 0, 2, 3}, {1, 0, 2, 0, 3, 2}, {2, 0, 2, 2, 1, 1}};
  for (const QvsDthShape& shape : shapes) {
    QvsDthDataMgr* dth = QVSCreateRASTEL2DthDataMgr(rc, 0, shape, colours, mem);
    if (dth == nullptr) continue;
    if (sml != nullptr) {
      for (uint32_t step : {1u, 2u}) {
        QvsUbecDataMgr* u = QVSCreateRASTEL2UBECDataMgr(dec, enc, sml, dth, info, step, 0, 1, colours, mem);
        const QvsUbecData* d = QVSGetRASTEL2UBECDataMgrUBECInfo(u, 0);
        if (d != nullptr && d->table[0] != nullptr) {
          std::vector<uint8_t> out(QVSGetUBECPostDecTableData(nullptr, d->table[0]) + 1);
          QVSGetUBECPostDecTableData(out.data(), d->table[0]);
        }
      }
      QvsSlutSources src{};
      const uint32_t lut[8] = {};
      const uint32_t grid[2] = {0, 255};
      src.lut[0] = QvsSlutLut{3, 0, 1, 1, 2, lut};
      src.intents = 1;
      src.grid = grid;
      src.grid_count = 2;
      src.sml = sml;
      src.dth = dth;
      const uint32_t size = CreateSlutResource(nullptr, src, colours);
      if (size != 0) {
        std::vector<uint8_t> block(size);
        if (CreateSlutResource(block.data(), src, colours) != size) std::abort();
      }
    }
    const QvsDthData* list[4] = {};
    uint8_t count = 0, index[32] = {};
    int32_t order[16];
    for (int32_t h = 0; h < 16; ++h) order[h] = h;
    const QvsDthList* lists[1] = {QVSGetRASTEL2DthDataMgrDthInfo(dth, 0)};
    if (lists[0] != nullptr && QVSGetDitherInfo(list, &count, index, order, lists, 1, 4) == 0) {
      uint16_t w[4], h[4], s[4];
      const uint32_t mask = QVSGetDitherPram(w, h, s, list, count);
      if (mask != 0) {
        std::vector<uint8_t> out(mask);
        QVSGetDitherMaskData(out.data(), list[0]);
      }
    }
    if (QVSDeleteRASTEL2DthDataMgr(dth, mem) != 0) std::abort();
  }
  if (sml != nullptr && QVSDeleteRASTEL2SmlDataMgr(sml, mem) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zr::hte::q8test;
  if (size < 1 || size > (1u << 20)) return 0;
  static constexpr int kIds[] = {10, 30, 40, 41};
  const int id = kIds[data[0] % 4];
  {
    Q8Job job;
    const bool full = (data[0] & 0x40) != 0;
    if (full) UseRhResources(job.host, job.halftone);
    job.host.SetResource(id, std::vector<uint8_t>(data + 1, data + size));
    MgrMemMgr* mem = QVSCreateMemMgr(job.cb.Calloc, job.cb.Free);
    if (mem == nullptr) std::abort();
    CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, data[0] & 0x10 ? 2 : 1, 3, mem);
    QvsReadController* rc = QVSCreateResReadController(&job.cb, mem);
    const int32_t intents[2] = {kPhoto, -1};
    if (rc != nullptr && QVSFindPrintMode(rc, &job.halftone, intents) == 0 &&
        QVSReadAllResource(rc, colours) == 0) {
      Build(rc, colours, mem);
      if (full && job.Create(0) == 0) {
        // The smaller of the two built-in 3D rebuild grids: the same
        // rebuild on an eighth of the points.
        const QvsRastel2Settings s{1, 3, 32, 256, 1, {1, 0, 2, 4, 1, kQvsDthNormal}, 0, 0};
        (void)QVSBuildRASTEL2Data(job.Inst(), rc, s, colours, mem);
        if (const QvsRastel3Data* r3 = QVSBuildRASTEL3Data(job.Inst(), rc, 3, 32, colours, mem)) {
          uint8_t* block = nullptr;
          int32_t n = 0;
          if (QVSGetSlut(r3, &block, &n) != 0 || n <= 0) std::abort();
        }
      }
    }
    if (rc != nullptr && QVSDeleteResReadController(rc) != 0) std::abort();
    if (Mgr_DeleteMemMgr(mem) != 0) std::abort();
    QVS_DeleteInstance(job.handle);
    job.handle = nullptr;
    if (job.host.liveBlocks() != 0 || job.host.badFrees() != 0 || job.host.liveResources() != 0 ||
        job.host.badResourceFrees() != 0) {
      std::abort();
    }
  }
  return 0;
}
