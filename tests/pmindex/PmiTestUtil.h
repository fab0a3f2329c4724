// Loading generated print-mode indexes into readers for the suites.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/pmindex/PrintModeControl.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace pmitest {

// A failed assertion returns only from this helper; the calling test goes on unless it checks for
// the failure.
template <class Reader>
void LoadInto(Reader& reader, const zr::testkit::PmIndexModel& model) {
  std::vector<unsigned char> image = zr::testkit::BuildPmIndex(model);
  ASSERT_EQ(reader.Load(image.data(), static_cast<unsigned int>(image.size()), 0), 0);
}

// Asks without a buffer first; only the insufficient-buffer result leads to a second call with
// room for count values. Otherwise the vector stays empty.
inline std::vector<int32_t> Ints(CPmIndexTdff& r, int pm, int tag, int* rc_out = nullptr) {
  unsigned int type = 0, count = 0;
  int rc = r.GetPmItemInfo(pm, tag, &type, &count, nullptr, 0);
  std::vector<int32_t> v;
  if (rc == static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) {
    v.resize(count);
    rc = r.GetPmItemInfo(pm, tag, &type, &count, v.data(), count);
  }
  if (rc_out != nullptr) *rc_out = rc;
  return v;
}

// The process id in the name keeps parallel runs on different files.
inline std::string TempPath(const char* stem) {
  return std::string(::testing::TempDir()) + stem + "_" + std::to_string(::getpid()) + ".tdf";
}

}  // namespace pmitest
