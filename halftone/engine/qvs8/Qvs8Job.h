// What the interface asks of a started job: the builders of the job's data
// (halftone controller, command data) and the band calls on the halftone
// controller. Each takes the instance whose settings it reads.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

// Builders: null on failure (the detail says where); what they allocate
// stays with the instance's memory manager.
QvsHtController* QVSCreateHtController(_QVS_INSTANCE* inst, QvsReadController* rc, CgrClrMgr* colours);
QvsRastel2Data* QVSCreateRASTEL2Data(_QVS_INSTANCE* inst, QvsReadController* rc, QvsHtController* ht,
                                     CgrClrMgr* colours);
QvsRastel3Data* QVSCreateRASTEL3Data(_QVS_INSTANCE* inst, QvsReadController* rc, QvsHtController* ht,
                                     CgrClrMgr* colours);
QvsRh* QVSCreateRHData(_QVS_INSTANCE* inst, QvsReadController* rc, CgrClrMgr* colours);

// Halftone controller: 0 on success, non-zero on refusal.
uint32_t QVSHtc_SetResourceData(QvsHtController* ht, QvsRastel2Data* r2);
uint32_t QVSHtc_SetHybridED(QvsHtController* ht, const _QVS_HALFTONE_INFO* halftone);
uint32_t QVSHtc_DeleteHtController(QvsHtController* ht, MgrMemMgr* mem);
uint32_t QVSHtc_SetBrs(QvsHtController* ht, const _QVS_BRS_FUNC* brs);
uint32_t QVSHtc_SetDataShift(QvsHtController* ht, const _QVS_DATASHIFT_FUNC* shift, const CgrClrMgr* colours);
uint32_t QVSHtc_ResetSwitchingPos(QvsHtController* ht, const int32_t* pos);
uint32_t QVSHtc_StartPage(QvsHtController* ht, const int32_t* pos);
uint32_t QVSHtc_Halftone(QvsHtController* ht, uint8_t** out, int32_t* generated, const void** in,
                         const uint8_t** intent, int32_t hSize, int32_t hOffset, int32_t vSize, int32_t vPosition);
uint32_t QVSHtc_ConvertColor(QvsHtController* ht, uint8_t** ink, int32_t* start, int32_t* size, const void** in,
                          const uint8_t** intent, int32_t hSize, int32_t hOffset, int32_t vSize, int32_t vPosition);
// Bytes of one packed output line of output colour i; 0 when unknown.
uint32_t QVSHtc_GetWriteOutBufSize(const QvsHtController* ht, int32_t i);
// Pixels of one intermediate line; 0 when unknown.
uint32_t QVSHtc_GetIntermLineLength(const QvsHtController* ht);
// 1 when the conversion runs through a 3D or 4D LUT.
uint32_t QVSHtc_IfLutType3D4D(const QvsHtController* ht);
// 1 when the colour conversion writes 16-bit XMTP ink amounts.
uint32_t QVSHtc_IsXmtpMode(const QvsHtController* ht);
// 1 when the Rastel2 data carries user-LUT data.
uint32_t QVSR2m_HasLutUserData(const QvsRastel2Data* r2);
// The SLUT block of the Rastel3 data; null without one.
const uint8_t* QVSR3m_GetSlut(const QvsRastel3Data* r3, int32_t* size);
uint32_t QVSSetABR(QvsRh* rh, const _QVS_ABR_FUNC* abr);

}  // namespace zr::hte
