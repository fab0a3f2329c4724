/*
 * Turns a job's single-channel ink table into the rows the merge reads, reshaped on request by the
 * user's monochrome settings. Dcl_BuildLutXMTP unpacks the job and hands over to
 * Dcl_CreateLutXMTPData, which loads rows, ink slots and toning tables into one DclXMTPLutWork.
 * With colour control on, Dcl_AdjustColorXMTP rewrites those rows in a fixed order: tone curve,
 * toning, ink limit. The helpers share the layout row * inkNum + ink, and the finished rows pass
 * by pointer into the returned XMTPLutInfo.
 */
#include "halftone/engine/XmtpLut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/LutRes.h"

namespace zr::hte {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt3 = 1.7320508075688772;
// On a rising curve, Shadow reworks the values below 60/255 and Highlight those above 192/255, so
// the middle stays as it is. Highlight base and width add up to 1.
constexpr double kShadowTop = 60.0 / 255.0;
constexpr double kHighlightBase = 192.0 / 255.0;
constexpr double kHighlightWidth = 63.0 / 255.0;

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The two axis checks come first, so the squares stay small. The point must also lie in the circle
// of radius 75: (60, 45) gives 5625 and passes, (60, 46) gives 5716 and fails. mono_gamma has a
// lower bound only.
bool SettingsAccepted(const _QVS_CPR_XMTP_ADJUST_INFO& a) {
  return InRange(a.circle_x, -75, 75) && InRange(a.circle_y, -75, 75) &&
         a.circle_x * a.circle_x + a.circle_y * a.circle_y <= 75 * 75 && a.mono_gamma >= 0 &&
         InRange(a.mono_brightness, -25, 25) && InRange(a.mono_contrast, -25, 25) &&
         InRange(a.shadow_tonality, -25, 25) && InRange(a.highlight_tonality, -25, 25) && InRange(a.max_od, -50, 0) &&
         InRange(a.highlight_point, 0, 1);
}

void Brightness(double* t, int32_t b) {
  for (uint32_t i = 0; i < kXmtpLevels; ++i) {
    const double x = t[i];
    double p;
    if (b < 0) {
      p = x <= 0.502 ? ((1.5101 * x - 0.3422) * x + 0.0941) * x : ((-1.3267 * x + 3.7487) * x - 1.6008) * x + 0.1787;
      t[i] = Clamp01((p - x) * b / -25.0 + x);
    } else {
      p = x <= 0.502 ? ((-1.5101 * x + 0.3422) * x + 1.9059) * x : ((1.3267 * x - 3.7487) * x + 3.6008) * x - 0.1787;
      t[i] = Clamp01((p - x) * b / 25.0 + x);
    }
  }
}

void Contrast(double* t, int32_t c) {
  for (uint32_t i = 0; i < kXmtpLevels; ++i) {
    const double x = t[i];
    if (c < 0) {
      // Flattens towards a line of slope one half through the middle, with the two end values
      // pinned at 0 and 1.
      const double q = x < 1e-6 ? 0.0 : (x > 0.999999 ? 1.0 : 0.5 * x + 0.251);
      double y = (q - x) * c / -25.0 + x;
      // Without this fade the flattened line would jump from 0 to about 0.25 next to the end. k
      // runs from 1 at x = 0 to 0 at x = 0.2; for x = 0.1 and c = -25, q is 0.301, k is 1/3 and
      // the result about 0.268. The branch above 0.8 does the same towards 1.
      if (x > 1e-6 && x < 0.2) {
        const double k = 2.0 * std::asin(1.0 - 5.0 * x) / kPi;
        y = y * (1.0 - k * k);
      } else if (x > 0.8 && x < 0.999999) {
        const double k = 2.0 * std::asin(5.0 * x - 4.0) / kPi;
        y = y * (1.0 - k * k) + k * k;
      }
      t[i] = Clamp01(y);
    } else {
      // An S-curve whose upper half is the lower one turned about the middle: x = 0.25 goes to
      // about 0.089 and x = 0.75 to about 0.911 at full setting.
      double p;
      if (x <= 0.5) {
        p = ((2.9941 * x + 0.3343) * x + 0.0833) * x;
      } else {
        const double u = 1.0 - x;
        p = 0.0833 * x + (-0.3343 - 2.9941 * u) * u * u + 0.9167;
      }
      t[i] = Clamp01((p - x) * c / 25.0 + x);
    }
  }
}

// Finds where the curve first reaches the top of the band, then bends only the entries before it,
// scaled to 0..1. The result is limited to the band, so a shadow cannot rise past kShadowTop. On
// the identity curve these are entries 0 to 59; a positive s lifts them, a negative one lowers
// them.
void Shadow(double* t, int32_t s) {
  uint32_t n = kXmtpLevels;
  for (uint32_t i = 0; i < kXmtpLevels; ++i)
    if (t[i] >= kShadowTop) {
      n = i;
      break;
    }
  for (uint32_t i = 0; i < n; ++i) {
    const double u = t[i] / kShadowTop;
    double y;
    if (s > 0) {
      const double p = ((0.9631 * u - 1.8606) * u + 1.8977) * u;
      y = std::min(1.0, (p - u) * s / 25.0 + u);
    } else {
      const double p = ((-0.9551 * u + 1.8544) * u + 0.1006) * u;
      y = std::min(1.0, (p - u) * s / -25.0 + u);
    }
    t[i] = std::max(0.0, y) * kShadowTop;
  }
}

void Highlight(double* t, int32_t h) {
  uint32_t n = kXmtpLevels;
  // The search leaves out the last entry: if that alone lies above the base, n stays at
  // kXmtpLevels and nothing changes.
  for (uint32_t i = 0; i + 1 < kXmtpLevels; ++i)
    if (t[i] > kHighlightBase) {
      n = i;
      break;
    }
  for (uint32_t i = n; i < kXmtpLevels; ++i) {
    const double u = (t[i] - kHighlightBase) / kHighlightWidth;
    double y;
    if (h < 0) {
      const double p = u <= 0.6349 ? ((0.9806 * u - 0.8906) * u + 0.8059) * u
                                   : ((-6.2314 * u + 16.601) * u - 12.807) * u + 3.4372;
      y = Clamp01((p - u) * h / -25.0 + u);
    } else {
      const double p = u <= 0.6349 ? ((-1.0175 * u + 0.9372) * u + 1.1909) * u
                                   : ((4.3528 * u - 11.956) * u + 11.02) * u - 2.4163;
      y = Clamp01((p - u) * h / 25.0 + u);
    }
    // y is within 0..1 here, so the value lands between the base and 1 again.
    t[i] = y * kHighlightWidth + kHighlightBase;
  }
}

// Rows re-read through the curve: row r takes the LUT at level 255 * T[r].
void Resample(DclXMTPLutWork* w, const double* t, uint32_t* out) {
  const uint32_t n = w->inkNum;
  for (uint32_t r = 0; r < w->gridNum; ++r) {
    // T must lie in 0..1, as it becomes a row index. T = 0.5 gives 127.5, the midpoint of rows 127
    // and 128.
    const double pos = t[r] * 255.0;
    const auto lo = static_cast<uint32_t>(pos);
    // At position 255 both rows are the last one; the test below then takes it directly, with no
    // division by hi - lo = 0.
    const uint32_t hi = std::min(lo + 1, kXmtpLevels - 1);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t a = w->lut[uint64_t{lo} * n + k];
      uint32_t v = a;
      if (hi != lo) {
        // Held as a double so that b - a can go negative where the amounts fall from one row to
        // the next.
        const double b = static_cast<double>(w->lut[uint64_t{hi} * n + k]);
        v = static_cast<uint32_t>(static_cast<int64_t>(a + (b - a) * (pos - lo) / (hi - lo)));
      }
      out[uint64_t{r} * n + k] = v;
    }
  }
  // Copied back only after the last row, because later rows may still read rows that were already
  // replaced.
  std::memcpy(w->lut, out, uint64_t{w->gridNum} * n * sizeof(uint32_t));
}

bool Present(uint32_t index) { return index != kAbsent; }

// Codes 1, 2 and 3 present, 4 and 5 together or not at all.
bool ToningInks(const DclXMTPLutWork* w) {
  const uint32_t* x = w->inkIndex;
  return Present(x[kXmtpInk1]) && Present(x[kXmtpInk2]) && Present(x[kXmtpInk3]) &&
         Present(x[kXmtpInk4]) == Present(x[kXmtpInk5]);
}

// Multiplies one ink's column in all rows and drops the fraction, so 101 at 0.5 becomes 50. An
// absent ink is passed over. changed is set but not cleared here, which lets InkLimit collect it
// over several inks.
void ScaleInk(DclXMTPLutWork* w, uint32_t ink, double factor, bool* changed) {
  if (!Present(ink)) return;
  for (uint32_t r = 0; r < w->gridNum; ++r) {
    uint32_t& v = w->lut[uint64_t{r} * w->inkNum + ink];
    const auto s = static_cast<uint32_t>(static_cast<int64_t>(v * factor));
    if (changed != nullptr && s != v) *changed = true;
    v = s;
  }
}

// Projects the circle point on three axes, reads one rate per axis and turns it into a factor: a
// rate of 20 means 1.2 in mode 1 and 1.02 in mode 2. Codes 1 and 4 share the first factor, 2 and 5
// the second, 3 takes the third. All refusals come before the first ScaleInk, so false leaves the
// table untouched.
bool Toning(DclXMTPLutWork* w, int32_t cx, int32_t cy) {
  double p[3];
  Dcl_XmtpProjections(cx, cy, p);
  double rate[3];
  for (int g = 0; g < 3; ++g) rate[g] = Dcl_XmtpToneRate(w->positions[g], w->rates[g], p[g]);
  if (w->incDecMode != 1 && w->incDecMode != 2) return false;
  const double scale = w->incDecMode == 1 ? 0.01 : 0.001;
  const double ka = 1.0 + rate[0] * scale, kb = 1.0 + rate[1] * scale, kc = 1.0 + rate[2] * scale;
  if (ka < 0.0 || kb < 0.0 || kc < 0.0 || !ToningInks(w)) return false;
  const uint32_t* x = w->inkIndex;
  ScaleInk(w, x[kXmtpInk1], ka, nullptr);
  ScaleInk(w, x[kXmtpInk4], ka, nullptr);
  ScaleInk(w, x[kXmtpInk2], kb, nullptr);
  ScaleInk(w, x[kXmtpInk5], kb, nullptr);
  ScaleInk(w, x[kXmtpInk3], kc, nullptr);
  return true;
}

// The share of value left after removing take, held at 0 when take is larger; the zero test avoids
// a division by zero.
double Factor(double take, uint32_t value) { return value == 0 ? 0.0 : std::max(0.0, 1.0 - take / value); }

// Takes the row with the largest ink sum, derives factors that would remove its excess, applies
// them to all rows and looks again. Factors are at most 1 and fractions are dropped, so amounts
// can only fall and the loop ends.
bool InkLimit(DclXMTPLutWork* w) {
  if (!ToningInks(w)) return false;
  const uint32_t* x = w->inkIndex;
  const bool light = Present(x[kXmtpInk4]);
  const auto limit = static_cast<int64_t>(w->totalInkDuty / 255.0 * w->maxValue);
  for (;;) {
    uint32_t row = 0;
    int64_t most = INT64_MIN;
    for (uint32_t r = 0; r < w->gridNum; ++r) {
      int64_t sum = 0;
      for (uint32_t k = 0; k < w->inkNum; ++k) sum += w->lut[uint64_t{r} * w->inkNum + k];
      if (sum > most) {
        most = sum;
        row = r;
      }
    }
    const int64_t excess = most - limit;
    if (excess <= 0) return true;
    // The shares are 3/7, 3/7 and 1/7 of the excess. With limit 65280, amounts 30000, 30000 and
    // 10000 exceed it by 4720; the factors come to about 0.9326 and leave 27977, 27977 and 9325, a
    // sum of 65279.
    const double share = static_cast<double>(excess) * 0.42857142857142855;
    const uint32_t* v = w->lut + uint64_t{row} * w->inkNum;
    const auto at = [v](uint32_t ink) { return Present(ink) ? v[ink] : 0u; };
    // All factors are computed before any scaling, since v points into the live table. With codes
    // 4 and 5 present, their amounts also set the factors for codes 1 and 2.
    const double fa = Factor(share, at(light ? x[kXmtpInk4] : x[kXmtpInk1]));
    const double fb = Factor(share, at(light ? x[kXmtpInk5] : x[kXmtpInk2]));
    const double fc = Factor(static_cast<double>(excess) * (1.0 / 7.0), at(x[kXmtpInk3]));
    const double f4 = light ? Factor(share, at(x[kXmtpInk4])) : 1.0;
    const double f5 = light ? Factor(share, at(x[kXmtpInk5])) : 1.0;
    bool changed = false;
    ScaleInk(w, x[kXmtpInk1], fa, &changed);
    ScaleInk(w, x[kXmtpInk2], fb, &changed);
    ScaleInk(w, x[kXmtpInk3], fc, &changed);
    if (light) {
      ScaleInk(w, x[kXmtpInk4], f4, &changed);
      ScaleInk(w, x[kXmtpInk5], f5, &changed);
    }
    // Inks outside codes 1 to 5 count in the sum but are not scaled, so an excess may remain; a
    // pass that alters nothing ends the loop.
    if (!changed) return true;
  }
}

}  // namespace

// Inside the circle the absolute values reduce to -(x + y) / 2, (x - y) / 2 and y, which add up to
// zero. The centre gives 0, 0, 0 and the point (0, 75) gives -37.5, -37.5, 75.
void Dcl_XmtpProjections(int32_t circleX, int32_t circleY, double out[3]) {
  const double x = circleX * kSqrt3, y = circleY;
  out[0] = std::fabs(x + y - 150.0) / 2.0 - 75.0;
  out[1] = std::fabs(x - y + 150.0) / 2.0 - 75.0;
  out[2] = std::fabs(y + 75.0) - 75.0;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i], -75.0, 75.0);
}

// Sorts copies of the pairs by position, leaving the caller's tables alone, then interpolates in
// the interval holding p. Between (0, 10) and (20, 30), p = 5 gives 15. A p beyond the ends
// follows the line of the nearest end interval.
double Dcl_XmtpToneRate(const int32_t positions[6], const int32_t rates[6], double p) {
  int32_t pos[6], rate[6];
  std::memcpy(pos, positions, sizeof(pos));
  std::memcpy(rate, rates, sizeof(rate));
  for (int pass = 0; pass < 5; ++pass)
    for (int i = 0; i + 1 < 6 - pass; ++i)
      if (pos[i] > pos[i + 1]) {
        std::swap(pos[i], pos[i + 1]);
        std::swap(rate[i], rate[i + 1]);
      }
  int j = 0;
  while (j < 4 && p > pos[j + 1]) ++j;
  // Two equal positions hold no interval: the rate at that position stands
  // (the interpolation would divide 0 by 0).
  if (pos[j + 1] == pos[j]) return rate[j];
  return rate[j] + static_cast<double>(rate[j + 1] - rate[j]) * (p - pos[j]) / (pos[j + 1] - pos[j]);
}

uint32_t Dcl_XmtpToneCurve(double curve[kXmtpLevels], const _QVS_CPR_XMTP_ADJUST_INFO* adjust, uint32_t gamma,
                           bool* ran) {
  if (curve == nullptr || adjust == nullptr || ran == nullptr || !SettingsAccepted(*adjust)) return 1;
  const _QVS_CPR_XMTP_ADJUST_INFO& a = *adjust;
  // Starts from the identity; the steps after it each work on the previous one's output, so their
  // order affects the result.
  for (uint32_t i = 0; i < kXmtpLevels; ++i) curve[i] = i / 255.0;
  *ran = false;
  if (a.mono_brightness != 0) Brightness(curve, a.mono_brightness);
  if (a.mono_contrast != 0) Contrast(curve, a.mono_contrast);
  if (a.shadow_tonality != 0) Shadow(curve, a.shadow_tonality);
  if (a.highlight_tonality != 0) Highlight(curve, a.highlight_tonality);
  if (a.max_od < 0) {
    for (uint32_t i = 0; i < kXmtpLevels; ++i) {
      const double x = curve[i];
      // Lifts the low end and keeps the top: 0 becomes 0.7232 at -50 and about 0.145 at -10.
      const double p = ((-0.0824 * x + 0.3291) * x + 0.0303) * x + 0.7232;
      curve[i] = Clamp01((p - x) * a.max_od / -50.0 + x);
    }
  }
  if (a.highlight_point == 1)
    for (uint32_t i = 0; i < kXmtpLevels; ++i) curve[i] *= 0.9608;
  // A gamma of 0 would divide by zero, and equal gammas would change nothing.
  const bool gammaRuns = static_cast<uint32_t>(a.mono_gamma) != gamma && gamma != 0;
  // Raises each value to the power mono_gamma / gamma: 0.25 with 200 over 100 gives 0.0625. Values
  // near 0 are left out because their logarithm has no finite limit.
  if (gammaRuns)
    for (uint32_t i = 0; i < kXmtpLevels; ++i)
      if (curve[i] > 1e-6) curve[i] = std::min(1.0, std::exp(std::log(curve[i]) * a.mono_gamma / gamma));
  *ran = a.mono_brightness != 0 || a.mono_contrast != 0 || a.shadow_tonality != 0 || a.highlight_tonality != 0 ||
         a.max_od < 0 || a.highlight_point == 1 || gammaRuns;
  return 0;
}

// On a return of 1 the rows may already be partly reshaped, so the caller must drop the table, as
// Dcl_CreateLutXMTPData does.
uint32_t Dcl_AdjustColorXMTP(DclXMTPLutWork* work, const _QVS_CPR_XMTP_ADJUST_INFO* adjust, MgrMemMgr* mem) {
  if (work == nullptr || adjust == nullptr || work->lut == nullptr || !SettingsAccepted(*adjust)) return 1;
  // The resampling reads the rows by level: a full table of 256 rows.
  if (work->gridNum != kXmtpLevels || work->inkNum == 0) return 1;
  auto* out = static_cast<uint32_t*>(Mgr_AllocMem(mem, kXmtpLevels * work->inkNum * sizeof(uint32_t)));
  if (out == nullptr) return 1;
  double curve[kXmtpLevels];
  bool ran = false;
  uint32_t rc = Dcl_XmtpToneCurve(curve, adjust, work->gamma, &ran);
  if (rc == 0 && ran) Resample(work, curve, out);
  if (rc == 0 && (adjust->circle_x != 0 || adjust->circle_y != 0) && !Toning(work, adjust->circle_x, adjust->circle_y))
    rc = 1;
  // Comes last because toning can raise the ink sums, and runs even when no setting changes the
  // curve.
  if (rc == 0 && !InkLimit(work)) rc = 1;
  if (Mgr_FreeMem(mem, out) != 0) rc = 1;
  return rc;
}

XMTPLutInfo* Dcl_CreateLutXMTPData(const RscLutParser* lutParser, uint32_t kind, const DclLutCreateParam* param,
                                   const _QVS_CPR_JOB_SETTING* jobSetting, const _QVS_CPR_XMTP_ADJUST_INFO* adjust,
                                   const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (lutParser == nullptr || param == nullptr || jobSetting == nullptr || colours == nullptr) return nullptr;
  const uint32_t n = Cgr_GetLutColorNum(colours);
  if (n < 1 || n > 32 || n != Rsc_GetLutXMTPInkNum(lutParser)) return nullptr;
  DclXMTPLutWork w{};
  for (uint32_t& i : w.inkIndex) i = kAbsent;
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t code = Cgr_GetLutColorCode(colours, static_cast<int32_t>(k));
    // Column k must mean the same ink in the colour manager and in the resource, otherwise amounts
    // would go to the wrong ink.
    if (code != Rsc_GetLutXMTPInkCode(lutParser, k)) return nullptr;
    switch (code) {
      case 1: w.inkIndex[kXmtpInk1] = k; break;
      case 4: w.inkIndex[kXmtpInk4] = k; break;
      case 2: w.inkIndex[kXmtpInk2] = k; break;
      case 5: w.inkIndex[kXmtpInk5] = k; break;
      case 3: w.inkIndex[kXmtpInk3] = k; break;
      default: break;
    }
  }
  if (Present(w.inkIndex[kXmtpInk4]) != Present(w.inkIndex[kXmtpInk5])) return nullptr;
  // Every level 0..255 needs its row: the converter's luminance indexes it.
  const uint32_t grid = Rsc_GetLutXMTPGridNum(lutParser);
  if (Rsc_GetLutXMTPMaxValue(lutParser) != kXmtpMaxValue || Rsc_GetLutXMTPDimension(lutParser) != 1 ||
      grid != kXmtpLevels)
    return nullptr;
  w.lut = static_cast<uint32_t*>(Mgr_AllocMem(mem, grid * n * sizeof(uint32_t)));
  if (w.lut == nullptr) return nullptr;
  for (uint32_t r = 0; r < grid; ++r)
    if (Rsc_GetLutXMTPLut(lutParser, r, w.lut + r * n) != 0) return nullptr;
  for (uint32_t i = 0; i < kXmtpLevels; ++i) {
    w.gridPos[i] = i < grid ? Rsc_GetLutXMTPGridPos(lutParser, i) : kAbsent;
    if (i < grid && w.gridPos[i] == kAbsent) return nullptr;
  }
  w.gridNum = grid;
  w.inkNum = n;
  w.dimension = 1;
  w.totalInkDuty = Rsc_GetLutXMTPTotalInkDuty(lutParser);
  w.gamma = Rsc_GetLutXMTPGamma(lutParser);
  w.maxValue = kXmtpMaxValue;
  w.incDecMode = Rsc_GetLutXMTPCtcnIncAndDecRate(lutParser);
  w.ctcnNum = Rsc_GetLutXMTPCtcnNum(lutParser);
  if (w.ctcnNum != 4) return nullptr;
  // One block for both tables: 18 positions, then 18 rates, six per group. Group 2 has its
  // positions at 12 and its rates at 30, and a single free releases everything.
  auto* tables = static_cast<int32_t*>(Mgr_AllocMem(mem, 2 * 3 * 6 * sizeof(int32_t)));
  if (tables == nullptr) return nullptr;
  for (int g = 0; g < 3; ++g) {
    w.positions[g] = tables + 6 * g;
    w.rates[g] = tables + 18 + 6 * g;
  }
  const auto release = [&] { return Mgr_FreeMem(mem, tables) == 0; };
  // The order counts: the toning tables must be filled before the adjustment reads them. Without
  // the control flag the resource's rows stay as loaded, with no ink limit applied.
  if (Rsc_GetLutXMTPColorControlParam(lutParser, w.positions, w.rates) != 0 || kind != 1 ||
      (param->colorControlFlag == 1 && Dcl_AdjustColorXMTP(&w, adjust, mem) != 0)) {
    release();
    return nullptr;
  }
  auto* info = static_cast<XMTPLutInfo*>(Mgr_AllocMem(mem, sizeof(XMTPLutInfo)));
  if (info == nullptr) {
    release();
    return nullptr;
  }
  // The result takes over the row array; only the toning tables are released.
  info->lut = w.lut;
  info->gridNum = grid;
  info->inkElement = static_cast<uint32_t>(jobSetting->InkElement);
  info->unitSize = (n + 1) / 2;
  for (uint32_t i = 0; i < kXmtpIndexSlots; ++i) info->indexTable[i] = jobSetting->Setting11 == 1 ? i * 65536 : 0;
  return release() ? info : nullptr;
}

// job and optionInfo are checked here because they are dereferenced before Dcl_CreateLutXMTPData
// can check its own arguments.
void* Dcl_BuildLutXMTP(const RscLutParser* lutParser, const DclLutCreateParam* param, const DclLutJob* job) {
  if (job == nullptr || job->optionInfo == nullptr) return nullptr;
  return Dcl_CreateLutXMTPData(lutParser, 1, param, job->jobSetting, &job->optionInfo->xmtp_adj, job->colourManager,
                               job->memoryManager);
}

}  // namespace zr::hte
