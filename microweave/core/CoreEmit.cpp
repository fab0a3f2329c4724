// Pass emission: walks the head table of each ready pass and sends its rows
// through the command encoder.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "microweave/core/CoreModule.h"

namespace {

struct RowSpan {
  bool blank = true;
  std::uint32_t lead = 0, trail = 0;
};

// The page raster of nozzle i, or -1 when the raster buffer does not hold it.
std::int32_t HeldRaster(const ICM_INSTANCE* icm, const MLE_NOZZLE_INFO& ni, int i) {
  const std::int64_t raster = static_cast<std::int64_t>(ni.first_raster) + static_cast<std::int64_t>(i) * ni.pitch;
  if (raster < 0 || raster >= icm->received || raster < static_cast<std::int64_t>(icm->received) - icm->ring)
    return -1;
  return static_cast<std::int32_t>(raster);
}

bool Used(const MLE_NOZZLE_INFO& ni, int i) {
  return ni.state != nullptr && i >= ni.used_first && i < ni.used_end && ni.state[i - ni.used_first] != 0;
}

// One filled layer slot of an image row for one head: the nozzle
// information of its ink (its states kept apart, since the next slot's query
// may rewrite them) and its slot index.
struct Slot {
  MLE_NOZZLE_INFO ni;
  int ink = 0;
  int index = 0;
};

// The raster-buffer layer nozzle i of the slot reads: its nozzle area's with
// the nozzle-area ink assignment, else 0 (the buffer keeps one plane per ink).
int LayerOf(const ICM_INSTANCE* icm, const Slot& s, int i) {
  if (!icm->area_inks) return 0;
  return s.ni.layer != nullptr ? s.ni.layer[i - s.ni.used_first] : 0;
}

RowSpan IsBlank(ICM_INSTANCE* icm, const std::vector<Slot>& slots) {
  RowSpan s;
  s.lead = s.trail = static_cast<std::uint32_t>(icm->line_len);
  for (const Slot& slot : slots) {
    const MLE_NOZZLE_INFO& ni = slot.ni;
    const int c = ni.group > 0 ? ni.group - 1 : 0;
    for (int i = ni.used_first; i < ni.used_end; ++i) {
      if (!Used(ni, i)) continue;
      const std::int32_t raster = HeldRaster(icm, ni, i);
      if (raster < 0) continue;
      std::uint32_t lead = 0, trail = 0;
      if (RBM_GetSpacesize(icm->rbm, raster, slot.ink, LayerOf(icm, slot, i), c, &lead, &trail) == 0) continue;
      s.blank = false;
      s.lead = std::min(s.lead, lead);
      s.trail = std::min(s.trail, trail);
    }
  }
  // Forced output sends every row; one without data goes out one byte wide.
  if (s.blank && icm->forced) {
    s.blank = false;
    s.lead = 0;
    s.trail = static_cast<std::uint32_t>(std::max(icm->line_len - 1, 0));
  }
  return s;
}

// The POL mask record of a POL index for the ink; a missing index (65535)
// or CRPM entry fails the page as a data error rather than index with it.
std::int32_t MaskRecord(const PMM_STATE& p, std::uint32_t pol, int ink, const PMM_DIS_POL_MASK** rec) {
  if (pol >= 0xFFFFu || p.crpm_columns == 0) return ICM_ERR_MASK_DATA;
  const std::size_t at = static_cast<std::size_t>(pol) * p.crpm_columns + static_cast<std::size_t>(ink % p.crpm_columns);
  if (at >= p.crpm.size() || p.crpm[at] == 0xFFFF || p.crpm[at] >= p.records.size()) return ICM_ERR_MASK_DATA;
  *rec = &p.records[p.crpm[at]];
  return 0;
}

// One mask of a record: the group's work word (one mask, flags without
// 0x1000) or the pattern row of nozzle i (side 1 pattern, 2 inverse).
std::int32_t MaskPattern(const ICM_INSTANCE* icm, const MLE_NOZZLE_INFO& ni, int i, int ink,
                         const PMM_DIS_POL_MASK& rec, int count, int side, std::int32_t startByte, const std::uint8_t** pattern, std::uint32_t* len,
                         std::uint32_t* start) {
  const PMM_STATE& p = icm->pmm;
  const std::uint32_t f = rec.entry_flags;
  const int head = icm->current_head >= 0 ? icm->current_head : static_cast<int>(ni.head);
  if (count == 1 && !(f & 0x1000u)) {
    const auto& words = side == 1 ? p.work.work_pattern : p.work.work_inverse;
    if (words.empty()) return ICM_ERR_MASK_DATA;
    const std::size_t g = std::min<std::size_t>(ni.group > 0 ? ni.group - 1u : 0u, words.size() - 1);
    *pattern = reinterpret_cast<const std::uint8_t*>(&words[g]);
    *len = 4;
    *start = 0;
    return 0;
  }
  if (rec.row_num < 1 || rec.row_len == 0) return ICM_ERR_MASK_DATA;
  const auto& rows = side == 1 ? rec.pattern : rec.inverse;
  // A pass takes the row of the nozzle's place within its run, so that the
  // partners of a shared raster take complementary rows wherever their runs
  // start on the head. With a stored pattern, the earlier partner (the
  // pass's trailing role) of a run shorter than the rows steps past the rows
  // the run leaves out.
  const int k = i - ni.used_first;
  std::int64_t at = ni.index != nullptr ? ni.index[k] : i;
  if ((f & 0x200u) && ni.state != nullptr && (ni.state[k] & 0x7F) == 3 && ni.run != nullptr && ni.run[k] >= 1 &&
      ni.run[k] < rec.row_num)
    at += rec.row_num - ni.run[k];
  at %= rec.row_num;
  if (at < 0) at += rec.row_num;
  std::size_t off = static_cast<std::size_t>(at) * rec.row_len;
  if (f & 0x3u) off += static_cast<std::size_t>(head) * rec.pattern_size;
  if (off + rec.row_len > rows.size()) return ICM_ERR_MASK_DATA;
  *pattern = rows.data() + off;
  *len = rec.row_len;
  // Masks read at pass-dependent positions start at the reading position of
  // the side's POL pass (0x8000) or at the row's own position (0x2000).
  std::uint32_t reading = 0;
  if (f & 0x8000u) {
    std::int32_t a = 0, b = 0;
    MLE_GetPOLPassNo(icm->mle, &a, &b);
    reading = PMM_GetReadingPosition(&p, icm->res, head, ink, side == 1 ? a : b);
  } else if (f & 0x2000u) {
    reading = PMM_GetReadingPosition(&p, icm->res, head, ink, 0);
  }
  *start = static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(startByte)) + reading) %
                                      rec.row_len);
  return 0;
}

// The masks of used nozzle i: one by its overlap role (state 2, 3, 5, 6, 7)
// and, inside a head-connection range, one by the connection's POL index
// (the previous head's range takes the pattern side, the next head's the
// inverse, so the two heads share the rasters dot for dot). `count` gets 0
// when the nozzle prints its whole line.
std::int32_t SelectMask(const ICM_INSTANCE* icm, const MLE_NOZZLE_INFO& ni, int i, int ink, std::int32_t startByte,
                        PMM_MASK_INFO* mi, int* count) {
  *count = 0;
  const int k = i - ni.used_first;
  const int st = ni.state[k] & 0x7F;
  const PMM_STATE& p = icm->pmm;
  const std::uint8_t** pat[2] = {&mi->pattern, &mi->pattern2};
  std::uint32_t* len[2] = {&mi->len, &mi->len2};
  std::uint32_t* start[2] = {&mi->start, &mi->start2};
  if (st != 1) {
    const PMM_DIS_POL_MASK* rec = nullptr;
    const std::uint16_t pol = ni.pol_index != nullptr ? ni.pol_index[k] : 0xFFFF;
    if (std::int32_t rc = MaskRecord(p, pol, ink, &rec)) return rc;
    const std::uint32_t f = rec->entry_flags;
    const bool parity = ni.pol_parity != 0;
    int n = 0, side = 1;
    switch (st) {
      case 2:
      case 3:
        if (f & 0x24Fu) {
          n = 2;
          side = st == 2 ? 1 : 2;
        } else if (f & 0x10u) {
          n = 1;
          side = parity ? 2 : 1;
        } else if (f & 0x20u) {
          n = 1;
          side = st == 2 ? 1 : 2;
        }
        break;
      case 5:
        n = 1;
        side = ni.group == ni.sub_group ? 1 : 2;
        break;
      case 6:
      case 7:
        n = (f & 0x4Fu) ? 2 : 1;
        side = st == 6 ? 1 : 2;
        break;
      default:
        break;
    }
    if (n != 0) {
      if (std::int32_t rc = MaskPattern(icm, ni, i, ink, *rec, n, side, startByte, pat[0], len[0], start[0])) return rc;
      *count = 1;
    }
  }
  // The connection's weight of nozzle i, read only inside the pair's weights
  // (a shared range wider than the heads' overlap has none past them).
  auto weightAt = [&](std::size_t pair, const std::int16_t* from, int k) -> std::int32_t {
    const auto& ov = icm->mle->overlap;
    if (pair >= ov.size()) return -1;
    const auto& w = ov[pair].weights;
    const std::ptrdiff_t at = (from - w.data()) + k;
    return at >= 0 && at < static_cast<std::ptrdiff_t>(w.size()) ? w[static_cast<std::size_t>(at)] : -1;
  };
  std::int32_t weight = -1;
  int side = 1;
  if (ni.prev_weights != nullptr && ni.head > 0 && i >= ni.prev_overlap_start && i < ni.prev_overlap_end) {
    weight = weightAt(ni.head - 1u, ni.prev_weights, i - ni.prev_overlap_start);
  } else if (ni.next_weights != nullptr && i >= ni.next_overlap_start && i < ni.next_overlap_end) {
    weight = weightAt(ni.head, ni.next_weights, i - ni.next_overlap_start);
    side = 2;
  } else {
    return 0;
  }
  const PMM_DIS_POL_MASK* rec = nullptr;
  if (std::int32_t rc = MaskRecord(p, weight < 0 ? 0xFFFFu : static_cast<std::uint32_t>(weight), ink, &rec)) return rc;
  // Flags with bit 4 or 5 and none of 0x24F take the group's work word.
  const std::uint32_t f = rec->entry_flags;
  const int n = (f & 0x30u) && !(f & 0x24Fu) ? 1 : 2;
  if (std::int32_t rc =
          MaskPattern(icm, ni, i, ink, *rec, n, side, startByte, pat[*count], len[*count], start[*count]))
    return rc;
  // Results above 2 mask with both patterns.
  *count = ICM_GrowMaskResult(*count, f) > 2 ? 2 : 1;
  return 0;
}

}  // namespace

int ICM_GrowMaskResult(int current, std::uint32_t kindFlags) {
  const bool work = (kindFlags & 0x30u) && !(kindFlags & 0x24Fu);
  switch (current) {
    case 0:
      return work ? 1 : 2;
    case 1:
      return work ? 3 : 4;
    case 2:
      return work ? 4 : 5;
    default:
      return current;
  }
}

static bool ShiftCycle(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  const ICM_BIT13_RECORD& b = r.bit13_record;
  return ICM_FunctionOn(icm, ICM_FN_SHIFT_CYCLE) && r.has_bit13 && b.num >= 1 && b.a.size() >= static_cast<std::size_t>(b.num) &&
         r.h_resolution != 0;
}

void ICM_Calc_ARC_vpos(ICM_INSTANCE* icm, std::int32_t vpos) {
  const ICM_RESOURCE& r = *icm->res;
  const auto& v = r.bit8_record.values;
  // The record's first value is the feed resolution; the ones after it are
  // the per-pass corrections, used in turn.
  const std::int64_t d = static_cast<std::int64_t>(vpos) - icm->arc->last;
  const std::int64_t round = icm->arc->calls == 0 ? r.v_resolution - 1 : 0;
  std::int64_t move = (static_cast<std::int64_t>(v[0]) * d + round) / r.v_resolution;
  if (v.size() > 1) move += v[1 + static_cast<std::size_t>(icm->arc->calls) % (v.size() - 1)];
  icm->arc->last = vpos;
  ++icm->arc->calls;
  ZRC_Set_arc_vpos(icm->zrc, static_cast<std::int32_t>(move));
}

std::int32_t ICM_Calc_hpos(const ICM_INSTANCE* icm, int group, std::int32_t top) {
  const ICM_RESOURCE& r = *icm->res;
  std::int64_t pos = RBM_GetLeftOffset(icm->rbm) + (top > 0 ? top * 8 / std::max<int>(r.bit_len, 1) : 0);
  if (!ShiftCycle(icm)) return static_cast<std::int32_t>(pos + group);
  const ICM_BIT13_RECORD& b = r.bit13_record;
  pos = pos * b.value / r.h_resolution;
  const std::size_t at = static_cast<std::size_t>(icm->shift_cycle->index) * std::max<std::uint16_t>(r.line_split_num, 1) +
                         static_cast<std::size_t>(group);
  if (at < b.b.size()) pos += b.b[at];
  return static_cast<std::int32_t>(std::min<std::int64_t>(pos + group, 0x7FFFFFFF));
}

void ICM_Updata_Bufferingarea(ICM_INSTANCE* icm) {
  const std::int64_t vpos = MLE_GetVPos(icm->mle);
  std::int64_t at = vpos + icm->pass_lines + MLE_GetOffsetNozzleMax(icm->mle);
  if (ICM_FunctionOn(icm, ICM_FN_MONO_COLOUR) && icm->res->has_bit10) {
    // Mono/colour switching looks ahead by the record's third value while
    // it searches for mono data; a pass still waits for its own rasters.
    const std::int64_t ahead = icm->mono.state <= 2 ? static_cast<std::int32_t>(icm->res->bit10_record.v3) : 0;
    at = std::max(at, vpos + icm->pass_lines - ahead);
  }
  // A growing page (paper source 3) may still get the rasters past its
  // length while it is open.
  if (icm->paper_source != 3 || icm->state == 1) at = std::min<std::int64_t>(at, icm->page_length);
  using Limits = std::numeric_limits<std::int32_t>;
  icm->buffer_raster = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, Limits::min(), Limits::max()));
}

std::int32_t ICM_Draw_Rastergraphics_split(ICM_INSTANCE* icm) {
  if (std::int32_t rc = MLE_MakeHeadTable(icm->mle)) return rc;
  const std::int32_t vpos = MLE_GetVPos(icm->mle);
  const ICM_RESOURCE& r = *icm->res;
  const int heads = std::max<int>(1, icm->mres->head_num);
  const bool canCompress = ZRC_CheckCompress(icm->zrc);
  // Split nozzle lines: d sub-rows per row (one without them).
  struct {
    bool on = false;
    int d = 1;
  } split;
  // Mono/colour switching while looking for mono data switches split lines
  // off for the rest of the page; in mono printing only the block's row
  // prints, through the upper column's nozzles.
  const bool monoPrinting = ICM_MonoPrinting(icm);
  if (ICM_FunctionOn(icm, ICM_FN_MONO_COLOUR) && r.has_bit10 && !monoPrinting) icm->split_off = true;
  if (!icm->split_off && ICM_FunctionOn(icm, ICM_FN_SPLIT_LINES) && r.has_split && r.split_record.d >= 1 &&
      icm->split_index.size() >= static_cast<std::size_t>(icm->rows)) {
    split.on = true;
    split.d = r.split_record.d;
  }
  bool moved = false;
  std::vector<Slot> slots;
  const bool splitKind2 = split.on && r.split_record.flag == 2;
  for (int row = 0; row < icm->rows; ++row) {
    if (monoPrinting && row != icm->mono.row) continue;
    // The row's masks read the blocks of the head its column ranks as, the
    // same for every head that prints the row: overlapping heads then share
    // their rasters through one block's pattern and its inverse.
    int rowInk = -1;
    for (int k = 0; k < icm->slots && rowInk < 0; ++k)
      rowInk = icm->slot_ink[static_cast<std::size_t>(row) * static_cast<std::size_t>(icm->slots) +
                             static_cast<std::size_t>(k)];
    if (rowInk < 0) continue;
    icm->current_head = splitKind2 ? -1 : std::clamp(MLE_GetIndexNozzle(icm->mle, rowInk), 0, heads - 1);
    for (int head = 0; head < heads; ++head) {
      // The row's filled slots; each slot's nozzles come after the previous
      // slot's in the image, so their ranges must not overlap.
      slots.clear();
      std::int32_t after = 0;
      for (int k = 0; k < icm->slots; ++k) {
        const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(icm->slots) + static_cast<std::size_t>(k);
        if (icm->slot_ink[at] < 0) continue;
        Slot sl;
        sl.ink = icm->slot_ink[at];
        sl.index = k;
        MLE_NOZZLE_INFO* pni = nullptr;
        MLE_GetNozzleInfo(icm->mle, head, monoPrinting ? ICM_UpperColumnInk(icm, sl.ink) : sl.ink, &pni);
        sl.ni = *pni;
        std::vector<std::uint8_t>& st = icm->slot_state[static_cast<std::size_t>(k)];
        if (sl.ni.state != nullptr && sl.ni.used_end > sl.ni.used_first) {
          st.assign(sl.ni.state, sl.ni.state + (sl.ni.used_end - sl.ni.used_first));
          sl.ni.state = st.data();
        } else {
          sl.ni.state = nullptr;
        }
        if (sl.ni.state != nullptr) {
          if (sl.ni.used_first < after) return ICM_ERR_LAYER_SLOTS;
          after = sl.ni.used_end;
        }
        slots.push_back(sl);
      }
      if (slots.empty()) continue;
      const RowSpan span = IsBlank(icm, slots);
      if (span.blank) continue;
      PMM_MASK_INFO probe;
      int probeMasks = 0;
      for (const Slot& sl : slots)
        for (int i = sl.ni.used_first; i < sl.ni.used_end; ++i)
          if (Used(sl.ni, i))
            if (std::int32_t rc = SelectMask(icm, sl.ni, i, sl.ink, 0, &probe, &probeMasks)) return rc;
      if (!moved && !(icm->instruction & 4)) {
        // The move of a pass goes out with its first printed row, so a blank
        // pass sends nothing and the next move covers both.
        if (std::int32_t rc = ZRC_SendVPos(icm->zrc, vpos, false)) return rc;
        moved = true;
      }
      const MLE_NOZZLE_INFO& ni = slots.front().ni;
      const int c = ni.group > 0 ? ni.group - 1 : 0;
      const std::int32_t top = RBM_CalcRasterTop(icm->rbm, static_cast<std::int32_t>(span.lead));
      std::int32_t start = 0, width = 0;
      RBM_CalcRasterGraphicsWidth(icm->rbm, top, static_cast<std::int32_t>(span.trail), &start, &width);
      const bool odd = (width & 1) != 0;
      const std::int32_t sendWidth = width + (odd ? 1 : 0);
      const std::int32_t hpos = ICM_Calc_hpos(icm, c, top);
      // The row's lines: nozzle i's line from the raster buffer, masked by
      // its overlap role or padded to the even width in slot i of the row
      // scratch, null where the nozzle has nothing to print.
      const auto slot = static_cast<std::size_t>(sendWidth);
      const auto nozzles = static_cast<std::size_t>(std::max<int>(ni.nozzle_num, 0));
      try {
        if (icm->row_lines.size() < slot * nozzles) icm->row_lines.resize(slot * nozzles);
        icm->row_ptr.assign(nozzles, nullptr);
      } catch (const std::bad_alloc&) {
        return ICM_ERR_ALLOC;
      }
      for (const Slot& sl : slots) {
        ZRC_SetNozzleAreaInfo(icm->zrc, sl.index);
        // Each slot's lines come from its own group's planes, as the blank
        // check read them.
        const int group = sl.ni.group > 0 ? sl.ni.group - 1 : 0;
        for (int i = std::max<int>(sl.ni.used_first, 0); i < std::min<int>(sl.ni.used_end, ni.nozzle_num); ++i) {
          if (!Used(sl.ni, i)) continue;
          const std::int32_t raster = HeldRaster(icm, sl.ni, i);
          if (raster < 0) continue;
          const std::uint8_t* data = nullptr;
          if (RBM_GetRasterdata(icm->rbm, raster, sl.ink, LayerOf(icm, sl, i), group, &data) == 0 || data == nullptr)
            continue;
          std::uint8_t* own = icm->row_lines.data() + static_cast<std::size_t>(i) * slot;
          PMM_MASK_INFO mi;
          int masks = 0;
          SelectMask(icm, sl.ni, i, sl.ink, start, &mi, &masks);
          if (masks == 2) {
            PMM_Masking_RasterData_polpol(data + start, width, &mi, own);
          } else if (masks == 1) {
            PMM_Masking_RasterData_pol(data + start, width, &mi, own);
          } else if (odd && !(start + width < icm->line_len && data[start + width] == 0)) {
            std::memcpy(own, data + start, static_cast<std::size_t>(width));
          } else {
            // The buffered line itself (an odd width's extra byte is its own
            // blank byte after the data, when it has one).
            icm->row_ptr[static_cast<std::size_t>(i)] = data + start;
            continue;
          }
          if (odd) own[width] = 0;
          icm->row_ptr[static_cast<std::size_t>(i)] = own;
        }
      }
      // Size pass: every line is coded once into its slot and kept, so a
      // compressed row is sent from this pass's output. Lines are coded a few
      // at a time (their coding overlaps), stopping once the row's coded size
      // passes its raw size.
      bool compress = false;
      if (canCompress) {
        const bool forced = r.line_split_num > 1 || r.cmd_flag2 != 0;
        const std::int64_t limit = static_cast<std::int64_t>(sendWidth) * ni.nozzle_num;
        const std::size_t most = ZRC_PackBitsRoom(slot);
        try {
          icm->coded.resize(most * std::max<std::size_t>(nozzles, 1));
          icm->coded_size.assign(nozzles, 0);
        } catch (const std::bad_alloc&) {
          return ICM_ERR_ALLOC;
        }
        for (std::size_t i = 0; i < nozzles; ++i)
          if (icm->row_ptr[i] == nullptr) icm->row_ptr[i] = icm->zero_line.data();
        constexpr std::size_t kChunk = 8;
        std::int64_t total = 0;
        if (!forced && icm->zrc->threshold <= 1) {
          // At threshold 1 the row's coded size is counted without coding:
          // a row that would go raw is not coded at all.
          for (std::size_t i = 0; i < nozzles && total <= limit; ++i)
            total += static_cast<std::int64_t>(ZRC_PackBitsRunSize(icm->row_ptr[i], slot));
          if (total <= limit) total = 0;  // it pays: the lines are coded below
        }
        for (std::size_t i = 0; i < nozzles && (forced || total <= limit); i += kChunk) {
          const std::size_t k = std::min(kChunk, nozzles - i);
          ZRC_PackBitsLines(icm->row_ptr.data() + i, k, slot, icm->zrc->threshold, icm->zrc->plus,
                            icm->coded.data() + i * most, most, icm->coded_size.data() + i);
          for (std::size_t j = i; j < i + k; ++j) total += static_cast<std::int64_t>(icm->coded_size[j]);
        }
        compress = forced || total <= limit;
        for (std::size_t i = 0; i < nozzles; ++i)
          if (icm->row_ptr[i] == icm->zero_line.data()) icm->row_ptr[i] = nullptr;
      }
      // Sub-rows: with split nozzle lines, sub-row sub holds every d-th
      // nozzle from sub and goes out in its own colour; colour 255 leaves the
      // sub-row out altogether (no head, no carriage return).
      const std::size_t most = ZRC_PackBitsRoom(slot);
      const bool sendCoded = compress;  // the head call compresses exactly when asked and allowed
      for (int sub = 0; sub < split.d; ++sub) {
        std::uint8_t colour = icm->head_colour[static_cast<std::size_t>(head) * static_cast<std::size_t>(icm->rows) +
                                               static_cast<std::size_t>(row)];
        if (split.on) {
          const std::size_t at = (static_cast<std::size_t>(r.column_num) * static_cast<std::size_t>(head) +
                                  static_cast<std::size_t>(icm->split_index[static_cast<std::size_t>(row)])) *
                                     static_cast<std::size_t>(split.d) +
                                 static_cast<std::size_t>(sub);
          colour = at < r.split_record.codes.size() ? r.split_record.codes[at] : 0xFF;
          if (colour == 0xFF) continue;
        }
        const int lines = ni.nozzle_num / split.d;
        auto lineAt = [&](int k) { return static_cast<std::size_t>(sub + k * split.d); };
        if (std::int32_t rc = ZRC_SendHPos(icm->zrc, hpos)) return rc;
        if (r.cmd_flag2 != 0 || icm->zrc->dtf) {
          // Multi-row image: one head for the sub-row's lines; compressed, the
          // coded lines go out as one block of their summed size, else one
          // raw line per data call.
          std::int64_t total = static_cast<std::int64_t>(sendWidth) * lines;
          if (sendCoded) {
            total = 0;
            for (int k = 0; k < lines; ++k) {
              const std::size_t i = lineAt(k);
              if (ZRC_AppendCodedRastergraphics(icm->zrc, icm->coded.data() + i * most,
                                                static_cast<std::int32_t>(icm->coded_size[i])) < 0)
                return ICM_ERR_ALLOC;
              total += static_cast<std::int64_t>(icm->coded_size[i]);
            }
          }
          if (std::int32_t rc = ZRC_SendRasterImage_head_multi(
                  icm->zrc, row, head, sub, colour, sendWidth,
                  static_cast<std::int32_t>(std::min<std::int64_t>(total, 0x7FFFFFFF)), lines, sendCoded))
            return rc;
          if (sendCoded) {
            if (std::int32_t rc = ZRC_SendRasterImage_data_multi(icm->zrc, nullptr, false, 0)) return rc;
          } else {
            for (int k = 0; k < lines; ++k) {
              const std::uint8_t* d = icm->row_ptr[lineAt(k)];
              const std::int32_t rc = ZRC_SendRasterImage_data_multi(icm->zrc, d, d == nullptr, k);
              if (rc == ZRC_ERR_DTF_ADDRESS) return ICM_ERR_DTF_ADDRESS;
              if (rc != 0) return rc;
            }
          }
          ZRC_SetNozzlePitch(icm->zrc, ni.pitch * split.d);
          if (std::int32_t rc = ZRC_SendCR(icm->zrc)) return rc;
          continue;
        }
        if (std::int32_t rc =
                ZRC_SendRasterImage_head(icm->zrc, colour, sendWidth, lines, compress, icm->zero_line.data()))
          return rc;
        for (int k = 0; k < lines; ++k) {
          const std::size_t i = lineAt(k);
          if (sendCoded) {
            if (std::int32_t rc = ZRC_SendRasterImage_coded(icm->zrc, icm->coded.data() + i * most,
                                                            static_cast<std::int32_t>(icm->coded_size[i])))
              return rc;
          } else {
            const std::uint8_t* d = icm->row_ptr[i];
            if (std::int32_t rc = ZRC_SendRasterImage_data(icm->zrc, d, d == nullptr, k)) return rc;
          }
        }
        ZRC_SetNozzlePitch(icm->zrc, ni.pitch * split.d);
        if (std::int32_t rc = ZRC_SendCR(icm->zrc)) return rc;
      }
    }
  }
  return 0;
}

std::int32_t ICM_Draw_Rasterdata(ICM_INSTANCE* icm) {
  // A grown page may hold passes past the end of the schedule it had.
  while (icm->received >= icm->buffer_raster && (!icm->schedule_done || icm->length_changed)) {
    bool skip = false;
    if (std::int32_t rc = ICM_CheckBlocks(icm, &skip)) return rc;
    // A block that printed nothing now or moved the logic: the check starts
    // again with the new next pass (ending it here would leave the passes
    // the page's last check is owed unprinted). Moving after each pass, the
    // head already stands at the pass the block replaced: it moves on to
    // the new one.
    if (skip && (icm->instruction & 4) && !icm->schedule_done && icm->next_vpos != icm->zrc->vpos)
      if (std::int32_t rc = ZRC_SendVPos(icm->zrc, icm->next_vpos, false)) return rc;
    if (skip || icm->schedule_done) continue;
    // An empty pass the schedule places here (its pass numbers count the
    // empty ones too) goes out as a zero move before the next real pass.
    if (!(icm->instruction & 4) && MLE_IsInsertNullPass(icm->mle, icm->pass_count - icm->logic_base)) {
      if (std::int32_t rc = ZRC_SendVPosZero(icm->zrc, false)) return rc;
      ++icm->pass_count;
      continue;
    }
    icm->mono.recorded = MLE_GetVPos(icm->mle);
    if (!SimilarColours(icm))
      if (std::int32_t rc = ICM_Draw_Rastergraphics_split(icm)) return rc;
    const bool last = MLE_IsLastPass(icm->mle) != 0;
    std::uint8_t finished = 0;
    std::int32_t vpos = 0;
    if (std::int32_t rc = MLE_Next(icm->mle, &vpos, &finished)) return rc;
    ++icm->pass_count;
    if (!finished) icm->next_vpos = vpos;
    if (icm->instruction & 4) {
      // Moving after each pass, an empty pass placed here is its own zero move.
      if (!last && MLE_IsInsertNullPass(icm->mle, icm->pass_count - icm->logic_base)) {
        if (std::int32_t rc = ZRC_SendVPosZero(icm->zrc, false)) return rc;
        ++icm->pass_count;
      }
      // Move after the pass: to the next pass, or a zero move that marks the
      // last. A next pass at the same position still gets its (zero) move: in
      // DTF output the move closes the pass's slot, and without it the next
      // pass would write over the lines not yet taken.
      const bool still = vpos == icm->zrc->vpos && icm->zrc->pending_feed == 0;
      if (std::int32_t rc = last || still ? ZRC_SendVPosZero(icm->zrc, last) : ZRC_SendVPos(icm->zrc, vpos, false))
        return rc;
    } else {
      bool restarted = false;
      if (std::int32_t rc = ICM_SwitchMonoColour(icm, finished != 0, &restarted)) return rc;
      if (restarted) {
        finished = 0;
        vpos = icm->next_vpos;
      }
    }
    if (ICM_CycleFeedOn(icm)) ICM_Calc_ARC_vpos(icm, vpos);
    if (ShiftCycle(icm)) {
      const ICM_BIT13_RECORD& b = icm->res->bit13_record;
      if (++icm->shift_cycle->passes >= b.a[static_cast<std::size_t>(icm->shift_cycle->index)]) {
        icm->shift_cycle->passes = 0;
        icm->shift_cycle->index = (icm->shift_cycle->index + 1) % b.num;
      }
    }
    if (finished) {
      icm->schedule_done = true;
      continue;
    }
    ICM_Updata_Bufferingarea(icm);
  }
  return 0;
}
