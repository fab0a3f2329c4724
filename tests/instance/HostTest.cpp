// The command-line host stand-in drives the real plug-in through a whole page
// against the stand-in libraries and writes what the spool callback received.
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

TEST_P(Host, RendersAPageThroughThePlugin) {
  const bool q7 = std::string(GetParam()) == "ZRHR_RDQ7";
  HostFolder folder;
  folder.WriteModel(ForFamily(JobModel(), q7));
  const std::string ini = folder.StandardIni();
  // A 6 x 10 RGB page.
  std::string pnm = "P6\n6 10\n255\n";
  for (int i = 0; i < 6 * 10 * 3; ++i) pnm.push_back(static_cast<char>(i));
  folder.WriteFile("page.pnm", pnm);
  const std::string cmd = std::string(ZR_OUT_DIR) + "/zrhr-render --quiet --plugin " + ZR_OUT_DIR + "/" +
                          GetParam() + ".so --ini " + ini + " --image " + folder.Path("page.pnm") + " --out " +
                          folder.Path("out.prn") + " --band-lines 4 --resolution 720 --spool-types 0 2>" + folder.Path("err.txt");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadAll(folder.Path("err.txt"));
  // The stand-in microweave library reports each band it receives and the page end.
  EXPECT_EQ(ReadAll(folder.Path("out.prn")), "MW 0 4\nMW 4 4\nMW 8 2\nMW page end\n");
}

TEST_P(Host, ReportsTheErrorDetailsOfAFailedCall) {
  const bool q7 = std::string(GetParam()) == "ZRHR_RDQ7";
  HostFolder folder;
  folder.WriteModel(ForFamily(JobModel(), q7));
  const std::string ini = folder.StandardIni();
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
