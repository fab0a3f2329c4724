// The Q3 family end to end: the host stand-in renders the Q3 kit's RGB page
// through the Q3 plug-in, halftone and microweave libraries. The kit's
// halftone library is replaced by the forwarding library of the testkit,
// which records every plane line the real one hands out (HTIF_DoHalftone and
// HTIF_Remaind); the command stream, read back with the testkit's decoder,
// must print per colour exactly those planes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/microweave/CommandDecoder.h"
#include "tests/samplekit/KitRun.h"

namespace {

namespace fs = std::filesystem;
using zr::kit::ReadAll;

using Dots = std::set<std::tuple<std::int64_t, std::int64_t, int>>;

// The Q3 kit's inks and the printer colours its simple transform gives them:
// cyan (200), magenta (201), yellow (202) and black (203) are the engine's
// colours 1, 2, 3 and 0, each printed as colour 0x40 + its engine colour.
const std::map<int, int> kColourOfInk = {{200, 0x41}, {201, 0x42}, {202, 0x43}, {203, 0x40}};

// Planes the library delivered, as dots {page line, dot, value} per ink code
// (1 bit a dot, the leftmost dot in the high bit); lines delivered twice are
// counted.
struct Delivered {
  std::map<int, Dots> dots;
  std::map<int, std::set<int>> lines;
  int twice = 0;
};

Delivered ReadPlanes(const fs::path& record) {
  Delivered d;
  std::istringstream in(ReadAll(record));
  for (std::string text; std::getline(in, text);) {
    std::istringstream f(text);
    char kind = 0;
    int instance = 0, code = 0, line = 0;
    std::string hex;
    f >> kind >> instance >> code >> line >> hex;
    if (kind != 'P') continue;
    if (!d.lines[code].insert(line).second) ++d.twice;
    for (size_t b = 0; b * 2 < hex.size(); ++b) {
      const int byte = std::stoi(hex.substr(2 * b, 2), nullptr, 16);
      for (int k = 0; k < 8; ++k)
        if (byte & (0x80 >> k)) d.dots[code].insert({line, static_cast<std::int64_t>(b) * 8 + k, 1});
    }
  }
  return d;
}

class Q3Kit : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("q3kit_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(ZR_SAMPLE_DIR) / "q3", dir / "kit");
    real = zr::kit::KitKeys(dir / "kit/sample.ini")["HT"];
    std::string ini = ReadAll(dir / "kit/sample.ini");
    const size_t at = ini.find("\nHT=");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at + 4, ini.find('\n', at + 1) - at - 4, ZR_HTSHIM_Q3);
    std::ofstream(dir / "kit/sample.ini", std::ios::binary) << ini;
    ::setenv("ZR_HTSHIM_LIBRARY", real.c_str(), 1);
    ::setenv("ZR_HTSHIM_RECORD", (dir / "record").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZR_HTSHIM_LIBRARY");
    ::unsetenv("ZR_HTSHIM_RECORD");
    fs::remove_all(dir);
  }
  // Renders the kit's page into the Rastel2 stream with the parameter's
  // worker count.
  zr::kit::Outcome RenderKit() const {
    return zr::kit::Render(dir, "--plugin '" ZR_PLUGIN_Q3 "' --ini '" + (dir / "kit/sample.ini").string() +
                                    "' --image '" + (dir / "kit/page.png").string() +
                                    "' --spool-types 0 --threads " + std::to_string(GetParam()));
  }
  fs::path dir;
  std::string real;
};

TEST_P(Q3Kit, StreamPrintsTheLibrarysPlanes) {
  ASSERT_NE(real.find("libZRHR_HTQ3"), std::string::npos) << real;
  const zr::kit::Outcome r = RenderKit();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Delivered lib = ReadPlanes(dir / "record");
  EXPECT_EQ(lib.twice, 0) << "plane lines delivered more than once";
  ASSERT_EQ(lib.lines.size(), kColourOfInk.size());
  for (const auto& [code, lines] : lib.lines) {
    EXPECT_EQ(lines.size(), 480u) << "ink " << code << ": every page line once";
  }

  const std::string stream = ReadAll(dir / "out/page.prn");
  zr::testkit::mw::CommandDecoder decoder;
  ASSERT_TRUE(decoder.Feed(std::vector<uint8_t>(stream.begin(), stream.end()))) << decoder.error;
  std::set<int> colours;
  for (const auto& [colour, dots] : decoder.dots) colours.insert(colour);
  EXPECT_EQ(colours, (std::set<int>{0x40, 0x41, 0x42, 0x43}));
  size_t total = 0;
  for (const auto& [code, colour] : kColourOfInk) {
    SCOPED_TRACE(code);
    ASSERT_EQ(lib.dots.count(code), 1u);
    const Dots& want = lib.dots.at(code);
    EXPECT_GT(want.size(), 1000u) << "the page inks every colour";
    const auto it = decoder.dots.find(colour);
    ASSERT_NE(it, decoder.dots.end());
    EXPECT_TRUE(it->second == want) << "colour 0x" << std::hex << colour << std::dec << ": " << it->second.size()
                                    << " dots printed, " << want.size() << " delivered";
    total += want.size();
  }
  EXPECT_EQ(decoder.dot_count, total) << "no dot printed twice";
}

// The initialisation records the library accepted: the reserved words the
// older library expects, and each instance's own copy of its convert info
// behind the plug-in pointer.
TEST_P(Q3Kit, InitRecordsCarryTheReservedWordsAndAConvertInfoCopy) {
  const zr::kit::Outcome r = RenderKit();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream in(ReadAll(dir / "record"));
  std::map<int, std::set<std::string>> copies;  // instance -> copy addresses
  int records = 0;
  for (std::string text; std::getline(in, text);) {
    if (text.rfind("I ", 0) != 0) continue;
    std::istringstream f(text.substr(2));
    int instance = -1, zero = 0, copied = 0;
    std::vector<int> words(6);
    std::string address;
    f >> instance;
    for (int& w : words) f >> w;
    f >> zero >> copied >> address;
    ++records;
    EXPECT_EQ(words, (std::vector<int>{0, -1, -1, -1, -1, 0})) << text;
    EXPECT_EQ(zero, 1) << text;
    EXPECT_EQ(copied, 1) << text;
    copies[instance].insert(address);
  }
  ASSERT_GE(static_cast<int>(copies.size()), GetParam()) << "an instance per worker at least";
  std::set<std::string> all;
  for (const auto& [instance, addresses] : copies) {
    EXPECT_EQ(addresses.size(), 1u) << "instance " << instance << " keeps one copy";
    all.insert(addresses.begin(), addresses.end());
  }
  EXPECT_EQ(all.size(), copies.size()) << "no two instances share a copy";
  EXPECT_GE(records, static_cast<int>(copies.size()));
}

// The kit's host hands one conversion and no group list, so the page prints
// as one output group fed by conversion 0: the stage keeps one instance per
// worker for it, each set up from its own copy of the group's one record
// (same bytes apart from the plug-in pointer, another address per instance).
TEST_P(Q3Kit, OneInstancePerWorkerAndGroupEachFromACopyOfOneRecord) {
  const zr::kit::Outcome r = RenderKit();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream in(ReadAll(dir / "record"));
  std::map<int, std::set<int>> instances;             // group -> instances
  std::map<int, std::set<std::string>> digests;       // group -> record contents
  std::map<int, std::set<std::string>> records;       // instance -> record addresses
  for (std::string text; std::getline(in, text);) {
    if (text.rfind("I ", 0) != 0) continue;
    std::istringstream f(text.substr(2));
    int instance = -1, word = 0, conv = -1;
    std::string address, record, digest;
    f >> instance;
    for (int k = 0; k < 8; ++k) f >> word;
    f >> address >> conv >> record >> digest;
    ASSERT_FALSE(digest.empty()) << text;
    instances[conv].insert(instance);
    digests[conv].insert(digest);
    records[instance].insert(record);
  }
  ASSERT_EQ(instances.size(), 1u) << "one output group";
  ASSERT_EQ(instances.count(0), 1u) << "the group is served by conversion 0";
  EXPECT_EQ(static_cast<int>(instances[0].size()), GetParam()) << "one instance per worker";
  EXPECT_EQ(digests[0].size(), 1u) << "every instance's record copies one record";
  std::set<std::string> all;
  for (const auto& [instance, addresses] : records) {
    EXPECT_EQ(addresses.size(), 1u) << "instance " << instance;
    all.insert(addresses.begin(), addresses.end());
  }
  EXPECT_EQ(all.size(), records.size()) << "each instance has a copy of its own";
}

INSTANTIATE_TEST_SUITE_P(Workers, Q3Kit, ::testing::Values(1, 4));

// Every output type the Q3 family has, each read back by the host with the
// testkit's readers: the command stream with and without its phases and the
// DTF and UV print files, against the planes of spool type 3.
TEST(Q3KitOutputs, EveryOutputTypeMatchesThePlanes) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("q3kit_outputs_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path kit = fs::path(ZR_SAMPLE_DIR) / "q3";
  const zr::kit::Outcome r = zr::kit::Render(dir, "--plugin '" ZR_PLUGIN_Q3 "' --ini '" + (kit / "sample.ini").string() +
                                                      "' --image '" + (kit / "page.png").string() +
                                                      "' --spool-types 3,2,0,1,6,7");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream said(r.out);
  std::vector<std::string> verdicts;
  for (std::string line; std::getline(said, line);)
    if (line.find(" matched") != std::string::npos || line.find("NOT") != std::string::npos) verdicts.push_back(line);
  ASSERT_EQ(verdicts.size(), 4u) << r.out;
  for (const std::string& v : verdicts) EXPECT_NE(v.find(", all matched"), std::string::npos) << v;
  fs::remove_all(dir);
}

}  // namespace
