// Seams for the library's own tests (never exported from the shared
// library): the OS version, the trust evaluator, an extra trust anchor and
// the clock that new handles take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "httpclient/engine/Clock.h"
#include "httpclient/engine/Trust.h"

namespace zrhttp {

// 0 returns to the system's version.
void SetOSVersionForTesting(std::int32_t version);
// present false: no trust functions exist at all (nothing can be bound).
void SetTrustEvaluatorForTesting(std::shared_ptr<ITrustEvaluator> evaluator, bool present = true);
void ResetTrustEvaluatorForTesting();
// A PEM file of certificates trusted instead of the system store; empty
// returns to the system store.
void SetTrustAnchorFileForTesting(const std::string& path);
// nullptr returns to the real clock; the clock must outlive the handles.
void SetClockForTesting(Clock* clock);
// Response memory past this many bytes fails as an exhausted allocator
// would (by throwing); 0 returns to the real allocator.
void SetResponseAllocationLimitForTesting(std::size_t bytes);

}  // namespace zrhttp
