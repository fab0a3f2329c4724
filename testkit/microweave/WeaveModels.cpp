#include "testkit/microweave/WeaveModels.h"

namespace zr::testkit::mw {

namespace {

PassSeq Normal(std::vector<std::int32_t> feeds, std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges,
               std::vector<std::uint16_t> groups = {1}) {
  PassSeq s;
  s.stored_kind = 1;
  s.feed = std::move(feeds);
  s.ranges = std::move(ranges);
  s.groups = std::move(groups);
  s.sub_groups = {0};
  return s;
}

Model Base(int inks, int bitLen, std::uint16_t pitch, PassSeq seq) {
  Model m = SmallModel(1, 10);
  m.model_pos_a = 0;
  m.model_pos_b = 0;
  m.head_nozzle_num = {8};
  m.cmd_table_a.clear();
  m.cmd_table_b.clear();
  Unit& u = m.units[0];
  u.bit_len = static_cast<std::uint16_t>(bitLen);
  u.head_top_base = {0};
  u.column_ink.clear();
  u.column_offset.clear();
  for (int i = 1; i <= inks; ++i) {
    m.cmd_table_a.push_back(static_cast<std::uint8_t>(i));
    m.cmd_table_b.push_back(static_cast<std::uint8_t>(10 + i));
    u.column_ink.push_back(static_cast<std::uint8_t>(i));
    u.column_offset.push_back(0);
  }
  m.column_factor.assign(static_cast<std::size_t>(inks), 1);
  Logic& g = m.logics[0];
  g.nozzle_pitch = pitch;
  g.start_offset = 0;
  g.flags = 0;
  g.seqs = {std::move(seq)};
  g.spans = {0};
  g.b.length = {4};
  g.b.use_remainder = {0};
  g.b.offset = {0};
  g.b.phase = {0};
  m.cmd_units[0].cmd_value = {16};
  m.cmd_units[0].setup_cmd.clear();
  return m;
}

// A single mask entry of one value (flags 0x10): the work word and its
// complement split a shared raster between its two printers.
void OneValueMask(Model& m, std::uint16_t mask) {
  MaskEntry e;
  e.flags = 0x10;
  e.value_num = 1;
  e.values = {mask};
  m.units[0].masks = {e};
}

}  // namespace

Model PlainBandModel(int inks, int bitLen) { return Base(inks, bitLen, 1, Normal({8}, {{0, 8}})); }

Model PairedPassModel(int inks) { return Base(inks, 1, 1, Normal({0, 8}, {{0, 4}, {4, 8}})); }

Model PlainInterleaveModel(int inks, int bitLen) {
  return Base(inks, bitLen, 2, Normal({7, 9}, {{0, 8}, {0, 8}}));
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model OverlapModel(int inks, int bitLen) {
  Model m = Base(inks, bitLen, 1, Normal({4}, {{0, 8}}, {1, 2}));
  m.units[0].line_split_num = 2;
  return m;
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model PolPartnerModel(int inks, std::uint16_t mask) {
  Model m = Base(inks, 1, 1, Normal({6}, {{0, 8}}));
  PassSeq upper = Normal({6}, {{0, 2}});
  upper.stored_kind = 3;
  PassSeq lower = Normal({6}, {{6, 8}});
  lower.stored_kind = 4;
  for (PassSeq* s : {&m.logics[0].seqs[0], &upper, &lower}) {
    s->has_pol_index = 1;
    s->pol_index = {0};
  }
  m.logics[0].seqs.push_back(upper);
  m.logics[0].seqs.push_back(lower);
  OneValueMask(m, mask);
  return m;
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model SplitLineModel(int inks, std::vector<std::uint8_t> codes) {
  Model m = PlainBandModel(inks, 1);
  m.head_nozzle_num = {4};  // times the split factor: 8 virtual nozzles
  // Rows find their split colours by their colour among the line inks.
  for (int i = 1; i <= inks; ++i) m.cmd_table_b[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>(i);
  Unit& u = m.units[0];
  u.unit_option[0] |= 1u << 9;
  u.split_flag = 0;
  u.split_d = 2;
  u.split_codes = std::move(codes);
  return m;
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model TwoHeadBandModel(int inks) {
  Model m = Base(inks, 1, 1, Normal({16}, {{0, 16}}));
  // Head 1's heads-overlap record: an empty shared range at its first nozzle
  // (the heads meet without overlap).
  PassSeq meet = Normal({16}, {{8, 8}});
  meet.stored_kind = 216;
  m.logics[0].seqs.push_back(std::move(meet));
  m.head_nozzle_num = {8, 8};
  m.head_overlap = {0};
  m.column_factor.assign(static_cast<std::size_t>(inks) * 2, 1);
  Unit& u = m.units[0];
  u.use_head = {1, 1};
  u.more_line_ink.clear();
  for (int i = 1; i <= inks; ++i) {
    m.cmd_table_b[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>(i);
    u.more_line_ink.push_back(static_cast<std::uint8_t>(20 + i));
  }
  return m;
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model TwoHeadOverlapModel(int inks, std::uint16_t mask) {
  Model m = TwoHeadBandModel(inks);
  m.logics[0].seqs = {Normal({14}, {{0, 14}})};
  PassSeq shared = Normal({14}, {{6, 8}});
  shared.stored_kind = 216;
  shared.has_pol_index = 1;
  shared.pol_index = {0};
  m.logics[0].seqs.push_back(std::move(shared));
  m.head_overlap = {2};
  OneValueMask(m, mask);
  return m;
}

}  // namespace zr::testkit::mw

namespace zr::testkit::mw {

Model FeedTransitionModel(int inks) {
  PassSeq normal = Normal({6}, {{0, 8}});
  normal.end_raster = -30;
  PassSeq upper = normal;  // the normal passes' shared first two nozzles
  upper.stored_kind = 3;
  upper.ranges = {{0, 2}};
  PassSeq lower = normal;  // and their shared last two
  lower.stored_kind = 4;
  lower.ranges = {{6, 8}};
  for (PassSeq* s : {&normal, &upper, &lower}) {
    s->has_pol_index = 1;
    s->pol_index = {0};
  }
  PassSeq ftrans = Normal({5}, {{0, 8}});
  ftrans.stored_kind = 10;
  ftrans.start_raster = -30;
  ftrans.end_raster = -15;
  PassSeq footer = ftrans;
  footer.stored_kind = 12;
  footer.has_pol_index = 1;
  footer.pol_index = {1};
  PassSeq tail = Normal({5}, {{0, 8}});
  tail.stored_kind = 2;
  tail.start_raster = -15;
  PassSeq layer = Normal({6}, {{0, 6}});
  layer.stored_kind = 5;
  Model m = Base(inks, 1, 1, normal);
  Logic& g = m.logics[0];
  // The order counts: the lower passes are set before the feed-transition
  // tails mark them, the feed-transition passes before the normal tails do.
  g.seqs = {normal, upper, tail, ftrans, footer, lower, layer};
  g.flags = 0x10;
  g.b = {{5}, {0}, {0}, {0}, {}};
  // The first feed-transition pass stands where the next normal pass would.
  g.c = {{6}, {0}, {6}, {0}, {}};
  m.model_flags = 1u << 9;
  m.table7 = {{0, 1, 4, {0xAA, 0x55, 0x55, 0xAA}, {}, {}, {}}, {0, 1, 4, {0xF0, 0x3C, 0x0F, 0xC3}, {}, {}, {}}};
  MaskEntry own;
  own.flags = 0x200;
  own.value_num = 2;
  own.disperse_a = 4;
  own.disperse_b = 0;
  MaskEntry none = own;
  none.value_num = 0;
  none.disperse_b = 1;
  Unit& u = m.units[0];
  u.masks = {own, none};
  u.pol_num = 2;
  u.pol_table = {0, 1};
  return m;
}

}  // namespace zr::testkit::mw
