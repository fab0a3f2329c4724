/*
 * Runs small INI texts and path values through the configuration reader and compares the answers
 * with tables written by hand. Each syntax case is loaded twice, from a temporary file and from
 * memory, and both readers must agree with the table. Other tests cover keyless lines, load
 * errors, the string and integer lookups and the turning of relative values into full paths. A
 * Reader object has to be loaded before it is searched, whereas the static lookups take the INI
 * path with each call.
 */
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "render/ini/ConfigurationFileReader.h"
#include "tests/frame/TempDir.h"

namespace {

using Reader = CConfigurationFileReader;

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The value is compared only when the key is expected to be found.
struct LookupCase {
  const char* name;
  std::string content;
  const char* section;  // null: the unnamed section
  const char* key;
  bool found;
  const char* value;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongLine(2000, 'x');
const std::string kMaxLine = "L=" + std::string(1021, 'v');   // 1023 characters
const std::string kTooLong = "L=" + std::string(1022, 'v');   // 1024 characters

// An open bracket with a closing one after it makes a header out of the whole line, so
// "HT=lib[2].dylib" starts section "2" and sets no key. "//" cuts a value anywhere, which leaves
// "http:" of an address. A line of 1024 characters ends the reading: earlier items stay, that line
// and later ones are lost. The text with a zero byte passes its length, 13, because the literal
// alone would end at the zero.
const LookupCase kLookups[] = {
    {"CommentAfterValue", "PM = ./pm.tdf // remark\n", nullptr, "PM", true, "./pm.tdf"},
    {"CommentCutsValue", "URL=http://host/x\n", nullptr, "URL", true, "http:"},
    {"CommentLine", "// A=1\nB=2\n", nullptr, "A", false, ""},
    {"OneCharLineIgnored", "x\n", nullptr, "x", false, ""},
    {"EmptyValue", "x=\n", nullptr, "x", true, ""},
    {"NothingBeforeEquals", "=v\n", nullptr, "", false, ""},
    {"ValueKeepsEquals", "K=a=b\n", nullptr, "K", true, "a=b"},
    {"BlanksTrimmed", "\t key \t=\t v a l \t\n", nullptr, "key", true, "v a l"},
    {"KeysCaseSensitive", "pm=1\n", nullptr, "PM", false, ""},
    {"BracketsMakeHeader", "HT=lib[2].dylib\nA=1\n", nullptr, "HT", false, ""},
    {"BracketsHeaderName", "HT=lib[2].dylib\nA=1\n", "2", "A", true, "1"},
    {"CloseBeforeOpenIsNoHeader", "]a[b]=1\n", nullptr, "]a[b]", true, "1"},
    {"LatestOpenBracket", "[[a]\nK=1\n", "a", "K", true, "1"},
    {"FirstOfRepeatedKey", "HR=first\nHR=second\n", nullptr, "HR", true, "first"},
    {"QuotesKept", "HR=\"/Users/a b/res.dat\"\n", nullptr, "HR", true, "\"/Users/a b/res.dat\""},
    {"CrLf", "A=1\r\nB=2\r\n", nullptr, "B", true, "2"},
    {"CrOnly", "A=1\rB=2\r", nullptr, "B", true, "2"},
    {"NoFinalLineEnd", "A=1\nB=2", nullptr, "B", true, "2"},
    {"ZeroByteEndsLine", std::string("A=1\0junk\nB=2\n", 13), nullptr, "A", true, "1"},
    {"NamedSection", "[S]\nA=1\n[T]\nA=2\n", "T", "A", true, "2"},
    {"NamedNotUnnamed", "[S]\nA=1\n", nullptr, "A", false, ""},
    {"SameNameSearchedInOrder", "[S]\nA=1\n[T]\nB=0\n[S]\nB=3\n", "S", "B", true, "3"},
    {"SecondEmptySection", "[S]\nA=1\n[]\nB=2\n", "", "B", true, "2"},
    {"BeforeLongLine", "A=1\n" + kLongLine + "\nB=2\n", nullptr, "A", true, "1"},
    {"AfterLongLine", "A=1\n" + kLongLine + "\nB=2\n", nullptr, "B", false, ""},
    {"LineOf1023Kept", kMaxLine + "\nB=2\n", nullptr, "B", true, "2"},
    {"LineOf1024Stops", kTooLong + "\nB=2\n", nullptr, "B", false, ""},
    {"LineOf1024AtEndStops", "B=2\n" + kTooLong, nullptr, "L", false, ""},
};

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

// The same bytes read from memory and from a file give the same answer.
TEST_P(IniLookup, FileAndMemoryAgree) {
  const LookupCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("t.ini", c.content);
  Reader from_file, from_memory;
  ASSERT_EQ(from_file.Load(path.c_str()), Reader::kOk);
  // The size is passed along, so a zero byte inside the text does not shorten what the reader
  // gets.
  ASSERT_EQ(from_memory.LoadFromMemory(c.content.data(), c.content.size()), Reader::kOk);
  for (const Reader* r : {&from_file, &from_memory}) {
    const CCFGItemInfo* item = r->FindItemInfo(c.section, c.key);
    ASSERT_EQ(item != nullptr, c.found);
    if (item != nullptr) {
      EXPECT_EQ(item->value, c.value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Syntax, IniLookup, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

// "lone line" has no equals sign and "=v" has nothing before it, so they become NOKEY0 in section
// 0 and NOKEY1 in section 1. They are kept apart from the ordinary items, and a lookup by such a
// name finds nothing.
TEST(IniReader, SectionsAndKeylessLines) {
  Reader r;
  const std::string text = "lone line\nA=1\n[S]\n=v\n[]\n";
  ASSERT_EQ(r.LoadFromMemory(text.data(), text.size()), Reader::kOk);
  ASSERT_EQ(r.Sections().size(), 3u);  // the unnamed one, "S", and "[]"
  EXPECT_EQ(r.Sections()[1]->name, "S");
  EXPECT_EQ(r.Sections()[2]->number, 2);
  ASSERT_EQ(r.KeylessItems().size(), 2u);
  EXPECT_EQ(r.KeylessItems()[0]->key, "NOKEY0");
  EXPECT_EQ(r.KeylessItems()[1]->key, "NOKEY1");
  EXPECT_EQ(r.KeylessItems()[1]->section, 1);
  EXPECT_EQ(r.FindItemInfo(nullptr, "NOKEY0"), nullptr);
}

TEST(IniReader, LoadErrors) {
  TempDir dir;
  Reader r;
  EXPECT_EQ(r.Load(nullptr), Reader::kNullPath);
  EXPECT_EQ(r.Load((dir / "missing.ini").c_str()), Reader::kCannotOpen);
  // A folder counts as a file that cannot be opened.
  EXPECT_EQ(r.Load(dir.path().c_str()), Reader::kCannotOpen);
  EXPECT_EQ(r.LoadFromMemory(nullptr, 0), Reader::kOk);
}

TEST(IniLookups, StringAndInt) {
  TempDir dir;
  const std::string ini = dir.Write("t.ini", "S=abcdef\nN= -12abc\nE=\nX=x\nQ=\"q\"\n");
  char out[16];
  std::memset(out, '#', sizeof out);
  // The result is the number of characters without the closing zero: a capacity of 4 takes "abc"
  // and returns 3.
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, "S", out, 4, ""), 3);
  EXPECT_STREQ(out, "abc");  // `size` is the capacity: nothing written past it
  EXPECT_EQ(out[4], '#');
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, "Q", out, sizeof out, ""), 3);
  EXPECT_STREQ(out, "\"q\"");
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, "none", out, sizeof out, "dflt"), 4);
  EXPECT_STREQ(out, "dflt");

  // A missing INI file returns 0 and leaves the buffer as it was, without copying the default;
  // only an absent key in a readable file gives the default.
  std::strcpy(out, "kept");
  EXPECT_EQ(Reader::GetConfigurationString((dir / "missing").c_str(), nullptr, "S", out, 8, "d"), 0);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, "S", out, 8, nullptr), 0);
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, nullptr, out, 8, ""), 0);
  EXPECT_EQ(Reader::GetConfigurationString(ini.c_str(), nullptr, "S", out, 0, ""), 0);

  struct {
    const char* key;
    int value;
  } ints[] = {{"N", -12}, {"E", 7}, {"X", 0}, {"none", 7}};
  // A number is read up to the first character that does not fit, so " -12abc" gives -12. Text
  // without a number gives 0, while an empty value or an absent key gives the default 7.
  for (const auto& c : ints) {
    EXPECT_EQ(Reader::GetConfigurationInt(ini.c_str(), nullptr, c.key, 7), c.value) << c.key;
  }
  EXPECT_EQ(Reader::GetConfigurationInt(nullptr, nullptr, "N", 5), 5);
}

struct PathCase {
  const char* ini;
  const char* value;
  const char* resolved;  // empty: absent
};

// Each "../" drops one folder of the INI path: from /a/b/c two climbs leave /a, and "../../r.dat"
// becomes /a/r.dat. Climbing stops at the first folder, so five climbs also end in /a. Quotes are
// dropped wherever they stand, and a leading dot without a slash is dropped without adding the
// folder.
const PathCase kPaths[] = {
    {"/a/b/c/x.ini", "./pm.tdf", "/a/b/c/pm.tdf"},
    {"/a/b/c/x.ini", "../../r.dat", "/a/r.dat"},
    {"/a/b/c/x.ini", "../x.dat", "/a/b/x.dat"},
    {"/a/b.ini", "../x.dat", "/a/x.dat"},  // the folder's leading "/" is never counted
    {"/a/b/c/x.ini", "../../../../../r", "/a/r"},
    {"/a/b/x.ini", "../s/../t.dat", "/a/t.dat"},  // two climbs; the part after the last "./"
    {"/a/x.ini", "\"/Users/a b/res.dat\"", "/Users/a b/res.dat"},
    {"/a/x.ini", "\"./q \"d\".dat\"", "/a/q d.dat"},
    {"/a/x.ini", ".abc", "abc"},
    {"/a/x.ini", "/abs/lib.so", "/abs/lib.so"},
    {"/a/x.ini", "lib.so", "lib.so"},
    {"/a/x.ini", "\"\"", ""},
    {"/a/x.ini", ".", ""},
    {"x.ini", "./pm.tdf", "pm.tdf"},  // an INI file in the working folder
    {"x.ini", "../pm.tdf", "pm.tdf"},
    {"/x.ini", "../pm.tdf", "/pm.tdf"},
};

TEST(IniFullPath, Resolve) {
  for (const auto& c : kPaths) {
    char out[64];
    const int n = Reader::ResolveFullPath(c.ini, c.value, out, sizeof out);
    EXPECT_EQ(std::string(out), c.resolved) << c.ini << " " << c.value;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.resolved)));
  }
}

TEST(IniFullPath, TooLongResultIsAbsent) {
  // The folder has 1017 characters and its slash makes 1018. "abcdef" brings the path to 1024,
  // which is refused although the buffer holds 2048; "abc" brings it to 1021, which passes.
  const std::string folder = "/" + std::string(1016, 'f');
  const std::string ini = folder + "/x.ini";
  char out[2048];
  EXPECT_EQ(Reader::ResolveFullPath(ini.c_str(), "./abcdef", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Reader::ResolveFullPath(ini.c_str(), "./abc", out, sizeof out), 1021);
  // "/a/abc" has 6 characters and needs a seventh for the closing zero.
  EXPECT_EQ(Reader::ResolveFullPath("/a/x.ini", "./abc", out, 6), 0);  // does not fit out
}

TEST(IniFullPath, FromFile) {
  TempDir dir;
  const std::string ini = dir.Write("x.ini", "PM = ./pm.tdf // remark\r\nPM5=../pm5.tdf\r\n");
  char out[1024];
  EXPECT_EQ(Reader::GetConfigurationFullPath(ini.c_str(), nullptr, "PM", out, sizeof out, ""),
            static_cast<int>((dir / "pm.tdf").size()));
  EXPECT_EQ(std::string(out), dir / "pm.tdf");
  // One climb from the temporary folder leads to its parent, so the result lies beside the folder
  // and not in it.
  Reader::GetConfigurationFullPath(ini.c_str(), nullptr, "PM5", out, sizeof out, "");
  EXPECT_EQ(std::string(out), std::filesystem::path(dir.path()).parent_path().string() + "/pm5.tdf");
  EXPECT_EQ(Reader::GetConfigurationFullPath(ini.c_str(), nullptr, "HR", out, sizeof out, ""), 0);
  EXPECT_STREQ(out, "");
  // The INI path itself must end within `size` characters.
  EXPECT_EQ(Reader::GetConfigurationFullPath(ini.c_str(), nullptr, "PM", out, 4, ""), 0);
}

TEST(IniFullPath, DelRelativePath) {
  char out[8];
  EXPECT_EQ(Reader::DelRelativePath("../../r.dat", 11, out, sizeof out), 5);
  EXPECT_STREQ(out, "r.dat");
  EXPECT_EQ(Reader::DelRelativePath("abc", 3, out, sizeof out), 3);
  EXPECT_STREQ(out, "abc");
  // Ten characters are left after "./", more than the 8 bytes of the buffer hold, so the result is
  // empty and not cut short.
  EXPECT_EQ(Reader::DelRelativePath("./abcdefghij", 12, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
