// Whole print-file jobs through the plug-ins' exports: the same two pages run
// once with the plane spool type, whose host receives the halftone stage's
// planes, and once as a DTF and a UV print file, whose bodies the testkit
// readers turn back into planes. The second page starts below its top. The
// halftone library is the stand-in or the built library over generated
// engine resources, at 1 and 2 bits.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testkit/printfile/PrintFileReaders.h"
#include "tests/engine-qvs8/Q8BandSupport.h"
#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

using Bytes = std::vector<uint8_t>;
// [ink code][page line] -> line bytes
using Planes = std::map<int32_t, std::vector<Bytes>>;

constexpr int kWidth = 256, kHeight = 40;
const std::vector<int32_t> kInks = {200, 201, 202, 203};

// Spool type 3: the planes of every band, kept per page.
struct PlaneHost {
  std::vector<Planes> pages;
  int line_bytes = 0;
  static int Receive(void* ctx, signed char** planes, int ink_num, int* ink_order, ZRHR_RECT* rect, int,
                     int bytes_for_next_line, int) {
    auto* h = static_cast<PlaneHost*>(ctx);
    if (planes == nullptr || rect == nullptr || ink_order == nullptr || h->pages.empty()) return 0;
    Planes& page = h->pages.back();
    for (int i = 0; i < ink_num; ++i) {
      std::vector<Bytes>& plane = page[ink_order[i]];
      plane.resize(kHeight, Bytes(static_cast<size_t>(h->line_bytes), 0));
      for (int y = rect->top; y < rect->bottom && y < kHeight; ++y) {
        if (planes[i] == nullptr) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(planes[i]) +
                        static_cast<size_t>(y - rect->top) * static_cast<size_t>(bytes_for_next_line);
        plane[static_cast<size_t>(y)].assign(p, p + h->line_bytes);
      }
    }
    return 1;
  }
};

class PluginJob : public ::testing::TestWithParam<std::tuple<const char*, int, bool>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.Load(std::get<0>(GetParam())));
    Stub_Reset();
    bits = std::get<1>(GetParam());
    real = std::get<2>(GetParam());
    if (real) UseRealLibrary();
    line_bytes = kWidth * bits / 8;
    // The stand-in library's lines are the page's width at the bit depth.
    Stub_Set("HTIF.line_bytes", line_bytes);
    Stub_Set("HTIF.dither", 1);
    using testkit::IntArrayParam;
    using testkit::IntParam;
    Put(model, IntArrayParam(2348, "DTF_INK_CODE", {11, 12, 13, 14}));
    Put(model, IntArrayParam(2345, "UV_INK_ORDER", {203, 202, 201, 200}));
    Put(model, IntArrayParam(1632, "UV_SPECIAL_INKS"));
    for (PARAM_ID id : {2346, 2347, 2358, 2359, 2360, 2362, 2363})
      Put(model, IntParam(id, "UV_VALUE_" + std::to_string(id), 0));
    Put(model, IntArrayParam(2364, "UV_BODY_SIZE"));
    Put(model, IntParam(1645, "MLHT_NUM", 0));
  }
  void TearDown() override {
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
  }
  bool IsQ7() const { return std::string(std::get<0>(GetParam())) == "ZRHR_RDQ7"; }
  std::string Message() {
    int module = 0, detail = 0;
    char* text = nullptr;
    api.ZRHR_GetErrDetails(handle, &module, &detail, &text);
    return text != nullptr ? text : "";
  }
  // The values the built library reads for its engine (RGB input, colour
  // output, dither, gamma 1.0), and a halftone resource that passes the
  // stage's check and carries the engine's resources: one graphics mode at
  // 720 dpi with one dot kind (1 bit) or three (2 bits).
  void UseRealLibrary() {
    auto put = [&](PARAM_ID id, std::vector<int32_t> v) {
      const std::string name = "HT_VALUE_" + std::to_string(id);
      Put(model, v.size() == 1 ? testkit::IntParam(id, name, v[0]) : testkit::IntArrayParam(id, name, v));
    };
    put(517, {0, 1, 2});
    for (PARAM_ID id : {1574, 1575, 1536}) put(id, {3});
    put(1569, {1});
    put(1559, {100});
    put(1568, {bits});
    put(1543, {100});
    put(1555, {1024, 1024, 1024, 1024});
    for (PARAM_ID id : {1537, 1538, 1539, 1540, 1541, 1542}) put(id, {0});
    namespace q8 = hte::q8test;
    q8::ModeLine mode = q8::PhotoMode();
    mode["H-RES"] = mode["V-RES"] = "720";
    mode["DocType"] = "graphics";
    mode["ink_set"] = "0_CMYK";
    mode["OUT_BIT"] = std::to_string(bits);
    // The page's media set gives media type 1: the index's first media name.
    testkit::IndexText text;
    text.columns = testkit::StandardIndexColumns();
    text.modes.push_back(testkit::IndexModeLine(mode, text.columns));
    text.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
    text.mediaNames = {"1", "plain", "glossy", "matte"};
    text.colorDocTypes = {"graphics", "photo", "text", "d3", "d4", "d5", "d6", "xmtp"};
    text.monoDocTypes = {"photo", "graphics"};
    const std::string index = text.Build();
    constexpr int kDir = 0x40000015;
    testkit::PmIndexModel ht = testkit::SampleModel();
    ht.signature = "JAR";
    ht.raw_blocks = {{{kDir, 0}, Bytes(index.begin(), index.end())},
                     {{kDir, 10}, q8::Lut17()},
                     {{kDir, 20}, q8::Rate()},
                     {{kDir, 30}, bits == 1 ? q8::Sml256() : q8::RampSml(3)},
                     {{kDir, 40}, bits == 1 ? q8::PlainDither(16, 2, 1000) : q8::ShiftedDither()},
                     {{kDir, 41}, q8::RhOffsets()}};
    testkit::WritePmIndexFile(ht, folder.Path("engine.res"));
  }
  std::string Ini() {
    if (!real) return folder.StandardIni();
    const std::string lib = std::string(ZR_OUT_DIR) + (IsQ7() ? "/libZRHR_HTQ7.so" : "/libZRHR_HTQ9.so");
    std::system(("mkdir -p '" + folder.Path("log") + "'").c_str());
    return folder.Ini("PM=./pm.tdf\nHR=./engine.res\n" + folder.CommandResource() + "HT=" + lib + "\nOR=" +
                      folder.Path("log") + "\n");
  }
  int Create(int spool_type, void* callback, void* ctx) {
    folder.WriteModel(ForFamily(model, IsQ7()));
    const std::string ini = Ini();
    int r = api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), spool_type, callback, ctx);
    if (r != 0) return r;
    int32_t b = bits;
    return api.ZRHR_PrvSetValue(handle, 1568, &b, 1);
  }
  int PrvInt(PARAM_ID id) {
    int32_t v = -1;
    int n = 1;
    api.ZRHR_PrvGetValue(handle, id, &v, &n);
    return v;
  }
  int Band(RgbPage& p, int top, int bottom) {
    ZRHR_AREA_INFO area{{0, top, p.width, bottom}, {0, 0, p.width, bottom - top}};
    uint8_t* row = p.Row(top);
    uint8_t* ch[4] = {row, row + 1, row + 2, row};
    ZRHR_BANDBMP_INFO_2 bmp{ch, p.Pitch(), 0};
    return api.ZRHR_BandOut2(handle, 1, &area, 1, &bmp, 0);
  }
  // Two pages: bands of 16 lines from the top, then from line 8.
  void RunJob(PlaneHost* planes = nullptr) {
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
    for (int first : {0, 8}) {
      if (planes != nullptr) planes->pages.emplace_back();
      ASSERT_EQ(api.ZRHR_StartPage(handle, &page.base, 1, &page.image, 1, &page.conv), 0) << Message();
      announced.push_back(PrvInt(2342));
      for (int top = first; top < kHeight; top += 16)
        ASSERT_EQ(Band(page, top, std::min(top + 16, kHeight)), 0) << Message();
      ASSERT_EQ(api.ZRHR_EndPage(handle, 1), 0) << Message();
      if (!IsQ7()) {
        int64_t size = 0;
        int n = 2;
        api.ZRHR_PrvGetValue(handle, 2364, &size, &n);
        sizes.push_back(size);
      } else {
        sizes.push_back(int64_t{static_cast<uint32_t>(PrvInt(2363))} << 32 | static_cast<uint32_t>(PrvInt(2362)));
      }
    }
    ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  }
  // The stage's planes of both pages, through the plane spool type; lines
  // no band covered are zero.
  std::vector<Planes> StagePlanes() {
    PlaneHost host;
    host.line_bytes = line_bytes;
    EXPECT_EQ(Create(3, reinterpret_cast<void*>(&PlaneHost::Receive), &host), 0) << folder.ErrorLog();
    RunJob(&host);
    EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
    handle = nullptr;
    size_t dots = 0;
    for (Planes& p : host.pages)
      for (int32_t ink : kInks) {
        p[ink].resize(kHeight, Bytes(static_cast<size_t>(line_bytes), 0));
        for (const Bytes& line : p[ink])
          for (uint8_t v : line) dots += static_cast<size_t>(__builtin_popcount(v));
      }
    EXPECT_GT(dots, 0u) << "the pages printed nothing";
    announced.clear();
    sizes.clear();
    return host.pages;
  }
  // The DTF bodies of the job's two pages of `lines` lines each (the
  // standard command resource writes nothing around them); the whole stream
  // must be read.
  std::vector<testkit::FilePage> DtfPages(int lines) {
    const Bytes stream(spool.bytes.begin(), spool.bytes.end());
    std::vector<testkit::FilePage> pages(2);
    size_t at = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
      size_t used = 0;
      std::string error;
      EXPECT_TRUE(testkit::ReadDtfPage(stream.data() + at, stream.size() - at, lines, 4, bits,
                                       static_cast<size_t>(line_bytes), pages[p], used, error))
          << "page " << p << ": " << error;
      at += used;
    }
    EXPECT_EQ(at, stream.size()) << "bytes after the second page";
    return pages;
  }

  ZrhrApi api;
  HostFolder folder;
  testkit::PmIndexModel model = JobModel();
  Spool spool;
  void* handle = nullptr;
  RgbPage page{kWidth, kHeight};
  int bits = 1, line_bytes = 0;
  bool real = false;
  std::vector<int32_t> announced;
  std::vector<int64_t> sizes;
};

TEST_P(PluginJob, DtfBodiesGiveBackTheStagePlanes) {
  const std::vector<Planes> want = StagePlanes();
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(Create(6, spool.Func(), &spool), 0) << folder.ErrorLog();
  RunJob();
  const std::vector<testkit::FilePage> got = DtfPages(kHeight);
  for (size_t p = 0; p < got.size(); ++p) {
    EXPECT_EQ(got[p].codes, (std::vector<int32_t>{11, 12, 13, 14}));
    for (size_t k = 0; k < kInks.size() && k < got[p].planes.size(); ++k)
      EXPECT_EQ(got[p].planes[k], want[p].at(kInks[k])) << "page " << p << " ink " << kInks[k];
  }
}

TEST_P(PluginJob, UvBodiesGiveBackTheStagePlanesInOutputOrder) {
  const std::vector<Planes> want = StagePlanes();
  ASSERT_EQ(Create(7, spool.Func(), &spool), 0) << folder.ErrorLog();
  RunJob();
  EXPECT_EQ(PrvInt(2346), 4);
  EXPECT_EQ(PrvInt(2347), (line_bytes + 3) / 4 * 4);
  const Bytes stream(spool.bytes.begin(), spool.bytes.end());
  size_t at = 0;
  for (size_t p = 0; p < 2; ++p) {
    testkit::FilePage got;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(testkit::ReadUvPage(stream.data() + at, stream.size() - at, kHeight, 4,
                                    static_cast<size_t>((line_bytes + 3) / 4 * 4), static_cast<size_t>(line_bytes),
                                    got, used, error))
        << "page " << p << ": " << error;
    EXPECT_EQ(static_cast<int64_t>(used), sizes[p] - 72) << "page " << p;
    at += used;
    const std::vector<int32_t> order = {203, 202, 201, 200};
    for (size_t k = 0; k < order.size(); ++k)
      EXPECT_EQ(got.planes[k], want[p].at(order[k])) << "page " << p << " ink " << order[k];
  }
  EXPECT_EQ(at, stream.size());
}

// A page set up in the multi-level mode announces its height at the
// halftone resolution; its body has exactly those lines.
TEST_P(PluginJob, DtfMultiLevelPageHasTheLinesItAnnounces) {
  if (real) GTEST_SKIP() << "the generated engine resources are for 720 dpi";
  Put(model, testkit::IntParam(1645, "MLHT_NUM", 1));
  // The halftone sets give the halftone resolution.
  for (auto& set : model.ht_sets)
    for (auto& [id, value] : set.items)
      if (id == 1567) value = testkit::PmValue::Ints({1440});
  ASSERT_EQ(Create(6, spool.Func(), &spool), 0) << folder.ErrorLog();
  RunJob();
  ASSERT_EQ(announced, (std::vector<int32_t>{2 * kHeight, 2 * kHeight}));
  DtfPages(2 * kHeight);
}

// A stacked page at twice the print resolution announces twice the lines.
TEST_P(PluginJob, DtfStackedPageHasTheLinesItAnnounces) {
  if (real) GTEST_SKIP() << "no stacked engine resources are generated";
  Put(model, testkit::IntParam(1610, "STACKED_LAYERS", 1).Ranges({{0, 16}}));
  Put(model, testkit::IntParam(829, "FINAL_RESOLUTION_X", 1440));
  Put(model, testkit::IntParam(830, "FINAL_RESOLUTION_Y", 1440));
  ASSERT_EQ(Create(6, spool.Func(), &spool), 0) << folder.ErrorLog();
  RunJob();
  ASSERT_EQ(announced, (std::vector<int32_t>{2 * kHeight, 2 * kHeight}));
  DtfPages(2 * kHeight);
}

TEST_P(PluginJob, RefusedBodyFailsTheBandWithTheWriterModule) {
  ASSERT_EQ(Create(6, spool.Func(), &spool), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  ASSERT_EQ(api.ZRHR_StartPage(handle, &page.base, 1, &page.image, 1, &page.conv), 0) << Message();
  spool.refuse = 1;
  EXPECT_EQ(Band(page, 0, 16), 0x0D000000);
  int module = 0;
  api.ZRHR_GetErrDetails(handle, &module, nullptr, nullptr);
  EXPECT_EQ(module, 0x00200000);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginJob,
                         ::testing::Combine(::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"), ::testing::Values(1, 2),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)).substr(5) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit" +
                                  (std::get<2>(info.param) ? "_library" : "_standin");
                         });

}  // namespace
}  // namespace zr::test
