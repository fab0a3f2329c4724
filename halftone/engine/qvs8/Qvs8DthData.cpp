/*
 * Copies the dither matrices served by a print mode's resource manager into flat threshold arrays,
 * by switching area and output colour, and hands them out again by area and colour order. The data
 * manager builds its areas in ascending order, because each new list searches the lists before it
 * and its own earlier colours for the same matrix, and then points at that record instead of
 * building another. Records can therefore belong to several slots at once, and deletion has to
 * clear the other pointers to a record it frees. The shape given by the caller decides layout,
 * entry width, widening and whether normal or UBEC data are made.
 */
#include "halftone/engine/qvs8/Qvs8DthData.h"

#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

constexpr uint32_t kMgrNull = 7311;
constexpr uint32_t kListNull = 6901;
constexpr uint32_t kOffNull = 7001;
// One record per area and colour at most, 6 x 16 = 96, which is the room callers must give the
// output list.
constexpr int kMaxDistinct = kQvsAreas * kQvsColors;

bool OrderOk(int32_t order) { return order >= 0 && order < kQvsColors; }

// The area a manager's getters serve for `area`.
int32_t ServedArea(const QvsDthDataMgr* m, int32_t area) {
  if (m == nullptr || area < 0) return -1;
  // With a single area there is nothing to switch, so area 5 is served from area 0. With three
  // areas, area 3 gives -1, and a manager without areas gives -1 throughout.
  if (m->area_num == 1) return 0;
  return area < m->area_num ? area : -1;
}

// Counterpart of QVSDthEntry. With 2-byte entries, i = 5 goes to the high half of word 2 and
// leaves entry 4 in the low half untouched.
void Put(QvsDthData* d, uint32_t i, uint32_t v) {
  if (d->bytes == 4) {
    d->thresh[i] = v;
  } else {
    uint32_t& w = d->thresh[i / 2];
    // Both branches keep just the low 16 bits of v, the even one by the mask and the odd one by
    // the shift, so neither can spill into its neighbour.
    w = (i % 2 == 0) ? ((w & 0xFFFF0000u) | (v & 0xFFFF)) : ((w & 0xFFFFu) | (v << 16));
  }
}

// A null pointer counts as success, so a missing array does not become the first error of a
// deletion.
template <class T>
uint32_t Release(T* p, MgrMemMgr* mem) {
  return p == nullptr ? 0 : Mgr_FreeMem(mem, p);
}

}  // namespace

// The index is not checked against the array: the caller keeps it below stored_width x size_v.
uint32_t QVSDthEntry(const QvsDthData* d, uint32_t i) {
  if (d == nullptr || d->thresh == nullptr) return kAbsent;
  if (d->bytes == 4) return d->thresh[i];
  return (d->thresh[i / 2] >> (16 * (i % 2))) & 0xFFFF;
}

// Flattens the matrix of one area and colour code by asking the resource manager for each cell.
// The array is sized before the loops run, so they must append exactly stored_width x size_v
// entries.
QvsDthData* CreateDthData(const QvsDthResMgr* res, const QvsDthShape& s, int32_t area, uint32_t code,
                          MgrMemMgr* mem) {
  const int32_t w = QVSGetDthResMgrSizeH(res, area, code), h = QVSGetDthResMgrSizeV(res, area, code);
  const int32_t sh = QVSGetDthResMgrShiftH(res, area, code), sv = QVSGetDthResMgrShiftV(res, area, code);
  // The getters answer -1 on failure. The shifts are tested while still signed, since the cast to
  // unsigned would turn -1 into a huge shift, and a height of at least 1 keeps the modulo below
  // from dividing by zero.
  if (w < 1 || h < 1 || sh == -1 || sv == -1) return nullptr;
  uint32_t stored = static_cast<uint32_t>(w);
  if (s.order == 1) {
    // Rounded down to an even count, so 16-bit rows start on a word boundary: width 17 and update
    // 4 give 21, stored as 20. As update is at least 2, the result does not fall below the matrix
    // width.
    if (s.update >= 2) stored = ((s.update + static_cast<uint32_t>(w)) / 2) * 2;
  } else if (s.order == 2) {
    // Row pairs consume two rows at a time, so an odd height would leave the last row without a
    // partner; an odd width is refused as well.
    if (w % 2 != 0 || h % 2 != 0) {
      ErrorInfo<Q8Build>::Set(kQvsDthOddSize);
      return nullptr;
    }
  } else {
    return nullptr;
  }
  if (s.bytes != 2 && s.bytes != 4) return nullptr;
  // Counted in 64 bits because the product can exceed 32, while the allocator takes a 32-bit byte
  // count. Two-byte entries round up to whole words: 9 entries need 5 words, or 20 bytes.
  const uint64_t entries = uint64_t{stored} * static_cast<uint32_t>(h);
  const uint64_t words = s.bytes == 4 ? entries : (entries + 1) / 2;
  if (words * 4 > 0xFFFFFFFFull) return nullptr;
  auto* d = static_cast<QvsDthData*>(Mgr_AllocMem(mem, sizeof(QvsDthData)));
  if (d == nullptr) return nullptr;
  d->thresh = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(words * 4)));
  if (d->thresh == nullptr) return nullptr;
  *d = QvsDthData{w, h, static_cast<uint32_t>(sh), static_cast<uint32_t>(sv), d->thresh, stored, s.bytes};
  const auto W = static_cast<uint32_t>(w), H = static_cast<uint32_t>(h);
  uint32_t i = 0;
  // Appends one cell at the next position, so the order of the calls below is the layout of the
  // array. A negative threshold ends the build; it is tested before the shape's addition, which
  // could hide it.
  auto add = [&](uint32_t x, uint32_t y) {
    const int32_t t = QVSGetDthResMgrThresh(res, area, code, x, y);
    if (t < 0) return false;
    Put(d, i++, static_cast<uint32_t>(t) + s.add);
    return true;
  };
  if (s.order == 1) {
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        if (!add(x, y)) return nullptr;
      }
      // The widened columns continue into the next tile, which is shifted
      // down by the vertical shift.
      uint32_t y2 = y + d->shift_v % H;
      // Both terms are below H, so one subtraction is enough: with height 16 and shift 6, row 12
      // gives 18 and wraps to row 2.
      if (y2 >= H) y2 -= H;
      for (uint32_t x = 0; x < stored - W; ++x) {
        // The modulo repeats the row when the widening exceeds the matrix: width 4 widened by 6
        // appends columns 0 to 3 and then 0 and 1.
        if (!add(x % W, y2)) return nullptr;
      }
    }
  } else {
    // Cells go in as (0,0), (0,1), (1,0), (1,1), so the two thresholds of a column are neighbours
    // and share a word when entries have 16 bits.
    for (uint32_t y = 0; y < H; y += 2) {
      for (uint32_t x = 0; x < W; ++x) {
        if (!add(x, y) || !add(x, y + 1)) return nullptr;
      }
    }
  }
  return d;
}

// Builds the block form of a matrix: threshold and rank of each element, block after block. Each
// value takes a full word here, and the shape's addition is not applied.
QvsUbecDthData* CreateUBECDthData(const QvsDthResMgr* res, const QvsDthShape& s, int32_t area, uint32_t code,
                                  MgrMemMgr* mem) {
  const int32_t w = QVSGetDthResMgrSizeH(res, area, code), h = QVSGetDthResMgrSizeV(res, area, code);
  const int32_t sh = QVSGetDthResMgrShiftH(res, area, code), sv = QVSGetDthResMgrShiftV(res, area, code);
  if (w < 1 || h < 1 || sh == -1 || sv == -1 || s.bytes != 2) return nullptr;
  int32_t bw, bh, bx, by, count;
  switch (s.ubec_code) {
    case 1:
      bw = QVSGetDthResMgrUBECBlockSizeH(res, area, code);
      bh = QVSGetDthResMgrUBECBlockSizeV(res, area, code);
      bx = QVSGetDthResMgrUBECBlockNumH(res, area, code);
      by = QVSGetDthResMgrUBECBlockNumV(res, area, code);
      count = QVSGetDthResMgrUBECBlockNum(res, area, code);
      break;
    case 2: bw = 4, bh = 4; break;
    case 3: bw = 4, bh = 2; break;
    case 4: bw = 2, bh = 4; break;
    default: return nullptr;
  }
  if (s.ubec_code != 1) {
    // Only whole blocks count: an 18 x 8 matrix in 4 x 4 blocks gives 4 x 2 = 8 blocks. A matrix
    // smaller than one block gives 0 and is refused below.
    bx = w / bw;
    by = h / bh;
    count = bx * by;
  }
  if (bw < 1 || bh < 1 || bx < 1 || by < 1 || count < 1) return nullptr;
  const uint64_t n = uint64_t(bw) * uint64_t(bh) * uint64_t(count);
  if (n * 4 > 0xFFFFFFFFull) return nullptr;
  auto* u = static_cast<QvsUbecDthData*>(Mgr_AllocMem(mem, sizeof(QvsUbecDthData)));
  if (u == nullptr) return nullptr;
  u->thresh = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(n * 4)));
  u->rank = static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(n * 4)));
  if (u->thresh == nullptr || u->rank == nullptr) return nullptr;
  u->block_w = static_cast<uint32_t>(bw);
  u->block_h = static_cast<uint32_t>(bh);
  u->blocks_x = static_cast<uint32_t>(bx);
  u->blocks_y = static_cast<uint32_t>(by);
  u->shift_h = static_cast<uint32_t>(sh);
  u->shift_v = static_cast<uint32_t>(sv);
  const int32_t elements = bw * bh;
  for (int32_t b = 0; b < count; ++b) {
    for (int32_t e = 0; e < elements; ++e) {
      // Starts at -1 so that an element whose rank is not filled in is refused too.
      int32_t rank = -1;
      const int32_t t = QVSGetDthResMgrUBECThresh(res, area, code, b, e, bw, bh, &rank);
      if (t < 0 || rank < 0) return nullptr;
      // With 4 x 4 blocks, element 3 of block 2 lands at 2 x 16 + 3 = 35.
      const uint64_t at = uint64_t(b) * elements + e;
      u->thresh[at] = static_cast<uint32_t>(t);
      u->rank[at] = static_cast<uint32_t>(rank);
    }
  }
  return u;
}

// Fills one slot per output colour, either from an earlier slot with the same matrix or by
// building. The counter is the caller's, so it runs on across areas.
QvsDthList* QVSCreateRASTEL2DthData(const QvsDthResMgr* res, QvsDthList* const* earlier, int32_t area,
                                    const QvsDthShape& s, uint32_t* counter, const CgrClrMgr* colours,
                                    MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  const int32_t areas = QVSGetDthResAreaNum(res);
  if (n < 1 || n > static_cast<uint32_t>(kQvsColors) || area < 0 || area >= kQvsAreas || s.type < 1 ||
      s.type > 3 || areas < 1 || area >= areas || counter == nullptr) {
    return nullptr;
  }
  auto* list = static_cast<QvsDthList*>(Mgr_AllocMem(mem, sizeof(QvsDthList)));
  if (list == nullptr) return nullptr;
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c));
    if (code == kAbsent) return nullptr;
    // The last area holding the same matrix gives the records to share.
    const QvsDthList* from = nullptr;
    uint32_t fromColour = 0;
    for (int32_t a = 0; a <= area; ++a) {
      // A null list, left by an area that could not be built, is passed over. In the current list
      // only the slots before c are filled, so the search ends there.
      const QvsDthList* l = a < area ? (earlier == nullptr ? nullptr : earlier[a]) : list;
      if (l == nullptr) continue;
      const uint32_t end = a < area ? n : c;
      for (uint32_t c2 = 0; c2 < end; ++c2) {
        const uint32_t code2 = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c2));
        if (QVSIsSameDth(res, a, code2, area, code) == 1) {
          from = l;
          fromColour = c2;
          break;
        }
      }
    }
    if (from != nullptr) {
      // Both pointers are copied, so the slot gets the same mix of normal and UBEC data as its
      // source, and the counter stays unchanged.
      list->dth[c] = from->dth[fromColour];
      list->ubec[c] = from->ubec[fromColour];
      continue;
    }
    if (s.type & kQvsDthNormal) list->dth[c] = CreateDthData(res, s, area, code, mem);
    if (s.type & kQvsDthUbec) list->ubec[c] = CreateUBECDthData(res, s, area, code, mem);
    // When both kinds are asked for, one of them is enough; a single kind must succeed.
    const bool built = s.type == 3 ? (list->dth[c] != nullptr || list->ubec[c] != nullptr)
                                   : (s.type == kQvsDthNormal ? list->dth[c] != nullptr : list->ubec[c] != nullptr);
    if (!built) return nullptr;
    ++*counter;
  }
  return list;
}

QvsDthOffData* QVSCreateRASTEL2DthOffData(const QvsDthResMgr* res, int32_t area, const CgrClrMgr* colours,
                                          MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n > static_cast<uint32_t>(kQvsColors) || area < 0 || area >= QVSGetDthResAreaNum(res)) return nullptr;
  auto* off = static_cast<QvsDthOffData*>(Mgr_AllocMem(mem, sizeof(QvsDthOffData)));
  if (off == nullptr) return nullptr;
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c));
    const int32_t h = QVSGetDthResMgrOffsetH(res, area, code), v = QVSGetDthResMgrOffsetV(res, area, code);
    // Since -1 means failure, one missing offset refuses the whole area.
    if (h == -1 || v == -1) return nullptr;
    off->off[c][0] = h;
    off->off[c][1] = v;
  }
  return off;
}

uint32_t QVSDeleteRASTEL2DthOffData(QvsDthOffData* off, MgrMemMgr* mem) {
  return off == nullptr ? kOffNull : Mgr_FreeMem(mem, off);
}

QvsDthDataMgr* QVSCreateRASTEL2DthDataMgr(const QvsReadController* rc, int32_t intent, const QvsDthShape& s,
                                          const CgrClrMgr* colours, MgrMemMgr* mem) {
  auto* m = static_cast<QvsDthDataMgr*>(Mgr_AllocMem(mem, sizeof(QvsDthDataMgr)));
  if (m == nullptr) return nullptr;
  const QvsDthResMgr* res = QVSGetDthResMgr(rc, intent);
  // An intent without dither resources gets an empty manager, not null. This relies on the
  // allocator delivering zeroed memory, as do the unused slots of the lists.
  if (res == nullptr) return m;
  m->area_num = QVSGetDthResAreaNum(res);
  uint32_t counter = 0;
  for (int32_t a = 0; a < m->area_num && a < kQvsAreas; ++a) {
    // A failed area leaves a null entry and the loop goes on, so the getters answer null for that
    // area alone.
    m->list[a] = QVSCreateRASTEL2DthData(res, m->list, a, s, &counter, colours, mem);
    m->off[a] = QVSCreateRASTEL2DthOffData(res, a, colours, mem);
  }
  m->dth_num = counter;
  return m;
}

// Frees each record once in spite of sharing, then the lists. The first non-zero code is returned,
// but the work continues after it so that one failure does not keep the rest allocated.
uint32_t QVSDeleteRASTEL2DthData(QvsDthList** lists, MgrMemMgr* mem) {
  if (lists == nullptr) return kListNull;
  uint32_t first = 0;
  auto keep = [&first](uint32_t rc) {
    if (first == 0) first = rc;
  };
  for (int a = 0; a < kQvsAreas; ++a) {
    if (lists[a] == nullptr) continue;
    for (int c = 0; c < kQvsColors; ++c) {
      QvsDthData* d = lists[a]->dth[c];
      QvsUbecDthData* u = lists[a]->ubec[c];
      if (d == nullptr && u == nullptr) continue;
      if (d != nullptr) {
        keep(Release(d->thresh, mem));
        keep(Mgr_FreeMem(mem, d));
      }
      if (u != nullptr) {
        keep(Release(u->thresh, mem));
        keep(Release(u->rank, mem));
        keep(Mgr_FreeMem(mem, u));
      }
      // Every later slot that shares the records forgets them.
      for (int a2 = a; a2 < kQvsAreas; ++a2) {
        if (lists[a2] == nullptr) continue;
        for (int c2 = 0; c2 < kQvsColors; ++c2) {
          // The search starts at the record's own area, so its own slot is cleared too. Without
          // this, a record shared by colours 2 and 5 would be freed twice.
          if (d != nullptr && lists[a2]->dth[c2] == d) lists[a2]->dth[c2] = nullptr;
          if (u != nullptr && lists[a2]->ubec[c2] == u) lists[a2]->ubec[c2] = nullptr;
        }
      }
    }
  }
  // The lists go last because the search above still walks through them.
  for (int a = 0; a < kQvsAreas; ++a) {
    if (lists[a] != nullptr) keep(Mgr_FreeMem(mem, lists[a]));
    lists[a] = nullptr;
  }
  return first;
}

uint32_t QVSDeleteRASTEL2DthDataMgr(QvsDthDataMgr* m, MgrMemMgr* mem) {
  if (m == nullptr) return kMgrNull;
  uint32_t first = QVSDeleteRASTEL2DthData(m->list, mem);
  for (QvsDthOffData*& off : m->off) {
    if (off != nullptr) {
      const uint32_t rc = QVSDeleteRASTEL2DthOffData(off, mem);
      if (first == 0) first = rc;
      off = nullptr;
    }
  }
  const uint32_t rc = Mgr_FreeMem(mem, m);
  return first != 0 ? first : rc;
}

int32_t QVSGetRASTEL2DthAreaNum(const QvsDthDataMgr* m) { return m == nullptr ? -1 : m->area_num; }
int32_t QVSGetRASTEL2DthDataNum(const QvsDthDataMgr* m) {
  return m == nullptr ? -1 : static_cast<int32_t>(m->dth_num);
}

QvsDthList* QVSGetRASTEL2DthDataMgrDthInfo(const QvsDthDataMgr* m, int32_t area) {
  const int32_t a = ServedArea(m, area);
  return a < 0 ? nullptr : m->list[a];
}
QvsDthOffData* QVSGetRASTEL2DthDataMgrDthOffInfo(const QvsDthDataMgr* m, int32_t area) {
  const int32_t a = ServedArea(m, area);
  return a < 0 ? nullptr : m->off[a];
}
// A bad area yields a null list, which the list getter answers with null just as it does a colour
// order out of range.
QvsDthData* QVSGetRASTEL2DthDataMgrDthSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order) {
  return QVSGetRASTEL2DthDataSingleInfo(QVSGetRASTEL2DthDataMgrDthInfo(m, area), order);
}
QvsUbecDthData* QVSGetRASTEL2DthDataMgrUBECSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order) {
  return QVSGetRASTEL2DthDataUBECSingleInfo(QVSGetRASTEL2DthDataMgrDthInfo(m, area), order);
}
const int32_t* QVSGetRASTEL2DthDataMgrDthOffSingleInfo(const QvsDthDataMgr* m, int32_t area, int32_t order) {
  return QVSGetDthOffSingle(QVSGetRASTEL2DthDataMgrDthOffInfo(m, area), order);
}
QvsDthData* QVSGetRASTEL2DthDataSingleInfo(const QvsDthList* list, int32_t order) {
  return (list == nullptr || !OrderOk(order)) ? nullptr : list->dth[order];
}
QvsUbecDthData* QVSGetRASTEL2DthDataUBECSingleInfo(const QvsDthList* list, int32_t order) {
  return (list == nullptr || !OrderOk(order)) ? nullptr : list->ubec[order];
}
const int32_t* QVSGetDthOffSingle(const QvsDthOffData* off, int32_t order) {
  return (off == nullptr || !OrderOk(order)) ? nullptr : off->off[order];
}

// Compares pointers, so shared records appear once: slots holding A, B, A give A, B and the result
// 2. UBEC data are not collected.
int32_t QVSGetRASTEL2DthSingleInfoDataList(const QvsDthDataMgr* m, QvsDthData** out) {
  if (m == nullptr || out == nullptr) return 0;
  int32_t count = 0;
  for (int a = 0; a < kQvsAreas; ++a) {
    if (m->list[a] == nullptr) continue;
    for (QvsDthData* d : m->list[a]->dth) {
      if (d == nullptr) continue;
      bool seen = false;
      for (int32_t i = 0; i < count && !seen; ++i) seen = out[i] == d;
      if (!seen && count < kMaxDistinct) out[count++] = d;
    }
  }
  return count;
}

int32_t QVSSherchRASTEL2DthSingleInfoData(const QvsDthDataMgr* m, QvsDthData* const* list, int32_t length,
                                          int32_t area, int32_t order) {
  if (m == nullptr || list == nullptr || length < 0) return -1;
  const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(m, area, order);
  const auto count = static_cast<int32_t>(m->dth_num);
  // An empty slot is not in the list either: it takes the place after it.
  for (int32_t i = 0; d != nullptr && i < length; ++i) {
    if (list[i] == d) return i < count ? i : -1;
  }
  // Reached for an empty slot or a record not in the list: with 3 entries listed and 5 records
  // built the answer is 3, with 5 of 5 it is -1.
  return length < count ? length : -1;
}

}  // namespace zr::hte
