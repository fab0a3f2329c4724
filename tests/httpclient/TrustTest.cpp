#include "httpclient/engine/KNSHTTP.h"
#include "httpclient/engine/Trust.h"
#include "tests/httpclient/Servers.h"
#include "tests/httpclient/Support.h"

namespace {

// Scripted trust operations; records which were called.
class FakeEvaluator : public zrhttp::ITrustEvaluator {
 public:
  bool present[3] = {true, true, true};
  bool trusted = false;
  std::int32_t status = 0;
  std::uint32_t result = 0;
  std::vector<std::string> calls;

  bool Has(zrhttp::TrustFn fn) const override { return present[static_cast<int>(fn)]; }
  bool EvaluateWithError(zrhttp::TrustSubject&) override {
    calls.push_back("EvaluateWithError");
    return trusted;
  }
  std::int32_t GetTrustResult(zrhttp::TrustSubject&, std::uint32_t* r) override {
    calls.push_back("GetTrustResult");
    *r = result;
    return status;
  }
  std::int32_t Evaluate(zrhttp::TrustSubject&, std::uint32_t* r) override {
    calls.push_back("Evaluate");
    *r = result;
    return status;
  }
};

TEST(TrustDecision, ResultTypes) {
  struct Case {
    std::int32_t status;
    std::uint32_t result;
    std::int32_t decision;
  } cases[] = {{0, 0, 1}, {0, 1, 0}, {0, 2, 1}, {0, 3, 1}, {0, 4, 0},
               {0, 5, 1}, {0, 6, 1}, {0, 7, 1}, {-1, 1, -1}, {3, 4, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(zrhttp::CheckSecTrustResultType(c.status, c.result), c.decision) << c.status << "/" << c.result;
}

TEST(TrustDecision, BindingFollowsTheSystemVersion) {
  auto fake = std::make_shared<FakeEvaluator>();
  zrhttp::BoundTrust newer = zrhttp::BindTrust(fake, 101500);
  EXPECT_TRUE(newer.evaluateWithError && newer.getTrustResult && !newer.evaluate);
  zrhttp::BoundTrust older = zrhttp::BindTrust(fake, 101499);
  EXPECT_TRUE(!older.evaluateWithError && !older.getTrustResult && older.evaluate);
  zrhttp::BoundTrust none = zrhttp::BindTrust(nullptr, 260000);
  zrhttp::TrustSubject s;
  EXPECT_EQ(zrhttp::ServerTrustDecision(none, s), 1);
  // One of the pair missing: the one-step evaluation is not bound either.
  fake->present[1] = false;
  EXPECT_EQ(zrhttp::ServerTrustDecision(zrhttp::BindTrust(fake, 260000), s), 1);
}

class Trust : public HttpSuite {
 protected:
  Response Fetch(const std::string& cert) {
    PyServer server(cert);
    Handle h;
    return Send(h, server.Url("/echo", true));
  }
};

TEST_F(Trust, TestAuthorityAcceptedEverythingElseRefused) {
  zrhttp::SetTrustAnchorFileForTesting(Certificates() / "ca.pem");
  struct Case {
    const char* cert;
    std::int32_t status;
  } cases[] = {{"good", 200}, {"self", 0}, {"expired", 0}, {"other", 0}};
  for (const Case& c : cases) {
    Response r = Fetch(c.cert);
    EXPECT_EQ(r.status, c.status) << c.cert;
    EXPECT_EQ(r.body.empty(), c.status == 0) << c.cert;
  }
  // Without the test authority the system store does not know the server.
  zrhttp::SetTrustAnchorFileForTesting("");
  EXPECT_EQ(Fetch("good").status, 0);
}

TEST_F(Trust, DecisionsOfTheBoundOperations) {
  zrhttp::SetTrustAnchorFileForTesting(Certificates() / "ca.pem");
  PyServer server("good");
  struct Case {
    std::int32_t version;
    bool trusted;
    std::int32_t status;
    std::uint32_t result;
    bool present;
    std::int32_t http;
  } cases[] = {
      {260000, true, 0, 0, true, 200},   // evaluates as trusted
      {260000, false, 0, 1, true, 200},  // proceed
      {260000, false, 0, 4, true, 200},  // unspecified
      {260000, false, 0, 5, true, 0},    // recoverable failure
      {260000, false, 0, 3, true, 0},    // deny
      {260000, false, -5, 1, true, 0},   // the trust call failed
      {260000, true, 0, 1, false, 0},    // nothing bound
      {101400, false, 0, 4, true, 200},  // older systems: one-step evaluation
      {101400, false, 0, 3, true, 0},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<FakeEvaluator>();
    fake->trusted = c.trusted;
    fake->status = c.status;
    fake->result = c.result;
    zrhttp::SetTrustEvaluatorForTesting(fake, c.present);
    zrhttp::SetOSVersionForTesting(c.version);
    Handle h;
    Response r = Send(h, server.Url("/echo", true));
    EXPECT_EQ(r.status, c.http) << c.version << " " << c.trusted << " " << c.status << " " << c.result;
    if (c.present) {
      ASSERT_FALSE(fake->calls.empty());
      EXPECT_EQ(fake->calls[0], c.version < 101500 ? "Evaluate" : "EvaluateWithError");
    }
  }
}

}  // namespace
