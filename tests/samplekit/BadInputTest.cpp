// The host stand-in on bad input, through its command line on a copy of the
// sample kit: each case ends with its status (1 for a failed rendering, 2
// for wrong usage), exactly one line on stderr, and no output file left in
// the output folder -- neither a finished-looking one nor a temporary one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/samplekit/KitRun.h"

namespace {

namespace fs = std::filesystem;
using zr::kit::Outcome;
using zr::kit::ReadAll;
using zr::kit::Render;

// CRC-32 of PNG chunks (polynomial 0xEDB88320), written out here so that
// the test can state a PNG header of any size.
uint32_t Crc(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A PNG signature and header chunk of the given size (8-bit RGB), and an
// empty image-data chunk.
std::string PngHeader(uint32_t w, uint32_t h, bool interlaced = false) {
  const std::string body =
      "IHDR" + Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00", 4) + std::string(1, interlaced ? '\x01' : '\x00');
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + body + Be32(Crc(body)) + Be32(0) + "IDAT" +
         Be32(Crc("IDAT"));
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("badinput_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(BadInput, EachCaseFailsWithOneLineAndLeavesNoOutput) {
  const fs::path kit = dir / "kit";
  const std::string ini = "--ini '" + (kit / "sample.ini").string() + "' ";
  const std::string page = (dir / "page.png").string();
  auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  auto flip = [](const fs::path& p, size_t from, size_t step) {
    std::string b = ReadAll(p);
    for (size_t i = from; i < b.size(); i += step) b[i] = static_cast<char>(~b[i]);
    std::ofstream(p, std::ios::binary) << b;
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string args;
    int status;
    const char* says;  // a part of the one line
  } cases[] = {
      {"truncated PNG", [&] { write(page, ReadAll(kit / "page.png").substr(0, 300)); }, "--image '" + page + "'", 1,
       "damaged PNG file"},
      {"PNG with zero width", [&] { write(page, PngHeader(0, 10)); }, "--image '" + page + "'", 1, "damaged PNG file"},
      {"PNG wider than the tool takes", [&] { write(page, PngHeader(70000, 10)); }, "--image '" + page + "'", 1,
       "the page is 70000 x 10 pixels; this tool takes 1 to 65536 pixels a side"},
      // An interlaced page cannot be read by rows: it is held whole.
      {"interlaced PNG larger than the tool holds", [&] { write(page, PngHeader(65536, 65536, true)); },
       "--image '" + page + "'", 1, "at most 1024 MB of RGB samples held whole"},
      // The rows are read as the bands go: a page cut short fails in its band.
      {"PNG without its rows", [&] { write(page, PngHeader(720, 480)); }, "--image '" + page + "' --spool-types 3,0",
       1, "damaged PNG file"},
      {"PNM of zero height", [&] { write(page, "P6\n4 0\n255\n"); }, "--image '" + page + "'", 1, "the page is 4 x 0"},
      {"instance file without the print-mode index", [&] { write(kit / "sample.ini", "HT_ThreadNum=1\n"); }, "", 1,
       "ZRHR_CreateInstance2 failed"},
      {"damaged print-mode index", [&] { flip(kit / "pm.tdf", 200, 97); }, "", 1, "ZRHR_CreateInstance2 failed"},
      {"truncated print-mode index", [&] { fs::resize_file(kit / "pm.tdf", 1000); }, "", 1,
       "ZRHR_CreateInstance2 failed"},
      // The planes of spool type 3 are complete before the command stream
      // fails: they must not stay either.
      {"truncated microweave model", [&] { fs::resize_file(kit / "mw.mwr", 40); }, "--spool-types 3,0", 1,
       "failed (0x"},
      {"truncated ink-consumption resource", [&] { fs::resize_file(kit / "an.res", 60); }, "", 1,
       "ZRHR_CreateInstance2 failed"},
      {"threads 0", [] {}, "--threads 0", 2, "--threads takes 1 to 16"},
      {"threads 17", [] {}, "--threads 17", 2, "--threads takes 1 to 16"},
      {"band lines 0", [] {}, "--band-lines 0", 2, "--band-lines must be at least 1"},
      {"band lines beyond an int", [] {}, "--band-lines 99999999999", 2, "--band-lines takes a number of at most"},
      {"spool type 4", [] {}, "--spool-types 3,4", 2, "spool type 4 is not one of"},
      {"one file for two outputs", [] {}, "--spool-types 6,7 --out x.prn", 2, "--out names one file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kit);
    fs::remove_all(dir / "out");
    fs::copy(ZR_SAMPLE_DIR, kit);
    c.damage();
    const Outcome r = Render(dir, ini + c.args);
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("zrhr-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
    std::vector<std::string> left;
    if (fs::exists(dir / "out"))
      for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
  }
}

// An output file that cannot be written whole (the file size limit is met
// part-way, the signal it raises ignored, so the writes fail): the run
// fails with one line naming the file and the system's reason, whether the
// failure comes while the plug-in still sends or when the file is closed,
// and leaves no file.
TEST_F(BadInput, AFailedWriteFailsTheRunAndLeavesNoOutput) {
  const std::string ini = "--ini '" + std::string(ZR_SAMPLE_DIR) + "/sample.ini' ";
  for (const char* types : {"0", "1", "5", "6", "7"}) {
    for (const char* blocks : {"1", "16", "60"}) {
      SCOPED_TRACE(std::string("spool type ") + types + ", limit " + blocks + " blocks");
      fs::remove_all(dir / "out");
      const Outcome r =
          Render(dir, ini + "--spool-types " + types, std::string("trap '' XFSZ; ulimit -f ") + blocks + "; ");
      EXPECT_EQ(r.status, 1) << r.err << r.out;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind("zrhr-render: writing " + (dir / "out").string() + "/page", 0), 0u) << r.err;
      EXPECT_NE(r.err.find("failed: File too large"), std::string::npos) << r.err;
      std::vector<std::string> left;
      if (fs::exists(dir / "out"))
        for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
      EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
    }
  }
}

// The rows are read bands ahead of the plug-in, but a band the page cannot
// give fails only in its turn: the bands before it are rendered, none after.
TEST_F(BadInput, APageCutShortFailsInItsOwnBand) {
  // 64 x 96 RGB whose image data holds only 40 rows, in one stored block.
  std::string rows;
  for (int y = 0; y < 40; ++y) {
    rows.push_back('\0');
    for (int i = 0; i < 64 * 3; ++i) rows.push_back(static_cast<char>(y * 7 + i));
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : rows) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint16_t len = static_cast<uint16_t>(rows.size());
  const std::string z = std::string("\x78\x01\x01", 3) + static_cast<char>(len & 0xFF) + static_cast<char>(len >> 8) +
                        static_cast<char>(~len & 0xFF) + static_cast<char>((~len >> 8) & 0xFF) + rows + Be32(b << 16 | a);
  std::string png = PngHeader(64, 96);
  png.resize(png.size() - 12);  // the empty image-data chunk
  png += Be32(static_cast<uint32_t>(z.size())) + "IDAT" + z + Be32(Crc("IDAT" + z)) + Be32(0) + "IEND" + Be32(Crc("IEND"));
  const fs::path page = dir / "cut.png";
  std::ofstream(page, std::ios::binary) << png;
  const std::string args = "--ini '" + std::string(ZR_SAMPLE_DIR) + "/sample.ini' --image '" + page.string() +
                           "' --spool-types 0 --band-lines 16";
  const Outcome r = Render(dir, args, "", false);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "spool type 0: band 1/6 (lines 0-15)\nspool type 0: band 2/6 (lines 16-31)\nzrhr-render: page image " +
                       page.string() + ": damaged PNG file (Not enough image data)\n");
  EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out"));
}

// A band taller than the page is a page-high band: the page renders as with
// the default bands.
TEST_F(BadInput, BandsTallerThanThePageAreClampedToIt) {
  const std::string ini = "--ini '" + std::string(ZR_SAMPLE_DIR) + "/sample.ini' --spool-types 3,0 ";
  const Outcome usual = Render(dir, ini);
  ASSERT_EQ(usual.status, 0) << usual.err;
  const std::string black = ReadAll(dir / "out/ink-203.png");
  const Outcome huge = Render(dir, ini + "--band-lines 2000000000");
  ASSERT_EQ(huge.status, 0) << huge.err;
  EXPECT_NE(huge.out.find("all matched"), std::string::npos) << huge.out;
  EXPECT_EQ(ReadAll(dir / "out/ink-203.png"), black);
}

}  // namespace
