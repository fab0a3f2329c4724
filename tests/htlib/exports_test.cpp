// The exported interface: what the built libraries export, null handles,
// and the calls behind a handle driven in-process over a scripted engine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "tdff/support/Log.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/SlutWalker.h"
#include "testkit/htlib/HtBands.h"
#include "testkit/htlib/ScriptedEngine.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-xmtp/XmtpMode.h"
#include "tests/htlib/EnginePage.h"
#include "tests/htlib/RgbPageHost.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::ScriptedEngine;

namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

struct Library {
  void* so = nullptr;
  explicit Library(const char* name) { so = dlopen((std::string(ZR_OUT_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Library() {
    if (so != nullptr) dlclose(so);
  }
  template <class F>
  F* Fn(const char* name) const {
    return reinterpret_cast<F*>(dlsym(so, name));
  }
};

using Host = zr::testkit::RgbPageHost;

// A stacked instance over the 32-colour build alone: four inks given as
// ink amounts, the print mode in the resource file `ht`.
struct StackedCprHost : Host {
  std::vector<int32_t> inks{200, 201, 202, 203};
  // Ink planes, or RGB pixels (which ask that engine for 16-bit ink quantities).
  StackedCprHost(const std::string& ht, CLog* log, bool rgb = false) {
    image = rgb ? ZRHR_IMAGE_INFO{600, 600, 64, 4, ZRHR_DATA_RGB, 3, channels.data(), 3}
                : ZRHR_IMAGE_INFO{600, 600, 64, 4, ZRHR_DATA_INK, 4, inks.data(), 4};
    conv.color_reproduction = zr::hte::q8test::kPhoto;
    host.Int(1569, 1).Int(1559, 100).Int(1536, 3).Int(1566, 600).Int(1567, 600).Int(1568, 2).Text(264, ht);
    host.Int(1543, -1).Int(1577, 104).Ints(517, {200, 201, 202, 203});
    init.p_log = log;
    init.ht_stacked = 1;
    init.ht_use_8 = 0;
    init.ht_use_cpr = 1;
  }
};

// One run of a built library: the library loaded, a temporary folder with the
// resource file `ht` the writer `w` fills, and a log kept in that folder.
struct LibraryRun {
  Library lib;
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  zr::testkit::TdffWriter w;
  CLog log;
  explicit LibraryRun(const char* name) : lib(name) {}
  template <class F>
  F* Fn(const char* name) const {
    return lib.Fn<F>(name);
  }
  // Writes the resource file and points the log at the folder (1 when it took).
  int Write() {
    w.WriteFile(ht);
    return log.SetDataPath(dir.path().c_str());
  }
};

}  // namespace

class HtLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(HtLibrary, ExportsExactlyTheTwentySixNames) {
  const std::string path = std::string(ZR_OUT_DIR) + "/" + GetParam();
  const std::string names =
      Shell("nm -D --defined-only '" + path + "' | awk '$2 ~ /^[TDBRV]$/ {print $3}' | grep -v '^_' | sort");
  int count = 0;
  size_t start = 0;
  for (size_t end; (end = names.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
    EXPECT_EQ(names.compare(start, 5, "HTIF_"), 0) << names.substr(start, end - start);
  }
  EXPECT_EQ(count, 26);
}

// Null handles: 0x09000000 for the page end, 0 for terminate, 0x0A000000
// for everything else; and an instance whose resources cannot be found is
// refused cleanly.
TEST_P(HtLibrary, NullHandlesAndMissingResources) {
  Library lib(GetParam());
  ASSERT_NE(lib.so, nullptr) << dlerror();
  uint32_t size = 0;
  int32_t v = 0, w = 0;
  int8_t* order = nullptr;
  uint8_t* slut = nullptr;
  uint8_t byte = 0;
  HT_DO_PARAM_ST param{};
  HT_DO_OUTPUT_ST output{};
  EXPECT_EQ(lib.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(nullptr), HTIF_ERR_MEMORY);
  EXPECT_EQ(lib.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(nullptr, nullptr), 0);
  const int32_t results[] = {
      lib.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(nullptr, nullptr),
      lib.Fn<decltype(HTIF_GetInkBufferSize)>("HTIF_GetInkBufferSize")(nullptr, &size, 2, 4),
      lib.Fn<decltype(HTIF_GetOutputBufferSize)>("HTIF_GetOutputBufferSize")(nullptr, &size, 2, 4),
      lib.Fn<decltype(HTIF_GetInputBufferSize)>("HTIF_GetInputBufferSize")(nullptr, &size, 2),
      lib.Fn<decltype(HTIF_GetIntentBufferSize)>("HTIF_GetIntentBufferSize")(nullptr, &size, 2),
      lib.Fn<decltype(HTIF_GetCCCBufferSize)>("HTIF_GetCCCBufferSize")(nullptr, &size, 2),
      lib.Fn<decltype(HTIF_GetInputBufferExpansion)>("HTIF_GetInputBufferExpansion")(nullptr, &v),
      lib.Fn<decltype(HTIF_GetProcessLine)>("HTIF_GetProcessLine")(nullptr, &v),
      lib.Fn<decltype(HTIF_GetInkOrder)>("HTIF_GetInkOrder")(nullptr, &v, &order),
      lib.Fn<decltype(HTIF_GetVPosition)>("HTIF_GetVPosition")(nullptr, &v),
      lib.Fn<decltype(HTIF_SetVPosition)>("HTIF_SetVPosition")(nullptr, 0),
      lib.Fn<decltype(HTIF_GetUnprocessedLineNum)>("HTIF_GetUnprocessedLineNum")(nullptr, &v),
      lib.Fn<decltype(HTIF_DoConvertColor)>("HTIF_DoConvertColor")(nullptr, &param, &output),
      lib.Fn<decltype(HTIF_DoHalftone)>("HTIF_DoHalftone")(nullptr, &param, &output),
      lib.Fn<decltype(HTIF_RemaindNormal)>("HTIF_RemaindNormal")(nullptr, &output),
      lib.Fn<decltype(HTIF_RemaindStacked)>("HTIF_RemaindStacked")(nullptr, &param, &output),
      lib.Fn<decltype(HTIF_ReInitCheck)>("HTIF_ReInitCheck")(nullptr, nullptr, &v),
      lib.Fn<decltype(HTIF_GetDoubleGamma)>("HTIF_GetDoubleGamma")(nullptr, 1, &v, &w),
      lib.Fn<decltype(HTIF_GetDoubleGammaOrg)>("HTIF_GetDoubleGammaOrg")(nullptr, &v, &v, &v, &v, 1),
      lib.Fn<decltype(HTIF_GetColorConvertData)>("HTIF_GetColorConvertData")(nullptr, &byte, &byte),
      lib.Fn<decltype(HTIF_GetOutBufSizeInHtBuf)>("HTIF_GetOutBufSizeInHtBuf")(nullptr, &v, &w),
      lib.Fn<decltype(HTIF_GetMsshtInfo)>("HTIF_GetMsshtInfo")(nullptr, &v, &w),
      lib.Fn<decltype(HTIF_GetSlut)>("HTIF_GetSlut")(nullptr, &v, &slut),
      lib.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(nullptr, nullptr),
  };
  for (int32_t r : results) EXPECT_EQ(r, HTIF_ERR_PARAM);

  Host h;
  void* handle = nullptr;
  const int32_t r = lib.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &h.init);
  EXPECT_EQ(static_cast<uint32_t>(r) & 0xFFF00000u, 0x7F100000u) << std::hex << r;
  EXPECT_EQ(handle, nullptr);
}

// Adds the generated 32-colour print mode to a resource file.
void AddCprMode(zr::testkit::TdffWriter& w) {
  for (const auto& [id, bytes] : zr::testkit::CprModeResources()) w.Raw({kHTResourceDirTag, id}, bytes);
}

// The resources of a 16-colour print mode: its index text and the blocks
// it names.
std::map<int, zr::testkit::Bytes> PhotoResources() {
  namespace q8 = zr::hte::q8test;
  return {{10, q8::Lut17()}, {20, q8::Rate()}, {30, q8::Sml256()}, {40, q8::PlainDither(16, 2, 1000)},
          {41, q8::RhOffsets()}};
}
void AddMode(zr::testkit::TdffWriter& w, const std::string& index, std::map<int, zr::testkit::Bytes>& res) {
  w.Raw({kHTResourceDirTag, 0}, std::vector<uint8_t>(index.begin(), index.end()));
  for (int id : {10, 20, 30, 40, 41}) w.Raw({kHTResourceDirTag, id}, res[id]);
}

// The built library's stacked instance over the real 32-colour build: the
// generated print mode in the resource file, a level-3 table job started at
// initialisation, the page start and end reaching that engine, and the queries
// it answers. Band work is the 16-colour engine's alone: without it a band is
// taken and nothing is delivered. RGB input asks that engine for 16-bit ink
// quantities (its 16-bit colour-conversion rows).
TEST_P(HtLibrary, StackedInstanceOverThe32ColourEngine) {
  for (const bool rgb : {false, true}) {
    SCOPED_TRACE(rgb ? "RGB input" : "ink input");
    LibraryRun run(GetParam());
    ASSERT_NE(run.lib.so, nullptr) << dlerror();
    AddCprMode(run.w);
    ASSERT_EQ(run.Write(), 1);
    StackedCprHost h(run.ht, &run.log, rgb);
    void* handle = nullptr;
    ASSERT_EQ(run.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &h.init), 0)
        << ReadAll(run.log.GetErrLogPath());
    ASSERT_NE(handle, nullptr);
    // The job's level-3 table block, as the engine's own interface builds it
    // for the same records, and readable to its terminator.
    int32_t size = 0;
    uint8_t* slut = nullptr;
    ASSERT_EQ(run.Fn<decltype(HTIF_GetSlut)>("HTIF_GetSlut")(handle, &size, &slut), 0);
    ASSERT_NE(slut, nullptr);
    ASSERT_GT(size, 0);
    EXPECT_TRUE(zr::testkit::WalkSlut(slut, static_cast<uint32_t>(size)).ok);
    zr::testkit::CprModeKit ref;
    if (!rgb) ref.image = _QVS_CPR_IMAGE_INFO{104, 1, 4, 0, 64, 0};
    ASSERT_EQ(ref.Create(2, 1), 0u);
    ref.job.InkElement = rgb ? 2 : 1;
    ref.job.SlutTableType = 0;
    ASSERT_EQ(QVS_CPR_StartJob(ref.handle, &ref.job), 0u);
    unsigned char* ref_slut = nullptr;
    unsigned int ref_size = 0;
    ASSERT_EQ(QVS_CPR_GetSlut(ref.handle, &ref_slut, &ref_size), 0u);
    ASSERT_EQ(static_cast<uint32_t>(size), ref_size);
    EXPECT_EQ(std::memcmp(slut, ref_slut, ref_size), 0);

    ASSERT_EQ(run.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(handle, nullptr), 0);
    if (!rgb) {
      uint32_t in_size = 0;
      ASSERT_EQ(run.Fn<decltype(HTIF_GetInputBufferSize)>("HTIF_GetInputBufferSize")(handle, &in_size, 2), 0);
      std::vector<uint8_t> amounts(64 * 4 * 2, 100), staging(in_size), planes(4096, 0);
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(amounts.data(), 4, 64, 0, 2);
      band.p_input_buffer = staging.data();
      band.input_buffer_size = static_cast<int32_t>(staging.size());
      HT_DO_OUTPUT_ST out{};
      out.outputData = planes.data();
      EXPECT_EQ(run.Fn<decltype(HTIF_DoHalftone)>("HTIF_DoHalftone")(handle, &band, &out), 0);
      EXPECT_EQ(out.outputLineNum, 0) << "no 16-colour engine, no band work";
    }
    EXPECT_EQ(run.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(handle), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(handle, nullptr), 0);
  }
}

// A stacked instance in reduction-ink mode: the printer's reduction table
// (two curves) in the resource file, the colour arrays and curve indices as
// parameters. The 32-colour build takes the curves and the instance
// initialises; a table the engine refuses fails the initialisation with the
// engine's code and leaves no handle.
TEST_P(HtLibrary, StackedReductionInkInstanceOverThe32ColourEngine) {
  for (const bool sound : {true, false}) {
    SCOPED_TRACE(sound ? "sound table" : "table without curves");
    LibraryRun run(GetParam());
    ASSERT_NE(run.lib.so, nullptr) << dlerror();
    AddCprMode(run.w);
    std::vector<uint8_t> table{2, 0x00, 0x01, 2, 12};
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j) {
        const int v = c == 0 ? 16 * j : 4096 - 8 * j;
        table.push_back(static_cast<uint8_t>(v & 0xFF));
        table.push_back(static_cast<uint8_t>(v >> 8));
      }
    if (!sound) table[0] = 0;
    run.w.Raw({0x40000021, 0}, table);
    ASSERT_EQ(run.Write(), 1);
    StackedCprHost h(run.ht, &run.log);
    h.host.Int(1597, 1).Int(1603, 3).Ints(1604, {10, 20, 30, 0}).Ints(1605, {200, 180, 160, 0}).Int(1606, 0).Int(1607, 1);
    void* handle = nullptr;
    const int32_t r = run.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &h.init);
    if (!sound) {
      EXPECT_EQ(r, static_cast<int32_t>(50013u | 0x7F100000u));
      EXPECT_EQ(handle, nullptr);
      EXPECT_NE(ReadAll(run.log.GetErrLogPath()).find("SetValue(4128)"), std::string::npos);
      continue;
    }
    ASSERT_EQ(r, 0) << ReadAll(run.log.GetErrLogPath());
    ASSERT_NE(handle, nullptr);
    int32_t size = 0;
    uint8_t* slut = nullptr;
    ASSERT_EQ(run.Fn<decltype(HTIF_GetSlut)>("HTIF_GetSlut")(handle, &size, &slut), 0);
    EXPECT_TRUE(zr::testkit::WalkSlut(slut, static_cast<uint32_t>(size)).ok);
    ASSERT_EQ(run.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(handle, nullptr), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(handle), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(handle, nullptr), 0);
  }
}

// The built library over the real 16-colour build: a resource file with one
// print mode (1-bit photo, or a 2-bit monochrome-photo mode), read through the
// library's resource controller and callbacks; a page of RGB bands comes back
// as planes equal, line by line, to those the build's own interface gives for
// the same records.
TEST_P(HtLibrary, RealEnginePageEqualsTheEngine) {
  namespace q8 = zr::hte::q8test;
  struct Case {
    int32_t htType;
    bool xmtp;
  };
  // Ordered dither, hybrid error diffusion whose errors run on from band to
  // band, and a monochrome-photo (XMTP) job: luminance through the XMTP LUT.
  for (const Case c : {Case{3, false}, Case{5, false}, Case{3, true}}) {
    const int32_t htType = c.htType;
    SCOPED_TRACE(testing::Message() << "halftone type " << htType << (c.xmtp ? " xmtp" : ""));
    LibraryRun run(GetParam());
    ASSERT_NE(run.lib.so, nullptr) << dlerror();
    q8::ModeLine mode = q8::PhotoMode();
    const int32_t bits = c.xmtp ? 2 : 1;
    mode["OUT_BIT"] = std::to_string(bits);
    mode["Halftone"] = htType == 5 ? "hybrid" : "dither";
    if (c.xmtp) mode["DocType"] = "xmtp";
    const std::string index = q8::IndexOf({mode});
    std::map<int, zr::testkit::Bytes> res = c.xmtp ? zr::hte::xmtpmode::XmtpMode() : PhotoResources();
    AddMode(run.w, index, res);
    ASSERT_EQ(run.Write(), 1);
    Host h;
    constexpr int32_t kWidth = 64, kRows = 4, kInks = 4, kBpl = kWidth * 3;
    h.image = ZRHR_IMAGE_INFO{600, 600, kWidth, kRows, ZRHR_DATA_RGB, 3, h.channels.data(), 3};
    h.conv.color_reproduction = c.xmtp ? zr::hte::xmtpmode::kXmtpIntent : q8::kPhoto;
    h.host.Int(1569, 1).Int(1559, 100).Int(1536, htType).Int(1566, 600).Int(1567, 600).Int(1568, bits);
    h.host.Text(264, run.ht);
    h.host.Int(1543, 100);  // gamma 1.0
    h.init.p_log = &run.log;
    void* handle = nullptr;
    const int32_t init = run.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &h.init);
    ASSERT_EQ(init, 0) << ReadAll(run.log.GetErrLogPath());
    ASSERT_NE(handle, nullptr);

    std::vector<uint8_t> rgb(static_cast<size_t>(kBpl) * kRows);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 7);

    // The library: two bands of two rows and the flush; the lines it delivers,
    // each as its ink planes in delivery order.
    uint32_t out_size = 0;
    ASSERT_EQ(run.Fn<decltype(HTIF_GetOutputBufferSize)>("HTIF_GetOutputBufferSize")(handle, &out_size, 2, kInks), 0);
    std::vector<uint8_t> buffer(out_size);
    std::vector<zr::testkit::LinePlanes> got;
    ASSERT_EQ(run.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(handle, nullptr), 0);
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, kWidth, y, 2);
      ASSERT_EQ(run.Fn<decltype(HTIF_DoHalftone)>("HTIF_DoHalftone")(handle, &band, &out), 0);
      zr::testkit::CollectLines(out, got);
    }
    ASSERT_EQ(run.Fn<decltype(HTIF_RemaindNormal)>("HTIF_RemaindNormal")(handle, &out), 0);
    zr::testkit::CollectLines(out, got);
    EXPECT_EQ(run.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(handle), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(handle, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(zr::testkit::ExpectSomeDotsNotAll(got, static_cast<size_t>(kRows), static_cast<size_t>(kInks)));

    // The build's own interface, for the same records, two lines at a time.
    q8::Q8Job ref;
    ref.host.SetResourceText(0, index);
    for (int id : {10, 20, 30, 40, 41}) ref.host.SetResource(id, res[id]);
    ref.option.color_adj = _QVS_COLOR_ADJUST_INFO{};  // the host answers 0 for the other adjustments
    ref.option.color_adj.gamma = 100;
    ref.halftone.bit_per_color = bits;
    ref.halftone.ht_type = htType;
    if (c.xmtp) ref.halftone.intent_type = zr::hte::xmtpmode::kXmtpIntent;
    ASSERT_EQ(ref.Create(1), 0u);
    ASSERT_EQ(QVS_StartJob(ref.handle), 0u);
    ASSERT_EQ(QVS_StartPage(ref.handle, nullptr), 0u);
    zr::testkit::ExpectEnginePlanes(ref.handle, rgb, kWidth, kRows, kInks, got);
    EXPECT_EQ(QVS_EndPage(ref.handle), 0u);
  }
}

// An RGB image with an extra channel (code 3), given planar (a plane per
// channel, the extra one first or last) or interleaved (four bytes a pixel),
// halftones to the same planes through the built library over the real
// 16-colour build, normal and stacked, each staging buffer exactly the size
// the library reports. The extra channel takes no staging room: placed by
// their own channel index, the planar channels after it were staged past the
// input buffer.
TEST_P(HtLibrary, PlanarImageWithExtraChannelEqualsInterleaved) {
  namespace q8 = zr::hte::q8test;
  LibraryRun run(GetParam());
  ASSERT_NE(run.lib.so, nullptr) << dlerror();
  std::map<int, zr::testkit::Bytes> res = PhotoResources();
  q8::ModeLine mode = q8::PhotoMode();
  mode["OUT_BIT"] = "1";
  AddMode(run.w, q8::IndexOf({mode}), res);
  ASSERT_EQ(run.Write(), 1);
  constexpr int32_t kWidth = 64, kRows = 4, kInks = 4;
  // The pixels: RGB varied, the extra channel a constant.
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kRows * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 7);
  auto sample = [&](int32_t code, int32_t x, int32_t y) -> uint8_t {
    return code == 3 ? 0x5A : rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + static_cast<size_t>(code)];
  };
  auto page = [&](const std::vector<int32_t>& codes, bool planar, bool stacked) {
    std::vector<zr::testkit::LinePlanes> got;
    Host h;
    h.channels = codes;
    const int32_t n = static_cast<int32_t>(codes.size());
    h.image = ZRHR_IMAGE_INFO{600, 600, kWidth, kRows, ZRHR_DATA_RGB, n, h.channels.data(), planar ? 1 : n};
    h.conv.color_reproduction = q8::kPhoto;
    h.host.Int(1569, 1).Int(1559, 100).Int(1536, 3).Int(1566, 600).Int(1567, 600).Int(1568, 1).Int(1574, 3);
    h.host.Text(264, run.ht).Int(1543, 100);
    h.init.p_log = &run.log;
    h.init.ht_stacked = stacked ? 1 : 0;
    h.init.ht_use_8 = 1;
    void* handle = nullptr;
    EXPECT_EQ(run.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &h.init), 0)
        << ReadAll(run.log.GetErrLogPath());
    if (handle == nullptr) return got;
    uint32_t out_size = 0, in_size = 0, intent_size = 0;
    EXPECT_EQ(run.Fn<decltype(HTIF_GetOutputBufferSize)>("HTIF_GetOutputBufferSize")(handle, &out_size, 2, kInks), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_GetInputBufferSize)>("HTIF_GetInputBufferSize")(handle, &in_size, 2), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_GetIntentBufferSize)>("HTIF_GetIntentBufferSize")(handle, &intent_size, 2), 0);
    std::vector<uint8_t> buffer(out_size), staging(in_size), intents(intent_size);
    // The host's band: one plane per channel, or the pixels one after another.
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(n), std::vector<uint8_t>(kWidth * kRows));
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kRows * static_cast<size_t>(n));
    for (int32_t y = 0; y < kRows; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        for (int32_t c = 0; c < n; ++c) {
          const uint8_t v = sample(codes[static_cast<size_t>(c)], x, y);
          planes[static_cast<size_t>(c)][static_cast<size_t>(y * kWidth + x)] = v;
          pixels[static_cast<size_t>((y * kWidth + x) * n + c)] = v;
        }
    EXPECT_EQ(run.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(handle, nullptr), 0);
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(pixels.data(), n, kWidth, y, 2);
      if (planar) {
        band.bpl = kWidth;
        for (int32_t c = 0; c < n; ++c) band.inputData[c] = planes[static_cast<size_t>(c)].data() + y * kWidth;
      }
      if (stacked) {
        band.yExpand = 1;
        band.p_input_buffer = staging.data();
        band.input_buffer_size = static_cast<int32_t>(staging.size());
        band.p_intent_buffer = intents.data();
        band.intent_buffer_size = static_cast<int32_t>(intents.size());
      }
      EXPECT_EQ(run.Fn<decltype(HTIF_DoHalftone)>("HTIF_DoHalftone")(handle, &band, &out), 0);
      zr::testkit::CollectLines(out, got);
    }
    if (!stacked) {
      EXPECT_EQ(run.Fn<decltype(HTIF_RemaindNormal)>("HTIF_RemaindNormal")(handle, &out), 0);
      zr::testkit::CollectLines(out, got);
    }
    EXPECT_EQ(run.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(handle), 0);
    EXPECT_EQ(run.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(handle, nullptr), 0);
    return got;
  };
  for (const bool stacked : {false, true}) {
    SCOPED_TRACE(stacked ? "stacked" : "normal");
    const std::vector<zr::testkit::LinePlanes> want = page({0, 1, 2, 3}, false, stacked);
    ASSERT_NO_FATAL_FAILURE(zr::testkit::ExpectSomeDotsNotAll(want, kRows, kInks));
    EXPECT_EQ(page({3, 0, 1, 2}, true, stacked), want) << "extra channel first";
    EXPECT_EQ(page({0, 1, 2, 3}, true, stacked), want) << "extra channel last";
  }
}

INSTANTIATE_TEST_SUITE_P(Families, HtLibrary, ::testing::Values("libZRHR_HTQ9.so", "libZRHR_HTQ7.so"),
                         [](const auto& info) { return std::string(info.param).substr(3, 9); });

// In-process, over the scripted engine.
TEST(HtExports, HandleLifecycle) {
  ScriptedEngine::Guard engines;
  Host h;
  void* handle = nullptr;
  ASSERT_EQ(HTIF_Initialize(&handle, &h.init), 0);
  ASSERT_NE(handle, nullptr);
  int32_t v = 7, w = 7;
  EXPECT_EQ(HTIF_GetMsshtInfo(handle, &v, &w), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(HTIF_GetProcessLine(handle, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(HTIF_SetVPosition(handle, -1), HTIF_ERR_PARAM);
  EXPECT_EQ(HTIF_GetVPosition(handle, nullptr), HTIF_ERR_PARAM);
  int8_t* order = nullptr;
  EXPECT_EQ(HTIF_GetInkOrder(handle, &v, &order), 0);
  EXPECT_EQ(v, 4);
  int32_t need = -1;
  EXPECT_EQ(HTIF_ReInitCheck(handle, &h.init, &need), 0);
  EXPECT_EQ(need, 0);
  HT_INIT_PARAM_ST no_getter = h.init;
  no_getter.get_value_func = nullptr;
  EXPECT_EQ(HTIF_ReInitCheck(handle, &no_getter, &need), HTIF_ERR_PARAM);
  EXPECT_EQ(need, 1);

  // A failing re-initialisation leaves nothing: the handle is gone.
  h.host.Int(1566, 250);
  EXPECT_EQ(HTIF_Initialize(&handle, &h.init), HTIF_ERR_MISMATCH);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(HTIF_Terminate(handle, nullptr), 0);
}

TEST(HtExports, PageThroughTheExports) {
  ScriptedEngine::Guard engines;
  ScriptedEngine::Get().out_bytes = 1;
  Host h;
  void* handle = nullptr;
  ASSERT_EQ(HTIF_Initialize(&handle, &h.init), 0);
  ASSERT_EQ(HTIF_StartPage(handle, nullptr), 0);
  std::vector<uint8_t> rgb(8 * 3 * 3, 100), planes(64, 0);
  HT_DO_OUTPUT_ST out{};
  out.outputData = planes.data();
  int delivered = 0;
  for (int32_t y = 0; y < 3; y += 2) {
    HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, 8, y, y == 2 ? 1 : 2);
    ASSERT_EQ(HTIF_DoHalftone(handle, &band, &out), 0);
    delivered += out.outputLineNum;
  }
  ASSERT_EQ(HTIF_RemaindNormal(handle, &out), 0);
  delivered += out.outputLineNum;
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(out.vPos, 2);
  EXPECT_EQ(planes[0], 0xFF);
  EXPECT_EQ(HTIF_EndPage(handle), 0);
  EXPECT_EQ(HTIF_Terminate(handle, nullptr), 0);
}
