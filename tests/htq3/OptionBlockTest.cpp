// The engines copy the printer-id and calibration blocks by the lengths their
// own heads state; both generations' libraries refuse a block whose head, or
// the length it states, lies beyond the parameter the host handed over,
// before an engine reads past it. Built once over each generation's library
// (its initialisation record in that generation's form).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "tests/htlib/RgbPageHost.h"

namespace {

const std::string kLibrary = std::string(ZR_OUT_DIR) + "/" + ZR_TEST_LIBRARY;

}  // namespace

TEST(OptionBlocks, LongerThanTheirParameterRefused) {
  const struct {
    const char* what;
    std::vector<uint8_t> printer_id, calib_table;
    bool refused;
  } rows[] = {
      {"'0' head fits", {'0', 1, 0, 8}, {5, 0, 0, 0, 9}, false},
      {"' ' head fits", {' ', 2, 7, 9}, {4, 0, 0, 0}, false},
      {"'0' states 8 of 4", {'0', 5, 0, 8}, {4, 0, 0, 0}, true},
      {"'0' without its count", {'0', 1}, {4, 0, 0, 0}, true},
      {"' ' states 202 of 3", {' ', 200, 5}, {4, 0, 0, 0}, true},
      {"calibration states 9 of 8", {' ', 0}, {9, 0, 0, 0, 1, 2, 3, 4}, true},
      {"calibration without its length", {' ', 0}, {1, 2}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    void* so = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    auto* init = reinterpret_cast<decltype(&HTIF_Initialize)>(dlsym(so, "HTIF_Initialize"));
    auto* terminate = reinterpret_cast<decltype(&HTIF_Terminate)>(dlsym(so, "HTIF_Terminate"));
    zr::testkit::RgbPageHost h;
    // Each block is the host's storage of exactly its bytes: a read past it
    // is an overflow the address sanitizer reports.
    h.host.Bytes(1549, r.printer_id).Bytes(1585, r.calib_table);
    void* handle = nullptr;
    const int32_t code = init(&handle, &h.init);
    EXPECT_EQ(code == HTIF_ERR_PARAM, r.refused) << std::hex << code;
    if (handle != nullptr) terminate(handle, nullptr);
    dlclose(so);
  }
}
