// Which library names each family's plug-in binds: the current families bind
// 26 halftone and 5 microweave names (and the ink library when the INI names
// one); the Q3 family binds 18 and 4, and no ink library.
#include <string>
#include <vector>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

struct Outcome {
  int result;
  std::string error_log;
};

// Creates and deletes an instance of the plug-in over the named libraries.
Outcome CreateWith(ZrhrApi& api, const std::string& ht, const std::string& mw, const std::string& extra = "") {
  HostFolder f;
  std::system(("mkdir -p '" + f.Path("log") + "'").c_str());
  f.WriteModel(ForFamily(JobModel(), false));
  f.WriteFile("an.res", "ink resource");
  const std::string ini = f.Ini("PM=./pm.tdf\n" + f.HalftoneResource() + f.CommandResource() + "HT=" + StubLib(ht) +
                                "\nMW=" + StubLib(mw) + "\nOR=" + f.Path("log") + "\n" + extra);
  Spool spool;
  void* handle = nullptr;
  const int r = api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), 0, spool.Func(), &spool);
  if (r == 0) {
    EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  }
  return {r, f.ErrorLog()};
}

const std::vector<std::string> kQ3HalftoneNames = {
    "HTIF_Initialize",      "HTIF_StartPage",       "HTIF_GetInkBufferSize",      "HTIF_GetOutputBufferSize",
    "HTIF_GetProcessLine",  "HTIF_GetInkOrder",     "HTIF_GetVPosition",          "HTIF_SetVPosition",
    "HTIF_GetUnprocessedLineNum", "HTIF_DoConvertColor", "HTIF_DoHalftone",      "HTIF_Remaind",
    "HTIF_EndPage",         "HTIF_Terminate",       "HTIF_ReInitCheck",           "HTIF_GetDoubleGamma",
    "HTIF_GetOutBufSizeInHtBuf", "HTIF_GetMsshtInfo"};
const std::vector<std::string> kQ3MicroweaveNames = {"MWIF_Initialize", "MWIF_DoMicroWeave", "MWIF_MoveDown",
                                                     "MWIF_Terminate"};

class Q3Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(q3.Load("ZRHR_RDQ3"));
    ASSERT_TRUE(q9.Load("ZRHR_RDQ9"));
    Stub_Reset();
  }
  void TearDown() override {
    EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
    EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
  }
  ZrhrApi q3, q9;
};

TEST_F(Q3Binding, EachOfTheEighteenHalftoneNamesIsRequired) {
  ASSERT_EQ(kQ3HalftoneNames.size(), 18u);
  for (const std::string& name : kQ3HalftoneNames) {
    SCOPED_TRACE(name);
    const Outcome o = CreateWith(q3, "stub_htif_q3-no-" + name, "stub_mwif_q3");
    EXPECT_EQ(o.result, 0x07000000);
    EXPECT_NE(o.error_log.find("Halftone module wrong ["), std::string::npos) << o.error_log;
  }
}

TEST_F(Q3Binding, EachOfTheFourMicroweaveNamesIsRequired) {
  for (const std::string& name : kQ3MicroweaveNames) {
    SCOPED_TRACE(name);
    const Outcome o = CreateWith(q3, "stub_htif_q3", "stub_mwif_q3-no-" + name);
    EXPECT_EQ(o.result, 0x07000000);
    EXPECT_NE(o.error_log.find("Microweave module wrong ["), std::string::npos) << o.error_log;
  }
}

// The Q3 libraries lack the seven current-only halftone names and
// MWIF_Flush; a current library lacks HTIF_Remaind. Each family creates only
// over its own generation, and only the current one binds an ink library.
TEST_F(Q3Binding, EachFamilyCreatesOverItsOwnGenerationOnly) {
  const std::string bad_ink = "AM=/nonexistent/ink.so\nAR=./an.res\n";
  struct Row {
    const char* what;
    bool q3_plugin;
    const char* ht;
    const char* mw;
    std::string extra;
    int expected;
    const char* text;
  } rows[] = {
      {"Q3 over Q3 libraries", true, "stub_htif_q3", "stub_mwif_q3", "", 0, ""},
      {"Q3 ignores an ink library line", true, "stub_htif_q3", "stub_mwif_q3", bad_ink, 0, ""},
      {"Q3 over a current halftone library", true, "stub_htif", "stub_mwif_q3", "", 0x07000000,
       "Halftone module wrong ["},
      {"current over Q3 halftone library", false, "stub_htif_q3", "stub_mwif", "", 0x07000000,
       "Halftone module wrong ["},
      {"current over Q3 microweave library", false, "stub_htif", "stub_mwif_q3", "", 0x07000000,
       "Microweave module wrong ["},
      {"current binds the ink library", false, "stub_htif", "stub_mwif", bad_ink, 0x06000000,
       "Ink consumption calculation module path wrong ["},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome o = CreateWith(row.q3_plugin ? q3 : q9, row.ht, row.mw, row.extra);
    EXPECT_EQ(o.result, row.expected);
    EXPECT_NE(o.error_log.find(row.text), std::string::npos) << o.error_log;
  }
}

}  // namespace
}  // namespace zr::test
