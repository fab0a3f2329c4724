/*
 * Builds the halftoning tables of a job for one or two intents and hands them back as one block.
 * The steps run in a fixed order because later ones read earlier results: duty mode, LUTs, SML
 * tables, dither data, UBEC data, then the pattern-dither limits written into the LUTs. The first
 * intent must supply its parts, while the second may lack some of them. A failed step ends the
 * build with null.
 */
#include "halftone/engine/qvs8/Qvs8Rastel2.h"

#include <cstring>

#include "halftone/engine/qvs8/Qvs8Runtime.h"

namespace zr::hte {

// Works on row sums: the ink of gradation v is the sum of its dot rates in the uncorrected table,
// and the corrected table is searched upwards for the first row that reaches it. The search stops
// at that first row, so the result is meaningful only where row sums do not fall as the gradation
// rises.
uint32_t QVSCalibPatternDitherUpperValue(const QvsSmlDataMgr* m, uint32_t v, uint32_t code, MgrMemMgr* mem) {
  if (m == nullptr || m->sml == nullptr || m->correct == nullptr) return kAbsent;
  const uint32_t order = Cgr_GetOutputColorOrder(m->correct->colours, code);
  // An absent order is also refused here, since the absent value lies far above the colour count.
  if (order >= static_cast<uint32_t>(kQvsColors)) return kAbsent;
  const QvsSmlColor& src = m->sml->color[order];
  if (src.rate == nullptr || v >= src.grad_num) return kAbsent;
  uint32_t target = 0;
  for (uint32_t k = 0; k < src.dot_num; ++k) target += src.rate[v * src.dot_num + k];
  // The struct copy takes over the dimensions but gets its own rate buffer, so correcting it
  // leaves the job's SML table untouched.
  QvsSmlColor corrected = src;
  corrected.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, src.grad_num * src.dot_num * 4));
  if (corrected.rate == nullptr || QVSGetSDMSmlTable(m, &corrected, code) != 0) return kAbsent;
  auto sum = [&corrected](uint32_t g) {
    uint32_t t = 0;
    for (uint32_t k = 0; k < corrected.dot_num; ++k) t += corrected.rate[g * corrected.dot_num + k];
    return t;
  };
  // Stands when no corrected row reaches the target, as happens when the correction lowers the
  // maximum ink.
  uint32_t result = src.grad_num - 1;
  for (uint32_t g = 0; g < src.grad_num; ++g) {
    const uint32_t s = sum(g);
    if (s == target) {
      result = g;
      break;
    }
    if (s > target) {
      // Picks the nearer neighbour, with a tie going to the upper one. For a target of 100, rows
      // of 90 and 110 give the row of 110, while rows of 90 and 112 give the row of 90. The
      // subtraction cannot wrap, because the row before was below the target or the loop would
      // have ended there.
      result = (g == 0 || s - target <= target - sum(g - 1)) ? g : g - 1;
      break;
    }
  }
  Mgr_FreeMem(mem, corrected.rate);
  return result;
}

QvsRastel2Data* QVSBuildRASTEL2Data(_QVS_INSTANCE* in, const QvsReadController* rc, const QvsRastel2Settings& s,
                                    const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (in == nullptr || rc == nullptr || colours == nullptr) return nullptr;
  // Later null tests read pointers that a skipped step never set, so they count on this block
  // arriving zero-filled.
  auto* r2 = static_cast<QvsRastel2Data*>(Mgr_AllocMem(mem, sizeof(QvsRastel2Data)));
  if (r2 == nullptr) return nullptr;
  const uint32_t* mdf[2] = {in->mdf[0], in->mdf[1]};
  r2->duty_mode = QVSRastel2DutyMode(mdf, in->option.multi_duty, colours);
  if (r2->duty_mode == 0) return nullptr;
  const int32_t intents = QVSGetIntentNum(rc);
  if (intents < 1 || intents > 2) return nullptr;

  // Indexed by intent: the second intent has a clear flag of its own.
  const int32_t clear[2] = {in->option.clear_flag, in->option.intchg_clear_flag};
  if (s.use_lut != 0) {
    for (int32_t k = 0; k < intents; ++k) {
      const RscLutParser* p = QVSGetLutParser(rc, k);
      // An intent without a LUT parser is passed over; the test after the loop makes this fatal
      // for the first intent only.
      if (p == nullptr) continue;
      // The intent's own duty-factor record, when one was set, scales its LUT.
      const _QVS_OPTION_INFO option = QVSOptionOfIntent(in->option, in->mdf[k]);
      r2->lut[k] = QVSCreateRASTEL2LutSlc(p, s.lut_type, s.grid_num, &in->halftone, &option, clear[k], colours, mem);
      if (r2->lut[k] == nullptr) return nullptr;
    }
    if (r2->lut[0] == nullptr) return nullptr;
    if (in->option.user_spec_color != nullptr) {
      r2->user = QVSCreateRASTEL2LutUserData(in->option.user_spec_color, in->user_spec_color_size,
                                             in->option.clear_flag, colours, mem);
      if (r2->user == nullptr) return nullptr;
    }
  } else if (s.use_ubec != 0) {
    // UBEC tables need the double-gamma tables even where no LUT converts.
    for (int32_t k = 0; k < intents; ++k) {
      const RscLutParser* p = QVSGetLutParser(rc, k);
      if (p == nullptr) continue;
      r2->lut[k] = QVSCreateRASTEL2LutSlcOnlyDbg(p, s.cvt_mode, &in->halftone, mem);
      if (r2->lut[k] == nullptr) return nullptr;
    }
    if (r2->lut[0] == nullptr) return nullptr;
  }

  for (int32_t kind = 0; kind < 2; ++kind) {
    for (int32_t k = 0; k < intents; ++k) {
      // Null with status 0 means the table does not exist, which is accepted except for kind 0 of
      // the first intent. A nonzero status is a real failure.
      uint32_t status = 0;
      r2->sml[k][kind] = QVSCreateRASTEL2SmlDataMgr(rc, k, kind, &in->intent_info, s.sml_grad, s.use_lut,
                                                    in->option.calib_table, in->calib_table_size, colours, mem,
                                                    &status, in);
      if (status != 0) return nullptr;
      // The duty factor is applied here, before the UBEC data and the pattern-dither limits are
      // derived from these tables.
      if (r2->duty_mode == kQvsDutyModeMdf && r2->sml[k][kind] != nullptr &&
          QVSExecMultyDutyFactor(r2->sml[k][kind], in->mdf[k]) != 0) {
        return nullptr;
      }
    }
    if (kind == 0 && r2->sml[0][0] == nullptr) return nullptr;
  }

  if (s.use_dither != 0) {
    for (int32_t k = 0; k < intents; ++k) {
      if (QVSGetDthResMgr(rc, k) != nullptr) r2->dth[k] = QVSCreateRASTEL2DthDataMgr(rc, k, s.shape, colours, mem);
    }
    // Only the first intent's dither data is checked for completeness: each area needs both its
    // list and its offsets.
    const QvsDthDataMgr* d = r2->dth[0];
    if (d == nullptr || d->area_num < 1) return nullptr;
    for (int32_t a = 0; a < d->area_num && a < kQvsAreas; ++a) {
      if (d->list[a] == nullptr || d->off[a] == nullptr) return nullptr;
    }
  }

  if (s.use_ubec != 0) {
    for (int32_t k = 0; k < intents; ++k) {
      // UBEC data combines the LUT's double-gamma tables, the kind 0 SML and the dither data, so
      // an intent lacking a LUT or dither data gets none.
      if (r2->dth[k] == nullptr || r2->lut[k] == nullptr) continue;
      r2->ubec[k] = QVSCreateRASTEL2UBECDataMgr(QVSGetRASTEL2LutDbgDecTable(r2->lut[k]),
                                                QVSGetRASTEL2LutDbgEncTable(r2->lut[k]), r2->sml[k][0], r2->dth[k],
                                                QVSUbecIntentInfo(in), s.ubec_step, 0, 1, colours, mem);
    }
    if (QVSGetRASTEL2UBECDataMgrUBECInfo(r2->ubec[0], 0) == nullptr) return nullptr;
  }

  // Pattern-dither upper values, calibrated through the intent's SML.
  if (s.use_lut != 0) {
    const uint32_t h = Cgr_GetHalftoneColorNum(colours);
    for (int32_t k = 0; k < intents; ++k) {
      if (r2->lut[k] == nullptr || r2->lut[k]->type == 17) continue;  // an XMTP LUT has no pattern dither
      // A second intent without its own SML is calibrated through the first intent's, which is
      // known to exist by now.
      const QvsSmlDataMgr* m = r2->sml[k][0] != nullptr ? r2->sml[k][0] : r2->sml[0][0];
      for (uint32_t i = 0; i < h && i < static_cast<uint32_t>(kQvsColors); ++i) {
        const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(i));
        const uint32_t out = Cgr_GetOutputColorOrder(colours, code);
        const uint32_t lutOrder = Cgr_GetLutColorOrder(colours, code);
        // A colour missing from the output order is an error, whereas one that merely has no LUT
        // channel is skipped on the next line.
        if (code == kAbsent || out == kAbsent) return nullptr;
        if (lutOrder >= static_cast<uint32_t>(kQvsColors)) continue;
        const uint32_t upper = in->pd_upper[k][i];
        // The limit is read by halftone position but stored by LUT order. Zero bypasses the
        // calibration and stays zero.
        const uint32_t value = upper == 0 ? 0 : QVSCalibPatternDitherUpperValue(m, upper, code, mem);
        if (value == kAbsent ||
            QVSSetRASTEL2LUTSlcPatternDitherUpperValue(r2->lut[k], value, static_cast<int32_t>(lutOrder)) != 1) {
          return nullptr;
        }
      }
    }
  }
  return r2;
}

}  // namespace zr::hte
