// The engine's path without weaving: each group of line_num raster lines
// becomes one raster-image command per ink, printed by one head pass.
#pragma once
#include <cstdint>

#include "microweave/encoder/RasterEncoder.h"
#include "microweave/engine/Irac.h"
#include "microweave/resource/RscModel.h"

struct MLE_INSTANCE;

// Codes of the simple transform and its resource: (current, older).
enum : std::int32_t {
  STM_ERR_START_ARG = MW_CODE(90101, 602),
  STM_ERR_START_VALUE = MW_CODE(90102, 603),
  STM_ERR_PAGE_ARG = MW_CODE(90103, 609),
  STM_ERR_PAGE_INK = MW_CODE(90104, 611),
  STM_ERR_DRAW_NULL = MW_CODE(90108, 615),
  STM_ERR_DRAW_ARG = MW_CODE(90109, 616),
  STM_ERR_LAYERS = MW_CODE(90111, 632),
  STM_ERR_LAYERS_COUNT = MW_CODE(90112, 633),
  STM_ERR_LAYERS_NULL = MW_CODE(90113, 634),
  STM_ERR_LAYERS_INK = MW_CODE(90114, 635),
  STM_ERR_ALLOC = MW_CODE(90301, 601),
  STM_ERR_ALLOC_CODES = MW_CODE(90302, 604),
  STM_ERR_ALLOC_ARRAYS = MW_CODE(90303, 605),
  STM_ERR_ALLOC_FLAGS = MW_CODE(90304, 606),
  STM_ERR_ALLOC_CHUNKS = MW_CODE(90308, 625),
  STM_ERR_DRAW_STATE = MW_CODE(90502, 618),
  STM_ERR_PAGE_STATE = MW_CODE(90504, 621),
  STM_ERR_END_STATE = MW_CODE(90505, 623),
  STM_ERR_BITLEN = MW_CODE(90601, 610),
  STM_ERR_FORM = MW_CODE(90602, 636),
  STM_ERR_WIDTH = MW_CODE(90801, 617),
  STM_ERR_USE_HEAD = MW_CODE(90802, 630),
  STM_ERR_NO_LOGIC = MW_CODE(90803, 631),
  // Older generation only: no platform table, or one without an entry the
  // module calls.
  STM_ERR_NO_TABLE = 612,
  STM_ERR_TABLE_ENTRY = 614,
  STR_ERR_CODE = MW_CODE(100101, 705),
  STR_ERR_ALLOC = MW_CODE(100301, 701),
  STR_ERR_VERSION = MW_CODE(100802, 703),
  STR_ERR_MISSING = MW_CODE(100803, 704),
  // Resource 768 shorter than its fields, or with no lines per command (the
  // older generation reports it as a wrong version).
  STR_ERR_DATA = MW_CODE(100804, 703),
};

inline constexpr std::int32_t kSimpleTransformResourceId = 768;

struct STR_INSTANCE {
  std::uint32_t line_num = 0;
  std::uint8_t rle = 0;
  ZrfBlock<std::uint8_t> in_code, out_code;
};

std::int32_t STR_Constructor(STR_INSTANCE* out, const ZRF_COMMON* zrf);
std::int32_t STR_CheckQVSInkCodeExist(const STR_INSTANCE* s, std::uint8_t code);

inline constexpr int kStmMaxInks = 32;

// Made in a block of the platform table; every buffer below comes from the
// same table.
struct STM_INSTANCE {
  std::uint8_t mode_mark = 1;  // the engine entry's module mark
  int stm_state = 1;
  IRACS_IDENTIFIER id{};
  IRACS_PRINTDATA_INFO info{};
  std::int32_t instruction = 0;
  ZRF_COMMON zrf{};
  STR_INSTANCE str;
  ZrfBlock<std::uint8_t> ink_out_code;
  // per ink: line_num lines of line_stride bytes (buf_line_len and one spare
  // zero byte, so an even-rounded width never reads past a line)
  ZrfBlock<std::uint8_t> line_buf[kStmMaxInks];
  ZrfBlock<std::uint32_t> line_lead[kStmMaxInks], line_trail[kStmMaxInks];
  ZrfBlock<std::uint8_t> present_bits;
  int present_row = 0;
  ZrfBlock<std::uint8_t> zero_line;
  int bit_len = 0, b2 = 0, buf_line_len = 0, line_stride = 0;
  int aligned_left = 0, left_byte = 0, left_bit = 0;
  std::int32_t line_counter = 0, sent_line = 0;
  std::int32_t unit_raster = 0, page_length = 0;
  std::uint8_t esc_i_form = 1, esc_i_head_no = 0;
  bool first_page_done = false;
  ZRC_INSTANCE* zrc = nullptr;
  // With instruction bit 0x10: the model resource and a logic engine that
  // answer the zero-margin and mask-switching queries.
  RSC_UNIT_ID rsc_id{};
  RSC_INSTANCE* rsc = nullptr;
  MLE_INSTANCE* mle = nullptr;
  std::int32_t switching[2] = {0, 0};
  // A chunk's lines as coded once by its size pass, each in a slot of
  // coded_room bytes, sent from there when the chunk goes compressed; made
  // with the line buffers.
  ZrfBlock<std::uint8_t> coded;
  ZrfBlock<std::size_t> coded_size;
  ZrfBlock<const std::uint8_t*> coded_rows;
  std::size_t coded_room = 0;

  std::uint8_t* Line(int ink, int slot) {
    return line_buf[ink].data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(line_stride);
  }
};

std::int32_t STM_Constructor(STM_INSTANCE** out, const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                             const IRACS_OPTION* option, IRACS_VALUE* value, const ZRF_COMMON* zrf);
std::int32_t STM_Destructor(STM_INSTANCE* s);
std::int32_t STM_StartPage(STM_INSTANCE* s, std::int32_t leftOffset, const std::int8_t* inks);
std::int32_t STM_EndPage(STM_INSTANCE* s);
std::int32_t STM_DrawRasterData(STM_INSTANCE* s, const IRACS_RASTERDATA* data);
std::int32_t STM_DrawRastergraphics(STM_INSTANCE* s);
std::int32_t STM_GetValue(STM_INSTANCE* s, std::int32_t kind, void* value);
std::int32_t STM_SetValue(STM_INSTANCE* s, std::int32_t kind, void* value);

// The logic engine of the simple-transform path (instruction bit 0x10).
std::int32_t STM_OpenLogicEngine(STM_INSTANCE* s);
void STM_CloseLogicEngine(STM_INSTANCE* s);
std::int32_t STM_StartLogicPage(STM_INSTANCE* s, const std::int8_t* inks);
void STM_EndLogicPage(STM_INSTANCE* s);
// A new page length: below the model's minimum 10127; otherwise the schedule
// is rebuilt (a failure leaves the page in state 3).
std::int32_t STM_SetLogicLength(STM_INSTANCE* s, std::int32_t length);
// Value kinds 0, 1, 6, 7 and 8.
std::int32_t STM_GetLogicValue(STM_INSTANCE* s, std::int32_t kind, void* value);
// Rounds a zero-margin position to the unit raster u (halves upward); without
// a unit an odd position is made even. 0x7FFFFFFF stays.
std::int32_t STM_RoundPosition(std::int32_t v, std::int32_t u);
