// Shared pieces of the HTTP suites: a fake clock, a request runner and the
// reset of the library's test seams.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpclient/api/ZRHTTPLib.h"
#include "httpclient/engine/TestHooks.h"

// Time that moves only when the library sleeps; every sleep is recorded.
class FakeClock : public zrhttp::Clock {
 public:
  std::int64_t NowMs() override { return now_.load(); }
  void SleepMs(std::int32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      sleeps_.push_back(ms);
    }
    now_ += ms;
    if (real_)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Sleeps then take their real time, so that a time-out stays a time-out on
  // a loaded machine where the transfer itself is slow.
  void UseRealSleeps() { real_ = true; }
  std::vector<std::int32_t> Sleeps() {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    sleeps_.clear();
  }

 private:
  std::atomic<std::int64_t> now_{1000000};
  std::atomic<bool> real_{false};
  std::mutex mu_;
  std::vector<std::int32_t> sleeps_;
};

class HttpSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    zrhttp::SetOSVersionForTesting(0);
    zrhttp::ResetTrustEvaluatorForTesting();
    zrhttp::SetTrustAnchorFileForTesting("");
    zrhttp::SetClockForTesting(nullptr);
  }
  void TearDown() override { SetUp(); }
};

struct Response {
  std::int32_t start = -2, end = -2, status = -2;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "<none>";
  }
};

inline Response Collect(ZRHTTPLibHandle h, std::int32_t start) {
  Response r;
  r.start = start;
  r.end = ZRHTTPLib_RequestEnd(h, 20000);  // bounded: a hung request fails the test
  ZRHTTPLib_GetHttpResponseCode(h, &r.status);
  if (const ZRHTTPLibHeaders* hs = ZRHTTPLib_GetResponseHeader(h))
    for (std::int32_t i = 0; i < hs->count; ++i) r.headers.emplace_back(hs->fields[i].name, hs->fields[i].text);
  std::uint8_t* body = nullptr;
  std::int32_t size = -1;
  EXPECT_EQ(ZRHTTPLib_CreateReadBody(h, &body, &size), 0);
  if (body != nullptr) r.body.assign(reinterpret_cast<char*>(body), static_cast<std::size_t>(size));
  std::free(body);
  return r;
}

inline Response Send(ZRHTTPLibHandle h, const std::string& url, const char* method = "GET",
                    const std::string& body = "", const ZRHTTPLibHeaders* headers = nullptr) {
  const std::int32_t s = ZRHTTPLib_RequestStart(h, url.c_str(), method, headers,
                                                body.empty() ? nullptr : body.data(),
                                                static_cast<std::int64_t>(body.size()), false, 10000, false);
  return Collect(h, s);
}

// A handle that is released at the end of the scope.
struct Handle {
  explicit Handle(KIOXPrnAuthParamPriv* list = nullptr) {
    ZRHTTPLibInitParam p{list};
    h = ZRHTTPLib_Initialize(&p);
    EXPECT_EQ(ZRHTTPLib_Open(h), 0);
  }
  ~Handle() {
    ZRHTTPLib_Close(h);
    ZRHTTPLib_Terminate(h);
  }
  operator ZRHTTPLibHandle() const { return h; }
  ZRHTTPLibHandle h;
};

std::string Sha256Hex(const std::string& data);

// A text as one value of a URL query.
inline std::string QueryEscape(const std::string& s) {
  static const char k[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += k[c >> 4];
      out += k[c & 15];
    }
  }
  return out;
}
