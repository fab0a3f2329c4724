// Records with which the halftone library creates and drives its engines:
// the 16-colour forms the module controller fills, and the 32-colour (CPR)
// forms the CPR adapter converts them into. The callback record and the
// halftone record are the engine's own (one layout in both builds).
#pragma once
#include <cstdint>

#include "halftone/engine/DataShift.h"
#include "halftone/engine/EngineTypes.h"

inline constexpr int kQvsInkSlots = 16;
inline constexpr int kQvsCprInkSlots = 32;

struct _QVS_IMAGE_INFO {
  int32_t input_type;
  int32_t element_size;
  int32_t pixel_offset;
  int32_t intent_offset;
  int32_t h_size_max;
};

struct _QVS_COLOR_ADJUST_INFO {
  int32_t gamma, brightness, contrast, saturation, r_strength, g_strength, b_strength;
};

struct _QVS_XMTP_ADJUST_INFO {
  int32_t circle_x, circle_y, mono_gamma, mono_brightness, mono_contrast, shadow_tonality, highlight_tonality,
      max_od, highlight_point;
};

struct _QVS_OPTION_INFO {
  _QVS_COLOR_ADJUST_INFO color_adj;
  _QVS_XMTP_ADJUST_INFO xmtp_adj;
  uint8_t* printer_id;
  uint8_t* calib_table;
  int32_t multi_duty[kQvsInkSlots];
  void* user_spec_color;
  int32_t clear_flag;
  int32_t intchg_intent_type;
  int32_t intchg_clear_flag;
};

// QVS_SetValue kinds.
enum : int32_t {
  QVS_CALIB_MDF = 768,
  QVS_CALIB_OTHER_MDF_1 = 769,
  QVS_LUT_ADJUST_W_PRINT_OUTPUT = 1024,
  QVS_LUT_ADJUST_W_PRINT_CALC_W = 1025,
  QVS_LUT_ADJUST_W_PRINT_REDUCTION_INK = 1026,
};

struct _QVS_W_PRINT_OUTPUT_INFO {
  int32_t type;
};

struct _QVS_W_PRINT_W_INFO {
  int32_t reduction_rate[kQvsInkSlots];
  int32_t reduction_w_min[kQvsInkSlots];
  int32_t w_max;
  int32_t w_min;
  int32_t rate;
};

struct _QVS_W_PRINT_REDUCTION_INFO {
  int32_t dimension;
  int32_t target_color[4];
  int32_t range_color[4];
  int32_t reduction_color_idx;
  int32_t reduction_white_idx;
  uint8_t* reduction_table;
};

struct _QVS_BRS_FUNC {
  void* word[2];
};
struct _QVS_DATASHIFT_FUNC {
  void* word[3];
};
struct _QVS_ABR_FUNC {
  void* word[2];
};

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
  uint8_t* printer_id;
  uint8_t* calib_table;
  uint32_t multi_duty[kQvsCprInkSlots];
  void* user_spec_color;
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
