// The older generation's halftone library as its plug-in loads it: the names
// it exports, the answers behind a null or failing handle, and a page of RGB
// bands through it against the older engine build's own run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "halftone/engine/EngineBuild.h"
#include "testkit/htlib/HtBands.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/frame/TempDir.h"
#include "tests/htlib/EnginePage.h"
#include "tests/htlib/RgbPageHost.h"
#include "tests/htq3/Q3TestLog.h"

namespace {

static_assert(sizeof(HT_INIT_PARAM_ST) == 144, "the record ends after the set-value callback");

// Tag of the halftone resources in a resource file.
constexpr int kResourceDir = 0x40000015;

std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

const std::string kLibrary = std::string(ZR_OUT_DIR) + "/libZRHR_HTQ3.so";

struct Library {
  void* so = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (so != nullptr) dlclose(so);
  }
  template <class F>
  F* Fn(const char* name) const {
    return reinterpret_cast<F*>(dlsym(so, name));
  }
};
#define FN(lib, name) (lib).Fn<decltype(name)>(#name)

// A resource file with one print mode in a temporary folder, and a log kept there.
struct PageRun {
  Library lib;
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  Q3TestLog log;
  std::string index;
  std::map<int, zr::testkit::Bytes> res;
  zr::testkit::PhotoPageHost h{64, 4, zr::hte::q8test::kPhoto, ht};

  explicit PageRun(int32_t htType = 3) {
    namespace q8 = zr::hte::q8test;
    q8::ModeLine mode = q8::PhotoMode();
    mode["OUT_BIT"] = "1";
    mode["Halftone"] = htType == 5 ? "hybrid" : "dither";
    index = q8::IndexOf({mode});
    res = {{10, q8::Lut17()}, {20, q8::Rate()}, {30, q8::Sml256()}, {40, q8::PlainDither(16, 2, 1000)},
           {41, q8::RhOffsets()}};
    zr::testkit::TdffWriter w;
    w.Raw({kResourceDir, 0}, std::vector<uint8_t>(index.begin(), index.end()));
    for (const auto& [id, bytes] : res) w.Raw({kResourceDir, id}, bytes);
    w.WriteFile(ht);
    log.SetDataPath(dir.path());
    h.host.Int(1536, htType);
    h.init.p_log = log.Object();
  }
  int32_t Init(void** handle) { return FN(lib, HTIF_Initialize)(handle, &h.init); }
};

}  // namespace

TEST(Q3Library, ExportsExactlyTheEighteenNames) {
  const std::string names =
      Shell("nm -D --defined-only '" + kLibrary + "' | awk '$2 ~ /^[TDBRV]$/ {print $3}' | grep -v '^_' | sort");
  const std::string want =
      "HTIF_DoConvertColor\nHTIF_DoHalftone\nHTIF_EndPage\nHTIF_GetDoubleGamma\nHTIF_GetInkBufferSize\n"
      "HTIF_GetInkOrder\nHTIF_GetMsshtInfo\nHTIF_GetOutBufSizeInHtBuf\nHTIF_GetOutputBufferSize\n"
      "HTIF_GetProcessLine\nHTIF_GetUnprocessedLineNum\nHTIF_GetVPosition\nHTIF_Initialize\nHTIF_ReInitCheck\n"
      "HTIF_Remaind\nHTIF_SetVPosition\nHTIF_StartPage\nHTIF_Terminate\n";
  EXPECT_EQ(names, want);
  // None of the current generation's other calls can be bound.
  Library lib;
  ASSERT_NE(lib.so, nullptr) << dlerror();
  for (const char* absent : {"HTIF_GetInputBufferSize", "HTIF_GetIntentBufferSize", "HTIF_GetCCCBufferSize",
                             "HTIF_GetInputBufferExpansion", "HTIF_GetDoubleGammaOrg", "HTIF_GetColorConvertData",
                             "HTIF_GetSlut", "HTIF_RemaindNormal", "HTIF_RemaindStacked"})
    EXPECT_EQ(dlsym(lib.so, absent), nullptr) << absent;
  // The library carries the older engine build alone.
  EXPECT_EQ(Shell("nm '" + kLibrary + "' | grep -c ' [tT] QVS_CPR_'"), "0\n");
}

// The library is made of the older generation alone: no stacked module
// controller, no adapter of the 32-colour build, no kernel that writes 16-bit
// ink quantities.
TEST(Q3Library, CarriesNoPartOfTheCurrentGenerationOnly) {
  // Functions only (the 16-colour build's empty 16-bit tables stay as data).
  const std::string code = Shell("nm -C '" + kLibrary + "' | grep -E '^[0-9a-f]+ [tTwW] '");
  ASSERT_NE(code.find("CNormalHTModuleController::"), std::string::npos) << "the symbol table was read";
  for (const char* absent : {"CStackedHTModuleController", "CQVS_CPR_Access", "Ink16"})
    EXPECT_EQ(code.find(absent), std::string::npos) << absent;
}

// Null handles: 0x09000000 for the page end, 0 for terminate, 0x0A000000 for
// everything else; a null record leaves the handle as it was.
TEST(Q3Library, NullHandlesAndRecords) {
  Library lib;
  ASSERT_NE(lib.so, nullptr) << dlerror();
  uint32_t size = 0;
  int32_t v = 0, w = 0;
  int8_t* order = nullptr;
  HT_DO_PARAM_ST param{};
  HT_DO_OUTPUT_ST output{};
  EXPECT_EQ(FN(lib, HTIF_EndPage)(nullptr), HTIF_ERR_MEMORY);
  EXPECT_EQ(FN(lib, HTIF_Terminate)(nullptr, nullptr), 0);
  const int32_t results[] = {
      FN(lib, HTIF_StartPage)(nullptr, nullptr),
      FN(lib, HTIF_GetInkBufferSize)(nullptr, &size, 2, 4),
      FN(lib, HTIF_GetOutputBufferSize)(nullptr, &size, 2, 4),
      FN(lib, HTIF_GetProcessLine)(nullptr, &v),
      FN(lib, HTIF_GetInkOrder)(nullptr, &v, &order),
      FN(lib, HTIF_GetVPosition)(nullptr, &v),
      FN(lib, HTIF_SetVPosition)(nullptr, 0),
      FN(lib, HTIF_GetUnprocessedLineNum)(nullptr, &v),
      FN(lib, HTIF_DoConvertColor)(nullptr, &param, &output),
      FN(lib, HTIF_DoHalftone)(nullptr, &param, &output),
      FN(lib, HTIF_Remaind)(nullptr, &output),
      FN(lib, HTIF_ReInitCheck)(nullptr, nullptr, &v),
      FN(lib, HTIF_GetDoubleGamma)(nullptr, 1, &v, &w),
      FN(lib, HTIF_GetOutBufSizeInHtBuf)(nullptr, &v, &w),
      FN(lib, HTIF_GetMsshtInfo)(nullptr, &v, &w),
      FN(lib, HTIF_Initialize)(nullptr, nullptr),
  };
  for (int32_t r : results) EXPECT_EQ(r, HTIF_ERR_PARAM);
  int sentinel = 0;
  void* handle = &sentinel;
  EXPECT_EQ(FN(lib, HTIF_Initialize)(&handle, nullptr), HTIF_ERR_PARAM);
  EXPECT_EQ(handle, &sentinel);
}

// An instance over the real engine: the fixed answers, a page without lines
// held, and a failing re-initialisation that leaves no handle.
TEST(Q3Library, InstanceAnswersAndFailingReinitialisation) {
  PageRun run;
  ASSERT_NE(run.lib.so, nullptr) << dlerror();
  void* handle = nullptr;
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  ASSERT_NE(handle, nullptr);
  int32_t mssht = -1, heads = -1;
  EXPECT_EQ(FN(run.lib, HTIF_GetMsshtInfo)(handle, &mssht, &heads), 0);
  EXPECT_EQ(mssht, 0);
  EXPECT_EQ(heads, 1);
  int32_t lines = 0;
  EXPECT_EQ(FN(run.lib, HTIF_GetProcessLine)(handle, &lines), 0);
  EXPECT_EQ(lines, 2);

  ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
  std::vector<uint8_t> buffer(4096, 0xEE);
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  out.outputLineNum = 7;
  out.outputLineSize = 9;
  EXPECT_EQ(FN(run.lib, HTIF_Remaind)(handle, &out), 0);
  EXPECT_EQ(out.outputLineNum, 0);
  EXPECT_EQ(out.outputLineSize, 0);
  EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);

  // Re-initialised from a record whose host cannot be asked.
  HT_INIT_PARAM_ST broken = run.h.init;
  broken.get_value_func = nullptr;
  EXPECT_NE(FN(run.lib, HTIF_Initialize)(&handle, &broken), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// A page of RGB bands through the library comes back as planes equal, line by
// line and ink by ink, to those the older engine build's own interface gives
// for the same records: ordered dither, and hybrid error diffusion whose
// errors run on from band to band. The conversion lists its inks in another
// order than the printer's (the engine's planes stand in the printer's), so
// each plane must be the one its code names.
TEST(Q3Library, RgbPageEqualsTheOlderEngine) {
  namespace q8 = zr::hte::q8test;
  for (const int32_t htType : {3, 5}) {
    SCOPED_TRACE(testing::Message() << "halftone type " << htType);
    PageRun run(htType);
    ASSERT_NE(run.lib.so, nullptr) << dlerror();
    run.h.out_inks = {203, 201, 200, 202};
    run.h.conv.p_out_ink_code = run.h.out_inks.data();
    constexpr int32_t kWidth = 64, kRows = 4, kInks = 4, kBpl = kWidth * 3;
    void* handle = nullptr;
    ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());

    std::vector<uint8_t> rgb(static_cast<size_t>(kBpl) * kRows);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 7);

    uint32_t out_size = 0;
    ASSERT_EQ(FN(run.lib, HTIF_GetOutputBufferSize)(handle, &out_size, 2, kInks), 0);
    std::vector<uint8_t> buffer(out_size);
    std::vector<zr::testkit::LinePlanes> got;
    std::vector<std::vector<int32_t>> codes;
    ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, kWidth, y, 2);
      band.width = kWidth;  // the halftone call's width is the record's own
      ASSERT_EQ(FN(run.lib, HTIF_DoHalftone)(handle, &band, &out), 0);
      zr::testkit::CollectLines(out, got, &codes);
    }
    ASSERT_EQ(FN(run.lib, HTIF_Remaind)(handle, &out), 0);
    zr::testkit::CollectLines(out, got, &codes);
    EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);
    EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(zr::testkit::ExpectSomeDotsNotAll(got, static_cast<size_t>(kRows), static_cast<size_t>(kInks)));

    // The older build's own interface, for the same records, two lines at a time.
    q8::Q8Job ref;
    ref.host.SetResourceText(0, run.index);
    for (const auto& [id, bytes] : run.res) ref.host.SetResource(id, bytes);
    ref.option.color_adj = _QVS_COLOR_ADJUST_INFO{};
    ref.option.color_adj.gamma = 100;
    ref.halftone.bit_per_color = 1;
    ref.halftone.ht_type = htType;
    QVS_DeleteInstance(ref.handle);
    ref.handle = nullptr;
    ASSERT_EQ(zr::hte::QVSCreateInstanceOf<zr::hte::Q3Build>(&ref.handle, &ref.image, &ref.halftone, &ref.option,
                                                              &ref.cb, 1),
              0u);
    ASSERT_EQ(QVS_StartJob(ref.handle), 0u);
    ASSERT_EQ(QVS_StartPage(ref.handle, nullptr), 0u);
    zr::testkit::ExpectEnginePlanesOfInks(ref.handle, rgb, kWidth, kRows, {200, 201, 202, 203}, got, codes);
    EXPECT_EQ(QVS_EndPage(ref.handle), 0u);
  }
}

// The band's first row: the clip edge scaled, plus 0.9, truncated. 201 at 5 %
// (10.05) starts at row 10, where rounding up would give 11; 101 at 10 %
// (10.1) starts at 11. One row is staged and held, so the position stays there.
TEST(Q3Library, ClipEdgesAddNineTenths) {
  struct Case {
    int32_t top, bottom, expand, first;
  };
  for (const Case c : {Case{201, 210, 5, 10}, Case{101, 111, 10, 11}}) {
    SCOPED_TRACE(testing::Message() << c.top << " at " << c.expand << " %");
    PageRun run;
    void* handle = nullptr;
    ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
    ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
    std::vector<uint8_t> rgb(64 * 3 * 40, 128), buffer(4096);
    HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, 64, 0, 40);
    band.width = 64;
    band.yExpand = c.expand;
    band.clipRect[1] = c.top;
    band.clipRect[3] = c.bottom;
    band.yOffset = c.top - 1;
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    ASSERT_EQ(FN(run.lib, HTIF_DoHalftone)(handle, &band, &out), 0);
    int32_t pos = -1, held = -1;
    EXPECT_EQ(FN(run.lib, HTIF_GetVPosition)(handle, &pos), 0);
    EXPECT_EQ(FN(run.lib, HTIF_GetUnprocessedLineNum)(handle, &held), 0);
    EXPECT_EQ(pos, c.first);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(FN(run.lib, HTIF_Remaind)(handle, &out), 0);
    EXPECT_EQ(out.vPos, c.first);
    EXPECT_EQ(out.outputLineNum, 1);
    EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);
    EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
  }
}

// Colour-convert-channel entries: up to 200 of 200 values are held and a
// changed value list asks for a new engine instance; a record with more is
// refused before anything is taken.
TEST(Q3Library, ColourConvertChannelEntries) {
  PageRun run;
  std::vector<int32_t> index(200, 5), value(200, 7);
  std::vector<ZRHR_COLOR_CONVERT_CH_INFO> ccc(200, ZRHR_COLOR_CONVERT_CH_INFO{0, 200, index.data(), value.data()});
  run.h.init.ccc_info_num = 200;
  run.h.init.p_ccc_info = ccc.data();
  void* handle = nullptr;
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  int32_t need = -1;
  EXPECT_EQ(FN(run.lib, HTIF_ReInitCheck)(handle, &run.h.init, &need), 0);
  EXPECT_EQ(need, 0);
  value[199] = 8;  // the last value of every entry
  EXPECT_EQ(FN(run.lib, HTIF_ReInitCheck)(handle, &run.h.init, &need), 0);
  EXPECT_EQ(need, 1);
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  EXPECT_EQ(FN(run.lib, HTIF_ReInitCheck)(handle, &run.h.init, &need), 0);
  EXPECT_EQ(need, 0);

  ccc.push_back(ccc[0]);
  run.h.init.ccc_info_num = 201;
  run.h.init.p_ccc_info = ccc.data();
  EXPECT_EQ(run.Init(&handle), HTIF_ERR_PARAM);
  EXPECT_EQ(handle, nullptr);
  ccc.pop_back();
  run.h.init.ccc_info_num = 200;
  run.h.init.p_ccc_info = ccc.data();
  ccc[3].color_conv_index_value_num = 201;
  EXPECT_EQ(run.Init(&handle), HTIF_ERR_PARAM);
  EXPECT_EQ(handle, nullptr);
}

// The conversion's custom parameters stand in for 15 host parameters; 1633
// is not one of them and is always asked of the host.
TEST(Q3Library, IntentChangeIsAskedOfTheHost) {
  PageRun run;
  int32_t custom_value = 1;
  ZRHR_CUSTOM_PARAM custom{641, 1, &custom_value};
  run.h.conv.custom_param_num = 1;
  run.h.conv.p_custom_param = &custom;
  run.h.host.Int(1633, 1).CountGets(1633);
  void* handle = nullptr;
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  EXPECT_GT(run.h.host.GetCalls(1633), 0);
  EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// Trace and test files take the first number whose trace file is free, both
// with that number; the maximum-duty lines go to the test file at each page
// end under a total ink limit, only with the internal-data level bit.
TEST(Q3Library, TraceAndTestFilesShareTheFirstFreeNumber) {
  for (const unsigned level : {0x4u, 0x14u}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    PageRun run;
    run.log.SetLevel(level);
    const std::string prefix = run.log.Prefix();
    ASSERT_FALSE(prefix.empty());
    for (int n : {1, 2}) std::ofstream(prefix + "API_HT" + std::to_string(n) + ".log") << "taken\n";
    run.h.host.Int(1628, 80);
    void* handle = nullptr;
    ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
    ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
    EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);
    EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
    EXPECT_NE(ReadAll(prefix + "API_HT3.log").find("[HTIF_Initialize]"), std::string::npos);
    EXPECT_EQ(ReadAll(prefix + "API_HT1.log"), "taken\n");
    const std::string test = ReadAll(prefix + "Test_HT3.log");
    if (level & 0x10u) {
      EXPECT_NE(test.find("[TotalInkLimit]\nMaxDuty(Org)  = "), std::string::npos) << test;
      EXPECT_NE(test.find("\nMaxDuty(Calc) = "), std::string::npos) << test;
    } else {
      EXPECT_EQ(test, "");
    }
  }
}

// The band record's dump closes with the intent plane the older generation
// reads; the process-line query with a null pointer leaves its end block
// empty.
TEST(Q3Library, TraceBlocksOfTheOlderGeneration) {
  PageRun run;
  run.log.SetLevel(0x4);
  void* handle = nullptr;
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  EXPECT_EQ(FN(run.lib, HTIF_GetProcessLine)(handle, nullptr), HTIF_ERR_PARAM);
  ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
  std::vector<uint8_t> rgb(64 * 3 * 2, 100), intent(64 * 2, 0), buffer(4096);
  HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, 64, 0, 2);
  band.width = 64;
  band.intentData = intent.data();
  band.intent_bpl = 64;
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  ASSERT_EQ(FN(run.lib, HTIF_DoHalftone)(handle, &band, &out), 0);
  EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);
  EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
  const std::string trace = ReadAll(run.log.Prefix() + "API_HT1.log");
  char line[96];
  snprintf(line, sizeof line, "\t\t intentData = %llXh, intent_bpl=64\n",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(intent.data())));
  EXPECT_NE(trace.find(std::string("ccc_yOffset = 0\n") + line), std::string::npos) << trace;
  const size_t query = trace.find("[HTIF_GetProcessLine]\n");
  ASSERT_NE(query, std::string::npos) << trace;
  EXPECT_EQ(trace.find("pLineNum", query), std::string::npos) << trace;
}

// The op ratio (820) switches the edit layer and the initialisation twice
// over on; the geometric mode (1079) plays no part. No step of this library
// fills per-ink op values, so a non-zero ratio edits without the op step
// instead of failing the job.
TEST(Q3Library, OpRatioAsksForTheDualInitialisation) {
  struct Case {
    PARAM_ID id;
    int32_t value;
    int dual;
  };
  for (const Case c : {Case{820, 30, 1}, Case{1079, 1, 0}, Case{820, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
    PageRun run;
    run.log.SetLevel(0x4);
    run.h.host.Int(c.id, c.value);
    void* handle = nullptr;
    ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
    EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
    const std::string trace = ReadAll(run.log.Prefix() + "API_HT1.log");
    EXPECT_NE(trace.find("QVS Dual Initialize Check : " + std::to_string(c.dual)), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Pre-CreateInstance()") != std::string::npos, c.dual == 1);
  }
}

// An image of ink amounts is not converted: each output plane is the input
// plane of its own index, copied as it came, in the converted-output mode.
TEST(Q3Library, InkAmountsAreCopiedPlaneByPlane) {
  PageRun run;
  std::vector<int32_t> inks{200, 201, 202, 203};
  run.h.image = ZRHR_IMAGE_INFO{600, 600, 64, 4, ZRHR_DATA_INK, 4, inks.data(), 4};
  run.h.host.Int(1577, 104);  // the input type of four ink planes
  run.h.init.ht_mode = 0x10000001;
  void* handle = nullptr;
  ASSERT_EQ(run.Init(&handle), 0) << ReadAll(run.log.ErrLogPath());
  ASSERT_EQ(FN(run.lib, HTIF_StartPage)(handle, nullptr), 0);
  std::vector<uint8_t> amounts(64 * 4 * 2);
  for (size_t i = 0; i < amounts.size(); ++i) amounts[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<uint8_t> buffer(64 * 4 * 2 * 2, 0xEE);
  HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(amounts.data(), 4, 64, 0, 2);
  band.width = 64;
  HT_DO_OUTPUT_ST out{};
  out.outputData = buffer.data();
  ASSERT_EQ(FN(run.lib, HTIF_DoConvertColor)(handle, &band, &out), 0) << ReadAll(run.log.ErrLogPath());
  ASSERT_EQ(out.outputLineNum, 2);
  ASSERT_EQ(out.inkNum, 4);
  const int32_t line_size = out.inkOffset / out.bufferHeight;
  ASSERT_GE(line_size, 64);
  for (int32_t l = 0; l < 2; ++l)
    for (int32_t k = 0; k < 4; ++k)
      for (int32_t x = 0; x < 64; ++x)
        ASSERT_EQ(out.outputData[k * out.inkOffset + l * line_size + x], amounts[(l * 64 + x) * 4 + k])
            << "line " << l << " ink " << k << " pixel " << x;
  EXPECT_EQ(FN(run.lib, HTIF_EndPage)(handle), 0);
  EXPECT_EQ(FN(run.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// An ink list longer than the 20 codes the library has room for is refused
// with the parameter code, and no handle is left.
TEST(Q3Library, MoreThanTwentyInkCodesAreRefused) {
  for (const PARAM_ID id : {786, 518, 1596}) {
    SCOPED_TRACE(id);
    PageRun run;
    std::vector<int32_t> codes(21);
    for (int32_t i = 0; i < 21; ++i) codes[static_cast<size_t>(i)] = 200 + i;
    run.h.host.Ints(id, codes);
    void* handle = nullptr;
    EXPECT_EQ(run.Init(&handle), HTIF_ERR_PARAM);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(ReadAll(run.log.ErrLogPath()).find("too many ink codes"), std::string::npos);
  }
}
