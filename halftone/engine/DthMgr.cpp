/*
 * Resolves dither and dither-offset resources into one RscDthResMgr per area and answers geometry,
 * offset and threshold queries from it. The read infos come first and list the resource numbers of
 * the areas; Rsc_CreateMultipleAreaDthResMgr pairs the two lists and creates the managers,
 * following a switch resource where colours use different dithers. A query turns an output colour
 * into a dither-offset position through the colour manager, and that position selects the parser
 * and the offset. The colour manager is only referenced, so it must outlive the managers. Missing
 * values are reported as kAbsent.
 */
#include "halftone/engine/DthMgr.h"

#include <cstring>

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint8_t kAreaListSig[4] = {0xFC, 0xF9, 0x2E, 0xA2};
constexpr uint8_t kPlainSig[4] = {0xCF, 0xF9, 0x2E, 0x47};
constexpr uint8_t kUbecSig[4] = {0xE7, 0xCB, 0x0D, 0x1E};
constexpr uint8_t kSwitchSig[4] = {0xFC, 0xF9, 0x2E, 0xB8};
constexpr uint8_t kOffsetSig[4] = {0xE7, 0xCB, 0x0D, 0xFF};
constexpr uint8_t kOffsetListSig[4] = {0xE7, 0xCB, 0x0D, 0xA1};
constexpr uint32_t kDthOffInfoMajor = 49;
constexpr uint32_t kDthOffInfoSignature = 51;

template <class B>
uint32_t ResType(ResKind k) {
  return static_cast<uint32_t>(B::ResType(k));
}

// The identifiers of an area list (dither or dither-offset): format 1, area
// count 1 to 64 (stored before it is tested), each entry inside the resource.
bool ReadAreaList(const RscBytes& r, uint32_t* areaNum, uint32_t* ids) {
  // The format stands at byte 8 and the table's position at byte 12. The table holds the count
  // followed by 32-bit positions, each leading to a 16-bit identifier elsewhere in the resource.
  if (!r.Has(8, 8) || r.U32(8) != 1) return false;
  const uint32_t table = r.U32(12);
  if (!r.Has(table, 4)) return false;
  const uint32_t n = r.U32(table);
  *areaNum = n;
  // The limit on n protects the caller's id array, and the 64-bit sum keeps a table position near
  // the 32-bit limit from wrapping past the bounds check.
  if (n < 1 || n > kDthMaxAreas || !r.Has(uint64_t{table} + 4, 4ull * n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = r.U32(table + 4 + 4 * i);
    if (!r.Has(at, 2)) return false;
    // Identifiers are signed here and are widened with their sign: a stored 0x8001 becomes
    // 0xFFFF8001. The numbers of a switch table, read in Rsc_GetDthResNo, are widened without it.
    ids[i] = static_cast<uint32_t>(int32_t{r.I16(at)});
  }
  return true;
}

// Dither-offset position of an output colour, or -1.
int32_t Position(const RscDthResMgr* m, int32_t color) {
  if (m == nullptr) return -1;
  const uint32_t pos = Cgr_GetOutputDthOffOrder(m->colours, color);
  // The unsigned comparison rejects too large positions and absent markers in one test, so a
  // result other than -1 can index the slot array.
  return pos < static_cast<uint32_t>(kDthSlots) ? static_cast<int32_t>(pos) : -1;
}

const RscDthParser* Slot(const RscDthResMgr* m, int32_t color) {
  const int32_t pos = Position(m, color);
  return pos < 0 ? nullptr : m->dth[pos];
}

// Gives the size and shift getters one path for a colour without a position or parser, so they
// answer kAbsent alike.
uint32_t BySlot(const RscDthResMgr* m, int32_t color, uint32_t (*get)(const RscDthParser*)) {
  const RscDthParser* p = Slot(m, color);
  return p == nullptr ? kAbsent : get(p);
}

// A read info filled with 0xFF bytes over the resource `id`, or null when
// the resource is missing or out of memory.
template <class B, class Info>
Info* NewReadInfo(uint32_t id, ResKind kind, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem, RscBytes* r) {
  uint32_t size = 0;
  const uint8_t* data = Rsc_GetResource(res, id, ResType<B>(kind), &size);
  if (data == nullptr || cmp == nullptr) return nullptr;
  auto* info = static_cast<Info*>(Mgr_AllocMem(mem, sizeof(Info)));
  if (info == nullptr) return nullptr;
  std::memset(info, 0xFF, sizeof(Info));
  *r = RscBytes{data, size};
  return info;
}

}  // namespace

// A resource without the list signature is taken as a single area that uses the resource itself.
// Its own signature is not examined here; that is left to the parsers called when the manager is
// created.
template <class B>
RscDthReadInfo* Rsc_GetDthReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem) {
  RscBytes r{};
  auto* info = NewReadInfo<B, RscDthReadInfo>(id, ResKind::DitherReadInfo, cmp, res, mem, &r);
  if (info == nullptr) return nullptr;
  if (!RscHasSignature(r, 4, kAreaListSig, 4, cmp)) {
    info->area_num = 1;
    info->id[0] = id;
    return info;
  }
  if (Rsc_CreateDthChgResParser<B>(r.data, r.size, info, cmp, res) != 0) {
    Mgr_FreeMem(mem, info);
    return nullptr;
  }
  return info;
}

// Besides reading the list, this opens the dither of each area and requires them to be of one
// kind. Each kind sets its own bit, so two plain areas give 1 and pass, while a plain and a switch
// area give 1 | 4 = 5 and are refused. The info may already hold the count and identifiers on
// refusal, so its contents count only after a 0.
template <class B>
uint32_t Rsc_CreateDthChgResParser(const uint8_t* rsc, uint32_t size, RscDthReadInfo* info, RscCompareFn cmp,
                                   RscResMgr* res) {
  if (rsc == nullptr || info == nullptr || cmp == nullptr) return kAbsent;
  if (!ReadAreaList(RscBytes{rsc, size}, &info->area_num, info->id)) return kAbsent;
  uint32_t classes = 0;
  for (uint32_t i = 0; i < info->area_num; ++i) {
    uint32_t areaSize = 0;
    const uint8_t* area = Rsc_GetResource(res, info->id[i], ResType<B>(ResKind::Dither), &areaSize);
    if (area == nullptr) return kAbsent;
    const RscBytes a{area, areaSize};
    if (RscHasSignature(a, 4, kPlainSig, 4, cmp)) {
      classes |= 1;
    } else if (RscHasSignature(a, 4, kUbecSig, 4, cmp)) {
      classes |= 2;
    } else if (RscHasSignature(a, 4, kSwitchSig, 4, cmp)) {
      classes |= 4;
    } else {
      return kAbsent;
    }
  }
  return (classes == 1 || classes == 2 || classes == 4) ? 0 : kAbsent;
}

// Unlike the dither case, a single offset resource must carry its own signature, and an unknown
// one is recorded as an error. A list that is recognised but malformed records nothing here and
// only yields null.
template <class B>
RscDthOffReadInfo* Rsc_GetDthoffReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem) {
  RscBytes r{};
  auto* info = NewReadInfo<B, RscDthOffReadInfo>(id, ResKind::DitherOffsetReadInfo, cmp, res, mem, &r);
  if (info == nullptr) return nullptr;
  if (RscHasSignature(r, 4, kOffsetSig, 4, cmp)) {
    info->area_num = 1;
    info->id[0] = id;
    return info;
  }
  if (!RscHasSignature(r, 4, kOffsetListSig, 4, cmp)) {
    ErrorInfo<B>::Set(B::Detail(kDthOffInfoMajor, kDthOffInfoSignature));
  } else if (Rsc_CreateDthoffChgResParser(r.data, r.size, info) == 0) {
    return info;
  }
  // Both refusals end here, so the info is released before null is returned.
  Mgr_FreeMem(mem, info);
  return nullptr;
}

uint32_t Rsc_CreateDthoffChgResParser(const uint8_t* rsc, uint32_t size, RscDthOffReadInfo* info) {
  if (rsc == nullptr || info == nullptr) return kAbsent;
  return ReadAreaList(RscBytes{rsc, size}, &info->area_num, info->id) ? 0 : kAbsent;
}

int32_t Rsc_GetDthChgResAreaNum(const RscDthReadInfo* info) {
  return info == nullptr ? -1 : static_cast<int32_t>(info->area_num);
}
int32_t Rsc_GetDthOffChgResAreaNum(const RscDthOffReadInfo* info) {
  return info == nullptr ? -1 : static_cast<int32_t>(info->area_num);
}

// A null info is answered with an error detail; otherwise the caller gets the result of the
// release itself.
template <class B>
uint32_t Rsc_DeleteDthReadInfo(RscDthReadInfo* info, MgrMemMgr* mem) {
  return info == nullptr ? B::Detail(kDthInfoMajor, 1) : Mgr_FreeMem(mem, info);
}
template <class B>
uint32_t Rsc_DeleteDthOffReadInfo(RscDthOffReadInfo* info, MgrMemMgr* mem) {
  return info == nullptr ? B::Detail(kDthInfoMajor, 2) : Mgr_FreeMem(mem, info);
}

// Entry i of both lists belongs to area i, hence the equal counts. Areas that agree in both
// identifiers share one manager: the pairs (5, 9), (5, 9), (5, 10) give two managers, with out[1]
// equal to out[0]. Whoever deletes them must therefore delete a repeated pointer only once.
template <class B>
RscDthResMgr** Rsc_CreateMultipleAreaDthResMgr(const RscDthReadInfo* info, const RscDthOffReadInfo* offInfo,
                                               const CgrClrMgr* colours, RscCompareFn cmp, RscResMgr* res,
                                               MgrMemMgr* mem) {
  if (info == nullptr || offInfo == nullptr || info->area_num != offInfo->area_num || info->area_num < 1 ||
      info->area_num > kDthMaxAreas) {
    return nullptr;
  }
  const uint32_t n = info->area_num;
  auto** out = static_cast<RscDthResMgr**>(Mgr_AllocMem(mem, n * sizeof(RscDthResMgr*)));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    // The entry is tested before anything is stored in it, so this relies on Mgr_AllocMem
    // returning zeroed memory. The same holds for the dth slots in Rsc_CreateDthResMgr.
    for (uint32_t j = 0; j < i && out[i] == nullptr; ++j) {
      if (info->id[j] == info->id[i] && offInfo->id[j] == offInfo->id[i]) out[i] = out[j];
    }
    if (out[i] == nullptr) out[i] = Rsc_CreateDthResMgr<B>(info->id[i], offInfo->id[i], colours, cmp, res, mem);
    if (out[i] == nullptr) return nullptr;
  }
  return out;
}

// First finds a resource number for each position, then a parser for each number, then the
// offsets. The dth array is indexed by dither-offset position, not by output colour, so readers
// have to go through Position.
template <class B>
RscDthResMgr* Rsc_CreateDthResMgr(uint32_t dthId, uint32_t offId, const CgrClrMgr* colours, RscCompareFn cmp,
                                  RscResMgr* res, MgrMemMgr* mem) {
  auto* m = static_cast<RscDthResMgr*>(Mgr_AllocMem(mem, sizeof(RscDthResMgr)));
  if (m == nullptr) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kDthSlots)) return nullptr;
  uint32_t size = 0;
  const uint8_t* dth = Rsc_GetResource(res, dthId, ResType<B>(ResKind::Dither), &size);
  if (dth == nullptr) return nullptr;
  uint32_t number[kDthSlots];
  std::memset(number, 0xFF, sizeof(number));
  // A null parser stands for any refusal, not just a different signature. All positions then use
  // dthId itself, and the colour parser below decides whether that resource is usable.
  if (RscDthSwcParser* swc = Rsc_CreateDthSwcResParser<B>(dth, size, cmp, mem)) {
    // The switch resource is used here for one area only; several areas are expressed by the area
    // list instead.
    if (swc->area_num != 1) {
      ErrorInfo<B>::Set(B::Detail(kDthSwcMajor, kDthSwcAreas));
      return nullptr;
    }
    for (uint32_t p = 0; p < n; ++p) {
      number[p] = Rsc_GetDthResNo<B>(swc, p);
      // A table with fewer colours than the job has ends the creation, as no number exists for the
      // remaining positions.
      if (number[p] == kAbsent) return nullptr;
    }
    ErrorInfo<B>::Set(0);
    if (Rsc_DeleteDthSwcResParser<B>(swc, mem) != 0) return nullptr;
  } else {
    for (uint32_t p = 0; p < n; ++p) number[p] = dthId;
    // The switch attempt stored its refusal; a plain dither is no fault.
    ErrorInfo<B>::Set(0);
  }
  for (uint32_t p = 0; p < n; ++p) {
    uint32_t colourSize = 0;
    const uint8_t* rsc = Rsc_GetResource(res, number[p], ResType<B>(ResKind::DitherColor), &colourSize);
    if (rsc == nullptr) return nullptr;
    // Positions with the same number share one parser. For the numbers 12, 15, 12 two parsers are
    // created and slot 2 repeats slot 0. Rsc_IsSameDth compares these pointers, so without the
    // sharing equal colours would no longer be recognised and would each get their own matrix.
    for (uint32_t q = 0; q < p && m->dth[p] == nullptr; ++q) {
      if (number[q] == number[p]) m->dth[p] = m->dth[q];
    }
    if (m->dth[p] == nullptr) m->dth[p] = Rsc_CreateDthResParser<B>(rsc, colourSize, cmp, mem);
    if (m->dth[p] == nullptr) return nullptr;
  }
  const uint8_t* off = Rsc_GetResource(res, offId, ResType<B>(ResKind::DitherOffset), &size);
  if (off == nullptr) return nullptr;
  m->off = Rsc_CreateDthOffResParser<B>(off, size, cmp, colours, mem);
  if (m->off == nullptr) return nullptr;
  // The pointer is kept because later queries map colours to positions through it.
  // Rsc_DeleteDthResMgr leaves the object alone.
  m->colours = colours;
  return m;
}

// Releases the parsers, then the offsets, then the manager, and stops at the first error. Pointers
// are cleared before their result is checked, so a further call after an error goes on with what
// is left.
template <class B>
uint32_t Rsc_DeleteDthResMgr(RscDthResMgr* m, MgrMemMgr* mem) {
  if (m == nullptr) return B::Detail(kDthInfoMajor, 3);
  for (int i = 0; i < kDthSlots; ++i) {
    RscDthParser* p = m->dth[i];
    if (p == nullptr) continue;
    // Later slots with the same parser are cleared first; otherwise a shared parser would be
    // released once per colour.
    for (int j = i + 1; j < kDthSlots; ++j) {
      if (m->dth[j] == p) m->dth[j] = nullptr;
    }
    m->dth[i] = nullptr;
    const uint32_t rc = Rsc_DeleteDthResParser<B>(p, mem);
    if (rc != 0) return rc;
  }
  if (m->off != nullptr) {
    const uint32_t rc = Rsc_DeleteDthOffResParser<B>(m->off, mem);
    m->off = nullptr;
    if (rc != 0) return rc;
  }
  return Mgr_FreeMem(mem, m);
}

uint32_t Rsc_GetDthResMgrSizeH(const RscDthResMgr* m, int32_t c) { return BySlot(m, c, Rsc_GetDthSizeH); }
uint32_t Rsc_GetDthResMgrSizeV(const RscDthResMgr* m, int32_t c) { return BySlot(m, c, Rsc_GetDthSizeV); }
uint32_t Rsc_GetDthResMgrShiftH(const RscDthResMgr* m, int32_t c) { return BySlot(m, c, Rsc_GetDthShiftH); }
uint32_t Rsc_GetDthResMgrShiftV(const RscDthResMgr* m, int32_t c) { return BySlot(m, c, Rsc_GetDthShiftV); }

template <class B>
uint32_t Rsc_GetDthResMgrOffsetH(const RscDthResMgr* m, int32_t c) {
  // The position is checked before the cast, since -1 as an unsigned number would address an entry
  // far outside the offsets.
  const int32_t pos = Position(m, c);
  if (pos < 0) return kAbsent;
  return Rsc_GetDthOffsetH<B>(m->off, static_cast<uint32_t>(pos), Rsc_GetDthResMgrSizeH(m, c));
}
template <class B>
uint32_t Rsc_GetDthResMgrOffsetV(const RscDthResMgr* m, int32_t c) {
  const int32_t pos = Position(m, c);
  if (pos < 0) return kAbsent;
  return Rsc_GetDthOffsetV<B>(m->off, static_cast<uint32_t>(pos), Rsc_GetDthResMgrSizeV(m, c));
}

// Splits a pixel into the number of its block and its place inside that block, for blocks of w x h
// with b blocks in a row. With w = h = 4, b = 2 and the pixel (10, 5), the block is (10 / 4) % 2 +
// (5 / 4) * 2 = 2 and the place is (5 % 4) * 4 + 10 % 4 = 6. Block columns wrap after b, whereas
// rows do not wrap, so y must lie inside the matrix. A zero argument would divide by zero and
// gives kAbsent instead.
DthUbecPlace Rsc_UbecPlace(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t b) {
  if (w == 0 || h == 0 || b == 0) return {kAbsent, kAbsent};
  return {(x / w) % b + (y / h) * b, (y % h) * w + (x % w)};
}

uint32_t Rsc_GetDthResMgrThresh(const RscDthResMgr* m, int32_t c, uint32_t x, uint32_t y) {
  const RscDthParser* p = Slot(m, c);
  if (p == nullptr) return kAbsent;
  switch (Rsc_GetDthResType(p)) {
    case kDthPlain:
      return Rsc_GetDthThresh(p, x, y);
    case kDthUbec: {
      const DthUbecPlace at = Rsc_UbecPlace(x, y, Rsc_GetDthUBECBlockSizeH(p), Rsc_GetDthUBECBlockSizeV(p),
                                            Rsc_GetDthUBECBlockNumH(p));
      // The lookup takes two steps: block and place give an order, and the order then selects the
      // threshold of that block.
      return Rsc_GetDthUBECThresh(p, at.block, Rsc_GetDthUBECOrder(p, at.block, at.place));
    }
    default:
      return kAbsent;
  }
}

// Compares parser pointers, not thresholds: two resources with different numbers but equal
// contents count as different. Since kAbsent is not zero, callers must test for 1 rather than for
// a true value.
uint32_t Rsc_IsSameDth(const RscDthResMgr* m, int32_t a, int32_t b) {
  const int32_t pa = Position(m, a), pb = Position(m, b);
  if (pa < 0 || pb < 0) return kAbsent;
  return m->dth[pa] == m->dth[pb] ? 1 : 0;
}

// Accepts two layouts, chosen by byte 8, with the colour count in byte 9. Form 1 has one area and
// its table directly at byte 16; form 2 has the area count in byte 10 and the table's position at
// byte 16. Refusals on the contents store an error, which Rsc_CreateDthResMgr clears when it goes
// on with a plain dither.
template <class B>
RscDthSwcParser* Rsc_CreateDthSwcResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{rsc, size};
  auto fail = [](uint32_t minor) -> RscDthSwcParser* {
    ErrorInfo<B>::Set(B::Detail(kDthSwcMajor, minor));
    return nullptr;
  };
  // Tested before the allocation, so an ordinary dither is turned away without taking memory.
  if (!RscHasSignature(r, 4, kSwitchSig, 4, cmp)) return fail(kDthSwcSignature);
  auto* p = static_cast<RscDthSwcParser*>(Mgr_AllocMem(mem, sizeof(RscDthSwcParser)));
  if (p == nullptr) return nullptr;
  if (!r.Has(8, 8)) return fail(kDthSwcMalformed);
  p->color_num = r.U8(9);
  if (p->color_num > static_cast<uint32_t>(kDthSlots)) return fail(kDthSwcColorCount);
  uint32_t table = 0;
  switch (r.U8(8)) {
    case 1:
      p->area_num = 1;
      table = 16;
      break;
    case 2:
      if (!r.Has(16, 4)) return fail(kDthSwcMalformed);
      p->area_num = r.U8(10);
      table = r.U32(16);
      break;
    default:
      return fail(kDthSwcForm);
  }
  // A colour takes two bytes, so four colours in form 1 need bytes 16 to 23. Only one area's worth
  // of entries is checked, which matches the single area the manager accepts.
  if (!r.Has(table, 2ull * p->color_num)) return fail(kDthSwcMalformed);
  // Points into the resource instead of copying it, so the resource data must stay in place while
  // the parser is used.
  p->table = r.data + table;
  return p;
}

// Positions count from 0, so position 3 reads bytes 6 and 7 of the table. The bound is the table's
// own colour count, the amount that was checked when the parser was created.
template <class B>
uint32_t Rsc_GetDthResNo(const RscDthSwcParser* p, uint32_t position) {
  if (p == nullptr || p->table == nullptr || position >= p->color_num) {
    ErrorInfo<B>::Set(B::Detail(kDthSwcMajor, kDthSwcColor));
    return kAbsent;
  }
  return CPR_LeToUint16(p->table + 2 * position);
}

uint32_t Rsc_GetDthSwcResAreaNum(const RscDthSwcParser* p) { return p == nullptr ? kAbsent : p->area_num; }

template <class B>
uint32_t Rsc_DeleteDthSwcResParser(RscDthSwcParser* p, MgrMemMgr* mem) {
  return p == nullptr ? B::Detail(kDthSwcMajor, 1) : Mgr_FreeMem(mem, p);
}

#define ZR_DTHMGR_BUILD(B)                                                                                      \
  template RscDthReadInfo* Rsc_GetDthReadInfo<B>(uint32_t, RscCompareFn, RscResMgr*, MgrMemMgr*);              \
  template uint32_t Rsc_CreateDthChgResParser<B>(const uint8_t*, uint32_t, RscDthReadInfo*, RscCompareFn,      \
                                                 RscResMgr*);                                                  \
  template RscDthOffReadInfo* Rsc_GetDthoffReadInfo<B>(uint32_t, RscCompareFn, RscResMgr*, MgrMemMgr*);        \
  template uint32_t Rsc_DeleteDthReadInfo<B>(RscDthReadInfo*, MgrMemMgr*);                                     \
  template uint32_t Rsc_DeleteDthOffReadInfo<B>(RscDthOffReadInfo*, MgrMemMgr*);                               \
  template RscDthResMgr** Rsc_CreateMultipleAreaDthResMgr<B>(const RscDthReadInfo*, const RscDthOffReadInfo*,  \
                                                             const CgrClrMgr*, RscCompareFn, RscResMgr*,       \
                                                             MgrMemMgr*);                                      \
  template RscDthResMgr* Rsc_CreateDthResMgr<B>(uint32_t, uint32_t, const CgrClrMgr*, RscCompareFn,            \
                                                RscResMgr*, MgrMemMgr*);                                       \
  template uint32_t Rsc_DeleteDthResMgr<B>(RscDthResMgr*, MgrMemMgr*);                                         \
  template uint32_t Rsc_GetDthResMgrOffsetH<B>(const RscDthResMgr*, int32_t);                                  \
  template uint32_t Rsc_GetDthResMgrOffsetV<B>(const RscDthResMgr*, int32_t);                                  \
  template RscDthSwcParser* Rsc_CreateDthSwcResParser<B>(const uint8_t*, uint32_t, RscCompareFn, MgrMemMgr*);  \
  template uint32_t Rsc_GetDthResNo<B>(const RscDthSwcParser*, uint32_t);                                      \
  template uint32_t Rsc_DeleteDthSwcResParser<B>(RscDthSwcParser*, MgrMemMgr*);
// The member templates are defined only in this source file, so a new one called from elsewhere
// must be added to the macro or it will not link.
ZR_DTHMGR_BUILD(CprBuild)
ZR_DTHMGR_BUILD(Q8Build)
#undef ZR_DTHMGR_BUILD

}  // namespace zr::hte
