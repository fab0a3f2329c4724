// The sample kit through the host stand-in and the real libraries: the same
// planes, ink amounts and command stream for one and for eight halftone
// workers, the planes where the page puts its colours, the stream printing
// each ink on its own colour, and damaged copies of the kit failing with one
// clear line and status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/LayerSplit.h"
#include "tests/samplekit/KitRun.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

using zr::kit::Outcome;
using zr::kit::ReadAll;
using zr::kit::Render;

class SampleKit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zr::kit::FreshKitCopy("kit");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Writes the kit again into `to` with the generator, on the libraries the
  // build's kit names, with the extra argument given.
  void MakeKit(const fs::path& to, const std::string& extra) {
    const std::string failed = zr::kit::MakeKit(to, extra);
    ASSERT_EQ(failed, "");
  }
  fs::path dir;
};

TEST_F(SampleKit, OneEightAndFifteenWorkersGiveTheSamePlanesAndStreams) {
  const std::string ini = "--ini '" + (dir / "kit/sample.ini").string() + "'";
  auto run = [&](const char* threads, std::vector<std::string>& files) {
    const Outcome planes = Render(dir, ini + " --spool-types 3 --threads " + threads);
    ASSERT_EQ(planes.status, 0) << planes.err;
    const Outcome stream = Render(dir, ini + " --spool-types 0 --threads " + threads);
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_NE(stream.out.find("command stream"), std::string::npos) << stream.out;
    for (const char* f : {"ink-200.png", "ink-201.png", "ink-202.png", "ink-203.png", "page.prn"})
      files.push_back(ReadAll(dir / "out" / f));
    // The planes' dot counts and the ink library's estimate from them.
    EXPECT_NE(planes.out.find("ink estimate of the ink library"), std::string::npos) << planes.out;
    files.push_back(planes.out);
    const Outcome amounts = Render(dir, ini + " --spool-types 2 --threads " + threads);
    ASSERT_EQ(amounts.status, 0) << amounts.err;
    EXPECT_NE(amounts.out.find("ink amounts of the planes"), std::string::npos) << amounts.out;
    files.push_back(amounts.out);
    // The stream with its command phases (spool type 1) decodes to the planes too.
    const Outcome phases = Render(dir, ini + " --spool-types 3,1 --threads " + threads);
    ASSERT_EQ(phases.status, 0) << phases.err;
    EXPECT_NE(phases.out.find("all matched"), std::string::npos) << phases.out;
    files.push_back(ReadAll(dir / "out" / "page-1.prn"));
  };
  std::vector<std::string> one;
  run("1", one);
  ASSERT_EQ(one.size(), 8u);
  for (const char* threads : {"8", "15"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> more;
    run(threads, more);
    ASSERT_EQ(more.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
      EXPECT_FALSE(one[i].empty()) << i;
      EXPECT_EQ(one[i], more[i]) << "output " << i << " differs";
    }
  }
}

// Flat pages separate into the inks the colour table gives them: paper
// takes no ink, cyan only the first ink, black only the last; the ink
// library estimates ink for those inks alone.
TEST_F(SampleKit, FlatPagesTakeTheirInksOnly) {
  const struct {
    uint8_t rgb[3];
    int inked;  // the one ink with dots, or -1
  } cases[] = {{{255, 255, 255}, -1}, {{0, 255, 255}, 200}, {{0, 0, 0}, 203}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inked);
    std::vector<uint8_t> px;
    for (int i = 0; i < 64 * 32; ++i) px.insert(px.end(), c.rgb, c.rgb + 3);
    const std::string page = (dir / "flat.png").string();
    ASSERT_EQ(SavePng(page, 64, 32, 3, px.data()), "");
    const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3,0 --image '" + page + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The ink library's estimate follows the planes: only the inked ink uses ink.
    const size_t table = r.out.find("ink estimate of the ink library");
    ASSERT_NE(table, std::string::npos) << r.out;
    std::istringstream estimate(r.out.substr(r.out.find('\n', r.out.find('\n', table) + 1) + 1));
    for (int ink = 200; ink <= 203; ++ink) {
      PageImage plane;
      ASSERT_EQ(LoadPageImage((dir / "out" / ("ink-" + std::to_string(ink) + ".png")).string(), plane), "");
      const size_t dots = static_cast<size_t>(std::count(plane.data.begin(), plane.data.end(), 0));
      int code = 0;
      long long amount = -1;
      estimate >> code >> amount;
      EXPECT_EQ(code, ink) << r.out;
      if (ink == c.inked) {
        EXPECT_GT(dots, plane.data.size() * 9 / 10) << ink;
        EXPECT_GT(amount, 0) << ink;
      } else {
        EXPECT_EQ(dots, 0u) << ink;
        EXPECT_EQ(amount, 0) << ink;
      }
    }
  }
}

// A vertical stripe on paper lands in its own columns of its own ink, on
// every line: the host's pixels are three bytes apart, and a wrong pixel step
// anywhere on the way repeats or shifts the stripe across the width.
TEST_F(SampleKit, StripeLandsInItsOwnColumns) {
  constexpr int kW = 96, kH = 24;
  const struct {
    uint8_t rgb[3];
    int ink, left, right;  // the stripe's ink and columns [left, right)
    int bits;              // 16: a PNM page of 16-bit samples (six bytes a pixel)
    bool grey = false;     // a grey PNM page (the host makes it RGB)
  } cases[] = {{{0, 0, 0}, 203, 40, 48, 8},
               {{0, 255, 255}, 200, 8, 16, 8},
               {{0, 0, 0}, 203, 88, 96, 8},
               {{0, 255, 255}, 200, 40, 48, 16},
               {{0, 0, 0}, 203, 40, 48, 8, true},
               {{0, 0, 0}, 203, 8, 16, 16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ink) + " at " + std::to_string(c.left) + ", " + std::to_string(c.bits) + " bit" +
                 (c.grey ? " grey" : ""));
    std::vector<uint8_t> px(size_t{kW} * kH * 3, 255);
    for (int y = 0; y < kH; ++y)
      for (int x = c.left; x < c.right; ++x) std::copy(c.rgb, c.rgb + 3, px.begin() + (static_cast<size_t>(y) * kW + x) * 3);
    std::string page = (dir / "stripe.png").string();
    if (c.bits == 16 || c.grey) {
      page = (dir / "stripe.pnm").string();
      std::string pnm = std::string(c.grey ? "P5\n" : "P6\n") + std::to_string(kW) + " " + std::to_string(kH) +
                        (c.bits == 16 ? "\n65535\n" : "\n255\n");
      for (size_t i = 0; i < px.size(); i += c.grey ? 3 : 1)
        for (int k = 0; k < c.bits / 8; ++k) pnm += static_cast<char>(px[i]);
      std::ofstream(page, std::ios::binary) << pnm;
    } else {
      ASSERT_EQ(SavePng(page, kW, kH, 3, px.data()), "");
    }
    const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3 --image '" + page + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    PageImage plane;
    ASSERT_EQ(LoadPageImage((dir / "out" / ("ink-" + std::to_string(c.ink) + ".png")).string(), plane), "");
    ASSERT_EQ(plane.width, kW);
    int inside = 0, outside = 0;
    std::string wrong;
    for (int y = 0; y < plane.height; ++y)
      for (int x = 0; x < plane.width; ++x) {
        if (plane.data[(static_cast<size_t>(y) * kW + x) * plane.channels] != 0) continue;
        if (x >= c.left && x < c.right) {
          ++inside;
        } else if (++outside <= 4) {
          wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
      }
    EXPECT_EQ(outside, 0) << "dots outside the stripe, first at" << wrong;
    EXPECT_GT(inside, (c.right - c.left) * kH * 9 / 10);
  }
}

// The command stream of the sample page, read back by the testkit decoder:
// every ink prints on its own printer colour exactly the dots of its plane.
// The library reports the engine's colour codes (cyan 1, magenta 2, yellow
// 3, black 0) and the kit's transform sends code k to colour 0x40 + k.
TEST_F(SampleKit, EachInkPrintsOnItsOwnColour) {
  const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3,0");
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  const std::string stream = ReadAll(dir / "out/page.prn");
  zr::testkit::mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(std::vector<uint8_t>(stream.begin(), stream.end()))) << d.error;
  const struct {
    int ink, colour;
  } cases[] = {{200, 0x41}, {201, 0x42}, {202, 0x43}, {203, 0x40}};
  size_t printed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ink);
    PageImage plane;
    ASSERT_EQ(LoadPageImage((dir / "out" / ("ink-" + std::to_string(c.ink) + ".png")).string(), plane), "");
    std::set<std::tuple<int64_t, int64_t, int>> want;
    for (int y = 0; y < plane.height; ++y)
      for (int x = 0; x < plane.width; ++x)
        if (plane.data[(static_cast<size_t>(y) * plane.width + x) * plane.channels] == 0) want.insert({y, x, 1});
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(d.dots[c.colour] == want) << "colour 0x" << std::hex << c.colour << std::dec << " prints "
                                          << d.dots[c.colour].size() << " dots, the plane has " << want.size();
    printed += want.size();
  }
  EXPECT_EQ(d.dot_count, printed) << "dots on other colours, or printed twice";
}

// The kit carries its colour table compressed; the same table plain gives
// the same planes.
TEST_F(SampleKit, CompressedAndPlainLutGiveTheSamePlanes) {
  MakeKit(dir / "plain", "--plain-lut");
  ASSERT_NE(ReadAll(dir / "plain/ht.res"), ReadAll(dir / "kit/ht.res"));
  std::vector<std::string> planes[2];
  const char* kits[2] = {"kit", "plain"};
  for (int k = 0; k < 2; ++k) {
    const Outcome r = Render(dir, "--ini '" + (dir / kits[k] / "sample.ini").string() + "' --spool-types 3");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int ink = 200; ink <= 203; ++ink)
      planes[k].push_back(ReadAll(dir / "out" / ("ink-" + std::to_string(ink) + ".png")));
  }
  EXPECT_EQ(planes[0], planes[1]);
}

// The kit at 2 bits a dot (three dot sizes): the planes carry more than one
// dot size, the stream prints them exactly, and 1 and 8 workers agree.
TEST_F(SampleKit, TwoBitKitPrintsEveryDotSize) {
  MakeKit(dir / "two", "--two-bit");
  std::vector<std::string> files[2];
  const char* threads[2] = {"1", "8"};
  for (int t = 0; t < 2; ++t) {
    const Outcome r = Render(dir, "--ini '" + (dir / "two/sample.ini").string() + "' --spool-types 3,0 --threads " +
                                      threads[t]);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 bit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all matched"), std::string::npos) << r.out;
    for (const char* f : {"ink-200.png", "ink-201.png", "ink-202.png", "ink-203.png", "page.prn"})
      files[t].push_back(ReadAll(dir / "out" / f));
    files[t].push_back(r.out);
  }
  EXPECT_EQ(files[0], files[1]);
  PageImage plane;
  ASSERT_EQ(LoadPageImage((dir / "out/ink-203.png").string(), plane), "");
  const std::set<uint8_t> levels(plane.data.begin(), plane.data.end());
  EXPECT_GE(levels.size(), 3u) << "paper and at least two dot sizes";
}

// The build's kit carries its print modes in one index: each renders through
// the real libraries at its own bits a dot, its stream prints the planes
// exactly, the 2-bit mode uses several dot sizes, the white mode prints the
// 1-bit mode's colour planes and a white plane under the inked areas alone,
// the default is the 1-bit mode, and a print mode the model lacks fails with
// one line.
TEST_F(SampleKit, EachPrintModeOfTheKitRenders) {
  struct Case {
    const char* option;
    const char* bits;
    size_t levels;  // grey levels of the black plane: paper and dot sizes
  };
  const Case cases[] = {{"", "1 bit", 2},
                        {"--print-mode 1", "1 bit", 2},
                        {"--print-mode=4", "2 bit", 3},
                        {"--print-mode 5", "1 bit", 2}};
  std::string first;
  std::vector<std::string> colour_planes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3,0 " + c.option);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.bits), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all matched"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NOT all matched"), std::string::npos) << r.out;
    PageImage plane;
    ASSERT_EQ(LoadPageImage((dir / "out/ink-203.png").string(), plane), "");
    const std::set<uint8_t> levels(plane.data.begin(), plane.data.end());
    if (c.levels == 2) {
      EXPECT_EQ(levels.size(), 2u);
    } else {
      EXPECT_GE(levels.size(), c.levels) << "paper and at least two dot sizes";
    }
    std::vector<std::string> colours;
    for (const char* f : {"ink-200.png", "ink-201.png", "ink-202.png", "ink-203.png"})
      colours.push_back(ReadAll(dir / "out" / f));
    const bool white = std::string(c.option) == "--print-mode 5";
    EXPECT_EQ(fs::exists(dir / "out/ink-218.png"), white);
    if (white) {
      EXPECT_EQ(colours, colour_planes) << "white adds a plane, the colour planes stay";
      EXPECT_NE(r.out.find(" 218:"), std::string::npos) << r.out;
      // The ink library knows white: its estimate has an amount for it.
      const size_t table = r.out.find("ink estimate of the ink library");
      ASSERT_NE(table, std::string::npos) << r.out;
      const size_t row = r.out.find("\n  218 ", table);
      ASSERT_NE(row, std::string::npos) << r.out;
      EXPECT_GT(std::stoll(r.out.substr(row + 7)), 0) << r.out;
      // White lies under the page's inks only: the text area's paper (right
      // of the scene, between the lines) gets none, the black patch is solid.
      PageImage w;
      ASSERT_EQ(LoadPageImage((dir / "out/ink-218.png").string(), w), "");
      // (The loader hands PNGs over as RGB.)
      auto at = [&w](int x, int y) { return w.data[(static_cast<size_t>(y) * w.width + x) * 3]; };
      EXPECT_EQ(at(w.width * 4 / 5, w.height / 2 - 4), 255);
      int inked = 0;  // of the black patch's middle 40 x 40
      for (int y = 400; y < 440; ++y)
        for (int x = 460; x < 500; ++x) inked += at(x, y) == 0;
      EXPECT_GT(inked, 1500);
      fs::remove(dir / "out/ink-218.png");
    }
    if (first.empty()) {
      first = ReadAll(dir / "out/page.prn");
      colour_planes = colours;
    } else if (std::string(c.bits) == "1 bit" && !white) {
      EXPECT_EQ(ReadAll(dir / "out/page.prn"), first) << "the default is print mode 1";
    }
  }
  const Outcome r = Render(dir, "--ini '" + (dir / "kit/sample.ini").string() + "' --spool-types 3 --print-mode 99");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("zrhr-render: ZRHR_SetValue(print mode) failed", 0), 0u) << r.err;
}

using zr::testkit::mw::Dots;

// Dots of an ink PNG the host wrote: {line, column, 1} of every black pixel.
Dots PlaneDots(const fs::path& png) {
  PageImage plane;
  EXPECT_EQ(LoadPageImage(png.string(), plane), "");
  Dots d;
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x)
      if (plane.data[(static_cast<size_t>(y) * plane.width + x) * plane.channels] == 0) d.insert({y, x, 1});
  return d;
}

// A stacked print mode of two layers on the real halftone library: the page
// in bands of 41 lines (shares that leave held lines, drained at the page
// end) gives byte-identical planes, stream and estimates for 1 to 15
// workers; the stream, read back layer by layer, prints on each layer exactly
// the planes of that layer's mode printed alone (the plain mode with the
// layer's dither), and the planes handed to the host are layer 0's; the
// host's own verdict compares layer 0 and names layer 1 as not compared.
TEST_F(SampleKit, StackedLayersPrintAsTheirModesAloneForAnyWorkerCount) {
  // The sample page at half size keeps fifteen runs short.
  MakeKit(dir / "stacked", "360 240 --stacked");
  MakeKit(dir / "plain", "360 240");
  MakeKit(dir / "turned", "360 240 --dither-turn 1");
  const int inks[4] = {200, 201, 202, 203};
  const int colours[4] = {0x41, 0x42, 0x43, 0x40};
  std::vector<std::map<int, Dots>> want(2);
  const char* alone[2] = {"plain", "turned"};
  for (int k = 0; k < 2; ++k) {
    const Outcome r = Render(dir, "--ini '" + (dir / alone[k] / "sample.ini").string() + "' --spool-types 3");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) want[static_cast<size_t>(k)][colours[i]] = PlaneDots(dir / "out" / ("ink-" + std::to_string(inks[i]) + ".png"));
  }
  ASSERT_NE(want[0], want[1]) << "the layers' modes must print differently";

  const std::string ini = "--ini '" + (dir / "stacked/sample.ini").string() + "' --spool-types 3,0 --band-lines 41";
  std::vector<std::string> first;
  // Every worker count in the ASan build; under ThreadSanitizer, whose
  // instrumented plug-in runs many times slower, a few counts find races as well.
  std::vector<int> counts;
  for (int threads = 1; threads <= 15; ++threads)
    if (!kThreadSanitizer || threads == 1 || threads == 2 || threads == 8 || threads == 15) counts.push_back(threads);
  for (const int threads : counts) {
    SCOPED_TRACE(threads);
    const Outcome r = Render(dir, ini + " --threads " + std::to_string(threads));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    ASSERT_EQ(r.err, "");
    EXPECT_NE(r.out.find(", 2 layers; layer 0 dots per ink"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", layer 0 matched; layer 1 ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" dots) not compared: its planes are not handed to the host\n"), std::string::npos) << r.out;
    std::vector<std::string> files = {r.out, ReadAll(dir / "out/page.prn")};
    for (int ink : inks) files.push_back(ReadAll(dir / "out" / ("ink-" + std::to_string(ink) + ".png")));
    if (threads == 1) {
      first = files;
      for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(PlaneDots(dir / "out" / ("ink-" + std::to_string(inks[i]) + ".png")) == want[0].at(colours[i]))
            << "the host's planes are layer 0's, ink " << inks[i];
      const std::string stream = files[1];
      zr::testkit::mw::CommandDecoder d;
      ASSERT_TRUE(d.Feed(std::vector<uint8_t>(stream.begin(), stream.end()))) << d.error;
      // Each layer prints the colours in the ink order; the order the
      // stream shows is the one the host's verdict splits by.
      const std::vector<int> order = {0x41, 0x42, 0x43, 0x40};
      EXPECT_EQ(zr::testkit::mw::StreamColourOrder(d), order);
      const auto layers = zr::testkit::mw::SplitLayers(d, order);
      ASSERT_EQ(layers.size(), 2u);
      size_t printed = 0;
      for (size_t k = 0; k < 2; ++k)
        for (int c : colours) {
          const Dots got = layers[k].count(c) != 0 ? layers[k].at(c) : Dots{};
          EXPECT_FALSE(want[k].at(c).empty());
          EXPECT_TRUE(got == want[k].at(c)) << "layer " << k << ", colour 0x" << std::hex << c << std::dec << ": "
                                            << got.size() << " dots, its mode alone " << want[k].at(c).size();
          printed += got.size();
        }
      EXPECT_EQ(d.dot_count, printed) << "the split must account for every decoded dot";
    } else {
      for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i], first[i]) << "output " << i << " differs";
    }
  }
  // The stacked kit renders in its 2-bit print mode too (its layers exist at
  // both dot depths).
  const Outcome two = Render(dir, ini + " --print-mode 4");
  ASSERT_EQ(two.status, 0) << two.err << two.out;
  EXPECT_NE(two.out.find(", 2 bit, "), std::string::npos) << two.out;
  EXPECT_NE(two.out.find(", layer 0 matched; layer 1 ("), std::string::npos) << two.out;
}

// Dots of a 2-bit ink PNG the host wrote: {line, column, value} of every
// inked pixel, its value read back from the grey (255 - v x 85).
Dots PlaneDots2(const fs::path& png) {
  PageImage plane;
  EXPECT_EQ(LoadPageImage(png.string(), plane), "");
  Dots d;
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x) {
      const int grey = plane.data[(static_cast<size_t>(y) * plane.width + x) * plane.channels];
      const int v = (255 - grey + 42) / 85;
      if (v != 0) d.insert({y, x, v});
    }
  return d;
}

// A multi-level stacked page on the real libraries: one stacked layer at 2
// bits a dot, handed by the command writer through the multi-level converter
// as one level (the sample engine's grid is square). In bands of 41 lines,
// for one and for four halftone workers, the stream read back prints exactly
// the planes the host receives, the page's last line included.
TEST_F(SampleKit, MultiLevelStackedPagePrintsEveryLine) {
  const int inks[4] = {200, 201, 202, 203};
  const int colours[4] = {0x41, 0x42, 0x43, 0x40};
  MakeKit(dir / "levels", "360 241 --multi-level 1");
  const std::string ini = "--ini '" + (dir / "levels/sample.ini").string() + "' --band-lines 41";
  const Outcome planes = Render(dir, ini + " --spool-types 3");
  ASSERT_EQ(planes.status, 0) << planes.err << planes.out;
  EXPECT_NE(planes.out.find(", 2 bit, "), std::string::npos) << planes.out;
  std::map<int, Dots> want;
  int64_t last_line = -1;
  PageImage first;
  ASSERT_EQ(LoadPageImage((dir / "out/ink-200.png").string(), first), "");
  for (int i = 0; i < 4; ++i) {
    want[colours[i]] = PlaneDots2(dir / "out" / ("ink-" + std::to_string(inks[i]) + ".png"));
    EXPECT_FALSE(want[colours[i]].empty());
    for (const auto& [y, x, v] : want[colours[i]]) last_line = std::max<int64_t>(last_line, y);
  }
  ASSERT_EQ(last_line, first.height - 1) << "the page's last line carries dots";
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Outcome stream = Render(dir, ini + " --spool-types 0 --threads " + std::to_string(threads));
    ASSERT_EQ(stream.status, 0) << stream.err << stream.out;
    const std::string bytes = ReadAll(dir / "out/page.prn");
    zr::testkit::mw::CommandDecoder d;
    ASSERT_TRUE(d.Feed(std::vector<uint8_t>(bytes.begin(), bytes.end()))) << d.error;
    size_t printed = 0;
    for (int c : colours) {
      const Dots got = d.dots.count(c) != 0 ? d.dots.at(c) : Dots{};
      EXPECT_TRUE(got == want.at(c)) << "colour 0x" << std::hex << c << std::dec << ": " << got.size()
                                     << " dots, the planes " << want.at(c).size();
      printed += got.size();
    }
    EXPECT_EQ(d.dot_count, printed) << "every decoded dot belongs to an ink";
  }
}

TEST_F(SampleKit, DamagedKitsFailWithOneClearLine) {
  const fs::path ini = dir / "kit/sample.ini";
  const std::string text = ReadAll(ini);
  // The instance file names a library that does not exist.
  auto NameMissingLibrary = [&](const std::string& key) {
    std::string t = text;
    const size_t at = t.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    t.replace(at, t.find('\n', at) - at, key + (dir / "none.so").string());
    std::ofstream(ini, std::ios::binary) << t;
  };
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
      {"compressed LUT whose container claims more than it holds",
       [&] {
         std::string ht = ReadAll(dir / "kit/ht.res");
         const std::string signature("\x7A\xCF\x86\x5C\x7D\x90\x3C\xB9", 8);
         const size_t at = ht.find(signature);
         ASSERT_NE(at, std::string::npos);
         ht[at + 9] = static_cast<char>(static_cast<uint8_t>(ht[at + 9]) + 16);  // + 4096 bytes
         std::ofstream(dir / "kit/ht.res", std::ios::binary) << ht;
       },
       "ZRHR_StartPage failed"},
      {"plain colour table longer than its resource",
       [&] {
         MakeKit(dir / "kit", "--plain-lut");
         // The LUT resource inside the halftone resource: "ZR", its kind
         // "35" at 14 and version "5100", then the tag directory; the first
         // tag's table gets 255 grid points on its first axis instead of 17.
         std::string ht = ReadAll(dir / "kit/ht.res");
         const size_t at = ht.find("355100");
         ASSERT_NE(at, std::string::npos);
         const size_t lut = at - 14;
         ASSERT_EQ(ht.substr(lut, 2), "ZR");
         ASSERT_EQ(ht.substr(lut + 24, 4), "clut");
         uint32_t off = 0;
         for (int i = 3; i >= 0; --i) off = off << 8 | static_cast<uint8_t>(ht[lut + 28 + i]);
         ht[lut + off + 4 + 3] = static_cast<char>(0xFF);
         std::ofstream(dir / "kit/ht.res", std::ios::binary) << ht;
       },
       "ZRHR_StartPage failed"},
      {"missing ink-consumption resource", [&] { fs::remove(dir / "kit/an.res"); }, "ZRHR_CreateInstance2 failed"},
      {"truncated ink-consumption resource", [&] { fs::resize_file(dir / "kit/an.res", 60); },
       "ZRHR_CreateInstance2 failed"},
      {"missing halftone library", [&] { NameMissingLibrary("HT="); }, "cannot be opened"},
      {"missing microweave library", [&] { NameMissingLibrary("MW="); }, "cannot be opened"},
      {"missing ink library", [&] { NameMissingLibrary("AM="); }, "cannot be opened"},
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
