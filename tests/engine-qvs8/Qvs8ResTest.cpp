/*
 * Checks how resources are parsed, shared, queried and released: LUTs, dithers with their
 * switching areas and offsets, print modes, user tables and calibration tables. The base fixture
 * supplies a fake host, its callbacks and a memory manager; the derived ones add numbered
 * resources and the managers a test needs. Many tests feed input with a single defect and compare
 * the detail it leaves, which is why the detail is cleared before such a call. Others count
 * fetches and live resources to show that a resource used in several places is read once and
 * released once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Dither.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte::q8test {
namespace {

using testkit::LutTag;

using testing::Exact;

// Shared ground of the resource tests. The members are initialised in the order they are declared,
// and each step needs the one before: the host gives the callbacks, and the callbacks give the
// memory manager. The destructor body runs before the members go, so the host and the held bytes
// still exist while the memory manager is deleted.
class Q8Res : public ::testing::Test {
 protected:
  Q8Res() { ClearDetail(); }
  ~Q8Res() override { Mgr_DeleteMemMgr(mem); }
  RscLutParser* Parse(const Bytes& b) {
    // The bytes stay alive until the fixture ends, so a parser may go on pointing into them.
    // Holding them through unique_ptr keeps each Exact object in place when the vector grows.
    held.push_back(std::make_unique<Exact>(b));
    return QVSCreateLutResParser(held.back()->data.get(), held.back()->size, cb.Memcmp, cb.Atoi, mem);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  std::vector<std::unique_ptr<Exact>> held;
};

// ---- LUT resources ---------------------------------------------------------------

LutTag Clut(uint8_t dim, std::vector<uint8_t> codes, std::vector<uint16_t> axis) {
  size_t points = 1;
  // The grid has the axis length to the power of dim points: two positions on three axes make 8
  // points, each with one value per code.
  for (uint8_t k = 0; k < dim; ++k) points *= axis.size();
  std::vector<uint16_t> lut(points * codes.size());
  // A value equals its index as long as the index is below 251, so an expected result can be
  // worked out from the position, and it fits the one-byte tables.
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint16_t>(i % 251);
  return testkit::LutColorTag("clut", dim, codes, axis, lut, 1);
}

TEST_F(Q8Res, LutDetails) {
  LutTag unequal = Clut(3, {1}, {0, 255});
  unequal.body[4] = 3;  // second axis claims three points
  LutTag axes4 = Clut(4, {1}, {0, 255});
  axes4.body[8 + 3 * 2] = 1;  // fourth axis starts at 1
  Bytes badSig = testkit::WriteLutRes({Clut(3, {1}, {0, 255})});
  badSig[1] = 'Q';
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t detail;
  };
  // Each row carries a defect with a detail of its own. A null parser alone would not tell which
  // check refused the resource.
  const Case cases[] = {
      {"signature", badSig, 4451},
      {"version", testkit::WriteLutRes({Clut(3, {1}, {0, 255})}, "5000"), 4452},
      {"gray gamma against target gamma",
       testkit::WriteLutRes({testkit::LutGrayTag({1}, 22, 2, {0, 255}, {1, 2}), testkit::LutGammaTag("gama", {23})}),
       4453},
      {"colour dimension 2", testkit::WriteLutRes({Clut(2, {1}, {0, 255})}), 4454},
      {"unequal grid counts", testkit::WriteLutRes({unequal}), 4455},
      {"fourth axis differs", testkit::WriteLutRes({axes4}), 4456},
      {"colour grid ends at 254", testkit::WriteLutRes({Clut(3, {1}, {0, 64, 128, 192, 254})}), 4457},
      {"mono grid ends at 200", testkit::WriteLutRes({testkit::LutMonoTag("mlut", 1, {0, 200}, {1, 2}, 1)}), 4458},
      {"gray maximum code 4", testkit::WriteLutRes({testkit::LutGrayTag({1}, 22, 4, {0, 255}, {1, 2})}), 4459},
      {"gray grid decreases", testkit::WriteLutRes({testkit::LutGrayTag({1}, 22, 1, {0, 9, 3, 255}, {1, 2, 3, 4})}),
       4460},
  };
  for (const Case& k : cases) {
    // A detail that is already set is not replaced by a later one, so without this the first row's
    // number would show up in the rows after it.
    ClearDetail();
    EXPECT_EQ(Parse(k.bytes), nullptr) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
}

TEST_F(Q8Res, LutChannelsAndReadModes) {
  // Position 255 ends the channel list: codes 0 and 1 count, and the 3 behind it does not.
  RscLutParser* p = Parse(testkit::WriteLutRes({Clut(3, {0, 1, 255, 3}, {0, 255})}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QVSGetLutColorChannels(p), 2);
  // The filler shows which elements the call leaves untouched.
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(QVSGetLutColor3dLut(p, 1, 0, 1, 0, -1, out), 0) << "mode 0 needs no colour-10 order";
  // Point (1, 0, 1) is point 5 of the 2 x 2 x 2 grid: values 20 and 21.
  EXPECT_EQ(out[0], 20);
  // A point still stores four values although two channels are read, so point 5 starts at 5 x 4 =
  // 20.
  EXPECT_EQ(out[1], 21);
  EXPECT_EQ(out[2], 0xEE) << "only the channels before position 255";
  // Grid index 2 is past the two points of the first axis; the next call fails on read mode 3
  // instead.
  EXPECT_EQ(QVSGetLutColor3dLut(p, 2, 0, 0, 0, 0, out), -1);
  EXPECT_EQ(QVSGetLutColor3dLut(p, 0, 0, 0, 3, 0, out), -1);
  EXPECT_EQ(QVSGetLutColor4dLut(p, 0, 0, 0, 0, 0, 0, out), -1) << "a 3D table";

  RscLutParser* six = Parse(testkit::WriteLutRes({Clut(3, {1, 2, 3, 4, 5, 6}, {0, 255})}));
  ASSERT_NE(six, nullptr);
  uint8_t v[6];
  // Point (0, 0, 1) is point 1 and holds 6 to 11. Mode 2 keeps the value at the given position 5
  // and zeroes the rest; mode 1, below, does the opposite.
  ASSERT_EQ(QVSGetLutColor3dLut(six, 0, 0, 1, 2, 5, v), 0);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 11}));
  ASSERT_EQ(QVSGetLutColor3dLut(six, 0, 0, 1, 1, 5, v), 0);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 6), (std::vector<uint8_t>{6, 7, 8, 9, 10, 0}));
}

TEST_F(Q8Res, LutWithoutColourTableAnd16BitTablesUnknown) {
  RscLutParser* mono = Parse(testkit::WriteLutRes({testkit::LutMonoTag("mlut", 1, {0, 255}, {3, 4}, 1)}));
  ASSERT_NE(mono, nullptr);
  // Without a colour table the colour queries answer -1, while the mono queries on the same parser
  // still work.
  EXPECT_EQ(QVSGetLutColorDimension(mono), -1);
  EXPECT_EQ(QVSGetLutColorGridNum(mono), -1);
  EXPECT_EQ(QVSGetLutMonoInkNum(mono), 1);
  EXPECT_EQ(QVSGetLutMonoInkCode(mono, 0), 0);
  EXPECT_EQ(QVSGetLutMonoInkCode(mono, 1), -1);
  EXPECT_EQ(QVSGetLutMonoGridPos(mono, 1), 255);
  // This build has no 16-bit tables: a "wlut" is an unknown tag.
  RscLutParser* wide = Parse(testkit::WriteLutRes(
      {testkit::LutColorTag("wlut", 3, {1}, {0, 65280}, std::vector<uint16_t>(8, 7), 2)}));
  // The parse itself succeeds: an unknown tag is passed over rather than refused.
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(QVSGetLutColorDimension(wide), -1);
}

TEST_F(Q8Res, GrayValuesAreSigned) {
  RscLutParser* p = Parse(testkit::WriteLutRes(
      {Clut(3, {1, 2}, {0, 255}), testkit::LutGrayTag({1, 2}, 22, 2, {0, 255}, {0xFFFE, 5, 7, 0x8000})}));
  ASSERT_NE(p, nullptr);
  int32_t out[2];
  // The 16-bit words are read as two's complement, so 0xFFFE comes out as -2. The first grid point
  // holds the pair -2 and 5.
  ASSERT_EQ(QVSGetLut16GrayLut(p, 0, 0, -1, out), 0);
  EXPECT_EQ(out[0], -2);
  EXPECT_EQ(out[1], 5);
  // The second grid point holds 7 and 0x8000. Mode 2 with position 1 drops the 7 and keeps the
  // other, which is -32768.
  ASSERT_EQ(QVSGetLut16GrayLut(p, 1, 2, 1, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(QVSGetLut16GrayLut(p, 2, 0, 0, out), -1);
}

TEST_F(Q8Res, CutLutResourcesAreRefusedWithoutOverread) {
  const Bytes full = testkit::WriteLutRes({Clut(3, {1, 2}, {0, 128, 255}),
                                           testkit::LutMonoTag("mlut", 1, {0, 255}, {3, 4}, 1),
                                           testkit::LutGrayTag({1}, 22, 2, {0, 255}, {1, 2}),
                                           testkit::LutGammaTag("cdbg", {100, 110})});
  // The uncut resource must parse first. Otherwise the loop would also pass if the resource were
  // refused for some reason other than its length.
  ASSERT_NE(Parse(full), nullptr);
  // Goes through each length from 0 to one byte short, so cuts inside headers, axes and values are
  // met as well as cuts between tags.
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_EQ(Parse(Bytes(full.begin(), full.begin() + static_cast<long>(n))), nullptr) << n;
  }
}

// ---- dither resources --------------------------------------------------------------

class Q8Dither : public Q8Res {
 protected:
  // Adds two 4 x 4 dithers whose thresholds differ by 100, a 64 x 1 dither and, as resource 60,
  // the offset table that Mgr passes on. The callbacks are taken again after the resources are
  // set, and the resource manager is created from that copy.
  Q8Dither() {
    host.SetResource(40, PlainDither(4, 4));
    host.SetResource(41, PlainDither(4, 4, 100));
    host.SetResource(60, testkit::WriteDitherOffset(
                             1, {{1, 1, 0, 1, 1, 0}, {3, 4, 1, 1, 2, 0}, {1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 0}}));
    host.SetResource(64, PlainDither(64, 1));
    cb = host.Callbacks();
    res = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
    colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  }
  // This body runs before the base destructor, so the resource manager is gone before the memory
  // manager it was created with.
  ~Q8Dither() override { QVSDeleteResMgr(res); }
  QvsDthResMgr* Mgr(uint32_t no) { return QVSCreateDthResMgr(no, 60, colours, cb.Memcmp, res, mem); }
  RscResMgr* res;
  CgrClrMgr* colours;
};

TEST_F(Q8Dither, SwitchRefusals) {
  // Resource 50 has seven areas, 51 has 17 entries in its one area and 52 has only three. Each is
  // refused for its own reason.
  host.SetResource(50, Switch(std::vector<std::vector<uint16_t>>(7, {40, 40, 40, 40}), 4));
  host.SetResource(51, Switch({std::vector<uint16_t>(17, 40)}, 17));
  host.SetResource(52, Switch({{40, 40, 40}}, 3));
  const struct {
    uint32_t no, detail;
  } cases[] = {{50, 5156}, {51, 5155}, {52, 5153}};
  for (const auto& k : cases) {
    ClearDetail();
    EXPECT_EQ(Mgr(k.no), nullptr) << k.no;
    EXPECT_EQ(DetailNow(), k.detail) << k.no;
  }
}

TEST_F(Q8Dither, PlainDitherIsOneAreaAndLeavesTheDetail) {
  // The second round starts with a detail already set, which would reveal a build that clears or
  // replaces it.
  for (uint32_t before : {0u, 4152u}) {
    ClearDetail();
    QVSSetErrorInfo(before);
    QvsDthResMgr* m = Mgr(40);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(QVSGetDthResAreaNum(m), 1);
    EXPECT_EQ(DetailNow(), before) << "another instance's first failure stays";
    EXPECT_EQ(QVSIsSameDth(m, 0, 1, 0, 3), 1);
    EXPECT_EQ(QVSGetDthResMgrSizeH(m, 1, 1), -1) << "area past the count";
    EXPECT_EQ(QVSDeleteDthResMgr(m, mem), 0u);
  }
}

TEST_F(Q8Dither, AreasShareParsersAndReleaseThemOnce) {
  host.SetResource(53, Switch({{40, 41, 40, 41}, {41, 40, 41, 40}, {40, 40, 40, 40}}, 4));
  QvsDthResMgr* m = Mgr(53);
  ASSERT_NE(m, nullptr);
  // Area 0 gives colours 0 to 3 the dithers 40, 41, 40, 41, and area 1 gives them 41, 40, 41, 40.
  // Colour 1 of area 0 therefore matches colour 2 of area 1, but not colour 1 there.
  EXPECT_EQ(QVSGetDthResAreaNum(m), 3);
  // Output type 1: codes 1 2 3 0 sit at dither-offset positions 1 2 3 0.
  EXPECT_EQ(QVSIsSameDth(m, 0, 1, 1, 2), 1);
  EXPECT_EQ(QVSIsSameDth(m, 0, 1, 1, 1), 0);
  // Colour 2 of area 1 uses resource 41, whose thresholds start at 100, hence 101. Colour 1 of the
  // same area uses 40 and gives 1 at the same place.
  EXPECT_EQ(QVSGetDthResMgrThresh(m, 1, 2, 1, 0), 101);
  EXPECT_EQ(QVSGetDthResMgrThresh(m, 1, 1, 1, 0), 1);
  // Resource 40 is named eight times across the three areas, yet it is fetched once.
  EXPECT_EQ(host.resourceGets(40), 1);
  EXPECT_EQ(QVSDeleteDthResMgr(m, mem), 0u) << "a shared parser released twice would fail";
  EXPECT_EQ(QVSDeleteDthResMgr(nullptr, mem), 4801u);
}

TEST_F(Q8Dither, OffsetsAndBlockThresholds) {
  host.SetResource(54, Switch({{40, 64, 40, 40}}, 4));
  QvsDthResMgr* m = Mgr(54);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(QVSGetDthResMgrSizeH(m, 0, 1), 64);
  EXPECT_EQ(QVSGetDthResMgrOffsetH(m, 0, 1), 49) << "3 x 64 / 4 + 1";
  EXPECT_EQ(QVSGetDthResMgrOffsetV(m, 0, 1), 0);
  ClearDetail();
  // The table has four offset entries, so position 4 is the first one outside it.
  EXPECT_EQ(QVSGetDthOffsetH(m->off, 0, 4, 64), -1);
  EXPECT_EQ(DetailNow(), 5053u);

  host.SetResource(70, [] {
    testkit::PlainDither d;
    d.width = 4;
    d.height = 4;
    // Each value from 0 to 15 occurs once, so no block has ties and the rank of an element is
    // unambiguous.
    d.thresholds = {9, 3, 14, 5, 1, 12, 0, 8, 2, 4, 6, 7, 10, 11, 13, 15};
    return testkit::WritePlainDither(d);
  }());
  QvsDthResMgr* b = Mgr(70);
  ASSERT_NE(b, nullptr);
  int32_t order = -1;
  // Block 1 of 2 x 2 blocks is the upper-right one: {14, 5, 0, 8}.
  EXPECT_EQ(QVSGetDthResMgrUBECThresh(b, 0, 1, 1, 0, 2, 2, &order), 0);
  EXPECT_EQ(order, 3) << "14 is the largest of its block";
  // The call gives two separate answers for element 3. The return value is entry 3 of the block's
  // sorted thresholds {0, 5, 8, 14}, which is 14; order is the rank of the 8 that stands at
  // element 3, which is 2.
  EXPECT_EQ(QVSGetDthResMgrUBECThresh(b, 0, 1, 1, 3, 2, 2, &order), 14);
  EXPECT_EQ(order, 2);
  // A 4 x 4 matrix holds four 2 x 2 blocks, numbered 0 to 3.
  EXPECT_EQ(QVSGetDthResMgrUBECThresh(b, 0, 1, 4, 0, 2, 2, &order), -1) << "past the matrix";
  EXPECT_EQ(QVSGetDthResMgrUBECThresh(b, 0, 1, 0, 0, 8, 2, &order), -1) << "wider than the matrix";
}

// A UBEC matrix answers a block geometry whose element count is its own
// block's (4 x 2 here): 2 x 4 and 8 x 1 as well, 4 x 4 not.
TEST_F(Q8Dither, UbecBlockSizeIsTheElementCount) {
  // A word carries the order in its top hex digit and the threshold below it. Element 4 is 0x4001,
  // so the rows that fit expect threshold 1 and order 4.
  host.SetResource(71, testkit::WriteUbecDither(
                           {4, 2, 4, 2, 8, 0, 0, {0x0005, 0x1004, 0x2003, 0x3002, 0x4001, 0x5000, 0x6007, 0x7006}}));
  QvsDthResMgr* m = Mgr(71);
  ASSERT_NE(m, nullptr);
  struct Row {
    int32_t w, h, want;
  };
  for (const Row r : {Row{4, 2, 1}, Row{2, 4, 1}, Row{8, 1, 1}, Row{4, 4, -1}, Row{2, 2, -1}}) {
    int32_t order = -1;
    EXPECT_EQ(QVSGetDthResMgrUBECThresh(m, 0, 1, 0, 4, r.w, r.h, &order), r.want) << r.w << " x " << r.h;
    if (r.want >= 0) {
      EXPECT_EQ(order, 4);
    }
  }
  EXPECT_EQ(QVSDeleteDthResMgr(m, mem), 0u);
}

TEST_F(Q8Dither, CutSwitchResourcesAreRefused) {
  const Bytes full = Switch({{40, 41, 40, 41}, {41, 40, 41, 40}}, 4);
  // Length 0 is included, so an empty resource must be refused too. Each piece gets a buffer of
  // exactly its own size.
  for (size_t n = 0; n < full.size(); ++n) {
    Exact e(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
    EXPECT_EQ(QVSCreateDthSwcResParser(e.data.get(), e.size, cb.Memcmp, mem), nullptr) << n;
  }
  Exact e(full);
  QvsDthSwcParser* p = QVSCreateDthSwcResParser(e.data.get(), e.size, cb.Memcmp, mem);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QVSGetDthResNo(p, 1, 0), 41);
  ClearDetail();
  // Area 2 is just past the two that exist, and the lookup reports this through the detail as well
  // as by -1.
  EXPECT_EQ(QVSGetDthResNo(p, 2, 0), -1);
  EXPECT_EQ(DetailNow(), 5154u);
}

// ---- print modes and resource reading ------------------------------------------------

class Q8Read : public Q8Res {
 protected:
  // Most kinds of resource are set under two numbers with the same content. Whether two modes
  // share a parser, or are refused for differing, therefore shows as a matter of resource numbers,
  // not of bytes.
  Q8Read() {
    host.SetResource(10, Lut());
    host.SetResource(11, Lut());
    host.SetResource(20, Rate());
    host.SetResource(21, Rate());
    host.SetResource(30, Sml());
    host.SetResource(32, Sml());
    host.SetResource(40, PlainDither(4, 4));
    host.SetResource(42, PlainDither(4, 4));
    host.SetResource(41, Offsets());
    cb = host.Callbacks();
    colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 3, mem);
  }
  // Reads the modes of intents `a` and `b` from an index of the photo mode
  // and a text mode changed by `text`.
  uint32_t Read(const ModeLine& text, int32_t a, int32_t b, QvsReadController** out) {
    ModeLine t = PhotoMode();
    t["DocType"] = "text";
    // Applied last, so a row can also replace the DocType set just above; the duplicate photo mode
    // is made that way.
    for (const auto& [k, v] : text) t[k] = v;
    host.SetResourceText(0, IndexOf({PhotoMode(), t}));
    *out = QVSCreateResReadController(&cb, mem);
    const _QVS_HALFTONE_INFO ht{1, 100, a, 0, 3, 600, 600, 2, 0, 1, 1};
    const int32_t intents[2] = {a, b};
    const uint32_t rc = QVSFindPrintMode(*out, &ht, intents);
    // Resources are read only after the modes were found. The controller reaches the caller
    // through out in either case, so the caller must delete it after a failure too.
    return rc != 0 ? rc : QVSReadAllResource(*out, colours);
  }
  CgrClrMgr* colours;
};

TEST_F(Q8Read, SecondModeSharesWhatIsTheSame) {
  QvsReadController* c = nullptr;
  // The text mode differs from the photo mode in its SML number alone, so everything but the SML
  // parser should be shared.
  ASSERT_EQ(Read({{"cSMB-ID", "32"}}, kPhoto, kText, &c), 0u);
  EXPECT_EQ(QVSGetIntentNum(c), 2);
  EXPECT_EQ(QVSGetLutParser(c, 1), QVSGetLutParser(c, 0));
  EXPECT_NE(QVSGetSmlParser(c, 1, 0), QVSGetSmlParser(c, 0, 0));
  EXPECT_EQ(QVSGetDthResMgr(c, 1), QVSGetDthResMgr(c, 0));
  EXPECT_EQ(QVSGetDitherNoTbl(c, 1), 0);
  // Index 2 is past the two modes: pointer queries answer null there, and the double gamma answers
  // 0.
  EXPECT_EQ(QVSGetLutParser(c, 2), nullptr);
  EXPECT_STREQ(QVSGetInkSetStr(c, 1), "3_CMYK");
  EXPECT_EQ(QVSGetDblGamma255(c, 0), 100);
  EXPECT_EQ(QVSGetDblGamma255(c, 2), 0);
  EXPECT_EQ(host.resourceGets(10), 1) << "one LUT resource read once";
  EXPECT_EQ(QVSDeleteResReadController(c), 0u) << "a shared parser released twice would fail";
  EXPECT_EQ(host.liveResources(), 0u);
}

TEST_F(Q8Read, Refusals) {
  struct Case {
    const char* what;
    ModeLine text;
    int32_t second;
    uint32_t result;
    uint32_t detail;
  };
  // A second mode must agree with the first in rate and dither but may bring its own LUT, so the
  // third row succeeds with detail 0.
  const Case cases[] = {
      {"second mode with another rate", {{"INK-ID", "21"}}, kText, 4128, 4154},
      {"second mode with another dither", {{"ubec_dither", "42"}}, kText, 4129, 4154},
      {"second mode with another LUT", {{"CMM-ID", "11"}}, kText, 0, 0},
      {"two rows for the photo mode", {{"DocType", "photo"}}, -1, 4132, 4152},
      {"no mode for the second intent", {}, kGraphics, 4131, 4153},
  };
  for (const Case& k : cases) {
    ClearDetail();
    QvsReadController* c = nullptr;
    EXPECT_EQ(Read(k.text, kPhoto, k.second, &c), k.result) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
    // Deleting must work on a controller that stopped halfway, and must give back what was fetched
    // up to then.
    EXPECT_EQ(QVSDeleteResReadController(c), 0u) << k.what;
    EXPECT_EQ(host.liveResources(), 0u) << k.what;
  }
}

TEST_F(Q8Read, SecondIntentEqualToTheFirstIsOneMode) {
  QvsReadController* c = nullptr;
  ASSERT_EQ(Read({}, kPhoto, kPhoto, &c), 0u);
  // Equal intents are merged into one mode, so index 1 has no parser although two intents were
  // passed in.
  EXPECT_EQ(QVSGetIntentNum(c), 1);
  EXPECT_EQ(QVSGetRateParser(c, 1), nullptr);
  EXPECT_EQ(QVSDeleteResReadController(c), 0u);
  EXPECT_EQ(QVSDeleteResReadController(nullptr), 4141u);
}

TEST_F(Q8Read, UserAndCalibrationTables) {
  ClearDetail();
  // Seventeen colours are turned down through a zero colour count alone; no detail is set, unlike
  // the entry count below.
  const Bytes seventeen = {17, 0, 1, 0};
  EXPECT_EQ(QVSCreateUserLutParser(seventeen.data(), 4 + 17).color_num, 0u);
  EXPECT_EQ(DetailNow(), 0u);
  Bytes many = {2, 0, 0x2C, 0x01};  // 300 entries
  // All 2 x 300 bytes are there, so the refusal comes from the number of entries and not from a
  // short buffer.
  many.resize(4 + 600);
  EXPECT_EQ(QVSCreateUserLutParser(many.data(), static_cast<uint32_t>(many.size())).entries, nullptr);
  EXPECT_EQ(DetailNow(), 5451u);
  const Bytes two = {2, 0, 2, 0, 10, 20, 30, 40};
  const QvsUserLut u = QVSCreateUserLutParser(two.data(), 8);
  uint32_t words[2];
  EXPECT_EQ(QVSGetUserLutData(&u, 1, words), 2u);
  EXPECT_EQ(words[1], 40u);
  // Only entries 0 and 1 exist; a request past them reports that 0 words were written.
  EXPECT_EQ(QVSGetUserLutData(&u, 2, words), 0u);

  // Curves from 128, 512 bytes each; `last` is where the last curve starts.
  auto calib = [](uint32_t total, uint32_t inks, uint32_t last) {
    Bytes b(total, 0);
    testkit::PutLe32(b, 0, total);
    testkit::PutLe16(b, 8, 400);
    testkit::PutLe32(b, 16, 256);
    testkit::PutLe32(b, 20, 12);
    testkit::PutLe32(b, 24, inks);
    // At most twelve start offsets are written, the last at byte 120, so they stay clear of the
    // curves at 128. With 13 inks the twelve written are all regular, which leaves the count as
    // the only defect.
    for (uint32_t i = 0; i < inks && i < 12; ++i) testkit::PutLe32(b, 32 + 8 * i, i + 1 == inks ? last : 128 + 512 * i);
    return b;
  };
  const struct {
    uint32_t total, inks, last, detail;
  } cases[] = {{6272, 12, 5760, 0}, {6271, 12, 5760, 5255}, {6272, 13, 5760, 5254}, {640, 1, 128, 0},
               {6272, 12, 5761, 5255}};
  // Twelve curves need 128 + 12 x 512 = 6272 bytes, and the last one starts at 5760. A total of
  // 6271 cuts that curve by one byte, and a start of 5761 pushes it one byte past the end; both
  // give 5255.
  for (const auto& k : cases) {
    ClearDetail();
    const Bytes t = calib(k.total, k.inks, k.last);
    const DcsClbTblParser p = QVSCreateClbTblParser(t.data(), static_cast<uint32_t>(t.size()));
    EXPECT_EQ(p.count, k.detail == 0 ? k.inks : 0u) << k.total;
    EXPECT_EQ(DetailNow(), k.detail) << k.total;
  }
}

}  // namespace
}  // namespace zr::hte::q8test
