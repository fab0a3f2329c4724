#include <cstring>

#include "tests/httpclient/Servers.h"
#include "tests/httpclient/Support.h"

namespace {

// A caller's authentication record with stored credentials and a scripted
// ask function.
struct Record {
  KIOXPrnAuthParamPriv r{};
  char stored[2][256]{};
  std::string askUser, askPassword;
  int askResult = 0;
  int asked = 0;
  bool answerBufferSeen = false;

  explicit Record(std::int32_t kind) {
    r.kind = kind;
    r.supply = [](KIOXPrnAuthParamPriv*) -> std::int32_t { return 0; };
    r.ask = &Ask;
    r.askContext = this;
  }
  void Store(const char* user, const char* password) {
    std::strncpy(stored[0], user, 255);
    std::strncpy(stored[1], password, 255);
    r.storedCredentials = stored;
  }
  void Answer(const std::string& user, const std::string& password, int result = 0) {
    askUser = user;
    askPassword = password;
    askResult = result;
  }
  static std::int32_t Ask(KIOXPrnAuthParamPriv* rec) {
    auto* self = static_cast<Record*>(rec->askContext);
    ++self->asked;
    self->answerBufferSeen = rec->answerBuffer != nullptr;
    if (rec->answerBuffer != nullptr) {
      std::memcpy(rec->answerBuffer, self->askUser.c_str(), self->askUser.size() + 1);
      std::memcpy(rec->answerBuffer + 256, self->askPassword.c_str(), self->askPassword.size() + 1);
    }
    return self->askResult;
  }
};

class Basic : public HttpSuite {
 protected:
  void SetUp() override {
    HttpSuite::SetUp();
    zrhttp::SetClockForTesting(&clock_);
  }
  static std::int32_t Total(const std::vector<std::int32_t>& v) {
    std::int32_t t = 0;
    for (std::int32_t x : v) t += x;
    return t;
  }
  FakeClock clock_;
};

TEST_F(Basic, StoredPairFirstAndNoPause) {
  PyServer server;
  Record rec(1);
  rec.Store("user", "secret");
  Handle h(&rec.r);
  Response r = Send(h, server.Url("/auth"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "welcome");
  EXPECT_EQ(rec.asked, 0);
  EXPECT_EQ(rec.r.attemptCount, 1);
  EXPECT_TRUE(clock_.Sleeps().empty());
  EXPECT_EQ(rec.r.answerBuffer, nullptr);
  // Never pre-emptive: the first request went without credentials.
  std::vector<WireRecord> w = server.Records(2);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[0].Field("Authorization").empty());
  EXPECT_EQ(w[1].Field("Authorization"), std::vector<std::string>{"Basic dXNlcjpzZWNyZXQ="});
}

TEST_F(Basic, SecondChallengeAsksAfterThePause) {
  PyServer server;
  Record rec(1);
  rec.Store("user", "wrong");
  rec.Answer("user", "secret");
  Handle h(&rec.r);
  Response r = Send(h, server.Url("/auth"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(rec.asked, 1);
  EXPECT_TRUE(rec.answerBufferSeen);
  EXPECT_EQ(rec.r.answerBuffer, nullptr);
  EXPECT_EQ(rec.r.attemptCount, 2);
  // The pause runs until more than 2000 ms have passed, 100 ms at a time:
  // 21 sleeps, no more.
  const std::vector<std::int32_t> sleeps = clock_.Sleeps();
  EXPECT_EQ(Total(sleeps), 2100);
  for (std::int32_t s : sleeps) EXPECT_EQ(s, 100);
}

// Credentials an origin has refused twice are not offered a third time: the
// request ends instead of asking without end.
TEST_F(Basic, SamePairRefusedTwiceEndsTheRequest) {
  PyServer server;
  Record rec(1);
  rec.Store("user", "wrong");
  rec.Answer("user", "wrong");
  Handle h(&rec.r);
  Response r = Send(h, server.Url("/auth"));
  EXPECT_EQ(r.end, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.headers.empty());
  EXPECT_EQ(rec.asked, 1);
  EXPECT_EQ(server.Records(3).size(), 3u);  // without, stored pair, asked pair
}

// A redirect to another origin that asks for Basic gets its answer there: the
// Authorization goes to the origin that asked, never to the one that
// redirected.
TEST_F(Basic, ChallengeAfterARedirectIsAnsweredWhereItWasAsked) {
  PyServer a, b;
  Record rec(1);
  rec.Store("user", "secret");
  Handle h(&rec.r);
  Response r = Send(h, a.Url("/redirect?code=302&to=" + QueryEscape(b.Url("/auth"))));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "welcome");
  EXPECT_EQ(rec.asked, 0);
  std::vector<WireRecord> wa = a.Records(1), wb = b.Records(2);
  ASSERT_EQ(wa.size(), 1u);
  EXPECT_TRUE(wa[0].Field("Authorization").empty());
  ASSERT_EQ(wb.size(), 2u);
  EXPECT_TRUE(wb[0].Field("Authorization").empty());
  EXPECT_EQ(wb[1].Field("Authorization"), std::vector<std::string>{"Basic dXNlcjpzZWNyZXQ="});
  // The value is remembered for the origin that took it: a request to the
  // one that redirected carries none.
  EXPECT_EQ(Send(h, a.Url("/echo")).status, 200);
  EXPECT_TRUE(a.Records(2).at(1).Field("Authorization").empty());
}

// Only a request that carried the remembered value takes a new challenge as
// a refusal; a challenge from an origin that got nothing is answered.
TEST_F(Basic, RememberedValueDoesNotBlockAnotherOrigin) {
  PyServer a, b;
  Record rec(1);
  rec.Store("user", "secret");
  rec.Answer("user", "secret");
  Handle h(&rec.r);
  ASSERT_EQ(Send(h, a.Url("/auth")).status, 200);
  Response r = Send(h, b.Url("/auth"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "welcome");
  EXPECT_EQ(rec.asked, 1);  // the stored pair was used by the first attempt
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(Basic, RecordWithoutStoredPairIsAskedAtOnce) {
  PyServer server;
  Record rec(10001);
  rec.Answer("user", "secret");
  Handle h(&rec.r);
  EXPECT_EQ(Send(h, server.Url("/auth")).status, 200);
  EXPECT_EQ(rec.asked, 1);
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(Basic, KindOneWinsOverTheFallbackKind) {
  PyServer server;
  Record fallback(10001), main(1), other(7);
  fallback.Store("user", "wrong");
  main.Store("user", "secret");
  other.Store("user", "wrong");
  fallback.r.next = &other.r;
  other.r.next = &main.r;  // kind 1 later in the list still wins
  Handle h(&fallback.r);
  EXPECT_EQ(Send(h, server.Url("/auth")).status, 200);
  EXPECT_EQ(main.r.attemptCount, 1);
  EXPECT_EQ(fallback.r.attemptCount, 0);
}

TEST_F(Basic, NoCredentialsMeansNoStatus) {
  PyServer server;
  {
    Handle h(nullptr);  // no list
    Response r = Send(h, server.Url("/auth"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.headers.empty());  // nothing of the refused 401 stays readable
  }
  {
    Record rec(1);
    rec.Answer("user", "secret", 1);  // the ask function refuses
    Handle h(&rec.r);
    EXPECT_EQ(Send(h, server.Url("/auth")).status, 0);
    EXPECT_EQ(rec.asked, 1);
  }
  {
    Record rec(1);
    rec.r.supply = nullptr;  // nothing to ask with
    Handle h(&rec.r);
    EXPECT_EQ(Send(h, server.Url("/auth")).status, 0);
    EXPECT_EQ(rec.asked, 0);
    EXPECT_EQ(rec.r.attemptCount, 1);
  }
  {
    // Stored texts without a terminator in their 256 bytes count as missing.
    Record rec(1);
    std::memset(rec.stored, 'A', sizeof rec.stored);
    rec.r.storedCredentials = rec.stored;
    rec.r.supply = nullptr;
    Handle h(&rec.r);
    EXPECT_EQ(Send(h, server.Url("/auth")).status, 0);
  }
  {
    Record rec(1);
    rec.Store("us\xC3", "secret");  // not UTF-8
    rec.r.supply = nullptr;
    Handle h(&rec.r);
    EXPECT_EQ(Send(h, server.Url("/auth")).status, 0);
  }
}

TEST_F(Basic, RememberedValueGoesOnlyToItsOriginAndIsNotAnsweredAgain) {
  PyServer server, elsewhere;
  Record rec(1);
  rec.Store("user", "secret");
  rec.Answer("user", "secret");
  Handle h(&rec.r);
  ASSERT_EQ(Send(h, server.Url("/auth")).status, 200);
  // The next request to the same origin carries the value from the start.
  EXPECT_EQ(Send(h, server.Url("/auth")).status, 200);
  std::vector<WireRecord> w = server.Records(3);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2].Field("Authorization"), std::vector<std::string>{"Basic dXNlcjpzZWNyZXQ="});
  // Another port is another origin: nothing is sent there.
  EXPECT_EQ(Send(h, elsewhere.Url("/echo")).status, 200);
  EXPECT_TRUE(elsewhere.Records(1).at(0).Field("Authorization").empty());
  // A challenge to the remembered value is refused without asking.
  const int askedBefore = rec.asked;
  Response refused = Send(h, server.Url("/auth-always"));
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(rec.asked, askedBefore);
  // Open forgets it.
  EXPECT_EQ(ZRHTTPLib_Open(h), 0);
  EXPECT_EQ(Send(h, server.Url("/echo")).status, 200);
  EXPECT_TRUE(server.Records(5).at(4).Field("Authorization").empty());
}

TEST_F(Basic, CancelEndsThePause) {
  PyServer server;
  zrhttp::SetClockForTesting(nullptr);  // the real clock: the pause really waits
  Record rec(1);
  rec.Store("user", "wrong");
  rec.Answer("user", "secret");
  Handle h(&rec.r);
  ASSERT_EQ(ZRHTTPLib_RequestStart(h, server.Url("/auth").c_str(), "GET", nullptr, nullptr, 0, false, 10000, false),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // inside the 2 s pause
  const auto t0 = std::chrono::steady_clock::now();
  ZRHTTPLib_Cancel(h);
  Response r = Collect(h, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(rec.asked, 0);
}

}  // namespace
