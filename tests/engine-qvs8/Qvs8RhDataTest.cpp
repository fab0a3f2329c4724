#include <gtest/gtest.h>

#include "halftone/engine/qvs8/Qvs8RhData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

TEST(Qvs8RhDataTest, AJobWithRhDataThroughTheInterface) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(4), 0u);
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  const QvsRh* rh = job.Inst()->rh_data;
  ASSERT_NE(rh, nullptr);
  const QvsRhData& r = *rh->data;
  EXPECT_EQ(r.color_num, 4);
  EXPECT_EQ(r.intent_num, 1);
  EXPECT_EQ(r.intent[0].lut.size, 64u * 64 * 64 * 4);
  EXPECT_EQ(r.intent[0].pre_lut.size, 17u * 17 * 17 * 4);
  EXPECT_EQ(r.intent[0].enc.size, 514u);
  EXPECT_EQ(r.intent[0].dec.size, 512u);
  EXPECT_EQ(r.intent[1].lut.data, nullptr) << "one intent: no intent-1 tables";
  EXPECT_EQ(r.sml_num, 1) << "four equal SML records share one slot";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.sml_slot[8 + i], r.sml_slot[i]) << i;
  EXPECT_EQ(r.dth_num, 1);
  EXPECT_EQ(r.dth_w[0], 16);
  EXPECT_EQ(r.dth_mask[0].size, 64u);
  EXPECT_EQ(r.calib[3].size, 512u);
  uint32_t sum = 600;
  for (const QvsRhIntent& t : r.intent) {
    for (const QvsRhTable* x : {&t.pre_lut, &t.additional_lut, &t.gray, &t.enc, &t.dec, &t.grid_pos, &t.lut}) {
      sum += x->size;
    }
  }
  sum += r.pre_pos.size + r.dth_mask[0].size + r.sml_rate[0].size;
  for (const QvsRhTable& c : r.calib) sum += c.size;
  EXPECT_EQ(rh->total_size, sum);
  EXPECT_EQ(rh->info->code_by_output[3], 0u);
  EXPECT_EQ(QVS_SetABRFunc(job.handle, nullptr), 0u);
  QVS_DeleteInstance(job.handle);
  job.handle = nullptr;
  EXPECT_EQ(job.host.liveBlocks(), 0u);
}

TEST(Qvs8RhDataTest, Refusals) {
  struct Case {
    const char* what;
    void (*setup)(Q8Job&);
    uint32_t detail;
  };
  const Case cases[] = {
      {"a vertical dither offset", [](Q8Job& j) { j.host.SetResource(41, Offsets()); }, 7701},
      {"two intents with different decode tables", [](Q8Job& j) { j.option.intchg_intent_type = kText; }, 0},
      {"a dither 24 wide", [](Q8Job& j) { j.host.SetResource(40, PlainDither(24, 2)); }, 7703},
  };
  for (const Case& k : cases) {
    Q8Job job;
    UseRhResources(job.host, job.halftone);
    k.setup(job);
    ASSERT_EQ(job.Create(4), 0u) << k.what;
    ClearDetail();
    EXPECT_EQ(QVS_StartJob(job.handle), 20209u) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
  Q8Job same;
  UseRhResources(same.host, same.halftone);
  same.host.SetResource(11, Lut17());
  same.option.intchg_intent_type = kText;
  ASSERT_EQ(same.Create(4), 0u);
  ASSERT_EQ(QVS_StartJob(same.handle), 0u) << "two intents with one decode table";
  EXPECT_NE(same.Inst()->rh_data->data->intent[1].lut.data, nullptr);
}

}  // namespace
}  // namespace zr::hte::q8test
