/*
 * Decides whether a server's certificate is accepted, with OpenSSL doing the default verification.
 * BindTrust picks the evaluator functions to use by OS version, and ServerTrustDecision later runs
 * a subject through the bound ones. The outcome is 0 for accepted, 1 for not accepted and -1 when
 * the evaluator itself reported an error. The certificate context travels in the subject's chain
 * pointer, and its stored error links one evaluator call to the next.
 */
#include "httpclient/engine/Trust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/osversion/OSVersion.h"

namespace zrhttp {
namespace {

class OpenSslEvaluator final : public ITrustEvaluator {
 public:
  bool Has(TrustFn) const override { return true; }

  bool EvaluateWithError(TrustSubject& s) override { return Verify(s) == X509_V_OK; }

  // Verifies nothing itself: it reads the error an earlier EvaluateWithError left in the context,
  // so it has to run after that call.
  std::int32_t GetTrustResult(TrustSubject& s, std::uint32_t* result) override {
    auto* ctx = static_cast<X509_STORE_CTX*>(s.chain);
    if (ctx == nullptr || result == nullptr) return -1;
    *result = ResultOf(X509_STORE_CTX_get_error(ctx));
    return 0;
  }

  std::int32_t Evaluate(TrustSubject& s, std::uint32_t* result) override {
    if (s.chain == nullptr || result == nullptr) return -1;
    *result = ResultOf(Verify(s));
    return 0;
  }

 private:
  // A verified chain proceeds; any verification failure is recoverable
  // (the user could choose to trust it), as the platform reports it.
  static std::uint32_t ResultOf(int error) { return error == X509_V_OK ? 1u : 5u; }

  static int Verify(TrustSubject& s) {
    auto* ctx = static_cast<X509_STORE_CTX*>(s.chain);
    if (ctx == nullptr) return X509_V_ERR_UNSPECIFIED;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    // The host must be named by the certificate: an address literal by an
    // IP entry, a name by a DNS entry.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, s.host.c_str()) != 1) {
      // Reached when the host does not parse as an address literal.
      X509_VERIFY_PARAM_set1_host(param, s.host.c_str(), s.host.size());
      // A wildcard must fill its whole label: *.example.com can match, w*.example.com cannot.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    const int ok = X509_verify_cert(ctx);
    const int error = X509_STORE_CTX_get_error(ctx);
    if (ok == 1) return X509_V_OK;
    // A failed run that recorded no error must not come back as X509_V_OK, which callers read as
    // success.
    return error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error;
  }
};

}  // namespace

std::shared_ptr<ITrustEvaluator> MakeDefaultTrustEvaluator() { return std::make_shared<OpenSslEvaluator>(); }

BoundTrust BindTrust(std::shared_ptr<ITrustEvaluator> evaluator, std::int32_t osVersion) {
  BoundTrust b;
  if (!evaluator) return b;
  if (osVersion >= ConstOSVersion(10, 15, 0)) {
    b.evaluateWithError = evaluator->Has(TrustFn::EvaluateWithError);
    b.getTrustResult = evaluator->Has(TrustFn::GetTrustResult);
  } else {
    b.evaluate = evaluator->Has(TrustFn::Evaluate);
  }
  // Moved last, because the Has calls above still go through evaluator.
  b.evaluator = std::move(evaluator);
  return b;
}

std::int32_t CheckSecTrustResultType(std::int32_t status, std::uint32_t result) {
  if (status != 0) return -1;
  // A clean chain gives 1 and so 0 here; a failed one gives 5 and so 1.
  return (result == 1 || result == 4) ? 0 : 1;
}

std::int32_t ServerTrustDecision(const BoundTrust& b, TrustSubject& subject) {
  if (b.evaluator && b.evaluateWithError && b.getTrustResult) {
    if (b.evaluator->EvaluateWithError(subject)) return 0;
    std::uint32_t result = 0;
    const std::int32_t status = b.evaluator->GetTrustResult(subject, &result);
    return CheckSecTrustResultType(status, result);
  }
  if (b.evaluator && b.evaluate) {
    std::uint32_t result = 0;
    const std::int32_t status = b.evaluator->Evaluate(subject, &result);
    return CheckSecTrustResultType(status, result);
  }
  // Nothing usable was bound, for instance a null evaluator or just one of the 10.15 pair, so the
  // server is not accepted.
  return 1;
}

}  // namespace zrhttp
