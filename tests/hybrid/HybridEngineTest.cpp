// Hybrid print modes through the engine's band path: the planes of a band
// against the per-pixel reference run line by line with error lines kept by
// the test, errors carried across bands, page start and the set-up result.
#include <gtest/gtest.h>

#include <algorithm>

#include "HybridFixture.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/hybrid/HybridEngine.h"
#include "testkit/engine/BandJobKit.h"

namespace {

using namespace hybridfix;

struct Mode {
  int32_t htType, bits, hRes, vRes;
};

constexpr int32_t kWidth = 96, kOffset = 5, kSize = 83;

// A hybrid job over generated resources, its input and a band runner.
struct HybridJob {
  zr::testkit::BandJobKit kit;
  uint32_t hc = 0, bytes = 0;
  std::vector<uint8_t> rgb[6];

  static zr::testkit::BandJobShape Shape(const Mode& m) {
    zr::testkit::BandJobShape s;
    s.width = kWidth;
    s.bits = m.bits;
    s.htType = m.htType;
    s.hResolution = m.hRes;
    s.vResolution = m.vRes;
    return s;
  }
  explicit HybridJob(const Mode& m) : kit(Shape(m)) {
    hc = Htc_GetHalftoneColorNum(kit.htc);
    bytes = Htc_GetWriteOutBufSize(kit.htc, 0);
    for (int i = 0; i < 6; ++i) {
      rgb[i].resize(kWidth);
      zr::testkit::FillRgb(rgb[i], i % 3, i / 3, zr::testkit::BandContent::Noise);
    }
  }
  uint32_t SetUp() { return Htc_SetHybridED(kit.htc, kit.settings, &kit.halftone, kit.colours, kit.mem); }
  // planes[l][k] of `lines` lines starting at input line `first` (0 or 1).
  std::vector<std::vector<uint8_t>> Band(int first, int lines, int32_t vPosition, uint32_t* result, int heads = 1) {
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(heads * lines) * hc, std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    const uint8_t* input[6];
    for (int l = 0; l < lines; ++l)
      for (int c = 0; c < 3; ++c) input[l * 3 + c] = rgb[(first + l) * 3 + c].data();
    *result = Htc_Halftone<CprBuild>(kit.htc, out.data(), nullptr, input, nullptr, kSize, kOffset, lines, vPosition);
    return planes;
  }
  std::vector<std::vector<uint8_t>> Inks(int32_t vPosition) {
    const uint32_t n = Cgr_GetLutColorNum(kit.colours);
    std::vector<std::vector<uint8_t>> inks(2 * n, std::vector<uint8_t>(Htc_GetWriteInkBufSize(kit.htc), 0));
    std::vector<void*> ptr;
    for (auto& i : inks) ptr.push_back(i.data());
    const uint8_t* input[6];
    for (int i = 0; i < 6; ++i) input[i] = rgb[i].data();
    int32_t start = 0, size = 0;
    EXPECT_EQ(Htc_ConvertColor(kit.htc, ptr.data(), &start, &size, input, nullptr, kSize, kOffset, 2, vPosition), 0u);
    return inks;
  }
  BzhHybridED* Object(uint32_t k) { return static_cast<BzhHybridED*>(kit.htc->brz->bzs->hybrid[k]); }
};

// The reference side of one colour of a job: its member, its matrix with the
// thresholds as 0..4095 (the engine stores them raised by 8192, which leaves
// bit 12 of the difference alone), its SML rates and its first error line.
struct ColourModel {
  ref::HybridMember spec{};
  bool found = false;
  uint32_t lutOrder = 0;
  std::vector<uint16_t> cells;
  DthMatrix plain{};
  const DthOffset* offset = nullptr;
  const uint32_t* luts[2] = {};
  std::vector<int32_t> ed = std::vector<int32_t>(512);
  std::vector<int32_t> seeded;
  uint32_t bytes = 0;
  // Levels at which the colour's threshold tables differ from the reference's.
  std::vector<int> wrongThresholds;

  ColourModel(HybridJob& job, uint32_t k, bool allEdOnly) : bytes(job.bytes) {
    const uint32_t code = Cgr_GetHalftoneColorCode(job.kit.colours, static_cast<int32_t>(k));
    const uint32_t o = Cgr_GetOutputColorOrder(job.kit.colours, code);
    lutOrder = Cgr_GetLutColorOrder(job.kit.colours, code);
    const BzhHybridED* h = job.Object(k);
    for (const Member& c : AllMembers())
      if (h != nullptr && c.row->func == h->func && c.spec.bits == job.kit.shape.bits && c.spec.allEdOnly == allEdOnly) {
        spec = c.spec;
        found = true;
      }
    const DthMatrix* stored = job.kit.area->matrices[o];
    cells.assign(stored->thresh, stored->thresh + size_t{stored->sizeV} * stored->rowStride);
    for (auto& t : cells) t &= 0x0FFF;
    plain = *stored;
    plain.thresh = cells.data();
    offset = &job.kit.area->offsets[o];
    luts[0] = luts[1] = job.kit.sml->color[o].rate;
    ref::EdThresholds(ed.data());  // the reference's own curves, not the engine's
    wrongThresholds = hybridfix::WrongThresholds(h);
    const auto pixels = static_cast<uint32_t>(Int_Get1Color1LinePixelSize(job.kit.htc->interm));
    seeded = Seeded(Rdm_GetRandNum(job.kit.htc->random, (code & 0xFF) * 1031), pixels + 60);
  }
  std::vector<uint8_t> Run(std::vector<int32_t>& err, const std::vector<uint8_t>& ink, uint32_t nozzle) const {
    std::vector<uint8_t> want(bytes, 0);
    ref::HybridED(spec, want.data(), ink.data(), nullptr, err.data() + 30, luts, &plain, offset, ed.data(), kOffset,
                  kSize, nozzle);
    return want;
  }
};

const Mode kModes[] = {{5, 1, 600, 600}, {6, 1, 600, 600}, {5, 2, 600, 600}, {6, 2, 600, 600},
                       {5, 1, 1200, 600}, {6, 1, 1200, 600}, {5, 2, 1200, 600}, {6, 2, 1200, 600}};

TEST(HybridEngine, BandPlanesEqualTheReferenceLineByLine) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(testing::Message() << "type " << mode.htType << " bits " << mode.bits << " " << mode.hRes << "x"
                                    << mode.vRes);
    HybridJob job(mode);
    ASSERT_TRUE(job.kit.ok());
    ASSERT_EQ(job.SetUp(), 0u);
    uint32_t r = 1;
    const auto planes = job.Band(0, 2, 0, &r);
    ASSERT_EQ(r, 0u);
    size_t dots = 0;
    for (const auto& p : planes) dots += static_cast<size_t>(std::count_if(p.begin(), p.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_GT(dots, job.bytes);  // noise content: the planes carry dots
    const auto inks = job.Inks(0);
    const uint32_t lutNum = Cgr_GetLutColorNum(job.kit.colours);
    for (uint32_t k = 0; k < job.hc; ++k) {
      const ColourModel model(job, k, mode.htType == 5);
      ASSERT_TRUE(model.found);
      EXPECT_EQ(model.wrongThresholds, std::vector<int>()) << "table x 256 + level, colour " << k;
      EXPECT_EQ(model.spec.layoutKey, mode.hRes == mode.vRes ? 1 : 2);
      std::vector<int32_t> err = model.seeded;
      for (int l = 0; l < 2; ++l)
        EXPECT_EQ(planes[static_cast<size_t>(l) * job.hc + k],
                  model.Run(err, inks[static_cast<size_t>(l) * lutNum + model.lutOrder], static_cast<uint32_t>(l)))
            << "line " << l << " colour " << k;
    }
  }
}

TEST(HybridEngine, ErrorsCarryAcrossBandsAndPagesReseed) {
  for (const Mode& mode : {kModes[1], kModes[6]}) {
    HybridJob one(mode), split(mode);
    ASSERT_EQ(one.SetUp(), 0u);
    ASSERT_EQ(split.SetUp(), 0u);
    uint32_t r0 = 1, r1 = 1, r2 = 1;
    const auto whole = one.Band(0, 2, 0, &r0);
    auto first = split.Band(0, 1, 0, &r1);
    const auto second = split.Band(1, 1, 1, &r2);
    ASSERT_EQ(r0 | r1 | r2, 0u);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(whole, first);

    // Page start: every hybrid colour's current line is seeded for line 0.
    BzhHybridED* h = split.Object(0);
    ASSERT_NE(h, nullptr);
    std::fill(h->err->buff[0], h->err->buff[0] + h->err->entries, 77);
    ASSERT_EQ(Htc_StartPage(split.kit.htc), 0u);
    const uint32_t code = Cgr_GetHalftoneColorCode(split.kit.colours, 0) & 0xFF;
    EXPECT_EQ(std::vector<int32_t>(h->err->buff[0], h->err->buff[0] + h->err->entries),
              Seeded(Rdm_GetRandNum(split.kit.htc->random, code * 1031), h->err->entries));
    EXPECT_NE(Htc_StartPage(nullptr), 0u);
  }
}

TEST(HybridEngine, OneHeadToTwoAndBack) {
  // Lines 0 and 2 print every colour with one head, line 1 with two
  // (nozzles 40 and 41); the test keeps the two error lines itself.
  for (const Mode& mode : {kModes[1], kModes[3]}) {
    SCOPED_TRACE(testing::Message() << "bits " << mode.bits);
    HybridJob job(mode);
    ASSERT_EQ(job.SetUp(), 0u);
    const DstEntry rows[3] = {{{7, kDstHeadUnused}, {255, 0}}, {{40, 41}, {255, 255}}, {{9, kDstHeadUnused}, {255, 0}}};
    DstDataShift* shift = job.kit.htc->brz->bzs->shift;
    for (int32_t& i : shift->entry_index) i = 0;
    shift->entries_per_line = 1;
    shift->entry_bytes = sizeof(DstEntry);
    shift->last_line = 2;
    shift->table = rows;
    uint32_t r0 = 1, r1 = 1;
    const auto band = job.Band(0, 2, 0, &r0, 2);  // planes (head, line, colour)
    const auto third = job.Band(0, 1, 2, &r1, 2);
    ASSERT_EQ(r0 | r1, 0u);
    const auto inks01 = job.Inks(0), inks2 = job.Inks(2);
    const uint32_t lutNum = Cgr_GetLutColorNum(job.kit.colours);
    const size_t hc = job.hc;
    for (uint32_t k = 0; k < job.hc; ++k) {
      const ColourModel model(job, k, false);
      ASSERT_TRUE(model.found);
      std::vector<int32_t> a = model.seeded, b(a.size());
      EXPECT_EQ(band[k], model.Run(a, inks01[model.lutOrder], 7)) << "line 0 colour " << k;
      for (size_t i = 0; i < a.size(); ++i) b[i] = a[i] > 0 ? -(a[i] / 5) : a[i];
      EXPECT_EQ(band[hc + k], model.Run(a, inks01[lutNum + model.lutOrder], 40)) << "line 1 head 0 colour " << k;
      EXPECT_EQ(band[2 * hc + hc + k], model.Run(b, inks01[lutNum + model.lutOrder], 41))
          << "line 1 head 1 colour " << k;
      // Back to one head: it continues on the second head's line.
      EXPECT_EQ(third[k], model.Run(b, inks2[model.lutOrder], 9)) << "line 2 colour " << k;
    }
  }
}

TEST(HybridEngine, SetUpResults) {
  HybridJob noKernel({6, 2, 1080, 720});  // no layout key: no colour gets a kernel
  ASSERT_TRUE(noKernel.kit.ok());
  EXPECT_EQ(noKernel.SetUp(), kHtcHybridSetup);
  uint32_t r = 0;
  noKernel.Band(0, 1, 0, &r);
  EXPECT_EQ(r, 1520054u);  // a hybrid colour without its object fails the band

  HybridJob job({6, 1, 600, 600});
  EXPECT_EQ(Htc_SetHybridED(job.kit.htc, nullptr, &job.kit.halftone, job.kit.colours, job.kit.mem), kHtcHybridArgument);
  EXPECT_EQ(Htc_SetHybridED(job.kit.htc, job.kit.settings, nullptr, job.kit.colours, job.kit.mem), kHtcHybridArgument);
  _QVS_CPR_HALFTONE_INFO dither = job.kit.halftone;
  dither.ht_type = 3;
  // A missing argument is refused before the halftone type is looked at; an
  // ordered-dither job with all of them sets nothing up.
  struct Case {
    HtController* htc;
    const void* image;
    const CgrClrMgr* colours;
    uint32_t want;
  } cases[] = {{nullptr, job.kit.settings, job.kit.colours, kHtcHybridArgument},
               {job.kit.htc, nullptr, job.kit.colours, kHtcHybridArgument},
               {job.kit.htc, job.kit.settings, nullptr, kHtcHybridArgument},
               {job.kit.htc, job.kit.settings, job.kit.colours, 0u}};
  for (const Case& c : cases)
    EXPECT_EQ(Htc_SetHybridED(c.htc, c.image, &dither, c.colours, job.kit.mem), c.want)
        << (c.htc != nullptr) << (c.image != nullptr) << (c.colours != nullptr);
}

}  // namespace
