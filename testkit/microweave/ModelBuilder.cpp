/*
 * Serialises a Model into the little-endian bytes of a model resource, in the layout its major and
 * minor version call for. Build writes a header, then the model, unit, MW-unit and raster command
 * sections in that order, and fills in the size last. Records of the last three sections are built
 * first, because their ids or keys and their sizes stand ahead of the bodies. Flag words decide
 * which optional parts are written, and the bytes carry no field tags, so one missing or extra
 * field shifts all that follows. SmallModel supplies a minimal filled-in Model to start from.
 */
#include "testkit/microweave/ModelBuilder.h"

#include <bit>

#include "testkit/microweave/LeBytes.h"
#include "testkit/microweave/ModelFileWriter.h"

namespace zr::testkit::mw {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Out = LeBytes;

struct Ver {
  int major, minor;
  // A higher major passes whatever its minor: 2.0 is at least 1.9, while 1.10 is too because
  // minors compare as numbers.
  bool ge(int a, int b) const { return (major == a && minor >= b) || major > a; }
};

// Reads a missing element as zero, so a test may leave per-source vectors short and the record
// still gets its full number of slots.
template <class T>
T At(const std::vector<T>& v, std::size_t i) {
  return i < v.size() ? v[i] : T{};
}

// Picks one width for the whole list, set by its widest value. The bounds accept both signed and
// unsigned ranges: 200 fits 1 byte, -200 and 40000 need 2, and 70000 needs 4, which then applies
// to the small values beside it too.
int WidthFor(const std::vector<std::int32_t>& v) {
  int w = 1;
  for (std::int32_t x : v) {
    if (x < -32768 || x > 65535)
      w = 4;
    else if ((x < -128 || x > 255) && w < 2)
      w = 2;
  }
  return w;
}

// Lengths and feeds: i16 before 1.9, a variant list from 1.9.
void Lengths(Out& o, const Ver& v, const std::vector<std::int32_t>& vals, int forced) {
  if (!v.ge(1, 9)) {
    // Only the low 16 bits are kept, so values for these versions must fit them.
    for (auto x : vals) o.u16(static_cast<std::uint16_t>(x));
    return;
  }
  // An empty list writes nothing, not even the width byte; the count stored earlier in the record
  // already says there are no values.
  if (vals.empty()) return;
  const int w = forced != 0 ? forced : WidthFor(vals);
  o.u8(static_cast<unsigned>(w));
  // One value of 300 gives 02 2C 01: the width, then the low byte first. The k < 4 test keeps the
  // shift below 32 bits.
  for (auto x : vals)
    for (int k = 0; k < w && k < 4; ++k) o.u8(static_cast<std::uint32_t>(x) >> (8 * k));
}

void Ids(Out& o, const Ver& v, std::uint32_t id) {
  if (v.ge(1, 2))
    o.u32(id);
  else
    o.u8(id);
}

// Writes one unit as a fixed head, the mask entries, per-source arrays, optional sections and a
// tail. The order is the format: counts in the head describe arrays written much later, such as
// column_ink. Several arrays share another array's count or have none, so the Model must keep
// their lengths in step; nothing here checks that.
Bytes UnitRecord(const Model& m, const Unit& u, const Ver& v) {
  Out o;
  // Per-source arrays hold one slot for each set bit among the low five, not one per possible
  // source: a mask of 0x05 gives two slots, and element 1 of a vector belongs to bit 2.
  const std::size_t p = static_cast<std::size_t>(std::popcount(static_cast<unsigned>(u.paper_source_mask & 0x1F)));
  o.u16(u.h_resolution);
  o.u16(u.v_resolution);
  o.u16(u.bit_len);
  o.u16(u.fold_cycle);
  o.u16(u.line_split_num);
  o.u32(u.auto_bottom_flags);
  o.u16(static_cast<unsigned>(u.masks.size()));
  o.u16(static_cast<unsigned>(u.unit_table.size()));
  o.u16(static_cast<unsigned>(u.column_ink.size()));
  o.u16(u.paper_source_mask);
  o.u16(u.mode_mask);
  o.u16(u.pol_num);
  for (const MaskEntry& e : u.masks) {
    if (v.ge(1, 10))
      o.u32(e.flags);
    else
      o.u16(e.flags);
    // The count is the entry's own field, not values.size(), so the two must be set to match
    // whenever the values are written.
    o.u16(e.value_num);
    // Any of the flag bits in 0x420C leaves the value list out, though value_num is still stored.
    if ((e.flags & 0x420C) == 0 && e.value_num > 0) o.u16s(e.values);
    if (e.flags & 0x40) {
      o.u16(e.shift_a);
      o.u8(e.shift_b);
      o.u8(e.shift_c);
    }
    if (e.flags & 0x4000)
      for (auto s : e.size) o.u16(s);
    if (e.flags & 0x200) {
      o.u16(e.disperse_a);
      if (v.ge(1, 7))
        o.u16(e.disperse_b);
      else
        o.u8(e.disperse_b);
    }
    if (e.flags & 0x1000) o.u8(e.option);
  }
  o.raw(u.unit_table);
  // These extents depend on mode_mask: bit 3 brings the single value, and bit 1 or bit 2 brings
  // the pair once, even when both are set.
  if (u.mode_mask & 0x8) o.u32(u.auto_bottom_extent);
  if (u.mode_mask & 0x6) {
    o.u32(u.unit_pair[0]);
    o.u32(u.unit_pair[1]);
  }
  // Each array is written whole for all sources before the next begins. Entries beyond the p slots
  // are dropped and absent ones read as zero.
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.head_top_base, i));
  for (std::size_t i = 0; i < p; ++i) o.u8(static_cast<std::uint8_t>(At(u.head_top_method, i)));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.offarea_top, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.offarea_bottom, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.min_length, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.pre_buffering, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.unit_option, i));
  // The section switches come from the first paper source's option word.
  const std::uint32_t uo = At(u.unit_option, 0);
  o.raw(u.column_ink);
  // Bit 9 swaps one layout for another: when clear, more_line_ink follows here; when set, it is
  // left out and the split fields come further down.
  if (!(uo & (1u << 9))) o.raw(u.more_line_ink);
  o.u16s(u.column_offset);
  if (uo & (1u << 11)) o.raw(u.bytes8);
  if (uo & (1u << 13)) {
    o.u16(u.bit13_value);
    // One count serves both lists, so bit13_a and bit13_b must have equal length.
    o.u16(static_cast<unsigned>(u.bit13_a.size()));
    o.u16s(u.bit13_a);
    o.u16s(u.bit13_b);
  }
  // The optional sections do not follow bit order (13, 10, 9, 8, 6, then 16 upwards, with 5 last),
  // so a new one cannot simply be placed by its bit number.
  if (uo & (1u << 10)) {
    for (auto w : u.bit10_words) o.u32(w);
    o.u16(u.bit10_half);
    o.u16(static_cast<unsigned>(u.bit10_bytes.size()));
    o.raw(u.bit10_bytes);
  }
  if (uo & (1u << 9)) {
    o.u8(u.split_flag);
    o.u16(u.split_d);
    o.raw(u.split_codes);
  }
  if (uo & (1u << 8)) {
    o.u16(u.bit8_value);
    o.u16(static_cast<unsigned>(u.bit8_values.size()));
    o.u16s(u.bit8_values);
  }
  if (uo & (1u << 6)) {
    o.u16(u.stack_value);
    // Only stack_column_ink has its length stored; the two lists after it are written as they are,
    // without a count.
    o.u16(static_cast<unsigned>(u.stack_column_ink.size()));
    o.raw(u.stack_column_ink);
    o.raw(u.stack_input_ink);
    o.u16s(u.stack_column_no);
  }
  if (uo & (1u << 16)) {
    o.u16(u.lht_stack_num);
    o.u16s(u.lht_start);
    o.u16s(u.lht_ht_index);
    // This section grew with the version: lht_each_line comes from 1.3, and the area byte with its
    // optional ink list from 1.5.
    if (v.ge(1, 3)) o.u8(u.lht_each_line);
    if (v.ge(1, 5)) {
      o.u8(u.lht_area_assign);
      if (u.lht_area_assign) o.raw(u.lht_ink);
    }
  }
  if (uo & (1u << 17)) {
    o.u16(u.sss_value);
    o.u16(static_cast<unsigned>(u.sss_values.size()));
    o.u16s(u.sss_values);
  }
  if (uo & (1u << 18)) {
    o.u16(static_cast<unsigned>(u.rls_areas.size()));
    for (const auto& a : u.rls_areas) {
      o.u16(static_cast<unsigned>(a.size()));
      o.u16s(a);
    }
  }
  if (uo & (1u << 19)) {
    o.u8(u.pattern_unit_byte);
    // Before 1.4 an extra zero byte stands between the unit byte and the count.
    if (!v.ge(1, 4)) o.u8(0);
    o.u16(static_cast<unsigned>(u.pattern_unit_bytes.size()));
    o.raw(u.pattern_unit_bytes);
  }
  if (uo & (1u << 21)) {
    o.u8(u.colour_flag);
    o.u8(0);
    o.u8(0);
    o.u8(0);
    // The four bytes above are written whenever bit 21 is set, but the lists only when bit 0 of
    // colour_flag is too. The count is that of colour_a, and colour_b must match it.
    if (u.colour_flag & 1) {
      o.u8(static_cast<unsigned>(u.colour_a.size()));
      o.raw(u.colour_a);
      o.raw(u.colour_b);
    }
  }
  if (uo & (1u << 5)) o.u8(u.nhc_count);
  o.u16s(u.pol_table);
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.mask_switch_pos, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.zero_margin_method, i));
  if (v.ge(1, 10))
    for (std::size_t i = 0; i < p; ++i) o.u8(At(u.mask_switch_mode, i));
  for (std::size_t i = 0; i < p; ++i) o.u32(At(u.mask_switch_offset, i));
  o.raw(u.use_head);
  for (std::size_t i = 0; i < p; ++i) {
    const auto pr = At(u.pairs, i);
    // Writes pairs only for modes set in mode_mask, source by source. Two sources with a mask of
    // 0x5 give modes 0 and 2 of the first source, then of the second: four pairs, or 32 bytes from
    // version 1.2, where the second half of each pair is stored as well.
    for (int mode = 0; mode < 4; ++mode) {
      if (!(u.mode_mask & (1u << mode))) continue;
      o.u32(pr[static_cast<std::size_t>(mode)].first);
      if (v.ge(1, 2)) o.u32(pr[static_cast<std::size_t>(mode)].second);
    }
  }
  (void)m;
  // Raw bytes at the end of the record; they count towards its stored size, which lets a test make
  // a record longer than its fields.
  o.raw(u.padding);
  return o.b;
}

// Writes one MW-unit record: the head with its counts, the pass sequences, then the span list and
// the b, c and d tables. Their lengths are all announced before the first sequence, so a table's
// size is fixed well ahead of its data.
Bytes LogicRecord(const Logic& g, const Ver& v) {
  Out o;
  o.u16(g.nozzle_pitch);
  if (v.ge(1, 6))
    o.u32(static_cast<std::uint32_t>(g.start_offset));
  else
    o.u16(static_cast<std::uint16_t>(g.start_offset));
  o.u32(static_cast<std::uint32_t>(g.seqs.size()));
  o.u16(static_cast<unsigned>(g.spans.size()));
  if (v.ge(1, 7))
    o.u32(g.flags);
  else
    o.u16(g.flags);
  o.u16(g.zero_margin_flags);
  if (g.flags & (1u << 16)) o.u32(g.shift_value);
  // The one count covers null_kind and null_no, which are stored as two separate lists and need
  // equal lengths.
  o.u32(static_cast<std::uint32_t>(g.null_kind.size()));
  for (auto k : g.null_kind) o.u16(static_cast<std::uint16_t>(k));
  for (auto n : g.null_no) o.u32(static_cast<std::uint32_t>(n));
  o.u16(static_cast<unsigned>(g.b.length.size()));
  o.u16(static_cast<unsigned>(g.c.length.size()));
  o.u16(static_cast<unsigned>(g.d.length.size()));
  for (const PassSeq& s : g.seqs) {
    o.u16(s.stored_kind);
    o.u32(static_cast<std::uint32_t>(s.start_raster));
    o.u32(static_cast<std::uint32_t>(s.end_raster));
    o.u16(static_cast<unsigned>(s.feed.size()));
    o.u16(static_cast<unsigned>(s.groups.size()));
    o.u16(static_cast<unsigned>(s.sub_groups.size()));
    o.u16(s.has_pol_index);
    // All variable lists of a record share the forced width if variant_width is not zero;
    // otherwise each list picks its own.
    Lengths(o, v, s.feed, g.variant_width);
    // No count is stored for the ranges; the sequence head gives only those of feed, groups and
    // sub_groups.
    for (const auto& r : s.ranges) {
      o.u16(r.first);
      o.u16(r.second);
    }
    o.u16s(s.groups);
    o.u16s(s.sub_groups);
    if (s.has_pol_index) o.u16s(s.pol_index);
    if (g.flags & (1u << 9)) {
      o.u8(s.prop_start_type);
      o.u32(s.prop_start_value);
      o.u8(s.prop_end_type);
      o.u32(s.prop_end_value);
    }
  }
  if (g.flags & (1u << 6)) {
    if (v.ge(1, 9))
      o.u32(g.fixed_feed_offset);
    else
      o.u16(g.fixed_feed_offset);
    // Needs bits 0 and 5 together, inside a block that already needs bit 6, so flags must contain
    // 0x61 for the tail count to appear.
    if ((g.flags & 0x21) == 0x21) o.u16(g.tail_pass_num);
  }
  o.u16s(g.spans);
  // In b only length is counted; use_remainder, offset, phase and the optional mwsw follow without
  // counts and must be as long as it. The same holds for c, and for d, which has no use_remainder.
  Lengths(o, v, g.b.length, g.variant_width);
  o.u16s(g.b.use_remainder);
  o.u16s(g.b.offset);
  o.u16s(g.b.phase);
  if (g.flags & (1u << 9)) o.u16s(g.b.mwsw);
  Lengths(o, v, g.c.length, g.variant_width);
  o.u16s(g.c.use_remainder);
  o.u16s(g.c.offset);
  o.u16s(g.c.phase);
  Lengths(o, v, g.d.length, g.variant_width);
  o.u16s(g.d.offset);
  o.u16s(g.d.phase);
  if (g.flags & (1u << 17)) {
    o.u8(g.memory_flag);
    o.u8(0);
    o.u8(0);
    o.u8(0);
    if (g.memory_flag & 1)
      for (auto x : g.memory) o.u16(x);
  }
  o.raw(g.padding);
  return o.b;
}

// Stores the width, the height and the number of tables, but no table length, so the size of each
// table has to follow from w and h.
void PatternTables(Out& o, std::uint16_t w, std::uint16_t h, const std::vector<std::vector<std::uint16_t>>& t) {
  o.u16(w);
  o.u16(h);
  o.u8(static_cast<unsigned>(t.size()));
  for (const auto& x : t) o.u16s(x);
}

}  // namespace

Bytes Build(const Model& m) {
  const Ver v{m.major, m.minor};
  Out o;
  o.u16(static_cast<unsigned>(m.major));
  o.u16(static_cast<unsigned>(m.minor));
  o.u8(0);
  // Placeholder of four bytes that keeps the later offsets right; the real size is known only once
  // every section is written.
  o.u32(0);  // size, filled in below
  o.u8(0xAB);
  o.u8(0xB0);
  o.u8(0xA0);
  o.u32(0);

  // model section
  o.u16(m.length_unit);
  o.u32(m.auto_bottom_length);
  o.u16(static_cast<unsigned>(m.head_nozzle_num.size()));
  o.u16(static_cast<unsigned>(m.column_factor.size()));
  if (v.ge(1, 9)) {
    o.u32(static_cast<std::uint32_t>(m.model_pos_a));
    o.u32(static_cast<std::uint32_t>(m.model_pos_b));
  } else {
    o.u16(static_cast<std::uint16_t>(m.model_pos_a));
    o.u16(static_cast<std::uint16_t>(m.model_pos_b));
  }
  if (v.ge(1, 3)) o.u16(m.submodule_flags);
  o.u16(m.model_flags);
  for (int i = 0; i < 12; ++i) o.u8(0);
  o.u16s(m.head_nozzle_num);
  // Overlaps exist only between heads, so a model with a single head writes none, even if
  // head_overlap is filled.
  if (m.head_nozzle_num.size() >= 2) o.u16s(m.head_overlap);
  o.u16s(m.column_factor);
  if (v.ge(1, 3)) {
    // From 1.3 on, these three parts depend on submodule_flags, which was written above; older
    // versions store neither the flags nor the parts.
    if (m.submodule_flags & 0x08) o.u16(m.resolution_between_nozzles);
    if (m.submodule_flags & 0x10) o.u16s(m.head_column);
    if (m.submodule_flags & 0x20) o.u16s(m.head_kind);
  }
  const std::uint16_t f = m.model_flags;
  // The top flag bit switches off the tables passed as small (table4, table5 and table9), whatever
  // their own bits say.
  const bool noSmall = (f & 0x8000) != 0;
  // Writes a table's count under the same condition that `on` uses for its data. The two tests
  // must stay alike, or a count would appear without its table. All counts come first, with bits 8
  // and 9 ahead of 5 and 6, and the data below keeps that order.
  auto count = [&](int bit, std::size_t n, bool small) {
    if ((f & (1u << bit)) && !(small && noSmall)) o.u16(static_cast<unsigned>(n));
  };
  count(0, m.table1.size(), false);
  count(1, m.table2.size(), false);
  count(2, m.table3.size(), false);
  count(3, m.table4.size(), true);
  count(4, m.table5.size(), true);
  count(8, m.table6.size(), false);
  count(9, m.table7.size(), false);
  count(5, m.table8.size(), false);
  count(6, m.table9.size(), true);
  auto on = [&](int bit, bool small) { return (f & (1u << bit)) && !(small && noSmall); };
  if (on(0, false)) o.u32s(m.table1);
  if (on(1, false)) o.u32s(m.table2);
  if (on(2, false)) o.u32s(m.table3);
  if (on(3, true))
    for (auto x : m.table4) o.u8(static_cast<std::uint8_t>(x));
  if (on(4, true))
    for (auto x : m.table5) o.u8(static_cast<std::uint8_t>(x));
  if (on(8, false))
    for (const auto& e : m.table6) {
      o.u8(static_cast<std::uint8_t>(e.a));
      o.u8(static_cast<std::uint8_t>(e.b));
      o.raw(e.bytes);
    }
  if (on(9, false))
    for (const auto& e : m.table7) {
      if (v.ge(1, 4)) {
        o.u8(e.flags);
        o.u8(0);
        o.u8(0);
        o.u8(0);
      }
      o.u8(static_cast<std::uint8_t>(e.n));
      // The stored n and len come from the entry and are not derived from data, so the Model must
      // set them to agree with it.
      o.u16(static_cast<std::uint16_t>(e.len));
      o.raw(e.data);
      // Older files have no entry flags: no optional parts.
      const unsigned flags = v.ge(1, 4) ? e.flags : 0u;
      if (flags & 1) o.raw(e.extra1);
      if (flags & 2) o.raw(e.extra2);
      if (flags & 4) {
        o.u8(static_cast<unsigned>(e.words.size()));
        o.u32s(e.words);
      }
    }
  if (on(5, false))
    for (auto x : m.table8) o.u8(static_cast<std::uint8_t>(x));
  if (on(6, true)) o.raw(m.table9);
  if (f & 0x0400) {
    // Before 1.4 there is no flag byte and the closing table is written every time; from 1.4 bit 0
    // of pattern_flag decides.
    bool table = true;
    if (v.ge(1, 4)) {
      o.u8(m.pattern_flag);
      o.u8(0);
      o.u8(0);
      o.u8(0);
      table = (m.pattern_flag & 1) != 0;
    }
    o.u8(static_cast<unsigned>(m.pattern_entries.size()));
    for (const PmcEntry& e : m.pattern_entries) {
      PatternTables(o, e.w1, e.h1, e.tables1);
      // The second set depends on the first: with tables1 empty, w2, h2 and tables2 are left out
      // entirely.
      if (!e.tables1.empty()) PatternTables(o, e.w2, e.h2, e.tables2);
    }
    if (table) {
      o.u8(m.pattern_a);
      o.u16(m.pattern_b);
      if (v.ge(1, 4)) o.u8(m.pattern_c);
      o.raw(m.pattern_table);
    }
  }
  // A single count stands for both command tables, so cmd_table_b must be as long as cmd_table_a.
  o.u16(static_cast<unsigned>(m.cmd_table_a.size()));
  o.raw(m.cmd_table_a);
  o.raw(m.cmd_table_b);

  // unit section
  o.u32(0);
  o.u16(static_cast<unsigned>(m.units.size()));
  std::vector<Bytes> records;
  // Built ahead of the output because the section lists all ids, then all record sizes, then the
  // bodies. The three loops below must run in the same order for an id to meet its own record.
  for (const Unit& u : m.units) records.push_back(UnitRecord(m, u, v));
  for (const Unit& u : m.units) Ids(o, v, u.id);
  for (const Bytes& r : records) o.u32(static_cast<std::uint32_t>(r.size()));
  for (const Bytes& r : records) o.raw(r);

  // MW-unit section
  o.u16(static_cast<unsigned>(m.logics.size()));
  for (const Logic& g : m.logics) {
    // Before 1.2 only the first half of the key is stored, so logics that differ just in
    // key_second get equal keys there.
    o.u32(g.key_first);
    if (v.ge(1, 2)) o.u32(g.key_second);
  }
  std::vector<Bytes> logics;
  for (const Logic& g : m.logics) logics.push_back(LogicRecord(g, v));
  for (const Bytes& r : logics) o.u32(static_cast<std::uint32_t>(r.size()));
  for (const Bytes& r : logics) o.raw(r);

  // raster command section
  o.u16(static_cast<unsigned>(m.cmd_units.size()));
  std::vector<Bytes> cmds;
  for (const CmdUnit& c : m.cmd_units) {
    Out r;
    // The command values open the record with no count before them.
    r.u32s(c.cmd_value);
    r.u8(c.dot_size);
    if (v.ge(1, 2))
      r.u32(c.print_method);
    else
      r.u8(c.print_method);
    r.u8(static_cast<std::uint8_t>(c.compression));
    r.u16(static_cast<unsigned>(c.setup_cmd.size()));
    r.u16(c.header_base_unit);
    r.u16(c.cmd_h_unit);
    r.u16(c.cmd_v_unit);
    r.u16(c.raster_h_resolution);
    r.u16(c.cmd_flags);
    r.raw(c.setup_cmd);
    // One count covers both remap lists, source first and then target, so they need equal lengths.
    if (c.cmd_flags & 1) {
      r.u16(static_cast<unsigned>(c.remap_source.size()));
      r.raw(c.remap_source);
      r.raw(c.remap_target);
    }
    cmds.push_back(r.b);
  }
  for (const CmdUnit& c : m.cmd_units) Ids(o, v, c.id);
  for (const Bytes& r : cmds) o.u32(static_cast<std::uint32_t>(r.size()));
  for (const Bytes& r : cmds) o.raw(r);

  // The 9 bytes taken off are the two version words, one zero byte and the size field itself, so
  // an image of 100 bytes passes 91. This has to come last, since any later byte would not be
  // counted.
  StorePackedSize(o.b.data(), static_cast<std::uint32_t>(o.b.size() - 9));
  return o.b;
}

Bytes BuildCompressed(const Model& m) { return CompressModelResource(Build(m)); }

// Gives a model with one unit, one MW-unit and one raster command, each list just long enough for
// its counts. Tests can change single fields, but must then adjust the lists that depend on them.
// The version only picks the layout; the values are the same for all versions.
Model SmallModel(int major, int minor) {
  Model m;
  m.major = major;
  m.minor = minor;
  m.length_unit = 1440;
  m.model_pos_a = 10;
  m.model_pos_b = 20;
  m.head_nozzle_num = {180};
  m.column_factor = {1};
  m.cmd_table_a = {5};
  m.cmd_table_b = {2};

  Unit u;
  u.id = 7;
  u.h_resolution = 720;
  u.v_resolution = 720;
  u.bit_len = 2;
  u.line_split_num = 1;
  // One source bit means one slot in the per-source arrays below, which is why they hold a single
  // element.
  u.paper_source_mask = 1;
  u.mode_mask = 1;
  u.pol_num = 1;
  MaskEntry e;
  e.value_num = 2;
  e.values = {1, 2};
  u.masks = {e};
  u.head_top_base = {100};
  u.head_top_method = {1};
  u.offarea_top = {0};
  u.offarea_bottom = {0};
  u.min_length = {0};
  u.pre_buffering = {0};
  u.unit_option = {0};
  u.column_ink = {1};
  u.column_offset = {0};
  u.pol_table = {0};
  u.use_head = {1};
  // Four mode pairs for the single source; with mode_mask 1 only the first, {1, 0}, is written.
  u.pairs = {{{{1, 0}, {0, 0}, {0, 0}, {0, 0}}}};
  m.units = {u};

  Logic g;
  g.key_first = 1;
  g.key_second = 0;
  g.nozzle_pitch = 2;
  g.start_offset = -5;
  PassSeq s;
  s.stored_kind = 1;
  s.start_raster = 0;
  s.end_raster = -1;
  s.feed = {90};
  s.ranges = {{0, 180}};
  s.groups = {0};
  g.seqs = {s};
  g.spans = {90};
  g.b.length = {100};
  g.b.use_remainder = {0};
  g.b.offset = {0};
  g.b.phase = {0};
  m.logics = {g};

  CmdUnit c;
  // The same id as the unit above, so that the two records belong together.
  c.id = 7;
  c.cmd_value = {0x11};
  c.dot_size = 3;
  c.print_method = 1;
  c.compression = 1;
  c.header_base_unit = 2880;
  c.cmd_h_unit = 720;
  c.cmd_v_unit = 720;
  c.raster_h_resolution = 720;
  c.setup_cmd = {0xAA, 0xBB};
  m.cmd_units = {c};
  return m;
}

// Writes a 12-byte head and then the code pairs split in two runs: all first bytes, then all
// second bytes. The pairs {1, 2} and {3, 4} give the count 02 00 followed by 01 03 02 04, 16 bytes
// in all. The count holds 16 bits, so more than 65535 pairs would not be counted correctly.
Bytes BuildSimpleTransform(std::uint32_t lineNum, std::uint8_t rle,
                           const std::vector<std::pair<std::uint8_t, std::uint8_t>>& codes, std::uint8_t major,
                           std::uint8_t minor) {
  Out o;
  o.u8(major);
  o.u8(minor);
  o.u8(0);
  o.u8(0);
  o.u8(0);
  o.u32(lineNum);
  o.u8(rle);
  o.u16(static_cast<unsigned>(codes.size()));
  for (const auto& c : codes) o.u8(c.first);
  for (const auto& c : codes) o.u8(c.second);
  return o.b;
}

}  // namespace zr::testkit::mw
