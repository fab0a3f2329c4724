// The pass schedule of a page: cycle sums, absolute raster ranges anchored to
// the page end through the positioning tables, and the phase counts.
#include <algorithm>
#include <map>
#include <new>
#include <numeric>

#include "microweave/logic/LogicEngine.h"

namespace {

// Carries a result code out of nested helpers. MLE_SetLayerParam and MLE_CreateSchedule catch it
// and return the code, so it does not cross either function's boundary.
struct Fail {
  std::int32_t code;
};
[[noreturn]] void Throw(std::int32_t code) { throw Fail{code}; }

int Steps(const MLE_PASS_SEQ& s) { return static_cast<int>(s.p_feed.size()); }
// A phase outside the feed table falls back to step 0, so callers may store an unreduced phase
// without causing an out-of-range read.
int FirstStep(const MLE_PASS_SEQ& s) { return s.step_phase >= 0 && s.step_phase < Steps(s) ? s.step_phase : 0; }

std::int64_t Sum(const std::vector<std::int32_t>& v) {
  return std::accumulate(v.begin(), v.end(), std::int64_t{0});
}

// A positioning table must have entries, no negative length and a positive
// length sum.
std::int64_t CheckedSum(const std::vector<std::int32_t>& lengths) {
  if (lengths.empty()) Throw(MLE_ERR_POSITIONING);
  for (std::int32_t l : lengths)
    if (l < 0) Throw(MLE_ERR_POSITIONING);
  const std::int64_t s = Sum(lengths);
  if (s < 1) Throw(MLE_ERR_POSITIONING);
  return s;
}

// The entry where the walk stopped, what is left inside it, and the total length of the entries
// passed; rest + passed equals the starting distance.
struct WalkResult {
  int entry;
  std::int64_t rest;
  std::int64_t passed;
};

// From `entry`, while the rest is not below the entry's length, subtract it
// and go on (wrapping); the lengths sum to at least 1, so this ends.
WalkResult Walk(const std::vector<std::int32_t>& lengths, int entry, std::int64_t x) {
  WalkResult w{entry, x, 0};
  const int n = static_cast<int>(lengths.size());
  // A rest equal to the length moves on, so zero-length entries are skipped. With lengths {3, 5},
  // entry 0 and x = 10, it passes 3 and 5 and stops at entry 0 with rest 2 and passed 8. A
  // negative x stops at once.
  while (w.rest >= lengths[static_cast<std::size_t>(w.entry)]) {
    w.rest -= lengths[static_cast<std::size_t>(w.entry)];
    w.passed += lengths[static_cast<std::size_t>(w.entry)];
    w.entry = (w.entry + 1) % n;
  }
  return w;
}

template <class T>
T At(const std::vector<T>& v, int i) {
  // Out-of-range reads give a zero value, so a table column may be shorter than its length column
  // or empty.
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : T{};
}

// Passes of a record from `from` while the position stays at or below `end`:
// whole cycles first, then single steps.
std::int64_t CountPasses(const MLE_PASS_SEQ& s, std::int64_t from, std::int64_t end) {
  // With feeds {2, 3}, phase 0, from 0 and end 12, two cycles give 4 passes and position 10; the
  // single steps add those at 10 and 12, so the result is 6. An end below `from` gives 0.
  const int n = Steps(s);
  if (n == 0 || s.cycle_length <= 0) Throw(MLE_ERR_RECORD);
  std::int64_t pos = from, count = 0;
  if (end - pos >= s.cycle_length) {
    const std::int64_t cycles = (end - pos) / s.cycle_length;
    pos += cycles * s.cycle_length;
    count += cycles * n;
  }
  const int p = FirstStep(s);
  // The cap on i ends the loop even if the feeds do not add up to cycle_length.
  for (int i = 0; pos <= end && i <= n; ++i) {
    ++count;
    pos += s.p_feed[static_cast<std::size_t>((p + i) % n)];
  }
  return count;
}

// Builds the schedule by rewriting the records in place: feeds, rasters, phases and cycle lengths.
// It expects rasters still in relative form, where a negative value counts from the page end;
// MLE_SetMovingRange makes them absolute. Slot pointers stay valid because the record vector is
// never resized here.
class Builder {
 public:
  explicit Builder(MLE_INSTANCE* m) : m_(m), g_(m->logic), seq_(m->logic.p_seq) {}

  // The order matters: Cycles supplies virtual_nozzles for the layer array and the kind slots for
  // both anchoring paths, and trimming needs the counts that those paths store through
  // MLE_SetLayerParam.
  void Run(bool build) {
    Reset();
    Cycles();
    if (build) {
      if (m_->lht && LHT_GetEnable(m_->lht.get()))
        if (std::int32_t r = LHT_CreateLayerArrayOfVirtualNozzleArray(m_->virtual_nozzles, m_->lht.get())) Throw(r);
    }
    // Only a negative column offset is kept, so O_ is at most 0 and can only move a counting start
    // earlier.
    O_ = m_->used.empty() ? 0 : std::min(m_->used[static_cast<std::size_t>(m_->smallest_column)].offset, 0);
    if (g_.logic_flags & 0x40)
      WithDelta(build);
    else
      WithoutDelta(build);
    if (m_->phase_count[MLE_INSTANCE::kLower] == 0) TrimLastPhase();
  }

 private:
  MLE_PASS_SEQ* Slot(int kind) {
    auto it = slot_.find(kind);
    return it == slot_.end() ? nullptr : &seq_[static_cast<std::size_t>(it->second)];
  }
  std::int64_t Start(int kind) {
    const MLE_PASS_SEQ* s = Slot(kind);
    return s != nullptr ? s->start_raster : 0;
  }
  // Returns a record with at least one feed or throws, so callers can use p_feed.back() and divide
  // by the delta count.
  MLE_PASS_SEQ& Normal() {
    MLE_PASS_SEQ* n = Slot(1);
    if (n == nullptr || Steps(*n) == 0) Throw(MLE_ERR_RECORD);
    return *n;
  }

  // Clears results of an earlier run. The zeros matter: a phase without a record keeps count 0,
  // which Run tests for the lower phase, and pol_pass_distance stays 1 when no repeat is found.
  void Reset() {
    std::fill(std::begin(m_->phase_count), std::end(m_->phase_count), 0);
    std::fill(std::begin(m_->phase_start), std::end(m_->phase_start), 0);
    m_->layer_pass_count = 0;
    m_->layer_records.clear();
    m_->delta.clear();
    m_->virtual_nozzles = 0;
    m_->span = 0;
    m_->not_print_end = m_->page_length;
    m_->pol_pass_distance = 1;
  }

  // Cycle sums, the virtual nozzle count, the span and the kind slots.
  void Cycles() {
    if (g_.span_num == 0 || g_.p_span.empty()) Throw(MLE_ERR_RECORD);
    int layers = 0;
    for (std::size_t i = 0; i < seq_.size(); ++i) {
      MLE_PASS_SEQ& s = seq_[i];
      // Every walk divides by the steps and indexes the group cycles.
      if (s.step_num == 0 || s.p_feed.empty() || s.group_num == 0 || s.sub_group_num == 0 ||
          s.p_group_no.empty() || s.p_sub_group_no.empty())
        Throw(MLE_ERR_RECORD);
      // CountPasses and MLE_PassRaster rely on this sum, so code that changes p_feed later must
      // also refresh cycle_length.
      s.cycle_length = static_cast<std::int32_t>(Sum(s.p_feed));
      for (const MLE_NOZZLE_RANGE& r : s.p_nozzle_range)
        m_->virtual_nozzles = std::max<std::int32_t>(m_->virtual_nozzles, r.end);
      m_->span = g_.p_span.back() + m_->virtual_nozzles;
      static constexpr int kSlots[] = {0, 9, 1, 201, 3, 4, 6, 7, 10, 12, 2, 20, 21, 22, 23};
      // When a kind occurs twice the later record takes the slot, matching the last-one-wins
      // search for kind 1 in the free functions.
      if (std::find(std::begin(kSlots), std::end(kSlots), s.kind) != std::end(kSlots))
        slot_[s.kind] = static_cast<int>(i);
      // The modulo groups kinds 200 apart: both 5 and 205 count as layer records.
      if (s.kind % 200 == 5) ++layers;
    }
    m_->layer_record_num = layers;
  }

  // Adds the delta pattern cyclically, with delta[index] falling on step `phase`. For 4 steps, 2
  // deltas, phase 1 and index 1, steps 1, 2, 3, 0 receive deltas 1, 0, 1, 0. Feeds change in place
  // and cycle_length is left to the caller.
  void AddDelta(MLE_PASS_SEQ& s, int phase, int index) {
    const int n = Steps(s);
    const int d = static_cast<int>(m_->delta.size());
    for (int k = 0; k < n; ++k)
      s.p_feed[static_cast<std::size_t>((phase + k) % n)] += m_->delta[static_cast<std::size_t>((index + k) % d)];
  }

  // Anchors the page end when feeds carry per-step corrections. Table C places the tail record
  // (kind 10), if there is one, and table B the lower records; the deltas are added before ranges
  // and counts are computed, since both depend on the final feeds.
  void WithDelta(bool build) {
    MLE_PASS_SEQ& normal = Normal();
    // Each delta is how far a normal feed departs from the fixed offset: feeds 10 and 12 with
    // offset 11 give -1 and +1. This must be filled before MLE_CalcDeltaArrStPosAdjustFoot, which
    // returns 0 for an empty array.
    for (std::int32_t f : normal.p_feed) m_->delta.push_back(f - static_cast<std::int32_t>(g_.fixed_feed_offset));
    const int dn = static_cast<int>(m_->delta.size());
    const std::int64_t bSum = CheckedSum(g_.pos_b.length);
    const std::int64_t L = m_->page_length;
    MLE_PASS_SEQ* ftrans = Slot(10);
    MLE_PASS_SEQ* lower = Slot(2);
    std::int64_t R = 0, Q = 0, s = 0, Y = 0;
    int F = 0, deltaIndex = 0;
    if (ftrans != nullptr) {
      // The page end is anchored on the lower record's start.
      if (lower == nullptr) Throw(MLE_ERR_RECORD);
      const std::int64_t cSum = CheckedSum(g_.pos_c.length);
      const std::int64_t D = L - normal.start_raster + g_.start_offset + ftrans->start_raster;
      if (D < 0) Throw(MLE_ERR_RANGE);
      // The remainder is below one round of table C, so the walk from entry 0 never wraps.
      Q = D % cSum;
      const WalkResult c = Walk(g_.pos_c.length, 0, Q);
      // The unused rest counts only where the entry's flag is set: rest 2 and offset 5 give 7 with
      // the flag, 5 without.
      Y = (At(g_.pos_c.use_remainder, c.entry) ? c.rest : 0) + At(g_.pos_c.offset, c.entry);
      F = At(g_.pos_c.phase, c.entry);
      s = c.passed;
      deltaIndex = MLE_CalcDeltaArrStPosAdjustFoot(m_, c.passed);
      for (MLE_PASS_SEQ& r : seq_)
        if (r.kind == 12 || r.kind == 10) AddDelta(r, F, deltaIndex);
      const int n = Steps(*ftrans);
      std::int64_t T = 0;
      // The distance from the first to the last of tail_pass_num passes is one feed fewer: 3
      // passes span 2 feeds, taken from step F on.
      for (int k = 0; k < g_.tail_pass_num - 1; ++k) T += ftrans->p_feed[static_cast<std::size_t>((F + k) % n)];
      if (T < 0) Throw(MLE_ERR_FEED);
      const std::int64_t c2 = Sum(ftrans->p_feed);
      for (MLE_PASS_SEQ& r : seq_)
        if (r.kind == 10 || r.kind == 12 || r.kind % 200 == 19) {
          r.end_raster = static_cast<std::int32_t>(r.start_raster + T);
          r.cycle_length = static_cast<std::int32_t>(c2);
        }
      // R is not reduced modulo bSum here. Walk copes with both extremes: a large R wraps around
      // table B, a negative one stays at entry 0.
      R = Q - Y - T + lower->start_raster - ftrans->start_raster;
    } else {
      const std::int64_t D = (lower != nullptr ? lower->start_raster : 0) + L - normal.start_raster + g_.start_offset;
      if (D < 0) Throw(MLE_ERR_RANGE);
      R = D % bSum;
    }
    const WalkResult b = Walk(g_.pos_b.length, 0, R);
    const std::int64_t X = (At(g_.pos_b.use_remainder, b.entry) ? b.rest : 0) + At(g_.pos_b.offset, b.entry);
    const int t = At(g_.pos_b.phase, b.entry);
    if (!g_.pos_b.mwsw_index.empty()) m_->mwsw_index = At(g_.pos_b.mwsw_index, b.entry);
    // After a tail, the delta pattern resumes tail_pass_num entries further on; without one, the
    // index comes from the distance that table B passed.
    deltaIndex = ftrans != nullptr ? (deltaIndex + g_.tail_pass_num) % dn
                                   : MLE_CalcDeltaArrStPosAdjustFoot(m_, b.passed);
    for (MLE_PASS_SEQ& r : seq_) {
      if (r.kind != 2 && r.kind != 22 && r.kind != 23) continue;
      // The step count must be a multiple of the delta count, or the pattern would break where the
      // record's cycle wraps.
      if (Steps(r) % dn != 0) Throw(MLE_ERR_FEED);
      AddDelta(r, t, deltaIndex);
      const std::int64_t sum = Sum(r.p_feed);
      if (sum < 0) Throw(MLE_ERR_FEED);
      // The deltas changed the feeds, so the sum from Cycles no longer holds.
      r.cycle_length = static_cast<std::int32_t>(sum);
    }
    // Ranges come first: MLE_SetLayerParam counts passes between absolute rasters.
    MLE_SetMovingRange(m_, {L, O_, R, b.passed, X, Q, s, Y}, ftrans != nullptr);
    if (std::int32_t r = MLE_SetLayerParam(m_, O_, build, F, t)) Throw(r);
    m_->page_end_position = static_cast<std::int32_t>(L - R);
    m_->ftrans_position = static_cast<std::int32_t>(Q);
  }

  // Anchors the page end with the feeds left unchanged. Three cases yield R and a starting entry
  // for table B: neither tail nor fourth record, a tail (kind 10, which wins if both exist), or a
  // fourth record (kind 6) alone.
  void WithoutDelta(bool build) {
    const std::int64_t bSum = CheckedSum(g_.pos_b.length);
    MLE_PASS_SEQ& normal = Normal();
    const std::int64_t L = m_->page_length;
    const std::int64_t Lf = (g_.logic_flags & 0x4) ? 0 : normal.p_feed.back();
    MLE_PASS_SEQ* ftrans = Slot(10);
    MLE_PASS_SEQ* fourth = Slot(6);
    MLE_PASS_SEQ* lower = Slot(2);
    const bool f20 = (g_.logic_flags & 0x20) != 0, f2 = (g_.logic_flags & 0x2) != 0;
    std::int64_t R = 0, Q = 0, s = 0, Y = 0, tau = 0, W = 0;
    int F = 0, lowerIndex = 0;
    const int bn = static_cast<int>(g_.pos_b.length.size());
    if (ftrans == nullptr && fourth == nullptr) {
      const std::int64_t D = L - normal.start_raster + (lower != nullptr ? lower->start_raster : 0) + g_.start_offset;
      if (D < 0) Throw(MLE_ERR_RANGE);
      R = D % bSum;
    } else if (ftrans != nullptr) {
      // The tail is anchored on the lower record's start.
      if (lower == nullptr) Throw(MLE_ERR_RECORD);
      const std::int64_t cSum = CheckedSum(g_.pos_c.length);
      const std::int64_t D = Lf + L - normal.start_raster + ftrans->start_raster + g_.start_offset;
      if (D < 0) Throw(MLE_ERR_RANGE);
      Q = D % cSum;
      const WalkResult c = Walk(g_.pos_c.length, 0, Q);
      s = c.passed;
      const int n = Steps(*ftrans);
      Y = (At(g_.pos_c.use_remainder, c.entry) ? c.rest : 0) + At(g_.pos_c.offset, c.entry);
      F = At(g_.pos_c.phase, c.entry) % n;
      if (f20 && f2) {
        // A positive feed sum guarantees that both loops below reach end_raster.
        if (ftrans->cycle_length <= 0) Throw(MLE_ERR_RECORD);
        std::int64_t pos = ftrans->start_raster + ftrans->p_feed[0];
        // Two cursors run in step: i2 follows the unrotated feeds to find how many passes fit,
        // while i1 sums into W the feeds those passes have when started at phase F.
        int i1 = (F + 1) % n, i2 = 1 % n, taken = 0;
        while (pos < ftrans->end_raster) {
          W += ftrans->p_feed[static_cast<std::size_t>(i1)];
          pos += ftrans->p_feed[static_cast<std::size_t>(i2)];
          i1 = (i1 + 1) % n;
          i2 = (i2 + 1) % n;
          ++taken;
        }
        // Counts a pass lying exactly on end_raster without adding to W. With four feeds of 10,
        // start -35, end -5 and F = 1, the first loop takes 2 and W is 20, this one takes 1, and
        // lowerIndex is (1 + 1 + 3) % 4 = 1.
        while (pos <= ftrans->end_raster) {
          pos += ftrans->p_feed[static_cast<std::size_t>(i2)];
          i2 = (i2 + 1) % n;
          ++taken;
        }
        lowerIndex = (F + 1 + taken) % n;
        F += 1;
        R = 0;
      } else if (f20) {
        R = Q;
      } else {
        R = (c.rest - ftrans->start_raster + lower->start_raster) % bSum;
        // Moves lowerIndex through table B by as many whole entries as fit in each feed, for steps
        // n - 1, 0, ... up to but excluding F. With entries {4, 4, 4}, a feed of 8 moves it by 2.
        // The guard allows one round per feed, and a full round leaves the index unchanged.
        for (int j = n - 1; j != F; j = (j + 1) % n) {
          std::int64_t run = 0;
          for (int guard = 0; guard < bn; ++guard) {
            const std::int32_t len = g_.pos_b.length[static_cast<std::size_t>(lowerIndex)];
            if (run + len > ftrans->p_feed[static_cast<std::size_t>(j)]) break;
            run += len;
            lowerIndex = (lowerIndex + 1) % bn;
          }
        }
        // F may now equal n; MLE_SetLayerParam reduces it modulo the steps for the tail kinds.
        F += 1;
      }
    } else {
      const std::int64_t D = Lf + L - normal.start_raster + fourth->start_raster + g_.start_offset;
      if (D < 0) Throw(MLE_ERR_RANGE);
      const auto& dl = g_.pos_d.length;
      if (dl.empty()) Throw(MLE_ERR_POSITIONING);
      for (std::int32_t l : dl)
        if (l < 0) Throw(MLE_ERR_POSITIONING);
      const std::int64_t dSum = Sum(dl);
      // Unlike tables B and C, table D may sum to 0: the divisor 1 then gives Q = 0 and the walk
      // below is skipped.
      Q = D % (dSum != 0 ? dSum : 1);
      int d = 0;
      std::int64_t rho = Q, sigma = 0;
      // Works like Walk, but also gathers in sigma the offsets of the passed entries, which later
      // select the starting entry in table B.
      for (int guard = 0; dSum > 0 && rho >= dl[static_cast<std::size_t>(d)] && guard < 1 << 30; ++guard) {
        rho -= dl[static_cast<std::size_t>(d)];
        s += dl[static_cast<std::size_t>(d)];
        sigma += At(g_.pos_d.offset, d);
        d = (d + 1) % static_cast<int>(dl.size());
      }
      Y = At(g_.pos_d.offset, d);
      F = At(g_.pos_d.phase, d);
      R = ((lower != nullptr ? lower->start_raster : 0) - fourth->start_raster + rho) % bSum;
      // At most one round of the offsets: zero offsets would never end it.
      const int dn = static_cast<int>(dl.size());
      // Takes offsets from entry d on while they still fit into R: R = 7 with offsets {3, 3, 3}
      // gives tau = 6, as the last 1 is below 3.
      for (int e = d, k = 0; k < dn; ++k, e = (e + 1) % dn) {
        const std::int64_t off = At(g_.pos_d.offset, e);
        if (R - tau < off || off <= 0) break;
        tau += off;
      }
      std::int64_t x = (sigma + tau) % bSum;
      if (x >= 1) {
        int e = 0;
        // The comparison is strict, unlike in Walk: a distance ending exactly on an entry's end
        // stays in it. With lengths {4, 6}, x = 4 gives entry 0 and x = 5 gives entry 1.
        while (x > g_.pos_b.length[static_cast<std::size_t>(e)]) {
          x -= g_.pos_b.length[static_cast<std::size_t>(e)];
          e = (e + 1) % bn;
        }
        lowerIndex = e;
      }
    }
    // Table B from the lower step index.
    int b = lowerIndex;
    std::int64_t sB = 0;
    while (R - tau - sB >= g_.pos_b.length[static_cast<std::size_t>(b)]) {
      sB += g_.pos_b.length[static_cast<std::size_t>(b)];
      b = (b + 1) % bn;
    }
    const std::int64_t rest = R - sB;
    const std::int64_t X = (At(g_.pos_b.use_remainder, b) ? rest : 0) + At(g_.pos_b.offset, b);
    const int t = At(g_.pos_b.phase, b);
    if (!g_.pos_b.mwsw_index.empty()) m_->mwsw_index = At(g_.pos_b.mwsw_index, b);
    std::int64_t tail;
    if (f20 && f2 && ftrans != nullptr) {
      // Setting the end to the start makes the tail's length come from W. For a negative start and
      // a non-fixed range, byRs becomes W + P - (Q - Y - s), which is byQ + W, so the moved end
      // lies W after the moved start.
      tail = Q - Y - s;
      ftrans->end_raster = ftrans->start_raster;
      sB = W;
    } else {
      tail = R - tau;
    }
    MLE_SetMovingRange(m_, {L, O_, tail, sB, X, Q, s, Y}, f20 && (g_.logic_flags & 0x1));
    if (std::int32_t r = MLE_SetLayerParam(m_, O_, build, F, t)) Throw(r);
    m_->page_end_position = static_cast<std::int32_t>(L - tail);
    m_->ftrans_position = static_cast<std::int32_t>(Q);
  }

  // Without lower passes the last printing phase ends with the first pass
  // whose top nozzle no longer lies above the page end.
  void TrimLastPhase() {
    const bool fourthPasses = m_->phase_count[MLE_INSTANCE::kFourth] > 0;
    MLE_PASS_SEQ* rec = fourthPasses ? Slot(6) : Slot(1);
    if (rec == nullptr) {
      if (fourthPasses) Throw(MLE_ERR_RECORD);
      return;
    }
    const int phase = fourthPasses ? MLE_INSTANCE::kFourth : MLE_INSTANCE::kNormal;
    // Nozzle ranges come from the partner record if there is one, while pass positions still come
    // from rec.
    const MLE_PASS_SEQ* partner = Slot(fourthPasses ? 7 : 3);
    if (partner == nullptr) partner = rec;
    if (Steps(*rec) == 0 || rec->cycle_length <= 0) Throw(MLE_ERR_RECORD);
    const int ink = m_->smallest_ink;
    const std::int64_t inkOffset =
        m_->ink_column.empty() ? 0 : m_->used[static_cast<std::size_t>(m_->ink_column[static_cast<std::size_t>(ink)])].offset;
    const std::int64_t stacked = m_->ink_stacked.empty() ? 0 : m_->ink_stacked[static_cast<std::size_t>(ink)];
    std::int64_t count = m_->phase_count[phase];
    // Tests bit 0x8000. The recount starts at the raster shifted by O_, which is never positive,
    // so it cannot yield fewer passes than the unshifted start.
    if (static_cast<std::int16_t>(g_.logic_flags & 0xFFFF) < 0)
      count = CountPasses(*rec, rec->start_raster + O_, rec->end_raster);
    const std::int64_t start = rec->start_raster + inkOffset;
    const int pn = Steps(*partner);
    // Raster of the first nozzle of pass i: the nozzle number, including the ink's stacked offset,
    // times the pitch, plus the pass position.
    auto top = [&](std::int64_t i) {
      const int step = (FirstStep(*partner) + static_cast<int>(i % pn)) % pn;
      const std::int64_t first = At(partner->p_nozzle_range, step).first;
      return (first + stacked) * g_.nozzle_pitch + MLE_PassRaster(*rec, start, i);
    };
    // Pass numbers start at 0, so `count` is one past the last counted pass. If top(5) and top(4)
    // reach the page length but top(3) does not, i ends at 3 and the count becomes 4. At least one
    // pass remains.
    std::int64_t i = count;
    while (i > 0 && top(i) >= m_->page_length) --i;
    m_->phase_count[phase] = static_cast<std::int32_t>(i + 1);
  }

  MLE_INSTANCE* m_;
  MLE_LOGIC& g_;
  std::vector<MLE_PASS_SEQ>& seq_;
  std::map<int, int> slot_;
  std::int32_t O_ = 0;
};

}  // namespace

// Raster of pass k, counted from 0 at `start`. With feeds {2, 3}, phase 1, start 100 and k = 3,
// one cycle gives 105 and the next feed 3 gives 108. cycle_length must match the feeds.
std::int64_t MLE_PassRaster(const MLE_PASS_SEQ& s, std::int64_t start, std::int64_t k) {
  const int n = Steps(s);
  if (n == 0) return start;
  const int p = FirstStep(s);
  std::int64_t r = start + (k / n) * s.cycle_length;
  for (int i = 0; i < k % n; ++i) r += s.p_feed[static_cast<std::size_t>((p + i) % n)];
  return r;
}

// Finds the normal step whose feed carries the sum beyond `distance` and returns the index after
// it, modulo the delta count. Feeds {4, 4, 4}, distance 5 and 3 deltas: 4 is not beyond 5, 8 is,
// at step 1, so the result is 2. The search stops after two rounds.
std::int32_t MLE_CalcDeltaArrStPosAdjustFoot(const MLE_INSTANCE* m, std::int64_t distance) {
  const int dn = static_cast<int>(m->delta.size());
  if (dn == 0) return 0;
  const MLE_PASS_SEQ* normal = nullptr;
  for (const MLE_PASS_SEQ& s : m->logic.p_seq)
    if (s.kind == 1) normal = &s;
  const int n = normal != nullptr ? Steps(*normal) : 0;
  if (n == 0) return 1 % dn;
  std::int64_t sum = 0;
  int i = 0;
  for (int k = 0; k < 2 * n; ++k) {
    sum += normal->p_feed[static_cast<std::size_t>(i)];
    if (sum > distance) break;
    i = (i + 1) % n;
  }
  return (i + 1) % dn;
}

// Converts relative rasters to absolute ones. Non-negative values count from the page start and
// lose start_offset; negative ones count from the page end and get a shift chosen by kind. With P
// = 1000 and R = 40, byR is 960 and a start of -30 becomes 930.
void MLE_SetMovingRange(MLE_INSTANCE* m, const MLE_RANGE_ARGS& a, bool fixed) {
  bool hasFourth = false, hasFtrans = false;
  for (const MLE_PASS_SEQ& s : m->logic.p_seq) {
    hasFourth = hasFourth || s.kind == 6;
    hasFtrans = hasFtrans || s.kind == 10;
  }
  const std::int64_t P = a.page;
  const std::int64_t lowerEnd = a.X + a.sB + P - a.R;  // kinds 2, 22, 23
  const std::int64_t byR = P - a.R, byRs = a.sB + P - a.R, byQ = a.Y + a.s + P - a.Q, byQs = a.s + P - a.Q;
  for (MLE_PASS_SEQ& s : m->logic.p_seq) {
    const int k = s.kind % 200;
    const bool lower = k == 2 || k == 22 || k == 23;
    std::int64_t startAdd, endAdd;
    if (lower) {
      startAdd = endAdd = lowerEnd;
    } else if (k == 24 || k == 25 || k == 26) {
      startAdd = fixed ? byR : lowerEnd;
      endAdd = byRs;
    } else if (k == 5) {
      startAdd = fixed ? byR : (hasFourth ? byQ : byR);
      endAdd = byRs;
    } else if (k == 6 || k == 7 || k == 8 || k == 10 || k == 12) {
      const bool ftransKind = k == 10 || k == 12;
      startAdd = fixed ? (ftransKind ? byQ : byR) : byQ;
      endAdd = fixed && ftransKind ? byQ : byRs;
    } else if (k == 1 || k == 3 || k == 4) {
      startAdd = byR;
      endAdd = fixed ? byQs : ((hasFourth || hasFtrans) ? byQs : byRs);
    } else {
      startAdd = byR;
      endAdd = byRs;
    }
    s.start_raster = static_cast<std::int32_t>(s.start_raster >= 0 ? s.start_raster - m->logic.start_offset
                                                                     : s.start_raster + startAdd);
    // An end of 0 means up to the page's last raster. O is at most 0, so lower kinds run on past
    // it: P = 1000 and O = -20 give 1019.
    if (s.end_raster == 0)
      s.end_raster = static_cast<std::int32_t>(P - 1 - (lower ? a.O : 0));
    else
      s.end_raster = static_cast<std::int32_t>(s.end_raster > 0 ? s.end_raster - m->logic.start_offset
                                                                : s.end_raster + endAdd);
  }
}

// Sets the phases and counts the passes per record. Records are handled in sequence order, and
// several steps read counts stored by earlier ones, so kind 1 must precede kinds 3 to 8 that use
// its count, and kind 14; kind 6 must precede kind 5.
std::int32_t MLE_SetLayerParam(MLE_INSTANCE* m, std::int32_t O, bool build, std::int32_t F, std::int32_t t) {
  try {
    std::vector<MLE_PASS_SEQ>& seq = m->logic.p_seq;
    bool hasFourth = false;
    int normal = -1;
    for (std::size_t i = 0; i < seq.size(); ++i) {
      hasFourth = hasFourth || seq[i].kind == 6;
      if (seq[i].kind == 1) normal = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < seq.size(); ++i) {
      MLE_PASS_SEQ& s = seq[i];
      const int K = s.kind, b = K % 200, n = Steps(s);
      // Phases are set before counting because CountPasses starts from step_phase.
      if (b == 2 || (b >= 22 && b <= 26) || b == 17) s.step_phase = t;
      if ((K == 10 || K == 12 || b == 19) && n > 0) s.step_phase = F % n;
      if (K >= 5 && K <= 8 && hasFourth) s.step_phase = F;

      const bool fromStart = K == 0 || K == 1 || K == 6 || K == 9 || K == 10;
      const bool fromO = K == 2 || K == 5 || K == 22 || K == 23;
      if (fromStart || fromO) {
        if (s.end_raster < s.start_raster) Throw(MLE_ERR_RANGE);
        const std::int64_t c = CountPasses(s, s.start_raster + (fromO ? O : 0), s.end_raster);
        const auto count = static_cast<std::int32_t>(c);
        // The stored start leaves out O, even where the count began at start_raster + O.
        auto set = [&](int phase) {
          m->phase_count[phase] = count;
          m->phase_start[phase] = s.start_raster;
        };
        switch (K) {
          case 0: set(MLE_INSTANCE::kUpper); break;
          case 9: set(MLE_INSTANCE::kSecond); break;
          case 1: set(MLE_INSTANCE::kNormal); break;
          case 6: set(MLE_INSTANCE::kFourth); break;
          case 10: set(MLE_INSTANCE::kFtrans); break;
          case 2: set(MLE_INSTANCE::kLower); break;
          case 5:
            // Layer passes are those beyond the fourth phase, or beyond the normal phase if there
            // is no fourth record.
            m->layer_pass_count =
                count - (hasFourth ? m->phase_count[MLE_INSTANCE::kFourth] : m->phase_count[MLE_INSTANCE::kNormal]);
            break;
          default: break;
        }
      }
      if (normal >= 0 && ((K >= 6 && K <= 8) || (K == 5 && hasFourth))) {
        const MLE_PASS_SEQ& nr = seq[static_cast<std::size_t>(normal)];
        const std::int32_t nc = m->phase_count[MLE_INSTANCE::kNormal];
        // The group cycle continues where the normal passes stopped: phase 1 after 5 passes with 4
        // groups gives (1 + 5) % 4 = 2.
        if (nr.group_num > 0) s.group_phase = (nr.group_phase + nc) % nr.group_num;
        if (nr.sub_group_num > 0) s.sub_group_phase = (nr.sub_group_phase + nc) % nr.sub_group_num;
      }
      if (build && b == 5) m->layer_records.push_back(static_cast<int>(i));
      if (K == 3 && n > 0 && s.cycle_length > 0 && !s.p_group_no.empty()) {
        const std::int64_t pitch = m->logic.nozzle_pitch != 0 ? m->logic.nozzle_pitch : 1;
        // Keeps the remainder non-negative for negative rasters: -3 with pitch 4 gives 1, not -3.
        auto mod = [&](std::int64_t v) { return ((v % pitch) + pitch) % pitch; };
        const std::int64_t r0 = s.start_raster;
        const std::uint16_t g0 = s.p_group_no[0];
        std::int64_t r = r0;
        // Looks for the first later pass with the group of pass 0 and the same raster modulo the
        // pitch. With pitch 4, every feed 3 and groups {0, 1}, pass 2 matches the group but lies 6
        // on; pass 4 lies 12 on, so the distance is 4.
        for (std::int64_t k = 1; k < 1 << 20; ++k) {
          r += s.p_feed[static_cast<std::size_t>((k - 1) % n)];
          if (r > s.end_raster) break;
          if (s.p_group_no[static_cast<std::size_t>(k % s.group_num)] == g0 && mod(r) == mod(r0)) {
            m->pol_pass_distance = static_cast<std::int32_t>(k);
            break;
          }
        }
      }
      if (K == 14 && normal >= 0 && n > 0) {
        const MLE_PASS_SEQ& nr = seq[static_cast<std::size_t>(normal)];
        const std::int64_t c = s.end_raster >= s.start_raster ? CountPasses(s, s.start_raster, s.end_raster) : 0;
        const std::int32_t nc = m->phase_count[MLE_INSTANCE::kNormal];
        // Kind 14 keeps only its pass count and is laid over the last normal passes: 10 normal
        // passes and c = 3 give passes 7 to 9.
        s.start_raster = static_cast<std::int32_t>(MLE_PassRaster(nr, nr.start_raster, nc - c));
        s.end_raster = static_cast<std::int32_t>(MLE_PassRaster(nr, nr.start_raster, nc - 1));
      }
    }
    return 0;
  } catch (const Fail& f) {
    return f.code;
  }
}

// Turns failures into return codes. Nothing is rolled back: after an error the instance holds
// partly rewritten records and counts, which must not be used as a schedule.
std::int32_t MLE_CreateSchedule(MLE_INSTANCE* m, bool build) {
  if (!m->has_logic) return MLE_ERR_NO_LOGIC;
  try {
    Builder(m).Run(build);
    return 0;
  } catch (const Fail& f) {
    return f.code;
  } catch (const std::bad_alloc&) {
    return MLE_ERR_TABLE;
  }
}
