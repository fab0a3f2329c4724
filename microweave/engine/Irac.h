// The engine entry: job, page, draw and value calls of the controller. The
// instance's first byte names the module behind it (1 simple transform).
#pragma once
#include <cstddef>
#include <cstdint>

#include "microweave/platform/MwGeneration.h"
#include "microweave/platform/ZrfCommon.h"

struct IRACS_IDENTIFIER {
  std::int32_t unit_no;
  std::int32_t paper_source;
  std::uint16_t major_version;
  std::uint16_t minor_version;
  std::int32_t unit_expanded_no;
};

struct IRACS_PRINTDATA_INFO {
  std::int32_t h_size;
  std::int32_t length;
  std::int32_t ink_num;
};

struct IRACS_OPTION {
  std::int16_t correction;
  const std::int8_t* p_shift;
  std::int32_t instruction;
  std::int32_t exparams_num;
  void* exparams;
};

// An entry of the job option's extra parameters (from version 1.6): the
// module writes each entry's result (10131 when it was not applied).
struct IRACS_EXPARAM {
  std::uint32_t id;
  void* value;
  std::int32_t result;
};
// Extra parameter 612: the chips of one head kind (1 or 2) in use.
struct IRACS_EXPARAM_CHIP_USE {
  std::int32_t kind;
  std::int32_t count;
  const std::uint16_t* chips;
};
// Extra parameter 611: correction ratios per column and entry.
struct IRACS_EXPARAM_CORRECTION {
  std::int32_t columns;
  std::int32_t entries;
  const std::int16_t* numerators;    // columns x entries
  const std::int16_t* denominators;  // columns x entries
};

struct IRACS_VALUE {
  std::uint16_t offarea_top;
  std::uint16_t offarea_bottom;
  std::int32_t offarea_top32;
  std::int32_t offarea_bottom32;
};

struct IRACS_RASTERDATA {
  const std::uint8_t* const* p_buffers;
  std::int32_t next_ink_offset;
  std::int16_t v_size;
  std::int32_t v_position;
};

struct IRACS_LAYERS_INKCODE {
  std::int32_t in_layer_num;
  std::int32_t in_base_ink_num;
  const std::int8_t* p_in_base_ink;
  std::int32_t in_layers_ink_num;
  std::int8_t* p_out_layers_ink;
};

// The command option of value kind 514: option bits and a second word whose
// first byte asks the simple transform to send blank inks too.
// Zero-margin values (value kinds 0 and 1).
struct ZEROS_IRAC_INFO {
  std::int32_t CorrectLowerPosition;
  std::int32_t StartRaster;
  std::int32_t PositioningGap;
  std::uint8_t Upper;
  std::uint8_t Lower;
  std::uint8_t AutoLower;
};

struct IRACS_USE_HEAD {
  std::int32_t num;
  const std::uint8_t* p_enable;
};

struct IRACS_SWITCHING_POSITION {
  std::int32_t num;
  std::int32_t* p_switching_position;
};

// Value kind 4 of the older core module: the model's colour codes. `num` holds
// the room of `p_color_code` (codes) on the call and the model's code count on
// return; a list longer than the room is refused, nothing written.
struct IRACS_COLORCODE {
  std::int32_t num;
  std::uint8_t* p_color_code;
};

// Value kind 60 of the core module: the job's model values for the caller.
struct IRACS_BASIC_JOB {
  std::int16_t h_res;
  std::int16_t v_res;
  std::uint16_t feed_res;
  std::uint16_t cmd_h_unit;
  std::uint16_t cmd_v_unit;
  std::uint16_t line_split_num;
  std::uint32_t pass_lines;
  std::uint32_t print_length;
  std::uint16_t offarea_top16;
  std::uint16_t offarea_bottom16;
  std::int32_t offarea_top;
  std::int32_t offarea_bottom;
  std::int32_t model_offarea_top;
  std::int32_t model_offarea_bottom;
};

struct IRACS_CMD_OPTION {
  std::int32_t bits;
  std::int32_t second;
};

// The older generation's records between controller and engine entry. The
// entry widens them into the records above, which the modules read, without
// changing a value.
struct IRACS_IDENTIFIER_Q3 {
  std::uint8_t unit_no;
  std::int32_t paper_source;
};
struct IRACS_PRINTDATA_INFO_Q3 {
  std::int32_t h_size;
  std::int32_t length;
  std::uint16_t ink_num;
};
struct IRACS_OPTION_Q3 {
  std::int16_t correction;
  const std::int8_t* p_shift;
  std::int32_t instruction;
};
struct IRACS_VALUE_Q3 {
  std::int16_t offarea_top;
  std::int16_t offarea_bottom;
};
static_assert(sizeof(IRACS_IDENTIFIER_Q3) == 8 && offsetof(IRACS_IDENTIFIER_Q3, paper_source) == 4);
static_assert(sizeof(IRACS_PRINTDATA_INFO_Q3) == 12 && offsetof(IRACS_PRINTDATA_INFO_Q3, ink_num) == 8);
static_assert(offsetof(IRACS_OPTION_Q3, p_shift) == sizeof(void*) &&
              offsetof(IRACS_OPTION_Q3, instruction) == 2 * sizeof(void*));
static_assert(sizeof(IRACS_VALUE_Q3) == 4 && offsetof(IRACS_VALUE_Q3, offarea_bottom) == 2);
static_assert(sizeof(IRACS_RASTERDATA) == 2 * sizeof(void*) + 8 && offsetof(IRACS_RASTERDATA, v_position) == sizeof(void*) + 8);

// The records of the entry in the build's generation.
#if ZR_MWQ3
using IRAC_IDENTIFIER = IRACS_IDENTIFIER_Q3;
using IRAC_PRINTDATA_INFO = IRACS_PRINTDATA_INFO_Q3;
using IRAC_OPTION = IRACS_OPTION_Q3;
using IRAC_VALUE = IRACS_VALUE_Q3;
#else
using IRAC_IDENTIFIER = IRACS_IDENTIFIER;
using IRAC_PRINTDATA_INFO = IRACS_PRINTDATA_INFO;
using IRAC_OPTION = IRACS_OPTION;
using IRAC_VALUE = IRACS_VALUE;
#endif

// Entry codes: (current, older).
enum : std::int32_t {
  IRAC_ERR_START_ARG = MW_CODE(10101, 801),
  IRAC_ERR_PAGE_ARG = MW_CODE(10102, 1),
  IRAC_ERR_END_PAGE_ARG = MW_CODE(10103, 2),
  IRAC_ERR_DRAW_ARG = MW_CODE(10104, 3),
  IRAC_ERR_GET_ARG = MW_CODE(10105, 22),
  IRAC_ERR_SET_ARG = MW_CODE(10106, 20),
  IRAC_ERR_UNIT_RASTER = MW_CODE(10126, 81),
  IRAC_ERR_LENGTH = MW_CODE(10127, 82),
  IRAC_ERR_VERSION = 10130,
  // Core (weaving) mode asked of a library built without the core module.
  IRAC_ERR_NO_CORE = 10133,
  IRAC_ERR_GET_STATE = MW_CODE(10504, 55),
  IRAC_ERR_SET_STATE = MW_CODE(10505, 59),
  // Older generation only: a kind the instance's mode does not serve, and a
  // mode byte above 1.
  IRAC_ERR_GET_KIND = 803,
  IRAC_ERR_SET_KIND = 804,
  IRAC_ERR_MODE = 805,
  IRAC_ERR_CORE_KIND = 806,
};

inline constexpr std::int32_t IRAC_INSTRUCTION_STM = 0x8;

std::int32_t IRAC_StartJob(void** instance, const IRAC_IDENTIFIER* id, const IRAC_PRINTDATA_INFO* info,
                           const IRAC_OPTION* option, IRAC_VALUE* value, const ZRF_COMMON* zrf);
std::int32_t IRAC_EndJob(void* instance);
std::int32_t IRAC_StartPage(void* instance, std::int32_t leftOffset, const std::int8_t* inks);
std::int32_t IRAC_EndPage(void* instance);
std::int32_t IRAC_DrawData(void* instance, const IRACS_RASTERDATA* data);
std::int32_t IRAC_GetValue(void* instance, std::int32_t kind, void* value);
std::int32_t IRAC_SetValue(void* instance, std::int32_t kind, void* value);
