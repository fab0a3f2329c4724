/*
 * Exercises the HTTP client's small parsing helpers and its body ring buffer directly, without a
 * network. The parsing tests feed literal lines and compare the results, malformed input included.
 * The ring test is one sequence in which each step depends on the fill level left by the step
 * before, so its writes and reads cannot be reordered.
 */
#include <gtest/gtest.h>

#include "httpclient/engine/BodyStream.h"
#include "httpclient/engine/HeaderParse.h"

namespace {

// A failed parse is folded into -1. The code must be exactly three digits and not start with 0, so
// 20, 2000 and 099 fail; the reason text and line ending may be absent.
TEST(HeaderParse, StatusLines) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {{"HTTP/1.1 200 OK\r\n", 200}, {"HTTP/1.0 404 Not Found", 404}, {"HTTP/1.1 401", 401},
               {"HTTP/2 200 OK", -1},        {"HTTP/1.1 20 OK", -1},          {"HTTP/1.1 2000 OK", -1},
               {"garbage", -1},              {"HTTP/1.1 099 x", -1},          {"", -1}};
  for (const Case& c : cases) {
    int code = -1;
    const bool ok = zrhttp::ParseStatusLine(c.line, code);
    EXPECT_EQ(ok ? code : -1, c.code) << c.line;
  }
}

TEST(HeaderParse, FieldsAndChallenges) {
  std::string n, v;
  EXPECT_TRUE(zrhttp::ParseHeaderLine("X-A:  spaced value \r\n", n, v));
  EXPECT_EQ(n, "X-A");
  EXPECT_EQ(v, "spaced value");
  EXPECT_FALSE(zrhttp::ParseHeaderLine(": novalue", n, v));
  EXPECT_FALSE(zrhttp::ParseHeaderLine("Bad Name: v", n, v));
  EXPECT_FALSE(zrhttp::ParseHeaderLine("\r\n", n, v));
  struct Case {
    const char* value;
    bool basic;
  } cases[] = {
      {"Basic realm=\"printer\"", true},
      {"basic", true},
      {"Digest realm=\"a\", nonce=\"b\", Basic realm=\"c\"", true},
      {"Digest realm=\"Basic, x\"", false},
      {"Bearer, Basic abc==", true},
      {"Digest basic=1", false},
      {"Basicx realm=1", false},
      {"", false},
      {"\"Basic\"", false},
  };
  // The scheme name matches in either case and anywhere in a list of challenges, but not inside a
  // quoted string, as a parameter name (basic=1) or as the start of a longer word.
  for (const Case& c : cases) EXPECT_EQ(zrhttp::OffersBasic(c.value), c.basic) << c.value;
  EXPECT_EQ(zrhttp::Base64("user:secret"), "dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(zrhttp::Base64("ab"), "YWI=");
  // C3 A9 is a complete two-byte sequence, C3 alone is cut short, and C0 AF is an overlong form,
  // which UTF-8 forbids.
  EXPECT_TRUE(zrhttp::ValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(zrhttp::ValidUtf8("caf\xC3"));
  EXPECT_FALSE(zrhttp::ValidUtf8("\xC0\xAF"));
}

TEST(BodyStreamRing, PiecesWrapAndStayWhole) {
  zrhttp::BodyStream s;
  std::vector<std::uint8_t> a(60000, 1), b(10000, 2), out(80000);
  EXPECT_EQ(s.Write(a.data(), a.size()), 60000u);
  // The ring holds 65536 bytes, so after 60000 there is room for 5536 of the 10000 offered.
  EXPECT_EQ(s.Write(b.data(), b.size()), 5536u);  // only what fits
  std::size_t got = 0;
  ASSERT_EQ(s.Read(out.data(), 16384, got), zrhttp::BodyStream::Result::Data);
  EXPECT_EQ(got, 16384u);
  // The read freed 16384 bytes, enough to take the whole 10000.
  EXPECT_EQ(s.Write(b.data(), b.size()), 10000u);  // wraps around the end
  std::size_t total = got;
  std::vector<std::size_t> pieces;
  while (s.Read(out.data() + total, 65536, got) == zrhttp::BodyStream::Result::Data) {
    pieces.push_back(got);
    total += got;
  }
  // A read stops where a write ended, even with more data waiting: 43616 bytes remain of the first
  // write, then come 5536 and 10000 as separate pieces.
  EXPECT_EQ(pieces, (std::vector<std::size_t>{60000 - 16384, 5536, 10000}));
  EXPECT_EQ(out[60000 - 1], 1);
  EXPECT_EQ(out[60000], 2);
  EXPECT_EQ(out[total - 1], 2);
  // A drained ring reports Empty until Finish turns that into End. Abort overrides even End, and
  // later writes take nothing.
  EXPECT_EQ(s.Read(out.data(), 10, got), zrhttp::BodyStream::Result::Empty);
  s.Finish();
  EXPECT_EQ(s.Read(out.data(), 10, got), zrhttp::BodyStream::Result::End);
  s.Abort();
  EXPECT_EQ(s.Read(out.data(), 10, got), zrhttp::BodyStream::Result::Aborted);
  EXPECT_EQ(s.Write(a.data(), 1), 0u);
}

}  // namespace
