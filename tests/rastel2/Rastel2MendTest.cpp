// The Rastel2 writer's failure paths over the scripted stand-in microweave
// library, whose passes are text lines ("MW <first line> <lines>").
#include <string>

#include "testkit/stublibs/StubControl.h"
#include "tests/rastel2/Rastel2Fixture.h"

namespace zr::r2test {
namespace {

class Mend : public Rastel2 {
 protected:
  void SetUp() override {
    Rastel2::SetUp();
    Stub_Reset();
    Stub_Set("MWIF.line_num", 32);
    store.SetString(265, std::string(ZR_STUBLIB_DIR) + "/stub_mwif.so");
    store.SetInt(1610, 2);
    store.SetInt(289, 1);
  }
  void TearDown() override {
    Stub_Reset();
    Rastel2::TearDown();
  }
  void Start() {
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w), 0);
    host.chunks.clear();
  }
  int Band(int first, int lines) {
    std::vector<r2test::Band> b{r2test::Band(2, lines, kWidth, 1, 1), r2test::Band(2, lines, kWidth, 1, 2)};
    return Write(w, b, first);
  }
  std::string Text() const {
    const std::vector<uint8_t> all = host.Bytes(221);
    return std::string(all.begin(), all.end());
  }
  static std::string Move(int32_t n) {
    std::string m = "\x1b(v";
    m += '\x04';
    m += '\0';
    for (int i = 0; i < 4; ++i) m += static_cast<char>((n >> (8 * i)) & 0xFF);
    return m;
  }
  CRastel2PrintData w;
};

TEST_F(Mend, AFailedChunkStopsTheBand) {
  Start();
  // Calls 1-2 are the first unit's layers, call 3 layer 0 of the second.
  Stub_Set("MWIF_DoMicroWeave@3", 0x0A000000);
  EXPECT_EQ(Band(0, 100), 0x0A000000);
  EXPECT_EQ(Stub_Calls("MWIF_DoMicroWeave"), 4) << "the third and fourth units never ran";
  EXPECT_EQ(Text(), "MW 0 32\nMW 0 32\n" + Move(32));
}

TEST_F(Mend, PassesOfAnUnfinishedUnitWaitForTheNextBlock) {
  Start();
  ASSERT_EQ(Band(0, 10), 0);
  EXPECT_EQ(Text(), "");
  ASSERT_EQ(Band(10, 30), 0);
  EXPECT_EQ(Text(), "MW 0 10\nMW 10 30\nMW 0 10\nMW 10 30\n" + Move(32));
}

TEST_F(Mend, RefusedUnitBlockIsReported) {
  Start();
  host.refuse_from = 0;
  EXPECT_EQ(Band(0, 32), 0x0D000000);
}

TEST_F(Mend, PageEndAndFlushReportTheFirstFailingLayer) {
  Start();
  ASSERT_EQ(Band(0, 32), 0);
  // Layer 0's page end fails, layer 1's succeeds.
  Stub_Set("MWIF_DoMicroWeave@3", 0x7F212345);
  EXPECT_EQ(w.EndPage(1, 0), 0x7F212345);
  EXPECT_EQ(Stub_Calls("MWIF_DoMicroWeave"), 4) << "every layer got its page end";
  ASSERT_EQ(StartPage(w), 0);
  Stub_Set("MWIF_Flush@1", 0x0A000000);
  EXPECT_EQ(w.FlushMicroWeave(), 0x0A200000);
}

TEST_F(Mend, SecondLayerRefusingInitialisationFailsThePage) {
  Stub_Set("MWIF_Initialize@2", 0x0A000000);
  ASSERT_EQ(Open(w), 0);
  ASSERT_EQ(w.StartJob(), 0);
  EXPECT_EQ(StartPage(w), 0x0A000000);
  // The first layer's page end still reaches the host: nothing stays held.
  host.chunks.clear();
  w.EndPage(1, 0);
  std::string text;
  for (const auto& c : host.chunks) text.append(c.bytes.begin(), c.bytes.end());
  EXPECT_NE(text.find("MW page end"), std::string::npos) << text;
}

}  // namespace
}  // namespace zr::r2test
