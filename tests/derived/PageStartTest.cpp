/*
 * Runs the work a page start does on the parameter store: convert tables whose conditions are
 * compared with stored values and whose targets are then written, and files loaded into byte
 * parameters. The tests fill the in-memory store, call an operation of CDerivedParams on it and
 * check the returned code and the stored values. Tables are passed as an argument or put into
 * store.groups, from where EnumConvInfo hands them over. SetInternalParameters covers both halves,
 * so an enumeration failure and a loaded file are both seen through it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/derived/FakeDerivedStore.h"

namespace {

using V = std::vector<int32_t>;

CONVERTTABLE_INFO Table(std::vector<CONVERT_ELEMENT> conditions, std::vector<CONVERT_ELEMENT> targets) {
  return CONVERTTABLE_INFO{std::move(conditions), std::move(targets)};
}

class PageStart : public ::testing::Test {
 protected:
  // Declared before derived, because members are initialised in this order and derived is built
  // from store.
  FakeDerivedStore store;
  CDerivedParams derived{store};
};

// One condition against current values of different lengths: the value is
// compared as far as both go. A value that cannot be read in the table's
// last (here only) condition fails the test of the table with the store's
// read error.
TEST_F(PageStart, ConditionTable) {
  store.set.Remove(900);
  int missing_type = 0;
  // The expected read error is asked from the store itself, so the last row does not depend on a
  // fixed number.
  const int unreadable = store.set.GetType(900, &missing_type);
  ASSERT_NE(unreadable, 0);
  const struct {
    const char* what;
    bool declared;
    V current;
    V condition;
    int holds;
    int result;
  } rows[] = {
      {"equal", true, {3}, {3}, 1, 0},
      {"different", true, {3}, {4}, 0, 0},
      {"empty value", true, {}, {4}, 1, 0},
      {"shorter value compares its own elements", true, {3}, {3, 5}, 1, 0},
      {"shorter value, its element differs", true, {2}, {3, 5}, 0, 0},
      {"longer value compares the condition's elements", true, {3, 4}, {3}, 1, 0},
      {"longer value, its first element differs", true, {2, 4}, {3}, 0, 0},
      {"longer value, no condition values", true, {3}, {}, 1, 0},
      {"wildcard ends the comparison", true, {3, 4, 5}, {3, -1}, 1, 0},
      {"wildcard first", true, {9, 9}, {-1}, 1, 0},
      {"difference before the wildcard", true, {2, 4}, {3, -1}, 0, 0},
      {"value that cannot be read", false, {}, {3}, 0, unreadable},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.declared) {
      // The id was removed above, so it needs its type back before values can be compared.
      store.set.Declare(900, PRT_KIND_INT_ARRAY);
      store.set.SetInts(900, r.current);
    } else {
      store.set.Remove(900);
    }
    // -1 is neither answer, so a call that leaves holds unwritten fails the check.
    int holds = -1;
    EXPECT_EQ(derived.CheckConvertCondition(Table({{900, r.condition}}, {}), &holds), r.result);
    EXPECT_EQ(holds, r.holds);
  }
}

TEST_F(PageStart, EveryConditionMustHoldAndByteValuesCompareByElement) {
  store.set.SetInt(901, 7);
  // 0xF0 must compare as 240. A sign-extended byte would be -16 and the condition {0xF0, 2} would
  // not hold.
  store.set.SetBytes(902, {0xF0, 2});
  store.set.SetString(903, "A");
  int holds = -1;
  // A table without conditions holds, which lets it serve as the catch-all at the end of a group.
  ASSERT_EQ(derived.CheckConvertCondition(Table({}, {}), &holds), 0);
  EXPECT_EQ(holds, 1);
  ASSERT_EQ(derived.CheckConvertCondition(Table({{901, {7}}, {902, {0xF0, 2}}, {903, {65, 0}}}, {}), &holds), 0);
  EXPECT_EQ(holds, 1);
  ASSERT_EQ(derived.CheckConvertCondition(Table({{901, {7}}, {902, {0xF0, 3}}}, {}), &holds), 0);
  EXPECT_EQ(holds, 0);
  // A condition that cannot be read counts as met; as the table's last
  // condition its read failure is the table's result.
  const int unreadable = store.set.GetType(999, &holds);
  ASSERT_NE(unreadable, 0);
  EXPECT_EQ(derived.CheckConvertCondition(Table({{999, {1}}, {901, {7}}}, {}), &holds), 0);
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(derived.CheckConvertCondition(Table({{999, {1}}, {901, {8}}}, {}), &holds), 0);
  EXPECT_EQ(holds, 0);
  // The first pair of conditions in the other order: nothing is read after 999, so its error is no
  // longer replaced by a later success.
  EXPECT_EQ(derived.CheckConvertCondition(Table({{901, {7}}, {999, {1}}}, {}), &holds), unreadable);
  EXPECT_EQ(holds, 0);
  EXPECT_EQ(derived.CheckConvertCondition(Table({}, {}), nullptr), 0x0A000000);
}

// The paper-size form: 784 and 785 from 1/360-inch sizes at the resolution
// 512 × 513, only while they are not set.
TEST_F(PageStart, PaperSizeForm) {
  store.set.SetInt(512, 720);
  store.set.SetInt(513, 360);
  store.set.SetInt(783, 4);
  store.set.SetInt(784, 0);
  // A negative size counts as not set, just like 0.
  store.set.SetInt(785, -3);
  store.groups = {{Table({{783, {-1}}}, {{784, {720}}, {785, {360}}})}};
  ASSERT_EQ(derived.ConvertParamIDValue(), 0);
  // 720 × 720 / 360 = 1440. The first resolution, 512, scales 784 and the second, 513, scales 785.
  EXPECT_EQ(store.set.Int(784), 1440);
  EXPECT_EQ(store.set.Int(785), 360);

  store.set.SetInt(784, 5);
  store.set.SetInt(785, 0);
  // 785 is 0 again and gets 1440 × 360 / 360 = 1440, while the 5 in 784 is positive and stays.
  store.set.SetInt(513, 1440);
  ASSERT_EQ(derived.ConvertParamIDValue(), 0);
  EXPECT_EQ(store.set.Int(784), 5);
  EXPECT_EQ(store.set.Int(785), 1440);

  // Odd products truncate toward zero.
  store.set.SetInt(784, 0);
  // 785 still holds 1440 from the step before and counts as set, so this table computes 784 alone.
  store.set.SetInt(512, 100);
  store.groups = {{Table({{783, {-1}}}, {{784, {-7}}, {785, {1}}})}};
  ASSERT_EQ(derived.ConvertParamIDValue(), 0);
  EXPECT_EQ(store.set.Int(784), -1);  // 100 × -7 / 360 = -1.94

  const struct {
    const char* what;
    // Changes one thing in a store that would otherwise convert. A refusal of 0x03000000 comes
    // back as 0x05000000 in this form, other store codes unchanged.
    std::function<void(RangedFakeSet&)> setup;
    int result;
  } failures[] = {
      {"refused store", [](RangedFakeSet& s) { s.FailSet(784, 0x03000000); }, 0x05000000},
      {"other store failure", [](RangedFakeSet& s) { s.FailSet(785, 0x09000000); }, 0x09000000},
      {"no resolution value", [](RangedFakeSet& s) { s.Declare(512, PRT_KIND_INT_ARRAY); }, 0x7F000000},
      {"no target value", [](RangedFakeSet& s) { s.Declare(785, PRT_KIND_INT_ARRAY); }, 0x7F000000},
      {"resolution not in the table", [](RangedFakeSet& s) { s.Remove(513); }, 0x03000000},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // A new store for each row keeps an injected failure or a removed id out of the next one.
    FakeDerivedStore fresh;
    CDerivedParams d{fresh};
    fresh.set.SetInt(512, 720);
    fresh.set.SetInt(513, 360);
    fresh.set.SetInt(783, 1);
    fresh.set.SetInt(784, 0);
    fresh.set.SetInt(785, 0);
    fresh.groups = {{Table({{783, {-1}}}, {{784, {720}}, {785, {360}}})}};
    // Runs after the good values are in, so that the call finds what setup declared or removed.
    f.setup(fresh.set);
    EXPECT_EQ(d.ConvertParamIDValue(), f.result);
  }
}

TEST_F(PageStart, FirstHoldingTableOfEachGroupIsApplied) {
  store.set.SetInt(900, 2);
  // Has a type but no elements: the length 3 comes from the table, not from the old value.
  store.set.Declare(910, PRT_KIND_INT_ARRAY);
  store.set.SetInt(911, 0);
  store.set.SetBytes(912, {1, 2, 3});
  store.set.SetInts(913, {4});
  store.groups = {
      {Table({{900, {1}}}, {{911, {10}}}),         // does not hold
       Table({{900, {2}}}, {{911, {20}}, {910, {5, 6, 7}}}),
       Table({}, {{911, {30}}})},                  // skipped: the group is done
      {Table({}, {{912, {0x41, 0x1FF}}, {913, {}}})},
  };
  ASSERT_EQ(derived.ConvertParamIDValue(), 0);
  EXPECT_EQ(store.set.Int(911), 20);
  EXPECT_EQ(store.Ints(910), (V{5, 6, 7}));
  // A byte target keeps the low eight bits: 0x1FF becomes 0xFF.
  EXPECT_EQ(store.Bytes(912), (std::vector<uint8_t>{0x41, 0xFF}));
  // An empty target list replaces the stored {4} with an empty value.
  EXPECT_TRUE(store.Ints(913).empty());

  int applied = 0;
  store.set.FailSet(911, 0x03000000);
  EXPECT_EQ(derived.ConvertParamIDValue(Table({}, {{911, {1}}}), &applied), 0x03000000);
  // A failed store does not count as applied, and outside the paper-size form 0x03000000 is passed
  // on as it is.
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(derived.ConvertParamIDValue(), 0x03000000);

  store.enum_result = 0x03603200;
  // 911 still refuses stores, so getting this code instead of 0x03000000 shows that the
  // enumeration failure takes precedence.
  EXPECT_EQ(derived.SetInternalParameters(), 0x03603200);
}

// Declares the path, inline and destination parameters without values and gives each test its own
// folder. Path 1550 and inline data 1551 feed 1585; path 1552 and inline data 1553 feed 1586.
class MemoryBlocks : public PageStart {
 protected:
  void SetUp() override {
    for (PARAM_ID id : {1550, 1552}) store.set.Declare(id, PRT_KIND_STRING);
    for (PARAM_ID id : {1551, 1553, 1585, 1586}) store.set.Declare(id, PRT_KIND_BYTES);
    // The process id keeps test processes running side by side out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("zr_derived_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    // data() of an empty vector may be null, so an empty file is made by opening and closing it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::filesystem::path dir;
};

TEST_F(MemoryBlocks, InlineDataWinsOverTheFile) {
  store.set.SetBytes(1551, {9, 8, 7});
  store.set.SetString(1550, WriteFile("a.bin", {1}));
  // 1553 stays empty, so 1586 has to come from the file. The zero byte inside must not end the
  // block.
  store.set.SetString(1552, WriteFile("b.bin", {0, 1, 2, 0xFF}));
  ASSERT_EQ(derived.SetInternalParameters(), 0);
  EXPECT_EQ(store.Bytes(1585), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(store.Bytes(1586), (std::vector<uint8_t>{0, 1, 2, 0xFF}));
  // StorePointer takes over the buffer read from a file and frees it. One call means b.bin went
  // through it and the inline data did not.
  EXPECT_EQ(store.pointer_stores, 1);
}

TEST_F(MemoryBlocks, FileCases) {
  // 70000 bytes do not fit a 16-bit length, so a truncated size or a partial read shows.
  std::vector<uint8_t> big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  const struct {
    const char* what;
    std::string path;
    int result;
  } rows[] = {
      {"whole file", WriteFile("big.bin", big), 0},
      {"no path", "", 0},
      {"missing file", (dir / "none.bin").string(), 0x06000000},
      {"folder", dir.string(), 0x06000000},
      {"empty file", WriteFile("empty.bin", {}), 0x07000000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Reset for each row, so data from an earlier load cannot make a later one pass.
    store.set.SetBytes(1585, {5});
    store.set.SetString(1550, r.path);
    EXPECT_EQ(derived.ReadFileToMemory(1585, 1550), r.result);
    // An empty path also returns 0 but loads nothing, so the contents are compared just for the
    // row with a real file.
    if (r.result == 0 && !r.path.empty()) {
      EXPECT_EQ(store.Bytes(1585), big);
    }
  }
  // A path parameter that does not exist is an error, unlike one that holds an empty path.
  store.set.Remove(1550);
  EXPECT_EQ(derived.ReadFileToMemory(1585, 1550), 0x03000000);
}

}  // namespace
