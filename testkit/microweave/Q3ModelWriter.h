// The older generation's model data as structured values, written out as the
// resources that hold it: the chained form (major version 1: resource 256 and
// four resources linked by identifiers) or the single-block form (2.0, 3.0 to
// 3.4: all five parts in resource 256). Written from the layout's field lists,
// apart from the library's reader, so that each checks the other.
//
//   zr::testkit::mwq3::Model m = zr::testkit::mwq3::SmallModel();
//   m.unit.paper_source_mask = 0b10110;
//   std::map<std::int32_t, std::vector<std::uint8_t>> res = zr::testkit::mwq3::Write(m);
//
// Counts are taken from the vectors. Per-paper-source lists are written as
// given (one value per set bit of the mask); the lists of major version 3
// (and of 3.3 and 3.4) that a model leaves empty are written as zeros, and
// so are its use-head flags (one per head).
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zr::testkit::mwq3 {

struct MaskEntry {
  std::uint16_t flags = 0;
  std::vector<std::uint16_t> values;  // written when there are some and no flag of 0x420C
};

// The selected unit's block of part 3 (and its neighbours' sizes).
struct Unit3 {
  std::int16_t v0 = 360, v2 = 720, v4 = 2, v6 = 1, v8 = 1;
  std::int32_t v10 = 0;
  std::vector<MaskEntry> entries;
  std::vector<std::uint8_t> unit_bytes;  // major 3: K bytes
  std::uint16_t paper_source_mask = 1;
  std::uint16_t logic_mask = 1;
  std::int16_t last = 0;  // from 1.2
  std::int32_t head_top = 0;             // logic-mask bit 3
  std::int32_t pair[2] = {0, 0};         // logic-mask bit 1 or 2
  std::vector<std::int32_t> logic_min;  // per paper source
  std::vector<std::int8_t> logic_byte;  // from 1.2
  std::vector<std::int32_t> core_top, core_bottom;
  std::vector<std::int32_t> logic_v3;   // major 3
  std::vector<std::int32_t> logic_v33;  // 3.3 and 3.4
  std::vector<std::uint16_t> mode;      // the mode words
  std::vector<std::uint8_t> line_ink;   // T bytes, then (H-1) x T unless mode bit 9
  std::vector<std::uint16_t> line_offset;  // T values
  std::vector<std::uint8_t> bit11_record;  // the eight bytes of mode bit 11 (written as given)
  // Mode bit 13, written when `bit13` is set: a value, n entries, then
  // n x v8 values.
  bool bit13 = false;
  std::uint16_t bit13_value = 0;
  std::vector<std::int16_t> bit13_a, bit13_b;
  // Mode bit 10, written when `bit10` is set: three 32-bit values, a 16-bit
  // one and a byte list.
  bool bit10 = false;
  std::int32_t bit10_v[3] = {0, 0, 0};
  std::int16_t bit10_v4 = 0;
  std::vector<std::uint8_t> bit10_bytes;
  // Mode bit 8, written when `bit8` is set: a value and a list.
  bool bit8 = false;
  std::int16_t bit8_value = 0;
  std::vector<std::int16_t> bit8_values;
  // Mode bit 9, written when `split` is set: a kind byte, b colour bytes per
  // head and line (H x T x b, as given).
  bool split = false;
  std::uint8_t split_kind = 0;
  std::int16_t split_b = 0;
  std::vector<std::uint8_t> split_codes;
  // Mode bit 6, written when `remap` is set: a value, then per entry a head
  // colour code, a page ink code and a column.
  bool remap = false;
  std::int16_t remap_value = 0;
  std::vector<std::uint8_t> remap_colour, remap_ink;
  std::vector<std::uint16_t> remap_column;
  std::vector<std::uint16_t> pol;          // from 1.2
  std::vector<std::int32_t> tail[3];       // major 3
  std::vector<std::uint8_t> use_head;      // major 3
  // Per paper source, one identifier per set bit among bits 0-3 of the logic mask.
  std::vector<std::vector<std::int32_t>> logic_ids;
};

// A pass sequence: n steps, each a 16-bit feed and a nozzle range written as
// one 32-bit value (first in the low half, end in the high half); m group and
// k sub-group numbers; POL indices (n of them, or none).
struct SubRecord {
  std::int16_t kind = 0;
  std::int32_t start = 0, end = 0;
  std::vector<std::int16_t> feed;                                // n values
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;  // n values
  std::vector<std::int16_t> groups, sub_groups, pol;
};

// A positioning table: lengths, remainder use (the first two tables only),
// offsets and phases, one entry each.
struct PosTable {
  std::vector<std::int16_t> length, use_remainder, offset, phase;
};

struct Logic {
  std::uint32_t id = 0;
  std::uint16_t pitch = 1, second = 0;
  std::uint16_t flags = 0;
  std::vector<SubRecord> seqs;
  std::vector<std::int16_t> null_kinds;  // major 3
  std::vector<std::int16_t> spans;       // A values
  PosTable b, c, d;
};

struct Unit5 {
  std::vector<std::int32_t> core_value;  // per paper source
  std::uint8_t b1 = 0, b2 = 0, b3 = 0;
  std::int16_t w1 = 0, w2 = 0, w3 = 0, raster = 360;
  std::uint16_t cmd_flags = 0;
  std::vector<std::uint8_t> cmd;
  std::uint16_t cmd_len_override = 0;  // non-zero: written in place of the length
};

struct Model {
  std::uint16_t major = 1, minor = 5;
  std::uint8_t byte4 = 0;
  std::uint16_t set3 = 0x55, set4 = 0x55, set5 = 0x55;
  std::uint16_t chain_major = 1, chain_minor = 0;  // version of the chained resources
  std::uint32_t id2 = 300, id3 = 301, id4 = 302, id5 = 303;
  std::uint16_t model_value = 1;
  std::vector<std::int16_t> head_values = {180};
  std::vector<std::int16_t> boundaries;  // H-1 values when H >= 2
  std::vector<std::uint32_t> q1;         // option bit 0
  std::vector<std::uint8_t> table_a, table_b;  // part 2, equal lengths
  std::vector<std::uint8_t> units3 = {7};  // unit numbers; each gets `unit`
  Unit3 unit;
  std::vector<Logic> logics;
  std::vector<std::uint8_t> units5 = {7};
  Unit5 unit5;
};

// One unit, one paper source, one logic in slot 0 (identifier 7), version 1.5.
Model SmallModel();
// Resources by identifier: 256 and, for the chained form, ids 2 to 5.
std::map<std::int32_t, std::vector<std::uint8_t>> Write(const Model& m);

}  // namespace zr::testkit::mwq3
