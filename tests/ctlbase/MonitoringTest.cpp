/*
 * Checks when a monitoring object accepts a vendor library, using stub libraries copied to the
 * place the code searches. The fixture builds a folder three levels deep in a temporary directory,
 * resolves the SDK path against it and puts a chosen stub there; LoadModule then gets that folder.
 * The expected result is 0 for a library with all four names and 29 for every other condition
 * tried.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "printerctl/common/IPrinterMonitoring.h"
#include "tests/ctlbase/TestDir.h"

namespace fs = std::filesystem;

namespace {

// Places a stub library where the command looks for the SDK, under
// <root>/apps/x/y/ as the named folder.
class MonitoringTest : public ::testing::Test {
 protected:
  fs::path Target() {
    return (fs::path(Folder()) / IPrinterMonitoring::kSdkRelativePath).lexically_normal();
  }
  void Place(const std::string& variant) {
    const fs::path target = Target();
    fs::create_directories(target.parent_path());
    // The loop over the variants reuses one directory, so each copy must replace the stub before
    // it.
    fs::copy_file(std::string(ZR_SDKSTUB_DIR) + "/sdkstub-" + variant + ".so", target,
                  fs::copy_options::overwrite_existing);
  }
  // Three levels below the root, so that "../../../" lands on it.
  std::string Folder() {
    const std::string f = dir_ / "a/b/c/";
    fs::create_directories(f);
    return f;
  }
  TestDir dir_;
};

TEST_F(MonitoringTest, AllFourNamesOrNothing) {
  struct Case {
    const char* variant;
    int result;
  } cases[] = {{"full", 0}, {"open", 29}, {"close", 29}, {"start", 29}, {"stop", 29}};
  for (const Case& c : cases) {
    Place(c.variant);
    IPrinterMonitoring m;
    m.Initialize();
    EXPECT_EQ(m.LoadModule(Folder()), c.result) << c.variant;
    EXPECT_EQ(m.Loaded(), c.result == 0);
    // Start and stop are expected to return 0 even when loading has just failed with 29.
    EXPECT_EQ(m.StartMonitoring("KIO:printer"), 0);
    EXPECT_EQ(m.StopMonitoring("KIO:printer"), 0);
    m.Finish();
    EXPECT_FALSE(m.Loaded());
  }
}

TEST_F(MonitoringTest, FolderMustEndWithSeparator) {
  Place("full");
  std::string folder = Folder();
  // The library is in place, so the missing separator alone causes the 29; the same object then
  // loads with the full folder name.
  folder.pop_back();
  IPrinterMonitoring m;
  EXPECT_EQ(m.LoadModule(folder), 29);
  EXPECT_EQ(m.LoadModule(Folder()), 0);
}

TEST_F(MonitoringTest, NoLibraryOrNoElf) {
  IPrinterMonitoring m;
  EXPECT_EQ(m.LoadModule(Folder()), 29);
  const fs::path target = Target();
  fs::create_directories(target.parent_path());
  // The names appear as plain text, so finding them in the bytes is not enough to be accepted.
  WriteText(target, "YRP_Open YRP_Close YRP_StartMonitoring YRP_StopMonitoring");
  EXPECT_EQ(m.LoadModule(Folder()), 29);
  fs::remove(target);
  fs::create_directories(target);  // a folder of that name
  EXPECT_EQ(m.LoadModule(Folder()), 29);
}

// The library is inspected, never loaded: its initialiser does not run.
TEST_F(MonitoringTest, LibraryCodeNeverRuns) {
  Place("full");
  const std::string mark = dir_ / "loaded.mark";
  setenv("ZR_SDKSTUB_MARK", mark.c_str(), 1);
  IPrinterMonitoring m;
  EXPECT_EQ(m.LoadModule(Folder()), 0);
  unsetenv("ZR_SDKSTUB_MARK");
  EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
