// The host stand-in drives a plug-in through a whole page and writes exactly
// what the spool callback received.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zrhr-render/PageImage.h"

namespace {
std::string TempDir() {
  char tmpl[] = "/tmp/zrhost.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(HostStandIn, RendersAPnmPageBandByBand) {
  const std::string dir = TempDir();
  // 5x130 RGB page, pixel value (x + y) & 0xFF in every channel.
  const int w = 5, h = 130;
  std::string pnm = "P6\n# test page\n5 130\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) pnm.push_back(static_cast<char>((x + y) & 0xFF));
  std::ofstream(dir + "/page.pnm", std::ios::binary) << pnm;
  std::ofstream(dir + "/x.ini") << "PM=./pm.tdf\n";

  std::string cmd = std::string(ZR_OUT_DIR) + "/zrhr-render --quiet --plugin " + ZR_OUT_DIR +
                    "/../testkit/zr_fake_plugin.so --ini " + dir + "/x.ini --image " + dir +
                    "/page.pnm --out " + dir + "/out.prn --band-lines 64 --spool-types 0";
  // The stand-in's stream is text, no raster commands: the page renders and
  // its file stays, and the verdict that cannot read it says so with status 3.
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  ASSERT_EQ(WEXITSTATUS(raw), 3);

  std::string expected = "create " + dir + "/x.ini\njob\npage 5x130 type 1 ch 50 inks 100\n";
  for (int top : {0, 64, 128}) {
    int bottom = std::min(h, top + 64);
    unsigned long long sum = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w; ++x) sum += 3ull * ((x + y) & 0xFF);
    expected += "band " + std::to_string(top) + " " + std::to_string(bottom) + " " + std::to_string(sum) + "\n";
  }
  expected += "endpage 1\nendjob\n";
  EXPECT_EQ(ReadAll(dir + "/out.prn"), expected);
}

TEST(HostStandIn, PnmParserRefusesDamagedFiles) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"P6\n2 1\n255\n" + std::string(6, 'x'), true},
      {"P5\n2 1\n65535\n" + std::string(4, 'x'), true},
      {"P6\n2 1\n255\n" + std::string(5, 'x'), false},  // truncated pixels
      {"P6\n0 1\n255\n", false},
      {"P6\n2 1\n70000\n" + std::string(12, 'x'), false},
      {"P3\n1 1\n255\n1 2 3", false},
      {"P6\n99999999 1\n255\n", false},
      {"P6", false},
  };
  for (const auto& c : cases) {
    PageImage img;
    std::string err = ParsePnm(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), img);
    EXPECT_EQ(err.empty(), c.ok) << c.bytes.substr(0, 12) << ": " << err;
  }
}

// An 8-bit RGB PNM's rows are had where they lie in the file: the rows
// ReadRows gives, and none past the page's end. A file cut short while it is
// mapped reads as zeros past its new end and the reader says so, instead of
// the process dying of the fault; the rows before the cut are untouched.
TEST(HostStandIn, PnmRowsAreViewedInPlaceAndACutFileIsReported) {
  const std::string dir = TempDir(), path = dir + "/view.pnm";
  const int w = 1000, h = 40;  // 3,000-byte rows: the cut lands pages before the rows read after it
  const std::string header = "P6\n1000 40\n255\n";
  std::string pnm = header;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) pnm.push_back(static_cast<char>((x * 7 + y * 13) % 251 + 1));
  std::ofstream(path, std::ios::binary) << pnm;
  const auto row_at = [&](int y) { return pnm.substr(header.size() + size_t{3} * w * static_cast<size_t>(y), 3 * w); };

  PageReader read;
  ASSERT_EQ(read.Open(path), "");
  std::vector<uint8_t> rows(size_t{3} * w * h);
  ASSERT_EQ(read.ReadRows(h, rows.data()), "");
  PageReader view;
  ASSERT_EQ(view.Open(path), "");
  ASSERT_TRUE(view.CanView());
  const uint8_t* first = view.ViewRows(16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::memcmp(first, rows.data(), size_t{3} * w * 16), 0);
  EXPECT_EQ(view.ViewRows(h - 15), nullptr) << "past the page's end";
  const uint8_t* rest = view.ViewRows(h - 16);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(std::memcmp(rest, rows.data() + size_t{3} * w * 16, size_t{3} * w * (h - 16)), 0);
  EXPECT_EQ(view.ViewError(), "");

  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size() + size_t{3} * w * 10)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first) + size_t{3} * w * 2, 3 * w), row_at(2));
  const std::string after(reinterpret_cast<const char*>(rest) + size_t{3} * w * (h - 17), 3 * w);
  EXPECT_EQ(after, std::string(3 * w, '\0'));
  EXPECT_NE(view.ViewError(), "");
  EXPECT_EQ(read.ViewError(), "") << "a reader that read its rows has nothing to report";

  // Grey and 16-bit pages are read, not viewed.
  for (const std::string& other : {std::string("P5\n2 1\n255\n") + std::string(2, 'x'),
                                   std::string("P6\n1 1\n65535\n") + std::string(6, 'x')}) {
    std::ofstream(dir + "/other.pnm", std::ios::binary) << other;
    PageReader r;
    ASSERT_EQ(r.Open(dir + "/other.pnm"), "");
    EXPECT_FALSE(r.CanView()) << other.substr(0, 2);
    EXPECT_EQ(r.ViewRows(1), nullptr);
  }
}
