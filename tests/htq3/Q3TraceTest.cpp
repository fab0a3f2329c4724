// The older generation's library writes the option record's printer-id and
// calibration blocks into its trace as bytes, as many as the blocks' own
// first bytes ask for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "tests/frame/TempDir.h"
#include "tests/htlib/RgbPageHost.h"
#include "tests/htq3/Q3TestLog.h"

namespace {

const std::string kLibrary = std::string(ZR_OUT_DIR) + "/libZRHR_HTQ3.so";

// Ties the loaded library to a scope, so a failed ASSERT, which returns from the test early, still
// unloads it.
struct Library {
  void* so = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (so != nullptr) dlclose(so);
  }
};

}  // namespace

TEST(Q3Trace, OptionBlocksAsBytes) {
  // Each row pairs the two blocks with the exact trace lines expected. For '0' (48) with second
  // byte 1, 1 + 1 = 2 bytes appear, so the trailing 0 and 8 stay out; for a space (32) with second
  // byte 2, three appear. Calibration blocks show four bytes and then dots, even when the block is
  // just four long.
  const struct {
    const char* what;
    std::vector<uint8_t> printer_id, calib_table;
    const char* printer_line;
    const char* calib_line;
  } rows[] = {
      {"'0': second byte + 1", {'0', 1, 0, 8}, {5, 0, 0, 0, 9}, "\t printer_id = { 48, 1 }\n",
       "\t calib_table = { 5, 0, 0, 0... }\n"},
      {"' ': second byte + 1", {' ', 2, 7, 9}, {6, 0, 0, 0, 1, 2}, "\t printer_id = { 32, 2, 7 }\n",
       "\t calib_table = { 6, 0, 0, 0... }\n"},
      {"any other: 3 of 4", {'A', 1, 2, 3}, {4, 0, 0, 0}, "\t printer_id = { 65, 1, 2... }\n",
       "\t calib_table = { 4, 0, 0, 0... }\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Declared before the folder, log and host, so it is destroyed after them and the library
    // outlives the objects it was given. Each row gets a fresh load.
    Library lib;
    ASSERT_NE(lib.so, nullptr) << dlerror();
    auto* init = reinterpret_cast<decltype(&HTIF_Initialize)>(dlsym(lib.so, "HTIF_Initialize"));
    auto* terminate = reinterpret_cast<decltype(&HTIF_Terminate)>(dlsym(lib.so, "HTIF_Terminate"));
    ASSERT_NE(init, nullptr);
    TempDir dir;
    Q3TestLog log;
    ASSERT_EQ(log.SetDataPath(dir.path()), 1);
    log.SetLevel(0x4);
    zr::testkit::RgbPageHost h;
    h.host.Bytes(1549, r.printer_id).Bytes(1585, r.calib_table);
    h.init.p_log = log.Object();
    void* handle = nullptr;
    // The result is not checked, because the row is about the trace alone; the handle may stay
    // null, and terminate is then skipped.
    init(&handle, &h.init);
    if (handle != nullptr) terminate(handle, nullptr);
    const std::string trace = ReadAll(log.Prefix() + "API_HT1.log");
    EXPECT_NE(trace.find("[QVS_CreateInstanceEx]\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(r.printer_line), std::string::npos) << trace;
    EXPECT_NE(trace.find(r.calib_line), std::string::npos) << trace;
  }
}
