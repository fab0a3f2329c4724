// The normal halftone stage driven as a job control drives it, against the
// scripted stand-in halftone library (its call log and its planes).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "render/debuglog/DebugLog.h"
#include "render/stage/NormalHalftoneData.h"
#include "testkit/stage/StageSetup.h"
#include "testkit/stublibs/StubControl.h"
#include "tests/pagerecords/PageFixture.h"
#include "tests/params/ParamsFixture.h"
#include "tests/stage/FourInkPage.h"

namespace {

std::string Stub(const std::string& name) { return std::string(ZR_STUBLIB_DIR) + "/" + name + ".so"; }

std::string Log() {
  std::string text(static_cast<size_t>(Stub_CopyLog(nullptr, 0)) + 1, '\0');
  Stub_CopyLog(text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

// The log's lines whose first word is one of the names, in order.
std::vector<std::string> Calls(const std::string& log, std::vector<std::string> names = {}) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const std::string name = line.substr(0, line.find(' '));
    bool keep = names.empty();
    for (const auto& n : names) keep = keep || n == name;
    if (keep) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// A folder with a resource file of the halftone resource's signature.
struct Folder {
  std::string dir;
  Folder() {
    char tmpl[] = "/tmp/zr-stage-XXXXXX";
    dir = mkdtemp(tmpl);
    zr::testkit::WriteHalftoneResource(dir + "/ht.res");
    zr::testkit::WritePmIndexFile(zr::testkit::SampleModel(), dir + "/pm.tdf");
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// An interleaved band bitmap of `lines` lines.
struct Band {
  std::vector<uint8_t> data;
  std::vector<uint8_t*> planes;
  ZRHR_BANDBMP_INFO_2 bmp{};
  ZRHR_AREA_INFO area{};
  Band(int top, int bottom, int width, int channels = 4) : data(size_t(width) * channels * (bottom - top) + 8) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i + top * 131) * 37 >> 3);
    for (int c = 0; c < channels; ++c) planes.push_back(data.data() + c);
    bmp = {planes.data(), width * channels, 0};
    area = {{0, top, width, bottom}, {0, top, width, bottom}};
  }
};

class Stage : public ::testing::Test {
 public:
  void SetUp() override {
    Stub_Reset();
    zr::testkit::SetupStage(store, {Stub("stub_htif"), folder.dir + "/ht.res", 1, 360, 0x5, 16, 8});
    zr::stagetest::FourInkPage(store, holder, page);
    stage.SetPRTInfoSet(&store);
    stage.SetCorvelStruct(&holder);
    stage.SetDebugLog(&log);
  }
  void TearDown() override {
    stage.ReleaseObjects();
    EXPECT_EQ(Stub_Get("HTIF.live", 0), 0) << "every instance terminated";
  }

  int StartPage(int cont = 0) {
    const int r = page.CopyInto(holder);
    EXPECT_EQ(r, 0) << holder.GetMessage();
    int r2 = stage.StartPage(&holder, cont);
    if (r2 != 0) return r2;
    int n = 0, codes[20];
    signed char flags[20];
    return stage.GetHalftoneInkOrder(&n, codes, flags, 0, nullptr);
  }
  // An instance asking for `workers` workers (the thread parameter), and its
  // page started.
  void StartOnWorkers(int workers) {
    store.SetInt(289, workers);
    ASSERT_EQ(stage.CreateInstance(), 0);
    ASSERT_EQ(StartPage(), 0);
  }
  int RunBand(Band& b) {
    int r = stage.PrepareHalftone(1, &b.area, 1, &b.bmp, holder.GetImageNum(), holder.GetImageInfo(),
                                  holder.GetConvNum());
    return r != 0 ? r : stage.Halftone();
  }

  Folder folder;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  CDebugLog log;
  CNormalHalftoneData stage;
};

TEST_F(Stage, CreationErrors) {
  struct Case {
    const char* what;
    std::string module, resource;
    int code;
    const char* text;
  } cases[] = {
      {"no module path", "", "ht.res", 0x06100000, "HalftoneModule path = ZR_NULL\n"},
      {"module missing", "@/none.so", "ht.res", 0x06100000, "Halftone module path wrong ["},
      {"module lacks a name", Stub("stub_htif-no-HTIF_GetMsshtInfo"), "ht.res", 0x07100000, "Halftone module wrong ["},
      {"no resource path", Stub("stub_htif"), "", 0x06100000, "Halftone resource path = ZR_NULL\n"},
      {"resource of another kind", Stub("stub_htif"), "pm.tdf", 0x07100000, "Halftone resource file or path wrong ["},
      {"good", Stub("stub_htif"), "ht.res", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string module = c.module;
    if (!module.empty() && module[0] == '@') module = folder.dir + module.substr(1);
    if (module.empty())
      store.Remove(263);
    else
      store.SetString(263, module);
    if (c.resource.empty())
      store.Remove(264);
    else
      store.SetString(264, folder.dir + "/" + c.resource);
    log.ClearErrMessage();
    EXPECT_EQ(stage.CreateInstance(), c.code);
    EXPECT_EQ(std::string(log.GetErrMessagePointer()).find(c.text), 0u) << log.GetErrMessagePointer();
    stage.DeleteInstance();
  }
}

// Group 0 uses conversions 1 and 0, group 1 conversion 1 alone: conversion 1
// is numbered by group 1, conversion 0 by group 0, and two layers are used.
TEST_F(Stage, SubtypesOfAConversionPair) {
  page.AddConv(0, {218, 219});
  page.groups.clear();
  page.group_inks.clear();
  page.group_convs.clear();
  page.AddGroup({201, 202, 203, 204, 218, 219}, {1, 0});
  page.AddGroup({218, 219}, {1});
  holder.SetOutputMode(3);
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(stage.StartRepeatMode(), 0);
  ASSERT_EQ(StartPage(), 0) << log.GetErrMessagePointer();
  EXPECT_EQ(Calls(Log(), {"HTIF_Initialize"}),
            (std::vector<std::string>{"HTIF_Initialize 0 5 0x3", "HTIF_Initialize 1 261 0x3"}));
  EXPECT_EQ(store.Int(1584), 2);
  ASSERT_EQ(stage.EndPage(0), 0);
  // The next repeated page numbers its layers after these.
  ASSERT_EQ(StartPage(), 0);
  EXPECT_EQ(store.Int(1584), 4);
  // Outside repeat mode page start leaves the first layer number at 0.
  stage.EndRepeatMode();
  ASSERT_EQ(StartPage(), 0);
  EXPECT_EQ(store.Int(1584), 0);
}

TEST_F(Stage, WorkerCountFromTheThreadParameter) {
  for (auto [param, instances] : {std::pair{40, 16}, {0, 1}, {-3, 1}, {4, 4}}) {
    SCOPED_TRACE(param);
    Stub_Reset();
    ASSERT_NO_FATAL_FAILURE(StartOnWorkers(param));
    EXPECT_EQ(Stub_Calls("HTIF_Initialize"), instances);
    ASSERT_EQ(stage.EndJob(), 0);
    stage.DeleteInstance();
  }
}

TEST_F(Stage, BandsBelowSixteenLinesRunOnOneWorker) {
  ASSERT_NO_FATAL_FAILURE(StartOnWorkers(4));
  Band small(0, 15, 64), large(15, 47, 64);
  ASSERT_EQ(RunBand(small), 0);
  EXPECT_EQ(stage.BandWorkers(), 1);
  ASSERT_EQ(RunBand(large), 0);
  EXPECT_EQ(stage.BandWorkers(), 4);
}

// The library calls of a job of two pages, the second continuing the first.
TEST_F(Stage, CallOrderOverAJob) {
  ASSERT_EQ(stage.CreateInstance(), 0);
  EXPECT_EQ(Log(), "") << "creation binds the library only";
  ASSERT_EQ(stage.StartJob(), 0);
  ASSERT_EQ(StartPage(0), 0);
  Band b1(0, 8, 64), b2(8, 16, 64), b3(40, 48, 64);
  ASSERT_EQ(RunBand(b1), 0);
  ASSERT_EQ(RunBand(b2), 0);
  ASSERT_EQ(stage.RemainData(), 0);
  ASSERT_EQ(stage.EndPage(0), 0);
  const std::string first = Log();
  EXPECT_EQ(Calls(first), (std::vector<std::string>{
                              "HTIF_Initialize 0 5 0x3", "HTIF_StartPage", "HTIF_GetProcessLine",
                              "HTIF_SetVPosition 0", "HTIF_GetInkOrder",
                              // band 1
                              "HTIF_GetOutputBufferSize 8 4", "HTIF_GetOutBufSizeInHtBuf",
                              "HTIF_GetOutputBufferSize 8 4", "HTIF_GetUnprocessedLineNum", "HTIF_GetMsshtInfo",
                              "HTIF_DoHalftone 8", "HTIF_DoHalftone 8",
                              // band 2
                              "HTIF_GetOutputBufferSize 8 4", "HTIF_GetOutBufSizeInHtBuf",
                              "HTIF_GetOutputBufferSize 8 4", "HTIF_GetUnprocessedLineNum", "HTIF_GetMsshtInfo",
                              "HTIF_DoHalftone 8", "HTIF_DoHalftone 8",
                              // page end: nothing held
                              "HTIF_GetUnprocessedLineNum", "HTIF_SetVPosition 0", "HTIF_EndPage"}));
  // A continuing page: no position reset at its start or end; job end
  // resets before it terminates.
  ASSERT_EQ(StartPage(1), 0);
  ASSERT_EQ(RunBand(b3), 0);
  ASSERT_EQ(stage.EndPage(0), 0);
  ASSERT_EQ(stage.EndJob(), 0);
  const auto calls = Calls(Log().substr(first.size()), {"HTIF_Initialize", "HTIF_StartPage", "HTIF_SetVPosition", "HTIF_EndPage",
                                   "HTIF_Terminate"});
  EXPECT_EQ(calls, (std::vector<std::string>{"HTIF_Initialize 0 5 0x3", "HTIF_StartPage", "HTIF_EndPage",
                                             "HTIF_SetVPosition 0", "HTIF_Terminate"}));
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

// Every output line of every group plane, keyed by (slot, line, ink).
using Planes = std::map<std::tuple<int, int, int>, std::vector<uint8_t>>;

void Collect(CHTOutputSet* set, Planes* out, int* lines) {
  ASSERT_NE(set, nullptr);
  if (!set->HasLines()) return;
  *lines += set->line_num;
  const auto& groups = set->layers.at(0).group_output;
  for (size_t k = 0; k < groups.size(); ++k) {
    const HT_DO_OUTPUT_ST& o = groups[k];
    const int per = o.outputLineSize / o.inkNum;
    for (int l = 0; l < o.outputLineNum; ++l)
      for (int i = 0; i < o.inkNum; ++i) {
        const uint8_t* p = o.outputData + int64_t{i} * o.inkOffset + int64_t{l} * per;
        const auto key = std::make_tuple(int(k), o.vPos + l, o.inkCode[i]);
        EXPECT_EQ(out->count(key), 0u) << "line " << o.vPos + l << " delivered twice";
        (*out)[key] = std::vector<uint8_t>(p, p + per);
      }
  }
}

// Runs a page as the job control does: drains held lines before a band that
// does not continue the previous one and at page end. With `ht_type` the
// page has that halftone type and each band goes in the slices the stage
// plans for a writer taking even line counts; `sliced` counts those bands.
Planes RunPage(Stage& t, int workers, int* lines, int slow_empty_us = 0, int ht_type = 0, int* sliced = nullptr) {
  Stub_Reset();
  Stub_Set("HTIF.slow_empty_us", slow_empty_us);
  Stub_Set("HTIF.process_line", 4);
  Stub_Set("HTIF.line_bytes", 8);
  t.store.SetInt(289, workers);
  if (ht_type != 0) t.store.SetInt(1536, ht_type);
  EXPECT_EQ(t.stage.CreateInstance(), 0);
  EXPECT_EQ(t.StartPage(), 0);
  Planes planes;
  int last = 0;
  for (auto [top, bottom] : {std::pair{0, 30}, {30, 61}, {80, 117}, {117, 120}}) {
    if (last != 0 && top != last) {
      EXPECT_EQ(t.stage.RemainData(), 0);
      Collect(t.stage.GetHalftoneData(), &planes, lines);
    }
    Band b(top, bottom, 8);
    if (ht_type == 0) {
      EXPECT_EQ(t.RunBand(b), 0);
      Collect(t.stage.GetHalftoneData(), &planes, lines);
    } else {
      EXPECT_EQ(t.stage.PrepareHalftone(1, &b.area, 1, &b.bmp, t.holder.GetImageNum(), t.holder.GetImageInfo(),
                                        t.holder.GetConvNum()),
                0);
      if (t.stage.PlanSlices(2) > 1) {
        ++*sliced;
        t.stage.StartSlices();
        CHTOutputSet* set = nullptr;
        while (t.stage.NextSlices(&set) == 0 && set != nullptr) {
          EXPECT_EQ(set->line_num % 2 == 0 || bottom == 117, true) << "even parts but the band's last";
          Collect(set, &planes, lines);
        }
        EXPECT_EQ(t.stage.EndSlices(), 0);
      } else {
        EXPECT_EQ(t.stage.Halftone(), 0);
        Collect(t.stage.GetHalftoneData(), &planes, lines);
      }
    }
    last = bottom;
  }
  EXPECT_EQ(t.stage.RemainData(), 0);
  Collect(t.stage.GetHalftoneData(), &planes, lines);
  EXPECT_EQ(t.stage.EndPage(0), 0);
  EXPECT_EQ(t.stage.EndJob(), 0);
  t.stage.DeleteInstance();
  return planes;
}

TEST_F(Stage, OutputIsTheSameForAnyWorkerCount) {
  int lines = 0;
  const Planes one = RunPage(*this, 1, &lines);
  EXPECT_EQ(lines, 30 + 31 + 37 + 3) << "every line once, held lines drained";
  // A worker whose share yields no line may finish after the others (it
  // is made to here): it must not take back what they delivered.
  for (int slow : {0, 20000})
    for (int workers : {2, 4, 16}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, slow " << slow);
      int n = 0;
      const Planes more = RunPage(*this, workers, &n, slow);
      EXPECT_EQ(n, lines);
      EXPECT_TRUE(more == one);
    }
}

// Bands in slices, each worker taking whichever slice is next: the lines
// of whole bands, each once. Ordered dither only; error diffusion (type 5)
// and bands with lines held from the band before stay whole.
TEST_F(Stage, SlicedBandsGiveTheLinesOfWholeOnes) {
  int lines = 0;
  const Planes one = RunPage(*this, 1, &lines);
  for (int workers : {2, 4, 16}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    int n = 0, sliced = 0;
    const Planes more = RunPage(*this, workers, &n, 0, 3, &sliced);
    EXPECT_EQ(n, lines);
    EXPECT_TRUE(more == one);
    EXPECT_EQ(sliced, 2) << "the first band and the one after the gap";
    sliced = 0;
    n = 0;
    EXPECT_TRUE(RunPage(*this, workers, &n, 0, 5, &sliced) == one);
    EXPECT_EQ(sliced, 0);
  }
}

// The writer hands the group planes on under the output ink list's codes:
// each plane must hold its own ink's amounts whatever order the library
// hands its inks in.
TEST_F(Stage, InkAmountsKeepTheirInksInAnyLibraryOrder) {
  holder.SetOutputMode(2);
  std::vector<int32_t> out_codes;
  Planes planes[2];
  for (int reverse : {0, 1}) {
    Stub_Reset();
    Stub_Set("HTIF.reverse_inks", reverse);
    Stub_Set("HTIF.line_bytes", 8);
    ASSERT_EQ(stage.CreateInstance(), 0);
    ASSERT_EQ(StartPage(), 0);
    Band b(0, 8, 8);
    ASSERT_EQ(RunBand(b), 0);
    const CHTOutputSet* set = stage.GetHalftoneData();
    ASSERT_TRUE(set->HasLines());
    const HT_DO_OUTPUT_ST& o = set->layers.at(0).group_output.at(0);
    out_codes.assign(stage.GetOutputInkCode(), stage.GetOutputInkCode() + stage.GetOutputInkNum());
    ASSERT_EQ(o.inkNum, static_cast<int>(out_codes.size()));
    const int per = o.outputLineSize / o.inkNum;
    for (int i = 0; i < o.inkNum; ++i)
      for (int l = 0; l < o.outputLineNum; ++l) {
        const uint8_t* p = o.outputData + int64_t{i} * o.inkOffset + int64_t{l} * per;
        planes[reverse][{0, o.vPos + l, out_codes[size_t(i)]}] = std::vector<uint8_t>(p, p + per);
      }
    EXPECT_EQ(stage.EndPage(0), 0);
    EXPECT_EQ(stage.EndJob(), 0);
    stage.DeleteInstance();
  }
  EXPECT_EQ(planes[0].size(), 8u * 4u);
  EXPECT_TRUE(planes[0] == planes[1]);
}

TEST_F(Stage, GroupSlotsHoldTheGroupsInReverseOrder) {
  page.AddConv(0, {218, 219});
  page.groups.clear();
  page.group_inks.clear();
  page.group_convs.clear();
  page.AddGroup({201, 202, 203, 204}, {0});
  page.AddGroup({218, 219}, {1});
  holder.SetOutputMode(3);
  Stub_Set("HTIF.line_bytes", 8);
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(StartPage(), 0);
  Band b(0, 8, 8);
  ASSERT_EQ(RunBand(b), 0);
  CHTOutputSet* set = stage.GetHalftoneData();
  const auto& slots = set->layers.at(0).group_output;
  ASSERT_EQ(slots.size(), 2u);
  auto filled = [&](int k) {
    std::vector<int> inks;
    const HT_DO_OUTPUT_ST& o = slots[k];
    const int per = o.outputLineSize / o.inkNum;
    for (int i = 0; i < o.inkNum; ++i) {
      bool any = false;
      for (int l = 0; l < o.outputLineNum * per; ++l) any = any || o.outputData[int64_t{i} * o.inkOffset + l] != 0;
      if (any) inks.push_back(o.inkCode[i]);
    }
    return inks;
  };
  EXPECT_EQ(filled(0), (std::vector<int>{218, 219}));
  EXPECT_EQ(filled(1), (std::vector<int>{201, 202, 203, 204}));
}

TEST_F(Stage, AFailingWorkerFailsTheBandAfterAllAreJoined) {
  ASSERT_NO_FATAL_FAILURE(StartOnWorkers(4));
  Stub_Set("HTIF_DoHalftone@3", 0x03000000);
  Band b(0, 64, 64);
  EXPECT_EQ(RunBand(b), 0x03100000);
  EXPECT_NE(std::string(log.GetErrMessagePointer()).find("Halftone process error\n"), std::string::npos);
  EXPECT_GE(Stub_Calls("HTIF_DoHalftone"), 4) << "the other workers ran to their end";
}

// The job keeps its worker threads from band to band; a band failing after
// others ran on them joins them, and the next job starts them again.
TEST_F(Stage, AWorkerFailingOnALaterBandJoinsTheKeptThreads) {
  ASSERT_NO_FATAL_FAILURE(StartOnWorkers(4));
  Band b1(0, 64, 64), b2(64, 128, 64);
  ASSERT_EQ(RunBand(b1), 0);
  EXPECT_EQ(stage.WorkerThreads(), 3) << "the calling thread takes the first share";
  Stub_Set(("HTIF_DoHalftone@" + std::to_string(Stub_Calls("HTIF_DoHalftone") + 2)).c_str(), 0x03000000);
  EXPECT_EQ(RunBand(b2), 0x03100000);
  EXPECT_EQ(stage.WorkerThreads(), 0);
  stage.EndPage(1);
  EXPECT_EQ(stage.EndJob(), 0);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);

  Stub_Reset();
  ASSERT_EQ(StartPage(), 0);
  Band b3(0, 64, 64);
  EXPECT_EQ(RunBand(b3), 0);
  EXPECT_EQ(stage.WorkerThreads(), 3);
  EXPECT_EQ(stage.GetHalftoneData()->line_num, 64);
}

// The instances of a job's first page are set up on the workers' threads:
// one failing fails the page start with the library's code, and none is left
// open.
TEST_F(Stage, AFailingInstanceSetUpFailsThePageStart) {
  store.SetInt(289, 8);
  ASSERT_EQ(stage.CreateInstance(), 0);
  Stub_Set("HTIF_Initialize@5", 0x05000000);
  EXPECT_EQ(StartPage(), 0x05000000);
  EXPECT_EQ(Stub_Calls("HTIF_Initialize"), 8) << "the other workers set theirs up";
  EXPECT_EQ(stage.EndJob(), 0);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(StartPage(), 0) << "the next job sets them up again";
}

TEST_F(Stage, JobEndReportsAPositionResetFailureWithTheLibraryCode) {
  store.SetInt(289, 2);
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(StartPage(1), 0);
  ASSERT_EQ(stage.EndPage(0), 0);
  Stub_Set("HTIF_SetVPosition", 0x03000000);
  EXPECT_EQ(stage.EndJob(), 0x03100000);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0) << "every instance terminated all the same";
  EXPECT_EQ(stage.GetHalftoneHandle(0, 0), nullptr);
}

TEST_F(Stage, HandleTableBounds) {
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(StartPage(), 0);
  EXPECT_NE(stage.GetHalftoneHandle(0, 0), nullptr);
  EXPECT_EQ(stage.GetHalftoneHandle(10, 0), nullptr);
  EXPECT_EQ(stage.GetHalftoneHandle(0, 16), nullptr);
}

TEST_F(Stage, PreHalftonedPagesNeedOneOrTwoBitsPerPixel) {
  page.images.clear();
  page.ch_codes.clear();
  page.AddImage(ZRHR_HALFTONE_DIRECT, {201, 202, 203, 204}, -1, 64, 512);
  store.SetInt(1568, 1);
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  for (auto [bits, code] : {std::pair{0, 0x03000000}, {3, 0x03000000}, {1, 0}}) {
    SCOPED_TRACE(bits);
    store.SetInt(1568, bits);
    ASSERT_EQ(stage.CreateInstance(), 0);
    EXPECT_EQ(stage.StartPage(&holder, 0), code);
    stage.DeleteInstance();
  }
}

// The setter the library is handed writes the parameter table alone: the
// ink-amount mode 1299 does not carry the dot-count mode 1295 along, as a
// host's set does.
TEST(StageRecord, TheLibrarySetterStoresWithoutTheSetRules) {
  paramstest::Store store(zr::testkit::SampleModel());
  ASSERT_EQ(store.rc, 0);
  ASSERT_EQ(store.SetInt(1295, 0, 0), 0);
  zr::stage::CHalftoneStageCore core;
  core.m_prt = &store.set;
  ZRHR_BASE_INFO base{};
  ZRHR_CONVERT_INFO conv{};
  HT_INIT_PARAM_ST init{};
  ASSERT_EQ(core.SetupHTInitParam(&base, 1, &conv, 1, &init), 0);
  ASSERT_NE(init.set_value_func, nullptr);
  int32_t mode = 1;
  EXPECT_EQ(init.set_value_func(init.p_set_value_param, 1299, &mode, 1), 1);
  EXPECT_EQ(store.Int(1299), 1);
  EXPECT_EQ(store.Int(1295), 0) << "the host's rule for 1299 ran";
}

// Every page start needs the dots' bits (1568), whether or not the page
// carries pre-halftoned input.
TEST_F(Stage, PageStartWithoutBitsPerDotIsRefused) {
  ASSERT_EQ(stage.CreateInstance(), 0);
  store.Remove(1568);
  EXPECT_EQ(StartPage(), 0x7F000000);
  store.SetInt(1568, 1);
  EXPECT_EQ(StartPage(), 0);
}

// Pre-halftoned planes reach the group planes unchanged, without the library.
TEST_F(Stage, PreHalftonedPlanesAreCopied) {
  page.images.clear();
  page.ch_codes.clear();
  page.AddImage(ZRHR_HALFTONE_DIRECT, {201, 202, 203, 204}, -1, 64, 512);
  store.SetInt(1568, 1);
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(StartPage(), 0) << log.GetErrMessagePointer();
  // Four planes of 8 bytes a line (64 one-bit pixels), 8 lines.
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(64));
  std::vector<uint8_t*> pointers;
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 64; ++b) planes[i][b] = static_cast<uint8_t>(b * 29 + i * 71 + 1);
    pointers.push_back(planes[i].data());
  }
  ZRHR_BANDBMP_INFO_2 bmp{pointers.data(), 8, 0};
  ZRHR_AREA_INFO area{{0, 0, 64, 8}, {0, 0, 64, 8}};
  ASSERT_EQ(stage.PrepareHalftone(1, &area, 1, &bmp, 1, holder.GetImageInfo(), 1), 0);
  ASSERT_EQ(stage.Halftone(), 0) << log.GetErrMessagePointer();
  EXPECT_EQ(Stub_Calls("HTIF_DoHalftone"), 0);
  CHTOutputSet* set = stage.GetHalftoneData();
  ASSERT_EQ(set->line_num, 8);
  const HT_DO_OUTPUT_ST& o = set->layers.at(0).group_output.at(0);
  const int per = o.outputLineSize / o.inkNum;
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(std::vector<uint8_t>(o.outputData + int64_t{i} * o.inkOffset + l * per,
                                     o.outputData + int64_t{i} * o.inkOffset + l * per + 8),
                std::vector<uint8_t>(planes[i].begin() + l * 8, planes[i].begin() + l * 8 + 8))
          << "ink " << i << " line " << l;
  // The direct path straight into group 0 gives the same planes.
  ASSERT_EQ(stage.PrepareHalftone(1, &area, 1, &bmp, 1, holder.GetImageInfo(), 1), 0);
  ASSERT_EQ(stage.AssignHalftoneDirectData(), 0) << log.GetErrMessagePointer();
  const HT_DO_OUTPUT_ST& direct = stage.GetHalftoneData()->layers.at(0).group_output.at(0);
  ASSERT_EQ(direct.outputLineNum, 8);
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(std::vector<uint8_t>(direct.outputData + int64_t{i} * direct.inkOffset + l * per,
                                     direct.outputData + int64_t{i} * direct.inkOffset + l * per + 8),
                std::vector<uint8_t>(planes[i].begin() + l * 8, planes[i].begin() + l * 8 + 8))
          << "direct: ink " << i << " line " << l;
}

}  // namespace
