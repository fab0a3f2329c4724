/*
 * Builds, fills and deletes the per-intent SML manager, decides which duty record a job runs on,
 * and packs the user colour table for the kernels. A manager starts from the checked SML data; the
 * correction data and, for XMTP intents, the XMTP record are built on top of it. Creation only
 * allocates the XMTP rate tables. A later call fills them, and the useLut given at creation
 * decides which one fits: the 512-level expansion or the direct 16-bit one. Duty and BRS calls
 * pass through to the correction data.
 */
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"

#include <algorithm>

#include <cstring>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/XmtpSml.h"
#include "halftone/engine/qvs8/Qvs8Adjust.h"

namespace zr::hte {

namespace {

constexpr uint32_t kMgrNull = 6611;

}  // namespace

QvsSmlData* QVSCreateRASTEL2SmlXMTPData(const QvsSmlData* sml, uint32_t useLut, const CgrClrMgr* colours,
                                        MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (sml == nullptr || n < 1 || n > static_cast<uint32_t>(kQvsColors)) return nullptr;
  auto* x = static_cast<QvsSmlData*>(Mgr_AllocMem(mem, sizeof(QvsSmlData)));
  if (x == nullptr) return nullptr;
  // Without a LUT one more row than the record counts: a 16-bit ink amount
  // of 65535 reads it (zero, like every level above the top source level).
  const uint32_t rows = useLut != 0 ? 512 : kQvsXmtpRows + 1;
  for (uint32_t i = 0; i < n; ++i) {
    const QvsSmlColor& s = sml->color[i];
    QvsSmlColor& c = x->color[i];
    // With a LUT the count stays the source's although 512 rows are held: the expansion reads it
    // to choose between copying and doubling, and only then sets it to 512.
    c.grad_num = useLut != 0 ? s.grad_num : kQvsXmtpRows;
    c.dot_num = s.dot_num;
    for (int k = 0; k < kQvsDotKinds; ++k) c.weight[k] = s.weight[k];
    // Four bytes per rate: without a LUT, six dot kinds take 65536 x 6 x 4 = 1572864 bytes for
    // each colour.
    c.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, rows * s.dot_num * 4));
    if (c.rate == nullptr) return nullptr;
  }
  return x;
}

uint32_t QVSRASTEL2SmlXMTPExpandDotRate(const QvsSmlData* sml, QvsSmlData* xmtp, const CgrClrMgr* colours,
                                        MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (sml == nullptr || xmtp == nullptr || n < 1 || n > static_cast<uint32_t>(kQvsColors)) return 1;
  for (uint32_t i = 0; i < n; ++i) {
    const QvsSmlColor& s = sml->color[i];
    QvsSmlColor& x = xmtp->color[i];
    const uint32_t m = s.dot_num;
    // The table must hold all 512 rows whatever its count says; three dot kinds need 512 x 3 x 4 =
    // 6144 bytes.
    if (s.rate == nullptr || x.rate == nullptr || m == 0 || x.dot_num != m ||
        Mgr_GetMemSize(mem, x.rate) < 512 * m * 4)
      return 1;
    if (x.grad_num == 512) {
      if (s.grad_num < 512) return 1;
      std::memcpy(x.rate, s.rate, 512 * m * 4);
      continue;
    }
    // A record made without a LUT counts 65535 and is refused here, even though its table is large
    // enough.
    if (x.grad_num != 256 || s.grad_num < 256) return 1;
    // Each level becomes two: itself and the mean with the next level, unless
    // rounding down would leave the pair one apart in their sums.
    for (int32_t j = 254; j >= 0; --j) {
      // Level j fills rows 2j and 2j + 1, so j = 254 down to 0 covers rows 0 to 509.
      const uint32_t* a = s.rate + uint32_t(j) * m;
      const uint32_t* b = a + m;
      uint32_t* even = x.rate + 2 * uint32_t(j) * m;
      uint32_t* odd = even + m;
      uint32_t sumEven = 0, sumOdd = 0;
      for (uint32_t k = 0; k < m; ++k) {
        even[k] = a[k];
        odd[k] = (a[k] + b[k]) >> 1;
        sumEven += even[k];
        sumOdd += odd[k];
      }
      // Halving each kind separately can lose one from the total: rates 5, 5 followed by 4, 6 both
      // sum to 10, but their means 4, 5 sum to 9. The odd row then repeats the even one, so the
      // total does not dip between two equal levels.
      if (sumEven == sumOdd + 1)
        for (uint32_t k = 0; k < m; ++k) odd[k] = even[k];
    }
    // Level 255 has no next level to average with, so it fills both of its rows unchanged.
    for (uint32_t row : {510u, 511u})
      for (uint32_t k = 0; k < m; ++k) x.rate[row * m + k] = s.rate[255 * m + k];
    // From here the record counts as a 512-level one. Another call would take the copy branch,
    // which refuses a 256-level source, so a doubled record is expanded once.
    x.grad_num = 512;
  }
  return 0;
}

uint32_t QVSGetRASTEL2SmlXMTPExpand(const QvsSmlColor* src, uint32_t colour, QvsSmlData* xmtp) {
  if (src == nullptr || xmtp == nullptr || src->rate == nullptr || colour >= static_cast<uint32_t>(kQvsColors) ||
      src->dot_num == 0 || src->dot_num > static_cast<uint32_t>(kQvsDotKinds))
    return 1;
  QvsSmlColor& d = xmtp->color[colour];
  // Only a record made without a LUT has the 65536 rows the expansion fills.
  if (d.rate == nullptr || d.dot_num != src->dot_num || (d.grad_num != kQvsXmtpRows && d.grad_num != 65536)) return 1;
  SmlColorData from{}, to{};
  from.gradNum = src->grad_num;
  from.dotNum = src->dot_num;
  from.rate = src->rate;
  // The expansion is given all 65536 rows held, while the record itself goes back to counting
  // 65535 afterwards.
  to.gradNum = 65536;
  to.rate = d.rate;
  if (Dcs_ExpandSmlXMTP(&to, &from) != 0) return 1;
  d.grad_num = kQvsXmtpRows;
  // The weights come along with the rates because src need not be the record this XMTP data was
  // created from.
  for (int k = 0; k < kQvsDotKinds; ++k) d.weight[k] = src->weight[k];
  return 0;
}

// The manager is read-only here, but the XMTP record it points to is written. An intent without
// XMTP data has a null xmtp, which the expansion answers with 1.
uint32_t QVSExpandXMTPDrtSml(const QvsSmlDataMgr* m, const QvsSmlColor* src, uint32_t colour) {
  return m == nullptr ? 1 : QVSGetRASTEL2SmlXMTPExpand(src, colour, m->xmtp);
}

uint32_t QVSExpandRASTEL2SmlMgrXMTPDotRate(QvsSmlDataMgr* m, const CgrClrMgr* colours, MgrMemMgr* mem) {
  return m == nullptr ? 1 : QVSRASTEL2SmlXMTPExpandDotRate(m->sml, m->xmtp, colours, mem);
}

QvsSmlDataMgr* QVSCreateRASTEL2SmlDataMgr(const QvsReadController* rc, int32_t intent, int32_t kind,
                                          const int32_t* intentInfo, uint32_t gradNum, uint32_t useLut,
                                          const uint8_t* calib, uint32_t calibSize, const CgrClrMgr* colours,
                                          MgrMemMgr* mem, uint32_t* status, const _QVS_INSTANCE* printer) {
  uint32_t ignored = 0;
  uint32_t& st = status != nullptr ? *status : ignored;
  // Failure is the preset, so an early return needs no status of its own; only a missing resource
  // and the completed manager set 0.
  st = kQvsSmlMgrFailed;
  if (intentInfo == nullptr) return nullptr;
  const RscSmlParser* parser = QVSGetSmlParser(rc, intent, kind);
  if (parser == nullptr) {
    st = 0;
    return nullptr;
  }
  if (gradNum == kAbsent) return nullptr;
  auto* m = static_cast<QvsSmlDataMgr*>(Mgr_AllocMem(mem, sizeof(QvsSmlDataMgr)));
  if (m == nullptr) return nullptr;
  m->sml = QVSCreateRASTEL2SmlData(parser, gradNum, colours, mem);
  if (m->sml == nullptr) return nullptr;
  // The xmtp field is written for XMTP intents alone. For the others, the null tests in this code
  // rely on Mgr_AllocMem handing out zeroed memory.
  if (*intentInfo == -1) {
    m->xmtp = QVSCreateRASTEL2SmlXMTPData(m->sml, useLut, colours, mem);
    if (m->xmtp == nullptr) return nullptr;
  }
  // Without an instance or printer identifiers this record stays all zero but is still passed on,
  // so a null printer_id, not a null record, means there is nothing to correct by.
  QvsSmlPrinterCorrection corr{};
  if (printer != nullptr && printer->option.printer_id != nullptr) {
    const RscCfgParser* cfg = QVSGetCfgRateParser(rc, intent);
    corr.printer_id = printer->option.printer_id;
    corr.block = Rsc_SearchCorrectMode(cfg, static_cast<uint32_t>(printer->halftone.output_type),
                                       static_cast<uint32_t>(printer->halftone.bit_per_color),
                                       QVSGetMicroStr(rc, intent), QVSGetInkSetStr(rc, intent), printer->cb.Strncmp);
    corr.id_size = Rsc_GetIdPosSize(cfg);
    corr.rate = QVSGetRateParser(rc, intent);
  }
  m->correct = QVSCreateRASTEL2SmlCorrectData(m->sml, calib, calibSize, colours, mem, &corr);
  if (m->correct == nullptr) return nullptr;
  st = 0;
  return m;
}

// Each part is deleted even when an earlier one fails, and the first non-zero code is returned.
// The correction data goes before the SML data because it keeps a pointer to it.
uint32_t QVSDeleteRASTEL2SmlDataMgr(QvsSmlDataMgr* m, MgrMemMgr* mem) {
  if (m == nullptr) return kMgrNull;
  uint32_t first = 0;
  auto keep = [&first](uint32_t rc) {
    if (first == 0) first = rc;
  };
  if (m->correct != nullptr) keep(QVSDeleteRASTEL2SmlCorrectData(m->correct, mem));
  if (m->xmtp != nullptr) keep(QVSDeleteRASTEL2SmlData(m->xmtp, mem));
  if (m->sml != nullptr) keep(QVSDeleteRASTEL2SmlData(m->sml, mem));
  keep(Mgr_FreeMem(mem, m));
  return first;
}

uint32_t QVSExecMultyDutyFactor(QvsSmlDataMgr* m, const uint32_t* rates) {
  return (m == nullptr || rates == nullptr) ? 1 : QVSControlInkWeightRASTEL2SmlByRate(m->correct, rates);
}

uint32_t QVSExecBrs(const QvsSmlDataMgr* m, const uint32_t* table, uint32_t code) {
  return (m == nullptr || table == nullptr) ? 1 : QVSSetBrsExcutedInkWeight(m->correct, table, code);
}

uint32_t QVSPrepareEveryLineCorrection(const QvsSmlDataMgr* m) {
  if (m == nullptr || m->correct == nullptr) return 1;
  const uint32_t n = Cgr_GetOutputColorNum(m->correct->colours);
  for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kQvsColors); ++i) {
    // Selectors are one above the index into the table array: 2 names table[1], the corrected one,
    // and 3 names table[2], the spare.
    m->correct->current[i] = 2;
    m->correct->target[i] = 3;
  }
  return 0;
}

uint32_t QVS8CheckRASTEL2SmlMDFParam(const uint32_t* values, const CgrClrMgr* colours) {
  return QVSCheckMDFParam(values, colours);
}

const uint32_t* QVSIntentDutyBlock(const uint32_t* mdf, const uint32_t* multiDuty) {
  // A record that names itself a duty-factor record counts, in range or not
  // (out of range it is refused with its own detail).
  return mdf != nullptr && QVSCheckDutyFactorParam(mdf, kQvsDutyIdent) != 1 ? mdf : multiDuty;
}

// Works on a copy, so the job's option stays as it was. The table pointers in the copy still refer
// to the original's data, and the chosen block must hold all 16 words.
_QVS_OPTION_INFO QVSOptionOfIntent(const _QVS_OPTION_INFO& option, const uint32_t* mdf) {
  _QVS_OPTION_INFO own = option;
  const uint32_t* duty = QVSIntentDutyBlock(mdf, option.multi_duty);
  std::copy(duty, duty + kQvsColors, own.multi_duty);
  return own;
}

uint32_t QVSRastel2DutyMode(const uint32_t* const mdf[2], const uint32_t* multiDuty, const CgrClrMgr* colours) {
  return QVSDutyMode(mdf, multiDuty, colours, 6151, 6152);
}

uint32_t QVSDutyMode(const uint32_t* const mdf[2], const uint32_t* multiDuty, const CgrClrMgr* colours,
                     uint32_t identDetail, uint32_t valueDetail) {
  if (mdf != nullptr && QVS8CheckRASTEL2SmlMDFParam(mdf[0], colours) == 0 &&
      QVS8CheckRASTEL2SmlMDFParam(mdf[1], colours) == 0) {
    return kQvsDutyModeMdf;
  }
  // A duty-factor record set through an intent's calibration slot (kinds 768
  // and 769) stands in for the option's block, intent 0's first.
  for (int k = 1; mdf != nullptr && k >= 0; --k) multiDuty = QVSIntentDutyBlock(mdf[k], multiDuty);
  // The loop visits slot 1 and then slot 0, each replacing the block only if it holds a
  // duty-factor record, so slot 0 overrides slot 1 and both override the option.
  switch (QVSCheckDutyFactorParam(multiDuty, kQvsDutyIdent)) {
    case 0: return kQvsDutyModeFactor;
    case 2: ErrorInfo<Q8Build>::Set(valueDetail); return 0;
    default: ErrorInfo<Q8Build>::Set(identDetail); return 0;
  }
}

QvsUserLutData* QVSCreateRASTEL2LutUserData(const uint8_t* table, uint32_t size, int32_t clearFlag,
                                            const CgrClrMgr* colours, MgrMemMgr* mem) {
  const QvsUserLut parser = QVSCreateUserLutParser(table, size);
  const uint32_t n = Cgr_GetLutColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kQvsColors)) return nullptr;
  const uint32_t clearOrder = Cgr_GetLutColorOrder(colours, 10);
  uint32_t mode = 0;
  // Mode 1 clears the one ink at clearOrder, mode 2 every ink except it; any other flag, 3
  // included, clears nothing.
  switch (clearFlag) {
    case 2: mode = 1; break;
    case 4: case 5: mode = 2; break;
    default: break;
  }
  // When colour code 10 is not among the LUT colours, clearing is switched off; otherwise mode 2
  // would find no ink to keep and zero them all.
  if (clearOrder >= n) mode = 0;
  // A table the parser refused (no colours, more than 16, cut short) has no
  // first entry, so it fails here with the count detail.
  uint32_t values[kQvsColors];
  if (QVSGetUserLutData(&parser, 0, values) != n) {
    ErrorInfo<Q8Build>::Set(kQvsUserLutCount);
    return nullptr;
  }
  auto* u = static_cast<QvsUserLutData*>(Mgr_AllocMem(mem, sizeof(QvsUserLutData)));
  if (u == nullptr) return nullptr;
  // Rounds up to whole words: six colours take two words per entry, so the table is 256 x 2 x 4 =
  // 2048 bytes.
  u->words = (n + 3) / 4;
  u->data = static_cast<uint32_t*>(Mgr_AllocMem(mem, 256 * u->words * 4));
  if (u->data == nullptr) return nullptr;
  // Entries past 256 are ignored, and a shorter table leaves the remaining entries as they were
  // allocated.
  for (uint32_t e = 0; e < 256 && e < parser.entry_num; ++e) {
    QVSGetUserLutData(&parser, static_cast<int32_t>(e), values);
    for (uint32_t k = 0; k < n; ++k) {
      if ((mode == 1 && k == clearOrder) || (mode == 2 && k != clearOrder)) values[k] = 0;
    }
    Dcl_RearrangeLut(u->data + e * u->words, values, n);
  }
  return u;
}

}  // namespace zr::hte
