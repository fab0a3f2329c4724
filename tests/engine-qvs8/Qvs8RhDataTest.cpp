/*
 * Checks the RH data that a started job carries: table sizes, shared slots, the information record
 * and the cases that refuse the start. Most tests set resources and options, create the job with
 * 4, start it through the public interface and then look into the instance's rh_data. One test
 * calls the builder directly with a read controller whose intent count it changes for a moment.
 * The error detail is kept between calls, so it matters whether it is cleared before or after a
 * step.
 */
#include <gtest/gtest.h>

#include "halftone/engine/qvs8/Qvs8RhData.h"
#include "tests/engine-qvs8/Q8BandSupport.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

TEST(Qvs8RhDataTest, AJobWithRhDataThroughTheInterface) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(4), 0u);
  // The data exists only after the start; Create alone takes in the options and the resources.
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
  // The total is a fixed 600 bytes plus the size of each table, so a table left out of the sum, or
  // counted twice, would show.
  uint32_t sum = 600;
  for (const QvsRhIntent& t : r.intent) {
    for (const QvsRhTable* x : {&t.pre_lut, &t.additional_lut, &t.gray, &t.enc, &t.dec, &t.grid_pos, &t.lut}) {
      sum += x->size;
    }
  }
  // Slot 0 is enough for the masks and the rates, because the counts checked above are both 1.
  sum += r.pre_pos.size + r.dth_mask[0].size + r.sml_rate[0].size;
  for (const QvsRhTable& c : r.calib) sum += c.size;
  EXPECT_EQ(rh->total_size, sum);
  EXPECT_EQ(rh->info->code_by_output[3], 0u);
  EXPECT_EQ(QVS_SetABRFunc(job.handle, nullptr), 0u);
  // Deleted by hand so that the block count can be read while the host still exists. The handle is
  // cleared because the instance it named is gone.
  QVS_DeleteInstance(job.handle);
  job.handle = nullptr;
  EXPECT_EQ(job.host.liveBlocks(), 0u);
}

// The information record: each output colour's multi-duty value (intent 0's
// in multi-duty-factor mode; 1024 in duty-factor mode, whose record is no
// colour's value), the colour LUT's 64 grid and its double gammas.
TEST(Qvs8RhDataTest, InformationRecord) {
  struct Case {
    const char* what;
    std::vector<uint32_t> multiDuty;  // the option's block, empty: the default
    std::vector<uint32_t> mdf;        // value 768, empty: none
    uint32_t want[4];
  } cases[] = {
      {"defaults", {}, {}, {1024, 1024, 1024, 1024}},
      {"multi-duty values", {}, {900, 1000, 1100, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024},
       {900, 1000, 1100, 1024}},
      {"a duty-factor record", DutyRecord(512), {}, {1024, 1024, 1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q8Job job;
    UseRhResources(job.host, job.halftone);
    // The option block has to be filled before Create, which receives it.
    if (!c.multiDuty.empty()) std::copy(c.multiDuty.begin(), c.multiDuty.end(), job.option.multi_duty);
    ASSERT_EQ(job.Create(4), 0u);
    if (!c.mdf.empty()) {
      ASSERT_EQ(QVS_SetValue(job.handle, 768, const_cast<uint32_t*>(c.mdf.data())), 0u);
    }
    ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
    const QvsRhInfo& info = *job.Inst()->rh_data->info;
    EXPECT_EQ(info.color_num, 4u);
    EXPECT_EQ(info.grid, 64u);
    EXPECT_EQ(info.dimension, 3u);
    EXPECT_EQ(info.dbl_gamma0, 100);
    EXPECT_EQ(info.dbl_gamma255, 100);
    for (uint32_t o = 0; o < 4; ++o) EXPECT_EQ(info.multi_duty[o], c.want[o]) << o;
  }
}

// A dither of two switching areas has no UBEC tables (7551 when they are
// tried): the job runs with the plain dithers, and a start that succeeds
// leaves no detail behind.
TEST(Qvs8RhDataTest, NoUbecManagerLeavesNoDetail) {
  // Turns resource 40 into a switch with two areas that use different dithers, and returns the
  // result of Create so that the caller can assert on it.
  const auto twoAreas = [](Q8Job& job) {
    UseRhResources(job.host, job.halftone);
    job.host.SetResource(40, Switch({{42, 42, 42, 42}, {43, 43, 43, 43}}, 4));
    job.host.SetResource(42, ShiftedDither(0));
    job.host.SetResource(43, ShiftedDither(1));
    return job.Create(4);
  };
  Q8Job job;
  ASSERT_EQ(twoAreas(job), 0u);
  // Cleared after Create, so a 0 after the start speaks for the start alone.
  ClearDetail();
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  EXPECT_EQ(DetailNow(), 0u);
  const QvsRhData& r = *job.Inst()->rh_data->data;
  EXPECT_EQ(r.ubec_num, 0);
  EXPECT_EQ(r.dth_num, 1) << "area 0's dither";
  // A detail set before the build is not one of its own: it stays.
  Q8Job other;
  ASSERT_EQ(twoAreas(other), 0u);
  // Set between Create and the start. A start that tidies up after its own failed UBEC attempt
  // must put this value back or leave it alone, not reset the detail to 0.
  ErrorInfo<Q8Build>::Set(4242);
  ASSERT_EQ(QVS_StartJob(other.handle), 0u);
  EXPECT_EQ(DetailNow(), 4242u);
  ClearDetail();
}

// More than two intents and missing LUT data have details of their own.
TEST(Qvs8RhDataTest, IntentCountAndMissingLutDetails) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(0), 0u);
  _QVS_INSTANCE* in = job.Inst();
  MgrMemMgr* mem = in->mem_mgr;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
  QvsReadController* rc = ReadModeResources(in, colours, mem);
  ASSERT_NE(rc, nullptr);
  // The count is patched inside a controller that is otherwise complete: 3 is more than the two
  // intents allowed, and 0 leaves no LUT data to take.
  for (const int32_t intents : {3, 0}) {
    const int32_t kept = rc->mode_num;
    rc->mode_num = intents;
    ClearDetail();
    EXPECT_EQ(QVSBuildRHData(in, rc, colours, mem), nullptr);
    EXPECT_EQ(DetailNow(), intents == 3 ? 7212u : 7255u) << intents;
    // Restored at once, so the build after the loop and the deletion work with the true number of
    // modes.
    rc->mode_num = kept;
  }
  ClearDetail();
  // The same controller builds with its real count, which shows that the two refusals came from
  // the count alone.
  ASSERT_NE(QVSBuildRHData(in, rc, colours, mem), nullptr) << DetailNow();
  QVSDeleteResReadController(rc);
  const uint32_t order[4] = {0, 1, 2, 3};
  ClearDetail();
  EXPECT_EQ(QVSGetRHLut(nullptr, nullptr, order, 4), 0u);
  EXPECT_EQ(DetailNow(), 7801u);
  ClearDetail();
  EXPECT_EQ(QVSGetRHPrePos(nullptr, nullptr), 0u);
  EXPECT_EQ(DetailNow(), 7801u);
  ClearDetail();
  EXPECT_EQ(QVSGetRHLutXMTP(nullptr, nullptr, 3), 0u);
  EXPECT_EQ(DetailNow(), 7802u);
  ClearDetail();
}

TEST(Qvs8RhDataTest, Refusals) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*setup)(Q8Job&);
    uint32_t detail;
  };
  // The second row expects 0: differing decode tables stop the start without setting a detail.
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
    // The start returns one status for each of these refusals; only the detail tells them apart.
    EXPECT_EQ(QVS_StartJob(job.handle), 20209u) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
  }
  Q8Job same;
  UseRhResources(same.host, same.halftone);
  // Counterpart of the two-intent row above. The only addition is this LUT for the second intent,
  // and with it the start succeeds.
  same.host.SetResource(11, Lut17());
  same.option.intchg_intent_type = kText;
  ASSERT_EQ(same.Create(4), 0u);
  ASSERT_EQ(QVS_StartJob(same.handle), 0u) << "two intents with one decode table";
  EXPECT_NE(same.Inst()->rh_data->data->intent[1].lut.data, nullptr);
}

}  // namespace
}  // namespace zr::hte::q8test
