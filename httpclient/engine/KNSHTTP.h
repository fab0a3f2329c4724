// One HTTP connection context: one request at a time, run by a worker
// thread over libcurl, with a whole or streamed body, Basic authentication
// by the library's own challenge loop and server trust through the bound
// evaluator.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "httpclient/api/ZRHTTPLib.h"
#include "httpclient/engine/BodyStream.h"
#include "httpclient/engine/Clock.h"
#include "httpclient/engine/Trust.h"

namespace zrhttp {

// Scheme, host and port of a URL, the unit a remembered Authorization
// value belongs to.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};
std::optional<Origin> OriginOf(const std::string& url);

struct Request;
struct Attempt;

// The most of a response the library holds: a body past it fails the
// request (status 0, no body), as does a header part past its own bound.
// Both lie far below what the address space or the size out-value holds.
inline constexpr std::size_t kMaxResponseBody = std::size_t{32} << 20;
inline constexpr std::size_t kMaxResponseHeaderBytes = std::size_t{256} << 10;

}  // namespace zrhttp

struct KNSHTTP {
 public:
  explicit KNSHTTP(KIOXPrnAuthParamPriv* authList);
  ~KNSHTTP();
  KNSHTTP(const KNSHTTP&) = delete;
  KNSHTTP& operator=(const KNSHTTP&) = delete;

  std::int32_t Open();
  std::int32_t Close();
  std::int32_t Cancel();
  std::uint8_t IsCancel() const { return cancel_.load(); }
  std::int32_t RequestStart(const char* url, const char* method, const ZRHTTPLibHeaders* headers,
                            const void* body, std::int64_t bodySize, bool isChunked,
                            std::int64_t timeoutMilliSec);
  std::int32_t WriteChunk(const void* data, std::int64_t size, std::int64_t timeoutMilliSec);
  std::int32_t RequestEnd(std::int64_t timeoutMilliSec);
  std::int32_t GetHttpResponseCode(std::int32_t* code);
  const ZRHTTPLibHeaders* GetResponseHeader();
  std::int32_t CreateReadBody(std::uint8_t** body, std::int32_t* size);

  // What the engine decided at creation (tests look at the gates).
  const zrhttp::BoundTrust& Trust() const { return trust_; }

  // Decisions of the challenge code, reachable for the transfer callbacks.
  std::int32_t AuthenticationChallengeForTrust(zrhttp::TrustSubject& subject) const;
  // Credentials for a Basic challenge; false when there are none.
  // carriedRemembered: the challenged request carried the remembered value.
  bool MakeBasicAuthCredential(int previousFailures, bool carriedRemembered, std::string& user,
                               std::string& password);

 private:
  friend struct zrhttp::Attempt;

  void Cleanup();
  void CleanupBasicAuthTempParam();
  void SaveAndKeepCorrectBasicAuthValue(const zrhttp::Origin& origin);
  KIOXPrnAuthParamPriv* GetAuthParamList(std::int32_t kind) const;
  void Sleep(std::int32_t ms);
  std::int64_t Now();
  void Wakeup();
  void WaitOpenStream();
  void Worker(std::shared_ptr<zrhttp::Request> request);
  void Transfer(const std::shared_ptr<zrhttp::Request>& request);
  void Publish(int status, std::vector<std::pair<std::string, std::string>> headers,
               std::optional<std::vector<std::uint8_t>> body);
  void FinishRequest();
  void EndFailed() noexcept;
  // No status, header or body of a last response (mu_ held).
  void ClearResponseLocked() noexcept;
  std::int32_t FailWrite();

  KIOXPrnAuthParamPriv* authList_;
  std::int32_t osVersion_;
  zrhttp::BoundTrust trust_;
  std::string trustAnchorFile_;
  zrhttp::Clock* clock_;

  // The cancelled flag the caller sees (set by Cancel and Close, never
  // cleared), and the order to stop the transfer that runs (Cancel only).
  std::atomic<std::uint8_t> cancel_{0};
  std::atomic<bool> stop_{false};

  // Guarded by mu_: the response, the end of the request, Basic state and
  // the transfer's wake-up handle.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::int32_t httpCode_ = 0;
  std::optional<std::vector<std::uint8_t>> body_;
  bool hasHeader_ = false;
  std::vector<std::pair<std::string, std::string>> headerPairs_;
  std::vector<ZRHTTPLibHeaderField> headerFields_;
  ZRHTTPLibHeaders headerView_{0, nullptr};
  bool ended_ = false;
  void* multi_ = nullptr;
  bool isBasicAuth_ = false;
  std::string tempUser_, tempPassword_;
  bool haveTemp_ = false;
  std::string correctBasicAuthValue_;
  zrhttp::Origin correctOrigin_;

  // The caller's thread alone.
  std::thread worker_;
  bool running_ = false;
  bool chunked_ = false;
  bool writeError_ = false;
  std::shared_ptr<zrhttp::BodyStream> stream_;
};
