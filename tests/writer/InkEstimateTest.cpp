// The ink-consumption driver against the recording stand-in library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <glob.h>
#include <sstream>
#include <unistd.h>

#include "render/debuglog/DebugLog.h"
#include "render/writer/InkEstimate.h"
#include "testkit/params/FakePrtInfoSet.h"
#include "testkit/stublibs/StubControl.h"

namespace {

std::string Stub(const std::string& name) { return std::string(ZR_STUBLIB_DIR) + "/" + name + ".so"; }

std::vector<std::string> Log() {
  std::string text(static_cast<size_t>(Stub_CopyLog(nullptr, 0)) + 1, '\0');
  Stub_CopyLog(text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

class Ink : public ::testing::Test {
 public:
  void TearDown() override { std::remove(resource.c_str()); }
  void SetUp() override {
    Stub_Reset();
    // The process id keeps test processes that run side by side from sharing, or removing, each
    // other's file.
    resource = ::testing::TempDir() + "an_" + std::to_string(::getpid()) + ".res";
    std::ofstream(resource) << "x";
    // Used as the ink order as long as 1311 is not set; PageCallsInOrder sets it and sees its two
    // inks sent instead.
    prt.SetInts(786, {201, 202, 203});
    prt.SetInt(770, 720);
    prt.SetInt(771, 360);
    prt.SetInt(774, 1);
  }
  std::string resource;
  zr::testkit::FakePrtInfoSet prt;
  // The driver keeps this buffer after Initialize and writes later errors into it, so it has to
  // outlive the driver. A fixture member outlives any local of the test body.
  char message[2048] = {};
};

TEST_F(Ink, InitializeCodes) {
  struct Case {
    const char* what;
    // An empty resource stands for the fixture's existing file, so each case has just one thing
    // wrong.
    std::string library, resource;
    int code;
  } cases[] = {
      {"library missing", "/nonexistent/an.so", "", 0x06C00000},
      {"library lacks a name", Stub("stub_an-no-AnAddDotCount"), "", 0x07C00000},
      {"resource missing", Stub("stub_an"), "/nonexistent/an.res", 0x0CC00000},
      {"good", Stub("stub_an"), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CInkEstimate ink;
    const std::string res = c.resource.empty() ? resource : c.resource;
    EXPECT_EQ(ink.Initialize(c.library.c_str(), res.c_str(), nullptr, message), c.code);
    // Terminate must return 0 after a failed Initialize too.
    EXPECT_EQ(ink.Terminate(), 0);
  }
  CInkEstimate ink;
  Stub_Set("AnCreateInstance", 1);
  EXPECT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), nullptr, message), 0x7FC00000);
  EXPECT_STREQ(message, "Ink consumption calculation module initialize error\n");
}

TEST_F(Ink, PageCallsInOrder) {
  CInkEstimate ink;
  ASSERT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), nullptr, message), 0);
  // Two inks here against three in 786: the log line with count 2 and first value 203 shows that
  // this list wins.
  prt.SetInts(1311, {203, 201});
  // No job start before the page: the driver starts the job itself.
  ASSERT_EQ(ink.StartPage(prt, {200, 100, 360, 180}), 0);
  // The box encloses both bands: left 20, top 10, right 120, bottom 90, hence the 100 by 80 in the
  // log.
  ink.BandOutRect({50, 10, 100, 50});
  ink.BandOutRect({20, 40, 120, 90});
  // Three dot sizes for each of the three inks.
  const uint64_t counts[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(ink.AddDotCount(3, counts, 0, 0), 0);
  // A value line shows the id, the number of values and the first value. AnStartPage follows the
  // box sizes, which depend on the bands, so the library's page cannot begin in the driver's
  // StartPage. AnEndPage is there although the test never ends the page: adding the dot counts
  // closes it.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "AnCreateInstance", "AnStartJob",
                       "AnSetValue 0x1010005 1 0",    // print unit (none: 0)
                       "AnSetValue 0x1010003 2 203",  // ink order from 1311
                       "AnSetValue 0x1010006 1 720", "AnSetValue 0x1010007 1 360",
                       "AnSetValue 0x101000A 1 360", "AnSetValue 0x101000B 1 180",
                       "AnSetValue 0x1010010 1 1",
                       "AnSetValue 0x1010009 1 1",    // dot-size set missing: 1
                       "AnSetValue 0x101000C 1 100",  // the bands' box: 100 x 80
                       "AnSetValue 0x101000D 1 80", "AnStartPage", "AnAddDotCount 3", "AnEndPage"}));
}

TEST_F(Ink, DotSizeSetZeroIsNotSent) {
  CInkEstimate ink;
  ASSERT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), nullptr, message), 0);
  // Zero differs from a missing entry, for which PageCallsInOrder sees the value 1 sent.
  prt.SetInt(2361, 0);
  ASSERT_EQ(ink.StartPage(prt, {200, 100, 360, 180}), 0);
  for (const auto& line : Log()) EXPECT_EQ(line.find("AnSetValue 0x1010009"), std::string::npos);
}

TEST_F(Ink, JobEndLeavesRepeatModeFirst) {
  CInkEstimate ink;
  ASSERT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), nullptr, message), 0);
  ASSERT_EQ(ink.StartJob(), 0);
  // Left open on purpose, so that EndJob has to end it.
  ASSERT_EQ(ink.StartRepeatMode(), 0);
  ASSERT_EQ(ink.EndJob(), 0);
  const auto log = Log();
  // Fatal, as the index log.size() - 2 would wrap with fewer than two lines.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "AnEndRepeatMode");
  EXPECT_EQ(log.back(), "AnEndJob");
  ASSERT_EQ(ink.Terminate(), 0);
  EXPECT_EQ(Stub_Get("An.live", 0), 0);
}

TEST_F(Ink, FailuresCarryTheModule) {
  CInkEstimate ink;
  ASSERT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), nullptr, message), 0);
  Stub_Set("AnStartJob", 4);
  EXPECT_EQ(ink.StartJob(), 0x7FC00000);
  // The code equals the one for a failed create, so only the text tells which call failed.
  EXPECT_STREQ(message, "Ink consumption calculation start job error\n");
  EXPECT_EQ(ink.GetState(), CInkEstimate::kCreated) << "the state changes only on success";
}

TEST_F(Ink, ApiLogMirrorsTheCalls) {
  char tmpl[] = "/tmp/zr-anlog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  CDebugLog log;
  // Success is 1 here, while the driver's calls report it as 0.
  ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
  log.SetLogLevel(128);
  {
    CInkEstimate ink;
    ASSERT_EQ(ink.Initialize(Stub("stub_an").c_str(), resource.c_str(), &log, message), 0);
    ASSERT_EQ(ink.StartJob(), 0);
    const int32_t width = 640;
    ASSERT_EQ(ink.SetValue(ANIDS32_AN_IMAGE_SIZE_X, &width, 1), 0);
    ASSERT_EQ(ink.Terminate(), 0);
  }
  std::string text;
  glob_t g{};
  // The pattern leaves the start of the file name open and relies only on its AN.log ending.
  ASSERT_EQ(glob((dir + "/*AN.log").c_str(), 0, nullptr, &g), 0);
  std::ifstream in(g.gl_pathv[0]);
  std::stringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  globfree(&g);
  // The text stops at "(object=" because the address after it changes from run to run.
  EXPECT_NE(text.find("[AnCreateInstance]\t (object="), std::string::npos) << text;
  EXPECT_NE(text.find("\t resource=" + resource + "\n"), std::string::npos);
  EXPECT_NE(text.find("[AnSetValue]"), std::string::npos);
  // 16842764 is 0x101000C, the id that carried the box width in PageCallsInOrder.
  EXPECT_NE(text.find("\t id = ANIDS32_AN_IMAGE_SIZE_X(16842764)\n\t num = 1\n\t value = 640\n\t return = 0\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[AnDeleteInstance]"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
