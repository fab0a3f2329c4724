/*
 * Checks the path, string, time, unit, file and text-conversion helpers, mostly by running tables
 * of inputs against fixed results. The file tests work inside their own TestDir, write the input
 * with WriteText and judge the output with ReadText, so the helpers are not checked against
 * themselves. The text conversions are compared with Python's codecs, run as a child process, so
 * that test needs python3 on the path. Both sides are compared as hexadecimal text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "printerctl/ZRMarskCommon/StdUtil.h"
#include "printerctl/ZRMarskCommon/ZRMarskFile.h"
#include "tests/ctlbase/TestDir.h"

using namespace ZRMarsk;

namespace {

// Several rows pin results that callers might not expect. In "a\b/c" the cut is at the backslash
// although a slash follows, giving "b/c". Without a separator GetCurrentPath returns the whole
// input, not an empty folder. GetExtension takes the last dot of the whole path, so "/a.d/b" gives
// ".d/b".
TEST(StdUtilPaths, Table) {
  struct Case {
    std::string (*fn)(const std::string&);
    const char* in;
    const char* out;
  } cases[] = {
      {StdUtil::GetFileName, "C:\\a\\b.txt", "b.txt"},  {StdUtil::GetFileName, "/a/b.txt", "b.txt"},
      {StdUtil::GetFileName, "a\\b/c", "b/c"},         {StdUtil::GetFileName, "plain", "plain"},
      {StdUtil::GetCurrentPath, "/a/b.txt", "/a/"},     {StdUtil::GetCurrentPath, "b.txt", "b.txt"},
      {StdUtil::NormalizationPath, "/a/b/", "/a/b"},    {StdUtil::NormalizationPath, "a\\", "a"},
      {StdUtil::NormalizationPath, "", ""},             {StdUtil::GetExtension, "/a/b.tar.gz", ".gz"},
      {StdUtil::GetExtension, "/a.d/b", ".d/b"},        {StdUtil::GetExtension, "/a/b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

// Unlike GetExtension, a dot in a folder name is left alone here: "/a.d/b" gains ".bak" instead of
// losing ".d/b". A backslash ends a folder name too, and of several dots in the last component
// only the text after the final one is replaced.
TEST(StdUtilPaths, RenameExtStaysInTheLastComponent) {
  struct Case {
    const char* path;
    const char* out;
  } cases[] = {
      {"/a/b.txt", "/a/b.bak"}, {"/a/b", "/a/b.bak"},         {"/a.d/b", "/a.d/b.bak"},
      {"a.d\\b", "a.d\\b.bak"}, {"/a.d/b.c.txt", "/a.d/b.c.bak"}, {"b.", "b.bak"},
      {"", ".bak"},
  };
  for (const Case& c : cases) EXPECT_EQ(StdUtil::RenameExt(".bak", c.path), c.out) << c.path;
}

TEST(StdUtilStrings, ReplaceAndTags) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"}, {"abc", "b", "b", "abc"}, {"abcabc", "bc", "", "aa"},
      {"abc", "", "x", "abc"},      {"", "a", "b", ""},       {"abc", nullptr, "x", "abc"},
      {"abc", "a", nullptr, "abc"}, {"a.b.c", ".", "::", "a::b::c"},
  };
  // Replaced text is not searched again, or "aaa" with "a" to "aa" would never end; it gives six
  // letters. An empty search text, or a null for either argument, leaves the input as it was.
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(StdUtil::StringReplace(t, c.from, c.to), c.out) << c.text;
  }
  // An empty tag matches whatever the list holds.
  EXPECT_TRUE(StdUtil::IsTag("anything", ""));
  EXPECT_TRUE(StdUtil::IsTag("one,two", "two"));
  EXPECT_FALSE(StdUtil::IsTag("one", "two"));
  EXPECT_EQ(URLEncoder::encode("AB"), "%41%42");
  // The length is given so that exactly four bytes go in. 0xFF must come out as two digits, which
  // a sign-extended char would not give.
  EXPECT_EQ(URLEncoder::encode(std::string("a /\xFF", 4)), "%61%20%2F%FF");
  // The cast picks the pointer overload, since a bare nullptr does not say which one is meant.
  EXPECT_EQ(URLEncoder::encode(static_cast<const char*>(nullptr)), "");
}

TEST(StdUtilStrings, FormatGrowsToFit) {
  // Long enough to outgrow a modest fixed buffer, so a formatter that cuts its output fails the
  // size check below.
  const std::string big(6000, 'q');
  const std::string out = StdUtil::Format("[%s|%d|%05.1f]", big.c_str(), -42, 3.14159);
  // The 12 extra characters are "[" (1), "|-42|" (5), "003.1" (5) and "]" (1). The width of 5 in
  // %05.1f counts the point, hence two leading zeros.
  EXPECT_EQ(out.size(), 6000u + 12u);
  EXPECT_EQ(out.substr(0, 3), "[qq");
  EXPECT_EQ(out.substr(out.size() - 12), "q|-42|003.1]");
  EXPECT_EQ(StdUtil::Format("%s", ""), "");
  EXPECT_EQ(StdUtil::Format("%d-%s", 7, "x"), "7-x");
}

TEST(StdUtilTime, Stamps) {
  const StdUtil::LocalTime t{2026, 3, 4, 9, 5, 7};
  EXPECT_EQ(StdUtil::TimeStr(t), "090507");
  EXPECT_EQ(StdUtil::DateStr(t), "20260304");
  EXPECT_EQ(StdUtil::DateTimeStr(t), "20260304090507");
  // The year is not padded to four digits: 987 gives seven characters in all, so stamps of such
  // years do not line up with the others.
  EXPECT_EQ(StdUtil::DateStr(StdUtil::LocalTime{987, 12, 31, 23, 59, 59}), "9871231");
  // The forms without an argument have no fixed value to compare with, so only the length is
  // checked.
  EXPECT_EQ(StdUtil::DateStr().size(), 8u);
  EXPECT_EQ(StdUtil::TimeStr().size(), 6u);
}

TEST(CalcUtil, Conversions) {
  // A resolution of 0 counts as 72 dots per inch: 144 / 72 = 2 here, and 1.5 * 72 = 108 in the
  // InchToPixel check.
  EXPECT_FLOAT_EQ(CalcUtil::PixelToInch(144, 0), 2.0f);
  EXPECT_FLOAT_EQ(CalcUtil::MMToPixel(25.4f, 300), 300.0f);
  // The tolerance of 0.001 is tight enough to reject a plain 72, which is 0.005 away. Changing the
  // conversion to an exact one would therefore fail here.
  EXPECT_NEAR(CalcUtil::PointToPixel(72, 72), 72.005f, 0.001f);
  EXPECT_FLOAT_EQ(CalcUtil::PixelToMM(300, 300), 25.4f);
  EXPECT_FLOAT_EQ(CalcUtil::InchToPixel(1.5f, 0), 108.0f);
  EXPECT_NEAR(CalcUtil::PixelToPoint(72, 72), 72.0f, 0.01f);
}

TEST(Files, CopyAndPiecewiseRead) {
  TestDir dir;
  // The odd tail makes the last piece a short one: with 65536 bytes per read there are 32 full
  // pieces and then 12345 bytes.
  std::string data(2 * 1048576 + 12345, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());
  WriteText(dir / "src", data);
  ASSERT_TRUE(StdUtil::FileCopy(dir / "src", dir / "dst"));
  EXPECT_EQ(ReadText(dir / "dst"), data);
  // A copy whose source is missing must fail before it creates the destination, which the next
  // line checks.
  EXPECT_FALSE(StdUtil::FileCopy(dir / "missing", dir / "dst2"));
  EXPECT_FALSE(StdUtil::IsFile(dir / "dst2"));
  EXPECT_FALSE(StdUtil::FileCopy(dir / "src", dir / "no/such/folder"));
  EXPECT_TRUE(StdUtil::IsFile(dir / "src"));
  EXPECT_FALSE(StdUtil::IsFile(dir.path()));

  ZRMarskFileIn in;
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(in.GetSize(), 0);
  // ASSERT stops the test here, because the reads below make no sense on a file that did not open.
  ASSERT_TRUE(in.Open(dir / "src"));
  EXPECT_EQ(in.FileSize(), static_cast<std::int64_t>(data.size()));
  std::string back;
  std::vector<char> piece(65536);
  // The loop normally ends on the read that gets nothing. The bound of 1000 only keeps a Read that
  // never reports the end from hanging the test.
  for (int guard = 0; guard < 1000; ++guard) {
    in.Read(piece.data(), static_cast<std::int64_t>(piece.size()));
    if (in.ReadSize() <= 0) break;
    back.append(piece.data(), static_cast<std::size_t>(in.ReadSize()));
  }
  EXPECT_EQ(back, data);
  // The loop above left the file at its end, so this also shows that reading works again after a
  // Seek back.
  in.Seek(100);
  EXPECT_EQ(in.Tell(), 100);
  in.Read(piece.data(), 4);
  EXPECT_EQ(std::string(piece.data(), 4), data.substr(100, 4));
  in.Close();
  EXPECT_FALSE(in.IsOpen());

  ZRMarskFileOut out;
  ASSERT_TRUE(out.Open(dir / "out"));
  EXPECT_TRUE(out.Write("abc", 3));
  // Closing comes before the read back, so that buffered bytes have reached the file.
  out.Close();
  EXPECT_EQ(ReadText(dir / "out"), "abc");
}

TEST(Files, ByteTable) {
  TestDir dir;
  WriteText(dir / "lut.txt", "1\n300\n-1\nx\n 7 apples\n");
  std::uint8_t table[8];
  // The fill value marks the entries the call did not write; 0 would not do, as it is also a
  // result.
  std::fill(std::begin(table), std::end(table), 0xEE);
  EXPECT_TRUE(StdUtil::GetLUT(dir / "lut.txt", table, 8));
  // Each line becomes one byte and keeps only the low eight bits: 300 - 256 = 44 and -1 gives 255.
  // "x" has no number and gives 0, and " 7 apples" gives 7.
  const std::uint8_t expect[8] = {1, 44, 255, 0, 7, 0, 0xEE, 0xEE};  // the read meeting the end stores 0
  EXPECT_TRUE(std::equal(std::begin(table), std::end(table), expect));
  WriteText(dir / "nolf.txt", "5\n6");
  std::fill(std::begin(table), std::end(table), 0xEE);
  StdUtil::GetLUT(dir / "nolf.txt", table, 8);
  EXPECT_EQ(table[1], 6);
  // Without a line break after the last number there is no further read at the end, so no extra 0
  // is stored, unlike in the first file.
  EXPECT_EQ(table[2], 0xEE);
  // A missing file clears the whole table; the 5 and 6 from the call before must not stay behind.
  StdUtil::GetLUT(dir / "missing", table, 8);
  for (std::uint8_t b : table) EXPECT_EQ(b, 0);
}

// The Python codecs are the independent side of the text conversions.
std::string PythonEncode(const std::string& codec, const std::string& utf8Hex) {
  // The text travels as hexadecimal both ways. No sample byte then needs quoting in the shell, and
  // zero bytes in the result cannot cut short what fgets reads.
  const std::string cmd = "python3 -c \"import sys; t=bytes.fromhex('" + utf8Hex +
                          "').decode('utf-8'); sys.stdout.write(t.encode('" + codec + "').hex())\"";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char k[] = "0123456789abcdef";
  std::string out;
  // unsigned char matters: as a signed char, 0xE6 would be negative and c >> 4 would index before
  // the table. Here it gives "e" and "6".
  for (unsigned char c : bytes) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

TEST(TextConv, AgreesWithPythonCodecs) {
  const std::string samples[] = {
      "plain ASCII 123",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",  // kanji, katakana
      "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85",  // half-width katakana
      "\xE2\x98\x85\xE2\x97\x8B\xE3\x80\x81\xE3\x80\x82",  // symbols and punctuation
      "C:\\a~b",                                                  // the ASCII range as ASCII
      "",
  };
  for (const std::string& s : samples) {
    const std::string sjis = TextConv::UTF8ToMultiByte(s);
    EXPECT_EQ(Hex(sjis), PythonEncode("shift_jis", Hex(s))) << Hex(s);
    EXPECT_EQ(TextConv::MultiByteToUTF8(sjis), s);
    const std::u16string wide = TextConv::UTF8ToUTF16(s);
    std::string wideBytes;
    // The low byte goes first to match utf-16-le, whatever the byte order of the machine: 0x65E5
    // becomes E5 65.
    for (char16_t u : wide) {
      wideBytes += static_cast<char>(u & 0xFF);
      wideBytes += static_cast<char>(u >> 8);
    }
    EXPECT_EQ(Hex(wideBytes), PythonEncode("utf-16-le", Hex(s)));
    EXPECT_EQ(TextConv::UTF16ToUTF8(wide), s);
    EXPECT_EQ(TextConv::UTF16ToMultiByte(wide), sjis);
    EXPECT_EQ(TextConv::MultiByteToUTF16(sjis), wide);
  }
}

// Shift_JIS text keeps the ASCII range: 0x5C is the backslash and 0x7E the
// tilde (Windows paths, printer names), both ways and through wide text.
// The yen sign and the overline, which JIS X 0201 puts on those bytes,
// therefore have no form and make a conversion to Shift_JIS fail.
TEST(TextConv, ShiftJisKeepsBackslashAndTilde) {
  const std::string path = "C:\\a~b";
  const std::string bytes = {0x43, 0x3A, 0x5C, 0x61, 0x7E, 0x62};
  EXPECT_EQ(TextConv::UTF8ToMultiByte(path), bytes);
  EXPECT_EQ(TextConv::MultiByteToUTF8(bytes), path);
  EXPECT_EQ(TextConv::MultiByteToUTF8(TextConv::UTF8ToMultiByte(path)), path);
  EXPECT_EQ(TextConv::MultiByteToUTF16(bytes), u"C:\\a~b");
  EXPECT_EQ(TextConv::UTF16ToMultiByte(u"C:\\a~b"), bytes);
  // Beside a double-byte character whose second byte is 0x5C (U+8868).
  const std::string mixed = "\x95\x5C\\~";
  // 95 5C is one character and the 5C after it a real backslash. Code that looks at single bytes
  // would take the first 5C for a backslash as well.
  EXPECT_EQ(TextConv::MultiByteToUTF8(mixed), "\xE8\xA1\xA8\\~");
  EXPECT_EQ(TextConv::UTF8ToMultiByte("\xE8\xA1\xA8\\~"), mixed);
  // C2 A5 is the yen sign and E2 80 BE below the overline. The "a" in front is dropped too, since
  // a failed conversion returns no partial text.
  EXPECT_EQ(TextConv::UTF8ToMultiByte("a\xC2\xA5"), "");
  EXPECT_EQ(TextConv::UTF8ToMultiByte("a\xE2\x80\xBE"), "");
  EXPECT_EQ(TextConv::UTF16ToMultiByte(u"\u00A5"), "");
}

// One bad character empties the whole result. An empty input also gives an empty result, so a
// caller who must tell the two apart has to look at the input.
TEST(TextConv, UnconvertibleGivesEmpty) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \xAC escape.
  EXPECT_EQ(TextConv::UTF8ToMultiByte("a\xE2\x82\xAC" "b"), "");  // euro sign has no Shift_JIS form
  EXPECT_EQ(TextConv::UTF8ToMultiByte("a\xF0\x9F\x98\x80"), "");  // nor an emoji
  EXPECT_EQ(TextConv::MultiByteToUTF8("a\x81"), "");               // cut double-byte character
  EXPECT_EQ(TextConv::UTF8ToUTF16("a\xC3"), u"");                  // cut UTF-8
  EXPECT_EQ(TextConv::UTF8ToUTF16("\xED\xA0\x80"), u"");           // encoded surrogate
  EXPECT_EQ(TextConv::UTF16ToUTF8(std::u16string(1, char16_t(0xD800))), "");  // lone surrogate
}

}  // namespace
