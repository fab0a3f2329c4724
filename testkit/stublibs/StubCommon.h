// Shared shape of every stand-in function: record the call, give the
// library's answer to a null handle, else run the body unless the script
// gave a failure.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "testkit/stublibs/StubControl.h"

namespace stub {

// printf-style call detail for the log.
struct Detail {
  char text[96] = {};
  Detail() = default;
  explicit Detail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
};

template <typename Body>
int32_t Run(const char* name, const Detail& detail, const void* handle, int32_t null_result, Body body) {
  const int32_t scripted = Stub_Enter(name, detail.text);
  if (handle == nullptr) return null_result;
  if (scripted != 0) return scripted;
  body();
  return 0;
}

inline int Value(const char* key, int fallback) { return static_cast<int>(Stub_Get(key, fallback)); }

}  // namespace stub
