// Monochrome-photo (XMTP) LUT data of the 16-colour build: the selector of
// type 17 builds the engine core's XMTP LUT with the option's adjustment, and
// an XMTP job start reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Api.h"
#include "halftone/engine/qvs8/Qvs8LutData.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "testkit/engine/CprModeKit.h"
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
  const QvsRastel2Settings s{1, 17, 256, 256, 1, {1, 0, 2, 4, 1, kQvsDthNormal}, 0, 0};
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

}  // namespace
}  // namespace zr::hte::q8test
