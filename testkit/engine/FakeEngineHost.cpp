/*
 * Gives the engine a callback table backed by one host object, which records the blocks and
 * resources it hands out so that tests can compare gets with releases. Calloc and Free have no
 * context and find their host through a thread-local pointer, while GetResource and FreeResource
 * receive theirs as an argument. Hosts on one thread nest: the newest serves allocations until its
 * destructor restores the previous one, so they must go in reverse order of creation. A host must
 * also outlive the engine objects built on its callbacks, because its destructor frees whatever is
 * still live.
 */
#include "testkit/engine/FakeEngineHost.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zr::testkit {

namespace {

thread_local FakeEngineHost* tl_host = nullptr;

int SaturatingAtoi(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    // Clamping at INT_MAX + 1 rather than INT_MAX lets "-2147483648" come out exactly; the
    // positive side is cut on return. It also keeps v small enough that a long run of digits
    // cannot overflow it.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  v = negative ? -v : v;
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

FakeEngineHost::FakeEngineHost() : previous_(tl_host) { tl_host = this; }

FakeEngineHost::~FakeEngineHost() {
  for (void* p : live_) std::free(p);
  for (auto& [p, bytes] : liveResources_) delete bytes;
  tl_host = previous_;
}

_QVS_CALLBACK_FUNC FakeEngineHost::Callbacks() {
  _QVS_CALLBACK_FUNC cb{};
  cb.Calloc = &FakeEngineHost::Calloc;
  cb.Free = &FakeEngineHost::Free;
  cb.GetResource = &FakeEngineHost::GetResource;
  cb.FreeResource = &FakeEngineHost::FreeResource;
  cb.context = this;
  // The C library does not allow null pointers here even for a length of zero, so an empty copy
  // never reaches memcpy.
  cb.Memcpy = [](void* d, const void* s, size_t n) { return n == 0 ? d : std::memcpy(d, s, n); };
  cb.Memset = [](void* d, int v, size_t n) { return std::memset(d, v, n); };
  cb.Memcmp = [](const void* a, const void* b, size_t n) { return n == 0 ? 0 : std::memcmp(a, b, n); };
  cb.Strcpy = [](char* d, const char* s) { return (d == nullptr || s == nullptr) ? d : std::strcpy(d, s); };
  cb.Strcmp = [](const char* a, const char* b) { return std::strcmp(a, b); };
  cb.Strncmp = [](const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); };
  cb.Strlen = [](const char* s) { return s == nullptr ? size_t{0} : std::strlen(s); };
  cb.Atoi = &SaturatingAtoi;
  return cb;
}

void FakeEngineHost::SetResource(int id, std::vector<uint8_t> bytes) { resources_[id] = std::move(bytes); }

void FakeEngineHost::SetResourceText(int id, std::string_view text) {
  resources_[id] = std::vector<uint8_t>(text.begin(), text.end());
}

void FakeEngineHost::RemoveResource(int id) { resources_.erase(id); }

void FakeEngineHost::FailAllocationAt(int n) { countdown_ = n; }

int FakeEngineHost::resourceGets(int id) const {
  int n = 0;
  for (const auto& [gotId, type] : getLog_) n += gotId == id ? 1 : 0;
  return n;
}

void* FakeEngineHost::Calloc(size_t count, size_t size) {
  FakeEngineHost* h = tl_host;
  if (h == nullptr || count == 0 || size == 0 || count > SIZE_MAX / size) return nullptr;
  // With a countdown of 2 the first call lowers it to 1 and succeeds, the second reaches 0 and
  // fails, and later calls succeed again because 0 switches the test off. Requests refused above
  // do not count.
  if (h->countdown_ > 0 && --h->countdown_ == 0) return nullptr;
  void* p = std::calloc(count, size);
  if (p == nullptr) return nullptr;
  h->live_.insert(p);
  ++h->allocations_;
  return p;
}

void FakeEngineHost::Free(void* p) {
  FakeEngineHost* h = tl_host;
  if (p == nullptr || h == nullptr) return;
  if (h->live_.erase(p) == 0) {
    ++h->badFrees_;  // never hand an unknown pointer to the C library
    return;
  }
  ++h->frees_;
  std::free(p);
}

void* FakeEngineHost::GetResource(void* context, uint32_t* size, int id, int type) {
  auto* h = static_cast<FakeEngineHost*>(context);
  if (h == nullptr || size == nullptr) return nullptr;
  // Counted and logged before the lookup, so a get for an id that has no resource shows up too.
  ++h->resourceGets_;
  h->getLog_.emplace_back(id, type);
  auto it = h->resources_.find(id);
  if (it == h->resources_.end()) return nullptr;
  // A fresh buffer per get, sized exactly, so that an overread is caught.
  auto* bytes = new std::vector<uint8_t>(it->second);
  // An empty vector may have a null data pointer, which would look like a missing resource and
  // give no usable key for liveResources_.
  if (bytes->empty()) bytes->reserve(1);
  void* p = bytes->data();
  h->liveResources_[p] = bytes;
  *size = static_cast<uint32_t>(it->second.size());
  return p;
}

void FakeEngineHost::FreeResource(void* context, void* p) {
  auto* h = static_cast<FakeEngineHost*>(context);
  if (h == nullptr) return;
  auto it = h->liveResources_.find(p);
  if (it == h->liveResources_.end()) {
    ++h->badResourceFrees_;
    return;
  }
  ++h->resourceFrees_;
  delete it->second;
  h->liveResources_.erase(it);
}

}  // namespace zr::testkit
