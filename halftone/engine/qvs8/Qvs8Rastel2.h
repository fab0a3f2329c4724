// Rastel2 command data of the 16-colour build: per intent the LUT data, the
// SML data of both kinds, the dither data and the UBEC data, and the job's
// user LUT data. The halftone controller reads them for the whole job; the
// settings that shape them (LUT type and grid, dither layout, UBEC use) are
// the controller's.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"
#include "halftone/engine/qvs8/Qvs8Ubec.h"

namespace zr::hte {

struct QvsRastel2Data {
  QvsLutSlc* lut[kQvsIntents];
  QvsSmlDataMgr* sml[kQvsIntents][2];  // by intent and kind
  QvsDthDataMgr* dth[kQvsIntents];
  QvsUbecDataMgr* ubec[kQvsIntents];
  QvsUserLutData* user;
  uint32_t duty_mode;
};

// What the halftone controller asks for.
struct QvsRastel2Settings {
  uint32_t use_lut;
  uint32_t lut_type;  // 3 or 4
  uint32_t grid_num;  // rebuild grid
  uint32_t sml_grad;  // 256 with dither
  uint32_t use_dither;
  QvsDthShape shape;
  uint32_t use_ubec;
  uint32_t ubec_step;
  uint32_t cvt_mode;  // the colour-convert mode (debug-only LUT data without a LUT)
};

// Null on failure (6151, 6152 and the details of the builders).
QvsRastel2Data* QVSBuildRASTEL2Data(_QVS_INSTANCE* in, const QvsReadController* rc, const QvsRastel2Settings& s,
                                    const CgrClrMgr* colours, MgrMemMgr* mem);

// The gradation of the corrected SML table whose ink (row sum) is nearest the
// uncorrected ink of gradation v; the last gradation when none reaches it.
// 0xFFFFFFFF for bad arguments.
uint32_t QVSCalibPatternDitherUpperValue(const QvsSmlDataMgr* m, uint32_t v, uint32_t code, MgrMemMgr* mem);

}  // namespace zr::hte
