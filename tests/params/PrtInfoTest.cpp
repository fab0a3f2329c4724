// The parameter table: identifiers, value checks, host access, size queries,
// reset, pointers, the dump and the value callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ParamsFixture.h"
#include "render/debuglog/DebugLog.h"

using namespace paramstest;

namespace {
// One row of the ValueChecks table. count is passed as written and not derived from bytes, so a
// row can state a count that disagrees with its data. An empty bytes list turns into a null value
// pointer in the loop.
struct Setting {
  const char* what;
  PARAM_ID id;
  std::vector<uint8_t> bytes;  // the value as given
  int count;
  // Non-zero makes SetValue apply the host access rules, zero writes as the library itself. That
  // is why the read-only parameter appears twice, refused with 1 and accepted with 0.
  int check;
  int rc;
};

// Packs the integers in the machine's own byte order, four bytes apiece, the form SetValue reads
// through its untyped pointer.
std::vector<uint8_t> I(std::initializer_list<int32_t> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}
// The count given for a string includes its terminator: "ab" takes 3 and "abc" takes 4. With nul
// false, the first three bytes of "abcde" hold no terminator, which gives a row whose count fits
// but whose string does not end.
std::vector<uint8_t> S(const std::string& s, bool nul = true) {
  std::vector<uint8_t> b(s.begin(), s.end());
  if (nul) b.push_back(0);
  return b;
}
}  // namespace

// The figures hang together: the last group starts at 9 * 256 = 2304 and holds 72 entries, which
// gives the bound 2376 and 2375 as the highest identifier. With ZR_RDQ7 it is 2304 + 61 = 2365.
// ParamIdEnd is one more than the bound in both builds, and group 0 is empty.
TEST(ParamTable, BuildFigures) {
#if ZR_RDQ7
  const int counts[] = {0, 60, 20, 91, 69, 37, 130, 25, 11, 61};
  EXPECT_EQ(CPRTInfo::IdBound(), 2365);
  EXPECT_EQ(CPRTInfo::ParamIdEnd(), 2366);
#else
  const int counts[] = {0, 62, 22, 110, 90, 46, 141, 30, 11, 72};
  EXPECT_EQ(CPRTInfo::IdBound(), 2376);
  EXPECT_EQ(CPRTInfo::ParamIdEnd(), 2377);
#endif
  for (int g = 0; g < 10; ++g) EXPECT_EQ(CPRTInfo::GroupCount(g), counts[g]) << g;
}

TEST(ParamTable, ValueChecks) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0) << s.set.GetMessage();
  const std::string existing = std::string(ZR_SOURCE_DIR) + "/CMakeLists.txt";
  const Setting cases[] = {
      {"ranges: both in", kRanges, I({5, 25}), 2, 1, 0},
      {"ranges: one between", kRanges, I({5, 15}), 2, 1, 0x03000000},
      {"ranges: negative count", kRanges, I({5}), -1, 1, 0x03000000},
      {"string within count 3", kText3, S("ab"), 3, 1, 0},
      {"string over count 3", kText3, S("abc"), 4, 1, 0x03000000},
      {"string without NUL", kText3, S("abcde", false), 3, 1, 0x03000000},
      {"int allowed", kAllowed, I({2}), 1, 1, 0},
      {"int not allowed", kAllowed, I({4}), 1, 1, 0x03000000},
      {"int count 2", kAllowed, I({1, 2}), 2, 1, 0x03000000},
      {"int null", kAllowed, {}, 1, 1, 0x04000000},
      {"int count 0", kAllowed, I({1}), 0, 1, 0x04000000},
      {"file exists", kFile, S(existing), static_cast<int>(existing.size() + 1), 1, 0},
      {"file missing", kFile, S("/nonexistent/x"), 15, 1, 0x06000000},
      {"bytes too short", kBytes, {1}, 1, 1, 0x03000000},
      {"bytes empty", kBytes, {}, 0, 1, 0x03000000},
      {"bytes of 3", kBytes, {1, 2, 3}, 3, 1, 0},
      {"host write of read-only", kReadOnly, I({1}), 1, 1, 0x03000000},
      {"internal write of read-only", kReadOnly, I({1}), 1, 0, 0},
      {"host write of write-only", kWriteOnly, I({1}), 1, 1, 0},
      {"group 0", 0x10, I({1}), 1, 0, 0x03000000},
      {"identifier one past the table", CPRTInfo::ParamIdEnd() - 1, I({1}), 1, 0, 0x03000000},
      {"identifier past the bound", CPRTInfo::ParamIdEnd(), I({1}), 1, 0, 0x03000000},
      {"negative identifier", -1, I({1}), 1, 0, 0x03000000},
      // 0xFFFF0101 has the low bits of 257; it must not reach that entry.
      {"negative identifier aliasing 257", static_cast<PARAM_ID>(0xFFFF0101u), I({1}), 1, 0, 0x03000000},
      {"never-initialised entry", 310, I({1}), 1, 0, 0x7F000000},
  };
  // The rows share one store, so a value accepted in one row is still there for the next. The
  // expected codes do not depend on that.
  for (const Setting& c : cases) {
    const void* value = c.bytes.empty() ? nullptr : c.bytes.data();
    EXPECT_EQ(s.table.SetValue(c.id, value, c.count, c.check), c.rc) << c.what;
    // CheckValue takes no host flag, so it judges the value alone. The host write of the read-only
    // parameter, which SetValue refuses, therefore passes here with 0.
    EXPECT_EQ(s.table.CheckValue(c.id, value, c.count), c.check != 0 && c.id == kReadOnly ? 0 : c.rc) << c.what;
  }
#if !ZR_RDQ7
  EXPECT_EQ(s.SetInt(2375, 7), 0);  // the highest identifier
  EXPECT_EQ(s.Int(2375), 7);
#else
  EXPECT_EQ(s.SetInt(2364, 7, 0), 0x7F000000);  // inside the Q7 table, never defined
#endif
}

// A failed check leaves the stored value as it was.
TEST(ParamTable, RefusedValueKeepsTheOldOne) {
  Store s(TestModel());
  // Stores 3 first because the default is 1, so the last line can tell a kept value from one that
  // fell back to the default.
  ASSERT_EQ(s.SetInt(kAllowed, 3), 0);
  EXPECT_EQ(s.SetInt(kAllowed, 9), 0x03000000);
  EXPECT_EQ(s.Int(kAllowed), 3);
}

TEST(ParamTable, BooleanReadsBackAsOne) {
  Store s(TestModel());
  ASSERT_EQ(s.SetInt(kFlag, 7), 0);
  EXPECT_EQ(s.Int(kFlag), 1);
}

TEST(ParamTable, HostReadAccessAndSizeQuery) {
  Store s(TestModel());
  int v = 0, n = 1;
  // The last argument is the host flag again. The same read is refused with 1 and succeeds with 0,
  // and GetValue and GetValueNum refuse the host as well.
  EXPECT_EQ(s.table.GetValueWriteBack(kWriteOnly, &v, &n, 1), 0x03000000);
  EXPECT_EQ(s.table.GetValueWriteBack(kWriteOnly, &v, &n, 0), 0);
  void* p = nullptr;
  EXPECT_EQ(s.table.GetValue(kWriteOnly, &p, 1), 0x03000000);
  EXPECT_EQ(s.table.GetValueNum(kWriteOnly, &n, 1), 0x03000000);

  ASSERT_EQ(s.table.SetValue(kRanges, I({1, 2, 3}).data(), 3, 0), 0);
  // n carries the buffer's capacity in and the element count out. A null buffer with capacity 0 is
  // a size query: it returns 0x02000000 and sets n to 3. A buffer of 2 gets the same answer.
  n = 0;
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, nullptr, &n, 1), 0x02000000);
  EXPECT_EQ(n, 3);
  n = 2;
  int out[3] = {};
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, out, &n, 1), 0x02000000);
  EXPECT_EQ(n, 3);
  // A negative capacity is an error of its own and not taken for a size query.
  n = -1;
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, out, &n, 1), 0x03000000);
  n = 3;
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, out, &n, 1), 0);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, out, nullptr, 1), 0x04000000);
  ASSERT_EQ(s.table.SetValue(kRanges, nullptr, 0, 0), 0);  // empty allowed
  // With nothing stored there is nothing to copy, so the null buffer succeeds, and n must drop
  // from 5 to 0.
  n = 5;
  EXPECT_EQ(s.table.GetValueWriteBack(kRanges, nullptr, &n, 1), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.table.GetValue(kRanges, nullptr, 0), 0x0A000000);
}

TEST(ParamTable, ResetPointerAndLimits) {
  Store s(TestModel());
  ASSERT_EQ(s.SetInt(kAllowed, 3), 0);
  EXPECT_EQ(s.table.ResetValue(kAllowed, 1), 0);
  EXPECT_EQ(s.Int(kAllowed), 1);
  EXPECT_EQ(s.table.ResetValue(kReadOnly, 1), 0x03000000);
  // Three bytes replace the two-byte default, so a count of 2 after the reset shows that length
  // and contents both came back.
  ASSERT_EQ(s.table.SetValue(kBytes, std::vector<uint8_t>{9, 9, 9}.data(), 3, 0), 0);
  EXPECT_EQ(s.table.ResetValue(kBytes, 0), 0);
  int n = 0;
  s.table.GetValueNum(kBytes, &n, 0);
  EXPECT_EQ(n, 2);

  auto* block = static_cast<uint8_t*>(std::malloc(16));
  std::memset(block, 7, 16);
  EXPECT_EQ(s.table.SetPointer(kBytes, block, 16), 0);  // owned by the table from now on
  s.table.GetValueNum(kBytes, &n, 0);
  EXPECT_EQ(n, 16);
  // The block already belongs to kBytes. This refusal keeps it from getting a second owner.
  EXPECT_EQ(s.table.SetPointer(kAllowed, block, 1), 0x0C000000);
  EXPECT_EQ(s.table.SetPointer(kBytes, nullptr, 1), 0x0A000000);

  int lo = 0, hi = 0, len = 0;
  // The limits are the outermost ones, 0 and 30, although ValueChecks shows that 15 in between is
  // refused. Staying inside them does not make a value valid. kAllowed has no such limits and
  // reports 0x04000000.
  EXPECT_EQ(s.table.GetMinMaxValue(kRanges, &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 30);
  EXPECT_EQ(s.table.GetMinMaxValue(kAllowed, &lo, &hi), 0x04000000);
  EXPECT_EQ(s.table.GetMaxLength(1280, &len), 0);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(s.table.GetMaxLength(kAllowed, &len), 0x04000000);
}

// Handing a value back from the table's own storage is safe, whether the
// buffer is reused or replaced.
TEST(ParamTable, StoringFromItsOwnStorage) {
  Store s(TestModel());
  const std::string text(200, 'x');
  ASSERT_EQ(s.table.SetValue(1280, text.c_str(), 201, 0), 0);
  char* own = nullptr;
  // GetValue hands out the address of the stored bytes, not a copy, so the write to own[10]
  // changes the table's value directly.
  ASSERT_EQ(s.table.GetValue(1280, reinterpret_cast<void**>(&own), 0), 0);
  own[10] = 'y';
  // 201 bytes less the 10 skipped leave 191: the 'y', 189 times 'x' and the terminator. Source and
  // target overlap, so a plain forward memcpy would not be enough.
  EXPECT_EQ(s.table.SetValue(1280, own + 10, 191, 0), 0);  // overlapping, same buffer
  EXPECT_EQ(s.Text(1280), "y" + std::string(189, 'x'));
  ST_IDTABLE_ELEMENT* e = s.table.GetTableElementPtr(kBytes);
  ASSERT_NE(e, nullptr);
  // Releasing the old default before copying the new one would read freed memory here, since both
  // are the same block.
  EXPECT_EQ(s.table.SetDefaultValue(kBytes, e->default_value, e->default_count), 0);  // its own default
  EXPECT_EQ(e->default_count, 2);
  EXPECT_EQ(static_cast<uint8_t*>(e->default_value)[1], 2);
}

TEST(ParamTable, ValueCallbacks) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  struct Case {
    PARAM_ID id;
    int count, element_size, kind;
  } const cases[] = {
      {786, 4, 4, -1},   // the print mode's ink set
      {512, 1, 4, 1},
      {835, 1, 1, 2},    // booleans are reported as 1-byte elements
      {kBytes, 2, 1, -3},
      {262, 0, 1, -4},   // never set: no value
      {310, 0, 0, 0},  // never initialised
      {-5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A non-null start value shows that the callback clears the pointer itself when it reports no
    // elements.
    void* value = reinterpret_cast<void*>(1);
    int size = -1, kind = -1;
    EXPECT_EQ(CPRTInfo::ElementReferenceValue(&s.table, c.id, &value, &size, &kind), c.count) << c.id;
    EXPECT_EQ(size, c.element_size) << c.id;
    EXPECT_EQ(kind, c.kind) << c.id;
    EXPECT_EQ(value != nullptr, c.count > 0) << c.id;
  }
  void* value = nullptr;
  int size = 0, kind = 0;
  EXPECT_EQ(CPRTInfoSet::ElementReferenceValue(&s.set, 786, &value, &size, &kind), 4);
  EXPECT_EQ(static_cast<int*>(value)[0], 200);
  EXPECT_EQ(CPRTInfo::ElementReferenceValue(nullptr, 786, &value, &size, &kind), 0);
  int v = 2;
  // This callback answers 1 for accepted and 0 for refused, the reverse of the table's own return
  // codes. A null table also answers 1.
  EXPECT_EQ(CPRTInfo::ElementSetingValue(&s.table, kAllowed, &v, 1), 1);
  v = 9;
  EXPECT_EQ(CPRTInfo::ElementSetingValue(&s.table, kAllowed, &v, 1), 0);
  EXPECT_EQ(CPRTInfo::ElementSetingValue(nullptr, kAllowed, &v, 1), 1);
  EXPECT_EQ(CPRTInfo::ElementSetingValue(&s.table, kReadOnly, &v, 1), 1);  // the library is no host
}

namespace {
// A path that cannot be opened yields an empty string and no error, so a missing golden file shows
// up as a text difference.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(ParamTable, TableDumpMatchesGoldenFile) {
  const std::vector<ST_MODULE_PATH> paths = {{261, "/opt/zr/"}, {262, "/opt/zr/pmi.tdf"}, {264, "/opt/zr/ht.tdf"}};
  const std::vector<ST_INI_VALUE> ini = {{289, 4}, {300, 65536}};
  Store s(zr::testkit::SampleModel(), &paths, &ini);
  ASSERT_EQ(s.rc, 0) << s.set.GetMessage();
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder_template[] = "/tmp/zr_tabledump_XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  CDebugLog log;
  EXPECT_EQ(s.table.DumpIDTable(&log, 1), 0x06000000);  // no log folder: no file
  EXPECT_EQ(s.table.DumpIDTable(nullptr, 1), 0x04000000);
  ASSERT_EQ(log.SetDataPath(folder_template), 1);
  ASSERT_EQ(s.table.DumpIDTable(&log, 1), 0);
  const std::string got = ReadFile(log.GetTableLogPath());
#if ZR_RDQ7
  const std::string golden = std::string(ZR_SOURCE_DIR) + "/tests/params/golden/TableInfo_q7.log";
#else
  const std::string golden = std::string(ZR_SOURCE_DIR) + "/tests/params/golden/TableInfo.log";
#endif
  // With the variable set, the golden file is rewritten before it is compared, so the comparison
  // below then reads back the new text. Look over the changed golden file after such a run.
  if (std::getenv("ZR_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden) << got;
  }
  EXPECT_EQ(got, ReadFile(golden));
  std::system((std::string("rm -rf ") + folder_template).c_str());
}
