/*
 * Turns rate-change and rate resources into small parser objects and interpolates correction
 * values from them. The path runs from Rsc_GetRateReadInfo, which yields flags and a rate
 * identifier per area, to Rsc_CreateMultipleAreaRateResParser, which builds parsers for the areas
 * that need one, and ends in Rsc_GetCorrectValue. The parsing functions check counts and offsets
 * up front, so the later lookups read the rows and point pairs without a further bounds test. A
 * rate parser keeps a view of the resource bytes, not a copy, so those bytes must outlive it.
 */
#include "halftone/engine/RateRes.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint8_t kRateChgSig[4] = {0xC3, 0x7D, 0xE2, 0xA3};
constexpr uint8_t kRateSig[8] = {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A};
// Size of the fixed header and therefore also the offset of the first row.
constexpr uint32_t kRateTable = 32;
// Four 16-bit values: x0, y0, x1, y1.
constexpr uint32_t kPairBytes = 8;

// Stores the detail and also returns it, so a parser can refuse and report in one statement. In a
// build that multiplies the major by 10000, minor 51 becomes 460051.
template <class B>
uint32_t Fail(uint32_t minor) {
  const uint32_t code = B::Detail(kRateMajor, minor);
  ErrorInfo<B>::Set(code);
  return code;
}

template <class B>
std::nullptr_t FailNull(uint32_t minor) {
  Fail<B>(minor);
  return nullptr;
}

bool IsFlag(int32_t v) { return v == 0 || v == 1; }

// A row is a 16-bit colour code followed by one 16-bit offset per column. With 3 columns it takes
// 8 bytes, so row 1 starts at 40 and its offset for column 2 lies at 40 + 2 + 4 = 46.
uint32_t RowBytes(uint32_t columns) { return 2 + 2 * columns; }

// Offset of the point pair of (colour, column); 0 when the colour has no row.
template <class B>
uint32_t CorrectStartOffset(const RscRateParser* p, uint32_t colorCode, uint32_t column, bool* columnBad) {
  *columnBad = column >= p->columns;
  // Keeps the offset read below within the row. A bad column stores a detail, while an unknown
  // colour gives 0 without one.
  if (*columnBad) {
    Fail<B>(kRateColumn);
    return 0;
  }
  for (uint32_t r = 0; r < p->rows; ++r) {
    const uint32_t row = kRateTable + r * RowBytes(p->columns);
    // Both sides are compared as signed values, so a row code of -1 matches colour code
    // 0xFFFFFFFF. The first matching row wins.
    if (static_cast<int32_t>(p->rsc.I16(row)) == static_cast<int32_t>(colorCode)) {
      return p->rsc.U16(row + 2 + 2 * column);
    }
  }
  return 0;
}

}  // namespace

// The offset at byte 12 leads to the area count and the offsets of three blocks. area_num is
// written last, so a refused resource leaves it as it was, although entries of earlier areas may
// already be overwritten.
template <class B>
uint32_t Rsc_CreateRateChgResParser(const uint8_t* data, uint32_t size, RscRateReadInfo* info, RscCompareFn cmp) {
  const RscBytes r{data, size};
  if (info == nullptr || !RscHasSignature(r, 4, kRateChgSig, 4, cmp)) return Fail<B>(kRateSignature);
  if (!r.Has(8, 8)) return Fail<B>(kRateMalformed);
  if (r.U32(8) != 1) return Fail<B>(kRateVersion);
  const uint32_t h = r.U32(12);
  if (!r.Has(h, 16)) return Fail<B>(kRateMalformed);
  const uint32_t n = r.U32(h);
  if (n < 1 || n > kRateMaxAreas) return Fail<B>(kRateMalformed);
  const uint32_t a = r.U32(h + 4), b = r.U32(h + 8), c = r.U32(h + 12);
  // Block c holds n 32-bit flags and then n 16-bit rate identifiers, hence 6 bytes per area: for n
  // = 3 the flags take bytes 0 to 11 and the identifiers bytes 12 to 17.
  if (!r.Has(a, 4ull * n) || !r.Has(b, 4ull * n) || !r.Has(c, 6ull * n)) return Fail<B>(kRateMalformed);
  for (uint32_t i = 0; i < n; ++i) {
    const RscAdjustmentParser f{r.I32(a + 4 * i), r.I32(b + 4 * i), r.I32(c + 4 * i)};
    if (!IsFlag(f.color_control) || !IsFlag(f.color_base) || !IsFlag(f.precision_correction)) {
      return Fail<B>(kRateMalformed);
    }
    info->flags[i] = f;
    // Sign extension turns a stored -1 into 0xFFFFFFFF, the absent identifier.
    info->rate_id[i] = static_cast<uint32_t>(static_cast<int32_t>(r.I16(c + 4 * n + 2 * i)));
  }
  info->area_num = static_cast<int32_t>(n);
  return 0;
}

template <class B>
RscRateReadInfo* Rsc_GetRateReadInfo(uint32_t rateChgId, uint32_t defaultRateId, RscCompareFn cmp, RscResMgr* res,
                                     MgrMemMgr* mem) {
  auto* info = static_cast<RscRateReadInfo*>(Mgr_AllocMem(mem, sizeof(RscRateReadInfo)));
  if (info == nullptr) return nullptr;
  // Entries past area_num keep these defaults, since the parser fills only the areas the resource
  // lists.
  for (int i = 0; i < kRateMaxAreas; ++i) {
    info->flags[i] = RscAdjustmentParser{1, 1, 1};
    info->rate_id[i] = kAbsent;
  }
  if (rateChgId == kAbsent) {
    info->area_num = 1;
    info->rate_id[0] = defaultRateId;
    return info;
  }
  uint32_t size = 0;
  const uint8_t* rsc =
      Rsc_GetResource(res, rateChgId, static_cast<uint32_t>(B::ResType(ResKind::RateReadInfo)), &size);
  // A refused resource may have left the block half filled, so it is freed instead of returned.
  if (rsc == nullptr || Rsc_CreateRateChgResParser<B>(rsc, size, info, cmp) != 0) {
    Mgr_FreeMem(mem, info);
    return nullptr;
  }
  return info;
}

int32_t Rsc_GetRateChgResAreaNum(const RscRateReadInfo* info) { return info == nullptr ? 0 : info->area_num; }

// For null the detail is only returned; unlike in Fail, nothing goes to ErrorInfo here.
template <class B>
uint32_t Rsc_DeleteRateReadInfo(RscRateReadInfo* info, MgrMemMgr* mem) {
  if (info == nullptr) return B::Detail(kRateMajor, 1);
  return Mgr_FreeMem(mem, info);
}

// Each area gets a block of its own even when the flags are equal, so the entries can be deleted
// one by one.
RscAdjustmentParser** Rsc_CreateAdjustmentInfoParser(const RscRateReadInfo* info, MgrMemMgr* mem) {
  if (info == nullptr || info->area_num < 1 || info->area_num > kRateMaxAreas) return nullptr;
  const auto n = static_cast<uint32_t>(info->area_num);
  auto** out = static_cast<RscAdjustmentParser**>(Mgr_AllocMem(mem, n * sizeof(RscAdjustmentParser*)));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = static_cast<RscAdjustmentParser*>(Mgr_AllocMem(mem, sizeof(RscAdjustmentParser)));
    if (out[i] == nullptr) return nullptr;
    *out[i] = info->flags[i];
  }
  return out;
}

// Null reads as 1, the value Rsc_GetRateReadInfo uses for its default flags, so a missing
// adjustment parser counts as a set flag.
int32_t Rsc_GetColorControlFlag(const RscAdjustmentParser* p) { return p == nullptr ? 1 : p->color_control; }
int32_t Rsc_GetColorBaseFlag(const RscAdjustmentParser* p) { return p == nullptr ? 1 : p->color_base; }
int32_t Rsc_GetPrecisionCorrectionFlag(const RscAdjustmentParser* p) {
  return p == nullptr ? 1 : p->precision_correction;
}

template <class B>
uint32_t Rsc_DeleteAdjustmentParser(RscAdjustmentParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kRateMajor, 2);
  return Mgr_FreeMem(mem, p);
}

template <class B>
RscRateParser** Rsc_CreateMultipleAreaRateResParser(const RscRateReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                    RscCompareFn cmp) {
  if (info == nullptr || info->area_num < 1 || info->area_num > kRateMaxAreas) return nullptr;
  const int32_t n = info->area_num;
  // The loop below tests entries before it writes them, so it counts on the array arriving zeroed.
  auto** out = static_cast<RscRateParser**>(Mgr_AllocMem(mem, static_cast<uint32_t>(n) * sizeof(RscRateParser*)));
  if (out == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (info->flags[i].precision_correction != 1) continue;
    // With identifiers 7, 9, 7 area 2 takes over the parser of area 0. Whoever deletes the entries
    // must therefore free each distinct pointer just once.
    for (int32_t j = 0; j < i && out[i] == nullptr; ++j) {
      if (out[j] != nullptr && info->rate_id[j] == info->rate_id[i]) out[i] = out[j];
    }
    if (out[i] != nullptr) continue;
    uint32_t size = 0;
    const uint8_t* rsc =
        Rsc_GetResource(res, info->rate_id[i], static_cast<uint32_t>(B::ResType(ResKind::Rate)), &size);
    if (rsc == nullptr) return nullptr;
    out[i] = Rsc_CreateRateResParser<B>(rsc, size, cmp, mem);
    if (out[i] == nullptr) return nullptr;
  }
  return out;
}

// The 32 header bytes must be present before the counts in them are read, and the counts before
// the rows can be bounded. Zero rows are accepted; every colour lookup then finds nothing.
template <class B>
RscRateParser* Rsc_CreateRateResParser(const uint8_t* data, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{data, size};
  if (!RscHasSignature(r, 0, kRateSig, 8, cmp)) return FailNull<B>(kRateSignature);
  if (!r.Has(0, kRateTable)) return FailNull<B>(kRateMalformed);
  if (r.U16(8) != 1) return FailNull<B>(kRateVersion);
  if (r.U8(20) != 1) return FailNull<B>(kRateFormat);
  const uint32_t rows = r.U8(18), columns = r.U8(19);
  if (!r.Has(kRateTable, uint64_t{rows} * RowBytes(columns))) return FailNull<B>(kRateMalformed);
  // Every point pair the table names lies inside the resource.
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t k = 0; k < columns; ++k) {
      // Rsc_GetRateData2Point later reads four values at this offset unchecked, so a pair crossing
      // the end has to be refused here.
      if (!r.Has(r.U16(kRateTable + i * RowBytes(columns) + 2 + 2 * k), kPairBytes)) {
        return FailNull<B>(kRateMalformed);
      }
    }
  }
  auto* p = static_cast<RscRateParser*>(Mgr_AllocMem(mem, sizeof(RscRateParser)));
  if (p == nullptr) return nullptr;
  *p = RscRateParser{r, rows, columns, r.I16(16), r.U8(20)};
  return p;
}

// Frees the parser alone; the resource bytes it points to are left untouched.
template <class B>
uint32_t Rsc_DeleteRateResParser(RscRateParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kRateMajor, 1);
  return Mgr_FreeMem(mem, p);
}

template <class B>
uint32_t Rsc_GetRateData2Point(const RscRateParser* p, int32_t out[4], uint32_t colorCode, uint32_t column) {
  if (p == nullptr || out == nullptr) return 1;
  bool columnBad = false;
  const uint32_t at = CorrectStartOffset<B>(p, colorCode, column, &columnBad);
  // Offset 0 lies inside the signature, so it can stand for "not found". out stays unwritten in
  // that case.
  if (at == 0) return 1;
  for (uint32_t k = 0; k < 4; ++k) out[k] = p->rsc.I16(at + 2 * k);
  return 0;
}

template <class B>
uint32_t Rsc_GetCorrectValue(const RscRateParser* p, uint32_t colorCode, uint32_t column, uint32_t x) {
  int32_t v[4];
  if (x >= 256 || Rsc_GetRateData2Point<B>(p, v, colorCode, column) != 0) return kAbsent;
  // 64-bit values are needed because a product of 16-bit points times 256 can exceed 32 bits.
  const int64_t x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3], xi = x;
  if (x0 == x1) {
    Fail<B>(kRateFlatPair);
    return kAbsent;
  }
  // Straight line through both points, scaled by 256, plus one half in 16.16. For points (0, 256)
  // and (200, 512) and x = 100: (25600 + 51200) * 256 / 200 = 98304, or 1.5, and adding 32768
  // gives 131072, or 2.0. An x outside x0..x1 is extrapolated, not clamped.
  return static_cast<uint32_t>((y0 * (x1 - xi) + y1 * (xi - x0)) * 256 / (x1 - x0) + 32768);
}

// The template bodies exist only in this source file, so a template called from elsewhere needs a
// line here or the program does not link.
#define ZR_RATE_BUILD(B)                                                                                           \
  template RscRateReadInfo* Rsc_GetRateReadInfo<B>(uint32_t, uint32_t, RscCompareFn, RscResMgr*, MgrMemMgr*);      \
  template uint32_t Rsc_CreateRateChgResParser<B>(const uint8_t*, uint32_t, RscRateReadInfo*, RscCompareFn);      \
  template uint32_t Rsc_DeleteRateReadInfo<B>(RscRateReadInfo*, MgrMemMgr*);                                     \
  template uint32_t Rsc_DeleteAdjustmentParser<B>(RscAdjustmentParser*, MgrMemMgr*);                             \
  template RscRateParser** Rsc_CreateMultipleAreaRateResParser<B>(const RscRateReadInfo*, RscResMgr*, MgrMemMgr*, \
                                                                  RscCompareFn);                                 \
  template RscRateParser* Rsc_CreateRateResParser<B>(const uint8_t*, uint32_t, RscCompareFn, MgrMemMgr*);         \
  template uint32_t Rsc_DeleteRateResParser<B>(RscRateParser*, MgrMemMgr*);                                      \
  template uint32_t Rsc_GetCorrectValue<B>(const RscRateParser*, uint32_t, uint32_t, uint32_t);                  \
  template uint32_t Rsc_GetRateData2Point<B>(const RscRateParser*, int32_t*, uint32_t, uint32_t);
ZR_RATE_BUILD(CprBuild)
ZR_RATE_BUILD(Q8Build)
#undef ZR_RATE_BUILD

}  // namespace zr::hte
