// POL masks: where passes share a raster, each prints its share of the dots
// through a bit-pattern row; the complement row goes to the partner pass.
// This file holds the offset tables, the pattern helpers, the work pattern
// and the masking kernels.
#pragma once
#include <cstdint>
#include <vector>

#include "microweave/platform/MwGeneration.h"
#include "microweave/resource/RscModel.h"

// (current, older): the older generation's masks belong to the core module
// and report its codes.
enum : std::int32_t {
  PMM_ERR_STORED_ROWS = 10129,
  PMM_ERR_MEM_WORK = MW_CODE(10313, 34),
  PMM_ERR_MEM_TABLE4 = MW_CODE(10324, 49),
  PMM_ERR_MEM_TABLE5 = MW_CODE(10325, 50),
  PMM_ERR_MEM_TABLE9 = MW_CODE(10326, 51),
  // The pattern rows of each method: rotated words, rotated words with a
  // height, threshold dither, stored rows and their values.
  PMM_ERR_MEM_ROTATED = MW_CODE(10304, 36),
  PMM_ERR_MEM_ROTATED_HEIGHT = MW_CODE(10306, 38),
  PMM_ERR_MEM_DITHER = MW_CODE(10309, 48),
  PMM_ERR_MEM_STORED = MW_CODE(10327, 75),
  PMM_ERR_MEM_STORED_VALUES = MW_CODE(10327, 76),
  PMM_ERR_MEM_CRPM = MW_CODE(10308, 27),
  PMM_ERR_MEM_COLUMN_BYTES = MW_CODE(10328, 77),
  PMM_ERR_MEM_RECORDS = MW_CODE(10329, 78),
  PMM_ERR_WORK_VALUES = MW_CODE(10804, 91),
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
  const ZRF_COMMON* zrf = nullptr;  // where its words come from
  std::int16_t value_num = 0;
  const std::uint16_t* values = nullptr;
  std::uint16_t first_inverse = 0;
  ZrfList<std::uint32_t> work_pattern;
  ZrfList<std::uint32_t> work_inverse;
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
// pattern2[(start2 + j) mod len2]), in runs over which no pattern wraps.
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
  ZrfList<std::uint8_t> pattern;
  ZrfList<std::uint8_t> inverse;
  ZrfList<std::uint32_t> values;
};

// Builds the rows of mask entry `index` for `passes` passes by the method its
// flags choose: rotated 64-bit words (bits 0, 1), rotated words with a height
// (bits 2, 3), threshold dither (0x40) or stored rows (0x200). Creates the
// offset tables it needs. Other flags build no rows.
std::int32_t PMM_MakeEntryPattern(ICM_RESOURCE* icm, int index, int passes, PMM_DIS_POL_MASK* rec);

struct MLE_INSTANCE;

// The POL-mask state of a job: the CRPM table (the mask entry of every POL
// index and column) and one dispersed record per mask entry.
struct PMM_STATE {
  // Where the tables and patterns come from (the enclosing scope's when null).
  const ZRF_COMMON* zrf = nullptr;
  bool per_colour = false;
  bool layered = false;
  std::uint16_t crpm_rows = 0;
  std::uint16_t crpm_columns = 0;
  std::uint16_t crpm_extra = 0;
  ZrfList<std::uint16_t> crpm;  // rows x columns, 0xFFFF = none
  ZrfList<PMM_DIS_POL_MASK> records;
  PMM_WORK work;
  // Start offsets of the masks read at pass-dependent positions (entries with
  // flag 0x2000 or 0x8000): one byte per nozzle row (row) and page ink
  // (column). The core module sets the two dimensions; the page start fills
  // the bytes.
  bool column_bytes = false;
  int cbt_rows = 0;
  int cbt_columns = 0;
  ZrfList<std::uint8_t> column_byte_table;
};

// Job-start build: CRPM table, dispersed records and their patterns for the
// page inks. Nothing when the model has no POL indices. A POL table entry
// that names no mask entry gives PMM_ERR_BAD_ENTRY.
std::int32_t PMM_Alloc_POLMaskPattern(PMM_STATE* state, ICM_RESOURCE* icm, MLE_INSTANCE* mle, int inkNum,
                                      const std::uint8_t* inks);

// The first mask entry (model order, `exclude` skipped) whose record is in
// use, whose pass count is `q` and whose flags are those of entry `p`; entries
// with flag bits 0x3, 0x40 or 0x200 also need the same sizes, dither bytes or
// stored-row values. -1 when none.
int PMM_Find_POLMaskPattern(const PMM_STATE* st, const ICM_RESOURCE* icm, int p, int q, int exclude);

// Page-time rebuild for per-colour masks or a schedule with feed-transition
// passes; records equal to the previous page's take over their rows.
std::int32_t PMM_ReAlloc_POLMaskPattern(PMM_STATE* state, ICM_RESOURCE* icm, MLE_INSTANCE* mle, int inkNum,
                                        const std::uint8_t* inks);

// Page-time fill of the column byte table (cleared first): column j takes the
// unit-table byte of page ink j's column (rows of `column_num` bytes, row r
// from unit row min(r, last)), or, when inks are assigned to nozzle areas, the
// byte of the ink's virtual nozzle (limited to the last byte) in every row.
// Nothing is read outside the unit table; an ink that is no column keeps 0.
// 10328 when the table cannot be allocated.
std::int32_t PMM_FillColumnByteTable(PMM_STATE* state, const ICM_RESOURCE* icm, const MLE_INSTANCE* mle, int inkNum,
                                     const std::uint8_t* inks);

// Reading position of a mask row: the start byte of {row, column} plus
// `pass_no`, wrapped into the period of model table 9 (negative values raised
// by whole periods), looked up there, times 4. A pass number of 0 gives the
// row's own position. 0 without a table 9 or outside the column byte table.
std::uint32_t PMM_GetReadingPosition(const PMM_STATE* state, const ICM_RESOURCE* icm, int row, int column,
                                     std::int32_t pass_no);

struct PMM_INTERNAL_VALUE {
  int column = 0;
  int pol = 0;
  std::int32_t row_num = 0;
  std::int32_t value_num = 0;
  const std::uint32_t* values = nullptr;
};
// Kind 0: the record of {column, POL index}; other kinds 70101.
std::int32_t PMM_GetInternalValue(const PMM_STATE* state, int kind, PMM_INTERNAL_VALUE* value);

// Layered halftone by pass: the layer of virtual nozzle `nozzle` in the
// listed virtual-nozzle arrays from the POL mask values of {array, POL}.
// `lht->pol_state` points at the job's PMM_STATE.
void LHT_UpdateLayerArrayOfVirtualNozzleArray(LHT* lht, int count, const int* arrays, int nozzle, int pol, int value,
                                              int mode);
// Back to the layers of the nozzle positions alone.
void LHT_ResetLayerArrayOfVirtualNozzleArray(LHT* lht);

#if ZR_MWQ3
// The older generation's names: its masks are core-module calls.
inline constexpr auto& ICM_Alloc_POLMaskWork = PMM_Alloc_POLMaskWork;
inline constexpr auto& ICM_ShiftPOLMaskPattern = PMM_ShiftPOLMaskPattern;
inline constexpr auto& ICM_Alloc_OffsetTable_1B = PMM_Alloc_OffsetTable_1B;
inline constexpr auto& ICM_Alloc_OffsetTable_2B = PMM_Alloc_OffsetTable_2B;
inline constexpr auto& ICM_Masking_RasterData_pol = PMM_Masking_RasterData_pol;
inline constexpr auto& ICM_Masking_RasterData_polpol = PMM_Masking_RasterData_polpol;
inline constexpr auto& ICM_Alloc_POLMaskPattern = PMM_Alloc_POLMaskPattern;
inline constexpr auto& ICM_ReAlloc_POLMaskPattern = PMM_ReAlloc_POLMaskPattern;
inline constexpr auto& ICM_Find_POLMaskPattern = PMM_Find_POLMaskPattern;
#endif
