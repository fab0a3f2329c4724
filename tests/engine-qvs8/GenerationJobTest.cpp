// Where the older 16-colour generation runs a job otherwise: one table of
// rows, each run on instances of both builds (Q8Build, Q3Build) with the
// answer of each generation.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8ColorCvt.h"
#include "halftone/engine/qvs8/Qvs8Read.h"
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

}  // namespace
}  // namespace zr::hte::q8test
