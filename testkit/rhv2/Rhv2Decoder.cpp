/*
 * Decodes a strip in two layers. DecodeRhv2Strip reads the header and the size tables, then takes
 * the row planes in stored order, copying raw ones and passing coded ones to DecodeRhv2RowPlane.
 * There a Plane draws bits from its Reader, looks up token prefixes that depend on the current
 * state, and appends bytes until the row is full. The first error inside a coded plane is kept in
 * the Reader and ends the decoding; callers get it as the returned text.
 */
#include "testkit/rhv2/Rhv2Decoder.h"

#include <map>

namespace zr::testkit {
namespace {

enum class Token { RunOfPrevious, RunOfCached, Literal, RepeatLiteral, Sequence };

// A bit string in reading order as one number: its length from bit 8 up,
// its bits below (the first read highest). Integers rather than strings keep
// the decoder quick under the fuzzers' instrumentation.
consteval uint32_t Code(const char* bits) {
  uint32_t n = 0, v = 0;
  for (; bits[n] != '\0'; ++n) v = v << 1 | static_cast<uint32_t>(bits[n] - '0');
  // The length keeps codes of equal value apart: "0" becomes 0x100, "00" becomes 0x200 and "110"
  // becomes 0x306. Eight bits of room suffice, as the longest code here has seven.
  return n << 8 | v;
}
constexpr uint32_t Append(uint32_t code, int bit) {
  return (((code >> 8) + 1) << 8) | (((code & 0xFF) << 1) | static_cast<uint32_t>(bit));
}
constexpr uint32_t Length(uint32_t code) { return code >> 8; }

// Prefixes of the tokens in each state, as bit strings in reading order.
const std::map<int, std::map<uint32_t, Token>>& Prefixes() {
  // The outer key is Plane::S. No prefix begins another one of the same state, so the first match
  // while adding bits is the token. Some bit patterns have no token, such as a leading 0 in state
  // 2.
  static const std::map<int, std::map<uint32_t, Token>> table = {
      {2, {{Code("10"), Token::RunOfCached}, {Code("110"), Token::RunOfPrevious}, {Code("1110"), Token::Literal},
           {Code("11110"), Token::Sequence}}},
      {3, {{Code("0"), Token::Sequence}, {Code("10"), Token::Literal}, {Code("1110"), Token::RunOfPrevious},
           {Code("11110"), Token::RunOfCached}}},
      {4, {{Code("0"), Token::RepeatLiteral}, {Code("10"), Token::Literal}, {Code("1110"), Token::RunOfPrevious},
           {Code("11110"), Token::RunOfCached}, {Code("111110"), Token::Sequence}}},
  };
  return table;
}

constexpr int kEscape = 1000;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t bit = 0;
  std::string error;

  // Bits come lowest first within each byte. Past the end the result is 0 with the error set, so a
  // caller must look at `error` before it relies on the value.
  int Bit() {
    if (bit / 8 >= size) {
      if (error.empty()) error = "stream ends inside a token";
      return 0;
    }
    const int b = (data[bit / 8] >> (bit % 8)) & 1;
    ++bit;
    return b;
  }
  unsigned Bits(int n) {  // least significant bit first
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<unsigned>(Bit()) << i;
    return v;
  }
  // A signed byte of the difference code, or kEscape.
  int Difference() {
    uint32_t p = 0;
    for (int i = 0; i < 7 && error.empty(); ++i) {
      p = Append(p, Bit());
      int k = -1;
      if (p == Code("101")) return 0;
      if (p == Code("1111110")) return -128;
      if (p == Code("1111111")) return kEscape;
      if (p == Code("00")) k = 0;
      else if (p == Code("01")) k = 1;
      else if (p == Code("100")) k = 2;
      else if (p == Code("110")) k = 3;
      else if (p == Code("1110")) k = 4;
      else if (p == Code("11110")) k = 5;
      else if (p == Code("111110")) k = 6;
      if (k < 0) continue;
      const int m = static_cast<int>(Bits(k));
      const bool positive = Bit() == 1;
      // With k = 2 the magnitudes are 4 to 7: m = 1 gives 5 when the sign bit is 1 and -(7 - 1) =
      // -6 when it is 0.
      return positive ? (1 << k) + m : -((2 << k) - 1 - m);
    }
    if (error.empty()) error = "no difference code";
    return 0;
  }
};

struct Plane {
  Reader in;
  int width;
  std::vector<uint8_t>& out;
  // S picks the prefix table. P is the value a plain run repeats, C the value P held before (a
  // literal equal to P makes both the same). L1 is the latest run length, L2 the latest length
  // that came twice in a row.
  int S = 2, P = 255, C = 0, L1 = 1, L2 = 1;

  bool Fail(const char* why) {
    if (in.error.empty()) in.error = why;
    return false;
  }
  // A run length: symbols until one that is not 255; 0 means the row's end.
  bool Run(int* r) {
    long total = 0;
    for (;;) {
      const int s = in.Difference();
      if (!in.error.empty()) return false;
      if (s == kEscape) return Fail("escape where a run length belongs");
      const int sym = s & 0xFF;
      // Symbols 0 to 127 stand for the odd lengths 1 to 255, symbols 255 down to 129 for the even
      // lengths 2 to 254, and 128 for 0. A run of 300 is 255 + 45, symbols 127 and 22; a run of
      // exactly 255 needs 128 after the 127.
      const int n = sym == 128 ? 0 : (sym < 128 ? 2 * sym + 1 : 2 * (256 - sym));
      total += n;
      if (n != 255) break;
    }
    const long left = width - static_cast<long>(out.size());
    // A run that reaches the row's end has one spelling only, the total 0; with 10 bytes left, a
    // written 10 is refused.
    if (total == 0) {
      if (left == 0) return Fail("run to the row's end with nothing left");
      total = left;
    } else if (total >= left) {
      return Fail(total > left ? "run past the row's end" : "run to the row's end not written as 0");
    }
    *r = static_cast<int>(total);
    if (*r == L1) L2 = *r;
    L1 = *r;
    return true;
  }
  void Put(int v, int n) { out.insert(out.end(), static_cast<size_t>(n), static_cast<uint8_t>(v)); }
  int Left() const { return out.empty() ? 0 : out.back(); }

  bool Decode() {
    while (static_cast<int>(out.size()) < width) {
      uint32_t p = 0;
      const auto& table = Prefixes().at(S);
      auto hit = table.end();
      while (hit == table.end() && Length(p) < 6 && in.error.empty()) {
        p = Append(p, in.Bit());
        hit = table.find(p);
      }
      if (!in.error.empty()) return false;
      if (hit == table.end()) return Fail("no token prefix");
      int r = 0;
      switch (hit->second) {
        case Token::RunOfPrevious:
          if (!Run(&r)) return false;
          Put(P, r);
          break;
        case Token::RunOfCached: {
          const int value = C;
          S = 2;
          C = P;
          P = value;
          if (!Run(&r)) return false;
          Put(value, r);
          break;
        }
        case Token::Literal:
        case Token::RepeatLiteral: {
          const int d = in.Difference();
          if (!in.error.empty()) return false;
          if (d == kEscape) return Fail("escape as a literal");
          const int v = (Left() + d) & 0xFF;
          Put(v, 1);
          S = 4;
          C = P;
          P = v;
          // A repeat literal has no length in the stream: v is put once and then L2 more times. L2
          // is at least 1, so this token can't fill just the last byte of a row. A plain literal
          // there is followed by no run.
          if (hit->second == Token::RepeatLiteral) {
            r = L2;
            L1 = L2;
            if (static_cast<int>(out.size()) + r > width) return Fail("repeated run past the row's end");
            Put(v, r);
          } else if (static_cast<int>(out.size()) < width) {
            if (!Run(&r)) return false;
            Put(v, r);
          }
          break;
        }
        case Token::Sequence: {
          bool any = false;
          for (;;) {
            const int d = in.Difference();
            if (!in.error.empty()) return false;
            // An escape ends the sequence and repeats its last literal for a run. When the
            // literals fill the row, no escape follows.
            if (d == kEscape) {
              if (!any) return Fail("escape before any literal");
              S = 3;
              if (!Run(&r)) return false;
              Put(P, r);
              break;
            }
            const int v = (Left() + d) & 0xFF;
            if (v != P) C = P;
            P = v;
            Put(v, 1);
            any = true;
            if (static_cast<int>(out.size()) == width) {
              S = 3;
              break;
            }
          }
          break;
        }
      }
      if (static_cast<int>(out.size()) > width) return Fail("row plane longer than the width");
    }
    // The plane's last byte carries zero bits above the code.
    const size_t used = (in.bit + 7) / 8;
    if (used != in.size) return Fail("coded size differs from the table");
    for (size_t b = in.bit; b < used * 8; ++b)
      if ((in.data[b / 8] >> (b % 8)) & 1) return Fail("padding bits set");
    return true;
  }
};

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::string DecodeRhv2RowPlane(const uint8_t* data, size_t size, int width, std::vector<uint8_t>* row) {
  row->clear();
  if (width < 1) return "empty row";
  if (size == 0) return "empty row plane";
  // Seven 1 bits begin no token of the starting state 2, so no valid coded plane is refused here.
  if (data[0] == 0x7F) return "coded row plane starts with the raw marker";
  Reader in{data, size, 0, {}};
  Plane plane{in, width, *row};
  plane.Decode();
  return plane.in.error;
}

std::string DecodeRhv2Strip(const uint8_t* data, size_t size, int width, Rhv2Strip* strip) {
  *strip = Rhv2Strip{};
  if (size < 8) return "no header";
  if (data[0] != 0xFF) return "header does not start with FF";
  strip->type = data[1];
  strip->channels = data[2];
  strip->flags = data[3];
  strip->rows = BigEndian(data + 4);
  if (strip->channels == 0 || strip->channels % 4 != 0) return "channel count not a multiple of 4";
  const bool oneByte = strip->type >= 33 && (strip->flags & 0x80) == 0;
  strip->planesPerGroup = oneByte ? 1 : 4;
  const size_t groups = static_cast<size_t>(strip->channels / 4);
  if (oneByte && groups != 1) return "one-byte image of several groups";
  size_t at = 8;
  strip->sizes.assign(groups, {});
  for (auto& g : strip->sizes) {
    g.assign(strip->rows, std::vector<uint32_t>(static_cast<size_t>(strip->planesPerGroup)));
    for (auto& row : g)
      for (auto& s : row) {
        if (at + 4 > size) return "size table cut";
        s = BigEndian(data + at);
        at += 4;
      }
  }
  strip->planes.assign(groups, std::vector<std::vector<std::vector<uint8_t>>>(
                                   static_cast<size_t>(strip->planesPerGroup),
                                   std::vector<std::vector<uint8_t>>(strip->rows)));
  // The data runs by group, then row, then plane, in the order of the size table, though `planes`
  // is indexed by plane before row.
  for (size_t g = 0; g < groups; ++g)
    for (size_t r = 0; r < strip->rows; ++r)
      for (size_t c = 0; c < static_cast<size_t>(strip->planesPerGroup); ++c) {
        const uint32_t n = strip->sizes[g][r][c];
        if (n > size - at) return "row plane past the strip";
        const uint8_t* p = data + at;
        std::vector<uint8_t>& out = strip->planes[g][c][r];
        if (oneByte) {
          if (n != static_cast<uint32_t>(width)) return "raw one-byte plane of another size than the width";
          out.assign(p, p + n);
        } else if (n == static_cast<uint32_t>(width) + 1 && p[0] == 0x7F) {
          // A plane of width + 1 bytes is raw only if it starts with 7F; without the marker it is
          // a coded plane that happens to have that size.
          out.assign(p + 1, p + n);
        } else {
          const std::string e = DecodeRhv2RowPlane(p, n, width, &out);
          if (!e.empty()) return e;
        }
        at += n;
      }
  strip->bytes = at;
  return {};
}

}  // namespace zr::testkit
