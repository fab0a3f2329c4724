/*
 * Gives a caller's untyped buffer its element type, taken from the id, and stores it through the
 * typed overload.
 */
#include "inkestimate/selvik/ParamDict.h"

#include "inkestimate/selvik/Except.h"

namespace selvik {

void ParamDict::SetParams(AnParamId id, const void* data, std::uint64_t count) {
  switch (ElementTypeOf(id)) {
    // SelvikImpl::GetValue uses the same mapping. Find returns null for another type, so both
    // switches must change together.
    case 1:
    case 2:
    case 3: SetParams<int>(id, static_cast<const int*>(data), count); return;
    case 4: SetParams<char>(id, static_cast<const char*>(data), count); return;
    case 5: SetParams<float>(id, static_cast<const float*>(data), count); return;
    case 6: SetParams<double>(id, static_cast<const double*>(data), count); return;
    case 7: SetParams<long long>(id, static_cast<const long long*>(data), count); return;
    default: throw InvalidArgument("unknown paramid {0}.", id);
  }
}

std::vector<AnParamId> ParamDict::Ids() const {
  std::vector<AnParamId> ids;
  ids.reserve(values_.size());
  for (const auto& kv : values_) ids.push_back(kv.first);
  return ids;
}

}  // namespace selvik
