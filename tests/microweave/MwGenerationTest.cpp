// Where the two generations of the microweave library differ. This one source
// runs in both builds (the current one and the older one, ZR_MWQ3); every row
// states the answer of each generation and the build picks its column. Rows
// that only one generation has are marked so.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "microweave/controller/Controller.h"
#include "microweave/decomp/ModelDecomp.h"
#include "microweave/encoder/RasterEncoder.h"
#include "microweave/engine/Irac.h"
#include "microweave/logic/MleEngine.h"
#include "microweave/pol/PolMask.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/raster/RasterBuffer.h"
#include "testkit/microweave/CommandDecoder.h"
#include "tests/microweave-logic/MleFixture.h"
#include "tests/microweave/MwControllerFixture.h"
#include "tests/microweave/RefusingTable.h"

namespace {

namespace mw = zr::testkit::mw;
using V = std::vector<std::int32_t>;
using Dot = std::tuple<std::int64_t, std::int64_t, int>;

constexpr bool kQ3 = ZR_MWQ3 != 0;

// The answer of the build under test.
template <class T>
T Pick(T current, T older) {
  return kQ3 ? older : current;
}

// The number after "<key> = " in the n-th occurrence of the key, or -1.
long long Field(const std::string& text, const std::string& key, int n = 0) {
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = text.find(key + " = ", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return -1;
  }
  return std::atoll(text.c_str() + at + key.size() + 3);
}

class MwGen : public MwCaller {
 public:
  // The rows edit the caller through the fixture.
  using MwCaller::image_;
  using MwCaller::store_;
  // The trace file of the first instance of the log object.
  std::string Trace() const {
    return Read(std::string(log_.GetPrefix()) + (kQ3 ? "API_MW.log" : "API_MW1.log"));
  }
  // What was sent, read by the generation's head table.
  mw::CommandDecoder Decode() {
    mw::CommandDecoder d;
    d.older_heads = kQ3;
    EXPECT_TRUE(d.Feed(sent_)) << d.error;
    return d;
  }
  // Ends the page and the instance, then reads what was sent.
  mw::CommandDecoder Finish(void* h) {
    MW_DO_PARAM_ST end{};
    end.bPageEnd = 1;
    EXPECT_EQ(MWIF_DoMicroWeave(h, &end), 0);
    EXPECT_EQ(MWIF_Terminate(h, 0), 0);
    return Decode();
  }
  // Initialises, then terminates; the result of MWIF_Initialize.
  std::int32_t InitOnce() {
    void* h = nullptr;
    const std::int32_t r = MWIF_Initialize(&h, &init_);
    if (h != nullptr) MWIF_Terminate(h, 0);
    return r;
  }
};

// ---------------------------------------------------------------- controller

TEST_F(MwGen, ControllerRows) {
  struct Row {
    const char* what;
    std::function<void(MwGen&)> edit;
    std::function<long long(MwGen&)> observe;
    long long current, older;
  };
  const auto traced = [](const char* key) {
    return [key](MwGen& t) {
      EXPECT_EQ(t.InitOnce(), 0);
      return Field(t.Trace(), std::string("\t\t ") + key);
    };
  };
  const auto value = [](int id) {
    return [id](MwGen& t) {
      EXPECT_EQ(t.InitOnce(), 0);
      return static_cast<long long>(t.store_.ints[id][0]);
    };
  };
  const Row rows[] = {
      // 750 / 600: the older scale is 1.2 (whole tenths), the current 1.25.
      {"770 = 750 at image_res_x 600: line bytes",
       [](MwGen& t) {
         t.store_.ints[770] = {750};
         t.image_.image_res_x = 600;
         t.image_.image_size_x = 100;
       },
       traced("h_size"), 16, 15},
      {"half scale: (size + 1) / 2 dots",
       [](MwGen& t) {
         t.store_.ints[770] = {360};
         t.image_.image_size_x = 65;
         t.store_.ints[1568] = {2};
       },
       traced("h_size"), 9, 9},
      {"scale 0.8", [](MwGen& t) { t.store_.ints[770] = {576}; }, [](MwGen& t) { return t.InitOnce() * 1LL; }, 0,
       MWIF_ERR_INTERNAL},
      {"771 = 720 at image_res_y 300: page length",
       [](MwGen& t) {
         t.image_.image_res_y = 300;
         t.image_.image_size_y = 20;
       },
       traced("length"), 48, 40},
      {"short paper: 2336",
       [](MwGen& t) {
         t.store_.ints[515] = {72};
         t.store_.ints[528] = {4};
       },
       value(2336), 92, -56},
      {"the unit is the LCM of the two resolutions",
       [](MwGen& t) {
         t.store_.ints[771] = {1440};
         t.store_.ints[770] = {700};
         t.image_.image_res_x = 700;
       },
       value(2318), 50400, 50400},
      {"2331 from the horizontal resolution",
       [](MwGen& t) {
         t.store_.ints[771] = {1440};
         t.store_.ints[770] = {700};
         t.image_.image_res_x = 700;
       },
       value(2331), 72, 72},
  };
  const ZRHR_IMAGE_INFO image = image_;
  for (const Row& r : rows) {
    // Each row on a fresh caller.
    TearDown();
    SetUp();
    image_ = image;
    UseLog();
    r.edit(*this);
    EXPECT_EQ(r.observe(*this), Pick(r.current, r.older)) << r.what;
  }
}

// Values the initialisation needs, and zero resolutions, which count as
// absent: 0 or 0x7F000000.
TEST_F(MwGen, AbsentValues) {
  struct Row {
    const char* what;
    std::function<void(MwGen&)> edit;
    std::int32_t current, older;
  };
  const Row rows[] = {
      {"528 absent", [](MwGen& t) { t.store_.ints.erase(528); }, 0, MWIF_ERR_INTERNAL},
      {"774 absent", [](MwGen& t) { t.store_.ints.erase(774); }, 0, MWIF_ERR_INTERNAL},
      {"2305 absent", [](MwGen& t) { t.store_.ints.erase(2305); }, 0, MWIF_ERR_INTERNAL},
      {"791 absent", [](MwGen& t) { t.store_.ints.erase(791); }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"1568 absent", [](MwGen& t) { t.store_.ints.erase(1568); }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"770 zero", [](MwGen& t) { t.store_.ints[770] = {0}; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"771 zero", [](MwGen& t) { t.store_.ints[771] = {0}; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"512 zero", [](MwGen& t) { t.store_.ints[512] = {0}; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"513 zero", [](MwGen& t) { t.store_.ints[513] = {0}; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"image_res_x zero", [](MwGen& t) { t.image_.image_res_x = 0; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
      {"image_res_y zero", [](MwGen& t) { t.image_.image_res_y = 0; }, MWIF_ERR_INTERNAL, MWIF_ERR_INTERNAL},
  };
  const ZRHR_IMAGE_INFO image = image_;
  const ParamStore saved = store_;
  for (const Row& r : rows) {
    r.edit(*this);
    void* h = nullptr;
    EXPECT_EQ(MWIF_Initialize(&h, &init_), Pick(r.current, r.older)) << r.what;
    EXPECT_EQ(h != nullptr, Pick(r.current, r.older) == 0) << r.what;
    if (h != nullptr) MWIF_Terminate(h, 0);
    store_ = saved;
    image_ = image;
  }
}

// The unit values: the older generation writes them only when it (re)starts
// the engine, the current one at every initialisation; 2318 only when it was
// present and had to change.
TEST_F(MwGen, UnitValuesOnRestartOnly) {
  void* h = nullptr;
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(store_.ints[2318], (V{2880, 0}));
  EXPECT_EQ(store_.ints[2331], (V{4, 1}));
  for (int id : {2329, 2330, 2331, 2339}) store_.ints[id] = {0, 0};
  ASSERT_EQ(MWIF_DoMicroWeave(h, &end), 0);
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(store_.ints[2331], Pick(V{4, 1}, V{0, 0}));
  EXPECT_EQ(store_.ints[2339], Pick(V{2880, 1}, V{0, 0}));
  // A changed resolution restarts the job: the values come back.
  store_.ints[771] = {1440};
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(store_.ints[2330], (V{2, 1}));
  EXPECT_EQ(store_.ints[2339], (V{2880, 1}));
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
  h = nullptr;
  store_.ints.erase(2318);
  store_.ints[770] = {700};
  image_.image_res_x = 700;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(store_.ints.count(2318), 0u);
  EXPECT_EQ(store_.ints[2339], (V{50400, 1}));
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
}

// The module text of every code range, shared by both generations.
TEST_F(MwGen, ErrorTextsByRange) {
  UseLog();
  CIRACModuleController c;
  c.Trace().SetLogPtr(&log_);
  const std::pair<int, const char*> rows[] = {
      {1, "Core Module Error"},
      {100, "Core Module Error"},
      {101, "Resource Module Error"},
      {300, "Logic Engine Module Error"},
      {301, "Rastel Command Module Error"},
      {500, "Raster data Buffering Module Error"},
      {501, "Decompress Module Error"},
      {700, "Simple Trandform Module Error"},
      {701, "Simple Trandform Resource Module Error"},
      {900, "API Error"},
      {901, "Unknown Error"},
      {-5, "Unknown Error"},
  };
  EXPECT_EQ(c.ConvertErrorCode(0), 0);
  for (const auto& [code, text] : rows) {
    EXPECT_EQ(c.ConvertErrorCode(code), code | 0x7F200000) << code;
    const std::string line = "MW : " + std::string(text) + "(" + std::to_string(code) + ")\n";
    EXPECT_NE(Read(log_.GetErrLogPath()).find(line), std::string::npos) << line;
  }
}

#if ZR_MWQ3
TEST_F(MwGen, OlderReInitCheckCodes) {
  CIRACModuleController c;
  bool restart = false;
  EXPECT_EQ(c.ReInitCheck(nullptr, &restart), MWIF_ERR_PARAM);
  EXPECT_EQ(c.ReInitCheck(&init_, nullptr), MWIF_ERR_PARAM);
  store_.ints[770] = {576};  // 0.8
  EXPECT_EQ(c.ReInitCheck(&init_, &restart), 0x03000000);
  store_.ints[770] = {720};
  restart = false;
  EXPECT_EQ(c.ReInitCheck(&init_, &restart), 0);
  EXPECT_TRUE(restart);
  restart = false;
  EXPECT_EQ(c.ReInitCheck(&init_, &restart), 0);
  EXPECT_FALSE(restart);
  // Zero resolutions are absent values, not divisors.
  for (int id : {770, 771, 512, 513}) {
    const V saved = store_.ints[id];
    store_.ints[id] = {0};
    EXPECT_EQ(c.ReInitCheck(&init_, &restart), MWIF_ERR_INTERNAL) << id;
    store_.ints[id] = saved;
  }
}
#endif

TEST_F(MwGen, ReInitialisationAndBands) {
  UseLog();
  store_.ints[777] = {1};
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  // Unchanged values with 777 set: no second page start.
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  std::string trace = Trace();
  EXPECT_EQ(Count(trace, "[MW_StartPage]"), 1);
  EXPECT_EQ(Count(trace, "[MW_StartJob]"), 1);
  // A band of three lines is drawn as two lines, then one.
  std::vector<std::uint8_t> band(3 * 8, 0);
  band[0] = 0x80;
  MW_DO_PARAM_ST p{1, 8, band.data(), 8, 3, 0, 0};
  ASSERT_EQ(MWIF_DoMicroWeave(h, &p), 0);
  trace = Trace();
  EXPECT_EQ(Count(trace, "[MW_DrawData]"), 2);
  EXPECT_EQ(Field(trace, "\t\t v_size", 0), 2);
  EXPECT_EQ(Field(trace, "\t\t v_size", 1), 1);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
}

// The older controller reads no mode value and no command option and sets no
// ESC i head number; it asks for no ESC i line number.
TEST_F(MwGen, NoModeOptionOrHeadInTheOlderJob) {
  UseLog();
  store_.ints[1645] = {2};
#if !ZR_MWQ3
  init_.escHeadNo = 2;
#endif
  EXPECT_EQ(InitOnce(), 0);
  const std::string t = Trace();
  EXPECT_EQ(Count(t, "kind = ESCi_HEADNO"), Pick(1, 0));
  EXPECT_EQ(Count(t, "\t kind = 514\n"), Pick(1, 0));
  EXPECT_EQ(Count(t, "[MW_GetValue]\n"), Pick(2, 1));  // the line number, the layered codes
  EXPECT_EQ(Count(t, "kind = ESCi_FORM"), 1);
  EXPECT_EQ(Count(t, "kind = BITLEN"), 1);
}

TEST_F(MwGen, EngineCodesReachTheCallerConverted) {
  UseLog();
  CIRACModuleController c;
  c.Trace().SetLogPtr(&log_);
  const std::int32_t code = Pick<std::int32_t>(90801, 617);
  EXPECT_EQ(c.ConvertErrorCode(code), Pick<std::int32_t>(0x7F200000 | 90801, 0x7F200269));
  EXPECT_NE(Read(log_.GetErrLogPath()).find(Pick<std::string>("MW : Unknown Error(90801)",
                                                              "MW : Simple Trandform Module Error(617)")),
            std::string::npos);
}

TEST_F(MwGen, MoveDownFailsThePage) {
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  EXPECT_EQ(MWIF_MoveDown(h, 2, 0), MWIF_ERR_INTERNAL);
  std::vector<std::uint8_t> line(8, 0x10);
  MW_DO_PARAM_ST p{1, 8, line.data(), 8, 1, 0, 0};
  // The refused draw: 1 (the code logged), the older generation its code.
  EXPECT_EQ(MWIF_DoMicroWeave(h, &p), Pick<std::int32_t>(MWIF_DRAW_FAILED, MWIF_ERR_ENGINE | 618));
  EXPECT_EQ(MWIF_MoveDown(nullptr, 2, 0), MWIF_ERR_PARAM);
  EXPECT_EQ(MWIF_Terminate(h, 0), 0);
}

// The older library loaded as its plug-in loads it. A band or a move between
// pages fails the page, so the next initialisation's page set-up is refused
// (its first call, the bits per dot, answers 59 outside state 1) and the
// handle is gone; a plain model resource is refused by the size query that
// the older controller always asks.
TEST_F(MwGen, OlderLibraryRefusesABandBetweenPages) {
  if (!kQ3) GTEST_SKIP() << "the older library's four exports";
  void* so = dlopen((std::string(ZR_OUT_DIR) + "/libZRHR_MWQ3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  auto init = reinterpret_cast<decltype(&MWIF_Initialize)>(dlsym(so, "MWIF_Initialize"));
  auto draw = reinterpret_cast<decltype(&MWIF_DoMicroWeave)>(dlsym(so, "MWIF_DoMicroWeave"));
  auto move = reinterpret_cast<decltype(&MWIF_MoveDown)>(dlsym(so, "MWIF_MoveDown"));
  auto term = reinterpret_cast<decltype(&MWIF_Terminate)>(dlsym(so, "MWIF_Terminate"));
  ASSERT_TRUE(init != nullptr && draw != nullptr && move != nullptr && term != nullptr);
  std::vector<std::uint8_t> line(8, 0x10);
  MW_DO_PARAM_ST band{1, 8, line.data(), 8, 1, 0, 0};
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  for (bool byMove : {false, true}) {
    void* h = nullptr;
    ASSERT_EQ(init(&h, &init_), 0);
    ASSERT_EQ(draw(h, &band), 0);
    ASSERT_EQ(draw(h, &end), 0);
    if (byMove)
      EXPECT_EQ(move(h, 2, 0), MWIF_ERR_INTERNAL);
    else
      EXPECT_EQ(draw(h, &band), MWIF_ERR_ENGINE | 618);
    EXPECT_EQ(init(&h, &init_), MWIF_ERR_ENGINE | 59) << byMove;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(term(h, 0), MWIF_ERR_PARAM);
  }
  WriteModel(mw::Build(mw::SmallModel(1, 6)));
  void* h = nullptr;
  EXPECT_EQ(init(&h, &init_), 0x7F200214);
  EXPECT_EQ(h, nullptr);
  dlclose(so);
}

// Written-back values carry their set flag in the older generation, 2318
// (present and replaced by the resolutions' common multiple), 2319 and 2320
// included; the current one leaves those three flags alone.
TEST_F(MwGen, WriteBackSetFlags) {
  store_.ints[2318] = {1000, 0};
  EXPECT_EQ(InitOnce(), 0);
  EXPECT_EQ(store_.ints[2318], (V{720, Pick(0, 1)}));
  EXPECT_EQ(store_.ints[2319], (V{1, Pick(0, 1)}));
  EXPECT_EQ(store_.ints[2320], (V{1, Pick(0, 1)}));
  EXPECT_EQ(store_.ints[2324], (V{1, 1}));
}

// The older generation traces a value query before the engine answers it:
// the layered codes of the page start show the zeroed buffer, the current
// trace the engine's codes; the result follows the call block.
TEST_F(MwGen, GetValueTraceOrder) {
  UseLog();
  EXPECT_EQ(InitOnce(), 0);
  const std::string t = Trace();
  const std::size_t call = t.find("kind = LAYERS_INK_CODE");
  ASSERT_NE(call, std::string::npos);
  const std::size_t codes = t.find("p_out_layers_ink = ", call);
  const std::size_t result = t.find("return_code = ", call);
  ASSERT_NE(codes, std::string::npos);
  ASSERT_NE(result, std::string::npos);
  EXPECT_LT(codes, result);
  EXPECT_EQ(t.substr(codes + 19, 2), Pick<std::string>("1 ", "0 "));
}

// A changed model path re-creates the store: the second model's colour codes
// reach the output.
TEST_F(MwGen, ChangedModelPathReopensTheStore) {
  const std::string second = dir_ + "/second.mwr";
  mw::WriteModelFile(second, {{768, mw::BuildSimpleTransform(8, 0, {{1, 0x21}, {2, 0x22}})}});
  void* h = nullptr;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  store_.strs[266] = second;
  ASSERT_EQ(MWIF_Initialize(&h, &init_), 0);
  std::vector<std::uint8_t> line(8, 0);
  line[0] = 0x80;
  MW_DO_PARAM_ST p{1, 8, line.data(), 8, 1, 0, 0};
  ASSERT_EQ(MWIF_DoMicroWeave(h, &p), 0);
  mw::CommandDecoder d = Finish(h);
  EXPECT_EQ(d.dots[0x21], (std::set<Dot>{{0, 0, 1}}));
  EXPECT_EQ(d.dots.count(0x11), 0u);
}

// --------------------------------------------------------------------- entry

class MwEntry : public MwGen {
 public:
  void SetUp() override {
    MwGen::SetUp();
    ASSERT_EQ(store.Initialize(modelPath_.c_str()), 0);
    zrf = MakeZrfCommon();
    zrf.resourceContext = zrf.resourceContext2 = &store;
    out.rasterOut = &Sink;
    out.rasterOutParam = &sent_;
    zrf.sendContext = &out;
  }
  void UseModel(const std::vector<std::uint8_t>& st) {
    mw::WriteModelFile(modelPath_, {{768, st}});
    ASSERT_EQ(store.Initialize(modelPath_.c_str()), 0);
  }
  // An engine job of the build's records: h_size bytes a line, ink inks.
  std::int32_t Start(void** inst, std::int32_t instruction, std::int32_t hSize = 8, int inks = 1) {
#if ZR_MWQ3
    IRACS_IDENTIFIER_Q3 id{0, 0};
    IRACS_PRINTDATA_INFO_Q3 info{hSize, 100, static_cast<std::uint16_t>(inks)};
    IRACS_OPTION_Q3 opt{0, shift, instruction};
    IRACS_VALUE_Q3 val{};
#else
    IRACS_IDENTIFIER id{0, 0, 1, 6, 0};
    IRACS_PRINTDATA_INFO info{hSize, 100, inks};
    IRACS_OPTION opt{0, shift, instruction, 0, nullptr};
    IRACS_VALUE val{};
#endif
    return IRAC_StartJob(inst, &id, &info, &opt, &val, &zrf);
  }
  // A simple-transform page at left offset `left` with B bits a dot.
  void Page(void** inst, int bits, std::int32_t left, const std::int8_t* codes, std::int32_t hSize = 8, int inks = 1) {
    ASSERT_EQ(Start(inst, 8, hSize, inks), 0);
    std::int32_t b = bits;
    ASSERT_EQ(IRAC_SetValue(*inst, 2, &b), 0);
    ASSERT_EQ(IRAC_StartPage(*inst, left, codes), 0);
  }
  std::int32_t Draw(void* inst, const std::uint8_t* l0, const std::uint8_t* l1, std::int16_t n, std::int32_t pos,
                    std::int32_t next = 0) {
    const std::uint8_t* lines[2] = {l0, l1};
    const IRACS_RASTERDATA d{lines, next, n, pos};
    return IRAC_DrawData(inst, &d);
  }

  CIRACResourceData store;
  ZRF_COMMON zrf{};
  ZRF_OUTPUT_CONTEXT out;
  std::int8_t shift[64] = {};
  std::int8_t codes[33] = {1, 2};
};

// A layer code packs head and kind with the factor 200 (current) or 20.
TEST(MwGenLogic, LayerCodeHeadAndKind) {
  struct Row {
    std::int32_t code;
    int head_current, kind_current, head_older, kind_older;
  };
  const Row rows[] = {{22, 0, 22, 1, 2}, {19, 0, 19, 0, 19}, {205, 1, 5, 10, 5}, {41, 0, 41, 2, 1}};
  for (const Row& r : rows) {
    MLE_SEQ s;
    s.kind = r.code;
    EXPECT_EQ(s.Head(), Pick(r.head_current, r.head_older)) << r.code;
    EXPECT_EQ(s.BaseKind(), Pick(r.kind_current, r.kind_older)) << r.code;
  }
}

// The logic engine's codes in each generation.
TEST(MwGenLogic, Codes) {
  const std::int32_t got[] = {MLE_ERR_NO_COLUMN, MLE_ERR_BAD_POSITIONING, MLE_ERR_MEM_INSTANCE, MLE_ERR_MEM_TABLE,
                              MLE_ERR_MEM_HEAD_STATE, MLE_ERR_MEM_OVERLAP, MLE_ERR_BAD_RECORD, MLE_ERR_BAD_RANGE,
                              MLE_ERR_BAD_FEED, MLE_ERR_HT_NEXT, MLE_ERR_HT_CHANGE, MLE_ERR_HT_CREATE,
                              MLE_ERR_HT_MAKE, MLE_ERR_HT_RECREATE, MLE_ERR_AB_PAST, MLE_ERR_AB_NO_PHASE,
                              MLE_ERR_AB_SHORT};
  const std::int32_t current[] = {30812, 30816, 30301, 30303, 30304, 30305, 30813, 30815, 30817,
                                  30804, 30805, 30807, 30808, 30823, 30809, 30810, 30814};
  const std::int32_t older[] = {243, 247, 201, 203, 204, 205, 244, 246, 248, 222, 223, 225, 226, 262, 240, 241, 245};
  for (std::size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], Pick(current[i], older[i])) << i;
}

// A small model with one column per ink, the given nozzle offsets and
// head-gap values, and the head-gap switch written as 0 or 1 (the layout has
// one bit for it).
mw::Model GapModel(std::vector<std::uint8_t> inks, std::vector<std::uint16_t> offsets,
                   std::vector<std::uint16_t> gaps, bool gapBit) {
  mw::Model m = mw::SmallModel(1, 10);
  m.column_factor = std::move(gaps);
  m.units[0].column_ink = std::move(inks);
  m.units[0].column_offset = std::move(offsets);
  m.units[0].unit_option = {gapBit ? 1u << 12 : 0u};
  return m;
}

// Head-gap correction: the current engine corrects only for a switch of 1,
// the older one for any switch but 0. Gap values 10 and 5 at 720 lines per
// inch, correction 200: ink 2 moves by (10 - 5) x 200 x 10 / 10 = 1000, x 720
// / 25400 = 28, (28 + 5) / 10 = 3 lines; the larger offset is then made 0.
// With a gap scale of 65535 and gap values 10 and 0, correction 32767: 327670
// x 65535 / 25400 = 845427, + 5 = 845432, which the older engine keeps in 16
// bits (-6536, so -653 lines) and the current one divides whole (84543).
TEST(MwGenLogic, HeadGapCorrectionSwitch) {
  struct Row {
    std::uint8_t flag;
    std::int16_t correction;
    std::uint16_t scale, gap1;
    V current, older;
    std::int32_t height_current, height_older;
  };
  // The head height spans the corrected terms: 180 nozzles at pitch 2 (359
  // lines), plus the largest term, less the smallest (terms 0 and 3: 362).
  const Row rows[] = {
      {0, 200, 720, 5, {0, 0}, {0, 0}, 359, 359},
      {1, 200, 720, 5, {-3, 0}, {-3, 0}, 362, 362},
      {2, 200, 720, 5, {0, 0}, {-3, 0}, 359, 362},  // none / applied
      {2, 0, 720, 5, {0, 0}, {0, 0}, 359, 359},     // no correction asked for
      {1, 32767, 65535, 0, {-84543, 0}, {0, -653}, 84902, 1012},
  };
  for (const Row& r : rows) {
    mw::Model m = GapModel({1, 2}, {0, 0}, {10, r.gap1}, r.flag != 0);
    m.units[0].v_resolution = r.scale;
    mletest::Engine e;
    ASSERT_EQ(e.Open(m, r.correction), 0);
    // The layout stores the switch as one bit; a switch of 2 reaches the
    // engine only through its record.
    const_cast<MLE_RESOURCE*>(e.mle->rsc)->column_factor_on = r.flag;
    const std::uint8_t inks[] = {1, 2};
    ASSERT_EQ(MLE_StartPage(e.mle, 1000, 2, inks, nullptr), 0);
    EXPECT_EQ(e.mle->column_offset, Pick(r.current, r.older)) << int{r.flag} << " / " << r.correction;
    EXPECT_EQ(MLE_GetHeadheight(e.mle), Pick(r.height_current, r.height_older)) << int{r.flag} << " / " << r.correction;
  }
}

// Head top of kind 7, head top 100.
// Without remap: T + N - smallest row offset. Offsets 4 and 0, gap values 10
// and 5, correction 200: uncorrected rows -4 and 0, N = -4, top 100;
// corrected rows -4 and 0 + 3, made -7 and 0, top 100 - 4 + 7 = 103.
// With remap (pitch 2, offsets 1 and 0; page colour 5 -> code 1 column 0, 6 ->
// code 2 column 0, 7 -> code 1 column 1): c = max(0, 0 - 1, 0 - 0, 2 - 1) = 1;
// inks 5, 6: rows -1, 0, head positions -1, 0: top 100 + 1 - 0 - 0 = 101; inks
// 5, 7: one row (code 1) made 0, head positions 0 and 2: top 100 + 1 - 2 = 99.
TEST(MwGenLogic, HeadTopOfKind7) {
  struct Row {
    const char* name;
    bool remap;
    std::uint8_t flag;
    std::vector<std::uint8_t> inks;
    std::int32_t current, older;
  };
  const Row rows[] = {
      {"no remap, switch 1", false, 1, {1, 2}, 103, 103},
      {"no remap, switch 2", false, 2, {1, 2}, 100, 103},
      {"remap, inks 5 6", true, 0, {5, 6}, 101, 101},
      {"remap, inks 5 7", true, 0, {5, 7}, 99, 99},
  };
  for (const Row& r : rows) {
    mw::Model m = r.remap ? GapModel({1, 2}, {1, 0}, {1, 1}, false) : GapModel({1, 2}, {4, 0}, {10, 5}, r.flag != 0);
    m.units[0].head_top_method = {7};
    m.logics[0].nozzle_pitch = 2;
    if (r.remap) {
      m.units[0].unit_option = {1u << 6};
      m.units[0].stack_column_ink = {1, 2, 1};
      m.units[0].stack_input_ink = {5, 6, 7};
      m.units[0].stack_column_no = {0, 0, 1};
    }
    mletest::Engine e;
    ASSERT_EQ(e.Open(m, 200), 0) << r.name;
    const_cast<MLE_RESOURCE*>(e.mle->rsc)->column_factor_on = r.flag;
    std::int32_t top = -1;
    ASSERT_EQ(MLE_StartPage(e.mle, 1000, static_cast<int>(r.inks.size()), r.inks.data(), &top), 0) << r.name;
    EXPECT_EQ(top, Pick(r.current, r.older)) << r.name;
  }

  // The older engine keeps the head top in 16 bits.
  mw::Model far = mw::SmallModel(1, 10);
  far.units[0].head_top_base = {40000};
  mletest::Engine e;
  ASSERT_EQ(e.Open(far), 0);
  std::int32_t top = 0;
  const std::uint8_t ink = 1;
  ASSERT_EQ(MLE_StartPage(e.mle, 1000, 1, &ink, &top), 0);
  EXPECT_EQ(top, Pick(40000, 40000 - 65536));
}

// Colour-position shifts: the current engine adds them to the model's nozzle
// offsets at page start, the older one has none. Offsets 4 and 0; a length
// of 254 in units of 25400 at 720 lines per inch shifts ink 2 by 7.2 -> 7
// lines, less the smallest shifted offset (4): shifts -4 and 3, so the rows
// are -(4 - 4) and -(0 + 3), made 0 and -3 by the larger.
TEST(MwGenLogic, ColourPositionShifts) {
  mletest::Engine e;
  ASSERT_EQ(e.Open(GapModel({1, 2}, {4, 0}, {1, 1}, false)), 0);
  const std::uint8_t shifted = 2;
  const std::int32_t length = 254, unit = 25400;
  ASSERT_EQ(MLE_SetCorrectionArrayOfColorPosOffset(e.mle, 1, &shifted, &length, &unit), 0);
  const std::uint8_t inks[] = {1, 2};
  ASSERT_EQ(MLE_StartPage(e.mle, 1000, 2, inks, nullptr), 0);
  EXPECT_EQ(e.mle->column_offset, Pick(V{0, -3}, V{-4, 0}));
}

// Page failures through the engine: a page ink the model does not have, an
// empty positioning (feed) table, and one whose sum passes 16 bits.
TEST(MwGenLogic, PageFailures) {
  using mletest::ModelWith;
  using mletest::Seq;
  struct Row {
    const char* name;
    mw::Model model;
    std::vector<std::uint8_t> inks;
    std::int32_t page;
    std::int32_t current, older;
  };
  const Row rows[] = {
      {"ink not in the model", mw::SmallModel(1, 10), {1, 9}, 100, 30812, 243},
      {"empty feed table", ModelWith({Seq(1, 0, -10, {4}, {{0, 8}})}, {}), {1}, 100, 30816, 247},
      {"feed table summing to 0", ModelWith({Seq(1, 0, -10, {4}, {{0, 8}})}, {0}), {1}, 100, 30816, 247},
      {"feed table summing past 16 bits", ModelWith({Seq(1, 0, -10, {4}, {{0, 8}})}, {20000, 20000}), {1}, 40100,
       0, 247},
  };
  for (const Row& r : rows) {
    mletest::Engine e;
    ASSERT_EQ(e.Open(r.model), 0) << r.name;
    EXPECT_EQ(e.Page(r.page, r.inks), Pick(r.current, r.older)) << r.name;
  }
}

// Layer builders: a lower layer whose end is 0 ends at the page's last line
// in the older engine; the current one runs on by the magnitude of the
// smallest row offset (ink 2's offset 3 makes ink 1's row -3).
TEST(MwGenLogic, LowerLayerEnd) {
  using mletest::ModelWith;
  using mletest::Seq;
  mw::Model m = ModelWith({Seq(1, 0, -92, {4}, {{0, 8}}), Seq(5, -8, 0, {2}, {{0, 8}}), Seq(2, -8, 0, {2}, {{2, 8}})},
                          {4});
  m.column_factor = {1, 1};
  m.units[0].column_ink = {1, 2};
  m.units[0].column_offset = {0, 3};
  mletest::Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100, {1, 2}), 0);
  EXPECT_EQ(e.Rec(2).end_raster, Pick(102, 99));
  EXPECT_EQ(e.Rec(5).end_raster, 99);
}

// Kind 3's partner distance with the logic started 5 lines above the page
// (pitch 2, feeds 3 and 5, groups 1 and 2): the passes lie at -5, -2, 3, 6,
// 11 ... and pass 2 (line 3, group 1) shares line -5's residue 1; as a
// truncated remainder -5 gives -1, which no line on the page matches, so the
// older engine keeps the distance 1.
TEST(MwGenLogic, PartnerDistanceAbovePage) {
  using mletest::ModelWith;
  using mletest::Seq;
  mw::Model m =
      ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}), Seq(3, 0, 0, {3, 5}, {{0, 8}, {0, 8}}, {1, 2})}, {4}, 2);
  m.logics[0].start_offset = 5;
  mletest::Engine e;
  ASSERT_EQ(e.Open(m), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.Rec(3).start_raster, -5);
  EXPECT_EQ(e.mle->pol_distance, Pick(2, 1));
}

// Code 21 is the current generation's header-POL kind and the older one's
// normal record of the second head.
TEST(MwGenLogic, Code21) {
  using mletest::ModelWith;
  using mletest::Seq;
  mletest::Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {4}, {{0, 8}}), Seq(21, 0, 0, {4}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->Slot(21) != nullptr, !kQ3);
  EXPECT_EQ(e.mle->Slot(201) != nullptr, kQ3);
}

// A rebuild with selector 1 moves the page-end layers (a feed-pattern
// change) in the current engine; the older one has none and takes the value
// as the new page length.
TEST(MwGenLogic, RebuildSelector) {
  using mletest::ModelWith;
  using mletest::Seq;
  mletest::Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, -10, {4}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  std::uint8_t finished = 0;
  ASSERT_EQ(MLE_ReCreateSchedulingTable(e.mle, 1, 60, &finished), 0);
  EXPECT_EQ(e.mle->page_length, Pick(100, 60));
}

// The older head table has no array of range widths; its nozzle info hands
// none out.
TEST(MwGenLogic, HeadTableWidthArray) {
  using mletest::ModelWith;
  using mletest::Seq;
  mletest::Engine e;
  ASSERT_EQ(e.Open(ModelWith({Seq(1, 0, 0, {4}, {{0, 8}})}, {4})), 0);
  ASSERT_EQ(e.Page(100), 0);
  EXPECT_EQ(e.mle->head_table.run.size(), Pick<std::size_t>(8, 0));
  MLE_NOZZLE_INFO* ni = nullptr;
  ASSERT_EQ(MLE_GetNozzleInfo(e.mle, 0, 0, &ni), 0);
  ASSERT_NE(ni->state, nullptr);
  EXPECT_EQ(ni->run == nullptr, kQ3);
}

// The raster buffer's refused repeat/overlap pairs and their codes.
TEST(MwGenRaster, RepeatAndOverlapPairs) {
  struct Row {
    int repeat, overlap;
    std::int32_t current, older;
  };
  const Row rows[] = {
      {2, 1, 60801, 406},  // no member for overlap 1 at repeat 2
      {3, 3, 0, 406},      // the older family has no three-dot member
      {2, 2, 0, 0},
  };
  for (const Row& r : rows) {
    RBM_RESOURCE res;
    res.h_resolution = static_cast<std::int16_t>(360 * r.repeat);
    res.raster_h_resolution = 360;
    res.bit_len = 1;
    res.line_split_num = static_cast<std::int16_t>(r.overlap);
    RBM_INPUT in;
    in.line_bytes = 8;
    in.ink_num = 2;
    in.band_lines = 4;
    const ZRF_COMMON zrf = MakeZrfCommon();
    RBM_INSTANCE* m = nullptr;
    EXPECT_EQ(RBM_ConstructorFromRecord(&m, &zrf, &res, &in), Pick(r.current, r.older)) << r.repeat << "/" << r.overlap;
    RBM_Destructor(m);
  }
}

// A blank line on a full-width page: the current buffer stores a cleared
// line of every ink; the older one only clears the line's presence word.
TEST(MwGenRaster, BlankLineOnAFullWidthPage) {
  RBM_RESOURCE res;
  res.h_resolution = 360;
  res.raster_h_resolution = 360;
  res.bit_len = 1;
  res.line_split_num = 1;
  RBM_INPUT in;
  in.line_bytes = 8;
  in.ink_num = 2;
  in.band_lines = 4;
  const ZRF_COMMON zrf = MakeZrfCommon();
  RBM_INSTANCE* m = nullptr;
  ASSERT_EQ(RBM_ConstructorFromRecord(&m, &zrf, &res, &in), 0);
  RBM_PAGE page;
  page.full_width = 1;
  ASSERT_EQ(RBM_StartPage(m, &page), 0);
  ASSERT_EQ(RBM_SetBlankRasterdata(m, 1), 0);
  const std::uint8_t* line = nullptr;
  EXPECT_EQ(RBM_GetRasterdata(m, 1, 1, 0, 0, &line), Pick(1, 0));
  EXPECT_EQ(line != nullptr, !kQ3);
  RBM_Destructor(m);
}

TEST_F(MwEntry, NullInstanceCodes) {
  std::int32_t v = 0;
  EXPECT_EQ(IRAC_StartPage(nullptr, 0, codes), Pick(10102, 1));
  EXPECT_EQ(IRAC_EndPage(nullptr), Pick(10103, 2));
  EXPECT_EQ(IRAC_DrawData(nullptr, nullptr), Pick(10104, 3));
  EXPECT_EQ(IRAC_GetValue(nullptr, 0, &v), Pick(10105, 22));
  EXPECT_EQ(IRAC_SetValue(nullptr, 0, &v), Pick(10106, 20));
}

TEST_F(MwEntry, InstructionBitsAndKinds) {
  void* inst = nullptr;
  // Bits 8 and 4 together: the current entry keeps bit 8 only.
  EXPECT_EQ(Start(&inst, 8 | 4), Pick(0, 801));
  if (inst != nullptr) IRAC_EndJob(inst);
  inst = nullptr;
#if ZR_MWQ3
  EXPECT_EQ(Start(&inst, 16), 801);
  EXPECT_EQ(inst, nullptr);
  std::uint8_t fake[64] = {2};
  EXPECT_EQ(IRAC_StartPage(fake, 0, codes), 805);
  EXPECT_EQ(IRAC_EndPage(fake), 805);
#endif
  ASSERT_EQ(Start(&inst, 8), 0);
  std::int32_t v = 0;
  for (int kind : {2, 3, 4, 5, 9}) EXPECT_EQ(IRAC_GetValue(inst, kind, &v), Pick(10105, 803)) << kind;
  EXPECT_EQ(IRAC_GetValue(inst, 60, &v), Pick(10105, 22));
  std::int32_t bits = 3;
  EXPECT_EQ(IRAC_SetValue(inst, 2, &bits), Pick(90601, 610));
  std::uint8_t form = 2;
  EXPECT_EQ(IRAC_SetValue(inst, 100, &form), Pick(90602, 636));
  IRAC_EndJob(inst);
}

TEST_F(MwEntry, DecompressWithAnIdCode) {
  const std::vector<std::uint8_t> packed = mw::BuildCompressed(mw::SmallModel(1, 6));
  std::uint32_t size = 0;
  ASSERT_EQ(IRAC_GetResourceDataSize(packed.data(), static_cast<std::uint32_t>(packed.size()), &size), 0);
  std::vector<std::uint8_t> out(size);
  const int id = 1;
  EXPECT_EQ(IRAC_DecompressResource(packed.data(), static_cast<std::uint32_t>(packed.size()), out.data(), size, &id,
                                    &zrf),
            Pick(80609, 509));
  EXPECT_EQ(IRAC_GetResourceDataSize(packed.data(), 5, &size), Pick(80805, 521));
}

// Allocations refused through the platform table: the k-th one fails, for
// every k until the page runs through. Each block answers its own code, in
// the order the job, its first page and the page's end make them.
TEST_F(MwEntry, EachAllocationFailureAnswersItsCode) {
  UseModel(mw::BuildSimpleTransform(4, 1, {{1, 0x11}}));
  zrf.Malloc = mwtest::RefusingMalloc;
  V got;
  const std::uint8_t line[8] = {0x80, 0, 0, 1};
  for (int k = 0; k < 64; ++k) {
    mwtest::Refuse(k);
    void* inst = nullptr;
    std::int32_t r = Start(&inst, 8);
    std::int32_t b = 1;
    if (r == 0) r = IRAC_SetValue(inst, 2, &b);
    if (r == 0) r = IRAC_StartPage(inst, 0, codes);
    if (r == 0) r = Draw(inst, line, line, 2, 0);
    if (r == 0) r = IRAC_EndPage(inst);
    IRAC_EndJob(inst);
    if (r == 0) break;
    got.push_back(r);
  }
  mwtest::Refuse(-1);
  // Record, the two halves of resource 768's ink table, the encoder, colour
  // codes, lead and trail tables, presence rows; at the first page the line
  // buffer, the zero line and the three tables of the size pass, then the
  // encoder's three page buffers.
  EXPECT_EQ(got, Pick(V{90301, 100301, 100301, 40301, 90302, 90303, 90303, 90304, 90308, 90308, 90308, 90308, 90308,
                        90301, 90301, 90301},
                      V{601, 701, 701, 301, 604, 605, 605, 606, 625, 625, 625, 625, 625, 301, 301, 301}));
}

// Queries that need the logic engine, which the simple-transform road never
// creates.
TEST_F(MwEntry, QueriesWithoutTheLogicEngine) {
  void* inst = nullptr;
  ASSERT_EQ(Start(&inst, 8), 0);
  ZEROS_IRAC_INFO z{};
  EXPECT_EQ(IRAC_GetValue(inst, 0, &z), Pick(90803, 631));
  IRACS_USE_HEAD use{};
  EXPECT_EQ(IRAC_GetValue(inst, 8, &use), Pick(90802, 630));
  std::int32_t b = 1;
  ASSERT_EQ(IRAC_SetValue(inst, 2, &b), 0);
  ASSERT_EQ(IRAC_StartPage(inst, 0, codes), 0);
  std::int32_t v = 0;
  EXPECT_EQ(IRAC_GetValue(inst, 1, &z), Pick(90803, 631));
  EXPECT_EQ(IRAC_GetValue(inst, 6, &v), Pick(90803, 631));
  IRACS_SWITCHING_POSITION sw{};
  EXPECT_EQ(IRAC_GetValue(inst, 7, &sw), Pick(90803, 631));
  std::int32_t unit = 0;
  EXPECT_EQ(IRAC_SetValue(inst, 0, &unit), Pick(10126, 81));
  ASSERT_EQ(IRAC_EndPage(inst), 0);
  // Queries of an open page, after the page.
  EXPECT_EQ(IRAC_GetValue(inst, 6, &v), Pick(10504, 55));
  EXPECT_EQ(IRAC_SetValue(inst, 1, &v), Pick(10505, 59));
  IRAC_EndJob(inst);
}

// The layered ink codes of a page: base code ORed with the layer's tag.
TEST_F(MwEntry, LayeredInkCodes) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> table;
  for (std::uint8_t tag : {0x00, 0x80, 0x40, 0xC0})
    for (std::uint8_t c : {1, 2}) table.push_back({static_cast<std::uint8_t>(c | tag), static_cast<std::uint8_t>(c + tag / 16)});
  UseModel(mw::BuildSimpleTransform(2, 0, table));
  void* inst = nullptr;
  ASSERT_EQ(Start(&inst, 8), 0);
  std::int8_t base[2] = {1, 2};
  std::int8_t outInks[8] = {};
  IRACS_LAYERS_INKCODE r{4, 2, base, 8, outInks};
  ASSERT_EQ(IRAC_GetValue(inst, 100, &r), 0);
  const std::uint8_t want[8] = {0x01, 0x02, 0x81, 0x82, 0x41, 0x42, 0xC1, 0xC2};
  EXPECT_EQ(std::memcmp(outInks, want, 8), 0);
  struct Row {
    const char* what;
    IRACS_LAYERS_INKCODE rec;
    std::int32_t current, older;
  };
  std::int8_t high[2] = {1, 32};
  std::int8_t missing[2] = {1, 3};
  const Row rows[] = {
      {"five layers", {5, 2, base, 10, outInks}, 90111, 632},
      {"no layer", {0, 2, base, 0, outInks}, 90111, 632},
      {"layer inks not layers x base", {2, 2, base, 3, outInks}, 90112, 633},
      {"33 base inks", {1, 33, base, 33, outInks}, 90112, 633},
      {"null base codes", {1, 2, nullptr, 2, outInks}, 90113, 634},
      {"null output", {1, 2, base, 2, nullptr}, 90113, 634},
      {"base code above 31", {1, 2, high, 2, outInks}, 90114, 635},
      {"code not in the ink table", {2, 2, missing, 4, outInks}, 100101, 705},
  };
  for (const Row& row : rows) {
    IRACS_LAYERS_INKCODE rec = row.rec;
    EXPECT_EQ(IRAC_GetValue(inst, 100, &rec), Pick(row.current, row.older)) << row.what;
  }
  IRAC_EndJob(inst);
}

// Gap lines count towards the chunk; an ink blank in a whole chunk sends no
// command, a chunk without data no vertical move.
TEST_F(MwEntry, GapsAndBlankChunks) {
  UseModel(mw::BuildSimpleTransform(2, 0, {{1, 0x11}, {2, 0x12}}));
  void* inst = nullptr;
  Page(&inst, 1, 0, codes, 2, 2);
  std::uint8_t planes[4] = {0x80, 0, 0, 0};  // ink 0 only
  ASSERT_EQ(Draw(inst, planes, nullptr, 1, 1, 2), 0);  // one gap line, then line 1
  planes[0] = 0;
  planes[2] = 0x01;  // ink 1 only, five lines further: lines 2 to 5 blank
  ASSERT_EQ(Draw(inst, planes, nullptr, 1, 6, 2), 0);
  ASSERT_EQ(IRAC_EndPage(inst), 0);
  IRAC_EndJob(inst);
  mw::CommandDecoder d = Decode();
  std::vector<std::string> names;
  for (const auto& c : d.commands) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"image", "cr", "vmove", "image", "cr"}));
  ASSERT_EQ(d.images.size(), 2u);
  EXPECT_EQ(d.images[0].colour, 0x11);
  EXPECT_EQ(d.images[0].lines, 2);
  EXPECT_EQ(d.images[1].colour, 0x12);
  EXPECT_EQ(d.images[1].vpos, 6);
  EXPECT_EQ(d.dots[0x11], (std::set<Dot>{{1, 0, 1}}));
  EXPECT_EQ(d.dots[0x12], (std::set<Dot>{{6, 7, 1}}));
}

// ------------------------------------------------------------------- encoder

struct Sent {
  std::vector<std::uint8_t> bytes;
  std::vector<int> flags;  // SendData's last argument, per call
  std::vector<std::size_t> sizes;
  static std::int8_t Out(void* ctx, std::uint8_t* data, std::int32_t size, std::int8_t flag) {
    auto* s = static_cast<Sent*>(ctx);
    s->bytes.insert(s->bytes.end(), data, data + size);
    s->flags.push_back(flag);
    s->sizes.push_back(static_cast<std::size_t>(size));
    return 1;
  }
};

class MwEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    zrf = MakeZrfCommon();
    out.rasterOut = &Sent::Out;
    out.rasterOutParam = &sent;
    zrf.sendContext = &out;
  }
  ZRC_INSTANCE* Make(std::int8_t compression) {
    ZRC_INSTANCE* z = nullptr;
    EXPECT_EQ(ZRC_Constructor_for_STM(&z, &zrf, compression), 0);
    return z;
  }
  ZRF_COMMON zrf{};
  ZRF_OUTPUT_CONTEXT out;
  Sent sent;
};

TEST_F(MwEncoder, CommandRows) {
  ZRC_INSTANCE* z = Make(1);
  EXPECT_EQ(ZRC_SendHPos(z, -1), Pick(40101, 317));
  const std::int32_t over = Pick(65536, 32768);
  EXPECT_EQ(ZRC_SendRasterImage_head_stm(z, 0, 1, over, over, 1, false, 1, true), Pick(40103, 319));
  EXPECT_EQ(ZRC_SendRasterImage_head_stm(z, 0, 1, 10, 30, over, false, 1, false), Pick(40103, 319));
  EXPECT_TRUE(sent.bytes.empty());
  // Form 0 of a compressed chunk: 9 bytes, byte 3 = 1.
  ASSERT_EQ(ZRC_SendRasterImage_head_stm(z, 0, 0x11, 10, 7, 3, true, 2, false), 0);
  EXPECT_EQ(sent.bytes, (std::vector<std::uint8_t>{0x1B, 0x69, 0x11, 1, 2, 10, 0, 3, 0}));
  sent = Sent{};
  // Form 1: 14 bytes, byte 3 = 5, the total at 10 to 13.
  ASSERT_EQ(ZRC_SendRasterImage_head_stm(z, 0, 0x12, 10, 0x01020304, 3, true, 1, true), 0);
  EXPECT_EQ(sent.bytes, (std::vector<std::uint8_t>{0x1B, 0x69, 0x12, 5, 1, 10, 0, 3, 0, 0, 4, 3, 2, 1}));
  sent = Sent{};
  // SendData's last argument: 1 for the carriage return only.
  ASSERT_EQ(ZRC_SendHPos(z, 5), 0);
  ASSERT_EQ(ZRC_SendCR(z), 0);
  ASSERT_EQ(ZRC_SendTCCommand(z, 3), 0);  // a vertical move, then the TC command
  EXPECT_EQ(sent.flags, (std::vector<int>{0, 1, 0, 1}));
  ZRC_Destructor_for_STM(z);
}

// Coded lines never pass the work buffer: a threshold of 1 doubles a line of
// single bytes, and 127-byte literals outgrow a line past 16 KB.
TEST_F(MwEncoder, CodingStaysInsideTheWorkBuffer) {
  std::vector<std::uint8_t> line(20000);
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i * 7 + 1 + (i & 1));
  for (std::int8_t t : {std::int8_t{1}, std::int8_t{2}, std::int8_t{-3}}) {
    ZRC_INSTANCE* z = Make(t);
    ASSERT_EQ(ZRC_StartPage_for_STM(z, 1000, 1), 0);  // a work buffer sized for shorter lines
    const auto n = static_cast<std::int32_t>(line.size());
    const std::int32_t want = ZRC_ClacRunLengthEncodingSize(z, line.data(), n);
    ASSERT_EQ(ZRC_SendRasterImage_head_stm(z, 0, 1, n, want, 1, true, 1, true), 0);
    ASSERT_EQ(ZRC_EncodeRastergraphics(z, line.data(), n), want) << int{t};
    ASSERT_EQ(ZRC_SendRasterImage_data_multi(z, nullptr, false, 0), 0);
    EXPECT_GT(want, n);
    const std::vector<std::uint8_t> coded(sent.bytes.begin() + 14, sent.bytes.end());
    ASSERT_EQ(coded.size(), static_cast<std::size_t>(want));
    std::vector<std::uint8_t> back;
    std::size_t used = 0;
    ASSERT_TRUE(mw::UnpackBits(coded.data(), coded.size(), line.size(), back, used));
    EXPECT_EQ(back, line);
    sent = Sent{};
    ZRC_Destructor_for_STM(z);
  }
}

// ------------------------------------------------------ refused allocations

// The masks' tables and pattern rows come from the job's platform table:
// each method's rows, the offset tables, the CRPM table, the records, the
// start-byte table and the work words answer their own codes.
TEST(MwGenMasks, EachRefusedTableAnswersItsCode) {
  ICM_RESOURCE icm;
  icm.bit_len = 1;
  icm.pol_num = 7;
  icm.p_pol_table = {0, 1, 2, 3, 4, 5, 6};
  icm.column_num = 1;
  icm.p_line_ink = {1};
  icm.p_unit_table = {3};
  icm.table1 = {0x01234567u, 0x89ABCDEFu};
  icm.table2 = {0x0F0F0F0Fu, 0x33333333u};
  icm.table3 = {0x0F0F0F0Fu, 0x33333333u};
  icm.table8 = {0};
  ICM_TABLE6_ENTRY t6;
  t6.a = 4;
  t6.b = 2;
  t6.bytes = {0, 40, 80, 120, 160, 200, 240, 255};
  icm.table6 = {t6};
  ICM_TABLE7_ENTRY t7;
  t7.n = 2;
  t7.len = 4;
  t7.data = {0x81, 0x0F, 0x18, 0xF0, 0x7E, 0xF0, 0xE7, 0x0F};
  t7.words = {11, 12};
  icm.table7 = {t7};
  auto entry = [](std::uint32_t flags, std::uint16_t passes) {
    ICM_MASK_ENTRY e;
    e.mask_flags = flags;
    e.mask_value_num = passes;
    return e;
  };
  icm.p_mask_entry = {entry(0x1, 2), entry(0x2, 2), entry(0x4, 2), entry(0x40, 3), entry(0x200, 2), entry(0x2000, 1),
                      entry(0x10, 1)};
  icm.p_mask_entry[0].p_mask_value = {1, 1};
  icm.p_mask_entry[1].p_mask_value = {1, 1};
  icm.p_mask_entry[3].shift_a = 8;
  icm.p_mask_entry[3].p_mask_value = {60, 120, 200};
  icm.p_mask_entry[4].disperse_a = 8;
  icm.p_mask_entry[6].p_mask_value = {0xAA};
  const ZRF_COMMON table = mwtest::RefusingTable();
  const std::uint8_t ink = 1;
  const std::set<std::int32_t> codes = mwtest::RefusalCodes([&] {
    ICM_RESOURCE model = icm;  // the offset tables made by a run stay out of the next
    PMM_STATE st;
    st.zrf = st.work.zrf = &table;
    st.cbt_rows = st.cbt_columns = 1;
    if (std::int32_t rc = PMM_Alloc_POLMaskWork(&st.work, static_cast<int>(model.p_mask_entry.size()),
                                                model.p_mask_entry.data(), 4))
      return rc;
    return PMM_Alloc_POLMaskPattern(&st, &model, nullptr, 1, &ink);
  });
  // Work words, start bytes, CRPM table, records, offset tables 4, 5 and 9,
  // rotated words, rotated words with a height, dither, stored rows, their values.
  EXPECT_EQ(codes, Pick(std::set<std::int32_t>{10313, 10328, 10308, 10329, 10324, 10325, 10326, 10304, 10306, 10309,
                                               10327},
                        std::set<std::int32_t>{34, 77, 27, 78, 49, 50, 51, 36, 38, 48, 75, 76}));
}

// The weaving encoder's record and its buffers.
TEST(MwGenEncoder, RefusedBuffersAnswerTheirCodes) {
  RSC_INSTANCE rsc;
  rsc.esc.reset(new ESC_RESOURCE);
  ZRC_CONFIG cfg;
  cfg.max_line_bytes = 16;
  cfg.nozzle_num = 8;
  const ZRF_COMMON table = mwtest::RefusingTable();
  const std::set<std::int32_t> codes = mwtest::RefusalCodes([&] {
    ZRC_INSTANCE* z = nullptr;
    const std::int32_t rc = ZRC_Constructor(&z, &table, &rsc, &cfg);
    ZRC_Destructor(z);
    return rc;
  });
  EXPECT_EQ(codes, Pick(std::set<std::int32_t>{40301, 40302}, std::set<std::int32_t>{301, 302}));
}

// ---------------------------------------------------------- simple transform

TEST_F(MwEntry, ChunkCodedToExactlyItsRawSize) {
  UseModel(mw::BuildSimpleTransform(1, 1, {{1, 0x11}}));
  void* inst = nullptr;
  Page(&inst, 1, 0, codes, 4);
  const std::uint8_t line[4] = {0xAA, 0xAA, 0xBB, 0xBB};  // two runs: 4 coded bytes
  ASSERT_EQ(Draw(inst, line, nullptr, 1, 0), 0);
  ASSERT_EQ(IRAC_EndPage(inst), 0);
  IRAC_EndJob(inst);
  mw::CommandDecoder d = Decode();
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(d.images[0].mode, Pick(4, 5));
  EXPECT_EQ(d.images[0].bytes_per_line, 4);
  EXPECT_EQ(d.images[0].rows[0], (std::vector<std::uint8_t>{0xAA, 0xAA, 0xBB, 0xBB}));
}

TEST_F(MwEntry, ThirtyTwoInksLastOneOnly) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> table;
  std::int8_t inks[32];
  for (int i = 0; i < 32; ++i) {
    table.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x40 + i)});
    inks[i] = static_cast<std::int8_t>(i);
  }
  UseModel(mw::BuildSimpleTransform(2, 0, table));
  void* inst = nullptr;
  Page(&inst, 1, 0, inks, 2, 32);
  std::vector<std::uint8_t> planes(32 * 2, 0);
  planes[31 * 2 + 1] = 0x01;  // ink 31, dot 15
  ASSERT_EQ(Draw(inst, planes.data(), nullptr, 1, 0, 2), 0);
  ASSERT_EQ(IRAC_EndPage(inst), 0);
  IRAC_EndJob(inst);
  mw::CommandDecoder d = Decode();
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(d.dots[0x40 + 31], (std::set<Dot>{{0, 15, 1}}));
}

TEST_F(MwEntry, RasterRecordsRefused) {
  UseModel(mw::BuildSimpleTransform(2, 0, {{1, 0x11}}));
  const std::uint8_t line[8] = {0x80};
  struct Row {
    const char* what;
    std::function<std::int32_t(MwEntry&, void*)> run;
    std::int32_t current = 90109, older = 616;
  };
  const std::uint8_t* three[3] = {line, line, line};
  const Row rows[] = {
      // The current records may hold more lines.
      {"v_size 3",
       [&](MwEntry&, void* i) {
         const IRACS_RASTERDATA d{three, 0, 3, 0};
         return IRAC_DrawData(i, &d);
       },
       0, 616},
      {"a start before the last emitted line",
       [&](MwEntry& t, void* i) {
         EXPECT_EQ(t.Draw(i, line, line, 2, 0), 0);  // one chunk of two lines sent
         return t.Draw(i, line, nullptr, 1, 1);
       }},
      // The current generation takes it into the next slot.
      {"a start before the lines received",
       [&](MwEntry& t, void* i) {
         EXPECT_EQ(t.Draw(i, line, nullptr, 1, 2), 0);  // lines 0 and 1 sent, line 2 kept
         return t.Draw(i, line, nullptr, 1, 2);
       },
       0, 616},
  };
  for (const Row& r : rows) {
    void* inst = nullptr;
    Page(&inst, 1, 0, codes);
    EXPECT_EQ(r.run(*this, inst), Pick(r.current, r.older)) << r.what;
    IRAC_EndPage(inst);
    IRAC_EndJob(inst);
  }
  void* inst = nullptr;
  EXPECT_EQ(Start(&inst, 8, 8, 33), Pick(90102, 603));
  codes[0] = 9;  // not in the ink table
  ASSERT_EQ(Start(&inst, 8), 0);
  std::int32_t b = 1;
  ASSERT_EQ(IRAC_SetValue(inst, 2, &b), 0);
  EXPECT_EQ(IRAC_StartPage(inst, 0, codes), Pick(90104, 611));
  IRAC_EndJob(inst);
}

TEST_F(MwEntry, ChunksOfTenLines) {
  UseModel(mw::BuildSimpleTransform(4, 0, {{1, 0x11}}));
  void* inst = nullptr;
  Page(&inst, 1, 0, codes);
  std::uint8_t line[8] = {};
  for (int l = 0; l < 10; l += 2) {
    line[0] = static_cast<std::uint8_t>(l + 1);
    ASSERT_EQ(Draw(inst, line, line, 2, l), 0);
  }
  ASSERT_EQ(IRAC_EndPage(inst), 0);
  IRAC_EndJob(inst);
  mw::CommandDecoder d = Decode();
  ASSERT_EQ(d.images.size(), 3u);
  EXPECT_EQ(d.images[0].lines, 4);
  EXPECT_EQ(d.images[1].lines, 4);
  EXPECT_EQ(d.images[2].lines, 2);
  EXPECT_EQ(d.images[2].vpos, 8);
}

// Left offset 13 with two bits a dot: byte offset 3, bit shift 2; the dots
// land at 13 and on.
TEST_F(MwEntry, LeftOffsetsPlaceTheDots) {
  for (const auto& [bits, left] : {std::pair{2, 13}, std::pair{1, 5}, std::pair{2, 16}}) {
    UseModel(mw::BuildSimpleTransform(2, 1, {{1, 0x11}}));
    sent_.clear();
    void* inst = nullptr;
    Page(&inst, bits, left, codes);
    const std::uint8_t line[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0x01};
    ASSERT_EQ(Draw(inst, line, nullptr, 1, 0), 0);
    ASSERT_EQ(IRAC_EndPage(inst), 0);
    IRAC_EndJob(inst);
    mw::CommandDecoder d = Decode();
    const std::int64_t last = bits == 2 ? 31 : 63;
    std::set<Dot> want = {{0, left + last, 1}};
    if (bits == 2)
      want.insert({0, left + 0, 3});
    else
      want.insert({{0, left + 0, 1}, {0, left + 1, 1}});
    EXPECT_EQ(d.dots[0x11], want) << bits << " " << left;
  }
}

// ----------------------------------------------------------------------- trace

TEST_F(MwGen, TraceFilesOfTwoHandles) {
  UseLog();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(MWIF_Initialize(&a, &init_), 0);
  ASSERT_EQ(MWIF_Initialize(&b, &init_), 0);
  EXPECT_EQ(MWIF_Terminate(a, 0), 0);
  EXPECT_EQ(MWIF_Terminate(b, 0), 0);
  const std::string prefix = log_.GetPrefix();
  EXPECT_EQ(std::filesystem::exists(prefix + "API_MW1.log"), !kQ3);
  EXPECT_EQ(std::filesystem::exists(prefix + "API_MW2.log"), !kQ3);
  EXPECT_EQ(std::filesystem::exists(prefix + "API_MW.log"), kQ3);
  const std::string one = Read(prefix + Pick<std::string>("API_MW1.log", "API_MW.log"));
  EXPECT_EQ(Count(one, "[MWIF_Initialize]"), Pick(1, 2));
}

TEST_F(MwGen, TraceOfTheJobStart) {
  UseLog();
  EXPECT_EQ(InitOnce(), 0);
  const std::string t = Trace();
  EXPECT_EQ(Count(t, "major_version"), Pick(1, 0));
  EXPECT_EQ(Count(t, "unit_expanded_no"), Pick(1, 0));
  EXPECT_EQ(Count(t, "exparams_num"), Pick(1, 0));
  EXPECT_EQ(Count(t, "offarea_top32"), Pick(1, 0));
  EXPECT_EQ(Count(t, "\t p_value(out)\n"), Pick(1, 0));
  EXPECT_EQ(Count(t, "\t p_value\n"), Pick(0, 1));
  EXPECT_EQ(Count(t, "offarea_top = 0\n"), 1);
  EXPECT_EQ(Count(t, "\t\t paper_source = 0\n"), 1);
  CMwDebugLog d;
  d.SetLogPtr(&log_);
  const std::uint8_t head = 3;
  const std::int32_t length = 500;
  d.DumpAPI_IRAC_SetValue(513, &head);
  d.DumpAPI_ReturnCode(0);
  d.DumpAPI_IRAC_SetValue(1, &length);
  const std::string path = d.Path();
  const std::string s = Read(path);
  EXPECT_EQ(Count(s, "ESCi_HEADNO"), Pick(1, 0));
  EXPECT_EQ(Count(s, "\t kind = 513\n"), Pick(0, 1));
  EXPECT_EQ(Count(s, "[MW_SetValue]\n\t kind = 1\n"), 1);
}

// A null log object switches the trace off instead of being read.
TEST_F(MwGen, NullLogDisablesTheTrace) {
  UseLog();
  init_.log = nullptr;
  EXPECT_EQ(InitOnce(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::string(log_.GetPrefix()) + Pick<std::string>("API_MW1.log", "API_MW.log")));
  CMwDebugLog d;
  d.SetLogPtr(nullptr);
  EXPECT_FALSE(d.On());
  d.DumpAPI_Terminate();
  d.DumpAPI_ReturnCode(0);
}

// ------------------------------------------------------------------ end to end

struct Band {
  std::int32_t position, lines;
};

class MwBands : public MwGen, public ::testing::WithParamInterface<std::tuple<int, bool, bool>> {};

// Bands from a model file through the exports: the decoder rebuilds exactly
// the dots handed in (two inks, uneven bands with gaps).
TEST_P(MwBands, DecoderRebuildsTheDots) {
  const auto [bits, rle, with256] = GetParam();
  std::vector<std::pair<int, std::vector<std::uint8_t>>> res = {
      {768, mw::BuildSimpleTransform(8, rle ? 1 : 0, {{1, 0x11}, {2, 0x12}})}};
  if (with256) res.push_back({256, mw::BuildCompressed(mw::SmallModel(1, 6))});
  mw::WriteModelFile(modelPath_, res);
  store_.ints[1568] = {bits};
  init_.inkNum = 2;
  const int h = (64 * bits + 7) / 8;
  void* handle = nullptr;
  ASSERT_EQ(MWIF_Initialize(&handle, &init_), 0);
  std::mt19937 rng(static_cast<unsigned>(bits * 4 + rle * 2 + with256));
  std::map<int, std::set<Dot>> want;
  const Band bands[] = {{0, 3}, {3, 5}, {11, 1}, {12, 7}, {30, 2}};
  for (const Band& b : bands) {
    // planes: ink j, line k at j * lines * h + k * h
    std::vector<std::uint8_t> data(static_cast<std::size_t>(2 * b.lines * h), 0);
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < b.lines; ++k)
        for (int x = 0; x < h; ++x) {
          std::uint8_t v = (rng() % 3 == 0) ? static_cast<std::uint8_t>(rng()) : 0;
          if (rng() % 4 == 0) v = 0xFF;
          data[static_cast<std::size_t>((j * b.lines + k) * h + x)] = v;
          const int per = 8 / bits;
          for (int q = 0; q < per; ++q) {
            const int dv = (v >> (8 - bits * (q + 1))) & ((1 << bits) - 1);
            if (dv != 0) want[0x11 + j].insert({b.position + k, x * per + q, dv});
          }
        }
    MW_DO_PARAM_ST p{2, b.lines * h, data.data(), 2 * h, b.lines, b.position, 0};
    ASSERT_EQ(MWIF_DoMicroWeave(handle, &p), 0);
  }
  mw::CommandDecoder d = Finish(handle);
  EXPECT_EQ(d.dots[0x11], want[0x11]);
  EXPECT_EQ(d.dots[0x12], want[0x12]);
  std::size_t total = 0;
  for (const auto& [c, s] : want) total += s.size();
  EXPECT_EQ(d.dot_count, total);
  bool compressed = false;
  for (const auto& img : d.images) compressed = compressed || img.mode == 1 || img.mode == 5;
  EXPECT_EQ(compressed, rle);
}

INSTANTIATE_TEST_SUITE_P(Generations, MwBands,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Bool(), ::testing::Bool()));

// ------------------------------------------------------------------ deliverable

TEST_F(MwGen, DeliverableExportsAndRunsAPage) {
  const std::string lib = std::string(ZR_OUT_DIR) + "/lib" + Pick<std::string>("ZRHR_MWQ9", "ZRHR_MWQ3") + ".so";
  FILE* p = popen(("nm -D --defined-only '" + lib + "' | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | grep -v '^_' | sort")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  std::string names;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) names += buf;
  pclose(p);
  EXPECT_EQ(names, Pick<std::string>("MWIF_DoMicroWeave\nMWIF_Flush\nMWIF_Initialize\nMWIF_MoveDown\nMWIF_Terminate\n",
                                     "MWIF_DoMicroWeave\nMWIF_Initialize\nMWIF_MoveDown\nMWIF_Terminate\n"));
  void* so = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  auto init = reinterpret_cast<decltype(&MWIF_Initialize)>(dlsym(so, "MWIF_Initialize"));
  auto draw = reinterpret_cast<decltype(&MWIF_DoMicroWeave)>(dlsym(so, "MWIF_DoMicroWeave"));
  auto term = reinterpret_cast<decltype(&MWIF_Terminate)>(dlsym(so, "MWIF_Terminate"));
  ASSERT_TRUE(init != nullptr && draw != nullptr && term != nullptr);
  void* h = nullptr;
  ASSERT_EQ(init(&h, &init_), 0);
  std::vector<std::uint8_t> lines(10 * 8, 0);
  lines[8 * 3] = 0x40;
  MW_DO_PARAM_ST band{1, 8, lines.data(), 8, 10, 0, 0};
  ASSERT_EQ(draw(h, &band), 0);
  MW_DO_PARAM_ST end{};
  end.bPageEnd = 1;
  ASSERT_EQ(draw(h, &end), 0);
  EXPECT_EQ(term(h, 0), 0);
  dlclose(so);
  mw::CommandDecoder d = Decode();
  EXPECT_EQ(d.dots[0x11], (std::set<Dot>{{3, 1, 1}}));
}

}  // namespace
