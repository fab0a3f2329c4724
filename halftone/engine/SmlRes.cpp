/*
 * Parses two kinds of binary resource into heap objects and answers look-ups by colour code.
 * Rsc_GetSmlReadInfo yields the list of area identifiers, Rsc_CreateMultipleAreaSmlResParser
 * fetches the resource of each area, and Rsc_CreateSmlResParser walks its table directory and has
 * ReadColor resolve one colour at a time. All bounds checks on the rates happen while parsing, so
 * the getters at the end merely search the colour list and read. The parser keeps pointers into
 * the resource bytes, which must therefore outlive it.
 */
#include "halftone/engine/SmlRes.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

// The two signatures differ in the last byte alone, so a comparison has to cover all four.
constexpr uint8_t kSmlChgSig[4] = {0xFB, 0x69, 0xF7, 0xA0};
constexpr uint8_t kSmlSig[4] = {0xFB, 0x69, 0xF7, 0xDC};
// Kinds 4 and 5 have no name here: the directory walk accepts and stores them, but no lookup reads
// them.
constexpr int kTableKinds = 6;
enum TableKind { kColorTable = 0, kDotTable = 1, kGammaTable = 2, kRateTable = 3 };

// Records the detail and returns a nullptr_t, which converts to whatever pointer type the caller
// returns, so a failure fits in one return statement.
template <class B>
std::nullptr_t FailNull(uint32_t minor) {
  ErrorInfo<B>::Set(B::Detail(kSmlMajor, minor));
  return nullptr;
}

// Count and entry come from single bytes and the walk has checked count * entry bytes from start,
// so any index below count addresses bytes inside the resource.
struct Table {
  bool present;
  uint32_t start;  // first entry
  uint32_t count;
  uint32_t entry;  // bytes per entry
};

// The int32 block offset at the head of entry `index` of a table, or false
// when the table is missing, the index is not below its count, or the entry
// is too short to hold an offset.
bool BlockOffset(const RscBytes& r, const Table& t, uint32_t index, uint32_t* offset, bool* shortEntry) {
  *shortEntry = false;
  // These cases leave shortEntry false, so ReadColor reports the minor of the table concerned,
  // such as kSmlDotTable; an entry under 4 bytes sets it and is reported as kSmlMalformed.
  if (!t.present || index >= t.count) return false;
  if (t.entry < 4) {
    *shortEntry = true;
    return false;
  }
  *offset = r.U32(t.start + index * t.entry);
  return true;
}

// One colour of the resource; 0 or the detail minor (kSmlMalformed for
// bounds), or UINT32_MAX for a failure without a detail.
uint32_t ReadColor(const RscBytes& r, const Table (&tables)[kTableKinds], uint32_t index, uint32_t grad,
                   int32_t* code, RscSmlColor* out) {
  constexpr uint32_t kNoDetail = 0xFFFFFFFFu;
  const Table& colors = tables[kColorTable];
  // An entry is a code byte followed by a 32-bit record offset. The caller has required at least 5
  // bytes per entry and checked the whole table, so these two reads need no check of their own.
  const uint32_t entry = colors.start + index * colors.entry;
  *code = r.U8(entry);
  const uint32_t record = r.U32(entry + 1);
  if (record == 0) return kNoDetail;
  if (!r.Has(record, 2)) return kSmlMalformed;
  if (r.U8(record + 1) != 0xFF) return kSmlColorRecord;

  bool shortEntry = false;
  uint32_t rateBlock = 0;
  // An offset of 0 counts as no rate block; shortEntry is false then, so the result is
  // kSmlRateTable.
  if (!BlockOffset(r, tables[kRateTable], r.U8(record), &rateBlock, &shortEntry) || rateBlock == 0) {
    return shortEntry ? kSmlMalformed : kSmlRateTable;
  }
  if (!r.Has(rateBlock, 6)) return kSmlMalformed;
  // The rate block leads to the rest: byte 2 indexes the dot table, byte 3 is the dot count, byte
  // 4 indexes the gamma table, and the rates start at byte 6.
  const uint32_t dots = r.U8(rateBlock + 3);

  uint32_t dotBlock = 0;
  if (!BlockOffset(r, tables[kDotTable], r.U8(rateBlock + 2), &dotBlock, &shortEntry)) {
    return shortEntry ? kSmlMalformed : kSmlDotTable;
  }
  if (!r.Has(dotBlock, 4)) return kSmlMalformed;
  // The limit also keeps the weight loop below inside dot_weight, which has kSmlMaxDots elements.
  if (r.U8(dotBlock + 3) != dots || dots > kSmlMaxDots) return kSmlDotCount;
  if (!r.Has(dotBlock + 4, 6ull * dots)) return kSmlMalformed;

  uint32_t gammaBlock = 0;
  if (!BlockOffset(r, tables[kGammaTable], r.U8(rateBlock + 4), &gammaBlock, &shortEntry)) {
    return shortEntry ? kSmlMalformed : kSmlGammaTable;
  }
  if (!r.Has(gammaBlock, 5)) return kSmlMalformed;

  // Every generation rate that can be asked for lies inside the resource.
  const uint32_t perEntry = r.U8(dotBlock);
  const uint64_t entries = uint64_t{grad} * dots;
  // The last rate needs 2 bytes at its start, whatever the stride. With 256 gradations, 3 dots and
  // a stride of 2 there are 768 entries, so 767 * 2 + 2 = 1536 bytes must follow the 6-byte head.
  // Testing entries first avoids the wrap of 0 - 1.
  if (entries > 0 && !r.Has(rateBlock + 6, (entries - 1) * perEntry + 2)) return kSmlMalformed;

  *out = RscSmlColor{};
  // Points into the resource instead of copying the rates.
  out->rates = r.data + rateBlock + 6;
  out->max_value = r.U16(dotBlock + 1);
  out->bytes_per_entry = perEntry;
  out->grad_num = grad;
  out->dot_num = dots;
  // Each dot takes 6 bytes, of which the first two are a signed weight in tenths. The division
  // truncates toward zero: 25 gives 2 and -15 gives -1.
  for (uint32_t d = 0; d < dots; ++d) out->dot_weight[d] = r.I16(dotBlock + 4 + 6 * d) / 10;
  out->dbl_gamma0 = r.U16(gammaBlock + 1);
  out->dbl_gamma255 = r.U16(gammaBlock + 3);
  return 0;
}

// A linear search over the filled slots; if a code occurs twice, the first one wins. Stopping at
// color_num keeps a code of 0xFFFFFFFF from matching the -1 of an unused slot.
const RscSmlColor* ColorOf(const RscSmlParser* p, uint32_t code) {
  if (p == nullptr) return nullptr;
  for (int32_t i = 0; i < p->color_num; ++i) {
    if (p->color_code[i] == static_cast<int32_t>(code)) return &p->color[i];
  }
  return nullptr;
}

}  // namespace

template <class B>
RscSmlParser* Rsc_CreateSmlResParser(const uint8_t* data, uint32_t size, const RscSmlReadInfo* info,
                                     RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{data, size};
  if (!RscHasSignature(r, 4, kSmlSig, 4, cmp)) return FailNull<B>(kSmlSignature);
  // 18 bytes reach to the end of the gradation count at offset 16, the last fixed field read
  // below.
  if (!r.Has(0, 18)) return FailNull<B>(kSmlMalformed);
  if (r.U32(8) != 5) return FailNull<B>(kSmlVersion);
  const uint32_t grad = r.U16(16);
  const uint32_t dir = r.U32(12);
  if (!r.Has(dir, 1)) return FailNull<B>(kSmlMalformed);

  // The directory: the last table of each kind counts.
  Table tables[kTableKinds] = {};
  // The position is 64 bits wide so that a directory near the top of the 32-bit range cannot wrap
  // past the checks. A table of 4 entries of 5 bytes moves it on by 3 + 20 = 23.
  uint64_t pos = uint64_t{dir} + 1;
  for (uint32_t t = 0, n = r.U8(dir); t < n; ++t) {
    if (!r.Has(pos, 3)) return FailNull<B>(kSmlMalformed);
    const auto at = static_cast<uint32_t>(pos);
    const uint32_t kind = r.U8(at), count = r.U8(at + 1), entry = r.U8(at + 2);
    if (kind >= kTableKinds) return nullptr;
    if (!r.Has(pos + 3, uint64_t{count} * entry)) return FailNull<B>(kSmlMalformed);
    tables[kind] = Table{true, at + 3, count, entry};
    pos += 3 + uint64_t{count} * entry;
  }
  const Table& colors = tables[kColorTable];
  if (!colors.present) return nullptr;
  // The fill loop writes one slot per colour, so B::kMaxColors must not exceed kSmlSlots.
  if (colors.count < 1 || colors.count > static_cast<uint32_t>(B::kMaxColors)) return nullptr;
  if (colors.entry < 5) return FailNull<B>(kSmlMalformed);

  auto* p = static_cast<RscSmlParser*>(Mgr_AllocMem(mem, sizeof(RscSmlParser)));
  if (p == nullptr) return nullptr;
  for (int i = 0; i < kSmlSlots; ++i) p->color_code[i] = -1;
  for (uint32_t i = 0; i < colors.count; ++i) {
    const uint32_t minor = ReadColor(r, tables, i, grad, &p->color_code[i], &p->color[i]);
    if (minor != 0) {
      Mgr_FreeMem(mem, p);
      // UINT32_MAX means null with no detail set; other minors are recorded first.
      return minor == 0xFFFFFFFFu ? nullptr : FailNull<B>(minor);
    }
  }
  p->color_num = static_cast<int32_t>(colors.count);
  p->add_dot_rate = info == nullptr ? 0 : info->add_dot_rate;
  return p;
}

// Frees the parser alone, since its rates belong to the resource. A parser shared by several areas
// must be passed here once.
template <class B>
uint32_t Rsc_DeleteSmlResParser(RscSmlParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kSmlMajor, 2);
  return Mgr_FreeMem(mem, p);
}

template <class B>
RscSmlReadInfo* Rsc_GetSmlReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem) {
  uint32_t size = 0;
  const uint8_t* data = Rsc_GetResource(res, id, static_cast<uint32_t>(B::ResType(ResKind::SmlReadInfo)), &size);
  if (data == nullptr) return nullptr;
  auto* info = static_cast<RscSmlReadInfo*>(Mgr_AllocMem(mem, sizeof(RscSmlReadInfo)));
  if (info == nullptr) return nullptr;
  for (int i = 0; i < kSmlMaxAreas; ++i) info->sml_id[i] = kAbsent;
  const RscBytes r{data, size};
  // The info is allocated before the signature is known, so each later failure has to release it
  // through this helper.
  auto fail = [&](uint32_t minor) -> RscSmlReadInfo* {
    Mgr_FreeMem(mem, info);
    return FailNull<B>(minor);
  };
  if (RscHasSignature(r, 4, kSmlSig, 4, cmp)) {
    info->area_num = 1;
    info->sml_id[0] = id;
    return info;
  }
  if (!RscHasSignature(r, 4, kSmlChgSig, 4, cmp)) return fail(kSmlSignature);
  if (!r.Has(8, 8)) return fail(kSmlMalformed);
  if (r.U32(8) != 1) return fail(kSmlVersion);
  const uint32_t h = r.U32(12);
  if (!r.Has(h, 8)) return fail(kSmlMalformed);
  const uint32_t flag = r.U32(h), n = r.U32(h + 4);
  // The block at h holds the flag, the count and then n offsets. With h = 16 and n = 2 the offsets
  // occupy bytes 24 to 31.
  if (flag > 1 || n < 1 || n > kSmlMaxAreas || !r.Has(uint64_t{h} + 8, 4ull * n)) return fail(kSmlMalformed);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = r.U32(h + 8 + 4 * i);
    if (!r.Has(at, 2)) return fail(kSmlMalformed);
    // The offset leads to a signed 16-bit identifier, widened with its sign: 0xFFFF becomes
    // 0xFFFFFFFF, the value that marks an unused area.
    info->sml_id[i] = static_cast<uint32_t>(static_cast<int32_t>(r.I16(at)));
  }
  info->add_dot_rate = flag;
  info->area_num = static_cast<int32_t>(n);
  return info;
}

int32_t Rsc_GetSmlChgResAreaNum(const RscSmlReadInfo* info) { return info == nullptr ? 0 : info->area_num; }

template <class B>
uint32_t Rsc_DeleteSmlReadInfo(RscSmlReadInfo* info, MgrMemMgr* mem) {
  if (info == nullptr) return B::Detail(kSmlMajor, 1);
  return Mgr_FreeMem(mem, info);
}

template <class B>
RscSmlParser** Rsc_CreateMultipleAreaSmlResParser(const RscSmlReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                  RscCompareFn cmp) {
  if (info == nullptr || info->area_num < 1 || info->area_num > kSmlMaxAreas) return nullptr;
  const int32_t n = info->area_num;
  auto** out = static_cast<RscSmlParser**>(Mgr_AllocMem(mem, static_cast<uint32_t>(n) * sizeof(RscSmlParser*)));
  if (out == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // Reuses the parser of an earlier area with the same identifier: for 7, 9, 7 the third area
    // gets the pointer of the first.
    for (int32_t j = 0; j < i && out[i] == nullptr; ++j) {
      if (info->sml_id[j] == info->sml_id[i]) out[i] = out[j];
    }
    if (out[i] != nullptr) continue;
    uint32_t size = 0;
    const uint8_t* rsc = Rsc_GetResource(res, info->sml_id[i], static_cast<uint32_t>(B::ResType(ResKind::Sml)), &size);
    if (rsc == nullptr) return nullptr;
    out[i] = Rsc_CreateSmlResParser<B>(rsc, size, info, cmp, mem);
    if (out[i] == nullptr) return nullptr;
  }
  return out;
}

uint32_t Rsc_GetSmlGradNum(const RscSmlParser* p, uint32_t code) {
  const RscSmlColor* c = ColorOf(p, code);
  return c == nullptr ? 0 : c->grad_num;
}
uint32_t Rsc_GetSmlMaxValue(const RscSmlParser* p, uint32_t code) {
  const RscSmlColor* c = ColorOf(p, code);
  return c == nullptr ? 0 : c->max_value;
}
uint32_t Rsc_GetSmlDotNum(const RscSmlParser* p, uint32_t code) {
  const RscSmlColor* c = ColorOf(p, code);
  return c == nullptr ? 0 : c->dot_num;
}
int32_t Rsc_GetSmlDotWeight(const RscSmlParser* p, uint32_t code, uint32_t dot) {
  const RscSmlColor* c = ColorOf(p, code);
  // The bound is the array size, not dot_num; weights past dot_num were zeroed by ReadColor, so
  // they give 0 as well.
  return (c == nullptr || dot >= kSmlMaxDots) ? 0 : c->dot_weight[dot];
}
uint32_t Rsc_GetSmlGenerateRate(const RscSmlParser* p, uint32_t code, uint32_t dot, uint32_t grad) {
  const RscSmlColor* c = ColorOf(p, code);
  if (c == nullptr || dot >= c->dot_num || grad >= c->grad_num) return kAbsent;
  // Rates run through all gradations of dot 0, then dot 1, and so on. With 256 gradations and a
  // stride of 2, dot 1 at gradation 10 lies at (256 + 10) * 2 = 532. The two limits above keep
  // this within the range ReadColor checked.
  return CPR_LeToUint16(c->rates + (uint64_t{c->grad_num} * dot + grad) * c->bytes_per_entry);
}
uint32_t Rsc_GetSmlDoubleGamma0(const RscSmlParser* p, uint32_t code) {
  const RscSmlColor* c = ColorOf(p, code);
  return c == nullptr ? kAbsent : c->dbl_gamma0;
}
uint32_t Rsc_GetSmlDoubleGamma255(const RscSmlParser* p, uint32_t code) {
  const RscSmlColor* c = ColorOf(p, code);
  return c == nullptr ? kAbsent : c->dbl_gamma255;
}
uint32_t Rsc_GetAddDotrateFlag(const RscSmlParser* p) { return p == nullptr ? 0 : p->add_dot_rate; }

// The templates are defined in this source file, so each build needs its explicit instantiation
// here for other files to link against.
#define ZR_SML_BUILD(B)                                                                                            \
  template RscSmlParser* Rsc_CreateSmlResParser<B>(const uint8_t*, uint32_t, const RscSmlReadInfo*, RscCompareFn, \
                                                   MgrMemMgr*);                                                   \
  template uint32_t Rsc_DeleteSmlResParser<B>(RscSmlParser*, MgrMemMgr*);                                        \
  template RscSmlReadInfo* Rsc_GetSmlReadInfo<B>(uint32_t, RscCompareFn, RscResMgr*, MgrMemMgr*);                 \
  template uint32_t Rsc_DeleteSmlReadInfo<B>(RscSmlReadInfo*, MgrMemMgr*);                                       \
  template RscSmlParser** Rsc_CreateMultipleAreaSmlResParser<B>(const RscSmlReadInfo*, RscResMgr*, MgrMemMgr*,   \
                                                                RscCompareFn);
ZR_SML_BUILD(CprBuild)
ZR_SML_BUILD(Q8Build)
#undef ZR_SML_BUILD

}  // namespace zr::hte
