/*
 * Holds the dot-rate tables of a level-2 job and corrects them on request, and gives the LUT side
 * its hooks, pattern-dither values and user colour table. R2s_SetSmlData has to run for an area
 * and kind first; it keeps the entry and makes a working and an output record per colour.
 * R2s_GetSmlTable corrects rates in the working record and carries them into the output record,
 * which it reuses while kind and scale stay the same and BRS is off. Entries are indexed by output
 * colour, the job's own records by halftone colour. The R2l functions share no state with the SML
 * record.
 */
#include "halftone/engine/Rastel2Data.h"

#include <cstring>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/XmtpSml.h"

namespace zr::hte {
namespace {

// Either a count or an entry pointer is enough to count as content; a null record is empty.
bool HasContent(const R2BrsRecord* brs) { return brs != nullptr && (brs->count != 0 || brs->entries != nullptr); }

// Output and halftone index of a colour code, false when either is unknown.
bool Orders(const CgrClrMgr* colours, uint32_t code, uint32_t* out, uint32_t* ht) {
  *out = Cgr_GetOutputColorOrder(colours, code);
  *ht = Cgr_GetHalftoneColorOrder(colours, code);
  // Both indices go straight into arrays of kSmlColors entries, so they are bounded here. The
  // output index must also be a colour the job really prints. The two results are written even
  // when the answer is false.
  return *out < static_cast<uint32_t>(kSmlColors) && *ht < static_cast<uint32_t>(kSmlColors) &&
         *out < Cgr_GetOutputColorNum(colours);
}

// A copy of an SML record whose rate block goes back to the memory manager
// when the copy goes, unless it was handed over.
class ScopedSmlCopy {
 public:
  explicit ScopedSmlCopy(MgrMemMgr* mem) : mem_(mem) {}
  // After Release the pointer is null, so the block that was handed over is not given back here.
  ~ScopedSmlCopy() { Mgr_FreeMem(mem_, data.rate); }
  ScopedSmlCopy(const ScopedSmlCopy&) = delete;
  ScopedSmlCopy& operator=(const ScopedSmlCopy&) = delete;
  // Hands the record over; the caller owns its rate block from now on.
  SmlColorData Release() {
    // The copy is taken before the pointer is cleared; the other way round the caller would
    // receive a null rate block and the real one would be lost.
    SmlColorData out = data;
    data.rate = nullptr;
    return out;
  }
  SmlColorData data{};

 private:
  // Not owned; it has to outlive the copy, whose destructor still calls it.
  MgrMemMgr* mem_;
};

}  // namespace

R2SmlData* R2s_CreateRASTEL2SmlData(const R2BrsRecord* brs, MgrMemMgr* mem) {
  // Run-time BRS entries reach the record through the binarize setup only.
  if (HasContent(brs)) return nullptr;
  auto* rec = static_cast<R2SmlData*>(Mgr_AllocMem(mem, sizeof(R2SmlData)));
  if (rec == nullptr) return nullptr;
  // An absent key matches no kind or scale a caller may ask for, so the first request for each
  // colour builds its table.
  for (auto& area : rec->key)
    for (R2SmlCacheKey& k : area) k = {kAbsent, kAbsent};
  return rec;
}

// Switches the run-time correction off but leaves its entries and count in place. A record with
// content is refused with 1 and nothing is changed.
uint32_t R2s_ResetBrsRuntime(R2BrsRuntime* brs, bool recordHasContent) {
  if (brs == nullptr || recordHasContent) return 1;
  brs->on = 0;
  brs->second = 0;
  return 0;
}

uint32_t R2s_BrsRuntimeOn(const R2BrsRuntime* brs) { return (brs == nullptr || brs->on != 0) ? 1 : 0; }

// Finds the first entry whose low code byte and key match, and widens its 256 values by four bits,
// so 255 becomes 4080. The result lives in the run-time state itself and is overwritten by the
// next successful call. A match without a curve ends the search with null; later entries are not
// tried.
const uint32_t* R2s_SelectBrsCurve(R2BrsRuntime* brs, uint32_t code, int32_t key) {
  if (brs == nullptr || brs->count < 1) return nullptr;
  const R2BrsEntry* found = nullptr;
  for (int32_t i = 0; i < brs->count && i < kR2BrsEntries; ++i)
    if ((brs->entry[i].code & 0xFF) == (code & 0xFF) && brs->entry[i].key == static_cast<uint32_t>(key)) {
      found = &brs->entry[i];
      break;
    }
  if (found == nullptr || found->curve == nullptr) return nullptr;
  for (int i = 0; i < 256; ++i) brs->curve[i] = found->curve[i] << 4;
  return brs->curve;
}

uint32_t R2s_SetBrsRuntimeSml(R2SmlData* rec, const R2BrsRecord* brs) {
  return rec == nullptr ? 1 : R2s_ResetBrsRuntime(&rec->brs, HasContent(brs));
}

// The entry is kept by pointer, not copied, so it must live as long as the record uses it. Colours
// are replaced one at a time: when a later colour fails, the earlier ones already hold their new
// tables.
uint32_t R2s_SetSmlData(R2SmlData* rec, const DcsSmlEntry* entry, int32_t area, uint32_t kind, uint32_t elementSize,
                        const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (rec == nullptr || entry == nullptr || entry->sml == nullptr || kind > 1 || area < 0 || area > 1) return 1;
  if (elementSize != 1 && elementSize != 2) return 1;
  rec->entry[area][kind] = entry;
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n > static_cast<uint32_t>(kSmlColors)) return 1;
  for (uint32_t h = 0; h < n; ++h) {
    // The loop runs over halftone indices because the job's records are stored that way, while the
    // source table needs the matching output index.
    const uint32_t o = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(h));
    if (o >= static_cast<uint32_t>(kSmlColors)) return 1;
    // Both copies are made before either replaces the colour's records, so
    // a failure leaves the record as it was and no new block behind.
    ScopedSmlCopy work(mem), copy(mem);
    if (Dcs_CopySmlDataEveryColor(&work.data, entry->sml, o, mem) != 0) return 1;
    // Only the output copy takes the 16-bit form; the working copy keeps the source form, since
    // the correction runs there before any expansion.
    const uint32_t rc = elementSize == 2 ? Dcs_CopySmlDataEveryColor16bit(&copy.data, entry->sml, o, mem)
                                         : Dcs_CopySmlDataEveryColor(&copy.data, entry->sml, o, mem);
    if (rc != 0) return 1;
    // The kinds of an area share the colour's working records: the blocks of
    // the kind set before go back.
    Mgr_FreeMem(mem, rec->work[area][h].rate);
    Mgr_FreeMem(mem, rec->copy[area][h].rate);
    rec->work[area][h] = work.Release();
    rec->copy[area][h] = copy.Release();
    // The new blocks hold no corrected table yet, so a key left from the old ones would wrongly
    // count as a hit.
    rec->key[area][h] = {kAbsent, kAbsent};
  }
  return 0;
}

uint32_t R2s_BrsGetCorrection(const R2SmlData* rec) { return rec == nullptr ? 1 : R2s_BrsRuntimeOn(&rec->brs); }

uint32_t R2s_PrepareEveryLineSml(R2SmlData* rec, int32_t area, uint32_t kind, const CgrClrMgr* colours) {
  if (rec == nullptr || kind > 1 || area < 0 || area > 1 || rec->entry[area][kind] == nullptr) return 1;
  return Dcs_PrepareFinalWeightTable(rec->entry[area][kind]->crct, colours);
}

// Answers 0 without doing anything while the run-time correction is off. When it is on, a colour
// and key without a curve is an error, not a pass-through.
uint32_t R2s_CorrectBrs(R2SmlData* rec, uint32_t code, int32_t key, int32_t area, uint32_t kind,
                        const CgrClrMgr* colours) {
  if (rec == nullptr) return 1;
  if (rec->brs.on == 0) return 0;
  if (kind > 1 || area < 0 || area > 1 || rec->entry[area][kind] == nullptr) return 1;
  const uint32_t* curve = R2s_SelectBrsCurve(&rec->brs, code, key);
  if (curve == nullptr) return 1;
  const DcsSmlEntry* e = rec->entry[area][kind];
  return Dcs_ExecBrs(e->crct, e->sml, curve, code, colours);
}

// The pointer returned belongs to the record, and its contents change when the same area and
// colour is rebuilt for another kind or scale.
const SmlColorData* R2s_GetSmlTable(R2SmlData* rec, uint32_t code, int32_t area, uint32_t kind, uint32_t scale,
                                    int32_t intentMode, uint32_t elementSize, const CgrClrMgr* colours,
                                    const void* xmtpLut) {
  if (rec == nullptr || kind > 1 || area < 0 || area > 1 || scale > 255) return nullptr;
  uint32_t o = 0, h = 0;
  if (!Orders(colours, code, &o, &h)) return nullptr;
  const DcsSmlEntry* e = rec->entry[area][kind];
  if (e == nullptr) return nullptr;
  SmlColorData& work = rec->work[area][h];
  SmlColorData& out = rec->copy[area][h];
  // With BRS on the table is rebuilt every time, because the correction can change while kind and
  // scale do not.
  if (rec->brs.on == 0 && rec->key[area][h].kind == kind && rec->key[area][h].scale == scale) return &out;
  const bool xmtp = intentMode == 4 || intentMode == 6;
  if (intentMode == 4 && (xmtpLut == nullptr || e->xmtp == nullptr)) return nullptr;
  if (work.rate == nullptr || out.rate == nullptr) return nullptr;
  const SmlColorData& src = e->sml->color[o];
  // The kinds of an area share this working record, so dot count and weights are taken again from
  // the kind now asked for.
  work.dotNum = src.dotNum;
  std::memcpy(work.dotWeight, src.dotWeight, sizeof(work.dotWeight));
  if (Dcs_GetSmlTable(work.rate, e->crct, e->sml, code, colours) != 0) return nullptr;
  if (scale != 255) {
    const uint64_t count = uint64_t{work.gradNum} * work.dotNum;
    // Scales and rounds down: rate 200 at scale 128 gives 25600 / 255 = 100. The 64-bit product
    // keeps large rates from wrapping, and scale 255 needs no pass at all.
    for (uint64_t i = 0; i < count; ++i) work.rate[i] = static_cast<uint32_t>(uint64_t{work.rate[i]} * scale / 255);
  }
  // The luminance picks each ink's amount in the XMTP LUT, and the merged
  // rates answer that amount.
  if (intentMode == 4 &&
      Dcs_MergeXmtpIntoCopy(&work, e, static_cast<const XMTPLutInfo*>(xmtpLut), code, o, colours) != 0)
    return nullptr;
  // A previous split left the output copy with three dots; it starts again
  // from the colour's own shape.
  out.dotNum = work.dotNum;
  std::memcpy(out.dotWeight, work.dotWeight, sizeof(out.dotWeight));
  if (elementSize == 2) {
    if ((xmtp ? Dcs_ExpandSmlXMTP(&out, &work) : Dcs_ExpandSml(&out, &work)) != 0) return nullptr;
  } else if (elementSize == 1) {
    if (Dcs_CopySmlDotRate(&out, &work) != 0) return nullptr;
  } else {
    return nullptr;
  }
  if (out.flags != nullptr && out.flags->addDotRate == 1 && Dcs_AddRateSmlDataEveryColor(&out) != 0) return nullptr;
  const uint32_t upper = Cgr_IsV6UpperColor(colours, Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h)));
  // Only the values 0 and 1 ask for a split. It works on the output record, so the working record
  // keeps its own dot count for the next build.
  if (upper <= 1 && Dcs_SplitSmlDataEveryColor(&out, upper) != 0) return nullptr;
  rec->key[area][h] = {kind, scale};
  return &out;
}

// Points into the entry's own table, before any correction; the caller must not free it.
const SmlColorData* R2s_GetOrgSmlTable(const R2SmlData* rec, uint32_t code, int32_t area, int32_t kind,
                                       const CgrClrMgr* colours) {
  if (rec == nullptr || kind < 0 || kind > 1 || area < 0 || area > 1) return nullptr;
  uint32_t o = 0, h = 0;
  if (!Orders(colours, code, &o, &h) || rec->entry[area][kind] == nullptr) return nullptr;
  return &rec->entry[area][kind]->sml->color[o];
}

// Sums the dot rates of the uncorrected level and scans the corrected levels upwards for the
// nearest sum. The scan stops at the first sum that reaches the target, so it counts on sums that
// do not fall as the level rises.
uint32_t R2s_CalibPatternDitherUpperValue(const DcsSmlEntry* entry, uint32_t level, uint32_t order, uint32_t code,
                                          const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (entry == nullptr || entry->sml == nullptr || order >= static_cast<uint32_t>(kSmlColors)) return kAbsent;
  // Both copies go back to the manager on every way out.
  ScopedSmlCopy orgCopy(mem), correctedCopy(mem);
  const SmlColorData& org = orgCopy.data;
  SmlColorData& corrected = correctedCopy.data;
  if (Dcs_CopySmlDataEveryColor(&orgCopy.data, entry->sml, order, mem) != 0 ||
      Dcs_CopySmlDataEveryColor(&corrected, entry->sml, order, mem) != 0)
    return kAbsent;
  if (Dcs_GetSmlTable(corrected.rate, entry->crct, entry->sml, code, colours) != 0) return kAbsent;
  const uint32_t m = org.gradNum, dots = org.dotNum;
  // This also refuses an empty table, so m - 1 below cannot wrap.
  if (level >= m) return kAbsent;
  const auto sum = [dots](const SmlColorData& c, uint32_t i) {
    uint64_t s = 0;
    for (uint32_t d = 0; d < dots; ++d) s += c.rate[uint64_t{i} * dots + d];
    return static_cast<int64_t>(s);
  };
  const int64_t target = sum(org, level);
  // Stands when every corrected sum stays below the target: the highest level is then the nearest.
  uint32_t result = m - 1;
  int64_t previous = 0;
  for (uint32_t i = 0; i < m; ++i) {
    const int64_t s = sum(corrected, i);
    if (s == target) {
      result = i;
      break;
    }
    if (s > target) {
      // Level 0 already above the target has no level below it: the upper
      // value stays 0 rather than -1, which the kernels would read as "every
      // quantity passes".
      result = (s - target > target - previous && i > 0) ? i - 1 : i;
      break;
    }
    previous = s;
  }
  // A table may have more than 256 levels, but the answer is kept within 0..255.
  return result > 255 ? 255 : result;
}

uint32_t R2s_GetAddDotRateFlag() { return 1; }

uint32_t R2l_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index) {
  // Level-2 kernels index the converter's own grid: a different resource grid is refused.
  return Dcl_FillCreateLutParam(param, lutParser, adjustmentParser, job, index, {1010001, 1010002, 1010003, 1010004, false});
}

// This family has no finishing work; the hook only checks that its arguments are present.
uint32_t R2l_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t) {
  return (entry == nullptr || lutParser == nullptr || param == nullptr || job == nullptr) ? 1010030 : 0;
}

const DclFamilyHooks kR2lHooks{&R2l_GetCreateLutParam, &R2l_AfterCreatelut};

// Answers 1 when the value was stored and 0 when refused, unlike the functions here that answer 0
// for success. XMTP entries are turned away before the cast to ColorCvtLutInfo.
uint32_t R2l_SetPatternDitherUpperValue(DclLutEntry* entry, uint32_t value, int32_t lutOrder) {
  if (entry == nullptr || entry->lut == nullptr || entry->type == kDclLutXmtp || lutOrder < 0 || lutOrder >= 32)
    return 0;
  static_cast<ColorCvtLutInfo*>(entry->lut)->patternDitherUpper[lutOrder] = value;
  return 1;
}

CnvUserColourTable* R2l_CreateRASTEL2LutUserData(const uint8_t* userLut, int32_t clearFlag, const CgrClrMgr* colours,
                                       MgrMemMgr* mem) {
  if (userLut == nullptr) return nullptr;
  DclUserLut rec{};
  if (Dcl_CreateUserLutParser(&rec, userLut) == nullptr || rec.entry_num == 0) return nullptr;
  const uint32_t n = Cgr_GetLutColorNum(colours);
  // The entry buffer below holds 32 values, and the table's inks must match the LUT colours one
  // for one because entries are packed in that order.
  if (n < 1 || n > 32 || rec.ink_num != n) return nullptr;
  // Counted in 32-bit words per entry; any value size other than 1 is packed as 16-bit.
  const uint32_t unit = rec.value_size == 1 ? Dcl_GetLutUnitSizeU32(n) : Dcl_GetLutUnitSize16BU32(n);
  auto* table = static_cast<uint32_t*>(Mgr_AllocMem(mem, 256 * unit * sizeof(uint32_t)));
  auto* user = static_cast<CnvUserColourTable*>(Mgr_AllocMem(mem, sizeof(CnvUserColourTable)));
  if (table == nullptr || user == nullptr) return nullptr;
  *user = {table, n, rec.value_size};
  const uint32_t clear = Cgr_GetLutColorOrder(colours, 10);
  uint32_t mode = 0;
  // Without colour 10 in the LUT order the clear flag has no effect. Otherwise flag 2 removes that
  // colour from each entry, and flags 4 and 5 keep it alone.
  if (clear < n) {
    if (clearFlag == 2) mode = 1;
    if (clearFlag == 4 || clearFlag == 5) mode = 2;
  }
  uint32_t v[32];
  for (uint32_t e = 0; e < 256; ++e) {
    // An unreadable entry ends the filling, yet the table is still returned.
    if (Dcl_GetUserLutData(&rec, e, v) == 0) break;
    if (mode == 1) v[clear] = 0;
    if (mode == 2)
      for (uint32_t k = 0; k < n; ++k)
        if (k != clear) v[k] = 0;
    if (rec.value_size == 1)
      Dcl_RearrangeLut(table + e * unit, v, n);
    else
      Dcl_RearrangeLut16bit(table + e * unit, v, n);
  }
  return user;
}

}  // namespace zr::hte
