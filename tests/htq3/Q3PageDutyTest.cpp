// The older generation's library reports the total-ink limit's maximum duty
// per page: the figure starts afresh at every page start, so a blank page
// after a full one reports 0.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "testkit/htlib/HtBands.h"
#include "tests/frame/TempDir.h"
#include "tests/htlib/RgbPageHost.h"
#include "tests/htq3/PhotoModeFile.h"
#include "tests/htq3/Q3TestLog.h"

namespace {

// The dlsym result is cast to a pointer to the function type F, which the caller supplies.
template <class F>
F* Fn(void* so, const char* name) {
  return reinterpret_cast<F*>(dlsym(so, name));
}
// Takes the type from the header's declaration and the symbol name from the same token, so the two
// cannot drift apart. decltype does not evaluate the name, so it needs no link against the
// library.
#define FN(so, name) Fn<decltype(name)>(so, #name)

// The "MaxDuty(Org)" figures of the test file, in order.
std::vector<double> OrgDuties(const std::string& text) {
  std::vector<double> v;
  const std::string key = "MaxDuty(Org)  = ";
  // Each search resumes one character past the last hit, and stod stops at the first character
  // that is not part of the number, so text after a figure does no harm.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
    v.push_back(std::stod(text.substr(at + key.size())));
  return v;
}

TEST(Q3PageDuty, MaximumDutyStartsAfreshEachPage) {
  void* so = dlopen((std::string(ZR_OUT_DIR) + "/libZRHR_HTQ3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  {
    TempDir dir;
    const std::string ht = dir / "ht.tdf";
    zr::testkit::WritePhotoModeFile(ht);
    Q3TestLog log;
    ASSERT_EQ(log.SetDataPath(dir.path()), 1);
    log.SetLevel(0x14);
    zr::testkit::PhotoPageHost h{64, 4, zr::hte::q8test::kPhoto, ht};
    std::vector<int32_t> inks{200, 201, 202, 203};
    h.image = ZRHR_IMAGE_INFO{600, 600, 64, 4, ZRHR_DATA_INK, 4, inks.data(), 4};
    h.host.Int(1577, 104).Int(1628, 100);  // four ink planes, limit one ink's worth
    h.init.ht_mode = 0x10000001;
    h.init.p_log = log.Object();
    void* handle = nullptr;
    ASSERT_EQ(FN(so, HTIF_Initialize)(&handle, &h.init), 0) << ReadAll(log.ErrLogPath());
    std::vector<uint8_t> buffer(64 * 4 * 2 * 2);
    // The full page has to come first: a maximum carried over from it would then show up as a
    // non-zero figure on the blank page.
    for (const uint8_t level : {255, 0}) {
      SCOPED_TRACE(static_cast<int>(level));
      std::vector<uint8_t> amounts(64 * 4 * 2, level);
      ASSERT_EQ(FN(so, HTIF_StartPage)(handle, nullptr), 0);
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(amounts.data(), 4, 64, 0, 2);
      band.width = 64;
      HT_DO_OUTPUT_ST out{};
      out.outputData = buffer.data();
      ASSERT_EQ(FN(so, HTIF_DoConvertColor)(handle, &band, &out), 0) << ReadAll(log.ErrLogPath());
      ASSERT_EQ(FN(so, HTIF_EndPage)(handle), 0);
    }
    EXPECT_EQ(FN(so, HTIF_Terminate)(handle, nullptr), 0);
    // The log is read only after Terminate, when both pages have ended. The count is asserted
    // before indexing, so a missing figure fails the test instead of reading past the vector.
    const std::vector<double> duties = OrgDuties(ReadAll(log.Prefix() + "Test_HT1.log"));
    ASSERT_EQ(duties.size(), 2u);
    EXPECT_GT(duties[0], 100.0) << "four full inks weigh more than the limit";
    EXPECT_EQ(duties[1], 0.0) << "the blank page's own maximum";
  }
  // The inner scope has ended by now, so the log and the host record handed to the library are
  // destroyed while its code is still loaded.
  dlclose(so);
}

}  // namespace
