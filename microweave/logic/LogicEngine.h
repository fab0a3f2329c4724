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

// Moves the page-end-relative raster ranges of the working records by delta.
void FPA_ChangeLayer(MLE_INSTANCE* m, std::int32_t delta);
