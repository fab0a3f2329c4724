// The instance in-process over the job controls, with recording stand-ins in
// place of the halftone stage and the print-data writer.
#include <algorithm>
#include <string>

#include "render/instance/CorvelHandle.h"
#include "testkit/jobctl/RecordingParts.h"
#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

using testkit::Script;

// Drives a CCorvelHandle through whole jobs in-process, so a test sees both the results a host
// gets and the calls that reach the stage and the writer. SetUp resets the shared script before it
// writes the model, INI text and log folder, so results planted by one test do not reach the next.
// A test then creates the handle, makes the job, page and band calls in order, and reads the
// recorded calls or plants a result under a call's recorded text.
class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    Script().Reset();
    folder.WriteModel(JobModel());
    ini = folder.Ini("PM=./pm.tdf\nOR=" + folder.Path("log") + "\n");
    std::system(("mkdir -p '" + folder.Path("log") + "'").c_str());
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> v;
    // Keeps the recorded order and drops other entries, such as constructions; rfind at position 0
    // is a prefix test.
    for (const std::string& c : Script().calls)
      if (c.rfind("stage.", 0) == 0 || c.rfind("writer.", 0) == 0) v.push_back(c);
    return v;
  }

  HostFolder folder;
  std::string ini;
  Spool spool;
};

TEST_F(Seam, AJobReachesTheStageAndWriterInOrder) {
  CCorvelHandle h;
  ASSERT_EQ(h.CreateInstance2(ini.data(), 0, spool.Func(), &spool), 0) << folder.ErrorLog();
  EXPECT_EQ(h.GetState(), 1);
  ASSERT_EQ(h.StartJob(), 0);
  RgbPage page(16, 4);
  ASSERT_EQ(h.StartPage(&page.base, 1, &page.image, 1, &page.conv), 0) << h.GetDebugLog()->GetErrMessagePointer();
  uint8_t* ch[4] = {page.Row(0), page.Row(0) + 1, page.Row(0) + 2, page.Row(0)};
  ZRHR_AREA_INFO area{{0, 0, 16, 4}, {0, 0, 16, 4}};
  ZRHR_BANDBMP_INFO_2 bmp{ch, page.Pitch(), 0};
  ASSERT_EQ(h.BandOut2(1, &area, 1, &bmp, 0), 0) << h.GetDebugLog()->GetErrMessagePointer();
  ASSERT_EQ(h.EndPage(0), 0);
  ASSERT_EQ(h.EndJob(), 0);
  const std::vector<std::string> calls = Calls();
  auto at = [&](const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) - calls.begin();
  };
  // A name that was not recorded gets the index calls.size(), which would pass as the later side
  // of the order checks below, so presence is proved first.
  for (const char* name : {"stage.CreateInstance", "stage.StartJob", "writer.StartJob", "writer.PreStartPage",
                           "stage.Halftone", "stage.EndJob"})
    EXPECT_LT(at(name), static_cast<long>(calls.size())) << name;
  EXPECT_LT(at("stage.CreateInstance"), at("stage.StartJob"));
  EXPECT_LT(at("writer.PreStartPage"), at("stage.Halftone"));
  EXPECT_LT(at("stage.Halftone"), at("stage.EndJob"));
}

TEST_F(Seam, SetValueUpdatesTheJobControlWhateverTheStoreSaid) {
  CCorvelHandle h;
  ASSERT_EQ(h.CreateInstance2(ini.data(), 0, spool.Func(), &spool), 0) << folder.ErrorLog();
  // Drops what creation recorded, so the count of one below belongs to SetValue.
  Script().calls.clear();
  int32_t v[5] = {-1, -1, -1, -1, -1};  // more elements than the parameter takes
  EXPECT_NE(h.SetValue(Pub(1046), v, 5), 0);
  EXPECT_EQ(std::count(Script().calls.begin(), Script().calls.end(), "stage.UpdateParam(1)"), 1);
}

TEST_F(Seam, AFailedCallKeepsTheStateForARetry) {
  CCorvelHandle h;
  ASSERT_EQ(h.CreateInstance2(ini.data(), 0, spool.Func(), &spool), 0) << folder.ErrorLog();
  ASSERT_EQ(h.StartJob(), 0);
  RgbPage page(16, 4);
  ASSERT_EQ(h.StartPage(&page.base, 1, &page.image, 1, &page.conv), 0);
  // The key is the call's text with its arguments, so a page end with other arguments would not
  // fail.
  Script().results["writer.EndPage(0,0)"] = 0x7F000000;
  EXPECT_NE(h.EndPage(0), 0);
  EXPECT_EQ(h.GetState(), 3);
  Script().results.erase("writer.EndPage(0,0)");
  EXPECT_EQ(h.EndPage(0), 0);
  EXPECT_EQ(h.GetState(), 2);
}

TEST_F(Seam, DeletionFreesTheJobControlEvenWhenItFails) {
  CCorvelHandle h;
  ASSERT_EQ(h.CreateInstance2(ini.data(), 0, spool.Func(), &spool), 0) << folder.ErrorLog();
  Script().results["writer.DeleteInstance"] = 0x7F200000;
  EXPECT_EQ(h.DeleteInstance(), 0x7F200000);
  EXPECT_FALSE(h.HasJobControl());
  // The writer's failure is still planted, yet this returns 0, because no job control is left to
  // pass the call on.
  EXPECT_EQ(h.DeleteInstance(), 0);
}

}  // namespace
}  // namespace zr::test
