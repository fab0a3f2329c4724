// The logic engine: plans the print-head passes of one page from the model's
// weave logic. It owns a working copy of the chosen logic (range setting and
// the delta array rewrite the copy, never the model data), the page's column
// data and the schedule tables of the page-end phases.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscModel.h"
#include "microweave/submod/SubModules.h"

// Engine codes of the logic engine.
// Engine codes of the logic engine, (current, older) where the generations
// differ.
enum : std::int32_t {
  MLE_ERR_INTERNAL_SET = 30102,
  MLE_ERR_INTERNAL_GET = 30103,
  MLE_ERR_MEM_INSTANCE = MW_CODE(30301, 201),
  MLE_ERR_MEM_SEQ = 30302,
  MLE_ERR_MEM_TABLE = MW_CODE(30303, 203),
  MLE_ERR_MEM_HEAD_STATE = MW_CODE(30304, 204),
  MLE_ERR_MEM_OVERLAP = MW_CODE(30305, 205),
  MLE_ERR_NO_LOGIC = 30811,
  MLE_ERR_NO_COLUMN = MW_CODE(30812, 243),
  MLE_ERR_BAD_RECORD = MW_CODE(30813, 244),
  MLE_ERR_BAD_RANGE = MW_CODE(30815, 246),
  MLE_ERR_BAD_POSITIONING = MW_CODE(30816, 247),
  MLE_ERR_BAD_FEED = MW_CODE(30817, 248),
  // A pass's head table failed in MLE_Next, MLE_ChangeMicroWeaveLogic,
  // MLE_CreateSchedulingTable, MLE_MakeHeadTable, MLE_ReCreateSchedulingTable.
  MLE_ERR_HT_NEXT = MW_CODE(30804, 222),
  MLE_ERR_HT_CHANGE = MW_CODE(30805, 223),
  MLE_ERR_HT_CREATE = MW_CODE(30807, 225),
  MLE_ERR_HT_MAKE = MW_CODE(30808, 226),
  MLE_ERR_HT_RECREATE = MW_CODE(30823, 262),
  // Auto-bottom range: bottom past the phase's last pass, no phase to search,
  // page too short.
  MLE_ERR_AB_PAST = MW_CODE(30809, 240),
  MLE_ERR_AB_NO_PHASE = MW_CODE(30810, 241),
  MLE_ERR_AB_SHORT = MW_CODE(30814, 245),
#if ZR_MWQ3
  // The older generation's pass-feed record: not allocated; a probed head
  // table failed.
  MLE_ERR_MEM_MIR = 206,
  MLE_ERR_HT_MIR = 271,
  MLE_ERR_HT_FOOTER = 224,  // head table failed in MLE_GetFooterTopPosition
#endif
};

// A layer's code packs its head and kind: head x factor + kind.
inline constexpr int kMleLayerHeadFactor = kMwQ3 ? 20 : 200;

// A pass-sequence record of the working copy: the model's record (with its
// step, group and sub-group phases and cycle length) plus what the schedule
// builder resolves on it.
struct MLE_SEQ : MLE_PASS_SEQ {
  std::int32_t pol_mark = 0;  // the head table's POL-marking slot
  // Propagation area as the builder resolves it.
  std::int32_t pa_first_raster = 0;
  std::int32_t pa_first_index = 0;
  std::int32_t pa_end_index = 0;
  std::int32_t pa_start_raster = 0;
  std::int32_t pa_end_raster = 0;
  std::int32_t pa_first_step = 0;

  int BaseKind() const { return kind % kMleLayerHeadFactor; }
  int Head() const { return kind / kMleLayerHeadFactor; }
  int Steps() const { return static_cast<int>(p_feed.size()); }
};

// Lower-phase and layer-table entry.
struct MLE_NOZZLE_ENTRY {
  std::int16_t first = 0;
  std::int16_t end = 0;
  std::uint8_t group = 0;
  std::uint8_t sub_group = 0;
};

struct MLE_FTRANS_ENTRY {
  std::int32_t raster = 0;
  std::int16_t first = 0;
  std::int16_t trim1 = 0;
  std::int16_t trim2 = 0;
  std::int16_t end = 0;
  std::uint8_t group = 0;
  std::uint8_t sub_group = 0;
  std::uint16_t pol_index = 0;
};

struct MLE_NHC {
  std::int32_t count = 0;
  std::int32_t split[2] = {0, 0};
  std::uint8_t state = 0;
  ZrfBlock<std::uint8_t> flags;  // per lower pass
};

// Per-virtual-nozzle arrays of the current pass's head table.
struct MLE_HEAD_TABLE {
  std::int32_t vpos = 0;  // raster of virtual nozzle 0
  std::int32_t used_first = 0;
  std::int32_t used_end = 0;
  std::int32_t nozzle_shift = 0;
  std::uint16_t pol_parity = 0;
  std::int32_t pol_a = 0;
  std::int32_t pol_b = 0;
  ZrfBlock<std::int32_t> index;
  ZrfBlock<std::int32_t> run;
  ZrfBlock<std::uint16_t> head;
  ZrfBlock<std::uint16_t> pol_index;
  ZrfBlock<std::uint8_t> state;
  ZrfBlock<std::uint8_t> state2;  // with the layered halftone
};

// One head's nozzles for one column, as the pass emission reads them.
struct MLE_NOZZLE_INFO {
  std::uint16_t head = 0;
  std::uint16_t nozzle_num = 0;
  std::int16_t prev_overlap_start = 0, prev_overlap_end = 0;
  std::uint16_t next_overlap_start = 0, next_overlap_end = 0;
  std::uint16_t pitch = 0;
  std::uint16_t group = 0;
  std::uint16_t sub_group = 0;
  const std::int16_t* prev_weights = nullptr;
  const std::int16_t* next_weights = nullptr;
  std::uint16_t pol_parity = 0;
  std::int32_t first_raster = 0;
  std::int16_t used_first = 0;
  std::int16_t used_end = 0;
  // Into the head table at the first used nozzle; null for an empty window.
  const std::int32_t* index = nullptr;
  const std::int32_t* run = nullptr;
  const std::uint16_t* head_no = nullptr;
  const std::uint16_t* pol_index = nullptr;
  const std::uint8_t* state = nullptr;
  const std::uint16_t* layer = nullptr;
  const std::uint16_t* ht_index = nullptr;
  std::uint8_t nhc_present = 0;
  std::uint8_t nhc_state = 2;
  std::int16_t nhc_count = 0;
  std::int16_t y_shift = 0;
};

struct MLE_HEAD_STATE {
  std::uint16_t group[2] = {0, 0};
  std::uint16_t first = 0;
  std::uint16_t end = 0;
};

struct MLE_OVERLAP {
  std::vector<std::int16_t> weights;
  std::uint16_t start = 0;  // first nozzle of the next head
  std::uint16_t end = 0;    // end of this head
};

// Phase indexes of the six counts, in pass order.
enum MlePhase { MLE_UPPER = 0, MLE_SECOND, MLE_NORMAL, MLE_FOURTH, MLE_FTRANS, MLE_LOWER, MLE_PHASES };

constexpr std::array<int, 24> NoSlots() {
  std::array<int, 24> a{};
  for (int& x : a) x = -1;
  return a;
}

#if ZR_MWQ3
// The older generation's pass-feed record (MLE_GetMIR): one entry per phase
// of the page with that phase's feeds, and where the head table is taken
// again after a phase switch.
struct MLE_MIR_PHASE {
  int kind = 0;  // 1 header, 2 transition, 3 normal, 5 first footer, 6 second footer
  std::vector<std::int32_t> feed;
};
struct MLE_MIR {
  std::vector<MLE_MIR_PHASE> phases;
  int switch_phase = 0;  // 0, 5 or 6
  std::int32_t switch_distance = 0;
};
#endif

struct MLE_INSTANCE {
  std::int16_t correction = 0;
  const ZRF_COMMON* zrf = nullptr;
  std::int32_t auto_lower_end = 0;
  const MLE_RESOURCE* rsc = nullptr;

  // Column data of page start.
  int used_column_num = 0;
  std::vector<std::uint8_t> column_code;  // per used column
  std::vector<int> column_index;          // its index in the model's columns
  std::vector<int> column_rank;
  std::vector<std::int32_t> column_base;
  std::vector<std::int32_t> column_offset;
  int column_min = 0;  // used column with the smallest offset
  int column_max = 0;  // the upper column
  std::int32_t lowest_negative_base = 0;
  int input_num = 0;
  std::vector<int> ink_column;    // per input ink: used column
  std::vector<int> ink_stack_no;  // per input ink: stacked column number
  int ink_max_value = 0;
  int ink_min_value = 0;
  std::vector<std::uint8_t> ink_code;
  std::vector<int> ink_priority;

  std::int32_t vpos = 0;
  std::int32_t current_pass = 0;
  std::int32_t base_shift = 0;

  // The schedule's tables, from the platform table's allocator.
  ZrfBlock<MLE_FTRANS_ENTRY> ftrans_table;
  ZrfBlock<MLE_NOZZLE_ENTRY> lower_table;
  ZrfBlock<MLE_NOZZLE_ENTRY> layer_table;
  ZrfBlock<int> layer_records;  // indexes of the kind-5 records

  std::array<std::int32_t, MLE_PHASES> count = {};
  std::int32_t layer_pass_num = 0;
  // Record indexes by full kind (0..23) and of kind 201; -1 when absent.
  std::array<int, 24> slot = NoSlots();
  int slot201 = -1;

  bool has_logic = false;
  MLE_LOGIC logic;  // p_seq left empty; the records live in `seq`
  std::vector<MLE_SEQ> seq;
  ZrfBlock<std::int32_t> delta;
  std::array<std::int32_t, 5> phase_start = {};  // second .. lower
  std::int32_t mwsw_index = 0;
  std::int32_t virtual_nozzle_num = 0;
  std::int32_t not_print_first = 0;
  std::int32_t not_print_end = 0;
  std::int32_t pol_distance = 1;
  std::int32_t page_length = 0;
  bool has_nhc = false;
  MLE_NHC nhc;
  std::int32_t span = 0;
  std::int32_t page_end_position = 0;  // page length - tail distance
  std::int32_t ftrans_position = 0;

  MLE_HEAD_TABLE head_table;
  MLE_NOZZLE_INFO nozzle_info;
  std::vector<MLE_HEAD_STATE> head_state;
  std::vector<MLE_OVERLAP> overlap;  // per head pair
  std::vector<std::int16_t> head_start;

  std::unique_ptr<LHT> lht;
  std::unique_ptr<YDS> yds;
  std::unique_ptr<NLM> nlm;
  std::unique_ptr<RLS> rls;
#if ZR_MWQ3
  std::unique_ptr<MLE_MIR> mir;  // built on the page's first MLE_GetMIR
#endif

  const MLE_SEQ* Slot(int kind) const {
    if (kind == 201) return slot201 < 0 ? nullptr : &seq[static_cast<std::size_t>(slot201)];
    if (kind < 0 || kind >= 24 || slot[static_cast<std::size_t>(kind)] < 0) return nullptr;
    return &seq[static_cast<std::size_t>(slot[static_cast<std::size_t>(kind)])];
  }
  MLE_SEQ* Slot(int kind) { return const_cast<MLE_SEQ*>(static_cast<const MLE_INSTANCE*>(this)->Slot(kind)); }
  std::int32_t TotalPasses() const {
    std::int32_t t = 0;
    for (std::int32_t c : count) t += c;
    return t;
  }
};

std::int32_t MLE_Constructor(MLE_INSTANCE** out, std::int16_t correction, const ZRF_COMMON* zrf, RSC_INSTANCE* rsc);
void MLE_Destructor(MLE_INSTANCE* mle);
std::int32_t MLE_StartPage(MLE_INSTANCE* mle, std::int32_t pageLength, int inkNum, const std::uint8_t* inks,
                           std::int32_t* headTop);
// Chooses the mode's logic and builds the schedule. The head table of the
// current pass is left to the head-table builder.
std::int32_t MLE_CreateSchedulingTable(MLE_INSTANCE* mle, int mode, std::int32_t* vpos);
std::int32_t MLE_ReCreateSchedulingTable(MLE_INSTANCE* mle, int selector, std::int32_t value, std::uint8_t* finished);
std::int32_t MLE_ChangeMicroWeaveLogic(MLE_INSTANCE* mle, int mode, std::int32_t value, std::int32_t* vpos);
std::int32_t MLE_EndPage(MLE_INSTANCE* mle);

// Zero-margin values and page-position queries.
int MLE_BRS(const MLE_INSTANCE* mle);
int MLE_BRSUpper(const MLE_INSTANCE* mle);
int MLE_BRSLower(const MLE_INSTANCE* mle);
int MLE_BRSAutoLower(const MLE_INSTANCE* mle);
int MLE_IsBRSCalculationMethod(const MLE_INSTANCE* mle);
std::int32_t MLE_BRSPositioningGap(MLE_INSTANCE* mle, std::int32_t* gap);
std::int32_t MLE_BRSCorrectLowerPosition(MLE_INSTANCE* mle, std::int32_t* raster);
std::int32_t MLE_GetHTMaskSwitchingPosition(MLE_INSTANCE* mle, std::uint32_t* record, std::int32_t* raster);
std::int32_t MLE_GetAutoBottomRange(MLE_INSTANCE* mle, std::int32_t* start, std::int32_t* length);
std::int32_t MLE_GetHeadheight(const MLE_INSTANCE* mle);
std::int32_t MLE_GetHeadTopPosition(const MLE_INSTANCE* mle);
std::int32_t MLE_GetMinLength(const MLE_INSTANCE* mle, std::uint32_t* length);
std::int32_t MLE_GetPreBuffringRasterPos(const MLE_INSTANCE* mle, std::int32_t* raster);
#if ZR_MWQ3
// The page's pass-feed record, owned by the engine until the next page.
std::int32_t MLE_GetMIR(MLE_INSTANCE* mle, const MLE_MIR** out);
// Flag 0 without a second footer part; else flag 1 and the head-table
// position of pass (header count + normal count).
std::int32_t MLE_GetFooterTopPosition(MLE_INSTANCE* mle, std::int32_t* position, std::int32_t* flag);
// Largest feed of the first normal record (kind 1) of the loaded logic, else 0.
std::int32_t MLE_GetNormalMaxFeed(const MLE_INSTANCE* mle);
// The model's nozzle offset of the ink row with that colour code (0 for a
// code the model does not have).
std::int32_t MLE_GetNozzleOffsetRASTEL(const MLE_INSTANCE* mle, std::uint8_t code);
// Last line of the current pass's lowest used nozzle within the heads,
// clamped to the page.
std::int32_t MLE_GetNozzleEndPosition(const MLE_INSTANCE* mle);
// The page colour codes of a remap table (without its 255 entries), or the
// model's ink codes: the count, and at most `capacity` codes into dest.
std::int32_t MLE_GetRASTELColorCode(const MLE_INSTANCE* mle, std::int32_t* count, std::uint8_t* dest,
                                    std::size_t capacity);
#endif

// Column data, FTrans POL data, null passes, internal values and the
// sub-module hooks.
std::int32_t MLE_GetOffsetNozzleMax(const MLE_INSTANCE* mle);
std::int32_t MLE_GetOffsetNozzle(const MLE_INSTANCE* mle, int ink);
int MLE_GetIndexNozzle(const MLE_INSTANCE* mle, int ink);
int MLE_GetUpperColumnIndex(const MLE_INSTANCE* mle);
int MLE_GetNozzlePitchIncludedNozzleInfo(const MLE_INSTANCE* mle);
void MLE_SetNotPrintRaster(MLE_INSTANCE* mle, std::int32_t start, std::int32_t end);
std::int32_t MLE_GetFtransCalcPassNum(const MLE_INSTANCE* mle);
std::int32_t MLE_GetFtransCalcPOLIndex(const MLE_INSTANCE* mle);
void MLE_SetFtransCalcPOLIndex(MLE_INSTANCE* mle, int base);
std::int32_t MLE_GetFtransCalcPOL(const MLE_INSTANCE* mle, int pol);
int MLE_FindPOLIndex(const MLE_INSTANCE* mle, int pol);
int MLE_IsInsertNullPass(const MLE_INSTANCE* mle, std::int32_t pass);
std::int32_t MLE_SetInternalValue(MLE_INSTANCE* mle, int kind, const void* value);
std::int32_t MLE_GetInternalValue(const MLE_INSTANCE* mle, int kind, std::int32_t* value);
int MLE_GetLayeredHTEnable(const MLE_INSTANCE* mle);
std::int32_t MLE_StackedHTSetUseInk(MLE_INSTANCE* mle, int n, const std::uint8_t* inks);
int MLE_GetStackedHTColumnNum(const MLE_INSTANCE* mle);
int MLE_GetStackedHTColumnRastel(const MLE_INSTANCE* mle, int column);
std::uint8_t** MLE_StackedHTConvertRasterData(MLE_INSTANCE* mle, std::int32_t stride, std::uint8_t* base);
std::int32_t MLE_SetYdsCorrectionArray(MLE_INSTANCE* mle, int columns, int entries, const std::int16_t* num,
                                       const std::int16_t* den);
std::int32_t MLE_SetNlmChipUsed(MLE_INSTANCE* mle, int kind, int count, const std::uint16_t* chips);
std::int32_t MLE_SetRlsDischargeTiming(MLE_INSTANCE* mle, int timing);
std::int32_t MLE_SetCorrectionArrayOfColorPosOffset(MLE_INSTANCE* mle, int n, const std::uint8_t* inks,
                                                    const std::int32_t* lengths, const std::int32_t* units);

// Pass iteration and the head table of the current pass.
std::int32_t MLE_Next(MLE_INSTANCE* mle, std::int32_t* vpos, std::uint8_t* finished);
int MLE_IsLastPass(const MLE_INSTANCE* mle);
std::int32_t MLE_GetVPos(const MLE_INSTANCE* mle);
std::int32_t MLE_MakeHeadTable(MLE_INSTANCE* mle);
std::int32_t MLE_GetNozzleInfo(MLE_INSTANCE* mle, int head, int ink, MLE_NOZZLE_INFO** out);
std::int32_t MLE_GetPOLPassNo(const MLE_INSTANCE* mle, std::int32_t* a, std::int32_t* b);
// 1 on success, 0 for a pass past the lower phase or a folded pass that does
// not line up with its own record.
int MakeHeadTable(MLE_INSTANCE* mle, std::int32_t pass);
void GetNozzleInfo(MLE_INSTANCE* mle, int head, int ink);
// The head-table position plus the nozzle-line map's base-head term.
std::int32_t MleVerticalPosition(const MLE_INSTANCE* mle);

// ---- internals shared by the engine's sources
// --------------------------------

std::int32_t GetResouceData(MLE_INSTANCE* mle, int mode);
std::int32_t CreateSchedule(MLE_INSTANCE* mle, bool build);
void FreeSchedule(MLE_INSTANCE* mle);
std::int32_t CalcHeadTopPosition(const MLE_INSTANCE* mle);
// The colour-position shift of a colour code (0 in the older generation).
int ColourPositionShift(const MLE_INSTANCE* mle, std::uint8_t code);
// A value cut to the older generation's 16-bit fields (whole in the current).
std::int32_t Gen16(std::int64_t v);
// Head-gap correction: the largest gap value of the model's inks when the
// correction applies, else 0; and the correction term in lines of a column.
std::int32_t HeadGapFactor(const MLE_INSTANCE* mle);
std::int64_t HeadGapTerm(const MLE_INSTANCE* mle, std::int32_t factor, int column);
int CalcDeltaArrStPosAdjustFoot(const MLE_INSTANCE* mle, std::int64_t distance);

// Feed-cycle walk: raster and step of pass k (k >= 0) of a record started at
// `start` from its step phase (or from `phase` when given).
std::int64_t PassRaster(const MLE_SEQ& s, std::int64_t start, std::int64_t k);
std::int64_t PassRasterFrom(const MLE_SEQ& s, std::int64_t start, int phase, std::int64_t k);
int PassStep(const MLE_SEQ& s, std::int64_t k);
int PassGroup(const MLE_SEQ& s, std::int64_t k);
int PassSubGroup(const MLE_SEQ& s, std::int64_t k);

// Schedule-time helpers.
void MakeDummyHeadTable(MLE_INSTANCE* mle, int passOffset);
int SearchNozzle(MLE_INSTANCE* mle, const MLE_SEQ& r, int passOffset, std::int64_t target, std::int64_t limit,
                 int group, std::int64_t rasterOffset, int* passOut);
void UpdateNozzle(MLE_INSTANCE* mle, const MLE_SEQ& r, std::int64_t raster, int group, int subGroup);
void MakeFooterTable(MLE_INSTANCE* mle, const MLE_SEQ& lower, const MLE_SEQ* ftrans, int passOffset,
                     std::int64_t rasterOffset, int foldCycle);

// Propagation-area ends. `kindEnd` is the record's base kind, times two, plus
// one for the stop end.
struct MLE_PROP_CALL {
  const MLE_SEQ* rec25 = nullptr;
  const MLE_SEQ* rec26 = nullptr;
  std::int32_t stored = 0;  // the block's stored value
  std::int32_t o = 0;       // smallest column offset
  int kindEnd = 0;
};
// Returns false when the calc type names no method (the end stays unchanged).
bool PropAreaCalcType(const MLE_INSTANCE* mle, int calcType, const MLE_PROP_CALL& call, int* method,
                      std::int32_t* value);
// Returns false when the method writes nothing.
bool PropAreaMethod(const MLE_INSTANCE* mle, int method, std::int32_t value, const MLE_PROP_CALL& call,
                    std::int32_t* raster);

// Moves the page-end-relative ranges of the working copy by `delta`.
void FPA_ChangeLayer(MLE_INSTANCE* mle, std::int32_t delta);

// Group numbers of consecutive normal passes, from normal pass (normal count
// + c - c / 2), written in blocks of c / 4 entries (1 below 4): by head, head
// 0's normal record fills the first blocks and head 1's (kind 201) the same
// passes after them; interleaved, the two heads alternate block by block.
// Entries from c on then repeat entry t mod c.
template <class Entry>
void FillGroupBlocks(const MLE_INSTANCE* m, int fold, bool byHead, ZrfBlock<Entry>& tab) {
  const MLE_SEQ* nr = m->Slot(1);
  const MLE_SEQ* h1 = m->Slot(201);
  if (nr == nullptr) return;
  const auto cnt = static_cast<std::int64_t>(tab.size());
  auto put = [&](std::int64_t e, const MLE_SEQ* rec, std::int64_t pass) {
    if (e >= 0 && e < cnt && rec != nullptr)
      tab[static_cast<std::size_t>(e)].group = static_cast<std::uint8_t>(PassGroup(*rec, pass));
  };
  const std::int64_t k0 = m->count[MLE_NORMAL] + fold - fold / 2;
  const std::int64_t bl = (fold >= 4 || fold <= -4) ? fold / 4 : 1;
  const std::int64_t blocks = std::max<std::int64_t>(1, (fold / 2) / bl);
  for (std::int64_t i = 0; i < blocks; ++i)
    for (std::int64_t x = 0; x < bl; ++x) {
      const std::int64_t pass = k0 + i * bl + x;
      if (byHead) {
        put(i * bl + x, nr, pass);
        put(blocks * bl + i * bl + x, h1, pass);
      } else {
        put(2 * i * bl + x, nr, pass);
        put(2 * i * bl + bl + x, h1, pass);
      }
    }
  if (fold > 0)
    for (std::int64_t t = fold; t < cnt; ++t)
      tab[static_cast<std::size_t>(t)].group = tab[static_cast<std::size_t>(t % fold)].group;
}
