// RHv2 strip encoder: hand-made codes, the header and tables, and round trips
// through the reader in the testkit, which is written from the format alone.
// Every output buffer is a heap block of exactly GetPrepareMemSize bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/rhv2/RHv2Encoder.h"
#include "render/rhv2/Rhv2Compress.h"
#include "testkit/rhv2/Rhv2Decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using htm2::RasterImage;
using htm2::RHv2Encoder;

// Bits in the order written, packed from the lowest bit of each byte up.
Bytes Pack(const std::string& bits) {
  // Rounds up to whole bytes: 9 bits take (9 + 7) / 8 = 2. The unused high bits of the last byte
  // stay 0.
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return out;
}

// What one Encode call gave. The bytes are filled on success alone, so tests check the result
// before indexing into them.
struct Strip {
  // Starts as a failure value, so a strip that was never encoded cannot pass for a good one.
  int result = -1;
  int size = 0;
  Bytes bytes;
  int64_t prepared = 0;
};

// Encodes into a block of exactly the prepared size.
Strip EncodeImage(const Bytes& pixels, int width, int rows, int format, bool alternativeInk = false,
                  int typeExtra = 0) {
  Bytes data = pixels;
  const int b = RasterImage::BytesPerPixelOf(format);
  // The line length is width * b, so rows follow each other without padding.
  RasterImage image(data.data(), static_cast<int32_t>(data.size()), width, rows, width * b, format);
  Strip s;
  s.prepared = RHv2Encoder::GetPrepareMemSize(image);
  // At least one byte is allocated; without the lower limit a negative size would turn into a huge
  // one in the cast to size_t.
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(std::max<int64_t>(s.prepared, 1))]);
  RHv2Encoder encoder;
  encoder.SetAlternativeInk(alternativeInk);
  s.result = encoder.Encode(image, out.get(), typeExtra, s.size);
  // Copies just the size reported by Encode, not the whole prepared block, so comparisons see no
  // unwritten tail.
  if (s.result == 0) s.bytes.assign(out.get(), out.get() + s.size);
  return s;
}

// The coded bytes of one row plane: a CMYK row whose four channels all carry it.
Bytes CodedPlane(const Bytes& row) {
  // Repeats each value four times to make one 4-byte pixel of format 0, so the first plane of the
  // strip is the given row.
  const int w = static_cast<int>(row.size());
  Bytes pixels;
  for (uint8_t v : row) pixels.insert(pixels.end(), 4, v);
  const Strip s = EncodeImage(pixels, w, 1, 0);
  EXPECT_EQ(s.result, 0);
  // EXPECT lets the function go on, and ASSERT cannot be used in a function that returns a value.
  // Leaving here keeps the reads below off an empty vector.
  if (s.result != 0) return {};
  // The first table entry follows the 8-byte header and holds the coded length of the first plane,
  // high byte first.
  const uint32_t n = uint32_t{s.bytes[8]} << 24 | uint32_t{s.bytes[9]} << 16 | uint32_t{s.bytes[10]} << 8 | s.bytes[11];
  // The planes start at 24: 8 bytes of header and four table entries of 4 bytes for the one row.
  return Bytes(s.bytes.begin() + 24, s.bytes.begin() + 24 + n);
}

// Spells a difference code as text in stream order. The first bit of the stream is the lowest bit
// of the value: "001", the code of 1, is the value 4 with length 3.
std::string CodeBits(int s) {
  uint32_t bits = 0;
  int length = 0;
  Rhv2DifferenceCode(s, &bits, &length);
  std::string text;
  for (int i = 0; i < length; ++i) text += ((bits >> i) & 1) != 0 ? '1' : '0';
  return text;
}

// ---------------------------------------------------------------- codes

TEST(Rhv2Codes, DifferenceCodesOfTheExamples) {
  // The literals are split into prefix, magnitude bits and sign. 5 is binary 101: the prefix 100
  // implies the top bit, the remaining 01 is written lowest bit first as 10, and 1 marks a
  // positive value. For -5 the magnitude bits are inverted and the sign is 0.
  EXPECT_EQ(CodeBits(5), "100" "10" "1");
  EXPECT_EQ(CodeBits(-5), "100" "01" "0");
  EXPECT_EQ(CodeBits(-2), "01" "1" "0");
  EXPECT_EQ(CodeBits(0), "101");
  EXPECT_EQ(CodeBits(1), "00" "1");
  EXPECT_EQ(CodeBits(127), "111110" "111111" "1");
  // -128 has neither magnitude nor sign bits, and its code differs from the escape in the last bit
  // alone.
  EXPECT_EQ(CodeBits(-128), "1111110");
  EXPECT_EQ(CodeBits(128), "1111111");  // the escape
}

TEST(Rhv2Codes, RowPlanesByHand) {
  const Bytes zeros(8, 0x00), ones(8, 0xFF);
  Bytes run255(255, 0x00);
  // The row goes on for 45 pixels after the run, so the run's length has to be written out and the
  // code for "to the row's end" cannot replace it.
  run255.insert(run255.end(), 45, 0xFF);
  // Expected bytes for single rows. For eight zeros the bits 10 1111110 pack, lowest bit first,
  // into 0xFD and a last byte holding a single 0 bit. In "1 2 3 4" the first difference is also 1,
  // so the value before the row counts as 0.
  const struct {
    const char* name;
    Bytes row;
    Bytes coded;
  } rows[] = {
      // A run of C (0 = C, far from P = 255) to the row's end: 10, symbol 128.
      {"eight zeros", zeros, {0xFD, 0x00}},
      // A run of P (255) to the row's end: 110, symbol 128.
      {"eight 255s", ones, {0xFB, 0x01}},
      // One literal sequence of the differences 1, 1, 1, 1.
      {"1 2 3 4", {1, 2, 3, 4}, {0x8F, 0x24, 0x01}},
      // Run of 255 zeros (symbols 255 and 0), then the swapped C (255) to the end.
      {"run of exactly 255", run255, Pack("10" "1111101111111" "1111110" "10" "1111110")},
      // A sequence meets 30 followed by two 30s: 30 is its last literal, then the
      // escape and the run of 2; 40 closes the row as a single literal.
      {"sequence ending in an escape", {10, 20, 30, 30, 30, 40},
       Pack("11110" "1100101" "1100101" "1100101" "1111111" "000" "10" "1100101")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CodedPlane(r.row), r.coded);
  }
}

TEST(Rhv2Codes, PlanesThatDoNotShrinkAreRawAndOneByteImagesAreRaw) {
  // Large jumps: 13-bit literals do not fit 3 bytes.
  const Bytes jumps = {0x40, 0xC0, 0x41};
  // A raw plane is the marker 0x7F and then the row unchanged, so 3 pixels take 4 bytes.
  EXPECT_EQ(CodedPlane(jumps), (Bytes{0x7F, 0x40, 0xC0, 0x41}));
  // One byte a pixel: every row plane as it is, its table entry the width.
  Bytes pixels(5 * 3);
  // The factor is odd, so the 15 values differ even though they wrap at 256; a misplaced byte
  // would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
  const Strip s = EncodeImage(pixels, 5, 3, 2);
  ASSERT_EQ(s.result, 0);
  // One plane a row here: 8 bytes of header, three table entries and 15 pixels make 35 bytes.
  ASSERT_EQ(s.bytes.size(), 8u + 3 * 4 + 15);
  // The entry is the bare width 5, high byte first. Unlike a raw plane of a four-channel row, no
  // marker byte is counted.
  for (int r = 0; r < 3; ++r) EXPECT_EQ((Bytes(s.bytes.begin() + 8 + 4 * r, s.bytes.begin() + 12 + 4 * r)),
                                        (Bytes{0, 0, 0, 5}));
  EXPECT_EQ(Bytes(s.bytes.begin() + 20, s.bytes.end()), pixels);
}

// ---------------------------------------------------------------- header

TEST(Rhv2Header, TypeChannelsFlagsAndRows) {
  // Type, channels and flags are bytes 1 to 3 of the header. typeExtra 2 raises type 33 to 35, and
  // the alternative ink turns type 2 into 3. The channel count is a multiple of four, so format
  // 106 with its six inks gives 8; format 2 gives 4 although it has one byte a pixel.
  const struct {
    int format;
    bool alternative;
    int typeExtra;
    int type, channels, flags;
  } rows[] = {
      {0, false, 0, 0, 4, 0},       {1, false, 0, 1, 4, 0},       {2, false, 0, 33, 4, 0},
      {2, false, 2, 35, 4, 0},      {104, false, 0, 2, 4, 0x80},  {104, true, 0, 3, 4, 0x80},
      {101, false, 0, 2, 4, 0x80},  {106, true, 0, 3, 8, 0x80},   {109, false, 0, 2, 12, 0x80},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    const int b = RasterImage::BytesPerPixelOf(r.format);
    // The content does not affect the header, so one constant value fills all pixels.
    const Strip s = EncodeImage(Bytes(static_cast<size_t>(3 * 5 * b), 7), 3, 5, r.format, r.alternative, r.typeExtra);
    ASSERT_EQ(s.result, 0);
    // Bytes 4 to 7 hold the row count as a 32-bit number, high byte first.
    EXPECT_EQ((Bytes(s.bytes.begin(), s.bytes.begin() + 8)),
              (Bytes{0xFF, static_cast<uint8_t>(r.type), static_cast<uint8_t>(r.channels),
                     static_cast<uint8_t>(r.flags), 0, 0, 0, 5}));
  }
}

TEST(Rhv2Header, SixInkStripHasTwoGroupsTheSecondPaddedWithZeroPlanes) {
  const int w = 9, rows = 8;
  Bytes pixels(static_cast<size_t>(w * rows * 6));
  // The seed is fixed and the standard defines the sequence of mt19937, so a failure can be
  // repeated on another machine.
  std::mt19937 rng(3);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  const Strip s = EncodeImage(pixels, w, rows, 106, true);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.bytes[1], 3);
  EXPECT_EQ(s.bytes[2], 8);
  zr::testkit::Rhv2Strip strip;
  ASSERT_EQ(zr::testkit::DecodeRhv2Strip(s.bytes.data(), s.bytes.size(), w, &strip), "");
  // Eight channels at four planes a group make two groups.
  ASSERT_EQ(strip.sizes.size(), 2u);
  ASSERT_EQ(strip.sizes[1].size(), static_cast<size_t>(rows));  // rows x 4 entries of 4 bytes each
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      // Byte c of a pixel goes to group c / 4, plane c % 4: inks 4 and 5 are planes 0 and 1 of the
      // second group, and planes 2 and 3 are padding.
      const uint8_t* px = &pixels[static_cast<size_t>((y * w + x) * 6)];
      EXPECT_EQ(strip.planes[1][0][y][x], px[4]);
      EXPECT_EQ(strip.planes[1][1][y][x], px[5]);
      EXPECT_EQ(strip.planes[1][2][y][x], 0);
      EXPECT_EQ(strip.planes[1][3][y][x], 0);
    }
  // The reader must use up the strip exactly, so stray bytes after the last plane are caught.
  EXPECT_EQ(strip.bytes, s.bytes.size());
}

// ---------------------------------------------------------------- round trips

enum class Pattern { Random, Flat, Gradient, Photo };

// Makes interleaved test pixels, b bytes each. The generator is passed by reference, so successive
// calls continue one sequence and get different noise.
Bytes MakePixels(Pattern pattern, int w, int rows, int b, std::mt19937& rng) {
  Bytes p(static_cast<size_t>(w * rows * b));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < b; ++c) {
        uint8_t v = 0;
        switch (pattern) {
          case Pattern::Random: v = static_cast<uint8_t>(rng()); break;
          // Each channel holds one value over the whole image, so each row plane is a single run.
          // The product wraps from channel 5 on: 300 becomes 44.
          case Pattern::Flat: v = static_cast<uint8_t>(c * 60); break;
          // Neighbours in a row differ by 4 until the value wraps past 255, which gives rows of
          // small equal differences.
          case Pattern::Gradient: v = static_cast<uint8_t>(x * 4 + y * 2 + c * 30); break;
          case Pattern::Photo: {
            // Smooth areas with noise and a few hard edges and flat runs.
            const double f = 128 + 90 * std::sin(x * 0.21 + c) * std::cos(y * 0.35);
            // Five of every 17 columns are 0, which gives short runs between the noisy stretches.
            // The wave stays within 38 to 218 and the noise within 3 of it, so the clamp is a
            // guard for the conversion to a byte.
            v = x % 17 < 5 ? 0 : static_cast<uint8_t>(std::clamp(f + static_cast<int>(rng() % 7) - 3, 0.0, 255.0));
            // Channel 0 ends in a run of 255 right of the middle: at width 53 these are the 26
            // pixels from 27 to 52.
            if (x > w / 2 && c == 0) v = 255;
            break;
          }
        }
        p[static_cast<size_t>((y * w + x) * b + c)] = v;
      }
  return p;
}

TEST(Rhv2RoundTrip, EveryFormatWidthAndPatternDecodesBack) {
  std::mt19937 rng(99);
  const int formats[] = {0, 1, 2, 101, 102, 103, 104, 105, 106, 107, 108};
  for (int format : formats) {
    const int b = RasterImage::BytesPerPixelOf(format);
    // Goes past 64, so rows end at each remainder of 8, 16, 32 and 64.
    for (int w = 1; w <= 70; ++w)
      for (int rows : {1, 3, 8})
        for (Pattern pattern : {Pattern::Random, Pattern::Flat, Pattern::Gradient, Pattern::Photo}) {
          SCOPED_TRACE(testing::Message() << "format " << format << " width " << w << " rows " << rows << " pattern "
                                          << static_cast<int>(pattern));
          // Drawn anew for each combination from the shared generator, so running a single
          // combination alone would use other random pixels.
          const Bytes pixels = MakePixels(pattern, w, rows, b, rng);
          const Strip s = EncodeImage(pixels, w, rows, format);
          ASSERT_EQ(s.result, 0);
          // Checks the promise that callers size their buffers by: the coded strip never exceeds
          // the prepared size.
          ASSERT_LE(s.size, s.prepared);
          zr::testkit::Rhv2Strip strip;
          ASSERT_EQ(zr::testkit::DecodeRhv2Strip(s.bytes.data(), s.bytes.size(), w, &strip), "");
          ASSERT_EQ(strip.bytes, s.bytes.size());
          ASSERT_EQ(strip.rows, static_cast<uint32_t>(rows));
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < b; ++c) {
                // Format 2 has a single plane; the others spread their bytes over groups of four
                // planes.
                const int g = format == 2 ? 0 : c / 4, plane = format == 2 ? 0 : c % 4;
                ASSERT_EQ(strip.planes[g][plane][y][x], pixels[static_cast<size_t>((y * w + x) * b + c)])
                    << x << " " << y << " " << c;
              }
          // Padding channels of the last group are zero.
          for (int c = b; format != 2 && c < strip.channels; ++c)
            for (int y = 0; y < rows; ++y)
              for (int x = 0; x < w; ++x) ASSERT_EQ(strip.planes[c / 4][c % 4][y][x], 0);
        }
  }
}

// The tables count padded planes: a 5-ink image of width 1 once outgrew the
// prepared size (392 bytes against 360).
TEST(Rhv2RoundTrip, PreparedSizeHoldsPaddedInkGroups) {
  // Five inks are padded to two groups of four planes. Over 8 rows that makes 64 planes: 8 bytes
  // of header, 64 * 4 = 256 of table and 64 * 2 = 128 of data, 392 together.
  const Strip s = EncodeImage(Bytes(5 * 8, 0), 1, 8, 105);
  ASSERT_EQ(s.result, 0);
  EXPECT_EQ(s.size, 392);
  EXPECT_GE(s.prepared, 392);
}

// A strip coded in runs of rows and joined is the strip coded whole, for
// one and two groups and raw one-byte images, into a block of exactly the
// whole strip's prepared size.
TEST(Rhv2Join, PartsJoinIntoTheWholeStrip) {
  std::mt19937 rng(7);
  const int w = 53, rows = 8;
  for (int format : {0, 2, 106}) {
    const int b = RasterImage::BytesPerPixelOf(format);
    const Bytes pixels = MakePixels(Pattern::Photo, w, rows, b, rng);
    const Strip whole = EncodeImage(pixels, w, rows, format);
    ASSERT_EQ(whole.result, 0);
    // Each split adds up to the 8 rows; {8} is the limiting case of a single part.
    for (const std::vector<int>& split : std::vector<std::vector<int>>{{8}, {4, 4}, {2, 2, 2, 2}, {3, 3, 2}, {1, 7}}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << split.size() << " parts");
      std::vector<Strip> coded;
      std::vector<RHv2Encoder::Part> parts;
      int first = 0;
      for (int n : split) {
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(first) * w * b;
        // Each part is coded as a strip of its own, with its own header and table for n rows.
        // Joining therefore has to merge the tables, not just append the bytes.
        coded.push_back(EncodeImage(Bytes(from, from + static_cast<std::ptrdiff_t>(n) * w * b), w, n, format));
        ASSERT_EQ(coded.back().result, 0);
        first += n;
      }
      // A part is a pointer into a coded strip and its row count, so the strips in coded must stay
      // alive until Join has returned.
      for (size_t p = 0; p < split.size(); ++p) parts.push_back({coded[p].bytes.data(), split[p]});
      Bytes data = pixels;
      // Describes the whole strip; the row counts of the parts are checked against its height.
      const RasterImage image(data.data(), static_cast<int32_t>(data.size()), w, rows, w * b, format);
      std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(RHv2Encoder::GetPrepareMemSize(image))]);
      int size = -1;
      ASSERT_EQ(RHv2Encoder::Join(image, parts.data(), static_cast<int>(parts.size()), out.get(), size), 0);
      EXPECT_EQ(Bytes(out.get(), out.get() + size), whole.bytes);
    }
  }
}

// Joined a piece at a time as the parts come in, in any order, into a
// block of exactly the whole strip's prepared size: the bytes of Join, and
// nothing more once every part is in.
TEST(Rhv2Join, PartsJoinedAsTheyComeInGiveTheWholeStrip) {
  std::mt19937 rng(8);
  const int w = 41, rows = 8;
  for (int format : {0, 2, 106, 109}) {
    const int b = RasterImage::BytesPerPixelOf(format);
    const Bytes pixels = MakePixels(Pattern::Photo, w, rows, b, rng);
    const Strip whole = EncodeImage(pixels, w, rows, format);
    ASSERT_EQ(whole.result, 0);
    // The row counts again add up to 8, up to the finest split of one row a part.
    for (const std::vector<int>& split :
         std::vector<std::vector<int>>{{8}, {3, 3, 2}, {2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", " << split.size() << " parts");
      const int n = static_cast<int>(split.size());
      std::vector<Strip> coded;
      int first = 0;
      for (int rowsOf : split) {
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(first) * w * b;
        const Bytes rowsPixels(from, from + static_cast<std::ptrdiff_t>(rowsOf) * w * b);
        coded.push_back(EncodeImage(rowsPixels, w, rowsOf, format));
        ASSERT_EQ(coded.back().result, 0);
        first += rowsOf;
      }
      Bytes data = pixels;
      const RasterImage image(data.data(), static_cast<int32_t>(data.size()), w, rows, w * b, format);
      const auto prepared = static_cast<size_t>(RHv2Encoder::GetPrepareMemSize(image));
      // Orders in which the parts are coded: in turn, backwards, and shuffled.
      std::vector<std::vector<int>> orders(3);
      for (int p = 0; p < n; ++p) orders[0].push_back(p);
      // Backwards is the extreme case: nothing can be joined until the first part arrives last,
      // and then everything is ready at once.
      orders[1].assign(orders[0].rbegin(), orders[0].rend());
      orders[2] = orders[0];
      std::shuffle(orders[2].begin(), orders[2].end(), rng);
      for (const std::vector<int>& order : orders) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[prepared]);
        std::vector<RHv2Encoder::Part> parts(static_cast<size_t>(n));
        // The row counts are given from the start, while the data pointers stay null until the
        // parts arrive.
        for (int p = 0; p < n; ++p) parts[static_cast<size_t>(p)] = {nullptr, split[static_cast<size_t>(p)]};
        std::vector<bool> in(static_cast<size_t>(n), false);
        // Carries the progress from one JoinSome call to the next, so each output block needs its
        // own, kept for the whole join.
        RHv2Encoder::Joining state;
        int size = -1;
        for (int p : order) {
          in[static_cast<size_t>(p)] = true;
          parts[static_cast<size_t>(p)].data = coded[static_cast<size_t>(p)].bytes.data();
          // Counts the unbroken run of arrived parts from the front. If three parts arrive in the
          // order 2, 0, 1, ready is 0, then 1, then 3.
          int ready = 0;
          while (ready < n && in[static_cast<size_t>(ready)]) ++ready;
          ASSERT_EQ(RHv2Encoder::JoinSome(image, parts.data(), n, ready, out.get(), state, size), 0);
          // A call with nothing new ready still succeeds; the join is done exactly when the last
          // gap is closed.
          EXPECT_EQ(state.done, ready == n);
        }
        ASSERT_EQ(Bytes(out.get(), out.get() + size), whole.bytes);
        // A fresh marker value: were the finished join to report its size again, it would no
        // longer be -1.
        int again = -1;
        EXPECT_EQ(RHv2Encoder::JoinSome(image, parts.data(), n, n, out.get(), state, again), 0);
        EXPECT_EQ(again, -1) << "a finished join is left alone";
      }
    }
  }
}

TEST(Rhv2Join, PartsThatDoNotMakeUpTheImageAreRefused) {
  Bytes pixels(4 * 4 * 8, 1);
  // Four of the eight rows, a valid strip in itself, so the refusals below come from how the parts
  // are described.
  const Strip half = EncodeImage(Bytes(4 * 4 * 4, 1), 4, 4, 0);
  ASSERT_EQ(half.result, 0);
  const RasterImage image(pixels.data(), static_cast<int32_t>(pixels.size()), 4, 8, 16, 0);
  uint8_t out[1024];
  int size = -1;
  const RHv2Encoder::Part one[] = {{half.bytes.data(), 4}};
  const RHv2Encoder::Part nothing[] = {{nullptr, 4}, {half.bytes.data(), 4}};
  // The rows add up to 8, yet a part of no rows is refused all the same.
  const RHv2Encoder::Part empty[] = {{half.bytes.data(), 0}, {half.bytes.data(), 8}};
  EXPECT_EQ(RHv2Encoder::Join(image, one, 1, out, size), 0x0A000000) << "4 rows of 8";
  EXPECT_EQ(RHv2Encoder::Join(image, nothing, 2, out, size), 0x0A000000);
  EXPECT_EQ(RHv2Encoder::Join(image, empty, 2, out, size), 0x0A000000);
  EXPECT_EQ(RHv2Encoder::Join(image, one, 0, out, size), 0x0A000000);
  std::vector<RHv2Encoder::Part> many(RHv2Encoder::kJoinMax + 1, {half.bytes.data(), 1});
  EXPECT_EQ(RHv2Encoder::Join(image, many.data(), static_cast<int>(many.size()), out, size), 0x0A000000);
  // A refused join leaves the caller's size alone.
  EXPECT_EQ(size, -1);
  // Parts still to come may be missing; those counted ready may not.
  const RHv2Encoder::Part later[] = {{half.bytes.data(), 4}, {nullptr, 4}};
  RHv2Encoder::Joining state;
  // One of two parts is ready: the call succeeds with the second pointer still null, but the join
  // is not done.
  EXPECT_EQ(RHv2Encoder::JoinSome(image, later, 2, 1, out, state, size), 0);
  EXPECT_FALSE(state.done);
  EXPECT_EQ(RHv2Encoder::JoinSome(image, later, 2, 2, out, state, size), 0x0A000000);
  // A ready count above the number of parts is refused, as is a negative one below.
  EXPECT_EQ(RHv2Encoder::JoinSome(image, later, 2, 3, out, state, size), 0x0A000000);
  EXPECT_EQ(RHv2Encoder::JoinSome(image, later, 2, -1, out, state, size), 0x0A000000);
  // The successful partial join did not set the size either; it is reported when the join
  // completes.
  EXPECT_EQ(size, -1);
}

// ---------------------------------------------------------------- errors

class NoMemoryEncoder : public RHv2Encoder {
 protected:
  // Replaces the encoder's allocation hook, so running out of memory can be tested without using
  // any up.
  bool Allocate(std::vector<uint8_t>&, std::size_t) override { return false; }
};

TEST(Rhv2Errors, RefusedCalls) {
  Bytes pixels(4 * 4 * 8, 1);
  uint8_t out[1024];
  // A marker that stays in place through all the failing calls below and is checked after them.
  int size = -1;
  RHv2Encoder encoder;
  RasterImage cmyk(pixels.data(), static_cast<int32_t>(pixels.size()), 4, 4, 16, 0);
  EXPECT_EQ(encoder.Encode(cmyk, nullptr, 0, size), 0x0A000000);
  // Each image breaks the rules in some way. A format 0 image of 4 by 4 pixels needs 4 * 4 * 4 =
  // 64 bytes and lines of 16, so 60 bytes of data or a line of 12 is too small.
  const struct {
    const char* name;
    RasterImage image;
  } refused[] = {
      {"no rows", RasterImage(pixels.data(), 64, 4, 0, 16, 0)},
      {"no pixels", RasterImage(pixels.data(), 64, 0, 4, 16, 0)},
      {"no data", RasterImage(nullptr, 64, 4, 4, 16, 0)},
      {"format 3", RasterImage(pixels.data(), 128, 4, 4, 32, 3)},
      {"format 4", RasterImage(pixels.data(), 128, 4, 4, 32, 4)},
      {"format 5", RasterImage(pixels.data(), 32, 4, 4, 8, 5)},
      {"format 200", RasterImage(pixels.data(), 128, 1, 1, 100, 200)},
      {"rows past the data", RasterImage(pixels.data(), 60, 4, 4, 16, 0)},
      {"line shorter than its pixels", RasterImage(pixels.data(), 64, 4, 4, 12, 0)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(encoder.Encode(r.image, out, 0, size), 0x0A000000);
  }
  NoMemoryEncoder starved;
  // The image is valid, so the failed allocation gets its own code, distinct from the one for
  // refused arguments.
  EXPECT_EQ(starved.Encode(cmyk, out, 0, size), 0x09000000);
  // Six bytes a pixel make lines of 24; the four rows take 96 of the 128 bytes. This repeats the
  // memory failure for an image with two ink groups.
  RasterImage inks(pixels.data(), static_cast<int32_t>(pixels.size()), 4, 4, 24, 106);
  EXPECT_EQ(starved.Encode(inks, out, 0, size), 0x09000000);
  EXPECT_EQ(size, -1);
  // The row coder refuses layouts it does not know and settings it does not have.
  uint8_t work[64], table[64], data[64];
  Rhv2Params p;
  // One row of four 4-byte pixels; the loop then changes nothing but the layout.
  p.width = 4;
  p.rows = 1;
  p.stride = 16;
  int64_t written = 0;
  for (int layout : {1, 2, 5, 7, 13, 15, 16}) {
    p.layout = layout;
    EXPECT_EQ(Vip2Rhv2Compress(pixels.data(), data, table, work, p, &written), -1) << layout;
  }
  // Layout 14 is accepted, as the last call shows, so the next two refusals are due to the missing
  // work buffer and to the bound.
  p.layout = 14;
  EXPECT_EQ(Vip2Rhv2Compress(pixels.data(), data, table, nullptr, p, &written), -1);
  p.bound = 1;
  EXPECT_EQ(Vip2Rhv2Compress(pixels.data(), data, table, work, p, &written), -1);
  // With the bound back at 0 the same arguments succeed, which proves that the refusals above came
  // from the one value changed each time.
  p.bound = 0;
  EXPECT_EQ(Vip2Rhv2Compress(pixels.data(), data, table, work, p, &written), 0);
}

}  // namespace
