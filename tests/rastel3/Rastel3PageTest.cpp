// The level-3 page encoder: command bytes, the regrouping of bands into
// objects of 64 rows, strips on pool threads and the calling thread,
// failures that must not send half an object. Page data is read back by the
// testkit reader.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/writer/OutputSpooler.h"
#include "tests/rastel3/Rastel3Fixture.h"

namespace {

using zr::r3test::Host;
using zr::r3test::Image;
using zr::r3test::RowsEqual;
using zr::testkit::Rastel3Page;
using zr::testkit::ReadRastel3;

class R3Page : public ::testing::Test {
 protected:
  Host host;
  COutputSpooler spooler{5, reinterpret_cast<void*>(&Host::Take), &host};
};

std::vector<uint8_t> Hex(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST_F(R3Page, CommandBytesOfOneObject) {
  Image im(3, 20, 4, 1);
  htm2::Band b = im.BandOf(0, 20, 100, 0);
  b.left = 5;
  b.top = 0x01020304;
  b.resolution = 720;
  htm2::CR3Page page(&spooler);
  ASSERT_EQ(page.PutBand(b), 0);
  EXPECT_TRUE(host.calls.empty()) << "20 rows are held";
  ASSERT_EQ(page.PutEnd(), 0);
  ASSERT_EQ(host.calls.size(), 9u) << "mkim, proc, 3 x (dsnd + data), closing dsnd";
  EXPECT_EQ(host.calls[0], Hex({0x1B, 0x6F, 0x00, 0x2C, 'm',  'k',  'i',  'm',  '#',  ':',  0x00, 0x00, 'D',
                                ':',  0x02, 0xD0, 'X',  ':',  0x00, 0x00, 0x00, 0x05, 'Y',  ':',  0x01, 0x02,
                                0x03, 0x04, 'W',  ':',  0x00, 0x00, 0x00, 0x03, 'H',  ':',  0x00, 0x00, 0x00,
                                0x14, 'L',  ':',  0x01, 'I',  ':',  0x00, 'J',  ':',  0x00, 0x00, 0x00, 0x64}));
  EXPECT_EQ(host.calls[1], Hex({0x1B, 0x70, 0x00, 0x00, 'p', 'r', 'o', 'c'}));
  const int strip_rows[3] = {8, 8, 4};
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint8_t>& head = host.calls[2 + 2 * k];
    const std::vector<uint8_t>& data = host.calls[3 + 2 * k];
    const uint32_t n = static_cast<uint32_t>(data.size());
    EXPECT_EQ(head, Hex({0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd', '#', ':', 0, 0, 'S', ':', 0, 0, 0x2B, 0x3A,
                         static_cast<int>(n >> 24), static_cast<int>(n >> 16 & 0xFF), static_cast<int>(n >> 8 & 0xFF),
                         static_cast<int>(n & 0xFF)}));
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data[7], strip_rows[k]) << "strip " << k << " rows";
  }
  EXPECT_EQ(host.calls[8], Hex({0x1B, 0x64, 0x00, 0x0E, 'd', 's', 'n', 'd', '#', ':', 0x00, 0x00, 'S', ':', 0x00, 0x01,
                                0x2B, 0x3A, 0x00, 0x00, 0x00, 0x00}));
  Rastel3Page read;
  ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
  EXPECT_TRUE(RowsEqual(read, im, 0, 20, 100));
}

// Bands (page row, rows) given one after another; the objects (first row,
// rows) that each call sends, PutEnd last.
struct Regroup {
  const char* name;
  std::vector<std::pair<int, int>> bands;
  std::vector<std::vector<std::pair<int, int>>> sent;  // per band, then PutEnd
  std::vector<int> widths = {};                        // per band; 9 when empty
};

TEST_F(R3Page, RegroupsBandsIntoObjectsOf64Rows) {
  const std::vector<Regroup> cases = {
      {"150 then 50", {{0, 150}, {150, 50}}, {{{0, 64}, {64, 64}}, {{128, 64}}, {{192, 8}}}},
      {"a gap sends the held rows first", {{0, 200}, {300, 10}}, {{{0, 64}, {64, 64}, {128, 64}}, {{192, 8}}, {{300, 10}}}},
      {"20 rows", {{0, 20}}, {{}, {{0, 20}}}},
      {"exactly 64", {{0, 64}}, {{{0, 64}}, {}}},
      {"small bands fill an object", {{0, 30}, {30, 30}, {60, 30}}, {{}, {}, {{0, 64}}, {{64, 26}}}},
      {"a band of 130 after 10 held", {{0, 10}, {10, 130}}, {{}, {{0, 64}, {64, 64}}, {{128, 12}}}},
      {"another width sends the held rows first", {{0, 30}, {30, 30}}, {{}, {{0, 30}}, {{30, 30}}}, {9, 11}},
      {"an empty band changes nothing", {{0, 10}, {10, 0}, {10, 10}}, {{}, {}, {}, {{0, 20}}}},
  };
  for (const Regroup& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    htm2::CR3Page page(&spooler);
    std::vector<Image> images;
    for (size_t i = 0; i < c.bands.size(); ++i)
      images.emplace_back(c.widths.empty() ? 9 : c.widths[i], c.bands[i].second, 4, static_cast<unsigned>(i));
    for (size_t i = 0; i <= c.bands.size(); ++i) {
      host.Clear();
      if (i < c.bands.size()) {
        ASSERT_EQ(page.PutBand(images[i].BandOf(0, c.bands[i].second, c.bands[i].first, 0)), 0);
      } else {
        ASSERT_EQ(page.PutEnd(), 0);
        EXPECT_EQ(page.HeldRows(), 0);
      }
      Rastel3Page read;
      ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
      std::vector<std::pair<int, int>> got;
      for (const auto& o : read.objects) {
        got.emplace_back(o.rowPosition, o.rows);
        EXPECT_EQ(o.top, o.rowPosition);
      }
      EXPECT_EQ(got, c.sent[i]) << "call " << i;
      // Every row sent equals the band row it came from.
      for (const auto& [row, bytes] : read.rows) {
        size_t b = 0;
        while (!(row >= c.bands[b].first && row < c.bands[b].first + c.bands[b].second)) ++b;
        EXPECT_TRUE(RowsEqual(read, images[b], row - c.bands[b].first, 1, row)) << "row " << row;
      }
    }
  }
}

// Rows of another format or line length never join the held rows: those
// go out first and the new band starts a cache of its own.
TEST_F(R3Page, AnotherFormatSendsTheHeldRowsFirst) {
  struct Case {
    int format1, bpp1, format2, bpp2;
  };
  for (const Case& c : {Case{0, 4, 1, 4}, Case{101, 1, 102, 2}, Case{106, 6, 104, 4}, Case{2, 1, 101, 1}}) {
    SCOPED_TRACE(std::to_string(c.format1) + " then " + std::to_string(c.format2));
    host.Clear();
    Image a(13, 30, c.bpp1, 1), b(13, 30, c.bpp2, 2);
    htm2::CR3Page page(&spooler);
    ASSERT_EQ(page.PutBand(a.BandOf(0, 30, 0, c.format1)), 0);
    ASSERT_EQ(page.PutBand(b.BandOf(0, 30, 30, c.format2)), 0);
    Rastel3Page read;
    ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].rows, 30);
    EXPECT_TRUE(RowsEqual(read, a, 0, 30, 0));
    host.Clear();
    ASSERT_EQ(page.PutEnd(), 0);
    ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
    EXPECT_TRUE(RowsEqual(read, b, 0, 30, 30));
  }
}

// The held rows of a completed object leave their cache behind: a later
// band of longer rows must not be gathered into that shorter cache.
TEST_F(R3Page, LongerRowsAfterACompletedObjectGetACacheOfTheirOwn) {
  Image narrow(13, 64, 1, 3), wide(40, 20, 4, 4);
  htm2::CR3Page page(&spooler);
  ASSERT_EQ(page.PutBand(narrow.BandOf(0, 30, 0, 101)), 0);
  ASSERT_EQ(page.PutBand(narrow.BandOf(30, 34, 30, 101)), 0);  // completes the object
  ASSERT_EQ(page.PutBand(wide.BandOf(0, 20, 64, 0)), 0);
  ASSERT_EQ(page.PutEnd(), 0);
  Rastel3Page read;
  ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
  ASSERT_EQ(read.objects.size(), 2u);
  EXPECT_TRUE(RowsEqual(read, narrow, 0, 64, 0));
  EXPECT_TRUE(RowsEqual(read, wide, 0, 20, 64));
}

TEST_F(R3Page, DecodedPagesEqualTheBandsForEveryFormat) {
  struct Format {
    int format, bpp;
  };
  const Format formats[] = {{0, 4}, {1, 4}, {2, 1}, {101, 1}, {102, 2}, {103, 3}, {104, 4}, {105, 5}, {106, 6}, {109, 9}};
  for (const Format& f : formats) {
    for (int width : {1, 2, 33, 100}) {
      SCOPED_TRACE("format " + std::to_string(f.format) + " width " + std::to_string(width));
      host.Clear();
      Image im(width, 157, f.bpp, static_cast<unsigned>(f.format * 7 + width));
      htm2::CR3Page page(&spooler);
      page.PrintObject()->SetThreadNum(3);
      int row = 0;
      for (int n : {40, 1, 70, 46}) {
        ASSERT_EQ(page.PutBand(im.BandOf(row, n, row + 1000, f.format)), 0);
        row += n;
      }
      ASSERT_EQ(page.PutEnd(), 0);
      Rastel3Page read;
      ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
      ASSERT_EQ(read.rows.size(), 157u);
      EXPECT_TRUE(RowsEqual(read, im, 0, 157, 1000));
      const int type = f.format == 0 ? 0 : f.format == 1 ? 1 : f.format == 2 ? 33 : 2;
      for (const auto& o : read.objects) EXPECT_EQ(o.stripType, type);
    }
  }
}

TEST_F(R3Page, AlternativeInkMarksSixChannelStrips) {
  Image im(17, 12, 6, 5);
  htm2::CR3Page page(&spooler);
  page.PrintObject()->SetAlternativeInk(true);
  ASSERT_EQ(page.PutBand(im.BandOf(0, 12, 0, 106)), 0);
  ASSERT_EQ(page.PutEnd(), 0);
  Rastel3Page read;
  ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
  ASSERT_EQ(read.objects.size(), 1u);
  EXPECT_EQ(read.objects[0].stripType, 3);
  EXPECT_EQ(read.objects[0].channels, 8);
  EXPECT_TRUE(RowsEqual(read, im, 0, 12, 0));
}

// The bytes of a page of irregular bands at a thread count.
std::vector<uint8_t> PageBytes(int threads, Image& im, int format,
                               const std::vector<int>& bands = {37, 300, 64, 1, 49, 127}) {
  Host host;
  COutputSpooler spooler(5, reinterpret_cast<void*>(&Host::Take), &host);
  htm2::CR3Page page(&spooler);
  page.PrintObject()->SetThreadNum(threads);
  int row = 0;
  for (int n : bands) {
    EXPECT_EQ(page.PutBand(im.BandOf(row, n, row, format)), 0);
    row += n;
  }
  EXPECT_EQ(page.PutEnd(), 0);
  return host.Bytes();
}

// Strips coded whole or in parts of uneven rows (smaller towards a band's
// end, the more so the more threads), joined as their parts come in, for
// bands of one row to a batch of 16 objects, bands of one layout after
// another and images of one and two channel groups: the bytes of one thread
// at every thread count, and the band's pixels read back.
TEST_F(R3Page, StripsOnThreadsGiveTheSameBytes) {
  struct Case {
    int format, bpp, width;
    unsigned seed;
    std::vector<int> bands;
  };
  const Case cases[] = {
      {106, 6, 211, 11, {37, 300, 64, 1, 49, 127}},
      {0, 4, 97, 12, {1024, 128, 128, 9, 1, 71}},
      {2, 1, 150, 13, {192, 8, 65, 65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    int rows = 0;
    for (int n : c.bands) rows += n;
    Image im(c.width, rows, c.bpp, c.seed);
    const std::vector<uint8_t> one = PageBytes(1, im, c.format, c.bands);
    Rastel3Page read;
    ASSERT_EQ(ReadRastel3(one, &read), "");
    EXPECT_TRUE(RowsEqual(read, im, 0, rows, 0));
    for (int t = 2; t <= htm2::CR3PrintObject::kThreadsMax; ++t)
      EXPECT_EQ(PageBytes(t, im, c.format, c.bands), one) << t << " threads";
  }
}

// A thread count changed between bands lays the next band out anew.
TEST_F(R3Page, AThreadCountChangedBetweenBandsKeepsTheBytes) {
  Image im(120, 640, 4, 21);
  const std::vector<int> bands = {128, 128, 128, 128, 128};
  const std::vector<uint8_t> one = PageBytes(1, im, 0, bands);
  htm2::CR3Page page(&spooler);
  int row = 0, k = 0;
  for (int n : bands) {
    page.PrintObject()->SetThreadNum(std::vector<int>{15, 2, 15, 1, 7}[k++]);
    ASSERT_EQ(page.PutBand(im.BandOf(row, n, row, 0)), 0);
    row += n;
  }
  ASSERT_EQ(page.PutEnd(), 0);
  EXPECT_EQ(host.Bytes(), one);
}

// FNV-1a over the bytes: a stand-in for the bytes of pages encoded before
// the coder was made fast, which must not change by a bit.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST_F(R3Page, PagesKeepTheirStoredDigests) {
  struct Case {
    int format, bpp;
    uint64_t digest;
  };
  const Case cases[] = {
      {1, 4, 8351266391605166030ull}, {2, 1, 9826741547207065318ull}, {106, 6, 4941191913015227599ull}};
  for (const Case& c : cases) {
    // Rows of one value longer than 255 pixels and rows of noise beside the
    // fixture's runs, gradients and noise.
    Image im(700, 300, c.bpp, static_cast<unsigned>(c.format));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 700; ++x)
        for (int k = 0; k < c.bpp; ++k) im.At(y, x)[k] = x < 600 ? 0 : static_cast<uint8_t>(x * 7 + k);
    uint32_t noise = 99;
    for (int y = 100; y < 116; ++y)
      for (int x = 0; x < 700; ++x)
        for (int k = 0; k < c.bpp; ++k) {
          noise = noise * 1664525u + 1013904223u;
          im.At(y, x)[k] = static_cast<uint8_t>(noise >> 24);
        }
    for (int t : {1, 2, 8, 15}) EXPECT_EQ(Digest(PageBytes(t, im, c.format, {37, 200, 63})), c.digest)
        << "format " << c.format << ", " << t << " threads";
  }
}

// A print object whose strip holding one page row fails (a code, or an
// exception of the image handling), whether the strip is coded whole or in
// parts.
class FailingObject : public htm2::CR3PrintObject {
 public:
  FailingObject(COutputSpooler* s, int row, bool throws) : CR3PrintObject(s), row_(row), throws_(throws) {}

 protected:
  int EncodeStrip(htm2::RHv2Encoder& encoder, Strip& strip) override {
    if (strip.pageRow <= row_ && row_ < strip.pageRow + strip.image.Height()) {
      if (throws_) throw htm2::RuntimeError(4);
      return 0x09000000;
    }
    return CR3PrintObject::EncodeStrip(encoder, strip);
  }

 private:
  int row_;
  bool throws_;
};

TEST_F(R3Page, AFailingStripSendsNothingOfItsObject) {
  Image im(50, 260, 4, 3);
  const std::vector<uint8_t> clean = PageBytes(1, im, 0, {37, 223});
  Rastel3Page all;
  ASSERT_EQ(ReadRastel3(clean, &all), "");
  struct Case {
    int row;
    bool throws;
    int result;
    size_t objects;  // objects sent before the failure
  };
  // Objects start at rows 0, 64, 128 and 192; the first is made of both
  // bands, the others come straight from the second band.
  for (const Case& c : {Case{72, false, 0x09000000, 1}, Case{0, false, 0x09000000, 0}, Case{200, true, 0x7F000000, 3},
                        Case{128, true, 0x7F000000, 2}, Case{79, false, 0x09000000, 1},
                        Case{255, true, 0x7F000000, 3}}) {
    for (int threads : {1, 2, 4, 8, 15}) {
      SCOPED_TRACE("row " + std::to_string(c.row) + ", " + std::to_string(threads) + " threads");
      host.Clear();
      htm2::CR3Page page(std::make_unique<FailingObject>(&spooler, c.row, c.throws));
      page.PrintObject()->SetThreadNum(threads);
      int r = page.PutBand(im.BandOf(0, 37, 0, 0));
      if (r == 0) r = page.PutBand(im.BandOf(37, 223, 37, 0));
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(page.HeldRows(), 0) << "a failed band leaves nothing to send later";
      EXPECT_EQ(page.PutEnd(), 0);
      Rastel3Page read;
      ASSERT_EQ(ReadRastel3(host.Bytes(), &read), "");
      ASSERT_EQ(read.objects.size(), c.objects);
      // What went out is the clean page's beginning, byte for byte.
      const std::vector<uint8_t> got = host.Bytes();
      ASSERT_LE(got.size(), clean.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), clean.begin()));
    }
  }
}

// A page whose print object could not be made refuses every band at once
// and holds nothing.
TEST_F(R3Page, APageWithoutPrintObjectRefusesBands) {
  Image im(10, 100, 4, 1);
  htm2::CR3Page page(std::unique_ptr<htm2::CR3PrintObject>{});
  EXPECT_EQ(page.PutBand(im.BandOf(0, 30, 0, 0)), 0x09000000);
  EXPECT_EQ(page.PutBand(im.BandOf(30, 70, 30, 0)), 0x09000000);
  EXPECT_EQ(page.HeldRows(), 0);
  EXPECT_EQ(page.PutEnd(), 0);
  EXPECT_EQ(host.attempts, 0);
}

TEST_F(R3Page, ARefusedSendStopsTheObject) {
  Image im(20, 64, 4, 9);
  for (int refuse : {0, 1, 2, 3, 10}) {
    SCOPED_TRACE(refuse);
    host.Clear();
    host.refuse_from = refuse;
    htm2::CR3Page page(&spooler);
    EXPECT_EQ(page.PutBand(im.BandOf(0, 64, 0, 0)), 0x0D000000);
    EXPECT_EQ(host.attempts, refuse + 1) << "nothing is sent after the refusal";
  }
  host.refuse_from = -1;
}

TEST_F(R3Page, UnusableBandsAreRefusedBeforeAnyOutput) {
  Image im(10, 16, 4, 2);
  struct Case {
    const char* name;
    void (*spoil)(htm2::Band&);
  };
  const Case cases[] = {
      {"no data", [](htm2::Band& b) { b.image.Set(nullptr, 0, 10, 8, 43, 0); }},
      {"short line stride", [](htm2::Band& b) { b.image.Set(b.image.Image(), 10000, 10, 8, 39, 0); }},
      {"rows past the data", [](htm2::Band& b) { b.image.Set(b.image.Image(), 7 * 43 + 39, 10, 8, 43, 0); }},
      {"width field differs", [](htm2::Band& b) { b.width = 11; }},
      {"height field differs", [](htm2::Band& b) { b.height = 15; }},
      {"format without coder", [](htm2::Band& b) { b.image.Set(b.image.Image(), b.image.Size(), 10, 8, 43, 3); }},
      {"pixel size not the format's", [](htm2::Band& b) { b.image.SetBytesPerPixel(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    htm2::CR3Page page(&spooler);
    ASSERT_EQ(page.PutBand(im.BandOf(0, 8, 0, 0)), 0);
    htm2::Band b = im.BandOf(8, 8, 8, 0);
    c.spoil(b);
    EXPECT_EQ(page.PutBand(b), 0x0A000000);
    EXPECT_EQ(page.PutEnd(), 0);
    EXPECT_TRUE(host.calls.empty());
  }
}

}  // namespace
