// What a job of the 16-colour build accepts at its start: user colour tables,
// duty-factor records set through the calibration slots, repeated LUT grid
// positions and monochrome LUTs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

// A Rastel2 job on the 17-point resources.
struct StartJob : Q8Job {
  StartJob() { UseRhResources(host, halftone); }
  uint32_t Start() {
    const uint32_t r = Create(1);
    return r != 0 ? r : QVS_StartJob(handle);
  }
  // The rebuilt LUT words of intent 0.
  std::vector<uint32_t> Lut() const {
    const QvsHtController* ht = Inst()->ht_ctrl;
    if (ht == nullptr || ht->r2 == nullptr || ht->r2->lut[0] == nullptr || ht->r2->lut[0]->color == nullptr)
      return {};
    const ColorCvtLutInfo* info = ht->r2->lut[0]->color;
    const uint64_t g = info->gridCount;
    return std::vector<uint32_t>(info->lut, info->lut + g * g * g * info->unitSize);
  }
};

// A user colour table whose colour count is not the LUT's (none, or more
// than the build holds) is refused with the entry-count detail; a table with
// no entries keeps the parser's own detail, which came first.
TEST(Qvs8JobStart, UserColourTables) {
  struct Row {
    const char* what;
    std::vector<uint8_t> table;
    uint32_t result, detail;
  };
  std::vector<uint8_t> seventeen = {17, 0, 1, 0};
  seventeen.resize(4 + 17, 5);
  const Row rows[] = {
      {"four colours", {4, 0, 1, 0, 9, 8, 7, 6}, 0, 0},
      {"no colours", {0, 0, 1, 0}, 20207, 6551},
      {"seventeen colours", seventeen, 20207, 6551},
      {"three colours", {3, 0, 1, 0, 9, 8, 7}, 20207, 6551},
      {"no entries", {4, 0, 0, 0}, 20207, 5451},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StartJob job;
    job.option.user_spec_color = r.table.data();
    ASSERT_EQ(job.Create(1), 0u);
    ClearDetail();
    EXPECT_EQ(QVS_StartJob(job.handle), r.result);
    EXPECT_EQ(DetailNow(), r.detail);
  }
}

// A duty-factor record set through QVS_SetValue (kind 768) scales the LUT as
// the same record in the option's block does; the job does not fail at start.
TEST(Qvs8JobStart, DutyFactorRecordOfTheCalibrationSlot) {
  StartJob plain;
  ASSERT_EQ(plain.Start(), 0u) << DetailNow();
  StartJob viaOption;
  const std::vector<uint32_t> record = DutyRecord(2048);
  std::memcpy(viaOption.option.multi_duty, record.data(), 64);
  ASSERT_EQ(viaOption.Start(), 0u) << DetailNow();
  StartJob viaKind;
  ASSERT_EQ(viaKind.Create(1), 0u);
  ASSERT_EQ(QVS_SetValue(viaKind.handle, QVS_CALIB_MDF, record.data()), 0u);
  EXPECT_EQ(QVS_SetValue(viaKind.handle, QVS_CALIB_MDF, record.data()), 20107u) << "set once";
  ClearDetail();
  ASSERT_EQ(QVS_StartJob(viaKind.handle), 0u) << DetailNow();
  ASSERT_FALSE(plain.Lut().empty());
  EXPECT_EQ(viaKind.Lut(), viaOption.Lut());
  EXPECT_NE(viaKind.Lut(), plain.Lut());
  // A record out of range is still refused when the job's data are built.
  StartJob bad;
  ASSERT_EQ(bad.Create(1), 0u);
  ASSERT_EQ(QVS_SetValue(bad.handle, QVS_CALIB_MDF, DutyRecord(100).data()), 0u);
  ClearDetail();
  EXPECT_EQ(QVS_StartJob(bad.handle), 20207u);
  EXPECT_EQ(DetailNow(), 6152u);
}

// The same for the Rastel3 block, whose LUT section carries the scaled LUT.
TEST(Qvs8JobStart, DutyFactorRecordOfTheCalibrationSlotInTheRastel3Block) {
  auto block = [](StartJob& job) {
    unsigned char* b = nullptr;
    int32_t size = 0;
    if (QVS_GetSlut(job.handle, &b, &size) != 0 || b == nullptr) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(b, b + size);
  };
  const std::vector<uint32_t> record = DutyRecord(1536);
  // One job at a time: each owns the test host while it lives.
  auto run = [&](bool inOption, bool byKind) {
    StartJob job;
    if (inOption) std::memcpy(job.option.multi_duty, record.data(), 64);
    EXPECT_EQ(job.Create(2), 0u);
    if (byKind) {
      EXPECT_EQ(QVS_SetValue(job.handle, QVS_CALIB_MDF, record.data()), 0u);
    }
    EXPECT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
    return block(job);
  };
  const std::vector<uint8_t> plain = run(false, false), viaOption = run(true, false), viaKind = run(false, true);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(viaKind, viaOption);
  EXPECT_NE(viaKind, plain);
}

using testkit::LutTag;

class Q8JobStartLut : public ::testing::Test {
 protected:
  Q8JobStartLut() { ClearDetail(); }
  ~Q8JobStartLut() override { Mgr_DeleteMemMgr(mem); }
  const ColorCvtLutInfo* Build(const std::vector<LutTag>& tags, int32_t outputType, int32_t clear = 0) {
    held.push_back(std::make_unique<testing::Exact>(testkit::WriteLutRes(tags)));
    const RscLutParser* p = QVSCreateLutResParser(held.back()->data.get(), held.back()->size, cb.Memcmp, cb.Atoi, mem);
    if (p == nullptr) return nullptr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(outputType, 1, 0, mem);
    const _QVS_HALFTONE_INFO ht{outputType, 100, 1, 0, 3, 600, 600, 1, 0, 1, 1};
    return QVSCreateRASTEL2LutColorData(p, 3, 32, &ht, &adj, noDuty.data(), clear, colours, mem);
  }
  static std::vector<uint32_t> Words(const ColorCvtLutInfo* info) {
    const uint64_t g = info->gridCount;
    return std::vector<uint32_t>(info->lut, info->lut + g * g * g * info->unitSize);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<std::unique_ptr<testing::Exact>> held;
  _QVS_COLOR_ADJUST_INFO adj{-1, 0, 0, 0, 0, 0, 0};
  const std::vector<uint32_t> noDuty = std::vector<uint32_t>(16, 1024);
  const LutTag gama = testkit::LutGammaTag("gama", {100});
  const LutTag cdbg = testkit::LutGammaTag("cdbg", {100, 100});
  const LutTag mdbg = testkit::LutGammaTag("mdbg", {100, 100});
};

// A grid that repeats a position is a grid whose repeated cell has no width:
// with equal values on both copies the LUT is the one of the grid without the
// repeat, before and after a colour adjustment.
TEST_F(Q8JobStartLut, RepeatedGridPositionIsACellOfNoWidth) {
  const std::vector<uint16_t> three = {0, 128, 255};
  const std::vector<uint16_t> four = {0, 128, 128, 255};
  std::vector<uint16_t> small(27 * 4);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint16_t>((i * 53 + 17) % 256);
  // Index 1 and 2 of each axis of the four-point grid are index 1 of the
  // three-point grid.
  auto from = [](uint32_t i) { return i < 2 ? i : i - 1; };
  std::vector<uint16_t> big(64 * 4);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t g = 0; g < 4; ++g)
      for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t k = 0; k < 4; ++k)
          big[((r * 4 + g) * 4 + b) * 4 + k] = small[((from(r) * 3 + from(g)) * 3 + from(b)) * 4 + k];
  for (const _QVS_COLOR_ADJUST_INFO a :
       {_QVS_COLOR_ADJUST_INFO{-1, 0, 0, 0, 0, 0, 0}, _QVS_COLOR_ADJUST_INFO{150, 10, -20, 30, 5, 0, -5}}) {
    SCOPED_TRACE(a.brightness);
    adj = a;
    const ColorCvtLutInfo* want = Build({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, three, small, 1), gama, cdbg}, 1);
    ASSERT_NE(want, nullptr) << DetailNow();
    const ColorCvtLutInfo* got = Build({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, four, big, 1), gama, cdbg}, 1);
    ASSERT_NE(got, nullptr) << DetailNow();
    EXPECT_EQ(Words(got), Words(want));
  }
}

// Clear flags 4 and 5 keep only the clear ink (colour code 10). A LUT without
// such an ink keeps every ink rather than losing them all.
TEST_F(Q8JobStartLut, ClearFlagsFourAndFiveNeedAClearInk) {
  std::vector<uint16_t> values(8 * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(40 + i);
  const LutTag four = testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255}, values, 1);
  const ColorCvtLutInfo* plain = Build({four, gama, cdbg}, 1, 0);
  ASSERT_NE(plain, nullptr) << DetailNow();
  for (int32_t flag : {4, 5}) {
    const ColorCvtLutInfo* cleared = Build({four, gama, cdbg}, 1, flag);
    ASSERT_NE(cleared, nullptr) << flag;
    EXPECT_EQ(Words(cleared), Words(plain)) << flag;
  }
  // With a clear ink only that ink stays.
  const LutTag seven =
      testkit::LutColorTag("clut", 3, {1, 8, 2, 9, 3, 0, 10}, {0, 255}, std::vector<uint16_t>(8 * 7, 200), 1);
  const ColorCvtLutInfo* only = Build({seven, gama, cdbg}, 7, 4);
  ASSERT_NE(only, nullptr) << DetailNow();
  static constexpr uint32_t kShift[4] = {0, 16, 8, 24};
  for (uint32_t k = 0; k < 7; ++k)
    EXPECT_EQ((only->lut[k / 4] >> kShift[k % 4]) & 0xFF, k == 6 ? 200u : 0u) << k;
}

TEST(Qvs8JobStart, GridPositionIndexSkipsCellsOfNoWidth) {
  uint32_t index[256];
  const uint32_t repeat[] = {0, 128, 128, 255};
  ASSERT_EQ(QVSGetSrcLutGridPosIndex(index, 4, repeat), 0u);
  EXPECT_EQ(index[0], 0u);
  EXPECT_EQ(index[64], 64u);
  EXPECT_EQ(index[127], 127u);
  EXPECT_EQ(index[128], 256u) << "past the cell of no width";
  EXPECT_EQ(index[254], 256u + (126 * 128 + 63) / 127);
  EXPECT_EQ(index[255], 384u);
  const uint32_t leading[] = {0, 0, 255};
  ASSERT_EQ(QVSGetSrcLutGridPosIndex(index, 3, leading), 0u);
  EXPECT_EQ(index[0], 128u);
  EXPECT_EQ(index[255], 256u);
  const uint32_t one[] = {0};
  ASSERT_EQ(QVSGetSrcLutGridPosIndex(index, 1, one), 0u);
  EXPECT_EQ(index[255], 0u);
  EXPECT_EQ(QVSGetSrcLutGridPosIndex(nullptr, 4, repeat), 1u);
}

// The LUT builder never restricts the adjustment of a monochrome LUT, and a
// monochrome job still needs the resource's colour LUT for its padded source.
TEST_F(Q8JobStartLut, MonochromeLut) {
  const LutTag mono = testkit::LutMonoTag("mlut", 1, {0, 128, 255}, {7, 99, 200}, 1);
  const LutTag clut = testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255}, std::vector<uint16_t>(8 * 4, 9), 1);
  struct Row {
    const char* what;
    _QVS_COLOR_ADJUST_INFO adj;
    bool withColour;
    uint32_t detail;
  };
  const Row rows[] = {
      {"plain", {-1, 0, 0, 0, 0, 0, 0}, true, 0},
      {"saturation", {-1, 0, 0, 20, 0, 0, 0}, true, 0},
      {"strengths", {-1, 0, 0, 0, 10, -10, 5}, true, 0},
      {"no colour LUT", {-1, 0, 0, 0, 0, 0, 0}, false, 6353},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    adj = r.adj;
    ClearDetail();
    std::vector<LutTag> tags = {mono, gama, mdbg};
    if (r.withColour) tags.push_back(clut);
    const ColorCvtLutInfo* info = Build(tags, 0);
    EXPECT_EQ(info != nullptr, r.detail == 0);
    EXPECT_EQ(DetailNow(), r.detail);
  }
}

}  // namespace
}  // namespace zr::hte::q8test
