/*
 * Turns raw dither and dither-offset resource bytes into small parser records, then answers
 * threshold, size, shift and offset lookups from them. A create call validates the header and the
 * extent of the data first and allocates the record last, so a refused resource leaves nothing to
 * free. The lookups check only their indexes and the parser type, relying on the create step for
 * the rest. Records point into the resource bytes instead of copying them, so those bytes must
 * stay in place and unchanged until the parser is deleted.
 */
#include "halftone/engine/DthRes.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

// The UBEC and dither-offset signatures differ only in their last byte, so a comparison has to
// cover all four.
constexpr uint8_t kPlainSig[4] = {0xCF, 0xF9, 0x2E, 0x47};
constexpr uint8_t kUbecSig[4] = {0xE7, 0xCB, 0x0D, 0x1E};
constexpr uint8_t kOffsetSig[4] = {0xE7, 0xCB, 0x0D, 0xFF};
// Each header size ends just after the last fixed field read: byte 27 for plain, the 32-bit word
// at 68 for UBEC, the one at 16 for offsets. Reading a further field means raising the size too.
constexpr uint32_t kPlainHead = 28;
constexpr uint32_t kUbecHead = 72;
constexpr uint32_t kOffsetHead = 20;
// Fits in 12 bits (at most 4095), so both the packed and the 16-bit form can hold it.
constexpr uint32_t kMaxThreshold = 4080;
constexpr uint32_t kOffsetEntry = 6;

// Stores the build's own detail number, e.g. signature minor 51 becomes 490051 in CprBuild and
// 4951 in Q8Build. The minor is handed back so a reader can fail in one statement; it must not be
// 0, which means success.
template <class B>
uint32_t DthFail(uint32_t minor) {
  ErrorInfo<B>::Set(B::Detail(kDthMajor, minor));
  return minor;
}

// Fills a plain parser; 0 or the detail minor stored.
template <class B>
uint32_t ReadPlain(const RscBytes& r, RscDthParser* p) {
  if (!r.Has(0, kPlainHead)) return DthFail<B>(kDthMalformed);
  if (r.U32(16) != kMaxThreshold) return DthFail<B>(kDthMaximum);
  // Zero sizes have to be refused before the extent is computed, because width x height - 1 would
  // wrap.
  const uint32_t w = r.U16(12), h = r.U16(14);
  if (w < 1 || h == 0) return DthFail<B>(kDthSize);
  const uint32_t direction = r.U8(26);
  if (direction > 1) return DthFail<B>(kDthShiftDirection);
  const uint32_t a = r.U8(22), b = r.U8(23);
  uint32_t bits = 0;
  if (a == 2 && b == 0) {
    bits = 16;
  } else if (a == 1 && b == 4) {
    bits = 12;
  } else {
    return DthFail<B>(kDthElementForm);
  }
  if (r.U8(27) != 0) return DthFail<B>(kDthReserved);
  // The last threshold is read as a 16-bit word at 2k or at 3k/2.
  const uint64_t last = uint64_t{w} * h - 1;
  // Packed example: a 3 x 1 matrix has last = 2, so 3 * 2 / 2 + 2 = 5 bytes, covering the word
  // read at offset 3. The 64-bit arithmetic keeps large matrices from wrapping.
  const uint64_t bytes = bits == 16 ? 2 * last + 2 : 3 * last / 2 + 2;
  const uint32_t data = r.U16(10);
  if (!r.Has(data, bytes)) return DthFail<B>(kDthMalformed);
  const int32_t shift = r.U16(24);
  *p = RscDthParser{};
  p->data = r.data + data;
  p->max_threshold = kMaxThreshold;
  p->width = w;
  p->height = h;
  // The header holds one unsigned shift; the direction byte picks its axis and the other axis
  // stays 0.
  p->shift_h = direction == 1 ? shift : 0;
  p->shift_v = direction == 0 ? shift : 0;
  p->type = kDthPlain;
  p->bits = bits;
  return 0;
}

// For 8 or 16 entries the block area must equal the entry count, which also rules out a zero block
// side.
bool ValidBlockShape(uint32_t entries, uint32_t bw, uint32_t bh) {
  if (bw > 4 || bh > 4) return false;
  if (entries == 16) return bw == 4 && bh == 4;
  if (entries == 8) return (bw == 4 && bh == 2) || (bw == 2 && bh == 4);
  return true;  // the entry count itself is refused next
}

template <class B>
uint32_t ReadUbec(const RscBytes& r, RscDthParser* p) {
  if (!r.Has(0, kUbecHead)) return DthFail<B>(kDthMalformed);
  const uint32_t dataOffset = r.U32(12);
  // Summed in 64 bits so that a large word at 68 cannot wrap round to a matching offset. A word of
  // 0 there means the data starts at 72.
  if (uint64_t{dataOffset} != uint64_t{r.U32(68)} + kUbecHead) return DthFail<B>(kDthUbecDataOffset);
  if (r.U32(40) != kMaxThreshold) return DthFail<B>(kDthUbecMaximum);
  const uint32_t w = r.U32(32), h = r.U32(36);
  if (w < 1 || h < 1) return DthFail<B>(kDthUbecSize);
  const uint32_t entries = r.U32(16), bw = r.U32(20), bh = r.U32(24);
  if (!ValidBlockShape(entries, bw, bh)) return DthFail<B>(kDthUbecBlockShape);
  // Must come before the remainders below: only with 8 or 16 entries are bw and bh known to be
  // non-zero.
  if (entries != 8 && entries != 16) return DthFail<B>(kDthUbecEntries);
  if (w % bw != 0) return DthFail<B>(kDthUbecWidthMultiple);
  if (h % bh != 0) return DthFail<B>(kDthUbecHeightMultiple);
  const uint32_t count = r.U32(28);
  // The blocks must tile the matrix exactly: 16 x 8 in 4 x 4 blocks gives 128 / 16 = 8 blocks, and
  // 8 * 16 * 2 = 256 bytes of data.
  if (uint64_t{count} != uint64_t{w} * h / (uint64_t{bw} * bh)) return DthFail<B>(kDthUbecBlockCount);
  const int32_t sh = r.I32(52), sv = r.I32(56);
  if (sh > 0 && sv > 0) return DthFail<B>(kDthUbecBothShifts);
  if (sh % static_cast<int32_t>(bw) != 0) return DthFail<B>(kDthUbecShiftHMultiple);
  if (sv % static_cast<int32_t>(bh) != 0) return DthFail<B>(kDthUbecShiftVMultiple);
  if (r.U32(60) != 0) return DthFail<B>(kDthUbecReserved);
  if (!r.Has(dataOffset, uint64_t{count} * entries * 2)) return DthFail<B>(kDthMalformed);
  *p = RscDthParser{};
  p->data = r.data + dataOffset;
  p->max_threshold = kMaxThreshold;
  p->width = w;
  p->height = h;
  p->shift_h = sh;
  p->shift_v = sv;
  p->type = kDthUbec;
  p->bits = 12;
  p->entries = entries;
  p->block_width = bw;
  p->block_height = bh;
  p->block_count = count;
  return 0;
}

// The UBEC word of (block, entry), or false.
bool UbecWord(const RscDthParser* p, uint32_t block, uint32_t entry, uint32_t* word) {
  // These bounds match the extent checked by ReadUbec. With 16 entries per block, block 2 entry 3
  // is word 35, at byte 70.
  if (p == nullptr || p->type != kDthUbec || block >= p->block_count || entry >= p->entries) return false;
  *word = CPR_LeToUint16(p->data + 2 * (uint64_t{p->entries} * block + entry));
  return true;
}

// The value is evaluated before this test runs, so callers must guard null and division by zero
// themselves.
uint32_t UbecOnly(const RscDthParser* p, uint32_t value) {
  return (p == nullptr || p->type != kDthUbec) ? kAbsent : value;
}

// `first` selects the triple inside a 6-byte entry: 0 for horizontal, 3 for vertical. A null
// parser stores no detail, unlike a bad index or a zero divisor.
template <class B>
uint32_t DthOffset(const RscDthOffParser* p, uint32_t i, uint32_t value, uint32_t first) {
  if (p == nullptr) return kAbsent;
  if (i >= p->count) {
    ErrorInfo<B>::Set(B::Detail(kDthOffMajor, kDthOffEntry));
    return kAbsent;
  }
  const uint8_t* e = p->entries + kOffsetEntry * uint64_t{i} + first;
  if (e[1] == 0) {
    ErrorInfo<B>::Set(B::Detail(kDthOffMajor, kDthOffDivisor));
    return kAbsent;
  }
  // The product is taken in 64 bits and the division truncates: multiplier 3, value 5, divisor 2,
  // addend 1 gives 15 / 2 + 1 = 8.
  return static_cast<uint32_t>(int64_t{e[0]} * value / e[1] + e[2]);
}

}  // namespace

template <class B>
RscDthParser* Rsc_CreateDthResParser(const uint8_t* data, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{data, size};
  const bool plainSig = RscHasSignature(r, 4, kPlainSig, 4, cmp);
  const bool ubecSig = RscHasSignature(r, 4, kUbecSig, 4, cmp);
  RscDthParser parsed{};
  uint32_t minor = 0;
  // A known signature with another version, or too short to hold one, falls through to
  // kDthVersion; kDthSignature is kept for bytes matching neither signature.
  if (plainSig && r.Has(8, 2) && r.U8(8) == 3 && r.U8(9) == 3) {
    minor = ReadPlain<B>(r, &parsed);
  } else if (ubecSig && r.Has(8, 4) && r.U32(8) == 2) {
    minor = ReadUbec<B>(r, &parsed);
  } else {
    minor = DthFail<B>(plainSig || ubecSig ? kDthVersion : kDthSignature);
  }
  if (minor != 0) return nullptr;
  // A failed allocation returns null without a detail being stored here.
  auto* p = static_cast<RscDthParser*>(Mgr_AllocMem(mem, sizeof(RscDthParser)));
  if (p != nullptr) *p = parsed;
  return p;
}

// Frees the record only, not the resource bytes it points into. The detail for null is returned,
// not stored.
template <class B>
uint32_t Rsc_DeleteDthResParser(RscDthParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kDthMajor, 1);
  return Mgr_FreeMem(mem, p);
}

uint32_t Rsc_GetDthThresh(const RscDthParser* p, uint32_t x, uint32_t y) {
  if (p == nullptr || p->type != kDthPlain || x >= p->width || y >= p->height) return kAbsent;
  const uint64_t k = uint64_t{p->width} * y + x;
  if (p->bits == 16) return CPR_LeToUint16(p->data + 2 * k);
  // Two thresholds share three bytes. Bytes 23 61 45 (hex) give 0x6123 for k = 0, whose low 12
  // bits are 0x123, and 0x4561 at offset 1 for k = 1, whose high 12 bits are 0x456.
  const uint32_t u = CPR_LeToUint16(p->data + 3 * k / 2);
  return (k & 1) != 0 ? (u >> 4) & 0xFFF : u & 0xFFF;
}

uint32_t Rsc_GetDthSizeH(const RscDthParser* p) { return p == nullptr ? kAbsent : p->width; }
uint32_t Rsc_GetDthSizeV(const RscDthParser* p) { return p == nullptr ? kAbsent : p->height; }
// A negative UBEC shift comes back as its unsigned pattern, -4 as 0xFFFFFFFC. It cannot be
// mistaken for the absent value, since UBEC shifts are multiples of a block side of 2 or 4 and
// plain shifts are not negative.
uint32_t Rsc_GetDthShiftH(const RscDthParser* p) { return p == nullptr ? kAbsent : static_cast<uint32_t>(p->shift_h); }
uint32_t Rsc_GetDthShiftV(const RscDthParser* p) { return p == nullptr ? kAbsent : static_cast<uint32_t>(p->shift_v); }
uint32_t Rsc_GetDthResType(const RscDthParser* p) { return p == nullptr ? kAbsent : p->type; }

// Threshold and order share one word: 0x5123 is threshold 0x123 with order 5.
uint32_t Rsc_GetDthUBECThresh(const RscDthParser* p, uint32_t block, uint32_t entry) {
  uint32_t v = 0;
  return UbecWord(p, block, entry, &v) ? v & 0xFFF : kAbsent;
}
uint32_t Rsc_GetDthUBECOrder(const RscDthParser* p, uint32_t block, uint32_t entry) {
  uint32_t v = 0;
  return UbecWord(p, block, entry, &v) ? v >> 12 : kAbsent;
}
uint32_t Rsc_GetDthUBECBlockNumH(const RscDthParser* p) {
  // A plain parser has block_width 0, so the guard is needed before UbecOnly gets to reject it.
  return UbecOnly(p, p != nullptr && p->block_width != 0 ? p->width / p->block_width : 0);
}
uint32_t Rsc_GetDthUBECBlockSizeH(const RscDthParser* p) { return UbecOnly(p, p ? p->block_width : 0); }
uint32_t Rsc_GetDthUBECBlockSizeV(const RscDthParser* p) { return UbecOnly(p, p ? p->block_height : 0); }

template <class B>
RscDthOffParser* Rsc_CreateDthOffResParser(const uint8_t* data, uint32_t size, RscCompareFn cmp,
                                           const CgrClrMgr* colours, MgrMemMgr* mem) {
  const RscBytes r{data, size};
  auto fail = [](uint32_t minor) -> RscDthOffParser* {
    ErrorInfo<B>::Set(B::Detail(kDthOffMajor, minor));
    return nullptr;
  };
  if (!RscHasSignature(r, 4, kOffsetSig, 4, cmp)) return fail(kDthOffSignature);
  if (!r.Has(0, kOffsetHead)) return fail(kDthOffMalformed);
  const uint32_t kind = r.U32(8);
  if (kind != 1 && kind != 2) return fail(kDthOffKind);
  // Depending on the build, a format mismatch is either reported as kDthOffFormat or returned as a
  // bare null, so null alone does not imply a stored detail.
  if (kind != Cgr_GetColorIOFormat(colours)) return B::kDthOffFormatDetail ? fail(kDthOffFormat) : nullptr;
  const uint32_t at = r.U32(12), count = r.U32(16);
  // The product is 64-bit because count is an unchecked 32-bit value. This check is what lets
  // DthOffset test only the index.
  if (!r.Has(at, uint64_t{count} * kOffsetEntry)) return fail(kDthOffMalformed);
  auto* p = static_cast<RscDthOffParser*>(Mgr_AllocMem(mem, sizeof(RscDthOffParser)));
  if (p != nullptr) *p = RscDthOffParser{kind, count, r.data + at};
  return p;
}

template <class B>
uint32_t Rsc_DeleteDthOffResParser(RscDthOffParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kDthOffMajor, 1);
  return Mgr_FreeMem(mem, p);
}

template <class B>
uint32_t Rsc_GetDthOffsetH(const RscDthOffParser* p, uint32_t i, uint32_t value) {
  return DthOffset<B>(p, i, value, 0);
}
template <class B>
uint32_t Rsc_GetDthOffsetV(const RscDthOffParser* p, uint32_t i, uint32_t value) {
  return DthOffset<B>(p, i, value, 3);
}

// The template bodies live in this source file, so other modules can link only against the builds
// instantiated below. A new template function needs a line in the macro, a new build a line after
// it.
#define ZR_DTH_BUILD(B)                                                                                         \
  template RscDthParser* Rsc_CreateDthResParser<B>(const uint8_t*, uint32_t, RscCompareFn, MgrMemMgr*);        \
  template uint32_t Rsc_DeleteDthResParser<B>(RscDthParser*, MgrMemMgr*);                                     \
  template RscDthOffParser* Rsc_CreateDthOffResParser<B>(const uint8_t*, uint32_t, RscCompareFn,              \
                                                         const CgrClrMgr*, MgrMemMgr*);                       \
  template uint32_t Rsc_DeleteDthOffResParser<B>(RscDthOffParser*, MgrMemMgr*);                               \
  template uint32_t Rsc_GetDthOffsetH<B>(const RscDthOffParser*, uint32_t, uint32_t);                         \
  template uint32_t Rsc_GetDthOffsetV<B>(const RscDthOffParser*, uint32_t, uint32_t);
ZR_DTH_BUILD(CprBuild)
ZR_DTH_BUILD(Q8Build)
#undef ZR_DTH_BUILD

}  // namespace zr::hte
