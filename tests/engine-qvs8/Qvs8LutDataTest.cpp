#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

using testkit::LutTag;

// Output type 1: LUT colours 1 2 3 0; output type 0: one colour.
class Q8LutData : public ::testing::Test {
 protected:
  Q8LutData() { ClearDetail(); }
  ~Q8LutData() override { Mgr_DeleteMemMgr(mem); }
  const RscLutParser* Parse(const std::vector<LutTag>& tags) {
    held.push_back(std::make_unique<testing::Exact>(testkit::WriteLutRes(tags)));
    return QVSCreateLutResParser(held.back()->data.get(), held.back()->size, cb.Memcmp, cb.Atoi, mem);
  }
  static LutTag Clut(std::vector<uint8_t> codes) {
    std::vector<uint16_t> v(8 * codes.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
    return testkit::LutColorTag("clut", 3, codes, {0, 255}, v, 1);
  }
  uint32_t Read(const RscLutParser* p, int32_t outputType, uint32_t dim = 3, int32_t clear = 0) {
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(outputType, 1, 0, mem);
    _QVS_HALFTONE_INFO ht{outputType, 100, 1, 0, 3, 600, 600, 1, 0, 1, 1};
    const std::vector<uint32_t> duty(16, 1024);
    return QVSReadRASTEL2LutSource(p, dim, &ht, &adj, duty.data(), clear, colours, mem, &src);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<std::unique_ptr<testing::Exact>> held;
  _QVS_COLOR_ADJUST_INFO adj{-1, 0, 0, 0, 0, 0, 0};
  QvsLutSource src{};
};

TEST_F(Q8LutData, ColourChecks) {
  const LutTag gama = testkit::LutGammaTag("gama", {100});
  struct Case {
    const char* what;
    std::vector<LutTag> tags;
    uint32_t dim, detail;
  };
  const Case cases[] = {
      {"codes in another order", {Clut({2, 1, 3, 0}), gama}, 3, 6352},
      {"three colours", {Clut({1, 2, 3}), gama}, 3, 6351},
      {"no gamma", {Clut({1, 2, 3, 0})}, 3, 6355},
      {"4D asked of a 3D LUT", {Clut({1, 2, 3, 0}), gama}, 4, 6366},
      {"gray of three inks", {Clut({1, 2, 3, 0}), gama, testkit::LutGrayTag({1, 2, 3}, 100, 2, {0, 255}, std::vector<uint16_t>(6, 1))},
       3,
       6360},
      {"gray maximum 4080",
       {Clut({1, 2, 3, 0}), gama,
        testkit::LutGrayTag({1, 2, 3, 0}, 100, 0, {0, 255}, std::vector<uint16_t>(8, 1))},
       3,
       6364},
  };
  for (const Case& k : cases) {
    ClearDetail();
    const RscLutParser* p = Parse(k.tags);
    ASSERT_NE(p, nullptr) << k.what;
    EXPECT_EQ(Read(p, 1, k.dim), 1u) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
  ClearDetail();
  const RscLutParser* good = Parse({Clut({1, 2, 3, 0}), gama});
  ASSERT_EQ(Read(good, 1), 0u) << DetailNow();
  EXPECT_EQ(src.lut.grid_num, 2u);
  EXPECT_EQ(src.lut.lut[7 * 4 + 3], 31) << "the last point's last colour, unadjusted";
  EXPECT_EQ(src.gray.entries, nullptr);
}

TEST_F(Q8LutData, MonoOnTheDiagonal) {
  const RscLutParser* p =
      Parse({testkit::LutMonoTag("mlut", 1, {0, 128, 255}, {7, 99, 200}, 1), testkit::LutGammaTag("gama", {100})});
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(Read(p, 0), 0u) << DetailNow();
  ASSERT_EQ(src.lut.grid_num, 3u);
  EXPECT_EQ(src.lut.lut[0], 7);
  EXPECT_EQ(src.lut.lut[(1 * 3 + 1) * 3 + 1], 99);
  EXPECT_EQ(src.lut.lut[26], 200);
  EXPECT_EQ(src.lut.lut[1], 0) << "off the diagonal";
  EXPECT_EQ(src.clear_order, -1);
}

TEST_F(Q8LutData, ClearModes) {
  const struct {
    int32_t flag;
    uint32_t mode, zero;
  } rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 1}, {4, 2, 0}, {5, 2, 1}, {6, 0, 0}};
  for (const auto& r : rows) {
    uint32_t mode = 9, zero = 9;
    QVSLutClearMode(r.flag, &mode, &zero);
    EXPECT_EQ(mode, r.mode) << r.flag;
    EXPECT_EQ(zero, r.zero) << r.flag;
  }
}

TEST_F(Q8LutData, AdditionalLutCopy) {
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
  std::vector<uint8_t> bytes(40, 200);
  QvsAdditionalLut add{40, bytes.data()};
  const QvsAdditionalLut* copy =
      QVS8SetRASTEL2LutColorCopyAdditionalLUT(&add, 10, DutyRecord(512).data(), colours, mem);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data[39], 100);
  EXPECT_EQ(bytes[39], 200) << "the job's own copy stays";
  add.size = 39;
  EXPECT_EQ(QVS8SetRASTEL2LutColorCopyAdditionalLUT(&add, 10, DutyRecord(512).data(), colours, mem), nullptr);
  EXPECT_EQ(DetailNow(), 20403u);
}

}  // namespace
}  // namespace zr::hte::q8test
