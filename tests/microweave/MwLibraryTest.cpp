// The two deliverables: exactly the five exports, and the plug-in's binding
// driving them in place of the stand-in library.
#include <cstdio>
#include <cstdlib>

#include "render/bindings/IRACModule.h"
#include "testkit/microweave/CommandDecoder.h"
#include "tests/microweave/MwControllerFixture.h"

namespace {

namespace mw = zr::testkit::mw;

// The parameter is a library's base name without "lib" and ".so", so each test runs once per name
// listed at the end.
class MwLibrary : public MwCaller, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Lib() const { return std::string(ZR_OUT_DIR) + "/lib" + GetParam() + ".so"; }
  // Collects the command's standard output; if the pipe cannot be opened the result is an empty
  // string, which the export comparison rejects.
  std::string Run(const std::string& cmd) const {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (p != nullptr) pclose(p);
    return out;
  }
};

TEST_P(MwLibrary, ExportsExactlyTheFiveNames) {
  // awk keeps defined symbols of the listed nm types, grep drops names with a leading underscore,
  // and sort fixes the order so one string comparison catches both missing and additional names.
  const std::string names =
      Run("nm -D --defined-only '" + Lib() + "' | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | grep -v '^_' | sort");
  EXPECT_EQ(names, "MWIF_DoMicroWeave\nMWIF_Flush\nMWIF_Initialize\nMWIF_MoveDown\nMWIF_Terminate\n");
}

TEST_P(MwLibrary, RunsThroughThePluginBinding) {
  const std::string path = Lib();  // the binding keeps the pointer
  CIRACModule lib(path.c_str());
  ASSERT_EQ(lib.Open(), 0);
  void* h = nullptr;
  ASSERT_EQ(lib.Initialize(&h, &init_), 0);
  EXPECT_EQ(init_.escLineNum, 8);
  std::vector<std::uint8_t> lines(10 * 8, 0);
  lines[8 * 3] = 0x40;  // line 3, dot 1
  // Byte 8 * 9 + 7 = 79 is the last of the buffer; its lowest bit is dot 7 * 8 + 7 = 63, as the
  // leftmost dot is the highest bit.
  lines[8 * 9 + 7] = 0x01;  // line 9, dot 63
  MW_DO_PARAM_ST band{1, 8, lines.data(), 8, 10, 0, 0};
  ASSERT_EQ(lib.DoMicroWeave(h, &band), 0);
  // Carries no lines, only the page end, so the Flush below finds the page already closed.
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(lib.DoMicroWeave(h, &end), 0);
  EXPECT_EQ(lib.Flush(h), MWIF_ERR_ENGINE | 90505);  // no page open to end
  EXPECT_EQ(lib.Terminate(h, 0), 0);
  mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(sent_)) << d.error;
  using Dot = std::tuple<std::int64_t, std::int64_t, int>;
  EXPECT_EQ(d.dots[0x11], (std::set<Dot>{{3, 1, 1}, {9, 63, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Both, MwLibrary, ::testing::Values("ZRHR_MWQ9", "ZRHR_MWQ7"));

}  // namespace
