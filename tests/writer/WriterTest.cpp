// The print-data writer base: command phases at the points of a job, the
// decisions by spool type and parameters, ink amounts, and the hand-over of
// planes and ink amounts to the host for spool types 2 and 3.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/writer/PrintDataBase.h"
#include "testkit/comres/ComResWriter.h"
#include "tests/pagerecords/PageFixture.h"

namespace {

using zr::testkit::ComResElement;

// A phase-tagged host: each command is one byte, the number of its phase.
struct Host {
  std::vector<std::pair<int, int>> got;  // (command-resource phase, output phase)
  // Handed over as a void pointer by Open, so the compiler does not check this signature; it has
  // to match by hand what the writer calls. A block of several commands is split into one entry
  // per byte, so the log shows the order whether commands come singly or together.
  static int Take(void* ctx, signed char* data, int size, int phase) {
    for (int i = 0; i < size; ++i) static_cast<Host*>(ctx)->got.emplace_back(data[i], phase);
    return 1;
  }
  // Empties the log as it reads it, so each expectation covers only what was sent since the one
  // before. A test that compares got directly, to see the output phases too, has to clear it
  // itself.
  std::vector<int> Phases() {
    std::vector<int> p;
    for (auto& g : got) p.push_back(g.first);
    got.clear();
    return p;
  }
};

// GoogleTest builds a new fixture for every test, so parameters one test changes do not reach the
// next. The writers are locals of the test bodies and are destroyed before the store, holder and
// host they point to.
class Writer : public ::testing::Test {
 public:
  void TearDown() override { std::remove(resource.c_str()); }
  void SetUp() override {
    zr::pagetest::SetupPrintMode(store);
    zr::testkit::ComResFile file;
    // Phases 0 to 14 each hold one direct byte equal to their own number, so a received byte names
    // its phase. Phase 5 is in the resource although no test expects it, so sending it would break
    // a sequence.
    for (int phase = 0; phase <= 14; ++phase)
      file.phases.push_back({phase, {{ComResElement::Direct({static_cast<uint8_t>(phase)})}}});
    // The process id keeps test processes running in parallel from overwriting or removing each
    // other's resource.
    resource = ::testing::TempDir() + "phases_" + std::to_string(::getpid()) + ".res";
    zr::testkit::WriteComResFile(file, resource);
    // The path must be in the store before Open, because CreateInstance already sends phase 0.
    store.SetString(268, resource);
    store.SetInt(1295, 0);
    store.SetInt(777, 0);
    store.SetInt(1568, 1);
    store.Declare(1296, PRT_KIND_BYTES);
    store.Declare(1305, PRT_KIND_BYTES);
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  }
  int Open(CPrintDataBase& w, int spool = 1) {
    w.SetPRTInfoSet(&store);
    w.SetCorvelStruct(&holder);
    return w.CreateInstance(spool, reinterpret_cast<void*>(&Host::Take), &host);
  }
  // The page kind goes in twice, as parameter 777 and as the last argument, so the two agree. Inks
  // 201 and 202 take halftone planes 0 and 1.
  int StartPage(CPrintDataBase& w, int kind) {
    store.SetInt(777, kind);
    int codes[2] = {201, 202};
    signed char ht[2] = {0, 1};
    return w.StartPage(&holder, 2, codes, ht, nullptr, kind);
  }

  std::string resource;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  Host host;
};

TEST_F(Writer, PhaseSequencesOverAJob) {
  CPrintDataBase w;
  ASSERT_EQ(Open(w), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{0}));
  ASSERT_EQ(w.SetPreInitCommand(), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{1}));
  ASSERT_EQ(w.StartJob(), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{2}));
  ASSERT_EQ(StartPage(w, 0), 0);
  // Phase 3 comes with the first page only; the second page below starts with 4 and 14. The pairs
  // are compared here because 3 goes out under 210 and the others under 220.
  EXPECT_EQ(host.got, (std::vector<std::pair<int, int>>{{3, 210}, {4, 220}, {14, 220}}));
  host.got.clear();
  ASSERT_EQ(w.EndPage(1, 0), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{7, 8}));
  ASSERT_EQ(StartPage(w, 0), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{4, 14}));
  ASSERT_EQ(w.EndPage(0, 0), 0);
  // A first argument of 0 cancels the page, which puts phase 6 ahead of the usual 7 and 8.
  EXPECT_EQ(host.Phases(), (std::vector<int>{6, 7, 8})) << "a cancelled cut-paper page";
  // A parameter change between pages: the banner page sends 8 first.
  int32_t v = 1;
  ASSERT_EQ(w.SetValue(777, &v, 1, 0), 0);
  ASSERT_EQ(StartPage(w, 1), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{8, 3, 4, 14}));
  ASSERT_EQ(w.EndPage(0, 1), 0);
  // For page kind 1 the end of the page sends no 7 and 8; they follow at EndJob, ahead of 9.
  EXPECT_EQ(host.Phases(), (std::vector<int>{6}));
  ASSERT_EQ(w.StartRepeatMode(), 0);
  ASSERT_EQ(w.DoRepeat(), 0);
  ASSERT_EQ(w.EndRepeatMode(), 0);
  EXPECT_EQ(host.got, (std::vector<std::pair<int, int>>{{11, 200}, {12, 200}, {13, 200}}));
  host.got.clear();
  ASSERT_EQ(w.EndJob(), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{7, 8, 9})) << "the job ends after a banner page";
  ASSERT_EQ(w.DeleteInstance(), 0);
  EXPECT_EQ(host.Phases(), (std::vector<int>{10}));
}

TEST_F(Writer, PageKindThreeIsRefusedBeforeAnyOutput) {
  CPrintDataBase w;
  ASSERT_EQ(Open(w), 0);
  ASSERT_EQ(w.StartJob(), 0);
  host.got.clear();
  // StartJob has sent phase 2, hence the clearing above; whatever is in the log now would come
  // from the refused page.
  EXPECT_EQ(StartPage(w, 3), 0x03000000);
  EXPECT_TRUE(host.got.empty());
}

// In these rows commands are created for spool type 1 alone and sent only when 1295 is 0 or 1.
// Dots are counted for types 1 and 3 when 1295 is 1 or 2, and ink amounts also need 1299 to be 1
// or 2.
TEST_F(Writer, Decisions) {
  struct Case {
    int spool;
    int dot_mode;  // parameter 1295; -9: absent
    int amount_mode;
    int create, out, dots, amounts;
  } cases[] = {
      {1, -9, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0},  {1, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 1, 0, 1, 1},
      {1, -1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 1, 1, 0},  {1, 1, 3, 1, 1, 1, 0}, {3, 1, 1, 0, 0, 1, 1},
      {3, 0, 1, 0, 0, 0, 0},  {2, 1, 1, 0, 0, 0, 0},  {2, 2, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spool " << c.spool << ", 1295 " << c.dot_mode << ", 1299 " << c.amount_mode);
    // SetUp stores 0 in 1295, so the absent case has to remove it; 0 and absent give different
    // results for spool type 1.
    if (c.dot_mode == -9)
      store.Remove(1295);
    else
      store.SetInt(1295, c.dot_mode);
    store.SetInt(1299, c.amount_mode);
    CPrintDataBase w;
    w.SetPRTInfoSet(&store);
    ASSERT_EQ(w.CreateInstance(c.spool, reinterpret_cast<void*>(&Host::Take), &host), 0);
    EXPECT_EQ(w.IsEnableCommandCreate(), c.create);
    EXPECT_EQ(w.IsEnableCommandOut(), c.out);
    EXPECT_EQ(w.IsEnableDotCount(), c.dots);
    EXPECT_EQ(w.IsEnableCalcInkAmount(), c.amounts);
  }
}

// One band of one output group: two 1-bit inks, 2 lines of 2 bytes.
struct Band {
  std::vector<uint8_t> planes;
  CHTOutputSet set;
  // The output record points into planes, so the Band must stay alive, and planes must not be
  // resized, while set is in use.
  Band(std::vector<uint8_t> bytes) : planes(std::move(bytes)) {
    HT_DO_OUTPUT_ST o{};
    o.outputData = planes.data();
    o.outputLineNum = 2;
    o.outputHeadNum = 1;
    // A line of 4 bytes is 2 bytes for each of two inks. Each ink's 2 lines lie together, so ink
    // 202 starts 2 x 2 = 4 bytes in, and one head's block takes 8 bytes.
    o.outputLineSize = 4;
    o.inkNum = 2;
    o.inkCode[0] = 201;
    o.inkCode[1] = 202;
    o.inkOffset = 4;
    set.layers.resize(1);
    set.layers[0].group_output.push_back(o);
    set.line_num = 2;
  }
};

TEST_F(Writer, InkAmountsFromDropletSizes) {
  store.SetInt(1295, 1);
  store.SetInt(1299, 1);
  store.SetInts(815, {20000000, 1000});
  store.SetInts(1596, {201, 202});
  store.Declare(1301, PRT_KIND_INT_ARRAY);
  CPrintDataBase w;
  ASSERT_EQ(Open(w, 3), 0);
  ASSERT_EQ(w.StartJob(), 0);
  ASSERT_EQ(StartPage(w, 0), 0);
  // Ink 201: 8 + 8 dots; ink 202: one dot.
  Band band({0xFF, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00});
  ASSERT_EQ(w.CreatePrintData(band.set, 2, page.conv_inks[0].data(), 0), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  void* p = nullptr;
  ASSERT_EQ(store.GetValue(1301, &p, 0), 0);
  const int32_t* amounts = static_cast<const int32_t*>(p);
  // 16 x 20,000,000 / 10,000,000 = 32 -> (32 + 5) / 10 = 3; 1 x 1000 / 1e7 = 0,
  // at least 10 -> (10 + 5) / 10 = 1.
  EXPECT_EQ(amounts[0], 3);
  EXPECT_EQ(amounts[1], 1);
}

// A band of two heads: each head's dots are counted from its own block of
// planes (counting head 0's block for every head would give ink 201 64 dots
// and ink 202 none).
TEST_F(Writer, DotsOfEachHeadFromItsOwnBlock) {
  store.SetInt(1295, 1);
  CPrintDataBase w;
  ASSERT_EQ(Open(w), 0);
  ASSERT_EQ(w.StartJob(), 0);
  ASSERT_EQ(StartPage(w, 0), 0);
  // Head 0: ink 201 all dots (2 lines of 2 bytes), ink 202 none; head 1:
  // ink 201 none, ink 202 one dot a byte.
  Band band({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01});
  // Line size and ink offset stay those of one head, so head 1's block starts at byte 8 of the 16.
  band.set.layers[0].group_output[0].outputHeadNum = 2;
  ASSERT_EQ(w.CreatePrintData(band.set, 2, page.conv_inks[0].data(), 0), 0);
  void* p = nullptr;
  // Read without EndPage: the raw counts are already there after CreatePrintData. Ink 201 has 4
  // bytes x 8 dots = 32, ink 202 has 4 bytes x 1 dot = 4.
  ASSERT_EQ(store.GetValue(1305, &p, 0), 0);
  ASSERT_NE(p, nullptr);
  uint64_t counts[2];
  std::memcpy(counts, p, sizeof counts);
  EXPECT_EQ(counts[0], 32u) << "ink 201";
  EXPECT_EQ(counts[1], 4u) << "ink 202";
}

TEST_F(Writer, AccumulationModeKeepsAmountsOverPages) {
  store.SetInt(1295, 1);
  store.SetInt(1299, 1);
  store.SetInts(815, {20000000, 1000});
  store.SetInts(1596, {201, 202});
  store.Declare(1301, PRT_KIND_INT_ARRAY);
  // One page gives ink 201 an amount of 32, stored as 3. Mode 2 adds the pages: 64 -> (64 + 5) /
  // 10 = 6, the same as 3 + 3. Mode 0 keeps the last page alone, 3, even though the store still
  // holds the 6 of the first round.
  for (auto [mode, second] : {std::pair{2, 6}, {0, 3}}) {
    SCOPED_TRACE(mode);
    store.SetInt(1307, mode);
    CPrintDataBase w;
    ASSERT_EQ(Open(w, 3), 0);
    ASSERT_EQ(w.StartJob(), 0);
    for (int pg = 0; pg < 2; ++pg) {
      ASSERT_EQ(StartPage(w, 0), 0);
      Band band({0xFF, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00});
      ASSERT_EQ(w.CreatePrintData(band.set, 2, page.conv_inks[0].data(), 0), 0);
      ASSERT_EQ(w.EndPage(1, 0), 0);
    }
    EXPECT_EQ(store.Int(1301), second);
  }
}

// Spool type 3 with two output groups: group 0 gets the second record's planes.
TEST_F(Writer, HalftonePlanesToTheHost) {
  // The default page is emptied and rebuilt with one conversion of three inks and two output
  // groups, 201 with 202 and 203 alone. The holder filled by SetUp is then loaded again in output
  // mode 3.
  page.groups.clear();
  page.group_inks.clear();
  page.group_convs.clear();
  page.convs.clear();
  page.conv_inks.clear();
  page.customs.clear();
  page.AddConv(0, {201, 202, 203});
  page.AddGroup({201, 202}, {0});
  page.AddGroup({203}, {0});
  holder.SetOutputMode(3);
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  store.SetInt(770, 720);
  struct Planes {
    struct Call {
      std::vector<std::vector<uint8_t>> lines;
      std::vector<int> codes;
      ZRHR_RECT rect;
      int bits, bpl, layer;
    };
    std::vector<Call> calls;
    // The plane writer's callback has a different signature from Host::Take. It copies the bytes,
    // so the checks do not depend on the plane pointers after the call; bpl bytes per plane are
    // enough because the band is one line high.
    static int Take(void* ctx, signed char** planes, int n, int* codes, ZRHR_RECT* rect, int bits, int bpl,
                    int layer) {
      Call c{{}, std::vector<int>(codes, codes + n), *rect, bits, bpl, layer};
      for (int i = 0; i < n; ++i)
        c.lines.emplace_back(reinterpret_cast<uint8_t*>(planes[i]), reinterpret_cast<uint8_t*>(planes[i]) + bpl);
      static_cast<Planes*>(ctx)->calls.push_back(c);
      return 1;
    }
  } sink;
  CPlanePrintData w;
  w.SetPRTInfoSet(&store);
  w.SetCorvelStruct(&holder);
  ASSERT_EQ(w.CreateInstance(3, reinterpret_cast<void*>(&Planes::Take), &sink), 0);
  ASSERT_EQ(w.StartJob(), 0);
  int codes[3] = {201, 202, 203};
  signed char ht[3] = {0, 1, 2};
  ASSERT_EQ(w.StartPage(&holder, 3, codes, ht, nullptr, 0), 0);
  // Two group records of three one-line planes of 2 bytes; record k holds
  // byte values 10 x k + ink.
  std::vector<uint8_t> data(12);
  CHTOutputSet set;
  set.layers.resize(1);
  for (int k = 0; k < 2; ++k) {
    HT_DO_OUTPUT_ST o{};
    o.outputData = data.data() + 6 * k;
    o.outputLineNum = 1;
    o.outputLineSize = 6;
    o.inkNum = 3;
    o.inkOffset = 2;
    // Record 0 becomes 0 0 1 1 2 2 and record 1 becomes 10 10 11 11 12 12, so any byte received
    // tells both its record and its ink.
    for (int i = 0; i < 3; ++i) data[6 * k + 2 * i] = data[6 * k + 2 * i + 1] = static_cast<uint8_t>(10 * k + i);
    set.layers[0].group_output.push_back(o);
  }
  set.v_pos = 5;
  set.line_num = 1;
  ASSERT_EQ(w.CreatePrintData(set, 3, codes, 0), 0);
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[0].codes, (std::vector<int>{201, 202}));
  // Group 0 takes inks 0 and 1 from record 1, and group 1 takes ink 2 from record 0. Values 0, 1
  // and 12 reach no call.
  EXPECT_EQ(sink.calls[0].lines, (std::vector<std::vector<uint8_t>>{{10, 10}, {11, 11}}));
  EXPECT_EQ(sink.calls[1].codes, (std::vector<int>{203}));
  EXPECT_EQ(sink.calls[1].lines, (std::vector<std::vector<uint8_t>>{{2, 2}}));
  // The rectangle runs from v_pos 5 to 5 + 1 line = 6, and its right edge is 2 bytes x 8 dots =
  // 16.
  EXPECT_EQ(sink.calls[0].rect.top, 5);
  EXPECT_EQ(sink.calls[0].rect.bottom, 6);
  EXPECT_EQ(sink.calls[0].rect.right, 16) << "the image is wider than the 2-byte plane lines";
  EXPECT_EQ(sink.calls[0].bits, 1);
  // The set has a single layer, yet the second call reports 1: the argument follows the output
  // group here.
  EXPECT_EQ(sink.calls[1].layer, 1);
}

}  // namespace
