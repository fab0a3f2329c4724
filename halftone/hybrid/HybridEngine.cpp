/*
 * Carries a job's halftone settings down from the halftone controller to the per-colour binarizer,
 * which builds one hybrid object for each colour in mode 2. Htc_SetHybridED checks its arguments
 * and fetches the element size and conversion mode, Brz_SetHybridEDBinarize unpacks the halftone
 * info, and the last step fills the hybrid slots of the colour record. The reset function later
 * reads those same slots, so setup has to run before it.
 */
#include "halftone/hybrid/HybridEngine.h"

#include "halftone/engine/ClrMgr.h"

namespace zr::hte {

uint32_t Bzs_CreateBinarizeEveryColorHybridED(BzsEveryColor* rec, uint32_t outputType, uint32_t hResolution,
                                              uint32_t vResolution, uint32_t cvtMode, uint32_t elementSize,
                                              uint32_t bitPerColor, uint32_t htType,
                                              const IntIntermediateData* interm, RdmRandNum* random, MgrMemMgr* mem) {
  if (rec == nullptr || rec->sml == nullptr) return 1;
  const uint32_t n = Cgr_GetHalftoneColorNum(rec->colours);
  uint32_t made = 0;
  for (uint32_t k = 0; k < n && k < 32; ++k) {
    // Cleared before the checks below, so a colour that is skipped reads as having no object.
    rec->hybrid[k] = nullptr;
    if (rec->mode[k] != 2) continue;
    const uint32_t full = Cgr_GetHalftoneColorCode(rec->colours, static_cast<int32_t>(k));
    // The absent marker is compared on the full code, before the mask reduces it to the low byte.
    if (full == kAbsent) continue;
    const uint32_t code = full & 0xFF;
    const SmlColorData* tables[2][2];
    for (int32_t area = 0; area < 2; ++area)
      for (int32_t kind = 0; kind < 2; ++kind)
        tables[area][kind] = R2s_GetOrgSmlTable(rec->sml, code, area, kind, rec->colours);
    rec->hybrid[k] = Bzh_CreateBinarizeHybridED(outputType, hResolution, vResolution, cvtMode, elementSize,
                                                bitPerColor, htType, code, tables, interm, random, mem);
    if (rec->hybrid[k] != nullptr) ++made;
  }
  // One colour's failure neither stops the loop nor shows in the result as long as another colour
  // got its object; the empty slot surfaces later, in the reset.
  return made == 0 ? 1 : 0;
}

uint32_t Brz_SetHybridEDBinarize(BrzController* c, uint32_t cvtMode, uint32_t elementSize,
                                 const IntIntermediateData* interm, RdmRandNum* random,
                                 const _QVS_CPR_HALFTONE_INFO* halftone, MgrMemMgr* mem) {
  if (c == nullptr || halftone == nullptr) return 1;
  return Bzs_CreateBinarizeEveryColorHybridED(
      c->bzs, static_cast<uint32_t>(halftone->output_type), static_cast<uint32_t>(halftone->h_resolution),
      static_cast<uint32_t>(halftone->v_resolution), cvtMode, elementSize,
      static_cast<uint32_t>(halftone->bit_per_color), static_cast<uint32_t>(halftone->ht_type), interm, random, mem);
}

uint32_t Htc_SetHybridED(HtController* c, const void* param, const _QVS_CPR_HALFTONE_INFO* halftone,
                         const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (c == nullptr || param == nullptr || halftone == nullptr || colours == nullptr) return kHtcHybridArgument;
  // Tested before mem and the converter, so a job of another halftone type succeeds even when
  // those are missing.
  if (halftone->ht_type != 5 && halftone->ht_type != 6) return 0;
  if (mem == nullptr || c->cnv == nullptr) return kHtcHybridArgument;
  const uint32_t element = Cnv_GetInkQuantityElementSize(c->cnv);
  if (element == 0) return kHtcHybridElement;
  return Brz_SetHybridEDBinarize(c->brz, Cnv_GetColorCvtMode(c->cnv), element, c->interm, c->random, halftone, mem) != 0
             ? kHtcHybridSetup
             : 0;
}

uint32_t Bzs_ResetErrorBufferBinarizeEveryColor(BzsEveryColor* rec, RdmRandNum* random) {
  if (rec == nullptr) return 1;
  uint32_t result = 0;
  const uint32_t n = Cgr_GetHalftoneColorNum(rec->colours);
  for (uint32_t k = 0; k < n && k < 32; ++k) {
    if (rec->mode[k] != 2) continue;
    // A failure is remembered but the loop goes on, so the remaining colours still get their lines
    // seeded.
    if (Bzh_InitHybridEDErrorBuff(static_cast<BzhHybridED*>(rec->hybrid[k]), random, 0) != 0) result = 1;
  }
  return result;
}

}  // namespace zr::hte
