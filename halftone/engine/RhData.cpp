/*
 * Turns the colour and halftone data of a job into the tables an RH job uses. Rhm_CreateRHData
 * drives the work: it takes the convert mode from the job info, builds the LUT tables unless the
 * mode is 5 or 6, then the dither and SML data, and gives null at the first step that fails. The
 * LUT step reads the grid table type and additional LUT that Rhl_AfterCreatelut put into the LUT
 * info earlier, so that hook has to run first. Table values are written little-endian on any host;
 * the additional LUT stays in host order.
 */
#include "halftone/engine/RhData.h"

#include <bit>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/XmtpSml.h"
#include "halftone/colorconv/ColorConverter.h"

namespace zr::hte {
namespace {

// Sizes are computed in 64 bits and checked here before the 32-bit allocator sees them. A size of
// zero or one above 32 bits gives null, so callers treat an empty table as a failed allocation.
uint8_t* Bytes(MgrMemMgr* mem, uint64_t n) {
  return n == 0 || n > 0xFFFFFFFFu ? nullptr : static_cast<uint8_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(n)));
}
// Writes byte by byte, so the result does not depend on the host's byte order. Bits above the low
// 16 are dropped without a check.
void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The rebuilt table's entries in output-ink order (8-bit values, or 16-bit
// little-endian): the same copy at every point. An entry is the packed
// entry's unitSize words rearranged, so it is built a word at a time; where
// every output ink is the LUT ink of its own place (the usual order), the
// 8-bit word only swaps its middle bytes and the 16-bit word is the packed
// one.
void ReorderRebuiltEntries(uint8_t* dst, const uint32_t* lut, uint64_t points, uint32_t unitSize,
                           uint32_t entryBytes, uint32_t padded, const uint32_t* from, uint32_t precision) {
  // An 8-bit packed word holds its four values in the order 0, 2, 1, 3 from the low byte up, so
  // places 1 and 2 are found at shifts 16 and 8.
  static constexpr uint32_t kShift8[4] = {0, 16, 8, 24};
  constexpr uint32_t kMaxPadded = 32;
  const uint32_t perWord = precision == 1 ? 4 : 2;
  // The word path needs entries that are exactly unitSize words long and fit the fixed arrays
  // below; anything else takes the slower path.
  if (padded > kMaxPadded || padded != perWord * unitSize || entryBytes != 4 * unitSize) {
    // Not an entry of whole packed words: a value at a time.
    for (uint64_t e = 0; e < points; ++e) {
      const uint32_t* w = lut + e * unitSize;
      for (uint32_t j = 0; j < padded; ++j) {
        // A source place outside the packed entry cannot be read, so the output place falls back
        // to the value at its own position. The word path below uses the same rule.
        const uint32_t k = from[j] < padded ? from[j] : j;
        if (precision == 1)
          dst[e * entryBytes + j] = static_cast<uint8_t>(w[k / 4] >> kShift8[k % 4]);
        else
          Le16(dst + e * entryBytes + 2 * j, (w[k / 2] >> (16 * (k % 2))) & 0xFFFF);
      }
    }
    return;
  }
  // Where each output place's value sits in a packed entry.
  uint32_t word[kMaxPadded], shift[kMaxPadded];
  bool same = true;
  // The mapping is the same for each point, so word and shift are worked out once. With 16-bit
  // values, place 3 taken from LUT place 2 gives word 1, shift 0.
  for (uint32_t j = 0; j < padded; ++j) {
    const uint32_t k = from[j] < padded ? from[j] : j;
    same = same && k == j;
    word[j] = k / perWord;
    shift[j] = precision == 1 ? kShift8[k % 4] : 16 * (k % 2);
  }
  const uint32_t mask = precision == 1 ? 0xFF : 0xFFFF;
  for (uint64_t e = 0; e < points; ++e) {
    const uint32_t* w = lut + e * unitSize;
    uint8_t* out = dst + e * entryBytes;
    for (uint32_t u = 0; u < unitSize; ++u) {
      uint32_t v;
      if (same) {
        // Bytes 0 and 3 stay and the middle two change places: the packed word 0x44223311 becomes
        // 0x44332211, which is stored as the bytes 11 22 33 44, places 0 to 3 in order.
        v = precision == 1 ? (w[u] & 0xFF0000FFu) | ((w[u] >> 8) & 0xFF00u) | ((w[u] << 8) & 0xFF0000u) : w[u];
      } else {
        v = 0;
        for (uint32_t t = 0; t < perWord; ++t) {
          const uint32_t j = u * perWord + t;
          // Value t of the output word lands at bit 8 * t for 8-bit values and at bit 16 * t for
          // 16-bit ones, so the first place is the lowest in memory once the word is stored
          // little-endian.
          v |= ((w[word[j]] >> shift[j]) & mask) << (32 / perWord * t);
        }
      }
      // On a little-endian host a plain copy of the word already gives the wanted byte order;
      // other hosts write the bytes one by one. Both branches leave identical tables.
      if constexpr (std::endian::native == std::endian::little)
        std::memcpy(out + 4 * u, &v, 4);
      else
        Le32(out + 4 * u, v);
    }
  }
}

}  // namespace

uint32_t Rhs_GetAddDotRateFlag() { return 1; }

uint32_t Rhl_GetCreateLutParam(DclLutCreateParam* param, const RscLutParser* lutParser,
                               const RscAdjustmentParser* adjustmentParser, const DclLutJob* job, uint32_t index) {
  return Dcl_FillCreateLutParam(param, lutParser, adjustmentParser, job, index, {1220001, 1220002, 1220003, 0, true});
}

// Finishes a LUT entry after its creation: sets the grid table type from the job and attaches a
// private copy of the additional LUT for this index, converted to the job's ink element size and
// scaled by duty. Entries of type kDclLutXmtp are left alone and count as success.
uint32_t Rhl_AfterCreatelut(DclLutEntry* entry, const RscLutParser* lutParser, const DclLutCreateParam* param,
                            const DclLutJob* job, uint32_t index) {
  if (entry == nullptr || lutParser == nullptr || param == nullptr || job == nullptr || job->jobSetting == nullptr ||
      job->dutyHolder == nullptr)
    return 1220030;
  if (entry->type == kDclLutXmtp) return 0;
  auto* info = static_cast<ColorCvtLutInfo*>(entry->lut);
  if (info == nullptr) return 1220031;
  if (job->dutyHolder->additionalLuts == nullptr) return 1220032;
  // Set before the additional LUT is looked at, because Rhl_CreateRHLutData needs it even when
  // there is none: it decides whether the grid table has 256 entries or one per rebuild point.
  info->gridTableType = static_cast<uint32_t>(job->jobSetting->GridTableType);
  const DcmAdditionalLut& add = job->dutyHolder->additionalLuts[index];
  // Having no additional LUT is a normal case, not an error, and leaves info->additionalLut as it
  // was.
  if (add.byteSize < 1 || add.data == nullptr) return 0;
  // The additional LUT must have the element size of the LUT resource it belongs to. The job's own
  // element size P may still differ and is handled below.
  if (add.elementSize != Rsc_GetLutRscInkElement(lutParser)) return 1220032;
  if (Cgr_GetLutColorNum(job->colourManager) < 1) return 1220033;
  auto* d = static_cast<RhAdditionalLut*>(Mgr_AllocMem(job->memoryManager, sizeof(RhAdditionalLut)));
  if (d == nullptr) return 1220034;
  const auto P = static_cast<uint32_t>(job->jobSetting->InkElement);
  uint32_t values = 0;
  if (add.elementSize != P) {
    // The one conversion supported is from 8-bit values to a wider element; narrowing is refused.
    if (add.elementSize != 1) return 1220038;
    values = add.byteSize;
    auto* wide = reinterpret_cast<uint16_t*>(Bytes(job->memoryManager, uint64_t{values} * 2));
    if (wide == nullptr) return 1220037;
    // The 8-bit value becomes the high byte, so 255 turns into 65280 rather than 65535. The 16-bit
    // cap used for duty scaling below matches this top value.
    for (uint32_t i = 0; i < values; ++i) wide[i] = static_cast<uint16_t>(static_cast<const uint8_t*>(add.data)[i] << 8);
    d->data = wide;
  } else if (P == 1) {
    values = add.byteSize;
    uint8_t* copy = Bytes(job->memoryManager, values);
    if (copy == nullptr) return 1220035;
    std::memcpy(copy, add.data, values);
    d->data = copy;
  } else {
    // Two bytes make one value here, so an odd byte count cannot be a whole table.
    if ((add.byteSize & 1) != 0) return 1220036;
    values = add.byteSize / 2;
    uint8_t* copy = Bytes(job->memoryManager, add.byteSize);
    if (copy == nullptr) return 1220035;
    std::memcpy(copy, add.data, add.byteSize);
    d->data = copy;
  }
  // The size is that of the converted copy: 100 input bytes widened for P = 2 give 200.
  d->byteSize = P * values;
  d->elementSize = P;
  // The duty factor of area 0's block scales every value.
  const uint32_t f = Dcm_GetDutyFactorValue(job->dutyHolder->dutyBlocks);
  // A factor of one or an absent factor leaves the copied values untouched, and then the cap is
  // not applied either.
  if (f != kDutyOne && f != kAbsent) {
    const uint64_t cap = P == 1 ? 255 : 65280;
    for (uint32_t i = 0; i < values; ++i) {
      uint64_t v = P == 1 ? static_cast<uint8_t*>(d->data)[i] : static_cast<uint16_t*>(d->data)[i];
      // The factor is fixed point with 10 fraction bits, and 512 rounds to nearest. For value 200,
      // a factor of 1536 gives 300, cut to 255 in 8 bits; the 64-bit product cannot overflow.
      v = (v * f + 512) >> 10;
      if (v > cap) v = cap;
      if (P == 1)
        static_cast<uint8_t*>(d->data)[i] = static_cast<uint8_t>(v);
      else
        static_cast<uint16_t*>(d->data)[i] = static_cast<uint16_t>(v);
    }
  }
  // Attached last, so a failure above never leaves a partly filled table in the LUT info.
  info->additionalLut = d;
  return 0;
}

// The pair is given out as one object: the first function fills the creation parameters, the
// second completes the created entry.
const DclFamilyHooks kRhlHooks{&Rhl_GetCreateLutParam, &Rhl_AfterCreatelut};

// Gives the first dot that is used at any level: 1, 2 or 3, or 0 when all rates are zero. One dot
// per level always counts as 1; a missing rate table or a dot count other than 1 and 3 gives
// kAbsent, which the caller takes as an error.
uint32_t Rhs_GetDotSetType(const SmlColorData* rec) {
  if (rec == nullptr || rec->rate == nullptr) return kAbsent;
  if (rec->dotNum == 1) return 1;
  if (rec->dotNum != 3) return kAbsent;
  const bool cumulative = rec->flags != nullptr && rec->flags->addDotRate == 1;
  uint64_t s = 0, m = 0, l = 0;
  for (uint32_t i = 0; i < rec->gradNum; ++i) {
    const uint32_t* r = rec->rate + uint64_t{i} * 3;
    // With added rates each dot's value includes the dots after it, so the next one is subtracted
    // to get its own share. The level 300, 300, 100 splits into 0, 200, 100 and makes the answer 2
    // if the other levels add nothing to the first dot.
    s += cumulative ? r[0] - r[1] : r[0];
    m += cumulative ? r[1] - r[2] : r[1];
    l += r[2];
  }
  if (s != 0) return 1;
  if (m != 0) return 2;
  return l != 0 ? 3 : 0;
}

// Sizes and ink order are settled once from area 0 and the colour manager, then each area gets its
// own buffers. The type of area 0 also decides whether the whole job goes to the XMTP variant
// instead.
template <class B>
uint32_t Rhl_CreateRHLutData(RhLutData* out, const DcmController* data, const _QVS_CPR_HALFTONE_INFO* halftone,
                             const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (halftone == nullptr || colours == nullptr || job == nullptr) return 1220010;
  if (out == nullptr || data == nullptr || data->lut == nullptr || data->lut[0] == nullptr ||
      data->lut[0]->lut == nullptr)
    return 1220011;
  if (data->lut[0]->type == kDclLutXmtp) return Rhl_CreateRHXmtpLutData(out, data, job, colours, mem);
  const auto* first = static_cast<const ColorCvtLutInfo*>(data->lut[0]->lut);
  const uint32_t n = Cgr_GetOutputColorNum(colours), P = first->precision;
  if (n < 1 || n > 32) return 1220011;
  // A dimension of 4 means grid to the fourth power; any other value is treated as three input
  // channels. The 64-bit start keeps the product from wrapping early.
  const uint64_t rebPoints = first->dimension == 4 ? uint64_t{first->gridCount} * first->gridCount * first->gridCount * first->gridCount
                                                   : uint64_t{first->gridCount} * first->gridCount * first->gridCount;
  const uint64_t srcG = first->sourceGridCount;
  const uint64_t srcPoints = first->dimension == 4 ? srcG * srcG * srcG * srcG : srcG * srcG * srcG;
  out->dimension = static_cast<uint8_t>(first->dimension);
  out->outputCount = static_cast<uint8_t>(n);
  out->sourceGrid = static_cast<uint16_t>(first->sourceGridCount);
  out->rebuildGrid = static_cast<uint16_t>(first->gridCount);
  out->precision = P;
  out->rebuiltEntryBytes = 4 * first->unitSize;
  // Point counts are multiplied by the precision, byte counts are not multiplied again. A 17-point
  // grid in three dimensions with precision 2 and unit size 2 has 4913 points, giving
  // rebuiltPoints 9826 and 4913 * 8 = 39304 bytes.
  out->rebuiltPoints = static_cast<uint32_t>(rebPoints * P);
  out->rebuiltBytes = static_cast<uint32_t>(rebPoints * out->rebuiltEntryBytes);
  out->sourceEntryBytes = first->paddedInkCount * P;
  out->sourcePoints = static_cast<uint32_t>(srcPoints * P);
  out->sourceBytes = static_cast<uint32_t>(srcPoints * out->sourceEntryBytes);
  uint32_t from[32];
  const uint32_t padded = P == 1 ? 4 * first->unitSize : 2 * first->unitSize;
  for (uint32_t j = 0; j < 32; ++j) {
    const uint32_t code = j < n ? Cgr_GetOutputColorCode(colours, static_cast<int32_t>(j)) : kAbsent;
    out->codes[j] = static_cast<uint8_t>(code);
    // from[j] is the place in the LUT entry that feeds output place j. Unused places, and colours
    // the LUT does not know, map to themselves.
    const uint32_t o = j < n ? Cgr_GetLutColorOrder(colours, code) : j;
    from[j] = o == kAbsent ? j : o;
  }
  for (uint32_t a = 0; a < data->count && a < static_cast<uint32_t>(kMaxDitherAreas); ++a) {
    const auto* info = data->lut[a] != nullptr ? static_cast<const ColorCvtLutInfo*>(data->lut[a]->lut) : nullptr;
    // The sizes in out describe all areas at once, so an area whose unit size or grid count
    // differs from area 0 cannot be stored and is refused.
    if (info == nullptr || info->lut == nullptr || info->unitSize != first->unitSize || info->gridCount != first->gridCount)
      return 1220012;
    RhLutArea& area = out->area[a];
    area.rebuilt = Bytes(mem, out->rebuiltBytes);
    if (area.rebuilt == nullptr) return 1220012;
    ReorderRebuiltEntries(area.rebuilt, info->lut, rebPoints, info->unitSize, out->rebuiltEntryBytes, padded, from, P);
    area.source = Bytes(mem, out->sourceBytes);
    if (area.source == nullptr || info->paddedSource == nullptr) return 1220013;
    // The source table gets the same ink reordering as the rebuilt one, but its values lie singly
    // and in plain order, so no word unpacking is needed.
    for (uint64_t e = 0; e < srcPoints; ++e) {
      for (uint32_t j = 0; j < info->paddedInkCount; ++j) {
        const uint32_t k = from[j] < info->paddedInkCount ? from[j] : j;
        if (P == 1)
          area.source[e * out->sourceEntryBytes + j] =
              static_cast<const uint8_t*>(info->paddedSource)[e * info->paddedInkCount + k];
        else
          Le16(area.source + e * out->sourceEntryBytes + 2 * j,
               static_cast<const uint16_t*>(info->paddedSource)[e * info->paddedInkCount + k]);
      }
    }
    // Gray table: per rebuild point the gray-axis values, laid out as a
    // rebuilt entry.
    if (info->grayOutput != nullptr) {
      area.grayBytes = info->gridCount * out->rebuiltEntryBytes;
      area.gray = Bytes(mem, area.grayBytes);
      if (area.gray == nullptr) return 1220014;
      for (uint32_t i = 0; i < info->gridCount; ++i)
        for (uint32_t j = 0; j < padded; ++j) {
          // Gray values are stored one by one, without the swapped middle bytes of the packed LUT
          // words, so the place is used directly as an index.
          const uint32_t k = from[j] < padded ? from[j] : j;
          uint8_t* at = area.gray + uint64_t{i} * out->rebuiltEntryBytes;
          if (P == 1)
            at[j] = static_cast<const uint8_t*>(info->grayOutput)[uint64_t{i} * info->unitSize * 4 + k];
          else
            Le16(at + 2 * j, static_cast<const uint16_t*>(info->grayOutput)[uint64_t{i} * info->unitSize * 2 + k]);
        }
    }
    // Grid table: per input level (grid table type set) or per rebuild point.
    const uint32_t entries = info->gridTableType != 0 ? 256 : info->gridCount;
    // Each entry takes four bytes in either precision, though the 8-bit and 16-bit layouts differ.
    area.gridBytes = 4 * entries;
    area.grid = Bytes(mem, area.gridBytes);
    if (area.grid == nullptr) return 1220015;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t* idx = info->sourceGridIndex;
      if (P == 1) {
        const uint32_t v = idx[info->gridTableType != 0 ? i : info->rebuildGridPos[i]];
        // The low 7 bits go alone into byte 0 and the rest follows from byte 1 on. An index of
        // 1000 is 7 * 128 + 104 and is stored as 104, 7, 0, 0.
        const uint8_t b[4] = {static_cast<uint8_t>(v & 127), static_cast<uint8_t>(v >> 7),
                              static_cast<uint8_t>(v >> 15), static_cast<uint8_t>(v >> 23)};
        std::memcpy(area.grid + 4 * i, b, 4);
      } else {
        uint32_t v;
        if (info->gridTableType != 0) {
          v = idx[i];
        } else {
          const uint32_t p = info->rebuildGridPos[i];
          // A 16-bit position has the level in its high byte and a fraction in its low byte.
          // Position 384 is halfway between levels 1 and 2, so index values 100 and 140 give 120.
          // From 65280 on there is no next level and the last value is taken. The difference is
          // unsigned, so the index must not fall between neighbouring levels.
          v = p >= 65280 ? idx[255]
                         : idx[p >> 8] + static_cast<uint32_t>((uint64_t{idx[(p >> 8) + 1] - idx[p >> 8]} * (p & 255)) >> 8);
        }
        Le32(area.grid + 4 * i, v);
      }
    }
    // The encode and decode tables exist for 8-bit precision alone. Encode has 257 entries, one
    // more than decode, hence 514 bytes against 512.
    if (P == 1) {
      area.encode = Bytes(mem, 514);
      area.decode = Bytes(mem, 512);
      if (area.encode == nullptr) return 1220016;
      if (area.decode == nullptr) return 1220017;
      for (uint32_t i = 0; i < 257; ++i) Le16(area.encode + 2 * i, info->encodeTable[i]);
      for (uint32_t i = 0; i < 256; ++i) Le16(area.decode + 2 * i, info->decodeTable[i]);
    }
    area.pre = Bytes(mem, 1024);
    if (area.pre == nullptr) return 1220018;
    for (uint32_t i = 0; i < 256; ++i) Le32(area.pre + 4 * i, info->gridTable[i]);
    // The pointer is shared, not copied, so the table attached by Rhl_AfterCreatelut must stay
    // alive as long as this data is in use.
    area.additional = static_cast<const RhAdditionalLut*>(info->additionalLut);
  }
  return 0;
}

// Works on one slot per kind, area and halftone colour: prepares a copy of each colour's rates,
// folds equal copies into shared records, writes the records, then derives the dot set type and
// the index tables per output colour. The return code tells which stage failed.
template <class B>
uint32_t Rhs_CreateRHSmlData(RhSmlData* out, const DcmController* data, uint32_t kinds,
                             const _QVS_CPR_HALFTONE_INFO* halftone, const CgrClrMgr* colours, MgrMemMgr* mem,
                             const _QVS_CPR_JOB_SETTING* job, uint32_t convertMode) {
  const uint32_t real = Cgr_GetRealOutputColorNum(colours), n = Cgr_GetOutputColorNum(colours);
  if (real < 1 || real > 32) return 1230001;
  if (n < 1 || n > 32) return 1230002;
  if (out == nullptr || data == nullptr || halftone == nullptr || kinds < 1 || kinds > 2) return 1230003;
  const uint32_t hc = Cgr_GetHalftoneColorNum(colours);
  const uint32_t areas = data->count;
  if (hc < 1 || hc > 32 || areas < 1 || areas > static_cast<uint32_t>(kMaxDitherAreas)) return 1230003;
  // Monochrome-photo rates answer the luminance unless the printer takes the
  // LUT apart (extra-table flag) or the inks come directly.
  const bool xmtp = CPR_IsIntentXMTP(halftone->intent_type) != 0;
  const bool extra = job != nullptr && job->Setting11 == 1;
  const bool merge = xmtp && convertMode != 6 && !extra;
  const uint64_t slots = uint64_t{kinds} * areas * hc;
  auto* copies = static_cast<SmlColorData*>(Mgr_AllocMem(mem, static_cast<uint32_t>(slots * sizeof(SmlColorData))));
  auto* number = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(slots * sizeof(uint32_t))));
  out->records = static_cast<RhSmlRecord*>(Mgr_AllocMem(mem, static_cast<uint32_t>(slots * sizeof(RhSmlRecord))));
  if (copies == nullptr || number == nullptr || out->records == nullptr) return 1230005;
  for (uint32_t k = 0; k < kinds; ++k)
    for (uint32_t a = 0; a < areas; ++a)
      for (uint32_t h = 0; h < hc; ++h) {
        const DcsSmlEntry* e = data->sml[k] != nullptr ? data->sml[k][a] : nullptr;
        if (e == nullptr || e->sml == nullptr) return 1230006;
        const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
        const uint32_t o = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(h));
        // Slots run with the colour fastest, then area, then kind. With 2 kinds, 3 areas and 4
        // colours, the last slot is (1 * 3 + 2) * 4 + 3 = 23. The s % hc further down relies on
        // this order.
        SmlColorData& c = copies[(k * areas + a) * hc + h];
        if (o >= 32 || Dcs_CopySmlDataEveryColor(&c, e->sml, o, mem) != 0) return 1230006;
        // Each step works on what the previous one left in the copy, so the order matters: direct
        // calibration, luminance merge, adding of dot rates, then the split.
        if (c.flags != nullptr && c.flags->directCalib == 1 && Dcs_GetSmlTable(c.rate, e->crct, e->sml, code, colours) != 0)
          return 1230006;
        if (merge && Dcs_MergeXmtpIntoCopy(&c, e, static_cast<const XMTPLutInfo*>(Dcm_GetLutXMTPData(data, a)), code, o,
                                           colours) != 0)
          return 1230006;
        if (c.flags != nullptr && c.flags->addDotRate == 1 && Dcs_AddRateSmlDataEveryColor(&c) != 0) return 1230006;
        const uint32_t upper = Cgr_IsV6UpperColor(colours, code);
        // Colours answering 0 or 1 are split, with the answer passed on; a larger value leaves the
        // copy whole.
        if (upper <= 1 && Dcs_SplitSmlDataEveryColor(&c, upper) != 0) return 1230006;
      }
  // Distinct records, first seen first.
  uint32_t count = 0;
  uint64_t firstOf[kRhSmlRecords];
  for (uint64_t s = 0; s < slots; ++s) {
    const SmlColorData& c = copies[s];
    uint32_t found = count;
    for (uint32_t q = 0; q < count && found == count; ++q) {
      const SmlColorData& d = copies[firstOf[q]];
      // Slots are equal when level count, dot count, weights and rates match. Gammas and flags are
      // not compared, so a shared record carries those of its first slot. Slots holding A, B, A
      // give two records and the numbers 0, 1, 0.
      if (d.gradNum == c.gradNum && d.dotNum == c.dotNum &&
          std::memcmp(d.dotWeight, c.dotWeight, sizeof(d.dotWeight)) == 0 &&
          std::memcmp(d.rate, c.rate, uint64_t{c.gradNum} * c.dotNum * sizeof(uint32_t)) == 0)
        found = q;
    }
    if (found == count) firstOf[count++] = s;
    number[s] = found;
  }
  if (count == 0) return 1230007;
  out->recordCount = count;
  for (uint32_t q = 0; q < count; ++q) {
    const SmlColorData& c = copies[firstOf[q]];
    RhSmlRecord& r = out->records[q];
    r.levels = c.gradNum;
    r.valuesPerLevel = c.flags != nullptr ? c.flags->outdot : 1;
    r.layout = c.flags != nullptr ? c.flags->orderType : 0;
    const uint32_t g[4] = {c.doubleGamma0, c.doubleGamma255, c.readDoubleGamma0, c.readDoubleGamma255};
    std::memcpy(r.gammas, g, sizeof(g));
    r.dotSetType = Rhs_GetDotSetType(&c);
    if (r.dotSetType == kAbsent) return 1230009;
    if (r.valuesPerLevel != 1 && r.valuesPerLevel != 3) return 1230008;
    // Two bytes per value: 256 levels with three values each need 1536 bytes.
    r.rateBytes = r.valuesPerLevel * r.levels * 2;
    r.rates = Bytes(mem, r.rateBytes);
    if (r.rates == nullptr || (r.valuesPerLevel == 3 && r.layout > 1)) return 1230008;
    for (uint32_t i = 0; i < r.levels; ++i) {
      if (r.valuesPerLevel == 1) {
        Le16(r.rates + 2 * i, c.rate[i]);
        continue;
      }
      for (uint32_t d = 0; d < 3; ++d) {
        // A record that wants three values from a single-dot table repeats the one rate for each
        // dot.
        const uint32_t v = c.dotNum == 1 ? c.rate[i] : c.rate[uint64_t{i} * c.dotNum + d];
        // Layout 1 keeps the three dots of a level together, layout 0 stores one dot's levels
        // after another. For 256 levels, dot 1 of level 2 sits at place 7 or at place 258.
        const uint32_t at = r.layout == 1 ? 3 * i + d : d * r.levels + i;
        Le16(r.rates + 2 * at, v);
      }
    }
  }
  const bool hybrid = halftone->ht_type == 5 || halftone->ht_type == 6;
  // For halftone types 5 and 6 the value starts at the highest dot set and is lowered to the
  // smallest found among the colour's slots, so sets 3 and 1 give 1. An output colour without a
  // slot keeps 3; other halftone types keep 0.
  for (uint32_t o = 0; o < 32; ++o) out->colourType[o] = hybrid ? 3 : 0;
  if (hybrid)
    for (uint64_t s = 0; s < slots; ++s) {
      const uint32_t o = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(s % hc));
      if (o < 32 && out->records[number[s]].dotSetType < out->colourType[o]) out->colourType[o] = out->records[number[s]].dotSetType;
    }
  // Index tables: 256 u16 per output colour.
  for (uint32_t k = 0; k < kinds; ++k)
    for (uint32_t a = 0; a < areas; ++a) {
      const DcsSmlEntry* e = data->sml[k][a];
      // Each output colour takes 512 bytes and the count is rounded up to an even number: 5
      // colours get 3072 bytes, room for 6.
      uint8_t* t = Bytes(mem, uint64_t{(n + 1) / 2} * 1024);
      if (t == nullptr) return 1230010;
      for (uint32_t o = 0; o < n; ++o) {
        const SmlColorData& c = e->sml->color[o];
        if (c.gradNum != 256) return 1230010;
        uint32_t idx[256];
        // With direct calibration the table was already applied to the rates above, so the index
        // must pass levels through unchanged or it would count twice. XMTP intents without the
        // extra-table flag pass through as well.
        const bool identity = (c.flags != nullptr && c.flags->directCalib == 1) || (xmtp && !extra);
        if (identity) {
          for (uint32_t v = 0; v < 256; ++v) idx[v] = v << 8;
        } else if (Dcs_GetSmlIndexTable(idx, e->sml, e->crct, Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o)),
                                        colours) != 0) {
          return 1230010;
        }
        // Indices carry 8 fraction bits, of which 4 are kept with rounding: the pass-through entry
        // for level 255 is 65280 and is stored as 4080.
        for (uint32_t v = 0; v < 256; ++v) Le16(t + o * 512 + 2 * v, (idx[v] + 8) >> 4);
      }
      out->index[k][a] = t;
    }
  // Just the scratch arrays go back; the records and index tables stay with out. A failed release
  // fails the whole step although the data is complete.
  if (Mgr_FreeMem(mem, copies) != 0) return 1230011;
  if (Mgr_FreeMem(mem, number) != 0) return 1230012;
  return 0;
}

template <class B>
RhData* Rhm_CreateRHData(const DcmController* data, HtController* htc, const _QVS_CPR_HALFTONE_INFO* halftone,
                         const _QVS_CPR_JOB_SETTING* job, const CgrClrMgr* colours, MgrMemMgr* mem) {
  auto* rh = static_cast<RhData*>(Mgr_AllocMem(mem, sizeof(RhData)));
  const HtcJobInfo* info = Htc_GetJobInfo(htc);
  if (rh == nullptr || info == nullptr || data == nullptr) return nullptr;
  // Has to be known before the other steps: it decides whether LUT data is built and is passed on
  // to the SML step, where mode 6 turns off the luminance merge.
  rh->convertMode = info->colorConvertMode;
  if (rh->convertMode == kAbsent) return nullptr;
  if (rh->convertMode != 5 && rh->convertMode != 6) {
    rh->lut = static_cast<RhLutData*>(Mgr_AllocMem(mem, sizeof(RhLutData)));
    if (rh->lut == nullptr) return nullptr;
    if (const uint32_t rc = Rhl_CreateRHLutData<B>(rh->lut, data, halftone, job, colours, mem); rc != 0) {
      // The LUT step's code is stored here because the caller sees nothing but null. Codes
      // returned by the dither and SML steps are not stored by this function.
      ErrorInfo<B>::Set(rc);
      return nullptr;
    }
  }
  rh->dither = static_cast<RhDthData*>(Mgr_AllocMem(mem, sizeof(RhDthData)));
  if (rh->dither == nullptr ||
      Rhd_CreateRHDthData<B>(rh->dither, data->dth, static_cast<int32_t>(data->count), colours, mem) != 0)
    return nullptr;
  rh->sml = static_cast<RhSmlData*>(Mgr_AllocMem(mem, sizeof(RhSmlData)));
  // A second kind counts as present when its table exists and has an entry for area 0; the SML
  // step then requires an entry for each area.
  const uint32_t kinds = (data->sml[1] != nullptr && data->sml[1][0] != nullptr) ? 2 : 1;
  if (rh->sml == nullptr ||
      Rhs_CreateRHSmlData<B>(rh->sml, data, kinds, halftone, colours, mem, job, rh->convertMode) != 0)
    return nullptr;
  // Colour conversion alone serves RH jobs: the converter reads the LUTs.
  if (info->needLut == 1 && Htc_SetColorCvtData(htc, data) != 0) return nullptr;
  return rh;
}

// The template bodies live in this source file, so a build type can be linked only if it is
// instantiated here; another one needs its own three lines.
template uint32_t Rhl_CreateRHLutData<CprBuild>(RhLutData*, const DcmController*, const _QVS_CPR_HALFTONE_INFO*,
                                                const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);
template uint32_t Rhs_CreateRHSmlData<CprBuild>(RhSmlData*, const DcmController*, uint32_t,
                                                const _QVS_CPR_HALFTONE_INFO*, const CgrClrMgr*, MgrMemMgr*,
                                                const _QVS_CPR_JOB_SETTING*, uint32_t);
template RhData* Rhm_CreateRHData<CprBuild>(const DcmController*, HtController*, const _QVS_CPR_HALFTONE_INFO*,
                                            const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);

}  // namespace zr::hte
