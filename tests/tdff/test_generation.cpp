// Where the two generations of the container differ. This one source runs in
// both builds (the current one and the older one, ZR_TDFFQ3); every row
// states the answer of each generation and the build picks its column.
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tdff/container/DataFileDirectoryRead.h"
#include "tdff/container/TdffData.h"
#include "tdff/support/Log.h"
#include "tests/tdff/TdffTestUtil.h"

// Allocation failure on demand: the next allocation of exactly this many
// bytes throws std::bad_alloc (0: none). Every scalar form that shares the
// heap is replaced, so that a sanitizer sees one allocator for each block.
namespace {
std::atomic<std::size_t> g_failSize{0};

void* Allocate(std::size_t size) {
  std::size_t want = size;
  if (size != 0 && g_failSize.compare_exchange_strong(want, 0)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that no caller sees a block of operator new handed to free.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using tdfftest::Bytes;
using tdfftest::TempFile;

constexpr bool kQ3 = ZR_TDFFQ3 != 0;

// The answer of the build under test.
unsigned Pick(unsigned current, unsigned q3) { return kQ3 ? q3 : current; }

// Tags of the nested document.
constexpr int kA = 10;   // sub-directory: B and a UINT32
constexpr int kB = 20;   // sub-directory of A: one UINT8
constexpr int kU = 5;    // UINT32 in the root
constexpr int kInA = 11;
constexpr int kInB = 30;
constexpr int kMissing = 99;

Bytes NestedImage() {
  CTdffData doc;
  EXPECT_EQ(doc.Create(), 0);
  const unsigned int word = 0x01020304;
  const unsigned char byte = 9;
  const int pu[] = {kU, -1};
  const int pa[] = {kA, kInA, -1};
  const int pb[] = {kA, kB, kInB, -1};
  EXPECT_EQ(doc.SetValue(pu, TDFF_TYPE_UINT32, 1, &word), 0);
  EXPECT_EQ(doc.SetValue(pa, TDFF_TYPE_UINT32, 1, &word), 0);
  EXPECT_EQ(doc.SetValue(pb, TDFF_TYPE_UINT8, 1, &byte), 0);
  return tdfftest::SaveImage(doc, TDFF_ENDIAN_LITTLE);
}

// The by-path GetValueAll of the build under test; the current build has no
// bound and ignores it.
int ValueAll(CDataFileDirectory& dir, const int* path, int bound, std::vector<CEntryData>& out,
             ENTRY_POINT* point = nullptr) {
#if ZR_TDFFQ3
  return dir.GetValueAll(path, bound, out, point);
#else
  (void)bound;
  return dir.GetValueAll(path, out, point);
#endif
}

struct BoundRow {
  const char* name;
  std::vector<int> path;
  int bound;
  unsigned current;
  unsigned q3;
  std::vector<int> tags;  // of a successful read, in file order
};

const BoundRow kBoundRows[] = {
    {"SubBound2", {kA, -1}, 2, 0, 0, {kInA, kB}},
    {"SubBound1", {kA, -1}, 1, 0, TDFF_ERR_UNKNOWN, {kInA, kB}},
    {"NestedBound3", {kA, kB, -1}, 3, 0, 0, {kInB}},
    {"NestedBound2", {kA, kB, -1}, 2, 0, TDFF_ERR_UNKNOWN, {kInB}},
    {"RootBound0", {-1}, 0, 0, 0, {kU, kA}},
    {"RootBoundMinus5", {-1}, -5, 0, 0, {kU, kA}},
    {"MissingBound1", {kMissing, -1}, 1, TDFF_ERR_NOTSUPPORT, TDFF_ERR_NOTSUPPORT, {}},
    {"MissingUnderA", {kA, kMissing, -1}, 2, TDFF_ERR_NOTSUPPORT, TDFF_ERR_NOTSUPPORT, {}},
    {"Uint32Bound1", {kU, -1}, 1, TDFF_ERR_PARAM, TDFF_ERR_PARAM, {}},
};

class PathBound : public ::testing::TestWithParam<BoundRow> {};

TEST_P(PathBound, ReadsAsItsGenerationDoes) {
  const BoundRow& r = GetParam();
  const Bytes image = NestedImage();
  CDataFileDirectoryRead reader;
  ASSERT_EQ(reader.SetBuffer(image.data(), static_cast<unsigned>(image.size())), 0);
  std::vector<CEntryData> all;
  const unsigned want = Pick(r.current, r.q3);
  EXPECT_EQ(static_cast<unsigned>(ValueAll(reader, r.path.data(), r.bound, all)), want);
  if (want == 0) {
    std::vector<int> tags;
    for (auto& e : all) tags.push_back(e.GetTag());
    EXPECT_EQ(tags, r.tags);
  }
  // The same through the document, which forwards the bound unchanged.
  CTdffData doc;
  ASSERT_EQ(doc.Load(const_cast<unsigned char*>(image.data()), static_cast<unsigned>(image.size()), 0), 0);
  std::vector<CEntryData> viaDoc;
#if ZR_TDFFQ3
  EXPECT_EQ(static_cast<unsigned>(doc.GetValueAll(r.path.data(), r.bound, viaDoc)), want);
#else
  EXPECT_EQ(static_cast<unsigned>(doc.GetValueAll(r.path.data(), viaDoc)), want);
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, PathBound, ::testing::ValuesIn(kBoundRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathBound, StartsAtAnEntryPointWithItsOwnBound) {
  const Bytes image = NestedImage();
  CDataFileDirectoryRead reader;
  ASSERT_EQ(reader.SetBuffer(image.data(), static_cast<unsigned>(image.size())), 0);
  ENTRY_POINT a;
  const int pa[] = {kA, -1};
  ASSERT_EQ(reader.GetEntryPoint(pa, &a), 0);
  const int pb[] = {kB, -1};
  std::vector<CEntryData> all;
  EXPECT_EQ(static_cast<unsigned>(ValueAll(reader, pb, 1, all, &a)), Pick(0, TDFF_ERR_UNKNOWN));
  ASSERT_EQ(ValueAll(reader, pb, 2, all, &a), 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].GetTag(), kInB);
}

TEST(PathBound, ByIndexReadsTheWholeSubDirectory) {
  const Bytes image = NestedImage();
  CDataFileDirectoryRead reader;
  ASSERT_EQ(reader.SetBuffer(image.data(), static_cast<unsigned>(image.size())), 0);
  std::vector<CEntryData> all;
  ASSERT_EQ(reader.GetValueAll(1, all, nullptr), 0);  // entry 1 of the root is A
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(reader.GetValueAll(2, all, nullptr), TDFF_ERR_PARAM);  // index == count
}

// The document forwards GetValueAll (bound unchanged) and GetEntryPoint to
// its directory; holding none, it refuses them.
TEST(PathBound, DocumentWithoutDirectoryRefuses) {
  CTdffData doc;
  std::vector<CEntryData> all;
  const int sub[] = {kA, -1};
  ENTRY_POINT point;
#if ZR_TDFFQ3
  EXPECT_EQ(doc.GetValueAll(sub, 2, all), TDFF_ERR_NOTSUPPORT);
#else
  EXPECT_EQ(doc.GetValueAll(sub, all), TDFF_ERR_NOTSUPPORT);
#endif
  EXPECT_EQ(doc.GetValueAll(0, all), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc.GetEntryPoint(sub, &point), TDFF_ERR_NOTSUPPORT);
}

TEST(PathBound, EditorRefusesEveryPathAndBound) {
  CDataFileDirectoryEdit editor;
  std::vector<CEntryData> all;
  const int root[] = {-1};
  const int sub[] = {kA, -1};
  for (int bound : {-5, 0, 1, 2, 100}) {
    EXPECT_EQ(ValueAll(editor, root, bound, all), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(ValueAll(editor, sub, bound, all), TDFF_ERR_NOTSUPPORT);
  }
}

// The stream form raises the used-up bound; the path form above turns it
// into its code.
TEST(PathBound, StreamFormRaisesTheUsedUpBound) {
  Bytes image = NestedImage();
  CTdffAccess* s = CTdffAccess::Open(image.data(), static_cast<unsigned>(image.size()), 6, TDFF_ENDIAN_LITTLE);
  ASSERT_NE(s, nullptr);
  const unsigned root = image[8] | (image[9] << 8) | (image[10] << 16) | (static_cast<unsigned>(image[11]) << 24);
  ASSERT_EQ(s->Seek(root), 0);
  CDataFileDirectoryRead reader;
  std::vector<CEntryData> all;
  const int sub[] = {kA, -1};
#if ZR_TDFFQ3
  try {
    reader.GetValueAll(s, sub, 1, all);
    ADD_FAILURE() << "no exception";
  } catch (const TdffException& e) {
    EXPECT_EQ(e.Code(), static_cast<unsigned>(TDFF_ERR_UNKNOWN));
    EXPECT_STREQ(e.what(), "ZRHR_ERR_UNKNOWN");
  }
  ASSERT_EQ(s->Seek(root), 0);
  EXPECT_EQ(reader.GetValueAll(s, sub, 2, all), 0);
#else
  EXPECT_EQ(reader.GetValueAll(s, sub, all), 0);
#endif
  EXPECT_EQ(all.size(), 2u);
  CTdffAccess::Close(s);
}

// A result vector that cannot grow: the current generation reports the
// allocation failure, the older one has no code of its own for it.
TEST(PathBound, ResultVectorThatCannotGrow) {
  constexpr int kWide = 29;  // entries of A: a vector size no other block of the request has
  CTdffData doc;
  ASSERT_EQ(doc.Create(), 0);
  for (int t = 0; t < kWide; ++t) {
    const unsigned char byte = static_cast<unsigned char>(t);
    const int path[] = {kA, 100 + t, -1};
    ASSERT_EQ(doc.SetValue(path, TDFF_TYPE_UINT8, 1, &byte), 0);
  }
  const Bytes image = tdfftest::SaveImage(doc, TDFF_ENDIAN_LITTLE);
  CDataFileDirectoryRead reader;
  ASSERT_EQ(reader.SetBuffer(image.data(), static_cast<unsigned>(image.size())), 0);
  const unsigned want = Pick(TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN);
  const int sub[] = {kA, -1};
  std::vector<CEntryData> all;
  g_failSize = kWide * sizeof(CEntryData);
  EXPECT_EQ(static_cast<unsigned>(ValueAll(reader, sub, 2, all)), want);
  EXPECT_EQ(g_failSize.load(), 0u) << "the vector was not grown";
  g_failSize = kWide * sizeof(CEntryData);
  EXPECT_EQ(static_cast<unsigned>(reader.GetValueAll(0, all, nullptr)), want);  // entry 0 of the root is A
  EXPECT_EQ(g_failSize.load(), 0u) << "the vector was not grown";
  // With memory to spare both read the directory.
  ASSERT_EQ(ValueAll(reader, sub, 2, all), 0);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kWide));
}

// The reader over an image, from memory or from a file that holds it.
void ReadFrom(CDataFileDirectoryRead& reader, const Bytes& image, bool from_file, TempFile& file) {
  if (from_file) {
    file.Write(image);
    ASSERT_EQ(reader.SetFilename(file.c_str()), 0);
  } else {
    ASSERT_EQ(reader.SetBuffer(image.data(), static_cast<unsigned>(image.size())), 0);
  }
}

// A directory's entry count that no vector can be made for: one the whole
// data could not hold (a damaged count) answers as memory that cannot be had
// in the current generation and as an unknown failure in the older one. A
// table that is only cut short (its count fits the data, its entries end
// early) is read up to the first entry that cannot be, whose read answers.
// From memory and from a file alike.
struct CountRow {
  const char* name;
  unsigned count;
  bool file;
  unsigned current, q3;
};

const CountRow kCountRows[] = {
    {"DamagedMemory", 0x10000000u, false, TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN},
    {"DamagedFile", 0x10000000u, true, TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN},
    {"OneTooManyForTheData", 5, false, TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN},
    {"CutShortMemory", 3, false, TDFF_ERR_MEMORY_ACCESS, TDFF_ERR_MEMORY_ACCESS},
    {"CutShortFile", 3, true, TDFF_ERR_FILE_READ, TDFF_ERR_FILE_READ},
};

class DirectoryCount : public ::testing::TestWithParam<CountRow> {};

TEST_P(DirectoryCount, ReadsAsItsGenerationDoes) {
  const CountRow& r = GetParam();
  // Header, 48 bytes of padding, then the root (at 60): its count and one
  // UINT8 entry. 80 bytes hold the count and 4 entries, not 5.
  Bytes image = {'T', 'D', 'F', 'F', 0, 0, 0, 1, 60, 0, 0, 0};
  image.resize(60, 0);
  for (unsigned word : {r.count, 1u, 1u, 1u, 5u})
    for (int k = 0; k < 4; ++k) image.push_back(static_cast<unsigned char>(word >> (8 * k)));
  ASSERT_EQ(image.size(), 80u);
  TempFile file(std::string("count_") + r.name);
  CDataFileDirectoryRead reader;
  ASSERT_NO_FATAL_FAILURE(ReadFrom(reader, image, r.file, file));
  const int root[] = {-1};
  std::vector<CEntryData> all;
  EXPECT_EQ(static_cast<unsigned>(ValueAll(reader, root, 1, all)), Pick(r.current, r.q3));
  // The count itself reads as it stands.
  unsigned count = 0;
  EXPECT_EQ(reader.GetEntryCount(root, &count, nullptr), 0);
  EXPECT_EQ(count, r.count);
}

INSTANTIATE_TEST_SUITE_P(Rows, DirectoryCount, ::testing::ValuesIn(kCountRows),
                         [](const auto& info) { return std::string(info.param.name); });

// An editable directory whose entry list cannot grow: setting an entry into
// it answers as memory that cannot be had in the current generation and as
// an unknown failure in the older one (which allocates entries and bytes
// without throwing); the list keeps the entries it had.
TEST(EditAllocation, EntryListThatCannotGrow) {
  std::unique_ptr<CDataFileDirectory> dir(CDataFileDirectory::NewDataFileDirectory(static_cast<const char*>(nullptr), 1));
  ASSERT_NE(dir, nullptr);
  // Eight entries: the list's room of eight is full, the next one doubles it.
  for (int tag = 1; tag <= 8; ++tag) {
    const unsigned char byte = static_cast<unsigned char>(tag);
    const int path[] = {tag, -1};
    ASSERT_EQ(dir->SetValue(path, TDFF_TYPE_UINT8, 1, &byte), 0);
  }
  std::unique_ptr<CDirectoryEntry> source(CDirectoryEntry::NewDirectoryEntry(50, TDFF_TYPE_UINT8));
  ASSERT_NE(source, nullptr);
  const unsigned char byte = 7;
  ASSERT_EQ(source->SetData(&byte, 1), 0);
  const std::size_t grown = 16 * sizeof(std::unique_ptr<CDirectoryEntry>);
  ASSERT_NE(sizeof(CDirectoryEntryUINT8), grown) << "the entry itself would be refused";
  const int root[] = {-1};
  g_failSize = grown;
  EXPECT_EQ(static_cast<unsigned>(dir->SetDirectoryEntry(root, source.get())), Pick(TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN));
  EXPECT_EQ(g_failSize.load(), 0u) << "the list was not grown";
  unsigned count = 0;
  EXPECT_EQ(dir->GetEntryCount(root, &count, nullptr), 0);
  EXPECT_EQ(count, 8u);
  // With memory to spare the entry goes in.
  EXPECT_EQ(dir->SetDirectoryEntry(root, source.get()), 0);
}

// A string written with a count of 0: the current generation takes the
// text's length and its terminator, the older one writes the count it is
// given, nothing.
TEST(WriteStr, CountZero) {
  Bytes b(8, 0xEE);
  CTdffAccess* s = CTdffAccess::Open(b.data(), static_cast<unsigned>(b.size()), 6, 0);
  ASSERT_NE(s, nullptr);
  const char text[] = "abc";
  EXPECT_EQ(s->WriteStr(reinterpret_cast<const unsigned char*>(text), 0), 0);
  EXPECT_EQ(s->Tell(), Pick(4u, 0u));
  EXPECT_EQ(b[0], Pick(static_cast<unsigned char>(~'a'), 0xEEu));
  CTdffAccess::Close(s);
}

// ---------------------------------------------------------------- header reads

enum class Request { Value, Enum, Count, AllByPath, AllByIndex, EntryPoint };

int Ask(CDataFileDirectoryRead& r, Request q) {
  const int root[] = {-1};
  const int entry[] = {1, -1};
  unsigned type = 0, count = 0;
  int tag = 0;
  unsigned char buffer[16];
  std::vector<CEntryData> all;
  ENTRY_POINT point;
  switch (q) {
    case Request::Value: return r.GetValue(entry, &type, &count, buffer, sizeof buffer, nullptr);
    case Request::Enum: return r.EnumTag(root, 0, &tag, &type, &count, nullptr);
    case Request::Count: return r.GetEntryCount(root, &count, nullptr);
    case Request::AllByPath: return ValueAll(r, root, 1, all);
    case Request::AllByIndex: return r.GetValueAll(1, all, nullptr);
    case Request::EntryPoint: return r.GetEntryPoint(entry, &point);
  }
  return -1;
}

constexpr Request kRequests[] = {Request::Value,     Request::Enum,       Request::Count,
                                 Request::AllByPath, Request::AllByIndex, Request::EntryPoint};

struct ShortRow {
  const char* name;
  unsigned size;       // leading bytes of a valid image
  bool file;           // a file of that length, else a memory image
  unsigned current;    // requests other than GetEntryPoint
  unsigned q3;
  unsigned pointCurrent;  // GetEntryPoint
  unsigned pointQ3;
};

constexpr unsigned kUnk = TDFF_ERR_UNKNOWN;
constexpr unsigned kMem = TDFF_ERR_MEMORY_ACCESS;
constexpr unsigned kRead = TDFF_ERR_FILE_READ;

const ShortRow kShortRows[] = {
    {"Memory3", 3, false, kUnk, kUnk, kUnk, kUnk},     // the seek to the mark fails
    {"Memory4", 4, false, kUnk, kMem, kUnk, kMem},     // the mark cannot be read
    {"Memory5", 5, false, kUnk, kMem, kUnk, kMem},
    {"Memory6", 6, false, kUnk, kUnk, kUnk, kUnk},     // the seek to the root offset fails
    {"Memory7", 7, false, kUnk, kUnk, kUnk, kUnk},
    {"Memory8", 8, false, kUnk, kMem, kMem, kMem},     // the root offset cannot be read
    {"Memory11", 11, false, kUnk, kMem, kMem, kMem},
    {"File4", 4, true, kUnk, kRead, kUnk, kRead},
    {"File10", 10, true, kUnk, kRead, kRead, kRead},
};

class ShortHeader : public ::testing::TestWithParam<ShortRow> {};

TEST_P(ShortHeader, AnswersWithItsGenerationsCode) {
  const ShortRow& r = GetParam();
  Bytes image = tdfftest::kExampleLittle;
  image.resize(r.size);
  TempFile file(std::string("short_") + r.name);
  CDataFileDirectoryRead reader;
  ASSERT_NO_FATAL_FAILURE(ReadFrom(reader, image, r.file, file));
  for (Request q : kRequests) {
    const unsigned want = q == Request::EntryPoint ? Pick(r.pointCurrent, r.pointQ3) : Pick(r.current, r.q3);
    // A second request opens a fresh stream and answers alike.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(static_cast<unsigned>(Ask(reader, q)), want) << "request " << static_cast<int>(q);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortHeader, ::testing::ValuesIn(kShortRows),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry point skips the root offset: an image whose root offset is cut
// off still reads its directories from a point taken from the whole image.
TEST(ShortHeader, EntryPointSkipsTheRootOffset) {
  const Bytes whole = NestedImage();
  CDataFileDirectoryRead full;
  ASSERT_EQ(full.SetBuffer(whole.data(), static_cast<unsigned>(whole.size())), 0);
  ENTRY_POINT a;
  const int pa[] = {kA, -1};
  ASSERT_EQ(full.GetEntryPoint(pa, &a), 0);
  Bytes damaged = whole;
  damaged[8] = damaged[9] = damaged[10] = damaged[11] = 0xFF;  // root offset far past the end
  CDataFileDirectoryRead reader;
  ASSERT_EQ(reader.SetBuffer(damaged.data(), static_cast<unsigned>(damaged.size())), 0);
  unsigned count = 0;
  const int here[] = {-1};
  EXPECT_EQ(reader.GetEntryCount(here, &count, &a), 0);
  EXPECT_EQ(count, 2u);
}

// ---------------------------------------------------------------- files alike

// Both generations read the reference images of the current writer, in both
// byte orders, to the same values.
TEST(FilesAlike, ReferenceImagesReadTheSame) {
  for (const Bytes* image : {&tdfftest::kExampleLittle, &tdfftest::kExampleBig}) {
    CDataFileDirectoryRead reader;
    ASSERT_EQ(reader.SetBuffer(image->data(), static_cast<unsigned>(image->size())), 0);
    const int p3[] = {2, 3, -1};
    unsigned type = 0, count = 0, values[2] = {0, 0};
    ASSERT_EQ(reader.GetValue(p3, &type, &count, values, 2, nullptr), 0);
    EXPECT_EQ(type, static_cast<unsigned>(TDFF_TYPE_UINT32));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(values[1], 8u);
    std::vector<CEntryData> all;
    const int sub[] = {2, -1};
    ASSERT_EQ(ValueAll(reader, sub, 2, all), 0);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].GetTag(), 3);
  }
  // And the writer of the build under test lays the document out as the
  // reference does.
  CTdffData doc;
  tdfftest::BuildExample(doc);
  EXPECT_EQ(tdfftest::SaveImage(doc, TDFF_ENDIAN_LITTLE), tdfftest::kExampleLittle);
}

// ---------------------------------------------------------------- type sizes

// Element sizes as the file format defines them, written out apart from the
// table the container keeps.
unsigned FormatSize(unsigned type) {
  switch (type) {
    case 1: case 2: case 51: case 71: case 99: return 1;
    case 3: case 4: return 2;
    case 5: case 6: return 4;
    case 25: case 26: return 8;
    case 61: return 12;
    default: return 0;
  }
}

// Documents made on some threads never let readers on others meet a
// cleared size.
TEST(TypeSizes, DocumentsMadeElsewhereChangeNoAnswer) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        for (unsigned type = 0; type < 110; ++type) {
          if (CDirectoryEntry::GetTypeSize(type) != FormatSize(type)) wrong.fetch_add(1);
        }
      }
    });
  }
  std::vector<std::thread> makers;
  for (int t = 0; t < 2; ++t) {
    makers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        CTdffData doc;
        (void)doc.GetMode();
      }
    });
  }
  for (auto& m : makers) m.join();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- log head

// The libraries read the log folder and the per-instance prefix straight
// from the object the plug-in hands over: the older generation puts the
// folder first and the prefix right behind it.
TEST(LogHead, FolderAndPrefixWhereTheGenerationReadsThem) {
  char templ[] = "/tmp/zr_tdff_loghead_XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string folder = templ;
  {
    CLog log;
    ASSERT_EQ(log.SetDataPath(folder.c_str()), 1);
    ASSERT_STRNE(log.GetPrefix(), "");
    const char* raw = reinterpret_cast<const char*>(&log);
    const std::size_t folderAt = kQ3 ? 0 : 5120;
    const std::size_t prefixAt = kQ3 ? 1024 : 0;
    EXPECT_STREQ(raw + folderAt, folder.c_str());
    EXPECT_STREQ(raw + prefixAt, log.GetPrefix());
    EXPECT_EQ(std::string(log.GetPrefix()).rfind(folder, 0), 0u);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
