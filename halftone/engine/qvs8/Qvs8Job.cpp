// The job parts of the 16-colour build: the RH and Rastel3 data builders at
// job start. The halftone controller and the Rastel2 builder live with the
// band engine (Qvs8HtCtrl).
#include "halftone/engine/qvs8/Qvs8Job.h"

#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "halftone/engine/qvs8/Qvs8Rastel3.h"
#include "halftone/engine/qvs8/Qvs8RhData.h"

namespace zr::hte {

// The SLUT block takes the LUT type and grid of the job's colour conversion.
QvsRastel3Data* QVSCreateRASTEL3Data(_QVS_INSTANCE* in, QvsReadController* rc, QvsHtController* ht,
                                     CgrClrMgr* colours) {
  if (in == nullptr || ht == nullptr) return nullptr;
  const QvsRastel2Settings s = QVSGetRastel2Settings(ht);
  if (s.lut_type != 3 && s.lut_type != 4 && s.lut_type != 17) return nullptr;
  return QVSBuildRASTEL3Data(in, rc, s.lut_type, s.grid_num, colours, in->mem_mgr);
}
QvsRh* QVSCreateRHData(_QVS_INSTANCE* inst, QvsReadController* rc, CgrClrMgr* colours) {
  return inst == nullptr ? nullptr : QVSBuildRHData(inst, rc, colours, inst->mem_mgr);
}

const uint8_t* QVSR3m_GetSlut(const QvsRastel3Data* r3, int32_t* size) {
  uint8_t* block = nullptr;
  int32_t n = 0;
  if (QVSGetSlut(r3, &block, &n) != 0) n = 0;
  if (size != nullptr) *size = n;
  return block;
}
uint32_t QVSSetABR(QvsRh*, const _QVS_ABR_FUNC*) { return 0; }

}  // namespace zr::hte
