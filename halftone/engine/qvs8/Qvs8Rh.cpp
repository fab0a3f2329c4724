/*
 * Turns the dither, SML and colour LUT data of a job into the little-endian byte tables that
 * QVSBuildRHData gathers into its RH record. Table writers run twice: with a null destination they
 * only report the size, then they fill a buffer of that size, so both runs must return the same
 * number, and 0 ends the build. Dithers and SML records are first reduced to distinct entries with
 * index tables, and only the distinct ones are written; SML records must be created before they
 * are numbered. The one state shared between calls is the ErrorInfo detail.
 */
#include "halftone/engine/qvs8/Qvs8Rh.h"

#include <cstring>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/qvs8/Qvs8Runtime.h"
#include "halftone/engine/qvs8/Qvs8Ubec.h"

namespace zr::hte {

namespace {

// Some refusals below return a plain 1 instead, for bad arguments, and leave the detail as it was.
uint32_t Fail(uint32_t detail) {
  ErrorInfo<Q8Build>::Set(detail);
  return 1;
}

// The same for writers whose result is a size: 0.
uint32_t Refuse(uint32_t detail) {
  ErrorInfo<Q8Build>::Set(detail);
  return 0;
}

// `at` counts 16-bit entries, not bytes, and bits above the low 16 are dropped. Entry 3 with value
// 0x1234 puts 0x34 in byte 6 and 0x12 in byte 7, whatever the host's byte order.
void Put16(uint8_t* dst, uint32_t at, uint32_t v) {
  dst[2 * at] = static_cast<uint8_t>(v);
  dst[2 * at + 1] = static_cast<uint8_t>(v >> 8);
}

bool OneOf(uint32_t v, std::initializer_list<uint32_t> list) {
  for (uint32_t x : list) {
    if (x == v) return true;
  }
  return false;
}

}  // namespace

// Two numberings meet here: the offsets are stored by output order, the result by halftone index
// h. An order outside the colour range is refused before it can index `off`.
uint32_t QVSGetRHDitherOffset(uint16_t* dst, const QvsDthOffData* off, const int32_t* outOrder, int32_t h) {
  if (dst == nullptr || off == nullptr || outOrder == nullptr || h < 0 || h >= kQvsColors) return 1;
  const int32_t order = outOrder[h];
  if (order < 0 || order >= kQvsColors) return 1;
  if (off->off[order][1] != 0) return Fail(kQvsRhVerticalOffset);
  dst[h] = static_cast<uint16_t>(off->off[order][0]);
  return 0;
}

uint32_t QVSCheckDitherInfo(const QvsDthData* a, const QvsDthData* b) {
  if (a == nullptr || b == nullptr) return 1;
  // Equal shapes come first so that one entry count, taken from a, is valid for both.
  if (a->size_h != b->size_h || a->size_v != b->size_v || a->shift_h != b->shift_h || a->shift_v != b->shift_v ||
      a->stored_width != b->stored_width || a->bytes != b->bytes) {
    return 1;
  }
  // Compares whole stored rows, while QVSGetDitherMaskData writes just size_h entries of each row.
  const uint32_t n = a->stored_width * static_cast<uint32_t>(a->size_v);
  for (uint32_t i = 0; i < n; ++i) {
    if (QVSDthEntry(a, i) != QVSDthEntry(b, i)) return 1;
  }
  return 0;
}

// Each colour's dither is looked up among those already listed and appended when none matches.
// Colour 2 of the second intent lands at index[18]. The list holds pointers into the dither data,
// not copies, so that data must outlive the list.
uint32_t QVSGetDitherInfo(const QvsDthData* list[kQvsRhDithers], uint8_t* count, uint8_t* index,
                          const int32_t* outOrder, const QvsDthList* const* lists, int32_t intents,
                          int32_t htColours) {
  if (list == nullptr || count == nullptr || index == nullptr || outOrder == nullptr || lists == nullptr ||
      intents < 1 || intents > 2 || htColours < 1 || htColours > kQvsColors) {
    return 1;
  }
  *count = 0;
  for (int32_t i = 0; i < intents; ++i) {
    for (int32_t h = 0; h < htColours; ++h) {
      const QvsDthData* d = QVSGetRASTEL2DthDataSingleInfo(lists[i], outOrder[h]);
      if (d == nullptr) return 1;
      uint8_t at = 0;
      while (at < *count && QVSCheckDitherInfo(list[at], d) != 0) ++at;
      if (at == *count) {
        // Tested only after the search has failed, so any number of colours may share the four
        // places; just a fifth distinct dither is refused.
        if (*count == kQvsRhDithers) return Fail(kQvsRhDitherCount);
        list[(*count)++] = d;
      }
      index[16 * i + h] = at;
    }
  }
  return 0;
}

uint32_t QVSGetDitherPram(uint16_t widths[kQvsRhDithers], uint16_t heights[kQvsRhDithers],
                          uint16_t shifts[kQvsRhDithers], const QvsDthData* const* list, int32_t count) {
  if (widths == nullptr || heights == nullptr || shifts == nullptr || list == nullptr || count < 1 ||
      count > kQvsRhDithers || list[0] == nullptr) {
    return 0;
  }
  // The first dither sets the shape that the others must share, which is why a single mask size
  // can be returned for the whole list.
  const QvsDthData& f = *list[0];
  if (!OneOf(static_cast<uint32_t>(f.size_h), {16, 32, 128, 256, 512, 1024})) return Refuse(kQvsRhDitherWidth);
  if (f.size_v < 1 || f.size_v > 1024) return Refuse(kQvsRhDitherHeight);
  if (f.shift_v != 0) return Refuse(kQvsRhDitherShiftV);
  // Places past `count` stay 0. A refusal in the loop below leaves the earlier places filled, so
  // the arrays count only when the result is not 0.
  for (int i = 0; i < kQvsRhDithers; ++i) widths[i] = heights[i] = shifts[i] = 0;
  for (int32_t i = 0; i < count; ++i) {
    const QvsDthData* d = list[i];
    if (d == nullptr || d->size_h != f.size_h || d->size_v != f.size_v || d->shift_h != f.shift_h ||
        d->shift_v != 0) {
      return Refuse(kQvsRhDitherShape);
    }
    widths[i] = static_cast<uint16_t>(d->size_h);
    heights[i] = static_cast<uint16_t>(d->size_v);
    shifts[i] = static_cast<uint16_t>(d->shift_h);
  }
  // Two bytes a threshold: a 256 x 256 dither gives 131072.
  return 2u * static_cast<uint32_t>(f.size_h) * static_cast<uint32_t>(f.size_v);
}

uint32_t QVSGetDitherMaskData(uint8_t* dst, const QvsDthData* d) {
  if (d == nullptr || d->thresh == nullptr) return 0;
  const uint32_t w = static_cast<uint32_t>(d->size_h), h = static_cast<uint32_t>(d->size_v);
  for (uint32_t y = 0; dst != nullptr && y < h; ++y) {
    // Source rows are stored_width entries apart, but the mask is packed at size_h entries a row,
    // so the two indices drift apart from the second row on.
    for (uint32_t x = 0; x < w; ++x) Put16(dst, y * w + x, QVSDthEntry(d, y * d->stored_width + x));
  }
  return 2 * w * h;
}

uint32_t QVSCheckSMLDotRate(const QvsSmlColor* a, const QvsSmlColor* b) {
  if (a == nullptr || b == nullptr || a->rate == nullptr || b->rate == nullptr) return 1;
  if (a->dot_num != b->dot_num || a->grad_num != b->grad_num) return 1;
  for (uint32_t k = 0; k < a->dot_num; ++k) {
    if (a->weight[k] != b->weight[k]) return 1;
  }
  return std::memcmp(a->rate, b->rate, a->grad_num * a->dot_num * 4) == 0 ? 0 : 1;
}

// `list` receives pointers into `records`, which must stay alive until the dot-rate blocks are
// written. Records are compared after accumulation and splitting, so colours share a slot when
// their final rates agree.
uint32_t SetSmlNoTbl(uint8_t* slot, uint8_t* count, const QvsSmlColor* list[kQvsRhColors],
                     const QvsSmlData* const* records, int32_t htColours, int32_t intents) {
  if (slot == nullptr || count == nullptr || list == nullptr || records == nullptr || intents < 1 || intents > 2 ||
      htColours < 1 || htColours > kQvsRhColors) {
    return 1;
  }
  *count = 0;
  for (int32_t i = 0; i < intents; ++i) {
    if (records[i] == nullptr) return 1;
    for (int32_t h = 0; h < htColours; ++h) {
      const QvsSmlColor* s = &records[i]->color[h];
      uint8_t at = 0;
      while (at < *count && QVSCheckSMLDotRate(list[at], s) != 0) ++at;
      if (at == *count) {
        if (*count == kQvsRhColors) return Fail(kQvsRhSmlCount);
        list[(*count)++] = s;
      }
      slot[kQvsRhColors * i + h] = at;
    }
  }
  // QVSBuildRHData reads both rows when it works out the dot use, whatever the intent count, so
  // the second row needs valid slots too.
  if (intents == 1) std::memcpy(slot + kQvsRhColors, slot, kQvsRhColors);
  return 0;
}

// Takes records of one or three dot kinds; any other number gives 0, which fails the table. `use`
// is also set in the sizing run, with the same value.
uint32_t WriteDotRateSOC15M(uint8_t* dst, const QvsSmlColor* s, uint8_t* use) {
  if (s == nullptr || s->rate == nullptr || (s->dot_num != 1 && s->dot_num != 3)) return 0;
  uint64_t small = 0, medium = 0, large = 0;
  for (uint32_t g = 0; g < s->grad_num; ++g) {
    const uint32_t* r = s->rate + g * s->dot_num;
    const uint32_t r0 = r[0], r1 = s->dot_num == 3 ? r[1] : r0, r2 = s->dot_num == 3 ? r[2] : r0;
    if (dst != nullptr) {
      Put16(dst, 3 * g, r0);
      Put16(dst, 3 * g + 1, r1);
      Put16(dst, 3 * g + 2, r2);
    }
    if (s->dot_num == 3) {
      // With cumulative rates the difference of neighbours is one kind's own share: 900, 600, 200
      // means 300 small, 400 medium and 200 large. The subtraction is unsigned, so it relies on r0
      // >= r1 >= r2.
      small += r0 - r1;
      medium += r1 - r2;
      large += r2;
    }
  }
  // Names the smallest dot that occurs in any gradation. The codes rise with dot size, so
  // QVSBuildRHData can merge the slots of a colour by keeping the lowest code.
  if (use != nullptr) {
    if (s->dot_num == 1 || (small == 0 && medium == 0 && large == 0)) {
      *use = kQvsDotUseNone;
    } else if (small != 0) {
      *use = kQvsDotUseSmall;
    } else if (medium != 0) {
      *use = kQvsDotUseMedium;
    } else {
      *use = kQvsDotUseLarge;
    }
  }
  return 6 * s->grad_num;
}

namespace {

// One colour's SML record (code `code`, output order `order`) from a
// manager: copied, merged with an XMTP LUT when one is given, cumulative for
// 3 or 5 dot kinds and split by the upper-colour flag. 0 or 1.
uint32_t MakeSmlRecord(QvsSmlColor* c, const QvsSmlDataMgr* mgr, uint32_t code, uint32_t order,
                       const CgrClrMgr* colours, MgrMemMgr* mem, bool merge, const XMTPLutInfo* xmtp) {
  const QvsSmlColor& src = mgr->sml->color[order];
  *c = src;
  // The struct copy still points at the manager's rates. A block of its own is needed because both
  // intents may read the same manager, and accumulating in place would then sum the same rates
  // twice.
  c->rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, src.grad_num * src.dot_num * 4));
  if (c->rate == nullptr || src.rate == nullptr) return 1;
  std::memcpy(c->rate, src.rate, src.grad_num * src.dot_num * 4);
  // Correction and merge come before accumulation, so they see the rates as the manager holds
  // them, not the running sums.
  if (merge && (QVSGetSDMSmlTable(mgr, c, code) != 0 ||
                QVSMergeLutInSml(mgr, c, xmtp, order, Cgr_GetLutColorNum(colours),
                                 Cgr_GetLutColorOrder(colours, code & 0xFF)) != 0))
    return 1;
  if (c->dot_num == 3 || c->dot_num == 5) QVSAddRateSmlDataEveryColor(c);
  return QVSSplitRASTEL2SmlDataEveryColor(c, Cgr_IsV6UpperColor(colours, code) == 1 ? 1 : 0) != 0 ? 1 : 0;
}

}  // namespace

// Reads the manager by output order and stores by halftone index. A non-null `xmtp` turns merging
// on for every intent. After a failure the records made so far remain, their rates owned by `mem`.
uint32_t QVSCreateSmlData(const QvsSmlDataMgr* const* mgrs, QvsSmlData* const* out, int32_t htColours,
                          int32_t intents, const CgrClrMgr* colours, MgrMemMgr* mem, const XMTPLutInfo* const* xmtp) {
  if (mgrs == nullptr || out == nullptr || intents < 1 || intents > 2 || htColours < 1 ||
      htColours > kQvsRhColors) {
    return 1;
  }
  for (int32_t i = 0; i < intents; ++i) {
    if (mgrs[i] == nullptr || mgrs[i]->sml == nullptr || out[i] == nullptr) return 1;
    for (int32_t h = 0; h < htColours; ++h) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, h);
      const uint32_t order = Cgr_GetOutputColorOrder(colours, code);
      if (order >= static_cast<uint32_t>(kQvsColors)) return 1;
      if (MakeSmlRecord(&out[i]->color[h], mgrs[i], code, order, colours, mem, xmtp != nullptr,
                        xmtp != nullptr ? xmtp[i] : nullptr) != 0)
        return 1;
    }
  }
  return 0;
}

uint32_t QVSCreateXMTPSmlData(const QvsSmlDataMgr* mgr, QvsSmlColor* records, int32_t htColours,
                              int32_t lutColours, const CgrClrMgr* colours, const XMTPLutInfo* xmtp,
                              MgrMemMgr* mem) {
  if (mgr == nullptr || mgr->sml == nullptr || records == nullptr || xmtp == nullptr || lutColours < 1) return 1;
  for (int32_t h = 0; h < htColours; ++h) {
    const uint32_t code = Cgr_GetHalftoneColorCode(colours, h);
    const uint32_t at = Cgr_GetHalftoneColorOrder(colours, code);
    const uint32_t order = Cgr_GetOutputColorOrder(colours, code);
    const uint32_t lut = Cgr_GetLutColorOrder(colours, code & 0xFF);
    // The lookups above run even for an absent code; their results are used only once this test
    // has passed. `at` indexes the caller's records, `order` the manager's colours.
    if (code == kAbsent || at >= static_cast<uint32_t>(kQvsColors) || order >= static_cast<uint32_t>(kQvsColors) ||
        lut >= static_cast<uint32_t>(lutColours))
      return 1;
    if (MakeSmlRecord(&records[at], mgr, code, order, colours, mem, true, xmtp) != 0) return 1;
  }
  return 0;
}

// Records A, B, A with orders 0, 1, 2 get numbers 0, 1, 0, first-row flags 1, 1, 255 and a count
// of 2. `count` is written only on success.
uint32_t SetXMTPSmlNoTbl(uint8_t* numbers, uint8_t* count, uint8_t* flags, const int32_t* htOrders,
                         const QvsSmlColor* records, int32_t htColours) {
  if (numbers == nullptr || count == nullptr || flags == nullptr || records == nullptr ||
      (htColours > 0 && htOrders == nullptr) || htColours > kQvsColors) {
    return 1;
  }
  uint8_t given = 0;
  // Kept by position because `numbers` is indexed by halftone colour order, where the number of an
  // earlier position q cannot be read directly.
  uint8_t numberOf[kQvsColors] = {};
  for (int32_t p = 0; p < htColours; ++p) {
    int32_t q = 0;
    while (q < p && QVSCheckSMLDotRate(&records[q], &records[p]) != 0) ++q;
    if (q == p && given == kQvsRhColors) return Fail(kQvsRhSmlCount);
    // The table has eight places a row: a ninth colour has none, even when
    // its record repeats an earlier one.
    const int32_t at = htOrders[p];
    if (p >= kQvsRhColors || at < 0 || at >= kQvsRhColors) return Fail(kQvsRhSmlCount);
    numberOf[p] = q < p ? numberOf[q] : given++;
    numbers[at] = numbers[kQvsRhColors + at] = numberOf[p];
    // Numbers are given in position order, and FirstModeXmtpSml fills its blocks by walking the 1
    // flags in that same order, so number k always refers to block k. The 255s in the second row
    // keep that walk from writing anything twice.
    flags[p] = q < p ? 255 : 1;
    flags[kQvsRhColors + p] = 255;
  }
  *count = given;
  return 0;
}

uint32_t QVSGetRHXMTPSml(uint8_t* dst, uint8_t* use, const QvsSmlColor* records, int32_t position) {
  if (records == nullptr || position < 0 || position >= kQvsColors) return 0;
  return WriteDotRateSOC15M(dst, &records[position], use);
}

uint32_t QVSGetRHCalTable(uint8_t* dst, const uint32_t* index) {
  if (index == nullptr) return 0;
  // Divides by 16, rounding to nearest with halves upward: 100 becomes 6, 104 becomes 7 and 4080
  // becomes 255.
  for (uint32_t i = 0; dst != nullptr && i < 256; ++i) Put16(dst, i, (index[i] + 8) >> 4);
  return 512;
}

uint32_t QVSGetRHLutXMTP(uint8_t* dst, const XMTPLutInfo* xmtp, int32_t outputType) {
  // The LUT is tested for presence only; the bytes written do not come from it. The test precedes
  // the output type, so a missing LUT sets its detail for type 0 as well.
  if (xmtp == nullptr) return Refuse(kQvsRhXmtpLutMissing);
  if (outputType == 0) return 0;
  for (uint32_t i = 0; dst != nullptr && i < 256; ++i) dst[i] = static_cast<uint8_t>(i);
  return 256;
}

uint32_t QVSGetRHXMTPCalTable(uint8_t* dst) {
  for (uint32_t i = 0; dst != nullptr && i < 256; ++i) Put16(dst, i, 16 * i);
  return 512;
}

namespace {

// Byte k of a point: the ink at LUT order order[k] (k past the colours).
uint32_t Reordered(const uint32_t* order, uint32_t n, uint32_t k) { return k < n ? order[k] : k; }

// Each 32-bit word packs four inks with the middle two swapped: from 0x44332211, inks 0 to 3 read
// 0x11, 0x33, 0x22, 0x44. Ink 5 is in the point's second word, at shift 16.
uint32_t PackedInk(const ColorCvtLutInfo* info, uint64_t point, uint32_t k) {
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  return (info->lut[point * info->unitSize + k / 4] >> kShift[k % 4]) & 0xFF;
}

// Each point's inks in the given order, s bytes a point: the same copy at
// every point.
void ReorderPackedInks(uint8_t* dst, const ColorCvtLutInfo* info, uint64_t points, const uint32_t* order, uint32_t n,
                       uint32_t s) {
  for (uint64_t pt = 0; pt < points; ++pt) {
    for (uint32_t k = 0; k < s; ++k) dst[pt * s + k] = static_cast<uint8_t>(PackedInk(info, pt, Reordered(order, n, k)));
  }
}

// Covers only the n named inks; callers also check the rounded-up size s against the same limit,
// since the fill bytes past n are read from the source too.
bool OrderOk(const uint32_t* order, uint32_t n, uint32_t limit) {
  if (order == nullptr || n < 1 || n > static_cast<uint32_t>(kQvsColors)) return false;
  for (uint32_t k = 0; k < n; ++k) {
    if (order[k] >= limit) return false;
  }
  return true;
}

}  // namespace

uint32_t QVSGetRHLut(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  if (info->lut == nullptr || info->dimension != 3 || info->gridCount != kQvsRhGrid) return 0;
  // Six inks round up to 8 bytes a point, so the 64 x 64 x 64 grid takes 2097152 bytes.
  const uint32_t s = (n + 3) / 4 * 4;
  if (!OrderOk(order, n, info->unitSize * 4) || s > info->unitSize * 4) return 0;
  const uint64_t points = uint64_t{kQvsRhGrid} * kQvsRhGrid * kQvsRhGrid;
  if (dst != nullptr) ReorderPackedInks(dst, info, points, order, n, s);
  return static_cast<uint32_t>(points * s);
}

uint32_t QVSGetRHPreLut(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  if (info->paddedSource == nullptr || info->sourceGridCount != kQvsRhPreGrid ||
      info->dimension != 3) {
    return 0;
  }
  const uint32_t s = (n + 3) / 4 * 4, padded = info->paddedInkCount;
  if (!OrderOk(order, n, padded) || s > padded) return 0;
  const auto* src = static_cast<const uint8_t*>(info->paddedSource);
  const uint64_t points = uint64_t{kQvsRhPreGrid} * kQvsRhPreGrid * kQvsRhPreGrid;
  for (uint64_t pt = 0; dst != nullptr && pt < points; ++pt) {
    // This source has one byte per ink in plain order, so the word shifts of PackedInk do not
    // apply. At 17 points an axis there are 4913 points, 39304 bytes for six inks.
    for (uint32_t k = 0; k < s; ++k) dst[pt * s + k] = src[pt * padded + Reordered(order, n, k)];
  }
  return static_cast<uint32_t>(points * s);
}

uint32_t QVSGetRHGrayData(uint8_t* dst, const ColorCvtLutInfo* info, const uint32_t* order, uint32_t n) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  if (info->grayOutput == nullptr || info->gridCount != kQvsRhGrid) return 0;
  const uint32_t s = (n + 3) / 4 * 4, padded = info->unitSize * 4;
  if (!OrderOk(order, n, padded) || s > padded) return 0;
  const auto* src = static_cast<const uint8_t*>(info->grayOutput);
  for (uint32_t x = 0; dst != nullptr && x < kQvsRhGrid; ++x) {
    // A single line of 64 points, not a cube. Points lie `padded` bytes apart in the source and s
    // bytes apart in the result.
    for (uint32_t k = 0; k < s; ++k) dst[x * s + k] = src[x * padded + Reordered(order, n, k)];
  }
  return kQvsRhGrid * s;
}

uint32_t QVSGetRHLutGridPosTable(uint8_t* dst, const ColorCvtLutInfo* info) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  if (info->gridCount != kQvsRhGrid) return 0;
  for (uint32_t i = 0; dst != nullptr && i < kQvsRhGrid; ++i) {
    const uint32_t p = info->rebuildGridPos[i];
    // Seen only in the filling run, as the sizing run skips the loop. The 0 then differs from the
    // size reported before, and the table is rejected.
    if (p > 255) return 0;
    const uint32_t idx = info->sourceGridIndex[p];
    // The index carries 7 fraction bits, which move into a byte of their own: 300 is cell 2 and
    // fraction 44, stored as 556.
    Put16(dst, i, ((idx >> 7) << 8) + (idx & 127));
  }
  return 2 * kQvsRhGrid;
}

uint32_t QVSGetRHLutEncTable(uint8_t* dst, const ColorCvtLutInfo* info) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  // One entry more than the decode table, hence 514 bytes and not 512.
  for (uint32_t i = 0; dst != nullptr && i < 257; ++i) Put16(dst, i, info->encodeTable[i] & 0xFFFF);
  return 514;
}

uint32_t QVSGetRHLutDecTable(uint8_t* dst, const ColorCvtLutInfo* info) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  for (uint32_t i = 0; dst != nullptr && i < 256; ++i) Put16(dst, i, info->decodeTable[i] & 0xFFFF);
  return 512;
}

// QVSBuildRHData calls this with intent 0's LUT alone, so the one table serves both intents.
uint32_t QVSGetRHPrePos(uint8_t* dst, const ColorCvtLutInfo* info) {
  if (info == nullptr) return Refuse(kQvsRhLutMissing);
  for (uint32_t i = 0; dst != nullptr && i < 256; ++i) Put16(dst, i, info->gridTable[i] & 0xFFFF);
  return 512;
}

}  // namespace zr::hte
