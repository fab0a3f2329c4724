// The process-wide error-detail word of each engine build: the first non-zero
// detail since the last clearing is kept. Several engine instances on several
// threads write it; the update is one compare-and-swap, so a detail is always
// kept whole and never overwritten by a later one.
#pragma once
#include <atomic>
#include <cstdint>

#include "halftone/engine/EngineBuild.h"

namespace zr::hte {

template <class B>
struct ErrorInfo {
  // 0 clears the word; a non-zero code is kept only when the word is clear.
  static void Set(uint32_t code);
  static uint32_t Get();

 private:
  static std::atomic<uint32_t> word_;
};

extern template struct ErrorInfo<CprBuild>;
extern template struct ErrorInfo<Q8Build>;

// The older generation runs on the 16-colour engine's code and reports
// through its word.
template <>
struct ErrorInfo<Q3Build> : ErrorInfo<Q8Build> {};

// The engine's own names for the holder of each build.
void QVS_CPR_SetErrorInfo(uint32_t code);
uint32_t QVS_CPR_GetErrorInfo();
void QVSSetErrorInfo(uint32_t code);
// Returns the stored detail and, when `text` is given, an empty text.
uint32_t QVSGetErrorInfo(const char** text);

}  // namespace zr::hte
