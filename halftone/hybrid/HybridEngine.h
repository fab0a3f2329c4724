// The engine's side of hybrid error diffusion: setting up one hybrid object
// per colour of binarize mode 2 at job start (halftone controller, binarize
// controller, per-colour binarizer) and re-seeding their error lines, which
// the halftone controller's page start asks for. The band lines themselves go
// through the per-colour binarizer.
#pragma once
#include <cstdint>

#include "halftone/engine/HtController.h"
#include "halftone/hybrid/HybridED.h"

namespace zr::hte {

inline constexpr uint32_t kHtcHybridArgument = 1520000;
inline constexpr uint32_t kHtcHybridElement = 1520001;
inline constexpr uint32_t kHtcHybridSetup = 1520002;

// 1 when no colour got a hybrid object.
uint32_t Bzs_CreateBinarizeEveryColorHybridED(BzsEveryColor* rec, uint32_t outputType, uint32_t hResolution,
                                              uint32_t vResolution, uint32_t cvtMode, uint32_t elementSize,
                                              uint32_t bitPerColor, uint32_t htType,
                                              const IntIntermediateData* interm, RdmRandNum* random, MgrMemMgr* mem);
uint32_t Brz_SetHybridEDBinarize(BrzController* c, uint32_t cvtMode, uint32_t elementSize,
                                 const IntIntermediateData* interm, RdmRandNum* random,
                                 const _QVS_CPR_HALFTONE_INFO* halftone, MgrMemMgr* mem);
// 0 (also for a halftone type other than 5 and 6), 1520000 missing argument,
// 1520001 element size 0, 1520002 no colour got a hybrid object.
uint32_t Htc_SetHybridED(HtController* c, const void* param, const _QVS_CPR_HALFTONE_INFO* halftone,
                         const CgrClrMgr* colours, MgrMemMgr* mem);

// Seeds every hybrid colour's current error line for page line 0; 1 when a
// hybrid colour has no object.
uint32_t Bzs_ResetErrorBufferBinarizeEveryColor(BzsEveryColor* rec, RdmRandNum* random);

}  // namespace zr::hte
