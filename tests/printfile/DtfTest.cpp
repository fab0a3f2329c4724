// The DTF print-file writer: its records byte for byte, the lines of a page
// through the body reader, the page size it announces and the join of
// multi-level layers.
#include <cstring>

#include "render/pagerecords/BuildVariant.h"
#include "render/writer/DtfFilePrintData.h"
#include "tests/printfile/PrintFileFixture.h"

namespace {

using zr::pftest::Band;
using zr::pftest::PrintFile;
using zr::pftest::SetOf;
using Bytes = std::vector<uint8_t>;

Bytes LineRecord(uint8_t code) { return {0x01, 0x01, 0, 0, 0x04, 0, 0, 0, code, 0, 0, 0}; }

TEST(DtfRecords, BitRecordsOfOneLine) {
  struct Case {
    const char* name;
    int bits;
    Bytes line;
    Bytes high, low;  // whole records; empty: not written
  } cases[] = {
      {"one bit, five bytes", 1, {0x80, 0, 0, 0, 0x01},
       {0x01, 0x02, 0, 0, 2, 0, 0, 0, 0x01, 0, 0, 0, 0x80, 0, 0, 0}, {}},
      {"one bit, first and last pixel of a word", 1, {0x80, 0, 0, 0x01},
       {0x01, 0x02, 0, 0, 1, 0, 0, 0, 0x01, 0, 0, 0x80}, {}},
      {"one bit, all zero", 1, {0, 0, 0}, {}, {}},
      {"two bits, pixels 3 2 1 0", 2, {0xE4}, {0x01, 0x04, 0, 0, 1, 0, 0, 0, 0x03, 0, 0, 0},
       {0x02, 0x04, 0, 0, 1, 0, 0, 0, 0x05, 0, 0, 0}},
      {"two bits, only high bits", 2, {0xAA, 0, 0, 0, 0, 0, 0, 0, 0x80},
       {0x01, 0x04, 0, 0, 2, 0, 0, 0, 0x0F, 0, 0, 0, 0x01, 0, 0, 0}, {}},
      {"two bits, only low bits", 2, {0, 0x55}, {}, {0x02, 0x04, 0, 0, 1, 0, 0, 0, 0xF0, 0, 0, 0}},
      {"two bits, all zero", 2, {0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    Bytes high, low;
    CDtfFilePrintData::GetHalftoneBitData(c.line.data(), static_cast<unsigned>(c.line.size()), c.bits, high, low);
    EXPECT_EQ(high, c.high) << c.name;
    EXPECT_EQ(low, c.low) << c.name;
  }
}

class Dtf : public PrintFile {
 protected:
  void SetUp() override {
    PrintFile::SetUp();
    store.SetInts(2348, {11, 12, 13});
    store.SetInts(2345, {1, 2, 3});
    store.SetInt(2341, 0);
    store.SetInt(2342, 0);
  }
  void Begin(CDtfFilePrintData& w, int width = 64, int height = 40) {
    SetPage(width, height, 6);
    ASSERT_EQ(Open(w, 6), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w, inks), 0);
    host.Clear();
  }
  int Write(CDtfFilePrintData& w, std::vector<Band>& layers, int first_line) {
    CHTOutputSet s = SetOf(layers, first_line);
    return w.CreatePrintData(s, static_cast<int>(inks.size()), inks.data(), 0);
  }
  std::vector<int32_t> inks = {1, 2, 3};
};

TEST_F(Dtf, LineRecordsForEveryInkAndBitDataOnlyForPlanesWithDots) {
  CDtfFilePrintData w;
  Begin(w);
  // Only ink 2 has a plane; its first line has one dot, its second none.
  std::vector<Band> layers{Band({2}, 2, 8, 1)};
  std::fill(layers[0].data.begin(), layers[0].data.end(), 0);
  layers[0].Line(0, 0)[0] = 0x80;
  ASSERT_EQ(Write(w, layers, 0), 0);
  const Bytes dot = {0x01, 0x02, 0, 0, 2, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(host.BodyChunks(), (std::vector<Bytes>{LineRecord(11), LineRecord(12), dot, LineRecord(13), LineRecord(11),
                                                   LineRecord(12), LineRecord(13)}));
  EXPECT_EQ(w.NextLine(), 2);
}

TEST_F(Dtf, LinesAboveTheFirstBandAreLineRecordsWithoutData) {
  CDtfFilePrintData w;
  Begin(w);
  std::vector<Band> layers{Band({1, 2, 3}, 3, 8, 2)};
  ASSERT_EQ(Write(w, layers, 10), 0);
  const auto chunks = host.BodyChunks();
  ASSERT_GE(chunks.size(), 30u);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(chunks[i], LineRecord(static_cast<uint8_t>(11 + i % 3))) << i;
  EXPECT_EQ(w.NextLine(), 13);
}

// The print-file ink table (2345): the current family's DTF writer does
// without it, the Q3 family's refuses a band's data.
TEST_F(Dtf, BandDataWithoutThePrintFileInkTable) {
  for (bool table : {true, false}) {
    SCOPED_TRACE(table);
    if (!table) store.Remove(2345);
    CDtfFilePrintData w;
    Begin(w);
    std::vector<Band> layers{Band({1, 2, 3}, 2, 8, 3)};
    EXPECT_EQ(Write(w, layers, 0), !table && ZR_RDQ3 ? 0x7F000000 : 0);
  }
}

TEST_F(Dtf, AnInkWithoutFileCodeFailsTheBand) {
  CDtfFilePrintData w;
  store.SetInts(2348, {11, 12});
  Begin(w);
  std::vector<Band> layers{Band({1, 2, 3}, 1, 8, 3)};
  EXPECT_EQ(Write(w, layers, 0), 0x7F000000);
  EXPECT_EQ(w.ConvertInkCode(inks.data(), 3, 2), 12);
  EXPECT_EQ(w.ConvertInkCode(inks.data(), 3, 3), -1);
  EXPECT_EQ(w.ConvertInkCode(inks.data(), 3, 9), -1);
  EXPECT_EQ(w.ConvertInkCode(nullptr, 3, 1), -1);
}

// Whole pages read back: every band's planes where the band put them, zero
// lines elsewhere, the page filled to its height; the second page's first
// band starts below its top and still gets its empty lines.
TEST_F(Dtf, PagesReadBackAsTheBandsPlanes) {
  for (int bits : {1, 2}) {
    SCOPED_TRACE(bits);
    store.SetInt(1568, bits);
    host.Clear();
    CDtfFilePrintData w;
    constexpr int kWidth = 100, kHeight = 30;
    const int line_bytes = (kWidth * bits + 7) / 8;
    SetPage(kWidth, kHeight, 6);
    ASSERT_EQ(Open(w, 6), 0);
    ASSERT_EQ(w.StartJob(), 0);
    struct BandAt {
      int top, lines;
    };
    const std::vector<std::vector<BandAt>> pages = {{{0, 8}, {8, 8}, {20, 4}}, {{5, 10}}};
    std::vector<std::vector<Bytes>> want[2];
    for (size_t p = 0; p < pages.size(); ++p) {
      ASSERT_EQ(StartPage(w, inks), 0);
      want[p].assign(3, std::vector<Bytes>(kHeight, Bytes(static_cast<size_t>(line_bytes), 0)));
      for (const BandAt& b : pages[p]) {
        std::vector<Band> layers{Band({3, 1, 2}, b.lines, line_bytes, static_cast<unsigned>(b.top + 100 * p))};
        // Pixels past the page width stay clear, as the stage leaves them.
        const int used = kWidth * bits % 8;
        for (int k = 0; k < 3; ++k)
          for (int y = 0; y < b.lines; ++y) {
            if (used != 0) layers[0].Line(k, y)[line_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
            // The list is (1, 2, 3): code c is the list's ink c - 1.
            want[p][static_cast<size_t>(layers[0].codes[static_cast<size_t>(k)] - 1)][static_cast<size_t>(b.top + y)] =
                layers[0].LineCopy(k, y);
          }
        ASSERT_EQ(Write(w, layers, b.top), 0);
      }
      ASSERT_EQ(w.EndPage(1, 0), 0);
      EXPECT_EQ(w.NextLine(), kHeight);
    }
    ASSERT_EQ(w.EndJob(), 0);
    const auto bodies = host.PageBodies();
    ASSERT_EQ(bodies.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      zr::testkit::FilePage got;
      size_t used = 0;
      std::string error;
      ASSERT_TRUE(zr::testkit::ReadDtfPage(bodies[p].data(), bodies[p].size(), kHeight, 3, bits,
                                           static_cast<size_t>(line_bytes), got, used, error))
          << error;
      EXPECT_EQ(used, bodies[p].size()) << "page " << p;
      EXPECT_EQ(got.codes, (std::vector<int32_t>{11, 12, 13}));
      EXPECT_EQ(got.planes, want[p]) << "page " << p;
    }
  }
}

// A print-file ink table (2345) in another order than the band's inks: the
// Q3 family writes each line in the table's order, ink i of the table under
// file code i (2348); the current family writes the band's own list. Read
// back with the body reader, each file code's plane is that ink's.
TEST_F(Dtf, LinesInTheOrderOfTheInkTable) {
  store.SetInts(2345, {3, 1, 2});
  CDtfFilePrintData w;
  constexpr int kHeight = 4, kLineBytes = 8;
  Begin(w, 64, kHeight);
  std::vector<Band> layers{Band({1, 2, 3}, kHeight, kLineBytes, 21)};
  ASSERT_EQ(Write(w, layers, 0), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  const std::vector<int32_t> order = ZR_RDQ3 ? std::vector<int32_t>{3, 1, 2} : inks;
  std::vector<std::vector<Bytes>> want;
  for (int32_t ink : order) {
    want.emplace_back();
    for (int y = 0; y < kHeight; ++y) want.back().push_back(layers[0].LineCopy(ink - 1, y));
  }
  zr::testkit::FilePage got;
  size_t used = 0;
  std::string error;
  const Bytes body = host.Body();
  ASSERT_TRUE(zr::testkit::ReadDtfPage(body.data(), body.size(), kHeight, 3, 1, kLineBytes, got, used, error)) << error;
  EXPECT_EQ(used, body.size());
  EXPECT_EQ(got.codes, (std::vector<int32_t>{11, 12, 13}));
  EXPECT_EQ(got.planes, want);
}

TEST_F(Dtf, JobCommentAsUtf16Units) {
  struct Case {
    std::string comment;
    Bytes units;
    int32_t count;
  } cases[] = {
      {"ab", {0x61, 0, 0x62, 0}, 2},
      {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0, 0xAC, 0x20}, 2},
      {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}, 2},
  };
  for (const Case& c : cases) {
    store.SetString(1302, c.comment);
    store.SetInt(2344, 99);
    store.Declare(2343, PRT_KIND_BYTES);
    CDtfFilePrintData w;
    w.SetPRTInfoSet(&store);
    ASSERT_EQ(w.SetCommentLength(), 0);
    int n = 0;
    void* p = nullptr;
    ASSERT_EQ(store.GetValueNum(2343, &n, 0), 0);
    ASSERT_EQ(store.GetValue(2343, &p, 0), 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n), c.units) << c.comment;
    int32_t count = 0;
    ASSERT_EQ(store.GetValue(2344, &p, 0), 0);
    std::memcpy(&count, p, 4);
    EXPECT_EQ(count, c.count) << c.comment;
  }
  // Without the length parameter nothing changes.
  store.Remove(2344);
  store.Declare(2343, PRT_KIND_BYTES);
  CDtfFilePrintData w;
  w.SetPRTInfoSet(&store);
  ASSERT_EQ(w.SetCommentLength(), 0);
  int n = -1;
  store.GetValueNum(2343, &n, 0);
  EXPECT_EQ(n, 0);
}

TEST_F(Dtf, PageSizeOfStackedAndMultiLevelPages) {
  struct Case {
    const char* name;
    std::vector<std::pair<PARAM_ID, int32_t>> params;
    int result;
    int32_t width, height;  // expected 2341, 2342 (unchanged: 0, 0)
  } cases[] = {
      {"stacked, 2 x 2", {{1610, 2}, {1568, 2}, {829, 720}, {830, 720}}, 0, 200, 80},
      {"stacked, 1 x 2", {{1610, 2}, {1568, 2}, {829, 360}, {830, 720}}, 0, 100, 80},
      {"stacked without 830", {{1610, 2}, {1568, 2}, {829, 720}}, 0x7F000000, 0, 0},
      {"multi-level", {{1645, 4}, {1566, 720}, {1567, 1080}}, 0, 200, 120},
      {"multi-level without 1567", {{1645, 4}, {1566, 720}}, 0x7F000000, 0, 0},
      {"neither", {{1566, 720}, {1567, 1080}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    store = zr::testkit::FakePrtInfoSet();
    SetUp();
    for (const auto& [id, v] : c.params) store.SetInt(id, v);
    SetPage(100, 40, 6);
    CDtfFilePrintData w;
    ASSERT_EQ(Open(w, 6), 0);
    ASSERT_EQ(w.StartJob(), 0);
    EXPECT_EQ(StartPage(w, inks), c.result) << c.name;
    int32_t width = -1, height = -1;
    zr::stage::ReadIntParam(&store, 2341, &width);
    zr::stage::ReadIntParam(&store, 2342, &height);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    TearDown();
  }
}

// Three or more layer elements are sub-images of one two-bit image: the
// writer joins them and the page has the height its start announced. Two
// layer elements are written from the first.
TEST_F(Dtf, MultiLevelLayersAreJoinedAndFilledToTheAnnouncedHeight) {
  store.SetInt(1610, 2);
  store.SetInt(1568, 2);
  store.SetInt(829, 360);
  store.SetInt(830, 720);  // two sub-images: even and odd lines
  constexpr int kWidth = 32, kHeight = 10, kLineBytes = kWidth / 4;
  CDtfFilePrintData w;
  Begin(w, kWidth, kHeight);
  // A full image of 2 x 4 lines from line 2 (sub-image lines 1 to 4).
  Band full({1, 2, 3}, 8, kLineBytes, 7);
  std::vector<Band> layers{Band({1, 2, 3}, 4, kLineBytes, 0), Band({1, 2, 3}, 4, kLineBytes, 0),
                           Band({1, 2, 3}, 4, kLineBytes, 99)};
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 8; ++y) std::memcpy(layers[static_cast<size_t>(y % 2)].Line(k, y / 2), full.Line(k, y), kLineBytes);
  ASSERT_EQ(Write(w, layers, 1), 0);
  EXPECT_EQ(w.NextLine(), 10);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  EXPECT_EQ(w.NextLine(), 2 * kHeight);
  const Bytes body = host.PageBodies().empty() ? host.Body() : host.PageBodies()[0];
  zr::testkit::FilePage got;
  size_t used = 0;
  std::string error;
  ASSERT_TRUE(zr::testkit::ReadDtfPage(body.data(), body.size(), 2 * kHeight, 3, 2, kLineBytes, got, used, error))
      << error;
  EXPECT_EQ(used, body.size());
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 2 * kHeight; ++y) {
      const Bytes want = y >= 2 && y < 10 ? full.LineCopy(k, y - 2) : Bytes(kLineBytes, 0);
      EXPECT_EQ(got.planes[static_cast<size_t>(k)][static_cast<size_t>(y)], want) << "ink " << k << " line " << y;
    }

  // Two layer elements: the first layer as it stands.
  host.Clear();
  ASSERT_EQ(StartPage(w, inks), 0);
  host.Clear();
  std::vector<Band> two{layers[2], layers[0]};
  ASSERT_EQ(Write(w, two, 0), 0);
  const Bytes second = host.Body();
  ASSERT_TRUE(zr::testkit::ReadDtfPage(second.data(), second.size(), 4, 3, 2, kLineBytes, got, used, error)) << error;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(got.planes[static_cast<size_t>(k)][static_cast<size_t>(y)], layers[2].LineCopy(k, y));
}

TEST_F(Dtf, MultiLevelLayersOfOneBitAreRefused) {
  store.SetInt(1610, 2);
  store.SetInt(1568, 2);
  store.SetInt(829, 360);
  store.SetInt(830, 720);
  CDtfFilePrintData w;
  Begin(w, 32, 10);
  store.SetInt(1568, 1);
  std::vector<Band> layers{Band({1}, 2, 4, 1), Band({1}, 2, 4, 2), Band({1}, 2, 4, 3)};
  EXPECT_EQ(Write(w, layers, 0), 0x0A000000);
  store.Remove(830);
  EXPECT_EQ(Write(w, layers, 0), 0x7F000000);
}

TEST_F(Dtf, RefusedOutputFailsBandsAndPageEnd) {
  CDtfFilePrintData w;
  Begin(w, 64, 40);
  std::vector<Band> layers{Band({1, 2, 3}, 4, 8, 5)};
  host.refuse_from = 2;
  EXPECT_EQ(Write(w, layers, 0), 0x0D000000);
  host.refuse_from = -1;
  ASSERT_EQ(Write(w, layers, 4), 0);
  // The page end's fill is refused half way.
  host.refuse_from = static_cast<int>(host.chunks.size()) + 20;
  EXPECT_EQ(w.EndPage(1, 0), 0x0D000000);
}

// Band records: the current family takes none (host data given halftoned);
// in the Q3 family they are the stage's hand-over, and empty ones are refused.
TEST_F(Dtf, PreHalftonedBandsAreNotSupported) {
  CDtfFilePrintData w;
  Begin(w);
  ZRHR_AREA_INFO area{};
  EXPECT_EQ(w.CreatePrintData(1, &area, 0, nullptr, 0, nullptr, 0), ZR_RDQ3 ? 0x0A000000 : 0x04000000);
}

}  // namespace
