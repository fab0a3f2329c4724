// What an RH build leaves with the instance: the RH record and its tables,
// nothing of the LUT, SML, dither and UBEC data it was built from; and after
// any failing allocation of the RH build, nothing at all.
#include <gtest/gtest.h>

#include "halftone/engine/qvs8/Qvs8RhData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

uint32_t RecordBlocks(const QvsRh* rh) {
  const QvsRhData& r = *rh->data;
  uint32_t n = 3;  // the record, its information record and the handle
  auto count = [&n](const QvsRhTable& t) { n += t.data != nullptr ? 1 : 0; };
  count(r.pre_pos);
  for (const QvsRhTable& t : r.calib) count(t);
  for (const QvsRhIntent& i : r.intent)
    for (const QvsRhTable* t : {&i.pre_lut, &i.additional_lut, &i.gray, &i.enc, &i.dec, &i.grid_pos, &i.lut}) count(*t);
  for (const QvsRhTable& t : r.dth_mask) count(t);
  for (const QvsRhTable& t : r.sml_rate) count(t);
  for (int u = 0; u < 4; ++u)
    for (const QvsRhTable* t : {&r.ubec_enc[u], &r.ubec_predec[u], &r.ubec_postdec[u], &r.ubec_order[u]}) count(*t);
  return n;
}

TEST(Qvs8RhMemory, TheInstanceKeepsOnlyTheRecord) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(4), 0u);
  const uint32_t before = job.host.liveBlocks();
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  const QvsRh* rh = job.Inst()->rh_data;
  ASSERT_NE(rh, nullptr);
  EXPECT_EQ(job.host.liveBlocks() - before, RecordBlocks(rh) + 1) << "the record and the job's colour manager";
}

TEST(Qvs8RhMemory, AFailingAllocationLeavesNothing) {
  int failures = 0;
  for (int failAt = 1; failAt < 400; ++failAt) {
    Q8Job job;
    UseRhResources(job.host, job.halftone);
    ASSERT_EQ(job.Create(4), 0u);
    const uint32_t before = job.host.liveBlocks();
    job.host.FailAllocationAt(failAt);
    const uint32_t rc = QVS_StartJob(job.handle);
    job.host.FailAllocationAt(0);
    if (rc == 0) break;
    EXPECT_EQ(job.Inst()->rh_data, nullptr) << failAt;
    if (rc != 20209) continue;  // failed before the RH build
    ++failures;
    EXPECT_EQ(job.host.liveBlocks(), before) << "allocation " << failAt;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace zr::hte::q8test
