// SML data of the monochrome-photo mode: per dither area a copy of the SML
// table with empty rate arrays, the merge that folds one ink's column of the
// XMTP LUT into that ink's dot rates (so the binarizer reads each ink's rates
// straight from the luminance), and the expansion of a merged 256-level
// table to the 65536 levels of 16-bit ink quantities.
#pragma once
#include <cstdint>

#include "halftone/engine/MemMgr.h"
#include "halftone/engine/SmlData.h"
#include "halftone/engine/XmtpLut.h"

namespace zr::hte {

struct CgrClrMgr;

// Null when smlData is null, the output colour count is outside 1..32 or
// memory runs out. Rates are zero; counts, weights, flags and double gammas
// are the area's.
SmlData* Dcs_CreateXMTPSmlData(const SmlData* smlData, const void* htController, const CgrClrMgr* colours,
                               MgrMemMgr* mem);
// Merges into xmtpSml->color[outputIndex] the source rates read at the
// level each LUT row gives: 0, or 1 for a null argument, an index out of
// range, a LUT with fewer rows than the source has levels, or a destination
// array too small.
uint32_t Dcs_GetSmlXMTPMergeLut(SmlData* xmtpSml, const SmlColorData* source, const XMTPLutInfo* lut,
                                uint32_t lutInkCount, uint32_t outputIndex, uint32_t lutColourOrder);
// 0, or 1 for a null argument, fewer than 2 or more than 256 source levels,
// or a destination of fewer than 65536 levels.
uint32_t Dcs_ExpandSmlXMTP(SmlColorData* destination, const SmlColorData* source);

// One colour copy (256 levels, corrected as its builder wants) replaced by
// its merged rates: merged into the entry's XMTP SML data at output index o
// and copied back. 0, or 1 when anything is missing or the shapes differ.
uint32_t Dcs_MergeXmtpIntoCopy(SmlColorData* copy, const DcsSmlEntry* entry, const XMTPLutInfo* lut, uint32_t code,
                               uint32_t o, const CgrClrMgr* colours);

// a + (b - a) * f / 256, rounded half away from zero.
inline int32_t Dcs_XmtpBlend(int32_t a, int32_t b, int32_t f) {
  const int32_t d = (b - a) * f;
  return a + (b >= a ? (d + 128) >> 8 : (d + 127) >> 8);
}

}  // namespace zr::hte
