// The level-2 (Rastel2) output data of a job: the user colour table, the
// checks a halving job must pass, the hand-over of LUT, dither and SML data
// to the halftone controller, and the pattern-dither upper values.
#pragma once
#include <cstdint>

#include "halftone/engine/HtController.h"

namespace zr::hte {

struct R2mData {
  const CnvUserColourTable* user;  // null without a user colour table
};

// Null on any refusal. settings: the instance's settings block; clearFlags
// the per-area clear flags.
R2mData* R2m_CreateRASTEL2Data(HtController* htc, const DcmController* data, const _QVS_CPR_IMAGE_INFO* image,
                               const _QVS_CPR_HALFTONE_INFO* halftone, const _QVS_CPR_OPTION_INFO* option,
                               const uint32_t* settings, const uint32_t* clearFlags,
                               const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem);
// 0 when done or nothing to do, 1 on failure.
uint32_t R2m_SetPatternDither(HtController* htc, const DcmController* data, const uint32_t* settings,
                              const CgrClrMgr* colours, MgrMemMgr* mem);
const CnvUserColourTable* R2m_GetLutUserData(const R2mData* data);

}  // namespace zr::hte
