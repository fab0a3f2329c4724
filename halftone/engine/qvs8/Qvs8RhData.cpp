#include "halftone/engine/qvs8/Qvs8RhData.h"

#include <cstring>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/qvs8/Qvs8Adjust.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Slut.h"
#include "halftone/engine/qvs8/Qvs8Ubec.h"

namespace zr::hte {

namespace {

constexpr uint32_t kBadColours = 7201;
constexpr uint32_t kColourCount = 7211;
constexpr uint32_t kXmtpColours = 7213;
constexpr uint32_t kDitherInfo = 7214;
constexpr uint32_t kHalftoneColours = 7215;
constexpr uint32_t kDutyIdent = 7251;
constexpr uint32_t kDutyValue = 7253;
constexpr uint32_t kDutyMixed = 7254;
constexpr uint32_t kIntents = 7255;
constexpr uint32_t kTooManyIntents = 7212;
constexpr uint32_t kRhBase = 600;

QvsRh* Fail(uint32_t detail) {
  if (detail != 0) ErrorInfo<Q8Build>::Set(detail);
  return nullptr;
}

// A table written by `write` (destination or null, returns the size).
template <class Write>
bool Table(QvsRhTable* t, MgrMemMgr* mem, uint32_t* total, Write write) {
  const uint32_t size = write(nullptr);
  if (size == 0) return false;
  t->data = static_cast<uint8_t*>(Mgr_AllocMem(mem, size));
  if (t->data == nullptr || write(t->data) != size) return false;
  t->size = size;
  *total += size;
  return true;
}

// 1 multi-duty mode, 2 duty-factor mode, 0 refused.
uint32_t DutyMode(const _QVS_INSTANCE* in, int32_t intents, const CgrClrMgr* colours) {
  int32_t bad = 0;
  for (int32_t k = 0; k < intents; ++k) bad += QVS8CheckRASTEL2SmlMDFParam(in->mdf[k], colours) != 0 ? 1 : 0;
  if (bad == 0) return 1;
  if (bad != intents) {
    ErrorInfo<Q8Build>::Set(kDutyMixed);
    return 0;
  }
  switch (QVSCheckDutyFactorParam(in->option.multi_duty, kQvsDutyIdent)) {
    case 0: return 2;
    case 2: ErrorInfo<Q8Build>::Set(kDutyValue); return 0;
    default: ErrorInfo<Q8Build>::Set(kDutyIdent); return 0;
  }
}

// Every table of an RH record, for its release.
template <class F>
void ForEachTable(QvsRhData* r, F f) {
  f(r->pre_pos);
  for (QvsRhTable& t : r->calib) f(t);
  for (QvsRhIntent& i : r->intent)
    for (QvsRhTable* t : {&i.pre_lut, &i.additional_lut, &i.gray, &i.enc, &i.dec, &i.grid_pos, &i.lut}) f(*t);
  for (QvsRhTable& t : r->dth_mask) f(t);
  for (QvsRhTable& t : r->sml_rate) f(t);
  for (auto* tables : {r->ubec_enc, r->ubec_predec, r->ubec_postdec, r->ubec_order})
    for (int u = 0; u < 4; ++u) f(tables[u]);
}

// The builder data of one RH build (LUT, SML, dither and UBEC managers and
// the SML records) live in a manager of their own, released when the build
// ends; only the RH record and its tables go to the instance's manager, and
// a failed build takes those back as well.
class RhBuildMemory {
 public:
  explicit RhBuildMemory(MgrMemMgr* keep)
      : keep_(keep), work_(keep == nullptr ? nullptr : QVSCreateMemMgr(keep->alloc, keep->release)) {}
  ~RhBuildMemory() {
    if (work_ != nullptr) Mgr_DeleteMemMgr(work_);
    if (done_) return;
    if (record_ != nullptr) {
      ForEachTable(record_, [this](QvsRhTable& t) { Mgr_FreeMem(keep_, t.data); });
      Mgr_FreeMem(keep_, record_);
    }
    Mgr_FreeMem(keep_, info_);
    Mgr_FreeMem(keep_, out_);
  }
  RhBuildMemory(const RhBuildMemory&) = delete;
  RhBuildMemory& operator=(const RhBuildMemory&) = delete;
  MgrMemMgr* work() const { return work_; }
  void Hold(QvsRhData* r, QvsRhInfo* info, QvsRh* out) { record_ = r, info_ = info, out_ = out; }
  QvsRh* Done(QvsRh* out) {
    done_ = true;
    return out;
  }

 private:
  MgrMemMgr* keep_;
  MgrMemMgr* work_;
  QvsRhData* record_ = nullptr;
  QvsRhInfo* info_ = nullptr;
  QvsRh* out_ = nullptr;
  bool done_ = false;
};

// The older generation's XMTP SML section: the first print mode's records
// alone, merged through its XMTP LUT and numbered by halftone colour order;
// the SMLs that the number table's rows mark as written fill the slots in
// order (dot use of each into slotUse).
bool FirstModeXmtpSml(QvsRhData* r, uint8_t* slotUse, uint32_t* total, const QvsSmlDataMgr* mgr,
                      const XMTPLutInfo* xmtp, int32_t htColours, const CgrClrMgr* colours, MgrMemMgr* mem,
                      MgrMemMgr* keep) {
  const uint32_t lutColours = Cgr_GetLutColorNum(colours);
  if (xmtp == nullptr) ErrorInfo<Q8Build>::Set(kQvsRhXmtpLutMissing);
  if (mgr == nullptr || xmtp == nullptr || lutColours == kAbsent) return false;
  auto* records = static_cast<QvsSmlColor*>(Mgr_AllocMem(mem, sizeof(QvsSmlColor) * kQvsColors));
  if (records == nullptr) return false;
  std::memset(records, 0, sizeof(QvsSmlColor) * kQvsColors);
  uint8_t flags[2 * kQvsRhColors] = {};
  int32_t orders[kQvsRhColors] = {};
  for (int32_t i = 0; i < htColours; ++i) {
    orders[i] = static_cast<int32_t>(Cgr_GetHalftoneColorOrder(colours, Cgr_GetHalftoneColorCode(colours, i)));
  }
  if (QVSCreateXMTPSmlData(mgr, records, htColours, static_cast<int32_t>(lutColours), colours, xmtp, mem) != 0 ||
      SetXMTPSmlNoTbl(r->sml_slot, &r->sml_num, flags, orders, records, htColours) != 0) {
    return false;
  }
  int32_t slot = 0;
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t c = 0; c < htColours; ++c) {
      if (flags[kQvsRhColors * row + c] != 1) continue;
      if (slot == kQvsRhColors) return false;
      uint8_t* use = &slotUse[slot];
      if (!Table(&r->sml_rate[slot++], keep, total,
                 [&](uint8_t* p) { return QVSGetRHXMTPSml(p, use, records, c); })) {
        return false;
      }
    }
  }
  for (; slot < kQvsRhColors; ++slot) r->sml_rate[slot] = QvsRhTable{nullptr, 0};
  return true;
}

}  // namespace

QvsRh* QVSBuildRHData(_QVS_INSTANCE* in, const QvsReadController* rc, const CgrClrMgr* colours, MgrMemMgr* keep) {
  if (in == nullptr || rc == nullptr || colours == nullptr || keep == nullptr) return nullptr;
  RhBuildMemory scope(keep);
  MgrMemMgr* const mem = scope.work();
  if (mem == nullptr) return nullptr;
  // No intent is a duty and intent-count refusal; more than two is a
  // record the tables cannot hold.
  const int32_t intents = QVSGetIntentNum(rc);
  if (intents < 1) return Fail(kIntents);
  if (intents > 2) return Fail(kTooManyIntents);
  const uint32_t mode = DutyMode(in, intents, colours);
  if (mode == 0) return nullptr;
  // XMTP intents: the XMTP LUT on its 256 levels instead of the colour LUT.
  const bool xmtp = in->intent_info == -1;
  const uint32_t grid = xmtp ? kXmtpLevels : kQvsRhGrid;

  // LUT data of each intent on the 64-point grid (XMTP: 256 levels).
  QvsLutSlc* lut[2] = {};
  const int32_t clear[2] = {in->option.clear_flag, in->option.intchg_clear_flag};
  for (int32_t k = 0; k < intents; ++k) {
    const RscLutParser* p = QVSGetLutParser(rc, k);
    if (p == nullptr) continue;
    lut[k] = QVSCreateRASTEL2LutSlc(p, xmtp ? 17 : 3, grid, &in->halftone, &in->option, clear[k], colours, mem);
    if (lut[k] == nullptr) return nullptr;
  }
  if (lut[0] == nullptr) return nullptr;
  if (in->halftone.output_type == 0 && Cgr_GetOutputColorNum(colours) != 1) return nullptr;

  // SML data of each intent and kind, with the intent's duty factors.
  QvsSmlDataMgr* sml[2][2] = {};
  for (int32_t kind = 0; kind < 2; ++kind) {
    for (int32_t k = 0; k < intents; ++k) {
      uint32_t status = 0;
      sml[k][kind] = QVSCreateRASTEL2SmlDataMgr(rc, k, kind, &in->intent_info, 256, 1, in->option.calib_table,
                                                in->calib_table_size, colours, mem, &status, in);
      if (status != 0) return nullptr;
      if (mode == 1 && sml[k][kind] != nullptr && QVSExecMultyDutyFactor(sml[k][kind], in->mdf[k]) != 0) {
        return nullptr;
      }
    }
  }
  if (sml[0][0] == nullptr) return nullptr;

  // Dither data: intents naming the same dither share one manager.
  const QvsDthShape shape{1, 0, 2, 0, 1, xmtp ? kQvsDthNormal : 3};
  QvsDthDataMgr* dth[2] = {};
  int32_t built = 0;
  for (int32_t k = 0; k < intents; ++k) {
    if (QVSGetDthResMgr(rc, k) == nullptr) continue;
    const int32_t no = QVSGetDitherNoTbl(rc, k);
    if (no < 0) return nullptr;
    if (no >= built || !QVSRules(in).dither_numbers) {
      dth[k] = QVSCreateRASTEL2DthDataMgr(rc, k, shape, colours, mem);
      ++built;
    } else {
      dth[k] = dth[no];
    }
  }
  if (dth[0] == nullptr) return nullptr;
  for (int32_t a = 0; a < dth[0]->area_num && a < kQvsAreas; ++a) {
    if (dth[0]->list[a] == nullptr || dth[0]->off[a] == nullptr) return nullptr;
  }

  // UBEC tables where the dithers are UBEC dithers. A manager without UBEC
  // data (plain dithers) counts as none, and a job that goes on without one
  // takes back the detail its refusal set (a dither of several areas): the
  // detail tells of a failure, and this is none. The older generation
  // reports what it could not build.
  const bool clean = ErrorInfo<Q8Build>::Get() == 0 && !QVSRules(in).ubec_detail_always;
  const QvsUbecDataMgr* ubec = QVSCreateRASTEL2UBECDataMgr(QVSGetRASTEL2LutDbgDecTable(lut[0]),
                                                           QVSGetRASTEL2LutDbgEncTable(lut[0]), sml[0][0], dth[0],
                                                           QVSUbecIntentInfo(in), 2, 0, 1, colours, mem);
  const QvsUbecData* ubecData = QVSGetRASTEL2UBECDataMgrUBECInfo(ubec, 0);
  if (ubecData == nullptr && clean) ErrorInfo<Q8Build>::Set(0);

  // The record.
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n > static_cast<uint32_t>(kQvsRhColors)) return Fail(kBadColours);
  uint32_t order[kQvsColors];
  for (uint32_t o = 0; o < n; ++o) {
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o));
    order[o] = Cgr_GetLutColorOrder(colours, code);
    if (code == kAbsent || order[o] >= static_cast<uint32_t>(kQvsColors)) return Fail(kBadColours);
  }
  if (!(n == 1 || (n >= 4 && n <= 8))) return Fail(kColourCount);
  if (xmtp && n != 6 && n != 8) return Fail(kXmtpColours);
  auto* r = static_cast<QvsRhData*>(Mgr_AllocMem(keep, sizeof(QvsRhData)));
  auto* info = static_cast<QvsRhInfo*>(Mgr_AllocMem(keep, sizeof(QvsRhInfo)));
  auto* out = static_cast<QvsRh*>(Mgr_AllocMem(keep, sizeof(QvsRh)));
  scope.Hold(r, info, out);
  if (r == nullptr || info == nullptr || out == nullptr) return nullptr;
  r->color_num = static_cast<uint8_t>(n);
  r->intent_num = static_cast<uint8_t>(intents);
  const bool hybrid = in->halftone.ht_type == 5 || in->halftone.ht_type == 6;
  for (uint32_t o = 0; o < n; ++o) r->dot_use[o] = hybrid ? 255 : 0;
  uint32_t total = kRhBase;

  // XMTP path: per intent the level bytes of its XMTP LUT; no pre positions.
  r->grid_num = static_cast<uint16_t>(grid);
  for (int32_t k = 0; xmtp && k < intents; ++k) {
    if (lut[k] == nullptr) continue;
    const XMTPLutInfo* x = lut[k]->xmtp;
    if (!Table(&r->intent[k].lut, keep, &total,
               [&](uint8_t* d) { return QVSGetRHLutXMTP(d, x, in->halftone.output_type); })) {
      return nullptr;
    }
  }
  // Colour path: the LUT tables of each intent that has LUT data.
  for (int32_t k = 0; !xmtp && k < intents; ++k) {
    if (lut[k] == nullptr) continue;
    const ColorCvtLutInfo* c = lut[k]->color;
    QvsRhIntent& t = r->intent[k];
    if (!Table(&t.lut, keep, &total, [&](uint8_t* d) { return QVSGetRHLut(d, c, order, n); }) ||
        !Table(&t.pre_lut, keep, &total, [&](uint8_t* d) { return QVSGetRHPreLut(d, c, order, n); }) ||
        !Table(&t.grid_pos, keep, &total, [&](uint8_t* d) { return QVSGetRHLutGridPosTable(d, c); }) ||
        !Table(&t.enc, keep, &total, [&](uint8_t* d) { return QVSGetRHLutEncTable(d, c); }) ||
        !Table(&t.dec, keep, &total, [&](uint8_t* d) { return QVSGetRHLutDecTable(d, c); })) {
      return nullptr;
    }
    if (c != nullptr && c->grayOutput != nullptr &&
        !Table(&t.gray, keep, &total, [&](uint8_t* d) { return QVSGetRHGrayData(d, c, order, n); })) {
      return nullptr;
    }
    const QvsAdditionalLut& add = in->additional_lut[k];
    if (add.data != nullptr) {
      const QvsAdditionalLut* copy =
          QVS8SetRASTEL2LutColorCopyAdditionalLUT(&add, kQvsRhGrid, in->option.multi_duty, colours, keep);
      if (copy == nullptr) return nullptr;
      t.additional_lut = QvsRhTable{copy->data, copy->size};
      total += copy->size;
    }
  }
  if (!xmtp && !Table(&r->pre_pos, keep, &total, [&](uint8_t* d) { return QVSGetRHPrePos(d, lut[0]->color); })) {
    return nullptr;
  }
  // Two intents share one decode table and grid: the device decodes once.
  if (intents == 2 && r->intent[1].dec.data != nullptr &&
      (std::memcmp(r->intent[1].dec.data, r->intent[0].dec.data, 512) != 0 ||
       std::memcmp(r->intent[1].grid_pos.data, r->intent[0].grid_pos.data, 2 * kQvsRhGrid) != 0)) {
    return nullptr;
  }

  // Dither: offsets, the distinct dithers of area 0 and their masks.
  const uint32_t h = Cgr_GetHalftoneColorNum(colours);
  if (h > static_cast<uint32_t>(kQvsRhColors)) return Fail(kHalftoneColours);
  int32_t htOrder[kQvsColors];
  for (uint32_t i = 0; i < h; ++i) {
    htOrder[i] = static_cast<int32_t>(Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(i)));
    if (QVSGetRHDitherOffset(r->dth_offset_h, QVSGetRASTEL2DthDataMgrDthOffInfo(dth[0], 0), htOrder,
                             static_cast<int32_t>(i)) != 0) {
      return nullptr;
    }
  }
  const QvsDthList* lists[2] = {QVSGetRASTEL2DthDataMgrDthInfo(dth[0], 0),
                                intents == 2 ? QVSGetRASTEL2DthDataMgrDthInfo(dth[1], 0) : nullptr};
  const QvsDthData* distinct[kQvsRhDithers] = {};
  if (QVSGetDitherInfo(distinct, &r->dth_num, r->dth_index, htOrder, lists, lists[1] != nullptr ? 2 : 1,
                       static_cast<int32_t>(h)) != 0) {
    return Fail(kDitherInfo);
  }
  if (QVSGetDitherPram(r->dth_w, r->dth_h, r->dth_shift, distinct, r->dth_num) == 0) return nullptr;
  for (uint8_t d = 0; d < r->dth_num; ++d) {
    if (!Table(&r->dth_mask[d], keep, &total, [&](uint8_t* p) { return QVSGetDitherMaskData(p, distinct[d]); })) {
      return nullptr;
    }
  }

  // SML: the records in halftone order, their slots and dot-rate blocks.
  uint8_t slotUse[kQvsRhColors] = {};
  if (xmtp && QVSRules(in).xmtp_first_mode_only) {
    if (!FirstModeXmtpSml(r, slotUse, &total, sml[0][0], lut[0]->xmtp, static_cast<int32_t>(h), colours, mem, keep))
      return nullptr;
  } else {
    QvsSmlData* records[2] = {static_cast<QvsSmlData*>(Mgr_AllocMem(mem, sizeof(QvsSmlData))),
                              static_cast<QvsSmlData*>(Mgr_AllocMem(mem, sizeof(QvsSmlData)))};
    const QvsSmlDataMgr* mgrs[2] = {sml[0][0], intents == 2 && sml[1][0] != nullptr ? sml[1][0] : sml[0][0]};
    const XMTPLutInfo* luts[2] = {lut[0]->xmtp, intents == 2 && lut[1] != nullptr ? lut[1]->xmtp : lut[0]->xmtp};
    if (xmtp && (luts[0] == nullptr || luts[1] == nullptr)) return Fail(kQvsRhXmtpLutMissing);
    if (records[0] == nullptr || records[1] == nullptr ||
        QVSCreateSmlData(mgrs, records, static_cast<int32_t>(h), intents, colours, mem, xmtp ? luts : nullptr) !=
            0) {
      return nullptr;
    }
    const QvsSmlColor* slots[kQvsRhColors] = {};
    const QvsSmlData* const recs[2] = {records[0], records[1]};
    if (SetSmlNoTbl(r->sml_slot, &r->sml_num, slots, recs, static_cast<int32_t>(h), intents) != 0) return nullptr;
    for (uint8_t s = 0; s < r->sml_num; ++s) {
      const auto rate = [&](uint8_t* p) { return WriteDotRateSOC15M(p, slots[s], &slotUse[s]); };
      if (!Table(&r->sml_rate[s], keep, &total, rate)) {
        return nullptr;
      }
    }
  }
  for (uint32_t i = 0; i < h; ++i) {
    const auto o = static_cast<uint32_t>(htOrder[i]);
    if (o >= n || r->dot_use[o] == 0) continue;
    for (int32_t k = 0; k < 2; ++k) {
      const uint8_t use = slotUse[r->sml_slot[kQvsRhColors * k + i]];
      if (use < r->dot_use[o]) r->dot_use[o] = use;
    }
  }

  // Calibration tables of each output colour from intent 0's SML (XMTP: the
  // identity, the merged rates already answer the grey).
  for (uint32_t o = 0; xmtp && o < n; ++o) {
    if (!Table(&r->calib[o], keep, &total, [&](uint8_t* p) { return QVSGetRHXMTPCalTable(p); })) return nullptr;
  }
  for (uint32_t o = 0; !xmtp && o < n; ++o) {
    uint32_t index[256];
    if (QVSGetSDMSmlIndexTable(sml[0][0], index, Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o))) != 0 ||
        !Table(&r->calib[o], keep, &total, [&](uint8_t* p) { return QVSGetRHCalTable(p, index); })) {
      return nullptr;
    }
  }

  // UBEC tables by colour slot.
  if (ubecData != nullptr) {
    const QvsUbecTable* list[4] = {};
    uint8_t slotsOfColours[kQvsColors];
    for (uint32_t i = 0; i < h; ++i) slotsOfColours[i] = static_cast<uint8_t>(i);
    if (QVSGetUBECInfo(list, &r->ubec_num, r->ubec_index, slotsOfColours, ubecData->table,
                       static_cast<int32_t>(h)) != 0 ||
        QVSGetUBECPram(r->ubec_bx, r->ubec_by, r->ubec_bw, r->ubec_bh, r->ubec_shift, list, r->ubec_num) != 0) {
      return nullptr;
    }
    for (uint8_t u = 0; u < r->ubec_num; ++u) {
      const QvsUbecTable* t = list[u];
      const bool ok =
          Table(&r->ubec_postdec[u], keep, &total, [&](uint8_t* p) { return QVSGetUBECPostDecTableData(p, t); }) &&
          Table(&r->ubec_order[u], keep, &total, [&](uint8_t* p) { return QVSGetUBECOrderTableData(p, t); });
      if (!ok) return nullptr;
      Table(&r->ubec_enc[u], keep, &total, [&](uint8_t* p) { return QVSGetUBECEncTableData(p, t); });
      Table(&r->ubec_predec[u], keep, &total, [&](uint8_t* p) { return QVSGetUBECPreDecTableData(p, t); });
    }
  }

  // The information record: the grid of the colour LUTs (64, also beside an
  // XMTP mode's 256 levels), the double gammas of the LUT (an XMTP mode's
  // LUT resource's, 100 where it names none: its levels are linear) and each
  // output colour's duty: intent 0's multi-duty value, 1024 in duty-factor
  // mode, whose one factor is no colour's.
  info->color_num = n;
  info->dimension = xmtp ? 1 : lut[0]->color->dimension;
  info->grid = kQvsRhGrid;
  if (xmtp) {
    uint32_t g0 = 0, g255 = 0;
    Rsc_GetLutDblGammaPair(QVSGetLutParser(rc, 0), in->halftone.output_type == 0, &g0, &g255);
    info->dbl_gamma0 = g0 == kAbsent ? 100 : static_cast<int32_t>(g0);
    info->dbl_gamma255 = g255 == kAbsent ? 100 : static_cast<int32_t>(g255);
  } else {
    info->dbl_gamma0 = static_cast<int32_t>(lut[0]->color->doubleGamma0);
    info->dbl_gamma255 = static_cast<int32_t>(lut[0]->color->doubleGamma255);
  }
  for (uint32_t o = 0; o < n; ++o) {
    info->code_by_output[o] = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o));
    info->code_by_lut[o] = Cgr_GetLutColorCode(colours, static_cast<int32_t>(o));
    info->multi_duty[o] = mode == 1 ? in->mdf[0][o] : kDutyOne;
  }
  *out = QvsRh{r, info, total};
  return scope.Done(out);
}

}  // namespace zr::hte
