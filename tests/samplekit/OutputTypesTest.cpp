// Every output type of the plug-in on the sample kit, in each of its print
// modes (1 bit woven, 2 bits, white, 1 bit through the simple transform): the host renders the planes (spool type 3) and the
// output in one run, the output is read back with the testkit's readers
// (written apart from the writers) and must give the planes line by line --
// or, for the level-3 page data, which carries the page image itself, the
// page's pixels. One and eight halftone workers give identical bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"
#include "testkit/printfile/PrintFileReaders.h"
#include "testkit/rastel3/Rastel3Reader.h"
#include "tests/samplekit/KitRun.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using zr::kit::Outcome;
using zr::kit::ReadAll;
using zr::kit::Render;

struct Mode {
  int pm, bits;
  std::vector<int> inks;  // the mode's inks, in the order of its ink set
};
// 1 and 5 weave, 4 and 6 take the simple transform.
const Mode kModes[] = {{1, 1, {200, 201, 202, 203}},
                       {4, 2, {200, 201, 202, 203}},
                       {5, 1, {200, 201, 202, 203, 218}},
                       {6, 1, {200, 201, 202, 203}}};

// What the kit's model says, stated here rather than read from it: the
// microweave transform prints engine colour code k (cyan 1, magenta 2,
// yellow 3, black 0, white 16) in printer colour 0x40 + k; the DTF file code
// of the n-th ink of the ink set is n + 1; the UV file stores the inks in
// the order 200, 201, 202, 203, 218.
int CommandColour(int ink) {
  switch (ink) {
    case 200: return 0x41;
    case 201: return 0x42;
    case 202: return 0x43;
    case 203: return 0x40;
    default: return 0x50;
  }
}

// A plane PNG the host wrote (paper white, a dot of value v at 255 - v *
// 255 / max) packed back into lines of `bits` per pixel, first pixel in the
// most significant bits.
std::vector<Bytes> PackedPlane(const fs::path& png, int bits) {
  PageImage img;
  EXPECT_EQ(LoadPageImage(png.string(), img), "") << png;
  const int max = (1 << bits) - 1, per = 8 / bits;
  std::vector<Bytes> lines(static_cast<size_t>(img.height), Bytes(static_cast<size_t>((img.width + per - 1) / per), 0));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int grey = img.data[(static_cast<size_t>(y) * img.width + x) * static_cast<size_t>(img.channels)];
      const int v = ((255 - grey) * max + 127) / 255;
      lines[static_cast<size_t>(y)][static_cast<size_t>(x / per)] |=
          static_cast<uint8_t>(v << (8 - bits * (x % per + 1)));
    }
  return lines;
}

class OutputTypes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("outputs_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A copy of its own: --threads writes an INI copy beside the INI, which
    // must not appear in the build's kit while other suites copy it.
    fs::copy(ZR_SAMPLE_DIR, dir / "kit");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Renders planes and the output in one run; the output's bytes.
  std::string Run(const Mode& m, const char* threads) {
    const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3," +
                                      std::to_string(GetParam()) + " --print-mode " + std::to_string(m.pm) +
                                      " --threads " + threads + " --out '" + (dir / "out/page.out").string() + "'");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return ReadAll(dir / "out/page.out");
  }
  std::map<int, std::vector<Bytes>> Planes(const Mode& m) {
    std::map<int, std::vector<Bytes>> planes;
    for (int ink : m.inks) planes[ink] = PackedPlane(dir / "out" / ("ink-" + std::to_string(ink) + ".png"), m.bits);
    return planes;
  }
  fs::path dir;
};

// Compares line by line; the first difference, or "".
std::string FirstDifference(const std::vector<Bytes>& got, const std::vector<Bytes>& want) {
  if (got.size() != want.size()) return std::to_string(got.size()) + " lines, want " + std::to_string(want.size());
  for (size_t y = 0; y < want.size(); ++y)
    if (got[y] != want[y]) return "line " + std::to_string(y);
  return "";
}

TEST_P(OutputTypes, ReadsBackAsThePlanesForOneAndEightWorkers) {
  const int type = GetParam();
  for (const Mode& m : kModes) {
    SCOPED_TRACE("print mode " + std::to_string(m.pm));
    const std::string one = Run(m, "1");
    ASSERT_FALSE(one.empty());
    const auto planes = Planes(m);
    const Bytes bytes(one.begin(), one.end());
    const int height = static_cast<int>(planes.begin()->second.size());
    const size_t line_bytes = planes.begin()->second[0].size();
    size_t dots = 0;
    for (const auto& [ink, lines] : planes)
      for (const Bytes& l : lines)
        for (uint8_t b : l) dots += b != 0;
    ASSERT_GT(dots, 0u);
    if (type == 0 || type == 1) {
      zr::testkit::mw::CommandDecoder d;
      ASSERT_TRUE(d.Feed(bytes)) << d.error;
      size_t printed = 0;
      for (const auto& [ink, lines] : planes) {
        std::set<std::tuple<int64_t, int64_t, int>> want;
        const int per = 8 / m.bits;
        for (size_t y = 0; y < lines.size(); ++y)
          for (size_t x = 0; x < lines[y].size() * static_cast<size_t>(per); ++x)
            if (const int v = lines[y][x / per] >> (8 - m.bits * (x % per + 1)) & ((1 << m.bits) - 1); v != 0)
              want.insert({static_cast<int64_t>(y), static_cast<int64_t>(x), v});
        EXPECT_TRUE(d.dots[CommandColour(ink)] == want) << "ink " << ink;
        printed += want.size();
      }
      EXPECT_EQ(d.dot_count, printed) << "dots on other colours, or printed twice";
    } else if (type == 5) {
      // The level-3 page data carries the page's own pixels: R, G, B and the
      // host's extra channel (zero), whatever the print mode.
      zr::testkit::Rastel3Page page;
      ASSERT_EQ(zr::testkit::ReadRastel3(bytes, &page, true), "");
      PageImage image;
      ASSERT_EQ(LoadPageImage(ZR_SAMPLE_DIR "/page.png", image), "");
      ASSERT_EQ(static_cast<int>(page.rows.size()), image.height);
      for (int y = 0; y < image.height; ++y) {
        ASSERT_EQ(page.rows.count(y), 1u) << y;
        const Bytes& row = page.rows.at(y);
        ASSERT_GE(row.size(), static_cast<size_t>(image.width) * 4) << y;
        const size_t ch = row.size() / static_cast<size_t>(image.width);
        Bytes got, want;
        for (int x = 0; x < image.width; ++x) {
          for (size_t c = 0; c < 4; ++c) got.push_back(row[static_cast<size_t>(x) * ch + c]);
          for (size_t c = 0; c < 3; ++c) want.push_back(image.data[(static_cast<size_t>(y) * image.width + x) * 3 + c]);
          want.push_back(0);
        }
        ASSERT_EQ(got, want) << "row " << y;
      }
    } else if (type == 6) {
      zr::testkit::FilePage page;
      size_t used = 0;
      std::string error;
      ASSERT_TRUE(zr::testkit::ReadDtfPage(bytes.data(), bytes.size(), height, static_cast<int>(m.inks.size()), m.bits,
                                           line_bytes, page, used, error))
          << error;
      EXPECT_EQ(one.substr(used), "\r") << "the page phase's carriage return follows the body";
      for (size_t i = 0; i < m.inks.size(); ++i) {
        SCOPED_TRACE(m.inks[i]);
        ASSERT_EQ(page.codes[i], static_cast<int32_t>(i + 1));
        EXPECT_EQ(FirstDifference(page.planes[i], planes.at(m.inks[i])), "");
      }
    } else {
      const size_t record = (line_bytes + 3) / 4 * 4;
      zr::testkit::FilePage page;
      size_t used = 0;
      std::string error;
      ASSERT_TRUE(zr::testkit::ReadUvPage(bytes.data(), bytes.size(), height, static_cast<int>(m.inks.size()), record,
                                          line_bytes, page, used, error))
          << error;
      EXPECT_EQ(one.substr(used), "\r");
      for (size_t i = 0; i < m.inks.size(); ++i) {
        SCOPED_TRACE(m.inks[i]);
        EXPECT_EQ(FirstDifference(page.planes[i], planes.at(m.inks[i])), "");
      }
    }
    EXPECT_EQ(Run(m, "8"), one) << "eight workers give other bytes";
  }
}

// The default print mode goes through the weaving module: the stream is
// made of passes of at most 8 lines moved on by 4 rasters, starting above
// the page, so every raster of the page is printed by two passes, each with
// a part of its dots; the simple-transform mode prints each raster once.
// Both give the same dots.
TEST(KitWeaving, DefaultModeWeavesEachRasterInTwoPasses) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("weave_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::map<int, std::map<int64_t, std::set<int64_t>>> passes_of;  // mode -> raster -> pass tops
  std::map<int, std::map<int, std::set<std::tuple<int64_t, int64_t, int>>>> dots;
  for (int pm : {1, 6}) {
    const Outcome r = Render(dir, "--ini '" + std::string(ZR_SAMPLE_DIR) + "/sample.ini' --spool-types 3,0" +
                                      (pm == 1 ? std::string() : " --print-mode 6"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("all matched"), std::string::npos) << r.out;
    const std::string stream = ReadAll(dir / "out/page.prn");
    zr::testkit::mw::CommandDecoder d;
    ASSERT_TRUE(d.Feed(Bytes(stream.begin(), stream.end()))) << d.error;
    for (const auto& img : d.images) {
      EXPECT_LE(img.lines, pm == 1 ? 8 : 32);
      for (int line = 0; line < img.lines; ++line) passes_of[pm][img.vpos + line].insert(img.vpos);
    }
    dots[pm] = d.dots;
  }
  fs::remove_all(dir);
  EXPECT_TRUE(dots[1] == dots[6]) << "the two roads print other dots";
  int twice = 0, rasters = 0;
  for (const auto& [raster, tops] : passes_of[1]) {
    // Above the page the first pass alone, at its end the last.
    if (raster < 0 || raster >= 470) continue;
    ++rasters;
    twice += tops.size() == 2;
  }
  EXPECT_GT(rasters, 400);
  EXPECT_EQ(twice, rasters) << "rasters printed by other than two passes";
  for (const auto& [raster, tops] : passes_of[6]) EXPECT_EQ(tops.size(), 1u) << raster;
}

INSTANTIATE_TEST_SUITE_P(SampleKit, OutputTypes, ::testing::Values(0, 1, 5, 6, 7),
                         [](const auto& info) { return "SpoolType" + std::to_string(info.param); });

}  // namespace
