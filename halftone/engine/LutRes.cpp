/*
 * Parses halftone look-up-table resources and answers point queries on the result. A resource id
 * is first turned into a list of areas, each with a LUT id and a rebuild grid; from that list one
 * parser per area is made, and the accessors then read the finished parsers. A parser points into
 * the resource bytes for its tables and owns just its copies of the rebuild grid, so the resource
 * must stay loaded while the parser is in use. Refused tables are marked with kAbsent counts and
 * null pointers, which the accessors test before they touch any data. Offsets are checked against
 * the resource size before the bytes behind them are used.
 */
#include "halftone/engine/LutRes.h"

#include <cstring>

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint8_t kLutSig[2] = {'Z', 'R'};
constexpr uint8_t kLutListSig[2] = {'z', 'r'};
// The version digits lie at byte 16 and the tag count at byte 20, so the tag table starts right
// behind them at byte 24.
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kVersion = 5100;
constexpr uint32_t kMax8 = 255;
// 65280 is 255 * 256: a 16-bit grid ends at the 8-bit end point moved up by eight bits, not at
// 65535.
constexpr uint32_t kMax16 = 65280;
constexpr uint32_t kNoCode = 0xFF;
constexpr uint32_t kDutyCode = 20;
constexpr int32_t kToneRange = 75;
constexpr uint32_t kXmtpMaxInks = 12;

// The order is part of the parse: LocateTags searches the first `known` names, so the two wide
// tags must stay last, and kTagNames must list its names in the same order.
enum Tag { kClut, kMlut, kEgry, kCdbg, kMdbg, kGama, kEncd, kInkd, kXmtp, kCtcn, kWlut, kWmlt, kTagCount };
constexpr char kTagNames[kTagCount][5] = {"clut", "mlut", "egry", "cdbg", "mdbg", "gama",
                                          "encd", "inkd", "xmtp", "ctcn", "wlut", "wmlt"};

// How reading one section ended.
enum class Sec { Ok, Damaged, Absent, Fatal };

// Records the reason and nothing more; the caller still has to return its own failure value.
template <class B>
void Store(uint32_t minor) {
  ErrorInfo<B>::Set(B::Detail(kLutMajor, minor));
}

// Turns a stored code into the largest table value, for example code 1 into 4095. Both section
// readers refuse codes above 3 before they call this.
uint32_t MaxValue(uint32_t code) {
  static constexpr uint32_t kValues[4] = {4080, 4095, 255, 65280};
  return code < 4 ? kValues[code] : kAbsent;
}

// Reads a 16-bit position through the little-endian helper, byte by byte offset, because the
// tables in the resource need not be aligned.
uint32_t Pos(const uint8_t* grid, uint32_t i, uint32_t elem) {
  return elem == 2 ? CPR_LeToUint16(grid + 2 * i) : grid[i];
}

// First 0, last `max`, never decreasing (equal neighbours allowed).
bool GridRuns(const uint8_t* grid, uint32_t count, uint32_t elem, uint32_t max) {
  // The count test must come before the last point is read, or count - 1 would wrap. A single
  // point cannot be both 0 and `max`, so a grid that passes has at least two points.
  if (grid == nullptr || count < 1 || Pos(grid, 0, elem) != 0 || Pos(grid, count - 1, elem) != max) return false;
  // For an 8-bit grid 0, 128, 128, 255 passes, while 0, 130, 128, 255 is refused at the third
  // point.
  for (uint32_t i = 1; i < count; ++i) {
    if (Pos(grid, i, elem) < Pos(grid, i - 1, elem)) return false;
  }
  return true;
}

// Leaves reb_grid and reb_grid_num alone on purpose: the section still owns that copy after its
// table is refused, and Rsc_DeleteLutResParser needs the pointer to free it.
void ClearSection(RscLutSection* s) {
  s->dimension = s->ink_num = s->grid_num = kAbsent;
  s->ink_code = s->grid_pos = s->lut = nullptr;
}

// Number of inks before the first 0xFF code, at most `count`.
uint32_t InksUsed(const uint8_t* codes, uint32_t count) {
  // Codes 1, 2, 3, 0xFF with a count of 4 give 3; without a 0xFF the result is `count`.
  uint32_t n = 0;
  while (n < count && codes[n] != kNoCode) ++n;
  return n;
}

// Copies the area's rebuild grid; false when out of memory.
bool CopyRebGrid(const RscLutRebGrid* reb, MgrMemMgr* mem, uint32_t** copy, uint32_t* count) {
  *copy = static_cast<uint32_t*>(Mgr_AllocMem(mem, kLutRebGridValues * sizeof(uint32_t)));
  if (*copy == nullptr) return false;
  *count = reb == nullptr ? kAbsent : reb->count;
  // The whole array is copied whatever the count says. Without a grid the count stays kAbsent, and
  // CopyReb then hands out no values.
  if (reb != nullptr) std::memcpy(*copy, reb->values, sizeof(reb->values));
  return true;
}

// Works in 64 bits because the callers multiply further: 255 to the 4th is 4228250625, which just
// fits 32 bits, but not once it is multiplied by inks and bytes per value.
uint64_t Power(uint64_t g, uint32_t d) {
  uint64_t n = 1;
  for (uint32_t i = 0; i < d; ++i) n *= g;
  return n;
}

// "clut" (elem 1) or "wlut" (elem 2).
template <class B>
Sec ReadColor(const RscBytes& r, uint32_t t, uint32_t elem, const RscLutRebGrid* reb, RscCompareFn cmp,
              MgrMemMgr* mem, RscLutSection* s) {
  // A section that runs past the resource ends the whole parse. The content checks below return
  // Damaged instead, which lets a wide-table build go on with another table.
  if (!r.Has(t, 8)) return Sec::Fatal;
  // The copy is hung on the section before the content is checked, so it is released with the
  // parser even when the table is refused.
  if (!CopyRebGrid(reb, mem, &s->reb_grid, &s->reb_grid_num)) return Sec::Absent;
  const uint32_t dim = r.U8(t + 4), ink = r.U8(t + 5);
  if (dim != 3 && dim != 4) {
    Store<B>(kLutDimension);
    return Sec::Damaged;
  }
  // One grid count per axis starts at t + 7, but the first check reached no further than that
  // byte, so the remaining counts need a check of their own.
  if (!r.Has(t + 7, dim)) return Sec::Fatal;
  const uint32_t grid = r.U8(t + 7);
  for (uint32_t k = 1; k < dim; ++k) {
    if (r.U8(t + 7 + k) != grid) {
      Store<B>(kLutGridCounts);
      return Sec::Damaged;
    }
  }
  // Behind the grid counts follow the ink codes, one position row per axis, then the table. With 3
  // axes, 17 points, 4 inks and 1-byte values the codes start at t + 10, the rows at t + 14 and
  // the table at t + 65, which takes 4913 * 4 = 19652 bytes.
  const uint64_t codes = uint64_t{t} + 7 + dim;
  const uint64_t axisBytes = uint64_t{grid} * elem;
  const uint64_t axes = codes + ink;
  const uint64_t lut = axes + dim * axisBytes;
  if (!r.Has(codes, ink + dim * axisBytes + Power(grid, dim) * ink * elem)) return Sec::Fatal;
  const uint8_t* first = r.data + axes;
  // The axes must be identical because the section keeps just the first row and one grid count,
  // and look-ups use them for each axis. An empty row skips the compare and is refused by
  // GridRuns.
  for (uint32_t k = 1; k < dim; ++k) {
    if (axisBytes != 0 && cmp(first + k * axisBytes, first, axisBytes) != 0) {
      Store<B>(kLutGridAxes);
      return Sec::Damaged;
    }
  }
  if (!GridRuns(first, grid, elem, elem == 2 ? kMax16 : kMax8)) {
    Store<B>(kLutColorGrid);
    return Sec::Damaged;
  }
  // Filled in after the last check, so a refused section leaves no half-set fields. The pointers
  // lead into the resource and are not owned.
  s->dimension = dim;
  s->ink_num = ink;
  s->grid_num = grid;
  s->ink_code = r.data + codes;
  s->grid_pos = first;
  s->lut = r.data + lut;
  return Sec::Ok;
}

// "mlut" (elem 1) or "wmlt" (elem 2).
template <class B>
Sec ReadMono(const RscBytes& r, uint32_t t, uint32_t elem, const RscLutRebGrid* reb, MgrMemMgr* mem,
             RscLutSection* s) {
  // Mono sections have no ink codes: the positions start directly at t + 8 and the values follow
  // them.
  if (!r.Has(t, 8)) return Sec::Fatal;
  if (!CopyRebGrid(reb, mem, &s->reb_grid, &s->reb_grid_num)) return Sec::Absent;
  const uint32_t grid = r.U8(t + 7), ink = r.U8(t + 5);
  // One row of positions plus `ink` values per point: 17 points, 1 ink and 2-byte values need 17 *
  // 2 * 2 = 68 bytes.
  if (!r.Has(uint64_t{t} + 8, uint64_t{grid} * elem * (1 + uint64_t{ink}))) return Sec::Fatal;
  if (!GridRuns(r.data + t + 8, grid, elem, elem == 2 ? kMax16 : kMax8)) {
    Store<B>(kLutMonoGrid);
    return Sec::Damaged;
  }
  s->dimension = r.U8(t + 4);
  s->ink_num = ink;
  s->grid_num = grid;
  s->grid_pos = r.data + t + 8;
  s->lut = s->grid_pos + uint64_t{grid} * elem;
  return Sec::Ok;
}

// Reads the grey section: a 14-byte head, the ink codes, 8-bit positions, then 16-bit values.
// False ends the parse, as no other section can replace this one.
template <class B>
bool ReadGray(const RscBytes& r, uint32_t t, RscLutGraySection* g) {
  if (!r.Has(t, 14)) return false;
  const uint32_t unit = r.U8(t + 5), grid = r.U8(t + 7), code = r.U8(t + 11);
  if (code >= 4) {
    Store<B>(kLutGrayMax);
    return false;
  }
  const uint64_t codes = uint64_t{t} + 14;
  // With 4 inks and 17 points this asks for 4 + 17 + 136 = 157 bytes.
  if (!r.Has(codes, unit + grid + uint64_t{grid} * unit * 2)) return false;
  const uint8_t* pos = r.data + codes + unit;
  if (!GridRuns(pos, grid, 1, kMax8)) {
    Store<B>(kLutGrayGrid);
    return false;
  }
  g->dimension = r.U8(t + 4);
  g->unit_size = unit;
  g->grid_num = grid;
  // The stored value is signed and is widened with its sign, so -1 becomes 0xFFFFFFFF.
  g->gamma = static_cast<uint32_t>(int32_t{r.I16(t + 8)});
  g->max_value = MaxValue(code);
  g->ink_code = r.data + codes;
  g->grid_pos = pos;
  g->lut = pos + grid;
  return true;
}

// Total ink duty from "inkd": the duty of code 20. False when the tag is
// damaged or lacks that code.
bool ReadInkDuty(const RscBytes& r, uint32_t t, uint32_t* duty) {
  if (!r.Has(t, 6)) return false;
  const uint32_t n = r.U8(t + 5);
  // Each entry takes three bytes, but not side by side: first come n one-byte codes, then n
  // two-byte duties.
  if (n == 0 || !r.Has(uint64_t{t} + 6, 3ull * n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // The first match wins. With n = 3 and code 20 in second place, the duty is read at t + 6 + 3
    // + 2 = t + 11.
    if (r.U8(t + 6 + i) == kDutyCode) {
      *duty = r.U16(t + 6 + n + 2 * i);
      return true;
    }
  }
  return false;
}

// Reads the XMTP section into a parser that has one-dimensional tables. The grid count is 16 bits
// wide here, unlike in the other sections, while the positions stay one byte each. A false result
// ends the parse.
template <class B>
bool ReadXmtp(const RscBytes& r, uint32_t t, const RscLutRebGrid* reb, MgrMemMgr* mem, RscLutXmtpSection* x) {
  if (!r.Has(t, 15)) return false;
  if (!CopyRebGrid(reb, mem, &x->reb_grid, &x->reb_grid_num)) return false;
  if (r.U8(t + 4) != 1) {
    Store<B>(kLutGrayMax);
    return false;
  }
  const uint32_t ink = r.U8(t + 5), grid = r.U16(t + 7), code = r.U8(t + 12);
  const int32_t gamma = r.I16(t + 9);
  // These three refusals record no error detail. The code limit also guarantees that MaxValue
  // finds an entry.
  if (ink > kXmtpMaxInks || gamma <= 0 || code > 3) return false;
  const uint64_t codes = uint64_t{t} + 15;
  // With 6 inks and 256 points this asks for 6 + 256 + 3072 = 3334 bytes.
  if (!r.Has(codes, ink + uint64_t{grid} + uint64_t{grid} * ink * 2)) return false;
  x->dimension = 1;
  x->ink_num = ink;
  x->grid_num = grid;
  x->gamma = gamma;
  x->max_value = MaxValue(code);
  x->ink_code = r.data + codes;
  x->grid_pos = x->ink_code + ink;
  x->lut = x->grid_pos + grid;
  return true;
}

// Range index of a tone type, or -1 for a type that is skipped, -2 for one
// that fails the parse.
int ToneRange(uint32_t type) {
  // A result of 0 or more comes from types 1 to 5 alone, which is what lets ReadCtcn use type - 1
  // as a row index. Types such as 6, 17 or 22 fall through to -2.
  switch (type) {
    case 1: case 4: return 0;
    case 2: case 5: return 1;
    case 3: return 2;
    case 0: case 20: case 21: case 23: return -1;
    default: return (type >= 7 && type <= 16) ? -1 : -2;
  }
}

// Reads the tone and rate rows, filed by type. `n` is the number of types in the resource, while
// `count` must be 4, the number of tones per type, and is what ctcn_num later reports.
bool ReadCtcn(const RscBytes& r, uint32_t t, RscLutCtcn* c) {
  if (!r.Has(t, 8)) return false;
  const uint32_t n = r.U8(t + 4), count = r.U8(t + 6), unit = r.U8(t + 7);
  if (count != 4) return false;
  // Types, three ranges, tones and rates follow each other. With n = 3 they start at t + 8, t +
  // 11, t + 23 and t + 47, and the section ends at t + 83.
  const uint64_t types = uint64_t{t} + 8, ranges = types + n, tones = ranges + 12, rates = tones + 8ull * n;
  if (!r.Has(types, n + 12 + 8ull * n + 12ull * n)) return false;
  c->rate_unit = unit;
  c->ctcn_num = count;
  for (uint32_t k = 0; k < 3; ++k) {
    const auto at = static_cast<uint32_t>(ranges + 4 * k);
    // The maximum is stored before the minimum. Anything but 75 and -75 fails the parse.
    const int32_t max = r.I16(at), min = r.I16(at + 2);
    if (max != kToneRange || min != -kToneRange) return false;
    c->range[k][0] = min;
    c->range[k][1] = max;
  }
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t type = r.U8(static_cast<uint32_t>(types + k));
    const int range = ToneRange(type);
    if (range == -2) return false;
    // A skipped type still takes up its places in the tone and rate tables, which is why the
    // offsets below count with k and not with the rows stored.
    if (range == -1) continue;
    int32_t tone[4], rate[6];
    // Values go into local arrays first, so a row that fails a check is not stored in part.
    for (uint32_t v = 0; v < 4; ++v) {
      tone[v] = r.I16(static_cast<uint32_t>(tones + 8 * k + 2 * v));
      if (tone[v] < c->range[range][0] || tone[v] > c->range[range][1]) return false;
    }
    for (uint32_t v = 0; v < 6; ++v) rate[v] = r.I16(static_cast<uint32_t>(rates + 12 * k + 2 * v));
    if ((unit == 1 || unit == 2) && rate[2] != 0) return false;
    // A type listed twice keeps its last row.
    std::memcpy(c->tone[type - 1], tone, sizeof(tone));
    std::memcpy(c->rate[type - 1], rate, sizeof(rate));
  }
  return true;
}

// Offsets of the known tags (0 when absent); false when the tag table, or a
// known tag it names, lies outside the resource (a cut-off resource).
bool LocateTags(const RscBytes& r, RscCompareFn cmp, int known, uint32_t tags[kTagCount]) {
  // Reads the count without a check of its own; the caller must have made sure that the 24 header
  // bytes are there.
  const uint32_t n = r.U32(20);
  if (!r.Has(kHeaderSize, uint64_t{n} * 8)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // An entry is a four-letter name and an offset: entry 2 has its name at byte 40 and its offset
    // at byte 44.
    const uint32_t e = kHeaderSize + 8 * i, at = r.U32(e + 4);
    for (int k = 0; k < known; ++k) {
      if (cmp(r.data + e, kTagNames[k], 4) != 0) continue;
      // Reached for known names alone, so a bad offset under an unknown name does no harm.
      if (!r.Has(at, 4)) return false;
      // The section must repeat its own name. If it does not, the tag counts as absent and the
      // parse goes on. Offset 0 can safely mean absent, since the resource signature stands there
      // and matches no tag name.
      if (cmp(r.data + at, kTagNames[k], 4) == 0) tags[k] = at;
    }
  }
  return true;
}

// The section the accessors see for colour (mono = false) or mono data.
const RscLutSection* Active(const RscLutParser* p, bool mono) {
  // An XMTP resource has ink_element 2 and cleared sections, so its callers get a section without
  // tables, not a null pointer.
  if (p->ink_element == 1) return mono ? &p->mono : &p->color;
  if (p->ink_element == 2) return mono ? &p->mono16 : &p->color16;
  return nullptr;
}

// A 0xFF filler inside `count` is returned as it is; kAbsent is for indexes outside the section.
uint32_t InkCode(const uint8_t* codes, uint32_t count, uint32_t k) {
  return (codes == nullptr || count == kAbsent || k >= count) ? kAbsent : codes[k];
}

// If the very first code is 0xFF the full count is returned: codes 1, 2, 0xFF, 0xFF give 2, but
// four times 0xFF gives 4.
uint32_t InkNum(const uint8_t* codes, uint32_t count) {
  if (codes == nullptr || count == kAbsent) return kAbsent;
  const uint32_t n = InksUsed(codes, count);
  return n < 1 ? count : n;
}

// kAbsent needs its own test, because as a count it would let through the indexes below it.
uint32_t GridPos(const uint8_t* grid, uint32_t count, uint32_t i, uint32_t elem) {
  return (grid == nullptr || count == kAbsent || i >= count) ? kAbsent : Pos(grid, i, elem);
}

// Mode 0 all n values, 1 all with `ink` cleared, 2 only `ink`.
template <class T, class Read>
void Fill(T* out, uint32_t n, uint32_t mode, uint32_t ink, Read read) {
  // With n = 4 and ink = 2 the result is 0, 0, value, 0. The callers limit `ink` by the section's
  // full ink count and not by n, so `out` needs room for that many entries.
  if (mode == 2) {
    for (uint32_t k = 0; k < n; ++k) out[k] = 0;
    out[ink] = static_cast<T>(read(ink));
    return;
  }
  for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<T>(read(k));
  if (mode == 1) out[ink] = 0;
}

// Grid point index of a colour look-up, or kAbsent; idx holds dim indexes.
uint32_t ColorPoint(const RscLutSection* s, uint32_t dim, const uint32_t* idx, uint32_t ink, const void* out) {
  if (s == nullptr || out == nullptr || s->dimension != dim || s->lut == nullptr || s->ink_code == nullptr) {
    return kAbsent;
  }
  // Checked in each mode, so a caller that wants all inks must still pass a valid `ink`.
  if (ink >= s->ink_num) return kAbsent;
  // The last index runs fastest. With 17 points the indexes 1, 2, 3 give (1 * 17 + 2) * 17 + 3 =
  // 326. Grid counts are single bytes, so even 255 to the 4th minus 1 fits 32 bits.
  uint32_t p = 0;
  for (uint32_t k = 0; k < dim; ++k) {
    if (idx[k] >= s->grid_num) return kAbsent;
    p = p * s->grid_num + idx[k];
  }
  return p;
}

// Looks in the 8-bit section directly and not through Active, so a parser on 16-bit tables answers
// kAbsent here because that section was cleared.
uint32_t Color8(const RscLutParser* p, uint32_t dim, const uint32_t* idx, uint32_t mode, uint32_t ink,
                uint8_t* out) {
  if (p == nullptr) return kAbsent;
  const RscLutSection* s = &p->color;
  const uint32_t at = ColorPoint(s, dim, idx, ink, out);
  if (at == kAbsent) return kAbsent;
  // Each grid point holds ink_num values, unused inks included: point 326 with 4 inks starts at
  // byte 1304.
  const uint8_t* v = s->lut + uint64_t{at} * s->ink_num;
  Fill(out, InksUsed(s->ink_code, s->ink_num), mode, ink, [v](uint32_t k) { return v[k]; });
  return 0;
}

// 16-bit values of n entries from `v` (ink element 2) or widened 8-bit ones.
auto Reader16(const uint8_t* v, uint32_t elem, const uint32_t* widen) {
  // The lambda copies the pointers, not the data. `widen` is indexed by an 8-bit table value and
  // so needs 256 entries.
  return [=](uint32_t k) -> uint16_t {
    return elem == 2 ? CPR_LeToUint16(v + 2 * k) : static_cast<uint16_t>(widen[v[k]] & 0xFFFF);
  };
}

// Serves both widths: 16-bit tables are read as they are, 8-bit ones go through `widen`, which may
// therefore be null for 16-bit tables alone.
uint32_t Color16(const RscLutParser* p, uint32_t dim, const uint32_t* idx, uint32_t mode, uint32_t ink,
                 const uint32_t* widen, uint16_t* out) {
  if (p == nullptr) return kAbsent;
  const RscLutSection* s = Active(p, false);
  const uint32_t at = ColorPoint(s, dim, idx, ink, out);
  if (at == kAbsent || (p->ink_element == 1 && widen == nullptr)) return kAbsent;
  const uint8_t* v = s->lut + uint64_t{at} * s->ink_num * p->ink_element;
  Fill(out, InksUsed(s->ink_code, s->ink_num), mode, ink, Reader16(v, p->ink_element, widen));
  return 0;
}

// Returns 0 even when no values were copied; the caller has to look at the count. Either output
// may be null.
uint32_t CopyReb(uint32_t count, const uint32_t* grid, uint32_t* outCount, uint32_t* values) {
  if (outCount != nullptr) *outCount = count;
  if (values != nullptr && grid != nullptr && count != kAbsent && count > 0) {
    // Limited to the size of the stored copy, so `values` needs room for at most kLutRebGridValues
    // words.
    std::memcpy(values, grid, (count > kLutRebGridValues ? kLutRebGridValues : count) * sizeof(uint32_t));
  }
  return 0;
}

}  // namespace

// ---- read info ----

template <class B>
RscLutReadInfo* Rsc_GetLutReadInfo(uint32_t id, RscCompareFn cmp, RscResMgr* res, MgrMemMgr* mem) {
  // Accepts two kinds of resource. A LUT itself ('ZR') becomes a single area, while a list ('zr')
  // is expanded into one area per entry. The caller owns the record and releases it with
  // Rsc_DeleteLutReadInfo.
  if (cmp == nullptr) return nullptr;
  uint32_t size = 0;
  const uint8_t* data = Rsc_GetResource(res, id, static_cast<uint32_t>(B::ResType(ResKind::LutReadInfo)), &size);
  if (data == nullptr) return nullptr;
  auto* info = static_cast<RscLutReadInfo*>(Mgr_AllocMem(mem, sizeof(RscLutReadInfo)));
  if (info == nullptr) return nullptr;
  info->reb_grid = static_cast<RscLutRebGrid*>(Mgr_AllocMem(mem, kLutMaxAreas * sizeof(RscLutRebGrid)));
  if (info->reb_grid == nullptr) {
    Mgr_FreeMem(mem, info);
    return nullptr;
  }
  info->area_num = kAbsent;
  std::memset(info->lut_id, 0xFF, sizeof(info->lut_id));
  std::memset(info->reb_grid, 0xFF, kLutMaxAreas * sizeof(RscLutRebGrid));
  const RscBytes r{data, size};
  if (RscHasSignature(r, 0, kLutSig, 2, cmp)) {
    info->area_num = 1;
    // The area uses the very resource just examined. Its rebuild grid keeps the 0xFF fill, since a
    // plain LUT brings no grid of its own.
    info->lut_id[0] = id;
    return info;
  }
  // Preset to failure, so that an unknown signature takes the same clean-up path as a list that
  // does not parse.
  uint32_t rc = kAbsent;
  if (RscHasSignature(r, 0, kLutListSig, 2, cmp)) {
    rc = Rsc_CreateLutChgResParser(data, size, info);
  } else {
    Store<B>(kLutSignature);
  }
  if (rc != 0) {
    Rsc_DeleteLutReadInfo<B>(info, mem);
    return nullptr;
  }
  return info;
}

// Reads a LUT list: the word at 12 gives the table, which holds the area count and one offset per
// area. Each entry is a 16-bit LUT id, a 16-bit value count and that many 32-bit grid values. On
// failure the record may be partly filled; Rsc_GetLutReadInfo then discards it.
uint32_t Rsc_CreateLutChgResParser(const uint8_t* rsc, uint32_t size, RscLutReadInfo* info) {
  const RscBytes r{rsc, size};
  if (rsc == nullptr || info == nullptr || info->reb_grid == nullptr || !r.Has(8, 8) || r.U32(8) != 1) {
    return kAbsent;
  }
  const uint32_t table = r.U32(12);
  if (!r.Has(table, 4)) return kAbsent;
  const uint32_t n = r.U32(table);
  info->area_num = n;
  // The upper limit protects the fixed arrays of the record, which have kLutMaxAreas places.
  if (n < 1 || n > kLutMaxAreas || !r.Has(uint64_t{table} + 4, 4ull * n)) return kAbsent;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = r.U32(table + 4 + 4 * i);
    if (!r.Has(at, 4)) return kAbsent;
    const uint32_t count = r.U16(at + 2);
    // The first area sets the number of grid values, and a later area with another number refuses
    // the whole list.
    if (count < 1 || count > kLutRebGridValues || (i > 0 && count != previous)) return kAbsent;
    if (!r.Has(uint64_t{at} + 4, 4ull * count)) return kAbsent;
    previous = count;
    // The id is signed in the resource, so 0xFFFE becomes 0xFFFFFFFE.
    info->lut_id[i] = static_cast<uint32_t>(int32_t{r.I16(at)});
    RscLutRebGrid& g = info->reb_grid[i];
    g.count = count;
    for (uint32_t k = 0; k < count; ++k) g.values[k] = r.U32(at + 4 + 4 * k);
  }
  return 0;
}

int32_t Rsc_GetLutChgResAreaNum(const RscLutReadInfo* info) {
  return info == nullptr ? 0 : static_cast<int32_t>(info->area_num);
}

// The grid array goes first because its pointer lives in the record. If freeing it fails, the
// record is kept and the code is returned.
template <class B>
uint32_t Rsc_DeleteLutReadInfo(RscLutReadInfo* info, MgrMemMgr* mem) {
  if (info == nullptr) return B::Detail(kLutMajor, 1);
  const uint32_t rc = Mgr_FreeMem(mem, info->reb_grid);
  if (rc != 0) return rc;
  return Mgr_FreeMem(mem, info);
}

// ---- parsers ----

template <class B>
RscLutParser** Rsc_CreateMultipleAreaLutResParser(const RscLutReadInfo* info, RscResMgr* res, MgrMemMgr* mem,
                                                  RscCompareFn cmp, RscAtoiFn atoiFn, uint32_t* usesXmtp) {
  // Makes one parser per area, in area order, and returns null as soon as one area fails.
  if (info == nullptr || info->reb_grid == nullptr || info->area_num < 1 || info->area_num > kLutMaxAreas) {
    return nullptr;
  }
  const uint32_t n = info->area_num;
  auto** out = static_cast<RscLutParser**>(Mgr_AllocMem(mem, n * sizeof(RscLutParser*)));
  if (out == nullptr) return nullptr;
  uint32_t xmtp = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Areas with the same LUT id share one parser: ids 7, 9, 7 load two resources and out[2]
    // equals out[0]. The shared parser carries the rebuild grid of the first such area. The test
    // reads out[i] before it is set, so it relies on zeroed memory from Mgr_AllocMem.
    for (uint32_t j = 0; j < i && out[i] == nullptr; ++j) {
      if (info->lut_id[j] == info->lut_id[i]) out[i] = out[j];
    }
    if (out[i] == nullptr) {
      uint32_t size = 0;
      const uint8_t* data =
          Rsc_GetResource(res, info->lut_id[i], static_cast<uint32_t>(B::ResType(ResKind::Lut)), &size);
      if (data == nullptr) return nullptr;
      out[i] = Rsc_CreateLutResParser<B>(data, size, &info->reb_grid[i], cmp, atoiFn, mem);
      if (out[i] == nullptr) return nullptr;
    }
    if (out[i]->xmtp.lut != nullptr) ++xmtp;
  }
  // XMTP is all or nothing: one XMTP area among three refuses the job's whole set.
  if (xmtp != 0 && xmtp != n) return nullptr;
  if (usesXmtp != nullptr) *usesXmtp = xmtp > 0 ? 1 : 0;
  return out;
}

// Builds a parser in a fixed order: signature, tags, version, the four tables, the choice of table
// width, grey data, gamma values, then XMTP. The later steps depend on the tag offsets, and the
// sections not chosen are cleared before any accessor can see them.
template <class B>
RscLutParser* Rsc_CreateLutResParser(const uint8_t* rsc, uint32_t size, const RscLutRebGrid* reb, RscCompareFn cmp,
                                     RscAtoiFn atoiFn, MgrMemMgr* mem) {
  if (rsc == nullptr || cmp == nullptr || atoiFn == nullptr) return nullptr;
  const RscBytes r{rsc, size};
  if (!RscHasSignature(r, 0, kLutSig, 2, cmp)) {
    Store<B>(kLutSignature);
    return nullptr;
  }
  uint32_t tags[kTagCount] = {};
  // The 16-bit tables are the last two tags; a build without them does not see them.
  const int known = B::kLutWideTables ? kTagCount : kWlut;
  // The header test must stand first, since LocateTags and the version copy read inside those 24
  // bytes.
  if (!r.Has(0, kHeaderSize) || !LocateTags(r, cmp, known, tags)) return nullptr;
  // The xmtp and ctcn parts are left untouched when their tags are missing, so their null pointers
  // and zero counts come from the allocation, which has to be zeroed.
  auto* p = static_cast<RscLutParser*>(Mgr_AllocMem(mem, sizeof(RscLutParser)));
  if (p == nullptr) return nullptr;
  // The version digits are not ended in the resource: convert a copy.
  char version[5] = {};
  std::memcpy(version, rsc + 16, 4);
  if (atoiFn(version) != static_cast<int>(kVersion)) {
    Store<B>(kLutVersion);
    return nullptr;
  }

  RscLutSection* sections[4] = {&p->color, &p->color16, &p->mono, &p->mono16};
  for (RscLutSection* s : sections) {
    ClearSection(s);
    // Set apart from ClearSection, which leaves it alone, so that a section without a tag reports
    // no rebuild grid.
    s->reb_grid_num = kAbsent;
  }
  static constexpr Tag kSectionTags[4] = {kClut, kWlut, kMlut, kWmlt};
  // The bits follow the order of kSectionTags: clut 8, wlut 4, mlut 2, wmlt 1. XMTP adds 16
  // further down.
  static constexpr uint32_t kSectionBits[4] = {8, 4, 2, 1};
  uint32_t combination = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t t = tags[kSectionTags[i]];
    if (t == 0) continue;
    const uint32_t elem = (i == 1 || i == 3) ? 2 : 1;
    const Sec sec = i < 2 ? ReadColor<B>(r, t, elem, reb, cmp, mem, sections[i])
                          : ReadMono<B>(r, t, elem, reb, mem, sections[i]);
    if (sec == Sec::Fatal) return nullptr;
    // A section that failed its checks is cleared, so that no accessor reads
    // a table the parse refused.
    if (sec == Sec::Ok) {
      combination |= kSectionBits[i];
    } else if (!B::kLutWideTables) {
      return nullptr;  // no other table can stand in for a refused one
    } else {
      ClearSection(sections[i]);
    }
  }
  // Counts the tag's presence; the section's content is read and checked later.
  if (tags[kXmtp] != 0) combination |= 16;
  if (!B::kLutWideTables) combination = 8;  // every table is 8-bit; none is required
  // Accepted are 8-bit colour with or without mono (10 or 8), 16-bit colour with or without mono
  // (5 or 4), and XMTP alone (16). clut with wlut gives 12 and is refused, but if that clut was
  // damaged the sum is 4 and the 16-bit table is used. Mono without colour is refused too.
  switch (combination) {
    case 8:
    case 10:
      p->ink_element = 1;
      ClearSection(&p->color16);
      ClearSection(&p->mono16);
      break;
    case 4:
    case 5:
      p->ink_element = 2;
      ClearSection(&p->color);
      ClearSection(&p->mono);
      break;
    case 16:
      p->ink_element = 2;
      for (RscLutSection* s : sections) ClearSection(s);
      break;
    default:
      return nullptr;
  }

  p->gray = RscLutGraySection{kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, nullptr, nullptr, nullptr};
  if (tags[kEgry] != 0 && !ReadGray<B>(r, tags[kEgry], &p->gray)) return nullptr;

  // Reads one or two signed 16-bit values behind a tag name. A missing tag is no error and leaves
  // kAbsent; a tag cut off by the end of the resource fails the parse.
  auto pair = [&](Tag tag, uint32_t* a, uint32_t* b) -> bool {
    *a = kAbsent;
    if (b != nullptr) *b = kAbsent;
    const uint32_t t = tags[tag];
    if (t == 0) return true;
    if (!r.Has(t, b != nullptr ? 8 : 6)) return false;
    *a = static_cast<uint32_t>(int32_t{r.I16(t + 4)});
    if (b != nullptr) *b = static_cast<uint32_t>(int32_t{r.I16(t + 6)});
    return true;
  };
  if (!pair(kCdbg, &p->color_dbg0, &p->color_dbg255) || !pair(kMdbg, &p->mono_dbg0, &p->mono_dbg255) ||
      !pair(kGama, &p->gamma, nullptr)) return nullptr;

  if (tags[kXmtp] != 0) {
    p->has_xmtp = 1;
    // Set before "inkd" is read, so that a resource without that tag reports no total duty.
    // Without an XMTP tag, "inkd" and "ctcn" are not read.
    p->xmtp.total_ink_duty = kAbsent;
    if (tags[kInkd] != 0 && !ReadInkDuty(r, tags[kInkd], &p->xmtp.total_ink_duty)) return nullptr;
    if (!ReadXmtp<B>(r, tags[kXmtp], reb, mem, &p->xmtp)) return nullptr;
    if (tags[kCtcn] != 0 && !ReadCtcn(r, tags[kCtcn], &p->ctcn)) return nullptr;
  }

  // The grey section and the "gama" tag may both state a gamma. If both do, they must agree: 220
  // and 180 refuse the resource, while a single value stands unchecked.
  if (p->gray.gamma != kAbsent && p->gamma != kAbsent && p->gray.gamma != p->gamma) {
    Store<B>(kLutGammaMismatch);
    return nullptr;
  }
  return p;
}

// Frees the five rebuild grid copies and then the parser. The tables belong to the resource and
// are left alone. The first failing free ends the run with the parser still allocated.
template <class B>
uint32_t Rsc_DeleteLutResParser(RscLutParser* p, MgrMemMgr* mem) {
  if (p == nullptr) return B::Detail(kLutMajor, 2);
  for (uint32_t* grid : {p->color.reb_grid, p->color16.reb_grid, p->mono.reb_grid, p->mono16.reb_grid,
                         p->xmtp.reb_grid}) {
    const uint32_t rc = Mgr_FreeMem(mem, grid);
    if (rc != 0) return rc;
  }
  return Mgr_FreeMem(mem, p);
}

// ---- accessors ----

namespace {

// Takes a pointer to member, so that one function covers the null and table-width checks for
// several fields.
uint32_t Field(const RscLutParser* p, bool mono, uint32_t RscLutSection::*field) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, mono);
  return s == nullptr ? kAbsent : s->*field;
}

}  // namespace

uint32_t Rsc_GetLutRscInkElement(const RscLutParser* p) { return p == nullptr ? kAbsent : p->ink_element; }

uint32_t Rsc_GetLutColorDimension(const RscLutParser* p) { return Field(p, false, &RscLutSection::dimension); }
uint32_t Rsc_GetLutColorGridNum(const RscLutParser* p) { return Field(p, false, &RscLutSection::grid_num); }
uint32_t Rsc_GetLutColorInkCode(const RscLutParser* p, uint32_t k) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, false);
  return s == nullptr ? kAbsent : InkCode(s->ink_code, s->ink_num, k);
}
uint32_t Rsc_GetLutColorInkNum(const RscLutParser* p) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, false);
  return s == nullptr ? kAbsent : InkNum(s->ink_code, s->ink_num);
}
uint32_t Rsc_GetLutColorGridPos(const RscLutParser* p, uint32_t i) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, false);
  return s == nullptr ? kAbsent : GridPos(s->grid_pos, s->grid_num, i, p->ink_element);
}

uint32_t Rsc_GetLutColor3dLut(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mode,
                              uint32_t ink, uint8_t* out) {
  const uint32_t idx[3] = {i0, i1, i2};
  return Color8(p, 3, idx, mode, ink, out);
}
uint32_t Rsc_GetLutColor4dLut(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                              uint32_t mode, uint32_t ink, uint8_t* out) {
  const uint32_t idx[4] = {i0, i1, i2, i3};
  return Color8(p, 4, idx, mode, ink, out);
}
uint32_t Rsc_GetLutColor3dLut16bit(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mode,
                                   uint32_t ink, const uint32_t* widen, uint16_t* out) {
  const uint32_t idx[3] = {i0, i1, i2};
  return Color16(p, 3, idx, mode, ink, widen, out);
}
uint32_t Rsc_GetLutColor4dLut16bit(const RscLutParser* p, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                                   uint32_t mode, uint32_t ink, const uint32_t* widen, uint16_t* out) {
  const uint32_t idx[4] = {i0, i1, i2, i3};
  return Color16(p, 4, idx, mode, ink, widen, out);
}

uint32_t Rsc_GetLutMonoDimension(const RscLutParser* p) { return Field(p, true, &RscLutSection::dimension); }
uint32_t Rsc_GetLutMonoGridNum(const RscLutParser* p) { return Field(p, true, &RscLutSection::grid_num); }
// Mono sections store no ink codes, so each ink index within range answers code 0.
uint32_t Rsc_GetLutMonoInkCode(const RscLutParser* p, uint32_t k) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, true);
  return (s == nullptr || s->ink_num == kAbsent || k >= s->ink_num) ? kAbsent : 0;
}
// Reports one ink however many values a grid point holds; the look-ups below still deliver ink_num
// values per point.
uint32_t Rsc_GetLutMonoInkNum(const RscLutParser* p) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, true);
  return (s == nullptr || s->ink_num == kAbsent || s->ink_num < 1) ? kAbsent : 1;
}
uint32_t Rsc_GetLutMonoGridPos(const RscLutParser* p, uint32_t i) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, true);
  if (s == nullptr) return kAbsent;
  // Without stored positions the answer is 0 for any index, where the colour accessor gives
  // kAbsent.
  if (s->grid_pos == nullptr) return 0;
  return GridPos(s->grid_pos, s->grid_num, i, p->ink_element);
}
// Reads the 8-bit section directly, so it answers kAbsent once that section is cleared. `out` must
// hold ink_num bytes.
uint32_t Rsc_GetLutMonoLut(const RscLutParser* p, uint32_t i, uint8_t* out) {
  if (p == nullptr || out == nullptr || p->mono.lut == nullptr || i >= p->mono.grid_num) return kAbsent;
  std::memcpy(out, p->mono.lut + uint64_t{i} * p->mono.ink_num, p->mono.ink_num);
  return 0;
}
uint32_t Rsc_GetLutMonoLut16bit(const RscLutParser* p, uint32_t i, const uint32_t* widen, uint16_t* out) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, true);
  if (s == nullptr || out == nullptr || s->lut == nullptr || i >= s->grid_num) return kAbsent;
  if (p->ink_element == 1 && widen == nullptr) return kAbsent;
  const auto read = Reader16(s->lut + uint64_t{i} * s->ink_num * p->ink_element, p->ink_element, widen);
  // Covers the full ink count, as there are no mono ink codes that could mark an ink as unused.
  for (uint32_t k = 0; k < s->ink_num; ++k) out[k] = read(k);
  return 0;
}

uint32_t Rsc_GetLut16GrayDimension(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gray.dimension; }
uint32_t Rsc_GetLut16GrayUnitSize(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gray.unit_size; }
uint32_t Rsc_GetLut16GrayGridNum(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gray.grid_num; }
uint32_t Rsc_GetLut16GrayGamma(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gray.gamma; }
uint32_t Rsc_GetLut16GrayMaxValue(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gray.max_value; }
uint32_t Rsc_GetLut16GrayInkCode(const RscLutParser* p, uint32_t k) {
  return p == nullptr ? kAbsent : InkCode(p->gray.ink_code, p->gray.unit_size, k);
}
uint32_t Rsc_GetLut16GrayInkNum(const RscLutParser* p) {
  return p == nullptr ? kAbsent : InkNum(p->gray.ink_code, p->gray.unit_size);
}
uint32_t Rsc_GetLut16GrayGridPos(const RscLutParser* p, uint32_t i) {
  return p == nullptr ? kAbsent : GridPos(p->gray.grid_pos, p->gray.grid_num, i, 1);
}
uint32_t Rsc_GetLut16GrayLut(const RscLutParser* p, uint32_t i, uint32_t mode, uint32_t ink, int32_t* out) {
  if (p == nullptr || out == nullptr || p->gray.lut == nullptr || i >= p->gray.grid_num) return kAbsent;
  const RscLutSection* s = Active(p, false);
  const uint32_t n = InksUsed(p->gray.ink_code, p->gray.unit_size);
  // Grey values also need an active colour table with at least as many inks: 4 grey inks beside 3
  // colour inks give kAbsent, and so does an XMTP resource, whose colour section is cleared.
  if (s == nullptr || s->ink_num == kAbsent || n > s->ink_num || ink >= p->gray.unit_size) return kAbsent;
  const uint8_t* v = p->gray.lut + 2ull * i * p->gray.unit_size;
  Fill(out, n, mode, ink, [v](uint32_t k) { return CPR_LeToUint16(v + 2 * k); });
  return 0;
}

uint32_t Rsc_GetLutColorDblGamma0(const RscLutParser* p) { return p == nullptr ? kAbsent : p->color_dbg0; }
uint32_t Rsc_GetLutColorDblGamma255(const RscLutParser* p) { return p == nullptr ? kAbsent : p->color_dbg255; }
uint32_t Rsc_GetLutMonoDblGamma0(const RscLutParser* p) { return p == nullptr ? kAbsent : p->mono_dbg0; }
uint32_t Rsc_GetLutMonoDblGamma255(const RscLutParser* p) { return p == nullptr ? kAbsent : p->mono_dbg255; }
void Rsc_GetLutDblGammaPair(const RscLutParser* p, bool mono, uint32_t* g0, uint32_t* g255) {
  *g0 = mono ? Rsc_GetLutMonoDblGamma0(p) : Rsc_GetLutColorDblGamma0(p);
  *g255 = mono ? Rsc_GetLutMonoDblGamma255(p) : Rsc_GetLutColorDblGamma255(p);
}
uint32_t Rsc_GetLutGamma(const RscLutParser* p) { return p == nullptr ? kAbsent : p->gamma; }

uint32_t Rsc_GetLutXMTPDimension(const RscLutParser* p) { return p == nullptr ? kAbsent : p->xmtp.dimension; }
uint32_t Rsc_GetLutXMTPGridNum(const RscLutParser* p) { return p == nullptr ? kAbsent : p->xmtp.grid_num; }
uint32_t Rsc_GetLutXMTPGamma(const RscLutParser* p) {
  return p == nullptr ? kAbsent : static_cast<uint32_t>(p->xmtp.gamma);
}
uint32_t Rsc_GetLutXMTPInkCode(const RscLutParser* p, uint32_t k) {
  return p == nullptr ? kAbsent : InkCode(p->xmtp.ink_code, p->xmtp.ink_num, k);
}
uint32_t Rsc_GetLutXMTPInkNum(const RscLutParser* p) {
  return p == nullptr ? kAbsent : InkNum(p->xmtp.ink_code, p->xmtp.ink_num);
}
uint32_t Rsc_GetLutXMTPGridPos(const RscLutParser* p, uint32_t i) {
  return p == nullptr ? kAbsent : GridPos(p->xmtp.grid_pos, p->xmtp.grid_num, i, 1);
}
uint32_t Rsc_GetLutXMTPLut(const RscLutParser* p, uint32_t i, uint32_t* out) {
  if (p == nullptr || out == nullptr || p->xmtp.dimension != 1 || p->xmtp.ink_code == nullptr ||
      p->xmtp.lut == nullptr || i >= p->xmtp.grid_num) {
    return kAbsent;
  }
  // Steps by the full ink count although just the used inks are copied: point 5 with 6 inks starts
  // at byte 60.
  const uint8_t* v = p->xmtp.lut + 2ull * i * p->xmtp.ink_num;
  const uint32_t n = InksUsed(p->xmtp.ink_code, p->xmtp.ink_num);
  for (uint32_t k = 0; k < n; ++k) out[k] = CPR_LeToUint16(v + 2 * k);
  return 0;
}
// A duty of 0 counts as not given, and so does a value above 0x7FFFFFFF, which would be negative
// as a signed number.
uint32_t Rsc_GetLutXMTPTotalInkDuty(const RscLutParser* p) {
  return (p == nullptr || p->xmtp.total_ink_duty == 0 || p->xmtp.total_ink_duty > 0x7FFFFFFF)
             ? kAbsent
             : p->xmtp.total_ink_duty;
}
uint32_t Rsc_GetLutXMTPMaxValue(const RscLutParser* p) {
  return (p == nullptr || p->xmtp.max_value == 0 || p->xmtp.max_value > 0x7FFFFFFF) ? kAbsent : p->xmtp.max_value;
}
uint32_t Rsc_GetLutXMTPCtcnNum(const RscLutParser* p) {
  return (p == nullptr || p->ctcn.ctcn_num == 0) ? kAbsent : p->ctcn.ctcn_num;
}
uint32_t Rsc_GetLutXMTPCtcnIncAndDecRate(const RscLutParser* p) { return p == nullptr ? kAbsent : p->ctcn.rate_unit; }

// Fills three tone rows and three rate rows of six values each. The pointers are all checked
// before the first write, so a refusal leaves the caller's arrays as they were.
uint32_t Rsc_GetLutXMTPColorControlParam(const RscLutParser* p, int32_t* const* tones, int32_t* const* rates) {
  if (p == nullptr || tones == nullptr || rates == nullptr || p->xmtp.ink_code == nullptr) return kAbsent;
  for (int i = 0; i < 3; ++i) {
    if (tones[i] == nullptr || rates[i] == nullptr) return kAbsent;
  }
  uint32_t light = 0;
  const uint32_t n = InksUsed(p->xmtp.ink_code, p->xmtp.ink_num);
  for (uint32_t k = 0; k < n; ++k) {
    if (p->xmtp.ink_code[k] == 4 || p->xmtp.ink_code[k] == 5) ++light;
  }
  int types[3] = {1, 2, 3};
  // With two inks of code 4 or 5, tone types 4 and 5 replace types 1 and 2; type 3 stays. One such
  // ink, or more than two, is refused.
  if (light == 2) {
    types[0] = 4;
    types[1] = 5;
  } else if (light != 0) {
    return kAbsent;
  }
  for (int i = 0; i < 3; ++i) {
    // Rows are filed under type - 1, but ranges under i, which fits because ToneRange gives types
    // 1 and 4 range 0 and types 2 and 5 range 1.
    const int32_t* t = p->ctcn.tone[types[i] - 1];
    const int32_t* r = p->ctcn.rate[types[i] - 1];
    // The output order differs from the stored one: tones 10, 20, 30, 40 come out as 30, 10, 40,
    // 20, followed by -75 and 75. Rates 1 to 6 come out as 5, 3, 6, 4, 2, 1.
    const int32_t tone[6] = {t[2], t[0], t[3], t[1], p->ctcn.range[i][0], p->ctcn.range[i][1]};
    const int32_t rate[6] = {r[4], r[2], r[5], r[3], r[1], r[0]};
    std::memcpy(tones[i], tone, sizeof(tone));
    std::memcpy(rates[i], rate, sizeof(rate));
  }
  return 0;
}

uint32_t Rsc_GetColorRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, false);
  return s == nullptr ? kAbsent : CopyReb(s->reb_grid_num, s->reb_grid, count, values);
}
uint32_t Rsc_GetMonoRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values) {
  const RscLutSection* s = p == nullptr ? nullptr : Active(p, true);
  return s == nullptr ? kAbsent : CopyReb(s->reb_grid_num, s->reb_grid, count, values);
}
// XMTP keeps its own grid copy, so this does not go through Active as the colour and mono versions
// do.
uint32_t Rsc_GetXMTPRebGrid(const RscLutParser* p, uint32_t* count, uint32_t* values) {
  return p == nullptr ? kAbsent : CopyReb(p->xmtp.reb_grid_num, p->xmtp.reb_grid, count, values);
}

// The templates are defined here and not in a header, so each build type needs its instantiation
// from this macro or its callers will not link.
#define ZR_LUT_BUILD(B)                                                                                         \
  template RscLutReadInfo* Rsc_GetLutReadInfo<B>(uint32_t, RscCompareFn, RscResMgr*, MgrMemMgr*);              \
  template uint32_t Rsc_DeleteLutReadInfo<B>(RscLutReadInfo*, MgrMemMgr*);                                      \
  template RscLutParser** Rsc_CreateMultipleAreaLutResParser<B>(const RscLutReadInfo*, RscResMgr*, MgrMemMgr*, \
                                                                RscCompareFn, RscAtoiFn, uint32_t*);            \
  template RscLutParser* Rsc_CreateLutResParser<B>(const uint8_t*, uint32_t, const RscLutRebGrid*, RscCompareFn, \
                                                   RscAtoiFn, MgrMemMgr*);                                      \
  template uint32_t Rsc_DeleteLutResParser<B>(RscLutParser*, MgrMemMgr*);
ZR_LUT_BUILD(CprBuild)
ZR_LUT_BUILD(Q8Build)
#undef ZR_LUT_BUILD

}  // namespace zr::hte
