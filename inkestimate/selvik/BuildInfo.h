// The two deliverables come from these sources; ZRAN_OLDER_BUILD selects the
// older one (its own version number and its older calculator rules).
#pragma once
#include <cstdint>

namespace selvik::build {

#ifdef ZRAN_OLDER_BUILD
constexpr bool kOlder = true;
constexpr std::int32_t kVersion = 10108;
#else
constexpr bool kOlder = false;
constexpr std::int32_t kVersion = 10200;
#endif

}  // namespace selvik::build
