/*
 * Collects, for a job with a correction mode, the identifier positions and rate points of each
 * real output colour and serialises them for the level-3 sections. R3s_MakeCrctData fills the
 * record from the configuration and rate resources and sets its switch as the last step, so a fill
 * that stops halfway leaves the writers silent. The writers share one validity test and advance
 * through the cursor helpers, so the same call serves for counting and for writing.
 */
#include "halftone/engine/SlutCorrection.h"

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/EngineBuild.h"
#include "halftone/engine/ResReadCtrl.h"

namespace zr::hte {
namespace {

// Rate points of a dot size the rate resource does not list: a flat 1.0.
constexpr int32_t kDefaultPoints[4] = {0, 128, 255, 128};

// Gives the common row length of a colour's identifier lists: the longest count among its dot
// sizes, held to 4.
uint32_t Longest(const R3CrctData* d, uint32_t o) {
  uint32_t k = 0;
  for (uint32_t q = 0; q < d->dots[o]; ++q) k = d->where[o][q].count > k ? d->where[o][q].count : k;
  return k > 4 ? 4 : k;
}

bool Usable(const R3CrctData* d, uint32_t o) {
  return d != nullptr && d->on == 1 && o < kR3CrctColours && d->dots[o] >= 1 && d->dots[o] <= kR3CrctDots;
}

}  // namespace

template <class B>
uint32_t R3s_MakeCrctData(R3CrctData* out, const RscReadController* rc, const _QVS_CPR_HALFTONE_INFO* halftone,
                          RscStrncmpFn strncmpFn, const DcmController* data, const CgrClrMgr* colours) {
  *out = R3CrctData{};
  // A missing input or resource is not an error: the cleared record has on = 0 and both writers
  // then return 0.
  if (rc == nullptr || halftone == nullptr || data == nullptr) return 0;
  const RscRateParser* rate = Rsc_GetRateParser<B>(rc, 0);
  const RscCfgParser* cfg = Rsc_GetCfgRateParser(rc);
  if (rate == nullptr || cfg == nullptr || Rsc_GetPrecisionCorrectionFlag(Rsc_GetAdjustmentParser<B>(rc, 0)) != 1)
    return 0;
  const uint8_t* mode = Rsc_SearchCorrectMode(cfg, static_cast<uint32_t>(halftone->output_type),
                                              static_cast<uint32_t>(halftone->bit_per_color), Rsc_GetMicroStr(rc),
                                              Rsc_GetInkSetStr(rc), strncmpFn);
  if (mode == nullptr) return 0;
  const DcsSmlEntry* e = data->sml[0] != nullptr ? data->sml[0][0] : nullptr;
  const uint32_t idSize = Rsc_GetIdPosSize(cfg);
  // From here a correction mode exists, so data that cannot be placed is reported as 1130006
  // instead of switching the correction off.
  if (e == nullptr || e->sml == nullptr || (idSize != 1 && idSize != 2)) return 1130006;
  const uint32_t real = Cgr_GetRealOutputColorNum(colours);
  if (real > kR3CrctColours || real > Cgr_GetHalftoneColorNum(colours)) return 1130006;
  for (uint32_t o = 0; o < real; ++o) {
    // Real output colour o carries halftone colour o's record: its ink's
    // dot sizes, split to at most three. A colour that is not a second
    // plane keeps the sizes from the fourth on when there are more than
    // three, and so do its rate points and identifiers.
    const uint32_t ht = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(o));
    const uint32_t order = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(o));
    if (ht == kAbsent || order >= kR3CrctColours) return 1130006;
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(order));
    const uint32_t all = e->sml->color[order].dotNum;
    if (all < 1 || all > kR3CrctDots) return 1130006;
    // With six sizes a second-plane colour reads sizes 0 to 2 and another colour 3 to 5; with
    // three or fewer both start at 0.
    const uint32_t first = Cgr_IsV6UpperColor(colours, ht) == 0 && all > 3 ? 3 : 0;
    const uint32_t dots = all > 3 ? 3 : all;
    out->dots[o] = dots;
    for (uint32_t q = 0; q < dots; ++q) {
      if (Rsc_GetCorrectOffset<B>(&out->where[o][q], mode, code, first + q, idSize, colours) == nullptr)
        return 1130006;
      int32_t* p = out->points[o][q];
      // A size the rate resource lacks does not fail the job; it gets the flat default points.
      if (Rsc_GetRateData2Point<B>(rate, p, code, first + q) != 0)
        for (int i = 0; i < 4; ++i) p[i] = kDefaultPoints[i];
    }
  }
  out->idSize = idSize;
  out->on = 1;
  return 0;
}

// Layout: row length, identifier size, then one row per dot size. Three sizes with rows of three
// one-byte identifiers take 2 + 9 = 11 bytes, and a zero byte makes that 12.
uint32_t R3s_WriteCrctIds(uint8_t** c, const R3CrctData* d, uint32_t o) {
  if (!Usable(d, o)) return 0;
  const uint32_t k = Longest(d, o), none = d->idSize == 1 ? 0xFF : 0xFFFF;
  uint32_t n = Dcm_Write1Byte(c, k) + Dcm_Write1Byte(c, d->idSize);
  for (uint32_t q = 0; q < d->dots[o]; ++q)
    for (uint32_t i = 0; i < k; ++i) {
      // Shorter rows are filled up with all-ones entries, so every row has the same length.
      const uint32_t v = i < d->where[o][q].count ? d->where[o][q].id[i] : none;
      n += d->idSize == 1 ? Dcm_Write1Byte(c, v) : Dcm_WriteLe2Byte(c, v);
    }
  return n + Dcm_Write0(c, n & 1);
}

// Two lead bytes, then four 16-bit values per dot size: three sizes give 2 + 3 * 8 = 26 bytes.
uint32_t R3s_WriteCrctCoefficients(uint8_t** c, const R3CrctData* d, uint32_t o) {
  if (!Usable(d, o)) return 0;
  uint32_t n = Dcm_Write1Byte(c, 1) + Dcm_Write1Byte(c, 0);
  for (uint32_t q = 0; q < d->dots[o]; ++q)
    for (int i = 0; i < 4; ++i) n += Dcm_WriteLe2Byte(c, static_cast<uint32_t>(d->points[o][q][i]) & 0xFFFF);
  return n;
}

template uint32_t R3s_MakeCrctData<CprBuild>(R3CrctData*, const RscReadController*, const _QVS_CPR_HALFTONE_INFO*,
                                             RscStrncmpFn, const DcmController*, const CgrClrMgr*);

}  // namespace zr::hte
