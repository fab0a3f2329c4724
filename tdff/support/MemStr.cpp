/*
 * Puts argument checks in front of the C memory and string routines, so bad input ends in a return
 * value or a no-op. Signed sizes are tested before the cast to size_t, because a negative int
 * would turn into a huge length. Str_Strcat leaves the cutting and terminating to Str_Strcpy. The
 * functions share no state.
 */
#include "tdff/support/MemStr.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void* Mem_Alloc(int size) {
  if (size < 1) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void* Mem_Calloc(int count, int size) {
  if (size < 1 || count < 0) return nullptr;
  // A count of 0 is passed through: callers treat only null as out of memory.
  return std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

int Mem_Free(void* p) {
  if (p == nullptr) return 0;
  std::free(p);
  return 1;
}

void Mem_Copy(void* dst, const void* src, int n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  std::memcpy(dst, src, static_cast<size_t>(n));
}

// Adds the set bits of src to dst and clears none: 0x0F merged into 0x30 gives 0x3F.
void Mem_OrCopy(void* dst, const void* src, int n) {
  if (dst == nullptr || src == nullptr || n < 1) return;
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  for (int i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(d[i] | s[i]);
}

int Mem_Comp(const void* a, const void* b, int n) {
  if (n < 1) return 0;
  return std::memcmp(a, b, static_cast<size_t>(n));
}

void Mem_Zero(void* p, int n) {
  if (p == nullptr || n < 1) return;
  std::memset(p, 0, static_cast<size_t>(n));
}

void* Mem_Set(void* p, int value, unsigned int n) {
  if (p == nullptr || n == 0) return p;
  // Just the low byte of value counts, so 0x1FF fills with 0xFF.
  std::memset(p, value & 0xFF, n);
  return p;
}

char* Str_Strcpy(char* dst, unsigned long size, const char* src) {
  if (dst == nullptr || size == 0) return dst;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  // Stopping at size - 1 keeps one byte for the terminator: with size 4, "abcdef" becomes "abc".
  size_t len = strnlen(src, size - 1);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  return dst;
}

void Str_Strcat(char* dst, unsigned long size, const char* src) {
  if (dst == nullptr || src == nullptr || size == 0) return;
  size_t used = strnlen(dst, size);
  if (used >= size) return;  // destination not terminated within its capacity
  // The rest of the capacity includes the terminator: size 8 with 5 used leaves room for two
  // characters.
  Str_Strcpy(dst + used, size - used, src);
}

int Str_Sprintf(char* dst, unsigned long size, const char* format, ...) {
  if (dst == nullptr || size == 0 || format == nullptr) return 0;
  va_list ap;
  va_start(ap, format);
  // vsnprintf returns the length the whole text needs, so 12 characters into size 8 give 12 here
  // and 7 after the cap below.
  int n = std::vsnprintf(dst, size, format, ap);
  va_end(ap);
  if (n < 0) {
    dst[0] = '\0';
    return 0;
  }
  // Report what was actually written when the text was cut.
  if (static_cast<unsigned long>(n) >= size) n = static_cast<int>(size - 1);
  return n;
}

// Returns 0 when a terminator lies within max bytes, otherwise -1 with *length left at 0.
int Str_GetLength(const char* s, int* length, int max) {
  if (length != nullptr) *length = 0;
  if (s == nullptr || max < 1) return -1;
  const void* end = std::memchr(s, 0, static_cast<size_t>(max));
  // memchr may read up to max bytes; callers pass the capacity of their buffer.
  if (end == nullptr) return -1;
  if (length != nullptr) *length = static_cast<int>(static_cast<const char*>(end) - s);
  return 0;
}

// A null text sorts before every text, so a missing name never crashes a lookup.
int Str_Comp(const char* a, const char* b) {
  // Two nulls compare equal; a null against a text gives -1 or 1.
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return std::strcmp(a, b);
}

int Str_NComp(const char* a, const char* b, int n) {
  if (n < 1) return 0;
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return std::strncmp(a, b, static_cast<size_t>(n));
}

int Str_Atoi(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') {
    neg = (*s == '-');
    ++s;
  }
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    // Holding v at 2147483648 keeps the next v * 10 within long long however many digits follow.
    // That is one above INT_MAX, so "-2147483648" still converts exactly, while the positive
    // number is cut to INT_MAX below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    ++s;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}
