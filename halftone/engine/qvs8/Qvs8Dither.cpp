/*
 * Loads the dither resources of a print mode and answers questions about them by area and colour
 * code. QVSCreateDthResMgr reads either a switch resource, which names a dither number for each
 * area and colour, or one plain dither used for all colours, then creates the parsers and the
 * single offset parser. Slots with the same number share one parser, which both deletion and
 * QVSIsSameDth rely on. Lookups turn the colour code into a slot position through Order, fetch the
 * parser and pass its answer on, with -1 for anything that cannot be resolved. The manager keeps
 * the colour manager's pointer, so that object must outlive it.
 */
#include "halftone/engine/qvs8/Qvs8Dither.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint8_t kSwitchSig[4] = {0xFC, 0xF9, 0x2E, 0xB8};
constexpr uint32_t kSwcHead = 16;
constexpr uint32_t kNoNumber = 0xFFFF;  // a switch entry that names no dither
// Bounds the stack array that QVSGetDthResMgrUBECThresh sorts; a larger block is refused there.
constexpr int32_t kMaxBlockElements = 256;

void Detail(uint32_t major, uint32_t minor) { ErrorInfo<Q8Build>::Set(Q8Build::Detail(major, minor)); }

int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Dither-offset order of a colour code, or -1.
int32_t Order(const QvsDthResMgr* m, uint32_t code) {
  if (m == nullptr) return -1;
  // Two translations are needed: the code to its output order, then that to the dither-offset
  // order by which the slots are indexed.
  const uint32_t out = Cgr_GetOutputColorOrder(m->colours, code);
  if (out == kAbsent) return -1;
  const uint32_t pos = Cgr_GetOutputDthOffOrder(m->colours, static_cast<int32_t>(out));
  // The unsigned comparison keeps every result inside the slot array; a position of kQvsColors or
  // more is reported as -1.
  return pos < static_cast<uint32_t>(kQvsColors) ? static_cast<int32_t>(pos) : -1;
}

int32_t ByParser(const QvsDthResMgr* m, int32_t area, uint32_t code, uint32_t (*get)(const RscDthParser*)) {
  const RscDthParser* p = QVSGetDthParser(m, area, code);
  return p == nullptr ? -1 : Signed(get(p));
}

}  // namespace

// Form 1 has a single table straight after the 16-byte head. Form 2 gives the area count in byte
// 10 and then one 32-bit offset per area, counted from the start of the resource. Each table holds
// a 16-bit number per colour: with 2 areas and 6 colours the offsets lie at 16 and 20, and each
// table takes 12 bytes.
QvsDthSwcParser* QVSCreateDthSwcResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp, MgrMemMgr* mem) {
  const RscBytes r{rsc, size};
  auto fail = [](uint32_t minor) -> QvsDthSwcParser* {
    Detail(kDthSwcMajor, minor);
    return nullptr;
  };
  if (!RscHasSignature(r, 4, kSwitchSig, 4, cmp)) return fail(kDthSwcSignature);
  if (!r.Has(0, kSwcHead)) return fail(kDthSwcMalformed);
  const uint32_t form = r.U8(8), colours = r.U8(9);
  if (form != 1 && form != 2) return fail(kDthSwcForm);
  if (colours > static_cast<uint32_t>(kQvsColors)) return fail(kDthSwcColorCount);
  const uint32_t areas = form == 1 ? 1 : r.U8(10);
  if (areas > static_cast<uint32_t>(kQvsAreas)) return fail(kDthSwcAreas);
  // The offset list has to be inside the resource before the loop below reads from it.
  if (form == 2 && !r.Has(kSwcHead, 4ull * areas)) return fail(kDthSwcMalformed);
  auto* p = static_cast<QvsDthSwcParser*>(Mgr_AllocMem(mem, sizeof(QvsDthSwcParser)));
  if (p == nullptr) return nullptr;
  p->color_num = colours;
  p->area_num = areas;
  for (uint32_t s = 0; s < areas; ++s) {
    const uint32_t at = form == 1 ? kSwcHead : r.U32(kSwcHead + 4 * s);
    // Offsets come from the resource itself, so each table is checked for its full length; on
    // failure the half-filled parser is released before the detail is set.
    if (!r.Has(at, 2ull * colours)) {
      Mgr_FreeMem(mem, p);
      return fail(kDthSwcMalformed);
    }
    // The table is not copied: the resource bytes must stay in memory for as long as the parser is
    // used.
    p->table[s] = r.data + at;
  }
  return p;
}

// The numbers are 16 bits wide, so valid results run from 0 to 65535 and cannot be confused with
// the -1 of a failure.
int32_t QVSGetDthResNo(const QvsDthSwcParser* p, int32_t area, int32_t colour) {
  if (p == nullptr || area < 0 || static_cast<uint32_t>(area) >= p->area_num) {
    Detail(kDthSwcMajor, 54);
    return -1;
  }
  if (colour < 0 || static_cast<uint32_t>(colour) >= p->color_num) {
    Detail(kDthSwcMajor, kDthSwcColor);
    return -1;
  }
  return CPR_LeToUint16(p->table[area] + 2 * colour);
}

// A null parser returns the detail as the result and does not record it in ErrorInfo.
uint32_t QVSDeleteDthSwcResParser(QvsDthSwcParser* p, MgrMemMgr* mem) {
  return p == nullptr ? Q8Build::Detail(kDthSwcMajor, 1) : Mgr_FreeMem(mem, p);
}

RscDthOffParser* QVSCreateDthOffResParser(const uint8_t* rsc, uint32_t size, RscCompareFn cmp,
                                          const CgrClrMgr* colours, MgrMemMgr* mem) {
  return Rsc_CreateDthOffResParser<Q8Build>(rsc, size, cmp, colours, mem);
}

// Every area refers to the one offset table of the resource.
int32_t GetDthOffset(const RscDthOffParser* p, int32_t /*area*/, int32_t colour, int32_t size, int32_t which) {
  if (p == nullptr || colour < 0 || size < 0) return -1;
  const auto c = static_cast<uint32_t>(colour), s = static_cast<uint32_t>(size);
  // The selector is 0 for the horizontal and 3 for the vertical offset; other values give -1.
  switch (which) {
    case 0: return Signed(Rsc_GetDthOffsetH<Q8Build>(p, c, s));
    case 3: return Signed(Rsc_GetDthOffsetV<Q8Build>(p, c, s));
    default: return -1;
  }
}
int32_t QVSGetDthOffsetH(const RscDthOffParser* p, int32_t area, int32_t colour, int32_t size) {
  return GetDthOffset(p, area, colour, size, 0);
}
int32_t QVSGetDthOffsetV(const RscDthOffParser* p, int32_t area, int32_t colour, int32_t size) {
  return GetDthOffset(p, area, colour, size, 3);
}

// The steps are: read the numbers, create or share a parser for each slot, then attach the
// offsets. Null is returned as soon as one step fails, so a manager handed out has a parser in
// every slot whose number is not kNoNumber.
QvsDthResMgr* QVSCreateDthResMgr(uint32_t dthNo, uint32_t offNo, const CgrClrMgr* colours, RscCompareFn cmp,
                                 RscResMgr* res, MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kQvsColors) || cmp == nullptr) return nullptr;
  uint32_t size = 0;
  const uint8_t* first = Rsc_GetResource(res, dthNo, static_cast<uint32_t>(Q8Build::ResType(ResKind::Dither)), &size);
  if (first == nullptr) return nullptr;
  auto* m = static_cast<QvsDthResMgr*>(Mgr_AllocMem(mem, sizeof(QvsDthResMgr)));
  if (m == nullptr) return nullptr;
  uint32_t number[kQvsAreas][kQvsColors];
  for (auto& row : number) {
    for (uint32_t& v : row) v = kNoNumber;
  }
  // The signature decides between a switch and a plain dither, so that a
  // plain dither leaves the process-wide detail as it was (it may hold
  // another instance's first failure).
  if (RscHasSignature(RscBytes{first, size}, 4, kSwitchSig, 4, cmp)) {
    QvsDthSwcParser* swc = QVSCreateDthSwcResParser(first, size, cmp, mem);
    if (swc == nullptr) return nullptr;
    // The switch parser accepts a form 2 resource with 0 areas, but a manager without areas could
    // answer nothing, so it is refused here.
    if (swc->area_num < 1) {
      Detail(kDthSwcMajor, kDthSwcAreas);
      return nullptr;
    }
    m->area_num = static_cast<int32_t>(swc->area_num);
    for (int32_t s = 0; s < m->area_num; ++s) {
      for (uint32_t c = 0; c < n; ++c) {
        // The column index c is later matched by the position that Order returns, so the switch
        // table's columns follow the dither-offset order.
        const int32_t no = QVSGetDthResNo(swc, s, static_cast<int32_t>(c));
        if (no < 0) return nullptr;
        number[s][c] = static_cast<uint32_t>(no);
      }
    }
    // The numbers have been copied out by now, so the switch parser is needed no longer.
    if (QVSDeleteDthSwcResParser(swc, mem) != 0) return nullptr;
  } else {
    m->area_num = 1;
    // With the same number in every slot, the sharing search below leaves one parser serving all
    // colours.
    for (uint32_t c = 0; c < n; ++c) number[0][c] = dthNo;
  }
  for (int32_t s = 0; s < m->area_num; ++s) {
    for (uint32_t c = 0; c < n; ++c) {
      // The slot stays null, and lookups for that area and colour then answer -1.
      if (number[s][c] == kNoNumber) continue;
      // Slots before this one in area-then-colour order that name the same
      // resource share its parser.
      for (int32_t s2 = 0; s2 <= s && m->dth[s][c] == nullptr; ++s2) {
        // Earlier areas are searched in full and the current one only up to this slot. For area 1,
        // colour 2 of 4, that means colours 0 to 3 of area 0, then colours 0 and 1 of area 1.
        const uint32_t end = s2 < s ? n : c;
        for (uint32_t c2 = 0; c2 < end; ++c2) {
          if (number[s2][c2] == number[s][c] && m->dth[s2][c2] != nullptr) {
            m->dth[s][c] = m->dth[s2][c2];
            break;
          }
        }
      }
      if (m->dth[s][c] != nullptr) continue;
      uint32_t dthSize = 0;
      const uint8_t* rsc =
          Rsc_GetResource(res, number[s][c], static_cast<uint32_t>(Q8Build::ResType(ResKind::DitherColor)), &dthSize);
      if (rsc == nullptr) return nullptr;
      m->dth[s][c] = Rsc_CreateDthResParser<Q8Build>(rsc, dthSize, cmp, mem);
      if (m->dth[s][c] == nullptr) return nullptr;
    }
  }
  const uint8_t* off =
      Rsc_GetResource(res, offNo, static_cast<uint32_t>(Q8Build::ResType(ResKind::DitherOffset)), &size);
  if (off == nullptr) return nullptr;
  m->off = QVSCreateDthOffResParser(off, size, cmp, colours, mem);
  if (m->off == nullptr) return nullptr;
  m->colours = colours;
  return m;
}

// Deletion carries on after an error so that the remaining parsers, the offsets and the manager
// are still released; the first non-zero code is the one returned.
uint32_t QVSDeleteDthResMgr(QvsDthResMgr* m, MgrMemMgr* mem) {
  if (m == nullptr) return kQvsDthMgrNull;
  uint32_t first = 0;
  for (int s = 0; s < kQvsAreas; ++s) {
    for (int c = 0; c < kQvsColors; ++c) {
      RscDthParser* p = m->dth[s][c];
      if (p == nullptr) continue;
      for (int s2 = 0; s2 < kQvsAreas; ++s2) {
        for (int c2 = 0; c2 < kQvsColors; ++c2) {
          // All slots holding this parser are cleared before it is deleted, since the outer loops
          // would otherwise reach the same pointer again and delete it twice.
          if (m->dth[s2][c2] == p) m->dth[s2][c2] = nullptr;
        }
      }
      const uint32_t rc = Rsc_DeleteDthResParser<Q8Build>(p, mem);
      if (first == 0) first = rc;
    }
  }
  if (m->off != nullptr) {
    const uint32_t rc = Rsc_DeleteDthOffResParser<Q8Build>(m->off, mem);
    m->off = nullptr;
    if (first == 0) first = rc;
  }
  const uint32_t rc = Mgr_FreeMem(mem, m);
  return first != 0 ? first : rc;
}

// Null covers a bad area, a colour code without a position, and a slot whose switch entry names no
// dither.
const RscDthParser* QVSGetDthParser(const QvsDthResMgr* m, int32_t area, uint32_t code) {
  if (m == nullptr || area < 0 || area >= m->area_num) return nullptr;
  const int32_t pos = Order(m, code);
  return pos < 0 ? nullptr : m->dth[area][pos];
}

int32_t QVSGetDthResMgrSizeH(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthSizeH);
}
int32_t QVSGetDthResMgrSizeV(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthSizeV);
}
int32_t QVSGetDthResMgrShiftH(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthShiftH);
}
int32_t QVSGetDthResMgrShiftV(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthShiftV);
}
int32_t QVSGetDthResMgrUBECBlockNumH(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthUBECBlockNumH);
}
int32_t QVSGetDthResMgrUBECBlockSizeH(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthUBECBlockSizeH);
}
int32_t QVSGetDthResMgrUBECBlockSizeV(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return ByParser(m, a, c, Rsc_GetDthUBECBlockSizeV);
}
int32_t QVSGetDthResMgrUBECBlockNum(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return QVSGetDthUBECBlockNum(QVSGetDthParser(m, a, c));
}
int32_t QVSGetDthResMgrUBECBlockNumV(const QvsDthResMgr* m, int32_t a, uint32_t c) {
  return QVSGetDthUBECBlockNumV(QVSGetDthParser(m, a, c));
}

int32_t QVSGetDthUBECBlockNum(const RscDthParser* p) {
  return (p == nullptr || p->type != kDthUbec) ? -1 : Signed(p->block_count);
}
int32_t QVSGetDthUBECBlockNumV(const RscDthParser* p) {
  // A block height of 0 is caught before the division. A dither 64 lines high with blocks of 8
  // lines has 8 block rows.
  if (p == nullptr || p->type != kDthUbec || p->block_height == 0) return -1;
  return Signed(p->height / p->block_height);
}

int32_t QVSGetDthResMgrOffsetH(const QvsDthResMgr* m, int32_t area, uint32_t code) {
  const int32_t size = QVSGetDthResMgrSizeH(m, area, code);
  // A non-negative size proves that the manager exists and that the code has a position, so m->off
  // and Order can be used without another test.
  return size < 0 ? -1 : QVSGetDthOffsetH(m->off, area, Order(m, code), size);
}
int32_t QVSGetDthResMgrOffsetV(const QvsDthResMgr* m, int32_t area, uint32_t code) {
  const int32_t size = QVSGetDthResMgrSizeV(m, area, code);
  return size < 0 ? -1 : QVSGetDthOffsetV(m->off, area, Order(m, code), size);
}

// A plain dither is read directly at x, y. For the block type the pixel is first placed in a
// block, its place there is turned into an order number, and that number selects the threshold.
int32_t QVSGetDthResMgrThresh(const QvsDthResMgr* m, int32_t area, uint32_t code, uint32_t x, uint32_t y) {
  const RscDthParser* p = QVSGetDthParser(m, area, code);
  if (p == nullptr) return -1;
  switch (p->type) {
    case kDthPlain:
      return Signed(Rsc_GetDthThresh(p, x, y));
    case kDthUbec: {
      const DthUbecPlace at =
          Rsc_UbecPlace(x, y, p->block_width, p->block_height, Rsc_GetDthUBECBlockNumH(p));
      return Signed(Rsc_GetDthUBECThresh(p, at.block, Rsc_GetDthUBECOrder(p, at.block, at.place)));
    }
    default:
      return -1;
  }
}

// Gives the threshold of rank element within a block, and through order the rank of the pixel at
// raster position element. Plain dithers have no such lists, so they are worked out by sorting the
// block. The order output is written only on success.
int32_t QVSGetDthResMgrUBECThresh(const QvsDthResMgr* m, int32_t area, uint32_t code, int32_t block, int32_t element,
                                  int32_t w, int32_t h, int32_t* order) {
  if (m == nullptr || order == nullptr || block < 0 || element < 0 || w < 1 || h < 1) return -1;
  const RscDthParser* p = QVSGetDthParser(m, area, code);
  if (p == nullptr) return -1;
  if (p->type == kDthUbec) {
    // The block's element count is what must match; its elements are read in
    // the resource's own order.
    if (uint64_t{p->block_width} * p->block_height != uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h))
      return -1;
    const uint32_t t = Rsc_GetDthUBECThresh(p, static_cast<uint32_t>(block), static_cast<uint32_t>(element));
    const uint32_t o = Rsc_GetDthUBECOrder(p, static_cast<uint32_t>(block), static_cast<uint32_t>(element));
    if (t == kAbsent || o == kAbsent) return -1;
    *order = Signed(o);
    return Signed(t);
  }
  if (p->type != kDthPlain) return -1;
  // The product is taken in 64 bits so that large w and h cannot overflow before the limit is
  // tested.
  const int64_t cells = int64_t{w} * h;
  if (cells > kMaxBlockElements || element >= cells || p->width < static_cast<uint32_t>(w) ||
      p->height < static_cast<uint32_t>(h)) {
    return -1;
  }
  const uint32_t perRow = p->width / static_cast<uint32_t>(w);
  // Blocks are numbered row by row, counting whole blocks only. With a width of 64 and w = 8 there
  // are 8 per row, so block 10 is column 2 of row 1 and starts at x = 16, y = h.
  const uint32_t bx = static_cast<uint32_t>(block) % perRow, by = static_cast<uint32_t>(block) / perRow;
  if (by >= p->height / static_cast<uint32_t>(h)) return -1;
  uint32_t list[kMaxBlockElements];
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      list[j * w + i] = Rsc_GetDthThresh(p, bx * w + i, by * h + j);
    }
  }
  // The element's own threshold is saved first because sorting destroys the raster positions.
  const uint32_t own = list[element];
  const auto n = static_cast<uint32_t>(cells);
  for (uint32_t i = 1; i < n; ++i) {  // insertion sort: blocks are small
    const uint32_t v = list[i];
    uint32_t j = i;
    for (; j > 0 && list[j - 1] > v; --j) list[j] = list[j - 1];
    list[j] = v;
  }
  // The search always ends, as own is one of the sorted values; equal thresholds share the lowest
  // rank.
  uint32_t rank = 0;
  while (list[rank] != own) ++rank;
  *order = static_cast<int32_t>(rank);
  // After sorting this is the threshold at rank element, not the pixel's own. For thresholds 40,
  // 10, 30, 20 and element 0, order becomes 3 and the result is 10.
  return Signed(list[element]);
}

int32_t QVSIsSameDth(const QvsDthResMgr* m, int32_t area1, uint32_t code1, int32_t area2, uint32_t code2) {
  if (m == nullptr || area1 < 0 || area2 < 0 || area1 >= m->area_num || area2 >= m->area_num) return -1;
  const int32_t p1 = Order(m, code1), p2 = Order(m, code2);
  if (p1 < 0 || p2 < 0) return -1;
  // Comparing pointers is enough because the manager gives equal resource numbers one shared
  // parser.
  return m->dth[area1][p1] == m->dth[area2][p2] ? 1 : 0;
}

int32_t QVSGetDthResAreaNum(const QvsDthResMgr* m) { return m == nullptr ? -1 : m->area_num; }

}  // namespace zr::hte
