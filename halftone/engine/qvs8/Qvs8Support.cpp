/*
 * Adapts the shared memory, string and resource helpers to the engine's callback signatures, whose
 * counts are size_t where the helpers take int. Copying, filling and comparing split long runs
 * into steps, allocation refuses what does not fit, and the bounded string compare clamps its
 * count.
 */
#include "halftone/engine/qvs8/Qvs8Support.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "halftone/htlib/HTResourceController.h"
#include "tdff/support/MemStr.h"

namespace {

// The support helpers count in int; longer runs go in int-sized steps.
constexpr size_t kStep = INT_MAX;

int Step(size_t left) { return static_cast<int>(left < kStep ? left : kStep); }

}  // namespace

extern "C" {

void* QVS_Calloc(size_t count, size_t size) {
  // One allocation cannot be split into steps, so a count or size that the int casts would alter
  // is refused.
  if (count > INT_MAX || size > INT_MAX) return nullptr;
  return Mem_Calloc(static_cast<int>(count), static_cast<int>(size));
}

void QVS_Free(void* p) { Mem_Free(p); }

void* QVS_GetResource(void* context, uint32_t* size, int id, int type) {
  unsigned int n = 0;
  void* data = ZrhtGetResource(context, &n, id, type);
  // The count starts at 0, so a lookup that leaves it untouched reports an empty resource.
  if (size != nullptr) *size = n;
  return data;
}

void QVS_FreeResource(void* context, void* p) { ZrhtFreeResource(context, p); }

void* QVS_Memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // A run of INT_MAX + 10 bytes takes two steps, the second of 10; zero bytes take none.
  for (size_t done = 0; done < n;) {
    const int step = Step(n - done);
    Mem_Copy(d + done, s + done, step);
    done += static_cast<size_t>(step);
  }
  return dst;
}

void* QVS_Memset(void* dst, int value, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  for (size_t done = 0; done < n;) {
    const int step = Step(n - done);
    Mem_Set(d + done, value, static_cast<unsigned int>(step));
    done += static_cast<size_t>(step);
  }
  return dst;
}

int QVS_Memcmp(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t done = 0; done < n;) {
    const int step = Step(n - done);
    const int r = Mem_Comp(x + done, y + done, step);
    // The first differing step decides the result.
    if (r != 0) return r;
    done += static_cast<size_t>(step);
  }
  return 0;
}

char* QVS_Strcpy(char* dst, const char* src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  // The size passed is the source's length plus its terminator, not the room in dst, which the
  // caller must guarantee.
  return Str_Strcpy(dst, std::strlen(src) + 1, src);
}

int QVS_Strcmp(const char* a, const char* b) { return Str_Comp(a, b); }

int QVS_Strncmp(const char* a, const char* b, size_t n) {
  // Clamped because a larger count could turn negative in the cast.
  return Str_NComp(a, b, static_cast<int>(n > INT_MAX ? INT_MAX : n));
}

size_t QVS_Strlen(const char* s) { return s == nullptr ? 0 : std::strlen(s); }

int QVS_Atoi(const char* s) { return Str_Atoi(s); }

}  // extern "C"
