// The RH data of the 16-colour build: for up to two intents the LUT, SML,
// dither and UBEC data of the job serialised into little-endian tables that
// travel with the job, and an information record about them.
#pragma once
#include <cstdint>

#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8Rh.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

namespace zr::hte {

struct QvsRhTable {
  uint8_t* data;
  uint32_t size;
};

struct QvsRhIntent {
  QvsRhTable pre_lut, additional_lut, gray, enc, dec, grid_pos, lut;
};

struct QvsRhData {
  uint8_t color_num;
  uint16_t dth_offset_h[kQvsRhColors];
  uint8_t dot_use[kQvsRhColors];
  uint8_t intent_num;
  QvsRhTable pre_pos;
  QvsRhTable calib[kQvsRhColors];
  uint16_t grid_num;
  QvsRhIntent intent[kQvsIntents];
  uint8_t dth_num;
  uint8_t dth_index[2 * 16];
  uint16_t dth_w[kQvsRhDithers], dth_h[kQvsRhDithers], dth_shift[kQvsRhDithers];
  QvsRhTable dth_mask[kQvsRhDithers];
  uint8_t sml_num;
  uint8_t sml_slot[2 * kQvsRhColors];
  QvsRhTable sml_rate[kQvsRhColors];
  uint8_t ubec_num;
  uint16_t ubec_bx[4], ubec_by[4], ubec_shift[4];
  uint8_t ubec_bw[4], ubec_bh[4];
  uint8_t ubec_index[kQvsColors];
  QvsRhTable ubec_enc[4], ubec_predec[4], ubec_postdec[4], ubec_order[4];
};

struct QvsRhInfo {
  uint32_t color_num;
  uint32_t dimension;
  uint32_t grid;
  int32_t dbl_gamma0, dbl_gamma255;
  uint32_t code_by_output[kQvsColors];
  uint32_t code_by_lut[kQvsColors];
  uint32_t multi_duty[kQvsColors];
};

struct QvsRh {
  QvsRhData* data;
  QvsRhInfo* info;
  uint32_t total_size;  // 600 + every table
};

// Null on failure with the detail of the refused step (7201 to 7255, 7701 to
// 7706, 7901 and those of the builders). The XMTP intents are not built.
QvsRh* QVSBuildRHData(_QVS_INSTANCE* in, const QvsReadController* rc, const CgrClrMgr* colours, MgrMemMgr* mem);

}  // namespace zr::hte
