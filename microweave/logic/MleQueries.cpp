// Zero-margin values and page-position queries: they read the mode-0 and
// mode-3 logics of the model and build head tables of chosen passes.
#include <algorithm>
#include <new>

#include "microweave/logic/MleEngine.h"

namespace {

using I64 = std::int64_t;

// The index table stores signed positions, so a negative entry, or one past the end of p_logic,
// gives null and callers have to test for it. The mode itself indexes logic_index without a range
// check and must be a valid position there.
const MLE_LOGIC* ModeLogic(const MLE_INSTANCE* m, int mode) {
  const MLE_RESOURCE& r = *m->rsc;
  const std::int32_t i = r.logic_index[static_cast<std::size_t>(mode)];
  return i >= 0 && static_cast<std::size_t>(i) < r.p_logic.size() ? &r.p_logic[static_cast<std::size_t>(i)] : nullptr;
}

// A null logic counts as having no sequences, which lets callers pass the result of ModeLogic
// straight in.
bool HasKind(const MLE_LOGIC* g, int kind) {
  if (g == nullptr) return false;
  return std::any_of(g->p_seq.begin(), g->p_seq.end(), [&](const MLE_PASS_SEQ& s) { return s.kind == kind; });
}

// Reads the front record of the logic list, which need not be the mode-0 one that logic_index
// points to. An empty list counts as a clear bit.
bool FirstZeroMarginBit(const MLE_INSTANCE* m) {
  return !m->rsc->p_logic.empty() && (m->rsc->p_logic.front().zero_margin_flags & 1u) != 0;
}

// The smallest-value ink's first raster for head 0 at pass `pass`.
bool FirstRasterAt(MLE_INSTANCE* m, std::int32_t pass, std::int32_t* raster) {
  // The head table has to be built for the pass before its nozzle information is taken. The
  // instance keeps the probed pass's table afterwards, so a caller that needs another pass's table
  // must build it again.
  if (!MakeHeadTable(m, pass)) return false;
  GetNozzleInfo(m, 0, m->ink_min_value);
  *raster = m->nozzle_info.first_raster;
  return true;
}

// Height of the joined heads in nozzles: the first head's count, then the count of each further
// head less its overlap with the one before. Two heads of 400 with an overlap of 8 give 400 + 400
// - 8 = 792. A missing overlap entry counts as 0.
I64 HeadSpan(const MLE_RESOURCE& r) {
  if (r.p_head_nozzle_num.empty()) return 0;
  I64 h = r.p_head_nozzle_num[0];
  const std::size_t heads = std::min<std::size_t>(r.head_num, r.p_head_nozzle_num.size());
  for (std::size_t i = 0; i + 1 < heads; ++i)
    h += static_cast<I64>(r.p_head_nozzle_num[i + 1]) - (i < r.p_head_overlap.size() ? r.p_head_overlap[i] : 0);
  return h;
}

}  // namespace

// Depends on bit 0x8000 of the mode-0 logic; without such a logic the answer is 0.
int MLE_BRS(const MLE_INSTANCE* m) {
  const MLE_LOGIC* g = ModeLogic(m, 0);
  return g != nullptr && (g->zero_margin_flags & 0x8000u) ? 1 : 0;
}
int MLE_BRSUpper(const MLE_INSTANCE* m) { return HasKind(ModeLogic(m, 0), 0) ? 1 : 0; }
int MLE_BRSLower(const MLE_INSTANCE* m) { return HasKind(ModeLogic(m, 0), 2) ? 1 : 0; }
// Looks at the sign of the mode-3 index alone. Whether it also lies inside p_logic is decided by
// ModeLogic at the point where that logic is read.
int MLE_BRSAutoLower(const MLE_INSTANCE* m) { return m->rsc->logic_index[3] >= 0 ? 1 : 0; }
int MLE_IsBRSCalculationMethod(const MLE_INSTANCE* m) {
  return static_cast<std::int32_t>(m->rsc->zero_margin_method) == 1 ? 1 : 0;
}

// The gap is the nominal feed after the last normal pass minus the distance the head tables really
// move there. With head tables at 1000 and then 1040 and a feed of 50 it is 1000 - 1040 + 50 = 10.
// A negative gap is still written to the output but returned as 30820.
std::int32_t MLE_BRSPositioningGap(MLE_INSTANCE* m, std::int32_t* gap) {
  *gap = 0;
  const MLE_LOGIC* g0 = ModeLogic(m, 0);
  // In these cases there is no gap to measure: the output stays 0 and the call succeeds without
  // building a head table.
  if (m->count[MLE_FOURTH] > 0 || FirstZeroMarginBit(m) || g0 == nullptr || !(g0->logic_flags & 1u) ||
      MLE_BRSAutoLower(m))
    return 0;
  const std::int32_t u = m->count[MLE_UPPER], n = m->count[MLE_NORMAL];
  I64 f = 0;
  // Slot(1) settles whether a normal record exists, while the feed comes from the first kind-1
  // record in list order. The two can differ, because CreateSchedule lets a later record of a kind
  // replace an earlier one in its slot. Without a normal record the feed counts as 0.
  if (const MLE_SEQ* nr = m->Slot(1)) {
    for (const MLE_SEQ& s : m->seq)
      if (s.kind == 1) {
        nr = &s;
        break;
      }
    // The double remainder keeps the index inside the feed table even for a negative phase: phase
    // -1 with n = 0 and 4 steps gives (-1 + 4) % 4 = 3.
    f = nr->p_feed[static_cast<std::size_t>(((nr->step_phase + n) % nr->Steps() + nr->Steps()) % nr->Steps())];
  }
  if (!MakeHeadTable(m, u + n)) return 30821;
  // Copied out at once, since the next MakeHeadTable call replaces the head table.
  const I64 r1 = m->head_table.vpos;
  if (!MakeHeadTable(m, u + n - 1)) return 30821;
  const I64 r0 = m->head_table.vpos;
  const I64 value = r0 - r1 + f;
  *gap = static_cast<std::int32_t>(value);
  return value < 0 ? 30820 : 0;
}

// Takes the raster from a probed head table, choosing the pass by the phases present: with fourth
// passes it is a normal pass at a cycle start, otherwise one at the end of the normal phase. The
// output is 0 unless a probe succeeds.
std::int32_t MLE_BRSCorrectLowerPosition(MLE_INSTANCE* m, std::int32_t* raster) {
  *raster = 0;
  const auto& c = m->count;
  if (c[MLE_FOURTH] > 0) {
    // The cycle comes from the logic's second record: without one there is
    // nothing to take it from.
    if (m->seq.size() < 2 || m->seq[1].Steps() == 0) return 30819;
    const std::int32_t c2 = m->seq[1].Steps();
    // Steps back from the last normal pass to the one whose number within the phase is the largest
    // multiple of the cycle. With 3 upper passes, 10 normal passes and a cycle of 4, 9 % 4 = 1, so
    // the pass is 3 + 10 - 1 - 1 = 11, which is normal pass 8.
    const std::int32_t pass = c[MLE_UPPER] + c[MLE_NORMAL] - 1 - ((c[MLE_NORMAL] - 1) % c2 + c2) % c2;
    return FirstRasterAt(m, pass, raster) ? 0 : 30819;
  }
  // FTrans passes are refused here only when there are no fourth passes, since that case has
  // already returned.
  if (c[MLE_FTRANS] > 0) return 30818;
  if (FirstZeroMarginBit(m) || MLE_BRSAutoLower(m) || c[MLE_LOWER] < 1) return 0;
  const MLE_LOGIC* g0 = ModeLogic(m, 0);
  // With flag bit 0 of the mode-0 logic set, the probe moves one pass later and the result one
  // raster up. For 2 upper and 5 normal passes, pass 7 is probed and r - 1 returned; with the bit
  // clear it is pass 6 and r.
  const int e0 = g0 != nullptr && (g0->logic_flags & 1u) ? 1 : 0;
  std::int32_t r = 0;
  if (!FirstRasterAt(m, c[MLE_UPPER] + c[MLE_SECOND] + c[MLE_NORMAL] + e0 - 1, &r)) return 30819;
  *raster = r - e0;
  return 0;
}

std::int32_t MLE_GetHTMaskSwitchingPosition(MLE_INSTANCE* m, std::uint32_t* record, std::int32_t* raster) {
  const MLE_RESOURCE& r = *m->rsc;
  // The position is stored unsigned but tested as signed, so a set top bit means no switch. This
  // returns before either output is written.
  if (static_cast<std::int32_t>(r.mask_switch_pos) < 0) return 30826;
  if (record != nullptr) *record = r.mask_switch_pos;
  // Method -1 answers with the largest 32-bit raster, which places the switch below any real page,
  // and needs no head table.
  if (static_cast<std::int32_t>(r.zero_margin_method) == -1) {
    *raster = 0x7FFFFFFF;
    return 0;
  }
  // Passes count from 0, so the sum of the three phase counts is the index of the first pass after
  // the normal phase.
  if (!MakeHeadTable(m, m->count[MLE_UPPER] + m->count[MLE_SECOND] + m->count[MLE_NORMAL])) return 30827;
  const int heads = std::max<int>(1, static_cast<int>(std::min<std::size_t>(r.head_num, r.p_head_nozzle_num.size())));
  for (int h = 0; h < heads; ++h) {
    GetNozzleInfo(m, h, m->ink_min_value);
    const MLE_NOZZLE_INFO& ni = m->nozzle_info;
    // A head with an empty range of used nozzles cannot give a position; the first head that has
    // used nozzles decides the answer.
    if (ni.used_first >= ni.used_end) continue;
    I64 v = static_cast<I64>(ni.first_raster) + static_cast<std::int32_t>(r.mask_switch_offset);
    // Mode 1 takes the first raster as it stands, other modes move it down to the first used
    // nozzle. With first raster 500, pitch 4, first used nozzle 10 and offset 0 that is 540
    // instead of 500.
    if (r.mask_switch_mode != 1) v += static_cast<I64>(m->logic.nozzle_pitch) * ni.used_first;
    *raster = static_cast<std::int32_t>(v);
    return 0;
  }
  return 30828;
}

std::int32_t MLE_GetAutoBottomRange(MLE_INSTANCE* m, std::int32_t* start, std::int32_t* length) {
  const MLE_RESOURCE& r = *m->rsc;
  const I64 unit = std::max<I64>(r.length_unit, 1);
  // The configured length is turned into rasters and rounded up before the page length is added.
  // Resolution 600, length 1 and unit 250 give (250 + 600 - 1) / 250 = 3 rasters. The unit is
  // raised to at least 1 above so that it can divide.
  const I64 v = (unit + static_cast<I64>(r.v_resolution) * r.auto_bottom_length - 1) / unit + m->page_length;
  I64 e;
  if (r.auto_bottom_extent != 0) {
    e = static_cast<I64>(r.auto_bottom_extent) + v;
  } else {
    // The value -32768 marks that no kind-2 sequence has been seen, so the first start replaces it
    // even when lower. The minimum begins at 0, so only negative end rasters count. A start of -20
    // and an end of -120 give e = v - 20 + 120 = v + 100.
    I64 mx = -32768, mn = 0;
    if (const MLE_LOGIC* g3 = ModeLogic(m, 3))
      for (const MLE_PASS_SEQ& s : g3->p_seq)
        if (s.kind == 2) {
          mx = std::max<I64>(mx == -32768 ? s.start_raster : mx, s.start_raster);
          mn = std::min<I64>(mn, s.end_raster);
        }
    e = mx + v - mn;
  }
  // Stored before the reference sequence is looked for, so the new end stays in the instance even
  // when a later check returns an error.
  m->auto_lower_end = static_cast<std::int32_t>(e);
  const MLE_SEQ* ref = nullptr;
  // There is no break: the last record of kind 1, 3 or 6 in list order becomes the reference.
  for (const MLE_SEQ& s : m->seq)
    if (s.kind == 1 || s.kind == 3 || s.kind == 6) ref = &s;
  if (ref == nullptr || ref->Steps() == 0) return MLE_ERR_AB_NO_PHASE;
  const I64 p = m->logic.nozzle_pitch;
  const int n = ref->Steps();
  int step = ref->step_phase >= 0 && ref->step_phase < n ? ref->step_phase : 0;
  I64 pos;
  if (r.auto_bottom_flags & 2u) {
    pos = p * ref->p_nozzle_range[static_cast<std::size_t>(step)].first + ref->start_raster;
  } else {
    // The raster where the head's first nozzle must stand for its last nozzle to reach v. With a
    // span of 400 nozzles, pitch 2 and v = 7000 it is 7000 - 399 * 2 = 6202.
    const I64 w = v - (HeadSpan(r) - 1) * p;
    if (w < ref->start_raster) return MLE_ERR_AB_SHORT;
    if (ref->cycle_length <= 0) return MLE_ERR_AB_NO_PHASE;
    // Whole cycles are skipped by division, so the loop below needs at most one cycle of single
    // steps. The check above keeps the dividend from being negative.
    const I64 q = (w - ref->start_raster) / ref->cycle_length;
    pos = ref->start_raster + q * ref->cycle_length;
    // This preset is what remains when no step in the loop reaches w; the loop replaces it with
    // the number of the pass it finds. For start 0, four feeds of 25 and w = 260, q is 2, the walk
    // goes 200, 225, 250, 275, and count is 2 * 4 + 3 = 11.
    I64 count = (q + 1) * n;
    for (int i = 0; i < n; ++i) {
      if (pos >= w) {
        pos += ref->p_nozzle_range[static_cast<std::size_t>(step)].first * p;
        count = q * n + i;
        break;
      }
      pos += ref->p_feed[static_cast<std::size_t>(step)];
      step = (step + 1) % n;
    }
    // The pass found has to exist in the reference's own phase. A kind-3 reference has no such
    // limit here.
    if ((ref->kind == 1 && count >= m->count[MLE_NORMAL]) || (ref->kind == 6 && count >= m->count[MLE_FOURTH]))
      return MLE_ERR_AB_PAST;
  }
  // The column offset moves the start only; the length is measured between the unshifted rasters.
  const I64 minOffset = m->column_offset.empty() ? 0 : m->column_offset[static_cast<std::size_t>(m->column_min)];
  *start = static_cast<std::int32_t>(minOffset + pos);
  *length = static_cast<std::int32_t>(e - pos);
  return 0;
}

// Adds the vertical spread of the columns to the height of the joined heads. Both extremes begin
// at 0, so position 0 is part of the spread. Column positions from -3 to 5 with a span of 400 and
// pitch 2 give 5 + 1 + 3 + 2 * 399 = 807.
std::int32_t MLE_GetHeadheight(const MLE_INSTANCE* m) {
  const MLE_RESOURCE& r = *m->rsc;
  const std::int32_t factor = HeadGapFactor(m);
  I64 xmax = 0, xmin = 0;
  const std::size_t cols = std::min<std::size_t>(r.column_num, r.p_column_ink.size());
  for (std::size_t j = 0; j < cols; ++j) {
    const I64 term = factor > 0 ? HeadGapTerm(m, factor, static_cast<int>(j)) : 0;
    // Offsets are read as signed 16-bit values, and a column without an entry counts as unshifted.
    const std::int16_t off = j < r.p_column_offset.size() ? static_cast<std::int16_t>(r.p_column_offset[j]) : 0;
    const I64 x = term - (off + ColourPositionShift(m, r.p_column_ink[j]));
    xmax = std::max(xmax, x);
    xmin = std::min(xmin, x);
  }
  const I64 pitch = r.p_logic.empty() ? 0 : r.p_logic.front().nozzle_pitch;
  return static_cast<std::int32_t>(xmax + 1 - xmin + pitch * (HeadSpan(r) - 1));
}

std::int32_t MLE_GetHeadTopPosition(const MLE_INSTANCE* m) { return CalcHeadTopPosition(m); }

// A length of 0 means the model has none: it is written out and also reported as 30825.
std::int32_t MLE_GetMinLength(const MLE_INSTANCE* m, std::uint32_t* length) {
  *length = m->rsc->min_length;
  return m->rsc->min_length == 0 ? 30825 : 0;
}

// The value -1 is accepted and handed on; only lower ones are errors, and the output is written in
// either case.
std::int32_t MLE_GetPreBuffringRasterPos(const MLE_INSTANCE* m, std::int32_t* raster) {
  *raster = static_cast<std::int32_t>(m->rsc->pre_buffering_pos);
  return *raster < -1 ? 30829 : 0;
}

// ---- small queries and sub-module hooks ------------------------------------------

namespace {

const MLE_LOGIC* FirstLogic(const MLE_INSTANCE* m) {
  return m->rsc->p_logic.empty() ? nullptr : &m->rsc->p_logic.front();
}

// The test for a non-empty table also protects MLE_GetFtransCalcPOLIndex, which reads entry 0
// right after it.
bool FtransCalc(const MLE_INSTANCE* m) { return !m->ftrans_table.empty() && (m->logic.logic_flags & 0x10u) != 0; }

std::int32_t BaseHeadTerm(const MLE_INSTANCE* m) {
  if (!m->nlm || !NLM_IsValid(m->nlm.get()) || m->head_start.empty()) return 0;
  const int n = static_cast<int>(m->head_start.size());
  // The head number wraps into the list in both directions: -1 with 4 entries gives 3.
  const int h = ((NLM_GetBaseHeadVerticalShiftAmount(m->nlm.get()) % n) + n) % n;
  return static_cast<std::int32_t>(m->logic.nozzle_pitch) * m->head_start[static_cast<std::size_t>(h)];
}

}  // namespace

std::int32_t MLE_GetOffsetNozzleMax(const MLE_INSTANCE* m) {
  return m->column_offset.empty() ? 0 : std::min(m->column_offset[static_cast<std::size_t>(m->column_min)], 0);
}
// Goes from ink to column to offset. An ink outside the list gives 0, which a caller cannot tell
// from a real offset of 0.
std::int32_t MLE_GetOffsetNozzle(const MLE_INSTANCE* m, int ink) {
  if (ink < 0 || static_cast<std::size_t>(ink) >= m->ink_column.size()) return 0;
  return m->column_offset[static_cast<std::size_t>(m->ink_column[static_cast<std::size_t>(ink)])];
}
int MLE_GetIndexNozzle(const MLE_INSTANCE* m, int ink) {
  if (ink < 0 || static_cast<std::size_t>(ink) >= m->ink_column.size()) return 0;
  return m->column_rank[static_cast<std::size_t>(m->ink_column[static_cast<std::size_t>(ink)])];
}
int MLE_GetUpperColumnIndex(const MLE_INSTANCE* m) { return m->column_max; }
int MLE_GetNozzlePitchIncludedNozzleInfo(const MLE_INSTANCE* m) {
  return std::max<int>(static_cast<std::int16_t>(m->nozzle_info.pitch), 0);
}
// A negative argument leaves its bound unchanged, so one bound can be set alone. CreateSchedule
// sets the end bound back to the page length.
void MLE_SetNotPrintRaster(MLE_INSTANCE* m, std::int32_t start, std::int32_t end) {
  if (start >= 0) m->not_print_first = start;
  if (end >= 0) m->not_print_end = end;
}

std::int32_t MLE_GetFtransCalcPassNum(const MLE_INSTANCE* m) { return FtransCalc(m) ? m->count[MLE_FTRANS] : 0; }
std::int32_t MLE_GetFtransCalcPOLIndex(const MLE_INSTANCE* m) {
  return FtransCalc(m) ? m->ftrans_table[0].pol_index : -1;
}
// Entry 0 keeps its index and the entries after it are numbered upwards from the base: base 40
// gives entries 1, 2 and 3 the indices 40, 41 and 42.
void MLE_SetFtransCalcPOLIndex(MLE_INSTANCE* m, int base) {
  for (std::size_t t = 1; t < m->ftrans_table.size(); ++t)
    m->ftrans_table[t].pol_index = static_cast<std::uint16_t>(base + static_cast<int>(t) - 1);
}
// BuildFtransTable sets trim2 to the range end less the trimmed count, so the difference returned
// is the number of trimmed nozzles of the first entry with this index.
std::int32_t MLE_GetFtransCalcPOL(const MLE_INSTANCE* m, int pol) {
  if (!FtransCalc(m)) return 0;
  for (const MLE_FTRANS_ENTRY& e : m->ftrans_table)
    if (e.pol_index == pol) return e.end - e.trim2;
  return 0;
}
int MLE_FindPOLIndex(const MLE_INSTANCE* m, int pol) {
  for (const MLE_LOGIC& g : m->rsc->p_logic)
    for (const MLE_PASS_SEQ& s : g.p_seq)
      if (s.has_pol_index != 0 && std::find(s.p_pol_index.begin(), s.p_pol_index.end(), pol) != s.p_pol_index.end())
        return 1;
  return 0;
}

// Passes after the fourth phase form two blocks, FTrans then lower, each lengthened by its number
// of null passes. With 20 passes before them, 4 FTrans passes and 2 null ones, pass 25 looks up
// number 5 under kind 10, and pass 27 looks up number 27 - 20 - 4 - 2 = 1 under kind 2.
int MLE_IsInsertNullPass(const MLE_INSTANCE* m, std::int32_t pass) {
  const MLE_LOGIC* g = FirstLogic(m);
  if (g == nullptr) return 0;
  const auto& c = m->count;
  const I64 before = static_cast<I64>(c[MLE_UPPER]) + c[MLE_SECOND] + c[MLE_NORMAL] + c[MLE_FOURTH];
  if (pass < before) return 0;
  const I64 q = pass - before;
  const std::size_t n = std::min(g->p_null_pass_kind.size(), g->p_null_pass_no.size());
  auto listed = [&](int kind, I64 no) {
    for (std::size_t i = 0; i < n; ++i)
      if (g->p_null_pass_kind[i] == kind && g->p_null_pass_no[i] == no) return true;
    return false;
  };
  if (q < c[MLE_FTRANS] + static_cast<I64>(g->null_ftrans_num)) return listed(10, q) ? 1 : 0;
  const I64 r = q - c[MLE_FTRANS] - g->null_ftrans_num;
  if (r >= c[MLE_LOWER] + static_cast<I64>(g->null_lower_num)) return 0;
  return listed(2, r) ? 1 : 0;
}

// Kind 0 is accepted even when nothing takes the value: without the logic flag or the layered
// module the call returns 0 and drops it.
std::int32_t MLE_SetInternalValue(MLE_INSTANCE* m, int kind, const void* value) {
  if (kind != 0) return 30102;
  const MLE_LOGIC* g = FirstLogic(m);
  if (g != nullptr && (g->logic_flags & 0x200u) && m->lht) return LHT_SetInternalValue(m->lht.get(), 0, value);
  return 0;
}

// An unknown kind returns 30103 and leaves the output untouched. A missing correction module
// counts as a correction of 0, and a clear shift flag removes the head term from kinds 2 and 3.
std::int32_t MLE_GetInternalValue(const MLE_INSTANCE* m, int kind, std::int32_t* value) {
  const MLE_LOGIC* g = FirstLogic(m);
  const bool shift = g != nullptr && (g->logic_flags & 0x10000u) != 0;
  const auto maxCorr = static_cast<std::int32_t>(m->yds ? YDS_GetColorOffsetMaxCorrection(m->yds.get()) : 0);
  switch (kind) {
    case 1:
      *value = maxCorr;
      return 0;
    case 2:
      *value = shift ? static_cast<std::int32_t>(g->shift_value) - BaseHeadTerm(m) : 0;
      return 0;
    case 3:
      *value = maxCorr - (shift ? BaseHeadTerm(m) : 0);
      return 0;
    case 4:
      *value = m->count[MLE_LOWER] > 0 ? 1 : 0;
      return 0;
    case 5:
      *value = m->TotalPasses();
      return 0;
    default:
      return 30103;
  }
}

int MLE_GetLayeredHTEnable(const MLE_INSTANCE* m) { return LHT_GetEnable(m->lht.get()) ? 1 : 0; }
// The column inks are handed over before the used inks on each call, cut to the shorter of the
// column count and the list.
std::int32_t MLE_StackedHTSetUseInk(MLE_INSTANCE* m, int n, const std::uint8_t* inks) {
  if (!m->lht) return 0;
  const MLE_RESOURCE& r = *m->rsc;
  LHT_SetColumnInk(m->lht.get(), static_cast<int>(std::min<std::size_t>(r.column_num, r.p_column_ink.size())),
                   r.p_column_ink.data());
  return LHT_SetUseInk(m->lht.get(), n, inks);
}
int MLE_GetStackedHTColumnNum(const MLE_INSTANCE* m) { return m->lht ? LHT_GetColumnNum(m->lht.get()) : 0; }
int MLE_GetStackedHTColumnRastel(const MLE_INSTANCE* m, int column) {
  return m->lht ? LHT_GetColumnRastel(m->lht.get(), column) : 0;
}
std::uint8_t** MLE_StackedHTConvertRasterData(MLE_INSTANCE* m, std::int32_t stride, std::uint8_t* base) {
  return m->lht ? LHT_ConvertRasterData(m->lht.get(), stride, base) : nullptr;
}
std::int32_t MLE_SetYdsCorrectionArray(MLE_INSTANCE* m, int columns, int entries, const std::int16_t* num,
                                       const std::int16_t* den) {
  return m->yds ? YDS_SetCorrectionArray(columns, entries, num, den, m->yds.get()) : 0;
}
std::int32_t MLE_SetNlmChipUsed(MLE_INSTANCE* m, int kind, int count, const std::uint16_t* chips) {
  return m->nlm ? NLM_SetChipUsed(kind, count, chips, m->nlm.get()) : 0;
}
std::int32_t MLE_SetRlsDischargeTiming(MLE_INSTANCE* m, int timing) {
  return m->rls ? RLS_SetDischargeTiming(timing, m->rls.get()) : 0;
}

// Converts lengths per ink into raster corrections per column, shifts them to a common base, hands
// them to the correction module and then records how far the largest column position has grown.
std::int32_t MLE_SetCorrectionArrayOfColorPosOffset(MLE_INSTANCE* m, int n, const std::uint8_t* inks,
                                                    const std::int32_t* lengths, const std::int32_t* units) {
  if (!m->yds) return 0;
  const MLE_RESOURCE& r = *m->rsc;
  const int cols = static_cast<int>(std::min<std::size_t>({r.column_num, r.p_column_ink.size(), 32}));
  std::vector<std::int16_t> corr(static_cast<std::size_t>(cols), 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < cols; ++j) {
      // An ink may stand in several columns, and each gets the correction. When an ink is listed
      // twice the later usable entry wins; a unit of 0 is skipped because it divides below.
      if (inks[i] != r.p_column_ink[static_cast<std::size_t>(j)] || units[i] == 0) continue;
      // One extra decimal digit is kept for rounding to nearest, away from zero on a half. Length
      // 8, resolution 600 and unit 1000 give 48 and then (48 + 5) / 10 = 5; length -8 gives -5.
      const I64 q = (static_cast<I64>(lengths[i]) * r.v_resolution * 10) / units[i];
      corr[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(q >= 0 ? (q + 5) / 10 : (q - 5) / 10);
    }
  auto offset = [&](int j) {
    return static_cast<std::size_t>(j) < r.p_column_offset.size()
               ? static_cast<std::int16_t>(r.p_column_offset[static_cast<std::size_t>(j)])
               : 0;
  };
  if (cols > 0) {
    // After the shift the smallest sum of offset and correction is 0. Offsets 0 and 10 with
    // corrections 5 and -12 have sums 5 and -2, so the corrections become 7 and -10 and the sums 7
    // and 0.
    I64 low = offset(0) + corr[0];
    for (int j = 1; j < cols; ++j) low = std::min<I64>(low, offset(j) + corr[static_cast<std::size_t>(j)]);
    for (std::int16_t& c : corr) c = static_cast<std::int16_t>(c - low);
  }
  const std::int32_t rc =
      YDS_SetCorrectionArrayOfColorPosOffset(cols, r.p_column_ink.data(), corr.data(), m->yds.get());
  if (rc != 0) return rc;
  // The shifts are read back from the module, so this has to follow the call that sets them. Both
  // maxima begin at 0, so negative positions do not count.
  I64 maxShifted = 0, maxOffset = 0;
  for (int j = 0; j < cols; ++j) {
    maxShifted = std::max<I64>(maxShifted, offset(j) + YDS_GetShiftAmountOfColorPosOffset(
                                                           r.p_column_ink[static_cast<std::size_t>(j)], m->yds.get()));
    maxOffset = std::max<I64>(maxOffset, offset(j));
  }
  YDS_SetColorOffsetMaxCorrection(static_cast<std::uint32_t>(cols > 0 ? maxShifted - maxOffset : 0), m->yds.get());
  return 0;
}

#if ZR_MWQ3
// ---- the older generation's pass-feed record
// ----------------------------------------------------------------------

namespace {

// Logic flags of the pass-feed record.
constexpr std::uint32_t kMirSecondFooterSwitch = 0x1;
// FillMir tests this bit before the second footer's, so with both set the first footer wins as
// long as it has passes.
constexpr std::uint32_t kMirFirstFooterSwitch = 0x2;
constexpr std::uint32_t kMirLeadInFeed = 0x4;

// Record kinds that hold each phase's feed table (and that the logic's
// null-pass list names).
constexpr int kHeaderTable = 0, kTransitionTable = 9, kNormalTable = 1, kFirstFooterTable = 10,
              kSecondFooterTable = 2;

// Fills `count` feeds of a phase entry cyclically from a feed table, from the
// table's start index plus `skipFirst`. With a skip list (a footer entry) a
// feed that the logic's null-pass list names for that table is 0. A missing
// or empty table gives zero feeds.
void SetMIRProcess(MLE_MIR_PHASE& e, const MLE_SEQ* table, std::size_t count, int skipFirst, const MLE_LOGIC* skip,
                   int tableKind) {
  e.feed.assign(count, 0);
  if (table == nullptr || table->p_feed.empty()) return;
  const std::size_t n = table->p_feed.size();
  // The start wraps inside the table. Feeds 10, 20, 30 with start index 1, skipFirst 1 and count 4
  // give 30, 10, 20, 30.
  const auto from = static_cast<std::size_t>(PassStep(*table, skipFirst));
  for (std::size_t i = 0; i < count; ++i) e.feed[i] = table->p_feed[(from + i) % n];
  if (skip == nullptr) return;
  const std::size_t listed = std::min(skip->p_null_pass_kind.size(), skip->p_null_pass_no.size());
  for (std::size_t k = 0; k < listed; ++k) {
    // The listed number is a position in the filled entry, not a step of the table, so it is
    // checked against the entry's own length.
    const std::int32_t no = skip->p_null_pass_no[k];
    if (skip->p_null_pass_kind[k] == tableKind && no >= 0 && static_cast<std::size_t>(no) < count)
      e.feed[static_cast<std::size_t>(no)] = 0;
  }
}

// Vertical distance from the head table of pass - 1 to that of `pass`.
bool HeadTableStep(MLE_INSTANCE* m, std::int32_t pass, std::int32_t* distance, bool* probed) {
  *distance = 0;
  if (pass < 1) return true;
  *probed = true;
  // The first position is copied before the second build replaces it, and the table of the later
  // pass is left in the instance.
  if (!MakeHeadTable(m, pass - 1)) return false;
  const std::int32_t before = m->head_table.vpos;
  if (!MakeHeadTable(m, pass)) return false;
  *distance = m->head_table.vpos - before;
  return true;
}

// Entries are added in page order: header, transition, normal, first footer, second footer. The
// switch distance is measured last, at the first pass of the chosen footer.
std::int32_t FillMir(MLE_INSTANCE* m, MLE_MIR& mir, bool* probed) {
  const auto& c = m->count;
  const MLE_LOGIC& g = m->logic;
  const std::uint32_t flags = g.logic_flags;
  // One feed per step of the model's feed cycle.
  const std::size_t cycle = m->rsc->fold_cycle;
  // The record is reused between calls, so earlier entries and switch values have to go first.
  mir.phases.clear();
  mir.switch_phase = 0;
  mir.switch_distance = 0;

  const std::int32_t firstNormal = c[MLE_UPPER] + c[MLE_SECOND];
  // The lead-in feed needs a pass before the normal phase to measure from.
  const bool leadIn = (flags & kMirLeadInFeed) != 0 && firstNormal > 0;
  auto add = [&](int kind) -> MLE_MIR_PHASE& {
    mir.phases.emplace_back();
    mir.phases.back().kind = kind;
    return mir.phases.back();
  };
  if (c[MLE_UPPER] > 0) SetMIRProcess(add(1), m->Slot(kHeaderTable), cycle + (leadIn ? 1 : 0), 0, nullptr, 0);
  if (c[MLE_SECOND] > 0) SetMIRProcess(add(2), m->Slot(kTransitionTable), cycle + (leadIn ? 1 : 0), 0, nullptr, 0);
  if (leadIn) {
    // The entry before the normal one ends with the step into the normal
    // phase, which the normal entry then leaves out.
    std::int32_t d = 0;
    if (!HeadTableStep(m, firstNormal, &d, probed)) return MLE_ERR_HT_MIR;
    // A lead-in requires upper or second passes, so at least one entry exists, and it was given
    // one extra feed. That slot takes the measured step.
    mir.phases.back().feed.back() = d;
  }
  // With a cycle of 4 and a lead-in the normal entry holds 3 feeds and begins at the second step,
  // since the first one was measured into the entry before.
  SetMIRProcess(add(3), m->Slot(kNormalTable), leadIn && cycle > 0 ? cycle - 1 : cycle, leadIn ? 1 : 0, nullptr, 0);
  // A footer with an extension holds its passes and the extension's instead.
  auto footer = [&](int kind, int table, std::int32_t count, std::int32_t extension) {
    const std::size_t n =
        extension > 0 ? static_cast<std::size_t>(count) + static_cast<std::size_t>(extension) : cycle;
    SetMIRProcess(add(kind), m->Slot(table), n, 0, &g, table);
  };
  if (c[MLE_FTRANS] > 0) footer(5, kFirstFooterTable, c[MLE_FTRANS], g.null_ftrans_num);
  if (c[MLE_LOWER] > 0) footer(6, kSecondFooterTable, c[MLE_LOWER], g.null_lower_num);

  const std::int32_t firstFooter = firstNormal + c[MLE_NORMAL] + c[MLE_FOURTH];
  std::int32_t switchPass = -1;
  if ((flags & kMirFirstFooterSwitch) && c[MLE_FTRANS] > 0) {
    mir.switch_phase = 5;
    switchPass = firstFooter;
  } else if ((flags & kMirSecondFooterSwitch) && c[MLE_LOWER] > 0) {
    mir.switch_phase = 6;
    switchPass = firstFooter + c[MLE_FTRANS];
  }
  if (switchPass >= 0 && !HeadTableStep(m, switchPass, &mir.switch_distance, probed)) return MLE_ERR_HT_MIR;
  return 0;
}

}  // namespace

// The instance owns the record. The pointer handed out refers to storage that the next call
// refills, and it stays null when the call fails.
std::int32_t MLE_GetMIR(MLE_INSTANCE* m, const MLE_MIR** out) {
  if (m == nullptr || out == nullptr) return MLE_ERR_MEM_INSTANCE;
  *out = nullptr;
  if (!m->mir) {
    m->mir.reset(new (std::nothrow) MLE_MIR);
    if (!m->mir) return MLE_ERR_MEM_MIR;
  }
  std::int32_t rc = 0;
  bool probed = false;
  try {
    rc = FillMir(m, *m->mir, &probed);
  } catch (const std::bad_alloc&) {
    return MLE_ERR_MEM_MIR;
  }
  // The probes built other passes' head tables: the current pass's comes back.
  if (probed && !MakeHeadTable(m, m->current_pass) && rc == 0) rc = MLE_ERR_HT_MIR;
  if (rc != 0) return rc;
  *out = m->mir.get();
  return 0;
}

// ---- the older generation's page queries of the core module
// ----------------------------------------------------------------------

std::int32_t MLE_GetFooterTopPosition(MLE_INSTANCE* m, std::int32_t* position, std::int32_t* flag) {
  if (m == nullptr || position == nullptr || flag == nullptr) return MLE_ERR_MEM_INSTANCE;
  *position = 0;
  *flag = 0;
  // No lower passes is not an error: position and flag stay 0 and no head table is built.
  if (m->count[MLE_LOWER] <= 0) return 0;
  const std::int32_t pass = m->count[MLE_UPPER] + m->count[MLE_NORMAL];
  if (!MakeHeadTable(m, pass)) return MLE_ERR_HT_FOOTER;
  *position = m->head_table.vpos;
  *flag = 1;
  // The probe built another pass's head table: the current pass's comes back.
  return MakeHeadTable(m, m->current_pass) ? 0 : MLE_ERR_HT_FOOTER;
}

std::int32_t MLE_GetNormalMaxFeed(const MLE_INSTANCE* m) {
  for (const MLE_SEQ& s : m->seq)
    if (s.kind == 1) return s.p_feed.empty() ? 0 : *std::max_element(s.p_feed.begin(), s.p_feed.end());
  return 0;
}

std::int32_t MLE_GetNozzleOffsetRASTEL(const MLE_INSTANCE* m, std::uint8_t code) {
  const MLE_RESOURCE& r = *m->rsc;
  const std::size_t n = std::min<std::size_t>({r.column_num, r.p_column_ink.size(), r.p_column_offset.size()});
  for (std::size_t j = 0; j < n; ++j)
    if (r.p_column_ink[j] == code) return r.p_column_offset[j];
  return 0;  // not a colour code of the model
}

// Bottom line of the lowest used nozzle, kept on the page. With used end 400, a larger span, pitch
// 2 and position 1000 the line is 1000 + 399 * 2 = 1798; a page of 1500 rasters limits it to 1499.
std::int32_t MLE_GetNozzleEndPosition(const MLE_INSTANCE* m) {
  const MLE_HEAD_TABLE& t = m->head_table;
  const I64 lowest = std::min<I64>(t.used_end, HeadSpan(*m->rsc)) - 1;
  const I64 line = t.vpos + std::max<I64>(lowest, 0) * m->logic.nozzle_pitch;
  return static_cast<std::int32_t>(std::clamp<I64>(line, 0, std::max<I64>(m->page_length - 1, 0)));
}

// The count reports the full number of codes even when the buffer holds fewer, so a null
// destination can be used to ask for the size first.
std::int32_t MLE_GetRASTELColorCode(const MLE_INSTANCE* m, std::int32_t* count, std::uint8_t* dest,
                                    std::size_t capacity) {
  const MLE_RESOURCE& r = *m->rsc;
  std::vector<std::uint8_t> codes;
  if ((r.unit_option & 0x40u) && r.p_stack) {
    for (std::uint8_t c : r.p_stack->input_ink)
      if (c != 255) codes.push_back(c);
  } else {
    codes.assign(r.p_column_ink.begin(),
                 r.p_column_ink.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(r.column_num, r.p_column_ink.size())));
  }
  if (count != nullptr) *count = static_cast<std::int32_t>(codes.size());
  if (dest != nullptr) std::copy_n(codes.begin(), std::min(codes.size(), capacity), dest);
  return 0;
}
#endif
