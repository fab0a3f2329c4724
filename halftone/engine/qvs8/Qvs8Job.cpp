// The job parts of the 16-colour build: the RH data builder and the seam of
// the Rastel3 builder, which has no job-start form yet (a job asking for it
// fails at its start with the builder's own result). The halftone controller
// and the Rastel2 builder live with the band engine (Qvs8HtCtrl).
#include "halftone/engine/qvs8/Qvs8Job.h"

#include "halftone/engine/qvs8/Qvs8Rastel3.h"
#include "halftone/engine/qvs8/Qvs8RhData.h"

namespace zr::hte {

QvsRastel3Data* QVSCreateRASTEL3Data(_QVS_INSTANCE*, QvsReadController*, QvsHtController*, CgrClrMgr*) {
  return nullptr;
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
