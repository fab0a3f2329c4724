#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/loader/Utf8ToUtf16.h"

namespace {

struct Case {
  const char* what;
  std::string text;
  int result;
  std::vector<std::uint16_t> units;
};

TEST(ConvUtf8ToUtf16, Table) {
  const Case cases[] = {
      {"empty", "", 1, {}},
      {"ascii", "Ab~", 1, {0x41, 0x62, 0x7E}},
      {"two bytes", "\xC3\xA9", 1, {0x00E9}},
      {"three bytes", "\xE2\x82\xAC", 1, {0x20AC}},
      {"four bytes as a surrogate pair", "A\xF0\x9F\x98\x80", 1, {0x0041, 0xD83D, 0xDE00}},
      {"highest code point", "\xF4\x8F\xBF\xBF", 1, {0xDBFF, 0xDFFF}},
      {"above U+10FFFF keeps its low 16 bits", "\xF4\x90\x80\x80", 1, {0x0000}},
      {"five bytes", "\xF8\x88\x80\x80\x81", 1, {0x0001}},  // 0x200001, low 16 bits
      {"six bytes", "\xFC\x80\x80\x80\x81\xBF", 1, {0x007F}},
      {"nul inside the text", std::string("a\0b", 3), 1, {0x61, 0x00, 0x62}},
      {"stray continuation bytes only", "\x80\x80", 0, {}},
      {"stray continuation bytes at the end", "A\xBF", 0, {0x41}},
      {"stray continuation bytes before a character",
       "\x80\xBF"
       "B",
       1,
       {0x42}},
      // A sequence cut short by a byte that is not a continuation byte: the
      // bits gathered so far form the character; the offending byte goes with it.
      {"cut by an ascii byte",
       "\xC3"
       "AB",
       1,
       {0x0003, 0x42}},
      {"cut after one of three",
       "\xF0\x9F"
       "AB",
       1,
       {0x001F, 0x42}},
      {"cut by a lead byte, leaving its continuation stray", "\xE2\xC3\xA9", 0, {0x0002}},
      // Truncated at the end of the text: what was gathered is written.
      {"truncated two-byte sequence", "x\xC3", 1, {0x78, 0x0003}},
      {"truncated three-byte sequence", "\xE2\x82", 1, {0x0082}},
      {"truncated four-byte sequence", "\xF0\x9F\x98", 1, {0x7D8}},
      {"lead bytes that start nothing",
       "\xFE\xFF"
       "a",
       1,
       {0xFFFD, 0xFFFD, 0x61}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> out;
    EXPECT_EQ(ConvUtf8ToUtf16(c.text, out), c.result);
    EXPECT_EQ(out, c.units);
  }
}

TEST(ConvUtf8ToUtf16, AppendsToWhatIsThere) {
  std::vector<std::uint16_t> out{0x1234};
  EXPECT_EQ(ConvUtf8ToUtf16("\xC3\xA9", out), 1);
  EXPECT_EQ(out, (std::vector<std::uint16_t>{0x1234, 0x00E9}));
}

}  // namespace
