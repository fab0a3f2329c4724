/*
 * Checks and reads three kinds of resource data: the correction configuration, calibration curves
 * and user ink tables. Layout and size are checked when a parser is created, and the later
 * look-ups lean on those checks. A correction goes from Rsc_CreateCfgResParser to
 * Rsc_SearchCorrectMode, which finds the block of a print mode, and then to Rsc_GetCorrectOffset,
 * which turns a colour and dot into ids using the parser's id size. Malformed configuration data
 * is reported through ErrorInfo; the other two parsers just yield an empty record.
 */
#include "halftone/engine/CfgRes.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint8_t kCfgSig[4] = {0x48, 0x4C, 0x3C, 0x63};
// Ends with the last header field read, the 32-bit mode table offset at 24.
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kModeEntry = 8;
constexpr uint32_t kAnyName = 255;
constexpr uint32_t kCalibFormat = 400;
constexpr uint32_t kCalibPoints = 256;
constexpr uint32_t kCalibSlots = 12;
// The curve directory starts at 32 and has 12 entries of 8 bytes: 32 + 12 * 8 = 128.
constexpr uint32_t kCalibHead = 128;
constexpr uint32_t kCalibCurveBytes = 2 * kCalibPoints;

// Whether a name table lies whole inside the resource.
bool NameTableFits(const RscBytes& r, uint32_t at) {
  if (!r.Has(at, 1)) return false;
  // Kept in 64 bits so that adding lengths cannot wrap below the resource size. An entry is a
  // length byte, the name and a value byte, so a 3-letter name takes 5 bytes.
  uint64_t e = uint64_t{at} + 1;
  for (uint32_t i = 0, n = r.U8(at); i < n; ++i) {
    if (!r.Has(e, 1)) return false;
    const uint32_t len = r.U8(static_cast<uint32_t>(e));
    if (!r.Has(e + 1, len + 1ull)) return false;
    e += len + 2ull;
  }
  return true;
}

// Whether a correction block with all its slots lies inside the resource.
bool BlockFits(const RscBytes& r, uint32_t at, uint32_t idSize) {
  // The two head bytes are the slot count and the ids per slot: 10 slots of 2 two-byte ids need 40
  // bytes after the head.
  return r.Has(at, 2) && r.Has(uint64_t{at} + 2, uint64_t{r.U8(at)} * r.U8(at + 1) * idSize);
}

// 1 when two entries of a name table have the same text.
uint32_t DuplicateName(const RscBytes& r, uint32_t at, RscCompareFn cmp) {
  const uint32_t n = r.U8(at);
  uint32_t a = at + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t la = r.U8(a);
    uint32_t b = a + la + 2;
    for (uint32_t j = i + 1; j < n; ++j) {
      const uint32_t lb = r.U8(b);
      // Equal lengths are required first, so a name that merely begins another is no duplicate.
      if (la == lb && cmp(r.data + a + 1, r.data + b + 1, la) == 0) return 1;
      b += lb + 2;
    }
    a += la + 2;
  }
  return 0;
}

// 1 when two correction-mode entries have the same first four bytes.
uint32_t DuplicateMode(const RscBytes& r, uint32_t at, RscCompareFn cmp) {
  const uint32_t n = r.U8(at);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      // The block offset in the other four bytes is left out, so equal keys clash even when they
      // lead to different blocks.
      if (cmp(r.data + at + 1 + kModeEntry * i, r.data + at + 1 + kModeEntry * j, 4) == 0) return 1;
    }
  }
  return 0;
}

// The value of the first name entry that begins `text`, or kAbsent.
uint32_t NameValue(const RscBytes& r, uint32_t at, const char* text, RscStrncmpFn strncmpFn) {
  uint32_t e = at + 1;
  for (uint32_t i = 0, n = r.U8(at); i < n; ++i) {
    const uint32_t len = r.U8(e);
    // Only the entry's own length is compared: entry "AB" matches the text "ABC", so a short name
    // placed earlier hides a longer one.
    if (strncmpFn(reinterpret_cast<const char*>(r.data + e + 1), text, len) == 0) return r.U8(e + 1 + len);
    e += len + 2;
  }
  return kAbsent;
}

// A wildcard entry accepts even a name that the name table does not hold.
bool NameMatches(uint32_t entry, uint32_t found) { return entry == kAnyName || entry == found; }

}  // namespace

template <class B>
RscCfgParser* Rsc_CreateCfgResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{rsc, size};
  auto fail = [](uint32_t minor) -> RscCfgParser* {
    ErrorInfo<B>::Set(B::Detail(kCfgMajor, minor));
    return nullptr;
  };
  if (!RscHasSignature(r, 0, kCfgSig, 4, cmp)) return fail(kCfgSignature);
  auto* p = static_cast<RscCfgParser*>(Mgr_AllocMem(mem, sizeof(RscCfgParser)));
  if (p == nullptr) return nullptr;
  if (!r.Has(0, kHeaderSize)) return fail(kCfgMalformed);
  const int32_t format = r.I16(8);
  // The format sets the width of a correction id, 2 bytes or 1, and with it the size of every
  // block checked below.
  if (format == 3) {
    p->id_size = 2;
  } else if (format == 2) {
    p->id_size = 1;
  } else {
    return fail(kCfgFormat);
  }
  p->rsc = r;
  p->micro = r.U32(16);
  p->ink_set = r.U32(20);
  p->mode = r.U32(24);
  if (!NameTableFits(r, p->micro) || !NameTableFits(r, p->ink_set) || !r.Has(p->mode, 1) ||
      !r.Has(uint64_t{p->mode} + 1, uint64_t{kModeEntry} * r.U8(p->mode))) {
    return fail(kCfgMalformed);
  }
  // Rsc_SearchCorrectMode later hands out these block addresses without a check of its own, so
  // each offset must be proved here.
  for (uint32_t i = 0, n = r.U8(p->mode); i < n; ++i) {
    if (!BlockFits(r, r.U32(p->mode + 1 + kModeEntry * i + 4), p->id_size)) return fail(kCfgMalformed);
  }
  // The duplicate searches walk the tables without bounds checks and may run only after the fit
  // checks above.
  if (DuplicateName(r, p->micro, cmp) != 0) return fail(kCfgMicroTwice);
  if (DuplicateName(r, p->ink_set, cmp) != 0) return fail(kCfgInkSetTwice);
  if (DuplicateMode(r, p->mode, cmp) != 0) return fail(kCfgModeTwice);
  return p;
}

// The first matching entry wins. Creation refuses identical keys, but a wildcard entry can still
// overlap an exact one, so the table order decides between them.
const uint8_t* Rsc_SearchCorrectMode(const RscCfgParser* p, uint32_t outputType, uint32_t bitsPerColor,
                                     const char* micro, const char* inkSet, RscStrncmpFn strncmpFn) {
  if (p == nullptr || micro == nullptr || inkSet == nullptr || strncmpFn == nullptr) return nullptr;
  const RscBytes& r = p->rsc;
  const uint32_t microValue = NameValue(r, p->micro, micro, strncmpFn);
  const uint32_t inkSetValue = NameValue(r, p->ink_set, inkSet, strncmpFn);
  for (uint32_t i = 0, n = r.U8(p->mode); i < n; ++i) {
    const uint32_t e = p->mode + 1 + kModeEntry * i;
    if (r.U8(e) == outputType && r.U8(e + 1) == bitsPerColor && NameMatches(r.U8(e + 2), microValue) &&
        NameMatches(r.U8(e + 3), inkSetValue)) {
      return r.data + r.U32(e + 4);
    }
  }
  return nullptr;
}

uint32_t Rsc_GetIdPosSize(const RscCfgParser* p) { return p == nullptr ? kAbsent : p->id_size; }

// Null only for a null out; otherwise out is reset first, and a count of zero means no correction
// applies.
template <class B>
RscCorrectResult* Rsc_GetCorrectOffset(RscCorrectResult* out, const uint8_t* block, uint32_t colorCode,
                                       uint32_t dot, uint32_t idSize, const CgrClrMgr* colours) {
  if (out == nullptr) return nullptr;
  *out = RscCorrectResult{};
  if (block == nullptr) return out;
  const uint32_t m = block[1];
  if (m < 1 || m > 4) {
    ErrorInfo<B>::Set(B::Detail(kCfgMajor, kCfgIdsPerSlot));
    return out;
  }
  const uint32_t order = Cgr_GetOutputColorOrder(colours, colorCode);
  const uint32_t pos = Cgr_GetOutputDthOffOrder(colours, static_cast<int32_t>(order));
  if (order == kAbsent || pos == kAbsent) return out;
  // Slots run through the colours in dither-offset order, one per dot. With 2 and 1 dots in the
  // colours before this one, first is 3 and dot 1 takes slot 4.
  uint32_t first = 0;
  for (uint32_t q = 0; q < pos; ++q) {
    const uint32_t dots =
        Cgr_GetOutputDotNum(colours, static_cast<int32_t>(Cgr_GetOutputColorOrderByDthOff(colours, q)));
    if (dots == 0 || dots == kAbsent) return out;
    first += dots;
  }
  const uint32_t own = Cgr_GetOutputDotNum(colours, static_cast<int32_t>(order));
  if (own == kAbsent || dot >= own) return out;
  const uint32_t slot = first + dot;
  if (slot >= block[0]) {
    ErrorInfo<B>::Set(B::Detail(kCfgMajor, kCfgSlot));
    return out;
  }
  // Slot 4 with 2 ids of 2 bytes starts at 2 + 4 * 2 * 2 = 18.
  const uint8_t* ids = block + 2 + slot * m * idSize;
  for (uint32_t k = 0; k < m; ++k) {
    uint32_t id = 0;
    if (idSize == 1) {
      id = ids[k];
      // An id with all bits set marks an unused place. Later ids move up, so an index in out->id
      // need not be the place in the slot.
      if (id == 0xFF) continue;
    } else if (idSize == 2) {
      id = CPR_LeToUint16(ids + 2 * k);
      if (id == 0xFFFF) continue;
    } else {
      break;
    }
    out->id[out->count++] = id;
  }
  return out;
}

// Passing kAbsent as available means the length is unknown, and the curves are then held only to
// the size the table states.
DcsClbTblParser Dcs_CreateClbTblParser(const uint8_t* t, uint32_t available) {
  if (t == nullptr || (available != kAbsent && available < kCalibHead)) return {nullptr, 0};
  const uint32_t total = CPR_LeToUint32(t), count = CPR_LeToUint32(t + 24);
  if (CPR_LeToUint16(t + 8) != kCalibFormat || CPR_LeToUint32(t + 16) != kCalibPoints ||
      CPR_LeToUint32(t + 20) != kCalibSlots || count < 1 || count > kCalibSlots ||
      total < kCalibHead + kCalibCurveBytes * count || (available != kAbsent && total > available)) {
    return {nullptr, 0};
  }
  // Each curve named by the directory lies inside the stated size.
  for (uint32_t i = 0; i < count; ++i) {
    // Widened to 64 bits so that an offset near the 32-bit limit cannot wrap and pass the test.
    const uint64_t at = CPR_LeToUint32(t + 32 + 8 * i);
    if (at + kCalibCurveBytes > total) return {nullptr, 0};
  }
  return {t, count};
}

const uint8_t* Dcs_SearchCalibTable(DcsClbTblParser parser, uint32_t colorCode) {
  if (parser.table == nullptr || parser.count < 1) return nullptr;
  for (uint32_t i = 0; i < parser.count && i < kCalibSlots; ++i) {
    const uint8_t* e = parser.table + 32 + 8 * i;
    // A directory entry holds the curve's offset from the table start, then its colour code.
    if (CPR_LeToUint32(e + 4) == colorCode) return parser.table + CPR_LeToUint32(e);
  }
  return nullptr;
}

uint32_t Dcs_GetCalibData(const uint8_t* curve, uint32_t point) {
  if (curve == nullptr || point >= kCalibPoints) return kAbsent;
  // The signed value is scaled by 16 and returned as its 32-bit pattern: -3 gives -48, which the
  // caller must read back as signed.
  return static_cast<uint32_t>(int32_t{CPR_LeToInt16(curve + 2 * point)} * 16);
}

// A refused table still returns rec, reset to its defaults, so a non-null result does not prove
// that a table was accepted.
DclUserLut* Dcl_CreateUserLutParser(DclUserLut* rec, const uint8_t* table, uint32_t available) {
  if (rec == nullptr) return nullptr;
  *rec = DclUserLut{};
  if (table == nullptr || (available != kAbsent && available < 4)) return rec;
  const uint32_t inks = table[0];
  uint32_t size = table[1];
  const int32_t entries = CPR_LeToInt16(table + 2);
  if (inks < 1 || inks > 32 || size > 2 || entries < 1 || entries > 256) return rec;
  // A stored size of 0 stands for one-byte values.
  if (size == 0) size = 1;
  // The subtraction cannot wrap, as lengths under 4 were refused above.
  if (available != kAbsent && uint64_t{inks} * size * static_cast<uint32_t>(entries) > available - 4) return rec;
  *rec = DclUserLut{inks, size, static_cast<uint32_t>(entries), table + 4};
  return rec;
}

// Returns the number of values written, or 0 on failure; out needs room for ink_num values, up to
// 32.
uint32_t Dcl_GetUserLutData(const DclUserLut* rec, uint32_t e, uint32_t* out) {
  if (rec == nullptr || out == nullptr || rec->entries == nullptr || e >= rec->entry_num) return 0;
  if (rec->value_size != 1 && rec->value_size != 2) return 0;
  const uint32_t n = rec->ink_num;
  for (uint32_t k = 0; k < n; ++k) {
    // Values are stored entry by entry: with 4 inks, ink 1 of entry 2 is value 9, at byte 18 when
    // values are two bytes wide.
    const uint32_t i = n * e + k;
    out[k] = rec->value_size == 1 ? rec->entries[i] : CPR_LeToUint16(rec->entries + 2 * i);
  }
  return n;
}

#define ZR_CFG_BUILD(B)                                                                                     \
  template RscCfgParser* Rsc_CreateCfgResParser<B>(const uint8_t*, uint32_t, RscCompareFn, MgrMemMgr*);    \
  template RscCorrectResult* Rsc_GetCorrectOffset<B>(RscCorrectResult*, const uint8_t*, uint32_t, uint32_t, \
                                                     uint32_t, const CgrClrMgr*);
// The template bodies are in this source file, so other sources can link only the builds
// instantiated here.
ZR_CFG_BUILD(CprBuild)
ZR_CFG_BUILD(Q8Build)
#undef ZR_CFG_BUILD

}  // namespace zr::hte
