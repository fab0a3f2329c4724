// The correction steps of the SML data: calibration, printer correction
// identifiers, multi-duty factors and the run-time BRS curve, each against a
// model written here from the rules (level tables searched in fixed point,
// ink weight tables), sharing none of the engine's lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/LutDataMgr.h"
#include "halftone/engine/RateRes.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/SmlData.h"
#include "halftone/engine/qvs8/Qvs8Sml.h"
#include "testkit/engine/EngineResWriter.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "tests/engine/SmlModel.h"

namespace zr::hte {
namespace {

using U32s = std::vector<uint32_t>;
using I64s = smlmodel::I64s;

// ---- model -----------------------------------------------------------------

using smlmodel::Forward;
using smlmodel::Inverse;

// Ink weight of every level: sum over the dots of (weight >> 8) x dot weight
// x rate, rounded off by 8 bits.
I64s InkWeights(const SmlColorData& c, const uint32_t weight[6]) {
  I64s w(c.gradNum);
  for (uint32_t i = 0; i < c.gradNum; ++i) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < c.dotNum; ++k)
      sum += int64_t{weight[k] >> 8} * c.dotWeight[k] * c.rate[uint64_t{i} * c.dotNum + k];
    w[i] = (sum + 128) >> 8;
  }
  return w;
}
constexpr uint32_t kUnit[6] = {65536, 65536, 65536, 65536, 65536, 65536};

U32s Table(const uint32_t* t, uint32_t m) { return U32s(t, t + m); }
U32s Table(const I64s& t) { return U32s(t.begin(), t.end()); }

// ---- fixture ---------------------------------------------------------------

// Output type 1 (codes 1 2 3 0, three dots each) with hand-made SML data of m
// levels: rising rates, the large dot's curved, so that ink weights bend.
class SmlCorrection : public ::testing::Test {
 protected:
  SmlCorrection() {
    colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    q8colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  }
  ~SmlCorrection() override { Mgr_DeleteMemMgr(mem); }

  SmlData* Data(uint32_t m) {
    auto* d = static_cast<SmlData*>(Mgr_AllocMem(mem, sizeof(SmlData)));
    for (uint32_t c = 0; c < 4; ++c) {
      SmlColorData& s = d->color[c];
      s.gradNum = m;
      s.dotNum = 3;
      s.dotWeight[0] = 10;
      s.dotWeight[1] = 20;
      s.dotWeight[2] = 40;
      s.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, m * 3 * 4));
      s.doubleGamma0 = s.doubleGamma255 = s.readDoubleGamma0 = s.readDoubleGamma255 = 100;
      const uint64_t top = m - 1;
      for (uint64_t i = 0; i < m; ++i) {
        s.rate[i * 3 + 0] = static_cast<uint32_t>((900 + 50 * c) * i / top);
        s.rate[i * 3 + 1] = static_cast<uint32_t>(1200 * i / top);
        s.rate[i * 3 + 2] = static_cast<uint32_t>(1500 * i * i / (top * top));
      }
    }
    return d;
  }
  uint32_t Index(uint32_t code) const { return Cgr_GetOutputColorOrder(colours, code); }
  // The correction record of `data` after the weight-table steps of `job`,
  // which must answer `want`.
  DcsCrctSml* Corrected(SmlData* data, const DcsCrctJob& job, uint32_t want = 0) {
    DcsCrctSml* crct = Dcs_CreateCrctSmlData(data, colours, mem);
    EXPECT_NE(crct, nullptr);
    if (crct != nullptr) {
      EXPECT_EQ(Dcs_MakeCrctWeightTable<CprBuild>(crct, data, &job), want);
    }
    return crct;
  }

  DcsCrctJob Job(const _QVS_CPR_OPTION_INFO* option, const RscReadController* rc = nullptr) {
    return DcsCrctJob{rc, 0, 0, &halftone, option, nullptr, &Strncmp, colours};
  }
  static int Strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }

  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  CgrClrMgr* colours = nullptr;
  CgrClrMgr* q8colours = nullptr;
  _QVS_CPR_HALFTONE_INFO halftone{1, 100, 1, 0, 3, 600, 600, 2, 0, 1, 1};
};

// Calibration curves in sixteenths of a level: code 2 a bow, code 0 a line
// that stops short of full; codes 1 and 3 have none.
std::vector<int16_t> Bow() {
  std::vector<int16_t> v(256);
  for (int p = 0; p < 256; ++p) v[static_cast<size_t>(p)] = static_cast<int16_t>(p * p * 16 / 255);
  return v;
}
std::vector<int16_t> Short() {
  std::vector<int16_t> v(256);
  for (int p = 0; p < 256; ++p) v[static_cast<size_t>(p)] = static_cast<int16_t>(p * 12 + 7);
  return v;
}

// Target table 2 of a calibrated colour: the ink weight at the curve's
// point of the level (point x 16, a level position on the 65536 scale); the
// table of m levels reads point i x 256 / m.
TEST_F(SmlCorrection, CalibrationTargetsTheCurvesLevels) {
  testkit::Bytes calib = testkit::WriteCalibTable({{2, Bow()}, {0, Short()}});
  _QVS_CPR_OPTION_INFO option{};
  option.calib_table = calib.data();
  for (uint32_t m : {256u, 512u}) {
    SCOPED_TRACE(m);
    SmlData* data = Data(m);
    const DcsCrctJob job = Job(&option);
    DcsCrctSml* crct = Corrected(data, job);
    ASSERT_NE(crct, nullptr);
    for (uint32_t code : {1u, 2u, 3u, 0u}) {
      const uint32_t c = Index(code);
      const I64s w = InkWeights(data->color[c], kUnit);
      ASSERT_EQ(Table(crct->weight[c], m), Table(w)) << code;
      I64s want = w;  // no curve: the colour's own weights
      const std::vector<int16_t> curve = code == 2 ? Bow() : code == 0 ? Short() : std::vector<int16_t>();
      if (!curve.empty())
        for (uint32_t i = 0; i < m; ++i) want[i] = Forward(w, int64_t{curve[i * 256 / m]} * 16);
      EXPECT_EQ(Table(crct->target2[c], m), Table(want)) << "code " << code;
      EXPECT_EQ(crct->select1[c], 2u);
    }
    // Identity curve: every level's target is its own weight.
    std::vector<int16_t> identity(256);
    for (int p = 0; p < 256; ++p) identity[static_cast<size_t>(p)] = static_cast<int16_t>(16 * p);
    testkit::Bytes same = testkit::WriteCalibTable({{1, identity}});
    option.calib_table = same.data();
    const DcsCrctJob j2 = Job(&option);
    DcsCrctSml* plain = Corrected(data, j2);
    ASSERT_NE(plain, nullptr);
    const uint32_t c = Index(1);
    // (A 512-level table reads point i / 2: its even levels meet their own.)
    for (uint32_t i = 0; i < m; i += m / 256)
      EXPECT_EQ(plain->target2[c][i], plain->weight[c][i]) << "level " << i;
    option.calib_table = calib.data();
  }
}

// Both engine builds correct a 256-level job's tables through the same
// calibration table alike.
TEST_F(SmlCorrection, CalibrationAgreesWithTheSixteenColourBuild) {
  testkit::Bytes calib = testkit::WriteCalibTable({{2, Bow()}, {0, Short()}, {3, Bow()}});
  _QVS_CPR_OPTION_INFO option{};
  option.calib_table = calib.data();
  SmlData* data = Data(256);
  const DcsCrctJob job = Job(&option);
  DcsCrctSml* crct = Corrected(data, job);
  ASSERT_NE(crct, nullptr);
  QvsSmlData q8{};
  for (uint32_t c = 0; c < 4; ++c) {
    const SmlColorData& s = data->color[c];
    q8.color[c] = QvsSmlColor{256, 3, {10, 20, 40, 0, 0, 0}, s.rate};
  }
  const QvsSmlCorrect* q = QVSCreateRASTEL2SmlCorrectData(&q8, calib.data(), static_cast<uint32_t>(calib.size()),
                                                          q8colours, mem);
  ASSERT_NE(q, nullptr);
  for (uint32_t code : {1u, 2u, 3u, 0u}) {
    const uint32_t c = Index(code);
    ASSERT_EQ(Cgr_GetOutputColorOrder(q8colours, code), c);
    EXPECT_EQ(Table(crct->target2[c], 256), Table(q->table[c][1], 256)) << "code " << code;
  }
}

// Multi-duty factors scale the current target into the next one: (t x (f >>
// 8) + ((t x (f & 255)) >> 8) + 2) >> 2, after calibration when there is one.
TEST_F(SmlCorrection, MultiDutyScalesTheCurrentTarget) {
  testkit::Bytes calib = testkit::WriteCalibTable({{2, Bow()}});
  for (const bool calibrated : {false, true}) {
    SCOPED_TRACE(calibrated);
    _QVS_CPR_OPTION_INFO option{};
    if (calibrated) option.calib_table = calib.data();
    SmlData* data = Data(256);
    uint32_t blocks[kQvsDutyWords] = {};
    const uint32_t factors[4] = {1024, 1300, 700, 2047};  // by output index
    for (uint32_t c = 0; c < 4; ++c) blocks[c] = factors[c];
    DclDutyHolder holder{blocks, nullptr, nullptr};
    DcsCrctJob job = Job(&option);
    job.dutyMode = kDutyStatusMdf;
    job.dutyHolder = &holder;
    DcsCrctSml* crct = Corrected(data, job);
    ASSERT_NE(crct, nullptr);
    for (uint32_t code : {1u, 2u, 3u, 0u}) {
      const uint32_t c = Index(code);
      I64s t = InkWeights(data->color[c], kUnit);
      if (calibrated && code == 2)
        for (uint32_t i = 0; i < 256; ++i) t[i] = Forward(InkWeights(data->color[c], kUnit), int64_t{Bow()[i]} * 16);
      const int64_t f = factors[c];
      for (int64_t& v : t) v = (v * (f >> 8) + ((v * (f & 255)) >> 8) + 2) >> 2;
      EXPECT_EQ(Table(crct->target2[c], 256), Table(t)) << "code " << code;
      EXPECT_EQ(crct->scale[c], factors[c]);
      EXPECT_EQ(crct->select1[c], 2u);
    }
    // Without the MDF mode the factors are not read.
    DcsCrctJob plain = Job(&option);
    plain.dutyHolder = &holder;
    DcsCrctSml* off = Corrected(data, plain);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->scale[Index(3)], kDutyOne);
  }
}

// Printer correction identifiers: each dot size's identifier positions (two
// per slot, slots in dither-offset order) give the mean identifier, the
// rate resource's point pair turns it into a 16.16 weight (clamped to 0.5 ..
// 1.5, 1.0 when the resource has none), and target table 2 is the ink weight
// under those weights.
TEST_F(SmlCorrection, CorrectionIdentifiersWeighTheDots) {
  // Slot s holds positions s and s + 12; position p's identifier is 3 p + 1.
  std::vector<uint16_t> slotIds;
  for (uint16_t s = 0; s < 12; ++s) {
    slotIds.push_back(s);
    slotIds.push_back(s == 5 ? 0xFF : static_cast<uint16_t>(s + 12));
  }
  const testkit::Bytes cfgBytes =
      testkit::WriteCfgRes(2, {{"M4", 1}}, {{"0_CMYK", 2}}, {{1, 2, 1, 2, 0}}, {{12, 2, slotIds}});
  // Per code and dot: (x0, y0, x1, y1); y 128 weighs 1.0.
  struct Pairs {
    int16_t code;
    std::vector<testkit::RatePointPair> dots;
  };
  const std::vector<Pairs> pairs = {
      {1, {{0, 100, 255, 200}, {0, 128, 255, 128}, {10, 0, 200, 60}}},
      {2, {{0, 160, 255, 160}, {0, -90, 255, -90}, {0, 300, 255, 300}}},
      {3, {{0, 128, 255, 90}, {0, 64, 255, 64}, {0, 128, 255, 128}}},
  };  // code 0 has no row
  testkit::RateRes rate;
  rate.columns = 3;
  for (const Pairs& p : pairs) rate.rows.push_back({p.code, p.dots});
  const testkit::Bytes rateBytes = testkit::WriteRateRes(rate);
  const auto memcmpFn = +[](const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); };
  RscCfgParser* cfg = Rsc_CreateCfgResParser<CprBuild>(cfgBytes.data(), static_cast<uint32_t>(cfgBytes.size()),
                                                       memcmpFn, mem);
  RscRateParser* rateParser =
      Rsc_CreateRateResParser<CprBuild>(rateBytes.data(), static_cast<uint32_t>(rateBytes.size()), memcmpFn, mem);
  ASSERT_NE(cfg, nullptr);
  ASSERT_NE(rateParser, nullptr);
  RscIndexInfo info{};
  std::strcpy(info.micro, "M4");
  std::strcpy(info.ink_set, "0_CMYK");
  RscRateParser* rates[1] = {rateParser};
  RscReadController rc{};
  rc.info = &info;
  rc.cfg = cfg;
  rc.rate = rates;
  rc.rate_num = 1;
  // 24 identifiers, type '0' with a 16-bit length of count + 1.
  std::vector<uint8_t> column = {0x30, 25, 0, 0};
  for (uint32_t p = 0; p < 24; ++p) column.push_back(static_cast<uint8_t>(3 * p + 1));
  _QVS_CPR_OPTION_INFO option{};
  option.printer_id = column.data();
  SmlData* data = Data(256);
  const DcsCrctJob job = Job(&option, &rc);
  DcsCrctSml* crct = Corrected(data, job);
  ASSERT_NE(crct, nullptr);
  for (uint32_t code : {1u, 2u, 3u, 0u}) {
    const uint32_t c = Index(code);
    uint32_t slot = 0;
    for (uint32_t q = 0; q < Cgr_GetOutputDthOffOrder(colours, static_cast<int32_t>(c)); ++q) slot += 3;
    uint32_t weight[6] = {65536, 65536, 65536, 65536, 65536, 65536};
    const auto row = std::find_if(pairs.begin(), pairs.end(), [&](const Pairs& p) { return p.code == static_cast<int16_t>(code); });
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t s = slot + k;
      const int64_t mean = s == 5 ? 3 * s + 1 : ((3 * s + 1) + (3 * (s + 12) + 1)) / 2;
      if (row == pairs.end()) continue;
      const testkit::RatePointPair& pr = row->dots[k];
      const int64_t v = (int64_t{pr.y0} * (pr.x1 - mean) + int64_t{pr.y1} * (mean - pr.x0)) * 256 / (pr.x1 - pr.x0) + 32768;
      weight[k] = static_cast<uint32_t>(std::clamp<int64_t>(v, 32768, 98048));
    }
    EXPECT_EQ(Table(crct->target2[c], 256), Table(InkWeights(data->color[c], weight))) << "code " << code;
  }
  // Identifiers all zero leave the targets at the weights.
  std::vector<uint8_t> zeros = {0x30, 25, 0, 0};
  zeros.resize(4 + 24, 0);
  option.printer_id = zeros.data();
  DcsCrctSml* untouched = Corrected(data, job);
  ASSERT_NE(untouched, nullptr);
  EXPECT_EQ(Table(untouched->target2[Index(2)], 256), Table(untouched->weight[Index(2)], 256));
  // A column of no identifiers fails the step.
  uint8_t none[] = {0x20, 1, 0, 0};
  option.printer_id = none;
  DcsCrctSml* failing = Corrected(data, job, 1u);
  ASSERT_NE(failing, nullptr);
}

// The run-time BRS curve (host values already shifted up by 4): table 3 is
// the weight at the curve's answer for the level where table 2 lies in W.
TEST_F(SmlCorrection, BrsCurveMovesTheTargetThroughTheCurve) {
  testkit::Bytes calib = testkit::WriteCalibTable({{2, Bow()}});
  _QVS_CPR_OPTION_INFO option{};
  option.calib_table = calib.data();
  for (uint32_t m : {256u, 512u}) {
    SCOPED_TRACE(m);
    SmlData* data = Data(m);
    const DcsCrctJob job = Job(&option);
    DcsCrctSml* crct = Corrected(data, job);
    ASSERT_NE(crct, nullptr);
    uint32_t curve[256];
    for (uint32_t p = 0; p < 256; ++p) curve[p] = (std::min(255u, p * 9 / 8 + 3) * 16) << 4;
    EXPECT_EQ(Dcs_ExecBrs(crct, data, curve, 2, colours), 1u) << "selectors 2 and 2";
    ASSERT_EQ(Dcs_PrepareFinalWeightTable(crct, colours), 0u);
    const I64s c64(curve, curve + 256);
    for (uint32_t code : {2u, 3u}) {
      const uint32_t c = Index(code);
      const I64s w = InkWeights(data->color[c], kUnit);
      const U32s t2 = Table(crct->target2[c], m);
      ASSERT_EQ(Dcs_ExecBrs(crct, data, curve, code, colours), 0u);
      I64s want(m);
      for (uint32_t i = 0; i < m; ++i) want[i] = Forward(w, Forward(c64, Inverse(w, t2[i], i)));
      EXPECT_EQ(Table(crct->target3[c], m), Table(want)) << "code " << code;
      EXPECT_EQ(Table(crct->target2[c], m), t2) << "table 2 stays";
      EXPECT_EQ(crct->select1[c], 3u);
    }
    EXPECT_EQ(Dcs_ExecBrs(crct, data, curve, 9, colours), 1u) << "unknown colour";
    crct->errorFlag = 1;
    EXPECT_EQ(Dcs_ExecBrs(crct, data, curve, 1, colours), 1u) << "weights not monotonic";
  }
}

}  // namespace
}  // namespace zr::hte
