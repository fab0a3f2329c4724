// The pass check's blocks: the automatic bottom, the zero-margin search, the
// mono/colour switching and a page that grew. Each asks the raster searches
// through the instance's search table and changes the weave logic through
// the logic engine.
#include <algorithm>
#include <limits>

#include "microweave/core/CoreModule.h"

namespace {

constexpr std::int32_t kNone = 0x7FFFFFFF;
using I64 = std::int64_t;

std::int32_t Clamp32(I64 v) {
  return static_cast<std::int32_t>(std::clamp<I64>(v, std::numeric_limits<std::int32_t>::min(), kNone));
}

// The blocks search over [from, to); the older buffer's searches take the
// window's first line and its line count instead of its end.
std::int32_t Window(std::int32_t from, std::int32_t to) {
  return kMwQ3 ? Clamp32(static_cast<I64>(to) - from) : to;
}

std::int32_t BufferNextRaster(void* c, std::int32_t from, std::int32_t to) {
  return RBM_SearchNextRaster(static_cast<const RBM_INSTANCE*>(c), from, Window(from, to));
}
std::int32_t BufferNextColour(void* c, std::int32_t from, std::int32_t to) {
  return RBM_SearchNextColorRaster(static_cast<const RBM_INSTANCE*>(c), from, Window(from, to));
}
std::int32_t BufferNextMono(void* c, std::int32_t from, std::int32_t to) {
  return RBM_SearchNextMonoRaster(static_cast<const RBM_INSTANCE*>(c), from, Window(from, to));
}
std::int32_t BufferCountBlank(void* c, int ink, std::int32_t raster) {
  return RBM_CountBlankRaster(static_cast<const RBM_INSTANCE*>(c), ink, raster);
}

bool ZeroMarginOn(const ICM_INSTANCE* icm) { return ICM_FunctionOn(icm, ICM_FN_PRE_BUFFERING); }
bool AutoBottomOn(const ICM_INSTANCE* icm) { return ICM_FunctionOn(icm, ICM_FN_AUTO_BOTTOM); }
bool MonoColourOn(const ICM_INSTANCE* icm) { return ICM_FunctionOn(icm, ICM_FN_MONO_COLOUR) && icm->res->has_bit10; }

int Fold(const ICM_INSTANCE* icm) { return std::max<int>(1, icm->res->fold_cycle); }
std::int32_t LogicPass(const ICM_INSTANCE* icm) { return icm->pass_count - icm->logic_base; }
I64 Pair(const ICM_INSTANCE* icm, int i) { return static_cast<std::int32_t>(icm->res->unit_pair[i]); }
I64 Bit10(const ICM_INSTANCE* icm, int i) {
  const ICM_BIT10_RECORD& b = icm->res->bit10_record;
  return static_cast<std::int32_t>(i == 0 ? b.v1 : i == 1 ? b.v2 : b.v3);
}
int Bit10Period(const ICM_INSTANCE* icm) { return std::max<int>(1, icm->res->bit10_record.v4); }

// A search over [from, to); an empty window finds nothing.
std::int32_t Search(std::int32_t (*f)(void*, std::int32_t, std::int32_t), const ICM_INSTANCE* icm, I64 from, I64 to) {
  if (f == nullptr || from >= to) return -1;
  return f(icm->search.context, Clamp32(from), Clamp32(to));
}

// The logic engine restarted in `mode` at `raster` (modes 0 to 2 number
// their passes from 0 again).
std::int32_t Restart(ICM_INSTANCE* icm, int mode, std::int32_t raster) {
  std::int32_t vpos = 0;
  if (std::int32_t rc = MLE_ChangeMicroWeaveLogic(icm->mle, mode, raster, &vpos)) return rc;
  icm->next_vpos = vpos;
  icm->schedule_done = false;
  if (mode >= 0 && mode <= 2) icm->logic_base = icm->pass_count;
  ICM_Updata_Bufferingarea(icm);
  return 0;
}

// The automatic bottom. The automatic-lower logic takes over when
// the range holds data and the rasters after it hold none.
std::int32_t AutoBottom(ICM_INSTANCE* icm, bool* skip) {
  ICM_AUTO_BOTTOM& ab = *icm->auto_bottom;
  if (!ab.active) return 0;
  if (icm->received >= icm->page_length) {
    ab.active = false;
    return 0;
  }
  const I64 end = static_cast<I64>(ab.start) + ab.length;
  const bool inRange = Search(icm->search.next_raster, icm, ab.start, std::min<I64>(end, icm->received)) >= 0;
  const bool after = Search(icm->search.next_raster, icm, end, icm->received) >= 0;
  if (!inRange || after) return 0;
  ab.active = false;
  icm->zero_margin.active = false;
  *skip = true;
  return Restart(icm, 3, 0);
}

// The zero-margin search. Without searches that see the buffer a
// "none found" says nothing about the rasters, and skipping on it would drop
// passes that hold data: the block then prints normally.
std::int32_t ZeroMargin(ICM_INSTANCE* icm, bool* skip) {
  ICM_ZERO_MARGIN& zm = icm->zero_margin;
  if (!zm.active || !icm->search.sees_buffer) return 0;
  if (zm.start < 0) {
    // The logic restarted at the data: its first pass prints, and the block
    // looks again from the next weave-cycle boundary.
    zm.start = 0;
    return 0;
  }
  bool fresh = false;
  if (zm.start == 0) {
    if (LogicPass(icm) % Fold(icm) != 0) return 0;
    fresh = true;
    zm.start = Clamp32(static_cast<I64>(icm->next_vpos) + Pair(icm, 0));
    zm.end = Clamp32(static_cast<I64>(icm->next_vpos) + Pair(icm, 1));
  }
  const I64 last = zm.bottom ? zm.end : static_cast<I64>(icm->page_length) - 1;
  if (zm.start >= last) {
    zm.active = false;
    return 0;
  }
  const I64 windowEnd =
      std::min<I64>(zm.end, static_cast<I64>(icm->received) + MLE_GetOffsetNozzleMax(icm->mle));
  const std::int32_t from = zm.start;
  if (windowEnd <= from) {
    zm.start = 0;
    return 0;
  }
  // Columns that stand lower on the head reach above the window: their
  // rasters there must be blank.
  bool lower = false;
  std::int32_t minBlank = kNone;
  for (int c = 0; c < static_cast<int>(icm->logic_codes.size()); ++c) {
    const std::int32_t off = MLE_GetOffsetNozzle(icm->mle, c);
    if (off >= 0) continue;
    lower = true;
    const std::int32_t blank =
        icm->search.count_blank != nullptr ? icm->search.count_blank(icm->search.context, c, from) : 0;
    if (blank < -off) {
      zm.start = 0;
      return 0;
    }
    minBlank = std::min(minBlank, blank);
  }
  const std::int32_t d = Search(icm->search.next_raster, icm, from, windowEnd);
  if (d < 0) {
    // A blank window: the passes it covers print nothing; the whole block
    // seen skips to the next weave-cycle boundary, a part of it one pass.
    const bool whole = windowEnd >= zm.end;
    const int n = whole ? Fold(icm) - LogicPass(icm) % Fold(icm) : 1;
    for (int i = 0; i < n && !icm->schedule_done; ++i) {
      std::uint8_t finished = 0;
      std::int32_t vpos = 0;
      if (std::int32_t rc = MLE_Next(icm->mle, &vpos, &finished)) return rc;
      ++icm->pass_count;
      if (finished)
        icm->schedule_done = true;
      else
        icm->next_vpos = vpos;
    }
    ICM_Updata_Bufferingarea(icm);
    zm.start = whole ? 0 : static_cast<std::int32_t>(windowEnd);
    *skip = true;
    return 0;
  }
  if (d == from && fresh) {
    zm.start = 0;
    return 0;
  }
  // Data below a blank start: the logic starts again at it (moved up by the
  // blank run the lower columns keep above it).
  const I64 at = std::max<I64>(0, static_cast<I64>(d) - (lower ? minBlank : 0));
  zm.start = -1;
  *skip = true;
  return Restart(icm, 2, static_cast<std::int32_t>(at));
}

// The mono/colour search at the block's period. A retired entry
// (0x7FFFFFFF) bounds nothing.
void MonoColourSearch(ICM_INSTANCE* icm) {
  ICM_MONO_COLOUR& mc = icm->mono;
  if (!MonoColourOn(icm) || mc.counter % std::max(1, mc.period) != 0) return;
  const ICM_SWITCH_ENTRY& rd = mc.entry[mc.read];
  auto from = [&](I64 a) { return rd.position == kNone ? a : std::max<I64>(a, rd.position); };
  if (mc.state == 1) {
    const std::int32_t r =
        Search(icm->search.next_mono, icm, from(static_cast<I64>(icm->next_vpos) + Pair(icm, 0)), icm->received);
    if (r < 0) return;
    mc.entry[mc.write] = {1, Clamp32(Bit10(icm, 2) + r + Pair(icm, 0)), r};
    mc.entry[mc.write ^ 1].position = Clamp32(static_cast<I64>(mc.head_offset) + r);
    mc.write ^= 1;
    // The colour logic prints only the rasters above the mono data.
    MLE_SetNotPrintRaster(icm->mle, -1, r);
    mc.state = 2;
  } else if (mc.state == 3) {
    const std::int32_t r =
        Search(icm->search.next_colour, icm, from(static_cast<I64>(icm->next_vpos) + Bit10(icm, 0)), icm->received);
    if (r < 0) return;
    mc.entry[mc.write] = {0, Clamp32(static_cast<I64>(r) - Bit10(icm, 1)), r};
    mc.entry[mc.write ^ 1].position = r;
    mc.write ^= 1;
    // Likewise the mono logic, which prints the mono row alone, stops above
    // the colour data: the colour logic prints it whole after the switch.
    MLE_SetNotPrintRaster(icm->mle, -1, r);
    mc.state = 4;
  }
}

// The page grew. The schedule is rebuilt for the new length; the
// current pass may stand lower (the check starts again), never higher.
std::int32_t Regrow(ICM_INSTANCE* icm, bool* skip) {
  icm->length_changed = false;
  const std::int32_t before = icm->next_vpos;
  std::int32_t vpos = 0;
  if (std::int32_t rc = MLE_ChangeMicroWeaveLogic(icm->mle, -1, icm->page_length, &vpos)) return rc;
  const int inks = static_cast<int>(icm->logic_codes.size());
  if (std::int32_t rc = PMM_ReAlloc_POLMaskPattern(&icm->pmm, icm->res, icm->mle, inks, icm->logic_codes.data()))
    return rc;
  if (vpos < before) return ICM_ERR_POSITION_BACK;
  icm->schedule_done = false;
  if (vpos > before) {
    icm->next_vpos = vpos;
    ICM_Updata_Bufferingarea(icm);
    *skip = true;
  }
  return 0;
}

}  // namespace

void ICM_SetRasterSearch(ICM_INSTANCE* icm, const ICM_RASTER_SEARCH* search) {
  if (search != nullptr) {
    icm->search = *search;
    return;
  }
  icm->search = ICM_RASTER_SEARCH{};
  icm->search.context = icm->rbm;
  icm->search.next_raster = BufferNextRaster;
  icm->search.next_colour = BufferNextColour;
  icm->search.next_mono = BufferNextMono;
  icm->search.count_blank = BufferCountBlank;
}

bool ICM_MonoPrinting(const ICM_INSTANCE* icm) {
  return MonoColourOn(icm) && (icm->mono.state == 3 || icm->mono.state == 4);
}

std::int32_t ICM_StartBlocks(ICM_INSTANCE* icm) {
  icm->length_changed = false;
  icm->logic_base = 0;
  icm->split_off = false;
  icm->zero_margin = ICM_ZERO_MARGIN{};
  icm->zero_margin.active = ZeroMarginOn(icm);
  *icm->auto_bottom = ICM_AUTO_BOTTOM{};
  if (AutoBottomOn(icm)) {
    std::int32_t start = 0, length = 0;
    if (std::int32_t rc = MLE_GetAutoBottomRange(icm->mle, &start, &length)) return rc;
    *icm->auto_bottom = {true, start, length};
  }
  ICM_MONO_COLOUR& mc = icm->mono;
  mc = ICM_MONO_COLOUR{};
  mc.period = Fold(icm);
  mc.head_offset = -MLE_GetOffsetNozzleMax(icm->mle);
  // The mono row: the row whose ink stands in the upper column.
  const int upper = MLE_GetUpperColumnIndex(icm->mle);
  for (int row = 0; row < icm->rows; ++row)
    for (int k = 0; k < icm->slots; ++k) {
      const int ink = icm->slot_ink[static_cast<std::size_t>(row) * static_cast<std::size_t>(icm->slots) +
                                    static_cast<std::size_t>(k)];
      if (ink >= 0 && static_cast<std::size_t>(ink) < icm->mle->ink_column.size() &&
          icm->mle->ink_column[static_cast<std::size_t>(ink)] == upper) {
        mc.row = row;
        return 0;
      }
    }
  return 0;
}

int ICM_UpperColumnInk(const ICM_INSTANCE* icm, int fallback) {
  const int upper = MLE_GetUpperColumnIndex(icm->mle);
  const auto& map = icm->mle->ink_column;
  for (std::size_t i = 0; i < map.size(); ++i)
    if (map[i] == upper) return static_cast<int>(i);
  return fallback;
}

std::int32_t ICM_CheckBlocks(ICM_INSTANCE* icm, bool* skip) {
  *skip = false;
  if (!icm->schedule_done) {
    if (std::int32_t rc = AutoBottom(icm, skip)) return rc;
    if (*skip) return 0;
    if (std::int32_t rc = ZeroMargin(icm, skip)) return rc;
    MonoColourSearch(icm);
  }
  if (icm->length_changed) {
    bool later = false;
    if (std::int32_t rc = Regrow(icm, &later)) return rc;
    *skip = *skip || later;
  }
  return 0;
}

std::int32_t ICM_SwitchMonoColour(ICM_INSTANCE* icm, bool ended, bool* restarted) {
  *restarted = false;
  if (!MonoColourOn(icm)) return 0;
  ICM_MONO_COLOUR& mc = icm->mono;
  if (!ended) ++mc.counter;
  ICM_SWITCH_ENTRY& rd = mc.entry[mc.read];
  // Only a scheduled switch is made; a logic that ends first makes it at
  // once, since it left the rasters from the switch raster on unprinted.
  const bool scheduled = (mc.state == 2 || mc.state == 4) && rd.position != kNone;
  if (!scheduled ||
      (!ended && (icm->next_vpos < rd.position || mc.counter % Bit10Period(icm) != 0))) {
    if (!ended) ICM_Updata_Bufferingarea(icm);
    return 0;
  }
  if (rd.mode == 0) {
    // The mono logic stops below the next pass (it stopped at the colour
    // raster already); the colour logic takes over at that raster, so no
    // raster prints twice or never.
    const I64 stop = std::min<I64>(static_cast<I64>(icm->next_vpos) + Bit10(icm, 0), rd.raster);
    MLE_SetNotPrintRaster(icm->mle, -1, Clamp32(stop));
    const I64 span = Pair(icm, 1) - Pair(icm, 0);
    const I64 k = span > 0 ? (static_cast<I64>(rd.raster) - stop) / span : 0;
    if (k >= 1 && !ended) {
      // The colour data lies whole spans lower: the mono logic starts again
      // further down, when the rasters it passes over are blank.
      const I64 again = span * k + Bit10(icm, 0) + mc.recorded;
      const I64 from = std::min<I64>(stop, icm->next_vpos);
      if (again >= from && again <= icm->received && Search(icm->search.next_raster, icm, from, again) < 0) {
        if (std::int32_t rc = Restart(icm, 1, Clamp32(again))) return rc;
        MLE_SetNotPrintRaster(icm->mle, -1, rd.raster);
        *restarted = true;
        return 0;
      }
    }
    rd.raster = Clamp32(stop);
  }
  const bool mono = rd.mode == 1;
  if (std::int32_t rc = Restart(icm, mono ? 1 : 0, rd.raster)) return rc;
  *restarted = true;
  if (std::int32_t rc = ZRC_SendColorMonoSelection(icm->zrc, mono ? 1 : 2)) return rc;
  ZRC_ChangeCurrentHeadPos(icm->zrc, mono ? -mc.head_offset : mc.head_offset);
  mc.state = mono ? 3 : 1;
  mc.period = mono ? Bit10Period(icm) : Fold(icm);
  rd.position = kNone;
  mc.read ^= 1;
  mc.counter = 0;
  ICM_Updata_Bufferingarea(icm);
  return 0;
}
