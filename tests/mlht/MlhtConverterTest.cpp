// Multi-level halftone converter against a plain model of the layouts: a
// sub-image pixel (dx, row) is the source pixel (sx * dx + offX, sy * row +
// offY). Every buffer handed to the converter has exactly its computed size,
// so the address sanitizer sees any access past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/mlht/MlhtConverter.h"

namespace {

// Checks CMlhtConverter in both directions on small 2-bit images: Ht2Mlht deals the pixels of a
// page out to N sub-images, and Mlht2Ht puts them together again. ReferenceSplit works out the
// expected sub-images pixel by pixel, SplitInBands drives the converter over a page, and Join runs
// the way back. Splitting keeps state: lines that do not fill a block of sy lines stay in the
// converter until the next band or the page-end call, so the bands of a page must go to one
// instance in order.
constexpr int kParam = 0x0A000000;
// Answer expected when Grow cannot provide a buffer; kParam is the one for arguments the converter
// refuses.
constexpr int kMemory = 0x09000000;

// A block of sx by sy source pixels gives one pixel to each of the N sub-images; off[i] is the
// place inside the block that sub-image i takes its pixel from.
struct Layout {
  int N, sx, sy;
  std::vector<std::pair<int, int>> off;  // per sub-image
};

// Reads a row of the join table: N, sx, sy, then N pairs of offX and offY from index 3 on. The row
// {1, 1, 1, 0, 0} is one sub-image with offset (0, 0). The rows of the split table are ordered
// differently and must not be passed here.
Layout LayoutOf(const int32_t* row) {
  Layout l{row[0], row[1], row[2], {}};
  for (int i = 0; i < l.N; ++i) l.off.push_back({row[3 + 2 * i], row[4 + 2 * i]});
  return l;
}

// A 2-bit image: ink planes of lines of ceil(w / 4) bytes, padding pixels 0.
struct Image {
  int w = 0, h = 0, inks = 1;
  int bpl = 0;
  std::vector<uint8_t> bytes;
  Image(int w_, int h_, int inks_) : w(w_), h(h_), inks(inks_), bpl((w_ + 3) / 4) {
    bytes.assign(static_cast<size_t>(bpl) * h * inks, 0);
  }
  int InkBytes() const { return bpl * h; }
  int Get(int c, int x, int y) const {
    // The leftmost pixel sits in the top two bits of its byte. Pixel x = 5 is in byte 1, and its
    // shift is 6 - 2 * 1 = 4.
    return (bytes[static_cast<size_t>(c) * InkBytes() + static_cast<size_t>(y) * bpl + x / 4] >> (6 - 2 * (x % 4))) & 3;
  }
  void Set(int c, int x, int y, int v) {
    uint8_t& b = bytes[static_cast<size_t>(c) * InkBytes() + static_cast<size_t>(y) * bpl + x / 4];
    // Clears the pixel's two bits before setting them, so a pixel can be set again. v must be 0 to
    // 3, since a larger value would spill into the neighbours.
    b = static_cast<uint8_t>((b & ~(3 << (6 - 2 * (x % 4)))) | (v << (6 - 2 * (x % 4))));
  }
  // Goes through Set for real pixels only, so the padding at the end of a line stays 0.
  void Random(std::mt19937& rng) {
    for (int c = 0; c < inks; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Set(c, x, y, static_cast<int>(rng() & 3));
  }
};

// The plain split: sub-image i of a w x h source.
std::vector<Image> ReferenceSplit(const Image& src, const Layout& l) {
  // Rounded up, so a block cut off by the right or lower edge still gets a pixel: 23 columns with
  // sx 2 give 12.
  const int ow = (src.w + l.sx - 1) / l.sx, oh = (src.h + l.sy - 1) / l.sy;
  std::vector<Image> subs;
  for (int i = 0; i < l.N; ++i) {
    Image s(ow, oh, src.inks);
    for (int c = 0; c < src.inks; ++c)
      for (int r = 0; r < oh; ++r)
        for (int dx = 0; dx < ow; ++dx) {
          const int x = l.sx * dx + l.off[i].first, y = l.sy * r + l.off[i].second;
          // Places beyond the source are skipped and keep the 0 that the Image was filled with,
          // which is the blank the converter is expected to deliver.
          if (x < src.w && y < src.h) s.Set(c, dx, r, src.Get(c, x, y));
        }
    subs.push_back(std::move(s));
  }
  return subs;
}

// A heap block of exactly n bytes (at least one, so the pointer is real).
std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t n) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(p.get(), data, n);
  return p;
}

// Feeds src to the converter in bands of the given heights (then a flush call
// without lines) and gathers the returned rows into whole sub-images.
std::vector<Image> SplitInBands(CMlhtConverter& conv, const Image& src, const int32_t* splitRow,
                                const std::vector<int>& bands) {
  // A split row starts with resX, resY, N, sx, sy. The offsets stay empty because only the block
  // size is needed here.
  const Layout l{splitRow[2], splitRow[3], splitRow[4], {}};
  const int resX = 300 * l.sx, resY = 300 * l.sy;
  const int ow = (src.w + l.sx - 1) / l.sx, oh = (src.h + l.sy - 1) / l.sy;
  std::vector<Image> out(static_cast<size_t>(l.N), Image(ow, oh, src.inks));
  int top = 0, expectedTop = 0;
  // Copies the returned rows out right after the call, so nothing depends on the planes once the
  // converter is called again. The test on o.top makes each group of rows start where the last one
  // ended, without gap or overlap.
  auto take = [&](unsigned char** planes, const ZRHR_RECT& o, int lineBytes, int inkBytes) {
    EXPECT_EQ(o.top, expectedTop);
    EXPECT_EQ(lineBytes, (ow + 3) / 4);
    EXPECT_EQ(inkBytes, lineBytes * (o.bottom - o.top));
    for (int i = 0; i < l.N; ++i)
      for (int c = 0; c < src.inks; ++c)
        for (int r = 0; r < o.bottom - o.top; ++r)
          for (int dx = 0; dx < ow; ++dx) {
            const int v = (planes[i][c * inkBytes + r * lineBytes + dx / 4] >> (6 - 2 * (dx % 4))) & 3;
            // Keeps a surplus row from being written past the end of the gathered image.
            if (o.top + r < oh) out[static_cast<size_t>(i)].Set(c, dx, o.top + r, v);
          }
    expectedTop = o.bottom;
  };
  for (int lines : bands) {
    // The band's lines in their own exact block: planar, one ink after another.
    Image band(src.w, lines, src.inks);
    for (int c = 0; c < src.inks; ++c)
      for (int y = 0; y < lines; ++y)
        std::memcpy(&band.bytes[static_cast<size_t>(c) * band.InkBytes() + static_cast<size_t>(y) * band.bpl],
                    &src.bytes[static_cast<size_t>(c) * src.InkBytes() + static_cast<size_t>(top + y) * src.bpl],
                    static_cast<size_t>(src.bpl));
    auto block = Exact(band.bytes.data(), band.bytes.size());
    std::vector<unsigned char*> planes(static_cast<size_t>(l.N), nullptr);
    // Neither -1 nor a leftover value can pass for a result: a band that completes no row must set
    // the rectangle to zeros, and one that completes rows must fill it in.
    ZRHR_RECT o{-1, -1, -1, -1};
    int lineBytes = -1, inkBytes = -1;
    // Read before the call, because the number of rows expected from this band depends on the
    // lines left over from earlier ones.
    const int held = conv.GetBufferdLineNum();
    EXPECT_EQ(conv.Ht2Mlht(l.N, src.inks, nullptr, resX, resY, 2, block.get(), ZRHR_RECT{0, top, src.w, top + lines},
                           src.bpl, band.InkBytes(), planes.data(), o, lineBytes, inkBytes, 0),
              0);
    // With sy 4, 3 held lines and a band of 7 make 10 lines: 2 rows come out and 2 lines stay
    // held.
    const int rows = (held + lines) / l.sy;
    if (rows == 0) {
      EXPECT_EQ(o.left | o.top | o.right | o.bottom, 0);
      EXPECT_EQ(planes[0], nullptr);
    } else {
      EXPECT_EQ(o.left, 0);
      EXPECT_EQ(o.right, ow);
      EXPECT_EQ(o.bottom - o.top, rows);
      take(planes.data(), o, lineBytes, inkBytes);
    }
    EXPECT_EQ(conv.GetBufferdLineNum(), (held + lines) % l.sy);
    top += lines;
  }
  // Page end: the held lines as one row, the missing lines blank.
  std::vector<unsigned char*> planes(static_cast<size_t>(l.N), nullptr);
  // Page end is a call with the last argument 1, a null source and a rectangle without height. The
  // output rectangle goes in with its top at 0, yet take expects the row to follow the last band's
  // rows.
  ZRHR_RECT o{0, 0, ow, 0};
  int lineBytes = -1, inkBytes = -1;
  const int held = conv.GetBufferdLineNum();
  EXPECT_EQ(conv.Ht2Mlht(l.N, src.inks, nullptr, resX, resY, 2, nullptr, ZRHR_RECT{0, 0, src.w, 0}, src.bpl,
                         src.bpl, planes.data(), o, lineBytes, inkBytes, 1),
            0);
  // A page whose height is a multiple of sy leaves nothing held, so no further row is expected.
  if (held > 0) {
    EXPECT_EQ(o.bottom - o.top, 1);
    take(planes.data(), o, lineBytes, inkBytes);
  }
  EXPECT_EQ(conv.GetBufferdLineNum(), 0);
  return out;
}

// Joins whole sub-images into a block of exactly the needed size.
Image Join(const std::vector<Image>& subs, const int32_t* tableRow, int* result = nullptr) {
  const Layout l = LayoutOf(tableRow);
  const Image& s0 = subs[0];
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  std::vector<unsigned char*> planes;
  for (const Image& s : subs) {
    // The vector may grow and move the unique_ptrs, but the heap blocks stay put, so the raw
    // pointers in planes remain valid until the function returns.
    blocks.push_back(Exact(s.bytes.data(), s.bytes.size()));
    planes.push_back(blocks.back().get());
  }
  // The joined size is in whole blocks and can exceed the page that was split: 13 columns with sx
  // 2 become 7 per sub-image and 14 when joined.
  Image out(s0.w * l.sx, s0.h * l.sy, s0.inks);
  // Starts as a copy of the all-zero image, so a pixel that Mlht2Ht leaves out reads as 0 and not
  // as random memory.
  auto dst = Exact(out.bytes.data(), out.bytes.size());
  CMlhtConverter conv;
  ZRHR_RECT o{};
  int lineBytes = 0, inkBytes = 0;
  const int r = conv.Mlht2Ht(l.N, planes.data(), ZRHR_RECT{0, 0, s0.w, s0.h}, ZRHR_POINT{l.sx, l.sy}, s0.inks,
                             nullptr, 2, s0.bpl, s0.InkBytes(), dst.get(), static_cast<int64_t>(out.bytes.size()), o,
                             lineBytes, inkBytes);
  if (result != nullptr) *result = r;
  EXPECT_EQ(r, 0);
  EXPECT_EQ(lineBytes, out.bpl);
  EXPECT_EQ(inkBytes, out.InkBytes());
  EXPECT_EQ(o.right, s0.w * l.sx);
  EXPECT_EQ(o.bottom, s0.h * l.sy);
  std::memcpy(out.bytes.data(), dst.get(), out.bytes.size());
  return out;
}

// Compares only the given area, as the images may differ in size. A failing ASSERT leaves just
// this function, which is why callers with more to do wrap it in ASSERT_NO_FATAL_FAILURE.
void ExpectSame(const Image& a, const Image& b, int w, int h) {
  for (int c = 0; c < a.inks; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(a.Get(c, x, y), b.Get(c, x, y)) << c << " " << x << " " << y;
}

// Finds the split row for a block layout by its columns 2 to 4; the result is null when the table
// has no such row.
const int32_t* SplitRow(int N, int sx, int sy) {
  for (const auto& r : g_ht2mlht_table)
    if (r[2] == N && r[3] == sx && r[4] == sy) return r;
  return nullptr;
}

// ---------------------------------------------------------------- tables

TEST(MlhtTables, SplitGridsInvertTheJoinRows) {
  for (const auto& row : g_mlht2ht_table) {
    const Layout l = LayoutOf(row);
    SCOPED_TRACE(l.N * 100 + l.sx * 10 + l.sy);
    ASSERT_EQ(l.N, l.sx * l.sy);
    const int32_t* split = SplitRow(l.N, l.sx, l.sy);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split[0], 300 * l.sx);
    EXPECT_EQ(split[1], 300 * l.sy);
    // The grid is stored column by column, four cells each, and a cell holds the sub-image's index
    // plus one, with 0 for a cell outside the block. Sub-image 2 at offset (1, 0) gives a 3 in
    // cell 4.
    int expected[16] = {};
    for (int i = 0; i < l.N; ++i) expected[l.off[i].first * 4 + l.off[i].second] = i + 1;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(split[5 + k], expected[k]) << "grid entry " << k;
    // Cells after the last offset pair must be 0; with N = 16 the pairs fill the row's 35 entries
    // exactly.
    for (int k = 3 + 2 * l.N; k < 35; ++k) EXPECT_EQ(row[k], 0);
  }
  // Entry [v][p][q] is pixel p of byte v moved to position q, with the other bits 0. For v = 0xB4,
  // pixels 2 3 1 0, entry [1][0] is 3 << 6 = 0xC0.
  for (int v = 0; v < 256; ++v)
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q)
        ASSERT_EQ(g_separete_pixel_tabel_2bit[v][p][q], ((v >> (6 - 2 * p)) & 3) << (6 - 2 * q));
  int w = 0, h = 0;
  EXPECT_EQ(CMlhtConverter::GetHtImageSize(ZRHR_POINT{2, 4}, 75, 30, w, h), 0);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 120);
}

// ---------------------------------------------------------------- split

TEST(MlhtSplit, SubImageThreeOf600By1200HoldsOddColumnsOfBlockLineZero) {
  std::mt19937 rng(7);
  // An odd width makes the last block incomplete: dx = 11 asks for column 23, which lies outside
  // the image, so that pixel must be 0.
  Image src(23, 16, 1);
  src.Random(rng);
  CMlhtConverter conv;
  const std::vector<Image> subs = SplitInBands(conv, src, SplitRow(8, 2, 4), {16});
  const Image& s = subs[2];
  ASSERT_EQ(s.w, 12);
  ASSERT_EQ(s.h, 4);
  for (int r = 0; r < s.h; ++r)
    for (int dx = 0; dx < s.w; ++dx) {
      const int x = 2 * dx + 1;
      EXPECT_EQ(s.Get(0, dx, r), x < src.w ? src.Get(0, x, 4 * r) : 0) << dx << " " << r;
    }
}

TEST(MlhtSplit, EveryLayoutInBandsMatchesTheModelAndJoinsBack) {
  std::mt19937 rng(11);
  // Band heights: empty bands, bands shorter than any block, bands that
  // cross block rows and tops that are not block-aligned.
  const std::vector<std::vector<int>> plans = {{0, 1, 3, 0, 5, 2, 7, 11, 8}, {37}, {2, 2, 2, 31}, {4, 4, 4, 4, 21}};
  for (const auto& row : g_ht2mlht_table) {
    const int N = row[2];
    for (int inks = 1; inks <= 3; ++inks)
      for (int w : {1, 5, 13, 30}) {
        for (const auto& plan : plans) {
          SCOPED_TRACE(testing::Message() << "N " << N << " sx " << row[3] << " inks " << inks << " w " << w);
          Image src(w, 37, inks);
          src.Random(rng);
          CMlhtConverter conv;
          const int32_t* joinRow = nullptr;
          // The two tables are paired by N, sx and sy and not by row number; the columns are 0 to
          // 2 in the join table and 2 to 4 in the split table.
          for (const auto& j : g_mlht2ht_table)
            if (j[0] == N && j[1] == row[3] && j[2] == row[4]) joinRow = j;
          ASSERT_NE(joinRow, nullptr);
          const std::vector<Image> subs = SplitInBands(conv, src, row, plan);
          const std::vector<Image> model = ReferenceSplit(src, LayoutOf(joinRow));
          for (int i = 0; i < N; ++i) ASSERT_NO_FATAL_FAILURE(ExpectSame(subs[i], model[i], subs[i].w, subs[i].h));
          // Joined back: the image, and blank where the blocks pass its edges.
          const Image joined = Join(subs, joinRow);
          // The expected join is the source laid into a zeroed image of whole blocks, so blank
          // pixels beyond the page's edges are compared too.
          Image padded(joined.w, joined.h, inks);
          for (int c = 0; c < inks; ++c)
            for (int y = 0; y < src.h; ++y)
              for (int x = 0; x < src.w; ++x) padded.Set(c, x, y, src.Get(c, x, y));
          ASSERT_NO_FATAL_FAILURE(ExpectSame(joined, padded, joined.w, joined.h));
        }
      }
  }
}

TEST(MlhtJoin, SubImagesSplitBackFromTheirJoin) {
  std::mt19937 rng(5);
  for (const auto& row : g_mlht2ht_table) {
    const Layout l = LayoutOf(row);
    for (int w : {1, 3, 6, 9}) {
      SCOPED_TRACE(testing::Message() << "N " << l.N << " sx " << l.sx << " w " << w);
      // Starts from random sub-images, not from a page, so the blocks at the edges carry dots in
      // all their places, which a split page of odd size cannot show.
      std::vector<Image> subs(static_cast<size_t>(l.N), Image(w, 5, 2));
      for (Image& s : subs) s.Random(rng);
      const Image joined = Join(subs, row);
      CMlhtConverter conv;
      const std::vector<Image> back = SplitInBands(conv, joined, SplitRow(l.N, l.sx, l.sy), {joined.h});
      for (int i = 0; i < l.N; ++i) ASSERT_NO_FATAL_FAILURE(ExpectSame(back[i], subs[i], w, 5));
    }
  }
}

// Padding pixels of a sub-image's last byte are not image: they must not
// reach the joined line's next row or pass the end of the joined block.
TEST(MlhtJoin, PaddingPixelsOfSubImagesAreNotJoined) {
  const int32_t* row = g_mlht2ht_table[4];  // N 8, 2 x 4
  const Layout l = LayoutOf(row);
  // 5 pixels take 2 bytes, leaving 3 padding pixels a line. The joined line has 10 pixels in 3
  // bytes, so its own pixels 10 and 11 must stay 0.
  std::vector<Image> subs(static_cast<size_t>(l.N), Image(5, 3, 1));
  for (Image& s : subs) std::fill(s.bytes.begin(), s.bytes.end(), 0xFF);  // padding bits set too
  const Image joined = Join(subs, row);
  for (int y = 0; y < joined.h; ++y) {
    for (int x = 0; x < joined.w; ++x) ASSERT_EQ(joined.Get(0, x, y), 3);
    for (int x = joined.w; x < joined.bpl * 4; ++x) ASSERT_EQ(joined.Get(0, x, y), 0) << "padding " << x;
  }
}

// ---------------------------------------------------------------- held lines

TEST(MlhtSplit, ShortBandsAreHeldAndAFlushBlanksTheMissingLines) {
  std::vector<uint8_t> line(2, 0xFF);  // 8 pixels of value 3
  CMlhtConverter conv;
  unsigned char* planes[8] = {};
  ZRHR_RECT o{9, 9, 9, 9};
  int lineBytes = -1, inkBytes = -1;
  auto one = Exact(line.data(), line.size());
  // One line of a block of four: nothing can be returned yet, so the rectangle's 9s must become 0
  // and the line must be held.
  ASSERT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, one.get(), ZRHR_RECT{0, 0, 8, 1}, 2, 2, planes, o, lineBytes,
                         inkBytes, 0),
            0);
  EXPECT_EQ((std::vector<int>{o.left, o.top, o.right, o.bottom}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(planes[0], nullptr);
  EXPECT_EQ(conv.GetBufferdLineNum(), 1);
  ASSERT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, one.get(), ZRHR_RECT{0, 1, 8, 2}, 2, 2, planes, o, lineBytes,
                         inkBytes, 0),
            0);
  EXPECT_EQ(conv.GetBufferdLineNum(), 2);
  // Flush without new lines: one row; block lines 0 and 1 carry dots, 2 and 3
  // (sub-images with offY 2 and 3) are blank.
  o = ZRHR_RECT{0, 0, 4, 0};
  ASSERT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, nullptr, ZRHR_RECT{0, 0, 8, 0}, 2, 2, planes, o, lineBytes,
                         inkBytes, 1),
            0);
  EXPECT_EQ((std::vector<int>{o.left, o.top, o.right, o.bottom}), (std::vector<int>{0, 0, 4, 1}));
  EXPECT_EQ(lineBytes, 1);
  EXPECT_EQ(inkBytes, 1);
  const Layout l = LayoutOf(g_mlht2ht_table[4]);
  // 8 columns with sx 2 are 4 pixels, one full byte, for each sub-image; it is 0xFF where the
  // offset points at one of the two lines that were fed.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(planes[i][0], l.off[i].second < 2 ? 0xFF : 0x00) << i;
  EXPECT_EQ(conv.GetBufferdLineNum(), 0);
}

// One level (N = 1 at equal resolutions): the image is its own sub-image,
// band by band with nothing held, and joins back to itself; another ratio
// has no one-level layout.
TEST(MlhtSplit, OneLevelIsTheImageItself) {
  std::mt19937 rng(11);
  Image src(13, 9, 2);
  src.Random(rng);
  // Built by hand in the split table's form: resolutions, N, sx, sy, then a grid whose first cell
  // names sub-image 0.
  const int32_t one[21] = {300, 300, 1, 1, 1, 1};
  CMlhtConverter conv;
  const std::vector<Image> subs = SplitInBands(conv, src, one, {4, 1, 4});
  ASSERT_EQ(subs.size(), 1u);
  ExpectSame(subs[0], src, src.w, src.h);
  const int32_t oneJoin[35] = {1, 1, 1, 0, 0};
  ExpectSame(Join(subs, oneJoin), src, src.w, src.h);
  unsigned char* planes[1] = {};
  ZRHR_RECT o{};
  int lineBytes = 0, inkBytes = 0;
  // 300 x 600 would need blocks of 1 x 2 pixels, and a single sub-image cannot hold both of their
  // lines.
  EXPECT_EQ(conv.Ht2Mlht(1, 2, nullptr, 300, 600, 2, src.bytes.data(), ZRHR_RECT{0, 0, 13, 1}, src.bpl,
                         src.InkBytes(), planes, o, lineBytes, inkBytes, 0),
            kParam);
}

// ---------------------------------------------------------------- errors

class FailingConverter : public CMlhtConverter {
 public:
  bool fail = false;

 protected:
  bool Grow(std::vector<uint8_t>& buffer, std::size_t size) override {
    // Refuses only when the buffer would really have to get larger, as an allocation would; a
    // buffer that is already large enough still passes.
    if (fail && buffer.size() < size) return false;
    return CMlhtConverter::Grow(buffer, size);
  }
};

TEST(MlhtErrors, RefusalsChangeNothing) {
  std::vector<uint8_t> data(8, 0x55);
  FailingConverter conv;
  unsigned char* planes[16] = {};
  ZRHR_RECT o{1, 2, 3, 4};
  int lineBytes = -7, inkBytes = -7;
  // Two lines held of a 600 x 1200 page, 4 pixels wide.
  ASSERT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, data.data(), ZRHR_RECT{0, 0, 4, 2}, 1, 1, planes, o,
                         lineBytes, inkBytes, 0),
            0);
  ASSERT_EQ(conv.GetBufferdLineNum(), 2);
  // The call above succeeded and wrote its own results, so the marks are set again before the
  // refusals are checked against them.
  o = ZRHR_RECT{1, 2, 3, 4};
  lineBytes = inkBytes = -7;
  const struct {
    const char* name;
    int N, resX, resY, bits;
    ZRHR_RECT rect;
  } splits[] = {
      {"1 bit a pixel", 8, 600, 1200, 1, {0, 2, 4, 4}},
      {"4 bits a pixel", 8, 600, 1200, 4, {0, 2, 4, 4}},
      {"unknown N", 10, 600, 1200, 2, {0, 2, 4, 4}},
      {"N of another ratio", 8, 1200, 1200, 2, {0, 2, 4, 4}},
      {"unknown ratio", 8, 600, 900, 2, {0, 2, 4, 4}},
      {"band of another width than the held lines", 8, 600, 1200, 2, {0, 2, 20, 4}},
      {"negative height", 8, 600, 1200, 2, {0, 4, 4, 2}},
  };
  // The cases run on one converter with two lines held. A refusal that dropped or added lines, or
  // wrote an output, would fail its own checks.
  for (const auto& c : splits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conv.Ht2Mlht(c.N, 1, nullptr, c.resX, c.resY, c.bits, data.data(), c.rect, 1, 1, planes, o, lineBytes,
                           inkBytes, 0),
              kParam);
    EXPECT_EQ(conv.GetBufferdLineNum(), 2);
    EXPECT_EQ((std::vector<int>{o.left, o.top, o.right, o.bottom, lineBytes, inkBytes}),
              (std::vector<int>{1, 2, 3, 4, -7, -7}));
    EXPECT_EQ(planes[0], nullptr);
  }
  // No memory for the sub-images: the held lines stay for a later call.
  conv.fail = true;
  // The two new lines and the two held ones complete a block, so this call needs room for a row
  // and reaches the refusing Grow.
  EXPECT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, data.data(), ZRHR_RECT{0, 2, 4, 4}, 1, 1, planes, o, lineBytes,
                         inkBytes, 0),
            kMemory);
  EXPECT_EQ(conv.GetBufferdLineNum(), 2);
  EXPECT_EQ(planes[0], nullptr);
  conv.fail = false;
  // The same band is sent again and now succeeds, which shows that the failed call had not taken
  // its lines in.
  ASSERT_EQ(conv.Ht2Mlht(8, 1, nullptr, 600, 1200, 2, data.data(), ZRHR_RECT{0, 2, 4, 4}, 1, 1, planes, o, lineBytes,
                         inkBytes, 0),
            0);
  EXPECT_EQ(conv.GetBufferdLineNum(), 0);
  EXPECT_EQ((std::vector<int>{o.top, o.bottom}), (std::vector<int>{0, 1}));
  // Every pixel is 1: the row holds 0x55 patterns in the sub-images of columns
  // 0 and 1 (2 pixels each: 0x50).
  for (int i = 0; i < 8; ++i) EXPECT_EQ(planes[i][0], 0x50) << i;

  // Joins.
  unsigned char* subs[8];
  // All sub-images may share one block here, as each join below is refused and only the
  // destination is checked.
  for (auto& s : subs) s = data.data();
  std::vector<uint8_t> dst(2 * 4 * 1, 0);  // 8 pixels x 4 lines of one ink
  const struct {
    const char* name;
    int N, sx, sy, bits;
    int64_t size;
  } joins[] = {
      {"1 bit a pixel", 8, 2, 4, 1, 8},
      {"4 bits a pixel", 8, 2, 4, 4, 8},
      {"unknown N", 9, 2, 4, 2, 8},
      {"scale of no layout", 8, 4, 4, 2, 8},
      {"destination one byte short", 8, 2, 4, 2, 7},
  };
  for (const auto& c : joins) {
    SCOPED_TRACE(c.name);
    ZRHR_RECT out{5, 5, 5, 5};
    EXPECT_EQ(conv.Mlht2Ht(c.N, subs, ZRHR_RECT{0, 0, 4, 1}, ZRHR_POINT{c.sx, c.sy}, 1, nullptr, c.bits, 1, 1,
                           dst.data(), c.size, out, lineBytes, inkBytes),
              kParam);
    EXPECT_EQ((std::vector<int>{out.left, out.top, out.right, out.bottom}), (std::vector<int>{5, 5, 5, 5}));
    // All 8 bytes are still 0, so a refused join has written nothing, not even the part that would
    // have fitted.
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), 8);
  }
  // These sizes are left by the last case in the table, so the short destination has to stay last:
  // 8 pixels are 2 bytes, and 4 lines of them 8.
  EXPECT_EQ(lineBytes, 2) << "a short destination still learns the sizes";
  EXPECT_EQ(inkBytes, 8);
}

}  // namespace
