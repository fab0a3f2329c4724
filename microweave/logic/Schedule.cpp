// The pass schedule of a page: cycle sums, absolute raster ranges anchored to
// the page end through the positioning tables, and the phase counts.
#include <algorithm>
#include <map>
#include <new>
#include <numeric>

#include "microweave/logic/LogicEngine.h"

namespace {

struct Fail {
  std::int32_t code;
};
[[noreturn]] void Throw(std::int32_t code) { throw Fail{code}; }

int Steps(const MLE_PASS_SEQ& s) { return static_cast<int>(s.p_feed.size()); }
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
  // While the rest covers the whole table a round never stops early (no
  // length exceeds the sum), so whole rounds are taken at once.
  const std::int64_t sum = Sum(lengths);
  if (sum > 0 && w.rest >= sum) {
    const std::int64_t rounds = w.rest / sum;
    w.rest -= rounds * sum;
    w.passed += rounds * sum;
  }
  while (w.rest >= lengths[static_cast<std::size_t>(w.entry)]) {
    w.rest -= lengths[static_cast<std::size_t>(w.entry)];
    w.passed += lengths[static_cast<std::size_t>(w.entry)];
    w.entry = (w.entry + 1) % n;
  }
  return w;
}

template <class T>
T At(const std::vector<T>& v, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : T{};
}

// Passes of a record from `from` while the position stays at or below `end`:
// whole cycles first, then single steps.
std::int64_t CountPasses(const MLE_PASS_SEQ& s, std::int64_t from, std::int64_t end) {
  const int n = Steps(s);
  if (n == 0 || s.cycle_length <= 0) Throw(MLE_ERR_RECORD);
  std::int64_t pos = from, count = 0;
  if (end - pos >= s.cycle_length) {
    const std::int64_t cycles = (end - pos) / s.cycle_length;
    pos += cycles * s.cycle_length;
    count += cycles * n;
  }
  const int p = FirstStep(s);
  for (int i = 0; pos <= end && i <= n; ++i) {
    ++count;
    pos += s.p_feed[static_cast<std::size_t>((p + i) % n)];
  }
  return count;
}

class Builder {
 public:
  explicit Builder(MLE_INSTANCE* m) : m_(m), g_(m->logic), seq_(m->logic.p_seq) {}

  void Run(bool build) {
    Reset();
    Cycles();
    if (build) {
      if (m_->lht && LHT_GetEnable(m_->lht.get()))
        if (std::int32_t r = LHT_CreateLayerArrayOfVirtualNozzleArray(m_->virtual_nozzles, m_->lht.get())) Throw(r);
    }
    O_ = m_->used.empty() ? 0 : std::min(m_->used[static_cast<std::size_t>(m_->smallest_column)].offset, 0);
    if (g_.logic_flags & 0x40)
      WithDelta(build);
    else
      WithoutDelta(build);
    if (g_.logic_flags & 0x200) PropagationAreas();
    if (!build) return;
    NhcRecord();
    const std::int32_t lowerCount = m_->phase_count[MLE_INSTANCE::kLower];
    if ((g_.logic_flags & 0x200) && lowerCount != 0 && Slot(22) != nullptr) {
      MwswLowerCount();
      return;
    }
    if (g_.logic_flags & 0x100) {
      if (lowerCount != 0) NormalCycleLowerCount();
      return;
    }
    if (lowerCount == 0) {
      TrimLastPhase();
      return;
    }
    LowerTable();
  }

  // A pass of a record walked from its start: raster, step, group, sub-group.
  struct Pass {
    std::int64_t raster;
    int step;
    int group;
    int sub;
  };
  static std::vector<Pass> Passes(const MLE_PASS_SEQ& r, std::int64_t from, std::int64_t first, std::int64_t last,
                                  std::int64_t end) {
    std::vector<Pass> out;
    const int n = Steps(r), M = static_cast<int>(r.p_group_no.size()), K = static_cast<int>(r.p_sub_group_no.size());
    if (n == 0 || M == 0 || K == 0) return out;
    std::int64_t raster = MLE_PassRaster(r, from, first);
    int step = (FirstStep(r) + static_cast<int>(first % n)) % n;
    for (std::int64_t k = first; k <= last && raster <= end; ++k) {
      out.push_back({raster, step, r.p_group_no[static_cast<std::size_t>((r.group_phase + k) % M)],
                     r.p_sub_group_no[static_cast<std::size_t>((r.sub_group_phase + k) % K)]});
      raster += r.p_feed[static_cast<std::size_t>(step)];
      step = (step + 1) % n;
    }
    return out;
  }

  // Lower passes widened to the rasters that the last normal passes and the
  // fourth-phase passes leave to them.
  void WidenAfterFourthPhase(const MLE_PASS_SEQ& lower) {
    MLE_PASS_SEQ& normal = *Slot(1);
    const MLE_PASS_SEQ* t6 = Slot(6) != nullptr ? Slot(6) : &normal;
    const MLE_PASS_SEQ* t7 = Slot(7) != nullptr ? Slot(7) : t6;
    const MLE_PASS_SEQ* t4 = Slot(4) != nullptr ? Slot(4) : &normal;
    const MLE_PASS_SEQ* t3 = Slot(3) != nullptr ? Slot(3) : &normal;
    const MLE_PASS_SEQ& tx = lower;
    const std::int64_t P = g_.nozzle_pitch;
    const std::int64_t N = m_->phase_count[MLE_INSTANCE::kNormal];
    if (P == 0 || N < 1) return;
    auto stepOf = [](const MLE_PASS_SEQ& r, std::int64_t k) {
      const int n = std::max(Steps(r), 1);
      return (FirstStep(r) + static_cast<int>(k % n)) % n;
    };
    auto congruent = [&](std::int64_t a, std::int64_t b) { return (a - b) % P == 0; };
    std::int64_t found = N;
    const int nn = Steps(normal);
    std::int64_t raster = MLE_PassRaster(normal, normal.start_raster, N);  // stepped back pass by pass
    for (std::int64_t guard = 0; found > 1; ++guard) {
      if (guard > (1 << 20)) Throw(MLE_ERR_RECORD);
      const std::int64_t k = found - 1;
      raster -= normal.p_feed[static_cast<std::size_t>(stepOf(normal, k) % nn)];
      const std::int64_t last = At(t4->p_nozzle_range, stepOf(*t4, k)).end - 1;
      if (last * P + raster < tx.start_raster) break;
      found = k;
    }
    if (found == N) return;
    const std::int64_t limit = found + (std::int64_t{1} << 16);
    const std::vector<Pass> normals = Passes(normal, normal.start_raster, found, limit, normal.end_raster);
    const std::vector<Pass> sixes = Passes(*t6, t6->start_raster, 0, std::int64_t{1} << 16, t6->end_raster);
    if (static_cast<std::int64_t>(normals.size()) * static_cast<std::int64_t>(sixes.size() + 1) > (1 << 26))
      Throw(MLE_ERR_RECORD);
    for (std::size_t i = 0; i < normals.size(); ++i) {
      const Pass& np = normals[i];
      const bool partnered = std::any_of(sixes.begin(), sixes.end(), [&](const Pass& sp) {
        return sp.group == np.group && sp.sub != np.sub && congruent(sp.raster, np.raster);
      });
      if (partnered) continue;
      const std::int64_t first = At(t3->p_nozzle_range, stepOf(*t3, found + static_cast<std::int64_t>(i))).first;
      MLE_UpdateNozzle(m_, tx, np.raster + first * P, np.group, np.sub);
    }
    if (m_->phase_count[MLE_INSTANCE::kFourth] < m_->res->fold_cycle) {
      for (std::size_t i = 0; i < sixes.size(); ++i) {
        const Pass& sp = sixes[i];
        std::int64_t x = sp.raster + At(t7->p_nozzle_range, stepOf(*t7, static_cast<std::int64_t>(i))).first * P;
        for (std::size_t j = 0; j < normals.size(); ++j) {
          const Pass& np = normals[j];
          if (np.group == sp.group && np.sub != sp.sub && congruent(np.raster, sp.raster)) {
            const std::int64_t end = At(t4->p_nozzle_range, stepOf(*t4, found + static_cast<std::int64_t>(j))).end;
            x = std::max(x, np.raster + end * P);
            break;
          }
        }
        MLE_UpdateNozzle(m_, tx, x, sp.group, sp.sub);
      }
    }
  }

  std::int32_t Total() const {
    return std::accumulate(std::begin(m_->phase_count), std::end(m_->phase_count), 0);
  }

  // The rasters and pass indices of the propagation areas.
  void PropagationAreas() {
    const bool lowerPol = Slot(22) != nullptr || Slot(23) != nullptr;
    int seen25 = 0, seen26 = 0;
    const std::int32_t upper = m_->phase_count[MLE_INSTANCE::kUpper];
    const std::int32_t normal = m_->phase_count[MLE_INSTANCE::kNormal];
    const std::int32_t total = Total();
    const std::int64_t H = static_cast<std::int64_t>(g_.nozzle_pitch) * m_->virtual_nozzles;
    for (MLE_PASS_SEQ& r : seq_) {
      if (!r.has_prop_area) continue;
      const int b = r.kind % 200;
      if (b == 25 || b == 26) {
        int& seen = b == 25 ? seen25 : seen26;
        const bool selected = lowerPol && seen == m_->mwsw_index;
        ++seen;
        if (!selected) continue;
      }
      MLE_PROP_AREA& a = r.prop_area;
      if (a.start_type != 255)
        MLE_PropAreaEnd(m_, r, false, a.start_type, static_cast<std::int32_t>(a.start_value), O_, &a.start_raster);
      if (a.end_type != 255)
        MLE_PropAreaEnd(m_, r, true, a.end_type, static_cast<std::int32_t>(a.end_value), O_, &a.end_raster);
    }
    for (MLE_PASS_SEQ& r : seq_) {
      if (!r.has_prop_area) continue;
      MLE_PROP_AREA& a = r.prop_area;
      const int b = r.kind % 200, n = Steps(r);
      a.first_raster = r.start_raster;
      a.first_step = static_cast<std::int16_t>(r.step_phase);
      if (b == 0 || b == 20 || b == 21) {
        a.first_index = 0;
        a.end_index = upper;
      } else if (b == 1 || b == 3 || b == 4) {
        a.first_index = upper;
        a.end_index = upper + normal;
      } else if (b == 2 || (b >= 22 && b <= 26)) {
        a.first_index = upper + normal;
        a.end_index = total;
      }
      if (a.end_raster <= a.start_raster || n == 0) continue;
      std::int64_t raster = a.first_raster;
      int step = FirstStep(r);
      if (a.first_index >= 1 && r.start_raster + H >= a.start_raster && r.cycle_length > 0) {
        const std::int64_t q = (r.start_raster + H - a.start_raster) / r.cycle_length;
        if (a.first_index - q * n >= 0) {
          a.first_index -= static_cast<std::int32_t>(q * n);
          raster -= q * r.cycle_length;
        }
        while (a.first_index > 0 && raster + H >= a.start_raster) {
          step = (step - 1 + n) % n;
          raster -= r.p_feed[static_cast<std::size_t>(step)];
          --a.first_index;
        }
        a.first_raster = static_cast<std::int32_t>(raster);
        a.first_step = static_cast<std::int16_t>(step);
      }
      if (a.end_index < total) {
        std::int64_t pos = a.first_raster;
        int st = a.first_step;
        for (std::int32_t k = a.first_index; k < a.end_index; ++k) {
          pos += r.p_feed[static_cast<std::size_t>(st)];
          st = (st + 1) % n;
        }
        if (pos <= a.end_raster) {
          std::int32_t k = a.end_index;
          while (k < total && pos <= a.end_raster) {
            pos += r.p_feed[static_cast<std::size_t>(st)];
            st = (st + 1) % n;
            ++k;
          }
          a.end_index = k;
        }
      }
    }
  }

  // The NHC split of the POL partner's first step.
  void NhcRecord() {
    m_->nhc = {};
    if (!m_->res->nhc_on || seq_.empty()) return;
    const MLE_PASS_SEQ* rec = nullptr;
    int c3 = 0;
    for (const MLE_PASS_SEQ& s : seq_)
      if (s.kind % 200 == 3) {
        rec = &s;
        ++c3;
      }
    if (rec == nullptr) rec = &seq_[0];
    c3 = std::max(c3, 1);
    const int n = Steps(*rec);
    if (n == 0 || rec->p_nozzle_range.empty()) Throw(MLE_ERR_RECORD);
    const int passes = std::max(1, m_->res->fold_cycle / c3);
    std::int64_t w = 0;
    for (int k = 0; k < passes; ++k) w += rec->p_feed[static_cast<std::size_t>(k % n)];
    const std::int64_t a = rec->p_nozzle_range[0].first, b = rec->p_nozzle_range[0].end;
    const std::int64_t P = g_.nozzle_pitch;
    const std::int64_t x = ((b - a) * P - w) / P;
    m_->nhc.present = true;
    m_->nhc.count = static_cast<std::int8_t>(m_->res->nhc_count);
    if (x < 1) {
      m_->nhc.split[0] = static_cast<int>(b - a + x);
      m_->nhc.split[1] = static_cast<int>(-x);
      m_->nhc.state = 3;
    } else {
      m_->nhc.split[0] = static_cast<int>(x);
      m_->nhc.split[1] = static_cast<int>(b - a - x);
      m_->nhc.state = 2;
    }
  }

  std::int64_t SmallestInkOffset() const {
    return m_->ink_column.empty()
               ? 0
               : m_->used[static_cast<std::size_t>(m_->ink_column[static_cast<std::size_t>(m_->smallest_ink)])].offset;
  }
  std::int64_t SmallestInkStacked() const {
    return m_->ink_stacked.empty() ? 0 : m_->ink_stacked[static_cast<std::size_t>(m_->smallest_ink)];
  }

  // The lower passes of the MWSW range whose first nozzle still prints above
  // the page end.
  void MwswLowerCount() {
    MLE_PASS_SEQ& r = *Slot(22);
    std::int64_t pos = SmallestInkOffset() + r.start_raster;
    std::int32_t count = 0;
    const int n = Steps(r);
    if (pos < m_->page_length && n > 0) {
      int step = FirstStep(r);
      for (std::int64_t guard = 0; guard < (1 << 24); ++guard) {
        const std::int64_t first = At(r.p_nozzle_range, step).first;
        if (first * g_.nozzle_pitch + pos >= m_->page_length || pos >= m_->page_length) break;
        ++count;
        pos += r.p_feed[static_cast<std::size_t>(step)];
        step = (step + 1) % n;
      }
    }
    m_->phase_count[MLE_INSTANCE::kLower] = count;
  }

  // The lower passes continue the normal cycle while they print above the
  // page end.
  void NormalCycleLowerCount() {
    MLE_PASS_SEQ& normal = Normal();
    const MLE_PASS_SEQ* k3 = Slot(3);
    const int n = Steps(normal);
    const std::int64_t start = normal.start_raster + SmallestInkOffset();
    const std::int64_t stacked = SmallestInkStacked();
    std::int64_t k = m_->phase_count[MLE_INSTANCE::kNormal];
    std::int64_t raster = MLE_PassRaster(normal, start, k);
    std::int32_t counted = 0;
    const MLE_PASS_SEQ& partner = k3 != nullptr ? *k3 : normal;
    for (std::int64_t guard = 0; guard < (1 << 24); ++guard, ++k) {
      const int step = (FirstStep(normal) + static_cast<int>(k % n)) % n;
      const std::int64_t first = At(partner.p_nozzle_range, step % std::max(Steps(partner), 1)).first;
      if ((first + stacked) * g_.nozzle_pitch + raster >= m_->page_length) break;
      ++counted;
      raster += normal.p_feed[static_cast<std::size_t>(step)];
    }
    m_->phase_count[MLE_INSTANCE::kLower] = std::max(0, counted - m_->phase_count[MLE_INSTANCE::kFtrans]);
  }

  // The lower table, for logics without FTrans and fourth-phase records, and
  // the lower count trimmed to the passes that still print above the page end.
  void LowerTable() {
    MLE_PASS_SEQ* lower = Slot(2);
    MLE_PASS_SEQ* fourth = Slot(6);
    MLE_PASS_SEQ* ftrans = Slot(10);
    if (lower == nullptr) return;
    if (m_->layer_pass_count <= 0) Throw(MLE_ERR_RECORD);
    // Every lower pass scans the layer table: a model whose tables would take
    // more than ~1.7·10^7 steps is refused rather than worked through.
    const std::int64_t work = static_cast<std::int64_t>(m_->phase_count[MLE_INSTANCE::kLower]) *
                              m_->layer_pass_count * static_cast<std::int64_t>(std::max<std::size_t>(m_->layer_records.size(), 1));
    const std::int64_t fpasses = m_->phase_count[MLE_INSTANCE::kFtrans];
    if (work + fpasses * m_->layer_pass_count + fpasses * fpasses > (std::int64_t{1} << 24)) Throw(MLE_ERR_RECORD);
    if (ftrans != nullptr) {
      FtransTable(*ftrans);
      MLE_MakeFooterTableFTrans(m_, *lower, *ftrans, m_->phase_count[MLE_INSTANCE::kNormal], O_);
    } else if (fourth != nullptr) {
      MLE_MakeFooterTable(m_, *lower, m_->phase_count[MLE_INSTANCE::kFourth], O_);
      if (Slot(1) != nullptr) WidenAfterFourthPhase(*lower);
    } else if (m_->nhc.present) {
      NhcLowerTable(*lower);
    } else {
      MLE_MakeFooterTable(m_, *lower, tailPassOffset_, O_);
    }
    const int ink = m_->smallest_ink;
    const std::int64_t inkOffset =
        m_->ink_column.empty() ? 0 : m_->used[static_cast<std::size_t>(m_->ink_column[static_cast<std::size_t>(ink)])].offset;
    const std::int64_t stacked = m_->ink_stacked.empty() ? 0 : m_->ink_stacked[static_cast<std::size_t>(ink)];
    const std::int64_t start = lower->start_raster + inkOffset;
    std::int32_t count = 0;
    for (std::size_t j = 0; j < m_->lower_table.size(); ++j) {
      const MLE_TABLE_ENTRY& e = m_->lower_table[j];
      if (e.first < e.end &&
          (e.first + stacked) * g_.nozzle_pitch + MLE_PassRaster(*lower, start, static_cast<std::int64_t>(j)) <
              m_->page_length)
        count = static_cast<std::int32_t>(j) + 1;
    }
    m_->phase_count[MLE_INSTANCE::kLower] = count;
    m_->layer_table.clear();
    if (m_->nhc.present) NhcFlags(*lower);
  }

  // Group number of pass k of a normal record.
  static int GroupOf(const MLE_PASS_SEQ& r, std::int64_t k) {
    const int M = static_cast<int>(r.p_group_no.size());
    return M == 0 ? 0 : r.p_group_no[static_cast<std::size_t>(((r.group_phase + k) % M + M) % M)];
  }

  // The FTrans table: per FTrans pass its raster, the layer nozzles it takes,
  // its trimmed ends, group, sub-group and POL index.
  void FtransTable(const MLE_PASS_SEQ& f) {
    const std::int32_t fcount = m_->phase_count[MLE_INSTANCE::kFtrans];
    const std::int32_t ncount = m_->phase_count[MLE_INSTANCE::kNormal];
    m_->ftrans_table.assign(static_cast<std::size_t>(std::max(fcount, 0)), MLE_FTRANS_ENTRY{});
    if (fcount <= 0) return;
    MLE_MakeDummyHeadTable(m_, ncount);
    auto& table = m_->ftrans_table;
    const MLE_PASS_SEQ* normal = Slot(1);
    const MLE_PASS_SEQ* head1 = Slot(201);
    const std::int64_t c = m_->res->fold_cycle;
    const std::uint32_t flags = g_.logic_flags;
    auto put = [&](std::int64_t e, int group) {
      if (e >= 0 && e < fcount) table[static_cast<std::size_t>(e)].group = static_cast<std::uint8_t>(group);
    };
    if (normal != nullptr) {
      const bool low = static_cast<std::int16_t>(flags & 0xFFFF) < 0;
      if (low || (flags & 0x4000)) {
        const std::int64_t b = (c >= 4 || c <= -4) ? c / 4 : 1;
        const std::int64_t B = std::max<std::int64_t>(1, (c / 2) / (b != 0 ? b : 1));
        const std::int64_t s0 = ncount + c - c / 2;
        for (std::int64_t i = 0; i < B; ++i)
          for (std::int64_t q = 0; q < b; ++q) {
            const std::int64_t pass = s0 + i * b + q;
            if (low) {
              put(i * b + q, GroupOf(*normal, pass));
              if (head1 != nullptr) put(B * b + i * b + q, GroupOf(*head1, pass));
            } else {
              put(2 * i * b + q, GroupOf(*normal, pass));
              if (head1 != nullptr) put(2 * i * b + b + q, GroupOf(*head1, pass));
            }
          }
        for (std::int64_t e = c; c > 0 && e < fcount; ++e) table[static_cast<std::size_t>(e)].group = table[static_cast<std::size_t>(e % c)].group;
      } else if (flags & 0x40000) {
        for (std::int32_t e = 0; e < fcount; ++e) put(e, GroupOf(*normal, ncount + e));
      }
    }
    const MLE_PASS_SEQ* k12 = Slot(12);
    const MLE_PASS_SEQ* k4 = Slot(4);
    const std::int64_t P = g_.nozzle_pitch;
    const int n = Steps(f);
    const int n1 = normal != nullptr ? Steps(*normal) : 0;
    std::int64_t pos = f.start_raster;
    int step = FirstStep(f);
    std::int64_t prevTrim = 0, prevFeed = 0;
    for (std::int32_t t = 0; t < fcount; ++t) {
      MLE_FTRANS_ENTRY& e = table[static_cast<std::size_t>(t)];
      const MLE_NOZZLE_RANGE range = At(f.p_nozzle_range, step);
      std::int32_t idx = -1, j = 0;
      std::int64_t first =
          MLE_FirstLayerNozzle(m_, ncount, pos, range.first, range.end, range.end * P + pos, e.group, 0, &idx, &j);
      if (first >= 0) {
        e.group = m_->layer_table[static_cast<std::size_t>(idx)].group;
        e.sub_group = m_->layer_table[static_cast<std::size_t>(idx)].sub_group;
      } else {
        first = range.end;  // no layer nozzle left: the pass prints nothing
        j = 0;
      }
      std::int64_t d = 0;
      if ((flags & 0x10) && n1 > 0) {
        const std::int64_t f1 = normal->p_feed[static_cast<std::size_t>(((j + ncount - 1) % n1 + n1) % n1)];
        if (t == 0) {
          const int s4 = static_cast<int>(((j + ncount) % n1 + n1) % n1);
          const std::int64_t cc = k4 != nullptr ? At(k4->p_nozzle_range, s4 % std::max(Steps(*k4), 1)).first
                                                : At(normal->p_nozzle_range, s4).end;
          const std::int64_t E = MLE_PassRaster(*normal, normal->start_raster, ncount - 1) - f.start_raster;
          d = (range.end - cc) - (E + P - 1 + f1) / P;
        } else if (!(flags & 0x2) && t >= c - 1) {
          d = prevTrim;
        } else {
          d = prevTrim - (P - 1 - prevFeed + f1) / P;
        }
        d = std::max<std::int64_t>(d, 0);
      } else if (!(flags & 0x10) && k12 != nullptr && Steps(*k12) > 0) {
        const MLE_NOZZLE_RANGE r12 = At(k12->p_nozzle_range, t % Steps(*k12));
        d = r12.end - r12.first;
      }
      std::uint16_t pol = 65535;
      if (k12 != nullptr && d >= 1 && !k12->p_pol_index.empty()) {
        const int s12 = (flags & 0x10) ? step : t % std::max(Steps(*k12), 1);
        pol = At(k12->p_pol_index, s12 % static_cast<int>(k12->p_pol_index.size()));
      }
      e.raster = static_cast<std::int32_t>(pos);
      e.first = static_cast<std::int16_t>(first);
      e.trim1 = e.trim2 = static_cast<std::int16_t>(range.end - d);
      e.end = static_cast<std::int16_t>(range.end);
      e.pol_index = pol;
      prevTrim = d;
      prevFeed = n > 0 ? f.p_feed[static_cast<std::size_t>(step)] : 0;
      pos += prevFeed;
      step = n > 0 ? (step + 1) % n : 0;
    }
    // A later pass of the same group on the same nozzle grid starts below what
    // an earlier one keeps.
    for (std::size_t i = 0; i < table.size(); ++i)
      for (std::size_t k = i + 1; k < table.size(); ++k) {
        const std::int64_t diff = static_cast<std::int64_t>(table[k].raster) - table[i].raster;
        if (table[k].group != table[i].group || P == 0 || diff % P != 0) continue;
        const std::int64_t q = diff / P;
        if (q <= table[i].end) {
          const std::int64_t v = std::max<std::int64_t>(table[i].trim2 - q, 0);
          if (v < table[k].first) table[k].first = static_cast<std::int16_t>(v);
        }
        break;
      }
  }

  // The layer table with each group's entries past the NHC count emptied,
  // then the lower passes searched in it.
  void NhcLowerTable(const MLE_PASS_SEQ& lower) {
    MLE_MakeDummyHeadTable(m_, tailPassOffset_);
    const std::int64_t P = g_.nozzle_pitch;
    const std::int64_t groups = P != 0 ? m_->res->fold_cycle / P : 0;
    const std::int64_t keep = P * (m_->nhc.count - 1);
    // One pass over the table: entries of groups 1 to fold_cycle / pitch,
    // counted per group in table order.
    std::vector<std::int64_t> seen(256, 0);
    for (MLE_TABLE_ENTRY& e : m_->layer_table) {
      if (e.group < 1 || e.group > groups) continue;
      if (seen[e.group]++ >= keep) e.first = e.end;
    }
    const std::int32_t count = m_->phase_count[MLE_INSTANCE::kLower];
    m_->lower_table.assign(static_cast<std::size_t>(count), MLE_TABLE_ENTRY{});
    const MLE_PASS_SEQ* normal = Slot(1);
    if (normal != nullptr && (g_.logic_flags & 0x40000) && !normal->p_group_no.empty()) {
      const int M = static_cast<int>(normal->p_group_no.size());
      const std::int64_t base = m_->phase_count[MLE_INSTANCE::kNormal];
      for (std::int32_t j = 0; j < count; ++j)
        m_->lower_table[static_cast<std::size_t>(j)].group = static_cast<std::uint8_t>(
            normal->p_group_no[static_cast<std::size_t>((normal->group_phase + base + j) % M)]);
    }
    MLE_FillLowerEntries(m_, lower, tailPassOffset_, O_);
  }

  // Per lower pass: whether its counter of (group, feed phase) is still
  // below the NHC count's last value.
  void NhcFlags(const MLE_PASS_SEQ& lower) {
    const std::int64_t P = g_.nozzle_pitch;
    const auto passes = static_cast<std::size_t>(m_->phase_count[MLE_INSTANCE::kLower]);
    if (P <= 0 || passes == 0) return;
    std::vector<std::int64_t> perGroup(256, 0);
    for (std::size_t j = 0; j < passes && j < m_->lower_table.size(); ++j)
      if (m_->lower_table[j].group > 0) ++perGroup[m_->lower_table[j].group];
    int G = 0;
    while (G + 1 < 256 && perGroup[static_cast<std::size_t>(G + 1)] > 0) ++G;
    std::vector<int> counter(static_cast<std::size_t>(G) * static_cast<std::size_t>(P), 0);
    m_->nhc.flags.assign(passes, 0);
    const int n = Steps(lower);
    std::int64_t fed = 0;
    int step = FirstStep(lower);
    for (std::size_t j = 0; j < passes && j < m_->lower_table.size(); ++j) {
      const int grp = m_->lower_table[j].group;
      if (grp >= 1 && grp <= G) {
        int& c = counter[static_cast<std::size_t>(grp - 1) * static_cast<std::size_t>(P) +
                         static_cast<std::size_t>(((fed % P) + P) % P)];
        if (++c >= m_->nhc.count) c = 0;
        if (c < m_->nhc.count - 1) m_->nhc.flags[j] = 1;
      }
      if (n > 0) {
        fed += lower.p_feed[static_cast<std::size_t>(step)];
        step = (step + 1) % n;
      }
    }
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
  MLE_PASS_SEQ& Normal() {
    MLE_PASS_SEQ* n = Slot(1);
    if (n == nullptr || Steps(*n) == 0) Throw(MLE_ERR_RECORD);
    return *n;
  }

  void Reset() {
    std::fill(std::begin(m_->phase_count), std::end(m_->phase_count), 0);
    std::fill(std::begin(m_->phase_start), std::end(m_->phase_start), 0);
    m_->layer_pass_count = 0;
    m_->layer_records.clear();
    m_->layer_table.clear();
    m_->lower_table.clear();
    m_->ftrans_table.clear();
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
      s.cycle_length = static_cast<std::int32_t>(Sum(s.p_feed));
      for (const MLE_NOZZLE_RANGE& r : s.p_nozzle_range)
        m_->virtual_nozzles = std::max<std::int32_t>(m_->virtual_nozzles, r.end);
      m_->span = g_.p_span.back() + m_->virtual_nozzles;
      static constexpr int kSlots[] = {0, 9, 1, 201, 3, 4, 6, 7, 10, 12, 2, 20, 21, 22, 23};
      if (std::find(std::begin(kSlots), std::end(kSlots), s.kind) != std::end(kSlots))
        slot_[s.kind] = static_cast<int>(i);
      if (s.kind % 200 == 5) ++layers;
    }
    m_->layer_record_num = layers;
  }

  void AddDelta(MLE_PASS_SEQ& s, int phase, int index) {
    const int n = Steps(s);
    const int d = static_cast<int>(m_->delta.size());
    for (int k = 0; k < n; ++k)
      s.p_feed[static_cast<std::size_t>((phase + k) % n)] += m_->delta[static_cast<std::size_t>((index + k) % d)];
  }

  void WithDelta(bool build) {
    MLE_PASS_SEQ& normal = Normal();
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
      Q = D % cSum;
      const WalkResult c = Walk(g_.pos_c.length, 0, Q);
      Y = (At(g_.pos_c.use_remainder, c.entry) ? c.rest : 0) + At(g_.pos_c.offset, c.entry);
      F = At(g_.pos_c.phase, c.entry);
      s = c.passed;
      deltaIndex = MLE_CalcDeltaArrStPosAdjustFoot(m_, c.passed);
      for (MLE_PASS_SEQ& r : seq_)
        if (r.kind == 12 || r.kind == 10) AddDelta(r, F, deltaIndex);
      const int n = Steps(*ftrans);
      std::int64_t T = 0;
      for (int k = 0; k < g_.tail_pass_num - 1; ++k) T += ftrans->p_feed[static_cast<std::size_t>((F + k) % n)];
      if (T < 0) Throw(MLE_ERR_FEED);
      const std::int64_t c2 = Sum(ftrans->p_feed);
      for (MLE_PASS_SEQ& r : seq_)
        if (r.kind == 10 || r.kind == 12 || r.kind % 200 == 19) {
          r.end_raster = static_cast<std::int32_t>(r.start_raster + T);
          r.cycle_length = static_cast<std::int32_t>(c2);
        }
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
    deltaIndex = ftrans != nullptr ? (deltaIndex + g_.tail_pass_num) % dn
                                   : MLE_CalcDeltaArrStPosAdjustFoot(m_, b.passed);
    for (MLE_PASS_SEQ& r : seq_) {
      if (r.kind != 2 && r.kind != 22 && r.kind != 23) continue;
      if (Steps(r) % dn != 0) Throw(MLE_ERR_FEED);
      AddDelta(r, t, deltaIndex);
      const std::int64_t sum = Sum(r.p_feed);
      if (sum < 0) Throw(MLE_ERR_FEED);
      r.cycle_length = static_cast<std::int32_t>(sum);
    }
    tailPassOffset_ = t;
    MLE_SetMovingRange(m_, {L, O_, R, b.passed, X, Q, s, Y}, ftrans != nullptr);
    if (std::int32_t r = MLE_SetLayerParam(m_, O_, build, F, t)) Throw(r);
    m_->page_end_position = static_cast<std::int32_t>(L - R);
    m_->ftrans_position = static_cast<std::int32_t>(Q);
  }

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
        if (ftrans->cycle_length <= 0) Throw(MLE_ERR_RECORD);
        std::int64_t pos = ftrans->start_raster + ftrans->p_feed[0];
        int i1 = (F + 1) % n, i2 = 1 % n;
        std::int64_t taken = 0;
        // With no negative feed whole cycles advance both sums by the cycle.
        if (std::all_of(ftrans->p_feed.begin(), ftrans->p_feed.end(), [](std::int32_t f) { return f >= 0; }) &&
            ftrans->end_raster - pos > ftrans->cycle_length) {
          const std::int64_t cycles = (ftrans->end_raster - pos) / ftrans->cycle_length - 1;
          W += cycles * ftrans->cycle_length;
          pos += cycles * ftrans->cycle_length;
          taken += cycles * n;
        }
        for (std::int64_t guard = 0; pos < ftrans->end_raster; ++guard) {
          if (guard > (1 << 24)) Throw(MLE_ERR_RECORD);
          W += ftrans->p_feed[static_cast<std::size_t>(i1)];
          pos += ftrans->p_feed[static_cast<std::size_t>(i2)];
          i1 = (i1 + 1) % n;
          i2 = (i2 + 1) % n;
          ++taken;
        }
        for (std::int64_t guard = 0; pos <= ftrans->end_raster; ++guard) {
          if (guard > (1 << 24)) Throw(MLE_ERR_RECORD);
          pos += ftrans->p_feed[static_cast<std::size_t>(i2)];
          i2 = (i2 + 1) % n;
          ++taken;
        }
        lowerIndex = static_cast<int>((F + 1 + taken) % n);
        F += 1;
        R = 0;
      } else if (f20) {
        R = Q;
      } else {
        R = (c.rest - ftrans->start_raster + lower->start_raster) % bSum;
        for (int j = n - 1; j != F; j = (j + 1) % n) {
          std::int64_t run = 0;
          for (int guard = 0; guard < bn; ++guard) {
            const std::int32_t len = g_.pos_b.length[static_cast<std::size_t>(lowerIndex)];
            if (run + len > ftrans->p_feed[static_cast<std::size_t>(j)]) break;
            run += len;
            lowerIndex = (lowerIndex + 1) % bn;
          }
        }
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
      Q = D % (dSum != 0 ? dSum : 1);
      int d = 0;
      std::int64_t rho = Q, sigma = 0;
      if (dSum > 0 && rho >= dSum) {
        // Whole rounds of the table add the sum of its offsets each.
        std::int64_t offsets = 0;
        for (int e = 0; e < static_cast<int>(dl.size()); ++e) offsets += At(g_.pos_d.offset, e);
        const std::int64_t rounds = rho / dSum;
        rho -= rounds * dSum;
        s += rounds * dSum;
        sigma += rounds * offsets;
      }
      for (int guard = 0; dSum > 0 && rho >= dl[static_cast<std::size_t>(d)] && guard < 1 << 20; ++guard) {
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
      for (int e = d, k = 0; k < dn; ++k, e = (e + 1) % dn) {
        const std::int64_t off = At(g_.pos_d.offset, e);
        if (R - tau < off || off <= 0) break;
        tau += off;
      }
      std::int64_t x = (sigma + tau) % bSum;
      if (x >= 1) {
        int e = 0;
        while (x > g_.pos_b.length[static_cast<std::size_t>(e)]) {
          x -= g_.pos_b.length[static_cast<std::size_t>(e)];
          e = (e + 1) % bn;
        }
        lowerIndex = e;
      }
    }
    // Table B from the lower step index.
    const WalkResult bw = Walk(g_.pos_b.length, lowerIndex, R - tau);
    const int b = bw.entry;
    std::int64_t sB = bw.passed;
    const std::int64_t rest = R - sB;
    const std::int64_t X = (At(g_.pos_b.use_remainder, b) ? rest : 0) + At(g_.pos_b.offset, b);
    const int t = At(g_.pos_b.phase, b);
    if (!g_.pos_b.mwsw_index.empty()) m_->mwsw_index = At(g_.pos_b.mwsw_index, b);
    std::int64_t tail;
    if (f20 && f2 && ftrans != nullptr) {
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
    const MLE_PASS_SEQ* partner = Slot(fourthPasses ? 7 : 3);
    if (partner == nullptr) partner = rec;
    if (Steps(*rec) == 0 || rec->cycle_length <= 0) Throw(MLE_ERR_RECORD);
    const int ink = m_->smallest_ink;
    const std::int64_t inkOffset =
        m_->ink_column.empty() ? 0 : m_->used[static_cast<std::size_t>(m_->ink_column[static_cast<std::size_t>(ink)])].offset;
    const std::int64_t stacked = m_->ink_stacked.empty() ? 0 : m_->ink_stacked[static_cast<std::size_t>(ink)];
    std::int64_t count = m_->phase_count[phase];
    if (static_cast<std::int16_t>(g_.logic_flags & 0xFFFF) < 0)
      count = CountPasses(*rec, rec->start_raster + O_, rec->end_raster);
    const std::int64_t start = rec->start_raster + inkOffset;
    const int pn = Steps(*partner), n = Steps(*rec);
    auto partnerFirst = [&](std::int64_t i) {
      const int step = (FirstStep(*partner) + static_cast<int>(i % pn)) % pn;
      return static_cast<std::int64_t>(At(partner->p_nozzle_range, step).first);
    };
    // Walked back one pass at a time from the pass after the counted ones.
    std::int64_t i = count;
    std::int64_t raster = MLE_PassRaster(*rec, start, i);
    int step = (FirstStep(*rec) + static_cast<int>(i % n)) % n;
    for (std::int64_t guard = 0; i > 0 && (partnerFirst(i) + stacked) * g_.nozzle_pitch + raster >= m_->page_length;
         ++guard) {
      if (guard > (1 << 24)) Throw(MLE_ERR_RANGE);
      step = (step - 1 + n) % n;
      raster -= rec->p_feed[static_cast<std::size_t>(step)];
      --i;
    }
    m_->phase_count[phase] = static_cast<std::int32_t>(i + 1);
  }

  MLE_INSTANCE* m_;
  MLE_LOGIC& g_;
  std::vector<MLE_PASS_SEQ>& seq_;
  std::map<int, int> slot_;
  std::int32_t O_ = 0;
  std::int32_t tailPassOffset_ = 0;
};

}  // namespace

std::int64_t MLE_PassRaster(const MLE_PASS_SEQ& s, std::int64_t start, std::int64_t k) {
  const int n = Steps(s);
  if (n == 0) return start;
  const int p = FirstStep(s);
  std::int64_t r = start + (k / n) * s.cycle_length;
  for (int i = 0; i < k % n; ++i) r += s.p_feed[static_cast<std::size_t>((p + i) % n)];
  return r;
}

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
    if (s.end_raster == 0)
      s.end_raster = static_cast<std::int32_t>(P - 1 - (lower ? a.O : 0));
    else
      s.end_raster = static_cast<std::int32_t>(s.end_raster > 0 ? s.end_raster - m->logic.start_offset
                                                                : s.end_raster + endAdd);
  }
}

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
      if (b == 2 || (b >= 22 && b <= 26) || b == 17) s.step_phase = t;
      if ((K == 10 || K == 12 || b == 19) && n > 0) s.step_phase = F % n;
      if (K >= 5 && K <= 8 && hasFourth) s.step_phase = F;

      const bool fromStart = K == 0 || K == 1 || K == 6 || K == 9 || K == 10;
      const bool fromO = K == 2 || K == 5 || K == 22 || K == 23;
      if (fromStart || fromO) {
        if (s.end_raster < s.start_raster) Throw(MLE_ERR_RANGE);
        const std::int64_t c = CountPasses(s, s.start_raster + (fromO ? O : 0), s.end_raster);
        const auto count = static_cast<std::int32_t>(c);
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
            m->layer_pass_count =
                count - (hasFourth ? m->phase_count[MLE_INSTANCE::kFourth] : m->phase_count[MLE_INSTANCE::kNormal]);
            break;
          default: break;
        }
      }
      if (normal >= 0 && ((K >= 6 && K <= 8) || (K == 5 && hasFourth))) {
        const MLE_PASS_SEQ& nr = seq[static_cast<std::size_t>(normal)];
        const std::int32_t nc = m->phase_count[MLE_INSTANCE::kNormal];
        if (nr.group_num > 0) s.group_phase = (nr.group_phase + nc) % nr.group_num;
        if (nr.sub_group_num > 0) s.sub_group_phase = (nr.sub_group_phase + nc) % nr.sub_group_num;
      }
      if (build && b == 5) m->layer_records.push_back(static_cast<int>(i));
      if (K == 3 && n > 0 && s.cycle_length > 0 && !s.p_group_no.empty()) {
        const std::int64_t pitch = m->logic.nozzle_pitch != 0 ? m->logic.nozzle_pitch : 1;
        auto mod = [&](std::int64_t v) { return ((v % pitch) + pitch) % pitch; };
        const std::int64_t r0 = s.start_raster;
        const std::uint16_t g0 = s.p_group_no[0];
        std::int64_t r = r0;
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
        s.start_raster = static_cast<std::int32_t>(MLE_PassRaster(nr, nr.start_raster, nc - c));
        s.end_raster = static_cast<std::int32_t>(MLE_PassRaster(nr, nr.start_raster, nc - 1));
      }
    }
    return 0;
  } catch (const Fail& f) {
    return f.code;
  }
}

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
