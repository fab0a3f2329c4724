// Records with which the halftone library creates and drives its engines:
// the 16-colour forms the module controller fills, and the 32-colour (CPR)
// forms the CPR adapter converts them into; both are the builds' own records.
// The callback record and the halftone record are the engine core's (one
// layout in both builds).
#pragma once
#include <cstdint>

#include "halftone/engine/DataShift.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

// The 16-colour forms are the 16-colour build's own records.
inline constexpr int kQvsInkSlots = kQvsColors;
inline constexpr int kQvsCprInkSlots = kQvsDutyWords;

// The 32-colour engine's calc-W record: the 16-colour form with 32 entries in
// each array.
struct _QVS_CPR_W_PRINT_W_INFO {
  uint32_t reduction_rate[kQvsCprInkSlots];
  uint32_t reduction_w_min[kQvsCprInkSlots];
  uint32_t w_max, w_min, rate;
};
