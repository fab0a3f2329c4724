// The exported interface itself: what leaves the module, null handles, the
// kept error details and the release of a handle whose deletion failed.
#include <cstring>
#include <functional>
#include <string>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

// Checks the plug-in's exported interface as a host sees it: the symbols it shows, the codes for
// bad arguments, the error details kept on a handle and the log of calls. Create writes a model
// and a standard INI and returns a live handle, on which a test makes calls and reads the outcome
// through ZRHR_GetErrDetails or the API log. A call replaces the details of the one before it, so
// they must be read straight after the call they belong to. The fixture deletes no handle, so each
// test ends its own.
class Exports : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.Load(GetParam())) << dlerror();
    Stub_Reset();
  }
  bool IsQ7() const { return std::string(GetParam()) == "ZRHR_RDQ7"; }
  // Returns null when the creation fails, since EXPECT does not stop the test. That is why callers
  // check the handle with ASSERT_NE before using it.
  void* Create() {
    folder.WriteModel(ForFamily(JobModel(), IsQ7()));
    const std::string ini = folder.StandardIni();
    void* h = nullptr;
    EXPECT_EQ(api.ZRHR_CreateInstance2(&h, const_cast<char*>(ini.c_str()), 0, spool.Func(), &spool), 0)
        << folder.ErrorLog();
    return h;
  }
  ZrhrApi api;
  HostFolder folder;
  Spool spool;
};

TEST_P(Exports, ModuleExportsExactlyTheTwentySixNames) {
  // Every name binds (Load checks all 26); nothing else of ours is visible.
  const std::string cmd = "nm -D --defined-only '" + std::string(ZR_OUT_DIR) + "/" + GetParam() +
                          ".so' | awk '$2 ~ /^[TDBRV]$/ {print $3}' | grep -v '^ZRHR_' | grep -v '^_' | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[32] = {};
  // wc -l prints a number even when no name passes the filters, so a line can be read in the good
  // case too. The same holds for grep -c below.
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  // Names starting with an underscore were filtered out as well, so toolchain symbols such as
  // _init do not count.
  EXPECT_EQ(std::atoi(line), 0);
  const std::string count = "nm -D --defined-only '" + std::string(ZR_OUT_DIR) + "/" + GetParam() +
                            ".so' | awk '{print $3}' | grep -c '^ZRHR_'";
  p = popen(count.c_str(), "r");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  // Together with the zero above this pins the exported set: adding or removing an export means
  // changing this number and the table in the next test.
  EXPECT_EQ(std::atoi(line), 26);
}

// The two creation exports get a null pointer to the handle, the others a null handle. Most other
// arguments are usable, and the code must be 0x04000000 whatever else is passed.
TEST_P(Exports, EveryExportRefusesANullHandle) {
  int n = 1, m = 0, d = 0;
  int32_t v = 0;
  char* text = nullptr;
  ZRHR_BASE_INFO base{};
  ZRHR_IMAGE_INFO image{};
  ZRHR_CONVERT_INFO conv{};
  ZRHR_AREA_INFO area{};
  uint8_t* ch[1] = {nullptr};
  ZRHR_BANDBMP_INFO b1{nullptr, 1, 0};
  ZRHR_BANDBMP_INFO_2 b2{ch, 1, 0};
  char ini[] = "/nonexistent.ini";
  // The lambdas capture by reference and run only in the loop below, so the locals above must
  // outlive the table.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"CreateInstance", [&] { return api.ZRHR_CreateInstance(nullptr, ini, &Spool::Receive, nullptr); }},
      {"CreateInstance2", [&] { return api.ZRHR_CreateInstance2(nullptr, ini, 0, spool.Func(), nullptr); }},
      {"DeleteInstance", [&] { return api.ZRHR_DeleteInstance(nullptr); }},
      {"StartJob", [&] { return api.ZRHR_StartJob(nullptr); }},
      {"EndJob", [&] { return api.ZRHR_EndJob(nullptr); }},
      {"StartPage", [&] { return api.ZRHR_StartPage(nullptr, &base, 1, &image, 1, &conv); }},
      {"EndPage", [&] { return api.ZRHR_EndPage(nullptr, 0); }},
      {"BandOut", [&] { return api.ZRHR_BandOut(nullptr, 1, &area, 1, &b1); }},
      {"BandOut2", [&] { return api.ZRHR_BandOut2(nullptr, 1, &area, 1, &b2, 0); }},
      {"HtBandOutIA", [&] { return api.ZRHR_HtBandOutIA(nullptr, 1, &area, 1, &b2, 0); }},
      {"GetValue", [&] { return api.ZRHR_GetValue(nullptr, 1, &v, &n); }},
      {"SetValue", [&] { return api.ZRHR_SetValue(nullptr, 1, &v, 1); }},
      {"EnumPmIndex", [&] { return api.ZRHR_EnumPmIndex(nullptr, &v, &n); }},
      {"EnumPmInfoID", [&] { return api.ZRHR_EnumPmInfoID(nullptr, &v, &n); }},
      {"GetPmInfoValue", [&] { return api.ZRHR_GetPmInfoValue(nullptr, 1, 1, &v, &n); }},
      {"GetErrDetails", [&] { return api.ZRHR_GetErrDetails(nullptr, &m, &d, &text); }},
      {"StartRepeatMode", [&] { return api.ZRHR_StartRepeatMode(nullptr); }},
      {"DoRepeat", [&] { return api.ZRHR_DoRepeat(nullptr); }},
      {"EndRepeatMode", [&] { return api.ZRHR_EndRepeatMode(nullptr); }},
      {"PrvPrepareReqResource", [&] { return api.ZRHR_PrvPrepareReqResource(nullptr); }},
      {"PrvReqResourece", [&] { return api.ZRHR_PrvReqResourece(nullptr, 0, nullptr, &n); }},
      {"PrvGetValue", [&] { return api.ZRHR_PrvGetValue(nullptr, 258, &v, &n); }},
      {"PrvSetValue", [&] { return api.ZRHR_PrvSetValue(nullptr, 258, &v, 1); }},
      {"SetOutputBufferIA", [&] { return api.ZRHR_SetOutputBufferIA(nullptr); }},
      {"GetNozzleNoIA", [&] { return api.ZRHR_GetNozzleNoIA(nullptr); }},
      {"NozzleDataOutIA", [&] { return api.ZRHR_NozzleDataOutIA(nullptr); }},
  };
  // Ties the table to the number of exports, so a forgotten row fails here instead of going
  // untested.
  ASSERT_EQ(calls.size(), 26u);
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), 0x04000000) << name;
}

TEST_P(Exports, RefusedAndPrivateCallsOnALiveHandle) {
  void* h = Create();
  ASSERT_NE(h, nullptr);
  int32_t v = 7;
  int n = 1;
  unsigned char buf[4];
  // These three are refused with the null-handle code even on a live handle, with or without extra
  // arguments.
  EXPECT_EQ(api.ZRHR_NozzleDataOutIA(h, 1, 2, 3), 0x04000000);
  EXPECT_EQ(api.ZRHR_SetOutputBufferIA(h), 0x04000000);
  EXPECT_EQ(api.ZRHR_GetNozzleNoIA(h), 0x04000000);
  EXPECT_EQ(api.ZRHR_PrvPrepareReqResource(h), 0);
  // This call and the next two each spoil one argument and get a code of their own: null count
  // 0x04000000, negative second argument 0x03000000, null buffer 0x02000000. The fourth call has
  // all of them right and returns 0.
  EXPECT_EQ(api.ZRHR_PrvReqResourece(h, 0, buf, nullptr), 0x04000000);
  EXPECT_EQ(api.ZRHR_PrvReqResourece(h, -1, buf, &n), 0x03000000);
  EXPECT_EQ(api.ZRHR_PrvReqResourece(h, 0, nullptr, &n), 0x02000000);
  EXPECT_EQ(api.ZRHR_PrvReqResourece(h, 0, buf, &n), 0);
  EXPECT_EQ(api.ZRHR_PrvSetValue(h, 289, &v, 0), 0x03000000);
  int module = 0, detail = 0;
  char* text = nullptr;
  // Must come before the next PrvSetValue, whose own failure would replace the details. The text
  // is only borrowed: the test does not free it.
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, &module, &detail, &text), 0);
  EXPECT_STREQ(text, "num(0) < 0\n");
  EXPECT_EQ(api.ZRHR_PrvSetValue(h, 289, nullptr, 1), 0x04000000);
  EXPECT_EQ(api.ZRHR_DeleteInstance(h), 0);
}

TEST_P(Exports, ErrorDetailsKeepTheModuleBitsInPlace) {
  void* h = Create();
  ASSERT_NE(h, nullptr);
  int32_t v[8];
  int n = 8;
  // The model has no print mode 424242, so the lookup fails although the buffer and its count are
  // fine.
  const int cls = api.ZRHR_GetPmInfoValue(h, 424242, Pub(512), v, &n);
  EXPECT_NE(cls, 0);
  // The return value carries the class in its top byte only. Module and detail are left out of it
  // and have to be asked for separately.
  EXPECT_EQ(cls & 0x00FFFFFF, 0);
  int module = -1, detail = -1;
  char* text = nullptr;
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, &module, &detail, &text), 0);
  // The module comes back as 0x00600000, at its place within the full code and not shifted down to
  // 0x60, so a host can combine the parts with a plain OR.
  EXPECT_EQ(module, 0x00600000);
  EXPECT_EQ(detail, 0x3200);
  EXPECT_STREQ(text, "ZRHR_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n");
  // Reading the details changes nothing; null outputs are skipped.
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, nullptr, nullptr, nullptr), 0);
  // Passing a single output shows that each pointer is checked by itself, and that the read before
  // it did not clear the details.
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, &module, nullptr, nullptr), 0);
  EXPECT_EQ(module, 0x00600000);
  // A successful call clears them.
  EXPECT_EQ(api.ZRHR_StartJob(h), 0);
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, &module, &detail, &text), 0);
  EXPECT_EQ(module, 0);
  EXPECT_EQ(detail, 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(api.ZRHR_DeleteInstance(h), 0);
}

TEST_P(Exports, ADeletionThatFailedIsReleasedByTheNextOne) {
  void* h = Create();
  ASSERT_NE(h, nullptr);
  // Only the first call fails, so that the binding's own clean-up frees
  // the library's instance.
  Stub_Set("AnDeleteInstance@1", 0x7F000001);
  // The stub fails with 0x7F000001 and the host sees 0x7F000000, because the low bits are cut from
  // the return value.
  EXPECT_EQ(api.ZRHR_DeleteInstance(h), 0x7F000000);
  int module = 0;
  // A failed deletion leaves the handle valid, so its details can still be read and the deletion
  // tried again.
  EXPECT_EQ(api.ZRHR_GetErrDetails(h, &module, nullptr, nullptr), 0);
  EXPECT_EQ(module, 0x00C00000);
  // The libraries were ended with the first try; the second one frees the
  // instance (the leak check of the sanitizer build sees the rest).
  EXPECT_EQ(api.ZRHR_DeleteInstance(h), 0);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

TEST_P(Exports, CallsAreDumpedToTheApiLog) {
  void* h = Create();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(api.ZRHR_StartJob(h), 0);
  // No page was started, so ending one fails. The log shows the code in hex and in decimal:
  // 1000000h is 16777216.
  EXPECT_EQ(api.ZRHR_EndPage(h, 1), 0x01000000);
  int32_t ids[2];
  // A capacity of 0 makes the call below fail with 0x02000000, although the array has room for two
  // values.
  int n = 0;
  EXPECT_EQ(api.ZRHR_EnumPmInfoID(h, ids, &n), 0x02000000);
  EXPECT_EQ(api.ZRHR_DeleteInstance(h), 0);
  // Read after the deletion, so that the entry for ZRHR_DeleteInstance is in the text as well.
  const std::string log = folder.ApiLog();
  // Each call's header and arguments (no handle), then its return code.
  for (const char* part : {"[CreateInstance2]\n\t p_ini_filepath = ", "[ZRHR_StartJob]\n\t return_code = 0h(0)\n\n",
                           "[ZRHR_EndPage]\n\t terminate = 1\n\t return_code = 1000000h(16777216)\n\n",
                           "[ZRHR_EnumPmInfoID]\n\t num = ", "[ZRHR_DeleteInstance]\n\t return_code = 0h(0)\n\n"})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  // The word must not occur anywhere in the log, which covers the entries not listed above too.
  EXPECT_EQ(log.find("handle"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Exports, ::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"));

}  // namespace
}  // namespace zr::test
