// The debug log's file names in each family: the log files and dump bases
// under the instance's prefix (the Q3 family has no op log but names its
// ink-amount dumps), and the Q3 family's per-plane dump files: names and bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "render/debuglog/DebugLog.h"
#include "render/pagerecords/BuildVariant.h"
#include "tests/debuglog/DumpFiles.h"

namespace {

namespace fs = std::filesystem;
constexpr bool kQ3 = ZR_RDQ3 != 0;

class DumpNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("zr_dumpnames_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
    prefix = log.GetLogPtr()->GetPrefix();
    ASSERT_EQ(prefix.rfind(dir.string(), 0), 0u) << prefix;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  CDebugLog log;
  std::string prefix;
};

TEST_F(DumpNames, LogFilesAndDumpBases) {
  struct Row {
    const char* what;
    std::string got, current, q3;  // the part after the prefix; "-" for none
  } rows[] = {
      {"api", log.GetApiLogPath(), "API.log", "API.log"},
      {"halftone log", log.GetHtoLogPath(), "HTO.log", "HTO.log"},
      {"ink-amount log", log.GetIkoLogPath(), "IKO.log", "IKO.log"},
      {"table log", log.GetTableLogPath(), "TableInfo.log", "TableInfo.log"},
      {"op log", log.GetOpLogPath(), "Op.log", "-"},
      {"image dumps", log.GetImgDumpBase(), "IMG", "IMG"},
      {"halftone dumps", log.GetHtoDumpBase(), "HTO", "HTO"},
      {"ink-amount dumps", log.GetIkoDumpBase(), "-", "IKO"},
  };
  for (const Row& r : rows) {
    const std::string& want = kQ3 ? r.q3 : r.current;
    EXPECT_EQ(r.got, want == "-" ? std::string() : prefix + want) << r.what;
  }
}

TEST_F(DumpNames, PlaneDumpFileNames) {
  if (!kQ3) GTEST_SKIP() << "the per-plane dump names are the Q3 family's";
  struct Row {
    int page, repeat, group, channel;
    const char* tail;
  } rows[] = {{3, 2, 1, 0, "_p3_r2_g1_c0.dat"},
              {3, 0, 1, 5, "_p3_g1_c5.dat"},
              {4, 1, 2, -1, "_p4_r1_g2.dat"},
              {4, 0, 0, -1, "_p4_g0.dat"},
              {7, -3, 2, -2, "_p7_g2.dat"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tail);
    log.SetDumpNumbers(r.page, r.repeat);
    char buffer[2048];
    EXPECT_EQ(log.GetIkoFilename(buffer, sizeof buffer, r.group, r.channel), buffer);
    EXPECT_EQ(std::string(buffer), prefix + "IKO" + r.tail);
    log.GetHtoFilename(buffer, sizeof buffer, r.group, r.channel);
    EXPECT_EQ(std::string(buffer), prefix + "HTO" + r.tail);
  }
  // The name is cut to the buffer, which stays terminated.
  log.SetDumpNumbers(1, 0);
  char small[8];
  log.GetIkoFilename(small, sizeof small, 1, -1);
  EXPECT_EQ(std::string(small), prefix.substr(0, 7));
}

using zr::dumptest::DatFiles;
using zr::dumptest::ReadWhole;

// Each plane lands raw in its own file under the per-plane name, only with
// the dump level set and only in the Q3 family.
TEST_F(DumpNames, PlaneDumpsWrittenWithTheLevelOnly) {
  const unsigned char c0[6] = {1, 2, 3, 4, 5, 6}, c1[6] = {0xFF, 0, 0x80, 7, 8, 9};
  const unsigned char* planes[] = {c0, c1};
  log.SetDumpNumbers(2, 1);
  EXPECT_EQ(log.WriteInkAmount(1, 2, planes, 3, 2), 0);
  EXPECT_EQ(log.WriteHalftoned(1, 2, planes, 3, 2), 0);
  EXPECT_TRUE(DatFiles(dir).empty()) << "written without the level";

  log.SetLogLevel(0x8);
  EXPECT_EQ(log.WriteInkAmount(1, 2, planes, 3, 2), 0);
  log.SetDumpNumbers(3, 0);
  EXPECT_EQ(log.WriteHalftoned(0, 2, planes, 2, 3), 0);
  if (!kQ3) {
    EXPECT_TRUE(DatFiles(dir).empty()) << "the current families write no plane dumps";
    return;
  }
  const std::string tag = fs::path(prefix).filename().string();
  const struct {
    std::string name, bytes;
  } want[] = {{tag + "IKO_p2_r1_g1_c0.dat", std::string("\x01\x02\x03\x04\x05\x06", 6)},
              {tag + "IKO_p2_r1_g1_c1.dat", std::string("\xFF\x00\x80\x07\x08\x09", 6)},
              {tag + "HTO_p3_g0_c0.dat", std::string("\x01\x02\x03\x04\x05\x06", 6)},
              {tag + "HTO_p3_g0_c1.dat", std::string("\xFF\x00\x80\x07\x08\x09", 6)}};
  std::set<std::string> names;
  for (const auto& w : want) {
    names.insert(w.name);
    EXPECT_EQ(ReadWhole(dir / w.name), w.bytes) << w.name;
  }
  EXPECT_EQ(DatFiles(dir), names);
}

// A plane that cannot be written is reported and leaves no file behind.
TEST_F(DumpNames, PlaneDumpFailureLeavesNoFile) {
  if (!kQ3) GTEST_SKIP() << "the plane dumps are the Q3 family's";
  log.SetLogLevel(0x8);
  const unsigned char c0[4] = {1, 2, 3, 4};
  const unsigned char* planes[] = {c0, nullptr};
  EXPECT_EQ(log.WriteInkAmount(0, 2, planes, 2, 2), -1);
  EXPECT_EQ(log.WriteInkAmount(0, 1, planes, -1, 2), -1);
  EXPECT_EQ(log.WriteInkAmount(0, 1, nullptr, 2, 2), -1);
  // The folder gone: the open fails and nothing claims success.
  fs::remove_all(dir);
  EXPECT_EQ(log.WriteHalftoned(0, 1, planes, 2, 2), -1);
  fs::create_directories(dir);
  EXPECT_EQ(DatFiles(dir).size(), 0u);
}

TEST(DumpNamesWithoutFolder, NoNames) {
  CDebugLog log;
  char buffer[64] = "x";
  EXPECT_EQ(std::string(log.GetIkoFilename(buffer, sizeof buffer, 0, 0)), "");
  EXPECT_EQ(log.GetOpLogPath()[0], '\0');
}

}  // namespace
