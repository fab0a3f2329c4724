// The schedule's table helpers: the layer table, the nozzle search that hands
// layer nozzles to the lower passes, the lower-pass widening, the lower table
// and the propagation-area ends.
#include <algorithm>

#include "microweave/logic/LogicEngine.h"

namespace {

// Number of feeds in the record's cycle. Callers treat 0 as a record they cannot walk, and it also
// keeps their modulo from dividing by zero.
int Steps(const MLE_PASS_SEQ& s) { return static_cast<int>(s.p_feed.size()); }
// Remainder that is never negative, so it can index a cycle even when the phase sum is below zero:
// Mod(-1, 4) gives 3. A cycle length of 0 or less gives 0.
int Mod(std::int64_t v, int n) { return n <= 0 ? 0 : static_cast<int>(((v % n) + n) % n); }

// The loop does not stop at a hit, so the last record of that kind wins. The kind is compared as
// stored, without the modulo 200 that MLE_PropAreaEnd applies to its own record.
const MLE_PASS_SEQ* ByKind(const MLE_INSTANCE* m, int kind) {
  const MLE_PASS_SEQ* found = nullptr;
  for (const MLE_PASS_SEQ& s : m->logic.p_seq)
    if (s.kind == kind) found = &s;
  return found;
}

// The range list wraps at its own length, which may differ from the number of feeds, so callers
// can pass a feed step directly.
MLE_NOZZLE_RANGE RangeAt(const MLE_PASS_SEQ& s, int step) {
  const int n = static_cast<int>(s.p_nozzle_range.size());
  return n == 0 ? MLE_NOZZLE_RANGE{} : s.p_nozzle_range[static_cast<std::size_t>(Mod(step, n))];
}

}  // namespace

// Fills the layer table one row per layer pass and one column per layer record, so pass j of layer
// i sits at j * L + i. The lower-pass builders take nozzles out of this table by raising `first`,
// so it has to be rebuilt before each new lower table.
void MLE_MakeDummyHeadTable(MLE_INSTANCE* m, std::int32_t t) {
  const int L = static_cast<int>(m->layer_records.size());
  const int passes = m->layer_pass_count;
  // Without layer records or passes the table keeps its previous contents; it is not cleared.
  if (L == 0 || passes <= 0) return;
  m->layer_table.assign(static_cast<std::size_t>(passes) * static_cast<std::size_t>(L), MLE_TABLE_ENTRY{});
  for (int i = 0; i < L; ++i) {
    const MLE_PASS_SEQ& r = m->logic.p_seq[static_cast<std::size_t>(m->layer_records[static_cast<std::size_t>(i)])];
    const int N = Steps(r), M = static_cast<int>(r.p_group_no.size()), K = static_cast<int>(r.p_sub_group_no.size());
    // A layer that lacks one of its three cycles keeps the value-initialised entries assigned
    // above.
    if (N == 0 || M == 0 || K == 0) continue;
    // Feeds, groups and sub groups each cycle at their own length, so each gets its own index,
    // moved on by t passes. With N = 4, step_phase = 3 and t = 2 the walk starts at step 5 % 4 =
    // 1.
    int step = Mod(r.step_phase + t, N), grp = Mod(r.group_phase + t, M), sub = Mod(r.sub_group_phase + t, K);
    for (int j = 0; j < passes; ++j) {
      MLE_TABLE_ENTRY& e = m->layer_table[static_cast<std::size_t>(j) * static_cast<std::size_t>(L) + static_cast<std::size_t>(i)];
      const MLE_NOZZLE_RANGE range = RangeAt(r, step);
      e.first = static_cast<std::int16_t>(range.first);
      e.end = static_cast<std::int16_t>(range.end);
      e.group = static_cast<std::uint8_t>(r.p_group_no[static_cast<std::size_t>(grp)] & 0xFF);
      e.sub_group = static_cast<std::uint8_t>(r.p_sub_group_no[static_cast<std::size_t>(sub)] & 0xFF);
      step = (step + 1) % N;
      grp = (grp + 1) % M;
      sub = (sub + 1) % K;
    }
  }
}

namespace {

// Walks the layer passes for the first non-empty entry whose first nozzle prints raster a, and
// takes its nozzles up to raster z by raising `first`. A group g of 0 matches any group. Returns
// the entry's index in the layer table, or -1 with the table untouched.
std::int32_t Search(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int32_t t, std::int64_t a, std::int64_t z, int g,
                    std::int64_t O, std::int32_t* passCount, int depth) {
  const int L = static_cast<int>(m->layer_records.size());
  const int N = Steps(r);
  const std::int64_t P = m->logic.nozzle_pitch;
  if (L == 0 || N == 0 || P == 0) return -1;
  // Raster of nozzle 0 in the current pass; nozzle k of that pass prints pos + k * P.
  std::int64_t pos = MLE_PassRaster(r, r.start_raster, t) + O;
  if (pos > r.end_raster) return -1;
  int step = Mod((r.step_phase < N ? r.step_phase : 0) + t, N);
  for (int j = 0; j < m->layer_pass_count; ++j) {
    for (int i = 0; i < L; ++i) {
      const std::size_t idx = static_cast<std::size_t>(j) * static_cast<std::size_t>(L) + static_cast<std::size_t>(i);
      MLE_TABLE_ENTRY& e = m->layer_table[idx];
      if (e.first >= e.end || (g != 0 && e.group != g) || e.first * P + pos != a) continue;
      // First nozzle that stays with the layer. With P = 4, pos = -20 and an entry 5..10, raster a
      // = 0 matches (5 * 4 - 20). For z = 12, n is 8 and nozzles 5 to 7 are taken; for z = 28, n
      // is 12, beyond the entry's end.
      const std::int64_t n = (z - pos) / P;
      if (n <= e.end) {
        e.first = static_cast<std::int16_t>(n);
      } else {
        // An entry with first equal to end counts as empty and is skipped by later searches. In
        // the example the search goes on at raster 10 * 4 - 20 = 20, within the group of the entry
        // just used, and the depth limit bounds the recursion.
        e.first = e.end;
        // The rest of the range lies beyond this entry: the next pass that
        // prints the entry's end raster gives its nozzles too.
        if (depth < m->layer_pass_count)
          Search(m, r, t, e.end * P + pos, z, e.group, O, nullptr, depth + 1);
      }
      // The caller learns the pass and index of the first entry only; the nested search gets a
      // null passCount so that it cannot overwrite them.
      if (passCount != nullptr) *passCount = j;
      return static_cast<std::int32_t>(idx);
    }
    pos += r.p_feed[static_cast<std::size_t>(step)];
    step = (step + 1) % N;
    // Passes beyond the record's end raster do not print, so the search gives up there.
    if (pos > r.end_raster) return -1;
  }
  return -1;
}

}  // namespace

// The depth counter is internal to the recursion and starts at 0 here.
std::int32_t MLE_SearchNozzle(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int32_t t, std::int64_t a, std::int64_t z,
                              int g, std::int64_t O, std::int32_t* passCount) {
  return Search(m, r, t, a, z, g, O, passCount, 0);
}

// Widens one lower pass downwards so that it also prints raster x. It picks the first non-empty
// entry of group g with a sub group other than s whose nozzles fall on x, and changes nothing if
// there is none.
void MLE_UpdateNozzle(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int64_t x, int g, int s) {
  const int N = Steps(r);
  const std::int64_t P = m->logic.nozzle_pitch;
  if (N == 0 || P == 0) return;
  std::int64_t pos = r.start_raster;
  int step = r.step_phase < N ? r.step_phase : 0;
  // The walk stays within the lower table, whichever record it is given.
  for (std::size_t j = 0; j < m->lower_table.size() && pos <= r.end_raster; ++j) {
    MLE_TABLE_ENTRY& e = m->lower_table[j];
    if (e.group == g && e.sub_group != s && (pos - x) % P == 0 && e.first < e.end) {
      // Nozzle that prints x, held at 0 when x lies above nozzle 0. With P = 4, pos = -20 and x =
      // -8 it is 3, so an entry 5..10 becomes 3..10. `first` is only ever lowered here, and the
      // walk ends at this entry even if it already reached x.
      const std::int64_t q = std::max<std::int64_t>((x - pos) / P, 0);
      if (q < e.first) e.first = static_cast<std::int16_t>(q);
      return;
    }
    pos += r.p_feed[static_cast<std::size_t>(step)];
    step = (step + 1) % N;
  }
}

// Builds the lower table from a fresh layer table at pass t. The groups have to be set before the
// fill, because the fill uses them to choose which layer entries a pass may take from.
void MLE_MakeFooterTable(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int32_t t, std::int64_t O) {
  MLE_MakeDummyHeadTable(m, t);
  const int count = m->phase_count[MLE_INSTANCE::kLower];
  m->lower_table.assign(static_cast<std::size_t>(std::max(count, 0)), MLE_TABLE_ENTRY{});
  const MLE_PASS_SEQ* normal = ByKind(m, 1);
  const std::uint32_t flags = m->logic.logic_flags;
  if (normal != nullptr && (flags & 0x40000) && !(flags & 0xC000) && !normal->p_group_no.empty()) {
    const int M = static_cast<int>(normal->p_group_no.size());
    // The lower passes carry on the group cycle of the kind 1 record where the normal and FTrans
    // passes stop. With 5 normal and 2 FTrans passes, group_phase 0 and M = 4, lower pass 0 takes
    // group index 7 % 4 = 3.
    const std::int64_t base = m->phase_count[MLE_INSTANCE::kNormal] + m->phase_count[MLE_INSTANCE::kFtrans];
    for (int j = 0; j < count; ++j)
      m->lower_table[static_cast<std::size_t>(j)].group =
          static_cast<std::uint8_t>(normal->p_group_no[static_cast<std::size_t>(Mod(normal->group_phase + base + j, M))]);
  }
  MLE_FillLowerEntries(m, r, t, O);
}

// Finds the smallest nozzle n in [a, b) of a pass at raster pos that lands on the first free
// nozzle of a layer entry, then takes the layer's nozzles from there up to raster `limit`. Returns
// n, or -1 if no entry fits. A successful call changes the layer table, so the order of calls
// decides which pass gets which nozzles.
std::int64_t MLE_FirstLayerNozzle(MLE_INSTANCE* m, std::int32_t t, std::int64_t pos, std::int64_t a, std::int64_t b,
                                  std::int64_t limit, int group, std::int64_t O, std::int32_t* entry,
                                  std::int32_t* layerPass) {
  if (m->layer_records.empty()) return -1;
  // The first layer record alone supplies the feeds and rasters of the layer passes; the other
  // layers share its walk.
  const MLE_PASS_SEQ& layer = m->logic.p_seq[static_cast<std::size_t>(m->layer_records[0])];
  const int LN = Steps(layer);
  const int L = static_cast<int>(m->layer_records.size());
  const std::int64_t P = m->logic.nozzle_pitch;
  if (LN == 0 || P == 0) return -1;
  // One scan of the layer table finds the smallest such n (trying each n in
  // turn gives the same, since a failed search changes nothing).
  std::int64_t best = -1;
  std::int64_t lp = MLE_PassRaster(layer, layer.start_raster, t) + O;
  int ls = Mod((layer.step_phase < LN ? layer.step_phase : 0) + t, LN);
  for (int k = 0; k < m->layer_pass_count && lp <= layer.end_raster; ++k) {
    for (int i = 0; i < L; ++i) {
      const MLE_TABLE_ENTRY& e =
          m->layer_table[static_cast<std::size_t>(k) * static_cast<std::size_t>(L) + static_cast<std::size_t>(i)];
      if (e.first >= e.end || (group != 0 && e.group != group)) continue;
      // Distance from this pass's nozzle 0 to the entry's first raster. With P = 4, pos = -12, lp
      // = -20 and first = 5 it is 12, so n = 3: both nozzles print raster 0. A distance that is no
      // multiple of P means the two passes' rasters interleave and never meet.
      const std::int64_t diff = e.first * P + lp - pos;
      if (diff % P != 0) continue;
      const std::int64_t n = diff / P;
      if (n >= a && n < b && (best < 0 || n < best)) best = n;
    }
    lp += layer.p_feed[static_cast<std::size_t>(ls)];
    ls = (ls + 1) % LN;
  }
  if (best < 0) return -1;
  // The scan above only reads; this search finds the entry again by its raster and takes the
  // nozzles. `entry` is written only on success.
  const std::int32_t idx = MLE_SearchNozzle(m, layer, t, best * P + pos, limit, group, O, layerPass);
  if (idx < 0) return -1;
  if (entry != nullptr) *entry = idx;
  return best;
}

// Gives each lower pass the part of its nozzle range that continues a layer entry. Earlier passes
// take nozzles first and later ones see what remains. A pass without a match keeps its entry,
// including a group set beforehand.
void MLE_FillLowerEntries(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int32_t t, std::int64_t O) {
  const int count = static_cast<int>(m->lower_table.size());
  const int N = Steps(r);
  const std::int64_t P = m->logic.nozzle_pitch;
  if (N == 0 || m->layer_records.empty()) return;
  std::int64_t pos = r.start_raster + O;
  if (pos > r.end_raster) return;
  int step = r.step_phase < N ? r.step_phase : 0;
  for (int j = 0; j < count; ++j) {
    const MLE_NOZZLE_RANGE range = RangeAt(r, step);
    MLE_TABLE_ENTRY& lower = m->lower_table[static_cast<std::size_t>(j)];
    std::int32_t idx = -1;
    // The limit is the raster just past the pass's last nozzle. With P = 4, pos = -12 and a range
    // 0..8 it is 20; a layer entry 5..10 at raster -20 is then used up, since its rasters 0 to 16
    // are the ones lower nozzles 3 to 7 print.
    const std::int64_t n =
        MLE_FirstLayerNozzle(m, t, pos, range.first, range.end, range.end * P + pos, lower.group, O, &idx, nullptr);
    if (n >= 0) {
      // The search has already moved this entry's `first`; only its group and sub group are read,
      // and the search leaves those alone.
      const MLE_TABLE_ENTRY& found = m->layer_table[static_cast<std::size_t>(idx)];
      lower = {static_cast<std::int16_t>(n), static_cast<std::int16_t>(range.end), found.group, found.sub_group};
    }
    pos += r.p_feed[static_cast<std::size_t>(step)];
    step = (step + 1) % N;
  }
}

// Same result as MLE_MakeFooterTable, but the passes of the FTrans table claim their layer nozzles
// before the lower passes do.
void MLE_MakeFooterTableFTrans(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, const MLE_PASS_SEQ& f, std::int32_t t,
                               std::int64_t O) {
  MLE_MakeDummyHeadTable(m, t);
  const int count = m->phase_count[MLE_INSTANCE::kLower];
  m->lower_table.assign(static_cast<std::size_t>(std::max(count, 0)), MLE_TABLE_ENTRY{});
  const int c = m->res->fold_cycle;
  const int fcount = static_cast<int>(m->ftrans_table.size());
  const std::uint32_t flags = m->logic.logic_flags;
  const MLE_PASS_SEQ* normal = ByKind(m, 1);
  if (normal != nullptr && (flags & 0x40000) && !(flags & 0xC000) && !normal->p_group_no.empty()) {
    const int M = static_cast<int>(normal->p_group_no.size());
    // Uses the actual size of the FTrans table as its pass count, where MLE_MakeFooterTable uses
    // the stored phase count.
    const std::int64_t base = m->phase_count[MLE_INSTANCE::kNormal] + fcount;
    for (int j = 0; j < count; ++j)
      m->lower_table[static_cast<std::size_t>(j)].group =
          static_cast<std::uint8_t>(normal->p_group_no[static_cast<std::size_t>(Mod(normal->group_phase + base + j, M))]);
  } else if (c > 0 && fcount >= c && (flags & 0xC000)) {
    // The groups repeat the first c FTrans entries, continuing from the table's end: with 6
    // entries and c = 4, lower pass 0 takes entry 2. The index stays below c, and the condition
    // above ensures that many entries exist.
    for (int j = 0; j < count; ++j)
      m->lower_table[static_cast<std::size_t>(j)].group = m->ftrans_table[static_cast<std::size_t>((fcount + j) % c)].group;
  }
  // The FTrans passes take their layer nozzles first.
  const int N = Steps(f);
  const std::int64_t P = m->logic.nozzle_pitch;
  if (N > 0) {
    std::int64_t pos = f.start_raster + O;
    int step = f.step_phase < N ? f.step_phase : 0;
    for (int j = 0; j < fcount; ++j) {
      const MLE_FTRANS_ENTRY& e = m->ftrans_table[static_cast<std::size_t>(j)];
      // Called only for its effect on the layer table, so the result is dropped. The nozzles are
      // taken up to the raster of nozzle trim1, not up to the entry's end.
      MLE_FirstLayerNozzle(m, t, pos, e.first, e.end, e.trim1 * P + pos, e.group, O, nullptr, nullptr);
      pos += f.p_feed[static_cast<std::size_t>(step)];
      step = (step + 1) % N;
    }
  }
  // Must come after the FTrans walk, so that the lower passes see only the layer nozzles left
  // over.
  MLE_FillLowerEntries(m, r, t, O);
}

// Works out one end of a record's area in two steps: calcType and kind select a method and a
// value, then the method turns them into a raster. *dest keeps its old value when no method
// applies or a record the method needs is absent.
void MLE_PropAreaEnd(MLE_INSTANCE* m, const MLE_PASS_SEQ& rec, bool stopEnd, std::uint8_t calcType,
                     std::int64_t stored, std::int64_t O, std::int32_t* dest) {
  int method = 0;
  std::int64_t value = 0;
  const int kind = rec.kind % 200;
  switch (calcType) {
    // Derives the end from the record's kind so that neighbouring areas meet. Kinds 20 and 21 run
    // from raster 0 to the first normal raster, 25 and 26 from after the last normal raster to the
    // end of the kind 26 or 25 record, and 22 and 23 from there to the page end. A value of 1
    // means the raster after the one computed.
    case 0: {
      const bool has2021 = ByKind(m, 20) != nullptr || ByKind(m, 21) != nullptr;
      const bool has2223 = ByKind(m, 22) != nullptr || ByKind(m, 23) != nullptr;
      if (kind == 20 || kind == 21) {
        method = stopEnd ? 4 : 1;
      } else if (kind == 22 || kind == 23) {
        method = stopEnd ? 2 : 6;
        value = stopEnd ? 0 : 1;
      } else if (kind == 25 || kind == 26) {
        method = stopEnd ? 6 : 5;
        // Kinds 3 and 4 cover the page from raster 0 to its end, and give way at the top or bottom
        // when records of kinds 20 to 23 occupy that part.
        value = 1;
      } else if (kind == 3 || kind == 4) {
        if (stopEnd) {
          method = has2223 ? 5 : 2;
          value = has2223 ? 1 : 0;
        } else {
          method = has2021 ? 4 : 1;
        }
      }
      break;
    }
    case 1:
    case 2:
    case 3:
      // Here the type is itself the method number: an absolute raster, a distance from the page
      // end, or a distance from the start of the kind 2 record.
      method = calcType;
      value = stored;
      break;
    default:
      return;  // 255 and unknown types leave the end as it is
  }
  const std::int64_t P = m->logic.nozzle_pitch;
  const MLE_PASS_SEQ* normal = ByKind(m, 1);
  switch (method) {
    case 1:
      *dest = static_cast<std::int32_t>(value);
      break;
    // Only a negative value counts back from the page length: with length 1000, -24 gives 976.
    // Zero and positive values are ignored and give the length less O.
    case 2:
      *dest = static_cast<std::int32_t>(value < 0 ? m->page_length + value : m->page_length - O);
      break;
    case 3:
      if (const MLE_PASS_SEQ* lower = ByKind(m, 2)) *dest = static_cast<std::int32_t>(lower->start_raster + value);
      break;
    // Raster of the first nozzle in the first normal pass. The nozzle comes from the kind 3 record
    // if there is one, then from a non-empty normal range, then from kind 4, else it is 0. With P
    // = 4, nozzle 5 and start raster -20 the result is 0 plus value.
    case 4: {
      if (normal == nullptr) break;
      std::int64_t f;
      if (const MLE_PASS_SEQ* k3 = ByKind(m, 3)) {
        f = RangeAt(*k3, k3->step_phase).first;
      } else {
        const MLE_NOZZLE_RANGE nr = RangeAt(*normal, normal->step_phase);
        const MLE_PASS_SEQ* k4 = ByKind(m, 4);
        f = nr.first < nr.end ? nr.first : (k4 != nullptr ? RangeAt(*k4, k4->step_phase).first : 0);
      }
      *dest = static_cast<std::int32_t>(P * f + normal->start_raster + value);
      break;
    }
    // Raster of the last nozzle in the last normal pass. Kind 4 is asked first, then a non-empty
    // normal range, then kind 3; with none of them the pass raster itself is used. Range ends are
    // exclusive, hence g - 1: P = 4, g = 10 and raster 100 give 136, or 137 with a value of 1.
    case 5: {
      if (normal == nullptr) break;
      const std::int64_t last = m->phase_count[MLE_INSTANCE::kNormal] - 1;
      const std::int64_t raster = MLE_PassRaster(*normal, normal->start_raster, std::max<std::int64_t>(last, 0));
      const int step = Mod((normal->step_phase < Steps(*normal) ? normal->step_phase : 0) + last, Steps(*normal));
      std::int64_t g;
      if (const MLE_PASS_SEQ* k4 = ByKind(m, 4)) {
        g = RangeAt(*k4, step).end;
      } else {
        const MLE_NOZZLE_RANGE nr = RangeAt(*normal, step);
        if (nr.first < nr.end) {
          g = nr.end;
        } else if (const MLE_PASS_SEQ* k3 = ByKind(m, 3)) {
          g = RangeAt(*k3, step).end;
        } else {
          *dest = static_cast<std::int32_t>(raster + value);
          break;
        }
      }
      *dest = static_cast<std::int32_t>(P * (g - 1) + raster + value);
      break;
    }
    // Last raster of the first pass of the kind 26 record, or of kind 25 when there is no 26.
    case 6: {
      const MLE_PASS_SEQ* r = ByKind(m, 26);
      if (r == nullptr) r = ByKind(m, 25);
      if (r == nullptr) break;
      *dest = static_cast<std::int32_t>(P * (RangeAt(*r, r->step_phase).end - 1) + r->start_raster + value);
      break;
    }
    default:
      break;
  }
}
