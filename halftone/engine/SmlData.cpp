/*
 * Turns an area's dot-rate resource into tables that can be corrected and read back as rates.
 * Rates lie in rows, one per level with an entry per dot size; beside them each colour has a curve
 * of the ink its levels lay down and targets for the ink wanted instead. Corrections alter the
 * targets, and rates are then looked up at the level whose ink meets the target. select1 names the
 * target in force, select2 the one to write. Dcs_CreateSmlDataMgr prepares each area;
 * Dcs_PrepareFinalWeightTable has to come before Dcs_ExecBrs, which in turn precedes the final
 * read by Dcs_GetSmlTable.
 */
#include "halftone/engine/SmlData.h"

#include <cstring>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/LutDataMgr.h"
#include "halftone/engine/LutRes.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/SmlRes.h"
#include "halftone/engine/XmtpSml.h"
#include "halftone/colorconv/ColorConverter.h"

namespace zr::hte {
namespace {

// 65536 stands for a factor of 1.0, so these weights leave each dot's ink as the record gives it.
constexpr uint32_t kUnitWeight[kSmlDots] = {65536, 65536, 65536, 65536, 65536, 65536};

// The size is worked out in 64 bits, so a count whose bytes do not fit the 32-bit allocator
// argument gives null instead of a short block. A count of zero gives null as well.
uint32_t* Alloc32(MgrMemMgr* mem, uint64_t count) {
  const uint64_t bytes = count * sizeof(uint32_t);
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return static_cast<uint32_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(bytes)));
}

// Output index of a colour code, or -1.
int32_t ColourIndex(const CgrClrMgr* colours, uint32_t code) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  // A colour whose index lies past the output colours or past the fixed colour arrays counts as
  // unknown, so callers may index those arrays with the result.
  const uint32_t i = Cgr_GetOutputColorOrder(colours, code);
  return (i == kAbsent || i >= n || i >= static_cast<uint32_t>(kSmlColors)) ? -1 : static_cast<int32_t>(i);
}

// The current target of colour c, or null.
const uint32_t* Target(const DcsCrctSml* crct, int32_t c, uint32_t selector) {
  if (selector == 2) return crct->target2[c];
  if (selector == 3) return crct->target3[c];
  return nullptr;
}

// Accepts a curve that never falls and whose values fit in 22 bits. Equal neighbours are allowed;
// the searches treat them as a plateau.
bool NonDecreasing(const uint32_t* w, uint32_t m) {
  for (uint32_t i = 0; i < m; ++i) {
    if (w[i] > 0x3FFFFF) return false;
    if (i > 0 && w[i] < w[i - 1]) return false;
  }
  return true;
}

}  // namespace

// ---- level tables ------------------------------------------------------------

uint32_t Dcs_GetSmlUnderDecimalBit(uint32_t m) {
  // Counts the fraction bits of a level position, so that positions lie on a 65536 scale whatever
  // the table length: 256 levels give 8 bits, 65536 levels give 0. A length that is not a power of
  // two is rounded up first, so 200 levels also give 8.
  uint32_t bits = 0;
  while (bits < 32 && (uint64_t{1} << bits) < m) ++bits;
  return bits >= 16 ? 0 : 16 - bits;
}

// Estimates how steeply the table rises at its end, in eighths per level. A flat run at the end is
// skipped first, so the slope is that of the rise before it. It mixes differences over 2, 8 and 4
// levels: for a straight table rising g per level, (32 * 2g + 8g + 6 * 4g) / 12 = 8g.
uint32_t Dcss_TailSlope(const uint32_t* t, uint32_t m) {
  if (t == nullptr || m < 2) return 0;
  int64_t j = static_cast<int64_t>(m) - 2;
  while (j >= 0 && t[j] == t[m - 1]) --j;
  // A table of one single value has no rise to measure, and its slope is 0.
  if (j < 0) return 0;
  // Short tables: the entries below level 0 read as level 0.
  const auto at = [&](int64_t k) { return static_cast<int64_t>(t[k < 0 ? 0 : k]); };
  const int64_t last = t[m - 1];
  const int64_t d = (32 * (last - at(j - 1)) + (last - at(j - 7)) + 6 * (last - at(j - 3))) / 12;
  return d < 0 ? 0 : static_cast<uint32_t>(d);
}

// Reads the table at a fractional level position, rounding to nearest between two levels. With 256
// levels, x = 384 is level 1 and a half, halfway between t[1] and t[2]. Negative positions give 0.
uint32_t Dcss_Interpolation(const uint32_t* t, uint32_t m, int64_t x) {
  if (x < 0 || m < 1) return 0;
  const uint32_t s = Dcs_GetSmlUnderDecimalBit(m);
  const int64_t half = s == 0 ? 0 : int64_t{1} << (s - 1);
  const int64_t i = x >> s, f = x & ((int64_t{1} << s) - 1);
  if (i < static_cast<int64_t>(m) - 1)
    return static_cast<uint32_t>(t[i] + (((static_cast<int64_t>(t[i + 1]) - t[i]) * f + half) >> s));
  // Past the last level the curve goes on in a straight line. The slope is in eighths, hence the
  // extra shift by 3 for both the whole levels and the fraction, and the result is held to 32
  // bits.
  const int64_t d = Dcss_TailSlope(t, m);
  const int64_t v = t[m - 1] + (((i - (m - 1)) * d) >> 3) + ((f * d) >> (s + 3));
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// The inverse of Dcss_Interpolation: finds the position at which a non-decreasing table reaches v.
// The search walks up or down from start, so a caller with rising values that passes its previous
// level back in avoids rescanning the table. On a plateau the walk ends at its first level.
uint32_t Dcss_GetSmlIndex(const uint32_t* t, uint32_t m, uint32_t v, int32_t start) {
  if (t == nullptr || m < 1) return 0;
  const uint32_t s = Dcs_GetSmlUnderDecimalBit(m);
  const int64_t last = static_cast<int64_t>(m) - 1;
  int64_t j = start < 0 ? 0 : (start > last ? last : start);
  if (j == 0 && t[0] >= v) return 0;
  // The extension past the end applies when the search starts at the last level; a search that
  // walks up to it and still finds too little ink returns the last level itself.
  if (j == last && t[last] <= v) {
    const int64_t d = Dcss_TailSlope(t, m);
    if (d == 0) return static_cast<uint32_t>(last << s);
    // The excess is scaled by 8 to match the slope's eighths. With 100 per level d is 800; an
    // excess of 150 becomes 1200, which is one level and a remainder of 400, or half a level.
    const int64_t over = (static_cast<int64_t>(v) - t[last]) * 8;
    const int64_t q = over / d;
    return static_cast<uint32_t>(((q + last) << s) + ((over % d) << s) / d);
  }
  if (t[j] < v) {
    while (j < last && t[j] < v) ++j;
    if (t[j] < v) return static_cast<uint32_t>(last << s);
  } else {
    while (j > 0 && t[j - 1] >= v) --j;
    if (j == 0) return 0;
  }
  int64_t diff = static_cast<int64_t>(t[j]) - t[j - 1];
  if (diff == 0) diff = 1;
  // j is the first level that reaches v, so the position is counted back from it. With 256 levels,
  // t[3] = 100, t[4] = 200 and v = 150 the result is 1024 - 128 = 896, level 3 and a half.
  return static_cast<uint32_t>((j << s) - (((static_cast<int64_t>(t[j]) - v) << s) / diff));
}

// Computes the ink of each level as the sum over the dot sizes of rate times dot weight times
// correction factor. out needs gradNum entries. The factor loses its low 8 bits before the product
// and the sum is rounded when the other 8 are shifted out: factor 98304 (1.5) on ink 1000 gives
// (384 * 1000 + 128) >> 8 = 1500.
void Dcss_MakeInkWeightTable(uint32_t* out, const SmlColorData* rec, const uint32_t weight[kSmlDots]) {
  for (uint32_t i = 0; i < rec->gradNum; ++i) {
    uint64_t sum = 0;
    for (uint32_t k = 0; k < rec->dotNum; ++k)
      sum += uint64_t{weight[k] >> 8} * (uint64_t{rec->dotWeight[k]} * rec->rate[uint64_t{i} * rec->dotNum + k]);
    out[i] = static_cast<uint32_t>((sum + 128) >> 8);
  }
}

// ---- tables and colour copies -----------------------------------------------------

template <class B>
SmlData* Dcs_CreateSmlData(const RscSmlParser* sml, const RscLutParser* lut, const HtcJobInfo* htc, uint32_t mode,
                           const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours, MgrMemMgr* mem) {
  // Loads and checks the resource for every output colour; one bad colour rejects the whole area.
  // The resulting records have 256 levels, and colour k is stored under its output index, which is
  // also the index used by the correction tables.
  if (jobSetting == nullptr || sml == nullptr || htc == nullptr) return nullptr;
  const uint32_t lutElement = Rsc_GetLutRscInkElement(lut);
  if (lutElement == kAbsent) return nullptr;
  if (htc->smlGradNum != 0 && htc->smlGradNum != 256) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kSmlColors)) return nullptr;
  auto* data = static_cast<SmlData*>(Mgr_AllocMem(mem, sizeof(SmlData)));
  auto* flags = static_cast<SmlFlags*>(Mgr_AllocMem(mem, sizeof(SmlFlags)));
  if (data == nullptr || flags == nullptr) return nullptr;
  const uint32_t add = Rsc_GetAddDotrateFlag(sml);
  // The resource's own flag wins; the mode decides when the resource has none.
  flags->addDotRate = add != kAbsent ? add : ((mode == 1 || mode == 4) ? 1 : 0);
  // All colours share this one flags object, so a change made through one record shows in every
  // other, including copies made by CopyHead.
  flags->orderType = static_cast<uint32_t>(jobSetting->SmlOrderType);
  flags->outdot = static_cast<uint32_t>(jobSetting->SmlOutdot);
  flags->directCalib = static_cast<uint32_t>(jobSetting->SmlDirectCalib);
  for (uint32_t k = 0; k < n; ++k) {
    SmlColorData& c = data->color[k];
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(k));
    if (code == kAbsent) return nullptr;
    if (Rsc_GetSmlGradNum(sml, code) != 256 || Rsc_GetSmlMaxValue(sml, code) != kSmlFull) return nullptr;
    const uint32_t dots = Rsc_GetSmlDotNum(sml, code);
    if (dots == 0 || dots > static_cast<uint32_t>(kSmlDots) || dots != Cgr_GetOutputDotNum(colours, static_cast<int32_t>(k)))
      return nullptr;
    c.gradNum = 256;
    c.dotNum = dots;
    int32_t lastWeight = 0;
    for (uint32_t d = 0; d < dots; ++d) {
      const int32_t w = Rsc_GetSmlDotWeight(sml, code, d);
      // A zero weight is passed over and takes no part in the order test: 10, 0, 12 is accepted,
      // while 10, 0, 8 fails because 8 is compared with 10.
      if (w == 0) continue;
      if (w < lastWeight) return nullptr;
      c.dotWeight[d] = static_cast<uint32_t>(w);
      lastWeight = w;
    }
    c.rate = Alloc32(mem, 256ull * dots);
    if (c.rate == nullptr) return nullptr;
    for (uint32_t g = 0; g < 256; ++g) {
      uint64_t sum = 0;
      for (uint32_t d = 0; d < dots; ++d) {
        const uint32_t r = Rsc_GetSmlGenerateRate(sml, code, d, g);
        if (r == kAbsent) return nullptr;
        if (c.dotWeight[d] == 0 && r != 0) return nullptr;  // a dot that weighs nothing fires nothing
        c.rate[g * dots + d] = r;
        sum += r;
      }
      // The dot sizes of a level share one full rate, so together they may not exceed kSmlFull.
      if (sum > kSmlFull) return nullptr;
    }
    c.flags = flags;
    // Both pairs start equal. Dcs_DecodeSml later sets the working pair to 100, while the read
    // pair keeps the resource's values for Dcs_GetSmlDoubleGamma.
    c.readDoubleGamma0 = c.doubleGamma0 = Rsc_GetSmlDoubleGamma0(sml, code);
    c.readDoubleGamma255 = c.doubleGamma255 = Rsc_GetSmlDoubleGamma255(sml, code);
    // With ink element 2 on both sides Dcs_DecodeSml does nothing, so records that would still
    // need decoding are refused here.
    if (jobSetting->InkElement == 2 && lutElement == 2 && (c.doubleGamma0 != 100 || c.doubleGamma255 != 100))
      return nullptr;
  }
  return data;
}

// Returns 0 when two data sets agree in levels, dot counts and dot weights for every colour slot.
// The rates are not compared.
uint32_t Dcs_CheckCoordinationSml(const SmlData* a, const SmlData* b) {
  if (a == nullptr || b == nullptr) return 1;
  for (int k = 0; k < kSmlColors; ++k) {
    const SmlColorData &x = a->color[k], &y = b->color[k];
    if (x.gradNum != y.gradNum || x.dotNum != y.dotNum) return 1;
    for (int d = 0; d < kSmlDots; ++d)
      if (x.dotWeight[d] != y.dotWeight[d]) return 1;
  }
  return 0;
}

namespace {

// Copies everything but the rate table and the level count, which the callers set to suit their
// own table. Weight slots past the dot count are cleared, so that records can be compared slot by
// slot.
void CopyHead(SmlColorData* copy, const SmlColorData& src) {
  for (int d = 0; d < kSmlDots; ++d) copy->dotWeight[d] = d < static_cast<int>(src.dotNum) ? src.dotWeight[d] : 0;
  copy->dotNum = src.dotNum;
  copy->flags = src.flags;
  copy->doubleGamma0 = src.doubleGamma0;
  copy->doubleGamma255 = src.doubleGamma255;
  copy->readDoubleGamma0 = src.readDoubleGamma0;
  copy->readDoubleGamma255 = src.readDoubleGamma255;
}

}  // namespace

// Gives the copy a rate table of its own, so it can be summed or split without touching the
// source. All tests and the allocation come before the first write, so a failure leaves copy
// unchanged.
uint32_t Dcs_CopySmlDataEveryColor(SmlColorData* copy, const SmlData* data, uint32_t index, MgrMemMgr* mem) {
  if (copy == nullptr || data == nullptr || index >= static_cast<uint32_t>(kSmlColors)) return 1;
  const SmlColorData& src = data->color[index];
  if (src.rate == nullptr) return 1;
  const uint32_t size = Mgr_GetMemSize(mem, src.rate);
  // The block's recorded size must cover the rows in use, or the memcpy below would read past its
  // end.
  const uint64_t used = uint64_t{src.gradNum} * src.dotNum * sizeof(uint32_t);
  if (size == 0 || used > size) return 1;
  auto* rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, size));
  if (rate == nullptr) return 1;
  std::memcpy(rate, src.rate, used);
  CopyHead(copy, src);
  copy->rate = rate;
  copy->gradNum = src.gradNum;
  return 0;
}

// Makes room for 65536 levels but copies no rates. The record is not usable until Dcs_ExpandSml
// fills it; that call takes the level count set here as the room available.
uint32_t Dcs_CopySmlDataEveryColor16bit(SmlColorData* copy, const SmlData* data, uint32_t index, MgrMemMgr* mem) {
  if (copy == nullptr || data == nullptr || index >= static_cast<uint32_t>(kSmlColors)) return 1;
  const SmlColorData& src = data->color[index];
  if (src.rate == nullptr || src.dotNum == 0) return 1;
  uint32_t* rate = Alloc32(mem, 65536ull * src.dotNum);
  if (rate == nullptr) return 1;
  CopyHead(copy, src);
  copy->rate = rate;
  copy->gradNum = 65536;
  return 0;
}

// Replaces each rate by the sum of itself and those of all later dot sizes, in place: 10, 20, 30
// becomes 60, 50, 30. A second call would sum the sums.
uint32_t Dcs_AddRateSmlDataEveryColor(SmlColorData* copy) {
  if (copy == nullptr || copy->rate == nullptr) return 1;
  const uint32_t n = copy->dotNum;
  if (n <= 1) return 0;
  for (uint64_t g = 0; g < copy->gradNum; ++g) {
    uint32_t* r = copy->rate + g * n;
    // Running downwards means r[d + 1] already holds its own sum when it is added.
    for (int64_t d = static_cast<int64_t>(n) - 2; d >= 0; --d) r[d] += r[d + 1];
  }
  return 0;
}

// Reduces a record of four to six dot sizes to three, within its own table. Fewer than four are
// left alone with success, and more than six are refused before anything is changed.
uint32_t Dcs_SplitSmlDataEveryColor(SmlColorData* copy, uint32_t upper) {
  if (copy == nullptr || copy->rate == nullptr || upper > 1) return 1;
  const uint32_t n = copy->dotNum;
  if (n < 4) return 0;
  if (n > 6) return 1;
  for (uint64_t g = 0; g < copy->gradNum; ++g) {
    uint32_t picked[3] = {0, 0, 0};
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t d = upper == 1 ? k : 3 + k;
      // A size the record does not have keeps the rate 0: with four sizes and upper = 0, the row
      // is the fourth size's rate followed by two zeros.
      if (d < n) picked[k] = copy->rate[g * n + d];
    }
    // Rows can be packed front to back because the new row never starts behind the old one: with
    // six sizes, level 10 moves from entry 60 to entry 30.
    for (uint32_t k = 0; k < 3; ++k) copy->rate[g * 3 + k] = picked[k];
  }
  // The table keeps its allocated size, so the entries behind the packed rows are cleared instead
  // of keeping old rates.
  for (uint64_t i = 3ull * copy->gradNum; i < uint64_t{copy->gradNum} * n; ++i) copy->rate[i] = 0;
  if (upper == 1)
    for (int d = 0; d < 3; ++d) copy->dotWeight[d] = copy->dotWeight[3 + d];
  for (int d = 3; d < kSmlDots; ++d) copy->dotWeight[d] = 0;
  copy->dotNum = 3;
  return 0;
}

// Overwrites the rates of an existing record and nothing else. Levels, dot count and dot weights
// have to match first, because the rates only have meaning with them and the copy length is taken
// from the source.
uint32_t Dcs_CopySmlDotRate(SmlColorData* dst, const SmlColorData* src) {
  if (dst == nullptr || src == nullptr || dst->rate == nullptr || src->rate == nullptr) return 1;
  if (dst->dotNum != src->dotNum || dst->gradNum != src->gradNum) return 1;
  for (uint32_t d = 0; d < src->dotNum && d < static_cast<uint32_t>(kSmlDots); ++d)
    if (dst->dotWeight[d] != src->dotWeight[d]) return 1;
  std::memcpy(dst->rate, src->rate, uint64_t{src->gradNum} * src->dotNum * sizeof(uint32_t));
  return 0;
}

namespace {

// r levels for each of n source levels of `dots` dots (s bits of r - 1):
// the same step at every level of the table; the last source level is held
// once and followed by empty levels.
void ExpandSmlLevels(uint32_t* out, const uint32_t* rate, uint32_t n, uint32_t r, uint32_t s, uint32_t dots) {
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = 0; j < r; ++j) {
      for (uint32_t d = 0; d < dots; ++d) {
        // Signed values are needed because a dot's rate may fall from one level to the next, as
        // when a larger dot takes over.
        const int32_t b = static_cast<int32_t>(rate[uint64_t{i} * dots + d]);
        const int32_t a = static_cast<int32_t>(rate[uint64_t{i + 1} * dots + d]);
        // Counts back from the upper level. With r = 256, s = 8, b = 0 and a = 100, j = 128 gives
        // 100 + ((100 * -128) >> 8) = 50. For r a power of two, j = 0 gives b exactly.
        const int32_t v = (i == 0 && j == 0) ? b : a + (((a - b) * (static_cast<int32_t>(j) - static_cast<int32_t>(r))) >> s);
        out[(uint64_t{i} * r + j) * dots + d] = static_cast<uint32_t>(v);
      }
    }
  }
  for (uint32_t j = 0; j < r; ++j)
    for (uint32_t d = 0; d < dots; ++d)
      out[(uint64_t{n - 1} * r + j) * dots + d] = j == 0 ? rate[uint64_t{n - 1} * dots + d] : 0;
}

}  // namespace

// Stretches src to as many whole steps per level as dst has room for: 256 levels into 65536 give r
// = 256. dst needs a rate table for gradNum rows of src's dot count, as
// Dcs_CopySmlDataEveryColor16bit provides.
uint32_t Dcs_ExpandSml(SmlColorData* dst, const SmlColorData* src) {
  if (dst == nullptr || src == nullptr || dst->rate == nullptr || src->rate == nullptr) return 1;
  const uint32_t n = src->gradNum;
  if (n == 0 || n > dst->gradNum) return 1;
  const uint32_t r = dst->gradNum / n;
  // Without room for at least two steps per level there is nothing to insert, and dst is left as
  // it is, rates included.
  if (r == 1) return 0;
  uint32_t s = 0;
  while ((uint32_t{1} << s) < r) ++s;  // bits of r - 1
  const uint32_t dots = src->dotNum;
  if (dots == 0 || dots > static_cast<uint32_t>(kSmlDots)) return 1;
  ExpandSmlLevels(dst->rate, src->rate, n, r, s, dots);
  dst->dotNum = dots;
  for (int d = 0; d < kSmlDots; ++d) dst->dotWeight[d] = src->dotWeight[d];
  dst->gradNum = n * r;
  return 0;
}

// ---- correction ----------------------------------------------------------------

DcsCrctSml* Dcs_CreateCrctSmlData(const SmlData* data, const CgrClrMgr* colours, MgrMemMgr* mem) {
  // Builds the ink curves and the starting targets. The block holds three tables of m levels per
  // colour: with 256 levels, colour 2 has its weight curve at entry 1536, target2 at 1792 and
  // target3 at 2048.
  if (data == nullptr) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kSmlColors)) return nullptr;
  auto* crct = static_cast<DcsCrctSml*>(Mgr_AllocMem(mem, sizeof(DcsCrctSml)));
  if (crct == nullptr) return nullptr;
  const uint32_t m = data->color[0].gradNum;
  if (m < 2) return nullptr;
  crct->levelCount = m;
  crct->block = Alloc32(mem, uint64_t{m} * n * 3);
  if (crct->block == nullptr) return nullptr;
  // Slots without an output colour get the neutral factor too.
  for (uint32_t c = 0; c < static_cast<uint32_t>(kSmlColors); ++c) crct->scale[c] = kDutyOne;
  for (uint32_t c = 0; c < n; ++c) {
    const SmlColorData& rec = data->color[c];
    // There is a single levelCount for all colours, so every colour must match the first one.
    if (rec.gradNum != m || rec.rate == nullptr) return nullptr;
    crct->weight[c] = crct->block + uint64_t{c} * 3 * m;
    crct->target2[c] = crct->weight[c] + m;
    crct->target3[c] = crct->target2[c] + m;
    Dcss_MakeInkWeightTable(crct->weight[c], &rec, kUnitWeight);
    // The target starts as the colour's own ink curve, so without a correction each level asks for
    // the ink it already lays down.
    std::memcpy(crct->target2[c], crct->weight[c], m * sizeof(uint32_t));
    // Dcss_GetSmlIndex searches this curve by walking in one direction, which works on a curve
    // that never falls.
    if (!NonDecreasing(crct->weight[c], m)) {
      crct->errorFlag = 1;
      return nullptr;
    }
    crct->select1[c] = crct->select2[c] = 2;
  }
  return crct;
}

uint32_t Dcs_DecodeSml(SmlData* data, DcsCrctSml* crct, const RscLutParser* lut,
                       const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours, MgrMemMgr* mem) {
  // Rebuilds the rates so that ink rises in a straight line with the level. It applies when the
  // LUT's ink element is 1 and the job's is 2; otherwise it succeeds without a change.
  if (data == nullptr || crct == nullptr || jobSetting == nullptr) return 1;
  if (Rsc_GetLutRscInkElement(lut) != 1 || jobSetting->InkElement != 2) return 0;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  for (uint32_t c = 0; c < n && c < static_cast<uint32_t>(kSmlColors); ++c) {
    SmlColorData& rec = data->color[c];
    // 100 at both ends marks a colour with nothing to decode. The function leaves that mark
    // itself, so a repeated call skips the colours already done.
    if (rec.doubleGamma0 == 100 && rec.doubleGamma255 == 100) continue;
    const uint32_t m = rec.gradNum, dots = rec.dotNum;
    if (m < 2 || rec.rate == nullptr || crct->weight[c] == nullptr) return 1;  // a ramp needs two levels
    const uint32_t* W = crct->weight[c];
    // d ends as the highest dot size that fires at any level; the new ramp is built to end on it.
    uint32_t d = 0;
    for (uint32_t k = 0; k < dots; ++k)
      for (uint32_t i = 0; i < m; ++i)
        if (rec.rate[uint64_t{i} * dots + k] != 0) d = k;
    uint32_t* T = crct->target2[c];
    // The wanted ink runs from 0 to dot d at full rate. With 256 levels, level 51 asks for 51 /
    // 255, a fifth of it.
    for (uint32_t i = 0; i < m; ++i) T[i] = static_cast<uint32_t>((uint64_t{rec.dotWeight[d]} * kSmlFull * i) / (m - 1));
    uint32_t* rate = Alloc32(mem, uint64_t{m} * dots);
    if (rate == nullptr) return 1;
    const uint32_t s = Dcs_GetSmlUnderDecimalBit(m);
    int32_t prev = 0;
    for (uint32_t i = 0; i < m; ++i) {
      // Only the whole level is kept; the share between two levels is worked out below from the
      // ink values themselves, without the rounding of the position.
      const uint32_t j = Dcss_GetSmlIndex(W, m, T[i], prev) >> s;
      prev = static_cast<int32_t>(j);
      const uint32_t* R = rec.rate;
      uint32_t* out = rate + uint64_t{i} * dots;
      if (j < m - 1) {
        // All dot sizes are mixed in the same proportion. With ink 100 and 200 at the two levels
        // and 150 wanted, a rate going from 40 to 60 becomes 50. Two levels of equal ink give no
        // proportion, so the lower one is taken.
        const int64_t dw = static_cast<int64_t>(W[j + 1]) - W[j];
        for (uint32_t k = 0; k < dots; ++k) {
          const int64_t a = R[uint64_t{j} * dots + k], b = R[uint64_t{j + 1} * dots + k];
          out[k] = dw == 0 ? static_cast<uint32_t>(a)
                           : static_cast<uint32_t>(a + ((static_cast<int64_t>(T[i]) - W[j]) * (b - a)) / dw);
        }
      } else {
        // Where the old ramp has no more ink to give, the row moves from its last level towards
        // dot d alone at kSmlFull, and arrives there at the last level of the new ramp.
        const int64_t dt = static_cast<int64_t>(T[m - 1]) - W[m - 1];
        for (uint32_t k = 0; k < dots; ++k) {
          const int64_t a = R[uint64_t{m - 1} * dots + k];
          const int64_t end = k == d ? kSmlFull : 0;
          out[k] = dt == 0 ? static_cast<uint32_t>(a)
                           : static_cast<uint32_t>(a + ((static_cast<int64_t>(T[i]) - W[m - 1]) * (end - a)) / dt);
        }
      }
    }
    // The new table is attached after the whole ramp is done, since the loop still reads the old
    // rates.
    rec.rate = rate;
    rec.doubleGamma0 = rec.doubleGamma255 = 100;
    // The rates have changed, so the ink curve and the target must follow; otherwise later
    // searches would find levels of the old ramp.
    Dcss_MakeInkWeightTable(crct->weight[c], &rec, kUnitWeight);
    std::memcpy(crct->target2[c], crct->weight[c], m * sizeof(uint32_t));
  }
  return 0;
}

// Limits a correction factor to between 0.5 (32768) and about 1.496 (98048). A missing value is
// tested first and means 1.0, no correction.
uint32_t Dcs_CorrectWeight(uint32_t value) {
  if (value == kAbsent) return 65536;
  if (value < 32768) return 32768;
  if (value > 98048) return 98048;
  return value;
}

// Reads two column layouts, told apart by the first byte: one has a two-byte little-endian length
// and identifiers from byte 4, the other a one-byte length and identifiers from byte 3. The length
// is one more than the number of identifiers, so 9 means 8. The result points into the column,
// which must outlive it.
DcsCrctIdParser Dcs_CreateCrctIdParser(const uint8_t* column) {
  if (column == nullptr) return {0, nullptr};
  uint32_t length = 0;
  const uint8_t* ids = nullptr;
  if (column[0] == 0x30) {
    length = static_cast<uint32_t>(column[1]) | (static_cast<uint32_t>(column[2]) << 8);
    ids = column + 4;
  } else if (column[0] == 0x20) {
    length = column[1];
    ids = column + 3;
  }
  if (ids == nullptr || length < 2) return {0, nullptr};
  return {length - 1, ids};
}

// An empty list also counts as all zero, so callers that need identifiers have to test the count
// themselves.
uint32_t Dcs_IsCrctIdAllZero(const DcsCrctIdParser* p) {
  if (p == nullptr) return kAbsent;
  for (uint32_t i = 0; i < p->count; ++i)
    if (p->ids[i] != 0) return 0;
  return 1;
}

uint32_t Dcs_GetCrctId(const DcsCrctIdParser* p, int32_t i) {
  if (p == nullptr || i < 0 || static_cast<uint32_t>(i) >= p->count) return kAbsent;
  return p->ids[i];
}

// Applies the job's corrections to the targets; rates and weight curves stay as they are. A
// calibration table rules out the printer identifiers, while the duty factors act on top of
// whichever came before. It expects fresh or freshly decoded tables, because the identifier step
// rebuilds target2 from the rates.
template <class B>
uint32_t Dcs_MakeCrctWeightTable(DcsCrctSml* crct, const SmlData* data, const DcsCrctJob* job) {
  if (crct == nullptr || data == nullptr || job == nullptr) return 1;
  const CgrClrMgr* colours = job->colours;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  const uint32_t m = crct->levelCount;
  const RscAdjustmentParser* adj = Rsc_GetAdjustmentParser<B>(job->readController, static_cast<int32_t>(job->area));
  const _QVS_CPR_OPTION_INFO* opt = job->optionInfo;
  bool done = false;
  // 1. Calibration table.
  if (Rsc_GetColorBaseFlag(adj) == 1 && opt != nullptr && opt->calib_table != nullptr) {
    const DcsClbTblParser calib = Dcs_CreateClbTblParser(opt->calib_table);
    if (calib.table == nullptr) return 1;
    for (uint32_t c = 0; c < n; ++c) {
      const uint8_t* curve = Dcs_SearchCalibTable(calib, Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c)));
      // A colour without a curve keeps its present target.
      if (curve == nullptr) continue;
      for (uint32_t i = 0; i < m; ++i) {
        // The curve has a point per 8-bit level; a table of m levels reads
        // the point its level falls on.
        const uint32_t v = Dcs_GetCalibData(curve, static_cast<uint32_t>(uint64_t{i} * 256 / m));
        if (v == kAbsent) return 1;
        // A point's value (the curve's sixteenths of a level, times 16) is
        // already a level position on the 65536 scale that W is searched on
        // for every power-of-two level count.
        crct->target2[c][i] = Dcss_Interpolation(crct->weight[c], m, int64_t{static_cast<int32_t>(v)});
      }
    }
    // Set once a calibration table is present, even if it held a curve for none of the colours.
    done = true;
  }
  // 2. Printer correction ids.
  const RscCfgParser* cfg = Rsc_GetCfgRateParser(job->readController);
  const RscRateParser* rate = Rsc_GetRateParser<B>(job->readController, static_cast<int32_t>(job->area));
  if (!done && Rsc_GetPrecisionCorrectionFlag(adj) == 1 && opt != nullptr && opt->printer_id != nullptr &&
      cfg != nullptr && rate != nullptr && job->halftoneInfo != nullptr) {
    const uint8_t* mode =
        Rsc_SearchCorrectMode(cfg, static_cast<uint32_t>(job->halftoneInfo->output_type),
                              static_cast<uint32_t>(job->halftoneInfo->bit_per_color),
                              Rsc_GetMicroStr(job->readController), Rsc_GetInkSetStr(job->readController),
                              job->strncmpFn);
    if (mode != nullptr) {
      const DcsCrctIdParser ids = Dcs_CreateCrctIdParser(opt->printer_id);
      const uint32_t idSize = Rsc_GetIdPosSize(cfg);
      // The mode asks for identifiers, so having none is an error here and not a reason to go on
      // uncorrected.
      if (ids.count == 0 || (idSize == 1 && ids.count > 254)) return 1;
      // All-zero identifiers leave the targets untouched and still count as success.
      if (Dcs_IsCrctIdAllZero(&ids) != 1) {
        for (uint32_t c = 0; c < n; ++c) {
          const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(c));
          const uint32_t dots = data->color[c].dotNum;
          if (dots < 1 || dots > static_cast<uint32_t>(kSmlDots)) return 1;
          uint32_t weight[kSmlDots] = {65536, 65536, 65536, 65536, 65536, 65536};
          for (uint32_t k = 0; k < dots; ++k) {
            RscCorrectResult where{};
            if (Rsc_GetCorrectOffset<B>(&where, mode, code, k, idSize, colours) == nullptr || where.count == 0)
              return 1;
            uint64_t sum = 0;
            for (uint32_t q = 0; q < where.count && q < 4; ++q) {
              // A missing identifier adds 0 but is still counted: 10, missing and 20 average to 30
              // / 3 = 10.
              const uint32_t id = Dcs_GetCrctId(&ids, static_cast<int32_t>(where.id[q]));
              sum += id == kAbsent ? 0 : id;
            }
            weight[k] = Dcs_CorrectWeight(Rsc_GetCorrectValue<B>(rate, code, k, static_cast<uint32_t>(sum / where.count)));
          }
          // The target becomes the ink the same rates give with corrected dot weights. A dot with
          // a factor above 1.0 raises it, and the later lookup then picks a higher level.
          Dcss_MakeInkWeightTable(crct->target2[c], &data->color[c], weight);
        }
      }
    }
  }
  // 3. Multi-duty values.
  if (job->dutyMode == kDutyStatusMdf && job->dutyHolder != nullptr && job->dutyHolder->dutyBlocks != nullptr) {
    // Each area has its own run of kQvsDutyWords factors, indexed by output colour.
    const uint32_t* f = job->dutyHolder->dutyBlocks + uint64_t{job->area} * kQvsDutyWords;
    for (uint32_t c = 0; c < n; ++c) {
      const uint32_t* t = Target(crct, static_cast<int32_t>(c), crct->select1[c]);
      // Source and destination may be the same table, as they are after Dcs_CreateCrctSmlData.
      // That is harmless, since each entry depends on itself alone.
      uint32_t* out = const_cast<uint32_t*>(Target(crct, static_cast<int32_t>(c), crct->select2[c]));
      if (t == nullptr || out == nullptr) return 1;
      for (uint32_t i = 0; i < m; ++i) {
        const uint64_t v = t[i];
        // Multiplies by f / 1024 in two halves and rounds the last two bits: f = 1536 on 100 gives
        // (100 * 6 + 0 + 2) >> 2 = 150.
        out[i] = static_cast<uint32_t>((v * (f[c] >> 8) + ((v * (f[c] & 255)) >> 8) + 2) >> 2);
      }
      crct->select1[c] = crct->select2[c];
      crct->scale[c] = f[c];
    }
  }
  return 0;
}

uint32_t Dcs_ExecBrs(DcsCrctSml* crct, const SmlData* data, const uint32_t curve[256], uint32_t code,
                     const CgrClrMgr* colours) {
  // Puts a colour's target2 through a curve and leaves the result in target3. It needs the
  // selectors as Dcs_PrepareFinalWeightTable sets them; as it moves select1 on to 3, a second call
  // for the same colour fails until they are set again.
  if (crct == nullptr || data == nullptr || curve == nullptr || crct->errorFlag != 0) return 1;
  const int32_t c = ColourIndex(colours, code);
  if (c < 0 || crct->select1[c] != 2 || crct->select2[c] != 3 || crct->weight[c] == nullptr) return 1;
  const uint32_t m = crct->levelCount;
  for (uint32_t i = 0; i < m; ++i) {
    // The present target usually lies near the level's own ink, so the search starts at level i.
    const uint32_t x = Dcss_GetSmlIndex(crct->weight[c], m, crct->target2[c][i], static_cast<int32_t>(i));
    // x addresses the 256-point curve directly (both are level positions
    // on the 65536 scale); the curve answers such positions too (its host
    // values were shifted up by 4 when it was selected).
    const uint32_t y = Dcss_Interpolation(curve, 256, x);
    // The curve answers with a level position, which is turned back into ink because targets are
    // kept as ink.
    crct->target3[c][i] = Dcss_Interpolation(crct->weight[c], m, int64_t{y});
  }
  crct->select1[c] = 3;
  return 0;
}

uint32_t Dcs_GetSmlTable(uint32_t* out, const DcsCrctSml* crct, const SmlData* data, uint32_t code,
                         const CgrClrMgr* colours) {
  // Produces the corrected rates in the record's own layout, so out needs levelCount times dotNum
  // entries. Each level takes the rates found where the weight curve reaches its target; the
  // record itself is not changed.
  if (out == nullptr || crct == nullptr || data == nullptr) return 1;
  const int32_t c = ColourIndex(colours, code);
  if (c < 0) return 1;
  const uint32_t* target = Target(crct, c, crct->select1[c]);
  const SmlColorData& rec = data->color[c];
  if (target == nullptr || rec.rate == nullptr || crct->weight[c] == nullptr) return 1;
  const uint32_t m = crct->levelCount, dots = rec.dotNum;
  if (rec.gradNum != m) return 1;
  const uint32_t s = Dcs_GetSmlUnderDecimalBit(m);
  const uint64_t one = uint64_t{1} << s, half = s == 0 ? 0 : one >> 1;
  int32_t prev = 0;
  for (uint32_t i = 0; i < m; ++i) {
    uint64_t x = Dcss_GetSmlIndex(crct->weight[c], m, target[i], prev);
    // The search can run on past the last level, but there are no rates there, so the position
    // stops at it.
    if (x > (uint64_t{m - 1} << s)) x = uint64_t{m - 1} << s;
    const uint32_t j = static_cast<uint32_t>(x >> s);
    prev = static_cast<int32_t>(j);
    const uint64_t f = x & (one - 1);
    for (uint32_t k = 0; k < dots; ++k) {
      // Mixes the two neighbouring rows with rounding: rates 100 and 200 at f = 64 of 256 give
      // (200 * 64 + 100 * 192 + 128) >> 8 = 125. The last level has no upper neighbour and is
      // copied.
      if (j < m - 1)
        out[uint64_t{i} * dots + k] = static_cast<uint32_t>(
            (uint64_t{rec.rate[uint64_t{j + 1} * dots + k]} * f + uint64_t{rec.rate[uint64_t{j} * dots + k]} * (one - f) + half) >> s);
      else
        out[uint64_t{i} * dots + k] = rec.rate[uint64_t{m - 1} * dots + k];
    }
  }
  return 0;
}

uint32_t Dcs_GetSmlIndexTable(uint32_t* out, const SmlData* data, const DcsCrctSml* crct, uint32_t code,
                              const CgrClrMgr* colours) {
  // Gives the level positions themselves in place of rates, for 256 evenly spaced input levels.
  // Tables with fewer than 256 levels are refused because the stride m / 256 would be 0; with
  // 65536 levels every 256th target is read.
  if (out == nullptr || crct == nullptr || data == nullptr) return 1;
  const int32_t c = ColourIndex(colours, code);
  if (c < 0) return 1;
  const uint32_t* target = Target(crct, c, crct->select1[c]);
  const uint32_t m = crct->levelCount;
  if (target == nullptr || crct->weight[c] == nullptr || m < 256) return 1;
  const uint32_t s = Dcs_GetSmlUnderDecimalBit(m);
  int32_t prev = 0;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t x = Dcss_GetSmlIndex(crct->weight[c], m, target[v * (m / 256)], prev);
    prev = static_cast<int32_t>(x >> s);
    out[v] = (x >> s) < 255 ? x : 255u << s;
  }
  return 0;
}

// Makes target2 the source and target3 the destination for Dcs_ExecBrs, without touching the
// tables. Called after Dcs_ExecBrs, it would put the target from before the curve back in force.
uint32_t Dcs_PrepareFinalWeightTable(DcsCrctSml* crct, const CgrClrMgr* colours) {
  if (crct == nullptr) return 1;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  for (uint32_t c = 0; c < n && c < static_cast<uint32_t>(kSmlColors); ++c) {
    crct->select1[c] = 2;
    crct->select2[c] = 3;
  }
  return 0;
}

uint32_t Dcs_GetSmlDoubleGamma(const DcsSmlEntry* entry, const CgrClrMgr* colours, uint8_t code, uint32_t* dg0Read,
                               uint32_t* dg255Read, uint32_t* dg0, uint32_t* dg255) {
  // Code 255 asks for all output colours, in output order, and the four arrays then need an entry
  // for each; any other code fills one entry. The return value is the number of entries.
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  // Failure returns 0 and marks the first entry of every array that was passed, so a caller that
  // ignores the count still sees kAbsent.
  auto fail = [&] {
    if (dg0Read) *dg0Read = kAbsent;
    if (dg255Read) *dg255Read = kAbsent;
    if (dg0) *dg0 = kAbsent;
    if (dg255) *dg255 = kAbsent;
    return 0u;
  };
  if (entry == nullptr || entry->sml == nullptr || n < 1 || n > static_cast<uint32_t>(kSmlColors) ||
      dg0Read == nullptr || dg255Read == nullptr || dg0 == nullptr || dg255 == nullptr)
    return fail();
  // A monochrome-photo job answers with the SML data its LUT merges into.
  const SmlData* sml = entry->xmtp != nullptr ? static_cast<const SmlData*>(entry->xmtp) : entry->sml;
  uint32_t count = 0;
  for (uint32_t c = 0; c < n; ++c) {
    if (code != 255 && Cgr_GetOutputColorOrder(colours, code) != c) continue;
    const SmlColorData& rec = sml->color[c];
    dg0Read[count] = rec.readDoubleGamma0;
    dg255Read[count] = rec.readDoubleGamma255;
    dg0[count] = rec.doubleGamma0;
    dg255[count] = rec.doubleGamma255;
    ++count;
  }
  return count == 0 ? fail() : count;
}

// Builds one entry per area for a resource kind. An entry is stored after all its steps have
// succeeded, so on failure the earlier areas are already filled in and the failing one is not.
template <class B>
uint32_t Dcs_CreateSmlDataMgr(DcsSmlEntry** entries, const DcsSmlJob* job, uint32_t kind, uint32_t dutyMode) {
  if (entries == nullptr || job == nullptr || job->halftoneInfo == nullptr) return B::Detail(81, 0);
  // A kind with no parser for the first area is taken as not present: 0 is returned and entries
  // stays untouched. Once the first area has one, every other area must have one too.
  if (job->count < 1 || Rsc_GetSmlParser<B>(job->readController, static_cast<int32_t>(kind), 0) == nullptr) return 0;
  for (int32_t a = 0; a < job->count; ++a) {
    const RscSmlParser* sml = Rsc_GetSmlParser<B>(job->readController, static_cast<int32_t>(kind), a);
    if (sml == nullptr) return B::Detail(81, 1);
    const RscLutParser* lut = Rsc_GetLutParser<B>(job->readController, a);
    if (lut == nullptr) return B::Detail(81, 7);
    SmlData* data = Dcs_CreateSmlData<B>(sml, lut, job->htc, job->mode, job->jobSetting, job->colours, job->mem);
    if (data == nullptr) return B::Detail(81, 2);
    // Monochrome-photo intents merge their LUT into rates of their own.
    SmlData* xmtp = nullptr;
    if (CPR_IsIntentXMTP(job->halftoneInfo->intent_type) != 0) {
      // Made before Dcs_DecodeSml runs, so the merge starts from the rates as the resource gives
      // them.
      xmtp = Dcs_CreateXMTPSmlData(data, job->htc, job->colours, job->mem);
      if (xmtp == nullptr) return B::Detail(81, 3);
    }
    DcsCrctSml* crct = Dcs_CreateCrctSmlData(data, job->colours, job->mem);
    if (crct == nullptr) return B::Detail(81, 4);
    // Decoding has to precede the corrections, because it resets target2 to the new ink curve and
    // would wipe them out.
    if (Dcs_DecodeSml(data, crct, lut, job->jobSetting, job->colours, job->mem) != 0) return B::Detail(81, 8);
    const DcsCrctJob cj{job->readController, static_cast<uint32_t>(a), dutyMode, job->halftoneInfo,
                        job->optionInfo,     job->dutyHolder,           job->strncmpFn, job->colours};
    if (Dcs_MakeCrctWeightTable<B>(crct, data, &cj) != 0) return B::Detail(81, 5);
    auto* entry = static_cast<DcsSmlEntry*>(Mgr_AllocMem(job->mem, sizeof(DcsSmlEntry)));
    if (entry == nullptr) return B::Detail(81, 6);
    entry->sml = data;
    entry->crct = crct;
    entry->xmtp = xmtp;
    entries[a] = entry;
  }
  return 0;
}

// The template bodies are in this source file, so a build type used elsewhere must be instantiated
// here or it will not link.
template SmlData* Dcs_CreateSmlData<CprBuild>(const RscSmlParser*, const RscLutParser*, const HtcJobInfo*, uint32_t,
                                              const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);
template SmlData* Dcs_CreateSmlData<Q8Build>(const RscSmlParser*, const RscLutParser*, const HtcJobInfo*, uint32_t,
                                             const _QVS_CPR_JOB_SETTING*, const CgrClrMgr*, MgrMemMgr*);
// The steps that ask the read controller for parsers exist for the 32-colour
// build, whose controller serves them.
template uint32_t Dcs_MakeCrctWeightTable<CprBuild>(DcsCrctSml*, const SmlData*, const DcsCrctJob*);
template uint32_t Dcs_CreateSmlDataMgr<CprBuild>(DcsSmlEntry**, const DcsSmlJob*, uint32_t, uint32_t);

}  // namespace zr::hte
