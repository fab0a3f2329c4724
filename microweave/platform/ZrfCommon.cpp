#include "microweave/platform/ZrfCommon.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "microweave/platform/ResourceData.h"

namespace {

constexpr std::size_t kDebugBufferSize = 1024;

bool WordAligned(const unsigned char* p) { return (reinterpret_cast<std::uintptr_t>(p) & 3u) == 0; }

std::uint32_t Word(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

void* IRAC_ZRF_malloc(std::int32_t size) { return size < 1 ? nullptr : std::malloc(static_cast<std::size_t>(size)); }

void* IRAC_ZRF_realloc(void* block, std::int32_t size) { return Mem_Realloc(block, size); }

void IRAC_ZRF_free(void* block) { std::free(block); }

void* IRAC_ZRF_memcpy(void* dst, const void* src, std::int32_t count) {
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

std::int32_t Mem_Search(const void* block, std::int32_t count) {
  if (block == nullptr || count <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(block);
  const auto* end = p + count;
  const auto* q = p;
  while (q < end && !WordAligned(q)) {
    if (*q != 0) return static_cast<std::int32_t>(q - p);
    ++q;
  }
  while (end - q >= 4 && Word(q) == 0) q += 4;
  while (q < end && *q == 0) ++q;
  return static_cast<std::int32_t>(q - p);
}

std::int32_t Mem_Rsearch(const void* block, std::int32_t count) {
  if (block == nullptr || count <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(block);
  const auto* q = p + count;  // one past the last byte still known to be zero-free
  while (q > p && !WordAligned(q)) {
    if (q[-1] != 0) return static_cast<std::int32_t>(p + count - q);
    --q;
  }
  while (q - p >= 4 && Word(q - 4) == 0) q -= 4;
  while (q > p && q[-1] == 0) --q;
  return static_cast<std::int32_t>(p + count - q);
}

void* Mem_Realloc(void* block, std::int32_t size) {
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
