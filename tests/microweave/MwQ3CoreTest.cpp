// The older generation's core (weaving) module at the engine entry, with
// models written by the test kit in the older layout. The library's own
// controller never starts it (it always asks for the simple transform), so
// the jobs here start at the entry without instruction 8.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "microweave/core/CoreModule.h"
#include "microweave/engine/Irac.h"
#include "microweave/logic/MleEngine.h"
#include "microweave/pol/PolMask.h"
#include "testkit/microweave/CommandDecoder.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/stm/SimpleTransform.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/Q3ModelWriter.h"
#include "tests/microweave/RefusingTable.h"

namespace {

namespace kit = zr::testkit::mwq3;
using V = std::vector<std::int32_t>;

std::int32_t Capture(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(context);
  v->insert(v->end(), data, data + size);
  return 1;
}

struct Job {
  CIRACResourceData store;
  ZRF_COMMON zrf{};
  std::vector<std::uint8_t> out;
  std::vector<std::int8_t> shift = std::vector<std::int8_t>(32, 0);
  IRACS_IDENTIFIER_Q3 id{7, 0};
  IRACS_PRINTDATA_INFO_Q3 info{8, 64, 1};
  IRACS_OPTION_Q3 option{0, nullptr, 0};
  IRACS_VALUE_Q3 value{};
  void* job = nullptr;

  explicit Job(const kit::Model& m) {
    for (const auto& [rid, bytes] : kit::Write(m)) {
      std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(bytes.size()));
      std::memcpy(block, bytes.data(), bytes.size());
      store.AddReplaceResource(rid, block, static_cast<std::uint32_t>(bytes.size()));
    }
    zrf = MakeZrfCommon();
    zrf.resourceContext = zrf.resourceContext2 = &store;
    zrf.SendData = Capture;
    zrf.sendContext = &out;
    option.p_shift = shift.data();
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { IRAC_EndJob(job); }
  std::int32_t Start() { return IRAC_StartJob(&job, &id, &info, &option, &value, &zrf); }
  ICM_INSTANCE* Core() const { return static_cast<ICM_INSTANCE*>(job); }
};

// One head of 8 nozzles at pitch 1, feed 8: every raster once, ink code 1
// printed in colour 11.
kit::Model BandModel() {
  kit::Model m = kit::SmallModel();
  m.head_values = {8};  // nozzles of the one head
  m.table_a = {1};
  m.table_b = {11};
  kit::Unit3& u = m.unit;
  u.line_ink = {1};
  u.line_offset = {0};
  u.core_top = {0};
  u.core_bottom = {0};
  kit::Logic& g = m.logics[0];
  g.pitch = 1;
  g.seqs = {{1, 0, -1, {8}, {{0, 8}}, {1}, {0}, {}}};
  g.spans = {0};
  g.b = {{4}, {0}, {0}, {0}};
  m.unit5.core_value = {16};
  return m;
}

// Job start: the records are checked before the platform table, so a job
// with both faults reports the record's code.
TEST(MwQ3Core, JobStartChecksRecordsBeforeTheTable) {
  struct Case {
    const char* name;
    std::function<void(Job&)> change;
    std::int32_t code;
  };
  const Case cases[] = {
      {"valid", [](Job&) {}, 0},
      {"no shift table", [](Job& j) { j.option.p_shift = nullptr; }, 7},
      {"paper source 5", [](Job& j) { j.id.paper_source = 5; }, 9},
      {"length 0", [](Job& j) { j.info.length = 0; }, 9},
      {"no inks", [](Job& j) { j.info.ink_num = 0; }, 9},
      {"33 inks", [](Job& j) { j.info.ink_num = 33; }, 9},
      {"correction 128", [](Job& j) { j.option.correction = 128; }, 9},
      {"width 0", [](Job& j) { j.info.h_size = 0; }, 9},
      {"shift 17", [](Job& j) { j.shift[0] = 17; }, 10},
      {"shift -17", [](Job& j) { j.shift[0] = -17; }, 10},
      {"shifts -16 and 16", [](Job& j) { j.shift[0] = -16, j.shift[1] = 16, j.info.ink_num = 2; }, 0},
      {"shift 17 past the inks", [](Job& j) { j.shift[1] = 17; }, 0},
      {"memmove missing", [](Job& j) { j.zrf.Memmove = nullptr; }, 6},
      {"memrsearch missing", [](Job& j) { j.zrf.Memrsearch = nullptr; }, 6},
      // Without buffered lines the width is not looked at, the table needs
      // fewer functions but its four reserved slots.
      {"unbuffered, width 0, no table",
       [](Job& j) { j.option.instruction = 4, j.info.h_size = 0, j.zrf.Malloc = nullptr; }, 6},
      {"unbuffered, reserved slots empty", [](Job& j) { j.option.instruction = 4; }, 6},
  };
  for (const Case& c : cases) {
    kit::Model m = BandModel();
    m.table_a = {1, 2};
    m.table_b = {11, 12};
    Job j(m);
    c.change(j);
    EXPECT_EQ(j.Start(), c.code) << c.name;
    // The same fault with no platform table: a record's code still comes first.
    if (c.code == 7 || c.code == 9 || c.code == 10) {
      Job k(m);
      c.change(k);
      EXPECT_EQ(IRAC_StartJob(&k.job, &k.id, &k.info, &k.option, &k.value, nullptr), c.code) << c.name;
    }
  }
  Job j(BandModel());
  EXPECT_EQ(IRAC_StartJob(&j.job, nullptr, &j.info, &j.option, &j.value, nullptr), 7);
  EXPECT_EQ(IRAC_StartJob(&j.job, &j.id, &j.info, &j.option, &j.value, nullptr), 4);
  EXPECT_EQ(j.job, nullptr);
}

// The mask kind that gives the work word (flag bits 0x30) may carry one
// value; two refuse the job.
TEST(MwQ3Core, WorkWordKindWithTwoValuesRefusesTheJob) {
  for (const auto& [values, code] : std::vector<std::pair<std::vector<std::uint16_t>, std::int32_t>>{
           {{0xAA}, 0}, {{0xAA, 0x55}, 91}, {{}, 0}}) {
    kit::Model m = BandModel();
    m.unit.entries = {{0x30, values}};
    Job j(m);
    EXPECT_EQ(j.Start(), code) << values.size();
  }
}

// The offset tables against a plain walk of x -> (13x + 7) mod m.
TEST(MwQ3Core, OffsetTablesHoldEveryNonZeroStepOnce) {
  struct Case {
    int modulus;
    std::vector<int> begin;
  };
  for (const Case& c : {Case{64, {58, 57, 44, 3}}, Case{32, {26, 25, 12, 3}}}) {
    ICM_RESOURCE res;
    ASSERT_EQ(c.modulus == 64 ? ICM_Alloc_OffsetTable_1B(&res) : ICM_Alloc_OffsetTable_2B(&res), 0);
    const ZrfList<std::int8_t>& got = c.modulus == 64 ? res.table4 : res.table5;
    std::vector<int> model;
    for (int i = 0, x = c.modulus - 1; i < c.modulus; ++i) {
      x = (13 * x + 7) % c.modulus;
      if (x != 0) model.push_back(x);
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.modulus - 1));
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], model[i]) << c.modulus << " at " << i;
    for (std::size_t i = 0; i < c.begin.size(); ++i) EXPECT_EQ(got[i], c.begin[i]) << c.modulus;
    const std::set<int> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size());
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), c.modulus - 1);
  }
}

// A page shift of s dots turns head i's work word right by B x (s / u, plus
// one for the first s mod u heads); the complement follows.
TEST(MwQ3Core, ShiftTurnsEachHeadsWorkWord) {
  ICM_MASK_ENTRY e;
  e.mask_flags = 0x10;
  e.p_mask_value = {0x81};
  PMM_WORK work;
  ASSERT_EQ(ICM_Alloc_POLMaskWork(&work, 1, &e, 4), 0);
  const std::uint32_t v = 0x81818181u;
  auto rotr = [](std::uint32_t x, int k) { return k == 0 ? x : (x >> k) | (x << (32 - k)); };
  // u = 3 heads' unit, s = 4 dots, B = 2 bits: head 0 turns 2 x 2 bits, the others 1 x 2.
  ICM_ShiftPOLMaskPattern(&work, 4, 2, 3, 4);
  const std::uint32_t want[4] = {rotr(v, 4), rotr(v, 2), rotr(v, 2), rotr(v, 2)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(work.work_pattern[static_cast<std::size_t>(i)], want[i]) << i;
    EXPECT_EQ(work.work_inverse[static_cast<std::size_t>(i)], ~want[i]) << i;
  }
}

// Feed-transition passes past the first take an entry already in use with
// their pass count (and the flags of the transition row's entry) before a new
// record is made for them; every record is built with the pass count of its
// POL: stored-pattern rows k (and len/2 + k for the complement), each byte
// repeated to the row length.
TEST(MwQ3Core, FeedTransitionRowsReuseAnEqualEntry) {
  MLE_RESOURCE logic;
  logic.p_logic.resize(1);
  MLE_PASS_SEQ seq;
  seq.has_pol_index = 1;
  seq.p_pol_index = {0, 1, 2};
  logic.p_logic[0].p_seq = {seq};
  MLE_INSTANCE mle;
  mle.rsc = &logic;
  mle.logic.logic_flags = 0x10;  // feed-transition passes counted
  // The transition row is POL index 1 (3 passes); the later transition passes
  // have 2 and 5 passes.
  const ZRF_COMMON zrf = MakeZrfCommon();
  ASSERT_TRUE(mle.ftrans_table.Allocate(&zrf, 3));
  const int passes[3] = {3, 2, 5};
  for (int t = 0; t < 3; ++t) mle.ftrans_table[static_cast<std::size_t>(t)].end = static_cast<std::int16_t>(passes[t]);
  mle.ftrans_table[0].pol_index = 1;
  mle.count[MLE_FTRANS] = 3;

  ICM_RESOURCE res;
  res.pol_num = 3;
  res.p_pol_table = {0, 1, 2};
  res.bit_len = 1;
  ICM_TABLE7_ENTRY t7;
  t7.n = 1;
  t7.len = 10;
  t7.data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  res.table7 = {t7};
  for (int n : {2, 3, 4}) {
    ICM_MASK_ENTRY e;
    e.mask_flags = 0x200;
    e.mask_value_num = static_cast<std::uint16_t>(n);
    e.has_disperse = true;
    e.disperse_a = 4;
    e.disperse_b = 0;
    res.p_mask_entry.push_back(e);
  }
  PMM_STATE st;
  const std::uint8_t ink = 1;
  ASSERT_EQ(ICM_Alloc_POLMaskPattern(&st, &res, &mle, 1, &ink), 0);
  // POL index 3 (2 passes) takes entry 0; POL index 4 (5 passes) a new record
  // made from the transition row's entry 1.
  EXPECT_EQ(st.crpm, (std::vector<std::uint16_t>{0, 1, 2, 0, 3}));
  ASSERT_EQ(st.records.size(), 5u);
  EXPECT_EQ(st.records[3].entry_index, 1);
  EXPECT_EQ(st.records[4].entry_index, 0xFFFF);
  // Rows of each record: its POL's pass count of the table's rows.
  auto rows = [](int from, int n) {
    std::vector<std::uint8_t> v;
    for (int k = 0; k < n; ++k) v.insert(v.end(), 4, static_cast<std::uint8_t>(from + k));
    return v;
  };
  const struct {
    std::size_t record;
    int passes;
  } built[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5}};
  for (const auto& b : built) {
    const PMM_DIS_POL_MASK& r = st.records[b.record];
    EXPECT_EQ(r.row_num, b.passes) << b.record;
    EXPECT_EQ(r.pattern, rows(1, b.passes)) << b.record;
    EXPECT_EQ(r.inverse, rows(6, b.passes)) << b.record;
  }
  EXPECT_TRUE(st.records[4].pattern.empty());
}

// A line inside an overlap range adds that range's mask to the result: a
// work-word kind (0x30) counts one, a pattern kind two; above 2 the line is
// masked with two patterns.
TEST(MwQ3Core, OverlapMaskGrowsTheResult) {
  struct Case {
    int current;
    std::uint32_t kind;
    int result;
  };
  for (const Case& c : {Case{0, 0x10, 1}, Case{0, 0x20, 1}, Case{0, 0x01, 2}, Case{0, 0x31, 2}, Case{1, 0x30, 3},
                        Case{1, 0x40, 4}, Case{2, 0x10, 4}, Case{2, 0x200, 5}})
    EXPECT_EQ(ICM_GrowMaskResult(c.current, c.kind), c.result) << c.current << " " << c.kind;
}

std::int32_t Draw(Job& j, int row, int lines, const std::uint8_t* line) {
  const std::uint8_t* p[3] = {line, line, line};
  IRACS_RASTERDATA d{p, 8, static_cast<std::int16_t>(lines), row};
  return IRAC_DrawData(j.job, &d);
}

TEST(MwQ3Core, ThreeLinesACallFailThePageWhichThenClosesClean) {
  Job j(BandModel());
  ASSERT_EQ(j.Start(), 0);
  const std::int8_t ink = 1;
  const std::uint8_t line[8] = {0xFF};
  ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
  EXPECT_EQ(IRAC_DrawData(j.job, nullptr), 13);
  EXPECT_EQ(Draw(j, 0, 2, line), 0);
  EXPECT_EQ(Draw(j, 2, 3, line), 14);
  EXPECT_EQ(j.Core()->state, 3);
  EXPECT_EQ(Draw(j, 5, 1, line), 54);
  EXPECT_EQ(IRAC_EndPage(j.job), 0);
  EXPECT_EQ(j.Core()->state, 4);
  EXPECT_EQ(IRAC_EndPage(j.job), 53);
}

// The model's margins are 32-bit values: margins that leave a page length no
// int holds refuse the page instead of wrapping it.
TEST(MwQ3Core, MarginsPastTheIntRangeRefuseThePage) {
  kit::Model m = BandModel();
  m.unit.core_top = {std::numeric_limits<std::int32_t>::min()};
  Job j(m);
  ASSERT_EQ(j.Start(), 0);
  const std::int8_t ink = 1;
  EXPECT_EQ(IRAC_StartPage(j.job, 0, &ink), 11);
  EXPECT_EQ(j.Core()->state, 4);
}

// A sequence that ends far below the page schedules the page's passes as one
// that ends with the page.
TEST(MwQ3Core, SequenceEndingFarBelowThePageSchedulesThePage) {
  std::int32_t passes[2] = {};
  for (int i = 0; i < 2; ++i) {
    kit::Model m = BandModel();
    m.logics[0].seqs[0].end = i == 0 ? 0 : 0x7FFFFFF0;
    Job j(m);
    ASSERT_EQ(j.Start(), 0);
    const std::int8_t ink = 1;
    ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0) << i;
    passes[i] = j.Core()->mle->TotalPasses();
  }
  EXPECT_EQ(passes[0], passes[1]);
  EXPECT_GT(passes[0], 0);
}

// Without buffered lines (instruction 4) a job and its pages run, but nothing
// may be drawn.
TEST(MwQ3Core, UnbufferedJobRefusesLines) {
  Job j(BandModel());
  j.option.instruction = 4;
  j.info.h_size = 0;
  void* slots[4] = {&j, &j, &j, &j};
  std::copy(std::begin(slots), std::end(slots), std::begin(j.zrf.reserved1));
  ASSERT_EQ(j.Start(), 0);
  const std::int8_t ink = 1;
  const std::uint8_t line[8] = {0xFF};
  ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
  EXPECT_EQ(Draw(j, 0, 1, line), 72);
  EXPECT_EQ(IRAC_EndPage(j.job), 0);
  EXPECT_TRUE(j.out.empty());
}

// The dot size is answered only when the model has its raster-buffer
// record, which a version-1 model read without buffering lacks.
TEST(MwQ3Core, DotSizeNeedsTheBufferRecord) {
  kit::Model m = BandModel();
  m.unit5.b1 = 3;
  for (const bool unbuffered : {false, true}) {
    Job j(m);
    if (unbuffered) {
      j.option.instruction = 4;
      void* slots[4] = {&j, &j, &j, &j};
      std::copy(std::begin(slots), std::end(slots), std::begin(j.zrf.reserved1));
    }
    std::uint8_t size = 0;
    ASSERT_EQ(j.Start(), 0);
    EXPECT_EQ(IRAC_GetValue(j.job, 5, &size), unbuffered ? 60 : 0);
    EXPECT_EQ(size, unbuffered ? 0 : 3);
  }
}

// Before the page's first pass the caller may ask where the page lies and
// how it is fed. The band model with margins 3 and 2, head top 5, a feed cycle
// of 2 and mode bit 14: the first pass at line 0 prints lines 0 to 7 with its
// eight nozzles; the page is fed in one normal phase of feed 8.
TEST(MwQ3Core, StartPageQueriesEndWithTheFirstPass) {
  kit::Model m = BandModel();
  m.unit.core_top = {3};
  m.unit.core_bottom = {2};
  m.unit.logic_mask = 0x9;  // bit 3: the head top follows
  m.unit.logic_ids = {{7, 7}};
  m.unit.head_top = 5;
  m.unit.v6 = 2;
  m.unit.mode = {0x4000};
  // A header pass at 0 for lines 0 to 3, then the normal feed from line 4;
  // logic flag 4 adds the step into the normal phase to the header's feeds.
  kit::Logic& g = m.logics[0];
  g.flags = 0x4;
  g.seqs.insert(g.seqs.begin(), kit::SubRecord{0, 0, 3, {4}, {{0, 8}}, {1}, {0}, {}});
  g.seqs[1].start = 4;
  g.spans = {0, 0};
  const std::int8_t ink = 1;
  std::uint8_t line[8] = {};
  // Each line marks its own row so that a moved pass shows in the output.
  auto page = [&](Job& j, bool ask) {
    ASSERT_EQ(j.Start(), 0);
    std::int32_t out[5] = {-1, -1, -1, -1, -1};
    for (int kind : {2, 3}) EXPECT_EQ(IRAC_GetValue(j.job, kind, out), 55) << kind;
    ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
    if (ask) {
      for (int call = 0; call < 2; ++call) {
        const MLE_MIR* mir = nullptr;
        ASSERT_EQ(IRAC_GetValue(j.job, 3, static_cast<void*>(&mir)), 0);
        ASSERT_NE(mir, nullptr);
        ASSERT_EQ(mir->phases.size(), 2u);
        EXPECT_EQ(mir->phases[0].kind, 1);
        EXPECT_EQ(mir->phases[0].feed, (std::vector<std::int32_t>{4, 4, 4}));
        EXPECT_EQ(mir->phases[1].kind, 3);
        EXPECT_EQ(mir->phases[1].feed, (std::vector<std::int32_t>{8}));
        EXPECT_EQ(mir->switch_phase, 0);
      }
      // Asked after the record, whose lead-in step built the first two
      // passes' head tables: still the first pass's values.
      ASSERT_EQ(IRAC_GetValue(j.job, 2, out), 0);
      EXPECT_EQ((std::vector<std::int32_t>(out, out + 5)), (std::vector<std::int32_t>{3, 2, 3, -5, 1}));
    }
    for (int r = 0; r < 59; ++r) {
      line[0] = static_cast<std::uint8_t>(r + 1);
      ASSERT_EQ(Draw(j, r, 1, line), 0);
      if (r == 20 && ask) {
        ASSERT_GT(j.Core()->pass_count, 0);
        for (int kind : {2, 3}) EXPECT_EQ(IRAC_GetValue(j.job, kind, out), 63) << kind;
      }
    }
    ASSERT_EQ(IRAC_EndPage(j.job), 0);
  };
  // The page prints as without the questions.
  Job asked(m), plain(m);
  page(asked, true);
  page(plain, false);
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(asked.out, plain.out);
}

// The remap record of mode bit 6: ink code 1 prints in head colour 1.
void RemapRecord(kit::Model& m) {
  m.unit.remap = true;
  m.unit.remap_value = 1;
  m.unit.remap_colour = {1};
  m.unit.remap_ink = {1};
  m.unit.remap_column = {0};
}

// Page inks against the model: an ink without a colour (17); with the remap
// record (mode bit 6) an ink the record does not list (18); with split nozzle
// lines (mode bit 9) a colour that is none of the model's lines (16). Each
// leaves the page closed.
TEST(MwQ3Core, PageInksAgainstTheModel) {
  struct Case {
    const char* name;
    std::function<void(kit::Model&)> change;
    std::int8_t ink;
    std::int32_t code;
  };
  const auto remap = [](kit::Model& m) {
    m.unit.mode = {0x40};
    RemapRecord(m);
  };
  const auto split = [](kit::Model& m) {
    m.table_b = {1, 12};
    m.unit.line_ink = {1, 2};
    m.unit.line_offset = {0, 0};
    m.unit.mode = {0x200};
    m.unit.split = true;
    m.unit.split_b = 1;
    m.unit.split_codes = {1, 2};
  };
  const Case cases[] = {
      {"plain", [](kit::Model&) {}, 1, 0},
      {"no colour", [](kit::Model&) {}, 3, 17},
      {"remapped", remap, 1, 0},
      {"not in the remap record", remap, 2, 18},
      {"split line colour", split, 1, 0},
      {"colour of no split line", split, 2, 16},
  };
  for (const Case& c : cases) {
    kit::Model m = BandModel();
    m.table_a = {1, 2};
    m.table_b = {11, 12};
    c.change(m);
    Job j(m);
    ASSERT_EQ(j.Start(), 0) << c.name;
    EXPECT_EQ(IRAC_StartPage(j.job, 0, &c.ink), c.code) << c.name;
    EXPECT_EQ(j.Core()->state, c.code == 0 ? 2 : 4) << c.name;
  }
}

// The colour codes go into the caller's buffer only when its stated room
// holds them all; the count comes back either way.
TEST(MwQ3Core, ColourCodesKeepToTheCallersRoom) {
  kit::Model m = BandModel();
  m.table_a = {1, 2, 3};
  m.table_b = {11, 12, 13};
  m.unit.line_ink = {3, 1, 2};
  m.unit.line_offset = {0, 0, 0};
  Job j(m);
  ASSERT_EQ(j.Start(), 0);
  struct Case {
    std::int32_t room;
    bool destination;
    std::int32_t code;
    std::int32_t num;
    std::vector<std::uint8_t> buffer;
  };
  const Case cases[] = {
      {3, true, 0, 3, {3, 1, 2, 0xEE, 0xEE}},
      {5, true, 0, 3, {3, 1, 2, 0xEE, 0xEE}},
      {2, true, 22, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {-1, true, 22, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {5, false, 22, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(5, 0xEE);
    IRACS_COLORCODE q{c.room, c.destination ? buffer.data() : nullptr};
    EXPECT_EQ(IRAC_GetValue(j.job, 4, &q), c.code) << c.room << " " << c.destination;
    EXPECT_EQ(q.num, c.num) << c.room << " " << c.destination;
    EXPECT_EQ(buffer, c.buffer) << c.room << " " << c.destination;
  }
  // A closed page leaves the job in no state to answer.
  const std::int8_t ink = 1;
  const std::uint8_t line[8] = {0xFF};
  ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
  std::uint8_t buffer[3] = {};
  IRACS_COLORCODE q{3, buffer};
  EXPECT_EQ(IRAC_GetValue(j.job, 4, &q), 0);
  EXPECT_EQ(Draw(j, 0, 3, line), 14);
  EXPECT_EQ(IRAC_GetValue(j.job, 4, &q), 55);
  EXPECT_EQ(IRAC_EndPage(j.job), 0);
  EXPECT_EQ(IRAC_GetValue(j.job, 4, &q), 55);
}

// The transfer command goes out once a job: with the first page's
// initialisation for paper source 2 and instruction 1, else before the first
// line with data.
TEST(MwQ3Core, TransferCommandOnceAJob) {
  for (const bool atStart : {false, true}) {
    kit::Model m = BandModel();
    kit::Unit3& u = m.unit;
    if (atStart) {
      u.paper_source_mask = 0b101;
      for (auto* list : {&u.logic_min, &u.core_top, &u.core_bottom}) list->push_back(list->front());
      u.logic_byte.push_back(u.logic_byte.front());
      u.logic_ids.push_back(u.logic_ids.front());
      m.unit5.core_value.push_back(m.unit5.core_value.front());
    }
    u.mode = std::vector<std::uint16_t>(atStart ? 2 : 1, 0x4);
    Job j(m);
    if (atStart) {
      j.id.paper_source = 2;
      j.option.instruction = 1;
    }
    ASSERT_EQ(j.Start(), 0);
    const std::int8_t ink = 1;
    const std::uint8_t blank[8] = {}, line[8] = {0xFF};
    for (int page = 0; page < 2; ++page) {
      ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
      for (int r = 0; r < 32; ++r) ASSERT_EQ(Draw(j, r, 1, r < 5 ? blank : line), 0);
      ASSERT_EQ(IRAC_EndPage(j.job), 0);
    }
    zr::testkit::mw::CommandDecoder d;
    d.older_heads = true;
    ASSERT_TRUE(d.Feed(j.out)) << d.error;
    int transfers = 0, before = -1;
    for (std::size_t k = 0; k < d.commands.size(); ++k) {
      if (d.commands[k].name == "transfer") {
        ++transfers;
        if (before < 0) before = static_cast<int>(k);
      }
    }
    EXPECT_EQ(transfers, 1) << atStart;
    // At the page start it comes before the page's first image.
    int firstImage = -1;
    for (std::size_t k = 0; k < d.commands.size() && firstImage < 0; ++k)
      if (d.commands[k].name == "image") firstImage = static_cast<int>(k);
    EXPECT_LT(before, firstImage) << atStart;
  }
}

// Similar-colour masks (mode bit 11, live in this generation): the page must
// print the four colours of the model's list; its passes are scheduled but
// nothing is written.
TEST(MwQ3Core, SimilarColoursNeedTheirFourInksAndWriteNothing) {
  kit::Model m = BandModel();
  m.table_a = {1, 2, 3, 4, 5};
  m.table_b = {11, 12, 13, 14, 15};
  m.unit.line_ink = {1, 2, 3, 4, 5};
  m.unit.line_offset = {0, 0, 0, 0, 0};
  m.unit.mode = {0x800};
  m.unit.bit11_record = {14, 12, 11, 13, 0, 0, 0, 0};
  struct Case {
    std::vector<std::int8_t> inks;
    std::int32_t code;
  };
  for (const Case& c : {Case{{1, 2, 3, 4}, 0}, Case{{5, 4, 3, 2, 1}, 0}, Case{{1, 2, 3, 5}, 15}, Case{{1, 2, 4}, 15}}) {
    Job j(m);
    j.info.ink_num = static_cast<std::uint16_t>(c.inks.size());
    ASSERT_EQ(j.Start(), 0);
    ASSERT_EQ(IRAC_StartPage(j.job, 0, c.inks.data()), c.code) << c.inks.size();
    if (c.code != 0) continue;
    const std::uint8_t line[8 * 5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int r = 0; r < 64; ++r) {
      const std::uint8_t* p = line;
      IRACS_RASTERDATA d{&p, 8, 1, r};
      ASSERT_EQ(IRAC_DrawData(j.job, &d), 0);
    }
    ASSERT_EQ(IRAC_EndPage(j.job), 0);
    EXPECT_GT(j.Core()->pass_count, 0);
    zr::testkit::mw::CommandDecoder d;
    d.older_heads = true;
    ASSERT_TRUE(d.Feed(j.out)) << d.error;
    EXPECT_TRUE(d.images.empty());
  }
}

TEST(MwQ3Core, SwitchingPositionsRoundToTheUnitRaster) {
  EXPECT_EQ(ICM_RoundToUnit(9, 4), 8);
  EXPECT_EQ(ICM_RoundToUnit(14, 4), 16);
  EXPECT_EQ(ICM_RoundToUnit(10, 4), 12);  // half rounds up
  EXPECT_EQ(ICM_RoundToUnit(0x7FFFFFFF, 4), 0x7FFFFFFF);
}

// A page through the core module: the decoder, which shares nothing with the
// encoder, finds exactly the page's dots, each once, whether the lines come
// one or two a call.
TEST(MwQ3Core, PageComesBackDotForDot) {
  constexpr int kWidth = 8, kRows = 61, kInks = 2;
  std::mt19937 rng(5);
  std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kRows * kInks, 0);
  auto line = [&](int ink, int row) { return page.data() + (static_cast<std::size_t>(ink) * kRows + row) * kWidth; };
  for (int ink = 0; ink < kInks; ++ink)
    for (int r = 0; r < kRows; ++r)
      if (rng() % 5 != 0)  // some blank lines
        for (int b = 0; b < kWidth; ++b)
          if (rng() % 3 == 0) line(ink, r)[b] = static_cast<std::uint8_t>(rng());
  // The page's 2-bit dots by colour (ink code 1 + i prints in colour 11 + i).
  std::map<int, std::set<std::tuple<std::int64_t, std::int64_t, int>>> want;
  std::size_t count = 0;
  for (int ink = 0; ink < kInks; ++ink)
    for (int r = 0; r < kRows; ++r)
      for (int b = 0; b < kWidth; ++b)
        for (int k = 0; k < 4; ++k)
          if (const int v = line(ink, r)[b] >> (6 - 2 * k) & 3) {
            want[11 + ink].insert({r, 4 * b + k, v});
            ++count;
          }
  ASSERT_GT(count, 0u);

  kit::Model m = BandModel();
  m.table_a = {1, 2};
  m.table_b = {11, 12};
  m.unit.line_ink = {1, 2};
  m.unit.line_offset = {0, 0};
  for (int band : {1, 2}) {
    Job j(m);
    j.info = {kWidth, kRows, kInks};
    j.option.instruction = 32;  // no DTF output in this generation: raster commands as ever
    ASSERT_EQ(j.Start(), 0);
    const std::int8_t inks[kInks] = {1, 2};
    ASSERT_EQ(IRAC_StartPage(j.job, 0, inks), 0);
    for (int r = 0; r < kRows; r += band) {
      const int n = std::min(band, kRows - r);
      const std::uint8_t* lines[2] = {line(0, r), n > 1 ? line(0, r + 1) : nullptr};
      IRACS_RASTERDATA d{lines, kRows * kWidth, static_cast<std::int16_t>(n), r};
      ASSERT_EQ(IRAC_DrawData(j.job, &d), 0) << r;
    }
    ASSERT_EQ(IRAC_EndPage(j.job), 0);
    zr::testkit::mw::CommandDecoder d;
    d.older_heads = true;
    ASSERT_TRUE(d.Feed(j.out)) << d.error;
    EXPECT_EQ(d.dots, want) << band;
    EXPECT_EQ(d.dot_count, count) << band;
  }
}

void AddSimpleTransform(Job& j, const std::vector<std::uint8_t>& st) {
  std::uint8_t* block = j.store.AllocResource(static_cast<std::uint32_t>(st.size()));
  std::memcpy(block, st.data(), st.size());
  j.store.AddReplaceResource(768, block, static_cast<std::uint32_t>(st.size()));
}

// A simple-transform job with the model (instruction 8 | 16) of `bits` bits
// a dot, started on the band model with resource 768's ink table.
STM_INSTANCE* StartWithModel(Job& j, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& inks, std::int32_t bits) {
  AddSimpleTransform(j, zr::testkit::mw::BuildSimpleTransform(4, 0, inks));
  j.option.instruction = 8 | 16;
  EXPECT_EQ(j.Start(), 0);
  EXPECT_EQ(IRAC_SetValue(j.job, 2, &bits), 0);
  return static_cast<STM_INSTANCE*>(j.job);
}

// A major-version-3 model of the band model with two heads: the head count
// stands in part 1, the heads' enable flags in part 3.
kit::Model UseHeadModel() {
  kit::Model m = BandModel();
  m.major = 3;
  m.minor = 4;
  m.head_values = {8, 8};
  m.boundaries = {0};
  m.unit.line_ink = {1, 1};  // the second head's line inks
  m.unit.use_head = {1, 0};  // the lists of versions 3 and 3.4 left to the writer (zeros)
  return m;
}

// The use-head query hands out the address of the record inside the decoded
// model ({int32 count, one flag per head}), valid as long as the job; it is
// the same record for the core and the simple transform, and not a copy.
TEST(MwQ3UseHead, BothModulesHandOutTheModelsRecord) {
  for (const std::int32_t instruction : {0, 8 | 16}) {
    Job j(UseHeadModel());
    if (instruction != 0) AddSimpleTransform(j, zr::testkit::mw::BuildSimpleTransform(4, 0, {{1, 0x11}}));
    j.option.instruction = instruction;
    ASSERT_EQ(j.Start(), 0) << instruction;
    const ICM_RESOURCE* res =
        instruction == 0 ? j.Core()->res : static_cast<STM_INSTANCE*>(j.job)->rsc->icm.get();
    ASSERT_NE(res, nullptr);
    const void* got = nullptr;
    ASSERT_EQ(IRAC_GetValue(j.job, 8, static_cast<void*>(&got)), 0) << instruction;
    EXPECT_EQ(got, static_cast<const void*>(res->use_head_record.data())) << instruction;
    std::int32_t count = 0;
    std::memcpy(&count, got, sizeof count);
    EXPECT_EQ(count, 2) << instruction;
    const auto* flags = static_cast<const std::uint8_t*>(got) + sizeof count;
    EXPECT_EQ(flags[0], 1) << instruction;
    EXPECT_EQ(flags[1], 0) << instruction;
    // Asked again, the same address.
    const void* again = nullptr;
    ASSERT_EQ(IRAC_GetValue(j.job, 8, static_cast<void*>(&again)), 0);
    EXPECT_EQ(again, got);
  }
}

// A simple-transform job with the model (instruction 8 | 16) reads the
// older layout (here the chained form of version 1.5) and its logic engine;
// the page it prints comes back dot for dot, compressed or not.
TEST(MwQ3SimpleTransformWithModel, OlderModelPageComesBackDotForDot) {
  constexpr int kWidth = 5, kRows = 23, kInks = 2;
  std::mt19937 rng(11);
  std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kInks * kRows, 0);
  auto line = [&](int row) { return page.data() + static_cast<std::size_t>(row) * kWidth * kInks; };
  for (auto& b : page) b = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
  std::set<std::tuple<int, std::int64_t, std::int64_t, int>> want;
  for (int r = 0; r < kRows; ++r)
    for (int ink = 0; ink < kInks; ++ink)
      for (int b = 0; b < kWidth; ++b)
        for (int k = 0; k < 4; ++k)
          if (const int v = line(r)[ink * kWidth + b] >> (6 - 2 * k) & 3) want.insert({0x11 + ink, r, 4 * b + k, v});
  kit::Model m = BandModel();
  m.table_a = {1, 2};
  m.table_b = {11, 12};
  m.unit.line_ink = {1, 2};
  m.unit.line_offset = {0, 0};
  for (const std::uint8_t rle : {0, 2}) {
    Job j(m);
    AddSimpleTransform(j, zr::testkit::mw::BuildSimpleTransform(4, rle, {{1, 0x11}, {2, 0x12}}));
    j.info = {kWidth, kRows, kInks};
    j.option.instruction = 8 | 16;
    ASSERT_EQ(j.Start(), 0);
    auto* s = static_cast<STM_INSTANCE*>(j.job);
    ASSERT_EQ(s->mode_mark, 1);
    ASSERT_NE(s->mle, nullptr);
    std::int32_t bits = 2;
    ASSERT_EQ(IRAC_SetValue(j.job, 2, &bits), 0);
    const std::int8_t inks[kInks] = {1, 2};
    ASSERT_EQ(IRAC_StartPage(j.job, 0, inks), 0);
    // The model's logic answers the page's queries.
    std::int32_t minimum = -1;
    ASSERT_EQ(IRAC_GetValue(j.job, 6, &minimum), 0);
    EXPECT_EQ(minimum, 100);
    for (int r = 0; r < kRows; r += 2) {
      const int n = std::min(2, kRows - r);
      const std::uint8_t* lines[2] = {line(r), n > 1 ? line(r + 1) : nullptr};
      IRACS_RASTERDATA d{lines, kWidth, static_cast<std::int16_t>(n), r};
      ASSERT_EQ(IRAC_DrawData(j.job, &d), 0) << r;
    }
    ASSERT_EQ(IRAC_EndPage(j.job), 0);
    zr::testkit::mw::CommandDecoder d;
    d.older_heads = true;
    ASSERT_TRUE(d.Feed(j.out)) << d.error;
    std::set<std::tuple<int, std::int64_t, std::int64_t, int>> got;
    for (const auto& [colour, dots] : d.dots)
      for (const auto& [r, x, v] : dots) got.insert({colour, r, x, v});
    EXPECT_EQ(got, want) << int{rle};
    EXPECT_EQ(d.dot_count, want.size()) << int{rle};
  }
}

// A page start that the model's logic engine refuses (an ink of the page
// that the model has no line for) ends the engine's page, closes the page
// (state 4) and answers the engine's code.
TEST(MwQ3SimpleTransformWithModel, LogicPageStartFailureClosesThePage) {
  Job j(BandModel());
  STM_INSTANCE* s = StartWithModel(j, {{1, 0x11}, {3, 0x13}}, 1);
  ASSERT_NE(s, nullptr);
  const std::int8_t ink = 3;
  EXPECT_EQ(IRAC_StartPage(j.job, 0, &ink), 243);
  EXPECT_EQ(s->stm_state, 4);
  EXPECT_EQ(s->mle->TotalPasses(), 0);
  // The closed page takes no lines and no second page start.
  const std::uint8_t data[8] = {0xFF};
  const std::uint8_t* lines[1] = {data};
  IRACS_RASTERDATA d{lines, 8, 1, 0};
  EXPECT_EQ(IRAC_DrawData(j.job, &d), 618);
  EXPECT_EQ(IRAC_StartPage(j.job, 0, &ink), 621);
}

// The page length may still change after lines arrived, as long as no chunk
// went out; after the first chunk it is refused (59) and the page stays open.
TEST(MwQ3SimpleTransformWithModel, LengthBeforeTheFirstChunk) {
  Job j(BandModel());
  STM_INSTANCE* s = StartWithModel(j, {{1, 0x11}}, 1);
  ASSERT_NE(s, nullptr);
  const std::int8_t ink = 1;
  ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
  const std::uint8_t data[8] = {0xFF};
  const std::uint8_t* lines[2] = {data, data};
  IRACS_RASTERDATA one{lines, 8, 1, 0};
  ASSERT_EQ(IRAC_DrawData(j.job, &one), 0);
  std::int32_t length = 120;
  EXPECT_EQ(IRAC_SetValue(j.job, 1, &length), 0);
  EXPECT_EQ(s->page_length, 120);
  // Below the model's minimum (100): refused with the logic's code.
  length = 99;
  EXPECT_EQ(IRAC_SetValue(j.job, 1, &length), 82);
  EXPECT_EQ(s->stm_state, 2);
  IRACS_RASTERDATA more{lines, 8, 2, 1};
  ASSERT_EQ(IRAC_DrawData(j.job, &more), 0);
  IRACS_RASTERDATA last{lines, 8, 1, 3};
  ASSERT_EQ(IRAC_DrawData(j.job, &last), 0);  // the fourth line sends the first chunk
  length = 140;
  EXPECT_EQ(IRAC_SetValue(j.job, 1, &length), 59);
  EXPECT_EQ(s->page_length, 120);
  EXPECT_EQ(s->stm_state, 2);
  EXPECT_EQ(IRAC_EndPage(j.job), 0);
}

// The platform table's allocations of a job start: their sizes, and the
// one (by its place) that is refused.
using mwtest::g_sizes;
using mwtest::Refuse;
using mwtest::RefusingMalloc;

// The function flags: for each bit of the model's function word, the flag
// byte it sets, the work block the job start asks the platform table for
// (none for the flags past the sixth) and the code when that block cannot
// be had. The blocks come first, before any other block of the job.
TEST(MwQ3FunctionFlags, EachBitItsFlagBlockAndCode) {
  const auto remap = RemapRecord;
  const auto split = [](kit::Model& m) {
    m.unit.split = true;
    m.unit.split_b = 1;
    m.unit.split_codes = {1};
  };
  struct Row {
    int bit;
    int flag;  // ICM_FUNCTION
    std::int32_t block, code;
    std::function<void(kit::Model&)> records;
  };
  const Row rows[] = {
      {0, ICM_FN_PRE_BUFFERING, 16, 45, {}},
      {10, ICM_FN_MONO_COLOUR, 28, 44, [](kit::Model& m) { m.unit.bit10 = true, m.unit.bit10_v4 = 1; }},
      {1, ICM_FN_AUTO_BOTTOM, 12, 43, {}},
      {13, ICM_FN_SHIFT_CYCLE, 8, 42, [](kit::Model& m) { m.unit.bit13 = true; }},
      {8, ICM_FN_CYCLE_FEED, 8, 41, [](kit::Model& m) { m.unit.bit8 = true, m.unit.bit8_values = {720}; }},
      {11, ICM_FN_SIMILAR_COLOURS, 32, 40, [](kit::Model& m) { m.unit.bit11_record.assign(8, 0); }},
      {9, ICM_FN_SPLIT_LINES, 0, 0, split},
      {14, ICM_FN_CURING, 0, 0, {}},
      {6, ICM_FN_STACKED, 0, 0, remap},
      {7, ICM_FN_STORED, 0, 0, [](kit::Model& m) { m.unit.pol.clear(); }},  // no pass-order list (W = 0)
      {2, ICM_FN_TRANSFER, 0, 0, {}},
  };
  // The first allocation of a job without flags, and its code when refused.
  std::int32_t firstSize = 0, firstCode = 0;
  {
    Job j(BandModel());
    j.zrf.Malloc = RefusingMalloc;
    Refuse(-1);
    ASSERT_EQ(j.Start(), 0);
    ASSERT_FALSE(g_sizes.empty());
    firstSize = g_sizes[0];
    Job k(BandModel());
    k.zrf.Malloc = RefusingMalloc;
    Refuse(0);
    firstCode = k.Start();
    ASSERT_NE(firstCode, 0);
  }
  for (const Row& row : rows) {
    kit::Model m = BandModel();
    m.unit.mode = {static_cast<std::uint16_t>(1u << row.bit)};
    if (row.records) row.records(m);
    Job j(m);
    j.zrf.Malloc = RefusingMalloc;
    Refuse(-1);
    ASSERT_EQ(j.Start(), 0) << "bit " << row.bit;
    std::uint8_t want[ICM_FN_COUNT] = {};
    want[row.flag] = 1;
    EXPECT_EQ(std::vector<std::uint8_t>(j.Core()->function_flag, j.Core()->function_flag + ICM_FN_COUNT),
              std::vector<std::uint8_t>(want, want + ICM_FN_COUNT))
        << "bit " << row.bit;
    for (int f = 0; f < kIcmFunctionBlocks; ++f) {
      const ZrfBlock<std::uint8_t>& b = j.Core()->function_block[f];
      EXPECT_EQ(b.size(), f == row.flag ? static_cast<std::size_t>(row.block) : 0u) << "bit " << row.bit << " block " << f;
      EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; })) << "bit " << row.bit;
    }
    ASSERT_FALSE(g_sizes.empty());
    EXPECT_EQ(g_sizes[0], row.block != 0 ? row.block : firstSize) << "bit " << row.bit;
    Job k(m);
    k.zrf.Malloc = RefusingMalloc;
    Refuse(0);
    EXPECT_EQ(k.Start(), row.block != 0 ? row.code : firstCode) << "bit " << row.bit;
    EXPECT_EQ(k.job, nullptr);
  }
  Refuse(-1);
}

// All six blocks, asked for in the order of their flags; each refused one
// answers its own code.
TEST(MwQ3FunctionFlags, BlocksInFlagOrder) {
  kit::Model m = BandModel();
  m.unit.mode = {0x2D03};  // bits 0, 1, 8, 10, 11, 13
  m.unit.bit11_record.assign(8, 0);
  m.unit.bit13 = true;
  m.unit.bit10 = true;
  m.unit.bit10_v4 = 1;
  m.unit.bit8 = true;
  m.unit.bit8_values = {720};
  Job j(m);
  j.zrf.Malloc = RefusingMalloc;
  Refuse(-1);
  ASSERT_EQ(j.Start(), 0);
  ASSERT_GE(g_sizes.size(), 6u);
  EXPECT_EQ(std::vector<std::int32_t>(g_sizes.begin(), g_sizes.begin() + 6),
            (std::vector<std::int32_t>{16, 28, 12, 8, 8, 32}));
  V codes;
  for (int k = 0; k < 6; ++k) {
    Job r(m);
    r.zrf.Malloc = RefusingMalloc;
    Refuse(k);
    codes.push_back(r.Start());
  }
  Refuse(-1);
  EXPECT_EQ(codes, (V{45, 44, 43, 42, 41, 40}));
}

// The flags are taken again at each page start: the page-start query tells
// the curing flag of the word as the page found it.
TEST(MwQ3FunctionFlags, PageStartTakesTheFlagsAgain) {
  kit::Model m = BandModel();
  m.unit.mode = {0x4000};
  Job j(m);
  ASSERT_EQ(j.Start(), 0);
  EXPECT_EQ(j.Core()->function_flag[ICM_FN_CURING], 1);
  const std::int8_t ink = 1;
  for (const std::uint32_t word : {0x0000u, 0x4000u}) {
    j.Core()->res->unit_option = word;
    ASSERT_EQ(IRAC_StartPage(j.job, 0, &ink), 0);
    std::int32_t out[5] = {};
    ASSERT_EQ(IRAC_GetValue(j.job, 2, out), 0);
    EXPECT_EQ(out[4], word != 0 ? 1 : 0) << word;
    ASSERT_EQ(IRAC_EndPage(j.job), 0);
  }
}

}  // namespace
