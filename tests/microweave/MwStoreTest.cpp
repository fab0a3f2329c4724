// Model-resource store over real model files, and the zero-byte searches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "microweave/platform/ResourceData.h"
#include "microweave/platform/ZrfCommon.h"
#include "testkit/microweave/ModelFileWriter.h"

namespace {

// Writes a small big-endian model file for a test, reads it back through CIRACResourceData, and
// covers entries that replace those of the file. SetUp builds the file's name from the process id
// and the test name, so tests running side by side do not share it, and TearDown removes it. The
// ZeroSearch tests need no file: they hold Mem_Search and Mem_Rsearch, which count leading and
// trailing zero bytes, against plain byte loops.
class ModelStore : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "mw_store_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mwr";
    zr::testkit::ModelFile f;
    f.Raw(256, {1, 2, 3, 4, 5}).U16(768, {0x1234, 0xFFFF, 7}).S32(300, {-1, 2});
    f.Write(path_, TDFF_ENDIAN_BIG);
    // A caller may free its copy of the path after the call.
    std::string caller = path_;
    ASSERT_EQ(store_.Initialize(caller.c_str()), 0);
    // Same length, so the string is overwritten in its own buffer: a store that kept only the
    // pointer would look for a file named "xxx..." and the reads would fail.
    caller.assign(caller.size(), 'x');
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::string path_;
  CIRACResourceData store_;
};

TEST_F(ModelStore, ReadsEachEntryWithItsExactBytesAndSize) {
  struct Case {
    int id;
    std::vector<std::uint8_t> bytes;  // host order for multi-byte types
  };
  std::vector<std::uint8_t> u16(6);
  const std::uint16_t u16v[] = {0x1234, 0xFFFF, 7};
  // The file holds 0x1234 as bytes 12 34, but a little-endian host must get 34 12, so the expected
  // bytes are copied from host integers.
  std::memcpy(u16.data(), u16v, 6);
  std::vector<std::uint8_t> s32(8);
  const std::int32_t s32v[] = {-1, 2};
  std::memcpy(s32.data(), s32v, 8);
  for (const Case& c : {Case{256, {1, 2, 3, 4, 5}}, Case{768, u16}, Case{300, s32}}) {
    // 99 matches no entry, so a size that GetResource leaves unwritten shows up.
    std::uint32_t size = 99;
    const std::uint8_t* block = store_.GetResource(c.id, &size);
    ASSERT_NE(block, nullptr) << c.id;
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + size), c.bytes) << c.id;
    store_.ReleaseResource(block);
  }
}

TEST_F(ModelStore, MissingResourceIsNullWithSizeZero) {
  std::uint32_t size = 99;
  EXPECT_EQ(store_.GetResource(257, &size), nullptr);
  EXPECT_EQ(size, 0u);
  ZRF_COMMON t = MakeZrfCommon();
  t.resourceContext = &store_;
  size = 99;
  EXPECT_EQ(t.GetResource(t.resourceContext, 12345, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(t.GetResource(nullptr, 256, &size), nullptr);

  CIRACResourceData nofile;
  // Initialize accepts a path with no file behind it; the missing file shows only as a null
  // resource. A null path is refused at once.
  ASSERT_EQ(nofile.Initialize((path_ + ".none").c_str()), 0);
  EXPECT_EQ(nofile.GetResource(256, &size), nullptr);
  EXPECT_EQ(nofile.Initialize(nullptr), MWIF_ERR_PARAM);
}

TEST_F(ModelStore, ReplaceEntryHidesTheFileAndSurvivesRelease) {
  // The block is handed over to the store, so the test never frees it.
  std::uint8_t* mine = store_.AllocResource(3);
  std::memcpy(mine, "\x09\x08\x07", 3);
  ASSERT_EQ(store_.AddReplaceResource(256, mine, 3), 0);
  std::uint32_t size = 0;
  const std::uint8_t* got = store_.GetResource(256, &size);
  EXPECT_EQ(got, mine);
  EXPECT_EQ(size, 3u);
  store_.ReleaseResource(got);
  EXPECT_EQ(store_.GetResource(256, &size), mine);
  EXPECT_EQ(got[0], 9);  // still alive (AddressSanitizer would catch a free)
}

TEST_F(ModelStore, SameIdentifierTwiceKeepsOneEntryAndFreesTheFirstBlock) {
  // LeakSanitizer reports the first block if the store forgets it.
  ASSERT_EQ(store_.AddReplaceResource(256, store_.AllocResource(10), 10), 0);
  std::uint8_t* second = store_.AllocResource(4);
  ASSERT_EQ(store_.AddReplaceResource(256, second, 4), 0);
  EXPECT_EQ(store_.ReplaceCount(), 1u);
  std::uint32_t size = 0;
  EXPECT_EQ(store_.GetResource(256, &size), second);
  EXPECT_EQ(size, 4u);
}

// Reference for Mem_Search: an all-zero block answers n, an empty one 0.
int ByteScanLead(const unsigned char* p, int n) {
  int i = 0;
  while (i < n && p[i] == 0) ++i;
  return i;
}
int ByteScanTrail(const unsigned char* p, int n) {
  int i = 0;
  while (i < n && p[n - 1 - i] == 0) ++i;
  return i;
}

TEST(ZeroSearch, WorkedCases) {
  const unsigned char a[] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Mem_Search(a, 9), 8);
  const unsigned char b[] = {1, 0, 0, 0};
  EXPECT_EQ(Mem_Rsearch(b, 4), 3);
  const unsigned char z[13] = {};
  EXPECT_EQ(Mem_Search(z, 13), 13);
  EXPECT_EQ(Mem_Rsearch(z, 13), 13);
}

TEST(ZeroSearch, EqualsAByteScanAtEveryLengthAndAlignment) {
  for (int align = 0; align < 8; ++align) {
    for (int n = 0; n <= 100; ++n) {
      // One non-zero byte at every place (and none). The block ends where its
      // heap allocation ends, so AddressSanitizer sees any read past it.
      for (int mark = -1; mark < n; ++mark) {
        // With align and n both 0 the vector would be empty and data() could be null, hence the
        // extra byte.
        std::vector<unsigned char> buf(static_cast<std::size_t>(align + n) + (n == 0 ? 1 : 0), 0xEE);
        unsigned char* p = buf.data() + align;
        std::memset(p, 0, static_cast<std::size_t>(n));
        // For n = 5 and mark = 1 the searches must answer 1 and 3; mark -1 leaves only zeros, and
        // both answer 5.
        if (mark >= 0) p[mark] = 0x80;
        ASSERT_EQ(Mem_Search(p, n), ByteScanLead(p, n)) << align << " " << n << " " << mark;
        ASSERT_EQ(Mem_Rsearch(p, n), ByteScanTrail(p, n)) << align << " " << n << " " << mark;
      }
    }
  }
}

}  // namespace
