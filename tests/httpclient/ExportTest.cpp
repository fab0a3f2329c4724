/*
 * Checks the built HTTP library from outside, as a shared object. One test compares its dynamic
 * symbol table with the expected set of names; the other loads it with dlopen, binds the entry
 * points by name and calls them first with a null handle, then on a fresh handle that has had no
 * request. No server is needed, since no call here gets as far as a transfer.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "httpclient/api/ZRHTTPLib.h"

namespace {

const std::string kLibrary = std::string(ZR_OUT_DIR) + "/libZRHTTPLib.so";

TEST(HttpExports, ExactlyTheTwelveNames) {
  // With these options nm prints just the dynamic symbols the library itself defines, one per line
  // as address, type letter and name.
  const std::string cmd = "nm -D --defined-only '" + kLibrary + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], name[400];
    // The field widths are each one less than their buffer, leaving room for the terminator. A
    // line that does not yield all three fields is skipped.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  pclose(p);
  const std::set<std::string> expected = {
      "ZRHTTPLib_Initialize",  "ZRHTTPLib_Terminate",    "ZRHTTPLib_Open",
      "ZRHTTPLib_Close",       "ZRHTTPLib_Cancel",       "ZRHTTPLib_IsCancel",
      "ZRHTTPLib_RequestStart", "ZRHTTPLib_WriteChunk",  "ZRHTTPLib_RequestEnd",
      "ZRHTTPLib_GetHttpResponseCode", "ZRHTTPLib_GetResponseHeader", "ZRHTTPLib_CreateReadBody"};
  // Comparing whole sets makes an extra export fail the test just as a missing one does.
  EXPECT_EQ(names, expected);
}

// The delivered library, loaded as its caller loads it.
TEST(HttpExports, NullHandleThroughTheLibrary) {
  void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
// Declares a local pointer that hides the global function of the same name, so the calls below
// read normally but go through the loaded library. The leading :: is needed because inside its own
// initialiser the plain name would already mean the new variable.
#define BIND(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); ASSERT_NE(name, nullptr)
  BIND(ZRHTTPLib_Initialize);
  BIND(ZRHTTPLib_Terminate);
  BIND(ZRHTTPLib_Open);
  BIND(ZRHTTPLib_Close);
  BIND(ZRHTTPLib_Cancel);
  BIND(ZRHTTPLib_IsCancel);
  BIND(ZRHTTPLib_RequestStart);
  BIND(ZRHTTPLib_WriteChunk);
  BIND(ZRHTTPLib_RequestEnd);
  BIND(ZRHTTPLib_GetHttpResponseCode);
  BIND(ZRHTTPLib_GetResponseHeader);
  BIND(ZRHTTPLib_CreateReadBody);
#undef BIND
  EXPECT_EQ(ZRHTTPLib_Initialize(nullptr), nullptr);
  ZRHTTPLib_Terminate(nullptr);
  EXPECT_EQ(ZRHTTPLib_Open(nullptr), -1);
  EXPECT_EQ(ZRHTTPLib_Close(nullptr), -1);
  EXPECT_EQ(ZRHTTPLib_Cancel(nullptr), -1);
  // A null handle gives 255, distinct from the 0 and 1 that a real handle reports.
  EXPECT_EQ(ZRHTTPLib_IsCancel(nullptr), 255);
  EXPECT_EQ(ZRHTTPLib_RequestStart(nullptr, "http://127.0.0.1/", "GET", nullptr, nullptr, 0, false, 0, false), -1);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(nullptr, "x", 1, 0), -1);
  EXPECT_EQ(ZRHTTPLib_RequestEnd(nullptr, 0), -1);
  std::int32_t code = 7;
  EXPECT_EQ(ZRHTTPLib_GetHttpResponseCode(nullptr, &code), -1);
  EXPECT_EQ(ZRHTTPLib_GetResponseHeader(nullptr), nullptr);
  std::uint8_t* body = nullptr;
  std::int32_t size = 0;
  EXPECT_EQ(ZRHTTPLib_CreateReadBody(nullptr, &body, &size), -1);

  // A fresh handle: no request yet.
  ZRHTTPLibInitParam param{nullptr};
  ZRHTTPLibHandle h = ZRHTTPLib_Initialize(&param);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ZRHTTPLib_Open(h), 0);  // no version file here: the newest system is assumed
  EXPECT_EQ(ZRHTTPLib_IsCancel(h), 0);
  // Ending without a request succeeds and the response code reads 0. The variable held 7 before,
  // so the 0 must have been written by the call.
  EXPECT_EQ(ZRHTTPLib_RequestEnd(h, 0), 0);
  EXPECT_EQ(ZRHTTPLib_GetHttpResponseCode(h, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ZRHTTPLib_GetHttpResponseCode(h, nullptr), -1);
  EXPECT_EQ(ZRHTTPLib_GetResponseHeader(h), nullptr);
  // Both outputs start with junk values, a non-null pointer and 5, so the checks below prove that
  // the call clears them when there is no body.
  body = reinterpret_cast<std::uint8_t*>(&code);
  size = 5;
  EXPECT_EQ(ZRHTTPLib_CreateReadBody(h, &body, &size), 0);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ZRHTTPLib_CreateReadBody(h, nullptr, &size), -1);
  // A null address, a null method and a scheme other than HTTP are each turned down at the start
  // call itself.
  EXPECT_EQ(ZRHTTPLib_RequestStart(h, nullptr, "GET", nullptr, nullptr, 0, false, 0, false), -1);
  EXPECT_EQ(ZRHTTPLib_RequestStart(h, "http://127.0.0.1/", nullptr, nullptr, nullptr, 0, false, 0, false), -1);
  EXPECT_EQ(ZRHTTPLib_RequestStart(h, "ftp://127.0.0.1/", "GET", nullptr, nullptr, 0, false, 0, false), -1);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "x", 1, 0), -1);  // no streamed request
  EXPECT_EQ(ZRHTTPLib_Close(h), 0);
  EXPECT_EQ(ZRHTTPLib_IsCancel(h), 1);
  EXPECT_EQ(ZRHTTPLib_Open(h), 0);
  EXPECT_EQ(ZRHTTPLib_IsCancel(h), 1);  // a closed handle stays cancelled
  ZRHTTPLib_Terminate(h);
  dlclose(lib);
}

}  // namespace
