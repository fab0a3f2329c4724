// Typed parameter store of one instance: every value is a vector of one
// element type under its AnParamId, replaced as a whole.
#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include <boost/any.hpp>
#include <boost/optional.hpp>

#include "inkestimate/selvik/AnParamId.h"
#include "inkestimate/selvik/Logger.h"

namespace selvik {

class ParamDict {
 public:
  ParamDict() = default;
  virtual ~ParamDict() = default;

  // Untyped entry: the element-type byte of the id picks the element type.
  // Throws InvalidArgument "unknown paramid {0}." for a byte outside 1..7.
  void SetParams(AnParamId id, const void* data, std::uint64_t count);

  // Null data or a count of 0 erases the id.
  template <typename T>
  void SetParams(AnParamId id, const T* data, std::uint64_t count) {
    Logger::Log(LogLevel::trace, "id: {}, value: {}, num: {}", id, static_cast<const void*>(data), count);
    if (data == nullptr || count == 0) {
      values_.erase(id);
      return;
    }
    // Checked before any pointer arithmetic: a count widened from a negative
    // number must fail as a length error, not walk off the caller's buffer.
    if (count > std::vector<T>().max_size()) throw std::length_error("parameter count too large");
    values_[id] = std::vector<T>(data, data + count);
  }

  // A copy of the value, empty when absent or stored with another type.
  template <typename T>
  boost::optional<std::vector<T>> GetParams(AnParamId id) const {
    const std::vector<T>* v = Find<T>(id);
    if (v == nullptr) return boost::none;
    return *v;
  }

  // The stored vector without a copy, or null.
  template <typename T>
  const std::vector<T>* Find(AnParamId id) const {
    auto it = values_.find(id);
    if (it == values_.end()) return nullptr;
    return boost::any_cast<std::vector<T>>(&it->second);
  }

  void Clear() { values_.clear(); }
  std::size_t Size() const { return values_.size(); }
  std::vector<AnParamId> Ids() const;

 private:
  std::map<AnParamId, boost::any> values_;
};

}  // namespace selvik
