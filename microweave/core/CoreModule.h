// The core (weaving) module behind the engine entry: job and page lifecycle,
// the model's ink mapping and the logic engine's schedule per page.
#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "microweave/engine/Irac.h"
#include "microweave/encoder/RasterEncoder.h"
#include "microweave/logic/MleEngine.h"
#include "microweave/pol/PolMask.h"
#include "microweave/raster/RasterBuffer.h"
#include "microweave/resource/RscModel.h"

// Codes (current, older).
enum : std::int32_t {
  ICM_ERR_ZRF_NULL = MW_CODE(10107, 4),
  ICM_ERR_ZRF_ENTRY = MW_CODE(10109, 6),
  ICM_ERR_RECORD_NULL = MW_CODE(10110, 7),
  ICM_ERR_RECORD_VALUE = MW_CODE(10111, 9),
  ICM_ERR_SHIFT = MW_CODE(10112, 10),
  ICM_ERR_EXPARAMS = 10113,
  ICM_ERR_EXPARAM_NOT_APPLIED = 10131,
  ICM_ERR_EXPARAM_NULL = 10132,
  ICM_ERR_PAGE_ARG = MW_CODE(10114, 11),
  ICM_ERR_DRAW = MW_CODE(10117, 14),
  ICM_ERR_DRAW_RECORD = MW_CODE(10117, 13),
  ICM_ERR_SPLIT_INK = MW_CODE(10119, 16),
  ICM_ERR_INK_CODE = MW_CODE(10121, 17),
  ICM_ERR_SIMILAR_INKS = MW_CODE(10118, 15),
  ICM_ERR_ALLOC = MW_CODE(10301, 31),
  ICM_ERR_ALLOC_ROWS = MW_CODE(10311, 30),
  ICM_ERR_ALLOC_LINES = MW_CODE(10302, 32),
  ICM_ERR_ALLOC_HEAD_COLOUR = MW_CODE(10301, 28),
  ICM_ERR_ALLOC_WORK_LINE = MW_CODE(10302, 35),
  ICM_ERR_STATE_START_PAGE = MW_CODE(10501, 52),
  ICM_ERR_STATE_END_PAGE = MW_CODE(10502, 53),
  ICM_ERR_STATE_DRAW = MW_CODE(10503, 54),
  ICM_ERR_CURING = 10601,
  ICM_ERR_POSITION_BACK = MW_CODE(10803, 80),
  // A nozzle whose overlap role the model gives no mask for (no POL index,
  // or a CRPM entry naming none): the page fails instead of indexing with it.
  ICM_ERR_MASK_DATA = 10808,
  ICM_ERR_USE_HEAD = MW_CODE(10801, 93),
  ICM_ERR_DTF_ADDRESS = 10807,
  // The layer slots of one image row whose nozzles overlap or come out of
  // order: one image cannot hold them, and the page fails rather than
  // printing one ink's lines over another's.
  ICM_ERR_LAYER_SLOTS = 10809,
  // Zero-margin values asked of a model without a zero margin, and of a
  // module that searches the margin itself.
  ICM_ERR_NO_ZERO_MARGIN = 61,
  ICM_ERR_ZERO_MARGIN_INSIDE = 62,
  // Older generation only: a start-page query once a pass is out, and a draw
  // in a job started without the raster buffer (instruction 4).
  ICM_ERR_AFTER_FIRST_PASS = 63,
  ICM_ERR_DRAW_UNBUFFERED = 72,
  ICM_ERR_NO_BUFFER_RECORD = 60,
  // Older generation: the work blocks of function flags 1 to 6.
  ICM_ERR_ALLOC_FUNCTION_BLOCK1 = 45,
};

// The function flags: one byte each, taken from the model's function word
// (its unit option) at job start and again at each page start. The order is
// that of the flag bytes; the transfer command's flag stands apart. The
// functions of the core module test these bytes, not the word.
enum ICM_FUNCTION : int {
  ICM_FN_PRE_BUFFERING,    // bit 0: blank passes skipped until the data (zero-margin search)
  ICM_FN_MONO_COLOUR,      // bit 10: colour and mono switching
  ICM_FN_AUTO_BOTTOM,      // bit 1: the automatic-bottom range and its logic change
  ICM_FN_SHIFT_CYCLE,      // bit 13: horizontal shift cycle
  ICM_FN_CYCLE_FEED,       // bit 8: vertical moves by cycle table
  ICM_FN_SIMILAR_COLOURS,  // bit 11: similar-colour masks (never on in the current generation)
  ICM_FN_SPLIT_LINES,      // bit 9: split nozzle lines
  ICM_FN_CURING,           // bit 14: the curing flag of the page-start queries
  ICM_FN_STACKED,          // bit 6: stacked halftone rows
  ICM_FN_STORED,           // bit 7: kept; no function reads it
  ICM_FN_TRANSFER,         // bit 2: the transfer command
  ICM_FN_COUNT
};
// Flags 1 to 6 (the first six) have a work block each.
inline constexpr int kIcmFunctionBlocks = 6;

// Value kind 503: where the head stands for curing.
struct ICM_CURING_INFO {
  std::uint32_t head_position;
  std::uint32_t next_raster;
  std::uint32_t curing;
  std::uint16_t nozzle_pitch;
};

// The raster searches of the pass check's blocks (automatic bottom, zero
// margin, mono/colour switching), reached through this one table. Windows
// are page rasters [from, to); a search answers the first raster found or -1.
// `count_blank` gives the blank rasters of an input ink right above `raster`.
// By default the table asks the raster buffer, whose searches answer "none
// found" in this generation; a caller may give a buffer whose searches
// answer. `sees_buffer` tells whether the answers reflect the buffered
// rasters: the zero-margin block skips passes on a "none" only then.
struct ICM_RASTER_SEARCH {
  void* context = nullptr;
  bool sees_buffer = false;
  std::int32_t (*next_raster)(void* context, std::int32_t from, std::int32_t to) = nullptr;
  std::int32_t (*next_colour)(void* context, std::int32_t from, std::int32_t to) = nullptr;
  std::int32_t (*next_mono)(void* context, std::int32_t from, std::int32_t to) = nullptr;
  std::int32_t (*count_blank)(void* context, int ink, std::int32_t raster) = nullptr;
};

// Zero-margin block (function bit 0x1): the search window of the weave
// cycle at the head. A start of 0 is a fresh search (taken at a cycle
// boundary), -1 follows a restart of the logic at a data raster, any other
// start continues the window after a blank part.
struct ICM_ZERO_MARGIN {
  bool active = false;
  bool bottom = false;  // the block ends at its own end, not at the page end
  std::int32_t start = 0;
  std::int32_t end = 0;  // the block end: the next position plus the second unit pair value
};

// Automatic-bottom block (function bit 0x2): the range the logic engine
// gives at page start, where its automatic-lower logic may take over.
struct ICM_AUTO_BOTTOM {
  bool active = false;
  std::int32_t start = 0;
  std::int32_t length = 0;
};

// Cycle feed (function bit 0x100): moves in the feed resolution with a
// correction per pass.
struct ICM_ARC {
  std::int32_t last = 0;
  std::int32_t calls = 0;
};

// Horizontal shift cycle (function bit 0x2000): the current entry and the
// passes printed with it; cleared at each page start.
struct ICM_SHIFT_CYCLE {
  int index = 0;
  int passes = 0;
};

// Mono/colour block (function bit 0x400). States: 1 looking for mono data,
// 2 mono switch scheduled, 3 looking for colour data, 4 colour switch
// scheduled. The two switch entries are written and read in turn; a retired
// entry has position 0x7FFFFFFF.
struct ICM_SWITCH_ENTRY {
  int mode = 0;  // 1 mono, 0 colour
  std::int32_t position = 0x7FFFFFFF;  // the next pass position at which the switch is made
  std::int32_t raster = 0;             // where the new logic starts
};
struct ICM_MONO_COLOUR {
  int period = 1;
  int counter = 0;
  int state = 1;
  std::int32_t recorded = 0;     // position of the last emitted pass
  std::int32_t head_offset = 0;  // head position between colour and mono printing
  ICM_SWITCH_ENTRY entry[2];
  int write = 0, read = 0;
  int row = 0;  // the image row that prints in mono
};

// States: 1 job open, 2 page open, 3 page failed, 4 page dead.
struct ICM_INSTANCE {
  std::uint8_t mode = 0;  // first byte: not 1, so the entry routes here
  int state = 1;
  std::uint32_t version = 0;
  std::int32_t unit_no = 0;
  std::int32_t paper_source = 0;
  std::int32_t h_size = 0;
  std::int32_t length = 0;
  int ink_num = 0;
  std::int16_t correction = 0;
  std::vector<std::int8_t> shift;
  IRACS_EXPARAM* exparams = nullptr;  // the caller's entries (results written back)
  int exparams_num = 0;
  std::int32_t instruction = 0;  // normalised: 32 DTF output (with 4, move after pass)
  std::int32_t cmd_option[2] = {0, 0};  // value kind 514, as the caller set it
  // DTF output with the command option's second word: every row of a pass
  // goes out, blank or not, over the whole line width.
  bool forced = false;
  ZRF_COMMON zrf{};
  RSC_INSTANCE* rsc = nullptr;
  ICM_RESOURCE* res = nullptr;
  MLE_RESOURCE* mres = nullptr;
  MLE_INSTANCE* mle = nullptr;
  RBM_INSTANCE* rbm = nullptr;
  ZRC_INSTANCE* zrc = nullptr;
  std::int32_t pass_lines = 1;   // rasters a pass waits for below its position
  std::int32_t ring = 0;         // rasters the raster buffer keeps
  std::int32_t line_len = 0;     // bytes of one buffered (pass data) line
  std::vector<std::uint8_t> mask_line, zero_line;
  std::vector<std::uint8_t> coded;       // the row's lines as the size pass coded them, one slot each
  std::vector<std::size_t> coded_size;
  std::vector<std::uint8_t> row_lines;   // masked or padded lines of the row, one slot each
  std::vector<const std::uint8_t*> row_ptr;
  PMM_STATE pmm;
  ZrfList<std::uint32_t> work_base, work_base_inverse;  // the work words before any page's shift
  bool pmm_built = false;
  std::int32_t offarea_top = 0, offarea_bottom = 0;
  std::int32_t ignore_top = 0, ignore_bottom = 0;
  std::int32_t unit_raster = 0;
  std::int32_t switching[2] = {0x7FFFFFFF, 0x7FFFFFFF};  // value kind 7, kept for the caller
  // Page.
  std::vector<std::uint8_t> page_inks;    // codes, page order
  std::vector<std::uint8_t> ink_colour;   // command colour per ink (two with the stacked flag)
  // The page's image rows. Each row prints the inks of its layer slots (the
  // logic engine's input ink of each; -1 empty) in the row's colour; every
  // slot's nozzles follow the previous slot's.
  int rows = 0;
  int slots = 1;
  std::vector<int> slot_ink;              // rows x slots
  std::vector<std::uint8_t> row_colour;   // per row
  std::vector<std::uint8_t> head_colour;  // per head, then row: the colour that head prints the row in
  std::vector<int> split_index;           // split nozzle lines: each row's column among the line inks
  // Nozzle-area ink assignment: the logic engine's inputs are the columns
  // (one row each), and every nozzle reads the layer its area assigns.
  bool area_inks = false;
  // The head whose mask blocks and reading positions the current row's masks
  // use (-1: each nozzle's own printing head).
  int current_head = -1;
  std::vector<std::uint8_t> logic_codes;  // the logic engine's input inks
  std::vector<std::vector<std::uint8_t>> slot_state;  // each slot's nozzle states for the pass
  std::int32_t page_length = 0;
  std::int32_t next_vpos = 0;
  std::int32_t next_raster = 0;  // next expected input raster
  std::int32_t received = 0;     // page rasters in the raster buffer
  std::int32_t buffer_raster = 0;  // rasters needed before the next pass prints
  std::int32_t pass_count = 0;
  // The pass count at the last restart of the logic: the logic's own pass
  // numbers (null passes, weave-cycle boundaries) count from there.
  std::int32_t logic_base = 0;
  bool schedule_done = false;
  bool length_changed = false;  // the page grew (paper source 3) since the last pass check
  ICM_RASTER_SEARCH search;
  ICM_ZERO_MARGIN zero_margin;
  // The automatic-bottom, cycle-feed and shift-cycle records: in the
  // instance, or (older generation, with their flags) in their work blocks.
  ICM_AUTO_BOTTOM auto_bottom_own;
  ICM_AUTO_BOTTOM* auto_bottom = &auto_bottom_own;
  ICM_MONO_COLOUR mono;
  bool split_off = false;  // split nozzle lines switched off for the rest of the page
  std::uint32_t similar_set = 0;  // page inks of the similar-colour masks (bit per ink)
  ICM_ARC arc_own;
  ICM_ARC* arc = &arc_own;
  ICM_SHIFT_CYCLE shift_cycle_own;
  ICM_SHIFT_CYCLE* shift_cycle = &shift_cycle_own;
  bool page_started_engine = false;
  std::uint8_t function_flag[ICM_FN_COUNT] = {};
  // The older generation's work blocks of flags 1 to 6, from the platform
  // table (zeroed): the footer position, the colour and mono switching
  // values, the automatic-bottom range, the shift cycle, the cycle feed and
  // the similar-colour masks. Each function keeps its state in its block.
  ZrfBlock<std::uint8_t> function_block[kIcmFunctionBlocks];
  // The transfer command (function bit 0x4) went out: this page's, or in the
  // older generation the job's.
  bool transfer_sent = false;
};

// Sets the function flags from the model's function word.
void ICM_SetFunctionFlag(ICM_INSTANCE* icm);
inline bool ICM_FunctionOn(const ICM_INSTANCE* icm, ICM_FUNCTION f) { return icm->function_flag[f] != 0; }
// The cycle feed: its flag, its record and a feed resolution to divide by.
inline bool ICM_CycleFeedOn(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  return ICM_FunctionOn(icm, ICM_FN_CYCLE_FEED) && r.has_bit8 && !r.bit8_record.values.empty() && r.v_resolution != 0;
}
// Split nozzle lines print every d-th virtual nozzle from one line: that d,
// or 1 without them.
inline int ICM_SplitStep(const ICM_INSTANCE* icm) {
  const ICM_RESOURCE& r = *icm->res;
  return ICM_FunctionOn(icm, ICM_FN_SPLIT_LINES) && r.has_split && r.split_record.d > 1 ? r.split_record.d : 1;
}
// The work block of function flag f (0 to 5), as a record of type T; null
// without one (the current generation keeps the records in the instance).
template <class T>
T* ICM_FunctionBlock(ICM_INSTANCE* icm, int f) {
  static_assert(std::is_trivially_copyable_v<T>);
  ZrfBlock<std::uint8_t>& b = icm->function_block[f];
  return b.size() >= sizeof(T) ? reinterpret_cast<T*>(b.data()) : nullptr;
}
// Job start, after the flags: the older generation asks for the blocks of
// the flags that are set (16, 28, 12, 8, 8 and 32 bytes; 45 down to 40 when
// one cannot be had).
std::int32_t ICM_AllocFunctionBlocks(ICM_INSTANCE* icm);
// Page start of the blocks (older generation): the shift cycle cleared, the
// footer position and the switching values taken (the automatic-bottom
// range and the cycle feed are taken where those functions start).
std::int32_t ICM_StartFunctionBlocks(ICM_INSTANCE* icm);
// The page's similar-colour inks (page ink of each colour of the model's
// list) and their set, into flag 6's block.
void ICM_KeepSimilarColours(ICM_INSTANCE* icm, const std::int32_t order[4]);

std::int32_t ICM_StartJob(ICM_INSTANCE** out, const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* info,
                          const IRACS_OPTION* option, IRACS_VALUE* value, const ZRF_COMMON* zrf);
void ICM_EndJob(ICM_INSTANCE* icm);
std::int32_t ICM_StartPage(ICM_INSTANCE* icm, std::int32_t leftOffset, const std::int8_t* inks);
std::int32_t ICM_EndPage(ICM_INSTANCE* icm);
std::int32_t ICM_DrawData(ICM_INSTANCE* icm, const IRACS_RASTERDATA* data);
std::int32_t ICM_GetValue(ICM_INSTANCE* icm, std::int32_t kind, void* value);
std::int32_t ICM_SetValue(ICM_INSTANCE* icm, std::int32_t kind, void* value);
// A position rounded to the nearest multiple of the unit raster, or (without
// one) up to an even raster; 0x7FFFFFFF (no position) stays.
// Pass check: prints every pass whose rasters have all arrived.
std::int32_t ICM_Draw_Rasterdata(ICM_INSTANCE* icm);
// Prints the current pass row by row; a pass with only blank rows sends nothing.
std::int32_t ICM_Draw_Rastergraphics_split(ICM_INSTANCE* icm);
void ICM_Updata_Bufferingarea(ICM_INSTANCE* icm);
// The raster searches through the buffer of the job (the default) or through
// the given table.
void ICM_SetRasterSearch(ICM_INSTANCE* icm, const ICM_RASTER_SEARCH* search);
// Page start of the pass check's blocks: the automatic-bottom range from the
// logic engine (its code on failure), the zero-margin and mono/colour blocks.
std::int32_t ICM_StartBlocks(ICM_INSTANCE* icm);
// Steps of the pass check before a pass is printed: the automatic bottom,
// the zero margin, the mono/colour search and the grown page. `skip` is set
// when the pass is not to be printed now (the check ends).
std::int32_t ICM_CheckBlocks(ICM_INSTANCE* icm, bool* skip);
// After a printed pass in normal mode: the mono/colour switch (made at once
// when the logic `ended`); `restarted` tells that the logic was replaced.
std::int32_t ICM_SwitchMonoColour(ICM_INSTANCE* icm, bool ended, bool* restarted);
// Mono/colour states 3 and 4 print only the block's row, with the nozzle
// data of the upper column (the input ink standing in it, else `fallback`).
bool ICM_MonoPrinting(const ICM_INSTANCE* icm);
int ICM_UpperColumnInk(const ICM_INSTANCE* icm, int fallback);
// Cycle feed: the move to `vpos` in the feed resolution, plus the cycle's
// correction, added to the encoder's pending feed.
void ICM_Calc_ARC_vpos(ICM_INSTANCE* icm, std::int32_t vpos);
// The horizontal position of a row: left offset and raster top, or with the
// shift cycle scaled to its resolution and shifted by its current entry.
std::int32_t ICM_Calc_hpos(const ICM_INSTANCE* icm, int group, std::int32_t top);
std::int32_t ICM_RoundToUnit(std::int32_t raster, std::int32_t unit);
// The mask result of a line that an overlap range masks once more: 0 none,
// 1 one mask, 2 one pattern row (and so on) grow by the overlap's mask, a work
// word (flag bits 0x30 without 0x24F) counting less than a pattern row.
// Results above 2 mask with two patterns.
int ICM_GrowMaskResult(int current, std::uint32_t kindFlags);
// Similar-colour masks: the older generation's function bit 0x800 with
// buffered lines. Its passes are scheduled and buffered but not written.
bool SimilarColours(const ICM_INSTANCE* icm);
