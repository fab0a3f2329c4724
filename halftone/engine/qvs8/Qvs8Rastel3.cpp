/*
 * Gathers the LUTs of one or two intents, together with the first intent's SML, dither and
 * correction data, and serialises them into one SLUT block. The sources are collected in a local
 * description that CreateSlutResource reads twice, first to learn the size and then to write. The
 * returned data holds just the block and its size, which QVSGetSlut hands out.
 */
#include "halftone/engine/qvs8/Qvs8Rastel3.h"

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Slut.h"

namespace zr::hte {

namespace {

constexpr uint32_t kDutyIdent = 7151;
constexpr uint32_t kDutyValue = 7152;
constexpr uint32_t kNoSlut = 7101;

}  // namespace

QvsRastel3Data* QVSBuildRASTEL3Data(_QVS_INSTANCE* in, const QvsReadController* rc, uint32_t lutType,
                                    uint32_t rebuildCount, const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (in == nullptr || rc == nullptr || colours == nullptr) return nullptr;
  const uint32_t* mdf[2] = {in->mdf[0], in->mdf[1]};
  const uint32_t mode = QVSDutyMode(mdf, in->option.multi_duty, colours, kDutyIdent, kDutyValue);
  if (mode == 0) return nullptr;
  const int32_t intents = QVSGetIntentNum(rc);
  // Two intents are accepted only with LUT type 3; types 4 and 17 work with a single intent.
  if (intents < 1 || intents > 2 || (lutType != 3 && lutType != 4 && lutType != 17) || (intents == 2 && lutType != 3))
    return nullptr;
  const bool xmtp = lutType == 17;

  QvsSlutSources src{};
  src.intents = intents;
  const int32_t clear[2] = {in->option.clear_flag, in->option.intchg_clear_flag};
  for (int32_t k = 0; k < intents; ++k) {
    const RscLutParser* p = QVSGetLutParser(rc, k);
    if (p == nullptr) {
      // The first intent must have a LUT. A missing second one leaves its source entry zeroed by
      // the initialiser of src.
      if (k == 0) return nullptr;
      continue;
    }
    const _QVS_OPTION_INFO option = QVSOptionOfIntent(in->option, in->mdf[k]);
    const QvsLutSlc* lut =
        QVSCreateRASTEL2LutSlc(p, lutType, rebuildCount, &in->halftone, &option, clear[k], colours, mem);
    if (lut == nullptr) return nullptr;
    // An XMTP LUT goes out as its 16-bit amounts on the 256 levels.
    src.lut[k] = QvsSlutLut{lutType, static_cast<uint32_t>(k), Cgr_GetLutColorNum(colours),
                            static_cast<uint32_t>(in->halftone.output_type), rebuildCount,
                            xmtp ? lut->xmtp->lut : lut->color->lut};
    // One grid serves the whole block and is taken from the first intent. It stays null for type
    // 17, whose data comes from the xmtp member instead of color.
    if (k == 0 && !xmtp) src.grid = lut->color->rebuildGridPos;
  }
  src.grid_count = rebuildCount;

  uint32_t status = 0;
  // Only kind 0 of the first intent is used, even when two LUTs go into the block.
  QvsSmlDataMgr* sml = QVSCreateRASTEL2SmlDataMgr(rc, 0, 0, &in->intent_info, 0, 1, in->option.calib_table,
                                                  in->calib_table_size, colours, mem, &status);
  if (sml == nullptr) return nullptr;
  // The dot rates are expanded before the duty factor, so the factor works on the expanded table.
  if (xmtp && QVSExpandRASTEL2SmlMgrXMTPDotRate(sml, colours, mem) != 0) return nullptr;
  if (mode == kQvsDutyModeMdf && QVSExecMultyDutyFactor(sml, in->mdf[0]) != 0) return nullptr;
  src.sml = sml;

  // The dither layout is fixed here, whereas the Rastel2 build takes it from its caller's
  // settings.
  const QvsDthDataMgr* dth = QVSCreateRASTEL2DthDataMgr(rc, 0, {2, 0, 2, 2, 1, kQvsDthNormal}, colours, mem);
  if (dth == nullptr || dth->area_num < 1) return nullptr;
  for (int32_t a = 0; a < dth->area_num && a < kQvsAreas; ++a) {
    if (dth->list[a] == nullptr || dth->off[a] == nullptr) return nullptr;
  }
  src.dth = dth;

  // The printer's correction mode, when the configuration names one.
  if (const RscCfgParser* cfg = QVSGetCfgRateParser(rc, 0)) {
    // Without a configuration the correction part of the sources stays zeroed and the block is
    // still built.
    src.corr.block = Rsc_SearchCorrectMode(cfg, static_cast<uint32_t>(in->halftone.output_type),
                                           static_cast<uint32_t>(in->halftone.bit_per_color), QVSGetMicroStr(rc, 0),
                                           QVSGetInkSetStr(rc, 0), in->cb.Strncmp);
    src.corr.id_size = Rsc_GetIdPosSize(cfg);
    src.corr.rate = QVSGetRateParser(rc, 0);
  }

  // Sizing pass: with a null destination the call only reports the bytes needed. The sources must
  // not change between the two passes.
  const uint32_t size = CreateSlutResource(nullptr, src, colours);
  if (size == 0) return nullptr;
  auto* r3 = static_cast<QvsRastel3Data*>(Mgr_AllocMem(mem, sizeof(QvsRastel3Data)));
  if (r3 == nullptr) return nullptr;
  r3->slut = static_cast<uint8_t*>(Mgr_AllocMem(mem, size));
  // The writing pass has to report the same size as the sizing pass, otherwise the block is
  // rejected.
  if (r3->slut == nullptr || CreateSlutResource(r3->slut, src, colours) != size) return nullptr;
  r3->size = size;
  return r3;
}

// Hands out the block itself, not a copy, so the pointer is good only as long as the data behind
// r3. The outputs are written only on success.
uint32_t QVSGetSlut(const QvsRastel3Data* r3, uint8_t** slut, int32_t* size) {
  if (r3 == nullptr || slut == nullptr || size == nullptr || r3->slut == nullptr) return kNoSlut;
  *slut = r3->slut;
  *size = static_cast<int32_t>(r3->size);
  return 0;
}

}  // namespace zr::hte
