// Whole jobs through the exports of the plug-ins against the stand-in
// halftone, microweave and ink-consumption libraries.
#include <cstring>
#include <string>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

class Job : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.Load(GetParam()));
    Stub_Reset();
  }
  void TearDown() override {
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
  }
  bool IsQ7() const { return std::string(GetParam()) == "ZRHR_RDQ7"; }

  int Create(int spool_type = 0, const std::string& extra = "") {
    folder.WriteModel(ForFamily(model, IsQ7()));
    const std::string ini = folder.StandardIni(extra);
    return api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), spool_type, spool.Func(), &spool);
  }
  std::string Message() {
    int module = 0, detail = 0;
    char* text = nullptr;
    api.ZRHR_GetErrDetails(handle, &module, &detail, &text);
    return text != nullptr ? text : "";
  }
  int StartPage(RgbPage& p) { return api.ZRHR_StartPage(handle, &p.base, 1, &p.image, 1, &p.conv); }
  int Band2(RgbPage& p, int top, int bottom) {
    ZRHR_AREA_INFO area{{0, top, p.width, bottom}, {0, 0, p.width, bottom - top}};
    uint8_t* row = p.Row(top);
    uint8_t* ch[4] = {row, row + 1, row + 2, row};
    ZRHR_BANDBMP_INFO_2 bmp{ch, p.Pitch(), 0};
    return api.ZRHR_BandOut2(handle, 1, &area, 1, &bmp, 0);
  }
  int PrvInt(PARAM_ID id, int32_t* v) {
    int n = 1;
    return api.ZRHR_PrvGetValue(handle, id, v, &n);
  }

  ZrhrApi api;
  HostFolder folder;
  testkit::PmIndexModel model = JobModel();
  Spool spool;
  void* handle = nullptr;
};

TEST_P(Job, RunsPagesAndBandsThroughTheLibraries) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(16, 8);
  ASSERT_EQ(StartPage(page), 0) << Message();
  ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
  ASSERT_EQ(Band2(page, 4, 8), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  EXPECT_EQ(spool.bytes, "MW 0 4\nMW 4 4\nMW page end\n");
  EXPECT_EQ(Stub_Calls("HTIF_DoHalftone"), 2);
  EXPECT_EQ(Stub_Calls("HTIF_RemaindNormal"), 1);
  EXPECT_EQ(Stub_Calls("HTIF_EndPage"), 1);
  EXPECT_EQ(Stub_Calls("AnStartPage"), 1);
  EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  handle = nullptr;
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Job, ::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"));

}  // namespace
}  // namespace zr::test
