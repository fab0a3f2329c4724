/*
 * Checks the control layer around the hybrid kernels: which kernel a mode gets, how error lines
 * are seeded, carried and split between heads, and which arguments the line call refuses. Each
 * case builds a fresh job whose tables decide the dot set, creates an object from it, then reads
 * the object's state and error lines directly. Position, head switch and buffer request act on
 * that shared state, so the order of calls within a case matters. Expected seeds come from the
 * fixture's written-out rule, fed with the job's own random source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "HybridFixture.h"
#include "halftone/colorconv/reference/CnvFixtures.h"

namespace {

using namespace hybridfix;

// Member order matters: the heap must exist before the objects made through its port, and the
// pixel count is read from the intermediate data.
struct Job {
  cnvfix::Heap heap;
  MgrMemMgr* mem = Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  IntIntermediateData* interm = Int_CreateIntermediateData(4, 40, 1, 1, nullptr, 0xFFFFFFFFu, 0, heap.port());
  RdmRandNum* random = Rdm_CreateRandNum(heap.port());
  Lut small{256, 3}, large{256, 3};
  const SmlColorData* tables[2][2];
  uint32_t pixels = static_cast<uint32_t>(Int_Get1Color1LinePixelSize(interm));

  // Three dot columns per level: the small table has a rate at level 10, column 0, the large one
  // at level 200, column 2. Which columns are non-zero decides the dot set.
  Job() {
    small.values[3 * 10] = 100;
    large.values[3 * 200 + 2] = 4080;
    SetTables(&large.table, &large.table);
  }
  ~Job() { Mgr_DeleteMemMgr(mem); }
  // The two tables sit on opposite diagonals, so each row and each column of the array holds both.
  void SetTables(const SmlColorData* a, const SmlColorData* b) {
    tables[0][0] = tables[1][1] = a;
    tables[0][1] = tables[1][0] = b;
  }
  BzhHybridED* Create(uint32_t h, uint32_t v, uint32_t bits = 1, uint32_t htType = 6, uint32_t cvt = 0,
                      uint32_t colour = 0) {
    return Bzh_CreateBinarizeHybridED(0, h, v, cvt, 1, bits, htType, colour, tables, interm, random, mem);
  }
  // Returns the start of the allocation, including the margin; pixel 0 lies 30 entries further on.
  int32_t* Line(BzhHybridED* h, int i) { return h->err->buff[i]; }
};

TEST(HybridControl, KernelSelection) {
  struct Row {
    uint32_t h, v, bits, htType;
    bool smallDots;
    const BzhFuncEntry* want;  // null: creation fails
  };
  // Two-bit tables hold four layouts per dot set, so index 8 is dot set 2 with layout 0, and index
  // 1 is dot set 0 with layout 1. A vertical resolution of 1080 shares the 1x1 kernel, while a
  // horizontal one of 1080 has none.
  const Row rows[] = {
      {720, 720, 1, 6, false, &HybridEDFuncTableOut1bit[0]},
      {720, 360, 1, 6, false, &HybridEDFuncTableOut1bit[1]},
      {1440, 360, 1, 5, false, &HybridEDAllEDOnlyFuncTableOut1bit[2]},
      {360, 720, 1, 6, true, &HybridEDFuncTableOut1bit[3]},
      {720, 1080, 1, 6, false, &HybridEDFuncTableOut1bit[0]},
      {1080, 720, 1, 6, false, nullptr},
      {1080, 360, 1, 6, false, nullptr},
      {0, 720, 1, 6, false, nullptr},
      {720, 720, 3, 6, false, nullptr},
      {720, 720, 2, 6, false, &HybridEDFuncTableOut2bit[8]},          // large dots only: _L
      {720, 360, 2, 5, true, &HybridEDAllEDOnlyFuncTableOut2bit[1]},  // one table with small dots: _SML
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.h << "x" << r.v << " bits " << r.bits << " type " << r.htType);
    Job job;
    // The small table fills just one diagonal, which is enough to change the dot set.
    if (r.smallDots) job.SetTables(&job.large.table, &job.small.table);
    BzhHybridED* h = job.Create(r.h, r.v, r.bits, r.htType);
    if (r.want == nullptr) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->func, r.want->func) << r.want->name;
    EXPECT_EQ(h->lastLine, -1);
    // 30 margin entries on either side of the pixels take errors spread past the ends of the line.
    EXPECT_EQ(h->err->entries, job.pixels + 60);
  }
}

TEST(HybridControl, CreationRefusals) {
  Job job;
  EXPECT_EQ(job.Create(720, 720, 1, 6, 4), nullptr);
  EXPECT_EQ(job.Create(720, 720, 1, 6, 6), nullptr);
  Lut empty(256, 3);
  job.SetTables(&job.large.table, &empty.table);  // a table without any dot
  EXPECT_EQ(job.Create(720, 720), nullptr);
  job.SetTables(&job.large.table, nullptr);
  EXPECT_EQ(job.Create(720, 720), nullptr);
  // Valid tables again, so that each null argument below is the sole reason for refusal.
  job.SetTables(&job.large.table, &job.large.table);
  EXPECT_EQ(Bzh_CreateBinarizeHybridED(0, 720, 720, 0, 1, 1, 6, 0, job.tables, nullptr, job.random, job.mem), nullptr);
  EXPECT_EQ(Bzh_CreateBinarizeHybridED(0, 720, 720, 0, 1, 1, 6, 0, job.tables, job.interm, nullptr, job.mem), nullptr);
  EXPECT_EQ(Bzh_CreateBinarizeHybridED(0, 720, 720, 0, 1, 1, 6, 0, job.tables, job.interm, job.random, nullptr),
            nullptr);
}

TEST(HybridControl, SeedingByColourAndLine) {
  Job job;
  BzhHybridED* c3 = job.Create(720, 720, 1, 6, 0, 3);
  BzhHybridED* c0 = job.Create(720, 720, 1, 6, 0, 0);
  BzhHybridED* c1 = job.Create(720, 720, 1, 6, 0, 1);
  ASSERT_TRUE(c3 && c0 && c1);
  // Creation seeds line 0 for page line 0.
  const auto atCreation = Seeded(Rdm_GetRandNum(job.random, 3 * 1031), c3->err->entries);
  EXPECT_EQ(std::vector<int32_t>(job.Line(c3, 0), job.Line(c3, 0) + c3->err->entries), atCreation);
  // The seed index is colour x 1031 + page line: 3 x 1031 + 7 = 3100.
  ASSERT_EQ(Bzh_InitHybridEDErrorBuff(c3, job.random, 7), 0u);
  const auto want = Seeded(Rdm_GetRandNum(job.random, 3100), c3->err->entries);
  EXPECT_EQ(std::vector<int32_t>(job.Line(c3, 0), job.Line(c3, 0) + c3->err->entries), want);
  Bzh_InitHybridEDErrorBuff(c0, job.random, 1031);
  Bzh_InitHybridEDErrorBuff(c1, job.random, 0);
  EXPECT_EQ(0, std::memcmp(job.Line(c0, 0), job.Line(c1, 0), c0->err->entries * sizeof(int32_t)));
  EXPECT_EQ(Bzh_InitHybridEDErrorBuff(nullptr, job.random, 0), 1u);
}

TEST(HybridControl, SwitchingHeads) {
  Job job;
  BzhHybridED* h = job.Create(720, 720);
  ASSERT_NE(h, nullptr);
  const int32_t values[] = {7, 4, 0, -9};
  std::memcpy(job.Line(h, 0), values, sizeof values);
  std::vector<int32_t> line0(job.Line(h, 0), job.Line(h, 0) + h->err->entries);
  ASSERT_EQ(Bzh_SwitchHybridEDErrorBuff(h, 2), 0u);
  // The second head starts from a changed copy: positive errors become minus a fifth, cut to an
  // integer, and the others stay. So 7 gives -1, 4 gives 0, and -9 is kept.
  const int32_t want[] = {-1, 0, 0, -9};
  EXPECT_EQ(0, std::memcmp(job.Line(h, 1), want, sizeof want));
  EXPECT_EQ(std::vector<int32_t>(job.Line(h, 0), job.Line(h, 0) + h->err->entries), line0);
  // Head 1 works on line 1 while current stays 0.
  Bzh_SetHybridEDVPostion(h, 4);
  EXPECT_EQ(Bzh_GetHybridEDErrorBuffer(h, job.random, 5, 1), job.Line(h, 1) + 30);
  // Back to one head: line 1 becomes current, head 0 reads it.
  ASSERT_EQ(Bzh_SwitchHybridEDErrorBuff(h, 1), 0u);
  EXPECT_EQ(h->err->current, 1u);
  EXPECT_EQ(Bzh_GetHybridEDErrorBuffer(h, job.random, 5, 0), job.Line(h, 1) + 30);
  // Level 3 (and 0) have no line; the state stays.
  EXPECT_EQ(Bzh_SwitchHybridEDErrorBuff(h, 3), 1u);
  EXPECT_EQ(Bzh_SwitchHybridEDErrorBuff(h, 0), 1u);
  EXPECT_EQ(h->err->headNum, 1u);
  EXPECT_EQ(Bzh_GetHybridEDErrorBuffer(h, job.random, 5, 2), nullptr);
  EXPECT_EQ(Bzh_SwitchHybridEDErrorBuff(nullptr, 1), 1u);
}

TEST(HybridControl, LineContinuity) {
  Job job;
  BzhHybridED* h = job.Create(720, 720);
  ASSERT_NE(h, nullptr);
  // Seeding writes 16 or -16, so a surviving 1234 proves the line was not seeded again.
  std::fill(job.Line(h, 0), job.Line(h, 0) + h->err->entries, 1234);
  Bzh_SetHybridEDVPostion(h, 10);
  Bzh_GetHybridEDErrorBuffer(h, job.random, 11, 0);
  EXPECT_EQ(job.Line(h, 0)[17], 1234);  // line 11 follows line 10: kept
  Bzh_GetHybridEDErrorBuffer(h, job.random, 12, 0);
  EXPECT_EQ(std::vector<int32_t>(job.Line(h, 0), job.Line(h, 0) + h->err->entries),
            Seeded(Rdm_GetRandNum(job.random, 12), h->err->entries));
}

TEST(HybridControl, LineCallChecksWhatTheKernelTrusts) {
  Job job;
  BzhHybridED* h = job.Create(720, 720, 2);
  ASSERT_NE(h, nullptr);
  std::mt19937 rng(5);
  Matrix mx(8, 2, 0, 1, 8, rng);
  const DthOffset off{0, 0};
  std::vector<uint8_t> ink(job.pixels, 9), out(job.pixels, 0);
  const SmlColorData* pair[2] = {&job.large.table, &job.large.table};
  // Varies the tables, matrix and span and keeps the rest valid; 0 means accepted, 1 refused.
  auto run = [&](const SmlColorData* const* tables, const DthMatrix* m, int32_t start, int32_t width) {
    return Bzh_BinarizeHybridED(h, out.data(), 0, ink.data(), nullptr, start, width, m, &off, tables, 0, 1, 0, 0,
                                job.random);
  };
  // The full line passes, so each refusal below comes from the one argument changed.
  EXPECT_EQ(run(pair, &mx.m, 0, static_cast<int32_t>(job.pixels)), 0u);

  Lut shortLut(255, 3), twoDots(256, 2), tooLarge(256, 3);
  // Entry 700 is level 233, column 1. The ink is 9 throughout, so the refusal shows that the check
  // covers levels the span does not use.
  tooLarge.values[700] = 4088;
  for (const SmlColorData* bad : {&shortLut.table, &twoDots.table, &tooLarge.table}) {
    const SmlColorData* p[2] = {&job.large.table, bad};
    EXPECT_EQ(run(p, &mx.m, 0, 8), 1u);
  }
  // The copy shares the cells and differs in its width alone: 6, which is not a multiple of four.
  DthMatrix odd = mx.m;
  odd.sizeH = 6;
  EXPECT_EQ(run(pair, &odd, 0, 8), 1u);
  DthMatrix narrowStride = mx.m;
  // A stride of 4 is shorter than the 8 columns of a row, so rows would overlap.
  narrowStride.rowStride = 4;
  EXPECT_EQ(run(pair, &narrowStride, 0, 8), 1u);
  // Start 1 plus the full width ends one pixel beyond the line.
  EXPECT_EQ(run(pair, &mx.m, 1, static_cast<int32_t>(job.pixels)), 1u);  // past the line
  EXPECT_EQ(run(pair, &mx.m, -1, 4), 1u);
  // An empty span at the end of the line writes nothing past the plane.
  std::vector<uint8_t> exact((job.pixels + 3) / 4, 0xA5);
  // The plane has four pixels to a byte, rounded up, with no spare byte. Start equals the pixel
  // count and the width is 0.
  EXPECT_EQ(Bzh_BinarizeHybridED8(h, exact.data(), 0, ink.data(), nullptr, job.Line(h, 0) + 30,
                                  static_cast<int32_t>(job.pixels), 0, &mx.m, &off, pair, 0),
            0u);
  EXPECT_EQ(run(pair, nullptr, 0, 8), 1u);
  // A missing output, ink or error line is no failure: nothing is written.
  EXPECT_EQ(Bzh_BinarizeHybridED8(h, nullptr, 0, ink.data(), nullptr, job.Line(h, 0) + 30, 0, 8, &mx.m, &off, pair,
                                  0),
            0u);
  // A null object is refused, unlike the missing output above.
  EXPECT_EQ(Bzh_BinarizeHybridED8(nullptr, out.data(), 0, ink.data(), nullptr, job.Line(h, 0) + 30, 0, 8, &mx.m,
                                  &off, pair, 0),
            1u);
  // Done last, because the changed element size makes the object unusable for further line calls.
  h->elementSize = 2;
  EXPECT_EQ(run(pair, &mx.m, 0, 8), 1u);
}

}  // namespace
