// Damaged and hostile files: every one must give a result code, and nothing
// may be read or written outside the buffers (the suite runs under
// AddressSanitizer).
#include <cstring>
#include <vector>

#include "testkit/tdff/TdffWriter.h"
#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;

namespace {

// Runs every kind of lookup over the whole tree of a reader document and
// reports whether all of them worked.
bool WalkAll(CTdffData& doc, std::vector<int>& path, int depth = 0) {
  // The depth limit ends the walk where an OFFSET entry leads back to its own directory, as in the
  // offset_loop image; the recursion would not stop by itself. Reaching the limit is not counted
  // as a failure.
  if (depth > 8) return true;
  bool ok = true;
  unsigned int n = 0;
  if (doc.GetEntryCount(path.data(), &n) != 0) return false;
  std::vector<CEntryData> all;
  if (doc.GetValueAll(path.data(), all) != 0) ok = false;
  // At most 64 entries are visited, because a damaged count such as 0x10000000 would otherwise
  // mean hundreds of millions of calls.
  for (unsigned int i = 0; i < n && i < 64; ++i) {
    int tag = 0;
    unsigned int type = 0, count = 0;
    if (doc.EnumTag(path.data(), static_cast<int>(i), &tag, &type, &count) != 0) {
      ok = false;
      continue;
    }
    // The child path drops the end mark -1, adds the tag and closes again: {2, -1} with tag 3
    // becomes {2, 3, -1}.
    std::vector<int> entry(path.begin(), path.end() - 1);
    entry.push_back(tag);
    entry.push_back(-1);
    if (type == TDFF_TYPE_OFFSET) {
      // The recursive call stands left of && so that it runs even when ok is already false;
      // swapped, one failure would skip the remaining subtrees.
      ok = WalkAll(doc, entry, depth + 1) && ok;
      ENTRY_POINT point;
      if (depth == 0 && doc.GetEntryPoint(entry.data(), &point) != 0) ok = false;
    }
    // Twelve bytes per element, plus one so that count 0 still gives a non-null pointer. A count
    // above 4096 gets no buffer, which keeps a damaged count from causing a huge allocation.
    std::vector<unsigned char> value(count > 4096 ? 0 : static_cast<std::size_t>(count) * 12 + 1);
    const int rc = doc.GetValue(entry.data(), &type, &count, value.empty() ? nullptr : value.data(),
                                value.empty() ? 0 : count);
    if (rc != 0) ok = false;
  }
  return ok;
}

bool WalkAll(CTdffData& doc) {
  std::vector<int> root = {-1};
  return WalkAll(doc, root);
}

// Mixes inline, out-of-line, nested and count-0 values, so a cut can fall into a table, into value
// data or into a sub-directory.
Bytes SampleFile() {
  zr::testkit::TdffWriter w;
  w.U8({1}, {5}).U32({2, 3}, {7, 8}).Str({4}, "a longer text").U16({5, 6, 7}, {1, 2, 3}).S8({8}, {});
  return w.Image();
}

// A cut file must fail in one of two places. The editor reads the tree while loading, so Load
// itself must refuse each shorter length; the reader looks entries up on demand, so its Load may
// succeed and the walk must then find the missing bytes.
TEST(TdffDamaged, TruncatedAtEveryLength) {
  const Bytes full = SampleFile();
  {
    // The full image has to pass first; a walk that failed on good data too would make the
    // expectations below meaningless.
    CTdffData doc;
    Bytes copy = full;
    ASSERT_EQ(doc.Load(copy.data(), static_cast<unsigned int>(copy.size()), 0), 0);
    ASSERT_TRUE(WalkAll(doc));
  }
  tdfftest::TempFile f("truncated.tdf");
  for (std::size_t len = 0; len < full.size(); ++len) {
    // Exactly len bytes on the heap, so any overread is caught.
    std::unique_ptr<unsigned char[]> cut(new unsigned char[len > 0 ? len : 1]);
    std::memcpy(cut.get(), full.data(), len);
    const unsigned int n = static_cast<unsigned int>(len);
    CTdffData editor;
    EXPECT_NE(editor.Load(cut.get(), n, 1), 0) << len;
    f.Write(Bytes(full.begin(), full.begin() + static_cast<long>(len)));
    CTdffData editorFile;
    EXPECT_NE(editorFile.Load(f.c_str(), 1), 0) << len;
    CTdffData reader;
    if (reader.Load(cut.get(), n, 0) == 0) {
      EXPECT_FALSE(WalkAll(reader)) << len;
    }
    CTdffData readerFile;
    if (readerFile.Load(f.c_str(), 0) == 0) {
      EXPECT_FALSE(WalkAll(readerFile)) << len;
    }
  }
}

// A little-endian image with the root at 28, written word by word.
struct Image {
  // Bytes 8 to 11 hold the root offset 28 in little-endian order, and the constructor pads with
  // zeros up to it, so the first word passed to W is the root's entry count.
  Bytes b = Bytes{0x54, 0x44, 0x46, 0x46, 0, 0, 0, 1, 28, 0, 0, 0};
  Image() { b.resize(28, 0); }
  // Appends each word low byte first, whatever the host's byte order: 0x40000001 becomes 01 00 00
  // 40.
  Image& W(std::initializer_list<unsigned int> words) {
    for (unsigned int w : words)
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(w >> (8 * k)));
    return *this;
  }
};

struct DamagedCase {
  const char* name;
  Bytes image;
  int editorCode;
};

class TdffDamagedImage : public ::testing::TestWithParam<DamagedCase> {};

// The buffer is exactly as long as the image, so a read one byte past it is caught. The editor's
// code is compared exactly for the memory load, while loading from a file only has to fail.
TEST_P(TdffDamagedImage, GivesCodesNotCrashes) {
  const DamagedCase& c = GetParam();
  std::unique_ptr<unsigned char[]> exact(new unsigned char[c.image.size()]);
  std::memcpy(exact.get(), c.image.data(), c.image.size());
  const unsigned int n = static_cast<unsigned int>(c.image.size());
  CTdffData editor;
  EXPECT_EQ(editor.Load(exact.get(), n, 1), c.editorCode) << c.name;
  CTdffData reader;
  if (reader.Load(exact.get(), n, 0) == 0) WalkAll(reader);  // only: no crash, no overread
  tdfftest::TempFile f("damaged.tdf");
  f.Write(c.image);
  CTdffData fromFile;
  EXPECT_NE(fromFile.Load(f.c_str(), 1), 0) << c.name;
}

// An OFFSET entry's count is the byte size of everything below it, where a level takes 20 bytes (4
// for the entry count, 16 for one entry). Deep(2) writes the sizes 24 and 4: one more level plus
// the final empty directory, then that empty directory alone.
Bytes Deep(int levels) {
  Image img;
  // Each directory holds one OFFSET entry whose sub-directory follows it.
  for (int i = 0; i < levels; ++i)
    img.W({1, 100, TDFF_TYPE_OFFSET, static_cast<unsigned int>(20 * (levels - 1 - i) + 4), 20});
  img.W({0});
  return img.b;
}

Bytes BadMagic() {
  Bytes b = tdfftest::kExampleLittle;
  b[0] = 'X';
  return b;
}

// Offsets count from the start of the directory that holds them, so 20 in a one-entry directory
// points just behind its table. In count_wraps_to_inline, 0x40000001 elements of 4 bytes give
// 0x100000004, which cut to 32 bits is 4 and would pass for an inline value. In
// offset_back_by_wrapping, 0xFFFFFFEC is 20 below 2^32, so from the sub-directory at 20 it would
// land on the root.
INSTANTIATE_TEST_SUITE_P(
    Corpus, TdffDamagedImage,
    ::testing::Values(
        DamagedCase{"bad_magic", BadMagic(), TDFF_ERR_FILE_READ},
        DamagedCase{"unknown_type", Image().W({1, 1, 7, 1, 0}).b, TDFF_ERR_ALLOC_MEM},
        DamagedCase{"type_above_table", Image().W({1, 1, 1000, 1, 0}).b, TDFF_ERR_ALLOC_MEM},
        DamagedCase{"count_wraps_to_inline", Image().W({1, 1, TDFF_TYPE_UINT32, 0x40000001u, 0}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        DamagedCase{"count_far_past_the_end", Image().W({1, 1, TDFF_TYPE_UINT8, 0xFFFFFFFFu, 20}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        DamagedCase{"date_of_two", Image().W({1, 1, TDFF_TYPE_DATE, 2, 20}).W({0, 0, 0, 0, 0, 0}).b,
                    TDFF_ERR_PARAM},
        DamagedCase{"odd_rational_words", Image().W({1, 1, TDFF_TYPE_SRATIONAL32, 3, 20}).W({1, 2, 3, 4, 5}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        DamagedCase{"entry_count_huge", Image().W({0x10000000u, 1, 1, 1, 0}).b, TDFF_ERR_MEMORY_ACCESS},
        DamagedCase{"offset_points_at_itself", Image().W({1, 1, TDFF_TYPE_OFFSET, 20, 0}).b, TDFF_ERR_FILE_READ},
        DamagedCase{"offset_outside", Image().W({1, 1, TDFF_TYPE_OFFSET, 4, 0x7FFFFF00u}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        DamagedCase{"offset_wraps_32_bits", Image().W({1, 1, TDFF_TYPE_OFFSET, 4, 0xFFFFFFF0u}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        // The sub-directory holds an offset that would reach back to the root
        // only if it wrapped around 32 bits.
        DamagedCase{"offset_back_by_wrapping",
                    Image().W({1, 1, TDFF_TYPE_OFFSET, 20, 20}).W({1, 2, TDFF_TYPE_OFFSET, 20, 0xFFFFFFECu}).b,
                    TDFF_ERR_MEMORY_ACCESS},
        // A sub-directory whose OFFSET entry points at that sub-directory again.
        DamagedCase{"offset_loop", Image().W({1, 1, TDFF_TYPE_OFFSET, 20, 20}).W({1, 2, TDFF_TYPE_OFFSET, 20, 0}).b,
                    TDFF_ERR_FILE_READ},
        DamagedCase{"two_entries_share_a_directory",
                    Image().W({2, 1, TDFF_TYPE_OFFSET, 4, 36, 2, TDFF_TYPE_OFFSET, 4, 36}).W({0}).b,
                    TDFF_ERR_FILE_READ},
        DamagedCase{"duplicate_tag_other_type",
                    Image().W({2, 5, TDFF_TYPE_UINT8, 1, 1, 5, TDFF_TYPE_UINT32, 3, 36}).W({1, 2, 3}).b,
                    TDFF_ERR_PARAM},
        DamagedCase{"nested_too_deep", Deep(TDFF_MAX_DEPTH + 1), TDFF_ERR_FILE_READ},
        DamagedCase{"root_outside", [] { Bytes b = tdfftest::kExampleLittle; b[9] = 0x10; return b; }(),
                    TDFF_ERR_UNKNOWN},
        DamagedCase{"header_only", Bytes(tdfftest::kExampleLittle.begin(), tdfftest::kExampleLittle.begin() + 12),
                    TDFF_ERR_UNKNOWN}),
    [](const auto& info) { return std::string(info.param.name); });

// Not damage: a tag repeated in its own type (the later value counts, merged
// into the earlier entry) and values that share bytes with each other or with
// a table. The editor and the reader agree on every value.
TEST(TdffSharedBytes, RepeatedTagsMergeAndSharedValuesLoad) {
  struct Case {
    const char* name;
    Bytes image;
    std::vector<std::pair<int, std::vector<unsigned int>>> values;  // tag -> uint32 or uint8 elements
    unsigned int entries;
  };
  // The second row's table ends at 4 + 3 * 16 = 52, where the words 1, 2, 3 stand: the first entry
  // 5 reads {1, 2} from 52, the repeated one {2, 3} from 56. In the last row offset 0 is the
  // directory's own start, so the value is its entry count 1 followed by the tag 1.
  const Case cases[] = {
      {"repeated tag", Image().W({2, 5, TDFF_TYPE_UINT8, 1, 1, 5, TDFF_TYPE_UINT8, 1, 2}).b, {{5, {2}}}, 1},
      {"repeated out-of-line tag",
       Image().W({3, 5, TDFF_TYPE_UINT32, 2, 52, 6, TDFF_TYPE_UINT8, 1, 9, 5, TDFF_TYPE_UINT32, 2, 56}).W({1, 2, 3}).b,
       {{5, {2, 3}}, {6, {9}}}, 2},
      {"values overlap",
       Image().W({2, 1, TDFF_TYPE_UINT32, 2, 36, 2, TDFF_TYPE_UINT32, 2, 40}).W({1, 2, 3}).b,
       {{1, {1, 2}}, {2, {2, 3}}}, 2},
      {"value over the table", Image().W({1, 1, TDFF_TYPE_UINT32, 2, 0}).b, {{1, {1, 1}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<unsigned char[]> exact(new unsigned char[c.image.size()]);
    std::memcpy(exact.get(), c.image.data(), c.image.size());
    const unsigned int n = static_cast<unsigned int>(c.image.size());
    CTdffData editor;
    ASSERT_EQ(editor.Load(exact.get(), n, 1), 0);
    const int root[] = {-1};
    unsigned int count = 0;
    ASSERT_EQ(editor.GetEntryCount(root, &count), 0);
    EXPECT_EQ(count, c.entries);
    for (const auto& [tag, want] : c.values) {
      const int path[] = {tag, -1};
      unsigned int type = 0, elements = 0;
      unsigned int words[4] = {};
      ASSERT_EQ(editor.GetValue(path, &type, &elements, words, 4), 0) << tag;
      std::vector<unsigned int> got;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
      for (unsigned int k = 0; k < elements; ++k) got.push_back(type == TDFF_TYPE_UINT8 ? bytes[k] : words[k]);
      EXPECT_EQ(got, want) << tag;
    }
  }
}

TEST(TdffDamaged, ReaderReportsOffsetsPastTheDataAsTheStreamsEnd) {
  // An OFFSET entry and an out-of-line value whose offsets pass 32 bits.
  Bytes b = Image().W({2, 1, TDFF_TYPE_OFFSET, 4, 0xFFFFFFF0u, 2, TDFF_TYPE_UINT32, 2, 0xFFFFFFF0u}).b;
  // Loading in mode 0 succeeds because the offsets are not followed until a lookup needs them.
  // From the root at 28, 0xFFFFFFF0 gives 2^32 + 12; cut to 32 bits that would be byte 12, inside
  // the image, and the error would go unnoticed.
  CTdffData doc;
  ASSERT_EQ(doc.Load(b.data(), static_cast<unsigned int>(b.size()), 0), 0);
  const int below[] = {1, 7, -1}, sub[] = {1, -1}, value[] = {2, -1};
  unsigned int type = 0, count = 0, words[2] = {};
  EXPECT_EQ(doc.GetValue(below, &type, &count, words, 2), TDFF_ERR_MEMORY_ACCESS);
  ENTRY_POINT point;
  EXPECT_EQ(doc.GetEntryPoint(sub, &point), TDFF_ERR_MEMORY_ACCESS);
  EXPECT_EQ(doc.GetValue(value, &type, &count, words, 2), TDFF_ERR_MEMORY_ACCESS);
}

TEST(TdffDamaged, DeepestAllowedNestingStillLoads) {
  Bytes b = Deep(TDFF_MAX_DEPTH);
  CTdffData doc;
  ASSERT_EQ(doc.Load(b.data(), static_cast<unsigned int>(b.size()), 1), 0);
  EXPECT_EQ(tdfftest::SaveImage(doc, 0), b);
}

// A count of more entries than the data could hold gets no vector: the
// reader answers as memory it cannot have, before allocating anything.
TEST(TdffDamaged, ReaderRefusesHugeDirectoriesBeforeAllocating) {
  // 0x0FFFFFFF entries of 16 bytes come to 0xFFFFFFF0, which still fits 32 bits, while the image
  // ends right after the count.
  Bytes b = Image().W({0x0FFFFFFFu}).b;
  CTdffData doc;
  ASSERT_EQ(doc.Load(b.data(), static_cast<unsigned int>(b.size()), 0), 0);
  std::vector<CEntryData> all;
  const int root[] = {-1};
  EXPECT_EQ(doc.GetValueAll(root, all), TDFF_ERR_ALLOC_MEM);
  // Here the value's byte size would wrap to 4. GetValueAll refuses the entry, while GetValue
  // finds the capacity of 1 too small and still reports the count from the file.
  Bytes wrap = Image().W({1, 1, TDFF_TYPE_UINT32, 0x40000001u, 0}).b;
  ASSERT_EQ(doc.Load(wrap.data(), static_cast<unsigned int>(wrap.size()), 0), 0);
  EXPECT_EQ(doc.GetValueAll(root, all), TDFF_ERR_PARAM);
  unsigned int type = 0, count = 0, v = 0;
  const int p[] = {1, -1};
  EXPECT_EQ(doc.GetValue(p, &type, &count, &v, 1), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(count, 0x40000001u);
}
}  // namespace
