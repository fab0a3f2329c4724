// Records of the 16-colour engine build's flat interface: what the halftone
// library hands in at instance creation and with QVS_SetValue, and the
// instance that owns a job's data. Field order follows the records the
// library fills; only the 16-colour build reads them.
#pragma once
#include <cstdint>

#include "halftone/engine/DataShift.h"
#include "halftone/engine/EngineRecords.h"
#include "halftone/engine/EngineTypes.h"
#include "halftone/engine/MemMgr.h"

inline constexpr int kQvsColors = 16;
inline constexpr int kQvsAreas = 6;
inline constexpr int kQvsIntents = 2;

struct _QVS_IMAGE_INFO {
  int32_t input_type;    // 3 RGB, 4 CMYK, 101..116 direct ink input
  int32_t element_size;  // bytes per sample
  int32_t pixel_offset;
  int32_t intent_offset;
  int32_t h_size_max;
};

struct _QVS_COLOR_ADJUST_INFO {
  int32_t gamma;
  int32_t brightness;
  int32_t contrast;
  int32_t saturation;
  int32_t r_strength;
  int32_t g_strength;
  int32_t b_strength;
};

struct _QVS_XMTP_ADJUST_INFO {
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

struct _QVS_OPTION_INFO {
  _QVS_COLOR_ADJUST_INFO color_adj;
  _QVS_XMTP_ADJUST_INFO xmtp_adj;
  const uint8_t* printer_id;
  const uint8_t* calib_table;
  uint32_t multi_duty[kQvsColors];
  const uint8_t* user_spec_color;
  int32_t clear_flag;
  int32_t intchg_intent_type;  // -1: one intent
  int32_t intchg_clear_flag;
};

// Handed on unchanged to the halftone controller and the RH data.
struct _QVS_BRS_FUNC {
  void* word[4];
};
using _QVS_DATASHIFT_FUNC = _QVS_CPR_DATASHIFT_FUNC;
struct _QVS_ABR_FUNC {
  void* word[4];
};

// White-print records of QVS_SetValue.
struct _QVS_W_PRINT_OUTPUT_INFO {
  int32_t type;  // 0, 1 or 2
};
struct _QVS_W_PRINT_W_INFO {
  uint32_t reduction_rate[kQvsColors];
  uint32_t reduction_w_min[kQvsColors];
  uint32_t w_max;
  uint32_t w_min;
  uint32_t rate;
};
// The same record as the 32-colour build's: both engines read one layout.
using _QVS_W_PRINT_REDUCTION_INFO = _QVS_CPR_W_PRINT_REDUCTION_INFO;

// The {size, bytes} value of the additional-LUT kinds.
struct _QVS_ADDITIONAL_LUT {
  uint32_t size;
  const void* data;
};

namespace zr::hte {

struct CgrClrMgr;
struct QvsHtController;
struct QvsRastel2Data;
struct QvsRastel3Data;
struct QvsRh;

// White-print settings of an instance: the output setting (-1 unset) and the
// two optional calculations the job may run.
struct QvsWPrint {
  int32_t type;
  uint32_t flags;  // bit 0 calculated white, bit 1 reduction ink
  uint32_t reduction_rate[kQvsColors];
  uint32_t reduction_w_min[kQvsColors];  // 8.8 fixed point
  uint32_t w_max, w_min, rate;           // w_max, w_min 8.8 fixed point
  uint32_t target_color[4];
  uint32_t range_color[4];
  uint32_t range_max;
  uint32_t color_curve[256];
  uint32_t white_curve[256];
};
inline constexpr uint32_t kQvsWPrintCalcW = 1;
inline constexpr uint32_t kQvsWPrintReduction = 2;

struct QvsAdditionalLut {
  uint32_t size;
  uint8_t* data;
};

struct RscIndexParser;

// The job rules in which the engine's generations differ, taken from a
// build's traits (EngineBuild.h) when an instance is created.
struct QvsGeneration {
  bool intent_info;
  bool sml_gamma_stops_at_unset;
  bool ubec_detail_always;
  bool dither_numbers;
  bool xmtp_first_mode_only;
  bool pd_without_uniform;  // the colour converter takes the older pattern-dither tables
  RscIndexParser* (*create_index)(const char* text, uint32_t size, MgrMemMgr* mem, const _QVS_CALLBACK_FUNC* cb);
};

// The rules of Q8Build or Q3Build.
template <class B>
const QvsGeneration* QVSGenerationOf();

// Bits of the instance state.
inline constexpr uint32_t kQvsCreated = 1u << 1;
inline constexpr uint32_t kQvsValueSet = 1u << 2;
inline constexpr uint32_t kQvsJobStarted = 1u << 3;


}  // namespace zr::hte

struct _QVS_INSTANCE {
  zr::hte::MgrMemMgr* mem_mgr;
  zr::hte::CgrClrMgr* clr_mgr;
  zr::hte::QvsHtController* ht_ctrl;
  zr::hte::QvsRastel3Data* rastel3_data;
  zr::hte::QvsRh* rh_data;
  int32_t dg_lut0, dg_lut255;
  int32_t dg_sml[kQvsColors][2];
  zr::hte::QvsRastel2Data* rastel2_data;
  _QVS_IMAGE_INFO image;
  _QVS_HALFTONE_INFO halftone;
  _QVS_OPTION_INFO option;  // table pointers are the instance's own copies
  uint32_t printer_id_size, calib_table_size, user_spec_color_size;
  _QVS_CALLBACK_FUNC cb;
  uint32_t data_mask;  // bit 0 Rastel2, bit 1 Rastel3, bit 2 RH data
  int32_t intent_info;  // -1 both intents XMTP, 0 neither
  uint32_t mdf[kQvsIntents][kQvsColors];
  zr::hte::QvsWPrint w_print;
  uint32_t pd_upper[kQvsIntents][kQvsColors];
  uint32_t under_white;
  zr::hte::QvsAdditionalLut additional_lut[kQvsIntents];
  int32_t reduction_method;  // -1 unset, else 0 or 1
  uint32_t text_enhance;     // 0 or 3
  int32_t mdf_intent[kQvsIntents];
  uint32_t state;
  const zr::hte::QvsGeneration* generation;
};

namespace zr::hte {
// The job rules of the instance's generation; an instance made without one
// runs the 16-colour build's.
const QvsGeneration& QVSRules(const _QVS_INSTANCE* in);
}  // namespace zr::hte
