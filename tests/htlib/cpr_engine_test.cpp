// The 32-colour adapter over the real 32-colour build, on a generated print
// mode: the records the adapter converts start a job the engine accepts, and
// a band through the adapter gives the planes the engine's own interface
// gives for the same job.
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/QvsCprApi.h"
#include "halftone/htlib/QvsAccess.h"
#include "testkit/engine/CprModeKit.h"

namespace {

using zr::testkit::CprBand;
using zr::testkit::CprModeKit;

struct Planes {
  std::vector<std::vector<uint8_t>> bytes = std::vector<std::vector<uint8_t>>(8, std::vector<uint8_t>(64, 0));
  uint8_t* ptr[8];
  Planes() {
    for (int i = 0; i < 8; ++i) ptr[i] = bytes[static_cast<size_t>(i)].data();
  }
};

TEST(CprEngine, BandThroughTheAdapterEqualsTheEngine) {
  const CprBand band;
  // The engine's own interface.
  CprModeKit ref;
  ASSERT_EQ(ref.Create(1, 1), 0u);
  ref.job.InkElement = 1;
  ref.job.SlutTableType = 0;
  ASSERT_EQ(QVS_CPR_StartJob(ref.handle, &ref.job), 0u);
  ASSERT_EQ(QVS_CPR_StartPage(ref.handle), 0u);
  Planes want;
  const void** ref_input = const_cast<const void**>(band.input);
  ASSERT_EQ(QVS_CPR_Halftone(ref.handle, want.ptr, nullptr, ref_input, nullptr, 64, 0, 2, 0), 0u);
  ASSERT_EQ(QVS_CPR_EndPage(ref.handle), 0u);

  // The adapter, from the library's own records.
  CprModeKit host;
  CQVS_CPR_Access a(LinkedQvsCprEngine());
  a.SetSlutMode(0);
  _QVS_OPTION_INFO option{};
  option.color_adj.gamma = -1;
  ASSERT_EQ(a.QVS_GetDefaultValue(&option), 0);
  const _QVS_IMAGE_INFO image{3, 1, 3, 0, 64};
  ASSERT_EQ(a.QVS_CreateInstance(&image, &host.halftone, &option, &host.cb, 1), 0);
  EXPECT_EQ(a.GetJobSetting().InkElement, 1);
  ASSERT_EQ(a.QVS_StartJob(), 0);
  int8_t codes[32] = {};
  EXPECT_EQ(a.QVS_GetOutputColorOrder(codes), 4);
  int32_t size = 0;
  ASSERT_EQ(a.QVS_GetOutputBufferSize(&size, 0), 0);
  EXPECT_GT(size, 0);
  uint32_t dots = 7;
  EXPECT_EQ(a.QVS_GetDotCount(&dots, 0, 0), 92003);
  ASSERT_EQ(a.QVS_StartPage(nullptr), 0);
  Planes got;
  const void** input = const_cast<const void**>(band.input);
  ASSERT_EQ(a.QVS_Halftone(got.ptr, nullptr, input, nullptr, 64, 0, 2, 0, nullptr), 0);
  EXPECT_EQ(a.QVS_EndPage(), 0);
  EXPECT_EQ(got.bytes, want.bytes);
  size_t laid = 0;
  for (const auto& p : got.bytes)
    for (uint8_t b : p) laid += b != 0;
  EXPECT_GT(laid, 0u);
  EXPECT_EQ(a.QVS_EndJob(), 0);
  EXPECT_EQ(a.QVS_DeleteInstance(), 0);
}

}  // namespace
