// The page reader's own inflate against zlib's (zlib, written apart, is the
// yardstick; the decoder under test never calls it): every match copy of
// distance 1 to 40 and length 3 to 258 around the end of the input and of
// the output, where the decoder leaves its fast loop; stored, fixed and
// dynamic blocks decoded in steps of every size, as bytes and as 16-bit
// symbols; pieces started at block starts in the middle of a stream with
// an unknown window; every truncation of a stream; the check values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/zrhr-render/PngInflate.h"
#include "tools/zrhr-render/PngSums.h"

namespace {

using zrpng::Inflater;
using zrpng::kMarkerBase;
using zrpng::kWindow;

// Room the decoder may write past its limit.
constexpr size_t kSlack = 258 + 16;

// Deflate bits, least significant first; Huffman codes most significant
// bit first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int n = 0;
  void Put(uint32_t v, int bits) {
    acc |= uint64_t{v} << n;
    n += bits;
    while (n >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  void Code(uint32_t code, int len) {
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    Put(r, len);
  }
  void Flush() {
    if (n > 0) Put(0, 8 - n);
  }
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A fixed-Huffman block's symbols.
void FixedSymbol(BitWriter& w, int sym) {
  if (sym < 144) w.Code(0x30u + static_cast<uint32_t>(sym), 8);
  else if (sym < 256) w.Code(0x190u + static_cast<uint32_t>(sym - 144), 9);
  else if (sym < 280) w.Code(static_cast<uint32_t>(sym - 256), 7);
  else w.Code(0xC0u + static_cast<uint32_t>(sym - 280), 8);
}
void FixedMatch(BitWriter& w, int length, int dist) {
  int s = 28;
  while (kLengthBase[s] > length) --s;
  if (length == 258) s = 28;
  else if (s == 28) s = 27;  // 258 has a code of its own
  FixedSymbol(w, 257 + s);
  w.Put(static_cast<uint32_t>(length - kLengthBase[s]), kLengthExtra[s]);
  int d = 29;
  while (kDistBase[d] > dist) --d;
  w.Code(static_cast<uint32_t>(d), 5);
  w.Put(static_cast<uint32_t>(dist - kDistBase[d]), kDistExtra[d]);
}

// zlib's inflate of a whole stream; false when zlib refuses it.
bool ZlibInflate(const std::vector<uint8_t>& z, std::vector<uint8_t>& out) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  out.clear();
  std::vector<uint8_t> chunk(1 << 16);
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = chunk.data();
    s.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - s.avail_out));
    if (rc == Z_BUF_ERROR && s.avail_in == 0) break;
  }
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&s, data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The stream decoded by our inflater from its first block, as bytes, the
// output limit moved on by `step` (0: all at once) each call; the bytes
// decoded, or empty with `err` when it fails.
std::vector<uint8_t> OursBytes(const std::vector<uint8_t>& z, size_t expected, size_t step, std::string& err) {
  Inflater inf;
  inf.Start(z.data(), z.size(), 16, kWindow);
  std::vector<uint8_t> out(expected + kSlack + 64);
  size_t pos = 0;
  for (;;) {
    const size_t limit = step == 0 ? expected + 1 : std::min(expected + 1, pos + step);
    const Inflater::Stop stop = inf.Run<uint8_t>(out.data(), 0, pos, limit, UINT64_MAX);
    if (stop == Inflater::Stop::kEnd) break;
    if (stop == Inflater::Stop::kError) {
      err = inf.error();
      return {};
    }
    if (pos > expected) {
      err = "more output than expected";
      return {};
    }
  }
  out.resize(pos);
  return out;
}

// The same as 16-bit symbols after `markers` window markers (the last of
// the kWindow), each symbol checked to be a byte (the stream reaches no
// further back than its start).
std::vector<uint8_t> OursSymbols(const std::vector<uint8_t>& z, size_t expected, size_t step, std::string& err,
                                 uint32_t markers = kWindow) {
  Inflater inf;
  inf.Start(z.data(), z.size(), 16, kWindow);
  std::vector<uint16_t> sym(markers + expected + kSlack + 64);
  for (uint32_t j = 0; j < markers; ++j) sym[j] = static_cast<uint16_t>(kMarkerBase + kWindow - markers + j);
  size_t pos = markers;
  for (;;) {
    const size_t limit = markers + (step == 0 ? expected + 1 : std::min(expected + 1, pos - markers + step));
    const Inflater::Stop stop = inf.Run<uint16_t>(sym.data(), 0, pos, limit, UINT64_MAX);
    if (stop == Inflater::Stop::kEnd) break;
    if (stop == Inflater::Stop::kError) {
      err = inf.error();
      return {};
    }
    if (pos - markers > expected) {
      err = "more output than expected";
      return {};
    }
  }
  std::vector<uint8_t> out;
  for (size_t i = markers; i < pos; ++i) {
    if (sym[i] >= kMarkerBase) {
      err = "a marker in a stream that reaches no window";
      return {};
    }
    out.push_back(static_cast<uint8_t>(sym[i]));
  }
  return out;
}

// The block bits with a zlib header before them (the check value still to
// come).
std::vector<uint8_t> ZlibWrap(BitWriter& w) {
  w.Flush();
  std::vector<uint8_t> z = {0x78, 0x01};
  z.insert(z.end(), w.bytes.begin(), w.bytes.end());
  return z;
}

void AppendAdler(std::vector<uint8_t>& z, const std::vector<uint8_t>& data) {
  const uint32_t a = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
  for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<uint8_t>(a >> s));
}

TEST(PngInflate, EveryShortDistanceAndLengthAroundTheEndsOfInputAndOutput) {
  std::mt19937 rng(11);
  int streams = 0;
  for (int dist = 1; dist <= 40; ++dist)
    for (int length = 3; length <= 258; ++length)
      for (int tail : {0, 2, 9, 17, 30}) {
        // Literals, the match, more literals (as many bytes of input after
        // the match as `tail` roughly), a second match of the same kind
        // right before the end of the block.
        BitWriter w;
        w.Put(1, 1);  // final
        w.Put(1, 2);  // fixed
        std::vector<uint8_t> want;
        const int lead = dist + static_cast<int>(rng() % 23);
        for (int i = 0; i < lead; ++i) {
          const int c = static_cast<int>(rng() % 256);
          FixedSymbol(w, c);
          want.push_back(static_cast<uint8_t>(c));
        }
        const auto match = [&](int len, int d) {
          FixedMatch(w, len, d);
          for (int i = 0; i < len; ++i) want.push_back(want[want.size() - static_cast<size_t>(d)]);
        };
        match(length, dist);
        for (int i = 0; i < tail; ++i) {
          const int c = static_cast<int>(rng() % 256);
          FixedSymbol(w, c);
          want.push_back(static_cast<uint8_t>(c));
        }
        match(3 + (length * 7 + dist) % 256, dist);
        FixedSymbol(w, 256);
        std::vector<uint8_t> z = ZlibWrap(w);
        AppendAdler(z, want);
        std::vector<uint8_t> ref;
        ASSERT_TRUE(ZlibInflate(z, ref));
        ASSERT_EQ(ref, want);
        // All at once, then with the limit in steps that stop the decoder
        // before, inside and after each match, as bytes and as symbols.
        const size_t steps[] = {0, 1 + static_cast<size_t>(rng() % 9), 7 + static_cast<size_t>(rng() % 40)};
        for (const size_t step : steps) {
          std::string err;
          EXPECT_EQ(OursBytes(z, want.size(), step, err), ref) << "distance " << dist << " length " << length
                                                               << " tail " << tail << " step " << step << " " << err;
          EXPECT_EQ(OursSymbols(z, want.size(), step, err, 64), ref) << "distance " << dist << " length " << length
                                                                 << " tail " << tail << " step " << step << " " << err;
        }
        ++streams;
      }
  EXPECT_EQ(streams, 40 * 256 * 5);
}

// Samples like a PNG's filtered rows: small values around zero (short
// literal codes, several to an entry), runs, copies from a row above, noise.
std::vector<uint8_t> Samples(size_t n, uint32_t seed, int kind) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  const size_t row = 300 + seed % 500;
  for (size_t i = 0; i < n; ++i) {
    const int zone = kind >= 0 ? kind : static_cast<int>((i / 4099) % 5);
    uint8_t b = 0;
    switch (zone) {
      case 0: {  // residuals
        int m = 0;
        while ((rng() & 3u) == 0 && m < 40) ++m;
        b = static_cast<uint8_t>((rng() & 1u) != 0 ? m : 256 - m);
        break;
      }
      case 1:  // runs
        b = static_cast<uint8_t>((i / (1 + seed % 300)) * 37);
        break;
      case 2:  // the row above, changed now and then
        b = i >= row && rng() % 17 != 0 ? v[i - row] : static_cast<uint8_t>(rng());
        break;
      case 3:  // short periods
        b = i >= 1 + seed % 9 && rng() % 29 != 0 ? v[i - 1 - seed % 9] : static_cast<uint8_t>(rng());
        break;
      default:
        b = static_cast<uint8_t>(rng());
    }
    v[i] = b;
  }
  return v;
}

TEST(PngInflate, StoredFixedAndDynamicBlocksInStepsOfEverySize) {
  struct Way {
    int level, strategy;
  };
  const Way ways[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                      {6, Z_FIXED},           {6, Z_HUFFMAN_ONLY},      {6, Z_RLE},              {3, Z_FILTERED}};
  uint32_t seed = 1;
  for (const Way& way : ways)
    for (int kind = -1; kind < 5; ++kind) {
      const std::vector<uint8_t> data = Samples(70000 + seed * 1111, seed, kind);
      ++seed;
      const std::vector<uint8_t> z = Deflate(data, way.level, way.strategy);
      std::vector<uint8_t> ref;
      ASSERT_TRUE(ZlibInflate(z, ref));
      ASSERT_EQ(ref, data);
      for (const size_t step : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{10}, size_t{257}, size_t{4093}}) {
        std::string err;
        EXPECT_TRUE(OursBytes(z, data.size(), step, err) == ref)
            << "level " << way.level << " strategy " << way.strategy << " kind " << kind << " step " << step << " " << err;
        EXPECT_TRUE(OursSymbols(z, data.size(), step, err) == ref)
            << "level " << way.level << " strategy " << way.strategy << " kind " << kind << " step " << step << " " << err;
      }
    }
  // Blocks of every kind in one stream, settings changed between them.
  const std::vector<uint8_t> data = Samples(600000, 99, -1);
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, 6), Z_OK);
  std::vector<uint8_t> z(deflateBound(&s, data.size()) + 4096);
  s.next_out = z.data();
  s.avail_out = static_cast<uInt>(z.size());
  const int levels[] = {0, 6, 1, 9, 0};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_DEFAULT_STRATEGY};
  for (size_t k = 0; k < 5; ++k) {
    ASSERT_EQ(deflateParams(&s, levels[k], strategies[k]), Z_OK);
    s.next_in = const_cast<Bytef*>(data.data() + k * 120000);
    s.avail_in = 120000;
    ASSERT_EQ(deflate(&s, k == 4 ? Z_FINISH : Z_NO_FLUSH), k == 4 ? Z_STREAM_END : Z_OK);
  }
  z.resize(s.total_out);
  deflateEnd(&s);
  std::vector<uint8_t> ref;
  ASSERT_TRUE(ZlibInflate(z, ref));
  ASSERT_EQ(ref, data);
  for (const size_t step : {size_t{0}, size_t{5}, size_t{1000}}) {
    std::string err;
    EXPECT_TRUE(OursBytes(z, data.size(), step, err) == ref) << "mixed, step " << step << " " << err;
    EXPECT_TRUE(OursSymbols(z, data.size(), step, err) == ref) << "mixed, step " << step << " " << err;
  }
}

// Where zlib finds its block boundaries: the bit each block after the
// first starts at, with the bytes before it.
struct Boundary {
  uint64_t bit;
  size_t out;
};
std::vector<Boundary> Boundaries(const std::vector<uint8_t>& z) {
  std::vector<Boundary> b;
  z_stream s{};
  EXPECT_EQ(inflateInit(&s), Z_OK);
  std::vector<uint8_t> sink(1 << 20);
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  for (;;) {
    s.next_out = sink.data();
    s.avail_out = static_cast<uInt>(sink.size());
    const int rc = inflate(&s, Z_BLOCK);
    if (rc == Z_STREAM_END || rc != Z_OK) break;
    // After an end-of-block code, and not in the last block.
    if ((s.data_type & 128) != 0 && (s.data_type & 64) == 0 && s.total_out > 0)
      b.push_back({uint64_t{s.total_in} * 8 - static_cast<uint64_t>(s.data_type & 7), s.total_out});
  }
  inflateEnd(&s);
  return b;
}

TEST(PngInflate, PiecesFromBlockStartsInTheMiddleOfAStream) {
  // Rows that copy from rows above, so that pieces reach back before their
  // start.
  const std::vector<uint8_t> data = Samples(900000, 5, -1);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
    const std::vector<uint8_t> z = Deflate(data, 6, strategy);
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ZlibInflate(z, ref));
    const std::vector<Boundary> starts = Boundaries(z);
    ASSERT_GT(starts.size(), 8u) << strategy;
    for (size_t k = 0; k < starts.size(); k += std::max<size_t>(1, starts.size() / 9)) {
      const Boundary& at = starts[k];
      const bool last = k + 2 >= starts.size();
      const uint64_t stop = last ? UINT64_MAX : starts[k + 2].bit;  // two blocks on
      const size_t want = last ? ref.size() - at.out : starts[k + 2].out - at.out;
      // Two blocks as symbols after the unknown window, in steps.
      Inflater inf;
      inf.Start(z.data(), z.size(), at.bit, kWindow);
      std::vector<uint16_t> sym(kWindow + want + kSlack + 64);
      for (uint32_t j = 0; j < kWindow; ++j) sym[j] = static_cast<uint16_t>(kMarkerBase + j);
      size_t pos = kWindow;
      Inflater::Stop end = Inflater::Stop::kFull;
      while (end == Inflater::Stop::kFull) {
        end = inf.Run<uint16_t>(sym.data(), 0, pos, std::min(kWindow + want + 1, pos + 777), stop);
        ASSERT_NE(end, Inflater::Stop::kError) << inf.error();
      }
      EXPECT_EQ(end, last ? Inflater::Stop::kEnd : Inflater::Stop::kArrived);
      ASSERT_EQ(pos - kWindow, want);
      // Markers stand for the bytes before the piece, as zlib decoded them.
      const size_t lowest = inf.lowest_reach();
      for (size_t i = 0; i < want; ++i) {
        const uint16_t v = sym[kWindow + i];
        uint8_t b = static_cast<uint8_t>(v);
        if (v >= kMarkerBase) {
          const size_t back = kWindow - (v - kMarkerBase);
          ASSERT_LE(back, at.out);
          ASSERT_GE(v - kMarkerBase, lowest);
          b = ref[at.out - back];
        }
        ASSERT_EQ(b, ref[at.out + i]) << "block " << k << " byte " << i;
      }
      // Resumed as bytes after the first block, the window known.
      Inflater inf2;
      inf2.Start(z.data(), z.size(), at.bit, kWindow);
      std::vector<uint8_t> bytes(kWindow + want + kSlack + 64);
      const size_t have = std::min<size_t>(at.out, kWindow);
      std::memcpy(bytes.data() + kWindow - have, ref.data() + at.out - have, have);
      pos = kWindow;
      const uint64_t mid = starts[k + 1 < starts.size() ? k + 1 : k].bit;
      end = inf2.Run<uint8_t>(bytes.data(), kWindow - have, pos, kWindow + want + 1, last ? UINT64_MAX : mid);
      ASSERT_NE(end, Inflater::Stop::kError) << inf2.error();
      if (!last) {
        EXPECT_EQ(end, Inflater::Stop::kArrived);
        end = inf2.Run<uint8_t>(bytes.data(), kWindow - have, pos, kWindow + want + 1, stop);
        EXPECT_EQ(end, Inflater::Stop::kArrived);
      }
      ASSERT_EQ(pos - kWindow, want);
      EXPECT_EQ(std::memcmp(bytes.data() + kWindow, ref.data() + at.out, want), 0) << "block " << k;
    }
    // A stop bit between block starts: the decoder passes it and stops at
    // the next start.
    Inflater inf;
    inf.Start(z.data(), z.size(), starts[0].bit, kWindow);
    std::vector<uint8_t> bytes(kWindow + ref.size() + kSlack);
    std::memcpy(bytes.data() + kWindow - std::min<size_t>(kWindow, starts[0].out),
                ref.data() + starts[0].out - std::min<size_t>(kWindow, starts[0].out), std::min<size_t>(kWindow, starts[0].out));
    size_t pos = kWindow;
    EXPECT_EQ(inf.Run<uint8_t>(bytes.data(), kWindow - std::min<size_t>(kWindow, starts[0].out), pos, kWindow + ref.size(),
                               starts[1].bit - 3),
              Inflater::Stop::kPassed);
    EXPECT_EQ(inf.bit(), starts[1].bit);
    EXPECT_EQ(pos - kWindow, starts[1].out - starts[0].out);
  }
}

TEST(PngInflate, EveryTruncationAndDamageIsRefusedWithoutReadingPastTheData) {
  const std::vector<uint8_t> data = Samples(30000, 3, -1);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    const std::vector<uint8_t> z = Deflate(data, 6, strategy);
    const size_t deflate_end = z.size() - 4;  // the Adler-32 follows
    for (size_t keep = 2; keep < deflate_end; ++keep) {
      // Exactly the bytes kept, on the heap: a read past them is caught by
      // the address sanitizer.
      std::vector<uint8_t> cut(z.begin(), z.begin() + static_cast<long>(keep));
      cut.shrink_to_fit();
      std::string err;
      const std::vector<uint8_t> got = OursBytes(cut, data.size(), keep % 3 == 0 ? 0 : 97, err);
      EXPECT_TRUE(got.empty()) << keep;
      EXPECT_FALSE(err.empty()) << keep;
      err.clear();
      EXPECT_TRUE(OursSymbols(cut, data.size(), keep % 2 == 0 ? 0 : 13, err, 64).empty()) << keep;
      EXPECT_FALSE(err.empty()) << keep;
    }
    // Damaged bytes: an error or some output, never more than asked for.
    std::mt19937 rng(7);
    for (int t = 0; t < 3000; ++t) {
      std::vector<uint8_t> bad = z;
      bad.resize(deflate_end);
      for (int f = 0; f < 1 + t % 3; ++f) bad[2 + rng() % (bad.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      std::string err;
      OursBytes(bad, data.size(), t % 2 == 0 ? 0 : 31, err);
      OursSymbols(bad, data.size(), 0, err, 64);
    }
  }
}

TEST(PngInflate, CheckValuesMatchZlibs) {
  std::mt19937 rng(5);
  std::vector<uint8_t> buf(300000);
  for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
  for (int t = 0; t < 4000; ++t) {
    size_t n = t < 700 ? static_cast<size_t>(t) : rng() % (t % 10 == 0 ? 290000 : 3000);
    const size_t off = rng() % 64;
    if (t % 7 == 0) std::fill(buf.begin() + static_cast<long>(off), buf.begin() + static_cast<long>(off + n), uint8_t{255});
    const uint32_t crc = t % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
    const uint32_t adler = t % 3 == 0 ? 1 : (rng() % 65521) | (rng() % 65521) << 16;
    ASSERT_EQ(zrpng::Crc32(crc, buf.data() + off, n), crc32_z(crc, buf.data() + off, n)) << n;
    ASSERT_EQ(zrpng::Adler32(adler, buf.data() + off, n), adler32_z(adler, buf.data() + off, n)) << n;
  }
}

}  // namespace
