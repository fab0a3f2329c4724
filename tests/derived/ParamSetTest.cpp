// The derived operations installed into the real parameter store, initialised
// from the reference printer model's print-mode index.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/derived/PrtInfoSetDerived.h"
#include "render/pagerecords/BuildVariant.h"
#include "testkit/pmindex/RenderSample.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/params/ParamsFixture.h"

namespace {

using V = std::vector<int>;
using zr::testkit::PmValue;
namespace sample = zr::testkit::sample;

void SetItem(zr::testkit::PrintModeDef& pm, int id, PmValue v) {
  for (auto& item : pm.items)
    if (item.first == id) {
      item.second = std::move(v);
      return;
    }
  pm.items.emplace_back(id, std::move(v));
}

zr::testkit::PmIndexModel Model() {
  zr::testkit::PmIndexModel m = zr::testkit::SampleModel();
  zr::testkit::PutParam(m, zr::testkit::IntArrayParam(520, "INKSET_SRC_520"));
  auto& plain = m.PrintMode(sample::kPmPlain);
  SetItem(plain, 786, PmValue::Ints({218, 224}));
  SetItem(plain, 787, PmValue::Ints({218}));
  return m;
}

class DerivedInStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load_rc, 0);
    ASSERT_EQ(s.rc, 0);
    s.set.SetDerivedParameters(&hooks);
    ASSERT_EQ(s.SetInt(258, sample::kPmPlain, 0), 0);
  }
  CPrtInfoSetDerived hooks;
  paramstest::Store s{Model()};
};

// The host's ratio array {80, 120} for inks {218, 224}, colour inks {218}.
TEST_F(DerivedInStore, RatioArrayExample) {
  int ratios[] = {80, 120};
  ASSERT_EQ(s.set.SetValue(1591, ratios, 2, 0), 0);
  EXPECT_EQ(s.Ints(1591), (V{80, 100}));
  EXPECT_EQ(s.Ints(1555), (V{819, 1024}));
  EXPECT_EQ(s.Int(1592), 80);
  EXPECT_EQ(s.Int(1593), 80);
  EXPECT_EQ(s.Int(1594), 100);

  // The raw array the other way round; the ratio array follows, clamped into
  // its range {0, 200}, and ink 224 is again held at 100 %.
  int raw[] = {2048, 512};
  ASSERT_EQ(s.set.SetValue(1555, raw, 2, 0), 0);
  EXPECT_EQ(s.Ints(1591), (V{200, 100}));
  EXPECT_EQ(s.Ints(1555), (V{2048, 1024}));
  EXPECT_EQ(s.Int(1593), 200);

  // A colour ratio sets every colour ink.
  ASSERT_EQ(s.SetInt(1592, 60, 0), 0);
  EXPECT_EQ(s.Ints(1591), (V{60, 100}));
  EXPECT_EQ(s.Ints(1555), (V{614, 1024}));
}

// The reference model's convert tables: the paper-size group and a group
// that picks the microweave variant by print mode.
TEST_F(DerivedInStore, ConvertTablesAtPageStart) {
  ASSERT_EQ(s.SetInt(783, 2, 0), 0);
  ASSERT_EQ(s.SetInt(1044, 1, 0), 0);
  ASSERT_EQ(s.set.SetInternalParameters(), 0);
  EXPECT_EQ(s.Int(784), 720 * 3060 / 360);
  EXPECT_EQ(s.Int(785), 720 * 3960 / 360);
  EXPECT_EQ(s.Int(1044), 0);  // not the quality print mode: the catch-all table

  // Sizes already set are left; an unknown paper takes the fallback.
  ASSERT_EQ(s.SetInt(783, 77, 0), 0);
  ASSERT_EQ(s.SetInt(785, 0, 0), 0);
  ASSERT_EQ(s.set.SetInternalParameters(), 0);
  EXPECT_EQ(s.Int(784), 720 * 3060 / 360);
  EXPECT_EQ(s.Int(785), 720 * 3600 / 360);

  ASSERT_EQ(s.SetInt(258, sample::kPmQuality, 0), 0);
  ASSERT_EQ(s.set.SetInternalParameters(), 0);
  EXPECT_EQ(s.Int(1044), 1);
}

TEST_F(DerivedInStore, MemoryBlocksAndMicroweaveBlock) {
  const auto dir = std::filesystem::temp_directory_path() / ("zr_derived_set_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string block = (dir / "b.bin").string();
  const std::string ht = (dir / "ht.tdf").string();
  {
    FILE* f = std::fopen(block.c_str(), "wb");
    std::fputs("block B", f);
    std::fclose(f);
  }
  zr::testkit::TdffWriter w;
  w.Str({0x40000001}, "JAR").Raw({0x40000019, 0x400012BC}, {9, 8, 7});
  w.WriteFile(ht);

  unsigned char inline_a[] = {1, 2, 3};
  ASSERT_EQ(s.set.SetValue(1551, inline_a, 3, 0), 0);
  ASSERT_EQ(s.set.SetValue(1552, const_cast<char*>(block.c_str()), static_cast<int>(block.size() + 1), 0), 0);
  ASSERT_EQ(s.set.SetInternalParameters(), 0);
  int n = 16;
  unsigned char out[16];
  ASSERT_EQ(s.set.GetValueWriteBack(1585, out, &n, 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + n), (std::vector<unsigned char>{1, 2, 3}));
  n = 16;
  ASSERT_EQ(s.set.GetValueWriteBack(1586, out, &n, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "block B");

  // The halftone resource path and the microweave flag are the print mode's
  // and the instance's; set here without the host flag.
  ASSERT_EQ(s.set.SetValue(264, const_cast<char*>(ht.c_str()), static_cast<int>(ht.size() + 1), 0), 0);
  int on = 1;
  ASSERT_EQ(s.set.SetValue(277, &on, 1, 0), 0);
  ASSERT_EQ(s.set.SetMWParameters(1), 0);
  n = 16;
  ASSERT_EQ(s.set.GetValueWriteBack(2314, out, &n, 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + n), (std::vector<unsigned char>{9, 8, 7}));
  EXPECT_EQ(s.set.SetMWParameters(2), 0x03000000);
  std::filesystem::remove_all(dir);
}

TEST_F(DerivedInStore, CalibrationRefusalLeavesTheMessage) {
  std::vector<unsigned char> junk(800, 0x11);
  EXPECT_EQ(s.set.SetValue(1612, junk.data(), static_cast<int>(junk.size()), 0), 0x03000000);
  EXPECT_NE(std::string(s.set.GetMessage()), "");
  EXPECT_EQ(s.Int(1623), 0);
}

// Repeated ink codes: the Q3 family marks the k-th repeat of a code c as
// c | k << 16 (compared as whole values); the current one leaves lists alone.
TEST(RepeatInkCodes, MarkingRule) {
  struct Row {
    V in, out;
  } rows[] = {{{1, 2, 1, 1}, {1, 2, 0x00010001, 0x00020001}},
              {{5, 5, 5}, {5, 0x00010005, 0x00020005}},
              {{1, 0x00010001}, {1, 0x00010001}},
              {{7, 8, 8, 7}, {7, 8, 0x00010008, 0x00010007}},
              {{}, {}}};
  for (Row& r : rows) {
    CPRTInfoSet::SetRepeatInkCode(r.in.data(), static_cast<int>(r.in.size()));
    EXPECT_EQ(r.in, r.out);
  }
  CPRTInfoSet::SetRepeatInkCode(nullptr, 3);
}

// The lists the page start marks, in each family.
TEST_F(DerivedInStore, RepeatedInkCodesAfterTheInternalParameters) {
  constexpr bool kQ3 = ZR_RDQ3 != 0;
  ASSERT_EQ(s.SetInt(783, 2, 0), 0);
  ASSERT_EQ(s.SetInt(1044, 1, 0), 0);
  V list = {218, 224, 218, 218};
  for (PARAM_ID id : {518, 519, 520, 786, 787, 789, 1595})
    ASSERT_EQ(s.set.SetValue(id, list.data(), 4, 0), 0) << id;
  ASSERT_EQ(s.set.SetInternalParameters(), 0);
  const V marked = {218, 224, 0x000100DA, 0x000200DA};
  for (PARAM_ID id : {518, 519, 520, 786, 787, 789}) EXPECT_EQ(s.Ints(id), kQ3 ? marked : list) << id;
  EXPECT_EQ(s.Ints(1595), list) << "not an ink list the page start marks";
  // By parameter: a stored list is marked, an absent or empty one is left.
  V again = {1, 2, 1, 1};
  ASSERT_EQ(s.set.SetValue(1595, again.data(), 4, 0), 0);
  s.set.SetRepeatInkCode(1595);
  EXPECT_EQ(s.Ints(1595), (V{1, 2, 0x00010001, 0x00020001}));
  s.set.SetRepeatInkCode(999999);
}

}  // namespace
