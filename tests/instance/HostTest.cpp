// The command-line host stand-in drives the real plug-in through a whole page
// and writes what the spool callback received: on the real halftone,
// microweave and ink libraries where the family has them with a print model
// (the sample model the build writes), else on the stand-in libraries.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Host : public ::testing::TestWithParam<const char*> {};

// The real libraries' folder: the sample model written for them; empty
// when the family has none.
std::string RealKit(const HostFolder& folder, bool q7) {
#ifdef ZR_REAL_LIBS
  if (q7) return {};
  const std::string cmd = std::string("'" ZR_MAKE_SAMPLES "' '") + folder.Dir() + "' " ZR_REAL_LIBS " 16 16 > /dev/null";
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "the sample model could not be written: " << cmd;
    return {};
  }
  return folder.Path("sample.ini");
#else
  (void)folder;
  (void)q7;
  return {};
#endif
}

TEST_P(Host, RendersAPageThroughThePlugin) {
  const bool q7 = std::string(GetParam()) == "ZRHR_RDQ7";
  HostFolder folder;
  std::string ini = RealKit(folder, q7);
  const bool real = !ini.empty();
  if (!real) {
    folder.WriteModel(ForFamily(JobModel(), q7));
    ini = folder.StandardIni();
  }
  // A 6 x 10 RGB page of scattered colours.
  std::string pnm = "P6\n6 10\n255\n";
  for (int i = 0; i < 6 * 10 * 3; ++i) pnm.push_back(static_cast<char>(i * 97 % 256));
  folder.WriteFile("page.pnm", pnm);
  const std::string cmd = std::string(ZR_OUT_DIR) + "/zrhr-render --quiet --plugin " + ZR_OUT_DIR + "/" +
                          GetParam() + ".so --ini " + ini + " --image " + folder.Path("page.pnm") + " --out " +
                          folder.Path("out.prn") + " --out-dir " + folder.Path("out") + " --band-lines 4 --resolution 720 --spool-types " +
                          (real ? "3,0" : "0") + " > " + folder.Path("stdout.txt") + " 2>" + folder.Path("err.txt");
  // Over the stand-in libraries the stream is their text, which the verdict
  // cannot read as raster commands: rendered, files kept, status 3.
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  ASSERT_EQ(WEXITSTATUS(raw), real ? 0 : 3) << ReadAll(folder.Path("err.txt"));
  if (real) {
    // The host reads the raster commands back and finds on every ink's
    // colour exactly the dots of that ink's plane, over the page's three bands.
    const std::string out = ReadAll(folder.Path("stdout.txt"));
    EXPECT_NE(out.find("all matched"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 0 dots"), std::string::npos) << "every ink prints on this page: " << out;
    return;
  }
  // The stand-in microweave library reports each band it receives and the page end.
  EXPECT_EQ(ReadAll(folder.Path("out.prn")), "MW 0 4\nMW 4 4\nMW 8 2\nMW page end\n");
}

TEST_P(Host, ReportsTheErrorDetailsOfAFailedCall) {
  const bool q7 = std::string(GetParam()) == "ZRHR_RDQ7";
  HostFolder folder;
  std::string ini = RealKit(folder, q7);
  if (ini.empty()) {
    folder.WriteModel(ForFamily(JobModel(), q7));
    ini = folder.StandardIni();
  }
  folder.WriteFile("page.pnm", "P6\n2 2\n255\n" + std::string(12, '\x10'));
  // Resolution 0 fails the page start.
  const std::string cmd = std::string(ZR_OUT_DIR) + "/zrhr-render --quiet --plugin " + ZR_OUT_DIR + "/" +
                          GetParam() + ".so --ini " + ini + " --image " + folder.Path("page.pnm") + " --out " +
                          folder.Path("out.prn") + " --resolution 0 2>" + folder.Path("err.txt");
  EXPECT_NE(std::system(cmd.c_str()), 0);
  const std::string err = ReadAll(folder.Path("err.txt"));
  EXPECT_NE(err.find("ZRHR_StartPage failed (0x03"), std::string::npos) << err;
  EXPECT_NE(err.find("image_res_x is ZERO"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Plugins, Host, ::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"));

}  // namespace
}  // namespace zr::test
