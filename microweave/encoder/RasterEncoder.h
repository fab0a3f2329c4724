// Raster command encoder: turns passes and lines into raster commands sent
// through the platform table's send-data entry, with PackBits run-length
// coding; in DTF output it writes pass data into caller buffers and sends
// typed records instead.
#pragma once
#include <cstdint>
#include <vector>

#include "microweave/platform/MwGeneration.h"
#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscModel.h"

// Encoder codes: (current, older); the older generation has no DTF output.
enum : std::int32_t {
  ZRC_ERR_HPOS = MW_CODE(40101, 317),
  ZRC_ERR_IMAGE_SIZE = MW_CODE(40102, 318),
  ZRC_ERR_MULTI_SIZE = MW_CODE(40103, 319),
  ZRC_ERR_DTF_SETUP = 40109,
  ZRC_ERR_ALLOC = MW_CODE(40301, 301),
  // The core path's line and work buffers.
  ZRC_ERR_ALLOC_BUFFER = MW_CODE(40302, 302),
  ZRC_ERR_SEND_RESOLUTION = MW_CODE(40601, 331),
  ZRC_ERR_SEND_PRINT_METHOD = MW_CODE(40602, 332),
  ZRC_ERR_SEND_SETUP_HEAD = MW_CODE(40603, 333),
  ZRC_ERR_SEND_SETUP_DATA = MW_CODE(40604, 334),
  ZRC_ERR_SEND_VPOS = MW_CODE(40605, 335),
  ZRC_ERR_SEND_HPOS = MW_CODE(40606, 336),
  ZRC_ERR_SEND_IMAGE_HEAD = MW_CODE(40607, 337),
  ZRC_ERR_SEND_IMAGE_DATA = MW_CODE(40608, 338),
  ZRC_ERR_SEND_CR = MW_CODE(40609, 339),
  ZRC_ERR_SEND_DOT_SIZE = MW_CODE(40611, 341),
  ZRC_ERR_SEND_TRANSFER = MW_CODE(40612, 342),
  ZRC_ERR_SEND_COLOR_MONO = MW_CODE(40613, 343),
  ZRC_ERR_SEND_MULTI_HEAD = MW_CODE(40614, 344),
  ZRC_ERR_SEND_MULTI_DATA = MW_CODE(40615, 345),
  ZRC_ERR_SEND_VPOS_ZERO = MW_CODE(40616, 346),
  ZRC_ERR_DTF_DIMENSIONS = 40801,
  ZRC_ERR_DTF_ADDRESS = 40802,
  ZRC_ERR_CONFIG = 40804,
};

// The largest bytes per line or line count of a raster head.
inline constexpr std::int32_t ZRC_MAX_HEAD_SIZE = MW_CODE(65535, 32767);

inline constexpr std::int32_t ZRC_MODE_DTF = 2;
inline constexpr std::int32_t ZRC_OPT_NO_VMOVE = 0x1;
inline constexpr std::int32_t ZRC_OPT_NO_PRINT_METHOD = 0x2;
inline constexpr std::int32_t ZRC_OPT_NO_DOT_SIZE = 0x4;
inline constexpr std::int32_t ZRC_OFF = 0x7FFFFFFF;

struct ZRC_CONFIG {
  std::int32_t mode = 0;
  std::int32_t version = 0;
  std::int32_t max_line_bytes = 0;
  std::int32_t nozzle_num = 0;
  std::int32_t heads_per_row = 1, rows = 1, sub_rows = 1;  // DTF table dimensions
};

struct ZRC_DTF_SETUP {
  std::uint8_t* const* planes = nullptr;  // rows * heads per row * sub-rows
  std::int32_t offset = 0;
  std::int32_t slot_size = 0;
  std::int32_t slot_count = 0;
  std::int32_t line_stride = 0;
};

// A DTF record as the sink receives it (24 bytes on 64-bit platforms).
struct ZRC_DTF_RECORD {
  std::uint32_t kind;  // 0x10 move, 0x11 carriage return, 0x12 last pass
  const void* data;
  std::uint32_t zero;
};

struct ZRC_PASS_RECORD {
  std::uint16_t head_index;
  std::uint16_t sub_index;
  std::int32_t hpos;
  std::uint32_t small_dots;
  std::uint32_t medium_dots;
  std::uint32_t large_dots;
  std::uint8_t nozzle_area;
  std::uint8_t colour;
};

struct ZRC_INSTANCE {
  const ZRF_COMMON* zrf = nullptr;
  void (*release)(void*) = nullptr;  // the free entry of the table it was made with
  const ESC_RESOURCE* esc = nullptr;  // null for the simple-transform encoder
  bool dtf = false;
  std::int32_t version = 0;
  std::int32_t vpos = 0;
  std::int32_t width = 0;  // bytes per line of the current image
  std::int8_t compression = 0;
  int threshold = 0;
  bool plus = true;
  ZrfBlock<std::uint8_t> row_buf;
  std::size_t row_fill = 0;
  ZrfBlock<std::uint8_t> line_buf;
  ZrfBlock<std::uint8_t> zero_line;
  bool image_compressed = false;
  std::size_t blank_size = 0;
  std::int32_t option[2] = {0, 0};
  std::int32_t pending_feed = 0;
  std::int32_t max_line = 0;
  std::int32_t nozzle_num = 0;
  // DTF output
  int heads_per_row = 1, rows = 1, sub_rows = 1;
  std::vector<std::uint8_t*> planes;
  std::int32_t dtf_offset = 0, slot_size = 0, slot_count = 0, line_stride = 0;
  int slot = 0;
  int cur_row = 0;
  ZRC_PASS_RECORD pass{};
  std::uint8_t last_pass = 0;
  std::int32_t move = 0;
  std::uint32_t dot_table[256][3] = {};
  std::int32_t nozzle_area_value = 0;
};

std::int32_t ZRC_Constructor(ZRC_INSTANCE** out, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc, const ZRC_CONFIG* cfg);
std::int32_t ZRC_Constructor_for_STM(ZRC_INSTANCE** out, const ZRF_COMMON* zrf, std::int8_t compression);
std::int32_t ZRC_StartPage_for_STM(ZRC_INSTANCE* z, std::int32_t lineBytes, std::int32_t lines);
void ZRC_Destructor(ZRC_INSTANCE* z);
void ZRC_Destructor_for_STM(ZRC_INSTANCE* z);

std::int32_t ZRC_StartPage(ZRC_INSTANCE* z, std::int32_t vpos);
std::int32_t ZRC_SendInitializeCommand(ZRC_INSTANCE* z, std::int32_t vpos, bool withTransfer);
std::int32_t ZRC_SendTCCommand(ZRC_INSTANCE* z, std::int32_t vpos);
std::int32_t ZRC_SendVPos(ZRC_INSTANCE* z, std::int32_t vpos, bool lastPass);
std::int32_t ZRC_SendVPosZero(ZRC_INSTANCE* z, bool lastPass);
std::int32_t ZRC_SetVPos(ZRC_INSTANCE* z, std::int32_t vpos);
std::int32_t ZRC_SendHPos(ZRC_INSTANCE* z, std::int32_t hpos);
std::int32_t ZRC_SendRasterImage_head(ZRC_INSTANCE* z, std::uint8_t colour, std::int32_t bytesPerLine,
                                      std::int32_t lines, bool compress, const std::uint8_t* zeroLine);
std::int32_t ZRC_SendRasterImage_data(ZRC_INSTANCE* z, const std::uint8_t* data, bool isNull, std::int32_t line);
// One line of the current compressed image, coded by the caller with the
// image's threshold (so a size pass need not code it again).
std::int32_t ZRC_SendRasterImage_coded(ZRC_INSTANCE* z, const std::uint8_t* coded, std::int32_t size);
std::int32_t ZRC_SendRasterImage_head_multi(ZRC_INSTANCE* z, std::int32_t row, std::int32_t headIndex,
                                            std::int32_t subIndex, std::uint8_t colour, std::int32_t bytesPerLine,
                                            std::int32_t totalBytes, std::int32_t lines, bool compress);
std::int32_t ZRC_SendRasterImage_head_stm(ZRC_INSTANCE* z, std::int32_t headNo, std::uint8_t colour,
                                          std::int32_t bytesPerLine, std::int32_t totalBytes, std::int32_t lines,
                                          bool compress, std::int32_t bitsPerDot, bool multi);
std::int32_t ZRC_SendRasterImage_data_multi(ZRC_INSTANCE* z, const std::uint8_t* data, bool isNull,
                                            std::int32_t line);
std::int32_t ZRC_EncodeRastergraphics(ZRC_INSTANCE* z, const std::uint8_t* data, std::int32_t bytes);
std::int32_t ZRC_EncodeNullRastergraphics(ZRC_INSTANCE* z, std::int32_t bytes);
// Appends one line that the caller coded with the encoder's threshold and
// variant to the multi-row buffer; its size, or -1.
std::int32_t ZRC_AppendCodedRastergraphics(ZRC_INSTANCE* z, const std::uint8_t* coded, std::int32_t size);
std::int32_t ZRC_ClacRunLengthEncodingSize(const ZRC_INSTANCE* z, const std::uint8_t* data, std::int32_t bytes);
bool ZRC_CheckCompress(const ZRC_INSTANCE* z);
std::int32_t ZRC_SendCR(ZRC_INSTANCE* z);
std::int32_t ZRC_SendColorMonoSelection(ZRC_INSTANCE* z, std::int32_t mode);
void ZRC_Set_arc_vpos(ZRC_INSTANCE* z, std::int32_t move);
void ZRC_ChangeCurrentHeadPos(ZRC_INSTANCE* z, std::int32_t delta);
void ZRC_SetCmdOption(ZRC_INSTANCE* z, std::int32_t bits, std::int32_t second);
const std::int32_t* ZRC_GetCmdOption(const ZRC_INSTANCE* z);
void ZRC_SetNozzleAreaInfo(ZRC_INSTANCE* z, std::int32_t value);
inline void ZRC_SetNozzlePitch(ZRC_INSTANCE*, std::int32_t) {}
std::int32_t ZRC_SetISDTFSetup(ZRC_INSTANCE* z, const ZRC_DTF_SETUP* setup);
std::uint8_t* ZRC_GetISDTFWrAddress(ZRC_INSTANCE* z, std::int32_t row, std::int32_t headIndex, std::int32_t subIndex,
                                    std::int32_t line);

// PackBits coding of one line with threshold t (>= 1): `plus` starts a
// literal with the next t bytes, otherwise with the current run. Writes to
// out when it is not null; returns the coded size either way.
std::size_t ZRC_PackBits(const std::uint8_t* data, std::size_t n, int t, bool plus, std::uint8_t* out);
// The same for `count` lines of n bytes each: line i is coded to
// out + i * stride (nothing is written when out is null) and sizes[i] gets
// its coded size. Lines coded together overlap their work; with a stride of
// at least ZRC_PackBitsRoom(n) the codes go straight into the slots.
void ZRC_PackBitsLines(const std::uint8_t* const* lines, std::size_t count, std::size_t n, int t, bool plus,
                       std::uint8_t* out, std::size_t stride, std::size_t* sizes);
std::size_t ZRC_PackBitsRoom(std::size_t n);
// The coded size of a line at threshold 1 (either variant), counted without
// coding it.
std::size_t ZRC_PackBitsRunSize(const std::uint8_t* data, std::size_t n);
// The coding at threshold 1 as any processor runs it (ZRC_PackBits takes a
// wider form where the processor has one); writes exactly the coded size.
std::size_t ZRC_PackBitsRunsPlain(const std::uint8_t* data, std::size_t n, std::uint8_t* out);
// A blank line of n bytes, coded.
std::size_t ZRC_PackBitsBlank(std::size_t n, int t, std::uint8_t* out);
