// Records with which the halftone library creates and drives its engines:
// the 16-colour forms the module controller fills (the 16-colour build's own
// records), and the 32-colour (CPR) forms the CPR adapter converts them into.
// The callback record and the halftone record are the engine core's (one
// layout in both builds).
#pragma once
#include <cstdint>

#include "halftone/engine/DataShift.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8Types.h"

// The 16-colour forms are the 16-colour build's own records.
inline constexpr int kQvsInkSlots = kQvsColors;
inline constexpr int kQvsCprInkSlots = 32;

// ---- 32-colour forms.

enum : int32_t { QVS_CPR_IMAGE_NOT_NORMALIZE = 0, QVS_CPR_IMAGE_NORMALIZE = 1 };

struct _QVS_CPR_IMAGE_INFO {
  int32_t input_type;
  int32_t element_size;
  int32_t pixel_offset;
  int32_t intent_offset;
  int32_t h_size_max;
  int32_t image_normalize;
};

using _QVS_CPR_COLOR_ADJUST_INFO = _QVS_COLOR_ADJUST_INFO;
using _QVS_CPR_XMTP_ADJUST_INFO = _QVS_XMTP_ADJUST_INFO;

struct _QVS_CPR_OPTION_INFO {
  _QVS_CPR_COLOR_ADJUST_INFO color_adj;
  _QVS_CPR_XMTP_ADJUST_INFO xmtp_adj;
  const uint8_t* printer_id;
  const uint8_t* calib_table;
  uint32_t multi_duty[kQvsCprInkSlots];
  const uint8_t* user_spec_color;
};

struct _QVS_CPR_JOB_SETTING {
  int32_t InkElement;
  int32_t SlutTableType;
  int32_t SlutSetting3;
  int32_t SlutSetting4;
  int32_t GridTableType;
  int32_t DitherOrderType;
  int32_t DitherOutbit;
  int32_t SmlDirectCalib;
  int32_t SmlOrderType;
  int32_t SmlOutdot;
  int32_t Setting11;
};

struct _QVS_CPR_BRS_FUNC {
  void* word[2];
};
