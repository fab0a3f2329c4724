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
#include "testkit/microweave/Q3ModelWriter.h"

namespace {

namespace kit = zr::testkit::mwq3;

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
    const std::vector<std::int8_t>& got = c.modulus == 64 ? res.table4 : res.table5;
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
// record is made for them.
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
  for (int n : {2, 3, 4}) {
    ICM_MASK_ENTRY e;
    e.mask_flags = 0x20;
    e.mask_value_num = static_cast<std::uint16_t>(n);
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
    m.unit.remap = true;
    m.unit.remap_value = 1;
    m.unit.remap_colour = {1};
    m.unit.remap_ink = {1};
    m.unit.remap_column = {0};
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

}  // namespace
