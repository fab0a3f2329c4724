// Logic engine: creation, page start, choice and change of the weave logic,
// and the page lifecycle. The schedule itself is built in MleSchedule.cpp.
#include "microweave/logic/MleEngine.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kStackedColumns = 64;  // unit option: stacked (layered) halftone columns

// Looks no further than the shorter of the column count and the list. A code listed twice yields
// its first place, an unknown one -1, which callers must test before indexing.
int ColumnIndexOf(const MLE_RESOURCE& r, std::uint8_t code) {
  const std::size_t n = std::min<std::size_t>(r.column_num, r.p_column_ink.size());
  for (std::size_t j = 0; j < n; ++j)
    if (r.p_column_ink[j] == code) return static_cast<int>(j);
  return -1;
}

// An index outside the list, -1 included, counts as no offset. The entry is read as a signed
// 16-bit value.
std::int16_t ColumnOffset(const MLE_RESOURCE& r, int j) {
  if (j < 0 || static_cast<std::size_t>(j) >= r.p_column_offset.size()) return 0;
  return static_cast<std::int16_t>(r.p_column_offset[static_cast<std::size_t>(j)]);
}

// Page start and head-top need a pitch before a mode has been chosen, so they use the first
// logic's. Without any logic it is 0 and the stacking terms vanish.
int FirstPitch(const MLE_RESOURCE& r) { return r.p_logic.empty() ? 0 : r.p_logic.front().nozzle_pitch; }

}  // namespace

int ColourPositionShift(const MLE_INSTANCE* m, std::uint8_t code) {
  if constexpr (kMwQ3) return 0;  // the older generation has none
  return m->yds ? YDS_GetShiftAmountOfColorPosOffset(code, m->yds.get()) : 0;
}

// Narrows to 16 bits in the older generation, where 40000 wraps to -25536; the current one keeps
// 32 bits. Which sums pass through here therefore decides whether both generations get their own
// results.
std::int32_t Gen16(std::int64_t v) { return kMwQ3 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v); }

// Returns the largest column factor, the divisor of HeadGapTerm, or 0 when no correction applies.
// Callers must test for 0 before they call HeadGapTerm.
std::int32_t HeadGapFactor(const MLE_INSTANCE* m) {
  const MLE_RESOURCE& r = *m->rsc;
  // The current generation corrects only for a switch of 1, the older one for
  // any switch other than 0.
  if (m->correction == 0 || (kMwQ3 ? r.column_factor_on == 0 : r.column_factor_on != 1)) return 0;
  std::int32_t g = 0;
  for (std::uint16_t f : r.p_column_factor) g = std::max<std::int32_t>(g, static_cast<std::int16_t>(f));
  // A zero largest gap value would divide by zero: the correction then does
  // not apply.
  return std::max(g, 0);
}

// Offset of one column, growing with its distance from the largest factor, so the column holding
// that factor gets 0. The factor must be above zero.
std::int64_t HeadGapTerm(const MLE_INSTANCE* m, std::int32_t factor, int column) {
  const MLE_RESOURCE& r = *m->rsc;
  const auto j = static_cast<std::size_t>(column);
  const std::int32_t f = j < r.p_column_factor.size() ? static_cast<std::int16_t>(r.p_column_factor[j]) : 0;
  // Carries one extra decimal digit, which the last step rounds off. Factor 100, column factor 0
  // and correction 20 give 200; at a resolution of 5760 that becomes 45, and (45 + 5) / 10 = 5.
  const std::int64_t q = (static_cast<std::int64_t>(factor - f) * m->correction * 10) / factor;
  const std::int64_t rr = (q * r.v_resolution) / 25400;
  // Rounded away from zero by the correction's sign; the older generation
  // keeps the sum in 16 bits.
  return Gen16(m->correction >= 1 ? rr + 5 : rr - 5) / 10;
}

// Vertical position of the schedule calls: the head-table position plus the
// nozzle-line map's base-head term.
std::int32_t MleVerticalPosition(const MLE_INSTANCE* m) {
  std::int32_t v = m->head_table.vpos;
  // head_start is filled only for two or more heads; the test also keeps the modulo below from
  // dividing by zero.
  if (m->nlm && NLM_IsValid(m->nlm.get()) && !m->head_start.empty()) {
    const int n = static_cast<int>(m->head_start.size());
    // A shift counted back from the last head is brought into range before it
    // names a head.
    int h = NLM_GetBaseHeadVerticalShiftAmount(m->nlm.get()) % n;
    // The remainder keeps the sign: -1 with four heads becomes 3, the last head.
    if (h < 0) h += n;
    // Head starts are counted in nozzles, so the pitch turns them into rasters.
    v += static_cast<std::int32_t>(m->logic.nozzle_pitch) * m->head_start[static_cast<std::size_t>(h)];
  }
  return v;
}

// Builds the instance under a unique_ptr and releases it to the caller only at the end, so an
// early error return frees it and leaves *out null. The resource data and zrf are held as plain
// pointers and must outlive the instance.
std::int32_t MLE_Constructor(MLE_INSTANCE** out, std::int16_t correction, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc) {
  if (out == nullptr) return MLE_ERR_MEM_INSTANCE;
  *out = nullptr;
  std::unique_ptr<MLE_INSTANCE> m(new (std::nothrow) MLE_INSTANCE);
  if (!m || rsc == nullptr) return MLE_ERR_MEM_INSTANCE;
  MLE_RESOURCE* res = nullptr;
  std::int32_t rc = RSC_GetMLEResourceData(rsc, &res);
  if (rc != 0) return rc;
  if (res == nullptr) return MLE_ERR_MEM_INSTANCE;
  m->rsc = res;
  // The older generation's engine has none of the layered-halftone,
  // colour-position, nozzle-line and disabled-area extensions: it takes none
  // of their objects, so none of their steps runs.
  if constexpr (!kMwQ3) {
    if ((rc = RSC_TransferLht(&m->lht, rsc)) != 0) return rc;
    if ((rc = RSC_TransferYds(&m->yds, rsc)) != 0) return rc;
    if ((rc = RSC_TransferNlm(&m->nlm, rsc)) != 0) return rc;
    if ((rc = RSC_TransferRls(&m->rls, rsc)) != 0) return rc;
  }

  // A head without a nozzle count cannot be placed, so the shorter of count and list decides. At
  // least one head state exists even when no head is listed.
  const std::size_t heads = std::min<std::size_t>(res->head_num, res->p_head_nozzle_num.size());
  m->head_state.assign(std::max<std::size_t>(heads, 1), MLE_HEAD_STATE{});
  if (heads >= 2) {
    m->overlap.assign(heads - 1, MLE_OVERLAP{});
    m->head_start.assign(heads, 0);
    for (std::size_t i = 0; i + 1 < heads; ++i) {
      const std::uint32_t ov = i < res->p_head_overlap.size() ? res->p_head_overlap[i] : 0;
      const auto here = static_cast<std::uint16_t>(m->head_start[i]);
      // A head starts where the previous one ends, less the overlap. With two heads of 180 nozzles
      // and an overlap of 8 the starts are 0 and 172, and the overlap range is 172 to 180 with 8
      // weights.
      m->head_start[i + 1] = static_cast<std::int16_t>(here + res->p_head_nozzle_num[i] - ov);
      // Read as signed, a zero or negative overlap shares no nozzles: the entry stays at its
      // defaults, though the head start has still been moved by it.
      if (static_cast<std::int16_t>(ov) > 0) {
        MLE_OVERLAP& o = m->overlap[i];
        o.start = static_cast<std::uint16_t>(m->head_start[i + 1]);
        o.end = static_cast<std::uint16_t>(here + res->p_head_nozzle_num[i]);
        o.weights.assign(static_cast<std::uint16_t>(ov), 0);
      }
    }
  }
  m->correction = correction;
  m->zrf = zrf;
  *out = m.release();
  return 0;
}

void MLE_Destructor(MLE_INSTANCE* mle) { delete mle; }

// Resets the page state, then derives inks, columns, offsets, ranks and head top in that order,
// each step reading the one before. No logic is chosen here; the scheduling calls load it later.
// An error return in the column steps leaves the page data half filled, so the page must be
// started again.
std::int32_t MLE_StartPage(MLE_INSTANCE* m, std::int32_t pageLength, int inkNum, const std::uint8_t* inks,
                           std::int32_t* headTop) {
  if (m == nullptr || inkNum < 0 || (inkNum > 0 && inks == nullptr)) return MLE_ERR_MEM_INSTANCE;
  const MLE_RESOURCE& r = *m->rsc;
  FreeSchedule(m);
  m->auto_lower_end = 0;
  m->current_pass = 0;
  // A shift of the last page's logic change must not move this page's passes.
  m->base_shift = 0;
  m->page_length = pageLength;
  m->not_print_first = 0;
  m->not_print_end = pageLength;
  m->input_num = inkNum;
  m->used_column_num = 0;
  m->column_code.clear();
  m->column_index.clear();
  m->column_rank.clear();
  m->column_base.clear();
  m->column_offset.clear();
  m->column_min = m->column_max = 0;
  m->lowest_negative_base = 0;
  m->ink_max_value = m->ink_min_value = 0;

  const auto n = static_cast<std::size_t>(inkNum);
  m->ink_code.assign(n, 0);
  m->ink_priority.assign(n, 0);
  m->ink_column.assign(n, 0);
  m->ink_stack_no.assign(n, 0);
  // With this assignment the codes come from the halftone object and the caller's list serves only
  // for its length.
  const bool areaInks = !kMwQ3 && m->lht && LHT_IsNozzleAreaInkAssign(m->lht.get()) != 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t code =
        areaInks ? static_cast<std::uint8_t>(LHT_GetColumnRastel(m->lht.get(), static_cast<int>(k))) : inks[k];
    m->ink_code[k] = code;
    const int j = ColumnIndexOf(r, code);
    // Priority runs against the column order: of 6 columns, index 0 gets 5 and index 5 gets 0. An
    // unknown ink also gets 0.
    m->ink_priority[k] = j < 0 ? 0 : r.column_num - 1 - j;
  }

  const std::int32_t factor = HeadGapFactor(m);

  // Column map.
  if (r.unit_option & kStackedColumns) {
    const MLE_STACK* st = r.p_stack.get();
    for (std::size_t k = 0; k < n; ++k) {
      int e = -1;
      if (st != nullptr)
        for (std::size_t i = 0; i < st->input_ink.size(); ++i)
          if (st->input_ink[i] == m->ink_code[k]) {
            e = static_cast<int>(i);
            break;
          }
      // An input ink the stacked map does not list has no column to print with.
      if (e < 0 || static_cast<std::size_t>(e) >= st->column_ink.size() ||
          static_cast<std::size_t>(e) >= st->column_no.size())
        return MLE_ERR_NO_COLUMN;
      const std::uint8_t col = st->column_ink[static_cast<std::size_t>(e)];
      // Several inks can share one column, which is then entered once. Inks refer to it by index,
      // and the stack number tells them apart.
      auto it = std::find(m->column_code.begin(), m->column_code.end(), col);
      if (it == m->column_code.end()) {
        m->column_code.push_back(col);
        it = m->column_code.end() - 1;
      }
      m->ink_column[k] = static_cast<int>(it - m->column_code.begin());
      m->ink_stack_no[k] = static_cast<std::int16_t>(st->column_no[static_cast<std::size_t>(e)]);
    }
  } else {
    // Unstacked, each ink has its own column entry, so the same code given twice stays as two
    // entries, and the stack numbers remain 0.
    m->column_code = m->ink_code;
    for (std::size_t k = 0; k < n; ++k) m->ink_column[k] = static_cast<int>(k);
  }
  const std::size_t used = m->column_code.size();
  m->used_column_num = static_cast<int>(used);
  m->column_index.assign(used, 0);
  m->column_rank.assign(used, 0);
  m->column_base.assign(used, 0);
  m->column_offset.assign(used, 0);

  for (std::size_t c = 0; c < used; ++c) {
    const int j = ColumnIndexOf(r, m->column_code[c]);
    if (j < 0) return MLE_ERR_NO_COLUMN;
    m->column_index[c] = j;
    const auto base = static_cast<std::int16_t>(ColumnOffset(r, j) + ColourPositionShift(m, m->column_code[c]));
    m->column_base[c] = base;
    // The largest base with its sign turned, or 0 if no base is positive: bases 12 and -5 give
    // -12.
    m->lowest_negative_base = std::min<std::int32_t>(m->lowest_negative_base, -base);
    const std::int32_t offset = Gen16((factor > 0 ? HeadGapTerm(m, factor, j) : 0) - base);
    m->column_offset[c] = offset;
    // The first column seeds both extremes. The strict comparison keeps the earlier column on a
    // tie.
    if (c == 0 || offset > m->column_offset[static_cast<std::size_t>(m->column_max)])
      m->column_max = static_cast<int>(c);
    if (c == 0 || offset < m->column_offset[static_cast<std::size_t>(m->column_min)])
      m->column_min = static_cast<int>(c);
  }
  if (used > 0) {
    // Copied out first, because the loop overwrites the very element it came from. Afterwards the
    // largest offset is 0 and the others lie below or level with it: 3 and -5 become 0 and -8. The
    // indices column_max and column_min stay valid.
    const std::int32_t top = m->column_offset[static_cast<std::size_t>(m->column_max)];
    for (std::int32_t& o : m->column_offset) o = Gen16(o - top);
  }

  if (n >= 2) {
    const int p = FirstPitch(r);
    // Compares inks by their real place: stack level times pitch plus the column's normalised
    // offset. With fewer than two inks both indices simply stay 0.
    auto value = [&](std::size_t k) {
      return static_cast<std::int64_t>(m->ink_stack_no[k]) * p +
             m->column_offset[static_cast<std::size_t>(m->ink_column[k])];
    };
    for (std::size_t k = 1; k < n; ++k) {
      if (value(k) > value(static_cast<std::size_t>(m->ink_max_value))) m->ink_max_value = static_cast<int>(k);
      if (value(k) < value(static_cast<std::size_t>(m->ink_min_value))) m->ink_min_value = static_cast<int>(k);
    }
  }

  if (used > 0) {
    const std::int32_t maxBase = *std::max_element(m->column_base.begin(), m->column_base.end());
    // Ranks the distinct bases in ascending order, equal bases sharing a rank: 0, 8, 8, 16 give 0,
    // 1, 1, 2. As the search starts above -1, negative bases are not visited and keep the initial
    // rank 0.
    std::int32_t bound = -1;
    for (int rank = 0; bound < maxBase; ++rank) {
      std::int32_t next = std::numeric_limits<std::int32_t>::max();
      for (std::int32_t b : m->column_base)
        if (b > bound && b <= maxBase) next = std::min(next, b);
      if (next == std::numeric_limits<std::int32_t>::max()) break;
      for (std::size_t c = 0; c < used; ++c)
        if (m->column_base[c] == next) m->column_rank[c] = rank;
      bound = next;
    }
  }

  // Has to come after the offsets and the extreme inks are settled, since the head top is computed
  // from them.
  if (headTop != nullptr) *headTop = CalcHeadTopPosition(m);
#if ZR_MWQ3
  m->mir.reset();
#endif
  return 0;
}

namespace {

// Only method 7 takes the columns into account; any other returns the resource's base value. It
// reads the column and ink data of the page, so StartPage must have filled them.
std::int64_t HeadTop(const MLE_INSTANCE* m) {
  const MLE_RESOURCE& r = *m->rsc;
  const auto base = static_cast<std::int64_t>(static_cast<std::int32_t>(r.head_top_base));
  if (r.head_top_method != 7) return base;
  const bool stacked = (r.unit_option & kStackedColumns) != 0;
  if (!stacked || !r.p_stack) {
    const std::int32_t minOffset =
        m->column_offset.empty() ? 0 : m->column_offset[static_cast<std::size_t>(m->column_min)];
    // Unstacked case: the lowest column offset is subtracted, which moves the position on by the
    // spread between the columns.
    return static_cast<std::int64_t>(m->lowest_negative_base) - minOffset + base;
  }
  const int p = FirstPitch(r);
  // Starting from 0 keeps the maximum from going negative. The loop covers the whole stacked map,
  // not just the columns this page uses.
  std::int64_t v = 0;
  const MLE_STACK& st = *r.p_stack;
  for (std::size_t i = 0; i < st.column_ink.size() && i < st.column_no.size(); ++i) {
    const int j = ColumnIndexOf(r, st.column_ink[i]);
    // A map entry without a column is left out here, whereas StartPage reports an error if the
    // page needs it.
    if (j < 0) continue;
    const std::int64_t x = static_cast<std::int64_t>(static_cast<std::int16_t>(st.column_no[i])) * p -
                           ColumnOffset(r, j) - ColourPositionShift(m, st.column_ink[i]);
    v = std::max(v, x);
  }
  if (m->ink_column.empty()) return v + base;
  const auto k = static_cast<std::size_t>(m->ink_max_value);
  // The distance from the extreme of the map to the page's uppermost ink. With a maximum of 24,
  // pitch 4, stack number 2 and offset 0 it is 24 - 8 = 16, plus the base.
  return v - static_cast<std::int64_t>(m->ink_stack_no[k]) * p -
         m->column_offset[static_cast<std::size_t>(m->ink_column[k])] + base;
}

}  // namespace

std::int32_t CalcHeadTopPosition(const MLE_INSTANCE* m) { return Gen16(HeadTop(m)); }

// Loads the logic of a mode into the instance. The pass records go to m->seq, where the schedule
// works on them, and the list inside m->logic is emptied so that there is only one set to read.
// Moving start or end rasters there does not alter the resource's records.
std::int32_t GetResouceData(MLE_INSTANCE* m, int mode) {
  const MLE_RESOURCE& r = *m->rsc;
  if (mode < 0 || mode > 3) return MLE_ERR_NO_LOGIC;
  const std::int32_t idx = r.logic_index[static_cast<std::size_t>(mode)];
  // A mode can lack a logic; its index is then out of range and the mode is refused before
  // anything is changed.
  if (idx < 0 || static_cast<std::size_t>(idx) >= r.p_logic.size()) return MLE_ERR_NO_LOGIC;
  const MLE_LOGIC& g = r.p_logic[static_cast<std::size_t>(idx)];
  m->logic = g;
  m->logic.p_seq.clear();
  m->seq.clear();
  m->seq.reserve(g.p_seq.size());
  for (const MLE_PASS_SEQ& s : g.p_seq) {
    MLE_SEQ w;
    // Fills only the part inherited from MLE_PASS_SEQ; what MLE_SEQ adds keeps its initial values.
    static_cast<MLE_PASS_SEQ&>(w) = s;
    m->seq.push_back(std::move(w));
  }
  if constexpr (kMwQ3) {
    // The older generation's feed tables, positioning lengths and logic flag
    // word are 16-bit: the working copy holds them as that engine sees them.
    auto cut = [](ZrfList<std::int32_t>& v) {
      for (std::int32_t& x : v) x = static_cast<std::int16_t>(x);
    };
    for (MLE_SEQ& w : m->seq) cut(w.p_feed);
    cut(m->logic.pos_b.length);
    cut(m->logic.pos_c.length);
    cut(m->logic.pos_d.length);
    m->logic.logic_flags &= 0xFFFFu;
  }
  m->nozzle_info.nozzle_num = r.p_head_nozzle_num.empty() ? 0 : static_cast<std::uint16_t>(r.p_head_nozzle_num[0]);
  m->nozzle_info.pitch = g.nozzle_pitch;
  m->has_logic = true;
  return 0;
}

// Drops the tables, counts and working records. Page length, base shift, current pass and
// auto_lower_end survive, and the logic changes rely on that. The records go too, so
// GetResouceData must run before a new schedule is built.
void FreeSchedule(MLE_INSTANCE* m) {
  m->ftrans_table.Release();
  m->lower_table.Release();
  m->layer_table.Release();
  m->layer_records.Release();
  m->delta.Release();
  m->nhc = MLE_NHC{};
  m->has_nhc = false;
  m->head_table = MLE_HEAD_TABLE{};
  m->count = {};
  m->layer_pass_num = 0;
  m->seq.clear();
  m->has_logic = false;
}

// Free, load, schedule, then build the head table: each step needs the result of the previous one.
// The vertical position comes last, as it starts from the head table's.
std::int32_t MLE_CreateSchedulingTable(MLE_INSTANCE* m, int mode, std::int32_t* vpos) {
  if (m == nullptr) return MLE_ERR_MEM_INSTANCE;
  FreeSchedule(m);
  std::int32_t rc = GetResouceData(m, mode);
  if (rc == 0) rc = CreateSchedule(m, true);
  if (rc != 0) return rc;
  if (!MakeHeadTable(m, m->current_pass)) return MLE_ERR_HT_CREATE;
  m->vpos = MleVerticalPosition(m);
  if (vpos != nullptr) *vpos = m->vpos;
  return 0;
}

// The meaning of `value` depends on the mode: below 0 it is a new page length for the logic of
// mode 0, for 0 to 2 a raster shift, and for 3 it is not used.
std::int32_t MLE_ChangeMicroWeaveLogic(MLE_INSTANCE* m, int mode, std::int32_t value, std::int32_t* vpos) {
  if (m == nullptr) return MLE_ERR_MEM_INSTANCE;
  FreeSchedule(m);
  std::int32_t rc = GetResouceData(m, mode < 0 ? 0 : mode);
  if (rc != 0) return rc;
  // Negative starts are left alone: they count from the page end, not from its top, so a shift of
  // the page top does not concern them.
  auto shiftStarts = [&](std::int32_t v) {
    for (MLE_SEQ& s : m->seq)
      if (s.start_raster >= 0) s.start_raster += v;
  };
  if (mode < 0) {
    m->page_length = value;
  } else if (mode <= 2) {
    // Remembered because the records are loaded afresh at each change; mode 3 has to apply the
    // same shift again.
    m->base_shift = value;
    m->current_pass = 0;
    shiftStarts(value);
  } else {
    // The fresh records carry no shift, so a positive one is repeated before the page length is
    // cut to auto_lower_end.
    if (m->base_shift > 0) shiftStarts(m->base_shift);
    m->page_length = m->auto_lower_end;
  }
  if ((rc = CreateSchedule(m, true)) != 0) return rc;
  if (!MakeHeadTable(m, m->current_pass)) return MLE_ERR_HT_CHANGE;
  m->vpos = MleVerticalPosition(m);
  if (vpos != nullptr) *vpos = m->vpos;
  return 0;
}

std::int32_t MLE_ReCreateSchedulingTable(MLE_INSTANCE* m, int selector, std::int32_t value, std::uint8_t* finished) {
  if (m == nullptr) return MLE_ERR_MEM_INSTANCE;
  // The older generation has no feed-pattern changes: its rebuild always
  // takes a new page length.
  if (kMwQ3 || selector == 0) m->page_length = value;
  FreeSchedule(m);
  std::int32_t rc = GetResouceData(m, 0);
  if (rc != 0) return rc;
  // Must stand between loading and scheduling: earlier there are no records to move, later the
  // schedule has already been built from the old ranges.
  if (!kMwQ3 && selector == 1) FPA_ChangeLayer(m, value);
  if ((rc = CreateSchedule(m, true)) != 0) return rc;
  const std::int32_t total = m->TotalPasses();
  // The new schedule can be shorter than the passes already printed. The caller is then told so,
  // and the head table is built for the last pass instead of one beyond the end.
  const bool done = m->current_pass >= total;
  if (finished != nullptr) *finished = done ? 1 : 0;
  if (!MakeHeadTable(m, done ? total - 1 : m->current_pass)) return MLE_ERR_HT_RECREATE;
  m->vpos = MleVerticalPosition(m);
  return 0;
}

// Releases the schedule only; column and ink data stay until the next page start replaces them.
std::int32_t MLE_EndPage(MLE_INSTANCE* m) {
  if (m == nullptr) return MLE_ERR_MEM_INSTANCE;
  FreeSchedule(m);
  return 0;
}

// Acts on the working records before CreateSchedule reads them. The first group of kinds has its
// start moved too, while kinds 1, 3, 4 and 16 keep their start and move just their end.
void FPA_ChangeLayer(MLE_INSTANCE* m, std::int32_t delta) {
  for (MLE_SEQ& s : m->seq) {
    switch (s.BaseKind()) {
      case 2:
      case 17:
      case 22:
      case 23:
      case 24:
      case 25:
      case 26: {
        // Page-end-relative values that the move carries past the page end are
        // held at it.
        const bool startRel = s.start_raster <= 0, endRel = s.end_raster <= 0;
        s.start_raster += delta;
        if (delta > 0) s.end_raster += delta;
        if (startRel && s.start_raster > 0) s.start_raster = 0;
        if (endRel && s.end_raster > 0) s.end_raster = 0;
        break;
      }
      case 1:
      case 3:
      case 4:
      case 16:
        // An end of -100 moved by 30 becomes -70, while -20 would pass the page end and is held at
        // 0.
        s.end_raster = std::min(s.end_raster + delta, 0);
        break;
      default:
        break;
    }
  }
}
