// The engine's platform table: memory, zero-byte search, command output, model
// resources and a debug print. The engine calls nothing of the runtime, the
// file system or its caller except through this table, so a host (or a test)
// can replace any of it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "microweave/api/MWIF_API.h"
#include "microweave/platform/MwGeneration.h"

// Twenty pointer-sized entries (nineteen in the older generation); the order
// is part of the engine's contract.
struct ZRF_COMMON {
  void* (*Malloc)(std::int32_t size);
  void* (*Realloc)(void* block, std::int32_t size);
  void (*Free)(void* block);
  void* (*Memcpy)(void* dst, const void* src, std::int32_t count);
  void* (*Memmove)(void* dst, const void* src, std::int32_t count);
  void (*Memset)(void* block, std::int8_t value, std::int32_t count);
  std::int32_t (*Memsearch)(const void* block, std::int32_t count);
  std::int32_t (*Memrsearch)(const void* block, std::int32_t count);
  std::int32_t (*SendData)(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t flag);
  void* sendContext;
  // Hands out a resource block and its size in bytes (null and 0 when the
  // resource is missing), so that parsers can bound every read.
  const std::uint8_t* (*GetResource)(void* context, std::int32_t id, std::uint32_t* size);
  void* resourceContext;
  void (*FreeResource)(void* context, const void* block);
  void (*DebugLog)(const char* format, ...) __attribute__((format(printf, 1, 2)));
  void* reserved1[4];
  void* resourceContext2;
#if !ZR_MWQ3
  void* reserved2;  // the older generation's table ends one slot earlier
#endif
};
static_assert(sizeof(ZRF_COMMON) == (ZR_MWQ3 ? 19 : 20) * sizeof(void*),
              "the platform table has twenty entries (nineteen in the older generation)");

// Where SendData delivers: the caller's output callback and its context.
struct ZRF_OUTPUT_CONTEXT {
  MW_RASTER_OUT_FUNC rasterOut = nullptr;
  void* rasterOutParam = nullptr;
};

void* IRAC_ZRF_malloc(std::int32_t size);
void* IRAC_ZRF_realloc(void* block, std::int32_t size);
void IRAC_ZRF_free(void* block);
void* IRAC_ZRF_memcpy(void* dst, const void* src, std::int32_t count);
void* IRAC_ZRF_memmove(void* dst, const void* src, std::int32_t count);
void IRAC_ZRF_memset(void* block, std::int8_t value, std::int32_t count);
std::int32_t IRAC_ZRF_memsearch(const void* block, std::int32_t count);
std::int32_t IRAC_ZRF_memrsearch(const void* block, std::int32_t count);
// Passes the bytes to the context's rasterOut; its byte result widened with
// its sign (0 = refused; also 0 for a context without a callback).
std::int32_t IRAC_ZRF_SendData(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t flag);
// Store access through a CIRACResourceData; null (size 0) for a null store.
const std::uint8_t* IRAC_ZRF_GetResource(void* store, std::int32_t id, std::uint32_t* size);
void IRAC_ZRF_FreeResource(void* store, const void* block);
// Formats into a buffer of the call's own (long messages are cut) and writes
// the text to standard output.
void IRAC_ZRF_DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leading and trailing zero bytes of a block (the count when all are zero, 0
// for a null block or a count below 1). Aligned words are compared four bytes
// at a time; the result equals a plain byte scan.
std::int32_t Mem_Search(const void* block, std::int32_t count);
std::int32_t Mem_Rsearch(const void* block, std::int32_t count);
void* Mem_Realloc(void* block, std::int32_t size);
void* Mem_Move(void* dst, const void* src, std::int32_t count);

// The table with every function entry filled and the contexts null.
ZRF_COMMON MakeZrfCommon();

// A block of plain values from the platform table's allocator, zero-filled,
// handed back through the same table's free entry (kept with the block, as a
// module's copy of the table may not outlive it). The engine's modules keep
// their buffers in these, so a host that refuses an allocation reaches every
// one of them and gets that allocation's own code.
template <class T>
class ZrfBlock {
  static_assert(std::is_trivially_copyable_v<T>, "a platform block holds plain values");

 public:
  ZrfBlock() = default;
  ZrfBlock(const ZrfBlock&) = delete;
  ZrfBlock& operator=(const ZrfBlock&) = delete;
  ZrfBlock(ZrfBlock&& o) noexcept : p_(o.p_), n_(o.n_), free_(o.free_) { o.p_ = nullptr, o.n_ = 0; }
  ZrfBlock& operator=(ZrfBlock&& o) noexcept {
    if (this != &o) {
      Release();
      p_ = o.p_, n_ = o.n_, free_ = o.free_;
      o.p_ = nullptr, o.n_ = 0;
    }
    return *this;
  }
  ~ZrfBlock() { Release(); }

  // n zeroed values in place of the old block; false (and empty) when the
  // table refuses or the size does not fit its 32-bit size. No values need
  // no block.
  bool Allocate(const ZRF_COMMON* z, std::size_t n) {
    Release();
    return n == 0 || Take(z, n, nullptr, 0);
  }
  // At least n values, the old ones kept and the new ones zero; a block that
  // grows again takes twice its size (appends stay linear). False leaves the
  // old block as it was.
  bool Grow(const ZRF_COMMON* z, std::size_t n) {
    if (n <= n_) return true;
    if (n_ > 0 && n < 2 * n_ && Take(z, 2 * n_, p_, n_)) return true;
    return Take(z, n, p_, n_);
  }
  void Release() {
    if (p_ != nullptr && free_ != nullptr) free_(p_);
    p_ = nullptr;
    n_ = 0;
  }
  void Fill(T v) {
    for (std::size_t i = 0; i < n_; ++i) p_[i] = v;
  }

  T* data() { return p_; }
  const T* data() const { return p_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }

 private:
  bool Take(const ZRF_COMMON* z, std::size_t n, const T* keep, std::size_t kept) {
    if (z == nullptr || z->Malloc == nullptr || z->Free == nullptr ||
        n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / sizeof(T))
      return false;
    const std::size_t bytes = n * sizeof(T);
    void* q = z->Malloc(static_cast<std::int32_t>(bytes));
    if (q == nullptr) return false;
    std::memset(q, 0, bytes);
    if (kept > 0) std::memcpy(q, keep, kept * sizeof(T));
    Release();
    p_ = static_cast<T*>(q);
    n_ = n;
    free_ = z->Free;
    return true;
  }

  T* p_ = nullptr;
  std::size_t n_ = 0;
  void (*free_)(void*) = nullptr;
};

// A module record made in a block of the platform table (null when refused)
// and its release through the same table.
template <class T>
T* ZrfNew(const ZRF_COMMON* z) {
  if (z == nullptr || z->Malloc == nullptr || z->Free == nullptr) return nullptr;
  void* p = z->Malloc(static_cast<std::int32_t>(sizeof(T)));
  return p != nullptr ? new (p) T() : nullptr;
}
template <class T>
void ZrfDelete(void (*freeBlock)(void*), T* p) {
  if (p == nullptr) return;
  p->~T();
  freeBlock(p);
}

// The platform table that the engine's lists take their memory from while
// one of its calls runs on this thread: each entry of the engine (and the
// resource module for its own callers) opens a scope with the table it was
// given, so a host that refuses an allocation reaches the lists of the model
// resources, the masks and the sub-modules as well as the plain blocks.
// Outside any scope the lists use the C heap. Scopes nest (a scope of a null
// table keeps the enclosing one); a list frees its memory through the table
// it came from, whatever scope is open then.
class ZrfScope {
 public:
  explicit ZrfScope(const ZRF_COMMON* zrf) noexcept;
  ~ZrfScope();
  ZrfScope(const ZrfScope&) = delete;
  ZrfScope& operator=(const ZrfScope&) = delete;

 private:
  const ZRF_COMMON* previous_;
};

// A list block of `bytes` from the current scope's table; std::bad_alloc
// when refused (or too large for the table's 32-bit size).
void* ZrfListAllocate(std::size_t bytes);
void ZrfListFree(void* block) noexcept;

template <class T>
struct ZrfAllocator {
  using value_type = T;
  ZrfAllocator() noexcept = default;
  template <class U>
  ZrfAllocator(const ZrfAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(ZrfListAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { ZrfListFree(p); }
  template <class U>
  bool operator==(const ZrfAllocator<U>&) const noexcept {
    return true;
  }
};

// The engine's lists (model resources, masks, sub-modules).
template <class T>
using ZrfList = std::vector<T, ZrfAllocator<T>>;

// Lists compare with plain vectors element by element.
template <class T>
bool operator==(const std::vector<T, ZrfAllocator<T>>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <class T>
bool operator==(const std::vector<T>& a, const std::vector<T, ZrfAllocator<T>>& b) {
  return b == a;
}
