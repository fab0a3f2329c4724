// Hybrid print modes of the 16-colour build: a band's planes against the
// reference control run line by line over the job's own matrix and rates,
// errors carried across bands, a page start re-seeding line 0, and the job
// start refusing a mode where no colour gets a kernel.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "tests/engine-qvs8/Q8BandSupport.h"
#include "tests/hybrid/HybridFixture.h"

namespace zr::hte::q8test {
namespace {

struct Mode {
  int32_t htType, bits, hRes, vRes;
};

// The band job with its print mode turned hybrid (type 5 "hybrid", type 6
// "hybrid-ed") at the given resolution.
struct HybridJob : BandJob {
  explicit HybridJob(const Mode& m) : BandJob(m.bits) {
    ModeLine line = PhotoMode();
    line["OUT_BIT"] = std::to_string(m.bits);
    line["Halftone"] = m.htType == 5 ? "hybrid" : "hybrid-ed";
    line["H-RES"] = std::to_string(m.hRes);
    line["V-RES"] = std::to_string(m.vRes);
    testkit::IndexText t;
    t.columns = testkit::StandardIndexColumns();
    t.modes.push_back(testkit::IndexModeLine(line, t.columns));
    t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid", "hybrid-ed"};
    t.mediaNames = {"100", "plain", "glossy", "matte"};
    t.colorDocTypes = {"graphics", "photo", "text", "d3", "d4", "d5", "d6", "xmtp"};
    t.monoDocTypes = {"photo", "graphics"};
    host.SetResourceText(0, t.Build());
    halftone.ht_type = m.htType;
    halftone.h_resolution = m.hRes;
    halftone.v_resolution = m.vRes;
  }

  // planes[l x colours + c] of `lines` lines of `band` from input line `first`.
  std::vector<std::vector<uint8_t>> Halftone(const Band& band, int first, int lines, int32_t vPosition) {
    int32_t sizes[16] = {};
    EXPECT_EQ(QVS_GetOutputBufferSize(handle, sizes), 0u);
    bytes = static_cast<uint32_t>(sizes[0]);
    std::vector<std::vector<uint8_t>> planes(4 * static_cast<size_t>(lines), std::vector<uint8_t>(bytes, 0));
    std::vector<uint8_t*> out;
    for (auto& p : planes) out.push_back(p.data());
    const void* in[6];
    for (int i = 0; i < 3 * lines; ++i) in[i] = band.in[3 * first + i];
    int32_t generated = 0;
    EXPECT_EQ(QVS_Halftone(handle, out.data(), &generated, in, nullptr, kSize, kOffset, lines, vPosition), 0u);
    return planes;
  }
  std::vector<std::vector<uint8_t>> Inks(const Band& band, int32_t vPosition) {
    int32_t inkSize = 0;
    EXPECT_EQ(QVS_GetInkBufferSize(handle, &inkSize), 0u);
    std::vector<std::vector<uint8_t>> inks(8, std::vector<uint8_t>(static_cast<size_t>(inkSize), 0));
    std::vector<uint8_t*> out;
    for (auto& i : inks) out.push_back(i.data());
    int32_t start = 0, size = 0;
    const void* in[6];
    for (int i = 0; i < 6; ++i) in[i] = band.in[i];
    EXPECT_EQ(QVS_ConvertColor(handle, out.data(), &start, &size, in, nullptr, kSize, kOffset, 2, vPosition), 0u);
    return inks;
  }

  static constexpr int32_t kOffset = 5, kSize = 83;
  uint32_t bytes = 0;
};

// The reference side of one colour: its member, its matrix with the
// thresholds as 0..4095, its offset, the rates the band reads and its seeded
// first error line.
struct ColourModel {
  ref::HybridMember spec{};
  bool found = false;
  uint32_t lutOrder = 0;
  std::vector<uint16_t> cells;
  DthMatrix plain{};
  DthOffset offset{};
  const uint32_t* luts[2] = {};
  std::vector<int32_t> ed = std::vector<int32_t>(512);
  std::vector<int32_t> seeded;
  // Levels at which the colour's threshold tables differ from the reference's.
  std::vector<int> wrongThresholds;

  ColourModel(const HybridJob& job, uint32_t k, const Mode& mode) {
    const QvsHtController* ht = job.Ht();
    QvsBnrzEveryColor* b = ht->brz->bzs;
    const uint32_t code = Cgr_GetHalftoneColorCode(ht->colours, static_cast<int32_t>(k));
    const uint32_t o = Cgr_GetOutputColorOrder(ht->colours, code);
    lutOrder = Cgr_GetLutColorOrder(ht->colours, code);
    const auto* h = static_cast<const BzhHybridED*>(b->hybrid[k]);
    for (const hybridfix::Member& c : hybridfix::AllMembers())
      if (h != nullptr && c.row->func == h->func && c.spec.bits == mode.bits && c.spec.allEdOnly == (mode.htType == 5)) {
        spec = c.spec;
        found = true;
      }
    const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
    const int32_t* off = QVSGetRASTEL2DthDataMgrDthOffSingleInfo(ht->r2->dth[0], 0, static_cast<int32_t>(o));
    for (uint32_t i = 0; i < d->stored_width * static_cast<uint32_t>(d->size_v); ++i)
      cells.push_back(static_cast<uint16_t>(QVSDthEntry(d, i) & 0x0FFF));
    plain = {static_cast<uint32_t>(d->size_h), static_cast<uint32_t>(d->size_v), d->shift_h, d->shift_v, cells.data(),
             d->stored_width, 0};
    offset = {static_cast<uint32_t>(off[0]), static_cast<uint32_t>(off[1])};
    for (int32_t intent = 0; intent < 2; ++intent)
      luts[intent] = QVSGetRnrzSmlTable(b->sml, code, intent, 0, 255, Bzd_GetDitherMode(b->dither), ht->colours)->rate;
    ref::EdThresholds(ed.data());  // the reference's own curves, not the engine's
    wrongThresholds = hybridfix::WrongThresholds(h);
    const auto pixels = static_cast<uint32_t>(Int_Get1Color1LinePixelSize(ht->interm));
    seeded = hybridfix::Seeded(Rdm_GetRandNum(ht->random, (code & 0xFF) * 1031), pixels + 60);
  }
  std::vector<uint8_t> Run(std::vector<int32_t>& err, const std::vector<uint8_t>& ink, uint32_t nozzle,
                           uint32_t bytes) const {
    std::vector<uint8_t> want(bytes, 0);
    ref::HybridED(spec, want.data(), ink.data(), nullptr, err.data() + 30, luts, &plain, &offset, ed.data(),
                             HybridJob::kOffset, HybridJob::kSize, nozzle);
    return want;
  }
};

const Mode kModes[] = {{5, 1, 600, 600}, {6, 1, 600, 600}, {5, 2, 600, 600}, {6, 2, 600, 600},
                       {5, 1, 1200, 600}, {6, 2, 1200, 600}};

TEST(Qvs8Hybrid, BandPlanesEqualTheReferenceLineByLine) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(testing::Message() << "type " << mode.htType << " bits " << mode.bits << " " << mode.hRes << "x"
                                    << mode.vRes);
    HybridJob job(mode);
    ASSERT_EQ(job.Start(), 0u) << DetailNow();
    ASSERT_EQ(QVS_StartPage(job.handle, nullptr), 0u);
    const Band band(3);
    const auto planes = job.Halftone(band, 0, 2, 0);
    const auto inks = job.Inks(band, 0);
    size_t dots = 0;
    for (const auto& p : planes)
      for (uint8_t v : p) dots += v != 0 ? 1 : 0;
    EXPECT_GT(dots, size_t{job.bytes});  // noise content: the planes carry dots
    for (uint32_t k = 0; k < 4; ++k) {
      const ColourModel model(job, k, mode);
      ASSERT_TRUE(model.found) << "colour " << k;
      EXPECT_EQ(model.wrongThresholds, std::vector<int>()) << "table x 256 + level, colour " << k;
      std::vector<int32_t> err = model.seeded;
      for (uint32_t l = 0; l < 2; ++l)
        EXPECT_EQ(planes[l * 4 + k], model.Run(err, inks[l * 4 + model.lutOrder], l, job.bytes))
            << "line " << l << " colour " << k;
    }
  }
}

TEST(Qvs8Hybrid, ErrorsCarryAcrossBandsAndEveryPageStartsAlike) {
  // The fake host serves one job at a time: the jobs run one after another.
  for (const Mode& mode : {kModes[1], kModes[2]}) {
    const Band band(5);
    std::vector<std::vector<uint8_t>> whole, lines;
    {
      HybridJob one(mode);
      ASSERT_EQ(one.Start(), 0u) << DetailNow();
      ASSERT_EQ(QVS_StartPage(one.handle, nullptr), 0u);
      whole = one.Halftone(band, 0, 2, 0);
      // The next page starts from the seeded line again, not from the
      // errors the last page left.
      ASSERT_EQ(QVS_StartPage(one.handle, nullptr), 0u);
      EXPECT_EQ(one.Halftone(band, 0, 2, 0), whole);
    }
    HybridJob split(mode);
    ASSERT_EQ(split.Start(), 0u) << DetailNow();
    ASSERT_EQ(QVS_StartPage(split.handle, nullptr), 0u);
    lines = split.Halftone(band, 0, 1, 0);
    const auto second = split.Halftone(band, 1, 1, 1);
    lines.insert(lines.end(), second.begin(), second.end());
    EXPECT_EQ(whole, lines);
  }
}

// Jobs error diffusion cannot serve are refused at their start.
TEST(Qvs8Hybrid, JobsWithoutAKernelFailTheJobStart) {
  const struct {
    const char* what;
    Mode mode;
    _QVS_IMAGE_INFO image;
  } cases[] = {
      {"no layout for this resolution pair", {6, 2, 1080, 720}, {3, 1, 1, 0, kWidth}},
      {"16-bit ink planes", {5, 1, 600, 600}, {104, 2, 1, 0, kWidth}},
  };
  for (const auto& c : cases) {
    HybridJob job(c.mode);
    job.image = c.image;
    EXPECT_EQ(job.Start(), 20211u) << c.what;
  }
}

}  // namespace
}  // namespace zr::hte::q8test
