#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "cmm/match/Matching.h"
#include "cmm/match/MatrixMath.h"
#include "cmm/platform/CmPlatform.h"
#include "tests/cmm/StageBuild.h"

namespace {

struct Obj {
  CMObj* o = nullptr;
  int32_t code = 0;
  Obj(std::vector<PVK_CMPROFILE> chain, uint32_t mode, uint32_t flags, int32_t threshold = -1) {
    PVK_CMOPTION options{flags, {}, 0, threshold, 0};
    code = PVK_CMCreateCMObj(chain.data(), static_cast<int32_t>(chain.size()), mode, &options, &o);
  }
  ~Obj() {
    if (o != nullptr) PVK_CMFreeCMObj(o);
  }
};

// Converts `lines` lines of `width` pixels through the interface.
template <typename In, typename Out>
int32_t Convert(CMObj* o, PVK_CMBITMAP b, uint32_t mode, const std::vector<In>& src, std::vector<Out>* dst) {
  MatchingHandle* h = nullptr;
  int32_t rc = PVK_CMBeginMatchBitmap(o, &b, mode, &h);
  if (rc != CM_OK) return rc;
  rc = PVK_CMDoMatchBitmap(h, b.height, src.data(), dst->data());
  const int32_t end = PVK_CMEndMatchBitmap(h);
  return rc != CM_OK ? rc : end;
}

PVK_CMBITMAP Bitmap(int32_t width, int32_t height, int32_t inFormat, int32_t inCh, int32_t inBytes, int32_t outFormat,
                    int32_t outCh, int32_t outBytes) {
  return PVK_CMBITMAP{width, height, width * inCh * inBytes, width * outCh * outBytes, inFormat, inCh, outFormat, outCh};
}

double DeltaE(const cmsCIELab& a, const cmsCIELab& b) {
  return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// Our 16-bit Lab: a and b scaled by 256 below 32768 and 32767/127 above.
cmsCIELab OurLab16(const uint16_t* v) {
  const auto ab = [](uint16_t x) { return (x - 32768.0) * (x >= 32768 ? 127.0 / 32767.0 : 1.0 / 256.0); };
  return {v[0] * 100.0 / 65535.0, ab(v[1]), ab(v[2])};
}

cmsCIELab XyzToLab(double x, double y, double z) {
  const cmsCIEXYZ xyz{x, y, z};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  return lab;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace

TEST(CmMatching, FormatCodes) {
  struct Row {
    int32_t code;
    uint32_t bits, format, endian;
  } rows[] = {{0, 8, 0, 0},   {4, 16, 0, 2},  {7, 16, 2, 1},  {9, 8, 7, 0},   {14, 16, 6, 2}, {15, 8, 10, 0},
              {16, 8, 8, 0},  {19, 8, 5, 0},  {21, 16, 10, 2}, {26, 16, 5, 1}, {28, 8, 9, 0},  {31, 8, 11, 0},
              {35, 16, 12, 1}, {37, 8, 13, 0}, {69, 16, 23, 2}};
  for (const Row& r : rows) {
    uint32_t bits = 0, format = 0, endian = 0;
    ASSERT_TRUE(DecodeFormatCode(r.code, &bits, &format, &endian)) << r.code;
    EXPECT_EQ((std::vector<uint32_t>{bits, format, endian}), (std::vector<uint32_t>{r.bits, r.format, r.endian}))
        << r.code;
  }
  uint32_t a, b, c;
  EXPECT_FALSE(DecodeFormatCode(70, &a, &b, &c));
  EXPECT_FALSE(DecodeFormatCode(-1, &a, &b, &c));

  struct Accept {
    uint32_t colour;
    std::vector<int32_t> yes, no;
  } accepts[] = {
      {0, {15, 20, 21}, {0, 16, 22}},
      {1, {0, 8, 17, 19, 22, 27}, {9, 15, 16, 20, 28}},
      {7, {3, 24}, {12}},
      {2, {12, 14}, {11, 15}},
      {3, {28, 30}, {27, 31}},
      {4, {9, 11}, {12, 34}},
      {5, {}, {0, 9, 16}},
      {8, {10, 34, 36}, {31, 33, 37}},
      {9, {37, 39}, {36, 40}},
      {19, {67, 69}, {66}},
      {20, {}, {69, 70}},
  };
  for (const Accept& a : accepts) {
    for (int32_t code : a.yes) EXPECT_TRUE(check_color_format(code, a.colour)) << a.colour << " " << code;
    for (int32_t code : a.no) EXPECT_FALSE(check_color_format(code, a.colour)) << a.colour << " " << code;
  }
  EXPECT_EQ(convert_work_color_format(8), 12u);
  EXPECT_EQ(convert_work_color_format(19), 23u);
  EXPECT_EQ(convert_work_color_format(5), 11u);
  EXPECT_EQ(get_channelsNum(3), 4u);
  EXPECT_EQ(get_channelsNum(12), 0u);
}

TEST(CmMatching, BeginChecks) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes);
  Obj rgb2cmyk({{srgb.p, 0}, {cmyk.p, 0}}, 1, 0);
  Obj roundTrip({{cmyk.p, 1}}, 1, 0x100, 100);
  ASSERT_EQ(rgb2cmyk.code, CM_OK);
  ASSERT_EQ(roundTrip.code, CM_OK);
  const int64_t before = ecMem_LiveBlocks();
  struct Case {
    CMObj* o;
    PVK_CMBITMAP b;
    uint32_t mode;
    int32_t code;
  } cases[] = {
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 9, 4, 1), 0, CM_OK},
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 9, 4, 1), 0x4, CM_ERR_ARGUMENT},
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 9, 4, 1), 0x8, CM_ERR_ARGUMENT},
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 9, 4, 1), 0x1 | 0x2 | 0x200 | 0x400, CM_OK},
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 9, 4, 1), 0x1000, CM_ERR_FORMAT},  // proof mode, RGB input
      {rgb2cmyk.o, Bitmap(4, 2, 12, 3, 1, 9, 4, 1), 0, CM_ERR_FORMAT},      // Lab into an RGB object
      {rgb2cmyk.o, Bitmap(4, 2, 0, 3, 1, 0, 3, 1), 0, CM_ERR_FORMAT},       // RGB out of a CMYK object
      {rgb2cmyk.o, Bitmap(4, 2, 0, 2, 1, 9, 4, 1), 0, CM_ERR_GEOMETRY},     // two samples for RGB
      {rgb2cmyk.o, Bitmap(4, 2, 0, 17, 1, 9, 4, 1), 0, CM_ERR_GEOMETRY},
      {rgb2cmyk.o, Bitmap(4, 2, 2, 3, 1, 9, 4, 1), 0, CM_ERR_GEOMETRY},     // alpha format, three samples
      {rgb2cmyk.o, Bitmap(4, 2, 17, 3, 1, 9, 4, 1), 0, CM_ERR_GEOMETRY},
      {rgb2cmyk.o, Bitmap(4, 2, 2, 4, 1, 9, 4, 1), 0, CM_OK},
      {rgb2cmyk.o, {4, 2, 11, 16, 0, 3, 9, 4}, 0, CM_ERR_GEOMETRY},  // input line shorter than its pixels
      {rgb2cmyk.o, {4, 2, 12, 15, 0, 3, 9, 4}, 0, CM_ERR_GEOMETRY},  // output line likewise
      {rgb2cmyk.o, {300000, 300001, 900000, 1200000, 0, 3, 9, 4}, 0, CM_ERR_GEOMETRY},  // over 9e10 pixels
      {roundTrip.o, Bitmap(4, 2, 12, 3, 1, 9, 4, 1), 0, CM_ERR_FORMAT},  // threshold output must be 15
      {roundTrip.o, Bitmap(4, 2, 12, 3, 1, 15, 1, 1), 0, CM_OK},
  };
  for (const Case& c : cases) {
    MatchingHandle* h = nullptr;
    EXPECT_EQ(PVK_CMBeginMatchBitmap(c.o, &c.b, c.mode, &h), c.code)
        << c.b.inFormat << " " << c.b.inChannels << " " << c.b.outFormat << " " << std::hex << c.mode;
    EXPECT_EQ(h != nullptr, c.code == CM_OK);
    if (h != nullptr) {
      std::vector<uint8_t> buf(64);
      EXPECT_EQ(PVK_CMDoMatchBitmap(h, 0, buf.data(), buf.data()), CM_ERR_ARGUMENT);
      EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
    }
  }
  EXPECT_EQ(PVK_CMEndMatchBitmap(nullptr), CM_OK);
  EXPECT_EQ(ecMem_LiveBlocks(), before);
}

TEST(CmMatching, MethodsOfLinks) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes), cmyk2(cmykBytes);
  struct Case {
    std::vector<PVK_CMPROFILE> chain;
    uint32_t mode, flags, method;
  } cases[] = {
      {{{srgb.p, 0}, {cmyk.p, 0}}, 0, 0, 0},      // pre/post for 3 -> 4 in mode 0
      {{{srgb.p, 0}, {cmyk.p, 0}}, 1, 0, 1},      // RGB in mode 1: tetrahedral
      {{{cmyk.p, 0}, {srgb.p, 0}}, 1, 0, 2},      // four inputs in mode 1: hexahedral
      {{{cmyk.p, 0}, {cmyk2.p, 0}}, 0, 0, 0},     // 4 -> 4 in mode 0
      {{{srgb.p, 0}, {cmyk.p, 0}}, 2, 0, 2},      // fine without 0x8
      {{{srgb.p, 0}, {cmyk.p, 0}}, 2, 0x8, 1},
      {{{srgb.p, 0}, {cmyk.p, 0}}, 4, 0x8, 1},
  };
  for (const Case& c : cases) {
    Obj obj(c.chain, c.mode, c.flags);
    ASSERT_EQ(obj.code, CM_OK);
    ASSERT_EQ(obj.o->stages[0].kind, kCMLink);
    MatchingBitmap bm{};
    bm.inBits = 8;
    MatchingParam p{};
    void* block = nullptr;
    ASSERT_EQ(convert_matching_param(obj.o, &obj.o->stages[0], &bm, &p, &block), CM_OK);
    EXPECT_EQ(p.lut.method, c.method) << c.mode << " " << c.flags;
    EXPECT_EQ(p.lut.gridBits, 16u);
    PVKCM_Heap_Free(block);
  }
}

TEST(CmMatching, InputTables) {
  const uint32_t counts[4] = {17, 17, 17, 17};
  const int32_t table[1] = {0};
  LutParam lut{};
  lut.gridType = 2;
  lut.inChannels = 3;
  lut.outChannels = 3;
  lut.gridCounts = counts;
  lut.gridBits = 16;
  lut.table = table;
  MatchingContext ctx{};
  ctx.param.lut = lut;
  struct Case {
    uint32_t method, inBits, code, cell, fraction;
  } cases[] = {
      {2, 8, 255, 15, 255}, {2, 8, 240, 15, 0},       {2, 8, 8, 0, 128}, {2, 8, 0, 0, 0},
      {1, 16, 65535, 15, 65535}, {1, 16, 4096, 1, 0}, {1, 16, 2048, 0, 32768},
      // pre/post tables: cell x 256 + fraction
      {0, 8, 16, 1, 0}, {0, 8, 24, 1, 128}, {0, 8, 255, 16, 0}, {0, 16, 8, 0, 128},
  };
  for (const Case& c : cases) {
    ctx.param.lut.method = c.method;
    ctx.bitmap.inBits = c.inBits;
    ASSERT_EQ(LTStd_CreateInputTbl(&ctx), MC_OK);
    uint32_t cell = 0, fraction = 0;
    if (c.method == 0) {
      const uint32_t e = static_cast<const uint32_t*>(ctx.inputTables[2])[c.code];
      cell = e >> 8;
      fraction = e & 255;
    } else if (c.inBits == 8) {
      const InputEntry8 e = static_cast<const InputEntry8*>(ctx.inputTables[2])[c.code];
      cell = e.cell;
      fraction = e.fraction;
    } else {
      const InputEntry16 e = static_cast<const InputEntry16*>(ctx.inputTables[2])[c.code];
      cell = e.cell;
      fraction = e.fraction;
    }
    EXPECT_EQ(cell, c.cell) << c.method << " " << c.inBits << " " << c.code;
    EXPECT_EQ(fraction, c.fraction) << c.method << " " << c.inBits << " " << c.code;
    LTStd_DeleteInputTbl(&ctx);
  }

  // Positions that coincide once scaled to 8-bit codes: every entry stays a
  // valid cell with a fraction in range, and codes never step back.
  const uint32_t close[4] = {0, 100, 200, 65535};
  const uint32_t* positions[3] = {close, close, close};
  const uint32_t four[3] = {4, 4, 4};
  ctx.param.lut.gridCounts = four;
  ctx.param.lut.gridPositions = positions;
  for (uint32_t method : {0u, 2u}) {
    ctx.param.lut.method = method;
    ctx.bitmap.inBits = 8;
    ASSERT_EQ(LTStd_CheckParam(&ctx.param.lut), MC_OK);
    ASSERT_EQ(LTStd_CreateInputTbl(&ctx), MC_OK);
    double last = -1;
    for (uint32_t v = 0; v < 256; ++v) {
      double at;
      if (method == 0) {
        const uint32_t e = static_cast<const uint32_t*>(ctx.inputTables[0])[v];
        at = e / 256.0;
      } else {
        const InputEntry8 e = static_cast<const InputEntry8*>(ctx.inputTables[0])[v];
        ASSERT_LE(e.cell, 2u) << v;
        at = e.cell + e.fraction / 255.0;
      }
      EXPECT_GE(at, last) << v;
      last = at;
    }
    LTStd_DeleteInputTbl(&ctx);
  }

  // Checks: positions not ending at the top, a grid count of 1, four inputs
  // to the tetrahedral kernels.
  const uint32_t shortEnd[4] = {0, 100, 200, 65534};
  const uint32_t* bad[3] = {close, shortEnd, close};
  ctx.param.lut.gridPositions = bad;
  EXPECT_EQ(LTStd_CheckParam(&ctx.param.lut), MC_ERR_GRID);
  ctx.param.lut.gridPositions = nullptr;
  const uint32_t one[3] = {17, 1, 17};
  ctx.param.lut.gridCounts = one;
  EXPECT_EQ(LTStd_CheckParam(&ctx.param.lut), MC_ERR_GRID);
  EXPECT_EQ(convert_mc_return_value(MC_ERR_GRID), CM_ERR_ARGUMENT);
  EXPECT_EQ(convert_mc_return_value(MC_ERR_LINES), CM_ERR_CORE);
  EXPECT_EQ(convert_mc_return_value(-1234), CM_ERR_OTHER);

  std::vector<int32_t> grid(17 * 17 * 17 * 17 * 3);
  MatchingParam param{};
  param.kind = kMcTable;
  param.lut = lut;
  param.lut.method = 1;
  param.lut.inChannels = 4;
  param.lut.gridCounts = counts;
  param.lut.table = grid.data();
  MatchingBitmap bm{2, 1, 8, 8, 12, 4, 0, 8, 6, 0, 3, 0};
  MatchingContext* c = nullptr;
  EXPECT_EQ(PVKMC_BeginMatchBitmap(&param, &bm, 0, &c), MC_ERR_TABLE);
  EXPECT_EQ(c, nullptr);
  param.kind = 7;
  EXPECT_EQ(PVKMC_BeginMatchBitmap(&param, &bm, 0, &c), MC_ERR_PARAM);
  EXPECT_EQ(ecMem_LiveBlocks(), 0);
}

// Byte order and pixel order through a matrix-shaper object.
TEST(CmMatching, ByteOrderAndInPlace) {
  const Bytes srgbBytes = Standard("sRGB"), wideBytes = zr::testkit::WideRgbProfile();
  Opened srgb(srgbBytes), wide(wideBytes);
  Obj obj({{srgb.p, 0}, {wide.p, 0}}, 1, 0);
  ASSERT_EQ(obj.code, CM_OK);
  ASSERT_EQ(obj.o->stages[0].kind, kCMMatrixShaper);
  const int64_t before = ecMem_LiveBlocks();
  const int w = 37, hgt = 3;
  std::vector<uint16_t> little(w * hgt * 3);
  std::mt19937 rng(7);
  for (uint16_t& v : little) v = static_cast<uint16_t>(rng());
  std::vector<uint16_t> big = little;
  for (uint16_t& v : big) v = static_cast<uint16_t>(v >> 8 | v << 8);
  const std::vector<uint16_t> bigBefore = big;
  std::vector<uint16_t> fromLittle(little.size()), fromBig(little.size());
  ASSERT_EQ(Convert(obj.o, Bitmap(w, hgt, 4, 3, 2, 4, 3, 2), 0, little, &fromLittle), CM_OK);
  ASSERT_EQ(Convert(obj.o, Bitmap(w, hgt, 3, 3, 2, 4, 3, 2), 0, big, &fromBig), CM_OK);
  EXPECT_EQ(fromBig, fromLittle);
  EXPECT_EQ(big, bigBefore);  // the caller's lines are not swapped in place
  // Big-endian output is the swapped little-endian output.
  std::vector<uint16_t> bigOut(little.size());
  ASSERT_EQ(Convert(obj.o, Bitmap(w, hgt, 4, 3, 2, 3, 3, 2), 0, little, &bigOut), CM_OK);
  for (size_t i = 0; i < bigOut.size(); ++i) ASSERT_EQ(bigOut[i], static_cast<uint16_t>(fromLittle[i] >> 8 | fromLittle[i] << 8));

  // 3 to 4 samples (alpha last): in place equals a separate buffer.
  const std::vector<uint8_t> rgb = RandomBytes(w * hgt * 3, 3);
  std::vector<uint8_t> separate(w * hgt * 4, 0xEE);
  const PVK_CMBITMAP grow = Bitmap(w, hgt, 0, 3, 1, 18, 4, 1);
  ASSERT_EQ(Convert(obj.o, grow, 0, rgb, &separate), CM_OK);
  std::vector<uint8_t> inPlace(w * hgt * 4, 0xEE);
  std::memcpy(inPlace.data(), rgb.data(), rgb.size());
  MatchingHandle* h = nullptr;
  ASSERT_EQ(PVK_CMBeginMatchBitmap(obj.o, &grow, 0, &h), CM_OK);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, hgt, inPlace.data(), inPlace.data()), CM_OK);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  EXPECT_EQ(inPlace, separate);
  EXPECT_EQ(separate[3], 0);  // no alpha in the input: 0

  // The output curves reduced to 8 bits ahead give what reducing as the
  // kernel goes gives.
  const PVK_CMBITMAP narrowOut = Bitmap(w, hgt, 4, 3, 2, 0, 3, 1);
  ASSERT_EQ(PVK_CMBeginMatchBitmap(obj.o, &narrowOut, 0, &h), CM_OK);
  MatrixInfo& info = h->stages[0].context->matrixInfo;
  ASSERT_NE(info.outGamma8, nullptr);
  std::vector<uint8_t> ahead(w * hgt * 3), asItGoes(w * hgt * 3);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, hgt, little.data(), ahead.data()), CM_OK);
  uint8_t* kept = info.outGamma8;
  info.outGamma8 = nullptr;
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, hgt, little.data(), asItGoes.data()), CM_OK);
  info.outGamma8 = kept;
  EXPECT_EQ(ahead, asItGoes);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  EXPECT_EQ(ecMem_LiveBlocks(), before);
}

// Matrix-shaper objects against Little CMS on the same profiles.
TEST(CmMatching, MatrixShapersAgainstLittleCms) {
  const Bytes srgbBytes = Standard("sRGB"), wideBytes = zr::testkit::WideRgbProfile();
  Opened srgb(srgbBytes), wide(wideBytes);
  cmsHPROFILE lsrgb = cmsOpenProfileFromMem(srgbBytes.data(), static_cast<cmsUInt32Number>(srgbBytes.size()));
  cmsHPROFILE lwide = cmsOpenProfileFromMem(wideBytes.data(), static_cast<cmsUInt32Number>(wideBytes.size()));
  cmsHPROFILE lxyz = cmsCreateXYZProfile();
  cmsHPROFILE llab = cmsCreateLab4Profile(nullptr);
  const int64_t before = ecMem_LiveBlocks();
  const int n = 4096;
  const std::vector<uint8_t> rgb8 = RandomBytes(n * 3, 11);
  std::vector<uint16_t> rgb16(n * 3);
  for (size_t i = 0; i < rgb16.size(); ++i) rgb16[i] = static_cast<uint16_t>(rgb8[i] * 257 + (i % 7) * 13);

  {  // RGB to RGB, 8 and 16 bits, compared in Lab through the destination profile.
    Obj obj({{srgb.p, 1}, {wide.p, 1}}, 1, 0);
    ASSERT_EQ(obj.code, CM_OK);
    ASSERT_EQ(obj.o->stages[0].kind, kCMMatrixShaper);
    std::vector<uint8_t> ours8(n * 3), theirs8(n * 3);
    ASSERT_EQ(Convert(obj.o, Bitmap(n, 1, 0, 3, 1, 0, 3, 1), 0, rgb8, &ours8), CM_OK);
    cmsHTRANSFORM t = cmsCreateTransform(lsrgb, TYPE_RGB_8, lwide, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(t, rgb8.data(), theirs8.data(), n);
    cmsDeleteTransform(t);
    int within1 = 0;
    for (int i = 0; i < n * 3; ++i) within1 += std::abs(ours8[i] - theirs8[i]) <= 1;
    EXPECT_GE(within1, n * 3 * 99 / 100);

    std::vector<uint16_t> ours16(n * 3), theirs16(n * 3);
    ASSERT_EQ(Convert(obj.o, Bitmap(n, 1, 4, 3, 2, 4, 3, 2), 0, rgb16, &ours16), CM_OK);
    t = cmsCreateTransform(lsrgb, TYPE_RGB_16, lwide, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsDoTransform(t, rgb16.data(), theirs16.data(), n);
    cmsDeleteTransform(t);
    cmsHTRANSFORM toLab = cmsCreateTransform(lwide, TYPE_RGB_16, llab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<cmsCIELab> a(n), b(n);
    cmsDoTransform(toLab, ours16.data(), a.data(), n);
    cmsDoTransform(toLab, theirs16.data(), b.data(), n);
    cmsDeleteTransform(toLab);
    double sum = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
      const double d = DeltaE(a[i], b[i]);
      sum += d;
      worst = std::max(worst, d);
    }
    EXPECT_LE(sum / n, 0.5);
    EXPECT_LE(worst, 2.0);
  }

  // One profile to the connection space: XYZ, and Lab with 0x1000.
  struct Pcs {
    uint32_t flags;
    int32_t outFormat;
    bool in16;
  } cases[] = {{0x1000000, 30, false}, {0x1000000, 30, true}, {0x1001000, 14, false}, {0x1001000, 14, true}};
  for (const Pcs& c : cases) {
    Obj obj({{srgb.p, 1}}, 1, c.flags);
    ASSERT_EQ(obj.code, CM_OK);
    ASSERT_EQ(obj.o->stages[0].kind, kCMMatrixShaper);
    const bool lab = (c.flags & 0x1000) != 0;
    std::vector<uint16_t> ours(n * 3);
    const PVK_CMBITMAP b = Bitmap(n, 1, c.in16 ? 4 : 0, 3, c.in16 ? 2 : 1, c.outFormat, 3, 2);
    const int32_t rc = c.in16 ? Convert(obj.o, b, 0, rgb16, &ours) : Convert(obj.o, b, 0, rgb8, &ours);
    ASSERT_EQ(rc, CM_OK);
    std::vector<cmsCIELab> theirs(n);
    cmsHTRANSFORM t = cmsCreateTransform(lsrgb, c.in16 ? TYPE_RGB_16 : TYPE_RGB_8, llab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(t, c.in16 ? static_cast<const void*>(rgb16.data()) : rgb8.data(), theirs.data(), n);
    cmsDeleteTransform(t);
    double sum = 0, worst = 0;
    for (int i = 0; i < n; ++i) {
      cmsCIELab mine;
      if (lab) {
        mine = OurLab16(&ours[3 * i]);
      } else {
        mine = XyzToLab(ours[3 * i] / 32768.0, ours[3 * i + 1] / 32768.0, ours[3 * i + 2] / 32768.0);
      }
      const double d = DeltaE(mine, theirs[i]);
      sum += d;
      worst = std::max(worst, d);
    }
    EXPECT_LE(sum / n, 0.5) << std::hex << c.flags << " " << c.outFormat << " " << c.in16;
    EXPECT_LE(worst, 2.0) << std::hex << c.flags << " " << c.outFormat << " " << c.in16;
  }
  (void)lxyz;
  for (cmsHPROFILE p : {lsrgb, lwide, lxyz, llab}) cmsCloseProfile(p);
  EXPECT_EQ(ecMem_LiveBlocks(), before);
}

namespace {

// A matrix element over 65536 (as the module writes profile numbers).
struct MatrixElement {
  Rational cells[3][3];
  Rational* rows[3] = {cells[0], cells[1], cells[2]};
  ObjParam stage{};
  explicit MatrixElement(const double m[3][3]) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) cells[r][c] = {static_cast<int32_t>(std::lround(m[r][c] * 65536)), 65536};
    }
    stage.kind = kStageMatrix;
    stage.inColour = stage.outColour = 1;
    stage.matrix.rows = stage.matrix.cols = 3;
    stage.matrix.matrix = rows;
  }
};

// Identity RGB curves of 256 entries.
struct IdentityCurves {
  std::vector<std::vector<uint32_t>> tables = std::vector<std::vector<uint32_t>>(3, std::vector<uint32_t>(256));
  uint32_t counts[3] = {256, 256, 256};
  uint32_t* pointers[3];
  ObjParam stage{};
  IdentityCurves() {
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < 256; ++i) tables[c][i] = 257 * i;
      pointers[c] = tables[c].data();
    }
    stage.kind = kStageCurves;
    stage.inColour = stage.outColour = 1;
    stage.curves = Lut1DInfo{2, 3, counts, 16, 2, pointers};
  }
};

// Fractions as {numerator, denominator}, row by row.
using Fractions = std::vector<std::pair<int32_t, int32_t>>;

// The matrix parameters of a matrix-shaper stage holding `elements`.
Fractions MatrixOf(std::vector<ObjParam> elements) {
  CMObj o{};
  CMStage stage{};
  stage.kind = kCMMatrixShaper;
  stage.chain = ConnectParam{static_cast<int32_t>(elements.size()), elements.data()};
  o.stageCount = 1;
  o.stages = &stage;
  MatchingBitmap bm{};
  bm.inBits = 8;
  MatchingParam p{};
  void* block = nullptr;
  Fractions out;
  if (convert_matching_param(&o, &stage, &bm, &p, &block) == CM_OK) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) out.emplace_back(p.matrix.matrix[r][c].numerator, p.matrix.matrix[r][c].denominator);
    }
  }
  PVKCM_Heap_Free(block);
  return out;
}

// B after A over 2^14, as the composition's steps give it: the product in
// doubles, each element truncated, then two passes moving every row's sum
// to one unit in shares of its elements.
Fractions Compose14(const Fractions& a, const Fractions& b) {
  const double one = 16384;
  int64_t c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        const auto& x = b[static_cast<size_t>(3 * i + k)];
        const auto& y = a[static_cast<size_t>(3 * k + j)];
        sum += (static_cast<double>(x.first) / x.second) * (static_cast<double>(y.first) / y.second);
      }
      c[i][j] = static_cast<int64_t>(std::trunc(sum * one));
    }
  }
  auto round = [](double v) { return static_cast<int64_t>(std::trunc(v + 0.5)); };
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& row : c) {
      const int64_t s = row[0] + row[1] + row[2];
      const int64_t was[3] = {row[0], row[1], row[2]};
      for (int j = 0; j < 3; ++j) {
        row[j] += one > s ? round((one - s) * was[j] / s) : -round((s - one) * was[j] / s);
      }
    }
  }
  Fractions out;
  for (auto& row : c) {
    for (int64_t v : row) out.emplace_back(static_cast<int32_t>(v), 16384);
  }
  return out;
}

}  // namespace

// A chain of two elements, a matrix and a curve set, carries the matrix's
// own fractions; in a longer chain each later matrix is composed after the
// ones before over 2^14 (not multiplied through in doubles and stored over
// 2^20).
TEST(CmMatching, MatrixElementsOfAChain) {
  const double m1[3][3] = {{0.6123, 0.2911, 0.0966}, {0.2017, 0.7123, 0.0860}, {0.0519, 0.1477, 0.8004}};
  const double m2[3][3] = {{1.1311, -0.0877, -0.0434}, {-0.0731, 1.0903, -0.0172}, {0.0071, -0.0313, 1.0242}};
  const double m3[3][3] = {{0.9017, 0.0633, 0.0350}, {0.0211, 0.9541, 0.0248}, {0.0427, 0.0119, 0.9454}};
  MatrixElement a(m1), b(m2), c(m3);
  IdentityCurves curves;
  const auto fractions = [](const MatrixElement& e) {
    Fractions v;
    for (const auto& row : e.cells) {
      for (const Rational& f : row) v.emplace_back(f.numerator, f.denominator);
    }
    return v;
  };
  EXPECT_EQ(MatrixOf({a.stage, curves.stage}), fractions(a));
  EXPECT_EQ(MatrixOf({curves.stage, a.stage}), fractions(a));
  const Fractions three = MatrixOf({a.stage, b.stage, c.stage});
  const Fractions want = Compose14(Compose14(fractions(a), fractions(b)), fractions(c));
  EXPECT_EQ(three, want);
  // Between curve sets, the same.
  EXPECT_EQ(MatrixOf({curves.stage, a.stage, b.stage, c.stage, curves.stage}), want);
  // The product in doubles over 2^20 lands elsewhere.
  double product[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double ab[3] = {};
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) ab[k] += (b.cells[k][l].numerator / 65536.0) * (a.cells[l][j].numerator / 65536.0);
      }
      for (int k = 0; k < 3; ++k) product[i][j] += (c.cells[i][k].numerator / 65536.0) * ab[k];
    }
  }
  int differs = 0;
  for (int i = 0; i < 9; ++i) {
    const double wide = std::trunc(product[i / 3][i % 3] * 1048576 + 0.5) / 1048576;
    differs += std::fabs(wide - want[static_cast<size_t>(i)].first / 16384.0) > 1e-6;
  }
  EXPECT_GT(differs, 3);
}

// A gray chain's one-input table takes the object's curves like a sampled
// link: before and after the table, the identity here, so the lines come
// out as without them.
TEST(CmMatching, GrayChainsTakeTheirCurves) {
  const Bytes grayBytes = Standard("gray");
  Opened gray(grayBytes);
  Obj obj({{gray.p, 1}}, 1, 0x600 | 0x1000000);
  ASSERT_EQ(obj.code, CM_OK);
  ASSERT_EQ(obj.o->stages[0].kind, kCMGray);
  ASSERT_NE(obj.o->inCurves, nullptr);
  ASSERT_NE(obj.o->outCurves, nullptr);
  const PVK_CMBITMAP b = Bitmap(256, 1, 15, 1, 1, 28, 3, 1);
  std::vector<uint8_t> src(256);
  for (int i = 0; i < 256; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<uint8_t> plain(256 * 3), curved(256 * 3);
  ASSERT_EQ(Convert(obj.o, b, 0, src, &plain), CM_OK);
  MatchingHandle* h = nullptr;
  ASSERT_EQ(PVK_CMBeginMatchBitmap(obj.o, &b, 0x600, &h), CM_OK);
  const MatchingContext* ctx = h->stages[0].context;
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(ctx->param.preCurves, nullptr);
  EXPECT_NE(ctx->param.postCurves, nullptr);
  EXPECT_EQ(ctx->flags & 0x600, 0x600u);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, 1, src.data(), curved.data()), CM_OK);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  EXPECT_EQ(curved, plain);
  // Identity curves cannot tell taken from left out: reversed input curves
  // must give each pixel what the plain line gives its mirror.
  for (uint32_t i = 0; i < 256; ++i) obj.o->inCurves->tables[0][i] = 257 * (255 - i);
  std::vector<uint8_t> reversed(256 * 3);
  ASSERT_EQ(PVK_CMBeginMatchBitmap(obj.o, &b, 0x600, &h), CM_OK);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, 1, src.data(), reversed.data()), CM_OK);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  for (size_t i = 0; i < 256; ++i) {
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(reversed[3 * i + k], plain[3 * (255 - i) + k]) << i << "/" << k;
  }
}

// The matrix kernels' 8-bit reduction with the shared dither generator.
TEST(CmMatching, MatrixDither) {
  const Bytes srgbBytes = Standard("sRGB");
  Opened srgb(srgbBytes);
  Obj obj({{srgb.p, 1}, {srgb.p, 1}}, 1, 0);
  ASSERT_EQ(obj.code, CM_OK);
  MatchingHandle* h = nullptr;
  const PVK_CMBITMAP b = Bitmap(2, 2, 4, 3, 2, 0, 3, 1);
  ASSERT_EQ(PVK_CMBeginMatchBitmap(obj.o, &b, 0x1, &h), CM_OK);
  MatchingContext* ctx = h->stages[0].context;
  // Identity curves and matrix: the kernel sees exactly the 16-bit input.
  const std::vector<uint16_t> src(12, 32768);
  std::vector<uint8_t> dst(12);
  for (int k = 0; k < 3; ++k) {
    for (uint32_t i = 0; i < 65536; ++i) {
      const_cast<uint16_t*>(ctx->matrixInfo.inGamma[k])[i] = static_cast<uint16_t>(i);
      const_cast<uint16_t*>(ctx->matrixInfo.outGamma[k])[i] = static_cast<uint16_t>(i);
    }
    for (int c = 0; c < 3; ++c) ctx->matrixInfo.deviceMatrix[k][c] = k == c ? 1 << ctx->matrixInfo.fractionBits : 0;
  }
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, 1, src.data(), dst.data()), CM_OK);
  // First pixel: x = 1, d = 0; second: x = 14, parity 1, d = 128.
  EXPECT_EQ(dst[0], 128);
  EXPECT_EQ(dst[3], 128);
  EXPECT_EQ(ctx->ditherState, 14u);
  const std::vector<uint16_t> low(12, 128);
  ASSERT_EQ(PVK_CMDoMatchBitmap(h, 1, low.data(), dst.data()), CM_OK);
  // The next line starts with the other parity: d = 128 first, then 0.
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[3], 0);
  EXPECT_EQ(ctx->ditherState, 13u * (13u * 14u + 1u) + 1u);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
}

// An object that keeps its chain (link mode 3) converts through the same
// pixel walk as the table kernels: channel positions, byte order, alpha
// and the duty limit all apply.
TEST(CmMatching, KeptChainLines) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes);
  Obj chain({{srgb.p, 0}, {cmyk.p, 0}}, 3, 0);
  Obj linked({{srgb.p, 0}, {cmyk.p, 0}}, 4, 0);
  ASSERT_EQ(chain.code, CM_OK);
  ASSERT_EQ(linked.code, CM_OK);
  ASSERT_EQ(chain.o->stages[0].kind, kCMChain);
  const int n = 600;
  std::vector<uint16_t> rgb(n * 3);
  std::mt19937 rng(5);
  for (uint16_t& v : rgb) v = static_cast<uint16_t>(rng());
  std::vector<uint16_t> viaChain(n * 4), viaLink(n * 4);
  ASSERT_EQ(Convert(chain.o, Bitmap(n, 1, 4, 3, 2, 11, 4, 2), 0, rgb, &viaChain), CM_OK);
  ASSERT_EQ(Convert(linked.o, Bitmap(n, 1, 4, 3, 2, 11, 4, 2), 0, rgb, &viaLink), CM_OK);
  double sum = 0;
  for (int i = 0; i < n * 4; ++i) sum += std::abs(viaChain[i] - viaLink[i]);
  EXPECT_LT(sum / (n * 4), 0.01 * 65535);

  // The same colours as big-endian, reversed, with alpha last, in pixels
  // of five samples: the same output.
  std::vector<uint16_t> packed(n * 5);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint16_t v = rgb[3 * i + 2 - c];
      packed[5 * i + c] = static_cast<uint16_t>(v >> 8 | v << 8);
    }
    packed[5 * i + 3] = 0x1234;
    packed[5 * i + 4] = 0x5678;
  }
  std::vector<uint16_t> viaPacked(n * 4);
  ASSERT_EQ(Convert(chain.o, Bitmap(n, 1, 26, 5, 2, 11, 4, 2), 0, packed, &viaPacked), CM_OK);
  EXPECT_EQ(viaPacked, viaChain);

  // RGB with alpha out of an RGB chain keeps the alpha; the duty limit caps
  // the CMYK total.
  Obj rgbChain({{srgb.p, 0}, {srgb.p, 0}}, 3, 0);
  ASSERT_EQ(rgbChain.code, CM_OK);
  const std::vector<uint8_t> rgba = RandomBytes(n * 4, 9);
  std::vector<uint8_t> out(n * 4);
  ASSERT_EQ(Convert(rgbChain.o, Bitmap(n, 1, 18, 4, 1, 17, 4, 1), 0, rgba, &out), CM_OK);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(out[4 * i], rgba[4 * i + 3]) << i;  // alpha last into alpha first
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[4 * i + 3 - c], rgba[4 * i + c], 2) << i;  // reversed
  }
  PVK_CMOPTION duty{0x4, {100, 100, 100, 100, 200}, 0, 0, 0};
  PVK_CMPROFILE pair[2] = {{srgb.p, 0}, {cmyk.p, 0}};
  CMObj* limited = nullptr;
  ASSERT_EQ(PVK_CMCreateCMObj(pair, 2, 3, &duty, &limited), CM_OK);
  std::vector<uint8_t> rgb8 = RandomBytes(n * 3, 4), cmyk8(n * 4);
  ASSERT_EQ(Convert(limited, Bitmap(n, 1, 0, 3, 1, 9, 4, 1), 0, rgb8, &cmyk8), CM_OK);
  int over = 0;
  for (int i = 0; i < n; ++i) over += cmyk8[4 * i] + cmyk8[4 * i + 1] + cmyk8[4 * i + 2] + cmyk8[4 * i + 3] > 2 * 255;
  EXPECT_EQ(over, 0);
  PVK_CMFreeCMObj(limited);
}

// Every allocation of a begin in turn fails: the code is -2000 and nothing
// stays allocated.
TEST(CmMatching, FailingAllocations) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile(), wideBytes = zr::testkit::WideRgbProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes), wide(wideBytes);
  Obj table({{srgb.p, 0}, {cmyk.p, 0}}, 1, 0x600);
  Obj matrix({{srgb.p, 0}, {wide.p, 0}}, 1, 0);
  Obj chain({{srgb.p, 0}, {cmyk.p, 0}}, 3, 0);
  for (CMObj* o : {table.o, matrix.o, chain.o}) {
    ASSERT_NE(o, nullptr);
    const bool cmykOut = o->outColour == 4;
    const PVK_CMBITMAP b = Bitmap(8, 2, 3, 3, 2, cmykOut ? 9 : 0, cmykOut ? 4 : 3, 1);
    const int64_t before = ecMem_LiveBlocks();
    bool succeeded = false;
    for (int32_t at = 1; at < 40 && !succeeded; ++at) {
      ecMem_FailAllocationAt(at);
      MatchingHandle* h = nullptr;
      const int32_t rc = PVK_CMBeginMatchBitmap(o, &b, 0x600, &h);
      ecMem_FailAllocationAt(0);
      if (rc == CM_OK) {
        succeeded = true;
        EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
      } else {
        EXPECT_EQ(rc, CM_ERR_MEMORY) << at;
        EXPECT_EQ(h, nullptr);
      }
      EXPECT_EQ(ecMem_LiveBlocks(), before) << at;
    }
    EXPECT_TRUE(succeeded);
  }
}

namespace {

// A Little CMS transform over exactly the table of a sampled link (even
// grids), so both sides interpolate the same nodes.
// Where the kernels place input code v (8 or 16 bits) on one channel's grid:
// the node positions in input codes as the input tables make them (the last
// node forced to the top code), v's cell and fraction between them, as a
// grid coordinate 0..1.
class Placement {
 public:
  Placement(uint32_t n, const uint32_t* positions, uint32_t inBits) : pos_(n) {
    const double scale = std::ldexp(1.0, static_cast<int>(inBits)) / 65536.0;
    for (uint32_t i = 0; i < n; ++i) {
      const double raw = positions != nullptr ? positions[i] : std::trunc(i * 65536.0 / (n - 1));
      pos_[i] = std::trunc(raw * scale + 0.5);
    }
    pos_[0] = 0;
    pos_[n - 1] = inBits > 8 ? 65535 : 255;
  }
  double operator()(double v) const {
    size_t j = 1;
    while (j + 1 < pos_.size() && pos_[j] < v) ++j;
    return (static_cast<double>(j - 1) + (v - pos_[j - 1]) / (pos_[j] - pos_[j - 1])) / static_cast<double>(pos_.size() - 1);
  }

 private:
  std::vector<double> pos_;
};

// Little CMS evaluating a link's own table at given grid coordinates:
// tetrahedrally through a device link, or multilinearly — through the
// table of an output profile reached from Lab, which Little CMS interpolates
// trilinearly; four inputs as the linear blend along the last input of
// such three-input tables, one per node of that input.
class GridOracle {
 public:
  GridOracle(const LinkObject& link, bool tetrahedral) : ins_(link.inChannels), outs_(link.outChannels) {
    grid_.assign(link.gridCounts, link.gridCounts + ins_);
    const auto* src = static_cast<const int32_t*>(link.table);
    const uint32_t planes = ins_ == 4 ? grid_[3] : 1;
    const size_t cells = static_cast<size_t>(grid_[0]) * grid_[1] * grid_[2];
    const cmsUInt32Number outFormat = CHANNELS_SH(outs_) | BYTES_SH(2);
    // Link tables may hold values beyond 0..65535 (the kernels clamp after
    // interpolating): the 16-bit table holds them scaled into range, which
    // interpolation carries through unchanged.
    const auto [least, most] = std::minmax_element(src, src + cells * planes * outs_);
    low_ = std::min(0.0, static_cast<double>(*least));
    scale_ = (std::max(65535.0, static_cast<double>(*most)) - low_) / 65535;
    for (uint32_t k = 0; k < planes; ++k) {
      std::vector<cmsUInt16Number> table(cells * outs_);
      for (size_t e = 0; e < cells; ++e) {
        for (uint32_t o = 0; o < outs_; ++o) {
          table[e * outs_ + o] = static_cast<cmsUInt16Number>(std::lround((src[(e * planes + k) * outs_ + o] - low_) / scale_));
        }
      }
      cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, outs_);
      cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
      cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, grid_.data(), 3, outs_, table.data()));
      cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, outs_, nullptr));
      cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
      cmsSetProfileVersion(p, 4.3);
      cmsSetDeviceClass(p, tetrahedral ? cmsSigLinkClass : cmsSigOutputClass);
      cmsSetColorSpace(p, tetrahedral ? cmsSig3colorData : outs_ == 4 ? cmsSigCmykData : cmsSigRgbData);
      cmsSetPCS(p, tetrahedral ? (outs_ == 4 ? cmsSig4colorData : cmsSig3colorData) : cmsSigLabData);
      cmsWriteTag(p, tetrahedral ? cmsSigAToB0Tag : cmsSigBToA0Tag, pipe);
      cmsPipelineFree(pipe);
      if (tetrahedral) {
        t_.push_back(cmsCreateTransform(p, CHANNELS_SH(3) | BYTES_SH(2), nullptr, outFormat, INTENT_PERCEPTUAL,
                                        cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
      } else {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        t_.push_back(cmsCreateTransform(lab, TYPE_Lab_16, p, outFormat, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
        cmsCloseProfile(lab);
      }
      cmsCloseProfile(p);
    }
  }
  ~GridOracle() {
    for (cmsHTRANSFORM t : t_) cmsDeleteTransform(t);
  }
  bool Ready() const { return std::find(t_.begin(), t_.end(), nullptr) == t_.end(); }
  // coords: n pixels of inChannels coordinates 0..1; out: n x outChannels, 16-bit scale.
  std::vector<double> Eval(const std::vector<double>& coords, size_t n) const {
    std::vector<cmsUInt16Number> in(n * 3), got(n * outs_);
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < 3; ++k) in[3 * i + k] = static_cast<cmsUInt16Number>(std::lround(coords[ins_ * i + k] * 65535));
    }
    std::vector<double> out(n * outs_, 0.0);
    for (size_t plane = 0; plane < t_.size(); ++plane) {
      cmsDoTransform(t_[plane], in.data(), got.data(), static_cast<cmsUInt32Number>(n));
      for (size_t i = 0; i < n; ++i) {
        double w = 1;
        if (ins_ == 4) {
          const double x = coords[4 * i + 3] * (grid_[3] - 1);
          const double cell = std::min(std::floor(x), grid_[3] - 2.0);
          w = plane == cell ? cell + 1 - x : plane == cell + 1 ? x - cell : 0;
        }
        for (uint32_t o = 0; o < outs_; ++o) out[i * outs_ + o] += w * (low_ + scale_ * got[i * outs_ + o]);
      }
    }
    for (double& v : out) v = std::clamp(v, 0.0, 65535.0);
    return out;
  }

 private:
  uint32_t ins_, outs_;
  std::vector<cmsUInt32Number> grid_;
  std::vector<cmsHTRANSFORM> t_;
  double low_ = 0, scale_ = 1;
};

struct Stats {
  double mean, p99, worst;
  int within1, beyond3;
};

Stats Compare(const std::vector<uint16_t>& a16, const std::vector<uint16_t>& b16, const std::vector<uint8_t>& a8,
              const std::vector<uint8_t>& b8) {
  std::vector<double> d(a16.size());
  for (size_t i = 0; i < d.size(); ++i) d[i] = std::abs(a16[i] - b16[i]) / 65535.0;
  std::sort(d.begin(), d.end());
  Stats s{0, d[d.size() * 99 / 100], d.back(), 0, 0};
  for (double v : d) s.mean += v / static_cast<double>(d.size());
  for (size_t i = 0; i < a8.size(); ++i) {
    s.within1 += std::abs(a8[i] - b8[i]) <= 1;
    s.beyond3 += std::abs(a8[i] - b8[i]) > 3;
  }
  return s;
}

}  // namespace

// Sampled links through the interface beside Little CMS: on the same
// profiles (the link's own sampling shows there), and over the link's own
// table (the kernels alone).
TEST(CmMatching, SampledLinksAgainstLittleCms) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  const Bytes rgbLinkBytes = Standard("RGB link"), cmykLinkBytes = Standard("CMYK link");
  const Bytes labBytes = Standard("Lab v4"), wideBytes = zr::testkit::WideRgbProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes), rgbLink(rgbLinkBytes), cmykLink(cmykLinkBytes), lab(labBytes), wide(wideBytes);
  const auto open = [](const Bytes& b) { return cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size())); };
  cmsHPROFILE ls = open(srgbBytes), lc = open(cmykBytes), lrl = open(rgbLinkBytes), lcl = open(cmykLinkBytes);
  cmsHPROFILE llab = open(labBytes), lw = open(wideBytes);
  struct Case {
    const char* name;
    std::vector<PVK_CMPROFILE> chain;
    std::vector<cmsHPROFILE> peers;
    int inCh, outCh;
    int32_t in8, in16, out8, out16;
    cmsUInt32Number lin8, lin16, lout8, lout16;
    double profileMean, profileWorst;  // bounds for the comparison on the profiles
  } cases[] = {
      {"sRGB to CMYK", {{srgb.p, 1}, {cmyk.p, 1}}, {ls, lc}, 3, 4, 0, 4, 9, 11, TYPE_RGB_8, TYPE_RGB_16, TYPE_CMYK_8,
       TYPE_CMYK_16, 0.0005, 0.02},
      {"CMYK to sRGB", {{cmyk.p, 1}, {srgb.p, 1}}, {lc, ls}, 4, 3, 9, 11, 0, 4, TYPE_CMYK_8, TYPE_CMYK_16, TYPE_RGB_8,
       TYPE_RGB_16, 0.002, 0.1},
      {"RGB link", {{rgbLink.p, 0}}, {lrl}, 3, 4, 0, 4, 9, 11, TYPE_RGB_8, TYPE_RGB_16, TYPE_CMYK_8, TYPE_CMYK_16, 0.001, 0.3},
      {"CMYK link", {{cmykLink.p, 0}}, {lcl}, 4, 3, 9, 11, 12, 14, TYPE_CMYK_8, TYPE_CMYK_16, TYPE_Lab_8, TYPE_Lab_16,
       0.004, 0.2},
      // RGB to RGB: uneven grids; gray care on the link in mode 2.
      {"sRGB to wide RGB through Lab", {{srgb.p, 1}, {lab.p, 1}, {wide.p, 1}}, {ls, llab, lw}, 3, 3, 0, 4, 0, 4,
       TYPE_RGB_8, TYPE_RGB_16, TYPE_RGB_8, TYPE_RGB_16, 0.001, 0.03},
  };
  const int n = 20000;
  for (const Case& c : cases) {
    for (uint32_t mode : {1u, 2u}) {
      Obj obj(c.chain, mode, 0);
      ASSERT_EQ(obj.code, CM_OK) << c.name;
      ASSERT_EQ(obj.o->stages[0].kind, kCMLink) << c.name;
      const std::string label = std::string(c.name) + " mode " + std::to_string(mode);
      const std::vector<uint8_t> in8 = RandomBytes(n * c.inCh, 21);
      std::vector<uint16_t> in16(n * c.inCh);
      std::mt19937 rng(22);
      for (uint16_t& v : in16) v = static_cast<uint16_t>(rng());
      std::vector<uint8_t> ours8(n * c.outCh), theirs8(n * c.outCh);
      std::vector<uint16_t> ours16(n * c.outCh), theirs16(n * c.outCh);
      ASSERT_EQ(Convert(obj.o, Bitmap(n, 1, c.in8, c.inCh, 1, c.out8, c.outCh, 1), 0, in8, &ours8), CM_OK) << label;
      ASSERT_EQ(Convert(obj.o, Bitmap(n, 1, c.in16, c.inCh, 2, c.out16, c.outCh, 2), 0, in16, &ours16), CM_OK) << label;

      // The kernels over the link's own table: Little CMS evaluates the same
      // nodes at the inputs' places on the grid as the kernels place them
      // (8-bit: node i at code 256 i / (N - 1), the last at 255), with the
      // kernels' kind of interpolation (tetrahedral for RGB input in mode 1).
      const CMStage& stage = obj.o->stages[0];
      const LinkObject& link = stage.link;
      const bool tetrahedral = mode == 1 && link.inColour == 1;
      GridOracle oracle(link, tetrahedral);
      ASSERT_TRUE(oracle.Ready()) << label;
      const auto coordinates = [&](const auto& in, uint32_t bits, bool ourPlaces) {
        std::vector<double> coords(in.size());
        for (uint32_t k = 0; k < link.inChannels; ++k) {
          const uint32_t* positions =
              stage.uneven.block != nullptr ? static_cast<const uint32_t*>(stage.uneven.tables[k]) : nullptr;
          const Placement place(link.gridCounts[k], positions, bits);
          for (size_t i = k; i < in.size(); i += link.inChannels) {
            coords[i] = ourPlaces ? place(in[i]) : in[i] / (bits == 8 ? 255.0 : 65535.0);
          }
        }
        return coords;
      };
      const auto oracleOut = [&](bool ourPlaces) {
        const std::vector<double> o16 = oracle.Eval(coordinates(in16, 16, ourPlaces), n);
        const std::vector<double> o8 = oracle.Eval(coordinates(in8, 8, ourPlaces), n);
        for (size_t i = 0; i < o16.size(); ++i) {
          theirs16[i] = static_cast<uint16_t>(std::lround(o16[i]));
          theirs8[i] = static_cast<uint8_t>(std::lround(o8[i] * 255 / 65535));
        }
      };
      oracleOut(true);
      Stats s = Compare(ours16, theirs16, ours8, theirs8);
      std::printf("%s, same table and places: %.4f %% mean, %.3f %% p99, %.3f %% max; 8-bit %.2f %% within 1, %d beyond 3\n",
                  label.c_str(), s.mean * 100, s.p99 * 100, s.worst * 100, 100.0 * s.within1 / (n * c.outCh),
                  s.beyond3);
      EXPECT_LE(s.mean, 0.0005) << label;
      EXPECT_LE(s.p99, 0.003) << label;
      EXPECT_LE(s.worst, 0.01) << label;
      EXPECT_GE(s.within1, n * c.outCh * 99 / 100) << label;
      EXPECT_EQ(s.beyond3, 0) << label;
      const std::vector<uint16_t> ourPlaces16 = theirs16;
      const std::vector<uint8_t> ourPlaces8 = theirs8;

      // The same profiles, unsampled on the peer's side.
      std::vector<cmsHPROFILE> peers = c.peers;
      for (bool wide : {false, true}) {
        cmsHTRANSFORM t = cmsCreateMultiprofileTransform(
            peers.data(), static_cast<cmsUInt32Number>(peers.size()), wide ? c.lin16 : c.lin8, wide ? c.lout16 : c.lout8,
            c.chain[0].intent == 1 ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(t, nullptr) << label;
        cmsDoTransform(t, wide ? static_cast<const void*>(in16.data()) : in8.data(),
                       wide ? static_cast<void*>(theirs16.data()) : theirs8.data(), n);
        cmsDeleteTransform(t);
      }
      s = Compare(ours16, theirs16, ours8, theirs8);
      std::printf("%s, profiles: %.4f %% mean, %.3f %% p99, %.3f %% max; 8-bit %.2f %% within 1, %d beyond 3\n",
                  label.c_str(), s.mean * 100, s.p99 * 100, s.worst * 100, 100.0 * s.within1 / (n * c.outCh),
                  s.beyond3);
      EXPECT_LE(s.mean, c.profileMean) << label;
      EXPECT_LE(s.worst, c.profileWorst) << label;
      if (stage.uneven.block != nullptr) continue;
      // What the profiles' difference is made of: the grid's own
      // resolution (the same table at evenly spread places, as Little CMS
      // places nodes) and the kernels' placement of 8-bit codes.
      const std::vector<uint16_t> profiles16 = theirs16;
      const std::vector<uint8_t> profiles8 = theirs8;
      oracleOut(false);
      s = Compare(theirs16, profiles16, theirs8, profiles8);
      std::printf("%s, same table at even places vs profiles: %.4f %% mean, %.3f %% p99, %.3f %% max; 8-bit %.2f %% within 1, %d beyond 3\n",
                  label.c_str(), s.mean * 100, s.p99 * 100, s.worst * 100, 100.0 * s.within1 / (n * c.outCh), s.beyond3);
      s = Compare(ourPlaces16, theirs16, ourPlaces8, theirs8);
      std::printf("%s, our places vs even places: %.4f %% mean, %.3f %% p99, %.3f %% max; 8-bit %.2f %% within 1, %d beyond 3\n",
                  label.c_str(), s.mean * 100, s.p99 * 100, s.worst * 100, 100.0 * s.within1 / (n * c.outCh), s.beyond3);
    }
  }
  for (cmsHPROFILE p : {ls, lc, lrl, lcl, llab, lw}) cmsCloseProfile(p);
}

// An object with a proof target and a proof link opens their proof state
// when matching begins and closes it at the end; a proof run's failure is
// its caller's to see.
TEST(CmMatching, ProofState) {
  const Bytes srgbBytes = Standard("sRGB"), cmykBytes = zr::testkit::SmoothCmykProfile();
  Opened srgb(srgbBytes), cmyk(cmykBytes);
  Obj main({{srgb.p, 1}, {cmyk.p, 1}}, 1, 0);
  CMObj *target = nullptr, *link = nullptr;
  PVK_CMOPTION none{0, {}, 0, 0, 0};
  PVK_CMPROFILE one[1] = {{cmyk.p, 1}}, two[2] = {{srgb.p, 1}, {cmyk.p, 1}};
  ASSERT_EQ(main.code, CM_OK);
  ASSERT_EQ(PVK_CMCreateCMObj(one, 1, 3, &none, &target), CM_OK);
  ASSERT_EQ(PVK_CMCreateCMObj(two, 2, 3, &none, &link), CM_OK);
  main.o->proofTarget = target;  // released with the main object
  main.o->proofLink = link;
  const int64_t before = ecMem_LiveBlocks();
  MatchingHandle* h = nullptr;
  const PVK_CMBITMAP b = Bitmap(4, 1, 0, 3, 1, 9, 4, 1);
  ASSERT_EQ(PVK_CMBeginMatchBitmap(main.o, &b, 0, &h), CM_OK);
  EXPECT_NE(main.o->proofState[0][0], 0u);
  EXPECT_NE(main.o->proofState[1][3], 0u);
  EXPECT_EQ(PVK_CMEndMatchBitmap(h), CM_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(main.o->proofState[0][i] | main.o->proofState[1][i], 0u);
  EXPECT_EQ(ecMem_LiveBlocks(), before);

  const uint8_t in[3] = {10, 20, 30};
  uint8_t out[4] = {};
  const uint32_t good[4] = {8, 8, 3, 4}, deep[4] = {17, 8, 3, 4};
  EXPECT_EQ(mg_proof(link, 0, good, 1, in, out), CM_OK);
  EXPECT_NE(out[0] | out[1] | out[2] | out[3], 0) << "converted";
  // The conversion's refusal of a depth is its own: the proof answers 0 and
  // writes nothing.
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(mg_proof(link, 0, deep, 1, in, untouched), CM_OK);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}
