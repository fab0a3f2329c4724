// A hybrid print mode of the 32-colour engine through its flat interface:
// job start sets up the hybrid colours, bands carry their errors, and a page
// start gives the next page the first page's planes again. (Whether one band
// of two lines equals two bands of one line is shown on the controller: the
// interface's colour conversion works on line pairs.)
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/IndexTextWriter.h"

namespace {

using namespace zr;

// The kit's photo mode, with its halftone named as hybrid type 5 or 6.
std::string HybridIndex(const char* halftone) {
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  t.modes.push_back(testkit::IndexModeLine(
      {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
       {"bSMB-ID", "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"}, {"Micro", "M4"},
       {"Halftone", halftone}, {"media", "plain"}, {"H-RES", "600"}, {"V-RES", "600"}, {"DocType", "photo"},
       {"subType", "0"}, {"OUT_BIT", "2"}, {"cDbG0", "100"}, {"cDbG255", "100"}, {"mDbg0", "90"},
       {"mDbg255", "95"}},
      t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "alled", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text"};
  t.monoDocTypes = {"photo", "graphics"};
  return t.Build();
}

struct HybridModeJob : testkit::CprModeKit {
  explicit HybridModeJob(int32_t htType) {
    auto res = testkit::CprModeResources();
    const std::string index = HybridIndex(htType == 5 ? "alled" : "hybrid");
    res[0] = testkit::Bytes(index.begin(), index.end());
    Install(res);
    halftone.ht_type = htType;
  }
  // Planes of `lines` lines from kit band line `first` at vPosition.
  std::vector<std::vector<uint8_t>> Band(int first, int lines, int vPosition, uint32_t* result) {
    testkit::CprBand band;
    const void* input[6];
    for (int l = 0; l < lines; ++l)
      for (int c = 0; c < 3; ++c) input[l * 3 + c] = band.input[(first + l) * 3 + c];
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(4 * lines), std::vector<uint8_t>(16, 0));
    unsigned char* out[8];
    for (size_t i = 0; i < planes.size(); ++i) out[i] = planes[i].data();
    *result = QVS_CPR_Halftone(handle, out, nullptr, input, nullptr, 64, 0, lines, vPosition);
    return planes;
  }
};

TEST(HybridApi, BandsCarryErrorsAndPagesStartAfresh) {
  for (int32_t type : {5, 6}) {
    SCOPED_TRACE(type);
    uint32_t r[4] = {1, 1, 1, 1};
    // One job at a time: the fake host owns the engine's memory.
    std::vector<std::vector<uint8_t>> seeded;
    {
      HybridModeJob fresh(type);
      ASSERT_EQ(fresh.Create(1, 1), 0u);
      ASSERT_EQ(QVS_CPR_StartJob(fresh.handle, &fresh.job), 0u) << hte::ErrorInfo<hte::CprBuild>::Get();
      ASSERT_EQ(QVS_CPR_StartPage(fresh.handle), 0u);
      // Lines 2 and 3 of a page that did not print lines 0 and 1 start from
      // error lines seeded for line 2.
      seeded = fresh.Band(0, 2, 2, &r[2]);
    }
    HybridModeJob running(type);
    ASSERT_EQ(running.Create(1, 1), 0u);
    ASSERT_EQ(QVS_CPR_StartJob(running.handle, &running.job), 0u) << hte::ErrorInfo<hte::CprBuild>::Get();
    ASSERT_EQ(QVS_CPR_StartPage(running.handle), 0u);
    const auto page1 = running.Band(0, 2, 0, &r[0]);
    const auto carried = running.Band(0, 2, 2, &r[1]);
    ASSERT_EQ(r[0] | r[1] | r[2], 0u);
    size_t dots = 0;
    for (const auto& p : page1)
      for (uint8_t v : p) dots += v != 0;
    EXPECT_GT(dots, 8u);
    EXPECT_NE(carried, seeded);
    // The next page starts from error lines seeded for line 0 again.
    ASSERT_EQ(QVS_CPR_EndPage(running.handle), 0u);
    ASSERT_EQ(QVS_CPR_StartPage(running.handle), 0u);
    EXPECT_EQ(running.Band(0, 2, 0, &r[3]), page1);
    EXPECT_EQ(r[3], 0u);
  }
}

}  // namespace
