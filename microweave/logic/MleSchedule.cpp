// The schedule builder: feed cycles, absolute ranges anchored to the page
// end through the positioning tables, the six phase counts, propagation areas
// and the lower, FTrans and layer tables of the page-end phases.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "microweave/logic/MleEngine.h"

namespace {

using I64 = std::int64_t;

// Has an effect only together with kFtransRange: AnchorPlain needs both bits before it sets the
// ranges in fixed mode.
constexpr std::uint32_t kFixedFtrans = 0x1;
constexpr std::uint32_t kFtransThroughEnd = 0x2;
constexpr std::uint32_t kNoLastFeed = 0x4;
constexpr std::uint32_t kFtransCalc = 0x10;
constexpr std::uint32_t kFtransRange = 0x20;
constexpr std::uint32_t kDeltaArray = 0x40;
// Counts the lower passes by continuing the normal sequence past its end, without building lower
// tables.
constexpr std::uint32_t kFolded = 0x100;
constexpr std::uint32_t kPropArea = 0x200;
constexpr std::uint32_t kGroupsInterleaved = 0x4000;
constexpr std::uint32_t kGroupsByHead = 0x8000;
// Consulted only when neither of the two group flags above is set, at least for the FTrans groups.
constexpr std::uint32_t kGroupsFromNormal = 0x40000;

// Subsystem-wide kinds 20 and above (header and footer POL, propagation
// updates) exist only in the current generation; in the older one those codes
// are kinds 0 to 19 of a further head.
bool HighKind(int code, int first, int last) { return !kMwQ3 && code >= first && code <= last; }

bool Fits32(I64 v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Adds a delta entry onto a feed; a feed outside the generation's feed width
// (32 bits, 16 in the older generation) is refused.
bool AddFeed(std::int32_t& feed, std::int32_t delta) {
  // The sum is formed in 64 bits and stored after both checks, so a refused feed keeps its old
  // value. In the older generation 32760 + 10 = 32770 does not survive the 16-bit cast and is
  // refused.
  const I64 v = static_cast<I64>(feed) + delta;
  if (!Fits32(v) || (kMwQ3 && v != static_cast<std::int16_t>(v))) return false;
  feed = static_cast<std::int32_t>(v);
  return true;
}

// A feed or length table's sum; the older generation sums in 16 bits, so a
// table whose sum passes 32767 wraps (and is then refused as below 1).
I64 Sum(const ZrfList<std::int32_t>& v) {
  // Adding in 64 bits keeps the total exact until the caller has checked it, either against 32
  // bits or for being at least 1.
  I64 s = 0;
  for (std::int32_t x : v) s += x;
  return kMwQ3 ? static_cast<std::int16_t>(s) : s;
}

// Result of a walk through a positioning table. Passed lengths plus rest equal the starting
// distance: lengths 10, 20, 30 and a distance of 35 end at entry 2 with 30 passed and a rest of 5.
struct TableWalk {
  int entry = 0;
  I64 rest = 0;
  I64 passed = 0;   // lengths passed
  I64 offsets = 0;  // offsets passed (table D)
};

// From `entry`, while the rest is not below the entry's length, subtract it
// and go to the next entry (wrapping). Lengths of 0 or below cannot end the
// walk, so it stops after a bounded number of entries.
TableWalk WalkTable(const MLE_POS_TABLE& t, I64 x, int entry = 0, I64 floor = 0) {
  TableWalk w;
  const int n = static_cast<int>(t.length.size());
  w.entry = n > 0 ? entry % n : 0;
  w.rest = x;
  for (int guard = 0; n > 0 && guard < 4 * n + 4; ++guard) {
    const std::int32_t len = t.length[static_cast<std::size_t>(w.entry)];
    // The floor is a part of the distance that must stay unspent, so the walk stops that much
    // earlier. AnchorPlain uses it to reserve tau.
    if (w.rest - floor < len) break;
    w.rest -= len;
    w.passed += len;
    if (static_cast<std::size_t>(w.entry) < t.offset.size()) w.offsets += t.offset[static_cast<std::size_t>(w.entry)];
    w.entry = (w.entry + 1) % n;
  }
  return w;
}

// An index outside the list reads as 0, so a positioning table may leave out a column that it does
// not use.
std::uint16_t At(const ZrfList<std::uint16_t>& v, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0;
}

// Remainder in 0 to n - 1 even for a negative a. A modulus of 0 or below gives 0, so an empty list
// does not cause a division by zero.
int Mod(I64 a, I64 n) { return n <= 0 ? 0 : static_cast<int>(((a % n) + n) % n); }

const MLE_NOZZLE_RANGE& StepRange(const MLE_SEQ& s, I64 k) {
  return s.p_nozzle_range[static_cast<std::size_t>(PassStep(s, k))];
}

// Passes of `s` from raster `from` up to `end`: whole cycles first, then
// single steps. -1 when the count does not fit.
I64 CountPasses(const MLE_SEQ& s, I64 from, I64 end) {
  const int n = s.Steps();
  if (from > end || n == 0 || s.cycle_length <= 0) return 0;
  // The end raster is inclusive. Feeds 10, 20, 30 from 0 to 130 give two whole cycles, or 6
  // passes, up to 120, then passes at 120 and 130, so 8 in all.
  const I64 q = (end - from) / s.cycle_length;
  I64 count = q * n;
  I64 pos = from + q * s.cycle_length;
  int step = s.step_phase >= 0 && s.step_phase < n ? s.step_phase : 0;
  // Zero or negative feeds might not carry the position past the end, so the number of single
  // steps is bounded.
  for (int guard = 0; pos <= end && guard <= 2 * n; ++guard) {
    ++count;
    pos += s.p_feed[static_cast<std::size_t>(step)];
    step = (step + 1) % n;
  }
  return count > std::numeric_limits<std::int32_t>::max() ? -1 : count;
}

// Values shared by the helpers during one CreateSchedule run. It refers to the instance, its
// resource and its logic without owning them, so changes made through it reach the instance
// directly.
struct Ctx {
  MLE_INSTANCE* m;
  const MLE_RESOURCE& r;
  MLE_LOGIC& g;
  I64 pl;
  int pitch;
  I64 o;              // smallest column offset (<= 0)
  I64 inkOffset = 0;  // column offset of the smallest-value input ink
  I64 inkStack = 0;   // its stacked column number

  MLE_SEQ* S(int kind) const { return m->Slot(kind); }
  std::uint32_t flags() const { return g.logic_flags; }
  // The flag that orders groups by head also makes TrimLastPhase count its passes from the
  // smallest column offset.
  bool lowNegative() const { return (g.logic_flags & kGroupsByHead) != 0; }
};

// ---- range setting
// ---------------------------------------------------------------

void SetMovingRange(Ctx& c, bool fixed, I64 tail, I64 sB, I64 x, I64 q, I64 s, I64 y) {
  const bool fourth = c.S(6) != nullptr;
  const bool ftrans = c.S(10) != nullptr;
  const I64 pl = c.pl;
  // Turns the stored ranges into absolute rasters: values from 0 up count from the page top,
  // negative ones from an anchor near the page end. The records are rewritten in place, so running
  // this twice would read finished rasters as stored ones.
  for (MLE_SEQ& rec : c.m->seq) {
    const int b = rec.BaseKind();
    const bool lowerKind = b == 2 || b == 22 || b == 23;
    const bool mwswKind = b == 24 || b == 25 || b == 26;
    const bool ftKind = b == 10 || b == 12;
    const bool fourthKind = b == 6 || b == 7 || b == 8 || ftKind;
    const bool normalKind = b == 1 || b == 3 || b == 4;
    // The page-end anchors differ in what they add. The first stands tail rasters above the page
    // end, the next adds the table B lengths walked, the third also adds x, and the last uses the
    // table C or D result instead.
    auto top = [&](I64 v) { return v + pl - tail; };
    auto tailB = [&](I64 v) { return v + sB + pl - tail; };
    auto tailX = [&](I64 v) { return v + x + sB + pl - tail; };
    auto ft = [&](I64 v) { return v + y + s + pl - q; };

    I64 st = rec.start_raster;
    // With a start offset of 20 a stored start of 100 becomes 80. With a page of 7000 and a tail
    // of 30, a stored -50 on the plain anchor becomes -50 + 7000 - 30 = 6920.
    if (st >= 0) {
      st -= c.g.start_offset;
    } else if (lowerKind) {
      st = tailX(st);
    } else if (mwswKind) {
      st = fixed ? top(st) : tailX(st);
    } else if (b == 5) {
      st = !fixed && fourth ? ft(st) : top(st);
    } else if (fourthKind) {
      st = !fixed || ftKind ? ft(st) : top(st);
    } else {
      st = top(st);
    }

    I64 en = rec.end_raster;
    if (en == 0) {
      // The current generation lets a lower kind run on by the magnitude of
      // the smallest (negative) row offset; the older one ends it at the page.
      en = pl - 1 - (lowerKind && !kMwQ3 ? c.o : 0);
    } else if (en > 0) {
      en -= c.g.start_offset;
    } else if (lowerKind) {
      en = tailX(en);
    } else if (fourthKind && fixed && ftKind) {
      en = ft(en);
    } else if (normalKind && (fixed || fourth || ftrans)) {
      // The normal range ends on the FTrans or fourth anchor without the offset y, which belongs
      // to the phase that follows.
      en = en + s + pl - q;
    } else {
      en = tailB(en);
    }
    rec.start_raster = static_cast<std::int32_t>(st);
    rec.end_raster = static_cast<std::int32_t>(en);
  }
}

// ---- phase counts
// ------------------------------------------------------------------

std::int32_t SetLayerParam(Ctx& c, bool build, int f, int t) {
  // Walks the records in list order, setting start steps and pass counts. The normal count is used
  // by the fourth and layer records, so the normal record has to come before them; counts not yet
  // reached are still 0.
  MLE_INSTANCE* m = c.m;
  const bool fourth = c.S(6) != nullptr;
  std::size_t layer = 0;  // the layer-record list's next entry
  for (std::size_t i = 0; i < m->seq.size(); ++i) {
    MLE_SEQ& rec = m->seq[i];
    const int k = rec.kind;
    const int b = rec.BaseKind();
    const int n = rec.Steps();
    rec.pol_mark = 0;
    // The lower kinds start at the step found in table B, the FTrans kinds at the step from table
    // C. The fourth kinds take f unwrapped; PassStep reads an out-of-range phase as 0.
    if (k == 2 || HighKind(k, 22, 26) || b == 17)
      rec.step_phase = t;
    else if (k == 10 || k == 12 || b == 19)
      rec.step_phase = Mod(f, n);
    else if (k >= 5 && k <= 8 && fourth)
      rec.step_phase = f;

    const bool fromStart = k == 0 || k == 1 || k == 6 || k == 9 || k == 10;
    // Lower and layer ranges are counted from the smallest column offset, which is 0 or negative,
    // so counting begins at or above the record's start.
    const bool fromOffset = k == 2 || k == 5 || HighKind(k, 22, 23);
    if (fromStart || fromOffset) {
      if (rec.end_raster < rec.start_raster) return MLE_ERR_BAD_RANGE;
      if (rec.cycle_length <= 0) return MLE_ERR_BAD_RECORD;
      const I64 from = rec.start_raster + (fromOffset ? c.o : 0);
      const I64 cnt = CountPasses(rec, from, rec.end_raster);
      if (cnt < 0) return MLE_ERR_BAD_RANGE;
      const auto n32 = static_cast<std::int32_t>(cnt);
      // The phase_start array has no entry for the upper phase, hence the index one lower than the
      // phase number.
      auto phase = [&](MlePhase p) {
        m->count[p] = n32;
        if (p != MLE_UPPER) m->phase_start[static_cast<std::size_t>(p) - 1] = static_cast<std::int32_t>(from);
      };
      switch (k) {
        case 0:
          phase(MLE_UPPER);
          break;
        case 9:
          phase(MLE_SECOND);
          break;
        case 1:
          phase(MLE_NORMAL);
          break;
        case 6:
          phase(MLE_FOURTH);
          break;
        case 10:
          phase(MLE_FTRANS);
          break;
        case 2:
          phase(MLE_LOWER);
          break;
        case 5:
          // The layer range also covers the passes of the phase before it, so their count is taken
          // off. What is left is the number of layer passes that BuildTables allocates for.
          m->layer_pass_num = n32 - (fourth ? m->count[MLE_FOURTH] : m->count[MLE_NORMAL]);
          break;
        default:
          break;
      }
    }

    const MLE_SEQ* nr = c.S(1);
    if (nr != nullptr && ((k >= 6 && k <= 8) || (k == 5 && fourth))) {
      // Groups go on where the normal phase stopped: phase 1, 10 normal passes and a list of 4
      // groups give (1 + 10) % 4 = 3.
      rec.group_phase = Mod(nr->group_phase + m->count[MLE_NORMAL], static_cast<I64>(nr->p_group_no.size()));
      rec.sub_group_phase =
          Mod(nr->sub_group_phase + m->count[MLE_NORMAL], static_cast<I64>(nr->p_sub_group_no.size()));
    }
    // Stores positions in the record list rather than pointers; the table builders use the first
    // of them to reach the layer record.
    if (build && b == 5 && layer < m->layer_records.size()) m->layer_records[layer++] = static_cast<int>(i);

    if (k == 3 && c.pitch > 0) {
      // The partner distance: passes to the next pass of the same group on the
      // same raster phase. The pattern repeats after N x M x pitch passes.
      // The older generation compares plain truncated remainders: a position
      // above the page has a negative one, unlike any position on it.
      auto phaseOf = [&](I64 x) { return kMwQ3 ? static_cast<int>(x % c.pitch) : Mod(x, c.pitch); };
      const I64 r0 = rec.start_raster;
      const int g0 = rec.p_group_no[0];
      const I64 limit = static_cast<I64>(n) * static_cast<I64>(rec.p_group_no.size()) * c.pitch + 1;
      I64 pos = r0;
      for (I64 j = 1; j <= limit; ++j) {
        pos += rec.p_feed[static_cast<std::size_t>((j - 1) % n)];
        // If the range ends before a partner is found, pol_distance keeps the value it had, which
        // is the 1 set by CreateSchedule unless an earlier kind-3 record changed it.
        if (pos > rec.end_raster) break;
        if (rec.p_group_no[static_cast<std::size_t>(j % static_cast<I64>(rec.p_group_no.size()))] == g0 &&
            phaseOf(pos) == phaseOf(r0)) {
          m->pol_distance = static_cast<std::int32_t>(j);
          break;
        }
      }
    }
    // Moves the range onto the last normal passes, as many as the stored range held. With 20
    // normal passes and a count of 6 it runs from the raster of pass 14 to that of pass 19.
    if (k == 14 && nr != nullptr && m->count[MLE_NORMAL] > 0) {
      const I64 cnt = std::max<I64>(CountPasses(rec, rec.start_raster, rec.end_raster), 0);
      const I64 first = std::max<I64>(m->count[MLE_NORMAL] - cnt, 0);
      rec.start_raster = static_cast<std::int32_t>(PassRaster(*nr, nr->start_raster, first));
      rec.end_raster = static_cast<std::int32_t>(PassRaster(*nr, nr->start_raster, m->count[MLE_NORMAL] - 1));
    }
  }
  return 0;
}

// ---- page-end anchoring
// ------------------------------------------------------------

struct Anchor {
  I64 f = 0, t = 0;
  I64 q = 0;
};

// Adds the differences between the normal feeds and a fixed feed onto the FTrans and lower feeds,
// then anchors the ranges. FTrans is placed first through table C, because its tail decides where
// the lower part enters table B.
std::int32_t AnchorWithDelta(Ctx& c, bool build, Anchor* a) {
  MLE_INSTANCE* m = c.m;
  MLE_SEQ* nr = c.S(1);
  MLE_SEQ* ft = c.S(10);
  MLE_SEQ* lo = c.S(2);
  if (nr == nullptr) return MLE_ERR_BAD_RECORD;
  if (!m->delta.Allocate(m->zrf, nr->p_feed.size())) return MLE_ERR_MEM_TABLE;
  for (std::size_t i = 0; i < nr->p_feed.size(); ++i) {
    const I64 d = nr->p_feed[i] - static_cast<I64>(c.g.fixed_feed_offset);
    if (!Fits32(d)) return MLE_ERR_BAD_FEED;
    m->delta[i] = static_cast<std::int32_t>(d);
  }
  const int dn = static_cast<int>(m->delta.size());
  const MLE_POS_TABLE& tb = c.g.pos_b;
  // The sum is used as a divisor below, so an empty table or a sum under 1 is refused first.
  if (tb.length.empty() || Sum(tb.length) < 1) return MLE_ERR_BAD_POSITIONING;
  const I64 bSum = Sum(tb.length);

  I64 tail = 0, q = 0, s = 0, y = 0, f = 0;
  int di = 0;
  if (ft != nullptr) {
    const MLE_POS_TABLE& tc = c.g.pos_c;
    if (tc.length.empty() || Sum(tc.length) < 1) return MLE_ERR_BAD_POSITIONING;
    if (lo == nullptr) return MLE_ERR_BAD_RECORD;
    // Distance from the start of the normal phase to the FTrans start, which is still stored
    // relative to the page end at this point. A negative distance means the page is too short.
    const I64 d = c.pl - nr->start_raster + c.g.start_offset + ft->start_raster;
    if (d < 0) return MLE_ERR_BAD_RANGE;
    q = d % Sum(tc.length);
    const TableWalk w = WalkTable(tc, q);
    y = (At(tc.use_remainder, w.entry) ? w.rest : 0) + At(tc.offset, w.entry);
    f = At(tc.phase, w.entry);
    s = w.passed;
    di = CalcDeltaArrStPosAdjustFoot(m, s);
    for (MLE_SEQ& rec : m->seq) {
      if (rec.kind != 10 && rec.kind != 12) continue;
      const int n = rec.Steps();
      // Feed and delta advance together from their own starting points, so step f gets delta di,
      // step f + 1 gets di + 1, and so on, both wrapping.
      for (int k = 0; k < n; ++k)
        if (!AddFeed(rec.p_feed[static_cast<std::size_t>((f + k) % n)],
                     m->delta[static_cast<std::size_t>((di + k) % dn)]))
          return MLE_ERR_BAD_FEED;
    }
    const int n = ft->Steps();
    I64 tsum = 0;
    // The tail passes are separated by one feed fewer than their number, so 4 passes add up 3
    // feeds, taken after the deltas were added.
    for (int k = 0; k + 1 < c.g.tail_pass_num; ++k) tsum += ft->p_feed[static_cast<std::size_t>((f + k) % n)];
    if (tsum < 0) return MLE_ERR_BAD_FEED;
    const I64 cAll = Sum(ft->p_feed);
    if (!Fits32(cAll)) return MLE_ERR_BAD_FEED;
    for (MLE_SEQ& rec : m->seq)
      if (rec.kind == 10 || rec.kind == 12 || rec.BaseKind() == 19) {
        // The range now spans exactly the distance from the first tail pass to the last, and the
        // cycle length follows the changed feeds. Both must be set before the ranges are moved.
        rec.end_raster = static_cast<std::int32_t>(rec.start_raster + tsum);
        rec.cycle_length = static_cast<std::int32_t>(cAll);
      }
    tail = q - y - tsum + lo->start_raster - ft->start_raster;
  } else {
    const I64 d = (lo ? lo->start_raster : 0) + c.pl - nr->start_raster + c.g.start_offset;
    if (d < 0) return MLE_ERR_BAD_RANGE;
    tail = d % bSum;
  }
  const TableWalk wb = WalkTable(tb, tail);
  const I64 x = (At(tb.use_remainder, wb.entry) ? wb.rest : 0) + At(tb.offset, wb.entry);
  const int t = At(tb.phase, wb.entry);
  if (!tb.mwsw_index.empty()) m->mwsw_index = At(tb.mwsw_index, wb.entry);
  // After FTrans the delta pattern carries on from the tail passes; without it the starting entry
  // comes from the distance walked in table B.
  di = ft != nullptr ? (di + c.g.tail_pass_num) % dn : CalcDeltaArrStPosAdjustFoot(m, wb.passed);

  for (MLE_SEQ& rec : m->seq) {
    if (rec.kind != 2 && rec.kind != 22 && rec.kind != 23) continue;
    const int n = rec.Steps();
    // The number of steps must be a multiple of the delta count, otherwise the delta pattern would
    // break off at the end of the cycle.
    if (n % dn != 0) return MLE_ERR_BAD_FEED;
    for (int k = 0; k < n; ++k)
      if (!AddFeed(rec.p_feed[static_cast<std::size_t>((t + k) % n)],
                   m->delta[static_cast<std::size_t>((di + k) % dn)]))
        return MLE_ERR_BAD_FEED;
    // The cycle length computed when the records were checked no longer fits the changed feeds.
    // CountPasses and PassRaster depend on it, so it is renewed here.
    const I64 sum = Sum(rec.p_feed);
    if (sum < 0 || !Fits32(sum)) return MLE_ERR_BAD_FEED;
    rec.cycle_length = static_cast<std::int32_t>(sum);
  }
  // SetLayerParam counts passes on absolute rasters, so the ranges have to be moved before it
  // runs.
  SetMovingRange(c, ft != nullptr, tail, wb.passed, x, q, s, y);
  m->page_end_position = static_cast<std::int32_t>(c.pl - tail);
  m->ftrans_position = static_cast<std::int32_t>(q);
  a->f = f;
  a->t = t;
  a->q = q;
  return SetLayerParam(c, build, static_cast<int>(f), t);
}

// Anchors the page end without changing feeds. Table B places the lower part on each route; with
// FTrans passes table C is walked first, and with fourth passes alone table D.
std::int32_t AnchorPlain(Ctx& c, bool build, Anchor* a) {
  MLE_INSTANCE* m = c.m;
  MLE_SEQ* nr = c.S(1);
  MLE_SEQ* ft = c.S(10);
  MLE_SEQ* fo = c.S(6);
  MLE_SEQ* lo = c.S(2);
  const MLE_POS_TABLE& tb = c.g.pos_b;
  if (tb.length.empty() || Sum(tb.length) < 1) return MLE_ERR_BAD_POSITIONING;
  if (nr == nullptr) return MLE_ERR_BAD_RECORD;
  // The FTrans anchoring reads the lower record's start.
  if (ft != nullptr && lo == nullptr) return MLE_ERR_BAD_RECORD;
  const I64 bSum = Sum(tb.length);
  const int bn = static_cast<int>(tb.length.size());
  // Unless the flag forbids it, the last normal feed is included in the distance, as the step from
  // the normal phase into the next one.
  const I64 lf = (c.flags() & kNoLastFeed) ? 0 : nr->p_feed.back();
  const I64 loStart = lo ? lo->start_raster : 0;
  I64 y = 0, q = 0, s = 0, f = 0, tau = 0, w = 0, r = 0;
  int lsi = 0;
  const bool through = (c.flags() & (kFtransRange | kFtransThroughEnd)) == (kFtransRange | kFtransThroughEnd);

  if (ft == nullptr && fo == nullptr) {
    const I64 d = c.pl - nr->start_raster + loStart + c.g.start_offset;
    if (d < 0) return MLE_ERR_BAD_RANGE;
    r = d % bSum;
  } else if (ft != nullptr) {
    const MLE_POS_TABLE& tc = c.g.pos_c;
    if (tc.length.empty() || Sum(tc.length) < 1) return MLE_ERR_BAD_POSITIONING;
    const I64 d = lf + c.pl - nr->start_raster + ft->start_raster + c.g.start_offset;
    if (d < 0) return MLE_ERR_BAD_RANGE;
    q = d % Sum(tc.length);
    const TableWalk wc = WalkTable(tc, q);
    const int n = ft->Steps();
    y = (At(tc.use_remainder, wc.entry) ? wc.rest : 0) + At(tc.offset, wc.entry);
    f = Mod(At(tc.phase, wc.entry), n);
    s = wc.passed;
    if (through) {
      if (ft->cycle_length <= 0) return MLE_ERR_BAD_RECORD;
      // Two walks run side by side: i2 follows the feeds from step 1 to find where the stored
      // range ends, while i1 adds up in w the same number of feeds from the step after f.
      I64 pos = static_cast<I64>(ft->start_raster) + ft->p_feed[0];
      int i1 = static_cast<int>((f + 1) % n), i2 = 1 % n;
      I64 steps = 0;
      // Feeds of 0 or below could keep the walk from reaching the end, so the steps are limited to
      // about two cycles more than the distance needs.
      const I64 cap = (std::llabs(static_cast<I64>(ft->end_raster) - pos) / ft->cycle_length + 2) * n;
      while (pos < ft->end_raster && steps < cap) {
        w += ft->p_feed[static_cast<std::size_t>(i1)];
        pos += ft->p_feed[static_cast<std::size_t>(i2)];
        i1 = (i1 + 1) % n;
        i2 = (i2 + 1) % n;
        ++steps;
      }
      for (I64 guard = 0; pos <= ft->end_raster && guard < cap; ++guard) {
        pos += ft->p_feed[static_cast<std::size_t>(i2)];
        i2 = (i2 + 1) % n;
        ++steps;
      }
      lsi = Mod(f + 1 + steps, n);
      f += 1;
      r = 0;
    } else if (c.flags() & kFtransRange) {
      r = q;
    } else {
      r = (wc.rest - ft->start_raster + lo->start_raster) % bSum;
      // The phase f was wrapped into 0 to n - 1 above, which is what ends this loop. Each turn
      // moves the table B entry on by as many lengths as fit into that FTrans feed.
      for (int i = n - 1; i != f; i = (i + 1) % n) {
        I64 acc = 0;
        for (int guard = 0; guard < bn; ++guard) {
          const std::int32_t len = tb.length[static_cast<std::size_t>(lsi % bn)];
          if (acc + len > ft->p_feed[static_cast<std::size_t>(i)]) break;
          acc += len;
          lsi = (lsi + 1) % bn;
        }
      }
      // May equal the number of steps; SetLayerParam wraps it, so with 6 steps a phase of 5
      // becomes 6 and then 0.
      f += 1;
    }
  } else {
    const MLE_POS_TABLE& td = c.g.pos_d;
    const I64 d = lf + c.pl - nr->start_raster + fo->start_raster + c.g.start_offset;
    if (d < 0) return MLE_ERR_BAD_RANGE;
    if (td.length.empty() || Sum(td.length) < 0) return MLE_ERR_BAD_POSITIONING;
    const I64 dSum = Sum(td.length);
    // Table D may sum to 0, unlike the other tables. The divisor is then 1 and q becomes 0.
    q = d % (dSum == 0 ? 1 : dSum);
    const TableWalk wd = WalkTable(td, q);
    y = At(td.offset, wd.entry);
    f = At(td.phase, wd.entry);
    s = wd.passed;
    r = (loStart - fo->start_raster + wd.rest) % bSum;
    // The offsets from entry d cyclically while they fit; a round of zero
    // offsets could not end the walk.
    const int dn = static_cast<int>(td.length.size());
    int e = wd.entry;
    I64 round = 0;
    for (int i = 1;; ++i) {
      const I64 off = At(td.offset, e);
      if (r - tau < off) break;
      tau += off;
      round += off;
      e = (e + 1) % dn;
      if (i % dn == 0) {
        if (round == 0) break;
        round = 0;
      }
    }
    // Finds the table B entry where the walk begins. Lengths 10, 20, 30 and a rest of 25 lead to
    // entry 1. A rest equal to a length stays on that entry, while WalkTable would go on to the
    // next.
    const I64 rest = (wd.offsets + tau) % bSum;
    if (rest >= 1) {
      I64 x = rest;
      int be = 0;
      for (int guard = 0; guard < 4 * bn + 4 && x > tb.length[static_cast<std::size_t>(be)]; ++guard) {
        x -= tb.length[static_cast<std::size_t>(be)];
        be = (be + 1) % bn;
      }
      lsi = be;
    }
  }

  // Starts at the entry found above and keeps tau in reserve, so the walk stops once the distance
  // less tau is shorter than the next length.
  const TableWalk wb = WalkTable(tb, r, lsi % bn, tau);
  I64 sB = wb.passed;
  const I64 rest = r - sB;
  const I64 x = (At(tb.use_remainder, wb.entry) ? rest : 0) + At(tb.offset, wb.entry);
  const int t = At(tb.phase, wb.entry);
  if (!tb.mwsw_index.empty()) m->mwsw_index = At(tb.mwsw_index, wb.entry);
  I64 tail;
  // When FTrans runs through the end, the tail comes from table C alone and the distance w
  // replaces the table B lengths. The stored end is set to the start, and the range setting then
  // works from that.
  if (through && ft != nullptr) {
    tail = q - y - s;
    ft->end_raster = ft->start_raster;
    sB = w;
  } else {
    tail = r - tau;
  }
  const bool fixed = (c.flags() & (kFtransRange | kFixedFtrans)) == (kFtransRange | kFixedFtrans);
  SetMovingRange(c, fixed, tail, sB, x, q, s, y);
  m->page_end_position = static_cast<std::int32_t>(c.pl - tail);
  m->ftrans_position = static_cast<std::int32_t>(q);
  a->f = f;
  a->t = t;
  a->q = q;
  return SetLayerParam(c, build, static_cast<int>(f), t);
}

// ---- propagation areas
// -------------------------------------------------------------

void PropagationAreas(Ctx& c) {
  // Works in two rounds: the first resolves the area's start and end rasters, the second finds the
  // passes whose nozzles can reach them. Counts and absolute ranges must be final before this
  // runs.
  MLE_INSTANCE* m = c.m;
  const bool lowerMwsw = c.S(22) != nullptr || c.S(23) != nullptr;
  const MLE_SEQ* rec25 = nullptr;
  const MLE_SEQ* rec26 = nullptr;
  if (lowerMwsw) {
    int n25 = 0, n26 = 0;
    for (const MLE_SEQ& rec : m->seq) {
      // Picks the record whose place among its own kind equals mwsw_index, so index 2 means the
      // third. Other records of kinds 25 and 26 are passed over in the raster round below.
      if (rec.BaseKind() == 25 && n25++ == m->mwsw_index) rec25 = &rec;
      if (rec.BaseKind() == 26 && n26++ == m->mwsw_index) rec26 = &rec;
    }
  }
  const std::int32_t upper = m->count[MLE_UPPER];
  const std::int32_t normalEnd = upper + m->count[MLE_NORMAL];
  const std::int32_t total = m->TotalPasses();
  const I64 h = static_cast<I64>(c.pitch) * m->virtual_nozzle_num;
  for (MLE_SEQ& rec : m->seq) {
    if (!rec.has_prop_area) continue;
    const int b = rec.BaseKind();
    if ((b == 25 || b == 26) && &rec != rec25 && &rec != rec26) continue;
    for (int end = 0; end < 2; ++end) {
      const int type = end ? rec.prop_area.end_type : rec.prop_area.start_type;
      // Type 255 leaves that end of the area as it is.
      if (type == 255) continue;
      MLE_PROP_CALL call;
      call.rec25 = rec25;
      call.rec26 = rec26;
      call.stored = static_cast<std::int32_t>(end ? rec.prop_area.end_value : rec.prop_area.start_value);
      call.o = static_cast<std::int32_t>(c.o);
      // Packs kind and end into one number: for kind 22 the start is 44 and the end 45.
      call.kindEnd = b * 2 + end;
      int method = 0;
      std::int32_t value = 0;
      if (!PropAreaCalcType(m, type, call, &method, &value)) continue;
      std::int32_t raster = 0;
      if (PropAreaMethod(m, method, value, call, &raster)) (end ? rec.pa_end_raster : rec.pa_start_raster) = raster;
    }
  }
  for (MLE_SEQ& rec : m->seq) {
    if (!rec.has_prop_area) continue;
    const int b = rec.BaseKind();
    const int n = rec.Steps();
    rec.pa_first_raster = rec.start_raster;
    rec.pa_first_step = rec.step_phase >= 0 && rec.step_phase < n ? rec.step_phase : 0;
    if (b == 0 || b == 20 || b == 21) {
      rec.pa_first_index = 0;
      rec.pa_end_index = upper;
    } else if (b == 1 || b == 3 || b == 4) {
      rec.pa_first_index = upper;
      rec.pa_end_index = normalEnd;
    } else if (b == 2 || (b >= 22 && b <= 26)) {
      rec.pa_first_index = normalEnd;
      rec.pa_end_index = total;
    }
    // An empty area keeps the plain pass range of its phase.
    if (rec.pa_end_raster <= rec.pa_start_raster) continue;
    if (rec.pa_first_index >= 1) {
      if (rec.start_raster + h >= rec.pa_start_raster && rec.cycle_length > 0) {
        // Jumps back by whole cycles, then by single steps while the head still reaches the area.
        // With height 800, first raster 5000, area start 5300, cycle 200 and 4 steps, q is 2: 8
        // passes back at 4600. Feeds of 50 then take 3 more steps to 4450, so index 20 becomes 9.
        const I64 q = (rec.start_raster + h - rec.pa_start_raster) / rec.cycle_length;
        // The jump is skipped if it would go above pass 0; the single steps below then stop at
        // index 0 themselves.
        if (rec.pa_first_index - q * n >= 0) {
          rec.pa_first_index -= static_cast<std::int32_t>(q * n);
          rec.pa_first_raster -= static_cast<std::int32_t>(q * rec.cycle_length);
        }
      }
      while (rec.pa_first_index > 0 && static_cast<I64>(rec.pa_first_raster) + h >= rec.pa_start_raster) {
        // The feed of a step leads from its pass to the next one, so going back first lowers the
        // step and then takes off that step's feed.
        rec.pa_first_step = (rec.pa_first_step + n - 1) % n;
        rec.pa_first_raster -= rec.p_feed[static_cast<std::size_t>(rec.pa_first_step)];
        --rec.pa_first_index;
      }
    }
    if (rec.pa_end_index < total) {
      I64 k = rec.pa_end_index - rec.pa_first_index;
      // Extends the end while the next pass still begins at or above the area's last raster,
      // without going beyond the total pass count. The end index is exclusive.
      if (k >= 0 && PassRasterFrom(rec, rec.pa_first_raster, rec.pa_first_step, k) <= rec.pa_end_raster) {
        while (rec.pa_first_index + k < total &&
               PassRasterFrom(rec, rec.pa_first_raster, rec.pa_first_step, k) <= rec.pa_end_raster)
          ++k;
        rec.pa_end_index = static_cast<std::int32_t>(std::min<I64>(rec.pa_first_index + k, total));
      }
    }
  }
}

// ---- tables
// ------------------------------------------------------------------------

// First n from `a` below `b` for which the search finds a layer entry.
int FirstFound(MLE_INSTANCE* m, const MLE_SEQ& layer, int passOffset, I64 pos, int a, int b, int pitch, int group,
               I64 rasterOffset, int* entry, int* pass) {
  // The search is repeated from one nozzle further down until it returns an entry. The entry
  // output is written only on success, and -1 means that no nozzle of the range matched.
  for (int n = a; n < b; ++n) {
    const int e = SearchNozzle(m, layer, passOffset, pos + static_cast<I64>(n) * pitch,
                               pos + static_cast<I64>(b) * pitch, group, rasterOffset, pass);
    if (e >= 0) {
      *entry = e;
      return n;
    }
  }
  return -1;
}

void FtransGroups(Ctx& c, int fold) {
  MLE_INSTANCE* m = c.m;
  const MLE_SEQ* nr = c.S(1);
  if (nr == nullptr) return;
  auto& tab = m->ftrans_table;
  // The block rules take precedence. Otherwise the groups continue the normal sequence, FTrans
  // entry t having the group that normal pass count + t would have.
  if (c.lowNegative() || (c.flags() & kGroupsInterleaved)) {
    FillGroupBlocks(m, fold, c.lowNegative(), tab);
  } else if (c.flags() & kGroupsFromNormal) {
    for (std::size_t t = 0; t < tab.size(); ++t)
      tab[t].group = static_cast<std::uint8_t>(PassGroup(*nr, m->count[MLE_NORMAL] + static_cast<I64>(t)));
  }
}

// For each FTrans pass finds the first usable nozzle and the number of trimmed nozzles at the
// range end, then lets later passes take over trimmed rasters. Groups are set before the loop,
// because the nozzle search uses them as its key.
std::int32_t BuildFtransTable(Ctx& c, const MLE_SEQ& lo, const MLE_SEQ& ft) {
  MLE_INSTANCE* m = c.m;
  const int fold = c.r.fold_cycle;
  const int normalCount = m->count[MLE_NORMAL];
  if (!m->ftrans_table.Allocate(m->zrf, static_cast<std::size_t>(m->count[MLE_FTRANS]))) return MLE_ERR_MEM_TABLE;
  MakeDummyHeadTable(m, normalCount);
  FtransGroups(c, fold);
  const MLE_SEQ* nr = c.S(1);
  const MLE_SEQ* k4 = c.S(4);
  const MLE_SEQ* k12 = c.S(12);
  const MLE_SEQ& layer = m->seq[static_cast<std::size_t>(m->layer_records[0])];
  const int p = c.pitch;
  const int nn = nr ? nr->Steps() : 0;
  I64 prevTrim = 0;
  for (std::size_t t = 0; t < m->ftrans_table.size(); ++t) {
    MLE_FTRANS_ENTRY& e = m->ftrans_table[t];
    const I64 raster = PassRaster(ft, ft.start_raster, static_cast<I64>(t));
    const MLE_NOZZLE_RANGE& rg = StepRange(ft, static_cast<I64>(t));
    int entry = -1, j = 0;
    int first = FirstFound(m, layer, normalCount, raster, rg.first, rg.end, p, e.group, 0, &entry, &j);
    // With no match the range is made empty by moving its first nozzle to the end, and the pass
    // keeps the group it was given.
    if (first < 0) {
      first = rg.end;
      j = 0;
    } else {
      e.group = m->layer_table[static_cast<std::size_t>(entry)].group;
      e.sub_group = m->layer_table[static_cast<std::size_t>(entry)].sub_group;
    }
    I64 d = 0;
    if (c.flags() & kFtransCalc) {
      if (nr != nullptr && nn > 0) {
        const I64 f1 = nr->p_feed[static_cast<std::size_t>(Mod(j + normalCount - 1, nn))];
        if (t == 0) {
          const int step = Mod(j + normalCount, nn);
          const I64 cn = k4 ? k4->p_nozzle_range[static_cast<std::size_t>(step % k4->Steps())].first
                            : nr->p_nozzle_range[static_cast<std::size_t>(step)].end;
          const I64 e0 = PassRaster(*nr, nr->start_raster, normalCount - 1) - ft.start_raster;
          // The division rounds the distance up to whole nozzles. With range end 400, cn = 300,
          // pitch 4 and e0 + f1 = 30, the trim is 100 - (30 + 3) / 4 = 92.
          d = (rg.end - cn) - (e0 + p - 1 + f1) / p;
        } else if (!(c.flags() & kFtransThroughEnd) && static_cast<I64>(t) >= fold - 1) {
          // From pass fold - 1 on the trim stays constant, unless FTrans runs through the end.
          d = prevTrim;
        } else {
          const I64 fPrev = ft.p_feed[static_cast<std::size_t>(PassStep(ft, static_cast<I64>(t) - 1))];
          // The trim shrinks by the difference of the two feeds, rounded up to nozzles. At pitch 4
          // with feeds 10 and 30 the step is (3 - 10 + 30) / 4 = 5, so a trim of 12 becomes 7.
          d = prevTrim - (p - 1 - fPrev + f1) / p;
        }
      }
    } else if (k12 != nullptr) {
      const MLE_NOZZLE_RANGE& r12 = k12->p_nozzle_range[t % static_cast<std::size_t>(k12->Steps())];
      d = std::max(0, r12.end - r12.first);
    }
    // The clamped value is also what the next pass continues from, so a negative trim does not
    // carry over.
    d = std::max<I64>(d, 0);
    prevTrim = d;
    // The value 65535 stands for no index; a real one is set only when nozzles are trimmed and the
    // kind-12 record has a list.
    e.pol_index = 65535;
    if (k12 != nullptr && !k12->p_pol_index.empty() && d >= 1) {
      const std::size_t idx =
          (c.flags() & kFtransCalc) ? static_cast<std::size_t>(PassStep(ft, static_cast<I64>(t))) : t;
      e.pol_index = k12->p_pol_index[idx % k12->p_pol_index.size()];
    }
    e.raster = static_cast<std::int32_t>(raster);
    e.first = static_cast<std::int16_t>(first);
    // The trimmed nozzles are those from here up to the range end, so the end less this value
    // gives the trim count back.
    e.trim1 = e.trim2 = static_cast<std::int16_t>(rg.end - d);
    e.end = static_cast<std::int16_t>(rg.end);
  }
  auto& tab = m->ftrans_table;
  for (std::size_t i = 0; i < tab.size(); ++i)
    for (std::size_t k = i + 1; k < tab.size(); ++k) {
      if (tab[k].group != tab[i].group) continue;
      const I64 diff = static_cast<I64>(tab[k].raster) - tab[i].raster;
      if (p <= 0 || diff % p != 0) continue;
      const I64 q = diff / p;
      if (q <= tab[i].end) {
        // The nozzle of the later pass that lies on the raster where the earlier one starts
        // trimming. With trim2 at 300 and the passes 120 nozzles apart it is nozzle 180, so a
        // first nozzle of 200 is lowered to 180. The first later pass of the same group and raster
        // phase is the only partner used.
        const I64 v = std::max<I64>(tab[i].trim2 - q, 0);
        if (v < tab[k].first) tab[k].first = static_cast<std::int16_t>(v);
      }
      break;
    }
  MakeFooterTable(m, lo, &ft, normalCount, c.o, fold);
  return 0;
}

// Adjusts the lower table where late normal passes reach into the lower area. A fourth pass counts
// as a partner if it has the same group, another sub-group and the same raster phase.
void WidenAfterFourth(Ctx& c) {
  MLE_INSTANCE* m = c.m;
  const MLE_SEQ* nr = c.S(1);
  if (nr == nullptr) return;
  // Missing records fall back to a related one, in the end to the normal record, so these pointers
  // are usable without further tests.
  const MLE_SEQ* t6 = c.S(6) ? c.S(6) : nr;
  const MLE_SEQ* t7 = c.S(7) ? c.S(7) : t6;
  const MLE_SEQ* t4 = c.S(4) ? c.S(4) : nr;
  const MLE_SEQ* t3 = c.S(3) ? c.S(3) : nr;
  const MLE_SEQ* tx = c.S(2) ? c.S(2) : nr;
  const I64 p = c.pitch;
  const I64 n = m->count[MLE_NORMAL];
  auto raster = [&](I64 k) { return PassRaster(*nr, nr->start_raster, k); };
  // Moves back to the earliest pass in the unbroken run at the end of the normal phase whose last
  // nozzle reaches the lower start. If k stays at n there is no overlap and nothing to widen.
  I64 k = n;
  while (k > 1 && (StepRange(*t4, k - 1).end - 1) * p + raster(k - 1) >= tx->start_raster) --k;
  if (k == n) return;
  const I64 n6 = std::max<I64>(CountPasses(*t6, t6->start_raster, t6->end_raster), 0);
  const I64 nNormal = std::max<I64>(CountPasses(*nr, nr->start_raster, nr->end_raster), 0);
  for (I64 q = k; q < nNormal; ++q) {
    const I64 rq = raster(q);
    const int g = PassGroup(*nr, q), sg = PassSubGroup(*nr, q);
    bool found = false;
    for (I64 u = 0; u < n6 && !found; ++u)
      found = PassGroup(*t6, u) == g && PassSubGroup(*t6, u) != sg &&
              Mod(PassRaster(*t6, t6->start_raster, u) - rq, p) == 0;
    if (!found) UpdateNozzle(m, *tx, rq + StepRange(*t3, q).first * p, g, sg);
  }
  if (m->count[MLE_FOURTH] < c.r.fold_cycle) {
    for (I64 u = 0; u < n6; ++u) {
      const I64 r6 = PassRaster(*t6, t6->start_raster, u);
      const int g = PassGroup(*t6, u), sg = PassSubGroup(*t6, u);
      // Begins with the fourth pass's own first raster and moves down to the end of its first
      // matching normal pass when that lies lower.
      I64 x = r6 + StepRange(*t7, u).first * p;
      for (I64 q = k; q < nNormal; ++q)
        if (PassGroup(*nr, q) == g && PassSubGroup(*nr, q) != sg && Mod(raster(q) - r6, p) == 0) {
          x = std::max(x, raster(q) + StepRange(*t4, q).end * p);
          break;
        }
      UpdateNozzle(m, *tx, x, g, sg);
    }
  }
}

// Fills the lower table by one of four routes, chosen by whether FTrans, fourth passes or the nhc
// split are present. It needs the counts and layer records from the anchoring.
std::int32_t BuildTables(Ctx& c, I64 tailOffset) {
  MLE_INSTANCE* m = c.m;
  const MLE_SEQ* lo = c.S(2);
  const MLE_SEQ* ft = c.S(10);
  const MLE_SEQ* fo = c.S(6);
  const MLE_SEQ* nr = c.S(1);
  if (m->layer_pass_num <= 0 || m->layer_records.empty() || lo == nullptr) return MLE_ERR_BAD_RECORD;
  if (!m->lower_table.Allocate(m->zrf, static_cast<std::size_t>(m->count[MLE_LOWER])) ||
      !m->layer_table.Allocate(m->zrf, static_cast<std::size_t>(m->layer_pass_num) * m->layer_records.size()))
    return MLE_ERR_MEM_TABLE;
  const int fold = c.r.fold_cycle;
  const int p = c.pitch;
  if (ft == nullptr && fo == nullptr && m->has_nhc) {
    MakeDummyHeadTable(m, static_cast<int>(tailOffset));
    for (int g = 1; p > 0 && g <= fold / p; ++g) {
      I64 seen = 0;
      // In each group the first pitch * (count - 1) layer entries stay usable and the later ones
      // are emptied by setting first to end. With pitch 2 and count 3 the first 4 remain.
      const I64 from = static_cast<I64>(p) * (m->nhc.count - 1);
      for (MLE_NOZZLE_ENTRY& e : m->layer_table)
        if (e.group == g && seen++ >= from) e.first = e.end;
    }
    if (nr != nullptr && (c.flags() & kGroupsFromNormal))
      for (std::size_t j = 0; j < m->lower_table.size(); ++j)
        m->lower_table[j].group = static_cast<std::uint8_t>(PassGroup(*nr, m->count[MLE_NORMAL] + static_cast<I64>(j)));
    const MLE_SEQ& layer = m->seq[static_cast<std::size_t>(m->layer_records[0])];
    for (std::size_t j = 0; j < m->lower_table.size(); ++j) {
      const I64 pos = PassRaster(*lo, lo->start_raster + c.o, static_cast<I64>(j));
      // The table is allocated by pass count, but filling stops once a pass would begin below the
      // lower range.
      if (pos > lo->end_raster) break;
      const MLE_NOZZLE_RANGE& rg = StepRange(*lo, static_cast<I64>(j));
      MLE_NOZZLE_ENTRY& le = m->lower_table[j];
      int entry = -1, pass = 0;
      const int n =
          FirstFound(m, layer, static_cast<int>(tailOffset), pos, rg.first, rg.end, p, le.group, c.o, &entry, &pass);
      if (n < 0) continue;
      le.first = static_cast<std::int16_t>(n);
      le.end = static_cast<std::int16_t>(rg.end);
      le.group = m->layer_table[static_cast<std::size_t>(entry)].group;
      le.sub_group = m->layer_table[static_cast<std::size_t>(entry)].sub_group;
    }
  } else if (ft == nullptr && fo == nullptr) {
    MakeFooterTable(m, *lo, nullptr, static_cast<int>(tailOffset), c.o, fold);
  } else if (ft == nullptr) {
    MakeFooterTable(m, *lo, nullptr, m->count[MLE_FOURTH], c.o, fold);
    WidenAfterFourth(c);
  } else {
    const std::int32_t rc = BuildFtransTable(c, *lo, *ft);
    if (rc != 0) return rc;
  }
  // Layer data serves only while the tables are built, so it is given back here. On an error
  // return it is still held.
  m->layer_table.Release();
  m->layer_records.Release();
  return 0;
}

// Raster of the smallest-value ink's first nozzle in pass k, including its stack number and column
// offset. A partner record supplies the nozzle range, while the position still follows the record
// itself.
I64 TopRaster(const Ctx& c, const MLE_SEQ& rec, const MLE_SEQ* partner, I64 start, I64 k) {
  const MLE_SEQ& s = partner ? *partner : rec;
  return (StepRange(s, k).first + c.inkStack) * c.pitch + PassRaster(rec, start, k) + c.inkOffset;
}

void NhcRecord(Ctx& c) {
  MLE_INSTANCE* m = c.m;
  const MLE_SEQ* rec = nullptr;
  int c3 = 0;
  for (const MLE_SEQ& s : m->seq)
    if (s.BaseKind() == 3) {
      rec = &s;
      ++c3;
    }
  if (rec == nullptr) rec = &m->seq.front();
  c3 = std::max(c3, 1);
  const int n = rec->Steps();
  // Divides the feed cycle among the kind-3 records, with at least one pass, and the loop then
  // measures how far the paper moves in that share.
  const int passes = std::max(1, c.r.fold_cycle / c3);
  I64 w = 0;
  for (int k = 0; k < passes; ++k) w += rec->p_feed[static_cast<std::size_t>(k % n)];
  const I64 a = rec->p_nozzle_range[0].first, b = rec->p_nozzle_range[0].end;
  // Nozzles left over when the advance is taken from the range height. Range 0 to 400, pitch 2 and
  // advance 600 give 100, so the split is 100 and 300 with state 2. An advance of 900 gives -50,
  // so 350 and 50 with state 3. The parts add up to the range.
  const I64 x = ((b - a) * c.pitch - w) / c.pitch;
  m->has_nhc = true;
  m->nhc.count = c.r.nhc_count;
  if (x < 1) {
    m->nhc.split[0] = static_cast<std::int32_t>(b - a + x);
    m->nhc.split[1] = static_cast<std::int32_t>(-x);
    m->nhc.state = 3;
  } else {
    m->nhc.split[0] = static_cast<std::int32_t>(x);
    m->nhc.split[1] = static_cast<std::int32_t>(b - a - x);
    m->nhc.state = 2;
  }
}

std::int32_t NhcFlags(Ctx& c) {
  MLE_INSTANCE* m = c.m;
  const MLE_SEQ* lo = c.S(2);
  const auto& tab = m->lower_table;
  std::array<I64, 256> perGroup{};
  for (const MLE_NOZZLE_ENTRY& e : tab)
    if (e.group > 0) ++perGroup[e.group - 1];
  // Groups are counted from 1 up to the first unused number: with groups 1, 2 and 4 the count is
  // 2, and passes of group 4 get no flag.
  int groups = 0;
  while (groups < 256 && perGroup[static_cast<std::size_t>(groups)] > 0) ++groups;
  ZrfBlock<int> counter;
  if (!counter.Allocate(m->zrf, static_cast<std::size_t>(groups) * static_cast<std::size_t>(std::max(c.pitch, 0))) ||
      !m->nhc.flags.Allocate(m->zrf, tab.size()))
    return MLE_ERR_MEM_TABLE;
  const int cnt = std::max<int>(m->nhc.count, 1);
  I64 acc = 0;
  for (std::size_t j = 0; j < tab.size(); ++j) {
    const int g = tab[j].group;
    if (g >= 1 && g <= groups) {
      // One counter for each pair of group and raster phase, so passes that print on different
      // raster phases are counted separately.
      int& v = counter[static_cast<std::size_t>(g - 1) * static_cast<std::size_t>(c.pitch) +
                       static_cast<std::size_t>(Mod(acc, c.pitch))];
      v = (v + 1) % cnt;
      // With a count of 3 and a counter starting at 0 the values run 1, 2, 0, 1, so the first,
      // third and fourth pass of the pair are flagged and the second is not.
      if (v < m->nhc.count - 1) m->nhc.flags[j] = 1;
    }
    // Added after the pass is handled, so acc is the distance of the current pass from the first
    // one.
    if (lo != nullptr) acc += lo->p_feed[static_cast<std::size_t>(PassStep(*lo, static_cast<I64>(j)))];
  }
  return 0;
}

// Used when no lower passes remain: cuts the last phase, fourth if it has passes and normal
// otherwise, to the passes whose top raster lies above the page end.
std::int32_t TrimLastPhase(Ctx& c) {
  MLE_INSTANCE* m = c.m;
  const bool fourthPasses = m->count[MLE_FOURTH] > 0;
  const MlePhase ph = fourthPasses ? MLE_FOURTH : MLE_NORMAL;
  MLE_SEQ* rec = fourthPasses ? c.S(6) : c.S(1);
  if (rec == nullptr) return fourthPasses ? MLE_ERR_BAD_RECORD : 0;
  const MLE_SEQ* partner = c.S(fourthPasses ? 7 : 3);
  I64 cnt = m->count[ph];
  if (c.lowNegative()) {
    if (rec->cycle_length <= 0 || rec->Steps() == 0) return MLE_ERR_BAD_RECORD;
    cnt = std::max<I64>(CountPasses(*rec, rec->start_raster + c.o, rec->end_raster), 0);
  }
  I64 k = cnt;
  // Passes a whole number of both records' step cycles apart stand a fixed
  // distance apart: the last pass above the page end is found per residue,
  // not by walking down from the sequence's end (which a model may put two
  // thousand million passes below the page) pass by pass.
  const I64 n = rec->Steps();
  const I64 np = partner != nullptr ? partner->Steps() : n;
  // After this many passes both step cycles stand at the same point again: 4 and 6 steps give 12
  // passes. The drop is the distance they cover, here 3 cycles of the record.
  const I64 period = n > 0 && np > 0 ? std::lcm(n, np) : 0;
  const I64 drop = n > 0 ? period / n * rec->cycle_length : 0;
  if (period > 0 && period <= 4096 && drop > 0 && k >= period) {
    I64 last = -1;
    for (I64 i = 0; i < period; ++i) {
      const I64 k0 = k - i;
      const I64 v = TopRaster(c, *rec, partner, rec->start_raster, k0);
      // Goes back by as many whole periods as bring the raster under the page end. With page end
      // 7000, v = 7100 and drop 60 it takes 100 / 60 + 1 = 2 periods, ending at 6980.
      const I64 k1 = v < c.pl ? k0 : k0 - ((v - c.pl) / drop + 1) * period;
      last = std::max(last, k1);
    }
    k = std::max<I64>(last, -1);
  } else {
    while (k >= 0 && TopRaster(c, *rec, partner, rec->start_raster, k) >= c.pl) --k;
  }
  // The value k is the index of the last pass kept, so -1 leaves no passes. The search begins at
  // index cnt, so the phase can also gain one pass if that one still starts on the page.
  m->count[ph] = static_cast<std::int32_t>(k + 1);
  return 0;
}

}  // namespace

// ---- feed-cycle walk
// -----------------------------------------------------------------

std::int64_t PassRasterFrom(const MLE_SEQ& s, std::int64_t start, int phase, std::int64_t k) {
  const int n = s.Steps();
  if (n == 0 || k <= 0) return start;
  const int p = phase >= 0 && phase < n ? phase : 0;
  // A whole cycle covers the same distance from any starting step, so cycles are multiplied and
  // only the remainder is walked. Feeds 10, 20, 30 from phase 1 with k = 4 give 60 + 20 = 80.
  I64 pos = start + (k / n) * s.cycle_length;
  for (I64 i = 0; i < k % n; ++i) pos += s.p_feed[static_cast<std::size_t>((p + i) % n)];
  return pos;
}
std::int64_t PassRaster(const MLE_SEQ& s, std::int64_t start, std::int64_t k) {
  return PassRasterFrom(s, start, s.step_phase, k);
}
// A phase outside the table counts as 0, the same rule that PassRasterFrom uses, so raster and
// step of a pass stay in line.
int PassStep(const MLE_SEQ& s, std::int64_t k) {
  const int n = s.Steps();
  const int p = s.step_phase >= 0 && s.step_phase < n ? s.step_phase : 0;
  return Mod(p + k, n);
}
// A record without groups gives 0 for each pass.
int PassGroup(const MLE_SEQ& s, std::int64_t k) {
  return s.p_group_no.empty()
             ? 0
             : s.p_group_no[static_cast<std::size_t>(Mod(s.group_phase + k, static_cast<I64>(s.p_group_no.size())))];
}
int PassSubGroup(const MLE_SEQ& s, std::int64_t k) {
  return s.p_sub_group_no.empty() ? 0
                                  : s.p_sub_group_no[static_cast<std::size_t>(
                                        Mod(s.sub_group_phase + k, static_cast<I64>(s.p_sub_group_no.size())))];
}

// Returns the delta entry after the first normal feed that carries the sum beyond the distance.
// With feeds 10, 20, 30 and a distance of 25 the sums are 10 and 30, so the result is entry 2. At
// most two rounds of the feed table are walked.
int CalcDeltaArrStPosAdjustFoot(const MLE_INSTANCE* m, std::int64_t distance) {
  const int dn = static_cast<int>(m->delta.size());
  if (dn == 0) return 0;
  const MLE_SEQ* nr = m->Slot(1);
  const int n = nr ? nr->Steps() : 0;
  if (n == 0) return 1 % dn;
  I64 sum = 0;
  int i = 0;
  for (int walked = 0; walked < 2 * n; ++walked) {
    i = walked % n;
    sum += nr->p_feed[static_cast<std::size_t>(i)];
    if (sum > distance) break;
  }
  return (i + 1) % dn;
}

// Checks the records, anchors the ranges and counts the passes. Without build it stops after the
// propagation areas; with build it also allocates the head table blocks, fills the page-end tables
// and trims the counts to the page. A return of 0 means success.
std::int32_t CreateSchedule(MLE_INSTANCE* m, bool build) {
  MLE_LOGIC& g = m->logic;
  // Results of an earlier run are cleared before the first check, so a failing call does not leave
  // old counts behind.
  m->count = {};
  m->layer_pass_num = 0;
  m->virtual_nozzle_num = 0;
  m->span = 0;
  m->not_print_end = m->page_length;
  m->pol_distance = 1;
  m->slot.fill(-1);
  m->slot201 = -1;
  m->layer_records.Release();
  if (!m->has_logic) return MLE_ERR_NO_LOGIC;
  // The span and every cycle below index or divide by these counts.
  if (g.p_span.empty() || g.nozzle_pitch == 0) return MLE_ERR_BAD_RECORD;

  int layers = 0;
  for (std::size_t i = 0; i < m->seq.size(); ++i) {
    MLE_SEQ& s = m->seq[i];
    const std::size_t n = s.p_feed.size();
    // Later code indexes these lists by feed step and takes remainders by their sizes, so the
    // lists must be non-empty and, where they run per step, as long as the feed table.
    if (n == 0 || s.p_nozzle_range.size() != n || s.p_group_no.empty() || s.p_sub_group_no.empty() ||
        (s.has_pol_index != 0 && s.p_pol_index.size() != n))
      return MLE_ERR_BAD_RECORD;
    if (!Fits32(Sum(s.p_feed))) return MLE_ERR_BAD_RECORD;
    s.cycle_length = static_cast<std::int32_t>(Sum(s.p_feed));
    for (const MLE_NOZZLE_RANGE& rg : s.p_nozzle_range)
      m->virtual_nozzle_num = std::max<std::int32_t>(m->virtual_nozzle_num, rg.end);
    m->span = g.p_span.back() + m->virtual_nozzle_num;
    const int k = s.kind;
    if (k == kMleLayerHeadFactor + 1) m->slot201 = static_cast<int>(i);  // the second head's normal record
    // When a kind occurs more than once the last record takes the slot.
    if ((k >= 0 && k <= 4) || k == 6 || k == 7 || k == 9 || k == 10 || k == 12 || HighKind(k, 20, 23))
      m->slot[static_cast<std::size_t>(k)] = static_cast<int>(i);
    if (s.BaseKind() == 5) ++layers;
  }

  if (build) {
    // The blocks come from the platform table, so that a host refusing one
    // fails the build with the table code.
    const auto v = static_cast<std::size_t>(m->virtual_nozzle_num);
    const ZRF_COMMON* z = m->zrf;
    MLE_HEAD_TABLE& t = m->head_table;
    // The older generation's head table has no array of range widths.
    if (!m->layer_records.Allocate(z, static_cast<std::size_t>(layers)) || !t.index.Allocate(z, v) ||
        (!kMwQ3 && !t.run.Allocate(z, v)) || !t.head.Allocate(z, v) || !t.pol_index.Allocate(z, v) ||
        !t.state.Allocate(z, v))
      return MLE_ERR_MEM_TABLE;
    t.pol_index.Fill(65535);
    if (LHT_GetEnable(m->lht.get())) {
      if (!t.state2.Allocate(z, v)) return MLE_ERR_MEM_TABLE;
      const std::int32_t rc = LHT_CreateLayerArrayOfVirtualNozzleArray(m->virtual_nozzle_num, m->lht.get());
      if (rc != 0) return rc;
    }
  }

  Ctx c{m, *m->rsc, g, m->page_length, g.nozzle_pitch, 0};
  if (!m->column_offset.empty()) {
    // A positive smallest offset counts as 0, so the helpers can rely on this value not moving a
    // start downwards.
    c.o = std::min<I64>(m->column_offset[static_cast<std::size_t>(m->column_min)], 0);
    if (!m->ink_column.empty()) {
      const auto k = static_cast<std::size_t>(m->ink_min_value);
      c.inkOffset = m->column_offset[static_cast<std::size_t>(m->ink_column[k])];
      c.inkStack = m->ink_stack_no[k];
    }
  }

  Anchor an;
  // The delta flag selects the way of anchoring. Either one yields the absolute ranges and pass
  // counts on which the steps below depend.
  std::int32_t rc = (g.logic_flags & kDeltaArray) ? AnchorWithDelta(c, build, &an) : AnchorPlain(c, build, &an);
  if (rc != 0) return rc;
  if (g.logic_flags & kPropArea) PropagationAreas(c);
  if (!build) return 0;

  if (m->rsc->nhc_on) NhcRecord(c);

  if ((g.logic_flags & kPropArea) && m->count[MLE_LOWER] != 0) {
    // With a kind-22 record the lower passes are counted along that record up to the page end, and
    // the build ends here without lower tables.
    if (const MLE_SEQ* r = c.S(22)) {
      I64 pos = c.inkOffset + r->start_raster;
      I64 cnt = 0;
      if (pos < c.pl && r->cycle_length > 0) {
        for (I64 k = 0;; ++k) {
          const I64 at = PassRaster(*r, pos, k);
          // Counting ends at the first pass that starts, or whose first nozzle lies, at or below
          // the page end.
          if (at >= c.pl || StepRange(*r, k).first * c.pitch + at >= c.pl) break;
          ++cnt;
        }
      }
      m->count[MLE_LOWER] = static_cast<std::int32_t>(cnt);
      return 0;
    }
  }
  if ((g.logic_flags & kFolded) && m->count[MLE_LOWER] != 0) {
    const MLE_SEQ* nr = c.S(1);
    if (nr == nullptr || nr->cycle_length <= 0) return MLE_ERR_BAD_RECORD;
    const MLE_SEQ* k3 = c.S(3);
    I64 counted = 0;
    // Continues the normal sequence beyond its counted passes until the top raster leaves the
    // page. FTrans passes lie in that stretch and are taken off below, so 9 further passes and 4
    // FTrans passes leave 5 lower ones.
    for (I64 k = m->count[MLE_NORMAL];; ++k, ++counted)
      if (TopRaster(c, *nr, k3, nr->start_raster, k) >= c.pl) break;
    m->count[MLE_LOWER] = static_cast<std::int32_t>(std::max<I64>(0, counted - m->count[MLE_FTRANS]));
    return 0;
  }

  const MLE_SEQ* lo = c.S(2);
  if (m->count[MLE_LOWER] > 0) {
    // With the delta array the table B phase is passed on as the pass offset for the tables;
    // without it the offset is 0.
    rc = BuildTables(c, (g.logic_flags & kDeltaArray) ? an.t : 0);
    if (rc != 0) return rc;
    I64 last = -1;
    for (std::size_t j = 0; j < m->lower_table.size(); ++j) {
      const MLE_NOZZLE_ENTRY& e = m->lower_table[j];
      const I64 pos = PassRaster(*lo, lo->start_raster + c.inkOffset, static_cast<I64>(j));
      // Remembers the last lower pass that has nozzles and still starts on the page. Empty passes
      // before it stay in the count, later ones are cut off.
      if (e.first < e.end && (e.first + c.inkStack) * c.pitch + pos < c.pl) last = static_cast<I64>(j);
    }
    m->count[MLE_LOWER] = static_cast<std::int32_t>(last + 1);
    if (m->has_nhc && (rc = NhcFlags(c)) != 0) return rc;
  }
  // Also reached when the trimming above removed the whole lower phase, in which case the phase
  // before it must be cut at the page end instead.
  if (m->count[MLE_LOWER] == 0) return TrimLastPhase(c);
  return 0;
}
