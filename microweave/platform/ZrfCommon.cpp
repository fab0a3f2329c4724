/*
 * Supplies the entries of the platform table on top of the C runtime, and the memory behind the
 * engine's lists. MakeZrfCommon gathers the IRAC_ZRF_ functions into one table, some of them thin
 * wrappers over the Mem_ functions further down. The list half rests on a per-thread table
 * pointer: ZrfScope sets and restores it, ZrfListAllocate takes blocks through it, and ZrfListFree
 * needs only the header in front of the block, not the pointer.
 */
#include "microweave/platform/ZrfCommon.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "microweave/platform/ResourceData.h"

namespace {

constexpr std::size_t kDebugBufferSize = 1024;

static_assert(std::endian::native == std::endian::little, "the zero searches read words as little-endian bytes");

std::uint64_t Word64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

// A size of 0 gives null here whatever the C library would return for it.
void* IRAC_ZRF_malloc(std::int32_t size) { return size < 1 ? nullptr : std::malloc(static_cast<std::size_t>(size)); }

void* IRAC_ZRF_realloc(void* block, std::int32_t size) { return Mem_Realloc(block, size); }

void IRAC_ZRF_free(void* block) { std::free(block); }

void* IRAC_ZRF_memcpy(void* dst, const void* src, std::int32_t count) {
  // A negative count must stop here, as the cast would turn it into a huge size. The ranges may
  // not overlap; Mem_Move is for those that do.
  if (dst != nullptr && src != nullptr && count > 0) std::memcpy(dst, src, static_cast<std::size_t>(count));
  return dst;
}

void* IRAC_ZRF_memmove(void* dst, const void* src, std::int32_t count) { return Mem_Move(dst, src, count); }

void IRAC_ZRF_memset(void* block, std::int8_t value, std::int32_t count) {
  if (block == nullptr || count <= 0) return;
  std::memset(block, static_cast<unsigned char>(value), static_cast<std::size_t>(count));
}

std::int32_t IRAC_ZRF_memsearch(const void* block, std::int32_t count) { return Mem_Search(block, count); }

std::int32_t IRAC_ZRF_memrsearch(const void* block, std::int32_t count) { return Mem_Rsearch(block, count); }

std::int32_t IRAC_ZRF_SendData(void* context, const std::uint8_t* data, std::int32_t size, std::int8_t flag) {
  auto* out = static_cast<ZRF_OUTPUT_CONTEXT*>(context);
  if (out == nullptr || out->rasterOut == nullptr) return 0;
  // The callback's interface takes a mutable pointer; it only reads.
  return out->rasterOut(out->rasterOutParam, const_cast<std::uint8_t*>(data), size, flag);
}

const std::uint8_t* IRAC_ZRF_GetResource(void* store, std::int32_t id, std::uint32_t* size) {
  // Cleared first, so that the return for a null store also reports size 0.
  if (size != nullptr) *size = 0;
  if (store == nullptr) return nullptr;
  std::uint32_t n = 0;
  const std::uint8_t* block = static_cast<CIRACResourceData*>(store)->GetResource(id, &n);
  if (size != nullptr) *size = block != nullptr ? n : 0;
  return block;
}

void IRAC_ZRF_FreeResource(void* store, const void* block) {
  if (store == nullptr) return;
  static_cast<CIRACResourceData*>(store)->ReleaseResource(block);
}

void IRAC_ZRF_DebugLog(const char* format, ...) {
  if (format == nullptr) return;
  // One buffer per call: instances on other threads may print at the same time.
  char text[kDebugBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
}

// Zero bytes are skipped 32 at a time (four words OR-ed together), then a
// word at a time; the first non-zero byte of a word is found from its
// zero bits (little-endian: the lowest byte comes first in memory).
std::int32_t Mem_Search(const void* block, std::int32_t count) {
  if (block == nullptr || count <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(block);
  const auto n = static_cast<std::size_t>(count);
  std::size_t i = 0;
  while (i + 32 <= n && (Word64(p + i) | Word64(p + i + 8) | Word64(p + i + 16) | Word64(p + i + 24)) == 0) i += 32;
  while (i + 8 <= n && Word64(p + i) == 0) i += 8;
  // The loop above stopped on a non-zero word, so the bit count is below 64. With i = 40 and the
  // word's first set bit at bit 22, 22 / 8 = 2 and the result is 42.
  if (i + 8 <= n) return static_cast<std::int32_t>(i + static_cast<std::size_t>(std::countr_zero(Word64(p + i))) / 8);
  while (i < n && p[i] == 0) ++i;
  return static_cast<std::int32_t>(i);
}

std::int32_t Mem_Rsearch(const void* block, std::int32_t count) {
  if (block == nullptr || count <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(block);
  const auto n = static_cast<std::size_t>(count);
  std::size_t k = n;  // bytes before the zero tail found so far
  while (k >= 32 && (Word64(p + k - 8) | Word64(p + k - 16) | Word64(p + k - 24) | Word64(p + k - 32)) == 0) k -= 32;
  while (k >= 8 && Word64(p + k - 8) == 0) k -= 8;
  // Seen from the end, the word's highest byte is the nearest. With n = 20, k = 12, p[11] zero and
  // p[10] = 1, there are 15 leading zero bits, so the result is 8 + 15 / 8 = 9.
  if (k >= 8) return static_cast<std::int32_t>(n - k + static_cast<std::size_t>(std::countl_zero(Word64(p + k - 8))) / 8);
  while (k > 0 && p[k - 1] == 0) --k;
  return static_cast<std::int32_t>(n - k);
}

void* Mem_Realloc(void* block, std::int32_t size) {
  // A negative size becomes 0 instead of wrapping to a huge one. When a larger size fails, the
  // result is null and the old block stays valid, so the caller must keep its pointer until it has
  // checked.
  return std::realloc(block, size < 0 ? 0u : static_cast<std::size_t>(size));
}

void* Mem_Move(void* dst, const void* src, std::int32_t count) {
  if (dst != nullptr && src != nullptr && count > 0) std::memmove(dst, src, static_cast<std::size_t>(count));
  return dst;
}

ZRF_COMMON MakeZrfCommon() {
  ZRF_COMMON t{};
  t.Malloc = IRAC_ZRF_malloc;
  t.Realloc = IRAC_ZRF_realloc;
  t.Free = IRAC_ZRF_free;
  t.Memcpy = IRAC_ZRF_memcpy;
  t.Memmove = IRAC_ZRF_memmove;
  t.Memset = IRAC_ZRF_memset;
  t.Memsearch = IRAC_ZRF_memsearch;
  t.Memrsearch = IRAC_ZRF_memrsearch;
  t.SendData = IRAC_ZRF_SendData;
  t.GetResource = IRAC_ZRF_GetResource;
  t.FreeResource = IRAC_ZRF_FreeResource;
  t.DebugLog = IRAC_ZRF_DebugLog;
  return t;
}

namespace {

thread_local const ZRF_COMMON* g_listTable = nullptr;

// Each list block starts with the free function of the table it came from.
constexpr std::size_t kListHeader = 16;
// The header must hold the function pointer, and being a multiple of the strictest alignment it
// leaves the list's data as well aligned as the block itself.
static_assert(kListHeader >= sizeof(void (*)(void*)) && kListHeader % alignof(std::max_align_t) == 0);

void HeapFree(void* block) { std::free(block); }

}  // namespace

// The enclosing pointer is saved even for a null table, so the destructor can restore it without a
// test. Scopes must close in reverse order of opening.
ZrfScope::ZrfScope(const ZRF_COMMON* zrf) noexcept : previous_(g_listTable) {
  if (zrf != nullptr) g_listTable = zrf;
}
ZrfScope::~ZrfScope() { g_listTable = previous_; }

void* ZrfListAllocate(std::size_t bytes) {
  const ZRF_COMMON* z = g_listTable;
  void (*release)(void*) = HeapFree;
  void* block = nullptr;
  // Checked before the header is added, so the sum stays within 2147483647 and the cast below
  // stays positive.
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kListHeader) throw std::bad_alloc();
  // Both entries are needed, since a block without its matching free could not be given back;
  // otherwise the C heap serves.
  if (z != nullptr && z->Malloc != nullptr && z->Free != nullptr) {
    block = z->Malloc(static_cast<std::int32_t>(bytes + kListHeader));
    release = z->Free;
  } else {
    block = std::malloc(bytes + kListHeader);
  }
  if (block == nullptr) throw std::bad_alloc();
  // The function itself is stored, not the table's address, so the table may be gone when the list
  // is freed.
  std::memcpy(block, &release, sizeof release);
  return static_cast<unsigned char*>(block) + kListHeader;
}

void ZrfListFree(void* p) noexcept {
  if (p == nullptr) return;
  // Only pointers from ZrfListAllocate may come here: the 16 bytes before p are read as its
  // header.
  void* block = static_cast<unsigned char*>(p) - kListHeader;
  void (*release)(void*) = nullptr;
  std::memcpy(&release, block, sizeof release);
  release(block);
}
