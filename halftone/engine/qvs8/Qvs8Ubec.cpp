/*
 * Builds, for each halftone colour, the per-block tables that turn an 8-bit input level into a
 * state and that state into a dot pattern, then writes them out as bytes.
 * QVSCreateRASTEL2UBECDataMgr starts the build: QVSCreateRASTEL2UBECData copies a colour's rates,
 * sums them, cuts them to three dot kinds and either shares an earlier colour's table or calls
 * QVSBuildUBECTable. That order matters, because the builder takes only summed rates of one or
 * three kinds. QVSGetUBECInfo later relies on the sharing, since it tells tables apart by pointer,
 * and the byte writers only read the finished tables.
 */
#include "halftone/engine/qvs8/Qvs8Ubec.h"

#include <cstring>

#include "halftone/engine/DblGamma.h"
#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

namespace {

void Detail(uint32_t d) { ErrorInfo<Q8Build>::Set(d); }

// In a finished list, a state covers the levels above the previous state's high up to its own, so
// high rises strictly from entry to entry.
struct State {
  uint32_t high;  // highest input level
  uint32_t comb;  // combination number
};

// Each rank sits at bit e x bits of a 64-bit value, written low word first.
void OrderTable(QvsUbecTable* t, const QvsUbecDthData* d, uint32_t n) {
  // Ends as log2 of n: 8 pixels give 3 bits a rank and 16 give 4. Eight ranks fill the low 24 bits
  // and leave the last five bytes of the entry zero, while sixteen fill all 64.
  uint32_t bits = 0;
  while ((2u << bits) <= n) ++bits;
  const uint32_t blocks = t->blocks_x * t->blocks_y;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint64_t v = 0;
    // The mask keeps a rank out of its neighbour's bits, and the widening to 64 bits comes before
    // the shift, which reaches 60 for the last of 16 pixels.
    for (uint32_t e = 0; e < n; ++e) v |= uint64_t{d->rank[b * n + e] & ((1u << bits) - 1)} << (e * bits);
    for (int k = 0; k < 8; ++k) t->order[8 * b + k] = static_cast<uint8_t>(v >> (8 * k));
  }
}

// Numbers every (large, medium, small) triple that fits a block and stores its
// pattern: a pairs of 3 from the lowest bits, then b pairs of 2, then c of 1.
void PostDecodeTable(QvsUbecTable* t, uint32_t n, uint16_t* index) {
  // Numbers follow the loop order, c fastest, so a colour with one dot kind gets numbers equal to
  // its count c. There are 165 triples for 8 pixels and 969 for 16, which fit the 256 and 1024
  // entries the builder allocates.
  uint32_t next = 0;
  for (uint32_t a = 0; a <= n; ++a) {
    for (uint32_t b = 0; b <= n; ++b) {
      for (uint32_t c = 0; c <= n; ++c) {
        const uint32_t at = (a * (n + 1) + b) * (n + 1) + c;
        if (a + b + c > n) {
          index[at] = 0;
          continue;
        }
        // pair counts on through the three loops, so the groups lie end to end: one dot of each
        // kind gives 3 + (2 << 2) + (1 << 4) = 27. Sixteen pixels fill all 32 bits.
        uint32_t pattern = 0, pair = 0;
        for (uint32_t k = 0; k < a; ++k) pattern |= 3u << (2 * pair++);
        for (uint32_t k = 0; k < b; ++k) pattern |= 2u << (2 * pair++);
        for (uint32_t k = 0; k < c; ++k) pattern |= 1u << (2 * pair++);
        index[at] = static_cast<uint16_t>(next);
        t->postdec[next++] = pattern;
      }
    }
  }
}

// Counts the run of thresholds under rate beginning at from and stops at the first that is not, so
// it is a full count only when th rises with rank. An equal threshold does not count, and a rate
// of 0 gives no dots.
uint32_t Below(const uint32_t* th, uint32_t from, uint32_t n, uint32_t rate) {
  uint32_t k = from;
  while (k < n && th[k] < rate) ++k;
  return k - from;
}

// The states of one block as the input level rises; false when the rates
// give more states than the list holds, or the dot kinds are not 1 or 3.
bool BlockStates(const uint32_t* th, uint32_t n, const QvsSmlColor& s, const uint16_t* index, State* states,
                 int* count) {
  // last is the index of the newest state, so the count handed back is one less than the number of
  // states.
  int last = 0;
  states[0] = {0, 0};
  uint32_t lastTotal = 0, lastKey = 0;
  for (uint32_t L = 1; L < 256; ++L) {
    const uint32_t* row = s.rate + L * s.dot_num;
    uint32_t a = 0, b = 0, c = 0;
    if (s.dot_num == 1) {
      c = Below(th, 0, n, row[0]);
      if (c <= lastKey) continue;
      lastKey = c;
    } else if (s.dot_num == 3) {
      // Each dot kind starts where the larger one stopped, so no pixel is counted twice.
      // Thresholds 10, 20, 30, 40 with summed rates {35, 25, 15} give a = 1, b = 1 and c = 1.
      a = Below(th, 0, n, row[2]);
      b = Below(th, a, n, row[1]);
      c = Below(th, a + b, n, row[0]);
      // The counts add up to 16 at most, so the factors 32 and 1024 keep them from overlapping and
      // key orders triples by a, then b, then c.
      const uint32_t total = a + b + c, key = a * 1024 + b * 32 + c;
      // A level that lowers the total or does not raise the key is folded into the current state,
      // so the list only moves forward even where the rates dip.
      if (total < lastTotal || key <= lastKey) continue;
      lastTotal = total;
      lastKey = key;
    } else {
      return false;
    }
    if (last + 1 >= kQvsUbecMaxStates) {
      Detail(kQvsUbecStates);
      return false;
    }
    // The old state ends just below this level and the new one stays open to 255 until the next
    // change. If the first dot comes at level 11, state 0 gets high 10 and state 1 starts with
    // 255.
    states[last].high = L - 1;
    states[++last] = {255, index[(a * (n + 1) + b) * (n + 1) + c]};
  }
  // Needed when no level adds a dot: state 0 still holds high 0 then and has to cover the whole
  // range.
  states[last].high = 255;
  *count = last;
  return true;
}

// Fits count + 1 states into `levels` entries: the first states as they are,
// then pairs merged at their mean level in the linear domain, the last alone.
void ThinOut(const State* st, int count, uint32_t levels, const uint32_t* dec, const uint32_t* enc, uint8_t* hi,
             uint16_t* comb) {
  const int L = static_cast<int>(levels);
  // Chosen so that single states, pairs and the final state use up the list exactly. For count 40
  // and 32 levels keep is 22, nine pairs take states 22 to 39 and state 40 fills the last entry:
  // 22 + 9 + 1 = 32.
  int keep = 2 * L - count - 2;
  if (keep < 0) keep = 0;
  int s = 0;
  for (; s < keep; ++s) {
    hi[s] = static_cast<uint8_t>(st[s].high);
    comb[s] = static_cast<uint16_t>(st[s].comb);
  }
  int j = keep;
  for (; j < L - 1 && s + 1 <= count; ++j, s += 2) {
    // The merged entry ends between the two states' own ends, rounded up in the decoded domain,
    // and carries the lower state's combination throughout.
    hi[j] = static_cast<uint8_t>(EncodeDoubleGamma(enc, (dec[st[s].high] + dec[st[s + 1].high] + 1) >> 1));
    comb[j] = static_cast<uint16_t>(st[s].comb);
  }
  const int lastState = s <= count ? s : count;
  hi[L - 1] = static_cast<uint8_t>(st[lastState].high);
  comb[L - 1] = static_cast<uint16_t>(st[lastState].comb);
}

}  // namespace

QvsUbecTable* QVSBuildUBECTable(const QvsUbecDthData* d, const QvsSmlColor& s, uint32_t encodeStep,
                                const uint32_t* dec, const uint32_t* enc, MgrMemMgr* mem) {
  // 256 gradations are the minimum because BlockStates reads a row of rates for each level up to
  // 255.
  if (d == nullptr || d->thresh == nullptr || d->rank == nullptr || s.rate == nullptr || s.grad_num < 256 ||
      dec == nullptr || enc == nullptr) {
    return nullptr;
  }
  const uint32_t n = d->block_w * d->block_h;
  uint32_t levels = 0;
  // Step 1 picks the entry count from the block size, while 2 and 3 fix it whatever the size. An
  // unknown step leaves 0, which the check below turns into null, as it does a block of neither 8
  // nor 16 pixels.
  switch (encodeStep) {
    case 1: levels = n == 8 ? 32 : (n == 16 ? 64 : 0); break;
    case 2: levels = 32; break;
    case 3: levels = 64; break;
    default: break;
  }
  const uint32_t post = n == 8 ? 256 : (n == 16 ? 1024 : 0);
  if (levels == 0 || post == 0) return nullptr;
  const uint32_t blocks = d->blocks_x * d->blocks_y;
  auto* t = static_cast<QvsUbecTable*>(Mgr_AllocMem(mem, sizeof(QvsUbecTable)));
  if (t == nullptr) return nullptr;
  t->enc = static_cast<uint8_t*>(Mgr_AllocMem(mem, blocks * levels));
  t->predec = static_cast<uint16_t*>(Mgr_AllocMem(mem, blocks * levels * 2));
  t->postdec = static_cast<uint32_t*>(Mgr_AllocMem(mem, post * 4));
  t->order = static_cast<uint8_t*>(Mgr_AllocMem(mem, blocks * 8));
  const uint32_t side = n + 1;
  // Scratch map from (a, b, c) to the triple's number, with n + 1 values a side because each count
  // runs from 0 to n.
  auto* index = static_cast<uint16_t*>(Mgr_AllocMem(mem, side * side * side * 2));
  if (t->enc == nullptr || t->predec == nullptr || t->postdec == nullptr || t->order == nullptr ||
      index == nullptr) {
    return nullptr;
  }
  t->block_w = d->block_w;
  t->block_h = d->block_h;
  t->blocks_x = d->blocks_x;
  t->blocks_y = d->blocks_y;
  t->shift_h = d->shift_h;
  t->shift_v = d->shift_v;
  t->post_entries = post;
  t->levels = levels;
  OrderTable(t, d, n);
  // Must run before the block loop, as BlockStates looks up its combination numbers in index.
  PostDecodeTable(t, n, index);
  State states[kQvsUbecMaxStates];
  for (uint32_t b = 0; b < blocks; ++b) {
    int count = 0;
    if (!BlockStates(d->thresh + b * n, n, s, index, states, &count)) return nullptr;
    uint8_t* hi = t->enc + b * levels;
    uint16_t* comb = t->predec + b * levels;
    // count is the last index, so 31 still fits 32 entries and 32 does not. As a block has at most
    // 56 states, only tables with 32 levels are ever thinned.
    if (static_cast<uint32_t>(count) >= levels) {
      ThinOut(states, count, levels, dec, enc, hi, comb);
    } else {
      for (int k = 0; k <= count; ++k) {
        hi[k] = static_cast<uint8_t>(states[k].high);
        comb[k] = static_cast<uint16_t>(states[k].comb);
      }
    }
  }
  Mgr_FreeMem(mem, index);
  return t;
}

namespace {

// Each level's rates summed from its last dot down: the same at every level.
void AccumulateRates(uint32_t* rate, uint32_t grads, uint32_t dots) {
  for (uint32_t g = 0; g < grads; ++g) {
    uint32_t* row = rate + g * dots;
    // Runs from the end so that each sum already holds those after it: {5, 3, 2} becomes {10, 5,
    // 2}. A single dot kind is left as it is.
    for (uint32_t k = dots; k-- > 1;) row[k - 1] += row[k];
  }
}

// Each level's three dots from `from` on, packed to three a level.
void KeepThreeDots(uint32_t* rate, uint32_t grads, uint32_t dots, uint32_t from) {
  for (uint32_t g = 0; g < grads; ++g) {
    // Packing in place works because level g is written at g * 3, never beyond where it was read,
    // and the row is held here while it moves. With four kinds and from at 3, the result is the
    // fourth rate and two zeros.
    uint32_t row[3];
    for (uint32_t k = 0; k < 3; ++k) row[k] = from + k < dots ? rate[g * dots + from + k] : 0;
    for (uint32_t k = 0; k < 3; ++k) rate[g * 3 + k] = row[k];
  }
}

}  // namespace

uint32_t QVSAddRateSmlDataEveryColor(QvsSmlColor* c) {
  if (c == nullptr || c->rate == nullptr) return 1;
  // Must run once per copy of the rates, since a second pass would add the sums again.
  AccumulateRates(c->rate, c->grad_num, c->dot_num);
  return 0;
}

uint32_t QVSSplitRASTEL2SmlDataEveryColor(QvsSmlColor* c, uint32_t upper) {
  if (c == nullptr || c->rate == nullptr) return 1;
  if (c->dot_num < 4) return 0;
  if (c->dot_num > static_cast<uint32_t>(kQvsDotKinds)) return 1;
  const uint32_t dots = c->dot_num, from = upper != 0 ? 0 : 3;
  KeepThreeDots(c->rate, c->grad_num, dots, from);
  // Taken out before the loop below, which overwrites the first three weights and clears the
  // others.
  int32_t w[3];
  for (int k = 0; k < 3; ++k) w[k] = c->weight[(upper != 0 ? 3 : 0) + k];
  for (int k = 0; k < kQvsDotKinds; ++k) c->weight[k] = k < 3 ? w[k] : 0;
  c->dot_num = 3;
  return 0;
}

QvsUbecData* QVSCreateRASTEL2UBECData(const uint32_t* dec, const uint32_t* enc, const QvsSmlDataMgr* sml,
                                      const QvsDthDataMgr* dth, int32_t intentInfo, uint32_t encodeStep,
                                      uint32_t smlCalib, uint32_t tableType, int32_t area, uint32_t* counter,
                                      const CgrClrMgr* colours, MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (tableType != 1 || (area != 0 && area != 1) || n < 1 || n > static_cast<uint32_t>(kQvsColors) ||
      counter == nullptr) {
    return nullptr;
  }
  if (dec == nullptr || enc == nullptr) {
    // -1 is the one intent info for which missing tables go unreported; the build fails either
    // way.
    if (intentInfo != -1) Detail(kQvsUbecDbgTables);
    return nullptr;
  }
  // The correction of the SML by the calibration is not applied to UBEC
  // tables in this build.
  if (smlCalib != 0 || sml == nullptr || sml->sml == nullptr) return nullptr;
  auto* u = static_cast<QvsUbecData*>(Mgr_AllocMem(mem, sizeof(QvsUbecData)));
  auto* prepared = static_cast<QvsSmlData*>(Mgr_AllocMem(mem, sizeof(QvsSmlData)));
  if (u == nullptr || prepared == nullptr) return nullptr;
  const QvsUbecDthData* dither[kQvsColors] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(i));
    const uint32_t order = Cgr_GetOutputColorOrder(colours, code);
    if (code == kAbsent || order >= static_cast<uint32_t>(kQvsColors)) return nullptr;
    const QvsSmlColor& src = sml->sml->color[order];
    QvsSmlColor& c = prepared->color[i];
    // This copies the rate pointer too, so a buffer of its own follows: summing and cutting work
    // in place and would otherwise change the source data.
    c = src;
    c.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, src.grad_num * src.dot_num * 4));
    if (c.rate == nullptr || src.rate == nullptr) return nullptr;
    std::memcpy(c.rate, src.rate, src.grad_num * src.dot_num * 4);
    // The sums run over all kinds before the cut: six rates of 1 become {6, 5, 4, 3, 2, 1}, of
    // which an upper colour keeps 6, 5, 4 and any other 3, 2, 1.
    QVSAddRateSmlDataEveryColor(&c);
    const uint32_t upper = Cgr_IsV6UpperColor(colours, code);
    if (QVSSplitRASTEL2SmlDataEveryColor(&c, upper == 1 ? 1 : 0) != 0) return nullptr;
    const uint32_t ditherOrder = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(i));
    dither[i] = QVSGetRASTEL2DthDataMgrUBECSingleInfo(dth, area, static_cast<int32_t>(ditherOrder));
    if (dither[i] == nullptr) return nullptr;
    // Looks for an earlier colour with the same dither data and equal prepared rates and shares
    // its table. The test reads an entry that nothing here has written yet, so it counts on the
    // allocation coming back zeroed. Several colours may then hold one pointer, which matters to
    // whoever frees the tables.
    for (uint32_t k = 0; k < i && u->table[i] == nullptr; ++k) {
      if (dither[k] == dither[i] && QVSCheckSameRASTEL2SmlDataEveryColor(prepared, static_cast<int32_t>(k),
                                                                          static_cast<int32_t>(i)) == 0) {
        u->table[i] = u->table[k];
      }
    }
    if (u->table[i] != nullptr) continue;
    u->table[i] = QVSBuildUBECTable(dither[i], c, encodeStep, dec, enc, mem);
    if (u->table[i] == nullptr) return nullptr;
    // Counts tables built, not colours, so a shared one adds nothing.
    ++*counter;
  }
  // The prepared rates have to live until here, because later colours are compared with earlier
  // ones.
  for (uint32_t i = 0; i < n; ++i) Mgr_FreeMem(mem, prepared->color[i].rate);
  Mgr_FreeMem(mem, prepared);
  return u;
}

int32_t QVSUbecIntentInfo(const _QVS_INSTANCE* in) {
  // 0 differs from the -1 that keeps QVSCreateRASTEL2UBECData quiet, so missing tables are then
  // reported.
  return QVSRules(in).ubec_detail_always ? 0 : in->intent_info;
}

QvsUbecDataMgr* QVSCreateRASTEL2UBECDataMgr(const uint32_t* dec, const uint32_t* enc, const QvsSmlDataMgr* sml,
                                            const QvsDthDataMgr* dth, int32_t intentInfo, uint32_t encodeStep,
                                            uint32_t smlCalib, uint32_t tableType, const CgrClrMgr* colours,
                                            MgrMemMgr* mem) {
  if (QVSGetRASTEL2DthAreaNum(dth) != 1) {
    Detail(kQvsUbecAreas);
    return nullptr;
  }
  auto* m = static_cast<QvsUbecDataMgr*>(Mgr_AllocMem(mem, sizeof(QvsUbecDataMgr)));
  if (m == nullptr) return nullptr;
  m->area_num = 1;
  uint32_t counter = 0;
  // The manager is returned even if this yields null, so a caller has to test the data as well as
  // the manager.
  m->data[0] = QVSCreateRASTEL2UBECData(dec, enc, sml, dth, intentInfo, encodeStep, smlCalib, tableType, 0,
                                        &counter, colours, mem);
  m->table_num = counter;
  return m;
}

QvsUbecData* QVSGetRASTEL2UBECDataMgrUBECInfo(const QvsUbecDataMgr* m, int32_t area) {
  return (m == nullptr || area < 0 || m->area_num != 1) ? nullptr : m->data[0];
}

uint32_t QVSGetUBECInfo(const QvsUbecTable* list[4], uint8_t* count, uint8_t* slotIndex, const uint8_t* slots,
                        const QvsUbecTable* const* tables, int32_t colours) {
  if (list == nullptr || count == nullptr || slotIndex == nullptr || slots == nullptr || tables == nullptr) return 1;
  *count = 0;
  for (int32_t i = 0; i < colours; ++i) {
    if (slots[i] >= kQvsColors) return 1;
    // Looks the table up by pointer: tables A, B, A in slots 0, 1, 2 give the list A, B and the
    // slot indexes 0, 1, 0. Slots that no colour uses are not written.
    uint8_t at = 0;
    while (at < *count && list[at] != tables[i]) ++at;
    if (at == *count) {
      if (*count == 4) {
        Detail(kQvsUbecTables);
        return 1;
      }
      list[(*count)++] = tables[i];
    }
    slotIndex[slots[i]] = at;
  }
  return 0;
}

uint32_t QVSGetUBECPram(uint16_t blocksX[4], uint16_t blocksY[4], uint8_t blockW[4], uint8_t blockH[4],
                        uint16_t shiftH[4], const QvsUbecTable* const* tables, int32_t count) {
  if (tables == nullptr || count < 0 || count > 4) return 1;
  for (int i = 0; i < 4; ++i) blocksX[i] = blocksY[i] = shiftH[i] = blockW[i] = blockH[i] = 0;
  for (int32_t i = 0; i < count; ++i) {
    const QvsUbecTable* t = tables[i];
    if (t == nullptr) return 1;
    // The width of the whole tile must be a power of two from 8 to 512: 256 & 255 is 0 and passes,
    // 384 & 383 is 256 and fails. The 64-bit product keeps large factors from wrapping into the
    // range.
    const uint64_t width = uint64_t{t->block_w} * t->blocks_x;
    if (width < 8 || width > 512 || (width & (width - 1)) != 0) {
      Detail(kQvsUbecWidth);
      return 1;
    }
    if (t->block_h > 256) {
      Detail(kQvsUbecHeight);
      return 1;
    }
    blocksX[i] = static_cast<uint16_t>(t->blocks_x);
    blocksY[i] = static_cast<uint16_t>(t->blocks_y);
    // A block of 8 or 16 pixels has sides of at most 16, which fit these bytes.
    blockW[i] = static_cast<uint8_t>(t->block_w);
    blockH[i] = static_cast<uint8_t>(t->block_h);
    shiftH[i] = static_cast<uint16_t>(t->shift_h);
  }
  return 0;
}

namespace {

uint32_t Blocks(const QvsUbecTable* t) { return t->blocks_x * t->blocks_y; }

}  // namespace

uint32_t QVSGetUBECEncTableData(uint8_t* dst, const QvsUbecTable* t) {
  // Only 32-level tables are written in this form; a 64-level one gives size 0 and leaves dst
  // alone.
  if (t == nullptr || t->levels != 32) return 0;
  const uint32_t size = Blocks(t) * 32;
  if (dst != nullptr) std::memcpy(dst, t->enc, size);
  return size;
}

uint32_t QVSGetUBECPreDecTableData(uint8_t* dst, const QvsUbecTable* t) {
  if (t == nullptr || t->levels != 32) return 0;
  const uint32_t entries = Blocks(t) * 32;
  for (uint32_t i = 0; dst != nullptr && i < entries; ++i) {
    // Split by shifts, so the result does not depend on the byte order of the host: 300 becomes
    // 0x2C, 0x01.
    dst[2 * i] = static_cast<uint8_t>(t->predec[i]);
    dst[2 * i + 1] = static_cast<uint8_t>(t->predec[i] >> 8);
  }
  return entries * 2;
}

uint32_t QVSGetUBECPostDecTableData(uint8_t* dst, const QvsUbecTable* t) {
  if (t == nullptr) return 0;
  const uint32_t n = t->block_w * t->block_h;
  if (!((n == 16 && t->post_entries == 1024) || (n == 8 && t->post_entries == 256))) return 0;
  for (uint32_t i = 0; dst != nullptr && i < t->post_entries; ++i) {
    for (int k = 0; k < 4; ++k) dst[4 * i + k] = static_cast<uint8_t>(t->postdec[i] >> (8 * k));
  }
  return t->post_entries * 4;
}

uint32_t QVSGetUBECOrderTableData(uint8_t* dst, const QvsUbecTable* t) {
  if (t == nullptr) return 0;
  // Eight bytes a block for either block size, matching the stride OrderTable writes with.
  const uint32_t size = Blocks(t) * 8;
  if (dst != nullptr) std::memcpy(dst, t->order, size);
  return size;
}

}  // namespace zr::hte
