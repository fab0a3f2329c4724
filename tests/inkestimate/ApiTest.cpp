/*
 * Drives the An* functions through handles created from a small resource file that is built in
 * memory and written to a temporary directory. The tests walk the job, page and repeat-mode
 * states, read and write values by id, and follow dot counts from AnAddDotCount through the page
 * and job ends to the final ink amounts. Where return codes are not enough, they cast the handle
 * to Selvik and look at its current state, dictionary or calculator. Call order matters
 * throughout: a call made in the wrong state returns 4 and leaves the state alone.
 */
#include <gtest/gtest.h>

#include "inkestimate/lib/AnApi.h"
#include "inkestimate/selvik/AnParamId.h"
#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Selvik.h"
#include "tests/inkestimate/InkTestUtil.h"

namespace {

using inkres::Record;
using namespace selvik;

// A DTF printer with two inks whose page and job ends succeed once the host
// has set its ink order.
std::vector<Record> DtfResource() {
  // The six dot weights run by dot size first, then by ink: the second entry, 2e6, is ink 20 at
  // size 0x101. The calculator type has to stay the first record, because the bad-type case below
  // replaces element 0.
  return {Record::Int(ANIDS32_AN_CALCULATOR_TYPE, {0}),
          Record::Int(RSCIDS32_INK_CODES, {10, 20}),
          Record::Int(RSCIDS32_DOT_SIZE_CODES, {0x101, 0x102, 0x103}),
          Record::Int(RSCIDS32_VSD_LIST, {1}),
          Record::Real(RSCIDS32_DOT_WEIGHT, {1e6, 2e6, 0, 0, 0, 0}),
          Record::Int(RSCIDS32_FL_DOT_SIZE_CODES, {0x101}),
          Record::Int(RSCIDS32_NOZZLE_NUM, {10}),
          Record::Int(RSCIDS32_UNIT_LIST, {1}),
          Record::Int(RSCIDS32_PRT_RES_Y, {1200}),
          Record::Int(RSCIDS32_PASS_NUM, {4}),
          Record::Int(RSCIDS32_FEED_DOTS, {120}),
          Record::Int(RSCIDS32_CR_SPEED_GROUP_NO, {1}),
          Record::Real(RSCIDS32_PASS_TIME, {1.5}),
          Record::Real(RSCIDS32_PERIOD_FL_INTERVAL, {10.0}),
          Record::Real(RSCIDS32_INK_AMOUNT_DIVISOR, {1.0, 1.0}),
          Record::Int(ANIDS32_AN_LOWEST_VERSION, {10000})};
}

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("dtf.rsc", inkres::Build(DtfResource(), inkres::ByteOrder::Big));
    ASSERT_EQ(AnCreateInstance(&h_, path_.c_str()), 0);
    const int order[] = {20, 10};
    ASSERT_EQ(AnSetValue(h_, ANIDS32_AN_INK_ORDER, order, 2), 0);
  }
  // Deleting must succeed from whatever state a test ends in; the reset test, for one, leaves its
  // page open.
  void TearDown() override { EXPECT_EQ(AnDeleteInstance(h_), 0); }

  SelvikState* State() const { return static_cast<Selvik*>(h_)->State(); }
  // Reads an integer value of up to 16 elements. AnGetValue takes the buffer's capacity in count
  // and returns the stored length there, which can be larger than the capacity, hence the min
  // before resizing.
  std::vector<int> Ints(AnParamId id) {
    int32_t count = 16;
    std::vector<int> v(16);
    EXPECT_EQ(AnGetValue(h_, id, v.data(), &count), 0);
    v.resize(static_cast<std::size_t>(std::min(count, 16)));
    return v;
  }

  inktest::TempDir dir_;
  std::string path_;
  AnHandle h_ = nullptr;
};

// The order is significant: these values index the columns of the transition table and the entries
// of reach.
enum St { Init, Job, Page, RepMode, RepPage };
// Each state is a single shared object, so comparing pointers is enough to tell which state a
// handle is in.
SelvikState* Singleton(St s) {
  switch (s) {
    case Init: return SelvikState_Init::Instance();
    case Job: return SelvikState_Job::Instance();
    case Page: return SelvikState_Page::Instance();
    case RepMode: return SelvikState_RepMode::Instance();
    default: return SelvikState_RepPage::Instance();
  }
}

TEST_F(Api, StateTable) {
  // Two inks with three dot sizes each. The cast where this is passed is needed because uint64_t
  // is unsigned long on some platforms, a type distinct from unsigned long long.
  const std::uint64_t dots[6] = {};
  int value = 1;
  // Captured by reference, so a GetValue call that finds nothing stored can leave 0 here and the
  // next one then passes zero capacity; the expected result is 0 either way.
  int32_t count = 1;
  using Call = std::function<int32_t(AnHandle)>;
  const std::pair<const char*, Call> ops[] = {
      {"StartJob", AnStartJob},
      {"EndJob", AnEndJob},
      {"StartPage", AnStartPage},
      {"EndPage", AnEndPage},
      {"StartRepeatMode", AnStartRepeatMode},
      {"EndRepeatMode", AnEndRepeatMode},
      {"AddDotCount", [&](AnHandle h) { return AnAddDotCount(h, 2, reinterpret_cast<const unsigned long long*>(dots)); }},
      {"SetValue", [&](AnHandle h) { return AnSetValue(h, ANIDS32_AN_PRINT_VSD, &value, 1); }},
      {"GetValue", [&](AnHandle h) { return AnGetValue(h, ANIDS32_AN_PRINT_VSD, &value, &count); }},
  };
  // Result and next state per operation (rows) and state (columns);
  // -1 as next state: unchanged.
  struct Cell {
    // 0 when the state accepts the call, 4 when it refuses it; no refused cell changes the state.
    int rc;
    int next;
  };
  // Rows must stay in the order of ops. For example, StartPage leads from Job to Page but from
  // RepMode to RepPage, and EndPage takes each back to where it came from.
  const Cell table[9][5] = {
      /* StartJob */ {{0, Job}, {4, -1}, {4, -1}, {4, -1}, {4, -1}},
      /* EndJob */ {{4, -1}, {0, Init}, {4, -1}, {4, -1}, {4, -1}},
      /* StartPage */ {{4, -1}, {0, Page}, {4, -1}, {0, RepPage}, {4, -1}},
      /* EndPage */ {{4, -1}, {4, -1}, {0, Job}, {4, -1}, {0, RepMode}},
      /* StartRepeatMode */ {{4, -1}, {0, RepMode}, {4, -1}, {4, -1}, {4, -1}},
      /* EndRepeatMode */ {{4, -1}, {4, -1}, {4, -1}, {0, Job}, {4, -1}},
      /* AddDotCount */ {{4, -1}, {4, -1}, {0, -1}, {4, -1}, {0, -1}},
      /* SetValue */ {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}},
      /* GetValue */ {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}},
  };
  // Calls that bring a new handle from Init to each state, indexed by St.
  const std::vector<std::vector<Call>> reach = {
      {}, {AnStartJob}, {AnStartJob, AnStartPage}, {AnStartJob, AnStartRepeatMode},
      {AnStartJob, AnStartRepeatMode, AnStartPage}};
  for (int op = 0; op < 9; ++op) {
    for (int st = Init; st <= RepPage; ++st) {
      AnHandle h = nullptr;
      ASSERT_EQ(AnCreateInstance(&h, path_.c_str()), 0);
      const int order[] = {20, 10};
      // SetUp gave the ink order to h_ only, and the EndPage and EndJob cells that expect 0 need
      // it on this handle too.
      AnSetValue(h, ANIDS32_AN_INK_ORDER, order, 2);
      for (const Call& step : reach[st]) ASSERT_EQ(step(h), 0);
      const Cell& cell = table[op][st];
      EXPECT_EQ(ops[op].second(h), cell.rc) << ops[op].first << " in state " << st;
      EXPECT_EQ(static_cast<Selvik*>(h)->State(), Singleton(static_cast<St>(cell.next < 0 ? st : cell.next)))
          << ops[op].first << " in state " << st;
      AnDeleteInstance(h);
    }
  }
}

TEST_F(Api, ResetInsidePageAndEndJobInsidePage) {
  ASSERT_EQ(AnStartJob(h_), 0);
  ASSERT_EQ(AnStartPage(h_), 0);
  const int vsd = 1;
  ASSERT_EQ(AnSetValue(h_, ANIDS32_AN_PRINT_VSD, &vsd, 1), 0);
  EXPECT_EQ(AnSetValue(h_, ANIDS32_AN_PARAM_RESET, nullptr, 0), 0);
  EXPECT_TRUE(Ints(ANIDS32_AN_PRINT_VSD).empty());  // host values are gone
  // The reset drops what the host set but keeps the values read from the resource file.
  EXPECT_EQ(Ints(RSCIDS32_INK_CODES), (std::vector<int>{10, 20}));
  EXPECT_EQ(State(), SelvikState_Page::Instance());
  EXPECT_EQ(AnEndJob(h_), 4);
  // The refused job end must not have stored a result.
  EXPECT_FALSE(static_cast<Selvik*>(h_)->Impl().Dict().Find<int>(ANIDS32_AN_INK_AMOUNT));
}

TEST_F(Api, GetValueRules) {
  int32_t out[5] = {};
  int32_t count = 0;
  EXPECT_EQ(AnGetValue(h_, ANIDS32_AN_VERSION, out, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out[0], 0);
  count = 5;
  const int mine = 7;
  // Setting the version id is accepted, yet reading it still gives the build's own version and not
  // 7.
  ASSERT_EQ(AnSetValue(h_, ANIDS32_AN_VERSION, &mine, 1), 0);
  EXPECT_EQ(AnGetValue(h_, ANIDS32_AN_VERSION, out, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], build::kVersion);

  const int five[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(AnSetValue(h_, 0x1020030, five, 5), 0);
  count = 2;
  int32_t two[3] = {0, 0, -9};
  // Room for two of five elements: two are copied, count reports all five, and the -9 behind them
  // shows that nothing is written past the capacity.
  EXPECT_EQ(AnGetValue(h_, 0x1020030, two, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(two[2], -9);
  count = 0;
  // A null buffer with zero capacity asks for the length only.
  EXPECT_EQ(AnGetValue(h_, 0x1020030, nullptr, &count), 0);
  EXPECT_EQ(count, 5);
  count = 3;
  EXPECT_EQ(AnGetValue(h_, 0x1060030, two, &count), 0);  // another element type
  EXPECT_EQ(count, 0);
  count = 3;
  EXPECT_EQ(AnGetValue(h_, 0x1010077, two, &count), 0);  // never set
  EXPECT_EQ(count, 0);

  char text[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(AnSetValue(h_, 0x1040001, "ab", 2), 0);
  count = 4;
  EXPECT_EQ(AnGetValue(h_, 0x1040001, text, &count), 0);
  // Just the two stored characters are copied, with no terminator or padding.
  EXPECT_EQ(std::string(text, 4), "abxx");
  const long long big[] = {1LL << 50};
  long long back = 0;
  ASSERT_EQ(AnSetValue(h_, 0x1070001, big, 1), 0);
  count = 1;
  EXPECT_EQ(AnGetValue(h_, 0x1070001, &back, &count), 0);
  // The low 32 bits of 1 << 50 are all zero, so any narrowing on the way would show up as 0.
  EXPECT_EQ(back, 1LL << 50);

  // A null source empties the value, even with a count of 5.
  ASSERT_EQ(AnSetValue(h_, 0x1020030, nullptr, 5), 0);
  count = 5;
  EXPECT_EQ(AnGetValue(h_, 0x1020030, two, &count), 0);
  EXPECT_EQ(count, 0);

  // These ids have 0 and 8 in the digit where the literal ids accepted above have 1, 2, 4, 6 or 7.
  for (AnParamId bad : {0x1000001u, 0x1080001u}) {
    EXPECT_EQ(AnSetValue(h_, bad, five, 1), 2);
    EXPECT_EQ(AnGetValue(h_, bad, two, &count), 2);
  }
  // A negative count has its own code, -1, whereas a null count pointer gives 2 like a bad id.
  EXPECT_EQ(AnSetValue(h_, 0x1010030, five, -1), -1);
  EXPECT_EQ(AnGetValue(h_, 0x1010030, two, nullptr), 2);
}

TEST_F(Api, JobOfTwoPagesWithRepeatMode) {
  ASSERT_EQ(AnStartJob(h_), 0);
  // Pixel value 3 (dot size 1, code 0x101): 1000 dots of host ink 0 (code 20).
  const unsigned long long dots[] = {0, 0, 1000, 0, 0, 0};
  ASSERT_EQ(AnStartPage(h_), 0);
  // The refused null array leaves the page open, so the next call can still add its counts.
  EXPECT_EQ(AnAddDotCount(h_, 2, nullptr), 2);
  ASSERT_EQ(AnAddDotCount(h_, 2, dots), 0);
  ASSERT_EQ(AnEndPage(h_), 0);
  ASSERT_EQ(AnStartRepeatMode(h_), 0);
  ASSERT_EQ(AnStartPage(h_), 0);
  ASSERT_EQ(AnAddDotCount(h_, 2, dots), 0);
  ASSERT_EQ(AnEndPage(h_), 0);
  // Repeat mode has to be closed first, since a job can end only from the Job state.
  ASSERT_EQ(AnEndRepeatMode(h_), 0);
  ASSERT_EQ(AnEndJob(h_), 0);
  // Printing: 2 pages x 1000 dots x 2e6 on ink 20 = 4.0 -> 400. No image length: 3 passes,
  // 6 scans, 6 passes per interval: one periodic flushing per page of
  // 10 nozzles x 0 dots (no flushing matrix), so flushing adds nothing.
  EXPECT_EQ(Ints(ANIDS32_AN_INK_AMOUNT), (std::vector<int>{400, 0}));
}

TEST_F(Api, LeftoversOfFailedEndsDoNotFlowOn) {
  const unsigned long long dots[] = {0, 0, 1000, 0, 0, 0};
  ASSERT_EQ(AnStartJob(h_), 0);
  ASSERT_EQ(AnStartPage(h_), 0);
  ASSERT_EQ(AnAddDotCount(h_, 2, dots), 0);
  // Without flushing codes the page end fails and its counts stay behind.
  ASSERT_EQ(AnSetValue(h_, RSCIDS32_FL_DOT_SIZE_CODES, nullptr, 0), 0);
  // Unlike a refusal with 4, this failure still leaves the page: the StartPage below succeeds
  // without another EndPage.
  EXPECT_EQ(AnEndPage(h_), 1);
  const int fl[] = {0x101};
  ASSERT_EQ(AnSetValue(h_, RSCIDS32_FL_DOT_SIZE_CODES, fl, 1), 0);
  ASSERT_EQ(AnStartPage(h_), 0);
  const unsigned long long few[] = {0, 0, 10, 0, 0, 0};
  ASSERT_EQ(AnAddDotCount(h_, 2, few), 0);
  ASSERT_EQ(AnEndPage(h_), 0);
  // A job end failing before it empties the page sums.
  ASSERT_EQ(AnSetValue(h_, RSCIDS32_INK_CODES, nullptr, 0), 0);
  // The failed job end likewise returns to Init, which lets the next StartJob succeed. Had earlier
  // counts leaked, the 1000 dots would add 200 hundredths and the failed job's second page 2 more.
  EXPECT_EQ(AnEndJob(h_), 1);
  const int inks[] = {10, 20};
  ASSERT_EQ(AnSetValue(h_, RSCIDS32_INK_CODES, inks, 2), 0);
  ASSERT_EQ(AnStartJob(h_), 0);
  ASSERT_EQ(AnStartPage(h_), 0);
  ASSERT_EQ(AnAddDotCount(h_, 2, few), 0);
  ASSERT_EQ(AnEndPage(h_), 0);
  ASSERT_EQ(AnEndJob(h_), 0);
  // Only the last page counts: 10 dots x 2e6 / 1e9 = 0.02 -> 2 hundredths.
  EXPECT_EQ(Ints(ANIDS32_AN_INK_AMOUNT), (std::vector<int>{2, 0}));
  // The cast relies on this resource's calculator type producing a C1Calculator.
  EXPECT_TRUE(static_cast<C1Calculator&>(static_cast<Selvik*>(h_)->Impl().Calc()).PageAmounts().empty());
}

TEST(ApiArguments, NullsMissingFileAndBadDigest) {
  inktest::TempDir dir;
  // An arbitrary marker that is never dereferenced; the last check shows that no failed create
  // overwrites the caller's handle.
  AnHandle keep = reinterpret_cast<AnHandle>(0x1234);
  AnHandle h = keep;
  EXPECT_EQ(AnCreateInstance(nullptr, "x"), 2);
  EXPECT_EQ(AnCreateInstance(&h, nullptr), 2);
  EXPECT_EQ(AnCreateInstance(&h, dir.File("missing.rsc").c_str()), 2);
  inkres::Faults f;
  f.flipDigest = true;
  const std::string bad = dir.Write("bad.rsc", inkres::Build(DtfResource(), inkres::ByteOrder::Little, f));
  // A file that exists but is rejected gives 1, while null arguments and a missing file give 2.
  EXPECT_EQ(AnCreateInstance(&h, bad.c_str()), 1);
  auto type3 = DtfResource();
  type3[0] = Record::Int(ANIDS32_AN_CALCULATOR_TYPE, {3});
  EXPECT_EQ(AnCreateInstance(&h, dir.Write("t3.rsc", inkres::Build(type3, inkres::ByteOrder::Little)).c_str()), 1);
  EXPECT_EQ(h, keep);
}

}  // namespace
