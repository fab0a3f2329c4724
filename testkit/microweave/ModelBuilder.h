// The microweave model resource (identifier 256) as structured data, written
// for any version 1.1 to 1.10 from the resource's field list, plain or in its
// compressed form. Kept apart from the library's parser so that the two can
// check each other.
//
//   zr::testkit::mw::Model m = zr::testkit::mw::SmallModel();
//   m.units[0].unit_option[0] |= 1u << 11;  // switch a section on
//   m.units[0].bytes8 = {1, 2, 3, 4, 5, 6, 7, 8};
//   std::vector<std::uint8_t> plain = zr::testkit::mw::Build(m);
//
// Counts are taken from the vectors; per-paper-source vectors are padded with
// zeros to the number of paper sources of the mask.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace zr::testkit::mw {

struct MaskEntry {
  std::uint32_t flags = 0;
  std::uint16_t value_num = 0;  // written as is; values only without bits 0x420C
  std::vector<std::uint16_t> values;
  std::uint16_t shift_a = 0;
  std::uint8_t shift_b = 0, shift_c = 0;
  std::array<std::uint16_t, 3> size = {0, 0, 0};
  std::uint16_t disperse_a = 0, disperse_b = 0;
  std::uint8_t option = 0;
};

struct PassSeq {
  std::uint16_t stored_kind = 0;  // as stored (older files count heads in 20s)
  std::int32_t start_raster = 0, end_raster = 0;
  std::vector<std::int32_t> feed;  // step count
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  std::vector<std::uint16_t> groups, sub_groups;
  std::uint16_t has_pol_index = 0;
  std::vector<std::uint16_t> pol_index;
  std::uint8_t prop_start_type = 0;
  std::uint32_t prop_start_value = 0;
  std::uint8_t prop_end_type = 0;
  std::uint32_t prop_end_value = 0;
};

struct PosTable {
  std::vector<std::int32_t> length;
  std::vector<std::uint16_t> use_remainder, offset, phase, mwsw;
};

struct Logic {
  std::uint32_t key_first = 0, key_second = 0;
  std::uint16_t nozzle_pitch = 1;
  std::int32_t start_offset = 0;
  std::uint32_t flags = 0;
  std::uint16_t zero_margin_flags = 0;
  std::uint32_t shift_value = 0;
  std::vector<std::int16_t> null_kind;
  std::vector<std::int32_t> null_no;
  std::vector<PassSeq> seqs;
  std::uint32_t fixed_feed_offset = 0;
  std::uint16_t tail_pass_num = 0;
  std::vector<std::uint16_t> spans;
  PosTable b, c, d;
  std::uint8_t memory_flag = 1;
  std::array<std::uint16_t, 3> memory = {0, 0, 0};
  // Width byte of variant lists (0: the smallest that holds every value).
  int variant_width = 0;
  std::vector<std::uint8_t> padding;  // bytes behind the record
};

struct PmcEntry {
  std::uint16_t w1 = 0, h1 = 0;
  std::vector<std::vector<std::uint16_t>> tables1;
  std::uint16_t w2 = 0, h2 = 0;
  std::vector<std::vector<std::uint16_t>> tables2;
};

struct Unit {
  std::uint32_t id = 0;
  std::uint16_t h_resolution = 720, v_resolution = 720, bit_len = 1, fold_cycle = 0, line_split_num = 1;
  std::uint32_t auto_bottom_flags = 0;
  std::uint16_t paper_source_mask = 1, mode_mask = 1, pol_num = 0;
  std::vector<MaskEntry> masks;
  std::vector<std::uint8_t> unit_table;
  std::uint32_t auto_bottom_extent = 0;
  std::uint32_t unit_pair[2] = {0, 0};
  // per paper source
  std::vector<std::uint32_t> head_top_base;
  std::vector<std::int8_t> head_top_method;
  std::vector<std::uint32_t> offarea_top, offarea_bottom, min_length, pre_buffering, unit_option;
  std::vector<std::uint8_t> column_ink;     // CC
  std::vector<std::uint8_t> more_line_ink;  // CC*NH - CC, without split lines
  std::vector<std::uint16_t> column_offset;
  std::vector<std::uint8_t> bytes8;
  std::uint16_t bit13_value = 0;
  std::vector<std::uint16_t> bit13_a, bit13_b;
  std::uint32_t bit10_words[3] = {0, 0, 0};
  std::uint16_t bit10_half = 0;
  std::vector<std::uint8_t> bit10_bytes;
  std::uint8_t split_flag = 0;
  std::uint16_t split_d = 0;
  std::vector<std::uint8_t> split_codes;
  std::uint16_t bit8_value = 0;
  std::vector<std::uint16_t> bit8_values;
  std::uint16_t stack_value = 0;
  std::vector<std::uint8_t> stack_column_ink, stack_input_ink;
  std::vector<std::uint16_t> stack_column_no;
  std::uint16_t lht_stack_num = 0;
  std::vector<std::uint16_t> lht_start, lht_ht_index;
  std::uint8_t lht_each_line = 0, lht_area_assign = 0;
  std::vector<std::uint8_t> lht_ink;
  std::uint16_t sss_value = 0;
  std::vector<std::uint16_t> sss_values;
  std::vector<std::vector<std::uint16_t>> rls_areas;
  std::uint8_t pattern_unit_byte = 0;
  std::vector<std::uint8_t> pattern_unit_bytes;
  std::uint8_t colour_flag = 1;
  std::vector<std::uint8_t> colour_a, colour_b;
  std::uint8_t nhc_count = 2;
  std::vector<std::uint16_t> pol_table;
  // per paper source
  std::vector<std::uint32_t> mask_switch_pos, zero_margin_method;
  std::vector<std::uint8_t> mask_switch_mode;
  std::vector<std::uint32_t> mask_switch_offset;
  std::vector<std::uint8_t> use_head;  // NH
  // per paper source, per mode bit set
  std::vector<std::array<std::pair<std::uint32_t, std::uint32_t>, 4>> pairs;
  std::vector<std::uint8_t> padding;  // bytes behind the record
};

struct CmdUnit {
  std::uint32_t id = 0;
  std::vector<std::uint32_t> cmd_value;  // per paper source of the selected unit's mask
  std::uint8_t dot_size = 0;
  std::uint32_t print_method = 0;
  std::int8_t compression = 0;
  std::uint16_t header_base_unit = 0, cmd_h_unit = 720, cmd_v_unit = 720, raster_h_resolution = 720,
                cmd_flags = 0;
  std::vector<std::uint8_t> setup_cmd;
  std::vector<std::uint8_t> remap_source, remap_target;
};

struct Model {
  int major = 1, minor = 10;
  std::uint16_t length_unit = 1440;
  std::uint32_t auto_bottom_length = 0;
  std::int32_t model_pos_a = 0, model_pos_b = 0;
  std::uint16_t submodule_flags = 0;
  std::uint16_t model_flags = 0;
  std::vector<std::uint16_t> head_nozzle_num;  // NH
  std::vector<std::uint16_t> head_overlap;     // NH - 1
  std::vector<std::uint16_t> column_factor;    // NL
  std::uint16_t resolution_between_nozzles = 0;
  std::vector<std::uint16_t> head_column, head_kind;  // NL each
  std::vector<std::uint32_t> table1, table2, table3;
  std::vector<std::int8_t> table4, table5, table8;
  struct Table6 {
    std::int8_t a = 0, b = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Table6> table6;
  struct Table7 {
    std::uint8_t flags = 0;
    std::int8_t n = 0;
    std::int16_t len = 0;
    std::vector<std::uint8_t> data, extra1, extra2;
    std::vector<std::uint32_t> words;
  };
  std::vector<Table7> table7;
  std::vector<std::uint8_t> table9;
  std::uint8_t pattern_flag = 1;  // from 1.4
  std::vector<PmcEntry> pattern_entries;
  std::uint8_t pattern_a = 0;
  std::uint16_t pattern_b = 0;
  std::uint8_t pattern_c = 1;
  std::vector<std::uint8_t> pattern_table;
  std::vector<std::uint8_t> cmd_table_a, cmd_table_b;
  std::vector<Unit> units;
  std::vector<Logic> logics;
  std::vector<CmdUnit> cmd_units;
};

// The plain resource: 16-byte header (bytes 5-8 hold the scrambled size of
// the data behind byte 9, bytes 9-11 AB B0 A0) and the body.
std::vector<std::uint8_t> Build(const Model& m);
// The compressed form of Build(m).
std::vector<std::uint8_t> BuildCompressed(const Model& m);

// A small valid model: one head of 180 nozzles, one nozzle line and column
// (ink code 1), one unit (id 7, paper source 0), one logic (key {1, 0}, one
// pass sequence), one raster command record.
Model SmallModel(int major = 1, int minor = 6);

// The simple-transform resource (identifier 768): version bytes, 3 bytes,
// lines per command (u32), run-length flag, pair count (i16), the input codes,
// then the output codes.
std::vector<std::uint8_t> BuildSimpleTransform(std::uint32_t lineNum, std::uint8_t rle,
                                               const std::vector<std::pair<std::uint8_t, std::uint8_t>>& codes,
                                               std::uint8_t major = 1, std::uint8_t minor = 0);

}  // namespace zr::testkit::mw
