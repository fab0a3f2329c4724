// The model resource (identifier 256) parsed into one block per engine
// module: core (ICM_RESOURCE), logic (MLE_RESOURCE), command (ESC_RESOURCE)
// and buffering (RBM_RESOURCE), plus the sub-module objects.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "microweave/platform/ZrfCommon.h"
#include "microweave/resource/RscCursor.h"
#include "microweave/submod/SubModules.h"

// ---- logic block --------------------------------------------------------------

struct MLE_PROP_AREA {
  std::uint8_t start_type = 0;
  std::uint32_t start_value = 0;
  std::uint8_t end_type = 0;
  std::uint32_t end_value = 0;
};

struct MLE_NOZZLE_RANGE {
  std::uint16_t first = 0;
  std::uint16_t end = 0;
};

struct MLE_PASS_SEQ {
  std::int32_t kind = 0;
  std::int32_t start_raster = 0;
  std::int32_t end_raster = 0;
  std::uint16_t step_num = 0;
  std::uint16_t group_num = 0;
  std::uint16_t sub_group_num = 0;
  std::uint16_t has_pol_index = 0;
  ZrfList<std::int32_t> p_feed;
  ZrfList<MLE_NOZZLE_RANGE> p_nozzle_range;
  ZrfList<std::uint16_t> p_group_no;
  ZrfList<std::uint16_t> p_sub_group_no;
  ZrfList<std::uint16_t> p_pol_index;
  bool has_prop_area = false;
  MLE_PROP_AREA prop_area;
  // Working fields of the schedule builder.
  std::int32_t step_phase = 0;
  std::int32_t group_phase = 0;
  std::int32_t sub_group_phase = 0;
  std::int32_t cycle_length = 0;
};

// A positioning table (B, C or D): lengths and their per-entry values.
struct MLE_POS_TABLE {
  ZrfList<std::int32_t> length;
  ZrfList<std::uint16_t> use_remainder;  // B and C
  ZrfList<std::uint16_t> offset;
  ZrfList<std::uint16_t> phase;
  ZrfList<std::uint16_t> mwsw_index;  // B, with logic_flags bit 9
};

struct MLE_LOGIC {
  std::uint16_t nozzle_pitch = 0;
  std::int32_t start_offset = 0;
  std::uint32_t seq_num = 0;
  std::uint16_t span_num = 0;
  std::uint32_t logic_flags = 0;
  std::uint16_t zero_margin_flags = 0;
  std::uint32_t shift_value = 0;
  std::int32_t null_pass_num = 0;
  ZrfList<std::int16_t> p_null_pass_kind;
  ZrfList<std::int32_t> p_null_pass_no;
  std::int32_t null_ftrans_num = 0;
  std::int32_t null_lower_num = 0;
  std::int16_t pos_b_num = 0;
  std::uint16_t pos_c_num = 0;
  std::int16_t pos_d_num = 0;
  ZrfList<MLE_PASS_SEQ> p_seq;
  std::uint32_t fixed_feed_offset = 0;
  std::uint16_t tail_pass_num = 0;
  ZrfList<std::uint16_t> p_span;
  MLE_POS_TABLE pos_b, pos_c, pos_d;
};

struct MLE_STACK {
  std::uint16_t value = 0;
  std::int16_t num = 0;
  ZrfList<std::uint8_t> column_ink;
  ZrfList<std::uint8_t> input_ink;
  ZrfList<std::uint16_t> column_no;
};

struct MLE_RESOURCE {
  std::uint16_t length_unit = 0;
  std::uint32_t auto_bottom_length = 0;
  std::uint16_t head_num = 0;
  std::uint16_t nozzle_line_num = 0;
  std::int32_t model_pos_a = 0;
  std::int32_t model_pos_b = 0;
  ZrfList<std::uint32_t> p_head_nozzle_num;
  ZrfList<std::uint32_t> p_head_overlap;
  ZrfList<std::uint16_t> p_column_factor;
  std::uint16_t v_resolution = 0;
  std::uint16_t fold_cycle = 0;
  std::uint16_t line_split_num = 0;
  std::uint32_t auto_bottom_flags = 0;
  std::uint16_t column_num = 0;
  std::uint32_t auto_bottom_extent = 0;
  std::uint32_t head_top_base = 0;
  std::int16_t head_top_method = 0;
  std::uint32_t min_length = 0;
  std::uint32_t pre_buffering_pos = 0;
  std::uint32_t unit_option = 0;
  std::uint8_t column_factor_on = 0;
  ZrfList<std::uint8_t> p_column_ink;
  ZrfList<std::uint16_t> p_column_offset;
  std::uint8_t u_bit11_flag = 0;
  std::shared_ptr<MLE_STACK> p_stack;  // the core block shares it
  std::uint8_t nhc_on = 0;
  std::uint8_t nhc_count = 2;
  std::uint32_t mask_switch_pos = 0;
  std::uint32_t zero_margin_method = 0;
  std::uint8_t mask_switch_mode = 0;
  std::uint32_t mask_switch_offset = 0;
  std::array<std::int32_t, 4> logic_index = {-1, -1, -1, -1};
  std::int32_t logic_num = 0;
  ZrfList<MLE_LOGIC> p_logic;
};

// ---- core block ----------------------------------------------------------------

struct ICM_MASK_ENTRY {
  std::uint32_t mask_flags = 0;
  std::uint16_t mask_value_num = 0;
  ZrfList<std::uint16_t> p_mask_value;
  bool has_shift = false;
  std::uint16_t shift_a = 0;
  std::uint8_t shift_b = 0, shift_c = 0;
  bool has_size = false;
  std::uint16_t size[3] = {0, 0, 0};
  bool has_disperse = false;
  std::uint16_t disperse_a = 0, disperse_b = 0;
  bool has_option = false;
  std::uint8_t mask_option = 0;
};

struct ICM_TABLE6_ENTRY {
  std::int8_t a = 0, b = 0;
  ZrfList<std::uint8_t> bytes;
};

struct ICM_TABLE7_ENTRY {
  std::uint8_t entry_flags = 0;
  std::int8_t n = 0;
  std::int16_t len = 0;
  ZrfList<std::uint8_t> data;    // n * len
  ZrfList<std::uint8_t> extra1;  // bit 0
  ZrfList<std::uint8_t> extra2;  // bit 1
  ZrfList<std::uint32_t> words;  // bit 2
};

struct ICM_BIT13_RECORD {
  std::uint16_t value = 0;
  std::int16_t num = 0;
  ZrfList<std::uint16_t> a;
  ZrfList<std::uint16_t> b;  // num * line_split_num
};

struct ICM_BIT10_RECORD {
  std::uint32_t v1 = 0, v2 = 0, v3 = 0;
  std::uint16_t v4 = 0;
  ZrfList<std::uint8_t> bytes;
};

struct ICM_SPLIT_RECORD {
  std::uint8_t flag = 0;
  std::uint16_t d = 0;
  ZrfList<std::uint8_t> codes;  // NH * CC * d, head after head
};

struct ICM_BIT8_RECORD {
  std::uint16_t value = 0;
  ZrfList<std::uint16_t> values;
};

struct ICM_RESOURCE {
  std::uint16_t length_unit = 0;
  ZrfList<std::uint32_t> table1, table2, table3;
  ZrfList<std::int8_t> table4, table5, table8;
  ZrfList<ICM_TABLE6_ENTRY> table6;
  ZrfList<ICM_TABLE7_ENTRY> table7;
  ZrfList<std::uint8_t> table9;
  LNC_RESOURCE loss_nozzle;
  std::int16_t cmd_table_num = 0;
  ZrfList<std::uint8_t> p_cmd_table_a, p_cmd_table_b;
  std::uint16_t h_resolution = 0;
  std::uint16_t v_resolution = 0;
  std::uint16_t bit_len = 0;
  std::uint16_t fold_cycle = 0;
  std::uint16_t line_split_num = 0;
  std::uint16_t mask_entry_num = 0;
  std::uint16_t unit_table_num = 0;
  std::uint16_t column_num = 0;
  std::uint16_t pol_num = 0;
  ZrfList<ICM_MASK_ENTRY> p_mask_entry;
  ZrfList<std::uint8_t> p_unit_table;
  std::uint32_t unit_pair[2] = {0, 0};
  std::uint32_t model_offarea_top = 0;
  std::uint32_t model_offarea_bottom = 0;
  std::uint32_t unit_option = 0;
  ZrfList<std::uint8_t> p_line_ink;
  ZrfList<std::uint8_t> unit_bytes8;
  bool has_bit13 = false, has_bit10 = false, has_split = false, has_bit8 = false;
  ICM_BIT13_RECORD bit13_record;
  ICM_BIT10_RECORD bit10_record;
  ICM_SPLIT_RECORD split_record;
  ICM_BIT8_RECORD bit8_record;
  std::shared_ptr<MLE_STACK> p_stack;
  std::uint8_t stacked_ht_each_nozzle_line = 0;
  std::uint8_t nozzle_area_ink_assign = 0;
  std::int16_t stack_num = 0;
  ZrfList<std::uint16_t> p_pol_table;
  ZrfList<std::uint8_t> p_use_head;
  std::uint16_t use_head_num = 0;
  // The older generation's use-head record, whose address its value kind 8
  // hands out: the head count (int32, host order) followed by one enable
  // flag per head. Filled by that generation's reader only.
  ZrfList<std::uint8_t> use_head_record;
  std::uint32_t cmd_value = 0;
  std::uint16_t cmd_flag2 = 0;
  const MLE_RESOURCE* head_geometry = nullptr;
};

// ---- command and buffering blocks --------------------------------------------------

struct ESC_RESOURCE {
  std::uint8_t bit_len = 0;
  std::uint8_t dot_size = 0;
  std::uint32_t print_method = 0;
  std::int8_t compression = 0;
  std::uint16_t header_base_unit = 0;
  std::uint16_t cmd_h_unit = 0;
  std::uint16_t cmd_v_unit = 0;
  std::uint16_t cmd_flags = 0;
  ZrfList<std::uint8_t> setup_cmd;
  bool has_color_remap = false;
  ZrfList<std::uint8_t> remap_source;
  ZrfList<std::uint8_t> remap_target;
};

struct RBM_RESOURCE {
  std::int16_t h_resolution = 0;
  std::int16_t bit_len = 0;
  std::int16_t line_split_num = 0;
  std::int16_t raster_h_resolution = 0;
};

// The job's unit record.
struct RSC_UNIT_ID {
  std::uint32_t unit_no = 0;
  std::uint32_t paper_source = 0;
};

struct RSC_INSTANCE {
  const ZRF_COMMON* zrf = nullptr;
  const RSC_UNIT_ID* id = nullptr;
  std::unique_ptr<ICM_RESOURCE> icm;
  std::unique_ptr<MLE_RESOURCE> mle;
  std::unique_ptr<ESC_RESOURCE> esc;
  std::unique_ptr<RBM_RESOURCE> rbm;
  std::unique_ptr<LHT> lht;
  std::unique_ptr<SSS> sss;
  std::unique_ptr<YDS> yds;
  std::unique_ptr<NLM> nlm;
  std::unique_ptr<RLS> rls;
  std::uint32_t unit_option = 0;
};

// Creates the module, fetches resource 256 through the platform table, checks
// the header and parses the body. On failure *out is null and the code is
// returned (20801 no resource, 20805 a negative version, 20803 compressed,
// 20806 a resource that ends inside a field, 20807 a zero divisor, the
// selection codes 20101-20104, 20808, and the sub-modules' codes).
std::int32_t RSC_Constructor(RSC_INSTANCE** out, const RSC_UNIT_ID* id, const ZRF_COMMON* zrf);
// Parses a body of `size` bytes from byte 16 of the resource.
std::int32_t RSC_GetResourceData(RSC_INSTANCE* rsc, const std::uint8_t* resource, std::size_t size, int major,
                                 int minor);
void RSC_Destructor(RSC_INSTANCE* rsc);

std::int32_t RSC_GetICMResourceData(RSC_INSTANCE* rsc, ICM_RESOURCE** out);
std::int32_t RSC_GetMLEResourceData(RSC_INSTANCE* rsc, MLE_RESOURCE** out);
std::int32_t RSC_GetESCResourceData(RSC_INSTANCE* rsc, ESC_RESOURCE** out);
std::int32_t RSC_GetRBMResourceData(RSC_INSTANCE* rsc, RBM_RESOURCE** out);
std::int32_t RSC_TransferLht(std::unique_ptr<LHT>* out, RSC_INSTANCE* rsc);
std::int32_t RSC_TransferSss(std::unique_ptr<SSS>* out, RSC_INSTANCE* rsc);
std::int32_t RSC_TransferYds(std::unique_ptr<YDS>* out, RSC_INSTANCE* rsc);
std::int32_t RSC_TransferNlm(std::unique_ptr<NLM>* out, RSC_INSTANCE* rsc);
std::int32_t RSC_TransferRls(std::unique_ptr<RLS>* out, RSC_INSTANCE* rsc);

// Variant-format list (from version 1.9): a width byte 1-4, then the values
// little-endian, sign-extended from their top bit. No width byte for 0 values.
std::int32_t RSC_GetVariantFormatValue(RscCursor& c, std::int32_t* values, std::uint32_t count);
