// Records a host hands to the 32-colour engine at creation and job start, and
// the per-area job values the LUT, SML and dither builders share. Field order
// is the interface's; everything is 32-bit except the pointers.
#pragma once
#include <cstdint>

// Image request of an instance.
struct _QVS_CPR_IMAGE_INFO {
  int32_t input_type;     // 3 RGB, 4 CMYK
  int32_t element_size;   // bytes per input sample, 1 or 2
  int32_t pixel_offset;   // samples between neighbouring pixels of a plane
  int32_t intent_offset;  // 0: the image has no intent plane
  int32_t h_size_max;     // input columns
  int32_t image_normalize;
};

// The user's colour adjustment: gamma in hundredths (50..300, or -1 for the
// LUT's own), the others -50..50.
struct _QVS_CPR_COLOR_ADJUST_INFO {
  int32_t gamma;
  int32_t brightness;
  int32_t contrast;
  int32_t saturation;
  int32_t r_strength;
  int32_t g_strength;
  int32_t b_strength;
};

struct _QVS_CPR_XMTP_ADJUST_INFO {
  int32_t circle_x;
  int32_t circle_y;
  int32_t mono_gamma;
  int32_t mono_brightness;
  int32_t mono_contrast;
  int32_t shadow_tonality;
  int32_t highlight_tonality;
  int32_t max_od;
  int32_t highlight_point;
};

inline constexpr int kQvsDutyWords = 32;

struct _QVS_CPR_OPTION_INFO {
  _QVS_CPR_COLOR_ADJUST_INFO color_adj;
  _QVS_CPR_XMTP_ADJUST_INFO xmtp_adj;
  uint8_t* printer_id;
  uint8_t* calib_table;
  uint32_t multi_duty[kQvsDutyWords];  // an MDF block or a duty-factor block
  void* user_spec_color;
};

// The W-print reduction record: target and range colours (three used, each
// 0..255), the indices of the colour and white curves in the reduction table,
// and the table itself (header, then the curves).
struct _QVS_CPR_W_PRINT_REDUCTION_INFO {
  uint32_t dimension;
  uint32_t target_color[4];
  uint32_t range_color[4];
  uint32_t reduction_color_idx;
  uint32_t reduction_white_idx;
  const uint8_t* reduction_table;
};

// The band-reduction record of QVS_CPR_SetBRSFunc, handed on to the
// halftone controller as it stands.
struct _QVS_CPR_BRS_FUNC {
  void* word[2];
};

struct _QVS_CPR_JOB_SETTING {
  int32_t InkElement;  // 1: 8-bit ink quantities, 2: 16-bit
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

namespace zr::hte {

// The 16 characters that open a duty-factor block.
inline constexpr char kDutyFactorId[17] = "DUTY_FACTOR_MODE";
inline constexpr uint32_t kDutyOne = 1024;  // a duty factor of 1.0

// An area's additional LUT as the instance copied it (data null when none).
struct DcmAdditionalLut {
  uint32_t byteSize;
  uint8_t elementSize;  // 1: 8-bit values, 2: 16-bit
  void* data;
};

// The job values an instance keeps per dither area and hands to the builders
// as one argument: duty blocks (areas x 32 words), the additional-LUT copies
// and the clear flags (one per area each).
struct DclDutyHolder {
  uint32_t* dutyBlocks;
  DcmAdditionalLut* additionalLuts;
  uint32_t* clearFlags;
};

}  // namespace zr::hte
