// A monochrome-photo job through the flat interface: a print mode whose LUT
// resource holds the XMTP record, a job start, and RGB bands whose planes
// must equal a reference computed here from the same tables (luminance,
// the ink's LUT column read as a level, the SML rates blended at it, the
// dither thresholds), for 8-bit and 16-bit ink quantities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/ResReadCtrl.h"
#include "halftone/engine/RhData.h"
#include "halftone/engine/SmlData.h"
#include "halftone/engine/XmtpLut.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/engine/SlutWalker.h"
#include "tests/engine-xmtp/XmtpMode.h"

namespace zr::hte {
namespace {

using testkit::Bytes;
using namespace xmtpmode;

struct XmtpJob : testkit::CprModeKit {
  XmtpJob() {
    ErrorInfo<CprBuild>::Set(0);
    Install(XmtpMode());
    halftone.intent_type = kXmtpIntent;
  }
  ~XmtpJob() { ErrorInfo<CprBuild>::Set(0); }
};

// a + (b - a) * f / 256 rounded half away from zero.
int32_t Blend(int32_t a, int32_t b, uint32_t f) {
  const double q = (b - a) * static_cast<double>(f) / 256.0;
  return a + static_cast<int32_t>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}

// The merged rate of dot d for ink column k at 8-bit luminance level y.
int32_t Merged(uint32_t y, uint32_t k, uint32_t d) {
  const uint32_t e = LutValue(y, k), h = e >> 8;
  return h >= 255 ? Rate(255, d) : Blend(Rate(h, d), Rate(h + 1, d), e & 255);
}
// The same at a 16-bit luminance: the merged table widened to 65536 levels.
int32_t Merged16(uint32_t y, uint32_t k, uint32_t d) {
  if (y >= 65280) y = 65279;  // level 65280 repeats 65279
  return Blend(Merged(y >> 8, k, d), Merged((y >> 8) + 1, k, d), y & 255);
}

TEST(XmtpJobTest, RgbBandGivesTheReferencePlanes) {
  for (int32_t element : {1, 2}) {
    XmtpJob j;
    ASSERT_EQ(j.Create(1, 1), 0u) << ErrorInfo<CprBuild>::Get();
    j.job.InkElement = element;
    ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << "element " << element << " " << ErrorInfo<CprBuild>::Get();
    ASSERT_EQ(QVS_CPR_StartPage(j.handle), 0u);
    testkit::CprBand band;
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16, 0));
    unsigned char* out[8];
    for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
    const int hOffset = 5, hSize = 50, vPosition = 14;
    ASSERT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, band.input, nullptr, hSize, hOffset, 2, vPosition), 0u)
        << ErrorInfo<CprBuild>::Get();

    MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
    const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    ASSERT_EQ(Cgr_GetHalftoneColorNum(colours), 4u);
    for (uint32_t l = 0; l < 2; ++l) {
      for (uint32_t h = 0; h < 4; ++h) {
        const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
        const uint32_t k = Cgr_GetLutColorOrder(colours, code);
        ASSERT_LT(k, 4u);
        ASSERT_EQ(kLutCodes[k], code);
        std::vector<uint8_t> want(16, 0);
        for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
          const uint8_t* px = band.rgb.data() + l * 192 + 3 * x;
          const uint32_t m = element == 1 ? 1 : 256;
          const uint32_t y = (30 * px[0] * m + 59 * px[1] * m + 11 * px[2] * m) / 100;
          const auto t = static_cast<int32_t>(Threshold((vPosition + l) % 16, static_cast<uint32_t>(x) % 16));
          uint32_t c = 0;
          for (uint32_t d = 0; d < 3; ++d) c += (element == 1 ? Merged(y, k, d) : Merged16(y, k, d)) > t ? 1 : 0;
          want[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (x % 4)));
        }
        EXPECT_EQ(planes[l * 4 + h], want) << "element " << element << " line " << l << " colour " << code;
        EXPECT_GT(std::count_if(want.begin(), want.end(), [](uint8_t b) { return b != 0; }), 4) << "dots laid down";
      }
    }
    // Conversion alone hands out the luminance as the first ink of each line.
    std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(64 * 2 + 16, 0));
    unsigned char* inkOut[8];
    for (int i = 0; i < 8; ++i) inkOut[i] = inks[static_cast<size_t>(i)].data();
    int start = 0, size = 0;
    ASSERT_EQ(QVS_CPR_ConvertColor(j.handle, inkOut, &start, &size, band.input, nullptr, hSize, hOffset, 2, vPosition),
              0u);
    EXPECT_EQ(start, hOffset);
    EXPECT_EQ(size, hSize);
    for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
      const uint8_t* px = band.rgb.data() + 192 + 3 * x;
      uint32_t got = 0;
      std::memcpy(&got, inks[4].data() + x * element, static_cast<size_t>(element));
      ASSERT_EQ(got, (30u * px[0] + 59u * px[1] + 11u * px[2]) * (element == 1 ? 1 : 256) / 100) << x;
    }
    Mgr_DeleteMemMgr(mem);
  }
}

// A LUT record of fewer than 256 rows would be read past its end by the
// merge: the job does not start.
TEST(XmtpJobTest, ShortXmtpRecordRefusesTheJob) {
  XmtpJob j;
  j.Install({{10, XmtpLutRes(200)}});
  ASSERT_EQ(j.Create(1, 1), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 60005u);
  j.Install({{10, XmtpLutRes()}});
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
}

// The job-start steps of the interface, kept open so the RH data can be read.
struct RhXmtpJob : testkit::CprKeptStart {
  explicit RhXmtpJob(int32_t setting11, int32_t element = 2) : CprKeptStart(XmtpMode()) {
    kit.halftone.intent_type = kXmtpIntent;
    job.InkElement = element;
    job.Setting11 = setting11;
    if (Start(4, &kRhlHooks)) rh = Rhm_CreateRHData<CprBuild>(data, htc, &kit.halftone, &job, colours, mem);
  }
  RhData* rh = nullptr;
};

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }

// RH data of a monochrome-photo job: the level tables, and SML rates merged
// through the LUT (identity index) unless the printer takes the LUT apart.
TEST(XmtpJobTest, RhDataTablesAndRates) {
  for (int32_t extra : {0, 1}) {
    RhXmtpJob j(extra);
    ASSERT_NE(j.rh, nullptr) << "extra " << extra << " " << ErrorInfo<CprBuild>::Get();
    const RhLutData* lut = j.rh->lut;
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(j.rh->convertMode, 4u);
    EXPECT_EQ(lut->dimension, 1u);
    EXPECT_EQ(lut->sourceGrid, 256u);
    EXPECT_EQ(lut->precision, 2u);
    ASSERT_NE(lut->xmtpIdentity, nullptr);
    EXPECT_EQ(Le16(lut->xmtpIdentity + 2 * 200), 200u << 8);
    EXPECT_EQ(lut->xmtpExtra, static_cast<uint32_t>(extra));
    const uint32_t n = lut->outputCount;
    ASSERT_EQ(n, 4u);
    if (extra == 1) {
      ASSERT_NE(lut->xmtpLevels, nullptr);
      for (uint32_t g : {0u, 77u, 255u})
        for (uint32_t o = 0; o < n; ++o) {
          const uint32_t k = Cgr_GetLutColorOrder(j.colours, lut->codes[o]);
          EXPECT_EQ(Le16(lut->xmtpLevels + 2 * (g * n + o)), LutValue(g, k)) << g << " " << o;
        }
      ASSERT_NE(lut->xmtpIndex, nullptr);
      EXPECT_EQ(lut->xmtpIndex[4 * 2 + 2], 2u) << "index entry 2 is 2 x 65536";
    } else {
      EXPECT_EQ(lut->xmtpLevels, nullptr);
    }
    // Each record's rates: merged (extra 0) or as the SML resource gives them
    // (extra 1); in running sums of the three dots.
    const RhSmlData* sml = j.rh->sml;
    ASSERT_NE(sml, nullptr);
    for (uint32_t o = 0; o < n; ++o) {
      const uint32_t k = Cgr_GetLutColorOrder(j.colours, lut->codes[o]);
      const uint32_t h = Cgr_GetHalftoneColorOrder(j.colours, lut->codes[o]);
      ASSERT_LT(h, 4u);
      // Records are numbered in first-seen order over the halftone colours.
      const RhSmlRecord* rec = nullptr;
      for (uint32_t q = 0; q < sml->recordCount && rec == nullptr; ++q) {
        const RhSmlRecord& r = sml->records[q];
        bool same = true;
        for (uint32_t g = 0; g < 256 && same; ++g) {
          const int32_t r2 = extra == 1 ? Rate(g, 2) : Merged(g, k, 2);
          same = static_cast<int32_t>(Le16(r.rates + 2 * (r.layout == 1 ? 3 * g + 2 : 2 * r.levels + g))) == r2;
        }
        if (same) rec = &r;
      }
      EXPECT_NE(rec, nullptr) << "extra " << extra << " colour " << static_cast<int>(lut->codes[o]);
      if (extra == 0) {
        EXPECT_EQ(Le16(sml->index[0][0] + o * 512 + 2 * 100), ((100u << 8) + 8) >> 4) << "identity";
      }
    }
  }
}
// The level-3 block of a monochrome-photo job, read by the walker written
// apart: the XMTP LUT table (format 1, or format 2 with inks or identity
// bytes), the 256-level grid information, the CRC, and SML rates merged
// through the LUT where the printer reads the luminance straight.
TEST(XmtpJobTest, Rastel3BlockHoldsTheXmtpGroup) {
  struct Case {
    int32_t format, directCalib;
    uint32_t element;  // of the LUT table
    bool merged;
  };
  for (const Case& c : {Case{2, 1, 1, true}, Case{2, 0, 2, false}, Case{1, 1, 2, true}, Case{1, 0, 2, false}}) {
    XmtpJob j;
    ASSERT_EQ(j.Create(2, 1), 0u);
    j.job.SlutSetting3 = c.format;
    j.job.SmlDirectCalib = c.directCalib;
    ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << c.format << "/" << c.directCalib << " "
                                                       << ErrorInfo<CprBuild>::Get();
    unsigned char* block = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(QVS_CPR_GetSlut(j.handle, &block, &size), 0u);
    const testkit::SlutWalk w = testkit::WalkSlut(block, size);
    ASSERT_TRUE(w.ok);
    ASSERT_GE(w.sections.size(), 3u);
    const testkit::SlutSection& table = w.sections[0];
    ASSERT_EQ(table.id, 32u);
    EXPECT_EQ(w.sections[1].id, 0x20001u);
    const uint8_t* t = block + table.offset;
    EXPECT_EQ(testkit::SlutLe32(t), static_cast<uint32_t>(c.format));
    const uint8_t* levels = nullptr;
    uint32_t hashAt = 0;
    if (c.format == 2) {
      EXPECT_EQ(t[4], c.element == 1 ? 1u : 4u) << "inks per level";
      EXPECT_EQ(t[5], c.element);
      EXPECT_EQ(testkit::SlutLe16(t + 10), 256u);
      EXPECT_EQ(testkit::SlutLe32(t + 16), 1u) << "one area";
      levels = t + testkit::SlutLe32(t + 20) + 4;
      hashAt = table.offset + 12;
    } else {
      EXPECT_EQ(t[4], 4u);
      EXPECT_EQ(testkit::SlutLe16(t + 6), 256u);
      levels = t + 16;
      hashAt = table.offset + 8;
    }
    for (uint32_t g = 0; g < 256; ++g) {
      if (c.element == 1) {
        ASSERT_EQ(levels[g], g);
        continue;
      }
      for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(testkit::SlutLe16(levels + 2 * (g * 4 + k)), LutValue(g, k)) << g;
    }
    const uint8_t* grid = block + w.sections[1].offset;
    EXPECT_EQ(testkit::SlutLe32(grid), 2u);
    EXPECT_EQ(w.sections[1].size, 4u + 16u + 4u + 260u) << "one entry of the 256 levels";
    EXPECT_EQ(grid[28 + 200], 200u) << "after version, fields, count, one offset and the area word";
    // CRC-32 of the block with its hash field zeroed.
    std::vector<uint8_t> copy(block, block + size);
    const uint32_t stored = testkit::SlutLe32(copy.data() + hashAt);
    std::memset(copy.data() + hashAt, 0, 4);
    EXPECT_EQ(stored, static_cast<uint32_t>(crc32(0, copy.data(), size))) << "format " << c.format;
    // SML section of colour code 1 (LUT column 0).
    const testkit::SlutSection* sml = nullptr;
    for (const auto& sec : w.sections)
      if (sec.id == 0x10001) sml = &sec;
    ASSERT_NE(sml, nullptr);
    const uint8_t* b = block + sml->offset;
    const bool v3 = testkit::SlutLe32(b) == 3;
    const uint32_t dots = b[4], rateOff = testkit::SlutLe32(b + (v3 ? 28 : 12));
    const bool byLevel = !v3 || b[7] == 1;
    ASSERT_EQ(dots, 3u);
    for (uint32_t g = 0; g < 256; g += 17)
      for (uint32_t d = 0; d < 3; ++d) {
        const uint32_t at = byLevel ? g * 3 + d : d * 256 + g;
        EXPECT_EQ(static_cast<int32_t>(testkit::SlutLe16(b + rateOff + 2 * at)), c.merged ? Merged(g, 0, d) : Rate(g, d))
            << "format " << c.format << " calib " << c.directCalib << " level " << g << " dot " << d;
      }
    zr::hte::_QVS_CPR_SLUT_GENERALVALUE general{};
    ASSERT_EQ(QVS_CPR_GetSlutGeneralValue(j.handle, &general), 0u);
    EXPECT_EQ(general.LutKind, 2u);
    EXPECT_EQ(general.LutElementSize, c.element);
    EXPECT_EQ(general.GridInformationSize, 284u);
  }
}
// Direct XMTP input (six 16-bit ink planes, convert mode 6): no LUT and no
// merge, and the 16-bit ink values index the SML rates widened to 65536
// levels with rounding (level 65280 repeats 65279, levels above are 0).
TEST(XmtpJobTest, DirectSixteenBitInkPlanes) {
  XmtpJob j;
  j.Install(InkSetResources({1, 4, 2, 5, 3, 0}, {1, 2, 3, 0, 4, 5}, [](uint32_t r, uint32_t) { return r * 100; }));
  j.image = {106, 2, 1, 0, 64, 0};
  j.halftone.output_type = 3;
  j.job.InkElement = 2;
  ASSERT_EQ(j.Create(1, 1), 0u) << ErrorInfo<CprBuild>::Get();
  ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
  ASSERT_EQ(QVS_CPR_StartPage(j.handle), 0u);
  // Ink plane k (LUT order) of line l: values across the whole 16-bit range,
  // with 65280, 65281 and 65535 among them.
  std::vector<std::vector<uint16_t>> ink(12, std::vector<uint16_t>(64));
  const void* input[12];
  for (uint32_t i = 0; i < 12; ++i) {
    for (uint32_t x = 0; x < 64; ++x) ink[i][x] = static_cast<uint16_t>((x * 1031 + i * 4099) % 65536);
    ink[i][10] = 65280;
    ink[i][11] = 65281;
    ink[i][12] = 65535;
    input[i] = ink[i].data();
  }
  std::vector<std::vector<uint8_t>> planes(12, std::vector<uint8_t>(16, 0));
  unsigned char* out[12];
  for (int i = 0; i < 12; ++i) out[i] = planes[static_cast<size_t>(i)].data();
  const int hOffset = 3, hSize = 60, vPosition = 9;
  ASSERT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, input, nullptr, hSize, hOffset, 2, vPosition), 0u)
      << ErrorInfo<CprBuild>::Get();
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(3, 2, 0, mem);
  const uint32_t hc = Cgr_GetHalftoneColorNum(colours);
  ASSERT_EQ(hc, 6u);
  const auto wide = [](uint32_t v, uint32_t d) {
    if (v > 65280) return 0;
    if (v == 65280) v = 65279;
    return Blend(Rate(v >> 8, d), Rate((v >> 8) + 1, d), v & 255);
  };
  for (uint32_t l = 0; l < 2; ++l)
    for (uint32_t h = 0; h < hc; ++h) {
      const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
      const uint32_t k = Cgr_GetLutColorOrder(colours, code);
      std::vector<uint8_t> want(16, 0);
      for (int32_t x = hOffset; x < hOffset + hSize; ++x) {
        const uint32_t v = ink[l * 6 + k][static_cast<size_t>(x)];
        const auto t = static_cast<int32_t>(Threshold((vPosition + l) % 16, static_cast<uint32_t>(x) % 16));
        uint32_t c = 0;
        for (uint32_t d = 0; d < 3; ++d) c += wide(v, d) > t ? 1 : 0;
        want[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (x % 4)));
      }
      EXPECT_EQ(planes[l * hc + h], want) << "line " << l << " colour " << code;
    }
  Mgr_DeleteMemMgr(mem);
}

// Expanded one-line and two-line bands (N = 2 and 3): output column o of a
// line reads input pixel o / N, through the same tables.
TEST(XmtpJobTest, ExpandedBands) {
  for (int32_t n : {2, 3}) {
    for (int32_t lines : {1, 2}) {
      XmtpJob j;
      j.halftone.h_expansion = n;
      ASSERT_EQ(j.Create(1, 1), 0u);
      ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
      ASSERT_EQ(QVS_CPR_StartPage(j.handle), 0u);
      testkit::CprBand band;
      const size_t bytes = static_cast<size_t>(64 * n / 4);
      std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(bytes, 0));
      unsigned char* out[8];
      for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
      const int hOffset = 7, hSize = 40, vPosition = 3;
      ASSERT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, band.input, nullptr, hSize, hOffset, lines, vPosition), 0u)
          << "N " << n << " lines " << lines << " " << ErrorInfo<CprBuild>::Get();
      MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
      const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
      for (int32_t l = 0; l < lines; ++l)
        for (uint32_t h = 0; h < 4; ++h) {
          const uint32_t code = Cgr_GetHalftoneColorCode(colours, static_cast<int32_t>(h));
          const uint32_t k = Cgr_GetLutColorOrder(colours, code);
          std::vector<uint8_t> want(bytes, 0);
          for (int32_t o = hOffset * n; o < (hOffset + hSize) * n; ++o) {
            const uint8_t* px = band.rgb.data() + l * 192 + 3 * (o / n);
            const uint32_t y = (30u * px[0] + 59u * px[1] + 11u * px[2]) / 100;
            const auto t = static_cast<int32_t>(Threshold(static_cast<uint32_t>(vPosition + l) % 16,
                                                          static_cast<uint32_t>(o) % 16));
            uint32_t c = 0;
            for (uint32_t d = 0; d < 3; ++d) c += Merged(y, k, d) > t ? 1 : 0;
            want[static_cast<size_t>(o / 4)] |= static_cast<uint8_t>(c << (6 - 2 * (o % 4)));
          }
          EXPECT_EQ(planes[static_cast<size_t>(l) * 4 + h], want) << "N " << n << " lines " << lines << " line " << l
                                                                  << " colour " << code;
        }
      Mgr_DeleteMemMgr(mem);
    }
  }
}

// Output type 25 (outputs 1 2 3 0 4 5 17, LUT inks 1 2 3 0 17): colours 4 and
// 5 have no LUT column. An RH job starts; only the extra table of job word 10
// reads output colours from the LUT and refuses them (1220021).
TEST(XmtpJobTest, RhOutputColoursOutsideTheLut) {
  const std::map<int, Bytes> type25 = InkSetResources({1, 2, 3, 0, 17}, {1, 2, 3, 0, 4, 5, 17},
                                                      [](uint32_t r, uint32_t k) { return LutValue(r, k % 4); });
  for (const int32_t word10 : {0, 1}) {
    SCOPED_TRACE(word10);
    XmtpJob j;
    j.Install(type25);
    j.halftone.output_type = 25;
    j.job.InkElement = 2;
    j.job.Setting11 = word10;
    ASSERT_EQ(j.Create(4, 1), 0u) << ErrorInfo<CprBuild>::Get();
    ErrorInfo<CprBuild>::Set(0);
    const uint32_t rc = QVS_CPR_StartJob(j.handle, &j.job);
    if (word10 == 0) {
      EXPECT_EQ(rc, 0u) << ErrorInfo<CprBuild>::Get();
    } else {
      EXPECT_EQ(rc, 60008u);
      EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 1220021u);
    }
  }
}

// The double gammas an XMTP job reports for its SML: the pair of the SML data
// its LUT merges into (through the interface a job of direct XMTP ink planes,
// which converts without a LUT, so that the SML pair need not be the XMTP
// LUT's 100/100). The XMTP SML data is a copy of the SML data made before any
// linearisation, and an XMTP LUT resource is always a 16-bit one, so the two
// pairs only differ where a caller sets them apart: the query itself reads
// the XMTP copy.
TEST(XmtpJobTest, DoubleGammaOfTheXmtpSml) {
  XmtpJob j;
  j.Install(InkSetResources({1, 4, 2, 5, 3, 0}, {1, 2, 3, 0, 4, 5}, [](uint32_t r, uint32_t) { return r * 100; },
                            130, 90));
  // The index's colour pair agrees with the SML's, as the query requires.
  j.host.SetResourceText(0, Index("130", "90"));
  j.image = {106, 1, 1, 0, 64, 0};
  j.halftone.output_type = 3;
  j.job.InkElement = 1;
  ASSERT_EQ(j.Create(1, 1), 0u) << ErrorInfo<CprBuild>::Get();
  ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
  uint32_t lut0 = 0, lut255 = 0, read0[32] = {}, read255[32] = {}, dg0[32] = {}, dg255[32] = {};
  ASSERT_EQ(QVS_CPR_GetDoubleGamma(j.handle, 0, -1, &lut0, &lut255, read0, read255, dg0, dg255), 0u)
      << ErrorInfo<CprBuild>::Get();
  EXPECT_EQ(lut0, kAbsent) << "direct planes convert without a LUT";
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(read0[c], 130u) << c;
    EXPECT_EQ(read255[c], 90u) << c;
    EXPECT_EQ(dg0[c], 130u) << c;
    EXPECT_EQ(dg255[c], 90u) << c;
  }
  // The query of an area's entry answers from its XMTP SML data.
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  const CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(3, 2, 0, mem);
  SmlData plain{}, merged{};
  for (uint32_t c = 0; c < 6; ++c) {
    plain.color[c] = SmlColorData{256, 3, {}, nullptr, nullptr, 100, 100, 130, 90};
    merged.color[c] = SmlColorData{256, 3, {}, nullptr, nullptr, 120, 80, 125, 85};
  }
  DcsSmlEntry entry{&plain, nullptr, &merged};
  ASSERT_EQ(Dcs_GetSmlDoubleGamma(&entry, colours, 255, read0, read255, dg0, dg255), 6u);
  EXPECT_EQ(read0[5], 125u);
  EXPECT_EQ(read255[5], 85u);
  EXPECT_EQ(dg0[5], 120u);
  EXPECT_EQ(dg255[5], 80u);
  entry.xmtp = nullptr;
  ASSERT_EQ(Dcs_GetSmlDoubleGamma(&entry, colours, 4, read0, read255, dg0, dg255), 1u);
  EXPECT_EQ(read0[0], 130u);
  EXPECT_EQ(dg0[0], 100u);
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte
