// The calibration classes raise a failure inside an operation as a code and
// catch it in the operation that raised it; nothing crosses to the caller.
#pragma once
#include <cstdint>
#include <new>

struct YCALIBFail {
  std::uint32_t code;
};

// Runs f (which returns a code); a raised YCALIBFail gives its code, an
// allocation failure `memory`, anything else `unexpected`.
template <typename F>
std::uint32_t YCALIBGuard(std::uint32_t memory, std::uint32_t unexpected, F&& f) {
  try {
    return f();
  } catch (const YCALIBFail& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return memory;
  } catch (...) {
    return unexpected;
  }
}
