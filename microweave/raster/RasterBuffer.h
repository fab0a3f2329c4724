// Raster buffering: the recent raster lines of a band per ink plane, already
// cut into the masked lines that the passes print. Masked line c of an input
// line takes the dots i with i = phi(c) (mod C), packed to the raster-command
// resolution (one of every r dots), shifted to the band's left offset.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscModel.h"

// Codes of each generation: (current, older).
enum : std::int32_t {
  RBM_ERR_KIND = 60101,
  RBM_ERR_ALLOC = MW_CODE(60301, 401),           // the record
  RBM_ERR_ALLOC_STORE = MW_CODE(60302, 402),     // the per-ink line buffers
  RBM_ERR_ALLOC_PRESENCE = MW_CODE(60303, 403),  // the presence rows
  RBM_ERR_ALLOC_SPACES = MW_CODE(60304, 404),    // the per-line index arrays
  RBM_ERR_ALLOC_TABLE = MW_CODE(60305, 405),     // the conversion tables
  RBM_ERR_PAIR = MW_CODE(60801, 406),
  // The older generation has no input checks of its own; a missing buffer
  // record or more inks than its 32-bit presence word holds are refused here.
  RBM_ERR_INPUT = MW_CODE(60803, 408),
  RBM_ERR_WIDTH = 407,  // older generation: a negative graphics width
};

// The older generation keeps one 32-bit presence word per line.
inline constexpr int kRbmMaxInksQ3 = 32;

struct RBM_INPUT {
  std::int32_t line_bytes = 0;  // W: bytes of one input line of one plane
  std::int32_t ink_num = 0;
  std::int32_t layer_num = 1;
  std::int32_t band_lines = 0;  // R: raster lines kept (ring by raster number)
  std::int32_t* out_line_len = nullptr;
};

struct RBM_PAGE {
  std::int32_t left_offset = 0;  // L, dots
  std::int32_t full_width = 0;
  std::int32_t sub_byte_offset = 0;  // out: e
  // The switching values of the older generation's searches.
  std::int32_t similar_color_flag = 0;
  std::uint32_t similar_color_set = 0;  // inks stored while the flag is on
  std::uint32_t color_set = 0;          // the colour inks
  std::int32_t mono_run_length = 0;     // lines without colour that switch to mono
};

struct RBM_INSTANCE;
using RBM_MASK_FUNC = void (*)(const RBM_INSTANCE& m, const std::uint8_t* in, std::uint8_t* out, std::size_t stride);

struct RBM_INSTANCE {
  const ZRF_COMMON* zrf = nullptr;
  int W = 0, ink_num = 0, layer_num = 1;
  bool layered = false, full_width = false;
  int R = 0;
  int B = 1, C = 1, r = 1;
  std::vector<std::vector<std::uint8_t>> store;       // per plane: C*R lines
  std::vector<std::vector<std::uint32_t>> lead_space;  // per plane: C*R
  std::vector<std::vector<std::uint32_t>> trail_space;
  std::vector<std::uint8_t> presence_bits;  // R rows
  int presence_row = 0;
  int out_data_len = 0;
  int out_line_len = 0;
  int aligned_left = 0, left_byte_in_line = 0, out_left_byte = 0, first_slot = 0;
  bool partial_byte_shift = false;
  int raster_top_unit = 1;
  std::vector<std::uint16_t> mask_table;  // r > 1: C*r tables of 256 entries
  int shift_bits = 0;                     // r = 1: the line is shifted right by this many bits
  // r = 1 (C is then at most 4): line c's dots of a byte (r1_keep) move up
  // by r1_up bits.
  std::array<std::uint8_t, 4> r1_keep{}, r1_up{};
  RBM_MASK_FUNC mask = nullptr;
  std::int32_t similar_color_flag = 0;
  std::uint32_t similar_color_set = 0, color_set = 0;
  std::int32_t mono_run_length = 0;

  int Planes() const { return layered ? ink_num * layer_num : ink_num; }
  std::uint8_t* Line(int plane, int c, int slot) {
    return store[static_cast<std::size_t>(plane)].data() +
           (static_cast<std::size_t>(c) * static_cast<std::size_t>(R) + static_cast<std::size_t>(slot)) *
               static_cast<std::size_t>(out_line_len);
  }
};

// The members of the masking family: (r, C); any other pair is refused.
RBM_MASK_FUNC RBM_FindMasking(int r, int c);

std::int32_t RBM_Constructor(RBM_INSTANCE** out, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc, const RBM_INPUT* in);
// The same from a buffer record itself (the older reader's, or none).
std::int32_t RBM_ConstructorFromRecord(RBM_INSTANCE** out, const ZRF_COMMON* zrf, const RBM_RESOURCE* res,
                                       const RBM_INPUT* in);
void RBM_Destructor(RBM_INSTANCE* m);
std::int32_t RBM_StartPage(RBM_INSTANCE* m, RBM_PAGE* page);
// Lines: in normal mode plane p of the line is lines[index] + p * nextInk; in
// layered mode lines[index * planes + p] (plane = layer * ink_num + ink).
std::int32_t RBM_SetRasterdata(RBM_INSTANCE* m, std::int32_t raster, std::int32_t nextInk,
                               const std::uint8_t* const* lines, std::int32_t index, std::int32_t* hasData);
std::int32_t RBM_SetBlankRasterdata(RBM_INSTANCE* m, std::int32_t raster);
std::int32_t RBM_SetOn_Rasterdata_forLayeredHT(RBM_INSTANCE* m);
std::int32_t RBM_GetRasterdata(RBM_INSTANCE* m, std::int32_t raster, int ink, int layer, int c,
                               const std::uint8_t** out);
std::int32_t RBM_GetSpacesize(RBM_INSTANCE* m, std::int32_t raster, int ink, int layer, int c, std::uint32_t* lead,
                              std::uint32_t* trail);
std::int32_t RBM_CalcRasterTop(const RBM_INSTANCE* m, std::int32_t raster);
// 0; the older generation answers a negative width with RBM_ERR_WIDTH.
std::int32_t RBM_CalcRasterGraphicsWidth(const RBM_INSTANCE* m, std::int32_t left, std::int32_t right,
                                         std::int32_t* start, std::int32_t* width);
std::int32_t RBM_GetLeftOffset(const RBM_INSTANCE* m);
std::int32_t RBM_GetRepeatNum(const RBM_INSTANCE* m);
std::int32_t RBM_GetInternalValue(const RBM_INSTANCE* m, int kind, std::int32_t* out);
// The searches over the buffered rasters that the core module's margin and
// mono/colour blocks ask: the first raster in [from, to) with data of any
// plane, with colour data, or with mono data only, and the blank rasters of
// an ink right above a raster. In the current generation the buffer answers
// "none found" (-1) and no blank run (0) to every one of them; the older one
// searches its presence words, over `count` lines from `first`.
#if ZR_MWQ3
// Line number of the first line with any ink, else -1.
std::int32_t RBM_SearchNextRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count);
// From the larger of first and 0: the first line with an ink of the colour set.
std::int32_t RBM_SearchNextColorRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count);
// Start of the first run of mono-run-length lines without colour ink.
std::int32_t RBM_SearchNextMonoRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count);
// Consecutive lines from first (at most count) without the ink.
std::int32_t RBM_CountBlankRaster(const RBM_INSTANCE* m, std::int32_t first, std::int32_t count, int ink);
// The presence word of a line: bit i = ink i holds data.
std::uint32_t RBM_GetPresenceWord(const RBM_INSTANCE* m, std::int32_t line);
#else
inline std::int32_t RBM_SearchNextRaster(const RBM_INSTANCE*, std::int32_t, std::int32_t) { return -1; }
inline std::int32_t RBM_SearchNextColorRaster(const RBM_INSTANCE*, std::int32_t, std::int32_t) { return -1; }
inline std::int32_t RBM_SearchNextMonoRaster(const RBM_INSTANCE*, std::int32_t, std::int32_t) { return -1; }
#endif
inline std::int32_t RBM_CountBlankRaster(const RBM_INSTANCE*, int, std::int32_t) { return 0; }
