// What a server sends is held only up to the library's bounds: a larger
// body or header part fails the request with status 0 and the host goes
// on; memory stays near the bound however much the server sends.
#include <fstream>
#include <iostream>
#include <string>

#include "httpclient/engine/KNSHTTP.h"
#include "tests/httpclient/FloodServer.h"
#include "tests/httpclient/Servers.h"
#include "tests/httpclient/Support.h"

namespace {

class BodyBound : public HttpSuite {};

// The most a system's receive buffer on one connection grows to (the third
// figure of the TCP receive-memory setting); what the server could push
// into it after the library stopped reading.
std::uint64_t ReceiveBufferMax() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_rmem");
  std::uint64_t low = 0, initial = 0, max = 0;
  if (in >> low >> initial >> max) return max;
  return std::uint64_t{6} << 20;
}

TEST_F(BodyBound, LargerThanTheBoundFailsWithStatusZero) {
  constexpr std::uint64_t kBound = zrhttp::kMaxResponseBody;
  // Past the bound the library stops reading; the server may still fill the
  // kernel's buffers on both ends (the client's receive buffer grows with a
  // slow reader, as on a loaded machine) and then stalls.
  const std::uint64_t slack = ReceiveBufferMax() + 4 * 65536 + (4u << 20);
  if (kBound + slack >= 4 * kBound) GTEST_SKIP() << "this system's receive buffers hold more than the flood";
  struct Case {
    const char* name;
    FloodServer::Reply reply;
  } cases[] = {
      {"one byte past the bound", {kBound + 1, false, 0}},
      {"chunked, four times the bound", {4 * kBound, true, 0}},
      {"header part past its bound", {10, false, zrhttp::kMaxResponseHeaderBytes + 1024}},
  };
  for (const Case& c : cases) {
    FloodServer server(c.reply);
    Handle h;
    const Response r = Send(h, server.Url());
    EXPECT_EQ(r.start, 0) << c.name;
    EXPECT_EQ(r.end, 0) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name;
    EXPECT_LE(server.BodyBytesSent(), kBound + slack) << c.name << ": the transfer went on";
  }
  // At the bound the body arrives whole, and the host serves on.
  FloodServer atBound({kBound, false, 0});
  Handle h;
  const Response r = Send(h, atBound.Url());
  EXPECT_EQ(r.status, 200);
  ASSERT_EQ(r.body.size(), kBound);
  bool same = true;
  for (std::uint64_t i = 0; i < kBound && same; i += 4093) same = r.body[i] == FloodServer::At(i);
  EXPECT_TRUE(same);
}

// However much the server sends, the memory the request takes stays within
// a small multiple of the bound (the buffer grows by doubling; a sanitizer
// keeps freed blocks a while).
TEST_F(BodyBound, MemoryStaysNearTheBound) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow memory makes resident size no measure of the library's";
#endif
  if (!ResetPeak()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  constexpr std::uint64_t kBound = zrhttp::kMaxResponseBody;
  FloodServer server({8 * kBound, true, 0});
  Handle h;
  const long before = Kib("VmRSS:");
  ResetPeak();
  const Response r = Send(h, server.Url());
  const long peak = Kib("VmHWM:");
  EXPECT_EQ(r.status, 0);
  const long growthKib = peak - before;
  std::cout << "[ memory ] body of " << (8 * kBound >> 20) << " MiB against a bound of " << (kBound >> 20)
            << " MiB: peak resident growth " << growthKib / 1024 << " MiB\n";
  RecordProperty("peak_growth_kib", std::to_string(growthKib));
  // Holding the whole flood (and a copy) would take 512 MiB. The address
  // sanitizer keeps freed blocks in quarantine, so the doubling steps of the
  // body buffer stay resident there: allow for them.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::uint64_t kAllowed = 6 * kBound;
#else
  constexpr std::uint64_t kAllowed = 3 * kBound;
#endif
  EXPECT_LT(growthKib, static_cast<long>(kAllowed / 1024));
}

// Memory running out while the body arrives (simulated): the request fails
// with status 0 instead of an exception leaving the transfer callback.
TEST_F(BodyBound, ExhaustedMemoryFailsTheRequestNotTheHost) {
  zrhttp::SetResponseAllocationLimitForTesting(1 << 20);
  {
    FloodServer server({4u << 20, false, 0});
    Handle h;
    const Response r = Send(h, server.Url());
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
  }
  zrhttp::SetResponseAllocationLimitForTesting(0);
  FloodServer server({4u << 20, false, 0});
  Handle h;
  const Response r = Send(h, server.Url());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 4u << 20);
}

}  // namespace
