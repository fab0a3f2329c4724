// The stream check's grids, filled a packed byte at a time and on several
// threads, against a model worked out here a dot at a time from the image
// bits: for each colour, the first value a dot on the grid gets is its cell,
// and every distinct {raster, dot, value} is counted once, on the grid or
// not. The streams are written here too: image heads, moves and PackBits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"
#include "tools/zrhr-render/StreamCheck.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  int colour = 0x41;
  int mode = 0;  // 0 raw, 1 PackBits, 4 multi-row raw, 5 multi-row PackBits
  int bits = 1;
  std::int32_t vmove = 0;    // relative, before the image
  std::uint32_t hpos = 0;    // absolute, before the image
  std::vector<Bytes> lines;  // all of one length
};

void Le(Bytes& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// PackBits: runs of three or more as repeats, the rest as literals.
Bytes Pack(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size();) {
    std::size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    std::size_t lit = 0;
    while (i + lit < in.size() && lit < 128) {
      if (i + lit + 2 < in.size() && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]) break;
      ++lit;
    }
    out.push_back(static_cast<std::uint8_t>(lit - 1));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(i + lit));
    i += lit;
  }
  return out;
}

Bytes Stream(const std::vector<Image>& images) {
  Bytes s;
  for (const Image& img : images) {
    if (img.vmove != 0) {
      s.insert(s.end(), {0x1B, 0x28, 0x76, 4, 0});
      Le(s, static_cast<std::uint32_t>(img.vmove), 4);
    }
    s.insert(s.end(), {0x1B, 0x28, 0x24, 4, 0});
    Le(s, img.hpos, 4);
    const std::size_t width = img.lines.empty() ? 0 : img.lines[0].size();
    s.insert(s.end(), {0x1B, 0x69, static_cast<std::uint8_t>(img.colour), static_cast<std::uint8_t>(img.mode),
                       static_cast<std::uint8_t>(img.bits)});
    Le(s, static_cast<std::uint32_t>(width), 2);
    Le(s, static_cast<std::uint32_t>(img.lines.size()), 2);
    if (img.mode == 4 || img.mode == 5) {
      Bytes all;
      for (const Bytes& l : img.lines) all.insert(all.end(), l.begin(), l.end());
      if (img.mode == 5) all = Pack(all);
      s.push_back(0);
      Le(s, static_cast<std::uint32_t>(all.size()), 4);
      s.insert(s.end(), all.begin(), all.end());
    } else {
      for (const Bytes& l : img.lines) {
        const Bytes line = img.mode == 1 ? Pack(l) : l;
        s.insert(s.end(), line.begin(), line.end());
      }
    }
    s.push_back(0x0D);
  }
  return s;
}

// What the grids must hold, a dot at a time.
struct Model {
  std::map<std::pair<std::int64_t, std::int64_t>, int> first;  // on the grid: the first value
  std::set<std::tuple<std::int64_t, std::int64_t, int>> all;
  bool off = false;  // a dot off the grid or a second value on one
};

// Dot {y, x} given value v, on a grid of width x height.
void Note(Model& c, std::int64_t y, std::int64_t x, int v, int width, int height) {
  c.all.insert({y, x, v});
  if (y < 0 || y >= height || x < 0 || x >= width) {
    c.off = true;
    return;
  }
  const auto [at, added] = c.first.try_emplace({y, x}, v);
  if (!added && at->second != v) c.off = true;
}

std::map<int, Model> Expect(const std::vector<Image>& images, int width, int height) {
  std::map<int, Model> m;
  std::int64_t vpos = 0;
  for (const Image& img : images) {
    vpos += img.vmove;
    const int bits = img.bits == 3 ? 2 : img.bits;
    const int per = 8 / bits;
    Model& c = m[img.colour];
    for (std::size_t l = 0; l < img.lines.size(); ++l)
      for (std::size_t b = 0; b < img.lines[l].size(); ++b)
        for (int k = 0; k < per; ++k) {
          const int v = (img.lines[l][b] >> (8 - bits * (k + 1))) & ((1 << bits) - 1);
          if (v == 0) continue;
          const std::int64_t y = vpos + static_cast<std::int64_t>(l);
          const std::int64_t x = static_cast<std::int64_t>(img.hpos) + static_cast<std::int64_t>(b) * per + k;
          Note(c, y, x, v, width, height);
        }
  }
  return m;
}

std::uint32_t Next(std::uint32_t& h) {
  h = h * 1664525u + 1013904223u;
  return h >> 8;
}

// `lines` lines of `bytes` bytes: about `density` in 8 bytes not zero, some
// runs of one byte so that PackBits repeats them.
std::vector<Bytes> Lines(std::uint32_t seed, int lines, int bytes, int density) {
  std::vector<Bytes> out(static_cast<std::size_t>(lines), Bytes(static_cast<std::size_t>(bytes), 0));
  for (Bytes& l : out)
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (Next(seed) % 8 >= static_cast<std::uint32_t>(density)) continue;
      const auto v = static_cast<std::uint8_t>(Next(seed));
      const std::size_t run = Next(seed) % 5 == 0 ? 6 : 1;
      for (std::size_t r = 0; r < run && i < l.size(); ++r, ++i) l[i] = v;
    }
  return out;
}

// The same lines with every 2-bit value 2 or 3 made 1 (and 0 kept).
std::vector<Bytes> OnlyOnes(std::vector<Bytes> lines) {
  for (Bytes& l : lines)
    for (std::uint8_t& b : l) b = static_cast<std::uint8_t>((b | b >> 1) & 0x55);
  return lines;
}

// `lines` lines, every one `bytes`.
std::vector<Bytes> Same(int lines, Bytes bytes) { return std::vector<Bytes>(static_cast<std::size_t>(lines), bytes); }

Image Img(int colour, int mode, int bits, std::int32_t vmove, std::uint32_t hpos, std::vector<Bytes> lines) {
  return Image{colour, mode, bits, vmove, hpos, std::move(lines)};
}

struct Case {
  std::string name;
  int width, height;
  std::vector<Image> images;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Rows a whole number of bytes long and not, dense and sparse.
  cases.push_back({"one bit raw, the grid's right edge inside a byte", 203, 70,
                   {Img(0x41, 0, 1, 0, 0, Lines(1, 70, 26, 6)), Img(0x42, 0, 1, 3, 5, Lines(2, 60, 25, 2))}});
  cases.push_back({"two bits PackBits per line", 160, 130,
                   {Img(0x40, 1, 2, 0, 3, Lines(3, 129, 40, 5)), Img(0x43, 1, 2, 1, 0, Lines(4, 128, 40, 8))}});
  // The same image twice: every dot again with its own value.
  const auto twice = Lines(5, 100, 30, 5);
  cases.push_back({"the same dots twice", 240, 200,
                   {Img(0x41, 0, 2, 10, 0, twice), Img(0x41, 1, 2, 0, 0, twice), Img(0x41, 5, 2, 0, 0, twice)}});
  // Overlapping images with their own dots: a second value on a dot.
  cases.push_back({"two images over each other", 240, 200,
                   {Img(0x41, 0, 2, 10, 0, Lines(6, 100, 30, 6)), Img(0x41, 4, 2, -40, 16, Lines(7, 120, 30, 6)),
                    Img(0x42, 1, 1, 0, 0, Lines(8, 50, 30, 3))}});
  // Off the grid above, below, to the right and across its edges.
  cases.push_back({"images reaching off the grid", 100, 90,
                   {Img(0x41, 0, 1, -20, 0, Lines(9, 40, 10, 6)), Img(0x41, 1, 2, 80, 90, Lines(10, 30, 8, 7)),
                    Img(0x42, 0, 1, -100, 200, Lines(11, 10, 4, 8)), Img(0x43, 5, 2, 200, 0, Lines(12, 5, 30, 8))}});
  // Dots of 3, 4 and 8 bits, as the stream may name them.
  cases.push_back({"three, four and eight bits a dot", 64, 66,
                   {Img(0x41, 0, 3, 0, 1, Lines(13, 66, 17, 7)), Img(0x42, 1, 4, 0, 0, Lines(14, 66, 33, 6)),
                    Img(0x43, 4, 8, 2, 3, Lines(15, 60, 62, 5)), Img(0x44, 0, 5, 0, 0, Lines(16, 66, 64, 8))}});
  // One colour's rows given 1- and 2-bit dots at every offset within a
  // byte of cells, then dots of 4 and 8 bits over the same rows (values
  // above 3 among cells that already hold some), then 2 bits again.
  cases.push_back({"narrow dots, then wide ones over them", 90, 40,
                   {Img(0x41, 0, 2, 0, 1, Lines(17, 40, 20, 5)), Img(0x41, 0, 1, 0, 6, Lines(18, 40, 9, 4)),
                    Img(0x41, 1, 8, 0, 3, Lines(19, 20, 70, 3)), Img(0x41, 0, 4, 0, 0, Lines(20, 30, 40, 4)),
                    Img(0x41, 0, 2, 0, 2, Lines(21, 40, 22, 6)), Img(0x42, 0, 1, 0, 7, Lines(22, 40, 10, 7))}});
  // Many stripes of rows and colours, images stepping down the page a few
  // rows at a time, as a print head's passes do.
  Case passes{"passes down a page", 500, 700, {}};
  for (int i = 0; i < 60; ++i)
    passes.images.push_back(Img(0x40 + i % 4, i % 3 == 0 ? 5 : 1, 1 + i % 2, i % 4 == 0 ? 11 : 0,
                                static_cast<std::uint32_t>(i % 7), Lines(100 + static_cast<std::uint32_t>(i), 90, 60, 5)));
  cases.push_back(passes);
  // A colour whose first image is of 1-bit dots keeps rows of one bit a
  // cell: 1-bit images over each other at every offset within a byte of
  // cells, dense and sparse, the same lines twice.
  Case ones{"one bit over one bit at every offset", 203, 40, {}};
  const auto dense = Lines(30, 40, 26, 8);
  ones.images.push_back(Img(0x41, 0, 1, 0, 0, dense));
  for (int h = 1; h < 8; ++h)
    ones.images.push_back(Img(0x41, h % 2, 1, h == 4 ? 3 : 0, static_cast<std::uint32_t>(9 * h),
                              Lines(30 + static_cast<std::uint32_t>(h), 40, 26 - h, h % 3 == 0 ? 8 : 4)));
  ones.images.push_back(Img(0x41, 5, 1, -3, 0, dense));
  cases.push_back(ones);
  // Rows of 128 cells: 64-cell groups ending on the grid's edge, a byte
  // straddling it, the last cell alone; and a grid narrower than a byte.
  cases.push_back({"one-bit groups at the row's ends", 128, 30,
                   {Img(0x41, 0, 1, 0, 0, Lines(31, 30, 16, 6)), Img(0x41, 0, 1, 0, 64, Lines(32, 30, 8, 8)),
                    Img(0x41, 1, 1, 0, 1, Lines(33, 30, 16, 7)), Img(0x41, 0, 1, 0, 120, Lines(34, 30, 2, 8)),
                    Img(0x41, 0, 1, 0, 127, Same(30, {0xC0})), Img(0x41, 0, 1, 0, 63, Lines(35, 30, 9, 8)),
                    Img(0x42, 0, 1, 0, 0, Same(3, {0xFF, 0xFF})), Img(0x42, 0, 1, 1, 3, Lines(36, 3, 3, 8))}});
  cases.push_back({"a grid narrower than a byte", 5, 3,
                   {Img(0x41, 0, 1, 0, 0, Same(3, {0xF8})), Img(0x41, 0, 1, 0, 3, Same(3, {0xFF, 0x80})),
                    Img(0x41, 0, 2, 1, 2, Same(1, {0x7F}))}});
  // One-bit rows given 2-bit dots: 2s and 3s on empty cells (the row goes
  // to two bits a cell, its 1s kept) and on cells holding a 1 (other
  // dots), 1s on 1s; then 1-bit dots into those rows and 2-bit dots of
  // only 0s and 1s, onto rows of one bit and of two.
  const auto first = Lines(40, 50, 20, 6);
  cases.push_back({"one-bit rows given twos and threes", 150, 60,
                   {Img(0x41, 0, 1, 0, 0, first), Img(0x41, 0, 2, 0, 2, Lines(41, 25, 30, 6)),
                    Img(0x41, 1, 1, 0, 5, Lines(42, 50, 18, 6)), Img(0x41, 0, 2, 20, 7, OnlyOnes(Lines(43, 30, 30, 7))),
                    Img(0x41, 5, 1, -20, 0, first), Img(0x42, 0, 2, 0, 0, OnlyOnes(Lines(44, 40, 30, 6))),
                    Img(0x42, 0, 1, 0, 3, Lines(45, 40, 15, 6))}});
  // A 2-bit byte straddling the right edge, the only 2s and 3s of its
  // rows: cell 28 holds a 1 already (a 2 on it is another dot), 29 is
  // empty (its 3 makes the row two bits a cell); below, rows not made yet.
  cases.push_back({"twos and threes only at a row's end", 30, 6,
                   {Img(0x41, 0, 1, 0, 0, Same(3, {0xFF, 0xFF, 0xFF, 0xF8})),
                    Img(0x41, 0, 2, 0, 24, Same(6, {0x55, 0xB0})), Img(0x41, 0, 1, 0, 0, Same(6, {0x81}))}});
  // One-bit rows given values above 3 straight away and after 2s and 3s,
  // then 1- and 2-bit dots into rows of a byte a cell.
  cases.push_back({"one-bit rows given a byte a cell", 96, 50,
                   {Img(0x41, 0, 1, 0, 0, Lines(50, 50, 12, 7)), Img(0x41, 0, 8, 0, 3, Lines(51, 20, 60, 4)),
                    Img(0x41, 0, 4, 10, 1, Lines(52, 20, 40, 4)), Img(0x41, 1, 1, -10, 2, Lines(53, 50, 11, 7)),
                    Img(0x42, 0, 1, 0, 0, Lines(54, 50, 12, 7)), Img(0x42, 0, 2, 0, 0, Lines(55, 50, 24, 5)),
                    Img(0x42, 0, 8, 0, 5, Lines(56, 50, 80, 3)), Img(0x42, 0, 2, 0, 1, Lines(57, 50, 20, 6)),
                    Img(0x42, 0, 1, 0, 6, Lines(58, 50, 10, 7))}});
  return cases;
}

void ExpectGrid(const zr::host::ColourGrid& g, const Model& m, int width, int height) {
  EXPECT_EQ(g.count(), m.all.size());
  EXPECT_EQ(g.OnGrid(), !m.off);
  for (int y = 0; y < height; ++y) {
    Bytes want(static_cast<std::size_t>(width), 0);
    bool any = false;
    for (auto at = m.first.lower_bound({y, 0}); at != m.first.end() && at->first.first == y; ++at) {
      want[static_cast<std::size_t>(at->first.second)] = static_cast<std::uint8_t>(at->second);
      any = true;
    }
    Bytes row(static_cast<std::size_t>(width), 0xEE);
    const bool made = g.Values(y, row.data());
    // The comparison the verdict makes: the row as values and, where they
    // fit two bits, packed; one changed value is not held.
    Bytes packed((want.size() + 3) / 4);
    const bool fits = zr::host::ColourGrid::PackValues(want.data(), width, packed.data());
    EXPECT_TRUE(g.Holds(y, want.data(), fits ? packed.data() : nullptr)) << "row " << y;
    // Cells near either end by turns, so that every part of a row's
    // comparison is met.
    const std::size_t near = static_cast<std::size_t>(y) % want.size();
    for (const std::size_t at : {near, want.size() - 1 - near}) {
      Bytes other = want;
      other[at] ^= 1;
      const bool other_fits = zr::host::ColourGrid::PackValues(other.data(), width, packed.data());
      EXPECT_FALSE(g.Holds(y, other.data(), other_fits ? packed.data() : nullptr)) << "row " << y << " cell " << at;
    }
    if (!any) {
      EXPECT_FALSE(made) << "row " << y;
      continue;
    }
    ASSERT_TRUE(made) << "row " << y;
    EXPECT_EQ(row, want) << "row " << y;
  }
}

void ExpectGrids(const zr::host::ColourGrids& grids, const std::map<int, Model>& model, int width, int height) {
  ASSERT_EQ(grids.size(), model.size());
  for (const auto& [colour, m] : model) {
    SCOPED_TRACE("colour " + std::to_string(colour));
    ASSERT_EQ(grids.count(colour), 1u);
    ExpectGrid(grids.at(colour), m, width, height);
  }
}

TEST(GridFill, StreamCheckGridsAreTheModelsForEveryFillerCountAndPiece) {
  for (const Case& c : Cases()) {
    const Bytes stream = Stream(c.images);
    const auto model = Expect(c.images, c.width, c.height);
    for (int fillers : {1, 2, 3, 5})
      for (std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(c.name + ", " + std::to_string(fillers) + " fillers, pieces of " + std::to_string(piece));
        zr::host::StreamCheck check(c.width, c.height, fillers);
        ASSERT_TRUE(check.Start());
        const std::size_t step = piece == 0 ? stream.size() : piece;
        for (std::size_t at = 0; at < stream.size(); at += step)
          check.Add(stream.data() + at, std::min(step, stream.size() - at));
        check.Finish();
        ASSERT_TRUE(check.ok) << check.error;
        ExpectGrids(check.grids, model, c.width, c.height);
      }
  }
}

// Batches of a few dozen bytes, so that the fillers share many of them and
// the decoder waits for room.
TEST(GridFill, SmallBatchesOnManyThreadsGiveTheModelsGrids) {
  for (const Case& c : Cases()) {
    const Bytes stream = Stream(c.images);
    const auto model = Expect(c.images, c.width, c.height);
    for (int threads : {2, 4, 7}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads");
      zr::testkit::mw::CommandDecoder d;
      zr::host::ColourGrids grids;
      {
        zr::host::GridFiller filler(d, grids, c.width, c.height, threads, 48);
        EXPECT_EQ(filler.threads(), threads);
        ASSERT_TRUE(d.Feed(stream)) << d.error;
      }
      ExpectGrids(grids, model, c.width, c.height);
    }
  }
}

// One thread's rows filled straight, without a decoder: a row given at a
// dot step other than 1 takes each dot on its own.
TEST(GridFill, RowsAtAStepOfTwoAreTheModelsDots) {
  zr::host::ColourGrid g(20, 2);
  const Bytes row = {0xA5, 0xFF};
  g.AddRow(0, 3, 2, row.data(), row.size(), 1);
  g.AddRow(1, -4, 1, row.data(), row.size(), 2);
  Bytes want0(20, 0), want1(20, 0);
  for (int k : {0, 2, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    if (3 + 2 * k < 20) want0[static_cast<std::size_t>(3 + 2 * k)] = 1;
  // 0xA5 at 2 bits: 2, 2, 1, 1 on dots -4 .. -1 (off the grid); 0xFF: 3 on dots 0 .. 3.
  for (int x = 0; x < 4; ++x) want1[static_cast<std::size_t>(x)] = 3;
  Bytes row0(20), row1(20);
  ASSERT_TRUE(g.Values(0, row0.data()));
  ASSERT_TRUE(g.Values(1, row1.data()));
  EXPECT_EQ(row0, want0);
  EXPECT_EQ(row1, want1);
  EXPECT_EQ(g.count(), 12u + 8u);
  EXPECT_FALSE(g.OnGrid());
}

// Rows handed to a grid of each kind straight, at dot steps of 1 and 2 and
// starting left of the grid, so that dots go in one at a time too: into
// rows of one bit a cell a 1 on a 1, a 2 on a 1, a 2 or a value above 3 on
// an empty cell.
struct Row {
  std::int64_t raster, first, step;
  int bits;
  Bytes bytes;
};

TEST(GridFill, RowsHandedStraightToGridsOfEitherKindAreTheModels) {
  constexpr int kWidth = 40, kHeight = 4;
  const std::vector<Row> rows = {
      {0, 0, 1, 1, {0xFF, 0x0F, 0xF0}}, {0, 1, 2, 1, {0xAA, 0x55}},    {0, -3, 1, 2, {0x9B, 0x40, 0x55}},
      {1, -5, 2, 1, {0xF3, 0xFF}},      {1, 2, 2, 2, {0xE7, 0x10}},    {1, 30, 1, 8, {0, 9, 1, 0, 0, 0, 0, 0, 0, 0, 7}},
      {2, 0, 2, 8, {0, 200, 1}},        {2, 36, 1, 1, {0x55}},         {2, 0, 1, 2, {0x41, 0x04}},
      {3, 7, 1, 1, {0x80, 0x00, 0x01}}, {3, 7, 2, 4, {0x01, 0xF0}},    {3, 38, 1, 2, {0xFF}},
      {-1, 0, 1, 1, {0x01}},            {4, 39, 1, 1, {0x80}},
  };
  for (int kind : {1, 2}) {
    SCOPED_TRACE("grid of " + std::to_string(kind) + "-bit rows");
    zr::host::ColourGrid g(kWidth, kHeight, kind);
    Model m;
    for (const Row& r : rows) {
      g.AddRow(r.raster, r.first, r.step, r.bytes.data(), r.bytes.size(), r.bits);
      const int per = 8 / r.bits;
      for (std::size_t b = 0; b < r.bytes.size(); ++b)
        for (int k = 0; k < per; ++k) {
          const int v = (r.bytes[b] >> (8 - r.bits * (k + 1))) & ((1 << r.bits) - 1);
          const std::int64_t x = r.first + (static_cast<std::int64_t>(b) * per + k) * r.step;
          if (v != 0) Note(m, r.raster, x, v, kWidth, kHeight);
        }
    }
    ExpectGrid(g, m, kWidth, kHeight);
  }
}

}  // namespace
