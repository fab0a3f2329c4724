// Model-resource parser against the testkit's builder and a hand-written
// fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "microweave/decomp/ModelDecomp.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/resource/RscCodes.h"
#include "microweave/resource/RscModel.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/ModelFileWriter.h"
#include "tests/microweave/RefusingTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mw = zr::testkit::mw;

// Parses a resource handed to the engine as replace entry 256.
struct Parsed {
  // Stays -1 until the constructor has answered.
  std::int32_t code = -1;
  RSC_INSTANCE* rsc = nullptr;
  ~Parsed() { RSC_Destructor(rsc); }
  // The four accessors dereference without a check, so they are for use after `code` has been
  // found to be 0.
  const ICM_RESOURCE& icm() const { return *rsc->icm; }
  const MLE_RESOURCE& mle() const { return *rsc->mle; }
  const ESC_RESOURCE& esc() const { return *rsc->esc; }
  const RBM_RESOURCE& rbm() const { return *rsc->rbm; }
};

// Puts the bytes into a store of its own, runs the constructor and returns code and instance
// together. The defaults, unit 7 and paper source 0, fit SmallModel.
std::unique_ptr<Parsed> Parse(const Bytes& res, std::uint32_t unitNo = 7, std::uint32_t paperSource = 0) {
  // Static, so the address given to the constructor stays valid after the return. The next call
  // overwrites the value.
  static RSC_UNIT_ID id;
  id = {unitNo, paperSource};
  // The store ends with this function while the tests read the fields later, so the parsed records
  // have to hold copies and not pointers into the resource.
  CIRACResourceData store;
  // An empty input registers no entry at all, which is how RefusalCodes gets its case of a
  // resource that is not there.
  if (!res.empty()) {
    std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
    std::memcpy(block, res.data(), res.size());
    store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  }
  ZRF_COMMON t = MakeZrfCommon();
  t.resourceContext = t.resourceContext2 = &store;
  auto p = std::make_unique<Parsed>();
  p->code = RSC_Constructor(&p->rsc, &id, &t);
  return p;
}

// Turns pairs of digits into bytes and skips everything else, so blanks are free to group the
// fields. It knows capital letters only: a small a to f would be skipped like a blank. An odd last
// digit is dropped.
Bytes Hex(const char* text) {
  Bytes b;
  unsigned v = 0;
  int n = 0;
  for (const char* c = text; *c; ++c) {
    int d = -1;
    if (*c >= '0' && *c <= '9') d = *c - '0';
    if (*c >= 'A' && *c <= 'F') d = *c - 'A' + 10;
    if (d < 0) continue;
    v = v * 16 + static_cast<unsigned>(d);
    if (++n == 2) {
      b.push_back(static_cast<std::uint8_t>(v));
      v = 0;
      n = 0;
    }
  }
  return b;
}

// A v1.6 model written from the field list: one head of 180 nozzles, one
// nozzle line, one column of ink 1, unit 7, one logic, one command record.
const char* kSmallV16 =
    // header: version 1.6, plain, size (patched), signature, 4 bytes
    "01 00 06 00 00  00 00 00 00  AB B0 A0  00 00 00 00"
    // model: length unit 1440, auto bottom 0, 1 head, 1 line, pos 10 / 20 (i16),
    // submodule flags 0, model flags 0 + 12 bytes, 180 nozzles, column factor 1,
    // one command-table entry: 05 / 02
    "A0 05  00 00 00 00  01 00  01 00  0A 00 14 00  00 00  00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00  B4 00  01 00  01 00 05 02"
    // units: 4 bytes, 1 unit, id 7 (u32), record of 85 bytes
    "00 00 00 00  01 00  07 00 00 00  55 00 00 00"
    // 720 / 720 dpi, 2 bits, fold 0, split 1, auto-bottom flags 0
    "D0 02 D0 02 02 00 00 00 01 00  00 00 00 00"
    // 1 mask entry, 0 table bytes, 1 column, paper sources {0}, modes {0}, 1 POL
    "01 00 00 00 01 00 01 00 01 00 01 00"
    // mask entry: flags 0, two values 1, 2
    "00 00 02 00 01 00 02 00"
    // head top 100, method 1, off areas 0 / 0, min length 0, pre-buffering 0, option 0
    "64 00 00 00  01  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
    // column ink 1, column offset 0, POL table {0}
    "01  00 00  00 00"
    // mask switch 0, zero margin 0, switch offset 0, use head 1, pair {1, 0}
    "00 00 00 00  00 00 00 00  00 00 00 00  01  01 00 00 00 00 00 00 00"
    // logics: 1, key {1, 0}, record of 62 bytes
    "01 00  01 00 00 00 00 00 00 00  3E 00 00 00"
    // pitch 2, start -5 (i32), 1 sequence, 1 span, flags 0 (u16), zero margin 0,
    // no null passes, B 1, C 0, D 0
    "02 00  FB FF FF FF  01 00 00 00  01 00  00 00  00 00  00 00 00 00  01 00 00 00 00 00"
    // sequence: kind 1, rasters 0 to -1, 1 step, 1 group, 0 sub-groups, no POL,
    // feed 90 (i16), range 0-180, group 0
    "01 00  00 00 00 00  FF FF FF FF  01 00 01 00 00 00 00 00  5A 00  00 00 B4 00  00 00"
    // span 90; table B: length 100, use-remainder 0, offset 0, phase 0
    "5A 00  64 00 00 00 00 00 00 00"
    // raster commands: 1 unit, id 7, record of 24 bytes
    "01 00  07 00 00 00  18 00 00 00"
    // command value 0x11, dot size 3, print method 1 (u32), compression 1,
    // 2 set-up bytes, header base 2880, 720 / 720, raster 720, flags 0, AA BB
    "11 00 00 00  03  01 00 00 00  01  02 00  40 0B  D0 02  D0 02  D0 02  00 00  AA BB";

TEST(ModelResource, HandWrittenFixtureParsesFieldByFieldAndMatchesTheBuilder) {
  Bytes fixture = Hex(kSmallV16);
  // The stored size leaves out the first 9 bytes: 4 of version, 1 that says plain, and the 4 of
  // the size itself.
  zr::testkit::StorePackedSize(fixture.data(), static_cast<std::uint32_t>(fixture.size() - 9));
  // Ties the builder to bytes written by hand. The other tests take their resources from the
  // builder, so this comparison comes first.
  EXPECT_EQ(mw::Build(mw::SmallModel(1, 6)), fixture);

  auto p = Parse(fixture);
  ASSERT_EQ(p->code, 0);
  const ICM_RESOURCE& icm = p->icm();
  const MLE_RESOURCE& mle = p->mle();
  EXPECT_EQ(icm.length_unit, 1440);
  EXPECT_EQ(mle.length_unit, 1440);
  EXPECT_EQ(mle.head_num, 1);
  EXPECT_EQ(mle.nozzle_line_num, 1);
  EXPECT_EQ(mle.model_pos_a, 10);
  EXPECT_EQ(mle.model_pos_b, 20);
  EXPECT_EQ(mle.p_head_nozzle_num, (std::vector<std::uint32_t>{180}));
  EXPECT_TRUE(mle.p_head_overlap.empty());
  EXPECT_EQ(mle.p_column_factor, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(icm.cmd_table_num, 1);
  // The one stored entry, 05 / 02, is split over two lists.
  EXPECT_EQ(icm.p_cmd_table_a, Bytes{5});
  EXPECT_EQ(icm.p_cmd_table_b, Bytes{2});
  EXPECT_EQ(icm.h_resolution, 720);
  EXPECT_EQ(mle.v_resolution, 720);
  EXPECT_EQ(icm.bit_len, 2);
  EXPECT_EQ(mle.line_split_num, 1);
  EXPECT_EQ(icm.column_num, 1);
  ASSERT_EQ(icm.p_mask_entry.size(), 1u);
  EXPECT_EQ(icm.p_mask_entry[0].p_mask_value, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(icm.pol_num, 1);
  EXPECT_EQ(icm.p_pol_table, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(mle.head_top_base, 100u);
  EXPECT_EQ(mle.head_top_method, 1);
  EXPECT_EQ(mle.p_column_ink, Bytes{1});
  // A single column of ink fills the column list and the line list alike.
  EXPECT_EQ(icm.p_line_ink, Bytes{1});
  EXPECT_EQ(icm.p_use_head, Bytes{1});
  EXPECT_EQ(mle.nhc_on, 0);
  EXPECT_EQ(mle.nhc_count, 2);
  // The unit uses one logic slot, and the three unused ones hold -1.
  EXPECT_EQ(mle.logic_index, (std::array<std::int32_t, 4>{0, -1, -1, -1}));
  ASSERT_EQ(mle.logic_num, 1);
  const MLE_LOGIC& g = mle.p_logic.at(0);
  EXPECT_EQ(g.nozzle_pitch, 2);
  // FB FF FF FF is read as a signed little-endian number, which gives -5.
  EXPECT_EQ(g.start_offset, -5);
  ASSERT_EQ(g.p_seq.size(), 1u);
  EXPECT_EQ(g.p_seq[0].kind, 1);
  EXPECT_EQ(g.p_seq[0].end_raster, -1);
  EXPECT_EQ(g.p_seq[0].p_feed, (std::vector<std::int32_t>{90}));
  EXPECT_EQ(g.p_seq[0].p_nozzle_range.at(0).end, 180);
  EXPECT_EQ(g.p_span, (std::vector<std::uint16_t>{90}));
  EXPECT_EQ(g.pos_b.length, (std::vector<std::int32_t>{100}));
  EXPECT_EQ(icm.cmd_value, 0x11u);
  EXPECT_EQ(p->esc().dot_size, 3);
  EXPECT_EQ(p->esc().print_method, 1u);
  EXPECT_EQ(p->esc().compression, 1);
  EXPECT_EQ(p->esc().header_base_unit, 2880);
  EXPECT_EQ(p->esc().bit_len, 2);
  EXPECT_EQ(p->esc().setup_cmd, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(p->rbm().h_resolution, 720);
  // The bit length is stored once, in the unit record, and reaches the ICM, ESC and RBM records.
  // The raster resolution of the buffer comes from the command record.
  EXPECT_EQ(p->rbm().bit_len, 2);
  EXPECT_EQ(p->rbm().line_split_num, 1);
  EXPECT_EQ(p->rbm().raster_h_resolution, 720);
}

// A model with most sections switched on.
mw::Model RichModel(int major, int minor) {
  // Starts from the small model and fills in the sections one after another. The expected values
  // in the version test below repeat these numbers, so a change here needs one there.
  mw::Model m = mw::SmallModel(major, minor);
  m.head_nozzle_num = {180, 180};
  // Two heads have one overlap between them.
  m.head_overlap = {10};
  m.column_factor = {1, 1, 1, 1};
  m.submodule_flags = 0x38;
  m.resolution_between_nozzles = 2;
  m.head_column = {0, 1, 0, 1};
  m.head_kind = {1, 2, 1, 2};
  m.model_flags = 0x0001 | 0x0008 | 0x0100 | 0x0200 | 0x0400;
  m.table1 = {7, 8};
  m.table4 = {-1, 2};
  m.table6 = {{2, 1, {9, 9}}};
  m.table7 = {{7, 1, 2, {1, 2}, {3, 4}, {5, 6}, {0xDEADBEEF}}};
  // The first entry carries a second part and the other has zero counts for it, which gives
  // `has_second` true and false.
  m.pattern_entries = {{1, 1, {{5}}, 1, 2, {{6, 7}}}, {2, 1, {}, 0, 0, {}}};
  m.pattern_a = 2;
  m.pattern_b = 1;
  m.pattern_c = 1;
  m.pattern_table = {1, 2};
  mw::Unit& u = m.units[0];
  u.bit_len = 1;
  u.line_split_num = 2;
  u.column_ink = {1, 2};
  // Follows `column_ink` in the line list: {1, 2} and {3, 4} make {1, 2, 3, 4}, one ink for each
  // of the four lines.
  u.more_line_ink = {3, 4};
  u.column_offset = {0, 4};
  // Bits 8, 10 and 13 go with the lists of the same number below. A set bit brings its record into
  // the result even when the list is empty, as EmptyOptionRecordsAndStepLessRecords shows.
  u.unit_option = {(1u << 5) | (1u << 8) | (1u << 10) | (1u << 11) | (1u << 13) | (1u << 16) | (1u << 17) |
                   (1u << 18) | (1u << 19) | (1u << 21) | (1u << 22) | (1u << 23)};
  u.bytes8 = {1, 2, 3, 4, 5, 6, 7, 8};
  u.bit13_a = {4};
  u.bit13_b = {5, 6};
  u.bit10_bytes = {1, 2, 3};
  u.bit8_values = {1440};
  u.lht_stack_num = 2;
  u.lht_start = {0, 100, 0, 90};
  u.lht_ht_index = {1, 2, 3, 4};
  u.lht_area_assign = 1;
  u.lht_ink = {1, 2, 3, 4};
  u.sss_values = {9, 8};
  u.rls_areas = {{10, 11}, {}};
  u.pattern_unit_bytes = {7};
  u.colour_a = {1};
  u.colour_b = {2};
  u.nhc_count = 4;
  u.mask_switch_mode = {3};
  u.use_head = {1, 1};
  u.masks[0].flags = 0x10000 | 0x40 | 0x200 | 0x1000 | 0x4000;
  // 200 fits a single byte, so the value survives the versions that store it in one.
  u.masks[0].disperse_b = 200;
  m.logics[0].flags = (1u << 9) | (1u << 17) | (1u << 6);
  m.logics[0].memory = {4, 9, 2};
  m.logics[0].b.mwsw = {1};
  // Reads back as 405 before 1.7 and as 45 from then on.
  m.logics[0].seqs[0].stored_kind = 45;
  // A negative feed shows whether the field keeps its sign.
  m.logics[0].seqs[0].feed = {-1};
  m.logics[0].variant_width = 2;
  m.logics[0].fixed_feed_offset = 77;
  m.cmd_units[0].cmd_flags = 0x5;
  m.cmd_units[0].remap_source = {1, 2};
  m.cmd_units[0].remap_target = {3, 4};
  return m;
}

TEST(ModelResource, BuilderAndParserAgreeOverTheVersionSwitches) {
  struct Case {
    int major, minor;
    std::int32_t kind;           // stored 45
    std::uint32_t maskFlags;     // 0x10000 needs 32-bit flags
    std::uint8_t switchMode;     // from 1.10
    std::uint16_t disperseB;     // u8 before 1.7
  };
  const std::uint32_t lowFlags = 0x40 | 0x200 | 0x1000 | 0x4000;
  // The versions lie on both sides of the switches: 1.6 and 1.7 for the kind, 1.9 and 1.10 for the
  // mask flags and the switch mode.
  const Case cases[] = {
      {1, 1, 405, lowFlags, 0, 200},  {1, 2, 405, lowFlags, 0, 200},  {1, 6, 405, lowFlags, 0, 200},
      {1, 7, 45, lowFlags, 0, 200},   {1, 9, 45, lowFlags, 0, 200},   {1, 10, 45, 0x10000 | lowFlags, 3, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    // The same model is written for every version, so a difference in the result comes from the
    // version alone.
    const mw::Model m = RichModel(c.major, c.minor);
    auto p = Parse(mw::Build(m));
    ASSERT_EQ(p->code, 0);
    const ICM_RESOURCE& icm = p->icm();
    const MLE_RESOURCE& mle = p->mle();
    EXPECT_EQ(mle.p_head_nozzle_num, (std::vector<std::uint32_t>{180, 180}));
    EXPECT_EQ(mle.p_head_overlap, (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(icm.table1, (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(icm.table4, (std::vector<std::int8_t>{-1, 2}));
    ASSERT_EQ(icm.table7.size(), 1u);
    // These words are read from 1.4 on, and the list is empty before that.
    EXPECT_EQ(icm.table7[0].words,
              c.minor >= 4 ? std::vector<std::uint32_t>{0xDEADBEEF} : std::vector<std::uint32_t>{});
    ASSERT_EQ(icm.loss_nozzle.pmc_entries.size(), 2u);
    EXPECT_TRUE(icm.loss_nozzle.pmc_entries[0].has_second);
    EXPECT_FALSE(icm.loss_nozzle.pmc_entries[1].has_second);
    EXPECT_EQ(icm.loss_nozzle.pmc_table, (Bytes{1, 2}));
    EXPECT_EQ(icm.p_mask_entry.at(0).mask_flags, c.maskFlags);
    EXPECT_EQ(icm.p_mask_entry.at(0).disperse_b, c.disperseB);
    EXPECT_EQ(mle.mask_switch_mode, c.switchMode);
    EXPECT_EQ(icm.p_line_ink, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(icm.unit_bytes8.size(), 8u);
    EXPECT_EQ(icm.bit13_record.b, (std::vector<std::uint16_t>{5, 6}));
    EXPECT_EQ(icm.bit10_record.bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(icm.bit8_record.values, (std::vector<std::uint16_t>{1440}));
    EXPECT_EQ(mle.nhc_on, 1);
    EXPECT_EQ(mle.nhc_count, 4);
    EXPECT_EQ(icm.loss_nozzle.unit_bytes, Bytes{7});
    EXPECT_EQ(icm.loss_nozzle.colour_b, Bytes{2});
    // Logic flags have 32 bits (and bit 17) from 1.7 only.
    EXPECT_EQ(icm.loss_nozzle.memory_reduction[1], c.minor >= 7 ? 9 : 0);
    EXPECT_EQ(p->rsc->sss->values, (std::vector<std::uint16_t>{9, 8}));
    EXPECT_EQ(p->rsc->rls->areas.size(), 2u);
    EXPECT_EQ(icm.stack_num, 2);
    // Read from 1.5 on, and 0 in older versions.
    EXPECT_EQ(icm.nozzle_area_ink_assign, c.minor >= 5 ? 1 : 0);
    ASSERT_EQ(mle.logic_num, 1);
    const MLE_LOGIC& g = mle.p_logic[0];
    EXPECT_EQ(g.p_seq.at(0).kind, c.kind);
    EXPECT_EQ(g.p_seq.at(0).p_feed, (std::vector<std::int32_t>{-1}));
    EXPECT_TRUE(g.p_seq.at(0).has_prop_area);
    EXPECT_EQ(g.fixed_feed_offset, 77u);
    EXPECT_EQ(g.pos_b.mwsw_index, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(p->esc().remap_target, (Bytes{3, 4}));
    // The stored flags are 0x5. The field keeps bit 2 at its own weight, 4, and does not reduce it
    // to 1.
    EXPECT_EQ(icm.cmd_flag2, 4);
    if (c.minor >= 3) {
      EXPECT_EQ(p->rsc->nlm->head_kind, (std::vector<std::uint16_t>{1, 2, 1, 2}));
      // The module stores the inks in reverse: the lines {1, 2, 3, 4} become {4, 3, 2, 1}.
      EXPECT_EQ(p->rsc->nlm->ink.line_ink, (Bytes{4, 3, 2, 1}));
      EXPECT_EQ(p->rsc->yds->head_column, (std::vector<std::uint16_t>{0, 1, 0, 1}));
      EXPECT_EQ(p->rsc->rls->kind2_lines, (std::vector<int>{1, 3}));
    }
  }
}

TEST(ModelResource, VersionOneOneUsesSingleByteIdentifiersAndOneWordPairs) {
  const Bytes v11 = mw::Build(mw::SmallModel(1, 1));
  const Bytes v12 = mw::Build(mw::SmallModel(1, 2));
  // Unit id, command id: 3 bytes each; pair and key: 4 bytes each; print
  // method: 3 bytes.
  EXPECT_EQ(v12.size() - v11.size(), 3u + 3u + 4u + 4u + 3u);
  auto p = Parse(v11);
  ASSERT_EQ(p->code, 0);
  EXPECT_EQ(p->mle().logic_num, 1);
}

TEST(ModelResource, CompressedFormDecodesToTheBuilderBytes) {
  const mw::Model m = RichModel(1, 10);
  const Bytes plain = mw::Build(m);
  const Bytes packed = mw::BuildCompressed(m);
  std::uint32_t size = 0;
  // The size is asked for first, because the caller provides the output buffer.
  ASSERT_EQ(IRAC_GetResourceDataSize(packed.data(), static_cast<std::uint32_t>(packed.size()), &size), 0);
  Bytes out(size);
  const ZRF_COMMON t = MakeZrfCommon();
  ASSERT_EQ(IRAC_DecompressResource(packed.data(), static_cast<std::uint32_t>(packed.size()), out.data(), size,
                                    nullptr, &t),
            0);
  // The decoded bytes match the plain form as a whole, header included.
  EXPECT_EQ(out, plain);
  // The parser does not decompress. It refuses the packed form, so decoding has to come before it.
  EXPECT_EQ(Parse(packed)->code, RSC_ERR_COMPRESSED);
}

TEST(ModelResource, SelectionRules) {
  {  // a unit identifier twice: the first record
    mw::Model m = mw::SmallModel(1, 10);
    // A second record with the same identifier. The two resolutions set next tell which of them
    // was taken.
    m.units.push_back(m.units[0]);
    m.units[1].h_resolution = 360;
    m.units[0].h_resolution = 1440;
    auto p = Parse(mw::Build(m));
    ASSERT_EQ(p->code, 0);
    EXPECT_EQ(p->icm().h_resolution, 1440);
  }
  {  // equal pairs share one logic; an all-ones pair has none
    mw::Model m = mw::SmallModel(1, 10);
    m.units[0].mode_mask = 0xF;
    // Read in slot order: {1, 0} opens logic 0, the all-ones pair gives -1, the repeated {1, 0}
    // shares logic 0, and {2, 0} opens logic 1.
    m.units[0].pairs = {{{{1, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {1, 0}, {2, 0}}}};
    mw::Logic second = m.logics[0];
    // The key {2, 0} matches the fourth pair, and pitch 3 tells this logic from the first.
    second.key_first = 2;
    second.nozzle_pitch = 3;
    m.logics.push_back(second);
    auto p = Parse(mw::Build(m));
    ASSERT_EQ(p->code, 0);
    EXPECT_EQ(p->mle().logic_index, (std::array<std::int32_t, 4>{0, -1, 0, 1}));
    ASSERT_EQ(p->mle().logic_num, 2);
    EXPECT_EQ(p->mle().p_logic[1].nozzle_pitch, 3);
  }
  {  // the paper source's rank among the set bits of the mask
    mw::Model m = mw::SmallModel(1, 10);
    m.units[0].paper_source_mask = 0x16;  // sources 1, 2, 4
    // Sources 1, 2 and 4 have ranks 0, 1 and 2, so source 2 takes 20, and source 4 takes the third
    // command value, 3.
    m.units[0].head_top_base = {10, 20, 30};
    m.units[0].pairs.assign(3, m.units[0].pairs[0]);
    m.cmd_units[0].cmd_value = {1, 2, 3};
    auto p = Parse(mw::Build(m), 7, 2);
    ASSERT_EQ(p->code, 0);
    EXPECT_EQ(p->mle().head_top_base, 20u);
    EXPECT_EQ(p->icm().cmd_value, 2u);
    EXPECT_EQ(Parse(mw::Build(m), 7, 4)->icm().cmd_value, 3u);
    // Bit 0 of 0x16 is clear, so source 0 has no rank and is refused.
    EXPECT_EQ(Parse(mw::Build(m), 7, 0)->code, RSC_ERR_PAPER_SOURCE);
  }
  {  // F bit 15 reads no counts for tables 4, 5 and 9
    mw::Model m = mw::SmallModel(1, 10);
    m.model_flags = 0x8000 | 0x0008 | 0x0010 | 0x0020 | 0x0040;
    m.table4 = {1};
    m.table5 = {2};
    m.table9 = {3};
    m.table8 = {4, 5};
    auto p = Parse(mw::Build(m));
    ASSERT_EQ(p->code, 0);
    EXPECT_TRUE(p->icm().table4.empty());
    EXPECT_TRUE(p->icm().table5.empty());
    EXPECT_TRUE(p->icm().table9.empty());
    // Table 8 still holds its two values, so leaving out the other three tables keeps the reading
    // in step.
    EXPECT_EQ(p->icm().table8, (std::vector<std::int8_t>{4, 5}));
  }
}

TEST(ModelResource, RefusalCodes) {
  using Edit = std::function<void(mw::Model&)>;
  // `unitNo` is the unit asked for. The model holds unit 7, so asking for 8 is enough for the
  // first case.
  struct Case {
    const char* what;
    Edit edit;
    std::uint32_t unitNo;
    std::int32_t code;
  };
  const Case cases[] = {
      {"unit missing", [](mw::Model&) {}, 8, RSC_ERR_NO_UNIT},
      {"paper source", [](mw::Model& m) { m.units[0].paper_source_mask = 2; }, 7, RSC_ERR_PAPER_SOURCE},
      {"logic missing", [](mw::Model& m) { m.logics[0].key_first = 9; }, 7, RSC_ERR_NO_LOGIC},
      {"command unit missing", [](mw::Model& m) { m.cmd_units[0].id = 9; }, 7, RSC_ERR_NO_CMD_UNIT},
      {"variant width 5",
       [](mw::Model& m) {
         // This case moves itself to version 1.9, while the others stay at 1.10.
         m.major = 1;
         m.minor = 9;
         m.logics[0].variant_width = 5;
       },
       7, RSC_ERR_VARIANT_WIDTH},
      {"length unit 0", [](mw::Model& m) { m.length_unit = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"h resolution 0", [](mw::Model& m) { m.units[0].h_resolution = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"v resolution 0", [](mw::Model& m) { m.units[0].v_resolution = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"bit length 3", [](mw::Model& m) { m.units[0].bit_len = 3; }, 7, RSC_ERR_BAD_VALUE},
      {"bit length 0", [](mw::Model& m) { m.units[0].bit_len = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"raster resolution 0", [](mw::Model& m) { m.cmd_units[0].raster_h_resolution = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"command h unit 0", [](mw::Model& m) { m.cmd_units[0].cmd_h_unit = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"command v unit 0", [](mw::Model& m) { m.cmd_units[0].cmd_v_unit = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"nozzle pitch 0", [](mw::Model& m) { m.logics[0].nozzle_pitch = 0; }, 7, RSC_ERR_BAD_VALUE},
      {"bit 8 record with a first value 0",
       [](mw::Model& m) {
         // A record whose first value is 0 is refused, whereas one with no values is accepted, as
         // the next test shows.
         m.units[0].unit_option = {1u << 8};
         m.units[0].bit8_values = {0};
       },
       7, RSC_ERR_BAD_VALUE},
  };
  for (const Case& c : cases) {
    // The edit works on a fresh model, so the cases do not depend on their order.
    mw::Model m = mw::SmallModel(1, 10);
    c.edit(m);
    EXPECT_EQ(Parse(mw::Build(m), c.unitNo)->code, c.code) << c.what;
  }
  Bytes plain = mw::Build(mw::SmallModel(1, 10));
  EXPECT_EQ(Parse({})->code, RSC_ERR_NOT_AVAILABLE);
  Bytes minor = plain;
  // Bytes 2 and 3 hold the minor version, low byte first, so this makes it 0x8000 and leaves the
  // major version alone.
  minor[2] = 0x00;
  minor[3] = 0x80;
  EXPECT_EQ(Parse(minor)->code, RSC_ERR_VERSION);
  Bytes packed = plain;
  // Sets just the mark for the packed form. The body is still plain, so the refusal rests on the
  // mark.
  packed[4] = 1;
  EXPECT_EQ(Parse(packed)->code, RSC_ERR_COMPRESSED);
}

// Valid resources that an earlier reading refused: the option records of U
// bits 8 and 13 without values, and a last logic of step-less pass-sequence
// records (18 bytes each) with hardly anything behind it.
TEST(ModelResource, EmptyOptionRecordsAndStepLessRecords) {
  mw::Model m = mw::SmallModel(1, 10);
  // Both bits are set while their lists are emptied, so the records are present with a count of 0.
  m.units[0].unit_option = {(1u << 8) | (1u << 13)};
  m.units[0].bit8_values.clear();
  m.units[0].bit13_a.clear();
  m.units[0].bit13_b.clear();
  auto p = Parse(mw::Build(m));
  ASSERT_EQ(p->code, 0);
  EXPECT_TRUE(p->icm().has_bit8);
  EXPECT_TRUE(p->icm().bit8_record.values.empty());
  EXPECT_TRUE(p->icm().has_bit13);
  EXPECT_EQ(p->icm().bit13_record.num, 0);
  EXPECT_TRUE(p->icm().bit13_record.a.empty());

  mw::Model s = mw::SmallModel(1, 10);
  s.logics.resize(1);
  // Forty records of 18 bytes make 720 bytes. A check that expected more room per record than that
  // would refuse this valid resource.
  s.logics[0].seqs.assign(40, mw::PassSeq{});
  // Numbers the records, so the last one shows whether all forty were read in step.
  for (int i = 0; i < 40; ++i) s.logics[0].seqs[static_cast<std::size_t>(i)].end_raster = i;
  // Takes away what would follow the records, so that hardly any bytes are left to hide a size
  // estimate that is too high.
  s.logics[0].spans.clear();
  s.logics[0].b = s.logics[0].c = s.logics[0].d = mw::PosTable{};
  s.logics[0].padding.clear();
  auto q = Parse(mw::Build(s));
  ASSERT_EQ(q->code, 0);
  ASSERT_EQ(q->mle().p_logic[0].seq_num, 40u);
  EXPECT_EQ(q->mle().p_logic[0].p_seq[39].end_raster, 39);
}

TEST(ModelResource, EveryPrefixAndRandomDamageGiveACode) {
  const Bytes full = mw::Build(RichModel(1, 10));
  // Starts at 1, because an empty resource is not registered and answers a code of its own.
  for (std::size_t n = 1; n < full.size(); ++n) {
    // An exact-size block: AddressSanitizer catches any read past it.
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_NE(Parse(prefix)->code, 0) << n;
  }
  // A fixed seed makes the same damage on every run.
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    Bytes b = full;
    // Leaves the 16 header bytes alone, so the damage falls behind them and is not stopped by the
    // version or the packed mark.
    for (int k = 0; k < 3; ++k) b[16 + rng() % (b.size() - 16)] = static_cast<std::uint8_t>(rng());
    // The code is not checked, since damaged bytes may still form a valid model. The call just has
    // to return without touching memory that is not its own.
    Parse(b);
  }
}

TEST(SubModules, WorkedCases) {
  // `actual` reduces a whole sequence of calls to one number, so that modules with different
  // interfaces fit one table.
  struct Case {
    const char* what;
    std::function<int()> actual;
    int expected;
  };
  // Answers the layer of one nozzle out of 180. With starts 0 and 100, nozzle 99 is in layer 0 and
  // nozzle 100 in layer 1; with a first start of 20, nozzles 0 to 19 still get layer 0.
  auto layers = [](std::vector<std::uint16_t> starts, int nozzle) {
    LHT lht;
    LHT_SetOnOff(&lht, true);
    LHT_SetVirtualNozzleArrayNum(&lht, 1);
    lht.stack_num = 2;
    lht.layer_start.assign(starts.begin(), starts.end());
    // The values 7 and 8 differ from the layer numbers 0 and 1, so a result cannot confuse the
    // two.
    lht.layer_ht_index = {7, 8};
    LHT_CreateLayerArrayOfVirtualNozzleArray(180, &lht);
    return LHT_GetLayerArrayOfVirtualNozzleArray(0, &lht)[nozzle];
  };
  auto lineCode = [](int line) {
    NLM nlm;
    NLM_SetOnOff(&nlm, true);
    NLM_PrepareBeforeLoadingResource(1, 4, true, &nlm);
    const std::uint8_t codes[] = {1, 2, 3, 4};
    NLM_SetRastelColorCodeInOrderOfNozzleLine(4, codes, &nlm);
    return static_cast<int>(nlm.ink.line_ink.at(static_cast<std::size_t>(line)));
  };
  auto chipShift = [] {
    NLM nlm;
    NLM_SetOnOff(&nlm, true);
    NLM_PrepareBeforeLoadingResource(4, 2, true, &nlm);
    nlm.head_kind = {1, 1};
    const std::uint8_t codes[] = {5, 6};
    NLM_SetRastelColorCodeInOrderOfNozzleLine(2, codes, &nlm);
    const std::uint16_t chips[] = {0, 1, 2};
    NLM_SetChipUsed(1, 3, chips, &nlm);
    return NLM_GetHeadVerticalShiftAmount(6, &nlm);
  };
  auto yShift = [](std::int16_t num, std::int16_t den) {
    YDS yds;
    YDS_SetOnOff(&yds, true);
    YDS_PrepareBeforeLoadingResource(1, true, true, &yds);
    yds.shift_unit = 2;
    const std::uint8_t codes[] = {9};
    YDS_SetRastelColorCodeInOrderOfNozzleLine(1, codes, &yds);
    const std::int32_t r = YDS_SetCorrectionArray(1, 1, &num, &den, &yds);
    // Passes on a refusal of the correction table; otherwise it gives the shift, unit times
    // numerator over denominator: 2 * 3 / 2 = 3. A denominator of 0 thus shows up as its error
    // code.
    return r != 0 ? r : YDS_GetShiftAmount(9, 0, &yds);
  };
  auto disabled = [](int timing, std::uint8_t ink, int nozzle) {
    RLS rls;
    RLS_SetOnOff(&rls, true);
    RLS_PrepareBeforeLoadingModelResource(6, true, &rls);
    const std::uint16_t kinds[] = {1, 1, 1, 2, 1, 2};
    RLS_CopyHeadKindOfNozzleLine(kinds, &rls);
    const std::uint8_t codes[] = {15, 14, 13, 12, 11, 10};  // line k gets 10 + k
    RLS_SetRastelColorCodeInOrderOfNozzleLine(6, codes, &rls);
    // Timings count from 1: timing 1 takes {10, 11}, timing 2 takes {20}, and timing 3 has no list
    // and switches nothing off.
    rls.areas = {{10, 11}, {20}};
    RLS_SetDischargeTiming(timing, &rls);
    return RLS_JudgedDisableNozzleArea(ink, nozzle, &rls);
  };
  // Loads two records into one block, which keeps the larger value at each place: {4, 9, 2} and
  // {6, 1, 2} give {6, 9, 2}.
  auto memoryReduction = [](int i) {
    LNC_RESOURCE block;
    const std::uint8_t a[] = {1, 0, 0, 0, 4, 0, 9, 0, 2, 0};
    const std::uint8_t b[] = {1, 0, 0, 0, 6, 0, 1, 0, 2, 0};
    RscCursor ca(a, sizeof a), cb(b, sizeof b);
    LNC_LoadMWUnitResource(&block, ca);
    LNC_LoadMWUnitResource(&block, cb);
    return static_cast<int>(block.memory_reduction[i]);
  };
  // Looks at one refused call from two sides: its code, and the mark that has to stay unset after
  // it.
  auto lossMax = [](bool setFlag) {
    LNC lnc;
    const std::int32_t r = LNC_SetLossNozzleMax(0, &lnc);
    return setFlag ? static_cast<int>(lnc.loss_max_set) : r;
  };
  auto noSecondPart = [](bool consumedAll) {
    // version 1.4 flag byte (no pattern table), 3 bytes, one entry 2 x 1, k1 = 0
    const std::uint8_t d[] = {0, 0, 0, 0, 1, 2, 0, 1, 0, 0};
    // The data ends right after the zero count, so an attempt to read a second part would run past
    // the end.
    RscCursor c(d, sizeof d);
    LNC_RESOURCE block;
    LNC_LoadModelResource(2, &block, c, true);
    // Gives either the bytes left over or the mark of the entry. Both have to be 0.
    return consumedAll ? static_cast<int>(c.Left()) : static_cast<int>(block.pmc_entries.at(0).has_second);
  };
  const Case cases[] = {
      {"starts 0/100: nozzle 99", [&] { return layers({0, 100}, 99); }, 0},
      {"starts 0/100: nozzle 100", [&] { return layers({0, 100}, 100); }, 1},
      {"starts 0/100: nozzle 179", [&] { return layers({0, 100}, 179); }, 1},
      {"starts 20/100: nozzle 0", [&] { return layers({20, 100}, 0); }, 0},
      {"starts 20/100: nozzle 19", [&] { return layers({20, 100}, 19); }, 0},
      {"line 0 code", [&] { return lineCode(0); }, 4},
      {"line 3 code", [&] { return lineCode(3); }, 1},
      {"chips 0,1,2 of 4 heads", chipShift, 1},
      {"shift 2 x 3 / 2", [&] { return yShift(3, 2); }, 3},
      {"shift 2 x -3 / 2", [&] { return yShift(-3, 2); }, -3},
      {"zero denominator", [&] { return yShift(3, 0); }, YDS_ERR_ZERO_DENOMINATOR},
      {"kind-2 line 3 outside timing 1", [&] { return disabled(1, 13, 5); }, 1},
      {"kind-2 line 3 inside timing 1", [&] { return disabled(1, 13, 11); }, 0},
      {"kind-2 line 5 inside timing 2", [&] { return disabled(2, 15, 20); }, 0},
      {"line 0 never", [&] { return disabled(1, 10, 5); }, 0},
      {"timing 3 none", [&] { return disabled(3, 13, 5); }, 0},
      {"memory reduction 0", [&] { return memoryReduction(0); }, 6},
      {"memory reduction 1", [&] { return memoryReduction(1); }, 9},
      {"memory reduction 2", [&] { return memoryReduction(2); }, 2},
      {"loss-nozzle maximum 0", [&] { return lossMax(false); }, CCMN_ERR_LOSS_MAX},
      {"loss-nozzle maximum 0 not set", [&] { return lossMax(true); }, 0},
      {"k1 = 0: no second part", [&] { return noSecondPart(false); }, 0},
      {"k1 = 0: nothing more read", [&] { return noSecondPart(true); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual(), c.expected) << c.what;
}

using mwtest::RefusalCodes;
using mwtest::RefusingTable;

// Like Parse, but with a platform table chosen by the caller. It destroys the instance itself,
// because the callers want nothing but the code.
std::int32_t ParseThrough(const ZRF_COMMON& table, const Bytes& res) {
  static RSC_UNIT_ID id;
  id = {7, 0};
  CIRACResourceData store;
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  // Works on a copy, since the contexts point to a store that exists for this call alone and the
  // caller's table is used again.
  ZRF_COMMON t = table;
  t.resourceContext = t.resourceContext2 = &store;
  RSC_INSTANCE* rsc = nullptr;
  const std::int32_t code = RSC_Constructor(&rsc, &id, &t);
  RSC_Destructor(rsc);
  return code;
}

// The model's lists come from the platform table: a refused list answers the
// code of its block, the sub-modules' lists their own codes.
TEST(ModelResource, EachRefusedListAnswersItsCode) {
  // Starts from the rich model and adds the lists that it lacks, so that their requests come up
  // too.
  mw::Model rich = RichModel(1, 10);
  mw::Unit& u = rich.units[0];
  u.unit_table = {5, 6};
  mw::MaskEntry values;
  values.value_num = 2;
  values.values = {1, 2};
  u.masks.push_back(values);
  u.pol_table = {0, 1};
  rich.logics[0].null_kind = {10, 3};
  rich.logics[0].null_no = {4, 5};
  // Split nozzle lines, the stacked-halftone record and a POL table by column.
  mw::Model split = mw::SmallModel(1, 10);
  mw::Unit& v = split.units[0];
  // Bits 6, 7 and 9 are not set in the rich model, so these sections need this second model.
  v.unit_option = {(1u << 9) | (1u << 6) | (1u << 7)};
  v.split_d = 1;
  v.split_codes = {1};
  v.stack_column_ink = {1};
  v.stack_input_ink = {1};
  v.stack_column_no = {0};
  v.pol_table = {0};
  const ZRF_COMMON table = RefusingTable();
  // The model is built and parsed anew on every run of the step, so one refusal leaves nothing
  // behind for the next.
  std::set<std::int32_t> codes = RefusalCodes([&] { return ParseThrough(table, mw::Build(rich)); });
  const std::set<std::int32_t> more = RefusalCodes([&] { return ParseThrough(table, mw::Build(split)); });
  // Neither model reaches all the lists, so the two sets are joined before the comparison.
  codes.insert(more.begin(), more.end());
  const std::set<std::int32_t> want = {
      RSC_ERR_ALLOC_BLOCK, RSC_ERR_ALLOC_HEAD_NOZZLES, RSC_ERR_ALLOC_HEAD_OVERLAP, RSC_ERR_ALLOC_COLUMN_FACTOR,
      RSC_ERR_ALLOC_MODEL_TABLE, RSC_ERR_ALLOC_CMD_TABLES, RSC_ERR_ALLOC_BIT13, RSC_ERR_ALLOC_INK_CODES,
      RSC_ERR_ALLOC_COLUMN_OFFSETS, RSC_ERR_ALLOC_PAIRS, RSC_ERR_ALLOC_BIT11, RSC_ERR_ALLOC_UNIT_TABLE,
      RSC_ERR_ALLOC_MASK_ENTRIES, RSC_ERR_ALLOC_STACK, RSC_ERR_ALLOC_POL_TABLE, RSC_ERR_ALLOC_MASK_PART,
      RSC_ERR_ALLOC_USE_HEAD, RSC_ERR_ALLOC_SPLIT, RSC_ERR_ALLOC_BIT10, RSC_ERR_ALLOC_BIT8, RSC_ERR_ALLOC_LOGICS,
      RSC_ERR_ALLOC_SEQS, RSC_ERR_ALLOC_LOGIC_NULL, RSC_ERR_ALLOC_SEQ_ARRAYS, RSC_ERR_ALLOC_LOGIC_TABLES,
      RSC_ERR_ALLOC_REMAP,
      // layered halftone: layer starts, halftone indices, layer inks
      110302, 110303, 110304,
      // SSS list
      120302,
      // loss-nozzle pattern and colour parts
      160302, 150302,
      // Y-direction shift: head columns, line inks
      180302, 180308,
      // nozzle-line map: head kinds, line inks
      190302, 190305,
      // discharge timing: head kinds, areas, area list, kind-2 lines, line inks
      200302, 200303, 200304, 200305, 200306,
  };
  // The sets have to be equal: a code that no model brings up fails just like one that is not
  // listed. A new list in the parser therefore needs its code above and a model that asks for it.
  EXPECT_EQ(codes, want);
}

// The sub-modules' job-time tables come from the table of their model.
TEST(SubModules, RefusedTablesAnswerTheirCodes) {
  const ZRF_COMMON table = RefusingTable();
  // A row names one job-time step and the full set of codes it can answer when its lists are
  // refused.
  struct Row {
    const char* what;
    std::function<std::int32_t()> step;
    std::set<std::int32_t> codes;
  };
  const Row rows[] = {
      {"layers of the virtual nozzles",
       [&] {
         LHT lht;
         // No parser has run here, so the module is given the refusing table by hand.
         lht.zrf = &table;
         LHT_SetOnOff(&lht, true);
         LHT_SetVirtualNozzleArrayNum(&lht, 2);
         return LHT_CreateLayerArrayOfVirtualNozzleArray(16, &lht);
       },
       {110305}},
      {"chips in use",
       [&] {
         NLM nlm;
         nlm.zrf = &table;
         NLM_SetOnOff(&nlm, true);
         // The line count is set directly and no loading step runs, so the codes expected are
         // those of NLM_SetChipUsed alone.
         nlm.nlm_line_num = 3;
         const std::uint16_t chips[] = {0, 1};
         return NLM_SetChipUsed(1, 2, chips, &nlm);
       },
       {190303, 190304}},
      {"correction tables",
       [&] {
         YDS yds;
         yds.zrf = &table;
         YDS_SetOnOff(&yds, true);
         yds.yds_line_num = 2;
         // Both denominators are 1, so the zero-denominator refusal stays out of the set of codes.
         const std::int16_t num[] = {1, 2}, den[] = {1, 1};
         return YDS_SetCorrectionArray(1, 2, num, den, &yds);
       },
       {180303, 180304, 180307}},
      {"colour positions",
       [&] {
         YDS yds;
         // Unlike the other rows, this one does not switch the module on, and the list is asked
         // for all the same.
         yds.zrf = &table;
         const std::uint8_t inks[] = {1, 2};
         const std::int16_t offsets[] = {3, 4};
         return YDS_SetCorrectionArrayOfColorPosOffset(2, inks, offsets, &yds);
       },
       {180309}},
  };
  for (const Row& r : rows) EXPECT_EQ(RefusalCodes(r.step), r.codes) << r.what;
}

}  // namespace
