// Paths of the stand-in libraries and access to their shared call log.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testkit/stublibs/StubControl.h"

inline std::string StubPath(const std::string& name) { return std::string(ZR_STUBLIB_DIR) + "/" + name + ".so"; }

// The recorded calls, one entry per call.
inline std::vector<std::string> StubLog() {
  std::string text(static_cast<size_t>(Stub_CopyLog(nullptr, 0)) + 1, '\0');
  Stub_CopyLog(text.data(), static_cast<int>(text.size()));
  std::vector<std::string> lines;
  std::istringstream in(text.c_str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string LastCall() {
  const auto log = StubLog();
  return log.empty() ? std::string() : log.back();
}

class StubTest : public ::testing::Test {
 protected:
  void SetUp() override { Stub_Reset(); }
};
