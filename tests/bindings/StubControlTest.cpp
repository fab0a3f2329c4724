// The stand-ins' control as a separate process sees it: a script from the
// environment and a call log written to a file.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/bindings/StubFixture.h"

namespace {

class StubEnvironment : public ::testing::Test {
 protected:
  // The variables are removed before Stub_Reset, because the reset is what reads them again; the
  // other way round, the next test would start with this script or log file.
  void TearDown() override {
    ::unsetenv("ZR_STUB_SCRIPT");
    ::unsetenv("ZR_STUB_LOG");
    Stub_Reset();
    std::error_code ec;
    std::filesystem::remove(log_, ec);
  }
  // The process id keeps test processes running at the same time from sharing a log.
  std::string log_ = (std::filesystem::temp_directory_path() / ("zrstublog" + std::to_string(::getpid()))).string();
};

TEST_F(StubEnvironment, ScriptSetsResultsAndValues) {
  ::setenv("ZR_STUB_SCRIPT", "HTIF_DoHalftone@2=0x7F100005; HTIF.ink_num = 6 ,bad,=3,x=1z,AnStartJob=-1", 1);
  Stub_Reset();
  // "@2" ties the result to the second call alone: the three calls give 0, 0x7F100005 and 0.
  EXPECT_EQ(Stub_Enter("HTIF_DoHalftone", nullptr), 0);
  EXPECT_EQ(Stub_Enter("HTIF_DoHalftone", nullptr), 0x7F100005);
  EXPECT_EQ(Stub_Enter("HTIF_DoHalftone", nullptr), 0);
  EXPECT_EQ(Stub_Get("HTIF.ink_num", 0), 6);
  EXPECT_EQ(Stub_Enter("AnStartJob", nullptr), -1);
  // Malformed entries are skipped whole.
  EXPECT_EQ(Stub_Get("x", 42), 42);
  EXPECT_EQ(Stub_Get("", 42), 42);
}

TEST_F(StubEnvironment, CallsAreAppendedToTheLogFile) {
  ::setenv("ZR_STUB_LOG", log_.c_str(), 1);
  Stub_Reset();
  Stub_Enter("MWIF_Initialize", nullptr);
  Stub_Enter("MWIF_DoMicroWeave", "0 2 0");
  std::ifstream in(log_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "MWIF_Initialize\nMWIF_DoMicroWeave 0 2 0\n");
}

TEST(StubLogCopy, CutsToTheBufferAndReportsTheFullLength) {
  Stub_Reset();
  Stub_Enter("AnStartJob", nullptr);
  char small[5];
  // "AnStartJob" and its newline make 11 characters. The 5-byte buffer takes four of them and the
  // terminating zero.
  EXPECT_EQ(Stub_CopyLog(small, sizeof small), 11);
  EXPECT_STREQ(small, "AnSt");
}

}  // namespace
