/*
 * Sets up the data of a level-2 job on an existing halftone controller. R2m_CreateRASTEL2Data
 * checks the records, builds the user colour table if one is given, then passes resources, hybrid
 * settings and pattern dither on in that order. A failing step gives null, and what earlier steps
 * changed in the controller is not undone here.
 */
#include "halftone/engine/Rastel2Job.h"

#include "halftone/engine/ClrMgr.h"
#include "halftone/hybrid/HybridEngine.h"

namespace zr::hte {

// Jobs without a 3D or 4D LUT answer 0 untouched, even when data or settings are null.
uint32_t R2m_SetPatternDither(HtController* htc, const DcmController* data, const uint32_t* settings,
                              const CgrClrMgr* colours, MgrMemMgr* mem) {
  const HtcJobInfo* info = Htc_GetJobInfo(htc);
  if (info == nullptr || info->needLut != 1 || (info->lutType != kDclLut3D && info->lutType != kDclLut4D)) return 0;
  if (data == nullptr || settings == nullptr || data->sml[0] == nullptr || data->lut == nullptr) return 1;
  const uint32_t hc = Cgr_GetHalftoneColorNum(colours);
  // Two areas of upper values are kept; a third area takes none.
  for (uint32_t s = 0; s < data->count && s < 2; ++s) {
    for (uint32_t k = 0; k < hc; ++k) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(k));
      const uint32_t ht = Cgr_GetHalftoneColorOrder(colours, code);
      const uint32_t out = Cgr_GetOutputColorOrder(colours, code & 0xFF);
      const uint32_t lut = Cgr_GetLutColorOrder(colours, code & 0xFF);
      // Checked before the setting is read, so a colour missing from any of the orders fails the
      // job even if it has no pattern dither.
      if (code == kAbsent || ht >= 32 || out == kAbsent || lut == kAbsent) return 1;
      // Each area has 32 settings in halftone order: area 1, colour 3 reads offset 35.
      const uint32_t upper = settings[kCnvSetPatternDither + 32 * s + ht];
      if (upper == 0) continue;  // no pattern dither for this colour
      // The setting is a level of the uncorrected table; the LUT gets the corrected level with the
      // nearest dot rates, stored under the LUT's own colour order.
      const uint32_t v = R2s_CalibPatternDitherUpperValue(data->sml[0][s], upper, out, code, colours, mem);
      if (v == kAbsent || R2l_SetPatternDitherUpperValue(data->lut[s], v, static_cast<int32_t>(lut)) != 1) return 1;
    }
  }
  return 0;
}

R2mData* R2m_CreateRASTEL2Data(HtController* htc, const DcmController* data, const _QVS_CPR_IMAGE_INFO* image,
                               const _QVS_CPR_HALFTONE_INFO* halftone, const _QVS_CPR_OPTION_INFO* option,
                               const uint32_t* settings, const uint32_t* clearFlags,
                               const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (option == nullptr || htc == nullptr || image == nullptr || settings == nullptr || halftone == nullptr ||
      job == nullptr)
    return nullptr;
  // Input values may not be wider than the job's ink values: size 2 input with InkElement 1 is
  // refused.
  if (image->element_size > job->InkElement) return nullptr;
  auto* r = static_cast<R2mData*>(Mgr_AllocMem(mem, sizeof(R2mData)));
  if (r == nullptr) return nullptr;
  if (option->user_spec_color != nullptr) {
    // Clear flags are required only together with a user table, and only the first is used for it.
    if (clearFlags == nullptr) return nullptr;
    r->user = R2l_CreateRASTEL2LutUserData(static_cast<const uint8_t*>(option->user_spec_color),
                                           static_cast<int32_t>(clearFlags[0]), colours, mem);
    if (r->user == nullptr) return nullptr;
  }
  if (static_cast<uint32_t>(halftone->h_expansion) == kCnvHalving) {
    // Halving is refused together with a user table, a white print type, conversion modes 4 to 6
    // or under-white. The mode comes from the controller, so its converter must already be in
    // place.
    const uint32_t mode = Cnv_GetColorCvtMode(htc->cnv);
    if (r->user != nullptr || settings[kCnvSetWPrintType] != 0xFFFFFFFFu || (mode >= 4 && mode <= 6) ||
        settings[kCnvSetUnderWhite] != 0)
      return nullptr;
  }
  if (Htc_SetResourceData(htc, r->user, data, mem) != 0) return nullptr;
  if (Htc_SetHybridED(htc, settings, halftone, colours, mem) != 0) return nullptr;
  if (R2m_SetPatternDither(htc, data, settings, colours, mem) != 0) return nullptr;
  return r;
}

// Null means either no job data or a job without a user table.
const CnvUserColourTable* R2m_GetLutUserData(const R2mData* data) { return data == nullptr ? nullptr : data->user; }

}  // namespace zr::hte
