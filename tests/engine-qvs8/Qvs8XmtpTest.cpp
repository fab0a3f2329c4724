// Monochrome-photo (XMTP) LUT data of the 16-colour build: the selector of
// type 17 builds the engine core's XMTP LUT with the option's adjustment, and
// an XMTP job start reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "halftone/engine/qvs8/Qvs8RhData.h"
#include "halftone/engine/qvs8/Qvs8SmlMgr.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-qvs8/Q8XmtpSupport.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/SlutWalker.h"
#include "tests/engine-xmtp/XmtpMode.h"

namespace zr::hte::q8test {
namespace {

int Cmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
int Atoi(const char* s) { return std::atoi(s); }

struct Memory {
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  ~Memory() { Mgr_DeleteMemMgr(mem); }
};

TEST(Qvs8Xmtp, SelectorOfType17BuildsTheAdjustedLut) {
  const Memory m;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, m.mem);
  ASSERT_NE(colours, nullptr);
  const Bytes res = xmtpmode::XmtpLutRes();
  RscLutParser* p = Rsc_CreateLutResParser<Q8Build>(res.data(), static_cast<uint32_t>(res.size()), nullptr, &Cmp,
                                                    &Atoi, m.mem);
  ASSERT_NE(p, nullptr);
  _QVS_OPTION_INFO option{};
  ASSERT_EQ(QVS_GetDefaultValue(&option), 0u);
  _QVS_HALFTONE_INFO ht{1, 100, 7, 0, 3, 600, 600, 2, 0, 1, 1};
  const QvsLutSlc* slc = QVSCreateRASTEL2LutSlc(p, 17, 256, &ht, &option, 0, colours, m.mem);
  ASSERT_NE(slc, nullptr);
  ASSERT_NE(slc->xmtp, nullptr);
  EXPECT_EQ(slc->color, nullptr);
  EXPECT_EQ(slc->xmtp->gridNum, 256u);
  EXPECT_EQ(slc->xmtp->inkElement, 2u) << "this build's XMTP ink amounts are 16-bit";
  for (uint32_t g = 0; g < 256; g += 51)
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(slc->xmtp->lut[g * 4 + k], xmtpmode::LutValue(g, k)) << g << " " << k;
  EXPECT_EQ(QVSSetRASTEL2LUTSlcPatternDitherUpperValue(const_cast<QvsLutSlc*>(slc), 9, 0), 0u) << "no colour LUT";
  // The settings are applied: highlight point 1 reads every row lower down.
  option.xmtp_adj.highlight_point = 1;
  const QvsLutSlc* lowered = QVSCreateRASTEL2LutSlc(p, 17, 256, &ht, &option, 0, colours, m.mem);
  ASSERT_NE(lowered, nullptr);
  EXPECT_LT(lowered->xmtp->lut[255 * 4], slc->xmtp->lut[255 * 4]);
  option.xmtp_adj.max_od = 5;
  EXPECT_EQ(QVSCreateRASTEL2LutSlc(p, 17, 256, &ht, &option, 0, colours, m.mem), nullptr) << "setting out of range";
  option.xmtp_adj.max_od = 0;
  EXPECT_EQ(QVSCreateRASTEL2LutSlc(p, 17, 64, &ht, &option, 0, colours, m.mem), nullptr) << "grid other than 256";
  const Bytes shortRes = xmtpmode::XmtpLutRes(200);
  RscLutParser* shortP = Rsc_CreateLutResParser<Q8Build>(shortRes.data(), static_cast<uint32_t>(shortRes.size()),
                                                         nullptr, &Cmp, &Atoi, m.mem);
  ASSERT_NE(shortP, nullptr);
  EXPECT_EQ(QVSCreateRASTEL2LutSlc(shortP, 17, 256, &ht, &option, 0, colours, m.mem), nullptr) << "200 rows";
}

// The Rastel2 command data of an XMTP job: the XMTP LUT, the SML data with
// its XMTP copy, no pattern dither on an XMTP LUT.
TEST(Qvs8Xmtp, Rastel2CommandDataAndJobStart) {
  Q8Job j;
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  j.host.SetResourceText(0, IndexOf({mode}));
  j.host.SetResource(10, xmtpmode::XmtpLutRes());
  j.host.SetResource(30, testkit::CprModeResources()[30]);  // 256 levels, three dot sizes
  j.halftone.intent_type = 7;
  ASSERT_EQ(j.Create(0), 0u) << DetailNow();
  _QVS_INSTANCE* in = j.Inst();
  EXPECT_EQ(in->intent_info, -1);
  in->pd_upper[0][0] = 128;  // pattern dither asked for: an XMTP LUT has none
  MgrMemMgr* mem = in->mem_mgr;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  QvsReadController* rc = QVSCreateResReadController(&in->cb, mem);
  ASSERT_NE(rc, nullptr);
  ASSERT_EQ(QVSFindPrintMode(rc, &in->halftone, in->mdf_intent), 0u);
  ASSERT_EQ(QVSReadAllResource(rc, colours), 0u);
  const QvsRastel2Settings s{1, 17, 256, 256, 1, {1, 0, 2, 4, 1, kQvsDthNormal}, 0, 0, 4};
  const QvsRastel2Data* r2 = QVSBuildRASTEL2Data(in, rc, s, colours, mem);
  ASSERT_NE(r2, nullptr) << DetailNow();
  ASSERT_NE(r2->lut[0], nullptr);
  EXPECT_EQ(r2->lut[0]->type, 17u);
  ASSERT_NE(r2->lut[0]->xmtp, nullptr);
  EXPECT_EQ(r2->lut[0]->xmtp->lut[100 * 4 + 2], xmtpmode::LutValue(100, 2));
  ASSERT_NE(r2->sml[0][0], nullptr);
  EXPECT_NE(r2->sml[0][0]->xmtp, nullptr) << "XMTP intents build the XMTP SML data";
  EXPECT_EQ(QVSDeleteResReadController(rc), 0u);

}

// a + (b - a) * f / 256 rounded half away from zero.
int32_t Blend(int32_t a, int32_t b, uint32_t f) {
  const double q = (b - a) * static_cast<double>(f) / 256.0;
  return a + static_cast<int32_t>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}
// Rate of dot d for ink column k at grey level y, through the XMTP LUT.
int32_t Merged(uint32_t y, uint32_t k, uint32_t d) {
  const uint32_t e = xmtpmode::LutValue(y, k), h = e >> 8;
  return h >= 255 ? xmtpmode::Rate(255, d) : Blend(xmtpmode::Rate(h, d), xmtpmode::Rate(h + 1, d), e & 255);
}

// An XMTP job of this build through its interface: the band's planes equal a
// reference from the same tables (grey, the LUT column read as a level, the
// SML rates blended there, the thresholds), and conversion alone hands out
// every ink's 16-bit amount of the grey through the LUT.
TEST(Qvs8Xmtp, BandThroughTheInterface) {
  Q8Job j;
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  j.host.SetResourceText(0, IndexOf({mode}));
  std::map<int, Bytes> res = xmtpmode::XmtpMode();
  for (int id : {10, 20, 30, 40, 41}) j.host.SetResource(id, res[id]);
  j.halftone.intent_type = 7;
  ASSERT_EQ(j.Create(1), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartPage(j.handle, nullptr), 0u);
  testkit::CprBand band;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(32, 0));
  std::vector<unsigned char*> out;
  for (auto& p : planes) out.push_back(p.data());
  const int32_t hOffset = 5, hSize = 50, vPosition = 14;
  ASSERT_EQ(QVS_Halftone(j.handle, out.data(), nullptr, band.input, nullptr, hSize, hOffset, 2, vPosition), 0u)
      << DetailNow();
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  for (uint32_t l = 0; l < 2; ++l) {
    for (uint32_t h = 0; h < 4; ++h) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
      const uint32_t k = Cgr_GetLutColorOrder(colours, code);
      std::vector<uint8_t> want(32, 0);
      for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
        const uint8_t* px = band.rgb.data() + l * 192 + 3 * x;
        const uint32_t y = (30u * px[0] + 59u * px[1] + 11u * px[2]) / 100;
        const auto t = static_cast<int32_t>(xmtpmode::Threshold((vPosition + l) % 16, static_cast<uint32_t>(x) % 16));
        // This build's kernels: a pixel takes the largest kind whose rate,
        // summed with the rates of the smaller kinds after it, passes.
        uint32_t c = 0;
        for (uint32_t d = 0; d < 3; ++d) {
          int32_t sum = 0;
          for (uint32_t e = d; e < 3; ++e) sum += Merged(y, k, e);
          c += sum > t ? 1 : 0;
        }
        want[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (x % 4)));
      }
      EXPECT_EQ(planes[l * 4 + h], want) << "line " << l << " colour " << code;
    }
  }
  std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(256, 0));
  std::vector<unsigned char*> inkOut;
  for (auto& i : inks) inkOut.push_back(i.data());
  int32_t start = 0, size = 0;
  ASSERT_EQ(QVS_ConvertColor(j.handle, inkOut.data(), &start, &size, band.input, nullptr, hSize, hOffset, 2,
                             vPosition),
            0u);
  EXPECT_EQ(start, 2 * hOffset);
  EXPECT_EQ(size, 2 * hSize);
  for (uint32_t k = 0; k < 4; ++k)
    for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
      const uint8_t* px = band.rgb.data() + 192 + 3 * x;
      const uint32_t y = (30u * px[0] + 59u * px[1] + 11u * px[2]) / 100;
      const uint8_t* v = inks[4 + k].data() + 2 * x;
      ASSERT_EQ(v[0] | (uint32_t{v[1]} << 8), xmtpmode::LutValue(y, k) & 0xFFFF) << k << " " << x;
    }
  Mgr_DeleteMemMgr(mem);
}

// Six colours (output type 3: LUT order 1 4 2 5 3 0) for the RH data, whose
// XMTP path takes six or eight colours.
constexpr uint8_t kSixLut[6] = {1, 4, 2, 5, 3, 0};
uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }

// The information record of an XMTP job carries its LUT resource's double
// gammas.
TEST(Qvs8Xmtp, RhInformationRecordTakesTheLutsDoubleGammas) {
  Q8Job j;
  UseSixColourXmtpMode(j.host, j.halftone);
  j.host.SetResource(10, SixColourXmtpLut(SixValue, {90, 110}));
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  const QvsRhInfo& info = *j.Inst()->rh_data->info;
  EXPECT_EQ(info.grid, 64u);
  EXPECT_EQ(info.dbl_gamma0, 90);
  EXPECT_EQ(info.dbl_gamma255, 110);
}

// RH data of an XMTP job: 256 levels, the level bytes as each intent's LUT,
// identity calibration tables, and dot-rate blocks merged through the LUT.
TEST(Qvs8Xmtp, RhData) {
  Q8Job j;
  UseSixColourXmtpMode(j.host, j.halftone);
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  const QvsRh* rh = j.Inst()->rh_data;
  ASSERT_NE(rh, nullptr);
  const QvsRhData& r = *rh->data;
  EXPECT_EQ(r.grid_num, 256u);
  EXPECT_EQ(rh->info->dimension, 1u);
  EXPECT_EQ(rh->info->grid, 64u) << "the colour LUTs' grid, beside the 256 levels";
  EXPECT_EQ(rh->info->dbl_gamma0, 100) << "no double-gamma tag: linear";
  ASSERT_EQ(r.intent[0].lut.size, 256u);
  EXPECT_EQ(r.intent[0].lut.data[77], 77u);
  EXPECT_EQ(r.pre_pos.data, nullptr) << "no pre positions";
  ASSERT_EQ(r.calib[2].size, 512u);
  EXPECT_EQ(Le16(r.calib[2].data + 2 * 10), 160u);
  // The slot of each colour holds, per level, the cumulative merged rates.
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(3, 2, 0, mem);
  const uint32_t h = Cgr_GetHalftoneColorNum(colours);
  ASSERT_EQ(h, 6u);
  for (uint32_t i = 0; i < h; ++i) {
    const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(i));
    uint32_t k = 0;
    while (k < 6 && kSixLut[k] != code) ++k;
    ASSERT_LT(k, 6u);
    const QvsRhTable& block = r.sml_rate[r.sml_slot[i]];
    ASSERT_EQ(block.size, 6u * 256);
    for (uint32_t g = 0; g < 256; g += 15) {
      const uint32_t e = SixValue(g, k), at = e >> 8;
      int32_t merged[3];
      for (uint32_t d = 0; d < 3; ++d)
        merged[d] = at >= 255 ? xmtpmode::Rate(255, d)
                              : Blend(xmtpmode::Rate(at, d), xmtpmode::Rate(at + 1, d), e & 255);
      const int32_t want[3] = {merged[0] + merged[1] + merged[2], merged[1] + merged[2], merged[2]};
      for (uint32_t d = 0; d < 3; ++d)
        EXPECT_EQ(static_cast<int32_t>(Le16(block.data + 2 * (3 * g + d))), want[d])
            << "colour " << code << " level " << g << " dot " << d;
    }
  }
  Mgr_DeleteMemMgr(mem);
  // Four colours are not an XMTP RH set.
  Q8Job four;
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  four.host.SetResourceText(0, IndexOf({mode}));
  std::map<int, Bytes> res = xmtpmode::XmtpMode();
  for (int id : {10, 20, 30, 40, 41}) four.host.SetResource(id, res[id]);
  four.halftone.intent_type = 7;
  ASSERT_EQ(four.Create(4), 0u);
  EXPECT_NE(QVS_StartJob(four.handle), 0u);
  EXPECT_EQ(DetailNow(), 7213u);
}

// The level-3 block of an XMTP job: the XMTP LUT section (0x20) with the
// 16-bit amounts of every level, the 256-level grid, and SML sections of 512
// levels (each SML level, then the mean with the next), read by the walker
// written apart from the writer.
TEST(Qvs8Xmtp, Rastel3Block) {
  Q8Job j;
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  j.host.SetResourceText(0, IndexOf({mode}));
  std::map<int, Bytes> res = xmtpmode::XmtpMode();
  for (int id : {10, 20, 30, 40, 41}) j.host.SetResource(id, res[id]);
  j.halftone.intent_type = 7;
  ASSERT_EQ(j.Create(2), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  unsigned char* block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(QVS_GetSlut(j.handle, &block, &size), 0u);
  const testkit::SlutWalk w = testkit::WalkSlut(block, static_cast<uint32_t>(size));
  ASSERT_TRUE(w.ok);
  ASSERT_GE(w.sections.size(), 3u);
  ASSERT_EQ(w.sections[0].id, 0x20u);
  const uint8_t* lut = block + w.sections[0].offset;
  EXPECT_EQ(lut[4], 4u);
  EXPECT_EQ(Le16(lut + 6), 256u);
  for (uint32_t g = 0; g < 256; g += 5)
    for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(Le16(lut + 16 + 2 * (g * 4 + k)), xmtpmode::LutValue(g, k)) << g << " " << k;
  const uint8_t* grid = block + w.sections[1].offset;
  EXPECT_EQ(Le16(grid + 4), 256u);
  EXPECT_EQ(grid[6 + 200], 200u);
  uint32_t smls = 0;
  for (const auto& sec : w.sections) {
    const uint8_t* b = block + sec.offset;
    if (sec.size < 28 || testkit::SlutLe32(b) != 2 || Le16(b + 8) != 4080) continue;
    ++smls;
    const uint32_t dots = b[4], rates = testkit::SlutLe32(b + 12);
    ASSERT_EQ(dots, 3u);
    ASSERT_EQ(Le16(b + 10), 512u) << "section " << sec.id;
    for (uint32_t j2 = 0; j2 < 255; j2 += 7) {
      uint32_t even[3], odd[3], se = 0, so = 0;
      for (uint32_t d = 0; d < 3; ++d) {
        even[d] = static_cast<uint32_t>(xmtpmode::Rate(j2, d));
        odd[d] = (even[d] + static_cast<uint32_t>(xmtpmode::Rate(j2 + 1, d))) >> 1;
        se += even[d];
        so += odd[d];
      }
      for (uint32_t d = 0; d < 3; ++d) {
        EXPECT_EQ(Le16(b + rates + 2 * (2 * j2 * 3 + d)), even[d]) << j2;
        EXPECT_EQ(Le16(b + rates + 2 * ((2 * j2 + 1) * 3 + d)), se == so + 1 ? even[d] : odd[d]) << j2;
      }
    }
    EXPECT_EQ(Le16(b + rates + 2 * (511 * 3 + 2)), static_cast<uint32_t>(xmtpmode::Rate(255, 2)));
  }
  EXPECT_EQ(smls, 4u);
}


// The expansion of a 256-level record over the 16-bit amounts: each step of
// 256 amounts blended between two levels, 65280 repeating 65279, the amounts
// above it (65535 among them) without dots; refused for a record made with a
// LUT (512 rows), another dot count or a colour past the table.
TEST(Qvs8Xmtp, DirectExpansionOverEveryAmount) {
  Memory m;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, m.mem);
  ASSERT_NE(colours, nullptr);
  QvsSmlData sml{};
  std::vector<uint32_t> rates(256 * 3);
  // A steep last step, so that 65279 lies visibly below the top level.
  for (uint32_t g = 0; g < 256; ++g)
    for (uint32_t d = 0; d < 3; ++d) rates[g * 3 + d] = static_cast<uint32_t>(xmtpmode::Rate(g, d) + (g * 13 + d) % 5 + (g == 255 ? 300 : 0));
  for (uint32_t i = 0; i < Cgr_GetOutputColorNum(colours); ++i) sml.color[i] = {256, 3, {10, 20, 40, 0, 0, 0}, rates.data()};
  QvsSmlData* x = QVSCreateRASTEL2SmlXMTPData(&sml, 0, colours, m.mem);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(QVSGetRASTEL2SmlXMTPExpand(&sml.color[0], 2, x), 0u);
  const QvsSmlColor& c = x->color[2];
  EXPECT_EQ(c.grad_num, 65535u);
  EXPECT_EQ(c.weight[2], 40);
  const auto at = [&](uint32_t v, uint32_t d) { return static_cast<int32_t>(c.rate[v * 3 + d]); };
  for (uint32_t v = 0; v < 65280; v += 97)
    for (uint32_t d = 0; d < 3; ++d)
      ASSERT_EQ(at(v, d), Blend(static_cast<int32_t>(rates[(v >> 8) * 3 + d]),
                                static_cast<int32_t>(rates[((v >> 8) + 1) * 3 + d]), v & 255))
          << v << " " << d;
  for (uint32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(at(65280, d), at(65279, d));
    EXPECT_NE(at(65280, d), static_cast<int32_t>(rates[255 * 3 + d])) << "not the top level itself";
    EXPECT_EQ(at(65281, d), 0);
    EXPECT_EQ(at(65535, d), 0) << "the row past the count is held and empty";
  }
  QvsSmlData* withLut = QVSCreateRASTEL2SmlXMTPData(&sml, 1, colours, m.mem);
  ASSERT_NE(withLut, nullptr);
  EXPECT_EQ(QVSGetRASTEL2SmlXMTPExpand(&sml.color[0], 0, withLut), 1u) << "512 rows only";
  QvsSmlColor two = sml.color[0];
  two.dot_num = 2;
  EXPECT_EQ(QVSGetRASTEL2SmlXMTPExpand(&two, 0, x), 1u) << "another dot count";
  EXPECT_EQ(QVSGetRASTEL2SmlXMTPExpand(&sml.color[0], 16, x), 1u);
  EXPECT_EQ(QVSExpandXMTPDrtSml(nullptr, &sml.color[0], 0), 1u);
}

// Rate of dot d at a 16-bit ink amount as direct XMTP input reads it: the
// resource levels blended across each step of 256 amounts; 65280 repeats
// the amount below it and the amounts above it have no dots.
int32_t DirectRate(uint32_t v, uint32_t d) {
  if (v > 65280) return 0;
  if (v == 65280) v = 65279;
  return Blend(xmtpmode::Rate(v >> 8, d), xmtpmode::Rate((v >> 8) + 1, d), v & 255);
}

// Six ink planes given directly to an XMTP job (input type 106): no LUT, each
// plane (LUT order) read in the rates of its amount, for 16-bit planes spread
// over 65536 amounts, for 8-bit ones the resource's 256 levels as plain ink
// input reads them. The band's planes equal that reference, for a band of two
// lines and one whose second line repeats the first.
TEST(Qvs8Xmtp, DirectInkPlanesThroughTheInterface) {
  for (const int32_t element : {2, 1}) {
    SCOPED_TRACE(element == 2 ? "16-bit planes" : "8-bit planes");
    Q8Job j;
    UseSixColourXmtpMode(j.host, j.halftone);
    constexpr int32_t kW = 64;
    j.image = {106, element, 1, 0, kW};
    ASSERT_EQ(j.Create(1), 0u) << DetailNow();
    ClearDetail();
    ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
    int32_t sizes[16] = {};
    ASSERT_EQ(QVS_GetOutputBufferSize(j.handle, sizes), 0u);
    const auto bytes = static_cast<size_t>(sizes[0]);
    ASSERT_EQ(QVS_StartPage(j.handle, nullptr), 0u);
    MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(3, 2, 0, mem);
    ASSERT_EQ(Cgr_GetHalftoneColorNum(colours), 6u);
    // Amounts over the whole range with the edges of the table among them.
    const uint16_t edges[] = {0, 1, 255, 256, 65279, 65280, 65281, 65535, 32768, 12345};
    const uint32_t top = element == 2 ? 65535 : 255;
    uint32_t seed = 7;
    for (const bool same : {false, true}) {
      std::vector<std::vector<uint16_t>> inks(12, std::vector<uint16_t>(kW));
      std::vector<std::vector<uint8_t>> narrow(12, std::vector<uint8_t>(kW));
      for (size_t i = 0; i < 12; ++i)
        for (int32_t x = 0; x < kW; ++x) {
          seed = seed * 1103515245u + 12345u;
          const uint32_t v = (x + i) % 7 == 0 ? std::min<uint32_t>(edges[(x + i) % 10], top) : (seed >> 16) & top;
          inks[i][static_cast<size_t>(x)] = static_cast<uint16_t>(v);
          narrow[i][static_cast<size_t>(x)] = static_cast<uint8_t>(v);
        }
      if (same)
        for (size_t i = 0; i < 6; ++i) inks[6 + i] = inks[i], narrow[6 + i] = narrow[i];
      const void* in[12];
      for (size_t i = 0; i < 12; ++i) {
        const size_t from = same && i >= 6 ? i - 6 : i;
        in[i] = element == 2 ? static_cast<const void*>(inks[from].data()) : narrow[from].data();
      }
      std::vector<std::vector<uint8_t>> planes(12, std::vector<uint8_t>(bytes, 0));
      std::vector<unsigned char*> out;
      for (auto& p : planes) out.push_back(p.data());
      const int32_t hOffset = 3, hSize = 57, vPosition = same ? 21 : 6;
      ASSERT_EQ(QVS_Halftone(j.handle, out.data(), nullptr, in, nullptr, hSize, hOffset, 2, vPosition), 0u)
          << DetailNow();
      for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t h = 0; h < 6; ++h) {
          const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
          const uint32_t k = Cgr_GetLutColorOrder(colours, code);
          ASSERT_LT(k, 6u);
          std::vector<uint8_t> want(bytes, 0);
          for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
            const uint32_t v = inks[l * 6 + k][static_cast<size_t>(x)];
            const auto t =
                static_cast<int32_t>(xmtpmode::Threshold((vPosition + l) % 16, static_cast<uint32_t>(x) % 16));
            uint32_t c = 0;
            for (uint32_t d = 0; d < 3; ++d) {
              int32_t sum = 0;
              for (uint32_t e = d; e < 3; ++e) sum += element == 2 ? DirectRate(v, e) : xmtpmode::Rate(v, e);
              c += sum > t ? 1 : 0;
            }
            want[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (x % 4)));
          }
          EXPECT_NE(want, std::vector<uint8_t>(bytes, 0));
          EXPECT_EQ(planes[l * 6 + h], want) << "same " << same << " line " << l << " colour " << code;
        }
    }
    Mgr_DeleteMemMgr(mem);
  }
}

}  // namespace
}  // namespace zr::hte::q8test
