/*
 * Checks where CHTResourceController finds the bytes of a resource and which errors it reports.
 * The tests write small resource files into a temporary directory, initialize a controller with a
 * set id and the paths, then fetch by resource id. Ids above 100000000 bring in a second file from
 * the folder, whose entries take precedence over those of the main file. Initialize must succeed
 * before anything is fetched, and the files are consulted again on later requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/htlib/HTResourceController.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::TdffWriter;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kDir = kHTResourceDirTag;

// Writes a whole file with one directory, each entry addressed by the directory tag and its id.
// Writing to a path already in use replaces the earlier contents, which the test of a replaced
// file relies on.
void WriteResources(const std::string& path, const std::vector<std::pair<int, Bytes>>& entries) {
  TdffWriter w;
  w.Dir({kDir});
  for (const auto& [id, bytes] : entries) w.Raw({kDir, id}, bytes);
  w.WriteFile(path);
}

// Member order matters: ht is built from dir and page from host, and members are initialized in
// the order they are declared. The main file holds resource 5 with three bytes and resource 6 with
// two.
struct ResourceFiles {
  TempDir dir;
  std::string ht = dir / "ht.tdf";
  FakeHtHost host;
  PageRecords page{host};
  ResourceFiles() { WriteResources(ht, {{5, {1, 2, 3}}, {6, {4, 5}}}); }
  std::string AddMediaPath(int id) const { return dir / ("zrmc_rsp" + std::to_string(id) + ".tdf"); }
};

}  // namespace

TEST(HTResource, SetsUpToTheBoundaryUseTheResourceFile) {
  ResourceFiles f;
  // Resource 5 gets two bytes here against three in the main file, so both content and size tell
  // which file answered. Resource 6 is left out to show the fallback to the main file.
  WriteResources(f.AddMediaPath(100000001), {{5, {9, 9}}});
  CHTResourceController c;
  ASSERT_EQ(c.Initialize(100000000, f.ht.c_str(), f.dir.path().c_str(), CHTParam(&f.page.init)), 0);
  EXPECT_EQ(Fetch(c, 5), (Bytes{1, 2, 3}));
  EXPECT_EQ(c.GetEdit(), nullptr);

  CHTResourceController m;
  ASSERT_EQ(m.Initialize(100000001, f.ht.c_str(), f.dir.path().c_str(), CHTParam(&f.page.init)), 0);
  EXPECT_EQ(Fetch(m, 5), (Bytes{9, 9}));
  EXPECT_EQ(Fetch(m, 6), (Bytes{4, 5}));
  // The engine's kind argument is not part of the address.
  EXPECT_EQ(Fetch(m, 5, nullptr, 77), (Bytes{9, 9}));
  uint32_t size = 0;
  // Size 2 instead of 3 shows that the base object reports the replacement too, not the main
  // file's entry.
  EXPECT_EQ(m.GetBase()->GetResourceSize(5, &size), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(m.GetBase()->GetResourceSize(6, &size), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(m.GetBase()->GetResourceSize(7, &size), HTIF_ERR_RESOURCE);
  EXPECT_EQ(m.GetBase()->GetResourceSize(5, nullptr), HTIF_ERR_PARAM);
}

TEST(HTResource, AddMediaFileWithoutDirectoryReplacesNothing) {
  ResourceFiles f;
  TdffWriter w;
  // The file exists but has no resource directory. Initialize accepts that and every lookup falls
  // through to the main file, whereas a file that is absent altogether makes it fail.
  w.U32({0x40000001}, {1});
  w.WriteFile(f.AddMediaPath(100000002));
  CHTResourceController c;
  ASSERT_EQ(c.Initialize(100000002, f.ht.c_str(), f.dir.path().c_str(), CHTParam(&f.page.init)), 0);
  EXPECT_EQ(Fetch(c, 5), (Bytes{1, 2, 3}));
  EXPECT_EQ(Fetch(c, 6), (Bytes{4, 5}));
}

TEST(HTResource, MissingResourceIsNullWithSizeUnchanged) {
  ResourceFiles f;
  CHTResourceController c;
  ASSERT_EQ(c.Initialize(1, f.ht.c_str(), nullptr, CHTParam(&f.page.init)), 0);
  // The odd starting value shows that a failed lookup leaves the caller's size alone, so only the
  // null result signals the failure.
  unsigned int size = 12345;
  EXPECT_EQ(ZrhtGetResource(&c, &size, 42, 0), nullptr);
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(ZrhtGetResource(nullptr, nullptr, 5, 0), nullptr);
  EXPECT_EQ(c.GetResource(5, nullptr), nullptr);
  // Nothing is asserted here; the call with two null pointers just has to return.
  ZrhtFreeResource(nullptr, nullptr);
}

TEST(HTResource, ReplacedFileSeenByNextRequest) {
  ResourceFiles f;
  CHTResourceController c;
  ASSERT_EQ(c.Initialize(1, f.ht.c_str(), nullptr, CHTParam(&f.page.init)), 0);
  EXPECT_EQ(Fetch(c, 5), (Bytes{1, 2, 3}));
  // The controller is not initialized again, so the new byte can only come from reading the file
  // anew. Once the file is removed, the same request finds nothing, which shows that no earlier
  // bytes are kept.
  WriteResources(f.ht, {{5, {7}}});
  EXPECT_EQ(Fetch(c, 5), (Bytes{7}));
  std::filesystem::remove(f.ht);
  EXPECT_TRUE(Fetch(c, 5).empty());
}

// One call of Initialize: path and folder tell whether that argument is passed or null, and code
// is the expected result.
struct InitCase {
  const char* name;
  int id;
  bool path;
  bool folder;
  int replaced;  // identifiers in the added-media file; -1: no file
  int32_t code;
};

class HTResourceInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(HTResourceInit, Codes) {
  const InitCase& c = GetParam();
  ResourceFiles f;
  // A value of 0 would still write a file, with an empty directory; only a negative value leaves
  // it out.
  if (c.replaced >= 0) {
    std::vector<std::pair<int, Bytes>> entries;
    for (int i = 0; i < c.replaced; ++i) entries.push_back({100 + i, {1}});
    WriteResources(f.AddMediaPath(c.id), entries);
  }
  CHTResourceController ctl;
  EXPECT_EQ(ctl.Initialize(c.id, c.path ? f.ht.c_str() : nullptr, c.folder ? f.dir.path().c_str() : nullptr,
                           CHTParam(&f.page.init)),
            c.code);
}

// The last two rows fix the limit: ten replaced identifiers are accepted and eleven refused.
// AddMediaNoFolder does write its file, so the error there comes from the null folder and not from
// a missing file.
INSTANTIATE_TEST_SUITE_P(
    Table, HTResourceInit,
    ::testing::Values(InitCase{"Regular", 7, true, false, -1, 0}, InitCase{"NoPath", 7, false, true, -1, HTIF_ERR_PARAM},
                      InitCase{"AddMediaNoFolder", 100000005, true, false, 3, HTIF_ERR_PARAM},
                      InitCase{"AddMediaNoFile", 100000005, true, true, -1, HTIF_ERR_RESOURCE},
                      InitCase{"TenReplaced", 100000005, true, true, 10, 0},
                      InitCase{"ElevenReplaced", 100000005, true, true, 11, HTIF_ERR_RESOURCE}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged entry whose count claims more bytes than the file holds (found
// by fuzzing): refused before anything is allocated for it.
TEST(HTResource, EntryLargerThanFileRefused) {
  const std::string seed =
      std::string(ZR_SOURCE_DIR) + "/fuzz/htlib/corpus/fuzz_htlib_resources/entry_count_past_file.tdf";
  ASSERT_TRUE(std::filesystem::exists(seed));
  FakeHtHost host;
  PageRecords page(host);
  CHTResourceController c;
  // Initialize succeeds on the damaged file; the bad entry is refused only when it is requested,
  // both for its bytes and for its size.
  ASSERT_EQ(c.Initialize(1, seed.c_str(), nullptr, CHTParam(&page.init)), 0);
  EXPECT_TRUE(Fetch(c, 1).empty());
  uint32_t size = 0;
  EXPECT_EQ(c.GetBase()->GetResourceSize(1, &size), HTIF_ERR_RESOURCE);
}
