// Head table of the current pass: each record, by kind and phase, marks the
// virtual nozzles it prints, shares or suppresses; then pass iteration and
// the nozzle information that cuts the table to one head and one column.
#include <algorithm>

#include "microweave/logic/MleEngine.h"
#include "microweave/pol/PolMask.h"

namespace {

using I64 = std::int64_t;

// Brings a value into 0 to n - 1 for negative input too, so phases that count backwards still
// index a table: Wrap(-1, 5) gives 4. A table length of zero or less yields 0, which avoids the
// division.
int Wrap(I64 a, I64 n) { return n <= 0 ? 0 : static_cast<int>(((a % n) + n) % n); }

// Pass iterator over one record (feed-cycle walk) with its ordinal.
struct PassWalk {
  // Holds a reference to the record, so the walk must not outlive it. Ordinal, raster and step
  // describe the same pass and have to move together; the builders read groups from the ordinal
  // and nozzle ranges from the step.
  const MLE_SEQ& r;
  I64 ordinal = 0;
  I64 raster = 0;
  int step = 0;

  // The walk starts at the first pass past `from`, or with `reaching` at the
  // first pass at or past it.
  PassWalk(const MLE_SEQ& rec, I64 from, bool reaching = false) : r(rec) {
    raster = r.start_raster;
    // A stored phase outside the record's steps falls back to step 0, so that Range() stays within
    // the table.
    step = r.step_phase >= 0 && r.step_phase < r.Steps() ? r.step_phase : 0;
    // Passes wholly above `from` cannot reach a nozzle of the current pass:
    // whole cycles of them are skipped, the ordinal counting them.
    if (from > raster && r.cycle_length > 0) {
      // With a start of 0, four feeds of 25 (cycle 100) and `from` 230, two cycles are skipped:
      // ordinal 8, raster 200. Single steps then lead to raster 250, ordinal 10. These steps are
      // capped at one further cycle. A record that starts at `from` or later is not moved and
      // begins with its own first pass.
      const I64 q = (from - raster) / r.cycle_length;
      ordinal = q * r.Steps();
      raster += q * r.cycle_length;
      while ((raster < from || (!reaching && raster == from)) && ordinal < (q + 1) * r.Steps()) Next();
    }
  }
  // Needs a record with at least one step, since the step wraps modulo the step count. The walkers
  // check this before they loop.
  void Next() {
    raster += r.p_feed[static_cast<std::size_t>(step)];
    step = (step + 1) % r.Steps();
    ++ordinal;
  }
  const MLE_NOZZLE_RANGE& Range() const { return r.p_nozzle_range[static_cast<std::size_t>(step)]; }
  // Groups are looked up by ordinal, not by step, so the ordinal must stay exact even where whole
  // cycles were skipped.
  int Group() const { return PassGroup(r, ordinal); }
  int SubGroup() const { return PassSubGroup(r, ordinal); }
  // 65535 stands for a nozzle without a POL index, the same value that the table is filled with.
  std::uint16_t Pol() const {
    return r.has_pol_index != 0 && !r.p_pol_index.empty() ? r.p_pol_index[static_cast<std::size_t>(step)] : 65535;
  }
};

// Works directly on the engine's head table. In `state`, 0 is a nozzle that does not print, 1 one
// that prints plainly, 2 and 3 the two sharing roles, 5 a suppressed nozzle, and 6 and 7 the MWSW
// roles. Many builders act only on certain states, so the order in which they run decides the
// result.
struct Builder {
  MLE_INSTANCE* m;
  MLE_HEAD_TABLE& t;
  I64 p;  // pitch
  I64 v;  // virtual nozzles
  // The current pass is a fourth-phase pass: the fourth-phase records walk
  // it among their own passes.
  bool fourth_pass = false;

  explicit Builder(MLE_INSTANCE* inst)
      : m(inst), t(inst->head_table), p(inst->logic.nozzle_pitch), v(inst->virtual_nozzle_num) {}

  // Negative heads use entry 0 and heads past the end use the last entry. The vector must hold at
  // least one entry, as the bound is its size minus one.
  MLE_HEAD_STATE& Ps(int h) {
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(std::max(h, 0)), m->head_state.size() - 1);
    return m->head_state[i];
  }
  bool Fourth() const { return m->count[MLE_FOURTH] > 0; }
  // Puts a nozzle back to the values that MakeHeadTable fills the table with. The used bounds are
  // not touched here; MakeHeadTable tightens them at the end when the logic is not folded.
  void Clear(I64 j) {
    const auto k = static_cast<std::size_t>(j);
    t.state[k] = 0;
    t.index[k] = 0;
    if constexpr (!kMwQ3) t.run[k] = 0;
    t.head[k] = 0;
    t.pol_index[k] = 65535;
  }
  // Overwrites the nozzle whatever its state, so callers test the state first where earlier marks
  // must survive. `index` is the nozzle's place within the range of the pass it shares with, and
  // `run` the length that goes with that range.
  void Mark(I64 j, int mode, I64 index, I64 run, int h, const MLE_SEQ* polFrom, int step) {
    const auto k = static_cast<std::size_t>(j);
    t.state[k] = static_cast<std::uint8_t>(mode);
    t.index[k] = static_cast<std::int32_t>(index);
    if constexpr (!kMwQ3) t.run[k] = static_cast<std::int32_t>(run);
    t.head[k] = static_cast<std::uint16_t>(h);
    // Without a record, or with one that has no POL indexes, the entry keeps its old POL index.
    // The FTrans builders rely on this and write the index themselves after the call.
    if (polFrom != nullptr && polFrom->has_pol_index != 0 && !polFrom->p_pol_index.empty())
      t.pol_index[k] = polFrom->p_pol_index[static_cast<std::size_t>(step) % polFrom->p_pol_index.size()];
  }
  // Grows the used window. This works because MakeHeadTable starts with the first bound at the
  // virtual nozzle count and the end at 0, so the first call sets both.
  void Widen(I64 a, I64 b) {
    t.used_first = static_cast<std::int32_t>(std::min<I64>(t.used_first, a));
    t.used_end = static_cast<std::int32_t>(std::max<I64>(t.used_end, b));
  }
  // Two passes can share raster lines only if their distance is a whole number of pitches. With
  // pitch 4 and the current pass at 100, a pass at 108 lines up and one at 110 does not. J0 needs
  // this test first, as its division is exact only then: nozzle 0 of the pass at 108 lies on
  // nozzle 2 here.
  bool LinedUp(I64 x) const { return p > 0 && (x - t.vpos) % p == 0; }
  // The first virtual nozzle of a lined-up pass at x with step nozzles from a.
  I64 J0(I64 x, I64 a) const { return (x - t.vpos) / p + a; }

  // Walks the lined-up passes within the used reach or the head reach. The
  // used reach takes every pass of the record; those above H - (V - 1) P map
  // no nozzle and are skipped, the pass standing there still reaching
  // nozzle 0 with its last one.
  template <class F>
  void WalkUsed(const MLE_SEQ& r, F f) {
    // A record without steps cannot be stepped, and a cycle that does not advance might never
    // reach the limit and so keep the loop running.
    if (r.Steps() == 0 || r.cycle_length <= 0) return;
    // The reach depends on the used end as it stands now, so the builder that widens the window
    // for the current pass has to run earlier. With the pass at 1000, pitch 4 and a used end of
    // 90, passes down to raster 1356 are visited. Widening inside the callback does not extend a
    // walk already begun.
    const I64 limit = std::min<I64>(r.end_raster, t.vpos + (t.used_end - 1) * p);
    for (PassWalk w(r, t.vpos - (v - 1) * p, true); w.raster <= limit; w.Next())
      if (!f(w)) return;
  }
  template <class F>
  void WalkHead(const MLE_SEQ& r, I64 endLimit, F f) {
    if (r.Steps() == 0 || r.cycle_length <= 0) return;
    // Leaves early when the record lies wholly below or above the head. Unlike WalkUsed, this walk
    // spans the full virtual head, whatever part of it is used.
    if (r.start_raster > t.vpos + (v - 1) * p || endLimit + (v - 1) * p < t.vpos) return;
    const I64 limit = std::min<I64>(endLimit, t.vpos + (v - 1) * p);
    for (PassWalk w(r, t.vpos - (v - 1) * p); w.raster <= limit; w.Next())
      if (!f(w)) return;
  }
  // Calls f(j, i) for the mapped nozzles of a lined-up pass with nozzles [a, b).
  template <class F>
  void Mapped(I64 x, I64 a, I64 b, F f) {
    // Hands over both the table index j and the unclipped start j0, so j - j0 stays the place
    // within the other pass's range even when its first nozzles fall above the table. For a pass
    // 12 rasters higher at pitch 4 with range 0 to 10, j0 is -3, and the first call has j 0 and
    // place 3.
    if (b <= a) return;
    const I64 j0 = J0(x, a);
    for (I64 j = std::max<I64>(j0, 0); j < std::min<I64>(j0 + (b - a), v); ++j) f(j, j0);
  }

  // ---- builders ----------------------------------------------------------------

  void Append(const MLE_SEQ& r, int mode, I64 k, int h) {
    if (r.Steps() == 0) return;
    const I64 x = PassRaster(r, r.start_raster, k);
    const int step = PassStep(r, k);
    // Mode 1 is the current pass itself. It fixes the vertical position and the head's groups,
    // which the sharing builders compare against, so it has to come before them. Other modes add
    // marks at the position already set.
    if (mode == 1) {
      t.vpos = static_cast<std::int32_t>(x);
      Ps(h).group[0] = static_cast<std::uint16_t>(PassGroup(r, k));
      Ps(h).group[1] = static_cast<std::uint16_t>(PassSubGroup(r, k));
    }
    const MLE_NOZZLE_RANGE& rg = r.p_nozzle_range[static_cast<std::size_t>(step)];
    // A pass with an empty range still leaves its position and groups behind, but no nozzles and
    // no wider window.
    if (rg.first >= rg.end) return;
    Widen(rg.first, rg.end);
    for (I64 n = rg.first; n < std::min<I64>(rg.end, v); ++n)
      Mark(n, mode, n - rg.first, rg.end - rg.first, h, &r, step);
  }

  // Gives up nozzles that a pass of the same group further down the page will print. The strict
  // raster comparison keeps the pass from clearing itself, and the test for state 1 lets nozzles
  // with a sharing role stand.
  void Update(const MLE_SEQ& r, int h) {
    const int g0 = Ps(h).group[0];
    WalkUsed(r, [&](const PassWalk& w) {
      if (w.Group() == g0 && w.raster > t.vpos && LinedUp(w.raster))
        Mapped(w.raster, w.Range().first, w.Range().end, [&](I64 j, I64) {
          if (t.state[static_cast<std::size_t>(j)] == 1) t.state[static_cast<std::size_t>(j)] = 0;
        });
      return true;
    });
  }

  // Turns plain printing nozzles into a sharing role. Mode 2 accepts passes on either side of the
  // current one, mode 3 only those further down. A nozzle once marked is no longer in state 1, so
  // the first matching pass of the walk keeps it.
  void Pol(const MLE_SEQ& r, int mode, int h) {
    const int g0 = Ps(h).group[0];
    WalkUsed(r, [&](const PassWalk& w) {
      if (w.Group() == g0 && (mode == 2 || w.raster > t.vpos) && LinedUp(w.raster)) {
        bool marked = false;
        const MLE_NOZZLE_RANGE& rg = w.Range();
        Mapped(w.raster, rg.first, rg.end, [&](I64 j, I64 j0) {
          if (t.state[static_cast<std::size_t>(j)] != 1) return;
          Mark(j, mode, j - j0, rg.end - rg.first, h, &r, w.step);
          marked = true;
        });
        // The ordinal of the last pass that really marked a nozzle stays as the POL pass number:
        // pol_b for mode 3, pol_a otherwise.
        if (marked) (mode == 3 ? t.pol_b : t.pol_a) = static_cast<std::int32_t>(w.ordinal);
      }
      return true;
    });
  }

  // Unlike Pol, this writes its range regardless of the nozzles' present state, so it can replace
  // earlier sharing marks. It walks the passes of the normal record and steps its own record
  // alongside, because the POL numbers it stores count normal passes.
  void PolPriority(const MLE_SEQ& r, int mode, int h) {
    if (r.start_raster > t.vpos + (v - 1) * p || r.end_raster + (v - 1) * p < t.vpos) return;
    const MLE_SEQ* nr = m->Slot(1);
    if (nr == nullptr || nr->cycle_length <= 0 || r.Steps() == 0) return;
    const MLE_SEQ* partner = nullptr;
    // In mode 2 the loop runs on, so the last record of base kind 4 becomes the partner. In mode 3
    // the first record whose full kind is 3, which belongs to head 0, is taken.
    if (mode == 2) {
      for (const MLE_SEQ& s : m->seq)
        if (s.BaseKind() == 4) partner = &s;
    } else {
      for (const MLE_SEQ& s : m->seq)
        if (s.kind == 3) {
          partner = &s;
          break;
        }
    }
    const int g0 = Ps(h).group[0];
    const I64 limit = std::min<I64>(r.end_raster, t.vpos + (v - 1) * p);
    // The walk starts strictly past its argument, so the raster just before the record's start
    // lets a normal pass on the start raster itself count as the first.
    PassWalk w(*nr, r.start_raster - 1);
    const I64 n0 = w.ordinal;
    for (; w.raster <= limit; w.Next()) {
      const I64 n = w.ordinal;
      const I64 x = w.raster;
      // The record's steps count from the first normal pass in its area, while its groups and the
      // partner's steps count from the normal record's own start. Swapping the two counts would
      // pair the wrong ranges.
      const I64 rel = n - n0;
      const int rs = Wrap(r.step_phase + rel, r.Steps());
      const int grp =
          r.p_group_no[static_cast<std::size_t>(Wrap(r.group_phase + n, static_cast<I64>(r.p_group_no.size())))];
      if (grp != g0 || !(mode == 2 || x > t.vpos) || !LinedUp(x)) continue;
      const MLE_NOZZLE_RANGE& range = r.p_nozzle_range[static_cast<std::size_t>(rs)];
      const I64 j0 = J0(x, range.first);
      const I64 s = std::clamp<I64>(j0, 0, v), e = std::clamp<I64>(j0 + range.end - range.first, 0, v);
      // Both ends clamped to the same side of the used window mean that the range prints nothing
      // in the current pass.
      if ((s <= t.used_first && e <= t.used_first) || (s >= t.used_end && e >= t.used_end)) continue;
      I64 run = e - s, t2 = e;
      // The partner's earlier marks are trimmed to fit the new range. On the same raster, with
      // partner nozzles 10 to 30 and own nozzles 15 to 25, role 2 is cleared on 10 to 14, 15 to 24
      // get the new role, and role 3 is cleared on 25 to 29. The run becomes the partner's 20.
      if (partner != nullptr && partner->Steps() > 0) {
        const MLE_NOZZLE_RANGE& pr =
            partner->p_nozzle_range[static_cast<std::size_t>(Wrap(partner->step_phase + n, partner->Steps()))];
        const I64 s2 = std::max<I64>((x - t.vpos) / p + pr.first, 0);
        for (I64 j = s2; j < s && j < v; ++j)
          if (t.state[static_cast<std::size_t>(j)] == 2) Clear(j);
        run = pr.end - pr.first;
        t2 = std::min<I64>(s2 + (pr.end - pr.first), v);
      }
      bool marked = false;
      for (I64 j = s; j < e; ++j) {
        Mark(j, mode, j - j0, run, h, &r, rs);
        marked = true;
      }
      for (I64 j = e; j < t2; ++j)
        if (t.state[static_cast<std::size_t>(j)] == 3) Clear(j);
      if (marked) (mode == 3 ? t.pol_b : t.pol_a) = static_cast<std::int32_t>(n);
    }
  }

  // The counterpart of PolPriority for the current pass's own step. The vertical position must
  // already be set by the normal record, since it decides whether the pass lies in this record's
  // area.
  void PolAppend(const MLE_SEQ& r, int mode, I64 k, int h) {
    if (!(r.start_raster <= t.vpos && t.vpos <= r.end_raster) || r.Steps() == 0) return;
    const MLE_SEQ* nr = m->Slot(1);
    if (nr == nullptr || nr->cycle_length <= 0) return;
    const MLE_SEQ* partner = nullptr;
    // Mode 3 pairs with the last record of base kind 4, mode 2 with the first of full kind 3, the
    // opposite pairing to PolPriority.
    for (const MLE_SEQ& s : m->seq) {
      if (mode == 3 && s.BaseKind() == 4) partner = &s;
      if (mode == 2 && s.kind == 3 && partner == nullptr) partner = &s;
    }
    const I64 k0 = PassWalk(*nr, r.start_raster - 1).ordinal;
    // k counts normal passes, so the ordinal of the first normal pass in the record's area is
    // taken off before the record's own phase is added. A start at normal pass 12 makes k 14 the
    // record's step phase plus 2.
    const int rs = Wrap(k - k0 + r.step_phase, r.Steps());
    const MLE_NOZZLE_RANGE& rg = r.p_nozzle_range[static_cast<std::size_t>(rs)];
    const I64 a = rg.first, b = rg.end, c = b - a;
    I64 a2 = a, b2 = b;
    // Returns a nozzle to plain printing and drops the sharing data that the partner's builder may
    // have left there.
    auto plain = [&](I64 j) {
      if (j < 0 || j >= v) return;
      const auto q = static_cast<std::size_t>(j);
      t.state[q] = 1;
      t.index[q] = 0;
      if constexpr (!kMwQ3) t.run[q] = 0;
      t.head[q] = static_cast<std::uint16_t>(h);
      t.pol_index[q] = 65535;
    };
    // Where the partner's range sticks out beyond this one, its nozzles print plainly again. With
    // own nozzles 15 to 25 and partner nozzles 10 to 30, 10 to 14 and 25 to 29 become state 1, and
    // 15 to 24 take the role with a run of 10.
    if (partner != nullptr && partner->Steps() > 0) {
      const MLE_NOZZLE_RANGE& pr =
          partner->p_nozzle_range[static_cast<std::size_t>(Wrap(partner->step_phase + k, partner->Steps()))];
      a2 = pr.first;
      b2 = pr.end;
      if (a2 > a)
        for (I64 j = a; j < a2 && j < v; ++j) Mark(j, mode, j - a, c, h, &r, rs);
      if (a2 < a)
        for (I64 j = a2; j < a; ++j) plain(j);
    }
    for (I64 j = std::max(a, a2); j < b && j < v; ++j) Mark(j, mode, j - a, c, h, &r, rs);
    if (partner != nullptr)
      for (I64 j = b; j < b2; ++j) plain(j);
  }

  // Marks from exactly one pass, the one with ordinal k. The walk passes over earlier ordinals and
  // ends at k whether or not anything was marked. `q` is the pass number that the POL numbers are
  // derived from.
  void HeaderFooterPol(const MLE_SEQ& r, int mode, I64 k, I64 q, int h, bool lowerTable) {
    const int g0 = Ps(h).group[0];
    const I64 lc = m->count[MLE_LOWER];
    WalkUsed(r, [&](const PassWalk& w) {
      if (w.ordinal < k) return true;
      if (w.ordinal > k) return false;
      int grp = w.Group();
      // For the footer the group comes from the lower table rather than from the record, matching
      // the groups that Footer takes from that table.
      if (lowerTable && lc > 0 && !m->lower_table.empty())
        grp = m->lower_table[static_cast<std::size_t>(Wrap(r.group_phase + w.ordinal,
                                                           std::min<I64>(lc, static_cast<I64>(m->lower_table.size()))))]
                  .group;
      if (grp != g0 || !LinedUp(w.raster)) return false;
      bool marked = false;
      const MLE_NOZZLE_RANGE& rg = w.Range();
      Mapped(w.raster, rg.first, rg.end, [&](I64 j, I64 j0) {
        Mark(j, mode, j - j0, rg.end - rg.first, h, &r, w.step);
        marked = true;
      });
      // POL pass numbers count from the first normal pass, so the upper and second passes are
      // taken off. With 6 of them, a `q` of 20 and a POL distance of 4, mode 2 stores 14 in pol_a
      // and mode 3 stores 18 in pol_b.
      const I64 us = m->count[MLE_UPPER] + m->count[MLE_SECOND];
      if (marked) {
        if (mode == 3)
          t.pol_b = static_cast<std::int32_t>(q - us + m->pol_distance);
        else
          t.pol_a = static_cast<std::int32_t>(q - us);
      }
      return false;
    });
  }

  void HeadsOl(const MLE_SEQ& r, I64 k, int h, bool footer) {
    if (m->head_start.size() < 2 || r.Steps() == 0) return;
    MLE_HEAD_STATE& ps = Ps(h);
    const int step = PassStep(r, k);
    const MLE_NOZZLE_RANGE& rg = r.p_nozzle_range[static_cast<std::size_t>(step)];
    // In the footer phases the groups come from table entries through head 0, so they are copied
    // from there. Elsewhere this head's own record supplies them.
    if (footer) {
      ps.group[0] = Ps(0).group[0];
      ps.group[1] = Ps(0).group[1];
    } else {
      ps.group[0] = static_cast<std::uint16_t>(PassGroup(r, k));
      ps.group[1] = static_cast<std::uint16_t>(PassSubGroup(r, k));
    }
    // GetNozzleInfo cuts the virtual nozzles into heads with these two bounds, so they are stored
    // even if no overlap data follows.
    ps.first = rg.first;
    ps.end = rg.end;
    // Each overlap entry belongs to a pair of neighbours, entry h - 1 joining head h to the one
    // before it. Head 0 has no such pair.
    if (h < 1 || static_cast<std::size_t>(h - 1) >= m->overlap.size()) return;
    MLE_OVERLAP& ov = m->overlap[static_cast<std::size_t>(h - 1)];
    if (ov.weights.empty() || rg.first >= rg.end) return;
    const std::uint16_t pol =
        r.has_pol_index != 0 && !r.p_pol_index.empty() ? r.p_pol_index[static_cast<std::size_t>(step)] : 65535;
    for (I64 n = rg.first; n < std::min<I64>(rg.end, v); ++n) {
      // Weights are indexed from the first nozzle of the later head. Only nozzles that already
      // have a state receive the POL index, so the result depends on which records came earlier in
      // the sequence. 65535 is stored as -1 in the signed weight.
      const I64 w = n - ov.start;
      if (t.state[static_cast<std::size_t>(n)] != 0 && w >= 0 && w < static_cast<I64>(ov.weights.size()))
        ov.weights[static_cast<std::size_t>(w)] = static_cast<std::int16_t>(pol);
    }
  }

  // The lower pass takes its nozzle range and groups from the schedule's lower table; the record
  // supplies just the feeds for the position. Only the state is set, so index, head and POL index
  // keep their cleared values until a sharing builder fills them.
  void Footer(const MLE_SEQ& lower, I64 k, int h) {
    if (k < 0 || k >= static_cast<I64>(m->lower_table.size())) return;
    const MLE_NOZZLE_ENTRY& e = m->lower_table[static_cast<std::size_t>(k)];
    Ps(h).group[0] = e.group;
    Ps(h).group[1] = e.sub_group;
    t.vpos = static_cast<std::int32_t>(PassRaster(lower, lower.start_raster, k));
    if (e.first >= e.end) return;
    Widen(e.first, e.end);
    for (I64 n = std::max<I64>(e.first, 0); n < std::min<I64>(e.end, v); ++n) t.state[static_cast<std::size_t>(n)] = 1;
  }

  // Suppresses nozzles that a lower pass of the same group but another sub-group also covers.
  // States 1 to 3 become 5, while nozzles that do not print or already have an MWSW role stay as
  // they are. Without fourth-phase passes it does nothing.
  void FooterUpdate(const MLE_SEQ& r, int h) {
    if (!Fourth()) return;
    const int g0 = Ps(h).group[0], g1 = Ps(h).group[1];
    WalkHead(r, r.end_raster, [&](const PassWalk& w) {
      // The current pass is a normal or fourth one: a lower pass on its
      // raster shares every nozzle with it.
      if (!LinedUp(w.raster)) return true;
      if (w.ordinal >= static_cast<I64>(m->lower_table.size())) return true;
      const MLE_NOZZLE_ENTRY& e = m->lower_table[static_cast<std::size_t>(w.ordinal)];
      if (e.group != g0 || e.sub_group == g1) return true;
      Mapped(w.raster, e.first, e.end, [&](I64 j, I64) {
        std::uint8_t& st = t.state[static_cast<std::size_t>(j)];
        if (st >= 1 && st <= 3) st = 5;
      });
      return true;
    });
  }

  void NormalUpdate(const MLE_SEQ& r, int h) {
    if (!Fourth()) return;
    const int g0 = Ps(h).group[0], g1 = Ps(h).group[1];
    // Once a pass with the current group and sub-group has been met, this stays set for the rest
    // of the walk. From then on shared nozzles are switched off with 0 instead of being suppressed
    // with 5, and a later MWSW role cannot bring them back, since those builders skip state 0.
    bool clear = false;
    WalkHead(r, r.end_raster, [&](const PassWalk& w) {
      // The current pass is a fourth or lower one: a normal pass on its
      // raster shares every nozzle with it.
      if (w.Group() != g0 || !LinedUp(w.raster)) return true;
      if (w.SubGroup() == g1) clear = true;
      Mapped(w.raster, w.Range().first, w.Range().end, [&](I64 j, I64) {
        std::uint8_t& st = t.state[static_cast<std::size_t>(j)];
        if (st >= 1 && st <= 3) st = clear ? 0 : 5;
      });
      return true;
    });
  }

  I64 UpperOffset() const {
    return m->column_offset.empty() ? 0 : m->column_offset[static_cast<std::size_t>(m->column_max)];
  }

  template <class F>
  void MwswWalk(const MLE_SEQ& r, int h, F f) {
    if (!Fourth()) return;
    const int g0 = Ps(h).group[0], g1 = Ps(h).group[1];
    // The record's end is pulled in by the offset of the upper column, so the walk stops that many
    // rasters earlier.
    WalkHead(r, r.end_raster - UpperOffset(), [&](const PassWalk& w) {
      if (w.ordinal >= m->count[MLE_FOURTH]) return false;
      // During the fourth phase the record also contains the current pass; without this test the
      // pass could be compared with itself. Passes in the same sub-group are left out as well.
      const bool self = fourth_pass && w.raster == t.vpos;
      if (!self && w.Group() == g0 && w.SubGroup() != g1 && LinedUp(w.raster)) f(w);
      return true;
    });
  }

  void MwswUpdate(const MLE_SEQ& r, int h) {
    MwswWalk(r, h, [&](const PassWalk& w) {
      Mapped(w.raster, w.Range().first, w.Range().end, [&](I64 j, I64) {
        std::uint8_t& st = t.state[static_cast<std::size_t>(j)];
        if (st >= 1 && st <= 3) st = 5;
      });
    });
  }

  // Takes any nozzle with a state, so one just suppressed by MwswUpdate gets its role here.
  // Nozzles at 0 stay off.
  void MwswPol(const MLE_SEQ& r, int state, int h) {
    MwswWalk(r, h, [&](const PassWalk& w) {
      const MLE_NOZZLE_RANGE& rg = w.Range();
      Mapped(w.raster, rg.first, rg.end, [&](I64 j, I64 j0) {
        if (t.state[static_cast<std::size_t>(j)] != 0) Mark(j, state, j - j0, rg.end - rg.first, h, &r, w.step);
      });
    });
  }

  // Gives a role to the pass's own nozzles that are still suppressed after the other passes were
  // handled. Its rows swap the roles of MwswPol: kind 7 means role 7 under other passes but role 6
  // here, and kind 8 the reverse.
  void MwswPolUpdate(const MLE_SEQ& r, int state, I64 k, int h) {
    if (r.Steps() == 0) return;
    const int step = PassStep(r, k);
    const MLE_NOZZLE_RANGE& rg = r.p_nozzle_range[static_cast<std::size_t>(step)];
    for (I64 n = rg.first; n < std::min<I64>(rg.end, v); ++n)
      if (t.state[static_cast<std::size_t>(n)] == 5) Mark(n, state, n - rg.first, rg.end - rg.first, h, &r, step);
  }

  void FtransPol(const MLE_SEQ& ft, int h) {
    const int g0 = Ps(h).group[0];
    // Range, group and POL index come from the FTrans table, one entry per pass, so the walk ends
    // where the table does. Marking starts at the entry's second trim, and only plainly printing
    // nozzles change.
    WalkUsed(ft, [&](const PassWalk& w) {
      if (w.ordinal >= static_cast<I64>(m->ftrans_table.size())) return false;
      const MLE_FTRANS_ENTRY& e = m->ftrans_table[static_cast<std::size_t>(w.ordinal)];
      if (e.group != g0 || !LinedUp(w.raster)) return true;
      bool marked = false;
      Mapped(w.raster, e.trim2, e.end, [&](I64 j, I64 j0) {
        if (t.state[static_cast<std::size_t>(j)] != 1) return;
        Mark(j, 2, j - j0, e.end - e.trim2, h, nullptr, 0);
        t.pol_index[static_cast<std::size_t>(j)] = e.pol_index;
        marked = true;
      });
      if (marked) t.pol_a = static_cast<std::int32_t>(m->count[MLE_NORMAL] + w.ordinal);
      return true;
    });
  }

  // Marks the nozzles of pass p of a record that fall inside its
  // propagation area.
  void PropagationUpdate(const MLE_SEQ& r, int mode, I64 pass, int h) {
    // Both the pass bounds and the raster bounds are half-open, so an area whose end is not past
    // its start marks nothing.
    if (!r.has_prop_area || r.pa_end_raster <= r.pa_start_raster || r.Steps() == 0) return;
    if (pass < r.pa_first_index || pass >= r.pa_end_index) return;
    const I64 q = pass - r.pa_first_index;
    const int n = r.Steps();
    const int step = Wrap(r.pa_first_step + q, n);
    const MLE_NOZZLE_RANGE& rg = r.p_nozzle_range[static_cast<std::size_t>(step)];
    if (rg.end <= rg.first) return;
    // The pass's raster is counted from the area's first pass and step, not from the start of the
    // record.
    const I64 x = PassRasterFrom(r, r.pa_first_raster, r.pa_first_step, q);
    if (rg.end * p + x <= r.pa_start_raster || r.pa_end_raster <= rg.first * p + x) return;
    if (!LinedUp(x)) return;
    // Nozzles are tested one by one against the area. With pitch 4, a pass at 1000, range 10 to 20
    // and an area from 1050 to 1070, nozzles 13 to 17 on rasters 1052 to 1068 are marked, with
    // places 3 to 7 in the range.
    for (I64 i = 0; i < rg.end - rg.first; ++i) {
      const I64 raster = rg.first * p + x + i * p;
      const I64 j = (x - t.vpos) / p + rg.first + i;
      if (raster < r.pa_start_raster || raster >= r.pa_end_raster || j < 0 || j >= v) continue;
      Mark(j, mode, i, rg.end - rg.first, h, &r, step);
      Widen(j, j + 1);
      // Has to follow Mark, as it passes on the POL index that Mark may just have stored for this
      // nozzle.
      if (m->lht && LHT_GetEnable(m->lht.get()))
        LHT_UpdateLayerArrayOfVirtualNozzleArray(
            m->lht.get(), static_cast<int>(m->ink_priority.size()), m->ink_priority.data(), static_cast<int>(j),
            t.pol_index[static_cast<std::size_t>(j)], static_cast<int>(i), mode == 2 ? 1 : 2);
    }
  }

  // Passes of a kind-11 record above the current one in its group share
  // nozzles with it: those turn into the overlap role 3.
  void UpperShare(const MLE_SEQ& r, int h) {
    const int g0 = Ps(h).group[0];
    WalkUsed(r, [&](const PassWalk& w) {
      if (w.Group() != g0 || w.raster <= t.vpos || !LinedUp(w.raster)) return true;
      const MLE_NOZZLE_RANGE& rg = w.Range();
      Mapped(w.raster, rg.first, rg.end, [&](I64 j, I64 j0) {
        if (t.state[static_cast<std::size_t>(j)] == 1) Mark(j, 3, j - j0, rg.end - rg.first, h, &r, w.step);
      });
      // The number is stored for each lined-up pass below in the group, even if none of its
      // nozzles changed, and the last one stays. The second-phase count is taken off the ordinal,
      // so ordinal 7 after 3 second passes gives 4.
      t.pol_b = static_cast<std::int32_t>(w.ordinal - m->count[MLE_SECOND]);
      return true;
    });
  }

  // The FTrans pass k itself: its entry's nozzles print up to the first
  // trimmed end and share the rest in role 3; false past the FTrans table.
  bool FtransAppend(const MLE_SEQ& r, I64 k, I64 d, int h) {
    if (k >= static_cast<I64>(m->ftrans_table.size())) return false;
    const MLE_FTRANS_ENTRY& en = m->ftrans_table[static_cast<std::size_t>(k)];
    Ps(h).group[0] = en.group;
    Ps(h).group[1] = en.sub_group;
    t.vpos = static_cast<std::int32_t>(PassRaster(r, r.start_raster, k));
    if (en.first < en.end) Widen(en.first, en.end);
    // With a first nozzle of 0, first trim 80 and end 100, nozzles 0 to 79 print plainly and 80 to
    // 99 share in role 3 with places 0 to 19.
    for (I64 j = std::max<I64>(en.first, 0); j < std::min<I64>(en.trim1, v); ++j)
      t.state[static_cast<std::size_t>(j)] = 1;
    for (I64 j = std::max<I64>(en.trim1, 0); j < std::min<I64>(en.end, v); ++j) {
      Mark(j, 3, j - en.trim1, en.end - en.trim2, h, nullptr, 0);
      t.pol_index[static_cast<std::size_t>(j)] = en.pol_index;
    }
    t.pol_b = static_cast<std::int32_t>(m->count[MLE_NORMAL] + k + d);
    // Runs last because it needs the position, group and used window set above, and it only
    // converts the nozzles that were left in state 1.
    FtransPol(r, h);
    return true;
  }

  // With the NHC record: the kind-4 passes sharing the lower pass's printing
  // nozzles give them their head and POL index, and raise the row bound to
  // the end of the shared range (its nozzle count kept in `share`).
  void NhcShare(const MLE_SEQ& r, int h, I64& bound, I64& share) {
    // States stay at 1 here. MakeHeadTable turns the range up to `bound` into roles 2 and 3
    // afterwards, and reads back the head numbers stored here.
    const int g0 = Ps(h).group[0];
    WalkUsed(r, [&](const PassWalk& w) {
      if (w.Group() != g0 || !LinedUp(w.raster)) return true;
      const MLE_NOZZLE_RANGE& rg = w.Range();
      I64 hi = -1;
      Mapped(w.raster, rg.first, rg.end, [&](I64 j, I64) {
        if (t.state[static_cast<std::size_t>(j)] != 1) return;
        t.head[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(h);
        if (r.has_pol_index != 0 && !r.p_pol_index.empty())
          t.pol_index[static_cast<std::size_t>(j)] = r.p_pol_index[static_cast<std::size_t>(w.step)];
        hi = j + 1;
      });
      if (hi >= 0) {
        t.pol_a = t.pol_b = static_cast<std::int32_t>(w.ordinal);
        bound = std::max(bound, hi);
        share = rg.end - rg.first;
      }
      return true;
    });
  }

  // Spreads head 0's groups to the other heads and leaves their nozzle bounds alone. A
  // heads-overlap record later in the sequence may still replace a head's groups.
  void CopyHeadState() {
    for (std::size_t i = 1; i < m->head_state.size(); ++i) {
      m->head_state[i].group[0] = m->head_state[0].group[0];
      m->head_state[i].group[1] = m->head_state[0].group[1];
    }
  }

  // Adds the block number and the place within the block, then takes the parity, so the sequence
  // flips at each block border. With distance 4, pass 6 is block 1, place 2, sum 3, giving 1, or 0
  // when negated. The extra + 2 keeps negative numbers at 0 or 1.
  std::uint16_t Parity(I64 pol, bool negated) const {
    const I64 d = std::max<I64>(m->pol_distance, 1);
    const int plain = static_cast<int>(((pol / d + pol % d) % 2 + 2) % 2);
    return static_cast<std::uint16_t>(negated ? 1 - plain : plain);
  }
};

// What the builders of one phase need besides the record.
struct PassCtx {
  I64 k = 0;   // pass index within the phase
  I64 pp = 0;  // pass whose table is built (after folding)
  I64 d = 0;   // POL pass distance
  I64 bound = 0, share = 0;  // lower phase with the NHC record
};

// The builder a record runs in a phase, chosen by its base kind.
enum class Op : std::uint8_t {
  Lead,             // the phase's own pass: append in mode 1, update, copy the head state
  FourthLead,       // the fourth pass: append in mode 1, copy the head state
  Append,           // append the current pass's step in the mode
  Update,           // clear the printing nozzles other passes take over
  Pol,              // POL marks on printing nozzles
  PolPriority,      // POL marks before earlier overlap marks
  PolAppend,        // POL marks of the normal pass's own step
  UpperShare,       // kind-11 passes above share nozzles in role 3
  HeadsOl,          // heads-overlap append
  HeadsOlFooter,    // heads-overlap footer
  HeaderPol,        // header/footer POL without the lower table
  FooterPol,        // header/footer POL with the lower table
  Footer,           // the lower pass from its lower entry, copy the head state
  FooterUpdate,     // suppress under lower passes of another sub-group
  NormalUpdate,     // suppress under normal passes
  MwswUpdate,       // suppress under fourth passes of another sub-group
  MwswPol,          // MWSW role (the mode) under fourth passes
  MwswPolUpdate,    // MWSW role (the mode) on the pass's own suppressed nozzles
  FtransLead,       // the FTrans pass from its entry, then the FTrans POL
  FtransPol,        // FTrans POL marks
  NhcShare,         // kind-4 passes sharing the lower pass (NHC record)
  Propagation,      // marks inside the record's propagation area
};

struct Rule {
  int kind;  // base kind (the layer code mod the head factor)
  Op op;
  int mode;  // builder mode or state, where the builder takes one
};

// Records are visited in their order; each runs the row of its base kind.
// clang-format off
// propagation areas (every phase)
//   kind  builder              mode
constexpr Rule kPropagation[] = {
    {3,    Op::Propagation,         2},
    {20,   Op::Propagation,         2},
    {22,   Op::Propagation,         2},
    {25,   Op::Propagation,         2},
    {4,    Op::Propagation,         3},
    {21,   Op::Propagation,         3},
    {23,   Op::Propagation,         3},
    {26,   Op::Propagation,         3},
    {16,   Op::HeadsOl,             0},
};
// upper phase
//   kind  builder              mode
constexpr Rule kUpper[] = {
    {0,    Op::Lead,                1},
    {1,    Op::Update,              0},
    {9,    Op::Update,              0},
    {3,    Op::Pol,                 3},
    {11,   Op::UpperShare,          0},
    {13,   Op::PolPriority,         3},
    {15,   Op::HeadsOl,             0},
    {20,   Op::HeaderPol,           2},
    {21,   Op::HeaderPol,           3},
};
// second phase
//   kind  builder              mode
constexpr Rule kSecond[] = {
    {9,    Op::Lead,                1},
    {11,   Op::Append,              2},
    {13,   Op::PolPriority,         3},
    {18,   Op::HeadsOl,             0},
    {1,    Op::Update,              0},
    {3,    Op::Pol,                 3},
};
// normal phase
//   kind  builder              mode
constexpr Rule kNormal[] = {
    {1,    Op::Append,              1},
    {2,    Op::FooterUpdate,        0},
    {3,    Op::Append,              2},
    {4,    Op::Append,              3},
    {6,    Op::MwswUpdate,          0},
    {7,    Op::MwswPol,             7},
    {8,    Op::MwswPol,             6},
    {13,   Op::PolAppend,           2},
    {14,   Op::PolAppend,           3},
    {16,   Op::HeadsOl,             0},
};
// fourth phase: the pass itself
//   kind  builder              mode
constexpr Rule kFourth[] = {
    {16,   Op::HeadsOl,             0},
    {6,    Op::FourthLead,          1},
};
// fourth phase: what other passes print
//   kind  builder              mode
constexpr Rule kFourthUpdate[] = {
    {1,    Op::NormalUpdate,        0},
    {4,    Op::NormalUpdate,        0},
    {2,    Op::FooterUpdate,        0},
    {6,    Op::MwswUpdate,          0},
    {7,    Op::MwswPol,             7},
    {8,    Op::MwswPol,             6},
};
// fourth phase: MWSW roles of its own suppressed nozzles
//   kind  builder              mode
constexpr Rule kFourthPolUpdate[] = {
    {7,    Op::MwswPolUpdate,       6},
    {8,    Op::MwswPolUpdate,       7},
};
// FTrans phase
//   kind  builder              mode
constexpr Rule kFtrans[] = {
    {4,    Op::Pol,                 2},
    {10,   Op::FtransLead,          0},
    {14,   Op::PolPriority,         2},
    {19,   Op::HeadsOlFooter,       0},
};
// lower phase
//   kind  builder              mode
constexpr Rule kLower[] = {
    {14,   Op::PolPriority,         2},
    {17,   Op::HeadsOlFooter,       0},
    {22,   Op::FooterPol,           2},
    {23,   Op::FooterPol,           3},
    {2,    Op::Footer,              0},
    {4,    Op::Pol,                 2},
    {10,   Op::FtransPol,           0},
};
// lower phase: what other passes print
//   kind  builder              mode
constexpr Rule kLowerUpdate[] = {
    {1,    Op::NormalUpdate,        0},
    {6,    Op::MwswUpdate,          0},
    {7,    Op::MwswPol,             7},
    {8,    Op::MwswPol,             6},
};
// lower phase with the NHC record
//   kind  builder              mode
constexpr Rule kLowerNhc[] = {
    {2,    Op::Footer,              0},
    {4,    Op::NhcShare,            0},
    {17,   Op::HeadsOlFooter,       0},
    {22,   Op::FooterPol,           2},
    {23,   Op::FooterPol,           3},
};
// clang-format on

// Runs one builder; false when the head table cannot be built.
bool Apply(Builder& b, const Rule& rule, const MLE_SEQ& r, PassCtx& c) {
  const int h = r.Head();
  const int mode = rule.mode;
  switch (rule.op) {
    case Op::Lead:
      // Append comes first because Update relies on the position, group and used end that it sets.
      b.Append(r, 1, c.k, h);
      b.Update(r, h);
      b.CopyHeadState();
      break;
    case Op::FourthLead:
      b.Append(r, 1, c.k, h);
      b.CopyHeadState();
      break;
    case Op::Append:
      b.Append(r, mode, c.k, h);
      break;
    case Op::Update:
      b.Update(r, h);
      break;
    case Op::Pol:
      b.Pol(r, mode, h);
      break;
    case Op::PolPriority:
      b.PolPriority(r, mode, h);
      break;
    case Op::PolAppend:
      b.PolAppend(r, mode, c.k, h);
      break;
    case Op::UpperShare:
      b.UpperShare(r, h);
      break;
    case Op::HeadsOl:
      b.HeadsOl(r, c.k, h, false);
      break;
    case Op::HeadsOlFooter:
      b.HeadsOl(r, c.k, h, true);
      break;
    case Op::HeaderPol:
      b.HeaderFooterPol(r, mode, c.k, c.pp, h, false);
      break;
    case Op::FooterPol:
      // Mode 2 takes the POL distance off here because MakeHeadTable adds it to pol_a at the end
      // of the page-end phases. With 6 passes before the normal phase, distance 4 and pass 20,
      // pol_a is first 10 and ends as 14.
      b.HeaderFooterPol(r, mode, c.k, mode == 2 ? c.pp - c.d : c.pp, h, true);
      break;
    case Op::Footer:
      b.Footer(r, c.k, h);
      b.CopyHeadState();
      break;
    case Op::FooterUpdate:
      b.FooterUpdate(r, h);
      break;
    case Op::NormalUpdate:
      b.NormalUpdate(r, h);
      break;
    case Op::MwswUpdate:
      b.MwswUpdate(r, h);
      break;
    case Op::MwswPol:
      b.MwswPol(r, mode, h);
      break;
    case Op::MwswPolUpdate:
      b.MwswPolUpdate(r, mode, c.k, h);
      break;
    case Op::FtransLead:
      // The one builder whose failure reaches the caller: a pass past the FTrans table makes the
      // head table fail.
      return b.FtransAppend(r, c.k, c.d, h);
    case Op::FtransPol:
      b.FtransPol(r, h);
      break;
    case Op::NhcShare:
      b.NhcShare(r, h, c.bound, c.share);
      break;
    case Op::Propagation:
      // Takes the pass number of the page, not the index within the phase, since the area's bounds
      // are compared with that.
      b.PropagationUpdate(r, mode, c.pp, h);
      break;
  }
  return true;
}

// One walk over the records with a phase's rules.
template <std::size_t N>
bool RunRules(Builder& b, const Rule (&rules)[N], PassCtx& c) {
  // The order of the records decides the order of the builders; the row order within a rule table
  // has no effect as long as each kind appears once. With a head factor of 200, a record of kind
  // 201 runs the row of kind 1 for head 1.
  for (const MLE_SEQ& r : b.m->seq) {
    const int kind = r.BaseKind();
    for (const Rule& rule : rules)
      if (rule.kind == kind) {
        if (!Apply(b, rule, r, c)) return false;
        break;
      }
  }
  return true;
}

}  // namespace

int MakeHeadTable(MLE_INSTANCE* m, std::int32_t pass) {
  Builder b(m);
  MLE_HEAD_TABLE& t = m->head_table;
  const auto& cnt = m->count;
  const I64 u = cnt[MLE_UPPER], s = cnt[MLE_SECOND], n = cnt[MLE_NORMAL], f = cnt[MLE_FOURTH], ft = cnt[MLE_FTRANS],
            l = cnt[MLE_LOWER];
  // `bb` is the first normal pass of the page and `e` the first one after the normal phase.
  const I64 bb = u + s, e = bb + n;
  const auto vn = static_cast<std::size_t>(m->virtual_nozzle_num);
  // The arrays must already have the size of the virtual head, because the builders index them up
  // to that count without further checks.
  if (t.state.size() != vn) return 0;
  if (pass < 0 || pass >= e + f + ft + l) return 0;

  const bool folded = (m->logic.logic_flags & 0x100) != 0;
  const I64 fold = m->rsc->fold_cycle;
  I64 pp = pass;
  // Folding builds passes outside the normal phase from an equivalent pass counted from the normal
  // start. With a normal start of 6 and a fold of 8, pass 4 becomes 6 + 8 - 2 = 12, and pass 33
  // after the normal phase becomes 6 + 27 % 8 = 9. Normal passes stay unchanged.
  if (folded && fold > 0) {
    if (pass < bb)
      pp = bb + fold - ((bb - pass) % fold);
    else if (pass >= e)
      pp = bb + ((pass - bb) % fold);
  }

  // Nothing of the preceding pass may remain in the arrays, as the builders below decide by the
  // states they find.
  std::fill(t.state.begin(), t.state.end(), 0);
  std::fill(t.index.begin(), t.index.end(), 0);
  std::fill(t.run.begin(), t.run.end(), 0);
  std::fill(t.head.begin(), t.head.end(), 0);
  std::fill(t.pol_index.begin(), t.pol_index.end(), 65535);
  t.used_first = m->virtual_nozzle_num;
  t.used_end = 0;
  t.nozzle_shift = 0;
  const I64 d = m->pol_distance;

  PassCtx c;
  c.pp = pp;
  c.d = d;
  if (m->logic.logic_flags & 0x200u) {
    // Propagation areas: the marks come from the areas of the partner
    // records; the vertical position from the phase's own record.
    if (m->lht && LHT_GetEnable(m->lht.get())) LHT_ResetLayerArrayOfVirtualNozzleArray(m->lht.get());
    const MLE_SEQ* nr = m->Slot(1);
    const MLE_SEQ* at = pp < u ? m->Slot(0) : (pp < u + n ? nr : m->Slot(2));
    const I64 k = pp < u ? pp : (pp < u + n ? pp - u : pp - u - n);
    // The position has to be known before the rules run, since the propagation builder uses it to
    // map passes onto nozzles and does not set it.
    if (at != nullptr) t.vpos = static_cast<std::int32_t>(PassRaster(*at, at->start_raster, k));
    if (nr != nullptr) b.Ps(0).group[0] = static_cast<std::uint16_t>(PassGroup(*nr, pp - u));
    b.CopyHeadState();
    c.k = pp - u;
    RunRules(b, kPropagation, c);
    t.pol_parity = b.Parity(pp, false);
    t.pol_a = static_cast<std::int32_t>(pp - u);
    t.pol_b = static_cast<std::int32_t>(pp - u + d);
  } else if (pp < u) {
    c.k = pp;
    RunRules(b, kUpper, c);
    t.pol_parity = b.Parity(t.pol_b, true);
  } else if (pp < bb) {
    c.k = pp - u;
    RunRules(b, kSecond, c);
    t.pol_parity = b.Parity(t.pol_b, true);
    // Counts back from the first normal pass, so with 3 second passes the middle one gets -2.
    t.pol_a = static_cast<std::int32_t>(c.k - s);
  } else if (pp < e) {
    c.k = pp - bb;
    RunRules(b, kNormal, c);
    t.pol_parity = b.Parity(c.k, false);
    t.pol_a = static_cast<std::int32_t>(c.k);
    // The two POL numbers of a normal pass lie one POL distance apart: normal pass 5 with distance
    // 4 gives 5 and 9.
    t.pol_b = static_cast<std::int32_t>(c.k + d);
  } else if (pp < e + f) {
    c.k = pp - e;
    // Must be set before the rules run, or the walk over the fourth passes would treat the current
    // pass as a neighbour.
    b.fourth_pass = true;
    // Three separate walks keep the order independent of the records: the pass is laid down, then
    // other passes suppress or share its nozzles, then nozzles still suppressed get a role of
    // their own.
    RunRules(b, kFourth, c);
    RunRules(b, kFourthUpdate, c);
    RunRules(b, kFourthPolUpdate, c);
  } else {
    if (pp < e + f + ft) {
      c.k = pp - e - f;
      if (!RunRules(b, kFtrans, c)) return 0;
    } else {
      c.k = pp - e - f - ft;
      if (c.k >= l || c.k >= static_cast<I64>(m->lower_table.size())) return 0;
      const MLE_NOZZLE_ENTRY& le = m->lower_table[static_cast<std::size_t>(c.k)];
      if (!m->has_nhc) {
        RunRules(b, kLower, c);
        RunRules(b, kLowerUpdate, c);
      } else {
        // Starting at the entry's first nozzle means that, if no kind-4 pass shares, the bound
        // does not move and the split below is skipped.
        c.bound = le.first;
        RunRules(b, kLowerNhc, c);
        // The shared range is split into two roles. With first nozzle 0, a share of 20 and a bound
        // of 35, nozzles 0 to 19 get role 2 with places 0 to 19, and 20 to 34 get role 3 with
        // places 0 to 14. The head and POL index from NhcShare are kept.
        if (c.bound > le.first)
          for (I64 j = le.first, i = 0; j < std::min<I64>(c.bound, b.v); ++j, ++i) {
            const bool first = i < c.share;
            b.Mark(j, first ? 2 : 3, first ? i : i - c.share, c.share, t.head[static_cast<std::size_t>(j)], nullptr,
                   0);
          }
        // A flagged lower pass prints nothing beyond its shared range, so the remaining nozzles
        // are switched off.
        if (c.k < static_cast<I64>(m->nhc.flags.size()) && m->nhc.flags[static_cast<std::size_t>(c.k)])
          for (I64 j = std::max<I64>(c.bound, 0); j < std::min<I64>(le.end, b.v); ++j) b.Clear(j);
      }
    }
    // A value of -1 skips this step. The parity is taken before the POL distance is added, so
    // swapping the two lines would change it.
    if (t.pol_a != -1) {
      t.pol_parity = b.Parity(t.pol_a, true);
      t.pol_a = static_cast<std::int32_t>(t.pol_a + d);
    }
  }
  if (!folded || fold <= 0) {
    // Tighten the used bounds to the nozzles that print.
    const I64 v = m->virtual_nozzle_num;
    // The builders may have marked nozzles outside the widened window or cleared some inside it. A
    // bound that touches a nozzle with a state moves outward over its neighbours with one;
    // otherwise it moves inward. If 10 to 14 of a window from 10 to 50 were cleared, the first
    // bound becomes 15. Suppressed nozzles count as used.
    I64 uf = std::clamp<I64>(t.used_first, 0, v), ue = std::clamp<I64>(t.used_end, 0, v);
    if (uf < v && t.state[static_cast<std::size_t>(uf)] != 0) {
      while (uf > 0 && t.state[static_cast<std::size_t>(uf - 1)] != 0) --uf;
    } else {
      while (uf < v && t.state[static_cast<std::size_t>(uf)] == 0) ++uf;
    }
    if (ue > 0 && t.state[static_cast<std::size_t>(ue - 1)] != 0) {
      while (ue < v && t.state[static_cast<std::size_t>(ue)] != 0) ++ue;
    } else {
      while (ue > uf && t.state[static_cast<std::size_t>(ue - 1)] == 0) --ue;
    }
    // If no nozzle is left, both bounds meet and the window is empty.
    if (ue < uf) ue = uf;
    t.used_first = static_cast<std::int32_t>(uf);
    t.used_end = static_cast<std::int32_t>(ue);
    return 1;
  }

  // The table was built for the folded pass, so its POL numbers are moved by the folding distance
  // to count real passes: pass 33 built as 9 adds 24.
  t.pol_a = static_cast<std::int32_t>(t.pol_a + (pass - pp));
  t.pol_b = static_cast<std::int32_t>(t.pol_b + (pass - pp));
  const MLE_SEQ* nr = m->Slot(1);
  if (nr == nullptr) return 0;
  I64 ext;
  if (pass < bb) {
    // Backward from the normal start: whole cycles first, then single steps.
    const I64 back = bb - pass;
    // With 10 passes to go back and 4 steps per cycle, two whole cycles are taken off and then two
    // single feeds. The step is lowered before its feed is subtracted, because a feed leads from
    // its own step to the next.
    const I64 nn = nr->Steps();
    ext = static_cast<I64>(nr->start_raster) - (back / nn) * nr->cycle_length;
    int step = PassStep(*nr, 0);
    for (I64 i = 0; i < back % nn; ++i) {
      step = Wrap(step - 1, nn);
      ext -= nr->p_feed[static_cast<std::size_t>(step)];
    }
  } else {
    ext = PassRaster(*nr, nr->start_raster, pass - bb);
  }
  t.vpos = static_cast<std::int32_t>(ext);
  // A normal pass stands where the normal record puts it, so it needs no nozzle shift.
  if (pass >= bb && pass < e) return 1;
  const MLE_SEQ* own = nullptr;
  I64 k = 0;
  if (pass < u)
    own = m->Slot(0), k = pass;
  else if (pass < bb)
    own = m->Slot(9), k = pass - u;
  else if (pass < e + ft)
    own = m->Slot(10), k = pass - e;
  else
    own = m->Slot(2), k = pass - e - ft;
  if (own == nullptr) return 1;
  // The head really stands where the phase's own record puts it, while the table describes the
  // continued normal pattern. The difference becomes a nozzle shift: pattern at 1040, own record
  // at 1000 and pitch 4 give a shift of 10. A difference that is not a whole number of pitches
  // cannot be expressed in nozzles and fails.
  const I64 ref = PassRaster(*own, own->start_raster, k);
  const I64 diff = ext - ref;
  if (b.p <= 0 || diff % b.p != 0) return 0;
  t.vpos = static_cast<std::int32_t>(ref);
  t.nozzle_shift = static_cast<std::int32_t>(diff / b.p);
  return 1;
}

std::int32_t MLE_MakeHeadTable(MLE_INSTANCE* m) {
  if (!MakeHeadTable(m, m->current_pass)) return MLE_ERR_HT_MAKE;
  m->vpos = MleVerticalPosition(m);
  MLE_NOZZLE_INFO& ni = m->nozzle_info;
  ni.group = m->head_state[0].group[0];
  ni.sub_group = m->head_state[0].group[1];
  ni.pol_parity = m->head_table.pol_parity;
  // With several heads the record is prepared for head 0, which has no neighbour before it. The
  // overlap with head 1 is given relative to head 0's first nozzle. Both head_state entries must
  // exist here.
  if (m->head_start.size() >= 2 && !m->overlap.empty()) {
    ni.head = 0;
    ni.nozzle_num = static_cast<std::uint16_t>(m->rsc->p_head_nozzle_num[0]);
    ni.prev_overlap_start = ni.prev_overlap_end = 0;
    ni.prev_weights = nullptr;
    const MLE_HEAD_STATE& p1 = m->head_state[1];
    ni.next_overlap_start = static_cast<std::uint16_t>(p1.first - m->head_start[0]);
    ni.next_overlap_end = static_cast<std::uint16_t>(p1.end - m->head_start[0]);
    // Offset of head 1's first used nozzle into the pair's weights; outside the weights there is
    // no pointer to give.
    const I64 off = static_cast<I64>(p1.first) - m->head_start[1];
    const auto& w = m->overlap[0].weights;
    ni.next_weights = off >= 0 && off < static_cast<I64>(w.size()) ? w.data() + off : nullptr;
  }
  return 0;
}

std::int32_t MLE_Next(MLE_INSTANCE* m, std::int32_t* vpos, std::uint8_t* finished) {
  const std::int32_t total = m->TotalPasses();
  // The counter stops at the total, so further calls after the last pass report the end again and
  // leave the table and position alone.
  if (m->current_pass < total) ++m->current_pass;
  if (m->current_pass < total) {
    if (finished != nullptr) *finished = 0;
    // `finished` is already 0 at this point, so a caller has to check the return code as well; on
    // failure the position of the preceding pass remains.
    if (!MakeHeadTable(m, m->current_pass)) return MLE_ERR_HT_NEXT;
    m->vpos = MleVerticalPosition(m);
    if (vpos != nullptr) *vpos = m->vpos;
    return 0;
  }
  if (finished != nullptr) *finished = 1;
  return 0;
}

// Also true once the counter has run past the end and for a page without passes.
int MLE_IsLastPass(const MLE_INSTANCE* m) { return m->current_pass >= m->TotalPasses() - 1 ? 1 : 0; }

std::int32_t MLE_GetVPos(const MLE_INSTANCE* m) { return m->vpos; }

std::int32_t MLE_GetPOLPassNo(const MLE_INSTANCE* m, std::int32_t* a, std::int32_t* b) {
  if (a != nullptr) *a = m->head_table.pol_a;
  if (b != nullptr) *b = m->head_table.pol_b;
  return 0;
}

namespace {
// Rounds up for either sign of a, given a positive b: 7 / 4 gives 2 and -7 / 4 gives -1. Plain
// division would round positive values down and select a nozzle above the wanted line.
I64 CeilDiv(I64 a, I64 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
}  // namespace

// Cuts the head table to one head and one ink. It works in virtual nozzles first, then converts to
// nozzles of the head, while `pos` tracks the matching table entry. The result goes into the
// engine's single record, so it must run after the table of the current pass is built.
void GetNozzleInfo(MLE_INSTANCE* m, int head, int ink) {
  MLE_NOZZLE_INFO& ni = m->nozzle_info;
  const MLE_HEAD_TABLE& t = m->head_table;
  const MLE_RESOURCE& r = *m->rsc;
  const I64 p = std::max<I64>(m->logic.nozzle_pitch, 1);
  const int heads = std::max<int>(1, static_cast<int>(std::min<std::size_t>(r.head_num, r.p_head_nozzle_num.size())));
  const I64 v = m->virtual_nozzle_num;
  // An ink outside the page's list falls back to column 0, colour code 0, no stacked shift and
  // priority 0.
  const bool inkOk = ink >= 0 && static_cast<std::size_t>(ink) < m->ink_column.size();
  const int col = inkOk ? m->ink_column[static_cast<std::size_t>(ink)] : 0;
  const std::uint8_t code = inkOk ? m->ink_code[static_cast<std::size_t>(ink)] : 0;
  auto headStart = [&](int h) -> I64 {
    return static_cast<std::size_t>(h) < m->head_start.size() ? m->head_start[static_cast<std::size_t>(h)] : 0;
  };
  // The raster of virtual nozzle 0 as this ink's column sees it, the base of the raster to nozzle
  // conversions below.
  I64 raster =
      (static_cast<std::size_t>(col) < m->column_offset.size() ? m->column_offset[static_cast<std::size_t>(col)] : 0) +
      t.vpos;
  int h = ((head % heads) + heads) % heads;
  if (m->nlm && NLM_IsValid(m->nlm.get())) {
    const int shift = NLM_GetHeadTopShiftAmount(code, m->nlm.get());
    const int j = (shift < 0 ? -shift : shift) % heads;
    raster += (shift >= 0 ? 1 : -1) * headStart(j) * p;
    // A negative shift is brought into range before it names a head.
    h = (((NLM_GetHeadVerticalShiftAmount(code, m->nlm.get()) + h) % heads) + heads) % heads;
  }
  const I64 n = r.p_head_nozzle_num.empty() ? 0 : r.p_head_nozzle_num[static_cast<std::size_t>(h)];
  const I64 start = headStart(h);
  auto ps = [&](int i) -> const MLE_HEAD_STATE& {
    return m->head_state[std::min<std::size_t>(static_cast<std::size_t>(i), m->head_state.size() - 1)];
  };
  // The virtual nozzles this head covers. Neighbours both include the overlap: if head 1 runs from
  // 380 with an overlap end of 400, head 0 takes nozzles up to 400 and head 1 starts at 380.
  I64 f = 0, g = n;
  if (heads > 1) {
    if (h == 0)
      g = ps(1).end;
    else if (h == heads - 1)
      f = ps(h).first, g = start + n;
    else
      f = ps(h).first, g = ps(h + 1).end;
  }
  const I64 a = std::clamp<I64>(CeilDiv(m->not_print_first - raster, p), 0, g);
  const I64 z = std::clamp<I64>(CeilDiv(m->not_print_end - raster, p), 0, g);
  // Sum of the folding shift and the ink's stacked column number. It is added to the used window
  // to get real nozzles and taken off again to find the table entry.
  const I64 sh = t.nozzle_shift + (inkOk ? m->ink_stack_no[static_cast<std::size_t>(ink)] : 0);
  const I64 lo = std::max<I64>(a, t.used_first + sh), hi = std::min<I64>(z, t.used_end + sh);
  I64 pos = lo - sh;
  I64 uf = 0, ue = 0;
  if (lo < hi && lo < g && hi > f) {
    // When the head begins below the first usable nozzle, the table position moves by the same
    // amount so that it still names the first nozzle used.
    if (f > lo) pos += f - lo;
    uf = std::max<I64>(std::max(f, lo) - start, 0);
    ue = std::clamp<I64>(hi - start, 0, n);
  }
  I64 y = 0;
  if (m->yds && YDS_IsValid(m->yds.get()) && ue >= 1) {
    // The shift is limited so that the window stays on the head. A window from 5 to 100 with a
    // wanted shift of 8 moves by 5; one ending at 395 of 400 with a wanted shift of -10 moves by
    // -5. The table position stays, as only the nozzle numbers change.
    const I64 want = YDS_GetShiftAmount(code, head, m->yds.get());
    if (uf >= want && ue - want <= n)
      y = want;
    else
      y = uf < want ? uf : ue - n;
    uf -= y;
    ue -= y;
  }
  const std::uint16_t prevNum = ni.nozzle_num;
  ni.y_shift = static_cast<std::int16_t>(y);
  if (h > 0) {
    // The overlap bounds move with the shift just applied, while the offset into the weights does
    // not, because weights are stored by virtual nozzle.
    ni.prev_overlap_start = static_cast<std::int16_t>(ps(h).first - start - y);
    ni.prev_overlap_end = static_cast<std::int16_t>(ps(h).end - y - start);
    const auto& w = m->overlap[static_cast<std::size_t>(h - 1)].weights;
    const I64 off = ps(h).first - start;
    ni.prev_weights = off >= 0 && off < static_cast<I64>(w.size()) ? w.data() + off : nullptr;
  } else {
    ni.prev_overlap_start = ni.prev_overlap_end = 0;
    ni.prev_weights = nullptr;
  }
  if (h == heads - 1) {
    // Equal bounds describe an empty overlap, as no head follows the last one.
    ni.next_overlap_start = ni.next_overlap_end = static_cast<std::uint16_t>(prevNum - y);
    ni.next_weights = nullptr;
  } else {
    ni.next_overlap_start = static_cast<std::uint16_t>(ps(h + 1).first - start - y);
    ni.next_overlap_end = static_cast<std::uint16_t>(ps(h + 1).end - y - start);
    const auto& w = m->overlap[static_cast<std::size_t>(h)].weights;
    const I64 off = ps(h + 1).first - headStart(h + 1);
    ni.next_weights = off >= 0 && off < static_cast<I64>(w.size()) ? w.data() + off : nullptr;
  }
  ni.head = static_cast<std::uint16_t>(h);
  ni.nozzle_num = static_cast<std::uint16_t>(n);
  ni.pitch = m->logic.nozzle_pitch;
  ni.group = ps(h).group[0];
  ni.sub_group = ps(h).group[1];
  // The raster of this head's own nozzle 0: the column's raster plus the head's start nozzle times
  // the pitch.
  ni.first_raster = static_cast<std::int32_t>(start * p + raster);
  ni.used_first = static_cast<std::int16_t>(uf);
  ni.used_end = static_cast<std::int16_t>(ue);
  // The record is reused between calls, so the pointers are reset first; an empty window then
  // leaves them null instead of pointing at an earlier cut.
  ni.index = ni.run = nullptr;
  ni.head_no = ni.pol_index = nullptr;
  ni.state = nullptr;
  ni.layer = ni.ht_index = nullptr;
  if (ue >= 1 && pos >= 0 && pos < v) {
    const auto q = static_cast<std::size_t>(pos);
    ni.index = t.index.data() + q;
    ni.run = kMwQ3 ? nullptr : t.run.data() + q;
    ni.head_no = t.head.data() + q;
    ni.pol_index = t.pol_index.data() + q;
    ni.state = t.state.data() + q;
    const int prio = inkOk ? m->ink_priority[static_cast<std::size_t>(ink)] : 0;
    if (m->lht && LHT_GetEnable(m->lht.get())) {
      const std::uint16_t* layer = LHT_GetLayerArrayOfVirtualNozzleArray(prio, m->lht.get());
      const std::uint16_t* hti = LHT_GetHalftoneIndexArrayOfVirtualNozzleArray(prio, m->lht.get());
      ni.layer = layer ? layer + q : nullptr;
      ni.ht_index = hti ? hti + q : nullptr;
      // Nozzles are switched off in a second array, so the table's own states remain intact for
      // the next ink or head. That array is shared too, and a later call may overwrite the entries
      // behind the returned pointer.
      auto& st2 = m->head_table.state2;
      if (st2.size() == t.state.size()) {
        const I64 used = std::min<I64>(ue - uf, v - pos);
        const bool rls = m->rls && RLS_IsValid(m->rls.get());
        int lastLayer = -1;
        bool disabled = false;
        for (I64 i = 0; i < used; ++i) {
          const auto k = q + static_cast<std::size_t>(i);
          const int lay = layer ? layer[k] : 0;
          // The area is judged again only when the layer changes. Starting from -1, which no layer
          // number equals, makes the first nozzle ask.
          if (rls && lay != lastLayer) {
            disabled = RLS_JudgedDisableNozzleArea(code, lay, m->rls.get()) != 0;
            lastLayer = lay;
          }
          // A halftone index that is negative when read as a signed 16-bit value switches the
          // nozzle off for this ink; 65535, for instance, reads as -1.
          const bool negative = hti != nullptr && static_cast<std::int16_t>(hti[k]) < 0;
          st2[k] = (disabled || negative) ? 0 : t.state[k];
        }
        ni.state = st2.data() + q;
      }
    }
  }
  ni.nhc_present = m->has_nhc ? 1 : 0;
  ni.nhc_state = m->has_nhc ? m->nhc.state : 2;
  ni.nhc_count = m->has_nhc ? static_cast<std::int16_t>(m->nhc.split[1]) : 0;
}

// The returned pointer refers to the engine's own record, which the next call rewrites. A caller
// that needs two heads or inks at once has to copy the first result.
std::int32_t MLE_GetNozzleInfo(MLE_INSTANCE* m, int head, int ink, MLE_NOZZLE_INFO** out) {
  GetNozzleInfo(m, head, ink);
  if (out != nullptr) *out = &m->nozzle_info;
  return 0;
}
