/*
 * Builds a job's SML data from its parsed resource and derives the ink-weight tables that correct
 * it. QVSCreateRASTEL2SmlData checks and copies the rates of each output colour;
 * QVSCreateRASTEL2SmlCorrectData turns them into ink amounts and applies a calibration table or
 * the printer's identifiers. The control functions then rewrite a colour's current table into its
 * target table and make that one current. The correction data keeps pointers to the SML data and
 * the colour manager, so both must outlive it.
 */
#include "halftone/engine/qvs8/Qvs8Sml.h"

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/SmlData.h"

namespace zr::hte {

namespace {

constexpr uint32_t kDataNull = 6701;
constexpr uint32_t kCorrectNull = 6801;
constexpr uint32_t kBaseLimit = 4194304;  // 2^22
constexpr uint32_t kUnitWeight = 65536;

void Detail(uint32_t d) { ErrorInfo<Q8Build>::Set(d); }

// A count beyond the array size comes back as 0, like no colours at all, so indexes below the
// result stay inside the per-colour arrays.
uint32_t ColourNum(const CgrClrMgr* colours) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  return (n >= 1 && n <= static_cast<uint32_t>(kQvsColors)) ? n : 0;
}

uint32_t Clip32(int64_t v) { return v < 0 ? 0 : (v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v)); }

// Selectors 2 and 3 name tables 1 and 2. The base, table 0, cannot be selected, so the control
// functions never overwrite it.
uint32_t* TableOf(QvsSmlCorrect* c, int i, uint32_t selector) {
  return (selector == 2 || selector == 3) ? c->table[i][selector - 1] : nullptr;
}

// Ink amount of every gradation of one colour with a multiplier (1/65536)
// per dot kind; null multipliers are 1.
void InkWeights(uint32_t* out, const QvsSmlColor& s, const uint32_t* multiplier = nullptr) {
  // Sums weight x rate over the dot kinds. The multiplier loses its low 8 bits first: weight 10,
  // rate 100 and multiplier 32768 give (128 x 1000 + 128) >> 8 = 500. The unit multiplier gives
  // the exact sum.
  for (uint32_t g = 0; g < s.grad_num; ++g) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < s.dot_num; ++k) {
      const uint32_t m = multiplier == nullptr ? kUnitWeight : multiplier[k];
      sum += int64_t{m >> 8} * (int64_t{s.weight[k]} * s.rate[g * s.dot_num + k]);
    }
    out[g] = Clip32((sum + 128) >> 8);
  }
}

// The corrected tables from the printer's correction identifiers: per colour
// and dot kind the mean of the identifiers at the mode's positions, turned
// into a multiplier by the rate resource. False on a refused identifier list.
bool PrinterCorrection(QvsSmlCorrect* c, const QvsSmlData* sml, uint32_t n, const QvsSmlPrinterCorrection& p) {
  // Having nothing to apply counts as success and keeps the default tables; the same goes for
  // identifiers that are all zero.
  if (p.block == nullptr || p.printer_id == nullptr) return true;
  const DcsCrctIdParser ids = Dcs_CreateCrctIdParser(p.printer_id);
  if (p.id_size == 1 && ids.count >= 255) {
    Detail(kQvsSmlCrctIdCount);
    return false;
  }
  if (Dcs_IsCrctIdAllZero(&ids) != 0) return true;
  for (uint32_t i = 0; i < n; ++i) {
    const QvsSmlColor& s = sml->color[i];
    const uint32_t code = Cgr_GetOutputColorCode(c->colours, static_cast<int32_t>(i));
    uint32_t multiplier[kQvsDotKinds];
    for (uint32_t k = 0; k < kQvsDotKinds; ++k) multiplier[k] = kUnitWeight;
    for (uint32_t k = 0; k < s.dot_num; ++k) {
      RscCorrectResult at{};
      if (Rsc_GetCorrectOffset<Q8Build>(&at, p.block, code, k, p.id_size, c->colours) == nullptr || at.count == 0) {
        return false;
      }
      uint64_t sum = 0;
      for (uint32_t e = 0; e < at.count && e < 4; ++e) {
        const uint32_t id = Dcs_GetCrctId(&ids, static_cast<int32_t>(at.id[e]));
        if (id == kAbsent) {
          Detail(kQvsSmlCrctId);
          return false;
        }
        sum += id;
      }
      // The mean is rounded down: identifiers 10 and 13 give 23 / 2 = 11.
      const auto mean = static_cast<uint32_t>(sum / at.count);
      const uint32_t value = p.rate == nullptr ? kAbsent : Rsc_GetCorrectValue<Q8Build>(p.rate, code, k, mean);
      multiplier[k] = Dcs_CorrectWeight(value);
    }
    // Fills the table that selector 2 names. Colours handled before a refusal have already
    // changed, which is why the caller then returns null for the whole set.
    InkWeights(c->table[i][1], s, multiplier);
  }
  return true;
}

}  // namespace

QvsSmlData* QVSCreateRASTEL2SmlData(const RscSmlParser* p, uint32_t gradNum, const CgrClrMgr* colours,
                                    MgrMemMgr* mem) {
  const uint32_t n = ColourNum(colours);
  if (p == nullptr || n == 0) return nullptr;
  auto* d = static_cast<QvsSmlData*>(Mgr_AllocMem(mem, sizeof(QvsSmlData)));
  if (d == nullptr) return nullptr;
  auto fail = [](uint32_t detail) -> QvsSmlData* {
    if (detail != 0) Detail(detail);
    return nullptr;
  };
  // With gradNum 0 the first colour sets the level count, and the others must match it.
  uint32_t wanted = gradNum;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(i));
    if (code == kAbsent) return fail(0);
    QvsSmlColor& c = d->color[i];
    const uint32_t g = Rsc_GetSmlGradNum(p, code);
    if (g == 0 || g == kAbsent) return fail(kQvsSmlGradZero);
    if (wanted == 0) wanted = g;
    if (g != wanted) return fail(kQvsSmlGradMismatch);
    if (Rsc_GetSmlMaxValue(p, code) != kQvsSmlMaxValue) return fail(kQvsSmlMax);
    const uint32_t dots = Rsc_GetSmlDotNum(p, code);
    if (dots == 0 || dots > static_cast<uint32_t>(kQvsDotKinds) ||
        dots != Cgr_GetOutputDotNum(colours, static_cast<int32_t>(i))) {
      return fail(kQvsSmlDots);
    }
    c.grad_num = g;
    c.dot_num = dots;
    for (uint32_t k = 0; k < dots; ++k) c.weight[k] = Rsc_GetSmlDotWeight(p, code, k);
    c.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, g * dots * 4));
    if (c.rate == nullptr) return fail(0);
    // Rates lie by level, then by dot kind: with 3 kinds, level 2 of kind 1 is entry 7. The rates
    // of one level may not add up to more than the maximum either.
    for (uint32_t row = 0; row < g; ++row) {
      uint32_t sum = 0;
      for (uint32_t k = 0; k < dots; ++k) {
        const uint32_t r = Rsc_GetSmlGenerateRate(p, code, k, row);
        if (r == kAbsent || r > kQvsSmlMaxValue) return fail(0);
        c.rate[row * dots + k] = r;
        sum += r;
      }
      if (sum > kQvsSmlMaxValue) return fail(0);
    }
    // Weights may not decrease from one dot kind to the next: 0, 10, 20 passes and 20, 10 is
    // refused. A kind of weight 0 is left out of the order but must have rate 0 at every level.
    // Starting from 0 also refuses negative weights.
    int32_t previous = 0;
    for (uint32_t k = 0; k < dots; ++k) {
      if (c.weight[k] == 0) {
        for (uint32_t row = 0; row < g; ++row) {
          if (c.rate[row * dots + k] != 0) return fail(kQvsSmlZeroWeightRates);
        }
        continue;
      }
      if (c.weight[k] < previous) return fail(kQvsSmlWeightOrder);
      previous = c.weight[k];
    }
  }
  // The double gamma values are compared but not stored; every colour must agree with colour 0.
  const uint32_t code0 = Cgr_GetOutputColorCode(colours, 0);
  const uint32_t dg0 = Rsc_GetSmlDoubleGamma0(p, code0), dg255 = Rsc_GetSmlDoubleGamma255(p, code0);
  if (dg0 == kAbsent || dg255 == kAbsent) return fail(0);
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(i));
    if (Rsc_GetSmlDoubleGamma0(p, code) != dg0 || Rsc_GetSmlDoubleGamma255(p, code) != dg255) {
      return fail(kQvsSmlDoubleGamma);
    }
  }
  return d;
}

// Goes on freeing after a failure and returns the first code that is not 0. It walks the whole
// array, so colours past the output count must hold a null rate.
uint32_t QVSDeleteRASTEL2SmlData(QvsSmlData* d, MgrMemMgr* mem) {
  if (d == nullptr) return kDataNull;
  uint32_t first = 0;
  for (QvsSmlColor& c : d->color) {
    if (c.rate == nullptr) continue;
    const uint32_t rc = Mgr_FreeMem(mem, c.rate);
    if (first == 0) first = rc;
    c.rate = nullptr;
  }
  const uint32_t rc = Mgr_FreeMem(mem, d);
  return first != 0 ? first : rc;
}

// The table number counts from 1: 1 is the base and 2 the first corrected table. Both get the same
// uncorrected sums, so they start out equal.
uint32_t MakeDefaultInkWeightTable(QvsSmlCorrect* c, int32_t table, const QvsSmlData* sml, uint32_t colourNum) {
  if (c == nullptr || sml == nullptr || (table != 1 && table != 2)) return 1;
  for (uint32_t i = 0; i < colourNum && i < static_cast<uint32_t>(kQvsColors); ++i) {
    if (c->table[i][table - 1] != nullptr) InkWeights(c->table[i][table - 1], sml->color[i]);
  }
  return 0;
}

QvsSmlCorrect* QVSCreateRASTEL2SmlCorrectData(const QvsSmlData* sml, const uint8_t* calib, uint32_t calibSize,
                                              const CgrClrMgr* colours, MgrMemMgr* mem,
                                              const QvsSmlPrinterCorrection* printer) {
  const uint32_t n = ColourNum(colours);
  if (sml == nullptr || n == 0) return nullptr;
  auto* c = static_cast<QvsSmlCorrect*>(Mgr_AllocMem(mem, sizeof(QvsSmlCorrect)));
  if (c == nullptr) return nullptr;
  const uint32_t m = sml->color[0].grad_num;
  c->grad_num = m;
  c->sml = sml;
  c->colours = colours;
  for (uint32_t i = 0; i < n; ++i) {
    if (sml->color[i].grad_num != m || sml->color[i].rate == nullptr) return nullptr;
    for (uint32_t*& t : c->table[i]) {
      t = static_cast<uint32_t*>(Mgr_AllocMem(mem, m * 4));
      if (t == nullptr) return nullptr;
    }
  }
  MakeDefaultInkWeightTable(c, 1, sml, n);
  MakeDefaultInkWeightTable(c, 2, sml, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* base = c->table[i][0];
    for (uint32_t g = 0; g < m; ++g) {
      // Bit 1 marks a base table that falls somewhere, bit 2 an amount of 2^22 or more. Bits are
      // only added here, so flags has to start at 0.
      if (g > 0 && base[g] < base[g - 1]) c->flags |= 1;
      if (base[g] >= kBaseLimit) c->flags |= 2;
    }
  }
  // Recorded, not refused: the tables are still usable (the interpolation
  // and index search stay inside them), and the job goes on.
  if (c->flags != 0) Detail(kQvsSmlBaseTable);
  if (calib != nullptr) {
    const DcsClbTblParser parser = QVSCreateClbTblParser(calib, calibSize);
    if (parser.table == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* curve =
          Dcs_SearchCalibTable(parser, Cgr_GetOutputColorCode(colours, static_cast<int32_t>(i)));
      // A colour without a curve, or with a level count other than 256 or 512, keeps its default
      // table, equal to the base.
      if (curve == nullptr || (m != 256 && m != 512)) continue;
      auto point = [curve](uint32_t k) { return int64_t{static_cast<int32_t>(Dcs_GetCalibData(curve, k))}; };
      const uint32_t* base = c->table[i][0];
      uint32_t* out = c->table[i][1];
      if (m == 256) {
        for (uint32_t g = 0; g < 256; ++g) out[g] = Dcss_Interpolation(base, 256, point(g));
      } else {
        // Two gradations per calibration point; the last has no right
        // neighbour and repeats the one before it.
        for (uint32_t g = 0; g < 511; ++g) {
          // Even levels use one point and odd ones the mean of two: level 2 takes point 1, level 3
          // the mean of points 1 and 2.
          out[g] = Dcss_Interpolation(base, 512, (point(g >> 1) + point((g + 1) >> 1)) / 2);
        }
        out[511] = out[510];
      }
    }
  }
  // A calibration table takes precedence; the printer's identifiers are looked at only without
  // one.
  if (calib == nullptr && printer != nullptr && !PrinterCorrection(c, sml, n, *printer)) return nullptr;
  // With both selectors at 2, the control functions work in place on the corrected table until a
  // target is changed.
  for (uint32_t i = 0; i < n; ++i) c->current[i] = c->target[i] = 2;
  return c;
}

// Frees the tables and the record itself, but not the SML data or colour manager it points to.
uint32_t QVSDeleteRASTEL2SmlCorrectData(QvsSmlCorrect* c, MgrMemMgr* mem) {
  if (c == nullptr) return kCorrectNull;
  uint32_t first = 0;
  for (auto& tables : c->table) {
    for (uint32_t*& t : tables) {
      if (t == nullptr) continue;
      const uint32_t rc = Mgr_FreeMem(mem, t);
      if (first == 0) first = rc;
      t = nullptr;
    }
  }
  const uint32_t rc = Mgr_FreeMem(mem, c);
  return first != 0 ? first : rc;
}

// Scales each colour's current amounts by rates[i] / 1024. Where current and target are the same
// table, calls compound: a rate of 512 applied twice leaves about a quarter.
uint32_t QVSControlInkWeightRASTEL2SmlByRate(QvsSmlCorrect* c, const uint32_t* rates) {
  if (c == nullptr || rates == nullptr) return 1;
  const uint32_t n = ColourNum(c->colours);
  // Checks all colours before writing, so a refusal leaves every table and selector unchanged.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* cur = TableOf(c, static_cast<int>(i), c->current[i]);
    uint32_t* out = TableOf(c, static_cast<int>(i), c->target[i]);
    if (cur == nullptr || out == nullptr) return 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* cur = TableOf(c, static_cast<int>(i), c->current[i]);
    uint32_t* out = TableOf(c, static_cast<int>(i), c->target[i]);
    const uint64_t r = rates[i];
    for (uint32_t g = 0; g < c->grad_num; ++g) {
      const uint64_t v = cur[g];
      // Multiplies by the high and low parts of the rate separately and rounds at the end: amount
      // 1000 at rate 1100 gives (4000 + 296 + 2) >> 2 = 1074.
      out[g] = Clip32(static_cast<int64_t>((v * (r >> 8) + ((v * (r & 255)) >> 8) + 2) >> 2));
    }
    c->current[i] = c->target[i];
  }
  return 0;
}

// Sends each current amount through a 256-entry curve of positions: find where the base reaches
// the amount, map that position by the curve, then read the base at the result.
uint32_t QVSControlInkWeightRASTEL2SmlByIndex(QvsSmlCorrect* c, const uint32_t* table, uint32_t code) {
  if (c == nullptr || table == nullptr) return 1;
  const uint32_t i = Cgr_GetOutputColorOrder(c->colours, code);
  if (i >= ColourNum(c->colours)) return 1;
  const uint32_t* base = c->table[i][0];
  const uint32_t* cur = TableOf(c, static_cast<int>(i), c->current[i]);
  uint32_t* out = TableOf(c, static_cast<int>(i), c->target[i]);
  if (base == nullptr || cur == nullptr || out == nullptr) return 1;
  const uint32_t m = c->grad_num, b = Dcs_GetSmlUnderDecimalBit(m);
  int32_t hint = 0;
  for (uint32_t g = 0; g < m; ++g) {
    // The position found among m levels is used directly on the 256-entry curve, so its scale does
    // not depend on m; only the shift to a whole level does. cur[g] is read before out[g] is
    // written, so both may be one table.
    const uint32_t p = Dcss_GetSmlIndex(base, m, cur[g], hint);
    hint = static_cast<int32_t>(p >> b);
    out[g] = Dcss_Interpolation(base, m, Dcss_Interpolation(table, 256, p));
  }
  c->current[i] = c->target[i];
  return 0;
}

// Demands current 2 and target 3, so the amounts before BRS survive in table 1. Success sets
// current to 3, so another call is refused until current is 2 again.
uint32_t QVSSetBrsExcutedInkWeight(QvsSmlCorrect* c, const uint32_t* table, uint32_t code) {
  if (c == nullptr) return 1;
  const uint32_t i = Cgr_GetOutputColorOrder(c->colours, code);
  if (i >= ColourNum(c->colours) || c->current[i] != 2 || c->target[i] != 3 || c->table[i][1] == nullptr ||
      c->table[i][2] == nullptr) {
    return 1;
  }
  return QVSControlInkWeightRASTEL2SmlByIndex(c, table, code);
}

// Null passes, as there is nothing to check; a value of 4096 passes and 4097 is refused.
uint32_t QVSCheckMDFParam(const uint32_t* values, const CgrClrMgr* colours) {
  if (values == nullptr) return 0;
  const uint32_t n = ColourNum(colours);
  if (n == 0) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (values[i] > 4096) return 1;
  }
  return 0;
}

// Returns 0 for equal records. Missing rates count as a difference, even when a colour is compared
// with itself.
uint32_t QVSCheckSameRASTEL2SmlDataEveryColor(const QvsSmlData* d, int32_t i, int32_t j) {
  if (d == nullptr || i < 0 || j < 0 || i >= kQvsColors || j >= kQvsColors) return 1;
  const QvsSmlColor& a = d->color[i];
  const QvsSmlColor& b = d->color[j];
  if (a.dot_num != b.dot_num || a.grad_num != b.grad_num || a.rate == nullptr || b.rate == nullptr) return 1;
  for (uint32_t k = 0; k < a.dot_num; ++k) {
    if (a.weight[k] != b.weight[k]) return 1;
  }
  for (uint32_t r = 0; r < a.grad_num * a.dot_num; ++r) {
    if (a.rate[r] != b.rate[r]) return 1;
  }
  return 0;
}

}  // namespace zr::hte
