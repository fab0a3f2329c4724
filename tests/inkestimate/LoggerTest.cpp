/*
 * Checks the log file that the exceptions write to and the cases in which none is made. The folder
 * comes from an environment variable, so a test sets it with ScopedEnv before it calls
 * ResetDefaultLogger. Constructing an exception is enough to log it, and the tests read the file
 * back to compare its lines.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <cctype>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Logger.h"
#include "inkestimate/selvik/ParamDict.h"
#include "tests/inkestimate/InkTestUtil.h"

namespace {

using selvik::Logger;

// Digits where the pattern has '9', the same character elsewhere.
bool Shaped(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  }
  return true;
}

// Splits at newlines and also fails the calling test when text is left after the last one, as a
// half-written line would be.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "last line without newline";
  return out;
}

TEST(Logger, LogTimeFormat) {
  EXPECT_TRUE(Shaped(Logger::GetLogTime(), "9999-99-99 99:99:99")) << Logger::GetLogTime();
}

TEST(Logger, FileNameLinesAndCodes) {
  inktest::TempDir dir;
  inktest::ScopedEnv env(Logger::kDirectoryEnv, dir.path());
  std::streambuf* clogBefore = std::clog.rdbuf();
  Logger::ResetDefaultLogger();
  EXPECT_EQ(std::clog.rdbuf(), clogBefore);  // the process's stream is left alone

  const std::string file = Logger::CurrentFile();
  ASSERT_FALSE(file.empty());
  const std::string base = boost::filesystem::path(file).filename().string();
  EXPECT_EQ(boost::filesystem::path(file).parent_path().string(), dir.path());
  EXPECT_TRUE(Shaped(base, "selvik_log_99999999_999999.log")) << base;

  // None of these is thrown, yet each must leave an error line. The code prints as unsigned, so
  // all bits set reads 4294967295.
  selvik::Except minusOne(0xFFFFFFFFu, "Fail to create calculator.");
  // A message given without arguments is kept as it is, so braces in it are not taken for
  // placeholders.
  selvik::Except braces(5, "{0} kept {}");
  selvik::InvalidResource filled("{0} is not support calculator type.", 3);
  // Trace lines are below the filter.
  selvik::ParamDict d;
  const int v = 1;
  d.SetParams<int>(0x1010005, &v, 1);

  EXPECT_STREQ(braces.what(), "{0} kept {}");
  const std::vector<std::string> expected = {
      "Error Code:4294967295, What:Fail to create calculator.",
      "Error Code:5, What:{0} kept {}",
      "Error Code:1, What:3 is not support calculator type."};
  const auto lines = Lines(inktest::ReadText(file));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The prefix is 30 characters: 22 for the bracketed time and its space, 8 for the level and
    // its space.
    EXPECT_TRUE(Shaped(lines[i].substr(0, 30), "[9999-99-99 99:99:99] [error] ")) << lines[i];
    EXPECT_EQ(lines[i].substr(30), expected[i]);
  }
}

TEST(Logger, NothingWrittenWithoutTheFolder) {
  inktest::TempDir dir;
  const std::string missing = dir.File("absent");
  inktest::ScopedEnv env(Logger::kDirectoryEnv, missing);
  std::streambuf* clogBefore = std::clog.rdbuf();
  // The logger is shared by the process, so an earlier test may have left a file open; the name is
  // compared with this one, not with empty.
  const std::string before = Logger::CurrentFile();
  Logger::ResetDefaultLogger();
  selvik::Except e(1, "File signature mismatch.");
  EXPECT_EQ(Logger::CurrentFile(), before);  // an earlier file stays in use
  EXPECT_FALSE(boost::filesystem::exists(missing));
  EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
  EXPECT_EQ(std::clog.rdbuf(), clogBefore);
}

}  // namespace
