// Spool types 2 and 3 over the real halftone library: the host stand-in
// receives exactly what the library handed out. The kit's halftone library is
// replaced by the forwarding library of the testkit, which records every
// line of planes and ink amounts the real one delivers, per instance; merged
// by page line, they must be what the host wrote: its PNG per ink (spool type
// 3) line by line, and its amounts table (spool type 2) as sums per ink.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/samplekit/KitRun.h"
#include "tools/zrhr-render/PageImage.h"

namespace {

namespace fs = std::filesystem;
using zr::kit::Outcome;
using zr::kit::ReadAll;
using zr::kit::Render;

// What the library delivered: per ink code, per page line, the line's bytes.
struct Delivered {
  std::map<int, std::map<int, std::vector<uint8_t>>> lines;
  std::set<int> instances;  // instances that delivered lines
  std::vector<std::string> twice;  // ink/line pairs delivered more than once
};

Delivered ReadRecord(const fs::path& path, char kind) {
  Delivered d;
  std::istringstream in(ReadAll(path));
  for (std::string text; std::getline(in, text);) {
    std::istringstream f(text);
    char k = 0;
    int instance = 0, code = 0, line = 0;
    std::string hex;
    f >> k >> instance >> code >> line >> hex;
    if (k != kind) continue;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    d.instances.insert(instance);
    if (!d.lines[code].emplace(line, std::move(bytes)).second)
      d.twice.push_back(std::to_string(code) + "/" + std::to_string(line));
  }
  return d;
}

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zr::kit::FreshKitCopy("handover");
    ASSERT_EQ(zr::kit::MakeKit(dir / "two", "--two-bit"), "");
    // Both kits' halftone library becomes the forwarding one over the real.
    real = zr::kit::KitKeys(dir / "kit/sample.ini")["HT"];
    for (const char* kit : {"kit", "two"}) {
      std::string ini = ReadAll(dir / kit / "sample.ini");
      const size_t at = ini.find("\nHT=");
      ASSERT_NE(at, std::string::npos);
      ini.replace(at + 4, ini.find('\n', at + 1) - at - 4, ZR_HTSHIM);
      std::ofstream(dir / kit / "sample.ini", std::ios::binary) << ini;
    }
    ::setenv("ZR_HTSHIM_LIBRARY", real.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZR_HTSHIM_LIBRARY");
    ::unsetenv("ZR_HTSHIM_RECORD");
    fs::remove_all(dir);
  }
  // Renders with one spool type, the forwarding library recording into a
  // fresh file, and reads back what the library delivered: every ink and
  // page line once, from more than one instance when there are workers.
  void Run(const char* kit, int type, int threads, Outcome& r, Delivered& lib) {
    const fs::path record = dir / ("record-" + std::string(kit) + "-" + std::to_string(type) + "-" + std::to_string(threads));
    fs::remove(record);
    ::setenv("ZR_HTSHIM_RECORD", record.c_str(), 1);
    r = Render(dir, "--ini '" + (dir / kit / "sample.ini").string() + "' --spool-types " + std::to_string(type) +
                        " --threads " + std::to_string(threads));
    ASSERT_EQ(r.status, 0) << r.err;
    lib = ReadRecord(record, type == 3 ? 'P' : 'A');
    EXPECT_TRUE(lib.twice.empty()) << "delivered twice, first " << lib.twice.front();
    if (threads > 1) {
      EXPECT_GT(lib.instances.size(), 1u) << "the page was not shared among instances";
    }
  }
  fs::path dir;
  std::string real;
};

const struct Case {
  const char* kit;
  int threads;
} kCases[] = {{"kit", 1}, {"kit", 8}, {"two", 1}, {"two", 8}};

// Spool type 3: every ink PNG the host wrote is, line by line, the library's
// plane of that ink and page line, read at the host's bits a pixel.
TEST_F(HandOver, HostPlanesAreTheLibrarysPlanes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.kit) + ", " + std::to_string(c.threads) + " workers");
    Outcome r;
    Delivered lib;
    ASSERT_NO_FATAL_FAILURE(Run(c.kit, 3, c.threads, r, lib));
    std::set<int> host_inks;
    std::istringstream said(r.out);
    for (std::string text; std::getline(said, text);) {
      // "ink 200: DIR/ink-200.png (720 x 480, 1 bit, 81877 dots)"
      int code = 0, width = 0, height = 0, bits = 0;
      if (std::sscanf(text.c_str(), "ink %d: %*s (%d x %d, %d bit", &code, &width, &height, &bits) != 4) continue;
      SCOPED_TRACE(code);
      host_inks.insert(code);
      ASSERT_TRUE(bits == 1 || bits == 2) << bits;
      PageImage png;
      ASSERT_EQ(LoadPageImage((dir / "out" / ("ink-" + std::to_string(code) + ".png")).string(), png), "");
      ASSERT_EQ(png.width, width);
      ASSERT_EQ(png.height, height);
      ASSERT_EQ(lib.lines.count(code), 1u) << "the library delivered no plane of the ink";
      const auto& planes = lib.lines.at(code);
      ASSERT_EQ(planes.size(), static_cast<size_t>(height)) << "page lines the library delivered";
      const int max = (1 << bits) - 1, per = 8 / bits;
      size_t dots = 0;
      for (int y = 0; y < height; ++y) {
        ASSERT_EQ(planes.count(y), 1u) << "line " << y;
        const std::vector<uint8_t>& bytes = planes.at(y);
        ASSERT_GE(bytes.size() * per, static_cast<size_t>(width)) << "line " << y;
        std::vector<uint8_t> want(static_cast<size_t>(width)), got(want.size());
        for (int x = 0; x < width; ++x) {
          const int v = (bytes[static_cast<size_t>(x / per)] >> (8 - bits * (x % per + 1))) & max;
          dots += v != 0;
          want[static_cast<size_t>(x)] = static_cast<uint8_t>(255 - v * 255 / max);
          got[static_cast<size_t>(x)] = png.data[(static_cast<size_t>(y) * width + x) * png.channels];
        }
        ASSERT_EQ(got, want) << "line " << y;
      }
      EXPECT_GT(dots, 0u) << "an ink of the sample page without dots proves little";
    }
    std::set<int> lib_inks;
    for (const auto& [code, planes] : lib.lines) lib_inks.insert(code);
    EXPECT_EQ(host_inks, lib_inks);
    EXPECT_EQ(host_inks.size(), 4u) << r.out;
  }
}

// Spool type 2: the host's amount table is, per ink, the sum of the amounts
// the library delivered over the page's width on every page line.
TEST_F(HandOver, HostAmountsAreTheLibrarysAmounts) {
  PageImage page;
  ASSERT_EQ(LoadPageImage((dir / "kit/page.png").string(), page), "");
  // Amounts come before the halftone: the two-bit kit would add nothing.
  for (const Case& c : {Case{"kit", 1}, Case{"kit", 8}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " workers");
    Outcome r;
    Delivered lib;
    ASSERT_NO_FATAL_FAILURE(Run(c.kit, 2, c.threads, r, lib));
    std::map<int, long long> want;
    for (const auto& [code, lines] : lib.lines) {
      EXPECT_EQ(lines.size(), static_cast<size_t>(page.height)) << code;
      long long& sum = want[code];
      for (const auto& [y, bytes] : lines) {
        EXPECT_TRUE(y >= 0 && y < page.height) << y;
        for (size_t x = 0; x < bytes.size() && x < static_cast<size_t>(page.width); ++x) sum += bytes[x];
      }
    }
    // "  200          20980861      60.71" below the table's two heading lines.
    const size_t table = r.out.find("ink amounts of the planes");
    ASSERT_NE(table, std::string::npos) << r.out;
    std::istringstream rows(r.out.substr(r.out.find('\n', r.out.find('\n', table) + 1) + 1));
    std::map<int, long long> got;
    int code = 0;
    long long amount = 0;
    double mean = 0;
    while (rows >> code >> amount >> mean) got[code] = amount;
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 4u) << r.out;
    for (const auto& [ink, sum] : want) EXPECT_GT(sum, 0) << ink;
  }
}

}  // namespace
