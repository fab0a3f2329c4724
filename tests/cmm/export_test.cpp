#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

const char kPrefixes[] = "^(PVK_|PVKCM_|PVKPS_|PVKMC_|PVKOB_|mg_|al_|lc_|ma_|CMN_|CMM_|LTStd_|MXStd_|CVStd_)";

}  // namespace

// The colour-management module stays inside the halftone libraries: none of
// its names is exported, and its own archives define them hidden, so no
// library that links them can export them by accident.
TEST(CmExports, ModuleNamesStayInside) {
  for (const char* lib : {"libZRHR_HTQ9.so", "libZRHR_HTQ7.so"}) {
    const std::string path = std::string(ZR_OUT_DIR) + "/" + lib;
    ASSERT_EQ(Shell("test -f '" + path + "' && echo yes"), "yes\n") << path;
    const std::string exported =
        Shell("nm -D --defined-only '" + path + "' | awk '{print $3}' | grep -E '" + kPrefixes + "'");
    EXPECT_EQ(exported, "") << lib;
  }
  for (const char* archive : {CMM_MATCH_ARCHIVE, CMM_OBJECT_ARCHIVE}) {
    // readelf: value size type bind vis ndx name; defined globals only.
    const std::string symbols =
        Shell(std::string("readelf -sW '") + archive +
              "' | awk '$5 == \"GLOBAL\" && $7 != \"UND\" {print $6, $8}'");
    ASSERT_NE(symbols.find("PVK_CM"), std::string::npos) << archive;
    const std::string visible =
        Shell(std::string("readelf -sW '") + archive +
              "' | awk '$5 == \"GLOBAL\" && $7 != \"UND\" && $6 != \"HIDDEN\" {print $8}' | grep -E '" + kPrefixes + "'");
    EXPECT_EQ(visible, "") << archive;
  }
}
