// Server-trust decisions. The evaluation itself sits behind an evaluator
// interface with the three operations the library binds by name: a
// two-step evaluation (evaluate with error, then the trust result) on newer
// systems, a one-step evaluation on older ones. The default evaluator
// verifies the peer's chain against the trust store and the host name with
// OpenSSL; tests put fakes in its place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace zrhttp {

// The subject of an evaluation: the TLS chain being verified (an OpenSSL
// X509_STORE_CTX for the default evaluator) and the host it must be for.
struct TrustSubject {
  void* chain = nullptr;
  std::string host;
};

enum class TrustFn { EvaluateWithError, GetTrustResult, Evaluate };

// Trust results: 0 invalid, 1 proceed, 2 confirm, 3 deny, 4 unspecified,
// 5 recoverable trust failure, 6 fatal trust failure, 7 other error.
class ITrustEvaluator {
 public:
  virtual ~ITrustEvaluator() = default;
  // Whether the platform offers the operation; an absent one stays unbound.
  virtual bool Has(TrustFn fn) const = 0;
  virtual bool EvaluateWithError(TrustSubject& subject) = 0;
  // Status 0 on success with the result stored.
  virtual std::int32_t GetTrustResult(TrustSubject& subject, std::uint32_t* result) = 0;
  virtual std::int32_t Evaluate(TrustSubject& subject, std::uint32_t* result) = 0;
};

// The evaluator over OpenSSL's chain and host verification.
std::shared_ptr<ITrustEvaluator> MakeDefaultTrustEvaluator();

// The operations bound when a handle is created: from OS 10.15.0 on the
// two-step pair, below it the one-step evaluation; none without evaluator.
struct BoundTrust {
  std::shared_ptr<ITrustEvaluator> evaluator;
  bool evaluateWithError = false;
  bool getTrustResult = false;
  bool evaluate = false;
};
BoundTrust BindTrust(std::shared_ptr<ITrustEvaluator> evaluator, std::int32_t osVersion);

// -1 (status not 0), 0 (result 1 or 4), 1 (anything else).
std::int32_t CheckSecTrustResultType(std::int32_t status, std::uint32_t result);

// Decision for a server-trust challenge: 0 trust, 1 refuse, -1 cancel.
std::int32_t ServerTrustDecision(const BoundTrust& bound, TrustSubject& subject);

}  // namespace zrhttp
