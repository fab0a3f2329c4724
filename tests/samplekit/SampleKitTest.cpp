// The sample kit through the host stand-in: the same planes for one and for
// eight halftone workers, the command stream read back to those planes, and
// damaged copies of the kit failing with one clear line and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/zrhr-render/PageImage.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out, err;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in halftone library writes lines of the page's width (720
// pixels at one bit), dithering the page.
Outcome Render(const fs::path& dir, const std::string& args) {
  const std::string cmd = "ZR_STUB_SCRIPT='HTIF.line_bytes=90;HTIF.dither=1' '" ZR_RENDER "' --quiet --out-dir '" +
                          (dir / "out").string() + "' " + args + " > '" + (dir / "stdout").string() + "' 2> '" +
                          (dir / "stderr").string() + "'";
  const int raw = std::system(cmd.c_str());
  Outcome r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = ReadAll(dir / "stdout");
  r.err = ReadAll(dir / "stderr");
  return r;
}

class SampleKit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("kit_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(ZR_SAMPLE_DIR, dir / "kit");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SampleKit, OneAndEightWorkersGiveThePlanesTheStreamPrints) {
  const Outcome one = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --threads 1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("all matched"), std::string::npos) << one.out;
  std::vector<std::string> planes;
  for (const auto& e : fs::directory_iterator(dir / "out"))
    if (e.path().extension() == ".png") planes.push_back(e.path().filename());
  ASSERT_EQ(planes.size(), 4u);
  std::vector<std::string> first;
  for (const auto& p : planes) first.push_back(ReadAll(dir / "out" / p));
  const std::string stream = ReadAll(dir / "out/page.prn");
  const Outcome eight = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --threads 8");
  ASSERT_EQ(eight.status, 0) << eight.err;
  for (size_t i = 0; i < planes.size(); ++i) EXPECT_EQ(ReadAll(dir / "out" / planes[i]), first[i]) << planes[i];
  EXPECT_EQ(ReadAll(dir / "out/page.prn"), stream) << "the command stream differs";
  // The planes follow the page: the first ink (cyan) covers the cyan patch
  // and leaves the yellow patch and the paper white between the text lines.
  PageImage cyan;
  ASSERT_EQ(LoadPageImage((dir / "out/ink-200.png").string(), cyan), "");
  ASSERT_EQ(cyan.width, 720);
  auto at = [&](int x, int y) { return cyan.data[static_cast<size_t>(y) * cyan.RowBytes() + x * cyan.BytesPerPixel()]; };
  EXPECT_EQ(at(480, 300), 0);
  EXPECT_EQ(at(672, 300), 255);
  EXPECT_EQ(at(600, 150), 255);
}

TEST_F(SampleKit, DamagedKitsFailWithOneClearLine) {
  const fs::path ini = dir / "kit/sample.ini";
  const std::string text = ReadAll(ini);
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* says;
  } cases[] = {
      {"print-mode index with a wrong signature",
       [&] {
         std::string pm = ReadAll(dir / "kit/pm.tdf");
         const size_t at = pm.find("JAR") != std::string::npos ? pm.find("JAR") : 0;
         pm[at] = 'X';
         pm[at + 1] = 'X';
         std::ofstream(dir / "kit/pm.tdf", std::ios::binary) << pm;
       },
       "ZRHR_CreateInstance2 failed"},
      {"truncated halftone resource",
       [&] { fs::resize_file(dir / "kit/ht.res", 100); }, "ZRHR_CreateInstance2 failed"},
      {"missing microweave library",
       [&] {
         std::string t = text;
         const size_t at = t.find("MW=");
         t.replace(at, t.find('\n', at) - at, "MW=" + (dir / "none.so").string());
         std::ofstream(ini, std::ios::binary) << t;
       },
       "cannot be opened"},
      {"missing page image", [] {}, "page image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "kit");
    fs::copy(ZR_SAMPLE_DIR, dir / "kit");
    c.damage();
    const std::string image = std::string(c.says) == "page image" ? " --image '" + (dir / "none.png").string() + "'" : "";
    const Outcome r = Render(dir, "--ini '" + ini.string() + "'" + image);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("zrhr-render: ", 0), 0u) << r.err;
  }
  const Outcome usage = Render(dir, "--threads many");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--threads takes a number"), std::string::npos) << usage.err;
}

}  // namespace
