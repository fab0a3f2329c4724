/*
 * Folds a luminance-to-ink table into dot rates, so that one lookup by luminance yields the rates
 * of an ink. Dcs_CreateXMTPSmlData must run first, as it allocates the arrays that the merge
 * fills. Dcs_MergeXmtpIntoCopy then merges one colour into the entry's shared work data and copies
 * it back. Dcs_ExpandSmlXMTP stretches a table to 65536 levels with the same blend as the merge.
 */
#include "halftone/engine/XmtpSml.h"

#include "halftone/engine/ClrMgr.h"

namespace zr::hte {

SmlData* Dcs_CreateXMTPSmlData(const SmlData* smlData, const void*, const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (smlData == nullptr) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kSmlColors)) return nullptr;
  auto* x = static_cast<SmlData*>(Mgr_AllocMem(mem, sizeof(SmlData)));
  if (x == nullptr) return nullptr;
  for (uint32_t k = 0; k < n; ++k) {
    const SmlColorData& s = smlData->color[k];
    SmlColorData& d = x->color[k];
    d.gradNum = s.gradNum;
    d.dotNum = s.dotNum;
    for (int i = 0; i < kSmlDots; ++i) d.dotWeight[i] = s.dotWeight[i];
    d.flags = s.flags;
    d.doubleGamma0 = s.doubleGamma0;
    d.doubleGamma255 = s.doubleGamma255;
    d.readDoubleGamma0 = s.readDoubleGamma0;
    d.readDoubleGamma255 = s.readDoubleGamma255;
    // Multiplied in 64 bits so that the size test sees the true product before it is narrowed for
    // the allocation. A colour with no levels or no dots makes the whole call fail.
    const uint64_t words = uint64_t{s.gradNum} * s.dotNum;
    if (words == 0 || words * sizeof(uint32_t) > 0xFFFFFFFFu) return nullptr;
    d.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(words * 4)));
    if (d.rate == nullptr) return nullptr;
  }
  return x;
}

uint32_t Dcs_GetSmlXMTPMergeLut(SmlData* xmtpSml, const SmlColorData* source, const XMTPLutInfo* lut,
                                uint32_t lutInkCount, uint32_t outputIndex, uint32_t lutColourOrder) {
  if (xmtpSml == nullptr || source == nullptr || lut == nullptr || lut->lut == nullptr || source->rate == nullptr)
    return 1;
  // An ink the LUT has no column for is given no amount at any luminance
  // (output types whose outputs go past their LUT inks): every level takes
  // the rates of amount 0.
  const bool noColumn = lutColourOrder == kAbsent;
  // kAbsent must be sorted out before the range test, which would otherwise reject it as a column
  // index.
  if (outputIndex >= static_cast<uint32_t>(kSmlColors) || (!noColumn && lutColourOrder >= lutInkCount)) return 1;
  const uint32_t g = source->gradNum, m = source->dotNum;
  SmlColorData& d = xmtpSml->color[outputIndex];
  // The merge reads LUT rows 0..G-1 and writes G levels of m dots.
  if (g == 0 || m == 0 || m > static_cast<uint32_t>(kSmlDots) || lut->gridNum < g || d.rate == nullptr ||
      uint64_t{d.gradNum} * d.dotNum < uint64_t{g} * m)
    return 1;
  const uint32_t* r = source->rate;
  for (uint32_t level = 0; level < g; ++level) {
    // The high byte of the amount picks a source level, the low byte the way to the next: 0x4080
    // lies halfway between levels 64 and 65. Source rows are read in any order, so source and
    // destination must be separate arrays.
    const uint32_t e = noColumn ? 0 : lut->lut[uint64_t{level} * lutInkCount + lutColourOrder];
    const uint32_t h = (e >> 8) & 255, f = e & 255;
    uint32_t* out = d.rate + uint64_t{level} * m;
    // The last source level has no successor to blend with, so its rates are taken as they are.
    // With 256 levels this happens at amount 65280.
    if (h >= g - 1) {
      for (uint32_t k = 0; k < m; ++k) out[k] = r[uint64_t{g - 1} * m + k];
      continue;
    }
    for (uint32_t k = 0; k < m; ++k) {
      const auto a = static_cast<int32_t>(r[uint64_t{h} * m + k]);
      const auto b = static_cast<int32_t>(r[uint64_t{h + 1} * m + k]);
      out[k] = static_cast<uint32_t>(Dcs_XmtpBlend(a, b, static_cast<int32_t>(f)));
    }
  }
  // Set after the capacity test, which needs the destination's old counts.
  d.gradNum = g;
  d.dotNum = m;
  d.flags = source->flags;
  for (uint32_t k = 0; k < m; ++k) d.dotWeight[k] = source->dotWeight[k];
  return 0;
}

namespace {

// The 65536 levels of s source levels of m dots: 256 blended steps from
// each level to the next, the last one held once, none above it. The same
// blend at every level of the table.
void ExpandXmtpLevels(uint32_t* d, const uint32_t* rate, uint32_t s, uint32_t m) {
  for (uint32_t j = 0; j + 1 < s; ++j)
    for (uint32_t t = 0; t < 256; ++t)
      for (uint32_t k = 0; k < m; ++k) {
        const auto a = static_cast<int32_t>(rate[uint64_t{j} * m + k]);
        const auto b = static_cast<int32_t>(rate[uint64_t{j + 1} * m + k]);
        d[(uint64_t{j} * 256 + t) * m + k] = static_cast<uint32_t>(Dcs_XmtpBlend(a, b, static_cast<int32_t>(t)));
      }
  // With 256 source levels this is 65280. That level repeats the step at 255/256 before it, not
  // the last source row itself.
  const uint64_t last = uint64_t{s - 1} * 256;
  for (uint32_t k = 0; k < m; ++k) d[last * m + k] = d[(last - 1) * m + k];
  for (uint64_t level = last + 1; level < 65536; ++level)
    for (uint32_t k = 0; k < m; ++k) d[level * m + k] = 0;
}

}  // namespace

uint32_t Dcs_ExpandSmlXMTP(SmlColorData* destination, const SmlColorData* source) {
  if (destination == nullptr || source == nullptr || destination->rate == nullptr || source->rate == nullptr) return 1;
  const uint32_t s = source->gradNum, m = source->dotNum;
  // At least two source levels are needed: with one, last would be 0 and last - 1 would wrap. The
  // destination array must hold 65536 rows of m dots.
  if (s < 2 || s > 256 || m == 0 || m > static_cast<uint32_t>(kSmlDots) || destination->gradNum < 65536) return 1;
  ExpandXmtpLevels(destination->rate, source->rate, s, m);
  destination->gradNum = 65536;
  destination->dotNum = m;
  for (uint32_t k = 0; k < m; ++k) destination->dotWeight[k] = source->dotWeight[k];
  return 0;
}

// The copy is the merge's source, so the result is built in the entry's data at index o and copied
// back afterwards. That slot is overwritten by each call with the same entry and o.
uint32_t Dcs_MergeXmtpIntoCopy(SmlColorData* copy, const DcsSmlEntry* entry, const XMTPLutInfo* lut, uint32_t code,
                               uint32_t o, const CgrClrMgr* colours) {
  if (copy == nullptr || entry == nullptr || entry->xmtp == nullptr || lut == nullptr) return 1;
  auto* merged = static_cast<SmlData*>(entry->xmtp);
  if (o >= static_cast<uint32_t>(kSmlColors)) return 1;
  if (Dcs_GetSmlXMTPMergeLut(merged, copy, lut, Cgr_GetLutColorNum(colours), o, Cgr_GetLutColorOrder(colours, code & 0xFF)) !=
      0)
    return 1;
  return Dcs_CopySmlDotRate(copy, &merged->color[o]);
}

}  // namespace zr::hte
