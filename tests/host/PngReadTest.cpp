// The page reader's own PNG road against libpng's reading of the same files
// (libpng, written apart here, is the yardstick): PNGs written by libpng
// with each filter, every compression level and several strategies, cut
// into many pieces and decoded on several thread counts; a zlib stream
// whose stored data looks like block headers; damaged files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zrhr-render/PageImage.h"
#include "tools/zrhr-render/PngFast.h"

namespace {

std::string TempPath(const std::string& name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/zrpngread.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d != nullptr ? d : "/tmp");
  }();
  return dir + "/" + name;
}

struct Written {
  int width, height, color_type, depth;
  int filters;   // PNG_FILTER_* mask
  int level;     // zlib level
  int strategy;  // zlib strategy
  size_t idat;   // libpng's compression buffer: the IDAT chunk size
};

// Samples with ramps, noise and flat stretches, so that literals, matches,
// and runs all occur.
std::vector<uint8_t> Samples(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  uint32_t h = seed;
  for (size_t i = 0; i < bytes; ++i) {
    h = h * 1664525u + 1013904223u;
    const size_t zone = (i / 997) % 4;
    v[i] = zone == 0 ? static_cast<uint8_t>(i) : zone == 1 ? static_cast<uint8_t>(h >> 24)
         : zone == 2 ? uint8_t{200} : static_cast<uint8_t>((i / 7) + (h >> 30));
  }
  return v;
}

int Channels(int color_type) {
  return color_type == PNG_COLOR_TYPE_GRAY ? 1 : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
       : color_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
}

// Written by libpng with the settings asked for.
std::string WritePng(const std::string& name, const Written& w, uint32_t seed) {
  const std::string path = TempPath(name);
  const size_t row = static_cast<size_t>(w.width) * static_cast<size_t>(Channels(w.color_type) * w.depth / 8);
  const std::vector<uint8_t> px = Samples(row * static_cast<size_t>(w.height), seed);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_set_filter(png, 0, w.filters);
  png_set_compression_level(png, w.level);
  png_set_compression_strategy(png, w.strategy);
  png_set_compression_buffer_size(png, w.idat);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height), w.depth, w.color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < w.height; ++y) png_write_row(png, px.data() + row * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

// libpng's own row reading, asked for RGB of the file's depth with alpha
// dropped; empty on a libpng error.
std::vector<uint8_t> LibpngRows(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  png_read_update_info(png, info);
  const size_t rb = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  rows.resize(rb * h);
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, rows.data() + rb * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return rows;
}

// The page reader band by band; the message of the first failure, if any.
std::string ReaderRows(const std::string& path, const PageReadOptions& options, std::vector<uint8_t>& rows, int band) {
  PageReader reader(options);
  if (std::string err = reader.Open(path); !err.empty()) return err;
  rows.assign(reader.RowBytes() * static_cast<size_t>(reader.height()), 0);
  for (int top = 0; top < reader.height(); top += band) {
    const int n = std::min(band, reader.height() - top);
    if (std::string err = reader.ReadRows(n, rows.data() + reader.RowBytes() * static_cast<size_t>(top)); !err.empty())
      return err;
  }
  return {};
}

struct Road {
  int threads;
  size_t piece;
};

TEST(PngRead, RowsMatchLibpngOverFiltersLevelsAndStrategies) {
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY};
  const Road roads[] = {{1, 0}, {1, 200}, {2, 300}, {3, 1000}, {8, 150}};
  int n = 0;
  for (int level = 0; level <= 9; ++level)
    for (int filter : filters)
      for (int strategy : strategies) {
        if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;  // stored whatever the strategy
        const Written w{53, 41, PNG_COLOR_TYPE_RGB, 8, filter, level, strategy, 8192};
        const std::string path = WritePng("table.png", w, static_cast<uint32_t>(++n));
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> want = LibpngRows(path);
        ASSERT_FALSE(want.empty());
        const Road& road = roads[static_cast<size_t>(n) % std::size(roads)];
        std::vector<uint8_t> got;
        ASSERT_EQ(ReaderRows(path, {road.threads, road.piece}, got, 7), "")
            << "level " << level << " filter " << filter << " strategy " << strategy;
        EXPECT_TRUE(got == want) << "level " << level << " filter " << filter << " strategy " << strategy;
      }
}

TEST(PngRead, RowsMatchLibpngOverFormatsSizesAndThreads) {
  struct Case {
    Written w;
    Road road;
  };
  const Case cases[] = {
      {{1, 1, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {4, 0}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 4096}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 100}, {2, 4096}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 1, Z_DEFAULT_STRATEGY, 8192}, {8, 2000}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, 9, Z_DEFAULT_STRATEGY, 8192}, {4, 3000}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_NONE, 0, Z_DEFAULT_STRATEGY, 8192}, {4, 5000}},
      {{300, 200, PNG_COLOR_TYPE_RGB, 16, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {3, 5000}},
      {{300, 200, PNG_COLOR_TYPE_RGBA, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {3, 5000}},
      {{300, 200, PNG_COLOR_TYPE_RGBA, 16, PNG_FILTER_AVG, 6, Z_RLE, 8192}, {2, 5000}},
      {{300, 200, PNG_COLOR_TYPE_GRAY, 8, PNG_FILTER_SUB, 6, Z_FIXED, 8192}, {8, 1000}},
      {{300, 200, PNG_COLOR_TYPE_GRAY, 16, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {8, 1000}},
      {{300, 200, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_FILTER_UP, 6, Z_DEFAULT_STRATEGY, 8192}, {2, 1000}},
      {{300, 200, PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_ALL_FILTERS, 3, Z_DEFAULT_STRATEGY, 8192}, {2, 1000}},
      {{1500, 900, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {8, 0}},
      {{1500, 900, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192}, {4, 65536}},
      {{1500, 900, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_UP, 0, Z_DEFAULT_STRATEGY, 8192}, {4, 100000}},
      // Average and Paeth rows of every pixel size the reader works a pixel
      // at a time, one and two pixels wide too (the row's last pixel is
      // loaded and stored by its own size).
      {{1, 30, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_PAETH, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{2, 30, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_AVG, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{37, 30, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_PAETH, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{37, 30, PNG_COLOR_TYPE_RGBA, 8, PNG_FILTER_AVG, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{1, 30, PNG_COLOR_TYPE_RGB, 16, PNG_FILTER_PAETH, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{37, 30, PNG_COLOR_TYPE_RGB, 16, PNG_FILTER_AVG, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{37, 30, PNG_COLOR_TYPE_RGBA, 16, PNG_FILTER_PAETH, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
      {{2, 30, PNG_COLOR_TYPE_RGBA, 16, PNG_FILTER_AVG, 6, Z_DEFAULT_STRATEGY, 8192}, {1, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = WritePng("case.png", c.w, static_cast<uint32_t>(100 + n++));
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> want = LibpngRows(path);
    ASSERT_FALSE(want.empty());
    for (int band : {1, 256}) {
      std::vector<uint8_t> got;
      ASSERT_EQ(ReaderRows(path, {c.road.threads, c.road.piece}, got, band), "") << "case " << n;
      EXPECT_TRUE(got == want) << "case " << n << " band " << band;
    }
  }
}

// The whole stream through the decoder; the bytes, or empty with `err`.
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& z, uint64_t expected, int threads, size_t piece,
                               std::string& err, int* resumed = nullptr, int* joined = nullptr) {
  zrpng::WorkPool pool(threads);
  zrpng::ByteBuffer bytes(z.size());
  std::memcpy(bytes.data(), z.data(), z.size());
  zrpng::StreamDecoder d(std::move(bytes), expected, pool, piece, threads + 2);
  std::vector<uint8_t> out;
  for (;;) {
    const uint8_t* p = nullptr;
    size_t n = 0;
    err = d.Next(p, n);
    if (!err.empty()) return {};
    if (n == 0) break;
    out.insert(out.end(), p, p + n);
  }
  if (resumed != nullptr) *resumed = d.resumed();
  if (joined != nullptr) *joined = d.joined();
  return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&s, data.size()));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(PngRead, PiecesAreJoinedAndFalseStartsInStoredDataAreDecodedInSequence) {
  // Stored blocks whose data is full of what looks like stored-block
  // headers (a zero byte, LEN, ~LEN, then LEN bytes): a piece cut inside
  // such a block finds a false start before the real next block.
  std::vector<uint8_t> fake;
  while (fake.size() < 600000) {
    const uint8_t head[] = {0x00, 0x10, 0x00, 0xEF, 0xFF};
    fake.insert(fake.end(), head, head + 5);
    for (int i = 0; i < 16; ++i) fake.push_back(static_cast<uint8_t>(fake.size() * 7));
  }
  const std::vector<uint8_t> stored = Compress(fake, 0, Z_DEFAULT_STRATEGY);
  std::string err;
  int resumed = 0, joined = 0;
  EXPECT_TRUE(DecodeAll(stored, fake.size(), 4, 20000, err, &resumed, &joined) == fake) << err;
  EXPECT_GT(resumed, 0);

  // Pieces given far less room than they decode to (the room follows the
  // size the caller expects): each goes on in sequence where it filled up.
  const std::vector<uint8_t> ramp = Samples(400000, 9);
  EXPECT_TRUE(DecodeAll(Compress(ramp, 6, Z_DEFAULT_STRATEGY), 0, 4, 20000, err, &resumed, &joined) == ramp) << err;
  EXPECT_GT(resumed, 3);

  // Compressed data: the guessed starts hold and pieces are joined there.
  const std::vector<uint8_t> noise = Samples(3000000, 7);
  for (int threads : {0, 1, 4}) {
    const std::vector<uint8_t> z = Compress(noise, 6, Z_DEFAULT_STRATEGY);
    EXPECT_TRUE(DecodeAll(z, noise.size(), threads, 50000, err, &resumed, &joined) == noise) << err;
    EXPECT_GT(joined, 10) << threads;
    // In one piece: in sequence, each step decoded on a worker while the
    // one before is read (on the reading thread without workers).
    EXPECT_TRUE(DecodeAll(z, noise.size(), threads, 0, err) == noise) << err;
  }
  // Damage found by a step decoded ahead is reported, not the bytes after it.
  std::vector<uint8_t> z = Compress(noise, 6, Z_DEFAULT_STRATEGY);
  z[z.size() * 2 / 3] ^= 0x55;
  z[z.size() * 2 / 3 + 1] ^= 0xAA;
  EXPECT_TRUE(DecodeAll(z, noise.size(), 4, 0, err).empty());
  EXPECT_EQ(err.rfind("IDAT: ", 0), 0u) << err;
}

// A PNG of an 8-bit image around the zlib stream given: 2 x 2 grey unless
// told otherwise.
std::string PngAround(const std::string& name, const std::vector<uint8_t>& z, uint32_t width = 2, uint32_t height = 2,
                      uint8_t color_type = 0) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&f](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t len = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(len >> s));
    const size_t at = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + at, static_cast<uInt>(4 + data.size())));
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(crc >> s));
  };
  std::vector<uint8_t> header;
  for (const uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<uint8_t>(v >> s));
  header.insert(header.end(), {8, color_type, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", z);
  chunk("IEND", {});
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return path;
}

TEST(PngRead, RowsOfChosenFiltersMatchLibpng) {
  // Rows given their filter one by one, the bytes after it at random (any
  // bytes make an image): Paeth and Average rows right under each other or
  // with one Up row between them, as a picture whose rows were doubled
  // gives, also where the filters differ, where a band ends inside the
  // pattern and where a piece of the stream ends inside it.
  struct Case {
    uint32_t width;
    uint8_t color_type;  // 2 RGB, 6 RGBA
    std::vector<uint8_t> filters;
  };
  const Case cases[] = {
      {37, 2, {4, 2}},
      {37, 2, {3, 2}},
      {1, 2, {4, 2}},
      {2, 2, {3, 2}},
      {37, 2, {4, 2, 3, 2, 4, 4, 2, 2, 4, 1, 3, 2, 0, 4, 2}},
      {37, 6, {4, 2, 3, 2, 4}},
  };
  for (const Case& c : cases) {
    const size_t row = c.width * (c.color_type == 6 ? 4 : 3);
    const uint32_t height = 60;
    std::vector<uint8_t> raw;
    uint32_t h = c.width * 31 + c.color_type;
    for (uint32_t y = 0; y < height; ++y) {
      raw.push_back(c.filters[y % c.filters.size()]);
      for (size_t i = 0; i < row; ++i) {
        h = h * 1664525u + 1013904223u;
        raw.push_back(static_cast<uint8_t>(h >> 24));
      }
    }
    const std::string path = PngAround("filters.png", Compress(raw, 6, Z_DEFAULT_STRATEGY), c.width, height, c.color_type);
    const std::vector<uint8_t> want = LibpngRows(path);
    ASSERT_FALSE(want.empty());
    for (const Road road : {Road{1, 0}, Road{4, 700}})
      for (int band : {1, 2, 3, 256}) {
        std::vector<uint8_t> got;
        ASSERT_EQ(ReaderRows(path, {road.threads, road.piece}, got, band), "");
        EXPECT_TRUE(got == want) << "width " << c.width << " type " << int{c.color_type} << " filters "
                                 << c.filters.size() << " band " << band << " piece " << road.piece;
      }
  }
}

TEST(PngRead, DamagedFilesAreRefusedWithAMessage) {
  const Written w{700, 300, PNG_COLOR_TYPE_RGB, 8, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192};
  const std::string good = WritePng("good.png", w, 3);
  std::ifstream in(good, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 60000u);
  // The first IDAT's data starts after the signature, IHDR (25 bytes) and
  // the IDAT's length and type.
  const size_t idat = 8 + 25;
  ASSERT_EQ(std::memcmp(bytes.data() + idat + 4, "IDAT", 4), 0);
  const auto fix_crcs = [](std::vector<uint8_t>& f) {
    for (size_t at = 8; at + 12 <= f.size();) {
      const uint32_t len = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
      if (at + 12 + len > f.size()) break;
      const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + at + 4, 4 + len));
      for (int s = 0; s < 4; ++s) f[at + 8 + len + static_cast<size_t>(s)] = static_cast<uint8_t>(crc >> (24 - 8 * s));
      at += 12 + len;
    }
  };
  // The last IDAT's data end (where the Adler-32 is).
  size_t adler_at = 0;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t len = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) adler_at = at + 8 + len - 4;
    at += 12 + len;
  }
  struct Damage {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Damage> damages;
  {
    std::vector<uint8_t> f = bytes;
    const size_t len = size_t{f[idat]} << 24 | size_t{f[idat + 1]} << 16 | size_t{f[idat + 2]} << 8 | f[idat + 3];
    f[idat + 8 + len + 1] ^= 0x40;  // the first IDAT's CRC
    damages.push_back({"flipped CRC", f});
  }
  for (size_t keep : {idat + 8 + 5000, bytes.size() / 2, adler_at + 2}) {
    damages.push_back({"truncated IDAT", std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep))});
  }
  {
    std::vector<uint8_t> f = bytes;
    f[adler_at + 3] ^= 1;
    fix_crcs(f);
    damages.push_back({"bad Adler-32", f});
  }
  for (size_t at : {idat + 8 + 2, idat + 8 + 700, bytes.size() / 3, bytes.size() / 2 + 11}) {
    std::vector<uint8_t> f = bytes;
    f[at] ^= 0x5A;
    fix_crcs(f);
    damages.push_back({"flipped deflate bytes", f});
  }
  // A fixed-Huffman block: literals 0, 'A', 'B', then a match 7 back.
  // Bits by hand: 78 01 header; the block's bits are LSB first.
  damages.push_back({"over-long distance", {}});
  for (const Road road : {Road{1, 0}, Road{4, 3000}}) {
    for (const Damage& d : damages) {
      std::string path;
      if (d.file.empty()) {
        // 1, 01: final fixed block; lit 0x00 = 00110000, 'A' = 0x30+0x41 =
        // 01110001, 'B' = 01110010; length 3 = 0000001; distance code 5
        // (7..8) = 00101, extra bit 0; end of block 0000000.
        std::vector<bool> bits = {1, 1, 0};
        const auto code = [&bits](uint32_t v, int n) {
          for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1u) != 0);
        };
        code(0x30, 8);
        code(0x71, 8);
        code(0x72, 8);
        code(1, 7);
        code(5, 5);
        bits.push_back(false);
        // Literals after it, so that the stream is cut into pieces (the
        // first decoded as bytes from the start) on the second road.
        for (int i = 0; i < 4000; ++i) code(0x30, 8);
        code(0, 7);
        std::vector<uint8_t> z = {0x78, 0x01};
        for (size_t i = 0; i < bits.size(); i += 8) {
          uint8_t b = 0;
          for (size_t k = 0; k < 8 && i + k < bits.size(); ++k) b = static_cast<uint8_t>(b | (bits[i + k] ? 1u << k : 0u));
          z.push_back(b);
        }
        z.insert(z.end(), {0, 0, 0, 1});
        path = PngAround("far.png", z);
      } else {
        path = TempPath("damaged.png");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(d.file.data()), static_cast<std::streamsize>(d.file.size()));
      }
      std::vector<uint8_t> got;
      const std::string err = ReaderRows(path, {road.threads, road.piece}, got, 64);
      EXPECT_EQ(err.rfind("damaged PNG file (", 0), 0u) << d.what << ": " << err;
    }
  }
}

TEST(PngRead, AHeaderOnlyOpenGivesTheSizeAndDecodesNothing) {
  const Written w{300, 200, PNG_COLOR_TYPE_RGB, 16, PNG_ALL_FILTERS, 6, Z_DEFAULT_STRATEGY, 8192};
  const std::string good = WritePng("header.png", w, 21);
  std::ifstream in(good, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first IDAT's CRC flipped: the rows are damaged, the header is not.
  const size_t idat = 8 + 25;
  const size_t len = size_t{bytes[idat]} << 24 | size_t{bytes[idat + 1]} << 16 | size_t{bytes[idat + 2]} << 8 | bytes[idat + 3];
  bytes[idat + 8 + len] ^= 0x01;
  const std::string bad = TempPath("header-bad.png");
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  PageReadOptions header;
  header.header_only = true;
  for (const std::string& path : {good, bad}) {
    PageReader reader(header);
    ASSERT_EQ(reader.Open(path), "") << path;
    EXPECT_EQ(reader.width(), 300);
    EXPECT_EQ(reader.height(), 200);
    EXPECT_EQ(reader.bits(), 16);
    std::vector<uint8_t> row(reader.RowBytes());
    EXPECT_NE(reader.ReadRows(1, row.data()), "");
  }
  PageReader full;
  EXPECT_EQ(full.Open(bad).rfind("damaged PNG file (", 0), 0u);
}

}  // namespace
