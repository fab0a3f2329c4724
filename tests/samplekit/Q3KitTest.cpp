// The Q3 family end to end: the host stand-in renders the Q3 kit's RGB page
// through the Q3 plug-in, halftone and microweave libraries. The kit's
// halftone library is replaced by the forwarding library of the testkit,
// which records every plane line the real one hands out (HTIF_DoHalftone and
// HTIF_Remaind); the command stream, read back with the testkit's decoder,
// must print per colour exactly those planes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "render/api/ZRHR_API.h"
#include "testkit/microweave/CommandDecoder.h"
#include "tests/instance/Records.h"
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

// Copies the Q3 kit into dir/kit with the forwarding library in the real
// halftone library's place, recording into dir/record; `real` gets the real
// library's path.
void PrepareKit(const fs::path& dir, std::string& real) {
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

void DropKit(const fs::path& dir) {
  ::unsetenv("ZR_HTSHIM_LIBRARY");
  ::unsetenv("ZR_HTSHIM_RECORD");
  fs::remove_all(dir);
}

// The command stream, read back with the testkit's decoder, prints per
// colour exactly the dots the library delivered for its ink (more than
// `least` for every ink), and no dot twice.
void ExpectPrintsThePlanes(const std::string& stream, const Delivered& lib, size_t least) {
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
    EXPECT_GT(want.size(), least) << "the page inks every colour";
    const auto it = decoder.dots.find(colour);
    ASSERT_NE(it, decoder.dots.end());
    EXPECT_TRUE(it->second == want) << "colour 0x" << std::hex << colour << std::dec << ": " << it->second.size()
                                    << " dots printed, " << want.size() << " delivered";
    total += want.size();
  }
  EXPECT_EQ(decoder.dot_count, total) << "no dot printed twice";
}

class Q3Kit : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("q3kit_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
    PrepareKit(dir, real);
  }
  void TearDown() override { DropKit(dir); }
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

  ExpectPrintsThePlanes(ReadAll(dir / "out/page.prn"), lib, 1000);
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

// ---------------------------------------------------------------------------
// Bands of many areas, driven through the Q3 plug-in's exports as a host
// drives them, on the Q3 kit with the real Q3 libraries.

// The exports a host prints a page with.
struct Q3Plugin {
  void* lib = nullptr;
  decltype(&::ZRHR_CreateInstance2) create = nullptr;
  decltype(&::ZRHR_DeleteInstance) destroy = nullptr;
  decltype(&::ZRHR_StartJob) start_job = nullptr;
  decltype(&::ZRHR_EndJob) end_job = nullptr;
  decltype(&::ZRHR_StartPage) start_page = nullptr;
  decltype(&::ZRHR_EndPage) end_page = nullptr;
  decltype(&::ZRHR_BandOut2) band = nullptr;
  decltype(&::ZRHR_PrvSetValue) set_value = nullptr;
  decltype(&::ZRHR_GetErrDetails) details = nullptr;

  bool Load() {
    lib = ::dlopen(ZR_PLUGIN_Q3, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    bool ok = true;
    const auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
      ok = ok && fn != nullptr;
    };
    bind(create, "ZRHR_CreateInstance2");
    bind(destroy, "ZRHR_DeleteInstance");
    bind(start_job, "ZRHR_StartJob");
    bind(end_job, "ZRHR_EndJob");
    bind(start_page, "ZRHR_StartPage");
    bind(end_page, "ZRHR_EndPage");
    bind(band, "ZRHR_BandOut2");
    bind(set_value, "ZRHR_PrvSetValue");
    bind(details, "ZRHR_GetErrDetails");
    return ok;
  }
  ~Q3Plugin() {
    if (lib != nullptr) ::dlclose(lib);
  }
};

int Collect(void* context, signed char* data, int size) {
  if (data != nullptr && size > 0) static_cast<std::string*>(context)->append(reinterpret_cast<char*>(data), size);
  return 1;
}

// A page of `n` RGB images of kWidth x kHeight pixels, one band of them
// all; conversion 0 prints image 0 with every ink. Every image is the one
// image of the host's RGB page, sharing its pixels.
constexpr int kWidth = 64, kHeight = 32;
struct ManyImagePage : zr::test::RgbPage {
  // The fourth channel an RGB image stands for, laid out as the pixels:
  // no object marks.
  std::vector<uint8_t> extra;
  std::vector<ZRHR_IMAGE_INFO> images;
  // The conversion takes the last image, past the first ten.
  explicit ManyImagePage(int n) : RgbPage(kWidth, kHeight), extra(pixels.size()), images(size_t(n), image) {
    conv.image_index = n - 1;
  }
};

// The band's records: `area_num` areas of the whole band, but the last one
// covers only the right half; `bmp_num` bitmaps, bitmap k in area k (in the
// last area when there are more bitmaps than areas), except the converted
// image's bitmap, which lies in the last area and starts at that area's
// first column.
struct ManyAreaBand {
  std::vector<ZRHR_AREA_INFO> areas;
  std::vector<ZRHR_BANDBMP_INFO_2> bmps;
  std::vector<std::vector<uint8_t*>> channels;
  ManyAreaBand(ManyImagePage& page, int area_num, int bmp_num)
      : areas(static_cast<size_t>(area_num), ZRHR_AREA_INFO{{0, 0, kWidth, kHeight}, {-1, -1, -1, -1}}),
        bmps(static_cast<size_t>(bmp_num)),
        channels(static_cast<size_t>(bmp_num)) {
    areas.back().band_rect.left = kWidth / 2;
    const int converted = page.conv.image_index;
    for (int k = 0; k < bmp_num; ++k) {
      const int left = k == converted ? kWidth / 2 : 0;
      uint8_t* first = &page.pixels[size_t(left) * 3];
      channels[size_t(k)] = {first, first + 1, first + 2, &page.extra[size_t(left) * 3]};
      bmps[size_t(k)] = {channels[size_t(k)].data(), kWidth * 3,
                         k == converted ? area_num - 1 : std::min(k, area_num - 1)};
    }
  }
};

// An instance of the Q3 plug-in writing the command stream (spool type 0)
// over the kit whose print mode allows bands of up to 201 areas, bitmaps
// and images, so that what refuses more than 200 is the plug-in's own
// record copies.
class Q3KitBand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("q3bands_" + std::to_string(::getpid()));
    PrepareKit(dir, real);
    ASSERT_TRUE(plugin.Load()) << ::dlerror();
    std::string ini = (dir / "kit/sample.ini").string();
    ASSERT_EQ(plugin.create(&handle, ini.data(), 0, reinterpret_cast<void*>(&Collect), &stream), 0);
    for (PARAM_ID id : {PARAM_ID{278}, PARAM_ID{282}, PARAM_ID{283}}) {
      int32_t v = 201;
      ASSERT_EQ(plugin.set_value(handle, id, &v, 1), 0) << id << ": " << Message();
    }
    ASSERT_EQ(plugin.start_job(handle), 0) << Message();
  }
  void TearDown() override {
    if (handle != nullptr) {
      EXPECT_EQ(plugin.destroy(handle), 0);
    }
    DropKit(dir);
  }
  std::string Message() {
    int module = 0, detail = 0;
    char* text = nullptr;
    plugin.details(handle, &module, &detail, &text);
    return text != nullptr ? text : "";
  }
  int StartPage(ManyImagePage& page) {
    return plugin.start_page(handle, &page.base, static_cast<int>(page.images.size()), page.images.data(), 1,
                             &page.conv);
  }
  int Band(ManyAreaBand& band) {
    return plugin.band(handle, static_cast<int>(band.areas.size()), band.areas.data(),
                       static_cast<int>(band.bmps.size()), band.bmps.data(), 0);
  }

  fs::path dir;
  std::string real, stream;
  Q3Plugin plugin;
  void* handle = nullptr;
};

class Q3KitBands : public Q3KitBand, public ::testing::WithParamInterface<int> {};

// A band of more areas than the current family takes (11), and of as many
// as the Q3 family's copies hold (200), each area with its image and
// bitmap, is halftoned and printed: the library is set up with every image
// of the page, the stream prints exactly the planes it delivered, every
// line of the band once, and their ink lies only in the columns of the last
// area, where the converted image's bitmap lies. The conversion takes the
// page's last image, so the library must keep every image, not ten.
TEST_P(Q3KitBands, ABandOfManyAreasIsHalftonedAndPrinted) {
  const int n = GetParam();
  ManyImagePage page(n);
  ASSERT_EQ(StartPage(page), 0) << Message();
  ManyAreaBand band(page, n, n);
  ASSERT_EQ(Band(band), 0) << Message();
  ASSERT_EQ(plugin.end_page(handle, 1), 0) << Message();
  ASSERT_EQ(plugin.end_job(handle), 0) << Message();

  const Delivered lib = ReadPlanes(dir / "record");
  EXPECT_EQ(lib.twice, 0);
  ASSERT_EQ(lib.lines.size(), kColourOfInk.size());
  for (const auto& [code, lines] : lib.lines) EXPECT_EQ(lines.size(), size_t{kHeight}) << "ink " << code;
  for (const auto& [code, dots] : lib.dots) {
    SCOPED_TRACE(code);
    ASSERT_FALSE(dots.empty());
    EXPECT_GE(std::get<1>(*std::min_element(dots.begin(), dots.end(),
                                            [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); })),
              kWidth / 2)
        << "ink outside the last area";
  }
  ExpectPrintsThePlanes(stream, lib, 10);
  // Every instance was set up with all of the page's images.
  std::istringstream in(ReadAll(dir / "record"));
  int inits = 0;
  for (std::string text; std::getline(in, text);) {
    if (text.rfind("I ", 0) != 0) continue;
    ++inits;
    EXPECT_EQ(text.substr(text.rfind(' ') + 1), std::to_string(n)) << text;
  }
  EXPECT_GT(inits, 0);
}

INSTANTIATE_TEST_SUITE_P(Areas, Q3KitBands, ::testing::Values(11, 200));

// More than 200 images on a page, or bitmaps or areas in a band, are more
// than the copies hold: refused with the interface's code, before any
// record past the 200th is read (each array holds just its count).
TEST_F(Q3KitBand, MoreThan200AreRefused) {
  ManyImagePage over(201);
  EXPECT_EQ(StartPage(over), 0x0A000000);
  EXPECT_NE(Message().find("image_info_num (201) > 200"), std::string::npos) << Message();
  ManyImagePage page(200);
  ASSERT_EQ(StartPage(page), 0) << Message();
  ManyAreaBand bitmaps(page, 200, 201);
  EXPECT_EQ(Band(bitmaps), 0x03000000);
  EXPECT_NE(Message().find("bandbmp_info num(201) <= 200"), std::string::npos) << Message();
  ManyAreaBand areas(page, 201, 200);
  EXPECT_EQ(Band(areas), 0x0A000000);
  EXPECT_NE(Message().find("area_info_num (201) out of 1..200"), std::string::npos) << Message();
  EXPECT_EQ(plugin.end_page(handle, 0), 0) << Message();
  EXPECT_EQ(plugin.end_job(handle), 0) << Message();
  EXPECT_TRUE(ReadPlanes(dir / "record").lines.empty()) << "no refused band reached the library";
}

}  // namespace
