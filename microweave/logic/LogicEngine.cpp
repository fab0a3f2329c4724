/*
 * Holds the job and page state from which the pass schedule is laid out. The constructor takes the
 * resource data and helper tables from the resource instance and derives where each head starts
 * and overlaps the next. Each page start then maps the page's inks to head columns and works out
 * the columns' raster offsets, ranks and the head top position. Separately, the logic of one mode
 * is copied into the instance, and the layer change shifts rasters in that copy, so the copy has
 * to be made first.
 */
#include "microweave/logic/LogicEngine.h"

#include <algorithm>
#include <new>

namespace {

// The entry is read as a signed 16-bit number, so 0xFFF0 counts as -16. A column outside the list
// has offset 0.
std::int32_t ColumnOffset(const MLE_RESOURCE& r, int j) {
  return j >= 0 && static_cast<std::size_t>(j) < r.p_column_offset.size()
             ? static_cast<std::int16_t>(r.p_column_offset[static_cast<std::size_t>(j)])
             : 0;
}

// Index of the first column that carries the ink code, or -1 when there is none.
int ColumnOf(const MLE_RESOURCE& r, std::uint8_t code) {
  for (std::size_t j = 0; j < r.p_column_ink.size(); ++j)
    if (r.p_column_ink[j] == code) return static_cast<int>(j);
  return -1;
}

std::int32_t YdsShift(const MLE_INSTANCE* m, std::uint8_t code) {
  return m->yds ? YDS_GetShiftAmountOfColorPosOffset(code, m->yds.get()) : 0;
}

// Takes the pitch of the first logic record, so a page can start before a mode's logic has been
// copied.
int Pitch(const MLE_RESOURCE& r) { return r.p_logic.empty() ? 0 : r.p_logic[0].nozzle_pitch; }

}  // namespace

// *out stays null unless everything succeeds; until the release at the end the unique_ptr owns the
// instance and destroys it on an early return. The error code tells which allocation failed.
std::int32_t MLE_Constructor(MLE_INSTANCE** out, std::int16_t correction, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc) {
  *out = nullptr;
  std::unique_ptr<MLE_INSTANCE> m(new (std::nothrow) MLE_INSTANCE);
  if (!m || rsc == nullptr) return MLE_ERR_ALLOC;
  MLE_RESOURCE* res = nullptr;
  RSC_GetMLEResourceData(rsc, &res);
  if (res == nullptr) return MLE_ERR_ALLOC;
  m->res = res;
  RSC_TransferLht(&m->lht, rsc);
  RSC_TransferYds(&m->yds, rsc);
  RSC_TransferNlm(&m->nlm, rsc);
  RSC_TransferRls(&m->rls, rsc);
  const std::size_t heads = res->head_num;
  try {
    m->head_state.assign(heads, MLE_HEAD_STATE{});
  } catch (const std::bad_alloc&) {
    return MLE_ERR_HEAD_STATE;
  }
  // With a single head the start and overlap lists stay empty.
  if (heads >= 2) {
    try {
      m->head_start.assign(heads, 0);
      m->overlap_weight.assign(heads - 1, {});
      m->overlap_range.assign(heads - 1, {0, 0});
      for (std::size_t i = 0; i + 1 < heads; ++i) {
        const auto n = static_cast<std::int32_t>(i < res->p_head_nozzle_num.size() ? res->p_head_nozzle_num[i] : 0);
        const auto ov = static_cast<std::int32_t>(i < res->p_head_overlap.size() ? res->p_head_overlap[i] : 0);
        // Each head starts where the previous one ends, less their shared nozzles. Two heads of
        // 400 nozzles with an overlap of 16 give start 384, range 384 to 400 and 16 weights, all
        // zero at first.
        m->head_start[i + 1] = static_cast<std::int16_t>(m->head_start[i] + n - ov);
        if (ov > 0) {
          m->overlap_range[i] = {static_cast<std::uint16_t>(m->head_start[i + 1]),
                                 static_cast<std::uint16_t>(m->head_start[i] + n)};
          m->overlap_weight[i].assign(static_cast<std::size_t>(ov), 0);
        }
      }
    } catch (const std::bad_alloc&) {
      return MLE_ERR_OVERLAP;
    }
  }
  m->correction = correction;
  m->zrf = zrf;
  *out = m.release();
  return 0;
}

void MLE_Destructor(MLE_INSTANCE* m) { delete m; }

// Resets the page state and rebuilds it from the page's inks. The reset comes before the argument
// checks, so after an error the old page's state is gone and the new one is incomplete.
std::int32_t MLE_StartPage(MLE_INSTANCE* m, std::int32_t length, std::int32_t n, const std::uint8_t* inks,
                           std::int32_t* headTop) {
  const MLE_RESOURCE& r = *m->res;
  m->current_pass = 0;
  m->used.clear();
  m->upper_column = m->smallest_column = 0;
  m->lowest_negative_base = 0;
  m->page_length = length;
  m->not_print_first = 0;
  m->not_print_end = length;
  if (n < 0 || (n > 0 && inks == nullptr)) return MLE_ERR_COLUMN;
  const auto count = static_cast<std::size_t>(n);
  m->ink_code.assign(count, 0);
  m->ink_priority.assign(count, 0);
  m->ink_column.assign(count, 0);
  m->ink_stacked.assign(count, 0);
  m->largest_ink = m->smallest_ink = 0;
  // In this mode the ink codes come from the LHT data and replace the caller's, though a non-empty
  // page must still pass a list.
  const bool areaInks = m->lht && LHT_IsNozzleAreaInkAssign(m->lht.get());
  for (std::size_t k = 0; k < count; ++k) {
    m->ink_code[k] = areaInks ? static_cast<std::uint8_t>(LHT_GetColumnRastel(m->lht.get(), static_cast<int>(k)))
                              : inks[k];
    const int pos = ColumnOf(r, m->ink_code[k]);
    // Earlier columns get the higher priority: with 6 columns, position 1 gives 4. An ink without
    // a column gets 0, the same as the last column.
    m->ink_priority[k] = pos < 0 ? 0 : r.column_num - 1 - pos;
  }

  // The per-column correction factor.
  const bool corrected = m->correction != 0 && r.column_factor_on == 1;
  // Largest column factor, but at least 1 because it is divided by below.
  std::int32_t F = 1;
  if (corrected)
    for (std::uint16_t f : r.p_column_factor) F = std::max<std::int32_t>(F, static_cast<std::int16_t>(f));

  // Used columns: one per input ink, or the stacked map's columns.
  const bool stacked = (r.unit_option & 64u) != 0;
  // ink_column is an index into `used`, not a resource column. Without stacking each ink gets its
  // own entry, even for a repeated code; with stacking, inks on the same column share one.
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t colCode = m->ink_code[k];
    if (stacked) {
      // An input ink that the stacked map does not list has no column.
      const MLE_STACK* st = r.p_stack.get();
      int e = -1;
      for (int i = 0; st != nullptr && i < st->num; ++i)
        if (st->input_ink[static_cast<std::size_t>(i)] == m->ink_code[k]) {
          e = i;
          break;
        }
      if (e < 0) return MLE_ERR_COLUMN;
      colCode = st->column_ink[static_cast<std::size_t>(e)];
      m->ink_stacked[k] = st->column_no[static_cast<std::size_t>(e)];
      auto it = std::find_if(m->used.begin(), m->used.end(), [&](const MLE_USED_COLUMN& u) { return u.code == colCode; });
      if (it == m->used.end()) {
        m->used.push_back(MLE_USED_COLUMN{colCode});
        // push_back may move the vector's storage, so the iterator is taken anew before the index
        // is computed from it.
        it = m->used.end() - 1;
      }
      m->ink_column[k] = static_cast<int>(it - m->used.begin());
    } else {
      m->used.push_back(MLE_USED_COLUMN{colCode});
      m->ink_column[k] = static_cast<int>(k);
    }
  }

  for (std::size_t c = 0; c < m->used.size(); ++c) {
    MLE_USED_COLUMN& u = m->used[c];
    u.column = ColumnOf(r, u.code);
    if (u.column < 0) return MLE_ERR_COLUMN;
    u.base = static_cast<std::int16_t>(ColumnOffset(r, u.column) + YdsShift(m, u.code));
    // Starts at 0 and so never becomes positive: it ends as minus the largest positive base.
    m->lowest_negative_base = std::min(m->lowest_negative_base, -u.base);
    u.offset = -u.base;
    if (corrected) {
      const auto j = static_cast<std::size_t>(u.column);
      const std::int32_t factor = j < r.p_column_factor.size() ? static_cast<std::int16_t>(r.p_column_factor[j]) : F;
      // Works in tenths and rounds at the end, away from zero by the sign of the correction. With
      // F = 1000, factor 500, correction 100 and resolution 600, q is 500, rr is 11 and the
      // adjustment is 1 raster.
      const std::int64_t q = (static_cast<std::int64_t>(F - factor) * m->correction * 10) / F;
      const std::int64_t rr = (q * r.v_resolution) / 25400;
      const std::int64_t adj = m->correction >= 1 ? (rr + 5) / 10 : (rr - 5) / 10;
      u.offset = static_cast<std::int32_t>(adj) - u.base;
    }
    if (u.offset > m->used[static_cast<std::size_t>(m->upper_column)].offset) m->upper_column = static_cast<int>(c);
    if (u.offset < m->used[static_cast<std::size_t>(m->smallest_column)].offset) m->smallest_column = static_cast<int>(c);
  }
  if (!m->used.empty()) {
    // Copied before the loop, since the loop also changes this element. Afterwards the upper
    // column has offset 0 and the others are 0 or negative.
    const std::int32_t top = m->used[static_cast<std::size_t>(m->upper_column)].offset;
    for (MLE_USED_COLUMN& u : m->used) u.offset -= top;
  }

  if (n >= 2) {
    const int P = Pitch(r);
    // An ink's position within the stack: whole pitches for its stacked column number, plus its
    // column's offset. Ties keep the earlier ink.
    auto value = [&](std::size_t k) {
      return m->ink_stacked[k] * P + m->used[static_cast<std::size_t>(m->ink_column[k])].offset;
    };
    for (std::size_t k = 1; k < count; ++k) {
      if (value(k) > value(static_cast<std::size_t>(m->largest_ink))) m->largest_ink = static_cast<int>(k);
      if (value(k) < value(static_cast<std::size_t>(m->smallest_ink))) m->smallest_ink = static_cast<int>(k);
    }
  }

  // Ranks by base, smallest first; equal bases share a rank. The walk starts
  // below the smallest base, so negative bases are ranked too.
  if (!m->used.empty()) {
    std::int32_t maxBase = m->used[0].base, bound = m->used[0].base;
    for (const MLE_USED_COLUMN& u : m->used) {
      maxBase = std::max(maxBase, u.base);
      bound = std::min(bound, u.base);
    }
    --bound;
    // Bases 5, -3 and 5 start the bound at -4: the first round gives -3 rank 0, the second gives
    // both fives rank 1, and the bound reaches the maximum and ends the loop.
    for (int rank = 0; bound < maxBase; ++rank) {
      std::int32_t next = maxBase;
      for (const MLE_USED_COLUMN& u : m->used)
        if (u.base > bound) next = std::min(next, u.base);
      for (MLE_USED_COLUMN& u : m->used)
        if (u.base == next) u.rank = rank;
      bound = next;
    }
  }
  // Needs the shifted offsets and the largest ink and smallest column found above, so it has to
  // come last.
  m->head_top = MLE_CalcHeadTopPosition(m);
  if (headTop != nullptr) *headTop = m->head_top;
  return 0;
}

// Only method 7 depends on the page's inks; the others return the resource's base value as it is.
std::int32_t MLE_CalcHeadTopPosition(const MLE_INSTANCE* m) {
  const MLE_RESOURCE& r = *m->res;
  if (r.head_top_method != 7) return static_cast<std::int32_t>(r.head_top_base);
  const auto base = static_cast<std::int32_t>(r.head_top_base);
  if (m->used.empty()) return base;
  const bool stacked = (r.unit_option & 64u) != 0 && r.p_stack;
  // Plain columns: bases 4 and 10 without correction have offsets 0 and -6 and a lowest negative
  // base of -10, so the result is -10 + 6 + base, 4 below the base.
  if (!stacked)
    return m->lowest_negative_base - m->used[static_cast<std::size_t>(m->smallest_column)].offset + base;
  const int P = Pitch(r);
  std::int32_t V = 0;
  // Takes the maximum over the whole stack map, not just the inks of this page, and never less
  // than 0. The page's own largest ink is then subtracted, so the result reflects how far the page
  // falls short of the full stack.
  for (int i = 0; i < r.p_stack->num; ++i) {
    const std::uint8_t code = r.p_stack->column_ink[static_cast<std::size_t>(i)];
    const int j = ColumnOf(r, code);
    if (j < 0) continue;
    V = std::max(V, r.p_stack->column_no[static_cast<std::size_t>(i)] * P - ColumnOffset(r, j) - YdsShift(m, code));
  }
  const auto k = static_cast<std::size_t>(m->largest_ink);
  if (k >= m->ink_stacked.size()) return base;
  return V - m->ink_stacked[k] * P - m->used[static_cast<std::size_t>(m->ink_column[k])].offset + base;
}

// Selects the logic through the mode's index entry; modes outside 0 to 3, or an index without a
// record, are refused before the instance is touched.
std::int32_t MLE_GetResouceData(MLE_INSTANCE* m, int mode) {
  const MLE_RESOURCE& r = *m->res;
  if (mode < 0 || mode > 3) return MLE_ERR_NO_LOGIC;
  const std::int32_t idx = r.logic_index[static_cast<std::size_t>(mode)];
  if (idx < 0 || static_cast<std::size_t>(idx) >= r.p_logic.size()) return MLE_ERR_NO_LOGIC;
  try {
    m->logic = r.p_logic[static_cast<std::size_t>(idx)];  // the records are the instance's own copy
  } catch (const std::bad_alloc&) {
    return MLE_ERR_SEQ_ALLOC;
  }
  m->has_logic = true;
  // The count of the first head alone, not the sum over the heads.
  m->nozzle_count = r.p_head_nozzle_num.empty() ? 0 : static_cast<std::int32_t>(r.p_head_nozzle_num[0]);
  m->nozzle_pitch = m->logic.nozzle_pitch;
  return 0;
}

// Shifts the rasters of the copied records in place, so repeated calls add up. Kinds of 200 and
// above are treated like their remainder modulo 200, and unlisted kinds stay as they are.
void FPA_ChangeLayer(MLE_INSTANCE* m, std::int32_t delta) {
  for (MLE_PASS_SEQ& s : m->logic.p_seq) {
    const int kind = s.kind % 200;
    switch (kind) {
      case 2:
      case 17:
      case 22:
      case 23:
      case 24:
      case 25:
      case 26:
        // These kinds move their start by delta, held at 0 or below: -30 with delta 12 becomes
        // -18, with delta 40 it becomes 0. Their end follows only for a positive delta, so a
        // negative one moves the start away from a fixed end.
        s.start_raster += delta;
        if (s.start_raster > 0) s.start_raster = 0;
        if (delta > 0) {
          s.end_raster += delta;
          if (s.end_raster > 0) s.end_raster = 0;
        }
        break;
      case 1:
      case 3:
      case 4:
      case 16:
        // These kinds keep their start and move only their end, in both directions but not above
        // 0: -10 becomes -6 with delta 4 and 0 with delta 20.
        s.end_raster = std::min(s.end_raster + delta, 0);
        break;
      default:
        break;
    }
  }
}
