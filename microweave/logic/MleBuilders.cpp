// Schedule-time helpers: the layer table, the nozzle search that hands the
// layer records' nozzles to the page-end passes, the lower table and its
// widening, and the propagation-area calc types and methods.
#include <algorithm>

#include "microweave/logic/MleEngine.h"

namespace {

using I64 = std::int64_t;

// Brings any index into 0..n-1, negative ones too: the C++ remainder keeps the sign of the
// dividend, so -1 with n = 4 goes through -1 + 4 and ends as 3. An n of zero or less yields 0,
// which is no valid index into an empty list, so callers must know their list has entries.
int Wrap(I64 a, I64 n) { return n <= 0 ? 0 : static_cast<int>(((a % n) + n) % n); }

// Wraps by the length of the record it reads, so a step computed for another record can be passed
// in, as PropAreaMethod does. The record needs at least one step.
const MLE_NOZZLE_RANGE& RangeAt(const MLE_SEQ& s, int step) {
  return s.p_nozzle_range[static_cast<std::size_t>(Wrap(step, s.Steps()))];
}

}  // namespace

// Refills the layer table in place, one row per pass and one column per layer record: with two
// records, pass 3 of record 1 is entry 3 * 2 + 1 = 7. SearchNozzle uses nozzles up in this table,
// so it has to be refilled before a new round of searches.
void MakeDummyHeadTable(MLE_INSTANCE* m, int passOffset) {
  const std::size_t l = m->layer_records.size();
  const I64 passes = m->layer_pass_num;
  // The table must have been sized beforehand; when it is too small for passes * records, nothing
  // is written and the old entries stay.
  if (l == 0 || passes <= 0 || m->layer_table.size() < static_cast<std::size_t>(passes) * l) return;
  for (std::size_t i = 0; i < l; ++i) {
    const MLE_SEQ& s = m->seq[static_cast<std::size_t>(m->layer_records[i])];
    const I64 n = s.Steps(), mg = static_cast<I64>(s.p_group_no.size()), kg = static_cast<I64>(s.p_sub_group_no.size());
    // Nozzle range, group and sub-group run in cycles of their own length. Each needs its own
    // phase and its own wrap, since a shared counter would be wrong as soon as the lengths differ.
    int step = Wrap(s.step_phase + passOffset, n);
    int grp = Wrap(s.group_phase + passOffset, mg);
    int sub = Wrap(s.sub_group_phase + passOffset, kg);
    for (I64 j = 0; j < passes; ++j) {
      MLE_NOZZLE_ENTRY& e = m->layer_table[static_cast<std::size_t>(j) * l + i];
      const MLE_NOZZLE_RANGE& rg = s.p_nozzle_range[static_cast<std::size_t>(step)];
      e.first = static_cast<std::int16_t>(rg.first);
      e.end = static_cast<std::int16_t>(rg.end);
      e.group = static_cast<std::uint8_t>(s.p_group_no[static_cast<std::size_t>(grp)]);
      e.sub_group = static_cast<std::uint8_t>(s.p_sub_group_no[static_cast<std::size_t>(sub)]);
      step = Wrap(step + 1, n);
      grp = Wrap(grp + 1, mg);
      sub = Wrap(sub + 1, kg);
    }
  }
}

// Finds the layer nozzle that prints raster `target` and takes the nozzles from there up to
// `limit` out of the layer table. Returns the table index of the first match, or -1. The pass
// written to passOut counts from passOffset, not from the start of the record. A group of 0
// accepts any group.
int SearchNozzle(MLE_INSTANCE* m, const MLE_SEQ& r, int passOffset, std::int64_t target, std::int64_t limit, int group,
                 std::int64_t rasterOffset, int* passOut) {
  const std::size_t l = m->layer_records.size();
  const I64 p = m->logic.nozzle_pitch;
  // Bounded by the rows the table really holds, in case it is smaller than the pass count
  // suggests.
  const I64 passes = std::min<I64>(m->layer_pass_num, static_cast<I64>(l == 0 ? 0 : m->layer_table.size() / l));
  if (l == 0 || p <= 0 || r.Steps() == 0) return -1;
  int result = -1;
  // A match that the limit does not cut hands its remaining nozzles on: the
  // search runs again from its end, each time on a higher raster.
  for (;;) {
    // Set anew for each round, because the follow-on target may lie in an earlier pass than the
    // match just used up.
    I64 pos = PassRaster(r, r.start_raster, passOffset) + rasterOffset;
    if (pos > r.end_raster) return result;
    int step = Wrap(static_cast<I64>(r.step_phase >= 0 && r.step_phase < r.Steps() ? r.step_phase : 0) + passOffset,
                    r.Steps());
    int found = -1;
    I64 j = 0;
    for (; j < passes; ++j) {
      for (std::size_t i = 0; i < l; ++i) {
        const MLE_NOZZLE_ENTRY& e = m->layer_table[static_cast<std::size_t>(j) * l + i];
        // Only the first nozzle still left in an entry is compared, so a target in the middle of a
        // range is no match. With pitch 4, pos 100 and first 3, the entry matches raster 112
        // alone.
        if (e.first < e.end && (group == 0 || e.group == group) && e.first * p + pos == target) {
          found = static_cast<int>(static_cast<std::size_t>(j) * l + i);
          break;
        }
      }
      if (found >= 0) break;
      pos += r.p_feed[static_cast<std::size_t>(step)];
      step = Wrap(step + 1, r.Steps());
      if (pos > r.end_raster) return result;
    }
    if (found < 0) return result;
    // Only the first round's match is reported; later rounds just trim further entries.
    if (result < 0) {
      result = found;
      if (passOut != nullptr) *passOut = static_cast<int>(j);
    }
    MLE_NOZZLE_ENTRY& e = m->layer_table[static_cast<std::size_t>(found)];
    // Nozzle index at the limit. With pitch 4, pos 100 and limit 140 it is 10: an entry ending at
    // 12 keeps nozzles 10 and 11 and the search is over, while one ending at 8 is used up and the
    // search goes on at raster 132.
    const I64 n = (limit - pos) / p;
    if (n <= e.end) {
      e.first = static_cast<std::int16_t>(n);
      return result;
    }
    // Equal first and end mark the entry as empty, which the match test skips. As each further
    // round empties one more entry, the loop comes to an end.
    e.first = e.end;
    target = e.end * p + pos;
    // From here on the group is fixed, even if the caller accepted any, so the remaining nozzles
    // come from the same group.
    group = e.group;
  }
}

// Extends one lower pass downwards so that it also covers `raster`. It takes the first pass of the
// same group but another sub-group whose nozzle grid meets that raster, and stops there even if
// its range already starts low enough.
void UpdateNozzle(MLE_INSTANCE* m, const MLE_SEQ& r, std::int64_t raster, int group, int subGroup) {
  const I64 p = m->logic.nozzle_pitch;
  if (p <= 0 || r.Steps() == 0) return;
  I64 pos = r.start_raster;
  int step = r.step_phase >= 0 && r.step_phase < r.Steps() ? r.step_phase : 0;
  // One lower entry per pass: the walk never goes past the table, even when
  // it is handed a record with more passes than the lower phase.
  for (MLE_NOZZLE_ENTRY& e : m->lower_table) {
    if (pos > r.end_raster) return;
    const I64 diff = raster - pos;
    if (e.group == group && e.sub_group != subGroup && diff % p == 0 && e.first < e.end) {
      // A raster above the pass position gives a negative quotient and is held at nozzle 0. With
      // pitch 4 and pos 200, raster 212 gives nozzle 3, so a first of 5 drops to 3.
      const I64 q = std::max<I64>(diff / p, 0);
      if (q < e.first) e.first = static_cast<std::int16_t>(q);
      return;
    }
    pos += r.p_feed[static_cast<std::size_t>(step)];
    step = Wrap(step + 1, r.Steps());
  }
}

// Rebuilds the layer table, settles the groups of the lower passes, then lets the ftrans passes
// and after them the lower passes take nozzles from it. The order matters: what the ftrans passes
// use up is no longer there for the lower ones to match.
void MakeFooterTable(MLE_INSTANCE* m, const MLE_SEQ& lower, const MLE_SEQ* ftrans, int passOffset,
                     std::int64_t rasterOffset, int foldCycle) {
  MakeDummyHeadTable(m, passOffset);
  const std::uint32_t flags = m->logic.logic_flags;
  const bool byHead = (flags & 0x8000) != 0, inter = (flags & 0x4000) != 0;
  const MLE_SEQ* nr = m->Slot(1);
  auto& lt = m->lower_table;
  const I64 ftCount = m->count[MLE_FTRANS];
  const I64 normalCount = m->count[MLE_NORMAL];
  if (nr != nullptr) {
    // Groups from the normal record (0x40000) cannot be set in the older
    // generation, whose logic flag word is 16-bit.
    if ((flags & 0x40000) && !byHead && !inter) {
      // Lower passes are numbered on after the normal and ftrans ones: with 10 normal and 3 ftrans
      // passes, lower pass 0 takes the group of pass 13.
      for (std::size_t j = 0; j < lt.size(); ++j)
        lt[j].group = static_cast<std::uint8_t>(PassGroup(*nr, normalCount + ftCount + static_cast<I64>(j)));
    } else if (foldCycle >= 1 && ftCount >= foldCycle) {
      // Continues the group cycle of the ftrans passes: with 5 of them and a fold cycle of 4,
      // lower pass 0 takes the group of ftrans entry 1.
      if ((byHead || inter) && !m->ftrans_table.empty())
        for (std::size_t j = 0; j < lt.size(); ++j)
          lt[j].group = m->ftrans_table[static_cast<std::size_t>(Wrap(ftCount + static_cast<I64>(j), foldCycle))].group;
    } else if (ftCount == 0 && foldCycle >= 1 && (byHead || inter)) {
      FillGroupBlocks(m, foldCycle, byHead, lt);
    }
  }
  // Without layer records there is nothing to take nozzles from; the groups set above remain.
  if (m->layer_records.empty()) return;
  const MLE_SEQ& layer = m->seq[static_cast<std::size_t>(m->layer_records[0])];
  const I64 p = m->logic.nozzle_pitch;

  if (ftrans != nullptr && ftCount >= 1) {
    // SearchNozzle adds the same offset to its own positions, so it cancels out when rasters are
    // matched. It still counts where a position is compared with a record's end raster.
    I64 pos = ftrans->start_raster + rasterOffset;
    for (std::size_t j = 0; j < m->ftrans_table.size(); ++j) {
      const MLE_FTRANS_ENTRY& fe = m->ftrans_table[j];
      for (I64 n = fe.first; n < fe.trim1; ++n) {
        int pass = 0;
        // The result is used only to stop: the call itself trims the layer table up to trim1, so
        // one hit settles the whole pass.
        if (SearchNozzle(m, layer, passOffset, n * p + pos, fe.trim1 * p + pos, fe.group, rasterOffset, &pass) >= 0)
          break;
      }
      pos += ftrans->p_feed[static_cast<std::size_t>(PassStep(*ftrans, static_cast<I64>(j)))];
    }
  }

  I64 pos = lower.start_raster + rasterOffset;
  if (pos > lower.end_raster) return;
  for (std::size_t j = 0; j < lt.size(); ++j) {
    const MLE_NOZZLE_RANGE& rg = RangeAt(lower, PassStep(lower, static_cast<I64>(j)));
    for (I64 n = rg.first; n < rg.end; ++n) {
      int pass = 0;
      const int e = SearchNozzle(m, layer, passOffset, n * p + pos, rg.end * p + pos, lt[j].group, rasterOffset, &pass);
      // A nozzle without a layer partner is passed over, so the lower range starts at the first
      // one that has a partner. If none has, the entry keeps its earlier range.
      if (e < 0) continue;
      lt[j].first = static_cast<std::int16_t>(n);
      lt[j].end = static_cast<std::int16_t>(rg.end);
      // Taken from the matched entry, because lt[j].group may have been 0 and so have matched any
      // group.
      lt[j].group = m->layer_table[static_cast<std::size_t>(e)].group;
      lt[j].sub_group = m->layer_table[static_cast<std::size_t>(e)].sub_group;
      break;
    }
    pos += lower.p_feed[static_cast<std::size_t>(PassStep(lower, static_cast<I64>(j)))];
  }
}

// ---- propagation areas
// -------------------------------------------------------------

bool PropAreaCalcType(const MLE_INSTANCE* m, int calcType, const MLE_PROP_CALL& call, int* method,
                      std::int32_t* value) {
  *value = 0;
  // Types 1 to 3 name the method directly and use the stored value. Type 0 derives both from the
  // kind of pass below, and other types are refused.
  switch (calcType) {
    case 1:
    case 2:
    case 3:
      *method = calcType;
      *value = call.stored;
      return true;
    case 0:
      break;
    default:
      return false;
  }
  // kindEnd packs the kind and, in its lowest bit, which end is asked for: 41 is the stop end of
  // kind 20, and 40 its start.
  const int kind = call.kindEnd / 2;
  const bool stop = (call.kindEnd & 1) != 0;
  // Either record of a pair is enough. These flags decide only kinds 3 and 4, whose area then ends
  // or starts at the normal passes' nozzles instead of at a page edge.
  const bool upperPol = m->Slot(20) != nullptr || m->Slot(21) != nullptr;
  const bool lowerPol = m->Slot(22) != nullptr || m->Slot(23) != nullptr;
  switch (kind) {
    case 20:
    case 21:
      *method = stop ? 4 : 1;
      return true;
    case 22:
    case 23:
      *method = stop ? 2 : 6;
      *value = stop ? 0 : 1;
      return true;
    case 25:
    case 26:
      *method = stop ? 6 : 5;
      *value = 1;
      return true;
    case 3:
    case 4:
      if (stop) {
        *method = lowerPol ? 5 : 2;
        *value = lowerPol ? 1 : 0;
      } else {
        *method = upperPol ? 4 : 1;
      }
      return true;
    default:
      return false;
  }
}

// Turns a method and its value into a raster. When a record the method needs is absent it returns
// false and leaves *raster untouched.
bool PropAreaMethod(const MLE_INSTANCE* m, int method, std::int32_t value, const MLE_PROP_CALL& call,
                    std::int32_t* raster) {
  const I64 p = m->logic.nozzle_pitch;
  const MLE_SEQ* nr = m->Slot(1);
  const MLE_SEQ* k3 = m->Slot(3);
  const MLE_SEQ* k4 = m->Slot(4);
  I64 out = 0;
  switch (method) {
    case 1:
      out = value;
      break;
    case 2:
      // A negative value counts back from the page end: length 1000 and -20 give 980. Otherwise
      // the value is ignored and call.o is the distance from the end.
      out = value < 0 ? static_cast<I64>(m->page_length) + value : static_cast<I64>(m->page_length) - call.o;
      break;
    case 3: {
      const MLE_SEQ* lo = m->Slot(2);
      if (lo == nullptr) return false;
      out = static_cast<I64>(lo->start_raster) + value;
      break;
    }
    case 4: {
      if (nr == nullptr) return false;
      // First nozzle of the first normal pass. Slot 3 has precedence, then the normal record's own
      // range, and slot 4 serves only when that range is empty; with none of them it stays 0.
      I64 f = 0;
      if (k3 != nullptr) {
        f = RangeAt(*k3, PassStep(*k3, 0)).first;
      } else {
        const MLE_NOZZLE_RANGE& rg = RangeAt(*nr, PassStep(*nr, 0));
        if (rg.first < rg.end)
          f = rg.first;
        else if (k4 != nullptr)
          f = RangeAt(*k4, PassStep(*k4, 0)).first;
      }
      out = p * f + nr->start_raster + value;
      break;
    }
    case 5: {
      const I64 n = m->count[MLE_NORMAL];
      if (nr == nullptr || n < 1) return false;
      const I64 pr = PassRaster(*nr, nr->start_raster, n - 1);
      // The step of the last normal pass is also used to look up slots 3 and 4, so the range read
      // there belongs to the same pass.
      const int s = PassStep(*nr, n - 1);
      const MLE_NOZZLE_RANGE& rg = RangeAt(*nr, s);
      if (k4 != nullptr) {
        out = p * (RangeAt(*k4, s).end - 1) + pr + value;
      } else if (rg.first < rg.end) {
        out = p * (rg.end - 1) + pr + value;
      } else if (k3 != nullptr) {
        out = p * (RangeAt(*k3, s).end - 1) + pr + value;
      } else {
        out = pr + value;
      }
      break;
    }
    case 6: {
      const MLE_SEQ* r = call.rec26 ? call.rec26 : call.rec25;
      if (r == nullptr) return false;
      // Ranges exclude their end, so the last nozzle is end - 1. With pitch 4, end 180, start 100
      // and value 1 the result is 179 * 4 + 100 + 1 = 817.
      out = p * (RangeAt(*r, PassStep(*r, 0)).end - 1) + r->start_raster + value;
      break;
    }
    default:
      return false;
  }
  *raster = static_cast<std::int32_t>(out);
  return true;
}
