// Small lookups shared by the calculator sources.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace selvik {

// Position of the first entry equal to value; 0 when none is, or no list.
template <typename T>
std::size_t PositionOr0(const std::vector<T>* list, T value) {
  if (list == nullptr) return 0;
  auto it = std::find(list->begin(), list->end(), value);
  return it == list->end() ? 0 : static_cast<std::size_t>(it - list->begin());
}

}  // namespace selvik
