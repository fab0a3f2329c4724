/*
 * Keeps the first non-zero error detail of each engine build in one atomic word, with the engine's
 * own function names as thin forwards to it.
 */
#include "halftone/engine/ErrorInfo.h"

namespace zr::hte {

template <class B>
std::atomic<uint32_t> ErrorInfo<B>::word_{0};

template <class B>
void ErrorInfo<B>::Set(uint32_t code) {
  if (code == 0) {
    word_.store(0, std::memory_order_release);
    return;
  }
  uint32_t expected = 0;
  // A failed exchange needs no handling, since an earlier detail is then in place: Set(5) and
  // Set(7) leave 5 until Set(0).
  word_.compare_exchange_strong(expected, code, std::memory_order_acq_rel, std::memory_order_acquire);
}

template <class B>
uint32_t ErrorInfo<B>::Get() {
  return word_.load(std::memory_order_acquire);
}

template struct ErrorInfo<CprBuild>;
template struct ErrorInfo<Q8Build>;

void QVS_CPR_SetErrorInfo(uint32_t code) { ErrorInfo<CprBuild>::Set(code); }
uint32_t QVS_CPR_GetErrorInfo() { return ErrorInfo<CprBuild>::Get(); }
void QVSSetErrorInfo(uint32_t code) { ErrorInfo<Q8Build>::Set(code); }
uint32_t QVSGetErrorInfo(const char** text) {
  if (text != nullptr) *text = "";
  return ErrorInfo<Q8Build>::Get();
}

}  // namespace zr::hte
