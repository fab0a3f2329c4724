/*
 * Checks how version text becomes one comparable integer and how that integer selects a plug-in
 * path. The parser is tested first on plain text and then on platform strings. The last test
 * writes property lists into a TestDir and follows the whole way from file to number to path,
 * including the value used when a file gives no usable version.
 */
#include <gtest/gtest.h>

#include "platform/osversion/OSVersion.h"
#include "tests/ctlbase/TestDir.h"

namespace {

// Another key with a string value stands before ProductVersion, so a reader that simply takes the
// first string fails.
std::string VersionList(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>ProductName</key>\n\t<string>System</string>\n"
         "\t<key>ProductVersion</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n";
}

// The value is major * 10000 + minor * 100 + patch, so "10.15.7" gives 100000 + 1500 + 7 = 101507.
// Blanks and tabs are dropped even inside a number: "\t1\t0.1 5" reads as 10.15. The major part
// may have four digits and the others two; two or three parts are required, and other text gives
// 0.
TEST(BundleVersion, ParsesStrictly) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"10.15.7", 101507}, {"12 . 6", 120600}, {"11.2", 110200},   {"13.4", 130400},
      {"\t1\t0.1 5", 101500}, {"1000.1", 10000100}, {"9999.99.99", 99999999},
      {"10", 0},           {"10.", 0},         {"10.123", 0},      {"10.1.2.3", 0},
      {"10..1", 0},        {".10.1", 0},       {"10000.1", 0},     {"10.1a", 0},
      {"1.", 0},           {"", 0},            {"10.15.", 0},      {"-1.2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetIntValueBundleVersion(c.text), c.value) << c.text;
  EXPECT_EQ(GetIntValueBundleVersion(nullptr), 0);
}

TEST(BundleVersion, PlatformStringMustFitMacRoman) {
  const std::string ok = "10.15.7";
  EXPECT_EQ(GetIntValueBundleVersionCFString(&ok), 101507);
  // Blanks are otherwise ignored, so the 0 comes from the length and not from the text.
  const std::string tooLong = std::string(30, ' ') + "10.1";  // 34 bytes do not fit 32
  EXPECT_EQ(GetIntValueBundleVersionCFString(&tooLong), 0);
  const std::string notRoman = "10.1\xE2\x82\xAC";  // euro sign: Mac OS Roman 0xDB, fits but not a digit
  EXPECT_EQ(GetIntValueBundleVersionCFString(&notRoman), 0);
  const std::string cjk = "10.1\xE6\x97\xA5";  // no Mac OS Roman form
  EXPECT_EQ(GetIntValueBundleVersionCFString(&cjk), 0);
  EXPECT_EQ(GetIntValueBundleVersionCFString(nullptr), 0);
}

TEST(OSVersion, CompatNumberingIsRaised) {
  // From 10.16 on, 8400 is added: 101600 + 8400 = 110000, the same as 11.0. 10.15.99 lies just
  // below and stays 101599.
  EXPECT_EQ(ConstOSVersion(10, 16, 0), 110000);
  EXPECT_EQ(ConstOSVersion(10, 99, 99), 109999 + 8400);
  EXPECT_EQ(ConstOSVersion(10, 15, 99), 101599);
  EXPECT_EQ(ConstOSVersion(11, 0, 0), 110000);
  EXPECT_EQ(ConstOSVersion(10, 7, 0), 100700);
}

TEST(OSVersion, FromVersionFile) {
  TestDir dir;
  struct Case {
    const char* version;
    std::int32_t value;
    const char* kio;
  } cases[] = {
      {"10.16", 110000, "KIO/BS/KIOP.plugin"},    {"11.0.1", 110001, "KIO/BS/KIOP.plugin"},
      {"10.15.99", 101599, "KIO/HS/KIOP.plugin"}, {"10.15.7", 101507, "KIO/HS/KIOP.plugin"},
      {"13.4", 130400, "KIO/BS/KIOP.plugin"},     {"garbage", 110000, "KIO/BS/KIOP.plugin"},
  };
  // Each row overwrites the same file. Text that does not parse ends at 110000, as a missing file
  // does, so the caller cannot tell it from a real 11.0.
  for (const Case& c : cases) {
    WriteText(dir / "SystemVersion.plist", VersionList(c.version));
    const std::int32_t v = OSVersionFromFile(dir / "SystemVersion.plist");
    EXPECT_EQ(v, c.value) << c.version;
    EXPECT_STREQ(KIOPathForVersion(v), c.kio) << c.version;
  }
  EXPECT_EQ(OSVersionFromFile(dir / "missing.plist"), 110000);
  WriteText(dir / "broken.plist", "<plist><dict><key>ProductVersion</key>");
  EXPECT_EQ(OSVersionFromFile(dir / "broken.plist"), 110000);
  // The text under the other key would parse to 120100, so 110000 shows that the key is checked.
  WriteText(dir / "nokey.plist", "<plist><dict><key>Other</key><string>12.1</string></dict></plist>");
  EXPECT_EQ(OSVersionFromFile(dir / "nokey.plist"), 110000);
  // The key is right but the value is not a string, so it is not used although 12.1 would parse.
  WriteText(dir / "number.plist", "<plist><dict><key>ProductVersion</key><real>12.1</real></dict></plist>");
  EXPECT_EQ(OSVersionFromFile(dir / "number.plist"), 110000);
  WriteText(dir / "empty.plist", "");
  EXPECT_EQ(OSVersionFromFile(dir / "empty.plist"), 110000);
}

}  // namespace
