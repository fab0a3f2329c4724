// The correction identifiers and coefficients of the level-3 SML sections:
// a job whose configuration names a correction mode, read back from the
// block by offsets alone and compared with what the configuration and rate
// resources written here say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/QvsCprApi.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/engine/SlutWalker.h"
#include "tests/engine/SmlModel.h"

namespace zr::hte {
namespace {

using testkit::SlutLe16;
using testkit::SlutLe32;

// Slot s of the configuration: identifier 10 + s, a second one except on
// every third slot, and with three per slot a third one on slot 4 only.
std::vector<uint16_t> SlotIds(uint32_t slots, uint32_t perSlot, uint16_t none) {
  std::vector<uint16_t> ids;
  for (uint32_t s = 0; s < slots; ++s) {
    ids.push_back(static_cast<uint16_t>(10 + s));
    ids.push_back(s % 3 == 0 ? none : static_cast<uint16_t>(100 + s));
    if (perSlot == 3) ids.push_back(s == 4 ? 7 : none);
  }
  return ids;
}

// A level-3 job of 8-bit ink quantities on the kit's print mode: its block,
// walked to the terminator.
bool StartAndWalk(testkit::CprModeKit& kit, const uint8_t** block, testkit::SlutWalk* walk) {
  kit.job.InkElement = 1;
  unsigned char* b = nullptr;
  unsigned int n = 0;
  if (kit.Create(2, 1) != 0 || QVS_CPR_StartJob(kit.handle, &kit.job) != 0 || QVS_CPR_GetSlut(kit.handle, &b, &n) != 0)
    return false;
  *block = b;
  *walk = testkit::WalkSlut(b, n);
  return walk->ok;
}

// The SML sections of a walked block (ids 0x1xxxx), in block order.
std::vector<testkit::SlutSection> SmlSections(const testkit::SlutWalk& walk) {
  std::vector<testkit::SlutSection> sml;
  for (const testkit::SlutSection& s : walk.sections)
    if ((s.id & 0xFFFF0000u) == 0x10000u) sml.push_back(s);
  return sml;
}

// The colour manager of the kit's print mode (output type 1, two bits), for
// the output colour order the SML sections follow; freed with the test even
// when an assertion ends it early.
struct KitColours {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
  ~KitColours() { Mgr_DeleteMemMgr(mem); }
};

TEST(SlutCorrection, SmlSectionsCarryTheConfigurationsIdentifiers) {
  struct Case {
    const char* name;
    int16_t cfgFormat;  // 2: 1-byte identifiers, 3: 2-byte
    uint32_t perSlot;
    int32_t sectionFormat;
    int32_t directCalib;  // 1: the engine corrects, the sections carry none
  };
  const Case cases[] = {
      {"1-byte identifiers, format 3", 2, 3, 3, 0},
      {"2-byte identifiers, format 2", 3, 2, 2, 0},
      {"the engine corrects", 2, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::CprModeKit kit;
    const uint16_t none = c.cfgFormat == 2 ? 0xFF : 0xFFFF;
    const uint32_t w = c.cfgFormat == 2 ? 1 : 2;
    // The print mode's micro and ink-set texts name the mode.
    kit.host.SetResource(991, testkit::WriteCfgRes(c.cfgFormat, {{"M4", 1}}, {{"0_CMYK", 2}}, {{1, 2, 1, 2, 0}},
                                                   {{12, static_cast<uint8_t>(c.perSlot), SlotIds(12, c.perSlot, none)}}));
    kit.job.SlutSetting4 = c.sectionFormat;
    kit.job.SmlDirectCalib = c.directCalib;
    const uint8_t* b = nullptr;
    testkit::SlutWalk walk;
    ASSERT_TRUE(StartAndWalk(kit, &b, &walk));
    // The colour manager of the job, for the dither-offset order of the slots.
    const KitColours kitColours;
    const CgrClrMgr* colours = kitColours.colours;
    uint32_t o = 0;
    for (const testkit::SlutSection& s : SmlSections(walk)) {
      SCOPED_TRACE(testing::Message() << "output colour " << o);
      const uint8_t* body = b + s.offset;
      const uint32_t dots = body[4];
      ASSERT_EQ(dots, 3u);
      const uint32_t at = c.sectionFormat == 3 ? 28 : 12;
      const uint32_t rateOff = SlutLe32(body + at), idOff = SlutLe32(body + at + 4), coefOff = SlutLe32(body + at + 8);
      const uint32_t transOff = SlutLe32(body + at + 12);
      const uint32_t m = SlutLe16(body + at - 2);
      if (c.directCalib == 1) {
        EXPECT_EQ(idOff, 0u);
        EXPECT_EQ(coefOff, 0u);
        ++o;
        continue;
      }
      ASSERT_EQ(idOff, rateOff + 2 * dots * m) << "identifiers follow the rates";
      ASSERT_LT(idOff, s.size);
      const uint32_t first = 3 * Cgr_GetOutputDthOffOrder(colours, static_cast<int32_t>(o));
      std::vector<std::vector<uint32_t>> want(dots);
      for (uint32_t q = 0; q < dots; ++q) {
        const std::vector<uint16_t> all = SlotIds(12, c.perSlot, none);
        for (uint32_t i = 0; i < c.perSlot; ++i) {
          const uint16_t v = all[(first + q) * c.perSlot + i];
          if (v != none) want[q].push_back(v);
        }
      }
      uint32_t k = 0;
      for (const auto& v : want) k = std::max<uint32_t>(k, static_cast<uint32_t>(v.size()));
      const uint8_t* ids = body + idOff;
      EXPECT_EQ(ids[0], k);
      EXPECT_EQ(ids[1], w);
      uint32_t p = 2;
      for (uint32_t q = 0; q < dots; ++q)
        for (uint32_t i = 0; i < k; ++i, p += w) {
          const uint32_t got = w == 1 ? ids[p] : SlutLe16(ids + p);
          EXPECT_EQ(got, i < want[q].size() ? want[q][i] : none) << "dot " << q << " entry " << i;
        }
      p += p & 1;
      ASSERT_EQ(coefOff, idOff + p) << "coefficients follow the padded identifiers";
      const uint8_t* coef = body + coefOff;
      EXPECT_EQ(coef[0], 1);
      EXPECT_EQ(coef[1], 0);
      // The rate resource lists one point pair (0,0)-(255,255) per colour;
      // the other dot sizes take the flat default.
      const uint32_t points[3][4] = {{0, 0, 255, 255}, {0, 128, 255, 128}, {0, 128, 255, 128}};
      for (uint32_t q = 0; q < dots; ++q)
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(SlutLe16(coef + 2 + 8 * q + 2 * i), points[q][i]) << q << "/" << i;
      // Nothing corrects the targets here: the index table is the identity
      // and no translation table follows (see the calibrated job below).
      const uint32_t end = coefOff + 2 + 8 * dots;
      EXPECT_EQ(transOff, 0u);
      EXPECT_EQ(s.size, (end + 3) & ~3u);
      ++o;
    }
    EXPECT_EQ(o, 4u);
  }
}

// Output type 11 in dot mode 34: a section carries three dot sizes of its
// halftone colour; a second plane (257, 258) those from the first, its ink
// (1, 2) those from the fourth, whose third size has no rate point and no
// slot of its own. Rate points and identifiers follow the same sizes.
TEST(SlutCorrection, SplitColoursTakeTheirOwnDotSizes) {
  testkit::CprModeSpec spec;
  spec.outBit = "34";
  for (uint8_t code : {1, 2, 3, 0}) {
    const int dots = code == 1 || code == 2 ? 5 : 3;
    testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
    for (int d = 0; d < dots; ++d) c.weights.push_back(static_cast<int16_t>(10 << d));
    for (int d = 0; d < dots; ++d)
      for (int g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (d + 1) / 4));
    spec.sml.push_back(c);
  }
  std::map<int, testkit::Bytes> res = testkit::CprModeResources(spec);
  // Five point pairs per colour: pair q of colour c is (q, 10 c + q, 200 + q, 100 + c).
  testkit::RateRes rate;
  rate.columns = 5;
  for (int16_t code : {1, 2, 3, 0}) {
    testkit::RateRow row{code, {}};
    for (int16_t q = 0; q < 5; ++q)
      row.columns.push_back({q, static_cast<int16_t>(10 * code + q), static_cast<int16_t>(200 + q),
                             static_cast<int16_t>(100 + code)});
    rate.rows.push_back(row);
  }
  res[20] = testkit::WriteRateRes(rate);
  testkit::CprModeKit kit(res);
  kit.halftone.output_type = 11;
  kit.halftone.bit_per_color = 34;
  kit.job.SmlDirectCalib = 0;
  // Sixteen slots, one identifier each: 50 + slot.
  std::vector<uint16_t> ids;
  for (uint16_t q = 0; q < 16; ++q) ids.push_back(static_cast<uint16_t>(50 + q));
  kit.host.SetResource(991, testkit::WriteCfgRes(2, {{"M4", 1}}, {{"0_CMYK", 2}}, {{11, 34, 1, 2, 0}}, {{16, 1, ids}}));
  const uint8_t* b = nullptr;
  testkit::SlutWalk walk;
  ASSERT_TRUE(StartAndWalk(kit, &b, &walk));
  // Slots by dither-offset position: black (3 sizes), cyan (5), magenta (5), yellow (3).
  const struct {
    uint32_t id;
    int16_t code;  // the ink whose sizes the section carries
    uint32_t firstSize, firstSlot;
  } sections[] = {{0x10001, 1, 3, 6}, {0x10005, 1, 0, 3},  {0x10002, 2, 3, 11}, {0x10006, 2, 0, 8},
                  {0x10003, 3, 0, 13}, {0x10004, 0, 0, 0}};
  for (const auto& sec : sections) {
    SCOPED_TRACE(testing::Message() << std::hex << sec.id);
    const testkit::SlutSection* s = nullptr;
    for (const auto& w : walk.sections)
      if (w.id == sec.id) s = &w;
    ASSERT_NE(s, nullptr);
    const uint8_t* body = b + s->offset;
    ASSERT_EQ(body[4], 3);
    const uint32_t idOff = SlutLe32(body + 32), coefOff = SlutLe32(body + 36);
    ASSERT_NE(idOff, 0u);
    const uint8_t* list = body + idOff;
    ASSERT_EQ(list[0], 1) << "one identifier per size";
    const int dots = sec.code == 1 || sec.code == 2 ? 5 : 3;
    for (uint32_t q = 0; q < 3; ++q) {
      const bool exists = static_cast<int>(sec.firstSize + q) < dots;
      EXPECT_EQ(list[2 + q], exists ? 50 + sec.firstSlot + q : 0xFF) << "size " << q;
      const uint8_t* p = body + coefOff + 2 + 8 * q;
      const int16_t x0 = static_cast<int16_t>(sec.firstSize + q);
      const uint32_t want[4] = {static_cast<uint32_t>(x0), static_cast<uint32_t>(10 * sec.code + x0),
                                static_cast<uint32_t>(200 + x0), static_cast<uint32_t>(100 + sec.code)};
      const uint32_t flat[4] = {0, 128, 255, 128};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(SlutLe16(p + 2 * i), exists ? want[i] : flat[i]) << q << "/" << i;
    }
  }
}

// Without a configuration the sections keep offsets 0.
TEST(SlutCorrection, NoConfigurationNoIdentifiers) {
  testkit::CprModeKit kit;
  kit.job.SmlDirectCalib = 0;
  const uint8_t* b = nullptr;
  testkit::SlutWalk walk;
  ASSERT_TRUE(StartAndWalk(kit, &b, &walk));
  int seen = 0;
  for (const testkit::SlutSection& s : SmlSections(walk)) {
    EXPECT_EQ(SlutLe32(b + s.offset + 32), 0u);
    EXPECT_EQ(SlutLe32(b + s.offset + 36), 0u);
    ++seen;
  }
  EXPECT_EQ(seen, 4);
}

// A calibrated job whose printer corrects (engine correction off): every SML
// section's index table differs from the identity, so each carries its
// translation table right after the rates: u16 256, u8 16, u8 0, then the 256
// levels at which the uncorrected ink weights reach the calibrated targets.
TEST(SlutCorrection, CalibratedSectionsCarryTheirTranslationTable) {
  // Calibration curves in sixteenths of a level, one per colour code.
  const auto curve = [](uint32_t code, uint32_t p) {
    return static_cast<int16_t>(std::min<uint32_t>(4080, (p * p * 16) / 255 + 40 * code + (p > 0 ? 8 : 0)));
  };
  std::vector<testkit::CalibCurve> curves;
  for (uint32_t code : {1u, 2u, 3u, 0u}) {
    std::vector<int16_t> v(256);
    for (uint32_t p = 0; p < 256; ++p) v[p] = curve(code, p);
    curves.push_back({code, v});
  }
  testkit::Bytes calib = testkit::WriteCalibTable(curves);
  testkit::CprModeKit kit;
  kit.option.calib_table = calib.data();
  kit.job.SmlDirectCalib = 0;
  kit.job.SlutSetting4 = 3;
  const uint8_t* b = nullptr;
  testkit::SlutWalk walk;
  ASSERT_TRUE(StartAndWalk(kit, &b, &walk));
  const KitColours kitColours;
  const CgrClrMgr* colours = kitColours.colours;
  uint32_t o = 0;
  for (const testkit::SlutSection& s : SmlSections(walk)) {
    SCOPED_TRACE(testing::Message() << "output colour " << o);
    const uint32_t code = Cgr_GetOutputColorCode(colours, static_cast<int32_t>(o++));
    const uint8_t* body = b + s.offset;
    const uint32_t dots = body[4], m = SlutLe16(body + 26);
    ASSERT_EQ(dots, 3u);
    ASSERT_EQ(m, 256u);
    const uint32_t rateOff = SlutLe32(body + 28), transOff = SlutLe32(body + 40);
    ASSERT_NE(transOff, 0u) << "a calibrated colour's index table is not the identity";
    EXPECT_EQ(SlutLe32(body + 32), 0u);
    EXPECT_EQ(SlutLe32(body + 36), 0u);
    EXPECT_EQ(transOff, rateOff + 2 * dots * m) << "right after the rates";
    EXPECT_EQ(s.size, (transOff + 516 + 3) & ~3u);
    const uint8_t* t = body + transOff;
    EXPECT_EQ(SlutLe16(t), 256u);
    EXPECT_EQ(t[2], 16);
    EXPECT_EQ(t[3], 0);
    // The ink weights of the job's rising SML colour (rates g (2 + dot)), by
    // the section's own dot weights.
    smlmodel::I64s w(256);
    for (int64_t g = 0; g < 256; ++g) {
      int64_t sum = 0;
      for (uint32_t d = 0; d < dots; ++d) sum += int64_t{SlutLe16(body + 44 + 2 * d) / 10} * g * (2 + d);
      w[static_cast<size_t>(g)] = sum;
    }
    int64_t prev = 0;
    for (uint32_t v = 0; v < 256; ++v) {
      const int64_t target = smlmodel::Forward(w, int64_t{curve(code, v)} * 16);
      const int64_t x = smlmodel::Inverse(w, target, prev);
      prev = x >> 8;
      const int64_t want = (x >> 8) < 255 ? x : 255 << 8;
      ASSERT_EQ(SlutLe16(t + 4 + 2 * v), want) << "level " << v;
    }
  }
  EXPECT_EQ(o, 4u);
}

}  // namespace
}  // namespace zr::hte
