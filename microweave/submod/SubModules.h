// Model data of the nozzle sub-modules: layered halftone (LHT), nozzle-line
// map (NLM), Y-direction shift (YDS), discharge-timing areas (RLS), SSS list
// and the loss-nozzle compensation (LNC with its four parts). The resource
// module creates and loads them; the engine modules take them over. A
// sub-module that is off answers every query with 0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "microweave/resource/RscCursor.h"

// ---- nozzle-line ink codes, shared by NLM, YDS and RLS ---------------------

// Ink code of every nozzle line from the unit record's table, lines in reverse
// order of the codes. `codeBase` is the module's x0100 code base.
struct LineInkCodes {
  ZrfList<std::uint8_t> line_ink;
  // Plain table: line k gets codes[total - 1 - k].
  std::int32_t Set(bool on, int lines, int total, const std::uint8_t* codes, std::int32_t codeBase);
  // Split lines: line c*d + j gets codes[(cc - 1 - c)*d + j].
  std::int32_t SetForSplit(bool on, int lines, int cc, int d, const std::uint8_t* codes, std::int32_t codeBase);
  // The first nozzle line with that ink code, else line 0.
  int LineOf(std::uint8_t ink) const;
};

// ---- layered halftone ---------------------------------------------------------

struct LHT {
  const ZRF_COMMON* zrf = nullptr;  // where its lists come from
  bool lht_on = false;
  std::int16_t va_num = 0;
  std::int16_t stack_num = 0;
  ZrfList<std::uint16_t> layer_start;     // va_num x S
  ZrfList<std::uint16_t> layer_ht_index;  // va_num x S
  ZrfList<std::uint8_t> layer_ink;        // va_num x S, with nozzle-area ink assignment
  std::uint8_t nozzle_area_ink_assign = 0;
  std::uint8_t stacked_ht_each_nozzle_line = 0;
  std::int32_t va_nozzle_num = 0;
  ZrfList<ZrfList<std::uint16_t>> layer_of_nozzle;
  ZrfList<ZrfList<std::uint16_t>> ht_index_of_nozzle;
  ZrfList<std::uint8_t> column_ink;  // reverse order
  ZrfList<std::int32_t> use_slot;    // per use ink
  ZrfList<std::uint8_t> distinct_column_ink;
  ZrfList<std::uint8_t*> layer_ptr_table;
  std::uint16_t last_pol = 65535;
  const void* pol_state = nullptr;
};

std::unique_ptr<LHT> LHT_Allocate();
void LHT_SetOnOff(LHT* lht, bool on);
bool LHT_GetEnable(const LHT* lht);
void LHT_SetVirtualNozzleArrayNum(LHT* lht, int n);
int LHT_GetStackNum(const LHT* lht);
int LHT_GetStackedHTEachNozzleLineFlag(const LHT* lht);
int LHT_IsNozzleAreaInkAssign(const LHT* lht);
std::int32_t LHT_LoadFromResource(RscCursor& c, const RscVersion& v, LHT* lht);
std::int32_t LHT_CreateLayerArrayOfVirtualNozzleArray(int n, LHT* lht);
const std::uint16_t* LHT_GetLayerArrayOfVirtualNozzleArray(int va, const LHT* lht);
const std::uint16_t* LHT_GetHalftoneIndexArrayOfVirtualNozzleArray(int va, const LHT* lht);
void LHT_SetColumnInk(LHT* lht, int n, const std::uint8_t* codes);
std::int32_t LHT_SetUseInk(LHT* lht, int n, const std::uint8_t* inks);
int LHT_GetColumnNum(const LHT* lht);
int LHT_GetColumnRastel(const LHT* lht, int k);
std::uint8_t** LHT_ConvertRasterData(LHT* lht, std::int32_t stride, std::uint8_t* base);
std::int32_t LHT_SetInternalValue(LHT* lht, int kind, const void* value);

// ---- nozzle-line map ------------------------------------------------------------

struct NLM {
  const ZRF_COMMON* zrf = nullptr;  // where its lists come from
  bool nlm_on = false;
  bool head_kind_valid = false;
  int nlm_head_num = 0;
  int nlm_line_num = 0;
  ZrfList<std::uint16_t> head_kind;
  LineInkCodes ink;
  bool has_kind2 = false;
  ZrfList<std::uint16_t> chips[2];  // kinds 1 and 2
  std::int16_t kind_shift[2] = {0, 0};
  ZrfList<std::int16_t> line_shift;
  int base_line = 0;
  bool chip_set = false;
};

std::unique_ptr<NLM> NLM_Allocate();
void NLM_SetOnOff(NLM* nlm, bool on);
std::int32_t NLM_PrepareBeforeLoadingResource(int heads, int lines, bool kindsPresent, NLM* nlm);
std::int32_t NLM_LoadHeadKindOfNozzleLine(RscCursor& c, NLM* nlm);
const std::uint16_t* NLM_GetHeadKindOfNozzleLinePointer(int* count, bool* present, const NLM* nlm);
std::int32_t NLM_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, NLM* nlm);
std::int32_t NLM_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, NLM* nlm);
std::int32_t NLM_SetChipUsed(int kind, int count, const std::uint16_t* chips, NLM* nlm);
bool NLM_IsValid(const NLM* nlm);
int NLM_GetHeadVerticalShiftAmount(std::uint8_t ink, const NLM* nlm);
int NLM_GetBaseHeadVerticalShiftAmount(const NLM* nlm);
int NLM_GetHeadTopShiftAmount(std::uint8_t ink, const NLM* nlm);

// ---- Y-direction shift -------------------------------------------------------

struct YDS {
  const ZRF_COMMON* zrf = nullptr;  // where its lists come from
  bool yds_on = false;
  bool yds_valid = false;
  int yds_line_num = 0;
  bool has_resolution = false;
  bool has_head_column = false;
  std::uint16_t resolution_between_nozzles = 0;
  std::uint32_t shift_unit = 0;
  ZrfList<std::uint16_t> head_column;
  LineInkCodes ink;
  int corr_column_num = 0;
  int corr_entry_num = 0;
  ZrfList<std::int16_t> corr_num;  // column-major: [column * entries + entry]
  ZrfList<std::int16_t> corr_den;
  ZrfList<std::int16_t> line_shift_table;  // [line * entries + entry]
  bool corr_set = false;
  ZrfList<std::uint8_t> pos_ink;
  ZrfList<std::int16_t> pos_offset;
  bool has_pos_record = false;
  std::uint32_t pos_max_correction = 0;
};

std::unique_ptr<YDS> YDS_Allocate();
void YDS_SetOnOff(YDS* yds, bool on);
std::int32_t YDS_PrepareBeforeLoadingResource(int lines, bool hasResolution, bool hasColumn, YDS* yds);
std::int32_t YDS_LoadResolutionBetweenNozzles(RscCursor& c, YDS* yds);
std::int32_t YDS_LoadHeadColumnOfNozzleLine(RscCursor& c, YDS* yds);
std::int32_t YDS_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, YDS* yds);
std::int32_t YDS_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, YDS* yds);
// Tables are [column * entries + entry]. A zero denominator, or a nozzle
// line whose correction column lies outside the table, is refused (180801)
// and leaves the module as it was.
std::int32_t YDS_SetCorrectionArray(int columns, int entries, const std::int16_t* num, const std::int16_t* den, YDS* yds);
bool YDS_IsValid(const YDS* yds);
int YDS_GetShiftAmount(std::uint8_t ink, int entry, const YDS* yds);
std::int32_t YDS_SetCorrectionArrayOfColorPosOffset(int count, const std::uint8_t* inks, const std::int16_t* offsets,
                                                    YDS* yds);
int YDS_GetShiftAmountOfColorPosOffset(std::uint8_t ink, const YDS* yds);
void YDS_SetColorOffsetMaxCorrection(std::uint32_t value, YDS* yds);
std::uint32_t YDS_GetColorOffsetMaxCorrection(const YDS* yds);

// ---- discharge-timing areas ----------------------------------------------------

struct RLS {
  const ZRF_COMMON* zrf = nullptr;  // where its lists come from
  bool rls_on = false;
  bool head_kind_valid = false;
  int rls_line_num = 0;
  ZrfList<std::uint16_t> head_kind;
  LineInkCodes ink;
  ZrfList<ZrfList<std::uint16_t>> areas;
  std::int16_t discharge_timing = 0;
  bool timing_set = false;
  ZrfList<int> kind2_lines;
};

std::unique_ptr<RLS> RLS_Allocate();
void RLS_SetOnOff(RLS* rls, bool on);
std::int32_t RLS_PrepareBeforeLoadingModelResource(int lines, bool kindsPresent, RLS* rls);
std::int32_t RLS_CopyHeadKindOfNozzleLine(const std::uint16_t* kinds, RLS* rls);
std::int32_t RLS_SetRastelColorCodeInOrderOfNozzleLine(int total, const std::uint8_t* codes, RLS* rls);
std::int32_t RLS_SetRastelColorCodeInOrderOfNozzleLineForSplit(int cc, int d, const std::uint8_t* codes, RLS* rls);
std::int32_t RLS_LoadNozzleAreaOfEachDischargeTiming(RscCursor& c, RLS* rls);
std::int32_t RLS_SetDischargeTiming(int timing, RLS* rls);
bool RLS_IsValid(const RLS* rls);
int RLS_JudgedDisableNozzleArea(std::uint8_t ink, int nozzle, const RLS* rls);

// ---- SSS list ------------------------------------------------------------------

struct SSS {
  const ZRF_COMMON* zrf = nullptr;  // where its lists come from
  bool sss_on = false;
  std::uint16_t sss_value = 0;
  ZrfList<std::uint16_t> values;
};

std::unique_ptr<SSS> SSS_Allocate();
void SSS_SetOnOff(SSS* sss, bool on);
std::int32_t SSS_LoadFromResource(RscCursor& c, SSS* sss);

// ---- loss-nozzle compensation --------------------------------------------------

struct PMC_ENTRY {
  std::uint16_t w1 = 0, h1 = 0;
  std::int8_t k1 = 0;
  ZrfList<std::uint16_t> tables1;  // k1 tables of w1*h1
  bool has_second = false;
  std::uint16_t w2 = 0, h2 = 0;
  std::int8_t k2 = 0;
  ZrfList<std::uint16_t> tables2;
};

// Loss-nozzle data kept in the core block.
struct LNC_RESOURCE {
  // pattern model record
  bool has_pattern_model = false;
  bool has_pattern_table = false;
  ZrfList<PMC_ENTRY> pmc_entries;
  std::uint8_t table_a = 0;
  std::uint16_t table_b = 0;
  std::uint8_t table_c = 0;
  ZrfList<std::uint8_t> pmc_table;
  // pattern unit data
  bool has_pattern_unit = false;
  std::uint8_t unit_byte = 0;
  ZrfList<std::uint8_t> unit_bytes;
  // colour unit record (made even when no data follow)
  bool has_colour_unit = false;
  ZrfList<std::uint8_t> colour_a;
  ZrfList<std::uint8_t> colour_b;
  // memory reduction: the largest of each value over all logic records
  bool has_memory_reduction = false;
  std::uint16_t memory_reduction[3] = {0, 0, 0};
};

struct CCMN {
  std::int16_t loss_nozzle_max = 0;
};
struct CMS {
  std::uint32_t condition = 0;
};
struct PMC {
  std::uint32_t condition = 0;
};
struct NHC {
  std::uint32_t condition = 0;
};
struct LNC {
  std::uint32_t lnc_condition = 0;
  bool loss_max_set = false;
  CCMN ccmn;
  CMS cms;
  PMC pmc;
  NHC nhc;
};

std::unique_ptr<LNC> LNC_Allocate();
int LNC_IsUsable(int kind, const LNC* lnc);
std::int32_t LNC_SetLossNozzleMax(int n, LNC* lnc);
std::int32_t CCMN_SetLossNozzleMax(int n, CCMN* ccmn);
std::int32_t LNC_LoadModelResource(int kind, LNC_RESOURCE* block, RscCursor& c, bool v14);
std::int32_t LNC_LoadUnitResource(int kind, LNC_RESOURCE* block, RscCursor& c, bool v14);
std::int32_t LNC_LoadMWUnitResource(LNC_RESOURCE* block, RscCursor& c);
