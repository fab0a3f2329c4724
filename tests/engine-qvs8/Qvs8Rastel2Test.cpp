#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

TEST(Qvs8Rastel2Test, CommandDataOfARgbDitherJob) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  const std::vector<uint8_t> user = {4, 0, 1, 0, 9, 8, 7, 6};
  job.option.user_spec_color = user.data();
  ASSERT_EQ(job.Create(0), 0u);
  _QVS_INSTANCE* in = job.Inst();
  in->pd_upper[0][0] = 128;
  MgrMemMgr* mem = in->mem_mgr;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
  QvsReadController* rc = QVSCreateResReadController(&in->cb, mem);
  ASSERT_NE(rc, nullptr);
  ASSERT_EQ(QVSFindPrintMode(rc, &in->halftone, in->mdf_intent), 0u);
  ASSERT_EQ(QVSReadAllResource(rc, colours), 0u);
  const QvsRastel2Settings s{1, 3, 64, 256, 1, {1, 0, 2, 4, 1, kQvsDthNormal}, 0, 0};
  const QvsRastel2Data* r2 = QVSBuildRASTEL2Data(in, rc, s, colours, mem);
  ASSERT_NE(r2, nullptr) << DetailNow();
  EXPECT_EQ(r2->duty_mode, kQvsDutyModeMdf);
  ASSERT_NE(r2->lut[0], nullptr);
  EXPECT_EQ(r2->lut[1], nullptr);
  EXPECT_EQ(r2->lut[0]->color->patternDitherUpper[0], 128u) << "an uncorrected SML keeps the gradation";
  EXPECT_EQ(r2->lut[0]->color->patternDitherUpper[1], 0u);
  ASSERT_NE(r2->sml[0][0], nullptr);
  EXPECT_EQ(r2->sml[0][1], nullptr);
  ASSERT_NE(r2->dth[0], nullptr);
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(r2->dth[0], 0, 0)->stored_width, 20u);
  ASSERT_NE(r2->user, nullptr);
  EXPECT_EQ(r2->user->data[0], 9u | 8u << 16 | 7u << 8 | 6u << 24);
  EXPECT_EQ(QVSDeleteResReadController(rc), 0u);

  // The job's single duty-factor record, refused.
  in->option.multi_duty[4] = 100;
  std::memcpy(in->option.multi_duty, "DUTY_FACTOR_MODE", 16);
  std::memcpy(in->mdf[0], in->option.multi_duty, 64);
  QvsReadController* again = QVSCreateResReadController(&in->cb, mem);
  ASSERT_EQ(QVSFindPrintMode(again, &in->halftone, in->mdf_intent), 0u);
  ASSERT_EQ(QVSReadAllResource(again, colours), 0u);
  ClearDetail();
  EXPECT_EQ(QVSBuildRASTEL2Data(in, again, s, colours, mem), nullptr);
  EXPECT_EQ(DetailNow(), 6152u);
  QVSDeleteResReadController(again);
}

}  // namespace
}  // namespace zr::hte::q8test
