// The job parts of the 16-colour build: the RH data builder, and the seams of
// those that have no implementation yet: the halftone controller (band path)
// and the Rastel2 and Rastel3 builders. Until they exist a job that asks for
// them fails at its start with the builder's own result, and every band call
// on a job without a controller is refused.
#include "halftone/engine/qvs8/Qvs8Job.h"

#include "halftone/engine/qvs8/Qvs8Rastel3.h"
#include "halftone/engine/qvs8/Qvs8RhData.h"

namespace zr::hte {

QvsHtController* QVSCreateHtController(_QVS_INSTANCE*, QvsReadController*, CgrClrMgr*) { return nullptr; }
QvsRastel2Data* QVSCreateRASTEL2Data(_QVS_INSTANCE*, QvsReadController*, QvsHtController*, CgrClrMgr*) {
  return nullptr;
}
QvsRastel3Data* QVSCreateRASTEL3Data(_QVS_INSTANCE*, QvsReadController*, QvsHtController*, CgrClrMgr*) {
  return nullptr;
}
QvsRh* QVSCreateRHData(_QVS_INSTANCE* inst, QvsReadController* rc, CgrClrMgr* colours) {
  return inst == nullptr ? nullptr : QVSBuildRHData(inst, rc, colours, inst->mem_mgr);
}

uint32_t QVSHtc_SetResourceData(QvsHtController*, QvsRastel2Data*) { return 1; }
uint32_t QVSHtc_SetHybridED(QvsHtController*) { return 1; }
uint32_t QVSHtc_DeleteHtController(QvsHtController* ht, MgrMemMgr*) { return ht == nullptr ? 1 : 0; }
uint32_t QVSHtc_SetBrs(QvsHtController*, const _QVS_BRS_FUNC*) { return 1; }
uint32_t QVSHtc_SetDataShift(QvsHtController*, const _QVS_DATASHIFT_FUNC*, const CgrClrMgr*) { return 1; }
uint32_t QVSHtc_ResetSwitchingPos(QvsHtController*, const int32_t*) { return 1; }
uint32_t QVSHtc_StartPage(QvsHtController*, const int32_t*) { return 1; }
uint32_t QVSHtc_Halftone(QvsHtController*, uint8_t**, int32_t*, const void**, const uint8_t**, int32_t, int32_t,
                         int32_t, int32_t) {
  return 1;
}
uint32_t QVSHtc_ConvertColor(QvsHtController*, uint8_t**, int32_t*, int32_t*, const void**, const uint8_t**, int32_t,
                          int32_t, int32_t, int32_t) {
  return 1;
}
uint32_t QVSHtc_GetWriteOutBufSize(const QvsHtController*, int32_t) { return 0; }
uint32_t QVSHtc_GetIntermLineLength(const QvsHtController*) { return 0; }
uint32_t QVSHtc_IfLutType3D4D(const QvsHtController*) { return 0; }
uint32_t QVSHtc_IsXmtpMode(const QvsHtController*) { return 0; }
uint32_t QVSR2m_HasLutUserData(const QvsRastel2Data*) { return 0; }
const uint8_t* QVSR3m_GetSlut(const QvsRastel3Data* r3, int32_t* size) {
  uint8_t* block = nullptr;
  int32_t n = 0;
  if (QVSGetSlut(r3, &block, &n) != 0) n = 0;
  if (size != nullptr) *size = n;
  return block;
}
uint32_t QVSSetABR(QvsRh*, const _QVS_ABR_FUNC*) { return 0; }

}  // namespace zr::hte
