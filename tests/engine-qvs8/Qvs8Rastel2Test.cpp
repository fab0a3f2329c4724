/*
 * Builds the Rastel2 command data straight from a created job and checks what it holds, or which
 * detail a refused build leaves. A test creates a job, takes its instance, reads the print modes
 * into a controller, builds the data from hand-made settings and looks into the resulting tables.
 * The order matters: options and resources are set before Create, and the controller must have its
 * resources read before the build. The error detail outlives a call, so it is cleared right before
 * a build whose detail is compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Rastel2.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// The instance's read controller with its print modes found and every
// resource read; null when any step fails.
QvsReadController* ReadModes(_QVS_INSTANCE* in, const CgrClrMgr* colours) {
  // The controller belongs to the caller once it is returned, and the caller releases it with
  // QVSDeleteResReadController.
  QvsReadController* rc = QVSCreateResReadController(&in->cb, in->mem_mgr);
  if (rc == nullptr) return nullptr;
  // The second call runs only if the first returned 0, since the resources to read follow from the
  // modes found. A half-read controller is deleted here, so a caller that gets null has nothing to
  // release.
  if (QVSFindPrintMode(rc, &in->halftone, in->mdf_intent) != 0 || QVSReadAllResource(rc, colours) != 0) {
    QVSDeleteResReadController(rc);
    return nullptr;
  }
  return rc;
}

TEST(Qvs8Rastel2Test, CommandDataOfARgbDitherJob) {
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  // Two little-endian 16-bit counts, 4 colours and 1 entry, then one byte per colour.
  const std::vector<uint8_t> user = {4, 0, 1, 0, 9, 8, 7, 6};
  job.option.user_spec_color = user.data();
  ASSERT_EQ(job.Create(0), 0u);
  _QVS_INSTANCE* in = job.Inst();
  // A recognisable limit that must come out unchanged as the first patternDitherUpper value below.
  in->pd_upper[0][0] = 128;
  MgrMemMgr* mem = in->mem_mgr;
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
  QvsReadController* rc = ReadModes(in, colours);
  ASSERT_NE(rc, nullptr);
  const QvsRastel2Settings s{1, 3, 64, 256, 1, {1, 0, 2, 4, 1, kQvsDthNormal}, 0, 0, 1};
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
  // The second and third bytes change places in the packed word: 9 is lowest, then 7, then 8, with
  // 6 on top, which gives 0x06080709.
  EXPECT_EQ(r2->user->data[0], 9u | 8u << 16 | 7u << 8 | 6u << 24);
  EXPECT_EQ(QVSDeleteResReadController(rc), 0u);

  // The job's single duty-factor record, refused.
  in->option.multi_duty[4] = 100;
  // The mode name is exactly 16 characters and is copied without a terminator, so the 100 in
  // element 4, right behind it, survives.
  std::memcpy(in->option.multi_duty, "DUTY_FACTOR_MODE", 16);
  std::memcpy(in->mdf[0], in->option.multi_duty, 64);
  // The first controller is already deleted, so the second build needs a freshly read one.
  QvsReadController* again = ReadModes(in, colours);
  ASSERT_NE(again, nullptr);
  ClearDetail();
  EXPECT_EQ(QVSBuildRASTEL2Data(in, again, s, colours, mem), nullptr);
  EXPECT_EQ(DetailNow(), 6152u);
  QVSDeleteResReadController(again);
}

// Command data of a UBEC job whose colour conversion uses no LUT (direct ink
// planes, mode 5): the LUT data holds only the double-gamma tables the UBEC
// tables are built with. A direct XMTP job (mode 6) has none; a missing
// double gamma is reported (6367 at 0, 6368 at 255).
TEST(Qvs8Rastel2Test, UbecWithoutALutTakesDebugOnlyLutData) {
  struct Case {
    const char* what;
    uint32_t mode;
    Bytes lut;
    bool built;
    uint32_t detail;
  };
  // Two grid points on three axes with four inks make 2 x 2 x 2 x 4 = 32 values. The colour table
  // is complete; what the resource lacks is a cdbg tag.
  const Bytes noDoubleGamma = testkit::WriteLutRes({testkit::LutColorTag(
      "clut", 3, {1, 2, 3, 0}, {0, 255}, std::vector<uint16_t>(32, 9), 1)});
  // The cdbg tag is present here, but its second value, the one for 255, is -1 and counts as
  // missing.
  const Bytes noTop = testkit::WriteLutRes({testkit::LutColorTag("clut", 3, {1, 2, 3, 0}, {0, 255},
                                                                 std::vector<uint16_t>(32, 9), 1),
                                            testkit::LutGammaTag("cdbg", {100, -1})});
  const Case cases[] = {
      {"direct", 5, Lut17(), true, 0},
      {"direct XMTP", 6, Lut17(), false, 0},
      {"no double gamma", 5, noDoubleGamma, false, 6367},
      {"no double gamma at 255", 5, noTop, false, 6368},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q8Job job;
    UseRhResources(job.host, job.halftone);
    // Set before the modes are read, so the controller parses this row's LUT.
    job.host.SetResource(10, c.lut);
    job.image = {104, 1, 1, 0, 64};
    ASSERT_EQ(job.Create(0), 0u);
    _QVS_INSTANCE* in = job.Inst();
    MgrMemMgr* mem = in->mem_mgr;
    const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, mem);
    QvsReadController* rc = ReadModes(in, colours);
    ASSERT_NE(rc, nullptr);
    const QvsRastel2Settings s{0, 0, 0, 256, 1, {1, 0, 2, 0, 3, kQvsDthNormal | kQvsDthUbec}, 1, 1, c.mode};
    ClearDetail();
    const QvsRastel2Data* r2 = QVSBuildRASTEL2Data(in, rc, s, colours, mem);
    EXPECT_EQ(r2 != nullptr, c.built) << DetailNow();
    EXPECT_EQ(DetailNow(), c.detail);
    if (r2 != nullptr) {
      ASSERT_NE(r2->lut[0], nullptr);
      EXPECT_EQ(r2->lut[0]->type, 3u);
      const uint32_t* dec = QVSGetRASTEL2LutDbgDecTable(r2->lut[0]);
      const uint32_t* enc = QVSGetRASTEL2LutDbgEncTable(r2->lut[0]);
      ASSERT_NE(dec, nullptr);
      ASSERT_NE(enc, nullptr);
      for (uint32_t i = 0; i < 256; ++i) {
        // Both tables are straight lines ending at 256 x 255 = 65280 and 32 x 255 = 8160. ASSERT
        // stops at the first wrong entry instead of reporting up to 256 of them.
        ASSERT_EQ(dec[i], 256 * i) << i;
        ASSERT_EQ(enc[i], 32 * i) << i;
      }
      EXPECT_EQ(r2->lut[0]->color->lut, nullptr) << "no rebuilt LUT";
      ASSERT_NE(QVSGetRASTEL2UBECDataMgrUBECInfo(r2->ubec[0], 0), nullptr);
    }
    EXPECT_EQ(QVSDeleteResReadController(rc), 0u);
  }
  // The builder itself: modes 1, 2 and 5 only.
  Q8Job job;
  UseRhResources(job.host, job.halftone);
  ASSERT_EQ(job.Create(0), 0u);
  _QVS_INSTANCE* in = job.Inst();
  const CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 3, in->mem_mgr);
  QvsReadController* rc = ReadModes(in, colours);
  ASSERT_NE(rc, nullptr);
  // One comparison covers both outcomes: modes 1, 2 and 5 must give data, and 0, 3, 4 and 6 must
  // give null.
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u})
    EXPECT_EQ(QVSCreateRASTEL2LutSlcOnlyDbg(QVSGetLutParser(rc, 0), mode, &in->halftone, in->mem_mgr) != nullptr,
              mode == 1 || mode == 2 || mode == 5)
        << mode;
  EXPECT_EQ(QVSDeleteResReadController(rc), 0u);
}

}  // namespace
}  // namespace zr::hte::q8test
