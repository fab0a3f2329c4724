// The 32-colour engine's flat interface: creation and its refusals (every
// refusal leaves no handle and no memory behind), values, job start over a
// generated print mode, a band through the interface, and the codes that
// need no job.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/QvsCprApi.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/engine/LutDataKit.h"

namespace zr::hte {
namespace {

using testkit::Bytes;

struct CprJob : testkit::CprModeKit {
  CprJob() { ErrorInfo<CprBuild>::Set(0); }
  ~CprJob() { ErrorInfo<CprBuild>::Set(0); }
};

TEST(CprApi, CreationRefusals) {
  CprJob j;
  uint8_t badId[4] = {'X', 1, 0, 0}, shortId[3] = {' ', 1, 7}, shortCalib[4] = {2, 0, 0, 0};
  struct Case {
    const char* what;
    std::function<void(CprJob&)> edit;
    uint32_t kind, areas, rc, detail;
  } cases[] = {
      {"Rastel2 with three areas", [](CprJob&) {}, 1, 3, 20005, 21003},
      {"65 areas", [](CprJob&) {}, 2, 65, 20005, 21003},
      {"no area", [](CprJob&) {}, 4, 0, 20005, 21003},
      {"printer id of another form", [&](CprJob& c) { c.option.printer_id = badId; }, 1, 1, 20005, 2060001},
      {"calibration table shorter than its size word", [&](CprJob& c) { c.option.calib_table = shortCalib; }, 1, 1,
       20005, 2060002},
      {"missing string callback", [](CprJob& c) { c.cb.Strncmp = nullptr; }, 1, 1, 20002, 2030001},
      {"output type without a colour table", [](CprJob& c) { c.halftone.output_type = 999; }, 1, 1, 20008, 0},
      {"short printer id accepted", [&](CprJob& c) { c.option.printer_id = shortId; }, 1, 1, 0, 0},
      {"Rastel3 with 64 areas", [](CprJob&) {}, 2, 64, 0, 0},
  };
  for (const auto& c : cases) {
    CprJob k;
    c.edit(k);
    EXPECT_EQ(k.Create(c.kind, c.areas), c.rc) << c.what;
    EXPECT_EQ(k.handle == nullptr, c.rc != 0) << c.what;
    EXPECT_EQ(ErrorInfo<CprBuild>::Get(), c.detail) << c.what;
    if (c.rc != 0) {
      EXPECT_EQ(k.host.liveBlocks(), 0u) << c.what << ": everything released";
    }
  }
  void* h = reinterpret_cast<void*>(1);
  EXPECT_EQ(QVS_CPR_CreateInstance(&h, nullptr, &j.halftone, &j.option, &j.cb, 1, 1), 20001u);
  EXPECT_EQ(h, nullptr);
}

TEST(CprApi, EveryFailedAllocationOfACreationLeavesNothing) {
  for (int n = 1;; ++n) {
    CprJob j;
    uint8_t id[5] = {'0', 2, 0, 0, 9};
    j.option.printer_id = id;
    j.host.FailAllocationAt(n);
    const uint32_t rc = j.Create(2, 3);
    if (rc == 0) {
      ASSERT_GT(n, 3) << "creation allocates";
      break;
    }
    EXPECT_EQ(j.handle, nullptr) << n;
    EXPECT_EQ(j.host.liveBlocks(), 0u) << "allocation " << n;
    ASSERT_LT(n, 200);
  }
}

TEST(CprApi, JobStartChecksAndABand) {
  CprJob j;
  ASSERT_EQ(j.Create(1, 1), 0u);
  EXPECT_EQ(QVS_CPR_GetDotCount64(j.handle, nullptr), 92003u);
  EXPECT_EQ(QVS_CPR_GetDotCount64(nullptr, nullptr), 92003u);
  int size = 0;
  EXPECT_EQ(QVS_CPR_GetInkBufferSize(j.handle, &size), 91501u) << "no job yet";
  // DitherOutbit 8: accepted for Rastel2, refused for Rastel3 and RH.
  j.job.DitherOutbit = 8;
  ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
  ASSERT_EQ(QVS_CPR_GetInkBufferSize(j.handle, &size), 0u);
  EXPECT_EQ(size, 72);
  signed char codes[32];
  EXPECT_EQ(QVS_CPR_GetOutputColorOrder(j.handle, codes), 4);
  // A band through the interface.
  testkit::CprBand band;
  const void** input = band.input;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16, 0));
  unsigned char* out[8];
  for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
  EXPECT_EQ(QVS_CPR_StartPage(j.handle), 0u);
  // Only empty BRS and data-shift records are taken.
  void* brs[2] = {nullptr, nullptr};
  EXPECT_EQ(QVS_CPR_SetBRSFunc(j.handle, brs), 0u);
  brs[0] = &size;
  EXPECT_EQ(QVS_CPR_SetBRSFunc(j.handle, brs), 3000002u);
  EXPECT_EQ(QVS_CPR_SetBRSFunc(nullptr, brs), 3000001u);
  void* shift[3] = {nullptr, nullptr, nullptr};
  EXPECT_EQ(QVS_CPR_SetDataShiftFunc(j.handle, shift), 0u);
  EXPECT_EQ(QVS_CPR_SetDataShiftFunc(nullptr, shift), 3010001u);
  EXPECT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, input, nullptr, 64, 0, 2, 0), 0u);
  size_t dots = 0;
  for (const auto& p : planes)
    for (uint8_t b : p) dots += b != 0;
  EXPECT_GT(dots, 0u) << "the band laid down dots";
  EXPECT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, input, nullptr, 64, -1, 2, 0), 90002u);
  EXPECT_EQ(QVS_CPR_EndPage(j.handle), 0u);
  // Double gammas: the LUT's 100/100 agree with the print mode's and the SML's.
  uint32_t l0 = 0, l255 = 0, r0[32], r255[32], c0[32], c255[32];
  EXPECT_EQ(QVS_CPR_GetDoubleGamma(j.handle, 0, -1, &l0, &l255, r0, r255, c0, c255), 0u);
  EXPECT_EQ(l0, 100u);
  EXPECT_EQ(r255[3], 100u);
  EXPECT_EQ(QVS_CPR_GetDoubleGamma(j.handle, 1, -1, &l0, &l255, r0, r255, c0, c255), 92502u);
  EXPECT_EQ(QVS_CPR_GetDoubleGamma(j.handle, 0, -1, nullptr, &l255, r0, r255, c0, c255), 92501u);
  EXPECT_EQ(QVS_CPR_EndJob(j.handle), 0u);

  for (uint32_t kind : {2u, 4u}) {
    CprJob k;
    ASSERT_EQ(k.Create(kind, 1), 0u);
    k.job.DitherOutbit = 8;
    EXPECT_EQ(QVS_CPR_StartJob(k.handle, &k.job), 60002u) << kind;
    k.job.DitherOutbit = 12;
    k.job.SmlOutdot = 1;
    k.job.SlutSetting3 = 1;
    QVS_CPR_StartJob(k.handle, &k.job);
    EXPECT_EQ(k.job.SmlOutdot, 3) << "SmlOutdot 1 comes back as 3 for output type 1, 2 bits";
  }
}

// RGB input with 16-bit ink quantities runs the 16-bit colour-conversion
// rows: the job starts and a band through the interface lays down dots.
TEST(CprApi, RgbInputWithSixteenBitInkQuantities) {
  CprJob j;
  ASSERT_EQ(j.Create(1, 1), 0u);
  j.job.InkElement = 2;
  ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << ErrorInfo<CprBuild>::Get();
  testkit::CprBand band;
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16, 0));
  unsigned char* out[8];
  for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
  ASSERT_EQ(QVS_CPR_StartPage(j.handle), 0u);
  EXPECT_EQ(QVS_CPR_Halftone(j.handle, out, nullptr, band.input, nullptr, 64, 0, 2, 0), 0u);
  size_t dots = 0;
  for (const auto& p : planes)
    for (uint8_t b : p) dots += b != 0;
  EXPECT_GT(dots, 0u);
  // The single-colour query answers from the 16-bit LUT.
  const uint8_t white[3] = {255, 255, 255};
  uint8_t inks[32] = {};
  EXPECT_EQ(QVS_CPR_GetColorConvertData(j.handle, inks, white, 0, &j.image), 0u);
  EXPECT_EQ(QVS_CPR_EndPage(j.handle), 0u);
  EXPECT_EQ(QVS_CPR_EndJob(j.handle), 0u);
}

// White print (RGB, white ink 16) and under-white (CMYK) with halving have
// only the do-nothing kernels: 8-bit level-3 and RH jobs, which convert no
// band, start; the level-2 builder refuses them, and so does a 16-bit job.
TEST(CprApi, HalvingWithWhitePrintOrUnderWhite) {
  struct Case {
    const char* what;
    bool cmyk;
    uint32_t kind;
    int32_t inkElement;
    uint32_t rc;
  } cases[] = {
      // The white ink (code 16) has no section slot in the level-3 block:
      // its job passes the converter and fails the block.
      {"white print, level 3", false, 2, 1, 60007},     {"white print, RH", false, 4, 1, 0},
      {"white print, level 2", false, 1, 1, 60006},     {"white print, 16-bit level 3", false, 2, 2, 60004},
      {"under-white, level 3", true, 2, 1, 0},          {"under-white, RH", true, 4, 1, 0},
      {"under-white, level 2", true, 1, 1, 60006},      {"under-white, 16-bit RH", true, 4, 2, 60004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::CprModeSpec spec;
    if (c.cmyk) {
      spec.lutDim = 4;
    } else {
      spec.lutCodes = {1, 2, 3, 0, 16};
    }
    CprJob j;
    j.Install(testkit::CprModeResources(spec));
    j.halftone.h_expansion = 0x20001;
    if (c.cmyk) {
      j.image.input_type = 4;
      j.image.pixel_offset = 4;
    } else {
      j.halftone.output_type = 34;  // C M Y K W
    }
    ASSERT_EQ(j.Create(c.kind, 1), 0u);
    const uint32_t on = 1;
    ASSERT_EQ(QVS_CPR_SetValue(j.handle, c.cmyk ? QVS_CPR_UNDER_WHITE : QVS_CPR_W_PRINT_OUTPUT, -1,
                               const_cast<uint32_t*>(&on)),
              0u);
    j.job.InkElement = c.inkElement;
    EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), c.rc) << ErrorInfo<CprBuild>::Get();
  }
  // The same level-3 job without white print or halving: the block fails alike.
  testkit::CprModeSpec white;
  white.lutCodes = {1, 2, 3, 0, 16};
  CprJob j;
  j.Install(testkit::CprModeResources(white));
  j.halftone.output_type = 34;
  ASSERT_EQ(j.Create(2, 1), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 60007u);
  ASSERT_EQ(j.Create(4, 1), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u) << "the RH data has no such slots";
}

TEST(CprApi, AFailedJobStartLeavesTheInstanceAsItWas) {
  CprJob j;
  ASSERT_EQ(j.Create(1, 1), 0u);
  ASSERT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 0u);
  const size_t live = j.host.liveBlocks();
  int before = 0;
  ASSERT_EQ(QVS_CPR_GetInkBufferSize(j.handle, &before), 0u);
  // W values without a white-print output mode fail the check: the start ends
  // with a code, not with 0 and no job data.
  std::vector<uint32_t> w(67, 0);
  w[64] = 10;
  ASSERT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_W_PRINT_W, -1, w.data()), 0u);
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 60002u);
  EXPECT_EQ(j.host.liveBlocks(), live);
  const uint32_t none = 0;
  ASSERT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_W_PRINT_OUTPUT, -1, const_cast<uint32_t*>(&none)), 0u);
  // W values with output mode 0 pass; remove the LUT resource instead.
  j.host.RemoveResource(10);
  EXPECT_EQ(QVS_CPR_StartJob(j.handle, &j.job), 60003u);
  EXPECT_EQ(j.host.liveBlocks(), live) << "nothing of the failed start stays";
  int after = 0;
  ASSERT_EQ(QVS_CPR_GetInkBufferSize(j.handle, &after), 0u);
  EXPECT_EQ(after, before) << "the previous job still answers";
  // Values: codes of the table.
  EXPECT_EQ(QVS_CPR_SetValue(j.handle, 9999, 0, const_cast<uint32_t*>(&none)), 50005u);
  EXPECT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_MDF, 1, const_cast<uint32_t*>(&none)), 50003u);
  EXPECT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_MDF, 0, nullptr), 50002u);
  EXPECT_EQ(QVS_CPR_SetValue(nullptr, QVS_CPR_MDF, 0, nullptr), 50001u);
  const uint32_t one = 1;
  EXPECT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_CLEAR_FLAG, 0, const_cast<uint32_t*>(&one)), 50031u) << "no clear ink";
  EXPECT_EQ(QVS_CPR_SetValue(j.handle, QVS_CPR_UNDER_WHITE, 0, const_cast<uint32_t*>(&one)), 50018u) << "RGB input";
}

TEST(CprApi, NullHandleCodes) {
  EXPECT_EQ(QVS_CPR_StartJob(nullptr, nullptr), 60001u);
  EXPECT_EQ(QVS_CPR_StartPage(nullptr), 80001u);
  EXPECT_EQ(QVS_CPR_Halftone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0), 90001u);
  EXPECT_EQ(QVS_CPR_ConvertColor(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0), 90501u);
  EXPECT_EQ(QVS_CPR_EndPage(nullptr), 81001u);
  EXPECT_EQ(QVS_CPR_EndJob(nullptr), 70001u);
  EXPECT_EQ(QVS_CPR_GetDefaultValue(nullptr), 10001u);
  EXPECT_EQ(QVS_CPR_GetDefaultJobSetting(nullptr), 40001u);
  EXPECT_EQ(QVS_CPR_DeleteInstance(nullptr), 0u);
}

}  // namespace
}  // namespace zr::hte
