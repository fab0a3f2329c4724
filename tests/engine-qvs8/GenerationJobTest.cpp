// Where the older 16-colour generation runs a job otherwise: one table of
// rows, each run on instances of both builds (Q8Build, Q3Build) with the
// answer of each generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/ExtraTables.h"
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"
#include "halftone/engine/qvs8/Qvs8HtCtrl.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
#include "halftone/engine/qvs8/Qvs8RhData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"
#include "tests/engine-qvs8/Q8XmtpSupport.h"

namespace zr::hte::q8test {
namespace {

template <class B>
constexpr bool kOlder = std::is_same_v<B, Q3Build>;

template <class B>
uint32_t Pick(uint32_t current, uint32_t older) {
  return kOlder<B> ? older : current;
}

// A job of the photo mode whose instance carries the rules of build B.
template <class B>
struct GenJob : Q8Job {
  uint32_t Create(uint32_t mask = 0) {
    QVS_DeleteInstance(handle);
    handle = nullptr;
    return QVSCreateInstanceOf<B>(&handle, &image, &halftone, &option, &cb, mask);
  }
};

template <class B>
class GenerationJob : public ::testing::Test {};

using SixteenColourBuilds = ::testing::Types<Q8Build, Q3Build>;
TYPED_TEST_SUITE(GenerationJob, SixteenColourBuilds);

constexpr uint32_t kCurrentXmtp = 1, kNormal = 2, kRefused = 3;
// A converter refused for its input type (detail 9002).
constexpr uint32_t kQvsInputTypeRefused = 0;

TYPED_TEST(GenerationJob, IntentOfTheInstance) {
  using B = TypeParam;
  struct Row {
    int32_t intent, second;
    uint32_t current, older;
  };
  const Row rows[] = {
      {7, -1, kCurrentXmtp, kCurrentXmtp},
      {24, -1, kCurrentXmtp, kNormal},
      {3, 7, kRefused, kNormal},
      {7, 24, kCurrentXmtp, kCurrentXmtp},
      {7, 3, kRefused, kCurrentXmtp},
      {3, -1, kNormal, kNormal},
  };
  for (const Row& r : rows) {
    GenJob<B> j;
    j.halftone.intent_type = r.intent;
    j.option.intchg_intent_type = r.second;
    const uint32_t want = Pick<B>(r.current, r.older);
    const uint32_t rc = j.Create();
    if (want == kRefused) {
      EXPECT_EQ(rc, 20005u) << r.intent << "," << r.second;
      continue;
    }
    ASSERT_EQ(rc, 0u) << r.intent << "," << r.second;
    EXPECT_EQ(j.Inst()->intent_info, want == kCurrentXmtp ? -1 : 0) << r.intent << "," << r.second;
  }
}

TYPED_TEST(GenerationJob, ConverterKind) {
  using B = TypeParam;
  struct Row {
    int32_t input, intent;
    uint32_t current, older;  // converter kind, or the detail of a refusal
  };
  const Row rows[] = {
      {3, 7, kQvsCnvModeXmtp, kQvsCnvModeXmtp},
      {3, 24, kQvsCnvModeXmtp, kQvsCnvMode3D},
      {3, 3, kQvsCnvMode3D, kQvsCnvMode3D},
      {4, 24, kQvsInputTypeRefused, kQvsCnvMode4D},
      {4, 7, kQvsInputTypeRefused, kQvsInputTypeRefused},
  };
  for (const Row& r : rows) {
    GenJob<B> j;
    j.image.input_type = r.input;
    j.halftone.intent_type = r.intent;
    ASSERT_EQ(j.Create(), 0u);
    MgrMemMgr* mem = j.Inst()->mem_mgr;
    CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
    ASSERT_NE(colours, nullptr);
    ClearDetail();
    const QvsColorCvtCtrl* c = QVSCreateColorCvtController(j.Inst(), colours, mem);
    const uint32_t want = Pick<B>(r.current, r.older);
    if (want == kQvsInputTypeRefused) {
      EXPECT_EQ(c, nullptr) << r.input << " " << r.intent;
      EXPECT_EQ(DetailNow(), kQvsCnvInputType) << r.input << " " << r.intent;
    } else {
      ASSERT_NE(c, nullptr) << r.input << " " << r.intent << " detail " << DetailNow();
      EXPECT_EQ(c->mode, want) << r.input << " " << r.intent;
    }
  }
}

// An XMTP Rastel2 or Rastel3 job whose option record names a second intent:
// the current build refuses to build data it cannot serve both intents
// with; the older one has no second intent to serve.
TYPED_TEST(GenerationJob, SecondIntentAtJobStart) {
  using B = TypeParam;
  struct Row {
    uint32_t mask;
    uint32_t current, older;
  };
  const Row rows[] = {{1, 20221, 0}, {2, 20222, 0}};
  for (const Row& r : rows) {
    GenJob<B> j;
    UseSixColourXmtpMode(j.host, j.halftone);
    j.option.intchg_intent_type = 7;
    ASSERT_EQ(j.Create(r.mask), 0u) << DetailNow();
    EXPECT_EQ(QVS_StartJob(j.handle), Pick<B>(r.current, r.older)) << "mask " << r.mask << " detail " << DetailNow();
  }
}

// The job reads the print-mode index with its generation's parser.
TYPED_TEST(GenerationJob, IndexOfTheJob) {
  using B = TypeParam;
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  t.modes.push_back(testkit::IndexModeLine(PhotoMode(), t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo"};
  for (int i = 2; i < 36; ++i) t.colorDocTypes.push_back("d" + std::to_string(i));
  t.monoDocTypes = {"photo", "graphics"};
  GenJob<B> j;
  j.host.SetResourceText(0, t.Build());
  ASSERT_EQ(j.Create(0), 0u);
  ClearDetail();
  EXPECT_EQ(QVS_StartJob(j.handle), Pick<B>(0, 20205));
  EXPECT_EQ(DetailNow(), Pick<B>(0, 4254));
}

// A second print mode: the same dither identifiers share the first mode's
// dither resource manager; another identifier is refused in both, since
// neither dither kind may differ between the modes.
TYPED_TEST(GenerationJob, SecondModeDither) {
  using B = TypeParam;
  struct Row {
    const char* column;
    const char* value;
    uint32_t result;
  };
  const Row rows[] = {{"ubec_dither", "40", 0}, {"ubec_vinfo", "42", 4129}, {"ubec_dither", "43", 4129}};
  for (const Row& r : rows) {
    GenJob<B> j;
    ModeLine second = PhotoMode();
    second["DocType"] = "text";
    second[r.column] = r.value;
    j.host.SetResourceText(0, IndexOf({PhotoMode(), second}));
    j.host.SetResource(42, Offsets());
    j.host.SetResource(43, PlainDither(4, 4));
    j.option.intchg_intent_type = kText;
    ASSERT_EQ(j.Create(0), 0u);
    _QVS_INSTANCE* in = j.Inst();
    MgrMemMgr* mem = in->mem_mgr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
    QvsReadController* rc = QVSCreateResReadController(&in->cb, mem);
    ASSERT_NE(rc, nullptr);
    rc->generation = in->generation;
    ASSERT_EQ(QVSFindPrintMode(rc, &in->halftone, in->mdf_intent), 0u);
    ASSERT_EQ(QVSGetIntentNum(rc), 2);
    ClearDetail();
    EXPECT_EQ(QVSReadAllResource(rc, colours), r.result) << r.column << " " << r.value;
    if (r.result == 0) {
      EXPECT_EQ(QVSGetDthResMgr(rc, 1), QVSGetDthResMgr(rc, 0));
    } else {
      EXPECT_EQ(DetailNow(), 4154u);
    }
    EXPECT_EQ(QVSDeleteResReadController(rc), 0u);
  }
}

// An output colour without a code in the middle of the list (output type 5
// of installed extra tables: codes 1, none, 3, 0): the current build stops
// collecting the SML double-gamma pairs there; the older one leaves that
// colour's pair unset and fills the later ones.
TYPED_TEST(GenerationJob, SmlDoubleGammaPastAColourWithoutCode) {
  using B = TypeParam;
  std::vector<uint32_t> row(kCgrRowWords, 0);
  const uint32_t codes[] = {1, kAbsent, 3, 0};
  row[0] = 5;
  row[1] = 4;
  for (uint32_t i = 0; i < 4; ++i) row[2 + i] = codes[i];
  CgrExtraTables extra{};
  extra.flag = 31;
  extra.base_output = extra.lut = CgrExtraTable{1, row.data()};
  ExtraOutputTables<Q8Build>::Set(&extra);
  {
    GenJob<B> j;
    j.halftone.output_type = 5;
    ASSERT_EQ(j.Create(0), 0u) << DetailNow();
    ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
    int32_t lut0 = 0, lut255 = 0, sml0[16], sml255[16];
    QVS_GetDoubleGamma(j.handle, &lut0, &lut255, sml0, sml255);
    const std::vector<int32_t> want0 = kOlder<B> ? std::vector<int32_t>{100, -1, 100, 100}
                                                 : std::vector<int32_t>{100, -1, -1, -1};
    EXPECT_EQ(std::vector<int32_t>(sml0, sml0 + 4), want0);
    EXPECT_EQ(std::vector<int32_t>(sml255, sml255 + 4), want0);
  }
  ExtraOutputTables<Q8Build>::Reset();
}

// An XMTP job's RH data: its LUT has no UBEC debug tables. The current build
// leaves the missing tables unreported for an XMTP intent; the older one has
// no intent info to tell and reports them.
TYPED_TEST(GenerationJob, XmtpUbecWithoutDebugTables) {
  using B = TypeParam;
  GenJob<B> j;
  UseSixColourXmtpMode(j.host, j.halftone);
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  ClearDetail();
  EXPECT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  EXPECT_EQ(DetailNow(), Pick<B>(0, 7651));
}

// The SML numbers of a six-colour XMTP job (one print mode): six distinct
// merged SMLs are numbered 0 to 5 in halftone order and slots 6 and 7 stay
// empty; when halftone colours 2 and 4 share one LUT column their SMLs are
// equal, colour 4 takes colour 2's number and five SMLs are written.
TYPED_TEST(GenerationJob, XmtpSmlNumbers) {
  for (bool shared : {false, true}) {
    GenJob<TypeParam> j;
    UseSixColourXmtpMode(j.host, j.halftone);
    if (shared) {
      // Halftone colours 2 and 4 (codes 3 and 4) are LUT columns 4 and 1.
      j.host.SetResource(10, SixColourXmtpLut([](uint32_t r, uint32_t k) { return SixValue(r, k == 1 ? 4 : k); }));
    }
    ASSERT_EQ(j.Create(4), 0u) << DetailNow();
    ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
    const QvsRhData& r = *j.Inst()->rh_data->data;
    const std::vector<uint8_t> row0(r.sml_slot, r.sml_slot + 6);
    const std::vector<uint8_t> row1(r.sml_slot + kQvsRhColors, r.sml_slot + kQvsRhColors + 6);
    EXPECT_EQ(row1, row0);
    // Numbers are given in order of first use; colour 4 repeats colour 2's.
    const std::vector<uint8_t> want =
        shared ? std::vector<uint8_t>{0, 1, 2, 3, 2, 4} : std::vector<uint8_t>{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(row0, want);
    EXPECT_EQ(r.sml_num, shared ? 5u : 6u);
    for (uint32_t slot = 0; slot < kQvsRhColors; ++slot) {
      EXPECT_EQ(r.sml_rate[slot].data != nullptr, slot < r.sml_num) << slot;
    }
  }
}

// An XMTP job (intent type 7) whose LUT has no XMTP table cannot build its RH
// data in either generation.
TYPED_TEST(GenerationJob, XmtpRhWithoutXmtpTable) {
  GenJob<TypeParam> j;
  UseSixColourXmtpMode(j.host, j.halftone);
  j.host.SetResource(10, Lut());
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  EXPECT_EQ(QVS_StartJob(j.handle), 20209u);
}

// The six-colour XMTP mode, its index line changed as given.
template <class B>
void UseSixColourXmtpModeWith(GenJob<B>& j, const ModeLine& changes) {
  UseSixColourXmtpMode(j.host, j.halftone);
  ModeLine mode = PhotoMode();
  mode["DocType"] = "xmtp";
  for (const auto& [column, value] : changes) mode[column] = value;
  j.host.SetResourceText(0, IndexOf({mode}));
}

// An XMTP job (intent type 7) whose print mode names no SML resource: its
// first entry has no SML data manager, and the RH data build fails in
// either generation.
TYPED_TEST(GenerationJob, XmtpRhWithoutSmlDataManager) {
  GenJob<TypeParam> j;
  UseSixColourXmtpModeWith(j, {{"cSMB-ID", "0"}, {"mSMB-ID", "0"}});
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  EXPECT_NE(QVS_StartJob(j.handle), 0u) << "code " << DetailNow();
  EXPECT_EQ(j.Inst()->rh_data, nullptr);
}

// A hybrid XMTP job (halftone type 5), whose RH flag bytes start at 255:
// each output colour's flag byte becomes the smaller dot kind of the SMLs
// that rows 0 and 1 of the number table name for it, in both generations
// (the older one numbers both rows alike). The dot kind is read back from
// the written three-dot rate tables: small dots where any gradation has
// more small than medium, else medium, else large, else none.
TYPED_TEST(GenerationJob, XmtpFlagBytesFromTheNumberedSmls) {
  GenJob<TypeParam> j;
  UseSixColourXmtpModeWith(j, {{"Halftone", "hybrid"}});
  j.halftone.ht_type = 5;
  ASSERT_EQ(j.Create(4), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  const QvsRhData& r = *j.Inst()->rh_data->data;
  const auto kind = [&](uint8_t slot) {
    const QvsRhTable& t = r.sml_rate[slot];
    int64_t small = 0, medium = 0, large = 0;
    for (uint32_t at = 0; at + 6 <= t.size; at += 6) {
      const auto rate = [&](uint32_t k) { return int64_t{t.data[at + 2 * k]} | int64_t{t.data[at + 2 * k + 1]} << 8; };
      small += rate(0) - rate(1);
      medium += rate(1) - rate(2);
      large += rate(2);
    }
    return static_cast<uint8_t>(small != 0 ? 1 : medium != 0 ? 2 : large != 0 ? 3 : 0);
  };
  ASSERT_EQ(r.color_num, 6u);
  for (uint32_t o = 0; o < 6; ++o) {
    const uint8_t a = kind(r.sml_slot[o]), b = kind(r.sml_slot[kQvsRhColors + o]);
    EXPECT_EQ(r.dot_use[o], std::min(a, b)) << "colour " << o;
  }
}

// Two XMTP print modes (intent types 7 and 24) whose second names another
// XMTP LUT: the current build binarizes each switch position through its
// mode's LUT and numbers the RH SMLs of both modes, each merged through its
// own LUT; the older one reads the first mode's LUT for both, so the second
// switch position's numbers are the first's.
TYPED_TEST(GenerationJob, XmtpLutOfTwoModes) {
  using B = TypeParam;
  GenJob<B> j;
  UseSixColourXmtpMode(j.host, j.halftone);
  ModeLine first = PhotoMode();
  first["DocType"] = "xmtp";
  ModeLine second = first;
  second["DocType"] = "x24";
  second["CMM-ID"] = "11";
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  t.modes = {testkit::IndexModeLine(first, t.columns), testkit::IndexModeLine(second, t.columns)};
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  for (int i = 0; i < 25; ++i) t.colorDocTypes.push_back(i == 7 ? "xmtp" : i == 24 ? "x24" : "d" + std::to_string(i));
  t.monoDocTypes = {"photo", "graphics"};
  j.host.SetResourceText(0, t.Build());
  // The second LUT: the first's amounts for four inks, half of them for the
  // last two (so that the current build's two modes stay within eight SMLs).
  j.host.SetResource(11, SixColourXmtpLut([](uint32_t r, uint32_t k) { return SixValue(r, k) / (k < 4 ? 1 : 2); }));
  j.option.intchg_intent_type = 24;
  // The current build makes no Rastel2 data for an XMTP job with a second
  // intent (20221), so its binarizer is seen in the older generation only.
  ASSERT_EQ(j.Create(kOlder<B> ? 5 : 4), 0u) << DetailNow();
  ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
  if (kOlder<B>) {
    const QvsRastel2Data* r2 = j.Inst()->ht_ctrl->r2;
    ASSERT_NE(r2->lut[1], nullptr);
    ASSERT_NE(r2->lut[1]->xmtp, r2->lut[0]->xmtp);
    const XMTPLutInfo* list[kQvsIntents];
    QVSHtc_GetBinarizeXmtp(j.Inst()->ht_ctrl, list);
    EXPECT_EQ(list[0], r2->lut[0]->xmtp);
    EXPECT_EQ(list[1], r2->lut[0]->xmtp);
  }
  const QvsRhData& r = *j.Inst()->rh_data->data;
  const std::vector<uint8_t> row0(r.sml_slot, r.sml_slot + 6);
  const std::vector<uint8_t> row1(r.sml_slot + kQvsRhColors, r.sml_slot + kQvsRhColors + 6);
  if (kOlder<B>) {
    EXPECT_EQ(row1, row0);
    EXPECT_EQ(r.sml_num, 6u);
  } else {
    EXPECT_NE(row1, row0);
    EXPECT_EQ(r.sml_num, 8u);
  }
}

// The XMTP LUT info the halftone call hands to the binarizer of a one-mode
// XMTP job, at both switch positions: the mode's info with the XMTP grey
// converter (kind 4); none with the direct XMTP ink planes (kind 6), which
// read no LUT (the older generation hands none to any other converter), and
// whose binarizer needs none. A band halftones in both.
TYPED_TEST(GenerationJob, XmtpLutToTheBinarizer) {
  using B = TypeParam;
  struct Row {
    int32_t input, element;
    uint32_t kind;
    bool handed;  // in both generations
  };
  const Row rows[] = {{3, 1, kQvsCnvModeXmtp, true}, {106, 2, kQvsCnvModeDirectXmtp, false}};
  for (const Row& r : rows) {
    GenJob<B> j;
    UseSixColourXmtpMode(j.host, j.halftone);
    constexpr int32_t kW = 64;
    j.image = {r.input, r.element, 1, 0, kW};
    ASSERT_EQ(j.Create(1), 0u) << DetailNow();
    ASSERT_EQ(QVS_StartJob(j.handle), 0u) << DetailNow();
    const QvsHtController* ht = j.Inst()->ht_ctrl;
    ASSERT_EQ(ht->cnv->mode, r.kind);
    const XMTPLutInfo* list[kQvsIntents] = {};
    QVSHtc_GetBinarizeXmtp(ht, list);
    if (r.handed) {
      ASSERT_NE(ht->r2->lut[0], nullptr);
      ASSERT_NE(ht->r2->lut[0]->xmtp, nullptr);
    }
    const XMTPLutInfo* want = r.handed ? ht->r2->lut[0]->xmtp : nullptr;
    EXPECT_EQ(list[0], want) << r.input;
    EXPECT_EQ(list[1], want) << r.input;

    int32_t sizes[16] = {};
    ASSERT_EQ(QVS_GetOutputBufferSize(j.handle, sizes), 0u);
    ASSERT_EQ(QVS_StartPage(j.handle, nullptr), 0u);
    const size_t planes = r.input == 3 ? 6 : 12;  // two lines of RGB or of six inks
    std::vector<std::vector<uint16_t>> in(planes, std::vector<uint16_t>(kW));
    for (size_t i = 0; i < planes; ++i)
      for (int32_t x = 0; x < kW; ++x) in[i][static_cast<size_t>(x)] = static_cast<uint16_t>(977u * (x + 5 * i));
    std::vector<const void*> inPtr;
    for (auto& p : in) inPtr.push_back(p.data());
    std::vector<std::vector<uint8_t>> out(12, std::vector<uint8_t>(static_cast<size_t>(sizes[0]), 0));
    std::vector<unsigned char*> outPtr;
    for (auto& p : out) outPtr.push_back(p.data());
    EXPECT_EQ(QVS_Halftone(j.handle, outPtr.data(), nullptr, inPtr.data(), nullptr, kW, 0, 2, 0), 0u)
        << r.input << " detail " << DetailNow();
    std::vector<uint8_t> all;
    for (auto& p : out) all.insert(all.end(), p.begin(), p.end());
    EXPECT_NE(all, std::vector<uint8_t>(all.size(), 0)) << r.input;
  }
}

}  // namespace
}  // namespace zr::hte::q8test
