// Level-2 (Rastel2) job data: the SML record the per-colour binarizer reads
// its corrected dot-rate tables from (with a cache of the last table per area
// and colour, and the run-time BRS correction), and the LUT hooks of the
// Rastel2 family: creation parameters, finishing step, pattern-dither upper
// values and the user colour table.
#pragma once
#include <cstdint>

#include "halftone/colorconv/UserColourTable.h"
#include "halftone/engine/BrsRuntime.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/HtcJobInfo.h"
#include "halftone/engine/LutDataMgr.h"
#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

struct CgrClrMgr;

struct R2SmlCacheKey {
  uint32_t kind, scale;
};

struct R2SmlData {
  R2BrsRuntime brs;
  const DcsSmlEntry* entry[2][2];  // [area][kind]
  SmlColorData work[2][kSmlColors];  // corrected table per area and halftone colour
  SmlColorData copy[2][kSmlColors];  // the colour's record, 8 or 16 bit
  R2SmlCacheKey key[2][kSmlColors];
};

R2SmlData* R2s_CreateRASTEL2SmlData(const R2BrsRecord* brs, MgrMemMgr* mem);
uint32_t R2s_SetBrsRuntimeSml(R2SmlData* rec, const R2BrsRecord* brs);
uint32_t R2s_SetSmlData(R2SmlData* rec, const DcsSmlEntry* entry, int32_t area, uint32_t kind, uint32_t elementSize,
                        const CgrClrMgr* colours, MgrMemMgr* mem);
uint32_t R2s_BrsGetCorrection(const R2SmlData* rec);
uint32_t R2s_PrepareEveryLineSml(R2SmlData* rec, int32_t area, uint32_t kind, const CgrClrMgr* colours);
uint32_t R2s_CorrectBrs(R2SmlData* rec, uint32_t code, int32_t key, int32_t area, uint32_t kind,
                        const CgrClrMgr* colours);
// intentMode 4 (XMTP through its LUT) merges `xmtpLut` (an XMTPLutInfo) into
// the rates and needs it; modes 4 and 6 expand 16-bit tables by rounding.
const SmlColorData* R2s_GetSmlTable(R2SmlData* rec, uint32_t code, int32_t area, uint32_t kind, uint32_t scale,
                                    int32_t intentMode, uint32_t elementSize, const CgrClrMgr* colours,
                                    const void* xmtpLut = nullptr);
const SmlColorData* R2s_GetOrgSmlTable(const R2SmlData* rec, uint32_t code, int32_t area, int32_t kind,
                                       const CgrClrMgr* colours);
// The corrected level (0..255) whose dot rates sum nearest the uncorrected
// rates of `level`, or kAbsent on failure.
uint32_t R2s_CalibPatternDitherUpperValue(const DcsSmlEntry* entry, uint32_t level, uint32_t order, uint32_t code,
                                          const CgrClrMgr* colours, MgrMemMgr* mem);
uint32_t R2s_GetAddDotRateFlag();

// LUT family hooks.
uint32_t R2l_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index);
uint32_t R2l_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t index);
extern const DclFamilyHooks kR2lHooks;
uint32_t R2l_SetPatternDitherUpperValue(DclLutEntry* entry, uint32_t value, int32_t lutOrder);
// 256 packed entries with their ink count and value size, or null.
CnvUserColourTable* R2l_CreateRASTEL2LutUserData(const uint8_t* userLut, int32_t clearFlag, const CgrClrMgr* colours,
                                       MgrMemMgr* mem);

}  // namespace zr::hte
