// The monochrome-photo converter (luminance into ink 0, expansion, line
// choice, widths) and the SML merge and expansion, the rounding checked
// against a plain floating-point form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/XmtpColorCvt.h"
#include "halftone/engine/XmtpSml.h"

namespace zr::hte {
namespace {

// Each test here sends planar RGB samples through a colour converter into intermediate data and
// reads the luminance back from ink 0. The fixture supplies what both need: a memory manager, the
// colour set, an allocator port and a random state. They must be set up in that order, because the
// colour set and the port take the manager, and the random state and the intermediate data take
// the port. Later tests check the SML merge and 65536-level expansion with their own fixture,
// against the floating-point form in Rounded.
class XmtpConvert : public ::testing::Test {
 protected:
  XmtpConvert() : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)) {
    colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    // The port pairs the manager pointer with a captureless lambda that casts it back; the byte
    // count narrows from size_t to 32 bits on the way.
    memory = {mem, [](void* m, std::size_t b) {
                return Mgr_AllocMem(static_cast<MgrMemMgr*>(m), static_cast<uint32_t>(b));
              }};
    random = Rdm_CreateRandNum(&memory);
  }
  ~XmtpConvert() override { Mgr_DeleteMemMgr(mem); }

  IntIntermediateData* Interm(int32_t width, int32_t element, int32_t intent = 0, uint32_t normalise = 0) {
    return Int_CreateIntermediateData(4, width, element, intent, nullptr, 0, normalise, &memory);
  }
  // elementSize is the bytes per input sample and inkElement the bytes per ink value written, so
  // the two can differ. A test must pass Interm the same inkElement, and a width in output pixels,
  // which is width times n.
  XMTPColorCvt* Converter(uint32_t n, uint32_t inkElement, int32_t elementSize = 1, int32_t width = 16,
                          int32_t intentOffset = 0) {
    const _QVS_CPR_IMAGE_INFO image{3, elementSize, 1, intentOffset, width, 0};
    return Cnv_CreateColorCvtXMTP(&image, n, inkElement, colours, mem);
  }

  MgrMemMgr* mem;
  CgrClrMgr* colours;
  CnvMemoryPort memory{nullptr, nullptr};
  RdmRandNum* random = nullptr;
};

// One pixel of each component set through the 8-bit and 16-bit kernels.
TEST_F(XmtpConvert, LuminanceOfOnePixel) {
  struct Case {
    const char* name;
    uint32_t inkElement;
    int32_t elementSize;
    uint32_t normalise;
    uint16_t r, g, b;
    uint32_t want;
  };
  // The weights are 30, 59 and 11 over 100, and the division truncates: red gives 30 * 255 / 100 =
  // 76. For a byte sample in the 16-bit kernel the scaling by 256 comes before the division, so
  // red gives 1958400 / 100 = 19584, which is 76 * 256 + 128 and keeps the half that the 8-bit
  // result drops.
  const Case cases[] = {
      {"white", 1, 1, 0, 255, 255, 255, 255},
      {"red", 1, 1, 0, 255, 0, 0, 76},
      {"green", 1, 1, 0, 0, 255, 0, 150},
      {"blue", 1, 1, 0, 0, 0, 255, 28},
      {"16-bit sample, 8-bit kernel: high byte", 1, 2, 0, 0x12FF, 0x34FF, 0x56FF, (30 * 0x12 + 59 * 0x34 + 11 * 0x56) / 100},
      {"16-bit white, normalised", 2, 2, 1, 65535, 65535, 65535, 65280},
      {"16-bit white, not normalised", 2, 2, 0, 65535, 65535, 65535, 65535},
      {"byte sample, 16-bit kernel", 2, 1, 0, 255, 0, 0, 76 * 256 + 128},
  };
  for (const Case& c : cases) {
    IntIntermediateData* interm = Interm(4, static_cast<int32_t>(c.inkElement), 0, c.normalise);
    XMTPColorCvt* cvt = Converter(1, c.inkElement, c.elementSize, 4);
    ASSERT_NE(cvt, nullptr) << c.name;
    std::vector<uint8_t> planes[3];
    const uint16_t v[3] = {c.r, c.g, c.b};
    const uint8_t* in[3];
    for (int i = 0; i < 3; ++i) {
      planes[i].assign(8, 0);
      // A two-byte sample is copied in the host's byte order, as the kernel's input is raw bytes;
      // the eight-byte plane has room for either size.
      if (c.elementSize == 1) planes[i][0] = static_cast<uint8_t>(v[i]);
      else std::memcpy(planes[i].data(), &v[i], 2);
      in[i] = planes[i].data();
    }
    ASSERT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, in, nullptr, 1, 0, 1), 0u) << c.name;
    const uint32_t got = c.inkElement == 1 ? Int_GetInkQuantityBuf8(interm, 0, 0)[0] : Int_GetInkQuantityBuf16(interm, 0, 0)[0];
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Column o of each line reads pixel o / N; a one-line band runs slot 1 (the
// expanding kernel for an even N); the area is checked against the width.
TEST_F(XmtpConvert, ExpansionLinesAndWidth) {
  std::vector<uint8_t> line0(16), line1(16);
  for (int x = 0; x < 16; ++x) {
    line0[x] = static_cast<uint8_t>(10 * x);
    line1[x] = static_cast<uint8_t>(200 - 10 * x);
  }
  // Pointers run line by line, three planes each. Using one buffer for all three planes makes the
  // luminance equal the sample, since the weights add up to 100, so the expected values below are
  // simply the line's own bytes.
  const uint8_t* two[6] = {line0.data(), line0.data(), line0.data(), line1.data(), line1.data(), line1.data()};
  for (uint32_t n : {1u, 2u, 3u, 4u}) {
    IntIntermediateData* interm = Interm(static_cast<int32_t>(16 * n), 1);
    XMTPColorCvt* cvt = Converter(n, 1);
    ASSERT_NE(cvt, nullptr);
    const XMTPColorCvtKernel slot1 = n % 2 == 0 ? &Cnv_XMTPConvertExpandH2NxV2 : &Cnv_XMTPConvertNormal;
    EXPECT_EQ(cvt->kernel[0], &Cnv_XMTPConvertNormal) << n;
    EXPECT_EQ(cvt->kernel[1], slot1) << n;
    // Seven pixels starting at pixel 2. With N = 3 the written area is columns 6 to 26, and
    // dividing a column by 3 leads back to pixels 2 to 8.
    ASSERT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, two, nullptr, 7, 2, 2), 0u) << n;
    int32_t first = 0, count = 0;
    ASSERT_EQ(Int_GetWrittenArea(interm, &first, &count), 0);
    EXPECT_EQ(first, static_cast<int32_t>(2 * n));
    EXPECT_EQ(count, static_cast<int32_t>(7 * n));
    for (int32_t o = first; o < first + count; ++o) {
      ASSERT_EQ(Int_GetInkQuantityBuf8(interm, 0, 0)[o], line0[o / n]) << "N " << n << " column " << o;
      ASSERT_EQ(Int_GetInkQuantityBuf8(interm, 0, 1)[o], line1[o / n]) << "N " << n << " column " << o;
    }
    // One line: both lines of the intermediate data read line 0.
    ASSERT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, two, nullptr, 7, 2, 1), 0u) << n;
    for (int32_t o = first; o < first + count; ++o)
      ASSERT_EQ(Int_GetInkQuantityBuf8(interm, 0, 1)[o], line0[o / n]) << "one line, N " << n << " column " << o;
  }
  IntIntermediateData* interm = Interm(16, 1);
  XMTPColorCvt* cvt = Converter(1, 1);
  // Offset 6 plus 10 pixels ends exactly at the width of 16 and is accepted; 11 pixels would end
  // at 17.
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, two, nullptr, 10, 6, 2), 0u) << "ends at the width";
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, two, nullptr, 11, 6, 2), 1u) << "one past the width";
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, two, nullptr, 4, 0, 3), 1u) << "three lines";
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, nullptr, two, nullptr, 4, 0, 2), 1u) << "no random state";
  const uint8_t* holes[6] = {line0.data(), nullptr, line0.data(), line1.data(), line1.data(), line1.data()};
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, holes, nullptr, 4, 0, 2), 1u) << "a missing plane";
  EXPECT_EQ(Converter(0x20001, 1), nullptr) << "a reduction has no kernels";
}

// Nothing writes the intent lines: they keep the zeros of their creation.
TEST_F(XmtpConvert, IntentLinesStayZero) {
  IntIntermediateData* interm = Interm(16, 1, 1);
  XMTPColorCvt* cvt = Converter(1, 1, 1, 16, 1);
  // The intent input is nonzero on purpose: if it were copied through, the zero check at the end
  // would fail.
  std::vector<uint8_t> rgb(16, 200), intent(16, 0x7F);
  const uint8_t* in[6] = {rgb.data(), rgb.data(), rgb.data(), rgb.data(), rgb.data(), rgb.data()};
  const uint8_t* intents[2] = {intent.data(), intent.data()};
  EXPECT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, in, nullptr, 16, 0, 2), 1u) << "intent step without lines";
  ASSERT_EQ(Cnv_ColorConvertXMTP(cvt, interm, random, in, intents, 16, 0, 2), 0u);
  for (int l = 0; l < 2; ++l)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(Int_GetIntentBuf8(interm, l)[x], 0) << l << " " << x;
}

// ---- SML merge and expansion ----

// a + (b - a) * f / 256 rounded half away from zero, in floating point.
int32_t Rounded(int32_t a, int32_t b, int32_t f) {
  // The product is a small integer and 256 is a power of two, so the quotient is exact in a double
  // and a tie is a true half. Negative steps are rounded by magnitude: from 100 to 103 at 128 the
  // step 1.5 becomes 2, giving 102, and from 103 to 100 it becomes -2, giving 101.
  const double q = (b - a) * static_cast<double>(f) / 256.0;
  return a + static_cast<int32_t>(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}

// The fixed seed makes a failure repeatable. Both end values lie in 0 to 4080, so rising and
// falling steps occur, and the fraction stops at 255 because 256 would already be the next level.
TEST(XmtpSml, BlendRoundsHalfAwayFromZero) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const auto a = static_cast<int32_t>(rng() % 4081), b = static_cast<int32_t>(rng() % 4081);
    const auto f = static_cast<int32_t>(rng() % 256);
    ASSERT_EQ(Dcs_XmtpBlend(a, b, f), Rounded(a, b, f)) << a << " " << b << " " << f;
  }
}

// A source SML with four colours of 256 levels and two dots, used by value in plain TEST bodies.
// The rate tables come from the manager that the destructor deletes, so pointers into them must
// not outlive the fixture.
struct SmlFixture {
  SmlFixture() : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)) {
    colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);
    for (int k = 0; k < 4; ++k) {
      SmlColorData& c = sml.color[k];
      c.gradNum = 256;
      c.dotNum = 2;
      c.dotWeight[0] = 10;
      c.dotWeight[1] = 20;
      c.rate = static_cast<uint32_t*>(Mgr_AllocMem(mem, 256 * 2 * 4));
      // Rates are stored level by level, dot k of level g at g * 2 + k. Dot 0 rises and dot 1
      // falls, so blending meets both signs; the falling one ends at 1020 - 765 = 255 and cannot
      // wrap below zero.
      for (uint32_t g = 0; g < 256; ++g) {
        c.rate[g * 2] = g * 4 + static_cast<uint32_t>(k);
        c.rate[g * 2 + 1] = 1020 - g * 3;
      }
    }
  }
  ~SmlFixture() { Mgr_DeleteMemMgr(mem); }
  MgrMemMgr* mem;
  CgrClrMgr* colours;
  SmlData sml{};
};

TEST(XmtpSml, MergeReadsTheLevelEachRowGives) {
  SmlFixture f;
  SmlData* x = Dcs_CreateXMTPSmlData(&f.sml, nullptr, f.colours, f.mem);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->color[1].gradNum, 256u);
  EXPECT_EQ(x->color[1].rate[10], 0u) << "rates are not copied";
  EXPECT_EQ(x->color[4].rate, nullptr) << "entries past the output colours stay empty";
  // Source rates 100 and 103 at levels 18 and 19, then 103 and 100.
  SmlColorData src = f.sml.color[0];
  std::vector<uint32_t> rates(f.sml.color[0].rate, f.sml.color[0].rate + 512);
  src.rate = rates.data();
  rates[18 * 2] = 100;
  rates[19 * 2] = 103;
  rates[18 * 2 + 1] = 103;
  rates[19 * 2 + 1] = 100;
  std::vector<uint32_t> lut(256 * 3, 0);
  XMTPLutInfo info{lut.data(), 256, 1, 2, {}};
  lut[5 * 3 + 2] = 0x1280;   // level 5 of LUT column 2: level 18 and 128/256
  lut[6 * 3 + 2] = 65280;    // level 255
  lut[7 * 3 + 2] = 0x1300;   // exactly level 19
  // These entries run from 1600 to 51000, that is levels 6 to 199 with varied fractions; the top
  // level is left to row 6.
  for (uint32_t g = 8; g < 256; ++g) lut[g * 3 + 2] = g * 200;
  ASSERT_EQ(Dcs_GetSmlXMTPMergeLut(x, &src, &info, 3, 1, 2), 0u);
  // This pointer is read again after the last merge, so the test relies on merging into the
  // existing rate table rather than replacing it.
  const uint32_t* d = x->color[1].rate;
  EXPECT_EQ(d[5 * 2], 102u);
  EXPECT_EQ(d[5 * 2 + 1], 101u);
  // Level 255 has no level above it to blend with, so its rates are taken as they stand.
  EXPECT_EQ(d[6 * 2], rates[255 * 2]);
  EXPECT_EQ(d[6 * 2 + 1], rates[255 * 2 + 1]);
  EXPECT_EQ(d[7 * 2], 103u);
  for (uint32_t g = 8; g < 256; ++g) {
    const uint32_t e = g * 200, h = e >> 8;
    for (uint32_t k = 0; k < 2; ++k) {
      const int32_t want = h >= 255 ? static_cast<int32_t>(rates[255 * 2 + k])
                                    : Rounded(static_cast<int32_t>(rates[h * 2 + k]),
                                              static_cast<int32_t>(rates[(h + 1) * 2 + k]), static_cast<int32_t>(e & 255));
      ASSERT_EQ(d[g * 2 + k], static_cast<uint32_t>(want)) << g << " " << k;
    }
  }
  EXPECT_EQ(Dcs_GetSmlXMTPMergeLut(x, &src, nullptr, 3, 1, 2), 1u);
  EXPECT_EQ(Dcs_GetSmlXMTPMergeLut(x, &src, &info, 3, 1, 3), 1u) << "column past the row";
  // An ink the LUT has no column for gets the rates of amount 0 at every level.
  rates[0] = 7;
  rates[1] = 9;
  ASSERT_EQ(Dcs_GetSmlXMTPMergeLut(x, &src, &info, 3, 1, kAbsent), 0u);
  for (uint32_t g = 0; g < 256; ++g) {
    ASSERT_EQ(d[g * 2], 7u) << g;
    ASSERT_EQ(d[g * 2 + 1], 9u) << g;
  }
  XMTPLutInfo shortLut{lut.data(), 255, 1, 2, {}};
  EXPECT_EQ(Dcs_GetSmlXMTPMergeLut(x, &src, &shortLut, 3, 1, 2), 1u) << "fewer rows than levels";
}

TEST(XmtpSml, ExpansionTo65536Levels) {
  SmlFixture f;
  // The last blend goes from 1018 towards 4000 and at 255/256 gets only to 3988. With the
  // fixture's own 1022 it would round up to 1022, and repeating level 65279 would look the same as
  // reading source level 255.
  f.sml.color[2].rate[255 * 2] = 4000;  // a last step the blend cannot reach
  SmlColorData dst = f.sml.color[2];
  // The nonzero fill proves that the zeros expected above level 65280 are really written.
  std::vector<uint32_t> wide(65536 * 2, 0xDEADBEEF);
  // The copied struct still points at the source rates, which hold just 512 entries, so the
  // pointer must be redirected before expanding.
  dst.rate = wide.data();
  dst.gradNum = 65536;
  ASSERT_EQ(Dcs_ExpandSmlXMTP(&dst, &f.sml.color[2]), 0u);
  const uint32_t* s = f.sml.color[2].rate;
  // The 255 intervals of 256 steps cover levels 0 to 65279; for example level 257 is one 256th of
  // the way from source level 1 to 2.
  for (uint32_t j = 0; j < 255; ++j)
    for (uint32_t t = 0; t < 256; ++t)
      for (uint32_t k = 0; k < 2; ++k)
        ASSERT_EQ(wide[(j * 256 + t) * 2 + k],
                  static_cast<uint32_t>(Rounded(static_cast<int32_t>(s[j * 2 + k]), static_cast<int32_t>(s[(j + 1) * 2 + k]),
                                                static_cast<int32_t>(t))))
            << j << " " << t;
  EXPECT_EQ(wide[65280 * 2], wide[65279 * 2]);
  EXPECT_EQ(wide[65280 * 2 + 1], wide[65279 * 2 + 1]);
  EXPECT_NE(wide[65280 * 2], s[255 * 2]) << "not source level 255";
  for (uint32_t g = 65281; g < 65536; ++g) ASSERT_EQ(wide[g * 2] | wide[g * 2 + 1], 0u) << g;
  EXPECT_EQ(dst.gradNum, 65536u);
  SmlColorData one = f.sml.color[2];
  one.gradNum = 1;
  EXPECT_EQ(Dcs_ExpandSmlXMTP(&dst, &one), 1u) << "one level has nothing to blend";
}

}  // namespace
}  // namespace zr::hte
