/*
 * Covers the way from an SML resource to the tables a job prints with. A resource is parsed,
 * checked and turned into SML data. Correction data made from it holds several tables per colour,
 * and calibration, ink-weight rates, BRS and printer identifiers act on these. Separate tests
 * cover the choice of duty mode and the packing of a user LUT. Most checks start from the same
 * rising ramp and spoil one property, so that a detail code can be tied to one rule; the parser
 * accepts the spoiled resource, and the refusal comes from the step after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/SmlData.h"
#include "halftone/engine/qvs8/Qvs8Sml.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

// Output type 1 (codes 1 2 3 0), one dot kind per colour at 1 bit.
class Q8Sml : public ::testing::Test {
 protected:
  Q8Sml() { ClearDetail(); }
  // Parsers, colour manager and SML data come from mem, and the tests mostly leave their release
  // to this call. The resource bytes in held are destroyed after it.
  ~Q8Sml() override { Mgr_DeleteMemMgr(mem); }

  static testkit::SmlRes Res(uint16_t grads) {
    testkit::SmlRes s;
    s.gradations = grads;
    std::vector<uint16_t> ramp(grads);
    // With 256 gradations the step is exactly 16. With 512 the division truncates, and the last
    // two rates are 4072 and 4080.
    for (uint16_t g = 0; g < grads; ++g) ramp[g] = static_cast<uint16_t>(g * 4080 / (grads - 1));
    // Stored weights are tenths: 10 reads as weight 1.
    for (uint8_t code : {1, 2, 3, 0}) s.colors.push_back({code, 4080, {10}, 100, 100, ramp});
    return s;
  }
  const RscSmlParser* Parse(const testkit::SmlRes& s) {
    // The bytes are kept behind a pointer for the whole test, so they stay in place when held
    // grows and a parser made earlier can still refer to them.
    held.push_back(std::make_unique<testing::Exact>(testkit::WriteSmlRes(s)));
    return Rsc_CreateSmlResParser<Q8Build>(held.back()->data.get(), held.back()->size, nullptr, cb.Memcmp, mem);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
  std::vector<std::unique_ptr<testing::Exact>> held;
};

TEST_F(Q8Sml, Checks) {
  struct Case {
    const char* what;
    void (*change)(testkit::SmlRes&);
    uint32_t grads;
    uint32_t detail;
  };
  // A requested count of 0 accepts whatever the resource has, so 512 is the one request that can
  // disagree with its 256 gradations. The rate of 4081 is refused without a detail code, which is
  // why its row expects null together with 0.
  const Case cases[] = {
      {"requested count differs", [](testkit::SmlRes&) {}, 512, 6752},
      {"maximum 4095", [](testkit::SmlRes& s) { s.colors[2].maxValue = 4095; }, 0, 6753},
      {"two dot kinds on a one-kind colour",
       [](testkit::SmlRes& s) {
         s.colors[1].weights = {1, 2};
         // The rates grow along with the weights, so the resource stays well formed and it is the
         // number of dot kinds that gets refused.
         s.colors[1].rates.resize(2 * 256, 0);
       },
       0, 6754},
      {"double gamma of one colour", [](testkit::SmlRes& s) { s.colors[3].dblGamma255 = 99; }, 0, 6758},
      {"row above 4080", [](testkit::SmlRes& s) { s.colors[0].rates[7] = 4081; }, 0, 0},
  };
  for (const Case& k : cases) {
    // Starting again from a fresh resource keeps the change of one case out of the next.
    testkit::SmlRes s = Res(256);
    k.change(s);
    ClearDetail();
    const RscSmlParser* p = Parse(s);
    ASSERT_NE(p, nullptr) << k.what;
    EXPECT_EQ(QVSCreateRASTEL2SmlData(p, k.grads, colours, mem), nullptr) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
  const RscSmlParser* good = Parse(Res(256));
  QvsSmlData* d = QVSCreateRASTEL2SmlData(good, 0, colours, mem);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->color[3].grad_num, 256u);
  EXPECT_EQ(d->color[3].rate[255], 4080u);
  EXPECT_EQ(QVSCheckSameRASTEL2SmlDataEveryColor(d, 0, 3), 0u);
  EXPECT_EQ(QVSDeleteRASTEL2SmlData(d, mem), 0u);
  // Deleting null is reported as an error code, not passed over as success.
  EXPECT_EQ(QVSDeleteRASTEL2SmlData(nullptr, mem), 6701u);
}

TEST_F(Q8Sml, WeightRulesOnTwoKinds) {
  CgrClrMgr* two = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  ASSERT_NE(two, nullptr);
  // The number of dot kinds is asked of the colour manager, so the resource built below matches it
  // and the check on the number of kinds cannot interfere.
  const uint32_t kinds = Cgr_GetOutputDotNum(two, 0);
  ASSERT_GE(kinds, 2u);
  auto res = [kinds](std::vector<int16_t> weights, uint16_t zeroKindRate) {
    testkit::SmlRes s;
    s.gradations = 2;
    for (uint8_t code : {1, 2, 3, 0}) {
      testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
      for (uint32_t k = 0; k < kinds; ++k) {
        // Kinds without a listed weight get 5, which is above the weights given in the cases and
        // so keeps the sequence rising. The factor 10 turns weights into the stored tenths.
        c.weights.push_back(static_cast<int16_t>(10 * (k < weights.size() ? weights[k] : 5)));
        c.rates.push_back(0);
        // Gradation 0 is empty for all kinds. At gradation 1 the first kind takes the rate under
        // test and the others take 100.
        c.rates.push_back(k == 0 ? zeroKindRate : 100);
      }
      s.colors.push_back(c);
    }
    return s;
  };
  const struct {
    std::vector<int16_t> weights;
    uint16_t rate;
    uint32_t detail;
  } cases[] = {{{3, 1}, 100, 6755}, {{0, 1}, 100, 6756}, {{0, 1}, 0, 0}, {{1, 3}, 100, 0}};
  for (const auto& k : cases) {
    ClearDetail();
    const RscSmlParser* p = Parse(res(k.weights, k.rate));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QVSCreateRASTEL2SmlData(p, 0, two, mem) == nullptr, k.detail != 0) << k.detail;
    EXPECT_EQ(DetailNow(), k.detail);
  }
}

TEST_F(Q8Sml, CalibrationOf512Gradations) {
  for (uint16_t grads : {256, 512}) {
    const QvsSmlData* d = QVSCreateRASTEL2SmlData(Parse(Res(grads)), 0, colours, mem);
    ASSERT_NE(d, nullptr);
    // An identity curve for colour 2: point i at level i (in 1/16 steps).
    std::vector<int16_t> identity(256);
    // Level i is stored as 16 x i, so 255 becomes 4080, which still fits the signed 16-bit entry.
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<int16_t>(16 * i);
    // The curve is stored for colour code 2, which the output order 1 2 3 0 places at index 1.
    // That is why table[1] is read below.
    const Bytes calib = testkit::WriteCalibTable({{2, identity}});
    QvsSmlCorrect* c =
        QVSCreateRASTEL2SmlCorrectData(d, calib.data(), static_cast<uint32_t>(calib.size()), colours, mem);
    ASSERT_NE(c, nullptr) << grads << " " << DetailNow();
    const uint32_t* base = c->table[1][0];
    const uint32_t* corrected = c->table[1][1];
    // The last gradation is left out here because its result depends on the number of gradations,
    // as the two branches below show.
    for (uint32_t g = 0; g + 1 < grads; ++g) EXPECT_EQ(corrected[g], base[g]) << grads << " " << g;
    if (grads == 512) {
      // With 512 gradations the last corrected entry repeats the one before it, even under an
      // identity curve, although the base table still rises there.
      EXPECT_EQ(corrected[511], corrected[510]);
      EXPECT_NE(base[511], base[510]);
    } else {
      EXPECT_EQ(corrected[255], base[255]);
    }
    // Colour 0 has no curve in the calibration table, and its current value is 2 all the same.
    EXPECT_EQ(c->current[0], 2u);
    EXPECT_EQ(c->target[4], 0u) << "past the colour count";
  }
}

// A base ink-weight table that falls somewhere (or reaches 2^22) is
// recorded in the flags and the detail; the job still gets its tables.
TEST_F(Q8Sml, FallingBaseTableIsRecordedNotRefused) {
  struct Row {
    const char* what;
    uint16_t at, value;
    uint32_t flags, detail;
  };
  // Position 0 stands for an unchanged ramp. At gradation 100 the ramp has 1600, and putting 10
  // there drops below the 1584 of gradation 99, which sets flag 1 and code 6852.
  const Row rows[] = {{"rising ramp", 0, 0, 0, 0}, {"a dip at gradation 100", 100, 10, 1, 6852}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testkit::SmlRes res = Res(256);
    if (r.at != 0) res.colors[2].rates[r.at] = r.value;
    const QvsSmlData* d = QVSCreateRASTEL2SmlData(Parse(res), 0, colours, mem);
    ASSERT_NE(d, nullptr);
    // Cleared after the SML data is built, so the code read below can come only from the
    // correction step.
    ClearDetail();
    QvsSmlCorrect* c = QVSCreateRASTEL2SmlCorrectData(d, nullptr, 0, colours, mem);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, r.flags);
    EXPECT_EQ(DetailNow(), r.detail);
    EXPECT_EQ(c->current[2], 2u);
    // The dip is carried over as it is: without calibration the corrected table repeats the base
    // value and does not smooth it.
    EXPECT_EQ(c->table[2][1][r.at], c->table[2][0][r.at]);
  }
}

TEST_F(Q8Sml, MultiDutyRatesAndCorrectionValues) {
  const QvsSmlData* d = QVSCreateRASTEL2SmlData(Parse(Res(256)), 0, colours, mem);
  ASSERT_NE(d, nullptr);
  QvsSmlCorrect* c = QVSCreateRASTEL2SmlCorrectData(d, nullptr, 0, colours, mem);
  ASSERT_NE(c, nullptr);
  // A copy is needed because the rates are applied to the tables in place. It also serves as
  // reference for colours 1 and 2, since all four colours were built from the same ramp.
  const std::vector<uint32_t> before(c->table[0][1], c->table[0][1] + 256);
  // 1024 means unchanged, so these rates halve colour 0, keep colour 1 and double colour 2. At the
  // last gradation 4080 becomes 2040, 4080 and 8160.
  const uint32_t rates[16] = {512, 1024, 2048, 1024};
  ASSERT_EQ(QVSControlInkWeightRASTEL2SmlByRate(c, rates), 0u);
  for (uint32_t g = 0; g < 256; ++g) {
    EXPECT_EQ(c->table[0][1][g], (before[g] + 1) / 2) << g;
    EXPECT_EQ(c->table[1][1][g], before[g]) << g;
    EXPECT_EQ(c->table[2][1][g], 2 * before[g]) << g;
  }
  // Weights are held between 32768 and 98048, with 65536 standing for 1. The largest 32-bit value
  // is an exception and reads as 1, not as the upper limit.
  EXPECT_EQ(Dcs_CorrectWeight(20000), 32768u);
  EXPECT_EQ(Dcs_CorrectWeight(120000), 98048u);
  EXPECT_EQ(Dcs_CorrectWeight(0xFFFFFFFFu), 65536u);
  EXPECT_EQ(Dcs_CorrectWeight(98048), 98048u);
  // 4096 is the highest value allowed and 0 is allowed too. A null list passes as well, so a
  // caller without values needs no special case.
  const uint32_t mdf[16] = {4096, 0, 1, 4096};
  EXPECT_EQ(QVSCheckMDFParam(mdf, colours), 0u);
  const uint32_t over[16] = {4097};
  EXPECT_EQ(QVSCheckMDFParam(over, colours), 1u);
  EXPECT_EQ(QVSCheckMDFParam(nullptr, colours), 0u);
}

}  // namespace
}  // namespace zr::hte::q8test

namespace zr::hte::q8test {
namespace {

class Q8SmlMgr : public Q8Sml {
 protected:
  // Slot 0 gets a fresh resource whichever kind is asked for, which is how kind 1 comes to find
  // nothing. The address of intentInfo is valid for the length of the call alone.
  QvsSmlDataMgr* Mgr(int32_t kind, int32_t intentInfo, uint32_t useLut, uint32_t* status) {
    rc.mode_num = 1;
    rc.mode[0].sml[0] = const_cast<RscSmlParser*>(Parse(Res(256)));
    return QVSCreateRASTEL2SmlDataMgr(&rc, 0, kind, &intentInfo, 0, useLut, nullptr, 0, colours, mem, status);
  }
  QvsReadController rc{};
};

TEST_F(Q8SmlMgr, KindsAndXmtpData) {
  // Starts at 1 so that the test sees the call set it to 0. A null result therefore has to be read
  // together with status, since null alone does not mean failure.
  uint32_t status = 1;
  EXPECT_EQ(Mgr(1, 0, 0, &status), nullptr);
  EXPECT_EQ(status, 0u) << "no SML resource of kind 1 is no failure";
  QvsSmlDataMgr* plain = Mgr(0, 0, 0, &status);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->xmtp, nullptr);
  for (uint32_t lut : {0u, 1u}) {
    // An intent information of -1 brings in the additional xmtp record, which stays null for 0.
    // Its gradation count is 256 with the LUT in use and 65535 without it.
    QvsSmlDataMgr* x = Mgr(0, -1, lut, &status);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->xmtp, nullptr);
    EXPECT_EQ(x->xmtp->color[3].grad_num, lut != 0 ? 256u : 65535u);
    EXPECT_EQ(x->xmtp->color[3].weight[0], 1);
    EXPECT_EQ(QVSDeleteRASTEL2SmlDataMgr(x, mem), 0u);
  }
  EXPECT_EQ(QVSDeleteRASTEL2SmlDataMgr(nullptr, mem), 6611u);
}

TEST_F(Q8SmlMgr, BrsAfterPreparingTheSpareTables) {
  uint32_t status = 0;
  QvsSmlDataMgr* m = Mgr(0, 0, 0, &status);
  ASSERT_NE(m, nullptr);
  uint32_t identity[256];
  // Indices carry eight fraction bits, so i << 8 maps gradation i to itself.
  for (uint32_t i = 0; i < 256; ++i) identity[i] = i << 8;
  // QVSExecBrs needs the spare tables to be prepared first. Without QVSPrepareEveryLineCorrection
  // it returns 1.
  EXPECT_EQ(QVSExecBrs(m, identity, 2), 1u) << "nothing prepared";
  ASSERT_EQ(QVSPrepareEveryLineCorrection(m), 0u);
  ASSERT_EQ(QVSExecBrs(m, identity, 2), 0u);
  const QvsSmlCorrect* c = m->correct;
  // Code 2 is colour index 1. Its result goes to table[1][2] beside the corrected table[1][1], and
  // current moves from 2 to 3 for this colour alone.
  EXPECT_EQ(c->current[1], 3u);
  EXPECT_EQ(c->current[0], 2u) << "other colours untouched";
  // A tolerance of one unit leaves room for rounding in the interpolated result.
  for (uint32_t g = 0; g < 256; ++g) EXPECT_NEAR(c->table[1][2][g], c->table[1][1][g], 1.0) << g;
}

TEST_F(Q8SmlMgr, DutyMode) {
  const std::vector<uint32_t> plain(16, 1024), record = DutyRecord(2048), low = DutyRecord(100);
  const struct {
    const std::vector<uint32_t>* mdf0;
    const std::vector<uint32_t>* mdf1;
    const std::vector<uint32_t>* option;
    uint32_t mode, detail;
  } cases[] = {
      {&plain, &plain, &plain, kQvsDutyModeMdf, 0},
      {&record, &record, &record, kQvsDutyModeFactor, 0},
      // A duty-factor record in a calibration slot stands in for the option's.
      {&plain, &record, &plain, kQvsDutyModeFactor, 0},
      {&record, &plain, &plain, kQvsDutyModeFactor, 0},
      {&plain, &low, &plain, 0, 6152},
      {&plain, &plain, &record, kQvsDutyModeMdf, 0},
      {&low, &low, &low, 0, 6152},
  };
  for (const auto& k : cases) {
    ClearDetail();
    const uint32_t* mdf[2] = {k.mdf0->data(), k.mdf1->data()};
    EXPECT_EQ(QVSRastel2DutyMode(mdf, k.option->data(), colours), k.mode) << k.detail;
    EXPECT_EQ(DetailNow(), k.detail);
  }
}

}  // namespace
}  // namespace zr::hte::q8test

namespace zr::hte::q8test {
namespace {

// Output type 7: LUT colours 1 8 2 9 3 0 10, the clear ink (code 10) last.
TEST(Qvs8UserLutTest, PackingAndClearModes) {
  testkit::FakeEngineHost host;
  const _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(7, 1, 0, mem);
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(Cgr_GetLutColorOrder(colours, 10), 6u);
  // The table starts with the colour count 7 and the entry count 2, two bytes each, followed by
  // seven values per entry.
  const Bytes table = {7, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17};
  // An entry fills two words, with the second and third byte of a word exchanged: 1 2 3 4 becomes
  // 0x04020301. The clear ink is the seventh value and therefore lands in bits 8 to 15 of the
  // second word. Flag 2 empties that byte, and flag 4 keeps it and empties the rest.
  const struct {
    int32_t flag;
    uint32_t word0, word1;
  } cases[] = {
      {0, 0x04020301u, 0x00060705u},
      {2, 0x04020301u, 0x00060005u},
      {4, 0u, 0x00000700u},
  };
  for (const auto& k : cases) {
    const QvsUserLutData* u =
        QVSCreateRASTEL2LutUserData(table.data(), static_cast<uint32_t>(table.size()), k.flag, colours, mem);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->words, 2u);
    EXPECT_EQ(u->data[0], k.word0) << k.flag;
    EXPECT_EQ(u->data[1], k.word1) << k.flag;
    // Two entries of two words fill data[0] to data[3], so index 5 is past them.
    EXPECT_EQ(u->data[5], 0u) << "entries past the table are empty";
  }
  ClearDetail();
  // The table is complete in itself, 4 + 6 = 10 bytes, but has six colours where the output type
  // needs seven.
  const Bytes six = {6, 0, 1, 0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(QVSCreateRASTEL2LutUserData(six.data(), 10, 0, colours, mem), nullptr);
  EXPECT_EQ(DetailNow(), 6551u);
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte::q8test

namespace zr::hte::q8test {
namespace {

// The printer's correction identifiers 10, 20, 30, 40; the print mode's
// correction mode lists, per colour (one dot kind), the identifier at the
// colour's dither-offset position; the rate resource turns them into
// multipliers: 64 x 256 + 32768 = 49152 for code 1, the floor 32768 for code 2.
TEST_F(Q8Sml, PrinterCorrectionIdentifiers) {
  const QvsSmlData* d = QVSCreateRASTEL2SmlData(Parse(Res(256)), 0, colours, mem);
  ASSERT_NE(d, nullptr);
  const Bytes cfgBytes =
      testkit::WriteCfgRes(2, {{"M4", 1}}, {{"3_CMYK", 2}}, {{1, 1, 1, 2, 0}}, {{4, 1, {0, 1, 2, 3}}});
  const RscCfgParser* cfg =
      Rsc_CreateCfgResParser<Q8Build>(cfgBytes.data(), static_cast<uint32_t>(cfgBytes.size()), cb.Memcmp, mem);
  ASSERT_NE(cfg, nullptr);
  const uint8_t* block = Rsc_SearchCorrectMode(cfg, 1, 1, "M4", "3_CMYK", cb.Strncmp);
  ASSERT_NE(block, nullptr);
  testkit::RateRes rate;
  rate.columns = 1;
  for (int16_t code : {1, 2, 3, 0}) {
    // Code 2 would come to -64 x 256 + 32768 = 16384 and is raised to the floor. Codes 3 and 0
    // have a rate of 0 and land on 32768 without being raised.
    const int16_t y = code == 1 ? 64 : (code == 2 ? -64 : 0);
    rate.rows.push_back({code, {{0, y, 255, y}}});
  }
  const Bytes rateBytes = testkit::WriteRateRes(rate);
  const RscRateParser* rates =
      Rsc_CreateRateResParser<Q8Build>(rateBytes.data(), static_cast<uint32_t>(rateBytes.size()), cb.Memcmp, mem);
  ASSERT_NE(rates, nullptr);
  // Identifiers start at the fourth byte. The second byte is one more than their number: 5 for
  // four here, 3 for two further down.
  const uint8_t id[] = {0x20, 5, 0, 10, 20, 30, 40};
  const QvsSmlPrinterCorrection printer{id, block, Rsc_GetIdPosSize(cfg), rates};
  QvsSmlCorrect* c = QVSCreateRASTEL2SmlCorrectData(d, nullptr, 0, colours, mem, &printer);
  ASSERT_NE(c, nullptr) << DetailNow();
  EXPECT_EQ(c->table[0][0][255], 4080u);
  // 49152 is 192 x 256, so the full rate becomes (192 x 4080 + 128) >> 8 = 3060. The floor gives
  // 128 in place of 192 and thus 2040.
  EXPECT_EQ(c->table[0][1][255], (192u * 4080 + 128) >> 8);
  EXPECT_EQ(c->table[1][1][255], (128u * 4080 + 128) >> 8);
  EXPECT_EQ(c->table[2][1][255], (128u * 4080 + 128) >> 8) << "a rate of 0 reads 32768";

  const uint8_t zeros[] = {0x20, 5, 0, 0, 0, 0, 0};
  const QvsSmlPrinterCorrection none{zeros, block, Rsc_GetIdPosSize(cfg), rates};
  QvsSmlCorrect* same = QVSCreateRASTEL2SmlCorrectData(d, nullptr, 0, colours, mem, &none);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->table[0][1][255], 4080u) << "all identifiers zero: no correction";

  // Two identifiers cannot serve the four offset positions 0 to 3 of the correction mode. The
  // missing ones make the whole call fail, unlike identifiers that are present but zero.
  const uint8_t short_[] = {0x20, 3, 0, 10, 20};
  const QvsSmlPrinterCorrection missing{short_, block, Rsc_GetIdPosSize(cfg), rates};
  ClearDetail();
  EXPECT_EQ(QVSCreateRASTEL2SmlCorrectData(d, nullptr, 0, colours, mem, &missing), nullptr);
  EXPECT_EQ(DetailNow(), 6851u);
}

}  // namespace
}  // namespace zr::hte::q8test
