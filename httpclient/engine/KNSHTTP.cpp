#include "httpclient/engine/KNSHTTP.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "httpclient/engine/HeaderParse.h"
#include "httpclient/engine/TestHooks.h"
#include "platform/osversion/OSVersion.h"

namespace zrhttp {
namespace {

std::mutex g_hookMutex;
std::int32_t g_versionOverride = 0;
bool g_evaluatorOverridden = false;
bool g_evaluatorPresent = true;
std::shared_ptr<ITrustEvaluator> g_evaluator;
std::string g_anchorFile;
Clock* g_clock = nullptr;
std::atomic<std::size_t> g_allocationLimit{0};

constexpr std::size_t kPiece = 16384;
constexpr std::int64_t kMaxBody = INT32_MAX;  // of a request body, which is the caller's own

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void SetOSVersionForTesting(std::int32_t version) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_versionOverride = version;
}
void SetTrustEvaluatorForTesting(std::shared_ptr<ITrustEvaluator> evaluator, bool present) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_evaluatorOverridden = true;
  g_evaluatorPresent = present;
  g_evaluator = std::move(evaluator);
}
void ResetTrustEvaluatorForTesting() {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_evaluatorOverridden = false;
  g_evaluatorPresent = true;
  g_evaluator.reset();
}
void SetTrustAnchorFileForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_anchorFile = path;
}
void SetResponseAllocationLimitForTesting(std::size_t bytes) { g_allocationLimit.store(bytes); }

void SetClockForTesting(Clock* clock) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_clock = clock;
}

std::optional<Origin> OriginOf(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<Origin> origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = Origin{scheme, host, port};
      std::transform(origin->scheme.begin(), origin->scheme.end(), origin->scheme.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::transform(origin->host.begin(), origin->host.end(), origin->host.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

// What the worker needs of one request; fixed when it starts.
struct Request {
  std::string url;
  std::string method;
  Origin origin;
  std::vector<std::string> headerLines;  // the caller's fields, sent with every hop
  bool chunked = false;
  std::vector<std::uint8_t> body;  // whole body of a plain request
  bool hasBody = false;
  std::int64_t timeoutMs = 0;
  std::shared_ptr<BodyStream> stream;
  std::string rememberedAuthorization;  // for rememberedOrigin, or empty
  Origin rememberedOrigin;
};

// One leg of a request: the first goes where the caller asked, each
// redirect followed adds one.
struct Hop {
  std::string url;
  std::string method;
  Origin origin;
  bool sendsBody = false;  // the request's body (plain or streamed) goes with it
};

namespace {

// The URL without a user name or password in it: credentials come from the
// caller's authentication list alone, never from the URL, so nothing is sent
// before the server asks (and nothing in the clear over plain http).
// Nothing when the URL cannot be read.
std::optional<std::string> WithoutUserInfo(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* user = nullptr;
    char* password = nullptr;
    const bool hasUser = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK;
    const bool hasPassword = curl_url_get(u, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
    curl_free(user);
    curl_free(password);
    if (!hasUser && !hasPassword) {
      out = url;
    } else {
      char* clean = nullptr;
      curl_url_set(u, CURLUPART_USER, nullptr, 0);
      curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
      curl_url_set(u, CURLUPART_OPTIONS, nullptr, 0);
      if (curl_url_get(u, CURLUPART_URL, &clean, 0) == CURLUE_OK) out = std::string(clean);
      curl_free(clean);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// Where a redirect sends a request, as a browser and the platform's loader
// do it: 303 asks for the new place with GET and no body; 301 and 302 turn
// a POST into a GET without a body; 307 and 308 repeat the method and the
// body. False when the code is not a redirect this library follows.
bool NextHop(int status, const Hop& from, Hop& to) {
  to.method = from.method;
  to.sendsBody = from.sendsBody;
  switch (status) {
    case 303:
      if (!EqualsNoCase(from.method, "HEAD")) to.method = "GET";
      to.sendsBody = false;
      return true;
    case 301:
    case 302:
      if (EqualsNoCase(from.method, "POST")) {
        to.method = "GET";
        to.sendsBody = false;
      }
      return true;
    case 307:
    case 308:
      return true;
    default:
      return false;
  }
}

constexpr int kMaxRedirects = 16;

}  // namespace

// One transfer of a request: the callbacks' state.
struct Attempt {
  KNSHTTP* self = nullptr;
  Request* request = nullptr;
  CURL* easy = nullptr;
  std::size_t bodyOffset = 0;
  bool paused = false;
  std::atomic<std::int64_t> lastActivity{0};
  int status = 0;
  bool responded = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  std::size_t headerBytes = 0;
  bool bodyTooLarge = false;  // or the header part, or memory ran out: the transfer failed here
  std::string host;  // of the connection being verified

  void Touch() { lastActivity.store(self->Now()); }

  // The transfer callbacks are called from C: nothing may leave them as an
  // exception. A failure inside one ends the transfer (0 taken) instead.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) noexcept {
    auto* a = static_cast<Attempt*>(user);
    const std::size_t len = size * n;
    a->Touch();
    try {
      const std::string_view line(data, len);
      int code = 0;
      if (ParseStatusLine(line, code)) {
        // A new response (after an interim one or a redirect) replaces the last.
        a->status = code;
        a->responded = true;
        a->headers.clear();
        a->body.clear();
        a->headerBytes = len;
        return len;
      }
      a->headerBytes += len;
      if (a->headerBytes > kMaxResponseHeaderBytes) {
        a->bodyTooLarge = true;
        return 0;
      }
      std::string name, value;
      if (ParseHeaderLine(line, name, value)) a->headers.emplace_back(std::move(name), std::move(value));
      return len;
    } catch (...) {
      a->bodyTooLarge = true;
      return 0;
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) noexcept {
    auto* a = static_cast<Attempt*>(user);
    const std::size_t len = size * n;
    a->Touch();
    if (len > kMaxResponseBody - a->body.size()) {
      a->bodyTooLarge = true;
      return 0;  // the transfer fails: more than the library holds
    }
    try {
      // Grow by doubling, but never past the bound.
      const std::size_t need = a->body.size() + len;
      if (need > a->body.capacity()) {
        const std::size_t grow = std::min(kMaxResponseBody, std::max(need, a->body.capacity() * 2));
        if (const std::size_t limit = g_allocationLimit.load(); limit != 0 && grow > limit) throw std::bad_alloc();
        a->body.reserve(grow);
      }
      a->body.insert(a->body.end(), data, data + len);
      return len;
    } catch (...) {
      a->bodyTooLarge = true;
      return 0;
    }
  }

  static std::size_t OnRead(char* out, std::size_t size, std::size_t n, void* user) noexcept {
    auto* a = static_cast<Attempt*>(user);
    const std::size_t max = size * n;
    Request& r = *a->request;
    if (!r.chunked) {
      const std::size_t take = std::min(max, r.body.size() - a->bodyOffset);
      std::memcpy(out, r.body.data() + a->bodyOffset, take);
      a->bodyOffset += take;
      if (take > 0) a->Touch();
      return take;
    }
    std::size_t got = 0;
    switch (r.stream->Read(reinterpret_cast<std::uint8_t*>(out), max, got)) {
      case BodyStream::Result::Data:
        a->Touch();
        return got;
      case BodyStream::Result::End:
        return 0;
      case BodyStream::Result::Aborted:
        return CURL_READFUNC_ABORT;
      case BodyStream::Result::Empty:
        a->paused = true;
        return CURL_READFUNC_PAUSE;
    }
    return CURL_READFUNC_ABORT;
  }

  // A plain body can be sent again (redirect, challenge); a streamed one not.
  static int OnSeek(void* user, curl_off_t offset, int origin) noexcept {
    auto* a = static_cast<Attempt*>(user);
    if (a->request->chunked || origin != SEEK_SET || offset < 0 ||
        static_cast<std::uint64_t>(offset) > a->request->body.size())
      return CURL_SEEKFUNC_CANTSEEK;
    a->bodyOffset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* a = static_cast<Attempt*>(user);
    return a->self->stop_.load() ? 1 : 0;
  }

  static int OnVerify(X509_STORE_CTX* chain, void* user) noexcept {
    auto* a = static_cast<Attempt*>(user);
    bool trusted = false;
    try {
      TrustSubject subject{chain, a->host};
      trusted = a->self->AuthenticationChallengeForTrust(subject) == 0;
    } catch (...) {
      trusted = false;
    }
    if (trusted) {
      X509_STORE_CTX_set_error(chain, X509_V_OK);
      return 1;
    }
    if (X509_STORE_CTX_get_error(chain) == X509_V_OK)
      X509_STORE_CTX_set_error(chain, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

  static CURLcode OnSslContext(CURL* easy, void* sslctx, void* user) noexcept {
    auto* a = static_cast<Attempt*>(user);
    // The connection being made is for the current URL (after redirects).
    char* url = nullptr;
    a->host.clear();
    try {
      if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
        if (std::optional<Origin> o = OriginOf(url)) {
          a->host = o->host;
          if (a->host.size() > 2 && a->host.front() == '[' && a->host.back() == ']')
            a->host = a->host.substr(1, a->host.size() - 2);
        }
      }
    } catch (...) {
      return CURLE_ABORTED_BY_CALLBACK;
    }
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), &Attempt::OnVerify, a);
    return CURLE_OK;
  }
};

}  // namespace zrhttp

using namespace zrhttp;

KNSHTTP::KNSHTTP(KIOXPrnAuthParamPriv* authList) : authList_(authList) {
  GlobalInit();
  std::shared_ptr<ITrustEvaluator> evaluator;
  bool present = true;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    osVersion_ = g_versionOverride != 0 ? g_versionOverride : OSVersion();
    if (g_evaluatorOverridden) {
      evaluator = g_evaluator;
      present = g_evaluatorPresent;
    }
    trustAnchorFile_ = g_anchorFile;
    clock_ = g_clock;
  }
  if (!present) evaluator.reset();
  else if (!evaluator) evaluator = MakeDefaultTrustEvaluator();
  // Older systems' connection-thread path is not built here: every version
  // takes the one transfer path, and the version decides only whether the
  // handle opens and which trust functions it binds.
  trust_ = BindTrust(std::move(evaluator), osVersion_);
}

KNSHTTP::~KNSHTTP() {
  if (running_) {
    cancel_.store(1);
    stop_.store(true);
    if (stream_) stream_->Abort();
    Wakeup();
    if (worker_.joinable()) worker_.join();
  }
}

std::int64_t KNSHTTP::Now() { return clock_ != nullptr ? clock_->NowMs() : KGTimerGetCurrent(); }

void KNSHTTP::Sleep(std::int32_t ms) {
  if (clock_ != nullptr) {
    clock_->SleepMs(ms);
    return;
  }
  // A cancel from another thread cuts the sleep short.
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancel_.load() != 0; });
}

void KNSHTTP::Wakeup() {
  std::lock_guard<std::mutex> lock(mu_);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  cv_.notify_all();
}

void KNSHTTP::Cleanup() {
  std::lock_guard<std::mutex> lock(mu_);
  body_.reset();
  hasHeader_ = false;
  headerPairs_.clear();
  headerFields_.clear();
  headerView_ = {0, nullptr};
  correctBasicAuthValue_.clear();
  correctOrigin_ = {};
  tempUser_.clear();
  tempPassword_.clear();
  haveTemp_ = false;
}

std::int32_t KNSHTTP::Open() {
  if (stream_ && running_) stream_->Abort();
  Cleanup();
  writeError_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    isBasicAuth_ = false;
  }
  return osVersion_ < ConstOSVersion(10, 7, 0) ? -1 : 0;
}

std::int32_t KNSHTTP::Close() {
  // Close marks the handle and lets go of the body and the response; a
  // request without a streamed body runs to its end (Cancel stops it).
  cancel_.store(1);
  // A streamed body cut by Close must not reach the server as complete.
  if (stream_) stream_->Abort();
  Wakeup();
  Cleanup();
  return 0;
}

std::int32_t KNSHTTP::Cancel() {
  if (cancel_.exchange(1) != 0) return 0;
  stop_.store(true);
  Wakeup();
  return 0;
}

void KNSHTTP::WaitOpenStream() {
  const std::int64_t start = Now();
  std::int32_t delay = 1;
  while (!stream_->Opened() && Now() - start <= 5000 && cancel_.load() == 0) {
    Sleep(delay);
    delay = std::min(delay + 1, 50);
  }
}

std::int32_t KNSHTTP::RequestStart(const char* url, const char* method, const ZRHTTPLibHeaders* headers,
                                   const void* body, std::int64_t bodySize, bool isChunked,
                                   std::int64_t timeoutMilliSec) {
  // One request at a time: a request still running (its end not yet taken
  // by RequestEnd) is not replaced, so its end cannot pass for the new one's.
  if (running_) return -1;
  const bool chunked = body != nullptr && isChunked && bodySize > 0;
  stream_.reset();
  chunked_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ClearResponseLocked();
  }
  if (url == nullptr || method == nullptr || method[0] == '\0') return -1;
  std::optional<std::string> cleanUrl = WithoutUserInfo(url);
  if (!cleanUrl) return -1;
  std::optional<Origin> origin = OriginOf(*cleanUrl);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return -1;

  auto req = std::make_shared<Request>();
  req->url = *cleanUrl;
  req->method = method;
  req->origin = *origin;
  req->chunked = chunked;
  req->timeoutMs = timeoutMilliSec;
  if (headers != nullptr && headers->fields != nullptr) {
    for (std::int32_t i = 0; i < headers->count; ++i) {
      const ZRHTTPLibHeaderField& f = headers->fields[i];
      if (f.name == nullptr || f.type != ZRHTTPLIB_VALUE_TEXT || f.text == nullptr) continue;
      const std::string_view name(f.name);
      if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) continue;
      std::string dummyName, dummyValue;
      const std::string line = std::string(name) + ": " + f.text;
      // Names must be field names and values one line: nothing the caller
      // passes may start another header field.
      if (!ParseHeaderLine(line, dummyName, dummyValue) || line.find_first_of("\r\n") != std::string::npos)
        continue;
      req->headerLines.push_back(line);
    }
  }
  if (chunked) {
    req->stream = std::make_shared<BodyStream>();
  } else {
    const bool hasBody = body != nullptr && bodySize > 0;
    if (hasBody && bodySize > kMaxBody) return -1;
    req->hasBody = hasBody;
    if (hasBody) {
      const auto* p = static_cast<const std::uint8_t*>(body);
      req->body.assign(p, p + bodySize);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!correctBasicAuthValue_.empty()) {
      req->rememberedAuthorization = correctBasicAuthValue_;
      req->rememberedOrigin = correctOrigin_;
    }
    ended_ = false;
  }
  // A Cancel stops the transfer running at its time; this one starts afresh.
  stop_.store(false);
  stream_ = req->stream;
  chunked_ = chunked;
  running_ = true;
  worker_ = std::thread(&KNSHTTP::Worker, this, req);
  if (!chunked) return 0;

  WaitOpenStream();
  if (WriteChunk(body, bodySize, timeoutMilliSec) == 0) return 0;
  // A failed start ends its transfer with the body cut, not completed.
  stream_->Abort();
  Wakeup();
  FinishRequest();
  return -1;
}

std::int32_t KNSHTTP::FailWrite() {
  writeError_ = true;
  return -1;
}

std::int32_t KNSHTTP::WriteChunk(const void* data, std::int64_t size, std::int64_t timeoutMilliSec) {
  if (writeError_ || !stream_ || !chunked_ || !running_ || cancel_.load() != 0) return FailWrite();
  if (data == nullptr || size <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::int64_t remaining = size;
  const std::int64_t start = Now();
  std::int32_t delay = 1;
  for (;;) {
    if (stream_->Aborted()) return FailWrite();  // the transfer has ended
    std::size_t written = 0;
    if (stream_->Space() > 0) {
      written = stream_->Write(p, static_cast<std::size_t>(std::min<std::int64_t>(remaining, kPiece)));
      Wakeup();
    }
    remaining -= static_cast<std::int64_t>(written);
    if (remaining == 0) return 0;
    if (timeoutMilliSec > 0 && Now() - start > timeoutMilliSec) return FailWrite();
    p += written;
    Sleep(delay);
    delay = std::min(delay * 2, 500);
    if (cancel_.load() != 0) return FailWrite();
  }
}

void KNSHTTP::FinishRequest() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  stream_.reset();
  chunked_ = false;
}

std::int32_t KNSHTTP::RequestEnd(std::int64_t timeoutMilliSec) {
  if (!running_) return 0;
  if (chunked_ && stream_) {
    // Only a body whose every write succeeded ends with the last chunk; a
    // failed or cancelled one is cut so the server cannot take it as whole.
    if (writeError_ || cancel_.load() != 0) stream_->Abort();
    else stream_->Finish();
    Wakeup();
  }
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (timeoutMilliSec <= 0) {
      cv_.wait(lock, [this] { return ended_; });
    } else {
      // Waited in slices, so that a time-out near the largest value (a
      // caller's "forever") cannot overflow the clock's deadline.
      constexpr std::int64_t kSliceMs = std::int64_t{1} << 30;
      std::int64_t left = timeoutMilliSec;
      while (!ended_ && left > 0) {
        const std::int64_t slice = std::min(left, kSliceMs);
        const auto start = std::chrono::steady_clock::now();
        cv_.wait_for(lock, std::chrono::milliseconds(slice), [this] { return ended_; });
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        left -= std::max<std::int64_t>(spent, ended_ ? 0 : 1);
      }
      if (!ended_) return 1;
    }
  }
  FinishRequest();
  return 0;
}

std::int32_t KNSHTTP::GetHttpResponseCode(std::int32_t* code) {
  if (code == nullptr) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  *code = httpCode_;
  return 0;
}

const ZRHTTPLibHeaders* KNSHTTP::GetResponseHeader() {
  std::lock_guard<std::mutex> lock(mu_);
  return hasHeader_ ? &headerView_ : nullptr;
}

std::int32_t KNSHTTP::CreateReadBody(std::uint8_t** out, std::int32_t* size) {
  if (out == nullptr || size == nullptr) return -1;
  std::lock_guard<std::mutex> lock(mu_);
  *out = nullptr;
  *size = 0;
  if (!body_ || body_->empty()) return 0;
  auto* copy = static_cast<std::uint8_t*>(std::malloc(body_->size()));
  if (copy == nullptr) return -1;
  std::memcpy(copy, body_->data(), body_->size());
  *out = copy;
  *size = static_cast<std::int32_t>(body_->size());
  return 0;
}

void KNSHTTP::Publish(int status, std::vector<std::pair<std::string, std::string>> headers,
                      std::optional<std::vector<std::uint8_t>> body) {
  std::lock_guard<std::mutex> lock(mu_);
  httpCode_ = status;
  body_ = std::move(body);
  headerPairs_.clear();
  // Repeated fields are joined into one value, as a dictionary holds them.
  for (auto& field : headers) {
    const std::string& name = field.first;
    auto it = std::find_if(headerPairs_.begin(), headerPairs_.end(),
                           [&name](const auto& p) { return EqualsNoCase(p.first, name); });
    if (it == headerPairs_.end()) headerPairs_.emplace_back(std::move(field));
    else it->second += ", " + field.second;
  }
  hasHeader_ = status != 0 || !headerPairs_.empty();
  headerFields_.clear();
  for (const auto& [name, value] : headerPairs_)
    headerFields_.push_back({name.c_str(), ZRHTTPLIB_VALUE_TEXT, value.c_str(), 0.0});
  headerView_ = {static_cast<std::int32_t>(headerFields_.size()), headerFields_.data()};
}

std::int32_t KNSHTTP::AuthenticationChallengeForTrust(TrustSubject& subject) const {
  return ServerTrustDecision(trust_, subject);
}

KIOXPrnAuthParamPriv* KNSHTTP::GetAuthParamList(std::int32_t kind) const {
  // The list is the caller's; a loop in it must not hang the request.
  int guard = 0;
  for (KIOXPrnAuthParamPriv* p = authList_; p != nullptr && guard < 4096; p = p->next, ++guard)
    if (p->kind == kind) return p;
  return nullptr;
}

namespace {
// A credential text: NUL-terminated inside its 256 bytes and valid UTF-8.
std::optional<std::string> CredentialText(const char* field) {
  if (field == nullptr) return std::nullopt;
  const void* nul = std::memchr(field, '\0', 256);
  if (nul == nullptr) return std::nullopt;
  std::string text(field, static_cast<const char*>(nul));
  if (!ValidUtf8(text)) return std::nullopt;
  return text;
}
}  // namespace

bool KNSHTTP::MakeBasicAuthCredential(int previousFailures, bool carriedRemembered, std::string& user,
                                      std::string& password) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The request carried the remembered credentials; a new challenge means
    // they are refused. A request that carried none (to another origin) is
    // answered like any first challenge.
    if (carriedRemembered && isBasicAuth_ && !correctBasicAuthValue_.empty()) return false;
    isBasicAuth_ = true;
  }
  KIOXPrnAuthParamPriv* record = GetAuthParamList(1);
  if (record == nullptr) record = GetAuthParamList(10001);
  if (record == nullptr) return false;
  if (previousFailures > 0 && cancel_.load() == 0) {
    const std::int64_t start = Now();
    while (Now() <= start + 2000 && cancel_.load() == 0) Sleep(100);
  }
  if (cancel_.load() != 0) return false;

  std::optional<std::string> u, pw;
  if (record->attemptCount <= 0 && record->storedCredentials != nullptr) {
    u = CredentialText(record->storedCredentials[0]);
    pw = CredentialText(record->storedCredentials[1]);
  } else if (record->supply != nullptr && record->ask != nullptr) {
    char* answer = static_cast<char*>(std::calloc(512, 1));
    if (answer != nullptr) {
      record->answerBuffer = answer;
      if (record->ask(record) == 0) {
        u = CredentialText(answer);
        pw = CredentialText(answer + 256);
      }
      record->answerBuffer = nullptr;
      // The answer held a password: clear it before the memory goes back.
      volatile char* wipe = answer;
      for (int i = 0; i < 512; ++i) wipe[i] = 0;
      std::free(answer);
    }
  }
  ++record->attemptCount;
  if (cancel_.load() != 0 || !u || !pw) return false;
  std::lock_guard<std::mutex> lock(mu_);
  tempUser_ = *u;
  tempPassword_ = *pw;
  haveTemp_ = true;
  user = *u;
  password = *pw;
  return true;
}

void KNSHTTP::SaveAndKeepCorrectBasicAuthValue(const Origin& origin) {
  std::lock_guard<std::mutex> lock(mu_);
  if (isBasicAuth_ && haveTemp_ && correctBasicAuthValue_.empty()) {
    correctBasicAuthValue_ = "Basic " + Base64(tempUser_ + ":" + tempPassword_);
    correctOrigin_ = origin;
  }
}

void KNSHTTP::CleanupBasicAuthTempParam() {
  std::lock_guard<std::mutex> lock(mu_);
  tempUser_.clear();
  tempPassword_.clear();
  haveTemp_ = false;
}

void KNSHTTP::ClearResponseLocked() noexcept {
  httpCode_ = 0;
  body_.reset();
  hasHeader_ = false;
  headerPairs_.clear();
  headerFields_.clear();
  headerView_ = {0, nullptr};
}

// Ends the running request as failed without allocating: what a worker
// that ran out of memory can still do.
void KNSHTTP::EndFailed() noexcept {
  std::lock_guard<std::mutex> lock(mu_);
  ClearResponseLocked();
  tempUser_.clear();
  tempPassword_.clear();
  haveTemp_ = false;
  ended_ = true;
  cv_.notify_all();
}

void KNSHTTP::Worker(std::shared_ptr<Request> req) {
  // The thread's body must not throw: that would end the host.
  try {
    Transfer(req);
  } catch (...) {
    if (req->stream) req->stream->Abort();
    EndFailed();
  }
}

void KNSHTTP::Transfer(const std::shared_ptr<Request>& req) {
  // Redirects are followed here, hop by hop, rather than by the transfer
  // library: each hop then gets the method, body and framing fields its
  // redirect asks for, and a Basic challenge is answered on the hop (and to
  // the origin) that asked.
  Hop hop;
  hop.url = req->url;
  hop.method = req->method;
  hop.origin = req->origin;
  hop.sendsBody = req->chunked || req->hasBody;
  int redirects = 0;

  // Basic credentials answered in this request, and to which origin.
  std::string basicHeader;
  Origin basicOrigin;
  // How often each origin asked, and how often it refused each answer.
  std::map<std::string, int> answers;
  std::map<std::string, int> refusals;
  auto originKey = [](const Origin& o) { return o.scheme + "://" + o.host + ":" + o.port; };

  // The reply, set only by the transfer that ends the request: a request
  // ended for any other reason publishes no status, fields or body.
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::vector<std::uint8_t>> body;

  for (;;) {
    Attempt a;
    a.self = this;
    a.request = req.get();
    a.Touch();
    // The transfer's handles go however the attempt ends, a thrown
    // allocation failure included.
    struct Handles {
      explicit Handles(KNSHTTP* owner) : self(owner) {}
      Handles(const Handles&) = delete;
      Handles& operator=(const Handles&) = delete;
      KNSHTTP* self;
      CURL* easy = curl_easy_init();
      CURLM* multi = curl_multi_init();
      curl_slist* list = nullptr;
      ~Handles() {
        {
          std::lock_guard<std::mutex> lock(self->mu_);
          if (self->multi_ == multi) self->multi_ = nullptr;
        }
        if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        curl_slist_free_all(list);
      }
    };
    std::optional<Handles> handles;
    handles.emplace(this);
    CURL* easy = handles->easy;
    CURLM* multi = handles->multi;
    if (easy == nullptr || multi == nullptr) break;
    a.easy = easy;
    curl_slist*& list = handles->list;
    for (const std::string& line : req->headerLines) list = curl_slist_append(list, line.c_str());
    // The library's own framing: the first hop always says how long its body
    // is (0 without one); a follow-up only when it repeats the body.
    if (hop.sendsBody && req->chunked) list = curl_slist_append(list, "Transfer-Encoding: chunked");
    else if (hop.sendsBody || redirects == 0)
      list = curl_slist_append(list, ("Content-Length: " + std::to_string(hop.sendsBody ? req->body.size() : 0)).c_str());
    list = curl_slist_append(list, "Expect:");
    // This request's own answer to the hop's origin, else the value
    // remembered for that origin.
    const bool carriedAnswer = !basicHeader.empty() && basicOrigin == hop.origin;
    const bool carriedRemembered =
        !carriedAnswer && !req->rememberedAuthorization.empty() && req->rememberedOrigin == hop.origin;
    if (carriedAnswer) list = curl_slist_append(list, ("Authorization: " + basicHeader).c_str());
    else if (carriedRemembered)
      list = curl_slist_append(list, ("Authorization: " + req->rememberedAuthorization).c_str());

    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Attempt::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &a);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Attempt::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &a);
    if (!trustAnchorFile_.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, trustAnchorFile_.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (EqualsNoCase(hop.method, "HEAD")) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    if (hop.sendsBody) {
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Attempt::OnRead);
      curl_easy_setopt(easy, CURLOPT_READDATA, &a);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Attempt::OnSeek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &a);
      if (!req->chunked) curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req->body.size()));
    }
    if (req->timeoutMs > 0)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(req->timeoutMs, LONG_MAX)));

    curl_multi_add_handle(multi, easy);
    if (req->stream && hop.sendsBody) req->stream->MarkOpened();
    {
      std::lock_guard<std::mutex> lock(mu_);
      multi_ = multi;
    }
    CURLcode result = CURLE_OK;
    bool stopped = false;
    for (;;) {
      int running = 0;
      curl_multi_perform(multi, &running);
      if (running == 0) break;
      if (stop_.load() || (req->stream && hop.sendsBody && req->stream->Aborted())) {
        stopped = true;
        break;
      }
      // Idle time-out: nothing sent or received for the whole interval.
      if (req->timeoutMs > 0 && Now() - a.lastActivity.load() > req->timeoutMs) {
        stopped = true;
        break;
      }
      if (a.paused && req->stream && req->stream->Readable()) {
        a.paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    if (!stopped) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    std::string location;
    if (char* next = nullptr; curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
      location = next;
    handles.reset();

    const bool failed = stopped || result != CURLE_OK || a.bodyTooLarge || !a.responded || stop_.load();
    if (failed) {
      // No status survives a failed transfer, even one sent before the body broke.
      status = 0;
      headers = std::move(a.headers);
      body.reset();
      break;
    }

    Hop next;
    if (!location.empty() && NextHop(a.status, hop, next)) {
      std::optional<std::string> url = WithoutUserInfo(location);
      std::optional<Origin> origin = url ? OriginOf(*url) : std::nullopt;
      // A streamed body has gone into the first hop and cannot be sent again.
      const bool cannotRepeat = next.sendsBody && req->chunked;
      if (++redirects > kMaxRedirects || !origin || (origin->scheme != "http" && origin->scheme != "https") ||
          cannotRepeat)
        break;
      next.url = *url;
      next.origin = *origin;
      hop = std::move(next);
      continue;
    }

    bool challenged = false;
    if (a.status == 401) {
      for (const auto& [name, value] : a.headers)
        if (EqualsNoCase(name, "WWW-Authenticate") && OffersBasic(value)) challenged = true;
    }
    if (challenged) {
      // The same pair refused twice by one origin will not be taken: end
      // rather than ask again without end.
      const std::string where = originKey(hop.origin);
      const bool refusedTwice = carriedAnswer && ++refusals[where + "\n" + basicHeader] >= 2;
      std::string user, password;
      // A streamed body cannot be sent a second time. Refused: nothing of
      // the 401 stays readable.
      if (refusedTwice || (req->chunked && hop.sendsBody) ||
          !MakeBasicAuthCredential(answers[where], carriedRemembered, user, password))
        break;
      ++answers[where];
      basicHeader = "Basic " + Base64(user + ":" + password);
      basicOrigin = hop.origin;
      continue;
    }
    status = a.status;
    headers = std::move(a.headers);
    body = std::move(a.body);
    SaveAndKeepCorrectBasicAuthValue(basicHeader.empty() ? hop.origin : basicOrigin);
    break;
  }
  // The answer tried is dropped with the request.
  std::fill(basicHeader.begin(), basicHeader.end(), '\0');
  CleanupBasicAuthTempParam();
  if (req->stream) req->stream->Abort();  // later writes fail at once
  Publish(status, std::move(headers), std::move(body));
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
  cv_.notify_all();
}
