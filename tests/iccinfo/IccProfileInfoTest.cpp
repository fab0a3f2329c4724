/*
 * Checks CIccProfileInfo, which reads the device class, size, colour space, creation date and
 * description of an ICC profile held in memory. ReadAll asks one reader object every question and
 * gathers the answers in a Reading that tests compare as a whole. The profiles are either
 * installed on the system, and compared with fixed values or with Little CMS, or built from
 * recipes by MakeTestProfile. Later tests cut, damage or extend a built profile to reach the
 * bounds checks. Result 0 means success, 0x02000000 a caller buffer that is too small, and
 * 0x0A000000 a required pointer or usable profile data that is missing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "render/iccinfo/IccProfileInfo.h"
#include "testkit/cmm/RecipeProfiles.h"

namespace {

using Date = std::array<int, 6>;

// Everything the reader tells about a profile.
struct Reading {
  // The -1 defaults match none of the values expected below, so an output the reader leaves unset
  // cannot pass for an answer.
  int exist = -1;
  int size_result = -1, size = -1;
  int space_result = -1;
  std::string space;
  int date_result = -1;
  Date date{};
  int name_result = -1, name_size = -1;
  std::string name;
};

// Runs every getter on one reader, whatever the earlier ones returned, so a refused profile still
// yields a full set of result codes. The bytes behind data must stay alive during the call; the
// strings in the result are copies.
Reading ReadAll(const unsigned char* data, int size) {
  const CIccProfileInfo info(data, size);
  Reading r;
  r.exist = info.IsExistProfileData();
  r.size_result = info.GetProfileSize(&r.size);
  unsigned char space[4] = {};
  int space_size = 4;
  r.space_result = info.GetProfileColorSpace(space, &space_size);
  // The signature is four characters without a terminating zero, so the length is given
  // explicitly. On failure the string stays empty.
  if (r.space_result == 0) r.space.assign(reinterpret_cast<char*>(space), 4);
  auto& d = r.date;
  r.date_result = info.GetProfileCreateDate(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  char name[300];
  std::memset(name, '#', sizeof name);
  r.name_size = static_cast<int>(sizeof name);
  r.name_result = info.GetProfileName(name, &r.name_size);
  // A profile without a readable description also returns 0, but leaves the size as it was. An
  // unchanged 300 therefore means "no name", and the string stays empty. Otherwise the size counts
  // the terminating zero, which is kept in the string: "sRGB" is stored as five characters.
  if (r.name_result == 0 && r.name_size != static_cast<int>(sizeof name)) r.name.assign(name, r.name_size);
  return r;
}

Reading ReadAll(const std::vector<unsigned char>& bytes) {
  return ReadAll(bytes.data(), static_cast<int>(bytes.size()));
}

// Big-endian 32-bit field of a profile in memory.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
// Each byte is widened before it is shifted, since a byte of 0x80 or more shifted by 24 would not
// fit a signed int. The caller makes sure that four bytes exist at the offset.
uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Byte offset of the tag-table entry with the signature, or 0.
size_t FindTagEntry(const std::vector<unsigned char>& b, const char* sig) {
  // The tag count is at offset 128, after the header, and the 12-byte entries follow from 132:
  // signature, data offset, data size. Entry 2, for example, starts at 156. Because no entry can
  // start at 0, that value is free to mean "not found". The count is trusted, so this is for
  // intact profiles.
  const uint32_t n = Get32(b, 128);
  for (uint32_t i = 0; i < n; ++i) {
    if (std::memcmp(&b[132 + 12 * i], sig, 4) == 0) return 132 + 12 * i;
  }
  return 0;
}

// ---- Profiles from the system's colour folder ---------------------------------

struct SystemProfile {
  const char* file;
  int size;
  const char* space;
  // Year, month, day, hour, minute, second: the order in which ReadAll passes the elements to
  // GetProfileCreateDate.
  Date date;
  const char* description;
};

// GoogleTest finds this by argument lookup and prints the file name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const SystemProfile& p, std::ostream* os) { *os << p.file; }

// A file that cannot be opened gives an empty vector, which the caller takes as "not installed".
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char kSystemFolder[] = "/usr/share/color/icc/";

class SystemProfiles : public ::testing::TestWithParam<SystemProfile> {};

TEST_P(SystemProfiles, HeaderAndDescriptionRead) {
  const SystemProfile& p = GetParam();
  const std::vector<unsigned char> bytes = ReadFile(std::string(kSystemFolder) + p.file);
  if (bytes.empty()) GTEST_SKIP() << p.file << " is not installed";
  const Reading r = ReadAll(bytes);
  EXPECT_EQ(r.exist, 0);  // none of them is a printer profile
  EXPECT_EQ(r.size, p.size);
  EXPECT_EQ(r.space, p.space);
  EXPECT_EQ(r.date, p.date);
  EXPECT_EQ(r.name_result, 0);
  // The length is one more than strlen so that the expected string includes the terminating zero
  // that ReadAll keeps. Comparing with the bare literal would fail by that one character.
  EXPECT_EQ(r.name, std::string(p.description, std::strlen(p.description) + 1));
}

// Expected values read off the files by hand (header dump and "desc" tag).
INSTANTIATE_TEST_SUITE_P(
    Installed, SystemProfiles,
    ::testing::Values(SystemProfile{"sRGB.icc", 6922, "RGB ", {2004, 8, 13, 12, 18, 6}, "sRGB"},
                      SystemProfile{"Gray.icc", 420, "GRAY", {2007, 4, 18, 7, 45, 22}, "Gray"},
                      SystemProfile{"Gray-CIE_L.icc", 424, "GRAY", {2010, 9, 1, 21, 12, 18}, "Gray CIE*L"},
                      SystemProfile{"LStar-RGB.icc", 1052, "RGB ", {1999, 2, 22, 12, 3, 15}, "Lstar-RGB.icc"},
                      SystemProfile{"ITULab.icc", 431756, "Lab ", {2007, 10, 27, 20, 4, 47}, "ITULab"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "Gray-CIE_L.icc" becomes "Gray_CIE_L_icc". The names must also stay distinct after the
      // replacement.
      std::string name = info.param.file;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Every installed profile, against what Little CMS reads from it.
TEST(InstalledProfiles, AgreeWithLittleCms) {
  // With an error code the iterator does not throw when the folder is missing; the loop then runs
  // zero times and the test ends as skipped.
  std::error_code ec;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSystemFolder, ec)) {
    const std::string path = entry.path().string();
    const std::vector<unsigned char> bytes = ReadFile(path);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (h == nullptr) continue;  // not a profile
    SCOPED_TRACE(path);
    ++checked;
    const Reading r = ReadAll(bytes);
    EXPECT_EQ(r.exist, cmsGetDeviceClass(h) == cmsSigOutputClass ? 1 : 0);
    const uint32_t space = cmsGetColorSpace(h);
    // Little CMS returns the signature as a number with the first character in the top byte, so
    // 0x52474220 unpacks to "RGB ". Four shifts give the file's character order on any host.
    const char expected_space[4] = {static_cast<char>(space >> 24), static_cast<char>(space >> 16),
                                    static_cast<char>(space >> 8), static_cast<char>(space)};
    EXPECT_EQ(r.space, std::string(expected_space, 4));
    struct tm t {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(h, &t));
    // struct tm counts years from 1900 and months from 0, while the reader gives the calendar
    // values.
    EXPECT_EQ(r.date, (Date{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}));
    char text[512] = {};
    // The text object belongs to the open profile, so it is not freed here and must not be used
    // after cmsCloseProfile.
    const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(h, cmsSigProfileDescriptionTag));
    // Version 2 profiles carry the text description that the reader takes.
    if (mlu != nullptr && cmsGetEncodedICCversion(h) < 0x4000000) {
      cmsMLUgetASCII(mlu, "en", "US", text, sizeof text);
      EXPECT_EQ(r.name_result, 0);
      EXPECT_EQ(r.name, std::string(text) + '\0');
    }
    cmsCloseProfile(h);
  }
  // Without this, a system with no profiles would report a pass although nothing was compared.
  if (checked == 0) GTEST_SKIP() << "no profiles installed in " << kSystemFolder;
}

// ---- Profiles made at test time -----------------------------------------------

TEST(GeneratedProfiles, HeaderAndDescriptionRead) {
  // Covers output and display classes, three colour spaces and both kinds of description. A
  // one-letter description and a date at midnight on the second of January probe small values, and
  // 23:59:58 on 31 December the upper ends.
  const struct {
    TestProfileRecipe recipe;
    int exist;
    const char* space;
    bool has_name;  // the newer multi-language description is not read
  } cases[] = {
      {PrinterCmykRecipe(), 1, "CMYK", true},
      {{cmsSigOutputClass, cmsSigRgbData, "Textile RGB, matte", 2.1, {1999, 12, 31, 23, 59, 58}}, 1, "RGB ", true},
      {{cmsSigOutputClass, cmsSigGrayData, "G", 2.4, {2030, 1, 2, 0, 0, 0}}, 1, "GRAY", true},
      {{cmsSigDisplayClass, cmsSigRgbData, "A display", 2.1, {2010, 6, 15, 8, 30, 0}}, 0, "RGB ", true},
      {{cmsSigOutputClass, cmsSigCmykData, "Version four", 4.3, {2022, 2, 2, 2, 2, 2}}, 1, "CMYK", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipe.description);
    const std::vector<unsigned char> bytes = MakeTestProfile(c.recipe);
    ASSERT_FALSE(bytes.empty());
    Date lcms_date{};
    ASSERT_TRUE(ReadDateWithLcms(bytes, lcms_date.data()));
    const Date known{c.recipe.date[0], c.recipe.date[1], c.recipe.date[2],
                     c.recipe.date[3], c.recipe.date[4], c.recipe.date[5]};
    // Confirms through Little CMS that the built profile really holds the recipe's date, so that a
    // mismatch further down points to the reader and not to the generator.
    ASSERT_EQ(lcms_date, known);

    const Reading r = ReadAll(bytes);
    EXPECT_EQ(r.exist, c.exist);
    EXPECT_EQ(r.size, static_cast<int>(bytes.size()));
    EXPECT_EQ(r.space, c.space);
    EXPECT_EQ(r.date, known);
    EXPECT_EQ(r.name_result, 0);
    // For the version 4.3 profile the reader still reports success but names nothing, so ReadAll
    // leaves an empty string without even a zero in it.
    EXPECT_EQ(r.name, c.has_name ? c.recipe.description + '\0' : std::string());
  }
}

TEST(ProfileInfo, CallerBuffersAndSizes) {
  const std::vector<unsigned char> bytes = MakeTestProfile(PrinterCmykRecipe());
  const CIccProfileInfo info(bytes.data(), static_cast<int>(bytes.size()));
  // The size in bytes that the name needs, terminating zero included: 18 characters of "Garment
  // CMYK proof" make 19.
  const int count = static_cast<int>(PrinterCmykRecipe().description.size()) + 1;

  int size = 3;
  // Three bytes cannot hold the signature, so the needed size is written back. The next call
  // passes that 4 with a null buffer and succeeds: the size decides the result, and a null buffer
  // just receives nothing.
  EXPECT_EQ(info.GetProfileColorSpace(nullptr, &size), 0x02000000);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(info.GetProfileColorSpace(nullptr, &size), 0);
  EXPECT_EQ(info.GetProfileColorSpace(nullptr, nullptr), 0x0A000000);
  EXPECT_EQ(info.GetProfileSize(nullptr), 0x0A000000);
  // Unlike the size getter, the date getter takes every output as optional.
  EXPECT_EQ(info.GetProfileCreateDate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  size = 0;
  // The usual first step of a caller: size 0 and no buffer, to learn how much to allocate.
  EXPECT_EQ(info.GetProfileName(nullptr, &size), 0x02000000);
  EXPECT_EQ(size, count);
  char name[64];
  // Room for the text but not for its zero must count as too small, and the '#' filling shows that
  // not even part of the name is written.
  size = count - 1;
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(info.GetProfileName(name, &size), 0x02000000);
  EXPECT_EQ(name[0], '#');  // nothing copied
  size = count;
  EXPECT_EQ(info.GetProfileName(name, &size), 0);
  EXPECT_STREQ(name, "Garment CMYK proof");
  EXPECT_EQ(info.GetProfileName(name, nullptr), 0x0A000000);
}

TEST(ProfileInfo, NoHeaderMeansNoProfile) {
  const std::vector<unsigned char> bytes = MakeTestProfile(PrinterCmykRecipe());
  // Null data with a plausible size, one byte short of the 128-byte header, no bytes, and a
  // negative size. The last would pass a check made after conversion to an unsigned type.
  for (const auto& [data, size] : {std::pair<const unsigned char*, int>{nullptr, 1000},
                                   {bytes.data(), 127},
                                   {bytes.data(), 0},
                                   {bytes.data(), -1}}) {
    const Reading r = ReadAll(data, size);
    EXPECT_EQ(r.exist, 0);
    EXPECT_EQ(r.size_result, 0x0A000000);
    EXPECT_EQ(r.space_result, 0x0A000000);
    EXPECT_EQ(r.date_result, 0x0A000000);
    EXPECT_EQ(r.name_result, 0x0A000000);
  }
}

// Every cut of a profile, held in a block of exactly that size: whatever lies
// beyond the cut is never read (the address sanitizer watches the block's
// end), and the description is either read whole or the profile is refused.
TEST(ProfileInfo, CutProfilesReadNothingPastTheData) {
  const std::vector<unsigned char> bytes = MakeTestProfile(PrinterCmykRecipe());
  const std::string full = PrinterCmykRecipe().description + '\0';
  bool read_before = false;
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // Cut 0 gets a one-byte block although the size passed on is 0. A fresh block per cut puts the
    // end of the allocation right at the end of the data.
    std::unique_ptr<unsigned char[]> block(new unsigned char[cut == 0 ? 1 : cut]);
    std::memcpy(block.get(), bytes.data(), cut);
    const Reading r = ReadAll(block.get(), static_cast<int>(cut));
    EXPECT_EQ(r.space_result, cut >= 128 ? 0 : 0x0A000000) << cut;
    // Success must come with the complete text. An empty name with result 0 would mean that a cut
    // tag table was taken for a profile without a description.
    if (r.name_result == 0) {
      EXPECT_EQ(r.name, full) << cut;
      read_before = true;
    } else {
      EXPECT_EQ(r.name_result, 0x0A000000) << cut;
      // Once one cut is long enough, every longer one must be too, so a failure after a success is
      // an error in the bounds checks.
      EXPECT_FALSE(read_before) << "a longer cut lost the description at " << cut;
    }
  }
  EXPECT_TRUE(read_before);
}

TEST(ProfileInfo, TagTableAndDescriptionBoundsAreChecked) {
  const std::vector<unsigned char> base = MakeTestProfile(PrinterCmykRecipe());
  const size_t entry = FindTagEntry(base, "desc");
  ASSERT_NE(entry, 0u);
  const uint32_t desc = Get32(base, entry + 4);
  const uint32_t end = static_cast<uint32_t>(base.size());
  // The description starts with 12 bytes, signature, reserved field and character count, and the
  // text follows. This is the largest count that still ends within the data.
  const uint32_t count_to_end = end - desc - 12;
  // Each case overwrites one 32-bit field in a copy of the intact profile, mostly just at or past
  // a limit. For 1000 bytes of data, for instance, (1000 - 132) / 12 + 1 is 73 entries, which
  // would end at 1008. Offset 0xFFFFFFF8 plus the 12 header bytes wraps to 4 in 32 bits, so a
  // check made on the wrapped sum would let it through.
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
    int result;
  } cases[] = {
      {"tag count beyond the data", 128, 0xFFFFFFFFu, 0x0A000000},
      {"tag count just beyond the data", 128, (end - 132) / 12 + 1, 0x0A000000},
      {"description offset beyond the data", entry + 4, end, 0x0A000000},
      {"description offset wraps", entry + 4, 0xFFFFFFF8u, 0x0A000000},
      {"description header cut by the end", entry + 4, end - 11, 0x0A000000},
      {"character count beyond the data", desc + 8, count_to_end + 1, 0x0A000000},
      {"character count that wraps", desc + 8, 0xFFFFFFFFu, 0x0A000000},
      {"character count up to the end", desc + 8, count_to_end, 0},
      {"no description tag", entry, 0x64657343u, 0},  // "desC"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes = base;
    Put32(bytes, c.at, c.value);
    const CIccProfileInfo info(bytes.data(), static_cast<int>(bytes.size()));
    int size = 1000;
    std::vector<char> out(1000);
    EXPECT_EQ(info.GetProfileName(out.data(), &size), c.result);
  }
}

// Two description tags: each is taken in turn, so the later one in the tag
// table names the profile, and the caller's size must hold that one.
TEST(ProfileInfo, EveryDescriptionTagIsTakenInTurn) {
  std::vector<unsigned char> bytes = MakeTestProfile(PrinterCmykRecipe());
  const uint32_t n = Get32(bytes, 128);
  const size_t first = FindTagEntry(bytes, "desc");
  ASSERT_NE(first, 0u);
  // With a single tag there would be no second entry to turn into a description.
  ASSERT_GE(n, 2u);
  // Another tag of the table becomes a description after the first one.
  const size_t last = 132 + 12 * (n - 1);
  // Takes the last entry, or the first one when the description is itself last. Which text comes
  // later in the table therefore depends on the generator's tag order, and the expectations below
  // follow it.
  const size_t other = first != last ? last : 132;
  const std::string later_text = "A longer second description of the proof profile";
  const uint32_t at = static_cast<uint32_t>(bytes.size());
  const unsigned char head[] = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  bytes.insert(bytes.end(), std::begin(head), std::end(head));
  // Makes room for the character count, which Put32 then fills at offset 8 of the new tag. The
  // count includes the zero appended after the text: 49 for 48 characters.
  bytes.resize(bytes.size() + 4);
  Put32(bytes, at + 8, static_cast<uint32_t>(later_text.size() + 1));
  bytes.insert(bytes.end(), later_text.begin(), later_text.end());
  bytes.push_back(0);
  std::memcpy(&bytes[other], "desc", 4);
  Put32(bytes, other + 4, at);
  Put32(bytes, other + 8, static_cast<uint32_t>(bytes.size() - at));
  const std::string original = PrinterCmykRecipe().description;
  const std::string& named = other > first ? later_text : original;
  const std::string& earlier = other > first ? original : later_text;

  const Reading r = ReadAll(bytes);
  EXPECT_EQ(r.name_result, 0);
  EXPECT_EQ(r.name, named + '\0');
  // Runs when the longer text is the one that wins. The buffer then holds 19 bytes, enough for the
  // first description, while the second needs 49, and that is the size reported back.
  if (named.size() > earlier.size()) {
    // Room for the earlier text only: the later one asks for more.
    const CIccProfileInfo info(bytes.data(), static_cast<int>(bytes.size()));
    std::vector<char> out(earlier.size() + 1);
    int size = static_cast<int>(out.size());
    EXPECT_EQ(info.GetProfileName(out.data(), &size), 0x02000000);
    EXPECT_EQ(size, static_cast<int>(named.size() + 1));
  }
}

}  // namespace
