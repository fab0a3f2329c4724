// Every wrapper of the halftone and microweave bindings reaches its own
// library function with its arguments and hands the result back unchanged.
#include <functional>
#include <thread>

#include "render/bindings/HTModule.h"
#include "render/bindings/IRACModule.h"
#include "tests/bindings/StubFixture.h"

namespace {

// One wrapper check for a module class M. The function name is also the key under which the stub's
// result is scripted. The call gets the fixture's open handle, which rows that create or end an
// instance ignore in favour of their own.
template <typename M>
struct Row {
  const char* function;  // library function the wrapper must reach
  const char* logged;    // its log line: the name and the arguments it saw
  std::function<int32_t(const M&, void*)> call;
};

// Gives each test an open binding with one live instance. TearDown ends that instance and then
// expects a live count of zero, so a test that leaves another instance behind fails.
class HalftoneCalls : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    ASSERT_EQ(ht_.Open(), 0);
    ASSERT_EQ(ht_.Initialize(&handle_, &init_), 0);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    // Expects 0, so a test that scripts a result for HTIF_Terminate must clear it before it ends.
    EXPECT_EQ(ht_.Terminate(handle_, &term_), 0);
    EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  }
  // Must stay declared before ht_: members are initialised in declaration order, and ht_ is built
  // from this string's characters.
  std::string path_ = StubPath("stub_htif");
  CHTModule ht_{path_.c_str()};
  HT_INIT_PARAM_ST init_{};
  HT_TERM_PARAM_ST term_{};
  void* handle_ = nullptr;
};

TEST_F(HalftoneCalls, EveryWrapperReachesItsFunction) {
  uint32_t u = 0;
  int32_t a = 0, b = 0, c = 0, d = 0;
  int32_t gamma0[4] = {}, gamma255[4] = {};
  int8_t* order = nullptr;
  uint8_t* block = nullptr;
  uint8_t bytes[4] = {};
  HT_DO_PARAM_ST in{};
  // This height is the 7 in the expected log lines of DoConvertColor and DoHalftone.
  in.height = 7;
  HT_DO_OUTPUT_ST out{};
  HT_INIT_PARAM_ST init{};
  // Overloads get a row each: Remaind with only an output must reach HTIF_RemaindNormal, and with
  // an input as well HTIF_RemaindStacked. The two forms of GetDoubleGamma are told apart the same
  // way. Numeric arguments within a row differ, so a swap would log "5 3" instead of "3 5".
  const std::vector<Row<CHTModule>> rows = {
      {"HTIF_Initialize", "HTIF_Initialize 0 0 0",
       [&](const CHTModule& m, void*) {
         // A separate handle keeps the fixture's instance usable for the later rows. The scripted
         // code makes this creation fail, and nothing is terminated here, so the live count in
         // TearDown also shows that the failure left no instance.
         void* h = nullptr;
         return m.Initialize(&h, &init);
       }},
      {"HTIF_StartPage", "HTIF_StartPage", [&](const CHTModule& m, void* h) { return m.StartPage(h, nullptr); }},
      {"HTIF_GetInkBufferSize", "HTIF_GetInkBufferSize 3 5",
       [&](const CHTModule& m, void* h) { return m.GetInkBufferSize(h, &u, 3, 5); }},
      {"HTIF_GetOutputBufferSize", "HTIF_GetOutputBufferSize 6 2",
       [&](const CHTModule& m, void* h) { return m.GetOutputBufferSize(h, &u, 6, 2); }},
      {"HTIF_GetInputBufferSize", "HTIF_GetInputBufferSize 9",
       [&](const CHTModule& m, void* h) { return m.GetInputBufferSize(h, &u, 9); }},
      {"HTIF_GetInputBufferExpansion", "HTIF_GetInputBufferExpansion",
       [&](const CHTModule& m, void* h) { return m.GetInputBufferExpansion(h, &a); }},
      {"HTIF_GetIntentBufferSize", "HTIF_GetIntentBufferSize 11",
       [&](const CHTModule& m, void* h) { return m.GetIntentBufferSize(h, &u, 11); }},
      {"HTIF_GetCCCBufferSize", "HTIF_GetCCCBufferSize 13",
       [&](const CHTModule& m, void* h) { return m.GetCCCBufferSize(h, &u, 13); }},
      {"HTIF_GetSlut", "HTIF_GetSlut", [&](const CHTModule& m, void* h) { return m.GetSlut(h, &a, &block); }},
      {"HTIF_GetOutBufSizeInHtBuf", "HTIF_GetOutBufSizeInHtBuf",
       [&](const CHTModule& m, void* h) { return m.GetOutBufSizeInHtBuf(h, &a, &b); }},
      {"HTIF_SetVPosition", "HTIF_SetVPosition 37", [&](const CHTModule& m, void* h) { return m.SetVPosition(h, 37); }},
      {"HTIF_GetUnprocessedLineNum", "HTIF_GetUnprocessedLineNum",
       [&](const CHTModule& m, void* h) { return m.GetUnprocessedLineNum(h, &a); }},
      {"HTIF_DoConvertColor", "HTIF_DoConvertColor 7",
       [&](const CHTModule& m, void* h) { return m.DoConvertColor(h, &in, &out); }},
      {"HTIF_DoHalftone", "HTIF_DoHalftone 7", [&](const CHTModule& m, void* h) { return m.DoHalftone(h, &in, &out); }},
      {"HTIF_RemaindNormal", "HTIF_RemaindNormal", [&](const CHTModule& m, void* h) { return m.Remaind(h, &out); }},
      {"HTIF_RemaindStacked", "HTIF_RemaindStacked",
       [&](const CHTModule& m, void* h) { return m.Remaind(h, &in, &out); }},
      {"HTIF_EndPage", "HTIF_EndPage", [&](const CHTModule& m, void* h) { return m.EndPage(h); }},
      {"HTIF_Terminate", "HTIF_Terminate",
       [&](const CHTModule& m, void*) {
         // Ends an instance of its own, because handle_ is still needed by the rows below and by
         // TearDown. Initialize succeeds here since its scripted code was cleared after the first
         // row.
         void* h = nullptr;
         m.Initialize(&h, &init);
         HT_TERM_PARAM_ST term{};
         return m.Terminate(h, &term);
       }},
      {"HTIF_GetColorConvertData", "HTIF_GetColorConvertData",
       [&](const CHTModule& m, void* h) { return m.GetColorConvertData(h, bytes, bytes); }},
      {"HTIF_GetDoubleGamma", "HTIF_GetDoubleGamma 4",
       [&](const CHTModule& m, void* h) { return m.GetDoubleGamma(h, 4, gamma0, gamma255); }},
      {"HTIF_GetDoubleGammaOrg", "HTIF_GetDoubleGammaOrg 4",
       [&](const CHTModule& m, void* h) { return m.GetDoubleGamma(h, &a, &b, gamma0, gamma255, 4); }},
      {"HTIF_GetProcessLine", "HTIF_GetProcessLine",
       [&](const CHTModule& m, void* h) { return m.GetProcessLine(h, &a); }},
      {"HTIF_GetInkOrder", "HTIF_GetInkOrder",
       [&](const CHTModule& m, void* h) { return m.GetInkOrder(h, &a, &order); }},
      {"HTIF_GetMsshtInfo", "HTIF_GetMsshtInfo",
       [&](const CHTModule& m, void* h) { return m.GetMsshtInfo(h, &c, &d); }},
  };
  // The first row expects 0x7F100001, the second 0x7F100002 and so on; the few increments stay
  // well inside int32_t.
  int32_t code = 0x7F100001;
  for (const auto& row : rows) {
    // A distinct result per function shows that it came back unchanged.
    Stub_Set(row.function, code);
    EXPECT_EQ(row.call(ht_, handle_), code) << row.function;
    // Only the latest call is compared, so the Initialize that comes before Terminate in its row
    // does not disturb the check.
    EXPECT_EQ(LastCall(), row.logged);
    // Without this reset the Terminate row could not create its instance, and TearDown would get a
    // leftover code.
    Stub_Set(row.function, 0);
    ++code;
  }
}

// Out values travel back through the wrappers.
TEST_F(HalftoneCalls, OutputsComeBack) {
  uint32_t size = 0;
  EXPECT_EQ(ht_.GetInkBufferSize(handle_, &size, 3, 5), 0);
  // The stub answers 64 times the product of both arguments, here 960, so both must have arrived.
  EXPECT_EQ(size, 64u * 3 * 5);
  int32_t inks = 0;
  int8_t* order = nullptr;
  EXPECT_EQ(ht_.GetInkOrder(handle_, &inks, &order), 0);
  // Fatal checks, because order[3] may be read only when the array exists and has four entries.
  ASSERT_EQ(inks, 4);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order[3], 3);
  HT_DO_PARAM_ST in{};
  in.height = 16;
  in.yOffset = 100;
  HT_DO_OUTPUT_ST out{};
  EXPECT_EQ(ht_.SetVPosition(handle_, 100), 0);
  EXPECT_EQ(ht_.DoHalftone(handle_, &in, &out), 0);
  EXPECT_EQ(out.outputLineNum, 16);
  EXPECT_EQ(out.vPos, 100);
}

// Workers call the binding at once, each on its own instance.
TEST(HalftoneWorkers, ConcurrentInstancesShareOneBinding) {
  // There is no fixture here, so the test clears the counters itself before relying on exact
  // totals below.
  Stub_Reset();
  const std::string path = StubPath("stub_htif");
  CHTModule ht(path.c_str());
  ASSERT_EQ(ht.Open(), 0);
  constexpr int kWorkers = 8, kBands = 50;
  std::vector<std::thread> workers;
  // One slot per worker: the threads write to different elements and need no lock.
  std::vector<int32_t> failures(kWorkers, 0);
  for (int w = 0; w < kWorkers; ++w) {
    // w is copied because the loop changes it while threads start. The rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, w] {
      HT_INIT_PARAM_ST init{};
      HT_TERM_PARAM_ST term{};
      void* h = nullptr;
      // Codes are OR-ed together, so a later success cannot hide an earlier failure.
      failures[w] |= ht.Initialize(&h, &init);
      HT_DO_PARAM_ST in{};
      in.height = 2;
      HT_DO_OUTPUT_ST out{};
      for (int b = 0; b < kBands; ++b) failures[w] |= ht.DoHalftone(h, &in, &out);
      failures[w] |= ht.Terminate(h, &term);
    });
  }
  // The slots and counters are complete only once all workers have ended.
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures, std::vector<int32_t>(kWorkers, 0));
  // 8 workers with 50 bands each must give 400 recorded calls, so a lost count would show.
  EXPECT_EQ(Stub_Calls("HTIF_DoHalftone"), kWorkers * kBands);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

// Like the halftone fixture, but the instance also sends its raster output to Collect, which
// gathers it in spooled_ for the tests to compare.
class MicroweaveCalls : public StubTest {
 protected:
  // Static, so that it converts to a plain function pointer; the string to fill comes in through
  // context. The return value matters: the stub takes 0 as a refused send and reports
  // MWIF_DRAW_FAILED.
  static int8_t Collect(void* context, uint8_t* data, int32_t size, int8_t) {
    static_cast<std::string*>(context)->append(reinterpret_cast<char*>(data), static_cast<size_t>(size));
    return 1;
  }
  void SetUp() override {
    StubTest::SetUp();
    ASSERT_EQ(mw_.Open(), 0);
    // Both fields must be set before Initialize, which copies them into the instance; later
    // changes to init_ would not reach it.
    init_.rasterOut = &Collect;
    init_.rasterOutParam = &spooled_;
    ASSERT_EQ(mw_.Initialize(&handle_, &init_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(mw_.Terminate(handle_, 1), 0);
    EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
  }
  std::string path_ = StubPath("stub_mwif");
  CIRACModule mw_{path_.c_str()};
  MW_INIT_PARAM_ST init_{};
  std::string spooled_;
  void* handle_ = nullptr;
};

TEST_F(MicroweaveCalls, EveryWrapperReachesItsFunction) {
  uint8_t line[8] = {};
  MW_DO_PARAM_ST band{};
  band.data = line;
  band.htLineNum = 2;
  // With two lines and bPageEnd left at zero this is logged as "40 2 0".
  band.vPosition = 40;
  MW_INIT_PARAM_ST init{};
  const std::vector<Row<CIRACModule>> rows = {
      {"MWIF_Initialize", "MWIF_Initialize",
       [&](const CIRACModule& m, void*) {
         // With a code scripted, the stub deletes the new instance and nulls the handle, so there
         // is nothing to terminate.
         void* h = nullptr;
         return m.Initialize(&h, &init);
       }},
      {"MWIF_DoMicroWeave", "MWIF_DoMicroWeave 40 2 0",
       [&](const CIRACModule& m, void* h) { return m.DoMicroWeave(h, &band); }},
      {"MWIF_Flush", "MWIF_Flush", [&](const CIRACModule& m, void* h) { return m.Flush(h); }},
      {"MWIF_Terminate", "MWIF_Terminate 1",
       [&](const CIRACModule& m, void*) {
         // The stub deletes the instance even when it returns a scripted code, so the live count
         // still drops to zero by the end.
         void* h = nullptr;
         m.Initialize(&h, &init);
         return m.Terminate(h, 1);
       }},
  };
  int32_t code = 0x7F200001;
  for (const auto& row : rows) {
    Stub_Set(row.function, code);
    EXPECT_EQ(row.call(mw_, handle_), code) << row.function;
    EXPECT_EQ(LastCall(), row.logged);
    Stub_Set(row.function, 0);
    ++code;
  }
}

TEST_F(MicroweaveCalls, BandsAndPageEndReachTheOutputCallback) {
  // Initialize writes this field into the caller's record; 2 is the stub's default when
  // "MWIF.line_num" is not set.
  EXPECT_EQ(init_.escLineNum, 2);
  uint8_t lines[16] = {};
  MW_DO_PARAM_ST band{};
  band.data = lines;
  band.htLineNum = 3;
  band.vPosition = 8;
  EXPECT_EQ(mw_.DoMicroWeave(handle_, &band), 0);
  // data stays null, which together with bPageEnd marks the page end. The stub tests for that
  // before it looks at the line count, so htLineNum 1 does not produce "MW 0 1".
  MW_DO_PARAM_ST end{};
  end.htLineNum = 1;
  end.bPageEnd = 1;
  EXPECT_EQ(mw_.DoMicroWeave(handle_, &end), 0);
  EXPECT_EQ(spooled_, "MW 8 3\nMW page end\n");
}

}  // namespace
