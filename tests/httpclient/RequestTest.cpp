#include <openssl/sha.h>

#include <climits>
#include <random>

#include "httpclient/engine/KNSHTTP.h"
#include "tests/httpclient/Servers.h"
#include "tests/httpclient/Support.h"

std::string Sha256Hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  static const char k[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class Requests : public HttpSuite {};

TEST_F(Requests, ServerSeesWhatWasAskedAndAnswersArrive) {
  PyServer server;
  Handle h;
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    bool chunkedFlag;
  } cases[] = {
      {"GET", "/echo?q=1", "", false},
      {"POST", "/echo", RandomBytes(70000, 1), false},
      {"PUT", "/echo", "x", false},
      {"POST", "/echo", "", true},  // streamed without a body: a plain request of length 0
      {"DELETE", "/echo", "", false},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    const std::int32_t s = ZRHTTPLib_RequestStart(h, server.Url(c.path).c_str(), c.method, nullptr,
                                                  c.body.empty() ? nullptr : c.body.data(),
                                                  static_cast<std::int64_t>(c.body.size()), c.chunkedFlag, 10000, true);
    Response r = Collect(h, s);
    ASSERT_EQ(r.start, 0) << c.method;
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("X-Test"), "yes");
    EXPECT_EQ(r.Header("X-Multi"), "one, two");
    std::vector<WireRecord> recs = server.Records(++n);
    ASSERT_EQ(recs.size(), n);
    const WireRecord& w = recs.back();
    EXPECT_EQ(w.method, c.method);
    EXPECT_EQ(w.path, c.path);
    EXPECT_EQ(w.version, "HTTP/1.1");
    EXPECT_EQ(w.Field("Content-Length"), std::vector<std::string>{std::to_string(c.body.size())});
    EXPECT_TRUE(w.Field("Transfer-Encoding").empty());
    EXPECT_TRUE(w.Field("Expect").empty());
    EXPECT_EQ(w.sha256, Sha256Hex(c.body));
    EXPECT_NE(r.body.find("\"sha256\": \"" + w.sha256 + "\""), std::string::npos);  // the body came back whole
  }
}

TEST_F(Requests, CallerFieldsTheLibrarySetsOrCannotSendAreDropped) {
  PyServer server;
  Handle h;
  const ZRHTTPLibHeaderField fields[] = {
      {"content-length", ZRHTTPLIB_VALUE_TEXT, "999", 0},
      {"TRANSFER-Encoding", ZRHTTPLIB_VALUE_TEXT, "gzip", 0},
      {"X-Number", ZRHTTPLIB_VALUE_NUMBER, nullptr, 42.0},
      {"X-Kept", ZRHTTPLIB_VALUE_TEXT, "value", 0},
      {"X-Split", ZRHTTPLIB_VALUE_TEXT, "a\r\nX-Injected: 1", 0},
      {"Bad Name", ZRHTTPLIB_VALUE_TEXT, "v", 0},
      {nullptr, ZRHTTPLIB_VALUE_TEXT, "v", 0},
  };
  const ZRHTTPLibHeaders headers{static_cast<std::int32_t>(std::size(fields)), fields};
  Response r = Send(h, server.Url("/echo"), "POST", "abc", &headers);
  ASSERT_EQ(r.status, 200);
  const WireRecord w = server.Records(1).at(0);
  EXPECT_EQ(w.Field("Content-Length"), std::vector<std::string>{"3"});
  EXPECT_TRUE(w.Field("Transfer-Encoding").empty());
  EXPECT_TRUE(w.Field("X-Number").empty());
  EXPECT_EQ(w.Field("X-Kept"), std::vector<std::string>{"value"});
  EXPECT_TRUE(w.Field("X-Split").empty());
  EXPECT_TRUE(w.Field("X-Injected").empty());
  EXPECT_TRUE(w.Field("Bad Name").empty());
}

TEST_F(Requests, RequestEndTimesOutThenCollects) {
  PyServer server;
  Handle h;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/slow?ms=1500").c_str(), "GET", nullptr, nullptr, 0, false, 10000,
                                   false),
            0);
  EXPECT_EQ(ZRHTTPLib_RequestEnd(h, 100), 1);
  // The running request is neither replaced nor taken for a new one.
  EXPECT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "GET", nullptr, nullptr, 0, false, 10000, false),
            -1);
  Response r = Collect(h, 0);
  EXPECT_EQ(r.end, 0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(server.Records(1).size(), 1u);
}

TEST_F(Requests, StreamedBodyArrivesWholeInItsPieces) {
  PyServer server;
  FakeClock clock;
  zrhttp::SetClockForTesting(&clock);
  Handle h;
  const std::string first = RandomBytes(1000, 2);
  const std::string piece = RandomBytes(40000, 3);
  const std::string big = RandomBytes(300000, 4);
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, first.data(),
                                   static_cast<std::int64_t>(first.size()), true, 10000, false),
            0);
  clock.Clear();
  ASSERT_EQ(ZRHTTPLib_WriteChunk(h, piece.data(), static_cast<std::int64_t>(piece.size()), 10000), 0);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, nullptr, 10, 0), 0);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, piece.data(), 0, 0), 0);
  clock.UseRealSleeps();
  ASSERT_EQ(ZRHTTPLib_WriteChunk(h, big.data(), static_cast<std::int64_t>(big.size()), 10000), 0);
  Response r = Collect(h, 0);
  EXPECT_EQ(r.status, 200);
  const WireRecord w = server.Records(1).at(0);
  EXPECT_EQ(w.Field("Transfer-Encoding"), std::vector<std::string>{"chunked"});
  EXPECT_TRUE(w.Field("Content-Length").empty());
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.sha256, Sha256Hex(first + piece + big));
  ASSERT_GE(w.chunks.size(), 4u);
  EXPECT_EQ(std::vector<long>(w.chunks.begin(), w.chunks.begin() + 4), (std::vector<long>{1000, 16384, 16384, 7232}));
  for (long c : w.chunks) EXPECT_LE(c, 16384);
}

TEST_F(Requests, WritesFailOnAPlainRequestAndStayFailed) {
  PyServer server;
  Handle h;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, "ab", 2, false, 10000, false), 0);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "x", 1, 0), -1);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "x", 1, 0), -1);
  EXPECT_EQ(Collect(h, 0).status, 200);
  // The failure stays until Open: a streamed request cannot write its start.
  EXPECT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, "ab", 2, true, 10000, false), -1);
  EXPECT_EQ(ZRHTTPLib_Open(h), 0);
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, "ab", 2, true, 10000, false), 0);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "cd", 2, 0), 0);
  EXPECT_EQ(Collect(h, 0).status, 200);
}

// A body cut by a failure or a cancel never ends with the last chunk.
TEST_F(Requests, CutUploadIsAbortedNotCompleted) {
  PyServer server;
  for (const char* how : {"cancel", "close"}) {
    Handle h;
    ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, "start", 5, true, 10000, false),
              0);
    const std::string mode = how;
    if (mode == "cancel") {
      EXPECT_EQ(ZRHTTPLib_Cancel(h), 0);
      EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "more", 4, 0), -1);
    } else if (mode == "close") {
      EXPECT_EQ(ZRHTTPLib_Close(h), 0);
      EXPECT_EQ(ZRHTTPLib_IsCancel(h), 1);
      EXPECT_EQ(ZRHTTPLib_Open(h), 0);
      EXPECT_EQ(ZRHTTPLib_IsCancel(h), 1);
      EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "more", 4, 0), -1);
    }
    Response r = Collect(h, 0);
    EXPECT_EQ(r.end, 0) << how;
    EXPECT_EQ(r.status, 0) << how;
    EXPECT_TRUE(r.body.empty()) << how;
  }
  // Whatever reached the server is logged as incomplete (or never got a record).
  for (const WireRecord& w : server.Records()) EXPECT_FALSE(w.complete);
}

TEST_F(Requests, TimedOutWriteCutsTheBody) {
  RawServer stuck("", false);
  Handle h;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, stuck.Url("/").c_str(), "POST", nullptr, "a", 1, true, 0, false), 0);
  const std::string lots(8 << 20, 'x');
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, lots.data(), static_cast<std::int64_t>(lots.size()), 300), -1);
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, "y", 1, 0), -1);
  EXPECT_EQ(ZRHTTPLib_RequestEnd(h, 10000), 0);
  const std::string wire = stuck.StopAndCollect();
  ASSERT_FALSE(wire.empty());
  EXPECT_NE(wire.rfind("0\r\n\r\n"), wire.size() - 5);  // no last chunk
}

TEST_F(Requests, CancelFromAnotherThreadEndsEveryWait) {
  // A server that never reads: the streamed body backs up and the writer waits.
  RawServer stuck("", false);
  Handle h;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, stuck.Url("/").c_str(), "POST", nullptr, "a", 1, true, 0, false), 0);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ZRHTTPLib_Cancel(h);
  });
  const std::string lots(8 << 20, 'x');
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ZRHTTPLib_WriteChunk(h, lots.data(), static_cast<std::int64_t>(lots.size()), 0), -1);
  canceller.join();
  EXPECT_EQ(ZRHTTPLib_RequestEnd(h, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  // And a wait for a slow answer.
  PyServer server;
  Handle h2;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h2, server.Url("/slow?ms=8000").c_str(), "GET", nullptr, nullptr, 0, false, 0,
                                   false),
            0);
  std::thread canceller2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ZRHTTPLib_Cancel(h2);
  });
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(ZRHTTPLib_RequestEnd(h2, 0), 0);
  canceller2.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
  std::int32_t code = -1;
  ZRHTTPLib_GetHttpResponseCode(h2, &code);
  EXPECT_EQ(code, 0);
}

TEST_F(Requests, BadRepliesLeaveNoStatusAndNoBody) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"garbage", "garbage\r\n\r\n"},
      {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
      {"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    RawServer raw(c.reply);
    Handle h;
    Response r = Send(h, raw.Url("/"));
    EXPECT_EQ(r.start, 0) << c.name;
    EXPECT_EQ(r.end, 0) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name;
  }
}

TEST_F(Requests, IdleTimeOut) {
  PyServer server;
  Handle h;
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/slow?ms=3000").c_str(), "GET", nullptr, nullptr, 0, false, 300,
                                   false),
            0);
  const auto t0 = std::chrono::steady_clock::now();
  Response r = Collect(h, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
}

TEST_F(Requests, RedirectsStayOnHttp) {
  PyServer server;
  Handle h;
  Response r = Send(h, server.Url("/redirect"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"path\": \"/echo\""), std::string::npos);
  Response ftp = Send(h, server.Url("/redirect-ftp"));
  EXPECT_EQ(ftp.status, 0);
  EXPECT_TRUE(ftp.body.empty());
}

// What the system version changes in a handle: whether it opens, and which
// trust functions it binds when it is made.
TEST_F(Requests, VersionGates) {
  struct Case {
    std::int32_t version;
    std::int32_t open;
    bool newerTrust;  // evaluate-with-error and get-trust-result, not the one-step evaluation
  } cases[] = {{260000, 0, true},  {101500, 0, true},  {101499, 0, false},
               {100900, 0, false}, {100700, 0, false}, {100699, -1, false}};
  for (const Case& c : cases) {
    zrhttp::SetOSVersionForTesting(c.version);
    ZRHTTPLibInitParam p{nullptr};
    ZRHTTPLibHandle h = ZRHTTPLib_Initialize(&p);
    EXPECT_EQ(ZRHTTPLib_Open(h), c.open) << c.version;
    const zrhttp::BoundTrust& t = h->Trust();
    EXPECT_EQ(t.evaluateWithError, c.newerTrust) << c.version;
    EXPECT_EQ(t.getTrustResult, c.newerTrust) << c.version;
    EXPECT_EQ(t.evaluate, !c.newerTrust) << c.version;
    ZRHTTPLib_Terminate(h);
  }
}

// Each redirect code asks for its own follow-up: 303 a GET without a body or
// the library's framing fields, 301/302 a GET in place of a POST, 307/308
// the same method and body again. None of them may leave the server waiting
// for a body that never comes.
TEST_F(Requests, RedirectsAskForTheirOwnFollowUp) {
  PyServer server;
  struct Case {
    const char* method;
    int code;
    bool chunked;
    const char* followMethod;
    bool followBody;
  } cases[] = {
      {"POST", 303, false, "GET", false}, {"PUT", 303, false, "GET", false},  {"POST", 303, true, "GET", false},
      {"POST", 302, false, "GET", false}, {"PUT", 302, false, "PUT", true},   {"POST", 301, false, "GET", false},
      {"POST", 307, false, "POST", true}, {"PUT", 308, false, "PUT", true},
  };
  const std::string body = RandomBytes(5000, 9);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.code) + (c.chunked ? " chunked" : ""));
    Handle h;
    const std::string url = server.Url("/redirect?code=" + std::to_string(c.code) + "&to=/echo");
    const std::int32_t s = ZRHTTPLib_RequestStart(h, url.c_str(), c.method, nullptr, body.data(),
                                                  static_cast<std::int64_t>(body.size()), c.chunked, 10000, false);
    Response r = Collect(h, s);
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(r.end, 0);
    EXPECT_EQ(r.status, 200);
    seen += 2;
    std::vector<WireRecord> w = server.Records(seen);
    ASSERT_EQ(w.size(), seen);
    const WireRecord& first = w[seen - 2];
    const WireRecord& follow = w[seen - 1];
    EXPECT_EQ(first.sha256, Sha256Hex(body));
    EXPECT_EQ(follow.method, c.followMethod);
    EXPECT_EQ(follow.path, "/echo");
    EXPECT_TRUE(follow.Field("Transfer-Encoding").empty());
    if (c.followBody) {
      EXPECT_EQ(follow.Field("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
      EXPECT_EQ(follow.sha256, Sha256Hex(body));
    } else {
      EXPECT_TRUE(follow.Field("Content-Length").empty());
      EXPECT_EQ(follow.length, 0);
    }
  }
}

// A streamed body cannot be sent twice: a redirect that asks for it again
// ends the request at once instead of waiting for its time-out.
TEST_F(Requests, StreamedBodyIsNotRepeated) {
  PyServer server;
  Handle h;
  const std::string url = server.Url("/redirect?code=307&to=/echo");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, url.c_str(), "POST", nullptr, "start", 5, true, 3000, false), 0);
  ASSERT_EQ(ZRHTTPLib_WriteChunk(h, "more", 4, 1000), 0);
  Response r = Collect(h, 0);
  EXPECT_EQ(r.end, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.headers.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  std::vector<WireRecord> w = server.Records(1);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].chunks, (std::vector<long>{5, 4}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Records().size(), 1u);  // the chunks went once
}

// The largest time-outs are waits, not an overflow that returns at once.
TEST_F(Requests, HugeTimeOutsWait) {
  PyServer server;
  Handle h;
  for (std::int64_t timeout : {INT64_MAX, INT64_MAX - 1, std::int64_t{9300000000000}}) {
    ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/slow?ms=300").c_str(), "GET", nullptr, nullptr, 0, false, 10000,
                                     false),
              0);
    EXPECT_EQ(ZRHTTPLib_RequestEnd(h, timeout), 0) << timeout;
    std::int32_t code = 0;
    ZRHTTPLib_GetHttpResponseCode(h, &code);
    EXPECT_EQ(code, 200) << timeout;
  }
}

// Close marks the handle but lets a running request finish; a cancelled
// handle still runs requests that need no body writes or credentials.
TEST_F(Requests, CloseLeavesTheRequestRunningAndCancelledHandlesStillSend) {
  PyServer server;
  for (const char* how : {"close", "cancel-before"}) {
    SCOPED_TRACE(how);
    Handle h;
    const std::string mode = how;
    if (mode == "close") {
      ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/slow?ms=600").c_str(), "GET", nullptr, nullptr, 0, false, 10000,
                                       false),
                0);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      EXPECT_EQ(ZRHTTPLib_Close(h), 0);
      Response r = Collect(h, 0);
      EXPECT_EQ(r.end, 0);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(ZRHTTPLib_Open(h), 0);
    } else {
      EXPECT_EQ(ZRHTTPLib_Cancel(h), 0);
    }
    EXPECT_EQ(ZRHTTPLib_IsCancel(h), 1);
    EXPECT_EQ(Send(h, server.Url("/echo")).status, 200);
    EXPECT_EQ(Send(h, server.Url("/echo"), "POST", "plain").status, 200);
    // A streamed body cannot even write its start.
    EXPECT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/echo").c_str(), "POST", nullptr, "ab", 2, true, 10000, false), -1);
  }
}

// Credentials written into the URL are never sent: only the caller's list
// gives them, and only when a server asks.
TEST_F(Requests, CredentialsInTheUrlAreNotSent) {
  PyServer server;
  Handle h;
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.port());
  Response echo = Send(h, url + "/echo");
  EXPECT_EQ(echo.status, 200);
  Response auth = Send(h, url + "/auth");  // asked, but no list gives credentials
  EXPECT_EQ(auth.status, 0);
  EXPECT_TRUE(auth.headers.empty());
  std::vector<WireRecord> w = server.Records(2);
  ASSERT_EQ(w.size(), 2u);
  for (const WireRecord& rec : w) EXPECT_TRUE(rec.Field("Authorization").empty()) << rec.path;
  EXPECT_EQ(echo.body.find("secret"), std::string::npos);
}

}  // namespace
