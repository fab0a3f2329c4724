// POL masks: where passes share a raster, each prints its share of the dots
// through a bit-pattern row; the complement row goes to the partner pass.
// This file holds the offset tables, the pattern helpers, the work pattern
// and the masking kernels.
#pragma once
#include <cstdint>
#include <vector>

#include "microweave/resource/RscModel.h"

enum : std::int32_t {
  PMM_ERR_STORED_ROWS = 10129,
  PMM_ERR_MEM_WORK = 10313,
  PMM_ERR_MEM_TABLE4 = 10324,
  PMM_ERR_MEM_TABLE5 = 10325,
  PMM_ERR_MEM_TABLE9 = 10326,
  PMM_ERR_WORK_VALUES = 10804,
  // A mask entry whose rows are not whole words, or whose table index points
  // outside the model's tables.
  PMM_ERR_BAD_ENTRY = 10805,
  PMM_ERR_KIND = 70101,
};

// Offset tables of the rotated-word patterns, created when the model has
// none: table 4 (1-bit) the 63 non-zero values of x -> (13x + 7) mod 64 from
// 63, table 5 (2-bit) the 31 non-zero values mod 32 from 31, table 9 all 32
// values mod 32 from 31. Tables the model carries are kept.
std::int32_t PMM_Alloc_OffsetTable_1B(ICM_RESOURCE* icm);
std::int32_t PMM_Alloc_OffsetTable_2B(ICM_RESOURCE* icm);
std::int32_t PMM_Alloc_OffsetTable_9(ICM_RESOURCE* icm);

// Rows of a rotated-word pattern with a height: the rotation sum of one
// offset cycle decides after how many cycles the words repeat.
int PMM_Get_DisPOLMaskPatternHeight(int bits, int max, int count, const std::int8_t* values);

// One threshold-dither row of `dots` dots of `bits` bits (1 or 2) into
// dots * bits / 8 bytes and their complements; a final partial byte is not
// written.
void d_mask(int bits, int phase, int dots, int period, int threshold, int width, int height, int step,
            const std::uint8_t* matrix, std::uint8_t* out, std::uint8_t* outInverse);

// Doubles every bit of x: the low nibble into `low`, the high nibble into
// `high` (ORed in).
void PMM_Expand_BitFlagTwice(std::uint8_t x, std::uint8_t* high, std::uint8_t* low);

struct PMM_WORK {
  std::int16_t value_num = 0;
  const std::uint16_t* values = nullptr;
  std::uint16_t first_inverse = 0;
  std::vector<std::uint32_t> work_pattern;
  std::vector<std::uint32_t> work_inverse;
};

// The work pattern from the first of `k` entries with flag bit 4 or 5: its
// one value's byte in every byte of n words. More than one value: 10804.
std::int32_t PMM_Alloc_POLMaskWork(PMM_WORK* work, int k, const ICM_MASK_ENTRY* entries, int n);
// Rotates the work words right by (a / d + (1 for the first a mod d words))
// steps of s bits, from word 0.
void PMM_ShiftPOLMaskPattern(PMM_WORK* work, int n, int s, int d, int a);

// A pattern row of `len` bytes (a multiple of 4) read cyclically from `start`.
struct PMM_MASK_INFO {
  const std::uint8_t* pattern = nullptr;
  std::uint32_t len = 0;
  std::uint32_t start = 0;
  const std::uint8_t* pattern2 = nullptr;  // the second pattern of the _polpol form
  std::uint32_t len2 = 0;
  std::uint32_t start2 = 0;
};

// out[j] = in[j] AND pattern[(start + j) mod len] (and, for _polpol, AND
// pattern2[(start2 + j) mod len2]), four bytes at a time where the first
// pattern is word-aligned.
void PMM_Masking_RasterData_pol(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* mask,
                                std::uint8_t* out);
void PMM_Masking_RasterData_polpol(const std::uint8_t* in, std::int32_t length, const PMM_MASK_INFO* mask,
                                   std::uint8_t* out);

// One dispersed mask record: a mask entry's pattern rows and their
// complements.
struct PMM_DIS_POL_MASK {
  std::uint16_t entry_index = 0xFFFF;  // free
  std::uint32_t entry_flags = 0;
  std::uint32_t row_len = 0;
  std::int32_t row_num = -1;
  std::uint32_t pattern_size = 0;
  std::vector<std::uint8_t> pattern;
  std::vector<std::uint8_t> inverse;
  std::vector<std::uint32_t> values;
};

// Builds the rows of mask entry `index` for `passes` passes by the method its
// flags choose: rotated 64-bit words (bits 0, 1), rotated words with a height
// (bits 2, 3), threshold dither (0x40) or stored rows (0x200). Creates the
// offset tables it needs. Other flags build no rows.
std::int32_t PMM_MakeEntryPattern(ICM_RESOURCE* icm, int index, int passes, PMM_DIS_POL_MASK* rec);
