// The logic engine's instance: head geometry, the page's columns and inks,
// the chosen weave logic and its working copy of the pass-sequence records.
// The pass schedule itself is built on this data.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "microweave/resource/RscModel.h"

enum : std::int32_t {
  MLE_ERR_ALLOC = 30301,
  MLE_ERR_TABLE = 30303,
  MLE_ERR_RECORD = 30813,
  MLE_ERR_RANGE = 30815,
  MLE_ERR_POSITIONING = 30816,
  MLE_ERR_FEED = 30817,
  MLE_ERR_SEQ_ALLOC = 30302,
  MLE_ERR_HEAD_STATE = 30304,
  MLE_ERR_OVERLAP = 30305,
  MLE_ERR_NO_LOGIC = 30811,
  MLE_ERR_COLUMN = 30812,
};

struct MLE_USED_COLUMN {
  std::uint8_t code = 0;
  int column = 0;  // index in p_column_ink
  std::int32_t base = 0;
  std::int32_t offset = 0;  // <= 0 after normalising
  int rank = 0;
};

// An entry of the layer and lower tables.
struct MLE_TABLE_ENTRY {
  std::int16_t first = 0;
  std::int16_t end = 0;
  std::uint8_t group = 0;
  std::uint8_t sub_group = 0;
};

// An entry of the FTrans table.
struct MLE_FTRANS_ENTRY {
  std::int32_t raster = 0;
  std::int16_t first = 0;
  std::int16_t trim1 = 0;
  std::int16_t trim2 = 0;
  std::int16_t end = 0;
  std::uint8_t group = 0;
  std::uint8_t sub_group = 0;
  std::uint16_t pol_index = 65535;
};

struct MLE_HEAD_STATE {
  std::uint16_t group[2] = {0, 0};
  std::uint16_t first_used = 0, end_used = 0;
};

struct MLE_INSTANCE {
  std::int16_t correction = 0;
  const ZRF_COMMON* zrf = nullptr;
  const MLE_RESOURCE* res = nullptr;
  // column data of the page
  std::vector<MLE_USED_COLUMN> used;
  int upper_column = 0, smallest_column = 0;
  std::int32_t lowest_negative_base = 0;
  // input inks
  std::vector<std::uint8_t> ink_code;
  std::vector<int> ink_priority;
  std::vector<int> ink_column;  // used-column index per input ink
  std::vector<int> ink_stacked;  // stacked column number per input ink
  int largest_ink = 0, smallest_ink = 0;
  std::int32_t head_top = 0;
  // page
  std::int32_t page_length = 0;
  std::int32_t not_print_first = 0, not_print_end = 0;
  std::int32_t current_pass = 0;
  std::int32_t base_shift = 0;
  // chosen logic and its own records
  bool has_logic = false;
  MLE_LOGIC logic;
  std::int32_t nozzle_count = 0, nozzle_pitch = 0;
  // schedule
  enum Phase { kUpper, kSecond, kNormal, kFourth, kFtrans, kLower, kPhases };
  std::int32_t phase_count[kPhases] = {};
  std::int32_t phase_start[kPhases] = {};
  std::int32_t layer_pass_count = 0;
  int layer_record_num = 0;
  std::vector<int> layer_records;  // indices into logic.p_seq
  std::vector<std::int32_t> delta;
  std::int32_t mwsw_index = 0;
  std::int32_t virtual_nozzles = 0;
  std::int32_t span = 0;
  std::int32_t pol_pass_distance = 1;
  struct Nhc {
    bool present = false;
    int count = 0;
    int split[2] = {0, 0};
    int state = 0;
    std::vector<std::uint8_t> flags;  // per lower pass
  } nhc;
  std::vector<MLE_FTRANS_ENTRY> ftrans_table;
  std::vector<MLE_TABLE_ENTRY> layer_table;  // layer pass j, layer record i at j * L + i
  std::vector<MLE_TABLE_ENTRY> lower_table;
  std::int32_t page_end_position = 0;  // page length - tail distance
  std::int32_t ftrans_position = 0;
  // heads
  std::vector<MLE_HEAD_STATE> head_state;
  std::vector<std::int16_t> head_start;
  std::vector<std::vector<std::int16_t>> overlap_weight;  // per head pair; empty without overlap
  std::vector<std::pair<std::uint16_t, std::uint16_t>> overlap_range;
  // sub-modules taken over from the resource module
  std::unique_ptr<LHT> lht;
  std::unique_ptr<YDS> yds;
  std::unique_ptr<NLM> nlm;
  std::unique_ptr<RLS> rls;
};

std::int32_t MLE_Constructor(MLE_INSTANCE** out, std::int16_t correction, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc);
void MLE_Destructor(MLE_INSTANCE* m);
// Page start: columns, inks, ranks and the head-top position (out).
std::int32_t MLE_StartPage(MLE_INSTANCE* m, std::int32_t length, std::int32_t inkNum, const std::uint8_t* inks,
                           std::int32_t* headTop);
// Copies the logic of mode 0-3 (30811 when the mode has none).
std::int32_t MLE_GetResouceData(MLE_INSTANCE* m, int mode);
std::int32_t MLE_CalcHeadTopPosition(const MLE_INSTANCE* m);

// Pass schedule of the chosen logic: cycle sums, absolute ranges anchored to
// the page end through the positioning tables, and the phase counts.
std::int32_t MLE_CreateSchedule(MLE_INSTANCE* m, bool build);
// Raster of pass k of a record whose first pass stands at `start`.
std::int64_t MLE_PassRaster(const MLE_PASS_SEQ& s, std::int64_t start, std::int64_t k);
std::int32_t MLE_CalcDeltaArrStPosAdjustFoot(const MLE_INSTANCE* m, std::int64_t distance);
struct MLE_RANGE_ARGS {
  std::int64_t page, O, R, sB, X, Q, s, Y;
};
void MLE_SetMovingRange(MLE_INSTANCE* m, const MLE_RANGE_ARGS& a, bool fixedFtrans);
std::int32_t MLE_SetLayerParam(MLE_INSTANCE* m, std::int32_t O, bool build, std::int32_t F, std::int32_t t);

// Builder helpers of the per-pass tables.
void MLE_MakeDummyHeadTable(MLE_INSTANCE* m, std::int32_t passOffset);
// Index of the layer-table entry that prints `target` (its first nozzle moved
// up to `limit`), or -1 when none does.
std::int32_t MLE_SearchNozzle(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int32_t passOffset, std::int64_t target,
                              std::int64_t limit, int group, std::int64_t rasterOffset, std::int32_t* passCount);
void MLE_UpdateNozzle(MLE_INSTANCE* m, const MLE_PASS_SEQ& r, std::int64_t raster, int group, int subGroup);
void MLE_MakeFooterTable(MLE_INSTANCE* m, const MLE_PASS_SEQ& lower, std::int32_t passOffset, std::int64_t O);
// Each lower pass takes the first nozzle of its step that a layer entry
// begins at, searched in the layer table.
void MLE_FillLowerEntries(MLE_INSTANCE* m, const MLE_PASS_SEQ& lower, std::int32_t passOffset, std::int64_t O);
// The smallest nozzle n in [a, b) of a pass at `pos` whose raster a layer
// entry of the group begins at (the search then takes it): n, or -1.
std::int64_t MLE_FirstLayerNozzle(MLE_INSTANCE* m, std::int32_t passOffset, std::int64_t pos, std::int64_t a,
                                  std::int64_t b, std::int64_t limit, int group, std::int64_t O,
                                  std::int32_t* entry, std::int32_t* layerPass);
// The lower table of an FTrans logic: lower groups from the FTrans entries,
// the FTrans passes' layer nozzles taken first, then the lower entries.
void MLE_MakeFooterTableFTrans(MLE_INSTANCE* m, const MLE_PASS_SEQ& lower, const MLE_PASS_SEQ& ftrans,
                               std::int32_t passOffset, std::int64_t O);
// Propagation-area ends: calc type (0-3, others leave the end) and method
// (1-6) give the raster written to *dest.
void MLE_PropAreaEnd(MLE_INSTANCE* m, const MLE_PASS_SEQ& rec, bool stopEnd, std::uint8_t calcType,
                     std::int64_t stored, std::int64_t O, std::int32_t* dest);

// Moves the page-end-relative raster ranges of the working records by delta.
void FPA_ChangeLayer(MLE_INSTANCE* m, std::int32_t delta);
