/*
 * Serialises a structured model into resource bytes keyed by identifier. Write picks the form from
 * the major version: below 2 each part after the first gets its own resource and header, otherwise
 * all parts follow one another in resource 256. Each part function appends to the buffer it is
 * given, so the order of calls is the layout. Blocks whose size is stored ahead of them are built
 * in a buffer of their own first. List lengths are not checked against each other or against the
 * masks; the model must keep them consistent.
 */
#include "testkit/microweave/Q3ModelWriter.h"

#include "testkit/microweave/LeBytes.h"

namespace zr::testkit::mwq3 {
namespace {

using Out = LeBytes;

// Any major version above 1 counts as newer, so 2.0 and 3.0 pass although their minor is below 2.
bool From12(const Model& m) { return m.major > 1 || m.minor >= 2; }

// Needs an empty buffer: the zero fill counts from the buffer's start, which puts `set` at bytes
// 14 and 15 and the part's data at 16.
void Header(Out& o, unsigned major, unsigned minor, unsigned byte4, unsigned set) {
  o.u16(major);
  o.u16(minor);
  o.u8(byte4);
  while (o.b.size() < 14) o.u8(0);
  o.u16(set);
}

void Part1(Out& o, const Model& m) {
  o.u16(m.model_value);
  o.u32(0);
  o.i16(static_cast<int>(m.head_values.size()));
  o.i16(0);  // no column values
  o.u16(0);
  o.u16(0);
  o.u8(m.q1.empty() ? 0 : 1);  // option bit 0: q1
  o.u8(0);
  // Three of the four links stand here; the identifier of part 4 is written at the start of part
  // 3.
  o.u32(m.id3);
  o.u32(m.id2);
  o.u32(m.id5);
  for (auto v : m.head_values) o.i16(v);
  for (auto v : m.boundaries) o.i16(v);
  if (!m.q1.empty()) o.i16(static_cast<int>(m.q1.size()));
  for (auto v : m.q1) o.u32(v);
}

void Part2(Out& o, const Model& m) {
  // One count serves both tables, so table_b must be as long as table_a.
  o.i16(static_cast<int>(m.table_a.size()));
  o.raw(m.table_a);
  o.raw(m.table_b);
}

// The lists that only some versions carry, as the version calls for them:
// a list the model leaves empty is written as zeros (one per paper source,
// or per head), so that a model of any accepted version keeps its layout.
std::vector<std::int32_t> PerSourceOrZeros(const Model& m, const std::vector<std::int32_t>& v) {
  // A list with values is returned untouched, even if its length differs from the number of
  // sources. For an empty one, bits 0 to 4 of the mask are counted: 0b10110 gives three zeros.
  if (!v.empty()) return v;
  int sources = 0;
  for (int b = 0; b < 5; ++b) sources += (m.unit.paper_source_mask >> b) & 1;
  return std::vector<std::int32_t>(static_cast<std::size_t>(sources), 0);
}

std::vector<std::uint8_t> Block3(const Model& m) {
  const Unit3& u = m.unit;
  Out o;
  o.i16(u.v0);
  o.i16(u.v2);
  o.i16(u.v4);
  o.i16(u.v6);
  o.i16(u.v8);
  o.i32(u.v10);
  o.i16(static_cast<int>(u.entries.size()));
  if (m.major == 3) o.i16(static_cast<int>(u.unit_bytes.size()));
  o.i16(static_cast<int>(u.line_offset.size()));
  o.u16(u.paper_source_mask);
  o.u16(u.logic_mask);
  if (From12(m)) o.i16(u.last);
  for (const auto& e : u.entries) {
    o.u16(e.flags);
    // The count is written even when the flags suppress the values: flags 0x0004 with two values
    // writes 4 and 2, then goes straight to the next entry.
    o.i16(static_cast<int>(e.values.size()));
    if (!(e.flags & 0x420C))
      for (auto v : e.values) o.u16(v);
  }
  if (m.major == 3) o.raw(u.unit_bytes);
  if (u.logic_mask & 0x8) o.i32(u.head_top);
  // Either bit brings in both values, once. A logic mask of 0xA therefore writes head_top and the
  // pair.
  if (u.logic_mask & 0x6) {
    o.i32(u.pair[0]);
    o.i32(u.pair[1]);
  }
  for (auto v : u.logic_min) o.i32(v);
  if (From12(m))
    for (auto v : u.logic_byte) o.u8(static_cast<std::uint8_t>(v));
  for (auto v : u.core_top) o.i32(v);
  for (auto v : u.core_bottom) o.i32(v);
  if (m.major == 3) {
    for (auto v : PerSourceOrZeros(m, u.logic_v3)) o.i32(v);
    if (m.minor == 3 || m.minor == 4)
      for (auto v : PerSourceOrZeros(m, u.logic_v33)) o.i32(v);
  }
  for (auto v : u.mode) o.u16(v);
  o.raw(u.line_ink);
  for (auto v : u.line_offset) o.u16(v);
  o.raw(u.bit11_record);
  // The optional sections from here on follow the model's bool switches, not the mode words
  // written above. A caller who turns a section on must set the matching mode bit too, or the data
  // will not agree with its own mode words.
  if (u.bit13) {
    o.u16(u.bit13_value);
    // Counts bit13_a alone; the length of bit13_b has to follow from this count and v8.
    o.i16(static_cast<int>(u.bit13_a.size()));
    for (auto v : u.bit13_a) o.i16(v);
    for (auto v : u.bit13_b) o.i16(v);
  }
  if (u.bit10) {
    for (auto v : u.bit10_v) o.i32(v);
    o.i16(u.bit10_v4);
    o.i16(static_cast<int>(u.bit10_bytes.size()));
    o.raw(u.bit10_bytes);
  }
  if (u.split) {
    o.u8(u.split_kind);
    o.i16(u.split_b);
    o.raw(u.split_codes);
  }
  if (u.bit8) {
    o.i16(u.bit8_value);
    o.i16(static_cast<int>(u.bit8_values.size()));
    for (auto v : u.bit8_values) o.i16(v);
  }
  if (u.remap) {
    o.i16(u.remap_value);
    // One count covers the colour, ink and column lists, which must be equally long.
    o.i16(static_cast<int>(u.remap_colour.size()));
    o.raw(u.remap_colour);
    o.raw(u.remap_ink);
    for (auto v : u.remap_column) o.u16(v);
  }
  if (From12(m))
    for (auto v : u.pol) o.u16(v);
  if (m.major == 3) {
    for (const auto& l : u.tail)
      for (auto v : PerSourceOrZeros(m, l)) o.i32(v);
    if (u.use_head.empty())
      o.raw(std::vector<std::uint8_t>(m.head_values.size(), 0));
    else
      o.raw(u.use_head);
  }
  // No count is written for the identifiers, so their number must match the paper source and logic
  // masks.
  for (const auto& ids : u.logic_ids)
    for (auto v : ids) o.i32(v);
  return o.b;
}

// All sizes come first, then the blocks. Each unit number gets the same block, so two units write
// its size twice and then its bytes twice.
void Units(Out& o, const std::vector<std::uint8_t>& units, const std::vector<std::uint8_t>& block) {
  o.i16(static_cast<int>(units.size()));
  o.raw(units);
  for (std::size_t i = 0; i < units.size(); ++i) o.u32(static_cast<std::uint32_t>(block.size()));
  for (std::size_t i = 0; i < units.size(); ++i) o.raw(block);
}

void Part3(Out& o, const Model& m) {
  o.u32(m.id4);
  Units(o, m.units3, Block3(m));
}

std::vector<std::uint8_t> Entry(const Model& m, const Logic& l) {
  Out o;
  o.u16(l.pitch);
  o.u16(l.second);
  o.u32(static_cast<std::uint32_t>(l.seqs.size()));
  o.i16(static_cast<int>(l.spans.size()));  // A
  o.u16(l.flags);
  o.u16(0);
  if (m.major == 3) {
    o.i32(static_cast<std::int32_t>(l.null_kinds.size()));
    for (auto v : l.null_kinds) o.i16(v);
    // The null numbers are not taken from the model: three kinds get the numbers 0, 1, 2.
    for (std::size_t i = 0; i < l.null_kinds.size(); ++i) o.i32(static_cast<std::int32_t>(i));
  }
  o.i16(static_cast<int>(l.b.length.size()));
  o.i16(static_cast<int>(l.c.length.size()));
  o.i16(static_cast<int>(l.d.length.size()));
  for (const auto& s : l.seqs) {
    o.i16(s.kind);
    o.i32(s.start);
    o.i32(s.end);
    // This count also stands for the ranges, and for the POL indices when there are some; the
    // field for those is a flag, not a length.
    o.i16(static_cast<int>(s.feed.size()));
    o.i16(static_cast<int>(s.groups.size()));
    o.i16(static_cast<int>(s.sub_groups.size()));
    o.i16(s.pol.empty() ? 0 : 1);
    for (auto v : s.feed) o.i16(v);
    // The range {4, 8} becomes 0x00080004.
    for (const auto& [first, end] : s.ranges) o.u32(first | static_cast<std::uint32_t>(end) << 16);
    for (auto v : s.groups) o.i16(v);
    for (auto v : s.sub_groups) o.i16(v);
    for (auto v : s.pol) o.i16(v);
  }
  if (m.major == 3 && m.minor == 4) {
    // The two tests are independent: flags 0x61 write two zero words, 0x40 or 0x21 one, and 0x20
    // none, since the second test needs both of its bits.
    if (l.flags & 0x40) o.i16(0);
    if ((l.flags & 0x21) == 0x21) o.i16(0);
  }
  for (auto v : l.spans) o.i16(v);
  // Just the length lists were counted above, so the other lists of a table must match them in
  // size. The third table's use_remainder is not written, whatever it holds.
  for (const auto* list : {&l.b.length, &l.b.use_remainder, &l.b.offset, &l.b.phase, &l.c.length,
                           &l.c.use_remainder, &l.c.offset, &l.c.phase, &l.d.length, &l.d.offset, &l.d.phase})
    for (auto v : *list) o.i16(v);
  return o.b;
}

void Part4(Out& o, const Model& m) {
  o.i16(static_cast<int>(m.logics.size()));
  std::vector<std::vector<std::uint8_t>> entries;
  // Entries are encoded before anything refers to them because their sizes precede their bytes.
  // Identifiers, sizes and entries all keep the order of m.logics, which is what ties them
  // together.
  for (const auto& l : m.logics) entries.push_back(Entry(m, l));
  for (const auto& l : m.logics) o.u32(l.id);
  for (const auto& e : entries) o.u32(static_cast<std::uint32_t>(e.size()));
  for (const auto& e : entries) o.raw(e);
}

void Part5(Out& o, const Model& m) {
  const Unit5& u = m.unit5;
  Out b;
  for (auto v : u.core_value) b.i32(v);
  b.u8(u.b1);
  b.u8(u.b2);
  b.u8(u.b3);
  // The override changes the stated length alone; the command bytes written below stay as they
  // are, so a test can make the two disagree.
  b.u16(u.cmd_len_override != 0 ? u.cmd_len_override : static_cast<unsigned>(u.cmd.size()));
  b.i16(u.w1);
  b.i16(u.w2);
  b.i16(u.w3);
  b.i16(u.raster);
  b.u16(u.cmd_flags);
  b.raw(u.cmd);
  Units(o, m.units5, b.b);
}

}  // namespace

Model SmallModel() {
  Model m;
  Unit3& u = m.unit;
  // The default masks name one paper source and one logic slot, so each per-source list below
  // holds one value. Widening a mask means lengthening these lists as well.
  u.entries = {{0, {1, 2}}};
  u.logic_min = {100};
  u.logic_byte = {-3};
  u.core_top = {11};
  u.core_bottom = {12};
  u.mode = {0};
  u.line_ink = {0, 1};
  u.line_offset = {0, 5};
  u.pol = {0};  // W = E = 1
  // Has to equal the id of the logic added below, which is how the unit refers to it.
  u.logic_ids = {{7}};
  Logic l;
  l.id = 7;
  l.pitch = 4;
  l.seqs = {{1, 0, 100, {8, 9}, {{0, 4}, {4, 8}}, {1}, {0}, {}}};
  m.logics = {l};
  m.unit5.core_value = {42};
  m.unit5.cmd = {0x1B, 0x40};
  return m;
}

std::map<std::int32_t, std::vector<std::uint8_t>> Write(const Model& m) {
  std::map<std::int32_t, std::vector<std::uint8_t>> res;
  Out r;
  Header(r, m.major, m.minor, m.byte4, 0);
  Part1(r, m);
  if (m.major >= 2) {
    Part2(r, m);
    Part3(r, m);
    Part4(r, m);
    Part5(r, m);
    // The single-block form still carries the link identifiers in its parts, but no resources are
    // stored under them.
    res[256] = r.b;
    return res;
  }
  res[256] = r.b;
  auto chained = [&](std::uint32_t id, unsigned set, void (*part)(Out&, const Model&)) {
    Out o;
    Header(o, m.chain_major, m.chain_minor, 0, set);
    part(o, m);
    // Assignment replaces an earlier resource, so id2 to id5 must differ from each other and from
    // 256 for all five to survive.
    res[static_cast<std::int32_t>(id)] = o.b;
  };
  chained(m.id2, 0, Part2);
  chained(m.id3, m.set3, Part3);
  chained(m.id4, m.set4, Part4);
  chained(m.id5, m.set5, Part5);
  return res;
}

}  // namespace zr::testkit::mwq3
